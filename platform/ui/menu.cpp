// Menus, pop-up menus and the command bar.
#include "platform/ui/menu.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/ui/ctl_util.h"
#include "platform/ui/hooks_internal.h"

// Keeps menus as heap objects in a registry of live handles, shows pop-ups in a modal loop and
// draws a command bar of titles, buttons and adornments. The menu functions edit a menu's entry
// list. TrackMenu lays the entries out, opens a window and pumps messages; the window procedure
// and MenuKey pass picks to Choose, which records the command and ends the loop, nesting for
// sub-menus. The bar opens its menus the same way and posts commands to its parent. The
// CommandBar_ functions edit the state held in the bar's window procedure object.
// RegisterMenuClasses must run before such windows are created.
struct HMENU__ {
  struct Item {
    UINT flags = 0;  // MF_ type and state bits
    // Stays 0 for an entry made with MF_POPUP, where the caller's value goes into sub instead.
    UINT id = 0;
    // Destroyed along with the menu that holds it, so a sub-menu belongs to its parent once it is
    // added.
    HMENU sub = nullptr;
    std::u16string text;
    // An opaque value for the owner of an owner-drawn entry, handed back in WM_MEASUREITEM and
    // WM_DRAWITEM.
    ULONG_PTR data = 0;
  };
  bool popup = false;
  std::vector<Item> items;
};

namespace {

// The live menus. The set is allocated once and not deleted, so destructors of static objects that
// run at exit can still look handles up.
std::set<HMENU>& Menus() {
  static auto* s = new std::set<HMENU>;
  return *s;
}

HMENU NewMenu(bool popup) {
  auto* m = new HMENU__;
  m->popup = popup;
  Menus().insert(m);
  return m;
}

// Looks the pointer up without dereferencing it, so a handle whose menu is already deleted can
// still be tested.
bool Valid(HMENU m) { return m && Menus().count(m); }

// Finds an entry by command (searching sub-menus) or by position.
HMENU__::Item* Find(HMENU m, UINT item, UINT flags, HMENU* owner = nullptr, int* pos = nullptr) {
  if (!Valid(m)) return nullptr;
  // A position is looked up in this menu alone; sub-menus are searched just for commands.
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return nullptr;
    if (owner) *owner = m;
    if (pos) *pos = static_cast<int>(item);
    // The pointer leads into the vector, so inserting or erasing entries makes it stale.
    return &m->items[item];
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    auto& it = m->items[i];
    // An entry that opens a sub-menu, or a separator, does not match by command; either can be
    // reached by position. This keeps their id of 0 or other filler from being taken for a
    // command.
    if (!(it.flags & MF_POPUP) && it.id == item && !(it.flags & MF_SEPARATOR)) {
      if (owner) *owner = m;
      if (pos) *pos = static_cast<int>(i);
      return &it;
    }
    // Depth first, in entry order, so the first match wins. The recursive call fills in owner and
    // pos, which then name the nested menu and the place inside it, not the menu the search began
    // with.
    if (it.flags & MF_POPUP)
      if (auto* r = Find(it.sub, item, flags, owner, pos)) return r;
  }
  return nullptr;
}

// The flags decide how the two untyped arguments are read: MF_POPUP makes the first a menu handle
// instead of a command, and MF_OWNERDRAW makes the second a plain value instead of a string.
HMENU__::Item MakeItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData) {
  HMENU__::Item it;
  // MF_BYPOSITION tells how the caller addressed the entry and is no property of it, so it must
  // not be stored among the type and state bits.
  it.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) it.sub = reinterpret_cast<HMENU>(idOrPopup);
  else it.id = static_cast<UINT>(idOrPopup);
  // An owner-drawn entry keeps an empty text, because its pointer may not be a string at all.
  // Separators and bitmap entries get neither text nor data.
  if (flags & MF_OWNERDRAW) it.data = reinterpret_cast<ULONG_PTR>(textOrData);
  else if (!(flags & (MF_SEPARATOR | MF_BITMAP)) && textOrData) it.text = textOrData;
  return it;
}

// Menus whose entries have "&" letters: the letter after the first lone "&".
char16_t Mnemonic(const std::u16string& t) {
  // Stops one short of the end, so a trailing "&" marks nothing. For "A&&B&c" the pair at 1 and 2
  // is skipped, the "&" at 4 is found and the result is "C".
  for (size_t i = 0; i + 1 < t.size(); ++i) {
    if (t[i] == u'&') {
      if (t[i + 1] == u'&') {
        ++i;
        continue;
      }
      return platform::ToUpperChar(t[i + 1]);
    }
  }
  // Zero means the entry has no letter.
  return 0;
}

// An entry's text as the menu shows it: "&&" stands for "&", a lone "&"
// marks the next letter.
std::u16string ShownText(const std::u16string& t) {
  std::u16string shown;
  for (size_t i = 0; i < t.size(); ++i) {
    // Skips the "&" and copies whatever follows it, which handles both forms at once: "A&&B &C"
    // becomes "A&B C". A "&" at the very end has nothing to mark and is shown as it is.
    if (t[i] == u'&' && i + 1 < t.size()) ++i;
    shown += t[i];
  }
  return shown;
}

}  // namespace

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }
BOOL IsMenu(HMENU m) { return Valid(m) ? TRUE : FALSE; }

// Destroys the sub-menus first, while the entry list that names them still exists. A sub-menu that
// was already destroyed on its own fails the Valid check and is passed over.
BOOL DestroyMenu(HMENU m) {
  if (!Valid(m)) return FALSE;
  for (auto& it : m->items)
    if (it.flags & MF_POPUP) DestroyMenu(it.sub);
  Menus().erase(m);
  delete m;
  return TRUE;
}

// With MF_POPUP the handle itself is stored, so later changes to the sub-menu show up here and
// destroying this menu destroys it too.
BOOL AppendMenuW(HMENU m, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData) {
  if (!Valid(m)) return FALSE;
  m->items.push_back(MakeItem(flags, idOrPopup, textOrData));
  return TRUE;
}

BOOL InsertMenuW(HMENU m, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData) {
  if (!Valid(m)) return FALSE;
  size_t at = m->items.size();
  if (flags & MF_BYPOSITION) {
    // A position of -1 or one past the end appends: position 9 in a menu of 3 entries becomes 3.
    at = position == static_cast<UINT>(-1) ? m->items.size() : std::min<size_t>(position, m->items.size());
  } else {
    int pos = -1;
    HMENU owner = nullptr;
    // The new entry goes before the named command if that command is directly in this menu. A
    // match inside a sub-menu has a position that means nothing here, so the entry is appended
    // instead.
    if (Find(m, position, 0, &owner, &pos) && owner == m) at = static_cast<size_t>(pos);
  }
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), MakeItem(flags, idOrPopup, textOrData));
  return TRUE;
}

// Replaces the whole entry, state bits included: a check mark or greying is lost unless the new
// flags carry it again.
BOOL ModifyMenuW(HMENU m, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR textOrData) {
  auto* it = Find(m, position, flags);
  if (!it) return FALSE;
  *it = MakeItem(flags, idOrPopup, textOrData);
  return TRUE;
}

// Shared by DeleteMenu and RemoveMenu, which differ in whether a sub-menu is destroyed or left to
// the caller.
static BOOL Remove(HMENU m, UINT position, UINT flags, bool destroy) {
  HMENU owner = nullptr;
  int pos = -1;
  auto* it = Find(m, position, flags, &owner, &pos);
  if (!it) return FALSE;
  // Must come before the erase, which discards the entry and with it the sub-menu's handle.
  if (destroy && (it->flags & MF_POPUP)) DestroyMenu(it->sub);
  // Erases from owner, not m, because a search by command may have found the entry in a nested
  // menu and pos counts within that one.
  owner->items.erase(owner->items.begin() + pos);
  return TRUE;
}

