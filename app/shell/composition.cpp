/*
 * Connects lower subsystems to higher ones by filling hooks, and keeps a table through which those
 * hooks can be read, replaced, listed and put back. InstallProgramHooks fills the hooks whose
 * answers come from the current job, project, map view and templates; they look these objects up
 * when called, not when installed. GetSeamTable builds the rows once, and a row is then known by
 * its index. RunInstallStep saves every row, runs a step and records the rows that differ.
 * UndoInstallStepsAfter takes those records from the back and restores what the rows held.
 */
#include "app/shell/composition.h"

#include <functional>
#include <memory>

#include "app/shell/plotmark_view.h"
#include "app/shell/settings/logging_pages.h"
#include "exchange/grid/sample_grid_tool.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/page/job_page.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_screen_hooks.h"
#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "mapdoc/templates/attribute_template.h"
#include "mapview/map_view_links.h"
#include "mapview/page/map_page.h"
#include "positioning/gps/implement_switch.h"
#include "positioning/gps/laser_range_finder.h"
#include "records/resource_lists.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "exchange/attributes/properties_dlg.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/records/record.h"
#include "foundation/records/units.h"
#include "guidance/manager/guidance_dialogs.h"
#include "mapdoc/legend/legend.h"
#include "mapdoc/objects/object_services.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "vra/dialogs/device_setups_dlg.h"
#include "sync/location_link.h"
#include "sync/sync_status_dlg.h"
#include "vra/real_time_job.h"
#include "vra/vra_log_controller.h"
#include "devices/rate_channel.h"
#include "jobs/opfile/job_hooks.h"
#include "records/record_editors.h"
#include "foundation/text/tr.h"

