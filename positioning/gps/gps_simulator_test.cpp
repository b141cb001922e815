/*
 * Drives the simulator on a virtual clock and checks the positions, bus messages and NMEA text
 * that come out. A fake document answers the bus queries for the layer extent and the logging
 * state, while a recorder keeps the published fixes. Settings such as swath, speed and pattern go
 * in before Start; after that the clock moves in 100 ms steps, and each step yields one simulated
 * position. The tests with serial output create the simulator themselves, because they attach the
 * port before Start. One of them has gpsbabel decode the output and compares the result with the
 * recorded fixes.
 */
#include "positioning/gps/gps_simulator.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/records/units.h"
#include "platform/clock.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"

namespace {

using namespace gpstest;

// Plays the map document and the logging commands on the bus.
class FakeDocument : public CMessageBusListener {
 public:
  // While this is false the extent query goes unanswered, which is how a map without open layers
  // looks to the simulator.
  bool haveExtent = false;
  GpsSimRect extent{};
  bool logRunning = false;
  int clearLogs = 0;
  int startStops = 0;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    // For this query the data argument is the address of the caller's rectangle: the answer is
    // written through it, and true tells the caller that it was filled in.
    if (message == BusLayer && code == 5 && haveExtent) {
      *reinterpret_cast<GpsSimRect*>(data) = extent;
      return true;
    }
    if (message == BusSimulator && code == 2) ++clearLogs;
    // Here the return value is itself the answer to the question whether a log is running, not a
    // sign that the message was consumed.
    if (message == BusCommand && code == BusQueryStartStop && data == 2) return logRunning;
    if (message == BusCommand && code == BusCmdStartStop && data == 1) ++startStops;
    return false;
  }
};

// Appends the NMEA checksum to a sentence that already begins with "$". The XOR starts at index 1
// because the "$" is not part of the sum. The hex digits are lower case, as the simulator writes
// them, whereas the Nmea helper takes a body without "$" and writes upper case.
std::string WithChecksum(const std::string& sentence) {
  unsigned sum = 0;
  for (size_t i = 1; i < sentence.size(); ++i) sum ^= static_cast<unsigned char>(sentence[i]);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02x\r\n", sum);
  return sentence + tail;
}

class GpsSimulatorTest : public GpsTest {
 protected:
  // The document and the recorder join the bus before a test creates its simulator, so the layer
  // query and the clear-log message sent during Start already find them listening.
  void SetUp() override {
    GpsTest::SetUp();
    ResetSimulatorProgramState();
    document = std::make_unique<FakeDocument>();
    bus = std::make_unique<BusRecorder>();
  }
  // The simulator goes first, while the listeners and the settings still exist. The receiver has
  // to be gone before the base class deletes the settings and detaches the fake devices.
  void TearDown() override {
    simulator.reset();
    bus.reset();
    document.reset();
    receiver.reset();
    ResetSimulatorProgramState();
    GpsTest::TearDown();
  }
  // For tests that need no output port. Settings must be complete before this call, since the area
  // and the starting point are worked out in Start.
  CGpsSimulator& Start() {
    simulator = std::make_unique<CGpsSimulator>();
    simulator->Start();
    return *simulator;
  }
  // One tick is 100 ms of virtual time and gives one position, so Tick(10) gives ten.
  static void Tick(int n = 1) { platform::AdvanceVirtualClock(100 * n); }
  // Ground distance through the map projection, so that expectations can be written in metres
  // whatever the map units are.
  static double Metres(const MapPoint& a, const MapPoint& b) { return GetMapProjection()->Distance(a, b, false); }
  static MapPoint Map(double lat, double lon) {
    MapPoint p{0, 0};
    GetMapProjection()->LatLongToMap(lat, lon, p);
    return p;
  }

  std::unique_ptr<CGpsReceiver> receiver;
  std::unique_ptr<FakeDocument> document;
  std::unique_ptr<BusRecorder> bus;
  std::unique_ptr<CGpsSimulator> simulator;
};

