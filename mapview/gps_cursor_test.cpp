/*
 * Draws the marker into a small off-screen bitmap and checks the pixels and the rectangle it
 * reports. Raster ties a device context to a map mapping, so a test picks the zoom, places the
 * marker, draws it and reads the bitmap back. The expected numbers rest on the default marker size
 * of 30 pixels, which reaches 15 pixels from the centre.
 */
#include "mapview/gps_cursor.h"

#include "foundation/ui/bitmap_image.h"
#include "mapview/map_view_test_env.h"
#include "testing/field_scene.h"

namespace {

// A 100 x 100 raster under a map window of `unitsPerPixel` map units per pixel.
struct Raster {
  explicit Raster(MapPoint origin, int unitsPerPixel = 1) {
    bitmap = CreateBitmap(100, 100, 1, 32, nullptr);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, bitmap);
    const RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    map.SetWindowOrg(origin);
    // The window covers 100 pixels' worth of map units: at 4 units per pixel, 400 units fall on
    // 100 pixels.
    map.SetWindowExt(MapPoint{100 * unitsPerPixel, 100 * unitsPerPixel});
    map.SetViewportExt(100, 100);
  }
  ~Raster() {
    // The bitmap must be out of the device context before it is deleted, so the old one goes back
    // in first.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
  }
  RasterImage Pixels() const { return RasterFromBitmap(bitmap); }
  // The right-most column with a pixel that is not white.
  int RightMost() const {
    // Gives -1 for an untouched raster. Anything drawn in pure white goes unnoticed.
    RasterImage image = Pixels();
    int right = -1;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x)
        if (image.At(x, y) != 0xFFFFFF) right = std::max(right, x);
    return right;
  }
  HBITMAP bitmap;
  HDC dc;
  HGDIOBJ old;
  CMapDC map;
};

}  // namespace

TEST_F(MapViewTest, UnknownPositionDrawsNothing) {
  Raster r(MapPoint{0, 0});
  CGpsCursor marker(&r.map, -1);
  const RECT rect = marker.GetRect();
  // The bitwise OR is zero only when all four edges are zero, so one check covers the rectangle.
  EXPECT_EQ(rect.left | rect.top | rect.right | rect.bottom, 0);
  marker.Draw(r.dc);
  EXPECT_EQ(r.RightMost(), -1);
}

TEST_F(MapViewTest, PixelSizedMarkerKeepsItsSizeAtEveryZoom) {
  for (int units : {1, 4}) {
    Raster r(MapPoint{1000, 1000}, units);
    CGpsCursor marker(&r.map, 1);
    // Lies 50 pixels from the origin at either zoom. At 4 units per pixel that is 1200, and the
    // rectangle is 120 units wide while the drawn disc still ends at column 65.
    marker.SetPosition(1000 + 50 * units, 1000 + 50 * units);
    const RECT rect = marker.GetRect();
    EXPECT_EQ(rect.right - rect.left, 30 * units);
    marker.Draw(r.dc);
    EXPECT_EQ(r.RightMost(), 50 + 15);
  }
}

TEST_F(MapViewTest, GroundSizedMarkerSpansThirtyMetresOrFeet) {
  Settings().m_display.m_MarkerSizeAsPixels = false;
  field_scene::Ground g;
  CMapDC map;
  CGpsCursor marker(&map, 1);
  marker.SetPosition(g.corner.X, g.corner.Y);
  Settings().m_userPrefs.m_IsMetric = true;
  const RECT metres = marker.GetRect();
  // The tolerance of 2 units leaves room for rounding the corners to whole map units.
  EXPECT_NEAR(metres.right - metres.left, 30.0 * g.unitsPerMetre, 2.0);
  EXPECT_NEAR(metres.bottom - metres.top, 30.0 * g.unitsPerMetre, 2.0);
  Settings().m_userPrefs.m_IsMetric = false;
  const RECT feet = marker.GetRect();
  EXPECT_NEAR(feet.right - feet.left, 30.0 * 0.3048 * g.unitsPerMetre, 2.0);
}

TEST_F(MapViewTest, MarkerShapesCoverTheirPixels) {
  struct Case {
    int shape;
    int rightMost;
  };
  // Shape 0 reaches one pixel further right than the disc; 7 draws the disc.
  for (Case k : {Case{0, 50 + 15 + 1}, Case{1, 50 + 15}, Case{7, 50 + 15}, Case{4, 50 + 15}, Case{6, 50 + 15}}) {
    Raster r(MapPoint{0, 0});
    CGpsCursor marker(&r.map, k.shape);
    marker.SetPosition(50, 50);
    marker.Draw(r.dc);
    EXPECT_EQ(r.RightMost(), k.rightMost) << k.shape;
  }
  // An unknown shape number must give exactly the disc's picture, not just the same width.
  Raster one(MapPoint{0, 0}), seven(MapPoint{0, 0});
  CGpsCursor a(&one.map, 1), b(&seven.map, 7);
  a.SetPosition(50, 50);
  b.SetPosition(50, 50);
  a.Draw(one.dc);
  b.Draw(seven.dc);
  EXPECT_EQ(one.Pixels().pixels, seven.Pixels().pixels);
}

TEST_F(MapViewTest, MarkerKeepsTheMapColourAtItsCentre) {
  Raster r(MapPoint{0, 0});
  SetPixel(r.dc, 50, 50, RGB(10, 200, 30));
  CGpsCursor marker(&r.map, 2);
  marker.SetPosition(50, 50);
  marker.Draw(r.dc);
  EXPECT_EQ(GetPixel(r.dc, 50, 50), RGB(10, 200, 30));
  // Five pixels left of the centre lies on the cross and inside the ring, whose radius is 15 / 2 =
  // 7, so only the cross can have coloured it.
  EXPECT_EQ(GetPixel(r.dc, 45, 50), Settings().m_display.m_MarkerColor);  // the cross
}

TEST_F(MapViewTest, InvertedMarkerDrawnTwiceRestoresTheMap) {
  Settings().m_display.m_MarkerColor = static_cast<COLORREF>(-1);
  Raster r(MapPoint{0, 0});
  // Gives neighbouring pixels different colours, so that the comparison covers many values and not
  // just white.
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) SetPixel(r.dc, x, y, RGB(x * 2, y * 2, (x ^ y) & 0xFF));
  const RasterImage before = r.Pixels();
  CGpsCursor marker(&r.map, 4);
  marker.SetPosition(50, 50);
  marker.Draw(r.dc);
  EXPECT_NE(r.Pixels().pixels, before.pixels);
  marker.Draw(r.dc);
  EXPECT_EQ(r.Pixels().pixels, before.pixels);
  // Draw must also put back the raster operation, or later drawing in this context would be
  // inverted too.
  EXPECT_EQ(GetROP2(r.dc), R2_COPYPEN);
}
