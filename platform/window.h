// Windows, the user-interface thread's message queue and system timers.
//
// The core: window objects with handles, posted and sent messages, system
// timers on the platform clock. On top: the window tree (parent, children in
// z-order, owner), styles, show/enable/focus/capture/activation, positioning
// (SetWindowPos, deferred batches), invalidation and WM_PAINT, mouse and key
// input, and the screen whose size GetSystemMetrics reports.
//
// Each window (HWND) has one CWnd object that receives its messages through
// CWnd::WindowProc: the message map first, then the built-in routes
// (WM_COMMAND -> OnCommand, WM_NOTIFY -> OnNotify, WM_TIMER -> OnTimer,
// WM_DESTROY -> OnDestroy, owner-draw requests reflected to the control's
// OnChildNotify), then DefWindowProc, which runs the window class's own
// behaviour (the controls: "EDIT", "BUTTON", ...) and then the default one.
// SubclassWindow/SubclassDlgItem give an existing window (a dialog's control)
// a new CWnd object; the class behaviour stays with the window.
//
// Message maps. A class that handles messages declares
//
//     class CMyDialog : public CDialog {
//       ...
//       DECLARE_MESSAGE_MAP()
//     };
//
// and lists its handlers in its .cpp file:
//
//     BEGIN_MESSAGE_MAP(CMyDialog, CDialog)
//       ON_WM_PAINT()                          // void OnPaint()
//       ON_WM_TIMER()                          // void OnTimer(UINT_PTR id)
//       ON_COMMAND(ID_FILE_OPEN, OnFileOpen)   // void OnFileOpen()
//       ON_BN_CLICKED(IDC_START, OnStart)      // void OnStart()
//       ON_EN_CHANGE(IDC_NAME, OnNameChange)   // void OnNameChange()
//       ON_NOTIFY(NM_CLICK, IDC_LIST, OnListClick)  // void OnListClick(NMHDR*, LRESULT*)
//       ON_MESSAGE(WM_USER + 99, OnMakeButtons)     // LRESULT OnMakeButtons(WPARAM, LPARAM)
//     END_MESSAGE_MAP()
//
// Entries are tried in order, the class's own before its base class's; the
// first that matches handles the message. The ON_WM_xxx entries call the
// handler of the usual name and arguments (listed beside each macro below);
// a handler may call the base class's handler of the same name, which runs the
// default handling of the message being handled.
#pragma once

#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/geometry.h"
#include "platform/types.h"

using HWND = struct HWND__*;
using ULONG_PTR = std::uintptr_t;
struct HMENU__;
using HMENU = HMENU__*;
class CMenu;
class CScrollBar;
class CDataExchange;

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

// ---- messages ------------------------------------------------------------------

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETREDRAW = 0x000B;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;  // the framework's: any WM_CTLCOLORxxx
constexpr UINT WM_SETTINGCHANGE = 0x001A;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_DRAWITEM = 0x002B;
constexpr UINT WM_MEASUREITEM = 0x002C;
constexpr UINT WM_DELETEITEM = 0x002D;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
constexpr UINT WM_NOTIFY = 0x004E;
constexpr UINT WM_CONTEXTMENU = 0x007B;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_MENUCHAR = 0x0120;
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_CAPTURECHANGED = 0x0215;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

// ---- styles ----------------------------------------------------------------------

constexpr DWORD WS_OVERLAPPED = 0x00000000u;
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_DISABLED = 0x08000000u;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_BORDER = 0x00800000u;
constexpr DWORD WS_DLGFRAME = 0x00400000u;
constexpr DWORD WS_VSCROLL = 0x00200000u;
constexpr DWORD WS_HSCROLL = 0x00100000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_GROUP = 0x00020000u;
constexpr DWORD WS_TABSTOP = 0x00010000u;
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001u;
constexpr DWORD WS_EX_TOPMOST = 0x00000008u;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200u;
constexpr DWORD WS_EX_CONTROLPARENT = 0x00010000u;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000u;

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWNA = 8, SW_SHOWNOACTIVATE = 4, SW_MINIMIZE = 6,
              SW_RESTORE = 9, SW_SHOWMAXIMIZED = 3;

constexpr UINT SWP_NOSIZE = 0x0001, SWP_NOMOVE = 0x0002, SWP_NOZORDER = 0x0004, SWP_NOREDRAW = 0x0008,
               SWP_NOACTIVATE = 0x0010, SWP_FRAMECHANGED = 0x0020, SWP_SHOWWINDOW = 0x0040,
               SWP_HIDEWINDOW = 0x0080, SWP_NOOWNERZORDER = 0x0200;
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(1);
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(-1);
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(-2);

