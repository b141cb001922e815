// Laser Range Finder: the port and speed of the range finder, starting and
// stopping it, and whether it starts again with the program.
#pragma once

#include "foundation/ui/ce_dialog.h"

constexpr UINT IDD_LASER_SETUP = 1419;

class CLaserSetupDlg : public CCeDialog {
 public:
  enum : UINT { kPort = 101, kStartStop = 102, kRestart = 103, kBaud = 104 };

  explicit CLaserSetupDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnStartStop();
  DECLARE_MESSAGE_MAP()

 private:
  // The choices into the settings, saved.
  void SaveChoices();
  void ShowStartStop();
};
