/*
 * Maintains and picks the records of a list through CRecordListBase, without knowing their
 * concrete kind. Tree and combo items carry raw CRecord pointers as item data, with reserved
 * values for items that stand for no record, so a record has to outlive its item. Choosing the
 * combo's Add/Edit entry opens the tree dialog, saves changed lists and, after OK, puts the chosen
 * record in the box. The tree dialog itself only raises the changed flag; the code that opened it
 * calls SaveIfChanged.
 */
#include "records/list_dialogs.h"

#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/text/translate.h"
#include "records/resource_lists.h"
#include "foundation/text/tr.h"

namespace {

const DialogTemplate kAddEditTemplate{
    IDD_ADD_EDIT,
    u"",
    WS_POPUP,
    156,
    151,
    u"MS Sans Serif",
    8,
    {
        {IDC_ADD_EDIT_CAPTION, kStatic, SS_LEFT, u"#17823:Add / Edit", 4, 4, 148, 10},
        {IDC_ADD_EDIT_TREE, kTreeView, TVS_HASLINES | TVS_HASBUTTONS | TVS_LINESATROOT | WS_BORDER | WS_TABSTOP, u"", 4,
         16, 148, 96},
        {IDC_ADD_EDIT_NEW, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17824:New", 4, 116, 46, 14},
        {IDC_ADD_EDIT_EDIT, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17825:Edit", 55, 116, 46, 14},
        {IDC_ADD_EDIT_DELETE, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#17826:Delete", 106, 116, 46, 14},
    }};
DialogTemplateRegistrar g_addEditTemplate(kAddEditTemplate);

const DialogTemplate kListItemSetupTemplate{
    IDD_LIST_ITEM_SETUP,
    u"",
    WS_POPUP,
    156,
    60,
    u"MS Sans Serif",
    8,
    {
        {IDC_LIST_ITEM_KIND, kStatic, SS_LEFT, u"", 4, 4, 148, 10},
        {IDC_LIST_ITEM_DESC, kEdit, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, u"", 4, 16, 148, 13},
    }};
DialogTemplateRegistrar g_listItemSetupTemplate(kListItemSetupTemplate);

// The list's own owner comes first and the current lists are the fallback, also for a null list.
// The result can be null, so callers test it.
CResourceLists* ListsOf(CRecordListBase* list) {
  if (list && list->GetOwner()) return list->GetOwner();
  return GetCurrentResourceLists();
}

// This is the function installed as the setup dialog runner. False means the record was not
// touched, because the dialog writes to it only after its checks have passed.
bool RunListItemSetup(CWnd* parent, CRecord& record, const CString& caption) {
  CListItemSetupDlg dlg(parent, &record, caption);
  return dlg.DoModal() == IDOK;
}

}  // namespace

// ---- the Add / Edit dialog ------------------------------------------------------------

BEGIN_MESSAGE_MAP(CAddEditDlg, CCeDialog)
  ON_BN_CLICKED(IDC_ADD_EDIT_NEW, OnNew)
  ON_BN_CLICKED(IDC_ADD_EDIT_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_ADD_EDIT_DELETE, OnDelete)
  ON_NOTIFY(NM_DBLCLK, IDC_ADD_EDIT_TREE, OnDblClickTree)
END_MESSAGE_MAP()

CAddEditDlg::CAddEditDlg(CWnd* parent, CRecordListBase* list, const CString& caption, bool editOnDoubleTap)
    : CCeDialog(IDD_ADD_EDIT, parent), m_list(list), m_caption(caption), m_editOnDoubleTap(editOnDoubleTap) {
  SetTemplate(&kAddEditTemplate);
}

void CAddEditDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  // Attaches m_tree to the control. FillTree needs this, so the base class's OnInitDialog has to
  // run before it.
  DDX_Control(dx, IDC_ADD_EDIT_TREE, m_tree);
}

BOOL CAddEditDlg::OnInitDialog() {
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kAddEditTemplate, 0, false);
  SetWindowText(m_list ? m_list->GetDisplayName() : CString());
  SetDlgItemText(IDC_ADD_EDIT_CAPTION, m_caption);
  FillTree(nullptr);
  // FALSE tells the dialog manager that the focus is already set: FillTree ends by giving it to
  // the tree.
  return FALSE;
}

// The root and the groups are stored with item data 0, so they come back as null just as a missing
// item does.
CRecord* CAddEditDlg::RecordOf(HTREEITEM item) const {
  return item ? reinterpret_cast<CRecord*>(m_tree.GetItemData(item)) : nullptr;
}

// Finds or makes the group item for a record. Groups are keyed by the description of the linked
// record, not by its id, so two linked records with equal descriptions share one group. A record
// without a link goes directly under the root, which must exist by then.
HTREEITEM CAddEditDlg::ParentItemFor(CRecord* record) {
  CRecord* linked = record->GetLinkedRecord();
  if (linked == nullptr) return m_rootItem;
  const std::u16string key = linked->GetDesc().str();
  auto found = m_groupItems.find(key);
  if (found != m_groupItems.end()) return found->second;
  HTREEITEM group = m_tree.InsertItem(linked->GetDesc(), m_rootItem, TVI_SORT);
  m_tree.SetItemData(group, 0);
  m_groupItems.emplace(key, group);
  return group;
}

void CAddEditDlg::FillTree(CRecord* select) {
  m_tree.DeleteAllItems();
  // The handles in the map die with DeleteAllItems. Left in place, they would make ParentItemFor
  // insert records under items that no longer exist.
  m_groupItems.clear();
  m_rootItem = m_tree.InsertItem(m_list ? m_list->GetDisplayName() : CString(), TVI_ROOT, TVI_LAST);
  m_tree.SetItemData(m_rootItem, 0);
  HTREEITEM selectItem = nullptr;
  HTREEITEM lastParent = nullptr;
  if (m_list) {
    for (CRecord* record : m_list->GetRecords()) {
      if (record->IsDeleted() || !record->HasId()) continue;
      HTREEITEM parent = ParentItemFor(record);
      HTREEITEM item = m_tree.InsertItem(record->GetDesc(), parent, TVI_SORT);
      m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
      lastParent = parent;
      if (record == select) selectItem = item;
    }
  }
  m_tree.Expand(m_rootItem, TVE_EXPAND);
  // With exactly one group the parent of the last placed record is opened too. With several, the
  // groups stay closed unless the selection below opens one.
  if (m_groupItems.size() == 1 && lastParent) m_tree.Expand(lastParent, TVE_EXPAND);
  if (selectItem) m_tree.SelectItem(selectItem);
  m_tree.SetFocus();
}

void CAddEditDlg::RaiseListsChanged() {
  if (CResourceLists* lists = ListsOf(m_list)) lists->SetListsChanged(true);
}

void CAddEditDlg::OnNew() {
  if (m_list == nullptr) return;
  // A null result means no record was made, and then neither the tree nor the flag changes.
  // Otherwise only the new item is inserted, without a rebuild, so branches that are open stay
  // open.
  CRecord* record = m_list->New(this);
  if (record == nullptr) return;
  RaiseListsChanged();
  HTREEITEM parent = ParentItemFor(record);
  if (m_list->GetElementName() == u"optype") NotifyOperationTypeAdded(record->GetDesc(), this);
  HTREEITEM item = m_tree.InsertItem(record->GetDesc(), parent, TVI_SORT);
  m_tree.SetItemData(item, reinterpret_cast<DWORD_PTR>(record));
  m_tree.Expand(parent, TVE_EXPAND);
  m_tree.SelectItem(item);
}

void CAddEditDlg::OnEdit() {
  HTREEITEM item = m_tree.GetSelectedItem();
  if (item == nullptr) {
    MessageBox(TranslateText(u"#10048721:Please select an item to edit."), m_caption, MB_OK);
    return;
  }
  CRecord* record = RecordOf(item);
  if (record == nullptr || m_list == nullptr) return;
  m_list->Edit(record, this);
  // The edit may have changed the description or the linked record, and with it the group or sort
  // position, so the tree is rebuilt. The item handle taken above is dead after this; the record
  // pointer is used to find the selection again.
  FillTree(record);
  RaiseListsChanged();
}

void CAddEditDlg::OnDelete() {
  HTREEITEM item = m_tree.GetSelectedItem();
  if (item == nullptr) {
    MessageBox(TranslateText(u"#10048722:Please select an item to delete."), m_caption, MB_OK);
    return;
  }
  CRecord* record = RecordOf(item);
  if (record == nullptr || m_list == nullptr) return;
  // The record is only marked and stays in the list, which is why FillTree and the combo box skip
  // deleted records. The tree item can go at once. Its group item remains until the next FillTree,
  // even when it is empty.
  m_list->MarkDeleted(record);
  m_tree.DeleteItem(item);
  RaiseListsChanged();
}

void CAddEditDlg::OnDblClickTree(NMHDR*, LRESULT* result) {
  if (result) *result = 0;
  HTREEITEM item = m_tree.GetSelectedItem();
  if (item == nullptr) return;
  if (m_tree.ItemHasChildren(item)) {
    m_tree.Expand(item, TVE_TOGGLE);
  } else if (m_editOnDoubleTap) {
    OnEdit();
  } else {
    OnOK();
  }
}

void CAddEditDlg::OnOK() {
  // Taken while the tree window still exists, so that the caller can ask for the record after
  // DoModal has returned.
  m_chosen = RecordOf(m_tree.GetSelectedItem());
  EndDialog(IDOK);
}

// ---- the combo box over a list ----------------------------------------------------------

void CAddEditCombo::Fill(CRecordListBase* list, bool withAddEdit, bool withEmpty, const CString& emptyText,
                         int order) {
  // The list and the two flags are kept so that CheckAddEditChoice can fill the box again with the
  // same kinds of entries.
  m_list = list;
  m_withAddEdit = withAddEdit;
  m_withEmpty = withEmpty;
  ResetContent();
  if (withEmpty) SetItemData(AddString(emptyText), kComboEmptyEntry);
  if (withAddEdit) SetItemData(AddString(TranslateText(u"#10048862:<Add/Edit>")), kComboAddEditEntry);
  if (list == nullptr) return;
  std::vector<CRecord*> placed;
  for (CRecord* record : list->GetRecords()) {
    if (record->IsDeleted()) continue;
    auto at = placed.end();
    // An insertion sort: the record goes before the first one that compares greater (order 1) or
    // smaller (order 2). Equal descriptions keep their list order. With order 1, the input B, A, B
    // gives B, then A B, then A B B with the second B last. For other orders the position stays at
    // the end.
    if (order == 1 || order == 2) {
      for (auto it = placed.begin(); it != placed.end(); ++it) {
        const int cmp = (*it)->GetDesc().Compare(record->GetDesc());
        if ((order == 1 && cmp > 0) || (order == 2 && cmp < 0)) {
          at = it;
          break;
        }
      }
    }
    placed.insert(at, record);
  }
  for (CRecord* record : placed) SetItemData(AddString(record->GetDesc()), reinterpret_cast<DWORD_PTR>(record));
}

int CAddEditCombo::SelectById(DWORD id) {
  const int count = GetCount();
  for (int i = 0; i < count; ++i) {
    const DWORD_PTR data = GetItemData(i);
    // This entry's item data is 0, so the cast below would give a null record and then dereference
    // it.
    if (data == kComboAddEditEntry) continue;
    // The empty entry's data is a marker and no address, so it has to be told apart before the
    // cast.
    const bool match =
        data == kComboEmptyEntry ? id == kRecordIdNone : reinterpret_cast<CRecord*>(data)->GetId() == id;
    if (match) {
      SetCurSel(i);
      return i;
    }
  }
  SetCurSel(-1);
  return -1;
}

CRecord* CAddEditCombo::GetSelectedRecord() const {
  const int index = GetCurSel();
  if (index < 0) return nullptr;
  const DWORD_PTR data = GetItemData(index);
  // No selection, the empty entry and the Add/Edit entry all end as null, so callers treat them
  // alike.
  if (data == kComboEmptyEntry || data == kComboAddEditEntry) return nullptr;
  return reinterpret_cast<CRecord*>(data);
}

DWORD CAddEditCombo::GetSelectedId() const {
  CRecord* record = GetSelectedRecord();
  return record ? record->GetId() : kRecordIdNone;
}

bool CAddEditCombo::CheckAddEditChoice() {
  const int index = GetCurSel();
  if (index < 0 || GetItemData(index) != kComboAddEditEntry) return false;
  // Dropped first, so that the Add/Edit entry does not remain selected after the dialog closes.
  SetCurSel(-1);
  if (m_list == nullptr) return true;
  // With false, a double tap on a record closes the dialog with that record as the choice.
  CAddEditDlg dlg(this, m_list, Tr(u"#10048863:Add / Edit"), false);
  const INT_PTR result = dlg.DoModal();
  // Records made before a Cancel are kept too.
  if (CResourceLists* lists = ListsOf(m_list)) lists->SaveIfChanged();
  if (result == IDOK) {
    Fill(m_list, m_withAddEdit, m_withEmpty, CString(), 0);
    SelectRecord(dlg.GetChosenRecord());
  }
  return true;
}

void RouteAddEditComboCommand(WPARAM wParam, LPARAM lParam) {
  // For a control's notification the high word is the code and lParam is the window. A menu
  // command has lParam 0.
  if (HIWORD(wParam) != CBN_SELCHANGE || lParam == 0) return;
  // The cast succeeds only for a window attached to a CAddEditCombo object, so other combo boxes
  // pass through unchanged.
  if (auto* combo = dynamic_cast<CAddEditCombo*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))))
    combo->CheckAddEditChoice();
}

