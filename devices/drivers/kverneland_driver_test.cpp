// The Kverneland controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/kverneland_driver.h"

namespace {

using namespace devices_test;

class KvernelandTest : public DeviceSimTest {};

TEST_F(KvernelandTest, RateSentencesWithOneDecimalAndTheirChecksum) {
  auto& d = Start<CKvernelandDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 4800u);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(SendTarget(15.26), "$RATE,15.3*37\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  driver->Update(true);  // stopped: the -1 the base wrote goes out too
  EXPECT_EQ(Sent(), "$RATE,-1.0*2C\r\n");
}

TEST_F(KvernelandTest, RepliesGiveAppliedRateAndWidth) {
  auto& d = Start<CKvernelandDriver>({}, 12.0);
  // A reply queued before the rate sentence is stale and dropped with it.
  device->Send("$KV001,99.0*00\r\n");
  SendTarget(15);
  Poll(2);
  EXPECT_EQ(Value(u"Applied"), 0.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // Noise before the "$", a sentence split over two reads; the checksum is
  // not tested.
  Reply("\r\nxx$KV001,14.9");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);  // bytes came
  EXPECT_EQ(Value(u"Applied"), 0.0);
  Reply("*5A\r\n");
  EXPECT_EQ(Value(u"Applied"), 14.9);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);  // no width: the setup's
  Reply("$KV001,15.1,6.5*00$KV001,15.2*00");
  EXPECT_EQ(Value(u"Applied"), 15.2);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  SendTarget(15);
  Reply("$KV001,15.1,6.5*00\r\n");
  EXPECT_EQ(Value(u"Applied"), 15.1);
  EXPECT_EQ(Value(u"Swath Width"), 6.5);
}

TEST_F(KvernelandTest, ASilentOrGarblingDeviceWaitsButIsHeardAgain) {
  auto& d = Start<CKvernelandDriver>();
  SendTarget(20);
  Poll(5);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);  // never answered
  // A sentence that never ends fills the buffer; it is dropped to the next
  // "$", and garbage without one is dropped once the buffer is full.
  for (const std::string& garbage : {"$KV001," + std::string(300, '7'), std::string(300, 'q')}) {
    device->Send(garbage);
    Poll(4);
    Reply("$KV001,19.5*00\r\n");
    EXPECT_EQ(Value(u"Applied"), 19.5);
    EXPECT_LT(d.GetBufferFill(), 3);  // at most the line end
    d.GetValueTable().SetValue(u"Applied", u"0");
  }
}

}  // namespace
