/*
 * Runs the program's main window: the constructor registers it as the main view and creates the
 * map document, Setup creates the native window with its menu, pages, timers and GPS source, and
 * the destructor takes all of that down in a set order. Most menu commands and keys are turned
 * into BusCommand messages, so the code that acts on them is reached over the message bus and not
 * called from here. Page changes, sync states and module changes come back the same way through
 * OnBusMessage. Menu check marks and grey states are not tracked but asked for when a popup opens.
 * A close request and a confirmed exit meet in SaveAndClose, which does its work once and ends the
 * message loop.
 */
#include "app/shell/plotmark_view.h"

#include "guidance/manager/guidance_menu_wnd.h"
#include "jobs/screens/job_start_page.h"

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/module_eval.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/logging/log_controller.h"
#include "mapview/map_canvas.h"
#include "platform/process.h"
#include "positioning/gps/gps_receiver.h"
#include "positioning/gps/gps_simulator.h"
#include "positioning/gps/laser_range_finder.h"
#include "positioning/gps/pilotline_receiver.h"
#include "positioning/pages/gps_data_views.h"
#include "positioning/pages/gps_settings_sheet.h"
#include "positioning/pages/pilotline_lists.h"
#include "foundation/serial/serial_port.h"
#include "foundation/formats/ini_file.h"
#include "app/shell/command_line.h"
#include "app/shell/plotmark_app.h"
#include "app/shell/modules_dialog.h"
#include "app/shell/about_dialog.h"
#include "app/shell/shell_pictures.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/owner_draw_menu.h"
#include "sync/sync_status_dlg.h"
#include "app/shell/app_startup.h"
#include "app/shell/settings/comm_page.h"
#include "app/shell/settings/settings_card.h"
#include "app/shell/settings/settings_menu.h"

namespace {

// Each shell page adds its bus page code to this base, so pages with different codes get different
// child window ids under the main window.
constexpr UINT kPageWindowIdBase = 0x5100;
constexpr UINT kVkF10 = 0x79;

CString T(const char16_t* text) { return TranslateText(text); }

void Append(HMENU menu, UINT id, const char16_t* text) { AppendMenuW(menu, MF_STRING, id, T(text).GetString()); }
void Separator(HMENU menu) { AppendMenuW(menu, MF_SEPARATOR, 0, nullptr); }

// Puts a question to whoever listens on the bus; the result of Send is the answer. The code says
// what is asked, the data which tool, view mode or log type is meant.
bool Ask(std::int32_t code, std::intptr_t data) { return CMessageBus::Send(BusCommand, code, data); }

// The main window's job page: the job start page filling a shell page.
class CJobStartShellPage : public CShellPage {
 public:
  // The bus code given here is what the base compares with each BusShowPage message, and also what
  // its window id is made from.
  CJobStartShellPage() : CShellPage(BusShowJobPage) {}
  BOOL Create(CWnd* parent) override {
    if (!CShellPage::Create(parent)) return FALSE;
    return m_page.Create(this, RECT{0, 0, 0, 0});
  }
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    CShellPage::OnBusMessage(message, code, data);
    // The base has already shown or hidden the shell page; the start page inside it follows the
    // same code. The handle is tested because the message can arrive before Create has run.
    if (message == BusShowPage && m_page.GetSafeHwnd()) m_page.ShowWindow(code == BusShowJobPage ? SW_SHOW : SW_HIDE);
    return false;
  }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    // The start page is created with an empty rectangle and gets its size here, from the new
    // client width and height packed in lParam. Without this it would stay at nothing.
    if (msg == WM_SIZE && m_page.GetSafeHwnd())
      m_page.MoveWindow(0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
    return CShellPage::WindowProc(msg, wParam, lParam);
  }

 private:
  CJobStartPage m_page;
};

}  // namespace

// ---- pages ----------------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CShellPage, CWnd)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CShellPage::~CShellPage() {
  // By now any derived part of the page is gone, so messages sent while the window is destroyed
  // reach CShellPage's own handlers and no override.
  if (GetSafeHwnd()) DestroyWindow();
}

BOOL CShellPage::Create(CWnd* parent) {
  // Created empty and without WS_VISIBLE: the main window's Layout gives the page its place, and
  // the first BusShowPage message with its code makes it visible.
  return CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD, RECT{0, 0, 0, 0}, parent,
                      kPageWindowIdBase + static_cast<UINT>(m_page));
}

bool CShellPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  // The one message serves all the shell pages: the page whose code matches shows itself and the
  // others hide, so no page has to know which was in front before.
  if (message == BusShowPage && GetSafeHwnd()) ShowWindow(code == m_page ? SW_SHOW : SW_HIDE);
  return false;
}

void CShellPage::OnSize(UINT, int, int) {}
void CShellPage::OnPaint() {}

// ---- the main window ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CPlotmarkView, CWnd)
  ON_WM_CREATE()
  ON_WM_ERASEBKGND()
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
  ON_WM_SIZE()
  ON_WM_KEYDOWN()
  ON_WM_CLOSE()
  ON_WM_INITMENUPOPUP()
  ON_WM_ACTIVATE()
  ON_MESSAGE(WMU_OPEN_COMMAND_LINE_FILES, OnOpenCommandLineFiles)
  ON_MESSAGE(WMU_CONFIRM_EXIT, OnConfirmExit)
  ON_MESSAGE(WMU_ACTIVATE_INSTANCE, OnActivateInstance)
  ON_MESSAGE(WMU_DOCUMENTS_PASS_ENDED, OnDocumentsPassEnded)
END_MESSAGE_MAP()

CPlotmarkView::CPlotmarkView() {
  // Only the C++ object exists at this point. The native window comes with Setup, so whatever
  // finds the view through GetMainView before then has to allow for a null window handle.
  SetMainView(this);
  SetMapDocument(new CMapDocument(this));
}

