/*
 * Drives the settings sheet through its real controls and checks captions, refusals, the stored
 * export mode and the change test. The fixture's Run registers a script for the Setup page, opens
 * the sheet modally and returns its answer. Scripts type, tap and press OK, and message boxes are
 * read back from a recorded list. The last test opens no dialog and works on the sheet object
 * alone.
 */
#include "exchange/grid/sample_grid_sheet.h"

#include <gtest/gtest.h>

#include "exchange/grid/sample_grid.h"
#include "foundation/ui/ui_test_env.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

class SampleGridSheetTest : public UiTest {
 protected:
  // A reference to the live settings: tests set the starting values through it and read the saved
  // result from it.
  CSampleGridSettings& Grid() { return GetAppSettings()->m_sampleGrid; }
  // Runs the sheet with the script on its Setup page.
  // A script that ends with OK says so; others end with Cancel.
  int Run(const std::function<void(DialogDriver&)>& script, bool endsWithOk = false,
          const CString& base = u"\\Jobs\\North") {
    // The script must be registered before sheet.Run, which blocks in its modal loop until the
    // sheet closes.
    platform::test::ScriptDialog(IDD_SAMPLE_GRID_CREATE, [&](DialogDriver& d) {
      platform::PumpQueue();  // the sheet's buttons
      script(d);
      platform::PumpQueue();
      // A script whose OK was refused leaves the sheet open; without this Cancel the modal loop
      // would not end.
      if (!endsWithOk) d.PressSheetButton(PSBTN_CANCEL);
    });
    CSampleGridSheet sheet(nullptr, base);
    return sheet.Run();
  }
  const std::vector<platform::test::MessageBoxRecord>& Boxes() { return platform::test::MessageBoxes(); }
};

TEST_F(SampleGridSheetTest, ShapeSwitchesUnitsAndCaptionsFollowTheMeasurementSystem) {
  for (bool metric : {true, false}) {
    GetAppSettings()->m_userPrefs.m_IsMetric = metric;
    // Starting from the area unit makes the forced switch to the length unit visible.
    Grid().m_SizeUnits = kSizeArea;
    Run([&](DialogDriver& d) {
      EXPECT_EQ(d.Text(211), CString(metric ? u"meters" : u"feet"));
      EXPECT_EQ(d.Text(212), CString(metric ? u"Hectares" : u"Acres"));
      ASSERT_TRUE(touch_day::TapCheck(d, 102)) << touch_day::Listing();  // rectangle: length units, the area unit hidden
      EXPECT_FALSE(::IsWindowVisible(d.Control(212)));
      EXPECT_TRUE(::IsWindowVisible(d.Control(202)));
      EXPECT_EQ(::SendMessageW(d.Control(211), BM_GETCHECK, 0, 0), BST_CHECKED);
      ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();  // square again: the area unit shows, the length unit stays
      EXPECT_TRUE(::IsWindowVisible(d.Control(212)));
      EXPECT_FALSE(::IsWindowVisible(d.Control(202)));
      EXPECT_EQ(::SendMessageW(d.Control(211), BM_GETCHECK, 0, 0), BST_CHECKED);
    });
  }
}

TEST_F(SampleGridSheetTest, BadValuesAreRefusedOnTheirPage) {
  const struct {
    const char16_t* size;
    const char16_t* startId;
    const char16_t* message;
  } cases[] = {
      {u"0", u"1", u"Please enter a valid size."},
      {u"abc", u"1", u"Please enter a valid size."},
      {u"50", u"", u"Please enter a valid starting ID."},
  };
  for (const auto& c : cases) {
    // The recorded list keeps growing over the cases, so the index taken beforehand finds the
    // first box of this one.
    const size_t before = Boxes().size();
    // Expects 2 because the refused OK is followed by the Cancel that Run adds.
    EXPECT_EQ(Run([&](DialogDriver& d) {
                d.SetText(201, c.size);
                d.SetText(402, c.startId);
                d.Press(static_cast<int>(kCeOkCommand));
    platform::PumpQueue();
                EXPECT_TRUE(d.IsOpen());
              }),
              2);
    ASSERT_GT(Boxes().size(), before);
    EXPECT_EQ(Boxes()[before].text, CString(c.message));
    EXPECT_EQ(Boxes()[before].caption, CString(u"Create Sampling Grid"));
  }
}

TEST_F(SampleGridSheetTest, ExportPageFormatsAndTypes) {
  Grid().m_ExportMode = 0;  // read as shapefile points
  const size_t before = Boxes().size();
  Run([&](DialogDriver& d) {
    // The tab change first runs the Setup page's check, so that page needs a valid size.
    d.SetText(201, u"50");
    ASSERT_TRUE(platform::test::TapTab(u"Export")) << touch_day::Listing();
    EXPECT_EQ(d.Text(301), CString(u"\\Jobs\\North_Grid"));
    EXPECT_EQ(::SendMessageW(d.Control(1307), BM_GETCHECK, 0, 0), BST_CHECKED);
    ASSERT_TRUE(touch_day::TapCheck(d, 1307, false)) << touch_day::Listing();  // shapefile without an object type
    d.Press(static_cast<int>(kCeOkCommand));
    platform::PumpQueue();
    ASSERT_TRUE(d.IsOpen());
    EXPECT_EQ(Boxes()[before].text, CString(u"Please pick an object type for the sample grid."));
    ASSERT_TRUE(touch_day::TapCheck(d, 201, false)) << touch_day::Listing();  // neither format
    EXPECT_FALSE(::IsWindowEnabled(d.Control(1307)));
    d.Press(static_cast<int>(kCeOkCommand));
    platform::PumpQueue();
    EXPECT_EQ(Boxes().back().text, CString(u"Please pick a format for the sample grid."));
  });
  // MapInfo alone passes without an object type.
  const int answer = Run([&](DialogDriver& d) {
    d.SetText(201, u"50");
    ASSERT_TRUE(platform::test::TapTab(u"Export")) << touch_day::Listing();
    // The type has to be unchecked before the shapefile box, since switching that box off disables
    // the type boxes.
    ASSERT_TRUE(touch_day::TapCheck(d, 1307, false)) << touch_day::Listing();  // while the shape file is on
    ASSERT_TRUE(touch_day::TapCheck(d, 201, false)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
    d.Press(static_cast<int>(kCeOkCommand));
  }, true);
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(Grid().m_ExportMode, kGridMapInfo);
  // The size typed on the Setup page is stored although OK was pressed on the Export page.
  EXPECT_EQ(Grid().m_GridSizeX, 50.0);
}

TEST_F(SampleGridSheetTest, OkSavesOnlyChanges) {
  CSampleGridSettings start = Grid();
  start.m_GridSizeX = 30;
  Grid() = start;
  CSampleGridSheet unchanged(nullptr, u"");
  // Both copies are taken in the constructor, so a new sheet starts without a difference.
  EXPECT_FALSE(unchanged.IsChanged());
  CSampleGridSheet changed(nullptr, u"");
  changed.Working().m_StartID = u"A1";
  EXPECT_TRUE(changed.IsChanged());
  // Undoing the edit counts as no change: the comparison looks at values, not at whether a field
  // was touched.
  changed.Working().m_StartID = u"1";
  changed.Working().m_ContinuousIDs = true;  // not edited by the sheet
  EXPECT_FALSE(changed.IsChanged());
}

}  // namespace
