// The dialogs of the current job: picking a field in the client, farm and
// field tree, a new job's identity, the job's notes, field conditions, the
// finish question, the open-job list, harvest and scale tickets.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/keyboard_dialog.h"
#include "records/list_dialogs.h"
#include "records/record_kinds.h"

class CJob;
class CJobBase;
class CJobNote;
class CFieldConditions;
class CHarvestInfo;
class CScaleTicket;
class CResourceLists;

constexpr UINT IDD_SELECT_FIELD = 4089;
constexpr UINT IDD_NEW_JOB = 4021;
constexpr UINT IDD_OPEN_JOB = 4060;
constexpr UINT IDD_JOB_NOTES = 4055;
constexpr UINT IDD_FIELD_CONDITIONS = 4041;
constexpr UINT IDD_JOB_FINISH = 4063;
constexpr UINT IDD_HARVEST = 4068;
constexpr UINT IDD_SCALE_TICKETS = 4067;
constexpr UINT IDD_CROP_SETUP = 4069;

// The New Field pop-up's commands.
constexpr UINT ID_NEW_CLIENT = 1001, ID_NEW_FARM = 1002, ID_NEW_FIELD = 1003;

// "- client\n  - farm\n    - field" for a field (the unassigned texts
// given), or the empty text when there is no field.
CString FieldCaption(CResourceLists* lists, CFieldRecord* field, const char16_t* noClient, const char16_t* noFarm);

class CSelectFieldDlg : public CCeDialog {
 public:
  CSelectFieldDlg(CWnd* parent, DWORD* fieldId, bool manageMode);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void FillTree();
  void OnNew();
  void OnEdit();
  void OnDelete();
  CTreeCtrl& Tree() { return m_tree; }
  // The tree item of a field, farm or client id (null: none).
  HTREEITEM FieldItem(DWORD id) const { return Find(m_fieldItems, id); }
  HTREEITEM FarmItem(DWORD id) const { return Find(m_farmItems, id); }
  HTREEITEM ClientItem(DWORD id) const { return Find(m_clientItems, id); }
  HTREEITEM UnassignedFarmItem(DWORD clientId) const { return Find(m_unassignedFarms, clientId); }
  int GetSelectedKind() const { return m_selectedKind; }
  bool IsChanged() const { return m_changed; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnSelChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  static HTREEITEM Find(const std::map<DWORD, HTREEITEM>& map, DWORD id);
  void TakeSelection();
  void SelectRecordItem(HTREEITEM item);
  HTREEITEM InsertItem(const CString& text, int image, DWORD data, HTREEITEM parent, bool sorted);
  HTREEITEM UnassignedClient(HTREEITEM root);

  DWORD* m_fieldId;
  bool m_manage;
  bool m_changed = false;
  CResourceLists* m_lists;
  CImageList m_images;  // "IDB_IMAGEMAP", the tree's pictures
  CTreeCtrl m_tree;
  HTREEITEM m_root = nullptr;
  HTREEITEM m_selectedItem = nullptr;
  DWORD m_selectedId = kRecordIdNone;
  int m_selectedKind = 0;
  std::map<DWORD, HTREEITEM> m_fieldItems, m_farmItems, m_clientItems, m_unassignedFarms;
};

class CNewJobDlg : public CRecordDialog {
 public:
  CNewJobDlg(CWnd* parent, CJob* job, bool fieldRecordMode);
  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnFieldButton();
  CFieldRecord* GetChosenField() const { return m_field; }
  CImageButton& FieldButton() { return m_fieldButton; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  // The client, farm and field button above the template's rows.
  static constexpr int kFieldButtonLeft = 58, kFieldButtonTop = 31, kFieldButtonWidth = 168, kFieldButtonHeight = 45;

  void FillLists();
  void FillVraKinds();
  void UpdateFieldButton();
  // On a short screen the template's rows move up to just below the field
  // button, so that the layout need not shrink them below their text.
  void CloseUpUnderFieldButton();

  CJob* m_job;
  CResourceLists* m_lists = nullptr;
  CFieldRecord* m_field = nullptr;
  CImageButton m_fieldButton;
  CFont m_font;
  bool m_fieldRecordMode;
  SYSTEMTIME m_date{};
  int m_sameSetup = 0;
  CAddEditCombo m_cropCombo;
  CAddEditCombo m_typeCombo;
  CComboBox m_vraCombo;
};

class CJobNotesDlg : public CRecordDialog {
 public:
  CJobNotesDlg(CWnd* parent, CJobNote* notes, CJobBase* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnQuickNoteSelected();
  DECLARE_MESSAGE_MAP()

 private:
  CJobNote* m_notes;
  CJobBase* m_job;
  CKeyboardEdit m_edit;
  CAddEditCombo m_combo;
  CString m_text;
  int m_addToList = 0;
};

// Shows a note read-only on the Notes layout.
class CNoteViewDlg : public CCeDialog {
 public:
  CNoteViewDlg(CWnd* parent, const CString& note);
  BOOL OnInitDialog() override;

