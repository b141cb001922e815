/*
 * Keeps named lists of values in an ini file and runs the dialogs that change them. The store
 * works on a CIniFile object, and Save writes that back when something changed. InstallChoiceLists
 * makes one store and gives the attribute templates callbacks onto it; RunPickListSetup opens the
 * setup dialog over the same store. That dialog changes the store directly, while the list editor
 * and the new-value dialog fill their caller's variables through references, which the caller uses
 * after IDOK. RemoveChoiceLists saves and deletes the store and clears the callbacks.
 */
#include "exchange/attributes/choice_lists.h"

#include <algorithm>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/translate.h"
#include "mapdoc/templates/attribute_template.h"

namespace {

constexpr const char16_t* kFile = u".\\Choice.ini";
constexpr const char16_t* kTypable = u"__typable";

// A value is kept as a key of its list's section: one that the file would
// read back as something else (a section, another key and value, the flag)
// cannot be stored.
bool IsStorableValue(const CString& value) {
  // The empty test comes first because value[0] needs a character to look at. "a=b" would come
  // back as the key "a" with the value "b", so it is refused; "Oak (old)" passes.
  if (value.IsEmpty() || value[0] == u'[' || value.Find(u'=') >= 0 || value.CompareNoCase(kTypable) == 0)
    return false;
  // Codes below 32 include the line break, which would split one key over two lines of the file.
  for (int i = 0; i < value.GetLength(); ++i)
    if (value[i] < 32) return false;
  return true;
}

// Keys of a section in their order.
std::vector<CString> KeysOf(CIniFile& ini, const CString& name) {
  std::vector<CString> keys;
  // A null pointer gives an empty result. The keys are copied, so the caller may change the file
  // while it walks them.
  if (const CTextList* list = ini.GetSectionKeys(name.GetString()))
    for (const CString& key : *list) keys.push_back(key);
  return keys;
}

// An old list held its values as the values of C0, C1, ...: each key becomes
// a key named by its value.
void ConvertOldList(CIniFile& ini, const CString& name) {
  CIniSection* section = ini.FindSection(name.GetString());
  if (!section) return;
  // The key C0 marks a section as old. Without it nothing is changed, so ReadList can call this on
  // every read.
  bool old = false;
  for (const CIniEntry& entry : section->GetEntries()) old = old || entry.key == u"C0";
  if (!old) return;
  // The loop below deletes and writes keys in this same section, so it has to walk a copy of the
  // entries.
  const std::vector<CIniEntry> entries = section->GetEntries();
  // C0=Oak and C1=Pine become Oak=1 and Pine=1. An entry whose value cannot be a key, such as an
  // empty one, is deleted and not written again.
  for (const CIniEntry& entry : entries) {
    // The flag has the same form in old and new lists and keeps its "0" or "1".
    if (entry.key.CompareNoCase(kTypable) == 0) continue;
    ini.DeleteKey(name.GetString(), entry.key.GetString());
    if (IsStorableValue(entry.value)) ini.WriteString(name.GetString(), entry.value.GetString(), u"1");
  }
}

// IDC_PICK_LISTS here, IDC_PICK_VALUES in the list editor and IDC_PICK_NEW_VALUE in the value
// dialog are all 101: an id has to be unique within its own dialog, not between them. LBS_SORT
// means that a row's index says nothing about the order in the store.
const DialogTemplate kPickListsTemplate{
    IDD_PICK_LISTS, u"#13101:Pick List Setup", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#13102:Pick Lists", 4, 4, 100, 10},
        {IDC_PICK_LISTS, kListBox, LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 16, 100,
         118},
        {IDC_PICK_NEW, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#13103:&New", 108, 16, 44, 16},
        {IDC_PICK_EDIT, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#13104:&Edit", 108, 36, 44, 16},
        {IDC_PICK_DELETE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#13105:&Delete", 108, 56, 44, 16},
    }};
// The New and Delete ids are shared with the setup dialog; here the editor's own message map sends
// them to the handlers for values.
const DialogTemplate kPickListEditTemplate{
    IDD_PICK_LIST_EDIT, u"#13201:Pick List Setup", WS_POPUP, 156, 151, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#13205:Name", 4, 6, 30, 10},
        {IDC_PICK_NAME, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, u"", 36, 4, 116, 13},
        {-1, kStatic, SS_LEFT, u"#13206:Values", 4, 22, 100, 10},
        {IDC_PICK_VALUES, kListBox, LBS_NOTIFY | LBS_SORT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 34, 100,
         84},
        {IDC_PICK_NEW, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#13202:&New", 108, 34, 44, 16},
        {IDC_PICK_DELETE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#13203:&Delete", 108, 54, 44, 16},
        {IDC_PICK_TYPABLE, kButton, BS_AUTOCHECKBOX | WS_TABSTOP, u"#13204:Editable", 4, 122, 100, 12},
    }};
const DialogTemplate kNewValueTemplate{
    IDD_PICK_LIST_VALUE, u"#13301:Pick List Setup", WS_POPUP, 156, 60, u"MS Sans Serif", 8,
    {
        {-1, kStatic, SS_LEFT, u"#13302:New Value", 4, 6, 148, 10},
        {IDC_PICK_NEW_VALUE, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 18, 148, 13},
    }};
DialogTemplateRegistrar g_pickLists(kPickListsTemplate);
DialogTemplateRegistrar g_pickListEdit(kPickListEditTemplate);
DialogTemplateRegistrar g_newValue(kNewValueTemplate);

CString ListBoxText(CListBox& box, int index) {
  CString text;
  box.GetText(index, text);
  return text;
}

CString WithUnderscores(CString name) {
  name.Replace(u' ', u'_');
  return name;
}

}  // namespace

// ---- the store ---------------------------------------------------------------------------------

CChoiceLists::CChoiceLists() : m_ini(std::make_unique<CIniFile>(kFile)) {}

CChoiceLists::~CChoiceLists() = default;

// The callbacks set by InstallChoiceLists use a position in this vector as the index of a list, so
// an index holds only until lists are added or deleted.
std::vector<CString> CChoiceLists::GetLists() {
  std::vector<CString> names;
  for (const CString& name : m_ini->GetSectionNames()) names.push_back(name);
  return names;
}

bool CChoiceLists::HasList(const CString& name) { return m_ini->FindSection(name.GetString()) != nullptr; }

// Reading can change the store: an old list is converted first, since its keys C0, C1 would
// otherwise be returned as the values. The conversion reaches the file with the next Save.
std::vector<CString> CChoiceLists::ReadList(const CString& name) {
  ConvertOldList(*m_ini, name);
  std::vector<CString> values;
  for (const CString& key : KeysOf(*m_ini, name))
    if (!key.IsEmpty() && key.CompareNoCase(kTypable) != 0) values.push_back(key);
  return values;
}

// The flag is set to "1" even when the list already exists, so a caller that wants "0" must call
// SetTypable after this, as CPickListsDlg::Store does.
void CChoiceLists::AddList(const CString& name) {
  if (!HasList(name)) m_ini->AddSection(name.GetString());
  m_ini->WriteString(name.GetString(), kTypable, u"1");
}

void CChoiceLists::DeleteList(const CString& name) { m_ini->DeleteSection(name.GetString()); }

// A list without the flag counts as typable, and so does one whose flag is anything but "0".
bool CChoiceLists::IsTypable(const CString& name) const {
  return m_ini->GetString(name.GetString(), kTypable, u"1") != u"0";
}

void CChoiceLists::SetTypable(const CString& name, bool typable) {
  m_ini->WriteString(name.GetString(), kTypable, typable ? u"1" : u"0");
}

void CChoiceLists::WriteEntry(const CString& name, const CString& value) {
  if (!IsStorableValue(value)) return;
  m_ini->WriteString(name.GetString(), value.GetString(), u"1");
}

// The whole CIniFile is replaced, so a section or key pointer taken from the old one must not be
// kept across this call.
void CChoiceLists::Reload() { m_ini = std::make_unique<CIniFile>(kFile); }

// An unchanged store counts as saved without a write; false comes only from a write that was
// tried.
bool CChoiceLists::Save() { return !m_ini->IsChanged() || m_ini->Save(); }

// ---- Pick List Setup ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPickListsDlg, CCeDialog)
  ON_LBN_SELCHANGE(IDC_PICK_LISTS, OnSelectionChange)
  ON_BN_CLICKED(IDC_PICK_NEW, OnNew)
  ON_BN_CLICKED(IDC_PICK_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_PICK_DELETE, OnDelete)
END_MESSAGE_MAP()

CPickListsDlg::CPickListsDlg(CWnd* parent, CChoiceLists& lists) : CCeDialog(IDD_PICK_LISTS, parent), m_lists(lists) {
  SetTemplate(&kPickListsTemplate);
}

BOOL CPickListsDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kPickListsTemplate, 0, false);
  for (const CString& name : m_lists.GetLists()) Names().AddString(name.GetString());
  UpdateButtons();
  return TRUE;
}

// Edit and Delete need a selected row. Changing the selection from code sends no LBN_SELCHANGE, so
// the methods that do so call this themselves.
void CPickListsDlg::UpdateButtons() {
  const bool selected = Names().GetCurSel() != LB_ERR;
  for (int id : {IDC_PICK_EDIT, IDC_PICK_DELETE})
    if (CWnd* button = GetDlgItem(id)) button->EnableWindow(selected ? TRUE : FALSE);
}

void CPickListsDlg::OnSelectionChange() { UpdateButtons(); }

// AddList must come before SetTypable because it resets the flag to "1". WriteEntry only adds
// values, so a list that is being replaced has to be deleted first, as OnEdit does.
void CPickListsDlg::Store(const CString& name, const std::vector<CString>& values, bool typable) {
  m_lists.AddList(name);
  m_lists.SetTypable(name, typable);
  for (const CString& value : values) m_lists.WriteEntry(name, value);
  // The box is sorted, so the new name's row is known only from what AddString returns.
  const int at = Names().AddString(name.GetString());
  Names().SetCurSel(at);
  UpdateButtons();
}

void CPickListsDlg::OnNew() {
  std::vector<CString> existing;
  for (int i = 0; i < Names().GetCount(); ++i) existing.push_back(ListBoxText(Names(), i));
  CString name;
  // The search starts one past the number of lists and goes up to the first free name. With the
  // two lists "List_3" and "Oaks" it tries List_3, finds it taken and settles on List_4.
  for (int n = Names().GetCount() + 1;; ++n) {
    name.Format(u"List_%d", n);
    if (std::none_of(existing.begin(), existing.end(), [&](const CString& e) { return e.CompareNoCase(name) == 0; }))
      break;
  }
  std::vector<CString> values;
  bool typable = true;
  // The editor writes into these locals through references. After a cancel they are dropped and
  // the store is untouched.
  CPickListEditDlg editor(this, name, values, typable, existing);
  if (editor.DoModal() != IDOK) return;
  Store(name, values, typable);
}

void CPickListsDlg::OnEdit() {
  const int at = Names().GetCurSel();
  if (at == LB_ERR) return;
  const CString old = ListBoxText(Names(), at);
  CString name = old;
  std::vector<CString> values = m_lists.ReadList(old);
  bool typable = m_lists.IsTypable(old);
  // The names passed here include the list being edited; the editor lets a list keep its own name.
  CPickListEditDlg editor(this, name, values, typable, m_lists.GetLists());
  if (editor.DoModal() != IDOK) return;
  // Deleting the old section first gets rid of values removed in the editor and of the old name
  // after a renaming. It waits until after IDOK, so a cancel loses nothing.
  m_lists.DeleteList(old);
  Names().DeleteString(at);
  Store(name, values, typable);
}

void CPickListsDlg::OnDelete() {
  const int at = Names().GetCurSel();
  if (at == LB_ERR) return;
  // The name has to be read from the row before the row is deleted.
  m_lists.DeleteList(ListBoxText(Names(), at));
  Names().DeleteString(at);
  UpdateButtons();
}

// ---- the list editor ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPickListEditDlg, CCeDialog)
  ON_LBN_SELCHANGE(IDC_PICK_VALUES, OnSelectionChange)
  ON_BN_CLICKED(IDC_PICK_NEW, OnNewValue)
  ON_BN_CLICKED(IDC_PICK_DELETE, OnDeleteValue)
END_MESSAGE_MAP()

CPickListEditDlg::CPickListEditDlg(CWnd* parent, CString& name, std::vector<CString>& values, bool& typable,
                                   std::vector<CString> existing)
    : CCeDialog(IDD_PICK_LIST_EDIT, parent),
      m_name(name),
      m_values(values),
      m_typable(typable),
      m_startName(name),
      m_existing(std::move(existing)) {
  SetTemplate(&kPickListEditTemplate);
}

BOOL CPickListEditDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kPickListEditTemplate, 0, false);
  m_nameBox.SubclassDlgItem(IDC_PICK_NAME, this);
  m_nameBox.SetCaption(TranslateText(u"#13205:Name"));
  // The limit applies to what the user enters; a longer name set by SetWindowText stays whole.
  m_nameBox.SetLimitText(10);
  m_nameBox.SetWindowText(m_name.GetString());
  // Only a list that still has its default name takes another.
  const bool renamable = m_name.GetLength() >= 5 && m_name.Left(5) == u"List_";
  m_nameBox.SetReadOnly(renamable ? FALSE : TRUE);
  for (const CString& value : m_values) Values().AddString(value.GetString());
  CheckDlgButton(IDC_PICK_TYPABLE, m_typable ? BST_CHECKED : BST_UNCHECKED);
  OnSelectionChange();
  return TRUE;
}

