// The perspective view of the map canvas: the 3-D settings held where the
// camera is defined, the vehicle symbol with its implement bar, and pictures
// of a field logged with boom sections, in plan and in perspective, written
// to PLOTMARK_GALLERY_DIR when it is set (docs/ keeps a copy of each).
#include <cmath>
#include <cstdlib>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/logs_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/grid_object.h"
#include "mapview/map_view_test_env.h"
#include "platform/gdi/image.h"
#include "testing/field_scene.h"

namespace {

int CountColour(const platform::Image& image, std::uint32_t pixel) {
  int n = 0;
  for (std::uint32_t p : image.pixels) n += (p & 0xFFFFFF) == pixel;
  return n;
}

// A rate log of passes east and west across the field, 18 m apart, with
// three 6 m boom sections; the left section is off for a stretch of every
// third pass, and the sprayer stops short of the headland on the last one.
std::string RateLogBytes(const field_scene::Ground& g, int passes, int pointsPerPass) {
  std::string bytes = logs_test::Header();
  int point = 1;
  for (int p = 0; p < passes; ++p) {
    const bool east = p % 2 == 0;
    for (int i = 0; i < pointsPerPass; ++i) {
      const double t = static_cast<double>(i) / (pointsPerPass - 1);
      const double along = 20.0 + (east ? t : 1.0 - t) * 340.0;
      std::string r = logs_test::Record(point++, p + 1, p + 2, kObjectAsApplied, g.At(along, 19.0 + p * 18.0));
      logs_test::Put32(r, 68, east ? 90000 : 270000);  // heading × 1000
      std::int32_t switches = 7;
      if (p % 3 == 1 && t > 0.3 && t < 0.55) switches = east ? 6 : 3;
      if (p == passes - 1 && t > 0.8) switches = 0;
      logs_test::Put32(r, 88, switches);
      unsigned char sum = 0x55;
      for (int k = 0; k < 95; ++k) sum ^= static_cast<unsigned char>(r[k]);
      r[95] = static_cast<char>(sum);
      bytes += r;
    }
  }
  return bytes;
}

}  // namespace

class PerspectiveCanvasTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    perspectiveHooks_.Keep({PM_HOOK(LoggingServices), PM_HOOK(LayerFileServices), PM_HOOK(LogLayerServices),
                            PM_HOOK(MapDocument), ObjectKindSlot(kObjectAsApplied),
                            ObjectKindSlot(kObjectField)});
    InstallLogLayerServices();
    InstallFieldObjects();
    InstallGridObjects();
    testing_env::MakeDeviceFolder(u"\\Logs");
    Settings().m_userPrefs.m_IsMetric = true;
  }
  void TearDown() override {
    perspectiveHooks_.Restore();
    SetLogDisplayType(1);
    BuildSectionTables(0, nullptr);
    MapViewTest::TearDown();
  }
  HookScope perspectiveHooks_;

  // The logged field: a field polygon and the rate log with its boom.
  void LoadField(CMapDocument& document, const field_scene::Ground& g) {
    testing_env::WriteDeviceFile(u"\\Logs\\rate.vgp", RateLogBytes(g, 9, 90));
    Settings().m_rateLogging.m_DefaultLegend = false;
    testing_env::WriteDeviceFile(u"\\Logs\\rate.lgd", LegendBytes({{-1000.0, RGB(210, 150, 60)}}));
    testing_env::WriteDeviceFile(u"\\Logs\\rate.gpe",
                                 "[Options]\r\nBoomType=1\r\nBoomOffsets=-900,-300,-300,300,300,900\r\n");
    auto* fields = new CLayer(nullptr, kLayerReadOnly);
    CMapObject* field = fields->CreateObject(kObjectField, -1, true);
    const MapPoint ring[6] = {g.At(0, 0), g.At(380, 0), g.At(390, 120), g.At(380, 175), g.At(0, 175), g.At(0, 0)};
    field->AddPoints(ring, 6);
    field->SetColor(RGB(190, 225, 160), false);
    document.AddLayer(fields, false);
    auto* log = new CLogLayer(nullptr);
    log->SetFilePath(u"\\Logs\\rate.vgp");
    ASSERT_TRUE(log->Open(nullptr, true));
    ASSERT_TRUE(log->Load(nullptr, false));
    document.SetActiveLogLayer(log);
    log_ = log;
  }

  CLogLayer* log_ = nullptr;
};

