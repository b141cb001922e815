/*
 * Runs the on-screen keyboard from the tap to the finished text. A press finds the cell under the
 * stylus, inverts it and captures the stylus; a release in the same cell hands the key to
 * PressKey, which changes the shift or page state or sends a character to the dialog's own text
 * box. Painting, hit testing and the list of shown parts all work from the same page and grid, so
 * they have to change together. The caller's string is written only on OK. The edit and combo box
 * classes open the dialog modally after their default handling of the release and copy the text
 * back.
 */
#include "foundation/ui/keyboard_dialog.h"

#include <algorithm>

#include "foundation/settings/app_settings.h"
#include "foundation/ui/artwork.h"

namespace {

// Only the text box and the two buttons are windows. The keys have none: OnPaint draws them and
// the mouse handlers find them by position.
const DialogTemplate kKeyboardTemplate{
    IDD_KEYBOARD,
    u"",
    WS_POPUP,
    138,
    153,
    u"MS Sans Serif",
    10,
    {
        {IDC_KEYBOARD_TEXT, kEdit, ES_AUTOHSCROLL, u"", 2, 14, 84, 20},
        {static_cast<int>(kCeOkCommand), kButton, BS_OWNERDRAW, u"#0:Ok", 88, 14, 26, 20},
        {IDCANCEL, kButton, BS_OWNERDRAW, u"#0:X", 114, 14, 22, 20},
    }};

void MakeFont(CFont& font, int height, LONG weight) {
  font.CreateFont(height, 0, 0, 0, weight, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, FF_SWISS, u"Arial");
}

}  // namespace

BEGIN_MESSAGE_MAP(CKeyboardDialog, CCeDialog)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CKeyboardDialog::CKeyboardDialog(CWnd* parent, CString& text, const CString& caption, UINT limit, bool password,
                                 bool numbersFirst)
    : CCeDialog(IDD_KEYBOARD, parent, 0, false),
      m_result(text),
      m_caption(caption),
      m_password(password),
      m_limit(limit) {
  SetTemplate(&kKeyboardTemplate);
  // The fonts follow the screen: the sizes below are those of the 240 x 320 screen.
  const SIZE screen = platform::GetScreenSize();
  // The tighter direction decides, and the fonts never shrink below their base size. 800 x 480
  // gives min(333, 150) = 150, so a key font of 36; 320 x 240 gives min(133, 75) = 75, raised to
  // 100, so 24.
  const int scale100 = std::max(100, std::min(screen.cx * 100 / 240, screen.cy * 100 / 320));
  MakeFont(m_keyFont, 24 * scale100 / 100, FW_BOLD);
  MakeFont(m_textFont, 22 * scale100 / 100, FW_NORMAL);
  MakeFont(m_labelFont, 20 * scale100 / 100, FW_BOLD);
  MakeFont(m_symbolLabelFont, 20 * scale100 / 100, FW_NORMAL);
  m_shiftPicture.LoadById(IDB_KEY_SHIFT, 0);
  m_backspacePicture.LoadById(IDB_KEY_BACKSPACE, 0);
  LoadPage(numbersFirst ? kKeyboardNumbersPage : kKeyboardLettersPage);
}

void CKeyboardDialog::LoadPage(int page) { m_page = LoadKeyboardPage(page); }

void CKeyboardDialog::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_KEYBOARD_TEXT, m_text);
  DDX_Control(dx, static_cast<int>(kCeOkCommand), m_okKey);
  DDX_Control(dx, IDCANCEL, m_cancelKey);
}

// Measured anew at each call, so drawing and hit testing follow the current client area.
KeyboardGeometry CKeyboardDialog::Geometry() const {
  CRect client;
  GetClientRect(&client);
  return KeyboardGeometry{client.Width(), client.Height()};
}

KeyboardGrid CKeyboardDialog::GetGrid() const { return LayoutKeyboardGrid(Geometry(), m_page.columns, m_page.rows); }

BOOL CKeyboardDialog::OnInitDialog() {
  // The calls below use the text box and the buttons, so their members must be attached to their
  // windows by the time this returns.
  CCeDialog::OnInitDialog();
  // The template's 138 x 153 units span the whole screen, as on the device's
  // 240 x 320 screen; larger screens stretch them the same way.
  StretchTemplateToClient(this, kKeyboardTemplate, 0);
  if (m_password) m_text.SetPasswordChar(u'*');
  m_text.SetFont(&m_textFont);
  // The limit holds for typed characters; it does not cut the text set on the next line.
  m_text.SendMessage(EM_LIMITTEXT, m_limit);
  m_text.SetWindowText(m_result);
  // Selects the whole text, so that the first key typed replaces it.
  m_text.SendMessage(EM_SETSEL, 0, -1);
  m_text.SendMessage(EM_SCROLLCARET);
  m_okKey.SetImageById(IDB_KEY_OK, 0);
  m_cancelKey.SetImageById(IDB_KEY_CANCEL, 0);
  m_okKey.SetImageScale(PictureScale());
  m_cancelKey.SetImageScale(PictureScale());
  return TRUE;
}

