/*
 * Drives the guidance engine from fixes to its visible results: state, buffers, button labels,
 * display text and the bytes sent to the lightbar. Fixes are given in metres around the reference
 * point and reach the engine as degrees. The engine is process-wide, so the fixture resets it
 * before and after each of its tests, and captured bytes pile up until a test clears them. A
 * recorded straight line needs a fixed order: open, a fix, mark A, at least 10 m of driving, mark
 * B. The last two tests leave the engine closed and exercise the separate Beamrow port.
 */
#include "guidance/engine/zephal_nav.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/serial/serial_port.h"
#include "foundation/settings/app_settings.h"
#include "guidance/engine/zephal_nav_test_env.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/serial.h"

namespace {

using platform::test::MessageBoxes;

// A positive error, with the vehicle right of the line, reads L, the side on which the line lies.
// The factor applies before the range check: 30 m * 3.28084 is 98.4 and shows as 98, but 31 m
// gives 101.7, too wide for two digits, and becomes ++.
TEST(NavTextsTest, ErrorAndPassTexts) {
  struct {
    double xte, factor;
    const char* text;
  } errors[] = {{0.3, 1.0, " 0L"},  {0.0, 1.0, " 0 "},     {-12.6, 1.0, "13R"}, {-150.0, 1.0, "++R"},
                {31.0, 3.28084, "++L"}, {30.0, 3.28084, "98L"}, {99.0, 1.0, "99L"}};
  for (const auto& e : errors) EXPECT_EQ(FormatNavErrorText(e.xte, e.factor), e.text) << e.xte;
  // Pass numbers from zero up are shown one higher, so 998 reads 999 and 999 would need four
  // characters and turns into +++. Negative numbers are shown as they are, except that -150 does
  // not fit with its sign and loses it.
  struct {
    int pass;
    const char* text;
  } passes[] = {{-1, " -1"}, {0, "  1"}, {-150, "150"}, {999, "+++"}, {998, "999"}, {-99, "-99"}};
  for (const auto& p : passes) EXPECT_EQ(FormatNavPassText(p.pass), p.text) << p.pass;
}

// ModeNoGuidance opens successfully, yet its fixes are not counted. The count survives close, so
// it still reads 1 after the last fix, while the pointer to the line buffer is null again.
TEST_F(NavEngineTest, UpdateOutsideARunChangesNothing) {
  Fix(0, 0, 0);
  EXPECT_EQ(State().fixCount, 0u);
  ASSERT_EQ(Open(ModeNoGuidance), 0);
  Fix(0, 0, 0);
  EXPECT_EQ(State().fixCount, 0u);
  zephalNav::close(nullptr);
  ASSERT_EQ(Open(ModeStraightRecorded), 0);
  Fix(0, 0, 0);
  EXPECT_EQ(State().fixCount, 1u);
  zephalNav::close(nullptr);
  Fix(0, 0, 0);
  EXPECT_EQ(State().fixCount, 1u);
  EXPECT_EQ(Buffers().linePoints, nullptr);
}

// With no mode bit set the engine still opens and has a line buffer, but it does not wait for mark
// A.
TEST_F(NavEngineTest, ModeWithoutATableBitAllocatesTheLineOnly) {
  ASSERT_EQ(Open(0), 0);
  EXPECT_NE(Buffers().linePoints, nullptr);
  EXPECT_EQ(Buffers().boundaryPoints, nullptr);
  EXPECT_EQ(Buffers().contourPoints, nullptr);
  EXPECT_EQ(Buffers().baseLinePoints, nullptr);
  EXPECT_EQ(State().stateFlags & WaitA, 0u);
}

TEST_F(NavEngineTest, StraightLineFromMarksAAndB) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0, true), 0);
  EXPECT_EQ(NavWire().rfind("$PQZTS,LBX,MOD,2,0\r\n", 0), 0u);
  Fix(0, 0, 0);
  EXPECT_EQ(Text(), "SETA  ");
  CString l0, l1;
  ASSERT_EQ(zephalNav::getButtonLabels(&l0, &l1), 1);
  EXPECT_EQ(l0, CString(u"Set A"));
  zephalNav::pressButton(0);
  // The press does the work of markA: WaitA gives way to WaitB, and the following fixes are
  // recorded as the line.
  EXPECT_EQ(State().stateFlags & (WaitA | WaitB), static_cast<std::uint32_t>(WaitB));
  Fix(0, 0, 0);
  Fix(0, 1.9, 0);
  EXPECT_EQ(State().lineCount, 1);  // 1.9 m from the first point
  Fix(0, 2.1, 0);
  EXPECT_EQ(State().lineCount, 2);
  Fix(0, 9.9, 0);
  std::uint32_t c0 = 0, c1 = 0;
  zephalNav::getButtonCodes(&c0, &c1);
  EXPECT_EQ(c0, 22u);  // B is not offered before 10 m
  // Calling markB directly does not get round the 10 m rule; the engine goes on waiting for B.
  zephalNav::markB();
  EXPECT_TRUE(State().stateFlags & WaitB);
  Fix(0, 10.0 + 1e-6, 0);  // 10 m, less what degrees round away
  zephalNav::getButtonCodes(&c0, &c1);
  EXPECT_EQ(c0, 1u);
  zephalNav::markB();
  ASSERT_TRUE(State().stateFlags & LineReady);
  EXPECT_FALSE(State().stateFlags & WaitB);
  // The points recorded on the way are dropped and only the two ends remain. B lies at 10 m, the
  // fix at which it was marked, not at the earlier one at 9.9 m.
  ASSERT_EQ(State().lineCount, 2);
  EXPECT_NEAR(Buffers().linePoints[0].y, 0.0, 1e-6);
  EXPECT_NEAR(Buffers().linePoints[1].y, 10.0, 1e-5);
  EXPECT_EQ(State().baseLineCount, 2);

  // Three metres is less than half the 10 m swath, so the vehicle stays on the first line. Its
  // pass number is 0 in the state, but getCurrentLine and the display count it as 1.
  Fix(3.0, 20.0, 0.0);
  int pass = 0;
  double xte = 0, he = 0;
  zephalNav::getCurrentLine(&pass, &xte, &he);
  EXPECT_EQ(pass, 1);
  EXPECT_NEAR(xte, 3.0, 1e-6);
  EXPECT_EQ(Text(), "  1 3L");
  EXPECT_EQ(zephalNav::getPassText(), CString(u"  1 3L"));
  // The deviation bar shows the vehicle right of the line.
  EXPECT_EQ((g_lightbarOutput.Word(1) >> 16) & 0xFF, 0xFFu);
}

