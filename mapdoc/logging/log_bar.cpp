/*
 * Turns taps on a strip of buttons into bus messages, and lets the user pick or end a suspended
 * log in a dialog. Tap handlers change no state of the bar: the page shown changes when
 * BusShowPage arrives at OnBusMessage, and the logging state when SetLogState is called.
 * SetLogState sets up Start / Stop and hands the rest to UpdateButtons, which asks the current log
 * controller for its mode and kind. The dialog works on the caller's list of logs and returns its
 * choice through a reference to the caller's variable.
 */
#include "mapdoc/logging/log_bar.h"

#include "foundation/settings/accessors.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/objects/map_features.h"

namespace {

// Points to the bar constructed last and does not own it.
CLogBar* g_logBar = nullptr;

constexpr const char16_t* kFinishText = u"#10048757:Finish";
// The map document's field check before a log starts (BusLayer code 9).
constexpr std::int32_t kBusLayerFieldCheck = 9;

}  // namespace

CLogBar* GetLogBar() { return g_logBar; }

// A tap on a child button arrives as WM_COMMAND with notification code 0, so ON_COMMAND catches it
// by the button's id.
BEGIN_MESSAGE_MAP(CLogBar, CWnd)
  ON_WM_SIZE()
  ON_COMMAND(kCmdPageButton1, OnPage1)
  ON_COMMAND(kCmdPageButton2, OnPage2)
  ON_COMMAND(kCmdPauseResume, OnPauseResume)
  ON_COMMAND(kCmdLogPoint, OnLogPoint)
  ON_COMMAND(kCmdStartStop, OnStartStop)
  ON_COMMAND(kCmdFinishJob, OnFinish)
END_MESSAGE_MAP()

CLogBar::CLogBar() {
  // Registered before Create, which asks for these pictures by id.
  AddLogBarPictures();
  g_logBar = this;
}

CLogBar::~CLogBar() {
  // The pointer is cleared before the window goes, so code that runs during DestroyWindow gets
  // null from GetLogBar. A bar that a newer one has replaced leaves the pointer alone. The window
  // is destroyed here, while the buttons and the font still exist.
  if (g_logBar == this) g_logBar = nullptr;
  if (m_hWnd) DestroyWindow();
}

// Returns FALSE if the window or a button cannot be created. m_created then stays false, so OnSize
// does not lay out a half-built bar.
BOOL CLogBar::Create(CWnd* parent) {
  const LPCWSTR windowClass =
      AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, nullptr, GetBackgroundBrush()->GetSafeHandle());
  if (!CWnd::Create(windowClass, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, parent, kLogBarWindowId)) return FALSE;
  m_font.CreateFont(IsLargeScreen() ? 20 : 14, 0, 0, 0, FW_BOLD, 0, 0, 0, GetUiCharset(), 0, 0, 0, 0, u"Arial");

  // Indexed by Button, so the ids must stay in the order of that enum.
  static const UINT kIds[kButtonCount] = {kCmdPageButton1, kCmdPageButton2, kCmdPauseResume,
                                          kCmdLogPoint,    kCmdStartStop,   kCmdFinishJob};
  for (int b = 0; b < kButtonCount; ++b) {
    // These two share their place with Finish, the one shown while no log runs.
    const bool hidden = b == kPauseResume || b == kLog;
    const CString caption = b == kFinish && !IsLargeScreen() ? CString(TranslateText(kFinishText)) : CString();
    if (!m_buttons[b].Create(caption, 0, RECT{0, 0, 0, 0}, this, kIds[b])) return FALSE;
    // A window does not own the font it is given, so the font is a member that lives as long as
    // the bar.
    m_buttons[b].SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(static_cast<HFONT>(m_font)), FALSE);
    if (hidden) m_buttons[b].ShowWindow(SW_HIDE);
  }
  SetImage(kPauseResume, IDB_PAUSE_BTN, u"IDB_PAUSE_BTN");
  SetImage(kLog, IDB_LOG_BTN, u"IDB_LOG_BTN");
  if (IsLargeScreen()) {
    // A picture with the caption beside it.
    SetImage(kFinish, IDB_KS_CHECK, u"IDB_KS_CHECK");
    m_buttons[kFinish].SetText(TranslateText(kFinishText));
  }
  m_buttons[kStartStop].EnableWindow(FALSE);
  m_buttons[kFinish].EnableWindow(FALSE);
  UpdatePageButtons();
  SetLogState(kLogStateIdle, false);
  // Set before the layout below, because OnSize returns at once while it is false. Sizes that came
  // in during creation were skipped for that reason.
  m_created = true;
  CRect client;
  GetClientRect(&client);
  OnSize(SIZE_RESTORED, client.Width(), client.Height());
  return TRUE;
}

