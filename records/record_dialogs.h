// The setup dialogs of the record kinds: client, farm, field, commodity,
// crop, equipment with its containers, and carrier.
#pragma once

#include "foundation/ui/grid/spreadsheet.h"
#include "records/list_dialogs.h"
#include "records/record_kinds.h"

class CResourceLists;

constexpr UINT IDD_CLIENT = 4090;
constexpr UINT IDD_FARM = 4091;
constexpr UINT IDD_FIELD = 4029;
constexpr UINT IDD_COMMODITY = 4033;
constexpr UINT IDD_CROP = 4031;
constexpr UINT IDD_EQUIPMENT = 4036;
constexpr UINT IDD_CONTAINERS = 4103;
constexpr UINT IDD_CARRIER = 4092;

// Runs the kind's dialog on the record; true on OK.
bool RunClientDialog(CWnd* parent, CClientRecord& record);
bool RunFarmDialog(CWnd* parent, CFarmRecord& record);
bool RunFieldDialog(CWnd* parent, CFieldRecord& record);
bool RunCommodityDialog(CWnd* parent, CCommodityRecord& record);
bool RunCropDialog(CWnd* parent, CCropRecord& record);
bool RunEquipmentDialog(CWnd* parent, CEquipmentRecord& record);
bool RunCarrierDialog(CWnd* parent, CCarrierRecord& record);

// Client, farm and field: description (edit 101), size (edit 102, farm and
// field), client combo 103, farm combo 104 (field).
class CPlaceDlg : public CRecordDialog {
 public:
  // kind: IDD_CLIENT, IDD_FARM or IDD_FIELD.
  CPlaceDlg(UINT kind, CWnd* parent, CRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnClientChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void FillFarms();
  bool DescTaken(const CString& desc, DWORD clientId, DWORD farmId);
  double SizeFromEdit() const;

  UINT m_kind;
  CRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_descEdit;
  CKeyboardEdit m_sizeEdit;
  CAddEditCombo m_clientCombo;
  CComboBox m_farmCombo;
  CString m_sizeShown;
  double m_sizeValue = 0.0;
};

class CCommodityDlg : public CRecordDialog {
 public:
  CCommodityDlg(CWnd* parent, CCommodityRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateLabel();
  DECLARE_MESSAGE_MAP()

 private:
  CCommodityRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_descEdit;
  CKeyboardEdit m_unitConvEdit;
  CAddEditCombo m_unitCombo;
  double m_unitConv = 0.0;
};

class CCropDlg : public CRecordDialog {
 public:
  CCropDlg(CWnd* parent, CCropRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdateName();
  DECLARE_MESSAGE_MAP()

 private:
  CCropRecord& m_record;
  CResourceLists* m_lists;
  CComboBox m_yearCombo;
  CAddEditCombo m_commodityCombo;
};

// The containers of an equipment record in a grid. It edits the list it is
// given; the Equipment dialog gives it a copy and keeps the copy only on OK.
class CContainersDlg : public CRecordDialog {
 public:
  CContainersDlg(CWnd* parent, CContainerList& containers, CResourceLists* lists, bool readOnly);
  BOOL OnInitDialog() override;
  void OnOK() override;
  CSpreadSheet& Grid() { return m_grid; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnCountChanged();
  DECLARE_MESSAGE_MAP()

 private:
  void SetRow(int row, const CEquipmentContainer& container, bool editable);
  void UpdateScrollBar();

  CContainerList& m_containers;
  CResourceLists* m_lists;
  bool m_readOnly;
  bool m_filling = false;
  CKeyboardEdit m_countEdit;
  CSpreadSheet m_grid;
  CCellChoiceList* m_unitChoices = nullptr;
};

class CEquipmentDlg : public CRecordDialog {
 public:
  CEquipmentDlg(CWnd* parent, CEquipmentRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;
  // The containers as edited so far (applied to the record on OK).
  const CContainerList& GetEditedContainers() const { return m_containers; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnContainers();
  void OnSections() {}
  DECLARE_MESSAGE_MAP()

 private:
  CEquipmentRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_descEdit;
  CKeyboardEdit m_widthEdit;
  CAddEditCombo m_chargeCombo;
  CAddEditCombo m_iconCombo;
  CContainerList m_containers;
  CString m_widthShown;
};

class CCarrierDlg : public CRecordDialog {
 public:
  CCarrierDlg(CWnd* parent, CCarrierRecord& record);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void UpdatePerArea();
  DECLARE_MESSAGE_MAP()

 private:
  CCarrierRecord& m_record;
  CResourceLists* m_lists;
  CKeyboardEdit m_descEdit;
  CAddEditCombo m_unitCombo;
};
