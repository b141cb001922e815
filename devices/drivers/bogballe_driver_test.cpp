// The Bogballe spreader computer against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/bogballe_driver.h"

namespace {

using namespace devices_test;

class BogballeTest : public DeviceSimTest {};

TEST_F(BogballeTest, CommandGroupsCarryTheirCheckCharacters) {
  struct Case {
    const char16_t* version;
    double target;
    std::string command;
  } cases[] = {
      // "SD" and the digits XOR to 0x20; RA, RB and RS carry 0x13, 0x10, 0x01.
      {u"1", 25.0, std::string("{SD025\x20}{RA\x13}{RB\x10}{RS\x01}", 23)},
      {u"2", 1234.7, std::string("{SD1234\x13}{RA\x13}{RB\x10}{RS\x01}", 24)},
      {nullptr, 1234.0, std::string("{SD1234\x13}{RA\x13}{RB\x10}{RS\x01}", 24)},  // version 2 by default
      // Beyond the digits: the field's largest; no target (-1): 0.
      {u"1", 12345.0, std::string("{SD999\x2E}{RA\x13}{RB\x10}{RS\x01}", 23)},
      {u"1", -1.0, std::string("{SD000\x27}{RA\x13}{RB\x10}{RS\x01}", 23)},
  };
  for (const Case& c : cases) {
    if (c.version) Start<CBogballeDriver>({{u"Version", c.version}});
    else Start<CBogballeDriver>();
    ASSERT_TRUE(opened);
    EXPECT_EQ(Hex(SendTarget(c.target)), Hex(c.command));
  }
}

TEST_F(BogballeTest, VersionZeroSendsOneBytePerPoll) {
  auto& d = Start<CBogballeDriver>({{u"Version", u"0"}});
  d.SetTargetRate(300.0, 0);
  d.Update(false);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Value(u"Applied"), 300.0);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  std::string bytes;
  for (int i = 0; i < 4; ++i) {
    Poll(1);
    bytes += Sent(10);
    EXPECT_EQ(static_cast<int>(bytes.size()), std::min(i + 1, 3));
  }
  EXPECT_EQ(Hex(bytes), "4F 01 2C");
  // The stopped target (-1) goes as 0, not as 65535.
  d.Update(true);
  Poll(3);
  EXPECT_EQ(Hex(Sent()), "4F 00 00");
}

TEST_F(BogballeTest, WorkingRateAndStateGroups) {
  Start<CBogballeDriver>({{u"Version", u"1"}});
  SendTarget(120.0);
  // "WP" with '0' at index 5: nothing applied, no swath. The short "WA0"
  // group and a group of four characters are dropped, and parsing goes on.
  Reply("{WP000\x07}{WA0\x37}{XY}", 2);
  EXPECT_EQ(Text(u"Applied"), u"0");
  EXPECT_EQ(Text(u"Swath Width"), u"0");
  // "WP" with '1': the swath is back; an applied rate of 120 with its check,
  // split across two reads (the device's read threshold is 8 bytes).
  Reply("{WP001\x07}{WA1", 2);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  EXPECT_EQ(Text(u"Applied"), u"0");
  Reply("20\x25}{WP00", 2);
  EXPECT_EQ(Value(u"Applied"), 120.0);

  // Garbage that fills the buffer without a closing brace goes up to the
  // next opening brace; the group after it is read.
  Reply("{" + std::string(300, 'z'), 6);
  Reply("{WA095\x25}", 2);
  EXPECT_EQ(Value(u"Applied"), 95.0);
}

}  // namespace
