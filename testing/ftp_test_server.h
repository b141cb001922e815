// A real FTP server (vsftpd) for tests, on 127.0.0.1 only, with a temporary
// configuration and root, in passive mode only. Anonymous users may read and
// write below "/pub"; other user names are refused. The server dies with the
// test process and stops itself after its lifetime at the latest.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_env.h"

namespace testing_env {

class FtpTestServer {
 public:
  FtpTestServer() = default;
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;
  ~FtpTestServer() {
    Stop();
    if (!base_.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(base_, ec);
    }
  }

  // Starts the server; false with error() telling why.
  bool Start(unsigned lifetimeSeconds = 180) {
    if (base_.empty()) {
      base_ = MakeTempFolder("ftp");
      std::filesystem::create_directories(base_ + "/root/pub");
      std::filesystem::create_directories(base_ + "/empty");
      ::chmod((base_ + "/root").c_str(), 0755);  // the jail itself may not be writable
      ::chmod((base_ + "/root/pub").c_str(), 0777);
      ::chmod(base_.c_str(), 0755);
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = attempt == 0 && firstPort_ != 0 ? firstPort_ : FreePort();
      if (port_ == 0) continue;
      WriteConfig();
      pid_ = ::fork();
      if (pid_ < 0) {
        error_ = "fork failed";
        return false;
      }
      if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::alarm(lifetimeSeconds);  // kept across exec: the server cannot outlive its lifetime
        int out = ::open((base_ + "/server.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
          ::dup2(out, 1);
          ::dup2(out, 2);
        }
        ::execlp("vsftpd", "vsftpd", (base_ + "/vsftpd.conf").c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      if (WaitForGreeting()) return true;
      Stop();
    }
    std::ifstream out(base_ + "/server.out");
    std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    error_ = "vsftpd did not start (is it installed?): " + text;
    return false;
  }

  // Ends the server and every session it runs (sessions are sessions of
  // their own, so they are found through their parents).
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGSTOP);  // accepts no new sessions
    std::vector<pid_t> tree;
    for (int round = 0; round < 20; ++round) {
      std::vector<pid_t> now = Descendants(pid_);
      for (pid_t p : now) ::kill(p, SIGSTOP);
      if (now == tree) break;
      tree = now;
    }
    for (pid_t p : tree) ::kill(p, SIGKILL);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The port the next Start tries first, as if it had been found free (a
  // test of this helper gives one that another server holds).
  void TryPortFirst(int port) { firstPort_ = port; }

  // Sends no more than this many bytes a second to each client (0: no limit);
  // takes effect with the next Start.
  void SetMaxRate(unsigned bytesPerSecond) { maxRate_ = bytesPerSecond; }

  int port() const { return port_; }
  // Host folders: the served root ("/") and its writable "/pub".
  std::string root() const { return base_ + "/root"; }
  std::string pub() const { return base_ + "/root/pub"; }
  const std::string& error() const { return error_; }

  // A port on the loopback interface on which nothing listens.
  static int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
      port = ntohs(a.sin_port);
    ::close(fd);
    return port;
  }

 private:
  void WriteConfig() {
    std::ofstream c(base_ + "/vsftpd.conf", std::ios::trunc);
    c << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << port_ << "\n"
      << "background=NO\n"
      << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
      << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
      << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
      << "anon_root=" << root() << "\n"
      << "secure_chroot_dir=" << base_ << "/empty\n"
      << "pasv_enable=YES\npasv_address=127.0.0.1\nport_enable=NO\nconnect_from_port_20=NO\n"
      << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
      << "idle_session_timeout=60\ndata_connection_timeout=60\n"
      << "syslog_enable=NO\nxferlog_enable=NO\nvsftpd_log_file=" << base_ << "/vsftpd.log\n"
      << "ftpd_banner=" << Banner() << "\n";
    if (maxRate_ > 0) c << "anon_max_rate=" << maxRate_ << "\n";
    // Without root the server cannot change users or lock sessions into
    // the root; it then runs as the test's own user.
    if (::geteuid() != 0) c << "run_as_launching_user=YES\n";
  }

  // The greeting that tells this server from another test's: the port was
  // free when it was chosen, but another server may have taken it before
  // this one could, and would greet as well.
  std::string Banner() const { return "Plotmark test server " + base_; }

  bool WaitForGreeting() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
      int status;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port_));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      std::string greeting;
      if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        char buf[512];
        pollfd p{fd, POLLIN, 0};
        while (greeting.find('\n') == std::string::npos && ::poll(&p, 1, 2000) == 1) {
          const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
          if (n <= 0) break;
          greeting.append(buf, static_cast<size_t>(n));
        }
      }
      if (fd >= 0) ::close(fd);
      if (greeting.rfind("220 " + Banner() + "\r\n", 0) == 0) return true;
      // Another server on the port: this one could not listen there.
      if (greeting.rfind("220", 0) == 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  static std::vector<pid_t> Descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> all;  // (pid, parent)
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      std::string name = e.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      // A process may end while it is read: its stat file then reads as nothing.
      std::string stat;
      int fd = ::open((e.path() / "stat").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        char buf[512];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) stat.assign(buf, static_cast<size_t>(n));
        ::close(fd);
      }
      size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      char state;
      int parent = 0;
      if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) == 2)
        all.emplace_back(static_cast<pid_t>(std::stoi(name)), static_cast<pid_t>(parent));
    }
    std::vector<pid_t> out;
    std::vector<pid_t> todo{root};
    while (!todo.empty()) {
      pid_t p = todo.back();
      todo.pop_back();
      for (const auto& [child, parent] : all)
        if (parent == p) {
          out.push_back(child);
          todo.push_back(child);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::string base_;
  std::string error_;
  int port_ = 0;
  pid_t pid_ = -1;
  unsigned maxRate_ = 0;
  int firstPort_ = 0;
};

}  // namespace testing_env
