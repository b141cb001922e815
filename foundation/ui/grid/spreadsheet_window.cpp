// The grid's window: creation, child windows, the editors and their values,
// focus and the messages of the window system.
#include <algorithm>

#include "foundation/ui/grid/cell_editors.h"
#include "foundation/ui/grid/cell_number.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/clock.h"
#include "platform/gdi/afxgdi.h"

namespace {

constexpr int kChoiceListHeight = 100;  // the drop-down list below a choice cell
constexpr int kEditorTextLimit = 255;   // characters read from and put into an editor
// Typing limit that OpenTextEditor sets for number cells; other cells get a limit from their
// textCapacity.
constexpr int kNumberTextLimit = 20;
constexpr DWORD kComboDisableNoScroll = 0x0800;  // the list's scroll bar is disabled, not hidden

// The dialog base units of the system font: average character width and height.
SIZE DialogBaseUnits() {
  // The measurement runs once, on the first call, and the result is kept for the life of the
  // program, so a later change of the system font does not show here.
  static SIZE units = [] {
    HDC dc = CreateCompatibleDC(nullptr);
    // The stock font must be selected before measuring, and the previous object goes back before
    // the DC is deleted.
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SIZE extent{0, 0};
    const char16_t* letters = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint32W(dc, letters, 52, &extent);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    // The string holds 52 letters, so extent.cx / 26 is twice the average width, and (n + 1) / 2
    // halves it with rounding up. An extent of 390 gives 15, then 8. The floor of 1 covers a
    // failed measurement, where the zero extent and height would turn later conversions into 0.
    SIZE s{std::max<LONG>(1, (extent.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
    return s;
  }();
  return units;
}

TimeValue NowAsTimeValue() { return static_cast<TimeValue>(platform::UtcNow()); }

}  // namespace

BEGIN_MESSAGE_MAP(CSpreadSheet, CWnd)
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_VSCROLL()
  ON_WM_HSCROLL()
  ON_WM_SETFOCUS()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDBLCLK()
  ON_MESSAGE(kSheetEditorKey, OnEditorKeyMessage)
END_MESSAGE_MAP()

CSpreadSheet::CSpreadSheet()
    : m_verticalBarWidth(GetSystemMetrics(SM_CXVSCROLL)), m_horizontalBarHeight(GetSystemMetrics(SM_CYHSCROLL)) {}

// Used by the destructor and by Create. The members are cleared before the deletes, so a handler
// that runs while a child window is being destroyed finds null pointers instead of half-destroyed
// objects.
void CSpreadSheet::FreeChildObjects() {
  // Without their focus-loss notifications storing anything.
  const int switching = m_switching;
  m_switching = 1;
  // m_choiceEditor is left out on purpose: it points at one of the two choice boxes, and listing
  // it would delete that box twice. Entries may be null when Create has not run.
  CWnd* children[] = {m_cornerBox, m_verticalBar, m_horizontalBar, m_textEditor, m_editableChoiceBox, m_listChoiceBox,
                      m_datePicker};
  m_cornerBox = nullptr;
  m_verticalBar = m_horizontalBar = nullptr;
  m_textEditor = nullptr;
  m_choiceEditor = m_editableChoiceBox = m_listChoiceBox = nullptr;
  m_datePicker = nullptr;
  for (CWnd* child : children) delete child;  // each takes its window with it
  m_switching = switching;
}

CSpreadSheet::~CSpreadSheet() {
  // The children go first.
  FreeChildObjects();
  m_switching = 1;
  if (m_cells) {
    // The cells are an array of row arrays, so m_rowCount must match the number of rows allocated
    // at this moment.
    for (int r = 0; r < m_rowCount; ++r) delete[] m_cells[r];
    delete[] m_cells;
    m_cells = nullptr;
  }
  // The sheet owns the choice lists; cells merely point at them, which is why the lists go after
  // the cells.
  for (CCellChoiceList* list : m_choiceLists) delete list;
  m_choiceLists.RemoveAll();
}

// ---- creation and layout ---------------------------------------------------------

BOOL CSpreadSheet::Create(DWORD style, int left, int top, int right, int bottom, CWnd* parent, UINT id) {
  // One object has at most one window at a time; a second Create works once the first window is
  // gone.
  if (m_hWnd) return FALSE;
  RECT r{left, top, right, bottom};
  if (id > 0 && parent && parent->GetSafeHwnd()) {
    // A placeholder control of the dialog fixes the grid's place.
    if (CWnd* placeholder = parent->GetDlgItem(static_cast<int>(id))) {
      // The placeholder's rectangle comes in screen coordinates and must be converted to the
      // parent's client area before it can serve as a child position. It replaces the rectangle
      // passed in.
      placeholder->GetWindowRect(&r);
      parent->ScreenToClient(&r);
    }
  }
  m_parent = parent;
  // CS_DBLCLKS is needed for the double-click handler in the message map. The two redraw flags
  // invalidate the whole client area when its size changes.
  const LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS);
  if (!CreateEx(0, windowClass, u"TQRXSpreadSheet", style | WS_CHILD, r, parent, id)) return FALSE;

  m_verticalBarInUse = m_verticalBarWidth;
  m_horizontalBarInUse = m_horizontalBarHeight;
  m_verticalBarShown = m_horizontalBarShown = 1;

  const RECT none{0, 0, 0, 0};
  // A grid created again (its page was made anew) drops the children of its
  // first window.
  FreeChildObjects();
  // A plain window that Layout puts into the corner between the two scroll bars. It is disabled
  // below, so it takes neither the focus nor the mouse.
  m_cornerBox = new CWnd;
  m_cornerBox->CreateEx(0, windowClass, u"SEWnd", WS_CHILD | WS_VISIBLE, none, this, kSheetCornerBoxId);
  m_verticalBar = new CScrollBar;
  m_verticalBar->Create(WS_CHILD | WS_VISIBLE | SBS_VERT, none, this, kSheetVertBarId);
  m_horizontalBar = new CScrollBar;
  m_horizontalBar->Create(WS_CHILD | WS_VISIBLE | SBS_HORZ, none, this, kSheetHorzBarId);
  // The editors are made without WS_VISIBLE and with an empty or tiny rectangle. They stay hidden
  // until one of the Open functions places them over a cell.
  m_textEditor = new CCellEdit(this);
  m_textEditor->Create(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | ES_RIGHT, none, this, kSheetTextEditorId);
  m_editableChoiceBox = new CCellComboBox(this, true);
  // CBS_SORT means that AddString decides where an entry lands, so code that attaches data to an
  // entry must use the index AddString returns.
  m_editableChoiceBox->Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_SORT | kComboDisableNoScroll,
                              none, this, kSheetEditableChoiceId);
  m_listChoiceBox = new CCellComboBox(this, false);
  m_listChoiceBox->Create(WS_CHILD | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_AUTOHSCROLL | CBS_SORT | kComboDisableNoScroll,
                          none, this, kSheetListChoiceId);
  m_datePicker = new CDateTimeCtrl;
  m_datePicker->Create(WS_CHILD, RECT{0, 0, 1, 1}, this, kSheetDatePickerId);
  // A non-owning alias for the box in use. OpenChoiceEditor switches it according to the type of
  // the cell.
  m_choiceEditor = m_editableChoiceBox;

  m_verticalPageSize = m_horizontalPageSize = 1;
  int width = 0, height = 0;
  GetClientSize(width, height);
  // Right and bottom name the last pixel before the bars: a client area of 400 by 300 with bars 17
  // thick gives 382 and 282. Layout then calls ComputeScrollArea.
  m_scrollArea = {0, 0, width - m_verticalBarInUse - 1, height - m_horizontalBarInUse - 1};
  Layout();

  // SIF_PAGE limits the call to the page size. With a page of 1 the thumb can reach the maximum of
  // whatever range is set later.
  SCROLLINFO page{sizeof(SCROLLINFO), SIF_PAGE, 0, 0, 1, 0, 0};
  m_verticalBar->SetScrollInfo(&page, TRUE);
  m_horizontalBar->SetScrollInfo(&page, TRUE);
  m_cornerBox->EnableWindow(FALSE);
  m_owner = parent;
  return TRUE;
}

// Places the bars and the corner, then recomputes the scroll area. Without a window the placing is
// skipped, but the scroll area still follows the size stored by OnSize.
void CSpreadSheet::Layout() {
  if (m_hWnd) {
    int width = 0, height = 0;
    GetClientSize(width, height);
    const SheetBarLayout l = ComputeSheetBarLayout(width, height, m_verticalBarInUse, m_horizontalBarInUse,
                                                   m_verticalBarShown != 0, m_horizontalBarShown != 0);
    // Children that have no window yet are passed over. A hidden child keeps its old rectangle and
    // gets a new one when it is next shown through here.
    auto place = [](CWnd* child, bool shown, const SheetArea& a) {
      if (!child || !child->GetSafeHwnd()) return;
      if (shown) {
        child->MoveWindow(a.left, a.top, a.right - a.left, a.bottom - a.top, TRUE);
        child->ShowWindow(SW_SHOW);
      } else {
        child->ShowWindow(SW_HIDE);
      }
    };
    place(m_cornerBox, l.cornerShown, l.corner);
    place(m_verticalBar, l.verticalShown, l.vertical);
    place(m_horizontalBar, l.horizontalShown, l.horizontal);
  }
  ComputeScrollArea();
}

void CSpreadSheet::OnSize(UINT, int width, int height) {
  // The size is kept because GetClientSize answers from these two members while there is no
  // window.
  m_clientWidth = width;
  m_clientHeight = height;
  if (!m_hWnd) {
    Layout();
    return;
  }
  // Default hands on the message now being handled, so it belongs after the windowless return
  // above.
  Default();
  // The window system sends a size message while CreateEx is still running, before the children
  // exist; Create calls Layout itself once they do.
  if (m_cornerBox && m_cornerBox->GetSafeHwnd()) Layout();
}

void CSpreadSheet::OnPaint() {
  // The CPaintDC is needed even if no cell is drawn: it validates the update region, and without
  // it WM_PAINT would keep coming.
  CPaintDC dc(this);
  PaintCells(&dc);
}

void CSpreadSheet::GetClientSize(int& width, int& height) const {
  if (m_hWnd) {
    RECT r{0, 0, 0, 0};
    GetClientRect(&r);
    width = r.right - r.left;
    height = r.bottom - r.top;
  } else {
    width = m_clientWidth;
    height = m_clientHeight;
  }
}

double CSpreadSheet::DialogUnitsToPixelsX(double value) const {
  // Four horizontal dialog units make one average character width: with a base of 8 pixels, 10
  // units become 20 pixels.
  return value * static_cast<double>(DialogBaseUnits().cx) * 0.25;
}

double CSpreadSheet::DialogUnitsToPixelsY(double value) const {
  // Eight vertical units make one character height: with a base of 16 pixels, 10 units become 20
  // pixels.
  return value * static_cast<double>(DialogBaseUnits().cy) * 0.125;
}

void CSpreadSheet::RepaintRect(int left, int top, int right, int bottom) {
  if (!m_hWnd) return;
  const RECT r{left, top, right, bottom};
  // Passing FALSE leaves the background unerased, which avoids flicker but obliges painting to
  // cover the whole rectangle. The painting itself happens later, with WM_PAINT.
  InvalidateRect(&r, FALSE);
}

// ---- scroll bars -------------------------------------------------------------------

void CSpreadSheet::SetVertBarPos(int position) {
  if (m_verticalBar && m_verticalBar->GetSafeHwnd()) m_verticalBar->SetScrollPos(position, TRUE);
}

int CSpreadSheet::GetVertBarPos() const {
  if (m_verticalBar && m_verticalBar->GetSafeHwnd()) return m_verticalBar->GetScrollPos();
  // Without a bar window the top row stands in for the thumb position.
  return m_topRow;
}

void CSpreadSheet::SetVertBarRange(int minimum, int maximum) {
  if (m_verticalBar && m_verticalBar->GetSafeHwnd()) m_verticalBar->SetScrollRange(minimum, maximum, TRUE);
}

void CSpreadSheet::SetHorzBarPos(int position) {
  if (!m_horizontalBar || !m_horizontalBar->GetSafeHwnd()) return;
  SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
  m_horizontalBar->GetScrollInfo(&si);
  // The mask is narrowed to the position before writing back, so range and page size stay as they
  // are.
  si.fMask = SIF_POS;
  si.nPos = position;
  m_horizontalBar->SetScrollInfo(&si, TRUE);
}

void CSpreadSheet::GetHorzBarInfo(int& minimum, int& maximum, int& position) const {
  if (m_horizontalBar && m_horizontalBar->GetSafeHwnd()) {
    SCROLLINFO si{sizeof(SCROLLINFO), SIF_ALL, 0, 0, 0, 0, 0};
    m_horizontalBar->GetScrollInfo(&si);
    minimum = si.nMin;
    maximum = si.nMax;
    position = si.nPos;
    return;
  }
  minimum = 0;
  // The floor of 0 keeps the bounds of the clamp in order for a grid without columns. With 5
  // columns the maximum is 4, and a left column of 7 would be reported as 4.
  maximum = std::max(0, m_columnCount - 1);
  position = std::clamp(m_leftColumn, minimum, maximum);
}

void CSpreadSheet::SetHorzScrollRange(int minimum, int maximum) {
  if (m_horizontalBar && m_horizontalBar->GetSafeHwnd()) m_horizontalBar->SetScrollRange(minimum, maximum, TRUE);
}

void CSpreadSheet::ShowBar(bool vertical, bool show) {
  CScrollBar* bar = vertical ? m_verticalBar : m_horizontalBar;
  // This leaves m_verticalBarShown and m_horizontalBarShown alone, and Layout goes by those flags;
  // a caller that wants the change to last must set them too.
  if (bar && bar->GetSafeHwnd()) bar->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

// ---- editors -----------------------------------------------------------------------

bool CSpreadSheet::IsTextEditorVisible() const {
  // Visibility is what marks an editor as open. IsWindowVisible also looks at the ancestors, so an
  // editor counts as closed while the grid or its parent is hidden, and the matching Commit
  // function then stores nothing.
  return m_textEditor && m_textEditor->GetSafeHwnd() && m_textEditor->IsWindowVisible();
}

bool CSpreadSheet::IsChoiceEditorVisible() const {
  return m_choiceEditor && m_choiceEditor->GetSafeHwnd() && m_choiceEditor->IsWindowVisible();
}

bool CSpreadSheet::IsDatePickerVisible() const {
  return m_datePicker && m_datePicker->GetSafeHwnd() && m_datePicker->IsWindowVisible();
}

void CSpreadSheet::ShowTextEditor(bool show) {
  if (m_textEditor && m_textEditor->GetSafeHwnd()) m_textEditor->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CSpreadSheet::ShowChoiceEditor(bool show) {
  if (!m_choiceEditor || !m_choiceEditor->GetSafeHwnd()) return;
  // The list is closed first, as it is a window of its own that floats above the others. The box
  // handled here is the one m_choiceEditor points at; HideAllEditors deals with both.
  if (!show) m_choiceEditor->ShowDropDown(FALSE);
  m_choiceEditor->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CSpreadSheet::ShowDatePicker(bool show) {
  if (m_datePicker && m_datePicker->GetSafeHwnd()) m_datePicker->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CSpreadSheet::HideAllEditors() {
  const BYTE wasSwitching = m_switching;
  // Hiding the window that has the focus makes it lose the focus, and OnCommand reacts to that
  // notification. The flag is raised for the duration and then put back to its former value, so a
  // caller that had raised it already still has it raised.
  m_switching = 1;
  ShowTextEditor(false);
  for (CCellComboBox* box : {m_listChoiceBox, m_editableChoiceBox}) {
    if (box && box->GetSafeHwnd()) {
      box->ShowDropDown(FALSE);
      box->ShowWindow(SW_HIDE);
    }
  }
  ShowDatePicker(false);
  m_switching = wasSwitching;
}

bool CSpreadSheet::IsEditorWindow(HWND wnd) const {
  // An editor without a window reports a null handle, so a null argument would otherwise match it.
  if (!wnd) return false;
  return (m_textEditor && wnd == m_textEditor->GetSafeHwnd()) ||
         (m_listChoiceBox && wnd == m_listChoiceBox->GetSafeHwnd()) ||
         (m_editableChoiceBox && wnd == m_editableChoiceBox->GetSafeHwnd());
}

HWND CSpreadSheet::ParentHandle() const { return m_parent ? m_parent->GetSafeHwnd() : nullptr; }

bool CSpreadSheet::IsWindowShown(HWND wnd) const { return wnd && ::IsWindowVisible(wnd); }

void CSpreadSheet::PumpWaitingMessages() { PumpPendingMessages(); }

// Last steps of opening the text editor. The cells are repainted only if bringing the cell into
// view scrolled the grid, that is, if the top row or left column differs from the one before. The
// text is filled in before the focus arrives, so the selection made on EN_SETFOCUS covers the
// cell's own text.
void CSpreadSheet::FinishOpening(CWnd* editor, int oldTop, int oldLeft) {
  if (m_topRow != oldTop || m_leftColumn != oldLeft) InvalidateCells();
  editor->ShowWindow(SW_SHOW);
  RefreshEditor();
  editor->SetFocus();
}

void CSpreadSheet::OpenTextEditor(int x, int y, int oldTop, int oldLeft) {
  ShowChoiceEditor(false);
  ShowDatePicker(false);
  if (!m_textEditor || !m_hWnd) return;
  // The current row and column index the array unchecked here and in the two other Open functions;
  // callers must have a cell inside the grid.
  const CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  // The editor takes the cell's alignment; one window serves every opening.
  if (m_textEditor->GetSafeHwnd()) m_textEditor->ShowWindow(SW_HIDE);
  DWORD align = ES_LEFT;
  if (cell.alignment == 1) align = ES_CENTER;
  if (cell.alignment == 2) align = ES_RIGHT;
  if (!m_textEditor->GetSafeHwnd()) {
    m_textEditor->Create(WS_CHILD | WS_BORDER | ES_AUTOHSCROLL | align, RECT{0, 0, 0, 0}, this, kSheetTextEditorId);
  } else {
    // ES_LEFT is zero, so both other alignment bits have to be removed before the new one is
    // added.
    m_textEditor->ModifyStyle(ES_CENTER | ES_RIGHT, align);
    m_textEditor->SetModify(FALSE);
  }
  if (cell.font) m_textEditor->SetFont(cell.font, FALSE);
  // The editor starts one pixel up and left of the cell and is one pixel larger, so its right and
  // bottom edges stay put. A cell of 80 by 20 at (100, 40) gets an editor of 81 by 21 at (99, 39).
  m_textEditor->MoveWindow(x - 1, y - 1, cell.width + 1, cell.height + 1, FALSE);
  const bool number = cell.type == kCellNumber;
  m_textEditor->SetNumeric(number);
  // The buffer keeps textCapacity - 1 characters and its terminator.
  m_textEditor->SetLimitText(number ? kNumberTextLimit : static_cast<UINT>(std::max(1, cell.textCapacity - 1)));
  FinishOpening(m_textEditor, oldTop, oldLeft);
  // With everything selected, the first character typed replaces the old value.
  m_textEditor->SetSel(0, -1);
}

void CSpreadSheet::PlaceChoiceEditor(int x, int y, const CSheetCell& cell, BOOL repaint) {
  // The selection field is as tall as the cell allows; a box that keeps its
  // drop-down list inside its window gets 100 pixels more for the list, one
  // whose window is the field alone is laid over the cell like the text editor.
  m_choiceEditor->SendMessage(CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), cell.height - 5);
  // The height is read back to learn whether the box accepted it. For a cell 20 high the field is
  // set to 15: if 15 comes back, the window becomes 120 high, otherwise 21.
  const bool listInside =
      m_choiceEditor->SendMessage(CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0) == static_cast<LRESULT>(cell.height - 5);
  const int height = listInside ? cell.height + kChoiceListHeight : cell.height + 1;
  m_choiceEditor->MoveWindow(x - 1, y - 1, cell.width + 1, height, repaint);
}

void CSpreadSheet::OpenChoiceEditor(int x, int y, int oldTop, int oldLeft) {
  ShowTextEditor(false);
  ShowDatePicker(false);
  // This must come before m_choiceEditor is switched below; afterwards it would hide the new box
  // and leave the old one on screen.
  ShowChoiceEditor(false);
  if (!m_hWnd || !m_listChoiceBox || !m_editableChoiceBox) return;
  const CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  m_choiceEditor = cell.type == kCellChoice ? m_listChoiceBox : m_editableChoiceBox;
  if (cell.font) m_choiceEditor->SetFont(cell.font, FALSE);
  PlaceChoiceEditor(x, y, cell, TRUE);
  if (m_topRow != oldTop || m_leftColumn != oldLeft) InvalidateCells();
  m_choiceEditor->ShowWindow(SW_SHOW);
  // Waiting messages run here and may change the grid or close the editor. The reference to the
  // cell must not be used after this call; RefreshEditor looks the cell up again.
  PumpWaitingMessages();
  if (!IsChoiceEditorVisible()) return;  // a waiting message closed it again
  RefreshEditor();
  m_choiceEditor->SetFocus();
}

void CSpreadSheet::OpenDateEditor(int x, int y, int oldTop, int oldLeft) {
  ShowTextEditor(false);
  ShowChoiceEditor(false);
  if (!m_hWnd || !m_datePicker || !m_datePicker->GetSafeHwnd()) return;
  const CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  // The picker is hidden while it moves, so it does not appear to slide from one cell to another.
  m_datePicker->ShowWindow(SW_HIDE);
  m_datePicker->MoveWindow(x - 1, y - 1, cell.width + 1, cell.height, TRUE);
  if (m_topRow != oldTop || m_leftColumn != oldLeft) InvalidateCells();
  if (!m_datePicker->IsWindowVisible()) m_datePicker->ShowWindow(SW_SHOW);
  // As with the choice editor, a handled message may close the picker again, hence the test that
  // follows and no further use of the cell reference.
  PumpWaitingMessages();
  if (!IsDatePickerVisible()) return;
  RefreshEditor();
  m_datePicker->SetFocus();
}

// Moves an open editor back over the current cell after the cell's position or size has changed.
// Hidden editors are skipped, since opening places them anyway.
void CSpreadSheet::PlaceEditor() {
  if (!InGrid(m_currentRow, m_currentColumn)) return;
  const CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  int x = 0, y = 0;
  GetCellOrigin(m_currentRow, m_currentColumn, x, y);
  if (IsTextEditorVisible()) m_textEditor->MoveWindow(x - 1, y - 1, cell.width + 1, cell.height + 1, TRUE);
  if (IsChoiceEditorVisible()) PlaceChoiceEditor(x, y, cell, TRUE);
  if (IsDatePickerVisible()) m_datePicker->MoveWindow(x - 1, y - 1, cell.width + 1, cell.height, TRUE);
}

// Carries the value from the cell to its editor; the Commit functions go the other way. The cell's
// type picks the editor, and an editor without a window is left alone.
void CSpreadSheet::RefreshEditor() {
  if (!InGrid(m_currentRow, m_currentColumn)) return;
  const CSheetCell& cell = m_cells[m_currentRow][m_currentColumn];
  switch (cell.type) {
    case kCellText:
      if (m_textEditor && m_textEditor->GetSafeHwnd()) {
        m_textEditor->SetWindowText(CString(cell.GetText()).Left(kEditorTextLimit));
      }
      break;
    case kCellNumber:
      if (m_textEditor && m_textEditor->GetSafeHwnd()) {
        m_textEditor->SetWindowText(FormatCellNumber(cell.number, cell.decimals));
      }
      break;
    case kCellDate:
      if (m_datePicker && m_datePicker->GetSafeHwnd()) {
        SYSTEMTIME st{};
        // The cell holds UTC and the picker shows local time; CommitDateEdit converts back. A cell
        // without a date is shown as time value 0.
        platform::UtcToLocalFields(cell.date ? *cell.date : 0, st);
        m_datePicker->SetTime(&st);
      }
      break;
    case kCellChoice:
    case kCellChoiceOrText: {
      // The box is taken from m_choiceEditor, not worked out from the cell type, so
      // OpenChoiceEditor has to switch it before refreshing.
      CCellComboBox* box = m_choiceEditor;
      if (!box || !box->GetSafeHwnd()) break;
      box->ResetContent();
      if (cell.choiceList) {
        for (auto* n = cell.choiceList->GetFirst(); n; n = n->next) {
          const int index = box->AddString(n->value.GetText().Left(kEditorTextLimit));
          // The value passes through an unsigned 32-bit type so that a negative one is not
          // sign-extended in the wider item data: -1 is stored as 0xFFFFFFFF, and the readers'
          // reverse casts give -1 again.
          if (index >= 0) box->SetItemData(index, static_cast<DWORD_PTR>(static_cast<std::uint32_t>(n->value.GetValue())));
        }
      }
      // The editable box offers " <Add>" for as long as it has the focus.
      if (box->IsEditable() && ::GetFocus() == box->GetSafeHwnd()) {
        // InsertString ignores the sorting of the box, so the entry really lands at index 0, the
        // place OnChoiceSelChange checks.
        const int add = box->InsertString(0, kAddChoiceText);
        if (add >= 0) box->SetItemData(add, 0);
      }
      const CString text(cell.GetText());
      int found = -1;
      // The entries are compared one by one because this match respects case, whereas the box's
      // own search does not.
      for (int i = 0; i < box->GetCount() && found < 0; ++i) {
        CString item;
        box->GetLBText(i, item);
        if (item == text) found = i;
      }
      if (found >= 0) {
        box->SetCurSel(found);
      } else {
        // Text that matches no entry goes straight into the field, as happens when an editable box
        // holds something typed freely.
        box->SetWindowText(text);
      }
      break;
    }
    default:
      break;
  }
}

// Stores the editor's text in the given cell and leaves the editor open. False means that nothing
// was stored, because the cell lies outside the grid or the editor is not visible.
bool CSpreadSheet::CommitTextEdit(int row, int column) {
  if (!InGrid(row, column) || !IsTextEditorVisible()) return false;
  CString text;
  m_textEditor->GetWindowText(text);
  text = text.Left(kEditorTextLimit);
  if (m_cells[row][column].type == kCellNumber) {
    SetCellNumber(row, column, ReadCellNumber(text), false);
  } else {
    SetCellString(row, column, text, false);
  }
  // Sent, not posted: the owner handles it before this function returns, and the cell already
  // holds the new value by then.
  SendOwner(kSheetValueStored, 1, PackCell(row, column));
  return true;
}

bool CSpreadSheet::CommitChoiceEdit(int row, int column) {
  if (!InGrid(row, column) || !IsChoiceEditorVisible()) return false;
  CString text;
  m_choiceEditor->GetWindowText(text);
  text = text.Left(kEditorTextLimit);
  // The value is found by text, not by the selected index, so typed text equal to an entry gets
  // that entry's value. If several entries share the text, the first one counts; if none matches,
  // the text is stored with kNoChoice.
  std::int32_t value = kNoChoice;
  for (int i = 0; i < m_choiceEditor->GetCount(); ++i) {
    CString item;
    m_choiceEditor->GetLBText(i, item);
    if (item == text) {
      value = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_choiceEditor->GetItemData(i)));
      break;
    }
  }
  SetCellString(row, column, text, false);
  SetCellChoiceValue(row, column, value);
  // Posted, so the owner learns of it later from its message queue and has to read the cell as it
  // is at that time.
  PostOwner(kSheetValueStored, 0, PackCell(row, column));
  return true;
}

bool CSpreadSheet::CommitDateEdit(int row, int column) {
  if (!InGrid(row, column) || !IsDatePickerVisible()) return false;
  SYSTEMTIME st{};
  TimeValue value = 0;
  if (m_datePicker->GetTime(&st) == GDT_VALID) {
    value = static_cast<TimeValue>(platform::LocalFieldsToUtc(st));
  } else {
    // A picker that reports no valid date stores the present moment; the cell is not left empty.
    value = NowAsTimeValue();
  }
  SetCellDate(row, column, &value, false);
  return true;
}

void CSpreadSheet::OnChoiceSelChange() {
  CCellComboBox* box = m_choiceEditor;
  if (!box || !box->GetSafeHwnd() || !InGrid(m_currentRow, m_currentColumn)) return;
  const int index = box->GetCurSel();
  std::int32_t value = kNoChoice;
  bool addPicked = false;
  // Position 0 alone proves nothing, since an ordinary entry stands there when the add entry is
  // absent. The text must match as well, and the box must be the editable one.
  if (index == 0 && box == m_editableChoiceBox) {
    CString first;
    box->GetLBText(0, first);
    addPicked = first == kAddChoiceText;
  }
  if (addPicked) {
    if (!AddChoiceFromKeyboard()) {
      // Nothing added: the box shows the cell's choice again and nothing changes.
      RefreshEditor();
      return;
    }
    // The added entry is the cell's choice now; it keeps its own value.
    value = 0;
  } else if (index >= 0) {
    // With no selection the index is negative, this branch is skipped and the value stays
    // kNoChoice.
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(box->GetItemData(index)));
  }
  // The value was read from the box before this call, so it holds even if the call alters the box.
  OnChoiceChanged(m_currentRow, m_currentColumn);
  SetCellChoiceValue(m_currentRow, m_currentColumn, value);
}

// ---- focus -------------------------------------------------------------------------

bool CSpreadSheet::IsShiftDown() const { return GetKeyState(VK_SHIFT) < 0; }

// GetKeyState sets the top bit of a short while the button is down, which makes the result
// negative. A stylus press counts as a held button too.
bool CSpreadSheet::IsButtonDown() const { return m_inStylusPress || GetKeyState(0x01 /* left button */) < 0; }

namespace {

bool IsTabStop(HWND wnd) {
  return (static_cast<DWORD>(GetWindowLongW(wnd, GWL_STYLE)) & WS_TABSTOP) && ::IsWindowVisible(wnd) &&
         ::IsWindowEnabled(wnd);
}

}  // namespace

// Searches the grid's siblings in window order, first those after the grid, then from the first
// sibling up to the grid. With siblings A, grid, B and C, where B is disabled, C is found; if C
// were hidden, the search would wrap round to A.
bool CSpreadSheet::FocusNextTabStop() {
  if (!m_hWnd) return false;
  HWND found = nullptr;
  for (HWND w = ::GetWindow(m_hWnd, GW_HWNDNEXT); w && !found; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (IsTabStop(w)) found = w;
  }
  for (HWND w = ::GetWindow(m_hWnd, GW_HWNDFIRST); w && w != m_hWnd && !found; w = ::GetWindow(w, GW_HWNDNEXT)) {
    if (IsTabStop(w)) found = w;
  }
  // The target is settled before anything is committed, so when there is nowhere to go the current
  // edit stays as it is.
  if (!found) return false;
  CommitCurrentEdit(true);
  ::SetFocus(found);
  return true;
}

// The mirror image of FocusNextTabStop: backwards from the grid, then from the last sibling back
// towards it.
bool CSpreadSheet::FocusPrevTabStop() {
  if (!m_hWnd) return false;
  HWND found = nullptr;
  for (HWND w = ::GetWindow(m_hWnd, GW_HWNDPREV); w && !found; w = ::GetWindow(w, GW_HWNDPREV)) {
    if (IsTabStop(w)) found = w;
  }
  for (HWND w = ::GetWindow(m_hWnd, GW_HWNDLAST); w && w != m_hWnd && !found; w = ::GetWindow(w, GW_HWNDPREV)) {
    if (IsTabStop(w)) found = w;
  }
  if (!found) return false;
  CommitCurrentEdit(true);
  ::SetFocus(found);
  return true;
}

bool CSpreadSheet::HasCapture() const { return m_hWnd && ::GetCapture() == m_hWnd; }
void CSpreadSheet::TakeCapture() {
  if (m_hWnd) SetCapture();
}
void CSpreadSheet::ReleaseTheCapture() { ::ReleaseCapture(); }
void CSpreadSheet::TakeFocus() {
  // When a child editor has the focus the test succeeds, so the focus moves to the grid and the
  // editor's focus-loss notification reaches OnCommand.
  if (m_hWnd && ::GetFocus() != m_hWnd) SetFocus();
}

void CSpreadSheet::ShowMemoryError() {
  ::MessageBoxW(m_hWnd, u"Unable to create cell array.", u"Debug", MB_ICONINFORMATION | MB_OK);
}

void CSpreadSheet::SendOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_owner && m_owner->GetSafeHwnd()) ::SendMessageW(m_owner->GetSafeHwnd(), msg, wParam, lParam);
}

