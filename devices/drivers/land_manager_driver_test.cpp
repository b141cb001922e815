// The Land Manager console against a device on a pseudo-terminal.
#include <unistd.h>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/land_manager_driver.h"
#include "foundation/text/translate.h"
#include "testing/test_env.h"

namespace {

using namespace devices_test;

constexpr const char* kStart = "24 F0 01 01 3F";
constexpr const char* kStatusRequest = "24 06 02 F0 02 37";
constexpr const char* kTypeRequest = "24 06 02 F1 03 35";
constexpr const char* kRateRequest = "24 06 02 F1 02 36";

// A frame from the console with its check byte.
std::string Frame(int id, const std::string& payload) {
  std::string frame = "$" + Bytes({id, static_cast<int>(payload.size())}) + payload;
  int sum = 0;
  for (unsigned char c : frame) sum += c;
  return frame + Bytes({0x55 - sum});
}

class LandManagerTest : public DeviceSimTest {
 protected:
  void SetUp() override {
    DeviceSimTest::SetUp();
    Settings().m_userPrefs.m_IsMetric = false;
  }
  // Opens a driver of the type and answers its type request with `reported`.
  CLandManagerDriver& StartWithType(int reported, const char16_t* configured = u"1") {
    auto& d = Start<CLandManagerDriver>({{u"ChannelType1", configured}});
    EXPECT_EQ(Hex(Sent()), std::string(kStart) + " " + kStatusRequest + " " + kTypeRequest);
    Reply(Frame(0xF1, Bytes({0x03, reported})));
    return d;
  }
};

TEST_F(LandManagerTest, RatesGoOnlyOnceTheConsoleReportsTheType) {
  auto& d = Start<CLandManagerDriver>();
  ASSERT_TRUE(opened);
  Sent();
  // No rate before the type is known; the question is asked again.
  EXPECT_EQ(Hex(SendTarget(100.0)), kTypeRequest);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetStatusText(), TranslateText(u"#10054350:Waiting for channel type."));
  Reply(Frame(0xF2, Bytes({0x03, 7})) + Frame(0xF1, Bytes({0x03, 2})));
  EXPECT_EQ(d.GetStatus(), kDeviceError);
  EXPECT_EQ(d.GetStatusText(), TranslateText(u"#10054351:Channel not configured or wrong type."));
  EXPECT_EQ(SendTarget(100.0), "");  // the console told its type: no question

  // The right type: rate frame, status, rate request, status. 10 per acre is
  // 10 / 43560 per square foot.
  Reply(Frame(0xF1, Bytes({0x03, 1})));
  d.ClearStatusText();
  EXPECT_EQ(Hex(SendTarget(10.0)), Hex(Frame(0xF1, "\x01" "0.000229568" + std::string(1, '\0'))) + " " +
                                        kStatusRequest + " " + kRateRequest + " " + kStatusRequest);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // A stopped update asks for the rate only.
  d.Update(true);
  EXPECT_EQ(Hex(Sent()), std::string(kRateRequest) + " " + kStatusRequest);
}

TEST_F(LandManagerTest, MetricRatesConvertByProductType) {
  Settings().m_userPrefs.m_IsMetric = true;
  StartWithType(1);
  // 100 kg/ha of a mass product.
  EXPECT_EQ(Hex(SendTarget(100.0)), Hex(Frame(0xF1, "\x01" "0.00204816" + std::string(1, '\0'))) + " " +
                                        kStatusRequest + " " + kRateRequest + " " + kStatusRequest);
  // 0.002 lb per square foot back: 87.12 lb/ac, in kg/ha.
  Reply(Frame(0xF1, "\x02" "0.002"));
  EXPECT_NEAR(Value(u"Applied"), 87.12 * 0.4535923699688862 * 2.4710538, 1e-6);
}

