// The Micro-Trak console simulated on a pseudo-terminal: set commands only
// when the console holds another value, polls, and status lines per channel.
#include "devices/drivers/micro_trak_driver.h"

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

class MicroTrakTest : public DeviceSimTest {
 protected:
  // Polls once and returns what went out.
  std::string PollSent() {
    Poll(1);
    return Sent();
  }
};

TEST_F(MicroTrakTest, OneChannelSetsOnlyWhatTheConsoleLacks) {
  GetAppSettings()->m_userPrefs.m_IsMetric = false;
  auto& d = Start<CMicroTrakDriver>();
  ASSERT_TRUE(loaded && opened);
  EXPECT_FALSE(d.IsTwoChannel());
  EXPECT_EQ(d.GetImplementState(), 0);
  EXPECT_EQ(SendTarget(12.34), "S,123,\r\n");
  EXPECT_EQ(PollSent(), "R");
  EXPECT_EQ(PollSent(), "");  // waits for the line
  Reply("noise D,120,118,0,0,0,480,1,0,0\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 11.8);
  EXPECT_EQ(Value(u"Swath Width"), 40.0);
  EXPECT_EQ(d.GetImplementState(), 1);
  EXPECT_EQ(d.GetConsoleSetValue(0), 120);
  // The console holds 12.0: no set command, the poll still goes.
  EXPECT_EQ(SendTarget(12.0), "");
  EXPECT_EQ(PollSent(), "R");
  // The console reports the channel off: the set value counts as 0 and the
  // command goes again; a line split over two reads waits for its end.
  device->Send("D,120,0,0,0,0,480,");
  Poll(1);
  Reply("0,0,0\r\n");
  EXPECT_EQ(d.GetImplementState(), 0);
  EXPECT_EQ(SendTarget(12.0), "S,120,\r\n");
  // A line with fewer than nine commas changes nothing.
  Reply("D,1,2,3,4,5,6,7,8\r\n");
  EXPECT_EQ(d.GetConsoleSetValue(0), 0);
  // No target never sends a negative rate.
  Reply("D,120,118,0,0,0,480,1,0,0\r\n");
  EXPECT_EQ(SendTarget(-1.0), "S,0,\r\n");
}

TEST_F(MicroTrakTest, MetricSwathWidth) {
  Start<CMicroTrakDriver>();
  Reply("D,120,118,0,0,0,6096,1,0,0\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 6.096);
}

TEST_F(MicroTrakTest, TwoChannelsAndTheirReturnAfterAStop) {
  SetMultiProductVraModuleOn(true);
  GetAppSettings()->m_advancedVra.m_VraNumChannels = 2;
  auto& d = Start<CMicroTrakDriver>();
  EXPECT_TRUE(d.IsTwoChannel());
  auto cycle = [&](const std::string& firstSent) {
    d.SetTargetRate(8.0, 0);
    d.SetTargetRate(4.5, 1);
    d.Update(false);
    EXPECT_EQ(Sent(), firstSent);
    EXPECT_EQ(PollSent(), "");  // 50 poll-ms since "S"
    EXPECT_EQ(PollSent(), "T,45,\r\n");
    EXPECT_EQ(PollSent(), "R");
    Reply("D,80,79,0,0,0,6000,1,0,0\r\n");
    EXPECT_EQ(Sent(), "Q");
    Reply("L,45,44,0,0,0,9999,1,0,0\r\n");
    EXPECT_DOUBLE_EQ(Value(u"Applied"), 7.9);
    EXPECT_DOUBLE_EQ(Value(u"Applied2"), 4.4);
    EXPECT_EQ(Value(u"Swath Width"), 6.0);  // only the channel 1 line carries it
  };
  cycle("S,80,\r\n");
  // Stopped: only channel 1 is polled.
  d.Update(true);
  EXPECT_EQ(PollSent(), "R");
  Reply("D,80,79,0,0,0,6000,1,0,0\r\n");
  EXPECT_EQ(PollSent(), "");
  // Running again: both channels once more (the console already holds both
  // set values, so only the polls go).
  d.SetTargetRate(8.0, 0);
  d.SetTargetRate(4.6, 1);
  d.Update(false);
  EXPECT_TRUE(d.IsTwoChannel());
  EXPECT_EQ(Sent(), "");
  Poll(1);
  EXPECT_EQ(PollSent(), "T,46,\r\n");
}

TEST_F(MicroTrakTest, SilentOrFloodingConsole) {
  auto& d = Start<CMicroTrakDriver>();
  SendTarget(5);
  Poll(39);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  Poll(1);  // 2000 poll-ms without a line
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetLinkState(), CMicroTrakDriver::kAwaitingChannel1);
  // A line that never ends fills the buffer: it goes up to the next line
  // start, and the console is heard again.
  device->Send("D" + std::string(300, '7'));
  Poll(3);
  Reply("xxD,50,49,0,0,0,1000,1,0,0\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 4.9);
}

}  // namespace