BOOL DeleteMenu(HMENU m, UINT position, UINT flags) { return Remove(m, position, flags, true); }
BOOL RemoveMenu(HMENU m, UINT position, UINT flags) { return Remove(m, position, flags, false); }
int GetMenuItemCount(HMENU m) { return Valid(m) ? static_cast<int>(m->items.size()) : -1; }

// Returns -1 both for a position out of range and for an entry that opens a sub-menu, which has no
// command of its own.
UINT GetMenuItemID(HMENU m, int position) {
  if (!Valid(m) || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
  auto& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? static_cast<UINT>(-1) : it.id;
}

HMENU GetSubMenu(HMENU m, int position) {
  if (!Valid(m) || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
  auto& it = m->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.sub : nullptr;
}

// The one flags argument says how to find the entry and whether to check it; the mask keeps the
// lookup bit out of the stored flags. Returns the earlier check bit, or -1 when the entry is not
// found.
DWORD CheckMenuItem(HMENU m, UINT item, UINT flags) {
  auto* it = Find(m, item, flags);
  if (!it) return static_cast<DWORD>(-1);
  DWORD old = it->flags & MF_CHECKED;
  it->flags = (it->flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  return old;
}

BOOL EnableMenuItem(HMENU m, UINT item, UINT flags) {
  auto* it = Find(m, item, flags);
  // Not FALSE, because 0 is the valid answer for an entry that was enabled before.
  if (!it) return -1;
  BOOL old = static_cast<BOOL>(it->flags & (MF_GRAYED | MF_DISABLED));
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

UINT GetMenuState(HMENU m, UINT item, UINT flags) {
  auto* it = Find(m, item, flags);
  if (!it) return static_cast<UINT>(-1);
  // For a sub-menu the entry count sits above the low byte of flags: 5 entries give 0x0500
  // combined with that byte.
  if (it->flags & MF_POPUP) return (static_cast<UINT>(it->sub->items.size()) << 8) | (it->flags & 0xff);
  return it->flags;
}

int GetMenuStringW(HMENU m, UINT item, LPWSTR buffer, int max, UINT flags) {
  auto* it = Find(m, item, flags);
  if (!it) return 0;
  // Without a buffer the full length is returned, not counting the terminator;
  // CMenu::GetMenuString uses this to size its buffer.
  if (!buffer || max <= 0) return static_cast<int>(it->text.size());
  // The limit includes the terminator: "Open" with a limit of 4 yields "Ope" and returns 3.
  size_t n = std::min(it->text.size(), static_cast<size_t>(max - 1));
  std::memcpy(buffer, it->text.data(), n * sizeof(char16_t));
  buffer[n] = 0;
  return static_cast<int>(n);
}

BOOL GetMenuItemInfoW(HMENU m, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
  auto* it = Find(m, item, byPosition ? MF_BYPOSITION : 0);
  if (!it || !info) return FALSE;
  // Just the fields named in fMask are filled in; the others keep what the caller had there.
  if (info->fMask & MIIM_DATA) info->dwItemData = it->data;
  if (info->fMask & MIIM_ID) info->wID = it->id;
  if (info->fMask & MIIM_SUBMENU) info->hSubMenu = it->sub;
  if (info->fMask & MIIM_STATE) info->fState = it->flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED);
  if (info->fMask & MIIM_TYPE) {
    info->fType = it->flags & (MFT_OWNERDRAW | MFT_SEPARATOR);
    if (info->dwTypeData && info->cch > 0) {
      size_t n = std::min<size_t>(it->text.size(), info->cch - 1);
      std::memcpy(info->dwTypeData, it->text.data(), n * sizeof(char16_t));
      info->dwTypeData[n] = 0;
    }
    // Reports the full length even when the copy was cut short. With a text of 10 and a cch of 5,
    // four characters and a terminator are copied and cch becomes 10. A caller can therefore ask
    // for the length first with a null dwTypeData.
    info->cch = static_cast<UINT>(it->text.size());
  }
  return TRUE;
}

BOOL SetMenuItemInfoW(HMENU m, UINT item, BOOL byPosition, const MENUITEMINFOW* info) {
  auto* it = Find(m, item, byPosition ? MF_BYPOSITION : 0);
  if (!it || !info) return FALSE;
  if (info->fMask & MIIM_DATA) it->data = info->dwItemData;
  if (info->fMask & MIIM_ID) it->id = info->wID;
  if (info->fMask & MIIM_SUBMENU) {
    it->sub = info->hSubMenu;
    // MF_POPUP must agree with sub, since the rest of the code tests the flag before it uses the
    // handle.
    it->flags = info->hSubMenu ? (it->flags | MF_POPUP) : (it->flags & ~MF_POPUP);
  }
  // The three state bits are replaced as a group, so a bit left out of fState is cleared.
  if (info->fMask & MIIM_STATE) it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED | MF_CHECKED)) | info->fState;
  if (info->fMask & MIIM_TYPE) {
    it->flags = (it->flags & ~(MFT_OWNERDRAW | MFT_SEPARATOR)) | (info->fType & (MFT_OWNERDRAW | MFT_SEPARATOR));
    // For an owner-drawn entry dwTypeData is the item data, not a string. It is stored after the
    // MIIM_DATA step above, so it wins when both masks are given.
    if (info->fType & MFT_OWNERDRAW) it->data = reinterpret_cast<ULONG_PTR>(info->dwTypeData);
    else if (info->dwTypeData) it->text = info->dwTypeData;
  }
  return TRUE;
}

// ---- pop-up menus ------------------------------------------------------------------------------

namespace platform::ui {
namespace {

// The state of one open pop-up. It lives on the stack of its TrackMenu call and is shared by the
// message loop, the window procedure and the key handling.
struct Tracking {
  HMENU menu = nullptr;
  HWND owner = nullptr;
  std::vector<RECT> rects;  // per entry, client coordinates
  // The highlighted entry, or -1 when there is none.
  int hot = -1;
  // Ends the message loop in TrackMenu; set by a choice, Escape, a press outside or the owner's
  // answer.
  bool done = false;
  // Stays 0 when the menu is dismissed, so an entry whose id is 0 cannot be told from no choice.
  UINT chosen = 0;
};

class PopupMenuProc : public ClassProc {
 public:
  // Borrowed from the running TrackMenu call. It is null while the window is being created and
  // again while it is destroyed, and messages then get the default handling.
  Tracking* t = nullptr;
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override;
  // The entries, but the separators; a sub-menu's entry has id 0.
  std::vector<ShownPart> Parts(HWND) const override {
    std::vector<ShownPart> parts;
    if (!t) return parts;
    // The rectangles date from the layout, while the owner may change the entries with the menu
    // open, so both lengths bound the loop.
    for (size_t i = 0; i < t->menu->items.size() && i < t->rects.size(); ++i) {
      const auto& it = t->menu->items[i];
      if (!(it.flags & MF_SEPARATOR))
        parts.push_back({"MenuItem", (it.flags & MF_POPUP) ? 0u : it.id, t->rects[i], ShownText(it.text)});
    }
    return parts;
  }
};

// Stacks the entries from top to bottom and finds the widest. With a line height of 14, two text
// entries take 20 pixels each: they lie at 1 to 21 and 21 to 41, and the total height is 42.
void Layout(Tracking& t, int& width, int& height) {
  width = 60;
  height = 1;
  int lh = platform::gdi::FontLineHeight(nullptr);
  t.rects.clear();
  for (size_t i = 0; i < t.menu->items.size(); ++i) {
    auto& it = t.menu->items[i];
    int w = 0, h = 0;
    if (it.flags & MF_SEPARATOR) {
      h = 8;
    } else if (it.flags & MF_OWNERDRAW) {
      MEASUREITEMSTRUCT mis{ODT_MENU, 0, it.id, 0, 0, it.data};
      // The owner writes the size into the structure. If it does not answer, the zeros remain and
      // the entry takes no room.
      SendMessageW(t.owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
      w = static_cast<int>(mis.itemWidth);
      h = static_cast<int>(mis.itemHeight);
    } else {
      int ul = -1;
      (void)ul;
      // Painting keeps 18 pixels free on the left for the check mark and 14 on the right for the
      // arrow; 36 covers both and leaves 4 to spare.
      w = platform::gdi::MeasureText(nullptr, it.text) + 36;
      h = lh + 6;
    }
    t.rects.push_back(RECT{1, height, 0, height + h});
    width = std::max(width, w + 2);
    height += h;
  }
  height += 1;
  // The right edges have to wait until all entries are measured, because each row spans the width
  // of the widest.
  for (auto& r : t.rects) r.right = width - 1;
}

void Choose(Tracking& t, HWND w, int i);

void MenuKey(Tracking& t, HWND w, UINT msg, WPARAM wp);
std::vector<HWND> g_popups;  // the pop-ups being tracked, innermost last

LRESULT PopupMenuProc::Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  if (!t) return DefaultProc(w, msg, wp, lp);
  switch (msg) {
    case WM_KEYDOWN:
    case WM_CHAR:
      MenuKey(*t, w, msg, wp);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP: {
      POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT cr = Client(w);
      // The pop-up holds the mouse capture, so presses anywhere arrive here with coordinates that
      // may lie outside it or be negative. A press outside dismisses the menu; a move outside
      // keeps the last highlight.
      if (!PtInRect(&cr, p)) {
        if (msg == WM_LBUTTONDOWN) t->done = true;
        return 0;
      }
      int hit = -1;
      for (size_t i = 0; i < t->rects.size(); ++i)
        if (PtInRect(&t->rects[i], p)) hit = static_cast<int>(i);
      if (hit != t->hot) {
        t->hot = hit;
        InvalidateRect(w, nullptr, TRUE);
      }
      // The choice falls on release, not on press, so the button can be held and dragged to an
      // entry first. For a sub-menu this call does not return until the nested menu has closed.
      if (msg == WM_LBUTTONUP && hit >= 0) Choose(*t, w, hit);
      return 0;
    }
    // Reports the background as erased, because WM_PAINT fills the whole client area itself and a
    // separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      Paint p(w);
      RECT cr = Client(w);
      Fill(p.dc, cr, GetSysColor(COLOR_MENU));
      for (size_t i = 0; i < t->menu->items.size() && i < t->rects.size(); ++i) {
        auto& it = t->menu->items[i];
        RECT r = t->rects[i];
        bool hot = static_cast<int>(i) == t->hot;
        bool grey = (it.flags & (MF_GRAYED | MF_DISABLED)) != 0;
        if (it.flags & MF_SEPARATOR) {
          // Centres a two-pixel box in the row: a separator from 21 to 29 has its middle at 25 and
          // the box runs from 24 to 26.
          RECT s{r.left + 2, (r.top + r.bottom) / 2 - 1, r.right - 2, (r.top + r.bottom) / 2 + 1};
          DrawEdge(p.dc, &s, EDGE_ETCHED, BF_TOP);
          continue;
        }
        if (it.flags & MF_OWNERDRAW) {
          // For menus the window field of this structure carries the menu handle, hence the cast.
          DRAWITEMSTRUCT dis{ODT_MENU, 0, it.id, ODA_DRAWENTIRE,
                             (hot ? ODS_SELECTED : 0u) | (grey ? ODS_GRAYED : 0u) | ((it.flags & MF_CHECKED) ? ODS_CHECKED : 0u),
                             reinterpret_cast<HWND>(t->menu), p.dc, r, it.data};
          SendMessageW(t->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
          continue;
        }
        // A grey entry can be the hot one but is not highlighted, and its text stays grey.
        if (hot && !grey) Fill(p.dc, r, GetSysColor(COLOR_HIGHLIGHT));
        COLORREF c = grey ? GetSysColor(COLOR_GRAYTEXT) : hot ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_MENUTEXT);
        if (it.flags & MF_CHECKED) {
          HPEN pen = CreatePen(PS_SOLID, 2, c);
          HGDIOBJ o = SelectObject(p.dc, pen);
          int cy = (r.top + r.bottom) / 2;
          POINT pts[3] = {{r.left + 4, cy}, {r.left + 7, cy + 3}, {r.left + 12, cy - 3}};
          Polyline(p.dc, pts, 3);
          // The old pen goes back first, as GDI does not delete a pen that is still selected into
          // a device context.
          SelectObject(p.dc, o);
          DeleteObject(pen);
        }
        RECT tr{r.left + 18, r.top, r.right - 14, r.bottom};
        Text(p.dc, it.text, tr, DT_SINGLELINE | DT_VCENTER, c);
        if (it.flags & MF_POPUP) Arrow(p.dc, RECT{r.right - 14, r.top, r.right - 2, r.bottom}, 3, c);
      }
      return 0;
    }
    default: return DefaultProc(w, msg, wp, lp);
  }
}

UINT TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

void Choose(Tracking& t, HWND w, int i) {
  // Catches the -1 from Return with nothing highlighted and an out-of-range position from the
  // owner's WM_MENUCHAR answer.
  if (i < 0 || i >= static_cast<int>(t.menu->items.size())) return;
  auto& it = t.menu->items[static_cast<size_t>(i)];
  // Picking one of these leaves the menu open and unchanged.
  if (it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)) return;
  if (it.flags & MF_POPUP) {
    RECT wr;
    GetWindowRect(w, &wr);
    RECT r = t.rects[static_cast<size_t>(i)];
    // Opens beside the entry, overlapping this window by two pixels, and runs its own loop until
    // it closes. A command passes up through each level and closes them all; a result of 0 closes
    // just the sub-menu and this one goes on.
    UINT id = TrackMenu(it.sub, TPM_RETURNCMD, wr.right - 2, wr.top + r.top, t.owner);
    if (id) {
      t.chosen = id;
      t.done = true;
    }
    return;
  }
  t.chosen = it.id;
  t.done = true;
}

// Handles keys for a pop-up, whether they came through its window procedure or were taken from
// another window's messages by TrackMenu.
void MenuKey(Tracking& t, HWND w, UINT msg, WPARAM wp) {
  int n = static_cast<int>(t.menu->items.size());
  if (msg == WM_KEYDOWN) {
    if (wp == VK_ESCAPE) t.done = true;
    else if (wp == VK_RETURN) Choose(t, w, t.hot);
    else if ((wp == VK_DOWN || wp == VK_UP) && n) {
      // Tries each entry once, starting next to the current one, and stops at the first that is no
      // separator. If there are none but separators, the highlight stays.
      for (int k = 1; k <= n; ++k) {
        // Adding n before the second remainder undoes the negative result C++ gives: with 4
        // entries, Up from 0 gives -1, then 3. Down from 3 gives 4, then 0.
        int i = ((t.hot + (wp == VK_DOWN ? k : -k)) % n + n) % n;
        if (!(t.menu->items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) {
          t.hot = i;
          break;
        }
      }
      InvalidateRect(w, nullptr, TRUE);
    }
    return;
  }
  if (msg != WM_CHAR) return;
  char16_t ch = static_cast<char16_t>(wp);
  bool ownerDrawn = std::any_of(t.menu->items.begin(), t.menu->items.end(), [](auto& it) { return (it.flags & MF_OWNERDRAW) != 0; });
  // Owner-drawn entries have no text here to search for a letter, so the owner is asked first. The
  // high word of its answer is the action and the low word an entry's position; other answers fall
  // through to the search below.
  if (ownerDrawn) {
    LRESULT r = SendMessageW(t.owner, WM_MENUCHAR, MAKEWPARAM(ch, MF_POPUP), reinterpret_cast<LPARAM>(t.menu));
    switch (HIWORD(r)) {
      case MNC_EXECUTE: Choose(t, w, LOWORD(r)); return;
      case MNC_SELECT: t.hot = LOWORD(r); InvalidateRect(w, nullptr, TRUE); return;
      case MNC_CLOSE: t.done = true; return;
      default: break;
    }
  }
  // Both sides are upper case, so the letter works with or without Shift. The first entry with the
  // letter is taken, even if Choose then refuses it for being disabled.
  char16_t up = platform::ToUpperChar(ch);
  for (int i = 0; i < n; ++i)
    if (Mnemonic(t.menu->items[static_cast<size_t>(i)].text) == up) {
      Choose(t, w, i);
      return;
    }
  MessageBeep(0);
}

// Shows one menu and returns the chosen command, or 0. It does not return until the menu has
// closed, and nests once for each open sub-menu.
UINT TrackMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
  Tracking t;
  t.menu = menu;
  t.owner = owner;
  // The owner may add, remove or grey entries here, so this has to come before the layout measures
  // them.
  SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
  // The handler just called may also have destroyed the menu, so the handle is tested again.
  if (!Valid(menu)) return 0;
  int width = 0, height = 0;
  Layout(t, width, height);
  if (flags & TPM_RIGHTALIGN) x -= width;
  else if (flags & TPM_CENTERALIGN) x -= width / 2;
  if (flags & TPM_BOTTOMALIGN) y -= height;
  else if (flags & TPM_VCENTERALIGN) y -= height / 2;
  SIZE screen = platform::GetScreenSize();
  x = std::max(0, std::min(x, static_cast<int>(screen.cx) - width));
  y = std::max(0, std::min(y, static_cast<int>(screen.cy) - height));
  width += 2;  // the border
  height += 2;
  // Fits the window on the screen again now that the border has made it larger. On a screen 240
  // wide, a layout of 100 at 200 first moves to 140, then to 138 for its 102 pixels. A menu larger
  // than the screen starts at 0 and runs off the far edge.
  x = std::max(0, std::min(x, static_cast<int>(screen.cx) - width));
  y = std::max(0, std::min(y, static_cast<int>(screen.cy) - height));
  HWND w = CreateWindowExW(WS_EX_TOPMOST | 0x08000000 /* no activation */, u"PopupMenu", u"", WS_POPUP | WS_BORDER, x,
                           y, width, height, owner, nullptr, nullptr, nullptr);
  if (!w) return 0;
  // Hands the window its state after creation. The pointer leads to a local variable, so it has to
  // be cleared before this function returns.
  static_cast<PopupMenuProc*>(State(w)->proc.get())->t = &t;
  g_popups.push_back(w);
  ShowWindow(w, SW_SHOWNA);
  // For a sub-menu this is the parent pop-up, which needs the capture back when the sub-menu
  // closes.
  HWND oldCapture = GetCapture();
  SetCapture(w);
  if (auto script = hooks::TakePopupMenuScript()) {
    // Paints first, so that the script finds the menu as a user would see it. Messages the script
    // posts are handled by the loop below.
    platform::PaintPendingWindows();
    script(w, menu);
  }
  bool interactive = hooks::Interactive();
  // The exit asked for while the menu is open closes it, nothing chosen, and
  // runs once the menu is gone.
  HeldCloseRequests held;
  while (!t.done && IsWindow(w)) {
    MSG m;
    // With a display the loop waits for input. Without one it works off what is queued and gives
    // up when the queue is empty, since nothing else would end it.
    bool got = interactive ? GetMessageW(&m, nullptr, 0, 0) != FALSE : PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE) != FALSE;
    if (!got) {
      if (interactive) {
        // GetMessageW has taken WM_QUIT from the queue; it is posted again so that the loops
        // outside this one end too.
        PostQuitMessage(static_cast<int>(m.wParam));
        break;
      }
      hooks::RecordUnscripted("popup menu");
      break;
    }
    // PeekMessageW returns WM_QUIT like other messages, so the case without a display is caught
    // here.
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (held.Hold(m, w)) break;
    // The pop-up is shown without activation, so keys are addressed to the window that has the
    // focus. They are handed to the menu instead and do not reach that window.
    if ((m.message == WM_KEYDOWN || m.message == WM_CHAR) && m.hwnd != w) {
      // Queues the WM_CHAR for this key, which comes back through this loop and drives the letter
      // search.
      if (m.message == WM_KEYDOWN) TranslateMessage(&m);
      MenuKey(t, w, m.message, m.wParam);
      continue;
    }
    if (m.message == WM_KEYDOWN) TranslateMessage(&m);
    // Dropped, because the focus window did not get the matching key press either.
    if (m.message == WM_KEYUP) continue;
    DispatchMessageW(&m);
    // A handler may have moved the capture during the dispatch. Without it, presses outside the
    // menu would no longer arrive here to close it.
    if (GetCapture() != w && !t.done && IsWindow(w)) SetCapture(w);
  }
  std::erase(g_popups, w);
  // The window may already be gone, for instance with its owner, and then there is no window state
  // left to touch.
  if (IsWindow(w)) {
    if (GetCapture() == w) ReleaseCapture();
    // Detached before DestroyWindow, whose messages would otherwise be handled as if the menu were
    // still open.
    static_cast<PopupMenuProc*>(State(w)->proc.get())->t = nullptr;
    DestroyWindow(w);
  }
  // Gives the mouse back to the window that had it before, unless that window was destroyed in the
  // meantime.
  if (oldCapture && IsWindow(oldCapture) && oldCapture != w) SetCapture(oldCapture);
  return t.chosen;
}