void CKeyboardDialog::OnOK() {
  // m_result refers to the caller's string, and this is the one place that writes it; any other
  // way out leaves the string as it was.
  m_text.GetWindowText(m_result);
  EndDialog(IDOK);
}

int CKeyboardDialog::PictureScale() const {
  const KeyboardGeometry g = Geometry();
  // Whole steps only, unlike the fonts: 480 x 640 gives 2, but 800 x 480 gives min(3, 1) = 1. A
  // client height below 320 gives 0, which is raised to 1.
  return std::max(1, std::min(g.clientWidth / 240, g.clientHeight / 320));
}

void CKeyboardDialog::DrawPicture(CDC& dc, const CBitmapImage& picture, const int cell[4], int dx, int dy) {
  // Without a bitmap the cell stays blank.
  if (!picture.GetHandle()) return;
  const int scale = PictureScale();
  const CSize size(picture.GetSize().cx * scale, picture.GetSize().cy * scale);
  // Centres the enlarged picture in the cell, then moves it by dx: a width of 16 in a cell from 40
  // to 80 starts at 52.
  const int x = cell[0] + (cell[2] - cell[0] - size.cx) / 2 + dx;
  const int y = cell[1] + (cell[3] - cell[1] - size.cy) / 2 + dy;
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  HGDIOBJ old = mem.SelectObject(picture.GetHandle());
  dc.StretchBlt(x, y, size.cx, size.cy, &mem, 0, 0, picture.GetSize().cx, picture.GetSize().cy, SRCCOPY);
  // The bitmap must leave this DC before the DC goes, so that the next paint can select it again.
  mem.SelectObject(old);
}

void CKeyboardDialog::OnPaint() {
  CPaintDC dc(this);
  const KeyboardGeometry g = Geometry();
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&black);
  CFont* oldFont = dc.SelectObject(&m_keyFont);
  dc.SetTextColor(RGB(0, 0, 0));
  dc.SetBkMode(TRANSPARENT);

  // GetShownParts reports this same rectangle; change both together.
  CRect captionRect(g.X(4), g.Y(4), g.X(236), g.Y(20));
  dc.DrawText(m_caption, &captionRect, DT_SINGLELINE | DT_VCENTER | DT_NOCLIP);

  const KeyboardGrid grid = GetGrid();
  // A step of zero would keep the loops below from ever ending.
  if (grid.cellWidth > 0 && grid.cellHeight > 0) {
    for (int x = grid.left; x <= grid.right; x += grid.cellWidth) {
      dc.MoveTo(x, grid.top);
      dc.LineTo(x, grid.bottom);
    }
    for (int y = grid.top; y <= grid.bottom; y += grid.cellHeight) {
      dc.MoveTo(grid.left, y);
      dc.LineTo(grid.right, y);
    }
  }

  for (int i = 0; i < m_page.columns * m_page.rows && i < kKeyboardKeyCount; ++i) {
    const KeyboardKey& key = m_page.keys[static_cast<size_t>(i)];
    int cell[4];
    // Keys are stored row by row: with 4 columns, index 13 is row 3, column 1.
    grid.CellRect(i / m_page.columns, i % m_page.columns, cell);
    CRect r(cell[0], cell[1], cell[2], cell[3]);
    const UINT centred = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // The page is tested first, so a key that names a page shows that page's label whatever its
    // key code. GetShownParts follows the same order of cases.
    if (key.page != 0) {
      dc.SelectObject(key.page == kKeyboardSymbolsPage ? &m_symbolLabelFont : &m_labelFont);
      dc.DrawText(KeyboardPageLabel(key.page), -1, &r, centred);
    } else if (key.keyCode == 0) {
      continue;
    } else if (key.keyCode == kVkShift) {
      DrawPicture(dc, m_shiftPicture, cell, 0, 0);
      if (m_shift) {
        // Starts one pixel in, so that the grid lines on the left and top keep their colour.
        CRect inside(cell[0] + 1, cell[1] + 1, cell[2], cell[3]);
        dc.InvertRect(&inside);
      }
    } else if (key.keyCode == kVkSpace) {
      dc.SelectObject(&m_labelFont);
      dc.DrawText(u"Spc", -1, &r, centred);
    } else if (key.keyCode == kVkBack) {
      DrawPicture(dc, m_backspacePicture, cell, 1, 1);
    } else {
      const char16_t face[2] = {KeyFaceCharacter(key, m_shift), 0};
      dc.SelectObject(&m_keyFont);
      // DT_NOPREFIX draws "&" as itself instead of taking it as an underline mark.
      dc.DrawText(face, 1, &r, centred | DT_NOPREFIX);
    }
  }
  // The drawing above has wiped out the inversion of a key still held down. It is put back here,
  // or the next InvertPressedCell would darken the key instead of restoring it.
  if (!m_pressed.IsRectEmpty()) dc.InvertRect(&m_pressed);
  // The old objects go back before the local pen is destroyed.
  dc.SelectObject(oldFont);
  dc.SelectObject(oldPen);
}