TEST_F(GpsSimulatorTest, WithoutLayersTheBuiltInFieldInsetByHalfASwath) {
  Settings().m_gpsPort.m_SimSwath = 60.0;  // feet: 9.144 m on each side
  CGpsSimulator& sim = Start();
  const GpsSimRect& r = sim.GetRect();
  MapPoint topLeft = Map(41.516479, -84.914303), bottomRight = Map(41.511479, -84.909303);
  // Each corner moved 9.144 m inwards along both axes.
  EXPECT_NEAR(Metres(topLeft, MapPoint{topLeft.X, r.top}), 9.144, 0.03);
  EXPECT_NEAR(Metres(topLeft, MapPoint{r.left, topLeft.Y}), 9.144, 0.03);
  EXPECT_NEAR(Metres(bottomRight, MapPoint{bottomRight.X, r.bottom}), 9.144, 0.03);
  EXPECT_NEAR(Metres(bottomRight, MapPoint{r.right, bottomRight.Y}), 9.144, 0.03);
  EXPECT_GT(r.top, topLeft.Y);  // south: map Y grows southwards
  EXPECT_GT(r.left, topLeft.X);
  EXPECT_LT(r.bottom, bottomRight.Y);
  EXPECT_LT(r.right, bottomRight.X);
  // The clockwise pattern starts in the north-west corner, heading east along the top edge with
  // the field to the south of it.
  EXPECT_EQ(sim.GetPosition(), (MapPoint{r.left, r.top}));
  EXPECT_EQ(sim.GetTravelHeading(), 90);
  EXPECT_EQ(sim.GetPassHeading(), 180);
  EXPECT_FALSE(sim.IsSwathPattern());

  // Metric: the swath is in metres.
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_gpsPort.m_SimSwath = 10.0;
  // Starting the same simulator again works out the area afresh from the changed settings: a 10 m
  // swath now gives an inset of 5 m.
  sim.Start();
  EXPECT_NEAR(Metres(topLeft, MapPoint{topLeft.X, sim.GetRect().top}), 5.0, 0.03);
}

TEST_F(GpsSimulatorTest, TheOpenLayersGiveTheArea) {
  document->haveExtent = true;
  MapPoint a = Map(50.0, 8.0), b = Map(49.99, 8.01);
  document->extent = GpsSimRect{a.X, a.Y, b.X, b.Y};
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_gpsPort.m_SimSwath = 20.0;
  CGpsSimulator& sim = Start();
  // The inset applies to the extent of the layers as well: half of the 20 m swath is 10 m,
  // measured from the document's own corners.
  EXPECT_NEAR(Metres(a, MapPoint{a.X, sim.GetRect().top}), 10.0, 0.03);
  EXPECT_NEAR(Metres(b, MapPoint{sim.GetRect().right, b.Y}), 10.0, 0.03);
}

TEST_F(GpsSimulatorTest, DrivesAroundClockwise) {
  Settings().m_gpsPort.m_SimPattern = 0;
  Settings().m_gpsPort.m_SimSpeed = 20.0;  // mph
  CGpsSimulator& sim = Start();
  MapPoint start = sim.GetPosition();
  Tick();
  // 20 mph is 8.9408 m/s, so a tick of 0.1 s covers 0.89408 m.
  EXPECT_NEAR(Metres(start, sim.GetPosition()), 0.89408, 0.02);
  ASSERT_EQ(bus->Fixes(BusGpsRawFix).size(), 1u);
  EXPECT_EQ(bus->Fixes(BusGpsRawFix)[0].m_heading, 90.0);
  EXPECT_DOUBLE_EQ(bus->Fixes(BusGpsRawFix)[0].m_speed, 20.0);

  std::vector<int> headings{sim.GetTravelHeading()};
  const GpsSimRect r = sim.GetRect();
  // The built-in field is about 556 m by 417 m, so one round is under 1950 m. 2300 ticks at 0.894
  // m cover about 2056 m, enough for a full lap, and the loop ends early once the fifth heading is
  // seen.
  for (int i = 0; i < 2300 && headings.size() < 5; ++i) {
    Tick();
    const MapPoint& p = sim.GetPosition();
    ASSERT_TRUE(p.X >= r.left && p.X <= r.right && p.Y >= r.top && p.Y <= r.bottom) << i;
    if (sim.GetTravelHeading() != headings.back()) headings.push_back(sim.GetTravelHeading());
  }
  EXPECT_EQ(headings, (std::vector<int>{90, 180, 270, 0, 90}));
  EXPECT_EQ(sim.GetPosition().Y, r.top);  // back on the top edge
}

