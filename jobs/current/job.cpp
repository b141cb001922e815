#include "jobs/current/job.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/folder_listing.h"
#include "jobs/current/finish_commit.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/opfile/job_xml.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/export_names.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ui/exit_answers.h"
#include "platform/window.h"
#include "records/resource_lists.h"

namespace {

CJob* g_currentJob = nullptr;

using jobxml::kAcres;
using jobxml::kChargeAcres;
using jobxml::kChargeDekares;
using jobxml::kChargeHectares;
using jobxml::kChargeHours;
using jobxml::kDekares;
using jobxml::kHectares;
using jobxml::ZeroAcres;
constexpr std::int32_t kCloseAllLayers = 4;
// Layer type of a variable-rate (as-applied) log layer.
constexpr int kVraLogLayer = 3;
constexpr std::int32_t kZoomToAll = 3;
constexpr std::int32_t kLogPaths = 2;
constexpr std::int32_t kLogPoints = 3;
constexpr std::int32_t kJobOpened = 1;
constexpr std::int32_t kJobFinished = 3;
constexpr std::int32_t kJobFileLoaded = 5;
constexpr std::int32_t kJobPage = 0;

// The attribute template named after an operation type exists (the user is
// offered to edit a new one when askToEdit).
void EnsureAttributeTemplate(const CString& name, bool askToEdit) {
  CTemplateStore* templates = GetAttributeTemplates();
  if (!templates) return;
  if (askToEdit)
    FindOrAddTemplateOfferingToEdit(*templates, name);
  else
    templates->FindOrAdd(name);
}

TimeValue Now() { return platform::UtcNow(); }

// The text after the last "\".
CString FileNameOf(const CString& path) {
  int slash = path.ReverseFind(u'\\');
  return slash < 0 ? path : path.Mid(slash + 1);
}

// The name without its extension: cut at the last "." unless it is the first character.
CString StemOf(const CString& name) {
  int dot = name.ReverseFind(u'.');
  return dot > 0 ? name.Left(dot) : name;
}

bool IsWorkOrderFile(const CString& name) {
  return name.GetLength() >= 3 && name.Right(3).CompareNoCase(u"vlo") == 0;
}

// A layer entry is a plain file name: no folder, no wildcard, no ".." and no
// drive, so it can only name files of the job's own folder.
bool IsPlainFileName(const CString& name) {
  if (name.IsEmpty() || name == u"." || name == u"..") return false;
  for (char16_t c : name.view())
    if (c == u'\\' || c == u'/' || c == u'*' || c == u'?' || c == u':' || c < 32) return false;
  return true;
}

// Every entry of the folder (not "." or ".."). When `unread` is given, a
// folder that could not be read whole is said there, with the system's
// error; an empty folder is read whole.
std::vector<FolderEntry> ListFolder(const CString& folder, CString* unread = nullptr) {
  std::vector<FolderEntry> entries;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + u"\\*").GetString(), &data);
  bool whole = find != INVALID_HANDLE_VALUE || GetLastError() == ERROR_FILE_NOT_FOUND;
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString name(data.cFileName);
      if (name != u"." && name != u"..") entries.push_back(FolderEntry{name, data.dwFileAttributes});
    } while (FindNextFileW(find, &data));
    whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(find);
  }
  if (!whole && unread != nullptr) {
    CString text;
    text.Format(u"%s\n%s: %ld", TranslateText(u"Unable to read the folder."), folder.GetString(),
                static_cast<long>(GetLastError()));
    *unread += text + u"\n";
  }
  return entries;
}

// The entries that belong to a base name: those whose stem (or, for a
// folder, whose whole name) is the base name, and the shapefile exports of
// the base name's log ("base_poly.shp"), without regard to case.
// Whether a file is there; a folder that could not be read is said in
// `unread` and its name counts as taken, so that nothing goes over a file
// that may be there.
bool TakenOrUnread(const CString& path, CString* unread) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.GetString(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    FindClose(find);
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  CString text;
  text.Format(u"%s\n%s: %ld", TranslateText(u"Unable to read the folder."), path.GetString(), static_cast<long>(error));
  if (unread->Find(text.GetString()) < 0) *unread += text + u"\n";
  return true;
}

std::vector<FolderEntry> EntriesOf(const CString& folder, const CString& base, CString* unread = nullptr) {
  std::vector<FolderEntry> out;
  for (FolderEntry& e : ListFolder(folder, unread)) {
    const CString stem = StemOf(e.name);
    if (stem.CompareNoCase(base.GetString()) == 0 || (!e.IsDirectory() && IsLayerExportStem(stem, base)) ||
        (e.IsDirectory() && e.name.CompareNoCase(base.GetString()) == 0))
      out.push_back(e);
  }
  return out;
}

CString ErrorText(const CString& what, const CString& path) {
  CString text;
  text.Format(u"%s\n%s: %ld", what.GetString(), path.GetString(), static_cast<long>(GetLastError()));
  return text;
}

}  // namespace

// ---- the global slot ---------------------------------------------------------------

CJob* CreateCurrentJob() {
  DeleteCurrentJob();
  g_currentJob = new CJob();
  return g_currentJob;
}

CJob* GetCurrentJob() { return g_currentJob; }

void DeleteCurrentJob() {
  CJob* job = g_currentJob;
  g_currentJob = nullptr;
  delete job;
}

// ---- the job ----------------------------------------------------------------------------

CJob::CJob() : CJobBase(nullptr), m_lastCoveredArea(ZeroAcres()) {
  m_startArea = ZeroAcres();
  m_stopArea = ZeroAcres();
  if (EnsureProjectOpen()) SetResourceLists(GetCurrentProjectLists());
}

CJob::~CJob() {
  if (g_currentJob == this) g_currentJob = nullptr;
}

CProject* CJob::Project() const {
  CProject* project = GetCurrentProject();
  return project && project->IsLoaded() ? project : nullptr;
}

CString CJob::GetProjectFolder() const {
  CProject* project = Project();
  return project ? project->GetProjectFolder() : CJobBase::GetProjectFolder();
}

