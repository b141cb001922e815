// The binary layer log: appending records as logging does (each one written
// and flushed to the medium before the next fix), a run of 1,000,000 appends
// read back, opening a 360,000-record log (10 hours at 10 fixes a second)
// into a layer, and the same log opened, loaded and drawn by a log layer.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/objects/map_features.h"
#include "bench/bench_root.h"
#include "bench/field_fixes.h"
#include "platform/files.h"

namespace {

MapPoint Start() {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(45.0, -93.0, p);
  return p;
}

CMapVertex Fix(std::int64_t i) { return bench::FieldFix(i, Start()); }

void BM_AppendFlushedRecord(benchmark::State& state) {
  bench::UseTemporaryRoot();
  DeleteFileW(u"\\Logs\\append.vgp");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\append.vgp");
  CLineObject path(2);
  std::int64_t i = 0;
  for (auto _ : state) {
    if (!file.AppendRecord(kObjectPath, Fix(i++), path)) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendFlushedRecord)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 1,000,000 appends, each flushed, then the whole log read back into a layer.
void BM_MillionAppendsReadBack(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const std::int64_t n = state.range(0);
  CLineObject path(2);
  for (auto _ : state) {
    DeleteFileW(u"\\Logs\\million.vgp");
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\million.vgp");
    auto begin = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < n; ++i) file.AppendRecord(kObjectPath, Fix(i), path);
    file.Close();
    auto appended = std::chrono::steady_clock::now();
    CLayer layer(nullptr, kLayerLog);
    if (!file.Open() || !file.ReadRecords(layer)) state.SkipWithError("read failed");
    auto read = std::chrono::steady_clock::now();
    const double appendSeconds = std::chrono::duration<double>(appended - begin).count();
    const double readSeconds = std::chrono::duration<double>(read - appended).count();
    state.counters["appends_per_s"] = static_cast<double>(n) / appendSeconds;
    state.counters["reads_per_s"] = static_cast<double>(n) / readSeconds;
    state.counters["records_read"] = static_cast<double>(file.GetReadReport().records);
  }
}
BENCHMARK(BM_MillionAppendsReadBack)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

constexpr std::int64_t kTenHours = 360000;

// The 10-hour log "\Logs\tenhours.vgp", written once, a block of records at a time.
void WriteTenHourLog() {
  static bool written = false;
  if (written) return;
  written = true;
  const std::string host = platform::DeviceToHostPath(u"\\Logs\\tenhours.vgp");
  std::FILE* out = std::fopen(host.c_str(), "wb");
  if (!out) return;
  std::fwrite("VGP\0\4\0\0\0\0\0\0\0\0\0\0\0", 1, 16, out);
  CLineObject path(2);
  std::vector<std::uint8_t> block(3600 * 96);
  for (std::int64_t i = 0; i < kTenHours; i += 3600) {
    for (std::int64_t k = 0; k < 3600; ++k)
      CLayerLogFile::EncodeRecord(block.data() + k * 96, kObjectPath, Fix(i + k), path, false);
    std::fwrite(block.data(), 1, block.size(), out);
  }
  std::fclose(out);
}

// The process's resident set now and at its peak, megabytes.
double ResidentMegabytes(bool peak) {
  if (peak) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
  }
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Opening a 10-hour log: the header check and every record into map objects.
void BM_Open360kRecordLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const std::int64_t n = kTenHours;
  WriteTenHourLog();
  for (auto _ : state) {
    CLayer layer(nullptr, kLayerLog);
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\tenhours.vgp");
    if (!file.Open() || !file.ReadRecords(layer)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(layer.GetObjectCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Open360kRecordLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 10-hour log as the map opens it: a log layer opened and loaded from
// the file (its objects, lengths and covered ground), then drawn whole once
// into an 800 x 480 frame. Process CPU time; the peak counters are the
// process's, so run this one alone (--benchmark_filter=OpenLoadDraw) for
// the memory figure.
void BM_OpenLoadDrawTenHourLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  WriteTenHourLog();
  InstallLogLayerServices();
  HDC hdc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, 800, 480);
  SelectObject(hdc, bitmap);
  const double before = ResidentMegabytes(false);
  for (auto _ : state) {
    auto layer = std::make_unique<CLogLayer>(nullptr);
    layer->SetFilePath(u"\\Logs\\tenhours.vgp");
    if (!layer->Open(nullptr, true) || !layer->Load(nullptr, false)) state.SkipWithError("load failed");
    RECT box = kEmptyObjectBounds;
    for (auto* node = layer->GetObjects().GetHead(); node; node = node->next) {
      RECT r;
      node->value->GetBounds(r, true);
      box = RECT{std::min(box.left, r.left), std::min(box.top, r.top), std::max(box.right, r.right),
                 std::max(box.bottom, r.bottom)};
    }
    CMapDC dc;
    dc.SetWindowOrg({box.left, box.top});
    dc.SetWindowExt({box.right - box.left + 1, (box.right - box.left + 1) * 480 / 800});
    dc.SetViewportExt(800, 480);
    layer->Draw(dc, hdc);
    state.counters["peak_rss_MB"] = ResidentMegabytes(true);
    state.counters["peak_growth_MB"] = ResidentMegabytes(true) - before;
  }
  DeleteDC(hdc);
  DeleteObject(bitmap);
  state.SetItemsProcessed(state.iterations() * kTenHours);
}
BENCHMARK(BM_OpenLoadDrawTenHourLog)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
