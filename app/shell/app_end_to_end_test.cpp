// The real program, started as a user starts it: a receiver on a
// pseudo-terminal replays a moving track (written as NMEA by gpsbabel) into
// `plotmark --headless` whose batch file starts path logging; SIGTERM then
// runs the exit sequence, and the ".vgp" file holds every fix.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_base.h"
#include "jobs/page/job_page.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/logging/log_bar.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "records/resource_lists.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/gdi/image.h"
#include "positioning/gps/gps_test_support.h"
#include "positioning/gps/pty_peer.h"
#include "sync/link_test_server.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"
#include "testing/program_process.h"
#include "testing/prescription_zones.h"
#include "testing/process_on_screen.h"
#include "testing/touch_day.h"
#include "testing/xvfb_server.h"


namespace {

using testing_env::Program;

constexpr int kPoints = 12;
constexpr double kStepDegrees = 0.0001;  // about 11 m north a second

double Latitude(int i) { return testing_env::TrackLatitude(i, kStepDegrees); }

using testing_env::ReadHostFile;
using testing_env::WaitFor;

class ProgramTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    out_ = testing_env::MakeTempFolder("out");
  }
  std::string out_;
  // The registry names the default project (the hive as the program reads it).
  void NameTheDefaultProjectInTheRegistry() {
    mkdir(Host("\\Windows").c_str(), 0700);
    platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kRootDirValue), u"\\KSPMData");
    platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kCurProjectValue), u"10000000");
    if (platform::GetRegistryHivePath().IsEmpty() || !platform::SaveRegistryHive()) {
      std::ofstream hive(Host("\\Windows\\Registry.reg"), std::ios::binary);
      hive << platform::FormatRegistryHive();
    }
  }
  // The default project, named in the registry, with one client, farm and
  // field: "Acme", "Home", "North 40".
  void MakeTheDefaultProjectWithOneField() {
    ASSERT_TRUE(touch_day::StoreDefaultProjectWithOneField());
    NameTheDefaultProjectInTheRegistry();
    ASSERT_NE(ReadHostFile(Host("\\Windows\\Registry.reg")).find("CurProject"), std::string::npos);
  }
  std::string Host(const char* devicePath) {
    std::string p = root_ + devicePath;
    for (char& c : p)
      if (c == '\\') c = '/';
    return p;
  }
  std::string Output() { return out_ + "/plotmark-output.txt"; }
  // The record-keeping folders below "\KSPMData" (the registry names them),
  // then a start of the program that ends by itself a second later; its output.
  std::string StartOverRecordKeeping() {
    mkdir(Host("\\Windows").c_str(), 0700);
    platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kRootDirValue), u"\\KSPMData");
    if (platform::GetRegistryHivePath().IsEmpty() || !platform::SaveRegistryHive())
      std::ofstream(Host("\\Windows\\Registry.reg"), std::ios::binary) << platform::FormatRegistryHive();
    Program program({"--headless", "--root", root_, "--quit-after", "1"}, Output());
    EXPECT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
    return ReadHostFile(Output());
  }
};

std::vector<std::string> TrackSeconds() {
  return testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kPoints, kStepDegrees));
}

// The path log of a run: every vertex of its one path, and how many records
// the reader had to cut off.
struct LoggedPath {
  std::vector<CMapVertex> vertices;
  int badRecords = -1;
  int paths = 0;
};
LoggedPath ReadLoggedPath(const CString& devicePath) {
  LoggedPath result;
  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(devicePath);
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(devicePath);
  if (!file.Open()) return result;
  if (file.ReadRecords(back)) {
    result.badRecords = file.GetReadReport().badRecords;
    result.paths = back.CountObjects(kObjectPath);
    for (CMapObject* object : back.GetObjects())
      for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
        result.vertices.push_back(*object->CurrentVertex());
  }
  file.Close();
  return result;
}

// The program logging the receiver's track into \Data\drive.vgp, every fix
// sent and in the file; `display` empty runs it headless. The receiver is on
// a pseudo-terminal, or a loopback TCP peer that the program connects to.
class LoggingRun {
 public:
  enum class Line { kSerial, kTcp };
  // `settings`: more CMD_SETTING lines for the start's batch file; `options`:
  // more host options ("--unattended").
  LoggingRun(const std::string& root, const std::string& output, const std::string& display,
             const std::string& settings = "", Line line = Line::kSerial, const std::vector<std::string>& options = {}) {
    std::vector<std::string> arguments = {"--root", root};
    if (line == Line::kSerial) {
      serial_.emplace(u"COM1:");
      if (!serial_->ok()) return;
      arguments.insert(arguments.end(), {"--gps-device", "COM1:=" + serial_->slaveName()});
    } else {
      tcp_.emplace();
      arguments.insert(arguments.end(), {"--gps-tcp", "127.0.0.1:" + std::to_string(tcp_->port())});
    }
    testing_env::MakeDeviceFolder(u"\\Data");
    testing_env::WriteDeviceFile(u"\\Data\\start.pmb",
                                 "PMB\n" + settings +
                                 "CMD_SETTING Log RecordingTime 0 NUMBER\n"
                                 "CMD_SETTING Log RecordingDist 0 NUMBER\n"
                                 "CMD_SCOUT_NEWLOG \\Data\\drive.vgp\n"
                                 "CMD_SCOUT_PATH\n"
                                 "CMD_SCOUT_AUTOMATIC\n"
                                 "CMD_SCOUT_START\n");
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), {"C\\Data", "\\Data\\start.pmb"});
    if (display.empty()) arguments.insert(arguments.begin(), "--headless");
    else arguments.insert(arguments.begin(), {"--screen", "480x640"});
    program_.emplace(arguments, output, display);
  }
  // Waits for the log, sends the whole track and waits until the file holds
  // a record for every fix (however long a busy machine takes to write them).
  bool LogTheTrack(const std::string& vgp) {
    if (!program_ || !program_->Running()) return false;
    if (!WaitFor([&] { return access(vgp.c_str(), F_OK) == 0; }, 120000)) return false;
    for (const std::string& second : TrackSeconds())
      if (!Send(second)) return false;
    return WaitFor([&] {
      struct stat st{};
      return stat(vgp.c_str(), &st) == 0 && st.st_size >= kLogHeaderSize + kPoints * kLogRecordSize;
    }, 60000);
  }
  Program& program() { return *program_; }
  // What the receiver sends (a TCP receiver once the program has connected).
  bool Send(const std::string& bytes) {
    if (serial_) return serial_->Send(bytes), true;
    if (tcp_->client() < 0 && !tcp_->Accept()) return false;
    return tcp_->Send(bytes);
  }

 private:
  std::optional<gpstest::PtyPeer> serial_;
  std::optional<testing_env::LoopbackServer> tcp_;
  std::optional<Program> program_;
};

TEST_F(ProgramTest, ATrackOnTheReceiverIsLoggedAndSigtermKeepsEveryFix) {
  ASSERT_EQ(TrackSeconds().size(), static_cast<size_t>(kPoints));
  LoggingRun run(root_, Output(), "");
  const std::string vgp = Host("\\Data\\drive.vgp");
  ASSERT_TRUE(run.LogTheTrack(vgp)) << ReadHostFile(Output());
  run.program().Signal(SIGTERM);
  EXPECT_EQ(run.program().Wait(10000), 0) << ReadHostFile(Output());

  const LoggedPath path = ReadLoggedPath(u"\\Data\\drive.vgp");
  EXPECT_EQ(path.badRecords, 0);
  ASSERT_EQ(path.paths, 1);
  ASSERT_EQ(path.vertices.size(), static_cast<size_t>(kPoints));
  for (int i = 0; i < kPoints; ++i) {
    SCOPED_TRACE(i);
    MapPoint expected;
    GetMapProjection()->LatLongToMap(Latitude(i), -93.0, expected);
    EXPECT_NEAR(path.vertices[i].position.X, expected.X, 50);  // thousandths of a minute: within 1 m
    EXPECT_NEAR(path.vertices[i].position.Y, expected.Y, 50);
  }
  // The settings were saved on the way out.
  EXPECT_NE(ReadHostFile(Host("\\Windows\\Registry.reg")).find("RecordingDist"), std::string::npos);
}

// A receiver whose last epoch waits for what would end it (a u-blox log whose
// last GLL, the receiver's last sentence, never comes): the program ends
// (SIGTERM, the exit sequence) before the silence that would publish it, and
// the exit publishes that epoch into the log before logging stops, so the
// log holds every epoch the receiver sent whole.
TEST_F(ProgramTest, TheLastEpochWaitingAtTheExitIsLogged) {
  const std::vector<std::string> lines = testing_env::Lines(
      ReadHostFile(std::string(std::getenv("PLOTMARK_SOURCE_DIR")) + "/positioning/pages/testdata/receiver_log.nmea"));
  ASSERT_EQ(lines.size(), 80u);
  std::string epochs;
  for (size_t i = 0; i + 1 < lines.size(); ++i) epochs += lines[i];  // all but the last GLL
  LoggingRun run(root_, Output(), "");
  const std::string vgp = Host("\\Data\\drive.vgp");
  ASSERT_TRUE(WaitFor([&] { return access(vgp.c_str(), F_OK) == 0; }, 120000)) << ReadHostFile(Output());
  run.Send(epochs);
  // Nine epochs logged; the tenth waits for its GLL (or 3 s of silence).
  struct stat st{};
  ASSERT_TRUE(WaitFor([&] {
    return stat(vgp.c_str(), &st) == 0 && st.st_size >= kLogHeaderSize + 9 * kLogRecordSize;
  })) << ReadHostFile(Output());
  run.program().Signal(SIGTERM);
  EXPECT_EQ(run.program().Wait(10000), 0) << ReadHostFile(Output());
  const LoggedPath path = ReadLoggedPath(u"\\Data\\drive.vgp");
  EXPECT_EQ(path.badRecords, 0);
  ASSERT_EQ(path.paths, 1);
  ASSERT_EQ(path.vertices.size(), 10u);
  MapPoint last;
  GetMapProjection()->LatLongToMap(44 + 58.66290 / 60, -(93 + 15.82980 / 60), last);
  EXPECT_NEAR(path.vertices.back().position.Y, last.Y, 50);
}

// A laser range finder on a second pseudo-terminal, started with the program
// (the data folder's settings file asks for it): while a point log runs, a
// reading becomes a point 12.5 m from the vehicle at azimuth 87; a reading
// without an echo only beeps.
TEST_F(ProgramTest, ALaserRangeFinderOnItsPortLogsPointsAwayFromTheVehicle) {
  const std::vector<std::string> seconds = TrackSeconds();
  gpstest::PtyPeer receiver(u"COM1:");
  gpstest::PtyPeer laser(u"COM2:");
  ASSERT_TRUE(receiver.ok());
  ASSERT_TRUE(laser.ok());
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"Log\" \"LaserRangeFinderAutostart\" 1 NUMBER\n"
                               "CMD_SETTING \"Log\" \"LaserRangeFinderPort\" 2 NUMBER\n"
                               "CMD_SETTING \"Log\" \"LaserRangeFinderBaud\" 9600 NUMBER\n");
  testing_env::WriteDeviceFile(u"\\Data\\start.pmb",
                               "PMB\n"
                               "CMD_SCOUT_NEWLOG \\Data\\laser.vgp\n"
                               "CMD_SCOUT_POINTS\n"
                               "CMD_SCOUT_MANUAL\n"
                               "CMD_SCOUT_START\n");
  Program program({"--headless", "--root", root_, "--gps-device", "COM1:=" + receiver.slaveName(), "--gps-device",
                   "COM2:=" + laser.slaveName(), "C\\Data", "\\Data\\start.pmb"},
                  Output());
  ASSERT_TRUE(program.Running());
  const std::string vgp = Host("\\Data\\laser.vgp");
  ASSERT_TRUE(WaitFor([&] { return access(vgp.c_str(), F_OK) == 0; })) << ReadHostFile(Output());
  for (size_t i = 0; i < 3; ++i) receiver.Send(seconds[i]);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  laser.Send("$ABCDE,X,999.0,M,10.0,D\r\n$ABCDE,X,12.5,M,87.0,D\r\n");
  struct stat st{};
  ASSERT_TRUE(WaitFor([&] { return stat(vgp.c_str(), &st) == 0 && st.st_size >= kLogHeaderSize + kLogRecordSize; }))
      << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(Output());

  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(u"\\Data\\laser.vgp");
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(u"\\Data\\laser.vgp");
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.ReadRecords(back));
  std::vector<CMapVertex> points;
  for (CMapObject* object : back.GetObjects())
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) points.push_back(*object->CurrentVertex());
  file.Close();
  ASSERT_EQ(points.size(), 1u);
  // The log keeps the vehicle's position of the third second and, as the
  // point's own place, the position 12.5 m away at azimuth 87.
  const CMapVertex& v = points[0];
  MapPoint vehicle{};
  GetMapProjection()->LatLongToMap(Latitude(2), -93.0, vehicle);
  EXPECT_NEAR(v.position.X, vehicle.X, 50);
  EXPECT_NEAR(v.position.Y, vehicle.Y, 50);
  const MapPoint point = v.GetPosition();
  EXPECT_NEAR(GetMapProjection()->Distance(v.position, point, false), 12.5, 0.05);
  MapPoint expected = v.position;
  GetMapProjection()->OffsetMapPoint(expected, 87.0, 12.5, false);
  EXPECT_NEAR(point.X, expected.X, 2);
  EXPECT_NEAR(point.Y, expected.Y, 2);
}