// On a large screen IDB_PAUSE_BTN (1163) becomes 1164 with the name "IDB_PAUSE_BTN_BIG". Finish
// keeps its small picture on every screen, since its check mark has no large twin. The id used
// goes into m_images for GetButtonImage.
void CLogBar::SetImage(Button b, UINT id, const char16_t* name) {
  const bool big = IsLargeScreen() && name && b != kFinish;
  // The large pictures follow their small ones (id + 1) with "_BIG" in the name.
  CString fullName = name ? CString(name) : CString();
  if (big) fullName += u"_BIG";
  m_buttons[b].SetImage(big ? id + 1 : id, fullName, 0);
  m_images[b] = big ? id + 1 : id;
}

// Every state but idle shows Stop. `enabled` applies to Start / Stop and, when idle, to Finish as
// well.
void CLogBar::SetLogState(int state, bool enabled) {
  CImageButton& button = m_buttons[kStartStop];
  if (state == kLogStateIdle) {
    SetImage(kStartStop, IDB_START_BTN, u"IDB_START_BTN");
    // The picture for the disabled look has its own id for each size and does not follow the id +
    // 1 rule of SetImage.
    if (IsLargeScreen()) button.SetStateImage(IDB_START_BTN_BIG_DA, u"IDB_START_BTN_BIG_DA");
    else button.SetStateImage(IDB_START_BTN_DA, u"IDB_START_BTN_DA");
  } else {
    SetImage(kStartStop, IDB_STOP_BTN, u"IDB_STOP_BTN");
  }
  button.EnableWindow(enabled ? TRUE : FALSE);
  UpdateButtons(state, enabled);
  if (button.GetSafeHwnd()) {
    // UpdateWindow paints at once instead of waiting for the message queue, so the new state shows
    // even if the caller stays busy.
    button.Invalidate(FALSE);
    button.UpdateWindow();
  }
}

// Pause / Resume, Log and Finish lie in the same place, so all three are hidden first and at most
// one is shown again. An unknown state leaves the place empty.
void CLogBar::UpdateButtons(int state, bool enabled) {
  CImageButton& pause = m_buttons[kPauseResume];
  CImageButton& log = m_buttons[kLog];
  CImageButton& finish = m_buttons[kFinish];
  pause.ShowWindow(SW_HIDE);
  log.ShowWindow(SW_HIDE);
  finish.ShowWindow(SW_HIDE);
  const CLogController* controller = GetLogController();
  // Without a controller both flags are false, and a running log gets the Pause button.
  const bool manual = controller && controller->GetLoggingMode() == 2;
  const bool variableRate = controller && controller->GetKind() == kControllerVra;
  switch (state) {
    case kLogStateIdle:
      finish.ShowWindow(SW_SHOW);
      finish.EnableWindow(enabled ? TRUE : FALSE);
      break;
    case kLogStateLogging:
    case kLogStateWaiting:
      if (manual) {
        log.ShowWindow(SW_SHOW);
      } else {
        SetImage(kPauseResume, IDB_PAUSE_BTN, u"IDB_PAUSE_BTN");
        // A variable-rate controller offers no Pause while it logs, but the paused state below
        // still shows Resume.
        if (!variableRate) pause.ShowWindow(SW_SHOW);
      }
      break;
    case kLogStatePaused:
      if (manual) {
        log.ShowWindow(SW_SHOW);
      } else {
        SetImage(kPauseResume, IDB_RESUME_BTN, u"IDB_RESUME_BTN");
        pause.ShowWindow(SW_SHOW);
      }
      break;
    default: break;
  }
  for (CImageButton* button : {&pause, &log, &finish})
    if (button->GetSafeHwnd()) {
      button->Invalidate(FALSE);
      button->UpdateWindow();
    }
}

// The pictures must follow the same conditions as OnPage1 and OnPage2, or a button would show one
// page and open another. On the settings page with mapping on, the first shows the clipboard or
// field sheet and the second the globe. With mapping off no globe appears.
void CLogBar::UpdatePageButtons() {
  const bool mapping = IsMappingModuleOn();
  const bool jobPage = m_page == BusShowJobPage;
  const bool mapPage = m_page == BusShowMapPage;
  // Button 101 leads to the map page from the job page, else to the job page.
  UINT first = IsMorrowOrOstrelEdition() ? IDB_FIELD_SHEET_BTN : IDB_CLIPBOARD_BTN;
  if (jobPage && mapping) first = IDB_GLOBE_BTN;
  m_buttons[kPage1].SetImageById(first, 0);
  m_images[kPage1] = first;
  // Button 102 leads back to the map page from other pages, else to the settings.
  const UINT second = !jobPage && !mapPage && mapping ? IDB_GLOBE_BTN : IDB_WRENCH_BTN;
  m_buttons[kPage2].SetImageById(second, 0);
  m_images[kPage2] = second;
  if (m_buttons[kPage1].GetSafeHwnd()) {
    m_buttons[kPage1].Invalidate(FALSE);
    m_buttons[kPage1].UpdateWindow();
  }
}

