// The device setups file, and the variable-rate logging controller driving a
// Halvard console on the far end of a pseudo-terminal over a polygon
// prescription.
#include <memory>
#include <string>
#include <vector>

#include "devices/devices_test_env.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/logging_test_env.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/fault_injection.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/pty_peer.h"
#include "testing/prescription_zones.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/device_setups.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"
#include "vra/vra_log_controller.h"

namespace {

TEST(DeviceSetupIndexTest, ReadsWritesAndDeletes) {
  CIniFile ini(CString(u".\\none.ini"));
  ini.Parse(
      "[SetupDesc]\r\nDesc0=Field: north:7\r\nDesc1=no colon\r\nDesc2=Sprayer:2\r\nDesc3=Again:7\r\nDesc5=Gap:9\r\n");
  CDeviceSetupIndex index;
  index.Read(ini);
  EXPECT_EQ(index.GetCount(), 2);  // the value without a colon is skipped; Desc5 lies after the gap
  EXPECT_EQ(index.GetDescription(7), u"Again");  // the later description wins
  EXPECT_FALSE(index.Has(9));
  EXPECT_EQ(index.GetNextNumber(), 8);

  CDeviceSetupIndex three;
  for (int n = 0; n < 3; ++n) {
    CString name;
    name.Format(u"Setup %d", n);
    three.Set(n, name);
    ini.WriteString(SetupSectionName(n).GetString(), u"ControllerType", u"13");
  }
  three.Delete(ini, 1);
  EXPECT_EQ(ini.GetString(kSetupIndexSection, u"Desc0", CString()), u"Setup 0:0");
  EXPECT_EQ(ini.GetString(kSetupIndexSection, u"Desc1", CString()), u"Setup 2:2");
  EXPECT_TRUE(ini.GetString(kSetupIndexSection, u"Desc2", CString()).IsEmpty());
  EXPECT_EQ(ini.FindSection(u"Setup1"), nullptr);
  EXPECT_EQ(three.GetNextNumber(), 3);

  EXPECT_EQ(EncodeSetupNotes(CString(u"a\r\nb")), u"a||b");
  EXPECT_EQ(DecodeSetupNotes(CString(u"a||b")), u"a\r\nb");
}

class VraLogTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    g_pixelSize = 1;
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    vraHooks_.Keep({PM_HOOK(VrtSetupIni), PM_HOOK(MapMessageHook), PM_HOOK(VraLogServices),
                    ObjectKindSlot(kObjectAsApplied)});
    layerHooks_.Keep(PM_HOOK(LayerFileServices));
    SetVrtSetupIni(ini.get());
    // The swath objects of an as-applied log stand in as paths here.
    SetObjectKindFactory(kObjectAsApplied, [](std::int32_t id) -> CMapObject* { return new CLineObject(id); });
    // The prescription as the program opens one: a shapefile written by
    // GDAL, read by the rate layer, its zones' rates from their rows (north
    // 0 to 100 at 30, 100 to 200 at 60).
    InstallShapefileServices();
    std::string report;
    ASSERT_TRUE(testing_env::WritePrescriptionZones(u"\\Rx", "field", "RATE",
                                                    {{-50, 0, 50, 100, 30.0}, {-50, 100, 50, 200, 60.0}}, false, &report))
        << report;
    rx = std::make_unique<CVrtLayer>(nullptr);
    rx->SetFilePath(u"\\Rx\\field.shp");
    ASSERT_TRUE(rx->Open(nullptr, true));
    ASSERT_TRUE(rx->Load(nullptr, false));
    peer = std::make_unique<gpstest::PtyPeer>(u"COM6:");
    ASSERT_TRUE(peer->ok());
    VraLogServices services;
    services.setLinkRate = [this](double rate) { linkRates.push_back(rate); };
    SetVraLogServices(services);
  }
  void TearDown() override {
    vra.reset();
    vraHooks_.Restore();
    ini.reset();
    rx.reset();
    layerHooks_.Restore();
    peer.reset();
    platform::ClearCommDeviceMap();
    LoggingTest::TearDown();
  }
  HookScope vraHooks_;
  HookScope layerHooks_;
  void WriteSetup(int n, std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    for (const auto& [key, value] : keys) ini->WriteString(SetupSectionName(n).GetString(), key, value);
  }
  CVraLogController& Make(int mode, CLayer* prescription) {
    vra = std::make_unique<CVraLogController>(nullptr, layer.get(), prescription, mode);
    return *vra;
  }
  // A fix `north` metres up the field at 5 m/s.
  static void Drive(double north) {
    CGpsFix fix = Fix(north, 0);
    fix.m_fixTime = 1.7e9 + north / 5.0;
    Send(fix);
  }
  static void Poll(int n = 2) {
    for (int i = 0; i < n; ++i) TickClientTimers(100);
  }
  std::vector<std::u16string> BoxTexts() const {
    std::vector<std::u16string> texts;
    for (const auto& box : Boxes()) texts.push_back(box.text.str());
    return texts;
  }

  std::unique_ptr<CIniFile> ini;
  std::unique_ptr<CLayer> rx;
  std::unique_ptr<gpstest::PtyPeer> peer;
  std::unique_ptr<CVraLogController> vra;
  std::vector<double> linkRates;
};

