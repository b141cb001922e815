// The device setup sheet and its pages, the Device Setups dialog and the Log
// menu's set-up commands, driven as a user would through the test hooks.
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/keyboard_typing.h"
#include "foundation/ui/ui_test_env.h"
#include "platform/serial.h"
#include "testing/layout_check.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"
#include "platform/ui/controls.h"
#include "platform/ui/window_list.h"
#include "vra/crop_sensor_status_sheet.h"
#include "vra/dialogs/channel_table_pages.h"
#include "vra/dialogs/device_option_pages.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/vra_log_controller.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// Gives each test an ini object of its own, installed as the program's device setups file. Tests
// seed it with Put, drive the dialogs by scripts and read the outcome with Key, which sees the
// object in memory and not the file on disk.
class DeviceSetupsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    // Kept before the slot is overwritten, so that Restore brings back what was there before this
    // test.
    hooks_.Keep(PM_HOOK(VrtSetupIni));
    SetVrtSetupIni(ini.get());
  }
  void TearDown() override {
    // The slot has to let go of the ini object before the object is destroyed, or it would point
    // at freed memory.
    hooks_.Restore();
    ini.reset();
    UiTest::TearDown();
  }
  HookScope hooks_;
  CString Key(int setup, const char16_t* key) const {
    CString section;
    section.Format(u"Setup%d", setup);
    // The default is a text that no page stores, so a test can tell a key that was never written
    // from one written empty.
    return ini->GetString(section.GetString(), key, CString(u"<none>"));
  }
  void Put(int setup, std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    CString section;
    section.Format(u"Setup%d", setup);
    for (const auto& [key, value] : keys) ini->WriteString(section.GetString(), key, value);
  }
  // "Setup 0" a crop sensor, "Setup 1" in both lists, "Setup 2" a controller only.
  void PutSensorBothAndControllerSetups() {
    for (int n = 0; n < 3; ++n) {
      CString key, value;
      key.Format(u"Desc%d", n);
      // The value ends in the setup number, while the key's number is only the place in the index.
      // They agree here, but part once a setup is deleted: removing setup 1 leaves Desc1 holding
      // "Setup 2:2".
      value.Format(u"Setup %d:%d", n, n);
      ini->WriteString(u"SetupDesc", key.GetString(), value.GetString());
    }
    Put(0, {{u"ControllerType", u"32"}});
    Put(1, {{u"ControllerType", u"13"}});
    Put(2, {{u"ControllerType", u"4"}});
  }
  // Runs the sheet on a setup with a script for it.
  INT_PTR RunSheet(int setup, CString& description, std::function<void(DialogDriver&, CDeviceSetupSheet&)> script,
                   int listMode = kSetupListControllers, bool cropOnly = false) {
    // Sheet and description are bound by reference, so the caller sees the edited description
    // after the run. The sheet itself dies on return; a script must not keep pointers to it or its
    // pages.
    CDeviceSetupSheet sheet(nullptr, description, setup, ini.get(), listMode, cropOnly, true);
    // The script is set before AddCommonPages, which does not return until the sheet closes. It is
    // registered under the General page's template id, which is how the sheet is recognized.
    ScriptDialog(IDD_DEVICE_GENERAL, [&](DialogDriver& d) { script(d, sheet); });
    return sheet.AddCommonPages();
  }
  // The sheet's page with this index (General, Map, Applicator, the device
  // page, Notes), by a tap on its tab.
  static void ShowPage(int index) {
    static const char16_t* const kTitles[] = {u"General", u"Map", u"Applicator", u"Device", u"Notes"};
    // True only says that the tab was tapped. A page that refuses to be left stays in front, and
    // the test has to check that by itself.
    EXPECT_TRUE(platform::test::TapTab(kTitles[index])) << touch_day::Listing();
  }
  // The entry of a drop-down list, by taps on the box and on the entry.
  static void Choose(DialogDriver& d, int id, const char16_t* text) {
    EXPECT_TRUE(touch_day::TapComboEntry(d.Control(id), text)) << touch_day::Listing();
  }
  static CString ComboText(DialogDriver& d, int id) {
    auto* combo = static_cast<CComboBox*>(CWnd::FromHandle(d.Control(id)));
    CString text;
    // With nothing selected the result stays empty, which is how a setup without a type shows up
    // in the comparisons.
    if (combo->GetCurSel() >= 0) combo->GetLBText(combo->GetCurSel(), text);
    return text;
  }
  static int ComboCount(DialogDriver& d, int id) {
    return static_cast<CComboBox*>(CWnd::FromHandle(d.Control(id)))->GetCount();
  }
  static bool Checked(DialogDriver& d, int id) { return ::SendMessage(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  // IsWindowVisible also asks whether the parents are shown, so this is meaningful only while the
  // control's page is in front.
  static bool Visible(DialogDriver& d, int id) { return ::IsWindowVisible(d.Control(id)) != FALSE; }
  static bool Enabled(DialogDriver& d, int id) { return ::IsWindowEnabled(d.Control(id)) != FALSE; }

  std::unique_ptr<CIniFile> ini;
};

// The sheet's script is registered first but runs second: the dialog's script presses New, and
// that opens the sheet inside the press. By the time Press(102) returns, the new setup is stored
// and selected.
TEST_F(DeviceSetupsTest, ANewSetupIsMadeInTheSheetAndIndexedByTheDialog) {
  // Metric units make the Applicator page say "meters", and the width typed there is stored as the
  // same number, 18.5 as 18.500000.
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  ScriptDialog(IDD_DEVICE_GENERAL, [&](DialogDriver& d) {
    // A new setup: no type, COM1, the page without options, map units 1 = 1.
    EXPECT_EQ(ComboText(d, 201), u"");
    EXPECT_EQ(ComboText(d, 202), u"COM1");
    ShowPage(3);  // the General page wants a description and a type first
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"You must give this setup a description.");
    // The refused tab change has left General in front, so id 101 is still the description here.
    // On other pages the same id belongs to another box.
    d.SetText(101, u"North sprayer");
    Choose(d, 201, u"Mid-Tech");
    ShowPage(1);
    EXPECT_EQ(d.Text(201), u"1");
    EXPECT_EQ(d.Text(202), u"1");
    ShowPage(0);
    Choose(d, 202, u"COM3");
    ShowPage(2);
    EXPECT_EQ(d.Text(202), u"meters");
    d.SetText(103, u"18.5");
    ShowPage(4);
    // The line break has to survive in a one-line ini value, so it is stored as two bars: "a\r\nb"
    // becomes "a||b".
    d.SetText(101, u"a\r\nb");
    d.PressSheetButton(PSBTN_OK);
  });
  // -2 preselects nothing and would even allow closing without a choice, so the 0 expected below
  // can come only from the setup just made.
  int selection = -2;
  ScriptDialog(IDD_DEVICE_SETUPS, [&](DialogDriver& d) {
    EXPECT_TRUE(Checked(d, 301));  // sensors first when the user chooses
    // New passes the current list mode on to the sheet, where it decides which types are offered,
    // so the radio is tapped before New is pressed.
    ASSERT_TRUE(touch_day::TapCheck(d, 302)) << touch_day::Listing();
    d.Press(102);
    EXPECT_FALSE(platform::test::UnscriptedModals().size());
    d.Press(IDOK);
  });
  EXPECT_EQ(RunDeviceSetupsDialog(nullptr, &selection, -1, false, true), IDOK);
  EXPECT_EQ(selection, 0);
  EXPECT_EQ(ini->GetString(u"SetupDesc", u"Desc0", CString()), u"North sprayer:0");
  EXPECT_EQ(Key(0, u"ControllerType"), u"11");
  EXPECT_EQ(Key(0, u"ControllerPort"), u"3");
  EXPECT_EQ(Key(0, u"SwathWidth"), u"18.500000");
  EXPECT_EQ(Key(0, u"ConvertMapUnits"), u"1.000000");
  EXPECT_EQ(Key(0, u"Notes"), u"a||b");
  // The Mid-Tech page was never shown: its keys are not written.
  EXPECT_EQ(Key(0, u"CH7"), u"<none>");
  // The dialog saved the file.
  CIniFile again(CString(u".\\VRTSetup.ini"));
  again.Load();
  EXPECT_EQ(again.GetString(u"Setup0", u"Notes", CString()), u"a||b");
}

