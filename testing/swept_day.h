// A user's day walked by taps through the program's real start-up, swept
// under failure: each run is a process of its own (the test program runs
// itself with the walk's name and PLOTMARK_FAULT=KIND:N in its environment),
// bounded by a watchdog, and makes the Nth call of one kind fail. After each
// run the sweep (app/shell/swept_day_test.cpp) checks that
//   - the run ended by itself within its bound, not by a signal, and the
//     program inside it ended;
//   - every file stored before is its old self or a whole new version, read
//     by an outside tool where one exists (xmllint, ogrinfo, dbfdump; logs by
//     the log reader), and none is gone;
//   - what the day did not make was reported in words (a message box or an
//     error line), never passed over as done; a failure said, and a failed
//     save of a file the day makes, is said naming the file it was on (the
//     failure switch names it);
//   - the next start, without failures, is clean: it ends well, leaves no
//     temporary file, and its own walk (the stored job still opens ...) holds.
//
// How to add a day: in a test file of app/shell (linked into app_tests),
//
//     const bool kRegistered = swept_day::Register({
//         .name = "RealTimeJob",                 // letters and digits
//         .kinds = {Kind::kOpen, Kind::kWrite},  // the kinds swept
//         .prepare = [](swept_day::Sweep& s) {}, // the device's files, in the test
//         .store = [](swept_day::Walk& w) {},    // optional: an earlier day, run clean
//         .walk = [](swept_day::Walk& w) {},     // the day, in the swept process
//         .next = [](swept_day::Walk& w) {},     // optional: the next start's walk
//         .missing = [](const swept_day::Sweep& s, bool whole) { return std::vector<std::string>{}; },
//     });
//
// The walks run on the program's user-interface thread (touch_day.h); they
// must bear a failure anywhere: a step whose window did not come stops the
// walk (the program then closes as its close box closes it), every wait is a
// bounded poll for a state (PumpUntil). gtest failures inside a swept walk do
// not fail the sweep (the walk may not get far); inside `store` and `next`
// and in the day without failures they do. `peers` makes what lives beside
// the program for the whole sweep (a receiver, a server) and gives the runs
// their arguments and the walk its environment (Walk::Env).
//
// A day with `cut` set is killed at the call instead (a kill -9 at each
// rename and unlink of a multi-file step, as storage engines test their
// crash recovery), and its next start must leave what it makes whole.
//
// The test Days/SweptDay.EveryFailureIsReportedAndLosesNothingStored/DAY_KIND
// makes the middle call of the kind fail (or the day's short form's calls); PLOTMARK_FAULT_SWEEP=all sweeps every call
// ("all:I/N" one share of N), as scripts/fault_sweep.sh does; "338,349" runs
// those calls alone.
// PLOTMARK_SWEPT_KEEP=FOLDER keeps each run's output there, and the device root as
// the run left it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/ui/testhooks.h"
#include "testing/program_process.h"
#include "testing/sweep_checks.h"

namespace swept_day {

using platform::faults::Kind;

// What lives beside the program for a whole sweep.
class Peers {
 public:
  virtual ~Peers() = default;
  // More arguments for every run of the program.
  virtual std::vector<std::string> Arguments() const { return {}; }
  // More environment for every run ("NAME=value"), read by the walk.
  virtual std::vector<std::string> Environment() const { return {}; }
};

// Inside a run: what the walk knows.
class Walk {
 public:
  Walk(std::string root, bool swept) : root_(std::move(root)), swept_(swept) {}
  // The device root, a host folder.
  const std::string& root() const { return root_; }
  // A variable of the environment that the peers gave, "" when unset.
  std::string Env(const std::string& name) const {
    const char* value = std::getenv(name.c_str());
    return value ? value : "";
  }
  // Whether a failure is armed in this run.
  bool swept() const { return swept_; }
  // A cut day's walk calls this where its sweep begins (before the step it
  // cuts): from here the calls of the swept kind are counted, and the cut
  // comes at the nth of them. Elsewhere it does nothing.
  void ArmHere() const {
    const std::string fault = Env("PLOTMARK_SWEPT_FAULT");
    std::string error;
    if (!fault.empty() && !platform::faults::ArmFromText(fault, error)) Note(error);
  }
  // A line in the run's output ("walk: ..."), for a person reading it.
  void Note(const std::string& text) const {
    std::printf("walk: %s\n", text.c_str());
    std::fflush(stdout);
  }

