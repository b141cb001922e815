// What the program knows about supplies and tank mixes: the supply record's
// setup and units, the carrier and pests of a supply loaded in a job, the
// tank mix record with its ingredients, and the Select Supply tree that
// creates, edits, deletes and picks them.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "foundation/ui/grid/spreadsheet.h"
#include "records/list_dialogs.h"
#include "records/record_kinds.h"

class CJobBase;
class CJobSupply;

constexpr UINT IDD_SUPPLY_SETUP = 4037;
constexpr UINT IDD_SUPPLY_UNITS = 4043;
constexpr UINT IDD_SUPPLY_CARRIER = 4051;
constexpr UINT IDD_PESTS = 4046;
constexpr UINT IDD_TANK_MIX_SETUP = 4074;
constexpr UINT IDD_TANK_MIX_INGREDIENTS = 4095;
constexpr UINT IDD_SELECT_SUPPLY = 4096;

class CSupplySetupDlg : public CRecordDialog {
 public:
  CSupplySetupDlg(CWnd* parent, CSupplyRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnKeepChemicals();
  void OnRestrictedUse();
  void OnUnits();
  void OnCarrier();
  void OnPests();
  DECLARE_MESSAGE_MAP()

 private:
  void ApplyCheckRule();

  CSupplyRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_nameEdit;
  CAddEditCombo m_typeCombo;
};

class CSupplyUnitsDlg : public CRecordDialog {
 public:
  CSupplyUnitsDlg(CWnd* parent, CSupplyRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateLabels();
  DECLARE_MESSAGE_MAP()

 private:
  CSupplyRecord& m_record;
  CResourceLists* m_lists;
  CAddEditCombo m_purchCombo;
  CAddEditCombo m_distribCombo;
  CKeyboardEdit m_convEdit;
};

// The carrier of a supply loaded in a job; the first carrier chosen for a
// supply becomes the supply record's default.
class CSupplyCarrierDlg : public CRecordDialog {
 public:
  CSupplyCarrierDlg(CWnd* parent, CJobSupply& entry, CJobBase* job);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateUnitLabel();
  DECLARE_MESSAGE_MAP()

 private:
  CJobSupply& m_entry;
  CResourceLists* m_lists;
  CAddEditCombo m_carrierCombo;
  CKeyboardEdit m_rateEdit;
};

// The pests of a supply entry, or of a supply record when no entry is given.
class CPestsDlg : public CRecordDialog {
 public:
  CPestsDlg(CWnd* parent, CSupplyRecord* record, CJobSupply* entry);
  ~CPestsDlg() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  CListBox& List() { return m_list; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnEdit();
  DECLARE_MESSAGE_MAP()

 private:
  void Fill();
  void SaveSelection();

  CSupplyRecord* m_record;
  CJobSupply* m_entry;
  std::unique_ptr<CJobSupply> m_temporary;
  CResourceLists* m_lists;
  CListBox m_list;
};

class CTankMixDlg : public CRecordDialog {
 public:
  CTankMixDlg(CWnd* parent, CTankMixRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateLabels();
  void OnIngredients();
  DECLARE_MESSAGE_MAP()

 private:
  int ChosenFormat() const;

  CTankMixRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_nameEdit;
  CKeyboardEdit m_totalEdit;
  CAddEditCombo m_carrierCombo;
  CIngredientList m_ingredients;
};

class CTankMixIngredientsDlg : public CRecordDialog {
 public:
  CTankMixIngredientsDlg(CWnd* parent, CIngredientList& ingredients, bool editable, int format,
                         CResourceLists* lists);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CSpreadSheet& Grid() { return m_grid; }
  void OnAddSupply();
  void OnRemoveSupply();

 protected:
  LRESULT OnCellTapped(WPARAM, LPARAM cell);
  DECLARE_MESSAGE_MAP()

 private:
  void SetRow(int row, DWORD supplyId, double amount);
  void LayOut();

  CIngredientList& m_ingredients;
  bool m_editable;
  int m_format;
  CResourceLists* m_lists;
  CSpreadSheet m_grid;
  CFont m_font;
  int m_tappedRow = -1;  // the body row the user tapped last, -1 for none
};

class CSelectSupplyDlg : public CCeDialog {
 public:
  CSelectSupplyDlg(CWnd* parent, CRecordList<CSupplyRecord>* supplies, CRecordList<CTankMixRecord>* tankMixes);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CRecord* GetResult() const { return m_result; }
  CTreeCtrl& Tree() { return m_tree; }
  void OnNew();
  void OnEdit();
  void OnDelete();

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnDblClickTree(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  void FillTree();
  HTREEITEM GroupItem(const CString& name, bool tankMixGroup);
  CRecord* RecordOf(HTREEITEM item) const;
  bool IsTankMixItem(HTREEITEM item) const;
  void RaiseListsChanged();

  CRecordList<CSupplyRecord>* m_supplies;
  CRecordList<CTankMixRecord>* m_tankMixes;
  CTreeCtrl m_tree;
  HTREEITEM m_root = nullptr;
  std::map<std::u16string, HTREEITEM> m_groups;
  CRecord* m_result = nullptr;
};
