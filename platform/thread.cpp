#include "platform/thread.h"

#include <time.h>

#include <cerrno>
#include <system_error>

#include "platform/fault_injection.h"
#include "platform/window.h"

DWORD GetCurrentThreadId();

namespace {

// A handle that no window has: peeking with it as filter takes no posted
// message and no timer, but still services the sent ones.
HWND const kNoWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));

void RealSleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

std::recursive_mutex g_uiLock;
thread_local int t_uiHeld = 0;

void HoldUiLock() {
  if (t_uiHeld == 0) {
    g_uiLock.lock();
    t_uiHeld = 1;
  }
}

}  // namespace

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) {
  if (!platform::StartThread(thread_, [this, proc, param] {
        exitCode_ = proc(param);
        finished_.store(true);
      }))
    finished_.store(true);
}

CWinThread::~CWinThread() { Join(); }

BOOL CWinThread::CreateThread(DWORD flags) {
  if (thread_.joinable()) return FALSE;
  // The starting thread keeps the main queue (made now when none is yet), and
  // from now on the window layer is shared: it holds the lock whenever it runs.
  platform::PendingMessageCount();
  HoldUiLock();
  resumed_ = (flags & CREATE_SUSPENDED) == 0;
  if (!platform::StartThread(thread_, [this] { RunUiThread(); })) return FALSE;
  // Wait (lock given up) until the thread has its queue and id.
  int held = platform::ReleaseUiLock();
  {
    std::unique_lock<std::mutex> lock(startMutex_);
    startCv_.wait(lock, [this] { return started_; });
  }
  platform::ReacquireUiLock(held);
  return TRUE;
}

DWORD CWinThread::ResumeThread() {
  std::lock_guard<std::mutex> lock(startMutex_);
  const bool was = resumed_;
  resumed_ = true;
  startCv_.notify_all();
  return was ? 0 : 1;
}

void CWinThread::RunUiThread() {
  platform::BeginUiThreadQueue();
  {
    std::unique_lock<std::mutex> lock(startMutex_);
    m_nThreadID = GetCurrentThreadId();
    started_ = true;
    startCv_.notify_all();
    startCv_.wait(lock, [this] { return resumed_; });
  }
  HoldUiLock();
  int code = InitInstance() ? Run() : 0;
  if (int exitCode = ExitInstance()) code = exitCode;
  // Windows of this thread that are still open go with it.
  if (m_pMainWnd && IsWindow(m_pMainWnd->GetSafeHwnd())) m_pMainWnd->DestroyWindow();
  platform::EndUiThreadQueue();
  exitCode_ = static_cast<UINT>(code);
  platform::ReleaseUiLock();
  finished_.store(true);
}

int CWinThread::Run() {
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void CWinThread::Join() {
  if (!thread_.joinable()) return;
  // A user-interface thread made suspended and never resumed runs now, so
  // that it can end.
  if (started_) ResumeThread();
  platform::WaitServicingSentMessages([this] { return finished_.load(); });
  thread_.join();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD, void*) {
  auto* thread = new CWinThread(proc, param);
  if (!thread->Started()) {
    delete thread;
    return nullptr;
  }
  return thread;
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

namespace platform {

bool StartThread(std::thread& thread, std::function<void()> body) {
  if (faults::ShouldFail(faults::Kind::kThreadStart)) return false;
  if (faults::ShouldFail(faults::Kind::kThreadStartLate)) {
    body = [inner = std::move(body)] {
      faults::HoldLateStart();
      inner();
    };
  }
  try {
    thread = std::thread(std::move(body));
  } catch (const std::system_error& e) {
    errno = e.code().value() ? e.code().value() : EAGAIN;
    return false;
  }
  return true;
}

void WaitServicingSentMessages(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    PeekMessageW(&msg, kNoWindow, 0, 0, PM_NOREMOVE);
    int held = ReleaseUiLock();
    RealSleepMs(1);
    ReacquireUiLock(held);
  }
}

int ReleaseUiLock() {
  int held = t_uiHeld;
  for (int i = 0; i < held; ++i) g_uiLock.unlock();
  t_uiHeld = 0;
  return held;
}

void ReacquireUiLock(int held) {
  for (int i = 0; i < held; ++i) g_uiLock.lock();
  t_uiHeld = held;
}

}  // namespace platform
