/*
 * Checks the drawing layer through its public calls: draws into small in-memory bitmaps and
 * compares the pixels read back, or the calls logged by a recording context, with values worked
 * out by hand. Canvas supplies the white surface that most tests draw on, and its pixel list,
 * noise and colour count are what they compare. Where a shape has no simple expected picture, two
 * routes to the same result are compared instead: a single clip rectangle against a split one, a
 * named raster operation against its bare table value, or a figure drawn twice against the
 * untouched noise. The text tests rely on the fonts installed on the host, so they check
 * proportions and relations rather than exact glyphs.
 */
#include "platform/gdi/gdi.h"

#include <random>
#include <vector>

#include "platform/gdi/afxgdi.h"
#include "testing/test_env.h"

namespace {

constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);

// A memory DC over a fresh white bitmap.
class Canvas {
 public:
  // The bitmap is created without initial bits, so the white fill is what gives the tests a known
  // background. The bitmap selected beforehand is kept in old for the destructor.
  Canvas(int w, int h) : w_(w), h_(h) {
    dc = CreateCompatibleDC(nullptr);
    bmp = CreateBitmap(w, h, 1, 32, nullptr);
    old = SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The earlier bitmap goes back in first, because an object must not be deleted while the
    // context still has it selected. Pens, brushes and fonts that a test selected are not handled
    // here; the test replaces or outlives them itself.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // Row by row from the top, so pixel (x, y) is at index y * w_ + x and two canvases of one size
  // can be compared as vectors.
  std::vector<COLORREF> Pixels() const {
    std::vector<COLORREF> v;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) v.push_back(GetPixel(dc, x, y));
    return v;
  }
  // The standard fixes the output of mt19937, so one seed gives the same picture on each run and
  // on two canvases alike. The mask keeps the value within the 24 colour bits.
  void Noise(unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) SetPixel(dc, x, y, rng() & 0xffffff);
  }
  // Matches the exact colour only; a pixel blended at the edge of a glyph does not count.
  int Count(COLORREF c) const {
    int n = 0;
    for (auto p : Pixels()) n += p == c;
    return n;
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;

 private:
  // The size given at construction; the loops above rely on it matching the bitmap in dc.
  int w_, h_;
};

struct LineCase {
  POINT a, b;
};

// GoogleTest finds this overload by argument lookup and prints the end points in a failure,
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
  *os << "(" << c.a.x << "," << c.a.y << ")-(" << c.b.x << "," << c.b.y << ")";
}

class LineRuleTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineRuleTest, LineToDrawsTheStartAndLeavesTheEndPointUnset) {
  Canvas c(40, 40);
  auto [a, b] = GetParam();
  MoveToEx(c.dc, a.x, a.y, nullptr);
  LineTo(c.dc, b.x, b.y);
  EXPECT_EQ(GetPixel(c.dc, a.x, a.y), kBlack);
  EXPECT_EQ(GetPixel(c.dc, b.x, b.y), kWhite);
  // One pixel per step along the longer axis, with the end point left out: (5,1)-(9,38) gives
  // max(4, 37) = 37 pixels. A gap, a doubled step or a drawn end point changes the count.
  EXPECT_EQ(c.Count(kBlack), std::max(std::abs(b.x - a.x), std::abs(b.y - a.y)));
  POINT cur;
  GetCurrentPositionEx(c.dc, &cur);
  EXPECT_EQ(cur.x, b.x);
  EXPECT_EQ(cur.y, b.y);
}

// Horizontal both ways, vertical, both diagonals, a steep line and a shallow one running left and
// up, so that either axis leads and the steps go in both signs.
INSTANTIATE_TEST_SUITE_P(Directions, LineRuleTest,
                         ::testing::Values(LineCase{{2, 5}, {30, 5}}, LineCase{{30, 5}, {2, 5}},
                                           LineCase{{7, 2}, {7, 33}}, LineCase{{3, 3}, {20, 20}},
                                           LineCase{{20, 3}, {3, 20}}, LineCase{{5, 1}, {9, 38}},
                                           LineCase{{38, 30}, {1, 22}}));

TEST(GdiTest, PolylineLeavesItsLastPointUnsetButDrawsTheCorners) {
  Canvas c(20, 20);
  POINT pts[] = {{2, 2}, {12, 2}, {12, 12}};
  Polyline(c.dc, pts, 3);
  EXPECT_EQ(GetPixel(c.dc, 2, 2), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 12, 2), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 12, 12), kWhite);
  // Ten pixels for x = 2..11 on the first leg and ten for y = 2..11 on the second. The corner (12,
  // 2) is left out by the first leg and drawn once as the start of the second.
  EXPECT_EQ(c.Count(kBlack), 20);
}

