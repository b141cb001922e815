/*
 * Checks the drawing context and the geometry helpers against worked numbers. The drawing tests
 * send calls to a recording device context, then read the recorded names and arguments back, so
 * they see what reached the device rather than what was asked for. Many of them use a context in
 * which one map unit is one pixel, so that clipped and clamped values can be read straight from
 * the map coordinates. Records pile up in the device context until they are cleared, which is why
 * a test with several phases clears them in between. The geometry tests call the helpers directly.
 */
#include "mapdoc/draw/map_dc.h"

#include <gtest/gtest.h>

#include <vector>

#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

namespace {

using platform::GdiCall;

// A drawing context with map units = pixels (origin 0, extents 1).
CMapDC UnitDC() {
  // A new context has window extents of 0 and cannot map, so the extents must be set before it is
  // of use. With these values a point maps to x × 1 ÷ 1 + 0, which is x itself.
  CMapDC dc;
  dc.ResetClip();
  dc.SetWindowOrg({0, 0});
  dc.SetWindowExt({1, 1});
  dc.SetViewportExt(1, 1);
  return dc;
}

// The calls of one name, in order. Point calls record their count first;
// it is taken off, so that args holds the points alone.
std::vector<GdiCall> Calls(HDC hdc, const std::string& name) {
  // Only the two point calls lose their first argument; LineTo, MoveToEx, Rectangle and the others
  // come back as recorded.
  std::vector<GdiCall> out = mapdoc_test::CallsNamed(hdc, name);
  if (name == "Polyline" || name == "Polygon")
    for (GdiCall& c : out) c.args.erase(c.args.begin());
  return out;
}

// Owns the device context. A failed ASSERT returns from the test early, and the destructor still
// releases it.
struct RecordingDC {
  HDC hdc = platform::CreateRecordingDC(64, 64);
  ~RecordingDC() { DeleteDC(hdc); }
};

TEST(MapDC, MapsTheCanvasExample) {
  CMapDC dc;
  dc.ResetClip();
  dc.SetWindowOrg({1500000000, 1500000000});
  dc.SetWindowExt({5000, 5000});
  dc.SetViewportExt(240, 240);
  // x is 2500 units from the origin and 2500 × 240 ÷ 5000 is exactly 120; y is 10 units away and
  // gives 10 × 240 ÷ 5000 = 0.48. The origin is taken off in doubles, so coordinates this large
  // lose nothing.
  POINT p{1500002500, 1500000010};
  dc.LPtoDPPoint(p);
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 0);  // 0.48 rounds down
  POINT q{1500002500, 1500000011};
  dc.LPtoDPPoint(q);
  EXPECT_EQ(q.y, 1);  // 0.528 rounds up
  // And back: pixel (120, 0) is the map point at 2500 east of the origin.
  MapPoint m{0, 0};
  ASSERT_TRUE(dc.DPtoLP(POINT{120, 0}, m));
  EXPECT_EQ(m.X, 1500002500);
  EXPECT_EQ(m.Y, 1500000000);
}

