#include "foundation/ui/ce_dialog.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "foundation/text/translate.h"
#include "foundation/ui/artwork.h"

namespace {

int ScreenWidth() { return GetSystemMetrics(SM_CXSCREEN); }
int ScreenHeight() { return GetSystemMetrics(SM_CYSCREEN); }

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND c = ::GetWindow(parent, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
  return children;
}

// Moves every child down by the caption height in one deferred batch.
// stopAtFailure: a failed deferral ends the batch (pages).
void ShiftChildren(CWnd* wnd, bool stopAtFailure) {
  const std::vector<HWND> children = Children(wnd->m_hWnd);
  const int shift = GetSystemMetrics(SM_CYCAPTION);
  HDWP batch = ::BeginDeferWindowPos(static_cast<int>(children.size()));
  if (!batch) return;
  for (HWND child : children) {
    RECT r;
    ::GetWindowRect(child, &r);
    wnd->ScreenToClient(&r);
    HDWP next = ::DeferWindowPos(batch, child, nullptr, r.left, r.top + shift, 0, 0,
                                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if (!next && stopAtFailure) return;
    if (next) batch = next;
  }
  ::EndDeferWindowPos(batch);
}

// Every child's non-empty text through the translation.
void TranslateChildTexts(CWnd* wnd) {
  for (HWND child : Children(wnd->m_hWnd)) {
    CWnd* c = CWnd::FromHandle(child);
    CString text;
    c->GetWindowText(text);
    if (!text.IsEmpty()) c->SetWindowText(TranslateText(text));
  }
}

}  // namespace

void CreateCeCaptionFont(CFont& font) {
  font.CreateFont(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
}

void DrawCeCaptionBar(CDC& dc, int width, const CString& title, CFont& font, COLORREF barColour, COLORREF textColour) {
  const int captionHeight = GetSystemMetrics(SM_CYCAPTION);
  CPen pen(PS_SOLID, 1, barColour);
  CBrush brush(barColour);
  CPen black(PS_SOLID, 1, RGB(0, 0, 0));
  CPen* oldPen = dc.SelectObject(&pen);
  CBrush* oldBrush = dc.SelectObject(&brush);
  CFont* oldFont = dc.SelectObject(&font);
  const int oldMode = dc.SetBkMode(TRANSPARENT);
  const COLORREF oldText = dc.SetTextColor(textColour);

  dc.Rectangle(0, 0, width, captionHeight);
  dc.SelectObject(&black);
  dc.MoveTo(0, captionHeight);
  dc.LineTo(width, captionHeight);

  int x = 5;
  CWnd* main = AfxGetMainWnd();
  HICON icon = main && main->m_hWnd ? reinterpret_cast<HICON>(main->SendMessage(WM_GETICON, ICON_SMALL, 0)) : nullptr;
  if (icon) {
    ::DrawIconEx(dc.m_hDC, 5, (captionHeight - 16) / 2, icon, 0, 0, 0, nullptr, DI_NORMAL);
    x = 26;
  }
  CRect text(x, 0, width, captionHeight);
  dc.DrawText(title, &text, DT_SINGLELINE | DT_VCENTER);

  dc.SelectObject(oldFont);
  dc.SelectObject(oldPen);
  dc.SelectObject(oldBrush);
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
}

namespace {

// Moves the controls up so that they end at `limit`: first the space
// between them shrinks (the controls keep their heights), and only when
// that is not enough everything shrinks alike. Group boxes follow the
// controls around them.
void SqueezeControls(CWnd* dialog, const std::vector<HWND>& controls, int limit) {
  struct Placed {
    HWND wnd;
    CRect r;
    bool frame;
  };
  std::vector<Placed> placed;
  int top = INT_MAX, bottom = INT_MIN;
  for (HWND h : controls) {
    CRect r;
    ::GetWindowRect(h, &r);
    dialog->ScreenToClient(&r);
    char16_t kind[16] = {};
    ::GetClassNameW(h, kind, 16);
    const bool frame = (::GetWindowLongW(h, GWL_STYLE) & 0xF) == BS_GROUPBOX &&
                       platform::EqualsNoCase(std::u16string_view(kind), std::u16string_view(u"BUTTON"));
    placed.push_back({h, r, frame});
    top = std::min(top, static_cast<int>(r.top));
    bottom = std::max(bottom, static_cast<int>(r.bottom));
  }
  if (placed.empty() || bottom <= limit || limit <= top) return;
  // The rows the small controls take (a line or two of text: labels, edits,
  // boxes, buttons), merged; lists, grids and group boxes give way with the
  // space between the rows.
  int line = 13;
  if (HDC dc = ::GetDC(dialog->m_hWnd)) {
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HGDIOBJ>(dialog->SendMessage(WM_GETFONT)));
    TEXTMETRICW tm{};
    if (::GetTextMetricsW(dc, &tm)) line = tm.tmHeight;
    ::SelectObject(dc, old);
    ::ReleaseDC(dialog->m_hWnd, dc);
  }
  const int rigid = 2 * line + 8;
  std::vector<std::pair<int, int>> rows;
  for (const Placed& p : placed)
    if (!p.frame && p.r.Height() <= rigid) rows.emplace_back(p.r.top, p.r.bottom);
  std::sort(rows.begin(), rows.end());
  std::vector<std::pair<int, int>> merged;
  for (const auto& row : rows) {
    if (!merged.empty() && row.first <= merged.back().second) merged.back().second = std::max(merged.back().second, row.second);
    else merged.push_back(row);
  }
  int taken = 0;
  for (const auto& m : merged) taken += m.second - m.first;
  const int room = limit - top;
  const int gaps = (bottom - top) - taken;
  // y of the old layout to y of the new one.
  auto map = [&](int y) -> int {
    if (taken > room || gaps <= 0) return top + static_cast<int>(static_cast<long long>(y - top) * room / (bottom - top));
    int at = top, out = top;
    for (const auto& m : merged) {
      const int gapEnd = std::min(y, m.first);
      if (gapEnd > at) out += static_cast<int>(static_cast<long long>(gapEnd - at) * (room - taken) / gaps);
      at = std::max(at, m.first);
      if (y <= m.first) return out;
      const int inside = std::min(y, m.second) - m.first;
      out += inside;
      at = m.second;
      if (y <= m.second) return out;
    }
    return out + static_cast<int>(static_cast<long long>(y - at) * (room - taken) / gaps);
  };
  const bool shrinking = taken > room || gaps <= 0;
  for (const Placed& p : placed) {
    const int y0 = map(p.r.top);
    int y1 = std::max(y0 + 1, map(p.r.bottom));
    // Shrinking alike leaves a row of text a line high, as far as the next
    // control down allows.
    if (shrinking && !p.frame && p.r.Height() <= rigid) {
      int next = INT_MAX;
      for (const Placed& q : placed)
        if (!q.frame && q.r.top >= p.r.bottom) next = std::min(next, map(q.r.top));
      y1 = std::max(y1, std::min(y0 + std::min(static_cast<int>(p.r.Height()), line), next));
    }
    ::SetWindowPos(p.wnd, nullptr, p.r.left, y0, p.r.Width(), y1 - y0, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The lowest row the template's controls may reach: above the OK and Cancel
// image buttons of a full-screen dialog, within the client area otherwise.
int ControlsLimit(CWnd* dialog) {
  CRect client;
  dialog->GetClientRect(&client);
  int limit = client.bottom - 2;
  if (auto* ce = dynamic_cast<CCeDialog*>(dialog)) {
    for (CImageButton* button : {&ce->OkButton(), &ce->CancelButton()}) {
      if (!button->GetSafeHwnd() || !(button->GetStyle() & WS_VISIBLE)) continue;
      CRect b;
      button->GetWindowRect(&b);
      dialog->ScreenToClient(&b);
      limit = std::min(limit, static_cast<int>(b.top) - 4);
    }
  }
  return limit;
}

}  // namespace

namespace {

void StretchTemplate(CWnd* dialog, const DialogTemplate& t, int top, int bottom, bool stretchY, bool move = true);

}  // namespace

void StretchTemplateToClient(CWnd* dialog, const DialogTemplate& t, int top, bool stretchY) {
  CRect client;
  dialog->GetClientRect(&client);
  StretchTemplate(dialog, t, top, client.bottom, stretchY);
}

void StretchTemplateAboveButtons(CWnd* dialog, const DialogTemplate& t, int top) {
  StretchTemplate(dialog, t, top, ControlsLimit(dialog), true);
}

int TemplateControlsLimit(CWnd* dialog) { return ControlsLimit(dialog); }

void FitTemplateRows(CWnd* dialog, const DialogTemplate& t) {
  CRect client;
  dialog->GetClientRect(&client);
  StretchTemplate(dialog, t, 0, client.bottom, false, false);
}

namespace {

void StretchTemplate(CWnd* dialog, const DialogTemplate& t, int top, int bottom, bool stretchY, bool move) {
  if (t.cx <= 0 || t.cy <= 0) return;
  CRect client;
  dialog->GetClientRect(&client);
  const int w = client.Width(), h = bottom - top;
  // The controls were made in the template's order: each item is the next
  // child with its id, so the items without an id of their own (labels and
  // group boxes) stretch with the rest and the dialog keeps its proportions.
  const std::vector<HWND> children = Children(dialog->m_hWnd);
  std::vector<HWND> placed;
  size_t next = 0;
  for (const DialogItem& item : t.items) {
    if (item.x < 0) continue;  // placed by the automatic layout
    size_t k = next;
    while (k < children.size() && ::GetDlgCtrlID(children[k]) != item.id) ++k;
    if (k == children.size()) continue;
    next = k + 1;
    CWnd* c = CWnd::FromHandle(children[k]);
    const int left = item.x * w / t.cx, right = (item.x + item.cx) * w / t.cx;
    int y0 = top + item.y * h / t.cy, y1 = top + (item.y + item.cy) * h / t.cy;
    if (!stretchY) {
      CRect r;
      c->GetWindowRect(&r);
      dialog->ScreenToClient(&r);
      y0 = r.top;
      y1 = r.bottom;
    }
    if (move) c->MoveWindow(left, y0, right - left, y1 - y0);
    // A row the dialog hid before this layout takes no room; a hidden empty
    // label that marks the place of a window made later (a grid) keeps it.
    const bool placeholder = item.hidden && (item.text == nullptr || *item.text == 0) &&
                             platform::EqualsNoCase(std::u16string_view(item.kind), std::u16string_view(kStatic));
    if ((c->GetStyle() & WS_VISIBLE) || placeholder) placed.push_back(children[k]);
  }
  // On a short screen the template may be taller than the room above the
  // buttons: its rows move closer together.
  if (!stretchY) SqueezeControls(dialog, placed, ControlsLimit(dialog));
}

}  // namespace

// ---- CCeDialog --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCeDialog, CDialog)
  ON_WM_PAINT()
  ON_WM_ACTIVATE()
  ON_WM_MENUCHAR()
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
  ON_COMMAND(kCeOkCommand, OnOkButton)
END_MESSAGE_MAP()

CCeDialog::CCeDialog(UINT templateId, CWnd* parent, UINT buttonFlags, bool captionShift)
    : CDialog(templateId, parent), m_buttonFlags(buttonFlags), m_captionShift(captionShift) {
  CreateCeCaptionFont(m_captionFont);
}

CCeDialog::~CCeDialog() = default;

void CCeDialog::DoDataExchange(CDataExchange* dx) { CDialog::DoDataExchange(dx); }

BOOL CCeDialog::OnInitDialog() {
  CDialog::OnInitDialog();

  SHINITDLGINFO info{SHIDIM_FLAGS, m_hWnd, SHIDIF_FULLSCREENNOMENUBAR};
  ::SHInitDialog(&info);
  SetForegroundWindow();
  ::SHFullScreen(m_hWnd, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON);
  if (m_pWndEmptyCB) ::CommandBar_Show(m_pWndEmptyCB->m_hWnd, FALSE);
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, ScreenWidth(), ScreenHeight(), SWP_NOACTIVATE);

  if (m_captionShift) ShiftChildren(this, false);
  if (m_buttonFlags & (kCeOkButton | kCeCancelButton)) MakeButtons();
  if (ScreenWidth() > 240) CenterWindow();

  CString title;
  GetWindowText(title);
  SetWindowText(TranslateText(title));
  TranslateChildTexts(this);

  OnAfterInitDialog();
  return TRUE;
}

void CCeDialog::MakeButtons() {
  const CeButtonLayout layout = LayoutCeButtons(ScreenWidth(), ScreenHeight(), IsShortScreen(), m_buttonFlags);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  if (layout.cancel) {
    if (CWnd* own = GetDlgItem(IDCANCEL)) own->ShowWindow(SW_HIDE);
    const LayoutRect& r = layout.cancelRect;
    m_cancel.Create(u"Cancel", style, CRect(r.left, r.top, r.right, r.bottom), this, IDCANCEL);
    m_cancel.SetImage(IDB_CANCEL_BIG, u"IDB_CANCEL_BIG", 0);
  }
  if (layout.ok) {
    const LayoutRect& r = layout.okRect;
    m_ok.Create(u"Ok", style, CRect(r.left, r.top, r.right, r.bottom), this, kCeOkCommand);
    m_ok.SetImage(IDB_OK2_BIG, u"IDB_OK2_BIG", 0);
    m_ok.SetFocus();
  }
}

void CCeDialog::ShowFullScreen(BOOL on) {
  if (on) {
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, ScreenWidth(), ScreenHeight(), SWP_NOACTIVATE);
    ::SHFullScreen(m_hWnd, SHFS_HIDETASKBAR);
    if (m_pWndEmptyCB) m_pWndEmptyCB->ShowWindow(SW_HIDE);
  } else {
    ::SetWindowPos(m_hWnd, HWND_NOTOPMOST, 0, 0, ScreenWidth(), ScreenHeight(), SWP_NOACTIVATE);
  }
}

void CCeDialog::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CDialog::OnActivate(state, other, minimized);
  ShowFullScreen(state != WA_INACTIVE);
}

void CCeDialog::OnPaint() {
  CPaintDC dc(this);
  CString title;
  GetWindowText(title);
  DrawCeCaptionBar(dc, ScreenWidth(), title, m_captionFont, m_captionColour, m_captionTextColour);
}

LRESULT CCeDialog::OnMenuChar(UINT ch, UINT, CMenu* menu) {
  if (!menu) return 0;
  return AnswerOwnerDrawMenuChar(ch, menu->m_hMenu);
}

void CCeDialog::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
  if (mis->CtlType == ODT_MENU && mis->itemData) reinterpret_cast<const COwnerDrawMenuItem*>(mis->itemData)->Measure(mis);
}

