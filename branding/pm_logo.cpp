// An edition's branding library: the program name, the program icon, the
// start-up splash screen with the version, and the About picture.
//
// One source builds every edition; PM_LOGO_EDITION picks the edition's name,
// artwork and text rectangles (0 Velmora, 1 Brenk, 2 Sorrel). The pictures
// are the program's own artwork, drawn when they are asked for.
//
// The library is loaded by the program, which provides the window layer: the
// library's undefined window and drawing calls bind to the program's own, so
// the splash window lives in the program's window system. The splash runs on
// a user-interface thread of its own, so that it paints and answers while the
// program's thread is busy starting up.
#include "branding/pm_logo.h"

#include <unistd.h>

#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/thread.h"
#include "platform/window.h"

#define PM_EXPORT extern "C" __attribute__((visibility("default")))

namespace branding {

namespace {

struct Edition {
  const char16_t* programName;
  RECT aboutVersion;
  RECT aboutSecond;
  RECT smallVersion;
  RECT largeVersion;
  COLORREF sky;     // the artwork's colours
  COLORREF field;
  COLORREF accent;
};

#ifndef PM_LOGO_EDITION
#define PM_LOGO_EDITION 0
#endif

constexpr Edition kEditions[] = {
    {u"Velmora Mobile", {0, 120, 230, 135}, {0, 135, 230, 150}, {0, 135, 230, 155}, {0, 275, 600, 300},
     RGB(46, 110, 180), RGB(70, 150, 60), RGB(250, 200, 40)},
    {u"Brenk Mobile", {0, 120, 230, 135}, {0, 135, 230, 150}, {0, 135, 230, 155}, {420, 30, 575, 85},
     RGB(150, 40, 30), RGB(200, 150, 60), RGB(255, 255, 255)},
    {u"Sorrel Mobile", {120, 60, 220, 75}, {100, 75, 220, 90}, {120, 60, 220, 75}, {400, 325, 600, 350},
     RGB(120, 70, 40), RGB(90, 140, 50), RGB(240, 230, 200)},
};

const Edition& Me() { return kEditions[PM_LOGO_EDITION]; }

// Tests may take a picture away to see the fall-back (0: none missing).
int g_missingBitmap = 0;

CString g_versionText;

int GetRValue(COLORREF c) { return c & 0xFF; }
int GetGValue(COLORREF c) { return (c >> 8) & 0xFF; }
int GetBValue(COLORREF c) { return (c >> 16) & 0xFF; }

RECT Grown(RECT r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// The artwork of a picture: sky, a sun, field rows running to the horizon,
// the program name, and white around the rectangles the texts go into.
HBITMAP DrawArtwork(int width, int height, std::initializer_list<RECT> clear) {
  const Edition& e = Me();
  HDC screen = ::GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  HBITMAP bitmap = CreateBitmap(width, height, 1, 32, nullptr);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  RECT all{0, 0, width, height};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  const int horizon = height * 11 / 20;
  // Sky in bands that lighten towards the horizon.
  for (int band = 0; band < 8; ++band) {
    const int r = GetRValue(e.sky) + (255 - GetRValue(e.sky)) * band / 12;
    const int g = GetGValue(e.sky) + (255 - GetGValue(e.sky)) * band / 12;
    const int b = GetBValue(e.sky) + (255 - GetBValue(e.sky)) * band / 12;
    HBRUSH brush = CreateSolidBrush(RGB(r, g, b));
    RECT rc{0, horizon * band / 8, width, horizon * (band + 1) / 8};
    FillRect(dc, &rc, brush);
    DeleteObject(brush);
  }
  // The sun, with a satellite's arcs above it.
  HBRUSH sun = CreateSolidBrush(e.accent);
  HPEN none = static_cast<HPEN>(GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, sun);
  HGDIOBJ oldPen = SelectObject(dc, none);
  const int radius = height / 8;
  Ellipse(dc, width * 3 / 4 - radius, horizon - radius, width * 3 / 4 + radius, horizon + radius);
  HPEN arc = CreatePen(PS_SOLID, std::max(1, height / 90), e.accent);
  SelectObject(dc, arc);
  SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
  for (int i = 1; i <= 3; ++i) {
    const int rr = radius + i * height / 22;
    Ellipse(dc, width / 4 - rr, height / 5 - rr, width / 4 + rr, height / 5 + rr);
  }
  // The field: alternating rows that meet at a point on the horizon.
  HBRUSH field = CreateSolidBrush(e.field);
  HBRUSH dark = CreateSolidBrush(RGB(GetRValue(e.field) * 3 / 4, GetGValue(e.field) * 3 / 4, GetBValue(e.field) * 3 / 4));
  SelectObject(dc, none);
  const int rows = 10;
  for (int i = 0; i < rows; ++i) {
    SelectObject(dc, i % 2 ? dark : field);
    POINT p[3] = {{width / 2, horizon}, {width * i / rows - width / 2, height}, {width * (i + 1) / rows - width / 2, height}};
    p[1].x = -width / 2 + 2 * width * i / rows;
    p[2].x = -width / 2 + 2 * width * (i + 1) / rows;
    Polygon(dc, p, 3);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(sun);
  DeleteObject(arc);
  DeleteObject(field);
  DeleteObject(dark);
  // The program name on the sky.
  LOGFONTW lf{};
  lf.lfHeight = std::max(12, height / 9);
  lf.lfWeight = 700;
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(255, 255, 255));
  RECT title{0, height / 20, width, height / 20 + lf.lfHeight + 4};
  CString name(e.programName);
  DrawTextW(dc, name, name.GetLength(), &title, DT_CENTER | DT_SINGLELINE | DT_NOCLIP);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  // White panels where the texts are drawn, so that black text reads.
  for (const RECT& r : clear) {
    RECT panel = Grown(r, 2);
    FillRect(dc, &panel, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  SelectObject(dc, oldBitmap);
  DeleteDC(dc);
  return bitmap;
}

}  // namespace

HBITMAP LoadEditionBitmap(int id) {
  if (id == g_missingBitmap) return nullptr;
  const Edition& e = Me();
  if (id == kSmallBitmap) return DrawArtwork(230, 180, {e.aboutVersion, e.aboutSecond, e.smallVersion});
  if (id == kLargeBitmap) return DrawArtwork(600, 400, {e.largeVersion});
  return nullptr;
}

void SetMissingBitmapForTests(int id) { g_missingBitmap = id; }

// ---- the splash window ----------------------------------------------------------------

CSplashWnd::CSplashWnd(const CString& version) : m_version(version) {
  m_large = GetSystemMetrics(SM_CXSCREEN) >= 640 && GetSystemMetrics(SM_CYSCREEN) >= 480;
  HBITMAP picture = nullptr;
  if (m_large) {
    picture = LoadEditionBitmap(kLargeBitmap);
    if (!picture) {
      picture = LoadEditionBitmap(kSmallBitmap);
      m_large = false;
    }
  } else {
    picture = LoadEditionBitmap(kSmallBitmap);
  }
  if (picture) {
    m_bitmap.Attach(picture);
  } else {
    ::MessageBoxW(nullptr, u"Failed to load bitmap", u"PmLogo", MB_OK);
  }
}

BOOL CSplashWnd::Create() {
  LPCWSTR cls = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, GetStockObject(WHITE_BRUSH));
  int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  BITMAP bm{};
  if (m_large && m_bitmap.GetSafeHandle() && m_bitmap.GetBitmap(&bm)) {
    cx = bm.bmWidth;
    cy = bm.bmHeight;
  }
  m_owner.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 0, 0, nullptr, 0);
  if (!CreateEx(WS_EX_TOPMOST, cls, u"", WS_POPUP | WS_BORDER, 0, 0, cx, cy, m_owner.GetSafeHwnd(), 0)) {
    ::MessageBoxW(nullptr, u"Cannot create splash window.", u"", MB_OK);
    return FALSE;
  }
  SetTimer(1, 3000, nullptr);
  CenterWindow();
  ShowWindow(SW_SHOW);
  UpdateWindow();
  SetForegroundWindow();
  return TRUE;
}

BEGIN_MESSAGE_MAP(CSplashWnd, CWnd)
  ON_WM_KEYDOWN()
  ON_WM_LBUTTONDOWN()
  ON_WM_PAINT()
END_MESSAGE_MAP()

void CSplashWnd::OnPaint() {
  CPaintDC dc(this);
  CRect client;
  GetClientRect(&client);
  CBrush* oldBrush = dc.SelectObject(CBrush::FromHandle(static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))));
  CPen* oldPen = dc.SelectObject(CPen::FromHandle(static_cast<HPEN>(GetStockObject(WHITE_PEN))));
  dc.Rectangle(&client);
  dc.SelectObject(oldBrush);
  dc.SelectObject(oldPen);
  BITMAP bm{};
  int x = 0, y = 0;
  if (m_bitmap.GetSafeHandle() && m_bitmap.GetBitmap(&bm)) {
    x = (client.Width() - bm.bmWidth) / 2;
    y = (client.Height() - bm.bmHeight) / 2;
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    CBitmap* old = memory.SelectObject(&m_bitmap);
    dc.BitBlt(x, y, bm.bmWidth, bm.bmHeight, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
  }
  CFont font;
  font.CreateFont(m_large ? 26 : 18, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, u"Arial");
  CFont* oldFont = dc.SelectObject(&font);
  int oldMode = dc.SetBkMode(TRANSPARENT);
  COLORREF oldText = dc.SetTextColor(RGB(0, 0, 0));
  COLORREF oldBack = dc.SetBkColor(RGB(255, 255, 255));
  CString text;
  text.Format(u"V. %s", static_cast<LPCWSTR>(m_version));
  RECT r = m_large ? Me().largeVersion : Me().smallVersion;
  OffsetRect(&r, x, y);
  dc.DrawText(text, &r, DT_SINGLELINE | DT_NOCLIP | (m_large ? DT_CENTER : 0));
  dc.SetBkMode(oldMode);
  dc.SetTextColor(oldText);
  dc.SetBkColor(oldBack);
  dc.SelectObject(oldFont);
}

namespace {
BOOL BringHostForward(HWND wnd, LPARAM splashThread) {
  DWORD process = 0;
  DWORD thread = GetWindowThreadProcessId(wnd, &process);
  // A hidden window of the host (its timer window) cannot come forward: the
  // first visible one is its main window.
  if (process == static_cast<DWORD>(::getpid()) && thread != static_cast<DWORD>(splashThread) && IsWindowVisible(wnd)) {
    SetForegroundWindow(wnd);
    return FALSE;
  }
  return TRUE;
}
}  // namespace

void CSplashWnd::Dismiss() {
  EnumWindows(BringHostForward, static_cast<LPARAM>(GetCurrentThreadId()));
  if (m_owner.GetSafeHwnd() && IsWindow(m_owner.GetSafeHwnd()))
    m_owner.PostMessage(WM_CLOSE);
  else if (m_hWnd)
    PostMessage(WM_CLOSE);
}

void CSplashWnd::OnKeyDown(UINT, UINT, UINT) { Dismiss(); }
void CSplashWnd::OnLButtonDown(UINT, CPoint) { Dismiss(); }
void CSplashWnd::OnTimer(UINT_PTR) { Dismiss(); }

CSplashWnd::~CSplashWnd() {
  if (m_hWnd && IsWindow(m_hWnd)) DestroyWindow();
  if (m_owner.GetSafeHwnd() && IsWindow(m_owner.GetSafeHwnd())) m_owner.DestroyWindow();
}

// ---- the splash thread ---------------------------------------------------------------

class CSplashThread : public CWinThread {
 public:
  explicit CSplashThread(const CString& version) : m_wnd(version) {}
  ~CSplashThread() override { Join(); }
  CSplashWnd m_wnd;

