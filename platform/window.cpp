#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"

namespace platform {
std::int64_t NextTimerDueTick(std::int64_t limit);
namespace detail {
// The window layer (platform/ui/wnd.cpp): a window that waits for WM_PAINT
// (taking its update region when remove is set), and input from a display.
HWND TakePaintWindow(HWND filter, bool remove);
void PollDisplayInput();
bool DisplayActive();
void NoteKeyMessage(const MSG* msg);
}  // namespace detail
}  // namespace platform

namespace {

struct SentMessage {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  LRESULT result = 0;
  bool done = false;
};

struct Timer {
  HWND hwnd;
  UINT_PTR id;
  UINT period;
  std::int64_t due;  // in tick milliseconds (64-bit, no wrap)
  TIMERPROC proc;
};

struct Queue {
  std::recursive_mutex mutex;
  std::condition_variable_any cv;
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  std::unordered_map<HWND, CWnd*> windows;
  uintptr_t nextHandle = 0x10000;
  UINT_PTR nextTimerId = 1;
  std::thread::id uiThread = std::this_thread::get_id();
  bool quit = false;
  int quitCode = 0;
  std::int64_t tickBase = 0;  // extends the 32-bit tick count to 64 bits
  DWORD lastTick = 0;
};

// Never destroyed: windows that are static objects close after it would be gone.
Queue& Q() {
  static Queue* q = new Queue;
  return *q;
}

std::int64_t Now64() {
  Queue& q = Q();
  DWORD t = GetTickCount();
  if (t < q.lastTick) q.tickBase += (std::int64_t{1} << 32);
  q.lastTick = t;
  return q.tickBase + t;
}

void ServiceSent(Queue& q, std::unique_lock<std::recursive_mutex>& lock) {
  while (!q.sent.empty()) {
    SentMessage* s = q.sent.front();
    q.sent.pop_front();
    lock.unlock();
    CWnd* w = CWnd::FromHandle(s->hwnd);
    LRESULT r = w ? w->WindowProc(s->msg, s->wParam, s->lParam) : 0;
    lock.lock();
    s->result = r;
    s->done = true;
    q.cv.notify_all();
  }
}

bool InFilter(const MSG& m, HWND wnd, UINT lo, UINT hi) {
  if (wnd && m.hwnd != wnd) return false;
  if (lo == 0 && hi == 0) return true;
  return m.message >= lo && m.message <= hi;
}

// Takes the next message: posted messages first, then a due timer.
bool TakeMessage(Queue& q, MSG* msg, HWND wnd, UINT lo, UINT hi, bool remove) {
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (InFilter(*it, wnd, lo, hi)) {
      *msg = *it;
      if (remove) q.posted.erase(it);
      return true;
    }
  }
  if (q.quit) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
    if (remove) q.quit = false;
    return true;
  }
  if (InFilter(MSG{wnd, WM_PAINT, 0, 0, 0, {0, 0}}, wnd, lo, hi)) {
    if (HWND p = platform::detail::TakePaintWindow(wnd, remove)) {
      *msg = MSG{p, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return true;
    }
  }
  std::int64_t now = Now64();
  Timer* best = nullptr;
  for (auto& t : q.timers) {
    if (t.due <= now && (!wnd || t.hwnd == wnd) && (!best || t.due < best->due)) best = &t;
  }
  if (best) {
    MSG m{best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(), {0, 0}};
    if (!InFilter(m, wnd, lo, hi)) return false;
    *msg = m;
    if (remove) {
      best->due += best->period ? best->period : 1;
      if (best->due <= now && !platform::IsVirtualClock()) best->due = now + best->period;
    }
    return true;
  }
  return false;
}

}  // namespace

namespace platform {

std::int64_t NextTimerDueTick(std::int64_t limit) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  std::int64_t base = q.tickBase;
  std::int64_t best = limit;
  for (auto& t : q.timers) {
    std::int64_t due = t.due - base;
    if (due < best) best = due;
  }
  return best;
}

void PumpQueue() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

size_t PendingMessageCount() {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  return q.posted.size();
}

void ResetMessageQueue() {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  q.posted.clear();
  q.timers.clear();
  q.quit = false;
  q.uiThread = std::this_thread::get_id();
}

}  // namespace platform

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  {
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (wnd && !q.windows.count(wnd)) return FALSE;
    q.posted.push_back(MSG{wnd, msg, wParam, lParam, GetTickCount(), {0, 0}});
  }
  q.cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD, UINT msg, WPARAM wParam, LPARAM lParam) { return PostMessageW(nullptr, msg, wParam, lParam); }