void CCeDialog::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  if (dis->CtlType == ODT_MENU && dis->itemData) reinterpret_cast<const COwnerDrawMenuItem*>(dis->itemData)->Draw(dis);
  CDialog::OnDrawItem(id, dis);
}

void CCeDialog::ValidateDoubleRange(CDataExchange* dx, double value, double minimum, double maximum) {
  if (!dx->m_bSaveAndValidate) return;
  if (IsInDoubleRange(value, minimum, maximum)) return;
  CString text;
  text.Format(TranslateText(u"#10053497:Please enter a value between %.2lf and %.2lf"), minimum, maximum);
  ::MessageBoxW(nullptr, text, TranslateText(u"#10053498:Invalid Value"), MB_ICONEXCLAMATION);
  dx->Fail();
}

// ---- CCePage ----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCePage, CPropertyPage)
  ON_WM_PAINT()
  ON_COMMAND(kCePageCancelCommand, OnPageCancel)
END_MESSAGE_MAP()

CCePage::CCePage(UINT templateId) : CPropertyPage(templateId) { CreateCeCaptionFont(m_captionFont); }

CCePage::~CCePage() = default;

void CCePage::DoDataExchange(CDataExchange* dx) { CPropertyPage::DoDataExchange(dx); }

BOOL CCePage::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  if (CWnd* own = GetDlgItem(IDCANCEL)) own->ShowWindow(SW_HIDE);
  ShiftChildren(this, true);
  TranslateChildTexts(this);
  return TRUE;
}