TEST_F(NavEngineTest, StepsToTheVehiclesPass) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  DriveNorth(0, 0, 30, 3);
  zephalNav::markB();
  ASSERT_TRUE(State().stateFlags & LineReady);
  Fix(5.0, 40.0, 0.0);  // exactly half a swath: no step
  EXPECT_EQ(State().passNumber, 0);
  // Steps repeat within a single fix until the error is no more than half a swath. Three steps of
  // 10 m move the line itself to x = 30, which leaves the vehicle 4 m to its left.
  Fix(26.0, 40.0, 0.0);  // 26 -> 16 -> 6 -> -4
  EXPECT_EQ(State().passNumber, 3);
  EXPECT_NEAR(State().crossTrackError, -4.0, 1e-6);
  EXPECT_EQ(State().sideAngle, 90.0);
  EXPECT_NEAR(Buffers().linePoints[0].x, 30.0, 1e-6);
  int pass = 0;
  double xte = 0, he = 0;
  zephalNav::getCurrentLine(&pass, &xte, &he);
  EXPECT_EQ(pass, 4);
  // Back over to the left of the base line: passes count down.
  Fix(-14.0, 50.0, 0.0);
  // From the line at x = 30 the error is -44 m, and four steps left bring it to -4 m on the line
  // at x = -10. Pass 3 becomes -1. Negative passes are reported unchanged, so the reported number
  // goes from 1 straight to -1 and is never 0.
  EXPECT_EQ(State().passNumber, -1);
  zephalNav::getCurrentLine(&pass, &xte, &he);
  EXPECT_EQ(pass, -1);
}

