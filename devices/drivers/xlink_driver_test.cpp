// The Eagle XLink controller against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/xlink_driver.h"

namespace {

using namespace devices_test;

constexpr const char* kRequest1 = "24 50 4B 5A 4C 52 51 06 01 EB 0D 0A";
constexpr const char* kRequest2 = "24 50 4B 5A 4C 52 51 06 02 EC 0D 0A";

// A reply of channel c with the applied rate in tenths (16 bits).
std::string ReplyOf(int channel, int tenths) {
  return "$PKZLRS" + Bytes({0x06, channel, (tenths >> 8) & 0xFF, tenths & 0xFF, 0x00}) + "\r\n";
}

class XLinkTest : public DeviceSimTest {};

TEST_F(XLinkTest, RateAndRequestSentences) {
  auto& d = Start<CXLinkDriver>({{u"NumChannels", u"2"}, {u"CH1", u"-1"}, {u"CH2", u"12.5"}});
  ASSERT_TRUE(opened);
  EXPECT_TRUE(d.FollowsTarget(0));
  EXPECT_FALSE(d.FollowsTarget(1));
  // Target 33.37 sends R = 333 (01 4D); channel 2 always 125.
  EXPECT_EQ(Hex(SendTarget(33.37)), std::string("24 50 4B 5A 4C 52 51 08 01 01 4D 01 3C 0D 0A ") +
                                        "24 50 4B 5A 4C 52 51 08 02 00 7D 01 6C 0D 0A " + kRequest1 + " " + kRequest2);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  d.Update(true);
  EXPECT_EQ(Hex(Sent()), std::string(kRequest1) + " " + kRequest2);
  // No target: 0, never a wrapped value.
  EXPECT_EQ(Hex(SendTarget(-1.0)).substr(0, 44), "24 50 4B 5A 4C 52 51 08 01 00 00 01 EE 0D 0A");

  // Without a following channel, channel 1 follows the target.
  auto& fixed = Start<CXLinkDriver>({{u"NumChannels", u"9"}, {u"CH1", u"4"}, {u"CH3", u"-5"}});
  EXPECT_EQ(fixed.GetChannelCount(), 1);
  EXPECT_TRUE(fixed.FollowsTarget(0));
}

TEST_F(XLinkTest, RepliesGiveAppliedRates) {
  auto& d = Start<CXLinkDriver>({{u"NumChannels", u"2"}, {u"CH1", u"-1"}, {u"CH2", u"12.5"}});
  SendTarget(20.0);
  struct Case {
    std::string reply;
    int channel;
    double applied;
  } cases[] = {
      {ReplyOf(1, 0x00C8), 0, 20.0},
      {ReplyOf(1, 0xFF38), 0, -1.0},  // signed: -20 is no applied rate but no reading
      {ReplyOf(2, 0x0D0D), 1, 334.1},  // CR bytes in the rate are data
      {ReplyOf(5, 0x0001), 0, -1.0},  // no such channel
      {ReplyOf(0, 0x0001), 0, -1.0},
      {"$PKZLRX" + ReplyOf(1, 0x0001).substr(7), 0, -1.0},
  };
  for (const Case& c : cases) {
    SendTarget(20.0);
    Reply(c.reply);
    EXPECT_EQ(d.GetStatus(), kDeviceOk) << Hex(c.reply);
    if (c.channel == 0) EXPECT_EQ(Value(u"Applied"), c.applied) << Hex(c.reply);
    else EXPECT_NEAR(d.GetAppliedRate(c.channel), c.applied, 1e-9);
    EXPECT_EQ(d.GetBufferFill(), 1);  // the LF after the CR
  }

  // A flood without line ends is dropped up to the next "$".
  Reply("$" + std::string(600, 'q'), 4);
  Reply(ReplyOf(1, 0x0064));
  EXPECT_EQ(Value(u"Applied"), 10.0);
}

}  // namespace
