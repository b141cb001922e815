#include "guidance/engine/nav_loop_search.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "guidance/engine/zephal_nav_test_env.h"

namespace {

using Loop = std::vector<NavPoint>;
constexpr double kPi = std::numbers::pi;

// A round field edge, 2.5 m between points, like the benchmark's.
Loop Circle(int n, double radius) {
  Loop p;
  for (int i = 0; i < n; ++i) p.push_back({radius * std::cos(2 * kPi * i / n), radius * std::sin(2 * kPi * i / n)});
  return p;
}

// A long thin loop whose sides come within 3 m, 1.5 m and a quarter of a metre
// of each other (closer than a swath), closed by an edge 2 km long.
Loop Hairpin() {
  Loop p;
  for (double x = 0; x <= 2000; x += 2.5) p.push_back({x, 0.0});
  for (double y = 0.5; y < 40; y += 2.5) p.push_back({2000.0, -y});
  for (double x = 2000; x >= 1900; x -= 2.5) p.push_back({x, -40.0});
  for (double x = 1900; x <= 1990; x += 2.5) p.push_back({x, -40.25});
  for (double x = 1990; x >= 0; x -= 2.5) p.push_back({x, -40.5});
  for (double y = -40; y < 0; y += 2.5) p.push_back({0.0, y});
  for (double x = 0; x <= 2000; x += 2.5) p.push_back({x, 3.0});
  p.push_back({2003.0, 3.0});
  p.push_back({2003.0, 1.5});
  return p;
}

// A star of random radii with repeated points (edges of length zero) and a
// few long chords where a stretch of points is missing.
Loop Star(std::mt19937& random) {
  std::uniform_real_distribution<double> radius(300.0, 900.0);
  Loop p;
  for (int i = 0; i < 5000; ++i) {
    if (i > 1000 && i < 1400) continue;
    if (i > 3000 && i < 3050) continue;
    const double a = 2 * kPi * i / 5000, r = radius(random);
    p.push_back({r * std::cos(a), r * std::sin(a)});
    if (i % 50 == 0) p.push_back(p.back());
  }
  return p;
}

// A square of whole metres, where many distances tie exactly.
Loop Square(int side) {
  Loop p;
  for (int i = 0; i < side; ++i) p.push_back({double(i), 0.0});
  for (int i = 0; i < side; ++i) p.push_back({double(side), double(i)});
  for (int i = side; i > 0; --i) p.push_back({double(i), double(side)});
  for (int i = side; i > 0; --i) p.push_back({0.0, double(i)});
  return p;
}

// Positions beside every few edges at several offsets, on the vertices, on the
// closing edge, at random places in and around the loop, and far away.
std::vector<NavPoint> Track(const Loop& p, int every, std::mt19937& random) {
  std::vector<NavPoint> t;
  const int n = static_cast<int>(p.size());
  double lo = 1e300, hi = -1e300;
  for (const NavPoint& q : p) {
    lo = std::min({lo, q.x, q.y});
    hi = std::max({hi, q.x, q.y});
  }
  auto beside = [&](int i) {
    const NavPoint a = p[i], b = p[(i + 1) % n];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    if (len == 0.0) return;
    const double nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
    for (double along : {0.0, 0.37, 1.0})
      for (double off : {0.0, -1.0, 9.99, 10.0001, -30.0})
        t.push_back({a.x + along * (b.x - a.x) + off * nx, a.y + along * (b.y - a.y) + off * ny});
  };
  for (int i = 0; i < n; i += every) beside(i);
  for (int i : {n - 2, n - 1, 0}) beside(i);
  std::uniform_real_distribution<double> inside(lo - 0.5 * (hi - lo), hi + 0.5 * (hi - lo));
  for (int i = 0; i < 30; ++i) t.push_back({inside(random), inside(random)});
  for (NavPoint far : {NavPoint{1e5, -3e4}, NavPoint{-2e8, 5e8}, NavPoint{9.9e8, 9.9e8}, NavPoint{0.5, 0.5}})
    t.push_back(far);
  return t;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

void ExpectSameAsFullSearch(const Loop& p, const std::vector<NavPoint>& track, const std::string& name,
                            std::initializer_list<double> widths = {10.0, 2.0, kNaN, kInf}) {
  const int n = static_cast<int>(p.size());
  for (double width : widths) {
    int differences = 0;
    for (const NavPoint& v : track) {
      const NavLoopNearest full = FindLoopNearestExhaustive(p.data(), n, v, width);
      const NavLoopNearest fast = FindLoopNearest(p.data(), n, v, width);
      if (full.vertex != fast.vertex || full.edge != fast.edge) {
        if (++differences <= 5)
          ADD_FAILURE() << name << " width " << width << " at (" << v.x << ", " << v.y << "): vertex " << fast.vertex
                        << " edge " << fast.edge << ", the full search gives " << full.vertex << " " << full.edge;
      }
    }
  }
}

TEST(NavLoopSearchTest, SameAsTheFullSearchOnVariedLoops) {
  std::mt19937 random(25);
  struct Case {
    std::string name;
    Loop loop;
    int every;
  };
  const std::vector<Case> cases = {
      {"circle", Circle(3600, 1432.5), 900},
      {"hairpin", Hairpin(), 200},
      {"star", Star(random), 600},
      {"square", Square(100), 7},
  };
  for (const Case& c : cases) ExpectSameAsFullSearch(c.loop, Track(c.loop, c.every, random), c.name);
}

TEST(NavLoopSearchTest, TiesGoToTheFirstVertexAndTheClosingEdgeCounts) {
  const Loop p = Square(100);
  const int n = static_cast<int>(p.size());
  // Halfway between points 50 and 51; the centre, equally far from the
  // middles of the four sides (points 50, 150, 250 and 350).
  EXPECT_EQ(FindLoopNearest(p.data(), n, {50.5, 0.5}, 10.0).vertex, 50);
  EXPECT_EQ(FindLoopNearest(p.data(), n, {50.0, 50.0}, 10.0).vertex, 50);
  // Beside the edge from the last point (0, 1) back to point 0.
  const NavLoopNearest closing = FindLoopNearest(p.data(), n, {0.5, 0.5}, 10.0);
  EXPECT_EQ(closing.edge, 0);
  EXPECT_EQ(FindLoopNearest(p.data(), n, {-0.5, 0.5}, 10.0).edge, n - 1);
  EXPECT_EQ(FindLoopNearest(p.data(), n, {-0.5, 0.5}, 10.0).vertex, 0);
}

TEST(NavLoopSearchTest, PointsThatAreNotNumbersOrFarOut) {
  std::mt19937 random(7);
  const double nan = kNaN, inf = kInf;
  Loop holes = Circle(3000, 500.0);
  for (int i = 10; i < 3000; i += 97) holes[i] = {nan, holes[i].y};
  for (int i = 64; i < 96; ++i) holes[i] = {nan, nan};
  Loop endless = Circle(3000, 500.0);
  endless[1234] = {inf, 0.0};
  Loop huge = Circle(3000, 500.0);
  huge[2000] = {0.0, 2e9};
  for (const auto& [name, loop] : {std::pair{"gaps", holes}, std::pair{"infinite", endless}, std::pair{"huge", huge}}) {
    std::vector<NavPoint> track = Track(loop, 300, random);
    track.push_back({nan, 0.0});
    track.push_back({inf, inf});
    track.push_back({3e9, 0.0});
    ExpectSameAsFullSearch(loop, track, name, {10.0, kInf});
  }
  const Loop allGone(200, NavPoint{nan, nan});
  const NavLoopNearest none = FindLoopNearest(allGone.data(), 200, {0.0, 0.0}, 10.0);
  EXPECT_EQ(none.vertex, -1);
  EXPECT_EQ(none.edge, -1);
}

// The engine guiding round a loop: at every fix its nearest vertex and
// segment are the full search's, through jumps and across the closing edge.
class NavLoopGuidanceTest : public NavEngineTest {};

TEST_F(NavLoopGuidanceTest, EngineFollowsTheFullSearch) {
  ASSERT_EQ(Open(ModeBoundaryLoop), 0);
  const Loop loop = Hairpin();
  const int n = static_cast<int>(loop.size());
  std::copy(loop.begin(), loop.end(), Buffers().boundaryPoints);
  State().boundaryCount = n;
  Buffers().linePoints = Buffers().boundaryPoints;
  State().lineCount = n;
  State().stateFlags = LineReady | BoundaryTrimmed;
  struct Leg {
    double x0, y0, x1, y1, heading;
  } legs[] = {
      {10, 1.0, 300, 1.0, 90},         // between the two close sides
      {1700, 2.5, 1500, 2.5, 270},     // a jump, then back against the line
      {1950, -40.1, 1980, -40.1, 90},  // inside the narrow inlet
      {-1.0, -30, -1.0, 2.9, 0},       // up the west side and over the closing edge
      {5000, 5000, 5100, 5000, 90},    // far from every edge
  };
  int fixes = 0;
  for (const Leg& leg : legs) {
    for (int i = 0; i <= 20; ++i, ++fixes) {
      Fix(leg.x0 + (leg.x1 - leg.x0) * i / 20, leg.y0 + (leg.y1 - leg.y0) * i / 20, leg.heading);
      const NavPoint v{NavEngineSegment().toLocalX(State().longitude), NavEngineSegment().toLocalY(State().latitude)};
      const NavLoopNearest full = FindLoopNearestExhaustive(loop.data(), n, v, 10.0);
      ASSERT_EQ(State().nearestIndex, full.vertex) << fixes;
      if (full.edge >= 0) {
        const int s = State().segmentIndex, d = State().segmentDirection;
        EXPECT_TRUE((s == full.edge && d == 1) || (s == (full.edge + 1) % n && d == -1)) << fixes;
        EXPECT_LT(std::fabs(State().crossTrackError), 10.0) << fixes;
      }
    }
  }
}

}  // namespace
