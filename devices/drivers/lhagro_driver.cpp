/*
 * Runs a serial rate controller as a question-and-answer exchange tracked in m_state. Update
 * starts a round by sending the target rate, or just the rate question when stopped. OnReceive
 * then decodes whatever arrived and sends the next question. Applied rate and swath width end up
 * in the value table, and the handling of a width reply depends on the applied rate stored there
 * before it.
 */
#include "devices/drivers/lhagro_driver.h"

#include <cmath>
#include <cstdint>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"

#include "foundation/text/decimal.h"

namespace {

constexpr int kMaxRead = 256;
const std::string kAskRate("\x1F\x01\x00\x20", 4);
const std::string kAskWidth("\x1E\x01\x00\x1F", 4);

}  // namespace

std::string CLhAgroDriver::RateFrame(unsigned value) {
  std::string frame("\xD2\x00\x04", 3);
  // The value goes out low byte first, and the sum of the seven bytes so far closes the frame:
  // 150500 (0x00024BE4) becomes E4 4B 02 00 with check byte 07.
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((value >> shift) & 0xFF));
  frame.push_back(static_cast<char>(ByteSum(frame)));
  return frame;
}

bool CLhAgroDriver::LoadSettings(int setupNumber) {
  m_implement = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"Implement", u"0"), m_implement);
  return true;
}

bool CLhAgroDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  m_state = kIdle;
  return IsOpen();
}

void CLhAgroDriver::Send(const std::string& frame) {
  WriteBytes(*this, frame);
}

int CLhAgroDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (stopped) {
    Send(kAskRate);
    m_state = kRateAsked;
    return 0;
  }
  const CString targetText = m_values.GetValue(MakeValueName(kTargetValue));
  // Nothing negative, and no rate beyond the 32-bit field wraps round.
  const unsigned rate = UnsignedField(ParseDecimal(targetText.GetString()) * Scale(), 0xFFFFFFFFu);
  // The target stands in as the applied rate until a rate reply overwrites it.
  m_values.SetValue(MakeValueName(kAppliedValue), targetText);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  Send(RateFrame(rate));
  m_state = kRateSent;
  return 0;
}

void CLhAgroDriver::OnReceive() {
  BYTE reply[kMaxRead];
  const int n = static_cast<int>(Read(reply, kMaxRead));
  if (n >= 4 && reply[0] == 0x00) {
    if (n >= 8 && reply[1] == 0x01 && reply[2] == 0x1F && reply[3] == 0x04) {
      // Replies carry the rate high byte first, the reverse of RateFrame.
      const std::uint32_t value = (std::uint32_t{reply[4]} << 24) | (std::uint32_t{reply[5]} << 16) |
                                  (std::uint32_t{reply[6]} << 8) | reply[7];
      SetNumber(MakeValueName(kAppliedValue), value * (1.0 / Scale()));
      if (value == 0) m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
    } else if (n >= 6 && reply[1] == 0x01 && reply[2] == 0x1E && reply[3] == 0x02) {
      const auto width = static_cast<std::int16_t>((reply[4] << 8) | reply[5]);
      // The fraction is cut off, so an applied rate below 1 counts as nothing applied and the
      // width becomes 0.
      const double applied = std::trunc(ParseDecimal(m_values.GetValue(MakeValueName(kAppliedValue)).GetString()));
      if (applied == 0.0) m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
      else SetNumber(MakeValueName(kSwathWidthValue), width);
    }
  }
  // Every answer brings the next question.
  switch (m_state) {
    // The state moves on whatever the bytes were, so an unreadable answer still brings the next
    // question.
    case kRateSent:
      Send(kAskRate);
      m_state = kRateAsked;
      break;
    case kRateAsked:
      Send(kAskWidth);
      m_state = kWidthAsked;
      break;
    case kWidthAsked: m_state = kIdle; break;
    default: break;
  }
}
