#include <cmath>
#include <vector>

#include "devices/device_types.h"
#include "devices/devices_test_env.h"
#include "devices/generic_driver.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/translate.h"

namespace {

using namespace devices_test;

// A driver on an in-process fake port that counts its ticks and updates.
class ProbeDriver : public CDeviceDriver {
 public:
  bool Open(CWnd*) override { return CSerialPort::Open(3, 9600, u'N', 8, 1, 1024, 128, FlowNone); }
  int Update(bool stopped) override {
    CDeviceDriver::Update(stopped);
    updates.push_back(stopped);
    return 0;
  }
  void OnTick() override { ++ticks; }
  int ticks = 0;
  std::vector<bool> updates;
};

// A table whose publishing is recorded.
class RecordingTable : public CNamedValueTable {
 public:
  std::vector<std::u16string> published;

 protected:
  void Publish(const CString& name, const CNamedValue& value) override {
    published.push_back(name.str() + u"=" + value.currentText.str());
  }
};

class DeviceDriverTest : public FieldDeviceTest {};

TEST(NamedValueTableTest, OperationsOnPresentAndAbsentNames) {
  RecordingTable table;
  EXPECT_EQ(MakeIndexedName(CString(u"Target"), 0), u"Target");
  EXPECT_EQ(MakeIndexedName(CString(u"Target"), 1), u"Target2");

  table.SetValue(u"Missing", u"1");  // neither created nor published
  EXPECT_FALSE(table.HasValue(u"Missing"));
  EXPECT_TRUE(table.published.empty());
  EXPECT_EQ(table.GetKind(u"Missing"), -1);
  EXPECT_EQ(table.GetFieldIndex(u"Missing"), 0);
  EXPECT_EQ(table.GetColumn(u"A very long name"), u"A very long");
  EXPECT_FALSE(table.HasValue(u"A very long name"));

  table.SetColumn(u"Rate", u"APPLIED_RATE1");  // 13 characters: 11 kept
  EXPECT_EQ(table.GetColumn(u"Rate"), u"APPLIED_RAT");
  table.SetDefault(u"Swath Width", u"-1");
  EXPECT_EQ(table.GetColumn(u"Swath Width"), u"Swath Width");  // the whole name, then stored
  EXPECT_EQ(table.Find(u"Swath Width")->exportColumn, u"Swath Width");

  table.SetDefault(u"Rate", u"0");
  table.SetValue(u"Rate", u"5");
  table.SetValue(u"Swath Width", u"9");
  table.published.clear();
  table.ResetToDefaults(false);
  EXPECT_TRUE(table.published.empty());
  EXPECT_EQ(table.GetValue(u"Rate"), u"0");
  table.SetValue(u"Rate", u"5");
  table.published.clear();
  table.ResetToDefaults(true);  // in registration order
  EXPECT_EQ(table.published, (std::vector<std::u16string>{u"Rate=0", u"Swath Width=-1"}));
}

TEST_F(DeviceDriverTest, StandardValuesAndChannelQueries) {
  SetMultiProductVraModuleOn(true);
  ProbeDriver driver;
  std::vector<std::u16string> names;
  for (const CString& n : driver.GetValueTable().GetKeyList()) names.push_back(n.str());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Target", u"Applied", u"Target2", u"Applied2", u"Swath Width"}));
  CNamedValueTable& values = driver.GetValueTable();
  EXPECT_EQ(values.GetColumn(u"Applied2"), u"RATE2");
  EXPECT_EQ(values.GetDefault(u"Swath Width"), u"-1.00000000");
  EXPECT_EQ(driver.GetLoggedValueName(), u"Applied");

  EXPECT_EQ(driver.GetChannelLabel(0), CString(TranslateText(u"#10000602:Target")));
  EXPECT_TRUE(driver.GetChannelLabel(2).IsEmpty());
  driver.SetTargetRate(12.5, 1);
  EXPECT_EQ(values.GetValue(u"Target2"), u"12.50000000");
  EXPECT_EQ(driver.GetChannelValue(2), 12.5);
  EXPECT_EQ(driver.GetChannelValue(5), -1.0);

  driver.SetTargetRate(3.0, 0);
  driver.Update(false);
  EXPECT_EQ(values.GetValue(u"Target"), u"3.00000000");
  driver.Update(true);
  EXPECT_EQ(values.GetValue(u"Target"), u"-1");

  // A new fix brings the defaults back silently; no fix keeps the values.
  driver.SetTargetRate(3.0, 0);
  driver.SetFix(nullptr);
  EXPECT_EQ(values.GetValue(u"Target"), u"3.00000000");
  CGpsFix fix = Fix(0, 0);
  driver.SetFix(&fix);
  EXPECT_EQ(values.GetValue(u"Target"), u"0.00000000");
}

TEST_F(DeviceDriverTest, OnTickRunsFromThePollOnlyAfterASecondWithoutUpdate) {
  platform::AttachFakeSerialDevice(u"COM3:");
  ProbeDriver driver;
  ASSERT_TRUE(driver.Open(nullptr));
  Poll(40);
  EXPECT_EQ(driver.ticks, 0);  // no update yet: the counter has not started
  driver.Update(false);
  Poll(20);  // 20 x 50 = 1000: not more than a second
  EXPECT_EQ(driver.ticks, 0);
  Poll(1);
  EXPECT_EQ(driver.ticks, 1);
  Poll(3);
  EXPECT_EQ(driver.ticks, 4);  // on every poll from then on
  driver.Update(false);
  Poll(5);
  EXPECT_EQ(driver.ticks, 4);
}

class RateChannelTest : public FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    rx = std::make_unique<CLayer>(nullptr, kLayerRate);
    rx->m_rateColumns[0] = 1;
    rx->m_defaultRates[0] = 20.0;
    AddZone(*rx, 0, 0, 100, 100.0);
    driver.SetPrescriptionLayer(rx.get());
  }
  double TargetAt(double east, double north) {
    driver.ComputeTargetRate(Fix(east, north));
    return driver.GetNumber(u"Target");
  }
  std::unique_ptr<CLayer> rx;
  ProbeDriver driver;
};

