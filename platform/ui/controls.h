// Controls: edit, button (push, check, radio, owner-drawn), static (text,
// bitmap), combo box, list box, scroll bar, progress bar, up-down, list view,
// tree view, tab control, date and time picker, and image lists.
//
// Each control is a window class ("EDIT", "BUTTON", "STATIC", "COMBOBOX",
// "LISTBOX", "SCROLLBAR", "msctls_progress32", "msctls_updown32",
// "SysListView32", "SysTreeView32", "SysTabControl32", "SysDateTimePick32")
// driven by its messages (EM_*, BM_*, LB_* ...) and telling its parent what
// happened with WM_COMMAND (EN_CHANGE, BN_CLICKED, CBN_SELCHANGE ...) or
// WM_NOTIFY (NM_CLICK, LVN_ITEMCHANGED, TVN_ITEMEXPANDING ...), as on the
// device. The C* classes below are the framework's thin wrappers.
#pragma once

#include <vector>

#include "platform/clock.h"
#include "platform/window.h"

// ---- button ----------------------------------------------------------------------

constexpr DWORD BS_PUSHBUTTON = 0x0, BS_DEFPUSHBUTTON = 0x1, BS_CHECKBOX = 0x2, BS_AUTOCHECKBOX = 0x3,
                BS_RADIOBUTTON = 0x4, BS_3STATE = 0x5, BS_AUTO3STATE = 0x6, BS_GROUPBOX = 0x7,
                BS_AUTORADIOBUTTON = 0x9, BS_OWNERDRAW = 0xB, BS_TYPEMASK = 0xF, BS_BITMAP = 0x80, BS_LEFT = 0x100,
                BS_RIGHT = 0x200, BS_CENTER = 0x300, BS_TOP = 0x400, BS_BOTTOM = 0x800, BS_VCENTER = 0xC00,
                BS_PUSHLIKE = 0x1000, BS_MULTILINE = 0x2000, BS_NOTIFY = 0x4000, BS_FLAT = 0x8000;
// These numbers mean something only to a button window. Other window classes are free to reuse
// them, so send them through CButton or after checking what the handle is.
constexpr UINT BM_GETCHECK = 0xF0, BM_SETCHECK = 0xF1, BM_GETSTATE = 0xF2, BM_SETSTATE = 0xF3, BM_SETSTYLE = 0xF4,
               BM_CLICK = 0xF5, BM_GETIMAGE = 0xF6, BM_SETIMAGE = 0xF7;
// The low two bits hold the check value (0, 1 or 2), while BST_PUSHED and BST_FOCUS are separate
// flags. A BM_GETSTATE result of 5 therefore means checked (1) and pushed (4), so mask with 3
// before comparing with a check value.
constexpr UINT BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2, BST_PUSHED = 4, BST_FOCUS = 8;
// Notification codes are unique only within one control class: 0 is both BN_CLICKED and
// STN_CLICKED, and 1 is BN_PAINT, LBN_SELCHANGE, CBN_SELCHANGE and STN_DBLCLK. A WM_COMMAND
// handler has to look at the control id along with the code.
constexpr UINT BN_CLICKED = 0, BN_PAINT = 1, BN_DOUBLECLICKED = 5, BN_SETFOCUS = 6, BN_KILLFOCUS = 7;

// ---- edit ------------------------------------------------------------------------

constexpr DWORD ES_LEFT = 0x0, ES_CENTER = 0x1, ES_RIGHT = 0x2, ES_MULTILINE = 0x4, ES_UPPERCASE = 0x8,
                ES_LOWERCASE = 0x10, ES_PASSWORD = 0x20, ES_AUTOVSCROLL = 0x40, ES_AUTOHSCROLL = 0x80,
                ES_NOHIDESEL = 0x100, ES_READONLY = 0x800, ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;
// EM_LIMITTEXT and EM_SETLIMITTEXT are two names for 0xC5. Using both as case labels in one switch
// is a compile error.
constexpr UINT EM_GETSEL = 0xB0, EM_SETSEL = 0xB1, EM_SCROLLCARET = 0xB7, EM_GETMODIFY = 0xB8, EM_SETMODIFY = 0xB9,
               EM_GETLINECOUNT = 0xBA, EM_REPLACESEL = 0xC2, EM_LIMITTEXT = 0xC5, EM_SETLIMITTEXT = 0xC5,
               EM_CANUNDO = 0xC6, EM_UNDO = 0xC7, EM_SETPASSWORDCHAR = 0xCC, EM_SETREADONLY = 0xCF,
               EM_GETPASSWORDCHAR = 0xD2, EM_GETLIMITTEXT = 0xD5;
constexpr UINT WM_CUT = 0x300, WM_COPY = 0x301, WM_PASTE = 0x302, WM_CLEAR = 0x303;
constexpr UINT EN_SETFOCUS = 0x100, EN_KILLFOCUS = 0x200, EN_CHANGE = 0x300, EN_UPDATE = 0x400, EN_MAXTEXT = 0x501;

// ---- static -------------------------------------------------------------------------

constexpr DWORD SS_LEFT = 0x0, SS_CENTER = 0x1, SS_RIGHT = 0x2, SS_ICON = 0x3, SS_BLACKRECT = 0x4, SS_GRAYRECT = 0x5,
                SS_WHITERECT = 0x6, SS_BLACKFRAME = 0x7, SS_LEFTNOWORDWRAP = 0xC, SS_OWNERDRAW = 0xD,
                SS_BITMAP = 0xE, SS_TYPEMASK = 0x1F, SS_NOPREFIX = 0x80, SS_NOTIFY = 0x100, SS_CENTERIMAGE = 0x200,
                SS_SUNKEN = 0x1000;
constexpr UINT STM_SETICON = 0x170, STM_GETICON = 0x171, STM_SETIMAGE = 0x172, STM_GETIMAGE = 0x173;
constexpr UINT IMAGE_BITMAP = 0, IMAGE_ICON = 1;
constexpr UINT STN_CLICKED = 0, STN_DBLCLK = 1;

// ---- list box -------------------------------------------------------------------------

constexpr DWORD LBS_NOTIFY = 0x1, LBS_SORT = 0x2, LBS_MULTIPLESEL = 0x8, LBS_OWNERDRAWFIXED = 0x10,
                LBS_HASSTRINGS = 0x40, LBS_NOINTEGRALHEIGHT = 0x100, LBS_EXTENDEDSEL = 0x800;
// List box indices are zero based. Messages that return an index or a count report failure with
// LB_ERR, so check the sign before using a result as an index.
constexpr UINT LB_ADDSTRING = 0x180, LB_INSERTSTRING = 0x181, LB_DELETESTRING = 0x182, LB_RESETCONTENT = 0x184,
               LB_SETSEL = 0x185, LB_SETCURSEL = 0x186, LB_GETSEL = 0x187, LB_GETCURSEL = 0x188, LB_GETTEXT = 0x189,
               LB_GETTEXTLEN = 0x18A, LB_GETCOUNT = 0x18B, LB_SELECTSTRING = 0x18C, LB_GETTOPINDEX = 0x18E,
               LB_FINDSTRING = 0x18F, LB_GETSELCOUNT = 0x190, LB_SETTOPINDEX = 0x197, LB_GETITEMRECT = 0x198,
               LB_GETITEMDATA = 0x199, LB_SETITEMDATA = 0x19A, LB_SETITEMHEIGHT = 0x1A0, LB_GETITEMHEIGHT = 0x1A1,
               LB_FINDSTRINGEXACT = 0x1A2;
// The value doubles as "no selection" in the reply to LB_GETCURSEL, so it isn't necessarily a sign
// of failure there.
constexpr int LB_ERR = -1;
constexpr UINT LBN_SELCHANGE = 1, LBN_DBLCLK = 2, LBN_SELCANCEL = 3, LBN_SETFOCUS = 4, LBN_KILLFOCUS = 5;

