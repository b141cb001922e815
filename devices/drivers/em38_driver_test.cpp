// The EM38 meters against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/em38_driver.h"

namespace {

using namespace devices_test;

// An MK2 frame: start byte, flags, six words high byte first, FF FF.
std::string Mk2Frame(char start, int flags, std::initializer_list<int> words) {
  std::string frame = std::string(1, start) + Bytes({flags});
  for (int w : words) frame += Bytes({w >> 8, w & 0xFF});
  return frame + Bytes({0xFF, 0xFF});
}

class Em38Test : public DeviceSimTest {};

TEST_F(Em38Test, ClassicLines) {
  auto& d = Start<CEm38Driver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 9600u);
  EXPECT_EQ(d.GetLoggedValueName(), u"Dipole 1");
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Target"));
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Dipole 2"), u"DIPOLE2");
  d.Update(false);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(Value(u"Swath Width"), 12.0);

  struct Case {
    std::string line;
    double dipole1, dipole2;
    int flags;
  } cases[] = {
      // Flags 0x30 (bits 4 and 5): factor -0.00288 / 8.
      {"T\x30+0123-0045\r", -0.04428, 0.0162, 0x30},
      {"T\x05-0002\n", 2.0, 0.0, 5},      // bits 2 and 0: -1.0; no second reading
      {"T\x04+0010 0045\r", -1.0, 0.0, 4},  // bit 2: -0.1; no sign, no second reading
      {"T\x01+1000\r", -28.8, 0.0, 1},
      {"T\x01+100\r", -28.8, 0.0, 1},      // too short: dropped without effect
      {"T\x05+1x00\r", -28.8, 0.0, 1},     // not four digits: dropped without effect
      {"T\x01+0010-00?5\r", -0.288, 0.0, 1},  // a second reading that is not digits is none
  };
  for (const Case& c : cases) {
    Reply(c.line);
    EXPECT_NEAR(Value(u"Dipole 1"), c.dipole1, 1e-9) << c.line;
    EXPECT_NEAR(Value(u"Dipole 2"), c.dipole2, 1e-9) << c.line;
    EXPECT_EQ(Value(u"Flags"), c.flags);
    EXPECT_EQ(d.GetBufferFill(), 0);
  }
  // Two lines in one read: the first is published and both go.
  Reply("T\x01+0001\rT\x01+0002\rT\x01");
  EXPECT_NEAR(Value(u"Dipole 1"), -0.0288, 1e-9);
  EXPECT_EQ(d.GetBufferFill(), 2);
  // No start byte: the buffer is emptied.
  Reply("\r\nxyz");
  EXPECT_EQ(d.GetBufferFill(), 3);
  Reply("q");
  EXPECT_EQ(d.GetBufferFill(), 0);
  // A line that fills the buffer without an end goes up to the next "T".
  Reply("T" + std::string(1500, '1'), 4);
  Reply("\rT\x01+0003\r");
  EXPECT_NEAR(Value(u"Dipole 1"), -0.0864, 1e-9);
}

TEST_F(Em38Test, Mk2Frames) {
  auto& d = Start<CEm38Driver>({{u"Model", u"em38_mk2"}});
  ASSERT_TRUE(d.IsMk2());
  EXPECT_EQ(d.GetBaud(), 19200u);
  EXPECT_EQ(d.GetLoggedValueName(), u"Conductivity 1.0m");
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Dipole 1"));

  // 0x8000 is 0 mS/m; 0x8100 is 10; temperature words 0x2000 and 0xFFFF
  // (data bytes 0xFF do not end the frame).
  Reply(Mk2Frame('T', 7, {0x8000, 0x8100, 0x8200, 0x7F00, 0x2000, 0xFFFF}));
  EXPECT_NEAR(Value(u"Conductivity 0.5m"), 0.0, 1e-9);
  EXPECT_NEAR(Value(u"In-Phase 0.5m"), 10.0, 1e-9);
  EXPECT_NEAR(Value(u"Conductivity 1.0m"), 20.0, 1e-9);
  EXPECT_NEAR(Value(u"In-Phase 1.0m"), -10.0, 1e-9);
  EXPECT_NEAR(Value(u"Temperature 0.5m"), 8192 * 0.007629510948348211 - 50.0, 1e-6);
  EXPECT_NEAR(Value(u"Temperature 1.0m"), 65535 * 0.007629510948348211 - 50.0, 1e-6);
  EXPECT_EQ(Value(u"Flags"), 7.0);
  EXPECT_EQ(d.GetBufferFill(), 0);

  // "t": the 0.5 m values are not valid; a frame split across reads.
  const std::string shallow = Mk2Frame('t', 0, {0x8100, 0x8100, 0x8300, 0x8000, 0x3000, 0x3000});
  Reply(shallow.substr(0, 9));
  Reply(shallow.substr(9));
  EXPECT_EQ(Value(u"Conductivity 0.5m"), 0.0);
  EXPECT_EQ(Value(u"In-Phase 0.5m"), 0.0);
  EXPECT_EQ(Value(u"Temperature 0.5m"), 0.0);
  EXPECT_NEAR(Value(u"Conductivity 1.0m"), 30.0, 1e-9);

  // A flood without the closing pair is dropped to the next start byte.
  Reply("2" + std::string(1500, 'a'), 4);
  Reply(Mk2Frame('2', 1, {0x8000, 0x8000, 0x8100, 0x8000, 0x3000, 0x3000}));
  EXPECT_NEAR(Value(u"Conductivity 1.0m"), 10.0, 1e-9);
}

}  // namespace
