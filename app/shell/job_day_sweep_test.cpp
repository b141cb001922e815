// A job's day, swept under failure (testing/swept_day.h): on a fresh device
// the user creates the project, starts a field-record job on a new field
// with a piece of equipment set up, logs the field's boundary from a
// receiver on the map page, and finishes the job: the log is exported as
// shapefiles and MapInfo ("Export Log File?" answered Yes), the units charged
// are taken and the job's files are archived into the Completed folder.
// "JobDayAgain" walks the same day on a device where an earlier day did all
// of that, so the project's lists, its supply history and the earlier job's
// files are stored ones that the day rewrites or must keep. A SIGTERM inside
// a dialog (each of a finish's, Enable/Disable Modules, Device Setups) acts
// as its Cancel.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/modules_dialog.h"
#include "exchange/dialogs/export_dialogs.h"
#include "foundation/ui/file_browser_dialog.h"
#include "jobs/current/job.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "mapview/page/map_page.h"
#include "platform/fault_injection.h"
#include "records/list_dialogs.h"
#include "records/record_dialogs.h"
#include "testing/day_receiver.h"
#include "testing/prescription_zones.h"
#include "testing/sweep_checks.h"
#include "testing/swept_day.h"
#include "testing/touch_day.h"
#include "vra/dialogs/device_setups_dlg.h"

namespace {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using swept_day::Kind;
using namespace touch_day;

constexpr const char* kProjectFolder = "KSPMData/10000000.prj";
constexpr int kBoundMs = 30000;  // the longest a step waits for the program

// ---- the walk ----

// The check box or radio button with the id in the top-most dialog is set;
// a tap sets it when it is not.
void TapOn(DialogDriver& d, UINT id) {
  const std::optional<platform::test::ShownItem> item = ShownControl(id);
  if (!item) return;
  HWND button = d.Control(static_cast<int>(id));
  if (button && SendMessageW(button, BM_GETCHECK, 0, 0) == BST_CHECKED) return;
  TapAt(*item);
}

// Job Setup: the Sprayer from the equipment list, made there the first time.
void SetUpTheJob() {
  OnDialog(IDD_ADD_EDIT, [](DialogDriver&) {
    if (!Find(u"Sprayer", "TreeItem")) {
      OnDialog(IDD_EQUIPMENT, [](DialogDriver&) {
        TypeInto(101, u"Sprayer");
        ChooseInCombo(102, u"hours");
        ChooseInCombo(104, u"Application");
        TypeInto(106, u"40");
        TapText(u"Ok");
      });
      TapText(u"New");
    } else {
      TapText(u"Sprayer", "TreeItem");
    }
    TapText(u"Ok");
  });
  TapControl(IDC_JOBSETUP_EQUIPMENT);
}

// The job page came: the start page's Field Record Job is gone, Change shows.
bool OnTheJobPage() { return Find(u"Change", "BUTTON").has_value(); }

// The log files below the project's Jobs folder, by their size.
std::uintmax_t LoggedBytes(const std::string& root) {
  std::uintmax_t bytes = 0;
  std::error_code ec;
  const fs::path jobs = fs::path(root) / kProjectFolder / "Jobs";
  for (const auto& entry : fs::directory_iterator(jobs, ec))
    if (entry.path().extension() == ".vgp") bytes += entry.file_size(ec);
  return bytes;
}

// Field Record Job on the start page, through the Project dialog (with no
// project open, the project is created and chosen there), Select Field
// (unless the last job's field is taken again), New Job and Job Setup, to
// the job page; false when the job page did not come.
// The Project dialog (with no project open, the project is created and
// chosen there) and Select Field (the field made the first time).
void ScriptProjectAndField() {
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    TapText(u"Create Project");
    if (Find(u"Mobile", "ListItem")) TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    ChooseOrMakeField(u"Seed Plot 100");
    TapText(u"Ok");
  });
}

// `beforeTheStart` runs in Job Setup just before its Ok starts the job.
bool StartTheJob(swept_day::Walk& walk, const std::function<void()>& beforeTheStart = nullptr) {
  ScriptProjectAndField();
  OnDialog(IDD_NEW_JOB, [beforeTheStart](DialogDriver&) {
    OnDialog(IDD_JOB_SETUP, [beforeTheStart](DialogDriver&) {
      SetUpTheJob();
      if (beforeTheStart) beforeTheStart();
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  if (!TapText(u"Field Record Job")) return false;
  if (!OnTheJobPage()) {
    walk.Note("no job page; boxes: " + BoxesSince(0));
    return false;
  }
  return true;
}

// The map page: Boundary from the log type button's menu, then Start; false
// when a step did not come.
bool StartTheBoundary(swept_day::Walk& walk) {
  if (!FindShownId("BUTTON", kCmdZoomIn)) TapChild(kLogBarWindowId, kCmdPageButton1);
  if (!ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdLogTypeButton); }, 1)) {
    walk.Note("no log type menu");
    return false;
  }
  if (!TapChild(kLogBarWindowId, kCmdStartStop)) {
    walk.Note("no Start");
    return false;
  }
  return true;
}

// Export File as the day answers it: shapefiles and MapInfo ticked, and the
// shapefile dialog's Ok.
void TickShapefilesAndMif(DialogDriver& d) {
  TapOn(d, IDC_EXPORT_SHAPEFILES);
  TapOn(d, IDC_EXPORT_MIF);
  OnDialog(IDD_EXPORT_FORMAT, [](DialogDriver&) { TapText(u"Ok"); });
  TapText(u"Ok");
}

// Finish, from the log bar: the job is complete, the area and the units
// charged as offered, and the log exported ("Export Log File?" Yes, Export
// File answered by `exportFile`). `exportAsked` tells whether the export was
// asked.
bool FinishTheJob(swept_day::Walk& walk, bool* exportAsked = nullptr,
                  platform::test::DialogScript exportFile = TickShapefilesAndMif) {
  OnDialog(IDD_JOB_FINISH, [exportAsked, exportFile](DialogDriver&) {
    OnDialog(IDD_CHANGE_OPERATION, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_UNITS_CHARGED, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_EXPORT_LOG, [exportAsked](DialogDriver& d) {
      if (exportAsked) *exportAsked = true;
      TapOn(d, IDC_EXPORT_YES);
      TapText(u"Ok");
    });
    OnDialog(IDD_EXPORT_FILE, exportFile);
    TapControl(1234);  // FINISHED
    TapText(u"Ok");
  });
  if (!TapChild(kLogBarWindowId, kCmdFinishJob)) {
    walk.Note("no Finish");
    return false;
  }
  if (GetCurrentJob()) {
    walk.Note("the job is still open");
    return false;
  }
  return true;
}

// The job started from the job start page and a boundary logged for a few
// seconds of the receiver, then stopped; false when the job or the boundary
// did not start. `logged` is told the log's bytes on the card whenever they
// grow.
bool LogABoundary(swept_day::Walk& walk, const std::function<void(std::uintmax_t)>& logged = nullptr) {
  if (!StartTheJob(walk)) return false;
  const std::uintmax_t before = LoggedBytes(walk.root());
  if (logged) logged(before);
  if (!StartTheBoundary(walk)) return false;
  // A few seconds of the receiver reach the log on the card.
  const std::string root = walk.root();
  std::uintmax_t seen = before;
  if (!swept_day::PumpUntil(
          [&] {
            const std::uintmax_t now = LoggedBytes(root);
            if (now > seen && logged) logged(now);
            seen = std::max(seen, now);
            return now >= before + 3 * kLogRecordSize;
          },
          kBoundMs))
    walk.Note("nothing logged");
  // Stop closes the boundary.
  TapChild(kLogBarWindowId, kCmdStartStop);
  platform::test::AdvanceClock(300);
  return true;
}

// The day from the job start page. Each step that does not come stops it.
// `logged` is told the log's bytes on the card whenever they grow, and
// `beforeFinish` runs once the boundary is logged and stopped.
void JobDayThen(swept_day::Walk& walk, const std::function<void()>& beforeFinish,
                const std::function<void(std::uintmax_t)>& logged = nullptr) {
  if (!LogABoundary(walk, logged)) return;
  if (beforeFinish) beforeFinish();
  FinishTheJob(walk);
}
void JobDay(swept_day::Walk& walk) { JobDayThen(walk, nullptr); }

// ---- what the day makes ----

std::vector<fs::path> FilesIn(const fs::path& folder, const std::string& extension) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == extension &&
        !sweep_checks::IsLeftoverName(entry.path().filename().string()))
      files.push_back(entry.path());
  return files;
}

