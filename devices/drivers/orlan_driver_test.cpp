// The Orlan controllers against a device simulated on a pseudo-terminal.
#include <string>

#include "devices/device_sim_test_env.h"
#include "devices/drivers/orlan_driver.h"

namespace {

using namespace devices_test;

class OrlanTest : public DeviceSimTest {};

TEST_F(OrlanTest, KitewingSendsWholeMetricRates) {
  struct Case {
    bool metric;
    const char16_t* productType;
    double target;
    const char* sentence;
  } cases[] = {
      {true, u"1", 150.9, "$PHAPNSNR,DR,150.000000,0,0*04\r\n"},   // truncated, not rounded
      {false, u"0", 12.7, "$PHAPNSNR,DR,112.247475,0,0*05\r\n"},   // 12 US gal/ac in l/ha
      {false, u"1", 10.0, "$PHAPNSNR,DR,11.208511,0,0*3F\r\n"},    // lb/ac in kg/ha
  };
  for (const Case& c : cases) {
    Settings().m_userPrefs.m_IsMetric = c.metric;
    auto& d = Start<CKitewingDriver>({{u"ProductType", c.productType}});
    ASSERT_TRUE(opened);
    EXPECT_EQ(d.GetBaud(), 9600u);
    EXPECT_EQ(SendTarget(c.target), c.sentence);
    EXPECT_EQ(d.GetAppliedRate(), c.target);  // the target counts until the controller answers
  }
  // A stopped update sends the -1 the base wrote.
  Settings().m_userPrefs.m_IsMetric = true;
  driver->Update(true);
  EXPECT_EQ(Sent(), "$PHAPNSNR,DR,-1.000000,0,0*2C\r\n");
}

TEST_F(OrlanTest, KitewingRepliesSetAppliedRateAndWidth) {
  auto& d = Start<CKitewingDriver>({}, 18.0);
  SendTarget(100);
  // Split over two reads, noise before, a reply kind it does not know, a
  // short line; the checksum is not tested.
  device->Send("xx$PK,AR,97.5*00\r\n$PK,ZZ,1\r\n$PK,AR\r\n$PK,OP");
  Poll(2);
  EXPECT_EQ(d.GetAppliedRate(), 97.5);
  EXPECT_FALSE(d.IsOperating());
  Reply("ER,1*00\r\n");
  EXPECT_TRUE(d.IsOperating());
  EXPECT_EQ(d.GetBufferFill(), 0);
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), 97.5);
  EXPECT_EQ(Value(u"Swath Width"), 18.0);
  // OPER with an empty state: not operating, no swath until the next update.
  Reply("$PK,OPER,\r\n");
  d.OnTick();
  EXPECT_EQ(Value(u"Swath Width"), 0.0);
  SendTarget(100);
  d.OnTick();
  EXPECT_EQ(Value(u"Swath Width"), 18.0);
}

TEST_F(OrlanTest, KitewingSilenceRepeatsOnceAndGarbageDoesNotDeafen) {
  auto& d = Start<CKitewingDriver>();
  SendTarget(50);
  Reply("$PK,AR,48\r\n");
  d.OnTick();
  // Stopped and silent: the last reading repeats for one update, then the
  // -1 shows.
  driver->Update(true);
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), 48.0);
  driver->Update(true);
  Sent();
  d.OnTick();
  EXPECT_EQ(Value(u"Applied"), -1.0);
  EXPECT_EQ(d.GetStatus(), kDeviceOk);

  // A device that sends a started sentence without ever ending it fills the
  // buffer; the driver drops to the next "$" and hears the next reply.
  device->Send("$" + std::string(1500, 'z'));
  Poll(4);
  Reply("$PK,AR,33\r\n");
  EXPECT_EQ(d.GetAppliedRate(), 33.0);
  EXPECT_EQ(d.GetBufferFill(), 0);
}

TEST_F(OrlanTest, ArdentisSendsSpeedAndTheDoseInItsField) {
  struct Case {
    const char16_t* channelType;
    bool metric;
    double speed;
    const char* sentence;
  } cases[] = {
      {u"2", true, 10.0, "$DOSES,10.00,0.0,120.0,0.0*4c\r\n"},
      {u"1", false, 10.0, "$DOSES,16.09,120.0,0.0,0.0*43\r\n"},  // mph sent as km/h
  };
  for (const Case& c : cases) {
    Settings().m_userPrefs.m_IsMetric = c.metric;
    auto& d = Start<CArdentisDriver>({{u"ChannelType", c.channelType}}, 6.0);
    ASSERT_TRUE(opened);
    EXPECT_EQ(d.GetBaud(), 4800u);
    CGpsFix fix = Fix(0, 0);
    fix.m_speedUsed = c.speed;
    d.SetFix(&fix);
    EXPECT_EQ(SendTarget(120), c.sentence);
    EXPECT_EQ(Value(u"Applied"), 120.0);
    EXPECT_EQ(Value(u"Swath Width"), 6.0);
  }
  // The default third field; a fix without a speed is sent as standing still.
  auto& d = Start<CArdentisDriver>();
  EXPECT_EQ(d.GetChannelType(), 3);
  CGpsFix none;
  none.Reset();
  d.SetFix(&none);
  driver->Update(true);
  EXPECT_EQ(Sent(), "$DOSES,0.00,0.0,0.0,-1.0*52\r\n");
  EXPECT_EQ(d.GetStatus(), kDeviceOk);  // it only listens
}

TEST_F(OrlanTest, PortsThatDoNotOpen) {
  CKitewingDriver kitewing;
  CArdentisDriver ardentis;
  kitewing.GetSetup().controllerPort = ardentis.GetSetup().controllerPort = 3000;  // no such port
  EXPECT_FALSE(kitewing.Open(nullptr));
  EXPECT_FALSE(ardentis.Open(nullptr));
}

}  // namespace
