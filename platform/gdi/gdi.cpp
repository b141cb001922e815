// The drawing layer: objects, device contexts and the raster primitives.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <mutex>

#include "platform/gdi/gdi_internal.h"

namespace platform::gdi {

// ---- regions ---------------------------------------------------------------

void Region::Intersect(const RECT& r) {
  // Each stored rectangle is cut down on its own and dropped when nothing is left. Pieces of
  // rectangles that did not overlap still do not overlap, so the list keeps that property.
  std::vector<RECT> out;
  for (auto& a : rects) {
    RECT x;
    if (IntersectRect(&x, &a, &r)) out.push_back(x);
  }
  rects.swap(out);
}

// Pairs every rectangle of this region with every one of the other. When neither list overlaps
// itself, the pairwise overlaps are disjoint too, so the result can be painted rectangle by
// rectangle without touching a pixel twice.
void Region::Intersect(const Region& other) {
  std::vector<RECT> out;
  for (auto& a : rects)
    for (auto& b : other.rects) {
      RECT x;
      if (IntersectRect(&x, &a, &b)) out.push_back(x);
    }
  rects.swap(out);
}

// Cuts r out of each rectangle by replacing it with up to four pieces around the overlap. For
// example {0,0,10,10} minus {3,4,6,8} gives the top band {0,0,10,4}, the bottom band {0,8,10,10},
// the left strip {0,4,3,8} and the right strip {6,4,10,8}.
void Region::Subtract(const RECT& r) {
  std::vector<RECT> out;
  for (auto& a : rects) {
    RECT x;
    if (!IntersectRect(&x, &a, &r)) {
      out.push_back(a);
      continue;
    }
    // The top and bottom bands take the full width, and the side strips below are limited to the
    // height of the overlap. That split keeps the four pieces from overlapping at the corners.
    if (a.top < x.top) out.push_back(RECT{a.left, a.top, a.right, x.top});
    if (x.bottom < a.bottom) out.push_back(RECT{a.left, x.bottom, a.right, a.bottom});
    if (a.left < x.left) out.push_back(RECT{a.left, x.top, x.left, x.bottom});
    if (x.right < a.right) out.push_back(RECT{x.right, x.top, a.right, x.bottom});
  }
  rects.swap(out);
}

// Removes r from the existing rectangles before adding it whole, so the stored rectangles stay
// disjoint. An overlap would make a raster operation such as XOR hit the same pixel twice.
// Neighbouring pieces are not merged back together, so the list can grow with each call.
void Region::Union(const RECT& r) {
  if (IsRectEmpty(&r)) return;
  Subtract(r);
  rects.push_back(r);
}

// UnionRect ignores an empty operand, so starting from a zero rectangle does not pull the point
// 0,0 into the result. A region without rectangles yields all zeros.
RECT Region::Bounds() const {
  RECT b{0, 0, 0, 0};
  for (auto& r : rects) UnionRect(&b, &b, &r);
  return b;
}

// PtInRect counts the left and top edges as inside and the right and bottom edges as outside,
// matching the half-open spans used for drawing.
bool Region::Contains(int x, int y) const {
  for (auto& r : rects)
    if (PtInRect(&r, POINT{x, y})) return true;
  return false;
}

// ---- spans -------------------------------------------------------------------

void SpanSet::Normalize() {
  // Sorting by row and then by left end puts spans that can merge next to each other, so one pass
  // that looks at the last output span is enough.
  std::sort(spans_.begin(), spans_.end(),
            [](const Span& a, const Span& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
  std::vector<Span> out;
  for (auto& s : spans_) {
    // x1 is exclusive, so the test includes equality and joins spans that merely touch: [2,5) and
    // [5,9) on one row become [2,9). The max keeps a longer earlier span when the next one lies
    // inside it.
    if (!out.empty() && out.back().y == s.y && s.x0 <= out.back().x1) {
      out.back().x1 = std::max(out.back().x1, s.x1);
    } else {
      out.push_back(s);
    }
  }
  spans_.swap(out);
}

// Both sets must have been normalized, because the walk relies on sorted spans that do not
// overlap. Taking [2,4) and [6,12) from [0,10) emits [0,2), moves x to 4, emits [4,6), moves x to
// 12 and leaves no tail.
void SpanSet::Subtract(SpanSet& other) {
  std::vector<Span> out;
  size_t j = 0;
  const auto& o = other.spans_;
  for (auto s : spans_) {
    while (j < o.size() && (o[j].y < s.y || (o[j].y == s.y && o[j].x1 <= s.x0))) ++j;
    // A separate cursor scans ahead because one span of the other set may reach across several
    // spans here; j itself moves past a span only when it ends before the current one.
    size_t k = j;
    int x = s.x0;
    while (k < o.size() && o[k].y == s.y && o[k].x0 < s.x1) {
      if (o[k].x0 > x) out.push_back({s.y, x, o[k].x0});
      x = std::max(x, o[k].x1);
      ++k;
    }
    if (x < s.x1) out.push_back({s.y, x, s.x1});
  }
  spans_.swap(out);
}

namespace {

// Combines pen or brush colour p with destination d by one of the sixteen binary raster
// operations. An unknown code falls to the default and acts like a plain copy, which is also how
// R2_COPYPEN is handled.
inline std::uint32_t Rop2(int rop, std::uint32_t p, std::uint32_t d) {
  std::uint32_t r;
  switch (rop) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(p | d); break;
    case R2_MASKNOTPEN: r = ~p & d; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = p ^ d; break;
    case R2_NOTMASKPEN: r = ~(p & d); break;
    case R2_MASKPEN: r = p & d; break;
    case R2_NOTXORPEN: r = ~(p ^ d); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = ~p | d; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    case R2_MERGEPEN: r = p | d; break;
    case R2_WHITE: r = 0xffffff; break;
    default: r = p; break;
  }
  // The complements above set the unused top byte, so it is cleared here. Pixels are compared as
  // whole words elsewhere, for example with the key colour in TransparentImage, and a stray top
  // byte would break that.
  return r & 0xffffff;
}

// A monochrome bitmap still spends one 32-bit word per pixel; its pixels are kept at 0 or 0xffffff
// by passing colours through MonoSnap before they are stored.
inline bool IsMonoTarget(HDC dc) { return dc->target && dc->target->bitsPixel == 1; }

// The weights 3, 6 and 1 add up to 10, so the sum runs from 0 to 2550 and the threshold is about
// half. Grey 128 gives 1280 and turns white, grey 127 gives 1270 and turns black; pure green
// (1530) turns white and pure red (765) black.
inline std::uint32_t MonoSnap(std::uint32_t p) {
  int lum = static_cast<int>(((p >> 16) & 0xff) * 3 + ((p >> 8) & 0xff) * 6 + (p & 0xff));
  return lum >= 1280 ? 0xffffff : 0;
}

// Sets n pixels to v. A wide character is 32 bits here, and the C library's
// wide fill writes whole vector registers at a time.
static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
inline void FillPixels(std::uint32_t* at, std::ptrdiff_t n, std::uint32_t v) {
  // The count is tested while still signed, since a negative value cast to size_t would become
  // enormous.
  if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(at), static_cast<wchar_t>(v), static_cast<std::size_t>(n));
}

// Calls f(a, b) with the visible part of [x0, x1) on row y, once for each clip rectangle that
// shows some of it. Callers can therefore pass coordinates far outside the bitmap, as long as the
// clip itself lies within it. Read-modify-write operations also need the clip rectangles to be
// disjoint.
template <typename F>
void ForClipped(HDC dc, int y, int x0, int x1, F&& f) {
  for (const RECT& r : dc->clip.rects) {
    if (y < r.top || y >= r.bottom) continue;
    int a = std::max(x0, static_cast<int>(r.left));
    int b = std::min(x1, static_cast<int>(r.right));
    if (a < b) f(a, b);
  }
}

}  // namespace

// A missing pen paints with colour 0, and the PS_NULL style is not looked at here, so the figure
// code tests IsPenNull before it strokes.
void PenSpan(HDC dc, int y, int x0, int x1) {
  std::uint32_t p = ToPixel(dc->s.pen ? dc->s.pen->color : 0);
  // Snapping the colour once is enough: both operands of Rop2 are then all ones or all zeros, and
  // so is the result.
  if (IsMonoTarget(dc)) p = MonoSnap(p);
  int rop = dc->s.rop2;
  ForClipped(dc, y, x0, x1, [&](int a, int b) {
    std::uint32_t* row = dc->target->Row(y);
    if (rop == R2_COPYPEN) {
      FillPixels(row + a, b - a, p);
    } else {
      for (int x = a; x < b; ++x) row[x] = Rop2(rop, p, row[x]);
    }
  });
}

// Paints [x0, x1) of one row with the given brush and binary raster operation. The operation is a
// parameter instead of being read from the context, because FillRect and FrameRect copy regardless
// of the selected ROP while the figures pass the selected one.
void BrushSpan(HDC dc, int y, int x0, int x1, HBRUSH brush, int rop) {
  if (!brush || brush->style == BS_NULL) return;
  bool mono = IsMonoTarget(dc);
  if (brush->style == BS_PATTERN && brush->patWidth > 0 && brush->patHeight > 0) {
    // The pattern is anchored to the context's origin plus the brush origin, not to the figure, so
    // separately painted areas line up. The viewport origin plays no part in it.
    int ox = dc->origin.x + dc->s.brushOrg.x, oy = dc->origin.y + dc->s.brushOrg.y;
    // The remainder in C++ takes the sign of the dividend, hence the second step. With a height of
    // 8 and a distance of -3, -3 % 8 is -3, adding 8 gives 5, and the last remainder leaves row 5.
    int py = ((y - oy) % brush->patHeight + brush->patHeight) % brush->patHeight;
    const std::uint32_t* prow = brush->pattern.data() + static_cast<size_t>(py) * brush->patWidth;
    std::uint32_t fg = ToPixel(dc->s.textColor), bg = ToPixel(dc->s.bkColor);
    ForClipped(dc, y, x0, x1, [&](int a, int b) {
      std::uint32_t* row = dc->target->Row(y);
      for (int x = a; x < b; ++x) {
        int px = ((x - ox) % brush->patWidth + brush->patWidth) % brush->patWidth;
        std::uint32_t p = prow[px];
        // In a monochrome pattern a set pixel takes the background colour and a clear one the text
        // colour, both read from the context when painting and not when the brush was made.
        if (brush->patMono) p = p ? bg : fg;
        if (mono) p = MonoSnap(p);
        row[x] = Rop2(rop, p, row[x]);
      }
    });
    return;
  }
  std::uint32_t p = ToPixel(brush->color);
  if (mono) p = MonoSnap(p);
  ForClipped(dc, y, x0, x1, [&](int a, int b) {
    std::uint32_t* row = dc->target->Row(y);
    if (rop == R2_COPYPEN) {
      FillPixels(row + a, b - a, p);
    } else {
      for (int x = a; x < b; ++x) row[x] = Rop2(rop, p, row[x]);
    }
  });
}

// Blends colour c into one row by coverage, 0 for untouched and 255 for solid. cov[0] belongs to
// x0, so the index is taken from the unclipped start. The selected raster operation is not
// applied.
void BlendSpan(HDC dc, int y, int x0, const std::uint8_t* cov, int n, COLORREF c) {
  std::uint32_t p = ToPixel(c);
  bool mono = IsMonoTarget(dc);
  std::uint32_t pr = (p >> 16) & 0xff, pg = (p >> 8) & 0xff, pb = p & 0xff;
  ForClipped(dc, y, x0, x0 + n, [&](int a, int b) {
    std::uint32_t* row = dc->target->Row(y);
    for (int x = a; x < b; ++x) {
      std::uint32_t al = cov[x - x0];
      if (al == 0) continue;
      if (mono) {
        // A one-bit target cannot hold a mixture, so coverage of at least half paints the snapped
        // colour and anything less leaves the pixel alone.
        if (al >= 128) row[x] = MonoSnap(p);
        continue;
      }
      if (al == 255) {
        row[x] = p;
        continue;
      }
      std::uint32_t d = row[x];
      std::uint32_t dr = (d >> 16) & 0xff, dg = (d >> 8) & 0xff, db = d & 0xff;
      // Adding 127 before the division rounds to the nearest value. With colour 200 over 100 at
      // coverage 64, (12800 + 19100 + 127) / 255 gives 125.
      dr = (pr * al + dr * (255 - al) + 127) / 255;
      dg = (pg * al + dg * (255 - al) + 127) / 255;
      db = (pb * al + db * (255 - al) + 127) / 255;
      row[x] = (dr << 16) | (dg << 8) | db;
    }
  });
}

// ---- recording ---------------------------------------------------------------

void Record(HDC dc, const char* name, std::initializer_list<long> args, const char16_t* text, int textLen,
            DWORD rop3) {
  // Recording costs one test when no log is attached. Drawing functions that call others set
  // dc->log to null for the duration, so that one call leaves one entry.
  if (!dc || !dc->log) return;
  GdiCall c;
  c.name = name;
  c.args.assign(args.begin(), args.end());
  // A negative length means the text ends at its terminating zero; otherwise exactly textLen units
  // are copied, and the text needs no terminator.
  if (text) c.text = textLen < 0 ? std::u16string(text) : std::u16string(text, static_cast<size_t>(textLen));
  // Pen and brush are stored as plain values, so an entry stays meaningful after the objects have
  // been deselected or deleted.
  if (dc->s.pen) {
    c.penColor = dc->s.pen->color;
    c.penStyle = dc->s.pen->style;
    c.penWidth = dc->s.pen->width;
  }
  if (dc->s.brush) {
    c.brushColor = dc->s.brush->color;
    c.brushStyle = dc->s.brush->style;
  }
  c.rop2 = dc->s.rop2;
  c.rop3 = rop3;
  dc->log->push_back(std::move(c));
}

namespace {
// Shared by all threads; it is read and replaced only while g_drawHookMutex is held.
std::function<void(const RECT&)> g_drawHook;
std::mutex g_drawHookMutex;
}  // namespace

void SetScreenDrawHook(std::function<void(const RECT&)> hook) {
  std::lock_guard<std::mutex> lock(g_drawHookMutex);
  g_drawHook = std::move(hook);
}

// Reports the bounds of the clip, not the pixels really touched, so the hook may be told about a
// larger area than was drawn. Memory contexts and fully clipped ones report nothing.
void NotifyDrawn(HDC dc) {
  if (!dc || dc->memory || dc->clip.Empty()) return;
  std::function<void(const RECT&)> hook;
  {
    std::lock_guard<std::mutex> lock(g_drawHookMutex);
    // The hook is copied under the lock and called after it is released. A hook that installs
    // another hook would otherwise block on the mutex its own thread holds.
    hook = g_drawHook;
  }
  if (hook) hook(dc->clip.Bounds());
}

}  // namespace platform::gdi

