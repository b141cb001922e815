/*
 * Exchanges rate commands and reports with a spray or spreader console over a serial port. Each
 * Update copies the current targets into m_rates, builds one frame from them and marks the link as
 * awaiting; OnReceive marks it answered and publishes applied rates and swath width. IsVer1
 * selects between a short frame and a longer one with a header and checksums, for sending and
 * receiving alike. CTeeJet854Driver reuses this exchange with fixed settings and first requests
 * the configuration report that supplies section widths.
 */
#include "devices/drivers/mid_tech_driver.h"

#include <cstring>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/field_value.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"

namespace {

constexpr int kVer5FrameLength = 45;
constexpr int kVer1FrameLength = 15;
constexpr int kRateReportLength = 155;
constexpr int kConfigReportLength = 205;

void Put16(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

void Put24(BYTE* p, std::uint32_t v) {
  p[0] = static_cast<BYTE>(v >> 16);
  p[1] = static_cast<BYTE>(v >> 8);
  p[2] = static_cast<BYTE>(v);
}

std::uint32_t Get16(const BYTE* p) { return (std::uint32_t(p[0]) << 8) | p[1]; }
std::uint32_t Get24(const BYTE* p) { return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2]; }

}  // namespace

// Channels count from 1. The rate stays 0 until Update copies a target into it, and a third
// variable channel keeps 0 because it gets no link. With one variable channel the display shows
// target and applied rate; a second replaces the applied rate with its own target.
void CMidTechDriver::MarkVariable(int channel) {
  m_rates[channel - 1] = 0.0;
  if (m_variableCount >= 2) return;  // the console's link carries two targets
  m_variableChannels[m_variableCount] = channel;
  if (m_variableCount == 0) {
    m_displayNames[0] = MakeValueName(kTargetValue);
    m_displayNames[1] = MakeValueName(kAppliedValue);
  } else {
    m_displayNames[1] = MakeValueName(kTargetValue, 1);
  }
  ++m_variableCount;
}

bool CMidTechDriver::LoadSettings(int setupNumber) {
  ScanSettingInt(ReadSetting(setupNumber, u"Baud", u"9600"), m_baud);
  ScanSettingInt(ReadSetting(setupNumber, u"Version", u"0"), m_version);
  ScanSettingInt(ReadSetting(setupNumber, u"Mode", u"-1"), m_mode);
  // Starting again from 0 keeps a repeated load from adding the same channels twice.
  m_variableCount = 0;
  for (int k = 1; k <= kChannels; ++k) {
    CString key;
    key.Format(u"CH%d", k);
    double rate = 0.0;
    ScanSettingDouble(ReadSetting(setupNumber, key.GetString(), u"0.0"), rate);
    // A rate of -1 marks the channel as variable; other values are fixed rates.
    if (rate == -1.0)
      MarkVariable(k);
    else
      m_rates[k - 1] = rate;
  }
  return true;
}

bool CMidTechDriver::Open(CWnd*) {
  m_pollInterval = 100;
  CSerialPort::Open(m_setup.controllerPort, static_cast<DWORD>(m_baud), u'N', 8, 1, 1024, 128, FlowProgramRtsCts);
  if (IsOpen()) {
    SetReadThreshold(IsVer1() ? 64 : kRateReportLength);
    FlushInput();
    m_linkState = kAnswered;
  }
  return IsOpen();
}

// Returns the number of bytes to send; the buffer must hold the longest frame, 45 bytes.
int CMidTechDriver::BuildFrame(bool stopped, BYTE* f) const {
  if (IsVer1()) {
    std::memset(f, 0, kVer1FrameLength);
    if (!stopped)
      for (int k = 0; k < kChannels; ++k) Put16(f + 2 * k, UnsignedField(m_rates[k] * 10.0, 0xFFFF));
    // Makes the 15 bytes add up to 0x55 modulo 256; a stopped frame is all zeros before it, so
    // this byte is 0x55.
    f[14] = static_cast<BYTE>(0x55 - ByteSum(f, 14));
    return kVer1FrameLength;
  }
  if (stopped) {
    const BYTE empty[4] = {0x24, 0x00, 0x00, 0x24};
    std::memcpy(f, empty, 4);
    return 4;
  }
  std::memset(f, 0, kVer5FrameLength);
  f[0] = 0x24;
  f[1] = 0x01;
  // 0x28 is 40, the number of bytes from 4 to 43 that the last checksum covers.
  f[2] = 0x28;
  f[3] = ByteSum(f, 3);
  const bool granular = m_mode == 0;
  Put16(f + 4, UnsignedField(m_fix.m_speedUsed * 100.0, 0xFFFF));
  Put24(f + 6, UnsignedField(m_rates[6] * 10.0, 0xFFFFFF));
  if (granular) Put24(f + 9, UnsignedField(m_rates[4] * 10.0, 0xFFFFFF));
  const double scale = IsMetric() ? 100.0 : 10.0;
  for (int k = 0; k < 6; ++k) {
    // In this mode channel 5 has already gone to byte 9, and the places of channels 4 to 6 stay
    // zero.
    if (granular && k >= 3) continue;
    Put24(f + 12 + 3 * k, UnsignedField(m_rates[k] * scale, 0xFFFFFF));
  }
  f[30] = f[31] = f[32] = 0xFF;
  f[44] = ByteSum(f + 4, 40);
  return kVer5FrameLength;
}

int CMidTechDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  // Drops unread bytes, so that an old report is not taken for the answer to the frame sent below.
  FlushInput();
  if (!stopped)
    for (int i = 0; i < m_variableCount; ++i)
      m_rates[m_variableChannels[i] - 1] = GetNumber(MakeValueName(kTargetValue, i));
  Write(m_frame, BuildFrame(stopped, m_frame));
  m_linkState = kAwaiting;
  return 0;
}

void CMidTechDriver::OnReceive() {
  // Even a short or unknown report counts as an answer.
  m_linkState = kAnswered;
  const int n = static_cast<int>(Read(m_receive, sizeof m_receive));
  const BYTE* r = m_receive;
  if (IsVer1()) {
    if (n <= 4) return;
    const double raw = Get16(r);
    SetNumber(MakeValueName(kAppliedValue), m_mode == 1 ? raw * 0.1 : raw);
    SetNumber(MakeValueName(kSwathWidthValue), Get16(r + 2) * 0.01);
    return;
  }
  if (n >= kRateReportLength && r[1] == 2) {
    for (int i = 0; i < m_variableCount; ++i) {
      const int m = m_variableChannels[i];
      // Finds the same offsets that BuildFrame uses: channel 7 at byte 6, channel 5 at 9 in mode
      // 0, otherwise channel 1 at 12, channel 2 at 15 and so on.
      const int j = m == 7 ? 0 : (m == 5 && m_mode == 0) ? 1 : m + 1;
      SetNumber(MakeValueName(kAppliedValue, i), Get24(r + 3 * (j + 2)) * 0.1);
    }
    double swath = Get16(r + 140) * 0.01;
    const std::uint32_t mask = r[136] | (std::uint32_t(r[137]) << 8) | (std::uint32_t(r[138]) << 16);
    // When the console reports no width, the widths of the sections set in the mask are added up;
    // unlike the other fields, the mask has its low byte first.
    if (swath == 0.0 && mask != 0)
      for (int u = 0; u < kSections; ++u)
        if (mask & (1u << u)) swath += m_sectionWidths[u];
    SetNumber(MakeValueName(kSwathWidthValue), swath);
  } else if (n >= kConfigReportLength && r[1] == 4) {
    for (int u = 0; u < kSections; ++u) m_sectionWidths[u] = static_cast<double>(Get16(r + 98 + 2 * u) / 100);
  }
}

CString CMidTechDriver::GetStatusText() const {
  if (m_linkState == kClosed) return CString(TranslateText(u"#10000401:Comm not open."));
  if (m_linkState == kAwaiting) return CString(TranslateText(u"#10000402:Waiting for response from controller."));
  return CString();  // answered: nothing to report
}

CString CMidTechDriver::GetChannelLabel(int i) const { return i == 0 || i == 1 ? m_displayNames[i] : CString(); }

double CMidTechDriver::GetChannelValue(int i) const {
  return i == 0 || i == 1 ? GetNumber(m_displayNames[i]) : -1.0;
}

// ---- CTeeJet854Driver

CTeeJet854Driver::CTeeJet854Driver() {
  m_mode = 1;
  m_version = 1;
  m_baud = 9600;
  // Channel 7 follows the rate channel's target and reports the applied rate.
  MarkVariable(7);
}

bool CTeeJet854Driver::Open(CWnd*) {
  m_pollInterval = 100;
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) {
    SetReadThreshold(kRateReportLength);
    FlushInput();
    m_linkState = kAnswered;
    // The configuration report is 205 bytes long, so the higher threshold must be the one in force
    // when the request goes out.
    SetReadThreshold(kConfigReportLength);
    const BYTE request[4] = {0x24, 0x03, 0x00, 0x27};
    Write(request, 4);
  }
  return IsOpen();
}

int CTeeJet854Driver::Update(bool stopped) {
  // Must come before the base Update sends its frame: the 155-byte rate report would not reach the
  // threshold of 205 left by Open.
  SetReadThreshold(kRateReportLength);
  return CMidTechDriver::Update(stopped);
}
