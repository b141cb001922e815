// The implement switch: whether the implement is working (down) or raised,
// so that automatic logging records only while it works.
//
// The switch is a contact on a modem-status line: the CTS line of a serial
// port of its own, or the CTS line of the GPS port; batch commands can also
// set the state through the receiver. The logging controller enables it when
// a log starts, disables it when the log ends, and asks for the state with
// each fix. It is used only while the Mapping with Attributes module is on.
#pragma once

#include <memory>

#include "foundation/serial/serial_port.h"

class CImplementSwitch {
 public:
  // Where the switch is wired (ImpSwitchOnGPS).
  enum Wiring { OwnPort = 0, GpsPort = 1, GpsPortInverted = 2 };

  CImplementSwitch() = default;
  ~CImplementSwitch();
  CImplementSwitch(const CImplementSwitch&) = delete;
  CImplementSwitch& operator=(const CImplementSwitch&) = delete;

  // Enabled, then Open.
  bool Enable();
  // Opens what the settings name: its own port at 9600 8N1 (false, with a
  // message, when that fails; the unopened device stays), or on the GPS port
  // with inverted sense RTS lowered. True when nothing is to open.
  bool Open();
  // Not enabled; the device is deleted. Always true.
  bool Disable();
  // True when logging may record: always while not enabled, the module is off
  // or the switch is not in use; otherwise the switch's line (inverted for
  // ImpSwitchRevLogic).
  bool IsOn();

  bool IsEnabled() const { return m_enabled; }
  CSerialPort* GetDevice() const { return m_device.get(); }

 private:
  std::unique_ptr<CSerialPort> m_device;
  bool m_enabled = false;
};

// The one implement switch, made on first use.
CImplementSwitch& GetImplementSwitch();
// Deletes it with its device (at exit).
void DestroyImplementSwitch();

// What the switch needs of the map view: a message box with a stop icon over
// the map canvas (text, caption), and the system's default beep. Until the
// hooks are installed, neither shows anything.
using ImplementSwitchMessageHook = void (*)(const char16_t* text, const char16_t* caption);
using ImplementSwitchBeepHook = void (*)();
void SetImplementSwitchHooks(ImplementSwitchMessageHook message, ImplementSwitchBeepHook beep);
ImplementSwitchMessageHook GetImplementSwitchMessageHook();
ImplementSwitchBeepHook GetImplementSwitchBeepHook();
