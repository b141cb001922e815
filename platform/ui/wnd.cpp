// The window tree: creation and destruction, styles, show/enable/focus/capture
// and activation, positioning, invalidation and painting, input routing, the
// screen, and CWnd's message dispatch.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/wnd_internal.h"

// Keeps every window's state in one table and draws all windows into a single bitmap that serves
// as the screen. Injected mouse and key events are aimed by capture, focus or position and posted.
// A window's object then tries its message map first, its control procedure next and the default
// procedure last. Changes to what is shown mark update regions, which the message loop later
// collects as WM_PAINT, lowest window first. Handlers may destroy windows while a message is being
// sent, so a handle is looked up again with State() before its state is used after a send.
struct WndInternals {
  static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
};

using platform::gdi::Region;
using platform::ui::State;
using platform::ui::WindowState;

namespace {

// The state shared by all windows. Lists and roles (focus, active, capture) hold handles rather
// than pointers, so one that outlives its window shows up as a failed State() lookup instead of a
// dangling pointer.
struct WindowManager {
  std::unordered_map<HWND, std::unique_ptr<WindowState>> states;
  std::vector<HWND> topLevel;  // front is the top
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
  HBITMAP screen = nullptr;
  // Gathers the areas where the background may have to be redrawn. PaintDesktop takes the visible
  // top-level windows out of it before filling.
  Region desktopUpdate;  // screen coordinates
  // Both tables are keyed by the lower-case class name, so a lookup has to pass its name through
  // Lower() first.
  std::map<std::u16string, platform::ui::ClassFactory> classes;
  std::map<std::u16string, std::function<CWnd*()>> wrappers;
  // Bit 0x80 of an entry means the key is down. This table lags behind asyncKeys for as long as
  // key messages wait in the queue.
  BYTE keys[256] = {};       // as of the key messages taken so far
  BYTE asyncKeys[256] = {};  // as pressed now
  CWnd* mainWnd = nullptr;
  // The last press, which a second one may make a double click.
  struct Press {
    // Zero stands for no remembered press. It matches no button message, so the next press cannot
    // become a double click.
    UINT msg = 0;
    HWND wnd = nullptr;
    POINT at{0, 0};
    DWORD tick = 0;
  } lastPress;
};

// Made on first use and not deleted, so destructors that run while the program exits can still
// reach the tables.
WindowManager& M() {
  static WindowManager* m = new WindowManager;
  return *m;
}

std::function<void(int, int)> g_screenChanged;

std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = platform::ToLowerChar(c);
  return r;
}