constexpr UINT GW_HWNDFIRST = 0, GW_HWNDLAST = 1, GW_HWNDNEXT = 2, GW_HWNDPREV = 3, GW_OWNER = 4, GW_CHILD = 5;
constexpr UINT WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
constexpr UINT SIZE_RESTORED = 0;
constexpr UINT MK_LBUTTON = 0x1, MK_RBUTTON = 0x2, MK_SHIFT = 0x4, MK_CONTROL = 0x8;
constexpr UINT RDW_INVALIDATE = 0x1, RDW_ERASE = 0x4, RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100;
constexpr UINT ICON_SMALL = 0, ICON_BIG = 1;
constexpr UINT DLGC_WANTARROWS = 0x1, DLGC_WANTTAB = 0x2, DLGC_WANTALLKEYS = 0x4, DLGC_WANTCHARS = 0x80,
               DLGC_BUTTON = 0x2000, DLGC_DEFPUSHBUTTON = 0x10, DLGC_STATIC = 0x100, DLGC_HASSETSEL = 0x8;
constexpr UINT CS_DBLCLKS = 0x0008, CS_HREDRAW = 0x2, CS_VREDRAW = 0x1;

// Virtual keys (US layout).
constexpr UINT VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
               VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21, VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24,
               VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
               VK_F1 = 0x70, VK_OEM_1 = 0xBA, VK_OEM_PLUS = 0xBB, VK_OEM_COMMA = 0xBC, VK_OEM_MINUS = 0xBD,
               VK_OEM_PERIOD = 0xBE, VK_OEM_2 = 0xBF, VK_OEM_3 = 0xC0, VK_OEM_4 = 0xDB, VK_OEM_5 = 0xDC,
               VK_OEM_6 = 0xDD, VK_OEM_7 = 0xDE;
constexpr DWORD KEYEVENTF_KEYUP = 0x0002;

// Command ids of the standard buttons and message boxes.
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

// GetSystemMetrics.
constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1, SM_CXVSCROLL = 2, SM_CYHSCROLL = 3, SM_CYCAPTION = 4,
              SM_CXBORDER = 5, SM_CYBORDER = 6, SM_CXDLGFRAME = 7, SM_CYDLGFRAME = 8, SM_CYVTHUMB = 9,
              SM_CXHTHUMB = 10, SM_CXICON = 11, SM_CYICON = 12, SM_CYMENU = 15, SM_CXFULLSCREEN = 16,
              SM_CYFULLSCREEN = 17, SM_CYVSCROLL = 20, SM_CXHSCROLL = 21, SM_CXDOUBLECLK = 36, SM_CYDOUBLECLK = 37,
              SM_CXEDGE = 45, SM_CYEDGE = 46, SM_CXSMICON = 49, SM_CYSMICON = 50;
int GetSystemMetrics(int index);

// ---- records passed with messages --------------------------------------------------

struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};
using LPNMHDR = NMHDR*;

constexpr UINT ODT_MENU = 1, ODT_LISTBOX = 2, ODT_COMBOBOX = 3, ODT_BUTTON = 4, ODT_STATIC = 5;
constexpr UINT ODA_DRAWENTIRE = 1, ODA_SELECT = 2, ODA_FOCUS = 4;
constexpr UINT ODS_SELECTED = 0x1, ODS_GRAYED = 0x2, ODS_DISABLED = 0x4, ODS_CHECKED = 0x8, ODS_FOCUS = 0x10;

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;  // the control, or the menu (HMENU) for menu entries
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
using LPDRAWITEMSTRUCT = DRAWITEMSTRUCT*;

struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
using LPMEASUREITEMSTRUCT = MEASUREITEMSTRUCT*;

struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

struct CREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
};
using CREATESTRUCT = CREATESTRUCTW;
using LPCREATESTRUCT = CREATESTRUCTW*;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

class CWnd;

// ---- message maps ------------------------------------------------------------------------

