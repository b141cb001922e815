// A device at the far end of a serial line, for tests: a pseudo-terminal whose
// slave side a port opens under a device name, and whose master side the test
// reads and writes as the device would.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>

#include "platform/serial.h"
#include "testing/pty_name.h"

namespace gpstest {

class PtyPeer {
 public:
  // Maps the device name ("COM5:") to the slave side.
  explicit PtyPeer(std::u16string_view deviceName) {
    char name[128] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) return;
    // A program the test starts does not inherit the device's ends: the
    // line hangs up when the test closes them, as a receiver pulled out does.
    for (int fd : {master_, slave_}) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    termios t{};
    tcgetattr(master_, &t);
    cfmakeraw(&t);
    tcsetattr(master_, TCSANOW, &t);
    // Opened through a name of its own, which goes before the line hangs up.
    name_ = testing_env::PtyName(name);
    slaveName_ = name_.path();
    platform::MapCommDevice(deviceName, slaveName_);
  }
  ~PtyPeer() {
    name_.Remove();
    if (watch_ >= 0) close(watch_);
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  bool ok() const { return master_ >= 0; }
  // The device's end of the line, for a test that writes it from a thread of its own.
  int master() const { return master_; }
  const std::string& slaveName() const { return slaveName_; }

  // What the device sends to the port; waits until the port can read it:
  // the line hands what the device wrote to the port's side a moment later,
  // and the wait ends once the port's side holds it. A port that reads as
  // bytes come may take them first: the wait then ends after 20 ms.
  void Send(std::string_view bytes) {
    int before = 0;
    if (ioctl(slave_, FIONREAD, &before) != 0) before = 0;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    tcdrain(master_);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
    for (int held = 0; std::chrono::steady_clock::now() < end; usleep(200))
      if (ioctl(slave_, FIONREAD, &held) != 0 || held >= before + static_cast<int>(done)) break;
  }

  // Waits until the port has taken every byte sent off the line, at most
  // `ms`; false when bytes still wait (no port reads them).
  bool WaitUntilTaken(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int held = 0;; usleep(1000)) {
      if (ioctl(slave_, FIONREAD, &held) != 0 || held == 0) return true;
      if (std::chrono::steady_clock::now() >= end) return false;
    }
  }

  // Writes what the line takes at once of the bytes, without blocking, and
  // waits until the port's side can read; the count written. A burst larger
  // than the line's buffer goes in as the port reads it.
  size_t SendSome(std::string_view bytes) {
    if (watch_ < 0) {
      watch_ = open(slaveName_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
      fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    pollfd p{watch_, POLLIN, 0};
    poll(&p, 1, 200);
    return done;
  }

  // Everything the port has written, waiting until `quietMs` pass without more.
  std::string Receive(int quietMs = 100) {
    std::string out;
    char buf[512];
    for (;;) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, quietMs) != 1) break;
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  int watch_ = -1;
  testing_env::PtyName name_;
  std::string slaveName_;
};

}  // namespace gpstest