// ---- command bar -------------------------------------------------------------------------------

class ToolTipProc : public ClassProc {
 public:
  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_ERASEBKGND) return 1;
    if (msg == WM_PAINT) {
      Paint p(w);
      RECT r = Client(w);
      Fill(p.dc, r, RGB(255, 255, 225));
      std::u16string text(GetWindowTextLengthW(w) + 1, u'\0');
      // Cuts off the room reserved for the terminator, and anything else the copy did not fill, so
      // that the text drawn has no trailing zeros.
      text.resize(static_cast<size_t>(GetWindowTextW(w, text.data(), static_cast<int>(text.size()))));
      Text(p.dc, text, r, DT_SINGLELINE | DT_VCENTER | DT_CENTER, RGB(0, 0, 0));
      return 0;
    }
    return DefaultProc(w, msg, wp, lp);
  }
};

// The state and behaviour of a command bar. Positions are not stored but worked out from the
// client size on each use, so painting, hit testing and Parts have to agree on the same widths.
class CommandBarProc : public ClassProc {
 public:
  // Borrowed: the bar does not destroy it. It may be destroyed elsewhere while the bar still
  // shows, hence the Valid checks before use.
  HMENU menu = nullptr;
  bool adornments = false;
  DWORD adornmentFlags = 0;  // CMDBAR_OK: an OK box beside the close box
  // Owned by the bar. Created by the first CommandBar_AddBitmap, whose image size then holds for
  // all later strips.
  HIMAGELIST images = nullptr;
  struct Strip {
    // Called at most once, when the bar is drawn; the bitmap it returns is deleted after it is
    // copied into the list.
    std::function<HBITMAP()> load;
    // The number of image indices promised to the caller, whatever the bitmap turns out to hold.
    int count;
  };
  std::vector<Strip> pending;  // strips not loaded yet, in the order added
  int imageCount = 0;          // images added, loaded or not
  std::vector<TBBUTTON> buttons;
  std::vector<std::u16string> tips;  // [0] the menu bar's
  int pressed = -1;                  // index into buttons while held down
  // Whether the pointer is still over the pressed button, which looks pushed in just as long as it
  // is.
  bool inside = false;
  HWND tip = nullptr;

