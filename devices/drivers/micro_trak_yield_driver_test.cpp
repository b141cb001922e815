// The Micro-Trak yield monitor simulated on a pseudo-terminal, and its ".dat"
// file written beside the log layer and read back.
#include "devices/drivers/micro_trak_yield_driver.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

void PutFloat(std::string& s, int at, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(at + i)] = static_cast<char>(bits >> (8 * i));
}

// A data frame of the monitor's counters, N units of U millimetres.
std::string DataFrame(float mass, float water, float area, int units = 8, int unitWidth = 762) {
  std::string f(57, '\0');
  f[0] = '\x55';
  f[1] = '\xAA';
  f[3] = 1, f[4] = 2, f[5] = 3;
  PutFloat(f, 37, mass);
  PutFloat(f, 41, water);
  PutFloat(f, 45, area);
  f[49] = 0x11, f[50] = 0x22;
  f[51] = static_cast<char>(units);
  f[52] = static_cast<char>(unitWidth >> 8);
  f[53] = static_cast<char>(unitWidth);
  f[54] = 0x33, f[55] = 0x44, f[56] = 0x55;
  return f;
}

std::string OtherFrame(int type) {
  std::string f(type == 1 ? 23 : 21, '\x07');
  f[0] = '\x55';
  f[1] = '\xAA';
  f[2] = static_cast<char>(type);
  return f;
}

std::int64_t Signed32(const std::string& s, int at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[static_cast<size_t>(at + i)]);
  return static_cast<std::int32_t>(v);
}

class MicroTrakYieldTest : public DeviceSimTest {
 protected:
  CMicroTrakYieldDriver& StartLogging(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys = {}) {
    auto& d = Start<CMicroTrakYieldDriver>(keys);
    EXPECT_TRUE(loaded && opened);
    EXPECT_TRUE(d.OpenRawLog(CString(u"\\yield")));
    return d;
  }
  void SetFixAt(double latitude, double longitude, double altitude = 300.7, double fixTime = 1700000000.9) {
    CGpsFix fix = Fix(0.0, 0.0, fixTime);
    fix.m_latitude = latitude;
    fix.m_longitude = longitude;
    fix.m_altitude = altitude;
    fix.m_speedUsed = 8.04;
    fix.m_headingUsed = 90.0;
    fix.m_quality = 2;
    driver->SetFix(&fix);
  }
  // The bytes of a file in the device root as they stand.
  std::string FileBytes(const std::string& name) const {
    std::ifstream in(root_ + "/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  microtrak::DataFile ReadBack() {
    microtrak::DataFile file;
    std::string error;
    EXPECT_TRUE(microtrak::ReadDataFile(CString(u"\\yield.dat"), file, &error)) << error;
    return file;
  }
};

TEST_F(MicroTrakYieldTest, ReadingsAndTheRecordWhereTheCropWasCut) {
  auto& d = StartLogging();
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetLoggedValueName(), u"Yield");
  microtrak::DataFile empty = ReadBack();
  EXPECT_TRUE(empty.frames.empty());
  BYTE header[256];
  microtrak::BuildHeader(header);
  EXPECT_EQ(std::memcmp(empty.header, header, 256), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(header + 158), "Micro-Trac Systems, Inc");

  SetFixAt(45.5, -93.25);
  Reply(DataFrame(500, 75, 1000));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Yield"), 50.0);
  EXPECT_DOUBLE_EQ(Value(u"Moisture"), 15.0);
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 6.096);
  // 15 % above the 14 % reference: the dry yield is worked out, not logged.
  EXPECT_NEAR(d.GetDryYield(), 0.85 * 50.0 / 0.86, 1e-9);

  microtrak::DataFile file = ReadBack();
  ASSERT_EQ(file.frames.size(), 1u);
  EXPECT_EQ(Hex(std::string(reinterpret_cast<char*>(file.header) + 64, 12)), "39 01 00 00 39 01 00 00 39 01 00 00");
  const std::string& r = file.frames[0];
  EXPECT_EQ(Hex(r.substr(0, 6)), "55 AA 00 01 02 03");
  EXPECT_EQ(Signed32(r, 6), 45300000);
  EXPECT_EQ(Signed32(r, 10), -93149999);  // the half is added before truncating toward zero
  EXPECT_EQ(Signed32(r, 14), 300);
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const int date = ((now.wYear - 1990) << 9) | (now.wMonth << 5) | now.wDay;
  EXPECT_EQ(Hex(r.substr(18, 2)), Hex(Bytes({date >> 8, date})));
  EXPECT_EQ(Signed32(r, 20), 1700000000);
  EXPECT_EQ(Signed32(r, 24), 80);
  EXPECT_EQ(Hex(r.substr(28, 9)), "03 84 00 00 00 00 00 00 81");
  EXPECT_EQ(Signed32(r, 37), 500);
  EXPECT_EQ(Signed32(r, 41), 75);
  EXPECT_EQ(Signed32(r, 45), 1000);
  EXPECT_EQ(Hex(r.substr(49)), "11 22 08 02 FA 33 44 55");

  // Without a frame between two updates the readings fall to -1.
  d.Update(false);
  EXPECT_DOUBLE_EQ(Value(u"Yield"), 50.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  d.Update(false);
  EXPECT_EQ(Value(u"Yield"), -1.0);
  // No new mass: yield and moisture 0.
  Reply(DataFrame(500, 80, 1100));
  EXPECT_EQ(Value(u"Yield"), 0.0);
  EXPECT_EQ(Value(u"Moisture"), 0.0);
}

