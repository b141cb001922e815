// The program's own start-up, run in this process: every hook is the one the
// start-up installs, and the session a test plays (taps on the program's
// windows, dialogs answered as a user answers them) reaches the glue that
// ties the jobs to the map document, the job screens and the job page. What
// the user would see is checked: files written, layers open, values shown.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/composition.h"
#include "app/shell/plotmark_app.h"
#include "app/shell/plotmark_view.h"
#include "app/shell/settings/logging_pages.h"
#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/file_browser_dialog.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_base.h"
#include "jobs/opfile/job_region.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/objects/map_object.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "positioning/gps/gps_receiver.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "records/list_dialogs.h"
#include "records/lists_dialog.h"
#include "records/record_dialogs.h"
#include "positioning/gps/implement_switch.h"
#include "records/resource_lists.h"
#include "vra/dialogs/vra_layers_dlg.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

constexpr int kOk = static_cast<int>(kCeOkCommand);
constexpr DWORD kClient = 0x1111, kFarm = 0x2222, kField = 0x3333, kCrop = 0x5555, kType = 0x7777;

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

template <typename D>
D* DialogOf(DialogDriver& d) {
  return dynamic_cast<D*>(CWnd::FromHandle(d.Window()));
}

// The visible window with this control id below `parent`, at any depth.
HWND FindShownControl(HWND parent, int id) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id && IsWindowVisible(child)) return child;
    if (HWND below = FindShownControl(child, id)) return below;
  }
  return nullptr;
}

// A tap in the middle of a window, where the user's stylus lands.
void TapMiddle(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

class ProgramSessionTest : public MapDocTest {
 protected:
  // The default project, named in the registry the program reads, with one
  // client, farm and field, a crop and an operation type.
  void SetUp() override {
    MapDocTest::SetUp();
    // Made before the program starts.
    ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
    InitBuiltinListEntries();
    {
      CResourceLists lists(CString(kProject) + u"\\resource.vls");
      lists.GetClientList()->Add(u"Acme", kClient);
      lists.GetFarmList()->Add(u"Home", kFarm)->SetClientId(kClient);
      lists.GetFieldList()->Add(u"North 40", kField)->SetFarmId(kFarm);
      lists.GetCropList()->Add(u"Corn", kCrop);
      lists.GetOperationTypeList()->Add(u"Planting", kType);
      ASSERT_TRUE(lists.SaveAll(true));
    }
    mkdir((root_ + "/Windows").c_str(), 0700);
    platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kRootDirValue), u"\\KSPMData");
    platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(kCurProjectValue), u"10000000");
    if (platform::GetRegistryHivePath().IsEmpty() || !platform::SaveRegistryHive()) {
      std::ofstream hive(root_ + "/Windows/Registry.reg", std::ios::binary);
      hive << platform::FormatRegistryHive();
    }
  }

  // Runs the program on the device root with `session` as the user's part.
  void RunProgram(const std::function<void()>& session) {
    ASSERT_EQ(RunPlotmarkWith({"--root", root_, "--headless"}, session), 0);
  }

  static CPlotmarkView& View() { return *GetMainView(); }
  // Taps the job start page's row of this id.
  static void TapStartRow(int id) {
    HWND row = FindShownControl(View().GetJobStartPage()->GetSafeHwnd(), id);
    ASSERT_NE(row, nullptr) << "no row " << id << " on the job start page";
    TapMiddle(row);
  }

  // The settings page by the log bar's second page button, the group, then
  // its item, as the user reaches them.
  static void TapSettingsItem(const char16_t* group, const char16_t* item) {
    if (!View().GetSettingsMenu()->IsWindowVisible()) {
      ASSERT_TRUE(touch_day::TapChild(kLogBarWindowId, kCmdPageButton2)) << touch_day::Listing();
    }
    if (!touch_day::TapControl(item)) {
      touch_day::TapControl(u"Back");  // from another group, when one shows
      ASSERT_TRUE(touch_day::TapControl(group)) << touch_day::Listing();
      ASSERT_TRUE(touch_day::TapControl(item)) << touch_day::Listing();
    }
  }

  // The dialogs of a new job as the user answers them: North 40 in Select
  // Field, Corn and Planting in New Job, the setup as offered, a width of 40.
  static void ScriptJobStart() {
    ScriptDialog(IDD_SELECT_FIELD, [](DialogDriver& s) {
      auto* select = DialogOf<CSelectFieldDlg>(s);
      std::string why;
      EXPECT_TRUE(touch_day::TapTreeItem(select->Tree(), select->FieldItem(kField), &why)) << why;
      s.Press(kOk);
    });
    ScriptDialog(IDD_NEW_JOB, [](DialogDriver& d) {
      ASSERT_TRUE(touch_day::ChooseEntry(d.Control(102), u"Corn")) << touch_day::Listing();
      ASSERT_TRUE(touch_day::ChooseEntry(d.Control(103), u"Planting")) << touch_day::Listing();
      d.Press(kOk);
    });
    ScriptDialog(IDD_JOB_SETUP, [](DialogDriver& d) { d.Press(kOk); });
    ScriptDialog(IDD_APP_WIDTH, [](DialogDriver& d) {
      d.SetText(101, u"40");
      d.Press(kOk);
    });
    // The operation type's attribute template is made; not edited now.
    platform::test::AnswerMessageBox(IDNO);
  }
  static CString ActiveLogPath() {
    CLayer* log = GetMapDocument() ? GetMapDocument()->GetActiveLogLayer() : nullptr;
    return log ? log->GetFilePath() : CString();
  }

  static constexpr const char16_t* kProject = u"\\KSPMData\\10000000.prj";
};