CPlotmarkView::~CPlotmarkView() {
  // Settings are written first, while everything that may have changed them still stands.
  SaveAppSettings();
  LogControllerServices logging = GetLogControllerServices();
  // The two callbacks hold this object's pointer. They are taken out before the document goes,
  // since a logging controller that ends with it would otherwise rebuild the menu of a
  // half-destroyed window. The other services in the structure are handed back unchanged.
  logging.buildMapLogMenu = nullptr;
  logging.buildIdleLogMenu = nullptr;
  SetLogControllerServices(logging);
  if (m_keepAwakeTimer) KillClientTimer(this, m_keepAwakeTimer);
  if (m_startupTimer) KillClientTimer(this, m_startupTimer);
  m_keepAwakeTimer = m_startupTimer = 0;
  m_settingsMenu.reset();
  m_jobPage.reset();
  m_mapPage.reset();
  m_logBar.reset();
  // The simulator and the receiver hold plain pointers to the output port, which this window owns.
  // Both must therefore be gone before m_outputPort is released.
  m_simulator.reset();
  if (m_receiver) m_receiver->Close();
  m_receiver.reset();
  m_outputPort.reset();
  // The document closes and saves what is still open.
  delete GetMapDocument();
  // Cleared after the delete and not before, so code that the document's destructor runs can still
  // find the document through GetMapDocument.
  SetMapDocument(nullptr);
  // After an exit through SaveAndClose the window is already gone; this is for an object that is
  // deleted without one.
  if (GetSafeHwnd()) DestroyWindow();
  // DestroyMenu takes the popups attached to the bar with it, so they need no calls of their own.
  if (m_menu) DestroyMenu(m_menu);
  if (GetMainView() == this) SetMainView(nullptr);
}

void CPlotmarkView::Setup() {
  const SIZE screen = platform::GetScreenSize();
  // Creating the window runs OnCreate before this call returns, so the menu and the command bar
  // exist from here on. When OnCreate returns -1 there is no window, and the test of the handle
  // further down then skips the log bar and the pages.
  CreateEx(0, AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS), GetProgramName().GetString(),
           WS_VISIBLE, 0, 0, screen.cx, screen.cy, nullptr, 0);
  // A single shot after three seconds: OnTimer stops it when it first fires.
  m_startupTimer = SetClientTimer(this, 3000);
  CModulesDlg::ApplyModuleSettings();
  SetScreenFlagsFromSize(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));

  m_logBar = std::make_unique<CLogBar>();
  // The pages depend on the log bar. If it cannot be created, none of them is made and m_logBar
  // stays null, which ShowPage, Layout, the View commands and the menu states all test for.
  if (GetSafeHwnd() && m_logBar->Create(this)) {
    m_jobPage = std::make_unique<CJobStartShellPage>();
    m_jobPage->Create(this);
    m_mapPage = std::make_unique<CMapPage>();
    m_mapPage->Create(this, RECT{0, 0, 0, 0});
    CShellPage* settings = CreateSettingsMenu();
    // When no settings menu is supplied, a bare shell page stands in under the same code, so
    // showing the settings page still hides the other two.
    m_settingsMenu.reset(settings ? settings : new CShellPage(BusShowSettingsPage));
    m_settingsMenu->Create(this);
    // The size message sent during creation found no log bar and moved nothing, so the pages are
    // laid out once by hand.
    Layout();
  } else {
    m_logBar.reset();
  }
  // Sent after the pages exist, because each page decides on its visibility when it hears this
  // message.
  ShowPage(BusShowJobPage);

  // The logging controllers rebuild the Log menu as they come and go.
  LogControllerServices logging = GetLogControllerServices();
  // Both callbacks capture this window by pointer, and the destructor must clear them before its
  // members go.
  logging.buildMapLogMenu = [this] { BuildMapLogMenu(); };
  logging.buildIdleLogMenu = [this] { BuildIdleLogMenu(); };
  SetLogControllerServices(logging);

  if (LaserRestartsAtStartup()) StartLaserRangeFinder();
  StartGpsSource();
  m_keepAwakeTimer = SetClientTimer(this, 30000);
  BuildIdleLogMenu();
  // This and the next call edit popups that BuildMenu made in OnCreate; both do nothing when there
  // is no menu.
  InsertGuidanceViewItem();
  InsertCardMenuItems();

  // Autostart: "autostart.pmb" of the data folder, quietly.
  if (CMapDocument* document = GetMapDocument()) {
    const CString autostart = ResolveDataPath(u".\\autostart.pmb");
    // The batch runs only if the file exists and its preview succeeds. It gets an empty parameter
    // string, unlike a batch named on the command line.
    if (FileExists(autostart.GetString()) && document->PreviewBatchFile(autostart, true))
      document->RunBatchFile(autostart, CString(), this, true);
  }
}

