// Test hooks for every user-interface test: script the next modal dialog by
// its template id, answer and record message boxes, choose from pop-up
// menus, tap, double-tap and drag at screen coordinates, type keys, advance
// the virtual clock and save any window as a PNG.
//
//     platform::test::ScriptDialog(4005, [](platform::test::DialogDriver& d) {
//       d.SetText(101, u"12.5");
//       d.Check(102);
//       d.Press(IDOK);
//     });
//     platform::test::AnswerMessageBox(IDYES);
//     dlg.DoModal();                       // runs the script, answers the box
//     EXPECT_EQ(platform::test::MessageBoxes().back().text, u"...");
//
// Without a display, a modal loop that nothing ends (no script, no answer)
// ends itself: a dialog with IDCANCEL, a menu with no command, a message box
// with its default button; each is noted in UnscriptedModals() (message boxes
// in MessageBoxes()). Input functions inject the events and dispatch them
// before they return.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/gdi/image.h"
#include "platform/ui/dialog.h"

namespace platform::test {

// The commands that a push button, a menu, a command bar or a tool panel sent
// and no window handled, since the last call, each in words ("command 1012
// from the button \"Next\" to #32770 \"Job\": no window handled it"): a day
// walked by taps fails on one.
std::vector<std::string> TakeUnhandledCommands();

// Drives one open dialog (or property sheet): controls by id, as a user would.
class DialogDriver {
 public:
  explicit DialogDriver(HWND dialog) : dialog_(dialog) {}
  HWND Window() const { return dialog_; }
  // The control with this id in the dialog or in its active property page.
  HWND Control(int id) const;
  CString Text(int id) const;
  void SetText(int id, const CString& text);    // as typed: EN_CHANGE arrives
  void Check(int id, bool checked = true);      // a click when the state differs
  void Select(int id, int index);               // combo or list box: CBN/LBN_SELCHANGE arrives
  void SelectString(int id, const CString& text);
  void SetDate(int id, const SYSTEMTIME* time);  // null: "none"; DTN_DATETIMECHANGE arrives
  void Press(int id);                           // a push button's click
  void Tap(int id);                             // a tap at the control's centre
  void SelectPage(int index);                   // property sheets
  void PressSheetButton(int button);            // PSM_PRESSBUTTON
  bool IsOpen() const { return IsWindow(dialog_) != FALSE; }

 private:
  HWND dialog_;
};

using DialogScript = std::function<void(DialogDriver&)>;
// Queues a script for the next modal dialog of this template id (property
// sheets: the template id of their first page; message boxes: kMessageBoxTemplateId).
void ScriptDialog(UINT templateId, DialogScript script);
// Drops the scripts still queued for dialogs of this template id (a walk
// that waited for a dialog which never opened).
void DropDialogScripts(UINT templateId);
// Queues a script for the next pop-up menu; ChooseMenuCommand picks by command id.
void ScriptPopupMenu(std::function<void(HWND popup, HMENU menu)> script);
void ChooseNextMenuCommand(UINT commandId);
// Taps the entry of an open pop-up menu.
void ChooseMenuCommand(HWND popup, HMENU menu, UINT commandId);

// Message boxes: queued answers are used in order; every box is recorded.
void AnswerMessageBox(int answer);
struct MessageBoxRecord {
  CString text;
  CString caption;
  UINT type;
  int answer;
};
const std::vector<MessageBoxRecord>& MessageBoxes();
const std::vector<std::string>& UnscriptedModals();

// Stylus and keys (screen coordinates). Presses go through the window
// layer as the display's do: a second tap at the same place within the
// double-click time on the clock is a double click where the window's class
// takes them (CS_DBLCLKS), so taps meant as two separate ones advance the
// clock between them, as a user's hand takes its time.
void Tap(int x, int y);
void DoubleTap(int x, int y);
void Drag(int x0, int y0, int x1, int y1, int steps = 8);
void StylusDown(int x, int y);
void StylusMove(int x, int y);
void StylusUp(int x, int y);
void TapWindow(HWND wnd, int clientX, int clientY);
// Turns the wheel by `notches` (positive away from the user) with the pointer at (x, y).
void Wheel(int x, int y, int notches);
void PressKey(UINT vk);  // down and up, through TranslateMessage
void TypeKeys(const std::vector<UINT>& vks);
void TypeText(const CString& text);  // WM_CHAR per character to the focused window

void AdvanceClock(DWORD ms);

// Pictures of what the screen shows (windows are painted first).
Image CaptureScreen();
Image CaptureWindow(HWND wnd);
bool SaveScreenPng(const std::string& hostPath);
bool SaveWindowPng(HWND wnd, const std::string& hostPath);

// Clears the queues and records, closes every window, resets the shell state.
void ResetUi();
// ResetUi for callers that reset after each of very many runs (fuzz targets):
// when no window is open, nothing is scripted and the screen has its default
// size, the records and the shell state are cleared without repainting the
// whole screen, which costs far more than a short run.
void ResetUiCheaply();

}  // namespace platform::test