using namespace platform::gdi;

// The effective clip is derived: the visible region, narrowed by the caller's clip when there is
// one. Whatever changes vis, s.clip or s.userClip has to call this afterwards, because the drawing
// code looks at clip alone.
void HDC__::RecomputeClip() {
  clip = vis;
  if (s.userClip) clip.Intersect(s.clip);
}

// ---- stock objects and system colours ----------------------------------------

namespace {

// Holds the shared objects handed out by GetStockObject and GetSysColorBrush. They carry the stock
// flag, which makes DeleteObject report success without freeing them.
struct Stock {
  HBRUSH__ brushes[6];
  HPEN__ pens[3];
  HBRUSH__ sysBrushes[27];
  Stock() {
    const COLORREF bc[6] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                            RGB(64, 64, 64),    RGB(0, 0, 0),       0};
    // The array position is the stock index itself, since GetStockObject indexes brushes directly
    // with 0 to 5. The order of the colours must therefore follow the stock brush numbers.
    for (int i = 0; i < 6; ++i) {
      brushes[i].stock = true;
      brushes[i].color = bc[i];
      brushes[i].style = i == NULL_BRUSH ? BS_NULL : BS_SOLID;
    }
    // The pens follow the order white, black, null, because GetStockObject subtracts WHITE_PEN
    // from the index to find them.
    pens[0].color = RGB(255, 255, 255);
    pens[1].color = 0;
    pens[2].style = PS_NULL;
    for (auto& p : pens) p.stock = true;
    for (int i = 0; i < 27; ++i) {
      sysBrushes[i].stock = true;
      sysBrushes[i].color = GetSysColor(i);
    }
  }
};

// Built on first use and left allocated for the life of the process, so a context or static object
// that outlives other globals can still point at a stock pen or brush.
Stock& TheStock() {
  static Stock* s = new Stock;
  return *s;
}

bool IsPenNull(HDC dc) { return !dc->s.pen || dc->s.pen->style == PS_NULL; }

}  // namespace

// A fixed palette. Indices without a case of their own get the button face grey.
COLORREF GetSysColor(int index) {
  switch (index) {
    case COLOR_BACKGROUND: return RGB(58, 110, 165);
    case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
    case COLOR_INACTIVECAPTION: return RGB(128, 128, 128);
    case COLOR_MENU: return RGB(255, 255, 255);
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
    case COLOR_MENUTEXT: return RGB(0, 0, 0);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNSHADOW: return RGB(128, 128, 128);
    case COLOR_GRAYTEXT: return RGB(128, 128, 128);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
    case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
    case COLOR_3DDKSHADOW: return RGB(0, 0, 0);
    case COLOR_3DLIGHT: return RGB(224, 224, 224);
    case COLOR_INFOTEXT: return RGB(0, 0, 0);
    case COLOR_INFOBK: return RGB(255, 255, 225);
    case COLOR_STATIC: return RGB(192, 192, 192);
    case COLOR_STATICTEXT: return RGB(0, 0, 0);
    case COLOR_APPWORKSPACE: return RGB(128, 128, 128);
    default: return RGB(192, 192, 192);
  }
}

// Returns a shared brush that the caller does not own. Its colour was taken when the stock was
// built, and an index outside 0 to 26 is replaced before it can reach the array.
HBRUSH GetSysColorBrush(int index) {
  if (index < 0 || index >= 27) index = COLOR_BTNFACE;
  return &TheStock().sysBrushes[index];
}

HGDIOBJ GetStockObject(int index) {
  Stock& s = TheStock();
  if (index >= 0 && index <= 5) return &s.brushes[index];
  if (index >= WHITE_PEN && index <= NULL_PEN) return &s.pens[index - WHITE_PEN];
  if (index == SYSTEM_FONT || index == DEFAULT_GUI_FONT) return DefaultFont();
  return nullptr;
}

// ---- object creation -----------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
  auto* p = new HPEN__;
  p->style = style;
  // A width of 0 or less becomes 1. The figure code relies on this: the pen width is used as the
  // thickness of the outline band.
  p->width = std::max(1, width);
  p->color = color & 0xffffff;
  return p;
}

HPEN CreatePenIndirect(const LOGPEN* lp) {
  return lp ? CreatePen(static_cast<int>(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor) : nullptr;
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new HBRUSH__;
  b->style = BS_SOLID;
  b->color = color & 0xffffff;
  return b;
}

// Takes a copy of the pixels, so the bitmap may be changed or deleted while the brush lives on. An
// empty bitmap is refused, which keeps the remainders in BrushSpan and PatternAt from dividing by
// zero.
HBRUSH CreatePatternBrush(HBITMAP pattern) {
  if (!pattern || pattern->width <= 0 || pattern->height <= 0) return nullptr;
  auto* b = new HBRUSH__;
  b->style = BS_PATTERN;
  b->patWidth = pattern->width;
  b->patHeight = pattern->height;
  b->patMono = pattern->bitsPixel == 1;
  b->pattern.resize(static_cast<size_t>(pattern->width) * pattern->height);
  // Copying through Row() puts the rows into the brush in picture order, whichever way the bitmap
  // stores them.
  for (int y = 0; y < pattern->height; ++y)
    std::memcpy(b->pattern.data() + static_cast<size_t>(y) * pattern->width, pattern->Row(y),
                sizeof(std::uint32_t) * pattern->width);
  return b;
}

// For BS_PATTERN the lbHatch field carries a bitmap handle. Styles other than null and pattern
// become a solid brush of lbColor.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  if (lb->lbStyle == BS_NULL) {
    auto* b = new HBRUSH__;
    b->style = BS_NULL;
    return b;
  }
  if (lb->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  return CreateSolidBrush(lb->lbColor);
}

HFONT CreateFontIndirectW(const LOGFONTW* lf) {
  if (!lf) return nullptr;
  auto* f = new HFONT__;
  f->lf = *lf;
  // The name may fill the whole array without a terminator, so the last unit is forced to zero
  // before other code reads it as a string.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return f;
}

namespace {
HBITMAP NewBitmap(int w, int h, int bpp) {
  // The product is formed in 64 bits so that it cannot overflow before the check. The limit of
  // 2^28 pixels amounts to 1 GiB at four bytes each. A zero width or height is accepted and gives
  // a bitmap without pixels.
  if (w < 0 || h < 0 || static_cast<long long>(w) * h > (1LL << 28)) return nullptr;
  auto* b = new HBITMAP__;
  b->width = w;
  b->height = h;
  b->bitsPixel = bpp;
  b->pixels.assign(static_cast<size_t>(w) * h, bpp == 1 ? 0 : 0);
  return b;
}
}  // namespace

// Monochrome is chosen when dc is a memory context whose selected bitmap is monochrome. A new
// memory context starts with a 1 by 1 monochrome bitmap, so asking for a bitmap before selecting a
// colour one yields a monochrome one.
HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
  int bpp = 32;
  if (dc && dc->memory && dc->target && dc->target->bitsPixel == 1) bpp = 1;
  return NewBitmap(width, height, bpp);
}

HBITMAP CreateBitmap(int width, int height, UINT, UINT bpp, const void* bits) {
  HBITMAP b = NewBitmap(width, height, bpp == 1 ? 1 : 32);
  if (!b || !bits) return b;
  const auto* src = static_cast<const std::uint8_t*>(bits);
  if (bpp == 1) {
    // Source rows are padded to 16-bit words: 17 pixels need (17 + 15) / 16 = 2 words, or 4 bytes.
    // The highest bit of a byte is its leftmost pixel.
    int stride = ((width + 15) / 16) * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        b->Row(y)[x] = (src[y * stride + x / 8] & (0x80 >> (x % 8))) ? 0xffffff : 0;
  } else if (bpp == 32) {
    // Rows of 32-bit input have no padding, so the block is copied whole. The mask afterwards
    // drops the fourth byte, which the raster code expects to be zero.
    std::memcpy(b->pixels.data(), src, b->pixels.size() * 4);
    for (auto& p : b->pixels) p &= 0xffffff;
  } else if (bpp == 24) {
    // Rows of 24-bit input are padded to an even number of bytes: 3 pixels take 9 bytes and are
    // stored in 10. The bytes come as blue, green, red.
    int stride = ((width * 3 + 1) / 2) * 2;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const std::uint8_t* s = src + y * stride + x * 3;
        b->Row(y)[x] = (static_cast<std::uint32_t>(s[2]) << 16) | (s[1] << 8) | s[0];
      }
  }
  return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
  if (!info) return nullptr;
  const BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biWidth <= 0 || h.biHeight == 0 || (h.biBitCount != 32 && h.biBitCount != 24)) return nullptr;
  HBITMAP b = NewBitmap(h.biWidth, std::abs(h.biHeight), 32);
  if (!b) return nullptr;
  // As in the Windows bitmap header, a positive height means that the first row in memory is the
  // bottom one. A negative height means top-down, hence the absolute value above.
  b->bottomUp = h.biHeight > 0;
  // The caller gets a pointer straight into the bitmap's own pixels. It is valid as long as the
  // bitmap exists and its pixel vector is not resized.
  if (bits) *bits = b->pixels.data();
  return b;
}

// An empty or inverted rectangle still produces a region object, one without rectangles, so the
// result is not null and must be deleted like the others.
HRGN CreateRectRgn(int l, int t, int r, int b) {
  auto* g = new HRGN__;
  RECT rc{l, t, r, b};
  if (!IsRectEmpty(&rc)) g->rects.push_back(rc);
  return g;
}

HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }

// The result is built in a local region and stored at the end, so dest may be the same object as a
// or b. RGN_COPY needs no second region; the other modes fail without one and leave dest as it
// was.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  if (!dest || !a) return ERROR_REGION;
  Region ra{a->rects};
  Region out;
  switch (mode) {
    case RGN_COPY: out = ra; break;
    case RGN_AND:
      if (!b) return ERROR_REGION;
      out = ra;
      out.Intersect(Region{b->rects});
      break;
    case RGN_OR:
      if (!b) return ERROR_REGION;
      out = ra;
      for (auto& r : b->rects) out.Union(r);
      break;
    case RGN_DIFF:
      if (!b) return ERROR_REGION;
      out = ra;
      for (auto& r : b->rects) out.Subtract(r);
      break;
    default: return ERROR_REGION;
  }
  dest->rects = out.rects;
  // The answer counts stored rectangles and does not examine the shape, so two neighbours that
  // together form one rectangle are still reported as complex.
  return out.rects.empty() ? NULLREGION : out.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

