/*
 * Lays out the sync and vehicle-location page and carries out the user's choices on OK.
 * OnInitDialog fills the controls from the shared settings record, and ApplyEnableRules greys the
 * fields whose check box is off. OnOK checks the fields, stores them in the record, saves it, and
 * then switches first the location link and after it the service sync. The record is filled before
 * the sign-on, which is passed no name or password; a failed sign-on clears the password again and
 * leaves the page open for another try.
 */
#include "app/shell/settings/sync_page.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/dialog_styles.h"
#include "sync/location_link.h"
#include "sync/service_sync.h"

using namespace settings_ui;

namespace {


// Controls 101 to 104 belong to check box 100, and 201 and 202 to check box 200. The empty text
// 105 is the status line OnOK writes to. The device name in 302 is needed with either box on or
// off, so no box governs it.
const DialogTemplate kSyncTemplate{IDD_SYNC_SETTINGS, u"#10054641:Sync", WS_POPUP, 156, 140, u"MS Sans Serif", 8,
                                   {
                                       {100, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#10054642:Use Sync", 6, 4, 140, 12},
                                       {101, kStatic, SS_LEFT, u"#10054644:Username:", 12, 20, 50, 10},
                                       {102, kEdit, kEditStyle, u"", 64, 18, 86, 12},
                                       {103, kStatic, SS_LEFT, u"#10054645:Password:", 12, 36, 50, 10},
                                       {104, kEdit, kEditStyle | ES_PASSWORD, u"", 64, 34, 86, 12},
                                       {200, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#17512:Use AVL", 6, 54, 140, 12},
                                       {201, kStatic, SS_LEFT, u"#17511:Host:", 12, 70, 50, 10},
                                       {202, kEdit, kEditStyle, u"", 64, 68, 86, 12},
                                       {-1, kStatic, SS_LEFT, u"#10054643:Device Name:", 6, 88, 56, 10},
                                       {302, kEdit, kEditStyle, u"", 64, 86, 86, 12},
                                       {105, kStatic, SS_LEFT, u"", 6, 106, 146, 10},
                                   }};
DialogTemplateRegistrar g_sync(kSyncTemplate);

// The record-keeping root folder, as the record-keeping program keeps it.
CString RecordKeepingRoot() {
  CString folder;
  RegReadString(u"Software\\Velmora Software, Inc.\\Velmora Kestra", u"RootDir", folder);
  return folder;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSyncSettingsPage, CSettingsPage)
  ON_BN_CLICKED(100, ApplyEnableRules)
  ON_BN_CLICKED(200, ApplyEnableRules)
END_MESSAGE_MAP()

CSyncSettingsPage::CSyncSettingsPage(CWnd* parent) : CSettingsPage(kSyncTemplate, parent) {}

BOOL CSyncSettingsPage::OnInitDialog() {
  CSettingsPage::OnInitDialog();
  const CAppSettings& s = *GetAppSettings();
  SetChecked(this, 100, s.m_sync.m_UseSync);
  SetText(this, 102, s.m_sync.m_SSOUsername);
  SetText(this, 104, s.m_sync.m_SSOPassword);
  SetChecked(this, 200, s.m_logging.m_UseAVL);
  SetText(this, 202, s.m_logging.m_AVLHost);
  SetText(this, 302, s.m_logging.m_AVLID);
  ApplyEnableRules();
  return TRUE;
}

// An auto check box toggles before its click is reported, so a click handler reads the new state
// here.
void CSyncSettingsPage::ApplyEnableRules() {
  const bool sync = IsChecked(this, 100), avl = IsChecked(this, 200);
  for (int id : {101, 102, 103, 104}) Enable(this, id, sync);
  for (int id : {201, 202}) Enable(this, id, avl);
}

// Locks the inputs while OnOK works. Unlocking enables the whole list first and then runs the
// rules, so the fields of an unchecked box go grey again.
void CSyncSettingsPage::EnableAll(bool on) {
  for (int id : {100, 102, 104, 200, 202, 302}) Enable(this, id, on);
  if (on) ApplyEnableRules();
}

bool CSyncSettingsPage::Refuse(const char16_t* text, const char16_t* caption, int focusId) {
  Message(this, text, caption, MB_OK | MB_ICONEXCLAMATION);
  // The focus moves after the message box has closed, since a closing box hands it back to its
  // earlier holder.
  if (CWnd* field = GetDlgItem(focusId)) field->SetFocus();
  return false;
}

void CSyncSettingsPage::OnOK() {
  const bool useSync = IsChecked(this, 100), useAvl = IsChecked(this, 200);
  const CString user = GetText(this, 102), password = GetText(this, 104);
  const CString host = GetText(this, 202), device = GetText(this, 302);
  // The first failed check ends OnOK before anything is stored, so a refusal leaves the record and
  // both links as they were.
  if (useSync && user.IsEmpty()) return (void)Refuse(u"#10054554:Invalid Username", u"#10054555:Sync", 102);
  if (useSync && password.IsEmpty()) return (void)Refuse(u"#10054556:Invalid password", u"#10054555:Sync", 104);
  if (useAvl && host.IsEmpty()) return (void)Refuse(u"#10054557:Invalid Host", u"#10054558:AVL", 202);
  if (device.IsEmpty()) return (void)Refuse(u"#10054559:Invalid Device Name", u"#10054560:AVL/Sync", 302);

  EnableAll(false);
  UpdateWindow();
  CAppSettings& s = *GetAppSettings();
  s.m_logging.m_UseAVL = useAvl;
  s.m_logging.SetAvlId(device);
  s.m_logging.SetAvlHost(host);
  s.m_sync.m_UseSync = useSync;
  s.m_sync.SetSsoUserName(user);
  s.m_sync.SetSsoPassword(password);
  SaveAppSettings();

  CLocationLink& link = GetLocationLink();
  // The link does not depend on the sign-on: it keeps running even if the registration below
  // fails.
  if (!useAvl) link.Stop();
  else link.StartClient(host, device, RecordKeepingRoot());

  CServiceSync& sync = GetServiceSync();
  if (!useSync) {
    sync.Stop();
    EndDialog(IDOK);
    return;
  }
  SetText(this, 105, TranslateText(u"#10054563:Connecting..."));
  // Paints the status now, as OnOK does not return to the message loop before the sign-on has its
  // answer.
  UpdateWindow();
  sync.Stop();
  const int error = sync.RegisterDevice();
  if (error != 0) {
    SetText(this, 105, TranslateText(u"#10054564:Connection error..."));
    const char16_t* text = error == 1   ? u"#10054549:Unable to connect to the internet."
                           : error == 2 ? u"#10054550:Invalid username and/or password."
                           : error == 3 ? u"#10054551:Unable to register device.\n\nYou have reached the device limit."
                                        : u"#10054552:Unknown connection error.";
    Message(this, text, u"#10054553:Connection Error", MB_OK | MB_ICONEXCLAMATION);
    // The save above already wrote the password and the switch, so both are taken back and saved
    // again. Box 100 stays checked, which keeps the name and password fields open for a retry.
    s.m_sync.m_UseSync = false;
    s.m_sync.SetSsoPassword(CString());
    SaveAppSettings();
    SetText(this, 104, CString());
    EnableAll(true);
    return;
  }
  s.m_sync.m_UseSync = true;
  SaveAppSettings();
  sync.Start();
  SetText(this, 105, TranslateText(u"#10054565:Connection successful..."));
  EndDialog(IDOK);
}
