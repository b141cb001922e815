// Inside the window layer: per-window state, window classes and input routing.
// Not for use outside platform/.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi_internal.h"
#include "platform/window.h"

namespace platform::detail {
HWND RegisterWindow(CWnd* wnd);
void UnregisterWindow(HWND h);
void SetWindowObject(HWND h, CWnd* wnd);
bool IsUiThread();
// True when the window belongs to the calling thread.
bool IsCallingThreadWindow(HWND h);
void WakeQueue();
BOOL PostMessageFront(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
}  // namespace platform::detail

namespace platform::ui {

// The behaviour of a window class (the controls): called by DefWindowProc.
// A part of a window that takes taps without being a window of its own (a
// menu's entry, a command bar's button): what the list of shown windows
// gives for it, in the window's client coordinates.
struct ShownPart {
  const char* kind;
  UINT id;
  RECT rect;
  std::u16string text;
};

class ClassProc {
 public:
  virtual ~ClassProc() = default;
  virtual LRESULT Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;
  virtual std::vector<ShownPart> Parts(HWND) const { return {}; }
};

struct WindowState {
  HWND hwnd = nullptr;
  CWnd* wnd = nullptr;
  bool ownsWnd = false;  // a wrapper made by the window layer, deleted with the window
  HWND parent = nullptr;
  HWND owner = nullptr;
  std::vector<HWND> children;  // z-order: front is the top
  DWORD style = 0;
  DWORD exStyle = 0;
  UINT id = 0;
  std::u16string className;
  std::u16string text;
  RECT rect{0, 0, 0, 0};  // window rectangle in the parent's client coordinates (top level: screen)
  HFONT font = nullptr;
  HICON iconSmall = nullptr, iconBig = nullptr;
  std::unique_ptr<ClassProc> proc;
  platform::gdi::Region update;   // client coordinates
  platform::gdi::Region painting; // taken by the current WM_PAINT
  bool erase = false;
  bool paintingErase = false;
  bool ncDirty = false;
  bool destroying = false;
  LONG_PTR userData = 0;
};

WindowState* State(HWND wnd);
// Client area: insets of the border and the caption.
RECT ClientInsets(const WindowState* s);
RECT ClientRectScreen(HWND wnd);
RECT WindowRectScreen(HWND wnd);

using ClassFactory = std::function<std::unique_ptr<ClassProc>()>;
// The factory of a window class whose procedure is T.
template <typename T>
ClassFactory Make() {
  return [] { return std::make_unique<T>(); };
}
// Registers a window class by name (found without regard to case).
void RegisterWindowClass(const std::u16string& name, ClassFactory factory);
// The framework class of the objects made for windows of a class (CEdit for "EDIT" ...).
void RegisterWrapperClass(const std::u16string& name, std::function<CWnd*()> factory);
void EnsureStandardClasses();
void RegisterStandardControls();  // controls.cpp

// The default behaviour of every window (what DefWindowProc ends in).
LRESULT DefaultProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Sends a control notification (WM_COMMAND) to the control's parent.
void NotifyParent(HWND control, UINT code);
// Sends a WM_NOTIFY with the given header (filled in here) to the parent.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code);
// The brush and colours a control paints with, asked of its parent (WM_CTLCOLORxxx).
HBRUSH ControlColors(HWND control, HDC dc, UINT ctlColorMsg);
HFONT WindowFont(HWND wnd);

// The wheel: the high word of wParam holds the turn, WHEEL_DELTA a notch
// (positive away from the user).
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;
constexpr UINT VK_F4 = 0x73;

// Input from test hooks and the display (screen coordinates). A press is
// refused (false) where no window or a disabled one takes it.
bool InjectMouse(UINT msg, POINT screen, UINT keyFlags);
void InjectKey(UINT msg, UINT vk);
// A turn of the wheel (WHEEL_DELTA a notch, positive away from the user) at a
// screen point: to the window holding the capture, else the focused one.
void InjectWheel(POINT screen, int delta);
void InjectChar(char16_t ch);

// The longest time between the two presses of a double click, in milliseconds.
UINT GetDoubleClickTime();

// The pop-up menu being tracked (keys go to it), or null.
HWND TrackedPopupMenu();

// Gives the windows from the message's up to its top-level window their
// PreTranslateMessage (dialogs handle Enter, Escape and Tab there).
bool PreTranslate(MSG& msg);

// What a modal loop (a dialog, a message box, a pop-up menu) holds back: the
// close requests of windows outside the modal window, the main window's above
// all, which is the program's exit. They never run inside the loop, since the
// exit would free what the code that opened the dialog still holds; once the
// loop is done they go back into the queue, for the loop around it to hold in
// turn, so that the main loop runs the exit after every dialog has returned.
class HeldCloseRequests {
 public:
  HeldCloseRequests() = default;
  HeldCloseRequests(const HeldCloseRequests&) = delete;
  HeldCloseRequests& operator=(const HeldCloseRequests&) = delete;
  // Posts what was held, in order.
  ~HeldCloseRequests();
  // True, keeping it, when the message is such a close request.
  bool Hold(const MSG& msg, HWND modal);
  bool Any() const { return !held_.empty(); }

 private:
  std::vector<MSG> held_;
};

// The shown windows and their parts as text (wnd.cpp says the form): what a
// test of the program on a real display reads to find its windows.
std::string DescribeShownWindows();

// Hooks the display uses.
void SetScreenChangedHook(std::function<void(int, int)> hook);

}  // namespace platform::ui
