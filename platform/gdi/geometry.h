// Points, sizes and rectangles with the device's names, and the framework's
// small value classes over them (CPoint, CSize, CRect).
//
// Rectangles are half-open: right and bottom lie one past the last pixel.
#pragma once

#include <algorithm>

#include "platform/types.h"

struct POINT {
  LONG x;
  LONG y;
};

struct SIZE {
  LONG cx;
  LONG cy;
};

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};

using LPRECT = RECT*;
using LPCRECT = const RECT*;
using LPPOINT = POINT*;

// Edges are stored as given, without sorting: a rectangle whose right lies left of its left is
// kept, and IsRectEmpty then reports it as empty.
inline BOOL SetRect(RECT* r, int l, int t, int rr, int b) {
  *r = RECT{l, t, rr, b};
  return TRUE;
}
inline BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
inline BOOL IsRectEmpty(const RECT* r) { return r->right <= r->left || r->bottom <= r->top; }
// The left and top edges count as inside, the right and bottom do not: {0, 0, 10, 10} holds (9, 9)
// but not (10, 5). An empty or reversed rectangle therefore holds no point.
inline BOOL PtInRect(const RECT* r, POINT p) {
  return p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}
inline BOOL OffsetRect(RECT* r, int dx, int dy) {
  r->left += dx; r->right += dx; r->top += dy; r->bottom += dy;
  return TRUE;
}
// Both opposite edges move, so the width grows by twice dx: {10, 10, 20, 20} inflated by 2, 2
// becomes {8, 8, 22, 22}. Negative amounts shrink it, and may push the edges past each other.
inline BOOL InflateRect(RECT* r, int dx, int dy) {
  r->left -= dx; r->right += dx; r->top -= dy; r->bottom += dy;
  return TRUE;
}
// Empty result: all zeros and FALSE.
inline BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
  // The overlap is built in a local first, so out may point to the same rectangle as a or b.
  RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
         std::min(a->bottom, b->bottom)};
  // Rectangles that only touch do not overlap: spans 0..10 and 10..20 give left 10 and right 10,
  // which is empty.
  if (r.right <= r.left || r.bottom <= r.top) {
    *out = RECT{0, 0, 0, 0};
    return FALSE;
  }
  *out = r;
  return TRUE;
}
inline BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
  // An empty operand is left out, so its stray coordinates cannot stretch the result. If both are
  // empty, out receives b as it stands and the result is FALSE.
  if (IsRectEmpty(a)) { *out = *b; return !IsRectEmpty(b); }
  if (IsRectEmpty(b)) { *out = *a; return TRUE; }
  *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
              std::max(a->bottom, b->bottom)};
  return TRUE;
}
// Compares edges, not areas: two empty rectangles at different places are unequal.
inline BOOL EqualRect(const RECT* a, const RECT* b) {
  return a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
inline BOOL CopyRect(RECT* d, const RECT* s) { *d = *s; return TRUE; }

class CPoint : public POINT {
 public:
  CPoint() : POINT{0, 0} {}
  CPoint(int x_, int y_) : POINT{x_, y_} {}
  CPoint(POINT p) : POINT(p) {}
  // A packed value: x in the low 16 bits, y in the high 16 bits (both signed).
  explicit CPoint(LPARAM packed)
      : POINT{static_cast<SHORT>(packed & 0xffff), static_cast<SHORT>((packed >> 16) & 0xffff)} {}
  void Offset(int dx, int dy) { x += dx; y += dy; }
  bool operator==(const CPoint& o) const { return x == o.x && y == o.y; }
  bool operator!=(const CPoint& o) const { return !(*this == o); }
  CPoint operator+(const CPoint& o) const { return CPoint(x + o.x, y + o.y); }
  CPoint operator-(const CPoint& o) const { return CPoint(x - o.x, y - o.y); }
};

class CSize : public SIZE {
 public:
  CSize() : SIZE{0, 0} {}
  CSize(int cx_, int cy_) : SIZE{cx_, cy_} {}
  CSize(SIZE s) : SIZE(s) {}
  bool operator==(const CSize& o) const { return cx == o.cx && cy == o.cy; }
};

class CRect : public RECT {
 public:
  CRect() : RECT{0, 0, 0, 0} {}
  CRect(int l, int t, int r, int b) : RECT{l, t, r, b} {}
  CRect(const RECT& r) : RECT(r) {}
  CRect(POINT tl, SIZE sz) : RECT{tl.x, tl.y, tl.x + sz.cx, tl.y + sz.cy} {}
  CRect(POINT tl, POINT br) : RECT{tl.x, tl.y, br.x, br.y} {}
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  CSize Size() const { return CSize(Width(), Height()); }
  CPoint TopLeft() const { return CPoint(left, top); }
  CPoint BottomRight() const { return CPoint(right, bottom); }
  // Integer division truncates toward zero: edges 0 and 5 give 2, edges -3 and 0 give -1.
  CPoint CenterPoint() const { return CPoint((left + right) / 2, (top + bottom) / 2); }
  // The leading :: is needed here and below, because the member's own name hides the free
  // function.
  bool IsRectEmpty() const { return ::IsRectEmpty(this); }
  // Stricter than empty: {5, 5, 5, 5} is empty but not null.
  bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool PtInRect(POINT p) const { return ::PtInRect(this, p); }
  void SetRect(int l, int t, int r, int b) { left = l; top = t; right = r; bottom = b; }
  void SetRectEmpty() { SetRect(0, 0, 0, 0); }
  void OffsetRect(int dx, int dy) { ::OffsetRect(this, dx, dy); }
  void OffsetRect(POINT p) { ::OffsetRect(this, p.x, p.y); }
  void InflateRect(int dx, int dy) { ::InflateRect(this, dx, dy); }
  void DeflateRect(int dx, int dy) { ::InflateRect(this, -dx, -dy); }
  // Swaps only the reversed pairs, so {10, 0, 2, 5} becomes {2, 0, 10, 5}. Until this is done, a
  // reversed rectangle tests as empty and fails every hit test.
  void NormalizeRect() {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
  }
  BOOL IntersectRect(const RECT* a, const RECT* b) { return ::IntersectRect(this, a, b); }
  BOOL UnionRect(const RECT* a, const RECT* b) { return ::UnionRect(this, a, b); }
  // Hands out this object itself, so a function that takes LPRECT writes straight into it.
  operator LPRECT() { return this; }
  operator LPCRECT() const { return this; }
  bool operator==(const RECT& o) const { return ::EqualRect(this, &o); }
  bool operator!=(const RECT& o) const { return !::EqualRect(this, &o); }
};

constexpr WORD LOWORD(DWORD_PTR v) { return static_cast<WORD>(v & 0xffff); }
constexpr WORD HIWORD(DWORD_PTR v) { return static_cast<WORD>((v >> 16) & 0xffff); }
// The high word is widened before the shift, so its top bit lands in an unsigned value: lo 0x1234
// and hi 0x5678 give 0x56781234.
constexpr DWORD MAKELONG(WORD lo, WORD hi) { return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16); }
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) { return MAKELONG(lo, hi); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) { return static_cast<LPARAM>(MAKELONG(lo, hi)); }
constexpr LRESULT MAKELRESULT(WORD lo, WORD hi) { return static_cast<LRESULT>(MAKELONG(lo, hi)); }
// The cast through SHORT keeps the sign: a low word of 0xffff gives -1, where LOWORD gives 65535.
// Coordinates can be negative, so they need this form.
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<SHORT>(l & 0xffff); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<SHORT>((l >> 16) & 0xffff); }
