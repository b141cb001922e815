// CLandManagerDriver: one or two product channels of a Dickey-john Land
// Manager console over binary frames ("$", identifier, length, payload,
// check byte). Rates travel as text in the console's units per square foot;
// the driver converts by each channel's product type, and sends rates only
// while the console reports the product types the setup expects.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CLandManagerDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  static constexpr int kMaxPayload = 82;
  static constexpr int kResendMs = 2000;

  // What the driver waits for.
  static constexpr int kWaitNone = 0;
  static constexpr int kWaitType = 1;
  static constexpr int kWaitApplied = 3;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool CanLogWithoutControl() const override { return true; }

  // A frame of the identifier and payload with its header and check byte.
  static std::string Frame(int identifier, const std::string& payload);
  // The rate text of channel c for a target in the program's units.
  std::string RateText(double target, int channel) const;
  // Handles the complete frames of the receive buffer.
  void ParseInput();

  int GetChannelCount() const { return m_channels; }
  int GetReportedType(int c) const { return m_reported[c]; }
  int GetWaiting() const { return m_waiting; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnPoll() override;
  void OnReceive() override;
  void Send(const std::string& frame);
  void SendStatusRequest();
  void SendRate(int channel);
  void SendRateRequest(int channel);
  void HandleFrame(const BYTE* frame);
  // The start frame, a status request and the type question of each channel.
  void Greet();
  // The type question of each channel whose type the console has not told.
  void AskMissingTypes();
  bool TypesMatch() const;

  int m_channels = 1;
  int m_configured[2] = {1, 1};
  int m_reported[2] = {4, 4};
  bool m_typeReported[2] = {false, false};
  int m_waiting = kWaitNone;
  CReceiveBuffer m_buffer{kBufferSize};
  int m_resendCounter = 0;
};
