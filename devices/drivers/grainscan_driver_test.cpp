// The Grain Scan analyser against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/grainscan_driver.h"
#include "platform/clock.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

namespace {

using namespace devices_test;

class GrainScanTest : public DeviceSimTest {
 protected:
  CGrainScanDriver& Analyser(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys = {}) {
    return Start<CGrainScanDriver>(keys, 9.0);
  }
};

TEST_F(GrainScanTest, ItsOwnValuesReplaceTheRateChannels) {
  auto& d = Analyser();
  std::vector<std::u16string> names;
  for (const CString& name : d.GetValueTable().GetKeyList()) names.emplace_back(name.GetString());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Load", u"Protein", u"Current Protein", u"Load Moisture",
                                                 u"Smooth Moisture", u"Current Moisture", u"Swath Width"}));
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Load"), u"LD_PROTEIN");
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Smooth Moisture"), u"SM_MOIST");
  EXPECT_EQ(Text(u"Current Protein"), u"0.00000000");
  EXPECT_EQ(d.GetLoggedValueName(), u"Protein");
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetBaud(), 38400u);
  // Smoothing outside 1 to 10 is 3; the baud rate is the setup's.
  for (const char16_t* points : {u"0", u"11"}) EXPECT_EQ(Analyser({{u"SmoothPts", points}}).GetSmoothingPoints(), 3);
  EXPECT_EQ(Analyser({{u"BaudRate", u"9600"}}).GetBaud(), 9600u);
}

TEST_F(GrainScanTest, MovingAndLoadAverages) {
  auto& d = Analyser({{u"SmoothPts", u"3"}});
  // With and without an address, a line without moisture, and lines split
  // over reads and sent together.
  Reply("$AB,12.0,10.0\r\n$13,11");
  Reply(".0\r\n$NOPE,9\r\n$14,12\r\n$15,13\r\n");
  EXPECT_EQ(d.GetLoadCount(), 4);
  EXPECT_DOUBLE_EQ(Value(u"Protein"), 14.0);
  EXPECT_DOUBLE_EQ(Value(u"Load"), 13.5);
  EXPECT_DOUBLE_EQ(Value(u"Current Protein"), 15.0);
  EXPECT_DOUBLE_EQ(Value(u"Smooth Moisture"), 12.0);
  EXPECT_DOUBLE_EQ(Value(u"Load Moisture"), 11.5);
  EXPECT_DOUBLE_EQ(Value(u"Current Moisture"), 13.0);
  EXPECT_EQ(Value(u"Swath Width"), 9.0);
  // The next fix resets the values; the update publishes them again.
  CGpsFix fix = Fix(0, 0);
  d.ComputeTargetRate(fix);
  EXPECT_DOUBLE_EQ(Value(u"Protein"), 14.0);
  Reply("$AB,12.8,14.1\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Current Protein"), 12.8);
  EXPECT_DOUBLE_EQ(Value(u"Current Moisture"), 14.1);
}

TEST_F(GrainScanTest, StatusWaitsForReadingsAndGarbageDoesNotDeafen) {
  auto& d = Analyser();
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);  // no reading yet
  Reply("$12,10\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  platform::AdvanceVirtualClock(10001);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // A line that never ends fills the buffer and is dropped to the next "$";
  // noise before a line in the same read does not take the line with it.
  device->Send("$" + std::string(400, '7'));
  Poll(4);
  Reply("noise\n$13,11\r\n");
  EXPECT_EQ(d.GetLoadCount(), 2);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

TEST_F(GrainScanTest, RawLogAndLoadAveragesAtTheEnd) {
  testing_env::MakeDeviceFolder(u"\\Logs");
  auto& d = Analyser({{u"RawOutput", u"1"}});
  EXPECT_TRUE(d.OpenRawLog(u"\\Logs\\field"));
  EXPECT_TRUE(d.IsRawLogOpen());
  Reply("$12,10\r\n");
  Reply("$13,11\r\n");
  driver.reset();
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Load Averages");
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Protein:  12.5%\nMositure:  10.5%");
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\field.dbg"), "[$12,10\r\n][$13,11\r\n]");
  // Appended by the next run; a run without readings shows nothing.
  Analyser({{u"RawOutput", u"1"}}).OpenRawLog(u"\\Logs\\field");
  Reply("junk");
  driver.reset();
  EXPECT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\field.dbg"), "[$12,10\r\n][$13,11\r\n][junk]");
  // Without raw output nothing is opened; a folder that is not there leaves
  // raw logging off.
  EXPECT_TRUE(Analyser().OpenRawLog(u"\\Logs\\other"));
  EXPECT_FALSE(static_cast<CGrainScanDriver&>(*driver).IsRawLogOpen());
  EXPECT_TRUE(Analyser({{u"RawOutput", u"1"}}).OpenRawLog(u"\\Missing\\field"));
  EXPECT_FALSE(static_cast<CGrainScanDriver&>(*driver).IsRawLogOpen());
}

}  // namespace