TEST_F(GpsSimulatorTest, SwathPatternTurnsAtTheEndsAndRestartsTheLog) {
  Settings().m_gpsPort.m_SimPattern = 1;
  Settings().m_gpsPort.m_SimSpeed = 200.0;  // mph, to reach the end quickly
  Settings().m_gpsPort.m_SimClearLog = true;
  document->logRunning = true;
  CGpsSimulator& sim = Start();
  EXPECT_EQ(document->clearLogs, 1);
  const GpsSimRect r = sim.GetRect();
  // The swath pattern starts in the south-west corner instead, driving north while the passes
  // advance eastwards.
  EXPECT_EQ(sim.GetPosition(), (MapPoint{r.left, r.bottom}));
  EXPECT_EQ(sim.GetTravelHeading(), 0);
  EXPECT_EQ(sim.GetPassHeading(), 90);

  int ticks = 0;
  // The limit makes a simulator that never reaches the end fail the assertion below instead of
  // hanging the test. At about 8.9 m per tick, a pass of roughly 540 m takes some 60 ticks.
  while (!sim.IsTurning() && ticks < 1000) {
    Tick();
    ++ticks;
  }
  ASSERT_TRUE(sim.IsTurning());
  // The step is cut off at the edge: the position is exactly the corner, although the length of
  // the pass is no multiple of the step. The log is still untouched at this point, as the turn
  // itself takes the next tick.
  EXPECT_EQ(sim.GetPosition(), (MapPoint{r.left, r.top}));
  EXPECT_EQ(document->startStops, 0);
  Tick();  // the turn: the log of this pass ends and a new one starts
  // The command toggles logging, so a restart is two of them: one ends the running log and the
  // other begins the next.
  EXPECT_EQ(document->startStops, 2);
  EXPECT_EQ(sim.GetTravelHeading(), 180);
  EXPECT_EQ(sim.GetPosition().Y, r.top);
  EXPECT_NEAR(Metres(MapPoint{r.left, r.top}, sim.GetPosition()), 18.288, 0.03);  // one swath east
  Tick();
  EXPECT_GT(sim.GetPosition().Y, r.top);  // coming back south

  // No log running: nothing to restart.
  document->logRunning = false;
  while (!sim.IsTurning()) Tick();
  Tick();
  EXPECT_EQ(document->startStops, 2);
  EXPECT_EQ(sim.GetTravelHeading(), 0);
}

TEST_F(GpsSimulatorTest, SwathPatternSweepsBackFromTheFarSide) {
  // A field two and a half swaths wide (after the inset).
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_gpsPort.m_SimSwath = 10.0;
  Settings().m_gpsPort.m_SimSpeed = 100.0;  // km/h
  Settings().m_gpsPort.m_SimPattern = 1;
  Settings().m_gpsPort.m_SimClearLog = true;
  document->haveExtent = true;
  MapPoint a = Map(45.0, 7.0);
  MapPoint b = a;
  // The layer is 35 m by 60 m. Half a swath, 5 m, comes off each side, which leaves 25 m by 50 m:
  // two and a half swaths across.
  GetMapProjection()->OffsetEast(b, 35.0, false);
  GetMapProjection()->OffsetNorth(b, -60.0, false);
  document->extent = GpsSimRect{a.X, a.Y, b.X, b.Y};
  CGpsSimulator& sim = Start();
  const GpsSimRect r = sim.GetRect();
  std::vector<int> passHeadings;
  bool sawFieldDone = false;
  // At 100 km/h a tick covers about 2.8 m and a 50 m pass takes about 18 ticks, so 400 ticks are
  // enough to sweep east, come back west and start over.
  for (int i = 0; i < 400; ++i) {
    Tick();
    // Collected over all ticks, because the state may hold for a moment only.
    sawFieldDone = sawFieldDone || sim.IsFieldDone();
    const MapPoint& p = sim.GetPosition();
    // With a width that is not a whole number of swaths, the last sideways step must still not
    // leave the area.
    ASSERT_TRUE(p.X >= r.left && p.X <= r.right && p.Y >= r.top && p.Y <= r.bottom) << i;
    if (passHeadings.empty() || passHeadings.back() != sim.GetPassHeading()) passHeadings.push_back(sim.GetPassHeading());
  }
  EXPECT_TRUE(sawFieldDone);
  ASSERT_GE(passHeadings.size(), 2u);
  EXPECT_EQ(passHeadings[0], 90);
  EXPECT_EQ(passHeadings[1], 270);
  EXPECT_GE(document->clearLogs, 2);  // at the start and when the sweep starts over
}

