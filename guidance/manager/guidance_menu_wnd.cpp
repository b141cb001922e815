/*
 * Shows the guidance strip of the map page and owns the one guidance manager. While guidance is
 * idle the strip holds the start and load buttons; while it runs, OnPaint draws the cross-track
 * distance and the row of lights, and a set return mark replaces these with the Return button.
 * RefreshButtons brings the strip in line with the manager's state, so the handlers here that
 * change that state call it afterwards. Painting also does work: it has the manager refresh its
 * overlay, runs the headland countdown and sends the state of the lights to the LEDs.
 */
#include "guidance/manager/guidance_menu_wnd.h"

#include <algorithm>
#include <cmath>

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "guidance/engine/lightbar_output.h"
#include "guidance/manager/guidance_dialogs.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/sound.h"
#include "positioning/gps/gps_neighbours.h"

// One entry for each light, 1 for lit: 0 to 6 serve negative distances and 7 to 13 positive ones,
// each half counted from the centre outwards. It holds the state last drawn, which an unforced
// redraw compares with.
std::uint8_t g_onScreenLights[14] = {};

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
// A COLORREF holds red in its lowest byte, so 0xFF0000 is blue and 0x0000FF is red.
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kLitRed = 0x0000FF;
constexpr COLORREF kLitOutline = 0x000080;
constexpr DWORD kRopAnd = 0x8800C6;  // SRCAND
constexpr DWORD kRopOr = 0xEE0086;   // SRCPAINT
constexpr std::uint32_t kHeadlandShown = 0x40000;

CGuidanceSettings& GuidanceSettings() { return GetAppSettings()->m_guidance; }

// A length in the display length unit (the unit chosen for a length of -1 foot).
DWORD DisplayLengthUnit() { return GetDisplayLengthUnit(CQuantity(-1.0, unit_ids::kFoot)); }

// Fills the rectangle with the colour, no outline.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 0, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Rectangle(dc, r.left, r.top, r.right, r.bottom);
  // The former objects go back first, because GDI does not delete a brush or pen that is still
  // selected into a device context.
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// A square image of size s: a background square and a disc with an outline.
HBITMAP MakeLightImage(HDC reference, int s, COLORREF square, COLORREF disc, COLORREF outline) {
  // Made to match the caller's device context and not the new memory one, whose initial bitmap is
  // monochrome and would give an image without colours. The caller owns the result, which is null
  // on failure.
  HBITMAP image = CreateCompatibleBitmap(reference, s, s);
  if (!image) return nullptr;
  HDC dc = CreateCompatibleDC(reference);
  HGDIOBJ oldBitmap = SelectObject(dc, image);
  Fill(dc, RECT{0, 0, s, s}, square);
  HBRUSH brush = CreateSolidBrush(disc);
  HPEN pen = CreatePen(PS_SOLID, 0, outline);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  Ellipse(dc, 0, 0, s, s);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  return image;
}

void VerticalLine(HDC dc, int x, int top, int bottom, COLORREF colour) {
  HPEN pen = CreatePen(PS_SOLID, 2, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, x, top, nullptr);
  LineTo(dc, x, bottom);
  SelectObject(dc, old);
  DeleteObject(pen);
}

}  // namespace

BEGIN_MESSAGE_MAP(CGuidanceMenuWnd, CWnd)
  ON_WM_PAINT()
  ON_WM_SIZE()
  ON_WM_LBUTTONUP()
  ON_COMMAND(ID_START_GUIDANCE, OnStartGuidance)
  ON_COMMAND(ID_LOAD_GUIDANCE, OnLoadGuidance)
  ON_COMMAND(ID_RETURN_GUIDANCE, OnReturn)
END_MESSAGE_MAP()

CGuidanceMenuWnd::CGuidanceMenuWnd() {
  InstallScope scope("CGuidanceMenuWnd");
  m_font.CreateFont(20, 0, 0, 0, FW_BOLD, 0, 0, 0, GetUiCharset(), 0, 0, 0, 0, u"Arial");
  m_manager.SetOwner(this);
  // From here on the map canvas reaches the manager through GetMapGuidance.
  SetMapGuidance(&m_manager);
}