std::vector<std::string> MissingWork(const swept_day::Sweep& sweep, bool whole) {
  std::vector<std::string> missing;
  const fs::path project = fs::path(sweep.root()) / kProjectFolder;
  if (!fs::exists(project / "project.xml")) return {"the project"};
  if (whole && !sweep_checks::XmlReads(project / "project.xml")) missing.push_back("a project file that reads");
  if (whole && !sweep_checks::XmlReads(project / "resource.vls")) missing.push_back("project lists that read");
  const std::string relative = std::string(kProjectFolder) + "/Jobs/Completed/";
  std::vector<fs::path> jobs;
  for (const fs::path& job : FilesIn(project / "Jobs" / "Completed", ".vop"))
    if (!sweep.WasStored(relative + job.filename().string())) jobs.push_back(job);
  if (jobs.empty()) return {"the finished job"};
  if (!FilesIn(project / "Jobs", ".vop").empty()) missing.push_back("the job's files moved out of Jobs");
  const fs::path job = jobs.front();
  if (whole && !sweep_checks::XmlReads(job)) missing.push_back("a finished job that reads");
  const std::string base = job.stem().string();
  fs::path log = job;
  log.replace_extension(".vgp");
  if (!fs::exists(log)) {
    missing.push_back("the job's log");
    return missing;
  }
  bool shp = false, mif = false;
  for (const auto& entry : fs::directory_iterator(job.parent_path())) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(base, 0) != 0 || sweep_checks::IsLeftoverName(name)) continue;
    const std::string ext = entry.path().extension().string();
    if (ext == ".shp") shp = true;
    if (ext == ".mif") mif = true;
    if (whole && (ext == ".shp" || ext == ".mif") && !sweep_checks::OgrReads(entry.path()))
      missing.push_back(name + " whole");
  }
  if (!shp) missing.push_back("the log's shapefiles");
  if (!mif) missing.push_back("the log's MapInfo file");
  return missing;
}

// The receiver, on a serial line, or over TCP for the socket's connect.
class JobDayPeers : public swept_day::Peers {
 public:
  explicit JobDayPeers(Kind kind)
      : receiver_(kind == Kind::kSocketConnect ? testing_env::DayReceiver::Line::kTcp
                                               : testing_env::DayReceiver::Line::kSerial) {}
  std::vector<std::string> Arguments() const override {
    std::vector<std::string> arguments = receiver_.Arguments();
    for (const std::string& a : receiver_.PassOnArguments()) arguments.push_back(a);
    return arguments;
  }

 private:
  testing_env::DayReceiver receiver_;
};

// The settings the day runs with, in the data folder's settings file, which
// each start runs: every fix logged, and a closing log's export asked for,
// as shapefiles and MapInfo.
const char* const kSettings =
    "PMB\r\n"
    "CMD_SETTING Log RecordingTime 0 NUMBER\r\n"
    "CMD_SETTING Log RecordingDist 0 NUMBER\r\n"
    "CMD_SETTING UserPref AskExport 2 NUMBER\r\n"
    "CMD_SETTING UserPref ExportType 3 NUMBER\r\n";
void WriteSettings(swept_day::Sweep& sweep) {
  fs::create_directories(sweep.Host("\\Data"));
  std::ofstream(sweep.Host("\\Data\\Registry.pmb"), std::ios::binary) << kSettings;
}

// Taps the first row of the list view of the top-most dialog, where the
// list view draws it.
bool TapFirstRow(DialogDriver& d) {
  for (const platform::test::ShownItem& item : platform::test::ShownWindows()) {
    if (item.topLevel != 0 || item.kind != "SysListView32") continue;
    HWND list = d.Control(static_cast<int>(item.id));
    RECT row{0, 0, 0, 0};  // the whole row (LVIR_BOUNDS)
    if (!list || !SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&row))) return false;
    POINT centre{(row.left + row.right) / 2, (row.top + row.bottom) / 2};
    ClientToScreen(list, &centre);
    platform::test::AdvanceClock(1000);
    platform::test::Tap(centre.x, centre.y);
    return true;
  }
  return false;
}

// The next start: an unfinished job that a failure left in the Jobs folder
// (or a mapping job in the Scouting folder) opens again from Unfinished
// Jobs (the project, when the registry did not keep it, chosen in the
// Project dialog). True when it opened.
bool ReopenTheUnfinishedJob(swept_day::Walk& walk, const char* folder = "Jobs") {
  if (FilesIn(fs::path(walk.root()) / kProjectFolder / folder, ".vop").empty()) return false;
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    if (Find(u"Mobile", "ListItem")) TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  bool listed = false;
  OnDialog(IDD_OPEN_JOB, [&listed](DialogDriver& d) {
    listed = TapFirstRow(d);
    TapText(u"Ok");
  });
  if (!TapChild(kJobStartPageId, IDC_JS_UNFINISHED)) {
    ADD_FAILURE() << "no Unfinished Jobs\n" << Listing();
    return false;
  }
  EXPECT_TRUE(listed) << "Unfinished Jobs does not list the job";
  // A field-record job opens on the job page; a mapping job on the map.
  const bool opened = std::string(folder) == "Jobs" ? OnTheJobPage() : GetCurrentJob() != nullptr;
  EXPECT_TRUE(opened) << "the unfinished job did not open\n" << Listing() << BoxesSince(0);
  return listed && opened;
}
void NextStart(swept_day::Walk& walk) { ReopenTheUnfinishedJob(walk); }

// A finish that failed leaves the job unfinished in the Jobs folder, and the
// next start reopens it from Unfinished Jobs: the Open Job dialog keeps its
// column widths, and the reopened field-record job logs paths, which becomes
// the last log type. The settings file may then differ from the stored one
// in those two values and nothing else.
bool ReopenedJobsSettings(const std::string& path, const std::string& before, const std::string& now) {
  if (path != "Data/Registry.pmb") return false;
  const std::vector<std::string> was = sweep_checks::TextLines(before), is = sweep_checks::TextLines(now);
  if (was.size() != is.size()) return false;
  const std::string widths = "CMD_SETTING \"UserPref\" \"OpenOpColWidths\" ";
  const std::string logType = "CMD_SETTING \"Log\" \"LastLogType\" ";
  for (size_t i = 0; i < was.size(); ++i) {
    if (was[i] == is[i]) continue;
    if (was[i].rfind(widths, 0) == 0 && is[i].rfind(widths, 0) == 0) continue;
    if (was[i].rfind(logType, 0) == 0 && (is[i] == logType + "2 NUMBER" || is[i] == logType + "2 NUMBER\r")) continue;
    return false;
  }
  return true;
}

TEST(JobDaySweepCheckTest, AReopenedJobMayChangeTheSettingsInItsOwnTwoValuesOnly) {
  const std::string stored =
      "PMB1\r\nCMD_SETTING \"Log\" \"LastLogType\" 1 NUMBER\r\n"
      "CMD_SETTING \"Log\" \"PathAuto\" 1 NUMBER\r\n"
      "CMD_SETTING \"UserPref\" \"OpenOpColWidths\" \"\" STRING\r\n";
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = stored;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* what;
    std::string path, now;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"unchanged", "Data/Registry.pmb", stored, true},
      {"the reopened job's values", "Data/Registry.pmb",
       "PMB1\r\nCMD_SETTING \"Log\" \"LastLogType\" 2 NUMBER\r\n"
       "CMD_SETTING \"Log\" \"PathAuto\" 1 NUMBER\r\n"
       "CMD_SETTING \"UserPref\" \"OpenOpColWidths\" \"113,113,113,114\" STRING\r\n",
       true},
      {"a log type other than paths", "Data/Registry.pmb", with("\"LastLogType\" 1", "\"LastLogType\" 3"), false},
      {"another value", "Data/Registry.pmb", with("\"PathAuto\" 1", "\"PathAuto\" 0"), false},
      {"a value gone", "Data/Registry.pmb", with("CMD_SETTING \"Log\" \"PathAuto\" 1 NUMBER\r\n", ""), false},
      {"another file", "KSPMData/10000000.prj/project.xml", stored, false},
  };
  for (const Case& c : cases) EXPECT_EQ(ReopenedJobsSettings(c.path, stored, c.now), c.expected) << c.what;
}

