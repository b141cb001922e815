#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "platform/clock.h"
#include "positioning/gps/gps_internal.h"
#include "positioning/gps/gps_test_support.h"

namespace {

using namespace gpstest;

class GpsParserTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    receiver = std::make_unique<CGpsReceiver>();
    bus = std::make_unique<BusRecorder>();
  }
  void TearDown() override {
    bus.reset();
    receiver.reset();
    GpsTest::TearDown();
  }
  void Feed(const std::string& bytes) { GpsTest::Feed(*receiver, bytes); }
  // The lines in one block, or each in a block of its own as a port reads them.
  static void FeedLines(CGpsReceiver& r, const std::vector<std::string>& lines, bool whole) {
    std::string all;
    for (const std::string& line : lines) {
      if (whole) all += line;
      else GpsTest::Feed(r, line);
    }
    if (whole) GpsTest::Feed(r, all);
  }
  const CGpsFix& Fix() const { return receiver->GetFix(); }
  std::unique_ptr<CGpsReceiver> receiver;
  std::unique_ptr<BusRecorder> bus;
};

const std::string kGga = "GPGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,";

TEST_F(GpsParserTest, GgaFillsTheFixAndPublishes) {
  Settings().m_logging.m_ElevOffsetDist = 10;  // feet: 3.048 m
  Feed(Nmea("GPGGA,123518.00,4807.038,N,01131.000,E,2,07,1.5,545.4,M,46.9,M,3,0120"));
  EXPECT_EQ(Fix().m_diffAge, 3);
  Feed(Nmea(kGga));
  EXPECT_NEAR(Fix().m_latitude, 48.1173, 1e-12);
  EXPECT_NEAR(Fix().m_longitude, 11.516666666666667, 1e-12);
  EXPECT_EQ(Fix().m_quality, 1);
  EXPECT_EQ(Fix().m_satellites, 8);
  EXPECT_DOUBLE_EQ(Fix().m_hdop, 0.9);
  EXPECT_NEAR(Fix().m_altitude, 545.4 - 3.048, 1e-9);
  EXPECT_EQ(Fix().m_diffAge, 3);  // not given: the earlier value stays
  EXPECT_EQ(Fix().m_station, 120);
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 2);
  EXPECT_EQ(g_gpsFix.m_latitude, Fix().m_latitude);
  ASSERT_EQ(bus->gga.size(), 2u);
  EXPECT_EQ(bus->Count(BusGps, BusGpsFix), 2);  // the receiver processed both
  // The coordinate texts: the display's default degrees, minutes and seconds.
  EXPECT_EQ(platform::ToUtf8(Fix().m_coordText1), "048° 07' 02.280\" N");
  EXPECT_EQ(platform::ToUtf8(Fix().m_coordText2), "011° 31' 00.000\" E");
}

TEST_F(GpsParserTest, ChecksumOption) {
  std::string bad = Nmea(kGga);
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  Feed(bad);
  EXPECT_EQ(Fix().m_latitude, -999.0);
  EXPECT_TRUE(bus->gga.empty());
  Feed("$" + kGga + "\r\n");  // no checksum at all
  EXPECT_EQ(Fix().m_latitude, -999.0);
  Settings().m_gpsPort.m_CheckNmeaChecksum = false;
  Feed(bad);
  EXPECT_NEAR(Fix().m_latitude, 48.1173, 1e-12);
}

// The receiver sums its own text in blocks: one changed character anywhere
// in the sentence, wherever the sentence starts in the text, is refused, and
// the sound sentence is taken at every start.
TEST_F(GpsParserTest, ChecksumCoversEveryCharacterWhereverTheSentenceStarts) {
  for (size_t shift = 0; shift < 16; ++shift) {
    const std::string good = Nmea("GPGGA,1235" + std::to_string(10 + shift) + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
    for (size_t i = 1; i < good.find('*'); ++i) {
      std::string bad = good;
      bad[i] ^= 0x01;
      Feed(std::string(shift, ' ') + bad);
    }
    EXPECT_EQ(bus->gga.size(), shift) << shift;
    Feed(std::string(shift, ' ') + good);
    EXPECT_EQ(bus->gga.size(), shift + 1) << shift;
  }
}

TEST_F(GpsParserTest, OneBlockPublishesOnceWithTheLaterSpeed) {
  Feed(Nmea(kGga) + Nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K") );
  ASSERT_EQ(bus->Count(BusGps, BusGpsRawFix), 1);
  const CGpsFix raw = bus->Fixes(BusGpsRawFix)[0];
  EXPECT_DOUBLE_EQ(raw.m_heading, 54.7);
  EXPECT_NEAR(raw.m_speed, 10.2 * 0.621371192237334, 1e-12);
  // The same time of day again: fields change, nothing is published.
  Feed(Nmea("GPGGA,123519.00,4807.040,N,01131.000,E,1,09,0.9,545.4,M,46.9,M,,"));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 1);
  EXPECT_EQ(Fix().m_satellites, 9);
  // Quality 0 with a position still publishes.
  Feed(Nmea("GPGGA,123520.00,4807.040,N,01131.000,E,0,09,0.9,545.4,M,46.9,M,,"));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 2);
  // A block with two epochs (a 10 Hz receiver, a burst from a stream)
  // publishes each of them.
  Feed(Nmea("GPGGA,123520.10,4807.041,N,01131.000,E,4,09,0.9,545.4,M,46.9,M,,") +
       Nmea("GPVTG,054.7,T,034.4,M,005.5,N,011.0,K") +
       Nmea("GPGGA,123520.20,4807.042,N,01131.000,E,4,09,0.9,545.4,M,46.9,M,,"));
  ASSERT_EQ(bus->Count(BusGps, BusGpsRawFix), 4);
  EXPECT_NEAR(bus->Fixes(BusGpsRawFix)[2].m_latitude, 48 + 7.041 / 60, 1e-12);
  EXPECT_NEAR(bus->Fixes(BusGpsRawFix)[2].m_speed, 11.0 * 0.621371192237334, 1e-12);
  EXPECT_NEAR(bus->Fixes(BusGpsRawFix)[3].m_latitude, 48 + 7.042 / 60, 1e-12);
  // A block without a time never publishes.
  Feed(Nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 4);
}

