// A user's day under failure. The real program runs headless on a device
// whose settings and an earlier log are stored: it logs a field's boundary
// from a receiver on a real pseudo-terminal (or a path from a receiver over
// loopback TCP, for the socket's connect), closes the log on the way out
// (which exports it as shapefiles and MapInfo) and saves its settings. Each run makes one call of one kind
// fail (PLOTMARK_FAULT, the platform's failure switch), call 1, 2, ... until a
// run injects nothing; after each run:
//   - the program ended by itself, within its bound, and not by a signal;
//   - every file stored before is its old self or a whole new version (the
//     outside tools read it), and nothing stored is gone;
//   - what the run did not make (the log, its exports) was reported in words
//     (a message box, written out by a program without a window, or an error
//     line), never passed over as done;
//   - the next start, without failures, is clean: it ends well, with the
//     stored settings, and no temporary file stays.
// The tests sample a few calls of each kind; PLOTMARK_FAULT_SWEEP=all makes
// them sweep every call (scripts/fault_sweep.sh), "all:I/N" one share of them,
// "N,M" the calls N and M alone.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/fault_injection.h"
#include "testing/day_receiver.h"
#include "testing/program_process.h"
#include "testing/sweep_checks.h"

namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;
using testing_env::DayReceiver;
using testing_env::Program;
using namespace sweep_checks;

constexpr int kRunBoundMs = 60000;  // a run that takes longer hangs

struct RunOutcome {
  int status = -1;
  int signal = 0;
  std::string output;
  FaultReport report;
};

// The settings a day runs with, stored in the registry by the first start.
const char* const kSettings =
    "PMB\r\n"
    "CMD_SETTING Log RecordingTime 500 NUMBER\r\n"
    "CMD_SETTING Log RecordingDist 0 NUMBER\r\n"
    "CMD_SETTING UserPref AskExport 0 NUMBER\r\n"
    "CMD_SETTING UserPref ExportType 3 NUMBER\r\n"
    "CMD_SETTING UserPref IsMetric 1 NUMBER\r\n"
    "CMD_SETTING GPS SimPattern 0 NUMBER\r\n"
    "CMD_SETTING GPS SimSpeed 20000 NUMBER\r\n"
    // What the receiver sends is passed on to another device on COM2:.
    "CMD_SETTING GPS OutputNMEA 1 NUMBER\r\n"
    "CMD_SETTING GPS OutPort 2 NUMBER\r\n";

std::string LogBatch(const char* name, const char* type = "CMD_SCOUT_PATH") {
  return std::string("PMB\r\nCMD_SCOUT_NEWLOG \\Data\\") + name + ".vgp\r\n" + type + "\r\nCMD_SCOUT_AUTOMATIC\r\n" +
         "CMD_SCOUT_START\r\n";
}

// The day a kind of failure is swept over: the socket's connect is reached by
// the receiver over TCP, every other kind by the receiver on its serial line.
DayReceiver::Line DayLineFor(faults::Kind kind) {
  return kind == faults::Kind::kSocketConnect ? DayReceiver::Line::kTcp : DayReceiver::Line::kSerial;
}

