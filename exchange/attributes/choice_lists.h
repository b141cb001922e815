// CChoiceLists: the program's pick lists, named lists of values that
// attribute fields offer as choices, kept in ".\Choice.ini": one section per
// list, the key "__typable" ("0": only listed values), every other key one
// value. Older files held the values as the values of keys C0, C1, ...; such
// a list is converted when it is read.
//
// The Pick List Setup dialog, its list editor and the New Value dialog edit
// the store.
#pragma once

#include <memory>
#include <vector>

#include "foundation/formats/ini_file.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"

class CChoiceLists {
 public:
  // Opens ".\Choice.ini"; a missing file gives an empty store.
  CChoiceLists();
  // Writes the file when it was changed.
  ~CChoiceLists();
  CChoiceLists(const CChoiceLists&) = delete;
  CChoiceLists& operator=(const CChoiceLists&) = delete;

  std::vector<CString> GetLists();
  bool HasList(const CString& name);
  // The list's values; empty when there is no such list (see HasList).
  std::vector<CString> ReadList(const CString& name);
  void AddList(const CString& name);
  void DeleteList(const CString& name);
  bool IsTypable(const CString& name) const;
  void SetTypable(const CString& name, bool typable);
  // Adds the value (the section is made when missing). An empty value adds
  // nothing, nor does one that the file cannot hold as a key: one that
  // begins with "[", holds "=" or a control character, or is "__typable".
  void WriteEntry(const CString& name, const CString& value);
  void Reload();
  bool Save();

 private:
  std::unique_ptr<CIniFile> m_ini;
};

constexpr UINT IDD_PICK_LISTS = 1344;
constexpr UINT IDD_PICK_LIST_VALUE = 1345;
constexpr UINT IDD_PICK_LIST_EDIT = 1346;
constexpr int IDC_PICK_LISTS = 101;
constexpr int IDC_PICK_NEW = 102;
constexpr int IDC_PICK_EDIT = 103;
constexpr int IDC_PICK_DELETE = 104;
constexpr int IDC_PICK_NAME = 100;
constexpr int IDC_PICK_VALUES = 101;
constexpr int IDC_PICK_TYPABLE = 201;
constexpr int IDC_PICK_NEW_VALUE = 101;

class CPickListsDlg : public CCeDialog {
 public:
  CPickListsDlg(CWnd* parent, CChoiceLists& lists);
  BOOL OnInitDialog() override;

 protected:
  void OnSelectionChange();
  void OnNew();
  void OnEdit();
  void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  CListBox& Names() { return *static_cast<CListBox*>(GetDlgItem(IDC_PICK_LISTS)); }
  void Store(const CString& name, const std::vector<CString>& values, bool typable);
  void UpdateButtons();

  CChoiceLists& m_lists;
};

class CPickListEditDlg : public CCeDialog {
 public:
  // Edits copies: the caller stores them after IDOK, the name with its
  // blanks made underscores. existing: the names of the lists there are, for
  // the duplicate test.
  CPickListEditDlg(CWnd* parent, CString& name, std::vector<CString>& values, bool& typable,
                   std::vector<CString> existing);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void OnSelectionChange();
  void OnNewValue();
  void OnDeleteValue();
  DECLARE_MESSAGE_MAP()

 private:
  CListBox& Values() { return *static_cast<CListBox*>(GetDlgItem(IDC_PICK_VALUES)); }

  CString& m_name;
  std::vector<CString>& m_values;
  bool& m_typable;
  CString m_startName;
  std::vector<CString> m_existing;
  CKeyboardEdit m_nameBox;
};

class CNewValueDlg : public CCeDialog {
 public:
  CNewValueDlg(CWnd* parent, CString& value);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CString& m_value;
  CKeyboardEdit m_valueBox;
};

// Makes the program's store (read at once) and hands it to the attribute
// templates; RemoveChoiceLists saves and deletes it.
void InstallChoiceLists();
void RemoveChoiceLists();
// The Pick List Setup dialog over the program's store, saved afterwards.
void RunPickListSetup(CWnd* parent);
