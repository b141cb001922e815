// Worker threads, critical sections and waiting on the user-interface thread.
//
// Worker threads hand their results to the user-interface thread with a sent
// window message (SendMessageW from a worker waits until the user-interface
// loop has run the handler). A user-interface thread that waits for a worker
// must keep servicing sent messages meanwhile, or the two would wait for each
// other: WaitServicingSentMessages does that.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/types.h"

using AFX_THREADPROC = UINT (*)(LPVOID);
constexpr int THREAD_PRIORITY_NORMAL = 0;

class CWnd;
constexpr DWORD CREATE_SUSPENDED = 0x4;

// A thread. Made with a function it is a worker thread, started at once.
// Derived and made with CreateThread it is a user-interface thread: it has a
// message queue of its own, the windows it creates belong to it (their
// messages, timers and paints are its own), and it runs InitInstance and then
// its message loop until WM_QUIT. Unlike the framework's, it never deletes
// itself: its owner joins it (Join) so that shutdown knows the thread is gone.
//
// The user-interface threads share the window layer: while a second one runs,
// each holds the user-interface lock whenever it is not waiting for messages,
// sleeping or joining, so window code never runs on two threads at once.
class CWinThread {
 public:
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  virtual ~CWinThread();  // joins
  CWinThread(const CWinThread&) = delete;
  CWinThread& operator=(const CWinThread&) = delete;

  // True once the thread function has returned (or when it never started).
  bool IsFinished() const { return finished_.load(); }
  // False when a worker thread could not be started.
  bool Started() const { return thread_.joinable(); }
  // Waits for the thread, servicing sent messages meanwhile. Call it (and the
  // destructor) on the user-interface thread.
  void Join();
  UINT ExitCode() const { return exitCode_; }

  // User-interface threads: starts the thread (held until ResumeThread with
  // CREATE_SUSPENDED); false when it cannot be started.
  BOOL CreateThread(DWORD flags = 0);
  DWORD ResumeThread();
  // The thread's id for PostThreadMessageW; 0 before it runs.
  DWORD m_nThreadID = 0;
  CWnd* m_pMainWnd = nullptr;
  BOOL m_bAutoDelete = FALSE;  // kept for the framework's callers; never deletes

 protected:
  CWinThread() = default;
  virtual BOOL InitInstance() { return FALSE; }
  // The message loop: returns the code of WM_QUIT.
  virtual int Run();
  virtual int ExitInstance() { return 0; }

 private:
  void RunUiThread();
  std::atomic<bool> finished_{false};
  UINT exitCode_ = 0;
  std::thread thread_;
  std::mutex startMutex_;
  std::condition_variable startCv_;
  bool resumed_ = false;
  bool started_ = false;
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

// Starts body on a new thread held in `thread` (which must be empty). False,
// with the thread left empty and errno set, when the system refuses (or a
// test injects the refusal, platform/fault_injection.h). A test may also make
// the start late: the thread then runs body only after it is released, so a
// starter must not take a thread that has not run yet for one that ended.
bool StartThread(std::thread& thread, std::function<void()> body);

// Waits until done() is true while servicing the messages that other threads
// send to the user-interface thread meanwhile (and nothing else: no posted
// message, no timer). Call it on the user-interface thread. Polls every
// millisecond of real time.
void WaitServicingSentMessages(const std::function<bool()>& done);

// The user-interface lock (see CWinThread). Release gives it up wholly and
// returns how often the calling thread held it (0: not at all); Reacquire
// takes it back as often. Waits inside the platform do this themselves.
int ReleaseUiLock();
void ReacquireUiLock(int held);

// The calling thread's own message queue, for a second user-interface
// thread (CWinThread does this); the main thread always has one.
void BeginUiThreadQueue();
void EndUiThreadQueue();

}  // namespace platform
