// The LH-Agro controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/lhagro_driver.h"

namespace {

using namespace devices_test;

const std::string kAskRate = Bytes({0x1F, 0x01, 0x00, 0x20});
const std::string kAskWidth = Bytes({0x1E, 0x01, 0x00, 0x1F});

std::string RateReply(unsigned v) {
  return Bytes({0x00, 0x01, 0x1F, 0x04, int(v >> 24), int(v >> 16), int(v >> 8), int(v)});
}
std::string WidthReply(int w) { return Bytes({0x00, 0x01, 0x1E, 0x02, w >> 8, w}); }

class LhAgroTest : public DeviceSimTest {};

TEST_F(LhAgroTest, RateFramesInThousandthsOrMillionths) {
  struct Case {
    const char16_t* implement;
    double target;
    std::string frame;
  } cases[] = {
      {u"0", 150.5, Bytes({0xD2, 0x00, 0x04, 0xE4, 0x4B, 0x02, 0x00, 0x07})},
      {u"3", 150.5, Bytes({0xD2, 0x00, 0x04, 0xA0, 0x72, 0xF8, 0x08, 0xE8})},
      {u"0", -1.0, Bytes({0xD2, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0xD6})},  // never negative
  };
  for (const Case& c : cases) {
    auto& d = Start<CLhAgroDriver>({{u"Implement", c.implement}}, 15.0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Hex(SendTarget(c.target)), Hex(c.frame));
    EXPECT_EQ(Text(u"Applied"), Text(u"Target"));  // the target counts until the controller answers
    EXPECT_EQ(Value(u"Swath Width"), 15.0);
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  }
  driver->Update(true);  // stopped: ask for the applied rate
  EXPECT_EQ(Hex(Sent()), Hex(kAskRate));
}

TEST_F(LhAgroTest, EachAnswerBringsTheNextQuestion) {
  auto& d = Start<CLhAgroDriver>({}, 15.0);
  SendTarget(150.5);
  Reply("\x06");  // any answer
  EXPECT_EQ(Hex(Sent()), Hex(kAskRate));
  Reply(RateReply(150250));  // big-endian, unlike the rate sent
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 150.25);
  EXPECT_EQ(Hex(Sent()), Hex(kAskWidth));
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Reply(WidthReply(12));
  EXPECT_EQ(Text(u"Swath Width"), u"12.00000000");
  EXPECT_EQ(d.GetExchangeState(), CLhAgroDriver::kIdle);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  Reply(RateReply(1));  // outside an exchange: read, nothing asked
  EXPECT_EQ(Sent(), "");

  // Nothing applied: no swath, whatever the width says; garbage advances
  // the exchange as well.
  driver->Update(true);
  Sent();
  Reply(RateReply(0));
  EXPECT_EQ(Text(u"Swath Width"), u"0");
  EXPECT_EQ(Hex(Sent()), Hex(kAskWidth));
  d.GetValueTable().SetValue(u"Swath Width", u"5");
  Reply(WidthReply(12));
  EXPECT_EQ(Text(u"Swath Width"), u"0");
  driver->Update(true);
  Sent();
  Reply("garbage");
  EXPECT_EQ(Hex(Sent()), Hex(kAskWidth));
  Reply("garbage");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

}  // namespace
