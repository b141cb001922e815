// The first fix of a new log on the user-interface thread: the log's files
// are made then (the ".vgp" when the log layer did not make it, the channel
// table ".vsn" of the logged devices' values), where every later fix only
// appends. Two shapes, each a fresh log per run:
//   - log file: a log file whose files do not exist yet takes its first
//     channel row and record, then 20 more;
//   - log layer: new logs as the program makes them for 1, 4 and 8 logged
//     devices, a log layer each (CreateLogFiles, timed as "new_log", and
//     the calling thread's CPU time of it as "new_log_cpu"), a pass
//     started in each, the first fix through every layer's AddLogPoint with
//     its device's values (a rate controller's and a sensor's), then 20 more.
// Counters: median, 90th percentile and worst of the first fix and of the
// later fixes, in milliseconds of wall time. Goal: the first fix under 5 ms
// of wall time and 2 ms of CPU with 8 devices. Under callgrind with
// --instr-atstart=no only the first fixes are counted (40 runs' worth).
// The syncs the files need are the background syncer's; each run waits for
// them (untimed) before the next, so that no run waits for another's.
//
// A crowded folder (50,000 and 200,000 files, a log folder after years of
// days): each run is a program start as far as that folder goes. The folder
// gets a name not seen before (its kept names, if any, go with the old one),
// the start-up sweep of temporaries reads it ("sweep"), and at once, as a
// user who starts logging in the first second after the start, the first new
// file is made there ("first_new_file") and then 8 new logs, one after the
// other (the log layer's files, each "new_log"). Counters: the calling
// (user-interface) thread's wall and CPU time of each, medians and worst,
// and "longest_stall", the longest of the first file and the 8 logs in each
// run. Goal: each of them under 5 ms of wall time, the first as much as the
// later ones (no new file waits for, or does, a read of the folder).
// The device root is a temporary folder below PLOTMARK_BENCH_DIR, else
// /var/tmp (the machine's own disk, so that the syncs are real ones).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <map>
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

// The calling thread's CPU time, milliseconds.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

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

