// The Comspread controller against a device on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/comspread_driver.h"

namespace {

using namespace devices_test;

class ComspreadTest : public DeviceSimTest {};

TEST_F(ComspreadTest, SentencesCarryTheirCheck) {
  auto& d = Start<CComspreadDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 4800u);
  EXPECT_EQ(Sent(), "$RX,C1*54\r\n");
  EXPECT_EQ(SendTarget(150.7), "$RX,RC,150*2F\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  d.Update(true);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
}

TEST_F(ComspreadTest, RepliesOneSentencePerRead) {
  auto& d = Start<CComspreadDriver>();
  SendTarget(150.0);
  Reply("noise$RX,AR,12.5*01\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(Value(u"Applied"), 12.5);
  // Two sentences in one read: the second on the next notification.
  Reply("$RX,C1,6.5*55\r\n$RX,AR,11*00\r\n", 1);
  EXPECT_EQ(Value(u"Swath Width"), 6.5);
  EXPECT_EQ(Value(u"Applied"), 12.5);
  Reply("$RX,XX*00\r\n", 1);
  EXPECT_EQ(Value(u"Applied"), 11.0);
  EXPECT_TRUE(d.ParseSentence());
  EXPECT_EQ(d.GetBufferFill(), 0);
  // Exactly two bytes after the line end are kept for the sentence they begin.
  Reply("$RX,AR,13*00\r\n$R", 1);
  EXPECT_EQ(Value(u"Applied"), 13.0);
  EXPECT_EQ(d.GetBufferFill(), 2);
  Reply("X,AR,14*00\r\n", 1);
  EXPECT_EQ(Value(u"Applied"), 14.0);
  // A sentence without its line end waits; short sentences change nothing.
  Reply("$RX,AR,15*00", 1);
  EXPECT_EQ(Value(u"Applied"), 14.0);
  Reply("\r\n", 1);
  Reply("$RX,AR*00\r\n", 1);
  EXPECT_EQ(Value(u"Applied"), 15.0);
}

TEST_F(ComspreadTest, AFloodWithoutLineEndsDoesNotDeafen) {
  auto& d = Start<CComspreadDriver>();
  SendTarget(150.0);
  Reply("$" + std::string(1500, 'g'), 4);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  Reply("$RX,AR,9*00\r\n");
  EXPECT_EQ(Value(u"Applied"), 9.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

}  // namespace