int CPlotmarkView::OnCreate(LPCREATESTRUCT) {
  // The menu has to be complete before the command bar takes it over below. Any return of -1 from
  // here on makes the creation of the window fail.
  BuildMenu();
  m_commandBar = CommandBar_Create(nullptr, GetSafeHwnd(), 1);
  if (!m_commandBar) return -1;
  CommandBar_InsertMenubarEx(m_commandBar, nullptr, m_menu, 0);
  // Layers, GPS Status and Sync: the three pictures of one strip.
  const int first = AddCommandBarPicture(IDB_COMMAND_BAR_BUTTONS, 3);
  if (first < 0) return -1;
  // The strip's pictures have consecutive indexes: if the first is 0, Layers is 0, GPS Status 1
  // and Sync 2. The Sync index is kept so that UpdateSyncButton can put the ordinary picture back.
  m_syncImage = first + 2;
  const TBBUTTON buttons[3] = {
      {first, static_cast<int>(ID_LAYERS), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
      {first + 1, static_cast<int>(ID_GPS_STATUS), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
      {first + 2, static_cast<int>(ID_SYNC), TBSTATE_ENABLED, TBSTYLE_BUTTON, 0, 0},
  };
  if (!CommandBar_AddButtons(m_commandBar, 3, buttons)) return -1;
  if (!CommandBar_AddAdornments(m_commandBar, 0, 0)) return -1;
  // Tooltips in the bar's order, the menu bar first; each at most 19 characters.
  CString tips[4] = {CString(), T(u"#10005401:Open Log"), T(u"#10005402:Open VRA"), T(u"#10054717:Sync")};
  LPCWSTR texts[4];
  for (int i = 0; i < 4; ++i) {
    if (tips[i].GetLength() > 19) tips[i] = tips[i].Left(19);
    // The pointer is taken after the cut, as assigning to the string may move its text. The tips
    // array must live until the tooltips have been added.
    texts[i] = tips[i].GetString();
  }
  if (!CommandBar_AddToolTips(m_commandBar, 4, texts)) return -1;
  // The button table enables all three buttons; this brings Sync into line with the setting.
  UpdateSyncButtonState();
  return 0;
}

void CPlotmarkView::UpdateSyncButtonState() {
  if (m_commandBar) CommandBar_EnableButton(m_commandBar, static_cast<int>(ID_SYNC), GetAppSettings()->m_sync.m_UseSync);
}

// Back from a dialog (the Sync settings among them): the Sync button follows
// the setting.
void CPlotmarkView::OnActivate(UINT state, CWnd* other, BOOL minimized) {
  CWnd::OnActivate(state, other, minimized);
  if (state != WA_INACTIVE) UpdateSyncButtonState();
}

// Returns the index of the first added picture, or a negative number when the bar refuses it.
// Callers find the further pictures of a strip by counting on from that index.
int CPlotmarkView::AddCommandBarPicture(UINT resource, int count) {
  RegisterShellPictures();
  // Drawn when the bar first shows its buttons.
  auto load = [resource]() -> HBITMAP {
    RasterImage strip;
    // This runs after AddCommandBarPicture has returned, which is why the lambda holds the
    // resource id by value. A picture that cannot be loaded shows up here as a null bitmap and not
    // in the index already returned.
    return LoadBitmapResource(resource, strip) ? BitmapFromRaster(strip) : nullptr;
  };
  return CommandBar_AddBitmap(m_commandBar, load, count, kCommandBarImageSize, kCommandBarImageSize);
}

BOOL CPlotmarkView::OnEraseBkgnd(CDC* dc) {
  if (CBrush* brush = GetBackgroundBrush(); brush && dc) {
    RECT client{};
    GetClientRect(&client);
    CBrush* old = dc->SelectObject(brush);
    dc->PatBlt(client.left, client.top, client.right - client.left, client.bottom - client.top, PATCOPY);
    // The shared background brush must not stay selected in a device context that this window does
    // not own.
    dc->SelectObject(old);
  }
  return CWnd::OnEraseBkgnd(dc);
}

void CPlotmarkView::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  // Menu entries are measured by the owner-draw code; what it does not recognise goes to the base
  // class.
  if (!MeasureOwnerDrawMenuEntry(mis)) CWnd::OnMeasureItem(id, mis);
}

void CPlotmarkView::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  DrawOwnerDrawMenuEntry(dis);
  CWnd::OnDrawItem(id, dis);
}

// The order of the popups matters: File is 0, Tools 1, View 2 and Log 3, and the methods that edit
// them later find them by these positions. Log starts empty and is filled through SetLogMenuItems.
// Once attached, the popups belong to m_menu.
void CPlotmarkView::BuildMenu() {
  m_menu = CreateMenu();
  HMENU file = CreatePopupMenu();
  Append(file, ID_LAYERS, u"#17986:&Layers...");
  Append(file, ID_EXPORT_LOG, u"#10104:&Export Log...");
  Append(file, ID_CLOSE_ALL, u"#10105:&Close All");
  Separator(file);
  Append(file, ID_GPS_SETTINGS, u"#10106:&GPS Settings...");
  Append(file, ID_GPS_STATUS, u"#10054568:GPS &Status...");
  Separator(file);
  Append(file, ID_HELP_TOPICS, u"#10107:&Help Topics");
  Append(file, ID_PREFERENCES, u"#10054569:Preferences...");
  Append(file, ID_APP_ABOUT, u"#10108:&About...");
  Separator(file);
  // Exit has to stay the last File entry, since InsertCardMenuItems puts its entries just before
  // the last one.
  Append(file, ID_APP_EXIT, u"#10109:E&xit");
  HMENU tools = CreatePopupMenu();
  Append(tools, ID_POINTER_TOOL, u"#10111:&Pointer Tool");
  Append(tools, ID_MANUAL_TOOL, u"#10112:&Manual Coordinates Tool");
  Append(tools, ID_NAVIGATION_TOOL, u"#10113:&Navigation Tool");
  Append(tools, ID_ZOOM_TOOL, u"#10114:&Zoom Tool");
  Append(tools, ID_MEASURE_TOOL, u"#18233:Measurement Tool");
  Append(tools, ID_ALIGN_GPS, u"#18303:Align GPS");
  Separator(tools);
  Append(tools, ID_ZOOM_IN, u"#10115:Zoom &In");
  Append(tools, ID_ZOOM_OUT, u"#10116:Zoom &Out");
  Append(tools, ID_ZOOM_ALL, u"#10117:Zoom &All");
  Separator(tools);
  Append(tools, ID_ENTER_COORDINATES, u"#10118:Enter Coordinates");
  HMENU view = CreatePopupMenu();
  Append(view, ID_VIEW_JOB, u"#10054571:View &Job");
  Append(view, ID_VIEW_MAP, u"#10054572:View &Map");
  // These three entries are the fixed part of View; InsertGuidanceViewItem removes whatever
  // follows them before it adds its own.
  Append(view, ID_VIEW_SETTINGS, u"#10054573:View &Settings");
  HMENU log = CreatePopupMenu();
  AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), T(u"#10101:&File").GetString());
  AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), T(u"#10110:&Tools").GetString());
  AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view), T(u"#10054570:&View").GetString());
  AppendMenuW(m_menu, MF_POPUP, reinterpret_cast<UINT_PTR>(log), T(u"#10119:&Log").GetString());
}