int GetRgnBox(HRGN rgn, RECT* box) {
  if (!rgn || !box) return ERROR_REGION;
  *box = Region{rgn->rects}.Bounds();
  return rgn->rects.empty() ? NULLREGION : rgn->rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Nothing here checks whether a context still has the object selected, so the caller must select
// another one first. Stock objects are left alone and reported as deleted.
BOOL DeleteObject(HGDIOBJ obj) {
  if (!obj || obj->stock) return obj ? TRUE : FALSE;
  // This has to come before the delete, while the pointer still refers to a live object. The
  // delete itself goes through the common base type, which therefore needs a virtual destructor.
  ForgetTemporaryObject(obj);
  delete obj;
  return TRUE;
}

// Follows the Windows convention: a null buffer asks for the size needed, a buffer that is too
// small gives 0, and success returns the number of bytes written. Kinds without a case, such as
// regions, give 0.
int GetObjectW(HGDIOBJ obj, int size, void* out) {
  if (!obj) return 0;
  switch (obj->kind) {
    case GdiKind::Bitmap: {
      auto* b = static_cast<HBITMAP>(obj);
      if (!out) return sizeof(BITMAP);
      if (size < static_cast<int>(sizeof(BITMAP))) return 0;
      BITMAP bm{0, b->width, b->height, b->bitsPixel == 1 ? ((b->width + 15) / 16) * 2 : b->width * 4, 1,
                static_cast<WORD>(b->bitsPixel), b->pixels.empty() ? nullptr : b->pixels.data()};
      std::memcpy(out, &bm, sizeof bm);
      return sizeof(BITMAP);
    }
    case GdiKind::Pen: {
      auto* p = static_cast<HPEN>(obj);
      if (!out) return sizeof(LOGPEN);
      if (size < static_cast<int>(sizeof(LOGPEN))) return 0;
      LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
      std::memcpy(out, &lp, sizeof lp);
      return sizeof(LOGPEN);
    }
    case GdiKind::Brush: {
      auto* b = static_cast<HBRUSH>(obj);
      if (!out) return sizeof(LOGBRUSH);
      if (size < static_cast<int>(sizeof(LOGBRUSH))) return 0;
      LOGBRUSH lb{static_cast<UINT>(b->style), b->color, 0};
      std::memcpy(out, &lb, sizeof lb);
      return sizeof(LOGBRUSH);
    }
    case GdiKind::Font: {
      auto* f = static_cast<HFONT>(obj);
      if (!out) return sizeof(LOGFONTW);
      if (size < static_cast<int>(sizeof(LOGFONTW))) return 0;
      std::memcpy(out, &f->lf, sizeof(LOGFONTW));
      return sizeof(LOGFONTW);
    }
    default: return 0;
  }
}

// ---- icons -------------------------------------------------------------------

HICON CreateIconFromBitmaps(HBITMAP color, HBITMAP mask) {
  // The icon owns private copies of both bitmaps, so the caller keeps and deletes its own. The
  // mask is optional.
  if (!color) return nullptr;
  auto* i = new HICON__;
  i->color = platform::CopyBitmap(color);
  i->mask = mask ? platform::CopyBitmap(mask) : nullptr;
  return i;
}

BOOL DestroyIcon(HICON icon) {
  if (!icon) return FALSE;
  DeleteObject(icon->color);
  // An icon without a mask passes null here, which DeleteObject merely answers with FALSE.
  DeleteObject(icon->mask);
  delete icon;
  return TRUE;
}

BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT flags) {
  Record(dc, "DrawIconEx", {x, y, cx, cy, static_cast<long>(flags)});
  if (!dc || !icon || !icon->color) return FALSE;
  // A size of zero or less stands for the natural size of the colour bitmap; DrawIcon relies on
  // this by passing 0 for both.
  if (cx <= 0) cx = icon->color->width;
  if (cy <= 0) cy = icon->color->height;
  HDC mem = CreateCompatibleDC(dc);
  // The log is detached while the icon is blitted, so the recording shows one DrawIconEx and not
  // the StretchBlt calls beneath it. It has to be put back before returning.
  auto* log = dc->log;
  dc->log = nullptr;
  // The mask goes first, combined by AND: white keeps the destination and black clears it. The
  // image is then combined by OR, so it fills the cleared area, and its black pixels leave the
  // kept area unchanged.
  if (icon->mask && (flags & DI_MASK)) {
    SelectObject(mem, icon->mask);
    StretchBlt(dc, x, y, cx, cy, mem, 0, 0, icon->mask->width, icon->mask->height, SRCAND);
  }
  // Without a preceding mask step the image is copied outright, since an OR would mix it with the
  // old destination pixels.
  if (flags & DI_IMAGE) {
    SelectObject(mem, icon->color);
    StretchBlt(dc, x, y, cx, cy, mem, 0, 0, icon->color->width, icon->color->height,
               icon->mask && (flags & DI_MASK) ? SRCPAINT : SRCCOPY);
  }
  dc->log = log;
  // This frees the context and its default bitmap. The icon's bitmaps were merely selected into it
  // and remain with the icon.
  DeleteDC(mem);
  return TRUE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) { return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }

// ---- device contexts ---------------------------------------------------------

namespace {
// New contexts start with shared stock objects, which need no clean-up when the context is
// deleted.
void InitState(HDC dc) {
  dc->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  dc->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  dc->s.font = DefaultFont();
}

// Points the context at a bitmap and makes the whole of it visible. Without a bitmap the visible
// area has no size, so the clipped primitives write nothing.
void SetTarget(HDC dc, HBITMAP bmp) {
  dc->target = bmp;
  dc->vis.Set(RECT{0, 0, bmp ? bmp->width : 0, bmp ? bmp->height : 0});
  dc->RecomputeClip();
}
}  // namespace

namespace platform::gdi {
// Creates a context that draws into a bitmap owned by someone else; DeleteDC does not free target.
// vis is in target coordinates, while origin says where the context's own 0,0 lies in the target.
HDC CreateTargetDC(HBITMAP target, POINT origin, const Region& vis, HWND wnd) {
  auto* dc = new HDC__;
  InitState(dc);
  dc->target = target;
  dc->origin = origin;
  dc->vis = vis;
  dc->wnd = wnd;
  dc->RecomputeClip();
  return dc;
}
}  // namespace platform::gdi

// The argument does not matter here. The placeholder bitmap gives the context a valid target from
// the start, and it is kept in defaultBitmap so that DeleteDC can free it after other bitmaps have
// been selected.
HDC CreateCompatibleDC(HDC) {
  auto* dc = new HDC__;
  dc->memory = true;
  InitState(dc);
  dc->defaultBitmap = NewBitmap(1, 1, 1);
  dc->s.bitmap = dc->defaultBitmap;
  SetTarget(dc, dc->defaultBitmap);
  return dc;
}

BOOL DeleteDC(HDC dc) {
  if (!dc) return FALSE;
  // The notification needs the clip of the context, so it comes before anything is torn down.
  NotifyDrawn(dc);
  ForgetTemporaryDC(dc);
  // Frees the context's own default bitmap even when another one is selected. A bitmap selected by
  // the caller stays the caller's.
  delete dc->defaultBitmap;
  if (dc->ownsLog) delete dc->log;
  delete dc;
  return TRUE;
}

// Stores the pointer without taking ownership and returns the previous object, so callers can put
// it back. Selecting a bitmap also changes the drawing target and the visible area.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ obj) {
  if (!dc || !obj) return nullptr;
  HGDIOBJ old = nullptr;
  if (dc->log) {
    long kind = static_cast<long>(obj->kind);
    long colour = obj->kind == GdiKind::Pen     ? static_cast<long>(static_cast<HPEN>(obj)->color)
                  : obj->kind == GdiKind::Brush ? static_cast<long>(static_cast<HBRUSH>(obj)->color)
                                                : 0;
    Record(dc, "SelectObject", {kind, colour});
  }
  switch (obj->kind) {
    case GdiKind::Pen: old = dc->s.pen; dc->s.pen = static_cast<HPEN>(obj); break;
    case GdiKind::Brush: old = dc->s.brush; dc->s.brush = static_cast<HBRUSH>(obj); break;
    case GdiKind::Font: old = dc->s.font; dc->s.font = static_cast<HFONT>(obj); break;
    case GdiKind::Bitmap:
      // A context on a window or other given target cannot have its bitmap swapped, so the request
      // fails and the state stays unchanged.
      if (!dc->memory) return nullptr;
      old = dc->s.bitmap;
      dc->s.bitmap = static_cast<HBITMAP>(obj);
      SetTarget(dc, dc->s.bitmap);
      break;
    case GdiKind::Region: {
      // The rectangles of a region are copied into the clip, so the region object may be deleted
      // afterwards. The returned value is a status code dressed as a handle and must not be
      // dereferenced.
      SelectClipRgn(dc, static_cast<HRGN>(obj));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    }
  }
  return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT kind) {
  if (!dc) return nullptr;
  switch (kind) {
    case OBJ_PEN: return dc->s.pen;
    case OBJ_BRUSH: return dc->s.brush;
    case OBJ_FONT: return dc->s.font;
    case OBJ_BITMAP: return dc->memory ? dc->s.bitmap : dc->target;
    default: return nullptr;
  }
}

// Pushes a copy of s and returns the new depth, so the first save is level 1. Target, origin and
// vis are not part of that copy.
int SaveDC(HDC dc) {
  if (!dc) return 0;
  Record(dc, "SaveDC", {});
  dc->saved.push_back(dc->s);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
  if (!dc) return FALSE;
  Record(dc, "RestoreDC", {saved});
  int n = static_cast<int>(dc->saved.size());
  // A negative value counts back from the newest save and a positive one names a level. With three
  // saves, -1 gives index 2 and 1 gives index 0; 0 gives -1 and is refused.
  int index = saved < 0 ? n + saved : saved - 1;
  if (index < 0 || index >= n) return FALSE;
  dc->s = dc->saved[static_cast<size_t>(index)];
  // Drops the restored level together with all the later ones, so a level can be restored once.
  dc->saved.resize(static_cast<size_t>(index));
  // The restored state may name a different bitmap, so a memory context has to be pointed at it
  // again. The clip is derived data outside s, which is why it is recomputed for other contexts
  // too.
  if (dc->memory) SetTarget(dc, dc->s.bitmap);
  dc->RecomputeClip();
  return TRUE;
}

int SetROP2(HDC dc, int rop) {
  if (!dc) return 0;
  Record(dc, "SetROP2", {rop});
  int old = dc->s.rop2;
  // A code outside the sixteen valid ones is ignored, though the old value is still returned.
  if (rop >= R2_BLACK && rop <= R2_WHITE) dc->s.rop2 = rop;
  return old;
}
int GetROP2(HDC dc) { return dc ? dc->s.rop2 : 0; }
int SetBkMode(HDC dc, int mode) {
  if (!dc) return 0;
  Record(dc, "SetBkMode", {mode});
  int old = dc->s.bkMode;
  dc->s.bkMode = mode;
  return old;
}
int GetBkMode(HDC dc) { return dc ? dc->s.bkMode : 0; }
COLORREF SetBkColor(HDC dc, COLORREF c) {
  if (!dc) return CLR_INVALID;
  Record(dc, "SetBkColor", {static_cast<long>(c)});
  COLORREF old = dc->s.bkColor;
  // The top byte is dropped, since colours are kept as 24-bit values.
  dc->s.bkColor = c & 0xffffff;
  return old;
}
COLORREF GetBkColor(HDC dc) { return dc ? dc->s.bkColor : CLR_INVALID; }
COLORREF SetTextColor(HDC dc, COLORREF c) {
  if (!dc) return CLR_INVALID;
  Record(dc, "SetTextColor", {static_cast<long>(c)});
  COLORREF old = dc->s.textColor;
  dc->s.textColor = c & 0xffffff;
  return old;
}
COLORREF GetTextColor(HDC dc) { return dc ? dc->s.textColor : CLR_INVALID; }
int SetPolyFillMode(HDC dc, int mode) {
  if (!dc) return 0;
  Record(dc, "SetPolyFillMode", {mode});
  int old = dc->s.polyFill;
  dc->s.polyFill = mode == WINDING ? WINDING : ALTERNATE;
  return old;
}
// Affects later conversions from logical to target coordinates. A clip set earlier is stored in
// target coordinates and so does not move with the new origin.
BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* old) {
  if (!dc) return FALSE;
  Record(dc, "SetViewportOrgEx", {x, y});
  if (old) *old = dc->s.vpOrg;
  dc->s.vpOrg = POINT{x, y};
  return TRUE;
}
BOOL GetViewportOrgEx(HDC dc, POINT* org) {
  if (!dc || !org) return FALSE;
  *org = dc->s.vpOrg;
  return TRUE;
}
// The offset is used by BrushSpan and PatternAt to place pattern tiles; areas already painted are
// not affected.
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
  if (!dc) return FALSE;
  if (old) *old = dc->s.brushOrg;
  dc->s.brushOrg = POINT{x, y};
  return TRUE;
}