TEST_F(ProgramTest, ASecondStartOnTheSameRootBringsTheFirstForwardAndEnds) {
  Program first({"--headless", "--root", root_}, Output());
  ASSERT_TRUE(first.Running());
  const std::string socketPath = Host("\\Windows\\plotmark.sock");
  ASSERT_TRUE(WaitFor([&] { return access(socketPath.c_str(), F_OK) == 0; })) << ReadHostFile(Output());
  const std::string secondOutput = out_ + "/second.txt";
  Program second({"--headless", "--root", root_}, secondOutput);
  EXPECT_EQ(second.Wait(10000), 0);
  EXPECT_NE(ReadHostFile(secondOutput).find("brought forward"), std::string::npos) << ReadHostFile(secondOutput);
  // "M" allows a second instance.
  Program third({"--headless", "--root", root_, "M", "--quit-after", "1"}, out_ + "/third.txt");
  EXPECT_EQ(third.Wait(10000), 0);
  first.Signal(SIGINT);
  EXPECT_EQ(first.Wait(10000), 0) << ReadHostFile(Output());
}

// A program started with hang-ups ignored (as nohup starts it) outlives the
// terminal it was started from: after a SIGHUP it still answers a later
// start, and SIGTERM then ends it with its exit, as the first signal it took.
TEST_F(ProgramTest, AProgramStartedUnderNohupOutlivesAHangUp) {
  testing_env::Process first("/usr/bin/nohup", {PLOTMARK_PROGRAM, "--headless", "--root", root_}, Output());
  ASSERT_TRUE(first.Running());
  const std::string socketPath = Host("\\Windows\\plotmark.sock");
  ASSERT_TRUE(WaitFor([&] { return access(socketPath.c_str(), F_OK) == 0; }, 60000)) << ReadHostFile(Output());
  first.Signal(SIGHUP);
  const std::string secondOutput = out_ + "/second.txt";
  Program second({"--headless", "--root", root_}, secondOutput);
  EXPECT_EQ(second.Wait(30000), 0);
  EXPECT_NE(ReadHostFile(secondOutput).find("brought forward"), std::string::npos) << ReadHostFile(secondOutput);
  first.Signal(SIGTERM);
  EXPECT_EQ(first.Wait(30000), 0) << ReadHostFile(Output());
  EXPECT_EQ(ReadHostFile(Output()).find("a second signal"), std::string::npos) << ReadHostFile(Output());
  EXPECT_NE(access(socketPath.c_str(), F_OK), 0);
}

// Start-up clears what saves cut short left anywhere below the data folder,
// and finishes a shapefile set's commit note only on that set's own files: a
// foreign note (from a card or a copied folder) that names other files of
// its folder changes none of them.
TEST_F(ProgramTest, StartUpSweepsCutSavesBelowTheDataFolderAndHonoursOnlyOwnNotes) {
  const std::string folder = Host("\\Plotmark Data");
  const std::string layers = folder + "/Field 1/Layers";
  std::filesystem::create_directories(layers);
  const std::string cut = layers + "/" + platform::MakeTemporaryFileName("boundary.dbf");
  std::ofstream(cut) << "cut short";
  std::ofstream(folder + "/drive.vgp") << "the user's log";
  std::ofstream(folder + "/drive_arc.dbf") << "the user's table";
  std::ofstream(folder + "/batch.pmb") << "a batch file";
  std::ofstream(folder + "/drive.shp.commit") << "-\tdrive.vgp\nbatch.pmb\tdrive_arc.dbf\n";

  // "C" names the data folder.
  Program program({"--headless", "--root", root_, "C\\Plotmark Data", "--quit-after", "1"}, Output());
  ASSERT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
  EXPECT_NE(ReadHostFile(Output()).find("Plotmark Data"), std::string::npos) << ReadHostFile(Output());
  EXPECT_FALSE(std::filesystem::exists(cut));
  EXPECT_EQ(ReadHostFile(folder + "/drive.vgp"), "the user's log");
  EXPECT_EQ(ReadHostFile(folder + "/drive_arc.dbf"), "the user's table");
  EXPECT_EQ(ReadHostFile(folder + "/batch.pmb"), "a batch file");
  EXPECT_FALSE(std::filesystem::exists(folder + "/drive.shp.commit"));
}

// What cuts left in My Documents and the folders below it, where grids,
// prescriptions and logs are saved, is put away at start-up as below the data
// folder: a save's temporary file goes, a grid's outputs whose commit note
// was written are put in place, those cut before it stay as they were (and
// the user is told), and the grid tool's temporary layer in the data folder goes.
TEST_F(ProgramTest, StartUpPutsAwayWhatCutsLeftInMyDocumentsAndTheGridsTemporaryLayer) {
  const std::string documents = Host("\\My Documents");
  std::filesystem::create_directories(documents + "/Rx");
  std::filesystem::create_directories(documents + "/Scouting");
  std::filesystem::create_directories(Host("\\Data"));
  const std::string temporary = documents + "/Rx/" + platform::MakeTemporaryFileName("rx.lgd");
  std::ofstream(temporary) << "cut short";
  struct Case {
    const char* folder;
    const char* note;  // the note's first line
    const char* stands;  // what each output holds after the start
  };
  const Case cases[] = {{"", "commit", "new"}, {"/Scouting", "begin", "old"}};
  for (const Case& c : cases) {
    const std::string folder = documents + c.folder;
    std::string note = std::string(c.note) + "\n";
    for (const char* file : {"north_GridPt.shp", "north_GridPt.dbf", "north_Grid.mif"}) {
      std::ofstream(folder + "/" + file) << "old";
      std::ofstream(folder + "/" + file + ".part") << "new";
      note += std::string(file) + ".part\t" + file + "\n";
    }
    std::ofstream(folder + "/north_Grid.sets.commit") << note;
  }
  std::vector<std::string> layer;
  for (const char* ext : {".vdt", ".gpe", ".lgd"}) {
    layer.push_back(Host("\\Data\\__tmplyr") + ext);
    std::ofstream(layer.back()) << "the tool's";
  }

  Program program({"--headless", "--root", root_, "C\\Data", "--quit-after", "1"}, Output());
  ASSERT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
  const std::string output = ReadHostFile(Output());
  EXPECT_FALSE(std::filesystem::exists(temporary));
  for (const std::string& file : layer) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const Case& c : cases) {
    const std::string folder = documents + c.folder;
    SCOPED_TRACE(folder);
    for (const char* file : {"north_GridPt.shp", "north_GridPt.dbf", "north_Grid.mif"})
      EXPECT_EQ(ReadHostFile(folder + "/" + file), c.stands) << file;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".commit") == std::string::npos) << name;
    }
  }
  const size_t told = output.find("cut short and was not made; the earlier files, if any, are kept:");
  ASSERT_NE(told, std::string::npos) << output;
  EXPECT_NE(output.find("\\My Documents\\Scouting\\north_GridPt.shp", told), std::string::npos) << output;
  EXPECT_EQ(output.find("\\My Documents\\north_GridPt.shp", told), std::string::npos) << output;
}

// A shapefile save cut short in the record-keeping folders (a job's export in
// the project's Jobs folder, one in Completed) is sorted out by the next
// start: cut after its commit note the new set stands, cut before it the old
// one, whole as GDAL reads it, with nothing of the cut save left; a save
// rolled back is named to the user as not made.
TEST_F(ProgramTest, StartUpFinishesOrRollsBackCutShapefileSavesInTheRecordKeepingFolders) {
  const CString project = u"\\KSPMData\\10000000.prj";
  CReadOnlyLayer two(nullptr), three(nullptr);
  for (int i = 0; i < 3; ++i) {
    MapPoint at{};
    GetMapProjection()->LatLongToMap(45.0 + 0.01 * i, -93.0, at);
    if (i < 2) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, at);
    three.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, at);
  }
  struct Case {
    const char16_t* folder;
    int cut;  // the durable steps of the commit made before the cut
    int features;
    bool told;
  };
  // The commit's steps: five parts, the table synced, then the note.
  const Case cases[] = {{u"\\Jobs", 7, 3, false}, {u"\\Jobs\\Completed", 6, 2, true}};
  for (const Case& c : cases) {
    const CString folder = project + c.folder;
    testing_env::MakeDeviceFolder(folder);
    const CString set = folder + u"\\field_pts.shp";
    CShapeFile file(nullptr);
    ASSERT_TRUE(file.WritePoints(set, two, kObjectPoint, 0));
    SetShapefileCommitCut(c.cut - 1);
    bool cutShort = false;
    try {
      file.WritePoints(set, three, kObjectPoint, 0);
    } catch (...) {
      cutShort = true;
    }
    SetShapefileCommitCut(-1);
    ASSERT_TRUE(cutShort);
    ASSERT_TRUE(std::filesystem::exists(Host(platform::ToUtf8((set + u".part").view()).c_str())));
  }
  const std::string output = StartOverRecordKeeping();
  ASSERT_FALSE(HasFailure());
  for (const Case& c : cases) {
    const std::string folder = Host(platform::ToUtf8((project + c.folder).view()).c_str());
    SCOPED_TRACE(folder);
    std::string out;
    EXPECT_EQ(testing_env::RunCommand("ogrinfo -ro -al -so '" + folder + "/field_pts.shp' 2>&1", &out), 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("Feature Count: " + std::to_string(c.features)), std::string::npos) << out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".commit") == std::string::npos) << name;
    }
    const std::string told = "cut short and was not made; the earlier files, if any, are kept:";
    const size_t at = output.find(told);
    const bool named = at != std::string::npos &&
                       output.find(platform::ToUtf8((project + c.folder + u"\\field_pts.shp").view()), at) != std::string::npos;
    EXPECT_EQ(named, c.told) << output;
  }
}

// A job's finish cut short is put away by the next start: one cut after its
// commit is carried out (the job finished in Completed, nothing of it left in
// Jobs), one cut before is rolled back (the job unfinished in Jobs as it was,
// nothing of it in Completed), and the user is told of both. The temporaries
// of cut saves in the project folder, Jobs and Completed go; a user's file
// that only looks like one stays.
TEST_F(ProgramTest, StartUpPutsAwayCutFinishesAndTheTemporariesInTheRecordKeepingFolders) {
  const std::string project = Host("\\KSPMData\\10000000.prj");
  const std::string jobs = project + "/Jobs", completed = jobs + "/Completed";
  std::filesystem::create_directories(completed);
  for (const std::string job : {"Field1", "Field2"}) {
    std::ofstream(jobs + "/" + job + ".vop") << "working " << job;
    std::ofstream(jobs + "/" + job + ".vgp") << "log " << job;
    std::ofstream(completed + "/" + job + ".vgp.finish.part") << "log " << job;
    std::ofstream(completed + "/" + job + ".vop.finish.part") << "finished " << job;
    std::ofstream(jobs + "/" + job + ".vop.commit")
        << (job == "Field1" ? "commit\n" : "prepared\n") << "job\t" << job << "\t" << job << "\n"
        << "copy\tCompleted\\" << job << ".vgp.finish.part\tCompleted\\" << job << ".vgp\n"
        << "copy\tCompleted\\" << job << ".vop.finish.part\tCompleted\\" << job << ".vop\n"
        << "remove\t" << job << ".vop\nremove\t" << job << ".vgp\n";
  }
  std::vector<std::string> temporaries;
  for (const std::string& folder : {project, jobs, completed})
    for (const char* file : {"lastop.xml", "Field3.vop", "Field3_poly.shp.part", "Field3_poly.shp.commit"}) {
      temporaries.push_back(folder + "/" + platform::MakeTemporaryFileName(file));
      std::ofstream(temporaries.back()) << "cut short";
    }
  std::ofstream(jobs + "/notes.tmp-abcdef") << "the user's own";
  const std::string output = StartOverRecordKeeping();
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(ReadHostFile(completed + "/Field1.vop"), "finished Field1");
  EXPECT_EQ(ReadHostFile(completed + "/Field1.vgp"), "log Field1");
  EXPECT_FALSE(std::filesystem::exists(jobs + "/Field1.vop"));
  EXPECT_FALSE(std::filesystem::exists(jobs + "/Field1.vgp"));
  EXPECT_EQ(ReadHostFile(jobs + "/Field2.vop"), "working Field2");
  EXPECT_EQ(ReadHostFile(jobs + "/Field2.vgp"), "log Field2");
  EXPECT_FALSE(std::filesystem::exists(completed + "/Field2.vop"));
  EXPECT_FALSE(std::filesystem::exists(completed + "/Field2.vgp"));
  for (const std::string& folder : {jobs, completed})
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name.find(".part") == std::string::npos && name.find(".commit") == std::string::npos) << name;
    }
  for (const std::string& temporary : temporaries) EXPECT_FALSE(std::filesystem::exists(temporary)) << temporary;
  EXPECT_EQ(ReadHostFile(jobs + "/notes.tmp-abcdef"), "the user's own");
  const size_t done = output.find("A job's finish was cut short; it has been completed:");
  ASSERT_NE(done, std::string::npos) << output;
  EXPECT_NE(output.find("Field1.vop", done), std::string::npos) << output;
  const size_t undone = output.find("before it was made; the job stays unfinished:");
  ASSERT_NE(undone, std::string::npos) << output;
  EXPECT_NE(output.find("Field2.vop", undone), std::string::npos) << output;
}

// A first project made by a program killed before its exit saved the
// registry: the registry names no record-keeping root, and the next start
// puts away what cut saves left in the default root all the same.
TEST_F(ProgramTest, StartUpPutsAwayCutSavesInTheDefaultRootThatTheRegistryDoesNotName) {
  const std::string bounds = Host("\\KSPMData\\10000000.prj\\FieldBounds");
  std::filesystem::create_directories(bounds);
  const std::string temporary = bounds + "/" + platform::MakeTemporaryFileName("boundary.dbf.part");
  std::ofstream(temporary) << "cut short";
  std::ofstream(bounds + "/boundary.shp.part") << "part";
  std::ofstream(bounds + "/boundary.shp.commit") << "prepared\n";
  Program program({"--headless", "--root", root_, "--quit-after", "1"}, Output());
  ASSERT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
  for (const auto& entry : std::filesystem::directory_iterator(bounds))
    EXPECT_TRUE(false) << entry.path().filename().string() << " stays\n" << ReadHostFile(Output());
}