  ~CommandBarProc() override {
    if (images) ImageList_Destroy(images);
  }

  // Loads the strips added since the last draw, keeping every image's index.
  void LoadPending() {
    if (!images) return;
    std::vector<Strip> strips;
    // Empties the member before any callback runs, so a strip added by a callback joins the next
    // round and does not disturb this loop.
    strips.swap(pending);
    for (Strip& strip : strips) {
      const int before = ImageList_GetImageCount(images);
      HBITMAP bitmap = strip.load ? strip.load() : nullptr;
      if (bitmap) {
        ImageList_AddMasked(images, bitmap, RGB(192, 192, 192));
        DeleteObject(bitmap);
      }
      // Images beyond the promised count are dropped from the end, as they would shift the indices
      // of the strips that follow.
      while (ImageList_GetImageCount(images) > before + strip.count)
        ImageList_Remove(images, ImageList_GetImageCount(images) - 1);
      // Missing images are made up with blanks. For a strip of 4 whose bitmap holds 3, one blank
      // is added; if the bitmap fails to load, four are.
      if (ImageList_GetImageCount(images) < before + strip.count) {
        int cx = 0, cy = 0;
        ImageList_GetIconSize(images, &cx, &cy);
        HBITMAP blank = CreateBitmap(cx * (before + strip.count - ImageList_GetImageCount(images)), cy, 1, 32, nullptr);
        ImageList_AddMasked(images, blank, RGB(0, 0, 0));
        DeleteObject(blank);
      }
    }
  }

