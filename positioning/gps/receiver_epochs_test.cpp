// The receiver's epochs at the ends of a connection, after a join, and with
// values an epoch lacks: every epoch is published once, with its own values,
// or (when a cut touched it) not at all.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "positioning/gps/gps_internal.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"

namespace {

using namespace gpstest;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A u-blox receiver's log: RMC, VTG, GGA, GSA, three GSV and GLL a second,
// ten seconds from 15:42:10.
std::string UbloxLog() {
  return ReadText(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/positioning/pages/testdata/receiver_log.nmea");
}

using testing_env::Lines;

std::string Join(const std::vector<std::string>& lines, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < lines.size(); ++i) out += lines[i];
  return out;
}

double TimeOfDay(const CGpsFix& fix) { return std::fmod(fix.m_fixTime, 86400.0); }

class ReceiverEpochsTest : public GpsTest {};

// The stream ends while its last epoch waits for what would end it (here its
// GLL, the receiver's last sentence, which the log lacks): at a drop, a close
// and the end of the program alike the epoch is published at once, with its
// own GGA's altitude, not lost with the connection. An epoch the end cut
// short (its RMC came, its GGA did not) is not published.
TEST_F(ReceiverEpochsTest, TheLastEpochIsPublishedWhenTheConnectionEnds) {
  const std::vector<std::string> lines = Lines(UbloxLog());
  ASSERT_EQ(lines.size(), 80u);
  enum class End { Drop, Close, Exit };
  const struct {
    const char* name;
    size_t lines;  // of the log that are sent
    End end;
    int fixes;
  } cases[] = {
      {"drop, last epoch without its GLL", 79, End::Drop, 10},
      {"close, last epoch without its GLL", 79, End::Close, 10},
      {"exit, last epoch without its GLL", 79, End::Exit, 10},
      {"drop after the last RMC", 73, End::Drop, 9},
      {"close after the last RMC", 73, End::Close, 9},
      {"exit after the last VTG", 74, End::Exit, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGpsProgramState();
    testing_env::LoopbackServer server;
    UseTcpSource(server.port());
    BusRecorder bus;
    auto receiver = std::make_unique<CGpsReceiver>();
    ASSERT_TRUE(receiver->Open());
    ASSERT_TRUE(server.Accept());
    ASSERT_TRUE(server.Send(Join(lines, 0, c.lines)));
    ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsSentenceRmc) == 10; }));
    testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) > 9; }, 50);
    ASSERT_EQ(bus.Count(BusGps, BusGpsRawFix), 9);  // the last epoch waits
    switch (c.end) {
      case End::Drop:
        server.CloseClient();
        ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsLost) == 1; }));
        break;
      case End::Close: receiver->Close(); break;
      case End::Exit: receiver.reset(); break;
    }
    const auto fixes = bus.Fixes(BusGpsRawFix);
    ASSERT_EQ(static_cast<int>(fixes.size()), c.fixes);
    for (int i = 0; i < c.fixes; ++i) {
      EXPECT_DOUBLE_EQ(TimeOfDay(fixes[i]), 15 * 3600 + 42 * 60 + 10.0 + i) << i;
      EXPECT_DOUBLE_EQ(fixes[i].m_altitude, 262.4) << i;
      EXPECT_EQ(fixes[i].m_quality, 2) << i;
    }
    if (c.end == End::Drop) {
      // Published before the loss is reported.
      EXPECT_EQ(bus.Road().substr(bus.Road().size() - 3), "4/1");
      // Once: the new connection's silence publishes nothing more.
      platform::AdvanceVirtualClock(5000);
      testing_env::PumpUntil([] { return false; }, 20);
      EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), c.fixes);
    }
  }
}

