/*
 * Carries the settings between the device and the folder "PMReg" of a storage card, and tells
 * whether saving or loading is possible. The dialog lists the storage folders, and its one action
 * button hands the chosen folder's number to SaveToCard or LoadFromCard, depending on m_save. Both
 * move a batch file of settings and then copy INI files, adding the names of failed copies to a
 * list that the closing message shows. Storage folders are numbered from 1 without gaps, and the
 * first empty name ends a search.
 */
#include "app/shell/settings/settings_card.h"

#include "app/shell/plotmark_view.h"
#include "app/shell/settings/settings_page.h"
#include "exchange/attributes/choice_lists.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_export.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/files.h"
#include "vra/device_setups.h"

using namespace settings_ui;

namespace {

// The action button has no text and the caption is for saving: OnInitDialog sets both for the
// direction in use.
const DialogTemplate kCardTemplate{IDD_SETTINGS_CARD, u"#17563:Save Settings to Card", WS_POPUP, 156, 60,
                                   u"MS Sans Serif", 8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#17564:Card Name:", 6, 8, 144, 10},
                                       {IDC_CARD_FOLDER, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, u"", 6,
                                        20, 144, 80},
                                       {IDC_CARD_ACTION, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"", 6, 40, 66, 16},
                                       {IDOK, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17566:Close", 84, 40, 66, 16},
                                   }};
DialogTemplateRegistrar g_card(kCardTemplate);

// These lie in the data folder and are also held in memory, so a name added here needs its own
// reload at the end of LoadFromCard.
constexpr const char16_t* kDataFiles[] = {u"Choice.ini", u"Template.ini", u"VRTSetup.ini"};
// Kept apart from kDataFiles because it lies in the program folder.
constexpr const char16_t* kGuidanceFile = u"holmtrack.ini";

// Copies a file over any old one; a missing source is no failure.
void CopyIfPresent(const CString& from, const CString& to, const char16_t* name, std::vector<CString>& failed) {
  if (!FileExists(from.GetString())) return;
  if (!CopyFileW(from.GetString(), to.GetString(), FALSE)) failed.emplace_back(name);
}

// Resolves the name at the moment of the call, so the result belongs to the data folder in force
// then.
CString DataFile(const char16_t* name) { return ResolveDataPath(CString(u".\\") + name); }

}  // namespace

// "\SD Card" gives "\SD Card\PMReg". A storage folder that does not exist gives an empty string
// and not a bare "\PMReg", which would name a folder on the device itself; callers test for that.
CString GetSettingsCardFolder(int storageFolder) {
  const CString storage = GetStorageFolder(storageFolder);
  return storage.IsEmpty() ? CString() : storage + u"\\PMReg";
}

bool CanSaveSettingsToCard() {
  const CString card = GetStorageFolder(1);
  if (card.IsEmpty()) return false;
  // Both paths are lowered because file names ignore case: a data folder "\STORAGE CARD\Plotmark"
  // is found at position 0 of "\Storage Card" and rules saving out, while "." is not found (-1)
  // and allows it.
  CString data = GetDataFolder(), prefix = card;
  data.MakeLower();
  prefix.MakeLower();
  return data.Find(prefix.GetString()) != 0;
}

bool HasSettingsOnCard() {
  for (int n = 1; !GetStorageFolder(n).IsEmpty(); ++n)
    if (FileExists(JoinPath(GetSettingsCardFolder(n), kSettingsExportFileName).GetString())) return true;
  return false;
}

bool CSettingsCardDlg::SaveToCard(int storageFolder, std::vector<CString>& failed) {
  const CString card = GetSettingsCardFolder(storageFolder);
  if (card.IsEmpty()) return false;
  const CString dataFolder = GetDataFolder();
  // The result is not needed: the call also fails when the folder is already there, and a folder
  // that could not be made shows up as a missing batch file at the end.
  CreateDirectoryW(card.GetString(), nullptr);
  // A batch file left from an earlier save must not stand for this one.
  const CString batch = JoinPath(card, kSettingsExportFileName);
  DeleteFileW(batch.GetString());
  CString sources[std::size(kDataFiles)];
  // The source paths are fixed before the data folder moves to the card; resolved later they could
  // name the card's own files.
  for (size_t i = 0; i < std::size(kDataFiles); ++i) sources[i] = DataFile(kDataFiles[i]);
  // The export goes into the current data folder, so that is pointed at the card for this one
  // call. It must be put back at once, or the device would go on working in the card's folder.
  SetDataFolder(card);
  const bool exported = CSettingsStore::Save(true);
  SetDataFolder(dataFolder);
  CopyIfPresent(JoinPath(GetProgramFolder(), kGuidanceFile), JoinPath(card, kGuidanceFile), kGuidanceFile, failed);
  for (size_t i = 0; i < std::size(kDataFiles); ++i)
    CopyIfPresent(sources[i], JoinPath(card, kDataFiles[i]), kDataFiles[i], failed);
  // One failed copy makes the whole save a failure, even when the batch file was written.
  return exported && FileExists(batch.GetString()) && failed.empty();
}

