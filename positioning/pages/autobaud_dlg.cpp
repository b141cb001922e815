/*
 * Searches for a GPS receiver by opening each candidate serial port at five speeds in turn and
 * waiting for a raw fix on the message bus. The constructor builds the port list, Start arms a
 * timer, and every tenth tick moves the search on through NextAttempt and TryPort. OnBusMessage
 * only sets m_found; the next tick shows the result and stops the timer. Attempts overwrite the
 * application's port settings, so Finish must run before the dialog ends to put them back.
 */
#include "positioning/pages/autobaud_dlg.h"

#include "foundation/text/translate.h"
#include "foundation/ui/dialog_controls.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/pages/gps_settings_sheet.h"

using namespace ui_controls;

namespace {

const DialogTemplate kTemplate{IDD_AUTOBAUD, u"#18298:Autobaud", WS_POPUP, 156, 110, u"MS Sans Serif", 8,
                               {
                                   {-1, kStatic, SS_LEFT, u"#18301:Comm Port", 6, 8, 60, 10},
                                   {CAutobaudDlg::kPortText, kStatic, SS_LEFT, u"", 70, 8, 82, 10},
                                   {-1, kStatic, SS_LEFT, u"#18302:Baud Rate", 6, 22, 60, 10},
                                   {CAutobaudDlg::kSpeedText, kStatic, SS_LEFT, u"", 70, 22, 82, 10},
                                   {CAutobaudDlg::kProgress, kProgress, 0, u"", 6, 40, 144, 10},
                                   {CAutobaudDlg::kStatus, kStatic, SS_LEFT, u"#18300:Testing, please wait...", 6, 56, 144, 20},
                                   {IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18299:Cancel", 90, 84, 60, 16},
                               }};
DialogTemplateRegistrar g_template(kTemplate);

// One search at a time walks the attempts; a tick arriving inside an attempt
// only beeps.
bool g_busy = false;
int g_ticks = 0;

constexpr std::uint32_t kTickMs = 500;
// Ten ticks of 500 ms give an opened port about 5 seconds to deliver a fix.
constexpr int kTicksPerAttempt = 10;

// The ports a search skips: Bluetooth ports, and the device's own USB
// connection. The host's serial devices ("ttyUSB0", "ttyACM0 (usb-...)")
// are where receivers sit and are always tried.
bool Skipped(const CString& name) {
  // This test comes first, so a name containing "Blue" is skipped even if it starts with "tty".
  if (name.Find(u"Blue") >= 0) return true;
  return name.Find(u"USB") >= 0 && name.Left(3) != u"tty";
}

}  // namespace

CAutobaudDlg::CAutobaudDlg(CWnd* parent, int* port, int* baud)
    : CCeDialog(IDD_AUTOBAUD, parent, kCeOkButton), m_baud(baud), m_port(port) {
  SetTemplate(&kTemplate);
  if (CGpsReceiver* receiver = GetGpsReceiver()) receiver->Close();
  BuildPortList();
  // Must be copied before the first TryPort, which writes its trial values into the same settings.
  m_saved = GetAppSettings()->m_gpsPort;
}

CAutobaudDlg::~CAutobaudDlg() {
  if (m_timerId) KillClientTimer(this, m_timerId);
}

// Puts the caller's current port at the head so that it is tried first: with *m_port at 3 and
// nothing skipped, the order is 3, 0, 1, 2, 4 and so on. A port with an empty name stays in the
// list, labelled by number alone.
void CAutobaudDlg::BuildPortList() {
  CString names[10];
  GetComPortNames(names, 10, 0);
  for (int n = 0; n <= 9; ++n) {
    if (Skipped(names[n])) continue;
    CIdTextPair pair;
    pair.id = n;
    pair.text.Format(u"COM%ld", static_cast<long>(n));
    if (!names[n].IsEmpty()) pair.text += CString(u": ") + names[n];
    if (n == *m_port) m_ports.AddHead(pair);
    else m_ports.AddTail(pair);
  }
}

BOOL CAutobaudDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  if (auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(kProgress))) {
    progress->SetRange(0, 10);
    progress->SetStep(1);
  }
  Start();
  return TRUE;
}