TEST_F(RateChannelTest, MapModeTargetsWithAdjustmentAndUnits) {
  struct Case {
    double adjustment, mapUnits, controllerUnits, east, target;
  } cases[] = {
      {5, 2, 1, 50, 52.5},    // inside: (100 + 5) x 1 / 2
      {5, 2, 1, 150, 12.5},   // outside: the layer's default rate
      {-25, 1, 1, 150, 0.0},  // a negative map rate becomes 0
      {0, 0, 1, 50, -1.0},    // no map units: no target, never a division by zero
  };
  for (const Case& c : cases) {
    driver.GetSetup().mapRateAdjustment = c.adjustment;
    driver.GetSetup().mapUnitFactor = c.mapUnits;
    driver.GetSetup().controllerUnitFactor = c.controllerUnits;
    EXPECT_DOUBLE_EQ(TargetAt(c.east, 50), c.target) << c.adjustment << " " << c.mapUnits << " " << c.east;
  }
  EXPECT_EQ(driver.updates.back(), false);
  // The zone's own rate counts only when the layer says zones carry one.
  rx->m_rateColumns[0] = 0;
  driver.GetSetup().mapUnitFactor = 1;
  EXPECT_DOUBLE_EQ(TargetAt(50, 50), 20.0);
}

// A zone without a rate (its cell blank), and ground outside every zone
// where the layer has no default rate, get no target whatever the map rate
// adjustment: never the adjustment less one, nor 0.
TEST_F(RateChannelTest, NoRateStaysNoRateWhateverTheAdjustment) {
  AddZone(*rx, 200, 0, 100, -1.0);
  rx->m_defaultRates[0] = -1.0;
  driver.GetSetup().mapUnitFactor = 1;
  driver.GetSetup().controllerUnitFactor = 1;
  struct Case {
    double adjustment, east, target;
  } cases[] = {
      {0, 250, -1.0}, {5, 250, -1.0}, {-5, 250, -1.0},  // the zone without a rate
      {0, 150, -1.0}, {5, 150, -1.0},                   // outside: no default rate
      {5, 50, 105.0},                                   // a zone with its rate
  };
  for (const Case& c : cases) {
    driver.GetSetup().mapRateAdjustment = c.adjustment;
    EXPECT_DOUBLE_EQ(TargetAt(c.east, 50), c.target) << c.adjustment << " " << c.east;
    // Logged as the channel table logs every "no target".
    if (c.target < 0) {
      EXPECT_EQ(driver.GetValueTable().GetValue(u"Target"), u"-1.00000000") << c.adjustment << " " << c.east;
    }
  }
}