// Field Record Job on the start page: the field is chosen in Select Field,
// crop and type in New Job, the setup and the width taken; the job's file
// and its log are written in the project's Jobs folder, the map shows the
// job's log as the active layer, and Finish archives both into Completed.
TEST_F(ProgramSessionTest, AFieldRecordJobLogsBesideItsFileAndFinishesIntoCompleted) {
  CString jobName, jobsFolder, completedFolder, activeLog;
  bool started = false, hasTemplate = false;
  std::vector<std::string> unscripted;
  RunProgram([&] {
    GetAppSettings()->m_userPrefs.m_AutoCompleteJobs = false;
    ScriptJobStart();
    TapStartRow(IDC_JS_FIELD_RECORD);
    CJob* job = GetCurrentJob();
    ASSERT_NE(job, nullptr);
    started = job->IsStarted();
    jobName = job->m_name;
    jobsFolder = GetCurrentProject()->GetJobsFolder();
    completedFolder = GetCurrentProject()->GetJobsCompletedFolder();
    activeLog = ActiveLogPath();
    hasTemplate = GetAttributeTemplates()->Find(u"Planting") != nullptr;
    // Finish, as the job page's menu sends it: finished, the worked area
    // and the units charged taken as offered.
    ScriptDialog(IDD_JOB_FINISH, [](DialogDriver& d) { d.Press(kOk); });
    ScriptDialog(IDD_CHANGE_OPERATION, [](DialogDriver& d) { d.Press(kOk); });
    ScriptDialog(IDD_UNITS_CHARGED, [](DialogDriver& d) { d.Press(kOk); });
    CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
    EXPECT_EQ(GetCurrentJob(), nullptr);
    unscripted = platform::test::UnscriptedModals();
  });
  EXPECT_TRUE(started);
  EXPECT_TRUE(hasTemplate);
  ASSERT_FALSE(jobName.IsEmpty());
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
  EXPECT_EQ(U8(activeLog), U8(jobsFolder + u"\\" + jobName + u".vgp"));
  EXPECT_TRUE(FileExists((completedFolder + u"\\" + jobName + u".vop").GetString()));
  EXPECT_FALSE(FileExists((jobsFolder + u"\\" + jobName + u".vop").GetString()));
}

// The file error reporter a test has before the program runs.
void ReporterBeforeTheRun(const CString&, const CString&) {}

