/*
 * Checks the offset and densifying of polylines against positions worked out by hand, then against
 * buffers computed by GEOS. A small wrapper turns the raw arrays and counts into vectors, and one
 * right-angled corner serves the inside, outside and GEOS checks. The tests lean on the sign rule
 * that a positive offset lies to the right of the direction of travel.
 */
#include "guidance/patterns/polyline_offset.h"

#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The count starts at -1, so a call that writes nothing shows up as an empty result and not as a
// line of zeros.
std::vector<NavPoint> Offset(double d, const std::vector<NavPoint>& in) {
  std::vector<NavPoint> out(in.size());
  int count = -1;
  OffsetPolyline(d, in.data(), static_cast<int>(in.size()), out.data(), &count);
  out.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
  return out;
}

TEST(PolylineOffsetTest, StraightLineMovesToTheRight) {
  std::vector<NavPoint> line;
  // Points 5 m apart are well beyond the thinning distance of a tenth of the offset, 0.2 m here,
  // so all five survive.
  for (int e = 0; e <= 20; e += 5) line.push_back({double(e), 0.0});
  const auto out = Offset(2.0, line);
  ASSERT_EQ(out.size(), line.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    EXPECT_NEAR(out[i].x, line[i].x, 1e-12);
    EXPECT_NEAR(out[i].y, -2.0, 1e-12);
  }
  const auto three = Offset(-2.0, {{0, 0}, {0, 5}, {0, 10}});  // northwards, offset to the left
  ASSERT_EQ(three.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(three[i].x, -2.0, 1e-12);
    EXPECT_NEAR(three[i].y, 5.0 * i, 1e-12);
  }
}

TEST(PolylineOffsetTest, TooFewPointsWriteNothingAndDuplicatesAreDropped) {
  // An arbitrary start value: with two points the function must return before it touches the
  // count.
  int count = 77;
  NavPoint out[2];
  const NavPoint two[2] = {{0, 0}, {10, 0}};
  OffsetPolyline(1.0, two, 2, out, &count);
  EXPECT_EQ(count, 77);
  // The third point is 0.05 m from the second, under the 0.1 m below which a point counts as a
  // duplicate.
  const auto dup = Offset(1.0, {{0, 0}, {5, 0}, {5, 0.05}, {10, 0}});
  EXPECT_EQ(dup.size(), 3u);
}

std::vector<NavPoint> Corner() {
  // East 20 m, then north 20 m, a point every metre: a left turn.
  std::vector<NavPoint> corner;
  // The corner itself, (20, 0), is index 20 and appears once because the second loop starts at 1.
  // The tests below rely on these indices.
  for (int i = 0; i <= 20; ++i) corner.push_back({double(i), 0.0});
  for (int i = 1; i <= 20; ++i) corner.push_back({20.0, double(i)});
  return corner;
}

// Shortest distance from a point to any segment of the line. Clamping t to 0..1 measures to the
// nearer end when the foot of the perpendicular falls outside the segment.
double DistanceToPolyline(const NavPoint& p, const std::vector<NavPoint>& line) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const double ex = line[i + 1].x - line[i].x, ey = line[i + 1].y - line[i].y;
    double t = ((p.x - line[i].x) * ex + (p.y - line[i].y) * ey) / (ex * ex + ey * ey);
    t = std::fmax(0.0, std::fmin(1.0, t));
    best = std::fmin(best, std::hypot(p.x - line[i].x - t * ex, p.y - line[i].y - t * ey));
  }
  return best;
}

