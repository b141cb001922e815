// The John Blue controller against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/john_blue_driver.h"

namespace {

using namespace devices_test;

// A record with the running and state fields, applied rate in tenths and width.
std::string Record(int running, int state, int tenths, int width) {
  return "D," + std::to_string(running) + "," + std::to_string(state) + ",0,0,0,0," + std::to_string(tenths) + ",0,0," +
         std::to_string(width) + "\r\n";
}

class JohnBlueTest : public DeviceSimTest {
 protected:
  // Polls until the rate timer allows the next rate (1800 ms of poll time).
  void WaitForRateTime() { Poll(36); }
};

TEST_F(JohnBlueTest, RatesArePacedAndFollowedByThePoll) {
  auto& d = Start<CJohnBlueDriver>();
  ASSERT_TRUE(opened);
  EXPECT_EQ(d.GetBaud(), 9600u);
  EXPECT_EQ(SendTarget(12.34), "");  // too early
  EXPECT_EQ(d.GetReplyState(), 0);
  WaitForRateTime();
  EXPECT_EQ(SendTarget(12.34), "S,123,\r\n");
  EXPECT_EQ(d.GetReplyState(), 1);
  Poll(7);
  EXPECT_EQ(Sent(), "");
  Poll(1);  // 400 ms after the rate
  EXPECT_EQ(Sent(), "R");
  EXPECT_EQ(d.GetReplyState(), 2);

  // The record: applied rate in tenths, width in millimetres.
  Reply(Record(1, 0, 1234, 6096));
  EXPECT_EQ(d.GetReplyState(), 0);
  EXPECT_EQ(d.GetLastReportedRate(), 1234);
  driver->Update(false);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 123.4);
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 6.096);
  // The controller already runs 123.4: nothing is sent, but the poll follows.
  WaitForRateTime();
  EXPECT_EQ(SendTarget(123.4), "");
  Poll(8);
  EXPECT_EQ(Sent(), "R");
  // Stopped: no rate, still the poll.
  WaitForRateTime();
  driver->Update(true);
  Poll(8);
  EXPECT_EQ(Sent(), "R");
}

TEST_F(JohnBlueTest, RecordsByStateAndUnits) {
  struct Case {
    bool metric;
    std::string record;
    double applied, width;
  } cases[] = {
      {true, Record(1, 0, 1234, 6096), 123.4, 6.096},
      {false, Record(1, 1, 500, 240), 50.0, 20.0},  // inches; bit 0 does not matter
      {true, Record(1, 4, 500, 6096), 0.0, 0.0},    // state bit 2: nothing counts
      {true, Record(0, 0, 500, 6096), 0.0, 0.0},    // not running
  };
  for (const Case& c : cases) {
    Settings().m_userPrefs.m_IsMetric = c.metric;
    auto& d = Start<CJohnBlueDriver>();
    // Split over two reads: the record waits for all its fields.
    Reply(c.record.substr(0, 12));
    EXPECT_EQ(d.GetBufferFill(), 12);
    Reply(c.record.substr(12));
    EXPECT_EQ(d.GetBufferFill(), 0);
    EXPECT_DOUBLE_EQ(Value(u"Applied"), c.applied) << c.record;
    EXPECT_DOUBLE_EQ(Value(u"Swath Width"), c.width) << c.record;
  }
}

TEST_F(JohnBlueTest, ARecordCutInItsLastFieldWaitsForItsLineEnd) {
  Settings().m_userPrefs.m_IsMetric = true;
  auto& d = Start<CJohnBlueDriver>();
  const std::string record = Record(1, 0, 1234, 6096);
  Reply(record.substr(0, record.size() - 4));  // up to "...,60"
  EXPECT_EQ(d.GetBufferFill(), static_cast<int>(record.size()) - 4);
  Reply(record.substr(record.size() - 4));
  EXPECT_EQ(d.GetBufferFill(), 0);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 123.4);
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 6.096);
}

TEST_F(JohnBlueTest, ASilentDeviceWaitsAndGarbageDoesNotDeafen) {
  auto& d = Start<CJohnBlueDriver>();
  WaitForRateTime();
  SendTarget(10);
  Poll(60);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  Poll(42);  // more than 5000 ms of poll time without a record
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // A record that never gets its fields fills the buffer; the driver drops
  // it up to the next "D" and reads the record after it.
  device->Send("D" + std::string(300, '9'));
  Poll(4);
  Reply(Record(1, 0, 95, 6096));
  EXPECT_EQ(d.GetLastReportedRate(), 95);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

}  // namespace
