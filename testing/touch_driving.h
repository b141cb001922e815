// For tests that drive the program as a user does: taps at the places the
// list of shown windows gives (controls, menu entries, list entries), text
// typed on the on-screen keyboard, and taps on the cells a grid draws.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/ui/grid/spreadsheet.h"
#include "foundation/ui/keyboard_dialog.h"
#include "foundation/ui/keyboard_typing.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"

namespace touch_day {

// The shown windows, one a line, for a failure's message.
inline std::string Listing() {
  std::string out;
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    out += std::string(static_cast<size_t>(item.depth) * 2, ' ') + item.kind + " " + std::to_string(item.id) + " " +
           std::to_string(item.rect.left) + "," + std::to_string(item.rect.top) + "," +
           std::to_string(item.rect.right) + "," + std::to_string(item.rect.bottom) + " " + item.text + "\n";
  return out;
}

// The first shown item of the kind and id, from the top-most window down.
inline std::optional<platform::test::ShownItem> FindShownId(const std::string& kind, UINT id) {
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.kind == kind && item.id == id && item.rect.right > item.rect.left) return item;
  return std::nullopt;
}
// Taps the centre of a shown item, a second after the last tap.
inline void TapAt(const platform::test::ShownItem& item) {
  platform::test::AdvanceClock(1000);
  platform::test::Tap((item.rect.left + item.rect.right) / 2, (item.rect.top + item.rect.bottom) / 2);
}
inline bool TapShownId(const std::string& kind, UINT id) {
  const std::optional<platform::test::ShownItem> item = FindShownId(kind, id);
  if (item) TapAt(*item);
  return item.has_value();
}
// A control with the text that is not a label: a button, a settings item.
inline bool TapControl(const CString& text) {
  const std::string wanted = platform::ToUtf8(text.view());
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.text == wanted && item.kind != "STATIC" && item.kind != "MenuItem" && item.kind != "MenuTitle" &&
        item.depth > 0 && item.rect.right > item.rect.left) {
      TapAt(item);
      return true;
    }
  return false;
}
// The next pop-up menu opens on the tap at the title (a command bar's menu
// or a button's menu) and the entry with the text is tapped in it.
inline bool ChooseFromMenu(const std::function<bool()>& openTap, const CString& entry) {
  bool opened = false, chosen = false;
  platform::test::ScriptPopupMenu([&](HWND, HMENU) {
    opened = true;
    chosen = platform::test::TapShown("MenuItem", entry);
  });
  if (!openTap()) return false;
  platform::test::AdvanceClock(300);
  return opened && chosen;
}
inline bool ChooseFromBar(const CString& title, const CString& entry) {
  return ChooseFromMenu([&] { return platform::test::TapShown("MenuTitle", title); }, entry);
}
// The same by the entry's command, for menus of pictures without texts.
inline bool ChooseCommandFromMenu(const std::function<bool()>& openTap, UINT command) {
  bool opened = false;
  platform::test::ScriptPopupMenu([&](HWND popup, HMENU menu) {
    opened = true;
    platform::test::ChooseMenuCommand(popup, menu, command);
  });
  if (!openTap()) return false;
  platform::test::AdvanceClock(300);
  return opened;
}

