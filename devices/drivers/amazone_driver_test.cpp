// The Amazone job computers against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/amazone_driver.h"

namespace {

using namespace devices_test;

class AmazoneTest : public DeviceSimTest {};

TEST_F(AmazoneTest, AmatronPlusSendsTheTargetAndItsRequestsEscaped) {
  struct Case {
    const char16_t *version, *type;
    double target;
    const char* rateFrame;
    const char* appliedRequest;
  } cases[] = {
      // Version 0: address 00 01, mode FF; a target of 0 goes as 2.0.
      {u"0", u"0", 0.0, "02 00 01 07 00 01 FF 00 00 00 40 B8 04", "02 20 10 02 03 00 01 FF DB 04"},
      // 9.0 has a 0x10 in its float: escaped.
      {u"0", u"3", 9.0, "02 00 01 07 00 01 FF 00 00 10 10 41 A7 04", "02 20 10 02 03 00 01 FF DB 04"},
      // Version 1, type 2: address 04 00 (escaped), mode 00.
      {u"1", u"2", 100.0, "02 00 01 07 10 04 00 00 00 00 C8 42 EA 04", "02 20 10 02 03 10 04 00 00 D7 04"},
  };
  for (const Case& c : cases) {
    auto& d = Start<CAmatronPlusDriver>({{u"Version", c.version}, {u"Type", c.type}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(d.GetBaud(), *c.version == u'1' ? 57600u : 19200u);
    EXPECT_EQ(Hex(SendTarget(c.target)), std::string(c.rateFrame) + " " + c.appliedRequest);
    EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  }
}

TEST_F(AmazoneTest, AmatronPlusRepliesGiveAppliedRateAndWidth) {
  auto& d = Start<CAmatronPlusDriver>();
  SendTarget(10.0);
  // The applied rate 9.0 carries an escaped 0x10 in its float; the reply
  // comes in two reads and asks for the width.
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x10}));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Sent(), "");
  Reply(Bytes({0x10, 0x41, 0x8B, 0x04}));
  EXPECT_EQ(d.GetAppliedRate(), 9.0);
  EXPECT_EQ(Value(u"Applied"), 9.0);
  EXPECT_EQ(Hex(Sent()), "02 40 10 02 03 00 01 FF BB 04");
  Reply(Bytes({0x02, 0x40, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x90, 0x41, 0xEB, 0x04}));
  EXPECT_EQ(Value(u"Swath Width"), 18.0);
  EXPECT_EQ(d.GetBufferFill(), 0);

  // A width while nothing is applied publishes 0.
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xDC, 0x04}) +
        Bytes({0x02, 0x40, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x90, 0x41, 0xEB, 0x04}));
  EXPECT_EQ(Text(u"Swath Width"), u"0");
  // So does one after an applied rate that is no number.
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0xC0, 0x7F, 0x9D, 0x04}) +
        Bytes({0x02, 0x40, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x90, 0x41, 0xEB, 0x04}));
  EXPECT_EQ(Text(u"Swath Width"), u"0");

  // A flood without a frame end is dropped up to the next start; the frame
  // after it is read.
  Reply(Bytes({0x02}) + std::string(600, 'x'), 6);
  Reply(Bytes({0x02, 0x40, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x90, 0x41, 0xEB, 0x04}));
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x10, 0x10, 0x41, 0x8B, 0x04}));
  EXPECT_EQ(d.GetAppliedRate(), 9.0);

  // A reply cut short before its value is not read.
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x41, 0x04}));
  EXPECT_EQ(d.GetAppliedRate(), 9.0);
  EXPECT_EQ(Value(u"Applied"), 9.0);
}

TEST_F(AmazoneTest, AmatronPlusHoldsTheLastReadingOverOneSilentTick) {
  auto& d = Start<CAmatronPlusDriver>();
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), -1.0);  // nothing reported yet
  Reply(Bytes({0x02, 0x20, 0x01, 0x03, 0x00, 0x01, 0xFF, 0x00, 0x00, 0x10, 0x10, 0x41, 0x8B, 0x04}));
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), 9.0);
  // Silent: the rate stays as reported, never below.
  SendTarget(10.0);
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), 9.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
}

TEST_F(AmazoneTest, AmatronIIPacksTheTargetInDecimal) {
  struct Case {
    double target;
    const char* digits;
  } cases[] = {
      {125.5, "00 00 01 25 50 00"},
      {250.0, "00 00 02 50 00 00"},
      {12.34, "00 00 00 12 34 09"},  // the quotients truncate below the exact digits
  };
  auto& d = Start<CAmatronIIDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 4800u);
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(SendTarget(c.target)), std::string("00 FF 30 53 ") + c.digits);
    EXPECT_EQ(Value(u"Applied"), c.target);
    EXPECT_EQ(Value(u"Swath Width"), 12.0);
  }
  d.Update(true);
  EXPECT_EQ(Hex(Sent()), "00 FF 30 53 00 00 00 FF 00 00");
}

}  // namespace