// Messages being handled, innermost last (CWnd::Default uses it).
struct Dispatch {
  CWnd* wnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
// One stack for each thread. CWnd::WindowProc pushes before it dispatches and pops afterwards, so
// messages sent from inside a handler nest on top of the outer one.
thread_local std::vector<Dispatch> t_dispatch;
// Which of the WM_CTLCOLOR messages is being handled, as its distance from WM_CTLCOLORMSGBOX.
// OnWndMsg sets it because all of them share one message map entry.
thread_local UINT t_ctlColorType = 0;

// Made on first use at 240 by 320 and filled with the background colour. SetScreenSize replaces
// the bitmap and deletes the old one, so the handle must not be kept across a change of size.
HBITMAP Screen() {
  WindowManager& m = M();
  if (!m.screen) {
    m.screen = CreateBitmap(240, 320, 1, 32, nullptr);
    std::fill(m.screen->pixels.begin(), m.screen->pixels.end(), platform::gdi::ToPixel(GetSysColor(COLOR_BACKGROUND)));
  }
  return m.screen;
}

// Returns the live list, front window first: the parent's children, or the top-level windows when
// there is no parent. Code that sends messages or reorders windows while it walks the list needs a
// copy.
std::vector<HWND>& Siblings(WindowState* s) {
  if (s->parent) {
    if (WindowState* p = State(s->parent)) return p->children;
  }
  return M().topLevel;
}

// True when the window and each of its ancestors have WS_VISIBLE. A dead handle, or a chain that
// breaks before it reaches a window without a parent, counts as hidden.
bool VisibleChain(HWND h) {
  for (WindowState* s = State(h); s; s = State(s->parent)) {
    if (!(s->style & WS_VISIBLE)) return false;
    if (!s->parent) return true;
  }
  return false;
}

// The visible part of a screen rectangle that belongs to a window: clipped to
// its ancestors' client areas, less the siblings above it at every level and,
// optionally, less its own visible children.
Region VisibleRegion(HWND h, RECT r, bool clipChildren) {
  Region reg;
  if (!VisibleChain(h)) return reg;
  RECT screen{0, 0, Screen()->width, Screen()->height};
  IntersectRect(&r, &r, &screen);
  reg.Set(r);
  // Climbs from the window to its top-level window. For a button in a dialog, the first turn cuts
  // the region to the dialog's client area, and the second takes away the top-level windows above
  // the dialog.
  for (HWND cur = h; cur;) {
    WindowState* s = State(cur);
    auto& sib = Siblings(s);
    // Top-level windows always clip each other; children only with WS_CLIPSIBLINGS
    // (a dialog's group box lies over its radio buttons and lets them show).
    if (!s->parent || (s->style & WS_CLIPSIBLINGS)) {
      // The list runs from front to back, so the windows met before the current one are those that
      // lie above it.
      for (HWND o : sib) {
        if (o == cur) break;
        WindowState* os = State(o);
        if (os && (os->style & WS_VISIBLE)) reg.Subtract(platform::ui::WindowRectScreen(o));
      }
    }
    if (!s->parent) break;
    reg.Intersect(platform::ui::ClientRectScreen(s->parent));
    cur = s->parent;
  }
  if (clipChildren) {
    if (WindowState* s = State(h)) {
      for (HWND c : s->children) {
        WindowState* cs = State(c);
        // A group box paints only its frame: its parent paints what lies under it.
        bool hollow = cs && platform::EqualsNoCase(cs->className, u"BUTTON") && (cs->style & 0xF) == 0x7;
        if (cs && (cs->style & WS_VISIBLE) && !hollow) reg.Subtract(platform::ui::WindowRectScreen(c));
      }
    }
  }
  return reg;
}

void InvalidateTree(HWND h, const RECT* clientRect, bool erase, bool nc);

// Counts the changes that may give a window something to paint (an update
// region, a frame to draw, a part of the desktop): a message loop that found
// nothing to paint looks again only once this has moved on, so the wake-ups
// of a quiet program do not walk every window.
std::atomic<std::uint64_t> g_paintChanges{1};
void NotePaintChange() {
  g_paintChanges.fetch_add(1, std::memory_order_relaxed);
  // A loop waiting for its next timer paints at once.
  platform::detail::WakeQueue();
}
// The value of g_paintChanges at this thread's last fruitless search. It starts at 0 while the
// counter starts at 1, so a thread's first call does search.
thread_local std::uint64_t t_nothingToPaintAt = 0;

// Marks a screen rectangle for repainting in every window that shows part of it.
void InvalidateScreen(const RECT& r) {
  if (IsRectEmpty(&r)) return;
  WindowManager& m = M();
  NotePaintChange();
  m.desktopUpdate.Union(r);
  // A window that misses the rectangle ends the descent, because its children are clipped to it
  // and cannot show there either.
  std::function<void(HWND)> visit = [&](HWND h) {
    WindowState* s = State(h);
    if (!s || !(s->style & WS_VISIBLE)) return;
    RECT wr = platform::ui::WindowRectScreen(h), x;
    if (!IntersectRect(&x, &wr, &r)) return;
    RECT cr = platform::ui::ClientRectScreen(h);
    // The two rectangles differ when the window has a border or caption, so a window without a
    // frame is not marked for frame painting.
    if (!EqualRect(&cr, &wr)) s->ncDirty = true;
    RECT cx;
    if (IntersectRect(&cx, &cr, &r)) {
      // Update regions are kept in client coordinates. With a client area starting at screen x 10,
      // a dirty strip from 15 to 20 is stored as 5 to 10.
      OffsetRect(&cx, -cr.left, -cr.top);
      s->update.Union(cx);
      s->erase = true;
    }
    for (HWND c : s->children) visit(c);
  };
  for (HWND h : m.topLevel) visit(h);
}

// Marks part of a window, given in its client coordinates, and what its children show there. A
// null rectangle means the whole client area. Nothing is marked while the window or an ancestor is
// hidden, since showing it marks everything anyway.
void InvalidateTree(HWND h, const RECT* clientRect, bool erase, bool nc) {
  WindowState* s = State(h);
  if (!s || !VisibleChain(h)) return;
  NotePaintChange();
  RECT cr = platform::ui::ClientRectScreen(h);
  RECT full{0, 0, cr.right - cr.left, cr.bottom - cr.top};
  RECT r = clientRect ? *clientRect : full;
  RECT x;
  // The rectangle may miss the client area, or the client area may be empty. The frame can still
  // need drawing then, so its flag is set before leaving.
  if (!IntersectRect(&x, &r, &full)) {
    if (nc) s->ncDirty = true;
    return;
  }
  s->update.Union(x);
  if (erase) s->erase = true;
  if (nc) s->ncDirty = true;
  for (HWND c : s->children) {
    WindowState* cs = State(c);
    if (!cs) continue;
    RECT ix;
    if (!IntersectRect(&ix, &cs->rect, &x)) continue;
    RECT in = platform::ui::ClientInsets(cs);
    // Moves the overlap from the parent's client coordinates to the child's. For a child at left
    // 20 with a border of 1, the parent's 30 to 40 becomes 9 to 19. The recursive call clips the
    // result to the child's client area.
    OffsetRect(&ix, -(cs->rect.left + in.left), -(cs->rect.top + in.top));
    InvalidateTree(c, &ix, erase, true);
  }
}

void PaintNonClient(HWND h) {
  WindowState* s = State(h);
  if (!s) return;
  // Cleared before the early returns, so a window that has no frame or is fully covered is not
  // visited for its frame again until something marks it.
  s->ncDirty = false;
  RECT wr = platform::ui::WindowRectScreen(h);
  RECT cr = platform::ui::ClientRectScreen(h);
  if (EqualRect(&wr, &cr)) return;
  Region vis = VisibleRegion(h, wr, true);
  // Taking the client area out of the clip leaves just the frame, so the drawing below cannot
  // touch what the window painted itself.
  vis.Subtract(cr);
  if (vis.Empty()) return;
  // The origin is the window's corner rather than its client corner, so the frame is drawn in
  // coordinates that start at 0,0.
  HDC dc = platform::gdi::CreateTargetDC(Screen(), POINT{wr.left, wr.top}, vis, h);
  int w = wr.right - wr.left, hgt = wr.bottom - wr.top;
  RECT all{0, 0, w, hgt};
  bool border = (s->style & WS_BORDER) || (s->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME));
  if (border) {
    HBRUSH b = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(dc, &all, b);
    DeleteObject(b);
  }
  // WS_CAPTION consists of two bits, one of which is WS_BORDER. The comparison with the full mask
  // keeps a window that merely has a border from getting a caption.
  if ((s->style & WS_CAPTION) == WS_CAPTION) {
    int inset = border ? 1 : 0;
    // Must agree with ClientInsets. With a border and a caption height of 26, the bar covers rows
    // 1 to 26 and the client area begins at row 27.
    RECT cap{inset, inset, w - inset, inset + GetSystemMetrics(SM_CYCAPTION)};
    bool act = M().active == h;
    HBRUSH b = CreateSolidBrush(GetSysColor(act ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    FillRect(dc, &cap, b);
    DeleteObject(b);
    LOGFONTW lf{};
    lf.lfHeight = -12;
    lf.lfWeight = FW_BOLD;
    std::u16string face = u"Arial";
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    HFONT f = CreateFontIndirectW(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_CAPTIONTEXT));
    RECT tr = cap;
    tr.left += 4;
    DrawTextW(dc, s->text.c_str(), static_cast<int>(s->text.size()), &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    // The old font goes back into the context before the new one is deleted, because a font must
    // not be deleted while it is selected.
    SelectObject(dc, old);
    DeleteObject(f);
  }
  DeleteDC(dc);
}

void PaintDesktop() {
  WindowManager& m = M();
  if (m.desktopUpdate.Empty()) return;
  // Copies the region and empties the original at once. If windows cover all of it, nothing is
  // drawn and the request is still used up.
  Region reg = m.desktopUpdate;
  m.desktopUpdate.rects.clear();
  for (HWND h : m.topLevel) {
    WindowState* s = State(h);
    if (s && (s->style & WS_VISIBLE)) reg.Subtract(platform::ui::WindowRectScreen(h));
  }
  RECT screen{0, 0, Screen()->width, Screen()->height};
  reg.Intersect(screen);
  if (reg.Empty()) return;
  HDC dc = platform::gdi::CreateTargetDC(Screen(), POINT{0, 0}, reg, nullptr);
  FillRect(dc, &screen, GetSysColorBrush(COLOR_BACKGROUND));
  DeleteDC(dc);
}

// Paint order: top-level windows from the bottom up, each parent before its children.
HWND FindPaint(HWND h, HWND filter) {
  WindowState* s = State(h);
  if (!s || !(s->style & WS_VISIBLE)) return nullptr;
  // The search has a side effect: frames are painted directly on the way down, while client areas
  // are left to the WM_PAINT that the caller sends to the window returned.
  if (s->ncDirty && (!filter || filter == h)) PaintNonClient(h);
  if (!s->update.Empty() && (!filter || filter == h)) return h;
  // Children are stored front first, so walking backwards paints the lowest one first and lets the
  // upper ones draw over it.
  for (auto it = s->children.rbegin(); it != s->children.rend(); ++it)
    if (HWND f = FindPaint(*it, filter)) return f;
  return nullptr;
}

// Reports the window's current rectangle. SWP_NOMOVE and SWP_NOSIZE in the flags tell DefaultProc
// which of WM_MOVE and WM_SIZE to leave out.
void SendSized(HWND h, UINT flags) {
  WindowState* s = State(h);
  if (!s) return;
  WINDOWPOS wp{h, nullptr, s->rect.left, s->rect.top, s->rect.right - s->rect.left, s->rect.bottom - s->rect.top, flags};
  SendMessageW(h, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

// Climbs only while the window has WS_CHILD, so an owned dialog is its own top-level window. A
// dead handle gives null.
HWND TopLevelOf(HWND h) {
  WindowState* s = State(h);
  while (s && s->parent && (s->style & WS_CHILD)) s = State(s->parent);
  return s ? s->hwnd : nullptr;
}

// A window counts as its own descendant here. Only parents are followed, not owners, so a dialog
// is no descendant of the window that owns it.
bool IsDescendant(HWND ancestor, HWND h) {
  for (WindowState* s = State(h); s; s = State(s->parent))
    if (s->hwnd == ancestor) return true;
  return false;
}

void MoveInZOrder(WindowState* s, HWND insertAfter) {
  auto& sib = Siblings(s);
  auto it = std::find(sib.begin(), sib.end(), s->hwnd);
  if (it == sib.end()) return;
  // Taken out first, so the positions worked out below count the list without this window.
  sib.erase(it);
  if (insertAfter == HWND_TOPMOST) s->exStyle |= WS_EX_TOPMOST;
  if (insertAfter == HWND_NOTOPMOST) s->exStyle &= ~WS_EX_TOPMOST;
  size_t pos = 0;
  if (insertAfter == HWND_BOTTOM) {
    pos = sib.size();
  } else if (insertAfter == HWND_TOP || insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST) {
    // Above everything of its kind: topmost windows stay above the others.
    pos = 0;
    // With a topmost T above A and B, moving B to HWND_TOP gives T, B, A: the loop steps over T
    // and stops at A. Children skip this, so HWND_TOP puts them at the very front.
    if (!(s->exStyle & WS_EX_TOPMOST) && !s->parent) {
      while (pos < sib.size()) {
        WindowState* o = State(sib[pos]);
        if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
        ++pos;
      }
    }
  } else {
    auto at = std::find(sib.begin(), sib.end(), insertAfter);
    // Otherwise the window goes directly below insertAfter. If that one is not among its siblings,
    // the window goes to the front.
    pos = at == sib.end() ? 0 : static_cast<size_t>(at - sib.begin()) + 1;
  }
  sib.insert(sib.begin() + static_cast<ptrdiff_t>(std::min(pos, sib.size())), s->hwnd);
}

// Makes the top-level window around h the active one, raises it and tells both windows. Null
// leaves no window active.
void Activate(HWND h, UINT how) {
  WindowManager& m = M();
  if (h) h = TopLevelOf(h);
  if (m.active == h) return;
  HWND old = m.active;
  // Stored before any message goes out, so handlers already see the new active window and a nested
  // call for the same one returns at once.
  m.active = h;
  if (h) {
    if (WindowState* s = State(h)) {
      MoveInZOrder(s, HWND_TOP);
      // The windows it owns stay above it, in their own order.
      const std::vector<HWND> order = Siblings(s);
      // Each move puts a window at the front, so going backwards keeps the order. Of the owned
      // windows P1 above P2, P2 is raised first and P1 then lands above it again. The list is
      // copied because each move changes it.
      for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (WindowState* o = State(*it); o && o->owner == h && !o->parent) MoveInZOrder(o, HWND_TOP);
      s->ncDirty = true;
      InvalidateScreen(platform::ui::WindowRectScreen(h));
    }
  }
  if (old && IsWindow(old)) {
    // The caption's colour depends on being active, so the window losing it needs its frame
    // painted again.
    if (WindowState* os = State(old)) os->ncDirty = true;
    NotePaintChange();
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(h));
  }
  // The old window has handled its deactivation by now and may have destroyed the new one, hence
  // the check.
  if (h && IsWindow(h)) SendMessageW(h, WM_ACTIVATE, MAKEWPARAM(static_cast<WORD>(how), 0), reinterpret_cast<LPARAM>(old));
}

void ActivateNext(HWND going) {
  WindowManager& m = M();
  WindowState* gs = State(going);
  HWND next = nullptr;
  // A window that hands over activity prefers its owner, provided that one is shown and enabled.
  // Otherwise the front-most other top-level window that is visible and enabled takes over.
  if (gs && gs->owner && IsWindow(gs->owner) && IsWindowVisible(gs->owner) && IsWindowEnabled(gs->owner)) {
    next = TopLevelOf(gs->owner);
  } else {
    for (HWND t : m.topLevel) {
      WindowState* s = State(t);
      if (t != going && s && (s->style & WS_VISIBLE) && !(s->style & WS_DISABLED)) {
        next = t;
        break;
      }
    }
  }
  // Cleared first, so Activate sends no deactivation to the window that is going. If no candidate
  // was found, no window is active.
  m.active = nullptr;
  if (next) Activate(next, WA_ACTIVE);
}

// Destruction in two passes: WM_DESTROY parent first, then the handles go children first.
void SendDestroy(HWND h) {
  WindowState* s = State(h);
  if (!s || s->destroying) return;
  // Set before WM_DESTROY goes out, so a handler that destroys the window again does not cause a
  // second WM_DESTROY.
  s->destroying = true;
  SendMessageW(h, WM_DESTROY, 0, 0);
  std::vector<HWND> kids = s->children;
  for (HWND c : kids) SendDestroy(c);
}

void Finalize(HWND h, bool quiet) {
  WindowManager& m = M();
  auto it = m.states.find(h);
  if (it == m.states.end()) return;
  WindowState* s = it->second.get();
  // A copy, because each child takes itself out of this list as it goes. Children are finalized
  // with their messages even when this window goes quietly.
  std::vector<HWND> kids = s->children;
  for (HWND c : kids) Finalize(c, false);
  if (!quiet) SendMessageW(h, WM_NCDESTROY, 0, 0);
  if (m.focus == h) m.focus = nullptr;
  if (m.capture == h) m.capture = nullptr;
  auto& sib = Siblings(s);
  std::erase(sib, h);
  platform::detail::UnregisterWindow(h);
  CWnd* w = s->wnd;
  bool owns = s->ownsWnd;
  // Keeps the state alive until the end of the function although its table entry goes now. From
  // here on State(h) is null, so PostNcDestroy and the object's destructor find no window.
  std::unique_ptr<WindowState> hold = std::move(it->second);
  m.states.erase(it);
  if (w && w->m_hWnd == h) {
    // Cleared before the object is deleted or told, so ~CWnd does not try to destroy the window a
    // second time.
    w->m_hWnd = nullptr;
    if (!quiet) {
      if (owns) {
        delete w;
      } else {
        // PostNcDestroy commonly deletes the object, so nothing touches w after this call.
        WndInternals::PostNcDestroy(w);
      }
    } else if (owns) {
      delete w;
    }
  }
}

// Takes down a window with all it owns and contains. With quiet set, the window itself gets no
// WM_DESTROY, WM_NCDESTROY or PostNcDestroy and no other window is activated; ~CWnd needs this
// because its derived part is already gone.
void Destroy(HWND h, bool quiet) {
  WindowManager& m = M();
  WindowState* s = State(h);
  if (!s) return;
  // Owned windows go first.
  std::vector<HWND> owned;
  // Gathers the owned windows before destroying any, because destruction changes the table being
  // walked.
  for (auto& [hw, st] : m.states)
    if (st->owner == h && hw != h && !st->parent) owned.push_back(hw);
  for (HWND o : owned)
    if (IsWindow(o)) Destroy(o, false);
  s = State(h);
  if (!s) return;
  // Visibility, place and active state are read while the window still exists. They decide
  // afterwards what to repaint and whether another window must take over.
  bool wasVisible = VisibleChain(h);
  RECT wr = platform::ui::WindowRectScreen(h);
  bool wasActive = m.active == h;
  if (m.focus && IsDescendant(h, m.focus)) m.focus = nullptr;
  if (m.capture && IsDescendant(h, m.capture)) m.capture = nullptr;
  if (!quiet) SendDestroy(h);
  // WM_DESTROY handlers have run by now and may have finished the job themselves, so the state is
  // looked up again.
  s = State(h);
  if (!s) return;
  s->style &= ~WS_VISIBLE;
  Finalize(h, quiet);
  if (wasVisible) InvalidateScreen(wr);
  if (wasActive) {
    m.active = nullptr;
    if (!quiet) ActivateNext(h);
  }
}

// Gives the character of a key on a US layout, or 0 for a key that types none, in which case
// TranslateMessage posts no WM_CHAR. Key codes of letters are upper case: 'A' is 65, and adding 32
// gives 97, which is 'a'.
char16_t VkToChar(UINT vk, bool shift) {
  if (vk >= 'A' && vk <= 'Z') return static_cast<char16_t>(shift ? vk : vk + 32);
  // The string is indexed by the digit, so shift with 2 picks index 2, which is '@'.
  if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
  switch (vk) {
    case VK_SPACE: return u' ';
    case VK_BACK: return 8;
    case VK_RETURN: return 13;
    case VK_ESCAPE: return 27;
    case VK_TAB: return 9;
    case VK_OEM_1: return shift ? u':' : u';';
    case VK_OEM_PLUS: return shift ? u'+' : u'=';
    case VK_OEM_COMMA: return shift ? u'<' : u',';
    case VK_OEM_MINUS: return shift ? u'_' : u'-';
    case VK_OEM_PERIOD: return shift ? u'>' : u'.';
    case VK_OEM_2: return shift ? u'?' : u'/';
    case VK_OEM_3: return shift ? u'~' : u'`';
    case VK_OEM_4: return shift ? u'{' : u'[';
    case VK_OEM_5: return shift ? u'|' : u'\\';
    case VK_OEM_6: return shift ? u'}' : u']';
    case VK_OEM_7: return shift ? u'"' : u'\'';
    default: return 0;
  }
}

class CGenericWnd : public CWnd {};

// The framework object a window gets when it is made without one: of the
// control's own class, so that GetDlgItem's CWnd may be used as a CEdit ...
CWnd* NewWrapper(const std::u16string& className) {
  auto it = M().wrappers.find(Lower(className));
  if (it != M().wrappers.end()) return it->second();
  // A class without a registered wrapper gets a plain object. The caller takes ownership, and
  // passes it on to the window by setting ownsWnd.
  return new CGenericWnd;
}

}  // namespace

// ---- internals used by the rest of the window layer -------------------------------

namespace platform::ui {

// Gives null for a null handle, a destroyed window or one that has no state. The pointer survives
// changes to the table, but ends with the window itself.
WindowState* State(HWND wnd) {
  if (!wnd) return nullptr;
  auto& st = M().states;
  auto it = st.find(wnd);
  return it == st.end() ? nullptr : it->second.get();
}

// The width of the frame on each side. A window with border and caption gives 1, 27, 1, 1.
// PaintNonClient draws to the same measures, so the two have to change together.
RECT ClientInsets(const WindowState* s) {
  RECT in{0, 0, 0, 0};
  if (!s) return in;
  bool border = (s->style & WS_BORDER) || (s->exStyle & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE | WS_EX_DLGMODALFRAME));
  if (border) in = RECT{1, 1, 1, 1};
  if ((s->style & WS_CAPTION) == WS_CAPTION) in.top += GetSystemMetrics(SM_CYCAPTION);
  return in;
}

// The shown windows, one a line: top-level windows from the top of the
// z-order down, each followed by its parts and its shown children (indented
// by depth): "<class> <id> <left>,<top>,<right>,<bottom> <text>" in screen
// coordinates, with "*" before the class of the active window. A part's
// class is its kind ("MenuItem" ...).
std::string DescribeShownWindows() {
  std::string out;
  auto line = [&](int depth, bool active, const std::string& kind, UINT id, const RECT& r, const std::u16string& text) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    if (active) out += '*';
    out += kind + ' ' + std::to_string(id) + ' ' + std::to_string(r.left) + ',' + std::to_string(r.top) + ',' +
           std::to_string(r.right) + ',' + std::to_string(r.bottom) + ' ';
    // Line breaks in a caption become spaces, because a reader of the list relies on one line for
    // each item.
    for (char16_t c : text) out += platform::ToUtf8(std::u16string_view(c == u'\n' || c == u'\r' ? u" " : &c, 1));
    out += '\n';
  };
  std::function<void(HWND, int)> visit = [&](HWND h, int depth) {
    WindowState* s = State(h);
    // A hidden window ends the descent, so its children are left out even if they have WS_VISIBLE
    // themselves.
    if (!s || !(s->style & WS_VISIBLE)) return;
    line(depth, h == M().active, platform::ToUtf8(s->className), s->id, WindowRectScreen(h), s->text);
    const RECT client = ClientRectScreen(h);
    if (s->proc) {
      for (ShownPart& part : s->proc->Parts(h)) {
        // Parts come in client coordinates, whether from the control procedure or from the
        // window's object, and are moved to the screen here.
        OffsetRect(&part.rect, client.left, client.top);
        line(depth + 1, false, part.kind, part.id, part.rect, part.text);
      }
    }
    if (s->wnd) {
      for (CWnd::ShownPart& part : s->wnd->GetShownParts()) {
        OffsetRect(&part.rect, client.left, client.top);
        line(depth + 1, false, part.kind, part.id, part.rect, std::u16string(part.text.GetString()));
      }
    }
    for (HWND c : s->children) visit(c, depth + 1);
  };
  for (HWND h : M().topLevel) visit(h, 0);
  return out;
}

RECT WindowRectScreen(HWND wnd) {
  WindowState* s = State(wnd);
  if (!s) return RECT{0, 0, 0, 0};
  RECT r = s->rect;
  // A child's rectangle is relative to its parent's client area, so this function and
  // ClientRectScreen call each other up to the top-level window, whose rectangle is already in
  // screen coordinates.
  if (s->parent) {
    RECT pc = ClientRectScreen(s->parent);
    OffsetRect(&r, pc.left, pc.top);
  }
  return r;
}

RECT ClientRectScreen(HWND wnd) {
  WindowState* s = State(wnd);
  if (!s) return RECT{0, 0, 0, 0};
  RECT r = WindowRectScreen(wnd);
  RECT in = ClientInsets(s);
  r.left += in.left;
  r.top += in.top;
  r.right -= in.right;
  r.bottom -= in.bottom;
  // A window smaller than its frame gets an empty client area rather than an inverted one. A
  // window from x 10 to 11 with borders would give 11 to 10, and becomes 11 to 11.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

void RegisterWindowClass(const std::u16string& name, ClassFactory factory) { M().classes[Lower(name)] = std::move(factory); }

void RegisterWrapperClass(const std::u16string& name, std::function<CWnd*()> factory) {
  M().wrappers[Lower(name)] = std::move(factory);
}

void EnsureStandardClasses() {
  static bool done = false;
  if (done) return;
  // Set before the registration, so a nested call that reaches this function returns at once.
  done = true;
  RegisterStandardControls();
}

void NotifyParent(HWND control, UINT code) {
  WindowState* s = State(control);
  if (!s || !s->parent) return;
  // The low word carries the control's id and the high word the notification code, which is how
  // OnCommand matches message map entries.
  SendMessageW(s->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(s->id), static_cast<WORD>(code)),
               reinterpret_cast<LPARAM>(control));
}

// Fills in the header and returns the parent's answer. The header may be the first member of a
// larger structure, which the parent reaches through the same pointer; it has to live until the
// send returns.
LRESULT NotifyParent(HWND control, NMHDR* header, UINT code) {
  WindowState* s = State(control);
  if (!s || !s->parent) return 0;
  header->hwndFrom = control;
  header->idFrom = s->id;
  header->code = code;
  return SendMessageW(s->parent, WM_NOTIFY, s->id, reinterpret_cast<LPARAM>(header));
}

HBRUSH ControlColors(HWND control, HDC dc, UINT msg) {
  WindowState* s = State(control);
  HWND parent = s ? s->parent : nullptr;
  // The parent chooses the colours of its controls by setting them in the context and returning a
  // brush. A window without a parent asks the default procedure, and an answer of 0 falls back to
  // the window colour.
  LRESULT r = parent ? SendMessageW(parent, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control))
                     : DefaultProc(control, msg, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
  return r ? reinterpret_cast<HBRUSH>(r) : GetSysColorBrush(COLOR_WINDOW);
}

HFONT WindowFont(HWND wnd) {
  WindowState* s = State(wnd);
  return s && s->font ? s->font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
}

// There is one hook; setting another replaces it. SetScreenSize calls it with the new size after
// the screen has been marked for repainting.
void SetScreenChangedHook(std::function<void(int, int)> hook) { g_screenChanged = std::move(hook); }

// Commands that a push button, a menu, a command bar or a tool panel sent and
// that reached the default procedure: no window's code took them.
std::vector<std::string>& UnhandledCommands() {
  static std::vector<std::string> noted;
  return noted;
}

// A click of a push button or a command (code 0) that no window handled is
// noted; a check box's or a radio button's click is one the dialog may read
// later, and other notifications are news a window may ignore.
void NoteUnhandledCommand(HWND h, WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) != 0) return;
  const UINT id = LOWORD(wParam);
  HWND from = reinterpret_cast<HWND>(lParam);
  // A command without a control handle may still belong to a button, so the id is tried among the
  // window's children. If none has it, the note names the command alone.
  if (!from) from = GetDlgItem(h, static_cast<int>(id));
  std::u16string source;
  if (WindowState* c = State(from)) {
    if (!platform::EqualsNoCase(c->className, u"BUTTON")) return;
    const DWORD kind = c->style & BS_TYPEMASK;
    if (kind != BS_PUSHBUTTON && kind != BS_DEFPUSHBUTTON && kind != BS_OWNERDRAW) return;
    source = u" from the button \"" + c->text + u"\"";
  }
  WindowState* s = State(h);
  std::u16string window = s ? s->className : u"?";
  if (s && !s->text.empty()) window += u" \"" + s->text + u"\"";
  UnhandledCommands().push_back("command " + std::to_string(id) + platform::ToUtf8(source) + " to " +
                                platform::ToUtf8(window) + ": no window handled it");
}

