// Failure injection: one switch that makes the Nth call of a kind fail, as
// storage engines test their I/O errors. This is a test seam of the platform
// layer, off unless a test arms it (in the test's own process, or in a
// program started with PLOTMARK_FAULT set, see ArmFromText). The real calls
// ask ShouldFail(kind) first; while the switch is off that costs one relaxed
// atomic load.
//
// A failed call looks like the real failure: the call gives the error that the
// system would give (errno, and the calls' last error), so the program takes
// its own error path.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace platform::faults {

enum class Kind : int {
  kOpen,             // opening an existing file for reading or writing
  kCreate,           // creating a file (or a folder), or a temporary file of a save
  kWrite,            // writing to a file
  kSync,             // syncing a file to the medium
  kRename,           // renaming a file (also a save's final rename)
  kRemove,           // removing a file or a folder
  kFolderList,       // listing a folder (find-first)
  kThreadStart,      // starting a thread: the system refuses
  kThreadStartLate,  // starting a thread: it starts, but only later
  kSerialOpen,       // opening a serial port
  kSerialWrite,      // writing to a serial port
  kSocketConnect,    // connecting a socket
  kCount
};
constexpr int kKindCount = static_cast<int>(Kind::kCount);

// "open", "create", "write", "sync", "rename", "remove", "list", "thread",
// "thread-late", "serial-open", "serial-write", "connect".
const char* KindName(Kind kind);
bool KindFromName(std::string_view name, Kind& kind);
// The errno a real failure of the kind gives.
int ErrnoOf(Kind kind);

// From now on calls of every kind are counted, and the nth call (from 1) of
// `kind` fails; with `sticky` every later one of that kind fails too (a full
// medium, a port gone). nth 0 only counts.
void Arm(Kind kind, long nth, bool sticky = false);
// Counts every kind and fails nothing.
void CountOnly();
// Off. The counts stay readable.
void Disarm();
// Calls of a kind counted since the last Arm or CountOnly.
long Calls(Kind kind);
// Calls made to fail (or, for a late start, held) since the last Arm.
long Injected();

// "KIND:N" fails the Nth call of KIND, "KIND:N+" that and every later one,
// "count" counts only. False, with a line in `error`, for a bad text. With
// PLOTMARK_FAULT_TRACE set, each failed call writes its stack to the error
// output.
bool ArmFromText(std::string_view text, std::string& error);
// One line: "faults: injected I; open 12, create 3, ..." (every kind's count).
std::string Report();
// What the last failed call was about, as its caller named it (a file's
// name, a port); "" when it named nothing or nothing failed.
std::string FailedSubject();

// A thread whose start is made late waits at its start until the test
// releases it, or at most `holdMs` (1000 by default).
void SetLateStartHold(int holdMs);
void ReleaseLateStarts();
// Called first thing on a thread whose start was made late.
void HoldLateStart();
// Threads being held at their start now.
int LateStartsHeld();

// ---- inside the platform ----
extern std::atomic<bool> g_armed;
bool ShouldFailArmed(Kind kind, std::string_view subject);
// Whether this call of `kind` fails. Sets errno to ErrnoOf(kind) when it does.
// `subject` names what the call is about (a file's name), for the report.
inline bool ShouldFail(Kind kind, std::string_view subject = {}) {
  return g_armed.load(std::memory_order_relaxed) && ShouldFailArmed(kind, subject);
}

}  // namespace platform::faults
