// The binary layer log: appending records as logging does (each one written
// and flushed to the medium before the next fix), a run of 1,000,000 appends
// read back, opening a 360,000-record log (10 hours at 10 fixes a second)
// into a layer, the same log opened, loaded and drawn by a log layer, and a
// log recorded fix by fix as the logging controller records one.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>
#include <valgrind/callgrind.h>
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
#include "mapdoc/logs/log_position.h"
#include "mapdoc/objects/map_features.h"
#include "bench/bench_root.h"
#include "bench/field_fixes.h"
#include "bench/field_log.h"
#include "platform/files.h"

namespace {

MapPoint Start() { return bench::FieldStart(); }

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

// The 10-hour log of a pass length, "\Logs\tenhours<pass>.vgp", written
// once; its device path.
CString WriteTenHourLog(std::int64_t pass = 3600) {
  const CString path = FormatString(u"\\Logs\\tenhours%ld.vgp", static_cast<long>(pass));
  bench::WriteFieldLog(path, kTenHours, pass);
  return path;
}

constexpr double kBytesPerMegabyte = 1e6;

// The process's resident set now and at its peak, megabytes (10^6 bytes, as
// the counters' names say; the kernel gives kibibytes and pages).
double ResidentMegabytes(bool peak) {
  if (peak) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0 / kBytesPerMegabyte;
  }
  long pages = 0, resident = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / kBytesPerMegabyte;
}