// The day on a fresh device is swept for every kind it reaches; the day
// again, over stored files, for the kinds that rewrite or remove them.
swept_day::Day MakeJobDay(const std::string& name, bool again) {
  swept_day::Day day;
  day.name = name;
  day.arguments = {"C\\Data"};
  day.prepare = WriteSettings;
  day.kinds = {Kind::kOpen,   Kind::kCreate,     Kind::kWrite,       Kind::kSync,
               Kind::kRename, Kind::kRemove,     Kind::kFolderList,  Kind::kThreadStart,
               Kind::kThreadStartLate, Kind::kSerialOpen, Kind::kSocketConnect};
  if (again) day.kinds = {Kind::kCreate, Kind::kWrite, Kind::kSync, Kind::kRename, Kind::kRemove};
  day.peers = [](Kind kind) { return std::make_unique<JobDayPeers>(kind); };
  if (again) day.store = JobDay;
  day.walk = JobDay;
  day.next = NextStart;
  day.missing = MissingWork;
  day.expectedChange = ReopenedJobsSettings;
  return day;
}

const bool kRegistered = swept_day::Register(MakeJobDay("JobDay", false)) &&
                         swept_day::Register(MakeJobDay("JobDayAgain", true));

// ---- the day cut at each rename and unlink ----
//
// "JobDayCut" walks the day and is killed (kill -9) at one rename or unlink
// in turn; the next start then runs its recovery and, when the job is still
// unfinished, opens it from Unfinished Jobs and finishes it. After that the
// job stands in the Completed folder alone and whole (its job file, its log
// with every record logged before the cut, its exports readable by outside
// readers), nothing of it stays in the Jobs folder, and no part, cut or
// temporary file stays anywhere (the sweep's own check).

constexpr const char* kLoggedNote = "PLOTMARK_CUT_LOGGED";

// The receiver as for the day, and a file outside the device where the walk
// notes how much it logged before the finish.
class JobCutPeers : public JobDayPeers {
 public:
  explicit JobCutPeers(Kind kind) : JobDayPeers(kind), note_(testing_env::MakeTempFolder("cut-logged") + "/logged") {}
  std::vector<std::string> Environment() const override { return {std::string(kLoggedNote) + "=" + note_}; }
  // The log's bytes the last walk had seen on the card (0 when none noted).
  std::uintmax_t Logged() const {
    std::uintmax_t bytes = 0;
    std::ifstream(note_) >> bytes;
    return bytes;
  }
  // Whether the last walk's job page came (the job was started).
  bool Started() const {
    std::uintmax_t bytes = 0;
    std::string stage;
    std::ifstream(note_) >> bytes >> stage;
    return stage == "started";
  }

 private:
  std::string note_;
};

// The day, cut from the job's start on (its logging, the log's export, the
// finish and what follows), noting the log's size on the card as it grows.
// The note says "BYTES" before the job page came, "BYTES started" once it did.
void JobDayNotingTheLog(swept_day::Walk& walk) {
  bool started = false;
  const auto note = [&](std::uintmax_t bytes) {
    std::ofstream(walk.Env(kLoggedNote), std::ios::trunc) << bytes << (started ? " started" : "");
  };
  note(0);
  walk.ArmHere();
  JobDayThen(walk, [&] { note(LoggedBytes(walk.root())); },
             [&](std::uintmax_t bytes) {
               started = true;
               note(bytes);
             });
}

// The next start after a cut: a job left unfinished is listed, opens with
// its log, and is finished (its export asked again when it was not made).
void NextStartFinishing(swept_day::Walk& walk) {
  for (fs::path log : FilesIn(fs::path(walk.root()) / kProjectFolder / "Jobs", ".vop")) {
    log.replace_extension(".vgp");
    EXPECT_TRUE(fs::exists(log)) << "an unfinished job without its log: " << log;
  }
  if (ReopenTheUnfinishedJob(walk)) {
    EXPECT_TRUE(FinishTheJob(walk)) << BoxesSince(0);
  }
}

// The invariants after the next start. A cut before the job was started
// (its job page never came) may leave no job at all, and then nothing of one.
std::vector<std::string> JobWholeInOnePlace(const swept_day::Sweep& sweep, bool whole) {
  std::vector<std::string> missing = MissingWork(sweep, whole);
  if (!whole) return missing;
  const fs::path project = fs::path(sweep.root()) / kProjectFolder;
  const fs::path completed = project / "Jobs" / "Completed";
  const auto* cutPeers = dynamic_cast<const JobCutPeers*>(sweep.peers());
  if (cutPeers && !cutPeers->Started() && FilesIn(completed, ".vop").empty()) {
    missing.clear();
    std::error_code ec;
    for (const fs::path& folder : {project / "Jobs", completed})
      for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) missing.push_back("nothing of a job never started: " + entry.path().filename().string());
    return missing;
  }
  const std::vector<fs::path> jobs = FilesIn(completed, ".vop");
  // A log that holds no record (the cut came before the first) has nothing
  // to export.
  if (jobs.size() == 1) {
    fs::path log = jobs.front();
    log.replace_extension(".vgp");
    std::error_code ec;
    if (fs::exists(log) && fs::file_size(log, ec) <= static_cast<std::uintmax_t>(kLogHeaderSize))
      std::erase_if(missing, [](const std::string& m) {
        return m == "the log's shapefiles" || m == "the log's MapInfo file";
      });
  }
  if (jobs.size() > 1) missing.push_back("the job once in Completed, not " + std::to_string(jobs.size()) + " times");
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(project / "Jobs", ec))
    if (entry.is_regular_file()) missing.push_back("nothing of the job in Jobs: " + entry.path().filename().string());
  for (const auto& entry : fs::directory_iterator(completed, ec)) {
    const std::string ext = entry.path().extension().string();
    if (ext == ".dbf" && !sweep_checks::DbfReads(entry.path()))
      missing.push_back(entry.path().filename().string() + " whole");
    if (ext == ".shp") {
      for (const char* companion : {".shx", ".dbf"}) {
        fs::path other = entry.path();
        other.replace_extension(companion);
        if (!fs::exists(other)) missing.push_back(other.filename().string() + " beside its set");
      }
    }
  }
  if (const auto* peers = dynamic_cast<const JobCutPeers*>(sweep.peers()); peers && !jobs.empty()) {
    fs::path log = jobs.front();
    log.replace_extension(".vgp");
    const std::uintmax_t logged = peers->Logged();
    if (fs::exists(log) && fs::file_size(log, ec) < logged)
      missing.push_back("every logged record: " + std::to_string(fs::file_size(log, ec)) + " of " +
                        std::to_string(logged) + " bytes");
  }
  return missing;
}

// A few cuts of the finish, counted back from the end of the day (the exit
// saves a few files after it): among its copies into Completed and among the
// renames after its commit; one among the working files it removes. The
// script sweeps every call.
std::vector<long> FinishCuts(Kind kind, long calls) {
  if (kind == Kind::kRemove) return {std::max(1L, calls - 5)};
  return {std::max(1L, calls - 17), std::max(1L, calls - 4)};
}

// A job's day cut at each rename and unlink, with the receiver and the note
// of what it logged.
swept_day::Day MakeCutJobDay(const std::string& name, std::function<void(swept_day::Sweep&)> prepare,
                             std::function<void(swept_day::Walk&)> walk, std::function<void(swept_day::Walk&)> next,
                             std::function<std::vector<std::string>(const swept_day::Sweep&, bool)> missing,
                             std::function<std::vector<long>(Kind, long)> shortForm) {
  swept_day::Day day;
  day.name = name;
  day.arguments = {"C\\Data"};
  day.prepare = std::move(prepare);
  day.kinds = {Kind::kRename, Kind::kRemove};
  day.cut = true;
  day.peers = [](Kind kind) { return std::make_unique<JobCutPeers>(kind); };
  day.walk = std::move(walk);
  day.next = std::move(next);
  day.missing = std::move(missing);
  day.expectedChange = ReopenedJobsSettings;
  day.shortForm = std::move(shortForm);
  return day;
}