TEST(GdiTest, ClippedLinesMatchUnclippedOnesPixelForPixel) {
  // A single clip rectangle takes a fast path; a region of two rectangles
  // covering the same area takes the careful one. Both must agree, for lines
  // that invert what they cross and for lines in a pen's own colour (each
  // line a colour of its own, so the order shows too), through polylines too.
  for (int rop : {R2_NOTXORPEN, R2_COPYPEN}) {
    std::mt19937 rng(7);
    Canvas a(64, 48), b(64, 48);
    IntersectClipRect(a.dc, 5, 4, 50, 40);
    // The two halves meet at y = 20 and together cover the same [5, 50) x [4, 40) as the rectangle
    // set on the first canvas.
    HRGN two = CreateRectRgn(5, 4, 50, 20);
    HRGN lower = CreateRectRgn(5, 20, 50, 40);
    CombineRgn(two, two, lower, RGN_OR);
    SelectClipRgn(b.dc, two);
    for (int i = 0; i < 300; ++i) {
      // Starts range over x = -30..89 and y = -25..74 around a 64 x 48 canvas, so lines begin, end
      // or pass outside the clip on different sides.
      int x0 = static_cast<int>(rng() % 120) - 30, y0 = static_cast<int>(rng() % 100) - 25;
      int x1 = static_cast<int>(rng() % 120) - 30, y1 = static_cast<int>(rng() % 100) - 25;
      // The first leg repeats the line drawn just before. With R2_NOTXORPEN it takes that line
      // away again, while with R2_COPYPEN it paints the same colour over it.
      POINT path[4] = {{x0, y0}, {x1, y1}, {x1 + 3, y1 - 7}, {x0 / 2 + 20, y1 / 2 + 15}};
      // Drawn from the generator once per round, outside the canvas loop, so both canvases get the
      // same colour and the sequence stays in step.
      HPEN pen = CreatePen(PS_SOLID, 1, rng() & 0xffffff);
      for (Canvas* c : {&a, &b}) {
        HGDIOBJ old = SelectObject(c->dc, pen);
        SetROP2(c->dc, rop);
        MoveToEx(c->dc, x0, y0, nullptr);
        LineTo(c->dc, x1, y1);
        Polyline(c->dc, path, 4);
        // The pen is deselected from each canvas before it is deleted below.
        SelectObject(c->dc, old);
      }
      DeleteObject(pen);
    }
    EXPECT_EQ(a.Pixels(), b.Pixels()) << rop;
    DeleteObject(two);
    DeleteObject(lower);
  }
}

TEST(GdiTest, RectangleCoversLeftToRightMinusOne) {
  Canvas c(16, 16);
  HBRUSH red = CreateSolidBrush(kRed);
  SelectObject(c.dc, red);
  Rectangle(c.dc, 0, 0, 10, 10);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(GetPixel(c.dc, i, 0), kBlack) << i;  // the outline, inside the figure
    EXPECT_EQ(GetPixel(c.dc, 9, i), kBlack) << i;
    EXPECT_EQ(GetPixel(c.dc, 10, i), kWhite) << i;  // right edge exclusive
    EXPECT_EQ(GetPixel(c.dc, i, 10), kWhite) << i;  // bottom edge exclusive
  }
  EXPECT_EQ(GetPixel(c.dc, 5, 5), kRed);
  // The outline and fill must share the 10 x 10 area without reaching beyond it: 36 outline pixels
  // and 64 inside make 100.
  EXPECT_EQ(c.Count(kBlack) + c.Count(kRed), 100);
  // Without a pen the fill alone covers the same pixels.
  Canvas d(16, 16);
  SelectObject(d.dc, red);
  SelectObject(d.dc, GetStockObject(NULL_PEN));
  Rectangle(d.dc, 0, 0, 10, 10);
  EXPECT_EQ(d.Count(kRed), 100);
  // Both canvases are still alive here and hold the red brush, so a stock brush takes its place in
  // each before the deletion.
  SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
  SelectObject(d.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);
}

TEST(GdiTest, EllipseStaysInsideItsExclusiveRectangle) {
  Canvas c(30, 30);
  // The fill is black like the default pen, so the outline and inside are measured as one shape.
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(c.dc, 5, 5, 15, 25);
  // The start values lie outside the 30 x 30 canvas, so an ellipse that draws nothing fails the
  // four checks below instead of passing by chance.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      if (GetPixel(c.dc, x, y) == kBlack) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
  EXPECT_EQ(minX, 5);
  EXPECT_EQ(maxX, 14);
  EXPECT_EQ(minY, 5);
  EXPECT_EQ(maxY, 24);
}

