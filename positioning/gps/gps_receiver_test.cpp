#include "positioning/gps/gps_receiver.h"

#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"

namespace {

using namespace gpstest;
using namespace mapplane;

std::string Gga(int hhmmss, double fraction, double latMinutes, double lonMinutes = 31.0) {
  char body[160];
  std::snprintf(body, sizeof body, "GPGGA,%06d.%02d,45%09.6f,N,093%09.6f,W,1,08,0.9,300.0,M,-30.0,M,,", hhmmss,
                static_cast<int>(std::lround(fraction * 100)), latMinutes, lonMinutes);
  return Nmea(body);
}

// A 10 Hz RTK receiver's log: per epoch a GGA with 8 decimals of minutes and
// its own altitude, an RMC and a VTG (about 240 bytes an epoch).
std::string RtkLog(int epochs) {
  std::string log;
  char body[200];
  for (int i = 0; i < epochs; ++i) {
    const int tenths = i % 10, second = i / 10;
    std::snprintf(body, sizeof body,
                  "GNGGA,1200%02d.%d0,4500.%08d,N,09331.00000000,W,4,24,0.6,%d.%03d,M,-30.123,M,1.0,0031", second,
                  tenths, 1000 + i, 300 + i, i);
    log += Nmea(body);
    std::snprintf(body, sizeof body, "GNRMC,1200%02d.%d0,A,4500.%08d,N,09331.00000000,W,0.5,12.0,100324,,,R", second,
                  tenths, 1000 + i);
    log += Nmea(body);
    log += Nmea("GNVTG,12.0,T,,M,0.5,N,0.9,K,R");
  }
  return log;
}

// Every epoch of the log was published once, with its own position and altitude.
void ExpectEveryEpoch(const BusRecorder& bus, int epochs) {
  const auto fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_EQ(static_cast<int>(fixes.size()), epochs);
  EXPECT_EQ(static_cast<int>(bus.gga.size()), epochs);
  for (int i = 0; i < epochs; ++i) {
    EXPECT_NEAR(fixes[i].m_altitude, 300 + i + i / 1000.0, 1e-9) << i;
    EXPECT_NEAR(fixes[i].m_latitude, 45 + (1000 + i) * 1e-8 / 60, 1e-12) << i;
  }
}

class GpsReceiverTest : public GpsTest {
 protected:
  void Tick(int n = 1) { platform::AdvanceVirtualClock(100 * n); }
  // A fix at a position and time, published as a raw fix.
  static CGpsFix At(double lat, double lon, double time) {
    CGpsFix f;
    f.m_latitude = lat;
    f.m_longitude = lon;
    f.m_fixTime = time;
    return f;
  }
};

TEST_F(GpsReceiverTest, SerialReceiverPublishesTheWholeRoad) {
  auto port = platform::AttachFakeSerialDevice(u"COM3:");
  Settings().m_gpsPort.m_Port = 3;
  Settings().m_gpsPort.m_Baud = 38400;
  CGpsReceiver receiver;
  EXPECT_EQ(GetGpsReceiver(), &receiver);
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  EXPECT_TRUE(port->Rts());
  EXPECT_EQ(port->State().BaudRate, 38400u);
  EXPECT_EQ(port->InQueueSize(), 1024u);
  EXPECT_EQ(port->OutQueueSize(), 128u);
  port->QueueInput(Gga(120000, 0, 0.0) + Gga(120000, 0.5, 0.001).substr(0, 20));
  Tick();
  EXPECT_EQ(bus.Road(), "4/6 4/7 4/9 13/0");
  port->QueueInput(Gga(120000, 0.5, 0.001).substr(20));  // the rest of the split line
  Tick();
  EXPECT_EQ(bus.Road(), "4/6 4/7 4/9 13/0 4/6 4/9 13/0");  // half a second: not to the log
  const CGpsFix processed = bus.Fixes(BusGpsFix).back();
  MapPoint raw;
  GetMapProjection()->LatLongToMap(45 + 0.001 / 60, -(93 + 31.0 / 60), raw);
  EXPECT_EQ(processed.m_mapPos, raw);
  EXPECT_NEAR(processed.m_headingUsed, 0.0, 1e-6);  // due north
  // 0.001 minutes of latitude in half a second, in mph.
  const double mph = 6370997.0 * (0.001 / 60 * kDegToRad) / 0.5 * 3.6 * 0.621371192237334;
  EXPECT_NEAR(processed.m_speedUsed, mph, 0.02);
  EXPECT_EQ(g_gpsFix.m_latitude, processed.m_latitude);
  receiver.Close();
  EXPECT_FALSE(port->IsOpen());
  EXPECT_EQ(g_gpsFix.m_latitude, -999.0);
  EXPECT_EQ(receiver.GetFix().m_latitude, -999.0);
}

TEST_F(GpsReceiverTest, WatchdogRepublishesThenReportsSilence) {
  platform::AttachFakeSerialDevice(u"COM1:");
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  GpsTest::Feed(receiver, Gga(80000, 0, 0.0));
  ASSERT_EQ(bus.Count(BusGps, BusGpsRawFix), 1);
  const double speed = bus.Fixes(BusGpsFix)[0].m_speedUsed;
  Tick(29);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 1);
  Tick();  // 3 s
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 2);
  Tick(30);  // 6 s
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 3);
  // Re-published fixes keep a finite speed and heading.
  for (const CGpsFix& f : bus.Fixes(BusGpsFix)) {
    EXPECT_TRUE(std::isfinite(f.m_speedUsed));
    EXPECT_EQ(f.m_speedUsed, speed);
    EXPECT_TRUE(std::isfinite(f.m_headingUsed));
  }
  EXPECT_EQ(bus.Count(BusGps, BusGpsLogFix), 1);  // same fix time: not logged again
  EXPECT_TRUE(g_mapMessages.empty());
  Tick(30);  // 9 s
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 1);
  EXPECT_EQ(g_mapMessages, std::vector<std::string>{"No GPS data received."});
  EXPECT_EQ(receiver.GetFix().m_latitude, -999.0);
  EXPECT_EQ(g_gpsFix.m_latitude, -999.0);
  Tick(90);  // and again 9 s later, with nothing to re-publish meanwhile
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 2);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 3);
  EXPECT_EQ(g_mapMessages.size(), 2u);
  // A closed receiver rests.
  receiver.Close();
  Tick(200);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 2);
}

