#include "platform/thread.h"

#include <time.h>

#include "platform/window.h"

namespace {

// A handle that no window has: peeking with it as filter takes no posted
// message and no timer, but still services the sent ones.
HWND const kNoWindow = reinterpret_cast<HWND>(static_cast<uintptr_t>(1));

void RealSleepMs(long ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

}  // namespace

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param) {
  thread_ = std::thread([this, proc, param] {
    exitCode_ = proc(param);
    finished_.store(true);
  });
}

CWinThread::~CWinThread() { Join(); }

void CWinThread::Join() {
  if (!thread_.joinable()) return;
  platform::WaitServicingSentMessages([this] { return finished_.load(); });
  thread_.join();
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int, UINT, DWORD, void*) {
  return new CWinThread(proc, param);
}

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

namespace platform {

void WaitServicingSentMessages(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    PeekMessageW(&msg, kNoWindow, 0, 0, PM_NOREMOVE);
    RealSleepMs(1);
  }
}

}  // namespace platform
