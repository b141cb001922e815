// CTeeJet844eDriver: listens to a TeeJet 844e sprayer console that prints a
// status line ("s8.5 P40 F12.3 ..."), and publishes its speed, pressure, flow
// rate, nozzle bits, accumulated area and volume and swath width for the log.
// Nothing is sent; every byte received can be copied into a raw log ".dbg"
// beside the log layer.
#pragma once

#include <cstdint>
#include <cstdio>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CTeeJet844eDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;

  CTeeJet844eDriver();
  ~CTeeJet844eDriver() override;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool CanLogWithoutControl() const override { return true; }
  bool OpenRawLog(const CString& layerBaseName) override;

  bool HasRawLog() const { return m_rawLog != nullptr; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  void Publish();

  // One byte of the 256 holds the terminating zero.
  CReceiveBuffer m_buffer{kBufferSize - 1};
  std::FILE* m_rawLog = nullptr;
  bool m_rawOutput = false;
  int m_setupNumber = -1;
  DWORD m_lastLine = 0;
  double m_speed = 0.0, m_pressure = 0.0, m_flowRate = 0.0;
  long m_nozzleBits = 0;
  double m_swathWidth = 0.0, m_volume = 0.0, m_area = 0.0;
};