TEST_F(GpsReceiverTest, PortThatFailsIsRetriedEveryNineSeconds) {
  auto port = platform::AttachFakeSerialDevice(u"COM1:");
  port->FailOpen(true);
  CGpsReceiver receiver;
  BusRecorder bus;
  EXPECT_FALSE(receiver.Open());
  EXPECT_EQ(g_mapMessages, std::vector<std::string>{"Unable to open comm port for GPS data."});
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 1);
  Tick(90);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 2);
  EXPECT_EQ(g_mapMessages.back(), "Unable to open comm port for GPS data.");
  port->FailOpen(false);
  Tick(90);
  EXPECT_TRUE(port->IsOpen());
  EXPECT_EQ(g_mapMessages.back(), "No GPS data received.");
  port->QueueInput(Gga(80000, 0, 0.0));
  Tick();
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 1);
  // The reset message of the receiver closes and re-opens the source.
  int opens = port->OpenCount();
  EXPECT_TRUE(CMessageBus::Send(BusReceiver, 1, 0));
  EXPECT_EQ(port->OpenCount(), opens + 1);
}

TEST_F(GpsReceiverTest, LargeBlocksLoseNoSentence) {
  // The log arrives whole, in the read paths' 2047-byte pieces, and in odd
  // pieces that leave part of a line waiting before each large one.
  const std::string log = RtkLog(60);
  ASSERT_GT(log.size(), 4 * 2048u);
  for (size_t piece : {log.size(), size_t(2047), size_t(1500), size_t(1)}) {
    ResetGpsProgramState();
    CGpsReceiver receiver;
    BusRecorder bus;
    for (size_t at = 0; at < log.size(); at += piece) GpsTest::Feed(receiver, log.substr(at, piece));
    SCOPED_TRACE(piece);
    ExpectEveryEpoch(bus, 60);
  }
  // Only bytes without any line feed are dropped, the oldest first: the
  // sentence behind 3000 bytes of noise still counts.
  CGpsReceiver receiver;
  BusRecorder bus;
  GpsTest::Feed(receiver, std::string(3000, 'x') + RtkLog(1));
  ExpectEveryEpoch(bus, 1);
}

TEST_F(GpsReceiverTest, NewSourceStartsWithAnEmptyLine) {
  platform::AttachFakeSerialDevice(u"COM1:");
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  std::string gga = Gga(80000, 0, 0.0);
  GpsTest::Feed(receiver, gga.substr(0, gga.size() - 2));  // the old source stops before its line end
  receiver.Close();
  ASSERT_TRUE(receiver.Open());
  GpsTest::Feed(receiver, "\r\n");
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 0);
}

TEST_F(GpsReceiverTest, UnpluggedReceiverComesBackByItself) {
  // The receiver is reached through a link, as a udev name reaches a USB
  // receiver wherever it is plugged in.
  const std::string link = testing_env::MakeTempFolder("gps-link") + "/receiver";
  auto device = std::make_unique<PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  platform::MapCommDevice(u"COM7:", link);
  Settings().m_gpsPort.m_Port = 7;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  device->Send(Gga(80000, 0, 0.0));
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return bus.Count(BusGps, BusGpsRawFix) == 1;
  }));
  // It is pulled out just before the line end of a sentence.
  const std::string cut = Gga(80001, 0, 0.0005);
  device->Send(cut.substr(0, cut.size() - 2));
  for (int i = 0; i < 3; ++i) Tick();
  // Unplugged: the device hangs up and its name goes away.
  device.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  Tick(90);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 1);
  EXPECT_EQ(g_mapMessages.back(), "Unable to open comm port for GPS data.");
  // Plugged in again: the next 9 s step opens it and fixes flow by themselves.
  device = std::make_unique<PtyPeer>(u"COM9:");
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  Tick(90);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 2);
  EXPECT_EQ(g_mapMessages.back(), "No GPS data received.");
  EXPECT_TRUE(receiver.IsOpen());
  EXPECT_FALSE(receiver.IsDeviceLost());
  const int before = bus.Count(BusGps, BusGpsRawFix);  // with the watchdog's re-publications
  // The receiver plugged back in starts with a line end: the line cut by the
  // unplugging is not completed by it.
  device->Send("\r\n" + Gga(80010, 0, 0.001));
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return bus.Count(BusGps, BusGpsRawFix) == before + 1;
  }));
  EXPECT_NEAR(bus.Fixes(BusGpsRawFix).back().m_latitude, 45 + 0.001 / 60, 1e-12);
  for (const CGpsFix& f : bus.Fixes(BusGpsRawFix)) EXPECT_NE(std::fmod(f.m_fixTime, 86400.0), 8 * 3600 + 1.0);
  receiver.Close();
}

// Pulled out and plugged straight back in, as a loose plug does: the port is
// opened again within a second, and while the new receiver is still silent
// the unplugged one's last fix is not published again (with its old time,
// at the watchdog's 3 s and 6 s); the new receiver's first epoch is.
TEST_F(GpsReceiverTest, AReceiverPluggedBackInDoesNotRepublishItsLastFix) {
  const std::string link = testing_env::MakeTempFolder("gps-link") + "/receiver";
  auto device = std::make_unique<PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  platform::MapCommDevice(u"COM7:", link);
  Settings().m_gpsPort.m_Port = 7;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  device->Send(Gga(80000, 0, 0.0));
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return bus.Count(BusGps, BusGpsRawFix) == 1;
  }));
  device.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  device = std::make_unique<PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  // The hang-up is noticed at the next poll, the port opened again a second later.
  int ticks = 0;
  for (; !receiver.IsDeviceGone() && ticks < 5; ++ticks) Tick();
  ASSERT_TRUE(receiver.IsDeviceGone());
  for (; receiver.IsDeviceGone() && ticks < 20; ++ticks) Tick();
  ASSERT_FALSE(receiver.IsDeviceGone());
  ASSERT_TRUE(receiver.IsOpen());
  // Past the watchdog's 3 s and 6 s, short of its 9 s.
  Tick(65 - ticks);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 1);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 0);
  device->Send(Gga(80010, 0, 0.001));
  const double latitude = 45 + 0.001 / 60;
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    const auto fixes = bus.Fixes(BusGpsRawFix);
    return std::abs(fixes.back().m_latitude - latitude) < 1e-12;
  }));
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 2);
  receiver.Close();
}

