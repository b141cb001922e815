// A serial receiver's fix latency and the program's CPU time: from the last
// byte of an epoch written to a pseudo-terminal to the processed fix reaching
// the map (BusGpsFix) and the log (BusGpsLogFix, every fix with a 0.1 s
// recording time), through the real port, its watcher thread, timer service,
// message loop and receiver of the program.
//
//   scripts/bench.sh --benchmark_filter=SerialFix
//
// A 10 Hz receiver (GGA then RMC, 146 bytes an epoch; GGA first as most
// receivers send them), written by a process of its own (a forked child, so
// that its time is not the program's), in these shapes of delivery:
//   0 the epoch in one write, at 115,200 baud;
//   1 a write per sentence, back to back;
//   2 paced at 115,200 baud in 14-byte chunks (a UART's FIFO at its
//     usual trigger level);
//   3 paced at 38,400 baud in 14-byte chunks;
//   4 the GGA, a pause of 10 ms inside the epoch, then the RMC;
//   5 paced at 19,200 baud in 14-byte chunks;
//   6 the epoch in one write, at 38,400 baud (a USB adapter's transfer);
//   7 the epoch in one write, at 19,200 baud.
// The port runs at the paced speed (115,200 in shapes 0, 1 and 4), which sets
// the silence that ends a burst. Counters, in milliseconds from the last
// byte: median, 90th percentile and worst of the fix reaching the map, the
// same for the log; the program's CPU time per epoch (its user-interface and
// watcher threads, user and system time from getrusage; the writer is
// another process) and its wake-ups per epoch (voluntary context switches of
// its threads); machine_us_per_wakeup is the CPU time the machine charges a
// thread that does nothing but wake up every 20 ms, measured beside the run
// (on a loaded machine it, not the program's own work, makes most of the
// CPU time: under callgrind the program's two threads run about 15,000
// instructions an epoch written at once and 24,000 in 14-byte chunks at
// 19,200 baud); fixes_whole counts the fixes that carry their own epoch's RMC
// (a fix sent on before its epoch was whole lacks it); map_worst_later_ms is
// the worst without the first two epochs of the connection (before the
// receiver's epochs are known); load1 is the
// machine's one-minute load average when the run began. Goals: every fix
// within 5 ms, every fix whole, and about 150 us of CPU an epoch (0.15 % of
// a core at 10 Hz). Wall-clock and CPU figures on a shared machine: load
// moves the tail, and contention inflates CPU time; wake-ups hold.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_root.h"
#include "foundation/bus/message_bus.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "positioning/gps/gps_receiver.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string Nmea(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", XorChecksum(body));
  return "$" + body + tail;
}

// Each epoch's speed in knots, which only its RMC carries.
double EpochKnots(int tenths) { return 5.0 + tenths % 40 * 0.1; }

std::string Epoch(int tenths) {
  const int seconds = 9 * 3600 + tenths / 10;
  char time[24], lat[24], body[200];
  std::snprintf(time, sizeof time, "%02d%02d%02d.%d0", seconds / 3600, seconds / 60 % 60, seconds % 60, tenths % 10);
  std::snprintf(lat, sizeof lat, "4500.%06d", 100000 + tenths * 15);
  std::snprintf(body, sizeof body, "GPGGA,%s,%s,N,09331.000000,W,4,12,0.8,250.0,M,-30.0,M,1.0,0001", time, lat);
  std::string s = Nmea(body);
  std::snprintf(body, sizeof body, "GPRMC,%s,A,%s,N,09331.000000,W,%05.1f,000.0,100324,,", time, lat,
                EpochKnots(tenths));
  return s + Nmea(body);
}

// The fixes as they reach the map and the log: when, and of which epoch.
class FixTimes : public CMessageBusListener {
 public:
  struct Seen {
    Clock::time_point at;
    double fixTime, knots;
  };
  std::vector<Seen> map, log;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message != BusGps || (code != BusGpsFix && code != BusGpsLogFix) || !data) return false;
    const auto* fix = reinterpret_cast<const CGpsFix*>(data);
    (code == BusGpsFix ? map : log).push_back(Seen{Clock::now(), fix->m_fixTime, fix->m_speed});
    return false;
  }
};

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5))];
}

