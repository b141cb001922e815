/*
 * Drives the display settings dialogs by script and checks what they show, what they store in the
 * settings and which colour messages they put on the bus. A test prepares the settings, then calls
 * Run, which registers a script for the dialog's id and opens the dialog modally. The script works
 * the controls by number and closes the dialog with OK or Cancel. Checks inside a script see the
 * open dialog, while checks after Run see what was stored. The colour depth is set outside the
 * settings, so the fixture puts it back to 16 around each test.
 */
#include "mapview/dialogs/display_dialogs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "platform/ui/testhooks.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;

// One colour message as the spy saw it: `which` is the message's code, `change` a copy of its
// payload. Equality goes field by field, so a whole sequence of messages can be compared as a
// vector, order included.
struct Sent {
  int which;
  DisplayColorChange change;
  bool operator==(const Sent& o) const {
    return which == o.which && change.target == o.change.target && change.type == o.change.type &&
           change.colour == o.change.colour;
  }
};

class ColourSpy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    // The bus carries the payload as an integer that holds a pointer, so it may be read as a
    // DisplayColorChange only after the message number has matched. The struct is copied because
    // the tests look at it after the dialog has closed.
    if (message == BusDisplaySettings) sent.push_back({code, *reinterpret_cast<const DisplayColorChange*>(data)});
    return false;
  }
  std::vector<Sent> sent;
};

class DisplayDialogsTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    SetDisplayColorDepth(16);
    Settings().m_userPrefs.m_IsMetric = true;
  }
  void TearDown() override {
    // FewColoursOfferOnlyGreys lowers the depth to 4; without this reset the tests that run after
    // this fixture would get the short colour lists.
    SetDisplayColorDepth(16);
    MapDocTest::TearDown();
  }

  // Runs the dialog with the script; its result.
  template <class Dialog>
  static INT_PTR Run(UINT id, std::function<void(DialogDriver&)> script) {
    // The script has to be registered first, because DoModal returns only once the dialog has
    // closed. A script must therefore end with a press that closes the dialog.
    platform::test::ScriptDialog(id, std::move(script));
    Dialog dialog(nullptr);
    return dialog.DoModal();
  }
  static CComboBox& Combo(DialogDriver& d, int id) { return *static_cast<CComboBox*>(CWnd::FromHandle(d.Control(id))); }
  // The text of the selected entry, or an empty string when nothing is selected: GetCurSel then
  // gives CB_ERR, which is negative, and GetLBText is not called.
  static CString Selected(DialogDriver& d, int id) {
    CComboBox& list = Combo(d, id);
    CString text;
    if (list.GetCurSel() >= 0) list.GetLBText(list.GetCurSel(), text);
    return text;
  }
  static bool Enabled(DialogDriver& d, int id) { return IsWindowEnabled(d.Control(id)) != FALSE; }
  static bool Visible(DialogDriver& d, int id) { return IsWindowVisible(d.Control(id)) != FALSE; }
};

// The stored size is in metres or feet, and the dialog picks the unit. 2500 m shows as 2.5 km and
// 5280 ft as 1 mile, while 50 m and 300 ft stay in the smaller unit. Pressing OK untouched must
// convert back to the same number, so 2.5 km is stored as 2500 again.
TEST_F(DisplayDialogsTest, GridSizeShowsTheLargerUnitAndKeepsItsValue) {
  struct Case {
    bool metric;
    double stored;
    const char16_t* shown;
    int unit;
  };
  for (const Case& c : {Case{true, 2500, u"2.5", 204}, Case{true, 50, u"50", 203}, Case{false, 5280, u"1", 204},
                        Case{false, 300, u"300", 203}}) {
    Settings().m_userPrefs.m_IsMetric = c.metric;
    Settings().m_display.m_GridSize = c.stored;
    EXPECT_EQ(Run<CGridDisplayDialog>(IDD_GRID_DISPLAY,
                                      [&](DialogDriver& d) {
                                        EXPECT_EQ(d.Text(103), CString(c.shown));
                                        // Buttons 203 and 204 choose the smaller and the larger
                                        // unit. The caption of 204 follows the metric setting
                                        // whether or not it is the one checked, so the next check
                                        // holds for all four cases.
                                        EXPECT_EQ(CWnd::FromHandle(d.Window())->IsDlgButtonChecked(c.unit), static_cast<UINT>(BST_CHECKED));
                                        EXPECT_EQ(d.Text(204), CString(c.metric ? u"km" : u"miles"));
                                        d.Press(IDOK);
                                      }),
              IDOK);
    EXPECT_DOUBLE_EQ(Settings().m_display.m_GridSize, c.stored);
  }
}