TEST(MapDC, RoundsHalvesAwayFromZero) {
  // Both axes, on either side of zero, through a viewport origin and a
  // mirrored viewport, and held to the 32-bit range far outside it.
  struct Case {
    MapPoint windowExt;
    POINT viewportExt, viewportOrg, map, pixel;
  };
  // Rounding comes after the viewport origin is added: 2 ÷ 4 + 10 = 10.5 gives 11, and -2 ÷ 4 - 7
  // = -7.5 gives -8. The last rows sit on both sides of the 32-bit limit: 71582 × 30000 =
  // 2147460000 still fits, while 71583 × 30000 = 2147490000 is held to INT32_MAX.
  const Case cases[] = {
      {{2, 2}, {1, 1}, {0, 0}, {5, -5}, {3, -3}},
      {{2, 2}, {1, 1}, {0, 0}, {-5, 5}, {-3, 3}},
      {{2, 2}, {1, 1}, {0, 0}, {1, -1}, {1, -1}},
      {{2, 2}, {1, 1}, {0, 0}, {-3, 3}, {-2, 2}},
      {{2, 2}, {-1, -1}, {0, 0}, {5, -5}, {-3, 3}},
      {{4, 4}, {1, 1}, {10, -7}, {2, -2}, {11, -8}},
      {{4, 4}, {1, 1}, {10, -7}, {-1, 1}, {10, -7}},
      {{1, 1}, {30000, 30000}, {0, 0}, {100000, -100000}, {INT32_MAX, INT32_MIN}},
      {{-1, 1}, {30000, 30000}, {0, 0}, {100000, 71583}, {INT32_MIN, INT32_MAX}},
      {{1, 1}, {30000, 30000}, {0, 0}, {-71582, 71582}, {-2147460000, 2147460000}},
  };
  for (const Case& k : cases) {
    CMapDC dc = UnitDC();
    dc.SetWindowExt(k.windowExt);
    dc.SetViewportExt(k.viewportExt.x, k.viewportExt.y);
    dc.SetViewportOrg(k.viewportOrg.x, k.viewportOrg.y);
    POINT p = k.map;
    dc.LPtoDPPoint(p);
    EXPECT_EQ(p.x, k.pixel.x) << k.map.x << "," << k.map.y;
    EXPECT_EQ(p.y, k.pixel.y) << k.map.x << "," << k.map.y;
  }
}

TEST(MapDC, ReportsPixelsBeyondTheDeviceRange) {
  CMapDC dc = UnitDC();
  // 32767 is the largest size accepted and 32768 the first refused. A count of 1 leaves the second
  // point out, so the first call succeeds; with both points, the one bad coordinate fails the
  // whole call.
  MapPoint pts[2] = {{32767, 0}, {32768, -5}};
  POINT out[2]{};
  EXPECT_TRUE(dc.LPtoDP(pts, 1, out));
  EXPECT_FALSE(dc.LPtoDP(pts, 2, out));
  EXPECT_EQ(out[1].x, 32768);  // written all the same
  EXPECT_TRUE(dc.LPtoDP(pts, 0, out));
}

TEST(MapDC, ZeroExtentsDisableConversionAndDrawing) {
  RecordingDC rec;
  // Only the viewport extent is set. The window extents keep their initial 0, which is what turns
  // mapping off.
  CMapDC dc;
  dc.SetViewportExt(100, 100);
  POINT p{7, 9};
  dc.LPtoDPPoint(p);
  EXPECT_EQ(p.x, 7);
  EXPECT_EQ(p.y, 9);
  MapPoint m[1] = {{1, 1}};
  // The -1 values are markers: finding one afterwards shows that the failed conversion wrote
  // nothing.
  POINT out[1] = {{-1, -1}};
  EXPECT_FALSE(dc.LPtoDP(m, 1, out));
  EXPECT_EQ(out[0].x, -1);
  EXPECT_FALSE(dc.MoveTo(rec.hdc, 1, 1));
  EXPECT_FALSE(dc.LineTo(rec.hdc, 2, 2));
  EXPECT_EQ(dc.SetPixel(rec.hdc, 1, 1, 0), static_cast<COLORREF>(-1));
  EXPECT_EQ(dc.DrawText(rec.hdc, CString(u"x"), RECT{0, 0, 5, 5}, 0), 0);
  EXPECT_FALSE(dc.Polyline(rec.hdc, m, 1));
  EXPECT_TRUE(platform::RecordedCalls(rec.hdc).empty());

  // The way back divides by the viewport extent, so a zero on one axis is enough to refuse both,
  // even though map-to-pixel conversion would still work here.
  CMapDC noViewport = UnitDC();
  noViewport.SetViewportExt(0, 10);
  MapPoint back{0, 0};
  EXPECT_FALSE(noViewport.DPtoLP(POINT{1, 1}, back));
  EXPECT_EQ(noViewport.PixelToMap(POINT{1, 1}), (MapPoint{0, 0}));
}