// Puts Save, Load and a separator ahead of Exit. With the twelve File entries of BuildMenu, last
// is 11: Save goes to 11, Load to 12, the separator to 13, and Exit moves to 14. It does not look
// for entries already present, so a second call would insert them again.
void CPlotmarkView::InsertCardMenuItems() {
  if (!m_menu || !CanSaveSettingsToCard()) return;
  HMENU file = GetSubMenu(m_menu, 0);
  if (!file) return;
  const int last = GetMenuItemCount(file) - 1;
  if (last < 0) return;
  InsertMenuW(file, static_cast<UINT>(last), MF_BYPOSITION | MF_STRING, ID_SAVE_SETTINGS_TO_CARD,
              T(u"#10007915:Save Settings to Card").GetString());
  InsertMenuW(file, static_cast<UINT>(last + 1), MF_BYPOSITION | MF_STRING, ID_LOAD_SETTINGS_FROM_CARD,
              T(u"#10007916:Load Settings from Card").GetString());
  InsertMenuW(file, static_cast<UINT>(last + 2), MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
}

// The shared frame of the three Log menus: empties the popup, lets the caller fill it, enables its
// title and redraws the bar. The popup's handle stays the same, so the menu bar need not be
// attached again.
void CPlotmarkView::SetLogMenuItems(const std::function<void(HMENU)>& fill) {
  if (!m_menu) return;
  HMENU log = GetSubMenu(m_menu, 3);
  if (!log) return;
  while (GetMenuItemCount(log) > 0) RemoveMenu(log, 0, MF_BYPOSITION);
  fill(log);
  EnableMenuItem(m_menu, 3, MF_BYPOSITION | MF_ENABLED);
  if (m_commandBar) ::InvalidateRect(m_commandBar, nullptr, TRUE);
}

namespace {
void PilotlineItems(HMENU log) {
  if (!IsPilotlineCompanionEdition()) return;
  Separator(log);
  Append(log, ID_PILOTLINE_PATHS, u"#10007926:Pilotline Paths");
  Append(log, ID_PILOTLINE_STATIONS, u"#10007927:Pilotline Stations");
}
void ScrollItems(HMENU log) {
  Append(log, ID_AUTO_SCROLL, u"#10005409:Auto &Scroll");
  // The doubled ampersand shows as a plain "&"; the single one marks Z as the access key.
  Append(log, ID_AUTO_SCROLL_ZOOM, u"#10005410:Auto Scroll && &Zoom");
}
}  // namespace

// The Log menu while no logging controller has put its own in place: scrolling, and the Pilotline
// lists in the edition that has them.
void CPlotmarkView::BuildIdleLogMenu() {
  SetLogMenuItems([](HMENU log) {
    ScrollItems(log);
    PilotlineItems(log);
  });
}

void CPlotmarkView::BuildMapLogMenu() {
  SetLogMenuItems([](HMENU log) {
    ScrollItems(log);
    Separator(log);
    Append(log, ID_LOG_BOUNDARY, u"#10005411:&Boundary");
    Append(log, ID_LOG_PATH, u"#10005412:Pat&h");
    Append(log, ID_LOG_POINTS, u"#10005413:Poin&ts");
    Separator(log);
    Append(log, ID_LOG_AUTOMATIC, u"#10005414:&Automatic");
    Append(log, ID_LOG_MANUAL, u"#10005415:&Manual");
    Separator(log);
    Append(log, ID_LOG_LABEL, u"#10004306:&Label");
    Separator(log);
    Append(log, ID_LOG_GO, u"#10005416:&Go");
    Append(log, ID_LOG_PAUSE, u"#10005417:&Pause");
    // Module and setting are read when the menu is built, so a change to either shows at the next
    // rebuild and not when the popup opens.
    if (IsAttributeMappingModuleOn() && GetAppSettings()->m_logging.m_StackLogs) {
      Separator(log);
      Append(log, ID_LOG_SUSPEND, u"#10005418:Suspend");
      Append(log, ID_LOG_UNSUSPEND, u"#10005419:Unsuspend");
    }
    PilotlineItems(log);
  });
}

// Mode 1 offers the sensor set-up alone, mode 2 the VRT set-up alone, and any other value both of
// them together with the real-time job set-up.
void CPlotmarkView::BuildRateLogMenu(int mode, bool cropSensor) {
  SetLogMenuItems([mode, cropSensor](HMENU log) {
    ScrollItems(log);
    Separator(log);
    if (cropSensor) Append(log, ID_CROP_SENSOR_STATUS, u"#10054718:Verdalux Status");
    if (mode == 1) {
      Append(log, ID_SETUP_SENSOR, u"#10054719:Setup Se&nsor");
    } else if (mode == 2) {
      Append(log, ID_SETUP_VRT, u"#10005421:Setup &VRT");
    } else {
      Append(log, ID_REALTIME_JOB_SETUP, u"#10054720:Real-Time Job Setup");
      Append(log, ID_SETUP_SENSOR, u"#10054719:Setup Se&nsor");
      Append(log, ID_SETUP_VRT, u"#10005421:Setup &VRT");
    }
    Separator(log);
    Append(log, ID_LOG_GO, u"#10005416:&Go");
    Separator(log);
    Append(log, ID_VIEW_TEXT, u"#10005422:View &Text");
    Append(log, ID_VIEW_LEGEND, u"#10005423:View &Legend");
    PilotlineItems(log);
  });
}

// Can be called again, as it is on each module change: with the separator and the entry already
// there, the popup has five items, two are removed at position 3, and the same two are inserted
// anew.
void CPlotmarkView::InsertGuidanceViewItem() {
  if (!m_menu) return;
  HMENU view = GetSubMenu(m_menu, 2);
  if (!view) return;
  while (GetMenuItemCount(view) > 3) RemoveMenu(view, 3, MF_BYPOSITION);
  InsertMenuW(view, 3, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
  InsertMenuW(view, 4, MF_BYPOSITION | MF_STRING, ID_VIEW_GUIDANCE, T(u"#10054716:View Holmtrack").GetString());
  if (m_commandBar) ::InvalidateRect(m_commandBar, nullptr, TRUE);
}

// Works for every popup alike, because it goes by the command ids it finds. Separators and entries
// without a case are left as they are. Tool, view and log numbers must match those OnCommand sends
// for the same id, or a check mark would land on the wrong entry.
void CPlotmarkView::UpdateMenuStates(HMENU popup) {
  const bool mapPage = m_currentPage == BusShowMapPage;
  // Source 2 takes the branch of StartGpsSource that runs neither receiver nor simulator, so
  // coordinates come from the user.
  const bool manualSource = GetAppSettings()->m_gpsPort.m_Source == 2;
  // With no log bar the page is -1, which matches none of the View entries, so none is checked.
  const int logBarPage = m_logBar ? m_logBar->GetCurrentPage() : -1;
  auto enable = [&](UINT id, bool on) { EnableMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  auto check = [&](UINT id, bool on) { CheckMenuItem(popup, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED)); };
  auto text = [&](UINT id, const char16_t* t) {
    const UINT state = GetMenuState(popup, id, MF_BYCOMMAND);
    // ModifyMenuW sets the state along with the text, so the grey and check flags read just before
    // are passed back in; otherwise a new text would enable and uncheck the entry.
    ModifyMenuW(popup, id, MF_BYCOMMAND | MF_STRING | (state & (MF_GRAYED | MF_CHECKED)), id, T(t).GetString());
  };
  const int count = GetMenuItemCount(popup);
  for (int i = 0; i < count; ++i) {
    const UINT id = GetMenuItemID(popup, i);
    switch (id) {
      case ID_LAYERS: enable(id, IsMappingModuleOn()); break;
      case ID_SAVE_SETTINGS_TO_CARD: enable(id, CanSaveSettingsToCard()); break;
      case ID_LOAD_SETTINGS_FROM_CARD: enable(id, HasSettingsOnCard()); break;
      case ID_APP_ABOUT: {
        CString about = T(u"#10005408:About ") + GetProgramName() + u"...";
        ModifyMenuW(popup, id, MF_BYCOMMAND | MF_STRING, id, about.GetString());
        break;
      }
      case ID_POINTER_TOOL: enable(id, mapPage); check(id, Ask(BusQueryTool, 2)); break;
      case ID_MANUAL_TOOL: enable(id, manualSource); check(id, Ask(BusQueryTool, 8)); break;
      case ID_NAVIGATION_TOOL: enable(id, mapPage); check(id, Ask(BusQueryTool, 9)); break;
      case ID_ZOOM_TOOL: enable(id, mapPage); check(id, Ask(BusQueryTool, 3)); break;
      case ID_MEASURE_TOOL: enable(id, mapPage); check(id, Ask(BusQueryTool, 10)); break;
      case ID_ALIGN_GPS: enable(id, mapPage); check(id, Ask(BusQueryTool, 11)); break;
      case ID_ZOOM_IN:
      case ID_ZOOM_OUT:
      case ID_ZOOM_ALL: enable(id, mapPage); break;
      case ID_ENTER_COORDINATES: enable(id, manualSource); break;
      // View entries are checked by the log bar's own page numbers: 0 for Job, 1 for Map and 5 for
      // Settings.
      case ID_VIEW_JOB: enable(id, m_logBar != nullptr); check(id, logBarPage == 0); break;
      case ID_VIEW_MAP: enable(id, IsMappingModuleOn() && m_logBar); check(id, logBarPage == 1); break;
      case ID_VIEW_SETTINGS: enable(id, m_logBar != nullptr); check(id, logBarPage == 5); break;
      case ID_VIEW_GUIDANCE: enable(id, true); check(id, GetAppSettings()->m_guidance.m_ShowHolmtrack); break;
      case ID_AUTO_SCROLL: enable(id, mapPage); check(id, Ask(BusQueryViewMode, 5)); break;
      case ID_AUTO_SCROLL_ZOOM: enable(id, mapPage); check(id, Ask(BusQueryViewMode, 6)); break;
      case ID_LOG_BOUNDARY: check(id, Ask(BusQueryLogType, 1)); break;
      case ID_LOG_PATH: check(id, Ask(BusQueryLogType, 2)); break;
      case ID_LOG_POINTS: check(id, Ask(BusQueryLogType, 3)); break;
      case ID_LOG_AUTOMATIC: check(id, Ask(BusQueryLogMode, 1)); break;
      case ID_LOG_MANUAL: check(id, Ask(BusQueryLogMode, 2)); break;
      case ID_LOG_GO:
        // A yes means that logging can be started, so the entry reads Go; otherwise it reads Stop.
        // It is enabled in log mode 1, Automatic, alone.
        text(id, Ask(BusQueryStartStop, 1) ? u"#10005404:Go" : u"#10005405:Stop");
        enable(id, Ask(BusQueryLogMode, 1));
        break;
      case ID_LOG_PAUSE:
        // With logging stopped there is nothing to pause: the text goes back to Pause, in case
        // Resume was left from last time, and the entry is greyed.
        if (Ask(BusQueryStartStop, 1)) {
          text(id, u"#10005406:Pause");
          enable(id, false);
        } else {
          text(id, Ask(BusQueryPauseResume, 1) ? u"#10005406:Pause" : u"#10005407:Resume");
          enable(id, Ask(BusQueryLogMode, 1));
        }
        break;
      case ID_LOG_SUSPEND: enable(id, Ask(BusQueryLogActive, 0)); break;
      case ID_LOG_UNSUSPEND: enable(id, Ask(BusQuerySuspended, 0)); break;
      case ID_VIEW_LEGEND: check(id, Ask(BusQueryLayerMenu1, 0)); break;
      case ID_VIEW_TEXT: enable(id, Ask(BusQueryLayerMenu2, 0)); break;
      default: break;
    }
  }
}

void CPlotmarkView::OnInitMenuPopup(CMenu* popup, UINT, BOOL) {
  if (popup) UpdateMenuStates(popup->GetSafeHmenu());
}

// With a log bar the page goes through it, so that its own page number, which the View check marks
// use, can follow. Without one the message goes straight to the bus.
void CPlotmarkView::ShowPage(int page) {
  if (m_logBar) m_logBar->BroadcastState(page);
  else CMessageBus::Send(BusShowPage, page, 0);
}

// Menu entries and command bar buttons arrive here by id alone. A handled id returns TRUE, and
// anything else goes on to the base class.
BOOL CPlotmarkView::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  auto command = [](std::int32_t code, std::intptr_t data) { CMessageBus::Send(BusCommand, code, data); };
  switch (id) {
    case ID_LAYERS:
      if (CMapDocument* document = GetMapDocument()) document->ShowBackgroundLayersDialog();
      return TRUE;
    case ID_EXPORT_LOG: command(BusCmdFile, 3); return TRUE;
    case ID_CLOSE_ALL: command(BusCmdFile, 4); return TRUE;
    case ID_GPS_SETTINGS: OnGpsSettings(); return TRUE;
    case ID_GPS_STATUS: {
      CGpsDataDlg dialog(this);
      dialog.DoModal();
      return TRUE;
    }
    case ID_SYNC:
      // The setting is tested again because the button's grey state is refreshed only when the
      // window is created or activated.
      if (GetAppSettings()->m_sync.m_UseSync) {
        CSyncStatusDlg dialog(this);
        dialog.DoModal();
      }
      return TRUE;
    case ID_PILOTLINE_PATHS: {
      CGuidePathListPage paths(this);
      paths.DoModal();
      return TRUE;
    }
    case ID_PILOTLINE_STATIONS: {
      CBaseStationListPage stations(this);
      stations.DoModal();
      return TRUE;
    }
    case ID_APP_EXIT: OnFileExit(); return TRUE;
    case ID_HELP_TOPICS: ShowProgramHelp(this); return TRUE;
    case ID_SAVE_SETTINGS_TO_CARD:
    case ID_LOAD_SETTINGS_FROM_CARD: {
      CSettingsCardDlg dialog(this, id == ID_SAVE_SETTINGS_TO_CARD);
      dialog.DoModal();
      return TRUE;
    }
    case ID_APP_ABOUT: {
      CAboutDlg dialog(this);
      dialog.DoModal();
      return TRUE;
    }
    case ID_PREFERENCES: {
      CModulesDlg dialog(this);
      // The message comes back to this window's OnBusMessage too, which rebuilds the guidance
      // entry in View. A cancelled dialog announces nothing.
      if (dialog.DoModal() == IDOK) CMessageBus::Send(BusModulesChanged, 1, 0);
      return TRUE;
    }
    case ID_POINTER_TOOL: command(BusCmdSelectTool, 2); return TRUE;
    case ID_MANUAL_TOOL: command(BusCmdSelectTool, 8); return TRUE;
    case ID_NAVIGATION_TOOL: command(BusCmdSelectTool, 9); return TRUE;
    case ID_ZOOM_TOOL: command(BusCmdSelectTool, 3); return TRUE;
    case ID_MEASURE_TOOL: command(BusCmdSelectTool, 10); return TRUE;
    case ID_ALIGN_GPS: command(BusCmdSelectTool, 11); return TRUE;
    case ID_ZOOM_IN: command(BusCmdZoom, 1); return TRUE;
    case ID_ZOOM_OUT: command(BusCmdZoom, 2); return TRUE;
    case ID_ZOOM_ALL: command(BusCmdZoom, 3); return TRUE;
    case ID_ENTER_COORDINATES: command(BusCmdEnterCoordinates, 0); return TRUE;
    case ID_VIEW_JOB:
      if (m_logBar) ShowPage(BusShowJobPage);
      return TRUE;
    case ID_VIEW_MAP:
      if (m_logBar) ShowPage(BusShowMapPage);
      return TRUE;
    case ID_VIEW_SETTINGS:
      if (m_logBar) ShowPage(BusShowSettingsPage);
      return TRUE;
    case ID_VIEW_GUIDANCE: {
      auto& prefs = GetAppSettings()->m_guidance;
      // The setting is saved at once, then the map page is laid out and redrawn. The check mark
      // needs no step of its own, as UpdateMenuStates reads the setting when View next opens.
      prefs.m_ShowHolmtrack = !prefs.m_ShowHolmtrack;
      SaveAppSettings();
      if (m_mapPage) {
        m_mapPage->Layout();
        m_mapPage->Invalidate(TRUE);
      }
      return TRUE;
    }
    case ID_AUTO_SCROLL: command(BusCmdView, 5); return TRUE;
    case ID_AUTO_SCROLL_ZOOM: command(BusCmdView, 6); return TRUE;
    case ID_LOG_BOUNDARY: command(BusCmdLogType, 1); return TRUE;
    case ID_LOG_PATH: command(BusCmdLogType, 2); return TRUE;
    case ID_LOG_POINTS: command(BusCmdLogType, 3); return TRUE;
    case ID_LOG_AUTOMATIC: command(BusCmdLogMode, 1); return TRUE;
    case ID_LOG_MANUAL: command(BusCmdLogMode, 2); return TRUE;
    case ID_LOG_LABEL: command(BusCmdLabel, 0); return TRUE;
    // Go and Stop are one entry and send one message, as are Pause and Resume; the listener works
    // out the direction from its own state.
    case ID_LOG_GO: command(BusCmdStartStop, 0); return TRUE;
    case ID_LOG_PAUSE: command(BusCmdPauseResume, 0); return TRUE;
    case ID_LOG_SUSPEND: command(BusCmdSuspend, 0); return TRUE;
    case ID_LOG_UNSUSPEND: command(BusCmdUnsuspend, 0); return TRUE;
    case ID_VIEW_LEGEND: command(BusCmdLegendSetup, 0); return TRUE;
    case ID_VIEW_TEXT: command(BusCmdLabelSetup, 0); return TRUE;
    case ID_SETUP_VRT: command(BusCmdDeviceSetup, 0); return TRUE;
    case ID_SETUP_SENSOR: command(BusCmdSensorSetup, 0); return TRUE;
    case ID_REALTIME_JOB_SETUP: command(BusCmdRealTimeJobSetup, 0); return TRUE;
    case ID_CROP_SENSOR_STATUS: command(BusCmdCropSensorStatus, 0); return TRUE;
    // Map logging into a new log; variable-rate logging through the Variable
    // Rate Layers dialog. No button carries them: they are reached by id.
    case ID_OPEN_SCOUTING:
      if (CMapDocument* document = GetMapDocument()) document->NewOrOpenLayer(true);
      return TRUE;
    case ID_OPEN_VRA:
      if (CMapDocument* document = GetMapDocument()) document->RunRateLayersDialog(0);
      return TRUE;
    default: break;
  }
  return CWnd::OnCommand(wParam, lParam);
}

void CPlotmarkView::OnSize(UINT, int, int) { Layout(); }

// Stacks the command bar, the current page and the log bar from top to bottom. It takes its
// measures from the client area, so it can be called at any time, and it moves nothing until the
// log bar exists.
void CPlotmarkView::Layout() {
  if (!GetSafeHwnd()) return;
  RECT r{};
  GetClientRect(&r);
  if (m_commandBar) r.top += CommandBar_Height(m_commandBar);
  const int h = IsLargeScreen() ? 50 : 30;
  if (m_logBar && m_logBar->GetSafeHwnd()) {
    m_logBar->MoveWindow(0, r.bottom - h, r.right - r.left, h, TRUE);
    // All pages get the same rectangle, hidden ones too, so switching needs no new layout. In a
    // client area 320 high with a command bar of 26 and a log bar of 30, the log bar starts at 290
    // and a page runs from 26 for 263 rows, which leaves row 289 free between them.
    for (CWnd* page : std::initializer_list<CWnd*>{m_mapPage.get(), m_jobPage.get(), m_settingsMenu.get()})
      if (page && page->GetSafeHwnd()) page->MoveWindow(r.left, r.top, r.right - r.left, (r.bottom - h - 1) - r.top, TRUE);
  }
}

bool CPlotmarkView::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t) {
  switch (message) {
    case BusModulesChanged:
      if (code == 1) InsertGuidanceViewItem();
      return false;
    case BusDisplayOptions: Layout(); return false;
    case BusShowPage:
      // The main window takes the focus back from whatever held it, so that the keys reach
      // OnKeyDown on the new page.
      if (GetSafeHwnd()) SetFocus();
      // The one place in this code where the current page is recorded; the map entries of the
      // menus are enabled by it.
      m_currentPage = code;
      return true;
    case BusSync: UpdateSyncButton(code); return true;
    default: return false;
  }
}

