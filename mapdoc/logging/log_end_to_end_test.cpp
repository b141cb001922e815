// A receiver on a pseudo-terminal replays a moving track that gpsbabel wrote
// as NMEA; the map document's logging controller logs it into a ".vgp" file,
// which is read back record by record.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logging/logging_test_env.h"
#include "mapdoc/logs/gpl_file.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"

namespace {

constexpr int kPoints = 15;

// Counts the points the controller logged.
class BusSpyLogged : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusLogController && code == BusLogControllerPointLogged) ++count;
    return false;
  }
  int count = 0;
};
constexpr double kStepDegrees = 0.0001;  // about 11 m north a second

// Counts the processed fixes the receiver announces.
class BusSpyFixes : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) override {
    if (message == BusGps && code == BusGpsFix) ++count;
    return false;
  }
  int count = 0;
};

class LoggingEndToEndTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    ResetGpsProgramState();
    endHooks_.Keep({PM_HOOK(LoggingServices), PM_HOOK(LogLayerServices), PM_HOOK(LayerFileServices)});
    InstallLogLayerServices();
    InstallMapLoggingServices();
    Settings().m_userPrefs.m_AskExport = 1;  // closing exports nothing
    Settings().m_gpsPort.m_Port = 9;
    device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
    ASSERT_TRUE(device->ok());
    nmea = TrackAsNmea();
    ASSERT_FALSE(nmea.empty());
  }
  void TearDown() override {
    device.reset();
    platform::ClearCommDeviceMap();
    ResetGpsProgramState();
    endHooks_.Restore();
    LoggingTest::TearDown();
  }
  HookScope endHooks_;

  static double Latitude(int i) { return testing_env::TrackLatitude(i, kStepDegrees); }

  static std::string TrackAsNmea() { return testing_env::GpsbabelTrackNmea(kPoints, kStepDegrees); }
  std::vector<std::string> Seconds() const { return testing_env::SplitNmeaSeconds(nmea); }

  // The vertices of the one path read back from the log file.
  std::vector<CMapVertex> ReadBack(const CString& path) {
    CLogLayer back(nullptr, kLayerLog);
    back.SetFilePath(path);
    CLayerLogFile& file = back.GetLogFile();
    file.SetPath(path);
    std::vector<CMapVertex> out;
    if (!file.Open() || !file.ReadRecords(back)) return out;
    EXPECT_EQ(file.GetReadReport().badRecords, 0);
    EXPECT_EQ(back.CountObjects(kObjectPath), 1);
    for (CMapObject* object : back.GetObjects())
      for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) out.push_back(*object->CurrentVertex());
    file.Close();
    return out;
  }

  void ExpectTheTrack(const std::vector<CMapVertex>& vertices) {
    ASSERT_EQ(vertices.size(), static_cast<size_t>(kPoints));
    for (int i = 0; i < kPoints; ++i) {
      SCOPED_TRACE(i);
      MapPoint expected;
      GetMapProjection()->LatLongToMap(Latitude(i), -93.0, expected);
      // gpsbabel writes thousandths of a minute: within 1 m (50 map units).
      EXPECT_NEAR(vertices[i].position.X, expected.X, 50);
      EXPECT_NEAR(vertices[i].position.Y, expected.Y, 50);
      EXPECT_EQ(vertices[i].quality, 2);
      EXPECT_EQ(vertices[i].satellites, 9);
    }
    EXPECT_EQ(vertices.back().fixTime - vertices.front().fixTime, static_cast<std::uint32_t>(kPoints - 1));
  }

  void Tick() { platform::AdvanceVirtualClock(100); }

  std::unique_ptr<gpstest::PtyPeer> device;
  std::string nmea;
};

TEST_F(LoggingEndToEndTest, SentencesLineByLineBecomeAPath) {
  Settings().m_logging.m_RecordingTime = 1.0;
  CMapDocument document(nullptr);
  ASSERT_TRUE(document.NewLogLayer(nullptr, u"\\Logs\\drive.vgp"));
  CLogController* controller = GetLogController();
  ASSERT_NE(controller, nullptr);
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  BusSpyLogged logged;
  Command(BusCmdStartStop);
  ASSERT_EQ(controller->GetState(), kLogStateLogging);
  for (const std::string& second : Seconds()) {
    const int before = logged.count;
    device->Send(second);
    ASSERT_TRUE(testing_env::PumpUntil([&] {
      Tick();
      return logged.count > before;
    }));
    platform::AdvanceVirtualClock(1000);
  }
  Command(BusCmdStartStop);
  EXPECT_EQ(controller->GetState(), kLogStateIdle);
  receiver.Close();
  document.Close();
  ExpectTheTrack(ReadBack(u"\\Logs\\drive.vgp"));
}