TEST(MapDC, PixelToMapTruncatesWithoutViewportOrigin) {
  CMapDC dc;
  dc.SetWindowOrg({1000, 2000});
  dc.SetWindowExt({5000, 5000});
  dc.SetViewportExt(240, 240);
  dc.SetViewportOrg(10, 10);
  // The viewport origin of 10 must play no part: taking it off would turn pixel 1 into -9 and put
  // the result west of the window origin.
  MapPoint m = dc.PixelToMap(POINT{1, 239});
  EXPECT_EQ(m.X, 1000 + 20);    // 20.83 truncated
  EXPECT_EQ(m.Y, 2000 + 4979);  // 4979.16 truncated
  // Packed: x low, y high, both unsigned (a y of 0xFFFF is 65535, not -1).
  MapPoint packed = dc.PixelToMap(static_cast<std::uint32_t>(0xFFFF0001u));
  // Read as a signed value, the high half would be -1 and give a Y of 1980; as 65535 it gives 2000
  // + 1365312.
  EXPECT_EQ(packed.X, 1020);
  EXPECT_EQ(packed.Y, 2000 + static_cast<std::int32_t>(5000LL * 65535 / 240));
}

TEST(MapDC, ClipsSegmentsToTheBox) {
  CMapDC dc = UnitDC();
  // ca and cb are the expected end points after clipping in place. The last case crosses two
  // different sides: the line rises 1 for every 2 across, so it enters at x = -10000 with y = 5000
  // and leaves at y = 10000 with x = 0.
  struct Case {
    POINT a, b;
    bool visible;
    POINT ca, cb;
  } cases[] = {
      {{10000, 5}, {0, 5}, true, {10000, 5}, {0, 5}},            // on the edge: inside
      {{10001, 0}, {20000, 0}, false, {}, {}},                   // both beyond x maximum
      {{0, 0}, {20000, 100}, true, {0, 0}, {10000, 50}},         // end clipped
      {{-20000, -100}, {0, 0}, true, {-10000, -50}, {0, 0}},     // start clipped
      {{0, -30000}, {0, 30000}, true, {0, -10000}, {0, 10000}},  // both clipped
      {{-20000, 0}, {20000, 20000}, true, {-10000, 5000}, {0, 10000}},
  };
  for (const Case& c : cases) {
    POINT a = c.a, b = c.b;
    ASSERT_EQ(dc.ClipSegment(a, b), c.visible) << c.a.x << "," << c.a.y;
    // For a rejected segment only the return value is checked, not what the end points hold.
    if (!c.visible) continue;
    EXPECT_EQ(a.x, c.ca.x);
    EXPECT_EQ(a.y, c.ca.y);
    EXPECT_EQ(b.x, c.cb.x);
    EXPECT_EQ(b.y, c.cb.y);
  }
}

TEST(MapDC, LinesMoveThePenToTheClippedEntry) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  // The position is remembered although the device pen does not move, and the call still reports
  // success. The next LineTo needs that remembered point to work out where the line enters the
  // box.
  EXPECT_TRUE(dc.MoveTo(rec.hdc, -20000, 0));
  EXPECT_TRUE(Calls(rec.hdc, "MoveToEx").empty());  // outside: nothing moved
  EXPECT_TRUE(dc.LineTo(rec.hdc, 0, 0));
  auto moves = Calls(rec.hdc, "MoveToEx");
  auto lines = Calls(rec.hdc, "LineTo");
  // The segment from (-20000, 0) to (0, 0) enters at x = -10000, so the pen has to be placed there
  // before the visible part is drawn.
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].args, (std::vector<long>{-10000, 0}));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].args, (std::vector<long>{0, 0}));

  // Leave and come back: each segment clipped from the previous end point.
  platform::ClearRecordedCalls(rec.hdc);
  EXPECT_TRUE(dc.LineTo(rec.hdc, 20000, 0));
  EXPECT_TRUE(dc.LineTo(rec.hdc, 20000, 100));  // wholly outside: nothing drawn
  EXPECT_TRUE(dc.LineTo(rec.hdc, 0, 100));
  lines = Calls(rec.hdc, "LineTo");
  moves = Calls(rec.hdc, "MoveToEx");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].args, (std::vector<long>{10000, 0}));
  EXPECT_EQ(lines[1].args, (std::vector<long>{0, 100}));
  // The outgoing segment starts where the pen already stands and needs no move. Only the returning
  // one does, because it enters at (10000, 100) while the pen was left at (10000, 0).
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0].args, (std::vector<long>{10000, 100}));
  EXPECT_EQ(dc.GetCurrentPoint().x, 0);
}

