/*
 * Paints and runs three small windows of the map page, two of which draw through an off-screen
 * frame to avoid flicker. Bus messages bring in text or a position fix; the handler stores the
 * result in members and repaints at once, and painting works from those members. Taps go the other
 * way, as bus messages or, for the offset window, through a dialog hook. The navigation window can
 * also be dragged in landscape, where press, move and release share one drag tracker and the mouse
 * capture.
 */
#include "mapview/page/page_windows.h"

#include <algorithm>
#include <cmath>

#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "mapview/map_canvas.h"
#include "mapview/page/map_page.h"
#include "mapview/tools/drag_tracker.h"
#include "mapview/tools/map_tools.h"
#include "platform/ui/menu.h"

namespace {

template <typename T>
void DeleteGdi(T& object) {
  // Clears the caller's own handle through the reference, so a second call on the same handle does
  // nothing.
  if (object) DeleteObject(object);
  object = nullptr;
}

// Draws centred text without clipping.
void CentredText(HDC dc, const CString& text, RECT r, UINT extra = 0) {
  DrawTextW(dc, text.GetString(), text.GetLength(), &r, DT_CENTER | DT_NOCLIP | extra);
}

}  // namespace

// ---- the off-screen frame ----

COffscreenFrame::~COffscreenFrame() {
  // The bitmap is all that outlives a paint; the device context exists only between Begin and End.
  if (m_bitmap) DeleteObject(m_bitmap);
}

HDC COffscreenFrame::Begin(HDC target, int w, int h) {
  // The bitmap is reused while the asked size stays the same. The asked size is what gets
  // remembered, so a repeated request for 0 × 0 still matches although the bitmap is made 1 × 1.
  if (!m_bitmap || w != m_w || h != m_h) {
    if (m_bitmap) DeleteObject(m_bitmap);
    // Made from the target and not from the memory device context: a fresh memory context holds a
    // monochrome bitmap, and anything compatible with it would be monochrome too.
    m_bitmap = CreateCompatibleBitmap(target, std::max(w, 1), std::max(h, 1));
    m_w = w, m_h = h;
  }
  m_dc = CreateCompatibleDC(target);
  m_old = SelectObject(m_dc, m_bitmap);
  return m_dc;
}

void COffscreenFrame::End(HDC target) {
  BitBlt(target, 0, 0, m_w, m_h, m_dc, 0, 0, SRCCOPY);
  // The bitmap has to leave the device context before that is deleted, because the next Begin
  // selects it into a new one. Callers must likewise have put back their own pens, brushes and
  // fonts by now.
  SelectObject(m_dc, m_old);
  DeleteDC(m_dc);
  m_dc = nullptr;
}

// ---- the measure window ----

BEGIN_MESSAGE_MAP(CMeasureWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_BN_CLICKED(CMeasureWnd::kSumId, OnSum)
  ON_BN_CLICKED(CMeasureWnd::kResetId, OnReset)
END_MESSAGE_MAP()

CMeasureWnd::CMeasureWnd() {
  m_font = MakeArialFont(IsLargeScreen() ? 16 : 12, FW_NORMAL);
  m_brush = CreateSolidBrush(GetBackgroundColour());
  m_pen = CreatePen(PS_SOLID, 1, GetBackgroundColour());
}

CMeasureWnd::~CMeasureWnd() {
  // Child buttons go first, then the window, then the GDI objects: the buttons were given m_font
  // by WM_SETFONT, which does not hand over ownership, so the font has to outlast them.
  if (m_reset.GetSafeHwnd()) m_reset.DestroyWindow();
  if (m_sumBox.GetSafeHwnd()) m_sumBox.DestroyWindow();
  if (GetSafeHwnd()) DestroyWindow();
  DeleteGdi(m_font);
  DeleteGdi(m_brush);
  DeleteGdi(m_pen);
}

BOOL CMeasureWnd::Create(CWnd* page, const RECT& screenRect) {
  m_page = page;
  // With these class styles any change of size invalidates the whole client area, which the
  // painting needs because it lays everything out from the current width and height.
  LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW);
  if (!CreateEx(0, windowClass, u"MeasureWin", WS_POPUP | WS_VISIBLE | WS_BORDER, screenRect, page, 0)) return FALSE;
  // Created without WS_VISIBLE and with an empty rectangle: PlaceButtons gives the size, and
  // OnPaint shows the button once sum mode is on.
  m_reset.Create(TranslateText(u"#10049040:Reset"), WS_CHILD | BS_PUSHBUTTON, RECT{0, 0, 0, 0}, this, kResetId);
  m_sumBox.Create(TranslateText(u"#10049041:Sum"), WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{0, 0, 0, 0}, this,
                  kSumId);
  for (CWnd* button : {static_cast<CWnd*>(&m_reset), static_cast<CWnd*>(&m_sumBox)})
    button->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_font), TRUE);
  // In place at once: a tap may come before the first paint.
  PlaceButtons();
  return TRUE;
}

