#include "jobs/current/job.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "jobs/current/finish_commit.h"
#include "jobs/current/jobs_test_env.h"
#include "mapdoc/layers/layer.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/ui/exit_answers.h"

namespace {

constexpr DWORD kFieldId = 0x11111111;
constexpr DWORD kOtherFieldId = 0x22222222;
constexpr DWORD kCropId = 0x33333333;
constexpr DWORD kTypeId = 0x44444444;
constexpr DWORD kAcres = 4;

// Records the bus messages the job sends.
class BusRecorder : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusJob || message == BusShowPage || (message == BusCommand && code != BusCmdFile))
      seen.push_back(std::to_string(message) + "," + std::to_string(code) + "," + std::to_string(data));
    return false;
  }
  bool Saw(const std::string& m) const { return std::find(seen.begin(), seen.end(), m) != seen.end(); }
  std::vector<std::string> seen;
};

class JobTest : public JobsTest {
 protected:
  void SetUp() override {
    JobsTest::SetUp();
    OpenDefaultProject();
    lists_ = GetCurrentProject()->GetResourceLists();
    CFieldRecord* field = lists_->GetFieldList()->Add(u"North 40", kFieldId);
    field->SetArea(CQuantity(10.0, kAcres));
    lists_->GetFieldList()->Add(u"South/West", kOtherFieldId);
    lists_->GetCropList()->Add(u"Corn", kCropId);
    lists_->GetOperationTypeList()->Add(u"Spraying", kTypeId);
    prefs().m_ConfirmJobQtys = false;
    prefs().m_UseLastJob = false;
    GetAppSettings()->m_pathDisplay.m_Width = 12.0;
    SetMappingModuleOn(true);
    CurrentJobDialogs dialogs;
    dialogs.newJob = [this](CJob& job, bool) {
      job.SetFieldId(newJobField_);
      if (newJobCrop_ != kRecordIdNone) job.SetCropId(newJobCrop_);
      return IDOK;
    };
    dialogs.jobSetup = [this](CJob&, CJobRegion&, CJobRegion*) { return setupResult_; };
    SetCurrentJobDialogs(dialogs);
    jobHooks_.Keep(PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter));
    SetFileErrorReporter([this](const CString& text, const CString&) { errors_.push_back(Utf8(text)); });
    platform::SetVirtualClock(true);  // 2023-11-14 22:13:20 UTC
  }
  void TearDown() override {
    DeleteCurrentJob();
    jobHooks_.Restore();
    JobsTest::TearDown();
  }
  HookScope jobHooks_;
  static CUserPrefs& prefs() { return GetAppSettings()->m_userPrefs; }

  CJob* StartFieldJob() {
    CJob* job = CreateCurrentJob();
    EXPECT_TRUE(job->NewJob(CString()));
    return GetCurrentJob();
  }
  std::string Date() const { return Utf8(FormatDateStamp(platform::UtcNow())); }
  CString JobsFile(const std::string& name) const {
    return CString(u"\\KSPMData\\10000000.prj\\Jobs\\") + platform::FromUtf8(name);
  }

  CResourceLists* lists_ = nullptr;
  DWORD newJobField_ = kFieldId;
  DWORD newJobCrop_ = kRecordIdNone;
  int setupResult_ = IDOK;
  std::vector<std::string> errors_;
};

TEST_F(JobTest, NamesFollowTheShortAndTheFieldRecordRules) {
  struct Case {
    DWORD field, crop, type;
    std::string shortName, fieldRecordName;
  };
  lists_->GetFieldList()->Add(u"Ried\u00e4cker 2.0", 0x55555555);
  const std::vector<Case> cases = {
      {kFieldId, kRecordIdNone, kRecordIdNone, "_North_40", "_North_40_FieldPrep"},
      {kFieldId, kCropId, kTypeId, "_North_40_Corn_Spraying", "_North_40_Corn_Spraying"},
      {kOtherFieldId, kRecordIdNone, kTypeId, "_South_West_Spraying", "_South_West_FieldPrep_Spraying"},
      {0x55555555, kCropId, kRecordIdNone, "_Ried_cker_2_0_Corn", "_Ried_cker_2_0_Corn"},
  };
  for (const Case& c : cases) {
    CJob* job = CreateCurrentJob();
    job->SetFieldId(c.field);
    job->SetCropId(c.crop);
    job->SetOperationTypeId(c.type);
    EXPECT_EQ(Utf8(job->MakeFieldRecordName()), Date() + c.fieldRecordName);
    EXPECT_EQ(Utf8(job->MakeName()), Date() + c.shortName);
    EXPECT_EQ(Utf8(job->m_name), Date() + c.shortName);
  }
}

TEST_F(JobTest, AStartedJobKeepsItsNameSoItsFilesStayFound) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  std::string name = Date() + "_North_40_FieldPrep";
  EXPECT_EQ(Utf8(job->m_name), name);
  EXPECT_EQ(Utf8(job->MakeName()), name);  // the real-time job names its file after the job
  EXPECT_EQ(Utf8(job->m_name), name);
  EXPECT_TRUE(Exists(JobsFile(name + ".vop").GetString()));
}

TEST_F(JobTest, LayerListKeepsOneRateAndOneSampleEntry) {
  CJob* job = CreateCurrentJob();
  EXPECT_TRUE(job->GetSampleLayerPath(u"\\F").IsEmpty());
  job->SetRateLayerFile(u"a.shp");
  job->SetRateLayerFile(u"b.shp");
  job->AddLayerFile(u"g1.shp");
  job->AddLayerFile(u"g2.shp");
  job->SetSampleLayerFile(u"\\Card\\soil.shp");
  ASSERT_EQ(job->GetLayers().size(), 4u);
  EXPECT_EQ(job->GetRateLayerPath(u"\\F"), CString(u"\\F\\b.shp"));
  EXPECT_EQ(job->GetSampleLayerPath(u"\\F"), CString(u"\\Card\\soil.shp"));
  WriteShapefile(u"\\F", "g1");
  WriteShapefile(u"\\F", "g2");
  job->OpenExtraLayers(u"\\F");
  EXPECT_EQ(Document().GetLayerCount(), 2);
  EXPECT_NE(Document().FindLayerByPath(u"\\F\\g1.shp"), nullptr);
  EXPECT_NE(Document().FindLayerByPath(u"\\F\\g2.shp"), nullptr);
}