// ---- combo box -----------------------------------------------------------------------

constexpr DWORD CBS_SIMPLE = 0x1, CBS_DROPDOWN = 0x2, CBS_DROPDOWNLIST = 0x3, CBS_OWNERDRAWFIXED = 0x10,
                CBS_AUTOHSCROLL = 0x40, CBS_SORT = 0x100, CBS_HASSTRINGS = 0x200;
// These do the same jobs as the LB_* messages but have different numbers, so a list box message
// sent to a combo box isn't understood as its counterpart.
constexpr UINT CB_GETEDITSEL = 0x140, CB_LIMITTEXT = 0x141, CB_SETEDITSEL = 0x142, CB_ADDSTRING = 0x143,
               CB_DELETESTRING = 0x144, CB_GETCOUNT = 0x146, CB_GETCURSEL = 0x147, CB_GETLBTEXT = 0x148,
               CB_GETLBTEXTLEN = 0x149, CB_INSERTSTRING = 0x14A, CB_RESETCONTENT = 0x14B, CB_FINDSTRING = 0x14C,
               CB_SELECTSTRING = 0x14D, CB_SETCURSEL = 0x14E, CB_SHOWDROPDOWN = 0x14F, CB_GETITEMDATA = 0x150,
               CB_SETITEMDATA = 0x151, CB_GETDROPPEDCONTROLRECT = 0x152, CB_SETITEMHEIGHT = 0x153,
               CB_GETITEMHEIGHT = 0x154, CB_GETDROPPEDSTATE = 0x157, CB_FINDSTRINGEXACT = 0x158;
constexpr int CB_ERR = -1;
// The focus codes differ from those of the list box: CBN_SETFOCUS is 3, which is LBN_SELCANCEL
// there, and LBN_SETFOCUS is 4, which is CBN_KILLFOCUS here. Don't share one handler between the
// two classes by number.
constexpr UINT CBN_SELCHANGE = 1, CBN_DBLCLK = 2, CBN_SETFOCUS = 3, CBN_KILLFOCUS = 4, CBN_EDITCHANGE = 5,
               CBN_EDITUPDATE = 6, CBN_DROPDOWN = 7, CBN_CLOSEUP = 8, CBN_SELENDOK = 9, CBN_SELENDCANCEL = 10;

// ---- scroll bar -------------------------------------------------------------------------

constexpr DWORD SBS_HORZ = 0x0, SBS_VERT = 0x1;
// This argument picks which bar the scroll functions act on: one of the two bars in a window's own
// frame, or SB_CTL when the window handle is itself a scroll bar control.
constexpr int SB_HORZ = 0, SB_VERT = 1, SB_CTL = 2;
// Horizontal and vertical names share values (SB_LINEUP and SB_LINELEFT are both 0), so the code
// alone doesn't give the direction. That comes from whether WM_HSCROLL or WM_VSCROLL delivered it.
constexpr UINT SB_LINEUP = 0, SB_LINELEFT = 0, SB_LINEDOWN = 1, SB_LINERIGHT = 1, SB_PAGEUP = 2, SB_PAGELEFT = 2,
               SB_PAGEDOWN = 3, SB_PAGERIGHT = 3, SB_THUMBPOSITION = 4, SB_THUMBTRACK = 5, SB_TOP = 6,
               SB_BOTTOM = 7, SB_ENDSCROLL = 8;
constexpr UINT SBM_SETPOS = 0xE0, SBM_GETPOS = 0xE1, SBM_SETRANGE = 0xE2, SBM_GETRANGE = 0xE3,
               SBM_SETSCROLLINFO = 0xE9, SBM_GETSCROLLINFO = 0xEA;
// SIF_ALL is the four other flags combined: 0x1 + 0x2 + 0x4 + 0x10 = 0x17.
constexpr UINT SIF_RANGE = 0x1, SIF_PAGE = 0x2, SIF_POS = 0x4, SIF_TRACKPOS = 0x10, SIF_ALL = 0x17;
// Carries scroll state both ways; fMask names the fields that take part in a call. By Win32
// convention nMax is inclusive and the page shortens the travel: with nMin 0, nMax 99 and nPage
// 10, the highest position is 99 - 10 + 1 = 90.
struct SCROLLINFO {
  // Win32 callers set this to sizeof(SCROLLINFO) before passing the structure, for reading as well
  // as for writing.
  UINT cbSize;
  UINT fMask;
  int nMin;
  int nMax;
  UINT nPage;
  int nPos;
  // Position of the thumb while the user drags it. It is an output: in Win32, setting scroll info
  // ignores it.
  int nTrackPos;
};
// The result is the scroll position after the call, not a success flag, so 0 is an ordinary
// answer.
int SetScrollInfo(HWND wnd, int bar, const SCROLLINFO* si, BOOL redraw);
BOOL GetScrollInfo(HWND wnd, int bar, SCROLLINFO* si);
// Returns the previous position, unlike SetScrollInfo, which returns the current one.
int SetScrollPos(HWND wnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND wnd, int bar);
BOOL SetScrollRange(HWND wnd, int bar, int minPos, int maxPos, BOOL redraw);

// ---- common controls -----------------------------------------------------------------

constexpr UINT NM_CLICK = static_cast<UINT>(-2), NM_DBLCLK = static_cast<UINT>(-3), NM_RETURN = static_cast<UINT>(-4),
               NM_RCLICK = static_cast<UINT>(-5), NM_SETFOCUS = static_cast<UINT>(-7),
               NM_KILLFOCUS = static_cast<UINT>(-8);

// Progress bar.
constexpr UINT PBM_SETRANGE = 0x401, PBM_SETPOS = 0x402, PBM_DELTAPOS = 0x403, PBM_SETSTEP = 0x404,
               PBM_STEPIT = 0x405, PBM_SETRANGE32 = 0x406, PBM_GETRANGE = 0x407, PBM_GETPOS = 0x408,
               PBM_SETBARCOLOR = 0x409;
constexpr DWORD PBS_SMOOTH = 0x1, PBS_VERTICAL = 0x4;

// Up-down.
constexpr DWORD UDS_WRAP = 0x1, UDS_SETBUDDYINT = 0x2, UDS_ALIGNRIGHT = 0x4, UDS_ALIGNLEFT = 0x8,
                UDS_AUTOBUDDY = 0x10, UDS_ARROWKEYS = 0x20, UDS_HORZ = 0x40, UDS_NOTHOUSANDS = 0x80;
// Both the 16-bit and the 32-bit forms are listed. The plain range and position messages pack
// their values into words, so values outside the range of a short need the forms ending in 32.
constexpr UINT UDM_SETRANGE = 0x465, UDM_GETRANGE = 0x466, UDM_SETPOS = 0x467, UDM_GETPOS = 0x468,
               UDM_SETBUDDY = 0x469, UDM_GETBUDDY = 0x46A, UDM_SETRANGE32 = 0x46F, UDM_GETRANGE32 = 0x470,
               UDM_SETPOS32 = 0x471, UDM_GETPOS32 = 0x472;
// Notification codes for WM_NOTIFY are negative numbers stored as unsigned: with a 32-bit UINT,
// -722 becomes 0xFFFFFD2E. The cast lets them be compared with an unsigned code without a
// signed/unsigned mismatch.
constexpr UINT UDN_DELTAPOS = static_cast<UINT>(-722);
// Sent before the position changes. The header comes first so that a handler can read the LPARAM
// as an NMHDR, check the code, and only then cast to this type; the other NM* structures here
// follow the same layout rule.
struct NMUPDOWN {
  NMHDR hdr;
  int iPos;
  // The proposed change, not the new position: iPos 10 with iDelta -1 asks to go to 9. In Win32 a
  // handler may alter it, or return nonzero to refuse the change.
  int iDelta;
};

