#include "platform/fault_injection.h"

#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace platform::faults {

std::atomic<bool> g_armed{false};

namespace {

constexpr const char* kNames[kKindCount] = {"open",   "create",      "write",       "sync",
                                            "rename", "remove",      "list",        "thread",
                                            "thread-late", "serial-open", "serial-write", "connect"};

struct State {
  std::mutex mutex;
  long calls[kKindCount] = {};
  int kind = -1;  // the kind that fails; -1 counts only
  long nth = 0;
  bool sticky = false;
  bool cut = false;  // the process is killed at the call instead
  long injected = 0;
  std::string subject;  // what the last failed call was about
  // Late starts.
  std::condition_variable released;
  long releaseGeneration = 0;
  int held = 0;
  int holdMs = 1000;
};

State& S() {
  static State* s = new State;  // never destroyed: threads may still ask at exit
  return *s;
}

}  // namespace

const char* KindName(Kind kind) {
  const int k = static_cast<int>(kind);
  return k >= 0 && k < kKindCount ? kNames[k] : "?";
}

bool KindFromName(std::string_view name, Kind& kind) {
  for (int k = 0; k < kKindCount; ++k)
    if (name == kNames[k]) {
      kind = static_cast<Kind>(k);
      return true;
    }
  return false;
}

int ErrnoOf(Kind kind) {
  switch (kind) {
    case Kind::kOpen: return EIO;
    case Kind::kCreate: return ENOSPC;
    case Kind::kWrite: return ENOSPC;
    case Kind::kSync: return EIO;
    case Kind::kRename: return EIO;
    case Kind::kRemove: return EACCES;
    case Kind::kFolderList: return EIO;
    case Kind::kThreadStart: return EAGAIN;
    case Kind::kThreadStartLate: return 0;
    case Kind::kSerialOpen: return EBUSY;
    case Kind::kSerialWrite: return EIO;
    case Kind::kSocketConnect: return ECONNREFUSED;
    case Kind::kCount: break;
  }
  return EIO;
}

void Arm(Kind kind, long nth, bool sticky) {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  for (long& c : s.calls) c = 0;
  s.kind = nth > 0 ? static_cast<int>(kind) : -1;
  s.nth = nth;
  s.sticky = sticky;
  s.cut = false;
  s.injected = 0;
  s.subject.clear();
  g_armed.store(true);
}

namespace {
// As Arm, but the process is killed (SIGKILL, as kill -9 or a power cut that
// keeps the medium's cache) at the nth call of `kind`, before the call is
// made: ArmFromText's "KIND:N!".
void ArmCut(Kind kind, long nth) {
  Arm(kind, nth);
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  s.cut = true;
}
}  // namespace

void CountOnly() { Arm(Kind::kOpen, 0); }

void Disarm() {
  g_armed.store(false);
  SetLateStartHold(1000);
  ReleaseLateStarts();
}

long Calls(Kind kind) {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  const int k = static_cast<int>(kind);
  return k >= 0 && k < kKindCount ? s.calls[k] : 0;
}

long Injected() {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  return s.injected;
}

bool ShouldFailArmed(Kind kind, std::string_view subject) {
  State& s = S();
  const int k = static_cast<int>(kind);
  bool fail = false, cut = false;
  {
    std::lock_guard<std::mutex> l(s.mutex);
    const long n = ++s.calls[k];
    fail = s.kind == k && (n == s.nth || (s.sticky && n > s.nth));
    if (fail) {
      ++s.injected;
      s.subject = subject;
    }
    cut = fail && s.cut;
  }
  if (fail && std::getenv("PLOTMARK_FAULT_TRACE")) {
    // Where the failed call came from, for a person finding it
    // (addr2line -f -C -e PROGRAM OFFSET...).
    void* frames[40];
    const int n = ::backtrace(frames, 40);
    ::backtrace_symbols_fd(frames, n, 2);
  }
  if (cut) {
    // A kill -9 just before the call: what the program wrote stays as the
    // call found it. The line tells the sweep that the cut came.
    std::fflush(stdout);
    std::fflush(stderr);
    const std::string line = "plotmark: faults: cut at " + std::string(kNames[k]) + " " + std::to_string(s.nth) + "\n";
    [[maybe_unused]] const ssize_t written = ::write(2, line.data(), line.size());
    ::kill(::getpid(), SIGKILL);
  }
  if (fail) errno = ErrnoOf(kind);
  return fail;
}

// "KIND:N!" kills the process at the Nth call of KIND; its last line is
// "plotmark: faults: cut at KIND N".
bool ArmFromText(std::string_view text, std::string& error) {
  if (text == "count") {
    CountOnly();
    return true;
  }
  const size_t colon = text.find(':');
  Kind kind;
  if (colon == std::string_view::npos || !KindFromName(text.substr(0, colon), kind)) {
    error = "faults: expected KIND:N or count, not \"" + std::string(text) + "\"";
    return false;
  }
  std::string number(text.substr(colon + 1));
  const bool sticky = !number.empty() && number.back() == '+';
  const bool cut = !number.empty() && number.back() == '!';
  if (sticky || cut) number.pop_back();
  char* end = nullptr;
  const long nth = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || nth < 1) {
    error = "faults: the call number must be 1 or more, not \"" + number + "\"";
    return false;
  }
  if (cut)
    ArmCut(kind, nth);
  else
    Arm(kind, nth, sticky);
  return true;
}

std::string Report() {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  std::string line = "faults: injected " + std::to_string(s.injected) + ";";
  for (int k = 0; k < kKindCount; ++k)
    line += std::string(k ? ", " : " ") + kNames[k] + " " + std::to_string(s.calls[k]);
  return line;
}

std::string FailedSubject() {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  return s.subject;
}

void SetLateStartHold(int holdMs) {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  s.holdMs = holdMs;
}

void ReleaseLateStarts() {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  ++s.releaseGeneration;
  s.released.notify_all();
}

void HoldLateStart() {
  State& s = S();
  std::unique_lock<std::mutex> l(s.mutex);
  const long generation = s.releaseGeneration;
  ++s.held;
  s.released.wait_for(l, std::chrono::milliseconds(s.holdMs), [&] { return s.releaseGeneration != generation; });
  --s.held;
}

int LateStartsHeld() {
  State& s = S();
  std::lock_guard<std::mutex> l(s.mutex);
  return s.held;
}

}  // namespace platform::faults