// The same on a serial line: the receiver is closed (another source chosen,
// the program ends) before the watchdog's silence ends the waiting epoch.
TEST_F(ReceiverEpochsTest, TheLastEpochOfASerialSourceIsPublishedAtItsClose) {
  const std::vector<std::string> lines = Lines(UbloxLog());
  for (bool exit : {false, true}) {
    SCOPED_TRACE(exit ? "exit" : "close");
    ResetGpsProgramState();
    PtyPeer device(u"COM8:");
    ASSERT_TRUE(device.ok());
    Settings().m_gpsPort.m_Port = 8;
    BusRecorder bus;
    auto receiver = std::make_unique<CGpsReceiver>();
    ASSERT_TRUE(receiver->Open());
    device.Send(Join(lines, 0, 79));
    ASSERT_TRUE(testing_env::PumpUntil([&] {
      platform::AdvanceVirtualClock(100);
      return bus.Count(BusGps, BusGpsSentenceGsv) == 30;
    }));
    ASSERT_EQ(bus.Count(BusGps, BusGpsRawFix), 9);
    if (exit) receiver.reset();
    else receiver->Close();
    const auto fixes = bus.Fixes(BusGpsRawFix);
    ASSERT_EQ(fixes.size(), 10u);
    EXPECT_DOUBLE_EQ(TimeOfDay(fixes.back()), 15 * 3600 + 42 * 60 + 19.0);
    EXPECT_DOUBLE_EQ(fixes.back().m_altitude, 262.4);
  }
}

// Read as its bytes come (on the real clock), the port's watcher holds an
// epoch's lines until its last sentence comes (or 100 ms pass): a close in
// that time still parses and publishes them.
TEST_F(ReceiverEpochsTest, AClosePublishesTheLinesThePortStillHolds) {
  const std::vector<std::string> lines = Lines(UbloxLog());
  platform::SetVirtualClock(false);
  PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  Settings().m_gpsPort.m_Port = 8;
  Settings().m_gpsPort.m_Baud = 115200;
  BusRecorder bus;
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  ASSERT_TRUE(receiver.IsReadingOnArrival());
  ASSERT_EQ(write(device.master(), Join(lines, 0, 72).data(), Join(lines, 0, 72).size()),
            static_cast<ssize_t>(Join(lines, 0, 72).size()));
  ASSERT_TRUE(testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) == 9; }));
  // The last epoch without its GLL, taken from the line by the watcher.
  const std::string last = Join(lines, 72, 79);
  ASSERT_EQ(write(device.master(), last.data(), last.size()), static_cast<ssize_t>(last.size()));
  const int line = open(device.slaveName().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(line, 0);
  int queued = 1;
  ASSERT_TRUE(testing_env::PumpUntil(
      [&] { return ioctl(line, FIONREAD, &queued) == 0 && queued == 0; }, 5000));
  close(line);
  receiver.Close();
  const auto fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_EQ(fixes.size(), 10u);
  EXPECT_DOUBLE_EQ(TimeOfDay(fixes.back()), 15 * 3600 + 42 * 60 + 19.0);
  EXPECT_DOUBLE_EQ(fixes.back().m_altitude, 262.4);
  platform::SetVirtualClock(true);
}

// A receiver that sends only its own position sentence (PASHR, altitude and
// course in it): an epoch whose altitude is refused (noise that kept its
// checksum) or empty is published with no altitude, never the epoch
// before's.
TEST_F(ReceiverEpochsTest, AnEpochWithoutItsAltitudeHasNone) {
  Settings().m_logging.m_ElevOffsetDist = 0;
  CGpsReceiver receiver;
  BusRecorder bus;
  const char* altitudes[] = {"00545.40", "99999999999", "00546.40", "", "00547.40"};
  int second = 10;
  for (const char* altitude : altitudes) {
    Feed(receiver, Nmea("PASHR,POS,0,06,1235" + std::to_string(second++) + ".00,4807.0380,N,01131.0000,W," + altitude +
                        ",,084.4,005.5,000.0,01.6,00.9,01.3,00.8,GA00"));
  }
  Feed(receiver, Nmea("PASHR,POS,0,06,123515.00,4807.0380,N,01131.0000,W,00548.40,,084.4,005.5,000.0,01.6,00.9,01.3,00.8,GA00"));
  const auto fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_GE(fixes.size(), 5u);
  const double want[] = {545.4, kGpsNoAltitude, 546.4, kGpsNoAltitude, 547.4};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_DOUBLE_EQ(TimeOfDay(fixes[i]), 12 * 3600 + 35 * 60 + 10.0 + static_cast<double>(i)) << i;
    EXPECT_EQ(fixes[i].m_altitude, want[i]) << i;
  }
}