TEST_F(GpsReceiverTest, RecordingIntervalDecidesTheLogFixes) {
  struct Case {
    double recordingTime;
    double spacing;
    int fixes;
    int logged;
    int jitterMs = 0;
  } cases[] = {{0.5, 0.2, 9, 3}, {5.0, 0.2, 11, 3}, {0.0, 1.0, 4, 4},
               // A 10 Hz receiver: fix times near 1.7e9 s are 0.1 s apart in
               // the sentences, 0.0999999 or 0.1000001 in a double.
               {0.1, 0.1, 50, 50}, {0.2, 0.1, 50, 25}, {0.5, 0.1, 50, 10}, {0.3, 0.05, 60, 10},
               // Receivers whose epochs are timed a few milliseconds early
               // or late: each epoch still goes to logging.
               {0.1, 0.1, 50, 50, 9}, {1.0, 1.0, 12, 12, 9}, {0.2, 0.1, 50, 25, 4}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.recordingTime << " s, fixes " << c.spacing << " s apart, jitter "
                                    << c.jitterMs << " ms");
    ResetGpsProgramState();
    Settings().m_logging.m_RecordingTime = c.recordingTime;
    CGpsReceiver receiver;
    BusRecorder bus;
    for (int i = 0; i < c.fixes; ++i) {
      // Early and late by turns, by up to the jitter.
      const int jitter = c.jitterMs * ((i * 7) % 5 - 2) / 2 * (i % 2 ? 1 : -1);
      CGpsFix f = At(45, -93 + i * 1e-6, 1710061200.0 + i * c.spacing + jitter * 0.001);
      CMessageBus::Send(BusGps, BusGpsRawFix, &f);
    }
    EXPECT_EQ(bus.Count(BusGps, BusGpsLogFix), c.logged);
    EXPECT_EQ(bus.Count(BusGps, BusGpsFix), c.fixes);
    EXPECT_EQ(bus.Count(BusPositionUpdated, 0), c.fixes);
  }
  // Fix times made as the parser makes them: whole seconds plus the fraction
  // the sentence gave.
  ResetGpsProgramState();
  Settings().m_logging.m_RecordingTime = 0.1;
  {
    CGpsReceiver receiver;
    BusRecorder bus;
    for (int i = 0; i < 100; ++i)
      GpsTest::Feed(receiver, Gga(120000 + i / 10, (i % 10) / 10.0, i * 0.0001));
    EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 100);
    EXPECT_EQ(bus.Count(BusGps, BusGpsLogFix), 100);
  }
  // A fix whose time goes back is logged at once.
  CGpsReceiver receiver;
  BusRecorder bus;
  CGpsFix back = At(45, -93, 10.0);
  CMessageBus::Send(BusGps, BusGpsRawFix, &back);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLogFix), 1);
}

TEST_F(GpsReceiverTest, DerivedSpeedAndHeading) {
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  CGpsReceiver receiver;
  BusRecorder bus;
  CMapProjection& p = *GetMapProjection();
  // 10 km north in one hour: 10 km/h before smoothing (the first fix gives 0).
  MapPoint a;
  p.LatLongToMap(45, -93, a);
  MapPoint b = a;
  p.OffsetNorth(b, 10000, false);
  double lat, lon;
  p.MapToLatLong(b, lat, lon);
  CGpsFix f1 = At(45, -93, 0.0 + 1000), f2 = At(lat, lon, 3600.0 + 1000);
  CMessageBus::Send(BusGps, BusGpsRawFix, &f1);
  CMessageBus::Send(BusGps, BusGpsRawFix, &f2);
  auto fixes = bus.Fixes(BusGpsFix);
  EXPECT_EQ(fixes[0].m_speedUsed, 0.0);
  EXPECT_EQ(fixes[0].m_headingUsed, 0.0);
  // The first fix's 0 is a stand-in, not a speed to smooth with.
  EXPECT_NEAR(fixes[1].m_speedUsed, 10.0, 1e-3);
  EXPECT_NEAR(fixes[1].m_headingUsed, 0.0, 1e-6);

  // Due east gives 90; a previous 350 and a new 10 smooth to 3.33.
  struct Case {
    double previous;
    double bearing;
    double want;
  } cases[] = {{-999.0, 90, 90.0}, {350, 10, 10.0 / 3}, {10, 350, 356.6666666666667}};
  for (auto& c : cases) {
    ResetGpsProgramState();
    BusRecorder r;
    CGpsFix first = At(45, -93, 100), second;
    CMessageBus::Send(BusGps, BusGpsRawFix, &first);
    if (c.previous != -999.0) {
      // Set up the previous heading through a receiver heading at speed.
      ResetGpsProgramState();
      CGpsFix seed = At(45, -93, 100);
      seed.m_speed = 20;
      seed.m_heading = c.previous;
      CMessageBus::Send(BusGps, BusGpsRawFix, &seed);
    }
    MapPoint m;
    p.LatLongToMap(45, -93, m);
    p.OffsetMapPoint(m, c.bearing, 1000, false);
    p.MapToLatLong(m, lat, lon);
    second = At(lat, lon, 110);  // 1 km in 10 s: fast enough for a heading
    CMessageBus::Send(BusGps, BusGpsRawFix, &second);
    // The aim point of a move is whole map units, so the bearing is near, not exact.
    EXPECT_NEAR(r.Fixes(BusGpsFix).back().m_headingUsed, c.want, 0.05) << c.previous << ' ' << c.bearing;
  }

  // Below speed 1 the previous heading stays, even against the receiver's.
  ResetGpsProgramState();
  BusRecorder slow;
  CGpsFix moving = At(45, -93, 200);
  moving.m_speed = 5;
  moving.m_heading = 45;
  CMessageBus::Send(BusGps, BusGpsRawFix, &moving);
  CGpsFix crawling = At(45, -93, 201);
  crawling.m_speed = 0.5;
  crawling.m_heading = 200;
  CMessageBus::Send(BusGps, BusGpsRawFix, &crawling);
  EXPECT_EQ(slow.Fixes(BusGpsFix).back().m_headingUsed, 45);
  EXPECT_EQ(slow.Fixes(BusGpsFix).back().m_speedUsed, 0.5);
}