const bool kCutRegistered = swept_day::Register(
    MakeCutJobDay("JobDayCut", WriteSettings, JobDayNotingTheLog, NextStartFinishing, JobWholeInOnePlace, FinishCuts));

// ---- a mapping job's finish cut at each rename and unlink ----
//
// "MappingJobFinishCut": New Mapping Job with names made automatically logs
// a boundary into the project's Scouting folder; its legend is made from the
// logged values (so the closing log writes its ".lgd") and the finish exports
// the log as shapefiles and MapInfo, then moves the job into the Completed
// folder. The run is killed (kill -9) at one rename or unlink of the finish in
// turn; the next start opens a job left unfinished from Unfinished Jobs and
// finishes it. After that the job stands in Scouting\Completed alone and
// whole, with every record logged before the finish, and nothing of it
// (nor anything cut) stays in the Scouting folder or anywhere else.

constexpr const char* kScoutingFolder = "KSPMData/10000000.prj/Scouting";

// The settings of the mapping day: the day's, with names made automatically
// and the log shown as a rate map, whose legend the log takes from the data
// folder's default log legend (and so writes as its own when it closes).
const char* const kMappingSettings =
    "PMB\r\n"
    "CMD_SETTING Log RecordingTime 0 NUMBER\r\n"
    "CMD_SETTING Log RecordingDist 0 NUMBER\r\n"
    "CMD_SETTING Log UseAutoName 1 NUMBER\r\n"
    "CMD_SETTING Log DisplayType 0 NUMBER\r\n"
    "CMD_SETTING UserPref AskExport 2 NUMBER\r\n"
    "CMD_SETTING UserPref ExportType 3 NUMBER\r\n";

// A legend of two classes, as the legend file holds it: its tag, then each
// break's value (a little-endian double) and colour.
std::string TwoClassLegend() {
  std::string bytes = "LEGEND0001";
  for (auto [value, colour] : {std::pair<double, std::uint32_t>{10.0, 0x0000FF}, {20.0, 0x00FF00}}) {
    char raw[12];
    std::memcpy(raw, &value, 8);
    std::memcpy(raw + 8, &colour, 4);
    bytes.append(raw, sizeof raw);
  }
  return bytes;
}

std::uintmax_t ScoutingLogBytes(const std::string& root) {
  std::uintmax_t bytes = 0;
  for (const fs::path& log : FilesIn(fs::path(root) / kScoutingFolder, ".vgp")) {
    std::error_code ec;
    bytes += fs::file_size(log, ec);
  }
  return bytes;
}

// New Mapping Job from the start page (the project made and the field chosen
// on the way), a boundary logged for a few seconds of the receiver and
// stopped, then the finish from the log bar, cut from its start on.
void MappingJobDay(swept_day::Walk& walk) {
  std::ofstream(walk.Env(kLoggedNote), std::ios::trunc) << 0;
  ScriptProjectAndField();
  OnDialog(IDD_NEW_JOB, [](DialogDriver&) { TapText(u"Ok"); });
  if (!TapChild(kJobStartPageId, IDC_JS_NEW_MAPPING) || !GetCurrentJob()) {
    walk.Note("no mapping job; boxes: " + BoxesSince(0));
    return;
  }
  if (!StartTheBoundary(walk)) return;
  const std::string root = walk.root();
  if (!swept_day::PumpUntil([&] { return ScoutingLogBytes(root) >= kLogHeaderSize + 3 * kLogRecordSize; },
                            kBoundMs))
    walk.Note("nothing logged");
  TapChild(kLogBarWindowId, kCmdStartStop);
  platform::test::AdvanceClock(300);
  std::ofstream(walk.Env(kLoggedNote), std::ios::trunc) << ScoutingLogBytes(root) << " started";
  walk.ArmHere();
  FinishTheJob(walk);
}

// The next start: a mapping job left in the Scouting folder opens from
// Unfinished Jobs with its log and is finished.
void NextStartFinishingTheMappingJob(swept_day::Walk& walk) {
  for (fs::path log : FilesIn(fs::path(walk.root()) / kScoutingFolder, ".vop")) {
    log.replace_extension(".vgp");
    EXPECT_TRUE(fs::exists(log)) << "an unfinished job without its log: " << log;
  }
  if (ReopenTheUnfinishedJob(walk, "Scouting")) {
    EXPECT_TRUE(FinishTheJob(walk)) << BoxesSince(0);
  }
}

// The mapping job in Scouting\Completed once and whole: its job file, its
// log with every record logged before the finish, its legend and its exports
// readable; nothing of it in the Scouting folder.
std::vector<std::string> MappingJobWholeInOnePlace(const swept_day::Sweep& sweep, bool whole) {
  std::vector<std::string> missing;
  const fs::path scouting = fs::path(sweep.root()) / kScoutingFolder;
  const fs::path completed = scouting / "Completed";
  const std::vector<fs::path> jobs = FilesIn(completed, ".vop");
  if (jobs.empty()) return {"the finished mapping job"};
  if (jobs.size() > 1) missing.push_back("the job once in Completed, not " + std::to_string(jobs.size()) + " times");
  const fs::path job = jobs.front();
  if (whole && !sweep_checks::XmlReads(job)) missing.push_back("a finished job that reads");
  const std::string base = job.stem().string();
  std::error_code ec;
  const fs::path log = completed / (base + ".vgp");
  if (!fs::exists(log)) return {"the job's log"};
  const auto* peers = dynamic_cast<const JobCutPeers*>(sweep.peers());
  if (whole && peers && fs::file_size(log, ec) < peers->Logged())
    missing.push_back("every logged record: " + std::to_string(fs::file_size(log, ec)) + " of " +
                      std::to_string(peers->Logged()) + " bytes");
  if (sweep_checks::ReadHost(completed / (base + ".lgd")) != TwoClassLegend()) missing.push_back("the log's legend");
  bool shp = false, mif = false;
  for (const auto& entry : fs::directory_iterator(completed, ec)) {
    const std::string name = entry.path().filename().string(), ext = entry.path().extension().string();
    if (sweep_checks::IsLeftoverName(name)) continue;
    if (ext == ".shp") {
      shp = true;
      for (const char* companion : {".shx", ".dbf"}) {
        fs::path other = entry.path();
        other.replace_extension(companion);
        if (!fs::exists(other)) missing.push_back(other.filename().string() + " beside its set");
      }
    }
    if (ext == ".mif") mif = true;
    if (whole && (ext == ".shp" || ext == ".mif") && !sweep_checks::OgrReads(entry.path()))
      missing.push_back(name + " whole");
    if (whole && ext == ".dbf" && !sweep_checks::DbfReads(entry.path())) missing.push_back(name + " whole");
  }
  if (!shp) missing.push_back("the log's shapefiles");
  if (!mif) missing.push_back("the log's MapInfo file");
  for (const auto& entry : fs::directory_iterator(scouting, ec))
    if (entry.is_regular_file())
      missing.push_back("nothing of the job in Scouting: " + entry.path().filename().string());
  return missing;
}

// CI cuts one rename half-way through the finish and the last unlink but
// one; the script cuts every one.
std::vector<long> MappingFinishCuts(Kind kind, long calls) {
  if (kind == Kind::kRemove) return {std::max(1L, calls - 1)};
  return {std::max(1L, calls / 2)};
}

const bool kMappingCutRegistered = swept_day::Register(MakeCutJobDay(
    "MappingJobFinishCut",
    [](swept_day::Sweep& sweep) {
      fs::create_directories(sweep.Host("\\Data"));
      std::ofstream(sweep.Host("\\Data\\Registry.pmb"), std::ios::binary) << kMappingSettings;
      std::ofstream(sweep.Host("\\Data\\VRALogDefLegend.lgd"), std::ios::binary) << TwoClassLegend();
    },
    MappingJobDay, NextStartFinishingTheMappingJob, MappingJobWholeInOnePlace, MappingFinishCuts));

}  // namespace