void CMeasureWnd::PlaceButtons() {
  RECT client{};
  GetClientRect(&client);
  const int w = client.right;
  // The rows are fixed: text from 10 to 23, Sum from 25 to 40, Reset from 40 to 58; only the
  // widths follow the window. The final FALSE moves without asking for a repaint, as OnPaint
  // itself calls this.
  m_sumBox.MoveWindow(2, 25, w - 4 - 2, 40 - 25, FALSE);
  m_reset.MoveWindow(2, 40, w - 2 - 2, 58 - 40, FALSE);
}

bool CMeasureWnd::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusMapTool || code != kToolMeasureText) return false;
  // The data is the address of a UTF-16 string, and null stands for an empty text. The text is
  // kept even when there is no window yet, so the first paint can show it.
  m_text = CString(data ? reinterpret_cast<const char16_t*>(data) : u"");
  if (GetSafeHwnd()) {
    Invalidate(FALSE);
    UpdateWindow();
  }
  return true;
}

void CMeasureWnd::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  GetClientRect(&client);
  const int w = client.right, h = client.bottom;
  HDC dc = m_frame.Begin(paint.GetSafeHdc(), w, h);
  HGDIOBJ oldBrush = SelectObject(dc, m_brush);
  HGDIOBJ oldPen = SelectObject(dc, m_pen);
  Rectangle(dc, 0, 0, w + 1, h + 1);
  HGDIOBJ oldFont = SelectObject(dc, m_font);
  SetBkColor(dc, GetBackgroundColour());
  CentredText(dc, m_text, RECT{2, 10, w, 23});
  SelectObject(dc, oldFont);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  PlaceButtons();
  m_frame.End(paint.GetSafeHdc());
  // m_sum decides what the check box shows, whatever state the box gave itself on the click. Reset
  // is offered in sum mode alone.
  m_sumBox.SetCheck(m_sum ? BST_CHECKED : BST_UNCHECKED);
  m_reset.ShowWindow(m_sum ? SW_SHOW : SW_HIDE);
}

void CMeasureWnd::OnSum() {
  // The new mode is sent as 1 or 0 before the repaint, so listeners have heard of it by the time
  // the window changes.
  m_sum = !m_sum;
  CMessageBus::Send(BusMapTool, kToolMeasureSum, m_sum ? 1 : 0);
  Invalidate(FALSE);
  UpdateWindow();
}

void CMeasureWnd::OnReset() { CMessageBus::Send(BusMapTool, kToolMeasureReset, 0); }

// ---- the navigation indicator ----

BEGIN_MESSAGE_MAP(CNavIndicatorWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_SIZE()
  ON_BN_CLICKED(CNavIndicatorWnd::kCloseId, OnCloseButton)
END_MESSAGE_MAP()

CNavIndicatorWnd::CNavIndicatorWnd(std::int32_t targetX, std::int32_t targetY) : m_target{targetX, targetY} {
  const bool large = IsLargeScreen();
  m_small = MakeArialFont(large ? 14 : 12, FW_NORMAL);
  m_smallBold = MakeArialFont(large ? 16 : 12, FW_BOLD);
  m_big = MakeArialFont(24, FW_NORMAL);
  m_bigBold = MakeArialFont(24, FW_BOLD);
}

CNavIndicatorWnd::~CNavIndicatorWnd() {
  if (m_close.GetSafeHwnd()) m_close.DestroyWindow();
  if (GetSafeHwnd()) DestroyWindow();
  for (HFONT* font : {&m_small, &m_smallBold, &m_big, &m_bigBold}) DeleteGdi(*font);
}

BOOL CNavIndicatorWnd::Create(CWnd* page, const RECT& screenRect) {
  m_page = page;
  LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW);
  RECT r = screenRect;
  // In landscape the rectangle counts from the page's corner and is moved to screen coordinates
  // here; otherwise it is used as given. The origin is kept because dragging converts between the
  // two systems.
  if (IsLandscapeScreen() && page && page->GetSafeHwnd()) {
    POINT origin{0, 0};
    page->ClientToScreen(&origin);
    m_pageOrigin = origin;
    OffsetRect(&r, origin.x, origin.y);
  }
  if (!CreateEx(0, windowClass, u"NavIndicator", WS_POPUP | WS_VISIBLE, r, page, 0)) return FALSE;
  // On other screens there is no close button, and the tap menu offers closing instead. All later
  // uses of m_close therefore test its handle.
  if (IsLandscapeScreen() || IsLargeScreen()) {
    const int w = r.right - r.left;
    if (m_close.Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{w - 11, 0, w, 11}, this, kCloseId))
      m_close.SetImage(IDB_CLOSE_SMALL, u"IDB_CLOSE_SMALL", 4);
  }
  return TRUE;
}

