#include "jobs/current/job_neighbours.h"

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "jobs/current/job.h"
#include "jobs/current/project.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/items/data_item_catalog.h"
#include "platform/window.h"
#include "records/resource_lists.h"

namespace {

JobMapServices g_map;
JobRateServices g_rate;
CurrentJobDialogs g_currentJobDialogs;

// The shapefile type of a point layer.
constexpr std::int32_t kPointShapes = 1;

CMapDocument* Document() { return GetMapDocument(); }

CLogLayer* ActiveLog() {
  CMapDocument* doc = Document();
  return doc ? dynamic_cast<CLogLayer*>(doc->GetActiveLogLayer()) : nullptr;
}

}  // namespace

void SetJobMapServices(JobMapServices services) { g_map = std::move(services); }
const JobMapServices& GetJobMapServices() { return g_map; }
void SetJobRateServices(JobRateServices services) { g_rate = std::move(services); }
const JobRateServices& GetJobRateServices() { return g_rate; }
void SetCurrentJobDialogs(CurrentJobDialogs dialogs) { g_currentJobDialogs = std::move(dialogs); }
const CurrentJobDialogs& GetCurrentJobDialogs() { return g_currentJobDialogs; }

CWnd* JobsMainWindow() { return AfxGetMainWnd(); }

void InstallJobMapServices() {
  InstallScope scope("InstallJobMapServices");
  JobMapServices s;
  s.hasBoundaryLayer = [] { return Document() && Document()->GetFieldBoundaryLayer(); };
  s.fieldAtGpsPosition = []() -> DWORD {
    CMapDocument* doc = Document();
    auto* boundary = doc ? dynamic_cast<CBoundaryLayer*>(doc->GetFieldBoundaryLayer()) : nullptr;
    return boundary ? static_cast<DWORD>(boundary->FindFieldAtGpsPosition()) : kRecordIdNone;
  };
  s.highlightField = [](DWORD fieldId) {
    CMapDocument* doc = Document();
    if (doc && doc->GetFieldBoundaryLayer())
      doc->GetFieldBoundaryLayer()->ShowObjectsById(static_cast<std::int32_t>(fieldId));
  };
  s.openBoundaryLayer = [](const CString& path) {
    CMapDocument* doc = Document();
    if (!doc) return false;
    auto* boundary = dynamic_cast<CBoundaryLayer*>(doc->OpenLayer(path, kLayerBoundary, nullptr, true, false, false));
    return boundary && boundary->LoadFieldRecords(JobsMainWindow());
  };
  s.activeLogCoveredArea = [](CQuantity& covered) {
    CLogLayer* log = ActiveLog();
    if (!log) return false;
    log->GetCoveredArea(covered);
    return true;
  };
  s.activeLogFolder = []() -> CString {
    CMapDocument* doc = Document();
    return doc && doc->GetActiveLogLayer() ? doc->GetActiveLogLayer()->GetFolder() : CString();
  };
  s.setActiveLogRegion = [](std::int32_t region) {
    if (CLogLayer* log = ActiveLog()) log->SetRegionId(region);
  };
  s.setLogMode = [](int mode) { return Document() && Document()->SetLogMode(mode); };
  s.setRateSource = [](int source) {
    if (Document()) Document()->SetRateSource(source);
  };
  s.newLogLayer = [](const CString& path, int layerType) {
    CMapDocument* doc = Document();
    if (!doc) return false;
    return doc->OpenLayer(path, layerType, JobsMainWindow(), false, false, true) != nullptr;
  };
  s.openLogLayer = [](const CString& path, int layerType, bool quiet) {
    CMapDocument* doc = Document();
    if (!doc) return false;
    CLayer* layer = doc->OpenLayer(path, layerType, JobsMainWindow(), quiet, false, true);
    return layer && layer->Load(JobsMainWindow(), false);
  };
  s.openSampleLayer = [](const CString& path) {
    CMapDocument* doc = Document();
    if (!doc || !FileExists(path.GetString())) return SampleLayerResult::kNotOpened;
    CLayer* layer = doc->OpenLayer(path, kLayerReadOnly, nullptr, true, false, false);
    if (!layer) return SampleLayerResult::kNotOpened;
    if (layer->m_shapeKind != kPointShapes) return SampleLayerResult::kNotPointShapefile;
    layer->SetWaypointLayer(true);
    layer->Load(JobsMainWindow(), false);
    const std::int32_t column = 1;
    layer->SetLabelColumns(&column, 1);
    if (auto* controller = dynamic_cast<CMapLogController*>(GetLogController())) controller->BindLayer(layer);
    return SampleLayerResult::kOpened;
  };
  s.openRateLayer = [](const CString& path) {
    CMapDocument* doc = Document();
    if (!doc) return false;
    CLayer* layer = doc->OpenLayer(path, kLayerRate, JobsMainWindow(), false, false, true);
    return layer && layer->Load(JobsMainWindow(), false);
  };
  s.prescriptionLayerPath = []() -> CString {
    CMapDocument* doc = Document();
    return doc && doc->GetPrescriptionLayer() ? doc->GetPrescriptionLayer()->GetFilePath() : CString();
  };
  s.openReadOnlyLayer = [](const CString& path) {
    CMapDocument* doc = Document();
    return doc && doc->OpenLayer(path, kLayerReadOnly, nullptr, true, false, false) != nullptr;
  };
  s.closeActiveLog = [] {
    if (Document()) Document()->CloseActiveLog();
  };
  s.closeAllLayers = [] {
    if (Document()) Document()->CloseAllLayers(false);
  };
  s.invalidateMainWindow = [] {
    if (CWnd* main = JobsMainWindow()) main->Invalidate(TRUE);
  };
  s.selectDisplayTemplate = [](int index) {
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SelectTemplate(index);
  };
  s.updateLogBar = [] {
    if (CLogBar* bar = GetLogBar()) bar->UpdateButtons(0, true);
  };
  s.runRateLayersDialog = [] {
    if (Document()) Document()->RunRateLayersDialog(0);
  };
  s.setupRateLayersForJob = [] {
    if (Document()) Document()->SetupRateLayersForJob();
  };
  SetJobMapServices(std::move(s));
  InstallDocumentJobServices();
}

