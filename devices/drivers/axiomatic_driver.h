// CAxiomaticDriver: the Axiomatic rate controller. Fixed 10-byte binary
// frames in which every data byte is followed by its complement; once per
// fix the driver sends the target (unless stopped) and asks for the applied
// rate.
#pragma once

#include "devices/device_driver.h"

class CAxiomaticDriver : public CDeviceDriver {
 public:
  static constexpr int kFrameSize = 10;

  CAxiomaticDriver();
  ~CAxiomaticDriver() override;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_waiting ? kDeviceWaiting : CDeviceDriver::GetStatus(); }
  bool CanLogWithoutControl() const override { return true; }

  // Takes a block read from the device.
  void HandleReply(const BYTE* block, int length);
  const BYTE* GetRateFrame() const { return m_rateFrame; }

 protected:
  void OnReceive() override;

  BYTE m_rateFrame[kFrameSize];
  BYTE m_requestFrame[kFrameSize];
  bool m_waiting = false;
};