bool CJob::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message == BusApp && code == BusAppClosing) {
    if (CJob* job = GetCurrentJob()) {
      job->Finish(false);
      DeleteCurrentJob();
    }
    return false;  // this job may be gone now
  }
  if (message == BusCommand && code == BusCmdFile && data == kCloseAllLayers) {
    if (CJob* job = GetCurrentJob()) {
      if (job->m_started) {
        if (job->m_fieldRecordJob)
          job->Finish(false);
        else
          job->FinishScouting(false);
      }
      DeleteCurrentJob();
    }
    return false;
  }
  if (message == BusGps && m_currentRegion) {
    CQuantity covered;
    if (job_map::ActiveLogCoveredArea(covered)) {
      if (covered.IsGreater(m_lastCoveredArea) && m_started) {
        AddArea(Subtract(covered, m_lastCoveredArea));
        m_areaLogged = true;
      }
      m_lastCoveredArea = covered;
    }
  }
  return false;
}

// ---- names ---------------------------------------------------------------------------------

CString CJob::MakeName() {
  CString name = FormatDateStamp(m_startTime);
  if (CFieldRecord* field = GetField()) name += CString(u"_") + field->GetDesc();
  if (CCropRecord* crop = GetCrop()) name += CString(u"_") + crop->GetDesc();
  if (COperationTypeRecord* type = GetOperationType()) name += CString(u"_") + type->GetDesc();
  MakeSafeFileName(name);
  // The job's files keep their name: a started job's, and a reopened job's
  // while it opens (its layers name their files after it).
  if ((m_started || m_openedFromFile) && !m_name.IsEmpty()) return m_name;
  m_name = name;
  return name;
}

CString CJob::MakeFieldRecordName() {
  CString date = FormatDateStamp(m_startTime);
  CFieldRecord* field = GetField();
  CString fieldName = field ? field->GetDesc() : CString();
  CCropRecord* crop = GetCrop();
  CString cropPart = crop ? crop->GetDesc() : CString(u"FieldPrep");
  CString name;
  if (COperationTypeRecord* type = GetOperationType())
    name.Format(u"%s_%s_%s_%s", date.GetString(), fieldName.GetString(), cropPart.GetString(),
                type->GetDesc().GetString());
  else
    name.Format(u"%s_%s_%s", date.GetString(), fieldName.GetString(), cropPart.GetString());
  MakeSafeFileName(name);
  return name;
}

CFieldRecord* CJob::GetField() {
  if (!m_field && m_fieldId == kRecordIdNone && job_map::HasBoundaryLayer())
    m_fieldId = job_map::FieldAtGpsPosition();
  return CJobBase::GetField();
}

// ---- layer list -------------------------------------------------------------------------

namespace {

CString JoinLayer(const CString& folder, const CString& file) {
  return file.Find(u'\\') >= 0 ? file : folder + u"\\" + file;
}

CJobLayerEntry* FindEntry(std::vector<CJobLayerEntry>& layers, int type) {
  for (CJobLayerEntry& e : layers)
    if (e.type == type) return &e;
  return nullptr;
}

const CJobLayerEntry* FindEntry(const std::vector<CJobLayerEntry>& layers, int type) {
  for (const CJobLayerEntry& e : layers)
    if (e.type == type) return &e;
  return nullptr;
}

void SetEntry(std::vector<CJobLayerEntry>& layers, int type, const CString& file) {
  if (CJobLayerEntry* e = FindEntry(layers, type))
    e->file = file;
  else
    layers.push_back({file, type});
}

}  // namespace

CString CJob::GetRateLayerPath(const CString& folder) const {
  const CJobLayerEntry* e = FindEntry(m_layers, CJobLayerEntry::kRateLayer);
  return e ? JoinLayer(folder, e->file) : CString();
}
void CJob::SetRateLayerFile(const CString& file) { SetEntry(m_layers, CJobLayerEntry::kRateLayer, file); }
bool CJob::HasRateLayer() const { return FindEntry(m_layers, CJobLayerEntry::kRateLayer) != nullptr; }
CString CJob::GetSampleLayerPath(const CString& folder) const {
  const CJobLayerEntry* e = FindEntry(m_layers, CJobLayerEntry::kSampleLayer);
  return e ? JoinLayer(folder, e->file) : CString();
}
void CJob::SetSampleLayerFile(const CString& file) { SetEntry(m_layers, CJobLayerEntry::kSampleLayer, file); }
bool CJob::HasSampleLayer() const { return FindEntry(m_layers, CJobLayerEntry::kSampleLayer) != nullptr; }
void CJob::AddLayerFile(const CString& file) { m_layers.push_back({file, CJobLayerEntry::kOtherLayer}); }

void CJob::OpenExtraLayers(const CString& folder) {
  for (const CJobLayerEntry& e : std::vector<CJobLayerEntry>(m_layers))
    if (e.type == CJobLayerEntry::kOtherLayer) job_map::OpenReadOnlyLayer(JoinLayer(folder, e.file));
}

std::vector<CString> CJob::LayerFilesIn(const CString& folder, const CJobLayerEntry& entry) const {
  std::vector<CString> files;
  if (entry.file.Find(u'\\') >= 0 || !IsPlainFileName(entry.file)) return files;
  for (FolderEntry& e : EntriesOf(folder, StemOf(entry.file)))
    if (!e.IsDirectory() && !IsWorkOrderFile(e.name)) files.push_back(e.name);
  return files;
}

bool CJob::MoveLayerFiles(const CString& fromFolder, const CString& toFolder) {
  bool ok = true;
  for (const CJobLayerEntry& entry : std::vector<CJobLayerEntry>(m_layers)) {
    const std::vector<CString> files = LayerFilesIn(fromFolder, entry);
    for (const CString& name : files)
      if (!CopyFileW((fromFolder + u"\\" + name).GetString(), (toFolder + u"\\" + name).GetString(), FALSE))
        ok = false;
    if (!ok) continue;
    for (const CString& name : files) DeleteFileW((fromFolder + u"\\" + name).GetString());
  }
  return ok;
}

// ---- starting ----------------------------------------------------------------------------