TEST_F(DisplayDialogsTest, NumbersOutOfRangeKeepTheDialogOpen) {
  Settings().m_display.m_GridSize = 50;
  Run<CGridDisplayDialog>(IDD_GRID_DISPLAY, [](DialogDriver& d) {
    d.SetText(103, u"10000");
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    ASSERT_FALSE(platform::test::MessageBoxes().empty());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter a value between 0.00 and 9999.90"));
    // Zero is the lower bound and is allowed, so this OK closes the dialog; the 0.0 stored in
    // place of 50 proves it.
    d.SetText(103, u"0");
    d.Press(IDOK);
  });
  EXPECT_DOUBLE_EQ(Settings().m_display.m_GridSize, 0.0);
  // The background line width has the same bounds as the other lengths.
  Settings().m_display.m_BkLineWidth = 2.0;
  Run<CBackgroundDisplayDialog>(IDD_BACKGROUND_DISPLAY, [](DialogDriver& d) {
    d.SetText(104, u"-1");
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(platform::test::MessageBoxes().back().text, CString(u"Please enter a value between 0.00 and 9999.90"));
    // A number in exponent form gets no way round the upper bound: the dialog stays open until 3
    // is entered.
    d.SetText(104, u"1e9");
    d.Press(IDOK);
    EXPECT_TRUE(d.IsOpen());
    d.SetText(104, u"3");
    d.Press(IDOK);
  });
  EXPECT_DOUBLE_EQ(Settings().m_display.m_BkLineWidth, 3.0);
  // Cancel stores nothing.
  Run<CPointDisplayDialog>(IDD_POINT_DISPLAY, [](DialogDriver& d) {
    d.SetText(103, u"25");
    d.Press(IDCANCEL);
  });
  // The test never sets this width, so 10 is the value the fixture's settings start with; 25 would
  // mean that Cancel had stored the edit.
  EXPECT_DOUBLE_EQ(Settings().m_pointDisplay.m_Width, 10.0);
}