TEST_F(GpsReceiverTest, AntennaOffsetsAndTilt) {
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  CCommSettings& gps = Settings().m_gpsPort;
  CMapProjection& p = *GetMapProjection();
  MapPoint origin;
  p.LatLongToMap(45, -93, origin);
  struct Case {
    bool h;
    double hDist;
    bool v;
    double vDist;
    double tilt, antenna;
    double wantEast, wantNorth;  // metres
  } cases[] = {
      {true, 2.0, false, 0, 0, 0, 2.0, 0},
      {true, -2.0, false, 0, 0, 0, -2.0, 0},
      {true, 2.0, false, 0, 5, 3, 2.0 + 3 * std::sin(5 * kDegToRad), 0},
      {false, 0, true, 1.5, 0, 0, 0, 1.5},
      {false, 2.0, true, 0, 0, 0, 0, 0},  // switched off
  };
  for (auto& c : cases) {
    ResetGpsProgramState();
    gps.m_HOffset = c.h;
    gps.m_HOffsetDist = c.hDist;
    gps.m_VOffset = c.v;
    gps.m_VOffsetDist = c.vDist;
    gps.m_AntennaHeight = c.antenna;
    CGpsReceiver receiver;
    receiver.SetTiltAngle(c.tilt);
    BusRecorder bus;
    CGpsFix f = At(45, -93, 100);
    f.m_speed = 10;
    f.m_heading = 0;
    CMessageBus::Send(BusGps, BusGpsRawFix, &f);
    MapPoint got = bus.Fixes(BusGpsFix)[0].m_mapPos;
    // 50 map units per metre; the plane is stretched by 1 / cos(latitude).
    const double scale = 50.0 / std::cos(45 * kDegToRad);
    EXPECT_NEAR(got.X - origin.X, c.wantEast * scale, 1.5) << c.hDist << ' ' << c.tilt;
    EXPECT_NEAR(origin.Y - got.Y, c.wantNorth * scale, 1.5) << c.vDist;
  }
}

TEST_F(GpsReceiverTest, ImplementStateAndPublishedPositions) {
  auto port = platform::AttachFakeSerialDevice(u"COM1:");
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  EXPECT_FALSE(receiver.IsImplementOn());
  receiver.SetImplementOn(true);
  EXPECT_TRUE(receiver.IsImplementOn());
  receiver.SetImplementOn(false);
  port->SetCts(true);
  Tick();
  EXPECT_TRUE(receiver.IsImplementOn());
  receiver.PublishPosition(45.5, -93.5);
  ASSERT_EQ(bus.Count(BusGps, BusGpsFix), 1);
  EXPECT_GT(bus.Fixes(BusGpsRawFix)[0].m_fixTime, 0.0);
  EXPECT_EQ(g_gpsFix.m_latitude, 45.5);
  // Raw bytes go out unchanged on the output port.
  auto out = platform::AttachFakeSerialDevice(u"COM2:");
  CSerialPort outPort;
  ASSERT_TRUE(outPort.Open(2, 4800, u'N', 8, 1, 128, 128, 0));
  receiver.SetOutputPort(&outPort);
  EXPECT_EQ(GetGpsOutputPort(), &outPort);
  GpsTest::Feed(receiver, "$GPXYZ,1*00\r\n");
  EXPECT_EQ(out->TakeOutput(), "$GPXYZ,1*00\r\n");
  receiver.SetOutputPort(nullptr);
}

// ---- Outside checks: a real pseudo-terminal and a loopback TCP stream ----

TEST_F(GpsReceiverTest, ReceiverOnAPseudoTerminal) {
  int master = -1, slave = -1;
  char name[128];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  platform::MapCommDevice(u"COM6:", name);
  Settings().m_gpsPort.m_Port = 6;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  std::string stream = Gga(90000, 0, 0.0) + Nmea("GPVTG,010.0,T,,M,005.4,N,010.0,K") + Gga(90001, 0, 0.002) +
                       Nmea("GPRMC,090002.00,A,4500.004,N,09331.000,W,005.4,010.0,100324,,");
  ASSERT_EQ(write(master, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return bus.Count(BusGps, BusGpsFix) == 3;
  }));
  EXPECT_EQ(bus.Road(), "4/6 4/7 4/9 13/0 4/6 4/7 4/9 13/0 4/6 4/7 4/9 13/0");
  const CGpsFix last = bus.Fixes(BusGpsFix).back();
  EXPECT_NEAR(last.m_latitude, 45 + 0.004 / 60, 1e-12);
  EXPECT_DOUBLE_EQ(last.m_fixTime, 1710061202.0);  // 2024-03-10 09:00:02 UTC
  EXPECT_DOUBLE_EQ(last.m_headingUsed, 10.0);      // the receiver's course
  receiver.Close();
  close(slave);
  close(master);
}

// A serial receiver's fix goes on as soon as its epoch has come, without
// waiting for a tick, whole: the RMC's speed and the GGA's quality are the
// same epoch's. (On the real clock: under the virtual one ports stay polled.)
TEST_F(GpsReceiverTest, SerialFixGoesOnAsItsEpochComes) {
  platform::SetVirtualClock(false);
  PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  Settings().m_gpsPort.m_Port = 8;
  Settings().m_gpsPort.m_Baud = 115200;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  EXPECT_TRUE(receiver.IsReadingOnArrival());
  for (int i = 0; i < 3; ++i) {
    char time[32];
    std::snprintf(time, sizeof time, "0900%02d.00", i % 60);
    device.Send(Gga(90000 + i, 0, 0.001 * i) + Nmea(std::string("GPRMC,") + time +
                                                   ",A,4500.004,N,09331.000,W,00" + std::to_string(i + 1) +
                                                   ".0,010.0,100324,,"));
    ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsFix) == i + 1; }));
    const CGpsFix fix = bus.Fixes(BusGpsFix).back();
    EXPECT_NEAR(fix.m_speed, (i + 1) * 1.150777140151515 * (IsMetric() ? 1.609344 : 1.0), 1e-9) << i;
    EXPECT_EQ(fix.m_quality, 1) << i;
  }
  receiver.Close();
  EXPECT_FALSE(receiver.IsReadingOnArrival());
  platform::SetVirtualClock(true);
}

// What the port's watcher asks the receiver about the bytes it read and has
// not handed over: they go on at once with the receiver's last sentence of
// an epoch (learned from the stream, whatever its talker, also with the next
// epoch's first bytes behind it); the lines of an epoch wait for it, as does
// a sentence still coming. Until the epochs are known, and when the bytes
// begin inside a line (its kind unknown), complete lines go on after the
// quiet time.
class HandOverProbe : public CGpsReceiver {
 public:
  using CGpsReceiver::HandOverAfter;
};