// Whichever road ends the run (the exit with a job still open, the fix
// printer, a start that finds another instance on the root), its exit undoes
// what its start-up did: no main view, map document, project or job is left,
// every seam holds what it held before, file errors go to the reporter that
// was there before, the command line's GPS connection was the run's alone,
// and the root is free for the next start.
TEST_F(ProgramSessionTest, EveryRoadOutOfTheRunLeavesNothingOfItBehind) {
  struct Road {
    const char* name;
    std::vector<std::string> options;
    bool startAJob;
    bool rootHeldByAnother;
  };
  const Road roads[] = {
      {"the exit with a job open", {}, true, false},
      {"the fix printer", {"--gps", "1"}, false, false},
      {"another instance holds the root", {}, false, true},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    std::string error;
    CInstanceLock another;
    if (road.rootHeldByAnother) {
      ASSERT_TRUE(another.Acquire(u"\\Windows", error)) << error;
    }
    // Each road's own option, unlike what the road before left stored.
    const int optionPort = 9 + static_cast<int>(&road - roads);
    std::vector<std::string> arguments = {"--root", root_, "--headless", "--gps-tcp",
                                          "127.0.0.1:" + std::to_string(optionPort)};
    arguments.insert(arguments.end(), road.options.begin(), road.options.end());
    bool jobOpenAtTheExit = false;
    const FileErrorReporter original = SetFileErrorReporter(ReporterBeforeTheRun);
    const std::vector<std::string> filledBefore = FindFilledHooks();
    EXPECT_EQ(RunPlotmarkWith(arguments,
                              [&] {
                                if (!road.startAJob) return;
                                ScriptJobStart();
                                TapStartRow(IDC_JS_FIELD_RECORD);
                                jobOpenAtTheExit = GetCurrentJob() != nullptr;
                              }),
              0);
    another.Release();
    EXPECT_EQ(jobOpenAtTheExit, road.startAJob);
    EXPECT_EQ(GetMainView(), nullptr);
    EXPECT_EQ(GetMapDocument(), nullptr);
    EXPECT_EQ(GetCurrentProject(), nullptr);
    EXPECT_EQ(GetCurrentJob(), nullptr);
    EXPECT_EQ(FindFilledHooks(), filledBefore);
    const FileErrorReporter after = SetFileErrorReporter(original);
    using Reporter = void (*)(const CString&, const CString&);
    EXPECT_TRUE(after.target<Reporter>() && *after.target<Reporter>() == ReporterBeforeTheRun);
    CInstanceLock next;
    EXPECT_TRUE(next.Acquire(u"\\Windows", error)) << error;
    // Settings of this process that hold the option's connection save it as
    // they hold it: the run did not leave its own connection standing.
    DeleteAppSettings();
    CCommSettings& gps = GetAppSettings()->m_gpsPort;
    gps.m_Port = CGpsReceiver::kTcpPort;
    gps.SetWinSockIP(u"127.0.0.1");
    gps.m_WinSockPort = optionPort;
    EXPECT_TRUE(CSettingsStore::Save(false));
    DeleteAppSettings();
    CSettingsStore::Load();
    EXPECT_EQ(GetAppSettings()->m_gpsPort.m_WinSockPort, optionPort);
    DeleteAppSettings();
  }
}

// A job left running when the program ends is there the next day: Unfinished
// Jobs lists it, and opening it brings back its field and its log as the
// active layer, which the map goes on logging into.
TEST_F(ProgramSessionTest, AnUnfinishedJobReopensWithItsLogTheNextStart) {
  CString jobName, jobsFolder;
  RunProgram([&] {
    ScriptJobStart();
    TapStartRow(IDC_JS_FIELD_RECORD);
    ASSERT_NE(GetCurrentJob(), nullptr);
    jobName = GetCurrentJob()->m_name;
    jobsFolder = GetCurrentProject()->GetJobsFolder();
  });
  ASSERT_FALSE(jobName.IsEmpty());
  const CString log = jobsFolder + u"\\" + jobName + u".vgp";
  ASSERT_TRUE(FileExists(log.GetString()));
  CString reopened, activeLog, field;
  int listed = 0;
  RunProgram([&] {
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
      listed = list.GetItemCount();
      EXPECT_TRUE(touch_day::TapListViewRow(list, jobName));
      EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0) << "the tapped row is selected";
      d.Press(kOk);
    });
    TapStartRow(IDC_JS_UNFINISHED);
    CJob* job = GetCurrentJob();
    ASSERT_NE(job, nullptr);
    reopened = job->m_name;
    if (CFieldRecord* record = job->GetField()) field = record->GetDesc();
    activeLog = ActiveLogPath();
  });
  EXPECT_EQ(listed, 1);
  EXPECT_EQ(U8(reopened), U8(jobName));
  EXPECT_EQ(U8(field), "North 40");
  EXPECT_EQ(U8(activeLog), U8(log));
}

// New Mapping Job with names made automatically: the job is named for the
// day, its log is made in the project's Scouting folder under the job's
// name with the operation type's attributes, and the job's file records it.
TEST_F(ProgramSessionTest, AnAutoNamedMappingJobLogsIntoTheScoutingFolderUnderItsName) {
  CString jobName, scouting, activeLog;
  bool jobFile = false;
  RunProgram([&] {
    HWND check = FindShownControl(View().GetJobStartPage()->GetSafeHwnd(), IDC_JS_AUTO_NAMING);
    ASSERT_NE(check, nullptr);
    if (!GetAppSettings()->m_logging.m_UseAutoName) TapMiddle(check);
    ScriptJobStart();
    TapStartRow(IDC_JS_NEW_MAPPING);
    CJob* job = GetCurrentJob();
    ASSERT_NE(job, nullptr);
    jobName = job->m_name;
    scouting = GetCurrentProject()->GetScoutingFolder();
    activeLog = ActiveLogPath();
    jobFile = FileExists((scouting + u"\\" + jobName + u".vop").GetString());
  });
  ASSERT_FALSE(jobName.IsEmpty());
  EXPECT_EQ(U8(activeLog), U8(scouting + u"\\" + jobName + u".vgp"));
  EXPECT_TRUE(FileExists(activeLog.GetString()));
  EXPECT_TRUE(jobFile);
}

