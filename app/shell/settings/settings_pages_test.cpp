// The general, display and logging settings pages, driven as a user would.
#include <gtest/gtest.h>

#include <utility>

#include "app/shell/settings/general_pages.h"
#include "app/shell/settings/logging_pages.h"
#include "app/shell/settings/settings_test_env.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/items/data_item_catalog_test_env.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "testing/touch_driving.h"

namespace {

using PagesTest = SettingsPagesTest;
using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Queues the script first, then builds the page with no parent and runs it; DoModal returns once
// the script has closed the page or has run out. Extra arguments follow the parent in the page's
// constructor. Settings that a page should show have to be set before this call.
template <class Page, class... Args>
INT_PTR RunPage(UINT id, std::function<void(DialogDriver&)> script, Args... args) {
  ScriptDialog(id, std::move(script));
  Page page(nullptr, args...);
  return page.DoModal();
}

// The record holds tenths of a metre: 1000 is 100 m, shown as 328 feet. Typing 300 feet gives
// 91.44 m, stored as the whole number 914. A storedAfter of 0 marks the case that must be refused.
TEST_F(PagesTest, TheThreeDPageShowsWholeUnitsAndChecksItsRanges) {
  struct Case {
    bool metric;
    double stored;
    const char16_t* shown;
    const char16_t* typed;
    double limit;
    double storedAfter;
  } cases[] = {{true, 1000, u"100", u"101", 100, 0}, {false, 1000, u"328", u"300", 300, 914}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metric);
    Settings().m_userPrefs.m_IsMetric = c.metric;
    Settings().m_display.m_3DMaxDist = c.stored;
    // The boxes of earlier cases are still in the list, so a new one is recognised by the count.
    const size_t boxes = Boxes().size();
    const INT_PTR result = RunPage<C3DViewPage>(IDD_3D_VIEW, [&](DialogDriver& d) {
      EXPECT_EQ(d.Text(102), CString(c.shown));
      EXPECT_EQ(d.Text(103), CString(c.metric ? u"meters" : u"feet"));
      d.SetText(102, c.typed);
      d.Press(IDOK);
      // A message box means that OK was refused and the page is still open, so the script has to
      // cancel it. After an accepted OK there is no page left to press.
      if (Boxes().size() > boxes) d.Press(IDCANCEL);
    });
    if (c.storedAfter == 0) {
      EXPECT_EQ(result, IDCANCEL);
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_EQ(Boxes().back().text, CString(u"Please enter a value between 1.00 and 100.00"));
      EXPECT_EQ(Boxes().back().caption, CString(u"Invalid Value"));
      // A refused value must not reach the record, not even in part.
      EXPECT_EQ(Settings().m_display.m_3DMaxDist, c.stored);
    } else {
      EXPECT_EQ(result, IDOK) << (Boxes().empty() ? CString() : Boxes().back().text);
      EXPECT_EQ(Settings().m_display.m_3DMaxDist, c.storedAfter);
    }
  }
}

