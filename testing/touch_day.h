// For tests that drive the real program as a user does with a stylus: the
// program's own start-up (RunPlotmark) runs headless at one of the device's
// screen sizes, and the walk runs on its user-interface thread once the main
// window shows. The walk taps at the places the window list gives, types
// through the on-screen keyboard at a normal pace and scripts each modal
// dialog before the tap that opens it (a modal dialog runs its script inside
// the tap). Nothing here sets a current row, a focus or a selection in code.
//
//     touch_day::RunProgram(root, "480x640", [] {
//       touch_day::OnDialog(IDD_PROJECT, [](platform::test::DialogDriver&) {
//         touch_day::TapText("Create Project");
//         ...
//       });
//       touch_day::TapText("Field Record Job");
//     });
//
// Only for test files that link the application library.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/plotmark_app.h"
#include "foundation/ui/keyboard_typing.h"
#include "jobs/current/project.h"
#include "platform/clock.h"
#include "platform/ui/testhooks.h"
#include "platform/ui/window_list.h"
#include "platform/window.h"
#include "records/record_dialogs.h"
#include "records/resource_lists.h"
#include "testing/touch_driving.h"

namespace touch_day {

// The default project with one client, farm and field: "Acme", "Home",
// "North 40"; false when it could not be stored.
inline bool StoreDefaultProjectWithOneField() {
  if (!CProject::CreateDefaultProject(CString())) return false;
  InitBuiltinListEntries();
  CResourceLists lists(u"\\KSPMData\\10000000.prj\\resource.vls");
  lists.GetClientList()->Add(u"Acme", 0x1111);
  lists.GetFarmList()->Add(u"Home", 0x2222)->SetClientId(0x1111);
  lists.GetFieldList()->Add(u"North 40", 0x3333)->SetFarmId(0x2222);
  return lists.SaveAll(true);
}

// The five screens the program runs on.
inline const std::vector<std::string>& ScreenSizes() {
  static const std::vector<std::string> sizes = {"240x320", "320x240", "480x640", "640x480", "800x480"};
  return sizes;
}

namespace detail {
inline bool& WalkDone() {
  static bool done = false;
  return done;
}
}  // namespace detail

// Starts the program at the size ("480x640") on the device root, headless,
// with the virtual clock, runs the walk on its user-interface thread once the
// start-up is done (the settings file's batch run, the registry's project
// opened, what start-up posted handled) and lets it end as its window's close
// box ends it; returns the program's exit status. The walk has run when
// WalkRan().
// A command that a button, a menu or a panel sent on the way and no window
// handled fails the day.
inline int RunProgram(const std::string& root, const std::string& size, std::function<void()> walk,
                      std::vector<std::string> more = {}) {
  platform::SetVirtualClock(true);
  detail::WalkDone() = false;
  std::vector<std::string> arguments = {"--headless", "--root", root, "--screen", size};
  arguments.insert(arguments.end(), more.begin(), more.end());
  platform::test::TakeUnhandledCommands();
  const int status = RunPlotmarkWith(arguments, [&walk] {
    if (walk) walk();
    detail::WalkDone() = true;
  });
  for (const std::string& unhandled : platform::test::TakeUnhandledCommands())
    ADD_FAILURE() << "at " << size << ": " << unhandled;
  return status;
}
inline bool WalkRan() { return detail::WalkDone(); }

// The shown item with the text (of the kind unless it is empty), in the
// top-most window that has one; a failure lists what is shown.
inline std::optional<platform::test::ShownItem> Shown(const CString& text, const std::string& kind = "") {
  std::optional<platform::test::ShownItem> item = platform::test::FindShown(kind, text);
  if (!item) ADD_FAILURE() << "nothing shown reads \"" << platform::ToUtf8(text.view()) << "\"" << (kind.empty() ? "" : " as ")
                           << kind << "; shown:\n"
                           << Listing();
  return item;
}

// Taps the centre of what the window list shows with the text, a second
// after the last tap; false (and a failure) when nothing shows it.
inline bool TapText(const CString& text, const std::string& kind = "") {
  if (!Shown(text, kind)) return false;
  return platform::test::TapShown(kind, text);
}

// Taps the title of the menu bar, then its item (a second later).
inline bool TapMenu(const CString& title, const CString& item) {
  return TapText(title, "MenuTitle") && TapText(item, "MenuItem");
}

// The control with this id in the top-most dialog, as the window list gives it.
inline std::optional<platform::test::ShownItem> ShownControl(UINT id, const std::string& kind = "") {
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.topLevel == 0 && item.depth > 0 && item.id == id && (kind.empty() || item.kind == kind) &&
        item.rect.right > item.rect.left)
      return item;
  ADD_FAILURE() << "no control " << id << " shown; shown:\n" << Listing();
  return std::nullopt;
}