// Setup People from the settings menu: New opens People Setup, whose name
// and licence the user types; the project's lists are saved with the person,
// and a fresh read of the lists file finds it.
TEST_F(ProgramSessionTest, APersonAddedInSetupPeopleIsSavedWithTheProjectsLists) {
  std::vector<std::string> unscripted;
  RunProgram([&] {
    ScriptDialog(IDD_ADD_EDIT, [](DialogDriver& d) {
      ScriptDialog(IDD_PEOPLE, [](DialogDriver& p) {
        p.SetText(101, u"Ben");
        p.SetText(102, u"EPA-9");
        p.Press(IDOK);
      });
      d.Press(IDC_ADD_EDIT_NEW);
      d.Press(kOk);
    });
    TapSettingsItem(u"Resources", u"People");
    unscripted = platform::test::UnscriptedModals();
  });
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
  InitBuiltinListEntries();
  CResourceLists lists(CString(kProject) + u"\\resource.vls");
  CPersonRecord* ben = nullptr;
  for (CRecord* record : lists.GetPeopleList()->GetRecords())
    if (record->GetDesc() == u"Ben") ben = dynamic_cast<CPersonRecord*>(record);
  ASSERT_NE(ben, nullptr);
  EXPECT_EQ(U8(ben->GetLicenceNumber()), "EPA-9");
}

// The settings menu's items over the project: each opens its window with
// what the user expects in it, and what it changes is saved.
TEST_F(ProgramSessionTest, TheSettingsMenusProjectItemsOpenTheirWindowsOverTheProject) {
  struct Case {
    const char16_t* group;
    const char16_t* item;
    UINT dialog;
    // Checks the open dialog and ends it as the user would.
    std::function<void(DialogDriver&)> play;
  };
  const Case cases[] = {
      {u"Resources", u"Fields", IDD_SELECT_FIELD,
       [](DialogDriver& d) {
         EXPECT_NE(DialogOf<CSelectFieldDlg>(d)->FieldItem(kField), nullptr);  // North 40 is listed
         d.Press(IDCANCEL);
       }},
      {u"Resources", u"Field History", IDD_FIELD_HISTORY, [](DialogDriver& d) { d.Press(IDCANCEL); }},
      {u"Resources", u"Equipment", IDD_ADD_EDIT, [](DialogDriver& d) { d.Press(IDCANCEL); }},
      {u"Resources", u"Lists", IDD_LISTS, [](DialogDriver& d) { d.Press(IDCANCEL); }},
      // Project: the open project is offered; cancelled, it stays open.
      {u"Resources", u"Project", IDD_PROJECT,
       [](DialogDriver& d) {
         CListBox& projects = DialogOf<CProjectDlg>(d)->Projects();
         EXPECT_GE(projects.GetCurSel(), 0);
         d.Press(IDCANCEL);
       }},
      // Database Templates: a new template, its fields taken as offered and
      // no job type for it.
      {u"Logging", u"Database Templates", IDD_TEMPLATE_LIST,
       [](DialogDriver& d) {
         ScriptDialog(IDD_TEMPLATE_SETUP, [](DialogDriver& t) { t.Press(kOk); });
         platform::test::AnswerMessageBox(IDNO);
         d.Press(102);
         d.Press(kOk);
       }},
      // Supplies: New on the supplies opens Supply Setup, New on the tank
      // mixes Tank Mix Setup; both are cancelled.
      {u"Resources", u"Supplies", IDD_SELECT_SUPPLY,
       [](DialogDriver& d) {
         bool supplySetup = false, tankMixSetup = false;
         ScriptDialog(IDD_SUPPLY_SETUP, [&](DialogDriver& s) {
           supplySetup = true;
           s.Press(IDCANCEL);
         });
         std::string why;
         EXPECT_TRUE(touch_day::TapTreePath({u"Supplies"}, &why)) << why;
         d.Press(101);
         ScriptDialog(IDD_TANK_MIX_SETUP, [&](DialogDriver& s) {
           tankMixSetup = true;
           s.Press(IDCANCEL);
         });
         EXPECT_TRUE(touch_day::TapTreePath({u"Supplies", u"Tank Mix"}, &why)) << why;
         d.Press(101);
         EXPECT_TRUE(supplySetup);
         EXPECT_TRUE(tankMixSetup);
         d.Press(IDCANCEL);
       }},
  };
  std::string templatesFile;
  std::vector<std::string> unscripted;
  RunProgram([&] {
    const CString templates = ResolveDataPath(kTemplateFileName);
    DeleteFileW(templates.GetString());
    for (const Case& c : cases) {
      bool shown = false;
      ScriptDialog(c.dialog, [&](DialogDriver& d) {
        shown = true;
        c.play(d);
      });
      TapSettingsItem(c.group, c.item);
      EXPECT_TRUE(shown) << c.dialog;
    }
    templatesFile = testing_env::ReadDeviceFile(templates);
    unscripted = platform::test::UnscriptedModals();
  });
  EXPECT_NE(templatesFile.find("Template 1"), std::string::npos) << templatesFile;
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
}

