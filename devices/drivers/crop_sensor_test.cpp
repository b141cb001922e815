// The crop sensor system driver against a VX300 system, or a single sensor,
// on the far end of a pseudo-terminal: configuration, sentences and plain
// lines as they arrive (whole bursts, line by line, split across reads), the
// bus messages of status mode, and the counted-time timeouts.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "devices/devices_test_env.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/pty_peer.h"

namespace {

using namespace devices_test;

constexpr const char* kRequests = "$PVDX,R5\r\n$PVDX,R6\r\n$PVDX,R7\r\n$PVDX,R2\r\n";

std::vector<std::u16string> g_mapMessages;
void RecordMapMessage(const char16_t* text) { g_mapMessages.emplace_back(text); }

int g_jobIndex = -1;
int JobIndex() { return g_jobIndex; }

// What status mode sends on the bus: the code and a copy of what came.
struct BusRecord : CMessageBusListener {
  struct Entry {
    int code;
    bool cleared;
    double ndvi;
    std::string text;
    int responding;
  };
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message != BusCropSensor) return false;
    Entry e{code, data == 0, 0.0, {}, 0};
    if (code == BusCropSensorReadings && data) e.ndvi = reinterpret_cast<const CVerdaluxReadings*>(data)->values[0];
    if (code == BusCropSensorStatus && data)
      e.responding = reinterpret_cast<const CVerdaluxStatus*>(data)->respondingSensors;
    if (code == BusCropSensorText) e.text = reinterpret_cast<const char*>(data);
    entries.push_back(e);
    return false;
  }
  int Count(int code) const {
    int n = 0;
    for (const Entry& e : entries) n += e.code == code;
    return n;
  }
  std::vector<Entry> entries;
};

class CropSensorTest : public FieldDeviceTest {
 protected:
  void SetUp() override {
    FieldDeviceTest::SetUp();
    peer = std::make_unique<gpstest::PtyPeer>(u"COM4:");
    ASSERT_TRUE(peer->ok());
    g_mapMessages.clear();
    sensorHooks_.Keep({PM_HOOK(MapMessageHook), PM_HOOK(CropSensorJobIndexSource)});
    SetMapMessageHook(RecordMapMessage);
    g_jobIndex = -1;
    SetCropSensorJobIndexSource(&JobIndex);
  }
  void TearDown() override {
    driver.reset();
    peer.reset();
    sensorHooks_.Restore();
    FieldDeviceTest::TearDown();
  }
  HookScope sensorHooks_;
  // A driver of setup 0 on COM4, opened; returns what it sent on opening.
  std::string Start(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys = {}) {
    ini->DeleteSection(u"Setup0");
    WriteSetup(0, keys);
    driver = std::make_unique<CVerdaluxDriver>();
    driver->GetSetup().controllerPort = 4;
    EXPECT_TRUE(driver->LoadSettings(0));
    EXPECT_TRUE(driver->Open(nullptr));
    return peer->Receive(30);
  }
  void Feed(const std::string& bytes) {
    peer->Send(bytes);
    Poll(1);
  }
  double Ndvi() const { return driver->GetReadings().values[0]; }

  std::unique_ptr<gpstest::PtyPeer> peer;
  std::unique_ptr<CVerdaluxDriver> driver;
};

