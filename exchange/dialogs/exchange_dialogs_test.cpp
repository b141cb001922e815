/*
 * Drives the pick-list, export and shapefile-import dialogs by script and checks what they leave
 * behind: the caller's variables, the saved Choice.ini and the exported or imported shapefiles. A
 * modal dialog blocks its caller, so a test hands its script to ScriptDialog before the call that
 * opens the dialog. The script of a nested dialog is handed over inside the outer script, ahead of
 * the press that opens it. Expectations in a script see the open dialog, while those after the
 * call see its result. The pick-list tests write \Choice.ini before they build or install the
 * lists, so that the lists find it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/attributes/choice_lists.h"
#include "exchange/dialogs/coord_sys_dlg.h"
#include "exchange/dialogs/export_dialogs.h"
#include "exchange/exchange_test_env.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/ui_test_env.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/shapefile/shape_file.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// Fixture that keeps one test's installed dialogs and pick lists out of the next: TearDown removes
// the lists and restores the hook slots that were kept. The static helpers work on controls of an
// open dialog and are therefore called from inside scripts.
class ExchangeDialogsTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Kept for all tests, although only some install an import dialog. It must come before any
    // install in the test body, or the installed state would be what is kept.
    hooks_.Keep(PM_HOOK(ShapefileDialogs));
  }
  // Runs for tests that installed no choice lists too, so RemoveChoiceLists has to cope with there
  // being none. The base class goes last, the reverse of SetUp.
  void TearDown() override {
    RemoveChoiceLists();
    hooks_.Restore();
    UiTest::TearDown();
  }
  // A test that installs into another slot adds that slot here before installing, as the log
  // export test does.
  HookScope hooks_;
  // The cast is unchecked: id must belong to a combo box of the dialog that d drives.
  static CComboBox& Combo(DialogDriver& d, int id) { return *static_cast<CComboBox*>(CWnd::FromHandle(d.Control(id))); }
  static CString Item(CComboBox& combo, int index) {
    CString text;
    combo.GetLBText(index, text);
    return text;
  }
  // Keeps the order of the box, so a comparison with an expected vector checks the order as well
  // as the entries.
  static std::vector<CString> ListBoxItems(DialogDriver& d, int id) {
    auto& box = *static_cast<CListBox*>(CWnd::FromHandle(d.Control(id)));
    std::vector<CString> items;
    for (int i = 0; i < box.GetCount(); ++i) {
      CString text;
      box.GetText(i, text);
      items.push_back(text);
    }
    return items;
  }
  // Pictures go to PLOTMARK_GALLERY_DIR, else the device root.
  std::string Gallery() const {
    // A variable that is set but empty counts as unset.
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    return dir && *dir ? std::string(dir) : root_;
  }
};

// One file mixes both line forms: in C0=Corn the value stands after the equals sign, in Thistle=1
// before it. Both are read, and Save writes the new form only, so C0=Corn comes back as Corn=1.
TEST_F(ExchangeDialogsTest, PickListsReadOldFilesAndKeepTheirFlags) {
  testing_env::WriteDeviceFile(u"\\Choice.ini",
                               "[Crop]\r\nC0=Corn\r\nC1=Soy\r\n[Weeds]\r\n__typable=0\r\nThistle=1\r\n[Soil]\r\n");
  {
    CChoiceLists lists;
    // Soil has no lines at all and still counts as a list.
    EXPECT_EQ(lists.GetLists().size(), 3u);
    EXPECT_EQ(lists.ReadList(u"Crop"), (std::vector<CString>{u"Corn", u"Soy"}));
    EXPECT_TRUE(lists.IsTypable(u"Crop"));  // no "__typable": typable
    EXPECT_FALSE(lists.IsTypable(u"Weeds"));
    // An unknown name gives an empty list, the same as a list without values.
    EXPECT_TRUE(lists.ReadList(u"Nothing").empty());
    lists.WriteEntry(u"Soil", u"");  // an empty value adds nothing
    EXPECT_TRUE(lists.ReadList(u"Soil").empty());
    EXPECT_TRUE(lists.Save());
  }
  const std::string file = testing_env::ReadDeviceFile(u"\\Choice.ini");
  EXPECT_NE(file.find("Corn=1\r\n"), std::string::npos) << file;
  EXPECT_NE(file.find("Soy=1\r\n"), std::string::npos) << file;
  // The old key has to be gone, not merely joined by the new line.
  EXPECT_EQ(file.find("C0="), std::string::npos) << file;
}

// The pick-list file's last line read as it stands: a value is the key of
// its line, so one cut before its "=" is not read and one cut after it is
// whole; an old file's value (after "C0=") is taken whether a line end
// closes it or not (a file written by hand often has none). The whole lists
// and their flags are kept.
TEST_F(ExchangeDialogsTest, ThePickListsLastLineIsReadAsItStands) {
  {
    // The reference file comes from Save itself, so the cuts below follow the form that is really
    // written. Soil stands after Crop, and its single value is therefore the last line of the
    // file.
    CChoiceLists lists;
    lists.AddList(u"Crop");
    lists.SetTypable(u"Crop", false);
    lists.WriteEntry(u"Crop", u"Barley");
    lists.WriteEntry(u"Crop", u"Wheat");
    lists.AddList(u"Soil");
    lists.WriteEntry(u"Soil", u"Sandy loam");
    ASSERT_TRUE(lists.Save());
  }
  const std::string whole = testing_env::ReadDeviceFile(u"\\Choice.ini");
  const std::string old = "[Crop]\r\n__typable=0\r\nC0=Barley\r\nC1=Wheat\r\n[Soil]\r\nC0=Sandy loam\r\n";
  const size_t last = whole.rfind("Sandy loam=1\r\n");
  // "Sandy loam=1" and its line end are 14 characters, so this proves that nothing follows the
  // line that the cuts are counted from.
  ASSERT_EQ(last + 14, whole.size()) << whole;
  // Sizes to cut the files to. In the new form last + 1 leaves "S", last + 8 leaves "Sandy lo",
  // and last + 11 leaves "Sandy loam=", the first of the three to hold the equals sign. In the old
  // form size - 2 drops the whole line end and size - 1 leaves a lone carriage return. The file
  // member is a reference, so both strings must outlive the table.
  const struct {
    const std::string& file;
    size_t size;
    std::vector<CString> soil;
  } cuts[] = {
      {whole, last + 1, {}},
      {whole, last + 8, {}},
      {whole, last + 11, {u"Sandy loam"}},
      {old, old.size() - 2, {u"Sandy loam"}},
      {old, old.size() - 1, {u"Sandy loam"}},
  };
  for (const auto& c : cuts) {
    const std::string copy = c.file.substr(0, c.size);
    SCOPED_TRACE(copy);
    testing_env::WriteDeviceFile(u"\\Choice.ini", copy);
    {
      CChoiceLists lists;
      // Crop stands before the cut, so it must come through whole in each round, flag included.
      EXPECT_EQ(lists.ReadList(u"Crop"), (std::vector<CString>{u"Barley", u"Wheat"}));
      EXPECT_FALSE(lists.IsTypable(u"Crop"));
      EXPECT_EQ(lists.ReadList(u"Soil"), c.soil);
      EXPECT_TRUE(lists.IsTypable(u"Soil"));
      EXPECT_TRUE(lists.Save());
    }
    // Reads what the Save above wrote: a value dropped or kept on the first reading must stay so
    // after the file is rewritten.
    CChoiceLists again;
    EXPECT_EQ(again.ReadList(u"Crop"), (std::vector<CString>{u"Barley", u"Wheat"}));
    EXPECT_EQ(again.ReadList(u"Soil"), c.soil);
  }
}

// A value is the key of its line, which rules out some texts: a leading bracket would read as a
// list header, an equals sign would end the key early, a line break would split the line, and
// __typable in any case is the flag's own key.
TEST_F(ExchangeDialogsTest, PickListValuesTheFileCannotHoldAreNotAdded) {
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[Crop]\r\n__typable=0\r\nWheat=1\r\n[Soil]\r\nClay=1\r\n");
  {
    CChoiceLists lists;
    for (const char16_t* value : {u"[wet]", u"pH=6", u"__TYPABLE", u"two\nlines"}) lists.WriteEntry(u"Crop", value);
    // A bracket further inside the value does no harm, so this one is accepted.
    lists.WriteEntry(u"Crop", u"Oats [late]");
    EXPECT_TRUE(lists.Save());
  }
  CChoiceLists again;
  // Still two lists: "[wet]" did not become a third one.
  EXPECT_EQ(again.GetLists(), (std::vector<CString>{u"Crop", u"Soil"}));
  EXPECT_EQ(again.ReadList(u"Crop"), (std::vector<CString>{u"Oats [late]", u"Wheat"}));
  // The flag was 0 in the file, and the refused "__TYPABLE" must not have changed it.
  EXPECT_FALSE(again.IsTypable(u"Crop"));
  EXPECT_EQ(again.ReadList(u"Soil"), (std::vector<CString>{u"Clay"}));
}

// Takes one list through New, rename, refused name and OK, then deletes another, and checks the
// result both in memory and in the file.
TEST_F(ExchangeDialogsTest, PickListSetupMakesEditsAndDeletesLists) {
  // The gap at 2 is deliberate: the proposed name below is List_4, one past the highest number,
  // and not the first free one.
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[List_1]\r\n__typable=1\r\n[List_3]\r\n__typable=1\r\n");
  InstallChoiceLists();
  // New proposes List_4; the editor renames it, and its values go in.
  platform::test::ScriptDialog(IDD_PICK_LISTS, [](DialogDriver& d) {
    // Nothing is selected yet, so there is no list for Edit to open.
    EXPECT_FALSE(::IsWindowEnabled(d.Control(IDC_PICK_EDIT)));
    platform::test::ScriptDialog(IDD_PICK_LIST_EDIT, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(IDC_PICK_NAME), CString(u"List_4"));
      for (const char16_t* value : {u"Oats", u"Rye", u"Corn"}) {
        // One script serves one opening of the value dialog, so each press of New needs its own.
        platform::test::ScriptDialog(IDD_PICK_LIST_VALUE, [value](DialogDriver& v) {
          v.SetText(IDC_PICK_NEW_VALUE, value);
          v.Press(IDOK);
        });
        e.Press(IDC_PICK_NEW);
      }
      // A value takes at most 40 characters: typing stops there.
      platform::test::ScriptDialog(IDD_PICK_LIST_VALUE, [](DialogDriver& v) {
        // A tap on the box opens the keyboard, which takes no more than the box.
        bool opened = false;
        platform::test::ScriptDialog(IDD_KEYBOARD, [&opened](DialogDriver& k) {
          // Without this flag the expectations in the keyboard script would be skipped unnoticed
          // if the keyboard never opened.
          opened = true;
          EXPECT_EQ(::SendMessage(k.Control(IDC_KEYBOARD_TEXT), EM_GETLIMITTEXT, 0, 0), 40);
          keyboard_typing::TypeOnKeyboard(k, CString(u"Winter wheat early sown on heavy clay gr"));
        });
        v.Tap(IDC_PICK_NEW_VALUE);
        EXPECT_TRUE(opened) << "a tap on the value opens the keyboard";
        // The typed text is exactly 40 characters long, so it must arrive complete; the limit
        // itself is what EM_GETLIMITTEXT checks above.
        EXPECT_EQ(v.Text(IDC_PICK_NEW_VALUE), CString(u"Winter wheat early sown on heavy clay gr"));
        // Cancelled, so the list keeps the three values entered before, as the size check at the
        // end expects.
        v.Press(IDCANCEL);
      });
      e.Press(IDC_PICK_NEW);
      // A name that another list has is refused.
      e.SetText(IDC_PICK_NAME, u"List_1");
      e.Press(IDOK);
      // The editor stays open after the refusal, and the script can go on to try another name.
      EXPECT_TRUE(e.IsOpen());
      EXPECT_EQ(platform::test::MessageBoxes().back().text,
                CString(u"A choice list with this name already exists."));
      // The blank is turned into an underscore: the list appears as My_Crops below.
      e.SetText(IDC_PICK_NAME, u"My Crops");
      ASSERT_TRUE(touch_day::TapCheck(e, IDC_PICK_TYPABLE, false)) << touch_day::Listing();
      e.Press(IDOK);
    });
    d.Press(IDC_PICK_NEW);
    EXPECT_EQ(ListBoxItems(d, IDC_PICK_LISTS), (std::vector<CString>{u"List_1", u"List_3", u"My_Crops"}));
    // Delete, then Cancel: the list is gone all the same.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_PICK_LISTS), 0)) << touch_day::Listing();
    // Deletes List_1, the entry chosen in the line above. Cancel then closes the dialog but does
    // not bring it back.
    d.Press(IDC_PICK_DELETE);
    d.Press(IDCANCEL);
  });
  RunPickListSetup(nullptr);
  // Checks the installed lists first and the file afterwards, since an edit could reach one
  // without the other.
  CChoiceLists* lists = GetChoiceLists();
  EXPECT_EQ(lists->GetLists(), (std::vector<CString>{u"List_3", u"My_Crops"}));
  EXPECT_EQ(lists->ReadList(u"My_Crops").size(), 3u);
  EXPECT_FALSE(lists->IsTypable(u"My_Crops"));
  const std::string file = testing_env::ReadDeviceFile(u"\\Choice.ini");
  EXPECT_EQ(file.find("[List_1]"), std::string::npos) << file;  // saved after the dialog
  EXPECT_NE(file.find("[My_Crops]"), std::string::npos) << file;
}

// My_Crops is in the file already. Names that differ from it only by case or by a blank for the
// underscore must be refused, or the file would get two lists that are found under one name.
TEST_F(ExchangeDialogsTest, PickListNamesAreComparedAsTheFileFindsThem) {
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[My_Crops]\r\n__typable=1\r\nRye=1\r\n");
  InstallChoiceLists();
  platform::test::ScriptDialog(IDD_PICK_LISTS, [](DialogDriver& d) {
    platform::test::ScriptDialog(IDD_PICK_LIST_EDIT, [](DialogDriver& e) {
      // Another case, or a blank for the underscore, names the same list.
      for (const char16_t* name : {u"my_crops", u"My Crops"}) {
        // Counted anew for each name, so that each refusal has to show a message of its own.
        const size_t boxes = platform::test::MessageBoxes().size();
        e.SetText(IDC_PICK_NAME, name);
        e.Press(IDOK);
        EXPECT_TRUE(e.IsOpen()) << CString(name);
        EXPECT_EQ(platform::test::MessageBoxes().size(), boxes + 1) << CString(name);
      }
      // A name that is free is accepted by the same open editor after two refusals.
      e.SetText(IDC_PICK_NAME, u"Weeds");
      e.Press(IDOK);
    });
    d.Press(IDC_PICK_NEW);
    // Cancel on the outer dialog does not undo the new list; Weeds is expected below.
    d.Press(IDCANCEL);
  });
  RunPickListSetup(nullptr);
  CChoiceLists* lists = GetChoiceLists();
  EXPECT_EQ(lists->GetLists(), (std::vector<CString>{u"My_Crops", u"Weeds"}));
  // The refused names must not have touched the values of the existing list.
  EXPECT_EQ(lists->ReadList(u"My_Crops"), (std::vector<CString>{u"Rye"}));
}

// Edit opens the tapped list in the editor, whose Delete takes the tapped value.
TEST_F(ExchangeDialogsTest, EditOpensTheTappedListAndDeleteTakesTheTappedValue) {
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[My_Crops]\r\n__typable=1\r\nRye=1\r\nOats=1\r\n");
  InstallChoiceLists();
  platform::test::ScriptDialog(IDD_PICK_LISTS, [](DialogDriver& d) {
    platform::test::ScriptDialog(IDD_PICK_LIST_EDIT, [](DialogDriver& e) {
      EXPECT_EQ(e.Text(IDC_PICK_NAME), CString(u"My_Crops"));
      ASSERT_TRUE(touch_day::TapListEntry(u"Rye")) << touch_day::Listing();
      // IDC_PICK_DELETE is the id of a button in both dialogs. Here it is the editor's that must
      // get the tap: it removes a value, where the outer one removes a whole list.
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_PICK_DELETE)) << touch_day::Listing();
      EXPECT_EQ(ListBoxItems(e, IDC_PICK_VALUES), (std::vector<CString>{u"Oats"}));
      e.Press(IDOK);
    });
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_PICK_LISTS), 0)) << touch_day::Listing();
    // This tap opens the editor, so the script above had to be in place before it. The list has to
    // be chosen first as well, because Edit is disabled without a selection.
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_PICK_EDIT)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  RunPickListSetup(nullptr);
  // The editor's OK settles the change; the Cancel of the outer dialog does not take it back.
  EXPECT_EQ(GetChoiceLists()->ReadList(u"My_Crops"), (std::vector<CString>{u"Oats"}));
}

TEST_F(ExchangeDialogsTest, ExportLogQuestionStoresBothAnswersOnlyOnOk) {
  // An answer of 0 means yes and 1 no; for the future 0 means always, 1 never and 2 ask.
  int answer = 0, future = 2;
  platform::test::ScriptDialog(IDD_EXPORT_LOG, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_EXPORT_NEVER)) << touch_day::Listing();
    d.Press(IDOK);
  });
  CExportLogDlg ok(nullptr, &answer, &future);
  EXPECT_EQ(ok.DoModal(), IDOK);
  // Yes was preselected from the 0 passed in and not touched, so OK writes the same value back.
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(future, 1);
  platform::test::ScriptDialog(IDD_EXPORT_LOG, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_EXPORT_NO)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, IDC_EXPORT_ALWAYS)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  // Gets the same variables, now 0 and 1. The script ticks No and Always, which OK would store as
  // 1 and 0, so unchanged values prove that Cancel writes nothing.
  CExportLogDlg cancelled(nullptr, &answer, &future);
  cancelled.DoModal();
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(future, 1);
}

// Follows the choices through both export dialogs. No file is written here: the test looks at the
// masks and flags that the caller gets back.
TEST_F(ExchangeDialogsTest, ExportFileAsksForShapefileKindsAndBoundariesAsLines) {
  // Shapefiles and the text log start ticked, MIF does not.
  GetAppSettings()->m_userPrefs.m_ExportType = kExportTypeShapefiles | kExportTypeTextLog;
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\Logs\\north.vgp");
  LayerExportChoices choices;
  choices.folder = u"\\Logs";
  // No points to export, so the Points box of the shapefile dialog is disabled.
  choices.points = 0;
  choices.lines = kExportLinesMask;
  choices.polygons = kExportPolygonsMask;
  // MIF is on offer but starts unticked because the preference lacks it. OK then clears the flag,
  // whereas textLog stays set.
  choices.mif = choices.textLog = true;
  platform::test::ScriptDialog(IDD_EXPORT_FILE, [](DialogDriver& d) {
    EXPECT_EQ(CWnd::FromHandle(d.Window())->IsDlgButtonChecked(IDC_EXPORT_MIF), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(d.Text(IDC_EXPORT_FOLDER), CString(u"\\Logs"));
    platform::test::ScriptDialog(IDD_EXPORT_FORMAT, [](DialogDriver& f) {
      EXPECT_FALSE(::IsWindowEnabled(f.Control(IDC_EXPORT_POINTS)));
      EXPECT_EQ(f.Text(IDC_EXPORT_BOUNDARIES_NAME), CString(u"\\Logs\\north_poly"));
      ASSERT_TRUE(touch_day::TapCheck(f, IDC_EXPORT_PATHS, false)) << touch_day::Listing();
      ASSERT_TRUE(touch_day::TapCheck(f, IDC_EXPORT_AS_LINES)) << touch_day::Listing();
      // As lines, the boundaries go to the name used for lines, so the shown name changes from
      // north_poly to north_arc as soon as the box is ticked.
      EXPECT_EQ(f.Text(IDC_EXPORT_BOUNDARIES_NAME), CString(u"\\Logs\\north_arc"));
      f.Press(IDOK);
    });
    d.Press(IDOK);
  });
  CExportFileDlg dialog(nullptr, layer, choices);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  // Paths unchecked: only the boundaries go out, as lines.
  EXPECT_EQ(choices.lines, kExportPolygonsMask);
  // The boundary bits have moved into lines and must not be left here too, or the boundaries would
  // go out twice.
  EXPECT_EQ(choices.polygons, 0);
  EXPECT_FALSE(choices.mif);
  EXPECT_TRUE(choices.textLog);

  // A cancelled shapefile dialog cancels the export.
  platform::test::ScriptDialog(IDD_EXPORT_FILE, [](DialogDriver& d) {
    // The shapefile box starts ticked from the preference, so OK alone is enough to open the
    // second dialog.
    platform::test::ScriptDialog(IDD_EXPORT_FORMAT, [](DialogDriver& f) { f.Press(IDCANCEL); });
    d.Press(IDOK);
  });
  CExportFileDlg again(nullptr, layer, choices);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
}

// Export Log on a log with a path: the shapefile dialog starts with the path
// ticked only when the export types take shapefiles; with none set the user
// ticks the shapefiles and then the path, and OK writes it. A user who ticks
// nothing at all is told that nothing was exported, and the export is not
// made.
TEST_F(ExchangeDialogsTest, ExportingTheLogByTheDialogsWritesWhatWasTickedOrSaysNothingWas) {
  // The fixture does not keep this slot, so it is added before InstallExportDialogs changes it.
  hooks_.Keep(PM_HOOK(LayerExportServices));
  InstallExportDialogs();
  GetAppSettings()->m_userPrefs.m_AskExport = 2;
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\north.vgp");
  layer.SetKeepsSettings(false);
  CMapObject* path = layer.CreateObject(kObjectPath, 1, true);
  // Two vertices give the path one segment to write.
  for (MapPoint p : {exchange_test::LL(45.0, -93.1), exchange_test::LL(45.05, -93.05)}) path->AddPoint(1, p);
  // Asks the layer for the name, as the shapefile dialog does, so the test does not depend on how
  // the name is built.
  const CString lines = layer.GetLinesExportName(u"\\Logs") + u".shp";
  // Both rounds use the same taps. In the second the boxes are ticked already, and TapCheck has to
  // leave them ticked.
  for (const int type : {0, kExportTypeShapefiles}) {
    SCOPED_TRACE(type);
    GetAppSettings()->m_userPrefs.m_ExportType = type;
    bool pathTicked = false;
    platform::test::ScriptDialog(IDD_EXPORT_FILE, [&](DialogDriver& d) {
      ASSERT_TRUE(touch_day::TapCheck(d, IDC_EXPORT_SHAPEFILES)) << touch_day::Listing();
      platform::test::ScriptDialog(IDD_EXPORT_FORMAT, [&](DialogDriver& f) {
        // Read before the tap below, since it is the starting state that depends on the export
        // type.
        pathTicked = CWnd::FromHandle(f.Window())->IsDlgButtonChecked(IDC_EXPORT_PATHS) == BST_CHECKED;
        ASSERT_TRUE(touch_day::TapCheck(f, IDC_EXPORT_PATHS)) << touch_day::Listing();
        f.Tap(static_cast<int>(kCeOkCommand));
      });
      d.Tap(static_cast<int>(kCeOkCommand));
    });
    const size_t boxes = platform::test::MessageBoxes().size();
    EXPECT_TRUE(layer.Export(nullptr, true));
    EXPECT_EQ(pathTicked, type != 0);
    EXPECT_TRUE(std::filesystem::exists(exchange_test::Host(lines))) << exchange_test::Host(lines);
    // An export that succeeds shows no message box.
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    // Removed so that the next round, and the check below that no file is written, cannot be
    // satisfied or spoiled by an old file.
    std::filesystem::remove(exchange_test::Host(lines));
  }

  GetAppSettings()->m_userPrefs.m_ExportType = 0;
  const size_t boxes = platform::test::MessageBoxes().size();
  // With type 0 no box starts ticked, so OK by itself chooses nothing.
  platform::test::ScriptDialog(IDD_EXPORT_FILE, [](DialogDriver& d) { d.Tap(static_cast<int>(kCeOkCommand)); });
  EXPECT_FALSE(layer.Export(nullptr, true));
  EXPECT_FALSE(std::filesystem::exists(exchange_test::Host(lines)));
  ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
  EXPECT_EQ(platform::test::MessageBoxes().back().text,
            u"Nothing was exported: no file type and no kind of object was chosen.");
}

// Checks how the chosen system decides the zones on offer, what OK stores, and that a missing zone
// keeps the dialog open.
TEST_F(ExchangeDialogsTest, ImportDialogFillsDatumsAndZonesByTheSystem) {
  // System 4 is UTM and zone 15 its zone 15 north.
  std::int32_t system = 4, datum = 8, zone = 15;
  platform::test::ScriptDialog(IDD_SHAPE_IMPORT, [](DialogDriver& d) {
    EXPECT_EQ(d.Text(IDC_IMPORT_FILE), CString(u"field.shp"));
    EXPECT_EQ(d.Text(IDC_IMPORT_TYPE), CString(u"Polygon data"));
    CComboBox& zones = Combo(d, IDC_COORD_ZONE);
    // Sixty zones, each with a northern and a southern entry. They alternate, so 15 north stands
    // at index 28: the code 15 is not a position in the box, and the selection must be found by
    // code.
    ASSERT_EQ(zones.GetCount(), 120);
    EXPECT_EQ(Item(zones, 0), CString(u"01 Northern Hemisphere"));
    EXPECT_EQ(Item(zones, 1), CString(u"01 Southern Hemisphere"));
    EXPECT_EQ(Item(zones, 119), CString(u"60 Southern Hemisphere"));
    EXPECT_EQ(Item(zones, zones.GetCurSel()), CString(u"15 Northern Hemisphere"));
    EXPECT_EQ(Combo(d, IDC_COORD_DATUM).GetCount(), 2);
    // Latitude and longitude: datums but no zones.
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_COORD_SYSTEM), u"Lat/Long")) << touch_day::Listing();
    EXPECT_TRUE(::IsWindowEnabled(d.Control(IDC_COORD_DATUM)));
    EXPECT_FALSE(::IsWindowEnabled(d.Control(IDC_COORD_ZONE)));
    d.Press(IDOK);
  });
  CShapeImportDlg dialog(nullptr, u"\\Maps\\field.shp", u"Polygon data", &system, &datum, &zone);
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(system, 1);
  EXPECT_EQ(datum, 8);
  // Lat/Long has no zones, so OK stores -1 in place of the 15 passed in.
  EXPECT_EQ(zone, -1);

  // No zone chosen where there are zones: refused.
  system = 4, zone = 99;
  // The system is set back to 4 because the first dialog changed it to 1. No UTM entry has the
  // code 99, so the zone box opens without a selection.
  platform::test::ScriptDialog(IDD_SHAPE_IMPORT, [](DialogDriver& d) {
    // The path has no folder part this time, and the name box is then expected to be empty.
    EXPECT_EQ(d.Text(IDC_IMPORT_FILE), CString(u""));
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Invalid zone."));
    EXPECT_EQ(platform::test::MessageBoxes().back().caption, CString(u"Shape File Import"));
    // The refused OK left the dialog open, so the script has to close it for DoModal to return.
    d.Press(IDCANCEL);
  });
  CShapeImportDlg refused(nullptr, u"field.shp", u"", &system, &datum, &zone);
  EXPECT_EQ(refused.DoModal(), IDCANCEL);
}

// Shapefiles that GDAL wrote in UTM and in State Plane land where the point
// lies once the user names their system in the import dialog.
TEST_F(ExchangeDialogsTest, GdalShapefilesInUtmAndStatePlaneLandWhereTheyBelong) {
  // The reader's services and its dialog are installed separately; the import below needs both.
  InstallShapefileServices();
  InstallShapeImportDialog();
  testing_env::MakeDeviceFolder(u"\\gdal");
  // GeoJSON puts the longitude first: the point lies at 44.5 north, 93.25 west, which the end of
  // the test expects back.
  testing_env::WriteDeviceFile(u"\\gdal\\well.geojson",
                               R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
                               R"("geometry":{"type":"Point","coordinates":[-93.25,44.5]}}]})");
  const std::string folder = exchange_test::Host(u"\\gdal");
  std::string out;
  // EPSG 26915 is NAD83 UTM zone 15 north and 26993 is NAD83 Minnesota South in metres, matching
  // the choices below. The .prj files are deleted so that nothing beside the shapefiles names
  // their system and the dialog has to supply it.
  ASSERT_EQ(testing_env::RunCommand("cd '" + folder +
                                        "' && ogr2ogr -f 'ESRI Shapefile' -t_srs EPSG:26915 utm.shp well.geojson && "
                                        "ogr2ogr -f 'ESRI Shapefile' -t_srs EPSG:26993 sp.shp well.geojson && "
                                        "rm -f utm.prj sp.prj",
                                    &out),
            0)
      << out;
  struct Case {
    const char16_t* path;
    const char16_t* system;
    const char16_t* zone;
  };
  for (const Case& c : {Case{u"\\gdal\\utm.shp", u"UTM", u"15 Northern Hemisphere"},
                        Case{u"\\gdal\\sp.shp", u"State Plane - Metric Units", u"Minnesota South"}}) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    platform::test::ScriptDialog(IDD_SHAPE_IMPORT, [&](DialogDriver& d) {
      // The system comes first, since it fills the other two boxes; a zone chosen earlier would
      // not be in the list yet.
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_COORD_SYSTEM), c.system)) << touch_day::Listing();
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_COORD_DATUM), u"WGS 1984 / NAD 1983")) << touch_day::Listing();
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_COORD_ZONE), c.zone)) << touch_day::Listing();
      d.Press(IDOK);
    });
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(c.path);
    ASSERT_TRUE(layer.Open(nullptr, false));
    ASSERT_TRUE(layer.Load(nullptr, false));
    ASSERT_EQ(layer.GetObjectCount(), 1);
    CMapObject* well = layer.GetObjects().GetHead()->value;
    well->FirstVertex(false);
    double lat = 0, lon = 0;
    // The layer holds map positions, so the vertex is projected back before it is compared. The
    // tolerance of 1e-5 degrees is about one metre in latitude, while a wrong zone or system would
    // miss by far more.
    GetMapProjection()->MapToLatLong(well->CurrentVertex()->position, lat, lon);
    EXPECT_NEAR(lat, 44.5, 1e-5);
    EXPECT_NEAR(lon, -93.25, 1e-5);
  }
}

// Saves a picture of two dialogs with sample content for people to look at; the checks cover only
// that the pictures can be written.
TEST_F(ExchangeDialogsTest, Screenshots) {
  const std::string folder = Gallery();
  InitUiColours();
  // Set before the dialogs open, since their layout is fitted to the window they get.
  platform::SetScreenSize(240, 320);
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[Crop]\r\nWheat=1\r\nBarley=1\r\n[Weeds]\r\n__typable=0\r\n");
  InstallChoiceLists();
  platform::test::ScriptDialog(IDD_PICK_LISTS, [&](DialogDriver& d) {
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_PICK_LISTS), 0)) << touch_day::Listing();
    EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/pick_list_setup.png"));
    d.Press(IDCANCEL);
  });
  RunPickListSetup(nullptr);
  std::int32_t system = 4, datum = 8, zone = 15;
  platform::test::ScriptDialog(IDD_SHAPE_IMPORT, [&](DialogDriver& d) {
    EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/shape_file_import.png"));
    // Picture taken, the dialog is dismissed; its result is not looked at.
    d.Press(IDCANCEL);
  });
  CShapeImportDlg dialog(nullptr, u"\\Maps\\soil.shp", u"Polygon data", &system, &datum, &zone);
  dialog.DoModal();
}

}  // namespace