// Project in the settings menu while a job is open: the program says the job
// must be closed first and offers no other project; once the job is finished
// the Project dialog opens.
TEST_F(ProgramSessionTest, TheSettingsMenusProjectIsRefusedWhileAJobIsOpen) {
  std::vector<platform::test::MessageBoxRecord> boxes;
  int projectDialogs = 0;
  std::vector<std::string> unscripted;
  RunProgram([&] {
    ScriptJobStart();
    TapStartRow(IDC_JS_FIELD_RECORD);
    ASSERT_NE(GetCurrentJob(), nullptr);
    ScriptDialog(IDD_PROJECT, [&](DialogDriver& d) {
      ++projectDialogs;
      d.Press(IDCANCEL);
    });
    const size_t before = platform::test::MessageBoxes().size();
    TapSettingsItem(u"Resources", u"Project");
    boxes.assign(platform::test::MessageBoxes().begin() + static_cast<std::ptrdiff_t>(before),
                 platform::test::MessageBoxes().end());
    EXPECT_EQ(projectDialogs, 0);
    // Finished, the job is closed and the dialog opens.
    ScriptDialog(IDD_JOB_FINISH, [](DialogDriver& d) { d.Press(kOk); });
    ScriptDialog(IDD_CHANGE_OPERATION, [](DialogDriver& d) { d.Press(kOk); });
    ScriptDialog(IDD_UNITS_CHARGED, [](DialogDriver& d) { d.Press(kOk); });
    CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
    ASSERT_EQ(GetCurrentJob(), nullptr);
    TapSettingsItem(u"Resources", u"Project");
    unscripted = platform::test::UnscriptedModals();
  });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].text), "You must close the current job before changing projects.");
  EXPECT_EQ(U8(boxes[0].caption), "Open Project");
  EXPECT_EQ(projectDialogs, 1);
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
}

// Change Project in Open Job shows the projects with the open one chosen;
// taken, the project opens again and its jobs are listed.
TEST_F(ProgramSessionTest, ChangeProjectInOpenJobOffersTheOpenProject) {
  CString chosen;
  bool loaded = false;
  RunProgram([&] {
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      ScriptDialog(IDD_PROJECT, [&](DialogDriver& p) {
        CListBox& projects = DialogOf<CProjectDlg>(p)->Projects();
        if (projects.GetCurSel() >= 0) projects.GetText(projects.GetCurSel(), chosen);
        p.Press(kOk);
      });
      d.Press(202);
      d.Press(IDCANCEL);
    });
    TapStartRow(IDC_JS_UNFINISHED);
    loaded = GetCurrentProject() && GetCurrentProject()->IsLoaded();
  });
  EXPECT_EQ(U8(chosen), "Mobile");
  EXPECT_TRUE(loaded);
}