namespace {

// The folders a field-record job's files go into.
void MakeJobFolders(CProject& project) {
  EnsureFolder(project.GetProjectFolder());
  EnsureFolder(project.GetJobsFolder());
  EnsureFolder(project.GetJobsCompletedFolder());
  EnsureFolder(project.GetFieldBoundsFolder());
  EnsureFolder(project.GetWorkordersFolder());
}

// A signal that ends the run while the log's close asks its questions
// ("Export Log File?", Export File) cancels them: the finish is then not
// made, so that the job stays unfinished and whole where it is, and the
// next run's finish asks them again.
bool FinishCutOffByTheExit() { return platform::ui::EveryDialogCancelled(); }

}  // namespace

bool CJob::EnsureOpWidth() {
  if (GetOpWidth() > 0.0) return true;
  double width = 0.0;
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  if (!(dialogs.appWidth && dialogs.appWidth(width) == IDOK)) return false;
  SetOpWidth(width, true);
  return true;
}

void CJob::CommonBeginning(bool fieldRecord) {
  m_fieldRecordJob = fieldRecord;
  m_startTime = Now();
  m_stopTime = 0;
  m_name.Empty();
  m_openedFromFile = false;
}

int CJob::ResolveDuplicateName(bool& openResult) {
  CString folder = Project()->GetJobsFolder();
  if (!FileExists((folder + u"\\" + m_name + u".vop").GetString())) return 1;
  int answer = MessageBoxW(nullptr,
                           TranslateText(u"#10048770:There already is an unfinished job with this Field / Crop / "
                                         u"Type / Date.\n\nWould you like to load this job?")
                               ,
                           TranslateText(u"#10048771:New Job"), MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDYES) {
    openResult = OpenJob(m_name);
    return 2;
  }
  if (answer != IDNO) return 0;
  for (int n = 2;; ++n) {
    CString candidate;
    candidate.Format(u"%s%d", m_name.GetString(), n);
    if (!FileExists((folder + u"\\" + candidate + u".vop").GetString())) {
      m_name = candidate;
      return 1;
    }
  }
}

bool CJob::OpenSampleLayer(const CString& folder) {
  if (job_map::OpenSampleLayer(GetSampleLayerPath(folder)) != SampleLayerResult::kNotPointShapefile) return true;
  MessageBoxW(nullptr,
              TranslateText(u"#10054774:Invalid shape file type.\n\nSoil sample maps must be point shape files."),
              u"Load Job", MB_OK | MB_ICONSTOP);
  return false;
}

bool CJob::OpenLogLayerForStart(const CString& logPath, bool askTemplate, bool& newLayer) {
  newLayer = !FileExists(logPath.GetString());
  int type = m_vra ? kVraLogLayer : 0;
  if (newLayer) {
    if (!m_vra && IsAttributeMappingModuleOn() && GetOperationType())
      EnsureAttributeTemplate(GetOperationType()->GetDesc(), askTemplate);
    if (job_map::NewLogLayer(logPath, type)) return true;
    // Said as it failed; the finish says that the job has no log.
    m_logNotMade = logPath;
    return false;
  }
  return job_map::OpenLogLayer(logPath, type, false);
}

void CJob::TakeCoveredArea() {
  CQuantity covered;
  if (job_map::ActiveLogCoveredArea(covered)) m_lastCoveredArea = covered;
}

void CJob::StampRegionOnLog() {
  if (m_currentRegion) job_map::SetActiveLogRegion(m_currentRegion->GetId());
}

void CJob::EndStart(bool failed, bool withLogBar) {
  if (failed) {
    // The close-all command deletes this job (it is not started).
    CMessageBus::Send(BusCommand, BusCmdFile, kCloseAllLayers);
    job_map::SetLogMode(0);
    job_map::SelectDisplayTemplate(0);
    return;
  }
  CMessageBus::Send(BusJob, kJobOpened, 0);
  CMessageBus::Send(BusShowPage, kJobPage, 0);
  Save();
  StampRegionOnLog();
  OpenExtraLayers(Project()->GetJobsFolder());
  CMessageBus::Send(BusCommand, BusCmdZoom, kZoomToAll);
  job_map::InvalidateMainWindow();
  TakeCoveredArea();
  m_started = true;
  m_fieldRecordJob = true;
  if (withLogBar) job_map::UpdateLogBar();
}

bool CJob::NewJob(const CString& workOrderName) {
  CommonBeginning(true);
  ForgetCachedRecords();
  m_vra = false;
  m_sampleMap = false;
  m_vrtType = 0;
  bool failed = !m_lists || !Project();
  const bool workOrder = !workOrderName.IsEmpty();
  CAppSettings& settings = *GetAppSettings();
  const bool sensorJob = settings.m_userPrefs.m_SensorJob;
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  if (!failed && !workOrder) ReadLastOpIds();
  if (!failed && workOrder) {
    CString path = Project()->GetWorkordersFolder() + u"\\" + workOrderName + u".vlo";
    if (!FileExists(path.GetString())) {
      failed = true;
    } else {
      LoadOperationFile(path);
      if (!m_vra) {
        m_vra = sensorJob;
        m_vrtType = 1;
      } else {
        m_vrtType = HasRateLayer() ? 2 : 1;
      }
      MoveLayerFiles(Project()->GetWorkordersFolder(), Project()->GetJobsFolder());
      if (m_currentRegion) m_currentRegion->SetStartTime(Now());
    }
  }
  if (!failed && !workOrder) {
    if (!GetField()) SetFieldId(Project()->ChooseField(true));
    failed = !(dialogs.newJob && dialogs.newJob(*this, false) == IDOK);
  }
  if (!failed) failed = !job_map::SetLogMode(m_vra ? 2 : 1);
  if (!failed && !GetField()) failed = true;
  if (!failed) {
    m_name = MakeFieldRecordName();
    bool openResult = false;
    int duplicate = ResolveDuplicateName(openResult);
    if (duplicate == 2) return openResult;
    failed = duplicate == 0;
  }
  if (!failed && !workOrder) LoadOperationFile(Project()->GetJobsFolder() + u"\\" + m_name + u".vop");
  if (!failed && !workOrder) {
    if (settings.m_userPrefs.m_UseLastJob) {
      CXmlDocument last;
      jobxml::LoadCompanion(last, GetLastOpPath());
      ReadLastOp(AddOperation(nullptr), last);
    }
    ReadConditions();
  }
  if (!failed && !m_currentRegion) AddOperation(nullptr);
  if (!failed && !workOrder) {
    if (!(dialogs.jobSetup && dialogs.jobSetup(*this, *m_currentRegion, nullptr) == IDOK)) {
      if (m_lists) m_lists->Attach(nullptr);
      failed = true;
    }
  }
  if (!failed) failed = !EnsureOpWidth();
  if (!failed) {
    SetStartArea(ZeroAcres());
    CProject& project = *Project();
    MakeJobFolders(project);
    if (IsMappingModuleOn()) {
      if (job_map::HasBoundaryLayer()) job_map::HighlightField(m_fieldId);
      CString logPath = project.GetJobsFolder() + u"\\" + m_name + u".vgp";
      bool newLayer = false;
      if (!m_vra) {
        OpenLogLayerForStart(logPath, true, newLayer);
        if (m_sampleMap) failed = !OpenSampleLayer(project.GetJobsFolder());
        if (!failed) {
          settings.m_pathDisplay.m_Width = GetOpWidth();
          CMessageBus::Send(BusCommand, BusCmdLogType, m_sampleMap ? kLogPoints : kLogPaths);
        }
      } else {
        job_map::SetRateSource(m_vrtType);
        if (m_vrtType == 1 || m_vrtType == 2) {
          OpenLogLayerForStart(logPath, true, newLayer);
          if (m_vrtType == 2 && newLayer) job_map::SetupRateLayersForJob();
        } else if (m_vrtType == 3) {
          const JobRateServices& rate = GetJobRateServices();
          if (!(rate.startRealTimeJob && rate.startRealTimeJob(true))) {
            if (rate.closeRealTimeJob) rate.closeRealTimeJob();
            failed = true;
          }
        }
      }
    }
    if (!failed) WriteLastOp(m_currentRegion);
  }
  EndStart(failed, true);
  return !failed;
}