void CPlotmarkView::UpdateSyncButton(int code) {
  // The index is negative until OnCreate has added the strip. Codes other than 1 and 2 leave the
  // picture as it is.
  if (!m_commandBar || m_syncImage < 0) return;
  if (code == 1) {
    CommandBar_ChangeBitmap(m_commandBar, ID_SYNC, m_syncImage);
  } else if (code == 2) {
    // A received package waits; the picture is added once and kept.
    if (m_syncWaitingImage < 0) m_syncWaitingImage = AddCommandBarPicture(IDB_SYNC_WAITING, 1);
    // If the picture could not be added the index is still negative: the button keeps its old
    // picture, and the next code 2 tries again.
    if (m_syncWaitingImage >= 0) CommandBar_ChangeBitmap(m_commandBar, ID_SYNC, m_syncWaitingImage);
  }
}

void CPlotmarkView::OnTimer(std::uint32_t timerId) {
  if (timerId == m_keepAwakeTimer) {
    // A made-up press and release of F10 every 30 seconds counts as user input, so the device does
    // not go idle. OnKeyDown has no case for that key. The release must follow, or the key would
    // seem held down.
    keybd_event(static_cast<BYTE>(kVkF10), 0, 0, 0);
    keybd_event(static_cast<BYTE>(kVkF10), 0, KEYEVENTF_KEYUP, 0);
  } else if (timerId == m_startupTimer) {
    KillClientTimer(this, m_startupTimer);
    // The zero tells the destructor that there is no timer left to stop.
    m_startupTimer = 0;
  }
}

