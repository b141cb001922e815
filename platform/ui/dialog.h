// Dialogs: templates as tables in code, CDialog with DoModal, data exchange
// (DDX_*/DDV_*), property sheets and pages, the shell's full-screen calls and
// message boxes.
//
// A template lists its controls in tab order, in dialog units of its font (as
// the device's resources do: x pixels = x units * average character width / 4,
// y pixels = y units * character height / 8):
//
//     const DialogTemplate kFolderTemplate{
//         4058, u"#18035:Select Folder", DS_MODALFRAME | WS_POPUP | WS_CAPTION, 156, 151,
//         u"MS Sans Serif", 8,
//         {
//             {-1, kStatic, SS_LEFT, u"#18036:Select Folder", 5, 4, 100, 10},
//             {101, kEdit, ES_READONLY, u"", 5, 16, 146, 12},
//             {102, kTreeView, TVS_HASLINES | TVS_HASBUTTONS, u"", 5, 30, 146, 100},
//         }};
//     static DialogTemplateRegistrar reg(kFolderTemplate);   // or CDialog::SetTemplate
//
// Controls get WS_CHILD | WS_VISIBLE and the resource compiler's default
// styles for their kind (edits a border and a tab stop ...) unless the item is
// marked hidden. An item whose x is negative is placed by the automatic
// layout: such items stack from the top, full width, in template order, with
// a height that suits their kind; IDOK and IDCANCEL push buttons without
// coordinates go to a row at the bottom right.
//
// Data exchange follows the device: a number that does not parse shows
// "Please enter an integer." (integers) or "Please enter a number." (floating
// point), a DDV range failure "Please enter an integer between %1 and %2." /
// "Please enter a number between %1 and %2.", then the focus returns to the
// control and UpdateData returns FALSE, so OnOK keeps the dialog open.
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/window.h"

// Dialog styles.
constexpr DWORD DS_ABSALIGN = 0x1, DS_SETFONT = 0x40, DS_MODALFRAME = 0x80, DS_SETFOREGROUND = 0x200,
                DS_CONTROL = 0x400, DS_CENTER = 0x800;
constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

// Kinds of control, by window class.
inline constexpr LPCWSTR kButton = u"BUTTON";
inline constexpr LPCWSTR kEdit = u"EDIT";
inline constexpr LPCWSTR kStatic = u"STATIC";
inline constexpr LPCWSTR kListBox = u"LISTBOX";
inline constexpr LPCWSTR kComboBox = u"COMBOBOX";
inline constexpr LPCWSTR kScrollBar = u"SCROLLBAR";
inline constexpr LPCWSTR kListView = u"SysListView32";
inline constexpr LPCWSTR kTreeView = u"SysTreeView32";
inline constexpr LPCWSTR kTabControl = u"SysTabControl32";
inline constexpr LPCWSTR kProgress = u"msctls_progress32";
inline constexpr LPCWSTR kUpDown = u"msctls_updown32";
inline constexpr LPCWSTR kDateTime = u"SysDateTimePick32";

struct DialogItem {
  int id;
  LPCWSTR kind;
  DWORD style = 0;
  LPCWSTR text = u"";
  int x = -1, y = -1, cx = 0, cy = 0;  // dialog units; x < 0: automatic layout
  DWORD exStyle = 0;
  bool hidden = false;
};

struct DialogTemplate {
  UINT id = 0;
  LPCWSTR caption = u"";
  DWORD style = DS_MODALFRAME | WS_POPUP | WS_CAPTION;
  int cx = 0, cy = 0;  // dialog units; 0: the whole screen
  LPCWSTR fontFace = u"MS Sans Serif";
  int fontSize = 8;  // points
  std::vector<DialogItem> items;
};

