/*
 * Puts up a centred logo window for about two seconds, using a picture drawn in code and
 * registered as a bitmap resource provider. The constructor registers it before loading the
 * bitmap, and Create sizes the window from that bitmap and starts the timer. The window ends
 * through OnTimer, once marked done and old enough, or through the destructor, as in
 * ShowCropSensorLogo.
 */
#include "vra/logo_splash_wnd.h"

#include "foundation/ui/artwork.h"
#include "platform/clock.h"
#include "platform/gdi/afxgdi.h"

namespace {

// The built-in logo: a white card with a green leaf bar and a darker rule.
bool DrawLogo(UINT id, RasterImage& out) {
  if (id != IDB_VD_LOGO) return false;
  out = RasterImage(160, 60, 0x00FFFFFF);
  for (int y = 12; y < 48; ++y) {
    for (int x = 12; x < 148; ++x) {
      const int dy = y - 30;
      // An ellipse around (30, 30): 17 * 17 = 289 is still below 290, so it spans x 13 to 47, and
      // 3 * 9 * 9 = 243 gives y 21 to 39.
      const bool leaf = x < 48 && (x - 30) * (x - 30) + 3 * dy * dy < 290;
      const bool bar = x >= 56 && y >= 22 && y < 38;
      if (leaf) out.At(x, y) = 0x002E8B32;
      else if (bar) out.At(x, y) = (y < 30) ? 0x0043A047 : 0x001B5E20;
    }
  }
  return true;
}

void InstallLogoArtwork() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  AddBitmapResourceProvider(&DrawLogo);
}

}  // namespace

BEGIN_MESSAGE_MAP(CLogoSplashWnd, CWnd)
ON_WM_PAINT()
END_MESSAGE_MAP()

CLogoSplashWnd::CLogoSplashWnd() {
  InstallLogoArtwork();
  m_logo.Load(IDB_VD_LOGO, u"IDB_VD_LOGO", 0);
}

CLogoSplashWnd::~CLogoSplashWnd() {
  if (m_timerId >= 0) KillClientTimer(this, static_cast<std::uint32_t>(m_timerId));
  m_timerId = -1;
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CLogoSplashWnd::Create() {
  const int areaWidth = GetSystemMetrics(SM_CXSCREEN);
  const int areaHeight = GetSystemMetrics(SM_CYSCREEN);
  const CSize size = m_logo.GetSize();
  const int left = areaWidth / 2 - size.cx / 2;
  const int top = areaHeight / 2 - size.cy / 2;
  LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, GetStockObject(WHITE_BRUSH), nullptr);
  if (!CreateEx(WS_EX_TOPMOST, cls, u"", WS_POPUP | WS_BORDER, left, top, size.cx, size.cy, nullptr, 0)) return FALSE;
  m_createdAt = GetTickCount();
  m_timerId = static_cast<int>(SetClientTimer(this, kTimerMs));
  return TRUE;
}

void CLogoSplashWnd::OnPaint() {
  CPaintDC dc(this);
  if (!m_logo.GetHandle()) return;
  CDC mem;
  mem.CreateCompatibleDC(&dc);
  HGDIOBJ old = mem.SelectObject(m_logo.GetHandle());
  const CSize size = m_logo.GetSize();
  // The border narrows the client area, so the offset of -1 lines the bitmap up with the window's
  // outer edge.
  dc.BitBlt(-1, -1, size.cx, size.cy, &mem, 0, 0, SRCCOPY);
  mem.SelectObject(old);
}

void CLogoSplashWnd::OnTimer(std::uint32_t timerId) {
  if (m_timerId < 0 || timerId != static_cast<std::uint32_t>(m_timerId) || !m_done) return;
  // The unsigned difference stays right when the tick count wraps to 0.
  if (GetTickCount() - m_createdAt <= kShowMs) return;
  KillClientTimer(this, timerId);
  m_timerId = -1;
  ShowWindow(SW_HIDE);
  DestroyWindow();
}

void ShowCropSensorLogo() {
  CLogoSplashWnd logo;
  if (!logo.Create()) return;
  logo.ShowWindow(SW_SHOW);
  logo.UpdateWindow();
  PumpPendingMessages();
  // The thread blocks here; the destructor then removes the window on return.
  Sleep(CLogoSplashWnd::kShowMs);
  logo.MarkDone();
}
