/*
 * Prepares files and settings at program start and connects the map, job, GPS and sync modules to
 * the dialogs and services they reach through hooks. The Install functions fill sets of callbacks
 * and hand them over; the real work happens later, when a module calls one, and the callback then
 * looks up the current document, project or service. Languages have to be unpacked before the
 * first language choice, which needs their folder. The record-keeping root has to be known before
 * the network services start, because the location link receives it.
 */
#include "app/shell/app_startup.h"

#include <memory>

#include "app/shell/settings/general_pages.h"

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "app/shell/settings/guidance_pages.h"
#include "foundation/settings/accessors.h"
#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_menu_wnd.h"
#include "mapdoc/templates/attribute_template.h"
#include "jobs/current/job.h"
#include "jobs/current/job_neighbours.h"
#include "jobs/page/job_page.h"
#include "jobs/current/project.h"
#include "records/resource_lists.h"
#include "jobs/page/supply_dialogs.h"
#include "jobs/page/load_dialogs.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/page/job_page_install.h"
#include "jobs/screens/history_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_screen_hooks.h"
#include "mapview/page/map_page.h"
#include "positioning/dialogs/enter_coordinates_dlg.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/laser_range_finder.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "app/shell/settings/comm_page.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/ui/help.h"
#include "platform/window.h"
#include "sync/location_link.h"
#include "sync/service_sync.h"
#include "sync/zip_archive.h"

namespace {

constexpr const char16_t* kLanguagePack = u"Languages.zip";
constexpr const char16_t* kHelpFile = u"Plotmark.htc";
constexpr const char16_t* kConsoleHelpFile = u"\\FlashFx Disk\\Plotmark\\Plotmark.htc";

}  // namespace

// Rebuilds the .csv from the .txt at each call and leaves the .txt alone, so repeated starts do
// not pile up copies of the added line. Without a .txt nothing is written.
void RefreshGuidanceTextTable() {
  const CString older = JoinPath(GetProgramFolder(), u"zNavText.txt");
  std::string table;
  if (!platform::ReadWholeFile(older, table)) return;
  // Line 39 of the table tells the driver why an old job's guidance is gone.
  std::string line = "39," + platform::WideToAnsiCodePage(TranslateText(u"#10053509:Older job files can not be used."));
  // The 3 is the length of the "39," prefix, which leaves 62 bytes for the translated text: a
  // 70-byte translation loses its last 8. The cut comes after the conversion to the ANSI code
  // page, so it counts bytes of the file.
  table += line.substr(0, 3 + 62) + "\r\n";
  platform::WriteFileAtomically(JoinPath(GetProgramFolder(), u"zNavText.csv"), table.data(), table.size());
}

void ApplyEditionExportSettings() {
  if (!IsMorrowOrOstrelEdition()) return;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  // Adds one bit and keeps the export types already chosen: 1 becomes 5, and 4 stays 4.
  prefs.m_ExportType |= 4;
  prefs.m_AskExport = 0;
}

// Returns true only when a pack was found, fully extracted and then removed. False covers both the
// ordinary start without a pack and a failed extraction.
bool UnpackLanguageResources() {
  const CString archivePath = JoinPath(GetProgramFolder(), kLanguagePack);
  if (!FileExists(archivePath.GetString())) return false;
  CString folder = GetLanguagesFolder();
  if (folder.IsEmpty()) {
    folder = JoinPath(GetProgramFolder(), u"Languages");
    CreateDirectoryW(folder.GetString(), nullptr);
  }
  CZipArchive archive;
  if (!archive.Open(archivePath.GetString(), OPEN_EXISTING)) return false;
  if (!archive.ExtractAll(folder.GetString(), true)) return false;  // kept for the next start
  // The archive has to be closed before the delete, since Windows normally refuses to delete a
  // file that is still open. Deleting comes last, so an interrupted extraction still finds its
  // pack at the next start.
  archive.Close();
  DeleteFileW(archivePath.GetString());
  return true;
}

