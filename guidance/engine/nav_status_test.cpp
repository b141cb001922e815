/*
 * Checks that a guidance run written to a job file comes back the same, and that the byte codec
 * beneath keeps its layout. The fixture tests share the engine's static state: they build a run,
 * save it, call Reopen to discard what is in memory, then open the job by name and compare. Points
 * and state are copied out before the engine is torn down. Some checks read raw bytes at fixed
 * offsets, so a matching mistake in encoder and decoder still shows.
 */
#include <cstring>
#include <string>
#include <vector>

#include "guidance/engine/nav_state_codec.h"
#include "guidance/engine/zephal_nav_test_env.h"

namespace {

using platform::test::MessageBoxes;

constexpr const char16_t* kJob = u"\\Jobs\\north.htj";

class NavStatusTest : public NavEngineTest {
 protected:
  // A curve recorded from A to B and a few fixes beside it.
  void RecordCurve() {
    // A fatal assertion in a helper leaves only the helper, so the calling test would carry on
    // without a recorded curve.
    ASSERT_EQ(Open(ModeCurve, 10.0), 0);
    Fix(0, 0, 0);
    zephalNav::markA();
    // 21 points, 5 m of arc apart, on a circle of radius 100 m centred at (100, 0). The angle runs
    // from 0 to 1 radian, so the last point is near (45.97, 84.15).
    for (int i = 0; i <= 20; ++i) {
      const double a = i * 0.05;
      Fix(100.0 * (1 - std::cos(a)), 100.0 * std::sin(a), NavDeg(a));
    }
    zephalNav::markB();
    // This fix is sqrt(95² + 40²) = 103.08 m from the centre, so about 3.08 m outside the curve,
    // which gives the tests a cross-track error well away from zero.
    Fix(5, 40, 10);
  }
  std::string FileBytes() { return testing_env::ReadDeviceFile(CString(kJob)); }
  void WriteBytes(const std::string& bytes) { testing_env::WriteDeviceFile(CString(kJob), bytes); }
  // Returns a copy, because close drops the line buffer and a pointer into it would not outlive
  // Reopen.
  std::vector<NavPoint> Line() {
    return std::vector<NavPoint>(Buffers().linePoints, Buffers().linePoints + State().lineCount);
  }
  // Closes the run before the static state is reset, so what a later open restores can come only
  // from the file.
  void Reopen() {
    zephalNav::close(nullptr);
    ResetNavEngineForTests();
    engine_ = std::make_unique<zephalNav>();
    ASSERT_TRUE(engine_->setLanguage("English"));
  }
};

TEST_F(NavStatusTest, SavesAtFixedOffsetsAndResumesTheLine) {
  RecordCurve();
  testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
  ASSERT_TRUE(zephalNav::saveStatus(kJob));
  const std::vector<NavPoint> line = Line();
  const double xteBefore = State().crossTrackError;
  const int contour = State().contourCount, base = State().baseLineCount;
  const std::uint32_t flags = State().stateFlags;
  const std::string bytes = FileBytes();
  // An 800-byte state, 16 bytes for the reference latitude and longitude, then 16 bytes for each
  // point. This run has no boundary, so only three point lists add to the size.
  ASSERT_EQ(bytes.size(), 800u + 16u + 16u * (line.size() + contour + base));
  const auto* d = reinterpret_cast<const std::uint8_t*>(bytes.data());
  EXPECT_EQ(GetLe32(d + 0), 8u);
  EXPECT_EQ(GetLe32(d + 4), static_cast<std::uint32_t>(ModeCurve));
  // The mode is stored twice: at offset 4 as modesAtOpen and here inside the configuration,
  // between the swath width at 712 and the unit factor at 728.
  EXPECT_EQ(GetLe32(d + 720), static_cast<std::uint32_t>(ModeCurve));
  EXPECT_EQ(GetLeDouble(d + 712), 10.0);
  EXPECT_EQ(GetLeDouble(d + 728), 1.0);
  EXPECT_EQ(static_cast<std::int32_t>(GetLe32(d + 700)), -1);
  EXPECT_EQ(static_cast<std::int32_t>(GetLe32(d + 92)), static_cast<std::int32_t>(line.size()));
  EXPECT_NE(GetLe32(d + 88), 0u);   // line present
  EXPECT_NE(GetLe32(d + 124), 0u);  // contour present
  EXPECT_NE(GetLe32(d + 132), 0u);  // base line present
  EXPECT_EQ(GetLe32(d + 140), 0u);  // no boundary
  EXPECT_EQ(GetLe32(d + 120), 0u);  // hooks never written
  EXPECT_EQ(GetLe32(d + 516), flags);
  EXPECT_EQ(GetLeDouble(d + 800), NavRad(45.0));
  EXPECT_EQ(GetLeDouble(d + 808), NavRad(-93.0));
  EXPECT_EQ(GetLeDouble(d + 816), line[0].x);

  Reopen();
  const NavConfig c = Config(ModeStraightRecorded);  // the file's mode wins
  ASSERT_EQ(zephalNav::open(&c, kJob), 0);
  EXPECT_EQ(zephalNav::getModeBits(), static_cast<std::uint32_t>(ModeCurve));
  EXPECT_EQ(State().stateFlags & ~0u, flags);
  ASSERT_EQ(State().lineCount, static_cast<int>(line.size()));
  EXPECT_EQ(State().contourCount, contour);
  EXPECT_EQ(State().baseLineCount, base);
  for (std::size_t i = 0; i < line.size(); ++i) {
    EXPECT_EQ(Buffers().linePoints[i].x, line[i].x);
    EXPECT_EQ(Buffers().linePoints[i].y, line[i].y);
  }
  double lat = 0, lon = 0;
  zephalNav::getReferencePoint(&lat, &lon);
  EXPECT_EQ(lat, NavRad(45.0));
  // The resumed run guides as before.
  Fix(5, 40, 10);
  int pass = 0;
  double xte = 0, he = 0;
  zephalNav::getCurrentLine(&pass, &xte, &he);
  EXPECT_EQ(pass, 1);
  // The error is worked out again from the restored points, hence a tolerance, where the stored
  // doubles above must match exactly.
  EXPECT_NEAR(xte, xteBefore, 1e-9);
  EXPECT_LT(xte, -1.0);
  std::uint32_t c0 = 0;
  EXPECT_EQ(zephalNav::getButtonCodes(&c0, nullptr), 0);
}

TEST_F(NavStatusTest, StraightLineResumesWithItsPass) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0), 0);
  testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
  zephalNav::setJobFileName(kJob);
  Fix(0, 0, 0);
  zephalNav::pressButton(0);  // mark A, saved
  for (int y = 0; y <= 30; y += 3) Fix(0, y, 0);
  zephalNav::markB();
  // With a 10 m swath the passes lie at x = 0, 10, 20, 30. x = 26 is nearest to 30, which is pass
  // 3, and 26 - 30 gives the cross-track error of -4 expected at the end.
  Fix(26, 40, 0);
  ASSERT_EQ(State().passNumber, 3);
  const std::vector<NavPoint> line = Line();
  zephalNav::close(nullptr);  // saves to the job file
  Reopen();
  const NavConfig c = Config(ModeStraightRecorded);
  ASSERT_EQ(zephalNav::open(&c, kJob), 0);
  // Checked before any new fix arrives, so the pass number must come from the file and not from
  // fresh guidance.
  EXPECT_EQ(State().passNumber, 3);
  ASSERT_EQ(State().lineCount, 2);
  EXPECT_NEAR(Buffers().linePoints[0].x, line[0].x, 1e-9);
  EXPECT_NEAR(Buffers().linePoints[1].y, line[1].y, 1e-9);
  Fix(26, 50, 0);
  EXPECT_EQ(State().passNumber, 3);
  EXPECT_NEAR(State().crossTrackError, -4.0, 1e-6);
}