// A finish cut after its files were in place and before its job was queued
// for sync (the note still says so) is queued by the next start, once; a
// second start, and a cut that came after the package was made, queue
// nothing more.
TEST_F(ProgramTest, AFinishedJobThatACutLeftUnqueuedIsQueuedForSyncOnceByTheNextStart) {
  const std::string jobs = Host("\\KSPMData\\10000000.prj\\Jobs"), completed = jobs + "/Completed";
  std::filesystem::create_directories(completed);
  std::ofstream(completed + "/Field1.vop") << "<vop/>";
  std::ofstream(completed + "/Field1.vgp") << "log";
  const std::string note = "commit\njob\tField1\tField1\nremove\tField1.vop\nremove\tField1.vgp\nqueue\t305419896\n";
  std::ofstream(jobs + "/Field1.vop.commit") << note;
  const auto packages = [&] {
    std::vector<std::string> zips;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Host("\\KSPMData")))
      if (entry.path().extension() == ".zip") zips.push_back(entry.path().filename().string());
    return zips;
  };
  std::string output = StartOverRecordKeeping();
  ASSERT_FALSE(HasFailure());
  std::vector<std::string> zips = packages();
  ASSERT_EQ(zips.size(), 1u) << output;
  EXPECT_TRUE(zips[0].ends_with("_12345678.zip")) << zips[0];
  EXPECT_FALSE(std::filesystem::exists(jobs + "/Field1.vop.commit"));
  EXPECT_EQ(output.find("could not be packed"), std::string::npos) << output;
  // Again with nothing to do; then a note a cut left after its package was
  // made. The device keeps the registry its last exit saved.
  const auto start = [&] {
    Program program({"--headless", "--root", root_, "--quit-after", "1"}, Output());
    EXPECT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
    return ReadHostFile(Output());
  };
  start();
  EXPECT_EQ(packages().size(), 1u);
  std::ofstream(jobs + "/Field1.vop.commit") << note;
  output = start();
  EXPECT_EQ(packages(), zips) << output;
  EXPECT_FALSE(std::filesystem::exists(jobs + "/Field1.vop.commit"));
}

// What restructures of attribute tables cut short left is sorted out at
// start-up: beside its table the rebuilt copy goes; with the table missing a
// whole copy becomes the table (read back by GDAL), and a copy that is not
// whole, like any other file, stays.
TEST_F(ProgramTest, StartUpSortsOutTheCopiesOfCutTableRestructures) {
  const CString layers = u"\\Plotmark Data\\Field 1\\Layers";
  testing_env::MakeDeviceFolder(layers);
  const auto makeTable = [&](const CString& path, int records) {
    CDbfFile table;
    table.SetPath(path);
    ASSERT_TRUE(table.AddField(DBF_CHARACTER, 12, u"NAME") && table.AddField(DBF_NUMERIC, 15, u"RATE") &&
                table.Create());
    for (int i = 1; i <= records; ++i) {
      ASSERT_TRUE(table.BlankRecord() && table.PutText(1, u"zone") && table.PutNumber(2, 10.0 * i));
      ASSERT_GT(table.AppendRecord(), 0);
    }
    table.Close();
  };
  makeTable(layers + u"\\kept.dbf", 2);
  makeTable(layers + u"\\kept.dbf.tmp", 3);
  makeTable(layers + u"\\renamed.dbf.tmp", 3);
  makeTable(layers + u"\\cut.dbf.tmp", 3);
  const std::string cut = Host("\\Plotmark Data\\Field 1\\Layers\\cut.dbf.tmp");
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) - 10);  // inside the last record
  const std::string notes = Host("\\Plotmark Data\\notes.dbf.tmp");
  std::ofstream(notes) << "the user's notes";
  const std::string other = Host("\\Plotmark Data\\other.tmp");
  std::ofstream(other) << "the user's file";
  const std::string kept = ReadHostFile(Host("\\Plotmark Data\\Field 1\\Layers\\kept.dbf"));
  const std::string whole = ReadHostFile(Host("\\Plotmark Data\\Field 1\\Layers\\renamed.dbf.tmp"));
  const std::string cutBytes = ReadHostFile(cut);

  Program program({"--headless", "--root", root_, "C\\Plotmark Data", "--quit-after", "1"}, Output());
  ASSERT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
  const std::string folder = Host("\\Plotmark Data\\Field 1\\Layers");
  EXPECT_EQ(ReadHostFile(folder + "/kept.dbf"), kept);
  EXPECT_FALSE(std::filesystem::exists(folder + "/kept.dbf.tmp"));
  EXPECT_EQ(ReadHostFile(folder + "/renamed.dbf"), whole);
  EXPECT_FALSE(std::filesystem::exists(folder + "/renamed.dbf.tmp"));
  std::string table;
  EXPECT_EQ(testing_env::RunCommand("ogrinfo -ro -al '" + folder + "/renamed.dbf'", &table), 0) << table;
  EXPECT_NE(table.find("Feature Count: 3"), std::string::npos) << table;
  EXPECT_NE(table.find("RATE (Real) = 30"), std::string::npos) << table;
  EXPECT_EQ(ReadHostFile(cut), cutBytes);
  EXPECT_FALSE(std::filesystem::exists(folder + "/cut.dbf"));
  EXPECT_EQ(ReadHostFile(notes), "the user's notes");
  EXPECT_EQ(ReadHostFile(other), "the user's file");
}

// A batch file named on the command line, with the data folder left at ".":
// a bare name and a name right in the root make their logs there.
TEST_F(ProgramTest, ABatchFilesBareAndRootNamesLogInTheRootWhileTheDataFolderIsDot) {
  std::ofstream(Host("\\run.pmb"), std::ios::binary)
      << "PMB1\r\nCMD_SCOUT_NEWLOG first%1.vgp\r\nCMD_SCOUT_NEWLOG \\second%1.vgp\r\n";
  Program program({"--headless", "--unattended", "--root", root_, "\\run.pmb", "7"}, Output());
  const auto made = [&] {
    return std::filesystem::exists(Host("\\first7.vgp")) && std::filesystem::exists(Host("\\second7.vgp"));
  };
  EXPECT_TRUE(WaitFor(made, 60000)) << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(60000), 0) << ReadHostFile(Output());
  EXPECT_EQ(ReadHostFile(Output()).find("may only use files"), std::string::npos) << ReadHostFile(Output());
}

// A batch file named on the command line runs quietly, whatever its first
// line says: one written by hand with "pmb1" on top runs its lines (the
// first line itself never runs).
TEST_F(ProgramTest, ACommandLineBatchFileRunsWhateverItsFirstLineSays) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\hand.pmb", "pmb1\nCMD_SCOUT_NEWLOG \\Data\\hand.vgp\nCMD_TERMINATE\n");
  // Should the file not run, the program ends by itself.
  Program program({"--headless", "--root", root_, "--quit-after", "20", "C\\Data", "\\Data\\hand.pmb"}, Output());
  EXPECT_EQ(program.Wait(60000), 0) << ReadHostFile(Output());
  EXPECT_TRUE(std::filesystem::exists(Host("\\Data\\hand.vgp"))) << ReadHostFile(Output());
}

// The same batch file run twice, headless, without --unattended: at the
// second run its new log's name is the first run's log, and with no one to
// answer "Overwrite this file?" the program answers No (the line has no /O):
// the first log stays whole, and the output says what was answered and kept.
TEST_F(ProgramTest, ABatchFileRunAgainWithNoOneToAnswerKeepsTheFirstRunsLog) {
  const std::string vgp = Host("\\Data\\drive.vgp");
  {
    LoggingRun first(root_, Output(), "");
    ASSERT_TRUE(first.LogTheTrack(vgp)) << ReadHostFile(Output());
    first.program().Signal(SIGTERM);
    ASSERT_EQ(first.program().Wait(60000), 0) << ReadHostFile(Output());
  }
  const std::string logged = ReadHostFile(vgp);
  ASSERT_EQ(ReadLoggedPath(u"\\Data\\drive.vgp").vertices.size(), static_cast<size_t>(kPoints));
  const std::string output = out_ + "/second-run.txt";
  LoggingRun again(root_, output, "");
  ASSERT_TRUE(WaitFor([&] { return ReadHostFile(output).find("Overwrite this file?") != std::string::npos; }, 120000))
      << ReadHostFile(output);
  again.program().Signal(SIGTERM);
  EXPECT_EQ(again.program().Wait(60000), 0) << ReadHostFile(output);
  const std::string after = ReadHostFile(vgp);
  EXPECT_TRUE(after == logged) << "the first log of " << logged.size() << " bytes now holds " << after.size();
  EXPECT_NE(ReadHostFile(output).find("answered No, kept: \\Data\\drive.vgp"), std::string::npos)
      << ReadHostFile(output);
}

// A hand-written "autostart.pmb" in the data folder whose last line has no
// line end: the start runs that line too, and its log is made.
TEST_F(ProgramTest, AnAutostartFileWhoseLastLineHasNoLineEndRunsThatLine) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\autostart.pmb", "PMB\r\nCMD_SCOUT_PATH\r\nCMD_SCOUT_NEWLOG \\Data\\north.vgp");
  Program program({"--headless", "--unattended", "--root", root_, "C\\Data"}, Output());
  EXPECT_TRUE(WaitFor([&] { return std::filesystem::exists(Host("\\Data\\north.vgp")); }, 60000))
      << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(60000), 0) << ReadHostFile(Output());
  EXPECT_EQ(ReadHostFile(Output()).find("without a line end"), std::string::npos) << ReadHostFile(Output());
}

// A receiver unplugged and plugged back in ten times: its device name leads
// through a link to whichever pseudo-terminal is plugged in, as a udev name
// follows a USB receiver. Each time it is plugged in for 2.5 s and sends ten
// epochs at 10 Hz; it is pulled out once that time is up and the line holds
// no byte it sent (or 4 s later). The program must find it again each time
// by itself, within about a second, and print every epoch it sent, once: the
// last fix before an unplugging is not printed again after it.
TEST_F(ProgramTest, AReceiverRepluggedTenTimesLosesNoEpochSentWhilePluggedIn) {
  constexpr int kSpells = 10, kEpochsPerSpell = 10;
  constexpr auto kPluggedIn = std::chrono::milliseconds(2500);
  constexpr double kStep = 0.0001;
  const std::vector<std::string> epochs =
      testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kSpells * kEpochsPerSpell, kStep, 10));
  ASSERT_EQ(epochs.size(), static_cast<size_t>(kSpells * kEpochsPerSpell));
  const std::string link = out_ + "/receiver";
  auto device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  Program program({"--headless", "--root", root_, "--gps-device", "COM1:=" + link, "--gps-source", "receiver", "--gps",
                   "600"},
                  Output());
  // How often the program printed each epoch, by its place on the track.
  const auto printed = [&] {
    std::vector<int> seen(epochs.size(), 0);
    std::istringstream lines(ReadHostFile(Output()));
    for (std::string line; std::getline(lines, line);) {
      double time = 0, latitude = 0;
      if (std::sscanf(line.c_str(), "fix %lf lat %lf", &time, &latitude) != 2) continue;
      const long i = std::lround((latitude - 45.0) / kStep);
      if (i >= 0 && i < static_cast<long>(seen.size())) ++seen[static_cast<size_t>(i)];
    }
    return seen;
  };
  // The program is up and reading before the first unplugging.
  device->Send(epochs[0]);
  ASSERT_TRUE(WaitFor([&]() -> bool { return printed()[0] > 0; }, 60000)) << ReadHostFile(Output());
  for (int spell = 0; spell < kSpells; ++spell) {
    SCOPED_TRACE(spell);
    const auto pluggedIn = std::chrono::steady_clock::now();
    if (spell > 0) {
      device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
      ASSERT_TRUE(device->ok());
      ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
    }
    for (int i = spell == 0 ? 1 : 0; i < kEpochsPerSpell; ++i) {
      device->Send(epochs[static_cast<size_t>(spell * kEpochsPerSpell + i)]);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::this_thread::sleep_until(pluggedIn + kPluggedIn);
    device->WaitUntilTaken(4000);
    // Pulled out: the terminal hangs up and its name goes away, for a moment.
    device.reset();
    ASSERT_EQ(unlink(link.c_str()), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // What was taken off the line goes on to be printed.
  WaitFor([&]() -> bool { return printed().back() > 0; }, 10000);
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(Output());
  const std::vector<int> seen = printed();
  std::string missing, again;
  for (size_t i = 0; i < seen.size(); ++i) {
    if (seen[i] == 0) missing += " " + std::to_string(i);
    if (seen[i] > 1) again += " " + std::to_string(i) + " (" + std::to_string(seen[i]) + " times)";
  }
  EXPECT_EQ(missing, "") << "epochs never printed\n" << ReadHostFile(Output());
  EXPECT_EQ(again, "") << "epochs printed more than once\n" << ReadHostFile(Output());
}

// A receiver pulled out and plugged straight back in, which then stays silent
// until the program gives the fix up as lost (9 s): its last fix before the
// unplugging is printed once, never again with its old time at the silence's
// 3 s and 6 s; the epoch it sends next is printed.
TEST_F(ProgramTest, AReceiverPluggedBackInIsNotGivenItsLastFixAgain) {
  const std::vector<std::string> epochs = testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(2, 0.0001));
  ASSERT_EQ(epochs.size(), 2u);
  const std::string link = out_ + "/receiver";
  auto device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  Program program({"--headless", "--root", root_, "--gps-device", "COM1:=" + link, "--gps-source", "receiver", "--gps",
                   "600"},
                  Output());
  const auto count = [&](const std::string& what) {
    const std::string said = ReadHostFile(Output());
    long n = 0;
    for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1)) ++n;
    return n;
  };
  const std::string first = "lat 45.0000000000", second = "lat 45.0001000000";
  device->Send(epochs[0]);
  ASSERT_TRUE(WaitFor([&] { return count(first) > 0; }, 60000)) << ReadHostFile(Output());
  device.reset();
  ASSERT_EQ(unlink(link.c_str()), 0);
  device = std::make_unique<gpstest::PtyPeer>(u"COM9:");
  ASSERT_TRUE(device->ok());
  ASSERT_EQ(symlink(device->slaveName().c_str(), link.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return count("GPS lost") > 0; }, 60000)) << ReadHostFile(Output());
  device->Send(epochs[1]);
  EXPECT_TRUE(WaitFor([&] { return count(second) > 0; }, 60000)) << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(Output());
  EXPECT_EQ(count(first), 1) << ReadHostFile(Output());
  EXPECT_EQ(count(second), 1) << ReadHostFile(Output());
}