// A control of the window with the parent id, by its own id.
inline std::optional<platform::test::ShownItem> FindChild(UINT parentId, UINT id) {
  std::vector<UINT> path;
  for (const platform::test::ShownItem& item : platform::test::ShownWindows()) {
    path.resize(static_cast<size_t>(item.depth));
    if (item.depth > 0 && path.back() == parentId && item.id == id && item.rect.right > item.rect.left) return item;
    path.push_back(item.id);
  }
  return std::nullopt;
}
inline bool TapChild(UINT parentId, UINT id) {
  const std::optional<platform::test::ShownItem> item = FindChild(parentId, id);
  if (item) TapAt(*item);
  return item.has_value();
}
// Taps the entry of a shown list (a drop-down list, a list box) with the
// text. Until the list shows it, the list is dragged by the rows in view,
// first towards its start and then towards its end, as a user scrolls it.
inline bool TapListEntry(const CString& text) {
  for (const bool towardsEnd : {false, true}) {
    for (int page = 0; page < 40; ++page) {
      if (platform::test::TapShown("ListItem", text)) return true;
      std::vector<platform::test::ShownItem> rows;
      for (const platform::test::ShownItem& item : platform::test::ShownWindows())
        if (item.kind == "ListItem" && item.topLevel == 0) rows.push_back(item);
      if (rows.size() < 2) return false;
      const std::string first = rows.front().text;
      const int x = (rows.front().rect.left + rows.front().rect.right) / 2;
      const int bottom = (rows.back().rect.top + rows.back().rect.bottom) / 2;
      const int top = (rows.front().rect.top + rows.front().rect.bottom) / 2;
      const auto moved = [&] {
        const std::optional<platform::test::ShownItem> now = platform::test::FindShown("ListItem", platform::FromUtf8(first));
        return !now || now->rect.top != rows.front().rect.top;
      };
      platform::test::AdvanceClock(1000);
      if (towardsEnd) platform::test::Drag(x, bottom, x, top);
      else platform::test::Drag(x, top, x, bottom);
      if (!moved()) break;  // this end of the list is reached
    }
  }
  return false;
}

// Taps the combo box's arrow (at its right end, where a box with an edit
// field has it too) to drop its list, then the entry with the text.
inline bool TapComboEntry(HWND combo, const CString& text) {
  RECT r{0, 0, 0, 0};
  if (!GetWindowRect(combo, &r)) return false;
  platform::test::AdvanceClock(1000);
  platform::test::Tap(r.right - 6, (r.top + r.bottom) / 2);
  return TapListEntry(text);
}

// The entry with the text of a combo box (dropped by a tap) or of a list
// box, by taps.
inline bool ChooseEntry(HWND control, const CString& text) {
  char16_t name[32] = {};
  GetClassNameW(control, name, 32);
  if (CString(name).CompareNoCase(u"COMBOBOX") == 0) return TapComboEntry(control, text);
  return TapListEntry(text);
}

// Taps the edit box and types the text on the on-screen keyboard that
// opens; false when none opened.
inline bool TypeInto(HWND edit, const CString& text) {
  RECT r{0, 0, 0, 0};
  if (!GetWindowRect(edit, &r)) return false;
  bool opened = false;
  platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& k) {
    opened = true;
    keyboard_typing::TypeOnKeyboard(k, text);
  });
  platform::test::AdvanceClock(1000);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return opened;
}

// Taps the edit box and reads the caption of the on-screen keyboard that
// opens, as the list of shown windows gives it; the keyboard is then closed
// by its X. Nothing when no keyboard opened.
inline std::optional<std::string> KeyboardCaptionOf(HWND edit) {
  RECT r{0, 0, 0, 0};
  if (!GetWindowRect(edit, &r)) return std::nullopt;
  std::optional<std::string> caption;
  platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& k) {
    platform::PaintPendingWindows();
    caption = "";
    for (const platform::test::ShownItem& item : platform::test::ShownWindows())
      if (item.topLevel == 0 && item.kind == "KeyboardCaption") caption = item.text;
    if (!platform::test::TapShown("BUTTON", u"X")) SendMessageW(k.Window(), WM_COMMAND, IDCANCEL, 0);
  });
  platform::test::AdvanceClock(1000);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  platform::test::DropDialogScripts(IDD_KEYBOARD);
  return caption;
}

// Taps the centre of a grid cell that the grid shows, a second after the
// last tap (so it is never taken as the second half of a double tap); false
// when the cell is not in the grid or lies outside its window.
inline bool TapGridCell(CSpreadSheet& grid, int row, int column) {
  const CSheetCell* cell = grid.GetCell(row, column);
  if (cell == nullptr) return false;
  int x = 0, y = 0;
  grid.GetCellOrigin(row, column, x, y);
  POINT p{x + cell->width / 2, y + cell->height / 2};
  RECT client{0, 0, 0, 0};
  grid.GetClientRect(&client);
  if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom) return false;
  grid.ClientToScreen(&p);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(p.x, p.y);
  return true;
}