void RegisterDialogTemplate(const DialogTemplate& t);  // the template must outlive its use
const DialogTemplate* FindDialogTemplate(UINT id);
// Every registered template, by id.
std::vector<const DialogTemplate*> RegisteredDialogTemplates();
struct DialogTemplateRegistrar {
  explicit DialogTemplateRegistrar(const DialogTemplate& t) { RegisterDialogTemplate(t); }
};
// Dialog units of a template's font to pixels.
SIZE DialogBaseUnits(const DialogTemplate& t);

// ---- data exchange ---------------------------------------------------------------------

// Thrown by CDataExchange::Fail and caught by UpdateData.
class CUserException {};

class CDataExchange {
 public:
  CDataExchange(CWnd* dlg, BOOL saveAndValidate) : m_pDlgWnd(dlg), m_bSaveAndValidate(saveAndValidate) {}
  HWND PrepareCtrl(int id);
  HWND PrepareEditCtrl(int id);
  // Puts the focus back on the last control (an edit gets its text selected) and
  // abandons the exchange.
  [[noreturn]] void Fail();

  CWnd* m_pDlgWnd;
  BOOL m_bSaveAndValidate;
  HWND m_hWndLastControl = nullptr;
  BOOL m_bEditLastControl = FALSE;
};

void DDX_Text(CDataExchange* dx, int id, CString& value);
void DDX_Text(CDataExchange* dx, int id, int& value);
void DDX_Text(CDataExchange* dx, int id, UINT& value);  // also DWORD
void DDX_Text(CDataExchange* dx, int id, long& value);
void DDX_Text(CDataExchange* dx, int id, short& value);
void DDX_Text(CDataExchange* dx, int id, BYTE& value);
void DDX_Text(CDataExchange* dx, int id, double& value);
void DDX_Text(CDataExchange* dx, int id, float& value);
void DDX_Check(CDataExchange* dx, int id, int& value);
void DDX_Radio(CDataExchange* dx, int id, int& value);
void DDX_CBIndex(CDataExchange* dx, int id, int& index);
void DDX_CBString(CDataExchange* dx, int id, CString& value);
void DDX_CBStringExact(CDataExchange* dx, int id, CString& value);
void DDX_LBIndex(CDataExchange* dx, int id, int& index);
void DDX_LBString(CDataExchange* dx, int id, CString& value);
void DDX_Scroll(CDataExchange* dx, int id, int& value);
// GDT_NONE in *none when the picker shows "none" (DTS_SHOWNONE); null none: always a time.
void DDX_DateTimeCtrl(CDataExchange* dx, int id, SYSTEMTIME& value, bool* none = nullptr);
void DDX_Control(CDataExchange* dx, int id, CWnd& control);

void DDV_MinMaxInt(CDataExchange* dx, int value, int minValue, int maxValue);
void DDV_MinMaxUInt(CDataExchange* dx, UINT value, UINT minValue, UINT maxValue);
void DDV_MinMaxLong(CDataExchange* dx, long value, long minValue, long maxValue);
void DDV_MinMaxDouble(CDataExchange* dx, double value, double minValue, double maxValue);
void DDV_MinMaxFloat(CDataExchange* dx, float value, float minValue, float maxValue);
void DDV_MaxChars(CDataExchange* dx, const CString& value, int count);

// ---- dialogs ---------------------------------------------------------------------------

// Handles the dialog keys (Enter, Escape, Tab, arrows) of a message meant for
// the dialog or one of its controls; true when it did.
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
#define IsDialogMessage IsDialogMessageW


class CDialog : public CWnd {
 public:
  CDialog() = default;
  explicit CDialog(UINT templateId, CWnd* parent = nullptr) : m_nIDHelp(templateId), m_pParentWnd(parent) {}
  ~CDialog() override;