struct AFX_MSGMAP_ENTRY {
  UINT message;   // WM_xxx; WM_COMMAND and WM_NOTIFY match code and id too
  UINT code;      // notification code (WM_COMMAND: HIWORD(wParam); WM_NOTIFY: NMHDR::code)
  UINT idFirst;   // control or command id range (WM_COMMAND, WM_NOTIFY)
  UINT idLast;
  LRESULT (*handler)(CWnd* self, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;
};

#define DECLARE_MESSAGE_MAP()                   \
 protected:                                     \
  static const AFX_MSGMAP* GetThisMessageMap(); \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                         \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                                    \
    using ThisClass [[maybe_unused]] = theClass;                                       \
    using TheBaseClass = baseClass;                                                    \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                     \
  { 0, 0, 0, 0, nullptr }                                                                     \
  }                                                                                           \
  ;                                                                                           \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                         \
  }

#define AFX_MSG_THUNK(body) \
  [](CWnd* afxSelf, [[maybe_unused]] WPARAM wParam, [[maybe_unused]] LPARAM lParam) -> LRESULT { body }
#define AFX_THIS static_cast<ThisClass*>(afxSelf)

// Commands and control notifications: void handler().
#define ON_COMMAND(id, fn) {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), AFX_MSG_THUNK(AFX_THIS->fn(); return 0;)},
// void handler(UINT id)
#define ON_COMMAND_RANGE(id1, id2, fn) \
  {WM_COMMAND, 0, static_cast<UINT>(id1), static_cast<UINT>(id2), AFX_MSG_THUNK(AFX_THIS->fn(LOWORD(wParam)); return 0;)},
#define ON_CONTROL(code, id, fn) \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), AFX_MSG_THUNK(AFX_THIS->fn(); return 0;)},
#define ON_CONTROL_RANGE(code, id1, id2, fn)                                            \
  {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id1), static_cast<UINT>(id2), \
   AFX_MSG_THUNK(AFX_THIS->fn(LOWORD(wParam)); return 0;)},
#define ON_BN_CLICKED(id, fn) ON_CONTROL(BN_CLICKED, id, fn)
#define ON_BN_DOUBLECLICKED(id, fn) ON_CONTROL(BN_DOUBLECLICKED, id, fn)
#define ON_BN_SETFOCUS(id, fn) ON_CONTROL(BN_SETFOCUS, id, fn)
#define ON_EN_CHANGE(id, fn) ON_CONTROL(EN_CHANGE, id, fn)
#define ON_EN_SETFOCUS(id, fn) ON_CONTROL(EN_SETFOCUS, id, fn)
#define ON_EN_KILLFOCUS(id, fn) ON_CONTROL(EN_KILLFOCUS, id, fn)
#define ON_CBN_SELCHANGE(id, fn) ON_CONTROL(CBN_SELCHANGE, id, fn)
#define ON_CBN_EDITCHANGE(id, fn) ON_CONTROL(CBN_EDITCHANGE, id, fn)
#define ON_CBN_DROPDOWN(id, fn) ON_CONTROL(CBN_DROPDOWN, id, fn)
#define ON_CBN_CLOSEUP(id, fn) ON_CONTROL(CBN_CLOSEUP, id, fn)
#define ON_LBN_SELCHANGE(id, fn) ON_CONTROL(LBN_SELCHANGE, id, fn)
#define ON_LBN_DBLCLK(id, fn) ON_CONTROL(LBN_DBLCLK, id, fn)
#define ON_STN_CLICKED(id, fn) ON_CONTROL(STN_CLICKED, id, fn)
// void handler(NMHDR* header, LRESULT* result)
#define ON_NOTIFY(code, id, fn)                                                                   \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id),              \
   AFX_MSG_THUNK(LRESULT afxResult = 0; AFX_THIS->fn(reinterpret_cast<NMHDR*>(lParam), &afxResult); \
                 return afxResult;)},
// void handler(UINT id, NMHDR* header, LRESULT* result)
#define ON_NOTIFY_RANGE(code, id1, id2, fn)                                                                  \
  {WM_NOTIFY, static_cast<UINT>(code), static_cast<UINT>(id1), static_cast<UINT>(id2),                       \
   AFX_MSG_THUNK(LRESULT afxResult = 0; auto* afxHdr = reinterpret_cast<NMHDR*>(lParam);                     \
                 AFX_THIS->fn(static_cast<UINT>(afxHdr->idFrom), afxHdr, &afxResult); return afxResult;)},
// LRESULT handler(WPARAM, LPARAM)
#define ON_MESSAGE(msg, fn) {static_cast<UINT>(msg), 0, 0, 0, AFX_MSG_THUNK(return AFX_THIS->fn(wParam, lParam);)},

// Window messages, by the handler they call.
#define ON_WM_CREATE() /* int OnCreate(LPCREATESTRUCT) */ \
  {WM_CREATE, 0, 0, 0, AFX_MSG_THUNK(return AFX_THIS->OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));)},