// ---- clipping ------------------------------------------------------------------

namespace {
int ClipResult(HDC dc) {
  return dc->clip.Empty() ? NULLREGION : dc->clip.rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
// The corners are converted as given and not reordered, so an inverted rectangle stays inverted
// and counts as empty. OrderedTargetRect swaps the corners first for the figures that accept them
// in either order.
RECT TargetRect(HDC dc, int l, int t, int r, int b) {
  POINT a = ToTarget(dc, l, t), c = ToTarget(dc, r, b);
  return RECT{a.x, a.y, c.x, c.y};
}
}  // namespace

int IntersectClipRect(HDC dc, int l, int t, int r, int b) {
  if (!dc) return ERROR_REGION;
  Record(dc, "IntersectClipRect", {l, t, r, b});
  RECT tr = TargetRect(dc, l, t, r, b);
  // The first call has no earlier clip to narrow, so it adopts the rectangle as it is. Parts
  // outside the visible region are cut away by RecomputeClip.
  if (!dc->s.userClip) {
    dc->s.userClip = true;
    dc->s.clip.Set(tr);
  } else {
    dc->s.clip.Intersect(tr);
  }
  dc->RecomputeClip();
  return ClipResult(dc);
}

int ExcludeClipRect(HDC dc, int l, int t, int r, int b) {
  if (!dc) return ERROR_REGION;
  Record(dc, "ExcludeClipRect", {l, t, r, b});
  if (!dc->s.userClip) {
    dc->s.userClip = true;
    // Cutting a hole needs something to cut from, so the clip starts as the whole visible region
    // when none has been set.
    dc->s.clip = dc->vis;
  }
  dc->s.clip.Subtract(TargetRect(dc, l, t, r, b));
  dc->RecomputeClip();
  return ClipResult(dc);
}

int SelectClipRgn(HDC dc, HRGN rgn) {
  if (!dc) return ERROR_REGION;
  // A logged count of -1 marks a call without a region, which removes the clip. It differs from 0,
  // an empty region, which hides everything.
  Record(dc, "SelectClipRgn", {rgn ? static_cast<long>(rgn->rects.size()) : -1});
  if (!rgn) {
    dc->s.userClip = false;
    dc->s.clip.rects.clear();
  } else {
    // Region coordinates are device coordinates (the viewport origin does not apply).
    dc->s.userClip = true;
    dc->s.clip.rects.clear();
    for (auto r : rgn->rects) {
      OffsetRect(&r, dc->origin.x, dc->origin.y);
      dc->s.clip.rects.push_back(r);
    }
  }
  dc->RecomputeClip();
  return ClipResult(dc);
}

int GetClipBox(HDC dc, RECT* box) {
  if (!dc || !box) return ERROR_REGION;
  RECT b = dc->clip.Bounds();
  // Undoes the origin and viewport offsets, so the box comes back in the logical coordinates that
  // callers draw in.
  OffsetRect(&b, -(dc->origin.x + dc->s.vpOrg.x), -(dc->origin.y + dc->s.vpOrg.y));
  *box = b;
  return ClipResult(dc);
}

// One overlapping clip rectangle is enough for a positive answer, so the rectangle may be partly
// hidden.
BOOL RectVisible(HDC dc, const RECT* r) {
  if (!dc || !r) return FALSE;
  RECT tr = TargetRect(dc, r->left, r->top, r->right, r->bottom);
  for (auto& c : dc->clip.rects) {
    RECT x;
    if (IntersectRect(&x, &c, &tr)) return TRUE;
  }
  return FALSE;
}

BOOL PtVisible(HDC dc, int x, int y) {
  if (!dc) return FALSE;
  POINT p = ToTarget(dc, x, y);
  return dc->clip.Contains(p.x, p.y) ? TRUE : FALSE;
}

// ---- lines -----------------------------------------------------------------------

namespace {

// Dash patterns of the styled 1-pixel pens: lengths on, off, on, off ...
const std::vector<int>* DashPattern(int style) {
  // Styles other than dash and dot return null, which the line code takes to mean a solid line.
  static const std::vector<int> dash{6, 2}, dot{1, 1};
  if (style == PS_DASH) return &dash;
  if (style == PS_DOT) return &dot;
  return nullptr;
}

// Tracks the position within a dash pattern. One instance is passed by reference through all
// segments of a path, so dashes run on around corners. The caller must set left to the first
// length when it sets a pattern; StrokePath does this.
struct DashState {
  const std::vector<int>* pattern = nullptr;
  size_t index = 0;
  int left = 0;
  bool On() const { return !pattern || (index % 2) == 0; }
  void Step() {
    if (!pattern) return;
    // With the dash pattern {6, 2} and left at 6, six pixels are drawn before left reaches 0; then
    // index 1 gives a gap of two. Even indices are the drawn lengths.
    if (--left <= 0) {
      index = (index + 1) % pattern->size();
      left = (*pattern)[index];
    }
  }
};

// A 1-pixel line from a to b (target coordinates), b itself excluded.
void ThinLine(HDC dc, POINT a, POINT b, DashState& dash, SpanSet* collect) {
  // Takes one step per pixel along the longer axis and moves along the shorter one when the
  // accumulated error calls for it. Leaving out b lets joined segments share a vertex without
  // painting it twice, which matters for XOR.
  int dx = b.x - a.x, dy = b.y - a.y;
  int adx = std::abs(dx), ady = std::abs(dy);
  int n = std::max(adx, ady);
  // A segment of no length draws nothing, and the divisions by the major length below rely on this
  // exit.
  if (n == 0) return;
  int sx = dx > 0 ? 1 : -1, sy = dy > 0 ? 1 : -1;
  std::uint32_t p = ToPixel(dc->s.pen->color);
  if (IsMonoTarget(dc)) p = MonoSnap(p);
  int rop = dc->s.rop2;
  bool xMajor = adx >= ady;
  int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  // Pixel i: major = a + i * s; minor = a + s * ((2 * i * minor + major) / (2 * major)).
  auto plot = [&](int x, int y) {
    // Collected pixels are neither clipped nor coloured here; PenSpan does both once the whole
    // outline is known.
    if (collect) {
      collect->Add(y, x, x + 1);
      return;
    }
    for (const RECT& r : dc->clip.rects) {
      if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) {
        std::uint32_t* px = dc->target->Row(y) + x;
        *px = rop == R2_COPYPEN ? p : Rop2(rop, p, *px);
        // Stops at the first rectangle that holds the pixel, so it is written at most once.
        return;
      }
    }
  };
  // The general route visits every step, including hidden ones. Dashes need that, as their phase
  // has to advance through clipped pixels too.
  if (dash.pattern || collect || dc->clip.rects.size() != 1) {
    // Starting at major adds half a step, which rounds to the nearest pixel. For a line from 0,0
    // to 4,1 the value runs 4, 6, then 8, which wraps to 0 and moves one row down, so the pixels
    // are (0,0), (1,0), (2,1), (3,1).
    long long err2 = major;  // (2 * i * minor + major) mod (2 * major)
    int m = 0;
    for (int i = 0; i < n; ++i) {
      int x = xMajor ? a.x + sx * i : a.x + sx * m;
      int y = xMajor ? a.y + sy * m : a.y + sy * i;
      if (dash.On()) plot(x, y);
      dash.Step();
      err2 += 2LL * minor;
      if (err2 >= 2LL * major) {
        err2 -= 2LL * major;
        ++m;
      }
    }
    return;
  }
  // One clip rectangle: find the range of steps inside it along both axes
  // (every step when both ends lie inside, as most do).
  const RECT& c = dc->clip.rects[0];
  int amaj = xMajor ? a.x : a.y, smaj = xMajor ? sx : sy;
  int amin = xMajor ? a.y : a.x, smin = xMajor ? sy : sx;
  // The hidden steps are skipped by arithmetic, so a line far longer than the clip costs no more
  // than its visible part. Each limit below can only shrink this range.
  long long i0 = 0, i1 = n;  // [i0, i1)
  if (!PtInRect(&c, a) || !PtInRect(&c, b)) {
    int lo = xMajor ? c.left : c.top, hi = xMajor ? c.right : c.bottom;  // [lo, hi)
    int mlo = xMajor ? c.top : c.left, mhi = xMajor ? c.bottom : c.right;
    if (smaj > 0) {
      i0 = std::max<long long>(i0, static_cast<long long>(lo) - amaj);
      i1 = std::min<long long>(i1, static_cast<long long>(hi) - amaj);
    } else {
      // When walking towards smaller values, step i lies at amaj - i. With amaj 10 and a clip of
      // [2, 6), i0 becomes 5 (position 5) and i1 becomes 9, so the last step is 8 (position 2).
      i0 = std::max<long long>(i0, static_cast<long long>(amaj) - (hi - 1));
      i1 = std::min<long long>(i1, static_cast<long long>(amaj) - lo + 1);
    }
    if (minor > 0) {
      // Minor offset m(i) = (2 i minor + major) / (2 major) is non-decreasing in i.
      auto firstWith = [&](long long mTarget) {  // smallest i with m(i) >= mTarget
        if (mTarget <= 0) return 0LL;
        // Solves 2 * i * minor + major >= 2 * m * major for i and rounds up. With major 4, minor 1
        // and a target of 1, the numerator is 4 and the result (4 + 1) / 2 = 2, the step at which
        // that line changes row.
        long long num = (2 * mTarget - 1) * major;
        return (num + 2LL * minor - 1) / (2LL * minor);
      };
      // The offset along the minor axis counts steps away from a, so for a falling direction the
      // clip's far edge sets the lower limit.
      long long mFrom, mTo;  // allowed m in [mFrom, mTo)
      if (smin > 0) {
        mFrom = static_cast<long long>(mlo) - amin;
        mTo = static_cast<long long>(mhi) - amin;
      } else {
        mFrom = static_cast<long long>(amin) - (mhi - 1);
        mTo = static_cast<long long>(amin) - mlo + 1;
      }
      // The offset does not decrease along the line, so the visible steps form one run: from the
      // first that reaches mFrom up to, but not including, the first that reaches mTo.
      i0 = std::max(i0, firstWith(mFrom));
      i1 = std::min(i1, firstWith(mTo));
    } else if (amin < mlo || amin >= mhi) {
      // The line runs exactly along the major axis on a row or column outside the clip, so none of
      // it shows.
      return;
    }
  }
  if (i0 >= i1) return;
  long long m = 0, err2 = major;
  // Recreates the offset and error that walking the first i0 steps would have left. For major 4,
  // minor 1 and i0 = 2, e is 8, so m is 1 and err2 is 0. A clipped line thus covers the same
  // pixels as an unclipped one.
  if (i0 > 0) {
    const long long e = 2 * i0 * minor + major;
    m = e / (2LL * major);
    err2 = e % (2LL * major);
  }
  // The row distance is measured from the bitmap and is signed, so it also fits rows stored in
  // reverse order. A bitmap of one row has no second row to measure.
  ptrdiff_t stride = dc->target->height > 1 ? dc->target->Row(1) - dc->target->Row(0) : dc->target->width;
  int x = xMajor ? amaj + smaj * static_cast<int>(i0) : amin + smin * static_cast<int>(m);
  int y = xMajor ? amin + smin * static_cast<int>(m) : amaj + smaj * static_cast<int>(i0);
  std::uint32_t* px = dc->target->Row(0) + y * stride + x;
  // Steps along the major and the minor axis, as pointer offsets.
  ptrdiff_t majorStep = xMajor ? smaj : smaj * stride;
  // A change of row is a pointer offset of one stride and a change of column an offset of 1, so
  // the loops need no coordinates.
  ptrdiff_t minorStep = xMajor ? smin * stride : smin;
  const long long twoMinor = 2LL * minor, twoMajor = 2LL * major;
  if (rop == R2_COPYPEN) {
    for (long long i = i0; i < i1; ++i) {
      *px = p;
      px += majorStep;
      err2 += twoMinor;
      if (err2 >= twoMajor) {
        err2 -= twoMajor;
        px += minorStep;
      }
    }
  } else {
    for (long long i = i0; i < i1; ++i) {
      *px = Rop2(rop, p, *px);
      px += majorStep;
      err2 += twoMinor;
      if (err2 >= twoMajor) {
        err2 -= twoMajor;
        px += minorStep;
      }
    }
  }
}

// A 1-pixel solid line from a to b, b excluded, both inside the target: the
// pixels ThinLine sets, without its clipping. `origin` is row 0 of the
// target and `stride` the step from one row to the next.
inline void SolidLineInside(std::uint32_t* origin, ptrdiff_t stride, POINT a, POINT b, std::uint32_t p) {
  // Has to choose the major axis and round exactly as ThinLine does, since segments of one path
  // may go through either function. When a equals b, major is 0 and the loop does not run.
  const int dx = b.x - a.x, dy = b.y - a.y;
  const int adx = std::abs(dx), ady = std::abs(dy);
  const bool xMajor = adx >= ady;
  const int major = xMajor ? adx : ady, minor = xMajor ? ady : adx;
  const ptrdiff_t stepX = dx > 0 ? 1 : -1, stepY = dy > 0 ? stride : -stride;
  const ptrdiff_t majorStep = xMajor ? stepX : stepY, minorStep = xMajor ? stepY : stepX;
  std::uint32_t* px = origin + a.y * stride + a.x;
  const long long twoMinor = 2LL * minor, twoMajor = 2LL * major;
  long long err2 = major;
  for (int i = 0; i < major; ++i) {
    *px = p;
    px += majorStep;
    err2 += twoMinor;
    if (err2 >= twoMajor) {
      err2 -= twoMajor;
      px += minorStep;
    }
  }
}

// Pixel centres within r of the segment a-b, gathered as spans.
void Capsule(SpanSet& set, double ax, double ay, double bx, double by, double r) {
  // One extra row on each side allows for rounding; rows the shape does not reach find no interval
  // and are skipped.
  int y0 = static_cast<int>(std::floor(std::min(ay, by) - r - 1));
  int y1 = static_cast<int>(std::ceil(std::max(ay, by) + r + 1));
  double dx = bx - ax, dy = by - ay;
  double len2 = dx * dx + dy * dy;
  for (int y = y0; y <= y1; ++y) {
    double yc = y + 0.5;
    // The inverted limits stand for an empty row. The shape is convex, so each row crosses it in a
    // single interval, and taking the smallest and largest ends of its three parts gives that
    // interval.
    double lo = 1e300, hi = -1e300;
    auto disc = [&](double cx, double cy) {
      // Half the chord of the end disc on this row, by Pythagoras; a negative value means that the
      // row misses the disc.
      double h = r * r - (yc - cy) * (yc - cy);
      if (h < 0) return;
      double w = std::sqrt(h);
      lo = std::min(lo, cx - w);
      hi = std::max(hi, cx + w);
    };
    disc(ax, ay);
    disc(bx, by);
    if (len2 > 0) {
      double len = std::sqrt(len2);
      // t(x) = ((x-ax)dx + (yc-ay)dy) / len2 in [0,1]; s(x) = ((x-ax)(-dy) + (yc-ay)dx) / len in [-r, r].
      double tlo = -1e300, thi = 1e300;
      // Narrows [tlo, thi] to the x values that satisfy one linear condition. Two calls describe
      // the straight body between the end discs: one keeps the projection between both ends, the
      // other keeps the distance from the axis within r.
      auto clampLinear = [&](double k, double c0, double mn, double mx) {  // mn <= k*x + c0 <= mx
        // With no slope the condition does not depend on x: it either leaves the interval as it is
        // or empties it. This also avoids dividing by almost zero for horizontal and vertical
        // segments.
        if (std::abs(k) < 1e-12) {
          if (c0 < mn || c0 > mx) {
            tlo = 1e300;
            thi = -1e300;
          }
          return;
        }
        double x1 = (mn - c0) / k, x2 = (mx - c0) / k;
        // Dividing by a negative k turns the inequality round, so the ends are put back in order.
        if (x1 > x2) std::swap(x1, x2);
        tlo = std::max(tlo, x1);
        thi = std::min(thi, x2);
      };
      clampLinear(dx / len2, (-ax * dx + (yc - ay) * dy) / len2, 0.0, 1.0);
      clampLinear(-dy / len, (ax * dy + (yc - ay) * dx) / len, -r, r);
      if (tlo <= thi) {
        lo = std::min(lo, tlo);
        hi = std::max(hi, thi);
      }
    }
    if (lo > hi) continue;
    // Takes the pixels whose centre x + 0.5 lies in [lo, hi], both ends included. From 2.5 to 5.5
    // these are pixels 2 to 5, added as the half-open span [2, 6).
    int xa = static_cast<int>(std::ceil(lo - 0.5));
    int xb = static_cast<int>(std::floor(hi - 0.5));
    set.Add(y, xa, xb + 1);
  }
}

void ApplyPenSpans(HDC dc, SpanSet& set) {
  // The capsules of neighbouring segments overlap at their joints. Merging them first means each
  // pixel gets the pen once, which a raster operation such as XOR needs.
  set.Normalize();
  for (auto& s : set.spans()) PenSpan(dc, s.y, s.x0, s.x1);
}

// Draws a polyline (target coordinates) with the current pen.
void StrokePath(HDC dc, const std::vector<POINT>& pts, bool closed, SpanSet* collect) {
  // With collect set, nothing is painted and the pixels are handed to the caller as spans.
  // Otherwise the path is painted directly.
  if (IsPenNull(dc) || pts.size() < 2) return;
  HPEN pen = dc->s.pen;
  if (pen->width <= 1) {
    DashState dash;
    dash.pattern = DashPattern(pen->style);
    // Drawing starts with a full first dash; left at zero, the first step would already switch to
    // the gap.
    if (dash.pattern) dash.left = (*dash.pattern)[0];
    // This shortcut writes pixels without looking at the clip or the old value. It therefore
    // demands a solid line, plain copying, no collecting and a single clip rectangle to test the
    // end points against.
    if (!dash.pattern && !collect && dc->s.rop2 == R2_COPYPEN && dc->clip.rects.size() == 1) {
      // Solid lines in one clip rectangle (a path at any scale): segments
      // with both ends inside need no clipping, which most of a path's
      // short segments have.
      const RECT& c = dc->clip.rects[0];
      // A rectangle is convex, so when both ends lie inside, the whole segment does. A segment
      // that fails the test goes through ThinLine, which clips it.
      auto inside = [&c](const POINT& q) { return q.x >= c.left && q.x < c.right && q.y >= c.top && q.y < c.bottom; };
      std::uint32_t p = ToPixel(pen->color);
      if (IsMonoTarget(dc)) p = MonoSnap(p);
      std::uint32_t* origin = dc->target->Row(0);
      const ptrdiff_t stride = dc->target->height > 1 ? dc->target->Row(1) - origin : dc->target->width;
      auto segment = [&](const POINT& a, const POINT& b) {
        if (inside(a) && inside(b)) SolidLineInside(origin, stride, a, b, p);
        else ThinLine(dc, a, b, dash, nullptr);
      };
      for (size_t i = 0; i + 1 < pts.size(); ++i) segment(pts[i], pts[i + 1]);
      if (closed && (pts.back().x != pts.front().x || pts.back().y != pts.front().y)) segment(pts.back(), pts.front());
      return;
    }
    for (size_t i = 0; i + 1 < pts.size(); ++i) ThinLine(dc, pts[i], pts[i + 1], dash, collect);
    if (closed && (pts.back().x != pts.front().x || pts.back().y != pts.front().y))
      ThinLine(dc, pts.back(), pts.front(), dash, collect);
    return;
  }
  SpanSet own;
  SpanSet& set = collect ? *collect : own;
  double r = pen->width / 2.0;
  // Coordinates name pixels, and the wide line is centred on the middle of the pixel, hence the
  // half added to each.
  auto cx = [](const POINT& p) { return p.x + 0.5; };
  auto cy = [](const POINT& p) { return p.y + 0.5; };
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    Capsule(set, cx(pts[i]), cy(pts[i]), cx(pts[i + 1]), cy(pts[i + 1]), r);
  if (closed) Capsule(set, cx(pts.back()), cy(pts.back()), cx(pts.front()), cy(pts.front()), r);
  // When collecting, the spans are left unsorted and may overlap; the caller has to normalize
  // them.
  if (!collect) ApplyPenSpans(dc, set);
}

std::vector<POINT> ToTargetPoints(HDC dc, const POINT* pts, int count) {
  // A negative count gives an empty list, and the loop below does not run either.
  std::vector<POINT> out(static_cast<size_t>(std::max(0, count)));
  for (int i = 0; i < count; ++i) out[static_cast<size_t>(i)] = ToTarget(dc, pts[i].x, pts[i].y);
  return out;
}

void RecordPoints(HDC dc, const char* name, const POINT* pts, int count) {
  // This test also protects the access to the last log entry below. Unlike Record, the function
  // expects a context that is not null.
  if (!dc->log) return;
  // The entry starts with the count, followed by x and y of each point in logical coordinates.
  Record(dc, name, {count});
  auto& args = dc->log->back().args;
  for (int i = 0; i < count; ++i) {
    args.push_back(pts[i].x);
    args.push_back(pts[i].y);
  }
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* old) {
  if (!dc) return FALSE;
  Record(dc, "MoveToEx", {x, y});
  if (old) *old = dc->s.cur;
  // The position is kept in logical coordinates and converted when a line is drawn, so a viewport
  // change in between moves the start of the next line.
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC dc, POINT* p) {
  if (!dc || !p) return FALSE;
  *p = dc->s.cur;
  return TRUE;
}

namespace {
// The target points of the line being drawn, kept between calls so that a
// polyline takes nothing from the heap.
std::vector<POINT>& LineScratch() {
  // Each thread has one buffer, and LineTo and Polyline both overwrite it. Its contents are good
  // until the next such call on the same thread, so no reference to it should be kept.
  thread_local std::vector<POINT> points;
  return points;
}
}  // namespace

BOOL LineTo(HDC dc, int x, int y) {
  if (!dc) return FALSE;
  Record(dc, "LineTo", {x, y});
  std::vector<POINT>& pts = LineScratch();
  pts.assign({ToTarget(dc, dc->s.cur.x, dc->s.cur.y), ToTarget(dc, x, y)});
  StrokePath(dc, pts, false, nullptr);
  // The position advances even when the line was clipped away. The end pixel was left out, so a
  // following LineTo paints it as its own first pixel.
  dc->s.cur = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC dc, const POINT* pts, int count) {
  // Fewer than two points make no line. The current position is neither used nor changed by this
  // call.
  if (!dc || !pts || count < 2) return FALSE;
  RecordPoints(dc, "Polyline", pts, count);
  std::vector<POINT>& target = LineScratch();
  target.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) target[static_cast<size_t>(i)] = ToTarget(dc, pts[i].x, pts[i].y);
  StrokePath(dc, target, false, nullptr);
  return TRUE;
}

