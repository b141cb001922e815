/*
 * Sends product rates to a console as text sentences and publishes what the console applied.
 * LoadSettings decides the link, the units and which channels are variable, so it has to run
 * before Open and Update. Update builds and writes one sentence, and OnTick later publishes the
 * applied rates and the swath width. On the fast link those come from replies, which reach
 * ParseInput through either OnReceive or OnBusMessage by way of one shared buffer. On the slow
 * link Update fills them in itself from the rates.
 */
#include "devices/drivers/halvard_driver.h"

#include <algorithm>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"
#include "foundation/settings/modules.h"
#include "foundation/text/decimal.h"
#include "mapdoc/layers/layer.h"

namespace {

constexpr int kMaxFields = 10;

// Tells a field with a number from an empty one, so that a missing rate is not read as 0.
bool HasDigit(const char* text) {
  for (; *text; ++text)
    if (*text >= '0' && *text <= '9') return true;
  return false;
}

}  // namespace

CHalvardDriver::~CHalvardDriver() = default;

bool CHalvardDriver::LoadSettings(int setupNumber) {
  m_variableCount = 0;
  int version = 1, type = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"Version", u"1"), version);
  ScanSettingInt(ReadSetting(setupNumber, u"Type", u"0"), type);
  m_fastLink = version != 0;
  m_wholeUnits = type != 0;

  if (IsMultiProductVraModuleOn() && m_prescription) {
    m_channelCount = std::min(m_prescription->m_productCount, kMaxChannels);
    for (int i = 0; i < m_channelCount; ++i) {
      // Only the first two products can be variable here, and only when the prescription has a
      // rate column for them. Later products get -1, which RateValue sends as 0.
      if (i < 2 && m_prescription->m_rateColumns[i] >= 1) {
        m_variable[i] = true;
        m_rates[i] = 0.0;
        if (m_variableCount == 0) {
          m_displayNames[0] = MakeValueName(kTargetValue, i);
          m_displayNames[1] = MakeValueName(kAppliedValue, i);
        } else {
          // With two variable products the second one's target replaces the first one's applied
          // rate, so the two display slots show both targets.
          m_displayNames[1] = MakeValueName(kTargetValue, i);
        }
        ++m_variableCount;
      } else {
        m_variable[i] = false;
        m_rates[i] = i < 2 ? m_prescription->m_defaultRates[i] : -1.0;
      }
    }
  } else {
    int channels = 0;
    ScanSettingInt(ReadSetting(setupNumber, u"NumChannels", u"0"), channels);
    m_channelCount = std::min(channels, kMaxChannels);
    for (int k = 1; k <= m_channelCount; ++k) {
      CString key;
      key.Format(u"CH%d", k);
      double rate = 0.0;
      ScanSettingDouble(ReadSetting(setupNumber, key.GetString(), u"0.0"), rate);
      const int i = k - 1;
      // Exactly -1 marks a variable channel, and several may be marked; the last one sets the
      // display names. Other negative rates become 0.
      if (rate == -1.0) {
        m_variable[i] = true;
        m_rates[i] = 0.0;
        ++m_variableCount;
        m_displayNames[0] = MakeValueName(kTargetValue, i);
        m_displayNames[1] = MakeValueName(kAppliedValue, i);
      } else {
        m_variable[i] = false;
        m_rates[i] = rate < 0.0 ? 0.0 : rate;
      }
    }
  }
  // Without a variable channel, which includes a count of 0, the setup becomes a single variable
  // channel and the fixed rates read above are not used.
  if (m_variableCount == 0) {
    m_channelCount = 1;
    m_variable[0] = true;
    m_rates[0] = 0.0;
    m_variableCount = 1;
    m_displayNames[0] = MakeValueName(kTargetValue);
    m_displayNames[1] = MakeValueName(kAppliedValue);
  }
  return true;
}