TEST_F(GpsReceiverTest, BytesReadAsTheyComeGoOnWithTheEpochsLastSentence) {
  using H = CSerialPort::HandOver;
  HandOverProbe receiver;
  auto when = [&](const std::string& bytes) {
    return receiver.HandOverAfter(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  };
  auto rmc = [](int second, const char* talker = "GP") {
    char body[120];
    std::snprintf(body, sizeof body, "%sRMC,0900%02d.00,A,4500.004,N,09331.000,W,005.4,010.0,100324,,", talker, second);
    return Nmea(body);
  };
  EXPECT_EQ(when(Gga(90000, 0, 0.0) + rmc(0)), H::AfterQuiet);
  for (int second = 0; second < 3; ++second) Feed(receiver, Gga(90000 + second, 0, 0.001 * second) + rmc(second));
  ASSERT_EQ(when(rmc(3)), H::Now);
  const std::string gga = Gga(90003, 0, 0.003), next = Gga(90004, 0, 0.004);
  const struct {
    const char* name;
    std::string bytes;
    H when;
  } cases[] = {
      {"the epoch's first sentence", gga, H::Hold},
      {"the whole epoch", gga + rmc(3), H::Now},
      {"the last sentence alone", rmc(3), H::Now},
      {"another talker's last sentence", rmc(3, "GN"), H::Now},
      {"the last sentence and the next epoch begun", rmc(3) + next.substr(0, 20), H::Now},
      {"the last sentence and the next epoch's first", rmc(3) + next, H::Now},
      {"a sentence still coming", rmc(3).substr(0, 30), H::Hold},
      {"the first sentence and the last still coming", gga + rmc(3).substr(0, 7), H::Hold},
      {"a batch command", Nmea("PPMB,LOG,OPEN"), H::Hold},
      {"the rest of a line begun before", rmc(3).substr(5), H::AfterQuiet},
      {"the rest of a line begun before, then the first sentence", gga.substr(9) + gga, H::AfterQuiet},
  };
  for (const auto& c : cases) EXPECT_EQ(when(c.bytes), c.when) << c.name;
  // A new connection knows nothing of the receiver's epochs.
  Settings().m_gpsPort.m_Port = 7;
  auto port = platform::AttachFakeSerialDevice(u"COM7:");
  ASSERT_TRUE(receiver.Open());
  EXPECT_EQ(when(gga + rmc(3)), H::AfterQuiet);
  EXPECT_EQ(when(gga.substr(0, 20)), H::Hold);
  receiver.Close();
}

// A receiver that sends each epoch's RMC before its GGA, as gpsbabel writes
// a track, on a real line one sentence at a time as the port reads them:
// each fix has its own epoch's quality and altitude. An epoch whose GGA
// never comes is published once the receiver has been silent for 3 s, with
// what its RMC said and no altitude.
TEST_F(GpsReceiverTest, RmcFirstReceiverOnAPseudoTerminal) {
  struct Point {
    const char* fix;
    int quality;
  } points[] = {{"dgps", 2}, {"3d", 1}, {"pps", 3}, {"dgps", 2}, {"3d", 1}, {"dgps", 2}};
  const std::string folder = testing_env::MakeTempFolder("rmc-first");
  {
    std::ofstream gpx(folder + "/track.gpx");
    gpx << "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    for (int i = 0; i < static_cast<int>(std::size(points)); ++i) {
      gpx << "<trkpt lat=\"" << 45.0 + i * 0.0001 << "\" lon=\"-93.0\"><ele>" << 200 + i * 1.25
          << "</ele><time>2024-03-10T09:00:1" << i << "Z</time><fix>" << points[i].fix
          << "</fix><sat>9</sat><hdop>0.9</hdop></trkpt>\n";
    }
    gpx << "</trkseg></trk></gpx>\n";
  }
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("gpsbabel -i gpx -f " + folder + "/track.gpx -o nmea,gpgsa=0 -F " + folder +
                                        "/track.nmea",
                                    &out),
            0)
      << out;
  std::ifstream in(folder + "/track.nmea");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  ASSERT_EQ(lines.size(), 2 * std::size(points));
  ASSERT_EQ(lines[0].rfind("$GPRMC", 0), 0u);  // the order this test is about
  lines.pop_back();                             // the last epoch's GGA is lost

  PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  Settings().m_gpsPort.m_Port = 8;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  for (const std::string& line : lines) {
    // Each sentence is read before the next is sent.
    const int before = bus.Count(BusGps, BusGpsSentenceRmc) + bus.Count(BusGps, BusGpsSentenceGga);
    device.Send(line);
    ASSERT_TRUE(testing_env::PumpUntil([&] {
      Tick();
      return bus.Count(BusGps, BusGpsSentenceRmc) + bus.Count(BusGps, BusGpsSentenceGga) > before;
    }));
  }
  const size_t complete = std::size(points) - 1;
  auto fixes = bus.Fixes(BusGpsFix);
  ASSERT_EQ(fixes.size(), complete);
  for (size_t i = 0; i < complete; ++i) {
    EXPECT_EQ(fixes[i].m_quality, points[i].quality) << i;
    EXPECT_DOUBLE_EQ(fixes[i].m_altitude, 200 + i * 1.25) << i;
    EXPECT_DOUBLE_EQ(std::fmod(fixes[i].m_fixTime, 86400.0), 9 * 3600 + 10 + static_cast<double>(i)) << i;
  }
  Tick(30);
  fixes = bus.Fixes(BusGpsFix);
  ASSERT_EQ(fixes.size(), complete + 1);
  EXPECT_DOUBLE_EQ(std::fmod(fixes.back().m_fixTime, 86400.0), 9 * 3600 + 10 + static_cast<double>(complete));
  EXPECT_EQ(fixes.back().m_quality, 1);  // "A" without a mode field
  EXPECT_EQ(fixes.back().m_altitude, kGpsNoAltitude);
  receiver.Close();
}

class TcpReceiverTest : public GpsReceiverTest {};

