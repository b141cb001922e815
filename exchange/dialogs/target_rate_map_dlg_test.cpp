/*
 * These tests run the target rate dialogs modally against small dBase tables and a written
 * shapefile. A script is registered for a dialog id before the dialog opens; it then taps, types
 * and checks while DoModal is running, and the code after DoModal checks what reached the caller's
 * variables. The fixture remembers the shapefile dialog hooks and puts them back, and switches the
 * multi-product module off, so that one test's setup does not leak into the next. The last tests
 * go through layer opening and save pictures of both dialogs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/dialogs/target_rate_map_dlg.h"
#include "exchange/exchange_test_env.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/ui_test_env.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/shapefile/shape_file.h"
#include "testing/prescription_zones.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// One column of a test table. Its place in the vector, counted from 1, is the field number the
// dialogs report.
struct Field {
  const char* name;
  int type;
};

class TargetRateMapTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Remembers the hook slot before a test installs its own dialogs, so that TearDown can restore
    // it.
    hooks_.Keep(PM_HOOK(ShapefileDialogs));
  }
  void TearDown() override {
    // The module switch outlives a single test, and it is turned off here also when an assertion
    // has ended the test early.
    SetMultiProductVraModuleOn(false);
    hooks_.Restore();
    UiTest::TearDown();
  }
  HookScope hooks_;

  // An attribute table with the fields and one record.
  static void WriteTable(const CString& path, const std::vector<Field>& fields) {
    testing_env::MakeDeviceFolder(u"\\Rx");
    std::vector<int> types, lengths;
    std::vector<const char*> names;
    for (const Field& f : fields) {
      types.push_back(f.type);
      // Numeric fields are 10 wide and the others 16. The dialogs look at type and name, so the
      // widths have no part in the expectations.
      lengths.push_back(f.type == DBF_NUMERIC ? 10 : 16);
      names.push_back(f.name);
    }
    CDbfFile table(path, false);
    ASSERT_TRUE(table.CreateTable(static_cast<int>(fields.size()), types.data(), lengths.data(), names.data()));
    // Closed before a dialog opens the same file for reading.
    table.Close();
  }

  static CComboBox& Combo(DialogDriver& d, int id) { return *static_cast<CComboBox*>(CWnd::FromHandle(d.Control(id))); }
  static std::vector<CString> Items(CComboBox& combo) {
    std::vector<CString> items;
    for (int i = 0; i < combo.GetCount(); ++i) {
      CString text;
      combo.GetLBText(i, text);
      items.push_back(text);
    }
    return items;
  }
  // Returns an empty string when nothing is selected, which lets the cases below write "no
  // preselection" as "".
  static CString Selected(CComboBox& combo) {
    CString text;
    if (combo.GetCurSel() >= 0) combo.GetLBText(combo.GetCurSel(), text);
    return text;
  }
  static void TapCell(CSpreadSheet& grid, int row, int column) {
    int x = 0, y = 0;
    // The origin is the cell's corner, so the tap goes 4 pixels inside it to land clear of the
    // edge.
    grid.GetCellOrigin(row, column, x, y);
    platform::test::TapWindow(grid.GetSafeHwnd(), x + 4, y + 4);
  }
  // Chooses a cell's entry as a user does: a tap on the cell, then the
  // entry in the list of the box that opens over it.
  static void ChooseInCell(CSpreadSheet& grid, int row, int column, const CString& entry) {
    TapCell(grid, row, column);
    // The tap must have opened the choice editor, or there would be no list to choose from. The
    // row is printed on failure.
    ASSERT_TRUE(grid.GetChoiceEditor() && ::IsWindowVisible(grid.GetChoiceEditor()->GetSafeHwnd())) << row;
    EXPECT_TRUE(touch_day::ChooseEntry(grid.GetChoiceEditor()->GetSafeHwnd(), entry)) << touch_day::Listing();
  }
  static CString CellText(CSpreadSheet& grid, int row, int column) {
    CString text;
    grid.GetCellString(row, column, text, false);
    return text;
  }
  // Reads the tick from the picture itself. A pixel on the tick is compared with one near the
  // corner: they differ in the ticked image and match in the empty one.
  static bool ShowsVariable(CSpreadSheet& grid, int row) {
    HBITMAP on = grid.GetCell(row, kRateColVariable)->stateImages[0];
    return RasterFromBitmap(on).At(6, 7) != RasterFromBitmap(on).At(1, 1);  // a tick through the middle
  }
  static CString LastMessage() {
    return platform::test::MessageBoxes().empty() ? CString() : platform::test::MessageBoxes().back().text;
  }
};

// The data item list holds the numeric columns only; the preselection
// follows the table: a lone column, else the first "Rate..." in any case.
TEST_F(TargetRateMapTest, DataItemPreselectsTheLoneOrTheRateColumn) {
  struct Case {
    std::vector<Field> fields;
    std::vector<CString> items;
    const char16_t* preselected;  // "" none: OK is refused until a pick
    std::int16_t column;          // after OK (with a pick of the last item when none)
  };
  // The first case has a lone column, taken although it isn't called "Rate". In the second,
  // rate_lb wins over Rate2 because it comes first, and its number is 3 because the text field
  // NAME counts too. In the third, "Crate" merely contains the word, so nothing is preselected and
  // picking the last item gives field 3.
  const Case cases[] = {
      {{{"NAME", DBF_CHARACTER}, {"Yield", DBF_NUMERIC}}, {u"Yield"}, u"Yield", 2},
      {{{"Zone", DBF_NUMERIC}, {"NAME", DBF_CHARACTER}, {"rate_lb", DBF_NUMERIC}, {"Rate2", DBF_NUMERIC}},
       {u"Zone", u"rate_lb", u"Rate2"},
       u"rate_lb",
       3},
      {{{"Zone", DBF_NUMERIC}, {"Prescr", DBF_NUMERIC}, {"Crate", DBF_NUMERIC}}, {u"Zone", u"Prescr", u"Crate"}, u"", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.items[0].GetString()));
    WriteTable(u"\\Rx\\field.dbf", c.fields);
    platform::test::ResetUi();
    std::int32_t system = 1, datum = 8, zone = -1;
    std::int16_t column = -1;
    // The script runs inside DoModal below, so it can use the locals of this round by reference.
    platform::test::ScriptDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver& d) {
      CComboBox& items = Combo(d, IDC_RATE_DATA_ITEM);
      EXPECT_EQ(Items(items), c.items);
      EXPECT_EQ(Selected(items), CString(c.preselected));
      // OK must be refused first, with the dialog still open and the message shown. The pick of
      // the last item then lets the second OK through.
      if (*c.preselected == 0) {
        d.Press(IDOK);
        ASSERT_TRUE(d.IsOpen());
        EXPECT_EQ(LastMessage(), CString(u"Invalid data item for prescription."));
        EXPECT_EQ(platform::test::MessageBoxes().back().caption, CString(u"Target Map"));
        ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_RATE_DATA_ITEM), items.GetCount() - 1)) << touch_day::Listing();
      }
      d.Press(IDOK);
    });
    CTargetRateMapDlg dialog(nullptr, u"\\Rx\\field.shp", &system, &datum, &zone, &column);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(column, c.column);
    // The coordinate system and datum come back as they went in, since the script does not touch
    // their combos.
    EXPECT_EQ(system, 1);
    EXPECT_EQ(datum, 8);
  }

  // No table: nothing to choose, and OK cannot confirm.
  std::int32_t system = 1, datum = 8, zone = -1;
  // A positive number left in the column must not pass for a choice: the dialog refuses because
  // nothing is selected.
  std::int16_t column = 4;
  platform::test::ScriptDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver& d) {
    EXPECT_EQ(Combo(d, IDC_RATE_DATA_ITEM).GetCount(), 0);
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(LastMessage(), CString(u"Invalid data item for prescription."));
    // OK has left the dialog open, so the script has to cancel to end DoModal.
    d.Press(IDCANCEL);
  });
  CTargetRateMapDlg missing(nullptr, u"\\Rx\\none.shp", &system, &datum, &zone, &column);
  EXPECT_EQ(missing.DoModal(), IDCANCEL);
}

// Two channels: a flat one turned variable gets column 1, the rows follow
// the channel count, and a hidden second channel keeps its values.
TEST_F(TargetRateMapTest, GridSetsColumnsOrFlatRatesPerChannel) {
  SetMultiProductVraModuleOn(true);
  WriteTable(u"\\Rx\\two.dbf", {{"Seed", DBF_NUMERIC}, {"NAME", DBF_CHARACTER}, {"Nitrogen", DBF_NUMERIC}});
  std::int32_t system = 1, datum = 8, zone = -1, channels = 2;
  // The first channel is flat and the second uses field 3, Nitrogen; NAME is field 2 and isn't
  // offered.
  std::int16_t columns[2] = {0, 3};
  double rates[2] = {12.5, 40.0};
  // The script needs the dialog object, which is created after the script is registered. It
  // captures this pointer by reference, and the pointer is set before DoModal.
  CShapeReaderGridDlg* dialog = nullptr;
  platform::test::ScriptDialog(IDD_TARGET_RATE_GRID, [&](DialogDriver& d) {
    CSpreadSheet& grid = dialog->GetGrid();
    EXPECT_EQ(Items(Combo(d, IDC_RATE_CHANNELS)), (std::vector<CString>{u"1", u"2"}));
    EXPECT_EQ(Selected(Combo(d, IDC_RATE_CHANNELS)), CString(u"2"));
    // One header row plus two channel rows.
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(CellText(grid, 0, kRateColData), CString(u"Data Col."));
    EXPECT_EQ(CellText(grid, 1, kRateColData), CString(u"Flat Rate"));
    EXPECT_EQ(grid.GetCellBackColour(1, kRateColData), RGB(192, 192, 192));
    EXPECT_EQ(CellText(grid, 1, kRateColDefault), CString(u"12.50"));
    EXPECT_FALSE(ShowsVariable(grid, 1));
    EXPECT_EQ(CellText(grid, 2, kRateColData), CString(u"Nitrogen"));
    EXPECT_TRUE(ShowsVariable(grid, 2));
    // The first channel turns variable on a tap on its "Var." cell.
    TapCell(grid, 1, kRateColVariable);
    EXPECT_TRUE(ShowsVariable(grid, 1));
    // Channel 1 came with column 0, so the toggle gives it field 1, which is Seed in this table.
    EXPECT_EQ(grid.GetCellChoiceValue(1, kRateColData), 1);
    EXPECT_EQ(CellText(grid, 1, kRateColData), CString(u"Seed"));
    // One channel: the second row goes, its values stay behind.
    TapCell(grid, 2, kRateColDefault);
    ::SendMessageW(::GetFocus(), EM_SETSEL, 0, -1);  // the tap left the caret where it landed
    // The number is still in the cell's editor when the channel count changes. OnChannelsChanged
    // has to commit and read it before the second row is deleted, which the check for 55 after the
    // dialog proves.
    platform::test::TypeText(u"55");
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_RATE_CHANNELS), 0)) << touch_day::Listing();
    EXPECT_EQ(grid.GetRowCount(), 2);
    d.Press(IDOK);
  });
  CShapeReaderGridDlg grid(nullptr, u"\\Rx\\two.shp", &system, &datum, &zone, &channels, columns, rates);
  dialog = &grid;
  ASSERT_EQ(grid.DoModal(), IDOK);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(columns[0], 1);
  EXPECT_EQ(rates[0], 12.5);
  // The second channel is hidden on OK, so its column is neither cleared nor checked and stays 3.
  EXPECT_EQ(columns[1], 3);
  EXPECT_EQ(rates[1], 55.0);

  // Back to two channels: the second one shows its kept column; turned
  // flat it leaves with column 0 and its default rate. A variable channel
  // whose column is not a numeric one of this table is refused.
  columns[0] = 2;  // "NAME": text
  // The arrays carry over from the first dialog: the second channel still has column 3 and rate
  // 55.
  channels = 2;
  platform::test::ScriptDialog(IDD_TARGET_RATE_GRID, [&](DialogDriver& d) {
    CSpreadSheet& grid = dialog->GetGrid();
    EXPECT_EQ(CellText(grid, 2, kRateColData), CString(u"Nitrogen"));
    TapCell(grid, 2, kRateColVariable);
    EXPECT_EQ(CellText(grid, 2, kRateColData), CString(u"Flat Rate"));
    // Refused because of the first channel alone: its field 2 is text and not in the choice list.
    // The second channel is flat by now and needs no column.
    d.Press(IDOK);
    ASSERT_TRUE(d.IsOpen());
    EXPECT_EQ(LastMessage(), CString(u"Invalid data item for prescription."));
    ChooseInCell(grid, 1, kRateColData, u"Nitrogen");
    d.Press(IDOK);
  });
  CShapeReaderGridDlg again(nullptr, u"\\Rx\\two.shp", &system, &datum, &zone, &channels, columns, rates);
  dialog = &again;
  ASSERT_EQ(again.DoModal(), IDOK);
  EXPECT_EQ(channels, 2);
  EXPECT_EQ(columns[0], 3);
  // Turning the channel flat clears its column on OK, while the default rate typed in the first
  // dialog remains.
  EXPECT_EQ(columns[1], 0);
  EXPECT_EQ(rates[1], 55.0);
}

// A GDAL-written prescription opens as a rate layer through the dialogs:
// the chosen column is the file's rate field, and with two channels the
// choices go back into the settings.
TEST_F(TargetRateMapTest, GdalPrescriptionOpensWithTheChosenColumns) {
  InstallShapefileServices();
  // Puts the real dialogs into the reader's hooks, so opening a rate layer below brings them up.
  InstallTargetRateMapDialogs();
  std::string out;
  ASSERT_TRUE(testing_env::WriteShapefileFromGeoJson(
      u"\\Rx", "rx",
      R"({"type":"FeatureCollection","features":[)"
      R"({"type":"Feature","properties":{"zone_name":"north","ZONE":1,"RATE_N":120.5,"RATE_P":30},)"
      R"("geometry":{"type":"Polygon","coordinates":[[[-93.3,44.5],[-93.2,44.5],[-93.2,44.6],[-93.3,44.5]]]}},)"
      R"({"type":"Feature","properties":{"zone_name":"south","ZONE":2,"RATE_N":95.0,"RATE_P":25},)"
      R"("geometry":{"type":"Polygon","coordinates":[[[-93.3,44.4],[-93.2,44.4],[-93.2,44.5],[-93.3,44.4]]]}}]})",
      false, &out))
      << out;
  CDbfFile table(u"\\Rx\\rx.dbf");
  // Looks the number up in the written table, so the layer's columns can be compared by name and
  // don't depend on where the writer placed the fields.
  auto fieldName = [&table](int number) {
    CString name;
    table.GetFieldName(number, name);
    return name;
  };

  platform::test::ScriptDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver& d) {
    EXPECT_EQ(Items(Combo(d, IDC_RATE_DATA_ITEM)), (std::vector<CString>{u"ZONE", u"RATE_N", u"RATE_P"}));
    // RATE_N and RATE_P both begin with "Rate" in any case, and the first of them is preselected.
    EXPECT_EQ(Selected(Combo(d, IDC_RATE_DATA_ITEM)), CString(u"RATE_N"));
    d.Press(IDOK);
  });
  CLayer single(nullptr, kLayerRate);
  single.SetFilePath(u"\\Rx\\rx.shp");
  ASSERT_TRUE(single.Open(nullptr, false));
  ASSERT_TRUE(single.Load(nullptr, false));
  EXPECT_EQ(single.GetObjectCount(), 2);
  EXPECT_EQ(fieldName(single.m_rateColumns[0]), CString(u"RATE_N"));

  SetMultiProductVraModuleOn(true);
  CAdvancedVraSettings& vra = GetAppSettings()->m_advancedVra;
  // The saved settings feed the grid: channel 1 is variable with field 3, RATE_N, and channel 2 is
  // flat with a default rate of 7.5.
  vra.m_VraNumChannels = 2;
  vra.m_VraDbfCol[0] = 3;
  vra.m_VraDbfCol[1] = 0;
  vra.m_VraDefRate[1] = 7.5;
  platform::test::ScriptDialog(IDD_TARGET_RATE_GRID, [&](DialogDriver& d) {
    // Here the reader creates the dialog itself, so the object is reached through its window
    // handle.
    auto& dialog = *static_cast<CShapeReaderGridDlg*>(CWnd::FromHandle(d.Window()));
    CSpreadSheet& grid = dialog.GetGrid();
    EXPECT_EQ(CellText(grid, 1, kRateColData), CString(u"RATE_N"));
    // The toggle gives channel 2 field 1, the text field zone_name, which isn't in the list. The
    // script must choose RATE_P or OK would be refused.
    TapCell(grid, 2, kRateColVariable);
    ChooseInCell(grid, 2, kRateColData, u"RATE_P");
    d.Press(IDOK);
  });
  CLayer dual(nullptr, kLayerRate);
  dual.SetFilePath(u"\\Rx\\rx.shp");
  ASSERT_TRUE(dual.Open(nullptr, false));
  EXPECT_EQ(dual.m_productCount, 2);
  EXPECT_EQ(fieldName(dual.m_rateColumns[0]), CString(u"RATE_N"));
  EXPECT_EQ(fieldName(dual.m_rateColumns[1]), CString(u"RATE_P"));
  // The choice has gone back into the settings as the field number of RATE_P; the default rate is
  // unchanged although the channel is now variable.
  EXPECT_EQ(vra.m_VraDbfCol[1], 4);
  EXPECT_EQ(vra.m_VraDefRate[1], 7.5);

  // Cancel: the layer does not open and the settings stay.
  platform::test::ScriptDialog(IDD_TARGET_RATE_GRID, [](DialogDriver& d) { d.Press(IDCANCEL); });
  CLayer cancelled(nullptr, kLayerRate);
  cancelled.SetFilePath(u"\\Rx\\rx.shp");
  // A cancelled dialog makes Open fail, and the stored column remains the 4 from the previous
  // round.
  EXPECT_FALSE(cancelled.Open(nullptr, false));
  EXPECT_EQ(vra.m_VraDbfCol[1], 4);
}

TEST_F(TargetRateMapTest, Screenshots) {
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  // Pictures go to the folder named by the environment variable, or to the test's own root when it
  // is unset or empty.
  const std::string folder = dir && *dir ? std::string(dir) : root_;
  WriteTable(u"\\Rx\\soil.dbf", {{"ZONE", DBF_NUMERIC}, {"NAME", DBF_CHARACTER}, {"RATE_N", DBF_NUMERIC}});
  std::int32_t system = 1, datum = 8, zone = -1;
  std::int16_t column = -1;
  platform::test::ScriptDialog(IDD_TARGET_RATE_MAP, [&](DialogDriver& d) {
    EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/target_rate_map.png"));
    d.Press(IDCANCEL);
  });
  CTargetRateMapDlg single(nullptr, u"\\Rx\\soil.shp", &system, &datum, &zone, &column);
  single.DoModal();

  SetMultiProductVraModuleOn(true);
  std::int32_t channels = 2;
  // One variable and one flat channel, so the picture shows both kinds of row. The result of
  // DoModal is not checked, since the script just saves the picture and cancels.
  std::int16_t columns[2] = {3, 0};
  double rates[2] = {0, 25};
  platform::test::ScriptDialog(IDD_TARGET_RATE_GRID, [&](DialogDriver& d) {
    EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/target_rate_map_channels.png"));
    d.Press(IDCANCEL);
  });
  CShapeReaderGridDlg grid(nullptr, u"\\Rx\\soil.shp", &system, &datum, &zone, &channels, columns, rates);
  grid.DoModal();
}

}  // namespace
