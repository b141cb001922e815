#include "app/shell/composition.h"

#include <functional>
#include <memory>

#include "app/shell/plotmark_view.h"
#include "app/shell/settings/logging_pages.h"
#include "app/shell/settings/settings_hooks.h"
#include "exchange/grid/sample_grid_sheet.h"
#include "exchange/grid/sample_grid_tool.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/current/project.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/job_page.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_screen_hooks.h"
#include "mapdoc/batch/batch_commands.h"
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
#include "mapview/tools/map_tools.h"
#include "positioning/gps/implement_switch.h"
#include "positioning/gps/laser_range_finder.h"
#include "records/list_dialogs.h"
#include "records/lists_dialog.h"
#include "records/resource_lists.h"
#include "devices/drivers/crop_sensor_driver.h"
#include "sync/location_link.h"
#include "sync/sync_status_dlg.h"
#include "vra/real_time_job.h"
#include "vra/vra_log_controller.h"

namespace {

CString Tr(const char16_t* text) { return TranslateText(text); }

// The current project's lists, when a project is open.
CResourceLists* ProjectLists() {
  CProject* project = GetCurrentProject();
  return project && project->IsLoaded() ? project->GetResourceLists() : nullptr;
}

// ---- the job and the project, as the map document, the log files and the sample grid see them

// The field polygon's command handler that InstallProjectHooks wraps.
std::function<void(int, std::intptr_t)>& WrappedFieldBoundaryCommand() {
  static std::function<void(int, std::intptr_t)> wrapped;
  return wrapped;
}

void InstallProjectHooks() {
  // The boundary writer writes the fields in the order of the Fields list.
  SetFieldListSource([](std::vector<std::int32_t>& ids) {
    CResourceLists* lists = ProjectLists();
    if (!lists) return false;
    ids.clear();
    for (CRecord* record : lists->GetFieldList()->GetRecords())
      if (record->HasId()) ids.push_back(static_cast<std::int32_t>(record->GetId()));
    return true;
  });
  // The Field, Farm and Client rows of a field polygon's Properties.
  SetFieldRecordLookup([](std::int32_t fieldRecordId, FieldRecordRows& rows) {
    CResourceLists* lists = ProjectLists();
    CFieldRecord* field = lists ? lists->GetFieldList()->FindById(static_cast<DWORD>(fieldRecordId)) : nullptr;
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
    if (!job || !ProjectLists()) return false;
    jobId = job->GetJobId();
    return true;
  });
  // Field History from the field polygon's menu; the other codes go on to
  // the handlers installed before (the sample grid's Grid Area).
  DocumentServices documents = GetDocumentServices();
  WrappedFieldBoundaryCommand() = documents.fieldBoundaryCommand;
  documents.fieldBoundaryCommand = [previous = documents.fieldBoundaryCommand](int code, std::intptr_t data) {
    if (code != kFieldBoundaryHistory) {
      if (previous) previous(code, data);
      return;
    }
    const auto* selection = reinterpret_cast<const CMapObjectSelection*>(data);
    auto* field = selection && !selection->empty() ? dynamic_cast<CFieldObject*>(selection->front()) : nullptr;
    if (!field || !EnsureProjectOpen()) return;
    CFieldHistoryDlg dialog(AfxGetMainWnd(), static_cast<DWORD>(field->fieldRecordId));
    dialog.DoModal();
  };
  // The label columns of a layer: the Text Display dialog.
  documents.runLabelDialog = [](CWnd* parent, const CString& table, std::int32_t offered, std::int32_t* columns,
                                bool& opaque) {
    int chosen[CTextDisplayDlg::kMaxItems + 1];
    for (int i = 0; i <= CTextDisplayDlg::kMaxItems; ++i) chosen[i] = i < kMaxLabelColumns ? columns[i] : -1;
    CTextDisplayDlg dialog(parent, table, static_cast<DWORD>(offered), chosen, &opaque);
    if (dialog.DoModal() != IDOK) return false;
    for (int i = 0; i < kMaxLabelColumns; ++i) columns[i] = i < CTextDisplayDlg::kMaxItems ? chosen[i] : -1;
    columns[kMaxLabelColumns] = -1;
    return true;
  };
  documents.convertTextLog = [](const CString& gplPath) -> CString {
    CMapDocument* document = GetMapDocument();
    return document ? document->ConvertTextLog(gplPath) : CString();
  };
  SetDocumentServices(std::move(documents));

  SampleGridJobHooks grid;
  grid.jobBaseName = []() -> CString {
    CJob* job = GetCurrentJob();
    return job ? JoinPath(job->GetJobFolder(), job->MakeName()) : CString();
  };
  grid.addLayerFile = [](const CString& file) {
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

  BatchServices batch = GetBatchServices();
  batch.promptLayerFile = [](CWnd* parent, int requestCode, CString& path) {
    CMapDocument* document = GetMapDocument();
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
    CProject* project = GetCurrentProject();
    return project ? project->GetDisplayName() : CString();
  }
  bool IsJobOpen() override { return GetCurrentJob() != nullptr; }
  void CloseProject() override {
    if (CProject* project = GetCurrentProject()) project->Close();
  }
  bool OpenProject(const CString& rootFolder, const CString& projectName) override {
    CProject* project = GetCurrentProject();
    return project && project->Open(rootFolder, projectName);
  }
};

// ---- the map view, the logging controllers and the vehicle-location link

void InstallMapHooks() {
  VraLogServices vra = GetVraLogServices();
  vra.buildRateLogMenu = [](int mode, bool cropSensorSystem) {
    if (CPlotmarkView* view = GetMainView()) view->BuildRateLogMenu(mode, cropSensorSystem);
  };
  vra.setLinkRate = [](double rate) { GetLocationLink().SetRate(rate); };
  vra.invalidateMap = [] {
    if (HWND canvas = GetMapCanvasWindow()) InvalidateRect(canvas, nullptr, TRUE);
  };
  vra.makeStatusDriver = []() -> CVerdaluxDriver* { return new CVerdaluxDriver(); };
  SetVraLogServices(std::move(vra));

  LogControllerServices logging = GetLogControllerServices();
  logging.showImplementState = [](bool on) {
    CMapPage* page = GetMapPage();
    if (!page) return;
    CMapDocument* document = GetMapDocument();
    const bool rate = document && dynamic_cast<CVraLogController*>(document->GetLogController()) != nullptr;
    page->ShowImplementState(on, true, rate);
  };
  SetLogControllerServices(std::move(logging));

  GetMapCanvasLinks().setLinkPosition = [](double latitude, double longitude, double speedKmh, int heading) {
    GetLocationLink().SetPosition(latitude, longitude, speedKmh, heading);
  };

  MapToolServices& tools = GetMapToolServices();
  tools.waypointLayer = []() -> CLayer* {
    CMapDocument* document = GetMapDocument();
    return document ? document->GetWaypointLayer() : nullptr;
  };
  tools.hitTestWaypointLayer = [](MapPoint point) -> CMapObject* {
    CMapDocument* document = GetMapDocument();
    return document ? document->HitTestWaypointLayer(point) : nullptr;
  };

  GetMapPageServices().runOffsetDialog = [](CWnd* parent) {
    COffsetDlg dialog(parent);
    dialog.DoModal();
  };

  static CProgramSyncProjectHost syncHost;
  SetSyncProjectHost(&syncHost);
}

// ---- the settings menu's items and the main window's commands

// People and Equipment: the Add / Edit dialog over the list; the lists are
// saved with the project when something changed.
void RunListSetup(CWnd* parent, CRecordListBase* (*list)(CResourceLists&), const char16_t* caption) {
  CResourceLists* lists = ProjectLists();
  if (!lists) return;
  CAddEditDlg dialog(parent, list(*lists), Tr(caption), true);
  if (dialog.DoModal() == IDOK && lists->AreListsChanged()) lists->SaveAll(true);
}

void InstallSettingsActions() {
  SettingsServices& services = GetSettingsServices();
  services.isJobOpen = [] { return GetCurrentJob() != nullptr; };
  // The switch is opened once on the new settings, which reports a port
  // that does not open, and closed again.
  services.testImplementSwitch = [] {
    CImplementSwitch& implement = GetImplementSwitch();
    implement.Enable();
    implement.Disable();
  };
  SetSettingsAction(SettingsAction::kGpsSettings, [](CWnd*) {
    if (CPlotmarkView* view = GetMainView()) view->OnGpsSettings();
  });
  SetSettingsAction(SettingsAction::kSampleGrid, [](CWnd* parent) {
    CSampleGridSheet sheet(parent, CString());
    sheet.Run();
  });
  SetSettingsAction(SettingsAction::kProject, [](CWnd* parent) {
    CProject* project = GetCurrentProject();
    if (!project) return;
    CString root = project->GetRootFolder();
    CString name = project->GetProjectName();
    CProjectDlg dialog(parent, root, name);
    if (dialog.DoModal() != IDOK) return;
    if (project->IsLoaded()) project->Close();
    project->Open(root, name);
  });
  SetSettingsAction(SettingsAction::kPeople, [](CWnd* parent) {
    RunListSetup(parent, [](CResourceLists& lists) -> CRecordListBase* { return lists.GetPeopleList(); },
                 u"#10048793:Setup People");
  });
  SetSettingsAction(SettingsAction::kEquipment, [](CWnd* parent) {
    RunListSetup(parent, [](CResourceLists& lists) -> CRecordListBase* { return lists.GetEquipmentList(); },
                 u"#10048794:Setup Equipment");
  });
  SetSettingsAction(SettingsAction::kSupplies, [](CWnd* parent) {
    CResourceLists* lists = ProjectLists();
    if (!lists) return;
    CSelectSupplyDlg dialog(parent, lists->GetSupplyList(), lists->GetTankMixList());
    if (dialog.DoModal() == IDOK && lists->AreListsChanged()) lists->SaveAll(true);
  });
  SetSettingsAction(SettingsAction::kLists, [](CWnd* parent) {
    if (!ProjectLists()) return;
    CListsDlg dialog(parent);
    dialog.DoModal();
  });
  // A new operation type finds or adds the attribute template of its name,
  // which the user is offered to edit, and the templates are saved.
  SetOperationTypeAddedHook([](const CString& name, CWnd*) {
    CTemplateStore* templates = GetAttributeTemplates();
    if (!templates) return;
    templates->FindOrAdd(name, true);
    templates->Save();
  });
}

void InstallMainCommands() {
  // Map logging into a new log; variable-rate logging through the Variable
  // Rate Layers dialog.
  SetMainCommandHandler(ID_OPEN_SCOUTING, [](CWnd*) {
    if (CMapDocument* document = GetMapDocument()) document->NewOrOpenLayer(true);
  });
  SetMainCommandHandler(ID_OPEN_VRA, [](CWnd*) {
    if (CMapDocument* document = GetMapDocument()) document->RunRateLayersDialog(0);
  });
}

}  // namespace

void InstallProgramHooks() {
  InstallProjectHooks();
  InstallMapHooks();
  InstallSettingsActions();
  InstallMainCommands();
}

void RemoveProgramHooks() {
  SetFieldListSource({});
  SetFieldRecordLookup({});
  SetFieldLayersQuery({});
  SetLogJobIdHook({});
  SetSampleGridJobHooks({});
  SetSyncProjectHost(nullptr);
  DocumentServices documents = GetDocumentServices();
  documents.runLabelDialog = nullptr;
  documents.convertTextLog = nullptr;
  documents.fieldBoundaryCommand = WrappedFieldBoundaryCommand();
  SetDocumentServices(std::move(documents));
  BatchServices batch = GetBatchServices();
  batch.promptLayerFile = nullptr;
  batch.applyTemplate = nullptr;
  SetBatchServices(std::move(batch));
  VraLogServices vra = GetVraLogServices();
  vra.buildRateLogMenu = nullptr;
  vra.setLinkRate = nullptr;
  vra.invalidateMap = nullptr;
  vra.makeStatusDriver = nullptr;
  SetVraLogServices(std::move(vra));
  LogControllerServices logging = GetLogControllerServices();
  logging.showImplementState = nullptr;
  SetLogControllerServices(std::move(logging));
  GetMapCanvasLinks().setLinkPosition = nullptr;
  GetMapToolServices().waypointLayer = nullptr;
  GetMapToolServices().hitTestWaypointLayer = nullptr;
  GetMapPageServices().runOffsetDialog = nullptr;
  GetSettingsServices().isJobOpen = nullptr;
  GetSettingsServices().testImplementSwitch = nullptr;
  for (SettingsAction action : {SettingsAction::kGpsSettings, SettingsAction::kSampleGrid, SettingsAction::kProject,
                                SettingsAction::kPeople, SettingsAction::kEquipment, SettingsAction::kSupplies,
                                SettingsAction::kLists})
    SetSettingsAction(action, nullptr);
  for (UINT id : {static_cast<UINT>(ID_OPEN_SCOUTING), static_cast<UINT>(ID_OPEN_VRA)})
    SetMainCommandHandler(id, nullptr);
  SetOperationTypeAddedHook(nullptr);
}

// ---- the table ---------------------------------------------------------------------------------

namespace {

#define PM_HOOK(Group, getter, member, installer) \
  CompositionHook { #Group, #member, installer, nullptr, [] { return static_cast<bool>(getter().member); } }
#define PM_EMPTY(Group, getter, member, reason) \
  CompositionHook { #Group, #member, nullptr, reason, [] { return static_cast<bool>(getter().member); } }
#define PM_ACTION(action, installer)                                                          \
  CompositionHook {                                                                           \
    "SettingsAction", #action, installer, nullptr, [] { return HasSettingsAction(SettingsAction::action); } \
  }
#define PM_GLOBAL(name, test, installer) \
  CompositionHook { "global", name, installer, nullptr, [] { return static_cast<bool>(test); } }

constexpr const char* kShell = "RunPlotmark";
constexpr const char* kProgram = "InstallProgramHooks";
constexpr const char* kCanvas = "CMapCanvas (while the map canvas exists)";
constexpr const char* kView = "CPlotmarkView::Setup";

}  // namespace

const std::vector<CompositionHook>& GetCompositionTable() {
  static const std::vector<CompositionHook> table = {
      PM_HOOK(JobPageDialogs, GetJobPageDialogs, fieldConditions, "InstallJobPage"),
      PM_HOOK(JobPageDialogs, GetJobPageDialogs, harvest, "InstallJobPage"),
      PM_HOOK(JobPageDialogs, GetJobPageDialogs, notes, "InstallJobPage"),
      PM_HOOK(JobPageDialogs, GetJobPageDialogs, fieldHistory, "InstallJobPage"),
      PM_HOOK(JobPageDialogs, GetJobPageDialogs, finish, "InstallJobPage"),

      PM_HOOK(JobMapServices, GetJobMapServices, hasBoundaryLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, fieldAtGpsPosition, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, highlightField, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, openBoundaryLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, writeEmptyBoundary, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, activeLogCoveredArea, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, activeLogFolder, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, setActiveLogRegion, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, setLogMode, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, setRateSource, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, newLogLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, openLogLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, openSampleLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, openRateLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, runRateLayersDialog, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, setupRateLayersForJob, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, prescriptionLayerPath, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, openReadOnlyLayer, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, closeActiveLog, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, closeAllLayers, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, invalidateMainWindow, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, selectDisplayTemplate, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, updateLogBar, "InstallJobMapServices"),
      PM_HOOK(JobMapServices, GetJobMapServices, ensureAttributeTemplate, "InstallJobMapServices"),

      PM_HOOK(JobRateServices, GetJobRateServices, startRealTimeJob, "InstallRealTimeJobs"),
      PM_HOOK(JobRateServices, GetJobRateServices, closeRealTimeJob, "InstallRealTimeJobs"),
      PM_HOOK(JobRateServices, GetJobRateServices, queueUpload, "InstallSyncUploads"),

      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, project, "InstallJobPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, selectField, "InstallJobStartPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, newJob, "InstallJobStartPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, jobSetup, "InstallJobStartPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, appWidth, "InstallJobStartPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, changeOperation, "InstallJobPage"),
      PM_HOOK(CurrentJobDialogs, GetCurrentJobDialogs, unitsCharged, "InstallJobStartPage"),

      PM_HOOK(JobScreenServices, GetJobScreenServices, logMode, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, newOrOpenLayer, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, setupSensorLayers, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, setupRateLayers, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, activeLogBaseName, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, hasPrescriptionLayer, "InstallJobStartPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, makeJobPage, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, supplySummary, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, selectSupply, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, chooseContainer, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, supplyUnits, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, supplySetup, "InstallJobPage"),
      PM_HOOK(JobScreenServices, GetJobScreenServices, tankMixSetup, "InstallJobPage"),

      PM_HOOK(SettingsServices, GetSettingsServices, isJobOpen, kProgram),
      PM_HOOK(SettingsServices, GetSettingsServices, testImplementSwitch, kProgram),
      PM_HOOK(SettingsServices, GetSettingsServices, stopSync, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, registerDevice, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, startSync, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, stopLink, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, startLink, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, hasGuidanceManager, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, swathPatterns, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, setLightbarBrightness, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, reloadPickLists, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, reloadAttributeTemplates, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, editLegendColours, "InstallSettingsServices"),
      PM_HOOK(SettingsServices, GetSettingsServices, autobaud, "InstallGpsScreens"),

      PM_HOOK(LaserLogTarget, GetLaserLogTarget, lastLoggedFix, "InstallGpsScreens"),
      PM_HOOK(LaserLogTarget, GetLaserLogTarget, addOffsetPoint, "InstallGpsScreens"),

      PM_HOOK(SampleGridJobHooks, GetSampleGridJobHooks, jobBaseName, kProgram),
      PM_HOOK(SampleGridJobHooks, GetSampleGridJobHooks, addLayerFile, kProgram),
      PM_HOOK(SampleGridJobHooks, GetSampleGridJobHooks, setSampleLayerFile, kProgram),
      PM_HOOK(SampleGridJobHooks, GetSampleGridJobHooks, fieldName, kProgram),
      PM_HOOK(SampleGridJobHooks, GetSampleGridJobHooks, scoutingFolder, kProgram),

      PM_HOOK(SampleGridDialogs, GetSampleGridDialogs, runSheet, "InstallSampleGrid"),
      PM_HOOK(SampleGridDialogs, GetSampleGridDialogs, runFirstIdDialog, "InstallSampleGrid"),

      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, currentJobPath, "InstallRealTimeJobs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, currentJobCreated, "InstallRealTimeJobs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, openRelatedJob, "InstallRealTimeJobs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, tagLogWithRegion, "InstallRealTimeJobs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, chooseSensorSetup, "InstallVraDialogs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, runSetupSheet, "InstallVraDialogs"),
      PM_HOOK(RealTimeJobServices, GetRealTimeJobServices, showLogo, "InstallRealTimeJobs"),

      PM_HOOK(VraLogServices, GetVraLogServices, buildRateLogMenu, kProgram),
      PM_HOOK(VraLogServices, GetVraLogServices, setLinkRate, kProgram),
      PM_HOOK(VraLogServices, GetVraLogServices, invalidateMap, kProgram),
      PM_HOOK(VraLogServices, GetVraLogServices, runSensorStatusSheet, "InstallCropSensorStatusCommand"),
      PM_HOOK(VraLogServices, GetVraLogServices, makeStatusDriver, kProgram),

      PM_HOOK(LogControllerServices, GetLogControllerServices, buildMapLogMenu, kView),
      PM_HOOK(LogControllerServices, GetLogControllerServices, buildIdleLogMenu, kView),
      PM_HOOK(LogControllerServices, GetLogControllerServices, showImplementState, kProgram),
      PM_HOOK(LogControllerServices, GetLogControllerServices, updateFlagButton, kCanvas),
      PM_HOOK(LogControllerServices, GetLogControllerServices, showPhotoButton, kCanvas),
      PM_HOOK(LogControllerServices, GetLogControllerServices, runImageDialog, "InstallPropertiesDialog"),

      PM_HOOK(PickListServices, GetPickListServices, count, "InstallChoiceLists"),
      PM_HOOK(PickListServices, GetPickListServices, name, "InstallChoiceLists"),
      PM_HOOK(PickListServices, GetPickListServices, entries, "InstallChoiceLists"),
      PM_HOOK(PickListServices, GetPickListServices, addValue, "InstallChoiceLists"),

      PM_HOOK(MapViewServices, GetMapViewServices, canvasWindow, kCanvas),
      PM_HOOK(MapViewServices, GetMapViewServices, mapDC, kCanvas),
      PM_HOOK(MapViewServices, GetMapViewServices, updateCameraButton, kCanvas),
      PM_HOOK(MapViewServices, GetMapViewServices, selectDisplayTemplate, kCanvas),

      PM_HOOK(LoggingServices, GetLoggingServices, createLogLayer, "InstallLogLayerServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, createLogFiles, "InstallLogLayerServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, drawCurrentObject, "InstallLogLayerServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, setLogDisplayType, "InstallLogLayerServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, createMapController, "InstallMapLoggingServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, createVraController, "InstallVraLogging"),
      PM_HOOK(LoggingServices, GetLoggingServices, deleteController, "InstallMapLoggingServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, bindLayer, "InstallMapLoggingServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, boundLayer, "InstallMapLoggingServices"),
      PM_HOOK(LoggingServices, GetLoggingServices, setPrescriptionLayer, "InstallVraLogging"),
      PM_HOOK(LoggingServices, GetLoggingServices, isVraController, "InstallMapLoggingServices"),

      PM_HOOK(DocumentServices, GetDocumentServices, createBoundaryLayer, "InstallBoundaryLayer"),
      PM_HOOK(DocumentServices, GetDocumentServices, saveBoundaryShapefile, "InstallBoundaryLayer"),
      PM_HOOK(DocumentServices, GetDocumentServices, isJobOpen, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, convertTextLog, kProgram),
      PM_HOOK(DocumentServices, GetDocumentServices, runExportLogDialog, "InstallExportDialogs"),
      PM_HOOK(DocumentServices, GetDocumentServices, drawSampleGrid, "InstallSampleGrid"),
      PM_HOOK(DocumentServices, GetDocumentServices, runLabelDialog, kProgram),
      PM_HOOK(DocumentServices, GetDocumentServices, fieldBoundaryCommand, "InstallSampleGrid, InstallProgramHooks"),
      PM_HOOK(DocumentServices, GetDocumentServices, jobLogPath, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, jobTemplateName, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, jobLogCreated, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, jobFieldId, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, chooseField, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, openProjectBoundaryLayer, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, backgroundsFolder, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, fieldDescription, "InstallJobMapServices"),
      PM_HOOK(DocumentServices, GetDocumentServices, runTemplateListDialog, "InstallJobStartPage"),
      PM_HOOK(DocumentServices, GetDocumentServices, runRateLayersDialog, "InstallVraDialogs"),
      PM_HOOK(DocumentServices, GetDocumentServices, runBackgroundLayersDialog, "InstallDisplayDialogs"),
      PM_HOOK(DocumentServices, GetDocumentServices, runFieldLayersDialog, "InstallDisplayDialogs"),
      PM_HOOK(DocumentServices, GetDocumentServices, startSampleGrid, "InstallSampleGrid"),
      PM_HOOK(DocumentServices, GetDocumentServices, endSampleGrid, "InstallSampleGrid"),
      PM_HOOK(DocumentServices, GetDocumentServices, isSampleGridActive, "InstallSampleGrid"),

      PM_HOOK(LayerFileServices, GetLayerFileServices, openShapefile, "InstallShapefileServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, loadShapefile, "InstallShapefileServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, checkTextLogHeader, "InstallTextLogServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, readTextLog, "InstallTextLogServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, saveAsGpl, "InstallTextLogServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, openBinaryLog, "InstallLogLayerServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, readBinaryLog, "InstallLogLayerServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, saveBinaryLog, "InstallLogLayerServices"),
      PM_HOOK(LayerFileServices, GetLayerFileServices, closeLogFile, "InstallLogLayerServices"),
      PM_EMPTY(LayerFileServices, GetLayerFileServices, exportLayer,
               "a replacement of the layer's own export, which runs the export dialogs of LayerExportServices"),

      PM_HOOK(LayerExportServices, GetLayerExportServices, runExportFileDialog, "InstallExportDialogs"),
      PM_HOOK(LayerExportServices, GetLayerExportServices, runExportFormatDialog, "InstallExportDialogs"),
      PM_HOOK(LayerExportServices, GetLayerExportServices, writeMif, "InstallExportDialogs"),

      PM_HOOK(FieldObjectServices, GetFieldObjectServices, buildMenu, "InstallShapefileServices"),
      PM_HOOK(FieldObjectServices, GetFieldObjectServices, onCommand, "InstallShapefileServices"),
      PM_HOOK(FieldObjectServices, GetFieldObjectServices, fieldRecordId, "InstallShapefileServices"),

      PM_HOOK(BoundaryProjectServices, GetBoundaryProjectServices, fieldBoundsFolder, "InstallCurrentProject"),
      PM_HOOK(BoundaryProjectServices, GetBoundaryProjectServices, projectId, "InstallCurrentProject"),
      PM_HOOK(BoundaryProjectServices, GetBoundaryProjectServices, markBoundaryChanged, "InstallCurrentProject"),
      PM_HOOK(BoundaryProjectServices, GetBoundaryProjectServices, appendRecord, "InstallCurrentProject"),
      PM_HOOK(BoundaryProjectServices, GetBoundaryProjectServices, queueUpload, "InstallSyncUploads"),

      PM_HOOK(ShapefileDialogs, GetShapefileDialogs, import, "InstallShapeImportDialog"),
      PM_HOOK(ShapefileDialogs, GetShapefileDialogs, targetRateMap, "InstallTargetRateMapDialogs"),
      PM_HOOK(ShapefileDialogs, GetShapefileDialogs, rateGrid, "InstallTargetRateMapDialogs"),

      PM_EMPTY(LogReadProgressHooks, GetLogReadProgressHooks, begin,
               "a log is read without a progress display; the reader reports its result itself"),
      PM_EMPTY(LogReadProgressHooks, GetLogReadProgressHooks, step,
               "a log is read without a progress display; the reader reports its result itself"),
      PM_EMPTY(LogReadProgressHooks, GetLogReadProgressHooks, end,
               "a log is read without a progress display; the reader reports its result itself"),

      PM_HOOK(LogLayerServices, GetLogLayerServices, chooseSuspended, "InstallMapLoggingServices"),
      PM_HOOK(LogLayerServices, GetLogLayerServices, setDataItemText, "RegisterDataItemCatalog"),
      PM_HOOK(LogLayerServices, GetLogLayerServices, setDataItemInteger, "RegisterDataItemCatalog"),
      PM_HOOK(LogLayerServices, GetLogLayerServices, editAttributes, "InstallPropertiesDialog"),

      PM_HOOK(BatchServices, GetBatchServices, previewBatchFile, kShell),
      PM_HOOK(BatchServices, GetBatchServices, promptLayerFile, kProgram),
      PM_HOOK(BatchServices, GetBatchServices, applyTemplate, kProgram),
      PM_HOOK(BatchServices, GetBatchServices, activateApp, kShell),
      PM_HOOK(BatchServices, GetBatchServices, terminate, kShell),

      PM_HOOK(ProjectServices, GetProjectServices, isOpen, "InstallCurrentProject"),
      PM_HOOK(ProjectServices, GetProjectServices, names, "InstallCurrentProject"),
      PM_HOOK(ProjectServices, GetProjectServices, runProjectDialog, "InstallCurrentProject"),
      PM_HOOK(ProjectServices, GetProjectServices, open, "InstallCurrentProject"),

      PM_HOOK(MapPageServices, GetMapPageServices, createGuidanceMenu, "InstallGuidanceMenu"),
      PM_HOOK(MapPageServices, GetMapPageServices, refreshGuidanceButtons, "InstallGuidanceMenu"),
      PM_HOOK(MapPageServices, GetMapPageServices, destroyGuidanceMenu, "InstallGuidanceMenu"),
      PM_HOOK(MapPageServices, GetMapPageServices, runOffsetDialog, kProgram),
      PM_HOOK(MapPageServices, GetMapPageServices, runEnterCoordinates, "InstallGuidanceMenu"),

      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, hasLogController, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, logMode, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, logState, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, logType, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, setMarkerMode, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, logPhotoPoint, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, loggedObjectExtent, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, hasImageAttribute, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, setItemText, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, setItemNumber, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, setItemInteger, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, slotItem, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, itemLabel, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, itemText, "GetBuiltInMapCanvasLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, showZoomButtons, "InstallMapPageLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, isSwappedLayout, "InstallMapPageLinks"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, makeTool, "InstallMapTools"),
      PM_HOOK(MapCanvasLinks, GetMapCanvasLinks, setLinkPosition, kProgram),

      PM_HOOK(MapToolServices, GetMapToolServices, clearNavigationIndicator, "InstallMapPageLinks"),
      PM_HOOK(MapToolServices, GetMapToolServices, removeNavigationIndicator, "InstallMapPageLinks"),
      PM_HOOK(MapToolServices, GetMapToolServices, showMeasureWindow, "InstallMapPageLinks"),
      PM_HOOK(MapToolServices, GetMapToolServices, removeMeasureWindow, "InstallMapPageLinks"),
      PM_HOOK(MapToolServices, GetMapToolServices, waypointLayer, kProgram),
      PM_HOOK(MapToolServices, GetMapToolServices, hitTestWaypointLayer, kProgram),

      PM_ACTION(kGpsSettings, kProgram),
      PM_ACTION(kPositionMarker, "InstallDisplayDialogs"),
      PM_ACTION(kGrid, "InstallDisplayDialogs"),
      PM_ACTION(kBoundary, "InstallDisplayDialogs"),
      PM_ACTION(kPath, "InstallDisplayDialogs"),
      PM_ACTION(kPoints, "InstallDisplayDialogs"),
      PM_ACTION(kBackground, "InstallDisplayDialogs"),
      PM_ACTION(kLaserRangeFinder, "InstallGpsScreens"),
      PM_ACTION(kTiltCompensation, "InstallGpsScreens"),
      PM_ACTION(kCustomFormulas, kShell),
      PM_ACTION(kSampleGrid, kProgram),
      PM_ACTION(kPickLists, "InstallSettingsServices"),
      PM_ACTION(kDatabaseTemplates, "InstallJobStartPage"),
      PM_ACTION(kDeviceSetups, kShell),
      PM_ACTION(kProject, kProgram),
      PM_ACTION(kFields, "InstallJobStartPage"),
      PM_ACTION(kPeople, kProgram),
      PM_ACTION(kEquipment, kProgram),
      PM_ACTION(kSupplies, kProgram),
      PM_ACTION(kLists, kProgram),
      PM_ACTION(kFieldHistory, "InstallJobStartPage"),

      PM_GLOBAL("FieldListSource", GetFieldListSource(), kProgram),
      PM_GLOBAL("FieldRecordLookup", GetFieldRecordLookup(), kProgram),
      PM_GLOBAL("FieldLayersQuery", GetFieldLayersQuery(), kProgram),
      PM_GLOBAL("LogJobIdHook", GetLogJobIdHook(), kProgram),
      PM_GLOBAL("SyncProjectHost", GetSyncProjectHost() != nullptr, kProgram),
      PM_GLOBAL("command 1019 Open Scouting", HasMainCommandHandler(ID_OPEN_SCOUTING), kProgram),
      PM_GLOBAL("command 1020 Open VRA", HasMainCommandHandler(ID_OPEN_VRA), kProgram),
  };
  return table;
}

const std::vector<CompositionGroup>& GetCompositionGroups() {
#define PM_GROUP(Group) CompositionGroup { #Group, sizeof(Group) }
  static const std::vector<CompositionGroup> groups = {
      PM_GROUP(JobPageDialogs),       PM_GROUP(JobMapServices),     PM_GROUP(JobRateServices),
      PM_GROUP(CurrentJobDialogs),    PM_GROUP(JobScreenServices),  PM_GROUP(SettingsServices),
      PM_GROUP(LaserLogTarget),       PM_GROUP(SampleGridJobHooks), PM_GROUP(SampleGridDialogs),
      PM_GROUP(RealTimeJobServices),  PM_GROUP(VraLogServices),     PM_GROUP(LogControllerServices),
      PM_GROUP(PickListServices),     PM_GROUP(MapViewServices),    PM_GROUP(LoggingServices),
      PM_GROUP(DocumentServices),     PM_GROUP(LayerFileServices),  PM_GROUP(LayerExportServices),
      PM_GROUP(FieldObjectServices),  PM_GROUP(BoundaryProjectServices), PM_GROUP(ShapefileDialogs),
      PM_GROUP(LogReadProgressHooks), PM_GROUP(LogLayerServices),   PM_GROUP(BatchServices),
      PM_GROUP(ProjectServices),      PM_GROUP(MapPageServices),    PM_GROUP(MapCanvasLinks),
      PM_GROUP(MapToolServices),
      // The settings actions, one row each (the enum's values, not bytes).
      CompositionGroup{"SettingsAction", static_cast<std::size_t>(SettingsAction::kCount)},
  };
#undef PM_GROUP
  return groups;
}

std::vector<std::string> FindEmptyHooks() {
  std::vector<std::string> empty;
  for (const CompositionHook& hook : GetCompositionTable())
    if (hook.installer && !hook.isInstalled())
      empty.push_back(std::string(hook.group) + "." + hook.name + " (" + hook.installer + ")");
  return empty;
}
