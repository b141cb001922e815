/*
 * Drives a serial console by request and reply. Update builds a frame around the scaled target and
 * sends it, and OnReceive decodes the status block into the applied rate and swath width. The unit
 * factor from LoadSettings scales both directions.
 */
#include "devices/drivers/teejet_844_driver.h"

#include <cstring>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/field_value.h"

double CTeeJet844Driver::UnitFactor(int units) {
  switch (units) {
    case 1:
    case 4: return 10.0;
    case 2: return 100.0;
    default: return 1.0;
  }
}

bool CTeeJet844Driver::LoadSettings(int setupNumber) {
  m_units = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"ControllerUnits", u"0"), m_units);
  m_unitFactor = UnitFactor(m_units);
  return true;
}

bool CTeeJet844Driver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(kBlockLength);
  return IsOpen();
}

void CTeeJet844Driver::BuildFrame(bool stopped, double target) {
  std::memset(m_frame, 0, sizeof m_frame);
  if (stopped) {
    m_frame[14] = 0x01;
    return;
  }
  // The console's field holds 0 to 65535; nothing negative is sent.
  const unsigned v = UnsignedField(target * m_unitFactor, 0xFFFF);
  m_frame[12] = static_cast<BYTE>(v >> 8);
  m_frame[13] = static_cast<BYTE>(v);
  // Brings the frame's sum to 0x55 modulo 256: 25.5 at factor 10 is 255, bytes 00 FF, so this byte
  // is 0x56.
  m_frame[14] = static_cast<BYTE>(0x55 - ByteSum(m_frame, 14));
}

int CTeeJet844Driver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  BuildFrame(stopped, GetNumber(MakeValueName(kTargetValue)));
  // Leftovers of a partial block would shift the next fixed-length block out of place.
  FlushInput();
  m_replyState = 1;
  Write(m_frame, kFrameLength);
  return 0;
}

void CTeeJet844Driver::OnReceive() {
  // Cleared before the checks, so even a damaged block counts as an answer.
  m_replyState = 0;
  BYTE block[kBlockLength];
  const int n = static_cast<int>(Read(block, kBlockLength));
  if (n != kBlockLength) return;
  if (ByteSum(block, kBlockLength) != 0x55) return;
  SetNumber(MakeValueName(kAppliedValue), ((block[0] << 8) | block[1]) / m_unitFactor);
  SetNumber(MakeValueName(kSwathWidthValue), (block[2] << 8) | block[3]);
}