void CCePage::OnPageSized() {
  if (const DialogTemplate* t = GetTemplate()) FitTemplateRows(this, *t);
}

void CCePage::OnPaint() {
  CPaintDC dc(this);
  CString title;
  if (CWnd* sheet = GetParent()) sheet->GetWindowText(title);
  DrawCeCaptionBar(dc, ScreenWidth(), title, m_captionFont, m_captionColour, m_captionTextColour);
}

void CCePage::OnPageCancel() {
  if (CWnd* sheet = GetParent()) sheet->SendMessage(PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
}

// ---- CCeSheet ---------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CCeSheet, CPropertySheet)
  ON_MESSAGE(WM_CE_MAKEBUTTONS, OnMakeButtons)
  ON_WM_WINDOWPOSCHANGED()
  ON_WM_ACTIVATE()
END_MESSAGE_MAP()

CCeSheet::CCeSheet(LPCWSTR caption, CWnd* parent, UINT selectPage) : CPropertySheet(caption, parent, selectPage) {}

CCeSheet::~CCeSheet() = default;

BOOL CCeSheet::OnInitDialog() {
  CPropertySheet::OnInitDialog();
  m_screenWidth = ScreenWidth();
  m_screenHeight = ScreenHeight();
  ::SHFullScreen(m_hWnd, SHFS_HIDETASKBAR);
  // The pages paint the caption bar with the sheet's title: the sheet has no
  // title bar of its own, so its client area is the whole screen and the
  // space kept below the tab control is the buttons' space.
  ModifyStyle(WS_CAPTION, 0);
  // Cleared before the sheet takes its place, so that this move fits the
  // tab control and the page once (no later move may come).
  m_layoutDone = false;
  ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, m_screenWidth, m_screenHeight, SWP_NOACTIVATE);
  PostMessage(WM_CE_MAKEBUTTONS);
  return TRUE;
}

