#include "foundation/timers/timer_service.h"

#include <algorithm>
#include <limits>

#include "platform/clock.h"
#include "platform/window.h"

namespace {

struct EntryList {
  CTimerEntry* head = nullptr;  // newest registration
  CTimerEntry* tail = nullptr;  // oldest registration
  int count = 0;
  std::uint32_t nextId = 1;
  int tickDepth = 0;
  bool alive = true;

  ~EntryList() {
    FreeAll();
    alive = false;
  }

  void LinkAtHead(CTimerEntry* e) {
    e->prev = nullptr;
    e->next = head;
    if (head) head->prev = e;
    else tail = e;
    head = e;
    ++count;
  }

  void Unlink(CTimerEntry* e) {
    if (e->prev) e->prev->next = e->next;
    else head = e->next;
    if (e->next) e->next->prev = e->prev;
    else tail = e->prev;
    --count;
    delete e;
  }

  void FreeAll() {
    while (head) Unlink(head);
  }
};

EntryList g_entries;
CTimerWnd g_timerWnd;

// The ticks until a tick serves the entry, the next tick counting 1. An entry
// whose 32-bit elapsed time could wrap before then counts 1.
std::uint32_t TicksUntilServed(const CTimerEntry& e, std::uint32_t ms, std::uint32_t most) {
  if (e.held > 0) return std::min<std::uint32_t>(most, (e.held + ms - 1) / ms);
  if (e.elapsed >= e.interval) return 1;
  const std::uint64_t ticks = std::max<std::uint64_t>(1, (e.interval - e.elapsed + ms - 1) / ms);
  if (ticks >= most) return most;
  if (e.elapsed + ticks * ms > std::numeric_limits<std::uint32_t>::max()) return 1;
  return static_cast<std::uint32_t>(ticks);
}

// The ticks until the first tick that serves a registration, at most `most`.
std::uint32_t TicksUntilNextCall(std::uint32_t ms, std::uint32_t most) {
  std::uint32_t ticks = most;
  for (CTimerEntry* e = g_entries.head; e && ticks > 1; e = e->next) {
    if (!e->removed && e->client) ticks = std::min(ticks, TicksUntilServed(*e, ms, most));
  }
  return ticks;
}

void RunTick(std::uint32_t ms);

// Makes the calls a held registration was due while it was held, inside a
// tick (so that what the callbacks kill or destroy stays safe).
void PayOwedCalls(CTimerEntry& e) {
  ++g_entries.tickDepth;
  for (; e.owed > 0 && !e.removed && e.client; --e.owed) e.client->OnTimer(e.id);
  e.owed = 0;
  --g_entries.tickDepth;
}

}  // namespace

CTimerClient::~CTimerClient() {
  if (!g_entries.alive) return;
  for (CTimerEntry* e = g_entries.head; e;) {
    CTimerEntry* next = e->next;
    if (e->client == this) {
      if (g_entries.tickDepth > 0) {
        // A tick may hold this entry in its snapshot: the next tick frees it.
        e->removed = true;
        e->client = nullptr;
      } else {
        g_entries.Unlink(e);
      }
    }
    e = next;
  }
}

CTimerWnd::~CTimerWnd() {
  if (m_timerId && m_hWnd) {
    KillTimer(m_timerId);
    m_timerId = 0;
  }
  if (m_hWnd) DestroyWindow();
}

BOOL CTimerWnd::Create() {
  LPCWSTR cls = AfxRegisterWndClass(0, nullptr, nullptr, nullptr);
  if (!CreateEx(0, cls, u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0)) return FALSE;
  m_timerId = kSystemTimerId;
  Arm(GetTickCount(), 1);
  return TRUE;
}

void CTimerWnd::Arm(DWORD start, std::uint32_t ticks) {
  const DWORD now = GetTickCount();
  DWORD since = now - start;
  if (since >= ticks * kPeriodMs) {
    // The tick is due already. A late thread drops the ticks it missed, as
    // a system timer does; the virtual clock of the tests delivers them.
    if (platform::IsVirtualClock()) {
      since = ticks * kPeriodMs;
    } else {
      start = now;
      since = 0;
    }
  }
  m_periodStart = start;
  m_plannedTicks = ticks;
  m_timerId = SetTimer(kSystemTimerId, ticks * kPeriodMs - since, nullptr);
}

void CTimerWnd::CatchUp() {
  if (!m_timerId || g_entries.tickDepth > 0) return;
  const std::uint32_t passed = std::min<std::uint32_t>((GetTickCount() - m_periodStart) / kPeriodMs, m_plannedTicks - 1);
  for (std::uint32_t i = 0; i < passed; ++i) RunTick(kPeriodMs);
  m_periodStart += passed * kPeriodMs;
  m_plannedTicks -= passed;
}