// Taps the control with this id of the top-most dialog.
inline bool TapControl(UINT id) {
  const std::optional<platform::test::ShownItem> item = ShownControl(id);
  if (item) TapAt(*item);
  return item.has_value();
}

// Scripts the next modal dialog of the template id (sheets: their first
// page's); the script runs when a tap opens it.
inline void OnDialog(UINT templateId, platform::test::DialogScript script) {
  platform::test::ScriptDialog(templateId, std::move(script));
}

// Taps the edit box with this id in the top-most dialog and types the text
// on the on-screen keyboard that opens, a key at a normal pace, then its Ok.
inline bool TypeInto(UINT editId, const CString& text) {
  const std::optional<platform::test::ShownItem> item = ShownControl(editId);
  if (!item) return false;
  keyboard_typing::ScriptTyping(text);
  TapAt(*item);
  return true;
}

// Drags the stylus from the centre of one shown item to a point.
inline void DragFrom(const platform::test::ShownItem& item, int toX, int toY) {
  platform::test::AdvanceClock(1000);
  platform::test::Drag((item.rect.left + item.rect.right) / 2, (item.rect.top + item.rect.bottom) / 2, toX, toY);
}

// The shown item of the kind whose text is the text, without a failure.
inline std::optional<platform::test::ShownItem> Find(const CString& text, const std::string& kind) {
  return platform::test::FindShown(kind, text);
}

// Opens the drop-down list of the combo box with this id in the top-most
// dialog and taps the entry with the text, dragging the open list upwards
// a few rows at a time while the entry is below what it shows.
inline bool ChooseInCombo(UINT comboId, const CString& text) {
  if (!TapControl(comboId)) return false;
  for (int drag = 0; drag < 40; ++drag) {
    if (Find(text, "ListItem")) return platform::test::TapShown("ListItem", text);
    std::optional<platform::test::ShownItem> list;
    for (const platform::test::ShownItem& item : platform::test::ShownWindows())
      if (item.kind == "ComboLBox") list = item;
    if (!list) break;
    const int x = (list->rect.left + list->rect.right) / 2 - 10;
    platform::test::AdvanceClock(1000);
    platform::test::Drag(x, list->rect.bottom - 4, x, list->rect.bottom - 4 - 3 * 15);
  }
  return Shown(text, "ListItem") && platform::test::TapShown("ListItem", text);
}

// In Select Field: the field of that name, the tree's closed branches (a
// button of id 0) opened until it shows; a new field of that name, through
// the Field menu's New, when there is none.
inline void ChooseOrMakeField(const CString& name) {
  for (int open = 0; open < 8 && !Find(name, "TreeItem"); ++open)
    if (!TapShownId("TreeButton", 0)) break;
  if (Find(name, "TreeItem")) {
    TapText(name, "TreeItem");
    return;
  }
  OnDialog(IDD_FIELD, [name](platform::test::DialogDriver&) {
    TypeInto(101, name);
    TapText(u"Ok");
  });
  platform::test::ScriptPopupMenu([](HWND, HMENU) { TapText(u"Field", "MenuItem"); });
  TapText(u"New");
}

// The message boxes shown since the count `from`, their texts one a line.
inline std::string BoxesSince(size_t from) {
  std::string out;
  const auto& boxes = platform::test::MessageBoxes();
  for (size_t i = from; i < boxes.size(); ++i) out += platform::ToUtf8(boxes[i].text.view()) + "\n";
  return out;
}

}  // namespace touch_day
