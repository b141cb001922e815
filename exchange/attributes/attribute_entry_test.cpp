/*
 * Drives the attribute, image and layout behaviour of the exchange dialogs through scripted taps
 * and key presses, then checks the tables and picture files left on the device. A script is
 * registered for a dialog template before DoModal is called, runs while that dialog is open and
 * has to close it; a dialog opened from within another gets its script inside the outer one.
 * Results are read back from the files rather than from the dialog object. The base fixture builds
 * one small table with its pick list, and the image and layout fixtures derive from it, so a
 * change to its fields or records shifts row and record numbers in many tests.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "exchange/attributes/choice_lists.h"
#include "exchange/attributes/image_dlg.h"
#include "exchange/attributes/properties_dlg.h"
#include "exchange/dialogs/coord_sys_dlg.h"
#include "exchange/dialogs/export_dialogs.h"
#include "exchange/dialogs/target_rate_map_dlg.h"
#include "exchange/exchange_test_env.h"
#include "exchange/grid/sample_grid_sheet.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/file_browser_dialog.h"
#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/ui_test_env.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/map_features.h"
#include "platform/camera.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/gdi/image.h"
#include "testing/layout_check.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// Fields of the test table, in their order.
enum Field { kSampleField = 1, kCropField, kNotesField, kDateField, kImageField, kYieldField, kFlagField };

// Gives each test a fresh table of three records, a Crop pick list and the attribute module
// switched on. The helpers work on the grid of an open Properties dialog, where column 0 holds the
// row's name and column 1 its value, except Field, which reads the table from disk.
class AttributeEntryTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\Data");
    testing_env::WriteDeviceFile(u"\\Choice.ini", "[Crop]\r\n__typable=1\r\nWheat=1\r\nBarley=1\r\n");
    InstallChoiceLists();
    SetAttributeMappingModuleOn(true);
    // Record 1 holds the defaults, records 2 and 3 two objects.
    CDbfFile table(kTable);
    // The fields must be added in the order of the Field enum, whose values are used as field
    // numbers counted from 1. The names also steer the dialog: __SAMPLEID is shown as SampleID,
    // __IMAGE becomes the image row, and the backslash of \Crop is dropped from the shown name of
    // the field tied to the [Crop] list.
    table.AddField(DBF_CHARACTER, 10, u"__SAMPLEID");
    table.AddField(DBF_CHARACTER, 20, u"\\Crop");
    table.AddField(DBF_CHARACTER, 30, u"Notes");
    table.AddField(DBF_DATE, 8, u"Date");
    table.AddField(DBF_CHARACTER, 40, u"__IMAGE");
    table.AddField(DBF_NUMERIC, 10, u"Yield", false, 2);
    table.AddField(DBF_LOGICAL, 1, u"Flag");
    ASSERT_TRUE(table.Create());
    // One record is appended per id, so record 1 has an empty id, record 2 has B2 and record 3 has
    // A7. The uniqueness test depends on exactly these values.
    for (const char16_t* id : {u"", u"B2", u"A7"}) {
      table.BlankRecord();
      table.PutText(kSampleField, id);
      table.AppendRecord();
    }
    // The layer shares its base name with the table: the dialogs receive only the layer and a
    // record number, and their edits are expected in Log1.dbf.
    layer_.SetFilePath(u"\\Data\\Log1.shp");
  }
  // Undoes the installed services, camera and module switch, which are global and would otherwise
  // reach the next test. The removals run for every test, including those that never installed the
  // Properties dialog, and the base class is torn down last.
  void TearDown() override {
    RemovePropertiesDialog();
    RemoveChoiceLists();
    platform::test::ResetCamera();
    SetAttributeMappingModuleOn(false);
    UiTest::TearDown();
  }
  // The cast is unchecked, so this may only be used in a script registered for IDD_PROPERTIES.
  static CPropertiesDlg& Dialog(DialogDriver& d) { return *static_cast<CPropertiesDlg*>(CWnd::FromHandle(d.Window())); }
  static std::vector<CString> Names(CPropertiesDlg& dlg) {
    std::vector<CString> names;
    for (int r = 0; r < dlg.Grid().GetRowCount(); ++r) {
      CString name;
      dlg.Grid().GetCellString(r, 0, name, false);
      names.push_back(name);
    }
    return names;
  }
  // Types a row's value on the on-screen keyboard of its tapped cell.
  static void Type(CSpreadSheet& grid, int row, const CString& text) {
    EXPECT_TRUE(touch_day::TypeInGridCell(grid, row, 1, text)) << row << "\n" << touch_day::Listing();
  }
  // Adds a value to a row's pick list: the cell tapped, its list's " <Add>"
  // chosen and the value typed on the keyboard that opens.
  static void AddChoice(CSpreadSheet& grid, int row, const CString& text) {
    // This opens the choice editor that is fetched below; a failed assertion here leaves only the
    // helper, and the calling script goes on.
    ASSERT_TRUE(touch_day::TapGridCell(grid, row, 1)) << row;
    bool typed = false;
    // The keyboard opens while the entry is being chosen, so its script has to be waiting before
    // ChooseEntry is called. The typed flag then shows whether the keyboard came up at all.
    platform::test::ScriptDialog(IDD_KEYBOARD, [&](DialogDriver& k) {
      typed = true;
      keyboard_typing::TypeOnKeyboard(k, text);
    });
    ASSERT_NE(grid.GetChoiceEditor(), nullptr);
    EXPECT_TRUE(touch_day::ChooseEntry(grid.GetChoiceEditor()->GetSafeHwnd(), kAddChoiceText)) << touch_day::Listing();
    EXPECT_TRUE(typed) << "no keyboard for " << row;
  }
  static CString Value(CPropertiesDlg& dlg, int row) {
    CString text;
    dlg.Grid().GetCellString(row, 1, text, false);
    return text;
  }
  // Opens the table anew on each call, so the text returned is what has reached the file and not
  // what a dialog still holds in memory.
  static CString Field(int record, int field) {
    CDbfFile table(kTable);
    CString text;
    EXPECT_TRUE(table.GoToRecord(static_cast<DWORD>(record)));
    table.GetString(field, text);
    return text;
  }

  static constexpr const char16_t* kTable = u"\\Data\\Log1.dbf";
  CReadOnlyLayer layer_{nullptr};
};

TEST_F(AttributeEntryTest, RowsFollowTheFieldsAndOkWritesTheRecordAndThePickList) {
  // Cancel after edits leaves the record and the pick lists as they were.
  platform::test::ScriptDialog(IDD_PROPERTIES, [](DialogDriver& d) {
    CPropertiesDlg& dlg = Dialog(d);
    Type(dlg.Grid(), 2, u"Oats");
    d.Press(IDCANCEL);
  });
  {
    CPropertiesDlg dlg(nullptr, &layer_, 2, true);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  EXPECT_EQ(Field(2, kCropField), CString(u""));
  // Only Wheat and Barley count as entries; the __typable line of the section is a setting and not
  // a value.
  EXPECT_EQ(GetChoiceLists()->ReadList(u"Crop").size(), 2u);

  platform::test::ScriptDialog(IDD_PROPERTIES, [this](DialogDriver& d) {
    CPropertiesDlg& dlg = Dialog(d);
    // The caller's rows stand above the table's; the logical field gives no row.
    EXPECT_EQ(Names(dlg), (std::vector<CString>{u"Perimeter (calc)", u"Area (calc)", u"SampleID", u"Crop", u"Notes",
                                                u"Date", u"Image", u"Yield"}));
    // The caller's two rows push the table's rows down by two: SampleID is row 2, Crop 3, Notes 4,
    // Date 5, Image 6 and Yield 7. The row numbers below rely on this.
    CSpreadSheet& grid = dlg.Grid();
    EXPECT_EQ(Value(dlg, 1), CString(u"2.5 ha"));  // replaced by the second call with its id
    // __typable=1 in the list's section makes the cell accept free text besides the listed
    // choices; with 0 it would be kCellChoice, as the next test shows.
    EXPECT_EQ(grid.GetCell(3, 1)->type, kCellChoiceOrText);
    EXPECT_EQ(grid.GetCell(3, 1)->choiceList->GetCount(), 2);
    EXPECT_EQ(grid.GetCurrentRow(), 2);  // the first editable row has the input
    EXPECT_TRUE(grid.GetCell(0, 1)->readOnly);
    EXPECT_EQ(Value(dlg, 6), CString(u"Set Image"));
    TimeValue date = 0;
    EXPECT_TRUE(grid.GetCellDate(5, 1, date, false));
    // Both times are reduced to their day before comparing, so the time of day at which the dialog
    // filled in the cell does not matter.
    EXPECT_EQ(TimeToDateNumber(date), TimeToDateNumber(platform::UtcNow()));  // empty: today
    // Oats goes in through the list's add entry rather than as plain cell text, because the test
    // later expects it among the stored choices.
    AddChoice(grid, 3, u"Oats");
    Type(grid, 4, u"dry corner");
    Type(grid, 7, u"12.5");
    SaveScreenshot("attribute_entry");
    d.Press(IDOK);
  });
  CPropertiesDlg dlg(nullptr, &layer_, 2, true);
  // Perimeter is set after Area yet is expected above it, and the second call with id -2 must
  // change the existing Area row instead of adding another.
  dlg.SetAttribute(u"Area (calc)", u"1 ha", -2);
  dlg.SetAttribute(u"Perimeter (calc)", u"400 m", -3);
  dlg.SetAttribute(u"Area (calc)", u"2.5 ha", -2);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Read back by shapelib's dbfdump.
  std::string out;
  // A separate program reads the table here, so a mistake shared by the writing and reading sides
  // of CDbfFile cannot hide. It must be installed on the machine that runs the tests.
  ASSERT_EQ(testing_env::RunCommand("dbfdump " + exchange_test::Host(kTable), &out), 0);
  EXPECT_NE(out.find("Oats"), std::string::npos) << out;
  EXPECT_NE(out.find("dry corner"), std::string::npos) << out;
  // The Yield field was added with two decimals, so the typed 12.5 is stored as 12.50.
  EXPECT_NE(out.find("12.50"), std::string::npos) << out;
  // A DBF date field holds the day as eight digits, the same digits as the date number. Nobody
  // edited the Date row, so this also shows that the offered default is saved on OK.
  const std::string today = std::to_string(TimeToDateNumber(platform::UtcNow()));
  EXPECT_EQ(Field(2, kDateField), CString(std::u16string(today.begin(), today.end())));
  EXPECT_EQ(Field(2, kImageField), CString(u""));  // no image chosen: the field stays empty
  EXPECT_EQ(Field(3, kCropField), CString(u""));   // other records untouched
  // The typed value joins the pick list and the next dialog offers it.
  const std::vector<CString> crops = GetChoiceLists()->ReadList(u"Crop");
  EXPECT_NE(std::find(crops.begin(), crops.end(), CString(u"Oats")), crops.end());
  platform::test::ScriptDialog(IDD_PROPERTIES, [](DialogDriver& d) {
    // The count is Wheat, Barley and the added Oats. This dialog gets no caller's rows, so Crop is
    // back at row 1.
    EXPECT_EQ(Dialog(d).Grid().GetCell(1, 1)->choiceList->GetCount(), 3);  // SampleID, then Crop
    d.Press(IDCANCEL);
  });
  CPropertiesDlg next(nullptr, &layer_, 2, false);
  next.DoModal();
}

// The table's field is \Crop while the section is [CROP], so the list is found only if the lookup
// ignores case. The section also has __typable=0, which covers the cell type without free text.
TEST_F(AttributeEntryTest, APickListIsFoundWhateverTheCaseOfItsField) {
  // Takes down the lists installed by SetUp so that the rewritten file is the one in use when they
  // are installed again.
  RemoveChoiceLists();
  testing_env::WriteDeviceFile(u"\\Choice.ini", "[CROP]\r\n__typable=0\r\nWheat=1\r\nBarley=1\r\n");
  InstallChoiceLists();
  platform::test::ScriptDialog(IDD_PROPERTIES, [](DialogDriver& d) {
    CSpreadSheet& grid = Dialog(d).Grid();
    EXPECT_EQ(Names(Dialog(d))[1], CString(u"Crop"));
    EXPECT_EQ(grid.GetCell(1, 1)->type, kCellChoice);
    const CCellChoiceList* choices = grid.GetCell(1, 1)->choiceList;
    // A missing list counts as 0, so the test reports a failure here instead of reading through a
    // null pointer.
    EXPECT_EQ(choices ? choices->GetCount() : 0, 2);
    d.Press(IDCANCEL);
  });
  CPropertiesDlg dlg(nullptr, &layer_, 2, false);
  dlg.DoModal();
}

// With the module off, the table's other fields give no rows, but a row set by the caller still
// appears above SampleID.
TEST_F(AttributeEntryTest, WithoutTheAttributeModuleOnlyTheSampleIdIsShown) {
  SetAttributeMappingModuleOn(false);
  platform::test::ScriptDialog(IDD_PROPERTIES, [](DialogDriver& d) {
    EXPECT_EQ(Names(Dialog(d)), (std::vector<CString>{u"Latitude", u"SampleID"}));
    d.Press(IDCANCEL);
  });
  CPropertiesDlg dlg(nullptr, &layer_, 3, false);
  dlg.SetAttribute(u"Latitude", u"45.0", -1);
  dlg.DoModal();
}

// Each case types an id into record 2 and presses OK. An accepted id must reach the table, while a
// refused one must leave B2 in place and show exactly one message.
TEST_F(AttributeEntryTest, UniqueSampleIdsAreCheckedAgainstTheOtherRecords) {
  GetAppSettings()->m_logging.m_UniqueSampleID = true;
  struct Case {
    const char16_t* typed;
    bool accepted;
  };
  // a7 is refused because record 3 holds A7, so case is ignored. B2 passes because the record
  // being edited is not compared with itself, the empty id passes although record 1 is empty too,
  // and C9 is simply new.
  for (const Case& c : {Case{u"a7", false}, Case{u"B2", true}, Case{u"", true}, Case{u"C9", true}}) {
    // Messages accumulate over the cases, so the count taken before the dialog opens is what lets
    // the script recognise a new one.
    const size_t boxes = platform::test::MessageBoxes().size();
    platform::test::ScriptDialog(IDD_PROPERTIES, [&](DialogDriver& d) {
      Type(Dialog(d).Grid(), 0, c.typed);
      d.Press(IDOK);
      // A refused id keeps the dialog open with a message.
      if (platform::test::MessageBoxes().size() > boxes) d.Press(IDCANCEL);
    });
    CPropertiesDlg dlg(nullptr, &layer_, 2, false);
    // A refused OK leaves the dialog open and the script then cancels it, which is why refusal
    // shows up as IDCANCEL.
    EXPECT_EQ(dlg.DoModal(), c.accepted ? IDOK : IDCANCEL) << CString(c.typed);
    EXPECT_EQ(Field(2, kSampleField), CString(c.accepted ? c.typed : u"B2"));
    if (!c.accepted) {
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Sample ID is not unique."));
    }
    // Put the record back for the next case.
    CDbfFile table(kTable);
    table.GoToRecord(2);
    table.PutText(kSampleField, u"B2");
    table.UpdateRecord(2);
  }
}

// Covers two ways to the same dialog: built directly by MakePropertiesDlg for a given object, and
// opened by a log layer when a manually logged point ends.
TEST_F(AttributeEntryTest, ObjectsAndLoggedPointsAskThroughTheInstalledDialog) {
  HookScope hooks{PM_HOOK(LogLayerServices)};
  InstallPropertiesDialog();
  platform::test::ScriptDialog(IDD_PROPERTIES, [](DialogDriver& d) {
    EXPECT_EQ(Names(Dialog(d)).front(), CString(u"Length (calc)"));
    d.Press(IDCANCEL);
  });
  auto made = MakePropertiesDlg(nullptr, &layer_, 2, 0);
  ASSERT_TRUE(made);
  made->SetAttribute(u"Length (calc)", u"10 m", -3);
  EXPECT_EQ(made->DoModal(), IDCANCEL);

  // A point logged by hand asks for its attributes.
  InstallLogLayerServices();
  InstallPropertiesDialog();
  testing_env::MakeDeviceFolder(u"\\Logs");
  {
    // The braces end the table object before the log is given the same base name. The blank record
    // appended here is record 1, so the point logged below is expected as record 2.
    CDbfFile table(u"\\Logs\\pts.vdt");
    table.AddField(DBF_CHARACTER, 20, u"\\Crop");
    ASSERT_TRUE(table.Create());
    table.BlankRecord();
    table.AppendRecord();
  }
  CLogLayer log(nullptr);
  log.SetFilePath(u"\\Logs\\pts.vgp");
  int asked = 0;
  platform::test::ScriptDialog(IDD_PROPERTIES, [&asked](DialogDriver& d) {
    ++asked;
    EXPECT_EQ(Names(Dialog(d)), (std::vector<CString>{u"Crop"}));
    CSpreadSheet& grid = Dialog(d).Grid();
    EXPECT_EQ(grid.GetCurrentRow(), 0);  // the first row has the input
    int x = 0, y = 0;
    // The origin is the cell's corner; the tap lands 3 pixels inside it, clear of the grid line.
    // The text typed next goes to whatever that tap put in focus.
    grid.GetCellOrigin(0, 1, x, y);
    platform::test::TapWindow(grid.GetSafeHwnd(), x + 3, y + 3);
    platform::test::TypeText(u"Barley");
    d.Press(IDOK);
  });
  CLogPosition position;
  // No fix is supplied, so the coordinates, map position and time that the point needs are filled
  // in by hand.
  position.SetFix(nullptr);
  position.m_latitude = 45.0;
  position.m_longitude = 7.0;
  position.m_mapPos = MapPoint{1500000000, 1500000000};
  position.m_fixTime = 1700000000.0;
  log.StartObject(kObjectPoint, kLogModeManual, false);
  log.AddLogPoint(position);
  log.EndObject();
  // The count covers the whole start, add and end sequence, so asking twice for one point would
  // fail as well as not asking.
  EXPECT_EQ(asked, 1);
  CDbfFile table(u"\\Logs\\pts.vdt");
  CString crop;
  // The value is read through a new table object, after the script's OK, from the record that
  // follows the defaults.
  ASSERT_TRUE(table.GoToRecord(2));
  table.GetString(1, crop);
  EXPECT_EQ(crop, CString(u"Barley"));
}

// ---- images ---------------------------------------------------------------------------

// A small 24-bit Windows bitmap of width x height in one colour.
std::string Bmp(int width, int height) {
  // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and gets 16,
  // while a width of 8 needs 24 and stays at 24.
  const int stride = (width * 3 + 3) & ~3;
  // The pixels start after a 14-byte file header and a 40-byte info header, 54 bytes together.
  const int size = 54 + stride * height;
  std::string b(static_cast<size_t>(size), '\0');
  // Writes the n lowest bytes of v with the least significant first, as the bitmap format
  // requires. Nothing checks the range, so at + n must stay within the size computed above.
  auto put = [&b](int at, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  // Header fields not written here keep the zeros the string was filled with; for the compression
  // field, zero means plain uncompressed pixels.
  put(2, static_cast<std::uint32_t>(size), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, static_cast<std::uint32_t>(stride * height), 4);
  // The low byte goes first, so each pixel is stored as C0, 80, 30, the blue, green, red order of
  // a 24-bit bitmap. Rows are stored bottom up, which makes no difference in a picture of one
  // colour.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) put(54 + y * stride + x * 3, 0x3080C0, 3);
  return b;
}

// Adds a documents folder to pick pictures from and a log layer whose images belong in \Data\Log1.
// The inherited layer_ has the same base name and so leads to the same image folder. The camera
// starts out absent, and tests that need one set it up themselves.
class ImageDialogTest : public AttributeEntryTest {
 protected:
  void SetUp() override {
    AttributeEntryTest::SetUp();
    platform::test::SetCamera(false, nullptr);
    docs_ = GetMyDocumentsFolder();
    platform::CreateDeviceFolders(docs_.view());
    log_.SetFilePath(u"\\Data\\Log1.vgp");
  }
  // Hides the base class's Dialog, so within this fixture the short name means the image dialog
  // and a Properties dialog has to be cast by hand.
  static CImageDlg& Dialog(DialogDriver& d) { return *static_cast<CImageDlg*>(CWnd::FromHandle(d.Window())); }
  // Runs the dialog on name with a script; returns DoModal's result.
  int Run(CString& name, CLayer* layer, bool camera, platform::test::DialogScript script) {
    platform::test::ScriptDialog(IDD_IMAGE, std::move(script));
    // The dialog works on the caller's name: tests read the same variable afterwards, expecting it
    // changed after OK and untouched after Cancel.
    CImageDlg dlg(nullptr, name, layer, camera);
    return static_cast<int>(dlg.DoModal());
  }
  CString docs_;
  CReadOnlyLayer log_{nullptr};
};

// Follows one picture through three runs: chosen and copied, removed but cancelled, then removed
// and confirmed. The 64 x 48 size identifies the picture wherever the box shows it.
TEST_F(ImageDialogTest, AChosenPictureIsCopiedIntoTheImageFolder) {
  const CString picture = JoinPath(docs_.GetString(), u"pic.bmp");
  testing_env::WriteDeviceFile(picture, Bmp(64, 48));
  CString name = u"old.bmp";
  EXPECT_EQ(Run(name, &log_, false,
                [&](DialogDriver& d) {
                  // The button must be hidden, not merely disabled, when the device has no camera.
                  EXPECT_FALSE(::IsWindowVisible(d.Control(IDC_IMAGE_CAMERA)));  // no camera here
                  // Change offers the pictures to choose from.
                  platform::test::ScriptDialog(IDD_FILE_OPEN, [](DialogDriver& f) {
                    std::string why;
                    ASSERT_TRUE(touch_day::TapTreePath({u"My Documents", u"pic.bmp"}, &why)) << why;
                    f.Press(static_cast<int>(kCeOkCommand));
                  });
                  EXPECT_TRUE(touch_day::TapShownId("BUTTON", IDC_IMAGE_CHANGE)) << touch_day::Listing();
                  EXPECT_EQ(Dialog(d).Box().GetBitmapSize(), CSize(64, 48));
                  SaveScreenshot("image_attachment");
                  // A tap shows it full screen; a tap on the viewer hides it.
                  platform::test::TapWindow(Dialog(d).Box().GetSafeHwnd(), 5, 5);
                  CImageViewWnd* viewer = Dialog(d).Box().GetViewer();
                  ASSERT_NE(viewer, nullptr);
                  EXPECT_TRUE(::IsWindowVisible(viewer->GetSafeHwnd()));
                  platform::test::TapWindow(viewer->GetSafeHwnd(), 5, 5);
                  EXPECT_FALSE(::IsWindowVisible(viewer->GetSafeHwnd()));
                  d.Press(IDOK);
                }),
            IDOK);
  EXPECT_EQ(name, CString(u"pic.bmp"));
  // Neither fixture creates \Data\Log1, so finding the file there shows that the dialog made the
  // folder as well as the copy.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\Log1\\pic.bmp"), Bmp(64, 48));

  // Remove and OK store an empty name; Cancel keeps the old one.
  EXPECT_EQ(Run(name, &log_, false,
                [](DialogDriver& d) {
                  EXPECT_TRUE(::IsWindowEnabled(d.Control(IDC_IMAGE_REMOVE)));
                  EXPECT_EQ(Dialog(d).Box().GetBitmapSize(), CSize(64, 48));  // found in the image folder
                  d.Press(IDC_IMAGE_REMOVE);
                  EXPECT_FALSE(::IsWindowEnabled(d.Control(IDC_IMAGE_REMOVE)));
                  d.Press(IDCANCEL);
                }),
            IDCANCEL);
  EXPECT_EQ(name, CString(u"pic.bmp"));
  Run(name, &log_, false, [](DialogDriver& d) {
    d.Press(IDC_IMAGE_REMOVE);
    d.Press(IDOK);
  });
  EXPECT_EQ(name, CString(u""));
}

// Nests the image dialog in the Properties dialog. The image's OK puts the file name in the cell,
// and the record is checked once the outer dialog has been confirmed too.
TEST_F(ImageDialogTest, TheImageRowOfThePropertiesRunsTheImageDialog) {
  const CString picture = JoinPath(docs_.GetString(), u"field.bmp");
  testing_env::WriteDeviceFile(picture, Bmp(8, 8));
  platform::test::ScriptDialog(IDD_PROPERTIES, [&](DialogDriver& d) {
    CPropertiesDlg& dlg = *static_cast<CPropertiesDlg*>(CWnd::FromHandle(d.Window()));
    CSpreadSheet& grid = dlg.Grid();
    // Registered before the tap below, because that tap opens the image dialog and the script has
    // to be ready by then.
    platform::test::ScriptDialog(IDD_IMAGE, [&](DialogDriver& image) {
      // Loads the picture straight into the box and so leaves out the file browser, which the
      // previous test covers.
      Dialog(image).Box().LoadImage(picture);
      image.Press(IDOK);
    });
    int x = 0, y = 0;
    grid.GetCellOrigin(4, 1, x, y);  // SampleID, Crop, Notes, Date, Image
    platform::test::TapWindow(grid.GetSafeHwnd(), x + 3, y + 3);
    CString shown;
    grid.GetCellString(4, 1, shown, false);
    EXPECT_EQ(shown, CString(u"field.bmp"));
    d.Press(IDOK);
  });
  CPropertiesDlg dlg(nullptr, &layer_, 2, false);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(Field(2, kImageField), CString(u"field.bmp"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\Log1\\field.bmp"), Bmp(8, 8));
}

TEST_F(ImageDialogTest, AMissingPictureOrAFailedCopyIsReportedAndKeepsTheName) {
  const CString picture = JoinPath(docs_.GetString(), u"pic.bmp");
  testing_env::WriteDeviceFile(picture, Bmp(8, 8));
  struct Case {
    const char16_t* path;
    bool folderIsAFile;
    const char16_t* message;
  };
  for (const Case& c : {Case{u"\\My Documents\\gone.jpg", false, u"Could not find the file: \\My Documents\\gone.jpg"},
                        Case{picture.GetString(), true, u"The picture could not be copied into \\Data\\Log1."}}) {
    // An ordinary file at the folder's path means the folder cannot be created and the copy fails.
    // The file stays there afterwards, so this case has to come last.
    if (c.folderIsAFile) testing_env::WriteDeviceFile(u"\\Data\\Log1", "not a folder");
    CString name = u"keep.jpg";
    EXPECT_EQ(Run(name, &log_, false,
                  [&](DialogDriver& d) {
                    Dialog(d).Box().LoadImage(CString(c.path));
                    d.Press(IDOK);
                    // OK must leave the dialog open after the message, so that another picture can
                    // be chosen; the script then closes it with Cancel.
                    EXPECT_TRUE(d.IsOpen());
                    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(c.message));
                    d.Press(IDCANCEL);
                  }),
              IDCANCEL);
    EXPECT_EQ(name, CString(u"keep.jpg"));
  }
}

// A stored name may carry a path, but only its last part counts. Two pictures share that last
// part, 4 x 4 in the image folder and 16 x 16 at the root, so the size shown tells which of them
// was opened.
TEST_F(ImageDialogTest, NamesFromOutsideStayInTheImageFolder) {
  testing_env::MakeDeviceFolder(u"\\Data\\Log1");
  testing_env::WriteDeviceFile(u"\\Data\\Log1\\secret.bmp", Bmp(4, 4));
  testing_env::WriteDeviceFile(u"\\secret.bmp", Bmp(16, 16));
  for (const char16_t* outside : {u"..\\..\\secret.bmp", u"../../secret.bmp", u"\\secret.bmp"}) {
    CString name = outside;
    Run(name, &log_, false, [](DialogDriver& d) {
      EXPECT_EQ(Dialog(d).Box().GetPath(), CString(u"\\Data\\Log1\\secret.bmp"));
      EXPECT_EQ(Dialog(d).Box().GetBitmapSize(), CSize(4, 4));
      d.Press(IDOK);
    });
    EXPECT_EQ(name, CString(u"secret.bmp"));
  }
  // Names whose last part is a dot entry or nothing leave no usable file name and give an empty
  // string: a\.. is cut to .. and then dropped.
  for (const char16_t* name : {u"..", u".", u"a\\..", u""}) EXPECT_EQ(PlainImageName(name), CString(u"")) << CString(name);
}

// Takes three photos without a layer and a fourth through the log controller's service, all on the
// same date, to check both the numbering of the names and the copy into a log's folder.
TEST_F(ImageDialogTest, PhotosAreNamedByTheDateAndJpegsDecode) {
  // A JPEG written by GDAL from a bitmap of ours stands in for the camera's picture.
  const std::string bmp = exchange_test::Host(u"\\photo.bmp");
  const std::string jpg = exchange_test::Host(u"\\photo.jpg");
  testing_env::WriteDeviceFile(u"\\photo.bmp", Bmp(640, 480));
  ASSERT_EQ(testing_env::RunCommand("gdal_translate -q -of JPEG " + bmp + " " + jpg), 0);
  const std::string jpeg = testing_env::ReadDeviceFile(u"\\photo.jpg");
  std::vector<CString> requested;
  // Plays the camera: it records the name asked for, writes the JPEG under that name in the folder
  // asked for and reports the path back, as a completed capture would.
  platform::test::SetCamera(true, [&](CameraCaptureRequest& request) {
    requested.push_back(request.defaultName);
    request.resultPath = JoinPath(request.initialFolder.GetString(), request.defaultName.GetString());
    testing_env::WriteDeviceFile(request.resultPath, jpeg);
    return platform::kCameraOk;
  });
  const CString stamp = FormatDateStamp(platform::UtcNow());
  // Photos of the same day share a stamp and earlier files stay in place, so the first gets no
  // suffix and the next two get _2 and _3.
  for (const char16_t* suffix : {u"", u"_2", u"_3"}) {
    CString name;
    // The true argument makes the dialog start the camera by itself; the script never presses the
    // Camera button.
    EXPECT_EQ(Run(name, nullptr, true,
                  [](DialogDriver& d) {
                    EXPECT_TRUE(::IsWindowVisible(d.Control(IDC_IMAGE_CAMERA)));
                    platform::test::AdvanceClock(0);  // the camera runs once the dialog is up
                    EXPECT_EQ(Dialog(d).Box().GetBitmapSize(), CSize(640, 480));
                    d.Press(IDOK);
                  }),
              IDOK);
    EXPECT_EQ(name, stamp + suffix + u".jpg");
  }
  EXPECT_EQ(requested.size(), 3u);

  // The logging controller's photo point runs the camera at once and gets
  // the picture's name, copied into the log's image folder.
  InstallPropertiesDialog();
  CLogLayer log(nullptr);
  log.SetFilePath(u"\\Data\\Photos.vgp");
  platform::test::ScriptDialog(IDD_IMAGE, [](DialogDriver& d) {
    platform::test::AdvanceClock(0);
    d.Press(IDOK);
  });
  CString file;
  // The service is filled in by InstallPropertiesDialog, so it is checked before the call below
  // uses it.
  ASSERT_TRUE(GetLogControllerServices().runImageDialog);
  EXPECT_TRUE(GetLogControllerServices().runImageDialog(nullptr, log, file));
  // The numbering continues at _4 although the log's own image folder is new, because the three
  // earlier photos already hold the names before it.
  EXPECT_EQ(file, stamp + u"_4.jpg");
  // The bytes must equal the camera's file, so the picture is copied as it is and not decoded and
  // compressed again.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\Photos\\" + file), jpeg);
}

// The Camera button opens the camera's live picture (frames from the frame
// source); the frame shown when Take is pressed is the picture attached.
TEST_F(ImageDialogTest, TheCameraShowsItsLivePictureAndAttachesTheFrameTaken) {
  // Each frame is larger than the one before, so the size of the attached picture reveals which
  // frame was taken.
  struct Frames : platform::CameraFrameSource {
    bool NextFrame(platform::CameraFrame& frame) override {
      const int size = ++count * 80;  // 80 x 60, then 160 x 120 ...
      frame.width = size;
      frame.height = size * 3 / 4;
      frame.rgb.assign(static_cast<size_t>(frame.width) * frame.height * 3, static_cast<unsigned char>(40 * count));
      return true;
    }
    int count = 0;
  };
  int opened = 0;
  // Counts how often the frame source is opened: it must be 0 while only the image dialog is up
  // and 1 after the Camera button has been used.
  platform::test::SetCameraFrames([&](int, int) {
    ++opened;
    return std::make_unique<Frames>();
  });
  CString name;
  EXPECT_EQ(Run(name, nullptr, false,
                [&](DialogDriver& d) {
                  // Supplying a frame source is enough for the button to appear, although SetUp
                  // declared the camera absent.
                  EXPECT_TRUE(::IsWindowVisible(d.Control(IDC_IMAGE_CAMERA)));
                  EXPECT_EQ(opened, 0);
                  platform::test::ScriptDialog(platform::kCameraDialogTemplateId, [](DialogDriver& camera) {
                    // The first frame, 80 x 60, shows on opening; one preview interval brings the
                    // second, 160 x 120, which is the one OK takes.
                    platform::test::AdvanceClock(platform::kCameraPreviewMs);  // the second frame shows
                    camera.Press(IDOK);
                  });
                  d.Press(IDC_IMAGE_CAMERA);
                  EXPECT_EQ(Dialog(d).Box().GetBitmapSize(), CSize(160, 120));
                  d.Press(IDOK);
                }),
            IDOK);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(name, FormatDateStamp(platform::UtcNow()) + u".jpg");
  platform::Image still;
  // With no layer the picture stays in the documents folder. Decoding it from there shows that the
  // saved file, and not just the box on screen, holds the second frame.
  ASSERT_TRUE(platform::DecodeJpeg(testing_env::ReadDeviceFile(JoinPath(docs_.GetString(), name.GetString())), still, nullptr));
  EXPECT_EQ(still.width, 160);
}

TEST(ImageFit, PicturesShrinkToTheBoxAndNeverGrow) {
  struct Case {
    int width, height, clientWidth, clientHeight;
    CSize drawn;
  };
  // The tighter side sets the scale. 640 x 480 in 300 x 400 is bound by its width, giving 300 x
  // 225; 300 x 900 is bound by its height, and 133.3 is cut to 133. 100 x 100 already fits and
  // keeps its size, and a picture without width gives an empty size.
  for (const Case& c : {Case{640, 480, 300, 400, CSize(300, 225)}, Case{100, 100, 300, 400, CSize(100, 100)},
                        Case{300, 900, 300, 400, CSize(133, 400)}, Case{0, 10, 300, 400, CSize(0, 0)}})
    EXPECT_EQ(FitPicture(c.width, c.height, c.clientWidth, c.clientHeight), c.drawn) << c.width << "x" << c.height;
}

// Every dialog of attributes, imports, exports and sample grids, opened at
// each screen size the program takes with the small layer above: nothing
// lies outside its dialog or the screen, no two controls overlap, nothing
// that takes a tap is covered and no label is cut.
class ExchangeLayoutTest : public AttributeEntryTest {
 protected:
  void SetUp() override {
    AttributeEntryTest::SetUp();
    platform::test::SetCamera(false, nullptr);
  }
};

TEST_F(ExchangeLayoutTest, EveryDialogFitsEveryScreen) {
  // The cases below hold references to these variables, so they must outlive the check. Values
  // that a dialog changes carry over to its next opening.
  CChoiceLists choices;
  CString listName = u"Crop", value, imageName;
  std::vector<CString> values = {u"Wheat", u"Barley"};
  bool typable = true;
  int answer = 0, future = 0;
  LayerExportChoices exportChoices;
  exportChoices.folder = u"\\Data";
  std::int32_t system = 1, datum = 8, zone = -1, channels = 2;
  std::int16_t column = -1, columns[2] = {-1, -1};
  double rates[2] = {0, 0};
  // A grid size, so that the sheet's first page lets the others show.
  GetAppSettings()->m_sampleGrid.m_GridSizeX = GetAppSettings()->m_sampleGrid.m_GridSizeY = 50.0;
  // Each case pairs a template id with a function that opens that dialog modally. A new dialog of
  // this area needs an entry here to be checked.
  const std::vector<testing_env::LayoutCase> cases = {
      {"properties", IDD_PROPERTIES, [&] { CPropertiesDlg(nullptr, &layer_, 2, false).DoModal(); }},
      {"image", IDD_IMAGE, [&] { CImageDlg(nullptr, imageName, &layer_, false).DoModal(); }},
      {"pick_lists", IDD_PICK_LISTS, [&] { CPickListsDlg(nullptr, choices).DoModal(); }},
      {"pick_list_edit", IDD_PICK_LIST_EDIT,
       [&] { CPickListEditDlg(nullptr, listName, values, typable, {u"Crop"}).DoModal(); }},
      {"new_value", IDD_PICK_LIST_VALUE, [&] { CNewValueDlg(nullptr, value).DoModal(); }},
      {"export_log", IDD_EXPORT_LOG, [&] { CExportLogDlg(nullptr, &answer, &future).DoModal(); }},
      {"export_file", IDD_EXPORT_FILE, [&] { CExportFileDlg(nullptr, layer_, exportChoices).DoModal(); }},
      {"export_format", IDD_EXPORT_FORMAT, [&] { CExportFormatDlg(nullptr, layer_, exportChoices).DoModal(); }},
      {"shape_import", IDD_SHAPE_IMPORT,
       [&] { CShapeImportDlg(nullptr, u"\\Data\\Log1.shp", u"Polygon data", &system, &datum, &zone).DoModal(); }},
      {"target_rate_map", IDD_TARGET_RATE_MAP,
       [&] { CTargetRateMapDlg(nullptr, u"\\Data\\Log1.shp", &system, &datum, &zone, &column).DoModal(); }},
      {"target_rate_grid", IDD_TARGET_RATE_GRID,
       [&] {
         // The module is on only while this dialog is open, so the cases after it run with the
         // switch off.
         SetMultiProductVraModuleOn(true);
         CShapeReaderGridDlg(nullptr, u"\\Data\\Log1.shp", &system, &datum, &zone, &channels, columns, rates).DoModal();
         SetMultiProductVraModuleOn(false);
       }},
      {"sample_grid", IDD_SAMPLE_GRID_CREATE, [] { CSampleGridSheet(nullptr, u"North").Run(); }},
      {"first_sample_id", IDD_FIRST_SAMPLE_ID, [] { CFirstSampleIdDlg(nullptr).DoModal(); }},
  };
  // Faults from all dialogs and sizes are collected first and then reported together, so one run
  // shows the full list.
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

// At every screen size the Properties grid ends above the OK and Cancel
// buttons and above the command bar, so its last rows stay tappable.
TEST_F(ExchangeLayoutTest, ThePropertiesGridEndsAboveTheButtonsAndTheCommandBar) {
  for (const SIZE& s : testing_env::kScreenSizes) {
    ASSERT_TRUE(platform::SetScreenSize(s.cx, s.cy));
    SCOPED_TRACE(testing_env::ScreenName());
    // The checks sit in the script, so a dialog that never opened would pass unnoticed without
    // this flag.
    bool ran = false;
    platform::test::ScriptDialog(IDD_PROPERTIES, [&](platform::test::DialogDriver& d) {
      ran = true;
      auto* dlg = dynamic_cast<CPropertiesDlg*>(CWnd::FromHandle(d.Window()));
      ASSERT_NE(dlg, nullptr);
      RECT grid{};
      ::GetWindowRect(dlg->Grid().GetSafeHwnd(), &grid);
      EXPECT_GT(grid.bottom - grid.top, 40) << "the grid keeps rows to show";
      std::vector<std::pair<const char*, HWND>> below = {{"OK", dlg->OkButton().GetSafeHwnd()},
                                                         {"Cancel", dlg->CancelButton().GetSafeHwnd()}};
      // The command bar is compared only when it exists and is visible; the two buttons are
      // required at every size.
      if (dlg->m_pWndEmptyCB && ::IsWindowVisible(dlg->m_pWndEmptyCB->GetSafeHwnd()))
        below.emplace_back("the command bar", dlg->m_pWndEmptyCB->GetSafeHwnd());
      for (const auto& [name, wnd] : below) {
        ASSERT_TRUE(::IsWindowVisible(wnd)) << name;
        RECT r{};
        ::GetWindowRect(wnd, &r);
        // Both rectangles are in screen coordinates and a bottom edge is exclusive, so equal
        // values mean the windows touch without overlapping.
        EXPECT_LE(grid.bottom, r.top) << name;
      }
      // Its last line is the grid's own along the whole width: no window lies over it.
      for (int x = grid.left + 2; x < grid.right - 2; x += 8) {
        // Probes a line just inside the grid's lower edge every 8 pixels, starting 2 pixels in
        // from the left. Child windows of the grid count as the grid itself.
        HWND hit = ::WindowFromPoint(POINT{x, grid.bottom - 2});
        EXPECT_TRUE(hit == dlg->Grid().GetSafeHwnd() || ::IsChild(dlg->Grid().GetSafeHwnd(), hit)) << "x " << x;
      }
      d.Press(IDCANCEL);
    });
    CPropertiesDlg(nullptr, &layer_, 2, false).DoModal();
    EXPECT_TRUE(ran);
  }
  // The screen size is global and outlasts the loop, so it is set to a fixed size before the test
  // ends.
  platform::SetScreenSize(240, 320);
}

}  // namespace