void CNavIndicatorWnd::Update(const CGpsFix& fix) {
  // Work on what the fix says without changing it: later listeners see it as sent.
  const double heading = fix.m_headingUsed == -999.0 ? 0.0 : fix.m_headingUsed;
  const MapPoint at = fix.m_mapPos;
  // On the target itself there is no direction, so all three values become zero and the arrow
  // points straight up.
  if (at == m_target) {
    m_angle = m_distance = m_bearing = 0.0;
  } else {
    const double dx = static_cast<double>(m_target.X) - at.X;
    const double dy = static_cast<double>(m_target.Y) - at.Y;
    // Turns the mathematical angle into a compass one, with map Y growing southwards. A target due
    // north has dx 0 and dy negative: atan2 gives -90°, plus 90° is 0°. Due east gives 0° + 90° =
    // 90°. Due west gives 180° + 90° = 270°. North-west gives -135° + 90° = -45°, which the next
    // line lifts to 315°.
    double b = std::atan2(dy, dx) + 1.5707963267948966;
    if (b < 0) b += 6.283185307179586;
    // Relative to the heading: bearing 90° with heading 30° puts the arrow 60° right of the top.
    // The result may be negative, which does no harm as it is only fed to sine and cosine when
    // painting.
    m_angle = b - heading * 0.017453292519943295;
    m_distance = GetMapProjection()->Distance(m_target, at, false);
    m_bearing = b * 57.29577951308232;
  }
  if (GetSafeHwnd()) {
    Invalidate(FALSE);
    UpdateWindow();
  }
}

bool CNavIndicatorWnd::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  // The data is the address of a fix and is read only during this call; a null address is ignored.
  if (message != BusGps || code != BusGpsFix || !data) return false;
  Update(*reinterpret_cast<const CGpsFix*>(data));
  return true;
}

void CNavIndicatorWnd::Close() {
  // The tests let this work when the button or the window was never made.
  if (m_close.GetSafeHwnd()) m_close.DestroyWindow();
  if (GetSafeHwnd()) DestroyWindow();
  // The page deletes this object here: nothing of it is touched afterwards.
  CMessageBus::Send(BusMapTool, kToolNavigate, 0);
}

void CNavIndicatorWnd::OnCloseButton() { Close(); }

// The close button stays in the top right corner whatever size the page
// gives the window (the swapped layout makes it as wide as the page).
void CNavIndicatorWnd::OnSize(UINT, int cx, int) {
  if (m_close.GetSafeHwnd()) m_close.MoveWindow(cx - 11, 0, 11, 11, TRUE);
}

void CNavIndicatorWnd::OnPaint() {
  CPaintDC paint(this);
  RECT client{};
  GetClientRect(&client);
  HDC dc = m_frame.Begin(paint.GetSafeHdc(), client.right, client.bottom);
  Paint(dc, client.right, client.bottom);
  m_frame.End(paint.GetSafeHdc());
}

