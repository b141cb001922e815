/*
 * Drives a simulated vehicle through pivot and last-pass guidance and checks the engine's shared
 * state after the fixes. The pivot tests cover recording, fitting and the choice of circle; the
 * last of them writes the circle into the state directly, so it does not depend on the fit. The
 * last-pass tests first record a pass or mark a line, then check the line built from it or
 * restored. Positions are local metres with x east and y north, and headings are degrees clockwise
 * from north.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "guidance/engine/nav_engine_internal.h"
#include "guidance/patterns/nav_patterns_test_env.h"
#include "guidance/patterns/nav_patterns.h"
#include "platform/clock.h"

namespace {

class NavPivotTest : public NavEngineTest {
 protected:
  // Marks A, drives an arc of `degrees` around (0, 0), marks B.
  bool RecordArc(double radius, double degrees, double step) {
    // Returns false instead of asserting, because gtest's ASSERT macros need a void function;
    // callers wrap the call in ASSERT_TRUE.
    if (Open(ModePivot, 10.0) != 0) return false;
    Fix(0, radius, 90);
    zephalNav::markA();
    for (double a = 0; a <= degrees; a += step) {
      const double t = a * std::numbers::pi / 180.0;
      // Clockwise from north, so the heading is the bearing plus 90 degrees. The steps used below,
      // 2 degrees at 400 m and 0.2 at 6000 m, put fixes about 14 m and 21 m apart, above the 10 m
      // recording spacing.
      Fix(radius * std::sin(t), radius * std::cos(t), a + 90.0);
    }
    zephalNav::markB();
    return true;
  }
};

TEST_F(NavPivotTest, FitsTheDrivenCircleAndRefusesAHugeOne) {
  ASSERT_TRUE(RecordArc(400.0, 120.0, 2.0));
  ASSERT_NE(State().stateFlags & LineReady, 0u);
  EXPECT_NEAR(State().pivotRadius, 400.0, 1.0);
  EXPECT_EQ(State().pivotRadiusFitted, State().pivotRadius);
  EXPECT_NEAR(frame_.toLocalX(State().pivotCentreLongitude), 0.0, 1.0);
  EXPECT_NEAR(frame_.toLocalY(State().pivotCentreLatitude), 0.0, 1.0);
  // The fit frees the recorded points once it has read them.
  EXPECT_EQ(Buffers().pivotPoints, nullptr);

  ResetNavEngineForTests();
  engine_ = std::make_unique<zephalNav>();
  // A radius of 6000 m exceeds the 5000 m limit, so the fit refuses it and the engine waits for A
  // again.
  ASSERT_TRUE(RecordArc(6000.0, 20.0, 0.2));
  EXPECT_EQ(State().stateFlags & LineReady, 0u);
  EXPECT_NE(State().stateFlags & WaitA, 0u);
}

TEST_F(NavPivotTest, RecordsPointsTenMetresApart) {
  ASSERT_EQ(Open(ModePivot, 10.0), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  // Stored are 0, 10.0001 and 20.0002. 9.9 is too close to 0, and 19.9 is only 9.8999 past the
  // last stored point. The extra 0.0001 keeps rounding in the conversion to latitude and back from
  // dropping a point.
  const double ys[] = {0.0, 9.9, 10.0001, 19.9, 20.0002};
  for (double y : ys) Fix(0, y, 0);
  EXPECT_EQ(Buffers().pivotCount, 3);
}

TEST_F(NavPivotTest, PicksTheCircleAndSignsTheCrossTrack) {
  ASSERT_EQ(Open(ModePivot, 10.0), 0);
  NavState& s = State();
  s.pivotCentreLatitude = frame_.toLatitude(0.0);
  s.pivotCentreLongitude = frame_.toLongitude(0.0);
  s.pivotRadius = s.pivotRadiusFitted = 100.0;
  // Replaces all flags, so NoPass is clear and the search for a circle may run.
  s.stateFlags = LineReady;
  struct Case {
    double x, heading;
    int pass;
    double crossTrack;
  } cases[] = {
      {73.0, 180.0, 3, -3.0},   // clockwise, 3 m outside circle 3 (r = 70): centre on the right
      {104.9, 180.0, 0, -4.9},  // outside, clockwise: centre on the right
      {104.9, 0.0, 0, 4.9},     // outside, counter-clockwise: centre on the left
      {69.0, 180.0, 3, 1.0},    // 1 m inside circle 3, clockwise
      {69.0, 0.0, 3, -1.0},     // the same counter-clockwise
  };
  for (const Case& c : cases) {
    // Each case starts from the outer circle, so none depends on the pass the previous one chose.
    s.passNumber = 0;
    Fix(c.x, 0.0, c.heading);
    EXPECT_EQ(s.passNumber, c.pass) << c.x << " " << c.heading;
    EXPECT_NEAR(s.crossTrackError, c.crossTrack, 1e-6) << c.x << " " << c.heading;
    // The tangent line is laid the same way round for every case, yet headings 0 and 180 must both
    // count as aligned with it.
    EXPECT_NEAR(s.headingError, 0.0, 1e-6);
  }
  // The lightbar points lie on the outer circle ahead of the vehicle.
  Fix(69.0, 0.0, 180.0);
  // The vehicle is guided on the circle of 70 m, but the points start at (100, 0) because they use
  // the fitted radius.
  ASSERT_EQ(s.lightbarPointCount, 4);
  for (int i = 0; i < 4; ++i) {
    const double x = frame_.toLocalX(s.lightbarPoints[i][1]), y = frame_.toLocalY(s.lightbarPoints[i][0]);
    EXPECT_NEAR(std::hypot(x, y), 100.0, 1e-6);
    EXPECT_NEAR(y, -static_cast<double>(i), 0.01);  // a metre further south each
  }
}

class NavLastPassGuidanceTest : public NavPatternTest {
 protected:
  void SetUp() override {
    NavPatternTest::SetUp();
    // The last-pass file opened in these tests lies in this folder.
    testing_env::MakeDeviceFolder(CString(u"\\Temp"));
  }
  // Records a previous pass north along x = 0 from y = 0 to 200.
  void RecordPass(std::uint32_t mode, double width) {
    ASSERT_EQ(Open(mode, width), 0);
    ASSERT_TRUE(zephalNav::initLastPass(u"\\Temp\\field.lp", false, nullptr));
    Fix(0, 0, 0);
    zephalNav::setLastPassRecording(true);
    DriveNorth(0, 0, 200, 2.5);
    zephalNav::setLastPassRecording(false);
    ASSERT_GT(NavPatterns().lastPass.recordCount(), 60);
  }
};

// The pass lies at x = 0 and the width is 3 m, so the line is expected at x = -3 or x = 3, on the
// side where the vehicle drives. The second fix is 20 m short of the start of the pass.
TEST_F(NavLastPassGuidanceTest, FollowsThePreviousPassOneWidthOver) {
  RecordPass(ModeLastPass, 3.0);
  ASSERT_NE(State().stateFlags & LastPassActive, 0u);
  platform::AdvanceVirtualClock(2000);
  Fix(-3.0, 100, 180);
  ASSERT_GE(State().lineCount, 20);
  for (int i = 0; i < State().lineCount; ++i) EXPECT_NEAR(Buffers().linePoints[i].x, -3.0, 1e-6);
  EXPECT_NEAR(State().crossTrackError, 0.0, 1e-6);
  // A pass met only by the line 35 m ahead (the end of a headland turn).
  platform::AdvanceVirtualClock(2000);
  Fix(3.0, -20, 0);
  ASSERT_GE(State().lineCount, 2);
  EXPECT_NEAR(Buffers().linePoints[0].x, 3.0, 1e-6);
  EXPECT_NEAR(State().crossTrackError, 0.0, 1e-6);
}

TEST_F(NavLastPassGuidanceTest, LeavingPutsTheStraightLineBack) {
  ASSERT_EQ(Open(ModeStraightRecorded, 3.0), 0);
  MarkLineNorth(50, 2);
  ASSERT_TRUE(zephalNav::initLastPass(u"\\Temp\\field.lp", false, nullptr));
  // Copies, because the buffer is overwritten below and its contents are compared with these
  // afterwards.
  const NavPoint a = Buffers().linePoints[0], b = Buffers().linePoints[1];
  zephalNav::enterLastPassMode();
  EXPECT_EQ(zephalNav::getModeBits(), static_cast<std::uint32_t>(ModeLastPass));
  std::uint32_t code = 0;
  zephalNav::getButtonCodes(&code, nullptr);
  EXPECT_EQ(code, 20u);
  // Spoils the first point, so the comparison at the end passes only if leaving the mode really
  // writes the line back.
  Buffers().linePoints[0] = {99, 99};
  zephalNav::pressButton(0);
  EXPECT_EQ(zephalNav::getModeBits(), static_cast<std::uint32_t>(ModeStraightRecorded));
  EXPECT_EQ(State().stateFlags & LastPassActive, 0u);
  EXPECT_EQ(State().lineCount, 2);
  EXPECT_DOUBLE_EQ(Buffers().linePoints[0].y, a.y);
  EXPECT_DOUBLE_EQ(Buffers().linePoints[1].y, b.y);
}

}  // namespace
