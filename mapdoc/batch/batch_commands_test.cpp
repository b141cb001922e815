#include "mapdoc/batch/batch_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/logs/gpl_file.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/registry.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"

namespace {

using testing_env::ReadDeviceFile;
using testing_env::WriteDeviceFile;

// Stands in for the logging controller: answers the start/stop query and
// records the commands, with the recording time the settings record held.
class CommandRecorder : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message != BusCommand) return false;
    if (code == BusQueryStartStop) return data == 1 ? !running : running;
    if (code == BusCmdStartStop) running = data == 1;
    commands.push_back({code, static_cast<int>(data), GetAppSettings()->m_logging.m_RecordingTime});
    return true;
  }
  struct Command {
    int code;
    int data;
    double recordingTime;
  };
  std::vector<Command> commands;
  bool running = false;
};

// Collects the file errors reported while it lives ("caption|text").
struct FileErrorCapture {
  FileErrorCapture() {
    previous = SetFileErrorReporter([this](const CString& text, const CString& caption) {
      reports.push_back(platform::ToUtf8(caption.view()) + "|" + platform::ToUtf8(text.view()));
    });
  }
  ~FileErrorCapture() { SetFileErrorReporter(previous); }
  std::vector<std::string> reports;
  FileErrorReporter previous;
};

class BatchTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(BatchServices), PM_HOOK(LayerFileServices), PM_HOOK(LoggingServices)});
    InstallLogLayerServices();
    InstallTextLogServices();
    testing_env::MakeDeviceFolder(u"\\Storage Card");
    testing_env::MakeDeviceFolder(u"\\Storage Card\\Logs");
    testing_env::MakeDeviceFolder(u"\\Windows");
    Settings().m_userPrefs.m_FileDir = u"\\Storage Card\\Logs";
    doc = std::make_unique<CMapDocument>(nullptr);
    InstallBatchCommandTarget(doc.get());
  }
  void TearDown() override {
    InstallBatchCommandTarget(nullptr);
    doc.reset();
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;

  bool Run(const std::string& text, bool silent = false, const char16_t* parameters = u"") {
    WriteDeviceFile(u"\\Storage Card\\run.pmb", text);
    return doc->RunBatchFile(u"\\Storage Card\\run.pmb", parameters, nullptr, silent);
  }
  bool Line(const char* line, BatchSource source = BatchSource::kFile) {
    bool changed = false;
    return doc->ExecuteBatchCommand(line, source == BatchSource::kFile ? ' ' : ',', CString(), nullptr, changed,
                                    source);
  }
  static DWORD StoredNumber(const char16_t* subKey, const char16_t* name) {
    DWORD value = 0;
    return RegReadNumber(ProgramSubKeyPath(subKey), name, value) ? value : 0xDEADBEEF;
  }

  std::unique_ptr<CMapDocument> doc;
  CommandRecorder bus;
};