void CNavIndicatorWnd::Paint(HDC dc, int w, int h) {
  const bool landscape = IsLandscapeScreen(), large = IsLargeScreen();
  // The width alone chooses between the large and the small drawing; the dial is a square of side
  // w at the top, whatever the height.
  const bool big = w > 120;
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  HPEN whitePen = CreatePen(PS_SOLID, 1, RGB(255, 255, 255));
  HPEN pen2 = CreatePen(PS_SOLID, 2, 0), pen3 = CreatePen(PS_SOLID, 3, 0), pen5 = CreatePen(PS_SOLID, 5, 0);
  HGDIOBJ oldBrush = SelectObject(dc, white);
  HGDIOBJ oldPen = SelectObject(dc, whitePen);
  Rectangle(dc, 0, 0, w + 1, h + 1);

  // Margins of the outer and inner circles. In landscape with w = 200, m1 is 10, m2 is 30 and cx
  // is 100, which gives radii r1 = 90 and r2 = 70 below.
  const int m1 = landscape ? w / 20 : (big ? 2 : 0);
  const int m2 = 3 * w / 20;
  const int cx = w / 2;
  HGDIOBJ blackPen = GetStockObject(BLACK_PEN);
  SelectObject(dc, GetStockObject(WHITE_BRUSH));
  SelectObject(dc, big ? pen3 : (large ? pen2 : blackPen));
  Ellipse(dc, m1, m1, w - m1, w - m1);
  SelectObject(dc, blackPen);
  Ellipse(dc, m2, m2, w - m2, w - m2);
  SelectObject(dc, big ? pen3 : pen2);
  // This fixed line up from near the middle marks the current heading; the arrow and the ticks
  // turn around it.
  MoveToEx(dc, cx, 2 * w / 5, nullptr);
  LineTo(dc, cx, m1);

  const double r1 = cx - m1, r2 = cx - m2, a = m_angle;
  // Angles run clockwise from the top, and the cosine is subtracted because screen y grows
  // downwards. The square dial has its centre at cx in both directions; 0.5 is added for rounding.
  auto at = [&](double angle, double radius) {
    return POINT{static_cast<int>(cx + radius * std::sin(angle) + 0.5), static_cast<int>(cx + 0.5 - radius * std::cos(angle))};
  };
  SelectObject(dc, big ? pen5 : pen2);
  const POINT tip = at(a, r1);
  // The arrow is just a head: from the tip on the outer circle two strokes run back to the inner
  // one, 0.3 radians (about 17°) to either side.
  for (double barb : {a + 0.3, a - 0.3}) {
    const POINT b = at(barb, r2);
    MoveToEx(dc, tip.x, tip.y, nullptr);
    LineTo(dc, b.x, b.y);
  }
  SelectObject(dc, blackPen);
  // A third of the way from the inner to the outer circle: radii 90 and 70 give about 76.7.
  const double r3 = (r1 + 2 * r2) / 3;
  // Ticks every 30°, counted from the arrow and not from north. Step 0 is left out because the
  // arrow stands there; steps 3, 6 and 9 reach the outer circle and the rest stop at r3.
  for (int k = 1; k <= 11; ++k) {
    const double t = a + k * 3.141592653589793 / 6;
    const double outer = (k % 3 == 0) ? r1 : r3;
    MoveToEx(dc, static_cast<int>(cx + r2 * std::sin(t)), static_cast<int>(cx - r2 * std::cos(t)), nullptr);
    LineTo(dc, static_cast<int>(cx + outer * std::sin(t)), static_cast<int>(cx - outer * std::cos(t)));
  }

  const int y0 = 3 * w / 7;
  RECT bearingRect, distanceRect;
  // In landscape both texts stand inside the dial, distance above bearing. Otherwise the bearing
  // stays inside and the distance takes the strip below the square, from w + 2 down to h.
  if (landscape) {
    bearingRect = RECT{0, y0 + 13, w, y0 + 26};
    distanceRect = RECT{2, y0, w, y0 + 13};
  } else {
    bearingRect = RECT{2, y0, w, y0 + 13};
    distanceRect = RECT{0, w + 2, w, h};
  }
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, big ? m_big : m_small);
  m_bearingText.Format(u"%3.1lf\u00B0", m_bearing);
  CentredText(dc, m_bearingText, bearingRect);

  if (!landscape) {
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(255, 255, 255));
    SelectObject(dc, big ? m_bigBold : m_smallBold);
  }
  const CQuantity metres(m_distance, unit_ids::kMeter);
  const DWORD unit = GetDisplayLengthUnit(metres);
  const double shown = metres.ConvertTo(unit).GetValue();
  // The limits apply to the converted value, so fewer decimals go with larger numbers: 1234.6
  // shows as 1235, 250.46 as 250.5 and 12.3 as 12.30. Exactly 1000 still has one decimal and
  // exactly 100 has two.
  const int decimals = shown > 1000 ? 0 : shown > 100 ? 1 : 2;
  CString number;
  number.Format(u"%.*f", decimals, shown);
  m_distanceText = (big ? CString(TranslateText(u"#10048929:Dist: ")) : CString()) + number + u" " +
                   GetDisplayLengthUnitLabel(metres);
  CentredText(dc, m_distanceText, distanceRect);
  SelectObject(dc, oldFont);

  // A rubber band over the map stays visible over this window.
  if (CDragTracker* tracker = CDragTracker::GetCurrent(); tracker && m_page && m_page->GetSafeHwnd()) {
    POINT mine{0, 0}, page{0, 0};
    ClientToScreen(&mine);
    m_page->ClientToScreen(&page);
    // The tracker's rectangle is in page coordinates, so it needs the page's corner as seen from
    // this window. With the page at screen (0, 0) and this window at (100, 50) the offset is
    // (-100, -50).
    const POINT offset{page.x - mine.x, page.y - mine.y};
    tracker->Draw(dc, nullptr, CDragTracker::kDrawOnly, &offset);
  }
  // The old objects go back first: a pen or brush still selected into a device context must not be
  // deleted.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(white);
  DeleteObject(whitePen);
  DeleteObject(pen2);
  DeleteObject(pen3);
  DeleteObject(pen5);
}