TEST_F(JobTest, MovingLayerFilesTakesOnlyTheEntrysOwnFiles) {
  const CString from = u"\\KSPMData\\10000000.prj\\Workorders";
  const CString to = u"\\KSPMData\\10000000.prj\\Jobs";
  for (const char16_t* f : {u"rx.shp", u"rx.dbf", u"rx.vlo", u"rx2.shp", u"other.shp", u"soil.shp"})
    testing_env::WriteDeviceFile(from + u"\\" + f, "x");
  CJob* job = CreateCurrentJob();
  for (const char16_t* entry : {u"rx.shp", u"*", u"..", u"../soil.shp", u"s*.shp", u"\\Elsewhere\\soil.shp"})
    job->AddLayerFile(entry);
  EXPECT_TRUE(job->MoveLayerFiles(from, to));
  EXPECT_TRUE(Exists((to + u"\\rx.shp").GetString()));
  EXPECT_TRUE(Exists((to + u"\\rx.dbf").GetString()));
  EXPECT_FALSE(Exists((from + u"\\rx.shp").GetString()));
  for (const char16_t* kept : {u"rx.vlo", u"rx2.shp", u"other.shp", u"soil.shp"}) {
    EXPECT_TRUE(Exists((from + u"\\" + kept).GetString())) << CString(kept);
    EXPECT_FALSE(Exists((to + u"\\" + kept).GetString())) << CString(kept);
  }
  // A copy that fails deletes nothing.
  testing_env::WriteDeviceFile(from + u"\\rx.shp", "x");
  EXPECT_FALSE(job->MoveLayerFiles(from, u"\\Missing"));
  EXPECT_TRUE(Exists((from + u"\\rx.shp").GetString()));
}

TEST_F(JobTest, GpsMessagesAddTheGrowthOfTheCoveredArea) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  CLogLayer* log = ActiveLog();
  ASSERT_NE(log, nullptr);
  CMapObject* first = LogAPass(*log, 11);
  const double covered = Covered(*log, kAcres);
  ASSERT_GT(covered, 0.0);
  CMessageBus::Send(BusGps, 7, 0);
  EXPECT_DOUBLE_EQ(job->GetStopArea().ConvertTo(kAcres).GetValue(), covered);
  EXPECT_DOUBLE_EQ(job->GetCurrentRegion()->GetStopArea().ConvertTo(kAcres).GetValue(), covered);
  EXPECT_TRUE(job->IsAreaLogged());
  log->RemoveObject(first);  // objects deleted: nothing added
  CMessageBus::Send(BusGps, 1, 0);
  EXPECT_DOUBLE_EQ(job->GetStopArea().ConvertTo(kAcres).GetValue(), covered);
  LogAPass(*log, 6, 30.0);  // growth counts from the smaller value
  const double second = Covered(*log, kAcres);
  ASSERT_GT(second, 0.0);
  CMessageBus::Send(BusGps, 3, 0);
  EXPECT_DOUBLE_EQ(job->GetStopArea().ConvertTo(kAcres).GetValue(), covered + second);
  Document().CloseActiveLog();  // no log layer: the last area stays
  CMessageBus::Send(BusGps, 7, 0);
  EXPECT_DOUBLE_EQ(job->GetLastCoveredArea().ConvertTo(kAcres).GetValue(), second);
}

TEST_F(JobTest, CloseAllDeletesAJobThatNeverStartedWithoutWritingIt) {
  CreateCurrentJob()->m_name = u"Never";
  CMessageBus::Send(BusCommand, BusCmdFile, 4);
  EXPECT_FALSE(GetCurrentJob());
  EXPECT_FALSE(Exists(JobsFile("Never.vop").GetString()));
  // A started job is saved where it is when the program closes.
  CJob* job = StartFieldJob();
  CString path = JobsFile(Utf8(job->m_name) + ".vop");
  ASSERT_TRUE(DeleteFileW(path.GetString()));
  CMessageBus::Send(BusApp, BusAppClosing, 0);
  EXPECT_FALSE(GetCurrentJob());
  EXPECT_TRUE(Exists(path.GetString()));
}

TEST_F(JobTest, StartingAFieldRecordJobWritesItsFileAndAnnouncesIt) {
  BusRecorder bus;
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job && job->IsStarted() && job->IsFieldRecordJob());
  std::string name = Utf8(job->m_name);
  EXPECT_EQ(Document().GetLogMode(), 1);
  EXPECT_EQ(ActiveLogPath(), JobsFile(name + ".vgp"));
  EXPECT_NE(ActiveLog(), nullptr);  // a map log
  EXPECT_TRUE(bus.Saw("21,1,0") && bus.Saw("26,0,0") && bus.Saw("3,3,2") && bus.Saw("3,7,3"));
  EXPECT_EQ(LogRegion(), 1);
  EXPECT_TRUE(Exists(u"\\KSPMData\\10000000.prj\\Workorders"));
  std::string out;
  std::string prj = Host("KSPMData/10000000.prj");
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + prj + "/Jobs/" + name + ".vop' '" + prj + "/lastop.xml'", &out),
            0)
      << out;

  // The same field, crop, type and day again: No numbers the name, Cancel gives up.
  platform::test::AnswerMessageBox(IDNO);
  job = StartFieldJob();
  ASSERT_TRUE(job);
  EXPECT_EQ(Utf8(job->m_name), name + "2");
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, CString(u"New Job"));
  platform::test::AnswerMessageBox(IDCANCEL);
  EXPECT_FALSE(CreateCurrentJob()->NewJob(CString()));
  EXPECT_FALSE(GetCurrentJob());  // the close-all message deleted it
  EXPECT_EQ(Document().GetLogMode(), 0);
  EXPECT_EQ(Template(), 0);
}

TEST_F(JobTest, AStartThatIsNotConfirmedLeavesNoJob) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool asked;  // the question whether to close the open layers
  };
  WriteShapefile(u"\\Maps", "soil");
  const std::vector<Case> cases = {
      {"job setup cancelled", [this] { setupResult_ = IDCANCEL; }, false},
      {"no field", [this] { newJobField_ = kRecordIdNone; }, false},
      // Variable-rate logging over an open layer, and the user keeps it.
      {"log mode refused",
       [this] {
         ASSERT_TRUE(Document().SetLogMode(2));
         ASSERT_NE(Document().OpenLayer(u"\\Maps\\soil.shp", kLayerReadOnly, nullptr, true, true, false), nullptr);
         platform::test::AnswerMessageBox(IDNO);
       },
       true},
      {"no width", [] { GetAppSettings()->m_pathDisplay.m_Width = 0.0; }, false},
  };
  for (const Case& c : cases) {
    setupResult_ = IDOK;
    newJobField_ = kFieldId;
    GetAppSettings()->m_pathDisplay.m_Width = 12.0;
    Document().CloseAllLayers(false);
    ASSERT_TRUE(Document().SetLogMode(0));
    const size_t boxes = platform::test::MessageBoxes().size();
    c.arrange();
    CJob* job = CreateCurrentJob();
    EXPECT_FALSE(job->NewJob(CString())) << c.what;
    EXPECT_FALSE(GetCurrentJob()) << c.what;
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes + (c.asked ? 1 : 0)) << c.what;
    EXPECT_EQ(ActiveLog(), nullptr) << c.what;
  }
}

