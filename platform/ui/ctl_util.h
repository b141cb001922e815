// Helpers shared by the controls' painting and state. Not for use outside platform/.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/wnd_internal.h"

// An image list: pictures of one size, each with its mask (if any).
struct HIMAGELIST__ {
  int cx = 0, cy = 0;
  UINT flags = 0;
  COLORREF bk = CLR_NONE;
  std::vector<HBITMAP> images;
  std::vector<HBITMAP> masks;  // null where an image has none
};

namespace platform::ui {

// A WM_PAINT context with the window's font selected.
struct Paint {
  explicit Paint(HWND w) : wnd(w) { dc = BeginPaint(w, &ps); }
  ~Paint() { EndPaint(wnd, &ps); }
  Paint(const Paint&) = delete;
  Paint& operator=(const Paint&) = delete;
  HWND wnd;
  PAINTSTRUCT ps{};
  HDC dc = nullptr;
};

inline RECT Client(HWND w) {
  RECT r{0, 0, 0, 0};
  GetClientRect(w, &r);
  return r;
}

inline void Fill(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

inline void Frame(HDC dc, RECT r, COLORREF c) {
  HBRUSH b = CreateSolidBrush(c);
  FrameRect(dc, &r, b);
  DeleteObject(b);
}

// A raised (or, pressed, sunken) button face.
inline void ButtonFace(HDC dc, RECT r, bool pressed) {
  Fill(dc, r, GetSysColor(COLOR_BTNFACE));
  if (pressed) {
    Frame(dc, r, GetSysColor(COLOR_BTNSHADOW));
  } else {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
  }
}

// A small filled triangle: dir 0 up, 1 down, 2 left, 3 right.
inline void Arrow(HDC dc, RECT r, int dir, COLORREF c) {
  int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  int s = std::max(2, std::min(r.right - r.left, r.bottom - r.top) / 4);
  POINT p[3];
  switch (dir) {
    case 0: p[0] = {cx - s, cy + s / 2}; p[1] = {cx + s + 1, cy + s / 2}; p[2] = {cx, cy - s / 2 - 1}; break;
    case 1: p[0] = {cx - s, cy - s / 2}; p[1] = {cx + s + 1, cy - s / 2}; p[2] = {cx, cy + s / 2 + 1}; break;
    case 2: p[0] = {cx + s / 2, cy - s}; p[1] = {cx + s / 2, cy + s + 1}; p[2] = {cx - s / 2 - 1, cy}; break;
    default: p[0] = {cx - s / 2, cy - s}; p[1] = {cx - s / 2, cy + s + 1}; p[2] = {cx + s / 2 + 1, cy}; break;
  }
  HBRUSH b = CreateSolidBrush(c);
  HGDIOBJ ob = SelectObject(dc, b);
  HGDIOBJ op = SelectObject(dc, GetStockObject(NULL_PEN));
  Polygon(dc, p, 3);
  SelectObject(dc, ob);
  SelectObject(dc, op);
  DeleteObject(b);
}

inline int LineHeight(HWND w) { return platform::gdi::FontLineHeight(WindowFont(w)); }
inline int TextWidth(HWND w, std::u16string_view s) { return platform::gdi::MeasureText(WindowFont(w), s); }

inline void Text(HDC dc, const std::u16string& s, RECT r, UINT fmt, COLORREF c) {
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, c);
  DrawTextW(dc, s.c_str(), static_cast<int>(s.size()), &r, fmt);
}

inline bool HasFocus(HWND w) { return GetFocus() == w; }
inline DWORD Style(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); }
inline std::u16string WindowText(HWND w) {
  WindowState* s = State(w);
  return s ? s->text : std::u16string();
}

inline std::u16string TextOf(LPCWSTR p) { return p ? std::u16string(p) : std::u16string(); }

// Copies a text into a caller's buffer of `max` characters, cut to fit.
inline void CopyOut(const std::u16string& s, LPWSTR buf, int max) {
  if (!buf || max <= 0) return;
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  std::memcpy(buf, s.data(), n * sizeof(char16_t));
  buf[n] = 0;
}

// A vertical scroll strip with its two arrow buttons.
inline void DrawScrollStrip(HDC dc, RECT r) {
  Fill(dc, r, GetSysColor(COLOR_3DLIGHT));
  int w = r.right - r.left;
  RECT a{r.left, r.top, r.right, r.top + w}, b{r.left, r.bottom - w, r.right, r.bottom};
  ButtonFace(dc, a, false);
  ButtonFace(dc, b, false);
  Arrow(dc, a, 0, GetSysColor(COLOR_BTNTEXT));
  Arrow(dc, b, 1, GetSysColor(COLOR_BTNTEXT));
}

// Items of a list box or a combo box.
struct ListItem {
  std::u16string text;
  DWORD_PTR data = 0;
  bool selected = false;
};

int CompareText(const std::u16string& a, const std::u16string& b);

// Registers the common controls' classes (ctl_*.cpp), and the menus' (menu.cpp).
void RegisterCommonControls();
void RegisterListView();
void RegisterTreeView();
void RegisterTabControl();
void RegisterDateTimePicker();
void RegisterMenuClasses();

}  // namespace platform::ui
