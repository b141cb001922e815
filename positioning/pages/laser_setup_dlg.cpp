/*
 * Shows the port, baud rate, autostart and start/stop controls of the laser range finder and keeps
 * them in step with the logging settings. Opening the dialog fills the lists and selects the
 * stored values. OK and the start/stop button both go through SaveChoices, so the settings are
 * written before the device is touched. No running flag is kept here: GetLaserRangeFinder()
 * returning null or not decides both the action and the button text.
 */
#include "positioning/pages/laser_setup_dlg.h"

#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/ui/dialog_controls.h"
#include "positioning/gps/laser_range_finder.h"

using namespace ui_controls;

namespace {

const DialogTemplate kTemplate{IDD_LASER_SETUP, u"#16401:Laser Range Finder", WS_POPUP, 156, 120, u"MS Sans Serif", 8,
                               {
                                   {-1, kStatic, SS_LEFT, u"#10402:Port", 6, 8, 50, 10},
                                   {CLaserSetupDlg::kPort, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 60, 6, 90, 100},
                                   {-1, kStatic, SS_LEFT, u"#10403:Baud Rate", 6, 26, 50, 10},
                                   {CLaserSetupDlg::kBaud, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 60, 24, 90, 100},
                                   {CLaserSetupDlg::kRestart, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#16402:Restart at Startup", 6, 46, 144, 12},
                                   {CLaserSetupDlg::kStartStop, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#10048835:Start", 6, 66, 70, 16},
                               }};
// Has to stay below kTemplate, because objects in one source file are initialised from top to
// bottom.
DialogTemplateRegistrar g_template(kTemplate);

}  // namespace

BEGIN_MESSAGE_MAP(CLaserSetupDlg, CCeDialog)
  ON_BN_CLICKED(CLaserSetupDlg::kStartStop, OnStartStop)
END_MESSAGE_MAP()

CLaserSetupDlg::CLaserSetupDlg(CWnd* parent) : CCeDialog(IDD_LASER_SETUP, parent) { SetTemplate(&kTemplate); }

BOOL CLaserSetupDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  const CLogSettings& log = GetAppSettings()->m_logging;
  for (int port = 1; port <= 9; ++port) {
    CString text;
    text.Format(u"COM%ld", static_cast<long>(port));
    ComboAdd(this, kPort, text, static_cast<DWORD_PTR>(port));
  }
  for (int baud : {2400, 4800, 9600, 19200, 38400}) {
    CString text;
    text.Format(u"%d", baud);
    ComboAdd(this, kBaud, text, static_cast<DWORD_PTR>(baud));
  }
  // The lists must be filled before this point, since the selection looks for an entry whose data
  // equals the stored number. Port 12, for example, has no entry among 1 to 9.
  ComboSelectData(this, kPort, static_cast<DWORD_PTR>(log.m_LaserRangeFinderPort));
  ComboSelectData(this, kBaud, static_cast<DWORD_PTR>(log.m_LaserRangeFinderBaud));
  SetChecked(this, kRestart, log.m_LaserRangeFinderAutostart);
  ShowStartStop();
  return TRUE;
}

void CLaserSetupDlg::SaveChoices() {
  CLogSettings& log = GetAppSettings()->m_logging;
  // A list without a choice keeps the setting it had.
  log.m_LaserRangeFinderPort = static_cast<int>(ComboSelectedData(this, kPort, log.m_LaserRangeFinderPort));
  log.m_LaserRangeFinderBaud = static_cast<int>(ComboSelectedData(this, kBaud, log.m_LaserRangeFinderBaud));
  log.m_LaserRangeFinderAutostart = IsChecked(this, kRestart);
  SaveAppSettings();
}

void CLaserSetupDlg::ShowStartStop() {
  SetText(this, kStartStop,
          TranslateText(GetLaserRangeFinder() ? u"#10048836:Stop" : u"#10048835:Start"));
}

// The state is read first, then the choices are saved, so that a start works with what the lists
// show now. The text is refreshed last from the actual state: if no range finder exists after a
// start, the button still says Start.
void CLaserSetupDlg::OnStartStop() {
  const bool running = GetLaserRangeFinder() != nullptr;
  SaveChoices();
  if (running) StopLaserRangeFinder();
  else StartLaserRangeFinder();
  ShowStartStop();
}

void CLaserSetupDlg::OnOK() {
  SaveChoices();
  CCeDialog::OnOK();
}
