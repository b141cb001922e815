// CHalvardDriver: the Halvard family of rate-control consoles, up to five
// product channels, each variable (its target comes from the rate channel) or
// fixed at a rate of the setup.
//
// Two links: the 1200-baud console only listens (one rate sentence per
// update; the rates sent count as applied), the 9600-baud console answers
// with "$R,AR" applied rates and "$R,C1" boom-section states, on the driver's
// own port or forwarded by the GPS receiver when the console is wired through
// the GPS port.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "foundation/bus/message_bus.h"

class CHalvardDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  static constexpr int kMaxChannels = 5;
  static constexpr int kBufferSize = 1024;
  // Forwarded lines this long or longer are not taken.
  static constexpr int kMaxForwardedLine = 1023;

  CHalvardDriver() = default;
  ~CHalvardDriver() override;

  int GetImplementState() override { return m_sectionMask; }
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  CString GetChannelLabel(int i) const override;
  double GetChannelValue(int i) const override;
  bool CanLogWithoutControl() const override { return true; }
  void OnTick() override;

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  // Builds the rate sentence into the last sentence.
  void SendRates();
  // Consumes the complete sentences of the receive buffer.
  void ParseInput();

  // ---- state (tests) ----
  bool IsFastLink() const { return m_fastLink; }
  bool IsWholeUnits() const { return m_wholeUnits; }
  int GetChannelCount() const { return m_channelCount; }
  int GetVariableCount() const { return m_variableCount; }
  bool IsVariable(int i) const { return m_variable[i]; }
  double GetRate(int i) const { return m_rates[i]; }
  double GetAppliedRate(int i) const { return m_applied[i]; }
  const CString& GetLastSentence() const { return m_lastSentence; }
  int GetBufferFill() const { return m_fill; }
  bool IsAwaitingReply() const { return m_awaitingReply; }

 protected:
  void OnReceive() override;
  // The rate as the console takes it: tenths (liquid) or whole units,
  // truncated; a channel without a target is sent as 0.
  int RateValue(double rate) const;

  bool m_awaitingReply = false;
  CString m_lastSentence;
  bool m_fastLink = false;
  bool m_wholeUnits = false;
  int m_channelCount = 1;
  int m_variableCount = 0;
  double m_held[kMaxChannels] = {};
  double m_applied[kMaxChannels] = {};
  double m_rates[kMaxChannels] = {};
  bool m_variable[kMaxChannels] = {};
  CString m_displayNames[kMaxChannels];
  double m_swathWidth = -1.0;
  BYTE m_buffer[kBufferSize] = {};
  int m_fill = 0;
  std::int32_t m_sectionMask = 0;
};