// Only sends the message; m_page is left to OnBusMessage.
void CLogBar::BroadcastState(int page) { CMessageBus::Send(BusShowPage, page, 0); }

// Returns true for BusShowPage only, and false for the messages it merely watches.
bool CLogBar::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      // All layers closed.
      if (code == BusCmdFile && data == 4) SetLogState(kLogStateIdle, false);
      return false;
    case BusModulesChanged:
      if (code == 1) UpdatePageButtons();
      return false;
    case BusShowPage:
      // Stored first, because UpdatePageButtons reads it.
      m_page = code;
      UpdatePageButtons();
      return true;
    default: return false;
  }
}

void CLogBar::OnSize(UINT, int cx, int cy) {
  if (!m_created) return;
  // Four columns, each overlapping the next by one pixel so that borders coincide. For cx = 240, q
  // is 60 and w is 61: the buttons start at -1, 60, 121 and 182 and are 62 wide. The outer edges
  // fall outside the bar and are clipped.
  const int q = cx / 4, w = q + 1, h = cy + 1;
  m_buttons[kPage1].MoveWindow(-1, 0, q + 2, h);
  m_buttons[kPage2].MoveWindow(w - 1, 0, w + 1, h);
  for (Button b : {kPauseResume, kLog, kFinish}) m_buttons[b].MoveWindow(2 * w - 1, 0, w + 1, h);
  m_buttons[kStartStop].MoveWindow(3 * w - 1, 0, w + 1, h);
}

// Takes the focus off the tapped button, so that later keys go to the parent window.
void CLogBar::FocusMainWindow() {
  if (CWnd* parent = GetParent()) parent->SetFocus();
}

void CLogBar::OnPage1() {
  const bool toMap = m_page == BusShowJobPage && IsMappingModuleOn();
  CMessageBus::Send(BusShowPage, toMap ? BusShowMapPage : BusShowJobPage, 0);
  FocusMainWindow();
}

void CLogBar::OnPage2() {
  const bool toMap = m_page != BusShowJobPage && m_page != BusShowMapPage && IsMappingModuleOn();
  CMessageBus::Send(BusShowPage, toMap ? BusShowMapPage : BusShowSettingsPage, 0);
  FocusMainWindow();
}

void CLogBar::OnPauseResume() {
  CMessageBus::Send(BusCommand, BusCmdPauseResume, 0);
  FocusMainWindow();
}

void CLogBar::OnLogPoint() {
  CMessageBus::Send(BusCommand, BusCmdLogPoint, 0);
  FocusMainWindow();
}

void CLogBar::OnStartStop() {
  const CLogController* controller = GetLogController();
  // Sent only when the tap will start a log, and ahead of the start command, so that the check
  // comes first. Stopping a log skips it.
  if (controller && controller->GetState() == kLogStateIdle) CMessageBus::Send(BusLayer, kBusLayerFieldCheck, 0);
  CMessageBus::Send(BusCommand, BusCmdStartStop, 0);
  FocusMainWindow();
}

void CLogBar::OnFinish() {
  CMessageBus::Send(BusCommand, BusCmdFinishJob, 0);
  FocusMainWindow();
}

// ---- the resume-log chooser ---------------------------------------------------------------

namespace {

const DialogTemplate kUnsuspendTemplate{
    IDD_UNSUSPEND_LOG,
    u"#15501:Unsuspend Log",
    WS_POPUP,
    156,
    151,
    u"MS Sans Serif",
    8,
    {
        {-1, kStatic, SS_LEFT, u"#15504:Choose Log", 4, 4, 148, 10},
        {IDC_SUSPENDED_LOGS, kListBox, WS_VSCROLL, u"", 4, 16, 148, 90},
        {IDC_END_LOG, kButton, BS_OWNERDRAW | WS_TABSTOP, u"#15503:&S", 4, 110, 40, 20},
        {IDCANCEL, kButton, BS_PUSHBUTTON | WS_TABSTOP, u"#15502:&Cancel", 48, 110, 40, 20},
    }};
// Registers the template during static initialisation. It must stay below kUnsuspendTemplate,
// since globals in one source file are initialised from top to bottom.
DialogTemplateRegistrar g_unsuspendTemplate(kUnsuspendTemplate);

// The name of an object type in the list; as-applied coverage shows as "Applied".
const char16_t* LogTypeName(int objectType) {
  switch (objectType) {
    case kObjectBoundary: return u"#10004101:Boundary";
    case kObjectPath: return u"#10004102:Path";
    case kObjectPoint: return u"#10004103:Point";
    default: return u"#10054529:Applied";
  }
}

}  // namespace