CGuidanceMenuWnd::~CGuidanceMenuWnd() {
  // Cleared only while it still points to this manager, so a manager registered later by another
  // window is left in place.
  if (GetMapGuidance() == &m_manager) SetMapGuidance(nullptr);
  // The manager is a member and outlives this body, so it must lose its pointer to the window
  // before the window goes.
  m_manager.SetOwner(nullptr);
  FreeImages();
  if (m_offscreen) DeleteObject(m_offscreen);
  m_offscreen = nullptr;
  if (m_hWnd) DestroyWindow();
}

void CGuidanceMenuWnd::FreeImages() {
  // Set to null as well as deleted: DrawOnScreenLightbar takes a null image as the sign to make
  // the set again.
  for (HBITMAP* image : {&m_litImage, &m_unlitImage, &m_maskImage}) {
    if (*image) DeleteObject(*image);
    *image = nullptr;
  }
}

BOOL CGuidanceMenuWnd::CreateButtons(CWnd* parent, const RECT& rect) {
  const LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, nullptr);
  if (!CWnd::Create(windowClass, u"", WS_CHILD | WS_VISIBLE, rect, parent, kGuidanceMenuWindowId)) return FALSE;
  // The buttons are created hidden and without a size; RefreshButtons places them and shows those
  // that fit the state.
  const DWORD style = WS_CHILD | BS_PUSHBUTTON | BS_MULTILINE;
  const RECT none{0, 0, 0, 0};
  m_startButton.Create(TranslateText(u"#10048954:Start Guidance"), style, none, this, ID_START_GUIDANCE);
  m_loadButton.Create(TranslateText(u"#10049017:Load Guidance"), style, none, this, ID_LOAD_GUIDANCE);
  m_returnButton.Create(TranslateText(u"#10049016:Return"), style, none, this, ID_RETURN_GUIDANCE);
  // A size message can arrive while the window is being created. Until this flag is set
  // RefreshButtons returns at once and does not touch buttons that do not exist.
  m_buttonsCreated = true;
  GetClientRect(&m_clientRect);
  RefreshButtons();
  return TRUE;
}

