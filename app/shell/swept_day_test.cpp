// The sweep of the days registered with swept_day::Register (testing/swept_day.h):
// the test program runs itself, one process per run, to walk a day through
// the program's real start-up with one call of one kind made to fail, and
// checks what the run left after it and after the next clean start.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/fault_injection.h"
#include "testing/program_process.h"
#include "testing/sweep_checks.h"
#include "testing/swept_day.h"
#include "testing/touch_day.h"

namespace {

namespace fs = std::filesystem;
namespace faults = platform::faults;
using namespace sweep_checks;
using swept_day::Day;
using swept_day::Kind;

constexpr int kRunBoundMs = 90000;  // a run that takes longer hangs

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// ---- inside a run ----

// The run itself: the test program started by the sweep with the day, the
// walk ("store", "day" or "next"), the device root and the program's
// arguments in its environment. Not a test of its own (disabled unless run
// by name).
TEST(DISABLED_SweptDayRun, Walk) {
  const char* name = std::getenv("PLOTMARK_SWEPT_DAY");
  const char* which = std::getenv("PLOTMARK_SWEPT_WALK");
  const char* root = std::getenv("PLOTMARK_SWEPT_ROOT");
  const char* arguments = std::getenv("PLOTMARK_SWEPT_ARGS");
  ASSERT_TRUE(name && which && root) << "run by the sweep only";
  const auto found = swept_day::Days().find(name);
  ASSERT_NE(found, swept_day::Days().end()) << name;
  const Day& day = found->second;
  const std::string walkName = which;
  const std::function<void(swept_day::Walk&)>& walk =
      walkName == "store" ? day.store : walkName == "next" ? day.next : day.walk;
  const char* fault = std::getenv("PLOTMARK_FAULT");
  swept_day::Walk context(root, fault && std::string(fault) != "count");
  const int status = touch_day::RunProgram(
      root, day.screen,
      [&] {
        if (walk) walk(context);
      },
      SplitLines(arguments ? arguments : ""));
  std::printf("swept-day: the program ended with %d%s\n", status, touch_day::WalkRan() ? "" : ", before its walk");
  std::fflush(stdout);
}

// ---- the sweep ----

struct RunOutcome {
  int status = -1;  // the run's, -1 when it did not end by itself in time
  int signal = 0;
  int programStatus = -1;  // the program's inside it, -1 when it did not end
  std::string output;
  FaultReport report;
};

struct SweptKind {
  std::string day;
  Kind kind;
};
void PrintTo(const SweptKind& k, std::ostream* os) { *os << k.day << " " << faults::KindName(k.kind); }

class SweptDay : public MapDocTest, public testing::WithParamInterface<SweptKind>, public swept_day::Sweep {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    const char* keep = std::getenv("PLOTMARK_SWEPT_KEEP");
    keep_ = keep && *keep;
    out_ = keep_ ? std::string(keep) : testing_env::MakeTempFolder("swept-out");
    if (keep_) fs::create_directories(out_);
    stored_ = testing_env::MakeTempFolder("swept-stored");
  }
  void TearDown() override {
    peers_.reset();
    std::error_code ec;
    if (!keep_) fs::remove_all(out_, ec);
    fs::remove_all(stored_, ec);
    MapDocTest::TearDown();
  }

 public:
  const std::string& root() const override { return root_; }
  std::string Host(const std::string& devicePath) const override {
    std::string path = devicePath;
    std::replace(path.begin(), path.end(), '\\', '/');
    return root_ + (path.empty() || path[0] != '/' ? "/" : "") + path;
  }
  Kind kind() const override { return kind_; }
  swept_day::Peers* peers() const override { return peers_.get(); }
  bool WasStored(const std::string& path) const override { return stored_files_.count(path) > 0; }
  std::string StoredBytes(const std::string& path) const override {
    const auto it = stored_files_.find(path);
    return it == stored_files_.end() ? std::string() : it->second;
  }