// ---- filled figures --------------------------------------------------------------

namespace {

// One side of a polygon, stored from top to bottom so that y0 < y1. dir remembers the direction it
// had in the ring, 1 for downwards and -1 for upwards, which the winding rule adds up.
struct Edge {
  double x0, y0, x1, y1;
  double slope;  // dx per dy
  int dir;
};

// Scanline fill of rings (target coordinates), pixel centres, alternate or winding.
void FillRings(const std::vector<std::vector<POINT>>& rings, int mode, const RECT& bounds, SpanSet* collect,
               HDC dc, HBRUSH brush, int rop) {
  // The buffers are reused between calls to spare allocations. active points into edges, so edges
  // must be complete and sorted before the sweep starts, and the function must not be entered
  // again on the same thread while it runs.
  thread_local std::vector<Edge> edges;
  thread_local std::vector<std::pair<double, int>> xs;
  thread_local std::vector<const Edge*> active;
  edges.clear();
  active.clear();
  int ymin = INT32_MAX, ymax = INT32_MIN;
  for (auto& ring : rings) {
    size_t n = ring.size();
    if (n < 3) continue;
    for (size_t i = 0; i < n; ++i) {
      const POINT& a = ring[i];
      // The modulo joins the last point to the first, so rings need not repeat their starting
      // point.
      const POINT& b = ring[(i + 1) % n];
      // Rows are sampled at their middle, between whole y values, so a horizontal side is never
      // crossed. Skipping it also avoids a division by zero in the slope.
      if (a.y == b.y) continue;
      Edge e{static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(b.x), static_cast<double>(b.y), 0,
             1};
      if (e.y0 > e.y1) {
        std::swap(e.x0, e.x1);
        std::swap(e.y0, e.y1);
        e.dir = -1;
      }
      e.slope = (e.x1 - e.x0) / (e.y1 - e.y0);
      edges.push_back(e);
      ymin = std::min(ymin, static_cast<int>(e.y0));
      ymax = std::max(ymax, static_cast<int>(e.y1));
    }
  }
  if (edges.empty()) return;
  // Rows outside the bounds are not swept. Edges that start above the first row are picked up
  // there all at once, and those that have already ended are dropped in the same pass.
  ymin = std::max(ymin, static_cast<int>(bounds.top));
  ymax = std::min(ymax, static_cast<int>(bounds.bottom));
  std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y0 < b.y0; });
  size_t next = 0;
  for (int y = ymin; y < ymax; ++y) {
    double yc = y + 0.5;
    while (next < edges.size() && edges[next].y0 <= yc) active.push_back(&edges[next++]);
    xs.clear();
    // Compacts the list of active edges in place: finished ones are overwritten by later ones, and
    // the resize cuts off the remainder.
    size_t w = 0;
    for (size_t i = 0; i < active.size(); ++i) {
      const Edge* e = active[i];
      if (e->y1 <= yc) continue;  // finished
      active[w++] = e;
      xs.emplace_back(e->x0 + (yc - e->y0) * e->slope, e->dir);
    }
    active.resize(w);
    if (xs.size() < 2) continue;
    // Convex shapes have two crossings on a row, so a single comparison replaces the sort.
    if (xs.size() == 2) {
      if (xs[1].first < xs[0].first) std::swap(xs[0], xs[1]);
    } else {
      std::sort(xs.begin(), xs.end());
    }
    auto emit = [&](double a, double b) {
      // Takes the pixels whose centre satisfies a <= x + 0.5 < b. From 1.5 to 4.5 these are 1, 2
      // and 3, and a neighbour starting at 4.5 begins with pixel 4, so shapes that share a side
      // leave no gap and do not overlap.
      int xa = static_cast<int>(std::ceil(a - 0.5));
      int xb = static_cast<int>(std::ceil(b - 0.5));
      xa = std::max(xa, static_cast<int>(bounds.left));
      xb = std::min(xb, static_cast<int>(bounds.right));
      if (xa >= xb) return;
      if (collect) collect->Add(y, xa, xb);
      else BrushSpan(dc, y, xa, xb, brush, rop);
    };
    // Winding fills wherever the sum of directions is not zero, alternate fills between every
    // other pair of crossings. For two nested rings of the same direction the sum runs 1, 2, 1, 0,
    // so winding fills the middle and alternate leaves it open.
    if (mode == WINDING) {
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        if (wind != 0) emit(xs[i].first, xs[i + 1].first);
      }
    } else {
      for (size_t i = 0; i + 1 < xs.size(); i += 2) emit(xs[i].first, xs[i + 1].first);
    }
  }
}