  // The adornments at the bar's right end, from the right: the close box
  // always, then the OK box when its flag asked for it.
  struct Adornment {
    const char16_t* text;
    UINT message, command;  // what a tap posts to the bar's parent
  };
  // The order sets the place: index 0 lies furthest right. Painting, tapping and Parts share this
  // list, so they stay in step.
  std::vector<Adornment> Adornments() const {
    std::vector<Adornment> out;
    if (!adornments) return out;
    out.push_back({u"Close", WM_CLOSE, 0});
    if (adornmentFlags & CMDBAR_OK) out.push_back({u"ok", WM_COMMAND, IDOK});
    return out;
  }
  int AdornmentsWidth() const { return 24 * static_cast<int>(Adornments().size()); }
  RECT AdornmentRect(HWND w, size_t index) const {
    const RECT r = Client(w);
    // Each box has a slot of 24 pixels and fills 22 of them. On a bar 240 wide the first spans 216
    // to 238 and the second 192 to 214.
    const int right = r.right - 2 - 24 * static_cast<int>(index);
    return RECT{right - 22, 2, right, r.bottom - 3};
  }

  // A disabled button's picture as the device greys a command: its colours
  // gone, its darker pixels drawn in the shadow colour over a highlight one
  // pixel down and right, the rest in the bar's colour.
  static void GreyPicture(HDC dc, const RECT& r) {
    const COLORREF face = GetSysColor(COLOR_BTNFACE) & 0xFFFFFF;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // An empty or inverted rectangle would give a meaningless size for the vector below.
    if (w <= 0 || h <= 0) return;
    std::vector<char> ink(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Reads back what is on the screen, so the picture must already have been drawn.
        const COLORREF c = GetPixel(dc, r.left + x, r.top + y) & 0xFFFFFF;
        // A weighted brightness from 0 to 255. Pure green gives 150 and counts as dark; yellow
        // gives 226 and is dropped as light.
        const int luminance = (GetRValue(c) * 30 + GetGValue(c) * 59 + GetBValue(c) * 11) / 100;
        ink[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = c != face && luminance < 200;
      }
    // Wipes the picture, which is why its dark pixels had to be noted first.
    Fill(dc, r, face);
    const auto at = [&](int x, int y) {
      return ink[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] != 0;
    };
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW);
    // A highlight is set just where the pixel down and right is not dark itself, so it shows along
    // the lower right edges of the shape.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y) && x + 1 < w && y + 1 < h && !at(x + 1, y + 1)) SetPixel(dc, r.left + x + 1, r.top + y + 1, light);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (at(x, y)) SetPixel(dc, r.left + x, r.top + y, shadow);
  }

  // The room around each menu title: 12 pixels, less on a bar too narrow
  // for the titles, the buttons and the adornments together.
  int TitlePad(HWND w) const {
    // Also keeps the division below from dividing by zero.
    if (!Valid(menu) || menu->items.empty()) return 12;
    int text = 0;
    for (auto& it : menu->items) text += TextWidth(w, it.text);
    // The 2 pixels before the first title and the 4 between the titles and the buttons.
    int rest = 2 + 4 + AdornmentsWidth();
    for (const TBBUTTON& b : buttons) rest += ButtonWidth(b);
    const int spare = Client(w).right - text - rest;
    // With 20 pixels to spare, 3 titles get 6 each. With 50 the share of 16 is cut to 12, and a
    // negative rest gives the least, 4.
    return std::clamp(spare / static_cast<int>(menu->items.size()), 4, 12);
  }
  // Where the menu titles end.
  int TitlesEnd(HWND w) const {
    int at = 2;
    if (Valid(menu))
      for (auto& it : menu->items) at += TextWidth(w, it.text) + TitlePad(w);
    return at;
  }
  int ImageWidth() const {
    // The size assumed while no image list exists.
    int cx = 16, cy = 16;
    if (images) ImageList_GetIconSize(images, &cx, &cy);
    return cx;
  }
  // A button is its picture and 7 pixels; fewer (down to 1) on a bar too
  // narrow for the titles at their least room, the buttons and the OK
  // adornment, so that no button lies under the adornment.
  int ButtonPad(HWND w) const {
    int pictures = 0, fixed = 2 + 4 + AdornmentsWidth();
    for (const TBBUTTON& b : buttons) {
      // Separators keep their 6 pixels and do not shrink; just the buttons with pictures share
      // what is left.
      if (b.fsStyle & TBSTYLE_SEP) fixed += 6;
      else ++pictures;
    }
    // Nothing to divide the room among, so the default is returned.
    if (!pictures) return 7;
    if (Valid(menu))
      for (auto& it : menu->items) fixed += TextWidth(w, it.text) + 4;
    const int spare = Client(w).right - fixed - pictures * ImageWidth();
    // On a bar 240 wide with 140 fixed and 5 pictures of 16, 20 pixels are left and each button
    // gets 4.
    return std::clamp(spare / pictures, 1, 7);
  }
  int ButtonWidth(const TBBUTTON& b, int pad = 7) const {
    if (b.fsStyle & TBSTYLE_SEP) return 6;
    return ImageWidth() + pad;
  }
  RECT ButtonRect(HWND w, size_t index) const {
    RECT r = Client(w);
    const int pad = ButtonPad(w);
    // Without a menu the titles end at 2, so the first button starts at 6. An index past the last
    // button gives a rectangle of no width after it.
    int at = TitlesEnd(w) + 4;
    for (size_t i = 0; i < index && i < buttons.size(); ++i) at += ButtonWidth(buttons[i], pad);
    int width = index < buttons.size() ? ButtonWidth(buttons[index], pad) : 0;
    return RECT{at, 1, at + width, r.bottom - 2};
  }
  int ButtonAt(HWND w, int x, int y) const {
    for (size_t i = 0; i < buttons.size(); ++i) {
      RECT b = ButtonRect(w, i);
      // The right and bottom edges are left out, so a point between two neighbours belongs to one
      // of them. A separator is not hit.
      if (!(buttons[i].fsStyle & TBSTYLE_SEP) && x >= b.left && x < b.right && y >= b.top && y < b.bottom)
        return static_cast<int>(i);
    }
    return -1;
  }
  void ShowTip(HWND w, size_t index) {
    HideTip();
    // Tip 0 belongs to the menu bar, so the button at index 2 uses tip 3.
    const size_t t = index + 1;
    if (t >= tips.size() || tips[t].empty()) return;
    RECT b = ButtonRect(w, index);
    POINT p{b.left, Client(w).bottom};
    ClientToScreen(w, &p);
    const int width = TextWidth(w, tips[t]) + 8, height = GetSystemMetrics(SM_CYMENU) - 6;
    // Shifts a tip near the right edge to the left until it fits; one wider than the screen starts
    // at 0.
    p.x = std::max(0, std::min<int>(p.x, GetSystemMetrics(SM_CXSCREEN) - width));
    tip = CreateWindowExW(WS_EX_TOPMOST | 0x08000000 /* no activation */, u"ToolTip", tips[t].c_str(), WS_POPUP | WS_BORDER,
                          p.x, p.y, width, height, w, nullptr, nullptr, nullptr);
    if (tip) ShowWindow(tip, SW_SHOWNA);
  }
  void HideTip() {
    // The tip is created with the bar as its owner and may have gone before this call, so the
    // handle is tested first.
    if (tip && IsWindow(tip)) DestroyWindow(tip);
    tip = nullptr;
  }

