/*
 * Drives the user interface from test code. Scripts and answers are queued ahead and handed out
 * one at a time through the hooks functions, while the driver functions inject stylus, wheel and
 * key input or send messages to controls. After such a step Pump drains the message queue, so that
 * its effects have run when the call returns. Scripts, answers and records share one Hooks object,
 * which the reset functions bring back to a clean start. Screen images and the list of shown
 * windows are read back for checking.
 */
#include "platform/ui/testhooks.h"

#include <cstdio>
#include <deque>
#include <map>
#include <sstream>

#include "platform/ui/window_list.h"
#include "platform/ui/wnd_internal.h"

#include "platform/ui/ctl_util.h"
#include "platform/ui/display.h"
#include "platform/ui/hooks_internal.h"

namespace {

// The queues are used from the front, and dialog scripts are kept per template id. The boxes and
// unscripted lists only grow until a reset clears them.
struct Hooks {
  std::map<UINT, std::deque<std::function<void(HWND)>>> dialogs;
  std::deque<std::function<void(HWND, HMENU)>> menus;
  std::deque<int> answers;
  std::vector<platform::test::MessageBoxRecord> boxes;
  std::vector<std::string> unscripted;
};

Hooks& H() {
  static auto* h = new Hooks;
  return *h;
}

// Runs what waits as a modal loop would: dialogs see their keys first, and
// the close request of a window that a modal dialog keeps disabled (the main
// window's: the exit) waits until that dialog is gone, as its loop holds it
// (a dialog's script, and the taps in it, run inside the code that opened it).
void Pump() {
  platform::ui::HeldCloseRequests held;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The quit message has been taken off the queue, so it is posted again for the loop outside
      // this one. Draining must stop here, or the loop would fetch the same message again and
      // again.
      PostQuitMessage(static_cast<int>(m.wParam));
      break;
    }
    if (m.message == WM_CLOSE && m.hwnd && !IsWindowEnabled(m.hwnd) && held.Hold(m, nullptr)) continue;
    // A message that PreTranslate has handled goes no further; dispatching it as well would let it
    // act twice.
    if (!platform::ui::PreTranslate(m)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
}

}  // namespace

namespace platform::ui::hooks {

std::function<void(HWND)> TakeDialogScript(UINT id) {
  auto it = H().dialogs.find(id);
  // An id stays in the map after its last script is taken, so an empty queue has to be checked as
  // well. The empty function returned tells the caller that no script waits.
  if (it == H().dialogs.end() || it->second.empty()) return {};
  auto f = std::move(it->second.front());
  it->second.pop_front();
  return f;
}

// With front set the script runs before those already waiting for this id, otherwise after them.
void PushDialogScript(UINT id, std::function<void(HWND)> script, bool front) {
  auto& q = H().dialogs[id];
  if (front) q.push_front(std::move(script));
  else q.push_back(std::move(script));
}

std::function<void(HWND, HMENU)> TakePopupMenuScript() {
  if (H().menus.empty()) return {};
  auto f = std::move(H().menus.front());
  H().menus.pop_front();
  return f;
}

// When no answer waits, *answer is left untouched and only the false result counts.
bool TakeMessageBoxAnswer(int* answer) {
  if (H().answers.empty()) return false;
  *answer = H().answers.front();
  H().answers.pop_front();
  return true;
}

void RecordMessageBox(const std::u16string& text, const std::u16string& caption, UINT type, int answer) {
  H().boxes.push_back({CString(text), CString(caption), type, answer});
}

void RecordUnscripted(const std::string& what) { H().unscripted.push_back(what); }

bool Interactive() { return platform::display::IsOpen(); }

}  // namespace platform::ui::hooks