TEST(MapDC, DrawsAChainInPiecesOf128) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  CVertexList chain;
  for (int i = 0; i < 300; ++i) {
    CMapVertex v;
    // x equals the vertex index, so the first argument of a recorded piece tells which vertex it
    // starts with.
    v.position = MapPoint{i, (i * 7) % 50};
    chain.AddTail(v);
  }
  EXPECT_TRUE(dc.PolylineList(rec.hdc, chain, false, true));
  auto pieces = Calls(rec.hdc, "Polyline");
  // Neighbouring pieces share two vertices, so each starts 128 - 2 = 126 further on: 0 to 127, 126
  // to 253, and 252 to 299, which is 48 points.
  ASSERT_EQ(pieces.size(), 3u);
  const size_t sizes[3] = {128, 128, 48};
  const long firsts[3] = {0, 126, 252};  // each starts at the second-to-last vertex of the one before
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(pieces[k].args.size(), 2 * sizes[k]);
    EXPECT_EQ(pieces[k].args[0], firsts[k]);
  }
  // Each point takes two arguments, so index 2 × 47 is the x of the 48th point, the last vertex of
  // the chain.
  EXPECT_EQ(pieces[2].args[2 * 47], 299);

  // Without the last vertex the final piece ends one point short.
  platform::ClearRecordedCalls(rec.hdc);
  dc.PolylineList(rec.hdc, chain, false, false);
  pieces = Calls(rec.hdc, "Polyline");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[2].args.size(), 2u * 47);
}

TEST(MapDC, ChainUsesEffectivePositionsWhenAsked) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  CVertexList chain;
  for (int i = 0; i < 3; ++i) {
    CMapVertex v;
    // The two positions differ only in y, 1 against 20, so the recorded y values show which one
    // was drawn.
    v.position = MapPoint{i + 1, 1};
    v.offsetPosition = MapPoint{i + 1, 20};
    chain.AddTail(v);
  }
  dc.PolylineList(rec.hdc, chain, true, true);
  auto pieces = Calls(rec.hdc, "Polyline");
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].args, (std::vector<long>{1, 20, 2, 20, 3, 20}));
}

TEST(MapDC, PolylineLeavingTheBoxBreaksIntoTwoPieces) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  // The line leaves the box at (10000, 0), runs outside along x = 30000 and comes back at (10000,
  // 100). Sent as one piece, it would show an edge down the side of the box that is not in the
  // data.
  MapPoint pts[] = {{0, 0}, {5000, 0}, {30000, 0}, {30000, 100}, {5000, 100}, {0, 100}};
  EXPECT_TRUE(dc.Polyline(rec.hdc, pts, 6));
  auto pieces = Calls(rec.hdc, "Polyline");
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].args, (std::vector<long>{0, 0, 5000, 0, 10000, 0}));
  EXPECT_EQ(pieces[1].args, (std::vector<long>{10000, 100, 5000, 100, 0, 100}));
}

TEST(MapDC, FillsHolesWhiteAndRestoresTheBrush) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  SelectObject(rec.hdc, red);
  // Two closed rings of five points, the second inside the first. Both run the same way round, so
  // the white fill of the second does not depend on opposite directions.
  MapPoint rings[] = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}, {10, 10}, {20, 10}, {20, 20}, {10, 20}, {10, 10}};
  std::int16_t counts[] = {5, 5};
  platform::ClearRecordedCalls(rec.hdc);
  EXPECT_TRUE(dc.PolyPolygon(rec.hdc, rings, counts, 2));
  auto polys = Calls(rec.hdc, "Polygon");
  // The hole is a Polygon call of its own, painted after the outer ring; in the other order the
  // outer fill would cover it.
  ASSERT_EQ(polys.size(), 2u);
  EXPECT_EQ(polys[0].brushColor, RGB(255, 0, 0));
  EXPECT_EQ(polys[1].brushColor, RGB(255, 255, 255));
  EXPECT_EQ(GetCurrentObject(rec.hdc, OBJ_BRUSH), red);
  // GDI does not delete a brush that is still selected into a device context, so another one goes
  // in first.
  SelectObject(rec.hdc, GetStockObject(WHITE_BRUSH));
  DeleteObject(red);

  // An unclosed triangle draws nothing.
  platform::ClearRecordedCalls(rec.hdc);
  MapPoint triangle[] = {{0, 0}, {10, 0}, {0, 10}};
  EXPECT_FALSE(dc.Polygon(rec.hdc, triangle, 3));
  EXPECT_TRUE(Calls(rec.hdc, "Polygon").empty());
}