// A save that the storage did not confirm (the sync of its folder after the
// rename fails) leaves the file whole under its name, the program goes on,
// and the user is told once, naming the file: here the settings saved on the
// way out, the run's last sync.
TEST_F(ProgramTest, ASaveTheStorageDidNotConfirmIsSaidOnceNamingTheFile) {
  const auto run = [&](const std::string& fault) {
    Program program({"--headless", "--root", root_, "--quit-after", "1"}, Output(), "", {"PLOTMARK_FAULT=" + fault});
    EXPECT_EQ(program.Wait(30000), 0) << ReadHostFile(Output());
    return ReadHostFile(Output());
  };
  run("count");  // the first start installs the program's own files
  const std::string counted = run("count");
  const size_t at = counted.find(" sync ");
  ASSERT_NE(at, std::string::npos) << counted;
  const long syncs = std::atol(counted.c_str() + at + 6);
  ASSERT_GT(syncs, 0);
  const std::string said = run("sync:" + std::to_string(syncs));
  const std::string line =
      "plotmark: A file was saved, but the storage did not confirm it (error 29); a power cut may still lose it: "
      "\\Windows\\Registry.reg\n";
  const size_t first = said.find(line);
  EXPECT_NE(first, std::string::npos) << said;
  EXPECT_EQ(said.find(line, first + 1), std::string::npos) << said;
  EXPECT_NE(ReadHostFile(Host("\\Windows\\Registry.reg")).find("RecordingDist"), std::string::npos);
}

// The vehicle-location link, switched on in the data folder's settings file,
// reports each fix to the fleet server with the receiver's own latitude and
// longitude, to the last of its nine decimals.
TEST_F(ProgramTest, TheLinkReportsTheReceiversOwnLatitudeAndLongitude) {
  link_test::LinkServer fleet(testing_env::MakeTempFolder("fleet"));
  gpstest::PtyPeer receiver(u"COM1:");
  ASSERT_TRUE(receiver.ok());
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"Log\" \"UseAVL\" 1 NUMBER\n"
                               "CMD_SETTING \"Log\" \"AVLHost\" \"127.0.0.1:" +
                                   std::to_string(fleet.port()) +
                                   "\" STRING\n"
                                   "CMD_SETTING \"Log\" \"AVLID\" \"Tractor 7\" STRING\n");
  Program program({"--headless", "--root", root_, "--gps-device", "COM1:=" + receiver.slaveName(), "C\\Data"},
                  Output());
  ASSERT_GE(fleet.WaitClient(60000), 0) << ReadHostFile(Output());
  // 52.1 N, 5.2 E.
  receiver.Send(gpstest::Nmea("GPGGA,120000.00,5206.000000,N,00512.000000,E,1,08,0.9,10.0,M,45.0,M,,") +
                gpstest::Nmea("GPRMC,120000.00,A,5206.000000,N,00512.000000,E,0.0,0.0,100324,,,A"));
  const std::string report = fleet.ReadClientLine(30000);
  EXPECT_EQ(report.substr(0, 30), "$AVL,5.200000000,52.100000000,") << report << "\n" << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(Output());
}

// Linux names no device maker: the host option stands in, and the device
// tests read it before the settings take their defaults.
TEST_F(ProgramTest, TheDeviceMakerOptionMakesATerravueDevice) {
  Program program({"--headless", "--root", root_, "--device-maker", "Terravue T41", "--gps", "1"}, Output());
  EXPECT_EQ(program.Wait(10000), 0);
  const std::string said = ReadHostFile(Output());
  EXPECT_NE(said.find("GPS port:        COM2: at 57600 baud"), std::string::npos) << said;
}

TEST_F(ProgramTest, ARootThatCannotBeUsedEndsWithOneClearLine) {
  const std::string notAFolder = out_ + "/plain-file";
  std::ofstream(notAFolder) << "x";
  Program program({"--headless", "--root", notAFolder}, Output());
  EXPECT_EQ(program.Wait(10000), 1);
  const std::string said = ReadHostFile(Output());
  EXPECT_NE(said.find("plotmark: the device root"), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

using testing_env::XvfbServer;

// A display that cannot be reached is said to be so, and the program runs
// without a window rather than with windows nobody sees.
TEST_F(ProgramTest, AnXServerThatCannotBeReachedLeavesTheProgramWithoutAWindowAndSaysSo) {
  // Servers that choose their own display take the lowest free number: none
  // serves this one.
  const std::string gone = ":64999";
  ASSERT_NE(access("/tmp/.X11-unix/X64999", F_OK), 0);
  const std::string list = out_ + "/windows.txt";
  Program program({"--root", root_, "--screen", "480x640", "--quit-after", "1"}, Output(), gone,
                  {"PLOTMARK_WINDOW_LIST=" + list});
  EXPECT_EQ(program.Wait(60000), 0) << ReadHostFile(Output());
  EXPECT_NE(ReadHostFile(Output()).find("the display did not open"), std::string::npos) << ReadHostFile(Output());
  EXPECT_EQ(access(list.c_str(), F_OK), -1) << ReadHostFile(list);
}

// The real program in its window on an X server: File > Exit, clicked with
// xdotool where the menu shows it, ends the program in order.
TEST_F(ProgramTest, UnderXvfbTheExitItemOfTheFileMenuEndsTheProgram) {
  XvfbServer x11;
  ASSERT_TRUE(x11.up) << "Xvfb did not start";
  const std::string& display = x11.display;
  Program program({"--root", root_, "--screen", "480x640"}, Output(), display);
  const std::string found = x11.WaitForWindow(120000);  // the sanitizer build starts slowly on a busy machine
  const bool shown = !found.empty();
  EXPECT_TRUE(shown) << ReadHostFile(Output());
  if (shown) {
    // Where the menu shows: "File" is the bar's first item; Exit the File
    // menu's last, below eight items and three separators.
    const int bar = 26;
    const int row = platform::gdi::FontLineHeight(nullptr) + 6;
    const int exitY = bar + 1 + 8 * row + 3 * 8 + row / 2;
    std::string out;
    const std::string x = "DISPLAY=" + display + " timeout 60 xdotool ";
    // A slow start may miss a click: open the menu and click Exit until the
    // program ends (a click on the page below does nothing).
    int status = -1;
    for (int attempt = 0; attempt < 6 && status < 0; ++attempt) {
      // The window is looked up again each time: a slow start may replace the first one.
      std::string windows;
      testing_env::RunCommand(x + "search --onlyvisible --name .", &windows);
      const std::string window = windows.empty() ? found : windows.substr(0, windows.find('\n'));
      testing_env::RunCommand(x + "mousemove --window " + window + " 8 " + std::to_string(bar / 2) +
                                            " click 1 sleep 1 mousemove --window " + window + " 20 " +
                                            std::to_string(exitY) + " click 1",
                              &out);
      status = program.Wait(2000);
    }
    EXPECT_EQ(status, 0) << ReadHostFile(Output());
    EXPECT_FALSE(ReadHostFile(Host("\\Windows\\Registry.reg")).empty());
  }
}

// A signal (a shutdown, a service stop) while a log runs on the screen: the
// exit asks no one ("Export Log File?" is cancelled, so the export is left to
// ask at the log's next close), ends on its own, and its saves are done.
TEST_F(ProgramTest, UnderXvfbSigtermWhileALogRunsEndsWithoutWaitingForAnAnswer) {
  XvfbServer x11;
  ASSERT_TRUE(x11.up) << "Xvfb did not start";
  LoggingRun run(root_, Output(), x11.display);
  const std::string vgp = Host("\\Data\\drive.vgp");
  ASSERT_TRUE(run.LogTheTrack(vgp)) << ReadHostFile(Output());
  run.program().Signal(SIGTERM);
  // Before, the program waited for a person on the export question for ever.
  EXPECT_EQ(run.program().Wait(120000), 0) << ReadHostFile(Output());
  EXPECT_NE(ReadHostFile(Host("\\Windows\\Registry.reg")).find("RecordingDist"), std::string::npos);
  const LoggedPath path = ReadLoggedPath(u"\\Data\\drive.vgp");
  EXPECT_EQ(path.badRecords, 0);
  EXPECT_EQ(path.paths, 1);
  EXPECT_EQ(path.vertices.size(), static_cast<size_t>(kPoints));
  // Nothing exported that no one confirmed: the export mark stays.
  EXPECT_NE(ReadHostFile(Host("\\Data\\drive.gpe")).find("ExportPending=1"), std::string::npos)
      << ReadHostFile(Host("\\Data\\drive.gpe")) << ReadHostFile(Output());
  for (const auto& entry : std::filesystem::directory_iterator(Host("\\Data")))
    EXPECT_NE(entry.path().extension(), ".shp") << entry.path();
}

// A second signal ends the exit at once, after the log is on the medium:
// whichever signal the program was still in, the log is whole.
TEST_F(ProgramTest, ASecondSignalEndsTheProgramAtOnceWithTheLogWhole) {
  LoggingRun run(root_, Output(), "");
  const std::string vgp = Host("\\Data\\drive.vgp");
  ASSERT_TRUE(run.LogTheTrack(vgp)) << ReadHostFile(Output());
  run.program().Signal(SIGTERM);
  run.program().Signal(SIGINT);
  const int status = run.program().Wait(120000);
  // 128 + the signal taken second (pending signals are taken lowest number
  // first) when that one ended it, 0 when the exit was done first.
  EXPECT_TRUE(status == 128 + SIGINT || status == 128 + SIGTERM || status == 0) << status << "\n"
                                                                                 << ReadHostFile(Output());
  const LoggedPath path = ReadLoggedPath(u"\\Data\\drive.vgp");
  EXPECT_EQ(path.badRecords, 0);
  EXPECT_EQ(path.vertices.size(), static_cast<size_t>(kPoints));
}

// The program ended by a signal while a log ran, started again, the log
// reopened and closed: the log's records are offered for export (here the
// settings say always, as MapInfo files) whichever way the first run ended. A
// kill never reaches the exit's close, so the offer comes at the next close.
TEST_F(ProgramTest, ALogLeftByASignalIsExportedWhenItNextCloses) {
  const struct {
    int signal;
    bool exportedAtExit;  // the exit sequence ran and closed the log
  } cases[] = {{SIGKILL, false}, {SIGTERM, true}, {SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    std::filesystem::remove_all(Host("\\Data"));
    const std::string lines = Host("\\Data\\drive.mif");
    const std::string exportAlways =
        "CMD_SETTING UserPref AskExport 0 NUMBER\n"
        "CMD_SETTING UserPref ExportType 2 NUMBER\n";
    {
      LoggingRun run(root_, Output(), "", exportAlways);
      ASSERT_TRUE(run.LogTheTrack(Host("\\Data\\drive.vgp"))) << ReadHostFile(Output());
      run.program().Signal(c.signal);
      // Ended before the next start: a program still running would take the
      // next start's files itself (a later start only brings it forward).
      const int status = run.program().Wait(60000);
      ASSERT_FALSE(run.program().Running()) << ReadHostFile(Output());
      if (c.signal != SIGKILL) {
        EXPECT_EQ(status, 0) << ReadHostFile(Output());
      }
    }
    EXPECT_EQ(std::filesystem::exists(lines), c.exportedAtExit) << ReadHostFile(Output());
    // The batch file ends the program once it has closed the log.
    testing_env::WriteDeviceFile(u"\\Data\\reopen.pmb",
                                 "PMB\n" + exportAlways +
                                 "CMD_SCOUT_OPENLOG \\Data\\drive.vgp\n"
                                 "CMD_SCOUT_CLOSELOG\n"
                                 "CMD_TERMINATE\n");
    Program again({"--headless", "--root", root_, "C\\Data", "\\Data\\reopen.pmb"}, Output());
    ASSERT_EQ(again.Wait(60000), 0) << ReadHostFile(Output());
    ASSERT_TRUE(std::filesystem::exists(lines)) << ReadHostFile(Output());
    std::string shapes;
    ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al '" + lines + "'", &shapes), 0) << shapes;
    EXPECT_NE(shapes.find("Feature Count: 1"), std::string::npos) << shapes;
    const size_t at = shapes.find("LINESTRING");
    ASSERT_NE(at, std::string::npos) << shapes;
    const std::string line = shapes.substr(at, shapes.find(')', at) - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), ',') + 1, kPoints) << line;
  }
}

// An unattended run (`--unattended`: no one at the screen, every dialog
// accepted as it opens) logging a path from a receiver over TCP, with the
// settings exporting a closing log without asking (AskExport 0, as
// shapefiles): a signal ends it as its exit without one ends it, and the log
// goes out as a shapefile that GDAL reads back with every fix. A signal only
// cancels what would need someone's answer, and here nothing does.
TEST_F(ProgramTest, AnUnattendedRunEndedByASignalExportsItsLogAsWithoutOne) {
  const std::string exportAsShapefiles =
      "CMD_SETTING UserPref AskExport 0 NUMBER\n"
      "CMD_SETTING UserPref ExportType 1 NUMBER\n";
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    std::filesystem::remove_all(Host("\\Data"));
    LoggingRun run(root_, Output(), "", exportAsShapefiles, LoggingRun::Line::kTcp, {"--unattended"});
    ASSERT_TRUE(run.LogTheTrack(Host("\\Data\\drive.vgp"))) << ReadHostFile(Output());
    run.program().Signal(signal);
    ASSERT_EQ(run.program().Wait(60000), 0) << ReadHostFile(Output());
    const LoggedPath path = ReadLoggedPath(u"\\Data\\drive.vgp");
    EXPECT_EQ(path.badRecords, 0);
    EXPECT_EQ(path.vertices.size(), static_cast<size_t>(kPoints));
    const std::string lines = Host("\\Data\\drive_arc.shp");
    std::string shapes;
    ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al '" + lines + "' 2>&1", &shapes), 0)
        << shapes << ReadHostFile(Output());
    EXPECT_NE(shapes.find("Feature Count: 1"), std::string::npos) << shapes;
    const size_t at = shapes.find("LINESTRING");
    ASSERT_NE(at, std::string::npos) << shapes;
    const std::string line = shapes.substr(at, shapes.find(')', at) - at);
    EXPECT_EQ(std::count(line.begin(), line.end(), ',') + 1, kPoints) << line;
  }
}

