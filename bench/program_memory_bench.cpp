// The whole program with a day's log: `plotmark` started as a user starts it,
// with the log "\Logs\day.vgp" on its command line (opened as the active log
// into the map document, loaded and drawn), headless and with its window on
// an X server without a GPU (Xvfb), until its exit sequence after
// QUIT_AFTER seconds (default 8: a busy machine takes seconds to load and
// draw the log). Its peak resident set over its whole life
// is the kernel's, taken when it ends. Cases: the log's length in hours of
// 10 Hz fixes (0: no log, what the program alone costs) and its pass length
// (the number of parts). Each case runs the program RUNS times (default 5)
// headless and as many times with its window, alternated, and gives the
// medians; PLOTMARK_BEFORE names another build of the program (the commit
// before) whose runs are interleaved with these, for figures side by side.
// PLOTMARK names the program to measure (default: this build's).
// Counters (MB, 10^6 bytes): headless_MB, window_MB and window_adds_MB (the
// window's run less the headless one); with PLOTMARK_BEFORE the same with
// "before_" in front (PLOTMARK_BEFORE may name several builds, separated by
// ':', counted as "before_", "before2_", ...). Goals: with the 10-hour log at
// most 57 MB headless, and the window adding no more than it adds to the
// program without a log.
//
// A crowded log folder (BM_ProgramWithCrowdedLogs): the program without a
// log, its "My Documents\Logs" holding 0, 50,000 or 200,000 files (the
// start-up sweep reads that folder), headless and with its window, alternated
// as above. Counters: headless_MB and window_MB (peaks) and usable_ms, the
// time from the program's start to its usable window (the start page listed
// as shown, PLOTMARK_WINDOW_LIST), medians, and the least and most of the
// runs (counters ending "_min" and "_max"). Goals: the peak at 200,000 files
// at most 8 MB above the one at 0, headless and windowed (and so the window
// within its 40 MiB); the usable window no later than before the folder's
// names were kept (compare with PLOTMARK_BEFORE).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_root.h"
#include "bench/field_log.h"
#include "platform/files.h"
#include "testing/program_process.h"
#include "testing/test_env.h"
#include "testing/xvfb_server.h"

