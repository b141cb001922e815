// CXLinkDriver: the Eagle XLink rate controller, up to four product
// channels, with short binary sentences: "$PKZLRQ" requests and rates go
// out, "$PKZLRS" replies carry each channel's applied rate. Each channel
// follows the program's target or runs at a fixed rate of the setup or the
// prescription layer.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/bus/message_bus.h"

class CXLinkDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  static constexpr int kMaxChannels = 4;
  static constexpr int kBufferSize = 256;

  int GetImplementState() override { return 0; }
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_waiting ? kDeviceWaiting : CDeviceDriver::GetStatus(); }
  bool CanLogWithoutControl() const override { return true; }

  // The sentences of channel c (1 to 4).
  static std::string RequestSentence(int channel);
  static std::string RateSentence(int channel, double rate);
  // Handles the first complete sentence of the receive buffer; false when
  // there is none.
  bool ParseSentence();

  int GetChannelCount() const { return m_channels; }
  bool FollowsTarget(int c) const { return m_follows[c]; }
  double GetFixedRate(int c) const { return m_fixed[c]; }
  double GetAppliedRate(int c) const { return m_applied[c]; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;

  int m_channels = 1;
  bool m_follows[kMaxChannels] = {};
  double m_fixed[kMaxChannels] = {};
  double m_applied[kMaxChannels] = {-1.0, -1.0, -1.0, -1.0};
  bool m_waiting = false;
  CReceiveBuffer m_buffer{kBufferSize};
};
