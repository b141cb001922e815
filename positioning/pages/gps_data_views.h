// GPS Data: live views of what the receiver sends. The fields of one chosen
// sentence (GGA, GLL, RMC or VTG) as a table of labels and values, or the
// satellites in view from the GSV sentences: a sky plot with a bar graph of
// their signal-to-noise ratios. Everything arrives as the parser's field
// records on the bus.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/ce_dialog.h"
#include "platform/gdi/afxgdi.h"
#include "platform/ui/controls.h"

constexpr UINT IDD_GPS_DATA = 2272;

class CGsvGraphWnd : public CWnd {
 public:
  static constexpr int kMaxSatellites = 12;
  static constexpr int kMaxSnr = 99;

  CGsvGraphWnd();
  using CWnd::Create;
  BOOL Create(CWnd* parent);
  // Stores one satellite and places its point on the sky plot; an SNR below
  // zero (or above kMaxSnr) means the satellite is not tracked.
  void SetSatellite(int index, int prn, int azimuth, int elevation, int snr);
  void SetCount(int count) { m_count = count; }
  int GetCount() const { return m_count; }
  POINT GetPlotPoint(int index) const { return m_plot[index]; }
  int GetRadius() const { return m_radius; }
  POINT GetCentre() const { return POINT{m_centreX, m_centreY}; }
  int GetSelectedPrn() const { return m_selectedPrn; }
  int GetTextHeight() const { return m_textHeight; }
  // The bar of satellite i as last painted: its length and colour number.
  int GetBarLength(int index) const { return m_barLength[index]; }
  int GetBarColourIndex(int index) const { return m_barColour[index]; }
  COLORREF GetBarColour(int k) const { return m_barColours[k]; }

  // The lowest and highest SNR seen in the run, shared by every graph.
  static void ResetSignalRange();

 protected:
  void OnPaint();
  BOOL OnEraseBkgnd(CDC* dc);
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  void PlacePoint(int index);
  void MakeFonts();
  void PaintSignalBars(CDC& dc);

  int m_radius = 0;
  int m_centreX = 0, m_centreY = 0;
  int m_count = 0;
  int m_prn[kMaxSatellites] = {};
  int m_azimuth[kMaxSatellites] = {};
  int m_elevation[kMaxSatellites] = {};
  int m_snr[kMaxSatellites] = {};
  bool m_hasSignal[kMaxSatellites] = {};
  POINT m_plot[kMaxSatellites] = {};
  int m_selectedPrn = -1;
  int m_selectedIndex = -1;
  int m_fontSize = 80;
  int m_textHeight = 0;
  int m_textAscent = 0;
  int m_internalLeading = 0;
  CFont m_labelFont, m_verticalFont;
  COLORREF m_barColours[17];
  int m_barLength[kMaxSatellites] = {};
  int m_barColour[kMaxSatellites] = {};
};

class CGpsDataView : public CWnd, public CMessageBusListener {
 public:
  enum : UINT { kSentenceBox = 201, kFieldTable = 202, kGraph = 203 };
  enum Choice { kGga = 1, kGll = 2, kRmc = 3, kVtg = 4, kGsvGraph = 5 };

  CGpsDataView() = default;
  ~CGpsDataView() override;
  // Creates the view hidden with its sentence box, table and graph.
  using CWnd::Create;
  BOOL Create(CWnd* parent);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  int GetChoice() const { return m_choice; }
  void Choose(int choice);
  CListCtrl& GetTable() { return m_table; }
  CGsvGraphWnd& GetGraph() { return m_graph; }
  CComboBox& GetSentenceBox() { return m_sentenceBox; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnSentenceChosen();
  DECLARE_MESSAGE_MAP()

 private:
  void FillLabels();
  void SetValue(int row, const char16_t* a, const char16_t* b = nullptr);
  void TakeGsv(const void* record);

  CComboBox m_sentenceBox;
  CListCtrl m_table;
  int m_choice = kGga;
  CGsvGraphWnd m_graph;
  int m_satellites = 0;
};

class CGpsDataDlg : public CCeDialog {
 public:
  explicit CGpsDataDlg(CWnd* parent);
  ~CGpsDataDlg() override;
  BOOL OnInitDialog() override;
  CGpsDataView* GetView() { return m_view; }

 private:
  CGpsDataView* m_view = nullptr;
};