void CNavIndicatorWnd::OnLButtonDown(UINT, CPoint point) {
  // Landscape starts a drag; other screens open a menu instead.
  if (IsLandscapeScreen()) {
    ::SetCapture(GetSafeHwnd());
    m_last = POINT{point.x, point.y};
    RECT r{};
    GetWindowRect(&r);
    // From screen to page coordinates, one pixel further up and left. OnLButtonUp adds the same
    // amounts back: with the page at (10, 20), a window at (110, 60) becomes (99, 39) and returns
    // to (110, 60) if not moved.
    OffsetRect(&r, -m_pageOrigin.x - 1, -m_pageOrigin.y - 1);
    // The pointer is not kept here: the move and release handlers fetch the tracker through
    // GetCurrent, and the release deletes it.
    new CDragTracker(r.left, r.top, r.right, r.bottom, false, false);
    return;
  }
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING, 1, TranslateText(u"#10003605:Close Navigation"));
  AppendMenuW(menu, MF_STRING, 2, TranslateText(u"#10048930:Swap Navigation and Map"));
  POINT screen{point.x, point.y};
  ClientToScreen(&screen);
  // TPM_RETURNCMD makes the call return the chosen id instead of sending a command; 0 means the
  // menu was dismissed, and then nothing happens.
  const int choice = TrackPopupMenuEx(menu, TPM_RETURNCMD, screen.x, screen.y, GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  if (choice == 1) Close();  // this object is gone afterwards
  else if (choice == 2) CMessageBus::Send(BusMapTool, kToolSwapLayout, 0);
}

void CNavIndicatorWnd::OnMouseMove(UINT, CPoint point) {
  CDragTracker* tracker = CDragTracker::GetCurrent();
  if (::GetCapture() != GetSafeHwnd() || !tracker || !m_page) return;
  RECT r = tracker->GetRect();
  // Only the outline moves during the drag while the window stays put, so successive client points
  // can be compared and the step between them added to the rectangle.
  OffsetRect(&r, point.x - m_last.x, point.y - m_last.y);
  tracker->SetRect(r.left, r.top, r.right, r.bottom);
  m_last = POINT{point.x, point.y};
  CClientDC dc(m_page);
  tracker->Draw(dc.GetSafeHdc(), nullptr, CDragTracker::kMove);
}

