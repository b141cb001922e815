// CSpreadSheet: the program's table control. A child window that shows a
// rectangular array of typed cells (text, number, date, choice, image button),
// edits the current cell in place and tells its owner about commits and taps.
//
// Messages to the owner (row and column packed as row | column << 16):
//   kSheetValueStored (0x721): wParam 1, sent: the text editor's value was stored;
//                              wParam 0, posted: the choice editor's value was stored.
//   kSheetCellTapped  (0x722): wParam 1, sent: pressed and released on one cell.
//   kSheetCellDoubleTapped (0x723): wParam 1, sent: a double tap on a cell.
//   kSheetImageButton (0x6BD): wParam row, lParam column, sent: an image-button
//                              cell was released over while pressed.
#pragma once

#include <cstdint>

#include "foundation/containers/linked_list.h"
#include "foundation/ui/grid/sheet_cell.h"
#include "platform/cstring.h"
#include "platform/types.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

constexpr UINT kSheetValueStored = 0x721;
constexpr UINT kSheetCellTapped = 0x722;
constexpr UINT kSheetCellDoubleTapped = 0x723;
constexpr UINT kSheetImageButton = 0x6BD;
// From the editors to the grid: a key the grid moves on (wParam: key code).
constexpr UINT kSheetEditorKey = 0x4B7;

// Child window ids.
constexpr UINT kSheetVertBarId = 191;
constexpr UINT kSheetHorzBarId = 192;
constexpr UINT kSheetTextEditorId = 193;
constexpr UINT kSheetEditableChoiceId = 194;
constexpr UINT kSheetListChoiceId = 195;
constexpr UINT kSheetCornerBoxId = 590;
constexpr UINT kSheetDatePickerId = 1196;

// Attribute codes of SetCellAttribute.
enum SheetCellAttribute : int {
  kAttrType = 0,
  kAttrFont = 1,
  kAttrAlignment = 2,
  kAttrDecimals = 4,
  kAttrWidth = 6,
  kAttrHeight = 7,
  kAttrReadOnly = 8,
  kAttrBackColour = 9,
  kAttrChoiceValue = 10,
  kAttrIndent = 11,
  kAttrStateImages = 16,
  kAttrClipText = 23,
  kAttrVertAlignment = 25,
  kAttrSelectable = 27,
  kAttrImage = 28,
  kAttrBorderColour = 29,
};

// Packs a row and a column into a message argument.
inline LPARAM PackCell(int row, int column) {
  return static_cast<LPARAM>(static_cast<DWORD>((row & 0xFFFF) | ((column & 0xFFFF) << 16)));
}

class CCellEdit;
class CCellComboBox;

// A rectangle of client pixels (right and bottom exclusive, as RECT).
struct SheetArea {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const SheetArea&) const = default;
};

// Where Layout puts the corner box and the scroll bars in a client area of
// width x height with the given bar sizes (rectangles as left, top, right, bottom).
struct SheetBarLayout {
  bool cornerShown = false;
  bool verticalShown = false;
  bool horizontalShown = false;
  SheetArea corner;
  SheetArea vertical;
  SheetArea horizontal;
};
SheetBarLayout ComputeSheetBarLayout(int width, int height, int verticalBarWidth, int horizontalBarHeight,
                                     bool vertical, bool horizontal);

class CSpreadSheet : public CWnd {
 public:
  CSpreadSheet();
  ~CSpreadSheet() override;

  // ---- window -----------------------------------------------------------
  // Creates the grid window and its children. When id is above 0 and the
  // parent has a child with that id, that child's rectangle is used.
  using CWnd::Create;
  BOOL Create(DWORD style, int left, int top, int right, int bottom, CWnd* parent, UINT id);
  CWnd* GetOwnerWindow() const { return m_owner; }
  void SetOwnerWindow(CWnd* owner) { m_owner = owner; }

  // ---- cell store -------------------------------------------------------
  bool SetSize(int rows, int columns);
  void DeleteAllCells();
  bool InsertRow(int row);
  bool DeleteRow(int row);
  bool SetFixedRows(int rows);
  int GetRowCount() const { return m_rowCount; }
  int GetColumnCount() const { return m_columnCount; }
  int GetFixedRows() const { return m_fixedRows; }
  // The cell, or null outside the grid.
  CSheetCell* GetCell(int row, int column) const;

