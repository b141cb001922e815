// The logging bar: the strip of big buttons at the bottom of the main view.
// Two page buttons switch between the job, map and settings pages; the
// context button pauses or resumes a log, logs a point in manual mode, or
// finishes the job while no log runs; the last button starts and stops logs.
// Every tap becomes a bus message; the bar shows the logging state that the
// logging controllers report (GetLogBar).
//
// CUnsuspendLogDlg is the resume-log chooser: the logs suspended in the
// active log layer, newest first, to resume one or end one.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/image_button.h"
#include "mapdoc/logs/log_layer.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

// Command ids of the bar's buttons (the same ids as the Log menu's).
constexpr UINT kCmdPageButton1 = 101;
constexpr UINT kCmdPageButton2 = 102;
constexpr UINT kCmdFinishJob = 32843;
constexpr UINT kLogBarWindowId = 801;

// Bitmap resources of the bar.
constexpr UINT IDB_LOG_BTN = 1102;
constexpr UINT IDB_LOG_BTN_BIG = 1103;
constexpr UINT IDB_PAUSE_BTN = 1163;
constexpr UINT IDB_PAUSE_BTN_BIG = 1164;
constexpr UINT IDB_RESUME_BTN = 1175;
constexpr UINT IDB_RESUME_BTN_BIG = 1176;
constexpr UINT IDB_START_BTN = 1211;
constexpr UINT IDB_START_BTN_BIG = 1212;
constexpr UINT IDB_STOP_BTN = 1215;
constexpr UINT IDB_STOP_BTN_BIG = 1216;
constexpr UINT IDB_WRENCH_BTN = 1219;
constexpr UINT IDB_GLOBE_BTN = 1223;
constexpr UINT IDB_CLIPBOARD_BTN = 2200;
constexpr UINT IDB_FIELD_SHEET_BTN = 2248;
constexpr UINT IDB_START_BTN_DA = 2275;
constexpr UINT IDB_START_BTN_BIG_DA = 2276;
constexpr UINT IDB_KS_CHECK = 2282;

class CLogBar : public CWnd, public CMessageBusListener {
 public:
  // The buttons, in member order.
  enum Button { kPage1 = 0, kPage2, kPauseResume, kLog, kStartStop, kFinish, kButtonCount };

  CLogBar();
  ~CLogBar() override;

  // The bar as a visible child (id 801) of the parent, with its six buttons,
  // in the idle state with Start / Stop disabled.
  using CWnd::Create;
  BOOL Create(CWnd* parent);
  // Start / Stop's pictures and enabled state, and the other buttons.
  void SetLogState(int state, bool enabled);
  void UpdateButtons(int state, bool enabled);
  void UpdatePageButtons();
  void BroadcastState(int page);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  int GetCurrentPage() const { return m_page; }
  bool IsCreated() const { return m_created; }
  CImageButton& GetButton(Button b) { return m_buttons[b]; }
  // The picture a button shows now (its resource id), 0 for text only.
  UINT GetButtonImage(Button b) const { return m_images[b]; }

 protected:
  void OnSize(UINT type, int cx, int cy);
  void OnPage1();
  void OnPage2();
  void OnPauseResume();
  void OnLogPoint();
  void OnStartStop();
  void OnFinish();
  DECLARE_MESSAGE_MAP()

 private:
  void SetImage(Button b, UINT id, const char16_t* name);
  void FocusMainWindow();

  CImageButton m_buttons[kButtonCount];
  bool m_created = false;
  CFont m_font;
  int m_page = 0;
  UINT m_images[kButtonCount] = {};
};

// The one bar, null when none.
CLogBar* GetLogBar();

// Adds the bar's pictures to the program's bitmap resources (the bar's
// constructor does it).
void AddLogBarPictures();

// Dialog 1394 and its controls.
constexpr UINT IDD_UNSUSPEND_LOG = 1394;
constexpr int IDC_SUSPENDED_LOGS = 101;
constexpr int IDC_END_LOG = 102;

class CUnsuspendLogDlg : public CCeDialog {
 public:
  // Over the layer's suspended logs (newest first); on OK `chosen` is the
  // index of the chosen entry in the list as it is then, else -1. Logs ended
  // from the dialog leave the list.
  CUnsuspendLogDlg(CWnd* parent, CLogLayer* layer, const CSuspendedLogList& logs, int& chosen);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnEndLog();
  DECLARE_MESSAGE_MAP()

 private:
  CLogLayer* m_layer;
  const CSuspendedLogList& m_logs;
  int& m_chosen;
  CListBox m_list;
  CImageButton m_endButton;
};

// Runs the chooser over the layer's suspended logs: the index picked, or -1.
int ChooseSuspendedLog(CLogLayer& layer, const CSuspendedLogList& logs);
