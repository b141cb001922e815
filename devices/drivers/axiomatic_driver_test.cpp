// The Axiomatic controller against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/axiomatic_driver.h"

namespace {

using namespace devices_test;

constexpr const char* kRequest = "FF 55 55 55 51 AE 00 FF 00 FF";

class AxiomaticTest : public DeviceSimTest {};

TEST_F(AxiomaticTest, StartRateRequestAndStopFrames) {
  auto& d = Start<CAxiomaticDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(Hex(Sent()), "FF 55 55 55 00 FF 00 FF 00 FF");
  struct Case {
    double target;
    const char* rate;
  } cases[] = {
      {300.0, "FF 55 55 55 50 AF 01 FE 2C D3"},
      {300.9, "FF 55 55 55 50 AF 01 FE 2C D3"},  // truncated
      {-1.0, "FF 55 55 55 50 AF 00 FF 00 FF"},   // no target: 0, never a wrapped byte
      {1e6, "FF 55 55 55 50 AF FF 00 FF 00"},    // at most 65535
  };
  for (const Case& c : cases) EXPECT_EQ(Hex(SendTarget(c.target)), std::string(c.rate) + " " + kRequest);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  d.Update(true);
  EXPECT_EQ(Hex(Sent()), kRequest);
  driver.reset();
  EXPECT_EQ(Hex(Sent()), "FF 55 55 55 02 FD 00 FF 00 FF");
}

TEST_F(AxiomaticTest, RepliesGiveTheAppliedRate) {
  auto& d = Start<CAxiomaticDriver>();
  struct Case {
    std::string reply;
    double applied;
  } cases[] = {
      {Bytes({0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0xC8, 0xFF, 0x37}), 200.0},
      {Bytes({0xFF, 0x55, 0x55, 0x55, 0x01, 0x00, 0x64}), 200.0},  // not a rate reply
      {Bytes({0xFF, 0x55, 0x54, 0x55, 0x00, 0x00, 0x64}), 200.0},  // garbled
      {Bytes({0xFF, 0x55, 0x55, 0x55, 0x00}), 200.0},              // cut short
      {Bytes({0xFF, 0x55, 0x55, 0x55, 0x00, 0x01, 0x2C}), 300.0},
  };
  for (const Case& c : cases) {
    SendTarget(250.0);
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
    Reply(c.reply);
    EXPECT_EQ(d.GetStatus(), kDeviceOk);
    EXPECT_EQ(Value(u"Applied"), c.applied) << Hex(c.reply);
  }
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  // A silent device leaves the driver waiting.
  SendTarget(250.0);
  Poll(3);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
}

// A receive notification whose read brings no bytes is not a reply.
class ProbedAxiomatic : public CAxiomaticDriver {
 public:
  using CAxiomaticDriver::OnReceive;
};

TEST_F(AxiomaticTest, AnEmptyReadKeepsTheDriverWaiting) {
  auto& d = Start<ProbedAxiomatic>();
  ASSERT_TRUE(opened);
  SendTarget(250.0);
  ASSERT_EQ(d.GetStatus(), kDeviceWaiting);
  d.OnReceive();  // nothing has come
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Reply(Bytes({0xFF, 0x55, 0x55, 0x55, 0x00, 0x00, 0x64}));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 100.0);
}

}  // namespace