TEST_F(NavStatusTest, BoundaryAndContourComeBackInTheirBuffers) {
  ASSERT_EQ(Open(ModeLandsAuto, 10.0), 0);
  // The points go straight into the buffers, and the counts set below tell the save how many to
  // write. Boundary points vary in x and contour points in y, so lists restored into each other's
  // buffers would fail the checks.
  for (int i = 0; i < 5; ++i) Buffers().boundaryPoints[i] = {100.0 + i, 0.0};
  for (int i = 0; i < 3; ++i) Buffers().contourPoints[i] = {0.0, 200.0 + i};
  State().boundaryCount = 5;
  State().contourCount = 3;
  testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
  ASSERT_TRUE(zephalNav::saveStatus(kJob));
  Reopen();
  const NavConfig c = Config(ModeLandsAuto);
  ASSERT_EQ(zephalNav::open(&c, kJob), 0);
  ASSERT_EQ(State().boundaryCount, 5);
  ASSERT_EQ(State().contourCount, 3);
  EXPECT_EQ(Buffers().boundaryPoints[4].x, 104.0);
  EXPECT_EQ(Buffers().contourPoints[2].y, 202.0);
}

TEST_F(NavStatusTest, LightbarSettingsOfTheRunWin) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0, true), 0);
  testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
  ASSERT_TRUE(zephalNav::saveStatus(kJob));
  Reopen();
  // The file was saved with the lightbar on and the run is opened with it off. Here the caller's
  // configuration wins, unlike the mode bits, which come from the file.
  const NavConfig c = Config(ModeStraightRecorded, 10.0, false);
  ASSERT_EQ(zephalNav::open(&c, kJob), 0);
  EXPECT_EQ(State().config.lightbarEnabled, 0);
}

