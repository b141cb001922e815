// CAl2000Driver: the AL2000 yield monitor of a combine. It streams numbered
// readings ("07123.5" is code 7, the yield, 123.5); the driver logs yield and
// moisture as a track, each reading at the position where the crop was cut:
// it keeps the fixes of the last seconds and hands the logger the one that
// lies the grain flow delay back, and it leaves out the header's lowering
// and raising.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CAl2000Driver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  static constexpr int kCodes = 11;

  CAl2000Driver();
  ~CAl2000Driver() override;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }
  bool OpenRawLog(const CString& layerBaseName) override;

  // Consumes the complete readings of the receive buffer.
  void ParseInput();

  // ---- state (tests) ----
  double GetReading(int code) const { return code >= 1 && code <= kCodes ? m_readings[code - 1] : 0.0; }
  int GetQueueLength() const { return static_cast<int>(m_queue.size()); }
  double GetHeaderWidth() const { return m_headerWidth; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;

  CReceiveBuffer m_buffer{kBufferSize};
  int m_setupNumber = -1;
  double m_readings[kCodes] = {};
  std::FILE* m_rawLog = nullptr;
  bool m_rawOutput = false;
  int m_flowDelay = 12;
  int m_startDelay = 5;
  int m_stopDelay = 5;
  std::deque<CGpsFix> m_queue;
  double m_headerWidth = -1.0;
  bool m_headerWasDown = false;
  std::int64_t m_loweredAt = -1;
  std::int64_t m_raisedAt = -1;
  bool m_waiting = false;
};
