/*
 * Converts between a target rate and a one-byte step code, and runs two kinds of serial console on
 * that code. A running Update turns the target value into command bytes through StepCommandByte;
 * OnReceive turns status bytes back into a rate through StepStatusRate and publishes it as the
 * applied value. LoadSettings has to come before the first running update, because it supplies the
 * nominal rates and step sizes that both directions scale by. The reply state ties sending to
 * receiving and feeds GetStatus, while OnTick publishes the last applied rate again.
 */
#include "devices/drivers/step_rate_drivers.h"

#include <algorithm>

#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"

namespace {

constexpr BYTE kOffBit = 0x20;
constexpr BYTE kGpsModeBit = 0x40;
constexpr BYTE kChannelBBit = 0x80;

void OpenStepPort(CSerialPort& port, int number) {
  port.Open(number, 9600, u'N', 8, 1, 1024, 128, CSerialPort::FlowNone);
  // A status is complete in a single byte, so the port must report from the first byte on.
  if (port.IsOpen()) port.SetReadThreshold(1);
}

}  // namespace

double StepFraction(long percentage) {
  if (percentage == 2) return 0.02;
  if (percentage == 6) return 1.0 / 15.0;
  return 0.04;
}

BYTE StepCommandByte(double target, double nominal, double step, bool channelB, int* steps) {
  BYTE off = 0;
  double rate = target;
  // The negated test also sends a NaN target down the off path. Off still carries a step code: the
  // nominal rate gives step 0, so the byte is 0x10 | 0x20 = 0x30.
  if (!(target > 0.0)) {
    rate = nominal;
    off = kOffBit;
  }
  const double deviation = nominal > 0.0 ? rate / nominal - 1.0 : 0.0;
  const double x = step > 0.0 ? deviation / step : 0.0;
  // The cast below cuts toward zero, so half a step is added away from zero first. Nominal 100,
  // step 0.04 and target 110 give x = 2.5, then 3.0, so n = 3 and the code is 16 - 3 = 0x0D.
  double rounded = x >= 0.0 ? x + 0.5 : x - 0.5;
  // The clamp must stay ahead of the cast, since converting a double outside the int range is
  // undefined. Its limits fill the five-bit field: +16 becomes code 0 and -15 becomes code 31.
  rounded = std::clamp(rounded, -15.0, 16.0);  // also keeps a huge ratio in range
  int n = static_cast<int>(rounded);
  // At 1/15 per step, 15 steps down would mean a rate of zero without the off bit, so the lowest
  // step is -14, which leaves 1/15 of the nominal rate.
  if (step > 0.06 && n == -15) n = -14;
  if (steps) *steps = n;
  return static_cast<BYTE>(((16 - n) & 0x1F) | off | (channelB ? kChannelBBit : 0));
}

double StepStatusRate(BYTE status, double nominal, double step) {
  if (status & kOffBit) return 0.0;
  // Reverses the command coding: 0x0D gives n = 3, and with nominal 100 and step 0.04 the rate is
  // 112, although the target behind that code may have been 110.
  int n = 16 - (status & 0x1F);
  if (step > 0.06 && n == -15) n = -14;
  return nominal * (1.0 + n * step);
}

// ---- CRawsonDriver

bool CRawsonDriver::LoadSettings(int setupNumber) {
  bool result = true;
  int model = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"RawsonModel", u"0"), model);
  m_model = model;
  // An unknown model only makes the result false; the remaining settings are still read after the
  // message.
  if (model != kAccuRate && model != kAccuPlant) {
    CWnd* main = AfxGetMainWnd();
    MessageBoxW(main ? main->GetSafeHwnd() : nullptr,
                TranslateText(u"#10049036:Invalid model selected. Please check controller setup."),
                TranslateText(u"#10049037:Rawson Controler"), MB_OK | MB_ICONEXCLAMATION);
    result = false;
  }
  int percentage = 0, percentageB = 0;
  ScanSettingDouble(ReadSetting(setupNumber, u"NominalRate", u"0.0"), m_nominal[0]);
  ScanSettingDouble(ReadSetting(setupNumber, u"NominalRateB", u"0.0"), m_nominal[1]);
  ScanSettingInt(ReadSetting(setupNumber, u"StepPercentage", u"0"), percentage);
  ScanSettingInt(ReadSetting(setupNumber, u"StepPercentageB", u"0"), percentageB);
  m_step[0] = StepFraction(percentage);
  m_step[1] = StepFraction(percentageB);
  // A nonzero second nominal rate is what switches channel B on. With two channels the display
  // shows both targets, with one it shows the target and the applied rate.
  if (m_nominal[1] != 0.0) {
    m_channelCount = 2;
    m_labels[0] = TranslateText(u"#10053469:Channel A");
    m_labels[1] = TranslateText(u"#10053470:Channel B");
    m_displayNames[0] = MakeValueName(kTargetValue, 0);
    m_displayNames[1] = MakeValueName(kTargetValue, 1);
  } else {
    m_channelCount = 1;
    m_labels[0] = TranslateText(u"#10000602:Target");
    m_labels[1] = TranslateText(u"#10000603:Applied");
    m_displayNames[0] = MakeValueName(kTargetValue);
    m_displayNames[1] = MakeValueName(kAppliedValue);
  }
  return result;
}

bool CRawsonDriver::Open(CWnd*) {
  OpenStepPort(*this, m_setup.controllerPort);
  return IsOpen();
}

// Takes the wider channel, so one that is off (0) or has no reading (-1) does not hide the other:
// 9 and -1 publish 9.
void CRawsonDriver::PublishSwathWidth() {
  SetNumber(MakeValueName(kSwathWidthValue), std::max(m_swathWidth[0], m_swathWidth[1]));
}

int CRawsonDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_stopped = stopped;
  if (stopped) {
    PublishSwathWidth();
    return 0;
  }
  for (int i = 0; i < m_channelCount; ++i) {
    m_command[i] = StepCommandByte(GetNumber(MakeValueName(kTargetValue, i)), m_nominal[i], m_step[i], i == 1);
    // The old reading answered a different command, so it becomes -1 until a new status arrives.
    // An unchanged command keeps its reading.
    if (m_command[i] != m_lastCommand[i]) m_applied[i] = m_swathWidth[i] = -1.0;
    m_lastCommand[i] = m_command[i];
  }
  PublishSwathWidth();
  for (int i = 0; i < m_channelCount; ++i) Write(&m_command[i], 1);
  // Still awaiting here means that no status came since the previous running update. The test must
  // precede the next assignment, or the reading would be dropped on every update.
  if (m_model == kAccuPlant && m_replyState == kAwaiting) m_applied[0] = m_applied[1] = -1.0;
  m_replyState = kAwaiting;
  return 0;
}

void CRawsonDriver::OnReceive() {
  BYTE bytes[10];
  const int n = static_cast<int>(Read(bytes, sizeof bytes));
  // Each byte is a whole status that names its own channel, so a burst longer than the buffer can
  // be split between reads without losing step.
  for (int k = 0; k < n; ++k) {
    const BYTE b = bytes[k];
    const int channel = (b & kChannelBBit) ? 1 : 0;
    m_swathWidth[channel] = m_setup.swathWidth;
    m_replyState = kAnswered;
    if (m_model == kAccuRate) {
      // This model has to be in GPS mode while running and out of it while stopped: 0x0D when
      // running gives kGpsModeOff, 0x4D when stopped gives kGpsModeOn. The last byte of a read
      // decides, as each one overwrites the state.
      if (!(b & kGpsModeBit) && !m_stopped) m_replyState = kGpsModeOff;
      if ((b & kGpsModeBit) && m_stopped) m_replyState = kGpsModeOn;
    }
    if (b & kOffBit) {
      m_applied[channel] = 0.0;
      if (GetAppSettings()->m_rateLogging.m_SwathSwitchEnabled) m_swathWidth[channel] = 0.0;
    } else {
      m_applied[channel] = StepStatusRate(b, m_nominal[channel], m_step[channel]);
    }
  }
  if (n <= 0) return;
  PublishSwathWidth();
  SetNumber(MakeValueName(kAppliedValue, 0), m_applied[0]);
  SetNumber(MakeValueName(kAppliedValue, 1), m_applied[1]);
}

// Only a wrong GPS mode is reported from here; a reply that is merely outstanding is left to the
// base class.
int CRawsonDriver::GetStatus() {
  if (m_replyState == kGpsModeOff || m_replyState == kGpsModeOn) return kDeviceWaiting;
  return CDeviceDriver::GetStatus();
}

CString CRawsonDriver::GetStatusText() const {
  if (m_replyState == kGpsModeOff) return CString(TranslateText(u"#10000501:GPS Mode must be on for VRA."));
  if (m_replyState == kGpsModeOn)
    return CString(TranslateText(u"#10000502:GPS Mode must be off for VRA without control."));
  return CString();
}

CString CRawsonDriver::GetChannelLabel(int i) const { return i == 0 || i == 1 ? m_labels[i] : CString(); }

double CRawsonDriver::GetChannelValue(int i) const {
  return i == 0 || i == 1 ? GetNumber(m_displayNames[i]) : -1.0;
}

// Update drops readings in m_applied without publishing them, so this is where a -1 reaches the
// value table.
void CRawsonDriver::OnTick() {
  SetNumber(MakeValueName(kAppliedValue, 0), m_applied[0]);
  SetNumber(MakeValueName(kAppliedValue, 1), m_applied[1]);
  CDeviceDriver::OnTick();
}

// ---- CVeris3SpeedDriver

bool CVeris3SpeedDriver::LoadSettings(int setupNumber) {
  int percentage = 0;
  ScanSettingDouble(ReadSetting(setupNumber, u"NominalRate", u"0.0"), m_nominal);
  ScanSettingInt(ReadSetting(setupNumber, u"StepPercentage", u"0"), percentage);
  m_step = StepFraction(percentage);
  return true;
}

bool CVeris3SpeedDriver::Open(CWnd*) {
  OpenStepPort(*this, m_setup.controllerPort);
  return IsOpen();
}

int CVeris3SpeedDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_stopped = stopped;
  if (stopped) return 0;
  int steps = 0;
  m_command = StepCommandByte(GetNumber(MakeValueName(kTargetValue)), m_nominal, m_step, false, &steps);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  // The initial -999 lies outside the step range, so the first running update sends.
  if (steps != m_lastSteps) {
    Write(&m_command, 1);
    m_replyState = 1;
  }
  m_lastSteps = steps;
  return 0;
}

void CVeris3SpeedDriver::OnReceive() {
  BYTE bytes[10];
  const int n = static_cast<int>(Read(bytes, sizeof bytes));
  if (n > 0) {
    // There is one channel, so the newest byte supersedes the earlier ones in the same read.
    SetNumber(MakeValueName(kAppliedValue), StepStatusRate(bytes[n - 1], m_nominal, m_step));
    m_replyState = 0;
  }
  m_applied = GetNumber(MakeValueName(kAppliedValue));
}

int CVeris3SpeedDriver::GetStatus() { return m_replyState == 1 ? kDeviceWaiting : CDeviceDriver::GetStatus(); }

void CVeris3SpeedDriver::OnTick() {
  SetNumber(MakeValueName(kAppliedValue), m_applied);
  CDeviceDriver::OnTick();
}
