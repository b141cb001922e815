/*
 * Ignores the setup number and presets the inherited link and channel state, making channel 0 the
 * variable one.
 */
#include "devices/drivers/spraystar_driver.h"

bool CSprayStarDriver::LoadSettings(int) {
  m_fastLink = true;
  m_wholeUnits = false;
  m_channelCount = 1;
  m_variableCount = 1;
  m_variable[0] = true;
  m_rates[0] = 0.0;
  m_applied[0] = -1.0;
  m_displayNames[0] = MakeValueName(kTargetValue);
  m_displayNames[1] = MakeValueName(kAppliedValue);
  return true;
}