// Tab control.
constexpr DWORD TCS_BOTTOM = 0x2, TCS_BUTTONS = 0x100, TCS_FIXEDWIDTH = 0x400;
// The item messages use the wide-character numbers, which matches the LPWSTR text in TCITEMW.
constexpr UINT TCM_GETITEMCOUNT = 0x1304, TCM_DELETEITEM = 0x1308, TCM_DELETEALLITEMS = 0x1309,
               TCM_GETITEMRECT = 0x130A, TCM_GETCURSEL = 0x130B, TCM_SETCURSEL = 0x130C, TCM_ADJUSTRECT = 0x1328,
               TCM_GETITEM = 0x133C, TCM_SETITEM = 0x133D, TCM_INSERTITEM = 0x133E, TCM_SETIMAGELIST = 0x1303;
constexpr UINT TCIF_TEXT = 0x1, TCIF_IMAGE = 0x2, TCIF_PARAM = 0x8;
constexpr UINT TCN_SELCHANGE = static_cast<UINT>(-551), TCN_SELCHANGING = static_cast<UINT>(-552);
// One structure serves inserting, setting and getting a tab. Only fields named in mask count, so a
// field filled in without its TCIF_* flag is ignored.
struct TCITEMW {
  UINT mask;
  DWORD dwState;
  DWORD dwStateMask;
  // Text to read when inserting or setting a tab; when getting one, a buffer supplied by the
  // caller, whose size in characters goes in cchTextMax.
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
};
using TCITEM = TCITEMW;

// Image lists.
struct HIMAGELIST__;
using HIMAGELIST = HIMAGELIST__*;
// The colour depths are values and not independent flags: ILC_COLOR24 (0x18) contains the bits of
// both ILC_COLOR8 and ILC_COLOR16. Compare the whole depth, and combine just ILC_MASK with it.
constexpr UINT ILC_COLOR = 0x0, ILC_MASK = 0x1, ILC_COLOR4 = 0x4, ILC_COLOR8 = 0x8, ILC_COLOR16 = 0x10,
               ILC_COLOR24 = 0x18, ILC_COLOR32 = 0x20;
constexpr UINT ILD_NORMAL = 0x0, ILD_TRANSPARENT = 0x1, ILD_MASK = 0x10, ILD_SELECTED = 0x4, ILD_FOCUS = 0x4;
// Neither value can be mistaken for an ordinary colour, because an RGB COLORREF has a zero top
// byte. As an image list background, CLR_NONE means there is no background colour.
constexpr COLORREF CLR_NONE = 0xFFFFFFFF, CLR_DEFAULT = 0xFF000000;
// cx and cy are the size of one image, initial is the number of images to make room for, and grow
// is how many more to allow for when the list must expand. The handle is released with
// ImageList_Destroy.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// Returns the index of the first image added, or -1 on failure. In Win32 the bitmap may be a
// strip, with the count taken from its width: 64 pixels wide in a list of 16-pixel images adds
// four.
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
// Pixels of maskColor become the transparent part, so no separate mask bitmap is needed. The list
// needs ILC_MASK for this to have an effect.
int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor);
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
BOOL ImageList_Replace(HIMAGELIST list, int index, HBITMAP image, HBITMAP mask);
// Images after the removed one move down by one, so indices kept elsewhere go stale. In Win32 an
// index of -1 removes every image.
BOOL ImageList_Remove(HIMAGELIST list, int index);
int ImageList_GetImageCount(HIMAGELIST list);
BOOL ImageList_GetIconSize(HIMAGELIST list, int* cx, int* cy);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT style);
COLORREF ImageList_SetBkColor(HIMAGELIST list, COLORREF c);

// List view.
constexpr DWORD LVS_ICON = 0x0, LVS_REPORT = 0x1, LVS_SMALLICON = 0x2, LVS_LIST = 0x3, LVS_TYPEMASK = 0x3,
                LVS_SINGLESEL = 0x4, LVS_SHOWSELALWAYS = 0x8, LVS_SORTASCENDING = 0x10, LVS_EDITLABELS = 0x200,
                LVS_NOCOLUMNHEADER = 0x4000, LVS_NOSORTHEADER = 0x8000;
// Extended list view styles travel in their own message (see SetExtendedStyle). They are not the
// window's extended style, and passing them to Create as ordinary style bits would select
// unrelated LVS_* styles: 0x4 is LVS_SINGLESEL there.
constexpr DWORD LVS_EX_GRIDLINES = 0x1, LVS_EX_CHECKBOXES = 0x4, LVS_EX_FULLROWSELECT = 0x20;
constexpr UINT LVM_SETIMAGELIST = 0x1003, LVM_GETITEMCOUNT = 0x1004, LVM_DELETEITEM = 0x1008,
               LVM_DELETEALLITEMS = 0x1009, LVM_GETNEXTITEM = 0x100C, LVM_GETITEMRECT = 0x100E,
               LVM_HITTEST = 0x1012, LVM_ENSUREVISIBLE = 0x1013, LVM_DELETECOLUMN = 0x101C,
               LVM_GETCOLUMNWIDTH = 0x101D, LVM_SETCOLUMNWIDTH = 0x101E, LVM_GETTOPINDEX = 0x1027,
               LVM_GETCOUNTPERPAGE = 0x1028, LVM_SETITEMSTATE = 0x102B, LVM_GETITEMSTATE = 0x102C,
               LVM_SORTITEMS = 0x1030, LVM_GETSELECTEDCOUNT = 0x1032, LVM_SETEXTENDEDLISTVIEWSTYLE = 0x1036,
               LVM_GETEXTENDEDLISTVIEWSTYLE = 0x1037, LVM_GETITEM = 0x104B, LVM_SETITEM = 0x104C,
               LVM_INSERTITEM = 0x104D, LVM_FINDITEM = 0x1053, LVM_GETCOLUMN = 0x105F, LVM_SETCOLUMN = 0x1060,
               LVM_INSERTCOLUMN = 0x1061, LVM_GETITEMTEXT = 0x1073, LVM_SETITEMTEXT = 0x1074;
constexpr UINT LVIF_TEXT = 0x1, LVIF_IMAGE = 0x2, LVIF_PARAM = 0x4, LVIF_STATE = 0x8;
constexpr UINT LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2;
// LVNI_ALL is 0 and so cannot be tested with a bitwise and; it simply means that no condition is
// placed on the items.
constexpr UINT LVNI_ALL = 0x0, LVNI_FOCUSED = 0x1, LVNI_SELECTED = 0x2;
constexpr UINT LVCF_FMT = 0x1, LVCF_WIDTH = 0x2, LVCF_TEXT = 0x4, LVCF_SUBITEM = 0x8;
constexpr int LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2;
// Selects which of a list view's image lists is meant: large icons, small icons (also used in
// report view), or state images such as check boxes.
constexpr int LVSIL_NORMAL = 0, LVSIL_SMALL = 1, LVSIL_STATE = 2;
constexpr UINT LVFI_PARAM = 0x1, LVFI_STRING = 0x2;
// LVHT_ONITEM is a union of three bits (0x2, 0x4 and 0x8) for the parts of an item. Test it with a
// bitwise and, since a hit normally reports one part and doesn't equal 0xE.
constexpr UINT LVHT_ONITEM = 0xE, LVHT_NOWHERE = 0x1;
constexpr UINT LVN_ITEMCHANGING = static_cast<UINT>(-100), LVN_ITEMCHANGED = static_cast<UINT>(-101),
               LVN_INSERTITEM = static_cast<UINT>(-102), LVN_DELETEITEM = static_cast<UINT>(-103),
               LVN_DELETEALLITEMS = static_cast<UINT>(-104), LVN_COLUMNCLICK = static_cast<UINT>(-108),
               LVN_KEYDOWN = static_cast<UINT>(-155);
