// A real-time job by taps, through the program's own start-up: the job start
// page's Real-Time VRA Job names its file in the file browser, the sensor's
// setup is chosen in Device Setups, the formula in the job's setup sheet;
// logging then takes the crop sensor's readings (a real pseudo-terminal) and
// the receiver's fixes (loopback TCP), sends the formula's rates to the rate
// console (another pseudo-terminal) and logs each epoch; Stop ends the log and
// the program's end closes the job. The job file is read by xmllint, the log
// read back. The same day is swept under failure (testing/swept_day.h).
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
#include "platform/registry.h"
#include "platform/serial.h"
#include "positioning/gps/pty_peer.h"
#include "testing/day_receiver.h"
#include "testing/sweep_checks.h"
#include "testing/swept_day.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/formula_dialogs.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/rate_formula.h"

namespace real_time_walk {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

constexpr int kEpochs = 6;

// What a pseudo-terminal's far end has been sent so far.
std::string Drain(int master) {
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<size_t>(n));
  return got;
}

// The records of a log on the card, -1 when it is not there.
long LoggedRecords(const std::string& log) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(log, error);
  return error || size < static_cast<std::uintmax_t>(kLogHeaderSize)
             ? -1
             : static_cast<long>((size - kLogHeaderSize) / kLogRecordSize);
}

// The device files of the day: the settings (field records, variable rate
// with real-time rate control and mapping; every fix logged, no export
// asked), the user's device setups (a Halvard rate console on COM6:, a
// Verdalux sensor on COM7:) and a formula of theirs (NDVI up to 0.5 gets 20,
// above it 30).
void StoreDevice() {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 53 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingTime\" 0 NUMBER\n"
                               "CMD_SETTING \"Log\" \"RecordingDist\" 0 NUMBER\n"
                               "CMD_SETTING \"UserPref\" \"AskExport\" 0 NUMBER\n");
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini",
                               "[SetupDesc]\r\nDesc0=Console:0\r\nDesc1=Verdalux:1\r\n"
                               "[Setup0]\r\nControllerType=13\r\nControllerPort=6\r\nSwathWidth=12.0\r\n"
                               "[Setup1]\r\nControllerType=32\r\nControllerPort=7\r\n");
  testing_env::MakeDeviceFolder(u"\\Program Files\\Plotmark");
  CCropAlgorithmLibrary library;
  CCustomFormula table(true, true, false);
  table.SetName(CString(u"Split"));
  table.AddBreak({0.5, 20});
  table.AddBreak({kUnsetBreakValue, 30});
  library.AddCustomFormula(table);
  // A table of product in pounds an acre (a granular product): up to 0.5
  // gets 20, above it 30.
  CCustomFormula granules(false, true, false);
  granules.SetName(CString(u"Granules"));
  granules.AddBreak({0.5, 20});
  granules.AddBreak({kUnsetBreakValue, 30});
  library.AddCustomFormula(granules);
  ASSERT_TRUE(library.SaveCustomFormulas());
}

// How the walk sets the job's formula up: the formula picked from the
// Algorithm page's list, then (when asked) its table opened with Show Table
// and closed with Ok; a maximum rate typed on the Limits page; and the rates
// (in tenths, as the console is sent them) the log waits for.
struct FormulaRoad {
  CString formula = u"Split";
  bool showTable = false;
  CString maximum;
  std::vector<std::string> rates = {"0200", "0300"};
  // What the pages showed: the product type, whether %N was shown, the
  // Max limit's unit.
  std::string productType, maxUnit;
  bool percentShown = false;
};

// The program's arguments beside the receiver's.
std::vector<std::string> Arguments(const testing_env::DayReceiver& receiver) {
  std::vector<std::string> arguments = receiver.Arguments();
  arguments.push_back("C\\Data");
  return arguments;
}

