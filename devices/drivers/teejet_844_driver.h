// CTeeJet844Driver: the TeeJet 844 rate console. One target per update in a
// 15-byte frame; the console answers with a 64-byte status block holding the
// applied rate and the swath width.
#pragma once

#include "devices/device_driver.h"

class CTeeJet844Driver : public CDeviceDriver {
 public:
  static constexpr int kFrameLength = 15;
  static constexpr int kBlockLength = 64;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_replyState != 0 ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // The scale between the program's rate and the console's integer for the
  // "ControllerUnits" setting.
  static double UnitFactor(int units);
  void BuildFrame(bool stopped, double target);
  const BYTE* GetFrame() const { return m_frame; }
  double GetUnitFactor() const { return m_unitFactor; }

 protected:
  void OnReceive() override;

  int m_replyState = 0;
  int m_units = 1;
  double m_unitFactor = 1.0;
  BYTE m_frame[kFrameLength] = {};
};