// Asks only while no language is stored and a languages folder exists. UnpackLanguageResources
// creates that folder when it is missing, so it has to run first.
void ChooseFirstLanguage() {
  CAppSettings* settings = GetAppSettings();
  if (GetLanguagesFolder().IsEmpty() || !settings->m_userPrefs.m_Language.IsEmpty()) return;
  CLanguageSettingsPage page(nullptr, false);
  page.DoModal();
  // A reference into the settings, read after the dialog has closed, so it shows what the page
  // stored. An empty value means no choice was made and leaves the units alone; "english" in any
  // case does too, while another language switches to metric.
  const CString& language = settings->m_userPrefs.m_Language;
  if (!language.IsEmpty() && language.CompareNoCase(u"English") != 0) settings->m_userPrefs.m_IsMetric = true;
}

// Returns the root stored in the registry, else the default folder if it already exists, else an
// empty string. Only the registry root is created here, and CreateDirectoryW makes a single level,
// so its parent must exist; for a folder already there the call merely fails and the result is
// ignored.
CString CreateRecordKeepingRoot() {
  CString root;
  if (RegReadString(kRecordKeepingKey, u"RootDir", root) && !root.IsEmpty()) {
    CreateDirectoryW(root.GetString(), nullptr);
    CreateDirectoryW((root + u"\\Scouting").GetString(), nullptr);
  } else if (FileExists(kDefaultRootFolder)) {
    // The registry is saved at the exit: a first project made on this device
    // by a program that never got there (killed, a power cut) stands in the
    // default root, and what its cut saves left there is put away as well.
    root = kDefaultRootFolder;
  }
  return root;
}

CString GetHelpFilePath() {
  if (IsZephalConsoleEdition()) return CString(kConsoleHelpFile);
  return JoinPath(GetProgramFolder(), kHelpFile);
}

// Installs to the same path ShowProgramHelp opens, so both follow the edition's choice in
// GetHelpFilePath.
void InstallHelpFile() { InstallMissingFile(GetHelpFilePath(), BuiltInHelpFile()); }

void ShowProgramHelp(CWnd* parent) {
  const CString path = GetHelpFilePath();
  if (platform::ShowHelpFile(path)) return;
  CString text;
  text.Format(u"The help file %s could not be opened.", path.GetString());
  MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr, text.GetString(), GetProgramName().GetString(),
              MB_OK | MB_ICONINFORMATION);
}

// Each service has its own switch in the settings, so either can run without the other.
void StartNetworkServices(const CString& recordKeepingRoot) {
  CAppSettings* settings = GetAppSettings();
  if (settings->m_logging.m_UseAVL)
    GetLocationLink().StartClient(settings->m_logging.m_AVLHost, settings->m_logging.m_AVLID, recordKeepingRoot);
  if (settings->m_sync.m_UseSync) GetServiceSync().Start();
}

void InstallGuidanceMenu() {
  InstallScope scope("InstallGuidanceMenu");
  // Owns the menu window; the page gets just a raw pointer. Being static, it outlives this
  // function and is shared by the three callbacks without a capture.
  static std::unique_ptr<CGuidanceMenuWnd> menu;
  // Starts from a copy of the installed services, so slots not set here survive when the set is
  // handed back.
  MapPageServices services = GetMapPageServices();
  services.createGuidanceMenu = [](CWnd* page) -> CWnd* {
    menu = std::make_unique<CGuidanceMenuWnd>();
    // When the buttons cannot be created the half-built menu is dropped, and the caller receives
    // null.
    if (!menu->CreateButtons(page, RECT{0, 0, 0, 0})) menu.reset();
    return menu.get();
  };
  services.refreshGuidanceButtons = [] {
    if (menu) menu->RefreshButtons();
  };
  services.destroyGuidanceMenu = [] { menu.reset(); };
  // The guidance actions' Swath Patterns opens the settings' Swath Pattern
  // List page.
  SetSwathPatternsDialogHook([](CWnd* parent) {
    return ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, parent) == IDOK;
  });
  services.runEnterCoordinates = [](CWnd* parent, double& latitude, double& longitude) {
    CEnterCoordinatesDlg dialog(parent, &latitude, &longitude);
    return dialog.DoModal() == IDOK;
  };
  SetMapPageServices(std::move(services));
}