BEGIN_MESSAGE_MAP(CUnsuspendLogDlg, CCeDialog)
  ON_BN_CLICKED(IDC_END_LOG, OnEndLog)
END_MESSAGE_MAP()

CUnsuspendLogDlg::CUnsuspendLogDlg(CWnd* parent, CLogLayer* layer, const CSuspendedLogList& logs, int& chosen)
    : CCeDialog(IDD_UNSUSPEND_LOG, parent, kCeOkButton), m_layer(layer), m_logs(logs), m_chosen(chosen) {
  SetTemplate(&kUnsuspendTemplate);
  // Writes to the caller's variable, so a cancelled dialog leaves -1 there.
  m_chosen = -1;
}

void CUnsuspendLogDlg::DoDataExchange(CDataExchange* dx) {
  CCeDialog::DoDataExchange(dx);
  DDX_Control(dx, IDC_SUSPENDED_LOGS, m_list);
  DDX_Control(dx, IDC_END_LOG, m_endButton);
}

BOOL CUnsuspendLogDlg::OnInitDialog() {
  // Comes first, because the data exchange it runs attaches m_list and m_endButton to their
  // controls.
  CCeDialog::OnInitDialog();
  StretchTemplateToClient(this, kUnsuspendTemplate, 0, false);
  m_endButton.SetImage(IDB_STOP_BTN, u"IDB_STOP_BTN", 0);
  m_endButton.SetText(TranslateText(u"#15503:&S"));
  // Numbered per type, so that the oldest suspended log of a type is number 1.
  int left[64] = {};
  for (const CSuspendedLog& log : m_logs)
    if (log.object) ++left[log.object->GetType() & 63];
  for (const CSuspendedLog& log : m_logs) {
    if (!log.object) continue;
    const int type = log.object->GetType() & 63;
    const int item = m_list.AddString(FormatString(u"%s %d", TranslateText(LogTypeName(type)), left[type]--));
    // Rows carry the object, not an index: entries without an object get no row, and ending a log
    // shifts the indices behind it.
    m_list.SetItemDataPtr(item, log.object);
  }
  if (m_list.GetCount() > 0) m_list.SetCurSel(0);
  return TRUE;
}

// The object is read from the row before the row is deleted, and is not used after CloseSuspended.
// The remaining rows keep their numbers. Without a selection it only beeps.
void CUnsuspendLogDlg::OnEndLog() {
  const int item = m_list.GetCurSel();
  if (item < 0) {
    MessageBeep(static_cast<UINT>(-1));
    return;
  }
  auto* object = static_cast<CMapObject*>(m_list.GetItemDataPtr(item));
  // The layer ends the log and takes it off its list.
  if (m_layer) m_layer->CloseSuspended(object);
  m_list.DeleteString(static_cast<UINT>(item));
}

// The index is looked up now, since logs ended in the dialog have left m_logs: if the newest of
// three was ended, the second is now index 0. Pointers are only compared. An empty list closes the
// dialog with -1.
void CUnsuspendLogDlg::OnOK() {
  if (m_list.GetCount() > 0) {
    const int item = m_list.GetCurSel();
    if (item < 0) {
      MessageBeep(static_cast<UINT>(-1));
      return;
    }
    const void* object = m_list.GetItemDataPtr(item);
    for (size_t i = 0; i < m_logs.size(); ++i)
      if (m_logs[i].object == object) m_chosen = static_cast<int>(i);
  }
  EndDialog(IDOK);
}

// -1 means cancelled, or confirmed with no log left to choose. Otherwise the index fits `logs` as
// it stands on return, not as it was before the call.
int ChooseSuspendedLog(CLogLayer& layer, const CSuspendedLogList& logs) {
  int chosen = -1;
  CUnsuspendLogDlg dialog(layer.GetOwnerWindow(), &layer, logs, chosen);
  return dialog.DoModal() == IDOK ? chosen : -1;
}
