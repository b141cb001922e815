// A job's day, swept under failure (testing/swept_day.h): on a fresh device
// the user creates the project, starts a field-record job on a new field
// with a piece of equipment set up, logs the field's boundary from a
// receiver on the map page, and finishes the job: the log is exported as
// shapefiles and MapInfo ("Export Log File?" answered Yes), the units charged
// are taken and the job's files are archived into the Completed folder.
// "JobDayAgain" walks the same day on a device where an earlier day did all
// of that, so the project's lists, its supply history and the earlier job's
// files are stored ones that the day rewrites or must keep.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "exchange/dialogs/export_dialogs.h"
#include "jobs/current/job.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapview/page/map_page.h"
#include "records/list_dialogs.h"
#include "records/record_dialogs.h"
#include "testing/day_receiver.h"
#include "testing/sweep_checks.h"
#include "testing/swept_day.h"
#include "testing/touch_day.h"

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

// Select Field: the field if it is there, else a new one named so.
void ChooseTheField() {
  // The tree's closed branches (a button of id 0) are opened until the field shows.
  for (int open = 0; open < 8 && !Find(u"Seed Plot 100", "TreeItem"); ++open)
    if (!TapShownId("TreeButton", 0)) break;
  if (Find(u"Seed Plot 100", "TreeItem")) {
    TapText(u"Seed Plot 100", "TreeItem");
  } else {
    OnDialog(IDD_FIELD, [](DialogDriver&) {
      TypeInto(101, u"Seed Plot 100");
      TapText(u"Ok");
    });
    platform::test::ScriptPopupMenu([](HWND, HMENU) { TapText(u"Field", "MenuItem"); });
    TapText(u"New");
  }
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

// The day from the job start page. Each step that does not come stops it.
void JobDay(swept_day::Walk& walk) {
  // Field Record Job: with no project open the Project dialog comes first,
  // where the project is created and chosen.
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    TapText(u"Create Project");
    if (Find(u"Mobile", "ListItem")) TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  // Select Field comes unless the last job's field is taken again.
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    ChooseTheField();
    TapText(u"Ok");
  });
  OnDialog(IDD_NEW_JOB, [](DialogDriver&) {
    OnDialog(IDD_JOB_SETUP, [](DialogDriver&) {
      SetUpTheJob();
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  if (!TapText(u"Field Record Job")) return;
  if (!OnTheJobPage()) {
    walk.Note("no job page; shown:\n" + Listing() + "unscripted: " + testing::PrintToString(platform::test::UnscriptedModals()) + "\nboxes: " + BoxesSince(0));
    return;
  }

  // The map page: Boundary from the log type button's menu, then Start.
  if (!FindShownId("BUTTON", kCmdZoomIn)) TapChild(kLogBarWindowId, kCmdPageButton1);
  if (!ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdLogTypeButton); }, 1)) {
    walk.Note("no log type menu");
    return;
  }
  const std::uintmax_t before = LoggedBytes(walk.root());
  if (!TapChild(kLogBarWindowId, kCmdStartStop)) {
    walk.Note("no Start");
    return;
  }
  // A few seconds of the receiver reach the log on the card.
  const std::string root = walk.root();
  if (!swept_day::PumpUntil([&] { return LoggedBytes(root) >= before + 5 * kLogRecordSize; }, kBoundMs))
    walk.Note("nothing logged");
  // Stop closes the boundary.
  TapChild(kLogBarWindowId, kCmdStartStop);
  platform::test::AdvanceClock(300);

  // Finish, from the log bar: the job is complete, the area and the units
  // charged as offered, and the log exported.
  OnDialog(IDD_JOB_FINISH, [](DialogDriver&) {
    OnDialog(IDD_CHANGE_OPERATION, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_UNITS_CHARGED, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_EXPORT_LOG, [](DialogDriver& d) {
      TapOn(d, IDC_EXPORT_YES);
      TapText(u"Ok");
    });
    OnDialog(IDD_EXPORT_FILE, [](DialogDriver& d) {
      TapOn(d, IDC_EXPORT_SHAPEFILES);
      TapOn(d, IDC_EXPORT_MIF);
      TapText(u"Ok");
    });
    OnDialog(IDD_EXPORT_FORMAT, [](DialogDriver&) { TapText(u"Ok"); });
    TapControl(1234);  // FINISHED
    TapText(u"Ok");
  });
  if (!TapChild(kLogBarWindowId, kCmdFinishJob)) {
    walk.Note("no Finish");
    return;
  }
  if (GetCurrentJob()) walk.Note("the job is still open");
}

// The next start: the project opens again, and Unfinished Jobs lists what
// the Jobs folder holds.
void NextStart(swept_day::Walk&) {}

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
void WriteSettings(swept_day::Sweep& sweep) {
  fs::create_directories(sweep.Host("\\Data"));
  std::ofstream(sweep.Host("\\Data\\Registry.pmb"), std::ios::binary)
      << "PMB\r\n"
         "CMD_SETTING Log RecordingTime 0 NUMBER\r\n"
         "CMD_SETTING Log RecordingDist 0 NUMBER\r\n"
         "CMD_SETTING UserPref AskExport 2 NUMBER\r\n"
         "CMD_SETTING UserPref ExportType 3 NUMBER\r\n";
}

swept_day::Day MakeJobDay(const std::string& name, bool again) {
  swept_day::Day day;
  day.name = name;
  day.arguments = {"C\\Data"};
  day.prepare = WriteSettings;
  day.kinds = {Kind::kOpen,   Kind::kCreate,     Kind::kWrite,       Kind::kSync,
               Kind::kRename, Kind::kRemove,     Kind::kFolderList,  Kind::kThreadStart,
               Kind::kThreadStartLate, Kind::kSerialOpen, Kind::kSocketConnect};
  day.peers = [](Kind kind) { return std::make_unique<JobDayPeers>(kind); };
  if (again) day.store = JobDay;
  day.walk = JobDay;
  day.next = NextStart;
  day.missing = MissingWork;
  return day;
}

const bool kRegistered = swept_day::Register(MakeJobDay("JobDay", false)) &&
                         swept_day::Register(MakeJobDay("JobDayAgain", true));

}  // namespace
