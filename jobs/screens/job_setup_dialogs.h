// What works in a job's operation and what it charged: the Job Setup grid
// with its people, equipment, loads and harvest, the metered equipment's
// starting reading, the application width, and the Units Charged grid.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/keyboard_dialog.h"
#include "platform/types.h"

class CJob;
class CJobBase;
class CJobRegion;
class CJobPerson;
class CJobEquipment;
class CJobLoad;
class CJobSupply;
class CJobTankMix;

constexpr UINT IDD_JOB_SETUP = 4022;
constexpr UINT IDD_METERED_EQUIPMENT = 4061;
constexpr UINT IDD_APP_WIDTH = 4062;
constexpr UINT IDD_UNITS_CHARGED = 4047;
constexpr int IDC_JOBSETUP_PEOPLE = 101, IDC_JOBSETUP_EQUIPMENT = 102, IDC_JOBSETUP_SUPPLY = 103,
              IDC_JOBSETUP_HARVEST = 104, IDC_JOBSETUP_DELETE = 150;

class CJobSetupDlg : public CCeDialog {
 public:
  // Row kinds.
  static constexpr int kPerson = 1, kEquipment = 2, kSupply = 3, kTankMix = 4, kContainer = 5, kHarvest = 8;
  struct RowTag {
    int kind = 0;
    CJobPerson* person = nullptr;
    CJobEquipment* equipment = nullptr;
    CJobLoad* load = nullptr;
    DWORD container = 0x80000000u;
  };

  CJobSetupDlg(CWnd* parent, CJob* job, CJobRegion* region, CJobRegion* previous, bool twoRows);
  BOOL OnInitDialog() override;

  void FillGrid();
  void OnPeople();
  void OnEquipment();
  void OnSupply();
  void OnHarvest();
  void OnDelete();
  void OnRowEvent(int row);
  CSpreadSheet& Grid() { return m_grid; }
  const std::vector<RowTag>& Rows() const { return m_rows; }
  // The tag of the grid's current row, or null.
  const RowTag* CurrentTag() const;

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  DECLARE_MESSAGE_MAP()

 private:
  void SelectEquipmentRow(DWORD equipmentId, bool loadsToo);
  void AddRow(const RowTag& tag, const CString& text, double indent, bool number, double value, const CString& unit);
  // The row's icon by its kind: people, equipment, supply (supplies, tank
  // mixes and container headings) or harvest.
  CBitmapImage* IconOf(int kind);
  bool RunLoadSetup(CJobLoad& load);

  CJob* m_job;
  CJobRegion* m_region;
  CJobRegion* m_previous;
  bool m_twoRows;
  CFont m_font;
  CSpreadSheet m_grid;
  std::vector<RowTag> m_rows;
  CImageButton m_buttons[5];
  CBitmapImage m_icons[4];
};

class CMeteredEquipmentDlg : public CCeDialog {
 public:
  CMeteredEquipmentDlg(CWnd* parent, CJobEquipment* entry);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CJobEquipment* m_entry;
  CKeyboardEdit m_edit;
};

class CAppWidthDlg : public CCeDialog {
 public:
  CAppWidthDlg(CWnd* parent, double* width);
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  double* m_width;
  CKeyboardEdit m_edit;
};

class CUnitsChargedDlg : public CCeDialog {
 public:
  static constexpr int kPerson = 1, kEquipment = 2, kSupply = 3, kTankMix = 4;

  CUnitsChargedDlg(CWnd* parent, CJobRegion* region, CJobBase* job);
  ~CUnitsChargedDlg() override;

  void AddPerson(CJobPerson* person);
  void AddEquipment(CJobEquipment* equipment);
  void AddEquipmentSupply(CJobSupply* supply, CJobEquipment* equipment);
  void AddEquipmentTankMix(CJobTankMix* tankMix, CJobEquipment* equipment);

  BOOL OnInitDialog() override;
  void OnOK() override;
  CSpreadSheet& Grid() { return m_grid; }
  // The value row of an entry's label row (grid rows), -1 when none: for tests.
  int ValueRowOf(const void* entry) const;

 protected:
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  struct Row {
    int kind = 0;
    CJobPerson* person = nullptr;
    CJobEquipment* equipment = nullptr;
    CJobLoad* load = nullptr;
    int labelRow = 0;
  };
  void Recompute(int valueRow, int column);
  const Row* RowAtLabel(int labelRow) const;
  void SetValueCell(int row, int column, double value);
  void SetTextCell(int row, int column, const CString& text, bool bold, bool header);

  CJobRegion* m_region;
  CJobBase* m_job;
  std::vector<CJobPerson*> m_people;
  std::vector<CJobEquipment*> m_equipment;
  std::vector<std::pair<CJobLoad*, CJobEquipment*>> m_loads;
  std::vector<Row> m_rowTags;
  CSpreadSheet m_grid;
  CFont m_normal, m_bold;
};