std::vector<CWnd::ShownPart> CKeyboardDialog::GetShownParts() const {
  std::vector<ShownPart> parts;
  const KeyboardGeometry g = Geometry();
  parts.push_back({"KeyboardCaption", m_captionIsLabel ? 1u : 0u, RECT{g.X(4), g.Y(4), g.X(236), g.Y(20)}, m_caption});
  const KeyboardGrid grid = GetGrid();
  // With no room for cells, the caption is the only part listed.
  if (grid.cellWidth <= 0 || grid.cellHeight <= 0) return parts;
  for (int i = 0; i < m_page.columns * m_page.rows && i < kKeyboardKeyCount; ++i) {
    const KeyboardKey& key = m_page.keys[static_cast<size_t>(i)];
    CString face;
    if (key.page != 0) face = KeyboardPageLabel(key.page);
    else if (key.keyCode == 0) continue;
    else if (key.keyCode == kVkShift) face = u"Shift";
    else if (key.keyCode == kVkSpace) face = u"Spc";
    else if (key.keyCode == kVkBack) face = u"Backspace";
    else face = CString(KeyFaceCharacter(key, m_shift), 1);
    int cell[4];
    grid.CellRect(i / m_page.columns, i % m_page.columns, cell);
    // The id is the index on the page, so empty keys leave gaps in the numbering.
    parts.push_back({"KeyboardKey", static_cast<UINT>(i), RECT{cell[0], cell[1], cell[2], cell[3]}, face});
  }
  return parts;
}

// Inverting twice restores the picture, so each call that marks a key needs exactly one more to
// unmark it, made before m_pressed changes.
void CKeyboardDialog::InvertPressedCell() {
  if (m_pressed.IsRectEmpty()) return;
  CClientDC dc(this);
  dc.InvertRect(&m_pressed);
}

void CKeyboardDialog::OnLButtonDown(UINT, CPoint point) {
  // A press can be left over when its release came after the capture was lost, since OnLButtonUp
  // then returns early. Its cell is restored first.
  if (!m_pressed.IsRectEmpty()) {
    InvertPressedCell();
    m_pressed.SetRectEmpty();
  }
  const KeyboardGrid grid = GetGrid();
  int row = 0, column = 0;
  if (grid.HitTest(point.x, point.y, row, column)) {
    int cell[4];
    grid.CellRect(row, column, cell);
    m_pressed = CRect(cell[0] + 1, cell[1] + 1, cell[2], cell[3]);
    InvertPressedCell();
    // With the capture, a release outside the dialog still arrives here and can end the press.
    SetCapture();
  }
  Default();
}

// A second tap on a key soon after the first arrives as a double click: it is
// a key press like any other.
void CKeyboardDialog::OnLButtonDblClk(UINT flags, CPoint point) { OnLButtonDown(flags, point); }

void CKeyboardDialog::OnLButtonUp(UINT, CPoint point) {
  // No capture means that this release ends no press on a key.
  if (GetCapture() != this) {
    Default();
    return;
  }
  ReleaseCapture();
  if (m_pressed.IsRectEmpty()) {
    Default();
    return;
  }
  InvertPressedCell();
  const KeyboardGrid grid = GetGrid();
  int row = 0, column = 0;
  // The stylus may wander as long as it lifts inside the pressed cell; lifting anywhere else types
  // nothing.
  if (m_pressed.PtInRect(point) && grid.HitTest(point.x, point.y, row, column)) {
    const int index = row * m_page.columns + column;
    // Cleared before the key acts, so that no repaint it causes shows the cell as still held.
    m_pressed.SetRectEmpty();
    if (index < kKeyboardKeyCount) PressKey(m_page.keys[static_cast<size_t>(index)]);
  }
  m_pressed.SetRectEmpty();
  Default();
}