BOOL CRecordDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Comes before the message map, so that a selection handler of the dialog already sees the
  // record picked in the Add / Edit dialog. Selecting in code sends no notification of its own, so
  // this one has to serve for both.
  RouteAddEditComboCommand(wParam, lParam);
  return CCeDialog::OnCommand(wParam, lParam);
}

void CRecordDialog::ShowSetupMessage(const char16_t* text, const CString& caption) {
  MessageBox(TranslateText(text), caption, MB_OK | MB_ICONEXCLAMATION);
}

// ---- the setup dialog of a plain record --------------------------------------------------

CListItemSetupDlg::CListItemSetupDlg(CWnd* parent, CRecord* record, const CString& kindName)
    : CRecordDialog(IDD_LIST_ITEM_SETUP, parent), m_record(record), m_kindName(kindName) {
  SetTemplate(&kListItemSetupTemplate);
}

void CListItemSetupDlg::DoDataExchange(CDataExchange* dx) {
  CRecordDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_LIST_ITEM_DESC, m_descEdit);
}

BOOL CListItemSetupDlg::OnInitDialog() {
  CRecordDialog::OnInitDialog();
  StretchTemplateToClient(this, kListItemSetupTemplate, 0, false);
  SetWindowText(m_kindName);
  SetDlgItemText(IDC_LIST_ITEM_KIND, m_kindName);
  m_descEdit.SetCaption(m_kindName);
  if (m_record) SetDlgItemText(IDC_LIST_ITEM_DESC, m_record->GetDesc());
  return TRUE;
}