bool CJob::NewJobForField(DWORD fieldId, bool variableRate) {
  CommonBeginning(true);
  ForgetCachedRecords();
  m_vra = variableRate;
  m_sampleMap = false;
  bool failed = !m_lists || !Project();
  if (!failed) {
    ReadLastOpIds();
    SetFieldId(fieldId);
    GetField();
    failed = !job_map::SetLogMode(variableRate ? 2 : 1) || !GetField();
  }
  if (!failed) {
    m_name = MakeFieldRecordName();
    bool openResult = false;
    int duplicate = ResolveDuplicateName(openResult);
    if (duplicate == 2) return openResult;
    failed = duplicate == 0;
  }
  if (!failed) {
    LoadOperationFile(Project()->GetJobsFolder() + u"\\" + m_name + u".vop");
    CXmlDocument last;
    jobxml::LoadCompanion(last, GetLastOpPath());
    ReadLastOp(AddOperation(nullptr), last);
    if (!m_currentRegion) AddOperation(nullptr);
    failed = !EnsureOpWidth();
  }
  if (!failed) {
    SetStartArea(ZeroAcres());
    CProject& project = *Project();
    MakeJobFolders(project);
    if (job_map::HasBoundaryLayer()) job_map::HighlightField(m_fieldId);
    CString logPath = project.GetJobsFolder() + u"\\" + m_name + u".vgp";
    bool newLayer = false;
    OpenLogLayerForStart(logPath, false, newLayer);
    if (!m_vra) {
      if (m_sampleMap) failed = !OpenSampleLayer(project.GetJobsFolder());
      if (!failed) {
        GetAppSettings()->m_pathDisplay.m_Width = GetOpWidth();
        CMessageBus::Send(BusCommand, BusCmdLogType, m_sampleMap ? kLogPoints : kLogPaths);
      }
    } else {
      job_map::SetupRateLayersForJob();
      job_map::SelectDisplayTemplate(4);
    }
    if (!failed) WriteLastOp(m_currentRegion);
  }
  EndStart(failed, false);
  return !failed;
}

bool CJob::NewMappingJob() {
  CommonBeginning(false);
  bool failed = !m_lists || !Project();
  if (!failed) {
    ReadLastOpIds();
    if (!GetField()) SetFieldId(Project()->ChooseField(true));
    const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
    failed = !(dialogs.newJob && dialogs.newJob(*this, true) == IDOK);
  }
  if (!failed && !GetField()) failed = true;
  if (!failed) {
    CString name = MakeName();
    failed = RefuseDamagedJobFile(Project()->GetScoutingFolder() + u"\\" + name + u".vop");
  }
  if (!failed) {
    LoadOperationFile(Project()->GetScoutingFolder() + u"\\" + m_name + u".vop");
    if (!m_currentRegion) AddOperation(nullptr);
    SetStartArea(ZeroAcres());
    StampRegionOnLog();
    if (job_map::HasBoundaryLayer()) job_map::HighlightField(m_fieldId);
  }
  TakeCoveredArea();
  m_started = !failed;
  return m_started;
}

void CJob::StartScoutingJob(DWORD fieldId) {
  CommonBeginning(false);
  bool ok = m_lists && Project();
  if (ok) {
    ReadLastOpIds();
    SetFieldId(fieldId);
    ok = GetField() != nullptr;
  }
  if (ok) {
    CString name = MakeName();
    ok = !RefuseDamagedJobFile(Project()->GetScoutingFolder() + u"\\" + name + u".vop");
  }
  if (ok) {
    LoadOperationFile(Project()->GetScoutingFolder() + u"\\" + m_name + u".vop");
    if (!m_currentRegion) AddOperation(nullptr);
    SetStartArea(ZeroAcres());
    StampRegionOnLog();
  }
  TakeCoveredArea();
  m_started = ok;
}

// ---- opening -------------------------------------------------------------------------------

bool CJob::EndOpen(bool failed) {
  if (failed) {
    CMessageBus::Send(BusCommand, BusCmdFile, kCloseAllLayers);
    job_map::SetLogMode(0);
    job_map::SelectDisplayTemplate(0);
    return false;
  }
  return true;
}

bool CJob::RefuseDamagedJobFile(const CString& path) {
  if (!FileExists(path.GetString())) return false;
  // Read in part, the job would run on without what the damage took (its
  // regions, equipment, times), and its next save would write that part back
  // over the file as the whole job.
  CXmlDocument probe;
  if (probe.Load(path)) return false;
  CString reason = probe.GetErrorText();
  if (reason.IsEmpty()) reason = u"The file cannot be read.";
  ReportFileError(FormatString(u"The job file %s is cut short or damaged. The job was not opened, and the file is "
                               u"kept as it is.\n\n%s",
                               path.GetString(), reason.GetString()),
                  CString(u"Open Job"));
  return true;
}