TEST_F(BatchTest, HeaderIsCheckedAndNeverRun) {
  EXPECT_TRUE(Run("PMB1\nCMD_SCOUT_PATH\n"));
  ASSERT_EQ(bus.commands.size(), 1u);
  EXPECT_EQ(bus.commands[0].code, BusCmdLogType);
  EXPECT_EQ(bus.commands[0].data, 2);

  // Another case is no header: refused with its message.
  EXPECT_FALSE(Run("pmb1\nCMD_SCOUT_POINTS\n"));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, u"Invalid PMB file");
  EXPECT_EQ(Boxes()[0].caption, u"File Error");
  EXPECT_EQ(bus.commands.size(), 1u);
  // A silent run does not test the header, yet never runs it either.
  EXPECT_TRUE(Run("CMD_SCOUT_BOUNDARY\nCMD_SCOUT_POINTS", true));
  ASSERT_EQ(bus.commands.size(), 2u);
  EXPECT_EQ(bus.commands[1].code, BusCmdLogType);
  EXPECT_EQ(bus.commands[1].data, 3);
  EXPECT_EQ(Boxes().size(), 1u);

  // A file that cannot be opened fails, with its message unless silent.
  EXPECT_FALSE(doc->RunBatchFile(u"\\Storage Card\\none.pmb", u"", nullptr, false));
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text.Left(24), u"Unable to open PMB file.");
  {
    // Quiet, a missing file says nothing; one that is there but cannot be
    // read is reported in words, as it did not run.
    FileErrorCapture errors;
    EXPECT_FALSE(doc->RunBatchFile(u"\\Storage Card\\none.pmb", u"", nullptr, true));
    EXPECT_TRUE(errors.reports.empty());
    WriteDeviceFile(u"\\Storage Card\\run.pmb", "PMB\nCMD_SCOUT_POINTS\n");
    platform::faults::Arm(platform::faults::Kind::kOpen, 1);
    const bool ran = doc->RunBatchFile(u"\\Storage Card\\run.pmb", u"", nullptr, true);
    platform::faults::Disarm();
    EXPECT_FALSE(ran);
    ASSERT_EQ(errors.reports.size(), 1u);
    EXPECT_NE(errors.reports[0].find("run.pmb"), std::string::npos) << errors.reports[0];
    EXPECT_NE(errors.reports[0].find("Unable to open PMB file."), std::string::npos) << errors.reports[0];
  }
  EXPECT_EQ(Boxes().size(), 2u);

  // Comments, blank lines and unknown words do nothing; a last line without a
  // line feed runs.
  EXPECT_TRUE(Run("PMB1 anything\r\n; CMD_SCOUT_POINTS\r\n\r\nCMD_UNKNOWN 1 2\r\nCMD_SCOUT_POINTS"));
  ASSERT_EQ(bus.commands.size(), 3u);
  EXPECT_EQ(bus.commands[2].data, 3);
}

TEST_F(BatchTest, AnOverLongLineIsRefusedWithAMessageAndTheOthersRun) {
  FileErrorCapture capture;
  const std::vector<std::string>& reports = capture.reports;
  // Whole in one write, the long line a command that would otherwise run.
  EXPECT_FALSE(Run("PMB1\nCMD_SCOUT_PATH\nCMD_SCOUT_POINTS " + std::string(kMaxTextLineLength, 'x') +
                   "\nCMD_SCOUT_BOUNDARY\n"));
  ASSERT_EQ(bus.commands.size(), 2u);
  EXPECT_EQ(bus.commands[0].data, 2);
  EXPECT_EQ(bus.commands[1].data, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("File Error|\\Storage Card\\run.pmb\nLine 3 is longer than"), std::string::npos)
      << reports[0];
}

// A hand-written batch file whose last line has no line end (as a card's
// "autostart.pmb" often has): that line runs as it reads, a new log by its
// path and a setting alike, quiet or not, with nothing reported.
TEST_F(BatchTest, ALastLineWithoutALineEndRuns) {
  const struct {
    const char* last;
    const char16_t* log;  // the log the line makes, or none
  } lines[] = {{"CMD_SCOUT_NEWLOG /O north.vgp", u"\\Storage Card\\Logs\\north.vgp"},
               {"CMD_SCOUT_OPENLOG south.vgp", u"\\Storage Card\\Logs\\south.vgp"},
               {"CMD_SETTING Log RecordingTime 7000 NUMBER", nullptr}};
  for (const auto& l : lines) {
    for (bool silent : {true, false}) {
      SCOPED_TRACE(std::string(l.last) + (silent ? " (quiet)" : ""));
      FileErrorCapture capture;
      doc->Close();
      ASSERT_TRUE(Run("PMB1\nCMD_SETTING Log RecordingTime 1 NUMBER\n", true));
      EXPECT_TRUE(Run(std::string("PMB1\r\nCMD_SCOUT_PATH\r\n") + l.last, silent));
      EXPECT_TRUE(capture.reports.empty()) << capture.reports[0];
      if (l.log) {
        ASSERT_NE(doc->GetActiveLogLayer(), nullptr);
        EXPECT_EQ(doc->GetActiveLogLayer()->GetFilePath(), CString(l.log));
      } else {
        EXPECT_EQ(StoredNumber(u"Log", u"RecordingTime"), 7000u);
      }
    }
  }
}

