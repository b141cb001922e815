#include "vra/real_time_job.h"

#include <utility>

#include "devices/device_types.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "devices/rate_channel.h"
#include "foundation/bus/message_bus.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/xml_numbers.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/file_browser_dialog.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "platform/files.h"
#include "platform/window.h"
#include "vra/dialogs/device_setup_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "vra/dialogs/real_time_job_sheet.h"
#include "vra/logo_splash_wnd.h"
#include "vra/rate_formula.h"
#include "vra/vra_log_controller.h"

namespace {

// The global job and its place on the bus.
class CRealTimeJobListener : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
};

std::unique_ptr<CRealTimeJob> g_job;
std::unique_ptr<CRealTimeJobListener> g_listener;

constexpr std::intptr_t kCloseAllLayers = 4;

bool CRealTimeJobListener::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  return g_job && g_job->OnBusMessage(message, code, data);
}

double Number(const CXmlNode* node, const char16_t* name, double def) { return ReadXmlNumber(node, name, def); }
void AddNumber(CXmlNode* node, const char16_t* name, double value) { AddXmlNumber(node, name, value); }

CString FolderOf(const CString& path) {
  const int slash = path.ReverseFind(u'\\');
  return slash > 0 ? path.Left(slash) : CString();
}

void MakeDocumentFolders() {
  GetMyDocumentsFolder();
  CreateDirectoryW(u"\\Storage Card\\My Documents", nullptr);
  CreateDirectoryW(u"\\Storage Card2\\My Documents", nullptr);
}

CString RtjFilter() {
  CString filter = TranslateText(u"#10054500:Real-Time Job");
  filter += u"|*.rtj||";
  return filter;
}

void ZoomToAll() { CMessageBus::Send(BusCommand, BusCmdZoom, 3); }

// The crop sensor driver's question: the vegetation index the job needs.
int RealTimeJobIndex() {
  CRealTimeJob* job = GetRealTimeJob();
  return job ? job->GetVegetationIndex() : -1;
}

// The Device Setups dialog choosing a sensor setup for a new job whose
// sensor is not a crop sensor yet; false when none was chosen.
bool ChooseSensorSetup(int& setupNumber) {
  int selection = setupNumber;
  const INT_PTR result = RunDeviceSetupsDialog(nullptr, &selection, kSetupListSensors, true, true);
  if (result != IDOK || selection < 0) return false;
  setupNumber = selection;
  return true;
}

// Opens the ".vop" as the current job; false (no current job left) when it
// cannot.
bool OpenRelatedJob(const CString& vopPath) {
  CJob* job = CreateCurrentJob();
  if (job && job->OpenFile(vopPath)) return true;
  DeleteCurrentJob();
  return false;
}

// The ".rtj" path of the current field job (beside its job file in its Jobs
// or Scouting folder); empty without a current job.
CString CurrentJobPath() {
  CJob* job = GetCurrentJob();
  if (!job) return CString();
  CString folder = job->GetJobFolder();
  if (!folder.IsEmpty() && folder.Right(1) != u"\\") folder += u"\\";
  return folder + job->MakeName() + u".rtj";
}

// After a new job's log layer was made: the current job saves its
// last-operation ids and its file, and the log takes its region's id.
void CurrentJobCreated() {
  CJob* job = GetCurrentJob();
  if (!job) return;
  job->SaveLastOpIds();
  job->Save();
  if (job->GetCurrentRegion()) job_map::SetActiveLogRegion(job->GetCurrentRegion()->GetId());
}

// The active log layer takes the current job's region id, when there is one.
void TagLogWithRegion() {
  CJob* job = GetCurrentJob();
  if (job && job->GetCurrentRegion()) job_map::SetActiveLogRegion(job->GetCurrentRegion()->GetId());
}

}  // namespace


// ---- global slot

CRealTimeJob* CreateRealTimeJob() {
  g_job.reset();
  g_job = std::make_unique<CRealTimeJob>();
  if (!g_listener) g_listener = std::make_unique<CRealTimeJobListener>();
  return g_job.get();
}

CRealTimeJob* GetRealTimeJob() { return g_job.get(); }

void CloseRealTimeJob() {
  if (!g_job) return;
  if (CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary()) library->RemoveJobFormulas();
  g_job.reset();
  g_listener.reset();
}

// ---- the job

int CRealTimeJob::GetVegetationIndex() const {
  const auto* algorithm = dynamic_cast<const CCropAlgorithm*>(m_formula);
  return algorithm ? algorithm->vegIndex : kVegIndexNdvi;
}

