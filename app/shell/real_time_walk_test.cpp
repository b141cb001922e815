// A real-time job by taps, through the program's own start-up: the job start
// page's Real-Time VRA Job names its file in the file browser, the sensor's
// setup is chosen in Device Setups, the formula in the job's setup sheet;
// logging then takes the crop sensor's readings (a real pseudo-terminal) and
// the receiver's fixes (loopback TCP), sends the formula's rates to the rate
// console (another pseudo-terminal) and logs each epoch; Stop ends the log and
// the program's end closes the job. The job file is read by xmllint, the log
// read back.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/serial.h"
#include "positioning/gps/pty_peer.h"
#include "testing/loopback_server.h"
#include "testing/nmea_track.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/rate_formula.h"

namespace real_time_walk {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

constexpr int kEpochs = 6;

// Runs the program's timers and what its threads posted until done, for at
// most `ms` of real time.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::test::AdvanceClock(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// What a pseudo-terminal's far end has been sent so far.
std::string Drain(int master) {
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

struct Devices {
  testing_env::LoopbackServer* receiver;
  gpstest::PtyPeer* sensor;
  gpstest::PtyPeer* console;
  std::string console_sent;
};

// The job, from Real-Time VRA Job to the log's Stop.
void RealTimeJob(Devices& devices, const std::string& root) {
  // The user names the job's file: automatic naming off.
  TapControl(u"Use automatic file naming");
  bool named = false, chosen = false, setUp = false;
  OnDialog(IDD_FILE_NEW, [&](DialogDriver& d) {
    named = true;
    TypeInto(d.Control(IDC_FILE_NAME), u"north");
    platform::test::TapShown("TreeItem", u"My Documents");
    TapText(u"Ok");
  });
  OnDialog(IDD_DEVICE_SETUPS, [&](DialogDriver&) {
    chosen = true;
    TapText(u"Verdalux", "ListItem");
    TapText(u"Ok");
  });
  // The crop sensor's sheet opens on its calibration; the formula is on
  // the Algorithm page.
  OnDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver&) {
    setUp = true;
    TypeInto(101, u"0.8");   // Non-Ref
    TypeInto(102, u"0.3");   // Ref_min
    TypeInto(103, u"0.6");   // Ref_avg
    TypeInto(104, u"0.85");  // Ref_max
    EXPECT_TRUE(platform::test::TapTab(u"Algorithm")) << Listing();
    ChooseInCombo(101, u"Split");
    TapText(u"Ok");
  });
  TapText(u"Real-Time VRA Job");
  ASSERT_TRUE(named && chosen && setUp) << named << chosen << setUp << "\n" << Listing();
  ASSERT_TRUE(fs::exists(root + "/My Documents/north.rtj")) << Listing();

  // Start: the sensor and the console open; each epoch the sensor reads,
  // then the receiver gives a fix. A fix is logged with the reading taken
  // before it; the first has none that reached the program in time, and
  // is held.
  ASSERT_TRUE(TapChild(kLogBarWindowId, kCmdStartStop)) << Listing();
  ASSERT_TRUE(devices.receiver->Accept(20000)) << "the program did not connect to the receiver";
  const std::vector<std::string> seconds =
      testing_env::SplitNmeaSeconds(testing_env::GpsbabelTrackNmea(kEpochs, 0.0001));
  const std::string log = root + "/My Documents/north.vgp";
  std::error_code error;
  const auto logged = [&](int n) {
    return [&, n] {
      devices.console_sent += Drain(devices.console->master());
      return fs::file_size(log, error) >= static_cast<std::uintmax_t>(kLogHeaderSize + n * kLogRecordSize);
    };
  };
  int n = 0;
  for (const std::string& second : seconds) {
    Drain(devices.sensor->master());
    devices.sensor->Send(n % 2 ? "$PVDX,P1,V1,0.71,0,0,0\r\n" : "$PVDX,P1,V1,0.42,0,0,0\r\n");
    platform::test::AdvanceClock(200);
    ASSERT_TRUE(devices.receiver->Send(second));
    ++n;
    EXPECT_TRUE(PumpUntil(logged(n - 1), 20000)) << "epoch " << n << ": " << fs::file_size(log, error) << " bytes logged\n"
                                             << BoxesSince(0);
  }
  ASSERT_TRUE(TapChild(kLogBarWindowId, kCmdStartStop)) << Listing();
}

class RealTimeWalkTest : public MapDocTest {};

TEST_F(RealTimeWalkTest, AJobOnASensorsFormulaLogsEachEpochAndSendsItsRates) {
  testing_env::MakeDeviceFolder(u"\\Data");
  // Field records, variable rate with real-time rate control, and mapping;
  // every fix logged.
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 53 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingTime\" 0 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingDist\" 0 NUMBER\n"
                               "CMD_SETTING \"UserPref\" \"AskExport\" 0 NUMBER\n");
  // The user's device setups: a Halvard rate console and a Verdalux sensor.
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini",
                               "[SetupDesc]\r\nDesc0=Console:0\r\nDesc1=Verdalux:1\r\n"
                               "[Setup0]\r\nControllerType=13\r\nControllerPort=6\r\nSwathWidth=12.0\r\n"
                               "[Setup1]\r\nControllerType=32\r\nControllerPort=7\r\n");
  // And a formula of theirs: NDVI up to 0.5 gets 20, above it 30.
  testing_env::MakeDeviceFolder(u"\\Program Files\\Plotmark");
  {
    CCropAlgorithmLibrary library;
    CCustomFormula table(true, true, false);
    table.SetName(CString(u"Split"));
    table.AddBreak({0.5, 20});
    table.AddBreak({kUnsetBreakValue, 30});
    library.AddCustomFormula(table);
    ASSERT_TRUE(library.SaveCustomFormulas());
  }
  testing_env::LoopbackServer receiver;
  gpstest::PtyPeer sensor(u"COM7:"), console(u"COM6:");
  ASSERT_TRUE(sensor.ok() && console.ok());
  for (int fd : {sensor.master(), console.master()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  Devices devices{&receiver, &sensor, &console, {}};

  const int status = RunProgram(root_, "480x640", [&] { RealTimeJob(devices, root_); },
                                {"--gps-tcp", "127.0.0.1:" + std::to_string(receiver.port()), "C\\Data"});
  platform::ClearCommDeviceMap();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());

  // The console was sent the formula's rates for both readings.
  EXPECT_NE(devices.console_sent.find("$R,RC,0200"), std::string::npos) << devices.console_sent;
  EXPECT_NE(devices.console_sent.find("$R,RC,0300"), std::string::npos) << devices.console_sent;
  // The job file reads, names the sensor and the formula.
  const std::string job = root_ + "/My Documents/north.rtj";
  std::string out;
  EXPECT_EQ(testing_env::RunCommand("xmllint --xpath 'string(/RTJ/Formula/@Name)' '" + job + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(out, "Split\n");
  // Every epoch but the first is in the log, whole.
  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(u"\\My Documents\\north.vgp");
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(u"\\My Documents\\north.vgp");
  ASSERT_TRUE(file.Open());
  ASSERT_TRUE(file.ReadRecords(back));
  EXPECT_EQ(file.GetReadReport().badRecords, 0);
  EXPECT_EQ(file.GetReadReport().tornBytes, 0);
  EXPECT_GE(file.GetReadReport().records, kEpochs - 1);
  file.Close();
}

}  // namespace real_time_walk
