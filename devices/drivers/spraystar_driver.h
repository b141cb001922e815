// CSprayStarDriver: the Greenstar II SprayStar sprayer console, which speaks
// the Halvard protocol: the 9600-baud two-way link with one variable liquid
// channel, whatever the setup holds.
#pragma once

#include "devices/drivers/halvard_driver.h"

class CSprayStarDriver : public CHalvardDriver {
 public:
  ~CSprayStarDriver() override = default;
  bool LoadSettings(int setupNumber) override;
};
