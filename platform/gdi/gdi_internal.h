// Inside the drawing layer: device-context state, regions and span painting.
// Not for use outside platform/.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/gdi/gdi.h"

using HWND = struct HWND__*;

namespace platform::gdi {

// A set of non-overlapping rectangles.
struct Region {
  std::vector<RECT> rects;
  void Set(const RECT& r) {
    rects.clear();
    if (!IsRectEmpty(&r)) rects.push_back(r);
  }
  void Intersect(const RECT& r);
  void Intersect(const Region& other);
  void Subtract(const RECT& r);
  void Union(const RECT& r);
  RECT Bounds() const;
  bool Empty() const { return rects.empty(); }
  bool Contains(int x, int y) const;
};

inline std::uint32_t ToPixel(COLORREF c) {
  return ((c & 0xff) << 16) | (c & 0xff00) | ((c >> 16) & 0xff);
}
inline COLORREF ToColorRef(std::uint32_t p) {
  return ((p & 0xff) << 16) | (p & 0xff00) | ((p >> 16) & 0xff);
}

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;  // memory contexts: the selected bitmap
  int rop2 = R2_COPYPEN;
  int bkMode = OPAQUE;
  COLORREF bkColor = 0xFFFFFF;
  COLORREF textColor = 0;
  int polyFill = ALTERNATE;
  POINT cur{0, 0};
  POINT vpOrg{0, 0};
  POINT brushOrg{0, 0};
  bool userClip = false;
  Region clip;  // user clip in target coordinates, when userClip
};

}  // namespace platform::gdi

struct HDC__ {
  bool memory = false;
  HBITMAP defaultBitmap = nullptr;  // the 1 x 1 monochrome bitmap of a new memory context
  HBITMAP target = nullptr;         // the raster drawn into (window contexts: the screen's)
  POINT origin{0, 0};               // client origin within the target
  platform::gdi::Region vis;        // what the context may touch, target coordinates
  platform::gdi::DcState s;
  std::vector<platform::gdi::DcState> saved;
  platform::gdi::Region clip;  // vis, narrowed by the user clip: recomputed on change
  std::vector<platform::GdiCall>* log = nullptr;
  HWND wnd = nullptr;
  bool ownsLog = false;
  void RecomputeClip();
};

namespace platform::gdi {

// Spans of pixels (row, [x0, x1)) gathered for one call so that each pixel is
// painted once; target coordinates.
class SpanSet {
 public:
  void Add(int y, int x0, int x1) {
    if (x1 > x0) spans_.push_back({y, x0, x1});
  }
  void Normalize();  // sorts and merges
  void Subtract(SpanSet& other);  // both normalized
  struct Span {
    int y, x0, x1;
  };
  const std::vector<Span>& spans() const { return spans_; }
  bool empty() const { return spans_.empty(); }

 private:
  std::vector<Span> spans_;
};

// Paints a span with the pen colour (rop2) or brush (rop2), clipped to the context.
void PenSpan(HDC dc, int y, int x0, int x1);
void BrushSpan(HDC dc, int y, int x0, int x1, HBRUSH brush, int rop2);
// Blends a glyph coverage row (0..255) in colour c; clipped.
void BlendSpan(HDC dc, int y, int x0, const std::uint8_t* coverage, int n, COLORREF c);
// Logical to target coordinates.
inline POINT ToTarget(HDC dc, int x, int y) {
  return POINT{x + dc->s.vpOrg.x + dc->origin.x, y + dc->s.vpOrg.y + dc->origin.y};
}
void Record(HDC dc, const char* name, std::initializer_list<long> args, const char16_t* text = nullptr,
            int textLen = -1, DWORD rop3 = 0);

// Window contexts (the window layer creates them over the screen raster).
HDC CreateTargetDC(HBITMAP target, POINT origin, const Region& vis, HWND wnd);
// Called whenever a window context drew: the display shows the changed part.
void SetScreenDrawHook(std::function<void(const RECT&)> hook);
void NotifyDrawn(HDC dc);

// The framework's temporary wrappers of handles that go away.
void ForgetTemporaryDC(HDC dc);
void ForgetTemporaryObject(HGDIOBJ obj);

// Fonts.
struct TextRun;
HFONT DefaultFont();
int FontLineHeight(HFONT font);
int FontAscent(HFONT font);
int MeasureText(HFONT font, std::u16string_view text);
void DrawTextRun(HDC dc, int x, int y, std::u16string_view text, int underlineIndex);

}  // namespace platform::gdi