// With the logging services the program installs, a boundary's menu offers
// "Add to Field Boundary" while the log is idle and not while it runs.
TEST_F(LoggingEndToEndTest, AddToFieldBoundaryIsOfferedOnlyWhileNoLogRuns) {
  const auto offered = [] {
    auto area = mapdoc_test::Make<CAreaObject>({{0, 0}, {0, 10}, {10, 10}});
    CMenu menu;
    menu.CreatePopupMenu();
    area->BuildMenu(menu, false);
    for (UINT i = 0; i < menu.GetMenuItemCount(); ++i)
      if (menu.GetMenuItemID(static_cast<int>(i)) == kCmdAddToFieldBoundary) return true;
    return false;
  };
  EXPECT_TRUE(offered());  // no logging controller
  CMapDocument document(nullptr);
  ASSERT_TRUE(document.NewLogLayer(nullptr, u"\\Logs\\boundary.vgp"));
  CLogController* controller = GetLogController();
  ASSERT_NE(controller, nullptr);
  EXPECT_TRUE(offered());  // idle
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  Command(BusCmdStartStop);
  ASSERT_NE(controller->GetState(), kLogStateIdle);
  EXPECT_FALSE(offered());
  Command(BusCmdStartStop);
  ASSERT_EQ(controller->GetState(), kLogStateIdle);
  EXPECT_TRUE(offered());
  receiver.Close();
  document.Close();
}

TEST_F(LoggingEndToEndTest, AWholeLogInOneWriteBecomesAPath) {
  Settings().m_logging.m_RecordingTime = 0.0;  // the burst arrives within one tick
  CMapDocument document(nullptr);
  ASSERT_TRUE(document.NewLogLayer(nullptr, u"\\Logs\\burst.vgp"));
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  BusSpyLogged logged;
  Command(BusCmdStartStop);
  device->Send(nmea);
  ASSERT_TRUE(testing_env::PumpUntil([&] {
    Tick();
    return logged.count >= kPoints;
  }));
  receiver.Close();
  document.Close();  // the layer ends the path when it closes
  ExpectTheTrack(ReadBack(u"\\Logs\\burst.vgp"));
}

// A 10 Hz receiver (gpsbabel's NMEA: RMC and GGA every tenth of a second)
// on a loopback stream whose epochs reach the program a few milliseconds
// early or late: every epoch that "RecordingTime" asks for is logged, by the
// receiver's gate and the controller's, both on the fix times.
TEST_F(LoggingEndToEndTest, ATenHertzReceiverIsLoggedAsOftenAsRecordingTimeAsks) {
  constexpr int kEpochs = 60;
  const std::vector<std::string> epochs =
      testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kEpochs, 0.00001, 10));
  ASSERT_EQ(epochs.size(), static_cast<size_t>(kEpochs));
  ASSERT_NE(epochs[1].find(",120000.100,"), std::string::npos) << epochs[1];
  Settings().m_logging.m_RecordingDist = 0.0;
  const int jitter[] = {0, 3, -4, 1, -2, 4, -3, 2, -1, 3};  // ms early or late
  struct Case {
    double recordingTime;
    int logged;
  } cases[] = {{0.1, 60}, {0.2, 30}, {0.5, 12}, {1.0, 6}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordingTime);
    ResetGpsProgramState();
    Settings().m_logging.m_RecordingTime = c.recordingTime;
    testing_env::LoopbackServer server;
    gpstest::UseTcpSource(server.port());
    CMapDocument document(nullptr);
    CString path;
    path.Format(u"\\Logs\\tenhz%d.vgp", ++run);
    ASSERT_TRUE(document.NewLogLayer(nullptr, path));
    CGpsReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_TRUE(server.Accept());
    BusSpyLogged logged;
    BusSpyFixes fixes;
    Command(BusCmdStartStop);
    ASSERT_EQ(GetLogController()->GetState(), kLogStateLogging);
    int late = 0;
    for (int i = 0; i < kEpochs; ++i) {
      // Epoch i reaches the program 100 i ms + its jitter after the first.
      const int arrival = jitter[i % 10];
      if (i > 0) platform::AdvanceVirtualClock(static_cast<DWORD>(100 + arrival - late));
      late = arrival;
      ASSERT_TRUE(server.Send(epochs[static_cast<size_t>(i)]));
      ASSERT_TRUE(testing_env::PumpUntil([&] { return fixes.count > i; })) << i;
    }
    EXPECT_EQ(fixes.count, kEpochs);
    EXPECT_EQ(logged.count, c.logged);
    Command(BusCmdStartStop);
    receiver.Close();
    document.Close();
  }
}