class FaultSweep : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    out_ = testing_env::MakeTempFolder("sweep-out");
    stored_ = testing_env::MakeTempFolder("sweep-stored");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(out_, ec);
    fs::remove_all(stored_, ec);
    MapDocTest::TearDown();
  }

  RunOutcome Run(std::vector<std::string> arguments, const std::string& fault, const std::string& name) {
    arguments.insert(arguments.begin(), {"--headless", "--unattended", "--root", root_});
    if (receiver_)
      for (const std::string& a : receiver_->PassOnArguments()) arguments.push_back(a);
    const std::string output = out_ + "/" + name + ".txt";
    std::vector<std::string> environment;
    if (!fault.empty()) environment.push_back("PLOTMARK_FAULT=" + fault);
    RunOutcome r;
    {
      Program program(arguments, output, "", environment);
      r.status = program.Wait(kRunBoundMs);
      r.signal = program.TermSignal();
    }
    r.output = ReadHost(output);
    r.report = ParseReport(r.output);
    return r;
  }
  // A day's run: logs "drive" from the receiver for a few seconds and ends.
  RunOutcome Day(const std::string& fault, const std::string& name, int seconds = 0) {
    std::vector<std::string> arguments = {"C\\Data", "\\Data\\day.pmb", "--quit-after",
                                          std::to_string(seconds ? seconds : daySeconds_)};
    for (const std::string& a : receiver_->Arguments()) arguments.push_back(a);
    return Run(arguments, fault, name);
  }

  // The stored device: the first start stores the settings in the registry,
  // an earlier day logged "old" and exported it. The settings file goes, so
  // that the registry alone holds them.
  void MakeStoredDevice() {
    testing_env::MakeDeviceFolder(u"\\Data");
    testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", kSettings);
    testing_env::WriteDeviceFile(u"\\Data\\old.pmb", LogBatch("old"));
    const RunOutcome first =
        Run({"C\\Data", "\\Data\\old.pmb", "--gps-source", "simulator", "--quit-after", "3"}, "", "stored");
    ASSERT_EQ(first.status, 0) << first.output;
    fs::remove(root_ + "/Data/Registry.pmb");
    // Over the serial line the day drives round the field's boundary.
    testing_env::WriteDeviceFile(u"\\Data\\day.pmb",
                                 LogBatch("drive", DayLineFor(kind_) == DayReceiver::Line::kSerial ? "CMD_SCOUT_BOUNDARY"
                                                                                       : "CMD_SCOUT_PATH"));
    // The next start ends once it is up: its batch file asks for the exit.
    testing_env::WriteDeviceFile(u"\\Data\\next.pmb", "PMB\r\nCMD_TERMINATE\r\n");
    ASSERT_TRUE(fs::exists(root_ + "/Data/old.vgp")) << first.output;
    stored_files_ = Snapshot(root_);
    fs::copy(root_, stored_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  void RestoreStoredDevice() {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    fs::copy(stored_, root_, fs::copy_options::recursive);
  }

  // The path vertices of a log, or -1 when it cannot be read.
  int LogVertices(const CString& devicePath) {
    CLogLayer back(nullptr, kLayerLog);
    back.SetFilePath(devicePath);
    CLayerLogFile& file = back.GetLogFile();
    file.SetPath(devicePath);
    if (!file.Open()) return -1;
    int vertices = -1;
    if (file.ReadRecords(back)) {
      vertices = 0;
      for (CMapObject* object : back.GetObjects())
        for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) ++vertices;
    }
    file.Close();
    return vertices;
  }

  // What a day made: the log with a path, its shapefiles and its MapInfo
  // file; what is missing is listed. With `whole` each must read whole by an
  // outside tool (a set whose commit a failure interrupted is finished by the
  // next start, so wholeness is checked after it); damage is a failure in
  // itself.
  std::vector<std::string> MissingWork(bool whole) {
    std::vector<std::string> missing;
    const fs::path data = root_ + "/Data";
    if (!fs::exists(data / "drive.vgp")) {
      missing.push_back("the log");
      return missing;
    }
    // A loaded machine may log no point in the day's seconds: the log must
    // read, not hold a given number of points.
    if (whole && LogVertices(u"\\Data\\drive.vgp") < 0) missing.push_back("a log that reads");
    bool shp = false, mif = false;
    std::vector<fs::path> exports;  // read by GDAL together, and one by one when they do not all read
    for (const auto& entry : fs::directory_iterator(data)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("drive", 0) != 0 || IsTemporaryName(name)) continue;
      const std::string ext = entry.path().extension().string();
      if (ext == ".shp") shp = true;
      if (ext == ".mif") mif = true;
      if (ext == ".shp" || ext == ".mif") exports.push_back(entry.path());
    }
    if (whole && !OgrReadsAll(exports)) {
      for (const fs::path& file : exports) {
        EXPECT_TRUE(OgrReads(file)) << file.filename().string() << " is damaged";
      }
    }
    if (!shp) missing.push_back("the shapefiles");
    if (!mif) missing.push_back("the MapInfo file");
    return missing;
  }

  // Every file stored before the day is its old self, or a new version that
  // reads whole; none is gone.
  void CheckStoredFiles(const std::string& what) {
    const auto now = Snapshot(root_);
    for (const auto& [path, bytes] : stored_files_) {
      SCOPED_TRACE(what + ": " + path);
      auto it = now.find(path);
      if (it == now.end()) {
        ADD_FAILURE() << "a stored file is gone";
        continue;
      }
      if (it->second == bytes) continue;
      const std::string ext = fs::path(path).extension().string();
      if (ext == ".shp" || ext == ".mif") {
        EXPECT_TRUE(OgrReads(root_ + "/" + path)) << "a stored file was damaged";
      } else if (path == "Windows/Registry.reg") {
        // A new registry is checked by the next start (the stored settings).
      } else if (ext == ".vgp") {
        EXPECT_GT(LogVertices(platform::FromUtf8("\\" + path)), 0) << "a stored log was damaged";
      } else if (!changing_.count(path)) {
        ADD_FAILURE() << "a stored file changed that a day does not change";
      }
    }
  }

  // Whether the day's log reads but holds too few points for the boundary
  // it logs, which is then not exported.
  bool LoggedTooLittle() {
    const int vertices = LogVertices(u"\\Data\\drive.vgp");
    return vertices >= 0 && vertices < 3;
  }

  // One day with the nth call of the kind failing; false when it injected
  // nothing (the day makes fewer calls of the kind).
  bool DayWithFailure(faults::Kind kind, long nth) {
    RestoreStoredDevice();
    const std::string fault = std::string(faults::KindName(kind)) + ":" + std::to_string(nth);
    SCOPED_TRACE(fault);
    RunOutcome day = Day(fault, "day");
    // A loaded machine may give the receiver's first fix only as the day
    // ends, or take the sanitizer build's program through a few of its
    // epochs only: that day logged too little to export, whatever failed.
    // Such a day is run again, longer, and the invariants below judge the
    // run that logged.
    for (int seconds = daySeconds_ * 2;
         seconds <= 32 && day.status == 0 && day.report.injected > 0 && ReportedFailures(day.output).empty() &&
         !MissingWork(false).empty() && LoggedTooLittle();
         seconds *= 2) {
      CheckStoredFiles(fault + ", a day that logged too little");
      ++outcomes_.longerDays;
      RestoreStoredDevice();
      day = Day(fault, "day", seconds);
    }
    EXPECT_NE(day.status, -1) << (day.signal ? "ended by signal " + std::to_string(day.signal) : "hung") << "\n"
                              << day.output;
    if (day.status == -1) return false;
    EXPECT_TRUE(day.report.found) << day.output;
    EXPECT_FALSE(HasSanitizerReport(day.output)) << day.output;
    const bool injected = day.report.injected > 0;
    const std::vector<std::string> reported = ReportedFailures(day.output);
    const std::vector<std::string> missing = MissingWork(false);
    // A day in which nothing failed (it made fewer calls, or a loaded machine
    // had the receiver's first fix too late to log) has nothing to report.
    if ((injected && !missing.empty()) || day.status != 0) {
      EXPECT_FALSE(reported.empty()) << "not made, and not reported: " << testing::PrintToString(missing)
                                     << " (status " << day.status << ")\n"
                                     << day.output;
    }
    // Said in words naming the file the failed call was on: when the day
    // reports a failure or must, and when a save of a file the day makes
    // failed.
    if (injected && !day.report.subject.empty()) {
      const bool save = kind == faults::Kind::kCreate || kind == faults::Kind::kWrite ||
                        kind == faults::Kind::kSync || kind == faults::Kind::kRename;
      bool made = false;
      for (const std::string& name : SubjectNames(day.report.subject)) made = made || madeNames_.count(name) > 0;
      if (!reported.empty() || !missing.empty() || day.status != 0 || (save && made)) {
        EXPECT_TRUE(NamesSubject(reported, day.report.subject))
            << "the failed call on " << day.report.subject << " was not said in words naming it; said: "
            << testing::PrintToString(reported) << "\n" << day.output;
      }
    }
    CheckStoredFiles(fault);
    if (!missing.empty() || !reported.empty()) ++outcomes_.failedDays;

    // The next start, without failures, is clean.
    const RunOutcome next = Run({"C\\Data", "\\Data\\next.pmb"}, "", "next");
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_FALSE(HasSanitizerReport(next.output)) << next.output;
    EXPECT_NE(next.output.find("units:           metric"), std::string::npos)
        << "the stored settings are lost\n" << next.output;
    for (const auto& [path, bytes] : Snapshot(root_ + "/Data")) {
      EXPECT_FALSE(IsTemporaryName(path)) << path << " stays after the next start";
      EXPECT_EQ(path.find(".part"), std::string::npos) << path << " stays after the next start";
      EXPECT_EQ(path.find(".commit"), std::string::npos) << path << " stays after the next start";
    }
    // What the day made and kept is whole now.
    const std::vector<std::string> kept = MissingWork(true);
    if (missing.empty()) {
      EXPECT_TRUE(kept.empty()) << testing::PrintToString(kept);
    }
    CheckStoredFiles(fault + ", after the next start");
    if (testing::Test::HasFailure() && outcomes_.firstFailure.empty()) outcomes_.firstFailure = fault;
    return injected;
  }

  struct Outcomes {
    int runs = 0;
    int failedDays = 0;  // days whose failure was seen by the user
    int longerDays = 0;  // days run again, longer, as they logged too little
    std::string firstFailure;
  } outcomes_;
  std::string out_, stored_;
  std::map<std::string, std::string> stored_files_;
  std::set<std::string> changing_;
  std::set<std::string> madeNames_;  // the files the day without failures made or changed
  faults::Kind kind_ = faults::Kind::kOpen;
  // The receiver plays its epochs four times as fast as it drives: 2 s of a
  // day hold some 8 s of its fixes. Longer where a loaded machine starts too
  // slowly to log in 2 s.
  int daySeconds_ = 2;
  std::optional<DayReceiver> receiver_;
};

