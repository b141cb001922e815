/*
 * Carries the job code's requests to the map document, log controller, log bar and item catalog,
 * and gives the document its answers about the current job and project. The job_map functions look
 * up the document on each call instead of keeping a pointer, and without one they do nothing or
 * return false, an empty string, kRecordIdNone or kNotOpened. In the other direction,
 * InstallDocumentJobServices fills the document's service table with callbacks that capture
 * nothing and look up the job and project when called, so they stay usable as jobs come and go.
 * The rate services and the job dialogs sit in two slots that are replaced whole.
 */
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

JobRateServices g_rate;
CurrentJobDialogs g_currentJobDialogs;

// The shapefile type of a point layer.
constexpr std::int32_t kPointShapes = 1;

CMapDocument* Document() { return GetMapDocument(); }

// Null without a document, without an active log layer, or when that layer is not a CLogLayer;
// dynamic_cast passes a null pointer through as null.
CLogLayer* ActiveLog() {
  CMapDocument* doc = Document();
  return doc ? dynamic_cast<CLogLayer*>(doc->GetActiveLogLayer()) : nullptr;
}

}  // namespace

void SetJobRateServices(JobRateServices services) { g_rate = std::move(services); }
const JobRateServices& GetJobRateServices() { return g_rate; }
void SetCurrentJobDialogs(CurrentJobDialogs dialogs) { g_currentJobDialogs = std::move(dialogs); }
const CurrentJobDialogs& GetCurrentJobDialogs() { return g_currentJobDialogs; }

CWnd* JobsMainWindow() { return AfxGetMainWnd(); }

namespace job_map {

bool HasBoundaryLayer() { return Document() && Document()->GetFieldBoundaryLayer(); }

// kRecordIdNone here also covers a boundary layer that is not a CBoundaryLayer.
DWORD FieldAtGpsPosition() {
  CMapDocument* doc = Document();
  auto* boundary = doc ? dynamic_cast<CBoundaryLayer*>(doc->GetFieldBoundaryLayer()) : nullptr;
  return boundary ? static_cast<DWORD>(boundary->FindFieldAtGpsPosition()) : kRecordIdNone;
}

void HighlightField(DWORD fieldId) {
  CMapDocument* doc = Document();
  if (doc && doc->GetFieldBoundaryLayer())
    doc->GetFieldBoundaryLayer()->ShowObjectsById(static_cast<std::int32_t>(fieldId));
}

// True needs both steps: the layer opens as a CBoundaryLayer and its field records load.
bool OpenBoundaryLayer(const CString& path) {
  CMapDocument* doc = Document();
  if (!doc) return false;
  auto* boundary = dynamic_cast<CBoundaryLayer*>(doc->OpenLayer(path, kLayerBoundary, nullptr, true, false, false));
  return boundary && boundary->LoadFieldRecords(JobsMainWindow());
}

// On false, covered is left untouched, so the caller must test the result before using the value.
bool ActiveLogCoveredArea(CQuantity& covered) {
  CLogLayer* log = ActiveLog();
  if (!log) return false;
  log->GetCoveredArea(covered);
  return true;
}

// Works on the layer as the document returns it, without the CLogLayer cast, so any kind of active
// log layer yields its folder.
CString ActiveLogFolder() {
  CMapDocument* doc = Document();
  return doc && doc->GetActiveLogLayer() ? doc->GetActiveLogLayer()->GetFolder() : CString();
}

void SetActiveLogRegion(std::int32_t region) {
  if (CLogLayer* log = ActiveLog()) log->SetRegionId(region);
}

bool SetLogMode(int mode) { return Document() && Document()->SetLogMode(mode); }

void SetRateSource(int source) {
  if (Document()) Document()->SetRateSource(source);
}

// Succeeds as soon as the layer is opened; unlike OpenLogLayer it does not call Load.
bool NewLogLayer(const CString& path, int layerType) {
  CMapDocument* doc = Document();
  return doc && doc->OpenLayer(path, layerType, JobsMainWindow(), false, false, true) != nullptr;
}

bool OpenLogLayer(const CString& path, int layerType, bool quiet) {
  CMapDocument* doc = Document();
  if (!doc) return false;
  CLayer* layer = doc->OpenLayer(path, layerType, JobsMainWindow(), quiet, false, true);
  return layer && layer->Load(JobsMainWindow(), false);
}

// The checks run from cheap to costly: a missing file is turned away before the document is asked
// to open it, and the shape kind can be read only from an opened layer. A layer of another shape
// kind returns before it is marked for waypoints, loaded, labelled or bound to the log controller.
SampleLayerResult OpenSampleLayer(const CString& path) {
  CMapDocument* doc = Document();
  if (!doc || !FileExists(path.GetString())) return SampleLayerResult::kNotOpened;
  CLayer* layer = doc->OpenLayer(path, kLayerReadOnly, nullptr, true, false, false);
  if (!layer) return SampleLayerResult::kNotOpened;
  if (layer->m_shapeKind != kPointShapes) return SampleLayerResult::kNotPointShapefile;
  layer->SetWaypointLayer(true);
  layer->Load(JobsMainWindow(), false);
  // SetLabelColumns takes an address and a count, so this one variable serves as an array of
  // length 1.
  const std::int32_t column = 1;
  layer->SetLabelColumns(&column, 1);
  // Binding is skipped when the log controller is absent or of another type; the result is still
  // kOpened.
  if (auto* controller = dynamic_cast<CMapLogController*>(GetLogController())) controller->BindLayer(layer);
  return SampleLayerResult::kOpened;
}

bool OpenRateLayer(const CString& path) {
  CMapDocument* doc = Document();
  if (!doc) return false;
  CLayer* layer = doc->OpenLayer(path, kLayerRate, JobsMainWindow(), false, false, true);
  return layer && layer->Load(JobsMainWindow(), false);
}

void RunRateLayersDialog() {
  if (Document()) Document()->RunRateLayersDialog(0);
}

void SetupRateLayersForJob() {
  if (Document()) Document()->SetupRateLayersForJob();
}

CString PrescriptionLayerPath() {
  CMapDocument* doc = Document();
  return doc && doc->GetPrescriptionLayer() ? doc->GetPrescriptionLayer()->GetFilePath() : CString();
}

bool OpenReadOnlyLayer(const CString& path) {
  CMapDocument* doc = Document();
  return doc && doc->OpenLayer(path, kLayerReadOnly, nullptr, true, false, false) != nullptr;
}

void CloseActiveLog() {
  if (Document()) Document()->CloseActiveLog();
}

void CloseAllLayers() {
  if (Document()) Document()->CloseAllLayers(false);
}

void InvalidateMainWindow() {
  if (CWnd* main = JobsMainWindow()) main->Invalidate(TRUE);
}

void SelectDisplayTemplate(int index) {
  if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SelectTemplate(index);
}

void UpdateLogBar() {
  if (CLogBar* bar = GetLogBar()) bar->UpdateButtons(0, true);
}

}  // namespace job_map