TEST_F(BatchTest, SettingsAreLoadedOnceBeforeTheNextCommand) {
  Settings().m_logging.m_RecordingTime = 1.0;
  EXPECT_TRUE(Run("PMB1\n"
                  "CMD_SETTING Log RecordingTime 5000 NUMBER\n"
                  "CMD_SETTING \"Display\\Boundary\" \"Width\" 7500.9 NUMBER\n"
                  "CMD_SETTING UserPref CustName \"My \"\"unit\"\"\" STRING\n"
                  "CMD_SETTING Log MaxHDOP 9\n"
                  "CMD_SCOUT_START\n"
                  "CMD_SETTING Log RecordingDist 2000 NUMBER\n"));
  ASSERT_EQ(bus.commands.size(), 1u);
  EXPECT_EQ(bus.commands[0].code, BusCmdStartStop);
  EXPECT_DOUBLE_EQ(bus.commands[0].recordingTime, 5.0);  // loaded before the start
  EXPECT_DOUBLE_EQ(Settings().m_boundaryDisplay.m_Width, 7.5);
  EXPECT_EQ(Settings().m_userPrefs.m_CustName, u"My \"unit\"");
  EXPECT_DOUBLE_EQ(Settings().m_logging.m_RecordingDist, 2.0);  // loaded at the end
  EXPECT_EQ(StoredNumber(u"Log", u"MaxHDOP"), 0xDEADBEEFu);     // four fields write nothing

  // Keys stay inside the program's key.
  EXPECT_FALSE(Run("PMB1\nCMD_SETTING ..\\Other Value 1 NUMBER\n"));
  DWORD value = 0;
  EXPECT_FALSE(RegReadNumber(u"Software\\Velmora Software, Inc.\\Other", u"Value", value));
}

TEST_F(BatchTest, PathMacros) {
  struct Case {
    const char16_t* path;
    const char16_t* expanded;
  } cases[] = {
      {u"%1\\%2\\%3.vgp", u"a\\b\\.vgp"},
      {u"%S\\x%Q.vgp", u"\\Storage Card\\x.vgp"},
      {u"%C\\y", u"\\Storage Card\\y"},
      {u"%M\\z%", u"\\My Documents\\z%"},
      {u"%1%2", u"ab"},
  };
  for (const Case& c : cases) {
    CString path = c.path;
    doc->ExpandPathMacros(path, u" a  b ");
    EXPECT_EQ(path, CString(c.expanded)) << platform::ToUtf8(c.path);
  }
  // Parameters are not expanded again.
  CString path = u"%1";
  doc->ExpandPathMacros(path, u"%M");
  EXPECT_EQ(path, u"%M");
  // Without a card %S is the documents folder and %C empty.
  ASSERT_TRUE(RemoveDirectoryW(u"\\Storage Card\\Logs"));
  ASSERT_TRUE(RemoveDirectoryW(u"\\Storage Card"));
  path = u"%S|%C|";
  doc->ExpandPathMacros(path, u"");
  EXPECT_EQ(path, u"\\My Documents||");
}

TEST_F(BatchTest, NewLogOnTheCardWithHourlyRollover) {
  platform::SetVirtualClock(true, 1331042400000LL);  // time stands still
  SYSTEMTIME now{};
  GetLocalTime(&now);
  CString expected;
  expected.Format(u"\\Storage Card\\log%04d%02d%02d%02d%02d.vgp", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute);
  EXPECT_TRUE(Run("PMB1\nCMD_SCOUT_NEWLOG %S\\log%D.vgp HOURLY2 /T:Soil\n"));
  ASSERT_NE(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetActiveLogLayer()->GetFilePath(), expected);
  EXPECT_TRUE(FileExists(expected.GetString()));
  EXPECT_NE(doc->m_hourlyTimer, 0u);
  EXPECT_EQ(doc->m_hourlyInterval, 2);
  // Every macro but %D is fixed in the pattern.
  EXPECT_EQ(doc->m_hourlyPattern, u"\\Storage Card\\log%D.vgp");
}