namespace platform::test {

using platform::ui::State;

HWND DialogDriver::Control(int id) const {
  HWND h = ::GetDlgItem(dialog_, id);
  if (h) return h;
  // Property sheets: the controls of the visible page.
  auto* s = State(dialog_);
  if (!s) return nullptr;
  // Only visible child dialogs are searched, so an id used on several pages finds the control on
  // the page being shown.
  for (HWND c : s->children) {
    auto* cs = State(c);
    if (cs && (cs->style & WS_VISIBLE) && platform::EqualsNoCase(cs->className, u"#32770"))
      if (HWND inner = ::GetDlgItem(c, id)) return inner;
  }
  return nullptr;
}

CString DialogDriver::Text(int id) const {
  CWnd* w = CWnd::FromHandle(Control(id));
  CString s;
  if (w) w->GetWindowText(s);
  return s;
}

void DialogDriver::SetText(int id, const CString& text) {
  HWND h = Control(id);
  if (!h) return;
  auto* s = State(h);
  // The two low style bits are a number, not flags: CBS_DROPDOWNLIST is 3 and contains the bit of
  // CBS_DROPDOWN, which is 2. Hence the mask and comparison, which leave out lists without an edit
  // field.
  if (s && platform::EqualsNoCase(s->className, kComboBox) && (s->style & 3) == CBS_DROPDOWN) {
    ::SetWindowTextW(h, text);
    platform::ui::NotifyParent(h, CBN_EDITCHANGE);
  } else {
    ::SetWindowTextW(h, text);
  }
  Pump();
}

void DialogDriver::Check(int id, bool checked) {
  HWND h = Control(id);
  if (!h) return;
  DWORD type = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE)) & BS_TYPEMASK;
  // The third state counts as not checked, so Check(id, false) on an indeterminate box does
  // nothing. A box already in the wanted state gets no click, and its parent no notification.
  bool now = ::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED;
  if (now == checked) return;
  if (type == BS_AUTOCHECKBOX || type == BS_AUTORADIOBUTTON || type == BS_AUTO3STATE) {
    ::SendMessageW(h, BM_CLICK, 0, 0);
    // Clicks go from unchecked to checked to indeterminate and round again. An indeterminate box
    // that should be checked becomes unchecked with the first click and needs this second one.
    if (type == BS_AUTO3STATE && (::SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) != checked)
      ::SendMessageW(h, BM_CLICK, 0, 0);
  } else {
    ::SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    // The state is set before the parent is told, so a handler that reads the box sees the new
    // value.
    platform::ui::NotifyParent(h, BN_CLICKED);
  }
  Pump();
}