bool CJob::ReadJobFile(const CString& path) {
  if (!FileExists(path.GetString())) return false;
  if (RefuseDamagedJobFile(path)) return false;
  SetFieldId(kRecordIdNone);
  SetCropId(kRecordIdNone);
  SetOperationTypeId(kRecordIdNone);
  LoadOperationFile(path);
  if (!GetField()) return false;
  if (!m_currentRegion) AddOperation(nullptr);
  return true;
}

bool CJob::OpenRateLayerOrChoose(const CString& folder) {
  if (job_map::OpenRateLayer(GetRateLayerPath(folder))) return true;
  job_map::RunRateLayersDialog();
  CString chosen = job_map::PrescriptionLayerPath();
  if (chosen.IsEmpty()) return false;
  SetRateLayerFile(chosen);
  return true;
}

void CJob::HighlightOwnField() {
  if (GetAppSettings()->m_display.m_ShowBoundaryLayer && job_map::HasBoundaryLayer())
    job_map::HighlightField(m_fieldId);
}

bool CJob::OpenJobLayers(const CString& folder, bool quietLog) {
  if (!job_map::SetLogMode(m_vra ? 2 : 1)) return false;
  job_map::SetRateSource(m_vrtType);
  CString logPath = folder + u"\\" + m_name + u".vgp";
  if (!job_map::OpenLogLayer(logPath, m_vra ? kVraLogLayer : 0, quietLog)) return false;
  if (!m_vra) {
    if (m_sampleMap && HasSampleLayer() && !OpenSampleLayer(folder)) return false;
  } else if (m_vrtType == 2) {
    if (!OpenRateLayerOrChoose(folder)) return false;
  } else if (m_vrtType == 3) {
    const JobRateServices& rate = GetJobRateServices();
    if (!(rate.startRealTimeJob && rate.startRealTimeJob(false))) {
      if (rate.closeRealTimeJob) rate.closeRealTimeJob();
      return false;
    }
  }
  HighlightOwnField();
  StampRegionOnLog();
  OpenExtraLayers(folder);
  GetAppSettings()->m_pathDisplay.m_Width = GetOpWidth();
  return true;
}

bool CJob::OpenJob(const CString& name) { return OpenFromWorkFolder(name, true); }
bool CJob::OpenScoutingJob(const CString& name) { return OpenFromWorkFolder(name, false); }

bool CJob::OpenFromWorkFolder(const CString& name, bool fieldRecord) {
  m_fieldRecordJob = fieldRecord;
  m_name = name;
  m_openedFromFile = true;
  bool failed = !m_lists || !Project();
  const CString folder = failed        ? CString()
                         : fieldRecord ? Project()->GetJobsFolder()
                                       : Project()->GetScoutingFolder();
  if (!failed) failed = !ReadJobFile(folder + u"\\" + name + u".vop");
  // A field-record job opens its layers only with the Mapping module on; a
  // mapping job always does, its log layer quietly.
  if (!failed && (!fieldRecord || IsMappingModuleOn())) {
    failed = !OpenJobLayers(folder, !fieldRecord);
    if (!failed) {
      if (fieldRecord) CMessageBus::Send(BusCommand, BusCmdLogType, m_sampleMap ? kLogPoints : kLogPaths);
      CMessageBus::Send(BusCommand, BusCmdZoom, kZoomToAll);
      if (!fieldRecord) CMessageBus::Send(BusShowPage, kJobPage, 0);
      TakeCoveredArea();
      // The display template: 1 for a field-record job; for a mapping job 2
      // (map logging) or the variable-rate kind's (another kind keeps it).
      const int display = fieldRecord ? 1 : !m_vra ? 2 : (m_vrtType >= 1 && m_vrtType <= 3 ? 2 + m_vrtType : -1);
      if (display >= 0) job_map::SelectDisplayTemplate(display);
    }
  }
  if (!EndOpen(failed)) return false;
  if (fieldRecord) {
    job_map::UpdateLogBar();
    CMessageBus::Send(BusJob, kJobOpened, 0);
    CMessageBus::Send(BusShowPage, kJobPage, 0);
  }
  m_started = true;
  return true;
}

bool CJob::OpenFile(const CString& path) {
  m_completed = false;
  m_fieldRecordJob = false;
  bool failed = !m_lists || !Project();
  CString name = FileNameOf(path);
  m_name = name.GetLength() > 4 ? name.Left(name.GetLength() - 4) : CString();
  m_openedFromFile = true;
  if (!failed) failed = !ReadJobFile(path);
  m_completed = false;  // a reopened job runs again, whatever its file says
  // Relative layer files lie beside the active log layer: without one the
  // job's layers have no folder, and the open fails.
  const CString folder = job_map::ActiveLogFolder();
  if (folder.IsEmpty()) failed = true;
  // A field-record job's file, in the Jobs folder or its Completed folder,
  // stays a field-record job, so it is saved back there and not copied
  // into the Scouting folder.
  if (!failed) {
    const int slash = path.ReverseFind(u'\\');
    const CString fileFolder = slash > 0 ? path.Left(slash) : CString();
    m_fieldRecordJob = fileFolder.CompareNoCase(Project()->GetJobsFolder()) == 0 ||
                       fileFolder.CompareNoCase(Project()->GetJobsCompletedFolder()) == 0;
  }
  if (!failed && !m_vra) {
    if (m_sampleMap && HasSampleLayer()) failed = !OpenSampleLayer(folder);
  } else if (!failed) {
    GetAppSettings()->m_rateLogging.m_VRAControl = HasRateLayer();
    if (HasRateLayer()) failed = !OpenRateLayerOrChoose(folder);
  }
  if (!failed) {
    HighlightOwnField();
    m_stopTime = 0;
    if (m_currentRegion) m_currentRegion->SetStopTime(0);
    OpenExtraLayers(folder);
    GetAppSettings()->m_pathDisplay.m_Width = GetOpWidth();
    CMessageBus::Send(BusJob, kJobFileLoaded, 0);
    CMessageBus::Send(BusCommand, BusCmdZoom, kZoomToAll);
  }
  m_started = true;
  return !failed;
}

