// The AL2000 yield monitor against a device on a pseudo-terminal.
#include <fstream>
#include <sstream>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/al2000_driver.h"
#include "foundation/text/file_utils.h"
#include "platform/files.h"

namespace {

using namespace devices_test;

class Al2000Test : public DeviceSimTest {
 protected:
  // One fix at time t, then the update a logged fix makes.
  void UpdateAt(CAl2000Driver& d, double t) {
    CGpsFix f = Fix(0.0, t, t);
    d.SetFix(&f);
    d.Update(false);
  }
  double FixTime() const { return driver->GetCurrentFix().m_fixTime; }
};

TEST_F(Al2000Test, ReadingsByCode) {
  auto& d = Start<CAl2000Driver>();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetLoggedValueName(), u"Yield");
  UpdateAt(d, 100);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // The plus sign belongs to the token; codes 0 and 12 are ignored; the last
  // token waits for its end.
  Reply("07123.5,08+14.2\r0099\r12777\r0530");
  EXPECT_EQ(d.GetReading(7), 123.5);
  EXPECT_EQ(d.GetReading(8), 14.2);
  EXPECT_EQ(d.GetReading(5), 0.0);
  EXPECT_EQ(d.GetBufferFill(), 4);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  Reply("0\r");
  EXPECT_EQ(d.GetReading(5), 300.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
  UpdateAt(d, 101);
  EXPECT_EQ(Value(u"Yield"), 123.5);
  EXPECT_EQ(Value(u"Moisture"), 14.2);
  EXPECT_EQ(d.GetHeaderWidth(), 25.0);

  // A token that fills the buffer never ends: it is dropped, and the
  // readings after it are read.
  Reply(std::string(600, '7'), 4);
  Reply(",07200\r");
  EXPECT_EQ(d.GetReading(7), 200.0);
}

TEST_F(Al2000Test, ReadingsAreLoggedWhereTheCropWasCut) {
  auto& d = Start<CAl2000Driver>();
  Reply("0596\r03 0\r");  // header 96 inches = 8 ft, up
  UpdateAt(d, 99);
  Reply("031\r");  // down at t = 100
  for (int t = 100; t <= 117; ++t) {
    UpdateAt(d, t);
    if (t < 105) {
      EXPECT_EQ(d.GetQueueLength(), 0) << t;
    }
    if (t < 117) {
      EXPECT_EQ(Value(u"Swath Width"), 0.0) << t;
      EXPECT_EQ(FixTime(), t);
    }
  }
  EXPECT_EQ(FixTime(), 105.0);
  EXPECT_EQ(Value(u"Swath Width"), 8.0);
  for (int t = 118; t < 200; ++t) UpdateAt(d, t);
  EXPECT_EQ(FixTime(), 187.0);

  Reply("030\r");  // up at t = 200: the crop still in the combine is logged
  for (int t = 200; t <= 206; ++t) {
    UpdateAt(d, t);
    EXPECT_EQ(Value(u"Swath Width"), 8.0) << t;
    EXPECT_EQ(FixTime(), t - 12.0);
  }
  UpdateAt(d, 207);
  EXPECT_EQ(Value(u"Swath Width"), 0.0);
  EXPECT_EQ(d.GetQueueLength(), 0);
  EXPECT_EQ(FixTime(), 207.0);
}

TEST_F(Al2000Test, RawLogKeepsTheBytesAndThePositions) {
  CreateDirectoryW(u"\\Logs", nullptr);
  auto& d = Start<CAl2000Driver>({{u"RawOutput", u"1"}, {u"CombineFlowDelay", u"3"}});
  ASSERT_TRUE(d.OpenRawLog(CString(u"\\Logs\\yield")));
  Reply("07123.5,");
  CGpsFix f = Fix(0, 0, 1700000000.75);
  f.m_altitude = 251.5;
  d.SetFix(&f);
  d.Update(false);
  driver.reset();
  std::ifstream in(platform::DeviceToHostPath(u"\\Logs\\yield.dbg"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "07123.5,$GPS 1700000000, 45.0000000, -93.0000000, 251.50 \r\n");
  // Without RawOutput 1 no log is made.
  auto& quiet = Start<CAl2000Driver>({{u"RawOutput", u"2"}});
  EXPECT_TRUE(quiet.OpenRawLog(CString(u"\\Logs\\quiet")));
  EXPECT_FALSE(FileExists(u"\\Logs\\quiet.dbg"));
}

}  // namespace