  // The menu titles (id: their place), the buttons (id: their command, text:
  // their tooltip) and the adornments ("Close" the close box, id 0).
  std::vector<ShownPart> Parts(HWND w) const override {
    std::vector<ShownPart> parts;
    const RECT r = Client(w);
    if (Valid(menu)) {
      int at = 2;
      const int pad = TitlePad(w);
      for (size_t i = 0; i < menu->items.size(); ++i) {
        // Has to be the same width that painting and tapping use, or the reported rectangles would
        // drift from the titles on the screen.
        const int tw = TextWidth(w, menu->items[i].text) + pad;
        parts.push_back({"MenuTitle", static_cast<UINT>(i), RECT{at, 0, at + tw, r.bottom}, ShownText(menu->items[i].text)});
        at += tw;
      }
    }
    for (size_t i = 0; i < buttons.size(); ++i)
      if (!(buttons[i].fsStyle & TBSTYLE_SEP))
        parts.push_back({"BarButton", static_cast<UINT>(buttons[i].idCommand), ButtonRect(w, i),
                         i + 1 < tips.size() ? tips[i + 1] : std::u16string()});
    const std::vector<Adornment> boxes = Adornments();
    for (size_t i = 0; i < boxes.size(); ++i)
      parts.push_back({"BarButton", boxes[i].command, AdornmentRect(w, i), boxes[i].text});
    return parts;
  }

  LRESULT Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) override {
    switch (msg) {
      case WM_DESTROY:
        HideTip();
        return DefaultProc(w, msg, wp, lp);
      case WM_MOUSEMOVE:
        // Movement matters just while a button is held. Sliding off lets it up and sliding back
        // pushes it in again, with a repaint at each crossing.
        if (pressed >= 0 && GetCapture() == w) {
          RECT b = ButtonRect(w, static_cast<size_t>(pressed));
          POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
          const bool now = PtInRect(&b, pt) != FALSE;
          if (now != inside) {
            inside = now;
            InvalidateRect(w, &b, TRUE);
          }
        }
        return 0;
      case WM_LBUTTONUP: {
        if (pressed < 0) return 0;
        const TBBUTTON b = buttons[static_cast<size_t>(pressed)];
        RECT br = ButtonRect(w, static_cast<size_t>(pressed));
        POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        // The button fires if the pointer is released over it, it has a command and it is still
        // enabled; it may have been disabled while held down.
        const bool fire = PtInRect(&br, pt) && b.idCommand && (b.fsState & TBSTATE_ENABLED);
        pressed = -1;
        inside = false;
        HideTip();
        if (GetCapture() == w) ReleaseCapture();
        InvalidateRect(w, &br, TRUE);
        // Posted, not sent, so the parent acts after this handler is finished with the bar.
        if (fire) PostMessageW(GetParent(w), WM_COMMAND, static_cast<WPARAM>(b.idCommand), 0);
        return 0;
      }
      case WM_LBUTTONDOWN: {
        int x = GET_X_LPARAM(lp);
        RECT r = Client(w);
        // Buttons are tried first, then the adornments, then the titles; the first that contains
        // the point takes the press.
        if (const int hit = ButtonAt(w, x, GET_Y_LPARAM(lp)); hit >= 0) {
          // A press on a disabled button is swallowed and does not reach the tests below.
          if (!(buttons[static_cast<size_t>(hit)].fsState & TBSTATE_ENABLED)) return 0;
          pressed = hit;
          inside = true;
          SetCapture(w);
          RECT br = ButtonRect(w, static_cast<size_t>(hit));
          InvalidateRect(w, &br, TRUE);
          ShowTip(w, static_cast<size_t>(hit));
          return 0;
        }
        const std::vector<Adornment> boxes = Adornments();
        for (size_t i = 0; i < boxes.size(); ++i) {
          const int right = r.right - 24 * static_cast<int>(i);
          // Tests the full 24-pixel slot and ignores the height, so the gaps around a box count
          // too: on a bar 240 wide, 216 to 239 is the close box.
          if (x >= right - 24 && x < right) {
            PostMessageW(GetParent(w), boxes[i].message, boxes[i].command, 0);
            return 0;
          }
        }
        if (!Valid(menu)) return 0;
        int at = 2;
        for (size_t i = 0; i < menu->items.size(); ++i) {
          auto& it = menu->items[i];
          int tw = TextWidth(w, it.text) + TitlePad(w);
          if (x >= at && x < at + tw) {
            HWND parent = GetParent(w);
            // The menu's top left corner goes to the bottom left of its title.
            POINT p{at, r.bottom};
            ClientToScreen(w, &p);
            if (it.flags & MF_POPUP) {
              // The owner sets the items' states before the menu opens.
              SendMessageW(parent, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(it.sub), static_cast<LPARAM>(i));
              // Does not return until the menu has closed. A result of 0 means it was dismissed,
              // and nothing is posted.
              UINT id = TrackMenu(it.sub, TPM_RETURNCMD, p.x, p.y, parent);
              if (id) PostMessageW(parent, WM_COMMAND, id, 0);
            } else if (!(it.flags & (MF_GRAYED | MF_DISABLED))) {
              PostMessageW(parent, WM_COMMAND, it.id, 0);
            }
            return 0;
          }
          at += tw;
        }
        return 0;
      }
      case WM_ERASEBKGND: return 1;
      case WM_PAINT: {
        Paint p(w);
        RECT r = Client(w);
        Fill(p.dc, r, GetSysColor(COLOR_BTNFACE));
        RECT line{0, r.bottom - 1, r.right, r.bottom};
        Fill(p.dc, line, GetSysColor(COLOR_BTNSHADOW));
        int at = 2;
        if (Valid(menu)) {
          for (auto& it : menu->items) {
            int tw = TextWidth(w, it.text) + TitlePad(w);
            RECT tr{at, 0, at + tw, r.bottom};
            Text(p.dc, it.text, tr, DT_SINGLELINE | DT_VCENTER | DT_CENTER,
                 (it.flags & (MF_GRAYED | MF_DISABLED)) ? GetSysColor(COLOR_GRAYTEXT) : GetSysColor(COLOR_BTNTEXT));
            at += tw;
          }
        }
        // Strips are loaded at the first draw that has buttons to show, not when they are added.
        if (!buttons.empty()) LoadPending();
        for (size_t i = 0; i < buttons.size(); ++i) {
          const TBBUTTON& b = buttons[i];
          if (b.fsStyle & TBSTYLE_SEP) continue;
          RECT br = ButtonRect(w, i);
          const bool down = static_cast<int>(i) == pressed && inside;
          if (down) ButtonFace(p.dc, br, true);
          int cx = 0, cy = 0;
          if (images && ImageList_GetIconSize(images, &cx, &cy))
            ImageList_Draw(images, b.iBitmap, p.dc, br.left + (br.right - br.left - cx) / 2 + (down ? 1 : 0),
                           br.top + (br.bottom - br.top - cy) / 2 + (down ? 1 : 0), ILD_TRANSPARENT);
          // Comes after the picture, because the greying works on the pixels already drawn.
          if (!(b.fsState & TBSTATE_ENABLED)) GreyPicture(p.dc, br);
        }
        const std::vector<Adornment> boxes = Adornments();
        for (size_t i = 0; i < boxes.size(); ++i) {
          const RECT box = AdornmentRect(w, i);
          ButtonFace(p.dc, box, false);
          if (boxes[i].message == WM_CLOSE) {
            // The close box: a cross, two pixels thick, in the box's middle.
            const int size = std::min(box.right - box.left, box.bottom - box.top) / 2 - 2;
            const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
            const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
            // A box of 22 by 19 gives a size of 7, so d runs from -3 to 3 and the cross is seven
            // rows high.
            for (int d = -size / 2; d < size - size / 2; ++d)
              for (int t = 0; t < 2; ++t) {
                SetPixel(p.dc, cx + d + t, cy + d, ink);
                SetPixel(p.dc, cx + d + t, cy - d - 1, ink);
              }
          } else {
            Text(p.dc, boxes[i].text, box, DT_SINGLELINE | DT_VCENTER | DT_CENTER, GetSysColor(COLOR_BTNTEXT));
          }
        }
        return 0;
      }
      default: return DefaultProc(w, msg, wp, lp);
    }
  }
};

}  // namespace

