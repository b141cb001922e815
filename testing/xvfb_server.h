// An X server of a test's own: Xvfb chooses a free display number itself and
// reports it once it accepts connections, so that tests running side by side
// (and servers left behind by others) never share or mistake a display.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_env.h"

extern char** environ;

namespace testing_env {

class XvfbServer {
 public:
  // `screen` as Xvfb takes it ("640x480x24"); waits up to `ms` for the server.
  explicit XvfbServer(const std::string& screen = "640x700x24", int ms = 30000) {
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return;
    const std::string log = MakeTempFolder("xvfb") + "/server.log";
    // Without GLX: the program draws into a plain shared-memory framebuffer
    // where there is no GPU, and the extension's Mesa (LLVM and all) would
    // double what each server's start costs.
    std::vector<std::string> args = {"Xvfb", "-displayfd", "3", "-screen", "0",
                                     screen, "-nolisten", "tcp", "-extension", "GLX"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The server ends with the test, also when the test is killed or
      // aborts; its output goes to a file of its own, so that a server left
      // running never holds the test's output open for whoever reads it to
      // its end. It writes its display number to descriptor 3 when ready.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out >= 0) {
        ::dup2(out, 1);
        ::dup2(out, 2);
      }
      if (report[1] == 3) ::fcntl(3, F_SETFD, 0);
      else ::dup2(report[1], 3);
      ::execvp("Xvfb", argv.data());
      ::_exit(127);
    }
    ::close(report[1]);
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (pid_ > 0 && number.find('\n') == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{report[0], POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[16];
      const ssize_t n = ::read(report[0], buf, sizeof buf);
      if (n <= 0) break;  // the server ended without a display
      number.append(buf, static_cast<size_t>(n));
    }
    ::close(report[0]);
    if (number.find('\n') == std::string::npos || number.find_first_not_of("0123456789\n") != std::string::npos)
      return;
    number.erase(number.find('\n'));
    display = ":" + number;
    up = Accepts("/tmp/.X11-unix/X" + number);
  }
  ~XvfbServer() {
    if (pid_ > 0) {
      // The server ends at SIGTERM; one that has not ended within two
      // seconds is killed, so a test never waits on it for ever.
      ::kill(pid_, SIGTERM);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // The first top-level window shown on the display, once one is; empty when
  // none came in `ms`. Each look is an xdotool of its own, which costs more
  // than the wait: a window slow to come is looked for less and less often
  // (every 20 ms at first, every 160 ms from the first second on).
  std::string WaitForWindow(int ms) const {
    std::string found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int pause = 20;; pause = std::min(pause * 2, 160)) {
      found.clear();
      if (Xdotool("search --onlyvisible --name .", &found) == 0 && !found.empty())
        return found.substr(0, found.find('\n'));
      if (std::chrono::steady_clock::now() >= deadline) return std::string();
      std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    }
  }
  // Runs xdotool on this display with the blank-separated arguments, started
  // straight (no shell: a driven test makes hundreds of these calls); its
  // output and errors go to `out`. The exit status, or -1.
  int Xdotool(const std::string& arguments, std::string* out = nullptr) const {
    std::vector<std::string> args = {"xdotool"};
    for (size_t at = arguments.find_first_not_of(' '); at != std::string::npos;
         at = arguments.find_first_not_of(' ', at)) {
      const size_t end = arguments.find(' ', at);
      args.push_back(arguments.substr(at, end == std::string::npos ? std::string::npos : end - at));
      at = end;
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"DISPLAY=" + display};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "DISPLAY=", 8) != 0) variables.push_back(*e);
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    // xdotool waits for a server that does not answer (one stopped or ended
    // under it) for ever: it is killed after a minute.
    std::string said;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (pid > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{output[0], POLLIN, 0};
      const int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) {
        ::kill(pid, SIGKILL);
        said += "\nxdotool did not answer within a minute";
        break;
      }
      const ssize_t n = ::read(output[0], buf, sizeof buf);
      if (n > 0) said.append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR) break;
    }
    ::close(output[0]);
    if (out) *out = said;
    int status = 0;
    if (pid <= 0) return -1;
    while (::waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string display;  // ":n"
  bool up = false;

 private:
  // The server's socket takes a connection.
  static bool Accepts(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
  }

  pid_t pid_ = -1;
};

}  // namespace testing_env
