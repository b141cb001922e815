// The drivers against a device on the far end of a pseudo-terminal (the RTS
// switch against the in-process fake, which has modem lines).
#include <memory>
#include <string>

#include "devices/devices_test_env.h"
#include "devices/drivers/halvard_driver.h"
#include "devices/drivers/rts_onoff_driver.h"
#include "devices/drivers/spraystar_driver.h"
#include "positioning/gps/pty_peer.h"

namespace {

using namespace devices_test;

constexpr const char* kSetupSentences = "$R,TR\r\n$R,TA\r\n$R,CR\r\n";

class HalvardTest : public FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    peer = std::make_unique<gpstest::PtyPeer>(u"COM5:");
    ASSERT_TRUE(peer->ok());
  }
  void TearDown() override {
    driver.reset();
    peer.reset();
    FieldDeviceTest::TearDown();
  }
  // A driver of setup 0 on COM5, opened; the set-up sentences are checked.
  template <class Driver = CHalvardDriver>
  Driver& Start(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys = {}) {
    WriteSetup(0, keys);
    auto* d = new Driver;
    driver.reset(d);
    d->GetSetup().controllerPort = 5;
    d->GetSetup().swathWidth = 18.0;
    EXPECT_TRUE(d->LoadSettings(0));
    EXPECT_TRUE(d->Open(nullptr));
    EXPECT_EQ(peer->Receive(30), kSetupSentences);
    return *d;
  }
  // Sends the target and returns what the device received.
  std::string SendTarget(double target, int channel = 0) {
    driver->SetTargetRate(target, channel);
    driver->Update(false);
    return peer->Receive(30);
  }
  // The device answers; the port is polled until the bytes are read.
  void Reply(const std::string& bytes) {
    peer->Send(bytes);
    Poll(2);
  }

  std::unique_ptr<gpstest::PtyPeer> peer;
  std::unique_ptr<CHalvardDriver> driver;
};

TEST_F(HalvardTest, RateSentencesAsTheConsoleTakesThem) {
  struct Case {
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys;
    double target;
    const char* sentence;
  } cases[] = {
      {{}, 12.5, "$R,RC,0125\r\n"},                                    // one variable channel by default
      {{{u"Type", u"0"}}, 12.34, "$R,RC,0123\r\n"},                    // tenths, truncated
      {{{u"Type", u"1"}}, 12.34, "$R,RC,0012\r\n"},                    // granular: whole units
      {{{u"NumChannels", u"2"}, {u"CH1", u"-1"}}, 12.5, "$R,RC,0125,0000\r\n"},
      {{{u"NumChannels", u"2"}, {u"CH1", u"20"}, {u"CH2", u"-1"}}, 7.0, "$R,RC,0200,0000\r\n"},
      // Five channels at most; channel 3 reads Target3, which the rate channel lacks.
      {{{u"NumChannels", u"7"}, {u"CH1", u"1.5"}, {u"CH3", u"-1"}, {u"CH5", u"-7"}}, 1.0,
       "$R,RC,0015,0000,0000,0000,0000\r\n"},
      {{}, -1.0, "$R,RC,0000\r\n"},  // no target: never a negative rate
  };
  for (const Case& c : cases) {
    ini->DeleteSection(u"Setup0");
    Start(c.keys);
    EXPECT_EQ(SendTarget(c.target), c.sentence) << c.sentence;
    EXPECT_EQ(driver->GetStatus(), kDeviceWaiting);
    if (driver->GetChannelCount() == 5) { EXPECT_EQ(driver->GetChannelLabel(0), u"Target3"); }
  }
  // Channel 2 reads Target2, which a single-product rate channel lacks.
  ini->DeleteSection(u"Setup0");
  Start({{u"NumChannels", u"2"}, {u"CH1", u"20"}, {u"CH2", u"-1"}});
  EXPECT_EQ(driver->GetChannelLabel(0), u"Target2");
  EXPECT_EQ(driver->GetChannelLabel(1), u"Applied2");
  EXPECT_TRUE(driver->GetChannelLabel(5).IsEmpty());
}

