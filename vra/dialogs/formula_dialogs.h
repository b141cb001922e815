// The custom formula dialogs: the list of the library's custom formulas,
// the set-up of one formula with its table of breaks, and the graph of a
// real-time job's rate curve.
#pragma once

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/keyboard_dialog.h"
#include "vra/real_time_job.h"

class CCustomFormula;

constexpr UINT IDD_CUSTOM_FORMULAS = 4140;
constexpr UINT IDD_CUSTOM_FORMULA_SETUP = 2331;
constexpr UINT IDD_FORMULA_GRAPH = 2333;

class CCustomFormulasDlg : public CCeDialog {
 public:
  explicit CCustomFormulasDlg(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnSelChange();
  void OnNew();
  void OnEdit();
  void OnDelete();

 protected:
  void FillList();
  DECLARE_MESSAGE_MAP()
  const CCustomFormula* m_selection = nullptr;
};

// The break table: rows highest range first, columns Over, Under and Rate.
// A changed Under value becomes the Over value of the row above, whether
// the user typed it or the dialog set it.
class CFormulaBreakGrid : public CSpreadSheet {
 public:
  void UpdateCell(int row, int column) override;
  // The Under cell's value is copied into the Over cell of the row above.
  void CopyUnderUp(int row);
};

class CCustomFormulaSetupDlg : public CCeDialog {
 public:
  CCustomFormulaSetupDlg(CWnd* parent, CCustomFormula& formula, bool nameReadOnly);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnAdd();
  void OnRemove();
  void OnUnitsOfChange();
  CFormulaBreakGrid& Grid() { return m_grid; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void FillGrid();
  void FillUnits();
  void InsertRow();
  DECLARE_MESSAGE_MAP()

  CCustomFormula& m_formula;
  bool m_nameReadOnly;
  bool m_unitsOfProduct;
  CKeyboardEdit m_nameEdit;
  CFormulaBreakGrid m_grid;
  CImageButton m_add;
  CImageButton m_remove;
};

// The y axis of the graph: grid step, top value and label decimals. A
// maximum of 0 or below gives the axis 0 to 1.
struct FormulaGraphScale {
  double step;
  double top;
  int precision;
};
FormulaGraphScale ComputeFormulaGraphScale(double maximum);

class CFormulaGraphDlg : public CCeDialog {
 public:
  CFormulaGraphDlg(CWnd* parent, const CRealTimeJob& job);
  BOOL OnInitDialog() override;
  void OnUnitsChange();
  void OnPaint();

 protected:
  DECLARE_MESSAGE_MAP()
  CRealTimeJob m_job;
  int m_numerator;
  int m_denominator;
  bool m_convert = true;
  bool m_ready = false;
};
