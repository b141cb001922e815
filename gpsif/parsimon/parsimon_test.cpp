/*
 * Feeds text sentences to the decoder library and compares the record it hands back with expected
 * figures. A fixture loads the library and opens one handle per test; a helper adds the checksum
 * where a test wants one. Tests of offsets and prediction make their settings first, then decode a
 * fix and read it. Each test has shared objects of its own, so counters start at zero and handles
 * at 0. The last test works on the same record from a second process.
 */
#include "gpsif/parsimon/parsimon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "gpsif/testing/gpsif_test_support.h"
#include "platform/ui/testhooks.h"

namespace {

// Appends "*hh" with the sentence's checksum.
std::string WithChecksum(const std::string& body) {
  unsigned char sum = 0;
  // The sum is the exclusive or of the characters after '$', so text before it stays out. Without
  // a '$', find gives npos, npos + 1 wraps to 0 and the whole body is summed.
  for (std::size_t i = body.find('$') + 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
  char hex[4];
  std::snprintf(hex, sizeof hex, "*%02X", sum);
  return body + hex;
}

// SetUp must have bound the library and got its handle before Decode or Read can be used; the base
// class unloads the library again.
class ParsimonTest : public GpsifTest {
 protected:
  void SetUp() override {
    GpsifTest::SetUp();
    ASSERT_TRUE(api_.Bind(Load(u"Parsimon")));
    handle_ = api_.CreateHandle();
    // The first handle in a fresh shared block is 0; BadHandlesAreRefused and the "0" passed to
    // the peer count on it.
    ASSERT_EQ(handle_, 0);
  }
  // Taken by value because the library wants a writable char*, which a literal cannot give.
  bool Decode(std::string line) { return api_.Decode(handle_, line.data()); }
  PARSIMON_DATA Read() {
    PARSIMON_DATA d{};
    api_.GetNmeaData(handle_, &d);
    return d;
  }
  ParsimonApi api_;
  int handle_ = -1;
};

TEST_F(ParsimonTest, DecodesGgaVtgAndRmc) {
  // Only this line ends in CR LF, so lines with and without an end are covered. Its time and
  // position are replaced by the RMC sentence below, while quality, satellites, HDOP and altitude
  // stay.
  EXPECT_TRUE(Decode(WithChecksum("$GPGGA,123519.50,4807.038,N,01131.000,W,2,08,0.9,545.4,M,46.9,M,3.5,0012") + "\r\n"));
  EXPECT_TRUE(Decode(WithChecksum("$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K")));
  EXPECT_TRUE(Decode(WithChecksum("$GPRMC,225446,A,4916.45,S,12311.12,E,000.5,054.7,191194,020.3,E")));
  PARSIMON_DATA d = Read();
  // The unary plus turns a field into a value, so the macro's reference binds to a temporary and
  // not to the field inside the record.
  EXPECT_EQ(+d.utcTime.wHour, 22);
  EXPECT_EQ(+d.utcTime.wMinute, 54);
  EXPECT_EQ(+d.utcTime.wSecond, 46);
  EXPECT_EQ(+d.utcTime.wDay, 19);
  EXPECT_EQ(+d.utcTime.wMonth, 11);
  EXPECT_EQ(+d.utcTime.wYear, 1994);
  EXPECT_NEAR(+d.latitude, -(49 + 16.45 / 60), 1e-12);
  EXPECT_NEAR(+d.longitude, 123 + 11.12 / 60, 1e-12);
  EXPECT_EQ(+d.fixQuality, 2);
  EXPECT_EQ(+d.satellites, 8);
  EXPECT_DOUBLE_EQ(+d.hdop, 0.9);
  EXPECT_DOUBLE_EQ(+d.altitude, 545.4);
  EXPECT_DOUBLE_EQ(+d.geoidSeparation, 46.9);
  EXPECT_DOUBLE_EQ(+d.dgpsAge, 3.5);
  EXPECT_EQ(+d.dgpsStation, 12);
  EXPECT_EQ(+d.rmcStatus, 'A');
  EXPECT_DOUBLE_EQ(+d.speedKnots, 0.5);
  EXPECT_DOUBLE_EQ(+d.courseTrue, 54.7);
  EXPECT_DOUBLE_EQ(+d.courseLatched, 54.7);
  EXPECT_DOUBLE_EQ(+d.magneticVariation, 20.3);
  EXPECT_EQ(+d.gpsSentences, 3u);
  EXPECT_EQ(+d.ggaCount + d.vtgCount + d.rmcCount, 3u);
  EXPECT_STREQ(+d.lastSentence, WithChecksum("$GPRMC,225446,A,4916.45,S,12311.12,E,000.5,054.7,191194,020.3,E").c_str());
}

TEST_F(ParsimonTest, LineLengthLimit) {
  std::string base = WithChecksum("$GPGSV,1,1,00");
  // The body of 13 characters and its checksum of 3 make 16, so 239 'x' bring the line to 255. One
  // more is refused, even though the extra characters stand before the '$'.
  std::string ok = std::string(255 - base.size(), 'x') + base;
  std::string tooLong = "y" + ok;
  EXPECT_TRUE(Decode(ok));
  EXPECT_FALSE(Decode(tooLong));
  PARSIMON_DATA d = Read();
  EXPECT_EQ(+d.gsvCount, 1u);
  EXPECT_EQ(std::string(d.lastSentence), ok);
}

// One line to decode and the counter it should raise by one. The counter is a byte offset, so one
// loop can check different fields.
struct Vector {
  const char* name;
  std::string line;
  bool accepted;
  std::size_t counter;  // offset of the counter that moves, 0: none
};

TEST_F(ParsimonTest, SentenceVectors) {
  // Refused lines can move an error counter instead of a sentence counter: a bad checksum goes to
  // checksumErrors, a wrong unit or an overlong text field to fieldErrors. A missing checksum is
  // accepted.
  const Vector vectors[] = {
      {"lower-case checksum", "$GPZDA,201530.00,04,07,2002,0*7c", true, offsetof(PARSIMON_DATA, zdaCount)},
      {"upper-case checksum", "$GPZDA,201530.00,04,07,2002,0*7C", true, offsetof(PARSIMON_DATA, zdaCount)},
      {"wrong checksum", "$GPZDA,201530.00,04,07,2002,0*7d", false, offsetof(PARSIMON_DATA, checksumErrors)},
      {"no checksum, no line end", "$GPGLL,4916.45,N,12311.12,W,225444,A", true, offsetof(PARSIMON_DATA, gllCount)},
      {"stray characters first", "abc" + WithChecksum("$GPZDA,201530.00,04,07,2002,00,00"), true,
       offsetof(PARSIMON_DATA, zdaCount)},
      {"GSA is another kind", WithChecksum("$GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1"), true,
       offsetof(PARSIMON_DATA, otherSentences)},
      {"no sentence start", "GPGGA,1,2", false, 0},
      {"lightbar", WithChecksum("$PQZTR,LBX,OK"), true, offsetof(PARSIMON_DATA, lightbarSentences)},
      {"almanac", "$GPALM,1,1,15", true, offsetof(PARSIMON_DATA, almCount)},
      {"route", "$GPRMB,A,0.66,L,003,004", true, offsetof(PARSIMON_DATA, rmbCount)},
      {"metres in feet", "$GPGGA,1,4807.0,N,01131.0,E,1,08,0.9,545.4,F,46.9,M,,", false,
       offsetof(PARSIMON_DATA, fieldErrors)},
      {"text field over 100", "$GPVTG,1," + std::string(101, 'T') + ",2,M,3,N", false, offsetof(PARSIMON_DATA, fieldErrors)},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.name);
    // All vectors run on one handle and the counters add up, so the difference is checked, not the
    // total.
    PARSIMON_DATA before = Read();
    EXPECT_EQ(Decode(v.line), v.accepted);
    PARSIMON_DATA after = Read();
    if (v.counter) {
      std::uint32_t a, b;
      std::memcpy(&a, reinterpret_cast<const char*>(&after) + v.counter, 4);
      std::memcpy(&b, reinterpret_cast<const char*>(&before) + v.counter, 4);
      EXPECT_EQ(a, b + 1);
    }
  }
  EXPECT_EQ(WithChecksum("$GPZDA,201530.00,04,07,2002,0"), "$GPZDA,201530.00,04,07,2002,0*7C");
}

TEST_F(ParsimonTest, FieldFailureKeepsWhatCameBefore) {
  // The time is stored before the empty position fields make the sentence fail: the record keeps
  // 12:35:19 and counts a field error, but no GGA.
  EXPECT_FALSE(Decode(WithChecksum("$GPGGA,123519,,,,,1,08,0.9,545.4,M,46.9,M,,")));
  PARSIMON_DATA d = Read();
  EXPECT_EQ(+d.utcTime.wHour, 12);
  EXPECT_EQ(+d.utcTime.wMinute, 35);
  EXPECT_EQ(+d.utcTime.wSecond, 19);
  EXPECT_EQ(+d.fieldErrors, 1u);
  EXPECT_EQ(+d.ggaCount, 0u);
  // A wrong checksum stores nothing but the line.
  EXPECT_FALSE(Decode("$GPGGA,101010,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,*00"));
  d = Read();
  EXPECT_EQ(+d.utcTime.wHour, 12);
  EXPECT_EQ(+d.checksumErrors, 1u);
}

TEST_F(ParsimonTest, TwoDigitYearPivot) {
  EXPECT_TRUE(Decode("$GPRMC,000000,A,4916.45,N,12311.12,W,0,0,010150,0,E"));
  // The pivot lies between 50 and 51: 50 gives 2050, 51 gives 1951.
  EXPECT_EQ(+Read().utcTime.wYear, 2050);
  EXPECT_TRUE(Decode("$GPRMC,000000,A,4916.45,N,12311.12,W,0,0,010151,0,E"));
  EXPECT_EQ(+Read().utcTime.wYear, 1951);
}

TEST_F(ParsimonTest, CourseLatchNeedsSpeedAboveLock) {
  EXPECT_TRUE(Decode("$GPVTG,45.0,T,,M,3.0,N,,K"));
  // At 0.0 knots the new course goes into courseTrue alone, while courseLatched keeps the 45
  // received at 3.0 knots.
  EXPECT_TRUE(Decode("$GPVTG,90.0,T,,M,0.0,N,,K"));
  PARSIMON_DATA d = Read();
  EXPECT_DOUBLE_EQ(+d.courseTrue, 90.0);
  EXPECT_DOUBLE_EQ(+d.courseLatched, 45.0);
}

TEST_F(ParsimonTest, SwitchBoxAndSprayController) {
  EXPECT_TRUE(Decode("$PQZTR,KX3,XIN,1,2"));
  PARSIMON_DATA d = Read();
  // The two fields form the high and the low byte: 1 * 256 + 2 = 258.
  EXPECT_EQ(+d.switchBoxInputs, 258u);
  EXPECT_EQ(+d.switchBoxSentences, 1u);
  EXPECT_EQ(+d.switchBoxUpdates, 1u);
  api_.IgnoreWaypointSwitchbox(handle_, true);
  EXPECT_TRUE(Decode("$PQZTR,KX3,XIN,3,4"));
  d = Read();
  // Had the sentence been taken, this would be 3 * 256 + 4 = 772. An ignored sentence is still
  // accepted, but counted among the others.
  EXPECT_EQ(+d.switchBoxInputs, 258u);
  EXPECT_EQ(+d.otherSentences, 1u);
  // Boom bits: the first character after "C1," and three bits of the third.
  EXPECT_TRUE(Decode("$R,A5,C1,E0F,X"));
  d = Read();
  // 'E' is 0x45, or 69, and 'F' is 0x46, whose low three bits are 6: 69 + 6 * 128 = 837.
  EXPECT_EQ(+d.boomStatus, ('E' & 0x7Fu) | (('F' & 7u) << 7));
  EXPECT_EQ(+d.boomStatusUpdates, 1u);
  EXPECT_EQ(+d.sprayControllerSentences, 1u);
  api_.IgnoreSprayControllerBoomStatus(handle_, true);
  EXPECT_TRUE(Decode("$R,A5,C1,A00"));
  d = Read();
  EXPECT_EQ(+d.boomStatusUpdates, 1u);
  EXPECT_EQ(+d.sprayControllerSentences, 2u);
  // A sentence that ends right after "C1," reads nothing past its end.
  EXPECT_TRUE(Decode("$RC1,"));
}

TEST_F(ParsimonTest, FifthHandleRefusedAndFreedSlotReused) {
  // Handle 0 belongs to SetUp, so these three fill the table of four.
  EXPECT_EQ(api_.CreateHandle(), 1);
  EXPECT_EQ(api_.CreateHandle(), 2);
  EXPECT_EQ(api_.CreateHandle(), 3);
  EXPECT_EQ(api_.CreateHandle(), -1);
  api_.SetCourseOverGroundLock(2, 1.5);
  api_.SetPosPrediction(2, 0.5, 0.25);
  std::string line = "$GPGGA,1,4807.0,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,";
  EXPECT_TRUE(api_.Decode(2, line.data()));
  api_.FreeHandle(2);
  EXPECT_EQ(api_.CreateHandle(), 2);
  PARSIMON_DATA d{};
  api_.GetAndLockNmeaData(2, &d);
  api_.SetAndUnlockNmeaData(2, nullptr);
  EXPECT_EQ(+d.ggaCount, 0u);
  EXPECT_EQ(+d.lastSentence[0], 0);
  // The previous owner's course lock still holds: offsets are accepted.
  api_.SetAntennaHorizontalOffsets(2, 1.0, 0.0);
  EXPECT_TRUE(MessageTexts().empty());
}

TEST_F(ParsimonTest, BadHandlesAreRefused) {
  std::string line = "$GPZDA,1";
  PARSIMON_DATA d{};
  d.ggaCount = 77;
  // 1 is in range but not created, and 4 is the first past the table of four.
  for (int bad : {-1, 1, 4, 1000, -100000}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(api_.Decode(bad, line.data()));
    api_.GetNmeaData(bad, &d);
    api_.SetNmeaData(bad, &d);
    api_.SetCourseOverGroundLock(bad, 1);
    api_.SetPosPrediction(bad, 1, 1);
    api_.IgnoreWaypointSwitchbox(bad, true);
    api_.FreeHandle(bad);
    // 77 is a mark: a read through a refused handle must leave the caller's record as it was.
    EXPECT_EQ(+d.ggaCount, 77u);
  }
  EXPECT_FALSE(api_.Decode(handle_, nullptr));
  // Handle 1 was never created: still free, so the next create takes it.
  EXPECT_EQ(api_.CreateHandle(), 1);
}

TEST_F(ParsimonTest, OffsetsNeedACourseLockFirst) {
  api_.SetAntennaHorizontalOffsets(handle_, 1.0, 0.0);
  api_.SetAntennaTiltCorrection(handle_, 2.0, 0.0);
  ASSERT_EQ(MessageTexts().size(), 2u);
  EXPECT_EQ(MessageTexts()[0],
            "Must call ParsimonSetCourseOverGroundLock() before calling ParsimonSetAntennaHorizontalOffsets()");
  EXPECT_EQ(MessageTexts()[1],
            "Must call ParsimonSetCourseOverGroundLock() before calling ParsimonSetAntennaTiltCorrection()");
  EXPECT_EQ(platform::ToUtf8(platform::test::MessageBoxes()[0].caption.view()), "Parsimon.dll");
  // Nothing was stored: the position stays the raw one.
  EXPECT_TRUE(Decode("$GPRMC,000000,A,4800.0,N,01100.0,E,0,90,010120,0,E"));
  PARSIMON_DATA d = Read();
  // A stored offset of 1 m would shift the position by about 1e-5 degrees, far beyond this
  // tolerance.
  EXPECT_NEAR(+d.correctedLatitude, 48.0, 1e-9);
  EXPECT_NEAR(+d.correctedLongitude, 11.0, 1e-9);
}

// Metres between two positions in degrees, on the local scale at 48 degrees.
double EastMetres(double lon1, double lon0) { return (lon1 - lon0) * M_PI / 180 * 4275000.0; }

// Puts the antenna at 48 N, 11 E in each fix, so a difference from those figures comes from the
// settings. These have to be made before Fix, which decodes and reads in one go.
class PostProcessingTest : public ParsimonTest {
 protected:
  PARSIMON_DATA Fix(double course, double speed, double tilt = 0) {
    char line[160];
    std::snprintf(line, sizeof line, "$GPRMC,000000,A,4800.0000,N,01100.0000,E,%.1f,%.1f,010120,0,E", speed, course);
    EXPECT_TRUE(Decode(line));
    if (tilt != 0) {
      std::snprintf(line, sizeof line, "$PQZTR,LBX,TLT,%.3f", tilt);
      EXPECT_TRUE(Decode(line));
    }
    return Read();
  }
};

TEST_F(PostProcessingTest, NoSettingsKeepTheRawPosition) {
  PARSIMON_DATA d = Fix(0, 0);
  for (double v : {d.correctedLatitude, d.predictedLatitude1, d.predictedLatitude2}) EXPECT_NEAR(v, 48.0, 1e-9);
  for (double v : {d.correctedLongitude, d.predictedLongitude1, d.predictedLongitude2}) EXPECT_NEAR(v, 11.0, 1e-9);
}

TEST_F(PostProcessingTest, ForeAftOffsetAlongTheCourse) {
  api_.SetCourseOverGroundLock(handle_, 0.1);
  api_.SetAntennaHorizontalOffsets(handle_, 0, 2.0);
  PARSIMON_DATA d = Fix(90, 5);
  EXPECT_NEAR(+d.correctedLatitude, 48.0, 1e-9);
  EXPECT_GT(+d.correctedLongitude, 11.0);
  EXPECT_NEAR(EastMetres(d.correctedLongitude, 11.0), 2.0, 0.01);
}

TEST_F(PostProcessingTest, TiltShiftAndLateralBearing) {
  api_.SetCourseOverGroundLock(handle_, 0.1);
  api_.SetAntennaTiltCorrection(handle_, 3.0, 0.5);
  // 0.1 degree: 5 mm, ignored.
  PARSIMON_DATA d = Fix(0, 5, 0.6);
  EXPECT_NEAR(+d.correctedLongitude, 11.0, 1e-12);
  // 1 degree: 5.2 cm to the left of a course due north, so west.
  d = Fix(0, 5, 1.5);
  EXPECT_NEAR(EastMetres(d.correctedLongitude, 11.0), -3.0 * std::sin(M_PI / 180), 1e-3);
  // Course 300: the lateral move runs along bearing 30.
  api_.SetAntennaTiltCorrection(handle_, 0, 0);
  api_.SetAntennaHorizontalOffsets(handle_, 10.0, 0);
  d = Fix(300, 5);
  double north = (d.correctedLatitude - 48.0) * M_PI / 180 * 6366000.0;
  double east = EastMetres(d.correctedLongitude, 11.0);
  // atan2 with east first gives the bearing clockwise from north: 300 + 90 = 390, less 360 is 30.
  EXPECT_NEAR(std::atan2(east, north) * 180 / M_PI, 30.0, 0.5);
}

TEST_F(PostProcessingTest, PredictionAheadOnlyAboveTheLockSpeed) {
  api_.SetCourseOverGroundLock(handle_, 2.0);
  api_.SetPosPrediction(handle_, 1.0, 2.0);
  PARSIMON_DATA d = Fix(90, 10);
  // 10 knots are 5.144 m/s. The second time counts on from the first point, so that one lies 1 + 2
  // = 3 seconds ahead, about 15.43 m.
  const double perSecond = 10 * 0.5144444444444445;
  EXPECT_NEAR(EastMetres(d.predictedLongitude1, d.correctedLongitude), perSecond, 0.02);
  EXPECT_NEAR(EastMetres(d.predictedLongitude2, d.correctedLongitude), 3 * perSecond, 0.05);
  // A speed equal to the lock does not count as above it, so no prediction is made.
  d = Fix(90, 2.0);
  EXPECT_DOUBLE_EQ(+d.predictedLongitude1, d.correctedLongitude);
  EXPECT_DOUBLE_EQ(+d.predictedLongitude2, d.correctedLongitude);
}

TEST_F(ParsimonTest, SecondProcessSharesTheRecords) {
  // The peer decodes into this process's handle; this process reads it.
  std::string out;
  ASSERT_EQ(RunPeer({"decode", "0", "$GPGGA,101010,4807.5,N,01131.0,E,1,08,0.9,545.4,M,46.9,M,,"}, &out), 0);
  EXPECT_EQ(out, "1\n");
  PARSIMON_DATA d = Read();
  EXPECT_EQ(+d.ggaCount, 1u);
  EXPECT_NEAR(+d.latitude, 48.125, 1e-12);
  // This process never decoded a position: its reads leave the corrected
  // position as the record holds it.
  EXPECT_EQ(+d.correctedLatitude, 0.0);
  // And the other way round: the peer reads what this process decoded, and
  // since it decoded nothing itself it leaves the corrected position alone.
  EXPECT_TRUE(Decode("$GPGGA,101011,4807.0,S,01131.0,E,1,08,0.9,545.4,M,46.9,M,,"));
  ASSERT_EQ(RunPeer({"read", "0"}, &out), 0);
  // South makes the latitude negative: 48 + 7 / 60 = 48.116667. The count is 2 because the peer's
  // sentence and this one went into the same record.
  EXPECT_EQ(out, "-48.116667 11.516667 2 0.000000 $GPGGA,101011,4807.0,S,01131.0,E,1,08,0.9,545.4,M,46.9,M,,\n");
}

}  // namespace