// The job, from Real-Time VRA Job to the log's Stop, in the program (the
// receiver sends a fix each 100 ms of its time). The sensor and the console are
// pseudo-terminals that the walk opens as COM7: and COM6:; what the console
// was sent is returned.
std::string RealTimeJob(const std::string& root, FormulaRoad* road = nullptr) {
  FormulaRoad plain;
  FormulaRoad& how = road ? *road : plain;
  gpstest::PtyPeer sensor(u"COM7:"), console(u"COM6:");
  if (!sensor.ok() || !console.ok()) {
    ADD_FAILURE() << "no pseudo-terminals";
    return "";
  }
  for (int fd : {sensor.master(), console.master()}) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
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
    ChooseInCombo(101, how.formula);
    if (how.showTable) {
      OnDialog(IDD_CUSTOM_FORMULA_SETUP, [&](DialogDriver&) { TapText(u"Ok"); });
      TapText(u"Show Table");
    }
    if (const auto type = FindShownId("COMBOBOX", 502)) how.productType = type->text;
    how.percentShown = FindShownId("EDIT", 105).has_value();
    if (!how.maximum.IsEmpty()) {
      EXPECT_TRUE(platform::test::TapTab(u"Limits")) << Listing();
      TapText(u"Max");
      TypeInto(201, how.maximum);
      if (const auto unit = FindShownId("STATIC", 301)) how.maxUnit = unit->text;
    }
    TapText(u"Ok");
  });
  TapText(u"Real-Time VRA Job");
  std::string sent;
  if (!(named && chosen && setUp) || !fs::exists(root + "/My Documents/north.rtj")) {
    ADD_FAILURE() << "no job: " << named << chosen << setUp << "\n" << Listing();
    return sent;
  }
  // Start: the sensor and the console open; the sensor reads 0.42 and 0.71
  // by turns, and each fix is logged with the reading taken before it. A
  // message box (a port that did not open, a device's error), shown by Start
  // itself or later, ends the wait.
  const size_t boxes = platform::test::MessageBoxes().size();
  if (!TapChild(kLogBarWindowId, kCmdStartStop)) return sent;
  const std::string log = root + "/My Documents/north.vgp";
  int reading = 0;
  EXPECT_TRUE(swept_day::PumpUntil(
      [&] {
        if (platform::test::MessageBoxes().size() > boxes) return true;
        sent += Drain(console.master());
        Drain(sensor.master());
        sensor.Send(++reading / 3 % 2 ? "$PVDX,P1,V1,0.71,0,0,0\r\n" : "$PVDX,P1,V1,0.42,0,0,0\r\n");
        if (LoggedRecords(log) < kEpochs) return false;
        for (const std::string& rate : how.rates)
          if (sent.find("$R,RC," + rate) == std::string::npos) return false;
        return true;
      },
      30000))
      << LoggedRecords(log) << " records logged; the console was sent " << sent;
  TapChild(kLogBarWindowId, kCmdStartStop);
  return sent;
}

// What the day makes: the job file, which xmllint reads, naming its formula;
// the log, whole, with the day's epochs.
std::vector<std::string> MissingWork(const std::string& root, bool whole) {
  std::vector<std::string> missing;
  const std::string job = root + "/My Documents/north.rtj";
  const std::string log = root + "/My Documents/north.vgp";
  if (!fs::exists(job)) missing.push_back("the job file");
  if (LoggedRecords(log) < 1) missing.push_back("the job's log");
  if (!whole || !missing.empty()) return missing;
  std::string name;
  if (testing_env::RunCommand("xmllint --xpath 'string(/RTJ/Formula/@Name)' '" + job + "' 2>&1", &name) != 0 ||
      name != "Split\n")
    missing.push_back("a job file that reads, with its formula: " + name);
  CLogLayer back(nullptr, kLayerLog);
  back.SetFilePath(u"\\My Documents\\north.vgp");
  CLayerLogFile& file = back.GetLogFile();
  file.SetPath(u"\\My Documents\\north.vgp");
  if (!file.Open() || !file.ReadRecords(back) || file.GetReadReport().badRecords != 0 ||
      file.GetReadReport().records < 1)
    missing.push_back("a log that reads whole");
  file.Close();
  return missing;
}

class RealTimeWalkTest : public MapDocTest {};