#define ON_WM_DESTROY() /* void OnDestroy() */ {WM_DESTROY, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnDestroy(); return 0;)},
#define ON_WM_CLOSE() /* void OnClose() */ {WM_CLOSE, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnClose(); return 0;)},
#define ON_WM_PAINT() /* void OnPaint() */ {WM_PAINT, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnPaint(); return 0;)},
#define ON_WM_ERASEBKGND() /* BOOL OnEraseBkgnd(CDC*) */ \
  {WM_ERASEBKGND, 0, 0, 0, AFX_MSG_THUNK(return AFX_THIS->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(wParam)));)},
#define ON_WM_TIMER() /* void OnTimer(UINT_PTR) */ \
  {WM_TIMER, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnTimer(static_cast<UINT_PTR>(wParam)); return 0;)},
#define ON_WM_SIZE() /* void OnSize(UINT type, int cx, int cy) */ \
  {WM_SIZE, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); return 0;)},
#define ON_WM_MOVE() /* void OnMove(int x, int y) */ \
  {WM_MOVE, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;)},
#define ON_WM_ACTIVATE() /* void OnActivate(UINT state, CWnd* other, BOOL minimized) */                         \
  {WM_ACTIVATE, 0, 0, 0,                                                                                        \
   AFX_MSG_THUNK(AFX_THIS->OnActivate(LOWORD(wParam), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),         \
                                      static_cast<BOOL>(HIWORD(wParam)));                                       \
                 return 0;)},
#define ON_WM_SETFOCUS() /* void OnSetFocus(CWnd* old) */ \
  {WM_SETFOCUS, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnSetFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)},
#define ON_WM_KILLFOCUS() /* void OnKillFocus(CWnd* next) */ \
  {WM_KILLFOCUS, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnKillFocus(CWnd::FromHandle(reinterpret_cast<HWND>(wParam))); return 0;)},
#define AFX_MOUSE_ENTRY(msg, fn) \
  {msg, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->fn(static_cast<UINT>(wParam), CPoint(lParam)); return 0;)},
#define ON_WM_LBUTTONDOWN() AFX_MOUSE_ENTRY(WM_LBUTTONDOWN, OnLButtonDown)  /* void (UINT flags, CPoint) */
#define ON_WM_LBUTTONUP() AFX_MOUSE_ENTRY(WM_LBUTTONUP, OnLButtonUp)
#define ON_WM_LBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_LBUTTONDBLCLK, OnLButtonDblClk)
#define ON_WM_RBUTTONDOWN() AFX_MOUSE_ENTRY(WM_RBUTTONDOWN, OnRButtonDown)
#define ON_WM_RBUTTONUP() AFX_MOUSE_ENTRY(WM_RBUTTONUP, OnRButtonUp)
#define ON_WM_RBUTTONDBLCLK() AFX_MOUSE_ENTRY(WM_RBUTTONDBLCLK, OnRButtonDblClk)
#define ON_WM_MOUSEMOVE() AFX_MOUSE_ENTRY(WM_MOUSEMOVE, OnMouseMove)
#define AFX_KEY_ENTRY(msg, fn)                                                                             \
  {msg, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->fn(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam)); \
                              return 0;)},
#define ON_WM_KEYDOWN() AFX_KEY_ENTRY(WM_KEYDOWN, OnKeyDown)  /* void (UINT key, UINT repeat, UINT flags) */
#define ON_WM_KEYUP() AFX_KEY_ENTRY(WM_KEYUP, OnKeyUp)
#define ON_WM_CHAR() AFX_KEY_ENTRY(WM_CHAR, OnChar)
#define ON_WM_DRAWITEM() /* void OnDrawItem(int id, LPDRAWITEMSTRUCT) */                                     \
  {WM_DRAWITEM, 0, 0, 0,                                                                                      \
   AFX_MSG_THUNK(AFX_THIS->OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); \
                 return TRUE;)},
#define ON_WM_MEASUREITEM() /* void OnMeasureItem(int id, LPMEASUREITEMSTRUCT) */                                  \
  {WM_MEASUREITEM, 0, 0, 0,                                                                                         \
   AFX_MSG_THUNK(AFX_THIS->OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam)); \
                 return TRUE;)},
#define ON_WM_MENUCHAR() /* LRESULT OnMenuChar(UINT ch, UINT flags, CMenu*) */                             \
  {WM_MENUCHAR, 0, 0, 0,                                                                                    \
   AFX_MSG_THUNK(return AFX_THIS->OnMenuChar(LOWORD(wParam), HIWORD(wParam),                                \
                                             CMenu::FromHandle(reinterpret_cast<HMENU>(lParam)));)},