void CListItemSetupDlg::OnOK() {
  CString text;
  GetDlgItemText(IDC_LIST_ITEM_DESC, text);
  const CString caption = FormatString(TranslateText(u"%s Setup"), m_kindName.GetString());
  if (text.IsEmpty()) {
    ShowSetupMessage(u"#10054746:Invalid description", caption);
    return;
  }
  // A record that belongs to no list has nothing to be compared with, so its description is
  // accepted as it is.
  if (CRecordListBase* list = m_record ? OwnerListOf(*m_record) : nullptr) {
    for (CRecord* other : list->GetRecords()) {
      if (other->GetDesc() != text) continue;
      if (other != m_record) {
        ShowSetupMessage(u"#10054748:Description is not unique", caption);
        return;
      }
      break;
    }
  }
  // Reached only after all checks. Each earlier return leaves the dialog open and the record
  // unchanged.
  if (m_record) m_record->SetDesc(text);
  EndDialog(IDOK);
}

void InstallListItemSetupDialog() {
  InstallScope scope("InstallListItemSetupDialog");
  SetRecordSetupDialogRunner(&RunListItemSetup);
}

void EnsureListItemSetupDialog() {
  // The setter hands back the previous runner, so setting null is the way to read it. No runner is
  // installed between the two calls; the second puts the old one back or installs this one.
  RecordSetupDialogRunner installed = SetRecordSetupDialogRunner(nullptr);
  SetRecordSetupDialogRunner(installed ? installed : &RunListItemSetup);
}