// The last stop for a message that neither the message map nor the control's own procedure took. A
// dead handle gives 0.
LRESULT DefaultProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowState* s = State(h);
  if (!s) return 0;
  switch (msg) {
    case WM_COMMAND: NoteUnhandledCommand(h, wParam, lParam); return 0;
    case WM_SETTEXT: {
      auto* text = reinterpret_cast<LPCWSTR>(lParam);
      s->text = text ? text : u"";
      // The text is part of the caption bar, which lies outside the client area, so the frame
      // needs marking as well.
      if ((s->style & WS_CAPTION) == WS_CAPTION) s->ncDirty = true;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!buf || wParam == 0) return 0;
      // The buffer size includes the closing zero. With room for 5 and the text "Hello!", 4
      // characters and the zero are written and 4 is returned.
      size_t n = std::min(static_cast<size_t>(wParam) - 1, s->text.size());
      std::memcpy(buf, s->text.data(), n * sizeof(char16_t));
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(s->text.size());
    case WM_SETFONT:
      // The handle is stored, not the font itself, so the font has to live as long as the window
      // uses it. With a null handle, WindowFont falls back to the default GUI font.
      s->font = reinterpret_cast<HFONT>(wParam);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETICON: {
      HICON old = wParam == ICON_BIG ? s->iconBig : s->iconSmall;
      (wParam == ICON_BIG ? s->iconBig : s->iconSmall) = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? s->iconBig : s->iconSmall);
    case WM_CLOSE: DestroyWindow(h); return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The pair is needed even though nothing is drawn in between: BeginPaint uses up the region
      // to be painted and has the background erased.
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(h, &r);
      HBRUSH b = ControlColors(h, reinterpret_cast<HDC>(wParam), WM_CTLCOLORDLG);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
      SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    // WM_MOVE and WM_SIZE come from here. A window that handles WM_WINDOWPOSCHANGED without
    // calling the default gets neither of them.
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (wp && !(wp->flags & SWP_NOMOVE)) SendMessageW(h, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(wp->x), static_cast<WORD>(wp->y)));
      if (wp && !(wp->flags & SWP_NOSIZE)) {
        RECT cr;
        GetClientRect(h, &cr);
        SendMessageW(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(cr.right), static_cast<WORD>(cr.bottom)));
      }
      return 0;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) {
        HWND f = M().focus;
        // A focus already inside the window is left alone. SetFocus depends on this: it stores the
        // new focus before it activates the top-level window.
        if (!f || !IsDescendant(h, f)) SetFocus(h);
      }
      return 0;
    case WM_CANCELMODE:
      if (M().capture == h) ReleaseCapture();
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM: return 0;
    case WM_MOUSEWHEEL:
      // A child that does not scroll hands the turn to its parent.
      if ((s->style & WS_CHILD) && s->parent) return SendMessageW(s->parent, msg, wParam, lParam);
      return 0;
    default: return 0;
  }
}

UINT ClassStyleOf(const std::u16string& className) {
  // What AfxRegisterWndClass named after its style.
  if (className.size() > 4 && Lower(className.substr(0, 4)) == u"afx:") {
    UINT style = 0;
    for (size_t i = 4; i < className.size(); ++i) {
      const char16_t c = className[i];
      const int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
      if (digit < 0) return 0;
      style = style * 16 + static_cast<UINT>(digit);
    }
    return style;
  }
  // The standard classes that take double clicks: each handles the second
  // press of a double click as a press of its own (and may do more).
  static const char16_t* const kDoubleClickClasses[] = {u"button",        u"edit",          u"static",
                                                        u"listbox",       u"combobox",      u"combolbox",
                                                        u"syslistview32", u"systreeview32", u"#32770"};
  const std::u16string lower = Lower(className);
  for (const char16_t* name : kDoubleClickClasses)
    if (lower == name) return CS_DBLCLKS;
  return 0;
}

UINT ClassStyle(HWND wnd) {
  WindowState* s = State(wnd);
  return s ? ClassStyleOf(s->className) : 0;
}