TEST_F(BatchTest, NewAndOpenedLogs) {
  std::vector<std::pair<CString, CString>> templates;
  BatchServices services;
  services.applyTemplate = [&](const CString& name, const CString& table) { templates.push_back({name, table}); };
  SetBatchServices(services);
  // A missing file is created by the open command; a relative name lies in FileDir.
  EXPECT_TRUE(Line("CMD_SCOUT_OPENLOG field.vgp /TSoil"));
  ASSERT_NE(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetActiveLogLayer()->GetFilePath(), u"\\Storage Card\\Logs\\field.vgp");
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0].first, u"Soil");
  EXPECT_EQ(templates[0].second, u"\\Storage Card\\Logs\\field.vdt");
  EXPECT_TRUE(FileExists(u"\\Storage Card\\Logs\\field.vgp"));

  // A new log over an existing file asks first; No keeps it.
  platform::test::AnswerMessageBox(IDNO);
  EXPECT_TRUE(Line("CMD_SCOUT_NEWLOG .\\field.gpl"));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().back().caption, u"\\Storage Card\\Logs\\field.vgp");
  const size_t boxes = Boxes().size();
  EXPECT_TRUE(Line("CMD_SCOUT_NEWLOG -O \"\\Storage Card\\Logs\\field.vgp\""));
  EXPECT_EQ(Boxes().size(), boxes);

  // Opening an existing log loads it.
  EXPECT_TRUE(Line("CMD_SCOUT_OPENLOG \"\\Storage Card\\Logs\\field.vgp\""));
  EXPECT_TRUE(doc->GetActiveLogLayer()->IsLoaded());
}

TEST_F(BatchTest, PathsStayInTheirFolders) {
  const char* refused[] = {
      "CMD_SCOUT_NEWLOG \\Windows\\x.vgp",
      "CMD_SCOUT_NEWLOG %M\\..\\Windows\\x.vgp",
      "CMD_SCOUT_NEWLOG /O \"\\Storage Card\\..\\Windows\\x.vgp\"",
      "CMD_SCOUT_OPENLOG C:\\x.vgp",
      "CMD_SCOUT_NEWLOG %1\\x.vgp",
      "CMD_SCOUT_OPENBK \\Windows\\Registry.reg",
  };
  // Each refusal is told through the file-error reporter.
  FileErrorCapture capture;
  const std::vector<std::string>& reports = capture.reports;
  for (const char* line : refused) {
    bool changed = false;
    EXPECT_FALSE(doc->ExecuteBatchCommand(line, ' ', u"\\Windows", nullptr, changed)) << line;
  }
  EXPECT_EQ(reports.size(), std::size(refused));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports[0].rfind("File Error|\\Windows\\x.vgp\n", 0), 0u) << reports[0];
  EXPECT_EQ(doc->GetActiveLogLayer(), nullptr);
  EXPECT_FALSE(FileExists(u"\\Windows\\x.vgp"));
  // A relative name in a FileDir outside them is refused too.
  Settings().m_userPrefs.m_FileDir = u"\\Windows";
  EXPECT_FALSE(Line("CMD_SCOUT_NEWLOG x.vgp"));
  EXPECT_EQ(reports.size(), std::size(refused) + 1);
  EXPECT_TRUE(Line("CMD_SCOUT_NEWLOG %M\\Logs2.vgp"));
  EXPECT_TRUE(FileExists(u"\\My Documents\\Logs2.vgp"));
}

TEST_F(BatchTest, WithTheDataFolderAtDotTheRootTakesBareAndRootNames) {
  ASSERT_FALSE(HasDataFolder());
  Settings().m_userPrefs.m_FileDir = CString();
  FileErrorCapture capture;
  // A batch file's own lines, with its parameter.
  EXPECT_TRUE(Run("PMB1\nCMD_SCOUT_NEWLOG first%1.vgp\nCMD_SCOUT_NEWLOG \\second%1.vgp\nCMD_SCOUT_NEWLOG .\\third%1.vgp\n",
                  false, u"7"));
  for (const char16_t* made : {u"\\first7.vgp", u"\\second7.vgp", u"\\third7.vgp"}) EXPECT_TRUE(FileExists(made));
  EXPECT_TRUE(capture.reports.empty()) << capture.reports.front();
  // The root's folders and the ways out stay refused.
  const char* refused[] = {"CMD_SCOUT_NEWLOG \\Windows\\x.vgp", "CMD_SCOUT_NEWLOG ..\\x.vgp",
                           "CMD_SCOUT_NEWLOG \\..\\x.vgp", "CMD_SCOUT_OPENBK /etc/x.shp",
                           "CMD_SCOUT_OPENLOG C:\\x.vgp", "CMD_SCOUT_NEWLOG .\\..\\x.vgp"};
  for (const char* line : refused) EXPECT_FALSE(Line(line)) << line;
  EXPECT_EQ(capture.reports.size(), std::size(refused));
  EXPECT_FALSE(FileExists(u"\\Windows\\x.vgp"));
}