TEST_F(GpsParserTest, RmcSpeedDateAndFixTime) {
  const std::string rmc = "GPRMC,235959.50,V,4807.038,N,01131.000,W,010.0,084.4,230324,003.1,W";
  Feed(Nmea(rmc));
  EXPECT_NEAR(Fix().m_speed, 11.50777140151515, 1e-12);
  EXPECT_DOUBLE_EQ(Fix().m_heading, 84.4);
  EXPECT_NEAR(Fix().m_longitude, -11.516666666666667, 1e-12);  // void status still gives the position
  // 2024-03-23 23:59:59.5 UTC (years are 20yy)
  EXPECT_DOUBLE_EQ(Fix().m_fixTime, 1711238399.5);
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  Feed(Nmea("GPRMC,000000.00,A,4807.038,N,01131.000,W,010.0,084.4,,003.1,W"));
  EXPECT_NEAR(Fix().m_speed, 18.52, 1e-4);
  EXPECT_DOUBLE_EQ(Fix().m_speed, 10 * 1.150777140151515 * 1.609344);
  // A missing date keeps the known one.
  EXPECT_DOUBLE_EQ(Fix().m_fixTime, 1711152000.0);
}

// A date that cannot be read costs the date, not the fix: a receiver past
// a GPS week rollover writes "2208-1" (1999-08-22 as year -1) beside a sound
// position, and noise in the date field is no reason to lose the rest. The
// date known before stays.
TEST_F(GpsParserTest, AnUnreadableDateCostsOnlyTheDate) {
  Feed(Nmea("GPRMC,120000.00,A,4807.038,N,01131.000,E,5.0,84.4,230324,,"));
  ASSERT_DOUBLE_EQ(Fix().m_fixTime, 1711195200.0);  // 2024-03-23 12:00:00 UTC
  int second = 1;
  // A day the month does not have would become a day of the next month.
  for (const char* date : {"2208-1", "2303++24", "320324", "231324", "23032", "2303245", "ABCDEF", "-23032", "290225",
                           "310426", "300224", "310624", "300200"}) {
    SCOPED_TRACE(date);
    const std::string t = "1200" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".00";
    const std::string minutes = std::to_string(7.040 + 0.001 * second).substr(0, 5);
    Feed(Nmea("GPRMC," + t + ",A,480" + minutes + ",N,01131.000,E,10.0,84.4," + date + ",,"));
    EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 1 + second);
    EXPECT_NEAR(Fix().m_latitude, 48 + (7.040 + 0.001 * second) / 60, 1e-12);
    EXPECT_NEAR(Fix().m_speed, 11.50777140151515, 1e-12);
    EXPECT_DOUBLE_EQ(Fix().m_fixTime, 1711195200.0 + second);
    // The record still hands the date on as it came.
    ++second;
  }
  EXPECT_EQ(gpsstate::g_rmcDate.day, 23);
  EXPECT_EQ(gpsstate::g_rmcDate.year, 2024);
  // The leap days are days.
  for (const char* date : {"290224", "290200"}) {
    Feed(Nmea("GPRMC,120100.00,A,4807.038,N,01131.000,E,10.0,84.4," + std::string(date) + ",,"));
    EXPECT_EQ(gpsstate::g_rmcDate.day, 29) << date;
    EXPECT_EQ(gpsstate::g_rmcDate.month, 2) << date;
  }
}

// An altitude no receiver reports (noise that kept its checksum: twenty
// digits once reached a 32-bit field as 1e20 m) is not given: the epoch has
// no altitude rather than that one or the last epoch's; the rest stands.
TEST_F(GpsParserTest, AnImpossibleAltitudeIsNotTaken) {
  struct Case {
    const char* altitude;
    double want;  // metres, or kGpsNoAltitude
  } cases[] = {{"12345678901234567890", kGpsNoAltitude}, {"-12345678901234567890.5", kGpsNoAltitude},
               {"100000.0", kGpsNoAltitude},             {"-100000", kGpsNoAltitude},
               {"99999.9", 99999.9},                     {"-430.5", -430.5},
               {"", kGpsNoAltitude}};
  Settings().m_logging.m_ElevOffsetDist = 0;
  int time = 100000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.altitude);
    Feed(Nmea("GPGGA," + std::to_string(time++) + ".00,4807.038,N,01131.000,E,4,12,0.7,545.4,M,46.9,M,,"));
    ASSERT_DOUBLE_EQ(Fix().m_altitude, 545.4);
    Feed(Nmea("GPGGA," + std::to_string(time++) + ".00,4807.040,N,01131.000,E,4,12,0.7," + c.altitude +
              ",M,46.9,M,,"));
    const CGpsFix published = bus->Fixes(BusGpsRawFix).back();
    EXPECT_NEAR(published.m_latitude, 48 + 7.040 / 60, 1e-12);
    EXPECT_EQ(published.m_quality, 4);
    EXPECT_DOUBLE_EQ(published.m_altitude, c.want);
  }
  // The receiver-specific position likewise.
  Feed(Nmea("PASHR,POS,0,06," + std::to_string(time) +
            ".00,4811.0000,N,01131.0000,W,99999999999999999999,,084.4,005.5,000.0,01.6,00.9,01.3,00.8,GA00"));
  EXPECT_NEAR(Fix().m_latitude, 48 + 11.0 / 60, 1e-12);
  EXPECT_EQ(Fix().m_altitude, kGpsNoAltitude);
}