// Negative widths are requests rather than sizes: fit the widest item, or fit the header text too.
// In Win32 the second one, used on the last column, fills the remaining width.
constexpr int LVSCW_AUTOSIZE = -1, LVSCW_AUTOSIZE_USEHEADER = -2;
// Describes one cell: iItem is the row and iSubItem the column, with 0 for the item itself. mask
// decides which of the other fields are read or filled in, so set it before each call.
struct LVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  // Names the state bits that a call may touch. To deselect, pass state 0 with stateMask
  // LVIS_SELECTED; with a stateMask of 0 nothing changes, whatever state holds.
  UINT stateMask;
  LPWSTR pszText;
  // Capacity of pszText in characters, not bytes, needed when text is being fetched. It is ignored
  // when text is being set, where the string ends at its null.
  int cchTextMax;
  int iImage;
  // Value owned by the application and kept with the row. Sorting hands it to the compare
  // function, so it should identify the row's data without relying on the row index.
  LPARAM lParam;
  int iIndent;
};
using LVITEM = LVITEMW;
// Like LVITEMW, this works through its mask, but with the LVCF_* flags. Those have other meanings
// for the same bits: 0x1 is the text for an item and the alignment for a column.
struct LVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
};
using LVCOLUMN = LVCOLUMNW;
// flags chooses the key: LVFI_STRING compares psz and LVFI_PARAM compares lParam. The field that
// isn't chosen need not be set.
struct LVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
};
using LVFINDINFO = LVFINDINFOW;
// The caller fills in pt, in client coordinates of the control, and the hit test writes the
// remaining fields. iItem is -1 when no item is there.
struct LVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
};
// For LVN_ITEMCHANGED, compare the two states to see what happened. A row has just been selected
// when LVIS_SELECTED is in uNewState and not in uOldState; moving the selection usually reports
// the old row and the new row separately.
struct NMLISTVIEW {
  NMHDR hdr;
  // In Win32, -1 means that the change applies to the whole list, so check it before using it as
  // an index.
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
};
using NM_LISTVIEW = NMLISTVIEW;
// Has the same fields as NMLISTVIEW in the same order, followed by uKeyFlags. Read that last field
// only for notifications that are sent with this larger structure, such as clicks.
struct NMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
};
using PFNLVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);

// Tree view.
struct HTREEITEM__;
using HTREEITEM = HTREEITEM__*;
// The TVI_* values are markers, not nodes, and must not be dereferenced. Going through intptr_t
// keeps the sign when pointers are 64 bits wide; on 32 bits this one is 0xFFFF0000. They are
// inline const because reinterpret_cast is not permitted in a constant expression.
inline HTREEITEM const TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x10000));
// This and the next two are meant for hInsertAfter, where they stand for a place among the
// siblings instead of naming an existing one.
inline HTREEITEM const TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFF));
inline HTREEITEM const TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFE));
inline HTREEITEM const TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<intptr_t>(-0x0FFFD));
constexpr DWORD TVS_HASBUTTONS = 0x1, TVS_HASLINES = 0x2, TVS_LINESATROOT = 0x4, TVS_EDITLABELS = 0x8,
                TVS_SHOWSELALWAYS = 0x20;
constexpr UINT TVM_DELETEITEM = 0x1101, TVM_EXPAND = 0x1102, TVM_GETITEMRECT = 0x1104, TVM_GETCOUNT = 0x1105,
               TVM_SETIMAGELIST = 0x1109, TVM_GETNEXTITEM = 0x110A, TVM_SELECTITEM = 0x110B,
               TVM_GETEDITCONTROL = 0x110F, TVM_HITTEST = 0x1111, TVM_SORTCHILDREN = 0x1113,
               TVM_ENSUREVISIBLE = 0x1114, TVM_SORTCHILDRENCB = 0x1115, TVM_ENDEDITLABELNOW = 0x1116,
               TVM_INSERTITEM = 0x1132, TVM_GETITEM = 0x113E, TVM_SETITEM = 0x113F, TVM_EDITLABEL = 0x1141;
// These serve two messages: with TVM_GETNEXTITEM they name the relation to follow, and with
// TVM_SELECTITEM they say what the item should become. TVGN_CARET is the selected item in both.
constexpr UINT TVGN_ROOT = 0x0, TVGN_NEXT = 0x1, TVGN_PREVIOUS = 0x2, TVGN_PARENT = 0x3, TVGN_CHILD = 0x4,
               TVGN_FIRSTVISIBLE = 0x5, TVGN_NEXTVISIBLE = 0x6, TVGN_PREVIOUSVISIBLE = 0x7, TVGN_CARET = 0x9;
// TVE_TOGGLE is 0x3, which contains both other bits, so compare the action as a whole value:
// testing for TVE_EXPAND with a bitwise and would also match a toggle.
constexpr UINT TVE_COLLAPSE = 0x1, TVE_EXPAND = 0x2, TVE_TOGGLE = 0x3;
constexpr UINT TVIF_TEXT = 0x1, TVIF_IMAGE = 0x2, TVIF_PARAM = 0x4, TVIF_STATE = 0x8, TVIF_HANDLE = 0x10,
               TVIF_SELECTEDIMAGE = 0x20, TVIF_CHILDREN = 0x40;
constexpr UINT TVIS_SELECTED = 0x2, TVIS_BOLD = 0x10, TVIS_EXPANDED = 0x20;
constexpr UINT TVSIL_NORMAL = 0, TVSIL_STATE = 2;
constexpr UINT TVC_UNKNOWN = 0, TVC_BYMOUSE = 1, TVC_BYKEYBOARD = 2;
// TVHT_ONITEM covers the icon (0x2), the label (0x4) and the state icon (0x40), which gives 0x46.
// The expand button is outside it, so a click on the button doesn't count as a click on the item.
constexpr UINT TVHT_ONITEMICON = 0x2, TVHT_ONITEMLABEL = 0x4, TVHT_ONITEM = 0x46, TVHT_ONITEMBUTTON = 0x10,
               TVHT_NOWHERE = 0x1;
constexpr UINT TVN_SELCHANGING = static_cast<UINT>(-450), TVN_SELCHANGED = static_cast<UINT>(-451),
               TVN_ITEMEXPANDING = static_cast<UINT>(-454), TVN_ITEMEXPANDED = static_cast<UINT>(-455),
               TVN_DELETEITEM = static_cast<UINT>(-458), TVN_BEGINLABELEDIT = static_cast<UINT>(-459),
               TVN_ENDLABELEDIT = static_cast<UINT>(-460), TVN_KEYDOWN = static_cast<UINT>(-412);
// Unlike a list view row, a node is addressed by handle, so hItem has to be set when getting or
// setting one. mask then selects the other fields, as it does in LVITEMW.
struct TVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  // What the control is told about children, which decides whether the expand button appears.
  // Setting it to 1 on a node that is still empty lets the program add the children on
  // TVN_ITEMEXPANDING.
  int cChildren;
  LPARAM lParam;
};
using TVITEM = TVITEMW;
// Position and content for a new node. hParent gives the parent, with TVI_ROOT for the top level,
// and hInsertAfter gives the preceding sibling or one of TVI_FIRST, TVI_LAST and TVI_SORT.
struct TVINSERTSTRUCTW {
  HTREEITEM hParent;
  HTREEITEM hInsertAfter;
  TVITEMW item;
};
using TVINSERTSTRUCT = TVINSERTSTRUCTW;
// Which item is filled in depends on the notification: a selection change uses both, expanding
// uses itemNew, and deletion uses itemOld. Read the one that fits the code in hdr.
struct NMTREEVIEW {
  NMHDR hdr;
  UINT action;
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
};
using NM_TREEVIEW = NMTREEVIEW;
// Used for label editing as well. In Win32, item.pszText is null on TVN_ENDLABELEDIT when the user
// cancelled, and the new text is kept only if the handler returns nonzero.
struct NMTVDISPINFO {
  NMHDR hdr;
  TVITEMW item;
};
using TV_DISPINFO = NMTVDISPINFO;
struct TVHITTESTINFO {
  POINT pt;
  UINT flags;
  HTREEITEM hItem;
};
using PFNTVCOMPARE = int (*)(LPARAM, LPARAM, LPARAM);
// Sorts the direct children of hParent. The function receives the lParam values of two nodes and
// then this structure's lParam, so the nodes need useful item data before sorting.
struct TVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
};

