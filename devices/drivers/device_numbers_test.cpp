// Numbers in device text that no reading can hold ("nan", "inf", numbers
// beyond a double) are refused by the scanner the drivers share, and so never
// reach a driver's values.
#include <cmath>
#include <functional>
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/comspread_driver.h"
#include "devices/drivers/driver_text.h"
#include "devices/drivers/land_manager_driver.h"
#include "devices/drivers/squibb_taylor_driver.h"
#include "devices/drivers/teejet_844e_driver.h"
#include "devices/drivers/veris_ec_driver.h"

namespace {

using namespace devices_test;

TEST(DeviceNumberScanTest, RefusesWhatNoReadingCanHold) {
  const struct {
    const char* text;
    bool taken;
    double value;
  } doubles[] = {
      {"12.5", true, 12.5},   {" -3e2,x", true, -300.0}, {"0x10", true, 16.0},  {"nan", false, 0},
      {"NAN(12)", false, 0},  {"inf", false, 0},         {"-Infinity", false, 0}, {"1e999", false, 0},
      {"-1e400", false, 0},   {"abc", false, 0},         {"", false, 0},
  };
  for (const auto& c : doubles) {
    double out = 7.0;
    EXPECT_EQ(ScanDeviceDouble(c.text, out), c.taken) << c.text;
    EXPECT_EQ(out, c.taken ? c.value : 7.0) << c.text;
  }
  const struct {
    const char* text;
    bool taken;
    long value;
  } longs[] = {{"42", true, 42}, {" -7;", true, -7}, {"99999999999999999999", false, 0},
               {"-99999999999999999999", false, 0}, {"x1", false, 0}};
  for (const auto& c : longs) {
    long out = 7;
    EXPECT_EQ(ScanDeviceLong(c.text, out), c.taken) << c.text;
    EXPECT_EQ(out, c.taken ? c.value : 7) << c.text;
  }
}

class DeviceNumberTest : public DeviceSimTest {};

// A Land Manager frame from the console with its check byte.
std::string LandManagerFrame(const std::string& payload) {
  return CLandManagerDriver::Frame(0xF1, payload);
}

TEST_F(DeviceNumberTest, DriversKeepNonFiniteTextOutOfTheirValues) {
  struct Case {
    const char* driver;
    std::function<void()> start;
    // The device's reply carrying the number text.
    std::function<std::string(const std::string&)> reply;
    const char16_t* value;
    // The value after a refused number: the last reading stays, or the
    // driver's reading for a reply without a number.
    bool keeps;
  };
  const Case cases[] = {
      {"Land Manager",
       [this] {
         Start<CLandManagerDriver>();
         Reply(LandManagerFrame(std::string("\x03\x01", 2)));
       },
       [](const std::string& n) { return LandManagerFrame("\x02" + n); }, u"Applied", true},
      {"Comspread", [this] { Start<CComspreadDriver>(); },
       [](const std::string& n) { return "$RX,AR," + n + "*00\r\n"; }, u"Applied", true},
      {"Squibb-Taylor",
       [this] {
         GetAppSettings()->m_gpsPort.m_Port = 1;
         Start<CSquibbTaylorDriver>();
       },
       [](const std::string& n) { return "$RCVRA," + n + "\r\n"; }, u"Applied", false},
      {"TeeJet 844e", [this] { Start<CTeeJet844eDriver>(); },
       [](const std::string& n) { return "s" + n + " p1 f2 n3 b4 a5 v6\r\n"; }, u"Speed", true},
      {"Veris EC", [this] { Start<CVerisEcDriver>(); },
       [](const std::string& n) { return n + "\t30.25\r\n"; }, u"Shallow", true},
  };
  for (const Case& c : cases) {
    for (const char* bad : {"nan", "-nan", "inf", "-inf", "1e999", "infinity"}) {
      SCOPED_TRACE(std::string(c.driver) + " with " + bad);
      c.start();
      ASSERT_TRUE(opened);
      Reply(c.reply("0.5"));
      const double good = Value(c.value);
      ASSERT_GT(good, 0.0);
      Reply(c.reply(bad));
      EXPECT_TRUE(std::isfinite(Value(c.value)));
      EXPECT_EQ(Value(c.value), c.keeps ? good : 0.0);
      const std::string text = platform::ToUtf8(Text(c.value).view());
      EXPECT_EQ(text.find_first_of("nN"), std::string::npos) << text;
      Sent();
    }
  }
}

}  // namespace
