// The DGH counter against a module on a pseudo-terminal.
#include "devices/device_sim_test_env.h"
#include "devices/drivers/dgh_counter_driver.h"
#include "foundation/formats/dbf_file.h"
#include "mapdoc/objects/field_object.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

using namespace devices_test;

class DghCounterTest : public DeviceSimTest {
 protected:
  void TearDown() override {
    driver.reset();
    platform::SetVirtualClock(false);
    DeviceSimTest::TearDown();
  }
  CDghCounterDriver& StartDgh(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys,
                              CLayer* layer = nullptr, double swath = 10.0) {
    return Start<CDghCounterDriver>(keys, swath, layer);
  }
  // A fix `north` metres up the field at time t, the request it makes, and
  // the module's reply.
  void Read(double north, double t, const char* command, const std::string& reply) {
    CGpsFix f = Fix(0.0, north, t);
    driver->SetFix(&f);
    driver->Update(true);
    EXPECT_EQ(Sent(), command);
    Reply(reply);
  }
};

TEST_F(DghCounterTest, EachModeChecksItsOwnCalibration) {
  struct Case {
    const char16_t *mode, *pulses, *fullScale;
    double swath;
    bool loaded;
    std::vector<const char16_t*> messages;
  } cases[] = {
      {u"0", u"100", u"0", 10.0, true, {}},
      {u"1", u"0", u"40", 10.0, true, {}},  // current mode needs no pulses
      {u"1", u"100", u"0", 10.0, false, {u"Invalid high current GPM."}},
      {u"0", u"0", u"40", 10.0, false, {u"Invalid pulses per unit."}},
      {u"0", u"100", u"40", 0.0, false, {u"Invalid swath width."}},
  };
  for (const Case& c : cases) {
    platform::test::ResetUi();
    StartDgh({{u"DeviceType", c.mode}, {u"Pulse_Gal", c.pulses}, {u"HighCurrentGPM", c.fullScale}}, nullptr, c.swath);
    EXPECT_EQ(loaded, c.loaded) << c.messages.size();
    ASSERT_EQ(Boxes().size(), c.messages.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(Boxes()[i].text, c.messages[i]);
      EXPECT_EQ(Boxes()[i].caption, u"DGH Counter");
    }
  }
  auto& d = StartDgh({{u"SmoothPts", u"11"}});
  EXPECT_EQ(d.GetSmoothingPoints(), 3);
  EXPECT_EQ(d.GetLoggedValueName(), u"Rate");
  EXPECT_EQ(d.GetValueTable().GetColumn(u"Total"), u"DGH_TOTAL");
}

TEST_F(DghCounterTest, PulseCountsGiveQuantityRateAndTotal) {
  platform::SetVirtualClock(true);
  auto& d = StartDgh({{u"Pulse_Gal", u"100"}});
  Read(0.0, 1000.0, "$1RE\r", "*+1000\r");
  EXPECT_EQ(Value(u"Total"), 10.0);
  EXPECT_EQ(Value(u"Rate"), -1.0);  // the first count gives no quantity
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  // 600 pulses over a request interval of 2 s and a fix interval of 1 s: 3
  // units over 10 m of a 10 m swath (0.01 ha).
  platform::AdvanceVirtualClock(2000);
  Read(10.0, 1001.0, "$1RE\r", "*1600\r");
  EXPECT_EQ(Value(u"Total"), 16.0);
  EXPECT_NEAR(Value(u"Rate"), 300.0, 1.0);
  // A reply of 0 or no number changes nothing; the driver goes on waiting.
  platform::AdvanceVirtualClock(2000);
  Read(20.0, 1002.0, "$1RE\r", "*0\r*x\r");
  EXPECT_EQ(Value(u"Total"), -1.0);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  EXPECT_EQ(d.GetBufferFill(), 0);
  // A silent module: the driver waits, and a second request keeps the tick
  // of the first.
  Read(20.0, 1003.0, "$1RE\r", "");
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
}

