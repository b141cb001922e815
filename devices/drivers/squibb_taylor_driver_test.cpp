// The Squibb-Taylor console on a port of its own, and sharing the GPS
// receiver's port, simulated on pseudo-terminals.
#include "devices/drivers/squibb_taylor_driver.h"

#include "devices/device_sim_test_env.h"
#include "positioning/gps/gps_receiver.h"

namespace {

using namespace devices_test;

std::string Checked(const std::string& body) {
  int sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

bool Forward(const char16_t* line) {
  return CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(line));
}

class SquibbTaylorTest : public DeviceSimTest {};

TEST_F(SquibbTaylorTest, OwnPort) {
  GetAppSettings()->m_gpsPort.m_Port = 1;
  auto& d = Start<CSquibbTaylorDriver>();
  ASSERT_TRUE(opened);
  EXPECT_FALSE(d.SharesGpsPort());
  EXPECT_EQ(d.GetBaud(), 4800u);
  EXPECT_EQ(SendTarget(25), Checked("RCVRD,25.0000"));
  EXPECT_EQ(SendTarget(0), Checked("RCVRD,0.0000"));
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // Two replies in one read: the last stands; a checksum is not checked.
  Reply("$RCVRA,24.5*00\r\n$RCVRA,24.8\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 24.8);
  // Lines forwarded from the GPS port are not this console's.
  EXPECT_FALSE(Forward(u"$RCVRA,3.0"));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 24.8);
  // The tick holds the reading: a silent console repeats it once.
  d.OnTick();
  SendTarget(25);
  d.GetValueTable().SetValue(u"Applied", u"-1");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);  // a reading is held
  d.OnTick();
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 24.8);
  d.GetValueTable().SetValue(u"Applied", u"-1");
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), -1.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // Other sentences end the waiting without a reading; a flood without line
  // ends is dropped up to the next "$".
  Reply("$RCVRB,9\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  device->Send("$" + std::string(1500, 'z'));
  Poll(3);
  Reply("$RCVRA,6.5\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 6.5);
}

TEST_F(SquibbTaylorTest, SharesTheGpsPort) {
  GetAppSettings()->m_gpsPort.m_Port = kPort;
  EXPECT_FALSE(Start<CSquibbTaylorDriver>().Open(nullptr));  // no receiver yet
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open(kPort, 4800, u'N', 8, 1, 1024, 128, CSerialPort::FlowNone));
  auto& d = Start<CSquibbTaylorDriver>();
  ASSERT_TRUE(opened);
  EXPECT_TRUE(d.SharesGpsPort());
  EXPECT_FALSE(d.IsOpen());  // no port of its own
  EXPECT_EQ(SendTarget(12.5), Checked("RCVRD,12.5000"));
  // The console's reply reaches the driver through the receiver.
  Reply(Checked("RCVRA,12.4"));
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 12.4);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  // Taken without regard to case, but only the exact sentence is read.
  Forward(u"$rcvra,3.0");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 12.4);
  Forward(u"$RCVRA,3.5\r\n");
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 3.5);
  // Up to 1022 characters are taken; 1023 are not.
  const std::u16string tooLong = u"$RCVRA,6.5*" + std::u16string(1012, u'x');
  Forward(tooLong.c_str());
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 3.5);
  const std::u16string longest = u"$RCVRA,7.25*" + std::u16string(1010, u'x');
  Forward(longest.c_str());
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 7.25);
}

}  // namespace