// Taps the middle of a list view's row, a second after the last tap; false
// when the row is not in the list or not in its view.
inline bool TapListViewRow(CListCtrl& list, int row) {
  RECT r{0, 0, 0, 0}, client{0, 0, 0, 0};
  if (!list.GetItemRect(row, &r, 0)) return false;
  list.GetClientRect(&client);
  POINT p{(r.left + std::min(r.right, client.right)) / 2, (r.top + r.bottom) / 2};
  if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom) return false;
  list.ClientToScreen(&p);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(p.x, p.y);
  return true;
}
// The same for the first row that shows the text in one of its columns.
inline bool TapListViewRow(CListCtrl& list, const CString& text) {
  for (int i = 0; i < list.GetItemCount(); ++i)
    for (int column = 0; column < 16; ++column)
      if (list.GetItemText(i, column) == text) return TapListViewRow(list, i);
  return false;
}

// Taps a grid cell and types the text on the on-screen keyboard that opens
// over the cell's editor (the pop-up keyboard, the device's default); false
// when the cell is not shown or no keyboard opened.
inline bool TypeInGridCell(CSpreadSheet& grid, int row, int column, const CString& text) {
  bool opened = false;
  platform::test::ScriptDialog(IDD_KEYBOARD, [&](platform::test::DialogDriver& k) {
    opened = true;
    keyboard_typing::TypeOnKeyboard(k, text);
  });
  if (!TapGridCell(grid, row, column)) return false;
  return opened;
}

// Drags the stylus in a list view from the middle of one row to the middle
// of another, as a user selects the rows between; false when either row is
// not in view.
inline bool DragListViewRows(CListCtrl& list, int from, int to) {
  RECT a{0, 0, 0, 0}, b{0, 0, 0, 0}, client{0, 0, 0, 0};
  if (!list.GetItemRect(from, &a, 0) || !list.GetItemRect(to, &b, 0)) return false;
  list.GetClientRect(&client);
  for (const RECT& r : {a, b})
    if (r.top < client.top || r.bottom > client.bottom) return false;
  POINT p{std::min(20, static_cast<int>(client.right) / 2), (a.top + a.bottom) / 2};
  POINT q{p.x, (b.top + b.bottom) / 2};
  list.ClientToScreen(&p);
  list.ClientToScreen(&q);
  platform::test::AdvanceClock(1000);
  platform::test::Drag(p.x, p.y, q.x, q.y);
  return true;
}

// Chooses the entry at the index of a combo box, a list box or a list view
// by taps on it (a combo box's list dropped by a tap on its arrow); true when
// the control then has that entry chosen. An entry whose text an earlier
// entry has too cannot be told apart by its text: false.
inline bool ChooseEntryAt(HWND control, int index) {
  char16_t name[32] = {};
  GetClassNameW(control, name, 32);
  const CString kind(name);
  if (kind.CompareNoCase(u"SysListView32") == 0) {
    auto* list = dynamic_cast<CListCtrl*>(CWnd::FromHandle(control));
    return list && TapListViewRow(*list, index) && list->GetNextItem(-1, LVNI_SELECTED) == index;
  }
  const bool combo = kind.CompareNoCase(u"COMBOBOX") == 0;
  const auto text = [&](int i) {
    const LRESULT length = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::u16string out(static_cast<size_t>(std::max<LRESULT>(0, length)) + 1, u'\0');
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(out.data()));
    out.resize(static_cast<size_t>(std::max<LRESULT>(0, length)));
    return CString(out.c_str());
  };
  const CString wanted = text(index);
  for (int i = 0; i < index; ++i)
    if (text(i) == wanted) return false;
  if (!ChooseEntry(control, wanted)) return false;
  return SendMessageW(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0) == index;
}