// An RMC-then-GGA receiver whose GGA of one epoch is cut (noise, a lost
// line end: the next sentence follows the broken one on its line): that
// epoch has no altitude, and every other epoch has its own, wherever the
// reads end (one block, a line at a time, 7-byte and 1-byte pieces). The
// cut GGA is no reason to take the RMC for the receiver's last sentence.
TEST_F(ReceiverEpochsTest, ACutGgaCostsOnlyItsOwnEpochsAltitude) {
  std::vector<std::string> lines;
  for (const std::string& line : Lines(UbloxLog()))
    if (line.compare(3, 3, "RMC") == 0 || line.compare(3, 3, "GGA") == 0) lines.push_back(line);
  ASSERT_EQ(lines.size(), 20u);
  lines[7] = lines[7].substr(0, 30);  // the fourth epoch's GGA
  std::string log;
  for (const std::string& line : lines) log += line;
  for (int piece : {0, -1, 7, 1}) {
    SCOPED_TRACE(piece);
    ResetGpsProgramState();
    CGpsReceiver receiver;
    BusRecorder bus;
    if (piece == 0) {
      Feed(receiver, log);
    } else if (piece < 0) {
      for (const std::string& line : lines) Feed(receiver, line);
    } else {
      for (size_t at = 0; at < log.size(); at += piece) Feed(receiver, log.substr(at, piece));
    }
    const auto fixes = bus.Fixes(BusGpsRawFix);
    ASSERT_EQ(fixes.size(), 10u);
    for (size_t i = 0; i < fixes.size(); ++i) {
      EXPECT_DOUBLE_EQ(TimeOfDay(fixes[i]), 15 * 3600 + 42 * 60 + 10.0 + static_cast<double>(i)) << i;
      if (i == 3) EXPECT_EQ(fixes[i].m_altitude, kGpsNoAltitude);
      else EXPECT_DOUBLE_EQ(fixes[i].m_altitude, 262.4) << i;
    }
  }
}

// A slow line (4800 baud, pauses inside epochs) brings an RMC-first
// receiver's first epoch over more than a second, and the port may have
// been open for a while before: the watchdog's 3 s since the open (or since
// the last fix) are no silence while sentences keep coming. The epoch waits
// for its GGA; only a real silence of 3 s publishes it without.
TEST_F(ReceiverEpochsTest, AnEpochStillComingIsNotEndedByTheWatchdog) {
  const std::vector<std::string> lines = Lines(UbloxLog());
  auto port = platform::AttachFakeSerialDevice(u"COM7:");
  Settings().m_gpsPort.m_Port = 7;
  Settings().m_gpsPort.m_Baud = 4800;
  CGpsReceiver receiver;
  BusRecorder bus;
  ASSERT_TRUE(receiver.Open());
  platform::AdvanceVirtualClock(100 * 26);  // open, nothing yet
  // Each line of the first two epochs 0.2 s after the one before.
  for (size_t i = 0; i < 16; ++i) {
    port->QueueInput(lines[i]);
    platform::AdvanceVirtualClock(100);
    platform::AdvanceVirtualClock(100);
  }
  auto fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_EQ(fixes.size(), 2u);
  for (const CGpsFix& fix : fixes) EXPECT_DOUBLE_EQ(fix.m_altitude, 262.4);
  // The third epoch's RMC, then silence: published after 3 s, without altitude.
  port->QueueInput(lines[16]);
  platform::AdvanceVirtualClock(100 * 29);
  EXPECT_EQ(bus.Count(BusGps, BusGpsRawFix), 2);
  platform::AdvanceVirtualClock(100 * 2);
  testing_env::PumpUntil([&] { return bus.Count(BusGps, BusGpsRawFix) == 3; }, 100);
  fixes = bus.Fixes(BusGpsRawFix);
  ASSERT_EQ(fixes.size(), 3u);
  EXPECT_DOUBLE_EQ(TimeOfDay(fixes[2]), 15 * 3600 + 42 * 60 + 12.0);
  EXPECT_EQ(fixes[2].m_altitude, kGpsNoAltitude);
  receiver.Close();
}