// Keys go to the bus without regard to the grey state of the matching menu entries, so the
// listeners have to cope with a command that does not fit the moment.
void CPlotmarkView::OnKeyDown(UINT key, UINT repeat, UINT flags) {
  auto command = [](std::int32_t code, std::intptr_t data) { CMessageBus::Send(BusCommand, code, data); };
  const int mapMode = GetAppSettings()->m_display.m_MapMode;
  switch (key) {
    case VK_RETURN: command(BusCmdStartStop, 0); break;
    case VK_ESCAPE: command(BusCmdPauseResume, 0); break;
    case VK_SPACE: command(BusCmdLogPoint, 0); break;
    case VK_LEFT:
      // In map modes 1 and 2 the left and right keys go to the simulator, as 3 and 4; in any other
      // mode they go to the view, as 1 and 2. Up and down go to the view in every mode.
      if (mapMode == 1 || mapMode == 2) CMessageBus::Send(BusSimulator, 3, 0);
      else command(BusCmdView, 1);
      break;
    case VK_RIGHT:
      if (mapMode == 1 || mapMode == 2) CMessageBus::Send(BusSimulator, 4, 0);
      else command(BusCmdView, 2);
      break;
    case VK_UP: command(BusCmdView, 3); break;
    case VK_DOWN: command(BusCmdView, 4); break;
    // Letter keys arrive as virtual key codes, which equal the capital letters, so Shift and Caps
    // Lock make no difference.
    case 'A': command(BusCmdZoom, 3); break;
    case 'C': command(BusCmdFile, 4); break;
    case 'G': OnGpsSettings(); break;
    case 'I': command(BusCmdZoom, 1); break;
    case 'O': command(BusCmdZoom, 2); break;
    default: break;
  }
  Default();
  (void)repeat;
  (void)flags;
}