TEST_F(JobTest, AWorkOrderBecomesAJobAndBringsItsLayerFiles) {
  const CString orders = u"\\KSPMData\\10000000.prj\\Workorders";
  testing_env::WriteDeviceFile(orders + u"\\Spring.vlo",
                               "<vop id=\"0x12345678\" version=\"2012.03\"><op_list><op><field>0x11111111</field>"
                               "<crop>0x33333333</crop></op></op_list><layer_list><layer type=\"3\">"
                               "<filename>grid.shp</filename></layer></layer_list><custom keep=\"1\"/></vop>");
  WriteShapefile(orders, "grid");
  prefs().m_SensorJob = true;
  CJob* job = CreateCurrentJob();
  ASSERT_TRUE(job->NewJob(u"Spring"));
  EXPECT_TRUE(job->m_vra);
  EXPECT_EQ(job->m_vrtType, 1);
  EXPECT_EQ(Utf8(job->m_name), Date() + "_North_40_Corn");
  EXPECT_TRUE(Exists(JobsFile("grid.dbf").GetString()));
  EXPECT_FALSE(Exists((orders + u"\\grid.shp").GetString()));
  EXPECT_TRUE(Exists((orders + u"\\Spring.vlo").GetString()));
  EXPECT_NE(Document().FindLayerByPath(JobsFile("grid.shp")), nullptr);
  std::string vop = testing_env::ReadDeviceFile(JobsFile(Utf8(job->m_name) + ".vop"));
  EXPECT_NE(vop.find("custom"), std::string::npos) << vop;  // foreign elements stay
}

TEST_F(JobTest, ChangingOperationCopiesTheSetUpAndCancellingRemovesTheNewRegion) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  ASSERT_NE(ActiveLog(), nullptr);
  LogAPass(*ActiveLog(), 8);
  const double covered = Covered(*ActiveLog(), kAcres);
  ASSERT_GT(covered, 0.0);
  CMessageBus::Send(BusGps, 7, 0);
  EXPECT_TRUE(job->ChangeOperation());
  ASSERT_EQ(job->GetRegionCount(), 2);
  EXPECT_NE(job->GetRegion(1)->GetStopTime(), 0);
  EXPECT_DOUBLE_EQ(job->GetRegion(2)->GetStartArea().ConvertTo(kAcres).GetValue(), covered);
  EXPECT_EQ(LogRegion(), 2);
  setupResult_ = IDCANCEL;
  EXPECT_FALSE(job->ChangeOperation());
  EXPECT_EQ(job->GetRegionCount(), 2);
  EXPECT_EQ(job->GetCurrentRegion(), job->GetRegion(2));
  EXPECT_EQ(job->GetRegion(2)->GetStopTime(), 0);
  EXPECT_EQ(LogRegion(), 2);
  setupResult_ = IDOK;
  EXPECT_TRUE(job->ChangeOperation());
  EXPECT_EQ(job->GetCurrentRegion()->GetId(), 4);  // the cancelled number is not given back
  EXPECT_FALSE(job->GetRegion(0));
  EXPECT_FALSE(job->GetRegion(4));
}

TEST_F(JobTest, FinishingArchivesTheJobsOwnFilesOnly) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  std::string name = Utf8(job->m_name);
  // The log's shapefile exports go with it; those of the other job stay.
  for (std::string f : {name + ".vgp", name + ".dbf", name + "_poly.shp", name + "_poly.dbf", name + "2.vop",
                        name + "2.vgp", name + "2_poly.shp"})
    testing_env::WriteDeviceFile(JobsFile(f), "x");
  testing_env::WriteDeviceFile(JobsFile(name + "\\photo.jpg"), "jpg");
  // A completed job of the same name exists already: this one is numbered.
  testing_env::WriteDeviceFile(JobsFile("Completed\\" + name + ".vop"), "<vop/>");
  GetAppSettings()->m_sync.m_UseSync = true;
  std::vector<std::string> queued;
  JobRateServices rate;
  rate.queueUpload = [&](const CString& source, const CString& n, const CString& q, DWORD) {
    queued.push_back(Utf8(source) + "|" + Utf8(n) + "|" + Utf8(q));
    return true;
  };
  SetJobRateServices(rate);
  EXPECT_TRUE(job->Finish(true));
  EXPECT_FALSE(job->IsStarted());
  // Never logged: the whole field is charged.
  EXPECT_DOUBLE_EQ(job->GetStopArea().ConvertTo(kAcres).GetValue(), 10.0);
  for (std::string f : {name + "2.vop", name + "2.vgp", name + "2.dbf", name + "2\\photo.jpg", name + "2_poly.shp",
                        name + "2_poly.dbf"})
    EXPECT_TRUE(Exists(JobsFile("Completed\\" + f).GetString())) << f;
  for (std::string f : {name + ".vop", name + ".vgp", name, name + "_poly.shp", name + "_poly.dbf"})
    EXPECT_FALSE(Exists(JobsFile(f).GetString())) << f;
  // The unfinished job "...2" is neither archived nor deleted.
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + "2.vop")), "x");
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + "2_poly.shp")), "x");
  EXPECT_EQ(queued, (std::vector<std::string>{"\\KSPMData\\10000000.prj\\Jobs\\Completed|" + name +
                                             "2|\\KSPMData\\10000000.prj\\Jobs\\Queued\\"}));
  EXPECT_EQ(Document().GetActiveLogLayer(), nullptr);
  EXPECT_EQ(Document().GetLayerCount(), 0);
}

TEST_F(JobTest, AnArchiveCopyThatFailsKeepsTheWorkingFilesAndQueuesNothing) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  std::string name = Utf8(job->m_name);
  testing_env::WriteDeviceFile(JobsFile(name + ".vgp"), "log");
  // The Completed folder is a file: every copy into it fails.
  std::filesystem::remove_all(Host("KSPMData/10000000.prj/Jobs/Completed"));
  testing_env::WriteDeviceFile(u"\\KSPMData\\10000000.prj\\Jobs\\Completed", "not a folder");
  GetAppSettings()->m_sync.m_UseSync = true;
  int queued = 0;
  JobRateServices rate;
  rate.queueUpload = [&](const CString&, const CString&, const CString&, DWORD) { return ++queued > 0; };
  SetJobRateServices(rate);
  job->Finish(true);
  EXPECT_EQ(queued, 0);
  EXPECT_FALSE(errors_.empty());
  EXPECT_FALSE(job->m_completed);
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + ".vgp")), "log");
  EXPECT_TRUE(Exists(JobsFile(name + ".vop").GetString()));
}

