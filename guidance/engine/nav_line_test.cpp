#include <cmath>

#include "guidance/engine/zephal_nav_test_env.h"

namespace {

std::string g_points;
void CapturePoints(const char* bytes, int count) { g_points.append(bytes, static_cast<std::size_t>(count)); }

TEST(NavAnglesTest, Rules) {
  EXPECT_EQ(normaliseDegrees(-10.0), 350.0);
  EXPECT_EQ(normaliseDegrees(360.0), 0.0);
  EXPECT_NEAR(reverseBearing(NavRad(270.0)), NavRad(90.0), 1e-12);
  EXPECT_EQ(angleDifference(350.0, 10.0), 20.0);
  EXPECT_EQ(angleDifference(10.0, 350.0), -20.0);
  EXPECT_EQ(angleDifference(0.0, 180.0), 180.0);
  EXPECT_NEAR(angleBetween(NavRad(350.0), NavRad(10.0)), NavRad(20.0), 1e-12);
  EXPECT_NEAR(angleBetween(0.0, std::numbers::pi), std::numbers::pi, 1e-12);
  EXPECT_NEAR(angleBetween(std::numbers::pi, 0.0), std::numbers::pi, 1e-12);
  NavPoint x;
  EXPECT_EQ(intersectSegments({0, 0}, {10, 0}, {5, -5}, {5, 5}, &x), 1);
  EXPECT_EQ(x.x, 5.0);
  EXPECT_EQ(intersectSegments({0, 0}, {10, 0}, {15, -5}, {15, 5}, &x), 2);
  EXPECT_EQ(x.x, 15.0);
  EXPECT_EQ(intersectSegments({0, 0}, {10, 0}, {0, 1}, {10, 1}, &x), 0);
}

class NavLineTest : public NavEngineTest {
 protected:
  // Puts a line into the engine's buffer and makes it ready.
  void SetLine(std::initializer_list<NavPoint> points) {
    int i = 0;
    for (const NavPoint& p : points) Buffers().linePoints[i++] = p;
    State().lineCount = i;
    State().stateFlags = LineReady;
    State().segmentIndex = -1;
  }
  void At(double x, double y, double headingDegrees) {
    State().latitude = frame_.toLatitude(y);
    State().longitude = frame_.toLongitude(x);
    State().heading = NavRad(headingDegrees);
  }
};

TEST_F(NavLineTest, SegmentByDirectionAndPosition) {
  ASSERT_EQ(Open(0), 0);
  SetLine({{0, 0}, {0, 100}});
  struct {
    double y, heading;
    int index, direction;
  } cases[] = {{50, 180, 1, -1}, {50, 90, 0, 1}, {50, 0, 0, 1}, {50, 269, 1, -1}};
  for (const auto& c : cases) {
    At(2, c.y, c.heading);
    zephalNav::updateSegment();
    EXPECT_EQ(State().segmentIndex, c.index) << c.heading;
    EXPECT_EQ(State().segmentDirection, c.direction) << c.heading;
  }
  // Ten points north: level with point 5 but not past 4 -> 5, then just past.
  SetLine({{0, 0}, {0, 10}, {0, 20}, {0, 30}, {0, 40}, {0, 50}, {0, 60}, {0, 70}, {0, 80}, {0, 90}});
  At(1, 49.9, 0);
  zephalNav::updateSegment();
  EXPECT_EQ(State().segmentIndex, 4);
  At(1, 50.1, 0);
  zephalNav::updateSegment();
  EXPECT_EQ(State().segmentIndex, 5);
  // Two points at the same distance: the lower index, also where the square
  // root of the squared distance squares back to a larger figure (as for 2).
  struct {
    NavPoint first, second;
    double x, y;
  } ties[] = {{{-5, 0}, {5, 0}, 0, 1}, {{1, 1}, {-1, 1}, 0, 0}, {{1, -1}, {-1, -1}, 0, 0}};
  for (const auto& t : ties) {
    SetLine({t.first, t.second});
    At(t.x, t.y, 90);
    zephalNav::findNearestPoint();
    EXPECT_EQ(State().nearestIndex, 0) << t.first.x << " " << t.first.y;
  }
}

TEST_F(NavLineTest, LightbarPointsAheadOfTheVehicle) {
  const NavConfig c = [] {
    NavConfig k = Config(0, 10.0, true);
    k.lightbarPointsMode = 1;
    return k;
  }();
  zephalNav::setReferencePoint(NavRad(45.0), NavRad(-93.0));
  zephalNav::setLightbarSender(CapturePoints);
  ASSERT_EQ(zephalNav::open(&c, nullptr), 0);
  SetLine({{0, 0}, {0, 10}, {0, 20}});
  zephalNav::restartLightbarPoints();
  g_points.clear();
  At(0.5, 1, 0);
  zephalNav::updateSegment();
  ASSERT_EQ(State().lightbarPointCount, 3);
  EXPECT_NEAR(State().lightbarPoints[2][0], frame_.toLatitude(20), 1e-12);
  // The line is reset, point 0 sent, then point 1 as next and point 2 as the far one.
  EXPECT_EQ(g_points.find("$PQZTS,LBX,RGL\r\n$PQZTS,LBX,SGP,0,"), 0u) << g_points;
  EXPECT_NE(g_points.find("$PQZTS,LBX,SGP,1,"), std::string::npos);
  EXPECT_NE(g_points.find("$PQZTS,LBX,SGP,2,"), std::string::npos);
  EXPECT_LT(g_points.find("SGP,1,"), g_points.find("SGP,2,"));
  // An unchanged segment sends nothing more.
  g_points.clear();
  zephalNav::updateSegment();
  EXPECT_EQ(g_points, "");
}

TEST_F(NavLineTest, LoopFallsBackToTheNearestVertex) {
  ASSERT_EQ(Open(ModeStraightInBoundary, 10.0), 0);
  SetLine({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
  State().stateFlags |= OnBoundary;
  At(3, 50, 0);  // beside the west edge
  zephalNav::updateSegment();
  EXPECT_EQ(State().segmentIndex, 0);
  EXPECT_EQ(State().segmentDirection, 1);
  At(40, 45, 0);  // more than a swath from every edge
  zephalNav::chooseSegmentLoop();
  EXPECT_EQ(State().nearestIndex, 0);
  // The walk of a closed line wraps to 20 points.
  At(3, 50, 0);
  State().segmentIndex = -1;
  zephalNav::updateSegment();
  EXPECT_EQ(State().lightbarPointCount, 20);
}

TEST_F(NavLineTest, ClipToTheBoundaryAndHeadlandDistance) {
  ASSERT_EQ(Open(ModeStraightInBoundary, 10.0), 0);
  const NavPoint field[] = {{0, 0}, {0, 200}, {100, 200}, {100, 0}};
  for (int i = 0; i < 4; ++i) Buffers().boundaryPoints[i] = field[i];
  State().boundaryCount = 4;
  SetLine({{50, 20}, {50, 30}});
  zephalNav::clipLineToBoundary();
  ASSERT_EQ(State().clipResult, 1u);
  EXPECT_NEAR(Buffers().linePoints[0].y, 0.0, 1e-9);
  EXPECT_NEAR(Buffers().linePoints[1].y, 200.0, 1e-9);  // oriented like the line
  SetLine({{150, 20}, {150, 30}});
  zephalNav::clipLineToBoundary();
  EXPECT_EQ(State().clipResult, 2u);

  // The headland ahead through the update: 60 m to the north edge.
  SetLine({{50, 0}, {50, 200}});
  State().stateFlags = LineReady | AreaReady;
  State().clipResult = 1;
  Fix(51, 140, 0);
  EXPECT_TRUE(State().stateFlags & HeadlandShown);
  EXPECT_NEAR(zephalNav::getHeadlandDistance(), std::sqrt(60.0 * 60.0 + 1.0 - 1.0), 0.01);
  Fix(52.5, 140, 0);  // more than 2 m off the line
  EXPECT_FALSE(State().stateFlags & HeadlandShown);
  // Both ends behind: nothing shown.
  At(50, 100, 90);
  EXPECT_EQ(zephalNav::distanceToLineEnd(), 999999.9);
}

TEST_F(NavLineTest, SwathSideFromTheEndsReversesALineRecordedTheOtherWay) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0), 0);
  SetLine({{0, 100}, {0, 0}});
  At(0, 50, 0);
  zephalNav::chooseSwathSide(true, 'L');
  EXPECT_EQ(Buffers().linePoints[0].y, 0.0);
  EXPECT_EQ(Buffers().baseLinePoints[1].y, 100.0);
  EXPECT_EQ(State().sideAngle, -90.0);
  EXPECT_NEAR(State().sideBearing, NavRad(270.0), 1e-12);
  // Without LineReady nothing is reset.
  State().stateFlags = 0;
  Buffers().linePoints[0].x = 7.0;
  zephalNav::resetLine();
  EXPECT_EQ(Buffers().linePoints[0].x, 7.0);
}

TEST_F(NavLineTest, ALongLineCannotBeShiftedAndStaysPut) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0), 0);
  SetLine({{0, 0}, {0, 50}, {0, 100}});
  State().sideChosen = 1;
  State().sideAngle = 90.0;
  At(40, 50, 0);
  zephalNav::stepToNearestPass();
  EXPECT_EQ(Buffers().linePoints[0].x, 0.0);
  EXPECT_EQ(State().passNumber, 0);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Too many points in straight AB line"));
}

}  // namespace
