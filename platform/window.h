// Windows, the user-interface thread's message queue and system timers.
//
// A small core: window objects with handles, posted and sent messages, and
// system timers on the platform clock. Controls, dialogs and drawing build on it.
#pragma once

#include "platform/cstring.h"
#include "platform/types.h"

using HWND = struct HWND__*;

struct POINT {
  LONG x;
  LONG y;
};

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr UINT PM_NOREMOVE = 0;
constexpr UINT PM_REMOVE = 1;

constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_CHILD = 0x40000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

class CWnd;

BOOL PostMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
BOOL PeekMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax, UINT removeFlags);
BOOL GetMessageW(MSG* msg, HWND wnd, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageW(const MSG* msg);
UINT_PTR SetTimer(HWND wnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND wnd, UINT_PTR id);
BOOL IsWindow(HWND wnd);
BOOL DestroyWindow(HWND wnd);

#define PostMessage PostMessageW
#define SendMessage SendMessageW
#define PeekMessage PeekMessageW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW

// The window object: the framework's CWnd. Messages reach WindowProc; the
// default WindowProc routes WM_TIMER to OnTimer and the rest to DefWindowProc.
class CWnd {
 public:
  CWnd() = default;
  virtual ~CWnd();
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // Creates the window: style, rectangle (x, y, cx, cy), parent, id.
  virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx,
                        int cy, HWND parent, UINT_PTR idOrMenu);
  virtual BOOL DestroyWindow();
  HWND GetSafeHwnd() const { return m_hWnd; }
  operator HWND() const { return m_hWnd; }

  UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
  BOOL KillTimer(UINT_PTR id);
  BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
  LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

  static CWnd* FromHandle(HWND wnd);

  virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam);

  HWND m_hWnd = nullptr;

 protected:
  virtual void OnTimer(UINT_PTR /*id*/) {}
  virtual void OnDestroy() {}
  virtual void PostNcDestroy() {}
};

// Registers a window class in the framework's manner and returns its name.
LPCWSTR AfxRegisterWndClass(UINT classStyle, void* cursor = nullptr, void* background = nullptr, void* icon = nullptr);

namespace platform {

// Takes every waiting message off the queue and dispatches it; does not wait.
void PumpQueue();
// Number of messages waiting (tests).
size_t PendingMessageCount();
// Drops every waiting message and timer (tests).
void ResetMessageQueue();

}  // namespace platform