// A press becomes a double click as the device's window system makes one: the
// second press of the same button on the same window, within the double-click
// time and the double-click rectangle around the first, when the window's
// class asks for double clicks (CS_DBLCLKS); the press after a double click
// starts afresh. Any other window gets a plain press.
UINT PressOrDoubleClick(UINT msg, HWND target, POINT pt) {
  WindowManager::Press& last = M().lastPress;
  const UINT doubleMsg = msg == WM_LBUTTONDOWN ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
  const DWORD now = GetTickCount();
  // The subtraction is unsigned, so it still holds when the tick count wraps round. The metrics of
  // 8 allow 4 pixels either way, and a gap of exactly 500 ms still counts.
  const bool second = last.msg == msg && last.wnd == target && now - last.tick <= GetDoubleClickTime() &&
                      std::abs(pt.x - last.at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                      std::abs(pt.y - last.at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
  if (second && (ClassStyle(target) & CS_DBLCLKS)) {
    last = WindowManager::Press{};
    return doubleMsg;
  }
  // Any press that did not complete a double click is remembered as the possible first half of the
  // next one.
  last = WindowManager::Press{msg, target, pt, now};
  return msg;
}

// Finds the window for a mouse event, activates its top-level window on a press and posts the
// message. False means that no window was there or that it is disabled.
bool InjectMouse(UINT msg, POINT pt, UINT keyFlags) {
  WindowManager& m = M();
  // Captured input goes to the capturing window wherever the pointer is, and then neither the
  // enabled check nor the activation below applies.
  HWND target = m.capture ? m.capture : WindowFromPoint(pt);
  if (!target) return false;
  HWND top = TopLevelOf(target);
  if (!m.capture) {
    if (!IsWindowEnabled(target) || (top && !IsWindowEnabled(top))) {
      if (msg == WM_LBUTTONDOWN) MessageBeep(0);
      return false;
    }
  }
  if (!m.capture && (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_LBUTTONDBLCLK) && top &&
      m.active != top) {
    WindowState* ts = State(top);
    // Activation sends its messages right away while the press is just posted, so the window is
    // active before it handles the press.
    if (ts && !(ts->exStyle & 0x08000000 /* WS_EX_NOACTIVATE */)) Activate(top, WA_CLICKACTIVE);
  }
  if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN) msg = PressOrDoubleClick(msg, target, pt);
  POINT c = pt;
  ScreenToClient(target, &c);
  // Coordinates are packed as 16-bit words and can be negative while the mouse is captured: -3
  // travels as 0xFFFD, so a receiver has to read the words as signed.
  PostMessageW(target, msg, keyFlags, MAKELPARAM(static_cast<WORD>(c.x), static_cast<WORD>(c.y)));
  return true;
}

void InjectWheel(POINT pt, int delta) {
  WindowManager& m = M();
  // The wheel goes to the capturing window, then to the one with the focus, and to the one under
  // the pointer only if neither exists. Unlike the other mouse messages, it carries screen
  // coordinates.
  HWND target = m.capture ? m.capture : (m.focus ? m.focus : WindowFromPoint(pt));
  if (!target) return;
  PostMessageW(target, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))),
               MAKELPARAM(static_cast<WORD>(pt.x), static_cast<WORD>(pt.y)));
}

void InjectKey(UINT msg, UINT vk) {
  WindowManager& m = M();
  // Noted even when no window takes the key, since this table shows what is pressed now rather
  // than what has been handled.
  m.asyncKeys[vk & 0xff] = msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN ? 0x80 : 0;
  // An open pop-up menu gets the keys before the focused window does. Without either, they go to
  // the active window.
  HWND target = TrackedPopupMenu();
  if (!target) target = m.focus ? m.focus : m.active;
  if (!target) return;
  // The low part is a repeat count of 1. Bits 30 and 31 are set for a release, and bit 29 for the
  // system key messages.
  LPARAM lp = 1 | (msg == WM_KEYUP || msg == WM_SYSKEYUP ? static_cast<LPARAM>(0xC0000000u) : 0) |
              (msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP ? static_cast<LPARAM>(0x20000000) : 0);
  PostMessageW(target, msg, vk, lp);
}

// Posts the character directly, without a key press, so the shift state and the key tables play no
// part and characters outside the key table can be typed.
void InjectChar(char16_t ch) {
  WindowManager& m = M();
  HWND target = TrackedPopupMenu();
  if (!target) target = m.focus ? m.focus : m.active;
  if (target) PostMessageW(target, WM_CHAR, ch, 1);
}

}  // namespace platform::ui

using namespace platform::ui;

namespace platform::detail {

HWND TakePaintWindow(HWND filter, bool remove) {
  // Read before the search. A change that arrives during it makes the counter differ from the
  // value stored below, so the next call looks again.
  const std::uint64_t changes = g_paintChanges.load(std::memory_order_relaxed);
  if (changes == t_nothingToPaintAt) return nullptr;
  WindowManager& m = M();
  if (!filter) PaintDesktop();
  std::vector<HWND> order(m.topLevel.rbegin(), m.topLevel.rend());
  for (HWND t : order) {
    // Each thread paints its own windows.
    if (!IsCallingThreadWindow(t)) continue;
    HWND h = FindPaint(t, filter);
    if (!h) continue;
    // Moves the region from update to painting, where BeginPaint picks it up. Anything invalidated
    // while the window paints collects in update and leads to another WM_PAINT. Without remove,
    // the window is merely reported.
    if (remove) {
      WindowState* s = State(h);
      for (auto& r : s->update.rects) s->painting.Union(r);
      s->paintingErase = s->paintingErase || s->erase;
      s->update.rects.clear();
      s->erase = false;
    }
    return h;
  }
  // Only a search over all of the thread's windows proves that there is nothing to paint; one
  // limited to a single window may have passed others by.
  if (!filter) t_nothingToPaintAt = changes;
  return nullptr;
}

}  // namespace platform::detail

// ---- free functions -------------------------------------------------------------------

int GetSystemMetrics(int index) {
  HBITMAP s = Screen();
  switch (index) {
    case SM_CXSCREEN: return s->width;
    case SM_CYSCREEN: return s->height;
    case SM_CXFULLSCREEN: return s->width;
    case SM_CYFULLSCREEN: return s->height - 26;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 13;
    case SM_CYCAPTION: return 26;
    case SM_CYMENU: return 26;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXEDGE:
    case SM_CYEDGE:
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 2;
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 8;
    default: return 0;
  }
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU idOrMenu, HINSTANCE, LPVOID) {
  // A window made by this call has no object of the caller's, so one is made to suit its class and
  // the window then owns it.
  EnsureStandardClasses();
  CWnd* w = NewWrapper(className ? className : u"");
  if (!w->CreateEx(exStyle, className, windowName, style, x, y, cx, cy, parent,
                   reinterpret_cast<UINT_PTR>(idOrMenu))) {
    delete w;
    return nullptr;
  }
  // Set only after success. Until then this function is the owner, and a refused creation deletes
  // the object just once, above.
  if (WindowState* s = State(w->m_hWnd)) s->ownsWnd = true;
  return w->m_hWnd;
}

LRESULT DefWindowProcW(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WindowState* s = State(wnd);
  // The control's built-in behaviour comes before the general default, so a message that an object
  // does not handle still makes a button act as a button.
  if (s && s->proc) return s->proc->Proc(wnd, msg, wParam, lParam);
  return DefaultProc(wnd, msg, wParam, lParam);
}

BOOL DestroyWindow(HWND wnd) {
  CWnd* w = CWnd::FromHandle(wnd);
  return w ? w->DestroyWindow() : FALSE;
}

HWND GetParent(HWND wnd) {
  WindowState* s = State(wnd);
  if (!s) return nullptr;
  return s->parent ? s->parent : s->owner;
}

HWND GetWindow(HWND wnd, UINT cmd) {
  WindowState* s = State(wnd);
  if (!s) return nullptr;
  // The first child is the top-most one. The sibling commands below go by the same order, so
  // GW_HWNDNEXT steps to the window underneath.
  if (cmd == GW_CHILD) return s->children.empty() ? nullptr : s->children.front();
  if (cmd == GW_OWNER) return s->owner;
  auto& sib = Siblings(s);
  auto it = std::find(sib.begin(), sib.end(), wnd);
  if (it == sib.end()) return nullptr;
  switch (cmd) {
    case GW_HWNDFIRST: return sib.front();
    case GW_HWNDLAST: return sib.back();
    case GW_HWNDNEXT: return (it + 1) == sib.end() ? nullptr : *(it + 1);
    case GW_HWNDPREV: return it == sib.begin() ? nullptr : *(it - 1);
    default: return nullptr;
  }
}

HWND GetDlgItem(HWND dialog, int id) {
  WindowState* s = State(dialog);
  if (!s) return nullptr;
  // Looks at direct children only. If several share an id, the one highest in the order is found.
  for (HWND c : s->children) {
    WindowState* cs = State(c);
    if (cs && static_cast<int>(cs->id) == id) return c;
  }
  return nullptr;
}

int GetDlgCtrlID(HWND wnd) {
  WindowState* s = State(wnd);
  return s ? static_cast<int>(s->id) : 0;
}

HWND GetFocus() { return M().focus; }

