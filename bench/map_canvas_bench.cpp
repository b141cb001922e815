// The map canvas at 800 x 480: a full repaint of a field holding a logged
// path of 360,000 points (120 passes of 3,000), 1,000 soil-zone polygons and
// an aerial picture, shown whole; the position refresh after one new fix,
// which adds the extended pass to the kept plan background; and the
// perspective view of the same passes read from a binary log, with the
// 360,000 strips of their coverage and the zones (goal: under 16 ms a frame
// on one core).
//
// Where cairo was found at configure time, BM_FullRepaintCairo draws the same
// frame with cairo beside the canvas (goal: the canvas at least 3x cairo
// without antialiasing). It reads its geometry, colours and pen widths from
// the same scene objects once, outside the timed loop, and every frame does
// what the canvas does: it fills a kept 800 x 480 background white, draws
// the plan grid, scales the 1,024 x 768 picture into its placement with the
// nearest-pixel filter, strokes the 1,000 zone outlines (the canvas fills no
// zone) and the 120 passes, each as one path in its colour and pen width,
// through the canvas's map-to-pixel transform (a cairo matrix), copies the
// background into the frame, draws the position marker and the view button
// on it and copies the frame into the window's surface; CAIRO_ANTIALIAS_NONE
// throughout, every surface made once. One stroke a shape, as the canvas
// draws them: shapes of one style joined into one path stroke 7x slower.
// With PLOTMARK_BENCH_PNG_DIR set, both sides write a picture of their frame
// there once, before timing (map_canvas.png, map_canvas_cairo.png): 98 % of
// their pixels agree, the rest are one-pixel line ends.
//
// The full repaint's goal is counted in instructions, which hold on a loaded
// machine where CPU time does not: run BM_FullRepaint alone under
//   valgrind --tool=callgrind --toggle-collect='CWnd::UpdateWindow()'
//            --dump-after='CWnd::UpdateWindow()'
// and read the second dump (the first repaint also loads the buttons' art).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/map_canvas.h"
#include "platform/files.h"
#include "platform/gdi/image.h"
#include "testing/field_scene.h"

#ifdef PLOTMARK_HAVE_CAIRO
#include <cairo.h>

#include "foundation/ui/artwork.h"
#include "positioning/coords/map_projection.h"
#endif

namespace {

void WriteDevice(const CString& path, const std::string& bytes) {
  std::string host = platform::DeviceToHostPath(path.view());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream(host, std::ios::binary) << bytes;
}

class Host : public CWnd {
 public:
  Host() { CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 800, 480, nullptr, 0); }
};

// A shown map canvas whose client area is 800 x 480.
std::unique_ptr<CMapCanvas> MakeCanvas(Host& host) {
  auto canvas = std::make_unique<CMapCanvas>();
  canvas->Create(&host, RECT{0, 0, 800, 480});
  RECT client;
  canvas->GetClientRect(&client);
  canvas->MoveWindow(0, 0, 800 + 800 - client.right, 480 + 480 - client.bottom);
  CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  return canvas;
}

struct Scene {
  std::unique_ptr<Host> host;
  std::unique_ptr<CMapDocument> document;
  std::unique_ptr<CMapCanvas> canvas;
  CMapObject* lastPass = nullptr;
  std::vector<CMapVertex> lastPassVertices;  // as made
  std::vector<CLayer*> drawOrder;  // the picture, the zones, the log: as the canvas draws them
  field_scene::Ground ground;
  int points = 0;

  Scene() {
    const std::string root = std::filesystem::temp_directory_path() / "plotmark-canvas-bench";
    std::filesystem::create_directories(root);
    platform::SetDeviceRoot(root);
    platform::SetScreenSize(800, 480);
    GetAppSettings()->m_userPrefs.m_IsMetric = true;
    host = std::make_unique<Host>();
    document = std::make_unique<CMapDocument>(nullptr);
    SetMapDocument(document.get());
    CLayer* picture =
        field_scene::MakePictureLayer(ground, u"\\Bench\\aerial.bmp", 1024, 768, 1260.0, 1460.0, WriteDevice);
    document->AddLayer(picture, true);
    auto* zones = new CLayer(nullptr, kLayerReadOnly);
    field_scene::AddZones(*zones, ground, 40, 25, 1250.0, 1450.0);
    document->AddLayer(zones, false);
    auto* log = new CLayer(nullptr, kLayerLog);
    points = field_scene::AddPasses(*log, ground, 1200.0, 12.0, 120, 3000);
    document->SetActiveLogLayer(log);
    for (CLayer* layer : {zones, log}) layer->ApplyStyles();
    drawOrder = {picture, zones, log};
    lastPass = log->GetObjects().GetTail()->value;
    for (lastPass->FirstVertex(false); lastPass->HasVertex(); lastPass->NextVertex())
      lastPassVertices.push_back(*lastPass->CurrentVertex());
    canvas = MakeCanvas(*host);
    CGpsFix fix;
    fix.Reset();
    fix.m_mapPos = ground.At(10.0, 10.0 + 119 * 12.0);
    fix.m_headingUsed = 90.0;
    CMessageBus::Send(BusGps, BusGpsFix, &fix);
    canvas->ZoomAll();
    canvas->UpdateWindow();
  }
};