// A receiver joined at any line of its first epoch (an RMC-first u-blox:
// RMC, VTG, GGA, GSA, GSV, GLL): every whole epoch after the join is
// published with its own GGA's altitude, satellites and quality, whether the
// lines come in one block or one at a time. What is left of the joined epoch
// is dropped where a sentence without a time (VTG, GSV) shows that its
// beginning went by; where it begins with a sentence of its time (its GGA,
// its GLL) it may be a receiver's first epoch and is published with only
// what came of it: no altitude without its GGA.
TEST_F(ReceiverEpochsTest, AJoinAnywhereInTheFirstEpochLeavesEveryWholeEpochItsGga) {
  const std::vector<std::string> lines = Lines(UbloxLog());
  const double speed = IsMetric() ? 18.0 : 18.0 * 0.621371192237334;  // the VTG's
  for (size_t join = 0; join <= 8; ++join) {
    for (bool whole : {true, false}) {
      SCOPED_TRACE("joined at line " + std::to_string(join) + (whole ? ", whole" : ", line by line"));
      ResetGpsProgramState();
      CGpsReceiver receiver;
      BusRecorder bus;
      if (whole) {
        Feed(receiver, Join(lines, join, lines.size()));
      } else {
        for (size_t i = join; i < lines.size(); ++i) Feed(receiver, lines[i]);
      }
      const auto fixes = bus.Fixes(BusGpsRawFix);
      const bool leftPublished = join == 2 || join == 7;  // begins with its GGA or its GLL
      const int first = join == 0 || leftPublished ? 0 : 1;
      ASSERT_EQ(static_cast<int>(fixes.size()), 10 - first);
      for (size_t i = 0; i < fixes.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(TimeOfDay(fixes[i]), 15 * 3600 + 42 * 60 + 10.0 + first + static_cast<double>(i));
        const bool left = i == 0 && leftPublished;  // what is left of the joined epoch
        if (left && join > 2) {
          EXPECT_EQ(fixes[i].m_altitude, kGpsNoAltitude);
          EXPECT_EQ(fixes[i].m_satellites, 0);
          continue;
        }
        EXPECT_DOUBLE_EQ(fixes[i].m_altitude, 262.4);
        EXPECT_EQ(fixes[i].m_satellites, 10);
        EXPECT_EQ(fixes[i].m_quality, 2);
        EXPECT_DOUBLE_EQ(fixes[i].m_hdop, 0.92);
        if (!left || join < 2) { EXPECT_NEAR(fixes[i].m_speed, speed, 1e-9); }
      }
    }
  }
}

// A receiver of several satellite systems that sends GNS in place of GGA:
// its fixes carry the GNS's altitude, satellites and HDOP, and the quality
// its mode field gives (one character a system, GPS first; the first with a
// fix speaks). The RMC beside it gives the speed.
TEST_F(ReceiverEpochsTest, GnsIsReadAsItsEpochsGga) {
  Settings().m_logging.m_ElevOffsetDist = 0;
  const struct {
    const char* mode;
    int quality;
  } cases[] = {{"AA", 1}, {"DA", 2}, {"NR", 4}, {"FN", 5}, {"NN", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    ResetGpsProgramState();
    CGpsReceiver receiver;
    BusRecorder bus;
    for (int second = 10; second < 13; ++second) {
      const std::string t = "1542" + std::to_string(second) + ".00";
      Feed(receiver, Nmea("GNGNS," + t + ",4458.63860,N,09315.82980,W," + c.mode + ",14,0.8,262.4,-31.2,,,V") +
                         Nmea("GNRMC," + t + ",A,4458.63860,N,09315.82980,W,5.00,30.0,150526,1.9,E,A"));
    }
    const auto fixes = bus.Fixes(BusGpsRawFix);
    ASSERT_GE(fixes.size(), 2u);
    for (const CGpsFix& fix : fixes) {
      EXPECT_EQ(fix.m_quality, c.quality);
      EXPECT_EQ(fix.m_satellites, 14);
      EXPECT_DOUBLE_EQ(fix.m_hdop, 0.8);
      EXPECT_DOUBLE_EQ(fix.m_altitude, 262.4);
      EXPECT_NEAR(fix.m_latitude, 44 + 58.6386 / 60, 1e-9);
      EXPECT_NE(fix.m_speed, kGpsNoValue);
    }
  }
}

}  // namespace