 private:
  std::string root_;
  bool swept_;
};

// Runs the program's timers and what its threads posted until `done`, for at
// most `ms` of real time (a bounded poll for a state, never a fixed wait).
inline bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::test::AdvanceClock(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class Sweep;

struct Day {
  std::string name;
  std::vector<Kind> kinds;
  std::string screen = "480x640";
  // More arguments for every run of the program (a data folder, a batch file).
  std::vector<std::string> arguments;
  // In the test, for the whole sweep of a kind (may be empty).
  std::function<std::unique_ptr<Peers>(Kind)> peers;
  // In the test: writes the device's files before anything runs.
  std::function<void(Sweep&)> prepare;
  // In a run of its own, clean: an earlier day whose files are stored.
  std::function<void(Walk&)> store;
  // The day, in each swept run.
  std::function<void(Walk&)> walk;
  // The next start, clean, after each swept run (and after the day without
  // failures): its gtest failures fail the sweep.
  std::function<void(Walk&)> next;
  // In the test: what the day should make and did not, in words. With
  // `whole`, what it made must also read whole (checked after the next start,
  // which finishes what a failure interrupted).
  std::function<std::vector<std::string>(const Sweep&, bool whole)> missing;
  // More readers of stored files by their extension (".abc"): true when the
  // file reads whole. The sweep has xmllint, ogrinfo, dbfdump and the log reader.
  std::map<std::string, std::function<bool(const std::filesystem::path&)>> readers;
  // A change to a stored file (a path relative to the root) that a failed
  // run and its next start make on purpose where the day without failures
  // makes none (e.g. the state of a job the failure left open): true when
  // the change from `before` to `now` is exactly such a one.
  std::function<bool(const std::string& path, const std::string& before, const std::string& now)> expectedChange;
  // A failed call on a file (its name, as sweep_checks::SubjectNames gives
  // it) that a run may bear without a word, as the program gets past it
  // whole (e.g. a cache it writes again). Every other failure that the run
  // reports, or whose save of a file the day makes fails, is said in words
  // naming the file.
  std::function<bool(Kind kind, const std::string& name)> bears;
  // Cut, not failed: each swept call kills the run there (SIGKILL, as kill -9
  // does, before the call is made: "KIND:N!"), and after the next start what
  // the day makes must be there and whole (`missing` with `whole` empty),
  // whatever the cut stopped. The calls are counted from where the walk
  // calls Walk::ArmHere (the step the day cuts), not from the start.
  bool cut = false;
  // The calls of a kind the short form sweeps, of the `calls` a clean day
  // makes (the middle one when not given).
  std::function<std::vector<long>(Kind kind, long calls)> shortForm = nullptr;
};

namespace detail {
inline std::map<std::string, Day>& Registry() {
  static std::map<std::string, Day> days;
  return days;
}
}  // namespace detail
// Registers a day (at static initialisation); true.
inline bool Register(Day day) {
  std::string name = day.name;
  detail::Registry()[name] = std::move(day);
  return true;
}
// The registered days, by name.
inline const std::map<std::string, Day>& Days() { return detail::Registry(); }

// The test's side of a sweep, for a day's `prepare` and `missing`.
class Sweep {
 public:
  virtual ~Sweep() = default;
  // The device root, a host folder.
  virtual const std::string& root() const = 0;
  // A device path ("\\KSPMData\\a.xml") as a host path below the root.
  virtual std::string Host(const std::string& devicePath) const = 0;
  virtual Kind kind() const = 0;
  virtual Peers* peers() const = 0;
  // Whether the file (a path relative to the root, "/" between its names)
  // was stored before the swept run, as `store` left the device.
  virtual bool WasStored(const std::string& path) const = 0;
  // The bytes of a stored file as `store` left it; "" when it was not stored.
  virtual std::string StoredBytes(const std::string& path) const = 0;
};

// The test that is a run: the test program runs it by name.
inline constexpr const char* kRunTest = "DISABLED_SweptDayRun.Walk";

// Starts one run of the day's walk `which` ("store", "day" or "next") in a
// process of its own, as the sweep does, with the output in the file; for a
// test that does more with a run than the sweep (a signal while it walks).
// `arguments` and `environment` are the peers' (the day's own arguments are
// added); `fault` arms the failure switch ("write:3", "count"; "" none).
inline std::unique_ptr<testing_env::Process> StartRun(const Day& day, const std::string& which,
                                                      const std::string& root, const std::string& output,
                                                      const std::vector<std::string>& arguments = {},
                                                      std::vector<std::string> environment = {},
                                                      const std::string& fault = "") {
  std::string lines;
  for (const std::string& a : day.arguments) lines += a + "\n";
  for (const std::string& a : arguments) lines += a + "\n";
  environment.push_back("PLOTMARK_SWEPT_DAY=" + day.name);
  environment.push_back("PLOTMARK_SWEPT_WALK=" + which);
  environment.push_back("PLOTMARK_SWEPT_ROOT=" + root);
  environment.push_back("PLOTMARK_SWEPT_ARGS=" + lines);
  if (!fault.empty()) environment.push_back("PLOTMARK_FAULT=" + fault);
  return std::make_unique<testing_env::Process>(
      std::filesystem::read_symlink("/proc/self/exe").string(),
      std::vector<std::string>{std::string("--gtest_filter=") + kRunTest, "--gtest_also_run_disabled_tests"}, output,
      "", std::move(environment));
}

}  // namespace swept_day