TEST_F(CropSensorTest, ConfigurationFollowsTheSetup) {
  struct Case {
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys;
    int jobIndex;
    const char* sent;
  } cases[] = {
      {{}, -1, "$PVDX,P1,I495,V1,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"},
      {{{u"DataFormat", u"3"}, {u"VegIndex", u"3"}, {u"A", u"0.26"}}, -1, "$PVDX,P0,I495,V5,A0.3,L0.5,D0\r\n$PVDX,S1\r\n"},
      {{{u"DataFormat", u"4"}, {u"VegIndex", u"2"}, {u"UpdateInterval", u"250"}}, -1,
       "$PVDX,P5,I250,V4,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"},
      {{{u"DataFormat", u"5"}, {u"L", u"1"}}, -1, "$PVDX,P6,I495,V1,A0.1,L1.0,D0\r\n$PVDX,S0\r\n"},
      {{{u"DataFormat", u"2"}}, -1, "$PVDX,P9,I495,V1,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"},
      // An open real-time job forces its index, whatever the setup says.
      {{{u"VegIndex", u"3"}}, 1, "$PVDX,P1,I495,V1,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"},
      {{{u"VegIndex", u"1"}}, 2, "$PVDX,P1,I495,V4,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"},
  };
  for (const Case& c : cases) {
    g_jobIndex = c.jobIndex;
    EXPECT_EQ(Start(c.keys), std::string(c.sent) + kRequests) << c.sent;
  }
  // The values by type and index; the rate channel's are gone.
  Start({{u"VegIndex", u"2"}});
  EXPECT_TRUE(driver->GetValueTable().HasValue(u"NDVI"));
  EXPECT_TRUE(driver->GetValueTable().HasValue(u"RVI"));
  EXPECT_FALSE(driver->GetValueTable().HasValue(u"Target"));
  EXPECT_EQ(driver->GetLoggedValueName(), u"NDVI");
  // A single sensor is only listened to.
  EXPECT_EQ(Start({{u"DeviceType", u"0"}}), "");
  EXPECT_TRUE(driver->GetValueTable().HasValue(u"IRVI"));
}

TEST_F(CropSensorTest, SentencesAsTheyArrive) {
  const std::string burst =
      "noise$PVDX,R5,VX300 Verdalux\r\n$PVDX,R6,HW 2.1\r\n$PVDX,R7,SW 3.04\r\n"
      "$PVDX,R2,x,1,0,2,0,3,-4,BR,7,0,8,0\r\n$PVDX,P1,V1,0.61,0.5,4.1,0.2\r\n";
  struct Way {
    const char* name;
    std::vector<std::string> pieces;
  } ways[] = {
      {"one write", {burst}},
      {"line by line", {}},
      {"split inside sentences", {burst.substr(0, 17), burst.substr(17, 60), burst.substr(77)}},
  };
  for (size_t at = 0, next; (next = burst.find('\n', at)) != std::string::npos; at = next + 1)
    ways[1].pieces.push_back(burst.substr(at, next + 1 - at));
  for (const Way& way : ways) {
    Start();
    BusRecord bus;
    driver->EnterStatusMode();
    std::string text;
    for (const std::string& piece : way.pieces) Feed(piece);
    for (const auto& e : bus.entries) text += e.text;
    EXPECT_EQ(text, burst) << way.name;  // the raw text, as read
    const CVerdaluxStatus& s = driver->GetSensorStatus();
    EXPECT_EQ(s.identification, u"VX300 Verdalux") << way.name;
    EXPECT_EQ(s.hardwareRevision, u"HW 2.1");
    EXPECT_EQ(s.softwareVersion, u"SW 3.04");
    EXPECT_EQ(s.respondingSensors, 5);
    EXPECT_EQ(s.mode, 1);
    EXPECT_EQ(driver->GetLeftSensors().count(), 3);
    EXPECT_EQ(driver->GetLeftSensors().Find(3)->errorValue, -4.0);
    EXPECT_EQ(driver->GetReadings().right.count(), 2);
    EXPECT_EQ(Ndvi(), 0.61) << way.name;
    EXPECT_EQ(driver->GetReadings().values[2], 4.1);
    EXPECT_EQ(driver->GetSensorValue(), 0.61);
    EXPECT_EQ(driver->GetCommState(), kCropSensorFlowing);
    EXPECT_EQ(driver->GetStatus(), kDeviceOk);
    EXPECT_EQ(bus.Count(BusCropSensorStatus), 5);    // every sentence of more than two fields
    EXPECT_EQ(bus.Count(BusCropSensorReadings), 4);  // R5, R6, R7 and P1 bring data
    EXPECT_EQ(driver->GetBufferFill(), 0);
  }
  driver->Update(false);
  EXPECT_EQ(driver->GetNumber(u"NDVI"), 0.61);

  // "R0" alone says nothing; half a sentence waits; a broken one is dropped.
  BusRecord bus;
  Feed("$PVDX,R0\r\n$PVDX,P1,V1,0.7,$PVDX,P1,V1,0.42,0");
  EXPECT_EQ(bus.Count(BusCropSensorStatus), 0);
  EXPECT_EQ(Ndvi(), 0.61);
  Feed(",0.5,0\n");
  EXPECT_EQ(Ndvi(), 0.42);
}