TEST(MapDC, ClipsRingsToTheBoxAndKeepsThemClosed) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  // Every corner lies outside the box while the ring surrounds it, so a test of corners alone
  // would wrongly drop the ring.
  MapPoint ring[] = {{-50000, -50000}, {50000, -50000}, {50000, 50000}, {-50000, 50000}, {-50000, -50000}};
  EXPECT_TRUE(dc.Polygon(rec.hdc, ring, 5));
  auto polys = Calls(rec.hdc, "Polygon");
  ASSERT_EQ(polys.size(), 1u);
  const std::vector<long>& a = polys[0].args;
  // Eight numbers are four points, the fewest a closed ring can have. The exact count and the
  // starting corner are left open; only closure and range are checked.
  ASSERT_GE(a.size(), 8u);
  EXPECT_EQ(a[0], a[a.size() - 2]);
  EXPECT_EQ(a[1], a[a.size() - 1]);
  for (long v : a) {
    EXPECT_GE(v, -10000);
    EXPECT_LE(v, 10000);
  }
  // A triangle sticking out on the right is cut at x = 10000.
  platform::ClearRecordedCalls(rec.hdc);
  // The two long edges cross x = 10000 at their midpoints, y = 50 and y = 150, so the tip is
  // replaced by two new corners and the closing point stays.
  MapPoint spike[] = {{0, 0}, {20000, 100}, {0, 200}, {0, 0}};
  EXPECT_TRUE(dc.Polygon(rec.hdc, spike, 4));
  polys = Calls(rec.hdc, "Polygon");
  ASSERT_EQ(polys.size(), 1u);
  EXPECT_EQ(polys[0].args, (std::vector<long>{0, 0, 10000, 50, 10000, 150, 0, 200, 0, 0}));
}

TEST(MapDC, ClampsRectanglesAndRefusesFarPixels) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  EXPECT_TRUE(dc.Rectangle(rec.hdc, -40000, 5, 40000, 10));
  EXPECT_TRUE(dc.Ellipse(rec.hdc, 0, -99999, 10, 10));
  // The limit here is ±32767, not the ±10000 of the clip box, and only the coordinates beyond it
  // change.
  EXPECT_EQ(Calls(rec.hdc, "Rectangle")[0].args, (std::vector<long>{-32767, 5, 32767, 10}));
  EXPECT_EQ(Calls(rec.hdc, "Ellipse")[0].args, (std::vector<long>{0, -32767, 10, 10}));
  // A far pixel is refused, not clamped, since clamping would colour a pixel at a place that was
  // never asked for.
  EXPECT_EQ(dc.SetPixel(rec.hdc, 32768, 0, 0), static_cast<COLORREF>(-1));
  EXPECT_NE(dc.SetPixel(rec.hdc, 3, 3, 0), static_cast<COLORREF>(-1));
}

TEST(MapDC, RectVisibleTestsTheViewportFirst) {
  RecordingDC rec;
  CMapDC dc = UnitDC();
  // Equal extents keep one unit to one pixel, while the viewport now has the same 64 × 64 size as
  // the recording surface.
  dc.SetViewportExt(64, 64);
  dc.SetWindowExt({64, 64});
  EXPECT_TRUE(dc.RectVisible(rec.hdc, RECT{10, 10, 20, 20}));
  EXPECT_FALSE(dc.RectVisible(rec.hdc, RECT{100, 100, 200, 200}));
  // All four corners lie outside the viewport, yet the rectangle covers it: the test is for
  // overlap, not for a corner inside.
  EXPECT_TRUE(dc.RectVisible(rec.hdc, RECT{-50000, -50000, 50000, 50000}));
}