// The map page of the real program: the tool button's menu chooses the
// measurement tool (by keys), Sum is ticked in the measure window, and three
// taps on the map leave the measured path drawn in the measure colour.
TEST_F(ProgramTest, UnderXvfbTheMeasurementToolMeasuresAPathOnTheMap) {
  XvfbServer x11;
  ASSERT_TRUE(x11.up) << "Xvfb did not start";
  Program program({"--root", root_, "--screen", "480x640"}, Output(), x11.display);
  const std::string window = x11.WaitForWindow(120000);
  ASSERT_FALSE(window.empty()) << ReadHostFile(Output());
  // The window: a 26-pixel command bar, the page, and the 50-pixel log bar.
  const int pageTop = 26, pageBottom = 640 - 50 - 1, S = 31;
  const int measureTop = pageBottom - 1 - S - 97;
  auto at = [&](int x, int y) { return " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y); };
  const std::string shot = out_ + "/screen.png";
  // The program's window as it is now.
  auto screen = [&] {
    platform::Image image;
    testing_env::RunCommand("DISPLAY=" + x11.display + " timeout 30 import -window " + window + " '" + shot + "'");
    if (!platform::DecodePng(ReadHostFile(shot), image, nullptr)) image = {};
    return image;
  };
  // The pixels of a box, to see whether a step has shown on the screen.
  auto box = [&](const platform::Image& image, int x0, int y0, int x1, int y1) {
    std::vector<std::uint32_t> pixels;
    if (image.pixels.empty()) return pixels;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (x < image.width && y < image.height)
          pixels.push_back(image.pixels[static_cast<size_t>(y) * image.width + x] & 0xFFFFFF);
    return pixels;
  };
  // How many pixels of a box have the colour.
  auto count = [&](int x0, int y0, int x1, int y1, std::uint32_t colour) {
    const std::vector<std::uint32_t> pixels = box(screen(), x0, y0, x1, y1);
    return std::count(pixels.begin(), pixels.end(), colour);
  };
  // Does the action until what it shows is there: a click lost while a slow
  // build of the program is still starting is made again, one that arrived
  // is not.
  auto until_shown = [&](const std::string& action, const std::function<bool()>& shown) {
    for (int attempt = 0; attempt < 6; ++attempt) {
      if (shown()) return true;
      x11.Xdotool(action);
      for (int wait = 0; wait < 20; ++wait) {
        if (shown()) return true;
        usleep(250000);
      }
    }
    return shown();
  };
  // The log bar's first button shows the map page, whose grey tool button
  // sits at the bottom left.
  ASSERT_TRUE(until_shown(at(60, 615) + " click 1",
                          [&] { return count(0, pageBottom - S, S, pageBottom, 0xC0C0C0) > 200; }))
      << ReadHostFile(Output());
  // The tool button, then Measurement Tool (the menu's second item): the
  // measure window, with its Sum box, opens above the tool button.
  ASSERT_TRUE(until_shown(at(S / 2, pageBottom - S / 2) + " click 1 sleep 2 key Down Down Return",
                          [&] { return count(2, measureTop + 2, 60, measureTop + 60, 0x000000) > 5; }))
      << ReadHostFile(Output());
  // Sum, in the measure window, then three taps on the map.
  x11.Xdotool(at(10, measureTop + 33) + " click 1 sleep 0.5");
  for (auto [x, y] : {std::pair{120, pageTop + 150}, {300, pageTop + 180}, {330, pageTop + 380}})
    x11.Xdotool(at(x, y) + " click 1 sleep 0.5");
  int cyan = 0;
  for (int wait = 0; wait < 60 && cyan <= 50; ++wait) {
    cyan = 0;
    for (std::uint32_t p : screen().pixels) cyan += (p & 0xFFFFFF) == 0x00FFFF;
    if (cyan <= 50) usleep(500000);
  }
  EXPECT_GT(cyan, 50) << ReadHostFile(Output());
  program.Signal(SIGTERM);
  EXPECT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());
}


// A screenshot of the program's window, decoded; false when none came.
bool GrabScreen(const std::string& display, const std::string& window, const std::string& path, platform::Image& image) {
  testing_env::RunCommand("DISPLAY=" + display + " timeout 30 import -window " + window + " '" + path + "'");
  return platform::DecodePng(ReadHostFile(path), image, nullptr) && image.width > 0;
}
std::uint32_t PixelAt(const platform::Image& image, int x, int y) {
  return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] & 0xFFFFFF;
}
// The full-screen dialogs' caption bar is blue at the top right.
bool DialogShown(const platform::Image& image, int width) { return PixelAt(image, width - 5, 5) == 0x0000FF; }
// The caption strip's pixels, to see one dialog give way to the next.
std::vector<std::uint32_t> CaptionStrip(const platform::Image& image, int width) {
  std::vector<std::uint32_t> strip;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < width; ++x) strip.push_back(PixelAt(image, x, y));
  return strip;
}
std::string GalleryPath(const std::string& fallbackFolder, const std::string& name) {
  const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
  return (dir && *dir ? std::string(dir) : fallbackFolder) + "/" + name + ".png";
}

// From the job start page of the real program a field-record job is started
// through the Select Field, New Job and Job Setup dialogs, all driven by
// xdotool; the exit puts the job away, and its files pass xmllint and reopen
// unchanged.
TEST_F(ProgramTest, UnderXvfbAFieldRecordJobStartsFromTheJobStartPage) {
  ASSERT_NO_FATAL_FAILURE(MakeTheDefaultProjectWithOneField());
  const CString project = u"\\KSPMData\\10000000.prj";

  XvfbServer x11;
  ASSERT_TRUE(x11.up) << "Xvfb did not start";
  const int W = 480;
  Program program({"--root", root_, "--screen", "480x640"}, Output(), x11.display);
  const std::string window = x11.WaitForWindow(120000);
  ASSERT_FALSE(window.empty()) << ReadHostFile(Output());
  const std::string shot = out_ + "/screen.png";
  platform::Image image;
  // The start page: the page runs from y 26 to 590, its band is 480 high and
  // centred, so the first row (Field Record Job) is 72 high at y 26 + 42 + 5.
  const int rowCentre = 26 + 42 + 5 + 36;
  ASSERT_TRUE(WaitFor([&] { return GrabScreen(x11.display, window, shot, image) && PixelAt(image, 240, rowCentre) != PixelAt(image, 2, rowCentre); }, 60000))
      << ReadHostFile(Output());
  testing_env::RunCommand("cp '" + shot + "' '" + GalleryPath(out_, "job_start_page_480x640") + "'");
  auto at = [&](int x, int y) { return " mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y); };
  // Field Record Job: clicked until a dialog (Select Field) comes up.
  bool dialog = false;
  for (int attempt = 0; attempt < 5 && !dialog; ++attempt) {
    x11.Xdotool(at(240, rowCentre) + " click 1");
    dialog = WaitFor([&] { return GrabScreen(x11.display, window, shot, image) && DialogShown(image, W); }, 8000);
  }
  ASSERT_TRUE(dialog) << ReadHostFile(Output());
  // Select Field: the client's and the farm's boxes open them, then "North 40"
  // (rows of 22 pixels, as tall as their pictures, below the project at the
  // tree's top; the texts stand right of the pictures).
  x11.Xdotool(at(53, 66) + " click 1 sleep 0.5" + at(69, 88) + " click 1 sleep 0.5" + at(140, 110) + " click 1 sleep 1");
  ASSERT_TRUE(WaitFor([&] { return GrabScreen(x11.display, window, shot, image); }));
  testing_env::RunCommand("cp '" + shot + "' '" + GalleryPath(out_, "job_select_field_480x640") + "'");
  // Each dialog that follows (New Job, Job Setup, maybe Application Width)
  // takes OK by the Return key once it shows.
  std::vector<std::uint32_t> caption = CaptionStrip(image, W);
  int accepted = 0;
  for (; accepted < 6; ++accepted) {
    x11.Xdotool("key Return");
    bool changed = WaitFor([&] {
      return GrabScreen(x11.display, window, shot, image) && (!DialogShown(image, W) || CaptionStrip(image, W) != caption);
    }, 8000);
    ASSERT_TRUE(changed) << "dialog " << accepted << " did not end\n" << ReadHostFile(Output());
    // A dialog that is still being painted settles first.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    GrabScreen(x11.display, window, shot, image);
    if (!DialogShown(image, W)) break;
    if (accepted == 0) testing_env::RunCommand("cp '" + shot + "' '" + GalleryPath(out_, "job_new_job_480x640") + "'");
    caption = CaptionStrip(image, W);
  }
  // The job started: its file is in the Jobs folder (the page now shows the job).
  const std::string jobs = Host("\\KSPMData\\10000000.prj\\Jobs");
  std::string listing;
  ASSERT_TRUE(WaitFor([&] {
    listing.clear();
    testing_env::RunCommand("ls '" + jobs + "'", &listing);
    return listing.find(".vop") != std::string::npos;
  })) << ReadHostFile(Output());
  program.Signal(SIGTERM);
  ASSERT_EQ(program.Wait(20000), 0) << ReadHostFile(Output());

  const size_t vopAt = listing.find(".vop");
  const size_t lineStart = listing.rfind('\n', vopAt);
  const std::string name = listing.substr(lineStart == std::string::npos ? 0 : lineStart + 1,
                                          vopAt - (lineStart == std::string::npos ? 0 : lineStart + 1));
  EXPECT_NE(name.find("North_40_FieldPrep"), std::string::npos) << listing;
  const std::string vop = jobs + "/" + name + ".vop";
  const std::string folder = Host("\\KSPMData\\10000000.prj");
  std::string lint;
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + vop + "' '" + folder + "/lastop.xml' '" + folder +
                                        "/resource.vls' 2>&1",
                                    &lint),
            0)
      << lint;
  // Reopened and written again, the job keeps what it holds; from the first
  // rewrite on (empty record elements become "<x></x>") the file is stable.
  CResourceLists lists(project + u"\\resource.vls");
  const CString devicePath = project + u"\\Jobs\\" + platform::FromUtf8(name) + u".vop";
  std::string written;
  for (int pass = 0; pass < 2; ++pass) {
    CJobBase job(&lists);
    ASSERT_TRUE(job.LoadOperationFile(devicePath));
    EXPECT_EQ(job.GetFieldId(), 0x3333u);
    EXPECT_EQ(job.GetRegionCount(), 1);
    ASSERT_TRUE(job.WriteOperationFile(devicePath));
    if (pass == 1) {
      EXPECT_EQ(ReadHostFile(vop), written);
    }
    written = ReadHostFile(vop);
  }
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + vop + "' 2>&1", &lint), 0) << lint;
}

}  // namespace

namespace {

using testing_env::ShownWindow;
using testing_env::WithArguments;

// The real program on an X server of its own, driven by xdotool at the
// places its window list gives.
class ProgramOnScreen : public testing_env::ProcessOnScreen {
 public:
  // `size`: the program's screen (--screen); the X server's screen holds it.
  ProgramOnScreen(const std::string& root, const std::string& out, const std::string& output,
                  const std::vector<std::string>& arguments = {}, const std::string& size = "480x640")
      : ProcessOnScreen(PLOTMARK_PROGRAM, WithArguments({"--root", root, "--screen", size}, arguments), out, output, {},
                        size == "800x480" ? "1024x768x24" : "640x700x24") {}
  // Whether the window with the caption is the active top one, above another.
  bool DialogOnTop(const std::string& caption) const {
    const std::vector<ShownWindow> tops = TopLevel();
    return tops.size() >= 2 && tops.front().active && tops.front().text == caption;
  }
  // A screenshot of the program's window, kept at the path and decoded.
  bool Grab(const std::string& path, platform::Image& image) const {
    const std::string window = x11().WaitForWindow(0);
    return !window.empty() && GrabScreen(x11().display, window, path, image);
  }
};

}  // namespace

