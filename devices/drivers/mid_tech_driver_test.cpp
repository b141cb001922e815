// The Mid-Tech consoles (on the in-process fake, which has the CTS line their
// hand-shake waits for) and the TeeJet 854 on a pseudo-terminal.
#include "devices/drivers/mid_tech_driver.h"

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

class MidTechTest : public DeviceSimTest {
 protected:
  CMidTechDriver& StartOnFake(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    fake = platform::AttachFakeSerialDevice(u"COM4:");
    fake->SetCts(true);
    ini->DeleteSection(u"Setup0");
    WriteSetup(0, keys);
    auto* d = new CMidTechDriver;
    driver.reset(d);
    d->GetSetup().controllerPort = 4;
    EXPECT_TRUE(d->LoadSettings(0));
    EXPECT_TRUE(d->Open(nullptr));
    return *d;
  }
  // The frame of an update, as the console receives it once CTS lets it go.
  std::string Frame(double target, bool stopped = false) {
    driver->SetTargetRate(target, 0);
    driver->Update(stopped);
    Poll(1);
    return fake->TakeOutput();
  }
  void Answer(const std::string& bytes) {
    fake->QueueInput(bytes);
    Poll(1);
  }
  static std::string Report(int type, int length) {
    std::string r(static_cast<size_t>(length), '\0');
    r[0] = '$';
    r[1] = static_cast<char>(type);
    return r;
  }
  static void Put(std::string& s, int at, std::initializer_list<int> bytes) {
    for (int b : bytes) s[static_cast<size_t>(at++)] = static_cast<char>(b);
  }

  std::shared_ptr<platform::FakeSerialDevice> fake;
};

TEST_F(MidTechTest, Ver1FrameAndAnswer) {
  auto& d = StartOnFake({{u"CH1", u"12.5"}, {u"CH2", u"-1"}, {u"CH3", u"7000"}, {u"Mode", u"1"}});
  EXPECT_EQ(fake->State().BaudRate, 9600u);
  EXPECT_EQ(d.GetReadThreshold(), 64u);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  const std::string frame = Frame(100);
  // 12.5 and 100 in tenths, 7000 beyond the field, then the checksum.
  EXPECT_EQ(Hex(frame), "00 7D 03 E8 FF FF 00 00 00 00 00 00 00 00 EF");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetStatusText(), u"Waiting for response from controller.");
  // The answer block fills the read threshold.
  Answer(Bytes({0x03, 0xE7, 0x07, 0x08}) + std::string(60, '\0'));
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_TRUE(d.GetStatusText().IsEmpty());
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 99.9);
  EXPECT_DOUBLE_EQ(Value(u"Swath Width"), 18.0);
  EXPECT_EQ(Hex(Frame(100, true)), "00 00 00 00 00 00 00 00 00 00 00 00 00 00 55");
  // No target (-1 after a stop) never wraps into a huge unsigned rate.
  EXPECT_EQ(Hex(Frame(-1).substr(2, 2)), "00 00");
}

TEST_F(MidTechTest, Ver1AnswerUnscaledWithoutMode) {
  StartOnFake({{u"CH1", u"-1"}, {u"CH2", u"12.5"}});
  EXPECT_EQ(Hex(Frame(100)), "03 E8 00 7D 00 00 00 00 00 00 00 00 00 00 ED");
  Answer(Bytes({0x00, 0x7D}) + std::string(62, '\0'));
  EXPECT_EQ(Value(u"Applied"), 125.0);
}