namespace {

// The current project's lists, when a project is open.
CResourceLists* ProjectLists() {
  // Null both without a project object and with one that is not loaded, so callers need a single
  // test before they use the lists.
  CProject* project = GetCurrentProject();
  return project && project->IsLoaded() ? project->GetResourceLists() : nullptr;
}

// ---- the job and the project, as the map document, the log files and the sample grid see them

void InstallProjectHooks() {
  // Opened before the first setter, because the hooks filled while it lives are credited to this
  // name in the table.
  InstallScope scope("InstallProjectHooks");
  // The boundary writer writes the fields in the order of the Fields list.
  SetFieldListSource([](std::vector<std::int32_t>& ids) {
    CResourceLists* lists = ProjectLists();
    if (!lists) return false;
    // Cleared only once the lists are known, so a false answer leaves the caller's ids untouched.
    ids.clear();
    // Records without an id are skipped and the rest keep the list's order. An empty list still
    // answers true with no ids, which differs from having no project.
    for (CRecord* record : lists->GetFieldList()->GetRecords())
      if (record->HasId()) ids.push_back(static_cast<std::int32_t>(record->GetId()));
    return true;
  });
  // The Field, Farm and Client rows of a field polygon's Properties.
  SetFieldRecordLookup([](std::int32_t fieldRecordId, FieldRecordRows& rows) {
    CResourceLists* lists = ProjectLists();
    // The map document carries record ids as signed 32-bit numbers and the lists look them up as
    // DWORD. The cast keeps the bits: an id of 3000000000 carried as -1294967296 becomes
    // 3000000000 again.
    CFieldRecord* field = lists ? lists->GetFieldList()->FindById(static_cast<DWORD>(fieldRecordId)) : nullptr;
    // An unknown id or an unloaded project leaves rows as the caller passed them.
    if (!field) return false;
    rows.area = field->GetArea();
    rows.field = field->GetDesc();
    rows.farm = field->GetFarmName();
    rows.client = field->GetClientName();
    return true;
  });
  SetFieldLayersQuery([] {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() && project->HasBackgroundsXml();
  });
  // A new log's header names the open job.
  SetLogJobIdHook([](std::uint32_t& jobId) {
    CJob* job = GetCurrentJob();
    // An open job is not enough: the project's lists must be there too. Otherwise jobId keeps its
    // old value and the answer is false.
    if (!job || !ProjectLists()) return false;
    jobId = job->GetJobId();
    return true;
  });
  // Field History from the field polygon's menu; the other codes go on to
  // the handlers installed before (the sample grid's Grid Area).
  DocumentServices documents = GetDocumentServices();
  // The capture copies the earlier handler before the assignment replaces it, so the handlers form
  // a chain. Installing without undoing first would put this handler around itself; the other
  // codes would still reach the earlier one, through one more call.
  documents.fieldBoundaryCommand = [previous = documents.fieldBoundaryCommand](int code, std::intptr_t data) {
    if (code != kFieldBoundaryHistory) {
      if (previous) previous(code, data);
      return;
    }
    // For the history code, data is the address of a CMapObjectSelection; other codes may give it
    // another meaning, so the cast must stay below the test of the code. Only the first selected
    // object counts. Zero, an empty selection or a first object of another type gives a null
    // field.
    const auto* selection = reinterpret_cast<const CMapObjectSelection*>(data);
    auto* field = selection && !selection->empty() ? dynamic_cast<CFieldObject*>(selection->front()) : nullptr;
    // The project is asked for last, so EnsureProjectOpen is not called when there is no field
    // whose history could be shown.
    if (!field || !EnsureProjectOpen()) return;
    CFieldHistoryDlg dialog(AfxGetMainWnd(), static_cast<DWORD>(field->fieldRecordId));
    dialog.DoModal();
  };
  // The label columns of a layer: the Text Display dialog.
  documents.runLabelDialog = [](CWnd* parent, const CString& table, std::int32_t offered, std::int32_t* columns,
                                bool& opaque) {
    // The dialog works on its own array of kMaxItems + 1 entries, since its limit and the layer's
    // kMaxLabelColumns are separate constants.
    int chosen[CTextDisplayDlg::kMaxItems + 1];
    // Entries beyond the layer's columns become -1. If kMaxLabelColumns were 5 and kMaxItems 8,
    // entries 0 to 4 would be copied and 5 to 8 set to -1.
    for (int i = 0; i <= CTextDisplayDlg::kMaxItems; ++i) chosen[i] = i < kMaxLabelColumns ? columns[i] : -1;
    CTextDisplayDlg dialog(parent, table, static_cast<DWORD>(offered), chosen, &opaque);
    // Any answer but OK returns before the copy back, so the caller's columns stay as they were.
    if (dialog.DoModal() != IDOK) return false;
    // The bound is tested the other way round here: columns the dialog has no item for are set to
    // -1, so chosen is not read past the dialog's items.
    for (int i = 0; i < kMaxLabelColumns; ++i) columns[i] = i < CTextDisplayDlg::kMaxItems ? chosen[i] : -1;
    // The caller's array needs kMaxLabelColumns + 1 elements; the last one is -1 after every OK.
    columns[kMaxLabelColumns] = -1;
    return true;
  };
  documents.convertTextLog = [](const CString& gplPath) -> CString {
    CMapDocument* document = GetMapDocument();
    // An empty path tells the caller that there was no document to convert the log.
    return document ? document->ConvertTextLog(gplPath) : CString();
  };
  // The lines above changed a local copy. The new members take effect here together, and the
  // members not named above go back as they were read.
  SetDocumentServices(std::move(documents));

  // Starts from a new struct and not from the installed one, unlike the document and batch
  // services. The setter therefore replaces the whole group, and a member added to the struct must
  // also be set here or it loses what was installed.
  SampleGridJobHooks grid;
  grid.jobBaseName = []() -> CString {
    CJob* job = GetCurrentJob();
    // The job's folder joined with the name the job makes; empty when no job is open.
    return job ? JoinPath(job->GetJobFolder(), job->MakeName()) : CString();
  };
  grid.addLayerFile = [](const CString& file) {
    // Without an open job the file is not added to anything, and the caller is not told.
    if (CJob* job = GetCurrentJob()) job->AddLayerFile(file);
  };
  grid.setSampleLayerFile = [](const CString& file) {
    if (CJob* job = GetCurrentJob()) job->SetSampleLayerFile(file);
  };
  grid.fieldName = [](std::int32_t fieldRecordId) -> CString {
    CResourceLists* lists = ProjectLists();
    CFieldRecord* field = lists ? lists->GetFieldList()->FindById(static_cast<DWORD>(fieldRecordId)) : nullptr;
    return field ? field->GetDesc() : CString();
  };
  grid.scoutingFolder = []() -> CString {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() ? project->GetScoutingFolder() : CString();
  };
  SetSampleGridJobHooks(std::move(grid));

  // Read, changed and set back, so that the batch hooks not named here keep their values.
  BatchServices batch = GetBatchServices();
  batch.promptLayerFile = [](CWnd* parent, int requestCode, CString& path) {
    CMapDocument* document = GetMapDocument();
    // False when there is no map document, the same answer as when PromptLayerFile itself returns
    // false; path is then left alone.
    return document && document->PromptLayerFile(parent, requestCode, path);
  };
  batch.applyTemplate = [](const CString& templateName, const CString& attributeTable) {
    ApplyAttributeTemplate(templateName, attributeTable);
  };
  SetBatchServices(std::move(batch));
}

// The Sync Status dialog switches projects through this.
class CProgramSyncProjectHost : public CSyncProjectHost {
 public:
  CString OpenProjectName() override {
    CProject* project = GetCurrentProject();
    return project && project->IsLoaded() ? project->GetProjectName() : CString();
  }
  CString ProjectDisplayName() override {
    // Needs only a project object, while OpenProjectName also needs it loaded. A project that is
    // not loaded can thus have a display name here and an empty open name.
    CProject* project = GetCurrentProject();
    return project ? project->GetDisplayName() : CString();
  }
  bool IsJobOpen() override { return GetCurrentJob() != nullptr; }
  void CloseProject() override {
    if (CProject* project = GetCurrentProject()) project->Close();
  }
  // Opens on the current CProject object and makes no new one, so without such an object the
  // answer is false.
  bool OpenProject(const CString& rootFolder, const CString& projectName) override {
    CProject* project = GetCurrentProject();
    return project && project->Open(rootFolder, projectName);
  }
};

// ---- the map view, the logging controllers and the vehicle-location link

void InstallMapHooks() {
  InstallScope scope("InstallMapHooks");
  VraLogServices vra = GetVraLogServices();
  vra.buildRateLogMenu = [](int mode, bool cropSensorSystem) {
    // The view is looked up at each call, so the hook follows a change of main view and does
    // nothing while there is none.
    if (CPlotmarkView* view = GetMainView()) view->BuildRateLogMenu(mode, cropSensorSystem);
  };
  vra.setLinkRate = [](double rate) { GetLocationLink().SetRate(rate); };
  vra.invalidateMap = [] {
    // The test of the handle matters: InvalidateRect with a null window invalidates all windows,
    // not just the map.
    if (HWND canvas = GetMapCanvasWindow()) InvalidateRect(canvas, nullptr, TRUE);
  };
  // Nothing here keeps the new driver, so it belongs to whoever called the hook.
  vra.makeStatusDriver = []() -> CVerdaluxDriver* { return new CVerdaluxDriver(); };
  SetVraLogServices(std::move(vra));

  LogControllerServices logging = GetLogControllerServices();
  logging.showImplementState = [](bool on) {
    CMapPage* page = GetMapPage();
    if (!page) return;
    CMapDocument* document = GetMapDocument();
    // The cast is null for a controller of another type and also for no controller at all, so rate
    // is true only while a CVraLogController is the document's log controller.
    const bool rate = document && dynamic_cast<CVraLogController*>(document->GetLogController()) != nullptr;
    page->ShowImplementState(on, true, rate);
  };
  SetLogControllerServices(std::move(logging));

  // Assigned in place, without the copy and set call used for the services above. This relies on
  // GetMapCanvasLinks returning a reference; with a copy the assignment would be lost.
  GetMapCanvasLinks().setLinkPosition = [](double latitude, double longitude, double speedKmh, int heading) {
    GetLocationLink().SetPosition(latitude, longitude, speedKmh, heading);
  };

  // Also assigned in place, so the page's other services are not touched.
  GetMapPageServices().runOffsetDialog = [](CWnd* parent) {
    COffsetDlg dialog(parent);
    dialog.DoModal();
  };

  // Static because the setter receives only its address: a local object would be gone when this
  // function returns. Later calls pass the same object again.
  static CProgramSyncProjectHost syncHost;
  SetSyncProjectHost(&syncHost);
}

// A new operation type finds or adds the attribute template of its name,
// which the user is offered to edit, and the templates are saved.
void InstallOperationTypeHook() {
  InstallScope scope("InstallOperationTypeHook");
  SetOperationTypeAddedHook([](const CString& name, CWnd*) {
    CTemplateStore* templates = GetAttributeTemplates();
    // Without a template store the new operation type simply gets no template.
    if (!templates) return;
    FindOrAddTemplateOfferingToEdit(*templates, name);
    // Saved on every call, also when the template already existed or the user changed nothing.
    templates->Save();
  });
}

}  // namespace