TEST_F(BatchTest, BackgroundLayerCoordinateSystems) {
  LayerFileServices io = GetLayerFileServices();
  io.openShapefile = [](CLayer&, CWnd*, bool quiet) { return quiet; };
  io.loadShapefile = [](CLayer&, CWnd*) { return true; };
  SetLayerFileServices(io);
  WriteDeviceFile(u"\\Storage Card\\Logs\\soil.shp", "shape");
  struct Case {
    const char* line;
    int system, datum, zone;
  } cases[] = {
      {"CMD_SCOUT_OPENBK soil.shp NAD27 UTM 14", 4, 0, 14},
      {"CMD_SCOUT_OPENBK soil.shp WGS84 LATLON", 1, 8, -1},
      {"CMD_SCOUT_OPENBK soil.shp", 1, 8, -1},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Line(c.line)) << c.line;
    doc->ResetLayerCursorToTop();
    CLayer* layer = doc->GetLayerAtCursor();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->m_system, c.system) << c.line;
    EXPECT_EQ(layer->m_datum, c.datum) << c.line;
    EXPECT_EQ(layer->m_zone, c.zone) << c.line;
    EXPECT_TRUE(layer->IsLoaded());
  }
  // A layer that does not open answers false, and so does the run.
  const int before = doc->GetLayerCount();
  EXPECT_FALSE(Line("CMD_SCOUT_OPENBK missing.shp"));
  EXPECT_FALSE(Run("PMB1\nCMD_SCOUT_OPENBK missing.shp\nCMD_SCOUT_PATH\n"));
  EXPECT_EQ(doc->GetLayerCount(), before);
  EXPECT_EQ(bus.commands.size(), 1u);  // the run goes on after a failed command
}

TEST_F(BatchTest, ConvertingATextLogKeepsExistingLogs) {
  // field.gpl beside the binary logs field.vgp and field2.vgp gives field3.vgp.
  const std::string gpl =
      "GPL11\r\nheader\r\n\r\nSTART PATH\r\n"
      "100,45.00000000,-93.00000000,250.000000,S1,4,0.000000,x,1,3.000000,90,0.000000,0.000000,0.000000,0\r\n"
      "101,45.00010000,-93.00000000,250.000000,S1,4,0.000000,x,1,3.000000,90,0.000000,0.000000,0.000000,0\r\n"
      "STOP PATH\r\n";
  WriteDeviceFile(u"\\Storage Card\\Logs\\field.gpl", gpl);
  WriteDeviceFile(u"\\Storage Card\\Logs\\field.vgp", "old one");
  WriteDeviceFile(u"\\Storage Card\\Logs\\field.vdt", "old table");
  WriteDeviceFile(u"\\Storage Card\\Logs\\field2.vgp", "old two");
  {
    CDbfFile table(u"\\Storage Card\\Logs\\field.gpd");
    table.AddField(DBF_CHARACTER, 40, u"__SAMPLEID");
    ASSERT_TRUE(table.Create());
    table.BlankRecord();
    table.PutText(1, u"S1");
    ASSERT_EQ(table.AppendRecord(), 1);
  }
  const CString binary = doc->ConvertTextLog(u"\\Storage Card\\Logs\\field.gpl");
  EXPECT_EQ(binary, u"\\Storage Card\\Logs\\field3.vgp");
  EXPECT_EQ(ReadDeviceFile(u"\\Storage Card\\Logs\\field.vgp"), "old one");
  EXPECT_EQ(ReadDeviceFile(u"\\Storage Card\\Logs\\field.vdt"), "old table");
  EXPECT_FALSE(FileExists(u"\\Storage Card\\Logs\\field.gpd"));
  EXPECT_TRUE(FileExists(u"\\Storage Card\\Logs\\field3.vdt"));
  EXPECT_FALSE(FileExists(u"\\Storage Card\\Logs\\field.gpl"));
  EXPECT_EQ(ReadDeviceFile(u"\\Storage Card\\Logs\\field.gpl_"), gpl);
  // The binary log reads back with both vertices on the moved table's row.
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(binary);
  CLayerLogFile& log = layer.GetLogFile();
  log.SetPath(binary);
  ASSERT_TRUE(log.Open());
  ASSERT_TRUE(log.ReadRecords(layer));
  ASSERT_EQ(layer.GetObjectCount(), 1);
  CMapObject* path = layer.GetObjects().GetHead()->value;
  EXPECT_EQ(path->GetType(), kObjectPath);
  EXPECT_EQ(path->GetVertexCount(), 2);
  path->FirstVertex(false);
  EXPECT_EQ(path->CurrentVertex()->recordId, 1);
  EXPECT_EQ(path->CurrentVertex()->fixTime, 100u);
  CDbfFile table(u"\\Storage Card\\Logs\\field3.vdt");
  EXPECT_EQ(table.GetRecordCount(), 1u);

  // An open command of an existing text log converts it and opens the result.
  WriteDeviceFile(u"\\Storage Card\\Logs\\other.gpl", gpl);
  EXPECT_TRUE(Line("CMD_SCOUT_OPENLOG other.gpl"));
  ASSERT_NE(doc->GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc->GetActiveLogLayer()->GetFilePath(), u"\\Storage Card\\Logs\\other.vgp");
  EXPECT_EQ(doc->GetActiveLogLayer()->GetObjectCount(), 1);
}