TEST_F(MidTechTest, Ver5FramesByModeAndUnits) {
  struct Case {
    const char16_t* mode;
    bool metric;
    const char* rates;  // bytes 6-29
  } cases[] = {
      // liquid, metric: channel 7 in tenths, channels 1-6 in hundredths
      {u"1", true, "00 00 14 00 00 00 00 04 D2 00 00 00 00 00 00 00 00 00 00 01 2C 00 00 00"},
      // liquid, imperial: tenths
      {u"1", false, "00 00 14 00 00 00 00 00 7B 00 00 00 00 00 00 00 00 00 00 00 1E 00 00 00"},
      // granular: channel 5 in bytes 9-11, channels 4-6 of the block 0
      {u"0", false, "00 00 14 00 00 1E 00 00 7B 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
      // no mode: as liquid
      {nullptr, true, "00 00 14 00 00 00 00 04 D2 00 00 00 00 00 00 00 00 00 00 01 2C 00 00 00"},
  };
  for (const Case& c : cases) {
    GetAppSettings()->m_userPrefs.m_IsMetric = c.metric;
    if (c.mode)
      StartOnFake({{u"Version", u"1"}, {u"CH1", u"-1"}, {u"CH5", u"3"}, {u"CH7", u"2"}, {u"Mode", c.mode}});
    else
      StartOnFake({{u"Version", u"1"}, {u"CH1", u"-1"}, {u"CH5", u"3"}, {u"CH7", u"2"}});
    EXPECT_EQ(driver->GetReadThreshold(), 155u);
    CGpsFix fix = Fix(0, 0);
    driver->SetFix(&fix);  // 8.0 of speed
    const std::string f = Frame(12.34);
    ASSERT_EQ(f.size(), 45u);
    EXPECT_EQ(Hex(f.substr(0, 6)), "24 01 28 4D 03 20");
    EXPECT_EQ(Hex(f.substr(6, 24)), c.rates) << (c.mode ? 'm' : '-') << c.metric;
    EXPECT_EQ(Hex(f.substr(30, 14)), "FF FF FF 00 00 00 00 00 00 00 00 00 00 00");
    unsigned sum = 0;
    for (int i = 4; i < 44; ++i) sum += static_cast<unsigned char>(f[static_cast<size_t>(i)]);
    EXPECT_EQ(static_cast<unsigned char>(f[44]), sum & 0xFF);
    EXPECT_EQ(Hex(Frame(0, true)), "24 00 00 24");
  }
}

TEST_F(MidTechTest, Ver5ReportsAndSectionWidths) {
  auto& d = StartOnFake({{u"Version", u"1"}, {u"CH1", u"-1"}, {u"CH3", u"-1"}, {u"Mode", u"1"}});
  EXPECT_EQ(d.GetVariableCount(), 2);
  EXPECT_EQ(d.GetChannelLabel(1), u"Target2");
  // Section widths: 300 and 250 hundredths for sections 1 and 3, kept whole.
  std::string config = Report(4, 205);
  Put(config, 98, {0x01, 0x2C});
  Put(config, 102, {0x00, 0xFA});
  d.SetReadThreshold(205);
  Answer(config);
  EXPECT_EQ(d.GetSectionWidth(0), 3.0);
  EXPECT_EQ(d.GetSectionWidth(2), 2.0);
  d.SetReadThreshold(155);
  Frame(10);
  // The rate report: channel 1 at bytes 12-14, no swath width, sections 1
  // and 3 on.
  std::string report = Report(2, 155);
  Put(report, 12, {0x00, 0x00, 0x7B});
  Put(report, 136, {0x05, 0x00, 0x00});
  Answer(report);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 12.3);
  EXPECT_EQ(Value(u"Swath Width"), 5.0);
  // A report with its own swath width; a short or foreign chunk is dropped.
  Put(report, 140, {0x04, 0xB0});
  Answer(report);
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
  Answer(Report(7, 155));
  Answer(Report(2, 154));
  EXPECT_EQ(Value(u"Swath Width"), 12.0);
}

TEST_F(MidTechTest, ClosedPortSaysSo) {
  CMidTechDriver d;
  d.GetSetup().controllerPort = 9;
  EXPECT_FALSE(d.Open(nullptr));
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetStatusText(), u"Comm not open.");
}

TEST_F(DeviceSimTest, TeeJet854FollowsTheTargetOnChannel7) {
  auto& d = Start<CTeeJet854Driver>();
  ASSERT_TRUE(loaded && opened);
  EXPECT_EQ(Hex(Sent()), "24 03 00 27");
  EXPECT_EQ(d.GetReadThreshold(), 205u);
  // The configuration report comes in one chunk of 205 bytes.
  std::string config(205, '\0');
  config[0] = '$';
  config[1] = 4;
  config[98] = 0x03;
  config[99] = static_cast<char>(0x20);
  Reply(config);
  EXPECT_EQ(static_cast<CMidTechDriver&>(d).GetSectionWidth(0), 8.0);
  const std::string frame = SendTarget(55.5);
  EXPECT_EQ(d.GetReadThreshold(), 155u);
  ASSERT_EQ(frame.size(), 45u);
  EXPECT_EQ(Hex(frame.substr(6, 3)), "00 02 2B");  // 555 tenths
  std::string report(155, '\0');
  report[0] = '$';
  report[1] = 2;
  report[8] = 0x29;  // 41 tenths at bytes 6-8
  report[141] = 100;
  Reply(report);
  EXPECT_DOUBLE_EQ(Value(u"Applied"), 4.1);
  EXPECT_EQ(Value(u"Swath Width"), 1.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  // A silent console: waiting, never a hang.
  SendTarget(55.5);
  Poll(3);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
}

}  // namespace
