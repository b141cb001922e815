/*
 * Sends three kinds of command to a tilt module through the GPS receiver and tells the user
 * whether the module confirmed. Each button handler runs SendAndWait, which clears one status bit,
 * sends the command and polls for that bit, and then Report, which shows the outcome. The wait
 * blocks the handler, so pending messages are pumped between the sleeps to let the replies be
 * read.
 */
#include "positioning/pages/tilt_compensation_dlg.h"

#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "platform/clock.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/receiver_commands.h"

namespace {

const DialogTemplate kTemplate{
    IDD_TILT_COMPENSATION, u"#18312:Tilt Compensation Module", WS_POPUP, 156, 130, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#18313:Receiver height from TCM:", 6, 8, 90, 10},
        {CTiltCompensationDlg::kHeight, kEdit, ES_AUTOHSCROLL | WS_BORDER | ES_READONLY, u"", 98, 6, 34, 12},
        {CTiltCompensationDlg::kUnit, kStatic, SS_LEFT, u"", 134, 8, 20, 10},
        {CTiltCompensationDlg::kResetHeight, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18316:Reset GPS height in TCM", 6, 26, 144, 16},
        {CTiltCompensationDlg::kSetLevel, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18314:Set tractor is level state", 6, 46, 144, 16},
        {CTiltCompensationDlg::kSaveSettings, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#18317:Save settings to TCM memory", 6, 66, 144, 16},
        {CTiltCompensationDlg::kProgress, kProgress, 0, u"", 6, 90, 144, 10},
    }};
DialogTemplateRegistrar g_template(kTemplate);

// Counts the polls in SendAndWait and is the upper end of the progress range. With one second of
// sleep per poll it sets the time limit.
constexpr int kWaitSteps = 10;

}  // namespace

BEGIN_MESSAGE_MAP(CTiltCompensationDlg, CCeDialog)
  ON_BN_CLICKED(CTiltCompensationDlg::kResetHeight, OnResetHeight)
  ON_BN_CLICKED(CTiltCompensationDlg::kSetLevel, OnSetLevel)
  ON_BN_CLICKED(CTiltCompensationDlg::kSaveSettings, OnSaveSettings)
END_MESSAGE_MAP()

CTiltCompensationDlg::CTiltCompensationDlg(CWnd* parent)
    : CCeDialog(IDD_TILT_COMPENSATION, parent), m_receiver(GetGpsReceiver()) {
  SetTemplate(&kTemplate);
  // Read before the window exists, so that the first data exchange has a height to show. Without a
  // receiver the member keeps its 0.0.
  if (m_receiver) m_moduleHeight = m_receiver->GetTiltAntennaHeight();
}

BOOL CTiltCompensationDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kTemplate, 0, false);
  return TRUE;
}

void CTiltCompensationDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Text(dx, kHeight, m_moduleHeight);
  DDX_Text(dx, kUnit, m_unitLabel);
}

bool CTiltCompensationDlg::SendAndWait(bool (*send)(CGpsReceiver&), std::uint32_t bit) {
  // Without a receiver nothing can answer: the wait ends in the failure.
  auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(kProgress));
  if (progress) progress->SetRange(0, kWaitSteps);
  if (m_receiver) {
    // An earlier command's confirmation must not answer this one.
    m_receiver->ClearTiltStatus(bit);
    send(*m_receiver);
  }
  auto confirmed = [&] { return m_receiver && (m_receiver->GetTiltStatus() & bit) != 0; };
  // The bit is tested before each sleep. If it arrives in the third pump, the loop ends with i at
  // 3 after about three seconds, and the bar stands at 2.
  for (int i = 0; !confirmed() && i < kWaitSteps; ++i) {
    if (progress) progress->SetPos(i);
    Sleep(1000);
    // The receiver's timer keeps reading and parsing the module's replies.
    PumpPendingMessages();
  }
  // Asked once more because the bit may have come in the last pump, after which the loop could
  // also have ended on its count.
  return confirmed();
}

void CTiltCompensationDlg::Report(bool confirmed, const char16_t* success, const char16_t* failure) {
  MessageBox(TranslateText(confirmed ? success : failure), TranslateText(u"#10049047:Tilt Calibration"),
             MB_OK | (confirmed ? MB_ICONINFORMATION : MB_ICONEXCLAMATION));
}

void CTiltCompensationDlg::OnResetHeight() {
  const bool confirmed = SendAndWait(SetTiltAntennaHeight, TiltHeightReceived);
  // The height the module holds now, whether it confirmed or not.
  m_moduleHeight = m_receiver ? m_receiver->GetTiltAntennaHeight() : 0.0;
  // FALSE copies the members to the controls, so the new height is on screen before the message
  // box blocks.
  UpdateData(FALSE);
  Report(confirmed, u"#10049049:GPS antenna height set.", u"#10049050:Unable to set GPS antenna height.");
}

void CTiltCompensationDlg::OnSetLevel() {
  Report(SendAndWait(SetTiltLevel, TiltLevelConfirmed), u"#10049051:Level state set.",
         u"#10049052:Unable to set level state.");
}

void CTiltCompensationDlg::OnSaveSettings() {
  Report(SendAndWait(SaveTiltSettings, TiltSettingsSaved), u"#10049046:Settings saved to flash memory.",
         u"#10049048:Unable to save settings");
}