// A 10 Hz receiver behind a network bridge that hands its epochs over two
// at a time, every 0.2 s, on a loopback stream: both epochs of every write
// are logged, each once, in order.
TEST_F(LoggingEndToEndTest, EpochsThatArriveInPairsAreEachLoggedOnce) {
  constexpr int kEpochs = 40;
  // 11 m an epoch: every epoch at a position of its own in gpsbabel's NMEA.
  const std::vector<std::string> epochs =
      testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kEpochs, kStepDegrees, 10));
  ASSERT_EQ(epochs.size(), static_cast<size_t>(kEpochs));
  Settings().m_logging.m_RecordingDist = 0.0;
  struct Case {
    double recordingTime;
    int logged;
  } cases[] = {{0.1, kEpochs}, {0.2, kEpochs / 2}};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recordingTime);
    ResetGpsProgramState();
    Settings().m_logging.m_RecordingTime = c.recordingTime;
    testing_env::LoopbackServer server;
    gpstest::UseTcpSource(server.port());
    CMapDocument document(nullptr);
    CString path;
    path.Format(u"\\Logs\\pairs%d.vgp", ++run);
    ASSERT_TRUE(document.NewLogLayer(nullptr, path));
    CGpsReceiver receiver;
    ASSERT_TRUE(receiver.Open());
    ASSERT_TRUE(server.Accept());
    BusSpyLogged logged;
    BusSpyFixes fixes;
    Command(BusCmdStartStop);
    ASSERT_EQ(GetLogController()->GetState(), kLogStateLogging);
    for (int i = 0; i < kEpochs; i += 2) {
      if (i > 0) platform::AdvanceVirtualClock(200);
      ASSERT_TRUE(server.Send(epochs[static_cast<size_t>(i)] + epochs[static_cast<size_t>(i) + 1]));
      // The receiver learns where an epoch ends from the first whole one: the
      // first write's second epoch goes on with the next write.
      const int published = i == 0 ? 1 : i + 2;
      ASSERT_TRUE(testing_env::PumpUntil([&] { return fixes.count >= published; })) << i;
    }
    EXPECT_EQ(fixes.count, kEpochs);
    EXPECT_EQ(logged.count, c.logged);
    Command(BusCmdStartStop);
    receiver.Close();
    document.Close();
    // Every logged epoch once, in the order driven: each a step north of the last.
    const std::vector<CMapVertex> vertices = ReadBack(path);
    ASSERT_EQ(vertices.size(), static_cast<size_t>(c.logged));
    for (size_t i = 1; i < vertices.size(); ++i) EXPECT_LT(vertices[i].position.Y, vertices[i - 1].position.Y) << i;
  }
}

// The epoch's sentences with the altitude field of its GGA left empty.
std::string WithoutGgaAltitude(const std::string& epoch) {
  const size_t start = epoch.find("$GPGGA,");
  const size_t star = epoch.find('*', start);
  if (start == std::string::npos || star == std::string::npos) return epoch;
  std::vector<std::string> fields;
  std::string body = epoch.substr(start + 1, star - start - 1);
  for (size_t from = 0;;) {
    const size_t comma = body.find(',', from);
    fields.push_back(body.substr(from, comma - from));
    if (comma == std::string::npos) break;
    from = comma + 1;
  }
  if (fields.size() < 10) return epoch;
  fields[9].clear();
  body.clear();
  for (size_t i = 0; i < fields.size(); ++i) body += (i ? "," : "") + fields[i];
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[4];
  std::snprintf(tail, sizeof tail, "%02X", sum);
  return epoch.substr(0, start) + "$" + body + "*" + tail + epoch.substr(std::min(star + 3, epoch.size()));
}

