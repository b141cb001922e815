// Callbacks and window notifications: registration, the dispatch thread woken
// by each accepted line and the periodic thread.
#include <chrono>

#include "gpsif/tetra/tetra_state.h"
#include "platform/clock.h"

namespace tetra {

namespace {

// Keeps the tables of registered functions and windows and reports decoder progress to them.
// DispatchThread, woken by the shared event, copies the decoder's record once; Dispatch then
// compares its counters with those remembered in the entries and calls or posts where one has
// moved. PeriodicThread runs beside it and serves entries whose interval has passed since
// lastTime. Dispatching, periodic passes and registration all take the recursive tablesMutex, so a
// callback may itself register or clear from the thread that runs it.
constexpr std::uint32_t kFilterGga = 0x1, kFilterVtg = 0x2, kFilterRmc = 0x4, kFilterGll = 0x20;

std::uint32_t Now() { return ::GetTickCount(); }

// Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives 0x20,
// so 32 ms have passed. An interval of 0 is due at once.
bool Elapsed(std::uint32_t since, std::uint32_t interval) { return Now() - since >= interval; }

struct PosCounters {
  std::uint32_t gga, vtg, rmc, gll;
};

// Whether a GPS position registration is due for the record.
template <class E>
bool PositionDue(const E& e, std::uint32_t filter, bool rmcAsVtg, std::uint32_t spacing, std::uint32_t last,
                 const PARSIMON_DATA& d) {
  // All sentence types selected in the filter must have advanced since the last firing: filter 0x3
  // with a new GGA but an old VTG is not due. With rmcAsVtg a new RMC stands in for the VTG. A
  // filter of 0 leaves only the spacing test.
  if ((filter & kFilterVtg) && d.vtgCount == e.lastVtg && !(rmcAsVtg && d.rmcCount != e.lastRmc)) return false;
  if ((filter & kFilterGga) && d.ggaCount == e.lastGga) return false;
  if ((filter & kFilterRmc) && d.rmcCount == e.lastRmc) return false;
  if ((filter & kFilterGll) && d.gllCount == e.lastGll) return false;
  return Elapsed(last, spacing);
}

// Makes the current counts the baseline for the next PositionDue test. All four are stored,
// whatever the filter selects.
template <class E>
void RememberPosition(E& e, const PARSIMON_DATA& d) {
  e.lastGga = d.ggaCount;
  e.lastVtg = d.vtgCount;
  e.lastRmc = d.rmcCount;
  e.lastGll = d.gllCount;
}

std::uint32_t CounterOf(CallbackKind kind, const PARSIMON_DATA& d) {
  switch (kind) {
    case kGps: return d.gpsSentences;
    case kLightbar: return d.lightbarSentences;
    case kSpray: return d.sprayControllerSentences;
    case kBoom: return d.boomStatusUpdates;
    case kSwitch: return d.switchBoxUpdates;
    default: return 0;
  }
}

void Dispatch(const PARSIMON_DATA& d) {
  ProcessState& p = P();
  // The lock stays held while the callbacks run, so a slow one holds up the periodic pass and
  // registrations from other threads.
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  // Called on each dispatch without comparing counters. lastTime is left alone, so the periodic
  // function of this entry keeps its own interval however often lines arrive.
  if (TETRA_CALLBACK f = p.allMessages.change.load()) f();
  for (CallbackEntry& e : p.callbacks[kGpsPos]) {
    TETRA_CALLBACK f = e.change.load();
    if (!f || !PositionDue(e, e.filter, e.rmcCountsAsVtg, e.minSpacing, e.lastTime, d)) continue;
    f();
    // lastTime serves both minSpacing here and the interval in Periodic, so a position call puts
    // off the next periodic one, and the reverse.
    e.lastTime = Now();
    RememberPosition(e, d);
  }
  for (CallbackKind kind : {kGps, kLightbar, kSpray, kBoom, kSwitch}) {
    std::uint32_t count = CounterOf(kind, d);
    for (CallbackEntry& e : p.callbacks[kind]) {
      TETRA_CALLBACK f = e.change.load();
      // Several updates between two dispatches give one call: a count going from 7 to 10 calls f
      // once and stores 10.
      if (!f || e.lastCount == count) continue;
      f();
      e.lastTime = Now();
      e.lastCount = count;
    }
  }
  for (NotificationEntry& n : p.notifications[kNoteGpsPos]) {
    if (!n.inUse || !PositionDue(n, n.filter, n.rmcCountsAsVtg, n.minSpacing, n.lastTime, d)) continue;
    // Posting only queues the message, so the window's handler does not run under tablesMutex.
    PostMessageW(n.wnd, n.changeMsg, 0, 0);
    n.lastTime = Now();
    RememberPosition(n, d);
  }
  const std::uint32_t gps = d.gpsSentences, spray = d.sprayControllerSentences;
  for (auto [kind, count] : {std::pair{kNoteGps, gps}, std::pair{kNoteSpray, spray}}) {
    for (NotificationEntry& n : p.notifications[kind]) {
      if (!n.inUse || n.lastCount == count) continue;
      PostMessageW(n.wnd, n.changeMsg, 0, 0);
      n.lastCount = count;
    }
  }
}

void Periodic() {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  auto run = [](CallbackEntry& e) {
    TETRA_CALLBACK f = e.periodic.load();
    // Where change calls refresh lastTime, this reports silence: an interval of 1000 ms with a
    // change every 200 ms does not come due. Passes are about 500 ms apart, so an interval of 600
    // ms is served after roughly 1000.
    if (f && Elapsed(e.lastTime, e.interval)) {
      f();
      e.lastTime = Now();
    }
  };
  run(p.allMessages);
  for (auto& table : p.callbacks)
    for (CallbackEntry& e : table) run(e);
  for (auto& table : p.notifications) {
    for (NotificationEntry& n : table) {
      if (n.inUse && n.periodicMsg != 0 && Elapsed(n.lastTime, n.interval)) {
        PostMessageW(n.wnd, n.periodicMsg, 0, 0);
        n.lastTime = Now();
      }
    }
  }
}

bool RegisterCallback(CallbackKind kind, TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned interval,
                      CallbackEntry** out = nullptr) {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  for (CallbackEntry& e : p.callbacks[kind]) {
    TETRA_CALLBACK empty = nullptr;
    // A registration without a change function takes an entry that is wholly
    // empty: taking any entry without a change function would silently drop
    // another periodic-only registration of the same kind.
    bool claimed = change ? (e.change.compare_exchange_strong(empty, change) || empty == change)
                          : (e.change.load() == nullptr && e.periodic.load() == nullptr);
    if (!claimed) continue;
    e.interval = interval;
    // The interval counts from registration, so the first periodic call does not come at once
    // unless the interval is 0.
    e.lastTime = Now();
    e.periodic.exchange(periodic);
    if (out) *out = &e;
    return true;
  }
  return false;
}

bool RegisterNotification(NotificationKind kind, HWND wnd, UINT changeMsg, UINT periodicMsg, unsigned interval,
                          NotificationEntry** out = nullptr) {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  for (NotificationEntry& n : p.notifications[kind]) {
    // Entries are not matched by window: registering the same window and message twice takes two
    // entries, and TetraClearNotification frees both.
    if (n.inUse) continue;
    n.wnd = wnd;
    n.changeMsg = changeMsg;
    n.periodicMsg = periodicMsg;
    n.interval = interval;
    n.lastCount = 0;
    n.lastTime = Now();
    if (out) *out = &n;
    n.inUse = true;
    return true;
  }
  return false;
}

}  // namespace

void DispatchThread() {
  ProcessState& p = P();
  // Counting pulses, a line accepted while this thread was busy still wakes it.
  std::uint64_t seen = p.callbackEvent.PulseCount();
  while (!p.stopThreads) {
    // The 200 ms limit bounds how long a stop can go unnoticed while no line arrives.
    auto w = p.callbackEvent.WaitPulse(&seen, 200);
    if (w == platform::CNamedEvent::WaitResult::Failed) return;
    if (w != platform::CNamedEvent::WaitResult::Signalled || p.stopThreads) continue;
    SharedBlock* b = p.block;
    if (!b || !__atomic_load_n(&b->open, __ATOMIC_SEQ_CST)) continue;
    PARSIMON_DATA d{};
    p.parsimon.GetNmeaData(b->decoderHandle, &d);
    Dispatch(d);
  }
}

void PeriodicThread() {
  ProcessState& p = P();
  for (;;) {
    // Ten sleeps of 50 ms make up the pass, yet a stop is noticed after about 50 ms, which keeps
    // the join in Detach short.
    for (int i = 0; i < 10 && !p.stopThreads; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (p.stopThreads) return;
    if (p.block && p.block->paused) continue;
    Periodic();
    PollBoomLines();
  }
}

// Used when serial input resumes. Without it the paused time would count as elapsed, and periodic
// entries would come due all together.
void RestartIntervals() {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  const std::uint32_t now = Now();
  p.allMessages.lastTime = now;
  for (auto& table : p.callbacks)
    for (CallbackEntry& e : table) e.lastTime = now;
  for (auto& table : p.notifications)
    for (NotificationEntry& n : table) n.lastTime = now;
}

void ClearRegistrationsWithChange() {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  auto clear = [](CallbackEntry& e) {
    // An entry holding only a periodic function survives this, while the notifications below are
    // dropped without a condition.
    if (e.change.load()) {
      e.change.exchange(nullptr);
      e.periodic.exchange(nullptr);
    }
  };
  clear(p.allMessages);
  for (auto& table : p.callbacks)
    for (CallbackEntry& e : table) clear(e);
  for (auto& table : p.notifications)
    for (NotificationEntry& n : table) n.inUse = false;
}

}  // namespace tetra

using namespace tetra;

extern "C" {

bool TetraSetCallbackGps(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  return RegisterCallback(kGps, change, periodic, intervalMs);
}
bool TetraSetCallbackLb5(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  return RegisterCallback(kLightbar, change, periodic, intervalMs);
}
bool TetraSetCallbackSprayController(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  return RegisterCallback(kSpray, change, periodic, intervalMs);
}
bool TetraSetCallbackBoomStatus(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  return RegisterCallback(kBoom, change, periodic, intervalMs);
}
bool TetraSetCallbackWaypoint(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  return RegisterCallback(kSwitch, change, periodic, intervalMs);
}

bool TetraSetCallbackGpsPos(TETRA_CALLBACK change, unsigned filter, TETRA_CALLBACK periodic, unsigned intervalMs,
                            unsigned minSpacingMs, bool rmcCountsAsVtg) {
  // Taken before RegisterCallback locks it again, so Dispatch cannot see the new entry until its
  // filter and spacing are set.
  std::lock_guard<std::recursive_mutex> l(P().tablesMutex);
  CallbackEntry* e = nullptr;
  if (!RegisterCallback(kGpsPos, change, periodic, intervalMs, &e)) return false;
  e->filter = filter;
  e->minSpacing = minSpacingMs;
  e->rmcCountsAsVtg = rmcCountsAsVtg;
  return true;
}

bool TetraSetCallbackAllMsgs(TETRA_CALLBACK change, TETRA_CALLBACK periodic, unsigned intervalMs) {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  CallbackEntry& e = p.allMessages;
  TETRA_CALLBACK current = e.change.load();
  // There is a single entry, so a different function, or null, is refused while one is held.
  // Passing the same function again replaces its periodic function and interval.
  if (current && current != change) return false;
  e.change.exchange(change);
  e.periodic.exchange(periodic);
  e.interval = intervalMs;
  e.lastTime = Now();
  return true;
}

bool TetraClearCallback(TETRA_CALLBACK change) {
  if (!change) return true;
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  bool found = false;
  // One function may be registered under several kinds; each match is cleared together with its
  // periodic function.
  auto clear = [&](CallbackEntry& e) {
    TETRA_CALLBACK expected = change;
    if (e.change.compare_exchange_strong(expected, nullptr)) {
      e.periodic.exchange(nullptr);
      found = true;
    }
  };
  clear(p.allMessages);
  for (auto& table : p.callbacks)
    for (CallbackEntry& e : table) clear(e);
  return found;
}

bool TetraSetNotificationGps(HWND wnd, UINT changeMsg, UINT periodicMsg, unsigned intervalMs) {
  return RegisterNotification(kNoteGps, wnd, changeMsg, periodicMsg, intervalMs);
}
bool TetraSetNotificationSprayController(HWND wnd, UINT changeMsg, UINT periodicMsg, unsigned intervalMs) {
  return RegisterNotification(kNoteSpray, wnd, changeMsg, periodicMsg, intervalMs);
}

bool TetraSetNotificationGpsPos(HWND wnd, UINT changeMsg, unsigned filter, UINT periodicMsg, unsigned intervalMs,
                                unsigned minSpacingMs, bool rmcCountsAsVtg) {
  std::lock_guard<std::recursive_mutex> l(P().tablesMutex);
  NotificationEntry* n = nullptr;
  if (!RegisterNotification(kNoteGpsPos, wnd, changeMsg, periodicMsg, intervalMs, &n)) return false;
  n->filter = filter;
  n->minSpacing = minSpacingMs;
  n->rmcCountsAsVtg = rmcCountsAsVtg;
  // A reused entry still holds the counts of its former window. From 0, a ggaCount of 40 is new at
  // once, leaving only the spacing to wait for.
  n->lastGga = n->lastVtg = n->lastRmc = n->lastGll = 0;
  return true;
}

bool TetraClearNotification(HWND wnd, UINT changeMsg) {
  ProcessState& p = P();
  std::lock_guard<std::recursive_mutex> l(p.tablesMutex);
  bool found = false;
  for (auto& table : p.notifications) {
    for (NotificationEntry& n : table) {
      if (n.inUse && n.wnd == wnd && n.changeMsg == changeMsg) {
        n.inUse = false;
        found = true;
      }
    }
  }
  return found;
}

}  // extern "C"
