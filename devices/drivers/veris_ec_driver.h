// CVerisEcDriver: the Veris soil electrical-conductivity cart, one
// tab-separated line per reading with a shallow and a deep value.
// CZeltexDriver: the Zeltex grain analyser, whose lines carry protein and
// moisture in the same places. Both log a track of readings.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CVerisEcDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_replyState == 1 ? kDeviceWaiting : CDeviceDriver::GetStatus(); }
  CString GetStatusText() const override { return CString(); }
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }

  double GetFirstValue() const { return m_first; }
  double GetSecondValue() const { return m_second; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  void ParseLine(char* line);

  int m_replyState = 0;
  CReceiveBuffer m_buffer{kBufferSize};
  double m_first = -1.0;
  double m_second = -1.0;
};

class CZeltexDriver : public CVerisEcDriver {
 public:
  bool LoadSettings(int setupNumber) override;
};