TEST_F(VraLogTest, PrescriptionLogDrivesTheConsoleAndLogsWhatItApplied) {
  // The console 10 m ahead of the antenna: feed delay 2 s at 5 m/s.
  WriteSetup(0, {{u"ControllerType", u"13"}, {u"ControllerPort", u"6"}, {u"SwathWidth", u"12.000000"},
                 {u"FeedDelay", u"2.000000"}});
  Settings().m_rateLogging.m_VRASetup = 0;
  CVraLogController& c = Make(kRateSourcePrescription, rx.get());
  EXPECT_EQ(Settings().m_rateLogging.m_CurrentSwathWidth, 12.0);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQueryLogMode, 1));  // a controller setup is chosen
  EXPECT_FALSE(CMessageBus::Send(BusCommand, BusQueryVraDevices1, 0));

  Command(BusCmdStartStop);
  ASSERT_NE(c.GetController(), nullptr);
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQueryVraDevices3, 0));
  EXPECT_EQ(peer->Receive(30), "$R,TR\r\n$R,TA\r\n$R,CR\r\n");
  EXPECT_EQ(layer->GetLegendColumnName(), u"RATE");

  std::string sent;
  for (double north : {82.0, 87.0, 92.0}) {
    Drive(north);
    sent += peer->Receive(30);
  }
  // The first two fixes fill the history; the third looks 10 m ahead into the 60 zone.
  EXPECT_EQ(sent, "$R,RC,0300\r\n$R,RC,0300\r\n$R,RC,0600\r\n");
  EXPECT_EQ(c.GetController()->GetStatus(), kDeviceWaiting);
  peer->Send("$R,AR,59.5\r\n$R,C1,\x03,0\r\n");
  Poll();
  Drive(97.0);  // logs the reply with this fix
  // The reply may also come through the GPS port.
  CMessageBus::Send(BusReceiver, 3, reinterpret_cast<std::intptr_t>(u"$R,AR,61.0"));
  Drive(102.0);
  EXPECT_EQ(c.GetController()->GetImplementState(), 3);
  // The applied rate of each position goes to the vehicle-location link
  // (the defaults first, then no reading until the console answers).
  EXPECT_EQ(linkRates, (std::vector<double>{0.0, -1.0, -1.0, 59.5, 61.0}));

  // A pause keeps the console; stopping lets it go.
  CDeviceDriver* console = c.GetController();
  c.Pause();
  EXPECT_EQ(c.GetController(), console);
  c.Resume();
  Command(BusCmdStartStop);
  EXPECT_EQ(c.GetController(), nullptr);
  EXPECT_TRUE(Boxes().empty());

  // The channel table beside the log, read by dbfdump once the log is
  // closed (closing waits for the counts the background syncer writes).
  vra.reset();
  layer->GetLogFile().Close();
  std::string dump;
  const std::string copy = testing_env::MakeTempFolder("vra-vsn") + "/field.dbf";
  ASSERT_EQ(testing_env::RunCommand("cp '" + platform::DeviceToHostPath(u"\\Logs\\field.vsn") + "' '" + copy +
                                        "' && dbfdump --fs=';' '" + copy + "'",
                                    &dump),
            0)
      << dump;
  EXPECT_NE(dump.find("59.5"), std::string::npos) << dump;
  EXPECT_NE(dump.find("61"), std::string::npos) << dump;
}

