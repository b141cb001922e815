#include "app/shell/app_startup.h"

#include <memory>

#include "app/shell/settings/general_pages.h"

#include "exchange/attributes/choice_lists.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "app/shell/settings/guidance_pages.h"
#include "app/shell/settings/settings_hooks.h"
#include "foundation/settings/accessors.h"
#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_manager.h"
#include "guidance/manager/guidance_menu_wnd.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/templates/attribute_template.h"
#include "jobs/current/job_neighbours.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "mapview/dialogs/display_dialogs.h"
#include "mapview/page/map_page.h"
#include "positioning/dialogs/enter_coordinates_dlg.h"
#include "mapdoc/layers/boundary_layer.h"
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

void RefreshGuidanceTextTable() {
  const CString older = JoinPath(GetProgramFolder(), u"zNavText.txt");
  std::string table;
  if (!platform::ReadWholeFile(older, table)) return;
  // Line 39 of the table tells the driver why an old job's guidance is gone.
  std::string line = "39," + platform::WideToAnsiCodePage(TranslateText(u"#10053509:Older job files can not be used."));
  table += line.substr(0, 3 + 62) + "\r\n";
  platform::WriteFileAtomically(JoinPath(GetProgramFolder(), u"zNavText.csv"), table.data(), table.size());
}

void ApplyEditionExportSettings() {
  if (!IsMorrowOrOstrelEdition()) return;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  prefs.m_ExportType |= 4;
  prefs.m_AskExport = 0;
}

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
  archive.Close();
  DeleteFileW(archivePath.GetString());
  return true;
}

void ChooseFirstLanguage() {
  CAppSettings* settings = GetAppSettings();
  if (GetLanguagesFolder().IsEmpty() || !settings->m_userPrefs.m_Language.IsEmpty()) return;
  CLanguageSettingsPage page(nullptr, false);
  page.DoModal();
  const CString& language = settings->m_userPrefs.m_Language;
  if (!language.IsEmpty() && language.CompareNoCase(u"English") != 0) settings->m_userPrefs.m_IsMetric = true;
}

CString CreateRecordKeepingRoot() {
  CString root;
  if (RegReadString(kRecordKeepingKey, u"RootDir", root) && !root.IsEmpty()) {
    CreateDirectoryW(root.GetString(), nullptr);
    CreateDirectoryW((root + u"\\Scouting").GetString(), nullptr);
  }
  return root;
}

CString GetHelpFilePath() {
  if (IsZephalConsoleEdition()) return CString(kConsoleHelpFile);
  return JoinPath(GetProgramFolder(), kHelpFile);
}

void ShowProgramHelp(CWnd* parent) {
  const CString path = GetHelpFilePath();
  if (platform::ShowHelpFile(path)) return;
  CString text;
  text.Format(u"The help file %s could not be opened.", path.GetString());
  MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr, text.GetString(), GetProgramName().GetString(),
              MB_OK | MB_ICONINFORMATION);
}

void StartNetworkServices(const CString& recordKeepingRoot) {
  CAppSettings* settings = GetAppSettings();
  if (settings->m_logging.m_UseAVL)
    GetLocationLink().StartClient(settings->m_logging.m_AVLHost, settings->m_logging.m_AVLID, recordKeepingRoot);
  if (settings->m_sync.m_UseSync) GetServiceSync().Start();
}

void InstallGuidanceMenu() {
  static std::unique_ptr<CGuidanceMenuWnd> menu;
  MapPageServices services = GetMapPageServices();
  services.createGuidanceMenu = [](CWnd* page) -> CWnd* {
    menu = std::make_unique<CGuidanceMenuWnd>();
    if (!menu->CreateButtons(page, RECT{0, 0, 0, 0})) menu.reset();
    return menu.get();
  };
  services.refreshGuidanceButtons = [] {
    if (menu) menu->RefreshButtons();
  };
  services.destroyGuidanceMenu = [] { menu.reset(); };
  services.runEnterCoordinates = [](CWnd* parent, double& latitude, double& longitude) {
    CEnterCoordinatesDlg dialog(parent, &latitude, &longitude);
    return dialog.DoModal() == IDOK;
  };
  SetMapPageServices(std::move(services));
}