// A receiver joined in the middle of an epoch (every start, every
// reconnection) has lost that epoch's first sentences: the order of its
// sentences is not learned from it. An RMC-first receiver's next epochs are
// published at their GGA with its quality, altitude, satellites and HDOP; of
// a GGA-first receiver joined in its GGA, what is left of that epoch (its
// RMC alone) is not published.
TEST_F(GpsParserTest, AReceiverJoinedMidEpochGivesEachFixItsOwnGga) {
  struct Epoch {
    std::string rmc, gga;
    int quality, satellites;
    double altitude, hdop;
  };
  std::vector<Epoch> epochs;
  for (int i = 0; i < 5; ++i) {
    Epoch e;
    const std::string t = "1000" + std::to_string(10 + i) + ".00";
    e.quality = i % 2 ? 4 : 5;  // RTK fixed and float; the RMC says "D"
    e.satellites = 10 + i;
    e.altitude = 200.25 + i;
    e.hdop = 0.5 + 0.1 * i;
    char gga[160];
    std::snprintf(gga, sizeof gga, "GNGGA,%s,4807.0%02d,N,01131.000,E,%d,%02d,%.1f,%.2f,M,46.9,M,1.0,0031", t.c_str(),
                  40 + i, e.quality, e.satellites, e.hdop, e.altitude);
    e.gga = Nmea(gga);
    e.rmc = Nmea("GNRMC," + t + ",A,4807.0" + std::to_string(40 + i) + ",N,01131.000,E,5.4,84.4,230324,,,D");
    epochs.push_back(e);
  }
  struct Case {
    const char* name;
    bool rmcFirst;
    size_t firstPublished;  // the first epoch that is published
  } cases[] = {{"RMC first, joined after an RMC", true, 0}, {"GGA first, joined in a GGA", false, 1}};
  for (const Case& c : cases) {
    // The stream from the second sentence of its first epoch on; joined in
    // the GGA, from the second half of that GGA's line.
    std::vector<std::string> lines;
    for (const Epoch& e : epochs) {
      lines.push_back(c.rmcFirst ? e.rmc : e.gga);
      lines.push_back(c.rmcFirst ? e.gga : e.rmc);
    }
    if (c.rmcFirst) lines.erase(lines.begin());
    else lines[0] = lines[0].substr(lines[0].size() / 2);
    for (bool whole : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (whole ? ", whole" : ", line by line"));
      ResetGpsProgramState();
      CGpsReceiver r;
      BusRecorder b;
      FeedLines(r, lines, whole);
      const auto fixes = b.Fixes(BusGpsRawFix);
      ASSERT_EQ(fixes.size(), epochs.size() - c.firstPublished);
      for (size_t i = 0; i < fixes.size(); ++i) {
        const Epoch& e = epochs[i + c.firstPublished];
        SCOPED_TRACE(i);
        EXPECT_EQ(fixes[i].m_quality, e.quality);
        EXPECT_DOUBLE_EQ(fixes[i].m_altitude, e.altitude);
        EXPECT_EQ(fixes[i].m_satellites, e.satellites);
        EXPECT_NEAR(fixes[i].m_hdop, e.hdop, 1e-12);
        EXPECT_EQ(std::fmod(fixes[i].m_fixTime, 86400.0), 36010 + static_cast<int>(i + c.firstPublished));
      }
    }
  }
}