TEST_F(TcpReceiverTest, ReceiverOnALoopbackStream) {
  testing_env::LoopbackServer server;
  UseTcpSource(server.port());
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  EXPECT_TRUE(receiver.IsTcpSource());
  ASSERT_TRUE(server.Accept());
  // Lines split across packets, and a batch command from the stream.
  std::string stream = Gga(70000, 0, 0.0) + Nmea("PPMB,CMD_SCOUT_IMPON") + Gga(70001, 0, 0.002);
  ASSERT_TRUE(server.Send(stream.substr(0, 30)));
  testing_env::PumpUntil([] { return false; }, 30);
  ASSERT_TRUE(server.Send(stream.substr(30)));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsFix) == 2; }));
  EXPECT_EQ(bus.Road(), "4/6 4/7 4/9 13/0 4/6 4/7 4/9 13/0");
  ASSERT_EQ(commands.commands.size(), 1u);
  EXPECT_EQ(commands.commands[0].source, GpsCommandSource::TcpStream);
  // No serial port and no watchdog for a TCP source.
  Tick(100);
  EXPECT_TRUE(g_mapMessages.empty());
  // The stream drops: reported like a silent port.
  server.CloseClient();
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
  EXPECT_EQ(g_mapMessages, std::vector<std::string>{"No GPS data received. Connecting again in 1 s."});
  EXPECT_EQ(g_gpsFix.m_latitude, -999.0);
}

TEST_F(TcpReceiverTest, WholeLogInOneWriteLosesNoSentence) {
  testing_env::LoopbackServer server;
  UseTcpSource(server.port());
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.Send(RtkLog(100)));
  testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) >= 100; });
  ExpectEveryEpoch(bus, 100);
}

// A source that is not listening yet, and one whose peer closes and comes
// back (ser2net, a bridge, a receiver's Wi-Fi): tried again after 1, 2, 4 ...
// up to 30 s while the source stays selected, and back to 1 s once it
// delivered again. The user-interface thread never waits for an attempt.
TEST_F(TcpReceiverTest, LostSourceIsTriedAgainWithGrowingDelays) {
  int port;
  {
    testing_env::LoopbackServer probe;
    port = probe.port();
  }
  UseTcpSource(port);
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  const std::string refused = "Unable to open comm port for GPS data. Connecting again in ";
  // Each failed attempt is followed by the next after the delay it names.
  int failures = 0;
  for (int delay : {1, 2, 4, 8, 16, 30, 30}) {
    ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == failures + 1; }));
    ++failures;
    EXPECT_EQ(g_mapMessages.back(), refused + std::to_string(delay) + " s.");
    Tick(delay * 10 - 1);
    testing_env::PumpUntil([] { return false; }, 20);
    EXPECT_EQ(bus.Count(BusGps, BusGpsLost), failures) << delay;  // not yet
    Tick();
  }
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == failures + 1; }));
  ++failures;
  // The source starts listening: the next attempt connects and fixes flow.
  testing_env::LoopbackServer server(port);
  Tick(300);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.Send(Gga(70000, 0, 0.0)));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsFix) == 1; }));
  // The peer closes: reported, and tried again after 1 s.
  server.CloseClient();
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == failures + 1; }));
  EXPECT_EQ(g_mapMessages.back(), "No GPS data received. Connecting again in 1 s.");
  Tick(10);
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.Send(Gga(70001, 0, 0.001)));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsFix) == 2; }));
  // Another source chosen: no more attempts.
  server.CloseClient();
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == failures + 2; }));
  receiver.Close();
  Tick(600);
  EXPECT_FALSE(server.Accept(200));
}

// gpsbabel's NMEA, an RMC-first receiver: each second's lines without their
// line ends.
std::vector<std::vector<std::string>> TrackLines(int seconds) {
  std::vector<std::vector<std::string>> out;
  for (const std::string& second : testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(seconds, 0.0001))) {
    out.emplace_back();
    for (size_t at = 0; at < second.size();) {
      size_t end = second.find('\n', at);
      std::string line = second.substr(at, end - at);
      while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
      out.back().push_back(line);
      at = end + 1;
    }
  }
  return out;
}

// A TCP source has no watchdog, yet an epoch that waits for its GGA (an
// RMC-first receiver whose last GGA was lost) is published after the same
// silence as a serial source's: 3 s after the source fell quiet.
TEST_F(TcpReceiverTest, AnEpochWaitingForItsGgaIsPublishedAfterThreeSecondsOfSilence) {
  const auto track = TrackLines(3);
  ASSERT_EQ(track.size(), 3u);
  ASSERT_EQ(track[2][0].rfind("$GPRMC", 0), 0u);
  testing_env::LoopbackServer server;
  UseTcpSource(server.port());
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(server.Accept());
  std::string stream;
  for (const auto& second : track)
    for (const std::string& line : second) stream += line + "\r\n";
  stream.resize(stream.rfind("$GPGGA"));  // the last GGA is lost
  ASSERT_TRUE(server.Send(stream));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsSentenceRmc) == 3; }));
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 2);
  Tick(29);
  testing_env::PumpUntil([] { return false; }, 20);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 2);
  Tick();
  ASSERT_EQ(bus.Count(BusGps, BusGpsRawFix), 3);
  const CGpsFix last = bus.Fixes(BusGpsRawFix).back();
  EXPECT_DOUBLE_EQ(std::fmod(last.m_fixTime, 86400.0), 12 * 3600 + 2.0);
  EXPECT_EQ(last.m_quality, 1);  // what its RMC says
  EXPECT_EQ(last.m_altitude, kGpsNoAltitude);
  EXPECT_TRUE(g_mapMessages.empty());  // still no watchdog
  // Published once.
  Tick(100);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 3);
}