// The call returns before the owner has seen the message, so the parameters must be plain values
// and not pointers to the caller's locals.
void CSpreadSheet::PostOwner(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (m_owner && m_owner->GetSafeHwnd()) ::PostMessageW(m_owner->GetSafeHwnd(), msg, wParam, lParam);
}

// ---- messages ---------------------------------------------------------------------

LRESULT CSpreadSheet::OnEditorKeyMessage(WPARAM key, LPARAM) {
  OnEditorKey(static_cast<UINT>(key));
  return 0;
}

BOOL CSpreadSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  const UINT code = HIWORD(wParam);
  // Notifications count only when they come from the box in use. Those of the other box go to the
  // base class, so its loss of focus does not close the one just opened.
  if ((id == kSheetEditableChoiceId || id == kSheetListChoiceId) && m_choiceEditor &&
      static_cast<UINT>(m_choiceEditor->GetDlgCtrlID()) == id) {
    switch (code) {
      case CBN_SELCHANGE:
        OnChoiceSelChange();
        return TRUE;
      case CBN_SETFOCUS:
        // A start of -1 in the low word removes the selection, so the field is not highlighted
        // when the box gets the focus.
        m_choiceEditor->SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(static_cast<WORD>(-1), 0));
        return TRUE;
      case CBN_KILLFOCUS:
        HideChoiceEditor();
        return TRUE;
      default:
        break;
    }
  }
  if (id == kSheetTextEditorId && m_textEditor) {
    if (code == EN_SETFOCUS) {
      // This also covers the focus coming back to an editor that is already open, not just its
      // opening.
      m_textEditor->SetSel(0, -1);
      return TRUE;
    }
    if (code == EN_KILLFOCUS) {
      HideTextEditor();
      return TRUE;
    }
  }
  return CWnd::OnCommand(wParam, lParam);
}

BOOL CSpreadSheet::PreTranslateMessage(MSG* msg) {
  // The character code of Tab equals VK_TAB, so one constant serves here. Returning TRUE ends the
  // message before it is dispatched, which keeps an edit control from receiving the character.
  if (msg->message == WM_CHAR && msg->wParam == VK_TAB) {
    if (msg->hwnd == m_hWnd) {
      // With the grid itself focused, Tab moves to the right and Shift+Tab to the left.
      IsShiftDown() ? MoveLeft() : MoveRight();
      return TRUE;
    }
    // The editors act on Tab when it goes down; its character is spent.
    if (IsEditorWindow(msg->hwnd)) return TRUE;
  }
  return CWnd::PreTranslateMessage(msg);
}
