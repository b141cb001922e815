// The Farm Scan controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/farmscan_driver.h"

namespace {

using namespace devices_test;

// The query frame as sent: its length byte 0x02 is stuffed.
const std::string kQuery = Bytes({0x02, 'U', 'p', 0x00, 0x10, 0x02, 0x38, 'A', 0x01, 0xBD, 0x03});

// A reply frame (stuffed) carrying the applied rate bytes as given.
std::string ReplyFrame(std::initializer_list<int> applied) {
  std::string frame = Bytes({0x02, 'U', 'p', 0x00, 0x06, 0x00, 'Q', 0x01, 0x07, 0x08});
  for (int b : applied) frame += Bytes({b});
  return frame + Bytes({0x00, 0x03});
}

class FarmScanTest : public DeviceSimTest {};

TEST_F(FarmScanTest, RateFramesAreRoundedChecksummedAndStuffed) {
  struct Case {
    double target;
    std::string frame;
    const char16_t* targetText;
  } cases[] = {
      {99.5, Bytes({0x02, 'U', 'p', 0x00, 0x04, 0x36, 'a', 0x01, 0x00, 0x64, 0x39, 0x03}), u"100"},
      {515.0, Bytes({0x02, 'U', 'p', 0x00, 0x04, 0x36, 'a', 0x01, 0x10, 0x02, 0x10, 0x03, 0x98, 0x03}), u"515"},
      // No target is never a negative rate.
      {-1.0, Bytes({0x02, 'U', 'p', 0x00, 0x04, 0x36, 'a', 0x01, 0x00, 0x00, 0x9D, 0x03}), u"0"},
  };
  for (const Case& c : cases) {
    auto& d = Start<CFarmScanDriver>();
    ASSERT_TRUE(opened);
    EXPECT_EQ(Hex(SendTarget(c.target)), Hex(c.frame));
    EXPECT_EQ(Text(u"Target"), c.targetText);
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  }
  // Stopped: only the query.
  driver->Update(true);
  EXPECT_EQ(Hex(Sent()), Hex(kQuery));
  EXPECT_EQ(driver->GetStatus(), kDeviceOk);
}

TEST_F(FarmScanTest, TheAnswerTriggersTheQueryAndTheReplyGivesTheAppliedRate) {
  auto& d = Start<CFarmScanDriver>({}, 7.5);
  SendTarget(100);
  EXPECT_EQ(Value(u"Swath Width"), 7.5);
  Reply("\x06");  // any answer
  EXPECT_EQ(Hex(Sent()), Hex(kQuery));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(d.GetExchangeState(), CFarmScanDriver::kQuerySent);
  // An escaped 0x10 data byte, split after the escape; noise and a frame of
  // another kind before it.
  const std::string reply = ReplyFrame({0x00, 0x10, 0x10});
  Reply("zz" + Bytes({0x02, 'U', 'p', 0x00, 0x02, 0x03}) + reply.substr(0, 12));
  EXPECT_EQ(d.GetExchangeState(), CFarmScanDriver::kQuerySent);
  Reply(reply.substr(12));
  EXPECT_EQ(Text(u"Applied"), u"16");
  EXPECT_EQ(d.GetExchangeState(), CFarmScanDriver::kAnswered);
  // Signed values, of which a negative one is no applied rate but no
  // reading; replies outside a query are dropped.
  driver->Update(true);
  Sent();
  Reply(ReplyFrame({0xFF, 0x9C}));
  EXPECT_EQ(Value(u"Applied"), -1.0);
  Reply(ReplyFrame({0x00, 0x05}));
  EXPECT_EQ(Value(u"Applied"), -1.0);
}

TEST_F(FarmScanTest, AFrameThatNeverEndsIsDropped) {
  auto& d = Start<CFarmScanDriver>();
  driver->Update(true);
  Sent();
  Reply(Bytes({0x02}) + std::string(300, 'x'), 4);
  EXPECT_EQ(d.GetExchangeState(), CFarmScanDriver::kQuerySent);
  Reply(ReplyFrame({0x01, 0x00}));
  EXPECT_EQ(Text(u"Applied"), u"256");
}

}  // namespace
