/*
 * Builds the tilt module's command sentences and writes them to the receiver's port.
 * SendTiltCommand adds the checksum and line end for the other three commands. The height and
 * level commands clear the earlier state before they send, so an old confirmation does not stand
 * for the new setting, even when the write fails.
 */
#include "positioning/gps/receiver_commands.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "platform/cstring.h"

namespace {

// The receiver's tilt-module state, written here on behalf of the module's
// commands.
struct TiltState : CGpsReceiver {
  static void ClearLevelAndHeight(CGpsReceiver& r, bool height) {
    // Naming the members through the derived class gives access to protected ones, while the
    // pointers keep the type CGpsReceiver::* and so work on a receiver that is no TiltState.
    constexpr std::uint32_t CGpsReceiver::*status = &TiltState::m_tiltStatus;
    constexpr double CGpsReceiver::*reported = &TiltState::m_tiltAntennaHeight;
    r.*status &= ~static_cast<std::uint32_t>(TiltLevelConfirmed);
    if (height) r.*reported = 0.0;
  }
};

std::string Narrow(const CString& s) { return platform::WideToAnsiCodePage(s.view()); }

}  // namespace

bool SendTiltCommand(CGpsReceiver& receiver, const char* sentence) {
  if (!sentence || !*sentence) return false;
  const int sum = XorChecksum(sentence + 1);
  CString text;
  text.Format(u"%hs*%.2X\r\n", sentence, sum);
  std::string bytes = Narrow(text);
  return receiver.Write(bytes.data(), static_cast<DWORD>(bytes.size())) > 0;
}

bool SetTiltAntennaHeight(CGpsReceiver& receiver) {
  TiltState::ClearLevelAndHeight(receiver, true);
  const double h = GetAppSettings()->m_gpsPort.m_AntennaHeight;
  CString command;
  if (IsMetric()) {
    command.Format(u"$PMDT,u,,,,%.3lf", h);
  } else {
    const double feet = std::floor(h);
    // Rounds down: 10.5 feet gives 10 and 6, and a part of an inch is dropped.
    command.Format(u"$PMDT,u,,%d,%d", static_cast<int>(feet), static_cast<int>(std::floor((h - feet) * 12.0)));
  }
  return SendTiltCommand(receiver, Narrow(command).c_str());
}

bool SetTiltLevel(CGpsReceiver& receiver) {
  TiltState::ClearLevelAndHeight(receiver, false);
  return SendTiltCommand(receiver, "$PMDT,l");
}

bool SaveTiltSettings(CGpsReceiver& receiver) { return SendTiltCommand(receiver, "$PMDT,x"); }
