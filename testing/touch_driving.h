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