LRESULT CCeSheet::OnMakeButtons(WPARAM, LPARAM) {
  CRect client;
  GetClientRect(&client);
  const CeButtonLayout layout =
      LayoutCeButtons(client.Width(), client.Height(), IsShortScreen(), kCeOkButton | kCeCancelButton);
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  const LayoutRect& c = layout.cancelRect;
  m_cancel.Create(u"Cancel", style, CRect(c.left, c.top, c.right, c.bottom), this, IDCANCEL);
  m_cancel.SetImage(IDB_CANCEL_BIG, u"IDB_CANCEL_BIG", 0);
  const LayoutRect& o = layout.okRect;
  m_ok.Create(u"Ok", style, CRect(o.left, o.top, o.right, o.bottom), this, kCeOkCommand);
  m_ok.SetImage(IDB_OK2_BIG, u"IDB_OK2_BIG", 0);
  // The tab control reaches down behind the buttons: they lie above it, so
  // that a tap on them reaches them.
  for (CWnd* button : {static_cast<CWnd*>(&m_cancel), static_cast<CWnd*>(&m_ok)})
    button->SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return 0;
}

LRESULT CCeSheet::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The Ok button is the sheet's OK: taken here, not left unhandled.
  if (msg == WM_COMMAND && LOWORD(wParam) == kCeOkCommand) {
    PostMessage(WM_COMMAND, IDOK, 0);
    return 0;
  }
  return CPropertySheet::DefWindowProc(msg, wParam, lParam);
}