bool CRealTimeJob::SetFormula(const CRateFormula* formula, bool quiet) {
  if (!formula) {
    m_formula = nullptr;
    m_curveBuilt = false;
    return true;
  }
  if (m_sensorType == kCropSensorSystemType) {
    if (const auto* algorithm = dynamic_cast<const CCropAlgorithm*>(formula)) {
      CString reason;
      if (!m_curve.BuildFromAlgorithm(algorithm, &reason)) {
        if (quiet) {
          m_formula = formula;
          m_curveBuilt = false;
        } else {
          MessageBoxW(nullptr, reason.GetString(), TranslateText(u"#10054501:Real-Time Job"),
                      MB_OK | MB_ICONEXCLAMATION);
        }
        return false;
      }
      m_curveBuilt = true;
    } else if (const auto* custom = dynamic_cast<const CCustomFormula*>(formula)) {
      // A table of product rates fixes the product type, however the job got
      // it (its file, the last formula, the set-up sheet): a weight per area
      // is a granular product, any other rate a liquid one, so the rate goes
      // out in the units it was written in and the limits are in them too.
      if (custom->unitsOfProduct && custom->AreUnitsValid()) {
        const int unit = custom->GetNumeratorUnitId();
        m_curve.productType = unit == static_cast<int>(unit_ids::kKilogram) || unit == static_cast<int>(unit_ids::kPound)
                                  ? kProductGranular
                                  : kProductLiquid;
      }
      m_curve.BuildFromTable(custom);
      m_curveBuilt = true;
    }
  }
  m_formula = formula;
  return true;
}

double CRealTimeJob::GetTargetRate(double v) const {
  if (!m_formula) return -1.0;
  if (m_sensorType == kCropSensorSystemType) return m_curveBuilt ? m_curve.GetTarget(v) : -1.0;
  const auto* custom = dynamic_cast<const CCustomFormula*>(m_formula);
  if (!custom) return -1.0;
  const std::vector<FormulaBreak>& breaks = custom->GetBreaks();
  if (breaks.empty()) return -1.0;
  const FormulaBreak* previous = nullptr;
  const FormulaBreak* current = nullptr;
  custom->FindBreaks(v, previous, current);
  if (current->IsUnset() || !custom->interpolated || !previous || v == current->value) return current->rate;
  double d = current->value - previous->value;
  RoundToDecimals(d, 3);
  d *= 0.2;
  const double r = (current->rate - previous->rate) * 0.2;
  for (int k = 1; k <= 5; ++k) {
    if (v <= previous->value + k * d) return previous->rate + k * r;
  }
  return -1.0;
}

bool CRealTimeJob::Save() {
  CXmlDocument doc;
  CXmlNode* top = doc.GetRoot()->AddChild(u"RTJ");
  top->AddLongValue(u"Sensor", m_sensorType, false);
  if (m_sensorType == kCropSensorSystemType) {
    AddNumber(top, u"RefMin", m_curve.referenceMinimum);
    AddNumber(top, u"NonRef", m_curve.nonReference);
    AddNumber(top, u"RefAvg", m_curve.referenceAverage);
    AddNumber(top, u"RefMax", m_curve.referenceMaximum);
    top->AddLongValue(u"GDD", m_curve.gdd, false);
    AddNumber(top, u"NUE", m_curve.nue);
    AddNumber(top, u"Npre", m_curve.npre);
    AddNumber(top, u"MaxYield", m_curve.maxYield);
    AddNumber(top, u"Npercent", m_curve.npercent);
    top->AddLongValue(u"ProdType", m_curve.productType, false);
    AddNumber(top, u"DualBoom", m_curve.dualBoomRate);
    AddNumber(top, u"MinRate", m_curve.GetMinRate().ConvertTo(unit_ids::kKilogram, unit_ids::kHectare).GetValue());
    AddNumber(top, u"MaxRate", m_curve.GetMaxRate().ConvertTo(unit_ids::kKilogram, unit_ids::kHectare).GetValue());
  }
  CXmlNode* formula = top->AddChild(u"Formula");
  if (m_formula) WriteStoredFormula(formula, *m_formula, true);
  if (m_useRxMap && !m_rxMapPath.IsEmpty()) {
    top->AddValue(u"RxMap", m_rxMapPath.GetString(), false);
    top->AddLongValue(u"RxColumn", m_rxColumn, false);
    top->AddLongValue(u"RxType", m_rxKind, false);
  }
  return doc.Save(m_filePath, true);
}