struct Usage {
  double cpuSeconds, systemSeconds;
  long wakeUps;
};

Usage ProgramUsage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6,
          u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6, u.ru_nvcsw};
}

// What the machine charges a thread for one wake-up at its present load: a
// thread that only sleeps 20 ms at a time, beside the run. Its own time and
// wake-ups are taken out of the program's.
class WakeCost {
 public:
  WakeCost() : thread_([this] { Run(); }) {}
  // Ends the thread; its time and wake-ups.
  Usage Stop() {
    stop_ = true;
    thread_.join();
    return usage_;
  }

 private:
  void Run() {
    while (!stop_) poll(nullptr, 0, 20);
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    usage_ = {u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6,
              u.ru_stime.tv_sec + u.ru_stime.tv_usec * 1e-6, u.ru_nvcsw};
  }
  std::atomic<bool> stop_{false};
  Usage usage_{};
  std::thread thread_;
};

double LoadAverage() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// The receiver: writes the epochs as the shape says, ten a second, and notes
// when the last byte of each went out. Runs in a forked child, so it calls
// only what is safe there (sleeping, writing, reading the clock).
void WriteEpochs(int master, int shape, DWORD baud, const std::vector<std::string>& epochs, Clock::time_point start,
                 Clock::time_point* lastByte) {
  const auto chunkTime = std::chrono::nanoseconds(14ll * 10 * 1000000000ll / baud);
  Clock::time_point next = start;
  for (size_t e = 0; e < epochs.size(); ++e) {
    // Ten epochs a second on the receiver's own clock, each at another
    // phase of the program's 100 ms tick.
    std::this_thread::sleep_until(next + std::chrono::milliseconds(e * 37 % 50));
    const std::string& epoch = epochs[e];
    if (shape == 0 || shape == 6 || shape == 7) {
      (void)!write(master, epoch.data(), epoch.size());
    } else if (shape == 1 || shape == 4) {
      const size_t split = epoch.find('$', 1);
      (void)!write(master, epoch.data(), split);
      if (shape == 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      (void)!write(master, epoch.data() + split, epoch.size() - split);
    } else {
      Clock::time_point at = Clock::now();
      for (size_t i = 0; i < epoch.size(); i += 14) {
        std::this_thread::sleep_until(at);
        (void)!write(master, epoch.data() + i, std::min<size_t>(14, epoch.size() - i));
        at += chunkTime;
      }
    }
    lastByte[e] = Clock::now();
    next += std::chrono::milliseconds(100);
  }
}

void BM_SerialFixLatency(benchmark::State& state) {
  bench::UseTemporaryRoot();
  const int shape = static_cast<int>(state.range(0));
  const int epochs = static_cast<int>(state.range(1));
  const DWORD baud = shape == 3 || shape == 6 ? 38400 : shape == 5 || shape == 7 ? 19200 : 115200;
  int master = -1, slave = -1;
  char name[128];
  if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    state.SkipWithError("no pseudo-terminal");
    return;
  }
  platform::MapCommDevice(u"COM7:", name);
  CAppSettings& settings = *GetAppSettings();
  settings.m_gpsPort.m_Port = 7;
  settings.m_gpsPort.m_Baud = static_cast<int>(baud);
  settings.m_logging.m_RecordingTime = 0.1;
  std::vector<std::string> epochText;
  for (int e = 0; e < epochs; ++e) epochText.push_back(Epoch(e));
  // The child's notes of the last bytes, shared with it.
  const size_t notesSize = sizeof(Clock::time_point) * static_cast<size_t>(epochs);
  void* notes = mmap(nullptr, notesSize, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (notes == MAP_FAILED) {
    state.SkipWithError("no shared memory");
    return;
  }
  auto* lastByte = static_cast<Clock::time_point*>(notes);

  for (auto _ : state) {
    const double load = LoadAverage();
    CGpsReceiver receiver;
    FixTimes times;
    if (!receiver.Open()) {
      state.SkipWithError("the receiver did not open");
      break;
    }
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(200);
    const pid_t writer = fork();
    if (writer == 0) {
      WriteEpochs(master, shape, baud, epochText, start, lastByte);
      _exit(0);
    }
    const Usage usage0 = ProgramUsage();
    WakeCost wakeCost;
    // The loop runs until 300 ms after the last epoch was due.
    const UINT_PTR stop = SetTimer(nullptr, 0, 200 + 100 * static_cast<UINT>(epochs) + 50 + 300, nullptr);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0)) {
      if (msg.message == WM_TIMER && msg.hwnd == nullptr && msg.wParam == stop) break;
      DispatchMessageW(&msg);
    }
    KillTimer(nullptr, stop);
    const Usage calibration = wakeCost.Stop();
    Usage usage = ProgramUsage();
    usage.cpuSeconds -= calibration.cpuSeconds;
    usage.systemSeconds -= calibration.systemSeconds;
    usage.wakeUps -= calibration.wakeUps;
    int status = 0;
    if (writer > 0) waitpid(writer, &status, 0);
    const double cpu = usage.cpuSeconds - usage0.cpuSeconds;
    receiver.Close();

    // Every fix is matched with the last byte of its own epoch (by its time);
    // a fix that went on before its epoch's RMC came lacks that RMC's speed.
    std::vector<double> toMap, toLog, toMapLater;
    int whole = 0;
    auto latencies = [&](const std::vector<FixTimes::Seen>& seen, std::vector<double>& out, bool count) {
      if (seen.empty()) return;
      const double first = seen.front().fixTime;
      for (const FixTimes::Seen& s : seen) {
        const long e = std::lround((s.fixTime - first) * 10.0);
        if (e < 0 || e >= epochs) continue;
        out.push_back(std::chrono::duration<double, std::milli>(s.at - lastByte[static_cast<size_t>(e)]).count());
        if (count && e >= 2) toMapLater.push_back(out.back());
        // (The fix holds the speed in km/h or mph, as the units are set.)
        const double knots = EpochKnots(static_cast<int>(e));
        const double mph = knots * 1.150777140151515;
        if (count && (std::fabs(s.knots - mph) < 1e-6 || std::fabs(s.knots - mph * 1.609344) < 1e-6)) ++whole;
      }
    };
    latencies(times.map, toMap, true);
    latencies(times.log, toLog, false);
    state.counters["fixes"] = static_cast<double>(times.map.size());
    state.counters["fixes_logged"] = static_cast<double>(times.log.size());
    state.counters["fixes_whole"] = whole;
    state.counters["map_median_ms"] = Percentile(toMap, 0.5);
    state.counters["map_p90_ms"] = Percentile(toMap, 0.9);
    state.counters["map_worst_ms"] = Percentile(toMap, 1.0);
    // Without the first two epochs of the connection, whose end is not known yet.
    state.counters["map_worst_later_ms"] = Percentile(toMapLater, 1.0);
    state.counters["log_median_ms"] = Percentile(toLog, 0.5);
    state.counters["log_worst_ms"] = Percentile(toLog, 1.0);
    state.counters["cpu_us_per_epoch"] = cpu * 1e6 / epochs;
    state.counters["system_us_per_epoch"] = (usage.systemSeconds - usage0.systemSeconds) * 1e6 / epochs;
    state.counters["wakeups_per_epoch"] = static_cast<double>(usage.wakeUps - usage0.wakeUps) / epochs;
    state.counters["load1"] = load;
    state.counters["machine_us_per_wakeup"] =
        calibration.wakeUps > 0 ? calibration.cpuSeconds * 1e6 / static_cast<double>(calibration.wakeUps) : -1;
  }
  munmap(notes, notesSize);
  close(slave);
  close(master);
}
BENCHMARK(BM_SerialFixLatency)
    ->ArgNames({"shape", "epochs"})
    ->Args({0, 100})
    ->Args({1, 100})
    ->Args({2, 100})
    ->Args({3, 100})
    ->Args({4, 100})
    ->Args({5, 100})
    ->Args({6, 100})
    ->Args({7, 100})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