void CPickListEditDlg::OnSelectionChange() {
  if (CWnd* button = GetDlgItem(IDC_PICK_DELETE))
    button->EnableWindow(Values().GetCurSel() != LB_ERR ? TRUE : FALSE);
}

void CPickListEditDlg::OnNewValue() {
  CString value;
  CNewValueDlg dialog(this, value);
  if (dialog.DoModal() != IDOK || value.IsEmpty()) return;
  // The caller's vector changes at once, not in OnOK, so after a cancel it still holds the edits
  // and the caller must discard it.
  m_values.insert(m_values.begin(), value);
  Values().SetCurSel(Values().AddString(value.GetString()));
  OnSelectionChange();
}

void CPickListEditDlg::OnDeleteValue() {
  const int at = Values().GetCurSel();
  if (at == LB_ERR) return;
  // The sorted box and m_values differ in order, so the value is found by its text, not by the
  // row's index.
  const CString value = ListBoxText(Values(), at);
  m_values.erase(std::remove(m_values.begin(), m_values.end(), value), m_values.end());
  Values().DeleteString(at);
  OnSelectionChange();
}

void CPickListEditDlg::OnOK() {
  CString name;
  m_nameBox.GetWindowText(name);
  // The list is stored under the name with underscores, and the file finds
  // lists without regard to case.
  name = WithUnderscores(name);
  const auto same = [&name](const CString& other) { return other.CompareNoCase(name) == 0; };
  // The name the list came with is exempt, or an unchanged list would clash with itself in
  // m_existing. "oak list" becomes "oak_list" and clashes with another list called "Oak_List".
  if (!same(m_startName) && std::any_of(m_existing.begin(), m_existing.end(), same)) {
    ::MessageBoxW(GetSafeHwnd(), TranslateText(u"#10000201:A choice list with this name already exists."),
                TranslateText(u"#10000202:Choice Setup"), MB_OK | MB_ICONEXCLAMATION);
    m_nameBox.SetFocus();
    return;
  }
  // Name and flag reach the caller only here, after the duplicate test has passed.
  m_name = name;
  m_typable = IsDlgButtonChecked(IDC_PICK_TYPABLE) == BST_CHECKED;
  EndDialog(IDOK);
}

