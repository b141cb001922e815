// The map canvas at 800 x 480: a full repaint of a field holding a logged
// path of 360,000 points (120 passes of 3,000), 1,000 soil-zone polygons and
// an aerial picture, shown whole; the position refresh after one new fix,
// which adds the extended pass to the kept plan background; and the
// perspective view of the same passes read from a binary log, with the
// 360,000 strips of their coverage and the zones (goal: under 16 ms a frame
// on one core).
//
// The full repaint's goal is counted in instructions, which hold on a loaded
// machine where CPU time does not: run BM_FullRepaint alone under
//   valgrind --tool=callgrind --toggle-collect='CWnd::UpdateWindow()'
//            --dump-after='CWnd::UpdateWindow()'
// and read the second dump (the first repaint also loads the buttons' art).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/map_canvas.h"
#include "platform/files.h"
#include "testing/field_scene.h"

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
    document->AddLayer(
        field_scene::MakePictureLayer(ground, u"\\Bench\\aerial.bmp", 1024, 768, 1260.0, 1460.0, WriteDevice), true);
    auto* zones = new CLayer(nullptr, kLayerReadOnly);
    field_scene::AddZones(*zones, ground, 40, 25, 1250.0, 1450.0);
    document->AddLayer(zones, false);
    auto* log = new CLayer(nullptr, kLayerLog);
    points = field_scene::AddPasses(*log, ground, 1200.0, 12.0, 120, 3000);
    document->SetActiveLogLayer(log);
    for (CLayer* layer : {zones, log}) layer->ApplyStyles();
    lastPass = log->GetObjects().GetTail()->value;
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

void BM_FullRepaint(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    s.canvas->Invalidate(TRUE);
    s.canvas->UpdateWindow();
  }
  state.counters["path_points"] = s.points;
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_PositionRefreshAfterOneFix(benchmark::State& state) {
  Scene& s = TheScene();
  double east = 10.0;
  for (auto _ : state) {
    east += 0.1;
    field_scene::Ground& g = s.ground;
    s.lastPass->AddVertex(field_scene::Vertex(g.At(east, 10.0 + 119 * 12.0)));
    CMessageBus::Send(BusPositionUpdated, 0, s.lastPass);
  }
}
BENCHMARK(BM_PositionRefreshAfterOneFix)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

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
