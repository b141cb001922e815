// The Loup/RDS yield monitor printing its lines on a pseudo-terminal; each
// reading is logged where the monitor says the crop was cut.
#include "devices/drivers/loup_yield_driver.h"

#include <cmath>
#include <cstdio>

#include "devices/device_sim_test_env.h"

namespace {

using namespace devices_test;

// A monitor line at `east` and `north` metres from 45° N 93° W.
std::string Line(double east, double north, int yield = 1050, int moisture = 1850, const char* tag = "7") {
  const CGpsFix at = Fix(east, north);
  char text[200];
  std::snprintf(text, sizeof text, "V12@600@%d@%d@250000@%.0f@%.0f@3000@2@%s@360050\r\n", yield, moisture,
                at.m_latitude * 1e6, at.m_longitude * 1e6, tag);
  return text;
}

class LoupYieldTest : public DeviceSimTest {};

TEST_F(LoupYieldTest, ReadingsInTheUsersUnits) {
  GetAppSettings()->m_userPrefs.m_IsMetric = false;
  auto& d = Start<CLoupYieldDriver>();
  ASSERT_TRUE(loaded && opened);
  EXPECT_TRUE(d.LogsAsTrack());
  EXPECT_EQ(d.GetLoggedValueName(), u"Wet Yield");  // "YldType" missing
  EXPECT_FALSE(d.GetValueTable().HasValue(u"Applied"));
  Reply("noise" + Line(0, 0));
  const double wet = (2.204622622 / 56) * 10500 * 0.40468564464278356;
  EXPECT_NEAR(d.GetWetYield(), 167.28, 0.005);
  EXPECT_DOUBLE_EQ(d.GetDryYield(), (1 - 0.185) * wet / 0.86);
  d.Update(false);
  const struct {
    const char16_t* name;
    double value;
  } expected[] = {{u"Cut Width", 6.0 * 3.280839895}, {u"Wet Yield", wet},
                  {u"Dry Yield", (1 - 0.185) * wet / 0.86}, {u"Moisture", 18.5},
                  {u"Mass", 2500 * 2.204622622}, {u"GPS Status", 2},
                  {u"Tag", 7}};
  for (const auto& e : expected) EXPECT_NEAR(Value(e.name), e.value, 1e-7) << platform::ToUtf8(e.name);
  // The reading is logged at the monitor's position.
  const CGpsFix& fix = d.GetCurrentFix();
  EXPECT_NEAR(fix.m_latitude, 45.0, 1e-6);
  EXPECT_NEAR(fix.m_longitude, -93.0, 1e-6);
  EXPECT_NEAR(fix.m_altitude, 300 * 3.280839895, 1e-9);
  EXPECT_DOUBLE_EQ(fix.m_fixTime, 3600.5);
  MapPoint expectedPoint;
  GetMapProjection()->LatLongToMap(fix.m_latitude, fix.m_longitude, expectedPoint);
  EXPECT_EQ(fix.m_mapPos, expectedPoint);
}

TEST_F(LoupYieldTest, DryYieldAndHeadings) {
  auto& d = Start<CLoupYieldDriver>({{u"YldType", u"0"}, {u"CropWeight", u"60000"}});
  EXPECT_EQ(d.GetLoggedValueName(), u"Dry Yield");
  Reply(Line(0, 0, 1050, 1200));
  EXPECT_DOUBLE_EQ(d.GetWetYield(), 10500 / 60.0);
  EXPECT_DOUBLE_EQ(d.GetDryYield(), d.GetWetYield());  // below the reference moisture
  d.Update(false);
  EXPECT_EQ(d.GetHeading(), -1.0);  // no earlier point
  Reply(Line(100, 0));
  d.Update(false);
  EXPECT_NEAR(d.GetCurrentFix().m_headingUsed, 90.0, 0.01);
  Reply(Line(100, 100));
  d.Update(false);
  EXPECT_NEAR(d.GetCurrentFix().m_headingUsed, 0.0, 0.01);
  d.Update(false);  // standing still: the last heading
  EXPECT_NEAR(d.GetCurrentFix().m_headingUsed, 0.0, 0.01);
  // A second monitor keeps its own track.
  CLoupYieldDriver other;
  other.Update(false);
  EXPECT_EQ(other.GetHeading(), -1.0);
  // A monitor without a position empties the fix.
  Reply("V@1@2@3@4@0@0@7@8@9@10\r\n");
  d.Update(false);
  EXPECT_EQ(d.GetCurrentFix().m_latitude, CGpsFix().m_latitude);
}

TEST_F(LoupYieldTest, SilenceShortLinesAndFloods) {
  auto& d = Start<CLoupYieldDriver>();
  Reply(Line(0, 0, 2000));
  for (int i = 0; i < 5; ++i) {
    d.Update(false);
    EXPECT_EQ(d.GetStatus(), kDeviceOk) << i;
  }
  d.Update(false);
  EXPECT_EQ(d.GetStatus(), kDeviceWaiting);
  // Ten fields change nothing but count as a line.
  Reply("V@1@2@3@4@5@6@7@8@9\r\n");
  d.Update(false);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);
  EXPECT_DOUBLE_EQ(d.GetWetYield(), 20000 / 56.0);
  // A line that never ends goes once it fills the buffer.
  device->Send("V" + std::string(400, '@'));
  Poll(3);
  Reply(Line(0, 0, 3000));
  EXPECT_DOUBLE_EQ(d.GetWetYield(), 30000 / 56.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
  EXPECT_EQ(Sent(), "");
}

}  // namespace
