// The program's main window: the command bar with its menus, the logging bar
// along the bottom and, above it, the three stacked pages (job start, map,
// settings) of which one shows at a time. It owns the pages, the map
// document and the GPS source objects, turns hardware keys and menu items into
// bus commands, asks the bus for the menus' states, switches pages on the
// bus, and runs the one exit sequence of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/timers/timer_service.h"
#include "platform/ui/menu.h"
#include "platform/window.h"
#include "mapview/page/map_page.h"

class CGuidanceMenuWnd;
class CLogBar;
class CMapCanvas;
class CGpsReceiver;
class CGpsSimulator;
class CSerialPort;

// Window messages of the main window.
constexpr UINT WMU_OPEN_COMMAND_LINE_FILES = 0x4C8;
constexpr UINT WMU_CONFIRM_EXIT = 0x601;
// A second start on the same device root asks the first to come forward.
constexpr UINT WMU_ACTIVATE_INSTANCE = 0x602;
// The start-up's pass over My Documents ended after the session began: what
// it found is told now.
constexpr UINT WMU_DOCUMENTS_PASS_ENDED = 0x603;

// Menu and command ids.
enum ShellCommand : UINT {
  ID_LAYERS = 1028,
  ID_EXPORT_LOG = 1005,
  ID_CLOSE_ALL = 1003,
  ID_GPS_SETTINGS = 1006,
  ID_GPS_STATUS = 32830,
  ID_HELP_TOPICS = 57670,
  ID_PREFERENCES = 32847,
  ID_APP_ABOUT = 57664,
  ID_APP_EXIT = 57602,
  ID_SAVE_SETTINGS_TO_CARD = 116,
  ID_LOAD_SETTINGS_FROM_CARD = 117,
  ID_POINTER_TOOL = 1030,
  ID_MANUAL_TOOL = 32824,
  ID_NAVIGATION_TOOL = 32826,
  ID_ZOOM_TOOL = 1033,
  ID_MEASURE_TOOL = 32828,
  ID_ALIGN_GPS = 32829,
  ID_ZOOM_IN = 1038,
  ID_ZOOM_OUT = 1039,
  ID_ZOOM_ALL = 1037,
  ID_ENTER_COORDINATES = 32825,
  ID_VIEW_JOB = 32837,
  ID_VIEW_MAP = 32838,
  ID_VIEW_SETTINGS = 32839,
  ID_VIEW_GUIDANCE = 32840,
  ID_AUTO_SCROLL = 1021,
  ID_AUTO_SCROLL_ZOOM = 1026,
  ID_LOG_BOUNDARY = 1010,
  ID_LOG_PATH = 1013,
  ID_LOG_POINTS = 1015,
  ID_LOG_AUTOMATIC = 1009,
  ID_LOG_MANUAL = 1011,
  ID_LOG_LABEL = 32844,
  ID_LOG_GO = 1016,
  ID_LOG_PAUSE = 1014,
  ID_LOG_SUSPEND = 1445,
  ID_LOG_UNSUSPEND = 1446,
  ID_VIEW_LEGEND = 1034,
  ID_VIEW_TEXT = 1035,
  ID_SETUP_VRT = 1036,
  ID_SETUP_SENSOR = 4143,
  ID_REALTIME_JOB_SETUP = 4141,
  ID_CROP_SENSOR_STATUS = 4145,
  ID_PILOTLINE_PATHS = 118,
  ID_PILOTLINE_STATIONS = 119,
  ID_SYNC = 32845,
  ID_OPEN_SCOUTING = 1019,
  ID_OPEN_VRA = 1020,
};

// One of the stacked pages: shows itself while the bus names its page.
class CShellPage : public CWnd, public CMessageBusListener {
 public:
  explicit CShellPage(int page) : m_page(page) {}
  ~CShellPage() override;
  using CWnd::Create;
  virtual BOOL Create(CWnd* parent);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  int GetPage() const { return m_page; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnPaint();
  DECLARE_MESSAGE_MAP()

 private:
  int m_page;
};

class CPlotmarkView : public CWnd, public CMessageBusListener, public CTimerClient {
 public:
  CPlotmarkView();
  ~CPlotmarkView() override;