// Moves the focus and returns the window that had it. A dead or disabled window is refused with
// null; passing null takes the focus away without changing the active window.
HWND SetFocus(HWND wnd) {
  WindowManager& m = M();
  if (wnd && !IsWindow(wnd)) return nullptr;
  if (wnd && !IsWindowEnabled(wnd)) return nullptr;
  HWND old = m.focus;
  if (old == wnd) return old;
  if (wnd) {
    HWND top = TopLevelOf(wnd);
    if (m.active != top) {
      m.focus = wnd;  // activation must not move the focus elsewhere
      Activate(top, WA_ACTIVE);
      // A handler of the activation may have put the focus elsewhere, and its choice stands.
      if (m.focus != wnd) return old;
    }
  }
  m.focus = wnd;
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(wnd), 0);
  // The window losing the focus has just been told and may have moved it again, so the new one is
  // told only if it still has it.
  if (wnd && IsWindow(wnd) && m.focus == wnd) SendMessageW(wnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetActiveWindow() { return M().active; }

HWND GetLastActivePopup(HWND wnd) {
  HWND top = TopLevelOf(wnd);
  HWND active = M().active;
  if (!top || !active || active == top || !IsWindowVisible(active)) return top;
  // Follows the owners upwards. If a main window owns a dialog that owns the active message box,
  // asking for the main window finds the box through the dialog.
  for (WindowState* s = State(active); s; s = State(s->owner))
    if (s->owner == top) return active;
  return top;
}

HWND SetActiveWindow(HWND wnd) {
  HWND old = M().active;
  if (wnd && !IsWindow(wnd)) return nullptr;
  Activate(wnd, WA_ACTIVE);
  return old;
}

BOOL SetForegroundWindow(HWND wnd) { return IsWindow(wnd) ? (SetActiveWindow(wnd), TRUE) : FALSE; }
HWND GetForegroundWindow() { return M().active; }
HWND GetCapture() { return M().capture; }

HWND SetCapture(HWND wnd) {
  WindowManager& m = M();
  HWND old = m.capture;
  if (!IsWindow(wnd)) return old;
  // Stored before the old window is told, so its WM_CAPTURECHANGED handler already sees the new
  // holder.
  m.capture = wnd;
  if (old && old != wnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(wnd));
  return old;
}

BOOL ReleaseCapture() {
  WindowManager& m = M();
  HWND old = m.capture;
  m.capture = nullptr;
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

// Shows or hides a window and returns whether it was visible before, going by its own style and
// not by its ancestors.
BOOL ShowWindow(HWND wnd, int cmd) {
  WindowState* s = State(wnd);
  if (!s) return FALSE;
  bool was = (s->style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!was) return FALSE;
    SendMessageW(wnd, WM_SHOWWINDOW, FALSE, 0);
    // The handler of WM_SHOWWINDOW may have destroyed the window, so its state is fetched afresh.
    // The showing branch does the same.
    s = State(wnd);
    if (!s) return TRUE;
    RECT wr = WindowRectScreen(wnd);
    // Read before the style changes, because afterwards the window would count as hidden and the
    // area it uncovers would not be repainted.
    bool vis = VisibleChain(wnd);
    s->style &= ~WS_VISIBLE;
    WindowManager& m = M();
    if (m.focus && IsDescendant(wnd, m.focus)) SetFocus(s->parent && (s->style & WS_CHILD) ? nullptr : nullptr);
    if (m.capture && IsDescendant(wnd, m.capture)) ReleaseCapture();
    if (vis) InvalidateScreen(wr);
    if (m.active == wnd) ActivateNext(wnd);
    return TRUE;
  }
  if (!was) {
    SendMessageW(wnd, WM_SHOWWINDOW, TRUE, 0);
    s = State(wnd);
    if (!s) return FALSE;
    s->style |= WS_VISIBLE;
    InvalidateTree(wnd, nullptr, true, true);
  }
  // Showing a window that is already visible still activates it, unless the command is one of
  // these or the window is a child.
  bool activate = cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_MINIMIZE;
  if (activate && !(s->style & WS_CHILD)) Activate(wnd, WA_ACTIVE);
  return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND wnd) { return VisibleChain(wnd) ? TRUE : FALSE; }

BOOL EnableWindow(HWND wnd, BOOL enable) {
  WindowState* s = State(wnd);
  if (!s) return FALSE;
  bool wasDisabled = (s->style & WS_DISABLED) != 0;
  // Already in the wanted state: no message is sent and nothing is repainted. The result tells
  // whether the window was disabled before the call.
  if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
  if (enable) {
    s->style &= ~WS_DISABLED;
  } else {
    s->style |= WS_DISABLED;
    WindowManager& m = M();
    // A disabled window must not keep the keyboard or the mouse, and neither may a window inside
    // it.
    if (m.focus && IsDescendant(wnd, m.focus)) SetFocus(nullptr);
    if (m.capture && IsDescendant(wnd, m.capture)) ReleaseCapture();
  }
  SendMessageW(wnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  InvalidateRect(wnd, nullptr, TRUE);
  return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND wnd) {
  WindowState* s = State(wnd);
  return s && !(s->style & WS_DISABLED) ? TRUE : FALSE;
}

// Moves, sizes, reorders, shows or hides in one step. Repainting, activation and messages follow
// only after the new state is stored in full.
BOOL SetWindowPos(HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  WindowState* s = State(wnd);
  if (!s) return FALSE;
  // Taken before anything changes, because the area the window leaves has to be repainted in the
  // windows below it.
  RECT oldScreen = WindowRectScreen(wnd);
  bool wasVisible = VisibleChain(wnd);
  RECT r = s->rect;
  if (!(flags & SWP_NOMOVE)) {
    int w = r.right - r.left, h = r.bottom - r.top;
    r = RECT{x, y, x + w, y + h};
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  bool moved = r.left != s->rect.left || r.top != s->rect.top;
  bool sized = (r.right - r.left) != (s->rect.right - s->rect.left) || (r.bottom - r.top) != (s->rect.bottom - s->rect.top);
  s->rect = r;
  bool zChanged = false;
  if (!(flags & SWP_NOZORDER)) {
    auto& sib = Siblings(s);
    // The order is compared before and after, so a window that is already in its place causes no
    // repainting.
    std::vector<HWND> before = sib;
    DWORD exBefore = s->exStyle;
    MoveInZOrder(s, insertAfter);
    zChanged = before != sib || exBefore != s->exStyle;
  }
  if (flags & SWP_SHOWWINDOW) s->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) s->style &= ~WS_VISIBLE;
  bool nowVisible = VisibleChain(wnd);
  if (wasVisible != nowVisible) NotePaintChange();
  if (!(flags & SWP_NOREDRAW) && (moved || sized || zChanged || wasVisible != nowVisible || (flags & SWP_FRAMECHANGED))) {
    // The old place is marked on the screen for whatever appears there, the new place in the
    // window itself. For a window that stayed where it was the two overlap, and the regions merge.
    if (wasVisible) InvalidateScreen(oldScreen);
    if (nowVisible) InvalidateTree(wnd, nullptr, true, true);
  }
  if (!(flags & SWP_NOACTIVATE) && nowVisible && !(s->style & WS_CHILD)) Activate(wnd, WA_ACTIVE);
  UINT sent = flags;
  // What did not change is masked out, so a call that moves a window without giving it a new size
  // leads to WM_MOVE but not WM_SIZE.
  if (!moved) sent |= SWP_NOMOVE;
  if (!sized) sent |= SWP_NOSIZE;
  SendSized(wnd, sent);
  return TRUE;
}

BOOL MoveWindow(HWND wnd, int x, int y, int cx, int cy, BOOL repaint) {
  return SetWindowPos(wnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL GetWindowRect(HWND wnd, RECT* r) {
  if (!r || !State(wnd)) return FALSE;
  *r = WindowRectScreen(wnd);
  return TRUE;
}

BOOL GetClientRect(HWND wnd, RECT* r) {
  if (!r || !State(wnd)) return FALSE;
  RECT c = ClientRectScreen(wnd);
  *r = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

BOOL ClientToScreen(HWND wnd, POINT* p) {
  if (!p || !State(wnd)) return FALSE;
  RECT c = ClientRectScreen(wnd);
  p->x += c.left;
  p->y += c.top;
  return TRUE;
}

BOOL ScreenToClient(HWND wnd, POINT* p) {
  if (!p || !State(wnd)) return FALSE;
  RECT c = ClientRectScreen(wnd);
  p->x -= c.left;
  p->y -= c.top;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, POINT* pts, UINT count) {
  RECT a = from ? ClientRectScreen(from) : RECT{0, 0, 0, 0};
  RECT b = to ? ClientRectScreen(to) : RECT{0, 0, 0, 0};
  // A null handle means the screen, whose origin is 0,0. From a client area at 50,60 to one at
  // 10,20, each point moves by 40,40.
  int dx = a.left - b.left, dy = a.top - b.top;
  for (UINT i = 0; i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL InvalidateRect(HWND wnd, const RECT* r, BOOL erase) {
  // Without a window the whole screen is marked, desktop and frames included. With one, leaving
  // out the rectangle marks its frame as well.
  if (!wnd) {
    RECT all{0, 0, Screen()->width, Screen()->height};
    InvalidateScreen(all);
    return TRUE;
  }
  if (!State(wnd)) return FALSE;
  InvalidateTree(wnd, r, erase != 0, r == nullptr);
  platform::detail::WakeQueue();
  return TRUE;
}

BOOL ValidateRect(HWND wnd, const RECT* r) {
  WindowState* s = State(wnd);
  if (!s) return FALSE;
  // Takes back pending requests for the client area. A frame marked for painting stays marked, and
  // so does a region already handed over for a WM_PAINT.
  if (!r) s->update.rects.clear();
  else s->update.Subtract(*r);
  return TRUE;
}

// Paints a window and its children now, without waiting for the message loop. Each WM_PAINT has
// been handled when this returns.
BOOL UpdateWindow(HWND wnd) {
  std::function<void(HWND)> paint = [&](HWND h) {
    WindowState* s = State(h);
    if (!s || !(s->style & WS_VISIBLE)) return;
    if (s->ncDirty) PaintNonClient(h);
    if (!s->update.Empty()) {
      // The same hand-over as in TakePaintWindow, since BeginPaint expects the region in painting.
      for (auto& rr : s->update.rects) s->painting.Union(rr);
      s->paintingErase = s->paintingErase || s->erase;
      s->update.rects.clear();
      s->erase = false;
      SendMessageW(h, WM_PAINT, 0, 0);
      // Painting runs the window's own code, which may destroy the window, so the state is fetched
      // again before the children are listed.
      if ((s = State(h)) == nullptr) return;
    }
    std::vector<HWND> kids(s->children.rbegin(), s->children.rend());
    for (HWND c : kids) paint(c);
  };
  if (!State(wnd)) return FALSE;
  paint(wnd);
  return TRUE;
}

BOOL RedrawWindow(HWND wnd, const RECT* r, HRGN, UINT flags) {
  if (flags & RDW_INVALIDATE) InvalidateRect(wnd, r, (flags & RDW_ERASE) ? TRUE : FALSE);
  if (flags & RDW_UPDATENOW) UpdateWindow(wnd);
  return TRUE;
}

BOOL GetUpdateRect(HWND wnd, RECT* r, BOOL) {
  WindowState* s = State(wnd);
  if (!s) return FALSE;
  RECT b = s->update.Bounds();
  if (r) *r = b;
  return !s->update.Empty();
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  if (!proc) return FALSE;
  // Walks a copy and skips handles that have lost their state, so the callback may destroy windows
  // as it goes.
  std::vector<HWND> order = M().topLevel;
  for (HWND h : order)
    if (State(h) && !proc(h, lParam)) break;
  return TRUE;
}

HWND ChildWindowFromPoint(HWND parent, POINT client) {
  WindowState* s = State(parent);
  if (!s) return nullptr;
  // Goes by place and visibility alone, so group boxes, labels and disabled controls are found
  // too, unlike in the stylus search below. The parent itself is the answer when no child lies
  // there.
  for (HWND c : s->children) {
    WindowState* cs = State(c);
    if (cs && (cs->style & WS_VISIBLE) && PtInRect(&cs->rect, client)) return c;
  }
  return parent;
}

namespace {
// Group boxes and static controls without SS_NOTIFY let the stylus through to
// what lies under them, as on the device.
bool TransparentToStylus(WindowState* s) {
  if (platform::EqualsNoCase(s->className, u"STATIC")) return !(s->style & SS_NOTIFY);
  if (platform::EqualsNoCase(s->className, u"BUTTON")) return (s->style & BS_TYPEMASK) == BS_GROUPBOX;
  return false;
}

// Finds the child that takes a tap. A tap where only labels or group boxes lie gives the parent,
// while a button inside a group box is found whichever of the two comes first.
HWND StylusChild(HWND parent, POINT client) {
  WindowState* s = State(parent);
  if (!s) return nullptr;
  HWND transparent = nullptr;
  for (HWND c : s->children) {
    WindowState* cs = State(c);
    if (!cs || !(cs->style & WS_VISIBLE) || !PtInRect(&cs->rect, client)) continue;
    if (TransparentToStylus(cs)) {
      if (!transparent) transparent = c;
      continue;
    }
    return c;
  }
  (void)transparent;
  return parent;
}
}  // namespace

HWND WindowFromPoint(POINT p) {
  WindowManager& m = M();
  // The first visible top-level window that contains the point decides. From there the search goes
  // down one level at a time until no child takes the point.
  for (HWND t : m.topLevel) {
    WindowState* s = State(t);
    if (!s || !(s->style & WS_VISIBLE)) continue;
    RECT wr = WindowRectScreen(t);
    if (!PtInRect(&wr, p)) continue;
    HWND cur = t;
    for (;;) {
      RECT cr = ClientRectScreen(cur);
      // The point is on the border or the caption, where no child can lie.
      if (!PtInRect(&cr, p)) return cur;
      POINT c{p.x - cr.left, p.y - cr.top};
      HWND child = StylusChild(cur, c);
      if (!child || child == cur) return cur;
      cur = child;
    }
  }
  return nullptr;
}

BOOL SetWindowTextW(HWND wnd, LPCWSTR text) {
  // Sent as a message rather than stored here, so the window's own handler and its control
  // procedure get to see the new text.
  return IsWindow(wnd) ? static_cast<BOOL>(SendMessageW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text))) : FALSE;
}

int GetWindowTextW(HWND wnd, LPWSTR buffer, int max) {
  if (!IsWindow(wnd) || max <= 0) return 0;
  return static_cast<int>(SendMessageW(wnd, WM_GETTEXT, static_cast<WPARAM>(max), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthW(HWND wnd) {
  return IsWindow(wnd) ? static_cast<int>(SendMessageW(wnd, WM_GETTEXTLENGTH, 0, 0)) : 0;
}

LONG GetWindowLongW(HWND wnd, int index) {
  WindowState* s = State(wnd);
  if (!s) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<LONG>(s->style);
    case GWL_EXSTYLE: return static_cast<LONG>(s->exStyle);
    case GWL_ID: return static_cast<LONG>(s->id);
    default: return 0;
  }
}

LONG SetWindowLongW(HWND wnd, int index, LONG value) {
  WindowState* s = State(wnd);
  if (!s) return 0;
  LONG old = GetWindowLongW(wnd, index);
  switch (index) {
    case GWL_STYLE: {
      bool vis = (s->style & WS_VISIBLE) != 0;
      s->style = static_cast<DWORD>(value);
      if (vis != ((s->style & WS_VISIBLE) != 0)) {
        // Puts the visible bit back as it was, because ShowWindow does nothing about visibility
        // unless it finds a difference. ShowWindow then makes the change with its messages and
        // repainting, and without activating the window.
        s->style ^= WS_VISIBLE;
        ShowWindow(wnd, vis ? SW_HIDE : SW_SHOWNA);
      }
      break;
    }
    case GWL_EXSTYLE: s->exStyle = static_cast<DWORD>(value); break;
    case GWL_ID: s->id = static_cast<UINT>(value); break;
    default: break;
  }
  return old;
}

int GetClassNameW(HWND wnd, LPWSTR buffer, int max) {
  WindowState* s = State(wnd);
  if (!s || !buffer || max <= 0) return 0;
  size_t n = std::min(s->className.size(), static_cast<size_t>(max - 1));
  std::copy(s->className.begin(), s->className.begin() + static_cast<ptrdiff_t>(n), buffer);
  buffer[n] = 0;
  return static_cast<int>(n);
}

BOOL IsChild(HWND parent, HWND wnd) { return wnd != parent && IsDescendant(parent, wnd) ? TRUE : FALSE; }

void keybd_event(BYTE vk, BYTE, DWORD flags, ULONG_PTR) {
  InjectKey((flags & KEYEVENTF_KEYUP) ? WM_KEYUP : WM_KEYDOWN, vk);
}

// The value 0x8000 is negative in a SHORT, so callers may test either the bit or the sign. The
// toggle state of a key is not reported.
SHORT GetKeyState(int vk) { return static_cast<SHORT>((M().keys[vk & 0xff] & 0x80) ? 0x8000 : 0); }
SHORT GetAsyncKeyState(int vk) { return static_cast<SHORT>((M().asyncKeys[vk & 0xff] & 0x80) ? 0x8000 : 0); }

namespace platform::detail {
// The key state follows the key messages as they are taken from the queue.
void NoteKeyMessage(const MSG* msg) {
  if (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP)
    M().keys[msg->wParam & 0xff] = msg->message == WM_KEYDOWN ? 0x80 : 0;
}
}  // namespace platform::detail


namespace {
HCURSOR g_cursor = nullptr;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
  // System cursors are known by their number; no others exist on the device's screens.
  auto id = reinterpret_cast<ULONG_PTR>(name);
  // A name below 0x10000 is a resource number and serves as the handle itself; a real string gives
  // null.
  return id && id < 0x10000 ? reinterpret_cast<HCURSOR>(id) : nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR old = g_cursor;
  g_cursor = cursor;
  return old;
}

HCURSOR GetCursor() { return g_cursor; }

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  // The key table is updated before shift is read from it, so the character matches the keys as of
  // this message.
  platform::detail::NoteKeyMessage(msg);
  bool shift = (M().keys[VK_SHIFT] & 0x80) != 0;
  char16_t ch = VkToChar(static_cast<UINT>(msg->wParam), shift);
  if (!ch) return FALSE;
  // Posted at the front of the queue, so the character arrives before any key messages already
  // waiting and typed text keeps its order.
  platform::detail::PostMessageFront(msg->hwnd, WM_CHAR, ch, msg->lParam);
  return TRUE;
}

struct HDWP__ {
  struct Entry {
    HWND wnd, after;
    int x, y, cx, cy;
    UINT flags;
  };
  // The moves wait here and take effect in this order in EndDeferWindowPos; no window changes
  // before that.
  std::vector<Entry> entries;
};

HDWP BeginDeferWindowPos(int count) {
  if (count < 0) return nullptr;
  auto* d = new HDWP__;
  d->entries.reserve(static_cast<size_t>(count));
  return d;
}

// The caller has to go on with the returned handle. Null means that the batch is gone, and the old
// handle must not be used or ended.
HDWP DeferWindowPos(HDWP batch, HWND wnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  if (!batch) return nullptr;
  if (!IsWindow(wnd)) {
    delete batch;  // a failed deferral ends the batch, as on the device
    return nullptr;
  }
  batch->entries.push_back({wnd, insertAfter, x, y, cx, cy, flags});
  return batch;
}

BOOL EndDeferWindowPos(HDWP batch) {
  if (!batch) return FALSE;
  // Moving one window sends messages that may destroy another in the batch, so each is checked
  // just before its turn.
  for (auto& e : batch->entries)
    if (IsWindow(e.wnd)) SetWindowPos(e.wnd, e.after, e.x, e.y, e.cx, e.cy, e.flags);
  delete batch;
  return TRUE;
}

// ---- painting contexts -------------------------------------------------------------------

HDC GetDC(HWND wnd) {
  if (!wnd) {
    Region all;
    all.Set(RECT{0, 0, Screen()->width, Screen()->height});
    return platform::gdi::CreateTargetDC(Screen(), POINT{0, 0}, all, nullptr);
  }
  if (!State(wnd)) return nullptr;
  RECT cr = ClientRectScreen(wnd);
  // The clip leaves out the children and whatever covers the window, so drawing cannot spill over
  // them. It is worked out once, so a context kept while windows move has an outdated clip.
  HDC dc = platform::gdi::CreateTargetDC(Screen(), POINT{cr.left, cr.top}, VisibleRegion(wnd, cr, true), wnd);
  SelectObject(dc, WindowFont(wnd));
  return dc;
}

HDC GetWindowDC(HWND wnd) {
  if (!State(wnd)) return GetDC(nullptr);
  RECT wr = WindowRectScreen(wnd);
  return platform::gdi::CreateTargetDC(Screen(), POINT{wr.left, wr.top}, VisibleRegion(wnd, wr, true), wnd);
}

int ReleaseDC(HWND, HDC dc) { return dc && DeleteDC(dc) ? 1 : 0; }

// Prepares a context clipped to the visible part of the region to be painted, erases the
// background if asked to and uses up the region.
HDC BeginPaint(HWND wnd, PAINTSTRUCT* ps) {
  WindowState* s = State(wnd);
  if (!s || !ps) return nullptr;
  // No region was handed over, so this paint did not come through the message loop, for example
  // because WM_PAINT was sent directly. The pending update is taken instead.
  if (s->painting.Empty() && !s->update.Empty()) {
    s->painting = s->update;
    s->paintingErase = s->erase;
    s->update.rects.clear();
    s->erase = false;
  }
  RECT cr = ClientRectScreen(wnd);
  Region vis = VisibleRegion(wnd, cr, true);
  Region paint;
  for (auto r : s->painting.rects) {
    // The region is in client coordinates while the visible region is in screen coordinates, so it
    // is moved before the two are intersected.
    OffsetRect(&r, cr.left, cr.top);
    paint.Union(r);
  }
  vis.Intersect(paint);
  RECT bounds = s->painting.Bounds();
  bool erase = s->paintingErase;
  // Emptied before WM_ERASEBKGND is sent, so a nested BeginPaint does not paint the same region
  // again.
  s->painting.rects.clear();
  s->paintingErase = false;
  HDC dc = platform::gdi::CreateTargetDC(Screen(), POINT{cr.left, cr.top}, vis, wnd);
  SelectObject(dc, WindowFont(wnd));
  bool erased = false;
  // A nonzero answer means that the background is done. Otherwise fErase tells the painting code
  // to do it.
  if (erase) erased = SendMessageW(wnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) != 0;
  ps->hdc = dc;
  ps->fErase = erase && !erased;
  ps->rcPaint = bounds;
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps || !ps->hdc) return FALSE;
  // Deletes the context made by BeginPaint, so ps->hdc must not be used afterwards.
  return DeleteDC(ps->hdc);
}

// ---- the screen --------------------------------------------------------------------------------

namespace platform {

bool SetScreenSize(int width, int height) {
  static const SIZE sizes[] = {{240, 320}, {320, 240}, {480, 640}, {640, 480}, {800, 480}};
  bool ok = false;
  // Only the sizes listed are accepted. Any other returns false and leaves the screen as it was.
  for (auto& s : sizes)
    if (s.cx == width && s.cy == height) ok = true;
  if (!ok) return false;
  WindowManager& m = M();
  HBITMAP old = Screen();
  if (old->width != width || old->height != height) {
    // The new bitmap is in place before the old one is deleted. It gets its content from the
    // repainting of the whole screen requested below.
    m.screen = CreateBitmap(width, height, 1, 32, nullptr);
    DeleteObject(old);
  }
  RECT all{0, 0, width, height};
  InvalidateScreen(all);
  if (g_screenChanged) g_screenChanged(width, height);
  for (auto& [h, st] : m.states)
    if (!st->parent) SendMessageW(h, WM_SETTINGCHANGE, 0, 0);
  return true;
}

SIZE GetScreenSize() { return SIZE{Screen()->width, Screen()->height}; }

HBITMAP GetScreenBitmap() { return Screen(); }

void PaintPendingWindows() {
  // The limit ends the loop when a window invalidates itself each time it paints and would
  // otherwise keep it going for good.
  for (int guard = 0; guard < 10000; ++guard) {
    HWND h = detail::TakePaintWindow(nullptr, true);
    if (!h) break;
    MSG msg{h, WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
    DispatchMessageW(&msg);
  }
}

void DestroyAllWindows() {
  for (int guard = 0; guard < 1000; ++guard) {
    WindowManager& m = M();
    if (m.states.empty()) break;
    HWND h = nullptr;
    // Searches from the start on each round, because destroying one window may take any number of
    // others out of the table. Windows without a parent go first and take their children with
    // them.
    for (auto& [hw, st] : m.states)
      if (!st->parent) {
        h = hw;
        break;
      }
    if (!h) h = m.states.begin()->first;
    DestroyWindow(h);
    // The window's object may have done something else than destroy it. The quiet way does not ask
    // the object.
    if (State(h)) Destroy(h, true);
  }
  M().focus = M().active = M().capture = nullptr;
  M().mainWnd = nullptr;
  // Forgotten along with the key tables, so the first tap of the next run cannot pair with the
  // last one of this run.
  M().lastPress = {};
  std::memset(M().keys, 0, sizeof M().keys);
  std::memset(M().asyncKeys, 0, sizeof M().asyncKeys);
}

}  // namespace platform

// ---- CWnd ------------------------------------------------------------------------------------

CWnd::~CWnd() {
  // The special position objects hold an HWND_* value instead of a window, so there is nothing to
  // destroy.
  if (m_special) return;
  if (m_hWnd) {
    // The object goes: take its window with it, without calling its virtuals.
    HWND h = m_hWnd;
    if (WindowState* s = State(h)) {
      // Cut loose first, so Finalize neither deletes this object nor calls it while it is being
      // destroyed.
      s->wnd = nullptr;
      s->ownsWnd = false;
      // Children keep getting their messages; this window gets none.
      std::vector<HWND> kids = s->children;
      for (HWND c : kids) Destroy(c, false);
      if (State(h)) Destroy(h, true);
    } else {
      platform::detail::UnregisterWindow(h);
    }
    m_hWnd = nullptr;
  }
  if (M().mainWnd == this) M().mainWnd = nullptr;
}

// Creates the window for this object: the state is registered first, then WM_CREATE, the first
// move and size messages, and the showing follow. It fails when the object already has a window or
// a child has no living parent.
BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int cx, int cy,
                    HWND parent, UINT_PTR idOrMenu) {
  if (m_hWnd) return FALSE;
  EnsureStandardClasses();
  WindowManager& m = M();
  WindowState* ps = State(parent);
  if ((style & WS_CHILD) && !ps) return FALSE;
  auto st = std::make_unique<WindowState>();
  HWND h = platform::detail::RegisterWindow(this);
  m_hWnd = h;
  st->hwnd = h;
  st->wnd = this;
  // The visible style is held back until the end, so that ShowWindow sees a real change and does
  // its full work of messages, marking and activation.
  st->style = style & ~WS_VISIBLE;
  st->exStyle = exStyle;
  st->className = className ? className : u"";
  st->text = windowName ? windowName : u"";
  st->rect = RECT{x, y, x + std::max(0, cx), y + std::max(0, cy)};
  if (style & WS_CHILD) {
    st->parent = parent;
    st->id = static_cast<UINT>(idOrMenu);
  } else {
    // A top-level window's "parent" is its owner.
    HWND owner = parent;
    // An owner has to be a top-level window. When a control is given as the parent, the climb ends
    // at the window that contains it.
    while (WindowState* os = State(owner)) {
      if (!(os->style & WS_CHILD) || !os->parent) break;
      owner = os->parent;
    }
    st->owner = owner;
    // A window owned by a topmost window is topmost itself, so that it shows
    // above its owner (a message box over a full-screen dialog).
    for (WindowState* os = State(owner); os; os = State(os->owner))
      if (os->exStyle & WS_EX_TOPMOST) {
        st->exStyle |= WS_EX_TOPMOST;
        // The local copy is updated too, because the placement below and the structure passed to
        // WM_CREATE read it rather than the state.
        exStyle |= WS_EX_TOPMOST;
        break;
      }
  }
  auto cls = m.classes.find(Lower(st->className));
  // Each window gets a control procedure object of its own, so a control can keep its data there.
  // An unknown class has none and behaves by the default procedure.
  if (cls != m.classes.end()) st->proc = cls->second();
  WindowState* raw = st.get();
  m.states[h] = std::move(st);
  NotePaintChange();
  if (raw->parent) {
    ps->children.push_back(h);  // the new child goes below its older siblings
  } else {
    raw->parent = nullptr;
    MoveInZOrder(raw, HWND_TOP);
    // The handle is not in the list yet, so it is put at the front here. The next call then moves
    // it below the topmost windows, unless it is one of them.
    if (std::find(m.topLevel.begin(), m.topLevel.end(), h) == m.topLevel.end()) m.topLevel.insert(m.topLevel.begin(), h);
    MoveInZOrder(raw, (exStyle & WS_EX_TOPMOST) ? HWND_TOPMOST : HWND_TOP);
  }
  // The structure lists its members in an unusual order: height before width, and y before x.
  CREATESTRUCTW cs{nullptr, nullptr, nullptr, parent, cy, cx, y, x, static_cast<LONG>(style), windowName, className, exStyle};
  if (WindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    // A handler refuses the window by returning -1. The local handle is used from here on, because
    // destroying the window may have deleted this object.
    if (State(h)) Destroy(h, false);
    return FALSE;
  }
  if (!State(h)) return FALSE;
  // Gives the window its first WM_MOVE and WM_SIZE, so code that lays out its content on WM_SIZE
  // runs before the window shows.
  if (style & (WS_CHILD | WS_VISIBLE)) SendSized(h, SWP_NOZORDER | SWP_NOACTIVATE);
  if ((style & WS_VISIBLE) && State(h)) ::ShowWindow(h, (style & WS_CHILD) ? SW_SHOWNA : SW_SHOW);
  return State(h) ? TRUE : FALSE;
}

BOOL CWnd::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  HWND h = m_hWnd;
  if (!State(h)) {
    // A window of the bare core (no state): the old path.
    WindowProc(WM_DESTROY, 0, 0);
    platform::detail::UnregisterWindow(h);
    m_hWnd = nullptr;
    PostNcDestroy();
    return TRUE;
  }
  // The object may be deleted during this call, through ownsWnd or its own PostNcDestroy, so no
  // member is touched afterwards.
  Destroy(h, false);
  return TRUE;
}

BOOL CWnd::SubclassWindow(HWND wnd) {
  WindowState* s = State(wnd);
  if (!s || (m_hWnd && m_hWnd != wnd)) return FALSE;
  if (s->wnd == this) return TRUE;
  CWnd* old = s->wnd;
  bool owned = s->ownsWnd;
  // The old object loses its handle before it is deleted; otherwise its destructor would take the
  // window down with it.
  if (old) old->m_hWnd = nullptr;
  if (owned) delete old;
  s->wnd = this;
  s->ownsWnd = false;
  // The handle table and the state both name the object, and the two must agree. PreSubclassWindow
  // comes last, so it can already use the window.
  platform::detail::SetWindowObject(wnd, this);
  m_hWnd = wnd;
  PreSubclassWindow();
  return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
  if (!parent) return FALSE;
  HWND item = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
  return item ? SubclassWindow(item) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
  HWND h = m_hWnd;
  WindowState* s = State(h);
  if (!s) return nullptr;
  // The window goes on living without this object, so it gets a fresh wrapper that it owns, as if
  // it had been created without an object.
  CWnd* w = NewWrapper(s->className);
  w->m_hWnd = h;
  s->wnd = w;
  s->ownsWnd = true;
  platform::detail::SetWindowObject(h, w);
  m_hWnd = nullptr;
  return h;
}

CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetOwner() const {
  WindowState* s = State(m_hWnd);
  return s ? FromHandle(s->owner ? s->owner : s->parent) : nullptr;
}
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
int CWnd::SetDlgCtrlID(int id) { return SetWindowLongW(m_hWnd, GWL_ID, id); }
CWnd* CWnd::GetWindow(UINT cmd) const { return FromHandle(::GetWindow(m_hWnd, cmd)); }
BOOL CWnd::IsChild(const CWnd* wnd) const { return wnd ? ::IsChild(m_hWnd, wnd->m_hWnd) : FALSE; }
CWnd* CWnd::GetTopLevelParent() const { return FromHandle(TopLevelOf(m_hWnd)); }
CWnd* CWnd::SetParent(CWnd* parent) {
  WindowState* s = State(m_hWnd);
  if (!s) return nullptr;
  CWnd* old = GetParent();
  HWND np = parent ? parent->m_hWnd : nullptr;
  // Only a child window can move, and only to a living parent. In any other case nothing changes,
  // and the current parent is returned all the same.
  if (!(s->style & WS_CHILD) || !State(np)) return old;
  std::erase(Siblings(s), m_hWnd);
  s->parent = np;
  // The child becomes the top-most one of its new parent. Its rectangle keeps its numbers, which
  // now count from the new parent's client area.
  State(np)->children.insert(State(np)->children.begin(), m_hWnd);
  ::InvalidateRect(np, nullptr, TRUE);
  return old;
}

DWORD CWnd::GetStyle() const {
  WindowState* s = State(m_hWnd);
  return s ? s->style : 0;
}
DWORD CWnd::GetExStyle() const {
  WindowState* s = State(m_hWnd);
  return s ? s->exStyle : 0;
}
BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT swpFlags) {
  WindowState* s = State(m_hWnd);
  if (!s) return FALSE;
  DWORD n = (s->style & ~remove) | add;
  if (n == s->style) return FALSE;
  // Goes through SetWindowLongW, so a change of the visible bit shows or hides the window
  // properly.
  SetWindowLongW(m_hWnd, GWL_STYLE, static_cast<LONG>(n));
  if (swpFlags) SetWindowPos(nullptr, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateTree(m_hWnd, nullptr, true, true);
  return TRUE;
}
BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add, UINT swpFlags) {
  WindowState* s = State(m_hWnd);
  if (!s) return FALSE;
  DWORD n = (s->exStyle & ~remove) | add;
  if (n == s->exStyle) return FALSE;
  s->exStyle = n;
  if (swpFlags) SetWindowPos(nullptr, 0, 0, 0, 0, swpFlags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return TRUE;
}
BOOL CWnd::ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
BOOL CWnd::BringWindowToTop() {
  // Activation is not excluded in the flags, so a visible top-level window also becomes the active
  // one.
  return ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CWnd::SetWindowText(LPCWSTR text) { ::SetWindowTextW(m_hWnd, text); }
void CWnd::GetWindowText(CString& text) const {
  int n = ::GetWindowTextLengthW(m_hWnd);
  // One more than the length, for the closing zero. The string is then cut to what was really
  // copied.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  int got = ::GetWindowTextW(m_hWnd, buf.data(), n + 1);
  buf.resize(static_cast<size_t>(std::max(0, got)));
  text = CString(buf);
}
int CWnd::GetWindowText(LPWSTR buffer, int max) const { return ::GetWindowTextW(m_hWnd, buffer, max); }
int CWnd::GetWindowTextLength() const { return ::GetWindowTextLengthW(m_hWnd); }
void CWnd::SetFont(CFont* font, BOOL redraw) { SetFont(font ? static_cast<HFONT>(*font) : nullptr, redraw); }
void CWnd::SetFont(HFONT font, BOOL redraw) {
  if (m_hWnd) ::SendMessageW(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}
CFont* CWnd::GetFont() const {
  return CFont::FromHandle(reinterpret_cast<HFONT>(::SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}
HICON CWnd::SetIcon(HICON icon, BOOL big) {
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}
HICON CWnd::GetIcon(BOOL big) const {
  return reinterpret_cast<HICON>(::SendMessageW(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

void CWnd::GetWindowRect(RECT* r) const { ::GetWindowRect(m_hWnd, r); }
void CWnd::GetClientRect(RECT* r) const { ::GetClientRect(m_hWnd, r); }
void CWnd::ClientToScreen(POINT* p) const { ::ClientToScreen(m_hWnd, p); }
void CWnd::ClientToScreen(RECT* r) const {
  RECT c = ClientRectScreen(m_hWnd);
  OffsetRect(r, c.left, c.top);
}
void CWnd::ScreenToClient(POINT* p) const { ::ScreenToClient(m_hWnd, p); }
void CWnd::ScreenToClient(RECT* r) const {
  RECT c = ClientRectScreen(m_hWnd);
  OffsetRect(r, -c.left, -c.top);
}
void CWnd::MoveWindow(int x, int y, int cx, int cy, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, cx, cy, repaint); }
// The special positions: &CWnd::wndTopMost ... hold the HWND_* values.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndBottom(HWND_BOTTOM);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags) {
  return ::SetWindowPos(m_hWnd, insertAfter ? insertAfter->m_hWnd : HWND_TOP, x, y, cx, cy, flags);
}
// Centres a child in its parent's client area, and any other window over its owner if that is
// visible, or else on the screen.
void CWnd::CenterWindow(CWnd* alternateOwner) {
  WindowState* s = State(m_hWnd);
  if (!s) return;
  RECT area;
  HWND owner = alternateOwner ? alternateOwner->m_hWnd : (s->parent ? s->parent : s->owner);
  if (s->parent) {
    ::GetClientRect(s->parent, &area);
  } else if (owner && ::IsWindowVisible(owner)) {
    area = WindowRectScreen(owner);
  } else {
    area = RECT{0, 0, Screen()->width, Screen()->height};
  }
  int w = s->rect.right - s->rect.left, h = s->rect.bottom - s->rect.top;
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  if (!s->parent) {
    // Keeps the window on the screen, and its top left corner if it is too large. On a screen 240
    // wide, a window of 260 gives -10, then -20 from the inner limit, and ends at 0.
    x = std::max(0, std::min(x, Screen()->width - w));
    y = std::max(0, std::min(y, Screen()->height - h));
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(const RECT* r, BOOL erase) { ::InvalidateRect(m_hWnd, r, erase); }
void CWnd::ValidateRect(const RECT* r) { ::ValidateRect(m_hWnd, r); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
BOOL CWnd::RedrawWindow(const RECT* r, CRgn*, UINT flags) { return ::RedrawWindow(m_hWnd, r, nullptr, flags); }
CDC* CWnd::GetDC() { return CDC::FromHandle(::GetDC(m_hWnd)); }
int CWnd::ReleaseDC(CDC* dc) { return dc ? ::ReleaseDC(m_hWnd, dc->m_hDC) : 0; }

LRESULT CWnd::SendDlgItemMessage(int id, UINT msg, WPARAM wParam, LPARAM lParam) const {
  HWND item = ::GetDlgItem(m_hWnd, id);
  return item ? ::SendMessageW(item, msg, wParam, lParam) : 0;
}
void CWnd::SetDlgItemText(int id, LPCWSTR text) { ::SetWindowTextW(::GetDlgItem(m_hWnd, id), text); }
int CWnd::GetDlgItemText(int id, CString& text) const {
  CWnd* item = GetDlgItem(id);
  if (!item) {
    text.Empty();
    return 0;
  }
  item->GetWindowText(text);
  return text.GetLength();
}
void CWnd::SetDlgItemInt(int id, UINT value, BOOL isSigned) {
  CString s;
  if (isSigned) s.Format(u"%d", static_cast<int>(value));
  else s.Format(u"%u", value);
  SetDlgItemText(id, s);
}
UINT CWnd::GetDlgItemInt(int id, BOOL* translated, BOOL isSigned) const {
  CString s;
  GetDlgItemText(id, s);
  std::string t = platform::ToUtf8(s.view());
  char* end = nullptr;
  long long v = isSigned ? std::strtoll(t.c_str(), &end, 10) : static_cast<long long>(std::strtoull(t.c_str(), &end, 10));
  // The number must reach to the end of the text: "12" gives 12, while "12a" and an empty field
  // give 0 with translated set to FALSE. That flag tells a typed 0 from a failure.
  bool ok = !t.empty() && end && *end == 0;
  if (translated) *translated = ok ? TRUE : FALSE;
  return ok ? static_cast<UINT>(v) : 0;
}
void CWnd::CheckDlgButton(int id, UINT check) { SendDlgItemMessage(id, BM_SETCHECK, check); }
UINT CWnd::IsDlgButtonChecked(int id) const { return static_cast<UINT>(SendDlgItemMessage(id, BM_GETCHECK)); }
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
  // Sets every id in the range, which is how the button chosen before gets cleared. Ids that have
  // no control are passed over.
  for (int id = firstId; id <= lastId; ++id) SendDlgItemMessage(id, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED);
}
int CWnd::GetCheckedRadioButton(int firstId, int lastId) const {
  for (int id = firstId; id <= lastId; ++id)
    if (SendDlgItemMessage(id, BM_GETCHECK) == BST_CHECKED) return id;
  return 0;
}

CWnd* CWnd::GetNextDlgTabItem(CWnd* control, BOOL previous) const {
  WindowState* s = State(m_hWnd);
  if (!s || s->children.empty()) return nullptr;
  auto& kids = s->children;
  auto ok = [](HWND h) {
    WindowState* cs = State(h);
    return cs && (cs->style & WS_TABSTOP) && (cs->style & WS_VISIBLE) && !(cs->style & WS_DISABLED);
  };
  size_t n = kids.size();
  size_t start = 0;
  if (control) {
    auto it = std::find(kids.begin(), kids.end(), control->m_hWnd);
    start = it == kids.end() ? 0 : static_cast<size_t>(it - kids.begin());
  } else {
    // Without a control the search starts one step off the end. With 4 children, going forward
    // starts at 3 and first tries 0, while going backwards starts at 0 and first tries 3.
    start = previous ? 0 : n - 1;
  }
  // Runs to n inclusive, so the starting control is tried last and is returned if it is the only
  // one that can take the focus.
  for (size_t k = 1; k <= n; ++k) {
    size_t i = previous ? (start + n - k) % n : (start + k) % n;
    if (ok(kids[i])) return FromHandle(kids[i]);
  }
  return nullptr;
}

CWnd* CWnd::GetNextDlgGroupItem(CWnd* control, BOOL previous) const {
  WindowState* s = State(m_hWnd);
  if (!s || !control) return nullptr;
  auto& kids = s->children;
  auto it = std::find(kids.begin(), kids.end(), control->m_hWnd);
  if (it == kids.end()) return nullptr;
  size_t i = static_cast<size_t>(it - kids.begin());
  // The group: from the nearest WS_GROUP at or before the control to before the next WS_GROUP.
  size_t first = i;
  while (first > 0 && !(State(kids[first])->style & WS_GROUP)) --first;
  size_t last = i + 1;
  while (last < kids.size() && !(State(kids[last])->style & WS_GROUP)) ++last;
  size_t n = last - first;
  for (size_t k = 1; k <= n; ++k) {
    // Wraps round inside the group. For a group of children 2 to 4 with the control at 4, going
    // forward gives 2 + (2 + 1) % 3, which is 2.
    size_t j = first + (previous ? (i - first + n - k) % n : (i - first + k) % n);
    WindowState* cs = State(kids[j]);
    if (cs && (cs->style & WS_VISIBLE) && !(cs->style & WS_DISABLED)) return FromHandle(kids[j]);
  }
  return control;
}

BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

// The message this window is handling now goes to its default procedure. A
// handler called while another window's message is dispatched (a modal loop
// inside a button's click) finds no message of its own: nothing is done,
// rather than the other window's message run through this one.
LRESULT CWnd::Default() {
  for (auto d = t_dispatch.rbegin(); d != t_dispatch.rend(); ++d)
    if (d->wnd == this) return DefWindowProc(d->msg, d->wParam, d->lParam);
  return 0;
}

UINT CWnd::CurrentCtlColorType() { return t_ctlColorType; }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  // The root of all message maps: an entry without a handler ends the list, and the missing base
  // map ends the walk through the base classes.
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

LRESULT CWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // Recorded so that a handler can call Default() without passing the message's arguments on.
  t_dispatch.push_back(Dispatch{this, msg, wParam, lParam});
  LRESULT result = 0;
  if (!OnWndMsg(msg, wParam, lParam, &result)) result = DefWindowProc(msg, wParam, lParam);
  // Reads no member, because a handler may have deleted this object by now.
  t_dispatch.pop_back();
  return result;
}

LRESULT CWnd::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // A window without a state has no default behaviour beyond closing itself.
  if (!State(m_hWnd)) {
    if (msg == WM_CLOSE) DestroyWindow();
    return 0;
  }
  return ::DefWindowProcW(m_hWnd, msg, wParam, lParam);
}

// Looks for a handler of the object. FALSE sends the message on to the default procedure, which
// for a command means that it gets noted as unhandled.
BOOL CWnd::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    if (OnCommand(wParam, lParam)) {
      *result = 0;
      return TRUE;
    }
    return FALSE;
  }
  if (msg == WM_NOTIFY) {
    LRESULT r = 0;
    if (OnNotify(wParam, lParam, &r)) {
      *result = r;
      return TRUE;
    }
    return FALSE;
  }
  UINT lookup = msg;
  // The colour messages share the single map entry WM_CTLCOLOR. The handler learns which one it
  // was from the stored distance; WM_CTLCOLOREDIT, for example, gives 1.
  if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) {
    lookup = WM_CTLCOLOR;
    t_ctlColorType = msg - WM_CTLCOLORMSGBOX;
  }
  // Starts at the map of the most derived class and goes down to its bases, so the first match
  // lets a derived class replace a handler.
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler; ++e) {
      if (e->message == lookup && e->message != WM_COMMAND && e->message != WM_NOTIFY) {
        *result = e->handler(this, wParam, lParam);
        return TRUE;
      }
    }
  }
  // These virtual functions are reached only when no map entry took the message.
  switch (msg) {
    case WM_TIMER: OnTimer(static_cast<UINT_PTR>(wParam)); *result = 0; return TRUE;
    case WM_DESTROY: OnDestroy(); *result = 0; return TRUE;
    case WM_DRAWITEM: OnDrawItem(static_cast<int>(wParam), reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)); *result = TRUE; return TRUE;
    case WM_MEASUREITEM:
      OnMeasureItem(static_cast<int>(wParam), reinterpret_cast<LPMEASUREITEMSTRUCT>(lParam));
      *result = TRUE;
      return TRUE;
    default: return FALSE;
  }
}

void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT dis) {
  // Offers the drawing to the control's own object first, so that a control class can draw itself.
  // Menus are left out, because their hwndItem is no window.
  if (dis && dis->CtlType != ODT_MENU) {
    CWnd* c = FromHandle(dis->hwndItem);
    LRESULT r = 0;
    if (c && c != this && c->OnChildNotify(WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(dis), &r)) return;
  }
  Default();
}

void CWnd::OnMeasureItem(int, LPMEASUREITEMSTRUCT mis) {
  if (mis && mis->CtlType != ODT_MENU) {
    // The structure for measuring has no window handle, so the control is found by its id.
    CWnd* c = GetDlgItem(static_cast<int>(mis->CtlID));
    LRESULT r = 0;
    if (c && c->OnChildNotify(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(mis), &r)) return;
  }
  Default();
}

BOOL CWnd::OnChildNotify(UINT, WPARAM, LPARAM, LRESULT*) { return FALSE; }

namespace {

// With PLOTMARK_COMMAND_TRACE naming a file, each command that an entry of a
// message map takes is appended to it as a line of four fields, tab apart:
// the test, the program, the map's offset in the program (nm names it
// "CClass::GetThisMessageMap()::messageMap") and the entry's index in the
// map. The wiring sweep learns from it which tests press which button. The
// test is the GoogleTest filter of the process's command line (a ctest
// entry runs one test, or a suite's quick tests, a process); a program that
// such a test starts inherits it.
void TraceCommand(const AFX_MSGMAP* map, const AFX_MSGMAP_ENTRY* entry) {
  // Read once for the process, so without the variable a command costs no more than this test.
  static const char* const path = std::getenv("PLOTMARK_COMMAND_TRACE");
  if (path == nullptr || *path == 0) return;
  static const std::string test = [] {
    std::string name;
    if (const char* inherited = std::getenv("PLOTMARK_COMMAND_TRACE_TEST")) name = inherited;
    std::string word;
    if (FILE* f = std::fopen("/proc/self/cmdline", "rb")) {
      for (int c; (c = std::fgetc(f)) != EOF;) {
        // Arguments in this file each end with a zero byte, so a zero completes a word. From
        // "--gtest_filter=Job.Opens" the 15 characters of the prefix are cut, leaving "Job.Opens".
        if (c != 0) {
          word += static_cast<char>(c);
          continue;
        }
        if (word.rfind("--gtest_filter=", 0) == 0) name = word.substr(15);
        word.clear();
      }
      std::fclose(f);
    }
    // Puts the name into the environment for programs started later. A filter on the own command
    // line takes precedence over an inherited name.
    setenv("PLOTMARK_COMMAND_TRACE_TEST", name.c_str(), 1);
    return name;
  }();
  Dl_info where{};
  if (dladdr(map, &where) == 0) return;
  std::string program = where.dli_fname ? where.dli_fname : "";
  // The loader may give the main program's name as it was typed, or not at all. The link names the
  // running file by its full path.
  if (program.empty() || program[0] != '/') {
    char self[4096] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) program.assign(self, static_cast<size_t>(length));
  }
  // The map's place is given relative to where the program was loaded, so it stays the same from
  // run to run although load addresses vary.
  const std::string line = test + "\t" + program + "\t" +
                           std::to_string(reinterpret_cast<const char*>(map) - static_cast<const char*>(where.dli_fbase)) +
                           "\t" + std::to_string(entry - map->lpEntries) + "\n";
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // The line goes out in a single write to a file opened for appending, so it lands at the file's
  // end even when other processes write there too.
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  close(fd);
}

}  // namespace

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
  UINT id = LOWORD(wParam), code = HIWORD(wParam);
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler; ++e) {
      // An entry covers a range of ids for one notification code. Menu commands and plain button
      // clicks both have code 0, so the same entry serves both.
      if (e->message == WM_COMMAND && e->code == code && id >= e->idFirst && id <= e->idLast) {
        // Written before the handler runs, so the line is there even if the handler stays in a
        // modal loop or ends the program.
        TraceCommand(map, e);
        e->handler(this, wParam, 0);
        return TRUE;
      }
    }
  }
  return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result) {
  auto* hdr = reinterpret_cast<NMHDR*>(lParam);
  if (!hdr) return FALSE;
  for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->handler; ++e) {
      // The sender's id and code come from the header, not from wParam, and the handler's answer
      // goes back to the control.
      if (e->message == WM_NOTIFY && e->code == hdr->code && hdr->idFrom >= e->idFirst && hdr->idFrom <= e->idLast) {
        *result = e->handler(this, 0, lParam);
        return TRUE;
      }
    }
  }
  return FALSE;
}