TEST_F(NavEngineTest, APlusHeadingMakesTheLineAtA) {
  ASSERT_EQ(Open(ModeAPlusHeading, 12.0), 0);
  Fix(0, 0, 90.0);
  // One press is enough here: A comes from the vehicle's position and B from its heading, so the
  // line runs east without any driving.
  zephalNav::pressButton(0);
  ASSERT_TRUE(State().stateFlags & LineReady);
  EXPECT_TRUE(State().stateFlags & APlusHeadingB);
  ASSERT_EQ(State().lineCount, 2);
  const NavPoint a = Buffers().linePoints[0], b = Buffers().linePoints[1];
  EXPECT_NEAR(std::hypot(b.x - a.x, b.y - a.y), 48.0, 0.2);
  EXPECT_NEAR(b.y - a.y, 0.0, 0.01);
  EXPECT_GT(b.x, a.x);
  // The first step to another pass ends the placing of B.
  Fix(5.0, 3.0, 90.0);
  EXPECT_TRUE(State().stateFlags & APlusHeadingB);
  // The earlier fix, 3 m off, is within half of the 12 m swath and causes no step. This one is 20
  // m to the right of the eastbound line: 20 -> 8 -> -4 takes two steps, hence pass 2.
  Fix(5.0, -20.0, 90.0);
  EXPECT_FALSE(State().stateFlags & APlusHeadingB);
  EXPECT_EQ(State().passNumber, 2);
}

TEST_F(NavEngineTest, CurveBecomesLineBaseLineAndContour) {
  ASSERT_EQ(Open(ModeCurve, 10.0), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  // The fixes follow a right-hand arc of 100 m radius around (100, 0), 0.05 rad or about 5 m
  // apart, with the heading along the tangent.
  for (int i = 0; i <= 30; ++i) {
    const double a = i * 0.05;
    Fix(100.0 * (1 - std::cos(a)), 100.0 * std::sin(a), NavDeg(a));
  }
  zephalNav::markB();
  ASSERT_TRUE(State().stateFlags & LineReady);
  const int n = State().lineCount;
  EXPECT_GT(n, 20);
  EXPECT_EQ(State().baseLineCount, n);
  EXPECT_EQ(State().contourCount, n);
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(Buffers().baseLinePoints[i].x, Buffers().linePoints[i].x);
    EXPECT_EQ(Buffers().contourPoints[i].y, Buffers().linePoints[i].y);
  }
  // Guidance beside the curve, 2 m inside the arc.
  const double a = 0.7;
  // At 98 m from the centre the vehicle is 2 m inside the arc. The tolerance leaves room for the
  // line being made of chords: a 5 m chord on this radius strays about 0.03 m from the arc.
  Fix(100.0 - 98.0 * std::cos(a), 98.0 * std::sin(a), NavDeg(a));
  EXPECT_NEAR(State().crossTrackError, 2.0, 0.05);  // right of the line, towards the turn
}