  // ---- looks (row or column -1: all) ---------------------------------------
  bool SetCellAttribute(int row, int column, int code, INT_PTR value, int extra = 0);
  bool SetCellType(int row, int column, int type, int capacity);
  bool SetCellFont(int row, int column, HFONT font);
  bool SetCellAlignment(int row, int column, int alignment);
  bool SetCellVertAlignment(int row, int column, int alignment);
  bool SetCellClipText(int row, int column, bool clip);
  bool SetCellDecimals(int row, int column, int decimals);
  bool SetCellBackColour(int row, int column, COLORREF colour);
  bool SetCellBorderColour(int row, int column, COLORREF colour);
  bool SetCellReadOnly(int row, int column, bool readOnly);
  bool SetCellStateImages(int row, int column, const HBITMAP images[3]);
  bool SetCellImage(int row, int column, CBitmapImage* image);
  bool SetCellChoiceValue(int row, int column, std::int32_t value);
  bool SetCellBorders(int row, int column, int sides, bool add);
  bool SetCellRowSelect(int row, int column, bool selectable, bool wholeRow);
  bool SetCellIndent(int row, int column, double indent, bool dialogUnits);
  bool SetColumnWidth(int column, double width, bool dialogUnits);
  bool SetRowHeight(int row, double height, bool dialogUnits);
  COLORREF GetCellBackColour(int row, int column) const;
  int GetRowHeight(int row) const;
  std::int32_t GetCellChoiceValue(int row, int column) const;

  // ---- choices ------------------------------------------------------------
  CCellChoiceList* NewChoiceList();
  bool SetCellChoiceList(int row, int column, CCellChoiceList* list);
  bool SelectCellChoice(int row, int column, std::int32_t value);

  // ---- editing ------------------------------------------------------------
  bool GetEditCell(int& row, int& column) const;
  bool CommitCurrentEdit(bool hide);
  int GetCurrentRow() const { return m_currentRow; }
  int GetCurrentColumn() const { return m_currentColumn; }
  int GetSelectedRow() const { return m_selectedRow; }
  int GetSelectedColumn() const { return m_selectedColumn; }
  void SetTabAcross(bool across) { m_tabAcross = across ? 1 : 0; }
  bool GetTabAcross() const { return m_tabAcross != 0; }

  // ---- layout and scrolling -------------------------------------------------
  void Layout();
  void ShowVertScrollBar(bool show);
  void ShowHorzScrollBar(bool show);
  void SetVertScrollRange(int minimum, int maximum);
  void SetVertPageSize(int rows);
  // Shows the vertical bar when the rows do not fit the client height at the
  // first row's height (range 1 to rows - visible + 1, a page of visible - 1
  // rows) and hides it otherwise; true when it is shown.
  bool FitVertScrollBar();
  void SetHorzPageSize(int columns);
  // The horizontal bar's range (the grid itself never sets it).
  void SetHorzScrollRange(int minimum, int maximum);
  bool EnsureCellVisible(int row, int column);
  bool HitTest(int x, int y, int& row, int& column, int& cellLeft, int& cellTop) const;
  void GetCellOrigin(int row, int column, int& x, int& y) const;
  int GetLastVisibleRow() const;
  int GetLastVisibleColumn() const;
  void InvalidateCells();
  double DialogUnitsToPixelsX(double value) const;
  double DialogUnitsToPixelsY(double value) const;
  const SheetArea& GetScrollArea() const { return m_scrollArea; }
  int GetTopRow() const { return m_topRow; }
  int GetLeftColumn() const { return m_leftColumn; }
  int GetVertScrollMin() const { return m_verticalMin; }
  int GetVertScrollMax() const { return m_verticalMax; }
  int GetVertPageSize() const { return m_verticalPageSize; }
  COLORREF GetGridLineColour() const { return m_gridLineColour; }
  void SetGridLineColour(COLORREF colour) { m_gridLineColour = colour; }

  // Paints the header and body bands into the device context (OnPaint's work).
  void PaintCells(CDC* dc);
  // The cells in view for the list of shown windows: "GridCell", the row as
  // its id, the text it shows.
  std::vector<ShownPart> GetShownParts() const override;