bool CRealTimeJob::Load(const CString& path) {
  m_filePath = path;
  CXmlDocument doc;
  // A file that does not parse (cut short, damaged) is unreadable: none of
  // it is taken, so no setting of the job comes from half a file.
  if (!doc.Load(path)) return false;
  const CXmlNode* top = doc.GetRoot()->FindChild(u"RTJ");
  if (!top) return false;
  m_sensorType = ReadXmlInteger(top, u"Sensor", -1);
  if (m_sensorType == kCropSensorSystemType) {
    m_curve.nonReference = Number(top, u"NonRef", 0.0);
    m_curve.referenceMinimum = Number(top, u"RefMin", 0.0);
    m_curve.referenceAverage = Number(top, u"RefAvg", 0.0);
    m_curve.referenceMaximum = Number(top, u"RefMax", 0.0);
    m_curve.gdd = ReadXmlInteger(top, u"GDD", 0);
    m_curve.nue = Number(top, u"NUE", 0.0);
    m_curve.npre = Number(top, u"Npre", 0.0);
    m_curve.maxYield = Number(top, u"MaxYield", 0.0);
    m_curve.npercent = Number(top, u"Npercent", 0.0);
    // A product type the job cannot have leaves the one of the settings.
    const int productType = ReadXmlInteger(top, u"ProdType", m_curve.productType);
    if (productType == kProductLiquid || productType == kProductGranular) m_curve.productType = productType;
    m_curve.dualBoomRate = Number(top, u"DualBoom", 0.0);
    m_curve.SetStoredMinRate(Number(top, u"MinRate", 0.0));
    m_curve.SetStoredMaxRate(Number(top, u"MaxRate", 0.0));
  }
  if (CCropAlgorithmLibrary* library = GetCropAlgorithmLibrary()) {
    // A formula the library does not hold comes along with the job.
    CRateFormula* added = nullptr;
    if (const CRateFormula* entry = library->FindStoredFormula(top->FindChild(u"Formula"), &added)) {
      if (added) m_addedFormula = added;
      SetFormula(entry, true);
      if (entry->IsCropAlgorithm()) m_curve.ComputeResponseIndex();
    }
  }
  m_rxMapPath = top->GetValue(u"RxMap", CString());
  if (!m_rxMapPath.IsEmpty() && !FileExists(m_rxMapPath.GetString())) m_rxMapPath.Empty();
  if (!m_rxMapPath.IsEmpty()) {
    m_rxColumn = ReadXmlInteger(top, u"RxColumn", -1);
    m_rxKind = ReadXmlInteger(top, u"RxType", 0);
  } else {
    m_rxColumn = -1;
  }
  return true;
}

bool CRealTimeJob::OpenRxMap(CWnd* parent) {
  CMapDocument* doc = GetMapDocument();
  const BatchServices& prompts = GetBatchServices();
  CString path;
  if (!doc || !prompts.promptLayerFile || !prompts.promptLayerFile(parent, kLayerRate, path)) return false;
  doc->OpenLayer(path, kLayerRate, parent, false, true, false);
  CLayer* layer = doc->GetPrescriptionLayer();
  if (!layer) return false;
  m_rxMapPath = layer->GetFilePath();
  m_rxColumn = layer->m_rateColumns[0];
  return true;
}

bool CRealTimeJob::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  const bool closing = message == BusApp && code == BusAppClosing;
  const bool closeAll = message == BusCommand && code == BusCmdFile && data == kCloseAllLayers;
  if ((closing || closeAll) && GetRealTimeJob()) CloseRealTimeJob();
  return false;
}