// Whichever file of the archive cannot be made, the copies made before it
// go again: the Completed folder holds no half of the job (a job file there
// says finished while the job stays open), the working files stay, and the
// finish that goes through takes the number the job would have had.
TEST_F(JobTest, AnArchiveThatFailsPartWayLeavesNoHalfCopyInCompleted) {
  ASSERT_TRUE(StartFieldJob());
  const std::string name = Utf8(GetCurrentJob()->m_name);
  const std::string jobs = Host("KSPMData/10000000.prj/Jobs/");
  const std::string kept = testing_env::MakeTempFolder("job-file") + "/job.vop";
  std::filesystem::copy_file(jobs + name + ".vop", kept);
  const std::vector<std::string> files = {name + ".vgp", name + ".mif", name + ".mid", name + "_poly.shp",
                                          name + "\\photo.jpg"};
  // The log is the job's own, as its start made it (the job opens it again).
  Document().CloseActiveLog();
  const std::string log = testing_env::ReadDeviceFile(JobsFile(name + ".vgp"));
  ASSERT_FALSE(log.empty());
  const auto content = [&](const std::string& f) { return f == name + ".vgp" ? log : f; };
  const auto completedNames = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(jobs + "Completed"))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  };
  // Each create call of the finish fails in turn, then each folder listing
  // (a listing that fails must not pass for a folder without the job's
  // files), on the job reopened over its working files beside an earlier
  // finished job of the same name.
  for (const platform::faults::Kind kind : {platform::faults::Kind::kCreate, platform::faults::Kind::kFolderList}) {
    int failed = 0;
    for (long nth = 1; nth < 80; ++nth) {
      SCOPED_TRACE(std::string(platform::faults::KindName(kind)) + " " + std::to_string(nth));
      DeleteCurrentJob();
      std::filesystem::remove_all(jobs + "Completed");
      std::filesystem::create_directory(jobs + "Completed");
      testing_env::WriteDeviceFile(JobsFile("Completed\\" + name + ".vop"), "<vop/>");
      std::filesystem::copy_file(kept, jobs + name + ".vop", std::filesystem::copy_options::overwrite_existing);
      for (const std::string& f : files) testing_env::WriteDeviceFile(JobsFile(f), content(f));
      CJob* job = CreateCurrentJob();
      ASSERT_TRUE(job->OpenJob(platform::FromUtf8(name)));
      errors_.clear();
      platform::faults::Arm(kind, nth);
      job->Finish(true);
      const long injected = platform::faults::Injected();
      const std::string subject = platform::faults::FailedSubject();
      platform::faults::Disarm();
      if (injected == 0) break;
      if (job->m_completed) {
        // A failure the finish bears (the supplies' save, the last-operation
        // preset, a folder read after its commit, whose moves the next start
        // carries out): the archive is whole once the next start's pass ran.
        RecoverJobFinishes(CString(u"\\KSPMData\\10000000.prj\\Jobs"), 1);
        for (const std::string& f :
             {name + "2.vop", name + "2.vgp", name + "2.mif", name + "2.mid", name + "2_poly.shp", name + "2\\photo.jpg"})
          EXPECT_TRUE(Exists(JobsFile("Completed\\" + f).GetString())) << f;
        continue;
      }
      ++failed;
      EXPECT_FALSE(errors_.empty());
      // A copy that could not be made is named by its own name in Completed.
      const std::string tail = Utf8(CString(kFinishPartTail));
      if (subject.size() > tail.size() && subject.ends_with(tail)) {
        const std::string copy = subject.substr(0, subject.size() - tail.size());
        EXPECT_TRUE(std::any_of(errors_.begin(), errors_.end(),
                                [&](const std::string& e) { return e.find(copy) != std::string::npos; }))
            << copy << " is not named: " << testing::PrintToString(errors_);
      }
      EXPECT_EQ(completedNames(), std::vector<std::string>{name + ".vop"});
      for (const std::string& f : files) EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(f)), content(f)) << f;
      EXPECT_TRUE(Exists(JobsFile(name + ".vop").GetString()));
    }
    // Each copy failed once; the job's folder listing fails at least its finish.
    EXPECT_GE(failed, kind == platform::faults::Kind::kCreate ? static_cast<int>(files.size()) : 1);
  }
}

// An export of the job's whose save was cut after its commit note is
// finished before the job's files are copied, so the Completed folder gets
// the whole new set; while it cannot be finished the job stays unfinished,
// says so, and nothing is copied.
TEST_F(JobTest, FinishingFinishesAnExportCutShortOrKeepsTheJob) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  const std::string name = Utf8(job->m_name);
  const std::string set = name + "_poly";
  std::string note;
  for (const char* ext : {".shx", ".dbf", ".prj", ".cpg", ".gpe", ".shp"}) {
    testing_env::WriteDeviceFile(JobsFile(set + ext + ".part"), std::string("new") + ext);
    note += set + ext + ".part\t" + set + ext + "\n";
  }
  testing_env::WriteDeviceFile(JobsFile(set + ".shp.commit"), note);
  // A folder where the index goes: no rename can replace it.
  const std::string blocking = Host("KSPMData/10000000.prj/Jobs/" + set + ".shx");
  std::filesystem::create_directory(blocking);
  job->Finish(true);
  EXPECT_FALSE(job->m_completed);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find(set + ".shp: its save was cut short"), std::string::npos) << errors_[0];
  EXPECT_TRUE(Exists(JobsFile(name + ".vop").GetString()));
  EXPECT_TRUE(Exists(JobsFile(set + ".shp.commit").GetString()));
  EXPECT_FALSE(Exists(JobsFile("Completed\\" + name + ".vop").GetString()));
  EXPECT_FALSE(Exists(JobsFile("Completed\\" + set + ".shp").GetString()));

  // Opened again and finished once the folder is gone.
  std::filesystem::remove(blocking);
  errors_.clear();
  job = CreateCurrentJob();
  ASSERT_TRUE(job->OpenJob(platform::FromUtf8(name)));
  EXPECT_TRUE(job->Finish(true));
  EXPECT_TRUE(job->m_completed);
  EXPECT_TRUE(errors_.empty()) << testing::PrintToString(errors_);
  for (const char* ext : {".shx", ".dbf", ".prj", ".cpg", ".gpe", ".shp"}) {
    EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile("Completed\\" + set + ext)), std::string("new") + ext);
    EXPECT_FALSE(Exists(JobsFile(set + ext + ".part").GetString())) << ext;
  }
  EXPECT_FALSE(Exists(JobsFile(set + ".shp.commit").GetString()));
}

