/*
 * Names the numbered serial ports and runs the dialog page that edits a GPS source's port, line
 * settings and network address. EnumerateComPorts fills the names in two passes, the registry
 * first and the host's devices second, and the page turns them into combo entries whose item data
 * is the real value. OnInitDialog loads m_settings into the controls, ApplySourceRule switches
 * between the serial and the network fields, and OnApply reads the controls back. m_settings is a
 * reference, so OnApply writes straight into the caller's object; until then edits, including a
 * baud rate found by the search, live only in the controls.
 */
#include "app/shell/settings/comm_page.h"

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "foundation/serial/serial_port.h"
#include "foundation/settings/editions.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/registry.h"
#include "platform/serial.h"
#include "positioning/pages/autobaud_dlg.h"

using namespace settings_ui;

namespace {

// The NavMan default and the friendly texts of the registry's ports.
void EnumerateRegistryPorts(CString* names, int upper, int& defaultPort, int lower) {
  // Each subkey of the active list holds a port name in "Name" and the path of its driver's key in
  // "Key"; the friendly text sits in that second key, hence the two lookups per port. If the list
  // cannot be opened, names and defaultPort stay as the caller set them.
  HKEY active = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Drivers\\Active", 0, KEY_READ, &active) != ERROR_SUCCESS) return;
  for (DWORD index = 0;; ++index) {
    char16_t keyName[257] = {};
    // RegEnumKeyExW overwrites the length with that of the key it found, so it is set again on
    // each round. It is one less than the buffer to leave room for the terminator.
    DWORD length = 256;
    if (RegEnumKeyExW(active, index, keyName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    HKEY sub = nullptr;
    if (RegOpenKeyExW(active, keyName, 0, KEY_READ, &sub) != ERROR_SUCCESS) continue;
    auto readString = [](HKEY key, const char16_t* value) {
      char16_t buffer[512] = {};
      // The size offered is one character short of the zeroed buffer, so the text ends in a zero
      // even if the stored value has none. A missing, oversized or non-string value reads as
      // empty.
      DWORD type = 0, size = sizeof(buffer) - sizeof(char16_t);
      if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
          type != REG_SZ)
        return CString();
      return CString(buffer);
    };
    const CString name = readString(sub, u"Name");
    const CString driverKey = readString(sub, u"Key");
    RegCloseKey(sub);
    // The digit after "COM" is the port number: "COM3:" gives 3.
    if (name.GetLength() < 4 || name.Left(3) != u"COM" || name[3] < u'0' || name[3] > u'9') continue;
    const int port = name[3] - u'0';
    if (port < lower || port >= upper) continue;
    HKEY driver = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, driverKey.GetString(), 0, KEY_READ, &driver) != ERROR_SUCCESS) continue;
    const CString friendly = readString(driver, u"FriendlyName");
    RegCloseKey(driver);
    // An empty friendly text leaves the name empty, so the port still counts as unnamed when the
    // host's devices are handed out.
    names[port] = friendly;
    if (friendly.Find(u"NavMan") >= 0) defaultPort = port;
  }
  RegCloseKey(active);
}

CString HostPortName(const HostSerialPort& port) {
  // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is kept.
  // "/dev/ttyUSB0" becomes "ttyUSB0".
  std::string base = port.path.substr(port.path.rfind('/') + 1);
  if (!port.stableName.empty()) base += " (" + port.stableName + ")";
  return CString(AnsiToWide(base));
}

}  // namespace