// For combo boxes, list boxes and tabs the selection is set first and the parent is then notified
// from here. A list view only gets the state message. Other classes are left alone.
void DialogDriver::Select(int id, int index) {
  HWND h = Control(id);
  auto* s = State(h);
  if (!s) return;
  if (platform::EqualsNoCase(s->className, kComboBox)) {
    ::SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    platform::ui::NotifyParent(h, CBN_SELCHANGE);
  } else if (platform::EqualsNoCase(s->className, kListBox)) {
    ::SendMessageW(h, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    if (s->style & LBS_NOTIFY) platform::ui::NotifyParent(h, LBN_SELCHANGE);
  } else if (platform::EqualsNoCase(s->className, kListView)) {
    LVITEMW it{LVIF_STATE, index, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED, nullptr, 0, 0, 0, 0};
    ::SendMessageW(h, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&it));
  } else if (platform::EqualsNoCase(s->className, kTabControl)) {
    ::SendMessageW(h, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    NMHDR hdr{};
    platform::ui::NotifyParent(h, &hdr, TCN_SELCHANGE);
  }
  Pump();
}

void DialogDriver::SelectString(int id, const CString& text) {
  HWND h = Control(id);
  auto* s = State(h);
  if (!s) return;
  bool combo = platform::EqualsNoCase(s->className, kComboBox);
  // A start of -1 searches from the first entry. A failed search gives a negative result, and the
  // selection then stays as it was. A control that is not a combo box is addressed as a list box.
  LRESULT i = ::SendMessageW(h, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                             reinterpret_cast<LPARAM>(text.GetString()));
  if (i >= 0) Select(id, static_cast<int>(i));
}

void DialogDriver::SetDate(int id, const SYSTEMTIME* time) {
  HWND h = Control(id);
  if (!h) return;
  ::SendMessageW(h, DTM_SETSYSTEMTIME, time ? GDT_VALID : GDT_NONE, reinterpret_cast<LPARAM>(time));
  // A null time means that no date is chosen: the flags say GDT_NONE and the time in the
  // notification stays zero.
  NMDATETIMECHANGE nm{};
  nm.dwFlags = time ? GDT_VALID : GDT_NONE;
  if (time) nm.st = *time;
  platform::ui::NotifyParent(h, &nm.hdr, DTN_DATETIMECHANGE);
  Pump();
}

void DialogDriver::Press(int id) {
  HWND h = Control(id);
  if (h) {
    // A disabled control ignores the press, as it would a real one.
    if (!IsWindowEnabled(h)) return;
    ::SendMessageW(h, BM_CLICK, 0, 0);
  } else {
    // A command without a control of its own (IDOK of a dialog without buttons).
    ::SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
  }
  Pump();
}

void DialogDriver::Tap(int id) {
  HWND h = Control(id);
  if (!h) return;
  RECT r;
  GetWindowRect(h, &r);
  // Unlike Press, which messages the control directly, this sends stylus input to the middle of
  // its screen rectangle.
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void DialogDriver::SelectPage(int index) {
  ::SendMessageW(dialog_, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
  Pump();
}

void DialogDriver::PressSheetButton(int button) {
  ::SendMessageW(dialog_, PSM_PRESSBUTTON, static_cast<WPARAM>(button), 0);
  Pump();
}

void ScriptDialog(UINT templateId, DialogScript script) {
  // The script is captured by value, since it runs after this call has returned.
  platform::ui::hooks::PushDialogScript(templateId, [script](HWND h) {
    DialogDriver d(h);
    script(d);
  }, false);
}

void DropDialogScripts(UINT templateId) { H().dialogs.erase(templateId); }

void ScriptPopupMenu(std::function<void(HWND, HMENU)> script) { H().menus.push_back(std::move(script)); }

void ChooseMenuCommand(HWND popup, HMENU menu, UINT id) {
  int n = GetMenuItemCount(menu);
  for (int i = 0; i < n; ++i) {
    // The tap goes to the first entry with this id, and nothing is tapped when there is none.
    if (GetMenuItemID(menu, i) != id) continue;
    RECT r;
    if (!platform::ui::hooks::MenuEntryRect(popup, i, &r)) return;
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    StylusDown(x, y);
    StylusUp(x, y);
    return;
  }
}

void ChooseNextMenuCommand(UINT id) {
  ScriptPopupMenu([id](HWND popup, HMENU menu) { ChooseMenuCommand(popup, menu, id); });
}

void AnswerMessageBox(int answer) { H().answers.push_back(answer); }
const std::vector<MessageBoxRecord>& MessageBoxes() { return H().boxes; }
const std::vector<std::string>& UnscriptedModals() { return H().unscripted; }

void StylusDown(int x, int y) {
  platform::ui::InjectMouse(WM_LBUTTONDOWN, POINT{x, y}, MK_LBUTTON);
  Pump();
}

void StylusMove(int x, int y) {
  platform::ui::InjectMouse(WM_MOUSEMOVE, POINT{x, y}, MK_LBUTTON);
  Pump();
}

void StylusUp(int x, int y) {
  platform::ui::InjectMouse(WM_LBUTTONUP, POINT{x, y}, 0);
  Pump();
}

void Wheel(int x, int y, int notches) {
  platform::ui::InjectWheel(POINT{x, y}, notches * platform::ui::WHEEL_DELTA);
  Pump();
}

void Tap(int x, int y) {
  StylusDown(x, y);
  StylusUp(x, y);
}

void DoubleTap(int x, int y) {
  // The window layer makes the second press a double click where the
  // window's class takes them.
  Tap(x, y);
  Tap(x, y);
}

void Drag(int x0, int y0, int x1, int y1, int steps) {
  StylusDown(x0, y0);
  // At least one move is sent, and the last one lands exactly on the end point: from 0 to 100 in 4
  // steps gives 25, 50, 75 and 100.
  steps = std::max(1, steps);
  for (int i = 1; i <= steps; ++i) StylusMove(x0 + (x1 - x0) * i / steps, y0 + (y1 - y0) * i / steps);
  StylusUp(x1, y1);
}

void TapWindow(HWND wnd, int cx, int cy) {
  POINT p{cx, cy};
  ClientToScreen(wnd, &p);
  Tap(p.x, p.y);
}

void PressKey(UINT vk) {
  // Press and release are both injected before Pump runs, so the release is already under way when
  // the press is handled.
  keybd_event(static_cast<BYTE>(vk), 0, 0, 0);
  keybd_event(static_cast<BYTE>(vk), 0, KEYEVENTF_KEYUP, 0);
  Pump();
}

void TypeKeys(const std::vector<UINT>& vks) {
  for (UINT vk : vks) PressKey(vk);
}

void TypeText(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    // Text goes in one UTF-16 unit at a time, so a character outside the basic plane arrives as
    // two.
    platform::ui::InjectChar(text[i]);
    Pump();
  }
}

void AdvanceClock(DWORD ms) { platform::AdvanceVirtualClock(ms); }

Image CaptureScreen() {
  // Without this the picture would miss changes that are still waiting to be painted.
  platform::PaintPendingWindows();
  return ImageFromBitmap(platform::GetScreenBitmap());
}

Image CaptureWindow(HWND wnd) {
  platform::PaintPendingWindows();
  RECT r{0, 0, 0, 0};
  // The empty image, of width 0, is how SaveWindowPng learns that there is nothing to write.
  if (!GetWindowRect(wnd, &r)) return Image{};
  HBITMAP part = CopyBitmapRect(platform::GetScreenBitmap(), r);
  Image img = ImageFromBitmap(part);
  DeleteObject(part);
  return img;
}

bool SaveScreenPng(const std::string& hostPath) { return WritePngFile(hostPath, CaptureScreen()); }

bool SaveWindowPng(HWND wnd, const std::string& hostPath) {
  Image img = CaptureWindow(wnd);
  return img.width > 0 && WritePngFile(hostPath, img);
}

void ResetUi() {
  // The windows go first, so that whatever their destruction adds to the hooks is dropped by the
  // next line.
  platform::DestroyAllWindows();
  H() = Hooks();
  platform::shell::Reset();
  platform::SetScreenSize(240, 320);
  platform::PaintPendingWindows();
}

// Does the full reset only if a top-level window, an unused script or answer, or a changed screen
// size is left over. Otherwise clearing the records and the shell is enough.
void ResetUiCheaply() {
  bool open = false;
  EnumWindows(
      [](HWND, LPARAM found) {
        *reinterpret_cast<bool*>(found) = true;
        // One window is enough to know, so the enumeration stops here.
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&open));
  Hooks& h = H();
  bool scripted = !h.menus.empty() || !h.answers.empty();
  for (const auto& [id, scripts] : h.dialogs) scripted = scripted || !scripts.empty();
  const SIZE screen = platform::GetScreenSize();
  if (open || scripted || screen.cx != 240 || screen.cy != 320) return ResetUi();
  h.boxes.clear();
  h.unscripted.clear();
  platform::shell::Reset();
}

}  // namespace platform::test

namespace platform::test {

// Parses one window per line: two spaces per level, a star if active, then kind, id, rectangle and
// text. Four spaces and "Button 5 10,20,60,40 OK" give depth 2, id 5 and text OK. Lines that do
// not fit are skipped.
std::vector<ShownItem> ShownWindows() {
  std::vector<ShownItem> items;
  std::istringstream in(platform::ui::DescribeShownWindows());
  std::string line;
  int topLevel = -1;
  while (std::getline(in, line)) {
    ShownItem item;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    item.depth = static_cast<int>(at / 2);
    if (line[at] == '*') item.active = true, ++at;
    const size_t kindEnd = line.find(' ', at);
    const size_t idEnd = kindEnd == std::string::npos ? kindEnd : line.find(' ', kindEnd + 1);
    const size_t rectEnd = idEnd == std::string::npos ? idEnd : line.find(' ', idEnd + 1);
    // A space must follow the rectangle even where the text is empty, or the line is dropped.
    if (rectEnd == std::string::npos) continue;
    item.kind = line.substr(at, kindEnd - at);
    int left = 0, top = 0, right = 0, bottom = 0;
    if (std::sscanf(line.c_str() + kindEnd + 1, "%u %d,%d,%d,%d", &item.id, &left, &top, &right, &bottom) != 5)
      continue;
    item.rect = RECT{left, top, right, bottom};
    item.text = line.substr(rectEnd + 1);
    // Each line at depth 0 starts a new top-level window, and the deeper lines after it carry the
    // same number.
    if (item.depth == 0) ++topLevel;
    item.topLevel = topLevel;
    items.push_back(item);
  }
  return items;
}

// Returns the first item whose text matches exactly; an empty kind accepts any kind. Items without
// width are passed over, as they offer nothing to tap.
std::optional<ShownItem> FindShown(const std::string& kind, const CString& text) {
  const std::string wanted = platform::ToUtf8(text.view());
  for (const ShownItem& item : ShownWindows())
    if (item.text == wanted && (kind.empty() || item.kind == kind) && item.rect.right > item.rect.left) return item;
  return std::nullopt;
}

bool TapShown(const std::string& kind, const CString& text) {
  const std::optional<ShownItem> item = FindShown(kind, text);
  if (!item) return false;
  // A second passes on the virtual clock first, which separates this tap from one just before it,
  // such as the repeated arrow taps of TapTab.
  AdvanceClock(1000);
  Tap((item->rect.left + item->rect.right) / 2, (item->rect.top + item->rect.bottom) / 2);
  return true;
}

bool TapTab(const CString& text) {
  // The arrows turn one tab at a time: towards the end first, then back.
  for (const char16_t* arrow : {u">", u"<"})
    for (int turn = 0; turn < 32; ++turn) {
      if (TapShown("TabItem", text)) return true;
      // A missing arrow ends this direction. The limit of 32 turns ends it when the arrow never
      // goes away.
      if (!TapShown("TabArrow", arrow)) break;
    }
  // The last arrow tap may have brought the tab into view after the loop's final look, so it is
  // tried once more.
  return TapShown("TabItem", text);
}

}  // namespace platform::test