// The finish is one commit: killed (kill -9) at each rename and each unlink
// of the finish in turn, and the next start's recovery run, the job stands
// in exactly one place, whole: unfinished in the Jobs folder with its own
// files and its layer files as they were and nothing of it in Completed, or
// finished in Completed with every file and nothing of it left in Jobs; no
// part, note or temporary file stays. With sync on, a finished job's package
// is made exactly once, by the finish or by the next start.
TEST_F(JobTest, AFinishCutAtEachRenameAndUnlinkLeavesTheJobInOnePlaceWhole) {
  ASSERT_TRUE(StartFieldJob());
  const std::string name = Utf8(GetCurrentJob()->m_name);
  // The job's layer files (a prescription map beside it) go with it.
  GetCurrentJob()->SetRateLayerFile(u"rx.shp");
  const std::vector<std::string> layerFiles = {"rx.shp", "rx.shx", "rx.dbf"};
  // The sync's queue: a package made aside and renamed into its folder, as
  // the device sync makes one.
  GetAppSettings()->m_sync.m_UseSync = true;
  // Each package has a name of its own (the sync stamps them), so one made
  // twice shows as two.
  const CString packages = u"\\KSPMData\\From_Device";
  const auto package = [&](DWORD id, int n) {
    CString path;
    path.Format(u"%s\\%d_%08X.zip", packages.GetString(), n, static_cast<unsigned>(id));
    return path;
  };
  int made = 0;
  JobRateServices rate;
  rate.queueUpload = [&](const CString&, const CString&, const CString&, DWORD id) {
    testing_env::WriteDeviceFile(u"\\KSPMData\\package.tmp", "zip");
    return MoveFileW(u"\\KSPMData\\package.tmp", package(id, ++made).GetString()) != FALSE;
  };
  SetJobRateServices(rate);
  const DWORD jobId = GetCurrentJob()->GetJobId();
  const std::string jobs = Host("KSPMData/10000000.prj/Jobs/");
  const std::string kept = testing_env::MakeTempFolder("job-file") + "/job.vop";
  std::filesystem::copy_file(jobs + name + ".vop", kept);
  const std::string keptText = testing_env::ReadDeviceFile(JobsFile(name + ".vop"));
  const std::vector<std::string> files = {name + ".vgp", name + ".mif", name + ".mid", name + "_poly.shp",
                                          name + "_poly.shx", name + "_poly.dbf", name + "\\photo.jpg"};
  // A finished job of the same name: this one is numbered "2".
  const std::string finished = name + "2";
  const auto numbered = [&](const std::string& f) { return finished + f.substr(name.size()); };
  const auto names = [](const std::string& folder) {
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
      all.push_back(std::filesystem::relative(e.path(), folder).string());
    std::sort(all.begin(), all.end());
    return all;
  };
  int cuts = 0, rolledBack = 0, finishedCuts = 0;
  for (const platform::faults::Kind kind : {platform::faults::Kind::kRename, platform::faults::Kind::kRemove}) {
    for (long nth = 1; nth < 100; ++nth) {
      const std::string cut = std::string(platform::faults::KindName(kind)) + ":" + std::to_string(nth) + "!";
      SCOPED_TRACE(cut);
      std::filesystem::remove_all(jobs);
      std::filesystem::create_directories(jobs + "Completed");
      testing_env::WriteDeviceFile(JobsFile("Completed\\" + name + ".vop"), "<vop/>");
      std::filesystem::copy_file(kept, jobs + name + ".vop");
      for (const std::string& f : files) testing_env::WriteDeviceFile(JobsFile(f), f);
      for (const std::string& f : layerFiles) testing_env::WriteDeviceFile(JobsFile(f), "layer " + f);
      std::filesystem::remove_all(Host("KSPMData/From_Device"));
      std::filesystem::create_directories(Host("KSPMData/From_Device"));
      const std::vector<std::string> before = names(jobs);
      // The finish in a child, killed at the call.
      const pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::dup2(::open("/dev/null", O_WRONLY), 2);  // the cut's own line
        std::string error;
        platform::faults::ArmFromText(cut, error);
        GetCurrentJob()->Finish(true);
        _exit(0);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      if (WIFEXITED(status)) break;  // the finish makes fewer calls of the kind
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
      ++cuts;
      // The next start.
      platform::RemoveStaleTemporaryFiles(u"\\KSPMData", 4);
      JobFinishRecovery recovery;
      RecoverJobFinishes(u"\\KSPMData", 4, &recovery);
      // Once the sync is at hand.
      FinishSyncQueue sync;
      sync.queue = rate.queueUpload;
      sync.waiting = [&](DWORD id) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "_%08X.zip", static_cast<unsigned>(id));
        for (const auto& e : std::filesystem::directory_iterator(Host("KSPMData/From_Device")))
          if (e.path().filename().string().ends_with(suffix)) return true;
        return false;
      };
      QueueCutFinishes(recovery, sync);
      EXPECT_TRUE(recovery.stillCut.empty());
      EXPECT_TRUE(sync.notQueued.empty());
      const auto packaged = static_cast<size_t>(std::distance(
          std::filesystem::directory_iterator(Host("KSPMData/From_Device")), std::filesystem::directory_iterator()));
      for (const std::string& left : names(jobs))
        EXPECT_TRUE(left.find(".part") == std::string::npos && left.find(".commit") == std::string::npos &&
                    left.find(".tmp-") == std::string::npos)
            << left << " stays";
      if (Exists(JobsFile(name + ".vop").GetString())) {
        ++rolledBack;
        // The log's settings file, written as the log closed before the copies.
        std::vector<std::string> left = names(jobs);
        std::erase(left, name + ".gpe");
        EXPECT_EQ(left, before);
        for (const std::string& f : files) EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(f)), f) << f;
        for (const std::string& f : layerFiles) {
          EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(f)), "layer " + f) << f;
          EXPECT_FALSE(Exists(JobsFile("Completed\\" + f).GetString())) << f;
        }
        EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + ".vop")), keptText);
        EXPECT_EQ(packaged, 0u) << "an unfinished job was queued for sync";
      } else {
        ++finishedCuts;
        for (const std::string& f : files)
          EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile("Completed\\" + numbered(f))), f) << f;
        for (const std::string& f : layerFiles)
          EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile("Completed\\" + f)), "layer " + f) << f;
        EXPECT_EQ(packaged, 1u) << "the finished job was not queued for sync exactly once";
        EXPECT_TRUE(sync.waiting(jobId));
        EXPECT_NE(testing_env::ReadDeviceFile(JobsFile("Completed\\" + finished + ".vop")).find("<completed>1<"),
                  std::string::npos);
        std::vector<std::string> working;
        for (const auto& e : std::filesystem::directory_iterator(jobs))
          if (e.path().filename() != "Completed") working.push_back(e.path().filename().string());
        EXPECT_TRUE(working.empty()) << testing::PrintToString(working);
      }
    }
  }
  // Cuts fell on both sides of the commit.
  EXPECT_GE(cuts, 10);
  EXPECT_GT(rolledBack, 0);
  EXPECT_GT(finishedCuts, 0);
}