void InstallJobPage() {
  InstallScope scope("InstallJobPage");
  InstallJobPageDialogs();
  // The job start page shows the job page while a job is open; the page's
  // rows open the job screens.
  JobScreenServices& screens = GetJobScreenServices();
  // Ownership passes to the caller through release(); on a failed Create the unique_ptr deletes
  // the page and null is returned.
  screens.makeJobPage = [](CWnd* parent) -> CWnd* {
    auto page = std::make_unique<CJobPage>();
    CRect client;
    parent->GetClientRect(&client);
    if (!page->Create(parent, client)) return nullptr;
    return page.release();
  };
  screens.supplySummary = [](CWnd* parent, const std::vector<CString>& workOrders) {
    CSupplySummaryDlg dialog(parent, workOrders);
    dialog.DoModal();
  };
  // Null means either that no project lists exist or that the dialog was cancelled; the caller
  // cannot tell which.
  screens.selectSupply = [](CWnd* parent) -> CRecord* {
    CResourceLists* lists = GetCurrentProjectLists();
    if (!lists) return nullptr;
    CSelectSupplyDlg dialog(parent, lists->GetSupplyList(), lists->GetTankMixList());
    return dialog.DoModal() == IDOK ? dialog.GetResult() : nullptr;
  };
  // Writes containerId only after OK with a container chosen, so a cancel keeps the caller's
  // value.
  screens.chooseContainer = [](CWnd* parent, CEquipmentRecord& equipment, DWORD& containerId) {
    CEquipmentContainer* chosen = nullptr;
    CChooseContainerDlg dialog(parent, equipment.GetContainers(), &chosen);
    if (dialog.DoModal() != IDOK || !chosen) return false;
    containerId = chosen->id;
    return true;
  };
  screens.supplyUnits = [](CWnd* parent, CSupplyRecord& supply) {
    CSupplyUnitsDlg dialog(parent, supply);
    return dialog.DoModal() == IDOK;
  };
  screens.supplySetup = [](CWnd* parent, CJobSupply& entry, CJob& job, bool newJob) {
    CJobSupplySetupDlg dialog(parent, entry, &job, newJob);
    return dialog.DoModal() == IDOK;
  };
  screens.tankMixSetup = [](CWnd* parent, CJobTankMix& entry, CJob& job, bool newJob) {
    CJobTankMixSetupDlg dialog(parent, entry, &job, newJob);
    return dialog.DoModal() == IDOK;
  };
  // Begins with an empty set, not a copy of the installed one, so a slot left out below has only
  // its default. These callbacks mostly return the dialog's own result code, where the job screens
  // above get a bool.
  JobPageDialogs page;
  page.fieldConditions = [](CWnd* parent, CJob& job, CFieldConditions& conditions) {
    CFieldConditionsDlg dialog(parent, conditions, &job);
    return static_cast<int>(dialog.DoModal());
  };
  page.harvest = [](CWnd* parent, CJob& job, CHarvestInfo& harvest) {
    CHarvestDlg dialog(parent, harvest, &job);
    return static_cast<int>(dialog.DoModal());
  };
  page.notes = [](CWnd* parent, CJob& job, CJobNote& note) {
    CJobNotesDlg dialog(parent, &note, &job);
    return static_cast<int>(dialog.DoModal());
  };
  page.fieldHistory = [](CWnd* parent, CJob& job, CFieldRecord* field) {
    // Without a field of its own the page shows the history of the job's field.
    CFieldHistoryDlg dialog(parent, field ? field->GetId() : job.GetFieldId());
    return static_cast<int>(dialog.DoModal());
  };
  // AskJobFinished answers with a bool, translated here to the result codes the other page dialogs
  // return; the answer itself travels back in completed.
  page.finish = [](CWnd* parent, CJob&, bool& completed) { return AskJobFinished(parent, completed) ? IDOK : IDCANCEL; };
  SetJobPageDialogs(std::move(page));
}