  // One-time set-up: the window, its bars and pages, the GPS source, timers.
  void Setup();

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnTimer(std::uint32_t timerId) override;
  using CWnd::OnTimer;

  // GPS source.
  void StartGpsSource();
  void OpenNmeaOutputPort();
  void OnGpsSettings();

  // Menus.
  void BuildIdleLogMenu();
  void BuildMapLogMenu();
  void BuildRateLogMenu(int mode, bool cropSensor);
  void InsertGuidanceViewItem();
  // "Save Settings to Card" and "Load Settings from Card" before Exit, when
  // settings can be saved to a card.
  void InsertCardMenuItems();
  // Ticks, enabled states and texts of one pop-up, asked of the bus.
  void UpdateMenuStates(HMENU popup);
  HMENU GetMenu() const { return m_menu; }
  HWND GetCommandBar() const { return m_commandBar; }

  // Exit.
  void SaveAndClose();
  void OnFileExit() { SaveAndClose(); }

  void UpdateSyncButton(int code);
  // The Sync button takes taps only while the sync is on ("UseSync").
  void UpdateSyncButtonState();
  int GetCurrentPage() const { return m_currentPage; }
  CLogBar* GetLogBar() { return m_logBar.get(); }
  CMapPage* GetMapPage() { return m_mapPage.get(); }
  CShellPage* GetJobStartPage() { return m_jobPage.get(); }
  CShellPage* GetSettingsMenu() { return m_settingsMenu.get(); }
  CGpsReceiver* GetReceiver() { return m_receiver.get(); }
  CGpsSimulator* GetSimulator() { return m_simulator.get(); }
  CSerialPort* GetNmeaOutputPort() { return m_outputPort.get(); }
  bool IsClosed() const { return m_closed; }

  // Runs a command as the menu would (tests, the key handler).
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  // Lays the children out in the client area.
  void Layout();

 protected:
  int OnCreate(LPCREATESTRUCT create);
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  void OnSize(UINT type, int cx, int cy);
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnClose();
  void OnInitMenuPopup(CMenu* popup, UINT index, BOOL system);
  void OnActivate(UINT state, CWnd* other, BOOL minimized);
  LRESULT OnOpenCommandLineFiles(WPARAM, LPARAM);
  LRESULT OnConfirmExit(WPARAM, LPARAM);
  LRESULT OnActivateInstance(WPARAM, LPARAM);
  LRESULT OnDocumentsPassEnded(WPARAM, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  void BuildMenu();
  // Adds `count` pictures of a bitmap resource to the command bar; the first
  // one's index, or -1.
  int AddCommandBarPicture(UINT resource, int count);
  void SetLogMenuItems(const std::function<void(HMENU)>& fill);
  void ShowPage(int page);

  std::unique_ptr<CLogBar> m_logBar;
  std::unique_ptr<CMapPage> m_mapPage;
  std::unique_ptr<CShellPage> m_jobPage;
  std::unique_ptr<CShellPage> m_settingsMenu;
  std::unique_ptr<CGpsReceiver> m_receiver;
  std::unique_ptr<CGpsSimulator> m_simulator;
  std::unique_ptr<CSerialPort> m_outputPort;
  int m_currentPage = -1;
  std::uint32_t m_keepAwakeTimer = 0;
  std::uint32_t m_startupTimer = 0;
  HMENU m_menu = nullptr;
  HWND m_commandBar = nullptr;
  int m_syncImage = -1;         // the Sync button's own picture in the bar
  int m_syncWaitingImage = -1;  // the picture of a waiting package, once added
  bool m_closed = false;
};

// The command line's files, opened once the message loop runs.
void OpenCommandLineFiles(CPlotmarkView* view);
