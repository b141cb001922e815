// Frames of the map canvas: the overlays' layout, the plan grid, the position
// refresh on the kept background, the guidance view, pictures of a logged
// field at three screen sizes, written to PLOTMARK_GALLERY_DIR when it is set
// (docs/ keeps a copy of each), and the exact pixels of a logged field's
// full repaint at several zooms.
#include <cstdlib>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/modules.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/field_object.h"
#include "mapview/map_view_test_env.h"
#include "testing/field_scene.h"

using mapview_test::FakeGuidance;

namespace {

std::vector<platform::GdiCall> Texts(HDC dc) { return mapdoc_test::CallsNamed(dc, "DrawText"); }

int CountColour(const platform::Image& image, std::uint32_t pixel) {
  int n = 0;
  for (std::uint32_t p : image.pixels) n += (p & 0xFFFFFF) == pixel;
  return n;
}

// A layer that counts its full draws.
class CountingLayer : public CLayer {
 public:
  CountingLayer() : CLayer(nullptr, kLayerReadOnly) {}
  void Draw(CMapDC& dc, HDC hdc) override {
    ++draws;
    CLayer::Draw(dc, hdc);
  }
  int draws = 0;
};

void WriteFile(const CString& path, const std::string& bytes) { testing_env::WriteDeviceFile(path, bytes); }

// The logged field of the pictures on the document: an aerial picture, soil
// zones (columns x 3), the given middle layer when there is one, a field
// boundary, and 11 passes of the given points in the active log, all styled
// in the colours the pictures use.
struct LoggedField {
  CLayer* zones;
  CLayer* log;
};
LoggedField AddLoggedField(CMapDocument& document, const field_scene::Ground& g, int zoneColumns, int passPoints,
                           CLayer* middle = nullptr) {
  CAppSettings& settings = *GetAppSettings();
  settings.m_boundaryDisplay.m_Color = RGB(0, 0, 0);
  settings.m_pathDisplay.m_Color = RGB(200, 40, 0);
  settings.m_pathDisplay.m_OffsetColor = RGB(200, 40, 0);
  document.AddLayer(field_scene::MakePictureLayer(g, u"\\Fields\\aerial.bmp", 160, 120, 420.0, 300.0, WriteFile),
                    true);
  auto* zones = new CLayer(nullptr, kLayerReadOnly);
  field_scene::AddZones(*zones, g, zoneColumns, 3, 400.0, 280.0);
  document.AddLayer(zones, false);
  if (middle) document.AddLayer(middle, false);
  auto* boundary = new CLayer(nullptr, kLayerReadOnly);
  field_scene::AddRing(*boundary, g, {{0, 0}, {400, 0}, {410, 280}, {0, 280}});
  document.AddLayer(boundary, false);
  auto* log = new CLayer(nullptr, kLayerLog);
  field_scene::AddPasses(*log, g, 380.0, 12.0, 11, passPoints);
  document.SetActiveLogLayer(log);
  for (CLayer* layer : {zones, middle, boundary, log})
    if (layer) layer->ApplyStyles();
  return LoggedField{zones, log};
}

// FNV-1a over the colour of every pixel, row by row.
std::uint64_t FrameHash(const platform::Image& image) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (std::uint32_t p : image.pixels)
    for (int i = 0; i < 3; ++i) h = (h ^ ((p >> (8 * i)) & 0xFF)) * 0x100000001b3ull;
  return h;
}

}  // namespace

