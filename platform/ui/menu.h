// Menus, pop-up menus (with owner-drawn entries) and the command bar.
//
// TrackPopupMenu shows the menu over the screen and runs a modal loop until an
// entry is chosen or the menu is dismissed (a tap outside, Escape). Owner-drawn
// entries are measured and drawn by the owner window (WM_MEASUREITEM,
// WM_DRAWITEM with ODT_MENU and the entry's item data); a typed character goes
// to the owner as WM_MENUCHAR when the menu has owner-drawn entries, else it
// selects the entry whose "&" letter it is. With TPM_RETURNCMD the chosen
// command is returned, else it is posted to the owner as WM_COMMAND.
#pragma once

#include <functional>
#include <vector>

#include "platform/window.h"

constexpr UINT MF_STRING = 0x0, MF_ENABLED = 0x0, MF_UNCHECKED = 0x0, MF_BYCOMMAND = 0x0, MF_GRAYED = 0x1,
               MF_DISABLED = 0x2, MF_BITMAP = 0x4, MF_CHECKED = 0x8, MF_POPUP = 0x10, MF_OWNERDRAW = 0x100,
               MF_BYPOSITION = 0x400, MF_SEPARATOR = 0x800;
constexpr UINT MFT_STRING = 0x0, MFT_OWNERDRAW = 0x100, MFT_SEPARATOR = 0x800;
constexpr UINT MFS_ENABLED = 0x0, MFS_UNCHECKED = 0x0, MFS_GRAYED = 0x3, MFS_DISABLED = 0x3, MFS_CHECKED = 0x8;
constexpr UINT MIIM_STATE = 0x1, MIIM_ID = 0x2, MIIM_SUBMENU = 0x4, MIIM_CHECKMARKS = 0x8, MIIM_TYPE = 0x10,
               MIIM_DATA = 0x20;
constexpr UINT TPM_LEFTALIGN = 0x0, TPM_TOPALIGN = 0x0, TPM_CENTERALIGN = 0x4, TPM_RIGHTALIGN = 0x8,
               TPM_VCENTERALIGN = 0x10, TPM_BOTTOMALIGN = 0x20, TPM_NONOTIFY = 0x80, TPM_RETURNCMD = 0x100;
constexpr UINT MNC_IGNORE = 0, MNC_CLOSE = 1, MNC_EXECUTE = 2, MNC_SELECT = 3;

struct MENUITEMINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fType;
  UINT fState;
  UINT wID;
  HMENU hSubMenu;
  HBITMAP hbmpChecked;
  HBITMAP hbmpUnchecked;
  ULONG_PTR dwItemData;
  LPWSTR dwTypeData;
  UINT cch;
};
using MENUITEMINFO = MENUITEMINFOW;

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// For MF_OWNERDRAW the last argument is the entry's item data, else its text.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData);
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData);
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // destroys a sub-menu
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // keeps it
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int max, UINT flags);
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOW* info);
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void* params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
#define AppendMenu AppendMenuW
#define InsertMenu InsertMenuW
#define ModifyMenu ModifyMenuW
#define GetMenuString GetMenuStringW
#define GetMenuItemInfo GetMenuItemInfoW
#define SetMenuItemInfo SetMenuItemInfoW

