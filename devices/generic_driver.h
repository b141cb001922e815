// CGenericDriver: a driver without a device. It logs a prescription as
// applied: every Update copies the target into the applied rate.
#pragma once

#include "devices/device_driver.h"

class CGenericDriver : public CDeviceDriver {
 public:
  int Update(bool stopped) override;
  bool LoadSettings(int) override { return true; }
  bool Open(CWnd*) override { return true; }
  int GetStatus() override { return kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }
};
