// The step-rate consoles (Rawson, New Leader, Veris 3-Speed) simulated on a
// pseudo-terminal: one command byte per channel out, status bytes back.
#include "devices/drivers/step_rate_drivers.h"

#include "devices/device_sim_test_env.h"
#include "platform/ui/testhooks.h"

namespace {

using namespace devices_test;

TEST(StepEncodingTest, TargetsToCommandBytesAndBack) {
  struct Case {
    double nominal;
    long percentage;
    double target;
    bool channelB;
    int byte;
  } cases[] = {
      {100, 4, 110, false, 0x0D},  // d / s = 2.5 rounds away from zero to 3
      {100, 4, 0, false, 0x30},    // off: the off bit and the nominal code
      {100, 4, 0, true, 0xB0},
      {100, 6, 50, false, 24},     // d / s = -7.5 gives -8
      {100, 6, 0.1, false, 30},    // -15 is -14 with the 1/15 step
      {100, 2, 0.1, false, 31},    // but stays -15 with 2 %
      {100, 2, 300, false, 0x00},  // clamped to +16
      {100, 2, 1e300, false, 0x00},
      {0, 4, 55, false, 0x10},     // no nominal rate: always the nominal code
      {100, 5, 96, false, 17},     // 5 is not a step of the page: 4 %
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StepCommandByte(c.target, c.nominal, StepFraction(c.percentage), c.channelB), c.byte)
        << c.nominal << " " << c.percentage << " " << c.target;
  }
  EXPECT_EQ(StepFraction(0), 0.04);
  EXPECT_DOUBLE_EQ(StepFraction(6), 1.0 / 15.0);
  EXPECT_DOUBLE_EQ(StepStatusRate(0x0D, 100, 0.04), 112.0);
  EXPECT_DOUBLE_EQ(StepStatusRate(0x1F, 100, 1.0 / 15.0), 100 * (1 - 14.0 / 15.0));
  EXPECT_EQ(StepStatusRate(0x2D, 100, 0.04), 0.0);
}

class StepRateTest : public DeviceSimTest {};

TEST_F(StepRateTest, RawsonTwoChannelsByteForByte) {
  SetMultiProductVraModuleOn(true);
  auto& d = Start<CRawsonDriver>({{u"NominalRate", u"100"}, {u"StepPercentage", u"4"},
                                   {u"NominalRateB", u"50"}, {u"StepPercentageB", u"2"}}, 9.0);
  ASSERT_TRUE(loaded && opened);
  EXPECT_EQ(d.GetChannelCount(), 2);
  EXPECT_EQ(d.GetChannelLabel(0), u"Channel A");
  EXPECT_EQ(d.GetChannelLabel(1), u"Channel B");
  d.SetTargetRate(110, 0);
  d.SetTargetRate(0, 1);
  d.Update(false);
  EXPECT_EQ(Hex(Sent()), "0D B0");
  EXPECT_EQ(Value(u"Swath Width"), -1.0);  // no status since the command changed
  // One read brings both channels, in GPS mode: channel A at +3 steps,
  // channel B at -2 steps of 2 %.
  Reply(Bytes({0x4D, 0xC0 | 18}));
  EXPECT_EQ(d.GetReplyState(), CRawsonDriver::kAnswered);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 112.0);
  EXPECT_DOUBLE_EQ(Value(u"Applied2"), 48.0);
  EXPECT_EQ(Value(u"Swath Width"), 9.0);
  EXPECT_DOUBLE_EQ(d.GetChannelValue(0), 110.0);

  // Out of GPS mode while the rate is controlled: waiting, with the reason.
  Reply(Bytes({0x0D}));
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetStatusText(), u"GPS Mode must be on for VRA.");
  // Stopped: nothing is sent; a console in GPS mode must leave it.
  d.Update(true);
  EXPECT_EQ(Sent(), "");
  Reply(Bytes({0x4D}));
  EXPECT_EQ(d.GetStatusText(), u"GPS Mode must be off for VRA without control.");
  Reply(Bytes({0x0D}));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_TRUE(d.GetStatusText().IsEmpty());
}

TEST_F(StepRateTest, RawsonAccuPlantWithoutAnswersFallsToNoReading) {
  auto& d = Start<CRawsonDriver>({{u"RawsonModel", u"1"}, {u"NominalRate", u"100"}});
  EXPECT_EQ(d.GetChannelCount(), 1);
  EXPECT_EQ(d.GetChannelLabel(0), u"Target");
  EXPECT_EQ(SendTarget(100), Bytes({0x10}));
  Reply(Bytes({0x10}));  // no GPS-mode bit: the Accu-Plant has none
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_EQ(d.GetAppliedRate(0), 100.0);
  // The same command, answered: the reading stands.
  EXPECT_EQ(SendTarget(100), Bytes({0x10}));
  EXPECT_EQ(d.GetAppliedRate(0), 100.0);
  // Unanswered: the next update drops the reading; a tick publishes it.
  EXPECT_EQ(SendTarget(100), Bytes({0x10}));
  EXPECT_EQ(d.GetAppliedRate(0), -1.0);
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), -1.0);
  // A garbled burst longer than one read is taken ten bytes at a time.
  device->Send(std::string(25, '\x2F'));
  Poll(3);
  EXPECT_EQ(d.GetAppliedRate(0), 0.0);
  EXPECT_EQ(Sent(), "");
}

TEST_F(StepRateTest, RawsonRefusesAnUnknownModel) {
  platform::test::AnswerMessageBox(IDOK);
  Start<CRawsonDriver>({{u"RawsonModel", u"2"}});
  EXPECT_FALSE(loaded);
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"Invalid model selected. Please check controller setup.");
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"Rawson Controler");
}

TEST_F(StepRateTest, Veris3SpeedSendsOnlyNewSteps) {
  auto& d = Start<CVeris3SpeedDriver>({{u"NominalRate", u"100"}, {u"StepPercentage", u"2"}}, 6.0);
  ASSERT_TRUE(opened);
  EXPECT_EQ(SendTarget(100), Bytes({0x10}));  // the first update always sends
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(Value(u"Swath Width"), 6.0);
  EXPECT_EQ(SendTarget(100), "");
  EXPECT_EQ(SendTarget(100.9), "");  // still step 0
  EXPECT_EQ(SendTarget(104), Bytes({14}));
  // Only the last byte of a read counts.
  Reply(Bytes({0x10, 14}));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 104.0);
  EXPECT_DOUBLE_EQ(d.GetAppliedRate(), 104.0);
  // A new fix returns the values to their defaults; the tick publishes the
  // reading again.
  d.SetFix(nullptr);
  d.GetValueTable().ResetToDefaults(false);
  d.OnTick();
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 104.0);
  // Off goes to the nominal step with the off bit; back on at the nominal
  // rate the step count is the same, so nothing is sent.
  EXPECT_EQ(SendTarget(0), Bytes({0x30}));
  Reply(Bytes({0x30}));
  EXPECT_EQ(Value(u"Applied"), 0.0);
  EXPECT_EQ(SendTarget(100), "");
  d.Update(true);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
