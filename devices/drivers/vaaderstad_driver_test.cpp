// The Vaaderstad control unit simulated on a pseudo-terminal: "$SET" after
// each update, "$REQ" two polls later, "$REG" back.
#include "devices/drivers/vaaderstad_driver.h"

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

class VaaderstadTest : public DeviceSimTest {};

TEST_F(VaaderstadTest, SetRequestAndReply) {
  auto& d = Start<CVaaderstadDriver>({}, 6.0);
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 4800u);
  // XOR of "SET,150.0" is 0x44.
  EXPECT_EQ(SendTarget(150), "$SET,150.0*44\r\n");
  EXPECT_EQ(Value(u"Swath Width"), 6.0);
  Poll(1);
  EXPECT_EQ(Sent(), "");
  Poll(1);
  EXPECT_EQ(Sent(), "$REQ,0*5A\r\n");
  EXPECT_EQ(d.GetExchangeState(), CVaaderstadDriver::kAwaitingRate);
  Reply("$REG,149.5*00\r\n");
  EXPECT_EQ(d.GetExchangeState(), CVaaderstadDriver::kIdle);
  EXPECT_EQ(Value(u"Applied"), 149.5);
  Poll(3);
  EXPECT_EQ(Sent(), "");  // one request per update
  // Stopped: no "$SET", but the request and the swath width still go.
  d.Update(true);
  EXPECT_EQ(Sent(), "");
  Poll(2);
  EXPECT_EQ(Sent(), "$REQ,0*5A\r\n");
  // A value with letters inside is no reading; the unit's signed rate is
  // published as it came.
  Reply("$REG,1x2.5*00\r\n");
  EXPECT_EQ(Value(u"Applied"), -1.0);
  Reply("$REG,12.5*00\r\n");
  EXPECT_EQ(Value(u"Applied"), 12.5);
  Reply("$REG,-12.5*00\r\n");
  EXPECT_EQ(Value(u"Applied"), -12.5);
  EXPECT_EQ(Text(u"Applied"), u"-12.50000000");
}

TEST_F(VaaderstadTest, SentencesInPiecesAndFloods) {
  auto& d = Start<CVaaderstadDriver>();
  // Two sentences in one read: one per read, the second with the next bytes.
  Reply("$REG,1*00\r\n$REG,2*00\r\n");
  EXPECT_EQ(Value(u"Applied"), 1.0);
  Reply("$R");
  EXPECT_EQ(Value(u"Applied"), 2.0);
  Reply("EG,3*00\r");
  EXPECT_EQ(Value(u"Applied"), 2.0);  // its CR LF is not whole yet
  Reply("\n");
  EXPECT_EQ(Value(u"Applied"), 3.0);
  // Other sentences end the waiting without a reading.
  d.Update(true);
  Poll(2);
  Reply("$ACK,0*00\r\n");
  EXPECT_EQ(d.GetExchangeState(), CVaaderstadDriver::kIdle);
  EXPECT_EQ(Value(u"Applied"), 3.0);
  // A sentence that never ends is dropped once it fills the buffer.
  device->Send("$REG," + std::string(1500, '9'));
  Poll(4);
  Reply("$REG,4*00\r\n");
  EXPECT_EQ(Value(u"Applied"), 4.0);
}

}  // namespace