TEST(MapDC, InvalidatesWithinTheMarginLimits) {
  CWnd wnd;
  // The window is 40000 wide so that its own client area does not hide the limit on the right
  // edge.
  ASSERT_TRUE(wnd.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 40000, 40000, nullptr, 0));
  CMapDC dc = UnitDC();
  // Empties the update region first, so that GetUpdateRect reports only what the next call adds.
  ValidateRect(wnd.m_hWnd, nullptr);
  dc.InvalidateMapRect(wnd.m_hWnd, RECT{-5, 10, 33000, 20}, FALSE, 2);
  RECT r{};
  ASSERT_TRUE(GetUpdateRect(wnd.m_hWnd, &r, FALSE));
  // The left edge falls below 0 and ends at the client area's 0. Top is 10 - 2 and bottom 20 + 2 +
  // 1; the right edge would be 33003 by the same sum but is held to 32001.
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 32001);
  EXPECT_EQ(r.top, 8);
  EXPECT_EQ(r.bottom, 23);
  wnd.DestroyWindow();
}

TEST(MapGeometry, BoundsCentresAndRings) {
  // With no points the start values come back: an inverted rectangle whose left exceeds its right,
  // so it cannot be taken for the bounds of a real point.
  CMapRect none = BoundingRectOfPoints(nullptr, 0);
  EXPECT_EQ(none.left, 0x7FFFFFFF);
  EXPECT_EQ(none.top, 0x7FFFFFFF);
  EXPECT_EQ(static_cast<std::uint32_t>(none.right), 0x80000001u);
  EXPECT_EQ(static_cast<std::uint32_t>(none.bottom), 0x80000001u);
  // The sum gets 1 added before halving and is then cut toward zero: (-4 + 0 + 1) ÷ 2 = -1.5 gives
  // -1, and (0 + 1 + 1) ÷ 2 gives 1.
  EXPECT_EQ(RectCenter(-4, -4, 0, 0), (MapPoint{-1, -1}));
  EXPECT_EQ(RectCenter(0, 0, 1, 1), (MapPoint{1, 1}));
  MapPoint pts[] = {{5, 5}, {9, 1}, {0, 0}, {-3, 8}, {7, 7}};
  // The counts 0 and -1 use up no points, so the ring of 3 starts at the third point and all five
  // points are covered.
  std::int16_t counts[] = {2, 0, -1, 3};
  CMapRect r = BoundingRectOfRings(pts, counts, 4);
  EXPECT_EQ(r.left, -3);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.right, 9);
  EXPECT_EQ(r.bottom, 8);
}