void CKeyboardDialog::PressKey(const KeyboardKey& key) {
  // The key lies inside m_page, which a page switch overwrites. The action is therefore worked out
  // first, and the key is not used after it.
  const KeyAction action = ResolveKeyAction(key, m_shift);
  switch (action.kind) {
    case KeyAction::kToggleShift:
      m_shift = !m_shift;
      Invalidate();
      break;
    case KeyAction::kSwitchPage:
      m_shift = false;
      LoadPage(action.page);
      Invalidate();
      break;
    // The character goes in as if typed, so the text box itself applies its selection and its
    // limit.
    case KeyAction::kTypeCharacter: m_text.SendMessage(WM_CHAR, action.character, 1); break;
    case KeyAction::kPressKey: {
      // The character that the key types on the US layout, with Shift held
      // when asked, delivered to the text box.
      const char16_t ch = UsLayoutCharacter(action.keyCode, action.withShift);
      // Zero means that the key types no character.
      if (ch) m_text.SendMessage(WM_CHAR, ch, 1);
      break;
    }
    case KeyAction::kNothing: break;
  }
}

bool PromptKeyboardText(CWnd* parent, CString& text, const CString& caption, UINT limit, bool password,
                        bool numbersFirst) {
  // The keyboard works on a copy, and the caller's text changes only after OK.
  CString typed = text;
  CKeyboardDialog keyboard(parent, typed, caption, limit, password, numbersFirst);
  if (keyboard.DoModal() != IDOK) return false;
  text = typed;
  return true;
}

// ---- CKeyboardEdit ------------------------------------------------------------------------------

namespace {
// The label of a box that names none of its own: the text of the nearest
// shown window before it in its dialog's order (a hidden window is no label
// the user reads; a dialog lists each label just before the boxes it heads).
// True when one was found.
bool ReadLabelBefore(const CWnd& box, CString& label) {
  for (CWnd* w = box.GetWindow(GW_HWNDPREV); w; w = w->GetWindow(GW_HWNDPREV))
    if (w->IsWindowVisible()) {
      // The search ends at the first shown window, even if its text is empty.
      w->GetWindowText(label);
      return true;
    }
  return false;
}
}  // namespace

BEGIN_MESSAGE_MAP(CKeyboardEdit, CEdit)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CKeyboardEdit::CKeyboardEdit() : m_keyboardOn(GetAppSettings()->m_userPrefs.m_KeyboardType == 1) {}

void CKeyboardEdit::OnLButtonUp(UINT, CPoint) {
  // The box finishes its own handling of the release before the modal keyboard takes over.
  Default();
  if (!m_keyboardOn || (GetStyle() & ES_READONLY)) return;
  CString text;
  GetWindowText(text);
  // The label is read once and kept; later taps reuse it. A caption from SetCaption goes first,
  // and clearing that caption makes the next tap look again.
  if (m_caption.IsEmpty()) m_captionIsLabel = ReadLabelBefore(*this, m_caption);
  // The keyboard takes over the box's own limit.
  const UINT limit = static_cast<UINT>(SendMessage(EM_GETLIMITTEXT));
  CKeyboardDialog keyboard(this, text, m_caption, limit, (GetStyle() & ES_PASSWORD) != 0, m_numbersFirst);
  keyboard.SetCaptionIsLabel(m_captionIsLabel);
  if (keyboard.DoModal() == IDOK) SetWindowText(text);
}

// ---- CKeyboardComboBox ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CKeyboardComboBox, CComboBox)
  ON_WM_LBUTTONUP()
END_MESSAGE_MAP()

CKeyboardComboBox::CKeyboardComboBox() : m_keyboardOn(GetAppSettings()->m_userPrefs.m_KeyboardType == 1) {}

void CKeyboardComboBox::OnLButtonUp(UINT, CPoint point) {
  Default();
  // The low two bits hold the kind of combo box as a number. A drop-down list is 3, which contains
  // the bit of CBS_DROPDOWN (2), so the bits are compared as a whole.
  if (!m_keyboardOn || (GetStyle() & 3) != CBS_DROPDOWN || GetDroppedState()) return;
  CRect client;
  GetClientRect(&client);
  // With a client width of 100 and a scroll bar of 13, taps from x = 85 on belong to the arrow.
  if (point.x >= client.right - (GetSystemMetrics(SM_CXVSCROLL) + 2)) return;  // the arrow
  if (m_caption.IsEmpty()) m_captionIsLabel = ReadLabelBefore(*this, m_caption);
  CString text;
  GetWindowText(text);
  CKeyboardDialog keyboard(this, text, m_caption, 255, false, false);
  keyboard.SetCaptionIsLabel(m_captionIsLabel);
  // Messages run while the keyboard is open, so the box's window may be gone by the time it
  // closes.
  if (keyboard.DoModal() != IDOK || !GetSafeHwnd()) return;
  SetWindowText(text);
  // A combo box sends CBN_EDITCHANGE for the user's typing, not for a text set by the program, so
  // the parent is told here.
  if (CWnd* parent = GetParent())
    parent->SendMessage(WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), CBN_EDITCHANGE), reinterpret_cast<LPARAM>(m_hWnd));
}