// Date and time picker.
constexpr DWORD DTS_SHORTDATEFORMAT = 0x0, DTS_UPDOWN = 0x1, DTS_SHOWNONE = 0x2, DTS_LONGDATEFORMAT = 0x4,
                DTS_TIMEFORMAT = 0x9;
constexpr UINT DTM_GETSYSTEMTIME = 0x1001, DTM_SETSYSTEMTIME = 0x1002, DTM_SETFORMAT = 0x1032;
// GDT_VALID is 0, so a truth test on the result of GetTime reads backwards. Compare with the
// constants.
constexpr DWORD GDT_ERROR = static_cast<DWORD>(-1), GDT_VALID = 0, GDT_NONE = 1;
constexpr UINT DTN_DATETIMECHANGE = static_cast<UINT>(-759);
struct NMDATETIMECHANGE {
  NMHDR hdr;
  // GDT_VALID or GDT_NONE; st holds a usable time only with GDT_VALID.
  DWORD dwFlags;
  SYSTEMTIME st;
};

// ---- wrappers -----------------------------------------------------------------------

class CButton : public CWnd {
 public:
  using CWnd::Create;
  // Declaring Create here would hide the base versions, so the using declaration above keeps them
  // callable. The wrapper fixes the window class name and passes 0 for the extended style. The
  // other control classes below follow the same pattern.
  BOOL Create(LPCWSTR caption, DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"BUTTON", caption, style, r, parent, id);
  }
  // The query changes nothing in the wrapper, but SendMessage is not const, hence the const_cast.
  // The other const getters do the same, directly or through a Send helper.
  int GetCheck() const { return static_cast<int>(const_cast<CButton*>(this)->SendMessage(BM_GETCHECK)); }
  void SetCheck(int check) { SendMessage(BM_SETCHECK, static_cast<WPARAM>(check)); }
  UINT GetState() const { return static_cast<UINT>(const_cast<CButton*>(this)->SendMessage(BM_GETSTATE)); }
  void SetState(BOOL pushed) { SendMessage(BM_SETSTATE, static_cast<WPARAM>(pushed)); }
  // Button styles occupy the low 16 bits; WS_* window styles lie above and are cut off. The kind
  // of button is a number in the lowest four bits, so mask with BS_TYPEMASK and compare:
  // BS_OWNERDRAW (0xB) includes the bits of BS_AUTOCHECKBOX (0x3).
  UINT GetButtonStyle() const { return GetStyle() & 0xffff; }
  void SetButtonStyle(UINT style, BOOL redraw = TRUE) { SendMessage(BM_SETSTYLE, style, redraw); }
  // Returns the bitmap that was set before. In Win32 the button doesn't take ownership, so the
  // caller keeps the new bitmap alive while it is shown and disposes of the old one.
  HBITMAP SetBitmap(HBITMAP b) {
    return reinterpret_cast<HBITMAP>(SendMessage(BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(const_cast<CButton*>(this)->SendMessage(BM_GETIMAGE, IMAGE_BITMAP));
  }
  // Owner-drawn buttons draw themselves here (the parent's WM_DRAWITEM comes back to them).
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}

 protected:
  // Entry point for messages that the parent receives about this button and hands back to it. A
  // reply for the sender goes through result, as the BOOL return value is separate from it.
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CEdit : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"EDIT", u"", style, r, parent, id);
  }
  // The limit restricts what the user can type or paste. In Win32, text set by the program may be
  // longer and is not cut.
  void SetLimitText(UINT max) { SendMessage(EM_LIMITTEXT, max); }
  // Sends the same message as SetLimitText. The default of 0 doesn't forbid input: in Win32 it
  // asks for the control's largest limit.
  void LimitText(int max = 0) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(max)); }
  UINT GetLimitText() const { return static_cast<UINT>(const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT)); }
  // Positions count characters, and end is just past the last selected one: (0, 3) selects the
  // first three. By Win32 rules (0, -1) selects everything and a start of -1 drops the selection.
  // Selecting doesn't scroll by itself, so a second message brings the caret into view unless
  // noScroll is set.
  void SetSel(int start, int end, BOOL noScroll = FALSE) {
    SendMessage(EM_SETSEL, static_cast<WPARAM>(start), end);
    if (!noScroll) SendMessage(EM_SCROLLCARET);
  }
  void GetSel(int& start, int& end) const {
    DWORD s = 0, e = 0;
    // Passing two addresses gives full 32-bit positions; the return value of EM_GETSEL has just 16
    // bits for each. The zeros above remain if the message is not handled. Equal values mean a
    // caret without a selection.
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&s), reinterpret_cast<LPARAM>(&e));
    start = static_cast<int>(s);
    end = static_cast<int>(e);
  }
  // Replaces the selected text, or inserts at the caret when nothing is selected. With canUndo
  // left at FALSE the user cannot undo the edit.
  void ReplaceSel(LPCWSTR text, BOOL canUndo = FALSE) {
    SendMessage(EM_REPLACESEL, static_cast<WPARAM>(canUndo), reinterpret_cast<LPARAM>(text));
  }
  // A character of 0 turns masking off, so the real text becomes visible again.
  void SetPasswordChar(WCHAR ch) { SendMessage(EM_SETPASSWORDCHAR, ch); }
  WCHAR GetPasswordChar() const { return static_cast<WCHAR>(const_cast<CEdit*>(this)->SendMessage(EM_GETPASSWORDCHAR)); }
  BOOL SetReadOnly(BOOL readOnly = TRUE) { return static_cast<BOOL>(SendMessage(EM_SETREADONLY, static_cast<WPARAM>(readOnly))); }
  int GetLineCount() const { return static_cast<int>(const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT)); }
  BOOL GetModify() const { return static_cast<BOOL>(const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY)); }
  void SetModify(BOOL modified = TRUE) { SendMessage(EM_SETMODIFY, static_cast<WPARAM>(modified)); }
  // Deletes the selected text and leaves the clipboard alone. It doesn't empty the control; for
  // that, select everything first or set an empty window text.
  void Clear() { SendMessage(WM_CLEAR); }
};

class CStatic : public CWnd {
 public:
  using CWnd::Create;
  // The default id is the customary one for labels that are not looked up. Since many labels can
  // share it, pass a unique id if the parent has to find this control or handle its SS_NOTIFY
  // messages.
  BOOL Create(LPCWSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id = 0xffff) {
    return CWnd::CreateEx(0, u"STATIC", text, style, r, parent, id);
  }
  HBITMAP SetBitmap(HBITMAP b) {
    return reinterpret_cast<HBITMAP>(SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(b)));
  }
  HBITMAP GetBitmap() const {
    return reinterpret_cast<HBITMAP>(const_cast<CStatic*>(this)->SendMessage(STM_GETIMAGE, IMAGE_BITMAP));
  }
  // STM_SETICON takes the handle in WPARAM, whereas STM_SETIMAGE in SetBitmap uses WPARAM for the
  // image type and LPARAM for the handle.
  HICON SetIcon(HICON i) { return reinterpret_cast<HICON>(SendMessage(STM_SETICON, reinterpret_cast<WPARAM>(i))); }
};

