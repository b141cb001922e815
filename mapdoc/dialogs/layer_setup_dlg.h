// The Layer Setup and Template Setup dialogs: one class that edits an
// attribute definition list, either a layer's attribute table (dialog 1368)
// or an attribute template with its name (dialog 1392). The target list
// changes only on OK.
#pragma once

#include <list>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/keyboard_dialog.h"
#include "mapdoc/templates/attribute_template.h"

constexpr UINT IDD_LAYER_SETUP = 1368;
constexpr UINT IDD_TEMPLATE_SETUP = 1392;
constexpr int IDC_SETUP_TEMPLATE_NAME = 100;
constexpr int IDC_SETUP_ATTRIBUTES = 101;
constexpr int IDC_SETUP_NAME = 102;
constexpr int IDC_SETUP_TYPE = 103;
constexpr int IDC_SETUP_SIZE = 104;
constexpr int IDC_SETUP_DEFAULT = 105;
constexpr int IDC_SETUP_DEFAULT_CHOICE = 106;
constexpr int IDC_SETUP_NAME_LABEL = 202;
constexpr int IDC_SETUP_TYPE_LABEL = 203;
constexpr int IDC_SETUP_SIZE_LABEL = 204;
constexpr int IDC_SETUP_DEFAULT_LABEL = 205;
constexpr int IDC_SETUP_ADD = 301;
constexpr int IDC_SETUP_DELETE = 302;
// The value of the separator in the type list.
constexpr int kTypeSeparator = 2147483647;
// Inside the dialogs a pick-list attribute carries 513 + its list's index.
constexpr int kPickListKindBase = 513;

class CLayerSetupDlg : public CCeDialog {
 public:
  // The layer form over a definition list.
  CLayerSetupDlg(CWnd* parent, CAttributeDefList& defs);
  // The template form over a template (its name and definitions).
  CLayerSetupDlg(CWnd* parent, CAttributeTemplate& tmpl);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnSelectionChange();
  void OnTypeChange();
  void OnNameChange();
  void OnAdd();
  void OnDelete();
  DECLARE_MESSAGE_MAP()

 private:
  bool IsTemplateForm() const { return m_template != nullptr; }
  void FillTypeList();
  // Stores the controls into the attribute being edited, then shows the
  // list box's selection.
  void CommitAndLoad();
  void Commit();
  void Load();
  void LayoutForKind(int kind);
  void SelectKind(int kind);
  int SelectedKind() const;
  CAttributeDef* DefAt(int index) const;
  void ReplaceEntry(int index, const CString& text);
  // The first entry whose name is empty, repeated, or would not survive in a
  // table header or the template file; -1 when all are good.
  int FindInvalidName() const;

  CAttributeTemplate* m_template = nullptr;
  CAttributeDefList& m_target;
  std::list<CAttributeDef> m_work;
  int m_editing = -1;
  int m_lastType = -1;
  bool m_filling = false;
  CKeyboardEdit m_templateName;
  CListBox m_list;
  CKeyboardEdit m_name;
  CComboBox m_type;
  CKeyboardEdit m_size;
  CKeyboardEdit m_default;
  CKeyboardComboBox m_defaultChoice;
};

// Runs Layer Setup on a layer's attribute table: the table is rebuilt,
// keeping its records, only when the dialog ends with OK. True when it was.
bool EditLayerAttributes(CWnd* parent, const CString& tablePath);
// Runs Template Setup on a template; true on OK.
bool EditAttributeTemplate(CWnd* parent, CAttributeTemplate& tmpl);
// Finds the template or adds it; the user is offered to edit a new one.
CAttributeTemplate* FindOrAddTemplateOfferingToEdit(CTemplateStore& store, const CString& name);
// Finds (or adds, offering to edit it) the template of that name in the
// program's store and rebuilds the attribute table to its definitions,
// records not kept. False without a store or when the table was not rebuilt.
bool ApplyAttributeTemplate(const CString& templateName, const CString& attributeTable);