TEST(PolylineOffsetTest, InsideCornerIsRoundedBeforeTheShift) {
  const auto corner = Corner();
  // At the corner the circle through three points has a radius of 0.71 m, far below the 5 m
  // offset, so smoothing has to run before the shift.
  const auto inside = Offset(-5.0, corner);  // to the left: the inside
  ASSERT_GE(inside.size(), 3u);
  EXPECT_NEAR(inside.front().y, 5.0, 0.05);  // the first segment tilts a little
  EXPECT_NEAR(inside.back().x, 15.0, 0.05);
  for (std::size_t i = 0; i < inside.size(); ++i) {
    // A naive shift would put the corner 3.5 m from the legs; the rounded
    // corner keeps the whole line at the offset or farther.
    EXPECT_GE(DistanceToPolyline(inside[i], corner), 5.0 - 0.1) << i;
    // The line runs east and then north, so x + y must not fall from one point to the next; a fold
    // would make it drop.
    if (i + 1 < inside.size()) {  // and it never folds back
      EXPECT_GE(inside[i + 1].x - inside[i].x + inside[i + 1].y - inside[i].y, 0.0) << i;
    }
  }
}

TEST(PolylineOffsetTest, OutsideCornerIsShiftedWithoutSmoothing) {
  const auto corner = Corner();
  const auto outside = Offset(5.0, corner);
  // Thinning drops points within 0.5 m of the last kept one, a tenth of the offset; these are at
  // least 1 m apart, so none is lost and the indices still match the input.
  ASSERT_EQ(outside.size(), corner.size());
  EXPECT_NEAR(outside[5].y, -5.0, 1e-12);
  EXPECT_NEAR(outside[30].x, 25.0, 1e-12);
  // The corner point moves 5 m along its bisector.
  EXPECT_NEAR(outside[20].x, 20.0 + 5.0 / std::sqrt(2.0), 1e-12);
  // The directions (1, 0) and (0, 1) add up to (1, 1), whose right-hand normal is (1, -1) /
  // sqrt(2): the corner lands at about (23.54, -3.54).
  EXPECT_NEAR(outside[20].y, -5.0 / std::sqrt(2.0), 1e-12);
}

TEST(PolylineOffsetTest, DoublingBackDoesNotHang) {
  // At the two turns the unit directions nearly cancel, leaving sums about 1e-5 and 2e-5 long.
  // That is above the 1e-9 cut-off, so the shift still divides by them and must stay finite.
  const auto out = Offset(3.0, {{0, 0}, {10, 0}, {0, 0.0001}, {10, 0.0002}, {20, 0}});
  EXPECT_GE(out.size(), 2u);
  for (const NavPoint& p : out) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
}

TEST(DensifyPolylineTest, SplitsLongSegmentsWithASmoothedPoint) {
  std::vector<NavPoint> line;
  for (int e = 0; e <= 20; e += 5) line.push_back({double(e), -2.0});
  NavPoint out[16];
  int count = 16;
  ASSERT_TRUE(DensifyPolyline(line.data(), int(line.size()), out, &count, 2.0));
  // Five points plus one in each of the four 5 m segments.
  ASSERT_EQ(count, 9);
  for (int i = 0; i < count; ++i) {
    EXPECT_NEAR(out[i].x, 2.5 * i, 1e-12);
    EXPECT_NEAR(out[i].y, -2.0, 1e-12);
  }
  // Equal segments: 9/16 of the segment's ends less 1/16 of their neighbours.
  const NavPoint bend[4] = {{0, 0}, {5, 0}, {8, 4}, {8, 9}};
  count = 16;
  ASSERT_TRUE(DensifyPolyline(bend, 4, out, &count, 2.0));
  ASSERT_EQ(count, 7);
  // Index 3 is the point added to the middle segment. Its midpoint (6.5, 2) weighs 0.75, and the
  // neighbours extended by half a segment, (7.5, 0) and (8, 1.5), weigh 0.125 each: x = 4.875 +
  // 0.9375 + 1 = 6.8125.
  EXPECT_NEAR(out[3].x, 109.0 / 16.0, 1e-12);
  EXPECT_NEAR(out[3].y, 27.0 / 16.0, 1e-12);
}