// ---- GPS source -----------------------------------------------------------------------------------

void CPlotmarkView::StartGpsSource() {
  // The receiver object is made once and kept for every source. The other branches close it
  // without deleting it, so later code can test it through the same pointer.
  if (!m_receiver) m_receiver.reset(CreateGpsReceiverForEdition());
  const int source = GetAppSettings()->m_gpsPort.m_Source;
  // Sent before anything is switched, so that listeners stop relying on a position from the old
  // source.
  CMessageBus::Send(BusGps, BusGpsLost, 0);
  m_outputPort.reset();
  if (source == 0) {
    CMessageBus::Send(BusCommand, BusCmdSelectTool, 1);
    m_simulator.reset();
    // The receiver resets and opens its port again.
    if (m_receiver->IsClosed()) m_receiver->Open();
    else CMessageBus::Send(BusReceiver, 1, 0);
    OpenNmeaOutputPort();
    // Passed on even when no port was opened: the null pointer then replaces one given on an
    // earlier start.
    m_receiver->SetOutputPort(m_outputPort.get());
  } else if (source == 1) {
    CMessageBus::Send(BusCommand, BusCmdSelectTool, 1);
    m_receiver->Close();
    // A simulator that is already there is kept and started again, not replaced.
    if (!m_simulator) m_simulator = std::make_unique<CGpsSimulator>();
    OpenNmeaOutputPort();
    m_simulator->SetOutputPort(m_outputPort.get());
    m_simulator->Start();
  } else {
    m_receiver->Close();
    m_simulator.reset();
    // With neither source running, the Manual Coordinates tool is selected, the same number as its
    // menu entry sends.
    CMessageBus::Send(BusCommand, BusCmdSelectTool, 8);
  }
}