Scene& TheScene() {
  static Scene* scene = new Scene;
  return *scene;
}

// The folder for the pictures of the frames, or empty.
std::string PictureFolder() {
  const char* dir = std::getenv("PLOTMARK_BENCH_PNG_DIR");
  return dir ? dir : "";
}

void BM_FullRepaint(benchmark::State& state) {
  Scene& s = TheScene();
  static bool pictured = false;
  if (!pictured && !PictureFolder().empty()) {
    pictured = true;
    platform::WritePngFile(PictureFolder() + "/map_canvas.png", platform::ImageFromBitmap(s.canvas->GetFrameBuffer()));
  }
  for (auto _ : state) {
    s.canvas->Invalidate(TRUE);
    s.canvas->UpdateWindow();
  }
  state.counters["path_points"] = s.points;
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

#ifdef PLOTMARK_HAVE_CAIRO
// The full-repaint scene for cairo: the same objects' vertices in map units,
// their colours and pen widths, the picture and its placement, the marker and
// the view button, and the canvas's transform as a cairo matrix.
struct CairoScene {
  struct Line {
    std::vector<double> xy;  // map units, x then y
    double r, g, b;
    double width;  // pixels
  };
  std::vector<Line> lines;  // zones first, then passes, in the canvas's order
  // The plan grid in pixels: the x of each vertical line, the y of each
  // horizontal one, and where they end.
  std::vector<int> gridX, gridY;
  int gridRight = 0, gridBottom = 0;
  double gridR = 0, gridG = 0, gridB = 0;
  cairo_surface_t* picture = nullptr;
  cairo_pattern_t* picturePattern = nullptr;  // the picture, nearest-pixel filter
  double pictureLeft = 0, pictureTop = 0, pictureRight = 0, pictureBottom = 0;  // map units
  cairo_surface_t* button = nullptr;
  cairo_surface_t* background = nullptr;
  cairo_surface_t* frame = nullptr;
  cairo_surface_t* window = nullptr;
  cairo_matrix_t toPixels;
  double markerX = 0, markerY = 0;  // map units
  int markerHalf = 0;
  double markerR = 0, markerG = 0, markerB = 0;

  explicit CairoScene(Scene& s) {
    // Draw once so that every shape has its pen width for this view.
    s.canvas->Invalidate(TRUE);
    s.canvas->UpdateWindow();
    const CMapDC& dc = s.canvas->GetDC();
    const MapPoint org = dc.GetWindowOrg(), ext = dc.GetWindowExt();
    const POINT vorg = dc.GetViewportOrg(), vext = dc.GetViewportExt();
    const double sx = static_cast<double>(vext.x) / ext.X, sy = static_cast<double>(vext.y) / ext.Y;
    // Integer pixels are pixel centres, as the canvas draws them.
    cairo_matrix_init(&toPixels, sx, 0.0, 0.0, sy, vorg.x - org.X * sx + 0.5, vorg.y - org.Y * sy + 0.5);
    for (CLayer* layer : s.drawOrder) {
      if (HBITMAP bitmap = layer->GetPicture()) {
        const platform::Image image = platform::ImageFromBitmap(bitmap);
        picture = cairo_image_surface_create(CAIRO_FORMAT_RGB24, image.width, image.height);
        cairo_surface_flush(picture);
        unsigned char* data = cairo_image_surface_get_data(picture);
        const int stride = cairo_image_surface_get_stride(picture);
        for (int y = 0; y < image.height; ++y)
          std::copy_n(&image.pixels[static_cast<size_t>(y) * image.width], image.width,
                      reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride));
        cairo_surface_mark_dirty(picture);
        picturePattern = cairo_pattern_create_for_surface(picture);
        cairo_pattern_set_filter(picturePattern, CAIRO_FILTER_NEAREST);
        const RECT& at = layer->GetPicturePlacement();
        pictureLeft = at.left, pictureTop = at.top, pictureRight = at.right, pictureBottom = at.bottom;
      }
      for (auto* node = layer->GetObjects().GetHead(); node; node = node->next) {
        auto* shape = dynamic_cast<CShapeObject*>(node->value);
        if (!shape) continue;
        // One line: the offset colour when the offset line is asked for and
        // the shape has no offsets, as the canvas draws it.
        const COLORREF c = shape->ShowOffsetLine() && !shape->HasOffsets() ? shape->GetOffsetColor()
                                                                           : shape->GetColor();
        Line line{{}, GetRValue(c) / 255.0, GetGValue(c) / 255.0, GetBValue(c) / 255.0,
                  static_cast<double>(std::max(1, shape->GetPenWidth()))};
        for (const CMapVertex& v : shape->GetVertexList()) {
          line.xy.push_back(v.position.X);
          line.xy.push_back(v.position.Y);
        }
        lines.push_back(std::move(line));
      }
    }
    const CDisplaySettings& display = GetAppSettings()->m_display;
    if (display.m_ShowGrid) PlaceGrid(*s.canvas, display);
    markerX = s.canvas->GetVehiclePosition().X, markerY = s.canvas->GetVehiclePosition().Y;
    markerHalf = static_cast<int>(display.m_MarkerSize) / 2;
    markerR = GetRValue(display.m_MarkerColor) / 255.0;
    markerG = GetGValue(display.m_MarkerColor) / 255.0;
    markerB = GetBValue(display.m_MarkerColor) / 255.0;
    // The view button: its picture where its mask is black.
    RasterImage mask, art;
    LoadBitmapResource(IDB_VIEWMODE_MASK, mask);
    LoadBitmapResource(IDB_VIEWMODE_2D, art);
    button = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, art.width, art.height);
    cairo_surface_flush(button);
    unsigned char* data = cairo_image_surface_get_data(button);
    const int stride = cairo_image_surface_get_stride(button);
    for (int y = 0; y < art.height; ++y)
      for (int x = 0; x < art.width; ++x) {
        const bool shown = y < mask.height && x < mask.width && (mask.At(x, y) & 0xFFFFFF) == 0;
        reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * stride)[x] =
            shown ? 0xFF000000u | (art.At(x, y) & 0xFFFFFF) : 0u;
      }
    cairo_surface_mark_dirty(button);
    for (cairo_surface_t** surface : {&background, &frame, &window})
      *surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 800, 480);
  }

  // The grid lines as the canvas places them: one every grid size east and
  // north of the reference point, over the whole window.
  void PlaceGrid(CMapCanvas& canvas, const CDisplaySettings& display) {
    const MapPoint ref = canvas.GetReferencePoint();
    const double size = display.m_GridSize;
    if (ref.X < 0 || ref.Y < 0 || !(size > 0.0)) return;
    const bool feet = !IsMetric();
    CMapProjection& projection = *GetMapProjection();
    const CMapDC& dc = canvas.GetDC();
    const MapPoint o = dc.GetWindowOrg(), e = dc.GetWindowExt();
    const MapPoint br{o.X + e.X, o.Y + e.Y};
    std::int64_t n = static_cast<std::int64_t>(projection.Distance(o, MapPoint{o.X, ref.Y}, feet) / size);
    if (ref.Y < o.Y) n = -n;
    MapPoint a = ref;
    projection.OffsetNorth(a, static_cast<double>(n + 1) * size, feet);
    n = static_cast<std::int64_t>(projection.Distance(MapPoint{o.X, a.Y}, a, feet) / size);
    if (o.X < a.X) n = -n;
    projection.OffsetEast(a, static_cast<double>(n - 1) * size, feet);
    POINT corner, q;
    dc.LPtoDP(br, corner);
    gridRight = corner.x, gridBottom = corner.y;
    MapPoint p = a;
    for (std::int32_t last = 0; p.X < br.X && last < p.X; projection.OffsetEast(p, size, feet)) {
      dc.LPtoDP(p, q);
      gridX.push_back(q.x);
      last = p.X;
    }
    p = a;
    for (std::int32_t last = 0; p.Y < br.Y && last < p.Y; projection.OffsetNorth(p, -size, feet)) {
      dc.LPtoDP(p, q);
      gridY.push_back(q.y);
      last = p.Y;
    }
    gridR = GetRValue(display.m_GridColor) / 255.0;
    gridG = GetGValue(display.m_GridColor) / 255.0;
    gridB = GetBValue(display.m_GridColor) / 255.0;
  }
};