void InstallDocumentJobServices() {
  InstallScope scope("InstallDocumentJobServices");
  DocumentServices d = GetDocumentServices();
  d.isJobOpen = [] { return GetCurrentJob() != nullptr; };
  d.jobLogPath = []() -> CString {
    CJob* job = GetCurrentJob();
    CProject* project = GetCurrentProject();
    if (!job || !project) return CString();
    return project->GetScoutingFolder() + u"\\" + job->MakeName() + u".vgp";
  };
  d.jobTemplateName = []() -> CString {
    CJob* job = GetCurrentJob();
    COperationTypeRecord* type = job ? job->GetOperationType() : nullptr;
    return type ? type->GetDesc() : CString();
  };
  d.jobLogCreated = [](CLayer& log) {
    CJob* job = GetCurrentJob();
    if (!job) return;
    job->SaveLastOpIds();
    job->Save();
    if (CJobRegion* region = job->GetCurrentRegion())
      if (auto* logLayer = dynamic_cast<CLogLayer*>(&log)) logLayer->SetRegionId(region->GetId());
  };
  d.jobFieldId = []() -> std::int32_t {
    CJob* job = GetCurrentJob();
    return job ? static_cast<std::int32_t>(job->GetFieldId()) : static_cast<std::int32_t>(kRecordIdNone);
  };
  d.chooseField = []() -> std::int32_t {
    CProject* project = GetCurrentProject();
    return static_cast<std::int32_t>(project ? project->ChooseField(true) : kRecordIdNone);
  };
  d.openProjectBoundaryLayer = [] {
    CProject* project = GetCurrentProject();
    return project && project->OpenBoundaryLayer();
  };
  d.backgroundsFolder = []() -> CString {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() ? project->GetBackgroundsFolder() : CString();
  };
  d.fieldDescription = [](std::int32_t fieldId) -> CString {
    CResourceLists* lists = GetCurrentProjectLists();
    CFieldRecord* field = lists ? lists->GetFieldList()->FindById(static_cast<DWORD>(fieldId)) : nullptr;
    return field ? field->GetDesc() : CString();
  };
  SetDocumentServices(std::move(d));
}
