// Worker threads, critical sections and waiting on the user-interface thread.
//
// Worker threads hand their results to the user-interface thread with a sent
// window message (SendMessageW from a worker waits until the user-interface
// loop has run the handler). A user-interface thread that waits for a worker
// must keep servicing sent messages meanwhile, or the two would wait for each
// other: WaitServicingSentMessages does that.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/types.h"

using AFX_THREADPROC = UINT (*)(LPVOID);
constexpr int THREAD_PRIORITY_NORMAL = 0;

// A worker thread. Unlike the framework's, it does not delete itself: its
// owner joins it (Join) so that shutdown knows the thread is gone.
class CWinThread {
 public:
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread();  // joins
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // True once the thread function has returned.
  bool IsFinished() const { return finished_.load(); }
  // Waits for the thread, servicing sent messages meanwhile. Call it (and the
  // destructor) on the user-interface thread.
  void Join();
  UINT ExitCode() const { return exitCode_; }

 private:
  std::atomic<bool> finished_{false};
  UINT exitCode_ = 0;
  std::thread thread_;
};

// Starts proc(param) on a new thread at normal priority with the default stack.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);

struct CRITICAL_SECTION {
  std::recursive_mutex mutex;
};
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);

namespace platform {

// Waits until done() is true while servicing the messages that other threads
// send to the user-interface thread meanwhile (and nothing else: no posted
// message, no timer). Call it on the user-interface thread. Polls every
// millisecond of real time.
void WaitServicingSentMessages(const std::function<bool()>& done);

}  // namespace platform