// The source drops just before the line end of a sentence and comes back
// mid-epoch: the new connection starts with an empty line (the cut sentence
// is not completed by its first bytes) and no epoch in progress, so every
// fix after it still carries its own GGA's quality and altitude.
TEST_F(TcpReceiverTest, AReconnectionStartsWithAnEmptyLineAndNoEpoch) {
  const auto track = TrackLines(8);
  ASSERT_EQ(track.size(), 8u);
  testing_env::LoopbackServer server;
  UseTcpSource(server.port());
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(server.Accept());
  // Two whole seconds, then the RMC of the third without its line end.
  ASSERT_TRUE(server.Send(track[0][0] + "\r\n" + track[0][1] + "\r\n" + track[1][0] + "\r\n" + track[1][1] +
                          "\r\n" + track[2][0]));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) == 2; }));
  server.CloseClient();
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
  Tick(10);
  ASSERT_TRUE(server.Accept());
  // The bridge's new stream begins with a line end, and in the middle of the
  // fifth second: its GGA, then whole seconds.
  std::string stream = "\r\n" + track[4][1] + "\r\n";
  for (int i = 5; i < 8; ++i) stream += track[i][0] + "\r\n" + track[i][1] + "\r\n";
  for (size_t at = 0; at < stream.size(); at += 50) {  // as it trickles in
    ASSERT_TRUE(server.Send(stream.substr(at, 50)));
    testing_env::PumpUntil([] { return false; }, 5);
  }
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) == 6; }));
  testing_env::PumpUntil([] { return false; }, 50);
  const auto fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_EQ(fixes.size(), 6u);
  const int seconds[] = {0, 1, 4, 5, 6, 7};
  for (size_t i = 0; i < fixes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_DOUBLE_EQ(std::fmod(fixes[i].m_fixTime, 86400.0), 12 * 3600 + seconds[i]);
    EXPECT_EQ(fixes[i].m_quality, 2);  // the GGA's "dgps"; the RMC says 1
    EXPECT_DOUBLE_EQ(fixes[i].m_altitude, 300.0);
    EXPECT_EQ(fixes[i].m_satellites, 9);
  }
}

TEST_F(TcpReceiverTest, FailedConnectionIsReportedAndSourceChangeClosesIt) {
  int port;
  {
    testing_env::LoopbackServer gone;
    port = gone.port();
  }
  UseTcpSource(port);
  {
    CGpsReceiver receiver;
    BusRecorder bus;
    ASSERT_TRUE(receiver.Open());
    ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
    EXPECT_EQ(g_mapMessages,
              std::vector<std::string>{"Unable to open comm port for GPS data. Connecting again in 1 s."});
  }
  // A connected stream is closed when the source changes (Close), and its
  // end reports nothing.
  testing_env::LoopbackServer server;
  UseTcpSource(server.port());
  CGpsReceiver receiver;
  BusRecorder bus;
  g_mapMessages.clear();
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(testing_env::PumpUntil([&] { return receiver.GetSocketWnd().GetSlotState(0) == SlotConnected; }));
  receiver.Close();
  EXPECT_EQ(receiver.GetSocketWnd().GetSlotState(0), SlotFree);
  char byte;
  EXPECT_EQ(recv(server.client(), &byte, 1, 0), 0);  // the peer sees the end
  testing_env::PumpUntil([] { return false; }, 20);
  EXPECT_EQ(bus.Count(BusGps, BusGpsLost), 0);
  EXPECT_TRUE(g_mapMessages.empty());
  // Open again connects anew.
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(server.Accept());
}

}  // namespace

// ---- the same results whichever way the bytes are read