// Taps the upper (or, for `up` false, the lower) arrow of an up-down
// control `times` times, a second apart; false when it is not on the screen.
inline bool TapUpDown(HWND spin, bool up, int times = 1) {
  RECT r{0, 0, 0, 0};
  if (!IsWindowVisible(spin) || !GetWindowRect(spin, &r) || r.bottom - r.top < 2) return false;
  const int quarter = (r.bottom - r.top) / 4;
  for (int i = 0; i < times; ++i) {
    platform::test::AdvanceClock(1000);
    platform::test::Tap((r.left + r.right) / 2, up ? r.top + quarter : r.bottom - 1 - quarter);
  }
  return true;
}

// Taps a check box or radio button of the dialog (of its active page) when
// its state is not the one wanted; true when it then has that state.
inline bool TapCheck(platform::test::DialogDriver& d, int id, bool checked = true) {
  const HWND box = d.Control(id);
  if (!box) return false;
  const auto state = [&] { return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED; };
  if (state() == checked) return true;
  RECT r{0, 0, 0, 0};
  GetWindowRect(box, &r);
  platform::test::AdvanceClock(1000);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return IsWindow(box) && state() == checked;
}

}  // namespace touch_day

namespace touch_day {

// A tree of the top-most window as the list of shown windows gives it: the
// labels of its rows in view in the order shown (deeper rows start further
// right), its branch buttons, and the halves of its scroll bar that turn a
// page when it has one.
struct ShownTree {
  std::vector<platform::test::ShownItem> rows, buttons, pages;
};
// The tree with the control id, or the first one shown when the id is 0.
inline ShownTree FindShownTree(UINT treeId = 0) {
  ShownTree tree;
  std::vector<const platform::test::ShownItem*> owners;  // the window of each depth
  const std::vector<platform::test::ShownItem> items = platform::test::ShownWindows();
  const platform::test::ShownItem* chosen = nullptr;
  for (const platform::test::ShownItem& item : items) {
    if (item.topLevel != 0) break;
    owners.resize(static_cast<size_t>(item.depth));
    const bool part = item.kind == "TreeItem" || item.kind == "TreeButton" || item.kind == "ScrollPage";
    if (part && !owners.empty()) {
      const platform::test::ShownItem* owner = owners.back();
      if (chosen == nullptr && item.kind == "TreeItem" && (treeId == 0 || owner->id == treeId)) chosen = owner;
      if (owner == chosen) {
        if (item.kind == "TreeItem") tree.rows.push_back(item);
        else if (item.kind == "TreeButton") tree.buttons.push_back(item);
        else tree.pages.push_back(item);
      }
    }
    owners.push_back(&item);
  }
  return tree;
}

// Taps down a tree of the top-most window to the item at the end of the path
// of labels (a top row's label first): each branch on the way that is closed
// is opened by a tap on its button, and then the item's label is tapped. A row
// outside the view is brought in by taps on the tree's scroll bar, a page at
// a time. Each tap must take: the branch shows open, the item shows selected.
// An item already selected is left as it is, as a user leaves it (a second
// tap on a selected label may begin to rename it). False, with the reason in
// `why`, when taps cannot reach or choose the item.
inline bool TapTreePath(const std::vector<CString>& path, std::string* why = nullptr, UINT treeId = 0) {
  const auto fail = [&](const std::string& reason) {
    if (why) *why = reason + "\n" + Listing();
    return false;
  };
  const auto same = [](const platform::test::ShownItem& a, const platform::test::ShownItem& b) {
    return a.text == b.text && a.rect.left == b.rect.left && a.rect.top == b.rect.top;
  };
  const auto turnPage = [&](const char* direction) {
    const ShownTree before = FindShownTree(treeId);
    for (const platform::test::ShownItem& page : before.pages)
      if (page.text == direction) {
        TapAt(page);
        const ShownTree after = FindShownTree(treeId);
        if (after.rows.size() != before.rows.size()) return true;
        for (size_t i = 0; i < after.rows.size(); ++i)
          if (!same(after.rows[i], before.rows[i])) return true;
        return false;  // this end of the tree is in view
      }
    return false;  // no scroll bar: the whole tree is in view
  };
  int parentLeft = 0;
  std::string parentText;
  for (size_t level = 0; level < path.size(); ++level) {
    const std::string label = platform::ToUtf8(path[level].view());
    // Looks for the row in view. Below the first level it is a row of the
    // parent's block: after the parent's row when that is in view, and
    // before the first row no deeper than the parent.
    bool blockEnded = false;
    const auto look = [&]() -> std::optional<platform::test::ShownItem> {
      const ShownTree tree = FindShownTree(treeId);
      if (level == 0) {
        std::optional<platform::test::ShownItem> found;
        for (const platform::test::ShownItem& row : tree.rows)
          if (row.text == label && (!found || row.rect.left < found->rect.left)) found = row;
        for (const platform::test::ShownItem& row : tree.rows)
          if (found && row.rect.left < found->rect.left) return std::nullopt;  // a row deeper than the top
        return found;
      }
      size_t from = 0;
      for (size_t i = 0; i < tree.rows.size(); ++i)
        if (tree.rows[i].text == parentText && tree.rows[i].rect.left == parentLeft) from = i + 1;
      for (size_t i = from; i < tree.rows.size(); ++i) {
        const platform::test::ShownItem& row = tree.rows[i];
        if (row.rect.left <= parentLeft) {
          blockEnded = true;
          return std::nullopt;
        }
        if (row.text == label) return row;
      }
      return std::nullopt;
    };
    std::optional<platform::test::ShownItem> row = look();
    for (const char* direction : {"down", "up"}) {
      while (!row && !blockEnded && turnPage(direction)) row = look();
      if (row || level > 0) break;  // a branch's rows follow its own row
    }
    if (!row) return fail("no row \"" + label + "\" in the tree, in view or by its scroll bar");
    if (level + 1 < path.size()) {
      const auto button = [&]() -> std::optional<platform::test::ShownItem> {
        for (const platform::test::ShownItem& b : FindShownTree(treeId).buttons)
          if (b.text == label && b.rect.top == row->rect.top) return b;
        return std::nullopt;
      };
      const std::optional<platform::test::ShownItem> closed = button();
      if (!closed) return fail("no button to open the branch \"" + label + "\"");
      if (closed->id == 0) {
        TapAt(*closed);
        const std::optional<platform::test::ShownItem> open = button();
        if (!open || open->id != 1) return fail("a tap on the button of \"" + label + "\" did not open it");
      }
      parentLeft = row->rect.left;
      parentText = label;
      continue;
    }
    if (row->id == 1) return true;  // already the selected row
    TapAt(*row);
    for (const platform::test::ShownItem& now : FindShownTree(treeId).rows)
      if (same(now, *row)) return now.id == 1 || fail("a tap on \"" + label + "\" did not select it");
    return fail("the row \"" + label + "\" went from the view on its tap");
  }
  return fail("no path to tap");
}

// The same for an item the test knows by its handle: the labels from the
// tree's top row down to it, as the user reads them, are tapped in the tree.
inline bool TapTreeItem(HWND tree, HTREEITEM item, std::string* why = nullptr) {
  const auto parent = [&](HTREEITEM at) {
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_PARENT, reinterpret_cast<LPARAM>(at)));
  };
  std::vector<CString> path;
  for (HTREEITEM at = item; at; at = parent(at)) {
    char16_t text[260] = {};
    TVITEMW it{};
    it.mask = TVIF_TEXT | TVIF_HANDLE;
    it.hItem = at;
    it.pszText = text;
    it.cchTextMax = 260;
    if (!SendMessageW(tree, TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it))) break;
    path.insert(path.begin(), CString(text));
  }
  if (path.empty()) {
    if (why) *why = "no item to tap";
    return false;
  }
  if (!TapTreePath(path, why, static_cast<UINT>(GetDlgCtrlID(tree)))) return false;
  if (reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == item) return true;
  if (why) *why = "the tap selected another item of the same labels\n" + Listing();
  return false;
}
inline bool TapTreeItem(CTreeCtrl& tree, HTREEITEM item, std::string* why = nullptr) {
  return TapTreeItem(tree.GetSafeHwnd(), item, why);
}

}  // namespace touch_day