// Every figure drawn twice with R2_NOTXORPEN leaves the pixels as they were.
TEST(GdiTest, NotXorPenTwiceRestoresEveryPixel) {
  // The draw function may change the selected brush, as the hollow rectangle does; the loop below
  // selects its own brush again before the second pass.
  struct Shape {
    const char* name;
    int penWidth;
    std::function<void(HDC)> draw;
  };
  std::vector<Shape> shapes = {
      {"line", 1, [](HDC dc) { MoveToEx(dc, 3, 4, nullptr); LineTo(dc, 57, 41); }},
      {"wide polyline", 5,
       [](HDC dc) {
         POINT p[] = {{5, 5}, {50, 10}, {20, 40}, {55, 44}};
         Polyline(dc, p, 4);
       }},
      {"hollow rectangle", 3, [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_BRUSH));
         Rectangle(dc, 4, 6, 44, 30);
       }},
      {"filled ellipse", 2, [](HDC dc) { Ellipse(dc, 10, 8, 50, 40); }},
      {"polygon with hole", 1,
       [](HDC dc) {
         // Both rings lie one after the other in a single array, and the counts {4, 4} tell where
         // the second one starts.
         POINT p[] = {{2, 2}, {58, 2}, {58, 44}, {2, 44}, {15, 12}, {40, 12}, {40, 30}, {15, 30}};
         INT n[] = {4, 4};
         PolyPolygon(dc, p, n, 2);
       }},
  };
  for (auto& s : shapes) {
    Canvas c(60, 48);
    c.Noise(11);
    auto before = c.Pixels();
    HPEN pen = CreatePen(PS_SOLID, s.penWidth, RGB(20, 200, 90));
    HBRUSH brush = CreateSolidBrush(RGB(120, 30, 200));
    SelectObject(c.dc, pen);
    SelectObject(c.dc, brush);
    // The operation is NOT (pen XOR destination). For the pen's red part 0x14 over 0xFF the first
    // pass gives 0x14, and the second gives 0xFF again.
    SetROP2(c.dc, R2_NOTXORPEN);
    s.draw(c.dc);
    // Without this check a figure that draws nothing would pass the restore test below.
    EXPECT_NE(c.Pixels(), before) << s.name;
    SelectObject(c.dc, brush);
    s.draw(c.dc);
    EXPECT_EQ(c.Pixels(), before) << s.name;
    SelectObject(c.dc, GetStockObject(BLACK_PEN));
    SelectObject(c.dc, GetStockObject(WHITE_BRUSH));
    DeleteObject(pen);
    DeleteObject(brush);
  }
}