// The innermost open pop-up, or null when none is being tracked.
HWND TrackedPopupMenu() { return g_popups.empty() ? nullptr : g_popups.back(); }

bool hooks::MenuEntryRect(HWND popup, int position, RECT* screen) {
  WindowState* s = State(popup);
  auto* p = s ? dynamic_cast<PopupMenuProc*>(s->proc.get()) : nullptr;
  // A window of another class, a pop-up no longer tracked or a position outside the layout has no
  // rectangle to report.
  if (!p || !p->t || position < 0 || position >= static_cast<int>(p->t->rects.size())) return false;
  RECT r = p->t->rects[static_cast<size_t>(position)];
  RECT c = ClientRectScreen(popup);
  OffsetRect(&r, c.left, c.top);
  *screen = r;
  return true;
}

// The names must match those passed to CreateWindowExW in this code.
void RegisterMenuClasses() {
  RegisterWindowClass(u"PopupMenu", Make<PopupMenuProc>());
  RegisterWindowClass(u"CommandBar", Make<CommandBarProc>());
  RegisterWindowClass(u"ToolTip", Make<ToolTipProc>());
}

}  // namespace platform::ui

using namespace platform::ui;

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, void*) {
  // The owner is required, as it gets the messages that prepare, measure and draw the entries.
  if (!Valid(menu) || !IsWindow(owner)) return FALSE;
  UINT id = TrackMenu(menu, flags, x, y, owner);
  // The caller gets the command itself and nothing is posted. Without this flag the command is
  // posted to the owner and the result just says whether something was chosen.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(id);
  if (id) PostMessageW(owner, WM_COMMAND, id, 0);
  return id ? TRUE : FALSE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

// ---- CMenu ---------------------------------------------------------------------------------------

namespace {
// The CMenu objects attached to a handle; the map does not own them.
std::unordered_map<HMENU, CMenu*>& MenuWrappers() {
  static auto* m = new std::unordered_map<HMENU, CMenu*>;
  return *m;
}
std::unordered_map<HMENU, std::unique_ptr<CMenu>>& TempMenus() {
  static auto* m = new std::unordered_map<HMENU, std::unique_ptr<CMenu>>;
  return *m;
}
class TempMenu : public CMenu {
 public:
  // Runs before the base destructor, which then finds no handle and does not destroy a menu that
  // this object merely refers to.
  ~TempMenu() override { m_hMenu = nullptr; }
};
}  // namespace

CMenu::~CMenu() { DestroyMenu(); }

BOOL CMenu::CreateMenu() { return Attach(::CreateMenu()); }
BOOL CMenu::CreatePopupMenu() { return Attach(::CreatePopupMenu()); }

BOOL CMenu::DestroyMenu() {
  if (!m_hMenu) return FALSE;
  HMENU m = Detach();
  // If this object is itself a temporary, this line deletes it, so from here on just the local
  // handle is used and no member.
  TempMenus().erase(m);
  return ::DestroyMenu(m);
}

BOOL CMenu::Attach(HMENU menu) {
  if (!menu) return FALSE;
  m_hMenu = menu;
  MenuWrappers()[menu] = this;
  // Deletes the temporary for this handle, so a pointer FromHandle gave out earlier for it is no
  // longer valid.
  TempMenus().erase(menu);
  return TRUE;
}

// Gives up the handle without destroying the menu, which is then the caller's to destroy.
HMENU CMenu::Detach() {
  HMENU m = m_hMenu;
  if (m) MenuWrappers().erase(m);
  m_hMenu = nullptr;
  return m;
}

// Prefers an attached object, then an existing temporary, and makes a new one last, so repeated
// calls for the same handle return the same pointer until it is attached or destroyed.
CMenu* CMenu::FromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto it = MenuWrappers().find(menu);
  if (it != MenuWrappers().end()) return it->second;
  auto& tmp = TempMenus();
  auto t = tmp.find(menu);
  if (t != tmp.end()) return t->second.get();
  auto w = std::make_unique<TempMenu>();
  w->m_hMenu = menu;
  CMenu* raw = w.get();
  tmp[menu] = std::move(w);
  return raw;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
  // Asks for the length first, then copies. For an entry that does not exist both calls return 0
  // and the text becomes empty.
  int n = ::GetMenuStringW(m_hMenu, item, nullptr, 0, flags);
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = ::GetMenuStringW(m_hMenu, item, buf.data(), n + 1, flags);
  buf.resize(static_cast<size_t>(got));
  text = CString(buf);
  return got;
}

// ---- command bar functions --------------------------------------------------------------------

