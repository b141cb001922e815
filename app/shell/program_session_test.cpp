// The program's own start-up, run in this process: every hook is the one the
// start-up installs, and the session a test plays (taps on the program's
// windows, dialogs answered as a user answers them) reaches the glue that
// ties the jobs to the map document, the job screens and the job page. What
// the user would see is checked: files written, layers open, values shown.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/shell/plotmark_app.h"
#include "app/shell/plotmark_view.h"
#include "app/shell/settings/settings_hooks.h"
#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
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
#include "mapdoc/objects/map_object.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "records/list_dialogs.h"
#include "records/record_dialogs.h"
#include "records/resource_lists.h"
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
    {
      // Made before the program starts, with the boundary writer the start-up installs.
      HookScope hooks{PM_HOOK(JobMapServices), PM_HOOK(DocumentServices)};
      InstallJobMapServices();
      ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
    }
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
    ASSERT_TRUE(RunSettingsAction(SettingsAction::kPeople, &View()));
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
    SettingsAction action;
    UINT dialog;
    // Checks the open dialog and ends it as the user would.
    std::function<void(DialogDriver&)> play;
  };
  const Case cases[] = {
      {SettingsAction::kFields, IDD_SELECT_FIELD,
       [](DialogDriver& d) {
         EXPECT_NE(DialogOf<CSelectFieldDlg>(d)->FieldItem(kField), nullptr);  // North 40 is listed
         d.Press(IDCANCEL);
       }},
      {SettingsAction::kFieldHistory, IDD_FIELD_HISTORY, [](DialogDriver& d) { d.Press(IDCANCEL); }},
      // Database Templates: a new template, its fields taken as offered and
      // no job type for it.
      {SettingsAction::kDatabaseTemplates, IDD_TEMPLATE_LIST,
       [](DialogDriver& d) {
         ScriptDialog(IDD_TEMPLATE_SETUP, [](DialogDriver& t) { t.Press(kOk); });
         platform::test::AnswerMessageBox(IDNO);
         d.Press(102);
         d.Press(kOk);
       }},
      // Supplies: New on the supplies opens Supply Setup, New on the tank
      // mixes Tank Mix Setup; both are cancelled.
      {SettingsAction::kSupplies, IDD_SELECT_SUPPLY,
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
      EXPECT_TRUE(RunSettingsAction(c.action, &View()));
      EXPECT_TRUE(shown) << c.dialog;
    }
    templatesFile = testing_env::ReadDeviceFile(templates);
    unscripted = platform::test::UnscriptedModals();
  });
  EXPECT_NE(templatesFile.find("Template 1"), std::string::npos) << templatesFile;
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

}  // namespace
