#include "foundation/timers/timer_service.h"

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
  m_timerId = SetTimer(kSystemTimerId, kPeriodMs, nullptr);
  return TRUE;
}

void CTimerWnd::OnTimer(UINT_PTR id) {
  if (id == m_timerId) TickClientTimers(kPeriodMs);
}

std::uint32_t SetClientTimer(CTimerClient* client, std::uint32_t intervalMs) {
  if (!g_timerWnd.GetSafeHwnd()) g_timerWnd.Create();
  auto* e = new CTimerEntry{g_entries.nextId++, client, intervalMs, 0, false, nullptr, nullptr};
  g_entries.LinkAtHead(e);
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

void TickClientTimers(std::uint32_t ms) {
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
    if (!e->removed) {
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

void PumpPendingMessages() { platform::PumpQueue(); }

int ClientTimerEntryCount() { return g_entries.count; }

void ResetClientTimers() {
  g_entries.FreeAll();
  if (g_timerWnd.GetSafeHwnd()) {
    g_timerWnd.KillTimer(g_timerWnd.m_timerId);
    g_timerWnd.m_timerId = 0;
    g_timerWnd.DestroyWindow();
  }
}
