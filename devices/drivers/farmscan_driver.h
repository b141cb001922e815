// CFarmScanDriver: the Farm Scan rate controller, whose byte frames run from
// STX to ETX with byte stuffing (0x10 before a data byte 0x02, 0x03 or 0x10).
// Each update sends the target rate; the controller's first answer triggers a
// query, whose reply carries the applied rate.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CFarmScanDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;

  // Exchange states.
  static constexpr int kAnswered = 0;
  static constexpr int kRateSent = 1;
  static constexpr int kQuerySent = 2;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_state == kRateSent ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // The frames before stuffing; the rate frame carries `rate` (16 bits).
  static std::string RateFrame(unsigned rate);
  static std::string QueryFrame();
  // 0x10 before every data byte 0x02, 0x03 or 0x10 between STX and ETX.
  static std::string Stuff(const std::string& frame);

  int GetExchangeState() const { return m_state; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  void SendFrame(const std::string& frame);
  // Takes the complete frames of the receive buffer.
  void ParseInput();
  // Acts on one frame with its stuffing removed.
  void ParseFrame(const std::string& frame);

  int m_state = kAnswered;
  std::string m_sendFrame;
  CReceiveBuffer m_buffer{kBufferSize};
};
