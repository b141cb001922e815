// Numbers in device text that no reading can hold ("nan", "inf", numbers
// beyond a double) are refused by the scanner the drivers share, and so never
// reach a driver's values.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/al2000_driver.h"
#include "devices/drivers/comspread_driver.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "devices/drivers/driver_text.h"
#include "devices/drivers/farmscan_driver.h"
#include "devices/drivers/halvard_driver.h"
#include "devices/drivers/hardi_driver.h"
#include "devices/drivers/kverneland_driver.h"
#include "devices/drivers/land_manager_driver.h"
#include "devices/drivers/squibb_taylor_driver.h"
#include "devices/drivers/teejet_844e_driver.h"
#include "devices/drivers/vaaderstad_driver.h"
#include "devices/drivers/veris_ec_driver.h"

namespace {

using namespace devices_test;

TEST(DeviceNumberScanTest, RefusesWhatNoReadingCanHold) {
  // A number refused gives no reading; text without a number leaves the
  // output as it was.
  const std::string digits600(600, '9');
  constexpr double kAsItWas = 7.0;
  const struct {
    const char* text;
    bool taken;
    double value;  // NaN: no reading
  } doubles[] = {
      {"12.5", true, 12.5},        {" -3e2,x", true, -300.0},       {"0x10", true, 16.0},
      {"nan", false, kNoReading},  {"NAN(12)", false, kNoReading},  {"inf", false, kNoReading},
      {"-Infinity", false, kNoReading}, {"1e999", false, kNoReading}, {"-1e400", false, kNoReading},
      {digits600.c_str(), false, kNoReading}, {"abc", false, kAsItWas}, {"", false, kAsItWas},
  };
  for (const auto& c : doubles) {
    double out = kAsItWas;
    EXPECT_EQ(ScanDeviceDouble(c.text, out), c.taken) << c.text;
    if (std::isnan(c.value)) EXPECT_TRUE(std::isnan(out)) << c.text;
    else EXPECT_EQ(out, c.value) << c.text;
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
    // The value after a refused number: the sensor's last reading stays, or
    // a controller's applied rate is no reading (-1).
    bool keeps;
  };
  const Case cases[] = {
      {"Land Manager",
       [this] {
         Start<CLandManagerDriver>();
         Reply(LandManagerFrame(std::string("\x03\x01", 2)));
       },
       [](const std::string& n) { return LandManagerFrame("\x02" + n); }, u"Applied", false},
      {"Comspread", [this] { Start<CComspreadDriver>(); },
       [](const std::string& n) { return "$RX,AR," + n + "*00\r\n"; }, u"Applied", false},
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
      EXPECT_EQ(Value(c.value), c.keeps ? good : -1.0);
      const std::string text = platform::ToUtf8(Text(c.value).view());
      EXPECT_EQ(text.find_first_of("nN"), std::string::npos) << text;
      Sent();
    }
  }
}

// How device text is read, once for every driver that reads its numbers
// with ParseAsciiNumber, each through its own reply on a pseudo-terminal: a
// reading followed by a unit, a blank, a line end or a sign (as scales and
// meters send) is that reading; a text without a digit, with two numbers in
// it or beyond a double is no reading, never the digits picked out of it.
TEST_F(DeviceNumberTest, EveryDriverReadsDeviceTextByOneRule) {
  const std::string beyond(400, '9');
  const struct {
    std::string text;
    double reading;  // kNoReading: none
  } rows[] = {
      {"12.5", 12.5},          {"12.50", 12.5},         {"0125", 125.0},         {".5", 0.5},
      {"+3.", 3.0},            {"-12.5", -12.5},        {"12.5-", -12.5},        {"12.5 kg", 12.5},
      {"12.5kg", 12.5},        {"12.5 l/ha", 12.5},     {"GS 12.5", 12.5},       {" 12.5 ", 12.5},
      {"12.5\r", 12.5},        {"- 7", -7.0},           {"", 0.0},               {"ERR", kNoReading},
      {"-", kNoReading},       {".", kNoReading},       {"1e999", kNoReading},   {"2e9", kNoReading},
      {"0x10", kNoReading},    {"1.2.3", kNoReading},   {"12-5", kNoReading},    {"1 2", kNoReading},
      {"1x2", kNoReading},     {"12.5 m3", kNoReading}, {beyond, kNoReading},
  };
  const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
  for (const auto& row : rows)
    EXPECT_TRUE(same(row.reading, ParseAsciiNumber(row.text.c_str()))) << row.text << ": " << ParseAsciiNumber(row.text.c_str());
  EXPECT_EQ(ParseAsciiNumber(nullptr), 0.0);

  // Each driver first reads 3, then the row's text; `outcome` gives what it
  // makes of the row's reading (and whether the text had a digit).
  using Outcome = std::function<double(double reading, bool digit)>;
  // A controller's applied rate: refused or negative, it is no reading (-1).
  const Outcome controller = [](double r, bool) { return std::isnan(r) || r < 0 ? -1.0 : r; };
  // A rate the device reports signed.
  const Outcome signedRate = [](double r, bool) { return std::isnan(r) ? -1.0 : r; };
  // A sensor keeps its last reading when a text is refused.
  const Outcome sensor = [](double r, bool) { return std::isnan(r) ? 3.0 : r; };
  struct Case {
    const char* driver;
    std::function<void()> start;
    std::function<std::string(const std::string&)> reply;
    std::function<double()> value;  // what the driver made of the text
    Outcome outcome;
    size_t longest = 900;        // the longest text its reply takes
    const char* only = nullptr;  // the characters its replies' numbers are made of
  };
  const auto applied = [this] { return Value(u"Applied"); };
  const Case cases[] = {
      // The console's field without a digit is no new reading, and its
      // negative rate holds the last one.
      {"Halvard", [this] { Start<CHalvardDriver>(); }, [](const std::string& n) { return "$R,AR," + n + "\r\n"; },
       [this] {
         driver->OnTick();
         return Value(u"Applied");
       },
       [](double r, bool digit) { return !digit || r < 0 ? 3.0 : std::isnan(r) ? -1.0 : r; }},
      {"Kverneland", [this] { Start<CKvernelandDriver>(); },
       [](const std::string& n) { return "$KV001," + n + "*00\r\n"; }, applied, controller, 100},
      {"Kverneland's width", [this] { Start<CKvernelandDriver>(); },
       [](const std::string& n) { return "$KV001,1," + n + "*00\r\n"; }, [this] { return Value(u"Swath Width"); },
       controller, 100},
      {"Vaaderstad", [this] { Start<CVaaderstadDriver>(); }, [](const std::string& n) { return "$REG," + n + "*00\r\n"; },
       applied, signedRate},
      // The applied rate comes in ten-thousandths.
      {"Hardi", [this] { Start<CHardiDriver>(); },
       [](const std::string& n) { return "\x01" "A0D\x02" "69,7," + n + ",9\x03" "00\x04"; },
       [this] { return Value(u"Applied") / 10000.0; },
       [](double r, bool) { return std::isnan(r) || r < 0 ? -1.0 / 10000.0 : r; }, 100},
      {"AL2000", [this] { Start<CAl2000Driver>(); }, [](const std::string& n) { return "07" + n + "\r"; },
       [this] { return static_cast<CAl2000Driver&>(*driver).GetReading(7); }, sensor, 200, "0123456789+."},
      {"Verdalux", [this] { Start<CVerdaluxDriver>({{u"DeviceType", u"0"}}); },
       [](const std::string& n) { return "1,2,3,0.5," + n + "\r\n"; },
       [this] { return static_cast<CVerdaluxDriver&>(*driver).GetReadings().values[2]; }, sensor},
  };
  for (const Case& c : cases) {
    for (const auto& row : rows) {
      if (row.text.size() > c.longest) continue;
      if (c.only && row.text.find_first_not_of(c.only) != std::string::npos) continue;
      SCOPED_TRACE(std::string(c.driver) + " with \"" + row.text.substr(0, 12) + "\"");
      c.start();
      ASSERT_TRUE(opened);
      Reply(c.reply("3"));
      ASSERT_EQ(c.value(), 3.0);
      Reply(c.reply(row.text));
      EXPECT_EQ(c.value(), c.outcome(row.reading, row.text.find_first_of("0123456789") != std::string::npos));
    }
  }
}