  // Runs the dialog modally; IDOK, IDCANCEL or the EndDialog value; -1 without a template.
  virtual INT_PTR DoModal();
  // Modeless.
  using CWnd::Create;
  BOOL Create(UINT templateId, CWnd* parent = nullptr);
  void EndDialog(int result);
  void SetTemplate(const DialogTemplate* t) { m_pTemplate = t; }
  const DialogTemplate* GetTemplate() const;
  UINT GetTemplateId() const { return m_nIDHelp; }
  void NextDlgCtrl() const;
  void PrevDlgCtrl() const;
  void GotoDlgCtrl(CWnd* control);
  void SetDefID(UINT id) { m_nDefId = id; }
  DWORD GetDefID() const { return MAKELONG(static_cast<WORD>(m_nDefId), DC_HASDEFID); }
  // Dialog units to pixels with this dialog's font.
  void MapDialogRect(RECT* r) const;
  // The bottom of the client area that the empty command bar, while shown, leaves free.
  int GetFreeClientBottom() const;

  virtual BOOL OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();
  BOOL PreTranslateMessage(MSG* msg) override;

  UINT m_nIDHelp = 0;
  CWnd* m_pParentWnd = nullptr;
  // The empty command bar that the dialog's initialisation makes (at its bottom).
  CWnd* m_pWndEmptyCB = nullptr;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL CreateDialogWindow(HWND owner, bool child);
  // WM_INITDIALOG, then the focus on the first tab stop when OnInitDialog asks for it.
  void InitDialog();
  friend class CPropertySheet;
  // Keys a dialog handles itself (Enter, Escape, Tab, arrows in a group).
  BOOL IsDialogMessage(MSG* msg);

  const DialogTemplate* m_pTemplate = nullptr;
  HFONT m_hFont = nullptr;
  SIZE m_baseUnits{6, 13};
  int m_nModalResult = -1;
  bool m_bEnded = false;
  bool m_bModal = false;
  UINT m_nDefId = IDOK;

  DECLARE_MESSAGE_MAP()
};

// ---- property sheets --------------------------------------------------------------------

constexpr UINT PSM_SETCURSEL = WM_USER + 101, PSM_PRESSBUTTON = WM_USER + 113, PSM_GETTABCONTROL = WM_USER + 116,
               PSM_GETCURRENTPAGEHWND = WM_USER + 118, PSM_CHANGED = WM_USER + 104;
constexpr int PSBTN_BACK = 0, PSBTN_NEXT = 1, PSBTN_FINISH = 2, PSBTN_OK = 3, PSBTN_APPLYNOW = 4, PSBTN_CANCEL = 5;
// The sheet's tab control.
constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020;

class CPropertySheet;

class CPropertyPage : public CDialog {
 public:
  explicit CPropertyPage(UINT templateId, UINT captionId = 0) : CDialog(templateId), m_nCaptionId(captionId) {}
  // Called when the page becomes the active one; the first time the page is made.
  virtual BOOL OnSetActive() { return TRUE; }
  // Called before another page becomes active or the sheet applies: validates.
  virtual BOOL OnKillActive() { return UpdateData(TRUE); }
  // Applying (the sheet's OK): calls OnOK.
  virtual BOOL OnApply() {
    OnOK();
    return TRUE;
  }
  virtual void OnReset() { OnCancel(); }
  void OnOK() override {}
  void OnCancel() override {}
  void SetModified(BOOL changed = TRUE) { m_bModified = changed != 0; }
  BOOL IsModified() const { return m_bModified; }
  CString GetTitle() const;
  void SetTitle(LPCWSTR title) { m_strTitle = title ? title : u""; }
  CPropertySheet* GetSheet() const { return m_pSheet; }

  UINT m_nCaptionId;
  CString m_strTitle;

 protected:
  friend class CPropertySheet;
  CPropertySheet* m_pSheet = nullptr;
  bool m_bModified = false;
};

class CPropertySheet : public CWnd {
 public:
  explicit CPropertySheet(LPCWSTR caption = u"", CWnd* parent = nullptr, UINT selectPage = 0);
  ~CPropertySheet() override;