namespace {

// Each item of the settings page, picked with the pointer on the real
// program's screen, opens its own window (the caption it shows, above the
// main window); Escape or its Cancel closes it and Back returns to the groups.
struct SettingsItemRow {
  const char* group;
  const char* item;
  const char* caption;  // of the window the item opens
  const char* first = nullptr;  // the text of its first control, where windows share a caption
};
const SettingsItemRow kSettingsWalk[] = {
    {"Settings", "Measurement System", "Measurement System"},
    {"Settings", "Coordinate System", "Coordinate System"},
    {"Settings", "GPS Settings", "GPS Settings"},
    {"Settings", "Errors and Warnings", "Errors and Warnings"},
    {"Settings", "Exporting Log Files", "File Export"},
    {"Settings", "Keyboard Settings", "Keyboard Settings"},
    {"Logging", "Auto Logging", "Auto"},
    {"Logging", "Offset", "Offset"},
    {"Logging", "Sample IDs", "Sample IDs"},
    {"Logging", "Sample Grid Setup", "Sample Grid Settings"},
    {"Logging", "Pick Lists", "Pick List Setup"},
    {"Logging", "Database Templates", "Template"},
    {"Display", "Current Position", "Position Marker"},
    {"Display", "Grid", "Grid"},
    {"Display", "Map Data Display", "Map Display List"},
    {"Display", "Boundary", "Boundary"},
    {"Display", "Path", "Path"},
    {"Display", "Points", "Points"},
    {"Display", "Background", "Background"},
    {"Display", "3D", "3D"},
    {"Advanced", "Advanced Logging", "Advanced Logging Options"},
    {"Advanced", "Laser Range Finder", "Laser Range Finder"},
    {"Advanced", "Job Settings", "Job Settings"},
    {"Advanced", "AVL/Sync", "Sync"},
    {"Advanced", "Tilt Compensation", "Tilt Compensation Module"},
    {"Advanced", "Custom Formulas", "Custom Formulas"},
    {"Advanced", "Display Options", "Advanced Display Options"},
    {"Resources", "Project", "Project"},
    {"Resources", "Fields", "Project"},
    {"Resources", "People", "Project"},
    {"Resources", "Equipment", "Project"},
    {"Resources", "Supplies", "Project"},
    {"Resources", "Lists", "Project"},
    {"Resources", "Field History", "Project"},
    {"Holmtrack", "Swath Patterns", "Swath Pattern List"},
    {"Holmtrack", "Indicator", "Holmtrack Settings", "Zoom level"},
    {"Holmtrack", "Lightbar", "Holmtrack Settings", "Lightbar"},
    {"Holmtrack", "Headlands", "Holmtrack Settings", "Headlands Alert"},
    {"Holmtrack", "Beamrow", "Beamrow Lightbar"},
};

// The About dialog's export button is hidden: its letter reaches it from the
// keyboard, plain, capital or with Alt, also after a tap on the dialog, and
// each press writes "Registry.pmb" into the data folder (the root, while it
// is ".") and says so.
TEST_F(ProgramTest, UnderXvfbTheAboutDialogsHiddenButtonAnswersItsLetter) {
  ProgramOnScreen screen(root_, out_, Output());
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto aboutOnTop = [&] {
    const std::vector<ShownWindow> tops = screen.TopLevel();
    return !tops.empty() && tops.front().text.rfind("About", 0) == 0;
  };
  for (int attempt = 0; attempt < 5 && !aboutOnTop(); ++attempt) {
    screen.ClickUntil([&] { return screen.WaitFindPart("MenuTitle", "File"); },
                      [&] { return !screen.MenuItems().empty(); });
    // "About" and the program's name.
    for (const ShownWindow& w : screen.Windows())
      if (w.className == "MenuItem" && w.text.rfind("About", 0) == 0) {
        screen.Click(w);
        break;
      }
    WaitFor(aboutOnTop, 10000);
  }
  ASSERT_TRUE(aboutOnTop()) << screen.Said();
  const std::string pmb = Host("\\Registry.pmb");
  const std::string said = "File 'Registry.pmb' has been exported.";
  struct Press {
    const char* keys;
    bool tapFirst;
  } presses[] = {{"a", false}, {"A", false}, {"alt+a", false}, {"a", true}};
  for (const Press& p : presses) {
    std::filesystem::remove(pmb);
    if (p.tapFirst) {
      // A tap on the picture.
      const std::vector<ShownWindow> in = screen.InTop();
      const auto picture = std::find_if(in.begin(), in.end(), [](const ShownWindow& w) { return w.id == 101; });
      ASSERT_NE(picture, in.end()) << screen.Said();
      const int before = screen.Presses();
      screen.Click(*picture);
      ASSERT_TRUE(WaitFor([&] { return screen.Presses() > before; })) << screen.Said();
      ASSERT_TRUE(aboutOnTop()) << screen.Said();
    }
    const auto exported = [&] { return std::filesystem::exists(pmb) && screen.Find(said, true).has_value(); };
    for (int attempt = 0; attempt < 3 && !exported(); ++attempt) {
      screen.Key(p.keys);
      WaitFor(exported, 10000);
    }
    ASSERT_TRUE(exported()) << p.keys << (p.tapFirst ? " after a tap" : "") << "\n" << screen.Said();
    EXPECT_NE(ReadHostFile(pmb).find("CMD_SETTING"), std::string::npos);
    ASSERT_TRUE(screen.ClickInTopUntil("OK", [&] { return !screen.Find(said, true) && aboutOnTop(); })) << screen.Said();
  }
}

TEST_F(ProgramTest, UnderXvfbEachSettingsMenuItemOpensItsWindow) {
  ProgramOnScreen screen(root_, out_, Output());
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto groupsShown = [&] { return screen.Find("Advanced") && screen.Find("Resources"); };
  // The log bar's second page button leads from the job page to the settings.
  for (int attempt = 0; attempt < 5 && !groupsShown(); ++attempt) {
    std::optional<ShownWindow> button;
    WaitFor([&] { return (button = screen.FindId(kLogBarWindowId, kCmdPageButton2)).has_value(); }, 90000);
    ASSERT_TRUE(button) << screen.Said();
    screen.Click(*button);
    WaitFor(groupsShown, 20000);
  }
  ASSERT_TRUE(groupsShown()) << screen.Said();
  const size_t baseWindows = screen.TopLevel().size();
  for (const SettingsItemRow& row : kSettingsWalk) {
    SCOPED_TRACE(row.item);
    ASSERT_TRUE(screen.ClickUntil(row.group, [&] { return screen.Find("Back").has_value(); })) << screen.Said();
    if (!screen.WaitFind(row.item, 5000)) {
      ADD_FAILURE() << "no item " << row.item;
      ASSERT_TRUE(screen.ClickUntil("Back", groupsShown)) << screen.Said();
      continue;
    }
    std::vector<ShownWindow> tops;
    const bool opened = screen.ClickUntil(row.item, [&] {
      tops = screen.TopLevel();
      return tops.size() > baseWindows && tops.front().active;
    });
    EXPECT_TRUE(opened) << screen.Said();
    if (opened) { EXPECT_EQ(tops.front().text, row.caption) << screen.Said(); }
    if (opened && row.first) {
      const std::vector<ShownWindow> in = screen.InTop();
      EXPECT_EQ(in.empty() ? "" : in.front().text, row.first) << screen.Said();
    }
    // Closed by Escape, or else by its Cancel or OK button.
    for (int attempt = 0; attempt < 6 && screen.TopLevel().size() > baseWindows; ++attempt) {
      if (attempt % 2 == 0) {
        screen.Key("Escape");
      } else {
        for (const ShownWindow& w : screen.InTop())
          if (w.text == "Cancel" || w.text == "OK" || w.text == "Close") {
            screen.Click(w);
            break;
          }
      }
      WaitFor([&] { return screen.TopLevel().size() <= baseWindows; }, 4000);
    }
    ASSERT_EQ(screen.TopLevel().size(), baseWindows) << screen.Said();
    ASSERT_TRUE(screen.ClickUntil("Back", groupsShown)) << screen.Said();
  }
}

}  // namespace

namespace {

// Open Job taken with no job chosen: the program says so in a message box
// above the dialog, which stays open for a choice.
TEST_F(ProgramTest, UnderXvfbOpenJobWithNoJobChosenSaysSoAboveTheDialog) {
  ProgramOnScreen screen(root_, out_, Output());
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto dialogOnTop = [&] { return screen.DialogOnTop("Open Job"); };
  ASSERT_TRUE(screen.ClickUntil("Unfinished Jobs / Workorders", dialogOnTop)) << screen.Said();
  const size_t withDialog = screen.TopLevel().size();
  const auto messageOnTop = [&] {
    const std::vector<ShownWindow> inTop = screen.InTop();
    return screen.TopLevel().size() == withDialog + 1 &&
           std::any_of(inTop.begin(), inTop.end(), [](const ShownWindow& w) { return w.text == "Please select a job to open."; });
  };
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", messageOnTop)) << screen.Said();
  const std::vector<ShownWindow> tops = screen.TopLevel();
  EXPECT_TRUE(tops[0].active);
  EXPECT_EQ(tops[0].text, "Open Job");
  EXPECT_EQ(tops[1].text, "Open Job");  // the dialog, just below
  // Taken away, the message leaves the dialog on top for a choice.
  EXPECT_TRUE(screen.ClickInTopUntil("OK", [&] { return screen.TopLevel().size() == withDialog && dialogOnTop(); }))
      << screen.Said();
}

// Tapping from row to row of Open Job's list, every row keeps its picture:
// the row that loses the selection, and the row below the selected one, are
// drawn with it at once.
TEST_F(ProgramTest, UnderXvfbOpenJobRowsKeepTheirPicturesAsTheSelectionMoves) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  NameTheDefaultProjectInTheRegistry();
  for (const char16_t* job : {u"\\KSPMData\\10000000.prj\\Jobs\\alpha.vop", u"\\KSPMData\\10000000.prj\\Jobs\\bravo.vop",
                              u"\\KSPMData\\10000000.prj\\Jobs\\charlie.vop"})
    testing_env::WriteDeviceFile(job, "<vop><op_list><op><date utc=\"1700000000\"/></op></op_list></vop>");
  ProgramOnScreen screen(root_, out_, Output());
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto dialogOnTop = [&] { return screen.DialogOnTop("Open Job"); };
  ASSERT_TRUE(screen.ClickUntil("Unfinished Jobs / Workorders", dialogOnTop)) << screen.Said();
  std::optional<ShownWindow> list;
  for (const ShownWindow& w : screen.InTop())
    if (w.className == "SysListView32") list = w;
  ASSERT_TRUE(list) << screen.Said();
  // Below the border and the 22-pixel header, rows of 22 pixels (the
  // pictures' 20 and a pixel each side); the picture stands at the left.
  const auto rowTop = [&](int row) { return list->top + 1 + 22 + row * 22; };
  const std::string shot = out_ + "/open_job.png";
  platform::Image image;
  // The empty Job Type cell shows the selection's colour.
  const auto selected = [&](int row) { return PixelAt(image, list->left + 300, rowTop(row) + 11) != 0xFFFFFF; };
  const auto pictureDots = [&](int row) {
    int dots = 0;
    for (int y = rowTop(row) + 1; y < rowTop(row) + 21; ++y)
      for (int x = list->left + 1; x < list->left + 23; ++x) dots += PixelAt(image, x, y) != 0xFFFFFF;
    return dots;
  };
  for (const int tapped : {1, 0, 2}) {
    SCOPED_TRACE(tapped);
    ShownWindow at = *list;
    at.left = list->left + 100;
    at.right = at.left;
    at.top = rowTop(tapped) + 5;
    at.bottom = at.top + 12;
    ASSERT_TRUE(screen.ClickUntil([&] { return std::optional<ShownWindow>(at); }, [&] {
      return screen.Grab(shot, image) && selected(tapped);
    })) << screen.Said();
    for (int row = 0; row < 3; ++row) {
      EXPECT_EQ(selected(row), row == tapped) << row;
      EXPECT_GT(pictureDots(row), 40) << "row " << row << " drawn without its picture; see " << shot;
    }
  }
}


// Change Project in Open Job, a project tapped and Ok in the Project dialog:
// the Project dialog goes and Open Job stays on top of the main window for
// a choice; so after Cancel in the Project dialog.
TEST_F(ProgramTest, UnderXvfbOpenJobStaysOnTopAfterChangeProject) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  const std::string mobile = Host("\\KSPMData\\10000000.prj"), north = Host("\\KSPMData\\10000001.prj");
  std::filesystem::copy(mobile, north, std::filesystem::copy_options::recursive);
  std::string xml = ReadHostFile(north + "/project.xml");
  ASSERT_NE(xml.find("Mobile"), std::string::npos) << xml;
  xml.replace(xml.find("Mobile"), 6, "North Farm");
  std::ofstream(north + "/project.xml", std::ios::trunc) << xml;
  ProgramOnScreen screen(root_, out_, Output());
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto onTop = [&](const char* caption) {
    return [&screen, caption] {
      const std::vector<ShownWindow> tops = screen.TopLevel();
      return !tops.empty() && tops.front().active && tops.front().text == caption;
    };
  };
  ASSERT_TRUE(screen.ClickUntil("Unfinished Jobs / Workorders", onTop("Open Job"))) << screen.Said();
  for (const char* button : {"Ok", "Cancel"}) {
    SCOPED_TRACE(button);
    ASSERT_TRUE(screen.ClickInTopUntil("Change Project", onTop("Project"))) << screen.Said();
    const auto chosen = [&] {
      for (const ShownWindow& w : screen.InTop())
        if (w.text == "North Farm" && w.className == "ListItem") return w.id == 1;
      return false;
    };
    ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("ListItem", "North Farm"); }, chosen)) << screen.Said();
    ASSERT_TRUE(screen.ClickInTopUntil(button, onTop("Open Job"))) << screen.Said();
    // It stays so: nothing takes it away a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(onTop("Open Job")()) << screen.Said();
  }
}

}  // namespace

