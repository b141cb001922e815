// The receiver of a swept day, sending its epochs while the test runs: over a
// real pseudo-terminal that the program opens as COM1:, or from a loopback TCP
// server that the program connects to (again, after a connect that failed).
// The device that the program passes the receiver's sentences on to is a
// second pseudo-terminal, COM2:, read and dropped. The epochs are a 10 Hz
// receiver driven round a field of 40 m radius, a turn in 20 s, played four
// times as fast as it drives (an epoch each 25 ms): the program paces what it
// logs by the receiver's fix times, never by when they arrive, so a day logs
// what it logged before in a quarter of the time, and the program must keep
// up with the faster line.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"

namespace testing_env {

inline const std::vector<std::string>& ReceiverEpochs() {
  static const std::vector<std::string> epochs = [] {
    std::vector<std::string> out;
    const std::string nmea = testing_env::GpsbabelCircleNmea(1200, 40, 200, 10);
    for (const std::string& line : testing_env::Lines(nmea)) {
      if (line.rfind("$GPRMC", 0) == 0 || out.empty()) out.push_back(line);
      else out.back() += line;
    }
    return out;
  }();
  return epochs;
}

class DayReceiver {
 public:
  // How often an epoch goes out, in real time (the epochs' own times are
  // 100 ms apart).
  static constexpr int kEpochEveryMs = 25;
  enum class Line { kSerial, kTcp };
  explicit DayReceiver(Line line) : line_(line), pty_(u"COM1:"), passOn_(u"COM2:") {
    for (int fd : {pty_.master(), passOn_.master()})
      if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    thread_ = std::thread([this] { Send(); });
  }
  ~DayReceiver() {
    stop_ = true;
    thread_.join();
  }
  DayReceiver(const DayReceiver&) = delete;
  DayReceiver& operator=(const DayReceiver&) = delete;

  bool ok() const { return pty_.ok() && passOn_.ok(); }
  // The receiver's: the day's run reads it.
  std::vector<std::string> Arguments() const {
    if (line_ == Line::kSerial) return {"--gps-device", "COM1:=" + pty_.slaveName(), "--gps-source", "receiver"};
    return {"--gps-tcp", "127.0.0.1:" + std::to_string(server_.port()), "--gps-source", "receiver"};
  }
  // The device's that the sentences are passed on to: every run has it.
  std::vector<std::string> PassOnArguments() const { return {"--gps-device", "COM2:=" + passOn_.slaveName()}; }

 private:
  void Send() {
    const std::vector<std::string>& epochs = ReceiverEpochs();
    for (size_t i = 0; !stop_ && !epochs.empty(); i = (i + 1) % epochs.size()) {
      const std::string& epoch = epochs[i];
      if (line_ == Line::kSerial) {
        // What the line does not take while the port is closed is dropped,
        // as a receiver's bytes are.
        if (write(pty_.master(), epoch.data(), epoch.size()) < 0) {
        }
      } else if (server_.client() < 0 || !server_.Send(epoch)) {
        // A program that stops reading fills the socket: the send then
        // fails rather than waits, and the connection is dropped, so that
        // the receiver always ends when the test stops it.
        server_.CloseClient();
        if (server_.Accept(100)) fcntl(server_.client(), F_SETFL, fcntl(server_.client(), F_GETFL) | O_NONBLOCK);
        continue;
      }
      char discard[512];
      for (int fd : {pty_.master(), passOn_.master()})
        while (read(fd, discard, sizeof discard) > 0) {
        }
      std::this_thread::sleep_for(std::chrono::milliseconds(kEpochEveryMs));
    }
  }

  Line line_;
  gpstest::PtyPeer pty_;
  gpstest::PtyPeer passOn_;
  testing_env::LoopbackServer server_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testing_env
