/*
 * Keeps a rate console's set values in step with the targets and polls it for status lines. Update
 * prepares the set commands and sends the first; OnPoll then works through m_linkState, sending
 * the second command and the polls one step per tick. OnReceive feeds each line to ParseLine,
 * which records what the console holds, and SetCommand compares against that record on the next
 * Update.
 */
#include "devices/drivers/micro_trak_driver.h"

#include <string>

#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"

bool CMicroTrakDriver::LoadSettings(int) {
  const bool multi = IsMultiProductVraModuleOn();
  m_channelCount = multi ? GetAppSettings()->m_advancedVra.m_VraNumChannels : 1;
  m_twoChannelSetting = m_twoChannel = multi && m_channelCount == 2;
  return true;
}

bool CMicroTrakDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  m_linkState = kIdle;
  return IsOpen();
}

CString CMicroTrakDriver::SetCommand(char16_t letter, int channel) const {
  // No target (-1) or nonsense never reaches the console as a negative rate.
  const double tenths = GetNumber(MakeValueName(kTargetValue, channel)) * 10.0;
  // Rates travel in tenths, so 12.34 goes out as 123, and a target of -1 becomes 0. The record
  // starts at -1, which no value here can equal, so the first command is always sent.
  const auto value = static_cast<long>(UnsignedField(tenths, 2147483647u));
  CString command;
  if (value != m_consoleSet[channel]) command.Format(u"%c,%ld,\r\n", letter, value);
  return command;
}

int CMicroTrakDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (stopped) {
    m_twoChannel = false;
    m_linkState = kPollChannel1Due;
    return 0;
  }
  // A stop only pauses the second channel.
  m_twoChannel = m_twoChannelSetting;
  m_setCommands[0] = SetCommand(u'S', 0);
  // Prepared now but held back; OnPoll sends it after the pause.
  m_setCommands[1] = m_channelCount == 2 ? SetCommand(u'T', 1) : CString();
  if (!m_setCommands[0].IsEmpty()) WriteString(m_setCommands[0]);
  if (m_twoChannel) {
    m_linkState = kSecondSetDue;
    m_sinceSet = 0;
  } else {
    m_linkState = kPollChannel1Due;
  }
  return 0;
}

void CMicroTrakDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (!IsOpen()) return;
  const auto interval = static_cast<std::int32_t>(m_pollInterval);
  m_sinceLine += interval;
  switch (m_linkState) {
    case kSecondSetDue:
      m_sinceSet += interval;
      // At 50 ms per poll the first tick reaches 50 and the second 100, which releases the
      // command.
      if (m_sinceSet > 99) {
        if (!m_setCommands[1].IsEmpty()) WriteString(m_setCommands[1]);
        m_linkState = kPollChannel1Due;
      }
      break;
    case kPollChannel1Due:
      WriteString(CString(u"R"));
      // The question is not repeated while waiting; a received line or the next Update moves the
      // state on.
      m_linkState = kAwaitingChannel1;
      break;
    case kPollChannel2Due:
      WriteString(CString(u"Q"));
      m_linkState = kAwaitingChannel2;
      break;
    default: break;
  }
}

void CMicroTrakDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  std::string line;
  while (TakeLine(m_buffer, "DL", true, line)) {
    const int channel = line[0] == 'L' ? 1 : 0;
    ParseLine(channel, line.data());
    // Must follow ParseLine, which sets the link to idle and would wipe out this state.
    if (channel == 0 && m_twoChannel) m_linkState = kPollChannel2Due;
  }
}

void CMicroTrakDriver::ParseLine(int channel, char* line) {
  m_sinceLine = 0;
  m_linkState = kIdle;
  // The letter, then nine comma-separated numbers.
  char* fields[10];
  if (SplitSentenceFields(line, fields, 10) < 10) return;
  long f[10] = {};
  for (int i = 1; i <= 9; ++i) ScanDeviceLong(fields[i], f[i]);
  // A channel reported off counts as holding 0, so a nonzero target is sent again even if the
  // console still shows the same set rate.
  m_consoleSet[channel] = f[7] != 0 ? f[1] : 0;
  if (channel == 0) m_implementState = static_cast<int>(f[7]);
  SetNumber(MakeValueName(kAppliedValue, channel), f[2] * 0.1);
  // Field 6 is in millimetres or inches: 6096 gives 6.096 m, 480 gives 40 ft.
  if (channel == 0) SetNumber(MakeValueName(kSwathWidthValue), IsMetric() ? f[6] * 0.001 : f[6] / 12.0);
}