TEST_F(NavStatusTest, BadFilesAreRefusedAndTheStateStays) {
  RecordCurve();
  testing_env::MakeDeviceFolder(CString(u"\\Jobs"));
  ASSERT_TRUE(zephalNav::saveStatus(kJob));
  const std::string good = FileBytes();
  const std::vector<NavPoint> line = Line();
  const NavState before = State();

  // Each case overwrites one 32-bit word of a good file. 5000 exceeds the line capacity of 3600,
  // and 0xFFFFFFFF reads back as a count of -1. The last case writes the version already there, so
  // only the 20 missing bytes, more than one point, make it bad.
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    bool truncate;
    const char16_t* message;
  } cases[] = {
      {"version 7", 0, 7, false, u"Job file of an older version."},
      {"line count above its buffer", 92, 5000, false, u"Error: Could not open job file."},
      {"negative contour count", 128, 0xFFFFFFFFu, false, u"Error: Could not open job file."},
      {"file cut short", 0, 8, true, u"Error: Could not open job file."},
  };
  for (const Case& c : cases) {
    std::string bytes = good;
    PutLe32(reinterpret_cast<std::uint8_t*>(bytes.data()) + c.at, c.value);
    if (c.truncate) bytes.resize(bytes.size() - 20);
    WriteBytes(bytes);
    const std::size_t boxes = MessageBoxes().size();
    EXPECT_FALSE(zephalNav::loadJob(kJob)) << c.what;
    // Fatal, because back() below needs a box to read and must not pick up one left by an earlier
    // case.
    ASSERT_EQ(MessageBoxes().size(), boxes + 1) << c.what;
    EXPECT_EQ(MessageBoxes().back().text, CString(c.message)) << c.what;
    EXPECT_EQ(State().lineCount, before.lineCount) << c.what;
    EXPECT_EQ(State().stateFlags, before.stateFlags) << c.what;
    EXPECT_EQ(State().contourCount, before.contourCount) << c.what;
    // loadJob has to check the whole file before it touches the buffers; a partly applied load
    // would show up here.
    EXPECT_EQ(std::memcmp(Buffers().linePoints, line.data(), line.size() * sizeof(NavPoint)), 0) << c.what;
  }
  // Opening a run from a refused file fails with 2.
  Reopen();
  std::string old = good;
  PutLe32(reinterpret_cast<std::uint8_t*>(old.data()), 7);
  WriteBytes(old);
  const NavConfig c = Config(ModeCurve);
  // A refused file and a missing one both give 2; only the message box tells them apart.
  EXPECT_EQ(zephalNav::open(&c, kJob), 2);
  EXPECT_FALSE(zephalNav::isOpen());
  EXPECT_EQ(zephalNav::open(&c, u"\\Jobs\\missing.htj"), 2);
  EXPECT_EQ(MessageBoxes().back().text, CString(u"Error: Could not open job file."));
}

TEST_F(NavStatusTest, CloseWithoutANameWritesNothing) {
  RecordCurve();
  zephalNav::close(nullptr);
  EXPECT_EQ(Buffers().linePoints, nullptr);
  EXPECT_EQ(Buffers().contourPoints, nullptr);
  std::string bytes;
  // Relies on the fixture starting without this file, since other tests save under the same name.
  EXPECT_FALSE(platform::ReadWholeFile(CString(kJob), bytes));
}

TEST(NavStateCodecTest, EveryFieldRoundTrips) {
  NavState s;
  s.version = 8;
  s.passNumber = -7;
  s.sideChosen = 1;
  s.sideBearing = 1.25;
  // Last elements of the arrays are used here and for the buttons, so a loop that stops short is
  // caught.
  s.lightbarPoints[19][1] = -0.5;
  s.lightbarPointCount = 20;
  s.stateFlags = 0x1234567;
  s.headlandMarkB = {3.5, -4.5};
  s.config.portName[0] = u'C';
  s.config.swathWidth = 18.288;
  s.config.lightbarPointsMode = 1;
  s.pivotRadiusFitted = 123.25;
  s.buttonCount = 2;
  s.buttons[1].action = 17;
  NavBuffers b;
  NavPoint p[1];
  // Only whether the pointer is set reaches the file, as a mark of 1 or 0; the address itself does
  // not.
  b.boundaryPoints = p;
  std::uint8_t bytes[kNavStateFileSize];
  EncodeNavState(s, b, bytes);
  EXPECT_EQ(GetLe32(bytes + 140), 1u);
  EXPECT_EQ(GetLe32(bytes + 88), 0u);
  EXPECT_EQ(GetLeDouble(bytes + 792), 123.25);
  // The flags are single bytes: the unit factor fills 728 to 735, lightbarEnabled takes 736 and
  // lightbarPointsMode 737.
  EXPECT_EQ(bytes[737], 1);
  NavState back;
  NavBufferMarks marks;
  DecodeNavState(bytes, back, marks);
  EXPECT_TRUE(marks.boundaryPoints);
  EXPECT_FALSE(marks.linePoints);
  EXPECT_EQ(back.passNumber, -7);
  EXPECT_EQ(back.sideBearing, 1.25);
  EXPECT_EQ(back.lightbarPoints[19][1], -0.5);
  EXPECT_EQ(back.stateFlags, 0x1234567u);
  EXPECT_EQ(back.headlandMarkB.y, -4.5);
  EXPECT_EQ(back.config.portName[0], u'C');
  EXPECT_EQ(back.config.swathWidth, 18.288);
  EXPECT_EQ(back.buttons[1].action, 17u);
}

}  // namespace