void InstallSettingsServices() {
  SettingsServices& services = GetSettingsServices();
  services.stopSync = [] { GetServiceSync().Stop(); };
  services.registerDevice = [] { return GetServiceSync().RegisterDevice(); };
  services.startSync = [] { GetServiceSync().Start(); };
  services.stopLink = [] { GetLocationLink().Stop(); };
  services.startLink = [](const std::string& host, const CString& device, const CString& root) {
    return GetLocationLink().StartClient(platform::AnsiCodePageToWide(host), device, root);
  };
  services.hasGuidanceManager = [] { return CGuidanceManager::GetInstance() != nullptr; };
  services.swathPatterns = [] {
    std::vector<std::pair<CString, int>> patterns;
    if (CGuidanceManager* manager = CGuidanceManager::GetInstance())
      for (const SwathPatternEntry& e : manager->GetSwathPatterns())
        patterns.emplace_back(e.name, static_cast<int>(e.modeBit));
    return patterns;
  };
  services.setLightbarBrightness = [](int level) {
    if (CGuidanceManager* manager = CGuidanceManager::GetInstance()) manager->SetLightbarBrightness(level);
  };
  services.reloadPickLists = [] {
    if (CChoiceLists* lists = GetChoiceLists()) lists->Reload();
  };
  SetSettingsAction(SettingsAction::kPickLists, RunPickListSetup);
  services.reloadAttributeTemplates = [] {
    if (CTemplateStore* templates = GetAttributeTemplates()) templates->Load();
  };
  services.editLegendColours = [](CWnd* parent, CLegend& legend) {
    CLegendColorsDlg dialog(parent, legend);
    return dialog.DoModal() == IDOK;
  };
  SetSwathPatternsDialogHook([](CWnd* parent) {
    return ShowGuidanceSettingsPage(GuidanceSettingsPage::kSwathPatterns, parent) == IDOK;
  });
  InstallDisplayDialogs();
}

namespace {

template <class Dialog>
void RunDisplayDialog(CWnd* parent) {
  Dialog dialog(parent);
  dialog.DoModal();
}

}  // namespace

void InstallDisplayDialogs() {
  SetSettingsAction(SettingsAction::kPositionMarker, RunDisplayDialog<CPositionMarkerDialog>);
  SetSettingsAction(SettingsAction::kGrid, RunDisplayDialog<CGridDisplayDialog>);
  SetSettingsAction(SettingsAction::kBoundary, RunDisplayDialog<CBoundaryDisplayDialog>);
  SetSettingsAction(SettingsAction::kPath, RunDisplayDialog<CPathDisplayDialog>);
  SetSettingsAction(SettingsAction::kPoints, RunDisplayDialog<CPointDisplayDialog>);
  SetSettingsAction(SettingsAction::kBackground, RunDisplayDialog<CBackgroundDisplayDialog>);
  InstallBackgroundLayerDialogs();
}

void InstallSyncUploads() {
  JobRateServices jobs = GetJobRateServices();
  jobs.queueUpload = [](const CString& source, const CString& name, const CString& queued, DWORD jobId) {
    return GetServiceSync().QueueUpload(source, name, queued, jobId);
  };
  SetJobRateServices(std::move(jobs));
  BoundaryProjectServices boundaries = GetBoundaryProjectServices();
  boundaries.queueUpload = [](const CString& folder, const CString& name, const CString& queued) {
    return GetServiceSync().QueueUpload(folder, name, queued, 0x80000000u);
  };
  SetBoundaryProjectServices(std::move(boundaries));
}

void StopNetworkServices() {
  GetLocationLink().Stop();
  GetServiceSync().Stop();
}