 protected:
  BOOL InitInstance() override {
    if (m_wnd.Create()) m_pMainWnd = &m_wnd;
    return TRUE;
  }
};

namespace {
CSplashThread* g_splashThread = nullptr;
}  // namespace

HWND SplashWindowForTests() {
  return g_splashThread && g_splashThread->m_wnd.GetSafeHwnd() && IsWindow(g_splashThread->m_wnd.GetSafeHwnd())
             ? g_splashThread->m_wnd.GetSafeHwnd()
             : nullptr;
}

}  // namespace branding

using namespace branding;

PM_EXPORT HANDLE DisplaySplashScreen(const char16_t* version) {
  g_versionText = CString(version ? version : u"");
  if (g_splashThread) return nullptr;  // once per run
  auto* thread = new CSplashThread(g_versionText);
  thread->m_bAutoDelete = FALSE;
  if (!thread->CreateThread(CREATE_SUSPENDED)) {
    delete thread;
    return nullptr;
  }
  g_splashThread = thread;
  thread->ResumeThread();
  return nullptr;
}

PM_EXPORT void RemoveSplashScreen() {
  if (!g_splashThread) return;
  PostThreadMessageW(g_splashThread->m_nThreadID, WM_QUIT, 0, 0);
  g_splashThread->Join();
  delete g_splashThread;
  g_splashThread = nullptr;
}

