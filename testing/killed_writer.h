// Shared by the tests that cut a writer at a random moment: a child process
// writes record after record, acknowledging each one through a pipe once its
// write has returned, and is killed with SIGKILL a few milliseconds in.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <random>

namespace testing_env {

// Runs `writer` in a child; the writer calls `acknowledge(n)` after record n
// is written and returns only on a failure (the child then ends with status
// 3, which the caller's run reports). On odd runs the parent first waits for
// one acknowledgement, so that runs build on each other on a busy machine;
// even runs may cut the writer while it starts. With `readyToKill`, the parent
// waits for one acknowledgement and then until `readyToKill()` holds (for up
// to a minute) instead of a random moment. `acknowledged` becomes the
// last record acknowledged (or stays as it was).
inline testing::AssertionResult RunWriterAndKill(
    int run, std::mt19937& random, std::int64_t& acknowledged,
    const std::function<void(const std::function<bool(std::int64_t)>& acknowledge)>& writer,
    const std::function<bool()>& readyToKill = nullptr) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return testing::AssertionFailure() << "no pipe";
  const pid_t child = fork();
  if (child < 0) return testing::AssertionFailure() << "no fork";
  if (child == 0) {
    close(pipeFds[0]);
    writer([fd = pipeFds[1]](std::int64_t n) { return write(fd, &n, sizeof n) == sizeof n; });
    _exit(3);
  }
  close(pipeFds[1]);
  std::int64_t value = 0;
  if ((run % 2 == 1 || readyToKill) && read(pipeFds[0], &value, sizeof value) == sizeof value) acknowledged = value;
  if (readyToKill) {
    // Until what the caller waits for has happened (a generous deadline: a
    // busy machine may keep the writer's threads waiting for a long time).
    for (int i = 0; i < 6000 && !readyToKill(); ++i) usleep(10000);
  } else {
    usleep(std::uniform_int_distribution<int>(3000, 20000)(random));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  while (read(pipeFds[0], &value, sizeof value) == sizeof value) acknowledged = value;
  close(pipeFds[0]);
  if (!WIFSIGNALED(status))
    return testing::AssertionFailure() << "writer ended by itself with " << WEXITSTATUS(status) << " in run " << run;
  return testing::AssertionSuccess();
}

}  // namespace testing_env
