// Settings to and from a storage card: saving writes the settings as the
// batch file "Registry.pmb" with the pick lists, attribute templates, device
// set-ups and guidance settings into the folder "PMReg" on a chosen card;
// loading runs that batch file on another device and copies the INI files
// into place.
#pragma once

#include <vector>

#include "foundation/ui/ce_dialog.h"

constexpr UINT IDD_SETTINGS_CARD = 4016;
constexpr UINT IDC_CARD_FOLDER = 101;
constexpr UINT IDC_CARD_ACTION = 201;

// The card folder of storage folder n ("" when it does not exist).
CString GetSettingsCardFolder(int storageFolder);
// Storage folder 1 exists and the data folder does not lie on it.
bool CanSaveSettingsToCard();
// Some storage folder's card folder holds "Registry.pmb".
bool HasSettingsOnCard();

class CSettingsCardDlg : public CCeDialog {
 public:
  CSettingsCardDlg(CWnd* parent, bool save);

  // The work of the button for storage folder n; true on success. Failed
  // copies are named in `failed`.
  static bool SaveToCard(int storageFolder, std::vector<CString>& failed);
  static bool LoadFromCard(int storageFolder, CWnd* owner, std::vector<CString>& failed);

 protected:
  BOOL OnInitDialog() override;
  void OnAction();
  DECLARE_MESSAGE_MAP()

  bool m_save;
  CString m_title;
};