TEST_F(CropSensorTest, SentenceGrammar) {
  Start({{u"DataFormat", u"4"}, {u"LeftQty", u"2"}, {u"RightQty", u"2"}});
  EXPECT_EQ(driver->GetCommState(), kCropSensorWaitingInfo);
  // Readings before the sensor list do not leave the waiting state.
  driver->ParseSentence("$PVDX,P1,V1,0.3,0,0,0");
  EXPECT_EQ(driver->GetCommState(), kCropSensorWaitingInfo);
  driver->ParseSentence("$PVDX,R2,x,BR,5,0,6,0");  // no left sensors
  EXPECT_EQ(driver->GetCommState(), kCropSensorFlowing);
  EXPECT_EQ(driver->GetLeftSensors().count(), 0);
  EXPECT_TRUE(driver->GetValueTable().HasValue(u"SENSOR_5"));
  driver->ParseSentence("$PVDX,R2,x,1,0,2,0,BR");  // no right sensors
  EXPECT_EQ(driver->GetRightSensors().count(), 0);
  driver->ParseSentence("$PVDX,R2,x,1,0,2,0,BR,5,0,6,0");

  struct Case {
    const char* sentence;
    double value1, value3;
  } cases[] = {
      {"$PVDX,P5,V4,1,2.0,5,4.0", 0.5, 3.0},             // RVI 3 is NDVI 0.5
      {"$PVDX,P5,V5,1,0.4,6,0.6", 1.0 / 3.0, 0.5},       // IRVI 0.5 is NDVI 1/3
      {"$PVDX,P5,V1,1,0.6,2,-0.999,5,50.0,6,0.8", 0.7, 0.5},  // the edges are stored, not averaged
      {"$PVDX,P6,V1,1,0.1,0.3,2,0,0,9,0.1,0.9", 0.5, 0.5},    // a zero sum is not counted, nor an unknown id
      {"$PVDX,P1,V1,0.9,0,0", 0.5, 0.5},                 // six fields: nothing
  };
  for (const Case& c : cases) {
    driver->ParseSentence(c.sentence);
    EXPECT_NEAR(Ndvi(), c.value1, 1e-12) << c.sentence;
    EXPECT_NEAR(driver->GetReadings().values[2], c.value3, 1e-12) << c.sentence;
  }
  const CSensorReading* two = driver->GetReadings().left.Find(2);
  ASSERT_NE(two, nullptr);
  EXPECT_EQ(two->values[kReadingRed], 0.0);
  EXPECT_EQ(two->values[kReadingNdvi], 0.0);
  driver->ParseSentence("$PVDX,P5,V1,1,0.6,2,-0.999,5,50.0,6,0.8");
  EXPECT_EQ(driver->GetReadings().left.Find(2)->values[kReadingNdvi], -0.999);
  EXPECT_EQ(driver->GetReadings().right.Find(5)->values[kReadingNdvi], 50.0);
  driver->PublishReadings();
  EXPECT_EQ(driver->GetNumber(u"SENSOR_6"), 0.8);
  EXPECT_DOUBLE_EQ(ComputeNdvi(0.1, 0.3), 0.5);
  EXPECT_EQ(ComputeNdvi(0.0, 0.0), 0.0);
}

TEST_F(CropSensorTest, ErrorCountsGiveBoomAndSensorMessages) {
  Start();
  struct Case {
    const char* sentence;
    const char16_t* message;
  } cases[] = {
      {"$PVDX,R1,LR0,RR0,LE0,RE0", u"Boom Error: Both booms"},
      {"$PVDX,R1,LR3,RR0,LE0,RE0", u"Boom Error: Right boom"},
      {"$PVDX,R1,LR0,RR2,LE0,RE1", u"Boom Error: Left boom"},
      {"$PVDX,R1,LR0,RR0,LE3,RE3", u"Sensor Errors: LF:All RF:All"},
      {"$PVDX,R1,LR2,RR0,LE1,RE3", u"Sensor Errors: LF:1 RF:All"},
      {"$PVDX,R1,LR0,RR1,LE3,RE2", u"Sensor Errors: LF:All RF:2"},
      {"$PVDX,R1,LR2,RR3,LE1,RE0", u"Sensor Errors: LF:1 RT:0"},
      {"$PVDX,R1,LR3,RR3,LE0,RE0", nullptr},
  };
  for (const Case& c : cases) {
    g_mapMessages.clear();
    driver->ParseSentence(c.sentence);
    if (c.message) EXPECT_EQ(g_mapMessages, std::vector<std::u16string>{c.message}) << c.sentence;
    else EXPECT_TRUE(g_mapMessages.empty());
  }
  EXPECT_EQ(driver->GetSensorStatus().respondingSensors, 6);
  // Counts that do not fit a sum of ints are still told as they came.
  g_mapMessages.clear();
  driver->ParseSentence("$PVDX,R1,LR2147483647,RR2147483647,LE2147483647,RE-2147483648");
  EXPECT_EQ(g_mapMessages, std::vector<std::u16string>{u"Sensor Errors: LF:2147483647 RT:-2147483648"});
  EXPECT_EQ(driver->GetSensorStatus().respondingSensors, std::numeric_limits<int>::max());
}