PM_EXPORT const char16_t* ProgramName() { return Me().programName; }

PM_EXPORT HICON ProgramIcon() {
  // The program icon: the artwork's sun and field in a square.
  HBITMAP art = DrawArtwork(64, 64, {});
  HBITMAP mask = CreateBitmap(64, 64, 1, 1, nullptr);  // all black: the whole image shows
  HICON icon = CreateIconFromBitmaps(art, mask);
  DeleteObject(art);
  DeleteObject(mask);
  return icon;
}

PM_EXPORT HBITMAP AboutBitmap(const char16_t* version, const char16_t* second) {
  HBITMAP picture = LoadEditionBitmap(kSmallBitmap);
  if (!picture) return nullptr;
  BITMAP bm{};
  GetObjectW(picture, sizeof bm, &bm);
  HDC screen = ::GetDC(nullptr);
  HDC source = CreateCompatibleDC(screen);
  HDC target = CreateCompatibleDC(screen);
  ::ReleaseDC(nullptr, screen);
  HBITMAP result = CreateBitmap(bm.bmWidth, bm.bmHeight, bm.bmPlanes, bm.bmBitsPixel, nullptr);
  HGDIOBJ oldSource = SelectObject(source, picture);
  HGDIOBJ oldTarget = SelectObject(target, result);
  BitBlt(target, 0, 0, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
  LOGFONTW lf{};
  lf.lfHeight = 16;
  lf.lfWeight = 400;
  std::char_traits<char16_t>::copy(lf.lfFaceName, u"Arial", 6);
  HFONT font = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(target, font);
  int oldMode = SetBkMode(target, TRANSPARENT);
  COLORREF oldText = SetTextColor(target, RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(target, RGB(255, 255, 255));
  CString line;
  line.Format(u"V. %s", version ? version : u"");
  RECT r = Me().aboutVersion;
  DrawTextW(target, line, line.GetLength(), &r, DT_SINGLELINE | DT_CENTER | DT_NOCLIP);
  CString secondText(second ? second : u"");
  r = Me().aboutSecond;
  DrawTextW(target, secondText, secondText.GetLength(), &r, DT_SINGLELINE | DT_CENTER | DT_NOCLIP);
  SetBkMode(target, oldMode);
  SetTextColor(target, oldText);
  SetBkColor(target, oldBack);
  SelectObject(target, oldFont);
  SelectObject(source, oldSource);
  SelectObject(target, oldTarget);
  DeleteDC(source);
  DeleteDC(target);
  DeleteObject(font);
  DeleteObject(picture);
  return result;
}

// Tests reach the splash window and take a picture away through these.
PM_EXPORT HWND PmLogoSplashWindow() { return SplashWindowForTests(); }
PM_EXPORT void PmLogoSetMissingBitmap(int id) { SetMissingBitmapForTests(id); }