void EnumerateComPorts(CString* names, int upper, int& defaultPort, int lower) {
  EnumerateRegistryPorts(names, upper, defaultPort, lower);
  // Ports the configuration maps to a host device take that device's name;
  // the others get the free numbers from 1 up, mapped so that they open.
  const auto named = [](int n, void* context) { return !static_cast<CString*>(context)[n].IsEmpty(); };
  // The lambda captures nothing and gets the array through the context pointer, so numbers the
  // registry has named count as taken. The IsEmpty test keeps a registry name when the
  // configuration maps that same number to a host device.
  for (const platform::NumberedHostPort& host : platform::NumberHostSerialPorts(lower, upper, named, names))
    if (names[host.number].IsEmpty()) names[host.number] = HostPortName(host.port);
  // This second look covers the names that came from host devices. It has no break, so the highest
  // matching port wins: with matches at 3 and 7 the default is 7. The max keeps a negative lower
  // bound from indexing before the array.
  for (int n = std::max(lower, 0); n < upper; ++n)
    if (names[n].Find(u"NavMan") >= 0) defaultPort = n;
}

// ---- the page ---------------------------------------------------------------------------------

namespace {

// The network fields 301 to 304 lie on the same rows as the baud and data bits fields, so the two
// sets must not be visible together; ApplySourceRule sees to that.
const DialogTemplate kCommTemplate{IDD_COMM_PAGE, u"#10401:COM", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
                                   {
                                       {-1, kButton, BS_GROUPBOX, u"#10407:COM Settings", 4, 2, 148, 112},
                                       {-1, kStatic, SS_LEFT, u"#10402:Port", 10, 14, 50, 10},
                                       {101, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 62, 12, 86, 100},
                                       {106, kStatic, SS_LEFT, u"#10403:Baud Rate", 10, 30, 50, 10},
                                       {102, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 62, 28, 86, 100},
                                       {107, kStatic, SS_LEFT, u"#10404:Data Bits", 10, 46, 50, 10},
                                       {103, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 62, 44, 86, 60},
                                       {108, kStatic, SS_LEFT, u"#10405:Parity", 10, 62, 50, 10},
                                       {104, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 62, 60, 86, 80},
                                       {109, kStatic, SS_LEFT, u"#10406:Stop Bits", 10, 78, 50, 10},
                                       {105, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 62, 76, 86, 60},
                                       {110, kStatic, SS_LEFT, u"", 10, 94, 4, 4},
                                       {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18297:Auto Baud", 62, 94, 86, 14},
                                       {301, kStatic, SS_LEFT, u"#10054578:IP:", 10, 30, 50, 10},
                                       {302, kEdit, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, u"", 62, 28, 86, 12},
                                       {303, kStatic, SS_LEFT, u"#10054579:Port:", 10, 46, 50, 10},
                                       {304, kEdit, WS_BORDER | WS_TABSTOP | ES_NUMBER, u"", 62, 44, 86, 12},
                                   }};
DialogTemplateRegistrar g_comm(kCommTemplate);

}  // namespace

// The map covers a choice made in the port list; OnInitDialog and OnAutoBaud call ApplySourceRule
// themselves after selecting a port in code.
BEGIN_MESSAGE_MAP(CCommPage, CSettingsSheetPage)
  ON_CBN_SELCHANGE(101, ApplySourceRule)
  ON_BN_CLICKED(201, OnAutoBaud)
END_MESSAGE_MAP()

CCommPage::CCommPage(CCommSettings& settings) : CSettingsSheetPage(kCommTemplate, u"#10004706:Comm"), m_settings(settings) {}

BOOL CCommPage::OnInitDialog() {
  CSettingsSheetPage::OnInitDialog();
  m_keyboardEdits.Attach(this, m_template);
  CString names[kMaxComPorts];
  int defaultPort = 8;
  EnumerateComPorts(names, kMaxComPorts, defaultPort, 0);
  for (int port = 0; port < kMaxComPorts; ++port) {
    // Leaving out port 1 shifts the later entries up one place, so port 2 stands at position 1.
    // The port is therefore read from the item data, not from the position.
    if (port == 1 && IsTerravueDevice()) continue;
    ComboAdd(this, 101, PortLabel(port, names[port]), static_cast<DWORD_PTR>(port));
  }
  ComboAdd(this, 101, u"GPS1", kGps1PortData);
  ComboAdd(this, 101, u"WinSock", kWinSockPortData);
  for (int baud : {110, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400}) {
    CString text;
    text.Format(u"%d", baud);
    ComboAdd(this, 102, text, static_cast<DWORD_PTR>(baud));
  }
  ComboAdd(this, 103, u"7", 7);
  ComboAdd(this, 103, u"8", 8);
  const struct {
    const char16_t* text;
    char16_t letter;
  } parities[] = {{u"#10004701:None", u'N'}, {u"#10004702:Even", u'E'}, {u"#10004703:Odd", u'O'},
                  {u"#10004704:Mark", u'M'}, {u"#10004705:Space", u'S'}};
  for (const auto& p : parities) ComboAdd(this, 104, TranslateText(p.text), static_cast<DWORD_PTR>(p.letter));
  ComboAdd(this, 105, u"1", 1);
  ComboAdd(this, 105, u"2", 2);
  // A stored value that is not in its list, such as 31250 baud, leaves that combo without a
  // selection; OnApply then keeps the stored value.
  ComboSelectData(this, 101, static_cast<DWORD_PTR>(m_settings.m_Port));
  ComboSelectData(this, 102, static_cast<DWORD_PTR>(m_settings.m_Baud));
  ComboSelectData(this, 103, static_cast<DWORD_PTR>(m_settings.m_WordSize));
  ComboSelectData(this, 104, static_cast<DWORD_PTR>(m_settings.m_Parity));
  ComboSelectData(this, 105, static_cast<DWORD_PTR>(m_settings.m_StopBits));
  SetText(this, 302, m_settings.m_WinSockIP);
  CString port;
  port.Format(u"%ld", static_cast<long>(m_settings.m_WinSockPort));
  SetText(this, 304, port);
  // This reads the selected port, so it has to follow the selection above.
  ApplySourceRule();
  return TRUE;
}

void CCommPage::ApplySourceRule() {
  // With no selection the fallback -1 counts as not the network, so the serial fields show. The
  // "GPS1" entry shows them too.
  const bool network = ComboSelectedData(this, 101, -1) == kWinSockPortData;
  for (int id : {102, 103, 104, 105, 106, 107, 108, 109, 110, 201}) Show(this, id, !network);
  for (int id : {301, 302, 303, 304}) Show(this, id, network);
}

void CCommPage::OnAutoBaud() {
  int port = static_cast<int>(ComboSelectedData(this, 101, m_settings.m_Port));
  int baud = 0;
  CAutobaudDlg search(this, &port, &baud);
  // A cancelled search leaves both combos as they were.
  if (search.DoModal() != IDOK) return;
  ComboSelectData(this, 101, static_cast<DWORD_PTR>(port));
  ComboSelectData(this, 102, static_cast<DWORD_PTR>(baud));
  ApplySourceRule();
}

void CCommPage::DoDataExchange(CDataExchange* dx) {
  CSettingsSheetPage::DoDataExchange(dx);
  DDV_NumberText(dx, 304, NumberText::kWhole);
}

BOOL CCommPage::OnApply() {
  if (!GetSafeHwnd()) return TRUE;  // never shown: the copy stays as it was
  // Each combo falls back to the stored value when nothing is selected. Hidden fields are read as
  // well, so a network address typed before switching back to a serial port is kept.
  m_settings.m_Port = static_cast<int>(ComboSelectedData(this, 101, m_settings.m_Port));
  m_settings.m_Baud = static_cast<int>(ComboSelectedData(this, 102, m_settings.m_Baud));
  m_settings.m_WordSize = static_cast<int>(ComboSelectedData(this, 103, m_settings.m_WordSize));
  m_settings.m_Parity = static_cast<char16_t>(ComboSelectedData(this, 104, m_settings.m_Parity));
  m_settings.m_StopBits = static_cast<int>(ComboSelectedData(this, 105, m_settings.m_StopBits));
  m_settings.SetWinSockIP(GetText(this, 302));
  m_settings.m_WinSockPort = ParseIntegerPart(GetText(this, 304).GetString());
  return TRUE;
}