void CTimerWnd::Rearm() {
  if (!m_timerId) return;
  // Inside a tick the next one comes after the usual period: the callback
  // may wait in a message loop of its own for what it just registered.
  Arm(m_periodStart, g_entries.tickDepth > 0 ? 1 : TicksUntilNextCall(kPeriodMs, kMostTicksPerWake));
}

void CTimerWnd::OnTimer(UINT_PTR id) {
  if (id != m_timerId) return;
  // The ticks before the last serve nothing; the last one may run a message
  // loop, which gets its next tick after the usual period.
  const std::uint32_t ticks = m_plannedTicks;
  for (std::uint32_t i = 1; i < ticks; ++i) RunTick(kPeriodMs);
  Arm(m_periodStart + ticks * kPeriodMs, 1);
  RunTick(kPeriodMs);
  Rearm();
}

std::uint32_t SetClientTimer(CTimerClient* client, std::uint32_t intervalMs) {
  if (!g_timerWnd.GetSafeHwnd()) g_timerWnd.Create();
  g_timerWnd.CatchUp();
  auto* e = new CTimerEntry{g_entries.nextId++, client, intervalMs, 0, false, nullptr, nullptr, 0, 0};
  g_entries.LinkAtHead(e);
  g_timerWnd.Rearm();
  return e->id;
}

void KillClientTimer(CTimerClient* /*client*/, std::uint32_t timerId) {
  for (CTimerEntry* e = g_entries.head; e; e = e->next) {
    if (e->id == timerId) {
      e->removed = true;
      return;
    }
  }
}

void HoldClientTimer(std::uint32_t timerId, std::uint32_t ms) {
  // The ticks that have passed count first, as for a new registration.
  g_timerWnd.CatchUp();
  for (CTimerEntry* e = g_entries.head; e; e = e->next) {
    if (e->id == timerId && !e->removed) {
      // The calls due since it was last served are made now, late by less
      // than a tick, so that its client sees as many as the ticks gave.
      if (e->held > 0) PayOwedCalls(*e);
      if (!e->removed) e->held = std::max<std::uint32_t>(ms, 1);
      break;
    }
  }
  if (g_entries.tickDepth == 0) g_timerWnd.Rearm();
}

void TickClientTimers(std::uint32_t ms) {
  // A tick from outside the window comes after the window's ticks that have
  // passed, and the window's next tick follows from what it leaves.
  g_timerWnd.CatchUp();
  RunTick(ms);
  if (g_entries.tickDepth == 0) g_timerWnd.Rearm();
}

namespace {

void RunTick(std::uint32_t ms) {
  struct Snap {
    CTimerEntry* entry;
    Snap* next;
  };
  const bool outermost = g_entries.tickDepth == 0;
  ++g_entries.tickDepth;
  // Newest to oldest: free what was removed, and build the snapshot oldest first.
  Snap* snapshot = nullptr;
  for (CTimerEntry* e = g_entries.head; e;) {
    CTimerEntry* next = e->next;
    if (e->removed) {
      // A nested tick (a callback that pumps messages) leaves freeing to the outer one.
      if (outermost) g_entries.Unlink(e);
    } else {
      snapshot = new Snap{e, snapshot};
    }
    e = next;
  }
  while (snapshot) {
    CTimerEntry* e = snapshot->entry;
    if (!e->removed && e->held > 0) {
      // Held: the calls it is due are owed, and paid when the hold ends
      // (here, or when its client holds it again).
      e->elapsed += ms;
      if (e->elapsed >= e->interval) {
        e->elapsed -= e->interval;
        ++e->owed;
      }
      e->held = e->held > ms ? e->held - ms : 0;
      if (e->held == 0) PayOwedCalls(*e);
    } else if (!e->removed) {
      e->elapsed += ms;
      if (e->elapsed >= e->interval) {
        e->elapsed -= e->interval;
        if (e->client) e->client->OnTimer(e->id);
      }
    }
    Snap* done = snapshot;
    snapshot = snapshot->next;
    delete done;
  }
  --g_entries.tickDepth;
}

}  // namespace

void PumpPendingMessages() {
  // A close request (the user's, or a signal's) is not run inside the work
  // that pumps: the exit would free what that work still holds. It goes back
  // into the queue, and the main loop runs it once the work has returned.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (msg.message == WM_CLOSE) {
      PostMessageW(msg.hwnd, msg.message, msg.wParam, msg.lParam);
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int ClientTimerEntryCount() {
  g_timerWnd.CatchUp();
  return g_entries.count;
}

void ResetClientTimers() {
  g_entries.FreeAll();
  if (g_timerWnd.GetSafeHwnd()) {
    g_timerWnd.KillTimer(g_timerWnd.m_timerId);
    g_timerWnd.m_timerId = 0;
    g_timerWnd.DestroyWindow();
  }
}