// Compares the whole registry file byte for byte, so a write to any value on Cancel would show.
TEST_F(PagesTest, CancelLeavesTheRecordAndTheRegistryAlone) {
  // Brings the file up to date first; otherwise the comparison could start from a file older than
  // the record.
  SaveAppSettings();
  const std::string before = testing_env::ReadDeviceFile(platform::kDefaultHivePath);
  RunPage<CErrorsWarningsPage>(IDD_ERRORS_WARNINGS, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  EXPECT_FALSE(Settings().m_userPrefs.m_LogBeep);
  EXPECT_EQ(testing_env::ReadDeviceFile(platform::kDefaultHivePath), before);
  // OK stores the boxes; the boundary confirmation lives in the record only.
  RunPage<CErrorsWarningsPage>(IDD_ERRORS_WARNINGS, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_TRUE(Settings().m_userPrefs.m_LogBeep);
  EXPECT_TRUE(Settings().m_userPrefs.m_ConfirmBoundaryClose);
  // Starts at 0 so that a failed read cannot pass for the stored 1.
  DWORD logBeep = 0;
  // Read from the registry and not from the record, which proves that OK also saved.
  EXPECT_TRUE(RegReadNumber(u"Software\\Velmora Software, Inc.\\Velmora Plotmark\\UserPref", u"LogBeep", logBeep));
  EXPECT_EQ(logBeep, 1u);
}

// The stored distance 3 makes the page open with box 104 checked and "3" in edit 105.
TEST_F(PagesTest, TheAutoPageStoresZeroWithoutAutoCloseAndRefusesALongInterval) {
  Settings().m_logging.m_AutoCloseDist = 3;
  // Refused: the page stays open (and ends itself when the script is done).
  EXPECT_EQ(RunPage<CAutoLoggingPage>(IDD_AUTO_LOGGING, [](DialogDriver& d) {
              // Just above the upper limit of 9999.90.
              d.SetText(101, u"10000");
              d.Press(IDOK);
            }),
            IDCANCEL);
  EXPECT_EQ(Boxes().back().text, CString(u"Please enter a value between 0.00 and 9999.90"));
  // Still the value from before the page opened: the range check stops OK ahead of the store.
  EXPECT_EQ(Settings().m_logging.m_RecordingTime, 1.0);
  RunPage<CAutoLoggingPage>(IDD_AUTO_LOGGING, [](DialogDriver& d) {
    EXPECT_TRUE(Checked(d, 104));
    EXPECT_EQ(d.Text(105), CString(u"3"));
    // The box starts checked, so this tap clears it and edit 105 is disabled with it.
    ASSERT_TRUE(touch_day::TapCheck(d, 104, false)) << touch_day::Listing();
    EXPECT_FALSE(Enabled(d, 105));
    // Exactly the upper limit, which is still accepted.
    d.SetText(101, u"9999.9");
    d.Press(IDOK);
  });
  // Zero is how the record says that auto close is off; the 3 shown in the edit is not kept.
  EXPECT_EQ(Settings().m_logging.m_AutoCloseDist, 0.0);
  EXPECT_EQ(Settings().m_logging.m_RecordingTime, 9999.9);
}

// Choosing no offset disables the distance box, but OK still reads it, so the number is there when
// an offset is chosen again.
TEST_F(PagesTest, NoOffsetStillStoresTheTypedDistance) {
  Settings().m_logging.m_OffsetDir = 1;
  RunPage<COffsetPage>(IDD_OFFSET, [](DialogDriver& d) {
    EXPECT_TRUE(Enabled(d, 101));
    // Typed before the radio button is tapped, as the box takes no input afterwards.
    d.SetText(101, u"2.5");
    ASSERT_TRUE(touch_day::TapCheck(d, 203)) << touch_day::Listing();
    EXPECT_FALSE(Enabled(d, 101));
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_logging.m_OffsetDir, 0);
  EXPECT_EQ(Settings().m_logging.m_OffsetDist, 2.5);
}

// Follows three linked rules: box 104 checks and locks 102 and 103, it enables the port list 301,
// and the list then stays enabled only for radio button 201.
TEST_F(PagesTest, TheImplementSwitchForcesTheAttributeOptionsAndItsPortFollowsTheRadio) {
  SetAttributeMappingModuleOn(true);
  // With 0 the port list is enabled once the switch is on, as it is for radio button 201.
  Settings().m_logging.m_ImpSwitchOnGPS = 0;
  Settings().m_logging.m_ImpSwitchPort = 3;
  RunPage<CAdvancedLoggingPage>(IDD_ADVANCED_LOGGING, [](DialogDriver& d) {
    EXPECT_FALSE(Enabled(d, 301));
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
    EXPECT_TRUE(Checked(d, 102) && Checked(d, 103));
    EXPECT_FALSE(Enabled(d, 102) || Enabled(d, 103));
    EXPECT_TRUE(Enabled(d, 301));
    EXPECT_EQ(SelectedData(d, 301), 3);
    // Entries count from 0 and ports from 1, so entry 4 is the port 5 expected at the end.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(301), 4)) << touch_day::Listing();
    // Only Comm Port uses the port chosen below it.
    for (const auto& [radio, portEnabled] : {std::pair{203, false}, {201, true}, {202, false}}) {
      // The list goes off, on and off again. The last button tapped, 202, is the one OK stores, as
      // 1.
      ASSERT_TRUE(touch_day::TapCheck(d, radio)) << radio << "\n" << touch_day::Listing();
      EXPECT_EQ(Enabled(d, 301), portEnabled) << radio;
    }
    d.Press(IDOK);
  });
  const CLogSettings& log = Settings().m_logging;
  EXPECT_TRUE(log.m_ImpSwitchEnabled && log.m_AttrBeforeLog && log.m_DefaultAttrToPrevLog);
  EXPECT_EQ(log.m_ImpSwitchOnGPS, 1);
  // The port is stored even though its list was disabled when OK was pressed.
  EXPECT_EQ(log.m_ImpSwitchPort, 5);
}

// 20 is 16 + 4. The 4 checks box 1340; the 16 has no box on the page, so OK drops it and 4
// remains.
TEST_F(PagesTest, FileExportKeepsOnlyItsFourBits) {
  Settings().m_userPrefs.m_ExportType = 20;
  Settings().m_userPrefs.m_AskExport = 1;
  RunPage<CFileExportPage>(IDD_FILE_EXPORT, [](DialogDriver& d) {
    EXPECT_TRUE(Checked(d, 1340));
    EXPECT_FALSE(Checked(d, 1338) || Checked(d, 1337) || Checked(d, 1341));
    EXPECT_TRUE(Checked(d, 1335));
    // The radio ids run against the stored values: 1335 stands for 1 and 1334 for 2.
    ASSERT_TRUE(touch_day::TapCheck(d, 1334)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_userPrefs.m_ExportType, 4);
  EXPECT_EQ(Settings().m_userPrefs.m_AskExport, 2);
}

// Boxes 101 and 106 take each other's place depending on the attribute module, while 103 stays
// hidden in both rounds.
TEST_F(PagesTest, TheSampleIdsPageShowsTheBoxesOfTheModule) {
  for (bool attributes : {false, true}) {
    SetAttributeMappingModuleOn(attributes);
    RunPage<CSampleIdsPage>(IDD_SAMPLE_IDS, [&](DialogDriver& d) {
      EXPECT_EQ(Visible(d, 101), !attributes);
      EXPECT_EQ(Visible(d, 106), attributes);
      EXPECT_FALSE(Visible(d, 103));
      // Box 106 is visible in this round only, and it is the one that sets m_ContinuousIDs.
      if (attributes) {
        ASSERT_TRUE(touch_day::TapCheck(d, 106, true)) << touch_day::Listing();
      }
      d.Press(IDOK);
    });
  }
  EXPECT_TRUE(Settings().m_sampleGrid.m_ContinuousIDs);
}

TEST_F(PagesTest, KeyboardNoneRemovesTheProgramFromTheInputPanelList) {
  HKEY key = nullptr;
  // Makes sure that the key exists before the page runs; the handle is not needed beyond that.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, CKeyboardSettingsPage::kExclusionKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  const CString program = GetProgramFolder() + u"\\Plotmark.exe";
  // The program counts as listed when the key has a value whose name and text are both its full
  // path.
  auto listed = [&] {
    CString value;
    return RegReadString(CKeyboardSettingsPage::kExclusionKey, program, value) && value == program;
  };
  // Type 3 belongs to radio button 101 and type 2 to 103. Going from 3 to 2 adds the program to
  // the key, and going back takes it out.
  Settings().m_userPrefs.m_KeyboardType = 3;
  RunPage<CKeyboardSettingsPage>(IDD_KEYBOARD_SETTINGS, [](DialogDriver& d) {
    EXPECT_TRUE(Checked(d, 101));
    ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_userPrefs.m_KeyboardType, 2);
  EXPECT_TRUE(listed());
  RunPage<CKeyboardSettingsPage>(IDD_KEYBOARD_SETTINGS, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_userPrefs.m_KeyboardType, 3);
  EXPECT_FALSE(listed());
}

// Runs the page twice, with true and with false as its extra argument; the restart notice appears
// with true only.
TEST_F(PagesTest, TheLanguagePageListsTheFoldersAndKeepsTheLanguageWithoutASelection) {
  Settings().m_userPrefs.SetLanguage(u"Deutsch");
  // No languages folder: an empty list, and OK keeps the language.
  RunPage<CLanguageSettingsPage>(IDD_LANGUAGE_SETTINGS, [](DialogDriver& d) {
    EXPECT_EQ(Count(d, 101), 0);
    d.Press(IDOK);
  }, true);
  EXPECT_EQ(Settings().m_userPrefs.m_Language, CString(u"Deutsch"));
  // The notice comes even though the language stayed the same.
  EXPECT_EQ(Boxes().back().text, CString(u"Program must be restarted for changes to take effect."));
  for (const char16_t* name : {u"Languages\\Deutsch", u"Languages\\Francais", u"Languages\\.svn"})
    testing_env::MakeDeviceFolder(JoinPath(GetProgramFolder(), name));
  const size_t boxes = Boxes().size();
  RunPage<CLanguageSettingsPage>(IDD_LANGUAGE_SETTINGS, [](DialogDriver& d) {
    // Three folders were made but two are listed: .svn is not a language.
    EXPECT_EQ(Count(d, 101), 2);
    // The current language is preselected, so an OK without a choice would keep it.
    EXPECT_EQ(ItemText(d, 101, Selection(d, 101)), CString(u"Deutsch"));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Francais")) << touch_day::Listing();
    d.Press(IDOK);
  }, false);
  EXPECT_EQ(Settings().m_userPrefs.m_Language, CString(u"Francais"));
  EXPECT_EQ(Boxes().size(), boxes);  // the first start has no restart notice
}

// Shows the two levels of a change: a slot changes in the catalog at once, while the template file
// changes with OK.
TEST_F(PagesTest, MapDisplaySlotsChangeAtOnceButOnlyOkWritesTheTemplates) {
  HookScope hooks{PM_HOOK(DataItemCatalogFactory), PM_HOOK(LogLayerServices)};
  DataItemCatalogScope catalogs;
  RegisterDataItemCatalog();
  CDataItemCatalog* catalog = GetDataItemCatalog();
  ASSERT_NE(catalog, nullptr);
  const std::int32_t first = catalog->m_gpsItems.head()->value.id;
  catalog->m_templates[1].slots[0] = first;
  // Puts the prepared slot into the file too, so the copy read next is a true starting point for
  // both comparisons.
  catalog->SaveTemplates();
  const std::string saved = testing_env::ReadDeviceFile(u"\\Template.ini");
  RunPage<CMapDisplayListPage>(IDD_MAP_DISPLAY_LIST, [&](DialogDriver& d) {
    // Entry 1 is m_templates[1]. Control 201 shows its slot 0 and 202 its slot 1, and 301 empties
    // slot 0.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(101), 1)) << touch_day::Listing();
    EXPECT_EQ(d.Text(201), catalog->GetItemLabel(first));
    d.Press(301);
    EXPECT_TRUE(d.Text(201).IsEmpty());
    d.Press(IDCANCEL);
  });
  // Cancel does not bring the slot back; the item is gone from the catalog although the file still
  // has it.
  EXPECT_EQ(catalog->m_templates[1].slots[0], 0);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Template.ini"), saved);
  // A group picked in the tree keeps the picker open (it ends itself when the
  // script is done); a slot takes a picked item.
  std::int32_t picked = 0;
  ScriptDialog(IDD_SELECT_DATA_ITEM, [](DialogDriver& d) {
    HWND tree = d.Control(101);
    // The groups hang below a single root item, so the first group is the root's first child.
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    std::string why;
    EXPECT_TRUE(touch_day::TapTreeItem(tree, reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                                      reinterpret_cast<LPARAM>(root))),
                                       &why))
        << why;
    d.Press(IDOK);
  });
  CSelectDataItemDlg picker(nullptr, 0, picked);
  // IDCANCEL shows that OK on a group did not close the picker: it ended when the script ran out.
  EXPECT_EQ(picker.DoModal(), IDCANCEL);
  EXPECT_EQ(picked, 0);
  // The last rate item is also the last entry of the group that the next script opens.
  const std::int32_t last = catalog->m_rateItems.tail()->value.id;
  // Queued before the list page runs, because the picker opens from inside that page's own script.
  ScriptDialog(IDD_SELECT_DATA_ITEM, [&](DialogDriver& d) {
    HWND tree = d.Control(101);
    HTREEITEM root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    HTREEITEM group = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    std::string why;
    EXPECT_TRUE(touch_day::TapTreeItem(tree, group, &why)) << why;
    // OK on a group again, this time to show that the same picker goes on to accept an item.
    d.Press(IDOK);
    HTREEITEM vra = group;
    // Three steps along the siblings lead from the first group to the fourth.
    for (int i = 0; i < 3; ++i)
      vra = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(vra)));
    HTREEITEM item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(vra)));
    // Walks to the last child; the loop ends when there is no next sibling and item keeps the last
    // one found.
    while (HTREEITEM next = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item))))
      item = next;
    EXPECT_TRUE(touch_day::TapTreeItem(tree, item, &why)) << why;
    d.Press(IDOK);
  });
  RunPage<CMapDisplayListPage>(IDD_MAP_DISPLAY_LIST, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(101), 1)) << touch_day::Listing();
    // Opens the picker and returns after its script has closed it, so the new label can be checked
    // right away.
    d.Press(202);
    EXPECT_EQ(d.Text(202), catalog->GetItemLabel(last));
    d.Press(IDOK);
  });
  EXPECT_EQ(catalog->m_templates[1].slots[1], last);
  // The same kind of slot change as before, but closed with OK, and now the file differs.
  EXPECT_NE(testing_env::ReadDeviceFile(u"\\Template.ini"), saved);
}

}  // namespace
