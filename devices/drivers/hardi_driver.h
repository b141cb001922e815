// CHardiDriver: the Hardi International rate controller, whose frames carry
// ASCII text between SOH, STX, ETX and EOT with an XOR checksum. Each update
// sends the rate and a query; the reply carries the applied rate.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CHardiDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 128;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_state != 0 ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // SOH, command, STX, data, ETX, the XOR of SOH through ETX as "%.2X", EOT.
  static std::string MakeFrame(const std::string& command, const std::string& data);

  const std::string& GetRateFrame() const { return m_rateFrame; }
  const std::string& GetQueryFrame() const { return m_queryFrame; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Takes the complete frames of the receive buffer.
  void ParseInput();

  int m_state = 0;  // 1 frames sent
  std::string m_queryFrame;
  std::string m_rateFrame;
  CReceiveBuffer m_buffer{kBufferSize};
};