 private:
  CString m_note;
  CKeyboardEdit m_edit;
};

class CFieldConditionsDlg : public CRecordDialog {
 public:
  CFieldConditionsDlg(CWnd* parent, CFieldConditions& conditions, CJobBase* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CFieldConditions& m_conditions;
  CJobBase* m_job;
  CAddEditCombo m_combos[4];
};

class CJobFinishDlg : public CCeDialog {
 public:
  CJobFinishDlg(CWnd* parent, bool* finished);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  bool* m_finished;
  int m_choice = 0;
};

// What the job page runs: the Job Finish question unless AutoCompleteJobs
// is on. False when the user cancelled; else the finished flag is set.
bool AskJobFinished(CWnd* parent, bool& finished);

class COpenJobDlg : public CCeDialog {
 public:
  // Kinds of the listed files.
  static constexpr int kWorkOrder = 1, kJob = 2, kScoutingJob = 3;

  explicit COpenJobDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

  void FillList();
  CListCtrl& List() { return m_list; }
  void OnClick(NMHDR* header, LRESULT* result);
  void OnDblClick(NMHDR* header, LRESULT* result);
  void OnChangeProject();
  void OnSupplySummary();
  void OnSensorCheck();
  int GetColumnWidthSetting(int column) const { return m_widths[column - 1]; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

 private:
  void LoadColumnWidths();
  void SaveColumnWidths();
  void AddFiles(const CString& folder, const char16_t* extension, int kind);

  CImageList m_images;  // "IDB_IMAGEMAP", the list's pictures
  CListCtrl m_list;
  int m_sensor = 0;
  int m_widths[4] = {0, 0, 0, 0};
};

class CHarvestDlg : public CCeDialog {
 public:
  CHarvestDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnScaleTickets();
  const CQuantity& GetArea() const { return m_area; }
  double GetTotal() const { return m_total; }

 protected:
  void OnAreaChange();
  void OnAverageChange();
  void OnTotalChange();
  DECLARE_MESSAGE_MAP()

 private:
  void SetReadOnlyState();
  void WriteTexts();
  void SetTextQuietly(int id, const CString& text);

  CHarvestInfo& m_harvest;
  CJob* m_job;
  CQuantity m_area;
  double m_total = 0.0;
  CUnitRecord* m_yieldUnit = nullptr;
  bool m_writing = false;
  CKeyboardEdit m_edits[3];
};

class CScaleTicketsDlg : public CCeDialog {
 public:
  CScaleTicketsDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

  void OnNew();
  void OnPrev();
  void OnNext();
  void OnDelete();
  void OnCropSetup();
  CSpreadSheet& Grid() { return m_grid; }
  CScaleTicket* GetCurrentTicket() const { return m_current; }
  int GetIndex() const { return m_index; }

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void ShowTicket();
  void SaveTicket();
  void BuildGrid();
  void ShowValues();

  CHarvestInfo& m_harvest;
  CJob* m_job;
  int m_count = 0;
  int m_index = 0;
  CScaleTicket* m_current = nullptr;
  CSpreadSheet m_grid;
  bool m_gridBuilt = false;
  CFont m_gridFont;
  CKeyboardEdit m_loadId;
  CImageButton m_del, m_prev, m_next;
};

class CCropSetupDlg : public CCeDialog {
 public:
  CCropSetupDlg(CWnd* parent, CHarvestInfo& harvest, CJob* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CHarvestInfo& m_harvest;
  CCommodityRecord* m_commodity;
  CKeyboardEdit m_edits[4];
};