// Starts from a copy of the services now installed and overwrites only the slots assigned below,
// so the others keep their callbacks when the table is put back.
void InstallDocumentJobServices() {
  InstallScope scope("InstallDocumentJobServices");
  DocumentServices d = GetDocumentServices();
  d.isJobOpen = [] { return GetCurrentJob() != nullptr; };
  // Needs both a job and a project. MakeName also stores the name it builds on a job that has not
  // started, so asking for the path can rename such a job. A name of "A_B" gives "A_B.vgp" in the
  // scouting folder.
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
  // The last operation ids are saved before the job file is written. The new log then gets the
  // current region's id, so that it matches the job's operation; this is skipped when the job has
  // no current region or the layer is not a CLogLayer.
  d.jobLogCreated = [](CLayer& log) {
    CJob* job = GetCurrentJob();
    if (!job) return;
    job->SaveLastOpIds();
    job->Save();
    if (CJobRegion* region = job->GetCurrentRegion())
      if (auto* logLayer = dynamic_cast<CLogLayer*>(&log)) logLayer->SetRegionId(region->GetId());
  };
  // The document handles field ids as signed numbers, so kRecordIdNone is cast in the same way as
  // a real id.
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
  // A project that exists but is not loaded counts as none.
  d.backgroundsFolder = []() -> CString {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() ? project->GetBackgroundsFolder() : CString();
  };
  // The cast back to DWORD undoes the signed form used by the document: id 4294967295 travels as
  // -1 and is looked up as 4294967295 again. An unknown id, or no project lists, gives an empty
  // description.
  d.fieldDescription = [](std::int32_t fieldId) -> CString {
    CResourceLists* lists = GetCurrentProjectLists();
    CFieldRecord* field = lists ? lists->GetFieldList()->FindById(static_cast<DWORD>(fieldId)) : nullptr;
    return field ? field->GetDesc() : CString();
  };
  SetDocumentServices(std::move(d));
}
