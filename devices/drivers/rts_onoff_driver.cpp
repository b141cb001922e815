/*
 * Maps each update to an RTS level, raised meaning off.
 */
#include "devices/drivers/rts_onoff_driver.h"

bool CRtsOnOffDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  return IsOpen();
}

int CRtsOnOffDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (stopped) {
    // m_off keeps the value of the last controlled update, so IsOff() does not reflect this raise.
    SetRts(true);
    SetNumber(MakeValueName(kAppliedValue), IsCtsOn() ? 1.0 : 0.0);
    SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  } else {
    m_off = GetNumber(MakeValueName(kTargetValue)) <= 0.0;
    SetRts(m_off);
  }
  return 0;
}