namespace {

using testing_env::Lines;

// The time tag of a GGA, RMC or GLL line ("" for another).
std::string TimeTag(const std::string& line) {
  const size_t comma = line.find(',');
  if (line.size() < 7 || comma != 6) return "";
  const std::string type = line.substr(3, 3);
  size_t field = type == "GGA" || type == "RMC" ? 1 : type == "GLL" ? 5 : 0;
  if (field == 0) return "";
  size_t at = comma;
  for (size_t f = 1; f < field && at != std::string::npos; ++f) at = line.find(',', at + 1);
  if (at == std::string::npos) return "";
  return line.substr(at + 1, line.find_first_of(",*\r\n", at + 1) - at - 1);
}

// A log as its receiver sends it, an epoch at a time: a line with a new time
// tag begins the next epoch; the lines without one go with the epoch they
// follow.
std::vector<std::string> Epochs(const std::string& log) {
  std::vector<std::string> epochs;
  std::string time;
  for (const std::string& line : Lines(log)) {
    const std::string tag = TimeTag(line);
    if (epochs.empty() || (!tag.empty() && tag != time && !time.empty())) epochs.emplace_back();
    if (!tag.empty()) time = tag;
    epochs.back() += line;
  }
  return epochs;
}

// Each epoch of the receiver log in another order of sentences, or with some
// left out: `keep` says which lines stay, `first` which line moves to the front.
std::string Reordered(const std::string& log, const std::function<bool(const std::string&)>& keep,
                      const char* first = nullptr) {
  std::string out;
  for (const std::string& epoch : Epochs(log)) {
    std::string front, rest;
    for (const std::string& line : Lines(epoch)) {
      if (!keep(line)) continue;
      (first && line.compare(3, 3, first) == 0 ? front : rest) += line;
    }
    out += front + rest;
  }
  return out;
}

// Everything the receiver announced, in order: each message, a fix with
// every field it carries, a sentence record by its kind.
std::string Results(const BusRecorder& bus) {
  std::string out;
  for (const BusEvent& e : bus.events) {
    char text[400];
    std::snprintf(text, sizeof text, "%d/%d", e.message, e.code);
    out += text;
    if (e.message == BusGps && (e.code == BusGpsRawFix || e.code == BusGpsLogFix || e.code == BusGpsFix)) {
      const CGpsFix& f = e.fix;
      // The time of day: a log without RMC dates its fixes by the clock,
      // which the tests' virtual clock sets apart from the real one.
      std::snprintf(text, sizeof text, " %.10f %.10f t%.3f q%d a%.3f s%.4f h%.4f su%.4f hu%.4f sat%d hd%.2f d%d st%d",
                    f.m_latitude, f.m_longitude, std::fmod(f.m_fixTime, 86400.0), f.m_quality, f.m_altitude, f.m_speed, f.m_heading,
                    f.m_speedUsed, f.m_headingUsed, f.m_satellites, f.m_hdop, f.m_diffAge, f.m_station);
      out += text;
    }
    out += '\n';
  }
  return out;
}

int SentenceCount(const BusRecorder& bus) {
  int n = 0;
  for (const BusEvent& e : bus.events)
    n += e.message == BusGps && e.code >= BusGpsSentenceGga && e.code <= BusGpsSentenceGsv;
  return n;
}

// How a device writes its bytes: in pieces of `piece` bytes (0: a line at
// a time; -1: all at once), pausing `pauseMs` after each.
struct WritePattern {
  const char* name;
  int piece;
  int pauseMs;
};

void WriteAsDevice(int fd, const std::string& bytes, const WritePattern& pattern) {
  std::vector<std::string> pieces;
  if (pattern.piece < 0) {
    pieces.push_back(bytes);
  } else if (pattern.piece == 0) {
    pieces = Lines(bytes);
  } else {
    for (size_t at = 0; at < bytes.size(); at += pattern.piece) pieces.push_back(bytes.substr(at, pattern.piece));
  }
  for (const std::string& piece : pieces) {
    for (size_t done = 0; done < piece.size();) {
      const ssize_t n = write(fd, piece.data() + done, piece.size() - done);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
    if (pattern.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pattern.pauseMs));
  }
}

// A log fed through the 100 ms polling, each epoch whole at a tick, and
// through a pseudo-terminal read as its bytes come, written in one piece, a
// line at a time, in small pieces and with pauses inside epochs (longer than
// the silence that ends a read), gives the same fixes with the same fields,
// announced in the same order among the sentences: an epoch ends at the
// receiver's last sentence, at a sentence with a new time or after the
// silence, never where a read ended. Only the first two epochs of a
// connection, before the receiver's epochs are known, end with their block
// as they always did: the device writes them whole. Each log also runs cut short at its start
// (joined in the middle of a sentence) and with the receiver opened again in
// the middle of an epoch (the new connection joins mid-sentence).
TEST_F(GpsReceiverTest, EpochsAreTheSameWhereverTheReadsEnd) {
  std::ifstream in(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/positioning/pages/testdata/receiver_log.nmea",
                   std::ios::binary);
  const std::string receiverLog((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(receiverLog.size(), 4000u);
  auto all = [](const std::string&) { return true; };
  const struct {
    const char* name;
    std::string log;
  } logs[] = {
      {"RMC first", receiverLog},
      {"GGA first", Reordered(receiverLog, all, "GGA")},
      {"RMC only", Reordered(receiverLog, [](const std::string& l) { return l.compare(3, 3, "GGA") != 0; })},
      {"GGA only", Reordered(receiverLog, [](const std::string& l) { return l.compare(3, 3, "GGA") == 0; })},
      {"10 Hz RMC and GGA", testing_env::GpsbabelTrackNmea(30, 0.00001, 10)},
  };
  const WritePattern patterns[] = {
      {"one write", -1, 0}, {"a line a write", 0, 0}, {"40-byte pieces, 3 ms apart", 40, 3}, {"lines 4 ms apart", 0, 4}};
  Settings().m_gpsPort.m_Baud = 115200;

  struct Feed {
    std::string name;
    std::string first, second;  // the second part after opening again
    std::string polled{};       // what the polling announced
    int firstPart = 0, sentences = 0;
  };
  std::vector<Feed> feeds;
  for (const auto& log : logs) {
    ASSERT_FALSE(log.log.empty()) << log.name;
    // Cut short: the log joined 37 bytes in. Opened again: after the first
    // line of the fourth epoch, joined 11 bytes into the line after.
    const std::vector<std::string> epochs = Epochs(log.log);
    ASSERT_GE(epochs.size(), 6u) << log.name;
    size_t reopenAt = 0;
    for (int e = 0; e < 3; ++e) reopenAt += epochs[e].size();
    reopenAt += Lines(epochs[3]).front().size();
    feeds.push_back({std::string(log.name) + ", whole", log.log, ""});
    feeds.push_back({std::string(log.name) + ", cut", log.log.substr(37), ""});
    feeds.push_back({std::string(log.name) + ", opened again", log.log.substr(0, reopenAt), log.log.substr(reopenAt + 11)});
  }

  // The 100 ms polling (under the tests' virtual clock), every epoch whole at its tick.
  Settings().m_gpsPort.m_Port = 7;
  for (Feed& feed : feeds) {
    SCOPED_TRACE(feed.name);
    ResetGpsProgramState();
    auto port = platform::AttachFakeSerialDevice(u"COM7:");
    CGpsReceiver receiver;
    BusRecorder bus;
    ASSERT_TRUE(receiver.Open());
    ASSERT_FALSE(receiver.IsReadingOnArrival());
    for (const std::string& epoch : Epochs(feed.first)) {
      port->QueueInput(epoch);
      Tick();
    }
    feed.firstPart = SentenceCount(bus);
    if (!feed.second.empty()) {
      receiver.Close();
      ASSERT_TRUE(receiver.Open());
      for (const std::string& epoch : Epochs(feed.second)) {
        port->QueueInput(epoch);
        Tick();
      }
    }
    feed.sentences = SentenceCount(bus);
    feed.polled = Results(bus);
    receiver.Close();
    platform::DetachFakeSerialDevices();
    // The polling itself published most of the log's epochs.
    size_t published = 0;
    for (size_t at = 0; (at = feed.polled.find("\n4/6 ", at)) != std::string::npos; ++at) ++published;
    ASSERT_GE(published * 2, Epochs(feed.first + feed.second).size()) << feed.polled;
  }

  // Read as the bytes come (on the real clock).
  platform::SetVirtualClock(false);
  Settings().m_gpsPort.m_Port = 8;
  PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  // The first two epochs of a connection whole, the rest as the pattern says.
  auto write = [&](const std::string& bytes, const WritePattern& pattern) {
    const std::vector<std::string> epochs = Epochs(bytes);
    const std::string first = epochs[0] + (epochs.size() > 1 ? epochs[1] : "");
    WriteAsDevice(device.master(), first, WritePattern{"", -1, 0});
    WriteAsDevice(device.master(), bytes.substr(first.size()), pattern);
  };
  for (const Feed& feed : feeds) {
    for (const WritePattern& pattern : patterns) {
      SCOPED_TRACE(feed.name + ", " + pattern.name);
      ResetGpsProgramState();
      CGpsReceiver receiver;
      BusRecorder bus;
      ASSERT_TRUE(receiver.Open());
      ASSERT_TRUE(receiver.IsReadingOnArrival());
      std::thread writer([&] { write(feed.first, pattern); });
      const bool firstRead = testing_env::PumpUntil([&] { return SentenceCount(bus) >= feed.firstPart; }, 20000);
      writer.join();
      if (firstRead && !feed.second.empty()) {
        receiver.Close();
        ASSERT_TRUE(receiver.Open());
        ASSERT_TRUE(receiver.IsReadingOnArrival());
        std::thread again([&] { write(feed.second, pattern); });
        testing_env::PumpUntil([&] { return SentenceCount(bus) >= feed.sentences; }, 20000);
        again.join();
      }
      EXPECT_EQ(SentenceCount(bus), feed.sentences);
      EXPECT_EQ(Results(bus), feed.polled);
      receiver.Close();
    }
  }
  platform::SetVirtualClock(true);
}

}  // namespace