TEST_F(GpsSimulatorTest, NmeaSentences) {
  auto device = platform::AttachFakeSerialDevice(u"COM6:");
  CSerialPort out;
  ASSERT_TRUE(out.Open(6, 4800, u'N', 8, 1, 1024, 128, 0));
  Settings().m_userPrefs.m_IsMetric = true;
  Settings().m_gpsPort.m_SimSpeed = 10.0;  // km/h
  simulator = std::make_unique<CGpsSimulator>();
  // Attaching the port also makes it the program-wide output port, which the accessor returns
  // until the simulator is destroyed.
  simulator->SetOutputPort(&out);
  EXPECT_EQ(GetSimulatorOutputPort(), &out);
  simulator->Start();
  Tick();
  std::string text = device->TakeOutput();
  std::istringstream lines(text);
  std::string gga, vtg;
  std::getline(lines, gga);
  std::getline(lines, vtg);
  EXPECT_EQ(gga.substr(0, 18), "$GPGGA,000043.300,");
  // Positions are degrees followed by minutes: latitude 41.516479 is 41 degrees and 0.516479 * 60
  // = 30.98874 minutes, hence 4130.98874 before the inset.
  EXPECT_TRUE(std::regex_match(gga, std::regex(R"(\$GPGGA,000043\.300,4130\.\d{5},N,08454\.\d{5},W,2,10,2\.0,3,M,1\.0,M,3\.0,111\*[0-9a-f]{2}\r)")))
      << gga;
  // getline removed the "\n" but left the "\r", so one "\n" restores the full sentence for the
  // comparison.
  EXPECT_EQ(WithChecksum(gga.substr(0, gga.find('*'))), gga + "\n");
  // 10 km/h divided by 1.852 is 5.3996 knots, written as 5.4.
  EXPECT_EQ(vtg + "\n", WithChecksum("$GPVTG,90,T,90,M,5.4,N,10.0,K"));
  Tick();
  EXPECT_NE(device->TakeOutput().find("$GPGGA,000043.400,"), std::string::npos);

  // A closed port gets nothing; the positions are still published.
  out.Close();
  size_t published = bus->Fixes(BusGpsRawFix).size();
  Tick();
  EXPECT_EQ(bus->Fixes(BusGpsRawFix).size(), published + 1);
  simulator.reset();
  EXPECT_EQ(GetSimulatorOutputPort(), nullptr);
}

TEST_F(GpsSimulatorTest, AnOutsideReaderFollowsTheSimulatedPositions) {
  PtyPeer peer(u"COM7:");
  ASSERT_TRUE(peer.ok());
  CSerialPort out;
  ASSERT_TRUE(out.Open(7, 4800, u'N', 8, 1, 1024, 128, 0));
  Settings().m_gpsPort.m_SimSpeed = 20.0;  // mph
  Settings().m_gpsPort.m_SimPattern = 0;
  simulator = std::make_unique<CGpsSimulator>();
  simulator->SetOutputPort(&out);
  simulator->Start();
  std::string nmea;
  const int steps = 120;
  // Twelve rounds of ten ticks, with the peer read after each round, give the 120 positions.
  for (int i = 0; i < steps; i += 10) {
    Tick(10);
    nmea += peer.Receive(30);
  }
  std::vector<CGpsFix> published = bus->Fixes(BusGpsRawFix);
  ASSERT_EQ(published.size(), static_cast<size_t>(steps));

  std::string folder = testing_env::MakeTempFolder("nmea");
  {
    // Binary mode keeps the "\r\n" line ends exactly as they were sent.
    std::ofstream f(folder + "/out.nmea", std::ios::binary);
    f << nmea;
  }
  std::string csv;
  // GGA and VTG carry no date, so gpsbabel is given one; only the decoded positions, speed and
  // course are compared.
  ASSERT_EQ(testing_env::RunCommand("gpsbabel -i nmea,date=20240310 -f " + folder + "/out.nmea -t -o unicsv -F " + folder +
                                    "/out.csv"),
            0);
  std::ifstream in(folder + "/out.csv");
  std::string header;
  std::getline(in, header);
  // Pins the column order that the sscanf below relies on.
  EXPECT_EQ(header.substr(0, 50), "No,Latitude,Longitude,Altitude,Speed,Course,FIX,HD");
  size_t row = 0;
  std::string line;
  while (std::getline(in, line)) {
    ASSERT_LT(row, published.size());
    double no, lat, lon, alt, speed, course;
    ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &no, &lat, &lon, &alt, &speed, &course), 6) << line;
    // Five decimals of a minute are under 2e-7 degrees, so the tolerance mainly leaves room for
    // the rounding in the CSV.
    EXPECT_NEAR(lat, published[row].m_latitude, 1e-6) << row;
    EXPECT_NEAR(lon, published[row].m_longitude, 1e-6) << row;
    // 20 mph is 8.9408 m/s; the sentences carry speed with one decimal, so a small difference
    // remains.
    EXPECT_NEAR(speed, 20.0 * 0.44704, 0.01);  // m/s
    EXPECT_EQ(course, published[row].m_heading);
    ++row;
  }
  EXPECT_EQ(row, published.size());
  testing_env::RunCommand("rm -rf " + folder);
}