TEST_F(NavEngineTest, FullBufferIsToldOncePerRecording) {
  ASSERT_EQ(Open(ModeCurve, 10.0), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  // Fixes 2.5 m apart are far enough from each other to be recorded. Recording stops one short of
  // the capacity, and the twenty or so fixes after that must not raise the message again.
  for (int i = 0; i < kLineCapacity + 20; ++i) Fix(0, 2.5 * i, 0);
  EXPECT_EQ(State().lineCount, kLineCapacity - 1);
  int full = 0;
  for (const auto& box : MessageBoxes()) full += box.text == CString(u"Data buffer full.");
  EXPECT_EQ(full, 1);
}

TEST_F(NavEngineTest, ButtonsByStateAndInvalidPress) {
  ASSERT_EQ(Open(ModeStraightInBoundary), 0);
  std::uint32_t c0 = 0, c1 = 0;
  ASSERT_EQ(zephalNav::getButtonCodes(&c0, &c1), 2);
  EXPECT_EQ(c0, 0u);
  EXPECT_EQ(c1, 2u);
  CString l0, l1;
  zephalNav::getButtonLabels(&l0, &l1);
  EXPECT_EQ(l1, CString(u"Start Bndy"));
  // Two buttons are offered, so index 2 is the first invalid one. The press is reported and
  // changes nothing: the engine still waits for A.
  zephalNav::pressButton(2);
  ASSERT_FALSE(MessageBoxes().empty());
  EXPECT_EQ(MessageBoxes().back().text, CString(u"Invalid button"));
  EXPECT_TRUE(State().stateFlags & WaitA);
}

TEST_F(NavEngineTest, NumberedPassLabels) {
  ASSERT_EQ(Open(ModeContourManual), 0);
  struct {
    int pass;
    const char16_t* label;
  } cases[] = {{3, u"Start Pass 5"}, {-2, u"Start Pass -3"}};
  for (const auto& c : cases) {
    // State is written directly, so buildButtons has to run before the labels follow it. While
    // idle, the label names the next pass away from zero: 3 leads to 4, shown as 5, and -2 leads
    // to -3, shown as it is. While recording, it names the current pass, so 3 reads 4.
    State().stateFlags = PassIdle;
    State().passNumber = c.pass;
    zephalNav::buildButtons();
    CString l0;
    ASSERT_EQ(zephalNav::getButtonLabels(&l0, nullptr), 1);
    EXPECT_EQ(l0, CString(c.label));
  }
  State().stateFlags = PassRecording;
  State().passNumber = 3;
  zephalNav::buildButtons();
  CString l0;
  zephalNav::getButtonLabels(&l0, nullptr);
  EXPECT_EQ(l0, CString(u"End Pass 4"));
}

TEST_F(NavEngineTest, ModeNamesAndLanguage) {
  EXPECT_EQ(engine_->getModeName(ModeStraightRecorded), CString(u"Straight AB"));
  EXPECT_EQ(engine_->getModeName(ModeLandsAuto), CString(u"Lands Auto"));
  EXPECT_EQ(engine_->getModeName(ModeBoundaryAtAThenLine), CString(u"Boundary at A, then Line"));
  // A bit without a name, or two bits at once as in 0x3, gives an empty name instead of an error.
  EXPECT_EQ(engine_->getModeName(0x8000), CString());
  EXPECT_EQ(engine_->getModeName(0x40000), CString());
  EXPECT_EQ(engine_->getModeName(0x3), CString());
  EXPECT_FALSE(engine_->setLanguage("Klingon"));
  EXPECT_EQ(MessageBoxes().back().text, CString(u"Unable to set zNav language"));
  // A table that cannot be opened at all is named with the system's error.
  platform::faults::Arm(platform::faults::Kind::kOpen, 1);
  EXPECT_FALSE(engine_->setLanguage("English"));
  platform::faults::Disarm();
  // The first 28 characters include the line break. It separates the message from the system's
  // error, which the unknown language above does not have.
  EXPECT_EQ(MessageBoxes().back().text.Left(28), CString(u"Unable to set zNav language\n"));
  EXPECT_GE(MessageBoxes().back().text.Find(u"znavText.csv: "), 0) << platform::ToUtf8(MessageBoxes().back().text.view());
  EXPECT_TRUE(engine_->setLanguage("English"));
  ASSERT_EQ(Open(ModeStraightRecorded), 0);
  CString l0;
  zephalNav::getButtonLabels(&l0, nullptr);
  EXPECT_EQ(l0, CString(u"Set A"));  // the labels stay
  EXPECT_TRUE(engine_->setLanguage(nullptr));
}

TEST_F(NavEngineTest, CourseReportsAndDisplayOnTheWire) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0, true), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  DriveNorth(0, 0, 30, 3);
  zephalNav::markB();
  NavWire().clear();
  Fix(0, 40, 0, -1.0);  // no speed: no reports
  EXPECT_EQ(NavWire().find("$PQZTR"), std::string::npos);
  NavWire().clear();
  // An error of -0.004 rounds to zero but keeps its sign in the report. Heading 350 against a
  // northbound line wraps to -10 instead of +350. The speed is sent as 5.0 * 1.944 = 9.72.
  Fix(-0.004, 45, 350.0, 5.0);
  const std::string ger = FormatCrossTrackReport(State().crossTrackError, State().headingError);
  const std::string vct = FormatVelocityReport(5.0 * 1.944, 350.0);
  EXPECT_EQ(ger.rfind("$PQZTR,LBX,GER,-0.00,-10.0*", 0), 0u) << ger;
  EXPECT_EQ(vct.rfind("$PQZTR,LBX,VCT,9.720000,350.000000*", 0), 0u);
  // The order on the wire is fixed: cross-track report, velocity report, then the display
  // sentence.
  ASSERT_EQ(NavWire().rfind(ger + vct + "$PQZTS,LBX,DSP,", 0), 0u) << NavWire();
  // An unchanged display is not sent again.
  NavWire().clear();
  // Repeating the position without a speed suppresses the reports too, so any byte here could only
  // come from the display.
  Fix(-0.004, 45, 350.0, -1.0);
  EXPECT_EQ(NavWire(), "");
}