TEST_F(RealTimeWalkTest, AJobOnASensorsFormulaLogsEachEpochAndSendsItsRates) {
  StoreDevice();
  testing_env::DayReceiver receiver(testing_env::DayReceiver::Line::kTcp);
  std::string sent;
  const int status = RunProgram(root_, "480x640", [&] { sent = RealTimeJob(root_); }, Arguments(receiver));
  platform::ClearCommDeviceMap();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  // The console was sent the formula's rates for both readings (in tenths).
  EXPECT_NE(sent.find("$R,RC,0200"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$R,RC,0300"), std::string::npos) << sent;
  EXPECT_EQ(MissingWork(root_, true), std::vector<std::string>{});
  EXPECT_GE(LoggedRecords(root_ + "/My Documents/north.vgp"), kEpochs);
}

// A table of a granular product in pounds an acre, with a maximum of 25, by
// either road: picked from the formula list (the usual road), or picked then
// opened with Show Table. Either way the product type is Granular, %N is
// not asked for, the limit reads in the table's units, and the console is
// sent the table's 20 where it gives 20 and the limit's 25 where it gives 30:
// a limit never raises a rate.
void ProductTableWithALimit(const std::string& root, bool showTable) {
  StoreDevice();
  testing_env::DayReceiver receiver(testing_env::DayReceiver::Line::kTcp);
  FormulaRoad road;
  road.formula = u"Granules";
  road.showTable = showTable;
  road.maximum = u"25";
  road.rates = {"0200", "0250"};
  std::string sent;
  const int status = RunProgram(root, "480x640", [&] { sent = RealTimeJob(root, &road); }, Arguments(receiver));
  platform::ClearCommDeviceMap();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_EQ(road.productType, "Granular");
  EXPECT_FALSE(road.percentShown);
  EXPECT_EQ(road.maxUnit, "lbs/ac");
  EXPECT_NE(sent.find("$R,RC,0200"), std::string::npos) << sent;
  EXPECT_NE(sent.find("$R,RC,0250"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("$R,RC,0300"), std::string::npos) << sent;
}

TEST_F(RealTimeWalkTest, AProductTablePickedFromTheListKeepsItsUnitsAndItsLimit) {
  ProductTableWithALimit(root_, false);
}

TEST_F(RealTimeWalkTest, AProductTableOpenedWithShowTableKeepsItsUnitsAndItsLimit) {
  ProductTableWithALimit(root_, true);
}

// Show Graph on the crop sensor's Calibrate and Limits pages, once a formula
// is chosen on the Algorithm page: each first checks and applies its page (a
// ticked Max of 0 is refused, and no graph opens), then shows the formula's
// curve in the Formula Graph dialog.
TEST_F(RealTimeWalkTest, ShowGraphOnTheCalibrateAndLimitsPagesShowsTheFormulasCurve) {
  StoreDevice();
  std::vector<std::string> graphs;
  // Each graph that opens notes the page it was opened from and is closed.
  auto expectGraph = [&](const std::string& page) {
    OnDialog(IDD_FORMULA_GRAPH, [&graphs, page](DialogDriver&) {
      if (Shown(u"Formula Graph")) graphs.push_back(page);
      TapText(u"Cancel");
    });
  };
  std::string refused;
  const int status = RunProgram(root_, "480x640", [&] {
    TapControl(u"Use automatic file naming");
    OnDialog(IDD_FILE_NEW, [&](DialogDriver& d) {
      TypeInto(d.Control(IDC_FILE_NAME), u"north");
      platform::test::TapShown("TreeItem", u"My Documents");
      TapText(u"Ok");
    });
    OnDialog(IDD_DEVICE_SETUPS, [&](DialogDriver&) {
      TapText(u"Verdalux", "ListItem");
      TapText(u"Ok");
    });
    OnDialog(IDD_RTJ_CALIBRATE, [&](DialogDriver&) {
      TypeInto(101, u"0.8");
      TypeInto(102, u"0.3");
      TypeInto(103, u"0.6");
      TypeInto(104, u"0.85");
      EXPECT_TRUE(platform::test::TapTab(u"Algorithm")) << Listing();
      ChooseInCombo(101, u"Split");
      EXPECT_TRUE(platform::test::TapTab(u"Calibrate")) << Listing();
      expectGraph("Calibrate");
      TapText(u"Show Graph");
      EXPECT_TRUE(platform::test::TapTab(u"Limits")) << Listing();
      const size_t boxes = platform::test::MessageBoxes().size();
      TapText(u"Max");
      platform::test::ScriptDialog(IDD_FORMULA_GRAPH, [&graphs](DialogDriver& d) {
        graphs.push_back("Limits with a maximum of 0");
        d.Press(IDCANCEL);
      });
      TapText(u"Show Graph");
      platform::test::DropDialogScripts(IDD_FORMULA_GRAPH);
      refused = BoxesSince(boxes);
      TypeInto(201, u"25");
      expectGraph("Limits");
      TapText(u"Show Graph");
      TapText(u"Ok");
    });
    TapText(u"Real-Time VRA Job");
  }, {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_EQ(graphs, (std::vector<std::string>{"Calibrate", "Limits"}));
  EXPECT_NE(refused.find("Invalid maximum value. Must be greater than zero."), std::string::npos) << refused;
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
}

// The same day swept under failure of every kind.
class RealTimePeers : public swept_day::Peers {
 public:
  std::vector<std::string> Arguments() const override { return real_time_walk::Arguments(receiver_); }

 private:
  testing_env::DayReceiver receiver_{testing_env::DayReceiver::Line::kTcp};
};

const bool kSwept = swept_day::Register({
    .name = "RealTimeJob",
    .kinds = {swept_day::Kind::kOpen, swept_day::Kind::kCreate, swept_day::Kind::kWrite, swept_day::Kind::kSync,
              swept_day::Kind::kRename, swept_day::Kind::kRemove, swept_day::Kind::kFolderList,
              swept_day::Kind::kThreadStart, swept_day::Kind::kThreadStartLate, swept_day::Kind::kSerialOpen,
              swept_day::Kind::kSerialWrite, swept_day::Kind::kSocketConnect},
    .arguments = {},
    .peers = [](swept_day::Kind) -> std::unique_ptr<swept_day::Peers> { return std::make_unique<RealTimePeers>(); },
    .prepare = [](swept_day::Sweep&) { StoreDevice(); },
    .store = nullptr,
    .walk = [](swept_day::Walk& w) { RealTimeJob(w.root()); },
    .next = nullptr,
    .missing = [](const swept_day::Sweep& s, bool whole) { return MissingWork(s.root(), whole); },
    .readers = {{".rtj", [](const fs::path& p) { return sweep_checks::XmlReads(p); }}},
    .expectedChange = {},
    // The log readies its value table's file when it is made; when that
    // fails, the first row makes the table itself (and says so when that
    // fails too).
    .bears = [](swept_day::Kind kind, const std::string& name) {
      return kind == swept_day::Kind::kCreate && name == "north.vsn";
    },
});

}  // namespace real_time_walk