void CGuidanceMenuWnd::RefreshButtons() {
  if (!m_buttonsCreated || !m_hWnd) return;
  GetClientRect(&m_clientRect);
  {
    CClientDC dc(this);
    Fill(dc.GetSafeHdc(), m_clientRect, kWhite);
  }
  const int w = m_clientRect.right - m_clientRect.left, h = m_clientRect.bottom - m_clientRect.top;
  const int x0 = m_clientRect.left, y0 = m_clientRect.top;
  if (!m_manager.IsRunning()) {
    const int m = w / 2;
    // One pixel wider than half so that the two buttons share a border: at a width of 200 this one
    // covers columns 0 to 100 and the other starts at 100.
    m_startButton.SetWindowPos(nullptr, x0, y0, m + 1, h + 1, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_loadButton.SetWindowPos(nullptr, x0 + m, y0, m, h + 1, SWP_NOZORDER | SWP_SHOWWINDOW);
    m_returnButton.ShowWindow(SW_HIDE);
  } else {
    m_startButton.ShowWindow(SW_HIDE);
    m_loadButton.ShowWindow(SW_HIDE);
    if (m_manager.IsReturnMarkSet()) {
      // These are half sizes, so the button is at most 400 wide and 61 high. For a strip of 480 by
      // 50, a is 160 and b is 25, which gives 320 by 51 about the centre.
      const int a = std::min(w / 3, 200), b = std::min(h / 2, 30);
      m_returnButton.SetWindowPos(nullptr, x0 + w / 2 - a, y0 + h / 2 - b, 2 * a, 2 * b + 1,
                                  SWP_NOZORDER | SWP_SHOWWINDOW);
    } else {
      m_returnButton.ShowWindow(SW_HIDE);
    }
  }
  Invalidate(TRUE);
}

void CGuidanceMenuWnd::OnSize(UINT, int, int) {
  GetClientRect(&m_clientRect);
  RefreshButtons();
}

void CGuidanceMenuWnd::FocusMainWindow() {
  if (CWnd* main = AfxGetMainWnd()) main->SetFocus();
}

void CGuidanceMenuWnd::OnLButtonUp(UINT, CPoint) {
  // With a return mark set the strip offers the Return button and nothing else, so a tap beside it
  // is ignored.
  if (!m_manager.IsRunning() || m_manager.IsReturnMarkSet()) return;
  CGuidanceActionsDlg actions(this, m_manager);
  actions.DoModal();
  RefreshButtons();
  FocusMainWindow();
}

void CGuidanceMenuWnd::OnStartGuidance() {
  if (!m_manager.IsRunning()) {
    CGuidanceSettings& s = GuidanceSettings();
    // The dialog works on copies, so cancelling it leaves the stored pattern and width as they
    // were.
    std::uint32_t pattern = static_cast<std::uint32_t>(s.m_LastPattern);
    double width = s.m_LastSwathWidth;
    CStartGuidanceDlg dialog(this, &pattern, &width, &m_manager);
    if (dialog.DoModal() == IDOK) {
      s.m_LastSwathWidth = width;
      s.m_LastPattern = static_cast<int>(pattern);
      SaveAppSettings();
      // The width is a bare number in the display unit; pairing it with that unit lets the manager
      // convert it.
      m_manager.StartNew(pattern, CQuantity(width, DisplayLengthUnit()));
      if (s.m_UseBeamrow) OpenLightbarPort();
    }
    RefreshButtons();
  }
  // The map's view is left as it is. Fitting the canvas to the empty
  // rectangle (0, 0, 0, 0) would show the corner of the map plane, thousands
  // of kilometres from any field, at the finest scale: the field and the
  // vehicle would vanish from the screen after every start (or cancelled
  // start) until the user zoomed back.
  FocusMainWindow();
}

void CGuidanceMenuWnd::OnLoadGuidance() {
  m_manager.LoadJob(nullptr);
  FocusMainWindow();
}

void CGuidanceMenuWnd::OnReturn() {
  m_manager.SetReturnPoint(false);
  RefreshButtons();
  FocusMainWindow();
}

void CGuidanceMenuWnd::OnPaint() {
  // Made before the early returns: it marks the area as painted, and without it Windows would keep
  // sending paint messages.
  CPaintDC paint(this);
  if (!m_manager.IsRunning() || m_manager.GetOriginPoint().X == 0 || m_manager.IsReturnMarkSet()) return;
  HDC screen = paint.GetSafeHdc();
  const int w = m_clientRect.right - m_clientRect.left, h = m_clientRect.bottom - m_clientRect.top;
  if (w <= 0 || h <= 0) return;
  // The picture is made at the client's size (remade when the strip grows).
  if (!m_offscreen || m_offscreenSize.cx != w || m_offscreenSize.cy != h) {
    if (m_offscreen) DeleteObject(m_offscreen);
    m_offscreen = CreateCompatibleBitmap(screen, w, h);
    m_offscreenSize = SIZE{w, h};
    if (!m_offscreen) return;
  }
  HDC dc = CreateCompatibleDC(screen);
  HGDIOBJ oldBitmap = SelectObject(dc, m_offscreen);
  Fill(dc, m_clientRect, kWhite);
  // Must come before DrawOnScreenLightbar, which takes the colour of the unlit discs from the
  // background colour of this device context.
  SetBkColor(dc, kWhite);

  int pass = 0;
  CQuantity crossTrack;
  double headingError = 0.0;
  // Refreshes the geometry and gives the distance used below, so the lights and the text show the
  // same fix.
  m_manager.DrawOverlay(pass, crossTrack, headingError);
  RECT lights = m_clientRect;
  lights.top += 4;
  // Forced, because the picture has just been filled with white and no light from the last paint
  // is left on it.
  DrawOnScreenLightbar(dc, true, lights, crossTrack);
  if (GuidanceSettings().m_HeadlandsCountdown) HeadlandCountdown();

  HGDIOBJ oldFont = SelectObject(dc, static_cast<HFONT>(m_font));
  SetTextColor(dc, kBlue);
  SetBkColor(dc, kWhite);
  SetBkMode(dc, OPAQUE);
  const CGuidanceSettings& s = GuidanceSettings();
  // The first offset is in thousandths of a metre or foot: 250 gives 0.25 m, and 1000 in feet
  // gives 0.3048 m. DrawOnScreenLightbar has already replaced a zero with its default.
  double deadBand = s.m_OnScreenLBLightOffset[0] * 0.001;
  if (!IsMetric()) deadBand *= 0.3048;
  const int c = w / 2;
  const int a = Tenth(w) / 4;
  const int top = m_clientRect.top + a / 2, bottom = m_clientRect.bottom - a / 2;
  VerticalLine(dc, c - a, top, bottom, kBlue);
  VerticalLine(dc, c + a, top, bottom, kBlue);
  const double xte = crossTrack.HasUnit() ? crossTrack.ConvertTo(unit_ids::kMeter).GetValue() : crossTrack.GetValue();
  if (xte > deadBand || xte < -deadBand) {
    const bool right = xte > deadBand;
    const CString text = CQuantity(std::fabs(xte), unit_ids::kMeter).Format(DisplayLengthUnit(), IsMetric() ? 1 : 0) +
                         TranslateText(right ? u"#10053501: L" : u"#10053502: R");
    // The text goes in the half opposite the lit lights. With +0.5 m and the sides not switched it
    // reads L in the right half while the lights are on the left; switching swaps the halves but
    // not the letter.
    const bool rightHalf = right != s.m_OnScreenLightbarSwitched;
    RECT half = m_clientRect;
    if (rightHalf)
      half.left = c;
    else
      half.right = c;
    DrawTextW(dc, text.GetString(), text.GetLength(), &half, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
  } else if (deadBand > 0.0) {
    // Within the dead band a green line slides between the two blue ones. With 0.1 m, a band of
    // 0.25 m and a of 12 it stands 4 pixels right of the centre. The test above keeps the division
    // from a zero band.
    VerticalLine(dc, c + static_cast<int>(xte / deadBand * a), top, bottom, kGreen);
  }
  SelectObject(dc, oldFont);
  // The finished picture is copied in one step, so the screen does not flicker while it is built
  // up.
  BitBlt(screen, 0, 0, w, h, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
}

void CGuidanceMenuWnd::HeadlandCountdown() {
  if (!(m_manager.GetStateFlags() & kHeadlandShown)) {
    m_beepCount = 0;
    return;
  }
  const CGuidanceSettings& s = GuidanceSettings();
  const DWORD unit = DisplayLengthUnit();
  const double limit = CQuantity(s.m_HeadlandsDistance, unit).ConvertTo(unit_ids::kMeter).GetValue();
  const double d = m_manager.GetHeadlandDistance();
  if (d > 0.0 && d <= limit) {
    const CString text =
        CString(TranslateText(u"#10048951:Headlands in ")) + CQuantity(d, unit_ids::kMeter).Format(unit, 1);
    ShowMapMessage(text.GetString());
    if (s.m_HeadlandsAudible && limit > 0.0) {
      // Counts the quarters of the distance used up. With a limit of 20 m, n becomes 1 at 15 m, 2
      // at 10 m and 3 at 5 m. A beep needs a higher n than the last, so a wavering distance does
      // not repeat it.
      const int n = static_cast<int>(4.0 - d / (limit * 0.25));
      if (n > m_beepCount) {
        MessageBeep(0xFFFFFFFF);
        m_beepCount = n;
      }
    }
  } else {
    // Out of range, or past the headland: the count starts afresh for the next approach and the
    // message is cleared.
    m_beepCount = 0;
    ShowMapMessage(u"");
  }
}

int CGuidanceMenuWnd::DrawOnScreenLightbar(HDC dc, bool force, RECT r, CQuantity crossTrack) {
  const int width = r.right - r.left;
  // The row is 30 w wide: seven lights of 2 w on each side and a gap of 2 w in the middle. At a
  // width of 300 a light measures 20. Below 30 the size is 0 and nothing is drawn, but the LEDs
  // are still sent.
  const int w = width / 30, s = 2 * w;
  if (width != m_lightImageWidth || !m_litImage || !m_unlitImage || !m_maskImage) {
    FreeImages();
    m_lightImageWidth = width;
    if (s > 0) {
      m_maskImage = MakeLightImage(dc, s, kWhite, kBlack, kBlack);
      m_litImage = MakeLightImage(dc, s, kBlack, kLitRed, kLitOutline);
      m_unlitImage = MakeLightImage(dc, s, kBlack, GetBkColor(dc), kBlack);
    }
  }
  CGuidanceSettings& settings = GuidanceSettings();
  const bool metric = IsMetric();
  int t[7];
  for (int i = 0; i < 7; ++i) {
    int& stored = settings.m_OnScreenLBLightOffset[i];
    // A zero offset is replaced in the settings themselves, by 250 to 1750 thousandths of a metre
    // or 1000 to 7000 of a foot, so that OnPaint reads the same value.
    if (stored == 0) stored = (i + 1) * (metric ? 250 : 1000);
    t[i] = stored;
  }
  const int c = r.left + width / 2;
  double value = crossTrack.HasUnit() ? crossTrack.ConvertTo(metric ? unit_ids::kMeter : unit_ids::kFoot).GetValue()
                                      : crossTrack.GetValue() * (metric ? 1.0 : 1.0 / 0.3048);
  auto e = static_cast<std::int64_t>(value * 1000.0);
  if (settings.m_OnScreenLightbarSwitched) e = -e;
  // While returning to a mark the distance is not one from a line, so all lights go dark.
  if (m_manager.IsReturnMarkSet()) e = 0;

  std::uint8_t next[14] = {};
  // With thresholds of 250, 500 and 750 and a distance of 0.6 m, e is 600 and entries 7 and 8 are
  // lit. A negative e fills the other half the same way.
  if (e >= t[0]) {
    for (int i = 0; i < 7; ++i) next[7 + i] = e >= t[i] ? 1 : 0;
  } else if (e <= -t[0]) {
    for (int i = 0; i < 7; ++i) next[i] = e <= -t[i] ? 1 : 0;
  }
  const bool inDeadBand = e > -t[0] && e < t[0];
  HDC images = CreateCompatibleDC(dc);
  for (int i = 0; i < 7 && !inDeadBand && s > 0; ++i) {
    const int light = e >= t[0] ? 7 + i : i;
    const int x = e >= t[0] ? c - 3 * w - 2 * w * i : c + w + 2 * w * i;
    if (!force && next[light] == g_onScreenLights[light]) continue;
    HGDIOBJ old = SelectObject(images, m_maskImage);
    // The mask is black inside the disc and white around it, so AND clears the disc and keeps the
    // surroundings; OR then puts in the coloured disc, whose black surroundings change nothing.
    BitBlt(dc, x, r.top, s, s, images, 0, 0, kRopAnd);
    SelectObject(images, next[light] ? m_litImage : m_unlitImage);
    BitBlt(dc, x, r.top, s, s, images, 0, 0, kRopOr);
    SelectObject(images, old);
  }
  DeleteDC(images);
  std::copy(std::begin(next), std::end(next), std::begin(g_onScreenLights));
  // Sent on each call, whether or not a light changed or was drawn.
  SendLightbarLeds(g_onScreenLights);
  return s;
}