// ---- New Value -------------------------------------------------------------------------------

CNewValueDlg::CNewValueDlg(CWnd* parent, CString& value) : CCeDialog(IDD_PICK_LIST_VALUE, parent), m_value(value) {
  SetTemplate(&kNewValueTemplate);
}

BOOL CNewValueDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  if (const DialogTemplate* t = GetTemplate()) StretchTemplateToClient(this, *t, 0, false);
  m_valueBox.SubclassDlgItem(IDC_PICK_NEW_VALUE, this);
  // A value takes at most 40 characters: the box stops taking them there.
  SendDlgItemMessage(IDC_PICK_NEW_VALUE, EM_LIMITTEXT, 40, 0);
  return TRUE;
}

void CNewValueDlg::OnOK() {
  CString text;
  GetDlgItemText(IDC_PICK_NEW_VALUE, text);
  // The cut repeats the box's limit, so the result keeps to 40 characters however the text got
  // there.
  m_value = text.Left(40);
  EndDialog(IDOK);
}

// ---- the program's store -----------------------------------------------------------------------

void InstallChoiceLists() {
  InstallScope scope("InstallChoiceLists");
  // A store that is already installed is kept with its edits; a second call just sets the services
  // again.
  if (!GetChoiceLists()) SetChoiceLists(new CChoiceLists());
  PickListServices services;
  // Each callback asks for the store when it is called and does not capture it, so with no store
  // it reports no lists or does nothing.
  services.count = [] { return GetChoiceLists() ? static_cast<int>(GetChoiceLists()->GetLists().size()) : 0; };
  services.name = [](int index) {
    const std::vector<CString> names = GetChoiceLists() ? GetChoiceLists()->GetLists() : std::vector<CString>();
    return index >= 0 && index < static_cast<int>(names.size()) ? names[static_cast<size_t>(index)] : CString();
  };
  services.entries = [](int index) {
    CChoiceLists* lists = GetChoiceLists();
    if (!lists) return std::vector<CString>();
    const std::vector<CString> names = lists->GetLists();
    // An index outside the list of names gives no values. ReadList may convert an old list here
    // too.
    return index >= 0 && index < static_cast<int>(names.size()) ? lists->ReadList(names[static_cast<size_t>(index)])
                                                                 : std::vector<CString>();
  };
  // The value goes into the store in memory; the file gets it when the store is next saved.
  services.addValue = [](const CString& list, const CString& value) {
    if (CChoiceLists* lists = GetChoiceLists()) lists->WriteEntry(list, value);
  };
  SetPickListServices(std::move(services));
}

void RemoveChoiceLists() {
  // Saving must come before the delete, as the edits live in the store. The services are cleared
  // even when there was no store.
  if (CChoiceLists* lists = GetChoiceLists()) {
    lists->Save();
    delete lists;
  }
  SetChoiceLists(nullptr);
  SetPickListServices({});
}

void RunPickListSetup(CWnd* parent) {
  CChoiceLists* lists = GetChoiceLists();
  if (!lists) return;
  CPickListsDlg dialog(parent, *lists);
  dialog.DoModal();
  // The dialog edits the store as it goes, so this saves whichever way it was closed; leaving it
  // does not undo earlier changes.
  lists->Save();
}
