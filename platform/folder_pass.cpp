// A start-up pass over a folder on a thread of its own, and the wait for it of
// every other thread that reaches into that folder meanwhile.
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/thread.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct FolderPass {
  std::mutex mutex;
  std::condition_variable ended;
  std::vector<std::u16string> folded;  // the folder's names, folded (FoldedName)
  std::string shown;                   // the folder, as the user knows it
  std::chrono::milliseconds wait{0};
  bool running = false;  // started and not yet ended
  std::thread thread;
};

FolderPass& ThePass() {
  static FolderPass* pass = new FolderPass;  // lives as long as the process
  return *pass;
}

// A pass runs that others may have to wait for: checked before any lock. A
// forked child has no such thread and waits for none.
std::atomic<bool> g_passRuns{false};
std::atomic<pid_t> g_passOwner{0};
thread_local bool t_isThePass = false;

// Waits until the pass ends, at most its wait, with the user-interface lock
// let go meanwhile; false when it did not end in time. The caller holds `lock`.
bool WaitForTheEnd(FolderPass& pass, std::unique_lock<std::mutex>& lock, std::chrono::milliseconds wait) {
  if (!pass.running) return true;
  if (!g_passRuns.load(std::memory_order_acquire)) return false;  // given up: no one waits any longer
  const int held = ReleaseUiLock();
  const bool ended = pass.ended.wait_for(lock, wait, [&pass] { return !pass.running; });
  lock.unlock();
  ReacquireUiLock(held);
  lock.lock();
  return ended && !pass.running;
}

// Said once: the rest of the run goes on beside the pass, which no one waits
// for any longer.
void GiveUpWaiting(FolderPass& pass) {
  if (!g_passRuns.exchange(false, std::memory_order_acq_rel)) return;
  std::fprintf(stderr, "plotmark: the start-up pass over %s did not end within %lld s; going on beside it\n",
               pass.shown.c_str(), static_cast<long long>(pass.wait.count() / 1000));
  std::fflush(stderr);
}

}  // namespace

void RunFolderPassApart(const CString& folder, std::function<void()> pass, std::chrono::milliseconds wait) {
  FolderPass& state = ThePass();
  bool refused = false;
  std::vector<std::u16string> parts = detail::SplitDevicePath(folder.view(), refused);
  {
    std::unique_lock<std::mutex> lock(state.mutex);
    // One pass at a time: an earlier one ends first (or is given up).
    if (state.running && !WaitForTheEnd(state, lock, state.wait)) GiveUpWaiting(state);
    // A thread that said it ended (under the lock, its last step) has only
    // its return left: the join waits for nothing more. One still running
    // was given up and goes on alone.
    if (state.thread.joinable()) {
      if (state.running) state.thread.detach();
      else state.thread.join();
    }
    if (refused) {
      lock.unlock();
      pass();
      return;
    }
    state.folded.clear();
    for (const std::u16string& part : parts) state.folded.push_back(detail::FoldedName(ToUtf8(part)));
    state.shown = ToUtf8(folder.view());
    state.wait = wait;
    state.running = true;
    g_passOwner.store(::getpid(), std::memory_order_relaxed);
    g_passRuns.store(true, std::memory_order_release);
  }
  std::thread thread;
  auto body = std::make_shared<std::function<void()>>(std::move(pass));
  const bool started = StartThread(thread, [body, &state] {
    t_isThePass = true;
    (*body)();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.running = false;
    state.ended.notify_all();
  });
  std::unique_lock<std::mutex> lock(state.mutex);
  if (started) {
    state.thread = std::move(thread);
    return;
  }
  // No thread: the pass runs here, now, as it always could.
  state.running = false;
  g_passRuns.store(false, std::memory_order_release);
  lock.unlock();
  (*body)();
}

bool EndFolderPassApart() {
  FolderPass& state = ThePass();
  std::unique_lock<std::mutex> lock(state.mutex);
  const bool ended = WaitForTheEnd(state, lock, state.wait);
  if (!ended) GiveUpWaiting(state);
  // Ended: the thread said so under the lock as its last step, so the join
  // waits only for its return; not ended, it was given up and goes on alone.
  if (state.thread.joinable()) {
    if (ended) state.thread.join();
    else state.thread.detach();
  }
  g_passRuns.store(false, std::memory_order_release);
  return ended;
}

namespace detail {

void WaitForFolderPass(const std::vector<std::u16string>& parts) {
  if (!g_passRuns.load(std::memory_order_acquire) || t_isThePass ||
      g_passOwner.load(std::memory_order_relaxed) != ::getpid())
    return;
  FolderPass& state = ThePass();
  std::unique_lock<std::mutex> lock(state.mutex);
  if (!state.running || parts.size() < state.folded.size()) return;
  for (size_t i = 0; i < state.folded.size(); ++i)
    if (FoldedName(ToUtf8(parts[i])) != state.folded[i]) return;
  if (!WaitForTheEnd(state, lock, state.wait)) GiveUpWaiting(state);
}

}  // namespace detail

}  // namespace platform