// The sentences' bus records hold every field in its own place.
TEST_F(GpsParserTest, SentenceRecordsCarryEachFieldInItsPlace) {
  struct Fields : CMessageBusListener {
    std::map<std::string, std::string> got;
    static std::string T(const char16_t* t) { return platform::ToUtf8(t); }
    bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
      if (message != BusGps || !data) return false;
      if (code == BusGpsSentenceGll) {
        const auto& r = *reinterpret_cast<const CGllRecord*>(data);
        got["gll"] = T(r.latitude) + "|" + T(r.northSouth) + "|" + T(r.longitude) + "|" + T(r.eastWest) + "|" +
                     T(r.utcTime) + "|" + T(r.status);
      } else if (code == BusGpsSentenceVtg) {
        const auto& r = *reinterpret_cast<const CVtgRecord*>(data);
        got["vtg"] = T(r.courseTrue) + "|" + T(r.trueMark) + "|" + T(r.courseMagnetic) + "|" + T(r.magneticMark) +
                     "|" + T(r.speedKnots) + "|" + T(r.knotsMark) + "|" + T(r.speedKmh) + "|" + T(r.kmhMark);
      } else if (code == BusGpsSentenceRmc) {
        const auto& r = *reinterpret_cast<const CRmcRecord*>(data);
        got["rmc"] = T(r.utcTime) + "|" + T(r.status) + "|" + T(r.latitude) + "|" + T(r.northSouth) + "|" +
                     T(r.longitude) + "|" + T(r.eastWest) + "|" + T(r.speedKnots) + "|" + T(r.course) + "|" +
                     T(r.date) + "|" + T(r.magneticVariation) + "|" + T(r.variationEastWest);
      }
      return false;
    }
  } fields;
  Feed(Nmea("GPGLL,4807.038,N,01131.000,W,123519.00,A,A"));
  EXPECT_EQ(fields.got["gll"], "4807.038|N|01131.000|W|123519.00|A");
  EXPECT_NEAR(Fix().m_latitude, 48.1173, 1e-12);
  EXPECT_NEAR(Fix().m_longitude, -11.516666666666667, 1e-12);
  Feed(Nmea("GPVTG,054.7,T,034.4,M,005.5,N,010.2,K"));
  EXPECT_EQ(fields.got["vtg"], "054.7|T|034.4|M|005.5|N|010.2|K");
  Feed(Nmea("GPRMC,123520.00,A,4807.038,N,01131.000,W,010.0,084.4,230324,003.1,W"));
  EXPECT_EQ(fields.got["rmc"], "123520.00|A|4807.038|N|01131.000|W|010.0|084.4|230324|003.1|W");
}

// Fix times are whole past January 2038.
TEST_F(GpsParserTest, FixTimesAfter2038) {
  Feed(Nmea("GPRMC,120000.00,A,4807.038,N,01131.000,W,000.0,000.0,010640,,"));
  EXPECT_DOUBLE_EQ(Fix().m_fixTime, 2222164800.0);  // 2040-06-01 12:00:00 UTC
  Feed(Nmea("GPRMC,235959.00,A,4807.038,N,01131.000,W,000.0,000.0,311299,,"));
  EXPECT_DOUBLE_EQ(Fix().m_fixTime, 4102444799.0);  // 2099-12-31 23:59:59 UTC
  EXPECT_GT(bus->Fixes(BusGpsRawFix).back().m_fixTime, 4.1e9);
}