namespace {

// The job day killed while it logs: started, logging its boundary, and
// logging on (for at most two minutes) until the test kills the program.
void JobLoggingUntilKilled(swept_day::Walk& walk) {
  if (!StartTheJob(walk) || !StartTheBoundary(walk)) return;
  swept_day::PumpUntil([] { return false; }, 120000);
}

const bool kKilledRegistered = [] {
  swept_day::Day day;
  day.name = "JobLoggingUntilKilled";  // no kinds: run by the test below, not swept
  day.arguments = {"C\\Data"};
  day.walk = JobLoggingUntilKilled;
  return swept_day::Register(std::move(day));
}();

class JobLeftByAKillTest : public MapDocTest {
 protected:
  // A field-record job logging its boundary from a receiver, with the
  // settings file `settings`, until the program is killed: its log holds
  // records on the card and never closed.
  void LeaveAJobLoggingUntilKilled(const std::string& settings) {
    const swept_day::Day& day = swept_day::Days().at("JobLoggingUntilKilled");
    fs::create_directories(root_ + "/Data");
    std::ofstream(root_ + "/Data/Registry.pmb", std::ios::binary) << settings;
    testing_env::DayReceiver receiver(testing_env::DayReceiver::Line::kSerial);
    ASSERT_TRUE(receiver.ok());
    std::vector<std::string> arguments = receiver.Arguments();
    for (const std::string& a : receiver.PassOnArguments()) arguments.push_back(a);
    const std::string output = testing_env::MakeTempFolder("killed") + "/run.txt";
    const std::unique_ptr<testing_env::Process> run = swept_day::StartRun(day, "day", root_, output, arguments);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (LoggedBytes(root_) < kLogHeaderSize + 10 * kLogRecordSize && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_GE(LoggedBytes(root_), static_cast<std::uintmax_t>(kLogHeaderSize + 10 * kLogRecordSize))
        << sweep_checks::ReadHost(output);
    run->Signal(SIGKILL);
    EXPECT_EQ(run->Wait(20000), -1);
    EXPECT_EQ(run->TermSignal(), SIGKILL);
  }
};

// A field-record job logging its boundary when the program is killed (no
// exit runs, so its log never closed) is opened the next start from
// Unfinished Jobs and finished from the log bar: the finish asks "Export Log
// File?" for what the killed run logged, and the log's shapefiles and
// MapInfo file go into the Completed folder with the job.
TEST_F(JobLeftByAKillTest, AJobReopenedAfterAKillAsksToExportItsLogWhenFinished) {
  ASSERT_NO_FATAL_FAILURE(LeaveAJobLoggingUntilKilled(kSettings));

  bool reopened = false, exportAsked = false, finished = false;
  swept_day::Walk walk(root_, false);
  const int status = RunProgram(
      root_, "480x640",
      [&] {
        reopened = ReopenTheUnfinishedJob(walk);
        ASSERT_TRUE(reopened);
        finished = FinishTheJob(walk, &exportAsked);
      },
      {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(finished);
  EXPECT_TRUE(exportAsked) << "the finish did not ask \"Export Log File?\"\n" << BoxesSince(0);

  const fs::path completed = fs::path(root_) / kProjectFolder / "Jobs" / "Completed";
  const std::vector<fs::path> jobs = FilesIn(completed, ".vop");
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_TRUE(sweep_checks::XmlReads(jobs[0]));
  const std::string base = jobs[0].stem().string();
  std::string shapes;
  EXPECT_EQ(testing_env::RunCommand("ogrinfo -ro -al -so '" + (completed / (base + "_poly.shp")).string() + "' 2>&1",
                                    &shapes),
            0)
      << shapes;
  EXPECT_NE(shapes.find("Feature Count: 1"), std::string::npos) << shapes;
  EXPECT_TRUE(sweep_checks::OgrReads(completed / (base + ".mif")));
}

// The job's log file cannot be made as the job starts (the medium refuses
// the file; "Unable to create new log file" is said then): the job runs on
// without a log, and its finish, tapped from the log bar, archives the job
// alone and says that it has no log, naming the file.
class JobWithoutALogTest : public MapDocTest {};

TEST_F(JobWithoutALogTest, AFinishAfterALogThatCouldNotBeMadeSaysTheJobHasNoLog) {
  namespace faults = platform::faults;
  fs::create_directories(root_ + "/Data");
  std::ofstream(root_ + "/Data/Registry.pmb", std::ios::binary) << kSettings;
  swept_day::Walk walk(root_, false);
  bool started = false, finished = false, exportAsked = false;
  std::string failedOn;
  testing::internal::CaptureStderr();
  const int status = RunProgram(
      root_, "480x640",
      [&] {
        // From Job Setup's Ok the start makes the Workorders folder, then the
        // job's log: the second file made fails.
        started = StartTheJob(walk, [] { faults::Arm(faults::Kind::kCreate, 2); });
        failedOn = faults::FailedSubject();
        faults::Disarm();
        if (started) finished = FinishTheJob(walk, &exportAsked);
      },
      {"C\\Data"});
  faults::Disarm();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(started) << said;
  ASSERT_EQ(fs::path(failedOn).extension(), ".vgp") << "the failed call was not the log's: " << failedOn;
  EXPECT_TRUE(finished) << said;
  EXPECT_FALSE(exportAsked) << "an export was asked of a job without a log";

  const fs::path jobs = fs::path(root_) / kProjectFolder / "Jobs";
  const std::vector<fs::path> finishedJobs = FilesIn(jobs / "Completed", ".vop");
  ASSERT_EQ(finishedJobs.size(), 1u) << said;
  EXPECT_TRUE(sweep_checks::XmlReads(finishedJobs[0]));
  EXPECT_TRUE(FilesIn(jobs, ".vop").empty());
  EXPECT_TRUE(FilesIn(jobs / "Completed", ".vgp").empty());
  const std::string name = finishedJobs[0].stem().string();
  std::string device = "\\" + std::string(kProjectFolder) + "\\Jobs\\" + name + ".vgp";
  std::replace(device.begin(), device.end(), '/', '\\');
  const auto count = [&said](const std::string& text) {
    size_t n = 0;
    for (size_t at = said.find(text); at != std::string::npos; at = said.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Unable to create new log file."), 1u) << said;
  EXPECT_EQ(count("plotmark: Finish Job: The job " + name + " is finished without a log: its log file " + device +
                  " could not be made when the job started, so nothing was logged or exported.\n"),
            1u)
      << said;
}

// The same job with no export type set (the setting's default). File >
// Export Log... opens Export File with no type ticked; the user ticks the
// shapefiles, and the shapefile dialog starts with the boundaries unticked
// (no type takes shapefiles) until the user ticks them, and writes them.
// The finish's export opens Export File with no type ticked again; its Ok
// says that nothing was exported, and the log, archived with the job, keeps
// its export mark: the export was not made.
TEST_F(JobLeftByAKillTest, WithNoExportTypeTheExportDialogsStartUntickedAndAnExportOfNothingIsNotTakenAsMade) {
  const std::string settings = std::string(kSettings) + "CMD_SETTING UserPref ExportType 0 NUMBER\r\n";
  ASSERT_NO_FATAL_FAILURE(LeaveAJobLoggingUntilKilled(settings));

  const auto ticked = [](DialogDriver& d, std::initializer_list<int> ids) {
    std::string on;
    for (int id : ids)
      if (CWnd::FromHandle(d.Window())->IsDlgButtonChecked(id) == BST_CHECKED) on += std::to_string(id) + " ";
    return on;
  };
  const std::initializer_list<int> types = {IDC_EXPORT_SHAPEFILES, IDC_EXPORT_MIF, IDC_EXPORT_GPL};
  std::string menuTypes = "not opened", menuKinds = "not opened", finishTypes = "not opened";
  bool reopened = false, exported = false, finished = false;
  size_t boxesBeforeFinish = 0;
  swept_day::Walk walk(root_, false);
  const int status = RunProgram(
      root_, "480x640",
      [&] {
        reopened = ReopenTheUnfinishedJob(walk);
        ASSERT_TRUE(reopened);
        OnDialog(IDD_EXPORT_FILE, [&](DialogDriver& d) {
          menuTypes = ticked(d, types);
          TapOn(d, IDC_EXPORT_SHAPEFILES);
          OnDialog(IDD_EXPORT_FORMAT, [&](DialogDriver& f) {
            menuKinds = ticked(f, {IDC_EXPORT_POINTS, IDC_EXPORT_PATHS, IDC_EXPORT_BOUNDARIES});
            TapOn(f, IDC_EXPORT_BOUNDARIES);
            TapText(u"Ok");
          });
          TapText(u"Ok");
        });
        exported = ChooseFromBar(u"File", u"Export Log...");
        boxesBeforeFinish = platform::test::MessageBoxes().size();
        finished = FinishTheJob(walk, nullptr, [&](DialogDriver& d) {
          finishTypes = ticked(d, types);
          TapText(u"Ok");
        });
      },
      {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(reopened);
  EXPECT_TRUE(exported) << Listing();
  EXPECT_TRUE(finished);
  EXPECT_EQ(menuTypes, "");
  EXPECT_EQ(menuKinds, "");
  EXPECT_EQ(finishTypes, "");
  EXPECT_EQ(BoxesSince(boxesBeforeFinish), "Nothing was exported: no file type and no kind of object was chosen.\n");

  const fs::path completed = fs::path(root_) / kProjectFolder / "Jobs" / "Completed";
  const std::vector<fs::path> jobs = FilesIn(completed, ".vop");
  ASSERT_EQ(jobs.size(), 1u);
  const std::string base = jobs[0].stem().string();
  EXPECT_TRUE(sweep_checks::OgrReads(completed / (base + "_poly.shp")) ||
              sweep_checks::OgrReads(completed.parent_path() / (base + "_poly.shp")));
  const std::string gpe = sweep_checks::ReadHost(completed / (base + ".gpe"));
  EXPECT_NE(gpe.find("ExportPending=1"), std::string::npos) << gpe;
}

// A job file cut short or damaged on the card: opened from Unfinished Jobs
// by taps, the job is refused with a message naming the file, the program
// stays on the start page, and the file is left byte for byte as it was,
// also after the exit (nothing is saved over it, no copy is made beside it).
TEST_F(JobLeftByAKillTest, ADamagedJobFileOpenedFromUnfinishedJobsIsRefusedByNameAndKept) {
  swept_day::Walk walk(root_, false);
  fs::create_directories(root_ + "/Data");
  bool started = false;
  ASSERT_EQ(RunProgram(root_, "480x640", [&] { started = StartTheJob(walk); }, {"C\\Data"}), 0);
  ASSERT_TRUE(started) << Listing() << BoxesSince(0);
  const fs::path jobs = fs::path(root_) / kProjectFolder / "Jobs";
  const std::vector<fs::path> files = FilesIn(jobs, ".vop");
  ASSERT_EQ(files.size(), 1u);
  const fs::path vop = files[0];
  const std::string whole = sweep_checks::ReadHost(vop);
  ASSERT_GT(whole.size(), 200u);
  struct Case {
    const char* what;
    const char* screen;
    std::string bytes;
  };
  std::string zeroed = whole;
  zeroed.replace(whole.size() / 2, 64, std::string(64, '\0'));
  const std::vector<Case> cases = {{"cut at 50 %", "240x320", whole.substr(0, whole.size() / 2)},
                                   {"cut at 90 %", "480x640", whole.substr(0, whole.size() * 9 / 10)},
                                   {"64 zero bytes inside", "800x480", zeroed}};
  const std::string device = "\\" + std::string(kProjectFolder) + "\\Jobs\\" + vop.filename().string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(vop, std::ios::binary | std::ios::trunc) << c.bytes;
    std::vector<std::string> before;
    for (const auto& entry : fs::directory_iterator(jobs)) before.push_back(entry.path().filename().string());
    bool listed = false, opened = true;
    // Without a display the program says its messages on its error output.
    testing::internal::CaptureStderr();
    const int status = RunProgram(
        root_, c.screen,
        [&] {
          OnDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
            listed = TapFirstRow(d);
            TapText(u"Ok");
          });
          ASSERT_TRUE(TapChild(kJobStartPageId, IDC_JS_UNFINISHED)) << Listing();
          opened = OnTheJobPage() || GetCurrentJob() != nullptr;
        },
        {"C\\Data"});
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(listed);
    EXPECT_FALSE(opened) << "the damaged job was opened";
    std::string named = device;
    std::replace(named.begin(), named.end(), '/', '\\');
    EXPECT_NE(said.find("plotmark: Open Job: The job file " + named + " is cut short or damaged."), std::string::npos)
        << "the refusal does not name " << named << ":\n" << said;
    EXPECT_EQ(sweep_checks::ReadHost(vop), c.bytes) << "the damaged job file was saved over";
    std::vector<std::string> after;
    for (const auto& entry : fs::directory_iterator(jobs)) after.push_back(entry.path().filename().string());
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
  }
}

}  // namespace

namespace {

// ---- a signal inside each dialog of a finish ----

// The dialogs of a field-record job's finish, in the order they come, and
// the id of the one the walk waits in for the test's signal.
constexpr UINT kFinishDialogs[] = {IDD_JOB_FINISH,  IDD_CHANGE_OPERATION, IDD_UNITS_CHARGED,
                                   IDD_EXPORT_LOG,  IDD_EXPORT_FILE,      IDD_EXPORT_FORMAT};
constexpr const char* kSignalInEnv = "PLOTMARK_SIGNAL_IN";
constexpr const char* kSignalsEnv = "PLOTMARK_SIGNALS";
constexpr const char* kInTheDialog = "walk: waiting for the signal in dialog ";
constexpr const char* kSignalCame = "walk: the signal came\n";

// Polls, bounded, until the state holds.
bool WaitUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Inside the dialog: says so (the test then sends the signal) and waits,
// bounded, until the signal's close request is in the queue; the dialog's
// loop then goes on as it does for a signal that comes while it waits. When
// a second signal is to come, the dialog stays open for it.
void WaitForTheSignal(UINT dialog, int signals) {
  std::printf("%s%u\n", kInTheDialog, dialog);
  std::fflush(stdout);
  HWND main = AfxGetMainWnd() ? AfxGetMainWnd()->GetSafeHwnd() : nullptr;
  MSG pending;
  WaitUntil([&] { return !main || PeekMessageW(&pending, main, WM_CLOSE, WM_CLOSE, PM_NOREMOVE); }, 60000);
  std::printf("%s", kSignalCame);
  std::fflush(stdout);
  if (signals > 1) WaitUntil([] { return false; }, 60000);  // the second one ends the program
}

// The job day up to its finish, tapped as FinishTheJob taps it up to the
// dialog the environment names, where it waits for the signal; no dialog
// after that one is scripted: the signal cancels them.
void FinishSignalledDay(swept_day::Walk& walk) {
  const UINT signalIn = static_cast<UINT>(std::atoi(walk.Env(kSignalInEnv).c_str()));
  const int signals = std::atoi(walk.Env(kSignalsEnv).c_str());
  if (!LogABoundary(walk)) return;
  const std::map<UINT, platform::test::DialogScript> answers = {
      {IDD_JOB_FINISH,
       [](DialogDriver&) {
         TapControl(1234);  // FINISHED
         TapText(u"Ok");
       }},
      {IDD_CHANGE_OPERATION, [](DialogDriver&) { TapText(u"Ok"); }},
      {IDD_UNITS_CHARGED, [](DialogDriver&) { TapText(u"Ok"); }},
      {IDD_EXPORT_LOG,
       [](DialogDriver& d) {
         TapOn(d, IDC_EXPORT_YES);
         TapText(u"Ok");
       }},
      {IDD_EXPORT_FILE,
       [](DialogDriver& d) {
         TapOn(d, IDC_EXPORT_SHAPEFILES);
         TapOn(d, IDC_EXPORT_MIF);
         TapText(u"Ok");
       }},
      {IDD_EXPORT_FORMAT, [](DialogDriver&) { TapText(u"Ok"); }},
  };
  // Each dialog up to that one answered as FinishTheJob answers it (a
  // script runs when its dialog opens).
  for (const UINT dialog : kFinishDialogs) {
    if (dialog == signalIn) {
      OnDialog(dialog, [dialog, signals](DialogDriver&) { WaitForTheSignal(dialog, signals); });
      break;
    }
    OnDialog(dialog, answers.at(dialog));
  }
  if (!TapChild(kLogBarWindowId, kCmdFinishJob)) walk.Note("no Finish");
}

const bool kFinishSignalledRegistered = [] {
  swept_day::Day day;
  day.name = "FinishSignalled";  // no kinds: run by the tests below, not swept
  day.arguments = {"C\\Data"};
  day.walk = FinishSignalledDay;
  return swept_day::Register(std::move(day));
}();

// ---- a signal inside a dialog of the settings ----

// Enable/Disable Modules from the File menu, Field Records unticked, and the
// signal.
void ModulesSignalledDay(swept_day::Walk& walk) {
  OnDialog(IDD_MODULES, [](DialogDriver& d) {
    if (!TapCheck(d, IDC_MODULE_FIELD_RECORDS, false)) return;
    WaitForTheSignal(IDD_MODULES, 1);
  });
  if (!ChooseFromBar(u"File", u"Preferences...")) walk.Note("no Preferences in the File menu");
}

// A Real-Time VRA Job named in the file browser, the Verdalux sensor's setup
// chosen in Device Setups, and the signal.
void SensorSetupSignalledDay(swept_day::Walk& walk) {
  OnDialog(IDD_FILE_NEW, [](DialogDriver& d) {
    TypeInto(d.Control(IDC_FILE_NAME), u"north");
    platform::test::TapShown("TreeItem", u"My Documents");
    TapText(u"Ok");
  });
  OnDialog(IDD_DEVICE_SETUPS, [](DialogDriver&) {
    if (!TapText(u"Verdalux", "ListItem")) return;
    WaitForTheSignal(IDD_DEVICE_SETUPS, 1);
  });
  if (!TapText(u"Real-Time VRA Job")) walk.Note("no Real-Time VRA Job");
}

// File > Layers... on a map without layers opens the file browser: a
// shapefile of "\My Documents\Maps" chosen there by taps (the file dialogs
// start in that folder from now on, a setting saved with the others at the
// exit), and the signal in Background Layers.
void LayerFolderSignalledDay(swept_day::Walk& walk) {
  OnDialog(IDD_FILE_OPEN, [&walk](DialogDriver& d) {
    std::string why;
    if (!ChooseEntry(d.Control(IDC_FILE_TYPE), u"Shape Files (*.shp)") ||
        !TapTreePath({u"My Documents", u"Maps", u"well.shp"}, &why))
      return walk.Note("no well.shp in the file browser " + why);
    TapControl(u"Ok");
  });
  OnDialog(IDD_BACKGROUND_LAYERS, [](DialogDriver&) { WaitForTheSignal(IDD_BACKGROUND_LAYERS, 1); });
  if (!ChooseFromBar(u"File", u"Layers...")) walk.Note("no Layers... in the File menu");
}

const bool kSettingsSignalledRegistered = [] {
  using Walker = void (*)(swept_day::Walk&);
  const std::pair<const char*, Walker> days[] = {{"ModulesSignalled", ModulesSignalledDay},
                                                 {"SensorSetupSignalled", SensorSetupSignalledDay},
                                                 {"LayerFolderSignalled", LayerFolderSignalledDay}};
  for (const auto& [name, walk] : days) {
    swept_day::Day day;
    day.name = name;  // no kinds: run by the tests below, not swept
    day.arguments = {"C\\Data"};
    day.walk = walk;
    swept_day::Register(std::move(day));
  }
  return true;
}();

// A setting's value in a settings file ("CMD_SETTING Section Name value
// NUMBER", names quoted or not); "" when the file has none.
std::string StoredSetting(const std::string& text, const std::string& name) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::erase(line, '"');
    std::istringstream words(line);
    std::string command, section, setting, value;
    if (words >> command >> section >> setting >> value && command == "CMD_SETTING" && setting == name) return value;
  }
  return "";
}

// What a case's dialog must leave as it was.
enum class Kept {
  kTheJobUnfinished,  // the job unfinished and whole, the export still to ask
  kTheModules,        // the modules 55 (Field Records among them)
  kTheSensorSetup,    // no sensor setup for the log
  kTheChosenFolder,   // the folder chosen in the file browser, saved at the exit
};

struct SignalCase {
  const char* name;
  const char* day;  // the walk that opens the dialog
  UINT dialog;
  int signals;  // a second one ends the program at once
  Kept kept;
  int signal = SIGTERM;  // the signal sent (each time)
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// The settings file each case's device starts with.
std::string SettingsFor(Kept kept) {
  switch (kept) {
    case Kept::kTheJobUnfinished:
    case Kept::kTheChosenFolder: return kSettings;
    case Kept::kTheModules: return std::string(kSettings) + "CMD_SETTING UserPref Modules 55 NUMBER\r\n";
    case Kept::kTheSensorSetup:
      return "PMB\r\n"
             "CMD_SETTING UserPref Modules 53 NUMBER\r\n"
             "CMD_SETTING Log UseAutoName 0 NUMBER\r\n";
  }
  return "";
}

class SignalInADialogTest : public MapDocTest, public testing::WithParamInterface<SignalCase> {
 protected:
  // The day in a process of its own, the signal(s) sent once the walk waits
  // in the dialog; the run's output.
  std::string RunTheDay(int* status, int* signal) {
    const swept_day::Day& day = swept_day::Days().at(GetParam().day);
    fs::create_directories(root_ + "/Data");
    std::ofstream(root_ + "/Data/Registry.pmb", std::ios::binary) << SettingsFor(GetParam().kept);
    // The user's device setups: a rate console and a Verdalux sensor.
    std::ofstream(root_ + "/Data/VRTSetup.ini", std::ios::binary)
        << "[SetupDesc]\r\nDesc0=Console:0\r\nDesc1=Verdalux:1\r\n"
           "[Setup0]\r\nControllerType=13\r\nControllerPort=6\r\nSwathWidth=12.0\r\n"
           "[Setup1]\r\nControllerType=32\r\nControllerPort=7\r\n";
    // A point shapefile with its projection, in a folder of its own.
    std::string written;
    EXPECT_TRUE(testing_env::WriteShapefileFromGeoJson(
        u"\\My Documents\\Maps", "well",
        R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},)"
        R"("geometry":{"type":"Point","coordinates":[-93.25,44.5]}}]})",
        true, &written))
        << written;
    testing_env::DayReceiver receiver(testing_env::DayReceiver::Line::kSerial);
    EXPECT_TRUE(receiver.ok());
    std::vector<std::string> arguments = receiver.Arguments();
    for (const std::string& a : receiver.PassOnArguments()) arguments.push_back(a);
    const std::string output = testing_env::MakeTempFolder("signalled") + "/run.txt";
    const std::unique_ptr<testing_env::Process> run =
        swept_day::StartRun(day, "day", root_, output, arguments,
                            {std::string(kSignalInEnv) + "=" + std::to_string(GetParam().dialog),
                             std::string(kSignalsEnv) + "=" + std::to_string(GetParam().signals)});
    const auto said = [&](const std::string& line) {
      return WaitUntil([&] { return sweep_checks::ReadHost(output).find(line) != std::string::npos; }, 120000);
    };
    const bool reached = said(kInTheDialog + std::to_string(GetParam().dialog) + "\n");
    EXPECT_TRUE(reached) << "the walk never reached the dialog\n" << sweep_checks::ReadHost(output);
    if (reached) {
      run->Signal(GetParam().signal);
      // Signals sent together may come as one: the second once the first came.
      if (GetParam().signals > 1 && said(kSignalCame)) run->Signal(GetParam().signal);
    }
    *status = run->Wait(60000);
    *signal = run->TermSignal();
    return sweep_checks::ReadHost(output);
  }
  fs::path Project() const { return fs::path(root_) / kProjectFolder; }

  // The job the signal left: unfinished in the Jobs folder with its log
  // whole, nothing exported, the export question still asked each time.
  void ExpectTheJobUnfinishedAndWhole(const std::string& output) {
    EXPECT_TRUE(FilesIn(Project() / "Jobs" / "Completed", ".vop").empty()) << "the job was finished\n" << output;
    const std::vector<fs::path> jobs = FilesIn(Project() / "Jobs", ".vop");
    ASSERT_EQ(jobs.size(), 1u) << output;
    EXPECT_TRUE(sweep_checks::XmlReads(jobs[0]));
    const fs::path log = Project() / "Jobs" / (jobs[0].stem().string() + ".vgp");
    ASSERT_TRUE(fs::exists(log)) << output;
    const std::uintmax_t size = fs::file_size(log);
    EXPECT_GE(size, static_cast<std::uintmax_t>(kLogHeaderSize + 3 * kLogRecordSize));
    EXPECT_EQ((size - kLogHeaderSize) % kLogRecordSize, 0u) << "a record cut in two";
    for (const char* exported : {".shp", ".mif"}) {
      EXPECT_TRUE(FilesIn(Project() / "Jobs", exported).empty()) << "an export no one confirmed: " << exported;
      EXPECT_TRUE(FilesIn(Project() / "Jobs" / "Completed", exported).empty()) << exported;
    }
    const std::string settings = sweep_checks::ReadHost(fs::path(root_) / "Data" / "Registry.pmb");
    EXPECT_EQ(StoredSetting(settings, "AskExport"), "2") << settings;
  }

  // The next start opens the job from Unfinished Jobs, and its finish asks
  // "Export Log File?" again; the log's shapefiles and MapInfo file go into
  // Completed with the job.
  void ExpectTheNextFinishToAskAgain() {
    bool reopened = false, exportAsked = false, finished = false;
    swept_day::Walk walk(root_, false);
    const int again = RunProgram(
        root_, "480x640",
        [&] {
          reopened = ReopenTheUnfinishedJob(walk);
          if (reopened) finished = FinishTheJob(walk, &exportAsked);
        },
        {"C\\Data"});
    EXPECT_EQ(again, 0);
    EXPECT_TRUE(reopened);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(exportAsked) << "the finish did not ask \"Export Log File?\"\n" << BoxesSince(0);
    const std::vector<fs::path> jobs = FilesIn(Project() / "Jobs" / "Completed", ".vop");
    ASSERT_EQ(jobs.size(), 1u);
    const std::string base = jobs[0].stem().string();
    EXPECT_TRUE(sweep_checks::OgrReads(Project() / "Jobs" / "Completed" / (base + "_poly.shp")));
    EXPECT_TRUE(sweep_checks::OgrReads(Project() / "Jobs" / "Completed" / (base + ".mif")));
  }
};

// SIGTERM, SIGINT or SIGHUP (the terminal the program was started from went
// away) while a dialog is open acts as its Cancel: the program ends cleanly,
// with no crash and no sanitizer report, saves the session's settings, lets
// go of its socket and stores nothing the user did not confirm. A finish is
// left undone, the job unfinished and whole in the Jobs folder (a step
// already confirmed, Export chosen, is left asked), and the next start's
// finish asks again; a settings dialog changes nothing; a folder chosen in
// the file browser before is saved with the settings.
TEST_P(SignalInADialogTest, ASignalInADialogCancelsIt) {
  int status = -1, signal = 0;
  const std::string output = RunTheDay(&status, &signal);
  ASSERT_EQ(signal, 0) << output;
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("swept-day: the program ended with 0"), std::string::npos) << output;
  EXPECT_EQ(output.find("AddressSanitizer"), std::string::npos) << output;
  EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
  const std::string settings = sweep_checks::ReadHost(fs::path(root_) / "Data" / "Registry.pmb");
  const std::string hive = sweep_checks::ReadHost(fs::path(root_) / "Windows" / "Registry.reg");
  EXPECT_FALSE(fs::exists(fs::path(root_) / "Windows" / "plotmark.sock")) << "the program's socket was left";
  switch (GetParam().kept) {
    case Kept::kTheJobUnfinished:
      ExpectTheJobUnfinishedAndWhole(output);
      ExpectTheNextFinishToAskAgain();
      break;
    case Kept::kTheModules:
      EXPECT_EQ(StoredSetting(settings, "Modules"), "55") << settings;
      EXPECT_NE(hive.find("\"Modules\"=dword:00000037"), std::string::npos) << hive;
      break;
    case Kept::kTheSensorSetup:
      EXPECT_EQ(StoredSetting(settings, "SensorSetup"), "-1") << settings;
      EXPECT_NE(hive.find("\"SensorSetup\"=dword:ffffffff"), std::string::npos) << hive;
      break;
    case Kept::kTheChosenFolder:
      EXPECT_NE(settings.find("\"UserPref\" \"FileDir\" \"\\My Documents\\Maps\" STRING"), std::string::npos)
          << settings << output;
      EXPECT_NE(hive.find("\"FileDir\"=\"\\\\My Documents\\\\Maps\""), std::string::npos) << hive;
      break;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, SignalInADialogTest,
    testing::Values(SignalCase{"JobFinish", "FinishSignalled", IDD_JOB_FINISH, 1, Kept::kTheJobUnfinished},
                    SignalCase{"ChangeOperation", "FinishSignalled", IDD_CHANGE_OPERATION, 1, Kept::kTheJobUnfinished},
                    SignalCase{"UnitsCharged", "FinishSignalled", IDD_UNITS_CHARGED, 1, Kept::kTheJobUnfinished},
                    SignalCase{"ExportLogFile", "FinishSignalled", IDD_EXPORT_LOG, 1, Kept::kTheJobUnfinished},
                    SignalCase{"ExportFile", "FinishSignalled", IDD_EXPORT_FILE, 1, Kept::kTheJobUnfinished},
                    SignalCase{"ExportFormat", "FinishSignalled", IDD_EXPORT_FORMAT, 1, Kept::kTheJobUnfinished},
                    SignalCase{"Modules", "ModulesSignalled", IDD_MODULES, 1, Kept::kTheModules},
                    SignalCase{"DeviceSetups", "SensorSetupSignalled", IDD_DEVICE_SETUPS, 1, Kept::kTheSensorSetup},
                    SignalCase{"BackgroundLayers", "LayerFolderSignalled", IDD_BACKGROUND_LAYERS, 1,
                               Kept::kTheChosenFolder},
                    SignalCase{"BackgroundLayersInterrupt", "LayerFolderSignalled", IDD_BACKGROUND_LAYERS, 1,
                               Kept::kTheChosenFolder, SIGINT},
                    SignalCase{"BackgroundLayersHangUp", "LayerFolderSignalled", IDD_BACKGROUND_LAYERS, 1,
                               Kept::kTheChosenFolder, SIGHUP},
                    SignalCase{"ExportLogFileHangUp", "FinishSignalled", IDD_EXPORT_LOG, 1, Kept::kTheJobUnfinished,
                               SIGHUP},
                    SignalCase{"ModulesHangUp", "ModulesSignalled", IDD_MODULES, 1, Kept::kTheModules, SIGHUP}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

class FinishSignalTwiceTest : public SignalInADialogTest {};

// Two signals while "Export Log File?" is open: the second ends the program at
// once, the question unanswered. The next start opens the job from
// Unfinished Jobs, and its finish asks "Export Log File?" again.
TEST_P(FinishSignalTwiceTest, TheQuestionIsAskedAgainAtTheNextFinish) {
  int status = -1, signal = 0;
  const std::string output = RunTheDay(&status, &signal);
  ASSERT_EQ(signal, 0) << output;
  ASSERT_EQ(status, 128 + GetParam().signal) << output;
  ASSERT_EQ(FilesIn(Project() / "Jobs", ".vop").size(), 1u) << output;
  ExpectTheNextFinishToAskAgain();
}

INSTANTIATE_TEST_SUITE_P(
    Dialogs, FinishSignalTwiceTest,
    testing::Values(SignalCase{"ExportLogFile", "FinishSignalled", IDD_EXPORT_LOG, 2, Kept::kTheJobUnfinished},
                    SignalCase{"ExportLogFileHangUp", "FinishSignalled", IDD_EXPORT_LOG, 2, Kept::kTheJobUnfinished,
                               SIGHUP}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });

}  // namespace
