// The legend dialogs: the legend window (classes with their colours, ranges
// and areas), Legend Setup (the column a layer's legend colours by) and the
// legend colours editor (class breaks, colours and ".lgd" templates).
#pragma once

#include "foundation/bus/message_bus.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/image_button.h"
#include "mapdoc/legend/legend.h"

constexpr UINT IDD_LEGEND_WINDOW = 1369;
constexpr UINT IDD_LEGEND_WINDOW_SMALL = 1414;
constexpr UINT IDD_LEGEND_SETUP = 1370;
constexpr UINT IDD_LEGEND_COLORS = 1460;
constexpr int IDC_LEGEND_GRID = 4000;
constexpr int IDC_LEGEND_COLUMN = 106;
constexpr int IDC_LEGEND_DISPLAY = 107;
constexpr int IDC_LEGEND_SETUP_COLORS = 201;
constexpr int IDC_LEGEND_ADD = 1023;
constexpr int IDC_LEGEND_REMOVE = 1024;
constexpr int IDC_LEGEND_LOAD = 1026;
constexpr int IDC_LEGEND_SAVE = 1027;

class CLegendWindow : public CCeDialog, public CMessageBusListener {
 public:
  CLegendWindow(CWnd* parent, CLegendBreakList& breaks, double totalProduct, CLegend& legend);

  BOOL OnInitDialog() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  CSpreadSheet& Grid() { return m_grid; }
  // Fills the grid from the legend's breaks.
  void Fill();

 private:
  CSpreadSheet m_grid;
  CFont m_font;
  CLegendBreakList& m_breaks;
  CLegend& m_legend;
  bool m_mapPageShown = true;
  double m_totalProduct;
  CString m_areaUnit;
};

class CLegendSetupDlg : public CCeDialog {
 public:
  CLegendSetupDlg(CWnd* parent, const CString& tablePath, bool rateLayer, std::int16_t* column, bool* display,
                  CLegend& legend);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnColumnChange();
  void OnSetupColors();
  DECLARE_MESSAGE_MAP()

 private:
  CLegend& m_legend;
  std::int16_t* m_column;
  bool* m_display;
  bool m_rateLayer;
  CString m_tablePath;
  int m_selected = -1;
  CButton m_displayBox;
  int m_displayValue = 0;
  CComboBox m_columns;
};

// The break grid: an edited "Under" value becomes "Over" of the row above.
class CLegendGrid : public CSpreadSheet {
 public:
  void UpdateCell(int row, int column) override;
};

class CLegendColorsDlg : public CCeDialog {
 public:
  CLegendColorsDlg(CWnd* parent, CLegend& legend);

  BOOL OnInitDialog() override;
  void OnOK() override;
  CLegendGrid& Grid() { return m_grid; }
  // Inserts a class row at row 2 (the Add button).
  void InsertClassRow();
  // Merges the highest finite class into the top class (the Remove button).
  void RemoveClassRow();
  // Stores the grid's breaks into the legend; false (with the message shown)
  // when the values do not rise from the bottom row up.
  bool StoreBreaks();

 protected:
  LRESULT OnCellTapped(WPARAM, LPARAM cell);
  void OnLoadTemplate();
  void OnSaveTemplate();
  DECLARE_MESSAGE_MAP()

 private:
  void Fill();
  void SetupRow(int row);
  void ApplyColumnWidths();
  void UpdateScrollRange();

  CLegendGrid m_grid;
  CFont m_font;
  CLegend& m_legend;
  CImageButton m_add;
  CImageButton m_remove;
};

// Runs the legend window of a legend, modally: none stays open, so there is
// nothing to refresh or close.
void ShowLegendWindow(CLegend& legend, CWnd* parent);