// One frame, as the canvas draws it.
__attribute__((noinline)) void CairoRepaint(CairoScene& scene) {
  cairo_t* cr = cairo_create(scene.background);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
  cairo_paint(cr);
  // The grid: one-pixel lines through pixel centres.
  if (!scene.gridX.empty() || !scene.gridY.empty()) {
    for (int x : scene.gridX) {
      cairo_move_to(cr, x + 0.5, 0.0);
      cairo_line_to(cr, x + 0.5, scene.gridBottom);
    }
    for (int y : scene.gridY) {
      cairo_move_to(cr, 0.0, y + 0.5);
      cairo_line_to(cr, scene.gridRight, y + 0.5);
    }
    cairo_set_line_width(cr, 1.0);
    cairo_set_source_rgb(cr, scene.gridR, scene.gridG, scene.gridB);
    cairo_stroke(cr);
  }
  if (scene.picture) {
    double left = scene.pictureLeft, top = scene.pictureTop, right = scene.pictureRight,
           bottom = scene.pictureBottom;
    cairo_matrix_transform_point(&scene.toPixels, &left, &top);
    cairo_matrix_transform_point(&scene.toPixels, &right, &bottom);
    // On whole pixels; each pixel takes the picture's pixel under its
    // top-left corner, as the canvas's stretch does.
    left = std::floor(left), top = std::floor(top), right = std::floor(right), bottom = std::floor(bottom);
    cairo_matrix_t toPicture;
    cairo_matrix_init_scale(&toPicture, cairo_image_surface_get_width(scene.picture) / (right - left),
                            cairo_image_surface_get_height(scene.picture) / (bottom - top));
    cairo_matrix_translate(&toPicture, -(left + 0.5), -(top + 0.5));
    cairo_pattern_set_matrix(scene.picturePattern, &toPicture);
    cairo_set_source(cr, scene.picturePattern);
    cairo_rectangle(cr, left, top, right - left, bottom - top);
    cairo_fill(cr);
  }
  // Wide pens have round ends and joins, as the canvas draws them; a
  // one-pixel line has the cheapest.
  for (const CairoScene::Line& line : scene.lines) {
    cairo_set_matrix(cr, &scene.toPixels);
    const double* p = line.xy.data();
    const size_t n = line.xy.size() / 2;
    if (n < 2) continue;
    cairo_move_to(cr, p[0], p[1]);
    for (size_t i = 1; i < n; ++i) cairo_line_to(cr, p[2 * i], p[2 * i + 1]);
    cairo_identity_matrix(cr);  // the width in pixels
    cairo_set_line_width(cr, line.width);
    cairo_set_line_cap(cr, line.width > 1.0 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, line.width > 1.0 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_BEVEL);
    cairo_set_source_rgb(cr, line.r, line.g, line.b);
    cairo_stroke(cr);
  }
  cairo_destroy(cr);

  cr = cairo_create(scene.frame);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, scene.background, 0.0, 0.0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // The marker: a cross and a ring, one pixel wide.
  double x = scene.markerX, y = scene.markerY;
  cairo_matrix_transform_point(&scene.toPixels, &x, &y);
  x = std::floor(x) + 0.5, y = std::floor(y) + 0.5;
  const int h = scene.markerHalf;
  cairo_set_source_rgb(cr, scene.markerR, scene.markerG, scene.markerB);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, x - h, y);
  cairo_line_to(cr, x + h, y);
  cairo_move_to(cr, x, y - h);
  cairo_line_to(cr, x, y + h);
  cairo_stroke(cr);
  cairo_arc(cr, x, y, h / 2, 0.0, 2 * 3.141592653589793);
  cairo_stroke(cr);
  cairo_set_source_surface(cr, scene.button, 5.0, 5.0);
  cairo_paint(cr);
  cairo_destroy(cr);

  cr = cairo_create(scene.window);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, scene.frame, 0.0, 0.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(scene.window);
}

