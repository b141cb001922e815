// A bound on a test step that could hang: when the step has not ended within
// the time given, the test program says which step hung and aborts, so a hang
// fails at once with its name instead of waiting for the runner's time-out.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testing_env {

class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::seconds bound) : what_(std::move(what)) {
    thread_ = std::thread([this, bound] {
      std::unique_lock<std::mutex> l(mutex_);
      if (!ended_.wait_for(l, bound, [this] { return done_; })) {
        std::fprintf(stderr, "watchdog: %s did not end within %lld s\n", what_.c_str(),
                     static_cast<long long>(bound.count()));
        std::fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> l(mutex_);
      done_ = true;
    }
    ended_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace testing_env
