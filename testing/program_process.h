// A program as a child process: started with its arguments and environment,
// its output (standard output and error together) in a file, without a
// display unless one is given. Program is the real program; it is only for
// tests that define PLOTMARK_PROGRAM, the program's path.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testing_env {

class Process {
 public:
  Process(const std::string& executable, std::vector<std::string> arguments, const std::string& output,
          const std::string& display = "", std::vector<std::string> extraEnvironment = {}) {
    arguments.insert(arguments.begin(), executable);
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // The child runs without a display, whatever the test's environment has.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "WAYLAND_DISPLAY=", 16) != 0 &&
          (display.empty() || std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0))
        env.push_back(*e);
    std::string displayVariable = "DISPLAY=" + display;
    // The display library (SDL over X11 and D-Bus) keeps buffers to the end,
    // which the sanitizer build's leak checker would count as the program's;
    // the headless runs above check the program's own leaks.
    std::string leakVariable = "ASAN_OPTIONS=detect_leaks=0";
    if (!display.empty()) {
      env.push_back(displayVariable.data());
      env.push_back(leakVariable.data());
    }
    for (std::string& e : extraEnvironment) env.push_back(e.data());
    env.push_back(nullptr);
    if (posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait(5000);
    }
  }
  bool Running() const { return pid_ > 0; }
  // Only while it runs: a pid of -1 would signal every process of the user.
  void Signal(int s) {
    if (pid_ > 0) kill(pid_, s);
  }
  // The exit status, or -1 when it did not end in time (or was killed).
  int Wait(int ms) {
    for (int waited = 0; waited <= ms; waited += 10) {
      int status = 0;
      rusage usage{};
      const pid_t got = wait4(pid_, &status, WNOHANG, &usage);
      if (got == pid_) {
        pid_ = -1;
        termSignal_ = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        peakKib_ = usage.ru_maxrss;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // The signal that ended the program (a crash, an abort), 0 when none did.
  int TermSignal() const { return termSignal_; }
  // The program's peak resident set over its life, KiB, once it has ended
  // (as the kernel kept it), 0 before.
  long PeakResidentKib() const { return peakKib_; }

 private:
  pid_t pid_ = -1;
  int termSignal_ = 0;
  long peakKib_ = 0;
};

#ifdef PLOTMARK_PROGRAM
class Program : public Process {
 public:
  explicit Program(std::vector<std::string> arguments, const std::string& output, const std::string& display = "",
                   std::vector<std::string> extraEnvironment = {})
      : Process(PLOTMARK_PROGRAM, std::move(arguments), output, display, std::move(extraEnvironment)) {}
};
#endif


}  // namespace testing_env
