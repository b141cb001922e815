// The Comm page of the GPS Settings sheet: where GPS data comes from (a
// serial port with its line settings, the "GPS1" port or a network stream)
// and the search for a receiver's port and baud rate. EnumerateComPorts
// names the serial ports the machine has, for the Comm page and the lightbar
// pages.
#pragma once

#include <string>
#include <vector>

#include "app/shell/settings/settings_page.h"
#include "foundation/settings/app_settings.h"
#include "platform/serial.h"

constexpr UINT IDD_COMM_PAGE = 1378;
constexpr int kMaxComPorts = 21;
// Item data of the "GPS1" and network entries of the port list.
constexpr int kGps1PortData = 1001;
constexpr int kWinSockPortData = 9000;

// The host's serial ports, as the platform scans them.
using platform::HostSerialPort;
using platform::ScanHostSerialPorts;
using platform::SetHostSerialFolders;

// For every port number n, lower <= n < upper, with a known name: the name in
// names[n]. Ports the device registry names ("Drivers\Active") come first;
// then the host's serial ports: a "COMn:" that the configuration maps to a
// host port takes that port's name, and host ports that no number reaches
// yet are given the free numbers from the lowest up (and mapped to them). A
// name containing "NavMan" makes its port the default.
void EnumerateComPorts(CString* names, int upper, int& defaultPort, int lower);

class CCommPage : public CSettingsSheetPage {
 public:
  explicit CCommPage(CCommSettings& settings);
  BOOL OnApply() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void ApplySourceRule();
  void OnAutoBaud();
  DECLARE_MESSAGE_MAP()

  CCommSettings& m_settings;
  CKeyboardEditSet m_keyboardEdits;
};