// Operations other than a copy may depend on the old pixel, so painting a pixel twice would show;
// with XOR the second pass undoes the first.
bool NeedsOnce(HDC dc) { return dc->s.rop2 != R2_COPYPEN; }

void FillAndStroke(HDC dc, const std::vector<std::vector<POINT>>& rings) {
  RECT bounds = dc->clip.Bounds();
  bool fill = dc->s.brush && dc->s.brush->style != BS_NULL;
  bool stroke = !IsPenNull(dc);
  // With a plain copy and a thin pen it does no harm when the outline paints over the filling, so
  // both are drawn directly. All other cases gather spans first, so that each pixel is painted by
  // either the pen or the brush.
  if (!NeedsOnce(dc) && !(stroke && dc->s.pen->width > 1)) {
    if (fill) FillRings(rings, dc->s.polyFill, bounds, nullptr, dc, dc->s.brush, dc->s.rop2);
    if (stroke)
      for (auto& r : rings) StrokePath(dc, r, true, nullptr);
    return;
  }
  SpanSet outline;
  if (stroke)
    for (auto& r : rings) StrokePath(dc, r, true, &outline);
  outline.Normalize();
  if (fill) {
    SpanSet inside;
    // While collecting, the brush and the raster operation are not used, so null and 0 stand in
    // their place.
    FillRings(rings, dc->s.polyFill, bounds, &inside, dc, nullptr, 0);
    inside.Normalize();
    // Takes the outline's pixels out of the filling. Subtract needs both sets sorted and merged,
    // so neither Normalize call above may be dropped or moved below this.
    if (stroke) inside.Subtract(outline);
    for (auto& s : inside.spans()) BrushSpan(dc, s.y, s.x0, s.x1, dc->s.brush, dc->s.rop2);
  }
  for (auto& s : outline.spans()) PenSpan(dc, s.y, s.x0, s.x1);
}

}  // namespace

BOOL Polygon(HDC dc, const POINT* pts, int count) {
  // Two points are accepted: FillRings skips such a ring, and the outline runs to the second point
  // and back.
  if (!dc || !pts || count < 2) return FALSE;
  RecordPoints(dc, "Polygon", pts, count);
  std::vector<std::vector<POINT>> rings{ToTargetPoints(dc, pts, count)};
  FillAndStroke(dc, rings);
  return TRUE;
}

BOOL PolyPolygon(HDC dc, const POINT* pts, const INT* counts, int nrings) {
  if (!dc || !pts || !counts || nrings <= 0) return FALSE;
  int total = 0;
  // All counts are checked before anything is recorded or painted, so a bad ring leaves no partial
  // figure. The sum is the number of points that pts has to hold.
  for (int i = 0; i < nrings; ++i) {
    if (counts[i] < 2) return FALSE;
    total += counts[i];
  }
  if (dc->log) {
    RecordPoints(dc, "PolyPolygon", pts, total);
    // The ring count goes in right after the point count, so the recorded arguments read total,
    // rings, then the coordinates.
    dc->log->back().args.insert(dc->log->back().args.begin() + 1, nrings);
  }
  std::vector<std::vector<POINT>> rings;
  const POINT* p = pts;
  for (int i = 0; i < nrings; ++i) {
    rings.push_back(ToTargetPoints(dc, p, counts[i]));
    p += counts[i];
  }
  // The rings are filled together, because a hole comes from the crossings of all rings on a row.
  FillAndStroke(dc, rings);
  return TRUE;
}

namespace {

// Row intervals [l, r] (inclusive) of a figure; l > r for an empty row.
struct Rows {
  // The target row of iv[0]; each further entry is one row lower.
  int top = 0;
  std::vector<std::pair<int, int>> iv;
};

// Peels one pixel off the figure: a pixel survives when its left, right, upper and lower
// neighbours all belong to the figure. PaintFigure repeats this once per pixel of pen width.
Rows Erode(const Rows& in) {
  Rows out;
  out.top = in.top;
  size_t n = in.iv.size();
  out.iv.resize(n, {1, 0});
  for (size_t i = 0; i < n; ++i) {
    // The first and last rows lack a neighbour on one side, so they vanish and keep the empty
    // interval {1, 0}.
    if (i == 0 || i + 1 == n) continue;
    // Equal rows {0, 9} shrink to {1, 8}. An empty neighbour {1, 0} forces l to at least 1 and r
    // to at most 0, so the row next to it becomes empty as well.
    int l = std::max({in.iv[i].first + 1, in.iv[i - 1].first, in.iv[i + 1].first});
    int r = std::min({in.iv[i].second - 1, in.iv[i - 1].second, in.iv[i + 1].second});
    out.iv[i] = {l, r};
  }
  return out;
}

// Paints a figure given by its rows: inside with the brush, a pen-wide band with the pen.
void PaintFigure(HDC dc, const Rows& outer) {
  bool stroke = !IsPenNull(dc);
  // What remains after the erosion is the area for the brush, and the difference from the outer
  // figure is the pen's band. Without a pen both are the same.
  Rows inner = outer;
  if (stroke)
    for (int i = 0; i < dc->s.pen->width; ++i) inner = Erode(inner);
  bool fill = dc->s.brush && dc->s.brush->style != BS_NULL;
  for (size_t i = 0; i < outer.iv.size(); ++i) {
    int y = outer.top + static_cast<int>(i);
    auto [ol, orr] = outer.iv[i];
    if (ol > orr) continue;
    auto [il, ir] = inner.iv[i];
    // The band covers this whole row, as at the top and bottom of the figure, so the brush has no
    // part in it.
    if (il > ir) {
      if (stroke) PenSpan(dc, y, ol, orr + 1);
      continue;
    }
    if (fill) BrushSpan(dc, y, il, ir + 1, dc->s.brush, dc->s.rop2);
    if (stroke) {
      // The two sides of the band and the filling do not overlap, so a pixel gets one operation
      // whatever the ROP is. The + 1 turns inclusive ends into exclusive ones.
      PenSpan(dc, y, ol, il);
      PenSpan(dc, y, ir + 1, orr + 1);
    }
  }
}

Rows EllipseRows(RECT r, const RECT& clipBounds) {
  Rows rows;
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  double a = (r.right - r.left) / 2.0, b = (r.bottom - r.top) / 2.0;
  // Rows outside the clip (plus the pen band) would be dropped anyway; keep them
  // bounded so that huge ellipses cost only what shows.
  int y0 = std::max(static_cast<int>(r.top), static_cast<int>(clipBounds.top) - 64);
  // Erode treats the first and last rows as the figure's edge, so a cut right at the clip would
  // show a false outline. The 64 spare rows keep that out of sight for pens up to 64 pixels wide.
  int y1 = std::min(static_cast<int>(r.bottom), static_cast<int>(clipBounds.bottom) + 64);
  rows.top = y0;
  for (int y = y0; y < y1; ++y) {
    double t = (y + 0.5 - cy) / b;
    double h = 1 - t * t;
    if (h < 0 || a <= 0) {
      rows.iv.push_back({1, 0});
      continue;
    }
    double w = a * std::sqrt(h);
    // Takes the pixels whose centres lie within the ellipse. For a 4 by 4 box, row 0 has a half
    // width of about 1.32 around 2 and gives pixels 1 to 2; row 1 has about 1.94 and gives 0 to 3.
    int l = static_cast<int>(std::ceil(cx - w - 0.5));
    int rr = static_cast<int>(std::floor(cx + w - 0.5));
    rows.iv.push_back({l, rr});
  }
  return rows;
}

RECT OrderedTargetRect(HDC dc, int l, int t, int r, int b) {
  if (l > r) std::swap(l, r);
  if (t > b) std::swap(t, b);
  return TargetRect(dc, l, t, r, b);
}

}  // namespace

BOOL Rectangle(HDC dc, int l, int t, int r, int b) {
  if (!dc) return FALSE;
  Record(dc, "Rectangle", {l, t, r, b});
  RECT tr = OrderedTargetRect(dc, l, t, r, b);
  RECT cb = dc->clip.Bounds();
  bool stroke = !IsPenNull(dc);
  bool fill = dc->s.brush && dc->s.brush->style != BS_NULL;
  int w = stroke ? dc->s.pen->width : 0;
  // Only rows within the clip's bounds are visited, so a huge rectangle costs no more than what
  // can show. PenSpan and BrushSpan clip the columns.
  int y0 = std::max(tr.top, cb.top), y1 = std::min(tr.bottom, cb.bottom);
  for (int y = y0; y < y1; ++y) {
    // The outline lies wholly inside the rectangle. For 0 to 10 with a pen of 2, rows 0, 1, 8 and
    // 9 are all pen; the others have pen in [0,2) and [8,10) and brush in [2,8). If the sides
    // would meet, the pen takes the full row.
    bool band = y < tr.top + w || y >= tr.bottom - w || tr.right - tr.left <= 2 * w;
    if (band) {
      if (stroke) PenSpan(dc, y, tr.left, tr.right);
      continue;
    }
    if (stroke) {
      PenSpan(dc, y, tr.left, tr.left + w);
      PenSpan(dc, y, tr.right - w, tr.right);
    }
    if (fill) BrushSpan(dc, y, tr.left + w, tr.right - w, dc->s.brush, dc->s.rop2);
  }
  return TRUE;
}

BOOL RoundRect(HDC dc, int l, int t, int r, int b, int, int) {
  if (!dc) return FALSE;
  Record(dc, "RoundRect", {l, t, r, b});
  auto* log = dc->log;
  // Detaching the log keeps the nested Rectangle call out of the recording.
  dc->log = nullptr;
  Rectangle(dc, l, t, r, b);
  dc->log = log;
  return TRUE;
}

BOOL Ellipse(HDC dc, int l, int t, int r, int b) {
  if (!dc) return FALSE;
  Record(dc, "Ellipse", {l, t, r, b});
  RECT tr = OrderedTargetRect(dc, l, t, r, b);
  // An empty box draws nothing, and EllipseRows divides by half the height, so that must not be
  // zero.
  if (IsRectEmpty(&tr)) return TRUE;
  PaintFigure(dc, EllipseRows(tr, dc->clip.Bounds()));
  return TRUE;
}