// Open Job with a work order chosen: Supply Summary adds up the order's
// loads, and the sensor logging box (shown with the VRA module on) takes
// its tick and hands the focus back to the list; neither opens anything
// else.
TEST_F(ProgramSessionTest, OpenJobsSupplySummaryAndSensorBoxActOnTheChosenWorkOrder) {
  CString product;
  std::map<DWORD, double> totals;
  bool sensorHidden = false, sensorShown = false, sensorTicked = false, listFocusedAfterSummary = false,
       listFocusedAfterBox = false;
  std::vector<std::string> unscripted;
  RunProgram([&] {
    // A work order planning 10 gallons of Urea on the sprayer.
    CResourceLists* lists = GetCurrentProject()->GetResourceLists();
    CEquipmentRecord* sprayer = lists->GetEquipmentList()->Add(u"Sprayer", 0x3001);
    sprayer->GetContainers().AddTail(CEquipmentContainer{0x3101, kRecordIdNone, u"Tank", 500.0, 0.0});
    CSupplyRecord* urea = lists->GetSupplyList()->Add(u"Urea", 0x4001);
    ASSERT_TRUE(lists->SaveAll(true));
    {
      CJobBase order(lists);
      order.SetFieldId(kField);
      CJobRegion* region = order.AddOperation(nullptr);
      region->AddSupply(urea, region->AddEquipment(sprayer), 0x3101, false)->m_expectedQty = 10.0;
      const CString folder = GetCurrentProject()->GetWorkordersFolder();
      EnsureFolder(folder);
      ASSERT_TRUE(order.WriteOperationFile(folder + u"\\Spring.vlo"));
    }
    SetVraModuleOn(true);
    const size_t modals = platform::test::UnscriptedModals().size();
    ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
      CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
      sensorHidden = !::IsWindowVisible(d.Control(201));
      ASSERT_TRUE(touch_day::TapListViewRow(list, u"Spring")) << touch_day::Listing();
      sensorShown = ::IsWindowVisible(d.Control(201)) != FALSE;
      ScriptDialog(IDD_SUPPLY_SUMMARY, [&](DialogDriver& s) {
        auto* summary = DialogOf<CSupplySummaryDlg>(s);
        summary->Grid().GetCellString(1, 0, product, false);
        totals = summary->GetTotals();
        s.Press(IDOK);
      });
      d.Tap(203);
      platform::test::DropDialogScripts(IDD_SUPPLY_SUMMARY);
      listFocusedAfterSummary = ::GetFocus() == list.GetSafeHwnd();
      d.Tap(201);
      sensorTicked = ::SendMessageW(d.Control(201), BM_GETCHECK, 0, 0) == BST_CHECKED;
      listFocusedAfterBox = ::GetFocus() == list.GetSafeHwnd();
      d.Press(IDCANCEL);
    });
    TapStartRow(IDC_JS_UNFINISHED);
    const std::vector<std::string>& all = platform::test::UnscriptedModals();
    unscripted.assign(all.begin() + static_cast<std::ptrdiff_t>(modals), all.end());
  });
  EXPECT_TRUE(sensorHidden) << "the sensor box waits for a work order";
  EXPECT_TRUE(sensorShown);
  EXPECT_EQ(U8(product), "Urea");
  EXPECT_EQ(totals, (std::map<DWORD, double>{{0x4001, 10.0}}));
  EXPECT_TRUE(listFocusedAfterSummary);
  EXPECT_TRUE(sensorTicked);
  EXPECT_TRUE(listFocusedAfterBox);
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
}

// A mapping job over soil samples: the job's file names its sample layer
// (as the sample grid records it), and reopening the job from Unfinished
// Jobs shows the point shapefile, which GDAL wrote, with its samples.
TEST_F(ProgramSessionTest, AReopenedSamplingJobShowsItsPointShapefile) {
  {
    CString jobName, scouting;
    RunProgram([&] {
      GetAppSettings()->m_logging.m_UseAutoName = true;
      ScriptJobStart();
      TapStartRow(IDC_JS_NEW_MAPPING);
      CJob* job = GetCurrentJob();
      ASSERT_NE(job, nullptr);
      jobName = job->m_name;
      scouting = GetCurrentProject()->GetScoutingFolder();
      // What the sample grid records when it lays out the job's samples.
      job->SetSampleLayerFile(jobName + u"_samples.shp");
      ASSERT_TRUE(job->Save());
    });
    ASSERT_FALSE(jobName.IsEmpty());
    // The samples, written by GDAL's own shapefile driver.
    std::string hostFolder = root_ + U8(scouting);
    for (char& ch : hostFolder)
      if (ch == '\\') ch = '/';
    const std::string csv = testing_env::MakeTempFolder("samples") + "/samples.csv";
    {
      std::ofstream text(csv);
      text << "WKT,ID,NAME\n\"POINT (-93.10 45.00)\",1,S1\n\"POINT (-93.09 45.00)\",2,S2\n";
    }
    std::string output;
    ASSERT_EQ(testing_env::RunCommand("ogr2ogr -f 'ESRI Shapefile' '" + hostFolder + "/" + U8(jobName) +
                                          "_samples.shp' '" + csv + "' -a_srs EPSG:4326 2>&1",
                                      &output),
              0)
        << output;
    CString sampleLayer;
    int samples = 0;
    bool jobOpen = false;
    std::vector<platform::test::MessageBoxRecord> boxes;
    RunProgram([&] {
      ScriptDialog(IDD_OPEN_JOB, [&](DialogDriver& d) {
        CListCtrl& list = DialogOf<COpenJobDlg>(d)->List();
        EXPECT_TRUE(touch_day::TapListViewRow(list, jobName));
        EXPECT_GE(list.GetNextItem(-1, LVNI_SELECTED), 0) << "the tapped row is selected";
        d.Press(kOk);
      });
      TapStartRow(IDC_JS_UNFINISHED);
      jobOpen = GetCurrentJob() != nullptr;
      CJob* job = GetCurrentJob();
      if (CLayer* layer = job ? GetMapDocument()->FindLayerByPath(job->GetSampleLayerPath(scouting)) : nullptr) {
        sampleLayer = layer->GetFilePath();
        samples = layer->CountObjects(kPointKindsMask);
      }
      boxes = platform::test::MessageBoxes();
    });
    bool refused = false;
    for (const auto& box : boxes) refused |= U8(box.text).find("Soil sample maps must be point shape files") != std::string::npos;
    EXPECT_TRUE(jobOpen);
    EXPECT_FALSE(refused);
    {
      const std::string name = U8(jobName) + "_samples.shp", path = U8(sampleLayer);
      EXPECT_TRUE(path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) << path;
      EXPECT_EQ(samples, 2);
    }
  }
}