// The lightbar on a real serial line: a pseudo-terminal plays the lightbar and
// receives exactly the bytes that the engine sent.
CSerialPort* g_lightbarLine = nullptr;
// Keeps a copy of each block of bytes before writing it to the port, so that both ends of the line
// can be compared.
void SendToLine(const char* bytes, int count) {
  CaptureNavWire(bytes, count);
  g_lightbarLine->Write(bytes, static_cast<DWORD>(count));
}

TEST_F(NavEngineTest, LightbarOnAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  // Raw mode keeps the terminal layer from altering the bytes, such as the CR LF at the end of a
  // sentence.
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  platform::MapCommDevice(u"COM7:", name);
  CSerialPort port;
  ASSERT_TRUE(port.Open(7, 38400, u'N', 8, 1, 1024, 1024, 0));
  // Must be set before open, which already sends the MOD sentence through SendToLine.
  g_lightbarLine = &port;
  // The lightbar reads as the engine writes.
  std::string received;
  std::atomic<bool> done{false};
  std::thread lightbar([&] {
    // Empty polls count only once done is set. Ten of them, 20 ms each, give the last bytes time
    // to arrive before the thread ends.
    for (int idle = 0; idle < 10;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) {
        if (done) ++idle;
        continue;
      }
      char buf[4096];
      const ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) received.append(buf, static_cast<std::size_t>(n));
    }
  });
  // The fixture's Open would install CaptureNavWire as the sender when the lightbar is on, so the
  // engine is opened by hand with SendToLine.
  const NavConfig c = Config(ModeStraightRecorded, 10.0, true);
  zephalNav::setReferencePoint(NavRad(45.0), NavRad(-93.0));
  zephalNav::setLightbarSender(SendToLine);
  ASSERT_EQ(zephalNav::open(&c, nullptr), 0);
  Fix(0, 0, 0);
  zephalNav::markA();
  DriveNorth(0, 0, 30, 3);
  zephalNav::markB();
  Fix(2.5, 35, 0, 3.0);
  Fix(-12.6, 40, 0, 3.0);
  zephalNav::close(nullptr);
  // Taken after close, so that whatever close sends is part of the comparison.
  const std::string sent = NavWire();
  done = true;
  lightbar.join();
  EXPECT_EQ(received, sent);
  EXPECT_NE(received.find("$PQZTS,LBX,MOD,2,0\r\n"), std::string::npos);
  EXPECT_NE(received.find("$PQZTR,LBX,GER,+2.50,+0.0*"), std::string::npos);
  // 12.6 m left is past half a swath: the line steps a pass to the left.
  EXPECT_NE(received.find("$PQZTR,LBX,GER,-2.60,+0.0*"), std::string::npos);
  port.Close();
  g_lightbarLine = nullptr;
  close(slave);
  close(master);
}