bool CSettingsCardDlg::LoadFromCard(int storageFolder, CWnd* owner, std::vector<CString>& failed) {
  const CString card = GetSettingsCardFolder(storageFolder);
  if (card.IsEmpty()) return false;
  const CString batch = JoinPath(card, kSettingsExportFileName);
  bool ok = false;
  // With a map document open the batch runs through it, and only if its preview succeeds; without
  // one the settings are applied directly.
  if (CMapDocument* document = GetMapDocument())
    ok = document->PreviewBatchFile(batch, true) && document->RunBatchFile(batch, CString(), owner, true);
  else
    ok = ApplySettingsFile(batch);
  // The copies do not wait for ok: a card with a bad batch file still delivers its lists and
  // set-ups, though the result stays false.
  CopyIfPresent(JoinPath(card, kGuidanceFile), JoinPath(GetProgramFolder(), kGuidanceFile), kGuidanceFile, failed);
  for (const char16_t* name : kDataFiles) CopyIfPresent(JoinPath(card, name), DataFile(name), name, failed);
  // The objects in memory still hold the old files' contents, so each one that exists reads its
  // file again.
  if (CChoiceLists* lists = GetChoiceLists()) lists->Reload();
  if (CTemplateStore* templates = GetAttributeTemplates()) templates->Load();
  if (CIniFile* setups = GetVrtSetupIni()) setups->Load();
  return ok && failed.empty();
}

BEGIN_MESSAGE_MAP(CSettingsCardDlg, CCeDialog)
  ON_BN_CLICKED(IDC_CARD_ACTION, OnAction)
END_MESSAGE_MAP()

CSettingsCardDlg::CSettingsCardDlg(CWnd* parent, bool save) : CCeDialog(IDD_SETTINGS_CARD, parent, 0), m_save(save) {
  SetTemplate(&kCardTemplate);
  // Kept as a member because it is the caption of the window and of its message boxes.
  m_title = TranslateText(save ? u"#10007907:Save Settings to Card" : u"#10007908:Load Settings from Card");
}

BOOL CSettingsCardDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kCardTemplate, 0, false);
  SetWindowText(m_title.GetString());
  SetText(this, IDC_CARD_ACTION, TranslateText(m_save ? u"#10007909:Save" : u"#10007910:Load"));
  for (int n = 1;; ++n) {
    const CString storage = GetStorageFolder(n);
    if (storage.IsEmpty()) break;
    // Skips this folder but goes on, since a later one may hold settings.
    if (!m_save && !FileExists(JoinPath(GetSettingsCardFolder(n), kSettingsExportFileName).GetString())) continue;
    // The row carries the folder number, because skipped folders shift the rows: if only folder 2
    // has settings, row 0 carries 2. Mid(1) drops the leading backslash for display.
    ComboAdd(this, IDC_CARD_FOLDER, storage.Mid(1), static_cast<DWORD_PTR>(n));
  }
  if (ComboCount(this, IDC_CARD_FOLDER) > 0) SendDlgItemMessage(IDC_CARD_FOLDER, CB_SETCURSEL, 0);
  return TRUE;
}

void CSettingsCardDlg::OnAction() {
  // Folder numbers start at 1, so the fallback 0 means that nothing is selected, as with an empty
  // list.
  const int folder = static_cast<int>(ComboSelectedData(this, IDC_CARD_FOLDER, 0));
  if (folder <= 0) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10048861:Please select a card folder"), m_title.GetString(),
                  MB_OK | MB_ICONSTOP);
    return;
  }
  HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  // Disabled before the waiting messages are pumped, so that a second tap already in the queue
  // cannot start the action again.
  EnableWindow(FALSE);
  PumpPendingMessages();
  std::vector<CString> failed;
  const bool ok = m_save ? SaveToCard(folder, failed) : LoadFromCard(folder, GetMainView() ? static_cast<CWnd*>(GetMainView()) : this, failed);
  EnableWindow(TRUE);
  SetCursor(old);
  CString text = TranslateText(ok ? (m_save ? u"#10007911:Settings successfully exported." : u"#10007913:Settings successfully imported.")
                                  : (m_save ? u"#10007912:Error exporting settings." : u"#10007914:Error importing settings."));
  // Names in this list make ok false in both directions, so they follow an error text and never a
  // success.
  if (!failed.empty()) {
    text += u"\n\n";
    text += TranslateText(u"These files could not be copied:");
    for (const CString& name : failed) text += CString(u"\n") + name;
  }
  ::MessageBoxW(GetSafeHwnd(), text.GetString(), m_title.GetString(), MB_OK | (ok ? MB_ICONINFORMATION : MB_ICONSTOP));
}