// A console's log paced at one row a second, from a receiver whose fix
// times wander a few milliseconds and whose epochs now and then reach the
// program together: every epoch gives the log one row.
TEST_F(VraLogTest, EveryEpochOfAJitteredDriveGivesOneRow) {
  WriteSetup(0, {{u"ControllerType", u"13"}, {u"ControllerPort", u"6"}, {u"SwathWidth", u"12.000000"}});
  Settings().m_rateLogging.m_VRASetup = 0;
  Settings().m_logging.m_RecordingTime = 1.0;
  CVraLogController& c = Make(kRateSourcePrescription, rx.get());
  Command(BusCmdStartStop);
  ASSERT_NE(c.GetController(), nullptr);
  constexpr int kEpochs = 12;
  const int jitter[] = {0, -3, 4, -2, 3, -4, 1, 2, -1, 4, -3, 0};  // ms off the whole second
  for (int i = 0; i < kEpochs; ++i) {
    // Pairs: epochs 2, 3 and 7, 8 and 10, 11 are read at one time.
    if (i != 3 && i != 8 && i != 11) Wait(i == 2 || i == 7 || i == 10 ? 2000 : 1000);
    CGpsFix fix = Fix(80.0 + 5.0 * i, 0.0);
    fix.m_fixTime = 1.7e9 + i + jitter[i] * 0.001;
    Send(fix);
    peer->Receive(10);
  }
  // A row logs the console's own fix, which is an epoch behind: the first
  // epoch's row comes with the second, and so on.
  EXPECT_EQ(RecordsInFile(), kEpochs - 1);
}

std::vector<std::string> g_vraMapMessages;

TEST_F(VraLogTest, APulledConsoleHoldsTheLogUntilItIsBack) {
  g_vraMapMessages.clear();
  SetMapMessageHook([](const char16_t* text) { g_vraMapMessages.push_back(platform::ToUtf8(text)); });
  WriteSetup(0, {{u"ControllerType", u"13"}, {u"ControllerPort", u"6"}, {u"SwathWidth", u"12.000000"}});
  Settings().m_rateLogging.m_VRASetup = 0;
  CVraLogController& c = Make(kRateSourcePrescription, rx.get());
  Command(BusCmdStartStop);
  ASSERT_NE(c.GetController(), nullptr);
  peer->Receive(30);
  Drive(82.0);
  EXPECT_EQ(peer->Receive(30), "$R,RC,0300\r\n");
  const size_t logged = linkRates.size();
  ASSERT_GT(logged, 0u);

  // The adapter is pulled: the console holds the log with its message, and
  // no position (nor the rate last applied) is logged while it is gone.
  peer.reset();
  Poll();
  Drive(87.0);
  Drive(92.0);
  EXPECT_EQ(linkRates.size(), logged);
  ASSERT_FALSE(g_vraMapMessages.empty());
  EXPECT_NE(g_vraMapMessages.back().find("COM6:"), std::string::npos) << g_vraMapMessages.back();
  EXPECT_NE(c.GetController(), nullptr);  // the log goes on
  EXPECT_TRUE(Boxes().empty());

  // Plugged in again: the port opens by itself, rates go out and positions
  // are logged again.
  peer = std::make_unique<gpstest::PtyPeer>(u"COM6:");
  Poll(CSerialPort::kReopenMs / 50);
  EXPECT_FALSE(c.GetController()->IsDeviceGone());
  Drive(97.0);
  EXPECT_EQ(linkRates.size(), logged + 1);
  EXPECT_NE(peer->Receive(30).find("$R,RC,"), std::string::npos);
}