void BM_FullRepaintCairo(benchmark::State& state) {
  Scene& s = TheScene();
  static CairoScene* scene = new CairoScene(s);
  static bool pictured = false;
  if (!pictured && !PictureFolder().empty()) {
    pictured = true;
    CairoRepaint(*scene);
    cairo_surface_write_to_png(scene->window, (PictureFolder() + "/map_canvas_cairo.png").c_str());
  }
  for (auto _ : state) CairoRepaint(*scene);
  state.counters["path_points"] = s.points;
}
BENCHMARK(BM_FullRepaintCairo)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
#endif

// Each run starts from the scene as made, with the last pass (3,000 points)
// driven on for the argument's number of points more (0.1 m apart: 3,000 or
// 12,000 points, 5 or 20 minutes at 10 Hz) and the frame drawn in full; its
// 1,000 fixes (100 s) each add 0.1 m to the pass and refresh, so a run
// measures passes of 3,000 to 4,000 or 12,000 to 13,000 points, whatever the
// number of runs. The refresh draws the whole pass again.
void BM_PositionRefreshAfterOneFix(benchmark::State& state) {
  Scene& s = TheScene();
  CLayer* log = s.drawOrder.back();
  log->RemoveObject(s.lastPass);
  s.lastPass = log->CreateObject(kObjectPath, -1, true);
  for (const CMapVertex& v : s.lastPassVertices) s.lastPass->AddVertex(v);
  const field_scene::Ground& g = s.ground;
  double east = 10.0;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    east += 0.1;
    s.lastPass->AddVertex(field_scene::Vertex(g.At(east, 10.0 + 119 * 12.0)));
  }
  s.canvas->Invalidate(TRUE);
  s.canvas->UpdateWindow();
  for (auto _ : state) {
    east += 0.1;
    s.lastPass->AddVertex(field_scene::Vertex(g.At(east, 10.0 + 119 * 12.0)));
    CMessageBus::Send(BusPositionUpdated, 0, s.lastPass);
  }
  state.counters["pass_points"] = s.lastPass->GetVertexCount();
}
BENCHMARK(BM_PositionRefreshAfterOneFix)
    ->Arg(0)
    ->Arg(9000)
    ->Iterations(1000)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime();

