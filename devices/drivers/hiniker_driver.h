// CHinikerDriver: the Hiniker rate controller. The rate goes out as ASCII
// digits inside an 11-byte command frame; outside snapshot mode a poll frame
// follows 500 ms of poll time later, and the reply carries the applied rate
// (in snapshot mode the reply comes at once, with the working width).
#pragma once

#include <cstdint>
#include <string>

#include "devices/device_driver.h"

class CHinikerDriver : public CDeviceDriver {
 public:
  static constexpr std::int32_t kPollDelay = 500;

  // Exchange states.
  static constexpr int kAnswered = 0;
  static constexpr int kWaitingReply = 1;
  static constexpr int kWaitingPoll = 2;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool CanLogWithoutControl() const override { return true; }

  // The frames; the last byte is (0x55 - the sum of the others) & 0xFF.
  static std::string RateCommand(double target, bool snapshot);
  static std::string StopCommand();
  static std::string PollFrame();

  bool IsSnapshot() const { return m_snapshot; }
  int GetExchangeState() const { return m_state; }

 protected:
  void OnPoll() override;
  void OnReceive() override;
  void Send(const std::string& frame);

  int m_state = kAnswered;
  std::int32_t m_pollTimer = 0;
  bool m_snapshot = false;
};
