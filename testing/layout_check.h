// The layout check of a dialog, a property sheet or a page as it stands on
// the screen: every visible control lies inside its dialog and the screen,
// no two controls overlap (a group box may hold controls whole, never cut
// one), no tab, button, check box, radio button, edit, combo box, list or
// date box has its centre off the screen or covered by another window (a
// tap there would not reach it), no label's text needs more room than the
// label has, no label, check box or radio button shows less of its text
// than the text needs (where the control runs off the screen's edge too),
// every group box shows its frame on all four sides, and a full-screen
// dialog on a wide screen spreads its controls across it rather than keeping
// a narrow screen's layout.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

namespace testing_env {

// The screen sizes the program takes.
inline constexpr SIZE kScreenSizes[] = {{240, 320}, {320, 240}, {480, 640}, {640, 480}, {800, 480}};

// One line per fault, naming the controls by id and text; empty when the
// layout is sound. A property sheet is checked with its active page.
std::vector<std::string> LayoutFaults(HWND dialog);
// The faults of `dialog` with `where` (a name and the screen size) before each.
void AddLayoutFaults(HWND dialog, const std::string& where, std::vector<std::string>& faults);
// The faults one a line, for a test's failure message.
std::string JoinFaults(const std::vector<std::string>& faults);
// "240x320" for the current screen.
std::string ScreenName();

// The on-screen keyboard's template, the dialog a tapped edit box opens.
inline constexpr UINT kKeyboardTemplateId = 29006;

// The walk by touch of the dialog as it stands (a sheet: its active page),
// one line per fault: every edit box a user can write in (shown, enabled,
// not read-only; an editable combo box's edit part too) opens the on-screen
// keyboard when tapped at its centre, and a digit key tapped there reaches
// the box (its text is then put back). Exempt are the boxes of a dialog that
// shows a keyboard of its own (the keyboard's own text box). The walk
// expects the pop-up keyboard preference, the settings' default.
void AddTouchFaults(HWND dialog, const std::string& where, std::vector<std::string>& faults);

// One dialog of a library's layout table: how to open it with the least data
// it needs. `open` runs it modally (DoModal); `templateId` is its template's
// (a property sheet: its first page's). `taps`, when given, brings the open
// dialog to the state checked as a user would (taps where the list of shown
// windows says: a list's entry that shows more controls).
struct LayoutCase {
  std::string name;
  UINT templateId;
  std::function<void()> open;
  std::function<void()> taps = {};
};
// Opens every case at every screen size, checks its layout and walks it by
// touch (a property sheet: every page) and closes it as Cancel. A case whose dialog did not open is a fault.
std::vector<std::string> CheckAtEveryScreen(const std::vector<LayoutCase>& cases);

}  // namespace testing_env
