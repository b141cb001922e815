// CEm38Driver: the EM38 soil-conductivity meter, which streams readings.
// The classic EM38 sends text lines with two dipole readings; the EM38-MK2
// sends 16-byte binary frames with conductivity, in-phase and temperature at
// two depths. Every reading is published as a named value, so each logged
// point carries the last one.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CEm38Driver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;
  static constexpr int kFrameSize = 16;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // Publishes the first complete reading of the receive buffer and drops
  // the older ones.
  void ParseInput();

  bool IsMk2() const { return m_mk2; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  void PublishLine(const BYTE* line, int length);
  void PublishFrame(const BYTE* frame);

  bool m_mk2 = false;
  CReceiveBuffer m_buffer{kBufferSize};
};