bool CJob::LoadWorkOrder(const CString& name) {
  if (!m_lists || !Project()) return false;
  CString path = Project()->GetWorkordersFolder() + u"\\" + name + u".vlo";
  if (!FileExists(path.GetString())) return false;
  LoadOperationFile(path);
  return true;
}

// ---- operations and areas ------------------------------------------------------------

CJobRegion* CJob::AddOperation(CJobRegion* source) {
  CJobRegion* region = CJobBase::AddOperation(source);
  StampRegionOnLog();
  return region;
}

bool CJob::ChangeOperation() {
  CJobRegion* previous = m_currentRegion;
  CFieldRecord* field = GetField();
  if (!previous || !field) return false;
  CQuantity a = previous->GetStartArea();
  CQuantity b = previous->GetStopArea();
  CQuantity f = field->GetArea();
  bool cancelled = false;
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  if (!GetAppSettings()->m_userPrefs.m_ConfirmJobQtys) {
    DWORD unit = GetDefaultAreaUnit();
    SetStopArea(CQuantity(b.ConvertTo(unit).GetValue(), unit));
  } else if (dialogs.changeOperation && dialogs.changeOperation(a, b, f) == IDOK) {
    SetStopArea(b);
  } else {
    cancelled = true;
  }
  if (!cancelled) {
    previous->UpdateElapsed();
    if (previous->GetStopTime() == 0) previous->SetStopTime(Now());
    CJobRegion* added = AddOperation(previous);
    if (dialogs.jobSetup && dialogs.jobSetup(*this, *added, previous) == IDOK) {
      WriteLastOp(added);
      Save();
    } else {
      m_regions.DeleteLast();
      m_currentRegion = previous;
      StampRegionOnLog();
      cancelled = true;
    }
  }
  if (cancelled && m_currentRegion) m_currentRegion->SetStopTime(0);
  return !cancelled;
}

void CJob::AddArea(const CQuantity& growth) {
  CQuantity stop = m_stopArea;
  stop += growth;
  SetStopArea(stop);
}

void CJob::UpdateStopArea() {
  if (!m_currentRegion || !m_started) return;
  CQuantity covered;
  if (job_map::ActiveLogCoveredArea(covered)) SetStopArea(covered);
}

// ---- finishing -------------------------------------------------------------------------------

CString CJob::GetJobFolder() {
  CProject* project = Project();
  if (!project) return CString();
  if (m_fieldRecordJob) return m_completed ? project->GetJobsCompletedFolder() : project->GetJobsFolder();
  return m_completed ? project->GetScoutingCompletedFolder() : project->GetScoutingFolder();
}

bool CJob::Save() {
  CString folder = GetJobFolder();
  if (folder.IsEmpty() || m_name.IsEmpty()) return false;
  if (WriteOperationFile(folder + u"\\" + m_name + u".vop")) return true;
  ReportFileError(GetFileError(), CString(u"Save Job"));
  return false;
}

bool CJob::Finish(bool complete) {
  if (!complete) {
    job_map::CloseActiveLog();
    if (job_map::HasBoundaryLayer())
      job_map::HighlightField(kRecordIdNone);
    Save();
    CMessageBus::Send(BusJob, kJobFinished, 0);
    m_started = false;
    if (m_lists) m_lists->Attach(nullptr);
    return true;
  }
  if (m_stopTime == 0) m_stopTime = Now();
  CQuantity a = ZeroAcres(), b = ZeroAcres(), f = ZeroAcres();
  if (m_currentRegion) {
    m_currentRegion->UpdateElapsed();
    if (m_currentRegion->GetStopTime() == 0) m_currentRegion->SetStopTime(m_stopTime);
    a = m_currentRegion->GetStartArea();
    b = m_currentRegion->GetStopArea();
  }
  if (CFieldRecord* field = GetField()) f = field->GetArea();
  if (!m_areaLogged && b.IsLess(f)) b = f;
  bool cancelled = false;
  const CurrentJobDialogs& dialogs = GetCurrentJobDialogs();
  const bool confirm = GetAppSettings()->m_userPrefs.m_ConfirmJobQtys;
  if (!confirm) {
    DWORD unit = GetDefaultAreaUnit();
    SetStopArea(CQuantity(b.ConvertTo(unit).GetValue(), unit));
  } else if (dialogs.changeOperation && dialogs.changeOperation(a, b, f) == IDOK) {
    SetStopArea(b);
  } else {
    cancelled = true;
  }
  if (!cancelled) {
    if (!confirm)
      ChargeUnits();
    else if (!(m_currentRegion && dialogs.unitsCharged && dialogs.unitsCharged(*this, *m_currentRegion) == IDOK))
      cancelled = true;
  }
  if (!cancelled) {
    if (!m_supplyTable.SaveRemainingQuantities()) ReportFileError(m_supplyTable.GetErrorText(), CString(u"Job"));
    job_map::CloseActiveLog();
    cancelled = FinishCutOffByTheExit();
  }
  if (!cancelled) {
    if (job_map::HasBoundaryLayer())
      job_map::HighlightField(kRecordIdNone);
    CMessageBus::Send(BusJob, kJobFinished, 0);
    // A log that the start could not make (and nothing made since) leaves
    // the job finished without one: the user is told so, not left to look
    // for its log and exports in Completed.
    const bool withoutLog = !m_logNotMade.IsEmpty() && !FileExists(m_logNotMade.GetString());
    if (Archive() && withoutLog)
      ReportFileError(FormatString(u"The job %s is finished without a log: its log file %s could not be made when "
                                   u"the job started, so nothing was logged or exported.",
                                   m_name.GetString(), m_logNotMade.GetString()),
                      CString(u"Finish Job"));
  } else if (m_currentRegion) {
    m_currentRegion->SetStopTime(0);
  }
  m_started = cancelled;
  if (!cancelled && m_lists) m_lists->Attach(nullptr);
  return !cancelled;
}