// Advanced Logging, however the page ends, opens the implement switch once
// on its settings and closes it again: a port that does not open is said.
TEST_F(ProgramSessionTest, AdvancedLoggingTriesTheImplementSwitchsPort) {
  std::vector<platform::test::MessageBoxRecord> boxes;
  bool page = false;
  RunProgram([&] {
    CLogSettings& logging = GetAppSettings()->m_logging;
    logging.m_ImpSwitchEnabled = true;
    logging.m_ImpSwitchOnGPS = CImplementSwitch::OwnPort;
    logging.m_ImpSwitchPort = 9;  // no such port here
    ScriptDialog(IDD_ADVANCED_LOGGING, [&](DialogDriver& d) {
      page = true;
      d.Press(IDCANCEL);
    });
    const size_t before = platform::test::MessageBoxes().size();
    TapSettingsItem(u"Advanced", u"Advanced Logging");
    boxes.assign(platform::test::MessageBoxes().begin() + static_cast<std::ptrdiff_t>(before),
                 platform::test::MessageBoxes().end());
    logging.m_ImpSwitchEnabled = false;
  });
  EXPECT_TRUE(page);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(U8(boxes[0].text), "Unable to open Comm for Implement Switch");
  EXPECT_EQ(U8(boxes[0].caption), "Implement Switch");
}

// Open Scouting and Open VRA, which no button carries, reached by their ids
// at the main window: the first asks for a new log's name and makes it the
// map's active log; the second opens Variable Rate Layers.
TEST_F(ProgramSessionTest, OpenScoutingAndOpenVraReachedByTheirIdsStartTheirLogging) {
  CString activeLog;
  bool rateLayers = false;
  std::vector<std::string> unscripted;
  RunProgram([&] {
    ScriptDialog(IDD_FILE_NEW, [](DialogDriver& d) {
      std::string why;
      EXPECT_TRUE(touch_day::TapTreePath({u"KSPMData"}, &why)) << why;
      d.SetText(IDC_FILE_NAME, CString(u"scouted.vgp"));
      d.Press(kOk);
    });
    // No job: the new log's attribute template is offered from the list.
    bool templates = false;
    ScriptDialog(IDD_TEMPLATE_LIST, [&](DialogDriver& d) {
      templates = true;
      d.Press(IDCANCEL);
    });
    SendMessageW(View().GetSafeHwnd(), WM_COMMAND, ID_OPEN_SCOUTING, 0);
    activeLog = ActiveLogPath();
    EXPECT_TRUE(templates);
    GetMapDocument()->CloseActiveLog();
    ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
      rateLayers = true;
      d.Press(IDCANCEL);
    });
    SendMessageW(View().GetSafeHwnd(), WM_COMMAND, ID_OPEN_VRA, 0);
    unscripted = platform::test::UnscriptedModals();
  });
  EXPECT_EQ(U8(activeLog.Mid(activeLog.ReverseFind(u'\\') + 1)), "scouted.vgp") << U8(activeLog);
  EXPECT_TRUE(rateLayers);
  EXPECT_TRUE(unscripted.empty()) << testing::PrintToString(unscripted);
}

// A user's logs may crowd My Documents\Logs. Start-up reads nothing of such a
// folder on the user-interface thread, and still what cuts left there is put
// away before anything of the program reaches into it: a save's temporary
// file is gone and a shapefile set whose commit note was written stands new
// when the session first reads it.
TEST_F(ProgramSessionTest, StartUpReadsNoCrowdedFolderOnTheUserInterfaceThread) {
  const std::string logs = root_ + "/My Documents/Logs";
  std::filesystem::create_directories(logs);
  for (int i = 0; i < 2000; ++i) std::ofstream(logs + "/Field_" + std::to_string(100000 + i) + ".vgp");
  const std::string temporary = logs + "/" + platform::MakeTemporaryFileName("Field_100007.vgp");
  std::ofstream(temporary) << "cut short";
  std::string note = "commit\n";
  for (const char* file : {"north_GridPt.shp", "north_GridPt.dbf"}) {
    std::ofstream(logs + "/" + file) << "old";
    std::ofstream(logs + "/" + file + ".part") << "new";
    note += std::string(file) + ".part\t" + file + "\n";
  }
  std::ofstream(logs + "/north_Grid.sets.commit") << note;

  const long before = platform::CrowdedFolderReadsOfThisThread();
  long atTheSession = -1;
  std::string shapes;
  RunProgram([&] {
    atTheSession = platform::CrowdedFolderReadsOfThisThread();
    EXPECT_TRUE(platform::ReadWholeFile(u"\\My Documents\\Logs\\north_GridPt.shp", shapes));
  });
  EXPECT_EQ(atTheSession - before, 0) << "the user-interface thread read a crowded folder at start-up";
  EXPECT_EQ(shapes, "new");
  EXPECT_FALSE(std::filesystem::exists(temporary));
  EXPECT_FALSE(std::filesystem::exists(logs + "/north_Grid.sets.commit"));
}