namespace {

// The tilt module's height warning in a message box over the main window.
// The box opens once the receiver's block of sentences is parsed (a box over
// the parse would let the next block be parsed underneath it), and a warning
// repeated while one shows or waits is not stacked on top of it.
struct PendingGpsWarning {
  CString text;
  CString caption;
  // True from queueing until the box is closed, so it covers both the wait and the display.
  bool waiting = false;
};
PendingGpsWarning& GpsWarning() {
  static PendingGpsWarning warning;
  return warning;
}

// Runs from the message loop once the timer fires. The timer is killed first because it repeats
// and the message box pumps messages: left running, it would open further boxes over this one.
void ShowGpsWarning(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  PendingGpsWarning& warning = GpsWarning();
  CWnd* main = AfxGetMainWnd();
  MessageBoxW(main ? main->GetSafeHwnd() : nullptr, warning.text, warning.caption, MB_OK | MB_ICONEXCLAMATION);
  warning.waiting = false;
}

// Drops a new warning while one is pending, even if its text differs. The texts are held as
// CStrings because the box opens after this call has returned.
void QueueGpsWarning(const char16_t* text, const char16_t* caption) {
  PendingGpsWarning& warning = GpsWarning();
  if (warning.waiting) return;
  warning = {CString(text), CString(caption), true};
  // With no timer the box would never open to clear the flag, and later warnings would be blocked
  // for good; this one is lost.
  if (!SetTimer(nullptr, 0, 0, ShowGpsWarning)) warning.waiting = false;
}

}  // namespace

void InstallGpsScreens() {
  InstallScope scope("InstallGpsScreens");
  SetGpsMessageBoxHook(QueueGpsWarning);
  SetGpsCommPageFactory([](CGpsSettingsSheet&, CCommSettings& copy) -> std::unique_ptr<CPropertyPage> {
    return std::make_unique<CCommPage>(copy);
  });
  SetComPortNamesHook([](CString* names, int upper, int lower) {
    int defaultPort = 8;
    EnumerateComPorts(names, upper, defaultPort, lower);
  });
  // A range finder's reading becomes a point of the active log layer at its
  // distance and azimuth from the last fix the logging controller took.
  LaserLogTarget laser;
  // False means there is no document, active log layer or logging controller. True does not
  // promise a position: before the controller's first fix the caller gets a reset one.
  laser.lastLoggedFix = [](CGpsFix& fix) {
    CMapDocument* document = GetMapDocument();
    if (!document || !document->GetActiveLogLayer() || !document->GetLogController()) return false;
    if (const CGpsFix* last = document->GetLogController()->GetLastFix()) fix = *last;
    else fix.Reset();
    return true;
  };
  // Stores the fix unchanged and the offset beside it: a reading of 25 at azimuth 90 keeps the
  // fix's position, with 25 as distance and 90 as bearing. If the active layer is not a CLogLayer
  // the reading is dropped silently.
  laser.addOffsetPoint = [](const CGpsFix& fix, double distance, double azimuth) {
    CMapDocument* document = GetMapDocument();
    auto* layer = document ? dynamic_cast<CLogLayer*>(document->GetActiveLogLayer()) : nullptr;
    if (!layer) return;
    CLogPosition position;
    position.SetFix(&fix);
    position.m_offsetDistance = distance;
    position.m_offsetSide = 3;  // at the distance along the azimuth
    position.m_offsetBearing = azimuth;
    layer->AddLogPoint(position);
  };
  SetLaserLogTarget(std::move(laser));
}

void InstallSyncUploads() {
  InstallScope scope("InstallSyncUploads");
  JobRateServices jobs = GetJobRateServices();
  jobs.queueUpload = [](const CString& source, const CString& name, const CString& queued, DWORD jobId) {
    return GetServiceSync().QueueUpload(source, name, queued, jobId);
  };
  SetJobRateServices(std::move(jobs));
  BoundaryProjectServices boundaries = GetBoundaryProjectServices();
  // Boundary uploads have no job, so a fixed value with only the top bit set takes the place of
  // the job id that rate uploads pass.
  boundaries.queueUpload = [](const CString& folder, const CString& name, const CString& queued) {
    return GetServiceSync().QueueUpload(folder, name, queued, 0x80000000u);
  };
  SetBoundaryProjectServices(std::move(boundaries));
}

// Does not consult the settings, so a service whose switch was turned off after the start is
// stopped too.
void StopNetworkServices() {
  GetLocationLink().Stop();
  GetServiceSync().Stop();
}

void InstallJobStartPage() {
  InstallScope scope("InstallJobStartPage");
  InstallJobScreens();
  // A new log without a job picks its attribute template from the list.
  DocumentServices documents = GetDocumentServices();
  // The dialog works on the caller's list through a pointer, and true is returned only for OK.
  documents.runTemplateListDialog = [](CWnd* parent, CAttributeDefList& defs) {
    CTemplateDlg dialog(parent, &defs);
    return dialog.DoModal() == IDOK;
  };
  SetDocumentServices(std::move(documents));
}