TEST_F(PerspectiveCanvasTest, TheThreeDimensionalSettingsStayWhereTheCameraIsDefined) {
  struct Case {
    double maxDist, elevation, offset;        // as stored: tenths of metres
    double wantMax, wantElevation, wantOffset;  // metres
  };
  const Case cases[] = {
      {1000.0, 100.0, 50.0, 100.0, 10.0, 5.0},       // the metric defaults
      {0.0, 100.0, 0.0, 20.0, 10.0, 0.0},             // no farthest distance
      {-50.0, 0.0, -20.0, 5.0, 0.5, 0.0},             // below zero
      {1.0e9, 100.0, 1.0e9, 2000.0, 10.0, 2000.0},    // far beyond the camera's reach
      {1.0e9, 1.0e9, 50.0, 10000.0, 1000.0, 5.0},     // the highest camera
      {NAN, NAN, NAN, 100.0, 10.0, 0.0},              // not numbers: the metric defaults
  };
  for (const Case& k : cases) {
    CDisplaySettings display;
    display.m_3DMaxDist = k.maxDist, display.m_3DElevation = k.elevation, display.m_3DOffset = k.offset;
    const PerspectiveRange r = ClampedPerspective(display);
    EXPECT_DOUBLE_EQ(r.maxDistance, k.wantMax) << k.maxDist;
    EXPECT_DOUBLE_EQ(r.elevation, k.wantElevation) << k.elevation;
    EXPECT_DOUBLE_EQ(r.offset, k.wantOffset) << k.offset;
  }
  // The map's scroll commands in perspective keep the stored values in range.
  CMapCanvas& c = MakeCanvas(240, 320);
  Settings().m_display.m_MapMode = 1;
  Settings().m_display.m_3DMaxDist = 50.0;
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  for (int i = 0; i < 30; ++i) CMessageBus::Send(BusCommand, BusCmdView, 4);
  EXPECT_DOUBLE_EQ(Settings().m_display.m_3DMaxDist, 2.0 * Settings().m_display.m_3DElevation);
  for (int i = 0; i < 30; ++i) CMessageBus::Send(BusCommand, BusCmdView, 2);
  EXPECT_DOUBLE_EQ(Settings().m_display.m_3DOffset, 0.0);
  (void)c;
}