// This process's error output, into a file that the test reads while the
// program runs (what a run without a display tells the user goes there).
class CErrorOutput {
 public:
  explicit CErrorOutput(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(2);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);
    close(file);
  }
  ~CErrorOutput() {
    std::fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
  }
  CErrorOutput(const CErrorOutput&) = delete;
  CErrorOutput& operator=(const CErrorOutput&) = delete;
  std::string Said() const {
    std::fflush(stderr);
    std::ifstream file(path_);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// Dispatches the program's messages until done(); the bound only ends a hang.
bool PumpUntil(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::PumpQueue();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The session does not wait for the start-up's pass over My Documents. While
// the pass is held back (its thread held at its start), the start page is up
// and a field-record job starts from it, and nothing the pass finds is told
// yet; once it ends, the grid it rolled back is named to the user, in the
// words of any start. An exit that comes before the pass ended waits for it
// and tells what it found all the same. Either way it is told once, and the
// grid's earlier files stand.
TEST_F(ProgramSessionTest, TheSessionGoesOnBesideASlowPassOverMyDocumentsWhoseFindingsAreToldOnceItEnds) {
  namespace faults = platform::faults;
  const std::string documents = root_ + "/My Documents";
  const std::string told = "A save was cut short and was not made; the earlier files, if any, are kept:";
  for (const bool endsInTheSession : {true, false}) {
    SCOPED_TRACE(endsInTheSession ? "the pass ends in the session" : "the exit comes first");
    // A grid's save cut before its commit note was written.
    std::filesystem::create_directories(documents);
    std::string note = "begin\n";
    for (const char* file : {"north_GridPt.shp", "north_GridPt.dbf"}) {
      std::ofstream(documents + "/" + file) << "old";
      std::ofstream(documents + "/" + file + ".part") << "new";
      note += std::string(file) + ".part\t" + file + "\n";
    }
    const std::string commit = documents + "/north_Grid.sets.commit";
    std::ofstream(commit) << note;

    bool passWaiting = false, pageShown = false, jobStarted = false, toldEarly = true, toldOnceEnded = false;
    {
      CErrorOutput said(root_ + "/said.txt");
      // The pass's thread is the first the start-up starts.
      faults::SetLateStartHold(600000);
      faults::Arm(faults::Kind::kThreadStartLate, 1);
      RunProgram([&] {
        passWaiting = PumpUntil([] { return faults::LateStartsHeld() == 1; }) && std::filesystem::exists(commit);
        pageShown = View().GetJobStartPage()->IsWindowVisible();
        if (endsInTheSession) {
          ScriptJobStart();
          TapStartRow(IDC_JS_FIELD_RECORD);
          jobStarted = GetCurrentJob() && GetCurrentJob()->IsStarted();
        }
        toldEarly = said.Said().find(told) != std::string::npos;
        faults::ReleaseLateStarts();
        if (endsInTheSession) toldOnceEnded = PumpUntil([&] { return said.Said().find(told) != std::string::npos; });
      });
      faults::Disarm();
      const std::string text = said.Said();
      const size_t at = text.find(told);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(text.find(told, at + 1), std::string::npos) << "told twice: " << text;
      EXPECT_NE(text.find("\\My Documents\\north_GridPt.shp", at), std::string::npos) << text;
      EXPECT_EQ(text.find("did not end"), std::string::npos) << text;
    }
    EXPECT_TRUE(passWaiting) << "the session began after the pass";
    EXPECT_TRUE(pageShown);
    EXPECT_FALSE(toldEarly) << "told before the pass ran";
    if (endsInTheSession) {
      EXPECT_TRUE(jobStarted);
      EXPECT_TRUE(toldOnceEnded);
    }
    for (const char* file : {"north_GridPt.shp", "north_GridPt.dbf"}) {
      std::ifstream kept(documents + "/" + file);
      EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>()), "old") << file;
      EXPECT_FALSE(std::filesystem::exists(documents + "/" + file + ".part")) << file;
    }
    EXPECT_FALSE(std::filesystem::exists(commit));
  }
}

}  // namespace