namespace {

std::string EnvOr(const char* name, const std::string& fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The X server of every windowed run, started once.
const testing_env::XvfbServer& Server() {
  static testing_env::XvfbServer server("800x700x24");
  return server;
}

// The programs to measure: the builds PLOTMARK_BEFORE names (counter
// prefixes "before_", "before2_", ...), then this one (no prefix).
std::vector<std::pair<std::string, std::string>> Programs() {
  std::vector<std::pair<std::string, std::string>> programs;
  const std::string before = EnvOr("PLOTMARK_BEFORE", "");
  for (size_t start = 0, n = 1; start < before.size(); ++n) {
    const size_t end = std::min(before.find(':', start), before.size());
    if (end > start)
      programs.emplace_back(n == 1 ? "before_" : "before" + std::to_string(n) + "_", before.substr(start, end - start));
    start = end + 1;
  }
  programs.emplace_back("", EnvOr("PLOTMARK", PLOTMARK_PROGRAM));
  return programs;
}

// One run of `program` on a root of its own holding a copy of the log (none
// when `log` is empty); its peak resident set in MB, or 0 when it did not
// end by itself in time or ended by a signal.
double PeakOfRun(const std::string& program, const std::string& log, bool window) {
  const std::string root = testing_env::MakeTempFolder("memory");
  std::filesystem::create_directories(root + "/Logs");
  std::vector<std::string> arguments = {"--root", root, "--quit-after", EnvOr("QUIT_AFTER", "8")};
  if (!window) arguments.push_back("--headless");
  if (!log.empty()) {
    std::filesystem::copy_file(log, root + "/Logs/day.vgp");
    arguments.push_back("\\Logs\\day.vgp");
  }
  double peak = 0;
  {
    testing_env::Process run(program, arguments, root + "/output.txt", window ? Server().display : "");
    if (run.Wait(120000) == 0 && run.TermSignal() == 0)
      peak = static_cast<double>(run.PeakResidentKib()) * 1024.0 / 1e6;
  }
  std::filesystem::remove_all(root);
  return peak;
}

void BM_ProgramWithLog(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const std::int64_t hours = state.range(0), pass = state.range(1);
  std::string log;
  if (hours > 0) {
    const CString path = FormatString(u"\\Logs\\day%ldh%ld.vgp", static_cast<long>(hours), static_cast<long>(pass));
    if (!bench::WriteFieldLog(path, hours * 36000, pass)) state.SkipWithError("the log could not be written");
    log = platform::DeviceToHostPath(path.view());
  }
  if (!Server().up) state.SkipWithError("no X server (Xvfb)");
  const auto programs = Programs();  // counter prefix, program
  const int runs = std::max(1, std::atoi(EnvOr("RUNS", "5").c_str()));
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> peaks;
    for (int r = 0; r < runs && !state.error_occurred(); ++r) {
      for (const auto& [prefix, program] : programs) {
        for (const bool window : {false, true}) {
          const double peak = PeakOfRun(program, log, window);
          if (peak <= 0) {
            state.SkipWithError("the program did not run to its end");
            break;
          }
          peaks[prefix + (window ? "window_MB" : "headless_MB")].push_back(peak);
        }
      }
    }
    for (const auto& [prefix, program] : programs) {
      const double headless = Median(peaks[prefix + "headless_MB"]), window = Median(peaks[prefix + "window_MB"]);
      state.counters[prefix + "headless_MB"] = headless;
      state.counters[prefix + "window_MB"] = window;
      state.counters[prefix + "window_adds_MB"] = window - headless;
    }
  }
}
BENCHMARK(BM_ProgramWithLog)
    ->ArgNames({"hours", "pass"})
    ->Args({0, 3600})
    ->Args({1, 3600})
    ->Args({10, 3600})
    ->Args({10, 300})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A folder of `files` empty log files below the bench root, made once per
// count; each run moves it into its root's "My Documents" and back.
std::string CrowdedLogs(int files) {
  static std::map<int, std::string> made;
  auto it = made.find(files);
  if (it != made.end()) return it->second;
  const std::string folder = testing_env::MakeTempFolder("logs");
  for (int i = 0; i < files; ++i) {
    const std::string name = folder + "/Field_" + std::to_string(100000 + i) + (i % 2 ? ".vgp" : ".vsn");
    std::ofstream touch(name);
  }
  return made[files] = folder;
}

struct CrowdedRun {
  double peakMb = 0;
  double usableMs = 0;
};

// One start of `program` with the crowded folder as its "My Documents\Logs"
// until it ends by itself; with a window, the time until the start page is
// listed as shown.
CrowdedRun RunWithCrowdedLogs(const std::string& program, const std::string& logs, bool window) {
  CrowdedRun result;
  const std::string root = testing_env::MakeTempFolder("crowded");
  std::filesystem::create_directories(root + "/My Documents");
  std::filesystem::rename(logs, root + "/My Documents/Logs");
  const std::string list = root + "/windows.txt";
  std::vector<std::string> arguments = {"--root", root, "--quit-after", EnvOr("QUIT_AFTER", "8")};
  if (!window) arguments.push_back("--headless");
  {
    const auto begin = std::chrono::steady_clock::now();
    testing_env::Process run(program, arguments, root + "/output.txt", window ? Server().display : "",
                             {"PLOTMARK_WINDOW_LIST=" + list});
    if (window) {
      for (int waited = 0; waited < 60000 && result.usableMs == 0; ++waited) {
        std::ifstream shown(list);
        const std::string text((std::istreambuf_iterator<char>(shown)), std::istreambuf_iterator<char>());
        if (text.find("Field Record Job") != std::string::npos)
          result.usableMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        else
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    if (run.Wait(120000) == 0 && run.TermSignal() == 0)
      result.peakMb = static_cast<double>(run.PeakResidentKib()) * 1024.0 / 1e6;
  }
  std::filesystem::rename(root + "/My Documents/Logs", logs);
  std::filesystem::remove_all(root);
  return result;
}

void BM_ProgramWithCrowdedLogs(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const int files = static_cast<int>(state.range(0));
  const std::string logs = CrowdedLogs(files);
  if (!Server().up) state.SkipWithError("no X server (Xvfb)");
  const auto programs = Programs();
  const int runs = std::max(1, std::atoi(EnvOr("RUNS", "5").c_str()));
  for (auto _ : state) {
    std::map<std::string, std::vector<double>> figures;
    for (int r = 0; r < runs && !state.error_occurred(); ++r) {
      for (const auto& [prefix, program] : programs) {
        for (const bool window : {false, true}) {
          const CrowdedRun run = RunWithCrowdedLogs(program, logs, window);
          if (run.peakMb <= 0 || (window && run.usableMs <= 0)) {
            state.SkipWithError("the program did not run to its end");
            break;
          }
          figures[prefix + (window ? "window_MB" : "headless_MB")].push_back(run.peakMb);
          if (window) figures[prefix + "usable_ms"].push_back(run.usableMs);
        }
      }
    }
    for (const auto& [name, values] : figures) {
      state.counters[name] = Median(values);
      // The spread of the runs: a shared machine is noisy.
      state.counters[name + "_min"] = *std::min_element(values.begin(), values.end());
      state.counters[name + "_max"] = *std::max_element(values.begin(), values.end());
    }
  }
  state.counters["files"] = files;
}
BENCHMARK(BM_ProgramWithCrowdedLogs)
    ->ArgName("files")
    ->Arg(0)
    ->Arg(50000)
    ->Arg(200000)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