bool CRealTimeJob::CreateNew(CWnd* parent) {
  MakeDocumentFolders();
  CAppSettings* settings = GetAppSettings();
  CMapDocument* doc = GetMapDocument();
  CString path = CurrentJobPath();
  const bool withJob = !path.IsEmpty();
  bool result = false;
  auto finish = [&](bool ok) {
    if (doc && (!ok || !doc->GetActiveLogLayer())) {
      doc->SetLogMode(0);
      doc->SetRateSource(0);
      ok = false;
    }
    if (ok && doc) doc->LoadAllLayers();
    ZoomToAll();
    return ok;
  };
  if (!withJob) {
    if (!PromptSaveFile(path, RtjFilter(), settings->m_userPrefs.m_FileDir, CString(), parent)) return finish(false);
  }
  path = PathWithoutExtension(path) + u".rtj";
  if (FileExists(path.GetString()) && !AskToOverwrite(parent, path)) return finish(false);
  if (!doc || !doc->SetLogMode(2)) return finish(false);
  doc->SetRateSource(kRateSourceRealTime);

  int setupNumber = settings->m_rateLogging.m_DefaultRTSensor;
  bool chosen = false;
  if (setupNumber != -1) {
    ControllerSetup setup;
    setup.setupNumber = setupNumber;
    setup.Load();
    m_sensorType = setup.controllerType;
    chosen = true;
  }
  if (m_sensorType < 0 || !IsCropSensorType(m_sensorType)) {
    if (!ChooseSensorSetup(setupNumber)) return finish(false);
    ControllerSetup setup;
    setup.setupNumber = setupNumber;
    setup.Load();
    m_sensorType = setup.controllerType;
    chosen = true;
  }
  if (chosen) {
    settings->m_rateLogging.m_SensorSetup = setupNumber;
    SaveAppSettings();
  }
  if (m_sensorType == kCropSensorSystemType) ShowCropSensorLogo();
  if (CRateFormula* last = ReadLastFormula()) {
    SetFormula(last, true);
    m_curve.ComputeResponseIndex();
  }
  if (!RunRealTimeJobSetup(*this, setupNumber)) return finish(false);
  if (m_useRxMap) m_useRxMap = OpenRxMap(parent);
  m_filePath = path;
  const CString logPath = PathWithoutExtension(path) + u".vgp";
  if (!doc->NewLogLayer(parent, logPath)) return finish(false);
  // The new log must exist and load: one whose file could not be made (a
  // folder that cannot be written) was reported when it was made, and the
  // job is neither started on it nor written.
  CLayer* log = doc->GetActiveLogLayer();
  const bool logExists = FileExists(logPath.GetString());
  const DWORD lookError = logExists ? 0 : GetLastError();
  if (!log || !logExists || !log->Load(parent, false)) {
    // A log that was made but could not be looked for (its folder could not
    // be listed) was not reported when it was made: the user hears it here.
    if (log && !logExists && lookError != ERROR_FILE_NOT_FOUND && lookError != ERROR_PATH_NOT_FOUND) {
      CString text;
      text.Format(u"%s\n%s: %ld", TranslateText(u"Unable to open the new log file."), logPath.GetString(),
                  static_cast<long>(lookError));
      ReportFileError(text, CString(TranslateText(u"#10054501:Real-Time Job")));
    }
    if (log) {
      log->SetKeepsSettings(false);  // a log that has no file keeps no settings beside it
      doc->CloseActiveLog(parent);
    }
    return finish(false);
  }
  Save();
  if (withJob) {
    CurrentJobCreated();
  } else {
    settings->m_userPrefs.m_FileDir = FolderOf(path);
  }
  result = doc->GetActiveLogLayer() != nullptr;
  return finish(result);
}

bool CRealTimeJob::OpenFile(bool openRelatedFiles, CWnd* parent) {
  MakeDocumentFolders();
  CAppSettings* settings = GetAppSettings();
  CMapDocument* doc = GetMapDocument();
  auto finish = [&](bool ok) {
    if (ok && doc) doc->LoadAllLayers();
    ZoomToAll();
    return ok;
  };
  CString path = CurrentJobPath();
  if (path.IsEmpty()) {
    if (!PromptOpenFile(path, RtjFilter(), settings->m_userPrefs.m_FileDir, CString(), parent)) return finish(false);
    settings->m_userPrefs.m_FileDir = FolderOf(path);
  }
  if (!doc || !doc->SetLogMode(2)) return finish(false);
  doc->SetRateSource(kRateSourceRealTime);
  if (!Load(path)) return finish(false);
  if (openRelatedFiles) {
    const CString base = path.Left(path.GetLength() - 4);
    const CString logPath = base + u".vgp";
    if (FileExists(logPath.GetString())) doc->OpenLayer(logPath, kLayerRequestAsApplied, parent, false, true, false);
    const CString vopPath = base + u".vop";
    if (FileExists(vopPath.GetString())) {
      if (!OpenRelatedJob(vopPath)) return finish(false);
    }
    if (doc->GetActiveLogLayer()) TagLogWithRegion();
  }
  if (!m_rxMapPath.IsEmpty()) {
    if (MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr,
                    TranslateText(u"#10054503:There is a prescription map associated with this job. Would you like "
                                  u"to load this map?"),
                    TranslateText(u"#10054504:Load Rx Map"), MB_YESNO) == IDYES) {
      doc->OpenLayer(m_rxMapPath, kLayerRate, parent, false, true, false);
      CLayer* layer = doc->GetPrescriptionLayer();
      if (layer) {
        m_rxColumn = layer->m_rateColumns[0];
        m_useRxMap = true;
      } else {
        m_rxColumn = -1;
        m_useRxMap = false;
      }
    } else {
      m_rxColumn = -1;
      m_useRxMap = false;
      m_rxMapPath.Empty();
    }
  }
  return finish(true);
}

// ---- installation

void InstallRealTimeJobs() {
  InstallScope scope("InstallRealTimeJobs");
  SetCropSensorJobIndexSource(&RealTimeJobIndex);
  JobRateServices rate = GetJobRateServices();
  rate.startRealTimeJob = [](bool newJob) {
    CRealTimeJob* job = CreateRealTimeJob();
    return job && (newJob ? job->CreateNew() : job->OpenFile(false));
  };
  rate.closeRealTimeJob = [] { CloseRealTimeJob(); };
  SetJobRateServices(std::move(rate));
}