TEST_F(HalvardTest, RepliesSetAppliedRatesAndSections) {
  CHalvardDriver& d = Start({{u"NumChannels", u"2"}, {u"CH1", u"-1"}, {u"CH2", u"3"}});
  EXPECT_EQ(SendTarget(12.5), "$R,RC,0125,0030\r\n");
  EXPECT_EQ(d.GetImplementState(), 0);
  // Two sentences in one read, the second split across two reads, noise before.
  peer->Send("xx$R,AR,12.5,0\r\n$R,C1,A,");
  Poll(2);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(d.GetAppliedRate(0), 12.5);
  EXPECT_EQ(d.GetAppliedRate(1), 0.0);
  EXPECT_EQ(d.GetImplementState(), 0);  // the C1 waits for its line end
  Reply("\x01\r\n");
  EXPECT_EQ(d.GetImplementState(), 0x41 | (1 << 7));
  d.OnTick();
  EXPECT_EQ(d.GetNumber(u"Applied"), 12.5);
  EXPECT_EQ(d.GetChannelValue(1), 12.5);
  EXPECT_EQ(d.GetNumber(u"Swath Width"), 18.0);
  // No section bit in the masked positions: implement off, no swath.
  Reply("$R,C1,\x80,\x08\r\n");
  EXPECT_EQ(d.GetImplementState(), 0);
  d.OnTick();
  EXPECT_EQ(d.GetNumber(u"Swath Width"), 0.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
}

TEST_F(HalvardTest, ASilentDeviceFallsToNoReadingAndAFloodDoesNotDeafen) {
  CHalvardDriver& d = Start();
  SendTarget(10);
  Reply("$R,AR,9.5\r\n");
  d.OnTick();
  EXPECT_EQ(d.GetNumber(u"Applied"), 9.5);
  // Silent: the last positive reading repeats once, then -1; the status waits.
  SendTarget(10);
  d.OnTick();
  EXPECT_EQ(d.GetNumber(u"Applied"), 9.5);
  SendTarget(10);
  d.OnTick();
  EXPECT_EQ(d.GetNumber(u"Applied"), -1.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // A stopped update sends nothing but still waits.
  d.Update(true);
  EXPECT_EQ(peer->Receive(30), "");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);

  // Garbage that fills the buffer without a line end is dropped up to the
  // next "$"; the sentences after it are read.
  peer->Send("$" + std::string(1500, 'z'));
  Poll(4);
  Reply("$R,AR,7\r\n");
  EXPECT_EQ(d.GetAppliedRate(0), 7.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
}

TEST_F(HalvardTest, RepliesForwardedFromTheGpsPort) {
  CHalvardDriver& d = Start();
  SendTarget(10);
  // The receiver forwards the line without its line end; "$r" is taken too.
  EXPECT_FALSE(CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(u"$r,AR,8.5")));
  EXPECT_EQ(d.GetAppliedRate(0), 8.5);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  const std::u16string tooLong = u"$R,AR,6" + std::u16string(1020, u'0');
  CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(tooLong.c_str()));
  CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(u"$GPAR,AR,5"));
  EXPECT_EQ(d.GetAppliedRate(0), 8.5);
}

TEST_F(HalvardTest, TheSlowLinkOnlyListens) {
  CHalvardDriver& d = Start({{u"Version", u"0"}, {u"NumChannels", u"2"}, {u"CH1", u"-1"}, {u"CH2", u"3.5"}});
  EXPECT_FALSE(d.IsFastLink());
  EXPECT_EQ(SendTarget(12.5), std::string("\x02 0125 0035 \r"));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(d.GetImplementState(), -1);
  CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(u"$R,AR,1,1"));
  EXPECT_EQ(d.GetAppliedRate(0), 12.5);  // the rate sent counts as applied
  EXPECT_EQ(d.GetAppliedRate(1), 3.5);
}

TEST_F(HalvardTest, SprayStarIgnoresTheHalvardKeys) {
  CSprayStarDriver& d = Start<CSprayStarDriver>(
      {{u"Version", u"0"}, {u"Type", u"1"}, {u"NumChannels", u"3"}, {u"CH1", u"-1"}, {u"CH2", u"-1"}});
  EXPECT_TRUE(d.IsFastLink());
  EXPECT_EQ(SendTarget(25.0), "$R,RC,0250\r\n");
  Reply("$R,AR,24.9\r\n");
  d.OnTick();
  EXPECT_EQ(d.GetChannelValue(1), 24.9);
}

TEST_F(FieldDeviceTest, RtsSwitchFollowsTheTargetAndReportsCts) {
  auto fake = platform::AttachFakeSerialDevice(u"COM4:");
  CRtsOnOffDriver d;
  d.GetSetup().controllerPort = 4;
  d.GetSetup().swathWidth = 6.0;
  ASSERT_TRUE(d.Open(nullptr));
  EXPECT_EQ(fake->State().BaudRate, 9600u);
  d.SetTargetRate(0.0, 0);
  d.Update(false);
  EXPECT_TRUE(fake->Rts());
  EXPECT_TRUE(d.IsOff());
  d.SetTargetRate(0.1, 0);
  d.Update(false);
  EXPECT_FALSE(fake->Rts());
  EXPECT_EQ(d.GetNumber(u"Applied"), 0.0);  // under rate control nothing is published
  d.GetValueTable().SetValue(u"Applied", u"5");
  d.Update(false);
  EXPECT_EQ(d.GetNumber(u"Applied"), 5.0);

  fake->SetCts(true);
  Poll(1);
  d.Update(true);
  EXPECT_TRUE(fake->Rts());
  EXPECT_EQ(d.GetNumber(u"Applied"), 1.0);
  EXPECT_EQ(d.GetNumber(u"Swath Width"), 6.0);
  fake->SetCts(false);
  Poll(1);
  d.Update(true);
  EXPECT_EQ(d.GetNumber(u"Applied"), 0.0);
  EXPECT_EQ(fake->TakeOutput(), "");
}

}  // namespace
