// The Veris EC cart and the Zeltex analyser printing tab-separated lines on a
// pseudo-terminal.
#include "devices/drivers/veris_ec_driver.h"

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

class VerisEcTest : public DeviceSimTest {};

TEST_F(VerisEcTest, ShallowAndDeep) {
  auto& d = Start<CVerisEcDriver>();
  ASSERT_TRUE(loaded && opened);
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetLoggedValueName(), u"Deep");
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Shallow"), u"SHALLOW");
  d.Update(false);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Reply("12.5\t30.25\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Shallow"), 12.5);
  EXPECT_EQ(Value(u"Deep"), 30.25);
  EXPECT_EQ(Text(u"Swath Width"), u"0");
  // Four fields: the third and fourth; two lines in one read, in order.
  Reply("a\tb\t1.5\t2.5\r\n3\t4\r\n");
  EXPECT_EQ(Value(u"Shallow"), 3.0);
  EXPECT_EQ(Value(u"Deep"), 4.0);
  // One or three fields change nothing but end the waiting.
  d.Update(false);
  Reply("7\r\n1\t2\t3\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Shallow"), 3.0);
  // A line split over reads waits for its CR.
  Reply("5\t");
  Reply("6\r");
  EXPECT_EQ(Value(u"Deep"), 6.0);
  EXPECT_EQ(Sent(), "");
}

TEST_F(VerisEcTest, ZeltexProteinAndMoisture) {
  auto& d = Start<CZeltexDriver>();
  EXPECT_EQ(d.GetLoggedValueName(), u"Protein");
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Moisture"), u"MOISTURE");
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Deep"));
  Reply("12.5\t30.25\r\n");
  EXPECT_EQ(Value(u"Protein"), 12.5);
  EXPECT_EQ(Value(u"Moisture"), 30.25);
}

TEST_F(VerisEcTest, AFloodWithoutLineEndsDoesNotDeafen) {
  auto& d = Start<CVerisEcDriver>();
  device->Send(std::string(1500, '9'));
  Poll(4);
  Reply("\r\n1\t2\r\n");
  EXPECT_EQ(Value(u"Shallow"), 1.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
}

}  // namespace