// A command that did not go out to the console (the port's write failed):
// the next fix is not logged, the map's message line says so once (no box),
// the rate goes out again with that fix and positions are logged again once
// one does; a console that keeps refusing holds the log with no message at
// every fix; one that refused a start-up command did not open.
TEST_F(VraLogTest, ARateThatDidNotGoOutHoldsTheLogUntilOneDoes) {
  using platform::faults::Kind;
  struct Case {
    const char* name;
    long failedWrite;  // the console is written to 3 times at its start, then once a fix
    bool sticky;
    bool stopped = false;  // the log stops right after the failed write
  } cases[] = {
      {"the second fix's rate", 5, false},
      {"every rate from the second fix on", 5, true},
      {"a start-up command", 2, false},
      {"the last rate before the log stops", 5, false, true},
  };
  WriteSetup(0, {{u"ControllerType", u"13"}, {u"ControllerPort", u"6"}, {u"SwathWidth", u"12.000000"}});
  Settings().m_rateLogging.m_VRASetup = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    platform::test::ResetUi();
    g_vraMapMessages.clear();
    linkRates.clear();
    SetMapMessageHook([](const char16_t* text) {
      if (*text) g_vraMapMessages.push_back(platform::ToUtf8(text));  // an empty text shows nothing
    });
    platform::faults::Arm(Kind::kSerialWrite, k.failedWrite, k.sticky);
    CVraLogController& c = Make(kRateSourcePrescription, rx.get());
    Command(BusCmdStartStop);
    peer->Receive(30);
    if (k.failedWrite <= 3) {
      platform::faults::Disarm();
      EXPECT_EQ(c.GetController(), nullptr);
      EXPECT_EQ(c.GetState(), kLogStateIdle);
      EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Unable to open Comm for VRA."});
      continue;
    }
    ASSERT_NE(c.GetController(), nullptr);
    Drive(82.0);
    EXPECT_EQ(peer->Receive(30), "$R,RC,0300\r\n");
    Drive(87.0);  // logged with the rate that went out; its own rate fails
    EXPECT_EQ(peer->Receive(30), "");
    const size_t logged = linkRates.size();
    EXPECT_TRUE(g_vraMapMessages.empty()) << testing::PrintToString(g_vraMapMessages);
    if (k.stopped) {
      // No fix comes to say it: the stop does.
      Command(BusCmdStartStop);
      platform::faults::Disarm();
      EXPECT_EQ(c.GetController(), nullptr);
      ASSERT_EQ(g_vraMapMessages.size(), 1u);
      EXPECT_NE(g_vraMapMessages[0].find("did not go out"), std::string::npos) << g_vraMapMessages[0];
      vra.reset();
      continue;
    }
    for (double north : {92.0, 97.0, 102.0}) {
      Drive(north);
      EXPECT_EQ(peer->Receive(30), k.sticky ? "" : "$R,RC,0300\r\n") << north;
      if (!k.sticky) break;
    }
    // Held: nothing logged for the fix after the failure, one message.
    EXPECT_EQ(linkRates.size(), logged);
    ASSERT_EQ(g_vraMapMessages.size(), 1u);
    EXPECT_NE(g_vraMapMessages[0].find("COM6:"), std::string::npos) << g_vraMapMessages[0];
    EXPECT_NE(g_vraMapMessages[0].find("did not go out"), std::string::npos) << g_vraMapMessages[0];
    platform::faults::Disarm();
    if (k.sticky) {
      // The port takes writes again: the held fix sends its rate, the next
      // is logged.
      Drive(107.0);
      EXPECT_EQ(peer->Receive(30), "$R,RC,0600\r\n");
      EXPECT_EQ(linkRates.size(), logged);
    }
    Drive(k.sticky ? 112.0 : 107.0);
    EXPECT_EQ(linkRates.size(), logged + 1);
    EXPECT_NE(peer->Receive(30).find("$R,RC,0"), std::string::npos);
    EXPECT_EQ(g_vraMapMessages.size(), 1u);
    EXPECT_TRUE(Boxes().empty());
    Command(BusCmdStartStop);
    vra.reset();
  }
}