void CNavIndicatorWnd::OnLButtonUp(UINT, CPoint) {
  CDragTracker* tracker = CDragTracker::GetCurrent();
  if (::GetCapture() != GetSafeHwnd()) return;
  ReleaseCapture();
  if (!tracker || !m_page) return;
  {
    CClientDC dc(m_page);
    // The outline is wiped from the page while the tracker still exists, and the block gives the
    // device context back before the window moves.
    tracker->Draw(dc.GetSafeHdc(), nullptr, CDragTracker::kErase);
  }
  // Copied out because the tracker is deleted on the next line.
  RECT r = tracker->GetRect();
  delete tracker;
  OffsetRect(&r, m_pageOrigin.x + 1, m_pageOrigin.y + 1);
  MoveWindow(r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
}

// ---- the offset window ----

BEGIN_MESSAGE_MAP(COffsetButtonsWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

COffsetButtonsWnd::COffsetButtonsWnd() {
  // The page's pictures are drawn by the program; the page holds this window
  // as a member, built before the page's own constructor registers them.
  RegisterMapPageArt();
  // All four pictures are loaded once, so painting merely picks one per side.
  m_rightOn.Load(IDB_OFFSET_RIGHT_ON_POCKET, u"IDB_OFFSET_RIGHT_ON_POCKET", 0);
  m_rightOff.Load(IDB_OFFSET_RIGHT_OFF_POCKET, u"IDB_OFFSET_RIGHT_OFF_POCKET", 0);
  m_leftOn.Load(IDB_OFFSET_LEFT_ON_POCKET, u"IDB_OFFSET_LEFT_ON_POCKET", 0);
  m_leftOff.Load(IDB_OFFSET_LEFT_OFF_POCKET, u"IDB_OFFSET_LEFT_OFF_POCKET", 0);
  m_font = MakeArialFont(14, FW_NORMAL);
}

COffsetButtonsWnd::~COffsetButtonsWnd() {
  if (GetSafeHwnd()) DestroyWindow();
  DeleteGdi(m_font);
}

BOOL COffsetButtonsWnd::Create(CWnd* parent, const RECT& r) {
  if (!CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD, r, parent, 0xFFFF)) return FALSE;
  ShowWindow(SW_SHOW);
  return TRUE;
}

void COffsetButtonsWnd::OnPaint() {
  CPaintDC paint(this);
  HDC dc = paint.GetSafeHdc();
  RECT r{};
  GetClientRect(&r);
  HBRUSH background = CreateSolidBrush(GetBackgroundColour());
  HGDIOBJ oldBrush = SelectObject(dc, background);
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  // With the null pen GDI fills one pixel less in width and height; the added 1 makes up for it,
  // or a strip at the right and bottom would stay unpainted.
  Rectangle(dc, r.left, r.top, r.right + 1, r.bottom + 1);
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  DeleteObject(background);

  const CLogSettings& log = GetAppSettings()->m_logging;
  // Direction 0 shows 0.0 whatever distance is still stored in the settings.
  const double d = log.m_OffsetDir == 0 ? 0.0 : log.m_OffsetDist;
  const bool large = IsLargeScreen();
  const int iw = large ? 15 : 10, ih = large ? 25 : 19;
  const int y = (r.bottom - r.top) / 2 - ih / 2;
  // An arrow lights up only for its own direction and a distance above zero: direction 1 with 2.5
  // lights the left one, while direction 1 with 0 leaves both off.
  const bool left = log.m_OffsetDir == 1 && d > 0, right = log.m_OffsetDir == 2 && d > 0;
  m_leftShown = left ? IDB_OFFSET_LEFT_ON_POCKET : IDB_OFFSET_LEFT_OFF_POCKET;
  m_rightShown = right ? IDB_OFFSET_RIGHT_ON_POCKET : IDB_OFFSET_RIGHT_OFF_POCKET;
  auto blit = [&](const CBitmapImage& image, int x) {
    // A picture that did not load is left out; the text is still drawn.
    if (!image.GetHandle()) return;
    HDC memory = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(memory, image.GetHandle());
    BitBlt(dc, x, y, iw, ih, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
  };
  blit(left ? m_leftOn : m_leftOff, r.left);
  blit(right ? m_rightOn : m_rightOff, r.right - iw);
  m_text.Format(u"%3.1lf", d);
  HGDIOBJ oldFont = SelectObject(dc, m_font);
  SetBkColor(dc, GetBackgroundColour());
  RECT text{r.left + iw, r.top, r.right - iw, r.bottom};
  DrawTextW(dc, m_text.GetString(), m_text.GetLength(), &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP);
  SelectObject(dc, oldFont);
}

void COffsetButtonsWnd::OnLButtonDown(UINT, CPoint) {
  // Without a dialog hook the tap just repaints. OnPaint reads the settings afresh, so the repaint
  // shows whatever offset is stored after the hook returns.
  if (const auto& run = GetMapPageServices().runOffsetDialog) run(this);
  Invalidate(TRUE);
  UpdateWindow();
}