// The class is named after its style ("Afx:b"), which says whether its
// windows take double clicks; a class of no style is "AfxWnd".
LPCWSTR AfxRegisterWndClass(UINT classStyle, void*, void*, void*) {
  static const std::u16string* const kNames = [] {
    // One name for each combination of the styles the window layer knows.
    auto* names = new std::u16string[16];
    names[0] = u"AfxWnd";
    for (UINT style = 1; style < 16; ++style) {
      char text[16];
      std::snprintf(text, sizeof text, "Afx:%x", style);
      names[style] = std::u16string(text, text + std::strlen(text));
    }
    return names;
  }();
  // Other style bits are dropped. The three kept add up to 11 at most, which stays inside the
  // table of 16.
  return kNames[classStyle & (CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW)].c_str();
}

namespace platform::ui {
UINT GetDoubleClickTime() { return 500; }
}  // namespace platform::ui
CWnd* AfxGetMainWnd() { return M().mainWnd; }
void AfxSetMainWnd(CWnd* wnd) { M().mainWnd = wnd; }

namespace platform::test {
// Hands over the list and leaves an empty one behind, so each command is reported once.
std::vector<std::string> TakeUnhandledCommands() { return std::exchange(platform::ui::UnhandledCommands(), {}); }
}  // namespace platform::test