// Whatever altitude and time the fix holds, the record's fields take them
// within their 32 bits.
TEST_F(MicroTrakYieldTest, AltitudeAndTimeOutOfTheirFieldsAreHeldToThem) {
  struct Case {
    double altitude, fixTime;
    std::int64_t wantAltitude;
    std::uint32_t wantTime;
  } cases[] = {
      {1e20, 1e20, 2147483647, 0xFFFFFFFFu},
      {-1e20, -5.0, -2147483647 - 1, 0},
      {std::nan(""), std::nan(""), 0, 0},
      {kGpsNoAltitude, 1700000000.9, -900000000, 1700000000u},
      {-12.9, 4294967295.5, -12, 0xFFFFFFFFu},
  };
  StartLogging();
  for (const Case& c : cases) {
    SetFixAt(45.5, -93.25, c.altitude, c.fixTime);
    Reply(DataFrame(500, 75, 1000));
  }
  microtrak::DataFile file = ReadBack();
  ASSERT_EQ(file.frames.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Signed32(file.frames[i], 14), cases[i].wantAltitude);
    EXPECT_EQ(static_cast<std::uint32_t>(Signed32(file.frames[i], 20)), cases[i].wantTime);
  }
}

TEST_F(MicroTrakYieldTest, FramesInPiecesAreWrittenOnce) {
  auto& d = StartLogging();
  const std::string data = DataFrame(100, 10, 200);
  const std::string next = DataFrame(300, 30, 400);
  // Noise, a type-1 frame and half a data frame; then the rest and the first
  // byte of a type-2 frame; then the rest of it and the first two bytes of a
  // data frame; then the rest of that.
  Reply("\x01\x55" + OtherFrame(1) + data.substr(0, 30));
  Reply(data.substr(30) + OtherFrame(2).substr(0, 1));
  Reply(OtherFrame(2).substr(1) + next.substr(0, 2));
  Reply(next.substr(2));
  EXPECT_EQ(d.GetBufferFill(), 0);
  microtrak::DataFile file = ReadBack();
  ASSERT_EQ(file.frames.size(), 4u);
  EXPECT_EQ(file.frames[0], OtherFrame(1));
  EXPECT_EQ(Signed32(file.frames[1], 37), 100);
  EXPECT_EQ(file.frames[2], OtherFrame(2));
  EXPECT_EQ(Signed32(file.frames[3], 37), 300);
  EXPECT_DOUBLE_EQ(Value(u"Yield"), 200.0 / (200 * 0.01));
  // A second run appends to the same file.
  driver.reset();
  StartLogging();
  Reply(DataFrame(300, 20, 400));
  EXPECT_EQ(ReadBack().frames.size(), 5u);
  EXPECT_EQ(Value(u"Yield"), 300.0 / (400 * 0.01));  // the new run counts from 0
}

TEST_F(MicroTrakYieldTest, ImperialUnits) {
  GetAppSettings()->m_userPrefs.m_IsMetric = false;
  auto& d = StartLogging({{u"CropWeight", u"56000"}, {u"ShrinkPercent", u"15500"}});
  EXPECT_DOUBLE_EQ(d.GetCropWeight(), 56.0);
  EXPECT_DOUBLE_EQ(d.GetShrink(), 0.155);
  Reply(DataFrame(500, 75, 1000));
  EXPECT_NEAR(Value(u"Yield"), 0.79659, 5e-6);
  EXPECT_NEAR(Value(u"Swath Width"), 19.99999999992, 1e-8);
  EXPECT_NEAR(d.GetDryYield(), Value(u"Yield"), 1e-8);  // below the reference moisture
}

