#include <cmath>
#include <map>
#include <string>

#include "platform/clock.h"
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
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 4);
  EXPECT_NEAR(Fix().m_latitude, 48 + 7.041 / 60, 1e-12);
  // More than the line buffer without a line feed: the oldest bytes go, the
  // next sentences still come through.
  Feed(std::string(5000, 'x'));
  Feed("\r\n" + Nmea("GPGGA,100005.00,4807.042,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,"));
  EXPECT_EQ(bus->gga.size(), 4u);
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
  SetGpsMessageBoxHook([](const char16_t* text, const char16_t*) { seen->push_back(platform::ToUtf8(text)); });
  Feed("$PMDT,<,Max exceeded\r\n");
  SetGpsMessageBoxHook(nullptr);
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
  EXPECT_EQ(bus->Count(BusGps, BusGpsRawFix), 2);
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
