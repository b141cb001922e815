// The card installer: installs the program on the device from a storage card.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"

namespace install {

// "Card Install": the Pocket PC model (0, 1 or 2 for the three buttons).
class CModelDialog : public CDialog {
 public:
  static constexpr UINT kTemplate = 102;
  explicit CModelDialog(int choice);
  int m_choice;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnInstall();
  DECLARE_MESSAGE_MAP()
};

// The whole run for the program's arguments ("install", "uninstall",
// "--root DEVICE", "--unattended"); 0 unless an install was incomplete.
int RunCardstart(const std::vector<std::string>& args);

}  // namespace install