TEST(GdiTest, WidePenJointsAreInvertedOnceNotTwice) {
  Canvas c(40, 40);
  // With an XOR pen of all ones a second hit on a pixel would turn it white again, the same as the
  // background, so double painting shows up as a white joint.
  HPEN pen = CreatePen(PS_SOLID, 6, kWhite);
  SelectObject(c.dc, pen);
  SetROP2(c.dc, R2_XORPEN);
  POINT p[] = {{5, 20}, {20, 20}, {20, 5}};
  Polyline(c.dc, p, 3);
  // White XOR white is black; the corner, covered by both segments, is inverted once.
  EXPECT_EQ(GetPixel(c.dc, 20, 20), kBlack);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(GdiTest, PolygonHolesFollowTheFillMode) {
  // Outer ring clockwise, inner ring clockwise too: alternate leaves the hole,
  // winding fills it.
  POINT p[] = {{2, 2}, {30, 2}, {30, 30}, {2, 30}, {10, 10}, {22, 10}, {22, 22}, {10, 22}};
  INT n[] = {4, 4};
  for (int mode : {ALTERNATE, WINDING}) {
    Canvas c(34, 34);
    SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    // At (16, 16) a ray crosses both rings: two crossings are even, hence a hole for ALTERNATE,
    // while the winding number is 2, not zero, hence filled for WINDING.
    SetPolyFillMode(c.dc, mode);
    PolyPolygon(c.dc, p, n, 2);
    EXPECT_EQ(GetPixel(c.dc, 5, 5), kBlack);
    EXPECT_EQ(GetPixel(c.dc, 16, 16), mode == ALTERNATE ? kWhite : kBlack);
    EXPECT_EQ(GetPixel(c.dc, 30, 16), kWhite);  // right edge exclusive
    // Pixel centres decide: column 29 has its centre at 29.5, inside the edge at x = 30, and
    // column 30 has its centre at 30.5, outside.
    EXPECT_EQ(GetPixel(c.dc, 29, 16), kBlack);
  }
}

TEST(GdiTest, BlitRasterOperations) {
  struct Case {
    DWORD rop;
    COLORREF expected;
  };
  // In each channel the two bytes bring together the four pairs of source and destination bits. In
  // red, 0xF0 and 0xCC give 11, 10, 01 and 00, so operations that differ in one entry of their
  // table give different results.
  const COLORREF src = RGB(0xF0, 0x0F, 0x33), dst = RGB(0xCC, 0xAA, 0x55);
  // Works out the expected results with plain bit operations. These act on each bit alone, so the
  // order of the colour channels does not matter; the mask removes the high byte that ~ sets. For
  // red, MERGEPAINT gives 0x0F | 0xCC = 0xCF.
  auto ref = [](std::uint32_t s, std::uint32_t d) {
    return std::vector<Case>{
        {SRCCOPY, s},
        {SRCAND, s & d},
        {SRCPAINT, s | d},
        {MERGEPAINT, (~s | d) & 0xffffff},
        {DSTINVERT, ~d & 0xffffff},
        {SRCINVERT, s ^ d},
        {NOTSRCCOPY, ~s & 0xffffff},
        {BLACKNESS, 0},
        {WHITENESS, 0xffffff},
    };
  };
  for (auto& k : ref(src, dst)) {
    // The source pixel is at (1, 1) and the destination at (2, 2), so a mix-up of the two
    // positions shows as a wrong colour. The destination's own (1, 1) must stay white.
    Canvas s(4, 4), d(4, 4);
    SetPixel(s.dc, 1, 1, src);
    SetPixel(d.dc, 2, 2, dst);
    BitBlt(d.dc, 2, 2, 1, 1, s.dc, 1, 1, k.rop);
    EXPECT_EQ(GetPixel(d.dc, 2, 2), k.expected) << std::hex << k.rop;
    EXPECT_EQ(GetPixel(d.dc, 1, 1), kWhite) << std::hex << k.rop;
  }
}

TEST(GdiTest, CopyWithinOneBitmapAndPastItsEdges) {
  // A column of distinct pixels scrolled down and up inside one bitmap, and
  // copies that reach past the source's edges.
  for (int dy : {3, -3}) {
    Canvas c(6, 12);
    // Each row gets its own red value, at most 11 * 20 = 220, so it still fits in a byte and tells
    // which row was copied.
    for (int y = 0; y < 12; ++y) SetPixel(c.dc, 2, y, RGB(y * 20, 0, 0));
    // Source rows 3..8 go to 6..11 or to 0..5, overlapping by three rows either way. A copy in one
    // fixed row order would, for one of the two directions, read rows it had already overwritten.
    BitBlt(c.dc, 0, 3 + dy, 6, 6, c.dc, 0, 3, SRCCOPY);
    for (int y = 0; y < 6; ++y) EXPECT_EQ(GetPixel(c.dc, 2, 3 + dy + y), RGB((3 + y) * 20, 0, 0)) << dy;
  }
  // A copy and a masking operation reach past the source's edges alike.
  for (DWORD rop : {SRCCOPY, SRCAND}) {
    Canvas s(4, 4), d(8, 8);
    SelectObject(s.dc, GetStockObject(BLACK_BRUSH));
    PatBlt(s.dc, 0, 0, 4, 4, PATCOPY);
    // Destination (x, y) reads source (x - 2, y - 2), so the 4 x 4 black source lands on columns
    // and rows 2..5, which is 16 pixels. Where the source has no pixel the destination must keep
    // its white.
    BitBlt(d.dc, 0, 0, 8, 8, s.dc, -2, -2, rop);
    EXPECT_EQ(d.Count(kBlack), 16) << std::hex << rop;
    EXPECT_EQ(GetPixel(d.dc, 2, 2), kBlack) << std::hex << rop;
    EXPECT_EQ(GetPixel(d.dc, 1, 1), kWhite) << std::hex << rop;
    EXPECT_EQ(GetPixel(d.dc, 6, 6), kWhite) << std::hex << rop;
  }
}

TEST(GdiTest, StretchBltScalesByNearestPixel) {
  Canvas s(2, 2), d(8, 8);
  SetPixel(s.dc, 0, 0, kRed);
  SetPixel(s.dc, 1, 1, kBlack);
  StretchBlt(d.dc, 0, 0, 8, 8, s.dc, 0, 0, 2, 2, SRCCOPY);
  // A scale of 4 turns each source pixel into a 4 x 4 block. Destination 3 still falls in source
  // pixel 0 and destination 4 in source pixel 1, which the last two checks pin down.
  EXPECT_EQ(d.Count(kRed), 16);
  EXPECT_EQ(d.Count(kBlack), 16);
  EXPECT_EQ(GetPixel(d.dc, 3, 3), kRed);
  EXPECT_EQ(GetPixel(d.dc, 4, 4), kBlack);
}

TEST(GdiTest, ScaledCopiesMatchTheGeneralRasterOperation) {
  // A plain scaled copy between colour bitmaps takes a fast path; the same
  // operation named by its table alone (source: 0xCC) takes the general one.
  // Both sample the same pixels, mirrored, past the source's edges and in a
  // clipped destination.
  struct Case {
    const char* name;
    // A negative width or height mirrors the copy, and the start is then the opposite edge: sy = 5
    // with sh = -5 reads the five source rows from the bottom up.
    int x, y, w, h, sx, sy, sw, sh;
    bool clip;
  };
  const Case cases[] = {
      {"enlarged", 1, 2, 20, 13, 0, 0, 7, 5, false},
      {"reduced", 0, 0, 5, 3, 0, 0, 7, 5, false},
      {"mirrored across", 22, 0, -19, 15, 0, 0, 7, 5, false},
      {"mirrored down", 0, 1, 23, 14, 0, 5, 7, -5, false},
      {"past the source's edges", -3, -2, 30, 21, -2, -1, 10, 8, false},
      {"clipped", 0, 0, 23, 17, 1, 1, 5, 3, true},
  };
  // Bits 16 to 23 of a raster operation hold its truth table. SRCCOPY is 0x00CC0020, so clearing
  // the low word keeps the table but no longer compares equal to SRCCOPY.
  constexpr DWORD kSourceByTable = 0x00CC0000;
  for (const Case& k : cases) {
    Canvas source(7, 5), fast(23, 17), general(23, 17);
    source.Noise(3);
    // Both destinations start with the same noise, so pixels the copy leaves alone agree, and a
    // pixel that only one path paints stands out.
    fast.Noise(4);
    general.Noise(4);
    for (Canvas* d : {&fast, &general})
      if (k.clip) IntersectClipRect(d->dc, 4, 3, 17, 12);
    StretchBlt(fast.dc, k.x, k.y, k.w, k.h, source.dc, k.sx, k.sy, k.sw, k.sh, SRCCOPY);
    StretchBlt(general.dc, k.x, k.y, k.w, k.h, source.dc, k.sx, k.sy, k.sw, k.sh, kSourceByTable);
    // The clip is lifted before reading, so the comparison also takes in the pixels around it,
    // which must be untouched.
    for (Canvas* d : {&fast, &general}) SelectClipRgn(d->dc, nullptr);
    EXPECT_EQ(fast.Pixels(), general.Pixels()) << k.name;
  }
}

TEST(GdiTest, MonochromeBitmapsUseTheTextAndBackgroundColours) {
  // Colour to mono: the source's background colour becomes white (a mask).
  Canvas colour(4, 1);
  SetPixel(colour.dc, 0, 0, kRed);
  HDC mono = CreateCompatibleDC(nullptr);
  HBITMAP mbmp = CreateBitmap(4, 1, 1, 1, nullptr);
  SelectObject(mono, mbmp);
  // The background colour that matters is that of the colour context being read. Red differs from
  // it and becomes black; the white pixels match and become white.
  SetBkColor(colour.dc, kWhite);
  BitBlt(mono, 0, 0, 4, 1, colour.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mono, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(mono, 1, 0), kWhite);
  // Mono to colour: 0 bits in the text colour, 1 bits in the background colour.
  Canvas out(4, 1);
  // In this direction the two colours come from the destination context: the black pixel 0 turns
  // blue, and the white pixel 1 turns green.
  SetTextColor(out.dc, RGB(0, 0, 255));
  SetBkColor(out.dc, RGB(0, 255, 0));
  BitBlt(out.dc, 0, 0, 4, 1, mono, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(out.dc, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(GetPixel(out.dc, 1, 0), RGB(0, 255, 0));
  // The context goes first, so the bitmap is no longer selected when it is deleted.
  DeleteDC(mono);
  DeleteObject(mbmp);
}

TEST(GdiTest, SaveAndRestoreBringBackPenRopAndClip) {
  Canvas c(20, 20);
  // The returned level is passed to RestoreDC below. The red pen is selected after the save, so
  // restoring also takes it out of the context and lets it be deleted at the end.
  int saved = SaveDC(c.dc);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  SelectObject(c.dc, red);
  SetROP2(c.dc, R2_XORPEN);
  IntersectClipRect(c.dc, 0, 0, 5, 5);
  EXPECT_FALSE(PtVisible(c.dc, 10, 10));
  RestoreDC(c.dc, saved);
  EXPECT_EQ(GetROP2(c.dc), R2_COPYPEN);
  EXPECT_TRUE(PtVisible(c.dc, 10, 10));
  MoveToEx(c.dc, 0, 10, nullptr);
  LineTo(c.dc, 20, 10);
  // Black at (15, 10) shows several things at once: the 5 x 5 clip is gone, the pen is not the red
  // one, and the pixel was not XORed, since black XOR white would leave it white.
  EXPECT_EQ(GetPixel(c.dc, 15, 10), kBlack);
  DeleteObject(red);
}

TEST(GdiTest, ClippingAndViewportOrigin) {
  Canvas c(20, 20);
  SetViewportOrgEx(c.dc, 5, 5, nullptr);
  // With the origin at (5, 5) the logical square [0, 4) lands on target pixels 5..8, hence the 16
  // black pixels below. The filled rectangle, -5..15 in logical terms, covers the whole canvas.
  IntersectClipRect(c.dc, 0, 0, 4, 4);
  RECT all{-5, -5, 15, 15};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The canvas reads pixels through the same logical coordinates, so the origin must be back at
  // zero before counting; otherwise reading (0, 0) would return target pixel (5, 5).
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(c.Count(kBlack), 16);
  EXPECT_EQ(GetPixel(c.dc, 5, 5), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 9, 9), kWhite);
}

TEST(GdiTest, PatternBrushesTileFromTheBrushOrigin) {
  HBITMAP pat = CreateBitmap(2, 2, 1, 32, nullptr);
  Canvas p(2, 2);
  // The canvas only lends its context for painting the pattern. All four pixels are set because
  // the bitmap was created without initial bits.
  SelectObject(p.dc, pat);
  SetPixel(p.dc, 0, 0, kBlack);
  SetPixel(p.dc, 1, 1, kBlack);
  SetPixel(p.dc, 1, 0, kWhite);
  SetPixel(p.dc, 0, 1, kWhite);
  // Puts the canvas's own bitmap back, which frees the pattern for deletion and leaves the state
  // the canvas destructor expects.
  SelectObject(p.dc, p.bmp);
  HBRUSH b = CreatePatternBrush(pat);
  Canvas c(6, 6);
  RECT r{0, 0, 6, 6};
  FillRect(c.dc, &r, b);
  EXPECT_EQ(c.Count(kBlack), 18);
  // Tiling takes the remainder by the 2 x 2 size: (2, 4) maps to the black (0, 0), and (3, 4) to
  // the white (1, 0). Half of the 36 pixels are black.
  EXPECT_EQ(GetPixel(c.dc, 2, 4), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 3, 4), kWhite);
  DeleteObject(b);
  DeleteObject(pat);
}

TEST(GdiTest, RecordingContextLogsCallsWithPenBrushAndRop) {
  HDC dc = platform::CreateRecordingDC(50, 50);
  HPEN pen = CreatePen(PS_DASH, 1, kRed);
  SelectObject(dc, pen);
  SetROP2(dc, R2_NOTXORPEN);
  MoveToEx(dc, 1, 2, nullptr);
  LineTo(dc, 30, 2);
  SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, 0, 0, 10, 10);
  RECT r{0, 0, 40, 20};
  DrawTextW(dc, u"Hi", -1, &r, DT_SINGLELINE);
  TextOutW(dc, 0, 30, u"Yo", 2);
  EXPECT_EQ(platform::CountRecordedCalls(dc, "LineTo"), 1);
  // The pen and the hollow brush; the stock pen selected near the end comes after this count.
  EXPECT_EQ(platform::CountRecordedCalls(dc, "SelectObject"), 2);
  EXPECT_EQ(platform::CountRecordedCalls(dc, "SetROP2"), 1);
  EXPECT_EQ(platform::CountRecordedCalls(dc, "TextOut"), 1);
  EXPECT_EQ(platform::CountRecordedCalls(dc, "ExtTextOut"), 0) << "one call, one entry";
  // A reference to the log rather than a copy. The iterators found in it are used before the
  // context is called again, since a growing vector may move its entries.
  const auto& calls = platform::RecordedCalls(dc);
  auto line = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "LineTo"; });
  // An assertion that stops the test, because the checks below dereference the iterator.
  ASSERT_NE(line, calls.end());
  EXPECT_EQ(line->args, (std::vector<long>{30, 2}));
  EXPECT_EQ(line->penColor, kRed);
  EXPECT_EQ(line->penStyle, PS_DASH);
  EXPECT_EQ(line->rop2, R2_NOTXORPEN);
  auto rect = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "Rectangle"; });
  ASSERT_NE(rect, calls.end());
  EXPECT_EQ(rect->brushStyle, BS_NULL);
  auto text = std::find_if(calls.begin(), calls.end(), [](auto& c) { return c.name == "DrawText"; });
  ASSERT_NE(text, calls.end());
  EXPECT_EQ(text->text, u"Hi");
  // The drawing itself happened too: the dashed line has gaps.
  int black = 0;
  // Counts any pixel that is not white, whatever its colour. Columns 1..29 are 29 pixels, so fewer
  // than 29 means gaps. The bounds are loose because the dash length is not fixed here and the
  // rectangle's right edge also reaches this row, at column 9.
  for (int x = 1; x < 30; ++x) black += GetPixel(dc, x, 2) != kWhite;
  EXPECT_GT(black, 10);
  EXPECT_LT(black, 29);
  SelectObject(dc, GetStockObject(BLACK_PEN));
  DeleteObject(pen);
  DeleteDC(dc);
}

