#include "mapdoc/dialogs/legend_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/window_list.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

constexpr COLORREF kRed = RGB(255, 0, 0), kGreen = RGB(0, 255, 0), kBlue = RGB(0, 0, 255);

class LegendDialogsTest : public MapDocTest {
 protected:
  static CString Cell(CSpreadSheet& grid, int row, int column) {
    CString text;
    grid.GetCellString(row, column, text, false);
    return text.Trim();
  }
  // Types the break on the on-screen keyboard of the tapped cell.
  static void TypeBreak(CSpreadSheet& grid, int row, const char16_t* text) {
    EXPECT_TRUE(touch_day::TypeInGridCell(grid, row, 1, text)) << row << "\n" << touch_day::Listing();
  }
  static double Number(CSpreadSheet& grid, int row, int column) {
    double value = 0.0;
    grid.GetCellNumber(row, column, value, false);
    return value;
  }
  static CLegend ThreeClasses() {
    CLegend legend;
    legend.AddBreak({10.0, kRed, 0.0});
    legend.AddBreak({20.0, kGreen, 0.0});
    legend.AddBreak({kLegendSentinel, kBlue, 0.0});
    return legend;
  }
};

// Breaks 10, 20 and the top class fill three class rows, highest first;
// editing "Under" moves "Over" of the row above; Remove merges the highest
// finite class into the top one and stops at one class row.
TEST_F(LegendDialogsTest, ColoursDialogRowsFollowTheBreaks) {
  CLegend legend = ThreeClasses();
  CLegendColorsDlg dialog(nullptr, legend);
  platform::test::ScriptDialog(IDD_LEGEND_COLORS, [&](DialogDriver& d) {
    CLegendGrid& grid = dialog.Grid();
    ASSERT_EQ(grid.GetRowCount(), 4);
    EXPECT_EQ(Cell(grid, 0, 0), u"Over");
    EXPECT_EQ(Number(grid, 1, 0), 20.0);
    EXPECT_EQ(Cell(grid, 1, 1), u"...");
    EXPECT_EQ(Number(grid, 2, 0), 10.0);
    EXPECT_EQ(Number(grid, 2, 1), 20.0);
    EXPECT_EQ(Cell(grid, 3, 0), u"...");
    EXPECT_EQ(Number(grid, 3, 1), 10.0);
    EXPECT_EQ(grid.GetCellBackColour(1, 2), kBlue);
    EXPECT_EQ(grid.GetCellBackColour(2, 2), kGreen);
    EXPECT_EQ(grid.GetCellBackColour(3, 2), kRed);
    TypeBreak(grid, 3, u"15");
    EXPECT_EQ(Number(grid, 2, 0), 15.0);
    d.Press(IDC_LEGEND_REMOVE);
    ASSERT_EQ(grid.GetRowCount(), 3);
    EXPECT_EQ(Number(grid, 1, 0), 15.0);
    EXPECT_EQ(grid.GetCellBackColour(1, 2), kGreen);
    d.Press(IDC_LEGEND_REMOVE);  // one class row: nothing to merge
    EXPECT_EQ(grid.GetRowCount(), 3);
    d.Press(kCeOkCommand);
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  std::vector<std::pair<double, COLORREF>> breaks;
  for (const CLegendBreak& entry : legend.GetBreaks()) breaks.emplace_back(entry.value, entry.colour);
  EXPECT_EQ(breaks, (std::vector<std::pair<double, COLORREF>>{{15.0, kRed}, {kLegendSentinel, kGreen}}));
  EXPECT_EQ(legend.GetKind(), kLegendFixed);
}

// Load offers a template to open, Save a file to save the legend in.
TEST_F(LegendDialogsTest, LoadAndSaveOfferTheirOwnFileDialogs) {
  CLegend legend = ThreeClasses();
  CLegendColorsDlg dialog(nullptr, legend);
  platform::test::ScriptDialog(IDD_LEGEND_COLORS, [&](DialogDriver& d) {
    EXPECT_TRUE(touch_day::TapOpensDialog(IDC_LEGEND_LOAD, IDD_FILE_OPEN)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapOpensDialog(IDC_LEGEND_SAVE, IDD_FILE_NEW)) << touch_day::Listing();
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_EQ(std::distance(legend.GetBreaks().begin(), legend.GetBreaks().end()), 3);
}

TEST_F(LegendDialogsTest, BreaksMustRiseFromTheBottom) {
  CLegend legend = ThreeClasses();
  CLegendColorsDlg dialog(nullptr, legend);
  bool stayed = false;
  platform::test::ScriptDialog(IDD_LEGEND_COLORS, [&](DialogDriver& d) {
    CLegendGrid& grid = dialog.Grid();
    d.Press(IDC_LEGEND_ADD);  // 5, 15, 15 from the bottom
    TypeBreak(grid, 4, u"5");
    TypeBreak(grid, 3, u"15");
    TypeBreak(grid, 2, u"15");
    d.Press(kCeOkCommand);
    stayed = !Boxes().empty();
    d.Press(IDCANCEL);
  });
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  EXPECT_TRUE(stayed);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Break values must be in decending order.");
  EXPECT_EQ(Boxes()[0].caption, u"Legend");
}

// The legend window: ranges from the highest class down, areas with their
// total; a legend of one class per value shows no lower bounds.
TEST_F(LegendDialogsTest, LegendWindowShowsRangesAndAreas) {
  for (int kind : {kLegendFixed, kLegendAutoValues}) {
    CLegend legend = ThreeClasses();
    legend.SetKind(kind);
    legend.AddSample(5.0, 2.5);
    legend.AddSample(18.0, 1.25);
    CLegendBreakList breaks = legend.GetBreaks();
    CLegendWindow window(nullptr, breaks, 42.0, legend);
    platform::test::ScriptDialog(IDD_LEGEND_WINDOW, [&](DialogDriver& d) {
      CSpreadSheet& grid = window.Grid();
      ASSERT_EQ(grid.GetRowCount(), 6);
      EXPECT_EQ(Cell(grid, 0, 0), u"Range");
      EXPECT_EQ(Cell(grid, 0, 4), u"Area");
      EXPECT_EQ(Number(grid, 3, 1), 10.0);
      EXPECT_EQ(Number(grid, 3, 4), 2.5);
      EXPECT_EQ(Cell(grid, 3, 5), u"ac");
      EXPECT_EQ(grid.GetCellBackColour(3, 3), kRed);
      EXPECT_EQ(Cell(grid, 4, 3), u"Total Area:");
      EXPECT_EQ(Number(grid, 4, 4), 3.75);
      EXPECT_EQ(Number(grid, 5, 4), 42.0);
      if (kind == kLegendAutoValues) {
        EXPECT_EQ(Cell(grid, 3, 0), u"");
        EXPECT_EQ(Cell(grid, 1, 0), u"");
      } else {
        EXPECT_EQ(Number(grid, 1, 0), 20.0);
        EXPECT_EQ(Number(grid, 2, 0), 10.0);
        EXPECT_EQ(Cell(grid, 3, 0), u"...");
        EXPECT_EQ(Cell(grid, 1, 1), u"...");
      }
      // Another main page hides it; the map page brings it back.
      CMessageBus::Send(BusShowPage, BusShowJobPage, 0);
      EXPECT_FALSE(IsWindowVisible(d.Window()));
      CMessageBus::Send(BusApp, 3, 0);
      EXPECT_FALSE(IsWindowVisible(d.Window()));
      CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
      EXPECT_TRUE(IsWindowVisible(d.Window()));
      d.Press(kCeOkCommand);
    });
    window.DoModal();
  }
}

// Large class bounds (a seed rate in the hundreds of thousands) are shown
// whole in the Range columns: no digit is cut at a cell's left edge.
TEST_F(LegendDialogsTest, LegendWindowShowsLargeRangesWhole) {
  CLegend legend;
  legend.AddBreak({150000.0, kRed, 0.0});
  legend.AddBreak({325000.0, kGreen, 0.0});
  legend.AddBreak({kLegendSentinel, kBlue, 0.0});
  legend.AddSample(200000.0, 2.5);
  CLegendBreakList breaks = legend.GetBreaks();
  CLegendWindow window(nullptr, breaks, 42.0, legend);
  std::vector<std::string> cut;
  int ranges = 0;
  platform::test::ScriptDialog(IDD_LEGEND_WINDOW, [&](DialogDriver& d) {
    const platform::Image screen = platform::test::CaptureScreen();
    RECT grid{};
    window.Grid().GetWindowRect(&grid);
    for (const platform::test::ShownItem& item : platform::test::ShownWindows()) {
      if (item.kind != "GridCell" || item.id == 0 || item.text.find_first_of("0123456789") == std::string::npos)
        continue;
      // Range cells: the two columns left of the colour column.
      if (item.rect.left - grid.left >= 100) continue;
      ++ranges;
      // Ink in the cell's first pixel columns (a grid line, which runs the
      // whole height, aside) is a digit cut by the cell's edge.
      for (int x = item.rect.left; x < item.rect.left + 3; ++x) {
        int ink = 0, height = 0;
        for (int y = item.rect.top + 1; y < item.rect.bottom - 1; ++y, ++height) {
          const std::uint32_t p = screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)];
          ink += (p & 0xFF) < 0xC0 && ((p >> 8) & 0xFF) < 0xC0 && ((p >> 16) & 0xFF) < 0xC0;
        }
        if (ink > 0 && ink < height) {
          cut.push_back(item.text);
          break;
        }
      }
    }
    d.Press(kCeOkCommand);
  });
  window.DoModal();
  EXPECT_EQ(ranges, 4);
  EXPECT_TRUE(cut.empty()) << testing::PrintToString(cut);
}

TEST_F(LegendDialogsTest, LegendSetupOffersNumericColumns) {
  CDbfFile table;
  table.SetPath(u"\\t.dbf");
  table.AddField(DBF_CHARACTER, 10, u"NAME");
  table.AddField(DBF_NUMERIC, 10, u"YIELD");
  table.AddField(DBF_NUMERIC, 10, u"MOIST");
  ASSERT_TRUE(table.Create());
  table.Close();
  CLegend legend;
  struct Case {
    const char16_t* table;
    bool rate;
    const char16_t* choose;  // null: leave as it is
    int items;
    std::int16_t column;
    bool display;
    bool closes;
  } cases[] = {
      {u"\\t.dbf", false, u"MOIST", 3, 3, true, true},
      {u"\\t.dbf", false, u"<None>", 3, -1, false, true},
      {u"\\none.dbf", false, nullptr, 1, -1, false, true},  // no table: only "<None>"
      {u"\\t.dbf", true, nullptr, 2, -1, false, false},      // a rate layer needs a column
  };
  for (const Case& c : cases) {
    platform::test::ResetUi();
    std::int16_t column = -1;
    bool display = false;
    bool stayed = false;
    platform::test::ScriptDialog(IDD_LEGEND_SETUP, [&](DialogDriver& d) {
      EXPECT_EQ(static_cast<int>(SendMessageW(d.Control(IDC_LEGEND_COLUMN), CB_GETCOUNT, 0, 0)), c.items);
      EXPECT_FALSE(IsWindowEnabled(d.Control(IDC_LEGEND_DISPLAY)));
      if (c.choose) {
        EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_LEGEND_COLUMN), c.choose)) << touch_day::Listing();
      }
      // The box takes a tap only once a column is chosen.
      EXPECT_EQ(touch_day::TapCheck(d, IDC_LEGEND_DISPLAY), c.display) << touch_day::Listing();
      d.Press(kCeOkCommand);
      stayed = !Boxes().empty();
      if (stayed) d.Press(IDCANCEL);
    });
    CLegendSetupDlg dialog(nullptr, c.table, c.rate, &column, &display, legend);
    EXPECT_EQ(dialog.DoModal() == IDOK, c.closes) << CString(c.table);
    EXPECT_EQ(stayed, !c.closes);
    if (!c.closes) {
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, u"VRT Layers must have a legend.");
      continue;
    }
    EXPECT_EQ(column, c.column);
    EXPECT_EQ(display, c.display);
  }
}

// Pictures for a person to look at (PLOTMARK_GALLERY_DIR).
TEST_F(LegendDialogsTest, Screenshots) {
  InitUiColours();
  platform::SetScreenSize(240, 320);
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  const std::string folder = dir && *dir ? std::string(dir) : root_;
  CLegend legend = ThreeClasses();
  legend.AddSample(5.0, 12.5);
  legend.AddSample(18.0, 4.25);
  legend.AddSample(25.0, 7.0);
  auto shoot = [&](UINT id, const char* name) {
    platform::test::ScriptDialog(id, [&, name](DialogDriver& d) {
      EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/" + name));
      d.Press(IDCANCEL);
    });
  };
  shoot(IDD_LEGEND_WINDOW, "legend_window.png");
  ShowLegendWindow(legend, nullptr);
  shoot(IDD_LEGEND_COLORS, "legend_colors.png");
  CLegendColorsDlg colours(nullptr, legend);
  colours.DoModal();
  std::int16_t column = -1;
  bool display = false;
  shoot(IDD_LEGEND_SETUP, "legend_setup.png");
  CLegendSetupDlg setup(nullptr, u"\\none.dbf", false, &column, &display, legend);
  setup.DoModal();
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

}  // namespace