void InstallProgramHooks() {
  // The three functions open scopes of their own and the innermost name counts, so their rows bear
  // those names. This one would name only hooks set directly in this function.
  InstallScope scope("InstallProgramHooks");
  InstallProjectHooks();
  InstallMapHooks();
  InstallOperationTypeHook();
}

// ---- the table ---------------------------------------------------------------------------------

namespace {

// A row over a hook that `read` gives and `write` replaces.
template <class Hook>
SeamRow MakeRow(const char* group, const char* name, SeamKind kind, Hook (*read)(), void (*write)(Hook)) {
  // The hook and the description are filled separately: the assignment below replaces only the
  // HookSlot part, and emptyReason and testSeam keep their defaults, which mean that start-up must
  // fill the row. Since read and write are plain function pointers, the lambdas passed here cannot
  // capture anything.
  SeamRow row;
  static_cast<HookSlot&>(row) = MakeHookSlot<Hook>(read, write);
  row.group = group;
  row.name = name;
  row.kind = kind;
  return row;
}
// Wraps a finished row and returns it, so it can be written around a row in the table. Only the
// pointer to reason is kept; the text must live as long as the table, as a string literal does.
SeamRow MayStayEmpty(SeamRow row, const char* reason) {
  row.emptyReason = reason;
  return row;
}
// The reason keeps the row out of FindEmptyHooks and the flag keeps it out of FindFilledHooks, so
// neither list shows it.
SeamRow TestSeam(SeamRow row) {
  row.testSeam = true;
  row.emptyReason = "a test seam: the program keeps the built-in behaviour";
  return row;
}

// Builds a row from a struct and a member, and needs functions named Get and Set plus the struct's
// name. PM_MEMBER(BatchServices, terminate) reads GetBatchServices().terminate; to write, it
// copies the whole struct, replaces that member and passes the copy to SetBatchServices, so the
// other members survive.
#define PM_MEMBER(Group, member)                                                                          \
  MakeRow<decltype(Group::member)>(#Group, #member, SeamKind::kMember, [] { return Get##Group().member; }, \
                                   [](decltype(Group::member) hook) {                                     \
                                     Group all = Get##Group();                                            \
                                     all.member = std::move(hook);                                        \
                                     Set##Group(std::move(all));                                          \
                                   })
// The row bears the setter's own name in the group "setter", for example setter.SetLogJobIdHook.
// The cast gives the read function the exact hook type MakeRow expects.
#define PM_SETTER(Type, setter, getter)                                                               \
  MakeRow<Type>("setter", #setter, SeamKind::kSetter, [] { return static_cast<Type>(getter()); }, \
                [](Type hook) { setter(std::move(hook)); })
// A setter that answers with the previous hook.
#define PM_EXCHANGE(Type, setter)                                                                       \
  MakeRow<Type>("setter", #setter, SeamKind::kSetter, [] { return ReadThroughSetter<Type>(&setter); }, \
                [](Type hook) { setter(std::move(hook)); })
// The row holds a pointer, so saving it copies the address and not the object. The object must
// still exist when an undo puts the address back.
#define PM_GLOBAL(Type, name, getter, setter) \
  MakeRow<Type>("global", name, SeamKind::kGlobal, [] { return getter(); }, [](Type value) { setter(value); })

constexpr const char* kLogReadProgress = "a log is read without a progress display; the reader reports its result itself";

// The implement switch's two hooks, set together.
ImplementSwitchMessageHook ReadSwitchMessage() { return GetImplementSwitchMessageHook(); }
// The setter takes both hooks at once, so the one not being written is read and passed along; a
// null in its place would clear it.
void WriteSwitchMessage(ImplementSwitchMessageHook hook) { SetImplementSwitchHooks(hook, GetImplementSwitchBeepHook()); }
ImplementSwitchBeepHook ReadSwitchBeep() { return GetImplementSwitchBeepHook(); }
void WriteSwitchBeep(ImplementSwitchBeepHook hook) { SetImplementSwitchHooks(GetImplementSwitchMessageHook(), hook); }

// The map objects' factory, one row per kind it makes.
ObjectKindFactory ReadFieldFactory() { return GetObjectKindFactory(kObjectField); }
// MakeRow takes functions without captures, so the kind cannot be a parameter and each kind needs
// its own read and write pair.
void WriteFieldFactory(ObjectKindFactory factory) { SetObjectKindFactory(kObjectField, std::move(factory)); }
ObjectKindFactory ReadAsAppliedFactory() { return GetObjectKindFactory(kObjectAsApplied); }
void WriteAsAppliedFactory(ObjectKindFactory factory) { SetObjectKindFactory(kObjectAsApplied, std::move(factory)); }

// The order of the rows fixes their indexes, which the step records and SlotInstaller use. A new
// hook needs a row here: without one it is missing from the lists of empty and filled hooks, and
// undoing a step does not restore it. A services struct new to the table also belongs in
// GetCompositionGroups.
std::vector<SeamRow> BuildSeamTable() {
  std::vector<SeamRow> rows = {
      PM_MEMBER(JobPageDialogs, fieldConditions),
      PM_MEMBER(JobPageDialogs, harvest),
      PM_MEMBER(JobPageDialogs, notes),
      PM_MEMBER(JobPageDialogs, fieldHistory),
      PM_MEMBER(JobPageDialogs, finish),
      PM_MEMBER(JobRateServices, startRealTimeJob),
      PM_MEMBER(JobRateServices, closeRealTimeJob),
      PM_MEMBER(JobRateServices, queueUpload),
      PM_MEMBER(CurrentJobDialogs, project),
      PM_MEMBER(CurrentJobDialogs, selectField),
      PM_MEMBER(CurrentJobDialogs, newJob),
      PM_MEMBER(CurrentJobDialogs, jobSetup),
      PM_MEMBER(CurrentJobDialogs, appWidth),
      PM_MEMBER(CurrentJobDialogs, changeOperation),
      PM_MEMBER(CurrentJobDialogs, unitsCharged),
      PM_MEMBER(JobScreenServices, makeJobPage),
      PM_MEMBER(JobScreenServices, supplySummary),
      PM_MEMBER(JobScreenServices, selectSupply),
      PM_MEMBER(JobScreenServices, chooseContainer),
      PM_MEMBER(JobScreenServices, supplyUnits),
      PM_MEMBER(JobScreenServices, supplySetup),
      PM_MEMBER(JobScreenServices, tankMixSetup),
      PM_MEMBER(LaserLogTarget, lastLoggedFix),
      PM_MEMBER(LaserLogTarget, addOffsetPoint),
      PM_MEMBER(SampleGridJobHooks, jobBaseName),
      PM_MEMBER(SampleGridJobHooks, addLayerFile),
      PM_MEMBER(SampleGridJobHooks, setSampleLayerFile),
      PM_MEMBER(SampleGridJobHooks, fieldName),
      PM_MEMBER(SampleGridJobHooks, scoutingFolder),
      PM_MEMBER(VraLogServices, buildRateLogMenu),
      PM_MEMBER(VraLogServices, setLinkRate),
      PM_MEMBER(VraLogServices, invalidateMap),
      PM_MEMBER(VraLogServices, makeStatusDriver),
      PM_MEMBER(LogControllerServices, buildMapLogMenu),
      PM_MEMBER(LogControllerServices, buildIdleLogMenu),
      PM_MEMBER(LogControllerServices, showImplementState),
      PM_MEMBER(LogControllerServices, updateFlagButton),
      PM_MEMBER(LogControllerServices, showPhotoButton),
      PM_MEMBER(LogControllerServices, runImageDialog),
      PM_MEMBER(PickListServices, count),
      PM_MEMBER(PickListServices, name),
      PM_MEMBER(PickListServices, entries),
      PM_MEMBER(PickListServices, addValue),
      PM_MEMBER(MapViewServices, canvasWindow),
      PM_MEMBER(MapViewServices, mapDC),
      PM_MEMBER(MapViewServices, updateCameraButton),
      PM_MEMBER(MapViewServices, selectDisplayTemplate),
      PM_MEMBER(LoggingServices, createLogLayer),
      PM_MEMBER(LoggingServices, createMapController),
      PM_MEMBER(LoggingServices, createVraController),
      PM_MEMBER(LoggingServices, deleteController),
      PM_MEMBER(LoggingServices, bindLayer),
      PM_MEMBER(LoggingServices, boundLayer),
      PM_MEMBER(LoggingServices, setPrescriptionLayer),
      PM_MEMBER(DocumentServices, isJobOpen),
      PM_MEMBER(DocumentServices, convertTextLog),
      PM_MEMBER(DocumentServices, runExportLogDialog),
      PM_MEMBER(DocumentServices, drawSampleGrid),
      PM_MEMBER(DocumentServices, runLabelDialog),
      PM_MEMBER(DocumentServices, fieldBoundaryCommand),
      PM_MEMBER(DocumentServices, jobLogPath),
      PM_MEMBER(DocumentServices, jobTemplateName),
      PM_MEMBER(DocumentServices, jobLogCreated),
      PM_MEMBER(DocumentServices, jobFieldId),
      PM_MEMBER(DocumentServices, chooseField),
      PM_MEMBER(DocumentServices, openProjectBoundaryLayer),
      PM_MEMBER(DocumentServices, backgroundsFolder),
      PM_MEMBER(DocumentServices, fieldDescription),
      PM_MEMBER(DocumentServices, runTemplateListDialog),
      PM_MEMBER(DocumentServices, runRateLayersDialog),
      PM_MEMBER(DocumentServices, runBackgroundLayersDialog),
      PM_MEMBER(DocumentServices, runFieldLayersDialog),
      PM_MEMBER(DocumentServices, startSampleGrid),
      PM_MEMBER(DocumentServices, endSampleGrid),
      PM_MEMBER(DocumentServices, isSampleGridActive),
      PM_MEMBER(LayerFileServices, openShapefile),
      PM_MEMBER(LayerFileServices, loadShapefile),
      PM_MEMBER(LayerFileServices, checkTextLogHeader),
      PM_MEMBER(LayerFileServices, readTextLog),
      PM_MEMBER(LayerFileServices, saveAsGpl),
      PM_MEMBER(LayerFileServices, openBinaryLog),
      PM_MEMBER(LayerFileServices, readBinaryLog),
      PM_MEMBER(LayerFileServices, saveBinaryLog),
      PM_MEMBER(LayerFileServices, closeLogFile),
      MayStayEmpty(PM_MEMBER(LayerFileServices, exportLayer), "a replacement of the layer's own export, which runs the export dialogs of LayerExportServices"),
      PM_MEMBER(LayerExportServices, runExportFileDialog),
      PM_MEMBER(LayerExportServices, runExportFormatDialog),
      PM_MEMBER(LayerExportServices, writeMif),
      PM_MEMBER(BoundaryProjectServices, fieldBoundsFolder),
      PM_MEMBER(BoundaryProjectServices, projectId),
      PM_MEMBER(BoundaryProjectServices, markBoundaryChanged),
      PM_MEMBER(BoundaryProjectServices, appendRecord),
      PM_MEMBER(BoundaryProjectServices, queueUpload),
      PM_MEMBER(ShapefileDialogs, import),
      PM_MEMBER(ShapefileDialogs, targetRateMap),
      PM_MEMBER(ShapefileDialogs, rateGrid),
      MayStayEmpty(PM_MEMBER(LogReadProgressHooks, begin), kLogReadProgress),
      MayStayEmpty(PM_MEMBER(LogReadProgressHooks, step), kLogReadProgress),
      MayStayEmpty(PM_MEMBER(LogReadProgressHooks, end), kLogReadProgress),
      PM_MEMBER(LogLayerServices, setDataItemText),
      PM_MEMBER(LogLayerServices, setDataItemInteger),
      PM_MEMBER(LogLayerServices, editAttributes),
      PM_MEMBER(BatchServices, previewBatchFile),
      PM_MEMBER(BatchServices, promptLayerFile),
      PM_MEMBER(BatchServices, applyTemplate),
      PM_MEMBER(BatchServices, activateApp),
      PM_MEMBER(BatchServices, terminate),
      PM_MEMBER(ProjectServices, isOpen),
      PM_MEMBER(ProjectServices, names),
      PM_MEMBER(ProjectServices, runProjectDialog),
      PM_MEMBER(ProjectServices, open),
      PM_MEMBER(MapPageServices, createGuidanceMenu),
      PM_MEMBER(MapPageServices, refreshGuidanceButtons),
      PM_MEMBER(MapPageServices, destroyGuidanceMenu),
      PM_MEMBER(MapPageServices, runOffsetDialog),
      PM_MEMBER(MapPageServices, runEnterCoordinates),
      PM_MEMBER(MapCanvasLinks, setLinkPosition),
      PM_SETTER(FieldListSource, SetFieldListSource, GetFieldListSource),
      PM_SETTER(FieldRecordLookup, SetFieldRecordLookup, GetFieldRecordLookup),
      PM_SETTER(std::function<bool()>, SetFieldLayersQuery, GetFieldLayersQuery),
      PM_SETTER(LogJobIdHook, SetLogJobIdHook, GetLogJobIdHook),
      PM_SETTER(MapMessageHook, SetMapMessageHook, GetMapMessageHook),
      PM_SETTER(GpsMessageBoxHook, SetGpsMessageBoxHook, GetGpsMessageBoxHook),
      MakeRow<ImplementSwitchMessageHook>("setter", "SetImplementSwitchHooks (message)", SeamKind::kSetter, ReadSwitchMessage, WriteSwitchMessage),
      MakeRow<ImplementSwitchBeepHook>("setter", "SetImplementSwitchHooks (beep)", SeamKind::kSetter, ReadSwitchBeep, WriteSwitchBeep),
      PM_SETTER(GpsCommPageFactory, SetGpsCommPageFactory, GetGpsCommPageFactory),
      PM_SETTER(ComPortNamesHook, SetComPortNamesHook, GetComPortNamesHook),
      PM_SETTER(std::function<void(CWnd*)>, SetAdvancedVraOptionsRunner, GetAdvancedVraOptionsRunner),
      PM_SETTER(PropertiesDlgFactory, SetPropertiesDlgFactory, GetPropertiesDlgFactory),
      PM_EXCHANGE(MessageOwnerSource, SetMessageOwnerSource),
      MayStayEmpty(PM_EXCHANGE(CurrentUnitListSource, SetCurrentUnitListSource),
                   "set while a project's lists are current, which the project decides"),
      PM_EXCHANGE(RecordSetupDialogRunner, SetRecordSetupDialogRunner),
      MayStayEmpty(PM_EXCHANGE(FileErrorReporter, SetFileErrorReporter), "without a reporter file errors go to standard error"),
      PM_SETTER(std::function<CDataItemCatalog*()>, SetDataItemCatalogFactory, GetDataItemCatalogFactory),
      PM_SETTER(std::function<int()>, SetDisplayColorQuery, GetDisplayColorQuery),
      PM_SETTER(CropSensorJobIndexSource, SetCropSensorJobIndexSource, GetCropSensorJobIndexSource),
      PM_SETTER(SwathPatternsDialogHook, SetSwathPatternsDialogHook, GetSwathPatternsDialogHook),
      PM_EXCHANGE(OperationTypeAddedHook, SetOperationTypeAddedHook),
      TestSeam(PM_EXCHANGE(RecordIdRandomSource, SetRecordIdRandomSource)),
      TestSeam(PM_EXCHANGE(LanguageFolderSource, SetLanguageFolderSource)),
      PM_GLOBAL(CSyncProjectHost*, "SyncProjectHost", GetSyncProjectHost, SetSyncProjectHost),
      PM_GLOBAL(CGpsCommandTarget*, "GpsCommandTarget", GetGpsCommandTarget, SetGpsCommandTarget),
      PM_GLOBAL(CTemplateStore*, "AttributeTemplates", GetAttributeTemplates, SetAttributeTemplates),
      PM_GLOBAL(CChoiceLists*, "ChoiceLists", GetChoiceLists, SetChoiceLists),
      PM_GLOBAL(CIniFile*, "VrtSetupIni", GetVrtSetupIni, SetVrtSetupIni),
      MakeRow<ObjectKindFactory>("setter", "SetObjectKindFactory (field)", SeamKind::kSetter, ReadFieldFactory, WriteFieldFactory),
      MakeRow<ObjectKindFactory>("setter", "SetObjectKindFactory (as-applied)", SeamKind::kSetter, ReadAsAppliedFactory, WriteAsAppliedFactory),
      PM_EXCHANGE(CRecordEditors*, SetRecordEditors),
      PM_GLOBAL(CCropAlgorithmLibrary*, "CropAlgorithmLibrary", GetCropAlgorithmLibrary, SetCropAlgorithmLibrary),
      PM_GLOBAL(CPlotmarkView*, "MainView", GetMainView, SetMainView),
      PM_GLOBAL(CMapDocument*, "MapDocument", GetMapDocument, SetMapDocument),
      PM_GLOBAL(CProject*, "CurrentProject", GetCurrentProject, SetCurrentProject),
      MayStayEmpty(PM_GLOBAL(CResourceLists*, "CurrentResourceLists", GetCurrentResourceLists, SetCurrentResourceLists),
                   "set while a project's lists are current, which the project decides"),
      PM_GLOBAL(CMapGuidance*, "MapGuidance", GetMapGuidance, SetMapGuidance),
      MayStayEmpty(PM_GLOBAL(CRateTargetSource*, "RateTargetSource", GetRateTargetSource, SetRateTargetSource),
                   "set by the rate log controller while it runs")
  };
  return rows;
}

// What is needed to take one step back: for each changed row its index, its earlier value and its
// earlier installer. The value is a std::any because the rows hold hooks of different types.
struct StepRecord {
  struct Change {
    std::size_t row;
    std::any before;
    const char* installerBefore;
  };
  InstallStep step{};
  std::vector<Change> changes;
  bool released = false;  // its objects are freed already
};

// Oldest step first. A mark is a length of this vector, so the steps after mark n are those at
// index n and above.
std::vector<StepRecord>& Recorded() {
  static std::vector<StepRecord> steps;
  return steps;
}

}  // namespace

