// CFenlowDriver: the Fenlow multi-channel rate controller. One channel of up
// to 16 is the variable channel, which gets the target; the others run at the
// fixed rates of the setup. Each update sends all rates in one frame; the
// controller answers with a block per channel, from which the variable
// channel's applied rate is taken.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CFenlowDriver : public CDeviceDriver {
 public:
  static constexpr int kMaxChannels = 16;
  static constexpr int kBufferSize = 128;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_replyState != 0 ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // ---- state (tests) ----
  int GetChannelCount() const { return m_channelCount; }
  int GetVariableChannel() const { return m_variableChannel; }
  double GetFixedRate(int k) const { return m_fixedRates[k - 1]; }
  const std::string& GetLastFrame() const { return m_frame; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Takes the complete reply frames of the receive buffer.
  void ParseInput();

  int m_replyState = 0;  // 1 frame sent
  std::string m_frame;
  CReceiveBuffer m_buffer{kBufferSize};
  int m_channelCount = 0;
  double m_fixedRates[kMaxChannels] = {};
  int m_variableChannel = -1;  // 1-based
};