bool CHalvardDriver::Open(CWnd*) {
  if (m_fastLink) {
    CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 2, kBufferSize, 128, FlowNone);
    if (IsOpen()) SetReadThreshold(1);
  } else {
    CSerialPort::Open(m_setup.controllerPort, 1200, u'N', 8, 1, kBufferSize, 128, FlowNone);
  }
  if (IsOpen()) {
    FlushInput();
    WriteString(CString(u"$R,TR\r\n"));
    WriteString(CString(u"$R,TA\r\n"));
    WriteString(CString(u"$R,CR\r\n"));
  }
  return IsOpen();
}

int CHalvardDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  // -1 means not reported since this update; OnTick tests for it.
  for (double& applied : m_applied) applied = -1.0;
  if (!stopped) {
    SendRates();
    WriteString(m_lastSentence);
  }
  m_awaitingReply = true;
  if (!m_fastLink) {
    // No reply is read on this link, so the rates stand as the applied ones and a mask of -1 sets
    // every section bit.
    for (int i = 0; i < kMaxChannels; ++i) m_held[i] = m_applied[i] = m_rates[i];
    m_awaitingReply = false;
    m_swathWidth = m_setup.swathWidth;
    m_sectionMask = -1;
  }
  return 0;
}

// A rate of 12.5 gives 125 in tenths and 12 in whole units. The limit keeps the result within
// eight digits and within an int.
int CHalvardDriver::RateValue(double rate) const {
  // No target (negative) turns the product off.
  return static_cast<int>(UnsignedField(m_wholeUnits ? rate : rate * 10.0, 99999999));
}

void CHalvardDriver::SendRates() {
  CString sentence = m_fastLink ? CString(u"$R,RC") : CString(u"\x02");
  for (int i = 0; i < m_channelCount; ++i) {
    // Variable channels take the current target each time, while fixed ones keep the rate from
    // LoadSettings. In tenths, rates 12.5 and 0 make "$R,RC,0125,0000" on the fast link.
    if (m_variable[i]) m_rates[i] = GetNumber(MakeValueName(kTargetValue, i));
    sentence.AppendFormat(m_fastLink ? u",%04d" : u" %4.4d", RateValue(m_rates[i]));
  }
  sentence += m_fastLink ? u"\r\n" : u" \r";
  m_lastSentence = sentence;
}

void CHalvardDriver::OnReceive() {
  if (!m_fastLink) return;
  // ParseInput does not leave the buffer full, so there is room for the next read.
  const int room = kBufferSize - m_fill;
  if (room > 0) m_fill += static_cast<int>(Read(m_buffer + m_fill, static_cast<DWORD>(room)));
  ParseInput();
}