// A receiver whose GGA of one epoch has no altitude: that point is logged
// with none, and every file made of the log says so. The binary log reads
// back without it, the text log leaves its field empty and reads back
// without it, and the exported shapefile's table holds a blank that ogrinfo
// and dbfdump read as null, beside the other points' altitudes.
TEST_F(LoggingEndToEndTest, AnEpochWithoutAltitudeIsLoggedAndExportedWithNone) {
  Settings().m_logging.m_RecordingTime = 1.0;
  Settings().m_logging.m_LastLogType = kLogTypePoints;
  Settings().m_logging.m_PointsAuto = true;
  std::vector<std::string> seconds = Seconds();
  seconds.resize(4);
  seconds[1] = WithoutGgaAltitude(seconds[1]);
  ASSERT_NE(seconds[1], Seconds()[1]);
  CMapDocument document(nullptr);
  ASSERT_TRUE(document.NewLogLayer(nullptr, u"\\Logs\\heights.vgp"));
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  BusSpyLogged logged;
  Command(BusCmdStartStop);
  ASSERT_EQ(GetLogController()->GetState(), kLogStateLogging);
  for (const std::string& second : seconds) {
    const int before = logged.count;
    device->Send(second);
    ASSERT_TRUE(testing_env::PumpUntil([&] {
      Tick();
      return logged.count > before;
    }));
    platform::AdvanceVirtualClock(1000);
  }
  Command(BusCmdStartStop);
  receiver.Close();
  document.Close();

  // The altitudes of the points of a layer, in order; NaN for none.
  const auto altitudes = [](CLayer& layer) {
    std::vector<double> out;
    for (CMapObject* object : layer.GetObjects())
      for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
        out.push_back(object->CurrentVertex()->altitude);
    return out;
  };
  const auto expectOneWithout = [](const std::vector<double>& heights) {
    ASSERT_EQ(heights.size(), 4u);
    for (size_t i = 0; i < heights.size(); ++i) {
      SCOPED_TRACE(i);
      if (i == 1) {
        EXPECT_FALSE(HasVertexValue(heights[i]));
      } else {
        EXPECT_NEAR(heights[i], 300.0, 0.001);
      }
    }
  };
  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(u"\\Logs\\heights.vgp");
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(u"\\Logs\\heights.vgp");
  ASSERT_TRUE(file.Open() && file.ReadRecords(back));
  ASSERT_EQ(back.CountObjects(kObjectPoint), 4);
  expectOneWithout(altitudes(back));

  // The text log: an empty altitude field, read back as none.
  ASSERT_TRUE(CGplFile(nullptr).Save(u"\\Logs\\heights.gpl", back));
  const std::string text = testing_env::ReadDeviceFile(u"\\Logs\\heights.gpl");
  std::vector<std::string> altitudeFields;
  for (size_t at = text.find("START POINTS"); at != std::string::npos && altitudeFields.size() < 4;) {
    at = text.find('\n', at) + 1;
    std::vector<std::string> fields;
    std::string line = text.substr(at, text.find('\r', at) - at);
    for (size_t from = 0, comma; fields.size() < 5; from = comma + 1) {
      comma = line.find(',', from);
      fields.push_back(line.substr(from, comma - from));
      if (comma == std::string::npos) break;
    }
    if (fields.size() < 5) break;
    altitudeFields.push_back(fields[3]);
  }
  ASSERT_EQ(altitudeFields.size(), 4u) << text;
  EXPECT_EQ(altitudeFields[1], "") << text;
  EXPECT_EQ(altitudeFields[0], "300.000000") << text;
  CLayer fromText(nullptr, kLayerLog);
  fromText.SetFilePath(u"\\Logs\\heights.gpl");
  ASSERT_TRUE(CGplFile(nullptr).Read(fromText));
  expectOneWithout(altitudes(fromText));

  // The shapefile, read by GDAL and by shapelib.
  ASSERT_TRUE(back.ExportShapefiles(nullptr, kExportPointsMask, 0, 0, u"\\Logs", 0));
  const std::string shp = platform::DeviceToHostPath(u"\\Logs\\heights_pts.shp");
  const std::string dbf = platform::DeviceToHostPath(u"\\Logs\\heights_pts.dbf");
  std::string ogr, dump;
  ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al '" + shp + "'", &ogr), 0) << ogr;
  std::vector<std::string> elevations;
  for (size_t at = ogr.find("Elevation (Real) = "); at != std::string::npos;
       at = ogr.find("Elevation (Real) = ", at + 1)) {
    const size_t from = at + std::strlen("Elevation (Real) = ");
    elevations.push_back(ogr.substr(from, ogr.find('\n', from) - from));
  }
  EXPECT_EQ(elevations, (std::vector<std::string>{"300.000", "(null)", "300.000", "300.000"})) << ogr;
  // dbfdump lists a header line and a row a record, columns apart by blanks.
  ASSERT_EQ(testing_env::RunCommand("dbfdump '" + dbf + "'", &dump), 0) << dump;
  std::vector<std::string> dumped;
  std::istringstream rows(dump);
  std::string row;
  std::getline(rows, row);
  EXPECT_NE(row.find("Elevation"), std::string::npos) << dump;
  while (std::getline(rows, row)) {
    std::istringstream columns(row);
    std::string objectId, speed, heading, elevation;
    if (columns >> objectId >> speed >> heading >> elevation) dumped.push_back(elevation);
  }
  EXPECT_EQ(dumped, (std::vector<std::string>{"300.000", "(NULL)", "300.000", "300.000"})) << dump;
}

}  // namespace