// An applied rate the device could not have applied (a negative one, or a
// number of 600 digits) is no reading, whichever controller replied: the
// channel table logs -1, never -5 or 0.
TEST_F(DeviceNumberTest, AnAppliedRateOutsideTheDevicesRangeIsNoReading) {
  const std::string negative = "-5", digits600(600, '7');
  struct Case {
    const char* driver;
    std::function<void()> start;
    std::function<std::string(const std::string&)> reply;
    // What makes the driver publish what came (some publish on their tick).
    std::function<void()> publish;
    // The numbers the reply carries. (A 600-digit field fits only the
    // consoles whose line takes it; a shorter line is dropped unread.)
    std::vector<std::string> bad;
  };
  const auto none = [] {};
  const Case cases[] = {
      {"Halvard", [this] { Start<CHalvardDriver>(); },
       [](const std::string& n) { return "$R,AR," + n + "\r\n"; }, [this] { driver->OnTick(); },
       {negative, digits600}},
      {"Squibb-Taylor",
       [this] {
         GetAppSettings()->m_gpsPort.m_Port = 1;
         Start<CSquibbTaylorDriver>();
       },
       [](const std::string& n) { return "$RCVRA," + n + "\r\n"; }, none, {negative, digits600}},
      {"Comspread", [this] { Start<CComspreadDriver>(); },
       [](const std::string& n) { return "$RX,AR," + n + "*00\r\n"; }, none, {negative, digits600}},
      {"Kverneland", [this] { Start<CKvernelandDriver>(); },
       [](const std::string& n) { return "$KV001," + n + "*00\r\n"; }, none, {negative}},
      {"Land Manager",
       [this] {
         Start<CLandManagerDriver>();
         Reply(LandManagerFrame(std::string("\x03\x01", 2)));
       },
       [](const std::string& n) { return LandManagerFrame("\x02" + n); }, none, {negative, "1e999"}},
  };
  for (const Case& c : cases) {
    for (const std::string& bad : c.bad) {
      SCOPED_TRACE(std::string(c.driver) + " with " + bad.substr(0, 8));
      c.start();
      ASSERT_TRUE(opened);
      SendTarget(10.0);
      Reply(c.reply(bad));
      c.publish();
      EXPECT_EQ(Value(u"Applied"), -1.0) << platform::ToUtf8(Text(u"Applied").view());
      Sent();
    }
  }
  // A binary reply carries a signed number: -5 is no reading too.
  Start<CFarmScanDriver>();
  const auto farmScanReply = [this](int high, int low) {
    SendTarget(10.0);
    Reply("\x06");  // the rate taken: the query goes out
    Reply(Bytes({0x02, 'U', 'p', 0x00, 0x06, 0x00, 'Q', 0x01, 0x07, 0x08, high, low, 0x00, 0x03}));
    return Text(u"Applied");
  };
  EXPECT_EQ(farmScanReply(0xFF, 0xFB), u"-1.00000000");
  // An applied rate in range keeps the text it came as.
  EXPECT_EQ(farmScanReply(0x00, 0x05), u"5");
}

}  // namespace