// A negative rate in a zone is a rate like any other: the adjustment is
// added and a sum below 0 becomes 0; only a blank cell is no target.
TEST_F(RateChannelTest, ANegativeZoneRateTakesTheAdjustment) {
  AddZone(*rx, 200, 0, 100, -5.0);
  driver.GetSetup().mapUnitFactor = 1;
  driver.GetSetup().controllerUnitFactor = 2;
  struct Case {
    double adjustment, target;
  } cases[] = {{2, 0.0}, {0, 0.0}, {10, 10.0}, {5, 0.0}, {-3, 0.0}};
  for (const Case& c : cases) {
    driver.GetSetup().mapRateAdjustment = c.adjustment;
    EXPECT_DOUBLE_EQ(TargetAt(250, 50), c.target) << c.adjustment;
  }
}

TEST_F(RateChannelTest, NoPrescriptionOrExternalTarget) {
  driver.SetPrescriptionLayer(nullptr);
  TargetAt(50, 50);
  EXPECT_EQ(driver.updates.back(), true);
  EXPECT_EQ(driver.GetValueTable().GetValue(u"Target"), u"-1");

  ProbeDriver fed;
  fed.SetExternalTarget(true);
  fed.SetPrescriptionLayer(rx.get());
  fed.SetTargetRate(7.0, 0);
  fed.ComputeTargetRate(Fix(50, 50));
  EXPECT_EQ(fed.updates, std::vector<bool>{false});
  EXPECT_EQ(fed.GetNumber(u"Target"), 7.0);  // pushed in, not looked up
  EXPECT_EQ(fed.GetCurrentZone(), nullptr);
}

TEST_F(RateChannelTest, LookAheadFollowsSpeedDelayAndDistance) {
  // 5 m/s north: fixes 5 m and 1 s apart.
  struct Case {
    double followingDistance, feedDelay, ahead;
  } cases[] = {{10, 0, -10}, {0, 2, 10}, {0, 0, 0}};
  for (const Case& c : cases) {
    ProbeDriver d;
    d.GetSetup().followingDistance = c.followingDistance;
    d.GetSetup().feedDelay = c.feedDelay;
    d.ComputeTargetRate(Fix(0, 0, 1000.0));
    d.ComputeTargetRate(Fix(0, 5, 1001.0));
    EXPECT_EQ(d.GetLookAheadPoint(), Fix(0, 5).m_mapPos);  // the history is not full yet
    d.ComputeTargetRate(Fix(0, 10, 1002.0));
    const MapPoint look = d.GetLookAheadPoint();
    const MapPoint fix = Fix(0, 10).m_mapPos;
    const double metres = GetMapProjection()->Distance(look, fix, false);
    EXPECT_NEAR(metres, std::abs(c.ahead), 0.05) << c.followingDistance << " " << c.feedDelay;
    if (c.ahead != 0) {
      EXPECT_EQ(look.Y < fix.Y, c.ahead > 0);  // Y grows south
    }
  }
}