// The passes written to a binary log and read back by a log layer, which
// files a 12 m strip of coverage for every segment.
struct PerspectiveScene {
  std::unique_ptr<Host> host;
  std::unique_ptr<CMapDocument> document;
  std::unique_ptr<CMapCanvas> canvas;
  field_scene::Ground ground;
  std::size_t coverage = 0;

  PerspectiveScene() {
    const std::string root = std::filesystem::temp_directory_path() / "plotmark-canvas-bench";
    std::filesystem::create_directories(root + "/Bench");
    platform::SetDeviceRoot(root);
    platform::SetScreenSize(800, 480);
    CAppSettings& settings = *GetAppSettings();
    settings.m_userPrefs.m_IsMetric = true;
    settings.m_pathDisplay.m_Width = 12.0;
    settings.m_display.m_3DFilled = true;
    settings.m_display.m_ShowGrid = true;
    settings.m_display.m_GridSize = 20.0;
    {
      CLayer passes(nullptr, kLayerLog);
      field_scene::AddPasses(passes, ground, 1200.0, 12.0, 120, 3000);
      int pass = 0;
      for (auto* node = passes.GetObjects().GetHead(); node; node = node->next, ++pass)
        for (node->value->FirstVertex(false); node->value->HasVertex(); node->value->NextVertex())
          node->value->CurrentVertex()->heading = pass % 2 ? 270.0 : 90.0;
      CLayerLogFile file(nullptr);
      file.SetPath(u"\\Bench\\passes.vgp");
      file.SaveAll(passes);
    }
    InstallLogLayerServices();
    host = std::make_unique<Host>();
    document = std::make_unique<CMapDocument>(nullptr);
    auto* zones = new CLayer(nullptr, kLayerReadOnly);
    field_scene::AddZones(*zones, ground, 40, 25, 1250.0, 1450.0);
    document->AddLayer(zones, false);
    zones->ApplyStyles();
    auto* log = new CLogLayer(nullptr);
    log->SetFilePath(u"\\Bench\\passes.vgp");
    log->Open(nullptr, true);
    log->Load(nullptr, false);
    coverage = log->GetCoverageGrid().GetItemCount();
    document->SetActiveLogLayer(log);
    canvas = MakeCanvas(*host);
  }
};

void BM_PerspectiveRepaint(benchmark::State& state) {
  static PerspectiveScene* scene = new PerspectiveScene;
  CMapDocument* previous = GetMapDocument();
  SetMapDocument(scene->document.get());
  CAppSettings& settings = *GetAppSettings();
  settings.m_display.m_MapMode = 1;
  // Driving east along pass 61, in the middle of the field.
  CGpsFix fix;
  fix.Reset();
  fix.m_mapPos = scene->ground.At(600.0, 10.0 + 60 * 12.0);
  fix.m_headingUsed = 90.0;
  CMessageBus::Send(BusGps, BusGpsFix, &fix);
  for (auto _ : state) {
    scene->canvas->Invalidate(TRUE);
    scene->canvas->UpdateWindow();
  }
  settings.m_display.m_MapMode = 0;
  SetMapDocument(previous);
  state.counters["coverage_strips"] = static_cast<double>(scene->coverage);
}
BENCHMARK(BM_PerspectiveRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