void CCeSheet::OnActivate(UINT, CWnd*, BOOL) {}

void CCeSheet::OnWindowPosChanged(WINDOWPOS*) {
  if (!m_layoutDone) LayoutTab();
  Default();
}

void CCeSheet::LayoutTab() {
  CTabCtrl* tab = GetTabControl();
  if (!tab) return;
  CRect r;
  tab->GetWindowRect(&r);
  ScreenToClient(&r);
  const int tabHeight = CeSheetTabHeight(m_screenHeight, r.top, IsShortScreen());
  tab->SetWindowPos(nullptr, 0, 0, r.Width(), tabHeight, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  CPropertyPage* page = GetActivePage();
  if (!page || !page->m_hWnd || m_layoutDone) return;
  // The page fills the tab's display area, above its tabs and the buttons.
  CRect display;
  tab->GetWindowRect(&display);
  ScreenToClient(&display);
  tab->AdjustRect(FALSE, &display);
  page->SetWindowPos(nullptr, display.left, display.top, display.Width(), display.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  // The first page was made before the sheet took the screen: its rows
  // close up to the room it has now.
  if (auto* ce = dynamic_cast<CCePage*>(page)) ce->OnPageSized();
  page->Invalidate();
  SetActivePage(page);
  m_layoutDone = true;
}

CSettingsSheetPage::CSettingsSheetPage(const DialogTemplate& t, const char16_t* tabTitle)
    : CCePage(t.id), m_template(t) {
  SetTemplate(&t);
  SetTitle(TranslateText(tabTitle));
}

BOOL CSettingsSheetPage::OnInitDialog() {
  CCePage::OnInitDialog();
  StretchTemplateToClient(this, m_template, 0, false);
  return TRUE;
}