TEST_F(PerspectiveCanvasTest, TheVehicleCarriesTheImplementBeingLogged) {
  field_scene::Ground g;
  CMapDocument document(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  Settings().m_display.m_ShowGrid = false;
  CMapCanvas& c = MakeCanvas(240, 320);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  CGpsFix fix = FixAt(g.At(50.0, 50.0), 90.0);
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  CLogLayer* log = new CLogLayer(nullptr);
  const std::int32_t boom[] = {-900, -300, -300, 300, 300, 900};
  log->SetBoomOffsets(1, 3, boom);

  // The document's controller logs the case's type into its active log: a
  // log layer with its boom's sections, or a layer without them.
  struct Case {
    bool logging;
    int type;
    bool activeLog;
    size_t lines;  // bar segments (ticks, bar, end ticks) and the nose line
  };
  for (Case k : {Case{false, 2, false, 1}, Case{true, 2, false, 2 + 3 + 1}, Case{true, 4, false, 1},
                 Case{true, 5, false, 1}, Case{true, 4, true, 6 + 3 + 1}}) {
    HoldLogging(kLogStateLogging, 1, k.type, &perspectiveHooks_);
    if (k.logging) document.SetActiveLogLayer(k.activeLog ? log : new CLayer(nullptr, kLayerLog));
    ASSERT_EQ(document.GetLogController() != nullptr, k.logging);
    Settings().m_advancedVra.m_BoomOffsets.m_count = 0;
    HDC dc = platform::CreateRecordingDC(240, 320);
    c.DrawPerspectiveView(dc, RECT{0, 0, 240, 320});
    EXPECT_EQ(mapdoc_test::CallsNamed(dc, "LineTo").size(), k.lines) << k.type << " " << k.activeLog;
    const auto symbol = mapdoc_test::CallsNamed(dc, "Polygon");
    ASSERT_EQ(symbol.size(), 1u);
    EXPECT_EQ(symbol[0].brushColor, Settings().m_display.m_MarkerColor);
    DeleteDC(dc);
  }

  // Active guidance: the return mark's segment and the guidance line.
  mapview_test::FakeGuidance guidance;
  guidance.state.active = true;
  guidance.state.returnMarkSet = true;
  guidance.state.returnMarkMap = g.At(40.0, 40.0);
  guidance.state.lineMap = {g.At(0.0, 50.0), g.At(100.0, 50.0), g.At(200.0, 52.0)};
  HookScope guidanceHook{PM_HOOK(MapGuidance)};
  SetMapGuidance(&guidance);
  document.SetActiveLogLayer(nullptr);  // nothing logged: no implement
  HDC dc = platform::CreateRecordingDC(240, 320);
  c.DrawPerspectiveView(dc, RECT{0, 0, 240, 320});
  const auto lines = mapdoc_test::CallsNamed(dc, "LineTo");
  ASSERT_EQ(lines.size(), 2u);  // the return mark, then the vehicle's nose
  EXPECT_EQ(lines[0].penColor, RGB(255, 0, 255));
  const auto polylines = mapdoc_test::CallsNamed(dc, "Polyline");
  ASSERT_EQ(polylines.size(), 1u);
  EXPECT_EQ(polylines[0].penColor, RGB(0, 0, 255));
  EXPECT_EQ(polylines[0].penWidth, 4);
  DeleteDC(dc);
  guidanceHook.Restore();

  // Without a vehicle position the view is white.
  CMessageBus::Send(BusGps, BusGpsLost, 0);
  dc = platform::CreateRecordingDC(240, 320);
  c.DrawPerspectiveView(dc, RECT{0, 0, 240, 320});
  EXPECT_TRUE(mapdoc_test::CallsNamed(dc, "Polygon").empty());
  DeleteDC(dc);
}

TEST_F(PerspectiveCanvasTest, ScreenshotsOfAFieldLoggedWithBoomSections) {
  struct Size {
    int w, h;
  };
  for (Size size : {Size{480, 640}, Size{800, 480}}) {
    platform::SetScreenSize(size.w, size.h);
    Settings().m_display.m_GridSize = 20.0;
    Settings().m_display.m_ShowGrid = true;
    Settings().m_display.m_GridColor = RGB(150, 150, 150);
    Settings().m_display.m_3DFilled = true;
    Settings().m_display.m_MarkerColor = RGB(0, 0, 255);
    Settings().m_display.m_3DMaxDist = 1500.0;
    Settings().m_display.m_3DElevation = 250.0;
    Settings().m_display.m_3DOffset = 150.0;
    Settings().m_display.m_3DCursorSize = 60.0;
    Settings().m_display.m_MapMode = 0;
    Settings().m_rateLogging.m_DisplayType = 2;  // Boom Sections (polygons)

    field_scene::Ground g;
    HoldLogging(kLogStateLogging, 1, kLogTypeAsApplied, &perspectiveHooks_);
    CMapDocument document(nullptr);
    HookScope hooks{PM_HOOK(MapDocument)};
    SetMapDocument(&document);
    LoadField(document, g);
    ASSERT_EQ(log_->GetObjectCount(), 9);
    ASSERT_GT(log_->GetCoverageGrid().GetItemCount(), 700u);  // a strip per segment with a section on
    ASSERT_NE(document.GetLogController(), nullptr);
    CMapCanvas& c = MakeCanvas(size.w - 2, size.h - 2);
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    CGpsFix fix = FixAt(g.At(150.0, 19.0 + 4 * 18.0), 90.0);
    CMessageBus::Send(BusGps, BusGpsFix, &fix);
    c.ZoomAll();
    c.UpdateWindow();
    const platform::Image plan = platform::test::CaptureScreen();
    EXPECT_GT(CountColour(plan, 0x000000), size.w * 20) << size.w;  // the sections' strips

    Settings().m_display.m_MapMode = 1;
    c.Invalidate(TRUE);
    c.UpdateWindow();
    const platform::Image shot = platform::test::CaptureScreen();
    const std::uint32_t marker = 0x0000FF;
    EXPECT_GT(CountColour(shot, marker), 100) << size.w;      // the vehicle
    EXPECT_GT(CountColour(shot, 0x969696), size.w) << size.w;  // the ground grid
    EXPECT_GT(CountColour(shot, 0xBEE1A0), size.w) << size.w;  // the field beyond the coverage
    int covered = 0;
    for (std::uint32_t p : shot.pixels) {
      const std::uint32_t rgb = p & 0xFFFFFF;
      covered += rgb != 0xFFFFFF && rgb != 0xBEE1A0 && rgb != 0x969696 && rgb != marker && rgb != 0;
    }
    EXPECT_GT(covered, size.w * size.h / 10) << size.w;  // the coverage, in its legend colour
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      const std::string tag = std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
      EXPECT_TRUE(platform::WritePngFile(std::string(dir) + "/map_sections_plan_" + tag, plan));
      EXPECT_TRUE(platform::WritePngFile(std::string(dir) + "/map_3d_" + tag, shot));
    }
    canvas_.reset();
    host_.reset();
    hooks.Restore();
  }
}