void PostQuitMessage(int exitCode) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  q.quit = true;
  q.quitCode = exitCode;
  q.cv.notify_all();
}

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  if (std::this_thread::get_id() == q.uiThread) {
    CWnd* w = CWnd::FromHandle(wnd);
    return w ? w->WindowProc(msg, wParam, lParam) : 0;
  }
  // From another thread: the user-interface thread runs it inside its message loop.
  SentMessage s{wnd, msg, wParam, lParam};
  std::unique_lock<std::recursive_mutex> lock(q.mutex);
  if (!q.windows.count(wnd)) return 0;
  q.sent.push_back(&s);
  q.cv.notify_all();
  q.cv.wait(lock, [&] { return s.done; });
  return s.result;
}

BOOL PeekMessageW(MSG* msg, HWND wnd, UINT lo, UINT hi, UINT remove) {
  if (platform::detail::DisplayActive()) platform::detail::PollDisplayInput();
  Queue& q = Q();
  std::unique_lock<std::recursive_mutex> lock(q.mutex);
  ServiceSent(q, lock);
  return TakeMessage(q, msg, wnd, lo, hi, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND wnd, UINT lo, UINT hi) {
  Queue& q = Q();
  std::unique_lock<std::recursive_mutex> lock(q.mutex);
  for (;;) {
    if (platform::detail::DisplayActive()) {
      lock.unlock();
      platform::detail::PollDisplayInput();
      lock.lock();
    }
    ServiceSent(q, lock);
    if (TakeMessage(q, msg, wnd, lo, hi, true)) return msg->message == WM_QUIT ? FALSE : TRUE;
    if (platform::detail::DisplayActive()) {
      q.cv.wait_for(lock, std::chrono::milliseconds(10));
      continue;
    }
    if (platform::IsVirtualClock() && q.timers.empty()) {
      // Nothing can wake a virtual-time loop but another thread.
      q.cv.wait(lock);
      continue;
    }
    std::int64_t now = Now64();
    std::int64_t wait = 50;
    for (auto& t : q.timers) wait = std::min<std::int64_t>(wait, std::max<std::int64_t>(0, t.due - now));
    q.cv.wait_for(lock, std::chrono::milliseconds(wait));
  }
}

LRESULT DispatchMessageW(const MSG* msg) {
  platform::detail::NoteKeyMessage(msg);
  if (msg->message == WM_TIMER && msg->lParam) {
    reinterpret_cast<TIMERPROC>(msg->lParam)(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
    return 0;
  }
  CWnd* w = CWnd::FromHandle(msg->hwnd);
  return w ? w->WindowProc(msg->message, msg->wParam, msg->lParam) : 0;
}

UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (wnd && !q.windows.count(wnd)) return 0;
  if (!wnd) id = q.nextTimerId++;
  std::int64_t now = Now64();
  for (auto& t : q.timers) {
    if (t.hwnd == wnd && t.id == id) {
      t.period = elapseMs;
      t.due = now + elapseMs;
      t.proc = proc;
      return id;
    }
  }
  q.timers.push_back(Timer{wnd, id, elapseMs, now + elapseMs, proc});
  return id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  for (auto it = q.timers.begin(); it != q.timers.end(); ++it) {
    if (it->hwnd == wnd && it->id == id) {
      q.timers.erase(it);
      // A WM_TIMER already posted for it is dropped too.
      return TRUE;
    }
  }
  return FALSE;
}

BOOL IsWindow(HWND wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  return wnd && q.windows.count(wnd) ? TRUE : FALSE;
}

CWnd* CWnd::FromHandle(HWND wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  auto it = q.windows.find(wnd);
  return it == q.windows.end() ? nullptr : it->second;
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapseMs, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
BOOL CWnd::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::PostMessageW(m_hWnd, msg, wParam, lParam); }
LRESULT CWnd::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return ::SendMessageW(m_hWnd, msg, wParam, lParam); }

namespace platform::detail {

// A new handle for the object.
HWND RegisterWindow(CWnd* wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  HWND h = reinterpret_cast<HWND>(q.nextHandle);
  q.nextHandle += 4;
  q.windows[h] = wnd;
  return h;
}

// The window goes: its timers and waiting messages with it.
void UnregisterWindow(HWND h) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == h; });
  std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == h; });
  q.windows.erase(h);
}

void SetWindowObject(HWND h, CWnd* wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (q.windows.count(h)) q.windows[h] = wnd;
}

bool IsUiThread() { return std::this_thread::get_id() == Q().uiThread; }

BOOL PostMessageFront(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  {
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (wnd && !q.windows.count(wnd)) return FALSE;
    q.posted.push_front(MSG{wnd, msg, wParam, lParam, GetTickCount(), {0, 0}});
  }
  q.cv.notify_all();
  return TRUE;
}

void WakeQueue() { Q().cv.notify_all(); }

}  // namespace platform::detail
