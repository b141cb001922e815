/*
 * Both drivers let the base Update run first, read the target back and send it as one sentence
 * with an XOR checksum. The Kitewing keeps its applied rate and width in members: Update presets
 * them from target and setup, ParseInput overwrites them from replies, and OnTick publishes them.
 * The Ardentis reads no answer, so its Update publishes the target as the applied rate at once.
 */
#include "devices/drivers/orlan_driver.h"

#include <cmath>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"

namespace {

constexpr double kGallonsPerAcreToLitresPerHectare = 9.35395621295484;
constexpr double kPoundsPerAcreToKilogramsPerHectare = 1.120851149462622;
constexpr double kMilesToKilometres = 1.609344;
constexpr int kMaxReplyFields = 10;

}  // namespace

// ---- Kitewing

bool CKitewingDriver::LoadSettings(int setupNumber) {
  int productType = 1;
  ScanSettingInt(ReadSetting(setupNumber, u"ProductType", u"1"), productType);
  m_granular = productType != 0;
  return true;
}

bool CKitewingDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

int CKitewingDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  const double target = GetNumber(MakeValueName(kTargetValue));
  // Stands in until a reply overwrites it. A stopped update leaves -1 here, which OnTick takes as
  // a missing reading.
  m_applied = target;
  m_swathWidth = m_setup.swathWidth;

  // The controller takes whole metric units.
  double rate = std::trunc(target);
  // Conversion follows the truncation, so the sent number can have decimals: 12.7 gallons becomes
  // 12, then 112.247475 litres.
  if (!IsMetric()) rate *= m_granular ? kPoundsPerAcreToKilogramsPerHectare : kGallonsPerAcreToLitresPerHectare;
  CString sentence;
  sentence.Format(u"$PHAPNSNR,DR,%lf,0,0", rate);
  // The checksum covers the text after the "$" and is taken before the "*" is added.
  sentence.AppendFormat(u"*%2.2X\r\n", XorChecksum(sentence.view().substr(1)));
  m_lastSentence = sentence;
  WriteString(m_lastSentence);
  return 0;
}

void CKitewingDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CKitewingDriver::ParseInput() {
  // Each line from its "$" to its CR; the LF after it goes with the next.
  std::string line;
  while (TakeLine(m_buffer, "$", false, line)) {
    char* fields[kMaxReplyFields];
    const int count = SplitSentenceFields(line.data(), fields, kMaxReplyFields);
    // A shorter line such as "$PK,AR" has no fields[2] to read and is skipped.
    if (count >= 3) {
      bool known = false;
      if (std::strncmp(fields[1], "AR", 2) == 0) {
        known = true;
        ScanDeviceDouble(fields[2], m_applied);
      } else if (std::strncmp(fields[1], "OPER", 4) == 0) {
        known = true;
        m_operating = fields[2][0] != 0;
      }
      // An AR reply sets the width too, so until an OPER reply reports operation it becomes 0.
      if (known) m_swathWidth = m_operating ? m_setup.swathWidth : 0.0;
    }
  }
}

void CKitewingDriver::OnTick() {
  // One missing reading repeats the last one once.
  if (m_applied >= 0.0) {
    m_held = m_applied;
  } else if (m_held > 0.0) {
    m_applied = m_held;
    // Ends the repeat: after 48 is shown once more, another Update that leaves -1 gets -1
    // published.
    m_held = -1.0;
  }
  SetNumber(MakeValueName(kAppliedValue), m_applied);
  SetNumber(MakeValueName(kSwathWidthValue), m_swathWidth);
}

// ---- Ardentis

bool CArdentisDriver::LoadSettings(int setupNumber) {
  m_channelType = 3;
  ScanSettingInt(ReadSetting(setupNumber, u"ChannelType", u"3"), m_channelType);
  return true;
}

bool CArdentisDriver::Open(CWnd*) {
  return CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, 1024, 128, FlowNone) && IsOpen();
}

int CArdentisDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  const double rate = GetNumber(MakeValueName(kTargetValue, 0));
  // The negated comparison below also turns a NaN speed into 0.
  double speed = m_fix.m_speedUsed;
  // A fix without a speed yet is sent as standing still.
  if (!(speed > 0.0)) speed = 0.0;
  // 10 mph goes out as 16.09.
  if (!IsMetric()) speed *= kMilesToKilometres;
  double dose[3] = {0.0, 0.0, 0.0};
  dose[m_channelType == 1 ? 0 : m_channelType == 2 ? 1 : 2] = rate;
  CString sentence;
  sentence.Format(u"$DOSES,%.2lf,%.1lf,%.1lf,%.1lf", speed, dose[0], dose[1], dose[2]);
  sentence.AppendFormat(u"*%.2x\r\n", XorChecksum(sentence.view().substr(1)));
  m_lastSentence = sentence;
  WriteString(m_lastSentence);
  SetNumber(MakeValueName(kAppliedValue, 0), rate);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 0;
}