// A job's start cut between its log and its job file's first save leaves a
// log of no record that no job names: the next start's pass removes it with
// its settings file, and says so. A log with a record, a log beside its job
// file, and a log outside the working folders stay.
TEST_F(JobTest, AnEmptyLogThatACutStartLeftWithoutItsJobGoes) {
  const std::string header(16, '\x01'), record(16 + 40, '\x01');
  const std::string jobs = "KSPMData\\10000000.prj\\Jobs\\";
  testing_env::WriteDeviceFile(platform::FromUtf8("\\" + jobs + "Cut.vgp"), header);
  testing_env::WriteDeviceFile(platform::FromUtf8("\\" + jobs + "Cut.gpe"), "[Log]");
  testing_env::WriteDeviceFile(platform::FromUtf8("\\" + jobs + "Logged.vgp"), record);
  testing_env::WriteDeviceFile(platform::FromUtf8("\\" + jobs + "Open.vgp"), header);
  testing_env::WriteDeviceFile(platform::FromUtf8("\\" + jobs + "Open.vop"), "<vop/>");
  testing_env::WriteDeviceFile(u"\\KSPMData\\10000000.prj\\Layers\\Other.vgp", header);
  JobFinishRecovery recovery;
  RecoverJobFinishes(u"\\KSPMData", 4, &recovery);
  EXPECT_FALSE(Exists(platform::FromUtf8("\\" + jobs + "Cut.vgp").GetString()));
  EXPECT_FALSE(Exists(platform::FromUtf8("\\" + jobs + "Cut.gpe").GetString()));
  ASSERT_EQ(recovery.emptyStarts.size(), 1u);
  EXPECT_EQ(Utf8(recovery.emptyStarts[0]), "\\" + jobs + "Cut.vgp");
  for (const char* kept : {"Logged.vgp", "Open.vgp", "Open.vop"})
    EXPECT_TRUE(Exists(platform::FromUtf8("\\" + jobs + kept).GetString())) << kept;
  EXPECT_TRUE(Exists(u"\\KSPMData\\10000000.prj\\Layers\\Other.vgp"));
}

// A note of an earlier finish of the job that cannot be carried out (it
// cannot be read as one) is never written over: the finish stops, says why,
// and the job stays unfinished with its files.
TEST_F(JobTest, AnEarlierFinishThatStandsKeepsTheJobUnfinished) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  const std::string name = Utf8(job->m_name);
  testing_env::WriteDeviceFile(JobsFile(name + ".vgp"), "log");
  testing_env::WriteDeviceFile(JobsFile(name + ".vop.commit"), "commit\njob\t" + name + "\t" + name + "\nremove\t");
  job->Finish(true);
  EXPECT_FALSE(job->m_completed);
  ASSERT_EQ(errors_.size(), 1u) << testing::PrintToString(errors_);
  EXPECT_NE(errors_[0].find(name + ".vop.commit: an earlier finish of this job was cut short"), std::string::npos)
      << errors_[0];
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + ".vgp")), "log");
  EXPECT_TRUE(Exists(JobsFile(name + ".vop").GetString()));
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile(name + ".vop.commit")).rfind("commit\n", 0), 0u);
  EXPECT_FALSE(Exists(JobsFile("Completed\\" + name + ".vop").GetString()));
}

// A working file that cannot be removed once the job is put away would show
// the finished job as unfinished: the user is told which file stays.
TEST_F(JobTest, AWorkingFileThatStaysAfterTheFinishIsNamed) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  const std::string name = Utf8(job->m_name);
  testing_env::WriteDeviceFile(JobsFile(name + ".vgp"), "log");
  platform::faults::Arm(platform::faults::Kind::kRemove, 1, true);
  job->Finish(true);
  platform::faults::Disarm();
  EXPECT_TRUE(job->m_completed);
  EXPECT_EQ(testing_env::ReadDeviceFile(JobsFile("Completed\\" + name + ".vgp")), "log");
  ASSERT_EQ(errors_.size(), 1u) << testing::PrintToString(errors_);
  EXPECT_NE(errors_[0].find("is finished, but its working files below stay"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_[0].find(name + ".vop"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_[0].find(name + ".vgp"), std::string::npos) << errors_[0];
}

TEST_F(JobTest, AFinishedJobWhosePackageCannotBeMadeSaysSo) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  GetAppSettings()->m_sync.m_UseSync = true;
  JobRateServices rate;
  rate.queueUpload = [](const CString&, const CString&, const CString&, DWORD) { return false; };
  SetJobRateServices(rate);
  EXPECT_TRUE(job->Finish(true));
  EXPECT_TRUE(job->m_completed);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("could not be packed for sync"), std::string::npos) << errors_[0];
}

TEST_F(JobTest, ScoutingArchiveNumbersBeforeTheExtension) {
  CJob* job = CreateCurrentJob();
  newJobCrop_ = kCropId;
  ASSERT_TRUE(job->NewMappingJob());
  EXPECT_FALSE(job->IsFieldRecordJob());
  std::string name = Utf8(job->m_name);
  const CString scouting = u"\\KSPMData\\10000000.prj\\Scouting\\";
  testing_env::WriteDeviceFile(scouting + platform::FromUtf8(name + ".jpeg"), "photo");
  testing_env::WriteDeviceFile(scouting + platform::FromUtf8("Completed\\" + name + ".vop"), "<vop/>");
  EXPECT_TRUE(job->FinishScouting(true));
  EXPECT_TRUE(Exists((scouting + platform::FromUtf8("Completed\\" + name + "2.vop")).GetString()));
  EXPECT_TRUE(Exists((scouting + platform::FromUtf8("Completed\\" + name + "2.jpeg")).GetString()));
}

