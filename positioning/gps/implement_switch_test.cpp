/*
 * Checks what the implement switch reports for each wiring, with fake serial devices whose CTS
 * line the tests set by hand. COM4 serves as the switch's own port and COM2 as the GPS port, so a
 * test can tell which of them was opened. The hooks record message boxes and beeps in globals,
 * which SetUp clears. Each test sets the wiring before Enable, because that is when a device is
 * opened, while the reverse logic can change between two calls of IsOn.
 */
#include "positioning/gps/implement_switch.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/settings/modules.h"
#include "platform/clock.h"
#include "positioning/gps/gps_test_support.h"

namespace {

using namespace gpstest;

// Globals, because the hooks are plain function pointers and cannot carry a reference to the
// fixture.
std::vector<std::string> g_boxes;
int g_beeps = 0;
void RecordBox(const char16_t* text, const char16_t* caption) {
  g_boxes.push_back(platform::ToUtf8(text) + " | " + platform::ToUtf8(caption));
}
void RecordBeep() { ++g_beeps; }

class ImplementSwitchTest : public GpsTest {
 protected:
  void SetUp() override {
    GpsTest::SetUp();
    ResetModuleSwitches();
    SetAttributeMappingModuleOn(true);
    g_boxes.clear();
    g_beeps = 0;
    SetImplementSwitchHooks(RecordBox, RecordBeep);
    Log().m_ImpSwitchEnabled = true;
    Log().m_ImpSwitchPort = 4;
    switchPort = platform::AttachFakeSerialDevice(u"COM4:");
    gpsPort = platform::AttachFakeSerialDevice(u"COM2:");
    Settings().m_gpsPort.m_Port = 2;
  }
  // The switch is one object for the whole program, so it has to be destroyed here or its enabled
  // state and device would reach the next test.
  void TearDown() override {
    DestroyImplementSwitch();
    receiver.reset();
    SetImplementSwitchHooks(nullptr, nullptr);
    ResetModuleSwitches();
    GpsTest::TearDown();
  }
  static CLogSettings& Log() { return Settings().m_logging; }
  static void Tick() { platform::AdvanceVirtualClock(100); }
  // Needed only for GPS wiring. The port number comes from the settings made in SetUp.
  CGpsReceiver& OpenReceiver() {
    receiver = std::make_unique<CGpsReceiver>();
    receiver->Open();
    return *receiver;
  }

