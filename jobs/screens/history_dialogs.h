// A field's history from the project's history tables, one operation's
// regions with their inputs, the attribute template list and the choice of
// attributes drawn as text.
#pragma once

#include <list>
#include <vector>

#include "foundation/text/time_utils.h"
#include "foundation/ui/ce_dialog.h"
#include "records/record_kinds.h"

class CAttributeDefList;
class CResourceLists;

constexpr UINT IDD_FIELD_HISTORY = 4116;
constexpr UINT IDD_JOB_DATA = 4117;
constexpr UINT IDD_TEMPLATE_LIST = 1391;
constexpr UINT IDD_TEXT_DISPLAY = 1393;

// One input of a region: a supply id, or -2 for the harvested crop.
struct CFieldHistoryValue {
  int input = 0;
  DWORD commodityId = kRecordIdNone;
  double area = 0.0;
  double quantity = 0.0;
  double unitCost = 0.0;
};
struct CFieldHistoryEntry {
  int region = 0;
  CString note;
  std::vector<CFieldHistoryValue> inputs;
};
using CFieldHistoryEntryList = std::vector<CFieldHistoryEntry>;
struct CFieldHistoryGroup {
  int operation = 0;
  DWORD cropId = kRecordIdNone;
  DWORD typeId = kRecordIdNone;
  TimeValue date = 0;
  CFieldHistoryEntryList regions;
};
using CFieldHistoryGroupList = std::list<CFieldHistoryGroup>;

// Reads the operations of a field from "Regions.dbf" and "Inputs.dbf" of the
// history folder, in date order; empty when either table is missing.
CFieldHistoryGroupList LoadFieldHistory(const CString& historyFolder, DWORD fieldId, CResourceLists* lists);

class CFieldHistoryDlg : public CCeDialog {
 public:
  CFieldHistoryDlg(CWnd* parent, DWORD fieldId);
  BOOL OnInitDialog() override;
  void OnViewHistory();
  void OnSelectField();
  CTreeCtrl& Tree() { return m_tree; }
  const CFieldHistoryGroupList& History() const { return m_history; }
  CImageButton& CaptionButton() { return m_caption; }

 protected:
  void OnSelChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void UpdateFieldCaption();
  void FillTree();

  DWORD m_fieldId;
  CResourceLists* m_lists;
  CFieldHistoryGroupList m_history;
  CImageList m_images;  // "IDB_IMAGEMAP", the tree's pictures
  CTreeCtrl m_tree;
  CImageButton m_caption;
  CFont m_font;
};

class CJobDataDlg : public CCeDialog {
 public:
  CJobDataDlg(CWnd* parent, const CFieldHistoryEntryList& regions);
  BOOL OnInitDialog() override;
  void OnPrev();
  void OnNext();
  CTreeCtrl& Tree() { return m_tree; }

 protected:
  void OnSelChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillTree();
  void UpdateNavigation();

  const CFieldHistoryEntryList& m_regions;
  int m_index = 1;
  HTREEITEM m_notesItem = nullptr;
  CImageList m_images;
  CTreeCtrl m_tree;
  CImageButton m_prev;
  CImageButton m_next;
};

class CTemplateDlg : public CCeDialog {
 public:
  // defs: the new log layer's attribute list, or null to manage the templates.
  CTemplateDlg(CWnd* parent, CAttributeDefList* defs);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnNew();
  void OnEdit();
  void OnDelete();
  void UpdateButtons();
  CListBox& List() { return m_list; }
  // The name New proposes: "Template %d" from the entry count + 1, moved on
  // past names the store already holds.
  CString ProposeName() const;

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  int AddEntry(const CString& text, int value);
  CAttributeDefList* m_defs;
  CListBox m_list;
  bool m_listsChanged = false;
};

class CTextDisplayDlg : public CCeDialog {
 public:
  static constexpr int kMaxItems = 10;
  CTextDisplayDlg(CWnd* parent, const CString& tablePath, DWORD flags, int* chosen, bool* opaque);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CListBox& List() { return m_list; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CString m_tablePath;
  DWORD m_flags;
  int* m_chosen;
  bool* m_opaque;
  int m_radio = 0;
  CListBox m_list;
};