  // ---- virtual operations -------------------------------------------------
  virtual bool SetCurrentCell(int row, int column);
  virtual bool GetCellNumber(int row, int column, double& value, bool commit);
  virtual bool GetCellString(int row, int column, CString& value, bool commit);
  virtual bool GetCellTextBuffer(int row, int column, char16_t* buffer, int size, bool commit);
  virtual bool GetCellDate(int row, int column, TimeValue& value, bool commit);
  virtual bool SetCellNumber(int row, int column, double value, bool refresh);
  virtual bool SetCellString(int row, int column, CString value, bool refresh);
  virtual bool SetCellString(int row, int column, const char16_t* value, bool refresh);
  virtual bool SetCellDate(int row, int column, const TimeValue* value, bool refresh);
  virtual void OnCellPressed(int row, int column, int x, int y);
  virtual void OnCellReleased(int row, int column, int x, int y);
  virtual void OnCellMouseMove(int row, int column, int x, int y, UINT flags);
  virtual void OnCellMouseMoved(int row, int column, int x, int y);
  virtual void NotifyCellEvent(int row, int column, int x, int y);
  virtual void NotifyOwner(int row, int column);
  virtual bool CommitEdit(int row, int column, bool hide);
  virtual bool CommitTextEdit(int row, int column);
  virtual bool CommitChoiceEdit(int row, int column);
  virtual bool CommitDateEdit(int row, int column);
  virtual void UpdateCell(int row, int column);
  virtual void OnChoiceChanged(int row, int column);

  // ---- input --------------------------------------------------------------
  // Holds the focus-loss handling of the editors for its lifetime (a modal
  // keyboard over an editor).
  class SwitchGuard {
   public:
    explicit SwitchGuard(CSpreadSheet* grid) : m_grid(grid), m_old(grid ? grid->m_switching : 0) {
      if (m_grid) m_grid->m_switching = 1;
    }
    ~SwitchGuard() {
      if (m_grid) m_grid->m_switching = m_old;
    }
    SwitchGuard(const SwitchGuard&) = delete;
    SwitchGuard& operator=(const SwitchGuard&) = delete;

   private:
    CSpreadSheet* m_grid;
    BYTE m_old;
  };
  bool ActivateCell(int row, int column);
  void RefreshEditor();
  void HideTextEditor();
  void HideChoiceEditor();
  void OnEditorKey(UINT key);
  void MoveUp();
  void MoveDown();
  void MoveLeft();
  void MoveRight();
  bool FocusNextTabStop();
  bool FocusPrevTabStop();
  void OnChoiceSelChange();

  // Window message handlers.
  void OnPaint();
  void OnSize(UINT type, int width, int height);
  void OnVScroll(UINT code, UINT position, CScrollBar* bar);
  void OnHScroll(UINT code, UINT position, CScrollBar* bar);
  void OnSetFocus(CWnd* previous);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  LRESULT OnEditorKeyMessage(WPARAM key, LPARAM);
  BOOL PreTranslateMessage(MSG* msg) override;

  // The child windows (null before Create).
  CScrollBar* GetVertBar() const { return m_verticalBar; }
  CScrollBar* GetHorzBar() const { return m_horizontalBar; }
  CCellEdit* GetTextEditor() const { return m_textEditor; }
  CCellComboBox* GetChoiceEditor() const { return m_choiceEditor; }
  CCellComboBox* GetListChoiceBox() const { return m_listChoiceBox; }
  CCellComboBox* GetEditableChoiceBox() const { return m_editableChoiceBox; }
  CDateTimeCtrl* GetDatePicker() const { return m_datePicker; }
  CWnd* GetCornerBox() const { return m_cornerBox; }

 protected:
  // Deletes the scroll bars, the corner box and the editors (their windows
  // with them), as the destructor does and as a second Create does first:
  // a grid whose parent page is made anew is created again.
  void FreeChildObjects();
  // Calls fn(cell, row, column) for each cell of the range (-1: all); false
  // when a positive index lies outside the grid.
  template <typename Fn>
  bool ForRange(int row, int column, Fn fn);
  bool InGrid(int row, int column) const {
    return m_cells && row >= 0 && column >= 0 && row < m_rowCount && column < m_columnCount;
  }
  int ColumnWidth(int column) const;
  // The first row the body band shows: topRow, but never a fixed row (a grid
  // of only its header rows shows an empty body, not its header again).
  int FirstBodyRow() const { return m_topRow > m_fixedRows ? m_topRow : m_fixedRows; }
  void ComputeScrollArea();
  void RepaintCell(int row, int column);
  void PaintRegion(CDC* dc, const SheetArea& area, int firstRow, int lastRow, int firstColumn, int lastColumn);
  bool IsEligible(int row, int column) const;
  enum class Move { Up, Down, Left, Right };
  void MoveCurrent(Move move);
  void UpdateSelectionCells(int row, int column);
  // Places the open editor over the current cell again (after a width change).
  void PlaceEditor();

