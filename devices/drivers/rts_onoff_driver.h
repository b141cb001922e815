// CRtsOnOffDriver: a product valve or relay switched by the RTS line of a
// serial port, with CTS as its feedback. Under rate control the product is
// off wherever the target is 0 or below; without rate control RTS is raised
// and CTS is reported as an applied value of 1 or 0. No bytes are exchanged.
#pragma once

#include "devices/device_driver.h"

class CRtsOnOffDriver : public CDeviceDriver {
 public:
  int Update(bool stopped) override;
  bool LoadSettings(int) override { return true; }
  bool Open(CWnd* parent) override;
  bool CanLogWithoutControl() const override { return true; }

  bool IsOff() const { return m_off; }

 private:
  bool m_off = false;
};
