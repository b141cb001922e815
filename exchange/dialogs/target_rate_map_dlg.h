// The Target Rate Map dialogs: when a polygon shapefile opens as a
// prescription (rate) layer they ask which numeric column of its table holds
// the target rate, and in which coordinate system the file lies.
//   CTargetRateMapDlg   - one rate channel: one data column.
//   CShapeReaderGridDlg - Multi-Product VRA: per channel a data column or a
//                         flat default rate, in a grid.
// The caller keeps the results; the dialogs store nothing themselves.
#pragma once

#include <cstdint>

#include "exchange/dialogs/coord_sys_dlg.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/gdi/afxgdi.h"

constexpr UINT IDD_TARGET_RATE_MAP = 1387;
constexpr UINT IDD_TARGET_RATE_GRID = 2254;
constexpr int IDC_RATE_DATA_ITEM = 106;
constexpr int IDC_RATE_CHANNELS = 201;
constexpr int IDC_RATE_GRID = 202;

// The grid's columns.
enum RateGridColumn { kRateColChannel = 0, kRateColVariable = 1, kRateColDefault = 2, kRateColData = 3 };

class CTargetRateMapDlg : public CCoordSysDlgBase {
 public:
  // column: where the chosen 1-based field number goes on OK.
  CTargetRateMapDlg(CWnd* parent, const CString& path, std::int32_t* system, std::int32_t* datum, std::int32_t* zone,
                    std::int16_t* column);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

  std::int16_t* m_column;
  int m_selection = -1;
};

class CShapeReaderGridDlg : public CCoordSysDlgBase {
 public:
  // channels, columns[2] and rates[2] are the caller's: read at the start
  // and written on OK.
  CShapeReaderGridDlg(CWnd* parent, const CString& path, std::int32_t* system, std::int32_t* datum,
                      std::int32_t* zone, std::int32_t* channels, std::int16_t* columns, double* rates);
  ~CShapeReaderGridDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The numeric fields of the layer's table as the grid's column choices.
  void ListNumericColumns();
  // Sizes the grid to the channel count and shows every channel's values.
  void FillGrid();
  // Takes the default rates and the data columns of the rows back.
  void ReadGrid();
  void OnChannelsChanged();
  LRESULT OnToggleVariable(WPARAM row, LPARAM column);

  CSpreadSheet& GetGrid() { return m_grid; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  DECLARE_MESSAGE_MAP()

  std::int32_t* m_channels;
  std::int16_t* m_columns;
  double* m_rates;
  bool m_variable[2];
  int m_channelIndex = 0;
  CCellChoiceList m_columnChoices;
  CSpreadSheet m_grid;
  CFont m_font;
  CBitmapImage m_checkOn;
  CBitmapImage m_checkOff;
};

// Makes the shapefile reader ask with these dialogs when it opens a rate layer.
void InstallTargetRateMapDialogs();