  // ---- the window system (spreadsheet_window.cpp) -----------------------------
  void GetClientSize(int& width, int& height) const;
  void RepaintRect(int left, int top, int right, int bottom);
  void SetVertBarPos(int position);
  int GetVertBarPos() const;
  void SetVertBarRange(int minimum, int maximum);
  void SetHorzBarPos(int position);
  void GetHorzBarInfo(int& minimum, int& maximum, int& position) const;
  void ShowBar(bool vertical, bool show);
  bool IsTextEditorVisible() const;
  bool IsChoiceEditorVisible() const;
  bool IsDatePickerVisible() const;
  void ShowTextEditor(bool show);
  void ShowChoiceEditor(bool show);
  void ShowDatePicker(bool show);
  void HideAllEditors();
  bool IsEditorWindow(HWND wnd) const;
  HWND ParentHandle() const;
  bool IsWindowShown(HWND wnd) const;
  void OpenTextEditor(int x, int y, int oldTop, int oldLeft);
  void OpenChoiceEditor(int x, int y, int oldTop, int oldLeft);
  void OpenDateEditor(int x, int y, int oldTop, int oldLeft);
  void FinishOpening(CWnd* editor, int oldTop, int oldLeft);
  void ShowMemoryError();
  bool IsShiftDown() const;
  bool IsButtonDown() const;
  void SendOwner(UINT msg, WPARAM wParam, LPARAM lParam);
  void PostOwner(UINT msg, WPARAM wParam, LPARAM lParam);
  bool HasCapture() const;
  void TakeCapture();
  void ReleaseTheCapture();
  void TakeFocus();

  CWnd* m_parent = nullptr;
  CSheetCell** m_cells = nullptr;
  int m_rowCount = 0;
  int m_columnCount = 0;
  int m_topRow = 0;
  int m_leftColumn = 0;
  int m_currentRow = -1;
  int m_currentColumn = -1;
  int m_fixedRows = 0;
  SheetArea m_scrollArea;
  COLORREF m_gridLineColour = 0xC0C0C0;
  CWnd* m_cornerBox = nullptr;
  CScrollBar* m_verticalBar = nullptr;
  CScrollBar* m_horizontalBar = nullptr;
  int m_verticalBarWidth = 0;
  int m_horizontalBarHeight = 0;
  CCellEdit* m_textEditor = nullptr;
  CCellComboBox* m_choiceEditor = nullptr;
  CCellComboBox* m_listChoiceBox = nullptr;
  CCellComboBox* m_editableChoiceBox = nullptr;
  CDateTimeCtrl* m_datePicker = nullptr;
  int m_verticalPageSize = 1;
  int m_horizontalPageSize = 1;
  int m_verticalMax = 1;
  int m_verticalMin = 1;
  CLinkedList<CCellChoiceList*> m_choiceLists;
  int m_verticalBarInUse = 0;
  int m_horizontalBarInUse = 0;
  BYTE m_verticalBarShown = 1;
  BYTE m_horizontalBarShown = 1;
  BYTE m_switching = 0;
  BYTE m_tabAcross = 1;
  int m_selectedRow = -1;
  int m_selectedColumn = -1;
  BYTE m_wholeRowSelection = 0;
  int m_pressedRow = -1;
  int m_pressedColumn = -1;
  CWnd* m_owner = nullptr;

  // The client size as the last size message gave it (used before the
  // window exists).
  int m_clientWidth = 0;
  int m_clientHeight = 0;
  // Set while a stylus press on the grid is handled.
  bool m_inStylusPress = false;

  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void PlaceChoiceEditor(int x, int y, const CSheetCell& cell, BOOL repaint);
  void PumpWaitingMessages();
  // Asks for a new choice with the on-screen keyboard and adds it to the
  // current cell's list as its choice; false when nothing was added.
  bool AddChoiceFromKeyboard();
  DECLARE_MESSAGE_MAP()
};
