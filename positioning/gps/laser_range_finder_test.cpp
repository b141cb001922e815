#include "positioning/gps/laser_range_finder.h"

#include <memory>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "platform/clock.h"
#include "platform/ui/sound.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"

namespace {

using namespace gpstest;

struct LoggedPoint {
  double latitude, longitude, distance, azimuth;
};

// The range finder on COM2: at its default speed, fired by the test through a
// pseudo-terminal, logging into a recorded log target.
class LaserTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    platform::test::ResetUi();
    peer = std::make_unique<PtyPeer>(u"COM2:");
    ASSERT_TRUE(peer->ok());
    lastFix.m_latitude = 45.0;
    lastFix.m_longitude = -93.0;
    laserHooks_.Keep(PM_HOOK(LaserLogTarget));
    SetLaserLogTarget({[this](CGpsFix& fix) {
                         if (!logOpen) return false;
                         fix = lastFix;
                         return true;
                       },
                       [this](const CGpsFix& fix, double distance, double azimuth) {
                         points.push_back({fix.m_latitude, fix.m_longitude, distance, azimuth});
                       }});
    beeps0 = platform::BeepCount();
  }
  void TearDown() override {
    StopLaserRangeFinder();
    laserHooks_.Restore();
    peer.reset();
    platform::test::ResetUi();
    GpsTest::TearDown();
  }
  HookScope laserHooks_;
  void Fire(const std::string& bytes) {
    peer->Send(bytes);
    platform::AdvanceVirtualClock(200);
  }

  std::unique_ptr<PtyPeer> peer;
  CGpsFix lastFix;
  bool logOpen = true;
  std::vector<LoggedPoint> points;
  int beeps0 = 0;
  int Beeps() const { return platform::BeepCount() - beeps0; }
};

TEST_F(LaserTest, AReadingLogsAPointAtItsDistanceAndAzimuthFromTheFix) {
  StartLaserRangeFinder();
  ASSERT_NE(GetLaserRangeFinder(), nullptr);
  EXPECT_EQ(GetLaserRangeFinder()->GetBaud(), 9600u);
  BusRecorder bus;

  // Metres as measured in metric mode; feet otherwise.
  Settings().m_userPrefs.m_IsMetric = true;
  Fire("$ABCDE,X,12.5,M,87.0,D\r\n");
  Settings().m_userPrefs.m_IsMetric = false;
  Fire("$ABCDE,X,12.5,M,87.0,D\r\n");
  ASSERT_EQ(points.size(), 2u);
  EXPECT_DOUBLE_EQ(points[0].distance, 12.5);
  EXPECT_DOUBLE_EQ(points[0].azimuth, 87.0);
  EXPECT_DOUBLE_EQ(points[0].latitude, 45.0);
  EXPECT_DOUBLE_EQ(points[0].longitude, -93.0);
  EXPECT_NEAR(points[1].distance, 41.01, 0.005);
  EXPECT_EQ(bus.Count(BusPositionUpdated, 0), 2);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(LaserTest, SentencesAreTakenWholeHoweverTheyArrive) {
  StartLaserRangeFinder();
  ASSERT_NE(GetLaserRangeFinder(), nullptr);
  Settings().m_userPrefs.m_IsMetric = true;
  // Noise before the "$", two sentences in one read, then one split in three.
  Fire("xx\r\n$L,A,1.5,M,10,D\r\n$L,A,2.5,M,20,D\r\n");
  Fire("$L,A,3.");
  EXPECT_EQ(points.size(), 2u);
  Fire("5,M,30,D\r");
  EXPECT_EQ(points.size(), 2u);  // the line feed is still to come
  Fire("\n");
  ASSERT_EQ(points.size(), 3u);
  EXPECT_DOUBLE_EQ(points[2].distance, 3.5);
  EXPECT_DOUBLE_EQ(points[2].azimuth, 30.0);
  // A flood without line ends does not stop the finder for good.
  Fire("$" + std::string(1500, 'z'));
  Fire("\r\n$L,A,4.5,M,40,D\r\n");
  ASSERT_EQ(points.size(), 4u);
  EXPECT_DOUBLE_EQ(points[3].distance, 4.5);
}

TEST_F(LaserTest, ReadingsWithoutAPositionOrEchoBeepAndWithoutALogAreDropped) {
  StartLaserRangeFinder();
  ASSERT_NE(GetLaserRangeFinder(), nullptr);
  Fire("$L,A,999.0,M,10,D\r\n");
  EXPECT_EQ(Beeps(), 1);
  lastFix.Reset();  // the controller has no fix yet
  Fire("$L,A,5.0,M,10,D\r\n");
  EXPECT_EQ(Beeps(), 2);
  logOpen = false;
  Fire("$L,A,5.0,M,10,D\r\n$L,A,999,M,1,D\r\n");
  EXPECT_EQ(Beeps(), 2);
  EXPECT_TRUE(points.empty());
}

TEST_F(LaserTest, GarbledReadingsBeepAndLogNothing) {
  StartLaserRangeFinder();
  ASSERT_NE(GetLaserRangeFinder(), nullptr);
  Settings().m_userPrefs.m_IsMetric = true;
  // Empty or torn fields, letters, a second point, a distance below zero, an
  // azimuth past a full turn and one too long to be a number.
  Fire("$L,A,,M,10,D\r\n$L,A,5.0,M,,D\r\n$L,A,5x,M,10,D\r\n$L,A,1.2.3,M,10,D\r\n");
  Fire("$L,A,-5.0,M,10,D\r\n$L,A,5.0,M,361,D\r\n$L,A,5.0,M," + std::string(400, '9') + ",D\r\n");
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(Beeps(), 7);
  Fire("$L,A,5.0,M,360,D\r\n");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_DOUBLE_EQ(points[0].azimuth, 360.0);
}

TEST_F(LaserTest, APortThatDoesNotOpenIsReportedAndLeavesNoLaser) {
  Settings().m_logging.m_LaserRangeFinderPort = 7;  // nothing behind COM7
  platform::test::AnswerMessageBox(IDOK);
  StartLaserRangeFinder();
  EXPECT_EQ(GetLaserRangeFinder(), nullptr);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Unable to open Comm for Laser Range Finder"));
  EXPECT_EQ(platform::test::MessageBoxes()[0].caption, CString(u"Laser Range Finder"));
}

}  // namespace