  std::shared_ptr<platform::FakeSerialDevice> switchPort, gpsPort;
  std::unique_ptr<CGpsReceiver> receiver;
};

TEST_F(ImplementSwitchTest, OnItsOwnPortFollowsCts) {
  Log().m_ImpSwitchOnGPS = 0;
  CImplementSwitch& sw = GetImplementSwitch();
  ASSERT_TRUE(sw.Enable());
  ASSERT_NE(sw.GetDevice(), nullptr);
  EXPECT_TRUE(switchPort->IsOpen());
  EXPECT_EQ(switchPort->State().BaudRate, 9600u);
  EXPECT_EQ(switchPort->State().ByteSize, 8);
  EXPECT_EQ(switchPort->State().Parity, NOPARITY);
  EXPECT_EQ(switchPort->State().StopBits, ONESTOPBIT);

  // The result is CTS, turned round when reverse is set: CTS on with reverse gives off, CTS off
  // with reverse gives on.
  struct Case {
    bool cts, reverse, on;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}, {false, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cts " << c.cts << " reverse " << c.reverse);
    switchPort->SetCts(c.cts);
    Tick();
    Log().m_ImpSwitchRevLogic = c.reverse;
    EXPECT_EQ(sw.IsOn(), c.on);
  }
  EXPECT_TRUE(g_boxes.empty());
  EXPECT_TRUE(sw.Disable());
  EXPECT_EQ(sw.GetDevice(), nullptr);
  EXPECT_FALSE(switchPort->IsOpen());
  switchPort->SetCts(false);
  EXPECT_TRUE(sw.IsOn());  // not enabled
}

TEST_F(ImplementSwitchTest, NotInUseItIsAlwaysOn) {
  Log().m_ImpSwitchOnGPS = 0;
  switchPort->SetCts(false);
  CImplementSwitch& sw = GetImplementSwitch();
  EXPECT_TRUE(sw.IsOn());  // never enabled

  Log().m_ImpSwitchEnabled = false;
  // Enable succeeds although it opens nothing, since having nothing to open is not a failure.
  ASSERT_TRUE(sw.Enable());
  EXPECT_EQ(sw.GetDevice(), nullptr);
  EXPECT_FALSE(switchPort->IsOpen());
  EXPECT_TRUE(sw.IsOn());
  Log().m_ImpSwitchRevLogic = true;
  // Reverse logic has no effect on a switch that is not in use; otherwise it would stop all
  // logging here.
  EXPECT_TRUE(sw.IsOn());

  Log().m_ImpSwitchEnabled = true;
  SetAttributeMappingModuleOn(false);
  ASSERT_TRUE(sw.Enable());
  EXPECT_EQ(sw.GetDevice(), nullptr);
  EXPECT_TRUE(sw.IsOn());
}

TEST_F(ImplementSwitchTest, OnTheGpsPort) {
  Log().m_ImpSwitchOnGPS = 1;
  CGpsReceiver& r = OpenReceiver();
  CImplementSwitch& sw = GetImplementSwitch();
  ASSERT_TRUE(sw.Enable());
  EXPECT_EQ(sw.GetDevice(), nullptr);
  EXPECT_FALSE(switchPort->IsOpen());
  gpsPort->SetCts(true);
  Tick();
  EXPECT_TRUE(sw.IsOn());
  gpsPort->SetCts(false);
  Tick();
  EXPECT_FALSE(sw.IsOn());
  // Batch commands set the state through the receiver.
  r.SetImplementOn(true);
  // CTS is still low here, so the true can only come from the state that was set directly.
  EXPECT_TRUE(sw.IsOn());
  Log().m_ImpSwitchRevLogic = true;
  EXPECT_FALSE(sw.IsOn());
}

TEST_F(ImplementSwitchTest, OnTheGpsPortWithInvertedSense) {
  Log().m_ImpSwitchOnGPS = 2;
  OpenReceiver();
  ASSERT_TRUE(gpsPort->Rts());  // the receiver raises it on open
  CImplementSwitch& sw = GetImplementSwitch();
  ASSERT_TRUE(sw.Enable());
  EXPECT_FALSE(gpsPort->Rts());
  gpsPort->SetCts(true);
  Tick();
  // CTS high now means raised: the receiver reports true and the wiring inverts it. Reverse logic
  // then inverts it once more.
  EXPECT_FALSE(sw.IsOn());
  Log().m_ImpSwitchRevLogic = true;
  EXPECT_TRUE(sw.IsOn());
  // RTS is lowered again with every question.
  receiver->SetRts(true);
  sw.IsOn();
  EXPECT_FALSE(gpsPort->Rts());
  Log().m_ImpSwitchRevLogic = false;
  gpsPort->SetCts(false);
  Tick();
  EXPECT_TRUE(sw.IsOn());
}

TEST_F(ImplementSwitchTest, WithoutAReceiverTheGpsWiringIsOn) {
  for (int wiring : {1, 2}) {
    Log().m_ImpSwitchOnGPS = wiring;
    CImplementSwitch& sw = GetImplementSwitch();
    ASSERT_TRUE(sw.Enable());
    EXPECT_TRUE(sw.IsOn()) << wiring;
    Log().m_ImpSwitchRevLogic = true;
    // The missing receiver counts as on before the reverse logic is applied, so reverse logic
    // makes it off, unlike the case of a switch not in use.
    EXPECT_FALSE(sw.IsOn()) << wiring;
    Log().m_ImpSwitchRevLogic = false;
  }
}

TEST_F(ImplementSwitchTest, APortThatDoesNotOpen) {
  Log().m_ImpSwitchOnGPS = 0;
  switchPort->FailOpen(true);
  CImplementSwitch& sw = GetImplementSwitch();
  EXPECT_FALSE(sw.Enable());
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0], "Unable to open Comm for Implement Switch | Implement Switch");
  // The unopened device stays; a closed port has no CTS.
  ASSERT_NE(sw.GetDevice(), nullptr);
  switchPort->SetCts(true);
  Tick();
  // IsOn takes the CTS branch because a device exists, even though it is closed, and reads false.
  // Logging is therefore held back until reverse logic or Disable changes the answer.
  EXPECT_FALSE(sw.IsOn());
  EXPECT_FALSE(sw.IsOn());
  EXPECT_EQ(g_boxes.size(), 1u);  // once per enable
  Log().m_ImpSwitchRevLogic = true;
  EXPECT_TRUE(sw.IsOn());
  sw.Disable();
  EXPECT_FALSE(sw.Enable());
  // Enable tries the port anew each time, so a second failure shows a second message.
  EXPECT_EQ(g_boxes.size(), 2u);
}

TEST_F(ImplementSwitchTest, OwnPortWithoutDeviceBeeps) {
  // Enabled on the GPS port, then the settings move it to a port of its own.
  Log().m_ImpSwitchOnGPS = 1;
  CImplementSwitch& sw = GetImplementSwitch();
  ASSERT_TRUE(sw.Enable());
  Log().m_ImpSwitchOnGPS = 0;
  // Nothing opened the new port after the settings changed, so IsOn finds no device, beeps and
  // lets logging go on.
  EXPECT_TRUE(sw.IsOn());
  EXPECT_EQ(g_beeps, 1);
}

}  // namespace