TEST_F(MicroTrakYieldTest, OwnAreaCountPerMonitor) {
  auto& d = StartLogging();
  CGpsFix start = Fix(0.0, 0.0);
  d.SetFix(&start);
  Reply(DataFrame(100, 10, 0));
  EXPECT_EQ(Value(u"Yield"), 0.0);  // no area yet
  CGpsFix moved = Fix(100.0, 0.0);
  d.SetFix(&moved);
  Reply(DataFrame(600, 60, 0));
  // 100 m × 8 × 0.762 m = 609.6 m² for 500 of mass.
  EXPECT_NEAR(Value(u"Yield"), 500.0 / (609.6 * 0.01), 0.05);
  // Another monitor starts its own count: no area from the first one's point.
  driver.reset();
  auto& other = StartLogging();
  CGpsFix far = Fix(300.0, 0.0);
  other.SetFix(&far);
  Reply(DataFrame(100, 10, 0));
  EXPECT_EQ(Value(u"Yield"), 0.0);
}

TEST_F(MicroTrakYieldTest, WithoutADataFileTheReadingsStillCount) {
  auto& d = Start<CMicroTrakYieldDriver>({{u"RawOutput", u"1"}});
  EXPECT_FALSE(d.OpenRawLog(CString(u"\\no\\such\\folder\\yield")));
  Reply(std::string(300, '\x12') + DataFrame(500, 75, 1000));
  EXPECT_DOUBLE_EQ(Value(u"Yield"), 50.0);
  // The raw log keeps every byte.
  driver.reset();
  auto& raw = Start<CMicroTrakYieldDriver>({{u"RawOutput", u"1"}});
  ASSERT_TRUE(raw.OpenRawLog(CString(u"\\raw")));
  Reply("\x01\x02" + DataFrame(1, 1, 1));
  driver.reset();
  EXPECT_EQ(FileBytes("raw.dbg"), "\x01\x02" + DataFrame(1, 1, 1));
}

TEST_F(MicroTrakYieldTest, ForeignOrDamagedDataFilesAreRefused) {
  StartLogging();
  Reply(DataFrame(500, 75, 1000));
  driver.reset();
  const std::string bytes = FileBytes("yield.dat");
  ASSERT_EQ(bytes.size(), 313u);
  const struct {
    std::string content;
    const char* error;
  } cases[] = {
      {bytes.substr(0, 300), "size word disagrees with the file"},
      {"GIF89a" + bytes.substr(6), "not a Micro-Trak data file"},
      {bytes.substr(0, 100), "no header"},
  };
  for (const auto& c : cases) {
    std::ofstream(root_ + "/bad.dat", std::ios::binary | std::ios::trunc) << c.content;
    microtrak::DataFile file;
    std::string error;
    EXPECT_FALSE(microtrak::ReadDataFile(CString(u"\\bad.dat"), file, &error));
    EXPECT_EQ(error, c.error);
  }
}

// A power cut while a record was appended leaves a cut frame and size words
// that lag; the next log keeps the whole frames and goes on from them.
TEST_F(MicroTrakYieldTest, ADataFileCutByAPowerFailIsMendedWhenTheLogOpensAgain) {
  StartLogging();
  Reply(DataFrame(500, 75, 1000));
  driver.reset();
  const std::string bytes = FileBytes("yield.dat");
  ASSERT_EQ(bytes.size(), 313u);
  std::ofstream(root_ + "/yield.dat", std::ios::binary | std::ios::trunc) << bytes + DataFrame(1, 1, 1).substr(0, 30);
  microtrak::DataFile file;
  std::string error;
  ASSERT_FALSE(microtrak::ReadDataFile(CString(u"\\yield.dat"), file, &error));

  StartLogging();
  EXPECT_EQ(ReadBack().frames.size(), 1u);
  Reply(DataFrame(600, 80, 2000));
  file = ReadBack();
  ASSERT_EQ(file.frames.size(), 2u);
  EXPECT_EQ(file.frames[0], bytes.substr(256));
}

TEST_F(MicroTrakYieldTest, ReadingAMissingDataFileLeavesNoFile) {
  microtrak::DataFile file;
  std::string error;
  EXPECT_FALSE(microtrak::ReadDataFile(CString(u"\\missing.dat"), file, &error));
  EXPECT_EQ(error, "cannot open");
  EXPECT_FALSE(std::ifstream(root_ + "/missing.dat").good());
}

}  // namespace