TEST_F(LandManagerTest, RepliesStatusAndBadFrames) {
  auto& d = StartWithType(1);
  SendTarget(10.0);
  // Stray bytes before the frame; a frame with a wrong check byte does nothing.
  std::string bad = Frame(0xF1, "\x02" "0.5");
  bad.back() ^= 1;
  Reply("\x01zz" + bad + Frame(0xF1, "\x02" "0.002"));
  EXPECT_NEAR(Value(u"Applied"), 87.12, 1e-9);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(d.GetBufferFill(), 0);

  struct Case {
    int errors, unsatisfied;
    const char16_t* text;
  } cases[] = {
      {3, 9, u"#10000301:RS232 error - Error count"},
      {0, 6, u"#10000302:Controller error - Unsatisfied count"},
      {0, 5, nullptr},
  };
  for (const Case& c : cases) {
    d.ClearStatusText();
    Reply(Frame(0xF0, Bytes({0x02, c.errors, c.unsatisfied})));
    CString expected;
    if (c.text) expected.Format(u"%s = %u", TranslateText(c.text), c.errors ? c.errors : c.unsatisfied);
    EXPECT_EQ(d.GetStatusText(), expected);
    EXPECT_EQ(d.GetStatus(), c.text ? kDeviceWaiting : kDeviceOk);
  }

  // A length no frame has, and a flood: dropped to the next "$".
  Reply("$\x01\xF0" + std::string(400, 'w'), 4);
  Reply("$" + std::string(300, '\x10'), 4);
  Reply(Frame(0xF1, "\x02" "0.001"));
  EXPECT_NEAR(Value(u"Applied"), 43.56, 1e-9);
}

TEST_F(LandManagerTest, WithoutFixesThePollUpdatesEveryTwoSeconds) {
  auto& d = StartWithType(1);
  d.Update(true);
  Sent();
  Poll(39);
  EXPECT_EQ(Sent(), "");
  Poll(1);
  EXPECT_EQ(Hex(Sent()).substr(0, 5), "24 F1");
}

TEST_F(LandManagerTest, AConsoleThatMissedTheTypeQuestionIsAskedAgain) {
  // Switched on after the port opened: the first question went nowhere.
  Start<CLandManagerDriver>({{u"ChannelType1", u"1"}});
  ASSERT_TRUE(opened);
  Sent();
  // Without fixes the resend asks again, and keeps asking until it is told.
  Poll(40);
  EXPECT_EQ(Hex(Sent()), kTypeRequest);
  Poll(40);
  EXPECT_NE(Hex(Sent()).find(kTypeRequest), std::string::npos);
  Reply(Frame(0xF1, Bytes({0x03, 1})));
  driver->ClearStatusText();
  EXPECT_EQ(Hex(SendTarget(10.0)), Hex(Frame(0xF1, "\x01" "0.000229568" + std::string(1, '\0'))) + " " +
                                        kStatusRequest + " " + kRateRequest + " " + kStatusRequest);
}

TEST_F(LandManagerTest, APulledAdapterHoldsTheDriverUntilItIsBack) {
  // The console is reached through a link, as a udev name reaches a USB
  // adapter wherever it is plugged in.
  const std::string link = testing_env::MakeTempFolder("lm-link") + "/console";
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  platform::MapCommDevice(u"COM5:", link);
  auto& d = StartWithType(1);
  d.ClearStatusText();
  Reply(Frame(0xF1, "\x02" "0.002"));
  EXPECT_EQ(d.GetDeviceStatus(), kDeviceOk);

  // Pulled: the port notices at its next poll and the driver holds.
  device.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  Poll(1);
  EXPECT_TRUE(d.IsDeviceGone());
  EXPECT_FALSE(d.IsOpen());
  EXPECT_EQ(d.GetDeviceStatus(), kDeviceHold);
  EXPECT_NE(d.GetStatusText().Find(u"COM5:"), -1) << platform::ToUtf8(d.GetStatusText().GetString());
  EXPECT_EQ(d.Update(false), 1);  // writes nowhere
  Poll(60);
  EXPECT_TRUE(d.IsDeviceGone());

  // Plugged in again: the port opens by itself and the console is greeted
  // and asked its type as at the start.
  device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  Poll(CSerialPort::kReopenMs / 50);
  EXPECT_FALSE(d.IsDeviceGone());
  EXPECT_TRUE(d.IsOpen());
  EXPECT_EQ(Hex(Sent()), std::string(kStart) + " " + kStatusRequest + " " + kTypeRequest);
  EXPECT_EQ(d.GetDeviceStatus(), kDeviceWaiting);
  Reply(Frame(0xF1, Bytes({0x03, 1})));
  d.ClearStatusText();
  SendTarget(10.0);
  Reply(Frame(0xF1, "\x02" "0.001"));
  EXPECT_NEAR(Value(u"Applied"), 43.56, 1e-9);
  EXPECT_EQ(d.GetDeviceStatus(), kDeviceOk);
}

}  // namespace
