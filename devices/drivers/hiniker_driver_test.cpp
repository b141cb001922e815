// The Hiniker controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/hiniker_driver.h"

namespace {

using namespace devices_test;

const std::string kPoll = Bytes({0x24, 0x06, 0x02, 0xF1, 0x02, 0x36});

// A reply with the rate digits at bytes 4-6 and 8 (and, in a snapshot, four
// width digits at 17-20), padded to `length`.
std::string ReplyWith(const std::string& rate, const std::string& width = "", size_t length = 11) {
  std::string r(length, '\x7F');
  r.replace(4, 3, rate.substr(0, 3));
  r[8] = rate[3];
  if (!width.empty()) r.replace(17, 4, width);
  return r;
}

class HinikerTest : public DeviceSimTest {};

TEST_F(HinikerTest, CommandFrames) {
  struct Case {
    const char16_t* snapshot;
    double target;
    std::string frame;
  } cases[] = {
      {u"0", 12.3, Bytes({0x24, 0xF1, 0x07, 0x01, '0', '1', '2', '.', '3', 0x00, 0x44})},
      {u"1", 12.3, Bytes({0x24, 0xF1, 0x07, 0x03, '0', '1', '2', '.', '3', 0x00, 0x42})},
      // Three integer digits at most: more is sent as the most, not as what
      // is left without the thousands; no target is 0.
      {u"0", 1234.5, Bytes({0x24, 0xF1, 0x07, 0x01, '9', '9', '9', '.', '9', 0x00, 0x26})},
      {u"0", -1.0, Bytes({0x24, 0xF1, 0x07, 0x01, '0', '0', '0', '.', '0', 0x00, 0x4A})},
  };
  for (const Case& c : cases) {
    Start<CHinikerDriver>({{u"UseSnapShot", c.snapshot}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(Hex(SendTarget(c.target)), Hex(c.frame));
  }
  driver->Update(true);
  EXPECT_EQ(Hex(Sent()), "24 06 02 F0 FF 3A");
}

TEST_F(HinikerTest, ThePollFollowsAndTheReplyGivesTheAppliedRate) {
  auto& d = Start<CHinikerDriver>({}, 9.0);
  SendTarget(50);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);  // waiting to poll
  Poll(9);
  EXPECT_EQ(Sent(), "");
  Poll(1);  // 500 ms after the command
  EXPECT_EQ(Hex(Sent()), Hex(kPoll));
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Poll(20);
  EXPECT_EQ(Sent(), "");  // one poll per command
  Reply(ReplyWith("1234"));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 123.4);
  EXPECT_EQ(Value(u"Swath Width"), 9.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

TEST_F(HinikerTest, SnapshotRepliesCarryTheWidth) {
  auto& d = Start<CHinikerDriver>({{u"UseSnapShot", u"1"}});
  EXPECT_TRUE(d.IsSnapshot());
  SendTarget(50);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Poll(12);
  EXPECT_EQ(Sent(), "");  // no poll in snapshot mode
  Reply(ReplyWith("0505", "0240", 23));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 50.5);
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 20.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

TEST_F(HinikerTest, ShortOrGarbledRepliesEndTheExchangeWithoutARate) {
  for (const std::string& reply : {std::string("\x24\x06"), ReplyWith("1x34"), std::string(11, 'z')}) {
    auto& d = Start<CHinikerDriver>({{u"UseSnapShot", u"1"}});
    SendTarget(50);
    Reply(reply);
    EXPECT_EQ(d.GetStatus(), kDeviceOk);
    EXPECT_EQ(Value(u"Applied"), 0.0);
  }
}

}  // namespace