TEST_F(MapViewTest, DataPanelStepsWithTheClientHeight) {
  CDataItemCatalog& catalog = UseCatalog(
      DisplayTemplate{{kItemGpsSpeed, kItemLatitude, 0, kItemSatellites, kItemQuality, kItemHeading}});
  for (int id : {kItemGpsSpeed, kItemLatitude, kItemSatellites, kItemQuality, kItemHeading})
    catalog.SetText(id, CString(u"V") + CString(std::to_string(id).c_str()));
  CMapCanvas& c = MakeCanvas(240, 240);
  struct Case {
    int height, step;
  };
  for (Case k : {Case{240, 4}, Case{210, 4}, Case{200, 3}}) {
    HDC dc = platform::CreateRecordingDC(240, k.height);
    c.DrawOverlays(dc, RECT{0, 0, 240, k.height});
    std::vector<platform::GdiCall> texts = Texts(dc);
    ASSERT_EQ(texts.size(), 20u);  // five items, label and value, shadow and ink
    // The lowest slot's value: shadow one pixel lower right, then ink.
    const platform::GdiCall& value = texts[3];
    EXPECT_EQ(value.text, u"V105");
    EXPECT_EQ(value.args[3], k.height - k.step) << k.height;
    EXPECT_EQ(value.args[1], k.height - k.step - 18);
    EXPECT_EQ(value.args[2], 240 - 5);
    EXPECT_EQ(value.args[4], static_cast<long>(DT_RIGHT | DT_SINGLELINE | DT_NOCLIP));
    EXPECT_EQ(texts[1].args[3], k.height - k.step + 1);  // the value's shadow
    EXPECT_EQ(texts[2].args[1], k.height - k.step - 29);  // the label
    EXPECT_EQ(texts[2].text, catalog.GetItemLabel(kItemHeading).GetString());
    // The empty slot 2 keeps its space above slot 1.
    EXPECT_EQ(texts[15].text, u"V101");
    EXPECT_EQ(texts[15].args[3], k.height - 5 * k.step - 29 - 3 * 28);
    DeleteDC(dc);
  }
}

TEST_F(MapViewTest, MessageLineGrowsUpwardsForTwoLines) {
  CMapCanvas& c = MakeCanvas(240, 320);
  HDC dc = platform::CreateRecordingDC(240, 320);
  c.SetMessage(u"Short");
  c.DrawOverlays(dc, RECT{0, 0, 240, 320});
  EXPECT_EQ(c.GetMessageRect().top, 320 - 16);
  EXPECT_EQ(c.GetMessageRect().bottom, 320);
  c.SetMessage(u"Unable to open comm port for GPS data. Check the port in the GPS settings.");
  c.DrawOverlays(dc, RECT{0, 0, 240, 320});
  EXPECT_LT(c.GetMessageRect().top, 320 - 16);
  EXPECT_EQ(c.GetMessageRect().bottom, 320);
  EXPECT_EQ(c.GetMessageRect().right, 240);
  EXPECT_EQ(GetPixel(dc, 2, 318), RGB(255, 255, 0));
  DeleteDC(dc);
}