const char* SeamKindName(SeamKind kind) {
  switch (kind) {
    case SeamKind::kMember: return "member";
    case SeamKind::kSetter: return "setter";
    case SeamKind::kGlobal: return "global";
  }
  return "?";
}

const std::vector<SeamRow>& GetSeamTable() {
  // Built at the first call and never changed afterwards, so references and pointers to its rows
  // stay valid.
  static const std::vector<SeamRow> table = BuildSeamTable();
  // The install functions are recorded as they fill the rows.
  static const bool watched = [] {
    // Filled in table order, so that a slot's index is also its row's index; SlotInstaller is
    // asked by that number. The static flag makes this run once, after the table exists.
    std::vector<const HookSlot*> slots;
    for (const SeamRow& row : table) slots.push_back(&row);
    WatchInstalledSlots(std::move(slots));
    return true;
  }();
  (void)watched;
  return table;
}

// Compares the table before and after the step. The step's install must not be null, while its
// release may be.
void RunInstallStep(const InstallStep& step) {
  // Fetched before the step runs, which also makes sure that the rows are already being watched
  // when the step fills them.
  const std::vector<SeamRow>& table = GetSeamTable();
  // Every row is saved, since it is not known beforehand which ones the step will touch. The
  // prints serve for the comparison, because std::any and std::function values cannot be compared
  // with each other.
  std::vector<std::any> before(table.size());
  std::vector<std::uintptr_t> prints(table.size());
  std::vector<const char*> installers(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    before[i] = table[i].save();
    prints[i] = table[i].print();
    installers[i] = SlotInstaller(i);
  }
  {
    // Install functions the step calls open scopes of their own and name
    // the rows they fill; the step names the rest.
    InstallScope scope(step.name);
    step.install();
  }
  StepRecord record;
  record.step = step;
  // Only rows whose print differs are kept. If rows 3 and 7 changed, the record holds two entries
  // with what 3 and 7 held before, and the other saved values are dropped. A row that was set but
  // has the same print counts as unchanged.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (table[i].print() != prints[i]) record.changes.push_back({i, std::move(before[i]), installers[i]});
  Recorded().push_back(std::move(record));
}