 protected:
  RunOutcome Run(const std::string& which, const std::string& fault, const std::string& name) {
    const std::string output = out_ + "/" + day_->name + "-" + name + ".txt";
    RunOutcome r;
    {
      std::vector<std::string> environment = peers_ ? peers_->Environment() : std::vector<std::string>{};
      // A cut day's walk arms the switch where its sweep begins; the program
      // only counts until then.
      std::string programFault = fault;
      if (day_->cut && !fault.empty()) {
        environment.push_back("PLOTMARK_SWEPT_FAULT=" + fault);
        programFault = "count";
      }
      const std::unique_ptr<testing_env::Process> run =
          swept_day::StartRun(*day_, which, root_, output, peers_ ? peers_->Arguments() : std::vector<std::string>{},
                              environment, programFault);
      r.status = run->Wait(kRunBoundMs);
      r.signal = run->TermSignal();
    }
    if (keep_) {
      // The device as the run left it, beside its output.
      std::error_code ec;
      fs::remove_all(out_ + "/" + day_->name + "-" + name, ec);
      fs::copy(root_, out_ + "/" + day_->name + "-" + name, fs::copy_options::recursive, ec);
    }
    r.output = ReadHost(output);
    r.report = ParseReport(r.output);
    std::smatch m;
    if (std::regex_search(r.output, m, std::regex("swept-day: the program ended with (-?\\d+)")))
      r.programStatus = std::stoi(m[1]);
    return r;
  }
  // A run that must go well: it ended, the program in it ended with 0, and
  // its walk's checks held.
  void ExpectClean(const RunOutcome& r, const std::string& what) {
    EXPECT_EQ(r.status, 0) << what << (r.signal ? ", ended by signal " + std::to_string(r.signal) : "") << "\n"
                           << r.output;
    EXPECT_EQ(r.programStatus, 0) << what << "\n" << r.output;
  }
  std::vector<std::string> Missing(bool whole) const {
    return day_->missing ? day_->missing(*this, whole) : std::vector<std::string>{};
  }