#define ON_WM_WINDOWPOSCHANGED() /* void OnWindowPosChanged(WINDOWPOS*) */ \
  {WM_WINDOWPOSCHANGED, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnWindowPosChanged(reinterpret_cast<WINDOWPOS*>(lParam)); return 0;)},
#define ON_WM_HSCROLL() /* void OnHScroll(UINT code, UINT pos, CScrollBar*) */                               \
  {WM_HSCROLL, 0, 0, 0,                                                                                       \
   AFX_MSG_THUNK(AFX_THIS->OnHScroll(LOWORD(wParam), HIWORD(wParam),                                          \
                                     reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                 return 0;)},
#define ON_WM_VSCROLL() /* void OnVScroll(UINT code, UINT pos, CScrollBar*) */                               \
  {WM_VSCROLL, 0, 0, 0,                                                                                       \
   AFX_MSG_THUNK(AFX_THIS->OnVScroll(LOWORD(wParam), HIWORD(wParam),                                          \
                                     reinterpret_cast<CScrollBar*>(CWnd::FromHandle(reinterpret_cast<HWND>(lParam)))); \
                 return 0;)},
#define ON_WM_CTLCOLOR() /* HBRUSH OnCtlColor(CDC*, CWnd*, UINT ctlType) */                                       \
  {WM_CTLCOLOR, 0, 0, 0,                                                                                           \
   AFX_MSG_THUNK(return reinterpret_cast<LRESULT>(AFX_THIS->OnCtlColor(                                            \
       CDC::FromHandle(reinterpret_cast<HDC>(wParam)), CWnd::FromHandle(reinterpret_cast<HWND>(lParam)),           \
       CWnd::CurrentCtlColorType()));)},
#define ON_WM_SHOWWINDOW() /* void OnShowWindow(BOOL show, UINT status) */ \
  {WM_SHOWWINDOW, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnShowWindow(static_cast<BOOL>(wParam), static_cast<UINT>(lParam)); return 0;)},
#define ON_WM_ENABLE() /* void OnEnable(BOOL) */ \
  {WM_ENABLE, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnEnable(static_cast<BOOL>(wParam)); return 0;)},
#define ON_WM_GETDLGCODE() /* UINT OnGetDlgCode() */ {WM_GETDLGCODE, 0, 0, 0, AFX_MSG_THUNK(return AFX_THIS->OnGetDlgCode();)},
#define ON_WM_CAPTURECHANGED() /* void OnCaptureChanged(CWnd*) */ \
  {WM_CAPTURECHANGED, 0, 0, 0, AFX_MSG_THUNK(AFX_THIS->OnCaptureChanged(CWnd::FromHandle(reinterpret_cast<HWND>(lParam))); return 0;)},
#define ON_WM_INITMENUPOPUP() /* void OnInitMenuPopup(CMenu*, UINT index, BOOL system) */                        \
  {WM_INITMENUPOPUP, 0, 0, 0,                                                                                     \
   AFX_MSG_THUNK(AFX_THIS->OnInitMenuPopup(CMenu::FromHandle(reinterpret_cast<HMENU>(wParam)), LOWORD(lParam),   \
                                           static_cast<BOOL>(HIWORD(lParam)));                                   \
                 return 0;)},

// ---- free functions ------------------------------------------------------------------------

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Posts to the queue of a user-interface thread (by GetCurrentThreadId); false
// when no such thread runs (also after it ended).
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
DWORD GetCurrentThreadId();
// The thread that made the window (0 for none); the process's id into *processId.
DWORD GetWindowThreadProcessId(HWND wnd, DWORD* processId);
// Calls proc for every top-level window, top first, until it returns FALSE.
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax);
// WM_KEYDOWN of a character key posts its WM_CHAR (US layout, Shift as pressed).
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND wnd, UINT_PTR id);
BOOL IsWindow(HWND wnd);
BOOL DestroyWindow(HWND wnd);

