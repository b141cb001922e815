#include "platform/window.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/thread.h"

#include <sys/syscall.h>
#include <unistd.h>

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

// One message queue per user-interface thread. Windows belong to the thread
// that made them: their posted messages, timers, sent messages and paints go
// to that thread's queue. One mutex guards every queue and the window table.
struct ThreadQueue {
  std::deque<MSG> posted;
  std::deque<SentMessage*> sent;
  std::vector<Timer> timers;
  DWORD threadId = 0;
  bool quit = false;
  int quitCode = 0;
};

struct Queue : ThreadQueue {
  std::recursive_mutex mutex;
  std::condition_variable_any cv;
  std::unordered_map<HWND, CWnd*> windows;
  std::unordered_map<HWND, ThreadQueue*> owners;  // windows of the other threads
  std::vector<ThreadQueue*> others;               // the other threads' queues
  uintptr_t nextHandle = 0x10000;
  UINT_PTR nextTimerId = 1;
  std::int64_t tickBase = 0;  // extends the 32-bit tick count to 64 bits
  DWORD lastTick = 0;
};

DWORD CurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

// Never destroyed: windows that are static objects close after it would be gone.
// Its thread is the program's main thread (whose id is the process's), not
// whichever thread comes first: a worker that posts before the main thread
// has touched the window layer must not become the user-interface thread.
Queue& Q() {
  static Queue* q = [] {
    auto* made = new Queue;
    made->threadId = static_cast<DWORD>(::getpid());
    return made;
  }();
  return *q;
}

// True on the thread of the main queue.
bool OnMainQueueThread(const Queue& q) { return CurrentThreadId() == q.threadId; }

// The queue of the calling thread when it is a second user-interface thread.
thread_local ThreadQueue* t_queue = nullptr;

// The calling thread's queue (the main one for every thread that has none).
ThreadQueue& Mine() { return t_queue ? *t_queue : static_cast<ThreadQueue&>(Q()); }

// The queue of the thread that owns a window (held lock).
ThreadQueue& OwnerOf(Queue& q, HWND wnd) {
  auto it = q.owners.find(wnd);
  return it == q.owners.end() ? static_cast<ThreadQueue&>(q) : *it->second;
}

constexpr std::int64_t kLongestIdleWaitMs = 1000;

bool IsMine(Queue& q, HWND wnd) { return &OwnerOf(q, wnd) == &Mine(); }

// Waits on the queue's condition with the user-interface lock given up, so
// that the other user-interface threads run meanwhile.
template <class Wait>
void WaitReleasingUi(std::unique_lock<std::recursive_mutex>& lock, Wait wait) {
  int held = platform::ReleaseUiLock();
  wait();
  if (held) {
    lock.unlock();
    platform::ReacquireUiLock(held);
    lock.lock();
  }
}

std::int64_t Now64(Queue& q) {
  DWORD t = GetTickCount();
  if (t < q.lastTick) q.tickBase += (std::int64_t{1} << 32);
  q.lastTick = t;
  return q.tickBase + t;
}

void ServiceSent(Queue& q, std::unique_lock<std::recursive_mutex>& lock) {
  ThreadQueue& mine = Mine();
  while (!mine.sent.empty()) {
    SentMessage* s = mine.sent.front();
    mine.sent.pop_front();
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
bool TakeMessage(Queue& shared, MSG* msg, HWND wnd, UINT lo, UINT hi, bool remove) {
  ThreadQueue& q = Mine();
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
  if (q.timers.empty()) return false;
  std::int64_t now = Now64(shared);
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
  for (auto& t : Mine().timers) {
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
  return Mine().posted.size();
}

void ResetMessageQueue() {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  q.posted.clear();
  q.timers.clear();
  q.quit = false;
  q.threadId = CurrentThreadId();
}

void BeginUiThreadQueue() {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (t_queue || OnMainQueueThread(q)) return;
  t_queue = new ThreadQueue;
  t_queue->threadId = CurrentThreadId();
  q.others.push_back(t_queue);
}

void EndUiThreadQueue() {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (!t_queue) return;
  std::erase(q.others, t_queue);
  std::erase_if(q.owners, [](const auto& entry) { return entry.second == t_queue; });
  // A thread that sent to one of this thread's windows is let go.
  for (SentMessage* s : t_queue->sent) s->done = true;
  delete t_queue;
  t_queue = nullptr;
  q.cv.notify_all();
}

}  // namespace platform

DWORD GetCurrentThreadId() { return CurrentThreadId(); }

DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (processId) *processId = static_cast<DWORD>(::getpid());
  if (!wnd || !q.windows.count(wnd)) return 0;
  return OwnerOf(q, wnd).threadId;
}

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  {
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (wnd && !q.windows.count(wnd)) return FALSE;
    ThreadQueue& target = wnd ? OwnerOf(q, wnd) : Mine();
    target.posted.push_back(MSG{wnd, msg, wParam, lParam, GetTickCount(), {0, 0}});
  }
  q.cv.notify_all();
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  {
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    ThreadQueue* target = nullptr;
    if (threadId == 0 || threadId == q.threadId) target = &q;
    for (ThreadQueue* other : q.others)
      if (other->threadId == threadId) target = other;
    // A thread without a queue (one that has ended) takes nothing.
    if (!target) return FALSE;
    target->posted.push_back(MSG{nullptr, msg, wParam, lParam, GetTickCount(), {0, 0}});
  }
  q.cv.notify_all();
  return TRUE;
}