void CAutobaudDlg::Start() {
  m_current = m_ports.head();
  // NextAttempt increments before use, so -1 makes the first attempt use speed 0.
  m_speedIndex = -1;
  g_ticks = 0;
  m_timerId = SetClientTimer(this, kTickMs);
  m_status = TranslateText(u"#10049035:Closing all ports...");
  ShowTexts();
}

void CAutobaudDlg::ShowTexts() {
  if (!GetSafeHwnd()) return;
  SetText(this, kStatus, m_status);
  SetText(this, kPortText, m_portText);
  SetText(this, kSpeedText, m_speedText);
}

void CAutobaudDlg::OnTimer(std::uint32_t timerId) {
  // The zero check matters once the search has stopped: m_timerId is then 0 and would match a tick
  // carrying id 0.
  if (timerId != m_timerId || !m_timerId) return;
  if (m_found) {
    m_status = TranslateText(u"#10049024:GPS was successfully found.");
  } else if (m_current) {
    if (++g_ticks < kTicksPerAttempt) {
      if (auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(kProgress))) progress->StepIt();
      return;
    }
    g_ticks = 0;
    NextAttempt();
    return;
  } else {
    // Reached when the list has run out, or on the first tick if it was empty from the start.
    m_status = TranslateText(u"#10049022:GPS was not found.");
  }
  KillClientTimer(this, m_timerId);
  m_timerId = 0;
  ShowTexts();
}

void CAutobaudDlg::NextAttempt() {
  if (g_busy || m_found) {
    MessageBeep(0);
    return;
  }
  g_busy = true;
  if (auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(kProgress))) progress->SetPos(0);
  for (;;) {
    // Past the last speed, index 4 becomes 5, wraps to 0 and the search moves to the next port.
    // kSpeeds therefore needs at least five entries.
    if (m_current && ++m_speedIndex >= 5) {
      m_speedIndex = 0;
      m_current = m_current->next;
    }
    if (!m_current) break;
    const int speed = kSpeeds[m_speedIndex];
    m_status = TranslateText(u"#18300:Testing, please wait...");
    m_portText = m_current->value.text;
    m_speedText.Format(u"%ld", static_cast<long>(speed));
    ShowTexts();
    // Lets the new texts paint, but can also run this dialog's own handlers: a nested tick is
    // stopped by g_busy, and Finish may clear m_current.
    PumpPendingMessages();
    if (!m_current) break;  // the dialog ended meanwhile
    // A port that does not open costs no waiting.
    if (TryPort(m_current->value.id, speed)) break;
  }
  g_busy = false;
}

// Returns whether the port opened, not whether a GPS answered. The caller's port and baud are
// overwritten on each try, so they hold a result only when the dialog ends with IDOK.
bool CAutobaudDlg::TryPort(int port, int speed) {
  CGpsReceiver* receiver = GetGpsReceiver();
  if (!receiver) return false;
  receiver->Close();
  *m_baud = speed;
  *m_port = port;
  CCommSettings& gps = GetAppSettings()->m_gpsPort;
  gps.m_Port = port;
  gps.m_Baud = speed;
  gps.m_Parity = u'N';
  gps.m_WordSize = 8;
  gps.m_StopBits = 1;
  receiver->Open();
  return receiver->IsOpen();
}

// Only the fix the search waits for is claimed: claiming every message would
// answer yes to every query of the bus (is a log running, is this tool
// current) for as long as the search is open.
bool CAutobaudDlg::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  if (message == BusGps && code == BusGpsRawFix && !m_found) {
    m_found = true;
    return true;
  }
  return false;
}

void CAutobaudDlg::Finish() {
  if (m_timerId) KillClientTimer(this, m_timerId);
  m_timerId = 0;
  // Tells a NextAttempt loop still on the stack, waiting in its message pump, to stop.
  m_current = nullptr;
  // After a fix the receiver stays open on the port that delivered it.
  if (CGpsReceiver* receiver = GetGpsReceiver(); receiver && !m_found) receiver->Close();
  GetAppSettings()->m_gpsPort = m_saved;
}

void CAutobaudDlg::OnOK() {
  Finish();
  // Pressing OK before a fix has arrived counts as a cancel.
  EndDialog(m_found ? IDOK : IDCANCEL);
}

void CAutobaudDlg::OnCancel() {
  Finish();
  EndDialog(IDCANCEL);
}