TEST(MapGeometry, PointInPolygon) {
  const MapPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  EXPECT_TRUE(PointInPolygon({5, 5}, square, 5));
  // Of a line two rings share, one holds it: the maximum-x edge is inside,
  // the minimum-x edge outside (the neighbour's to the west holds it).
  EXPECT_TRUE(PointInPolygon({10, 5}, square, 5));
  EXPECT_FALSE(PointInPolygon({0, 5}, square, 5));
  // Three points are refused outright, as a closed ring needs three corners and the repeated first
  // point.
  EXPECT_FALSE(PointInPolygon({5, 5}, square, 3));
  EXPECT_FALSE(PointInPolygon({15, 5}, square, 5));
  // Winding, not alternation: a ring that runs round twice still holds its inside.
  const MapPoint twice[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  // The winding here is 2 in size; counting crossings as odd or even would call the point outside.
  EXPECT_TRUE(PointInPolygon({5, 5}, twice, 9));
}

TEST(MapGeometry, ClosedRingNeverReadsPastItsCount) {
  // Exactly as many points as the array holds; the sanitizer build would
  // catch a read past them.
  std::vector<MapPoint> closed = {{0, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 0}};
  EXPECT_TRUE(PointInClosedRing({5, 5}, closed.data(), static_cast<int>(closed.size())));
  std::vector<MapPoint> open = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  EXPECT_TRUE(PointInClosedRing({5, 5}, open.data(), static_cast<int>(open.size())));
  EXPECT_FALSE(PointInClosedRing({15, 5}, open.data(), static_cast<int>(open.size())));
  // The ring ends at the first repeat of its first point; what follows is another ring.
  std::vector<MapPoint> two = {{0, 0}, {10, 0}, {10, 10}, {0, 0}, {50, 50}, {60, 50}, {60, 60}, {50, 50}};
  // The point lies inside the second ring, but the first one closed at the fourth point and the
  // search stops there.
  EXPECT_FALSE(PointInClosedRing({55, 52}, two.data(), static_cast<int>(two.size())));
  EXPECT_FALSE(PointInClosedRing({5, 5}, open.data(), 2));
}

TEST(MapGeometry, RectanglesVectorsAndBoxes) {
  CMapRect r;
  EXPECT_TRUE(r.Intersect(RECT{10, 10, 0, 0}, RECT{5, 5, 20, 20}));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 10);
  // The rectangles share only the line x = 5. That has no width, so it counts as no overlap and
  // the result is set to zero.
  EXPECT_FALSE(r.Intersect(RECT{0, 0, 5, 5}, RECT{5, 0, 9, 5}));
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.right, 0);
  r.Union(RECT{10, 10, 0, 0}, RECT{5, 5, 20, 20});
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 20);
  CMapRect c(10, 10, 0, 0);
  // The corners are given in swapped order and sorted for the test. The left and top lines belong
  // to the rectangle, the right and bottom lines do not.
  EXPECT_TRUE(c.Contains({0, 0}));
  EXPECT_FALSE(c.Contains({10, 5}));

  CVector2 zero;
  EXPECT_FALSE(zero.Normalize());
  EXPECT_EQ(zero, (CVector2{0, 0}));
  CVector2 v{3, -4};
  EXPECT_TRUE(v.Normalize());
  EXPECT_DOUBLE_EQ(v.Length(), 1.0);
  EXPECT_EQ((CVector2{1, 2}).Perpendicular(), (CVector2{2, -1}));
  // Both parts are cut toward zero, so -2.7 becomes -2, not -3.
  EXPECT_EQ((CVector2{-2.7, 3.9}).ToPoint(), (MapPoint{-2, 3}));
  CBox2 b = CBox2::FromThousandths(2000, 1000, -1000, 3000);
  EXPECT_DOUBLE_EQ(b.minX, -1.0);
  EXPECT_DOUBLE_EQ(b.maxY, 3.0);
  EXPECT_DOUBLE_EQ(b.Size().x, 3.0);
  // The vectors are (2, 0) and (3, 4), so the product is 2 × 3 + 0 × 4 = 6.
  EXPECT_DOUBLE_EQ(SegmentDot({0, 0}, {2, 0}, {1, 1}, {4, 5}), 6.0);
  EXPECT_DOUBLE_EQ(PointCross({2000000000, 0}, {0, 2000000000}), 4e18);  // no 32-bit wrap
}

TEST(MapGeometry, FixedPointRoundsHalvesAwayFromZero) {
  EXPECT_EQ(DoubleToQ14(1.0), 16384);
  EXPECT_EQ(DoubleToQ14(-0.5), -8192);
  EXPECT_EQ(RoundQ14(8192), 1);
  EXPECT_EQ(RoundQ14(-8192), -1);
  // 8191 + 8192 = 16383 is one short of a whole 16384, so the value just under a half drops to 0.
  EXPECT_EQ(RoundQ14(8191), 0);
  EXPECT_EQ(RoundQ14(std::int64_t{16384} * 1000000000), 1000000000);  // product beyond 32 bits
}

TEST(MapGeometry, GroundDistanceInMapUnits) {
  MapPoint equator{1050000000, 1050000000};
  // Ten metres come to about 500 units at the equator, or 50 to the metre; ten feet are 3.048
  // metres and so about 152.
  EXPECT_NEAR(GroundDistanceToMapUnits(10.0, false, equator), 500, 1);
  EXPECT_NEAR(GroundDistanceToMapUnits(10.0, true, equator), 152, 1);  // 10 ft
  MapPoint north{0, 0};
  GetMapProjection()->LatLongToMap(60.0, 10.0, north);
  EXPECT_NEAR(GroundDistanceToMapUnits(10.0, false, north), 1000, 2);  // 1 / cos 60°
}

}  // namespace