// A mark of 0 lies before the first step, so the record list ends up empty.
void UndoInstallSteps() { UndoInstallStepsAfter(0); }

std::size_t RecordedInstallSteps() { return Recorded().size(); }

void ReleaseInstallStepsAfter(std::size_t mark) {
  std::vector<StepRecord>& steps = Recorded();
  // Counts down with i one above the index, so that the unsigned number does not wrap at a mark of
  // 0. With five steps and a mark of 2, i runs 5, 4, 3 and the records at 4, 3 and 2 are released;
  // those at 0 and 1 stay. A mark at or past the end releases nothing.
  for (std::size_t i = steps.size(); i > mark; --i) {
    StepRecord& record = steps[i - 1];
    if (record.released) continue;
    // Set before release is called, so a release that leads back here passes over this record. The
    // record stays in the list, and the later undo sees the flag and does not free the objects
    // twice.
    record.released = true;
    if (record.step.release) record.step.release();
  }
}

void UndoInstallStepsAfter(std::size_t mark) {
  const std::vector<SeamRow>& table = GetSeamTable();
  std::vector<StepRecord>& steps = Recorded();
  // The last step must go first. If one step changed a row from empty to f and the next from f to
  // g, undoing gives f and then empty; the opposite order would end with f.
  while (steps.size() > mark) {
    // Taken off the list before anything is called, so the step no longer counts as recorded while
    // its release and restores run.
    StepRecord record = std::move(steps.back());
    steps.pop_back();
    // Release comes before the rows are restored, so the step's hooks are still in place while it
    // runs. It is skipped when ReleaseInstallStepsAfter has already freed the objects.
    if (record.step.release && !record.released) record.step.release();
    for (auto change = record.changes.rbegin(); change != record.changes.rend(); ++change) {
      table[change->row].restore(change->before);
      // The installer goes back along with the value, so SeamInstaller again names whoever filled
      // the row before this step.
      RestoreSlotInstaller(change->row, change->installerBefore);
    }
  }
}