class CListBox : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"LISTBOX", u"", style, r, parent, id);
  }
  // Returns the index that the string received. With LBS_SORT this is its sorted place and not
  // necessarily the end, so pass this result on to SetItemData.
  int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  // Places the string exactly at i, even in a list with LBS_SORT, which can break the sorted
  // order. In Win32 an index of -1 appends.
  int InsertString(int i, LPCWSTR s) {
    return static_cast<int>(SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
  }
  // Returns the number of strings left. Later strings move down by one, so when deleting several,
  // go from the highest index to the lowest.
  int DeleteString(UINT i) { return static_cast<int>(SendMessage(LB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(LB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(Send(LB_GETCOUNT)); }
  int GetCurSel() const { return static_cast<int>(Send(LB_GETCURSEL)); }
  // For single-selection lists. Passing -1 clears the selection, and LB_ERR comes back in that
  // case although nothing failed. In Win32 the parent gets no LBN_SELCHANGE for a change made this
  // way.
  int SetCurSel(int i) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(i))); }
  int GetSel(int i) const { return static_cast<int>(Send(LB_GETSEL, static_cast<WPARAM>(i))); }
  // For multiple-selection lists. The message takes the flag first and the index second, the
  // reverse of this method's parameters. In Win32 an index of -1 applies the flag to every string.
  int SetSel(int i, BOOL select = TRUE) { return static_cast<int>(SendMessage(LB_SETSEL, static_cast<WPARAM>(select), i)); }
  int GetSelCount() const { return static_cast<int>(Send(LB_GETSELCOUNT)); }
  void GetText(int i, CString& out) const;
  int GetTextLen(int i) const { return static_cast<int>(Send(LB_GETTEXTLEN, static_cast<WPARAM>(i))); }
  // An invalid index yields LB_ERR, which looks like a stored value of -1. Avoid storing -1, or
  // check the index against GetCount first.
  DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(Send(LB_GETITEMDATA, static_cast<WPARAM>(i))); }
  int SetItemData(int i, DWORD_PTR d) {
    return static_cast<int>(SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
  }
  // Failure comes back as a pointer with all bits set, not as null, so a null check doesn't catch
  // a bad index. The list stores just the pointer value; the object it refers to remains the
  // program's to free.
  void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
  int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
  // Matches strings that begin with s, ignoring case, and FindStringExact wants the whole string
  // to match. The search starts after start and wraps around, so -1 searches from the top.
  int FindString(int start, LPCWSTR s) const {
    return static_cast<int>(Send(LB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int FindStringExact(int start, LPCWSTR s) const {
    return static_cast<int>(Send(LB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int SelectString(int start, LPCWSTR s) {
    return static_cast<int>(SendMessage(LB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int GetTopIndex() const { return static_cast<int>(Send(LB_GETTOPINDEX)); }
  int SetTopIndex(int i) { return static_cast<int>(SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(i))); }
  int SetItemHeight(int i, UINT h) { return static_cast<int>(SendMessage(LB_SETITEMHEIGHT, static_cast<WPARAM>(i), h)); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}

 protected:
  // Keeps the const_cast in one place for the const getters. The combo box, list view and tree
  // view wrappers have the same helper.
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return const_cast<CListBox*>(this)->SendMessage(m, w, l); }
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CComboBox : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"COMBOBOX", u"", style, r, parent, id);
  }
  int AddString(LPCWSTR s) { return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s))); }
  int InsertString(int i, LPCWSTR s) {
    return static_cast<int>(SendMessage(CB_INSERTSTRING, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s)));
  }
  int DeleteString(UINT i) { return static_cast<int>(SendMessage(CB_DELETESTRING, i)); }
  void ResetContent() { SendMessage(CB_RESETCONTENT); }
  int GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }
  // CB_ERR means that no list entry is selected. With CBS_DROPDOWN this is also the answer when
  // the user has typed text of their own, so read the window text there.
  int GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }
  int SetCurSel(int i) { return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<WPARAM>(i))); }
  void GetLBText(int i, CString& out) const;
  int GetLBTextLen(int i) const { return static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(i))); }
  // As with the list box, CB_ERR for a bad index can't be told from a stored -1, and
  // GetItemDataPtr below turns it into a pointer that isn't null.
  DWORD_PTR GetItemData(int i) const { return static_cast<DWORD_PTR>(Send(CB_GETITEMDATA, static_cast<WPARAM>(i))); }
  int SetItemData(int i, DWORD_PTR d) {
    return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<WPARAM>(i), static_cast<LPARAM>(d)));
  }
  void* GetItemDataPtr(int i) const { return reinterpret_cast<void*>(GetItemData(i)); }
  int SetItemDataPtr(int i, void* p) { return SetItemData(i, reinterpret_cast<DWORD_PTR>(p)); }
  int FindString(int start, LPCWSTR s) const {
    return static_cast<int>(Send(CB_FINDSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  int FindStringExact(int start, LPCWSTR s) const {
    return static_cast<int>(Send(CB_FINDSTRINGEXACT, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  // Selects the first entry that begins with s, searching after start, and returns its index. If
  // nothing matches, the result is CB_ERR and the selection stays as it was.
  int SelectString(int start, LPCWSTR s) {
    return static_cast<int>(SendMessage(CB_SELECTSTRING, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(s)));
  }
  BOOL LimitText(int max) { return static_cast<BOOL>(SendMessage(CB_LIMITTEXT, static_cast<WPARAM>(max))); }
  void ShowDropDown(BOOL show = TRUE) { SendMessage(CB_SHOWDROPDOWN, static_cast<WPARAM>(show)); }
  BOOL GetDroppedState() const { return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE)); }
  virtual void DrawItem(LPDRAWITEMSTRUCT) {}
  virtual void MeasureItem(LPMEASUREITEMSTRUCT) {}

 protected:
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return const_cast<CComboBox*>(this)->SendMessage(m, w, l); }
  BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};

class CScrollBar : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"SCROLLBAR", u"", style, r, parent, id);
  }
  // The leading :: is needed, because without it the name would find this method itself. SB_CTL
  // tells the function that m_hWnd is the scroll bar and not a window that has one in its frame.
  int GetScrollPos() const { return ::GetScrollPos(m_hWnd, SB_CTL); }
  int SetScrollPos(int pos, BOOL redraw = TRUE) { return ::SetScrollPos(m_hWnd, SB_CTL, pos, redraw); }
  void SetScrollRange(int lo, int hi, BOOL redraw = TRUE) { ::SetScrollRange(m_hWnd, SB_CTL, lo, hi, redraw); }
  void GetScrollRange(int* lo, int* hi) const;
  BOOL SetScrollInfo(SCROLLINFO* si, BOOL redraw = TRUE) { return ::SetScrollInfo(m_hWnd, SB_CTL, si, redraw) != 0; }
  BOOL GetScrollInfo(SCROLLINFO* si) const { return ::GetScrollInfo(m_hWnd, SB_CTL, si); }
};

class CProgressCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"msctls_progress32", u"", style, r, parent, id);
  }
  // Both limits share one LPARAM, with the lower limit in the low word: (0, 100) becomes
  // 0x00640000. Casting to WORD keeps a negative limit within its own half, so -5 is sent as
  // 0xFFFB.
  void SetRange(short lo, short hi) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(lo), static_cast<WORD>(hi))); }
  void SetRange32(int lo, int hi) { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
  void GetRange(int& lo, int& hi) const;
  // Returns the position before the call, not the new one.
  int SetPos(int pos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos))); }
  int GetPos() const { return static_cast<int>(const_cast<CProgressCtrl*>(this)->SendMessage(PBM_GETPOS)); }
  int OffsetPos(int d) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(d))); }
  // Sets how far StepIt advances and returns the previous step. In Win32, StepIt starts again from
  // the minimum once it passes the end of the range.
  int SetStep(int s) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(s))); }
  int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
};

class CSpinButtonCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"msctls_updown32", u"", style, r, parent, id);
  }
  // The word order is the reverse of the progress bar's: the upper limit goes in the low word, so
  // (0, 100) becomes 0x00000064. A lower limit above the upper one is legal in Win32 and swaps the
  // direction of the arrows.
  void SetRange(short lo, short hi) { SendMessage(UDM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(hi), static_cast<WORD>(lo))); }
  // Here the order is lower limit first, unlike the packed form above.
  void SetRange32(int lo, int hi) { SendMessage(UDM_SETRANGE32, static_cast<WPARAM>(lo), hi); }
  void GetRange32(int& lo, int& hi) const;
  int SetPos(int pos) { return static_cast<int>(SendMessage(UDM_SETPOS32, 0, pos)); }
  int GetPos() const { return static_cast<int>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETPOS32)); }
  // The buddy is the window paired with the arrows; with UDS_SETBUDDYINT its text follows the
  // position. Passing null removes the pairing. The result is the previous buddy.
  CWnd* SetBuddy(CWnd* buddy) {
    return CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy ? buddy->m_hWnd : nullptr))));
  }
  CWnd* GetBuddy() const {
    return CWnd::FromHandle(reinterpret_cast<HWND>(const_cast<CSpinButtonCtrl*>(this)->SendMessage(UDM_GETBUDDY)));
  }
};

// Owns one image list handle and destroys it with the object. Copying is deleted because two
// objects holding the same handle would both destroy it.
class CImageList {
 public:
  CImageList() = default;
  ~CImageList() { DeleteImageList(); }
  CImageList(const CImageList&) = delete;
  CImageList& operator=(const CImageList&) = delete;
  BOOL Create(int cx, int cy, UINT flags, int initial, int grow) {
    // Releases a list made earlier, so calling Create again doesn't leak. The old images are gone
    // even if creating the new list then fails.
    DeleteImageList();
    m_hImageList = ImageList_Create(cx, cy, flags, initial, grow);
    return m_hImageList != nullptr;
  }
  BOOL DeleteImageList() {
    if (!m_hImageList) return FALSE;
    ImageList_Destroy(m_hImageList);
    // Clearing the handle makes a second call return FALSE and keeps the destructor from
    // destroying the list again.
    m_hImageList = nullptr;
    return TRUE;
  }
  // A null mask is passed on as a null handle. To call this overload without a mask write nullptr:
  // a plain 0 fits both a pointer and a COLORREF, and the call becomes ambiguous.
  int Add(CBitmap* image, CBitmap* mask) {
    return ImageList_Add(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr, mask ? static_cast<HBITMAP>(*mask) : nullptr);
  }
  int Add(CBitmap* image, COLORREF maskColor) {
    return ImageList_AddMasked(m_hImageList, image ? static_cast<HBITMAP>(*image) : nullptr, maskColor);
  }
  int Add(HICON icon) { return ImageList_AddIcon(m_hImageList, icon); }
  BOOL Replace(int i, CBitmap* image, CBitmap* mask) {
    return ImageList_Replace(m_hImageList, i, image ? static_cast<HBITMAP>(*image) : nullptr, mask ? static_cast<HBITMAP>(*mask) : nullptr);
  }
  BOOL Remove(int i) { return ImageList_Remove(m_hImageList, i); }
  int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
  BOOL Draw(CDC* dc, int i, POINT p, UINT style) { return ImageList_Draw(m_hImageList, i, dc ? dc->m_hDC : nullptr, p.x, p.y, style); }
  COLORREF SetBkColor(COLORREF c) { return ImageList_SetBkColor(m_hImageList, c); }
  HIMAGELIST GetSafeHandle() const { return m_hImageList; }
  // Lets the object be passed where a raw handle is expected. Ownership stays here, so the
  // receiver must not destroy the handle, and it goes stale when this object ends.
  operator HIMAGELIST() const { return m_hImageList; }
  HIMAGELIST m_hImageList = nullptr;
};

class CTabCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"SysTabControl32", u"", style, r, parent, id);
  }
  LONG InsertItem(int i, LPCWSTR text) {
    // The fields follow the declaration order of TCITEMW. Only TCIF_TEXT is set, so the image of
    // -1 and the zero lParam are not applied. The const_cast is there because the same field
    // doubles as an output buffer in TCM_GETITEM; inserting only reads it.
    TCITEMW it{TCIF_TEXT, 0, 0, const_cast<LPWSTR>(text), 0, -1, 0};
    return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it)));
  }
  LONG InsertItem(int i, TCITEMW* item) {
    return static_cast<LONG>(SendMessage(TCM_INSERTITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
  }
  BOOL GetItem(int i, TCITEMW* item) const {
    return static_cast<BOOL>(const_cast<CTabCtrl*>(this)->SendMessage(TCM_GETITEM, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item)));
  }
  BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(TCM_DELETEITEM, static_cast<WPARAM>(i))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(TCM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(const_cast<CTabCtrl*>(this)->SendMessage(TCM_GETITEMCOUNT)); }
  int GetCurSel() const { return static_cast<int>(const_cast<CTabCtrl*>(this)->SendMessage(TCM_GETCURSEL)); }
  // Returns the previously selected index, or -1 if there was none. In Win32 no TCN_SELCHANGE
  // follows, so the caller has to switch the page itself.
  int SetCurSel(int i) { return static_cast<int>(SendMessage(TCM_SETCURSEL, static_cast<WPARAM>(i))); }
  BOOL GetItemRect(int i, RECT* r) const {
    return static_cast<BOOL>(const_cast<CTabCtrl*>(this)->SendMessage(TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(r)));
  }
  // larger: the window rectangle for a display rectangle; else the display area of a window rectangle.
  void AdjustRect(BOOL larger, RECT* r) { SendMessage(TCM_ADJUSTRECT, static_cast<WPARAM>(larger), reinterpret_cast<LPARAM>(r)); }
};

class CListCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"SysListView32", u"", style, r, parent, id);
  }
  int InsertColumn(int col, LPCWSTR heading, int format = LVCFMT_LEFT, int width = -1, int subItem = -1);
  BOOL DeleteColumn(int col) { return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(col))); }
  int GetColumnWidth(int col) const { return static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(col))); }
  // cx may also be LVSCW_AUTOSIZE or LVSCW_AUTOSIZE_USEHEADER.
  BOOL SetColumnWidth(int col, int cx) { return static_cast<BOOL>(SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(col), cx)); }
  int InsertItem(int i, LPCWSTR text, int image = -1);
  int InsertItem(const LVITEMW* item) { return static_cast<int>(SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItemText(int i, int sub, LPCWSTR text);
  CString GetItemText(int i, int sub) const;
  BOOL SetItem(const LVITEMW* item) { return static_cast<BOOL>(SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL GetItem(LVITEMW* item) const { return static_cast<BOOL>(Send(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItemData(int i, DWORD_PTR data);
  DWORD_PTR GetItemData(int i) const;
  BOOL SetItemState(int i, UINT state, UINT mask);
  UINT GetItemState(int i, UINT mask) const { return static_cast<UINT>(Send(LVM_GETITEMSTATE, static_cast<WPARAM>(i), mask)); }
  // Rows below move up by one. When deleting several, work from the last index to the first, or
  // ask GetNextItem again after each deletion.
  BOOL DeleteItem(int i) { return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(i))); }
  BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
  int GetItemCount() const { return static_cast<int>(Send(LVM_GETITEMCOUNT)); }
  // The search begins after start, so -1 includes row 0. To visit the selected rows, begin with -1
  // and feed each result back in with LVNI_SELECTED until -1 is returned.
  int GetNextItem(int start, UINT flags) const {
    return static_cast<int>(Send(LVM_GETNEXTITEM, static_cast<WPARAM>(start), static_cast<LPARAM>(flags)));
  }
  UINT GetSelectedCount() const { return static_cast<UINT>(Send(LVM_GETSELECTEDCOUNT)); }
  CImageList* SetImageList(CImageList* list, int which);
  // The WPARAM of 0 means no mask, so ex replaces the whole set. With full row select (0x20)
  // active, passing 0x4 leaves only check boxes; to add them, pass GetExtendedStyle() | 0x4, which
  // is 0x24.
  DWORD SetExtendedStyle(DWORD ex) { return static_cast<DWORD>(SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex))); }
  DWORD GetExtendedStyle() const { return static_cast<DWORD>(Send(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
  BOOL EnsureVisible(int i, BOOL partialOk) { return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), partialOk)); }
  BOOL GetItemRect(int i, RECT* r, UINT code) const;
  int HitTest(LVHITTESTINFO* info) const { return static_cast<int>(Send(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(info))); }
  int HitTest(POINT p, UINT* flags = nullptr) const;
  int FindItem(LVFINDINFOW* info, int start = -1) const {
    return static_cast<int>(Send(LVM_FINDITEM, static_cast<WPARAM>(start), reinterpret_cast<LPARAM>(info)));
  }
  // The function gets the lParam values of two rows followed by data, not row indices, so give the
  // rows item data first. Indices held from before the sort no longer refer to the same rows.
  BOOL SortItems(PFNLVCOMPARE fn, DWORD_PTR data) {
    return static_cast<BOOL>(SendMessage(LVM_SORTITEMS, data, reinterpret_cast<LPARAM>(fn)));
  }
  int GetTopIndex() const { return static_cast<int>(Send(LVM_GETTOPINDEX)); }
  int GetCountPerPage() const { return static_cast<int>(Send(LVM_GETCOUNTPERPAGE)); }

 protected:
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return const_cast<CListCtrl*>(this)->SendMessage(m, w, l); }
};

class CTreeCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"SysTreeView32", u"", style, r, parent, id);
  }
  HTREEITEM InsertItem(LPCWSTR text, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(LPCWSTR text, int image, int selectedImage, HTREEITEM parent = TVI_ROOT, HTREEITEM after = TVI_LAST);
  HTREEITEM InsertItem(const TVINSERTSTRUCTW* ins) {
    return reinterpret_cast<HTREEITEM>(SendMessage(TVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(ins)));
  }
  // Removes the whole branch below the item too, so handles kept for its descendants become
  // invalid along with its own.
  BOOL DeleteItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
  BOOL Expand(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_EXPAND, code, reinterpret_cast<LPARAM>(item))); }
  // The tree is walked through this one message. Use GetChildItem to go down and
  // GetNextSiblingItem to go across, each returning null at the end.
  HTREEITEM GetNextItem(HTREEITEM item, UINT code) const {
    return reinterpret_cast<HTREEITEM>(Send(TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
  }
  HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
  HTREEITEM GetChildItem(HTREEITEM item) const { return GetNextItem(item, TVGN_CHILD); }
  HTREEITEM GetNextSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXT); }
  HTREEITEM GetPrevSiblingItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PREVIOUS); }
  HTREEITEM GetParentItem(HTREEITEM item) const { return GetNextItem(item, TVGN_PARENT); }
  HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
  HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
  HTREEITEM GetNextVisibleItem(HTREEITEM item) const { return GetNextItem(item, TVGN_NEXTVISIBLE); }
  // Looks for a real child node and ignores cChildren. A node that shows an expand button but
  // hasn't been filled yet therefore gives FALSE.
  BOOL ItemHasChildren(HTREEITEM item) const { return GetChildItem(item) != nullptr; }
  // Changes the selection and, in Win32, sends TVN_SELCHANGING and TVN_SELCHANGED just as a click
  // does, so a handler that calls this can be entered again. Null clears the selection.
  BOOL SelectItem(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item))); }
  BOOL Select(HTREEITEM item, UINT code) { return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item))); }
  BOOL SelectSetFirstVisible(HTREEITEM item) { return Select(item, TVGN_FIRSTVISIBLE); }
  BOOL EnsureVisible(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item))); }
  CString GetItemText(HTREEITEM item) const;
  BOOL SetItemText(HTREEITEM item, LPCWSTR text);
  DWORD_PTR GetItemData(HTREEITEM item) const;
  BOOL SetItemData(HTREEITEM item, DWORD_PTR data);
  BOOL GetItemImage(HTREEITEM item, int& image, int& selectedImage) const;
  BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
  UINT GetItemState(HTREEITEM item, UINT mask) const;
  // The caller sets hItem and mask first, and for text also pszText and cchTextMax.
  BOOL GetItem(TVITEMW* item) const { return static_cast<BOOL>(Send(TVM_GETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SetItem(TVITEMW* item) { return static_cast<BOOL>(SendMessage(TVM_SETITEM, 0, reinterpret_cast<LPARAM>(item))); }
  UINT GetCount() const { return static_cast<UINT>(Send(TVM_GETCOUNT)); }
  CImageList* SetImageList(CImageList* list, int which);
  BOOL SortChildren(HTREEITEM item) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDREN, 0, reinterpret_cast<LPARAM>(item))); }
  BOOL SortChildrenCB(TVSORTCB* sort) { return static_cast<BOOL>(SendMessage(TVM_SORTCHILDRENCB, 0, reinterpret_cast<LPARAM>(sort))); }
  // Begins editing in place and returns the temporary edit control. CEdit adds no fields of its
  // own and works by sending messages to the window handle. In Win32 the tree needs the focus
  // beforehand, and the control is destroyed when editing ends, so don't keep the pointer.
  CEdit* EditLabel(HTREEITEM item) {
    return static_cast<CEdit*>(CWnd::FromHandle(reinterpret_cast<HWND>(SendMessage(TVM_EDITLABEL, 0, reinterpret_cast<LPARAM>(item)))));
  }
  CEdit* GetEditControl() const {
    return static_cast<CEdit*>(CWnd::FromHandle(reinterpret_cast<HWND>(Send(TVM_GETEDITCONTROL))));
  }
  // TRUE discards the typed text and FALSE offers it to the parent through TVN_ENDLABELEDIT.
  BOOL EndEditLabelNow(BOOL cancel) { return static_cast<BOOL>(SendMessage(TVM_ENDEDITLABELNOW, static_cast<WPARAM>(cancel))); }
  BOOL GetItemRect(HTREEITEM item, RECT* r, BOOL textOnly) const;
  HTREEITEM HitTest(POINT p, UINT* flags = nullptr) const;

 protected:
  LRESULT Send(UINT m, WPARAM w = 0, LPARAM l = 0) const { return const_cast<CTreeCtrl*>(this)->SendMessage(m, w, l); }
};

class CDateTimeCtrl : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(DWORD style, const RECT& r, CWnd* parent, UINT id) {
    return CWnd::CreateEx(0, u"SysDateTimePick32", u"", style, r, parent, id);
  }
  // GDT_VALID with the time, or GDT_NONE when "none" is chosen (DTS_SHOWNONE).
  DWORD GetTime(SYSTEMTIME* st) const {
    // st is filled in only when the result is GDT_VALID, so check that before reading it.
    return static_cast<DWORD>(const_cast<CDateTimeCtrl*>(this)->SendMessage(DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(st)));
  }
  // Null sets "none".
  BOOL SetTime(const SYSTEMTIME* st) {
    // The flag is derived from the pointer, so the two can't disagree. In Win32, setting "none"
    // works only on a control created with DTS_SHOWNONE.
    return static_cast<BOOL>(SendMessage(DTM_SETSYSTEMTIME, st ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(st)));
  }
  // In Win32 a null format returns the control to the default that goes with its style.
  BOOL SetFormat(LPCWSTR format) { return static_cast<BOOL>(SendMessage(DTM_SETFORMAT, 0, reinterpret_cast<LPARAM>(format))); }
};