// A signal that ends the run while a mapping job's finish closes its log
// (whose questions it cancels) leaves the finish undone: the job stays
// started and in the Scouting folder, and the next finish puts it away.
TEST_F(JobTest, AMappingJobsFinishCutOffByTheRunsEndIsLeftForTheNextFinish) {
  CJob* job = CreateCurrentJob();
  newJobCrop_ = kCropId;
  ASSERT_TRUE(job->NewMappingJob());
  const bool started = job->IsStarted();
  const std::string name = Utf8(job->m_name);
  const CString scouting = u"\\KSPMData\\10000000.prj\\Scouting\\";
  testing_env::WriteDeviceFile(scouting + platform::FromUtf8(name + ".vop"), "<vop/>");
  platform::ui::CancelEveryDialog(true);
  const bool finished = job->FinishScouting(true);
  platform::ui::CancelEveryDialog(false);
  EXPECT_FALSE(finished);
  EXPECT_EQ(job->IsStarted(), started);
  EXPECT_FALSE(job->m_completed);
  EXPECT_TRUE(Exists((scouting + platform::FromUtf8(name + ".vop")).GetString()));
  EXPECT_FALSE(Exists((scouting + platform::FromUtf8("Completed\\" + name + ".vop")).GetString()));
  EXPECT_TRUE(job->FinishScouting(true));
  EXPECT_TRUE(Exists((scouting + platform::FromUtf8("Completed\\" + name + ".vop")).GetString()));
}

TEST_F(JobTest, ChargingEquipmentInHoursCountsTheRunOfRegionsThatHoldIt) {
  CEquipmentRecord* tractor = lists_->GetEquipmentList()->Add(u"Tractor", 0x66666666);
  tractor->SetChargeUnit(lists_->GetChargeUnitList()->Add(u"hours", 98));
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  // The job's file took the lists over: records are looked up again.
  tractor = lists_->GetEquipmentList()->FindById(0x66666666);
  ASSERT_TRUE(tractor);
  ASSERT_EQ(tractor->GetChargeUnitId(), 98u);
  job->GetCurrentRegion()->AddEquipment(tractor);
  // An hour over 2 acres, then half an hour over 2 more: the 1.5 hours are
  // spread over the two regions by their areas.
  ASSERT_NE(ActiveLog(), nullptr);
  LogAPass(*ActiveLog(), 11);
  CMessageBus::Send(BusGps, 7, 0);
  platform::AdvanceVirtualClock(3600 * 1000);
  ASSERT_TRUE(job->ChangeOperation());
  LogAPass(*ActiveLog(), 11, 30.0);  // as much again
  CMessageBus::Send(BusGps, 7, 0);
  platform::AdvanceVirtualClock(1800 * 1000);
  job->ChargeUnits();
  CJobEquipment* current = job->GetCurrentRegion()->FindEquipment(tractor);
  CJobEquipment* first = job->GetRegion(1)->FindEquipment(tractor);
  ASSERT_TRUE(current && first);
  EXPECT_NEAR(current->m_quantity, 0.75, 0.01);
  EXPECT_NEAR(first->m_quantity, 0.75, 0.01);
}

TEST_F(JobTest, OpeningAJobWithoutItsFileFailsAndClosesTheLayers) {
  testing_env::WriteDeviceFile(JobsFile("Gone.vgp"), "log");
  CJob* job = CreateCurrentJob();
  EXPECT_FALSE(job->OpenJob(u"Gone"));
  EXPECT_FALSE(GetCurrentJob());
  // A suspended job opens again, started, with its layers.
  job = StartFieldJob();
  std::string name = Utf8(job->m_name);
  job->Finish(false);
  EXPECT_FALSE(job->IsStarted());
  EXPECT_EQ(Document().GetActiveLogLayer(), nullptr);
  job = CreateCurrentJob();
  ASSERT_TRUE(job->OpenJob(platform::FromUtf8(name)));
  EXPECT_TRUE(job->IsStarted());
  EXPECT_EQ(ActiveLogPath(), JobsFile(name + ".vgp"));
  EXPECT_NE(ActiveLog(), nullptr);  // a map log
  EXPECT_EQ(Template(), 1);
}

TEST_F(JobTest, OpenFileReopensTheJobOfTheActiveLogBesideThatLog) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  std::string name = Utf8(job->m_name);
  job->AddLayerFile(u"grid.shp");
  ASSERT_TRUE(job->Finish(true));  // archived, with a stop time
  CString path = JobsFile("Completed\\" + name + ".vop");
  ASSERT_TRUE(Exists(path.GetString()));
  ASSERT_TRUE(MakeLog(u"\\Logs\\field.vgp"));
  WriteShapefile(u"\\Logs", "grid");
  job = CreateCurrentJob();
  ASSERT_TRUE(job->OpenFile(path));
  EXPECT_EQ(Utf8(job->m_name), name);
  // A file of the Jobs folders stays a field-record job.
  EXPECT_TRUE(job->IsFieldRecordJob());
  EXPECT_FALSE(job->m_completed);
  EXPECT_EQ(job->m_stopTime, 0);
  EXPECT_EQ(job->GetCurrentRegion()->GetStopTime(), 0);
  EXPECT_NE(Document().FindLayerByPath(u"\\Logs\\grid.shp"), nullptr);
  // A missing file fails, but the job counts as started; the caller deletes it.
  job = CreateCurrentJob();
  EXPECT_FALSE(job->OpenFile(u"\\Logs\\none.vop"));
  EXPECT_TRUE(job->IsStarted());
  // Without an active log layer the job's layers have no folder: the open fails.
  Document().CloseActiveLog();
  job = CreateCurrentJob();
  EXPECT_FALSE(job->OpenFile(path));
}

TEST_F(JobTest, AScoutingFileReopensAsAMappingJob) {
  CJob* job = CreateCurrentJob();
  job->StartScoutingJob(kFieldId);
  ASSERT_TRUE(job->IsStarted());
  std::string name = Utf8(job->m_name);
  ASSERT_TRUE(job->Save());
  CString path = GetCurrentProject()->GetScoutingFolder() + u"\\" + job->m_name + u".vop";
  ASSERT_TRUE(MakeLog(u"\\Logs\\field.vgp"));
  job = CreateCurrentJob();
  ASSERT_TRUE(job->OpenFile(path));
  EXPECT_FALSE(job->IsFieldRecordJob());
  EXPECT_EQ(job->GetJobFolder(), GetCurrentProject()->GetScoutingFolder());
}