const char* SeamInstaller(std::size_t row) {
  // Called for its effect: the first call starts the watching of the slots. The index is passed on
  // unchecked and must be below the size of the table.
  GetSeamTable();
  return SlotInstaller(row);
}

const std::vector<CompositionGroup>& GetCompositionGroups() {
// The text made from the struct's name is the same as the group text PM_MEMBER makes, so rows and
// sizes can be matched by name. For example, SampleGridJobHooks has five rows; if a std::function
// took 64 bytes its size would be 320, and 384 would reveal a sixth member without a row.
#define PM_GROUP(Group) CompositionGroup { #Group, sizeof(Group) }
  static const std::vector<CompositionGroup> groups = {
      PM_GROUP(JobPageDialogs),       PM_GROUP(JobRateServices),
      PM_GROUP(CurrentJobDialogs),    PM_GROUP(JobScreenServices),
      PM_GROUP(LaserLogTarget),       PM_GROUP(SampleGridJobHooks),
      PM_GROUP(VraLogServices),     PM_GROUP(LogControllerServices),
      PM_GROUP(PickListServices),     PM_GROUP(MapViewServices),    PM_GROUP(LoggingServices),
      PM_GROUP(DocumentServices),     PM_GROUP(LayerFileServices),  PM_GROUP(LayerExportServices),
      PM_GROUP(BoundaryProjectServices), PM_GROUP(ShapefileDialogs),
      PM_GROUP(LogReadProgressHooks), PM_GROUP(LogLayerServices),   PM_GROUP(BatchServices),
      PM_GROUP(ProjectServices),      PM_GROUP(MapPageServices),    PM_GROUP(MapCanvasLinks),
  };
#undef PM_GROUP
  return groups;
}

std::vector<std::string> FindEmptyHooks() {
  std::vector<std::string> empty;
  // A row with an emptyReason is passed over even when empty. The result follows the table's
  // order, with entries such as global.MapDocument.
  for (const SeamRow& row : GetSeamTable())
    if (!row.emptyReason && !row.isSet()) empty.push_back(std::string(row.group) + "." + row.name);
  return empty;
}

std::vector<std::string> FindFilledHooks() {
  std::vector<std::string> filled;
  const std::vector<SeamRow>& table = GetSeamTable();
  // Goes by index because SeamInstaller needs the row's number.
  for (std::size_t i = 0; i < table.size(); ++i) {
    const SeamRow& row = table[i];
    // Rows that may stay empty are still listed when they are filled; only test seams are left out
    // whatever they hold.
    if (row.testSeam || !row.isSet()) continue;
    const char* installer = SeamInstaller(i);
    // An entry reads like BatchServices.promptLayerFile (InstallProjectHooks). A null installer
    // must be replaced by a text here, because a null pointer cannot be appended to a std::string.
    filled.push_back(std::string(row.group) + "." + row.name + " (" + (installer ? installer : "no install step") + ")");
  }
  return filled;
}