void PostQuitMessage(int exitCode) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  Mine().quit = true;
  Mine().quitCode = exitCode;
  q.cv.notify_all();
}

LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  std::unique_lock<std::recursive_mutex> lock(q.mutex);
  if (IsMine(q, wnd) && (t_queue || OnMainQueueThread(q))) {
    lock.unlock();
    CWnd* w = CWnd::FromHandle(wnd);
    return w ? w->WindowProc(msg, wParam, lParam) : 0;
  }
  // From another thread: the window's own thread runs it inside its message
  // loop. A user-interface thread that waits services what is sent to it.
  SentMessage s{wnd, msg, wParam, lParam};
  if (!q.windows.count(wnd)) return 0;
  OwnerOf(q, wnd).sent.push_back(&s);
  q.cv.notify_all();
  const bool uiThread = t_queue || OnMainQueueThread(q);
  while (!s.done) {
    if (uiThread) ServiceSent(q, lock);
    if (s.done) break;
    WaitReleasingUi(lock, [&] { q.cv.wait_for(lock, std::chrono::milliseconds(uiThread ? 5 : 50)); });
  }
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
      WaitReleasingUi(lock, [&] { q.cv.wait_for(lock, std::chrono::milliseconds(10)); });
      continue;
    }
    ThreadQueue& mine = Mine();
    if (platform::IsVirtualClock() && mine.timers.empty()) {
      // Nothing can wake a virtual-time loop but another thread.
      WaitReleasingUi(lock, [&] { q.cv.wait(lock); });
      continue;
    }
    // Sleeps until the next timer is due: posted and sent messages, paints
    // and quits wake the queue. The bound only covers a change that wakes
    // nobody.
    std::int64_t now = Now64(q);
    std::int64_t wait = kLongestIdleWaitMs;
    for (auto& t : mine.timers) wait = std::min<std::int64_t>(wait, std::max<std::int64_t>(0, t.due - now));
    WaitReleasingUi(lock, [&] { q.cv.wait_for(lock, std::chrono::milliseconds(wait)); });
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
  ThreadQueue& target = wnd ? OwnerOf(q, wnd) : Mine();
  std::int64_t now = Now64(q);
  for (auto& t : target.timers) {
    if (t.hwnd == wnd && t.id == id) {
      t.period = elapseMs;
      t.due = now + elapseMs;
      t.proc = proc;
      return id;
    }
  }
  target.timers.push_back(Timer{wnd, id, elapseMs, now + elapseMs, proc});
  return id;
}

BOOL KillTimer(HWND wnd, UINT_PTR id) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  ThreadQueue& target = wnd && q.windows.count(wnd) ? OwnerOf(q, wnd) : Mine();
  for (auto it = target.timers.begin(); it != target.timers.end(); ++it) {
    if (it->hwnd == wnd && it->id == id) {
      target.timers.erase(it);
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

// A new handle for the object, owned by the calling thread.
HWND RegisterWindow(CWnd* wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  HWND h = reinterpret_cast<HWND>(q.nextHandle);
  q.nextHandle += 4;
  q.windows[h] = wnd;
  if (t_queue) q.owners[h] = t_queue;
  return h;
}

// The window goes: its timers and waiting messages with it.
void UnregisterWindow(HWND h) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  ThreadQueue& owner = OwnerOf(q, h);
  std::erase_if(owner.timers, [&](const Timer& t) { return t.hwnd == h; });
  std::erase_if(owner.posted, [&](const MSG& m) { return m.hwnd == h; });
  q.windows.erase(h);
  q.owners.erase(h);
}

void SetWindowObject(HWND h, CWnd* wnd) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  if (q.windows.count(h)) q.windows[h] = wnd;
}

bool IsUiThread() { return OnMainQueueThread(Q()); }

bool IsCallingThreadWindow(HWND h) {
  Queue& q = Q();
  std::lock_guard<std::recursive_mutex> lock(q.mutex);
  return IsMine(q, h);
}

BOOL PostMessageFront(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Queue& q = Q();
  {
    std::lock_guard<std::recursive_mutex> lock(q.mutex);
    if (wnd && !q.windows.count(wnd)) return FALSE;
    ThreadQueue& target = wnd ? OwnerOf(q, wnd) : Mine();
    target.posted.push_front(MSG{wnd, msg, wParam, lParam, GetTickCount(), {0, 0}});
  }
  q.cv.notify_all();
  return TRUE;
}

void WakeQueue() { Q().cv.notify_all(); }

}  // namespace platform::detail