TEST_F(JobTest, AJobFileThatCannotBeWrittenIsReported) {
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  CString path = JobsFile(Utf8(job->m_name) + ".vop");
  ASSERT_TRUE(DeleteFileW(path.GetString()));
  testing_env::MakeDeviceFolder(path);  // a folder stands where the file goes
  errors_.clear();
  EXPECT_FALSE(job->Save());
  EXPECT_EQ(errors_.size(), 1u);
  // Suspending a mapping job leaves its log layer open.
  job = CreateCurrentJob();
  ASSERT_TRUE(job->NewMappingJob());
  ASSERT_TRUE(MakeLog(u"\\Logs\\map.vgp"));
  EXPECT_TRUE(job->FinishScouting(false));
  EXPECT_EQ(ActiveLogPath(), u"\\Logs\\map.vgp");
  EXPECT_FALSE(job->IsStarted());
  EXPECT_TRUE(Exists((CString(u"\\KSPMData\\10000000.prj\\Scouting\\") + job->m_name + u".vop").GetString()));
}

// Each file a job reads, cut short or damaged: said in words naming it, and
// never saved over. A cut job file is refused and left as it is (taken in
// part, the job would lose its regions, equipment and times and save that
// back); the project's companion files and lists are read as far as they
// are whole, and their damaged copy is kept beside them as ".bad" before
// anything writes them again.
TEST_F(JobTest, EveryFileAJobReadsCutOrDamagedIsSaidAndNeverSavedOver) {
  const CString project = u"\\KSPMData\\10000000.prj\\";
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  const std::string name = Utf8(job->m_name);
  ASSERT_TRUE(job->GetSupplyTable().SaveRemainingQuantities());
  job->Finish(false);  // saved unfinished: the job file, lastop.xml, jobconditions.xml
  DeleteCurrentJob();
  GetCurrentProject()->GetResourceLists()->SaveAll(true);

  const std::vector<std::string> files = {"Jobs\\" + name + ".vop", "lastop.xml", "jobconditions.xml",
                                          "supplytable.xml", "resource.vls"};
  std::map<std::string, std::string> whole;
  for (const std::string& f : files) {
    whole[f] = testing_env::ReadDeviceFile(project + platform::FromUtf8(f));
    ASSERT_GT(whole[f].size(), 20u) << f;
  }
  const auto startNewJob = [&] {
    // A new job of the same field and day is not the stored one's duplicate.
    DeleteFileW((project + platform::FromUtf8("Jobs\\" + name + ".vop")).GetString());
    EXPECT_TRUE(StartFieldJob());
    DeleteCurrentJob();
  };
  struct Reader {
    std::string file;
    bool refused;  // the file is not used at all, and stays as it is
    std::function<void()> read;
  };
  const std::vector<Reader> readers = {
      {files[0], true,
       [&] {
         EXPECT_FALSE(CreateCurrentJob()->OpenJob(platform::FromUtf8(name)));
         EXPECT_FALSE(GetCurrentJob());
       }},
      {"lastop.xml", false, startNewJob},
      {"jobconditions.xml", false, startNewJob},
      {"supplytable.xml", false,
       [&] {
         CJob* reader = CreateCurrentJob();
         reader->GetSupplyTable().SaveRemainingQuantities();
         DeleteCurrentJob();
       }},
      {"resource.vls", false,
       [&] {
         GetCurrentProject()->Close();
         EXPECT_TRUE(GetCurrentProject()->Open(u"\\KSPMData", u"10000000"));
         GetCurrentProject()->GetResourceLists()->SaveAll(true);
       }},
  };
  struct Damage {
    const char* what;
    std::function<std::string(const std::string&)> apply;
  };
  const std::vector<Damage> damages = {
      {"cut at 50 %", [](const std::string& b) { return b.substr(0, b.size() / 2); }},
      {"cut at 90 %", [](const std::string& b) { return b.substr(0, b.size() * 9 / 10); }},
      {"zero bytes inside",
       [](const std::string& b) {
         std::string d = b;
         const size_t zeros = std::min<size_t>(64, d.size() / 2);  // a small file: half of it
         d.replace(d.size() / 4, zeros, std::string(zeros, '\0'));
         return d;
       }},
  };
  for (const Reader& reader : readers) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(reader.file + ", " + damage.what);
      for (const std::string& f : files) {
        testing_env::WriteDeviceFile(project + platform::FromUtf8(f), whole[f]);
        DeleteFileW((project + platform::FromUtf8(f + ".bad")).GetString());
      }
      const CString path = project + platform::FromUtf8(reader.file);
      const std::string damaged = damage.apply(whole[reader.file]);
      testing_env::WriteDeviceFile(path, damaged);
      errors_.clear();
      reader.read();
      // Said, naming the file.
      bool named = false;
      for (const std::string& e : errors_) named = named || e.find(Utf8(path)) != std::string::npos;
      EXPECT_TRUE(named) << testing::PrintToString(errors_);
      // Never saved over: the file as it was, or its copy.
      if (reader.refused) {
        EXPECT_EQ(testing_env::ReadDeviceFile(path), damaged);
      } else {
        EXPECT_EQ(testing_env::ReadDeviceFile(path + u".bad"), damaged);
      }
    }
  }
}

// A save of the job writes the project's lists, the job file, lastop.xml
// and jobconditions.xml: each call of it that fails is said naming the file
// it was on (a failed lastop.xml or jobconditions.xml leaves an earlier job's
// set-up and day for the next one).
TEST_F(JobTest, EveryFailedCallOfAJobsSaveIsSaidNamingItsFile) {
  namespace faults = platform::faults;
  CJob* job = StartFieldJob();
  ASSERT_TRUE(job);
  std::set<std::string> failedFiles;
  for (faults::Kind kind : {faults::Kind::kCreate, faults::Kind::kWrite, faults::Kind::kSync, faults::Kind::kRename}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(faults::KindName(kind)) + ":" + std::to_string(n));
      errors_.clear();
      GetCurrentProject()->GetResourceLists()->SetListsChanged(true);
      faults::Arm(kind, n);
      job->Save();
      const bool injected = faults::Injected() > 0;
      std::string file = faults::FailedSubject();
      faults::Disarm();
      if (!injected) break;
      if (const size_t temporary = file.find(".tmp-"); temporary != std::string::npos) file.erase(temporary);
      failedFiles.insert(file);
      // A sync of the folder after the rename that fails leaves the file
      // saved but unsure: it is noted by name for the user's message line.
      bool named = false;
      for (const std::string& e : errors_) named = named || e.find(file) != std::string::npos;
      for (const platform::UnsureSave& unsure : platform::TakeUnsureSaves())
        named = named || Utf8(unsure.path).find(file) != std::string::npos;
      EXPECT_TRUE(named) << file << " " << testing::PrintToString(errors_);
    }
  }
  for (const std::string& f : std::vector<std::string>{"lastop.xml", "jobconditions.xml", "resource.vls", Utf8(job->m_name) + ".vop"})
    EXPECT_TRUE(failedFiles.count(f)) << f << " " << testing::PrintToString(failedFiles);
}

}  // namespace