// Every edit box of the General, Map, Applicator and Notes pages is filled
// by touch: a tap opens the on-screen keyboard (on its numbers page for the
// numbers) under the box's caption, and the keys typed at a user's pace are
// what the sheet stores.
TEST_F(DeviceSetupsTest, EveryBoxOfTheCommonPagesIsFilledThroughTheKeyboard) {
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  struct Box {
    const char16_t* page;  // the tab tapped first, or null
    int id;
    const char16_t* typed;
    bool numbers;
    const char16_t* caption;
  };
  // The order of the rows matters: a null page means "stay on the page of the row above", so the
  // boxes of one page have to stand together. Ids repeat from page to page, 101 being four
  // different boxes, and are looked up on the page in front.
  const Box boxes[] = {
      {nullptr, 101, u"Sprayer 2", false, u"Setup Description"},
      {u"Map", 101, u"100", true, u"Default Rate"},
      {nullptr, 201, u"2.5", true, u"Map Units"},
      {nullptr, 202, u"3", true, u"Controller Units"},
      {nullptr, 203, u"-1.25", true, u"Map Adjustment"},
      {u"Applicator", 101, u"1.5", true, u"Feed Delay"},
      {nullptr, 102, u"100", true, u"Following Dist."},
      {nullptr, 103, u"18.5", true, u"Swath Width"},
      {u"Notes", 101, u"seed rows", false, u"Notes"},
  };
  // At every screen size, each on a setup of its own.
  for (int setup = 0; setup < static_cast<int>(std::size(testing_env::kScreenSizes)); ++setup) {
    // The screen size is set before the sheet is made, so that the sheet and the keyboard are laid
    // out for it.
    const SIZE size = testing_env::kScreenSizes[setup];
    platform::SetScreenSize(size.cx, size.cy);
    SCOPED_TRACE(testing_env::ScreenName());
    // The stored type lets the General page be left at once; without one the first tab change
    // would be refused.
    Put(setup, {{u"ControllerType", u"11"}});
    // Typing has to replace this text. Keys added to the end would give "SprayerSprayer 2" and
    // fail the comparison with the typed text.
    CString description(u"Sprayer");
    const INT_PTR result = RunSheet(setup, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
      for (const Box& box : boxes) {
        SCOPED_TRACE(platform::ToUtf8(std::u16string_view(box.typed)));
        if (box.page) {
          ASSERT_TRUE(platform::test::TapTab(box.page));
        }
        // A script for a dialog that never opens simply does not run, and the checks inside it are
        // skipped in silence. The flag turns that into a failure.
        bool opened = false;
        // Registered anew for every box and before the tap, because the tap does not return until
        // the keyboard has closed.
        ScriptDialog(IDD_KEYBOARD, [&](DialogDriver& k) {
          opened = true;
          auto* keyboard = dynamic_cast<CKeyboardDialog*>(CWnd::FromHandle(k.Window()));
          EXPECT_EQ(keyboard->GetPage(), box.numbers ? kKeyboardNumbersPage : kKeyboardLettersPage);
          EXPECT_EQ(keyboard->GetCaption(), CString(box.caption));
          keyboard_typing::TypeOnKeyboard(k, box.typed);
        });
        RECT r{0, 0, 0, 0};
        ::GetWindowRect(d.Control(box.id), &r);
        // Moves the clock a full second on, past the usual half-second double-click time, so this
        // tap is not joined with the one before it.
        platform::test::AdvanceClock(1000);
        platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        EXPECT_TRUE(opened) << "no keyboard opened";
        EXPECT_EQ(d.Text(box.id), box.typed);
      }
      ASSERT_TRUE(platform::test::TapShown("BUTTON", u"Ok"));
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(description, u"Sprayer 2");
    // Numbers are stored with six decimals whatever was typed: "100" comes back as 100.000000 and
    // "-1.25" as -1.250000.
    EXPECT_EQ(Key(setup, u"DefaultRate"), u"100.000000");
    EXPECT_EQ(Key(setup, u"ConvertMapUnits"), u"2.500000");
    EXPECT_EQ(Key(setup, u"ConvertCtrlUnits"), u"3.000000");
    EXPECT_EQ(Key(setup, u"MapRateAdjustment"), u"-1.250000");
    EXPECT_EQ(Key(setup, u"FeedDelay"), u"1.500000");
    EXPECT_EQ(Key(setup, u"FollowingDist"), u"100.000000");
    EXPECT_EQ(Key(setup, u"SwathWidth"), u"18.500000");
    EXPECT_EQ(Key(setup, u"Notes"), u"seed rows");
  }
}

// Index entry 0 is taken, so the first New works on number 1 and stores its keys in Setup1 before
// the dialog sees that "NORTH" equals "North". The second New is given number 1 again and would
// read whatever was left there.
TEST_F(DeviceSetupsTest, ARefusedDuplicateLeavesNoKeysForTheNextSetup) {
  ini->WriteString(u"SetupDesc", u"Desc0", u"North:0");
  Put(0, {{u"ControllerType", u"13"}});
  // Queues two scripts for the same sheet; they are used in the order they were set, "NORTH" for
  // the first New and "South" for the second.
  for (const char16_t* name : {u"NORTH", u"South"}) {
    ScriptDialog(IDD_DEVICE_GENERAL, [name](DialogDriver& d) {
      d.SetText(101, name);
      Choose(d, 201, name == CString(u"NORTH") ? u"Fenlow" : u"Halvard");
      // Both runs visit the Map page. In the second run it loads the adjustment from Setup1 and
      // stores it again, so a leftover 5 would come out as 5.000000 where zero is expected.
      ShowPage(1);
      if (name == CString(u"NORTH")) d.SetText(203, u"5");
      d.PressSheetButton(PSBTN_OK);
    });
  }
  int selection = 0;
  ScriptDialog(IDD_DEVICE_SETUPS, [&](DialogDriver& d) {
    d.Press(102);  // refused: same name but for the letter case
    d.Press(102);
    d.Press(IDOK);
  });
  RunDeviceSetupsDialog(nullptr, &selection, kSetupListControllers, false, true);
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  // The first message is the one that counts here, the refusal of the first New.
  EXPECT_EQ(platform::test::MessageBoxes().front().text, u"A VRT Setup with that name already exists.");
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(ini->GetString(u"SetupDesc", u"Desc1", CString()), u"South:1");
  EXPECT_EQ(Key(1, u"ControllerType"), u"13");
  // The refused setup's map adjustment did not leak into the new one.
  EXPECT_EQ(Key(1, u"MapRateAdjustment"), u"0.000000");
}

// Setup 1 is preselected, deleted and then missed by OK. The selection passed in is still 1, so
// closing by OK without a choice is refused and only Cancel gets out.
TEST_F(DeviceSetupsTest, TheDialogFiltersChecksAndDeletes) {
  PutSensorBothAndControllerSetups();
  int selection = 1;
  ScriptDialog(IDD_DEVICE_SETUPS, [&](DialogDriver& d) {
    auto* list = static_cast<CListBox*>(CWnd::FromHandle(d.Control(101)));
    EXPECT_EQ(list->GetCount(), 2);  // sensors: the crop sensor and the Halvard
    // The caller fixed the mode to sensors, so the user cannot switch to the controllers.
    EXPECT_FALSE(Enabled(d, 302));
    EXPECT_TRUE(Enabled(d, 104));
    // The answer is given in advance, since the question is asked and answered inside the press of
    // Delete.
    platform::test::AnswerMessageBox(IDYES);
    d.Press(104);
    EXPECT_EQ(list->GetCount(), 1);
    EXPECT_FALSE(Enabled(d, 103));
    d.Press(IDOK);  // no selection: refused
    EXPECT_TRUE(d.IsOpen());
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(RunDeviceSetupsDialog(nullptr, &selection, kSetupListSensors, false, true), IDCANCEL);
  const auto& boxes = platform::test::MessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to delete the setup 'Setup 1'?");
  EXPECT_EQ(boxes[1].text, u"You must select a VRT setup.");
  EXPECT_EQ(ini->FindSection(u"Setup1"), nullptr);
  // The index closes its gap, so the last setup moves from Desc2 to Desc1, but it keeps number 2
  // and with it the section Setup2.
  EXPECT_EQ(ini->GetString(u"SetupDesc", u"Desc1", CString()), u"Setup 2:2");
  // Type 0, a setup whose type was never chosen, shows in both lists. Type 13 is a sensor but not
  // a crop sensor, so the narrower filter below turns it away.
  EXPECT_TRUE(CDeviceSetupsDlg::Passes(0, kSetupListSensors, false));
  EXPECT_TRUE(CDeviceSetupsDlg::Passes(0, kSetupListControllers, false));
  EXPECT_FALSE(CDeviceSetupsDlg::Passes(13, kSetupListSensors, true));
}

// Opened for either list, the radios switch between the sensors' and the
// controllers' setups; Edit opens the tapped setup's sheet and Advanced the
// advanced options.
TEST_F(DeviceSetupsTest, TheListRadiosEditAndAdvancedDoTheirOwn) {
  PutSensorBothAndControllerSetups();
  int advanced = 0;
  // The runner is shared by the whole program. The one set here refers to a local counter, so the
  // earlier one has to be put back before this test returns.
  const auto before = GetAdvancedVraOptionsRunner();
  SetAdvancedVraOptionsRunner([&](CWnd*) { ++advanced; });
  int selection = -1;
  ScriptDialog(IDD_DEVICE_SETUPS, [&](DialogDriver& d) {
    auto* list = static_cast<CListBox*>(CWnd::FromHandle(d.Control(101)));
    const auto entries = [&] {
      std::vector<CString> out;
      for (int i = 0; i < list->GetCount(); ++i) {
        CString text;
        list->GetText(i, text);
        out.push_back(text);
      }
      return out;
    };
    // Mode -1 starts with the sensors. Setup 1 appears on both sides because type 13 belongs to
    // both lists, which is why the two expected lists overlap.
    EXPECT_EQ(entries(), (std::vector<CString>{u"Setup 0", u"Setup 1"}));
    ASSERT_TRUE(touch_day::TapCheck(d, 302)) << touch_day::Listing();  // the controllers
    EXPECT_EQ(entries(), (std::vector<CString>{u"Setup 1", u"Setup 2"}));
    ASSERT_TRUE(touch_day::TapCheck(d, 301)) << touch_day::Listing();  // the sensors
    EXPECT_EQ(entries(), (std::vector<CString>{u"Setup 0", u"Setup 1"}));
    ASSERT_TRUE(touch_day::TapListEntry(u"Setup 0")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapOpensDialog(103, IDD_DEVICE_GENERAL)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", 201)) << touch_day::Listing();
    EXPECT_EQ(advanced, 1);
    d.Press(IDCANCEL);
  });
  RunDeviceSetupsDialog(nullptr, &selection, -1, false, true);
  SetAdvancedVraOptionsRunner(before);
  EXPECT_TRUE(platform::test::MessageBoxes().empty());
  // The setup was only opened, so its section must still be there at the end.
  EXPECT_NE(ini->FindSection(u"Setup0"), nullptr);
}

TEST_F(DeviceSetupsTest, TheTypeListFollowsTheListModeAndFamiliesShowTheirEntry) {
  auto names = [](int mode, bool crop) {
    std::vector<CString> out;
    for (const auto& [name, type] : DeviceTypeChoices(mode, crop)) out.push_back(name);
    return out;
  };
  EXPECT_EQ(names(kSetupListSensors, true), (std::vector<CString>{u"Crop Circle", u"Verdalux"}));
  // Families are stored under one of their types: 12 goes to 11, 16 to 13 and 2 to 1. The sheet
  // run below follows the first of these through the dialog.
  EXPECT_EQ(DeviceTypeEntry(12), 11);
  EXPECT_EQ(DeviceTypeEntry(16), 13);
  EXPECT_EQ(DeviceTypeEntry(2), 1);
  Put(4, {{u"ControllerType", u"12"}, {u"ControllerPort", u"2"}});
  CString description = u"Old";
  EXPECT_EQ(RunSheet(4, description,
                     [&](DialogDriver& d, CDeviceSetupSheet&) {
                       EXPECT_EQ(ComboText(d, 201), u"Mid-Tech");
                       // This type takes no port and grays the port box. The detour must not lose
                       // the stored port: after the return to Mid-Tech, COM2 is still what gets
                       // written.
                       Choose(d, 201, u"DJF/AU");
                       EXPECT_FALSE(Enabled(d, 202));
                       Choose(d, 201, u"Mid-Tech");
                       d.SetText(101, u"New");
                       d.PressSheetButton(PSBTN_OK);
                     }),
            IDOK);
  EXPECT_EQ(description, u"New");
  // The setup came in as type 12 and was shown under its family's entry, so OK writes the family's
  // type 11, even though the user ended on the name that was there at first.
  EXPECT_EQ(Key(4, u"ControllerType"), u"11");
  EXPECT_EQ(Key(4, u"ControllerPort"), u"2");
}

// Walks through the refusals in order: OK without a description, OK with a description but no
// type, then a tab change, which runs the same check as OK and so repeats the second message.
TEST_F(DeviceSetupsTest, GeneralPageRefusesAMissingDescriptionOrType) {
  CString description;
  const INT_PTR result = RunSheet(0, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
    d.PressSheetButton(PSBTN_OK);
    EXPECT_TRUE(d.IsOpen());
    d.SetText(101, u"X");
    d.PressSheetButton(PSBTN_OK);
    EXPECT_TRUE(d.IsOpen());
    ShowPage(2);
    d.PressSheetButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(result, IDCANCEL);
  std::vector<CString> texts;
  for (const auto& box : platform::test::MessageBoxes()) texts.push_back(box.text);
  EXPECT_EQ(texts, (std::vector<CString>{u"You must give this setup a description.",
                                         u"You must select a controller type for this setup.",
                                         u"You must select a controller type for this setup."}));
  // Neither the refused OKs nor the Cancel may leave keys behind, so the section must not even
  // exist.
  EXPECT_EQ(ini->FindSection(u"Setup0"), nullptr);
}

TEST_F(DeviceSetupsTest, ChannelTablesKeepTheirEntriesAndRefuseALostVariableChannelOnLeaving) {
  CString description = u"H";
  const INT_PTR result = RunSheet(2, description, [&](DialogDriver& d, CDeviceSetupSheet& sheet) {
    Choose(d, 201, u"Halvard");
    ShowPage(3);
    auto* page = dynamic_cast<CChannelTablePage*>(sheet.GetCurrentDevicePage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(d.Text(301), u"1");
    d.SetText(301, u"4");
    // Four channels make five rows because row 0 is the heading; channel n is row n in the taps
    // below.
    EXPECT_EQ(page->Grid().GetRowCount(), 5);
    // Channel 1 was the variable one; a tap on channel 3's mark makes it so.
    ASSERT_TRUE(touch_day::TapGridCell(page->Grid(), 3, 1)) << touch_day::Listing();
    // The rates are typed on the keyboard of their tapped cells.
    ASSERT_TRUE(touch_day::TypeInGridCell(page->Grid(), 1, 2, u"12.5")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TypeInGridCell(page->Grid(), 2, 2, u"7.25")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();  // 1200 baud
    ShowPage(0);
    // Leaves Halvard for another type and comes back. The sheet holds on to a page it has made, so
    // the very same object returns, and with it the entries that were never stored.
    Choose(d, 201, u"Verdalux");
    Choose(d, 201, u"Halvard");
    EXPECT_EQ(sheet.GetCurrentDevicePage(), page);
    ShowPage(3);
    EXPECT_EQ(page->GetVariableChannel(), 3);
    EXPECT_DOUBLE_EQ(page->GetRate(1), 12.5);
    // Two channels leave the variable channel out: the page stays.
    d.SetText(301, u"2");
    // The tab change is refused, so the channel page stays in front and the SetText(301) further
    // down still reaches its count box. With 3 channels the variable channel 3 exists again and OK
    // goes through.
    ShowPage(4);
    EXPECT_EQ(platform::test::MessageBoxes().back().text, u"One channel must be marked as variable.");
    d.PressSheetButton(PSBTN_OK);
    EXPECT_TRUE(d.IsOpen());
    d.SetText(301, u"3");
    d.PressSheetButton(PSBTN_OK);
  }, kSetupListSensors);  // Halvard and Verdalux are both offered
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Key(2, u"NumChannels"), u"3");
  EXPECT_EQ(Key(2, u"CH1"), u"12.500000");
  EXPECT_EQ(Key(2, u"CH2"), u"7.250000");
  // The variable channel is stored as -1 in place of a rate. Channels past the count are written
  // too, as zero, which CH5 shows.
  EXPECT_EQ(Key(2, u"CH3"), u"-1.000000");
  EXPECT_EQ(Key(2, u"CH5"), u"0.000000");
  EXPECT_EQ(Key(2, u"Version"), u"0");
  EXPECT_EQ(Key(2, u"Type"), u"0");
}

TEST_F(DeviceSetupsTest, MidTechLoadsItsModeAndVariableChannels) {
  Put(3, {{u"ControllerType", u"12"}, {u"CH2", u"-1"}, {u"CH4", u"-3"}, {u"CH5", u"4.5"}});
  // No sheet and no window are involved: the page must have its values as soon as it is
  // constructed.
  CMidTechSetupPage page(3, ini.get());
  EXPECT_EQ(page.GetMode(), 1);  // liquid for type 12
  // Of the three stored channels only CH2 with -1 counts as variable; -3 and the plain rate 4.5 do
  // not. A setup without channel keys, like the one below, falls back to channel 7.
  EXPECT_EQ(page.GetVariableChannels(), std::vector<int>{2});
  Put(5, {{u"ControllerType", u"11"}});
  CMidTechSetupPage empty(5, ini.get());
  EXPECT_EQ(empty.GetVariableChannels(), std::vector<int>{7});
}

// On the Mid-Tech page Granular and Liquid, tapped, switch the channel table;
// Ver 5 offers the baud rate, Ver 1 takes it back to 9600.
TEST_F(DeviceSetupsTest, MidTechsModeAndVersionFollowTheirTaps) {
  Put(4, {{u"ControllerType", u"11"}, {u"Baud", u"9600"}});
  CString description = u"Mid";
  RunSheet(4, description, [&](DialogDriver& d, CDeviceSetupSheet& sheet) {
    ShowPage(3);
    auto* page = dynamic_cast<CMidTechSetupPage*>(sheet.GetCurrentDevicePage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetMode(), 0);
    // The setup names no version, and the page starts with the baud list grayed. It opens up only
    // after Ver 5 is tapped.
    EXPECT_FALSE(Enabled(d, 301));
    ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();  // Liquid
    EXPECT_EQ(page->GetMode(), 1);
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();  // Granular
    EXPECT_EQ(page->GetMode(), 0);
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();  // Ver 5
    EXPECT_TRUE(Enabled(d, 301));
    Choose(d, 301, u"19200");
    ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();  // Ver 1
    EXPECT_FALSE(Enabled(d, 301));
    // Going back to Ver 1 must undo the choice of 19200 as well as gray the list; graying alone
    // would leave the wrong rate to be stored.
    EXPECT_EQ(ComboText(d, 301), u"9600");
    d.PressSheetButton(PSBTN_CANCEL);
  });
}

// The step lists read in percent: a "%" label stands right of the list.
void ExpectPercentBeside(DialogDriver& d, int listId) {
  CWnd* list = CWnd::FromHandle(d.Control(listId));
  ASSERT_NE(list, nullptr);
  CRect listRect;
  list->GetWindowRect(&listRect);
  bool found = false;
  // The label is searched among the list's sibling windows by its text. It counts as beside the
  // list when it starts at or past the list's right edge and their heights overlap: a list from 28
  // to 40 and a label from 30 to 38 match, a label from 40 to 50 does not.
  for (CWnd* child = list->GetParent()->GetWindow(GW_CHILD); child; child = child->GetWindow(GW_HWNDNEXT)) {
    CString text;
    child->GetWindowText(text);
    CRect r;
    child->GetWindowRect(&r);
    if (text == u"%" && r.left >= listRect.right && r.top < listRect.bottom && r.bottom > listRect.top) found = true;
  }
  EXPECT_TRUE(found) << listId;
}

// Each option page: a setup stored with these keys is shown on its device
// page and written back on OK.
TEST_F(DeviceSetupsTest, OptionPagesWriteTheirKeysBack) {
  // One row per type: the keys in the file before the sheet opens, an optional step on the device
  // page, and the keys expected after OK. Where stored and expected differ without a step, the
  // page has replaced a value: a LeftQty of 13 comes back as 3, and a VegIndex of 0 as -1.
  struct Case {
    int type;
    std::vector<std::pair<const char16_t*, const char16_t*>> stored;
    std::function<void(DialogDriver&)> edit;
    std::vector<std::pair<const char16_t*, const char16_t*>> expected;
  } cases[] = {
      {19, {{u"Model", u"844E"}}, nullptr, {{u"Model", u"844"}, {u"ControllerUnits", u"1"}}},
      {5, {}, [](DialogDriver& d) { ASSERT_TRUE(touch_day::TapCheck(d, 103)) << touch_day::Listing(); }, {{u"ChannelType1", u"3"}, {u"ChannelType2", u"1"}}},
      {25,
       {},
       [](DialogDriver& d) {
         // Only the whole part of the step is stored, so 6.67 is written as 6.
         Choose(d, 102, u"6.67");
         ExpectPercentBeside(d, 102);
       },
       {{u"StepPercentage", u"6"}}},
      {1,
       {},
       [](DialogDriver& d) { ExpectPercentBeside(d, 101); },
       {{u"StepPercentage", u"-1"}, {u"StepPercentageB", u"0"}, {u"RawsonModel", u"0"}}},
      {9, {{u"NominalRate", u"20"}}, nullptr, {{u"NominalRate", u"20.000000"}, {u"StepPercentage", u"6"}}},
      {34, {{u"Version", u"0"}, {u"Type", u"2"}}, nullptr, {{u"Version", u"0"}, {u"Type", u"2"}}},
      {26,
       {},
       [](DialogDriver& d) {
         // Both boxes are stored in thousandths: 60.5 becomes 60500 and 15.5 becomes 15500.
         d.SetText(102, u"60.5");
         d.SetText(103, u"15.5");
       },
       {{u"CropWeight", u"60500"}, {u"ShrinkPercent", u"15500"}, {u"RawOutput", u"0"}}},
      {35, {{u"LegendItem", u"4"}}, nullptr, {{u"LegendItem", u"-1"}}},
      {43, {{u"DataItem", u"391"}}, nullptr, {{u"DataItem", u"391"}}},
      {24, {{u"Model", u"other"}}, nullptr, {{u"Model", u"EM38_MK2"}}},
      {32, {{u"VegIndex", u"0"}, {u"LeftQty", u"13"}}, nullptr,
       {{u"VegIndex", u"-1"}, {u"LeftQty", u"3"}, {u"A", u"0.10"}, {u"UpdateInterval", u"495"}}},
      {45, {{u"IP", u"10.0.0.9"}}, [](DialogDriver& d) { d.SetText(102, u"5001"); }, {{u"IP", u"10.0.0.9"}, {u"Port", u"5001"}}},
      {44, {}, nullptr, {{u"Baud", u"9600"}, {u"YldType", u"0"}, {u"CropWeight", u"56000"}}},
      {31, {}, nullptr, {{u"BaudRate", u"38400"}, {u"SmoothPts", u"3"}}},
  };
  int setup = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Every case gets its own setup number, starting with 11, so no page can pick up keys that
    // another type has stored.
    ++setup;
    CString type;
    type.Format(u"%d", c.type);
    Put(setup, {{u"ControllerType", type.GetString()}});
    for (const auto& [key, value] : c.stored) Put(setup, {{key, value}});
    CString description = u"D";
    // The list mode follows the type, so that the General page offers the stored type in its list.
    const INT_PTR result = RunSheet(
        setup, description,
        [&](DialogDriver& d, CDeviceSetupSheet&) {
          ShowPage(3);
          if (c.edit) c.edit(d);
          d.PressSheetButton(PSBTN_OK);
        },
        c.type == 43 || c.type == 32 || c.type == 24 || c.type == 26 || c.type == 35 || c.type == 44 || c.type == 31
            ? kSetupListSensors
            : kSetupListControllers);
    EXPECT_EQ(result, IDOK);
    // Only the keys named in the row are compared; a page may write others besides.
    for (const auto& [key, value] : c.expected) EXPECT_EQ(Key(setup, key), value) << platform::ToUtf8(key);
  }
}

// The page holds two groups, and only the chosen one is checked. Both boxes are set to a bad 0, so
// the message that appears shows which group was looked at.
TEST_F(DeviceSetupsTest, DghAndGrainScanRefuseBadValuesOnLeavingTheirPage) {
  Put(1, {{u"ControllerType", u"28"}});
  CString description = u"Flow";
  const INT_PTR result = RunSheet(
      1, description,
      [&](DialogDriver& d, CDeviceSetupSheet&) {
        ShowPage(3);
        ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
        EXPECT_TRUE(Visible(d, 103));
        EXPECT_FALSE(Visible(d, 101));
        d.SetText(103, u"0");
        d.SetText(101, u"0");
        d.PressSheetButton(PSBTN_OK);
        EXPECT_TRUE(d.IsOpen());
        EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid high current flow.");
        // Switching the choice moves the check to the other box: the same OK now complains about
        // the pulses and no longer about the current flow.
        ASSERT_TRUE(touch_day::TapCheck(d, 201)) << touch_day::Listing();  // the counter's pulses are checked now
        d.PressSheetButton(PSBTN_OK);
        EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid pulses per gallon.");
        d.SetText(101, u"3.5");
        d.PressSheetButton(PSBTN_OK);
      },
      kSetupListSensors);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(Key(1, u"DeviceType"), u"0");
  EXPECT_EQ(Key(1, u"Pulse_Gal"), u"3.500000");
  EXPECT_EQ(Key(1, u"HighCurrentGPM"), u"0.000000");  // the other group is not checked
}

// Current Meter shows its label and box where Event Counter shows its own,
// clear of the smoothing row below, at every screen.
TEST_F(DeviceSetupsTest, DghCurrentMeterRowTakesThePulsesRowsPlace) {
  Put(0, {{u"ControllerType", u"28"}});
  for (SIZE size : testing_env::kScreenSizes) {
    platform::SetScreenSize(size.cx, size.cy);
    SCOPED_TRACE(testing_env::ScreenName());
    CString description = u"Flow";
    RunSheet(0, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
      ShowPage(3);
      ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
      ASSERT_TRUE(Visible(d, 103));
      // Both rows are looked up on the page itself, because one of them is hidden at any time. A
      // hidden window keeps its rectangle, so the two can be compared while only one is in view.
      HWND page = ::GetParent(d.Control(103));
      auto rect = [&](int id) {
        RECT r{};
        ::GetWindowRect(::GetDlgItem(page, id), &r);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
      };
      EXPECT_EQ(rect(103), rect(101));
      EXPECT_EQ(rect(303), rect(301));
      // Checked while Current Meter is chosen, so overlaps of that row with its neighbors are
      // caught.
      const std::vector<std::string> faults = testing_env::LayoutFaults(d.Window());
      EXPECT_TRUE(faults.empty()) << testing_env::JoinFaults(faults);
      d.PressSheetButton(PSBTN_CANCEL);
    }, kSetupListSensors);
  }
}

TEST_F(DeviceSetupsTest, VerdaluxBoomsStayWithinTwelve) {
  // The limit of twelve applies to both sides together. 10 and 2 are full, so a step up leaves 10;
  // 3 and 3 have room, so 3 becomes 4; 0 cannot go lower; and 12 stays at 12 even with the other
  // side at 0.
  struct {
    int count, other, delta, expected;
  } cases[] = {{10, 2, 1, 10}, {3, 3, 1, 4}, {0, 5, -1, 0}, {12, 0, 1, 12}};
  for (const auto& c : cases) EXPECT_EQ(CVerdaluxSetupPage::Step(c.count, c.other, c.delta), c.expected);
}

// Every up-down of the device pages steps by taps on its arrows, at every
// screen: the up arrow raises the sensor's left and right quantities and
// each family's channel count, the down arrow lowers them, and the sheet
// stores what the box shows.
TEST_F(DeviceSetupsTest, TheUpArrowsRaiseTheQuantitiesAndChannelCounts) {
  struct Case {
    const char16_t* type;
    int listMode;
    std::vector<std::pair<int, int>> boxes;  // each edit box and its up-down
    const char16_t* key;                     // the first box's key
  } cases[] = {
      {u"32", kSetupListSensors, {{105, 305}, {106, 306}}, u"LeftQty"},  // Verdalux: 3 and 3
      {u"13", kSetupListSensors, {{301, 302}}, u"NumChannels"},          // Halvard: 1 channel
      {u"21", kSetupListControllers, {{101, 102}}, u"NumChannels"},      // Fenlow
      {u"42", kSetupListControllers, {{301, 302}}, u"NumChannels"},      // Eagle XLink
  };
  // Counts on through the screens as well as the cases, so every run starts from the page's
  // defaults and not from what an earlier run stored.
  int setup = 0;
  for (SIZE size : testing_env::kScreenSizes) {
    platform::SetScreenSize(size.cx, size.cy);
    for (const Case& c : cases) {
      SCOPED_TRACE(testing_env::ScreenName() + " type " + platform::ToUtf8(c.type));
      Put(setup, {{u"ControllerType", c.type}});
      CString description = u"Rig";
      long first = -1;
      const INT_PTR result = RunSheet(setup, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
        ShowPage(3);
        // Two taps up and one down leave each box one above its start. The Verdalux left quantity
        // goes from 3 to 5 and back to 4, and 4 is what the key must hold.
        for (const auto& [edit, spin] : c.boxes) {
          long start = -1;
          ASSERT_TRUE(ParseIntText(d.Text(edit), start)) << platform::ToUtf8(d.Text(edit).view());
          ASSERT_TRUE(touch_day::TapUpDown(d.Control(spin), true, 2)) << touch_day::Listing();
          EXPECT_EQ(d.Text(edit), IntText(start + 2)) << "two taps on the up arrow of " << spin;
          ASSERT_TRUE(touch_day::TapUpDown(d.Control(spin), false));
          EXPECT_EQ(d.Text(edit), IntText(start + 1)) << "a tap on the down arrow of " << spin;
          // Remembers the first box only, since the case names a key for that one alone.
          if (first < 0) first = start + 1;
        }
        d.PressSheetButton(PSBTN_OK);
      }, c.listMode);
      EXPECT_EQ(result, IDOK);
      EXPECT_EQ(Key(setup, c.key), IntText(first));
      ++setup;
    }
  }
}

// Saves pictures of two pages and compares nothing; Cancel leaves the setup as it was.
TEST_F(DeviceSetupsTest, SheetScreenshot) {
  Put(0, {{u"ControllerType", u"13"}});
  CString description = u"North sprayer";
  RunSheet(0, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
    SaveScreenshot("device_setup_sheet_general");
    ShowPage(3);
    SaveScreenshot("device_setup_sheet_halvard");
    d.PressSheetButton(PSBTN_CANCEL);
  });
}

// A drop-down list that closes leaves the page's labels on the screen, the
// description opens the keyboard with its own caption, and every page of the
// sheet fits each screen the program takes.
TEST_F(DeviceSetupsTest, ThePagesKeepTheirLabelsAndFitEveryScreen) {
  Put(0, {{u"ControllerType", u"13"}});
  CString description = u"North sprayer";
  // The dark pixels of a label's rectangle on the screen.
  auto ink = [](HWND label) {
    RECT r;
    ::GetWindowRect(label, &r);
    const platform::Image screen = platform::test::CaptureScreen();
    int dark = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        dark += (screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)] &
                 0xFFFFFF) == 0;
    return dark;
  };
  RunSheet(0, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
    HWND page = ::GetParent(d.Control(201));
    HWND label = nullptr;
    // The label is found by its text among the page's children, and the combo box's parent gives
    // the page.
    for (HWND c = ::GetWindow(page, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      char16_t text[64] = {};
      ::GetWindowTextW(c, text, 64);
      if (CString(text) == u"Device Type:") label = c;
    }
    ASSERT_NE(label, nullptr);
    platform::PaintPendingWindows();
    const int before = ink(label);
    // Without this check a label that was never drawn would count 0 before and 0 after, and the
    // comparison would prove nothing.
    ASSERT_GT(before, 0);
    // Another device type from the list: the sheet's pages change behind it.
    for (int box : {201, 202}) {
      SCOPED_TRACE(box);
      // The type picked in the first round may gray the port box, and a grayed list cannot be
      // opened.
      if (!::IsWindowEnabled(d.Control(box))) continue;
      RECT r;
      ::GetWindowRect(d.Control(box), &r);
      const LRESULT was = ::SendMessageW(d.Control(box), CB_GETCURSEL, 0, 0);
      platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
      ASSERT_TRUE(::SendMessageW(d.Control(box), CB_GETDROPPEDSTATE, 0, 0));
      const int row = static_cast<int>(::SendMessageW(d.Control(box), CB_GETITEMHEIGHT, 0, 0));
      // Taps an entry other than the current one. With a row height of 12, the tap lands 6 pixels
      // into the open list, on its first row, or 18 pixels in, on the second, when the first entry
      // is the current one.
      platform::test::Tap((r.left + r.right) / 2, r.bottom + 1 + (was == 0 ? row + row / 2 : row / 2));
      EXPECT_FALSE(::SendMessageW(d.Control(box), CB_GETDROPPEDSTATE, 0, 0));
      EXPECT_NE(::SendMessageW(d.Control(box), CB_GETCURSEL, 0, 0), was);
      // Pending painting has to be finished before the pixels are counted, or the capture would
      // show the area the closed list has just uncovered.
      platform::PaintPendingWindows();
      EXPECT_EQ(ink(label), before) << "the label is drawn again after the list closed";
    }
    auto* edit = dynamic_cast<CKeyboardEdit*>(CWnd::FromHandle(d.Control(101)));
    ASSERT_NE(edit, nullptr) << "the description is a keyboard edit";
    EXPECT_EQ(edit->GetCaption(), u"Setup Description");
    d.PressSheetButton(PSBTN_CANCEL);
  });
  // Faults are gathered over all screens and pages and checked once at the end, so one run reports
  // everything that does not fit.
  std::vector<std::string> faults;
  for (SIZE size : testing_env::kScreenSizes) {
    platform::SetScreenSize(size.cx, size.cy);
    RunSheet(0, description, [&](DialogDriver& d, CDeviceSetupSheet&) {
      const int pages =
          static_cast<int>(::SendMessageW(::GetDlgItem(d.Window(), AFX_IDC_TAB_CONTROL), TCM_GETITEMCOUNT, 0, 0));
      for (int i = 0; i < pages; ++i) {
        // Type and description are already set, so General lets the sheet move on to the other
        // pages.
        ShowPage(i);
        testing_env::AddLayoutFaults(d.Window(), testing_env::ScreenName() + " page " + std::to_string(i), faults);
        testing_env::AddTouchFaults(d.Window(), testing_env::ScreenName() + " page " + std::to_string(i), faults);
      }
      d.PressSheetButton(PSBTN_CANCEL);
    });
  }
  EXPECT_TRUE(faults.empty()) << testing_env::JoinFaults(faults);
}

