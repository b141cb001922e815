// The Orlan rate controllers, which take their target as one checksummed text
// sentence per update: the Kitewing, which answers with its applied rate and
// whether it is operating, and the Ardentis, which only listens and is sent
// the ground speed with the rate.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/bus/message_bus.h"

class CKitewingDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  static constexpr int kBufferSize = 1024;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  void OnTick() override;

  // ---- state (tests) ----
  const CString& GetLastSentence() const { return m_lastSentence; }
  double GetAppliedRate() const { return m_applied; }
  bool IsOperating() const { return m_operating; }
  bool IsGranular() const { return m_granular; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Takes the complete replies of the receive buffer.
  void ParseInput();

  CString m_lastSentence;
  double m_held = -1.0;
  double m_applied = -1.0;
  double m_swathWidth = -1.0;
  bool m_operating = false;
  bool m_granular = true;
  CReceiveBuffer m_buffer{kBufferSize};
};

class CArdentisDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;

  int GetChannelType() const { return m_channelType; }
  const CString& GetLastSentence() const { return m_lastSentence; }

 private:
  int m_channelType = 3;  // which dose field carries the rate: 1, 2, else the third
  CString m_lastSentence;
};