  void AddPage(CPropertyPage* page);
  void RemovePage(int index);
  int GetPageCount() const { return static_cast<int>(m_pages.size()); }
  CPropertyPage* GetPage(int index) const;
  CPropertyPage* GetActivePage() const;
  int GetActiveIndex() const { return m_active; }
  int GetPageIndex(CPropertyPage* page) const;
  BOOL SetActivePage(int index);
  BOOL SetActivePage(CPropertyPage* page) { return SetActivePage(GetPageIndex(page)); }
  CTabCtrl* GetTabControl() const;
  void SetTitle(LPCWSTR title);
  BOOL PressButton(int button) { return static_cast<BOOL>(SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(button))); }
  void EndDialog(int result);

  virtual INT_PTR DoModal();
  virtual BOOL OnInitDialog();
  // Escape anywhere in the sheet is its Cancel (unless the focused control
  // takes every key, as an open drop-down list does).
  BOOL PreTranslateMessage(MSG* msg) override;

  CString m_strCaption;
  CWnd* m_pParentWnd;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  BOOL ApplyAll();
  void CancelAll();
  void LayoutPage(CPropertyPage* page);

  std::vector<CPropertyPage*> m_pages;
  int m_active = -1;
  UINT m_nStartPage;
  CTabCtrl m_tab;
  int m_nModalResult = -1;
  bool m_bEnded = false;
};

// ---- the shell ---------------------------------------------------------------------------

constexpr DWORD SHIDIM_FLAGS = 0x1;
constexpr DWORD SHIDIF_DONEBUTTON = 0x1, SHIDIF_SIZEDLG = 0x2, SHIDIF_SIZEDLGFULLSCREEN = 0x4, SHIDIF_SIPDOWN = 0x8,
                SHIDIF_FULLSCREENNOMENUBAR = 0x10;
constexpr DWORD SHFS_SHOWTASKBAR = 0x1, SHFS_HIDETASKBAR = 0x2, SHFS_SHOWSIPBUTTON = 0x4, SHFS_HIDESIPBUTTON = 0x8,
                SHFS_SHOWSTARTICON = 0x10, SHFS_HIDESTARTICON = 0x20;
struct SHINITDLGINFO {
  DWORD dwMask;
  HWND hDlg;
  DWORD dwFlags;
};
using PSHINITDLGINFO = SHINITDLGINFO*;
BOOL SHInitDialog(PSHINITDLGINFO info);
BOOL SHFullScreen(HWND wnd, DWORD state);

namespace platform::shell {
// What the shell calls have set.
bool TaskBarVisible();
bool SipButtonVisible();
bool StartIconVisible();
DWORD DialogInitFlags(HWND dialog);  // the SHInitDialog flags given for the window
void Reset();
// The program's title: the caption of message boxes that have none.
void SetAppTitle(const CString& title);
const CString& AppTitle();
}  // namespace platform::shell

// The template id under which message boxes run (scripts may target it).
namespace platform::ui {
// Unattended (no one at the screen, display or not; any thread may set it): dialogs are accepted (OK) as they
// open, cancelled when they refuse OK, and message boxes take their default answers (but for the questions of
// AskBeforeDestroying).
void SetUnattendedAccept(bool accept);
// A program without a window writes every message box it shows (its caption,
// text and the answer taken) as a line on the error output, so that what it
// told the user is not lost.
void SetMessageBoxEcho(bool echo);
// A question whose Yes destroys something stored (overwrites or deletes a
// file, deletes a record); `kept` names it. Someone at the screen answers it
// as any message box. With no one to answer (no screen, unattended, a signal
// ending the run) it takes the answer that destroys nothing (No, or Cancel),
// not the default one, and writes on the error output that it answered so and
// what it kept.
int AskBeforeDestroying(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, LPCWSTR kept);
// Writes a message the program shows on its screen outside a box (the map's
// message line) in the same way, while message boxes are written out.
void EchoScreenMessage(const char16_t* where, const char16_t* text);
}  // namespace platform::ui

constexpr UINT kMessageBoxTemplateId = 0xFFF0;
