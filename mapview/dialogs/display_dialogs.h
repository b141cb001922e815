// The six display settings dialogs of the settings menu: background layers,
// logged boundaries, the reference grid, the position marker, logged paths
// and logged points. Each edits a few display settings; OK stores them,
// tells the map document about changed layer colours (BusDisplaySettings)
// and saves the settings. Cancel changes nothing.
#pragma once

#include <memory>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/color_swatch.h"
#include "foundation/ui/keyboard_dialog.h"

constexpr UINT IDD_BACKGROUND_DISPLAY = 1350;
constexpr UINT IDD_BOUNDARY_DISPLAY = 1352;
constexpr UINT IDD_GRID_DISPLAY = 1354;
constexpr UINT IDD_POSITION_MARKER = 1355;
constexpr UINT IDD_PATH_DISPLAY = 1357;
constexpr UINT IDD_POINT_DISPLAY = 1358;

// The marker pictures beside the shape buttons, 13 x 13.
constexpr UINT IDB_MARKER1 = 1434;
constexpr UINT IDB_MARKER2 = 1438;
constexpr UINT IDB_MARKER3 = 1435;
constexpr UINT IDB_MARKER4 = 1436;
constexpr UINT IDB_MARKER5 = 1433;
constexpr UINT IDB_MARKER6 = 1437;

// Which texts a colour list takes (the dialogs number their colour names
// apart) and its extra first item.
enum class ColourListKind { kBackground, kBoundary, kGrid, kPath, kPoints };
enum class ColourListExtra { kNone, kTransparent, kInverse };

// The value of a colour list without a selection, and of its Transparent
// and Inverse of map items.
constexpr COLORREF kNoColour = 0xFFFFFFFFu;

// Bits per pixel of the display; the colour lists offer only greys below 5.
int GetDisplayColorDepth();
void SetDisplayColorDepth(int bits);

class CDisplayDialogBase : public CCeDialog {
 public:
  CDisplayDialogBase(UINT templateId, CWnd* parent);
  ~CDisplayDialogBase() override;
  // The base's set-up, then the template's controls spread across the
  // screen's width (their rows stay).
  BOOL OnInitDialog() override;

 protected:
  // Fills the list with the colours that apply and selects the current one
  // (no selection when the list does not offer it).
  void FillColourList(int listId, ColourListKind kind, ColourListExtra extra, COLORREF current);
  // The selected item's colour, kNoColour without a selection.
  COLORREF ListColour(int listId);
  // The swatch over the static control of that id.
  CColorSwatch& Swatch(int id);
  // The number box over the edit control of that id, opening the keyboard
  // on its numbers.
  void MakeNumberBox(int id, const CString& caption);
  void SetItemText(int id, const CString& text) { SetDlgItemText(id, text.GetString()); }
  bool IsChecked(int id) const { return IsDlgButtonChecked(id) == BST_CHECKED; }
  void Enable(int id, bool on);
  void Show(int id, bool on);
  // Reads the controls; false (the dialog stays open) when a value is bad.
  bool ReadControls() { return UpdateData(TRUE) != FALSE; }
  void Finish();

 private:
  std::unique_ptr<CColorSwatch> m_swatches[8];
  int m_swatchIds[8] = {};
  std::unique_ptr<CKeyboardEdit> m_numberBoxes[2];
  int m_boxCount = 0;
};

class CBackgroundDisplayDialog : public CDisplayDialogBase {
 public:
  explicit CBackgroundDisplayDialog(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnPolygonColour();
  void OnLineColour();
  void OnPointColour();
  DECLARE_MESSAGE_MAP()

 private:
  double m_width;
};

// Boundary (with the tolerance controls) and Path share their layout.
class CLineDisplayDialog : public CDisplayDialogBase {
 public:
  CLineDisplayDialog(UINT templateId, CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnActualColour();
  void OnOffsetColour();
  void OnActualClicked();
  void OnOffsetClicked();
  void OnToleranceClicked();
  DECLARE_MESSAGE_MAP()

  bool IsBoundary() const { return m_boundary; }

 private:
  bool m_boundary;
  double m_width;
};

class CBoundaryDisplayDialog : public CLineDisplayDialog {
 public:
  explicit CBoundaryDisplayDialog(CWnd* parent) : CLineDisplayDialog(IDD_BOUNDARY_DISPLAY, parent) {}
};

class CPathDisplayDialog : public CLineDisplayDialog {
 public:
  explicit CPathDisplayDialog(CWnd* parent) : CLineDisplayDialog(IDD_PATH_DISPLAY, parent) {}
};

class CGridDisplayDialog : public CDisplayDialogBase {
 public:
  explicit CGridDisplayDialog(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnColour();
  DECLARE_MESSAGE_MAP()

 private:
  double m_size;
};

class CPositionMarkerDialog : public CDisplayDialogBase {
 public:
  explicit CPositionMarkerDialog(CWnd* parent);
  ~CPositionMarkerDialog() override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnColour();
  DECLARE_MESSAGE_MAP()

 private:
  double m_size;
  HBITMAP m_pictures[6] = {};
};

class CPointDisplayDialog : public CDisplayDialogBase {
 public:
  explicit CPointDisplayDialog(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnColour();
  DECLARE_MESSAGE_MAP()

 private:
  double m_size;
};
