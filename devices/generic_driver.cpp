/*
 * Publishes the stored target text as the applied rate, subject to any range set for it.
 */
#include "devices/generic_driver.h"

int CGenericDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_values.SetValue(MakeValueName(kAppliedValue), m_values.GetValue(MakeValueName(kTargetValue)));
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 1;
}