// Starts with both lines shown (display type 3) and unticks both, which must give type 0. The
// colours are announced all the same, since the messages carry colours and not visibility.
TEST_F(DisplayDialogsTest, BoundaryStoresItsLinesAndTellsTheLogLayer) {
  ColourSpy spy;
  Settings().m_boundaryDisplay.m_Color = RGB(255, 0, 0);
  Settings().m_boundaryDisplay.m_OffsetColor = RGB(0, 0, 128);
  Settings().m_boundaryDisplay.m_DisplayType = 3;
  Settings().m_boundaryDisplay.m_ToleranceMult = 1.5;
  Run<CBoundaryDisplayDialog>(IDD_BOUNDARY_DISPLAY, [](DialogDriver& d) {
    EXPECT_EQ(Selected(d, 201), CString(u"Red"));
    EXPECT_EQ(Selected(d, 202), CString(u"Dark Blue"));
    EXPECT_EQ(Selected(d, 204), CString(u"1.5 x perimeter"));
    EXPECT_EQ(Combo(d, 201).GetCount(), 15);  // no White
    ASSERT_TRUE(touch_day::TapCheck(d, 101, false)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 102, false)) << touch_day::Listing();
    // Each colour list follows its line's box, so both are disabled once 101 and 102 are unticked.
    EXPECT_FALSE(Enabled(d, 201));
    EXPECT_FALSE(Enabled(d, 202));
    // The tolerance's box enables its list.
    ASSERT_TRUE(touch_day::TapCheck(d, 104, false)) << touch_day::Listing();
    EXPECT_FALSE(Enabled(d, 204));
    // Without its last argument TapCheck ticks the box. The list has to be enabled again before an
    // entry can be chosen from it.
    ASSERT_TRUE(touch_day::TapCheck(d, 104)) << touch_day::Listing();
    EXPECT_TRUE(Enabled(d, 204));
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(204), u"1.25 x perimeter")) << touch_day::Listing();
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_boundaryDisplay.m_DisplayType, 0);
  EXPECT_DOUBLE_EQ(Settings().m_boundaryDisplay.m_ToleranceMult, 1.25);
  // One message for each line, the main one with code 0 before the offset one with code 1. Both
  // colours are the ones set at the start, as the script changes neither.
  EXPECT_EQ(spy.sent, (std::vector<Sent>{{0, {0, kObjectBoundary, RGB(255, 0, 0)}},
                                         {1, {0, kObjectBoundary, RGB(0, 0, 128)}}}));

  // Not metric: the tolerance is hidden and stays as it was.
  Settings().m_userPrefs.m_IsMetric = false;
  // Gives the flag a known value, whatever the first run stored; the multiplier of 1.25 is carried
  // over from that run. OK must leave both alone while their controls are hidden.
  Settings().m_boundaryDisplay.m_DisplayTolerance = false;
  Run<CBoundaryDisplayDialog>(IDD_BOUNDARY_DISPLAY, [](DialogDriver& d) {
    for (int id : {304, 104, 204}) EXPECT_FALSE(Visible(d, id)) << id;
    EXPECT_EQ(d.Text(203), CString(u"feet"));
    d.Press(IDOK);
  });
  EXPECT_FALSE(Settings().m_boundaryDisplay.m_DisplayTolerance);
  EXPECT_DOUBLE_EQ(Settings().m_boundaryDisplay.m_ToleranceMult, 1.25);
}

TEST_F(DisplayDialogsTest, FewColoursOfferOnlyGreys) {
  SetDisplayColorDepth(4);
  Settings().m_pathDisplay.m_Color = RGB(255, 0, 0);
  Settings().m_pathDisplay.m_OffsetColor = RGB(128, 128, 128);
  Run<CPathDisplayDialog>(IDD_PATH_DISPLAY, [](DialogDriver& d) {
    // White is left out here as it is from the boundary colours, which leaves three of the four
    // entries that the background list below offers.
    EXPECT_EQ(Combo(d, 201).GetCount(), 3);
    EXPECT_EQ(Combo(d, 201).GetCurSel(), CB_ERR);  // Red is not offered
    EXPECT_EQ(Selected(d, 202), CString(u"Dark Gray"));
    d.Press(IDCANCEL);
  });
  Run<CBackgroundDisplayDialog>(IDD_BACKGROUND_DISPLAY, [](DialogDriver& d) {
    std::vector<CString> items;
    for (int i = 0; i < Combo(d, 201).GetCount(); ++i) {
      CString text;
      Combo(d, 201).GetLBText(i, text);
      items.push_back(text);
    }
    // Comparing the whole list also shows that Transparent, which the background dialog offers at
    // depth 16, is absent at this depth.
    EXPECT_EQ(items, (std::vector<CString>{u"Black", u"Dark Gray", u"Light Gray", u"White"}));
    d.Press(IDCANCEL);
  });
  // The marker's Inverse of map stays on every display.
  Settings().m_display.m_MarkerColor = kNoColour;
  Run<CPositionMarkerDialog>(IDD_POSITION_MARKER, [](DialogDriver& d) {
    // kNoColour has a different name in each dialog: here it means inverting the map, in the
    // background dialog it is the Transparent polygon fill.
    EXPECT_EQ(Selected(d, 207), CString(u"Inverse of map"));
    d.Press(IDCANCEL);
  });
}