  void SaveStoredDevice() {
    stored_files_ = Snapshot(root_);
    fs::copy(root_, stored_, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  void RestoreStoredDevice() {
    for (const auto& entry : fs::directory_iterator(root_)) fs::remove_all(entry.path());
    fs::copy(stored_, root_, fs::copy_options::recursive);
  }

  // The path vertices of a log, or -1 when it cannot be read.
  static int LogVertices(const CString& devicePath) {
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

  // Whether a changed stored file reads whole; nullopt when no reader knows it.
  std::optional<bool> ReadsWhole(const std::string& path) const {
    const fs::path host = root_ + "/" + path;
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (const auto reader = day_->readers.find(ext); reader != day_->readers.end()) return reader->second(host);
    if (ext == ".shp" || ext == ".mif") return OgrReads(host);
    if (ext == ".dbf") return DbfReads(host);
    if (ext == ".xml" || ext == ".vop" || ext == ".vls") return XmlReads(host);
    if (ext == ".vgp") return LogVertices(platform::FromUtf8("\\" + path)) >= 0;
    return std::nullopt;
  }

  // The lines one text holds and the other not, to say what changed.
  static std::string LinesChanged(const std::string& before, const std::string& after) {
    const auto lines = [](const std::string& text) {
      const std::vector<std::string> all = sweep_checks::TextLines(text);
      return std::multiset<std::string>(all.begin(), all.end());
    };
    const std::multiset<std::string> old = lines(before), now = lines(after);
    std::string said;
    for (const auto& [from, to, sign] : {std::tuple{&old, &now, "\n- "}, std::tuple{&now, &old, "\n+ "}}) {
      std::vector<std::string> only;
      std::set_difference(from->begin(), from->end(), to->begin(), to->end(), std::back_inserter(only));
      for (size_t i = 0; i < only.size() && i < 12; ++i) said += sign + only[i].substr(0, 200);
    }
    return said;
  }

  // Every file stored before the run is its old self, or a new version that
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
      if (path == "Windows/Registry.reg") continue;  // the next start reads it
      if (day_->expectedChange && day_->expectedChange(path, bytes, it->second)) continue;
      const std::optional<bool> whole = ReadsWhole(path);
      if (whole) {
        EXPECT_TRUE(*whole) << "a stored file was damaged";
      } else if (!changing_.count(path)) {
        ADD_FAILURE() << "a stored file changed that the day does not change" << LinesChanged(bytes, it->second);
      }
    }
  }

  // A failure is said in words naming the file its failed call was on:
  // when the run reports any failure or must (`required`), and when the
  // failed call saved a file the day makes, unless the day bears it.
  void CheckFailureNamed(const RunOutcome& day, const std::vector<std::string>& reported, bool required) {
    const std::string& subject = day.report.subject;
    if (day.report.injected == 0 || subject.empty()) return;
    for (const std::string& name : SubjectNames(subject))
      if (day_->bears && day_->bears(kind_, name)) return;
    const bool save = kind_ == Kind::kCreate || kind_ == Kind::kWrite || kind_ == Kind::kSync || kind_ == Kind::kRename;
    bool made = false;
    for (const std::string& name : SubjectNames(subject)) made = made || madeNames_.count(name) > 0;
    if (!required && reported.empty() && !(save && made)) return;
    EXPECT_TRUE(NamesSubject(reported, subject))
        << "the failed call on " << subject << " was not said in words naming it; said: "
        << testing::PrintToString(reported) << "\n" << day.output;
  }

  // One run with the nth call of the kind failing; false when it injected
  // nothing (the day makes fewer calls of the kind).
  bool RunWithFailure(long nth) {
    const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
    const int failuresBefore = result->total_part_count();
    RestoreStoredDevice();
    const std::string fault = std::string(faults::KindName(kind_)) + ":" + std::to_string(nth) + (day_->cut ? "!" : "");
    SCOPED_TRACE(fault);
    const RunOutcome day = Run("day", fault, "day-" + fault);
    // A cut run ends by the kill at its call (or, past the day's calls, by itself).
    const bool cut = day_->cut && day.output.find("plotmark: faults: cut at ") != std::string::npos;
    if (cut) {
      EXPECT_EQ(day.signal, SIGKILL) << day.output;
    } else {
      EXPECT_TRUE(day.status == 0 || day.status == 1)
          << (day.signal ? "ended by signal " + std::to_string(day.signal) : day.status == -1 ? "hung" : "status " + std::to_string(day.status))
          << "\n" << day.output;
    }
    EXPECT_FALSE(sweep_checks::HasSanitizerReport(day.output)) << day.output;
    if (day.status == -1 && !cut) return false;
    if (!cut) {
      EXPECT_NE(day.programStatus, -1) << "the program did not end\n" << day.output;
      EXPECT_TRUE(day.report.found) << day.output;
    }
    const bool injected = cut || day.report.injected > 0;
    // The map's "no GPS data" line comes and goes with the receiver's pace in
    // a loaded day: it tells of no failure of the files, so it reports none.
    std::vector<std::string> reported = ReportedFailures(day.output);
    std::erase_if(reported, [](const std::string& line) { return line.find("map message: No GPS data received.") != std::string::npos; });
    const std::vector<std::string> missing = Missing(false);
    if (!cut && ((injected && !missing.empty()) || day.programStatus != 0)) {
      EXPECT_FALSE(reported.empty()) << "not made, and not reported: " << testing::PrintToString(missing)
                                     << " (the program ended with " << day.programStatus << ")\n"
                                     << day.output;
    }
    CheckFailureNamed(day, reported, !missing.empty() || day.programStatus != 0);
    CheckStoredFiles(fault);
    if (!missing.empty() || !reported.empty()) ++failedDays_;

    // The next start, without failures, is clean.
    const RunOutcome next = Run("next", "", "next-" + fault);
    ExpectClean(next, "the next start");
    for (const auto& [path, bytes] : Snapshot(root_))
      EXPECT_FALSE(IsLeftoverName(path)) << path << " stays after the next start";
    const std::vector<std::string> kept = Missing(true);
    // After a cut, the next start finishes or rolls back what it stopped, and
    // the next walk does the rest of the day: all of it is there, whole.
    if (missing.empty() || day_->cut) {
      EXPECT_TRUE(kept.empty()) << testing::PrintToString(kept);
    }
    CheckStoredFiles(fault + ", after the next start");
    if (testing::Test::HasFailure() && firstFailure_.empty()) firstFailure_ = fault;
    if (result->total_part_count() != failuresBefore) faulted_ += (faulted_.empty() ? "" : ",") + fault;
    return injected;
  }

  const Day* day_ = nullptr;
  Kind kind_ = Kind::kOpen;
  std::unique_ptr<swept_day::Peers> peers_;
  std::string out_, stored_;
  bool keep_ = false;
  std::map<std::string, std::string> stored_files_;
  std::set<std::string> changing_;
  // The names of the files the day without failures made or changed.
  std::set<std::string> madeNames_;
  int runs_ = 0, failedDays_ = 0;
  std::string firstFailure_;
  std::string faulted_;  // the runs with a fault, by their failure text
};

TEST_P(SweptDay, EveryFailureIsReportedAndLosesNothingStored) {
  const auto found = swept_day::Days().find(GetParam().day);
  ASSERT_NE(found, swept_day::Days().end());
  day_ = &found->second;
  kind_ = GetParam().kind;
  if (day_->peers) peers_ = day_->peers(kind_);
  if (day_->prepare) day_->prepare(*this);
  if (HasFatalFailure()) return;
  if (day_->store) {
    const RunOutcome stored = Run("store", "", "store");
    ExpectClean(stored, "the stored day");
    if (HasFailure()) return;
  }
  SaveStoredDevice();

  // The day without failures: what it makes, and how many calls of the kind.
  const RunOutcome clean = Run("day", "count", "clean");
  ExpectClean(clean, "the day without failures");
  ASSERT_TRUE(clean.report.found) << clean.output;
  EXPECT_TRUE(Missing(true).empty()) << testing::PrintToString(Missing(true)) << "\n" << clean.output;
  // The files the day rewrites that no reader knows.
  for (const auto& [path, bytes] : Snapshot(root_)) {
    if (stored_files_.count(path) && stored_files_[path] != bytes) changing_.insert(path);
    if (!stored_files_.count(path) || stored_files_[path] != bytes) madeNames_.insert(fs::path(path).filename().string());
  }
  const RunOutcome cleanNext = Run("next", "", "clean-next");
  ExpectClean(cleanNext, "the next start after the day without failures");
  if (HasFailure()) return;
  const auto counted = clean.report.calls.find(faults::KindName(kind_));
  ASSERT_NE(counted, clean.report.calls.end()) << clean.output;
  const long calls = counted->second;

  // A day walked by taps takes a while, and the batch day's sweep already
  // samples the start and the end of a day: its short form fails one call in
  // the middle of the clean day; the script sweeps every call.
  const sweep_checks::SweepRuns swept = sweep_checks::SweepCalls(
      std::getenv("PLOTMARK_FAULT_SWEEP"), calls,
      day_->shortForm ? day_->shortForm(kind_, calls) : std::vector<long>{(calls + 1) / 2},
      [this](long n) { return RunWithFailure(n); });
  runs_ = swept.runs;
  const long injectedRuns = swept.injected;
  const long faultedRuns = faulted_.empty() ? 0 : 1 + std::count(faulted_.begin(), faulted_.end(), ',');
  std::printf("sweep %s %s: %ld calls in a clean day, %d runs, %ld injected, %d reported a failure, %ld runs faulted%s%s\n",
              day_->name.c_str(), faults::KindName(kind_), calls, runs_, injectedRuns, failedDays_, faultedRuns,
              faulted_.empty() ? "" : ", faults at ", faulted_.c_str());
}

// The calls each form of the sweep text fails, for a day whose clean run
// made `calls` calls (one that goes on calling past them: callsForEver).
TEST(SweepCallsTest, EachFormFailsTheCallsItNames) {
  struct Case {
    const char* sweep;
    long calls;
    bool callsForEver;
    std::vector<long> failed;
  };
  const std::vector<Case> cases = {
      {"all", 3, false, {1, 2, 3, 4}},
      {"all", 2, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
      {"all:1/2", 4, false, {1, 3, 5}},
      {"all:0/2", 4, false, {2, 4, 6}},
      {"all:2/2", 2, false, {1, 2, 3}},
      {"all:1/0", 2, false, {1, 2, 3}},
      {"9,2,x,2", 4, false, {2, 9}},
      {"", 4, false, {3, 1}},
      {nullptr, 4, false, {3, 1}},
      {"none", 4, false, {3, 1}},
  };
  for (const Case& c : cases) {
    std::vector<long> failed;
    const SweepRuns done = SweepCalls(c.sweep, c.calls, {3, 1}, [&](long n) {
      failed.push_back(n);
      return c.callsForEver || n <= c.calls;
    });
    const std::string what = c.sweep ? c.sweep : "(unset)";
    EXPECT_EQ(failed, c.failed) << what;
    EXPECT_EQ(done.runs, static_cast<int>(c.failed.size())) << what;
    long injected = 0;
    for (long n : c.failed) injected += (c.callsForEver || n <= c.calls) ? 1 : 0;
    EXPECT_EQ(done.injected, injected) << what;
  }
}

// A failure is said when a line names the file its failed call was on: by
// its own name, whatever a save or a commit added to it, or by its base name.
TEST(SweepChecksTest, AFailureIsNamedByItsFilesName) {
  struct Case {
    const char* subject;
    std::vector<std::string> lines;
    bool named;
  };
  const std::vector<Case> cases = {
      {"jobconditions.xml.tmp-slot03", {"plotmark: File Error: Write failed \\P\\JobConditions.xml Error Code: 29"}, true},
      {"jobconditions.xml.tmp-slot03", {"plotmark: Job: lastop.xml was not written"}, false},
      {"drive.dbf.part", {"plotmark: message box \"Export\": drive.shp: Error Code: 112 (answer 1)"}, true},
      {"boundary.shp.commit.tmp-ab12", {"plotmark: Save: boundary.shp"}, true},
      {"Registry.reg", {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NamesSubject(c.lines, c.subject), c.named) << c.subject;
  const FaultReport report = ParseReport(
      "plotmark: faults: injected 1; open 3, create 1\nplotmark: faults: the failed call was on lastop.xml.tmp-slot00\n");
  EXPECT_EQ(report.injected, 1);
  EXPECT_EQ(report.calls.at("create"), 1);
  EXPECT_EQ(report.subject, "lastop.xml.tmp-slot00");
}

std::vector<SweptKind> AllSweptKinds() {
  std::vector<SweptKind> all;
  for (const auto& [name, day] : swept_day::Days())
    for (Kind kind : day.kinds) all.push_back({name, kind});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Days, SweptDay, testing::ValuesIn(AllSweptKinds()),
                         [](const testing::TestParamInfo<SweptKind>& info) {
                           std::string name = info.param.day + "_" + faults::KindName(info.param.kind);
                           name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                           return name;
                         });

}  // namespace
