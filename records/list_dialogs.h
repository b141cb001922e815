// The dialogs that serve every record list without knowing its kind: the
// Add / Edit dialog (a tree of the list's records with New, Edit and
// Delete), the combo box over a list with its "<Add/Edit>" entry, and the
// setup dialog of a plain record.
#pragma once

#include <map>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "records/record_list.h"

constexpr UINT IDD_ADD_EDIT = 4030;
constexpr UINT IDD_LIST_ITEM_SETUP = 4034;
constexpr int IDC_ADD_EDIT_NEW = 101;
constexpr int IDC_ADD_EDIT_EDIT = 102;
constexpr int IDC_ADD_EDIT_DELETE = 103;
constexpr int IDC_ADD_EDIT_TREE = 201;
constexpr int IDC_ADD_EDIT_CAPTION = 301;
constexpr int IDC_LIST_ITEM_KIND = 100;
constexpr int IDC_LIST_ITEM_DESC = 101;

// Item data of the combo's own entries.
constexpr DWORD_PTR kComboEmptyEntry = 0x80000000u;
constexpr DWORD_PTR kComboAddEditEntry = 0;

class CAddEditDlg : public CCeDialog {
 public:
  CAddEditDlg(CWnd* parent, CRecordListBase* list, const CString& caption, bool editOnDoubleTap);

  BOOL OnInitDialog() override;
  void OnOK() override;

  // After IDOK: the record of the item selected then, or null.
  CRecord* GetChosenRecord() const { return m_chosen; }
  CTreeCtrl& Tree() { return m_tree; }
  // The record of a tree item (null for the root and group items).
  CRecord* RecordOf(HTREEITEM item) const;

  void OnNew();
  void OnEdit();
  void OnDelete();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDblClickTree(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillTree(CRecord* select);
  HTREEITEM ParentItemFor(CRecord* record);
  void RaiseListsChanged();

  CRecordListBase* m_list;
  CString m_caption;
  bool m_editOnDoubleTap;
  CTreeCtrl m_tree;
  HTREEITEM m_rootItem = nullptr;
  std::map<std::u16string, HTREEITEM> m_groupItems;
  CRecord* m_chosen = nullptr;
};

class CAddEditCombo : public CComboBox {
 public:
  // Refills the box: the empty entry (when asked) with its text, the
  // "<Add/Edit>" entry (when asked), then the records not marked deleted;
  // order 1 ascending, 2 descending by description, else list order.
  void Fill(CRecordListBase* list, bool withAddEdit, bool withEmpty, const CString& emptyText, int order);
  // Selects the first entry whose record has the id (the empty entry matches
  // only kRecordIdNone); clears the selection when none does. The index, or -1.
  int SelectById(DWORD id);
  int SelectRecord(const CRecord* record) { return SelectById(record ? record->GetId() : kRecordIdNone); }
  CRecord* GetSelectedRecord() const;
  DWORD GetSelectedId() const;
  CRecordListBase* GetList() const { return m_list; }

  // When the "<Add/Edit>" entry is selected: opens the Add / Edit dialog over
  // the list and refills the box afterwards. True when it did.
  bool CheckAddEditChoice();

 private:
  CRecordListBase* m_list = nullptr;
  bool m_withAddEdit = true;
  bool m_withEmpty = false;
};

// For the dialogs that host CAddEditCombo boxes: a command from one of them
// first lets the box check for its "<Add/Edit>" entry.
void RouteAddEditComboCommand(WPARAM wParam, LPARAM lParam);

// A full-screen dialog whose combo boxes over record lists offer "<Add/Edit>".
class CRecordDialog : public CCeDialog {
 public:
  using CCeDialog::CCeDialog;

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // The setup message: exclamation icon, the caption given.
  void ShowSetupMessage(const char16_t* text, const CString& caption);
};

class CListItemSetupDlg : public CRecordDialog {
 public:
  CListItemSetupDlg(CWnd* parent, CRecord* record, const CString& kindName);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CRecord* m_record;
  CString m_kindName;
  CKeyboardEdit m_descEdit;
};

// Installs the list item setup dialog as the records' setup dialog runner.
void InstallListItemSetupDialog();
// The same, unless another runner is installed already.
void EnsureListItemSetupDialog();
