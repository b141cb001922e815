// The Sync page: switches on and sets up the device sync (single sign-on and
// device registration) and the vehicle-location link, and acts on OK: it
// stops or starts both links and signs on while the page is still open.
// The sign-on password is shown masked and kept only in the settings record,
// whose store seals it.
#pragma once

#include "app/shell/settings/settings_page.h"

constexpr UINT IDD_SYNC_SETTINGS = 4121;

class CSyncSettingsPage : public CSettingsPage {
 public:
  explicit CSyncSettingsPage(CWnd* parent);
  void OnOK() override;

 protected:
  BOOL OnInitDialog() override;
  void ApplyEnableRules();
  void EnableAll(bool on);
  bool Refuse(const char16_t* text, const char16_t* caption, int focusId);
  DECLARE_MESSAGE_MAP()
};