TEST_F(DisplayDialogsTest, BackgroundTransparentPolygonsAndTheMarker) {
  ColourSpy spy;
  Run<CBackgroundDisplayDialog>(IDD_BACKGROUND_DISPLAY, [](DialogDriver& d) {
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(201), u"Transparent")) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(202), u"Dark Green")) << touch_day::Listing();
    d.SetText(104, u"1.5");
    d.Press(IDOK);
  });
  EXPECT_EQ(Settings().m_display.m_BkPolyColor, kNoColour);
  EXPECT_DOUBLE_EQ(Settings().m_display.m_BkLineWidth, 1.5);
  // OK announces all three background colours in the order field, path, point. The point's blue is
  // sent although the script never touched it. The leading 1 in each payload sets these apart from
  // the boundary dialog's messages, which carry 0 there.
  EXPECT_EQ(spy.sent, (std::vector<Sent>{{0, {1, kObjectField, kNoColour}},
                                         {0, {1, kObjectPath, RGB(0, 128, 0)}},
                                         {0, {1, kObjectPoint, RGB(0, 0, 255)}}}));
  // Empties the record, so that the check at the end covers the marker dialog alone.
  spy.sent.clear();
  Run<CPositionMarkerDialog>(IDD_POSITION_MARKER, [](DialogDriver& d) {
    ASSERT_TRUE(touch_day::TapCheck(d, 105)) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 202)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(207), u"Inverse of map")) << touch_day::Listing();
    d.SetText(201, u"4");
    d.Press(IDOK);
  });
  const CDisplaySettings& display = Settings().m_display;
  EXPECT_EQ(display.m_MarkerShape, 4);
  // Button 202 switches the size from pixels to a ground length, so the 4 entered below it is
  // stored as 4.0 ground units.
  EXPECT_FALSE(display.m_MarkerSizeAsPixels);
  EXPECT_EQ(display.m_MarkerColor, kNoColour);
  EXPECT_DOUBLE_EQ(display.m_MarkerSize, 4.0);
  EXPECT_TRUE(spy.sent.empty());  // the marker is read when it next draws
}

// Pictures for a person to look at (PLOTMARK_GALLERY_DIR, else the device root).
TEST_F(DisplayDialogsTest, Screenshots) {
  InitUiColours();
  platform::SetScreenSize(240, 320);
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  // A variable that is set but empty counts as unset; otherwise the pictures would go to the root
  // of the file system.
  const std::string folder = dir && *dir ? std::string(dir) : root_;
  auto shoot = [&](const char* name) {
    // The folder and the name are captured by value because the returned script runs after shoot
    // has returned. The name is a bare pointer, which holds because the callers pass string
    // literals.
    return [folder, name](DialogDriver& d) {
      EXPECT_TRUE(platform::test::SaveWindowPng(d.Window(), folder + "/" + name));
      // Cancel closes the dialog without storing, so one picture cannot change the settings shown
      // in the next.
      d.Press(IDCANCEL);
    };
  };
  Run<CBackgroundDisplayDialog>(IDD_BACKGROUND_DISPLAY, shoot("display_background.png"));
  Run<CBoundaryDisplayDialog>(IDD_BOUNDARY_DISPLAY, shoot("display_boundary.png"));
  Run<CGridDisplayDialog>(IDD_GRID_DISPLAY, shoot("display_grid.png"));
  Run<CPositionMarkerDialog>(IDD_POSITION_MARKER, shoot("display_position_marker.png"));
  Run<CPathDisplayDialog>(IDD_PATH_DISPLAY, shoot("display_path.png"));
  Run<CPointDisplayDialog>(IDD_POINT_DISPLAY, shoot("display_points.png"));
}

}  // namespace