// Creates a window of a class ("EDIT", "BUTTON", ..., or a name from
// AfxRegisterWndClass) with a CWnd object of its own.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU idOrMenu, HINSTANCE instance, LPVOID param);
LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND GetParent(HWND wnd);
HWND GetWindow(HWND wnd, UINT cmd);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND wnd);
HWND GetFocus();
HWND SetFocus(HWND wnd);
HWND GetActiveWindow();
// The active window when the top-level window of `wnd` owns it (directly or
// through other owned windows), else that top-level window.
HWND GetLastActivePopup(HWND wnd);
HWND SetActiveWindow(HWND wnd);
BOOL SetForegroundWindow(HWND wnd);
HWND GetForegroundWindow();
HWND GetCapture();
HWND SetCapture(HWND wnd);
BOOL ReleaseCapture();
BOOL ShowWindow(HWND wnd, int cmd);
BOOL IsWindowVisible(HWND wnd);
BOOL EnableWindow(HWND wnd, BOOL enable);
BOOL IsWindowEnabled(HWND wnd);
BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL MoveWindow(HWND wnd, int x, int y, int cx, int cy, BOOL repaint);
BOOL GetWindowRect(HWND wnd, RECT* r);   // screen coordinates
BOOL GetClientRect(HWND wnd, RECT* r);   // (0, 0, width, height)
BOOL ClientToScreen(HWND wnd, POINT* p);
BOOL ScreenToClient(HWND wnd, POINT* p);
int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count);
BOOL InvalidateRect(HWND wnd, const RECT* r, BOOL erase);
BOOL ValidateRect(HWND wnd, const RECT* r);
BOOL UpdateWindow(HWND wnd);
BOOL RedrawWindow(HWND wnd, const RECT* r, HRGN rgn, UINT flags);
BOOL GetUpdateRect(HWND wnd, RECT* r, BOOL erase);
HWND WindowFromPoint(POINT screen);
HWND ChildWindowFromPoint(HWND parent, POINT client);
BOOL SetWindowTextW(HWND wnd, LPCWSTR text);
int GetWindowTextW(HWND wnd, LPWSTR buffer, int max);
int GetWindowTextLengthW(HWND wnd);
LONG GetWindowLongW(HWND wnd, int index);
LONG SetWindowLongW(HWND wnd, int index, LONG value);
constexpr int GWL_STYLE = -16, GWL_EXSTYLE = -20, GWL_ID = -12;
BOOL IsChild(HWND parent, HWND wnd);
int GetClassNameW(HWND wnd, LPWSTR buffer, int max);
#define GetClassName GetClassNameW
// Synthesized keys: key-down/up messages to the focused window.
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extra);
SHORT GetKeyState(int vk);
SHORT GetAsyncKeyState(int vk);
BOOL MessageBeep(UINT type);

// Cursors: the device shows only the wait cursor; the state is kept for tests.
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEW
inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
#define LoadCursor LoadCursorW
// Shows the wait cursor while it lives.
class CWaitCursor {
 public:
  CWaitCursor() : old_(SetCursor(LoadCursorW(nullptr, IDC_WAIT))) {}
  ~CWaitCursor() { SetCursor(old_); }
  CWaitCursor(const CWaitCursor&) = delete;
  CWaitCursor& operator=(const CWaitCursor&) = delete;
  void Restore() { SetCursor(LoadCursorW(nullptr, IDC_WAIT)); }

 private:
  HCURSOR old_;
};