namespace {

// The tilt module's height warning, sent by the receiver every few hundred
// milliseconds: one message box shows it above the main window (a repeat
// while it shows adds no second box), and its OK takes it away.
TEST_F(ProgramTest, UnderXvfbTheTiltModulesHeightWarningShowsInOneMessageBox) {
  gpstest::PtyPeer receiver(u"COM1:");
  ASSERT_TRUE(receiver.ok());
  ProgramOnScreen screen(root_, out_, Output(), {"--gps-device", "COM1:=" + receiver.slaveName()});
  ASSERT_TRUE(screen.Start()) << screen.Said();
  ASSERT_TRUE(WaitFor([&] { return !screen.TopLevel().empty(); }, 90000)) << screen.Said();
  const size_t baseWindows = screen.TopLevel().size();
  const auto warnings = [&] {
    size_t boxes = 0;
    for (const ShownWindow& w : screen.TopLevel()) boxes += w.text == "GPS Tilt Compensation";
    return boxes;
  };
  const std::string warning = "$PMDT,<,Max height exceeded\r\n";
  ASSERT_TRUE(WaitFor([&] {
    receiver.Send(warning);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return warnings() > 0;
  }, 60000)) << screen.Said();
  for (int i = 0; i < 10; ++i) {
    receiver.Send(warning);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_EQ(warnings(), 1u) << screen.Said();
  const std::vector<ShownWindow> tops = screen.TopLevel();
  EXPECT_TRUE(tops.front().active && tops.front().text == "GPS Tilt Compensation") << screen.Said();
  std::vector<std::string> texts;
  for (const ShownWindow& w : screen.InTop()) texts.push_back(w.text);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Max height of 12.7 meters (500 inches) exceeded."), texts.end())
      << screen.Said();
  EXPECT_TRUE(screen.ClickInTopUntil("OK", [&] { return screen.TopLevel().size() == baseWindows; })) << screen.Said();
  EXPECT_EQ(warnings(), 0u) << screen.Said();
}

// The settings a test's program starts with: the data folder's settings
// file, named on the command line.
std::vector<std::string> DataFolderSettings(const std::string& lines) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", "PMB1\n" + lines);
  return {"C\\Data"};
}

// With the sync switched on, the command bar's Sync button opens Sync Status
// above the main window; its Ok takes it away again.
TEST_F(ProgramTest, UnderXvfbTheCommandBarSyncButtonOpensSyncStatus) {
  ProgramOnScreen screen(root_, out_, Output(), DataFolderSettings("CMD_SETTING \"Sync\" \"UseSync\" 1 NUMBER\n"));
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const std::optional<ShownWindow> sync = screen.WaitFindPart("BarButton", "Sync", 90000);
  ASSERT_TRUE(sync) << screen.Said();
  EXPECT_EQ(sync->id, 32845u);
  const size_t baseWindows = screen.TopLevel().size();
  const auto statusOnTop = [&] {
    const std::vector<ShownWindow> tops = screen.TopLevel();
    return tops.size() == baseWindows + 1 && tops.front().active && tops.front().text == "Sync Status";
  };
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("BarButton", "Sync"); }, statusOnTop)) << screen.Said();
  std::vector<std::string> texts;
  for (const ShownWindow& w : screen.InTop()) texts.push_back(w.text);
  for (const char* text : {"Queued files", "Received files", "Update Resources/Workorders"})
    EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text << "\n" << screen.Said();
  EXPECT_TRUE(screen.ClickInTopUntil("Ok", [&] { return screen.TopLevel().size() == baseWindows; })) << screen.Said();
}

// A sensor log started from the job page (New Sensor Job, the log's new
// file named in the browser) turns the Log menu into the rate log's; before,
// it holds the idle items.
TEST_F(ProgramTest, UnderXvfbASensorLogFromTheJobPageGivesTheRateLogMenu) {
  ProgramOnScreen screen(root_, out_, Output(),
                         DataFolderSettings("CMD_SETTING \"UserPref\" \"Modules\" 36 NUMBER\n"  // Mapping and VRA
                                            "CMD_SETTING \"Log\" \"UseAutoName\" 0 NUMBER\n"));
  ASSERT_TRUE(screen.Start()) << screen.Said();
  // The Log menu, opened from the command bar, as it reads; closed again by Escape.
  const auto logMenu = [&] {
    std::vector<std::string> items;
    screen.ClickUntil([&] { return screen.WaitFindPart("MenuTitle", "Log", 90000); },
                      [&] { return !(items = screen.MenuItems()).empty(); });
    for (int attempt = 0; attempt < 5 && !screen.MenuItems().empty(); ++attempt) {
      screen.Key("Escape");
      WaitFor([&] { return screen.MenuItems().empty(); }, 5000);
    }
    return items;
  };
  EXPECT_EQ(logMenu(), (std::vector<std::string>{"Auto Scroll", "Auto Scroll & Zoom"})) << screen.Said();
  ASSERT_TRUE(screen.MenuItems().empty()) << screen.Said();

  const auto onTop = [&](const char* caption) {
    return [&screen, caption] {
      const std::vector<ShownWindow> tops = screen.TopLevel();
      return !tops.empty() && tops.front().active && tops.front().text == caption;
    };
  };
  ASSERT_TRUE(screen.ClickUntil("New Sensor Job", onTop("New File"))) << screen.Said();
  // The name, typed into the focused box, and the folder, chosen in the tree.
  screen.Type("sensor");
  ASSERT_TRUE(WaitFor([&] {
    const std::vector<ShownWindow> in = screen.InTop();
    return std::any_of(in.begin(), in.end(), [](const ShownWindow& w) { return w.className == "EDIT" && w.text == "sensor"; });
  })) << screen.Said();
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("TreeItem", "My Documents"); }, [&] {
    const std::optional<ShownWindow> row = screen.WaitFindPart("TreeItem", "My Documents");
    return row && row->id == 1;
  })) << screen.Said();
  const std::string log = Host("\\My Documents\\sensor.vgp");
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", [&] { return access(log.c_str(), F_OK) == 0; })) << screen.Said();
  // The Variable Rate Layers dialog ends by itself and the map page shows.
  ASSERT_TRUE(WaitFor([&] { return screen.TopLevel().size() == 1; }, 30000)) << screen.Said();
  EXPECT_EQ(logMenu(), (std::vector<std::string>{"Auto Scroll", "Auto Scroll & Zoom", "Setup Sensor", "Go", "View Text",
                                                 "View Legend"}))
      << screen.Said();
}

}  // namespace

namespace {

// A VRA job as a contractor runs it: a four-zone prescription written by
// GDAL, a Halvard console on one pseudo-terminal and a receiver on another.
// The job starts from the job start page (the file browser and Target Rate
// Map choose the map), Go starts the log, and the console is sent each
// zone's rate ahead of the zone by the feed delay; the log's channel table
// holds the rates sent and those the console applied.
TEST_F(ProgramTest, UnderXvfbAVraJobSendsEachZonesRateAheadOfItAndLogsIt) {
  constexpr int kSeconds = 30;
  constexpr double kStep = 0.0001;                    // degrees north a second
  const double step = kStep * 111194.9;               // metres a second
  const double kRates[] = {100.0, 150.0, 200.0, 80.0};
  // Zones five seconds long, their edges half-way between two fixes.
  std::vector<testing_env::RateZone> zones;
  for (int k = 0; k < 4; ++k) zones.push_back({-30.0, (3.5 + 5 * k) * step, 30.0, (8.5 + 5 * k) * step, kRates[k]});
  std::string report;
  ASSERT_TRUE(testing_env::WritePrescriptionZones(u"\\My Documents\\Rx", "zones", "RATE", zones, true, &report)) << report;
  std::vector<std::string> arguments = DataFolderSettings(
      "CMD_SETTING \"UserPref\" \"Modules\" 36 NUMBER\n"  // Mapping and VRA
      "CMD_SETTING \"UserPref\" \"AskExport\" 1 NUMBER\n"
      "CMD_SETTING \"UserPref\" \"FileDir\" \"\\My Documents\\Rx\" STRING\n"
      "CMD_SETTING \"Log\" \"UseAutoName\" 0 NUMBER\n"
      "CMD_SETTING \"Log\" \"RecordingTime\" 0 NUMBER\n"
      "CMD_SETTING \"Log\" \"RecordingDist\" 0 NUMBER\n"
      "CMD_SETTING \"Log\" \"VRASetup\" 0 NUMBER\n");
  // The console 2 s of travel ahead of the antenna.
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini",
                               "[SetupDesc]\r\nDesc0=Sprayer:0\r\n"
                               "[Setup0]\r\nControllerType=13\r\nControllerPort=6\r\nFeedDelay=2.000000\r\n"
                               "SwathWidth=12.000000\r\n");
  gpstest::PtyPeer receiver(u"COM1:");
  gpstest::PtyPeer console(u"COM6:");
  ASSERT_TRUE(receiver.ok() && console.ok());
  arguments.insert(arguments.end(), {"--gps-device", "COM1:=" + receiver.slaveName(), "--gps-device",
                                     "COM6:=" + console.slaveName()});
  const std::vector<std::string> seconds =
      testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kSeconds, kStep));
  ASSERT_EQ(seconds.size(), static_cast<size_t>(kSeconds));

  ProgramOnScreen screen(root_, out_, Output(), arguments);
  ASSERT_TRUE(screen.Start()) << screen.Said();
  // VRA Job: the file browser opens on the prescriptions' folder.
  const auto fileShown = [&] { return screen.WaitFindPart("TreeItem", "zones.shp", 0).has_value(); };
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFind("VRA Job", 90000); }, fileShown)) << screen.Said();
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("TreeItem", "zones.shp"); }, [&] {
    const std::optional<ShownWindow> row = screen.WaitFindPart("TreeItem", "zones.shp", 0);
    return row && row->id == 1;
  })) << screen.Said();
  const auto onTop = [&](const char* caption) {
    return [&screen, caption] {
      const std::vector<ShownWindow> tops = screen.TopLevel();
      return !tops.empty() && tops.front().active && tops.front().text == caption;
    };
  };
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Target Rate Map"))) << screen.Said();
  // The rate column is the one named "RATE"; Ok opens the map and its
  // application log, and the Variable Rate Layers dialog ends by itself.
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", [&] { return screen.TopLevel().size() == 1; })) << screen.Said();
  const std::string vsn = Host("\\My Documents\\Rx\\zones_RATE_app.vsn");

  // Go, from the Log menu: the console hears its set-up sentences.
  std::string heard;
  const auto setUp = [&] {
    heard += console.Receive(50);
    return heard.find("$R,CR\r\n") != std::string::npos;
  };
  for (int attempt = 0; attempt < 5 && !setUp(); ++attempt) {
    screen.ClickUntil([&] { return screen.WaitFindPart("MenuTitle", "Log"); },
                      [&] { return !screen.MenuItems().empty(); });
    if (const std::optional<ShownWindow> go = screen.WaitFindPart("MenuItem", "Go", 5000)) screen.Click(*go);
    WaitFor(setUp, 10000);
  }
  ASSERT_EQ(heard, "$R,TR\r\n$R,TA\r\n$R,CR\r\n") << screen.Said();

  // The drive north through the zones, a fix a second; the console answers
  // each rate sentence with the rate it applies. As in the field, where the
  // console answers within moments and the next fix comes a second later,
  // the next fix goes only once the program has read the answer off the
  // console's line: the two lines are read side by side, and an answer read
  // after the next fix is logged a fix later, or, missed twice, as no reading.
  std::vector<std::string> sent;
  for (const std::string& second : seconds) {
    receiver.Send(second);
    std::string got;
    WaitFor([&] { return (got += console.Receive(50)).find('\n') != std::string::npos; }, 60000);
    for (size_t end; (end = got.find("\r\n")) != std::string::npos; got.erase(0, end + 2)) {
      const std::string sentence = got.substr(0, end);
      if (sentence.rfind("$R,RC,", 0) != 0) continue;
      sent.push_back(sentence.substr(6));
      console.Send("$R,AR," + std::to_string(std::stoi(sentence.substr(6)) / 10) + "\r\n");
      EXPECT_TRUE(console.WaitUntilTaken(60000)) << "the console's answer was not read";
    }
  }
  // The rate of fix i is the zone's under the point the console will have
  // reached when its product lands: two seconds ahead, once two fixes give
  // the speed. (The receiver ends an epoch with the next one's first
  // sentence, so the last fix may not have come yet.)
  const auto rateText = [&](int k) {
    char text[8];
    std::snprintf(text, sizeof text, "%04d", static_cast<int>(kRates[k] * 10));
    return std::string(text);
  };
  const auto expected = [&](int i) {
    const double ahead = (i >= 2 ? i + 2 : i) * step;
    for (int k = 0; k < 4; ++k)
      if (ahead >= zones[k].south && ahead < zones[k].north) return rateText(k);
    return std::string("0000");
  };
  std::vector<std::string> want;
  for (int i = 0; i < static_cast<int>(sent.size()); ++i) want.push_back(expected(i));
  ASSERT_GE(sent.size(), static_cast<size_t>(kSeconds - 1)) << screen.Said();
  EXPECT_EQ(sent, want);
  // Each zone's rate went out while the antenna was still short of the zone,
  // by the distance of the feed delay.
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    const auto first = std::find(sent.begin(), sent.end(), rateText(k));
    ASSERT_NE(first, sent.end());
    const double antenna = static_cast<double>(first - sent.begin()) * step;
    EXPECT_LT(antenna, zones[k].south);
    EXPECT_GE(antenna + 2 * step, zones[k].south);
  }

  // The channel table beside the log (read by GDAL) holds each rate sent and
  // each rate the console applied.
  const auto logged = [&] {
    std::string table;
    const std::string copy = testing_env::MakeTempFolder("vra-job") + "/channels.dbf";
    testing_env::RunCommand("cp '" + vsn + "' '" + copy + "' && ogrinfo -ro -al '" + copy + "'", &table);
    return table;
  };
  // The numbers of a column, as ogrinfo lists them ("  RX_RATE (Real) = 100.000").
  const auto column = [](const std::string& table, const std::string& name) {
    std::vector<double> values;
    const std::string head = "\n  " + name + " (";
    for (size_t at = table.find(head); at != std::string::npos; at = table.find(head, at + 1)) {
      const size_t equals = table.find(") = ", at);
      if (equals != std::string::npos) values.push_back(std::atof(table.c_str() + equals + 4));
    }
    return values;
  };
  const auto holdsAll = [&](const std::string& table) {
    for (const char* name : {"RX_RATE", "RATE"}) {
      const std::vector<double> values = column(table, name);
      for (double rate : kRates)
        if (std::find(values.begin(), values.end(), rate) == values.end()) return false;
    }
    return true;
  };
  std::string table;
  EXPECT_TRUE(WaitFor([&] { return holdsAll(table = logged()); }, 30000)) << table;
}