bool CJob::FinishScouting(bool complete) {
  if (!complete) {
    if (job_map::HasBoundaryLayer())
      job_map::HighlightField(kRecordIdNone);
    Save();
    CMessageBus::Send(BusJob, kJobFinished, 0);
  } else {
    if (m_stopTime == 0) m_stopTime = Now();
    CQuantity b = ZeroAcres(), f = ZeroAcres();
    if (m_currentRegion) {
      m_currentRegion->UpdateElapsed();
      if (m_currentRegion->GetStopTime() == 0) m_currentRegion->SetStopTime(m_stopTime);
      b = m_currentRegion->GetStopArea();
    }
    if (CFieldRecord* field = GetField()) f = field->GetArea();
    if (!m_areaLogged && b.IsLess(f)) b = f;
    SetStopArea(b);
    job_map::CloseActiveLog();
    if (FinishCutOffByTheExit()) {
      // Left started: the exit's close of every layer suspends it.
      if (m_currentRegion) m_currentRegion->SetStopTime(0);
      return false;
    }
    if (job_map::HasBoundaryLayer())
      job_map::HighlightField(kRecordIdNone);
    CMessageBus::Send(BusJob, kJobFinished, 0);
    ArchiveScouting();
  }
  m_started = false;
  if (m_lists) m_lists->Attach(nullptr);
  return true;
}

void CJob::ChargeUnits() {
  CJobRegion* region = m_currentRegion;
  if (!region) return;
  region->UpdateElapsed();
  for (const auto& person : region->GetPeople()) {
    double seconds = 0.0;
    for (CJobRegion* r = region; r && r->FindPerson(person->GetPerson()); r = r->GetPrevious())
      seconds += r->GetElapsed();
    CJobRegion::DistributePersonHours(region, person.get(), seconds * (1.0 / 3600.0));
  }
  for (const auto& equipment : region->GetEquipment()) {
    CJobEquipment& e = *equipment;
    CEquipmentRecord* record = e.GetEquipment();
    double units = e.m_quantity;
    if (record) {
      DWORD charge = record->GetChargeUnitId();
      DWORD areaUnit = charge == kChargeHectares ? kHectares
                       : charge == kChargeAcres  ? kAcres
                       : charge == kChargeDekares ? kDekares
                                                  : kRecordIdNone;
      if (areaUnit != kRecordIdNone || charge == kChargeHours) {
        units = 0.0;
        for (CJobRegion* r = region; r && r->FindEquipment(record); r = r->GetPrevious()) {
          if (charge == kChargeHours)
            units += r->GetElapsed() * (1.0 / 3600.0);
          else
            units += Subtract(r->GetStopArea(), r->GetStartArea()).ConvertTo(areaUnit).GetValue();
        }
      }
      if (record->IsMetered()) {
        double end = e.m_startMeter + units;
        record->SetLastMeterValue(end);
        record->SetChanged(true);
        e.m_endMeter = end;
        e.m_quantity = end - e.m_startMeter;
      }
    }
    CJobRegion::DistributeEquipmentCharge(region, &e, units);
    for (const auto& supply : e.GetSupplies())
      CJobRegion::DistributeSupplyUse(region, supply.get(), &e, CJobRegion::EstimateRemaining(*supply));
    for (const auto& tankMix : e.GetTankMixes())
      CJobRegion::DistributeTankMixUse(region, tankMix.get(), &e, CJobRegion::EstimateRemaining(*tankMix));
  }
}

bool CJob::Archive() {
  CProject* project = Project();
  if (!project) return false;
  CString completed = project->GetJobsCompletedFolder();
  EnsureFolder(completed);
  return ArchiveInto(project->GetJobsFolder(), completed, false);
}

bool CJob::ArchiveScouting() {
  CProject* project = Project();
  if (!project) return false;
  return ArchiveInto(project->GetScoutingFolder(), project->GetScoutingCompletedFolder(), true);
}