// ---- commands from the GPS port

std::string Sentence(const std::string& body) {
  unsigned char sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

TEST_F(BatchTest, PortRunsLoggingCommandsOnly) {
  CGpsCommandTarget* port = GetGpsCommandTarget();
  ASSERT_NE(port, nullptr);
  port->ExecuteBatchCommand("CMD_SCOUT_PATH", ',', GpsCommandSource::SerialPort);
  port->ExecuteBatchCommand("CMD_SCOUT_START", ',', GpsCommandSource::TcpStream);
  ASSERT_EQ(bus.commands.size(), 2u);
  EXPECT_EQ(bus.commands[1].code, BusCmdStartStop);

  const char* gated[] = {"CMD_SETTING,Log,RecordingTime,7000,NUMBER", "CMD_SCOUT_NEWLOG,%M\\p.vgp",
                         "CMD_SCOUT_CLOSEALL", "CMD_TERMINATE", "CMD_SCOUT_OFFSETPOS,45,-93"};
  int terminated = 0;
  BatchServices services;
  services.terminate = [&] { ++terminated; };
  SetBatchServices(services);
  for (const char* line : gated) {
    EXPECT_FALSE(Line(line, BatchSource::kSerialPort)) << line;
    EXPECT_FALSE(Line(line, BatchSource::kTcpStream)) << line;
    EXPECT_TRUE(IsBatchCommandAllowed(line, BatchSource::kFile, false));
  }
  EXPECT_EQ(StoredNumber(u"Log", u"RecordingTime"), 0xDEADBEEFu);
  EXPECT_EQ(terminated, 0);
  EXPECT_FALSE(FileExists(u"\\My Documents\\p.vgp"));

  // With the setting, the serial port runs them; a TCP source never does. A
  // setting from the port is taken up at once.
  Settings().m_gpsPort.m_AcceptPortCommands = true;
  port->ExecuteBatchCommand("CMD_SETTING,Log,RecordingTime,7000,NUMBER", ',', GpsCommandSource::TcpStream);
  EXPECT_EQ(StoredNumber(u"Log", u"RecordingTime"), 0xDEADBEEFu);
  port->ExecuteBatchCommand("CMD_SETTING,Log,RecordingTime,7000,NUMBER", ',', GpsCommandSource::SerialPort);
  EXPECT_EQ(StoredNumber(u"Log", u"RecordingTime"), 7000u);
  EXPECT_DOUBLE_EQ(Settings().m_logging.m_RecordingTime, 7.0);
  EXPECT_FALSE(Line("CMD_SETTING,\"Software\\Velmora Software, Inc.\",Language,x,STRING", BatchSource::kSerialPort));
  EXPECT_TRUE(Line("CMD_TERMINATE", BatchSource::kSerialPort));
  EXPECT_EQ(terminated, 1);
  EXPECT_FALSE(Line("CMD_TERMINATE", BatchSource::kTcpStream));
}

// A position set by command reaches the receiver when it lies on the globe;
// one off it, or no number at all, is refused and nothing is published, from
// a batch file as from a port that takes commands.
TEST_F(BatchTest, OffsetPositionTakesPositionsOnTheGlobeOnly) {
  struct FixRecorder : CMessageBusListener {
    bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
      if (message == BusGps && code == BusGpsRawFix && data) {
        const CGpsFix& fix = *reinterpret_cast<const CGpsFix*>(data);
        fixes.push_back({fix.m_latitude, fix.m_longitude});
      }
      return false;
    }
    std::vector<std::pair<double, double>> fixes;
  };
  CGpsReceiver receiver;
  Settings().m_gpsPort.m_AcceptPortCommands = true;
  const struct {
    const char* arguments;
    bool taken;
    double latitude, longitude;
  } cases[] = {
      {"45.1 -93.2", true, 45.1, -93.2}, {"90 -180", true, 90.0, -180.0}, {"-89.999 179.999", true, -89.999, 179.999},
      {"91 0", false, 0.0, 0.0}, {"0 -180.5", false, 0.0, 0.0}, {"1e308 0", false, 0.0, 0.0}, {"0 -1e308", false, 0.0, 0.0},
      {"nan 0", false, 0.0, 0.0}, {"0 inf", false, 0.0, 0.0}, {"-inf 10", false, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    for (BatchSource source : {BatchSource::kFile, BatchSource::kSerialPort}) {
      std::string line = std::string("CMD_SCOUT_OFFSETPOS ") + c.arguments;
      if (source != BatchSource::kFile) std::replace(line.begin(), line.end(), ' ', ',');
      FixRecorder recorder;
      EXPECT_EQ(Line(line.c_str(), source), c.taken) << line;
      if (!c.taken) {
        EXPECT_TRUE(recorder.fixes.empty()) << line;
        continue;
      }
      ASSERT_FALSE(recorder.fixes.empty()) << line;
      EXPECT_EQ(recorder.fixes.back().first, c.latitude) << line;
      EXPECT_EQ(recorder.fixes.back().second, c.longitude) << line;
    }
  }
}

// The receiver on a real pseudo-terminal: sentences in one write and one by one.
TEST_F(BatchTest, SentencesFromAPseudoTerminal) {
  gpstest::PtyPeer device(u"COM8:");
  ASSERT_TRUE(device.ok());
  Settings().m_gpsPort.m_Port = 8;
  Settings().m_gpsPort.m_Baud = 4800;
  CGpsReceiver receiver;
  ASSERT_TRUE(receiver.Open());
  auto pumpUntil = [&](size_t count) {
    return testing_env::PumpUntil([&] {
      platform::AdvanceVirtualClock(100);
      return bus.commands.size() >= count;
    });
  };
  const std::string all = Sentence("PPMB,CMD_SCOUT_POINTS") + Sentence("PPMB,CMD_SCOUT_MANUAL") +
                          Sentence("PPMB,CMD_SCOUT_START") + Sentence("PPMB,CMD_SETTING,Log,RecordingTime,9000,NUMBER") +
                          Sentence("PPMB,CMD_SCOUT_STOP");
  device.Send(all);
  ASSERT_TRUE(pumpUntil(4));
  ASSERT_EQ(bus.commands.size(), 4u);
  EXPECT_EQ(bus.commands[0].code, BusCmdLogType);
  EXPECT_EQ(bus.commands[0].data, 3);
  EXPECT_EQ(bus.commands[1].code, BusCmdLogMode);
  EXPECT_EQ(bus.commands[1].data, 2);
  EXPECT_EQ(bus.commands[2].code, BusCmdStartStop);
  EXPECT_EQ(bus.commands[2].data, 1);
  EXPECT_EQ(bus.commands[3].data, 2);
  EXPECT_EQ(StoredNumber(u"Log", u"RecordingTime"), 0xDEADBEEFu);  // not from the port by default

  // Line by line, split in the middle of a sentence.
  bus.commands.clear();
  for (size_t at = 0; at < all.size(); at += 29) device.Send(all.substr(at, 29));
  ASSERT_TRUE(pumpUntil(4));
  EXPECT_EQ(bus.commands.size(), 4u);
  receiver.Close();
}

}  // namespace