// Deferred positioning: every DeferWindowPos of a batch is applied by EndDeferWindowPos.
struct HDWP__;
using HDWP = HDWP__*;
HDWP BeginDeferWindowPos(int count);
HDWP DeferWindowPos(HDWP batch, HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL EndDeferWindowPos(HDWP batch);

#define PostMessage PostMessageW
#define SendMessage SendMessageW
#define PeekMessage PeekMessageW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW
#define CreateWindowEx CreateWindowExW
#define GetWindowLong GetWindowLongW
#define SetWindowLong SetWindowLongW

// Message boxes: a modal box with the text, the caption and the buttons of the
// type; returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO ...).
constexpr UINT MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
               MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONSTOP = 0x10, MB_ICONERROR = 0x10,
               MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
               MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
               MB_APPLMODAL = 0x0, MB_SETFOREGROUND = 0x10000, MB_TOPMOST = 0x40000;
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
#define MessageBox MessageBoxW

// ---- CWnd ------------------------------------------------------------------------------------

class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Creates the window: style, rectangle (x, y, cx, cy), parent, id.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                        int cy, HWND parent, UINT_PTR idOrMenu);
  BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                UINT id) {
    return CreateEx(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    parent ? parent->m_hWnd : nullptr, id);
  }
  virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CreateEx(0, className, windowName, style, r, parent, id);
  }
  virtual BOOL DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  static CWnd* FromHandle(HWND wnd);
  static CWnd* FromHandlePermanent(HWND wnd) { return FromHandle(wnd); }
  // Gives the window this object: it receives the window's messages from now on.
  BOOL SubclassWindow(HWND wnd);
  BOOL SubclassDlgItem(UINT id, CWnd* parent);
  HWND UnsubclassWindow();
  BOOL Attach(HWND wnd) { return SubclassWindow(wnd); }
  HWND Detach() { return UnsubclassWindow(); }

  // Tree.
  CWnd* GetParent() const;
  CWnd* GetOwner() const;
  CWnd* GetDlgItem(int id) const;
  int GetDlgCtrlID() const;
  int SetDlgCtrlID(int id);
  CWnd* GetWindow(UINT cmd) const;
  CWnd* GetTopWindow() const { return GetWindow(GW_CHILD); }
  CWnd* GetNextWindow(UINT cmd = GW_HWNDNEXT) const { return GetWindow(cmd); }
  BOOL IsChild(const CWnd* wnd) const;
  CWnd* GetTopLevelParent() const;
  CWnd* SetParent(CWnd* parent);

  // Style and state.
  DWORD GetStyle() const;
  DWORD GetExStyle() const;
  BOOL ModifyStyle(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags = 0);
  BOOL ShowWindow(int cmd);
  BOOL IsWindowVisible() const;
  BOOL EnableWindow(BOOL enable = TRUE);
  BOOL IsWindowEnabled() const;
  CWnd* SetFocus();
  static CWnd* GetFocus();
  CWnd* SetCapture();
  static CWnd* GetCapture();
  CWnd* SetActiveWindow();
  static CWnd* GetActiveWindow();
  BOOL SetForegroundWindow();
  BOOL BringWindowToTop();

  // Text and font.
  void SetWindowText(LPCWSTR text);
  void GetWindowText(CString& text) const;
  int GetWindowText(LPWSTR buffer, int max) const;
  int GetWindowTextLength() const;
  void SetFont(CFont* font, BOOL redraw = TRUE);
  void SetFont(HFONT font, BOOL redraw = TRUE);
  CFont* GetFont() const;
  HICON SetIcon(HICON icon, BOOL big);
  HICON GetIcon(BOOL big) const;

  // Geometry.
  void GetWindowRect(RECT* r) const;
  void GetClientRect(RECT* r) const;
  void ClientToScreen(POINT* p) const;
  void ClientToScreen(RECT* r) const;
  void ScreenToClient(POINT* p) const;
  void ScreenToClient(RECT* r) const;
  void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE);
  void MoveWindow(const RECT* r, BOOL repaint = TRUE) {
    MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
  }
  BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
  void CenterWindow(CWnd* alternateOwner = nullptr);

  // Painting.
  void Invalidate(BOOL erase = TRUE);
  void InvalidateRect(const RECT* r, BOOL erase = TRUE);
  void ValidateRect(const RECT* r);
  void UpdateWindow();
  BOOL RedrawWindow(const RECT* r = nullptr, CRgn* rgn = nullptr, UINT flags = RDW_INVALIDATE | RDW_ERASE);
  CDC* GetDC();
  int ReleaseDC(CDC* dc);

  // Dialog items.
  LRESULT SendDlgItemMessage(int id, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
  void SetDlgItemText(int id, LPCWSTR text);
  int GetDlgItemText(int id, CString& text) const;
  void SetDlgItemInt(int id, UINT value, BOOL isSigned = TRUE);
  UINT GetDlgItemInt(int id, BOOL* translated = nullptr, BOOL isSigned = TRUE) const;
  void CheckDlgButton(int id, UINT check);
  UINT IsDlgButtonChecked(int id) const;
  void CheckRadioButton(int firstId, int lastId, int checkId);
  int GetCheckedRadioButton(int firstId, int lastId) const;
  CWnd* GetNextDlgTabItem(CWnd* control, BOOL previous = FALSE) const;
  CWnd* GetNextDlgGroupItem(CWnd* control, BOOL previous = FALSE) const;

  // Data exchange between the controls and the object's members.
  virtual BOOL UpdateData(BOOL saveAndValidate = TRUE);

  int MessageBox(LPCWSTR text, LPCWSTR caption = nullptr, UINT type = 0);

  // For the list of shown windows: the parts of this window that take taps
  // without being windows of their own (a grid's cells), in client
  // coordinates, with the kind the list gives them ("GridCell" ...).
  struct ShownPart {
    const char* kind;
    UINT id;
    RECT rect;
    CString text;
  };
  virtual std::vector<ShownPart> GetShownParts() const { return {}; }

  // Message handling.
  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Runs the default handling of the message being handled.
  LRESULT Default();
  static UINT CurrentCtlColorType();

  HWND m_hWnd = nullptr;

  // Positions for SetWindowPos: &CWnd::wndTopMost and so on.
  static const CWnd wndTop, wndBottom, wndTopMost, wndNoTopMost;

 protected:
  static const AFX_MSGMAP* GetThisMessageMap();
  virtual const AFX_MSGMAP* GetMessageMap() const;
  // Looks the message up in the message map and the built-in routes.
  virtual BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
  virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
  // A message that the parent passes back to its control (owner drawing).
  virtual BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
  virtual void DoDataExchange(CDataExchange* /*dx*/) {}
  virtual void PreSubclassWindow() {}

  virtual void OnTimer(UINT_PTR /*id*/) {}
  virtual void OnDestroy() {}
  virtual void PostNcDestroy() {}

  // Default handlers (each runs the default handling of its message).
  int OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
  void OnClose() { Default(); }
  void OnPaint() { Default(); }
  BOOL OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
  void OnSize(UINT, int, int) { Default(); }
  void OnMove(int, int) { Default(); }
  void OnActivate(UINT, CWnd*, BOOL) { Default(); }
  void OnSetFocus(CWnd*) { Default(); }
  void OnKillFocus(CWnd*) { Default(); }
  void OnLButtonDown(UINT, CPoint) { Default(); }
  void OnLButtonUp(UINT, CPoint) { Default(); }
  void OnLButtonDblClk(UINT, CPoint) { Default(); }
  void OnRButtonDown(UINT, CPoint) { Default(); }
  void OnRButtonUp(UINT, CPoint) { Default(); }
  void OnRButtonDblClk(UINT, CPoint) { Default(); }
  void OnMouseMove(UINT, CPoint) { Default(); }
  void OnKeyDown(UINT, UINT, UINT) { Default(); }
  void OnKeyUp(UINT, UINT, UINT) { Default(); }
  void OnChar(UINT, UINT, UINT) { Default(); }
  void OnDrawItem(int, LPDRAWITEMSTRUCT);
  void OnMeasureItem(int, LPMEASUREITEMSTRUCT);
  LRESULT OnMenuChar(UINT, UINT, CMenu*) { return Default(); }
  void OnWindowPosChanged(WINDOWPOS*) { Default(); }
  void OnHScroll(UINT, UINT, CScrollBar*) { Default(); }
  void OnVScroll(UINT, UINT, CScrollBar*) { Default(); }
  HBRUSH OnCtlColor(CDC*, CWnd*, UINT) { return reinterpret_cast<HBRUSH>(Default()); }
  void OnShowWindow(BOOL, UINT) { Default(); }
  void OnEnable(BOOL) { Default(); }
  UINT OnGetDlgCode() { return static_cast<UINT>(Default()); }
  void OnCaptureChanged(CWnd*) { Default(); }
  void OnInitMenuPopup(CMenu*, UINT, BOOL) { Default(); }

 private:
  friend struct WndInternals;
  explicit CWnd(HWND special) : m_hWnd(special), m_special(true) {}
  bool m_special = false;
  struct CurrentMessage {
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
  };
  CurrentMessage m_current{0, 0, 0};
};

// Registers a window class in the framework's manner and returns its name.
LPCWSTR AfxRegisterWndClass(UINT classStyle, void* cursor = nullptr, void* background = nullptr, void* icon = nullptr);
CWnd* AfxGetMainWnd();
void AfxSetMainWnd(CWnd* wnd);
int AfxMessageBox(LPCWSTR text, UINT type = 0, UINT helpId = 0);

namespace platform {

// Takes every waiting message off the queue and dispatches it; does not wait.
void PumpQueue();
// Number of messages waiting (tests).
size_t PendingMessageCount();
// Drops every waiting message and timer (tests).
void ResetMessageQueue();
// Destroys every window still open (tests).
void DestroyAllWindows();

// The screen: 240 x 320 by default; 320 x 240, 480 x 640, 640 x 480 and 800 x 480
// are the other sizes the device comes in.
bool SetScreenSize(int width, int height);
SIZE GetScreenSize();
// The screen's raster (what a display shows); owned by the window layer.
HBITMAP GetScreenBitmap();
// Paints every window that waits for it now, without taking other messages.
void PaintPendingWindows();

}  // namespace platform