// The Log menu's commands on a variable-rate controller.
TEST_F(DeviceSetupsTest, TheControllerCommandChoosesASetupAndTakesItsSwathWidth) {
  ini->WriteString(u"SetupDesc", u"Desc0", u"Rig:0");
  Put(0, {{u"ControllerType", u"13"}, {u"SwathWidth", u"24"}});
  CVraLogController vra(nullptr, nullptr, nullptr, kRateSourcePrescription);
  // The command opens the dialog and returns after it closes, so the script must be waiting before
  // the message is sent.
  ScriptDialog(IDD_DEVICE_SETUPS, [](DialogDriver& d) {
    EXPECT_TRUE(touch_day::TapListEntry(u"Rig")) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_TRUE(vra.OnBusMessage(BusCommand, BusCmdDeviceSetup, 0));
  EXPECT_EQ(GetAppSettings()->m_rateLogging.m_VRASetup, 0);
  // Choosing the setup also carries its SwathWidth of 24 over into the logging settings.
  EXPECT_DOUBLE_EQ(GetAppSettings()->m_rateLogging.m_CurrentSwathWidth, 24.0);
  EXPECT_EQ(vra.GetControllerSetup().setupNumber, 0);
  // Closing without a choice leaves no setup.
  ScriptDialog(IDD_DEVICE_SETUPS, [](DialogDriver& d) { d.Press(IDCANCEL); });
  // The stored sensor setup starts as none, so any other number after the canceled dialog would be
  // a choice nobody made.
  GetAppSettings()->m_rateLogging.m_SensorSetup = -1;
  vra.OnBusMessage(BusCommand, BusCmdSensorSetup, 0);
  EXPECT_EQ(vra.GetSensorSetup().setupNumber, -1);
}

TEST_F(DeviceSetupsTest, TheSensorStatusReportsAPortThatDoesNotOpen) {
  // The sensor setup names a port that no device stands behind.
  ini->WriteString(u"SetupDesc", u"Desc0", u"Boom:0");
  Put(0, {{u"ControllerType", u"43"}, {u"ControllerPort", u"9"}});
  GetAppSettings()->m_rateLogging.m_SensorSetup = 0;
  CVraLogController vra(nullptr, nullptr, nullptr, kRateSourceSensor);
  EXPECT_TRUE(vra.OnBusMessage(BusCommand, BusCmdCropSensorStatus, 0));
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Unable to open Comm for Sensor.");
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Sensor");
}

// The Verdalux page's Status button opens the sensor system's status sheet on
// the setup's port; a port with no device behind it is reported instead.
TEST_F(DeviceSetupsTest, TheVerdaluxStatusButtonOpensTheStatusSheetOnTheSetupsPort) {
  // Only COM4 has a device behind it. The two cases differ in nothing but the stored port: 4 opens
  // the status sheet, 9 ends in the message.
  auto sensors = platform::AttachFakeSerialDevice(u"COM4:");
  struct Case {
    const char16_t* port;
    bool sheetShown;
  } cases[] = {{u"4", true}, {u"9", false}};
  int setup = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.port));
    Put(++setup, {{u"ControllerType", u"32"}, {u"ControllerPort", c.port}});
    // Messages pile up over the cases, so each case compares against the count from before its own
    // run.
    const size_t boxes = platform::test::MessageBoxes().size();
    bool shown = false;
    std::string written;
    CString description = u"Boom";
    RunSheet(
        setup, description,
        [&](DialogDriver& d, CDeviceSetupSheet&) {
          ShowPage(3);
          ScriptDialog(IDD_VERDALUX_STATUS, [&](DialogDriver& status) {
            shown = true;
            // Taken while the status sheet is open, because the sheet closes its connection when
            // it goes.
            written = sensors->TakeOutput();
            status.PressSheetButton(PSBTN_OK);
          });
          // Returns only after the status sheet or the message is gone, so the Cancel that follows
          // goes to the setup sheet.
          d.Press(108);
          d.PressSheetButton(PSBTN_CANCEL);
        },
        kSetupListSensors);
    EXPECT_EQ(shown, c.sheetShown);
    if (c.sheetShown) {
      EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
      EXPECT_NE(written.find("$PVDX,"), std::string::npos) << written;
      EXPECT_FALSE(sensors->IsOpen());  // the sheet's own driver went with it
    } else {
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Unable to open comm port for Verdalux");
      EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Verdalux Status");
    }
  }
  // The fake port belongs to the whole platform layer; left attached, it would still answer in the
  // tests that follow.
  platform::DetachFakeSerialDevices();
}

}  // namespace
