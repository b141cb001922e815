// Logging on the user-interface thread: the time a fix costs that thread
// with several logged devices, each writing its layer log record and its
// channel table row (target and applied rates, a sensor state) per fix, as the
// logging controller does. The records are safe from a killed program when
// the appends return; reaching the medium is the background syncer's work.
// Goal: under 0.5 ms wall per fix with several devices.
//
// The device root is a temporary folder below PLOTMARK_BENCH_DIR, else
// /var/tmp (the machine's own disk, so that the syncs are real ones).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/named_value.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/objects/map_features.h"
#include "bench/bench_root.h"
#include "bench/field_fixes.h"
#include "platform/files.h"

namespace {

CMapVertex Fix(std::int64_t i) { return bench::FieldFix(i, MapPoint{1000000, 2000000}); }

struct LoggedDevice {
  std::unique_ptr<CLayerLogFile> file;
  CNamedValueTable rates, sensor;
  CLineObject path{2};
};

void Put(CNamedValueTable& table, const char16_t* name, int kind, const CString& text) {
  CNamedValue& value = table.FindOrInsert(name);
  value.kind = kind;
  value.currentText = text;
}

// Each fix: every device appends its log record and its channel row.
void BM_LogFixSeveralDevices(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const int devices = static_cast<int>(state.range(0));
  std::vector<LoggedDevice> logged(static_cast<size_t>(devices));
  for (int d = 0; d < devices; ++d) {
    const CString path = FormatString(u"\\Logs\\device%d.vgp", d);
    DeleteFileW(path);
    DeleteFileW(FormatString(u"\\Logs\\device%d.vsn", d));
    logged[d].file = std::make_unique<CLayerLogFile>(nullptr);
    logged[d].file->SetPath(path);
  }
  std::int64_t fix = 0;
  double worst = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    for (LoggedDevice& device : logged) {
      Put(device.rates, u"TargetRate", 2, FormatString(u"%d.5", static_cast<int>(100 + fix % 50)));
      Put(device.rates, u"AppliedRateOfProduct", 2, FormatString(u"%d.25", static_cast<int>(98 + fix % 50)));
      Put(device.sensor, u"Status", 1, u"OK");
      CLogPosition position;
      position.SetFix(nullptr);
      position.m_valueTables.AddTail(&device.rates);
      position.m_valueTables.AddTail(&device.sensor);
      if (device.file->AppendChannelRow(position) <= 0 ||
          !device.file->AppendRecord(kObjectPath, Fix(fix), device.path))
        state.SkipWithError("append failed");
    }
    worst = std::max(worst, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    ++fix;
  }
  for (LoggedDevice& device : logged) device.file->Close();
  WaitForFileSyncs();
  state.counters["devices"] = devices;
  state.counters["worst_fix_ms"] = worst;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogFixSeveralDevices)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
