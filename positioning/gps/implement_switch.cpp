/*
 * Decides whether logging may record, from a CTS line on the switch's own serial port or on the
 * GPS receiver's port. Enable opens whatever the wiring setting needs, and IsOn then reads the
 * line. Settings are read afresh in every call, so a change of wiring after Enable can leave IsOn
 * without a device.
 */
#include "positioning/gps/implement_switch.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_receiver.h"

namespace {

CImplementSwitch* g_switch = nullptr;
ImplementSwitchMessageHook g_message = nullptr;
ImplementSwitchBeepHook g_beep = nullptr;

const CLogSettings& LogSettings() { return GetAppSettings()->m_logging; }

bool InUse() { return IsAttributeMappingModuleOn() && LogSettings().m_ImpSwitchEnabled; }

}  // namespace

CImplementSwitch& GetImplementSwitch() {
  if (!g_switch) g_switch = new CImplementSwitch();
  return *g_switch;
}

void DestroyImplementSwitch() {
  delete g_switch;
  g_switch = nullptr;
}

ImplementSwitchMessageHook GetImplementSwitchMessageHook() { return g_message; }
ImplementSwitchBeepHook GetImplementSwitchBeepHook() { return g_beep; }

void SetImplementSwitchHooks(ImplementSwitchMessageHook message, ImplementSwitchBeepHook beep) {
  g_message = message;
  g_beep = beep;
}

CImplementSwitch::~CImplementSwitch() = default;

bool CImplementSwitch::Enable() {
  m_enabled = true;
  return Open();
}

bool CImplementSwitch::Open() {
  // An earlier device is released first, so the same port can be opened again and none lingers
  // after a change to GPS wiring.
  m_device.reset();
  if (!InUse()) return true;
  const CLogSettings& s = LogSettings();
  switch (s.m_ImpSwitchOnGPS) {
    case OwnPort:
      m_device = std::make_unique<CSerialPort>();
      if (!m_device->Open(s.m_ImpSwitchPort, 9600, u'N', 8, 1, 1024, 128, CSerialPort::FlowNone)) {
        if (g_message)
          g_message(TranslateText(u"#10048831:Unable to open Comm for Implement Switch"),
                    TranslateText(u"#10048832:Implement Switch"));
        return false;
      }
      return true;
    case GpsPortInverted:
      if (CGpsReceiver* receiver = GetGpsReceiver()) receiver->SetRts(false);
      return true;
    default:
      return true;
  }
}

bool CImplementSwitch::Disable() {
  m_enabled = false;
  m_device.reset();
  return true;
}

bool CImplementSwitch::IsOn() {
  // Returns before the reverse logic, so a switch that is not in use cannot block logging.
  if (!m_enabled || !InUse()) return true;
  const CLogSettings& s = LogSettings();
  bool state;
  if (s.m_ImpSwitchOnGPS != OwnPort) {
    CGpsReceiver* receiver = GetGpsReceiver();
    if (!receiver) {
      state = true;  // no line to read: logging is not held back
    } else {
      state = receiver->IsImplementOn();
      if (s.m_ImpSwitchOnGPS == GpsPortInverted) {
        // Inverted wiring and reverse logic cancel out: with CTS high the state becomes false
        // here, and reverse logic turns it back to true.
        state = !state;
        receiver->SetRts(false);
      }
    }
  } else if (m_device) {
    state = m_device->IsCtsOn();
  } else {
    if (g_beep) g_beep();
    state = true;
  }
  return s.m_ImpSwitchRevLogic ? !state : state;
}
