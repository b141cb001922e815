/*
 * Runs the setup list window and its buttons over the device setups file. The index of numbers and
 * descriptions is read when the window opens; each refill of the list looks up the type in every
 * setup's section, keeps the ones that pass the filter and attaches the setup number to the entry.
 * New and Edit lend a description by reference to a nested sheet and update the index after it
 * ends with IDOK. These changes stay in the ini object until RunDeviceSetupsDialog saves it, once
 * the window has closed.
 */
#include "vra/dialogs/device_setups_dlg.h"

#include "devices/rate_channel.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/translate.h"
#include "platform/ui/controls.h"
#include "vra/dialogs/device_page.h"
#include "vra/dialogs/device_setup_sheet.h"

namespace {

const DialogTemplate kTemplate{IDD_DEVICE_SETUPS,
                               u"#10054580:Device Setups",
                               WS_POPUP,
                               156,
                               160,
                               u"MS Sans Serif",
                               8,
                               {
                                   {-1, kStatic, SS_LEFT, u"#10054580:Device Setups", 4, 2, 148, 10},
                                   {301, kButton, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, u"#10054581:Sensors", 4,
                                    14, 70, 11},
                                   {302, kButton, BS_AUTORADIOBUTTON, u"#10054582:Controllers", 78, 14, 70, 11},
                                   {101, kListBox, LBS_SORT | LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP, u"", 4,
                                    28, 100, 110},
                                   {102, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#11703:&New", 108, 28, 44, 14},
                                   {103, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#11704:&Edit", 108, 46, 44, 14},
                                   {104, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#11705:&Delete", 108, 64, 44, 14},
                                   {201, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#11706:Advanced", 108, 124, 44, 14},
                               }};
DialogTemplateRegistrar g_registrar(kTemplate);

constexpr const char16_t* kSetupCaption = u"#10006702:VRT Setup";
// Empty until a runner is installed; OnAdvanced tests it first, because calling an empty
// std::function throws.
std::function<void(CWnd*)> g_advanced;

}  // namespace

BEGIN_MESSAGE_MAP(CDeviceSetupsDlg, CCeDialog)
  ON_BN_CLICKED(102, OnNew)
  ON_BN_CLICKED(103, OnEdit)
  ON_BN_CLICKED(104, OnDelete)
  ON_BN_CLICKED(201, OnAdvanced)
  ON_BN_CLICKED(301, OnListMode)
  ON_BN_CLICKED(302, OnListMode)
  ON_LBN_SELCHANGE(101, OnSelChange)
END_MESSAGE_MAP()

CDeviceSetupsDlg::CDeviceSetupsDlg(CWnd* parent, int* selection, int listMode, bool cropSensorsOnly, bool editable)
    : CCeDialog(IDD_DEVICE_SETUPS, parent),
      m_selection(selection),
      m_listMode(listMode),
      m_cropSensorsOnly(cropSensorsOnly),
      m_editable(editable),
      m_ini(GetVrtSetupIni()) {}

bool CDeviceSetupsDlg::Passes(int type, int listMode, bool cropSensorsOnly) {
  return IsDeviceTypeListed(type, listMode, cropSensorsOnly);
}

BOOL CDeviceSetupsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  CheckRadioButton(301, 302, m_listMode == kSetupListControllers ? 302 : 301);
  // Must come before m_listMode is overwritten below: only the -1 the caller passed unlocks the
  // two radio buttons.
  GetDlgItem(301)->EnableWindow(m_listMode == -1);
  GetDlgItem(302)->EnableWindow(m_listMode == -1);
  if (m_ini) m_setups.Read(*m_ini);
  // From here on the mode is 0 or 1. A caller's -1 has checked Sensors above, so it becomes 0.
  m_listMode = IsDlgButtonChecked(302) == BST_CHECKED ? kSetupListControllers : kSetupListSensors;
  FillList();
  UpdateButtons();
  // Runs after UpdateButtons, which would otherwise decide the Delete button. Edit keeps its
  // state, so a preselected setup can still be opened.
  if (!m_editable)
    for (int id : {101, 102, 104}) GetDlgItem(id)->EnableWindow(FALSE);
  return TRUE;
}

// Rebuilds the whole list. Selecting an entry from code sends no LBN_SELCHANGE, so callers follow
// this with UpdateButtons.
void CDeviceSetupsDlg::FillList() {
  auto* list = static_cast<CListBox*>(GetDlgItem(101));
  list->ResetContent();
  for (CDeviceSetupIndex::CNumberTextTree::ConstIterator it(m_setups.GetSetups()); it; it.Next()) {
    const int number = it.key();
    long type = 0;
    // A section without ControllerType counts as type 0.
    if (m_ini) ParseIntText(m_ini->GetString(SetupSectionName(number).GetString(), u"ControllerType", CString(u"0")), type);
    if (!Passes(static_cast<int>(type), m_listMode, m_cropSensorsOnly)) continue;
    // The list sorts itself, so the returned position is unrelated to the setup number, which has
    // to travel as item data.
    const int at = list->AddString(it.value().GetString());
    list->SetItemData(at, static_cast<DWORD_PTR>(number));
    if (m_selection && number == *m_selection) list->SetCurSel(at);
  }
}

int CDeviceSetupsDlg::SelectedNumber() const {
  auto* list = static_cast<CListBox*>(GetDlgItem(101));
  const int at = list->GetCurSel();
  // Setup 0 is a valid number, so "nothing selected" is -1 and callers test for negative values.
  return at < 0 ? -1 : static_cast<int>(list->GetItemData(at));
}

void CDeviceSetupsDlg::UpdateButtons() {
  const bool selected = SelectedNumber() >= 0;
  GetDlgItem(103)->EnableWindow(selected);
  GetDlgItem(104)->EnableWindow(selected && m_editable);
}

void CDeviceSetupsDlg::OnListMode() {
  m_listMode = IsDlgButtonChecked(302) == BST_CHECKED ? kSetupListControllers : kSetupListSensors;
  FillList();
  UpdateButtons();
}

void CDeviceSetupsDlg::OnNew() {
  CString description;
  // The number is not reserved: it is taken only by the Set below, so a canceled or refused setup
  // leaves it for the next New.
  const int number = m_setups.GetNextNumber();
  INT_PTR result;
  {
    CDeviceSetupSheet sheet(this, description, number, m_ini, m_listMode, m_cropSensorsOnly, m_editable);
    result = sheet.AddCommonPages();
  }
  if (result != IDOK || description.IsEmpty()) return;
  auto* list = static_cast<CListBox*>(GetDlgItem(101));
  for (int i = 0; i < list->GetCount(); ++i) {
    CString text;
    list->GetText(i, text);
    if (text.CompareNoCase(description.GetString()) != 0) continue;
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10006701:A VRT Setup with that name already exists."),
                TranslateText(kSetupCaption), MB_OK | MB_ICONERROR);
    // The refused setup's keys would wait under a number without an index
    // entry and leak into the next new setup: they go now.
    if (m_ini) m_ini->DeleteSection(SetupSectionName(number).GetString());
    list->SetCurSel(i);
    UpdateButtons();
    return;
  }
  // The index and the selection are both updated before FillList, which lists the one and
  // highlights the other.
  m_setups.Set(number, description);
  if (m_selection) *m_selection = number;
  FillList();
  UpdateButtons();
  if (m_ini) m_setups.Write(*m_ini);
}

void CDeviceSetupsDlg::OnEdit() {
  const int number = SelectedNumber();
  if (number < 0) return;
  const CString before = m_setups.GetDescription(number);
  CString description = before;
  INT_PTR result;
  {
    CDeviceSetupSheet sheet(this, description, number, m_ini, m_listMode, m_cropSensorsOnly, m_editable);
    result = sheet.AddCommonPages();
  }
  // The sheet has stored its own keys by now and the index holds just descriptions, so an
  // unchanged one leaves nothing to write.
  if (result != IDOK || description == before) return;
  m_setups.Set(number, description);
  if (m_selection) *m_selection = number;
  FillList();
  UpdateButtons();
  if (m_ini) m_setups.Write(*m_ini);
}

void CDeviceSetupsDlg::OnDelete() {
  const int number = SelectedNumber();
  if (number < 0) return;
  CString question;
  question.Format(u"%s '%s'?", TranslateText(u"#10006703:Are you sure you want to delete the setup"),
                  m_setups.GetDescription(number).GetString());
  if (::MessageBoxW(GetSafeHwnd(), question, TranslateText(u"#10006704:Setup VRT"), MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  // Later entries move up in the index but keep their setup numbers.
  if (m_ini) m_setups.Delete(*m_ini, number);
  FillList();
  UpdateButtons();
}

void SetAdvancedVraOptionsRunner(std::function<void(CWnd*)> runner) { g_advanced = std::move(runner); }
const std::function<void(CWnd*)>& GetAdvancedVraOptionsRunner() { return g_advanced; }

void CDeviceSetupsDlg::OnAdvanced() {
  if (g_advanced) g_advanced(this);
}

void CDeviceSetupsDlg::OnOK() {
  const int number = SelectedNumber();
  // With -2 coming in and no entry selected, OK closes and hands back -1; with -1 or a setup
  // number coming in, the message appears and the window stays open.
  if (number < 0 && m_selection && *m_selection > -2) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10006705:You must select a VRT setup."), TranslateText(kSetupCaption),
                MB_OK | MB_ICONWARNING);
    return;
  }
  if (m_selection) *m_selection = number;
  CCeDialog::OnOK();
}

INT_PTR RunDeviceSetupsDialog(CWnd* parent, int* selection, int listMode, bool cropSensorsOnly, bool editable) {
  CDeviceSetupsDlg dialog(parent, selection, listMode, cropSensorsOnly, editable);
  const INT_PTR result = dialog.DoModal();
  // Done after Cancel too: New, Edit and Delete have changed the ini object already, and Cancel
  // does not undo them.
  if (CIniFile* ini = GetVrtSetupIni(); ini && ini->IsChanged()) ini->Save();
  return result;
}