// A field-record VRA job started by taps with "Use Set Legend" chosen and no
// set legend file in the data folder: the prescription map opens, the
// program says "Unable to open default legend file.", and once that is
// answered the job page shows the job's region line (with its region
// buttons and Change) and Go starts the log. Walked at the widest and the
// smallest screen.
class VraJobScreenTest : public ProgramTest, public testing::WithParamInterface<std::string> {};

TEST_P(VraJobScreenTest, UnderXvfbAMissingSetLegendIsSaidAndLeavesTheRegionLineAndGo) {
  const std::string size = GetParam();
  ASSERT_NO_FATAL_FAILURE(MakeTheDefaultProjectWithOneField());
  std::string report;
  ASSERT_TRUE(testing_env::WritePrescriptionZones(u"\\My Documents\\Rx", "zones", "RATE",
                                                  {{-30.0, 0.0, 30.0, 50.0, 100.0}, {-30.0, 50.0, 30.0, 100.0, 150.0}},
                                                  true, &report))
      << report;
  const std::vector<std::string> settings =
      DataFolderSettings("CMD_SETTING \"UserPref\" \"Modules\" 37 NUMBER\n"  // Field Records, Mapping, VRA
                         "CMD_SETTING \"UserPref\" \"FileDir\" \"\\My Documents\\Rx\" STRING\n"
                         "CMD_SETTING \"Log\" \"VRASetup\" 0 NUMBER\n"
                         "CMD_SETTING \"Log\" \"DefaultLegend\" 0 NUMBER\n");  // Use Set Legend
  // A rate console on a pseudo-terminal.
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini",
                               "[SetupDesc]\r\nDesc0=Sprayer:0\r\n"
                               "[Setup0]\r\nControllerType=13\r\nControllerPort=6\r\nSwathWidth=12.000000\r\n");
  gpstest::PtyPeer console(u"COM6:");
  ASSERT_TRUE(console.ok());
  ProgramOnScreen screen(root_, out_, Output(), WithArguments(settings, {"--gps-device", "COM6:=" + console.slaveName()}),
                         size);
  ASSERT_FALSE(access(Host("\\Data\\VRADefLegend.lgd").c_str(), F_OK) == 0);
  ASSERT_TRUE(screen.Start()) << screen.Said();
  const auto onTop = [&](const char* caption) {
    return [&screen, caption] {
      const std::vector<ShownWindow> tops = screen.TopLevel();
      return !tops.empty() && tops.front().active && tops.front().text == caption;
    };
  };
  const auto inTop = [&](const char* kind, unsigned id) -> std::optional<ShownWindow> {
    for (const ShownWindow& w : screen.InTop())
      if (w.className == kind && w.id == id && w.right > w.left) return w;
    return std::nullopt;
  };
  // A tree row tapped until it is the selected one.
  const auto selectRow = [&](const char* text) {
    return screen.ClickUntil([&] { return screen.WaitFindPart("TreeItem", text); }, [&] {
      const std::optional<ShownWindow> row = screen.WaitFindPart("TreeItem", text, 0);
      return row && row->id == 1;
    });
  };
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFind("Field Record Job", 90000); }, onTop("Select Field")))
      << screen.Said();
  // Select Field: the client and the farm opened by their boxes, the field tapped.
  for (const char* row : {"Acme", "Home"})
    ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("TreeButton", row); },
                                  [&] { return screen.WaitFindPart("TreeItem", row == std::string("Acme") ? "Home" : "North 40", 0).has_value(); }))
        << screen.Said();
  ASSERT_TRUE(selectRow("North 40")) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("New Job"))) << screen.Said();
  // New Job: the job's variable-rate kind "VRA", chosen from its list.
  ASSERT_TRUE(screen.ClickUntil([&] { return inTop("COMBOBOX", 105); },
                                [&] { return screen.WaitFindPart("ListItem", "VRA", 0).has_value(); }))
      << screen.Said();
  ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("ListItem", "VRA"); }, [&] {
    const std::optional<ShownWindow> kind = inTop("COMBOBOX", 105);
    return kind && kind->text == "VRA" && !screen.WaitFindPart("ListItem", "VRA", 0);
  })) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Job Setup"))) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Application Width"))) << screen.Said();
  // The file browser opens on the prescriptions' folder.
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", [&] { return screen.WaitFindPart("TreeItem", "zones.shp", 0).has_value(); }))
      << screen.Said();
  ASSERT_TRUE(selectRow("zones.shp")) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Target Rate Map"))) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Variable Rate Layers"))) << screen.Said();
  // Ok: the map opens, and its set legend cannot be read.
  ASSERT_TRUE(screen.ClickInTopUntil("Ok", onTop("Legend"))) << screen.Said();
  EXPECT_TRUE(screen.Find("Unable to open default legend file.", true)) << screen.Said();
  ASSERT_TRUE(screen.ClickInTopUntil("OK", [&] { return screen.TopLevel().size() == 1; })) << screen.Said();

  // The job page: its region buttons and Change stand beside the region line.
  const auto pageButton = [&](unsigned id) { return screen.FindId(906, id); };
  ASSERT_TRUE(WaitFor([&] { return pageButton(IDC_JOB_PREVIOUS_REGION) && pageButton(IDC_JOB_NEXT_REGION) && pageButton(IDC_JOB_CHANGE); }))
      << screen.Said();
  // The region line ("Region 1 of 1") is drawn between the left region
  // button and the page's middle, in the upper half of the button's height.
  const ShownWindow previous = *pageButton(IDC_JOB_PREVIOUS_REGION);
  const ShownWindow change = *pageButton(IDC_JOB_CHANGE);
  const int middle = change.right - 2;  // Change ends 2 past the middle
  const int lineHeight = (previous.bottom - previous.top) / 2;
  const std::string shot = out_ + "/job_page.png";
  platform::Image image;
  // Its text is smoothed: dark pixels, not black ones. A screenshot taken
  // while the page is still being drawn is taken again.
  const auto darkPixels = [&] {
    int dark = 0;
    for (int y = previous.top + 2; y < previous.top + lineHeight; ++y)
      for (int x = previous.right + 2; x < middle; ++x) {
        const std::uint32_t p = PixelAt(image, x, y);
        dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 0x80;
      }
    return dark;
  };
  int dark = 0;
  for (int attempt = 0; attempt < 10 && dark <= 20; ++attempt) {
    if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    dark = screen.Grab(shot, image) ? darkPixels() : 0;
  }
  EXPECT_GT(dark, 20) << "no region line on the job page (" << shot << ")\n" << screen.Said();

  // Go, on the log bar, starts the log: the console hears its set-up sentences.
  const std::optional<ShownWindow> go = screen.FindId(kLogBarWindowId, 1016);
  ASSERT_TRUE(go) << screen.Said();
  // A tap the program has not read is made again; each waits ten seconds
  // for the console.
  std::string heard;
  const auto setUp = [&] { return heard.find("$R,CR\r\n") != std::string::npos; };
  for (int attempt = 0; attempt < 3 && !setUp(); ++attempt) {
    screen.Click(*go);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!setUp() && std::chrono::steady_clock::now() < deadline) heard += console.Receive(100);
  }
  ASSERT_TRUE(setUp()) << "Go did not start the log: the console heard \"" << heard << "\"\n" << screen.Said();
  EXPECT_EQ(heard, "$R,TR\r\n$R,TA\r\n$R,CR\r\n");
}

INSTANTIATE_TEST_SUITE_P(Screens, VraJobScreenTest, testing::Values("800x480", "240x320"),
                         [](const testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

// The command line's GPS source wins over the one the data folder's
// settings file stores, for the run it was given to: the program connects to
// the option's source, the settings keep their own, and the next start
// without the option connects to that one.
TEST_F(ProgramTest, TheCommandLinesGpsSourceWinsOverTheStoredOneForThatRun) {
  testing_env::LoopbackServer stored, given;
  const std::string storedPort = std::to_string(stored.port());
  std::vector<std::string> arguments = {"--headless", "--root", root_, "--gps-tcp",
                                        "127.0.0.1:" + std::to_string(given.port())};
  for (const std::string& a : DataFolderSettings("CMD_SETTING \"GPS\" \"Port\" 9000 NUMBER\n"
                                                 "CMD_SETTING \"GPS\" \"WinSockIP\" \"127.0.0.1\" STRING\n"
                                                 "CMD_SETTING \"GPS\" \"WinSockPort\" " +
                                                 storedPort + " NUMBER\n"))
    arguments.push_back(a);
  {
    Program program(arguments, Output());
    ASSERT_TRUE(program.Running());
    ASSERT_TRUE(given.Accept(30000)) << ReadHostFile(Output());
    EXPECT_FALSE(stored.Accept(300)) << ReadHostFile(Output());
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(Output());
  }
  const std::string saved = ReadHostFile(Host("\\Data\\Registry.pmb"));
  EXPECT_NE(saved.find("\"GPS\" \"WinSockPort\" " + storedPort + " NUMBER"), std::string::npos) << saved;
  // The next start without the option: the stored source.
  Program next({"--headless", "--root", root_, "C\\Data"}, out_ + "/next.txt");
  ASSERT_TRUE(next.Running());
  EXPECT_TRUE(stored.Accept(30000)) << ReadHostFile(out_ + "/next.txt");
  next.Signal(SIGTERM);
  EXPECT_EQ(next.Wait(10000), 0) << ReadHostFile(out_ + "/next.txt");
}


// Every save of the run keeps the stored GPS source while the command line's
// stands: a program killed after a save of the settings during the run starts
// next time on the stored source. A source the user sets during the run is
// the one kept.
TEST_F(ProgramTest, SavesDuringTheRunKeepTheStoredGpsSourceUnlessTheUserChangesIt) {
  testing_env::LoopbackServer stored, given, chosen;
  const std::string storedPort = std::to_string(stored.port());
  const std::string settings = "CMD_SETTING \"GPS\" \"Port\" 9000 NUMBER\n"
                               "CMD_SETTING \"GPS\" \"WinSockIP\" \"127.0.0.1\" STRING\n"
                               "CMD_SETTING \"GPS\" \"WinSockPort\" " + storedPort + " NUMBER\n";
  const std::string registry = Host("\\Data\\Registry.pmb");
  const auto nextStartConnectsTo = [&](testing_env::LoopbackServer& server, const std::string& output) {
    Program next({"--headless", "--root", root_, "C\\Data"}, output);
    ASSERT_TRUE(next.Running());
    EXPECT_TRUE(server.Accept(30000)) << ReadHostFile(output);
    next.Signal(SIGTERM);
    EXPECT_EQ(next.Wait(10000), 0) << ReadHostFile(output);
  };
  {
    SCOPED_TRACE("killed after a save during the run");
    std::vector<std::string> arguments = {"--headless", "--root", root_, "--gps-tcp",
                                          "127.0.0.1:" + std::to_string(given.port())};
    for (const std::string& a : DataFolderSettings(settings)) arguments.push_back(a);
    Program program(arguments, Output());
    ASSERT_TRUE(program.Running());
    ASSERT_TRUE(given.Accept(30000)) << ReadHostFile(Output());
    // The start-up saves the settings once it has set up the modules: the
    // data folder's file then holds every setting, the baud rate among them.
    ASSERT_TRUE(WaitFor([&] { return ReadHostFile(registry).find("\"GPS\" \"Baud\"") != std::string::npos; }, 30000))
        << ReadHostFile(registry);
    program.Signal(SIGKILL);
    program.Wait(10000);
    const std::string saved = ReadHostFile(registry);
    EXPECT_NE(saved.find("\"GPS\" \"WinSockPort\" " + storedPort + " NUMBER"), std::string::npos) << saved;
    nextStartConnectsTo(stored, out_ + "/next.txt");
  }
  {
    SCOPED_TRACE("the user's source set during the run");
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(chosen.port()));
    testing_env::WriteDeviceFile(u"\\Data\\choose.pmb",
                                 "PMB\nCMD_SETTING \"GPS\" \"WinSockPort\" " + std::to_string(chosen.port()) +
                                     " NUMBER\n");
    std::vector<std::string> arguments = {"--headless", "--root", root_, "--gps-tcp",
                                          "127.0.0.1:" + std::to_string(given.port())};
    for (const std::string& a : DataFolderSettings(settings)) arguments.push_back(a);
    arguments.push_back("\\Data\\choose.pmb");
    Program program(arguments, out_ + "/choose.txt");
    ASSERT_TRUE(program.Running());
    ASSERT_TRUE(given.Accept(30000)) << ReadHostFile(out_ + "/choose.txt");
    const std::string hive = Host("\\Windows\\Registry.reg");
    ASSERT_TRUE(WaitFor([&] { return ReadHostFile(hive).find(std::string("\"WinSockPort\"=dword:") + hex) !=
                                       std::string::npos; }, 30000))
        << ReadHostFile(out_ + "/choose.txt");
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10000), 0) << ReadHostFile(out_ + "/choose.txt");
    const std::string saved = ReadHostFile(registry);
    EXPECT_NE(saved.find("\"GPS\" \"WinSockPort\" " + std::to_string(chosen.port()) + " NUMBER"), std::string::npos)
        << saved;
    nextStartConnectsTo(chosen, out_ + "/next-chosen.txt");
  }
}

}  // namespace