// Several logged devices, each with its own log layer: the first fix (and
// every later one) is the sum of the layers' fixes.
void BM_FirstFixOfNewLogLayer(benchmark::State& state) {
  bench::UseTemporaryRoot();
  InstallLogLayerServices();
  const int count = static_cast<int>(state.range(0));
  std::vector<double> made, madeCpu, first, later, firstCpu;
  int run = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<CLogLayer>> layers;
    std::vector<DeviceValues> devices(static_cast<size_t>(count));
    double making = 0, makingCpu = 0;
    for (int d = 0; d < count; ++d) {
      layers.push_back(std::make_unique<CLogLayer>(nullptr));
      layers.back()->SetFilePath(FormatString(u"\\Logs\\layer%d_%d.vgp", run, d));
      const Clock::time_point begin = Clock::now();
      const double cpu = ThreadCpuMs();
      layers.back()->CreateLogFiles();
      makingCpu += ThreadCpuMs() - cpu;
      making += Ms(begin);
      layers.back()->StartObject(kObjectPath, kLogModeAutomatic, false);
    }
    ++run;
    made.push_back(making);
    madeCpu.push_back(makingCpu);
    for (int fix = 0; fix <= kLaterFixes; ++fix) {
      const CMapVertex vertex = bench::FieldFix(fix, Start());
      const Clock::time_point begin = Clock::now();
      const double cpu = ThreadCpuMs();
      if (fix == 0) CALLGRIND_START_INSTRUMENTATION;
      for (int d = 0; d < count; ++d) {
        CLogPosition position;
        position.SetFix(nullptr);
        position.m_mapPos = vertex.position;
        position.m_headingUsed = 90.0;
        position.m_speedUsed = 12.0;
        position.m_fixTime = vertex.fixTime;
        position.m_quality = 4;
        devices[static_cast<size_t>(d)].Fill(position, fix);
        if (!layers[static_cast<size_t>(d)]->AddLogPoint(position)) state.SkipWithError("no point logged");
      }
      if (fix == 0) CALLGRIND_STOP_INSTRUMENTATION;
      (fix == 0 ? first : later).push_back(Ms(begin));
      if (fix == 0) firstCpu.push_back(ThreadCpuMs() - cpu);
    }
    state.PauseTiming();
    for (auto& layer : layers) layer->EndObject();
    layers.clear();
    WaitForFileSyncs();
    state.ResumeTiming();
  }
  Report(state, "new_log", made);
  Report(state, "new_log_cpu", madeCpu);
  Report(state, "first_fix", first);
  Report(state, "later_fix", later);
  Report(state, "first_fix_cpu", firstCpu);
  state.counters["devices"] = count;
}
BENCHMARK(BM_FirstFixOfNewLogLayer)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A folder below the bench root with `count` empty files, made once per
// count; returns its current device name.
CString CrowdedFolder(int count) {
  static std::map<int, CString> made;
  auto it = made.find(count);
  if (it != made.end()) return it->second;
  const CString folder = FormatString(u"\\Crowded%d_0", count);
  platform::CreateDeviceFolders(folder.view());
  const std::string host = platform::DeviceToHostPath(folder.view());
  for (int i = 0; i < count; ++i) {
    const std::string name = host + "/Field_" + std::to_string(100000 + i) + (i % 2 ? ".vgp" : ".vsn");
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  return made[count] = folder;
}

void BM_FirstNewFileInCrowdedFolder(benchmark::State& state) {
  bench::UseTemporaryRoot();
  InstallLogLayerServices();
  constexpr int kNewLogs = 8;
  const int count = static_cast<int>(state.range(0));
  CString folder = CrowdedFolder(count);
  std::vector<double> sweep, sweepCpu, firstFile, firstFileCpu, newLog, newLogCpu, longest;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const CString renamed = FormatString(u"\\Crowded%d_%d", count, ++run);
    if (!MoveFileW(folder, renamed)) state.SkipWithError("the folder could not be renamed");
    folder = renamed;
    state.ResumeTiming();

    Clock::time_point begin = Clock::now();
    double cpu = ThreadCpuMs();
    platform::RemoveStaleTemporaryFiles(folder);
    sweep.push_back(Ms(begin));
    sweepCpu.push_back(ThreadCpuMs() - cpu);

    const CString file = folder + FormatString(u"\\Day_%d.txt", run);
    begin = Clock::now();
    cpu = ThreadCpuMs();
    if (!platform::WriteFileAtomicallySyncingSoon(file, "day", 3)) state.SkipWithError("no new file");
    firstFile.push_back(Ms(begin));
    firstFileCpu.push_back(ThreadCpuMs() - cpu);
    double stall = firstFile.back();

    std::vector<std::unique_ptr<CLogLayer>> layers;
    for (int l = 0; l < kNewLogs; ++l) {
      layers.push_back(std::make_unique<CLogLayer>(nullptr));
      layers.back()->SetFilePath(folder + FormatString(u"\\Day_%d_%d.vgp", run, l));
      begin = Clock::now();
      cpu = ThreadCpuMs();
      if (!layers.back()->CreateLogFiles()) state.SkipWithError("no new log");
      newLog.push_back(Ms(begin));
      newLogCpu.push_back(ThreadCpuMs() - cpu);
      stall = std::max(stall, newLog.back());
    }
    longest.push_back(stall);

    state.PauseTiming();
    layers.clear();
    WaitForFileSyncs();
    DeleteFileW(file);
    for (int l = 0; l < kNewLogs; ++l)
      for (const char16_t* ext : {u".vgp", u".vdt", u".vsn", u".gpe"})
        DeleteFileW(folder + FormatString(u"\\Day_%d_%d", run, l) + ext);
    state.ResumeTiming();
  }
  Report(state, "sweep", sweep);
  Report(state, "sweep_cpu", sweepCpu);
  Report(state, "first_new_file", firstFile);
  Report(state, "first_new_file_cpu", firstFileCpu);
  Report(state, "new_log", newLog);
  Report(state, "new_log_cpu", newLogCpu);
  Report(state, "longest_stall", longest);
  state.counters["files"] = count;
}
BENCHMARK(BM_FirstNewFileInCrowdedFolder)
    ->ArgName("files")
    ->Arg(50000)
    ->Arg(200000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