TEST(DensifyPolylineTest, ShortSegmentsCapacityAndTooFewPoints) {
  // Steps of 1.5 m stay under the spacing of 2, so the line is copied without added points.
  const NavPoint shortSteps[4] = {{0, 0}, {1.5, 0}, {3, 0}, {4.5, 0}};
  NavPoint out[8];
  int count = 8;
  ASSERT_TRUE(DensifyPolyline(shortSteps, 4, out, &count, 2.0));
  ASSERT_EQ(count, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].x, shortSteps[i].x);

  // The full result needs four points: both ends of the 10 m segment, its added point and the last
  // one. With room for three it stops after (10, 0) and reports failure.
  const NavPoint longFirst[3] = {{0, 0}, {10, 0}, {11, 0}};
  count = 3;
  EXPECT_FALSE(DensifyPolyline(longFirst, 3, out, &count, 2.0));
  EXPECT_EQ(count, 3);
  count = 8;
  EXPECT_FALSE(DensifyPolyline(longFirst, 1, out, &count, 2.0));
  // The count is cleared before the input is checked, so a refused call reports no points.
  EXPECT_EQ(count, 0);
}

}  // namespace

// Cross-check against GEOS: every point of an offset line lies on the
// boundary of the GEOS buffer of the same line at the same distance (round
// joins of 32 segments a quarter circle; 1 cm).
namespace {

// Returns the largest distance from any of the points to the buffer's outline. The outline runs
// along both sides of the line, so the same check serves left and right offsets.
double DistanceToBufferBoundary(const std::vector<NavPoint>& line, double distance, const std::vector<NavPoint>& points) {
  GEOSContextHandle_t h = GEOS_init_r();
  GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(line.size()), 2);
  for (std::size_t i = 0; i < line.size(); ++i) GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), line[i].x, line[i].y);
  // The line string takes ownership of the coordinate sequence, so seq is not destroyed
  // separately.
  GEOSGeometry* geom = GEOSGeom_createLineString_r(h, seq);
  // With 32 segments a quarter circle, the outline strays from a true 5 m arc by at most about 1.5
  // mm, well inside the 1 cm the test allows.
  GEOSGeometry* buffer = GEOSBuffer_r(h, geom, distance, 32);
  GEOSGeometry* ring = GEOSBoundary_r(h, buffer);
  double worst = 0.0;
  for (const NavPoint& p : points) {
    GEOSGeometry* pt = GEOSGeom_createPointFromXY_r(h, p.x, p.y);
    double d = 0.0;
    GEOSDistance_r(h, pt, ring, &d);
    worst = std::fmax(worst, d);
    GEOSGeom_destroy_r(h, pt);
  }
  GEOSGeom_destroy_r(h, ring);
  GEOSGeom_destroy_r(h, buffer);
  GEOSGeom_destroy_r(h, geom);
  // The context goes last, because the destroy calls above still need it.
  GEOS_finish_r(h);
  return worst;
}

TEST(PolylineOffsetTest, PointsLieOnTheGeosBufferOfTheLine) {
  std::vector<NavPoint> arc;  // a gentle left curve of radius 60 m
  for (int i = 0; i <= 40; ++i) {
    const double a = i * 0.02;
    arc.push_back({60.0 * std::sin(a), 60.0 - 60.0 * std::cos(a)});
  }
  // The 60 m bend is far wider than the 6 m offset, so neither side is smoothed and both must
  // match the buffer.
  EXPECT_LT(DistanceToBufferBoundary(arc, 6.0, Offset(6.0, arc)), 0.01);
  EXPECT_LT(DistanceToBufferBoundary(arc, 6.0, Offset(-6.0, arc)), 0.01);
  const auto corner = Corner();
  // Only the outer side of the corner is compared: on the inner side the line is rounded first and
  // need not lie on the buffer's outline.
  EXPECT_LT(DistanceToBufferBoundary(corner, 5.0, Offset(5.0, corner)), 0.01);
}

}  // namespace
