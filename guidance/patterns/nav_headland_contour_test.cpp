/*
 * Drives the engine with position fixes and button presses through the headland, contour and curve
 * modes, then checks the flags, points and errors it leaves in its shared state. The headland
 * tests walk through eight presses in a fixed order, since each press acts on the state left by
 * the one before. The contour and curve tests first mark a line north from the origin and then
 * place the vehicle beside it. A further fix is given where the cross-track error must reflect a
 * changed line.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "guidance/patterns/nav_patterns_test_env.h"
#include "platform/clock.h"

namespace {

using platform::test::MessageBoxes;

class NavHeadlandTest : public NavPatternTest {
 protected:
  // The code is read before the press, because the press moves the engine on to its next state and
  // changes the buttons.
  std::uint32_t Press(double x, double y, double heading) {
    Fix(x, y, heading);
    std::uint32_t code = 0;
    zephalNav::getButtonCodes(&code, nullptr);
    zephalNav::pressButton(0);
    return code;
  }
};

TEST_F(NavHeadlandTest, ARectangularFieldGivesAnAreaInsideItsHeadlands) {
  ASSERT_EQ(Open(ModeHeadlands, 10.0), 0);
  EXPECT_EQ(Press(0, 0, 0), 6u);       // first headland, start
  EXPECT_EQ(Press(0, 100, 0), 7u);     // first headland, end
  // Three metres to the right of the line tell the engine on which side the field lies.
  EXPECT_EQ(Press(3, 100, 90), 10u);   // off the line into the field
  EXPECT_EQ(Press(5, 0, 90), 0u);      // A
  EXPECT_EQ(Press(195, 0, 90), 10u);   // B
  EXPECT_EQ(Press(200, 0, 0), 10u);    // second headland, start
  EXPECT_EQ(Press(200, 100, 0), 10u);  // second headland, end
  EXPECT_EQ(Press(197, 50, 0), 10u);   // the area
  const NavState& s = State();
  EXPECT_NE(s.stateFlags & AreaReady, 0u);
  EXPECT_NE(s.stateFlags & LineReady, 0u);
  EXPECT_EQ(s.stateFlags & (Headland1Start | Headland2Done | HeadlandWaitA | HeadlandWaitB), 0u);
  ASSERT_EQ(s.boundaryCount, 4);
  // The inner lines lie 1.5 widths, or 15 m, inside headlands at x = 0 and x = 200, which gives 15
  // and 185. They are cut by the line through A and B at y = 0 and by the line joining the
  // headland ends at y = 100.
  const NavPoint expected[4] = {{15, 100}, {15, 0}, {185, 0}, {185, 100}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(Buffers().boundaryPoints[k].x, expected[k].x, 1e-6) << k;
    EXPECT_NEAR(Buffers().boundaryPoints[k].y, expected[k].y, 1e-6) << k;
  }
  EXPECT_NE(GetFileAttributesW(u"\\Work\\znav.htb_fld"), INVALID_FILE_ATTRIBUTES);
  // On the next pass the line is clipped to the area and the headland is
  // counted down.
  Fix(100, 10.5, 90);
  EXPECT_EQ(State().passNumber, 1);
  EXPECT_NE(State().stateFlags & HeadlandShown, 0u);
  // From x = 100 the vehicle has 85 m to go to the inner line at x = 185.
  EXPECT_NEAR(zephalNav::getHeadlandDistance(), 85.0, 0.01);
}

TEST_F(NavHeadlandTest, MarksWithoutMovingGiveTheParallelLinesError) {
  ASSERT_EQ(Open(ModeHeadlands, 10.0), 0);
  // Seven presses at one spot give lines of no length. The eighth tries to cut them, and no corner
  // can be found.
  for (int i = 0; i < 7; ++i) Press(0, 0, 0);
  const std::size_t shown = MessageBoxes().size();
  Press(0, 0, 0);
  ASSERT_EQ(MessageBoxes().size(), shown + 1);
  EXPECT_EQ(MessageBoxes().back().text, u"Error computing headlands boundary");
  // The last step's flag is cleared before the corners are computed, so it is gone even though
  // neither a line nor an area came out.
  EXPECT_EQ(State().stateFlags & (LineReady | AreaReady | Headland2Done), 0u);
}

using NavContourTest = NavPatternTest;

TEST_F(NavContourTest, AutoContourPassBecomesTheNextLineOrientedLikeTheLast) {
  ASSERT_EQ(Open(ModeContourAuto, 10.0), 0);
  MarkLineNorth(100, 4);
  ASSERT_NE(State().stateFlags & PassIdle, 0u);
  Fix(5, 104, 90);
  EXPECT_NE(State().stateFlags & PassIdle, 0u);  // beyond the line's end: nothing starts
  for (double y = 100; y >= 0; y -= 4) Fix(10 + 0.01 * y, y, 180);
  EXPECT_NE(State().stateFlags & PassRecording, 0u);
  // Four metres beyond the start of the marked line the vehicle is no longer beside it, and the
  // pass ends itself.
  Fix(10, -4, 180);
  ASSERT_NE(State().stateFlags & PassIdle, 0u);
  const NavPoint* p = Buffers().linePoints;
  const int n = State().lineCount;
  ASSERT_GT(n, 20);
  // The pass was driven south, but the stored line runs north like the one it replaces.
  EXPECT_LT(p[0].y, p[n - 1].y);
  EXPECT_NEAR(p[n / 2].x, 10.5, 0.2);
}

TEST_F(NavContourTest, ManualContourWaitsForItsButtons) {
  ASSERT_EQ(Open(ModeContourManual, 10.0), 0);
  MarkLineNorth(100, 4);
  for (double y = 100; y >= 0; y -= 4) Fix(10, y, 180);
  EXPECT_EQ(State().stateFlags & PassRecording, 0u);
  std::uint32_t code = 0;
  zephalNav::getButtonCodes(&code, nullptr);
  ASSERT_EQ(code, 4u);
  zephalNav::pressButton(0);
  // Runs 20 m past the end of the marked line at y = 100. A manual pass keeps recording there
  // until its button is pressed.
  for (double y = 0; y <= 120; y += 4) Fix(10, y, 0);
  EXPECT_NE(State().stateFlags & PassRecording, 0u);
  zephalNav::pressButton(0);
  EXPECT_NE(State().stateFlags & PassIdle, 0u);
  EXPECT_NEAR(Buffers().linePoints[0].x, 10.0, 1e-6);
}

// The alignment through the vehicle moves a straight line across to it; a
// contour line of every contour mode stays as it was driven, point for point.
TEST_F(NavContourTest, AlignmentMovesAStraightLineAndLeavesAContourWhole) {
  struct Case {
    NavMode mode;
    bool moves;
  } cases[] = {{ModeContourAuto, false}, {ModeContourAutoStart, false}, {ModeContourManual, false},
               {ModeGrowContour, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(Open(c.mode, 10.0), 0);
    MarkLineNorth(40, 2);
    Fix(3, 20, 0);
    const std::vector<NavPoint> before(Buffers().linePoints, Buffers().linePoints + State().lineCount);
    ASSERT_GE(before.size(), 2u);
    zephalNav::growContourSwath();
    // The alignment changes the line, and this fix makes the engine measure against it. The
    // vehicle is 3 m off, less than half the 10 m width, so a contour stays on pass 0 with an
    // error of 3.
    Fix(3, 22, 0);
    ASSERT_EQ(State().lineCount, static_cast<int>(before.size()));
    for (size_t k = 0; k < before.size(); ++k) {
      EXPECT_NEAR(Buffers().linePoints[k].x, c.moves ? 3.0 : before[k].x, 1e-6) << k;
      EXPECT_NEAR(Buffers().linePoints[k].y, before[k].y, 1e-6) << k;
    }
    EXPECT_NEAR(State().crossTrackError, c.moves ? 0.0 : 3.0, 1e-6);
    EXPECT_EQ(State().passNumber, 0);
    // Closing lets the next mode start from a newly opened engine.
    zephalNav::close(nullptr);
  }
}

class NavCurveTest : public NavPatternTest {
 protected:
  // A curve recorded from A at (0, 0) north to B at (0, 100).
  void RecordCurve() {
    ASSERT_EQ(Open(ModeCurve, 10.0), 0);
    MarkLineNorth(100, 4);
    ASSERT_NE(State().stateFlags & LineReady, 0u);
  }
};

TEST_F(NavCurveTest, StepsWholeWidthsToThePassBesideTheVehicle) {
  RecordCurve();
  Fix(23, 50, 0);
  // The sign depends on the side the engine chose, so only the number of widths is compared: 23 is
  // nearest to the pass at 20.
  EXPECT_EQ(std::abs(State().passNumber), 2);
  EXPECT_NEAR(State().crossTrackError, 3.0, 1e-6);
  Fix(-8, 50, 0);
  // One pass and not three: the count starts again from the recorded curve. The pass lies at -10,
  // and the vehicle at -8 is 2 m to its right.
  EXPECT_EQ(std::abs(State().passNumber), 1);
  EXPECT_NEAR(State().crossTrackError, 2.0, 1e-6);
}

TEST_F(NavCurveTest, AlignmentMovesTheCurveThroughTheVehicleToACentimetre) {
  RecordCurve();
  Fix(-2.347, 50, 0);
  zephalNav::growContourSwath();
  Fix(-2.347, 50, 0);
  EXPECT_EQ(State().passNumber, 0);
  EXPECT_LT(std::fabs(State().crossTrackError), 0.01);
  // The search ends on whole centimetres just past the vehicle, so 2.347 becomes 2.35 and 3 mm of
  // error remain.
  EXPECT_NEAR(State().growShiftTotal, 2.35, 1e-9);
}

}  // namespace