// Copies the brush without regard to the selected raster operation and returns 1 even when
// everything is clipped. The right and bottom edges are not painted.
int FillRect(HDC dc, const RECT* r, HBRUSH brush) {
  if (!dc || !r) return 0;
  Record(dc, "FillRect", {r->left, r->top, r->right, r->bottom});
  RECT tr = TargetRect(dc, r->left, r->top, r->right, r->bottom);
  RECT cb = dc->clip.Bounds(), x;
  if (!IntersectRect(&x, &tr, &cb)) return 1;
  for (int y = x.top; y < x.bottom; ++y) BrushSpan(dc, y, x.left, x.right, brush, R2_COPYPEN);
  return 1;
}

int FrameRect(HDC dc, const RECT* r, HBRUSH brush) {
  if (!dc || !r) return 0;
  Record(dc, "FrameRect", {r->left, r->top, r->right, r->bottom});
  RECT tr = TargetRect(dc, r->left, r->top, r->right, r->bottom);
  if (IsRectEmpty(&tr)) return 1;
  for (int y = tr.top; y < tr.bottom; ++y) {
    // The top and bottom rows are painted in full and the others at their two ends, which makes a
    // border one pixel thick inside the rectangle.
    if (y == tr.top || y == tr.bottom - 1) {
      BrushSpan(dc, y, tr.left, tr.right, brush, R2_COPYPEN);
    } else {
      BrushSpan(dc, y, tr.left, tr.left + 1, brush, R2_COPYPEN);
      BrushSpan(dc, y, tr.right - 1, tr.right, brush, R2_COPYPEN);
    }
  }
  return 1;
}

BOOL InvertRect(HDC dc, const RECT* r) {
  if (!dc || !r) return FALSE;
  // Goes through PatBlt, so a recording shows PatBlt and not InvertRect.
  return PatBlt(dc, r->left, r->top, r->right - r->left, r->bottom - r->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC dc, const RECT* r) {
  if (!dc || !r) return FALSE;
  Record(dc, "DrawFocusRect", {r->left, r->top, r->right, r->bottom});
  RECT tr = TargetRect(dc, r->left, r->top, r->right, r->bottom);
  auto inv = [&](int x, int y) {
    // Inverts every other pixel, chosen by the parity of its target position. Drawing the same
    // rectangle again inverts the same pixels and removes the frame.
    if (((x + y) & 1) == 0 && dc->clip.Contains(x, y)) dc->target->Row(y)[x] ^= 0xffffff;
  };
  for (int x = tr.left; x < tr.right; ++x) {
    inv(x, tr.top);
    // In a rectangle one pixel high the top and bottom rows coincide; inverting them twice would
    // erase the line. The test for the right column below serves the same purpose.
    if (tr.bottom - 1 > tr.top) inv(x, tr.bottom - 1);
  }
  // The corner rows are left out, since the loop above has already inverted their end pixels.
  for (int y = tr.top + 1; y < tr.bottom - 1; ++y) {
    inv(tr.left, y);
    if (tr.right - 1 > tr.left) inv(tr.right - 1, y);
  }
  return TRUE;
}

BOOL DrawEdge(HDC dc, RECT* r, UINT edge, UINT flags) {
  if (!dc || !r) return FALSE;
  Record(dc, "DrawEdge", {r->left, r->top, r->right, r->bottom, static_cast<long>(edge)});
  // The edge is built from FillRect calls, which would otherwise fill the log; it is attached
  // again at the end.
  auto* log = dc->log;
  dc->log = nullptr;
  bool raised = (edge & 0x1) != 0;  // BDR_RAISEDOUTER
  COLORREF tl = raised ? GetSysColor(COLOR_BTNHIGHLIGHT) : GetSysColor(COLOR_BTNSHADOW);
  COLORREF br = raised ? GetSysColor(COLOR_3DDKSHADOW) : GetSysColor(COLOR_BTNHIGHLIGHT);
  if (edge == EDGE_ETCHED) {
    tl = GetSysColor(COLOR_BTNSHADOW);
    br = GetSysColor(COLOR_BTNHIGHLIGHT);
  }
  HBRUSH a = CreateSolidBrush(tl), b = CreateSolidBrush(br);
  RECT x = *r;
  // The top and left lines come first, so the corners they share with the bottom and right lines
  // end up in the latter's colour.
  if (flags & BF_TOP) { RECT s{x.left, x.top, x.right, x.top + 1}; FillRect(dc, &s, a); }
  if (flags & BF_LEFT) { RECT s{x.left, x.top, x.left + 1, x.bottom}; FillRect(dc, &s, a); }
  if (flags & BF_BOTTOM) { RECT s{x.left, x.bottom - 1, x.right, x.bottom}; FillRect(dc, &s, b); }
  if (flags & BF_RIGHT) { RECT s{x.right - 1, x.top, x.right, x.bottom}; FillRect(dc, &s, b); }
  if (edge == EDGE_SUNKEN || edge == EDGE_RAISED || edge == EDGE_ETCHED) {
    COLORREF tl2 = raised ? GetSysColor(COLOR_3DLIGHT) : GetSysColor(COLOR_3DDKSHADOW);
    COLORREF br2 = raised ? GetSysColor(COLOR_BTNSHADOW) : GetSysColor(COLOR_3DLIGHT);
    // An etched edge is a sunken line with a raised one inside it: the
    // shadow runs along all four sides, so the frame shows on a white face
    // as on a grey one.
    if (edge == EDGE_ETCHED) {
      tl2 = GetSysColor(COLOR_BTNHIGHLIGHT);
      br2 = GetSysColor(COLOR_BTNSHADOW);
    }
    HBRUSH c = CreateSolidBrush(tl2), d = CreateSolidBrush(br2);
    // The second line runs one pixel further in; the caller's rectangle itself is not changed.
    RECT y{x.left + 1, x.top + 1, x.right - 1, x.bottom - 1};
    if (flags & BF_TOP) { RECT s{y.left, y.top, y.right, y.top + 1}; FillRect(dc, &s, c); }
    if (flags & BF_LEFT) { RECT s{y.left, y.top, y.left + 1, y.bottom}; FillRect(dc, &s, c); }
    if (flags & BF_BOTTOM) { RECT s{y.left, y.bottom - 1, y.right, y.bottom}; FillRect(dc, &s, d); }
    if (flags & BF_RIGHT) { RECT s{y.right - 1, y.top, y.right, y.bottom}; FillRect(dc, &s, d); }
    DeleteObject(c);
    DeleteObject(d);
  }
  DeleteObject(a);
  DeleteObject(b);
  dc->log = log;
  return TRUE;
}

// ---- pixels and blits --------------------------------------------------------------

COLORREF SetPixel(HDC dc, int x, int y, COLORREF c) {
  if (!dc) return CLR_INVALID;
  Record(dc, "SetPixel", {x, y, static_cast<long>(c)});
  POINT p = ToTarget(dc, x, y);
  if (!dc->clip.Contains(p.x, p.y)) return CLR_INVALID;
  std::uint32_t v = ToPixel(c);
  // The returned colour is the one really stored, so on a monochrome target it can differ from the
  // one asked for. A pixel outside the clip gives CLR_INVALID.
  if (IsMonoTarget(dc)) v = MonoSnap(v);
  dc->target->Row(p.y)[p.x] = v;
  return ToColorRef(v);
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!dc) return CLR_INVALID;
  POINT p = ToTarget(dc, x, y);
  // Reading obeys the clip as well, so a hidden pixel cannot be read even when the bitmap holds
  // it. The test also keeps the access inside the bitmap.
  if (!dc->clip.Contains(p.x, p.y)) return CLR_INVALID;
  return ToColorRef(dc->target->Row(p.y)[p.x]);
}