TEST_F(NavEngineTest, WatchdogShowsNoGpsOnlyWhenArmed) {
  ASSERT_EQ(Open(ModeStraightRecorded, 10.0, true), 0);
  // The clock is virtual but the watchdog is a real thread, so after advancing 5000 the test waits
  // up to two seconds for the wake-up to be counted. A failed ASSERT inside leaves only the
  // lambda, not the test.
  auto wakeTo = [](std::uint32_t n) {
    platform::AdvanceVirtualClock(5000);
    for (int i = 0; i < 400 && NavWatchdogWakeCount() < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(NavWatchdogWakeCount(), n);
  };
  wakeTo(1);  // remembers the count
  wakeTo(2);  // unchanged, but not armed
  EXPECT_NE(Text(), "NO GPS");
  zephalNav::setNoGpsAlert(true);
  wakeTo(3);
  // The wake-up may be counted before the text has changed, so the text gets a wait of its own.
  for (int i = 0; i < 400 && Text() != "NO GPS"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Text(), "NO GPS");
  // A fix between two wake-ups keeps it quiet.
  Fix(0, 0, 0);
  EXPECT_EQ(Text(), "SETA  ");
  wakeTo(4);
  EXPECT_EQ(Text(), "SETA  ");
  zephalNav::close(nullptr);
}

TEST_F(NavEngineTest, ShiftLineMovesTowardsTheVehiclesSide) {
  struct {
    double heading;
    char side;
    double swathsRight;  // where the swaths lie: +1 right of the line, -1 left
    double dx, shift;
  } cases[] = {
      {0.0, 'R', +1, +0.5, +0.5},
      {0.0, 'R', -1, +0.5, -0.5},
      {180.0, 'R', +1, -0.5, -0.5},
  };
  for (const auto& c : cases) {
    // Each case needs an unshifted line and no earlier choice of side, hence a fresh engine. Open
    // sets the reference point again, which the reset has cleared.
    ResetNavEngineForTests();
    engine_ = std::make_unique<zephalNav>();
    ASSERT_EQ(Open(ModeStraightRecorded), 0);
    Fix(0, 0, 0);
    zephalNav::markA();
    DriveNorth(0, 0, 30, 3);
    zephalNav::markB();
    Fix(0, 10, c.heading);
    // The side is set by hand because no step to another pass has been made that would give the
    // swaths a direction.
    State().sideChosen = 1;
    State().sideAngle = 90.0 * c.swathsRight;
    State().sideBearing = c.swathsRight > 0 ? NavRad(90) : NavRad(270);
    const double x0 = Buffers().linePoints[0].x;
    zephalNav::shiftLine(c.side, 0.5, false);
    EXPECT_NEAR(Buffers().linePoints[0].x - x0, c.dx, 1e-9) << c.heading;
    EXPECT_NEAR(Buffers().linePoints[1].x - x0, c.dx, 1e-9) << c.heading;
    EXPECT_NEAR(State().shiftTotal, c.shift, 1e-9) << c.heading;
    // Saving resets the line to its base form.
    zephalNav::resetLine();
    EXPECT_NEAR(Buffers().linePoints[0].x, x0, 1e-9);
    EXPECT_EQ(State().shiftTotal, 0.0);
  }
}

TEST_F(NavEngineTest, BeamrowPortThatDoesNotOpen) {
  platform::MapCommDevice(u"COM4:", "/nonexistent/tty");
  GetAppSettings()->m_guidance.m_BeamrowCommPort = 4;
  // The failure is reported in a message box and leaves no port behind, so sending lights
  // afterwards has no effect.
  EXPECT_FALSE(OpenLightbarPort());
  EXPECT_EQ(GetLightbarPort(), nullptr);
  ASSERT_FALSE(MessageBoxes().empty());
  EXPECT_EQ(MessageBoxes().back().text, CString(u"Unable to open Comm for Beamrow"));
  EXPECT_EQ(MessageBoxes().back().caption, CString(u"Beamrow"));
  const std::uint8_t lights[14] = {1};
  SendLightbarLeds(lights);  // no port: nothing happens
  GetAppSettings()->m_guidance.m_BeamrowCommPort = 1;
}

TEST_F(NavEngineTest, BeamrowLedsOnAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  termios raw{};
  tcgetattr(slave, &raw);
  cfmakeraw(&raw);
  tcsetattr(slave, TCSANOW, &raw);
  platform::MapCommDevice(u"COM5:", name);
  GetAppSettings()->m_guidance.m_BeamrowCommPort = 5;
  ASSERT_TRUE(OpenLightbarPort());
  std::uint8_t lights[14] = {};
  lights[13] = 1;
  SendLightbarLeds(lights);
  std::string received;
  // The expected sentence is 17 bytes long and may arrive in pieces. Reading stops once they are
  // all there, or after 50 polls of 20 ms.
  for (int i = 0; i < 50 && received.size() < 17; ++i) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[64];
    const ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) received.append(buf, static_cast<std::size_t>(n));
  }
  // Only the last of the fourteen lights is on, yet the field is E000, which read as hex has its
  // top three bits set, not one.
  EXPECT_EQ(received, "$PQZTS,LBL,E000\r\n");
  CloseLightbarPort();
  EXPECT_EQ(GetLightbarPort(), nullptr);
  GetAppSettings()->m_guidance.m_BeamrowCommPort = 1;
  close(slave);
  close(master);
}

}  // namespace