TEST_F(VraLogTest, StartFailuresStopTheLog) {
  struct Case {
    int mode;
    int sensorType, controllerType;
    const char16_t* port;
    bool prescription;
    const char16_t* message;
  } cases[] = {
      // Without its sensor the real-time controller is not started at all.
      {kRateSourceRealTime, 18, 13, u"6", false, u"Unknown device type."},
      {kRateSourcePrescription, 0, 40, u"6", true, u"Unknown controller type."},
      {kRateSourceSensor, 51, 0, u"6", false, u"Unknown device type."},
      {kRateSourcePrescription, 0, 13, u"9", true, u"Unable to open Comm for VRA."},
  };
  for (const Case& c : cases) {
    platform::test::ResetUi();
    CString sensor, controller;
    sensor.Format(u"%d", c.sensorType);
    controller.Format(u"%d", c.controllerType);
    WriteSetup(1, {{u"ControllerType", sensor.GetString()}, {u"ControllerPort", u"6"}});
    WriteSetup(0, {{u"ControllerType", controller.GetString()}, {u"ControllerPort", c.port}});
    Settings().m_rateLogging.m_SensorSetup = 1;
    Settings().m_rateLogging.m_VRASetup = 0;
    CVraLogController& v = Make(c.mode, c.prescription ? rx.get() : nullptr);
    Command(BusCmdStartStop);
    EXPECT_EQ(v.GetState(), kLogStateIdle) << c.mode;
    EXPECT_EQ(v.GetController(), nullptr);
    EXPECT_EQ(v.GetSensor(), nullptr);
    EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{c.message}) << c.mode;
    EXPECT_EQ(peer->Receive(30), "");
  }
}

TEST_F(VraLogTest, ControllerSetupFromTheIndexWhenNoneIsChosen) {
  ini->Parse("[SetupDesc]\r\nDesc0=Sensor:4\r\nDesc1=Sprayer:7\r\n[Setup4]\r\nControllerType=24\r\n"
             "[Setup7]\r\nControllerType=13\r\nSwathWidth=18.5\r\n");
  Settings().m_rateLogging.m_VRASetup = -1;
  CVraLogController& c = Make(kRateSourcePrescription, rx.get());
  EXPECT_EQ(c.GetControllerSetup().setupNumber, 7);
  EXPECT_EQ(c.GetControllerSetup().controllerType, 13);
  EXPECT_EQ(Settings().m_rateLogging.m_CurrentSwathWidth, 18.5);
  EXPECT_EQ(Settings().m_rateLogging.m_VRASetup, -1);
  // A crop-sensor log chooses no rate controller.
  vra.reset();
  EXPECT_EQ(Make(kRateSourceSensor, nullptr).GetControllerSetup().setupNumber, -1);
}

// A real-time job whose set-up turns its prescription map on gets the map with
// its zones read, as the log needs them for its rates.
TEST_F(VraLogTest, RealTimeSetupOpensThePrescriptionMapWithItsZones) {
  auto document = std::make_unique<CMapDocument>(nullptr);
  // Given back before the document goes, however the test ends.
  HookScope hooks{PM_HOOK(MapDocument), PM_HOOK(BatchServices), PM_HOOK(CropAlgorithmLibrary)};
  SetMapDocument(document.get());
  BatchServices batch = GetBatchServices();
  batch.promptLayerFile = [](CWnd*, int, CString& path) {
    path = u"\\Rx\\field.shp";
    return true;
  };
  SetBatchServices(batch);
  // The sheet keeps the formula it was left with beside the program.
  platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
  testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark"));
  CCropAlgorithmLibrary library;
  CCustomFormula table(false, false, false);
  table.SetName(u"Table");
  table.AddBreak({0.2, 10});
  table.AddBreak({0.8, 60});
  library.AddCustomFormula(table);
  SetCropAlgorithmLibrary(&library);
  // The set-up sheet: the table as the formula, and the prescription map on.
  bool setUp = false;
  platform::test::ScriptDialog(IDD_RTJ_ALGORITHM, [&setUp](platform::test::DialogDriver& d) {
    setUp = true;
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), u"Table")) << touch_day::Listing();
    ASSERT_TRUE(platform::test::TapTab(u"Rx Map")) << touch_day::Listing();
    ASSERT_TRUE(touch_day::TapCheck(d, 101)) << touch_day::Listing();
    EXPECT_TRUE(touch_day::TapControl(u"Ok")) << touch_day::Listing();
  });
  CreateRealTimeJob();
  Make(kRateSourceRealTime, nullptr);
  Command(BusCmdRealTimeJobSetup);
  EXPECT_TRUE(setUp);
  CLayer* map = document->GetPrescriptionLayer();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(vra->GetPrescriptionLayer(), map);
  EXPECT_EQ(map->GetObjectCount(), 2);
  vra.reset();
  CloseRealTimeJob();
}

}  // namespace