TEST_F(GpsSimulatorTest, HandEnteredPositionsArePublishedLikeFixes) {
  receiver = std::make_unique<CGpsReceiver>();
  bus = std::make_unique<BusRecorder>();  // hears each fix before the receiver does
  PublishPositionFix(41.5, -84.9, 45.0, 3.0, false);
  Tick(2);
  PublishPositionFix(41.5001, -84.9, 45.0, 3.0, false);
  std::vector<CGpsFix> raw = bus->Fixes(BusGpsRawFix);
  ASSERT_EQ(raw.size(), 2u);
  EXPECT_DOUBLE_EQ(raw[1].m_fixTime - raw[0].m_fixTime, 1.0);  // 0.2 s apart, 1 s in fix time
  EXPECT_EQ(raw[0].m_quality, 9);
  EXPECT_EQ(raw[0].m_altitude, 0.0);
  EXPECT_EQ(raw[0].m_diffAge, 0);
  EXPECT_FALSE(std::u16string(raw[0].m_coordText1).empty());
  // The receiver's post-processing ran: projected, offset, logged and announced.
  EXPECT_EQ(bus->Road(), "4/6 4/7 4/9 13/0 4/6 4/7 4/9 13/0");
  std::vector<CGpsFix> processed = bus->Fixes(BusGpsFix);
  EXPECT_EQ(processed[1].m_mapPos, Map(41.5001, -84.9));
  EXPECT_EQ(g_gpsFix.m_latitude, 41.5001);
  EXPECT_EQ(g_gpsFix.m_mapPos, Map(41.5001, -84.9));
}

TEST_F(GpsSimulatorTest, SimulatedPositionsKeepTheirRealSpacing) {
  Settings().m_logging.m_ElevOffsetDist = 10.0;  // feet
  Start();
  Tick(3);
  std::vector<CGpsFix> raw = bus->Fixes(BusGpsRawFix);
  ASSERT_EQ(raw.size(), 3u);
  // At this magnitude neighbouring doubles are about 2.4e-7 apart, so 0.1 s cannot be matched
  // exactly.
  EXPECT_NEAR(raw[1].m_fixTime - raw[0].m_fixTime, 0.1, 1e-6);  // seconds since 1970 in a double
  EXPECT_NEAR(raw[2].m_fixTime - raw[1].m_fixTime, 0.1, 1e-6);
  EXPECT_EQ(raw[0].m_quality, 2);
  // The altitude climbs by 1 m each second and wraps after 100. The antenna offset of 10 feet,
  // 3.048 m, is taken off: a fix time whose last two digits are 43 gives 143 - 3.048 = 139.952.
  EXPECT_NEAR(raw[0].m_altitude, 100.0 + static_cast<int>(raw[0].m_fixTime) % 100 - 3.048, 1e-9);
  // A hand-entered position right after simulated ones still moves on a second.
  PublishPositionFix(41.5, -84.9, 0.0, 0.0, false);
  EXPECT_NEAR(bus->Fixes(BusGpsRawFix).back().m_fixTime - raw[2].m_fixTime, 1.0, 1e-6);
  // Destroyed, it stops.
  simulator.reset();
  Tick(5);
  // Three simulated positions and one entered by hand; the five ticks after the destruction add
  // none.
  EXPECT_EQ(bus->Fixes(BusGpsRawFix).size(), 4u);
}

}  // namespace