TEST_F(DghCounterTest, CurrentReadingsGiveQuantityRateAndTotal) {
  auto& d = StartDgh({{u"DeviceType", u"1"}, {u"HighCurrentGPM", u"40"}, {u"SmoothPts", u"3"}});
  EXPECT_TRUE(d.IsCurrentMode());
  // Before any fix no quantity.
  Read(0.0, 1000.0, "$1RD\r", "*12\r");
  EXPECT_EQ(Value(u"Total"), -1.0);
  // 12 mA of 40 units a minute over 1.5 s: 0.5 units on 0.015 ha.
  Read(15.0, 1001.5, "$1RD\r", "*12\r");
  EXPECT_NEAR(d.GetTotal(), 0.5, 1e-12);
  EXPECT_NEAR(Value(u"Rate"), 33.33, 0.2);
  // 3 and 21 mA are outside the loop.
  Read(30.0, 1003.0, "$1RD\r", "*3\r");
  Read(45.0, 1004.5, "$1RD\r", "*21\r");
  EXPECT_NEAR(d.GetTotal(), 0.5, 1e-12);
  // The rate is the mean of the last three: 33.3, 66.7, 100, 133.3.
  Read(60.0, 1006.0, "$1RD\r", "*20\r");  // 1.0 unit: 66.7
  Read(75.0, 1007.5, "$1RD\r", "*20\r");  // 66.7
  Read(90.0, 1009.0, "$1RD\r", "*16\r");  // 0.75: 50
  EXPECT_NEAR(Value(u"Rate"), (66.67 + 66.67 + 50.0) / 3, 0.5);
  EXPECT_NEAR(d.GetTotal(), 3.25, 1e-9);
  // A reply without its line end waits; a flood without one is dropped.
  Read(105.0, 1010.5, "$1RD\r", "*1");
  EXPECT_EQ(d.GetBufferFill(), 2);
  Reply(std::string(600, '9'), 4);
  Reply("*8\r");
  EXPECT_NEAR(d.GetTotal(), 3.5, 1e-9);
}

TEST_F(DghCounterTest, OpeningANewLogOrResumingOne) {
  CreateDirectoryW(u"\\Logs", nullptr);
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(CString(u"\\Logs\\flow.shp"));
  layer.StyleObject(new CFieldObject(-1), true);
  // Pulse mode clears the module's count for a log without points.
  StartDgh({{u"Pulse_Gal", u"100"}}, &layer);
  EXPECT_EQ(Sent(), "$1CE\r");
  layer.GetObjects().GetHead()->value->AddPoints(std::vector<MapPoint>{At(0, 0)}.data(), 1);
  StartDgh({{u"Pulse_Gal", u"100"}}, &layer);
  EXPECT_EQ(Sent(), "");

  // Current mode carries on from the last total logged in "DGH_TOTAL", not
  // from the record's first field.
  CDbfFile table;
  table.SetPath(CString(u"\\Logs\\flow.vsn"));
  const int types[] = {DBF_NUMERIC, DBF_NUMERIC};
  const int lengths[] = {12, 12};
  const char* names[] = {"RATE", "DGH_TOTAL"};
  ASSERT_TRUE(table.CreateTable(2, types, lengths, names));
  for (auto [rate, total] : {std::pair{7.0, 12.5}, std::pair{9.0, 0.0}}) {
    ASSERT_TRUE(table.BlankRecord());
    ASSERT_TRUE(table.PutNumber(1, rate));
    ASSERT_TRUE(table.PutNumber(2, total));
    ASSERT_GT(table.AppendRecord(), 0);
  }
  table.Close();
  auto& d = StartDgh({{u"DeviceType", u"1"}, {u"HighCurrentGPM", u"40"}}, &layer);
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(d.GetTotal(), 12.5);
}

}  // namespace