class CMenu {
 public:
  CMenu() = default;
  virtual ~CMenu();
  CMenu(const CMenu&) = delete;
  CMenu& operator=(const CMenu&) = delete;
  BOOL CreateMenu();
  BOOL CreatePopupMenu();
  BOOL DestroyMenu();
  BOOL Attach(HMENU menu);
  HMENU Detach();
  HMENU GetSafeHmenu() const { return m_hMenu; }
  operator HMENU() const { return m_hMenu; }
  static CMenu* FromHandle(HMENU menu);

  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) { return ::AppendMenuW(m_hMenu, flags, id, text); }
  BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::InsertMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCWSTR text = nullptr) {
    return ::ModifyMenuW(m_hMenu, position, flags, id, text);
  }
  BOOL DeleteMenu(UINT position, UINT flags) { return ::DeleteMenu(m_hMenu, position, flags); }
  BOOL RemoveMenu(UINT position, UINT flags) { return ::RemoveMenu(m_hMenu, position, flags); }
  UINT GetMenuItemCount() const { return static_cast<UINT>(::GetMenuItemCount(m_hMenu)); }
  UINT GetMenuItemID(int position) const { return ::GetMenuItemID(m_hMenu, position); }
  CMenu* GetSubMenu(int position) const { return FromHandle(::GetSubMenu(m_hMenu, position)); }
  UINT CheckMenuItem(UINT item, UINT flags) { return ::CheckMenuItem(m_hMenu, item, flags); }
  UINT EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
  UINT GetMenuState(UINT item, UINT flags) const { return ::GetMenuState(m_hMenu, item, flags); }
  int GetMenuString(UINT item, CString& text, UINT flags) const;
  BOOL GetMenuItemInfo(UINT item, MENUITEMINFOW* info, BOOL byPosition = FALSE) {
    return ::GetMenuItemInfoW(m_hMenu, item, byPosition, info);
  }
  BOOL SetMenuItemInfo(UINT item, const MENUITEMINFOW* info, BOOL byPosition = FALSE) {
    return ::SetMenuItemInfoW(m_hMenu, item, byPosition, info);
  }
  BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, const RECT* rect = nullptr) {
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, owner ? owner->m_hWnd : nullptr, rect);
  }

  HMENU m_hMenu = nullptr;
};

// ---- the command bar (the device's menu bar) ---------------------------------------------------

// A bar at the top of its parent that shows the titles of a menu's pop-ups;
// tapping a title tracks that pop-up, and its commands go to the parent.
HWND CommandBar_Create(HINSTANCE instance, HWND parent, int id);
BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE instance, HMENU menu, WORD button);
HMENU CommandBar_GetMenu(HWND bar, WORD button);
BOOL CommandBar_Show(HWND bar, BOOL show);
BOOL CommandBar_IsVisible(HWND bar);
int CommandBar_Height(HWND bar);
// The bar's adornments at its right end: the close box, which posts WM_CLOSE
// to the bar's parent, and with CMDBAR_OK an OK box left of it (WM_COMMAND
// IDOK).
constexpr DWORD CMDBAR_OK = 0x2;
BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD reserved);
void CommandBar_Destroy(HWND bar);

// The bar's tool buttons stand after the menu titles. The menu bar counts as
// the bar's first button (index 0); added buttons follow from index 1.
constexpr BYTE TBSTATE_ENABLED = 0x04;
constexpr BYTE TBSTATE_PRESSED = 0x02;
constexpr BYTE TBSTYLE_BUTTON = 0x00;
constexpr BYTE TBSTYLE_SEP = 0x01;
struct TBBUTTON {
  int iBitmap;    // image index in the bar's images
  int idCommand;  // sent to the parent as WM_COMMAND when tapped; 0 for none
  BYTE fsState;
  BYTE fsStyle;
  DWORD_PTR dwData;
  INT_PTR iString;
};
// Adds `count` images of cx by cy pixels from a picture strip; returns the
// first new image's index, or -1. The bar calls `load` for the strip only
// when it first draws its buttons (a window that is never shown loads no
// picture) and deletes the bitmap it returns; light grey RGB(192, 192, 192)
// shows the bar through. A strip that does not load leaves its images empty.
int CommandBar_AddBitmap(HWND bar, std::function<HBITMAP()> load, int count, int cx, int cy);
BOOL CommandBar_AddButtons(HWND bar, UINT count, const TBBUTTON* buttons);
// Tooltip texts in the order of the bar's buttons (the menu bar first). A
// button held down shows its tooltip under itself until the stylus comes up.
BOOL CommandBar_AddToolTips(HWND bar, UINT count, const LPCWSTR* tips);
int CommandBar_ButtonCount(HWND bar);  // the menu bar included when it is set
BOOL CommandBar_GetButton(HWND bar, int index, TBBUTTON* button);
BOOL CommandBar_GetButtonRect(HWND bar, int index, RECT* client);
CString CommandBar_GetToolTip(HWND bar, int index);
// The button with this command shows another of the bar's images (TB_CHANGEBITMAP).
BOOL CommandBar_ChangeBitmap(HWND bar, int command, int image);
int CommandBar_GetBitmapIndex(HWND bar, int command);  // -1 when no such button
// The button with this command takes taps, or (disabled) shows greyed and ignores them.
BOOL CommandBar_EnableButton(HWND bar, int command, BOOL enable);