// Leaves m_outputPort null when output is switched off or the port will not open. In the second
// case the user is told, and the GPS source runs on without output.
void CPlotmarkView::OpenNmeaOutputPort() {
  const auto& gps = GetAppSettings()->m_gpsPort;
  if (!gps.m_OutputNMEA) return;
  auto port = std::make_unique<CSerialPort>();
  if (!port->Open(gps.m_OutPort, gps.m_OutBaud, gps.m_OutParity, gps.m_OutWordSize, gps.m_OutStopBits, 256, 1024, 0)) {
    ::MessageBoxW(GetSafeHwnd(), u"Unable to open comm port for output of NMEA data.", u"NMEA Output",
                MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The port becomes the member once it is open, so a non-null m_outputPort is one whose Open
  // succeeded.
  m_outputPort = std::move(port);
}

void CPlotmarkView::OnGpsSettings() {
  // The port search on the Comm page closes and opens the receiver: a changed
  // port state restarts the source as a changed setting does.
  const bool wasOpen = m_receiver && m_receiver->IsOpen();
  CGpsSettingsSheet sheet(this);
  const INT_PTR result = sheet.DoModal();
  // Even a cancelled sheet can lead to a restart: if the receiver was open before and the search
  // left it closed, the two states differ. Settings are saved before the source starts from them.
  if (result == 1 || !m_receiver || m_receiver->IsOpen() != wasOpen) {
    SaveAppSettings();
    StartGpsSource();
  }
}

// ---- exit -----------------------------------------------------------------------------------------

void CPlotmarkView::OnClose() { SaveAndClose(); }

LRESULT CPlotmarkView::OnConfirmExit(WPARAM, LPARAM) {
  // Any answer but Yes leaves the program running with nothing changed.
  if (::MessageBoxW(GetSafeHwnd(), T(u"#10049034:Are you sure you wish to exit?").GetString(),
                  GetProgramName().GetString(), MB_YESNO | MB_ICONQUESTION) == IDYES)
    SaveAndClose();
  return 0;
}

// Answers a later start's request to come forward. Arriving as a window message, it runs on the
// window's own thread and not on the listener's.
LRESULT CPlotmarkView::OnActivateInstance(WPARAM, LPARAM) {
  if (GetSafeHwnd()) {
    ShowWindow(SW_SHOW);
    ::SetForegroundWindow(GetSafeHwnd());
  }
  return 0;
}

LRESULT CPlotmarkView::OnDocumentsPassEnded(WPARAM, LPARAM) {
  TellWhatTheDocumentsPassFound();
  return 0;
}

void CPlotmarkView::SaveAndClose() {
  // The flag is set before any work starts: closing files may put up a dialog, and a second close
  // request handled meanwhile would otherwise go through the whole sequence again.
  if (m_closed) return;
  m_closed = true;
  // The pick lists and the attribute templates are not saved here: each store
  // writes itself once, when the exit removes it after this window is gone, so
  // a change made while the layers and the job close is kept as well.
  if (CIniFile* setups = GetVrtSetupIni(); setups && setups->IsChanged()) setups->Save();
  // The GPS source ends first: an epoch that came whole and waits for what
  // would end it goes into the log while logging still runs.
  if (m_receiver && !m_receiver->IsClosed()) m_receiver->Close();
  // The same command as Close All in the File menu. The listeners hear that the application is
  // closing after it, when the files have been dealt with.
  CMessageBus::Send(BusCommand, BusCmdFile, 4);
  CMessageBus::Send(BusApp, BusAppClosing, 0);
  // The console goes back to its menu program; a failed start is ignored.
  if (IsZephalConsoleEdition()) platform::StartDeviceProgram(u"\\FlashFx Disk\\Zephal\\menu.exe", {CString(u"2")});
  // Only the native window goes here; the object lives on until its destructor releases the pages,
  // the ports and the document. The quit message then ends the message loop with status 0.
  if (GetSafeHwnd()) DestroyWindow();
  PostQuitMessage(0);
}

LRESULT CPlotmarkView::OnOpenCommandLineFiles(WPARAM, LPARAM) {
  OpenCommandLineFiles(this);
  return 0;
}

// Opens the log, then the shapefile, then runs the batch file. Each is independent: an empty name
// is skipped, and a file that does not open does not hold up the next.
void OpenCommandLineFiles(CPlotmarkView* view) {
  CMapDocument* document = GetMapDocument();
  if (!document) return;
  auto open = [&](const CString& path, int requestCode) {
    if (path.IsEmpty()) return;
    CLayer* layer = document->OpenLayer(path, requestCode, view, false, false, false);
    if (!layer) return;
    layer->Load(view, false);
    // Zoom All comes after the load, when the layer's extent is known. With both a log and a
    // shapefile given it runs twice, the second time with both open.
    CMessageBus::Send(BusCommand, BusCmdZoom, 3);
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
  };
  open(g_cmdLineLogLayer, kLayerLog);
  open(g_cmdLineShapefile, kLayerReadOnly);
  // As with the autostart file, a failed preview keeps the batch from running; here the parameters
  // from the command line go with it.
  if (!g_cmdLineBatchFile.IsEmpty() && document->PreviewBatchFile(g_cmdLineBatchFile, true))
    document->RunBatchFile(g_cmdLineBatchFile, g_cmdLineBatchParams, view, true);
}
