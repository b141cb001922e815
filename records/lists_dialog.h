// The Lists dialog: the maintenance entry for eleven master-data lists of
// the current project. Choosing a list opens the Add / Edit dialog over it.
#pragma once

#include "foundation/ui/ce_dialog.h"

constexpr UINT IDD_LISTS = 4065;
constexpr int IDC_LISTS_LIST = 101;
constexpr int IDC_LISTS_ADD_EDIT = 201;

class CRecordListBase;
class CResourceLists;

class CListsDlg : public CCeDialog {
 public:
  explicit CListsDlg(CWnd* parent);
  ~CListsDlg() override = default;

  BOOL OnInitDialog() override;
  void OnAddEdit();
  CListBox& List() { return m_list; }

  // The list that an entry's item data (1 to 11) names, loaded.
  static CRecordListBase* ListForEntry(CResourceLists& lists, DWORD_PTR itemData);

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDblclkList() { OnAddEdit(); }
  DECLARE_MESSAGE_MAP()

 private:
  CListBox m_list;
};
