// The Fenlow controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/fenlow_driver.h"

namespace {

using namespace devices_test;

using Keys = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

const Keys kTwoChannels = {{u"NumChannels", u"2"}, {u"CH1", u"12.5"}, {u"CH2", u"-1"}};

// A reply of two channels whose second reports 30.2.
const std::string kReply = Bytes({0x04, 0x02, 1, 2, 3, 0x01, 0x2C, 4, 5, 6, 0x01, 0x2E, 0xFD});

class FenlowTest : public DeviceSimTest {};

TEST_F(FenlowTest, RateFramesCarryEveryChannel) {
  struct Case {
    Keys keys;
    double target;
    std::string frame;
  } cases[] = {
      {kTwoChannels, 30.0, Bytes({0x03, 0x02, 0x00, 0x7D, 0x01, 0x2C, 0xAF})},
      {{{u"NumChannels", u"0"}}, 30.0, Bytes({0x03, 0x00, 0xFD})},
      // None marked: channel 1 is variable; negative fixed rates are 0.
      {{{u"NumChannels", u"2"}, {u"CH1", u"5"}, {u"CH2", u"-3"}}, 7.0, Bytes({0x03, 0x02, 0x00, 0x46, 0x00, 0x00, 0xB9})},
      // No target is never a negative rate, and a rate beyond the field
      // does not wrap round to a small one.
      {{{u"NumChannels", u"1"}}, -1.0, Bytes({0x03, 0x01, 0x00, 0x00, 0xFE})},
      {{{u"NumChannels", u"1"}}, 7000.0, Bytes({0x03, 0x01, 0xFF, 0xFF, 0xFE})},
  };
  for (const Case& c : cases) {
    auto& d = Start<CFenlowDriver>(c.keys);
    ASSERT_TRUE(opened);
    EXPECT_EQ(Hex(SendTarget(c.target)), Hex(c.frame));
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  }
  // At most 16 channels; the last marked one is the variable channel.
  auto& d = Start<CFenlowDriver>({{u"NumChannels", u"20"}, {u"CH3", u"-1"}, {u"CH9", u"-1"}});
  EXPECT_EQ(d.GetChannelCount(), 16);
  EXPECT_EQ(d.GetVariableChannel(), 9);
  // A stopped update sends the stop frame.
  Start<CFenlowDriver>(kTwoChannels);
  driver->Update(true);
  EXPECT_EQ(Hex(Sent()), "03 00 FD");
}

TEST_F(FenlowTest, RepliesGiveTheVariableChannelsRate) {
  auto& d = Start<CFenlowDriver>(kTwoChannels, 9.0);
  SendTarget(30);
  // Noise, a count of 17 (skipped), then the frame split over two reads.
  Reply(Bytes({0x55, 0x04, 0x11}) + kReply.substr(0, 5));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 0.0);
  Reply(kReply.substr(5));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 30.2);
  EXPECT_EQ(Value(u"Swath Width"), 9.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
  // A wrong checksum, and a reply without the variable channel, change nothing.
  d.GetValueTable().SetValue(u"Applied", u"0");
  std::string bad = kReply;
  bad.back() = 0x00;
  Reply(bad + Bytes({0x04, 0x01, 1, 2, 3, 0x01, 0x2C, 0xD8}));
  EXPECT_EQ(Value(u"Applied"), 0.0);
}

TEST_F(FenlowTest, GarbageWithStartBytesDoesNotHideTheNextReply) {
  auto& d = Start<CFenlowDriver>(kTwoChannels);
  SendTarget(30);
  Poll(3);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);  // silent
  // A false start claiming 16 channels, with the real reply inside its length.
  Reply(Bytes({0x04, 0x10, 0x04, 0x33}) + kReply + std::string(100, '\x04'));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 30.2);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  // Start bytes with no count, more than the buffer holds, then the reply.
  d.GetValueTable().SetValue(u"Applied", u"0");
  std::string noise;
  for (int i = 0; i < 100; ++i) noise += Bytes({0x04, 0x00});
  Reply(noise + kReply, 4);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 30.2);
}

}  // namespace