TEST_F(MapViewTest, GuidanceModeWithoutGuidanceIsWhiteUnderTheOverlays) {
  Settings().m_display.m_MapMode = 2;
  CMapCanvas& c = MakeCanvas(240, 320);
  Settings().m_display.m_MapMode = 2;  // the window's creation went back to the plan view
  c.SetMessage(u"No guidance");
  c.UpdateWindow();
  c.Invalidate();
  platform::Image shot = platform::test::CaptureWindow(c.GetSafeHwnd());
  const int w = shot.width;
  EXPECT_EQ(shot.pixels[static_cast<size_t>(160 * w + 120)] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_NE(shot.pixels[static_cast<size_t>(15 * w + 15)] & 0xFFFFFF, 0xFFFFFFu);  // the view-mode button
  EXPECT_GT(CountColour(shot, 0xFFFF00), 240 * 10);                                  // the message line
}

TEST_F(MapViewTest, PlanGridNeedsCellsOfTenPixels) {
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_display.m_GridSize = 10.0;
  Settings().m_display.m_GridColor = RGB(0, 200, 0);
  CMapCanvas& c = MakeCanvas(200, 200);
  field_scene::Ground g;
  CMessageBus::Send(BusMapReferencePoint, 0, &g.corner);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  struct Case {
    double pixelsPerTenMetres;
    bool drawn;
  };
  for (Case k : {Case{8.0, false}, Case{20.0, true}}) {
    c.SetScale(static_cast<std::int32_t>(10.0 * g.unitsPerMetre / k.pixelsPerTenMetres * 200));
    c.CenterOn(g.At(55.0, 55.0));
    platform::Image shot = platform::test::CaptureWindow(c.GetSafeHwnd());
    const int green = CountColour(shot, 0x00C800);
    if (k.drawn) {
      // About ten lines each way, each the window's length.
      EXPECT_GT(green, 200 * 16);
      EXPECT_LT(green, 200 * 24);
    } else {
      EXPECT_EQ(green, 0);
    }
  }
}

TEST_F(MapViewTest, PositionRefreshDrawsOnTheKeptBackground) {
  CMapDocument document(nullptr);
  HookScope documentHook{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  auto* layer = new CountingLayer;
  document.AddLayer(layer, true);
  CMapCanvas& c = MakeCanvas(200, 200);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  field_scene::Ground g;
  CGpsFix fix = FixAt(g.At(50, 50));
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  c.UpdateWindow();
  ASSERT_EQ(layer->draws, 1);
  // The object being logged is added without drawing the layers again.
  CLineObject path(-1);
  path.AddVertex(field_scene::Vertex(g.At(40, 40)));
  path.AddVertex(field_scene::Vertex(g.At(60, 60)));
  Settings().m_pathDisplay.m_Color = RGB(200, 0, 0);
  CMessageBus::Send(BusPositionUpdated, 0, &path);
  EXPECT_EQ(layer->draws, 1);
  platform::Image shot = platform::test::CaptureWindow(c.GetSafeHwnd());
  EXPECT_GT(CountColour(shot, 0xC80000) + CountColour(shot, 0x000000), 10);
  // Nothing while a layer file is read.
  CMessageBus::Send(BusLayer, 2, u"x");
  CMessageBus::Send(BusPositionUpdated, 0, 0);
  CMessageBus::Send(BusLayer, 3, 0);
  EXPECT_EQ(layer->draws, 1);
}

// A pass being logged across the zones, under the marker, the view and flag
// buttons, the data panel and the message line, refreshed fix by fix: after
// every refresh the window shows what a full repaint of the same state shows,
// and the pictures of all the steps hash to the figure the canvas has always
// drawn.
TEST_F(MapViewTest, PositionRefreshShowsWhatAFullRepaintShows) {
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_logging.m_ScrollStyle = kFollowNone;
  Settings().m_display.m_GridSize = 20.0;
  Settings().m_pathDisplay.m_Color = RGB(200, 40, 0);
  Settings().m_pathDisplay.m_OffsetColor = RGB(200, 40, 0);
  Settings().m_userPrefs.m_UseFlags = true;
  field_scene::Ground g;
  HoldLogging(kLogStateLogging, 1, kLogTypeNone);
  CMapDocument document(nullptr);
  HookScope hooks{PM_HOOK(MapDocument)};
  SetMapDocument(&document);
  auto* zones = new CLayer(nullptr, kLayerReadOnly);
  field_scene::AddZones(*zones, g, 3, 2, 120.0, 80.0);
  document.AddLayer(zones, false);
  auto* log = new CLayer(nullptr, kLayerLog);
  field_scene::AddPasses(*log, g, 100.0, 12.0, 3, 20);
  document.SetActiveLogLayer(log);
  for (CLayer* layer : {zones, log}) layer->ApplyStyles();
  CMapObject* pass = log->GetObjects().GetTail()->value;
  int step = 0;
  // The data panel shows the speed of each fix and the pass, set as it goes.
  CDataItemCatalog& catalog = UseCatalog(DisplayTemplate{{0, 0, 0, 0, kItemGpsSpeed, kItemPassSwath}});
  catalog.SetInteger(kItemPassSwath, step);

  CMapCanvas& c = MakeCanvas(200, 160);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  c.UpdateFlagButton();
  CGpsFix fix = FixAt(g.At(110.0, 34.0));
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  c.ZoomAll();
  ShowMapCanvasMessage(u"Logging path: pass 3");
  std::uint64_t hash = 1469598103934665603ull;
  // East, a turn north and back west across the zones to the buttons, then
  // down through the data panel and the message line; two pen widths.
  const std::pair<double, double> route[] = {{114, 36}, {118, 42}, {118, 52}, {112, 60}, {80, 62},
                                             {40, 64},  {0, 70},   {-6, 76},  {-8, 60},  {40, 20},
                                             {120, -4}, {130, -8}};
  for (double width : {0.0, 3.0}) {
    Settings().m_pathDisplay.m_Width = width;
    c.Invalidate(TRUE);
    c.UpdateWindow();
    for (auto [east, north] : route) {
      ++step;
      catalog.SetInteger(kItemPassSwath, step);
      pass->AddVertex(field_scene::Vertex(g.At(east + width, north + width)));
      fix = FixAt(g.At(east + width, north + width));
      fix.m_speed = 10.0 + step;
      CMessageBus::Send(BusGps, BusGpsFix, &fix);
      CMessageBus::Send(BusPositionUpdated, 0, pass);
      const platform::Image refreshed = platform::test::CaptureWindow(c.GetSafeHwnd());
      for (std::uint32_t p : refreshed.pixels) hash = (hash ^ (p & 0xFFFFFF)) * 1099511628211ull;
      c.Invalidate(TRUE);
      const platform::Image full = platform::test::CaptureWindow(c.GetSafeHwnd());
      ASSERT_EQ(refreshed.pixels, full.pixels) << "step " << step;
    }
  }
  EXPECT_EQ(hash, 3058309275619968351ull);
}

TEST_F(MapViewTest, GuidanceViewDrawsTheLineAndTheVehicle) {
  FakeGuidance guidance;
  field_scene::Ground g;
  guidance.state.active = true;
  guidance.state.origin = g.corner;
  guidance.state.vehicleGuide = MapPoint{100000, 100000};
  guidance.state.lineGuide = {MapPoint{100300, 90000}, MapPoint{100300, 110000}};
  SetMapGuidance(&guidance);
  CDataItemCatalog& catalog = UseCatalog(DisplayTemplate{{0, 0, 0, 0, 0, kItemPassSwath}});
  Settings().m_userPrefs.m_IsMetric = true;
  CMapCanvas& c = MakeCanvas(240, 320);
  Settings().m_display.m_MapMode = 2;
  c.Invalidate();
  platform::Image shot = platform::test::CaptureWindow(c.GetSafeHwnd());
  EXPECT_GT(c.GetGuidanceScale().X, 70000);  // about 70.7 units a metre at 45°
  EXPECT_NEAR(c.GetGuidanceScale().Y, c.GetGuidanceScale().X, 100);
  EXPECT_EQ(guidance.overlays, 1);
  EXPECT_EQ(catalog.GetItemText(kItemPassSwath), CString(u"7"));
  // 15 m look-ahead: the vehicle at three quarters of the height, centred.
  POINT v;
  c.GetGuidanceDC().LPtoDP(guidance.state.vehicleGuide, v);
  EXPECT_EQ(v.x, 120);
  EXPECT_EQ(v.y, 240);
  EXPECT_GT(CountColour(shot, 0x0000FF), 320);   // the blue line
  EXPECT_GT(CountColour(shot, 0x008000), 40);    // the green vehicle
  // The plan view's window is left as it was.
  EXPECT_EQ(c.GetDC().GetWindowExt().X, kMapStartWidth);
}

// Pictures of a logged field.
TEST_F(MapViewTest, ScreenshotsOfALoggedField) {
  struct Size {
    int w, h;
  };
  SetMappingModuleOn(true);
  for (Size size : {Size{240, 320}, Size{480, 640}, Size{800, 480}}) {
    platform::SetScreenSize(size.w, size.h);
    Settings().m_userPrefs.m_IsMetric = true;
    Settings().m_display.m_GridSize = 50.0;
    Settings().m_pathDisplay.m_Width = 2.0;
    Settings().m_userPrefs.m_UseFlags = true;

    field_scene::Ground g;
    HoldLogging(kLogStateLogging, 1, kLogTypeNone);
    CMapDocument document(nullptr);
    HookScope hooks{PM_HOOK(MapDocument)};
    SetMapDocument(&document);
    AddLoggedField(document, g, 4, 120);

    CDataItemCatalog& catalog =
        UseCatalog(DisplayTemplate{{0, 0, kItemSatellites, kItemGpsSpeed, kItemCoverageArea, 0}});
    catalog.SetText(kItemCoverageArea, u"3.92 ha");

    CMapCanvas& c = MakeCanvas(size.w - 2, size.h - 2);
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    c.UpdateFlagButton();
    CGpsFix fix = FixAt(g.At(372.0, 10.0 + 10 * 12.0), 270.0);
    CMessageBus::Send(BusGps, BusGpsFix, &fix);
    c.ZoomAll();
    ShowMapCanvasMessage(u"Logging path: pass 11");
    c.UpdateWindow();

    platform::Image shot = platform::test::CaptureScreen();
    EXPECT_GT(CountColour(shot, 0xFFFF00), size.w * 8) << size.w;   // the message line
    EXPECT_GT(CountColour(shot, 0xC82800), 200) << size.w;          // the logged passes
    EXPECT_GT(CountColour(shot, 0x0000FF), 20) << size.w;           // the marker
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      const std::string name = "map_canvas_" + std::to_string(size.w) + "x" + std::to_string(size.h) + ".png";
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/" + name));
    }
    canvas_.reset();
    host_.reset();
    hooks.Restore();
  }
  SetMappingModuleOn(false);
}

// Every pixel of a full repaint of a logged field stays as it was: a picture
// scaled to the view, zone fills with outlines and labels, a field boundary
// with a wide pen, and passes logged densely enough that several points fall
// on one pixel, at the whole-field zoom and zoomed in until the passes and
// the picture run far past the clip box. A change to how any of them is drawn
// changes the hash: look at the frames (PLOTMARK_GALLERY_DIR) before taking a
// new value.
TEST_F(MapViewTest, FullRepaintKeepsEveryPixel) {
  struct Case {
    const char* name;
    double pathWidth;  // metres; 0 draws one-pixel lines
    int zoomIns;       // from the whole field, about the anchor
    double anchorEast, anchorNorth;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"whole field, wide passes", 2.0, 0, 0, 0, 3753339590973303309ull},
      {"whole field, thin passes", 0.0, 0, 0, 0, 16182397753896911263ull},
      {"zoomed in, wide passes", 2.0, 2, 190.0, 130.0, 10530143118949520874ull},
      {"zoomed in at a pass end, thin passes", 0.0, 4, 385.0, 118.0, 4816830272198100708ull},
  };
  SetMappingModuleOn(true);
  HookScope fieldHooks{ObjectKindSlot(kObjectField)};
  InstallFieldObjects();
  platform::SetScreenSize(800, 480);
  for (const Case& k : cases) {
    Settings().m_userPrefs.m_IsMetric = true;
    Settings().m_display.m_ShowGrid = false;
    Settings().m_pathDisplay.m_Width = k.pathWidth;

    field_scene::Ground g;
    CMapDocument document(nullptr);
    HookScope hooks{PM_HOOK(MapDocument), PM_HOOK(MapCanvasLinks)};
    SetMapDocument(&document);
    // Fields filled in their colours (one with a hole, one outlined only).
    auto* fields = new CLayer(nullptr, kLayerReadOnly);
    const COLORREF fieldColours[4] = {RGB(190, 225, 160), RGB(230, 200, 120), static_cast<COLORREF>(-1),
                                      RGB(120, 160, 230)};
    std::vector<CMapObject*> fieldObjects;
    for (int i = 0; i < 4; ++i) {
      CMapObject* field = fields->CreateObject(kObjectField, -1, true);
      const double e = 15.0 + i * 95.0;
      const MapPoint ring[5] = {g.At(e, 190), g.At(e + 80, 196), g.At(e + 74, 272), g.At(e + 4, 266), g.At(e, 190)};
      field->AddPoints(ring, 5);
      if (i == 1) {
        const MapPoint hole[5] = {g.At(e + 25, 215), g.At(e + 55, 215), g.At(e + 55, 245), g.At(e + 25, 245),
                                  g.At(e + 25, 215)};
        field->AddPoints(hole, 5);
      }
      fieldObjects.push_back(field);
    }
    const LoggedField field = AddLoggedField(document, g, 5, 1500, fields);
    int zone = 0;
    for (CMapObject* object : field.zones->GetObjects()) object->label.Format(u"Zone %d", ++zone);
    for (int i = 0; i < 4; ++i) fieldObjects[i]->SetColor(fieldColours[i], false);

    CMapCanvas& c = MakeCanvas(798, 478);
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    c.ZoomAll();
    const MapPoint anchor = g.At(k.anchorEast, k.anchorNorth);
    for (int i = 0; i < k.zoomIns; ++i) c.ZoomIn(&anchor);
    c.Invalidate(TRUE);
    c.UpdateWindow();

    platform::Image shot = platform::test::CaptureScreen();
    EXPECT_EQ(FrameHash(shot), k.hash) << k.name;
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      std::string name = std::string("full_repaint_") + k.name + ".png";
      for (char& ch : name)
        if (ch == ' ' || ch == ',') ch = '_';
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/" + name));
    }
    canvas_.reset();
    host_.reset();
    hooks.Restore();
  }
  fieldHooks.Restore();
  SetMappingModuleOn(false);
}
