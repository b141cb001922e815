// The Hardi International controller against a device simulated on a
// pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/hardi_driver.h"

namespace {

using namespace devices_test;

const std::string kQuery = "\x01R0D\x02" "69\x03" "29\x04";

class HardiTest : public DeviceSimTest {};

TEST_F(HardiTest, EachUpdateSendsTheRateAndTheQuery) {
  auto& d = Start<CHardiDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 9600u);
  EXPECT_EQ(SendTarget(150), "\x01S0C\x02" "68,0.015000\x03" "18\x04" + kQuery);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  driver->Update(true);  // stopped: the -1 the base wrote goes out too
  EXPECT_EQ(Sent(), "\x01S0C\x02" "68,-0.000100\x03" "30\x04" + kQuery);
}

TEST_F(HardiTest, RepliesGiveTheAppliedRate) {
  auto& d = Start<CHardiDriver>({}, 24.0);
  SendTarget(150);
  // Noise, a frame of another kind, and the reply split over two reads.
  Reply("zz\x01R0D\x02" "69,1,2,3\x03" "00\x04\x01" "A0D\x02" "69,7,0.01");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 0.0);
  Reply("25,9\x03" "00\x04");
  EXPECT_EQ(Text(u"Applied"), u"125.00000000");
  EXPECT_EQ(Value(u"Swath Width"), 24.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
  // Fewer than three commas: nothing.
  Reply("\x01" "A0D\x02" "69,7,0.02\x03" "00\x04");
  EXPECT_EQ(Text(u"Applied"), u"125.00000000");
}

TEST_F(HardiTest, AFrameThatNeverEndsIsDropped) {
  auto& d = Start<CHardiDriver>();
  SendTarget(100);
  Poll(3);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);  // silent
  for (const std::string& garbage : {"\x01" + std::string(200, 'x'), std::string(200, 'y')}) {
    Reply(garbage, 4);
    Reply("\x01" "A0D\x02" "69,7,0.0099,9\x03" "00\x04");
    EXPECT_DOUBLE_EQ(Value(u"Applied"), 99.0);
    d.GetValueTable().SetValue(u"Applied", u"0");
  }
}

}  // namespace