HWND CommandBar_Create(HINSTANCE, HWND parent, int id) {
  RECT r{0, 0, 0, 0};
  GetClientRect(parent, &r);
  return CreateWindowExW(0, u"CommandBar", u"", WS_CHILD | WS_VISIBLE, 0, 0, r.right, GetSystemMetrics(SM_CYMENU), parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
}

BOOL CommandBar_InsertMenubarEx(HWND bar, HINSTANCE, HMENU menu, WORD) {
  WindowState* s = State(bar);
  auto* p = s ? dynamic_cast<CommandBarProc*>(s->proc.get()) : nullptr;
  if (!p) return FALSE;
  // Replaces the menu shown before without destroying it.
  p->menu = menu;
  InvalidateRect(bar, nullptr, TRUE);
  return TRUE;
}

HMENU CommandBar_GetMenu(HWND bar, WORD) {
  WindowState* s = State(bar);
  auto* p = s ? dynamic_cast<CommandBarProc*>(s->proc.get()) : nullptr;
  return p ? p->menu : nullptr;
}

BOOL CommandBar_Show(HWND bar, BOOL show) {
  if (!IsWindow(bar)) return FALSE;
  ShowWindow(bar, show ? SW_SHOWNA : SW_HIDE);
  return TRUE;
}

BOOL CommandBar_IsVisible(HWND bar) { return IsWindowVisible(bar); }

int CommandBar_Height(HWND bar) {
  RECT r{0, 0, 0, 0};
  return GetWindowRect(bar, &r) ? r.bottom - r.top : 0;
}

BOOL CommandBar_AddAdornments(HWND bar, DWORD flags, DWORD) {
  WindowState* s = State(bar);
  auto* p = s ? dynamic_cast<CommandBarProc*>(s->proc.get()) : nullptr;
  if (!p) return FALSE;
  p->adornments = true;
  p->adornmentFlags = flags;
  InvalidateRect(bar, nullptr, TRUE);
  return TRUE;
}

void CommandBar_Destroy(HWND bar) { DestroyWindow(bar); }

namespace {
// Null for a window that does not exist or is no command bar, so each caller checks the result.
CommandBarProc* BarOf(HWND bar) {
  WindowState* s = State(bar);
  return s ? dynamic_cast<CommandBarProc*>(s->proc.get()) : nullptr;
}
// The bar's own button index of a public index (the menu bar is index 0).
int OwnIndex(const CommandBarProc* p, int index) { return index - (Valid(p->menu) ? 1 : 0); }
}  // namespace

int CommandBar_AddBitmap(HWND bar, std::function<HBITMAP()> load, int count, int cx, int cy) {
  CommandBarProc* p = BarOf(bar);
  if (!p || !load || count <= 0 || cx <= 0 || cy <= 0) return -1;
  // The first strip fixes the image size; the next check refuses later strips of another size.
  if (!p->images) p->images = ImageList_Create(cx, cy, ILC_COLOR32 | ILC_MASK, count, 4);
  int have_cx = 0, have_cy = 0;
  if (!p->images || !ImageList_GetIconSize(p->images, &have_cx, &have_cy) || have_cx != cx || have_cy != cy) return -1;
  // Indices are handed out before anything is loaded: strips of 4 and 3 images get 0 and 4, and
  // the next one starts at 7. LoadPending has to keep to these numbers.
  const int first = p->imageCount;
  p->imageCount += count;
  p->pending.push_back({std::move(load), count});
  InvalidateRect(bar, nullptr, TRUE);
  return first;
}

BOOL CommandBar_AddButtons(HWND bar, UINT count, const TBBUTTON* buttons) {
  CommandBarProc* p = BarOf(bar);
  if (!p || (count && !buttons)) return FALSE;
  p->buttons.insert(p->buttons.end(), buttons, buttons + count);
  InvalidateRect(bar, nullptr, TRUE);
  return TRUE;
}

BOOL CommandBar_AddToolTips(HWND bar, UINT count, const LPCWSTR* tips) {
  CommandBarProc* p = BarOf(bar);
  if (!p || (count && !tips)) return FALSE;
  p->tips.clear();
  // A null tip is stored as an empty one, so the tips after it keep their index.
  for (UINT i = 0; i < count; ++i) p->tips.emplace_back(tips[i] ? tips[i] : u"");
  return TRUE;
}

// The menu, if there is one, counts as one item, so public indices run from 0 up to this number
// less one.
int CommandBar_ButtonCount(HWND bar) {
  CommandBarProc* p = BarOf(bar);
  return p ? static_cast<int>(p->buttons.size()) + (Valid(p->menu) ? 1 : 0) : 0;
}

BOOL CommandBar_GetButton(HWND bar, int index, TBBUTTON* button) {
  CommandBarProc* p = BarOf(bar);
  if (!p || !button) return FALSE;
  // With a menu, public index 3 is the third button, at 2, and index 0 gives -1 and is refused.
  // Without a menu the two are equal.
  const int own = OwnIndex(p, index);
  if (own < 0 || own >= static_cast<int>(p->buttons.size())) return FALSE;
  *button = p->buttons[static_cast<size_t>(own)];
  return TRUE;
}

BOOL CommandBar_GetButtonRect(HWND bar, int index, RECT* client) {
  CommandBarProc* p = BarOf(bar);
  if (!p || !client) return FALSE;
  const int own = OwnIndex(p, index);
  if (own < 0 || own >= static_cast<int>(p->buttons.size())) return FALSE;
  *client = p->ButtonRect(bar, static_cast<size_t>(own));
  return TRUE;
}

CString CommandBar_GetToolTip(HWND bar, int index) {
  CommandBarProc* p = BarOf(bar);
  // The public index is used as it is, since the tips hold a place for the menu bar at 0.
  if (!p || index < 0 || index >= static_cast<int>(p->tips.size())) return CString();
  return CString(p->tips[static_cast<size_t>(index)]);
}

BOOL CommandBar_ChangeBitmap(HWND bar, int command, int image) {
  CommandBarProc* p = BarOf(bar);
  // Command 0 is refused, as it stands for items without a command. Of several buttons with the
  // same command the first is changed.
  if (!p || !command) return FALSE;
  for (size_t i = 0; i < p->buttons.size(); ++i)
    if (p->buttons[i].idCommand == command) {
      p->buttons[i].iBitmap = image;
      RECT r = p->ButtonRect(bar, i);
      InvalidateRect(bar, &r, TRUE);
      return TRUE;
    }
  return FALSE;
}

BOOL CommandBar_EnableButton(HWND bar, int command, BOOL enable) {
  CommandBarProc* p = BarOf(bar);
  if (!p || !command) return FALSE;
  for (size_t i = 0; i < p->buttons.size(); ++i)
    if (p->buttons[i].idCommand == command) {
      BYTE& state = p->buttons[i].fsState;
      const BYTE was = state;
      state = enable ? static_cast<BYTE>(state | TBSTATE_ENABLED) : static_cast<BYTE>(state & ~TBSTATE_ENABLED);
      // Repaints on a real change alone, so a caller may set the same state over and over without
      // flicker. The result is TRUE either way, as it says that the button exists.
      if (state != was) {
        RECT r = p->ButtonRect(bar, i);
        InvalidateRect(bar, &r, TRUE);
      }
      return TRUE;
    }
  return FALSE;
}

int CommandBar_GetBitmapIndex(HWND bar, int command) {
  CommandBarProc* p = BarOf(bar);
  if (!p || !command) return -1;
  for (const TBBUTTON& b : p->buttons)
    if (b.idCommand == command) return b.iBitmap;
  return -1;
}