TEST_F(CropSensorTest, SilenceClearsReadingsThenStatusThenReopens) {
  Start();
  BusRecord bus;
  driver->EnterStatusMode();
  Feed("$PVDX,R5,VX\r\n$PVDX,P1,V1,0.61,0,0.2,0\r\n");
  EXPECT_EQ(driver->GetStatus(), kDeviceOk);
  // The grace period: 15000 counted ms (300 polls) of silence change nothing.
  Poll(299);
  EXPECT_EQ(Ndvi(), 0.61);
  std::string sent = peer->Receive(20);
  EXPECT_NE(sent.find("$PVDX,R1\r\n"), std::string::npos);  // error counts every 5000 ms
  Poll(58);
  EXPECT_EQ(Ndvi(), 0.61);
  Poll(1);  // 3000 ms without a sentence
  EXPECT_EQ(Ndvi(), 0.0);
  EXPECT_TRUE(bus.entries.back().cleared);
  EXPECT_EQ(driver->GetSensorStatus().identification, u"VX");
  Poll(40);  // 5000: the status goes
  EXPECT_EQ(driver->GetSensorStatus().identification, u"");
  EXPECT_EQ(driver->GetStatus(), kDeviceHold);
  EXPECT_EQ(driver->GetStatusText(), u"Waiting for sensor data.");
  peer->Receive(20);
  // 15000 ms of silence after the grace period: the port is opened again
  // and the configuration sent anew.
  Poll(200);
  sent = peer->Receive(30);
  EXPECT_NE(sent.find("$PVDX,P1,I495,V1,A0.1,L0.5,D0\r\n$PVDX,S0\r\n"), std::string::npos) << sent;
  EXPECT_TRUE(driver->IsOpen());
  EXPECT_EQ(driver->GetNoSentenceTimer(), 0);
}

TEST_F(CropSensorTest, PlainLinesKeepTheirReadings) {
  struct Case {
    std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys;
    const char* name;
  } cases[] = {
      {{{u"DeviceType", u"0"}}, "single sensor"},
      {{{u"DataFormat", u"2"}}, "VX300 in single-sensor mode"},
  };
  for (const Case& c : cases) {
    Start(c.keys);
    driver->EnterStatusMode();
    BusRecord bus;
    // A CR LF pair, a line split across reads, and a line with a first field of 0.
    Feed("1,2,3,0.55,1.8\r\n0,1,2,0.9,0.9\r\n1,2,3,0.6");
    EXPECT_EQ(Ndvi(), 0.55) << c.name;
    Feed("2,1.9\n");
    EXPECT_EQ(Ndvi(), 0.62) << c.name;
    EXPECT_EQ(driver->GetReadings().mode, 9);
    EXPECT_EQ(driver->GetReadings().values[2], 1.9);
    EXPECT_EQ(bus.Count(BusCropSensorReadings), 2);
    // Lines every 2000 counted ms keep the readings past the grace period.
    for (int i = 0; i < 10; ++i) {
      Poll(39);
      Feed("1,2,3,0.62,1.9\r\n");
    }
    EXPECT_EQ(Ndvi(), 0.62) << c.name;
    // Silence clears them: 3000 ms for a single sensor, the sentence timeout
    // after the grace period for the VX300.
    Poll(300);
    EXPECT_EQ(Ndvi(), 0.0) << c.name;
  }
}

}  // namespace