class FaultSweepOfKind : public FaultSweep, public testing::WithParamInterface<faults::Kind> {};

TEST_P(FaultSweepOfKind, EveryFailureIsReportedAndLosesNothingStored) {
  const faults::Kind kind = GetParam();
  kind_ = kind;
  receiver_.emplace(DayLineFor(kind));
  ASSERT_TRUE(receiver_->ok());
  MakeStoredDevice();
  if (HasFatalFailure()) return;
  // A day without failures: what it does, and how many calls of the kind.
  // A machine so loaded (a sanitizer build among many) that the receiver's
  // first fix comes late gets a longer day, the same for every run after.
  RunOutcome clean = Day("count", "clean");
  while (clean.status == 0 && !MissingWork(true).empty() && daySeconds_ < 32) {
    daySeconds_ *= 2;
    RestoreStoredDevice();
    clean = Day("count", "clean");
  }
  ASSERT_EQ(clean.status, 0) << clean.output;
  ASSERT_TRUE(clean.report.found) << clean.output;
  EXPECT_FALSE(HasSanitizerReport(clean.output)) << clean.output;
  EXPECT_TRUE(MissingWork(true).empty()) << clean.output;
  // The files a day rewrites besides the registry and the logs.
  for (const auto& [path, bytes] : Snapshot(root_)) {
    if (stored_files_.count(path) && stored_files_[path] != bytes) changing_.insert(path);
    if (!stored_files_.count(path) || stored_files_[path] != bytes) madeNames_.insert(fs::path(path).filename().string());
  }
  const auto counted = clean.report.calls.find(faults::KindName(kind));
  ASSERT_NE(counted, clean.report.calls.end()) << clean.output;
  const long calls = counted->second;

  // The short form fails the first call, one in the middle and the last of
  // the clean day.
  std::vector<long> sample;
  for (long n : std::set<long>{1L, (calls + 1) / 2, calls})
    if (n >= 1) sample.push_back(n);
  const SweepRuns swept = SweepCalls(std::getenv("PLOTMARK_FAULT_SWEEP"), calls, sample,
                                     [this, kind](long n) { return DayWithFailure(kind, n); });
  outcomes_.runs = swept.runs;
  const long injectedRuns = swept.injected;
  std::printf("sweep %s: %ld calls in a clean day, %d runs, %ld injected, %d reported a failure, %d run again longer%s%s\n",
              faults::KindName(kind), calls, outcomes_.runs, injectedRuns, outcomes_.failedDays, outcomes_.longerDays,
              outcomes_.firstFailure.empty() ? "" : ", first fault found at ", outcomes_.firstFailure.c_str());
}

INSTANTIATE_TEST_SUITE_P(Kinds, FaultSweepOfKind,
                         testing::Values(faults::Kind::kOpen, faults::Kind::kCreate, faults::Kind::kWrite,
                                         faults::Kind::kSync, faults::Kind::kRename, faults::Kind::kRemove,
                                         faults::Kind::kFolderList, faults::Kind::kThreadStart,
                                         faults::Kind::kThreadStartLate, faults::Kind::kSerialOpen,
                                         faults::Kind::kSerialWrite, faults::Kind::kSocketConnect),
                         [](const testing::TestParamInfo<faults::Kind>& info) {
                           std::string name = faults::KindName(info.param);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
