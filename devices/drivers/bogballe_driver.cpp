/*
 * Sends the target to the spreader computer in one of two ways. In version 0, Update only queues
 * three bytes, which OnPoll then writes, and the target itself is published as the applied rate.
 * In the other versions Update writes the whole command at once, and the published values come
 * from the replies: OnReceive fills the buffer, ParseInput cuts out the groups in braces and
 * HandleGroup reads them.
 */
#include "devices/drivers/bogballe_driver.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"

namespace {

// HandleGroup reads index 5 and copies length - 5 characters without a check of its own, so
// shorter groups must not reach it.
constexpr int kMinGroup = 8;
constexpr int kMaxDigits = 20;

}  // namespace

bool CBogballeDriver::LoadSettings(int setupNumber) {
  ScanSettingInt(ReadSetting(setupNumber, u"Version", u"2"), m_version);
  return true;
}

bool CBogballeDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(8);
  return IsOpen();
}

int CBogballeDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  const CString targetText = m_values.GetValue(MakeValueName(kTargetValue));
  // Clamped before the cast, because converting a double that a long cannot hold is undefined.
  const long target = static_cast<long>(std::clamp(ParseDecimal(targetText.GetString()), -1e9, 1e9));
  if (m_version == 0) {
    // Two binary bytes: a missing target (negative) is 0, never 65535.
    const long t = std::clamp(target, 0L, 65535L);
    // A target of 300 goes as 4F 01 2C, high byte first.
    m_command = {'O', static_cast<char>((t >> 8) & 0xFF), static_cast<char>(t & 0xFF)};
    m_sendIndex = 0;
    m_values.SetValue(MakeValueName(kAppliedValue), targetText);
    SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
    return 1;
  }
  const int d = m_version == 1 ? 3 : 4;
  // Exactly d digits: the check characters sit at fixed places, so a
  // missing target (negative) is 0 and a larger one the field's largest.
  const long digits = std::clamp(target, 0L, d == 3 ? 999L : 9999L);
  char text[96];
  // The space after the digits and the last 0x01 are placeholders that the next two lines
  // overwrite. With d = 3 and a target of 25, "SD025" XORs to 0x20 at index 6, and 'R' ^ 'S' gives
  // 0x01 at index 21. A change to this layout must move these offsets and the length d + 20 too.
  std::snprintf(text, sizeof text, "{SD%.*ld }{RA%c}{RB%c}{RS%c}", d, digits, 0x13, 0x10, 0x01);
  text[d + 3] = static_cast<char>(XorChecksum(std::string_view(text + 1, static_cast<size_t>(d + 2))));
  text[d + 18] = static_cast<char>(text[d + 16] ^ text[d + 17]);
  m_command.assign(text, static_cast<size_t>(d + 20));
  FlushInput();
  Write(reinterpret_cast<const BYTE*>(m_command.data()), static_cast<int>(m_command.size()));
  return 1;
}

void CBogballeDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  // The index is -1 before the first Update and 3 once the command is out; both send nothing.
  if (m_version == 0 && m_sendIndex >= 0 && m_sendIndex < 3) {
    Write(reinterpret_cast<const BYTE*>(m_command.data()) + m_sendIndex, 1);
    ++m_sendIndex;
  }
}

void CBogballeDriver::OnReceive() {
  m_buffer.ReadFrom(*this, kBufferSize - 1);
  ParseInput();
}

void CBogballeDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const char* text = m_buffer.Text();
    const int open = m_buffer.Find('{');
    const int close = open < 0 ? -1 : m_buffer.Find('}', open);
    if (close < 0) {
      // A buffer filled without a complete group would never take another
      // byte: the unfinished group goes, up to the next opening brace.
      if (m_buffer.Fill() >= kBufferSize - 1) {
        m_buffer.Consume(std::max(open, 0));
        m_buffer.DropToNextStart('{');
        continue;
      }
      return;
    }
    // The last opening brace before the closing one counts, so a group that was cut off does not
    // spoil the one after it.
    int start = open;
    for (int i = open; i < close; ++i)
      if (text[i] == '{') start = i;
    const int length = close - start + 1;
    if (length >= kMinGroup) HandleGroup(text + start, length);
    m_buffer.Consume(close + 1);
  }
}

void CBogballeDriver::HandleGroup(const char* group, int length) {
  if (group[1] == 'W' && group[2] == 'A') {
    char digits[kMaxDigits + 1];
    // The five characters left out are the brace, "WA", the check character and the closing brace.
    // The copy is needed because strtol wants a terminated string.
    const int n = std::min(length - 5, kMaxDigits);
    std::copy(group + 3, group + 3 + n, digits);
    digits[n] = 0;
    const double applied = static_cast<double>(std::strtol(digits, nullptr, 10));
    SetNumber(MakeValueName(kAppliedValue), applied);
    if (applied == 0.0) m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
    else SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  }
  if (group[1] == 'W' && group[2] == 'P') {
    // A '1' restores only the swath width; the applied rate waits for the next "WA" group.
    if (group[5] == '1') {
      SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
    } else {
      m_values.SetValue(MakeValueName(kAppliedValue), CString(u"0"));
      m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
    }
  }
}