bool CJob::ArchiveInto(const CString& workFolder, const CString& completedFolder, bool scouting) {
  (void)scouting;  // both kinds number their files before the extension
  const CString originalName = m_name;
  // The layers close before their files are copied: what a closing layer
  // writes (a legend) goes with the job, and nothing writes into the
  // working folder once its files are moved.
  job_map::CloseAllLayers();
  // With sync on, the finished job is queued by the commit, once its files
  // are in place and before its note goes.
  FinishSyncQueue sync;
  if (GetAppSettings()->m_sync.m_UseSync) sync.queue = GetJobRateServices().queueUpload;
  // A finish of this job that a cut left is carried out (or rolled back)
  // first, and an export whose save was cut short is finished from its
  // commit note (or rolled back): copied as it stands, its set would be broken.
  const CString note = FinishNotePath(workFolder, originalName);
  CString standing;
  const bool noteStands = RecoverFinishNote(note, &standing, &sync) == FinishRecovery::kStands;
  ShapefileRecovery recovered;
  RecoverShapefileSets(workFolder, 0, &recovered);
  // A folder that could not be read whole would finish the job without the
  // files it did not show: the finish waits for a folder that reads.
  CString unread;
  std::vector<FolderEntry> entries = EntriesOf(workFolder, originalName, &unread);
  int n = 0;
  if (TakenOrUnread(completedFolder + u"\\" + m_name + u".vop", &unread)) {
    for (n = 2;; ++n) {
      CString candidate;
      candidate.Format(u"%s%d", originalName.GetString(), n);
      // A folder that cannot be read ends the search: the finish waits.
      if (!TakenOrUnread(completedFolder + u"\\" + candidate + u".vop", &unread) || !unread.IsEmpty()) {
        m_name = candidate;
        break;
      }
    }
  }
  bool ok = true;
  CString failures;
  // An earlier finish of the job that could not be carried out (nor read)
  // keeps the job where it is: a new note would replace what it says.
  if (noteStands) {
    ok = false;
    failures += note + u": " + TranslateText(u"an earlier finish of this job was cut short and could not be completed.") +
                u"\n" + standing;
  }
  if (!unread.IsEmpty()) {
    ok = false;
    failures += unread;
  }
  // One of the job's that still could not be finished keeps the job where it is.
  for (const CString& shapes : recovered.stillCut) {
    const CString set = StemOf(shapes.Mid(shapes.ReverseFind(u'\\') + 1));
    if (set.CompareNoCase(originalName.GetString()) == 0 || IsLayerExportStem(set, originalName)) {
      ok = false;
      failures += shapes + u": " + TranslateText(u"its save was cut short and could not be finished.") + u"\n";
    }
  }
  // The finish is one commit (finish_commit.h): its note names every copy,
  // every folder it makes and every working file that goes before anything
  // is copied, so that a cut at any moment leaves the job in one place.
  const CString completedLeaf = completedFolder.Mid(completedFolder.ReverseFind(u'\\') + 1);
  FinishPlan plan;
  plan.originalName = originalName;
  plan.finishedName = m_name;
  const CString finishedVop = completedLeaf + u"\\" + m_name + u".vop";
  std::vector<std::pair<CString, CString>> sources;  // working file, its copy's part
  for (const FolderEntry& e : ok ? entries : std::vector<FolderEntry>{}) {
    CString target = e.name;
    if (n > 1) {
      // The number follows the job's name: before the extension of the
      // job's own files, at the end of its folder, and before the suffix of
      // an export ("name2_poly.shp", as the numbered log's export is named).
      CString number;
      number.Format(u"%d", n);
      target = target.Left(originalName.GetLength()) + number + target.Mid(originalName.GetLength());
    }
    const CString destination = completedLeaf + u"\\" + target;
    if (!e.IsDirectory()) {
      plan.removes.push_back(e.name);
      // The job file's finished version is written in its place below.
      if (destination.CompareNoCase(finishedVop.GetString()) == 0) continue;
      plan.copies.push_back({destination + kFinishPartTail, destination});
      sources.emplace_back(e.name, destination + kFinishPartTail);
      continue;
    }
    if (!FileExists((workFolder + u"\\" + destination).GetString())) plan.madeFolders.push_back(destination);
    // Only its files are copied; a sub-folder keeps the folder in place.
    CString innerUnread;
    const std::vector<FolderEntry> inside = ListFolder(workFolder + u"\\" + e.name, &innerUnread);
    if (!innerUnread.IsEmpty()) {
      ok = false;
      failures += innerUnread;
    }
    for (const FolderEntry& inner : inside) {
      if (inner.IsDirectory()) continue;
      plan.copies.push_back({destination + u"\\" + inner.name + kFinishPartTail, destination + u"\\" + inner.name});
      sources.emplace_back(e.name + u"\\" + inner.name, destination + u"\\" + inner.name + kFinishPartTail);
      plan.removes.push_back(e.name + u"\\" + inner.name);
    }
    plan.removeFolders.push_back(e.name);
  }
  plan.copies.push_back({finishedVop + kFinishPartTail, finishedVop});
  // The job's layer files go into Completed under their own names with the
  // same commit (a file the job's own entries took already goes with them).
  for (const CJobLayerEntry& entry : ok ? m_layers : std::vector<CJobLayerEntry>{})
    for (const CString& name : LayerFilesIn(workFolder, entry)) {
      const auto taken = [&name](const CString& other) { return other.CompareNoCase(name.GetString()) == 0; };
      if (std::any_of(plan.removes.begin(), plan.removes.end(), taken) ||
          std::any_of(plan.layers.begin(), plan.layers.end(), taken))
        continue;
      plan.layers.push_back(name);
      sources.emplace_back(name, completedLeaf + u"\\" + name + kFinishPartTail);
    }
  plan.queue = static_cast<bool>(sync.queue);
  plan.jobId = m_jobId;
  const bool noteWritten = ok && WriteFinishNote(workFolder, plan, false);
  if (ok && !noteWritten) {
    ok = false;
    failures += ErrorText(TranslateText(u"Unable to save the file."), note) + u"\n";
  }
  if (ok)
    for (const CString& folder : plan.madeFolders) CreateDirectoryW((workFolder + u"\\" + folder).GetString(), nullptr);
  for (const auto& [source, part] : ok ? sources : decltype(sources){}) {
    if (!CopyFileW((workFolder + u"\\" + source).GetString(), (workFolder + u"\\" + part).GetString(), FALSE)) {
      ok = false;
      // Named by both ends: the copy's own file (without the tail it is
      // written under) may be the one that could not be made.
      const DWORD error = GetLastError();
      const CString copy = part.Left(part.GetLength() - CString(kFinishPartTail).GetLength());
      CString text;
      text.Format(u"%s\n%s\\%s\n%s\\%s: %ld\n", TranslateText(u"Unable to copy the file."),
                  workFolder.GetString(), source.GetString(), workFolder.GetString(), copy.GetString(),
                  static_cast<long>(error));
      failures += text;
      break;
    }
  }
  if (ok) {
    m_completed = true;
    if (!WriteOperationFile(workFolder + u"\\" + finishedVop + kFinishPartTail)) {
      ok = false;
      failures += GetFileError() + u"\n";
    }
  }
  // The commit: from here on the job is finished.
  if (ok && !WriteFinishNote(workFolder, plan, true)) {
    ok = false;
    failures += ErrorText(TranslateText(u"Unable to save the file."), note) + u"\n";
  }
  // The copies take their places and the working copies go (or, when the
  // finish failed before its commit, what it made goes); what could not is
  // carried out at the next start, and the user is told which. A note whose
  // rewrite failed after its rename is committed all the same.
  CString kept;
  const FinishRecovery did = noteWritten ? RecoverFinishNote(note, &kept, &sync) : FinishRecovery::kNothing;
  if (!ok && did != FinishRecovery::kFinished) {
    // Nothing is lost: the working files stay, the job stays unfinished
    // where it was, and nothing is queued.
    m_completed = false;
    m_name = originalName;
    if (did == FinishRecovery::kStands)
      failures += CString(TranslateText(u"Part copies stay until the next start:")) + u"\n" + kept;
    ReportFileError(failures, CString(u"Finish Job"));
    Save();
    return false;
  }
  if (did != FinishRecovery::kFinished)
    ReportFileError(u"The job " + m_name + u" is finished, but its working files below stay in " + workFolder +
                        u" until the next start puts them away:\n" + kept,
                    CString(u"Finish Job"));
  // The job is finished whether or not its package could be made; a
  // package that could not be made is never sent, and the user is told.
  for (const CString& job : sync.notQueued)
    ReportFileError(u"The finished job " + job + u" could not be packed for sync; it will not be sent.",
                    CString(u"Sync"));
  return true;
}