// Opening a 10-hour log: the header check and every record into map objects.
void BM_Open360kRecordLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const std::int64_t n = kTenHours;
  const CString path = WriteTenHourLog();
  for (auto _ : state) {
    CLayer layer(nullptr, kLayerLog);
    CLayerLogFile file(nullptr);
    file.SetPath(path);
    if (!file.Open() || !file.ReadRecords(layer)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(layer.GetObjectCount());
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Open360kRecordLog)->Unit(benchmark::kMillisecond)->UseRealTime();

// The 10-hour log as the map opens it: a log layer opened and loaded from
// the file (its objects, lengths and covered ground), then drawn whole once
// into an 800 x 480 frame, for passes of 3,600, 3,000, 2,100, 1,000 and 300
// fixes (100 to 1,200 parts). Process CPU time; the peak counters are the
// process's, so run one pass length alone for the memory figure
// (--benchmark_filter=OpenLoadDraw.*/2100). Goal: at most 57 MB peak at
// every pass length.
void BM_OpenLoadDrawTenHourLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const CString path = WriteTenHourLog(state.range(0));
  InstallLogLayerServices();
  HDC hdc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(hdc, 800, 480);
  SelectObject(hdc, bitmap);
  const double before = ResidentMegabytes(false);
  for (auto _ : state) {
    auto layer = std::make_unique<CLogLayer>(nullptr);
    layer->SetFilePath(path);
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
BENCHMARK(BM_OpenLoadDrawTenHourLog)
    ->ArgName("pass")
    ->Arg(3600)
    ->Arg(3000)
    ->Arg(2100)
    ->Arg(1000)
    ->Arg(300)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();

// The process's CPU time, seconds.
double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Fixes [from, to) of the field recorded into the layer as the logging
// controller records them: a pass per object (StartObject at a pass's first
// fix, EndObject before the next pass), a fix at a time through AddLogPoint;
// with glitches, a far-off fix once every 8,000. The fixes recorded.
std::int64_t RecordFixes(CLogLayer& layer, std::int64_t from, std::int64_t to, std::int64_t pass, bool glitches) {
  CLogPosition position;
  std::int64_t recorded = 0;
  for (std::int64_t i = from; i < to; ++i) {
    const CMapVertex fix = bench::FieldFix(i, Start(), pass);
    if (i % pass == 0) {
      if (i > 0) layer.EndObject();
      layer.StartObject(kObjectPath, kLogModeAutomatic, false);
    }
    position.SetFix(nullptr);
    position.m_mapPos = fix.position;
    if (glitches && i % 8000 == 4000) {
      // 50 to 130 km away, each glitch somewhere else.
      const std::int64_t k = i / 8000;
      position.m_mapPos.X += static_cast<std::int32_t>(2600000 + k % 9 * 500000);
      position.m_mapPos.Y += static_cast<std::int32_t>(k / 9 * 500000);
    }
    position.m_headingUsed = 90.0;
    position.m_speedUsed = 12.0;
    position.m_fixTime = fix.fixTime;
    position.m_quality = 4;
    if (layer.AddLogPoint(position)) ++recorded;
  }
  return recorded;
}

// A 10-hour log recorded as the logging controller records one: a log layer
// on a new file, a pass per object (StartObject, a fix at a time through
// AddLogPoint, EndObject), with its covered ground growing beside it; and
// the same with far-off glitch fixes (a receiver's jump of some 50 km and
// back, once every 8,000 fixes: 45 in the log). The path is as wide as a
// 12 m implement, as a job sets it (width:12), or has no width, the setting
// before any job (width:0), which makes every strip a ring of two points.
// The covered ground is kept only once the perspective view has drawn it:
// view3d:1 asks for it before the first fix, as the view's first frame
// does, so that every fix files its strip; view3d:0 records for the plan
// map, and the grid is built from the objects when asked for afterwards.
// Counters: what the process grew by, per record, its peak, and the process
// CPU seconds of the recording (all taken before the grid is asked for),
// and the grid's blocks with the CPU seconds of asking for it. Goals: a peak of at most 57 MB, under 160 bytes a
// record, the glitches costing next to nothing, and passes of 300 fixes
// within 1.5x the CPU of passes of 3,600. Run one alone for the figures
// (--benchmark_filter=Record.*pass:2100/glitches:0/width:12/view3d:0).
void BM_RecordTenHourLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  InstallLogLayerServices();
  const std::int64_t pass = state.range(0);
  const bool glitches = state.range(1) != 0;
  double& width = GetAppSettings()->m_pathDisplay.m_Width;
  const double widthBefore = width;
  width = static_cast<double>(state.range(2));
  const bool view3d = state.range(3) != 0;
  for (auto _ : state) {
    DeleteFileW(u"\\Logs\\recorded.vgp");
    const double before = ResidentMegabytes(false);
    auto layer = std::make_unique<CLogLayer>(nullptr);
    layer->SetFilePath(u"\\Logs\\recorded.vgp");
    layer->CreateLogFiles();
    if (view3d) layer->GetCoverageGrid();
    const double cpuBefore = ProcessCpuSeconds();
    const std::int64_t recorded = RecordFixes(*layer, 0, kTenHours, pass, glitches);
    layer->EndObject();
    const double after = ResidentMegabytes(false);
    state.counters["cpu_s"] = ProcessCpuSeconds() - cpuBefore;
    state.counters["records"] = static_cast<double>(recorded);
    state.counters["bytes_per_record"] = (after - before) * kBytesPerMegabyte / static_cast<double>(recorded);
    state.counters["peak_rss_MB"] = ResidentMegabytes(true);
    // What the perspective view's first frame after the day pays when the
    // grid was not kept (view3d:0): the whole grid built from the objects.
    const double gridBefore = ProcessCpuSeconds();
    state.counters["coverage_blocks"] = static_cast<double>(layer->GetCoverageGrid().GetBlockCount());
    state.counters["grid_build_cpu_s"] = ProcessCpuSeconds() - gridBefore;
    layer.reset();
    WaitForFileSyncs();
  }
  width = widthBefore;
}
BENCHMARK(BM_RecordTenHourLog)
    ->ArgNames({"pass", "glitches", "width", "view3d"})
    ->Args({3600, 0, 12, 0})
    ->Args({2100, 0, 12, 0})
    ->Args({1000, 0, 12, 0})
    ->Args({300, 0, 12, 0})
    ->Args({3600, 1, 12, 0})
    ->Args({2100, 0, 0, 0})
    ->Args({3600, 1, 0, 0})
    ->Args({2100, 0, 12, 1})
    ->Args({3600, 1, 12, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// What a recorded fix costs late in the day against early: the log recorded
// up to the given hour, then the next 3,600 fixes (6 minutes, with the ends
// and starts of passes among them) measured, for passes of 300, 1,000 and
// 3,600 fixes. Counter: process CPU microseconds a fix. Goal: a fix at hour
// 10 within 1.2x of one at hour 1. For instruction counts, run one case
// under callgrind with --instr-atstart=no: only the measured fixes are
// counted (divide by 3,600), e.g.
//   valgrind --tool=callgrind --instr-atstart=no build/bench/log_file_bench
//     --benchmark_filter='RecordFixAtHour/pass:300/hour:10/'
// (one command line; the name goes on after the hour, "/iterations:1/real_time",
// so the filter ends with the hour's "/", not at the name's end)
void BM_RecordFixAtHour(benchmark::State& state) {
  bench::UseTemporaryRoot();
  InstallLogLayerServices();
  const std::int64_t pass = state.range(0), hour = state.range(1);
  constexpr std::int64_t kMeasured = 3600;
  double& width = GetAppSettings()->m_pathDisplay.m_Width;
  const double widthBefore = width;
  width = 12.0;
  for (auto _ : state) {
    state.PauseTiming();
    DeleteFileW(u"\\Logs\\recorded.vgp");
    auto layer = std::make_unique<CLogLayer>(nullptr);
    layer->SetFilePath(u"\\Logs\\recorded.vgp");
    layer->CreateLogFiles();
    const std::int64_t from = hour * 36000 - kMeasured;
    RecordFixes(*layer, 0, from, pass, false);
    state.ResumeTiming();
    const double cpuBefore = ProcessCpuSeconds();
    CALLGRIND_START_INSTRUMENTATION;
    RecordFixes(*layer, from, from + kMeasured, pass, false);
    CALLGRIND_STOP_INSTRUMENTATION;
    state.counters["cpu_us_per_fix"] = (ProcessCpuSeconds() - cpuBefore) * 1e6 / kMeasured;
    state.counters["objects"] = layer->GetObjectCount();
    state.PauseTiming();
    layer->EndObject();
    layer.reset();
    WaitForFileSyncs();
    state.ResumeTiming();
  }
  width = widthBefore;
}
BENCHMARK(BM_RecordFixAtHour)
    ->ArgNames({"pass", "hour"})
    ->ArgsProduct({{300, 1000, 3600}, {1, 10}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
