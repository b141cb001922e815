// The TeeJet 844 console simulated on a pseudo-terminal: a 15-byte frame
// out, a 64-byte status block back.
#include "devices/drivers/teejet_844_driver.h"

#include "devices/device_sim_test_env.h"
#include "devices/device_types.h"
#include "devices/drivers/mid_tech_driver.h"
#include "devices/drivers/teejet_844e_driver.h"

namespace {

using namespace devices_test;

// A status block of the values, its last byte making the sum 0x55.
std::string StatusBlock(int applied, int swath, bool goodSum = true) {
  std::string block(64, '\0');
  block[0] = static_cast<char>(applied >> 8);
  block[1] = static_cast<char>(applied);
  block[2] = static_cast<char>(swath >> 8);
  block[3] = static_cast<char>(swath);
  unsigned sum = 0;
  for (char c : block) sum += static_cast<unsigned char>(c);
  block[63] = static_cast<char>(0x55 - sum + (goodSum ? 0 : 1));
  return block;
}

class TeeJet844Test : public DeviceSimTest {};

TEST_F(TeeJet844Test, FramesByUnits) {
  struct Case {
    const char16_t* units;
    double target;
    const char* tail;  // bytes 12-14
  } cases[] = {
      {u"1", 25.5, "00 FF 56"}, {u"0", 25.5, "00 19 3C"}, {u"2", 1.5, "00 96 BF"},
      {u"3", 25.5, "00 19 3C"}, {u"4", 25.5, "00 FF 56"}, {u"9", 25.5, "00 19 3C"},
      {u"1", -1.0, "00 00 55"},  // no target: nothing negative reaches the console
      {u"0", 1e6, "FF FF 57"},   // beyond the field: its largest value
  };
  for (const Case& c : cases) {
    Start<CTeeJet844Driver>({{u"ControllerUnits", c.units}});
    ASSERT_TRUE(opened);
    const std::string frame = SendTarget(c.target);
    EXPECT_EQ(Hex(frame), "00 00 00 00 00 00 00 00 00 00 00 00 " + std::string(c.tail)) << c.target;
  }
  driver->Update(true);
  EXPECT_EQ(Hex(Sent()), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 01");
}

TEST_F(TeeJet844Test, StatusBlocks) {
  auto& d = Start<CTeeJet844Driver>({{u"ControllerUnits", u"1"}});
  EXPECT_EQ(d.GetReadThreshold(), 64u);
  SendTarget(30);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Reply(StatusBlock(300, 18));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 30.0);
  EXPECT_EQ(Value(u"Swath Width"), 18.0);
  // A block with a bad sum is dropped, but the console answered.
  SendTarget(30);
  Reply(StatusBlock(100, 12, false));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 30.0);
  // Fewer than 64 bytes wait below the threshold; the next frame drops them.
  Reply(StatusBlock(100, 12).substr(0, 40));
  SendTarget(30);
  Reply(StatusBlock(200, 12));
  EXPECT_EQ(Value(u"Applied"), 20.0);
}

TEST_F(TeeJet844Test, TheModelPicksTheDriver) {
  struct Case {
    const char16_t* model;
    const char* kind;
  } cases[] = {{u"854", "854"}, {u"844e", "844e"}, {u"844", "844"}, {u"", "844"}, {u"844E", "844"}, {u"854 ", "844"}};
  for (const Case& c : cases) {
    std::unique_ptr<CDeviceDriver> d(CreateDeviceDriver(19, CString(c.model), nullptr));
    const char* kind = dynamic_cast<CTeeJet854Driver*>(d.get())    ? "854"
                       : dynamic_cast<CTeeJet844eDriver*>(d.get()) ? "844e"
                       : dynamic_cast<CTeeJet844Driver*>(d.get())  ? "844"
                                                                    : "none";
    EXPECT_STREQ(kind, c.kind) << platform::ToUtf8(c.model);
  }
}

}  // namespace