void CHalvardDriver::ParseInput() {
  while (m_fill > 0) {
    BYTE* end = m_buffer + m_fill;
    BYTE* dollar = std::find(m_buffer, end, BYTE('$'));
    if (dollar == end) {
      m_fill = 0;
      break;
    }
    BYTE* cr = std::find(dollar, end, BYTE('\r'));
    if (cr == end) {
      // A full buffer without a line end would never take another byte:
      // drop the unfinished sentence up to the next "$".
      if (m_fill == kBufferSize) {
        BYTE* next = std::find(dollar + 1, end, BYTE('$'));
        m_fill = static_cast<int>(end - next);
        std::memmove(m_buffer, next, static_cast<size_t>(m_fill));
        continue;
      }
      break;
    }
    // Any complete sentence ends the wait, even one of an unknown kind.
    m_awaitingReply = false;

    char line[kBufferSize + 1];
    const size_t length = static_cast<size_t>(cr - dollar);
    std::memcpy(line, dollar, length);
    line[length] = 0;
    char* fields[kMaxFields];
    const int count = SplitSentenceFields(line, fields, kMaxFields);
    if (count >= 3) {
      bool known = false;
      if (std::strcmp(fields[1], "AR") == 0) {
        known = true;
        // Rates start at field 2, so channel i is field i + 2. With three channels,
        // "$R,AR,12.5,,8" sets the first to 12.5 and the third to 8, and the second keeps its
        // value.
        for (int i = 0; i < m_channelCount && i + 2 < count; ++i)
          if (HasDigit(fields[i + 2])) m_applied[i] = ParseAsciiNumber(fields[i + 2]);
      } else if (std::strcmp(fields[1], "C1") == 0) {
        known = true;
        // Field 2 gives sections 0 to 6 and field 3 gives sections 7 to 9, each from the bits of
        // its first character. "A" (0x41) and "B" (0x42) make 0x41 | (2 << 7) = 0x141.
        const int low = static_cast<BYTE>(fields[2][0]) & 0x7F;
        const int high = count > 3 ? static_cast<BYTE>(fields[3][0]) & 0x07 : 0;
        m_sectionMask = low | (high << 7);
      }
      // With no section on, nothing is being covered, so the width is 0. An "AR" sentence uses the
      // mask of the last "C1".
      if (known) m_swathWidth = m_sectionMask != 0 ? m_setup.swathWidth : 0.0;
    }
    const int consumed = static_cast<int>(cr + 1 - m_buffer);
    m_fill -= consumed;
    // A "\n" after the "\r" stays behind and is passed over by the next search for "$".
    std::memmove(m_buffer, cr + 1, static_cast<size_t>(m_fill));
  }
}

int CHalvardDriver::GetStatus() { return m_awaitingReply ? kDeviceWaiting : CDeviceDriver::GetStatus(); }

// The index is a display slot, not a product channel: LoadSettings names slots 0 and 1, and
// GetChannelValue uses the same slots.
CString CHalvardDriver::GetChannelLabel(int i) const {
  return i >= 0 && i < kMaxChannels ? m_displayNames[i] : CString();
}

double CHalvardDriver::GetChannelValue(int i) const {
  if (i < 0 || i >= kMaxChannels) return -1.0;
  return GetNumber(m_displayNames[i]);
}

void CHalvardDriver::OnTick() {
  for (int i = 0; i < m_channelCount; ++i) {
    if (m_fastLink) {
      // Bridges the gap between an update and its reply: with 12 held, the first tick after the
      // update publishes 12 instead of -1. Clearing the held rate makes this work once, until a
      // later tick finds an applied rate and holds it again.
      if (m_applied[i] < 0.0 && m_held[i] > 0.0) {
        m_applied[i] = m_held[i];
        m_held[i] = -1.0;
      } else if (m_applied[i] >= 0.0) {
        m_held[i] = m_applied[i];
      }
    }
    SetNumber(MakeValueName(kAppliedValue, i), m_applied[i]);
  }
  SetNumber(MakeValueName(kSwathWidthValue), m_swathWidth);
  CDeviceDriver::OnTick();
}

bool CHalvardDriver::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (!m_fastLink || message != BusReceiver || code != 3 || !data) return false;
  const char16_t* text = reinterpret_cast<const char16_t*>(data);
  if (text[0] != u'$' || (text[1] != u'R' && text[1] != u'r')) return false;
  int length = 0;
  while (text[length] && text[length] != u'\r' && length < kMaxForwardedLine) ++length;
  if (text[length] == u'\r') ++length;
  else if (text[length]) return false;  // too long: not taken
  // At most 1022 characters pass, so the "\r" added below still fits in the buffer.
  if (length >= kMaxForwardedLine) return false;
  for (int i = 0; i < length; ++i) m_buffer[i] = static_cast<BYTE>(text[i] & 0xFF);
  // The forwarded line replaces whatever the buffer held.
  m_fill = length;
  // The receiver hands the line on without its line end: it is whole.
  if (m_buffer[m_fill - 1] != '\r') m_buffer[m_fill++] = '\r';
  ParseInput();
  return false;
}