// ---- text ----------------------------------------------------------------------------------

HFONT MakeFont(int height, int weight = FW_NORMAL, int escapement = 0, const char16_t* face = u"Arial") {
  // Zeroed so that the unset fields are plain defaults and the face name ends in a zero. Names may
  // have at most 31 characters, to leave room for that zero in the array.
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfEscapement = escapement;
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

RECT InkBounds(const Canvas& c, int w, int h) {
  // Starts inside out, so the first inked pixel sets the four sides. A blank canvas returns right
  // = -1, left of its left side, which callers can tell from real ink. The right and bottom sides
  // are exclusive.
  RECT b{w, h, -1, -1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (GetPixel(c.dc, x, y) != kWhite) {
        b.left = std::min<LONG>(b.left, x);
        b.top = std::min<LONG>(b.top, y);
        b.right = std::max<LONG>(b.right, x + 1);
        b.bottom = std::max<LONG>(b.bottom, y + 1);
      }
  return b;
}

TEST(TextTest, ArialIsServedByLiberationSans) {
  // Only part of the path is compared, since the directory depends on the host; the font itself
  // has to be installed.
  std::string file = platform::ResolveFontFile(CString(u"Arial"), false, false);
  EXPECT_NE(file.find("LiberationSans"), std::string::npos) << file;
  std::string bold = platform::ResolveFontFile(CString(u"Arial"), true, false);
  EXPECT_NE(bold.find("Bold"), std::string::npos) << bold;
}

TEST(TextTest, MeasuringAndCalcRect) {
  Canvas c(200, 100);
  HFONT f = MakeFont(-12);
  SelectObject(c.dc, f);
  SIZE one, two;
  GetTextExtentPoint32W(c.dc, u"Field", 5, &one);
  GetTextExtentPoint32W(c.dc, u"FieldField", 10, &two);
  EXPECT_GT(one.cx, 15);
  // Holds only while widths add up glyph by glyph, with no kerning where the two words join and no
  // rounding of the total.
  EXPECT_EQ(two.cx, 2 * one.cx);
  TEXTMETRICW tm;
  GetTextMetricsW(c.dc, &tm);
  EXPECT_EQ(one.cy, tm.tmHeight);
  EXPECT_GE(tm.tmHeight, 12);
  RECT r{0, 0, 60, 0};
  // With DT_CALCRECT the rectangle is both input and output: its width of 60 sets where lines
  // break, and its bottom receives the height.
  int h = DrawTextW(c.dc, u"one two three four five", -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(h, 2 * tm.tmHeight);
  EXPECT_EQ(r.bottom, h);
  EXPECT_LE(r.right, 60);
  RECT s{0, 0, 10, 0};
  DrawTextW(c.dc, u"one two", -1, &s, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(s.bottom, tm.tmHeight);
  EXPECT_GT(s.right, 10);  // single lines are not wrapped
  EXPECT_EQ(c.Count(kWhite), 200 * 100);  // measuring draws nothing
  SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(f);
}

TEST(TextTest, AlignmentClippingAndPrefixes) {
  struct Case {
    UINT format;
    bool inkLeftHalf, inkRightHalf;
  };
  for (auto k : {Case{DT_LEFT | DT_SINGLELINE, true, false}, Case{DT_RIGHT | DT_SINGLELINE, false, true},
                 Case{DT_CENTER | DT_SINGLELINE, true, true}}) {
    Canvas c(200, 30);
    RECT r{0, 0, 200, 30};
    DrawTextW(c.dc, u"Ok", -1, &r, k.format | DT_VCENTER);
    RECT ink = InkBounds(c, 200, 30);
    // The canvas is split at x = 100, and centred text must straddle it. If nothing is drawn the
    // bounds are left = 200 and right = -1, so both halves read as empty and each case fails.
    EXPECT_EQ(ink.left < 100, k.inkLeftHalf) << k.format;
    EXPECT_EQ(ink.right > 100, k.inkRightHalf) << k.format;
    EXPECT_GT(ink.top, 3) << "vertically centred";
  }
  // Clipped to the rectangle unless DT_NOCLIP.
  for (UINT noclip : {0u, static_cast<UINT>(DT_NOCLIP)}) {
    Canvas c(100, 30);
    RECT r{0, 0, 12, 30};
    DrawTextW(c.dc, u"Wide text", -1, &r, DT_SINGLELINE | noclip);
    EXPECT_EQ(InkBounds(c, 100, 30).right > 12, noclip != 0);
  }
  // "&&" shows one ampersand; "&F" underlines F and shows no ampersand.
  Canvas c(100, 30);
  RECT a{0, 0, 100, 30}, b{0, 0, 100, 30};
  DrawTextW(c.dc, u"&File", -1, &a, DT_CALCRECT | DT_SINGLELINE);
  DrawTextW(c.dc, u"File", -1, &b, DT_CALCRECT | DT_SINGLELINE);
  // The prefix mark takes no width when it is interpreted; with DT_NOPREFIX below it is an
  // ordinary character and makes the text wider.
  EXPECT_EQ(a.right, b.right);
  RECT p{0, 0, 100, 30};
  DrawTextW(c.dc, u"&File", -1, &p, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_GT(p.right, b.right);
}

TEST(TextTest, EscapementRotatesTheText) {
  Canvas flat(120, 120), up(120, 120);
  // Escapement is in tenths of a degree, so 900 is a quarter turn. The rotated text starts low, at
  // y = 110, to leave room above it.
  HFONT f0 = MakeFont(-14), f90 = MakeFont(-14, FW_NORMAL, 900);
  SelectObject(flat.dc, f0);
  SelectObject(up.dc, f90);
  SetBkMode(flat.dc, TRANSPARENT);
  SetBkMode(up.dc, TRANSPARENT);
  TextOutW(flat.dc, 10, 60, u"Headland", 8);
  TextOutW(up.dc, 60, 110, u"Headland", 8);
  RECT a = InkBounds(flat, 120, 120), b = InkBounds(up, 120, 120);
  EXPECT_GT(a.right - a.left, 2 * (a.bottom - a.top));
  EXPECT_GT(b.bottom - b.top, 2 * (b.right - b.left));
  // The bottom side is exclusive, so below 111 means that the last inked row is at most 109, just
  // above the start point.
  EXPECT_LT(b.bottom, 111);  // 90 degrees runs upwards from the start point
  SelectObject(flat.dc, GetStockObject(DEFAULT_GUI_FONT));
  SelectObject(up.dc, GetStockObject(DEFAULT_GUI_FONT));
  DeleteObject(f0);
  DeleteObject(f90);
}

TEST(TextTest, OpaqueBackgroundFillsTheCell) {
  Canvas c(80, 30);
  SetBkColor(c.dc, kRed);
  SetBkMode(c.dc, OPAQUE);
  TextOutW(c.dc, 0, 0, u"A", 1);
  EXPECT_GT(c.Count(kRed), 20);
  Canvas t(80, 30);
  SetBkColor(t.dc, kRed);
  SetBkMode(t.dc, TRANSPARENT);
  TextOutW(t.dc, 0, 0, u"A", 1);
  // Black text blended over white gives only greys, so a pure red pixel could come only from the
  // background fill.
  EXPECT_EQ(t.Count(kRed), 0);
}

}  // namespace