namespace {

// The common operations are spelled out for speed; any other code is evaluated from the truth
// table it carries.
inline std::uint32_t Rop3(DWORD rop, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (rop) {
    case SRCCOPY: return s;
    case SRCAND: return s & d;
    case SRCPAINT: return s | d;
    case SRCINVERT: return (s ^ d) & 0xffffff;
    case MERGEPAINT: return (~s | d) & 0xffffff;
    case NOTSRCCOPY: return ~s & 0xffffff;
    case DSTINVERT: return ~d & 0xffffff;
    case SRCERASE: return s & ~d & 0xffffff;
    case NOTSRCERASE: return ~(s | d) & 0xffffff;
    case MERGECOPY: return p & s;
    case PATCOPY: return p;
    case PATINVERT: return (p ^ d) & 0xffffff;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xffffff;
    default: break;
  }
  // Bit i of this byte is the result for pattern bit i & 4, source bit i & 2 and destination bit i
  // & 1. The loop ORs together the matching terms. For 0x88 bits 3 and 7 are set, meaning source
  // and destination both 1, so the result is s & d.
  unsigned table = (rop >> 16) & 0xff;
  std::uint32_t r = 0;
  for (unsigned i = 0; i < 8; ++i) {
    if (!(table & (1u << i))) continue;
    std::uint32_t t = ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    r |= t;
  }
  return r & 0xffffff;
}

bool RopUsesSource(DWORD rop) {
  unsigned t = (rop >> 16) & 0xff;
  // Compares the table entries where the source bit is 1 with those where it is 0; if they agree,
  // the source has no influence. PATCOPY, 0xF0, gives 0x30 on both sides, while SRCCOPY, 0xCC,
  // gives 0x33 and 0.
  return ((t >> 2) & 0x33) != (t & 0x33);
}

bool RopUsesPattern(DWORD rop) {
  unsigned t = (rop >> 16) & 0xff;
  // The upper half of the table holds the results for a set pattern bit and the lower half those
  // for a clear one. 0xCC has equal halves and needs no brush, 0xF0 does need one.
  return ((t >> 4) & 0x0f) != (t & 0x0f);
}

// Brush colour at a target pixel.
inline std::uint32_t PatternAt(HDC dc, HBRUSH b, int x, int y) {
  // Without a usable brush the pattern counts as white.
  if (!b || b->style == BS_NULL) return 0xffffff;
  if (b->style == BS_PATTERN && b->patWidth > 0) {
    // Uses the same anchor as BrushSpan, so tiles painted by PatBlt line up with those of the fill
    // functions.
    int ox = dc->origin.x + dc->s.brushOrg.x, oy = dc->origin.y + dc->s.brushOrg.y;
    int px = ((x - ox) % b->patWidth + b->patWidth) % b->patWidth;
    int py = ((y - oy) % b->patHeight + b->patHeight) % b->patHeight;
    std::uint32_t v = b->pattern[static_cast<size_t>(py) * b->patWidth + px];
    if (b->patMono) v = v ? ToPixel(dc->s.bkColor) : ToPixel(dc->s.textColor);
    return v;
  }
  return ToPixel(b->color);
}

// Blits with nearest sampling; w, h of the destination; sw, sh of the source.
bool Blit(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  bool useSrc = RopUsesSource(rop);
  // Operations that ignore the source work without a source context, which is how PatBlt calls
  // this.
  if (useSrc && (!src || !src->target)) return false;
  if (w == 0 || h == 0) return true;
  // Has to be worked out before the sizes are made positive. Two negative sizes on the same axis
  // cancel out, and the picture is not mirrored.
  bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
  // A negative width extends to the left of x: x = 10 with w = -4 becomes x = 6 with w = 4. The
  // other three sizes are treated alike.
  if (w < 0) { x += w; w = -w; }
  if (h < 0) { y += h; h = -h; }
  if (sw < 0) { sx += sw; sw = -sw; }
  if (sh < 0) { sy += sh; sh = -sh; }
  POINT d0 = ToTarget(dest, x, y);
  POINT s0 = src ? ToTarget(src, sx, sy) : POINT{0, 0};
  bool destMono = IsMonoTarget(dest);
  bool srcMono = src && src->target && src->target->bitsPixel == 1;
  // A monochrome source is coloured with the destination's text and background colours. In the
  // other direction, the source context's background colour decides which pixels become white.
  std::uint32_t fg = ToPixel(dest->s.textColor), bg = ToPixel(dest->s.bkColor);
  std::uint32_t srcBk = src ? ToPixel(src->s.bkColor) : 0;
  bool usePat = RopUsesPattern(rop);
  RECT db{d0.x, d0.y, d0.x + w, d0.y + h};
  if (rop == SRCCOPY && src && !srcMono && !destMono && !mirrorX && !mirrorY && sw == w && sh == h) {
    // Plain copies (the double-buffered frames) move whole row spans.
    const bool upwards = src->target == dest->target && s0.y < d0.y;
    for (const RECT& c : dest->clip.rects) {
      RECT xr;
      if (!IntersectRect(&xr, &db, &c)) continue;
      // d0.x - s0.x is the destination column that shows source column 0, so the copy is limited
      // to columns that exist in the source. The rest of the destination keeps its pixels.
      const int left = std::max<int>(xr.left, d0.x - s0.x), right = std::min<int>(xr.right, d0.x - s0.x + src->target->width);
      if (left >= right) continue;
      for (int i = 0; i < xr.bottom - xr.top; ++i) {
        // When a bitmap is copied downwards onto itself, the rows go from bottom to top; otherwise
        // a row would be overwritten before it had been read.
        const int ty = upwards ? xr.bottom - 1 - i : xr.top + i;
        const int syy = s0.y + (ty - d0.y);
        if (syy < 0 || syy >= src->target->height) continue;
        // A sideways move within one bitmap makes source and destination overlap on the same row,
        // which memmove allows and memcpy does not.
        std::memmove(dest->target->Row(ty) + left, src->target->Row(syy) + (left - d0.x + s0.x),
                     static_cast<size_t>(right - left) * sizeof(std::uint32_t));
      }
    }
    return true;
  }
  if (useSrc && !usePat && !srcMono && !destMono && !mirrorX && !mirrorY && sw == w && sh == h) {
    // Unscaled source raster operations (the masked buttons over the map):
    // each row combined in place, in the order of the loop below.
    for (const RECT& c : dest->clip.rects) {
      RECT xr;
      if (!IntersectRect(&xr, &db, &c)) continue;
      const int left = std::max<int>(xr.left, d0.x - s0.x);
      const int right = std::min<int>(xr.right, d0.x - s0.x + src->target->width);
      if (left >= right) continue;
      for (int ty = xr.top; ty < xr.bottom; ++ty) {
        const int syy = s0.y + (ty - d0.y);
        if (syy < 0 || syy >= src->target->height) continue;
        const std::uint32_t* srow = src->target->Row(syy);
        std::uint32_t* drow = dest->target->Row(ty);
        // The pattern is passed as 0 because the condition above ensures that the operation does
        // not depend on it.
        for (int tx = left; tx < right; ++tx) drow[tx] = Rop3(rop, 0, srow[tx - d0.x + s0.x], drow[tx]);
      }
    }
    return true;
  }
  // Requires two different bitmaps, since rows are reused and copied without regard to overlap.
  if (rop == SRCCOPY && src && !srcMono && !destMono && src->target != dest->target) {
    // Scaled colour copies (a picture shown at the map's scale): the source
    // column of each destination column is found once for all rows, and a
    // row that samples the same source row as the one above is a copy of it.
    // The columns sampled move one way across a row, so those that fall
    // outside the source (left as they are) lie at its two ends.
    thread_local std::vector<int> columns;
    for (const RECT& c : dest->clip.rects) {
      RECT xr;
      if (!IntersectRect(&xr, &db, &c)) continue;
      columns.clear();
      int first = -1, end = -1;  // the columns in the source: [first, end)
      for (int tx = xr.left; tx < xr.right; ++tx) {
        int rx = tx - d0.x;
        if (mirrorX) rx = w - 1 - rx;
        // The product is formed in 64 bits to avoid overflow, and the division rounds down.
        // Stretching 2 columns to 4 samples 0, 0, 1, 1.
        const int sxx = s0.x + static_cast<int>(static_cast<long long>(rx) * sw / w);
        if (sxx >= 0 && sxx < src->target->width) {
          if (first < 0) first = tx - xr.left;
          end = tx - xr.left + 1;
        }
        columns.push_back(sxx);
      }
      if (first < 0) continue;
      const int* column = columns.data();
      // Reset for each clip rectangle, because lastOut points to a row of the current one and
      // starts at its left edge. -1 never matches a source row, as negative rows are skipped
      // first.
      int lastRow = -1;
      const std::uint32_t* lastOut = nullptr;
      for (int ty = xr.top; ty < xr.bottom; ++ty) {
        int ry = ty - d0.y;
        if (mirrorY) ry = h - 1 - ry;
        const int syy = s0.y + static_cast<int>(static_cast<long long>(ry) * sh / h);
        if (syy < 0 || syy >= src->target->height) continue;
        std::uint32_t* out = dest->target->Row(ty) + xr.left;
        if (syy == lastRow) {
          // Several rows repeat the same source row when a picture is enlarged, and the row
          // already written has the same columns, so it is copied whole.
          std::memcpy(out + first, lastOut + first, static_cast<size_t>(end - first) * sizeof(std::uint32_t));
        } else {
          const std::uint32_t* in = src->target->Row(syy);
          for (int i = first; i < end; ++i) out[i] = in[column[i]];
        }
        lastRow = syy;
        lastOut = out;
      }
    }
    return true;
  }
  // The general route covers what the shortcuts leave out: patterns, monochrome conversion,
  // mirroring with an operation, and scaling within one bitmap. The mapping is worked out per
  // pixel.
  for (const RECT& c : dest->clip.rects) {
    RECT xr;
    if (!IntersectRect(&xr, &db, &c)) continue;
    for (int ty = xr.top; ty < xr.bottom; ++ty) {
      int ry = ty - d0.y;
      if (mirrorY) ry = h - 1 - ry;
      int syy = s0.y + static_cast<int>(static_cast<long long>(ry) * sh / h);
      const std::uint32_t* srow = nullptr;
      if (useSrc) {
        if (syy < 0 || syy >= src->target->height) continue;
        if (!src->clip.Contains(s0.x, syy) && src->memory == false) {
          // Window sources read what the screen shows; any pixel of the raster will do.
        }
        srow = src->target->Row(syy);
      }
      std::uint32_t* drow = dest->target->Row(ty);
      for (int tx = xr.left; tx < xr.right; ++tx) {
        std::uint32_t s = 0;
        if (useSrc) {
          int rx = tx - d0.x;
          // Mirroring counts from the far end: with w = 4, column 0 samples where column 3
          // otherwise would.
          if (mirrorX) rx = w - 1 - rx;
          int sxx = s0.x + static_cast<int>(static_cast<long long>(rx) * sw / w);
          if (sxx < 0 || sxx >= src->target->width) continue;
          s = srow[sxx];
          // From one bit to colour, set pixels take the background colour and clear ones the text
          // colour. From colour to one bit, pixels equal to the source's background turn white and
          // all others black, which is how masks are made from pictures.
          if (srcMono && !destMono) s = s ? bg : fg;
          else if (!srcMono && destMono) s = s == srcBk ? 0xffffff : 0;
        }
        std::uint32_t p = usePat ? PatternAt(dest, dest->s.brush, tx, ty) : 0;
        if (destMono && usePat) p = MonoSnap(p);
        std::uint32_t r = Rop3(rop, p, s, drow[tx]);
        // Snapping the result keeps a monochrome bitmap at its two values.
        drow[tx] = destMono ? MonoSnap(r) : r;
      }
    }
  }
  return true;
}

}  // namespace

BOOL PatBlt(HDC dc, int x, int y, int w, int h, DWORD rop) {
  if (!dc) return FALSE;
  Record(dc, "PatBlt", {x, y, w, h}, nullptr, -1, rop);
  // Passing the same size for source and destination means no scaling and no mirroring. An
  // operation that needs a source fails, as there is none.
  return Blit(dc, x, y, w, h, nullptr, 0, 0, w, h, rop) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, DWORD rop) {
  if (!dest) return FALSE;
  Record(dest, "BitBlt", {x, y, w, h, sx, sy}, nullptr, -1, rop);
  // The source size equals the destination size, negative signs included, so a BitBlt neither
  // scales nor mirrors.
  return Blit(dest, x, y, w, h, src, sx, sy, w, h, rop) ? TRUE : FALSE;
}

BOOL StretchBlt(HDC dest, int x, int y, int w, int h, HDC src, int sx, int sy, int sw, int sh, DWORD rop) {
  if (!dest) return FALSE;
  Record(dest, "StretchBlt", {x, y, w, h, sx, sy, sw, sh}, nullptr, -1, rop);
  // There would be nothing to sample from. A destination of zero size, by contrast, is accepted by
  // Blit and draws nothing.
  if (sw == 0 || sh == 0) return FALSE;
  return Blit(dest, x, y, w, h, src, sx, sy, sw, sh, rop) ? TRUE : FALSE;
}

// Copies a bitmap, not a context, scaling by nearest sampling and leaving out the pixels that
// equal the key colour. Sizes must be positive, so it does not mirror. Invalid arguments are
// refused before the call is recorded.
BOOL TransparentImage(HDC dest, int x, int y, int w, int h, HGDIOBJ srcObj, int sx, int sy, int sw, int sh,
                      COLORREF transparent) {
  if (!dest || !srcObj || srcObj->kind != GdiKind::Bitmap || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return FALSE;
  Record(dest, "TransparentImage", {x, y, w, h, sx, sy, sw, sh, static_cast<long>(transparent)});
  auto* b = static_cast<HBITMAP>(srcObj);
  std::uint32_t key = ToPixel(transparent);
  POINT d0 = ToTarget(dest, x, y);
  for (int ry = 0; ry < h; ++ry) {
    int syy = sy + static_cast<int>(static_cast<long long>(ry) * sh / h);
    if (syy < 0 || syy >= b->height) continue;
    for (int rx = 0; rx < w; ++rx) {
      int sxx = sx + static_cast<int>(static_cast<long long>(rx) * sw / w);
      if (sxx < 0 || sxx >= b->width) continue;
      std::uint32_t s = b->Row(syy)[sxx];
      // The source pixel is compared as it is stored, before any conversion, so the key has to
      // match exactly.
      if (s == key) continue;
      int tx = d0.x + rx, ty = d0.y + ry;
      // The clip is tested for each pixel, which also keeps the write within the target.
      if (dest->clip.Contains(tx, ty)) dest->target->Row(ty)[tx] = s;
    }
  }
  return TRUE;
}

// ---- helpers -------------------------------------------------------------------------

namespace platform {

HDC CreateRecordingDC(int width, int height) {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP b = NewBitmap(width, height, 32);
  // New bitmaps are black, so the canvas is made white first.
  std::fill(b->pixels.begin(), b->pixels.end(), 0xffffffu);
  // The bitmap belongs to the context: it replaces the default one.
  delete dc->defaultBitmap;
  dc->defaultBitmap = b;
  dc->s.bitmap = b;
  SetTarget(dc, b);
  dc->log = new std::vector<GdiCall>;
  // Marks the log as the context's own, so that DeleteDC frees it along with the bitmap.
  dc->ownsLog = true;
  return dc;
}

// Returns a reference to the live log, or to a shared empty list when there is none. Further
// drawing on the context adds to that log, and DeleteDC ends its life when the context owns it.
const std::vector<GdiCall>& RecordedCalls(HDC dc) {
  static const std::vector<GdiCall> none;
  return dc && dc->log ? *dc->log : none;
}

int CountRecordedCalls(HDC dc, const std::string& name) {
  int n = 0;
  for (auto& c : RecordedCalls(dc))
    if (c.name == name) ++n;
  return n;
}

void ClearRecordedCalls(HDC dc) {
  if (dc && dc->log) dc->log->clear();
}

// Answers for memory contexts alone; a context on a given target yields null even though it has a
// bitmap to draw into.
HBITMAP GetSelectedBitmap(HDC dc) { return dc && dc->memory ? dc->s.bitmap : nullptr; }

// Makes an independent bitmap that the caller has to delete. Rows are copied through Row() on both
// sides, so the picture order is kept whichever way the source is stored.
HBITMAP CopyBitmap(HBITMAP src) {
  if (!src) return nullptr;
  HBITMAP b = NewBitmap(src->width, src->height, src->bitsPixel);
  for (int y = 0; y < src->height; ++y)
    std::memcpy(b->Row(y), src->Row(y), sizeof(std::uint32_t) * src->width);
  return b;
}

HBITMAP CopyBitmapRect(HBITMAP src, const RECT& r) {
  if (!src) return nullptr;
  RECT full{0, 0, src->width, src->height}, x;
  // The part of r outside the bitmap is cut off, so the copy can be smaller than r. With no
  // overlap at all the result is a bitmap of 0 by 0, not null, and the caller still has to delete
  // it.
  if (!IntersectRect(&x, &full, &r)) return NewBitmap(0, 0, 32);
  HBITMAP b = NewBitmap(x.right - x.left, x.bottom - x.top, src->bitsPixel);
  for (int y = x.top; y < x.bottom; ++y)
    std::memcpy(b->Row(y - x.top), src->Row(y) + x.left, sizeof(std::uint32_t) * (x.right - x.left));
  return b;
}

}  // namespace platform