TEST_F(GpsParserTest, WithoutADateTheNearestDayIsTaken) {
  struct Case {
    std::int64_t nowMs;
    const char* time;
    double want;
  } cases[] = {
      // 2024-03-10 00:00:30 UTC: 23:59:59 is yesterday's
      {1710028830000LL, "235959.00", 1710028799.0},
      // 2024-03-10 23:59:50 UTC: 00:00:10 is tomorrow's
      {1710115190000LL, "000010.25", 1710115210.25},
      // 2024-03-10 12:00:00 UTC: 11:59:00 is today's
      {1710072000000LL, "115900.00", 1710071940.0},
  };
  for (auto& c : cases) {
    platform::SetVirtualClock(true, c.nowMs);
    ResetGpsProgramState();
    CGpsReceiver r;
    GpsTest::Feed(r, Nmea(std::string("GPGGA,") + c.time + ",4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
    EXPECT_DOUBLE_EQ(r.GetFix().m_fixTime, c.want) << c.time;
  }
}

TEST_F(GpsParserTest, HighPrecisionPositionsKeepEveryDecimal) {
  // An RTK receiver: 8 decimals of minutes.
  Feed(Nmea("GNGGA,123519.00,4807.03812345,S,01131.00000017,W,4,12,0.6,545.4,M,46.9,M,1.0,0000"));
  EXPECT_NEAR(Fix().m_latitude, -(48 + 7.03812345 / 60), 1e-9);
  EXPECT_NEAR(Fix().m_longitude, -(11 + 31.00000017 / 60), 1e-9);
  EXPECT_NEAR(Fix().m_latitude, -48.117302057500, 1e-12);
}

TEST_F(GpsParserTest, EveryTalkerAndLongSentences) {
  const char* talkers[] = {"GP", "GN", "GL", "GA", "GB", "BD", "QZ", "gp"};
  int time = 100000;
  for (const char* t : talkers) {
    Feed(Nmea(std::string(t) + "GGA," + std::to_string(time++) + ".00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  }
  EXPECT_EQ(bus->gga.size(), 8u);
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 8);
  // Longer than 82 characters (many decimals and a long station field).
  std::string longOne = "GNGGA,123600.000000,4807.0381234567,N,01131.0000012345,E,5,24,0.50,545.4321,M,46.9000,M,"
                        "12.5,0001";
  ASSERT_GT(longOne.size(), 82u);
  Feed(Nmea(longOne));
  EXPECT_EQ(bus->gga.size(), 9u);
  EXPECT_EQ(Fix().m_quality, 5);
}

TEST_F(GpsParserTest, BadInputLosesNothingAroundIt) {
  std::string good1 = Nmea("GPGGA,100001.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  std::string good2 = Nmea("GPGGA,100002.00,4807.039,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  std::string good3 = Nmea("GPGGA,100003.00,4807.040,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,");
  std::string good4 = Nmea("GPRMC,100004.00,A,4807.041,N,01131.000,E,0.0,0.0,010224,,");
  std::string stream = "\xff\xfe garbage\r\n" + good1 +
                       "$GPGGA,100001.50,4807.0\r\n" +          // truncated line
                       "$GPGGA,10$GPGSV,garbled" + good2 +      // cut short by another sentence
                       std::string("\0\0$GPVTG,1\0,T\r\n", 15) + // NUL bytes
                       "$GPGGA,100002.50,4807.038,N*7G\r\n" +   // bad checksum text
                       good3 + "$$$***,,,\r\n" + "\n\n\r\r" + good4;
  // Delivered in awkward pieces: lines split across reads.
  for (size_t i = 0; i < stream.size(); i += 7) Feed(stream.substr(i, 7));
  ASSERT_EQ(bus->gga.size(), 3u);
  EXPECT_EQ(bus->Count(BusGps, BusGpsSentenceRmc), 1);
  // The RMC begins its epoch otherwise than the receiver's epochs began: it
  // is published when the next epoch begins, wherever the reads ended.
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 3);
  EXPECT_NEAR(Fix().m_latitude, 48 + 7.041 / 60, 1e-12);
  // More than the line buffer without a line feed: the oldest bytes go, the
  // next sentences still come through.
  Feed(std::string(5000, 'x'));
  Feed("\r\n" + Nmea("GPGGA,100005.00,4807.042,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  EXPECT_EQ(bus->gga.size(), 4u);
  ASSERT_GE(bus->Count(BusGps, BusGpsRawFix), 4);
  EXPECT_NEAR(bus->Fixes(BusGpsRawFix)[3].m_latitude, 48 + 7.041 / 60, 1e-12);
}

// A receiver that sends its RMC before its GGA (u-blox): every epoch is
// published once, with its own GGA's quality and altitude, however the bytes
// arrive; the first epoch too.
TEST_F(GpsParserTest, GgaAfterRmcGivesEachEpochItsOwnQualityAndAltitude) {
  struct Epoch {
    int time;
    int quality;  // DGPS and RTK fixed in turn; the RMC says "D" for both (NMEA 2.3)
    double altitude;
  } epochs[] = {{100000, 2, 100.5}, {100001, 4, 101.5}, {100002, 2, 102.5}, {100003, 4, 103.5}};
  std::string log;
  for (const Epoch& e : epochs) {
    const std::string t = std::to_string(e.time) + ".00";
    log += Nmea("GNRMC," + t + ",A,4807.038,N,01131.000,E,5.4,84.4,230324,,,D");
    log += Nmea("GNVTG,84.4,T,,M,5.4,N,10.0,K,D");
    log += Nmea("GNGGA," + t + ",4807.038,N,01131.000,E," + std::to_string(e.quality) + ",12,0.8," +
                std::to_string(e.altitude) + ",M,46.9,M,1.0,0031");
    log += Nmea("GNGSA,A,3,03,04,06,13,14,22,24,,,,,,1.2,0.6,1.0");
  }
  for (size_t piece : {log.size(), size_t(0), size_t(7)}) {  // whole, line by line (0), odd pieces
    ResetGpsProgramState();
    CGpsReceiver r;
    BusRecorder b;
    if (piece == 0) {
      for (size_t at = 0; at < log.size();) {
        const size_t end = log.find('\n', at) + 1;
        GpsTest::Feed(r, log.substr(at, end - at));
        at = end;
      }
    } else {
      for (size_t at = 0; at < log.size(); at += piece) GpsTest::Feed(r, log.substr(at, piece));
    }
    const auto fixes = b.Fixes(BusGpsRawFix);
    ASSERT_EQ(fixes.size(), std::size(epochs)) << piece;
    for (size_t i = 0; i < fixes.size(); ++i) {
      EXPECT_EQ(fixes[i].m_quality, epochs[i].quality) << piece << ' ' << i;
      EXPECT_DOUBLE_EQ(fixes[i].m_altitude, epochs[i].altitude) << piece << ' ' << i;
      EXPECT_EQ(std::fmod(fixes[i].m_fixTime, 86400.0), 36000 + static_cast<int>(i)) << piece << ' ' << i;
    }
  }
}

// Without any GGA the fix's quality is what the RMC's status and mode (or a
// GLL's) state, in GGA's numbers; a log of them is published whole.
TEST_F(GpsParserTest, WithoutGgaTheQualityComesFromTheStatusAndMode) {
  struct Case {
    const char* status;
    const char* mode;  // "-": no mode field at all (NMEA before 2.3)
    int quality;
  } cases[] = {{"A", "-", 1}, {"A", "A", 1}, {"A", "D", 2}, {"V", "-", 0}, {"V", "N", 0}, {"A", "N", 0},
               {"A", "P", 3}, {"A", "R", 4}, {"A", "F", 5}, {"A", "E", 6}, {"", "-", 0}};
  std::vector<std::string> lines;
  int time = 110000;
  for (const Case& c : cases) {
    std::string body = "GPRMC," + std::to_string(time++) + ".00," + c.status +
                       ",4807.038,N,01131.000,E,5.4,84.4,230324,003.1,W";
    if (std::string(c.mode) != "-") body += std::string(",") + c.mode;
    lines.push_back(Nmea(body));
  }
  lines.push_back(Nmea("GPGLL,4807.040,N,01131.000,E," + std::to_string(time++) + ".00,A,D"));
  lines.push_back(Nmea("GPGLL,4807.040,N,01131.000,E," + std::to_string(time++) + ".00,V,N"));
  for (bool whole : {true, false}) {
    ResetGpsProgramState();
    CGpsReceiver r;
    BusRecorder b;
    FeedLines(r, lines, whole);
    const auto fixes = b.Fixes(BusGpsRawFix);
    ASSERT_EQ(fixes.size(), lines.size()) << whole;
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(fixes[i].m_quality, cases[i].quality) << cases[i].status << cases[i].mode << ' ' << whole;
    EXPECT_EQ(fixes[std::size(cases)].m_quality, 2);
    EXPECT_EQ(fixes[std::size(cases) + 1].m_quality, 0);
  }
}

// Noise that keeps the checksum (two equal stray bytes cancel out) must not
// become a position: a field that becomes a value holds only what belongs
// in it, and minutes stay below 60. Such a sentence changes nothing.
TEST_F(GpsParserTest, FieldsWithForeignCharactersMakeTheSentenceInvalid) {
  const std::string gga = "GPGGA,123519.00,4811.000,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,2.5,0120";
  const std::string rmc = "GPRMC,123519.00,A,4811.000,N,01131.000,E,010.0,084.4,230324,003.1,W,A";
  const std::string vtg = "GPVTG,054.7,T,034.4,M,005.5,N,010.2,K";
  const std::string gll = "GPGLL,4811.000,N,01131.000,E,123519.00,A,A";
  const std::string pashr = "PASHR,POS,0,06,123519.00,4811.0000,N,01131.0000,W,00545.40,,084.4,005.5,000.0,01.6,"
                            "00.9,01.3,00.8,GA00";
  struct Case {
    const std::string& good;
    const char* field;  // replaced by `noisy` in the good sentence
    const char* noisy;
  } cases[] = {
      {gga, "4811.000", "|4|811.000"},  // once latitude 17.5 degrees
      {gga, "4811.000", "4860.000"},    // 60 minutes
      {gga, "4811.000", "4899.999"},
      {gga, "4811.000", "48..11.000"},
      {gga, "01131.000", "011 31.000 "},
      {gga, "01131.000", "01160.5"},
      {gga, ",N,", ",N~~,"},
      {gga, ",E,", ",Exx,"},
      {gga, "123519.00", "12||3519.00"},
      {gga, "123519.00", "126019.00"},
      {gga, "123519.00", "1235.19"},
      {gga, ",1,08,", ",1%%,08,"},
      {gga, ",08,", ",0@@8,"},
      {gga, "0.9", "0.9##"},
      {gga, "545.4", "54!!5.4"},
      {gga, "2.5", "2.5::"},
      {gga, "0120", "01$$20"},
      {rmc, "4811.000", "4811.0//00"},
      {rmc, "010.0", "010..0"},
      {rmc, "084.4", "08-4.4"},
      {rmc, "123519.00", "123519.0xx"},
      {vtg, "054.7", "05||4.7"},
      {vtg, "010.2", "0%%10.2"},
      {gll, "01131.000", "011..31.000"},
      {pashr, "4811.0000", "4811.00||00"},
      {pashr, "01131.0000", "01175.0000"},
      {pashr, "00545.40", "005||45.40"},
  };
  for (const Case& c : cases) {
    std::string noisy = c.good;
    const size_t at = noisy.find(c.field);
    ASSERT_NE(at, std::string::npos) << c.field;
    noisy.replace(at, std::strlen(c.field), c.noisy);
    ResetGpsProgramState();
    CGpsReceiver r;
    BusRecorder b;
    GpsTest::Feed(r, Nmea(noisy));
    GpsTest::Feed(r, Nmea(vtg.substr(0, 6) + "1.0,T,,M,,N,,K"));  // a later sentence of the block still counts
    EXPECT_EQ(b.events.size(), 1u) << noisy;  // only the VTG's record
    EXPECT_EQ(r.GetFix().m_latitude, -999.0) << noisy;
    EXPECT_EQ(r.GetFix().m_speed, -999.0) << noisy;
    EXPECT_EQ(r.GetFix().m_altitude, kGpsNoAltitude) << noisy;
    EXPECT_EQ(r.GetFix().m_quality, 0) << noisy;
    EXPECT_EQ(std::fmod(r.GetFix().m_fixTime, 86400.0), kGpsNoTime) << noisy;
    // The sentence as it was sent is taken.
    GpsTest::Feed(r, Nmea(c.good));
    EXPECT_TRUE(r.GetFix().m_latitude != -999.0 || r.GetFix().m_speed != -999.0) << c.good;
  }
}

TEST_F(GpsParserTest, GsvTakesAtMostFourSatellites) {
  Feed(Nmea("GPGSV,3,1,11,03,03,111,00,04,15,270,00,06,01,010,00,13,06,292,00,14,20,100,40"));
  Feed(Nmea("GPGSV,3,3,11,22,42,067,42,24,14,311,43"));
  ASSERT_EQ(bus->gsv.size(), 2u);
  EXPECT_EQ(bus->gsv[0].count, 4);
  EXPECT_EQ(bus->gsvLast[0], u"13");
  EXPECT_EQ(bus->gsv[1].count, 2);
  EXPECT_EQ(bus->gsvLast[1], u"24");
}

TEST_F(GpsParserTest, BatchCommandsAreCheckedAndStripped) {
  Feed(Nmea("PPMB,CMD_SCOUT_IMPON") + Nmea(kGga));
  ASSERT_EQ(commands.commands.size(), 1u);
  EXPECT_EQ(commands.commands[0].text, "CMD_SCOUT_IMPON");
  EXPECT_EQ(commands.commands[0].separator, ',');
  EXPECT_EQ(commands.commands[0].source, GpsCommandSource::SerialPort);
  EXPECT_EQ(bus->gga.size(), 1u);  // the sentence after it is parsed
  // Without or with a wrong checksum the command never runs, even with the
  // checksum option off.
  Settings().m_gpsPort.m_CheckNmeaChecksum = false;
  Feed("$PPMB,CMD_SETTING,GPS,Port,3\r\n");
  std::string bad = Nmea("PPMB,CMD_SCOUT_IMPOFF");
  bad[bad.size() - 3] ^= 1;
  Feed(bad);
  EXPECT_EQ(commands.commands.size(), 1u);
  Feed(Nmea("PPMB,CMD_SCOUT_OFFSETPOS,45.1,-93.2"));
  ASSERT_EQ(commands.commands.size(), 2u);
  EXPECT_EQ(commands.commands[1].text, "CMD_SCOUT_OFFSETPOS,45.1,-93.2");
}

TEST_F(GpsParserTest, BatchCommandsNeedTwoChecksumDigits) {
  // A command whose checksum is below 16, so that one digit alone would match.
  std::string body;
  unsigned sum = 16;
  for (char a = '0'; a <= 'z' && sum >= 16; ++a)
    for (char b = '0'; b <= 'z' && sum >= 16; ++b) {
      body = std::string("PPMB,CMD_SCOUT_MARKER,") + a + b;
      sum = 0;
      for (char c : body) sum ^= static_cast<unsigned char>(c);
    }
  ASSERT_LT(sum, 16u);
  char digit[4], wrongThird[8];
  std::snprintf(digit, sizeof digit, "%X", sum);
  std::snprintf(wrongThird, sizeof wrongThird, "%02X0", sum);
  for (const std::string& checksum : {std::string(digit), std::string(wrongThird), std::string("0") + digit + "x",
                                      std::string()}) {
    Feed("$" + body + "*" + checksum + "\r\n");
    EXPECT_TRUE(commands.commands.empty()) << checksum;
  }
  Feed(Nmea(body));  // "*0h"
  ASSERT_EQ(commands.commands.size(), 1u);
  EXPECT_EQ(commands.commands[0].text, body.substr(5));
}

TEST_F(GpsParserTest, TiltModuleAndInterfaceBox) {
  Feed("$PQZTR,LBX,TLT,3.5\r\n");
  EXPECT_DOUBLE_EQ(receiver->GetTiltAngle(), 3.5);
  Feed("$PMDT,<,GPS Height: 120\r\n");
  EXPECT_DOUBLE_EQ(receiver->GetTiltAntennaHeight(), 10.0);  // 120 inches in feet
  EXPECT_EQ(receiver->GetTiltStatus(), 1u);
  Feed("$PMDT,<,Level\r\n$PMDT,<,Flash\r\n");
  EXPECT_EQ(receiver->GetTiltStatus(), 7u);
  std::vector<std::string> boxes;
  static std::vector<std::string>* seen;
  seen = &boxes;
  {
    HookScope hooks{PM_HOOK(GpsMessageBoxHook)};
    SetGpsMessageBoxHook([](const char16_t* text, const char16_t*) { seen->push_back(platform::ToUtf8(text)); });
    Feed("$PMDT,<,Max exceeded\r\n");
  }
  EXPECT_EQ(receiver->GetTiltStatus(), 6u);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Max height of 12.7 meters (500 inches) exceeded.");
  GetAppSettings()->m_userPrefs.m_IsMetric = true;
  Feed("$PMDT,<,GPS:120\r\n");
  EXPECT_NEAR(receiver->GetTiltAntennaHeight(), 3.048, 1e-12);
}

TEST_F(GpsParserTest, DeviceSentencesAreHandedOn) {
  Feed("$RD,1,2,3\r\n");
  ASSERT_EQ(bus->Count(BusReceiver, 3), 1);
  EXPECT_EQ(bus->events.back().text, "$RD,1,2,3");
  EXPECT_EQ(Fix().m_latitude, -999.0);
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 0);
}

// Which reader takes a sentence: the type after any two-character talker in
// either case; an address beginning with "R" is a device's, whatever
// follows; a type the parser does not read (GNS, GSA) changes nothing.
TEST_F(GpsParserTest, EachAddressGoesToItsReader) {
  struct Case {
    const char* body;
    int message, code;  // the bus message it sends, 0 for none
  };
  const Case cases[] = {
      {"gpgga,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", BusGps, BusGpsSentenceGga},
      {"PAGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", BusGps, BusGpsSentenceGga},
      {"RAGGA,123519.00,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,", BusReceiver, 3},
      {"rmRMC,123519.00,A,4807.038,N,01131.000,E,5.4,84.4,230324,,,A", BusReceiver, 3},
      {"GnRmc,123519.00,A,4807.038,N,01131.000,E,5.4,84.4,230324,,,A", BusGps, BusGpsSentenceRmc},
      {"BDVTG,84.4,T,,M,5.4,N,10.0,K,A", BusGps, BusGpsSentenceVtg},
      {"GLGLL,4807.038,N,01131.000,E,123519.00,A,A", BusGps, BusGpsSentenceGll},
      {"GAGSV,1,1,01,03,03,111,00", BusGps, BusGpsSentenceGsv},
      {"GNGNS,123519.00,4807.038,N,01131.000,E,AN,08,0.9,545.4,46.9,,,V", 0, 0},
      {"GNGSA,A,3,03,04,06,13,14,22,24,,,,,,1.2,0.6,1.0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    bus = std::make_unique<BusRecorder>();
    Feed(Nmea(c.body));
    // The sentences' own messages, not the fix's.
    std::vector<std::pair<int, int>> sent;
    for (const BusEvent& e : bus->events) {
      const bool record = e.message == BusGps && (e.code == BusGpsSentenceGga || e.code == BusGpsSentenceVtg ||
                                                  e.code == BusGpsSentenceGll || e.code == BusGpsSentenceRmc ||
                                                  e.code == BusGpsSentenceGsv);
      if (record || e.message == BusReceiver) sent.emplace_back(e.message, e.code);
    }
    if (c.message) EXPECT_EQ(sent, (std::vector<std::pair<int, int>>{{c.message, c.code}}));
    else EXPECT_TRUE(sent.empty());
  }
}

// Every capture decodes to the fixes kept beside it in a .fixes file: every
// value to the last bit, the coordinate texts and the fix times, so that a
// faster parse is known to give what the parse before it gave. After a
// deliberate change of results, PLOTMARK_WRITE_FIXES=1 writes the files anew.
TEST_F(GpsParserTest, CapturesDecodeToTheirKeptFixes) {
  const std::filesystem::path folder =
      std::filesystem::path(std::getenv("PLOTMARK_SOURCE_DIR")) / "positioning/gps/captures";
  const char* write = std::getenv("PLOTMARK_WRITE_FIXES");
  std::vector<std::filesystem::path> captures;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".nmea") captures.push_back(entry.path());
  std::sort(captures.begin(), captures.end());
  ASSERT_FALSE(captures.empty());
  for (const std::filesystem::path& capture : captures) {
    SCOPED_TRACE(capture.filename().string());
    ResetGpsProgramState();
    receiver = std::make_unique<CGpsReceiver>();
    // Each fix as it is published (its coordinate texts change after).
    struct FixWriter : CMessageBusListener {
      std::string text;
      bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
        if (message != BusGps || code != BusGpsRawFix) return false;
        const CGpsFix& f = *reinterpret_cast<const CGpsFix*>(data);
        char line[400];
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %d %d %d %d | %s | %s\n",
                      f.m_fixTime, f.m_latitude, f.m_longitude, f.m_speed, f.m_heading, f.m_altitude, f.m_hdop,
                      f.m_quality, f.m_satellites, f.m_diffAge, f.m_station, platform::ToUtf8(f.m_coordText1).c_str(),
                      platform::ToUtf8(f.m_coordText2).c_str());
        text += line;
        return false;
      }
    } fixes;
    std::ifstream in(capture, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    for (size_t at = 0; at < bytes.size(); at += 300) Feed(bytes.substr(at, 300));
    const std::string decoded = fixes.text;
    std::filesystem::path kept = capture;
    kept.replace_extension(".fixes");
    if (write && *write == '1') {
      std::ofstream(kept, std::ios::binary) << decoded;
      continue;
    }
    std::ifstream keptIn(kept, std::ios::binary);
    ASSERT_TRUE(keptIn) << kept;
    EXPECT_EQ(decoded, std::string(std::istreambuf_iterator<char>(keptIn), {}));
  }
}

TEST_F(GpsParserTest, ReceiverSpecificPositions) {
  Feed(Nmea("PASHR,POS,0,06,123519.00,4807.0380,N,01131.0000,W,00545.40,,084.4,005.5,000.0,01.6,00.9,01.3,00.8,GA00"));
  EXPECT_NEAR(Fix().m_latitude, 48.1173, 1e-12);
  EXPECT_NEAR(Fix().m_longitude, -11.516666666666667, 1e-12);
  EXPECT_DOUBLE_EQ(Fix().m_heading, 84.4);
  EXPECT_DOUBLE_EQ(Fix().m_altitude, 545.4);
  EXPECT_EQ(std::fmod(Fix().m_fixTime, 86400.0), 12 * 3600 + 35 * 60 + 19);
  Feed(Nmea("GPGXP,123520,4808.0000,S,01132.0000,E,1"));
  EXPECT_NEAR(Fix().m_latitude, -48.133333333333333, 1e-12);
  EXPECT_NEAR(Fix().m_longitude, 11.533333333333333, 1e-12);
  // Until a whole epoch has shown that the stream sends no GGA, an epoch
  // without one ends with the next; after that, with its block.
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 1);
  Feed(Nmea("GPGXP,123521,4808.0010,S,01132.0000,E,1"));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 3);
}

// A time field that no count of seconds holds (or no number) is no time: the
// sentence publishes nothing; the next good one does.
TEST_F(GpsParserTest, TimesBeyondAnyDayAreNone) {
  const char* sentences[] = {
      "GPGGA,8888888888888888888888.0,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
      "GPGGA,-99999999999999,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,",
      "GPRMC,99999999999999999,A,4807.038,N,01131.000,W,010.0,084.4,,003.1,W",
      "GPGXP,123499999999999,4808.0000,S,01132.0000,E,1",
      "PASHR,POS,0,06,000099999999999,4807.0380,N,01131.0000,W,00545.40,,084.4,005.5,000.0,01.6,00.9,01.3,00.8,GA00",
  };
  for (const char* sentence : sentences) {
    Feed(Nmea(sentence));
    EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 0) << sentence;
  }
  Feed(Nmea(kGga));
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 1);
}

}  // namespace