class FormulaSource : public CRateTargetSource {
 public:
  double GetFormulaTarget() override { return 40.0; }
  void SetTargetRate(double rate, int channel) override { pushed.emplace_back(channel, rate); }
  bool GetOverrideKind(int& k) override {
    k = kind;
    return hasJob;
  }
  std::vector<std::pair<int, double>> pushed;
  int kind = 0;
  bool hasJob = true;
};

TEST_F(RateChannelTest, FormulaModePushesTheFormulaTarget) {
  SetMultiProductVraModuleOn(true);
  FormulaSource source;
  HookScope hooks{PM_HOOK(RateTargetSource)};
  SetRateTargetSource(&source);
  ProbeDriver sensor;
  sensor.SetFormulaMode(true);
  sensor.ComputeTargetRate(Fix(50, 50));
  // Without a prescription: channel 0 the formula, the second none.
  EXPECT_EQ(source.pushed, (std::vector<std::pair<int, double>>{{0, 40.0}, {1, -1.0}}));
  EXPECT_FALSE(sensor.GetValueTable().HasValue(u"Target - Formula"));
  EXPECT_EQ(sensor.updates.back(), true);

  source.pushed.clear();
  sensor.SetPrescriptionLayer(rx.get());
  sensor.AddFormulaValues();
  source.kind = 1;  // a factor: 40 x the zone's 100
  sensor.ComputeTargetRate(Fix(50, 50));
  EXPECT_EQ(source.pushed.front(), (std::pair<int, double>{0, 40.0 * 100.0}));
  EXPECT_EQ(sensor.GetNumber(u"Target - Formula"), 40.0);
}

TEST(DeviceTypesTest, PredicatesAndFactory) {
  struct Case {
    int type;
    bool needsControl, sensorOnly, cropSensor;
  } cases[] = {{3, true, false, false},  {32, false, true, true}, {43, false, true, true},
               {24, false, true, false}, {45, true, false, false}, {13, false, false, false},
               {0, false, false, false}, {51, false, false, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(RequiresVraControl(c.type), c.needsControl) << c.type;
    EXPECT_EQ(IsSensorOnlyType(c.type), c.sensorOnly) << c.type;
    EXPECT_EQ(IsCropSensorType(c.type), c.cropSensor) << c.type;
  }
  for (int type : {18, 40, 0, 51, -3}) EXPECT_EQ(CreateDeviceDriver(type, CString(), nullptr), nullptr) << type;
  for (int type : {1, 2, 9, 10, 11, 12, 13, 14, 17, 20, 22, 25, 26, 30, 35, 36, 38, 44, 47, 48, 50}) {
    std::unique_ptr<CDeviceDriver> driver(CreateDeviceDriver(type, CString(), nullptr));
    ASSERT_NE(driver, nullptr) << type;
    EXPECT_EQ(CString(FindDeviceType(type)->driver), CString(FindDeviceType(FindDeviceType(type)->shownAs)->driver));
  }
  EXPECT_EQ(FindDeviceType(2)->shownAs, 1);
  EXPECT_EQ(FindDeviceType(16)->name, nullptr);
  EXPECT_EQ(CString(FindDeviceType(48)->name), u"Greenstar II SprayStar");
}

TEST_F(DeviceDriverTest, GenericDriverLogsTheTargetAsApplied) {
  CGenericDriver driver;
  driver.GetSetup().swathWidth = 12.0;
  EXPECT_TRUE(driver.LoadSettings(0));
  EXPECT_TRUE(driver.Open(nullptr));
  EXPECT_TRUE(driver.CanLogWithoutControl());
  driver.SetTargetRate(80.0, 0);
  EXPECT_EQ(driver.Update(false), 1);
  EXPECT_EQ(driver.GetNumber(u"Applied"), 80.0);
  EXPECT_EQ(driver.GetNumber(u"Swath Width"), 12.0);
}

}  // namespace
