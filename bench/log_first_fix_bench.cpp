// The first fix of a new log on the user-interface thread: the log's files
// are made then (the ".vgp" when the log layer did not make it, the channel
// table ".vsn" of the logged devices' values), where every later fix only
// appends. Two shapes, each a fresh log per run:
//   - log file: a log file whose files do not exist yet takes its first
//     channel row and record, then 20 more;
//   - log layer: a new log as the program makes one (CreateLogFiles, timed
//     as "new_log"), a pass started, its first fix through AddLogPoint with
//     two devices' values, then 20 more.
// Counters: median, 90th percentile and worst of the first fix and of the
// later fixes, in milliseconds of wall time. Goal: the first fix under 5 ms.
// The syncs the files need are the background syncer's; each run waits for
// them (untimed) before the next, so that no run waits for another's.
//
// The device root is a temporary folder below PLOTMARK_BENCH_DIR, else
// /var/tmp (the machine's own disk, so that the syncs are real ones).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "bench/bench_root.h"
#include "bench/field_fixes.h"
#include "foundation/containers/named_value.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLaterFixes = 20;

double Ms(Clock::time_point from) { return std::chrono::duration<double, std::milli>(Clock::now() - from).count(); }

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

void Report(benchmark::State& state, const char* name, const std::vector<double>& ms) {
  state.counters[std::string(name) + "_median_ms"] = Percentile(ms, 0.5);
  state.counters[std::string(name) + "_p90_ms"] = Percentile(ms, 0.9);
  state.counters[std::string(name) + "_worst_ms"] = Percentile(ms, 1.0);
}

void Put(CNamedValueTable& table, const char16_t* name, int kind, const CString& text) {
  CNamedValue& value = table.FindOrInsert(name);
  value.kind = kind;
  value.currentText = text;
}

// Two devices' values, as a rate controller and a sensor give them.
struct DeviceValues {
  CNamedValueTable rates, sensor;
  void Fill(CLogPosition& position, int fix) {
    Put(rates, u"TargetRate", 2, FormatString(u"%d.5", 100 + fix % 50));
    Put(rates, u"AppliedRateOfProduct", 2, FormatString(u"%d.25", 98 + fix % 50));
    Put(sensor, u"Status", 1, u"OK");
    position.m_valueTables.AddTail(&rates);
    position.m_valueTables.AddTail(&sensor);
  }
};

MapPoint Start() {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(45.0, -93.0, p);
  return p;
}

void BM_FirstFixOfNewLogFile(benchmark::State& state) {
  bench::UseTemporaryRoot();
  std::vector<double> first, later;
  CLineObject path(2);
  int run = 0;
  for (auto _ : state) {
    const CString log = FormatString(u"\\Logs\\file%d.vgp", run++);
    auto file = std::make_unique<CLayerLogFile>(nullptr);
    file->SetPath(log);
    DeviceValues devices;
    for (int fix = 0; fix <= kLaterFixes; ++fix) {
      CLogPosition position;
      position.SetFix(nullptr);
      devices.Fill(position, fix);
      const Clock::time_point begin = Clock::now();
      if (file->AppendChannelRow(position) <= 0 || !file->AppendRecord(kObjectPath, bench::FieldFix(fix, Start()), path))
        state.SkipWithError("append failed");
      (fix == 0 ? first : later).push_back(Ms(begin));
    }
    state.PauseTiming();
    file.reset();
    WaitForFileSyncs();
    state.ResumeTiming();
  }
  Report(state, "first_fix", first);
  Report(state, "later_fix", later);
}
BENCHMARK(BM_FirstFixOfNewLogFile)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FirstFixOfNewLogLayer(benchmark::State& state) {
  bench::UseTemporaryRoot();
  InstallLogLayerServices();
  std::vector<double> made, first, later;
  int run = 0;
  for (auto _ : state) {
    auto layer = std::make_unique<CLogLayer>(nullptr);
    layer->SetFilePath(FormatString(u"\\Logs\\layer%d.vgp", run++));
    Clock::time_point begin = Clock::now();
    layer->CreateLogFiles();
    made.push_back(Ms(begin));
    layer->StartObject(kObjectPath, kLogModeAutomatic, false);
    DeviceValues devices;
    for (int fix = 0; fix <= kLaterFixes; ++fix) {
      const CMapVertex vertex = bench::FieldFix(fix, Start());
      CLogPosition position;
      position.SetFix(nullptr);
      position.m_mapPos = vertex.position;
      position.m_headingUsed = 90.0;
      position.m_speedUsed = 12.0;
      position.m_fixTime = vertex.fixTime;
      position.m_quality = 4;
      devices.Fill(position, fix);
      begin = Clock::now();
      if (!layer->AddLogPoint(position)) state.SkipWithError("no point logged");
      (fix == 0 ? first : later).push_back(Ms(begin));
    }
    state.PauseTiming();
    layer->EndObject();
    layer.reset();
    WaitForFileSyncs();
    state.ResumeTiming();
  }
  Report(state, "new_log", made);
  Report(state, "first_fix", first);
  Report(state, "later_fix", later);
}
BENCHMARK(BM_FirstFixOfNewLogLayer)->Iterations(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
