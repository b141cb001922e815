/*
 * Drives the window layer through its Win32-style calls and checks message routing, z-order,
 * painting, focus, capture, keyboard translation, destruction and double clicks. Small CWnd
 * subclasses turn the messages they get into log entries or counters, and the tests compare these
 * with an exact expected sequence, so an extra message fails a test as surely as a missing one.
 * Input enters through taps, injected mouse messages or keybd_event, and time moves by advancing a
 * virtual clock rather than by waiting. Where a test leaves messages in the queue, it must pump or
 * peek before it looks at the result.
 */
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/wnd_internal.h"
#include "platform/ui/testhooks.h"
#include "platform/window.h"
#include "testing/test_env.h"

namespace {

using WndTest = DeviceTest;

// Shared by the CBaseWnd and CDerivedWnd handlers across tests, so a test that compares it clears
// it first. Entries are in the order the handlers ran.
std::vector<std::string> g_log;

// Supplies the handlers that a derived map can inherit (timer, command 100) or take over (command
// 101).
class CBaseWnd : public CWnd {
 protected:
  // CDerivedWnd has no timer entry of its own, so its timers reach this handler through the base
  // map.
  void OnTimer(UINT_PTR id) override { g_log.push_back("base timer " + std::to_string(id)); }
  void OnBaseCommand() { g_log.push_back("base command"); }
  void OnShared() { g_log.push_back("base shared"); }
  DECLARE_MESSAGE_MAP()
};

// Command 101 is also in the map of CDerivedWnd, where the lookup starts. This entry serves 101
// only for an object whose own map has none.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
  ON_WM_TIMER()
  ON_COMMAND(100, OnBaseCommand)
  ON_COMMAND(101, OnShared)
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
 public:
  // Counts WM_PAINT deliveries, which tells a repaint from pixels left over from an earlier paint.
  int paints = 0;

 protected:
  // Hides the base method rather than overriding it, as neither is virtual. What selects it for a
  // derived window is the entry for 101 in the derived map.
  void OnShared() { g_log.push_back("derived shared"); }
  void OnRange(UINT id) { g_log.push_back("range " + std::to_string(id)); }
  void OnClicked() { g_log.push_back("clicked"); }
  void OnNameChange() { g_log.push_back("name changed"); }
  void OnListClick(NMHDR* h, LRESULT* r) {
    // The cast holds only because the sender passes a whole NMITEMACTIVATE, whose first member is
    // the NMHDR. The value put in *r becomes the result of the sender's SendMessage.
    g_log.push_back("list click " + std::to_string(reinterpret_cast<NMITEMACTIVATE*>(h)->iItem));
    *r = 7;
  }
  // Unlike the command handlers, an ON_MESSAGE handler gets both raw parameters, and its return
  // value goes back to the sender.
  LRESULT OnPrivate(WPARAM w, LPARAM l) {
    g_log.push_back("private " + std::to_string(w) + " " + std::to_string(l));
    return 99;
  }
  void OnPaint() {
    ++paints;
    // Constructing CPaintDC begins the paint and validates the update region. Without it the
    // window would stay invalid and WM_PAINT would keep coming.
    CPaintDC dc(this);
    RECT r;
    GetClientRect(&r);
    dc.FillSolidRect(&r, RGB(0, 128, 0));
  }
  void OnLButtonDown(UINT, CPoint p) { g_log.push_back("down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
  // Receives the client size, not the window size. Creating a visible window can log an entry here
  // too, so tests clear the log after creation or expect that entry.
  void OnSize(UINT, int cx, int cy) { g_log.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy)); }
  DECLARE_MESSAGE_MAP()
};

// Searched before the CBaseWnd map. The range entry includes both ends, so 200 and 209 match and
// 210 does not.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
  ON_COMMAND(101, OnShared)
  ON_COMMAND_RANGE(200, 209, OnRange)
  ON_BN_CLICKED(300, OnClicked)
  ON_EN_CHANGE(301, OnNameChange)
  ON_NOTIFY(NM_CLICK, 302, OnListClick)
  ON_MESSAGE(WM_USER + 99, OnPrivate)
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_SIZE()
END_MESSAGE_MAP()

TEST_F(WndTest, MessageMapsDispatchDerivedFirstThenBase) {
  g_log.clear();
  CDerivedWnd w;
  // Created without WS_VISIBLE and never shown: the expected log has no size entry, while a child
  // created visible in a later test does log one.
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 100, 100, nullptr, 0));
  w.SendMessage(WM_COMMAND, 100);
  w.SendMessage(WM_COMMAND, 101);
  w.SendMessage(WM_COMMAND, 204);
  w.SendMessage(WM_COMMAND, 210);  // outside every entry: ignored
  // A control's notification carries the control id in the low word and the code in the high word.
  // Both must match, so id 301 with EN_CHANGE finds an entry and 301 with EN_SETFOCUS does not.
  w.SendMessage(WM_COMMAND, MAKEWPARAM(300, BN_CLICKED));
  w.SendMessage(WM_COMMAND, MAKEWPARAM(301, EN_CHANGE));
  w.SendMessage(WM_COMMAND, MAKEWPARAM(301, EN_SETFOCUS));  // another code: no entry
  NMITEMACTIVATE nm{};
  nm.hdr.code = NM_CLICK;
  nm.hdr.idFrom = 302;
  nm.iItem = 3;
  EXPECT_EQ(w.SendMessage(WM_NOTIFY, 302, reinterpret_cast<LPARAM>(&nm)), 7);
  EXPECT_EQ(w.SendMessage(WM_USER + 99, 4, 5), 99);
  w.SetTimer(5, 100, nullptr);
  // Reaches the timer's 100 ms exactly. The tick is delivered within this call, since the test
  // pumps no messages before it reads the log.
  platform::AdvanceVirtualClock(100);
  std::vector<std::string> want = {"base command", "derived shared", "range 204", "clicked", "name changed",
                                   "list click 3",  "private 4 5",    "base timer 5"};
  EXPECT_EQ(g_log, want);
}

// A push button's click, or a menu's command, that no window's code takes is
// noted (a day walked by taps fails on it); a handled click, a check box's
// click and other notifications are not.
TEST_F(WndTest, ACommandNoWindowHandlesIsNoted) {
  g_log.clear();
  // Drops notes left from earlier, so that the exact comparison below sees only this test's
  // commands.
  platform::test::TakeUnhandledCommands();
  CDerivedWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"Panel", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0));
  // Removes the size entry that showing the window may have logged.
  g_log.clear();
  const struct {
    UINT id;
    DWORD style;
    const char16_t* text;
  } buttons[] = {{300, BS_PUSHBUTTON, u"Handled"}, {310, BS_PUSHBUTTON, u"Next"}, {311, BS_DEFPUSHBUTTON, u"Go"},
                 {312, BS_AUTOCHECKBOX, u"Keep"}, {313, BS_AUTORADIOBUTTON, u"One"}};
  for (const auto& b : buttons) {
    // For a child window the menu argument carries the control id, hence the cast of the id to
    // HMENU.
    HWND button = CreateWindowExW(0, u"BUTTON", b.text, WS_CHILD | WS_VISIBLE | b.style, 0, 0, 40, 20, w.m_hWnd,
                                  reinterpret_cast<HMENU>(static_cast<UINT_PTR>(b.id)), nullptr, nullptr);
    ASSERT_NE(button, nullptr);
    SendMessageW(button, BM_CLICK, 0, 0);
  }
  w.SendMessage(WM_COMMAND, 101);                           // a menu command with an entry
  w.SendMessage(WM_COMMAND, 210);                           // a menu command without one
  w.SendMessage(WM_COMMAND, MAKEWPARAM(301, EN_SETFOCUS));  // news no one needs to take
  EXPECT_EQ(g_log, (std::vector<std::string>{"clicked", "derived shared"}));
  // Taking the notes also empties the list, which the second call confirms. The notes come in the
  // order sent: 310 and 311 from the buttons, then 210, which has no control and so names none.
  EXPECT_EQ(platform::test::TakeUnhandledCommands(),
            (std::vector<std::string>{"command 310 from the button \"Next\" to AfxWnd \"Panel\": no window handled it",
                                      "command 311 from the button \"Go\" to AfxWnd \"Panel\": no window handled it",
                                      "command 210 to AfxWnd \"Panel\": no window handled it"}));
  EXPECT_TRUE(platform::test::TakeUnhandledCommands().empty());
}

TEST_F(WndTest, ChildrenKeepCreationOrderAndZOrderMoves) {
  CWnd parent, a, b, c;
  parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr, 0);
  a.CreateEx(0, nullptr, u"a", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 1);
  b.CreateEx(0, nullptr, u"b", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 2);
  c.CreateEx(0, nullptr, u"c", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 3);
  // Walks the siblings from the top of the z-order down and collects their ids.
  auto order = [&] {
    std::vector<int> ids;
    for (CWnd* w = parent.GetWindow(GW_CHILD); w; w = w->GetWindow(GW_HWNDNEXT)) ids.push_back(w->GetDlgCtrlID());
    return ids;
  };
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
  // The null window means HWND_TOP here because SWP_NOZORDER is absent. With that flag the
  // argument would be ignored.
  c.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // HWND_TOP
  EXPECT_EQ(order(), (std::vector<int>{3, 1, 2}));
  ::SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
  ::SetWindowPos(a, b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The window given as the second argument is the one to be placed behind: a goes just below b,
  // turning 1, 2, 3 into 2, 1, 3.
  EXPECT_EQ(order(), (std::vector<int>{2, 1, 3}));
  EXPECT_EQ(parent.GetDlgItem(3), &c);
  EXPECT_EQ(c.GetParent(), &parent);
  // The topmost child at a point is the one hit.
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), b.m_hWnd);
  // All three children cover the same 10 by 10 area, so hiding the top one lets the hit fall
  // through to a, the next below.
  b.ShowWindow(SW_HIDE);
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), a.m_hWnd);
}

TEST_F(WndTest, SetWindowPosSendsPositionAndSizeAndDeferredBatchesApplyTogether) {
  g_log.clear();
  CWnd parent;
  parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0);
  CDerivedWnd child;
  child.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 50, 30, parent, 7);
  // The border takes one pixel on each side: 50 - 2 = 48 and 30 - 2 = 28.
  EXPECT_EQ(g_log, (std::vector<std::string>{"size 48x28"}));  // the client size, inside the border
  g_log.clear();
  child.SetWindowPos(nullptr, 20, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_TRUE(g_log.empty());  // moved, not sized
  child.SetWindowPos(nullptr, 0, 0, 80, 40, SWP_NOMOVE | SWP_NOZORDER);
  // The same border again: 80 - 2 = 78 and 40 - 2 = 38.
  EXPECT_EQ(g_log, (std::vector<std::string>{"size 78x38"}));
  RECT r;
  child.GetWindowRect(&r);
  // GetWindowRect gives screen coordinates. They equal the position in the parent only because the
  // parent has no border or caption and sits at 0,0.
  EXPECT_EQ(r.left, 20);
  EXPECT_EQ(r.top, 30);
  CWnd other;
  other.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent, 8);
  HDWP batch = BeginDeferWindowPos(2);
  // The returned handle must replace the old one on each call, since a failed deferral returns
  // null in its place.
  batch = DeferWindowPos(batch, child, nullptr, 0, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  batch = DeferWindowPos(batch, other, nullptr, 0, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  child.GetWindowRect(&r);
  EXPECT_EQ(r.top, 30);  // nothing moves before the end of the batch
  EXPECT_TRUE(EndDeferWindowPos(batch));
  child.GetWindowRect(&r);
  EXPECT_EQ(r.top, 100);
  other.GetWindowRect(&r);
  EXPECT_EQ(r.top, 120);
  // A deferral of a window that is gone ends the batch: nothing of it applies.
  HWND gone;
  {
    CWnd temp;
    temp.CreateEx(0, nullptr, u"", WS_CHILD, 0, 0, 1, 1, parent, 9);
    // Keeps the handle past the scope of temp, whose destructor destroys the window, so it names a
    // window that no longer exists.
    gone = temp;
  }
  batch = BeginDeferWindowPos(2);
  batch = DeferWindowPos(batch, child, nullptr, 0, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  batch = DeferWindowPos(batch, gone, nullptr, 0, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(batch, nullptr);
  EXPECT_FALSE(EndDeferWindowPos(batch));
  child.GetWindowRect(&r);
  // The move of child to 5 was deferred before the failure and is dropped with the batch, so its
  // top stays at 100.
  EXPECT_EQ(r.top, 100);
}

TEST_F(WndTest, PaintingComesAfterPostedMessagesAndOnlyWhereInvalid) {
  CDerivedWnd w;
  w.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  platform::PumpQueue();
  EXPECT_EQ(w.paints, 1);
  HBITMAP screen = platform::GetScreenBitmap();
  // 0x008000 is the RGB(0, 128, 0) that OnPaint fills with.
  EXPECT_EQ(screen->Row(50)[50], 0x008000u);
  EXPECT_EQ(screen->Row(200)[200], 0x3a6ea5u) << "the desktop shows outside the window";
  platform::PumpQueue();
  EXPECT_EQ(w.paints, 1) << "a validated window is not painted again";
  g_log.clear();
  // Posts a message and invalidates before looking at the queue. WM_PAINT is handed out only when
  // no posted message is waiting, so the first peek must return the private one.
  w.PostMessage(WM_USER + 99, 1, 2);
  w.Invalidate();
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 99));
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_PAINT);
  // The private message was removed but not dispatched, so only the paint has an effect here.
  DispatchMessageW(&msg);
  EXPECT_EQ(w.paints, 2);
  // A child's area is not painted by its parent.
  CWnd child;
  // The black rectangle covers 10 to 30 in both directions. Point 15,15 lies inside it and must
  // stay black after the parent repaints, while 45,45 lies outside and shows the parent's green.
  child.CreateEx(0, u"STATIC", u"", WS_CHILD | WS_VISIBLE | SS_BLACKRECT, 10, 10, 20, 20, w, 1);
  w.Invalidate();
  platform::PumpQueue();
  EXPECT_EQ(screen->Row(15)[15], 0u);
  EXPECT_EQ(screen->Row(45)[45], 0x008000u);
}

TEST_F(WndTest, FocusActivationAndCaptureMessages) {
  // Notes chosen messages before passing them on, so an entry precedes whatever the default
  // handling goes on to send.
  struct Spy : CWnd {
    std::vector<std::string>* log;
    std::string name;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      if (m == WM_SETFOCUS) log->push_back(name + " setfocus");
      if (m == WM_KILLFOCUS) log->push_back(name + " killfocus");
      if (m == WM_ACTIVATE) log->push_back(name + (LOWORD(w) == WA_INACTIVE ? " inactive" : " active"));
      if (m == WM_LBUTTONDOWN) log->push_back(name + " down");
      if (m == WM_CAPTURECHANGED) log->push_back(name + " capture lost");
      return CWnd::WindowProc(m, w, l);
    }
  };
  std::vector<std::string> log;
  Spy one, two, edit;
  // Must be set before CreateEx: creating a visible window can already send messages that write
  // through this pointer.
  one.log = two.log = edit.log = &log;
  one.name = "one";
  two.name = "two";
  edit.name = "edit";
  one.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  edit.CreateEx(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, one, 1);
  two.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 120, 0, 100, 100, nullptr, 0);
  log.clear();
  edit.SetFocus();
  // Activation moves between the top-level windows first, and the focus follows. The window "one"
  // is activated but logs no focus message, since the focus goes straight to its child.
  std::vector<std::string> want = {"two inactive", "one active", "two killfocus", "edit setfocus"};
  EXPECT_EQ(log, want);
  EXPECT_EQ(CWnd::GetActiveWindow(), &one);
  log.clear();
  two.SetCapture();
  platform::test::Tap(10, 10);  // over "one", but "two" holds the capture
  EXPECT_EQ(log, (std::vector<std::string>{"two down"}));
  log.clear();
  ReleaseCapture();
  // The window that held the capture is told even when the program releases it itself.
  EXPECT_EQ(log, (std::vector<std::string>{"two capture lost"}));
  // Disabled windows receive no taps.
  log.clear();
  one.EnableWindow(FALSE);
  EXPECT_EQ(CWnd::GetFocus(), nullptr) << "disabling takes the focus from inside";
  // Point 60,60 is inside "one" but outside the 50 by 20 edit, so only the disabled window itself
  // could have taken this tap.
  platform::test::Tap(60, 60);
  EXPECT_TRUE(std::find(log.begin(), log.end(), "one down") == log.end());
}

TEST_F(WndTest, TopmostWindowsStayAboveTheOthers) {
  CWnd a, b;
  a.CreateEx(0, nullptr, u"a", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  b.CreateEx(0, nullptr, u"b", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0);
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), b.m_hWnd);
  // SWP_NOZORDER is left out because the topmost change is made through the z-order argument.
  // SWP_NOACTIVATE keeps b active, as checked below.
  a.SetWindowPos(&CWnd::wndTopMost, 0, 0, 240, 320, SWP_NOACTIVATE);
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), a.m_hWnd);
  EXPECT_TRUE(a.GetExStyle() & WS_EX_TOPMOST);
  EXPECT_EQ(CWnd::GetActiveWindow(), &b) << "SWP_NOACTIVATE";
  b.SetActiveWindow();  // activation does not lift b over a topmost window
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), a.m_hWnd);
  a.SetWindowPos(&CWnd::wndNoTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  EXPECT_FALSE(a.GetExStyle() & WS_EX_TOPMOST);
  // Dropping the topmost style need not put a behind b, so b is raised explicitly before the hit
  // test.
  b.SetWindowPos(&CWnd::wndTop, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(::WindowFromPoint(POINT{5, 5}), b.m_hWnd);
  char16_t name[16];
  EXPECT_EQ(GetClassNameW(a, name, 16), 0) << "a window of no class";
  CEdit e;
  e.Create(WS_CHILD, CRect(0, 0, 5, 5), &a, 1);
  // The returned length leaves out the terminating null: 4 for "EDIT".
  EXPECT_EQ(GetClassNameW(e, name, 16), 4);
  EXPECT_EQ(std::u16string(name), u"EDIT");
}

TEST_F(WndTest, WaitCursorComesAndGoes) {
  HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
  SetCursor(arrow);
  {
    // The inner scope matters: the wait cursor lasts as long as this object, and its destructor
    // puts the previous cursor back.
    CWaitCursor wait;
    // Comparing handles works because loading the same stock cursor again yields the same handle.
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
  }
  EXPECT_EQ(GetCursor(), arrow);
}

TEST_F(WndTest, ScreenSizesAndSystemMetrics) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
  struct Size {
    int w, h;
    bool ok;
  };
  // Only listed sizes are accepted. The metrics and the screen bitmap are checked after each
  // accepted one, and the bitmap is fetched anew because its width changes.
  for (auto s : {Size{320, 240, true}, Size{480, 640, true}, Size{640, 480, true}, Size{800, 480, true},
                 Size{1024, 768, false}, Size{0, 0, false}}) {
    EXPECT_EQ(platform::SetScreenSize(s.w, s.h), s.ok) << s.w << "x" << s.h;
    if (s.ok) {
      EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), s.w);
      EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), s.h);
      EXPECT_EQ(platform::GetScreenBitmap()->width, s.w);
    }
  }
  EXPECT_GT(GetSystemMetrics(SM_CYCAPTION), 0);
}

TEST_F(WndTest, KeysTranslateThroughTheUsLayout) {
  struct Typing : CWnd {
    std::u16string chars;
    LRESULT WindowProc(UINT m, WPARAM w, LPARAM l) override {
      // Collects characters only. Key-down and key-up messages pass through unnoted, so the string
      // shows just what translation produced.
      if (m == WM_CHAR) chars += static_cast<char16_t>(w);
      return CWnd::WindowProc(m, w, l);
    }
  } w;
  w.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, 0);
  w.SetFocus();
  // TranslateMessage queues a WM_CHAR for a key that types something, and the same loop then picks
  // it up. Without that call no characters would arrive.
  auto pump = [] {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  };
  keybd_event('A', 0, 0, 0);
  keybd_event('A', 0, KEYEVENTF_KEYUP, 0);
  keybd_event(VK_SHIFT, 0, 0, 0);
  keybd_event('A', 0, 0, 0);
  keybd_event('1', 0, 0, 0);
  keybd_event(VK_OEM_MINUS, 0, 0, 0);
  keybd_event(VK_SHIFT, 0, KEYEVENTF_KEYUP, 0);
  // Shift is already released when this runs, yet the keys pressed under it must still give "A!_".
  // The shift state therefore has to follow the order of the key events, not the moment of
  // pumping.
  pump();
  keybd_event('1', 0, 0, 0);
  keybd_event(VK_OEM_PERIOD, 0, 0, 0);
  pump();
  // The plain A gives "a", the three shifted keys "A!_", and the second batch "1.", so Shift does
  // not linger after its release.
  EXPECT_EQ(w.chars, u"aA!_1.");
}

TEST_F(WndTest, DestroyingAParentTakesItsChildrenAndOwnedWindows) {
  struct Counted : CWnd {
    int* destroyed;
    void OnDestroy() override { ++*destroyed; }
  };
  int destroyed = 0;
  Counted parent, child, owned;
  // One counter serves all three windows and must be in place before any of them can be destroyed.
  parent.destroyed = child.destroyed = owned.destroyed = &destroyed;
  parent.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, 0);
  child.CreateEx(0, nullptr, u"", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, parent, 1);
  owned.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 60, 0, 50, 50, parent, 0);
  // Copied beforehand, because the object's own handle is cleared with its window, as the last
  // check shows for the owned one.
  HWND c = child;
  parent.DestroyWindow();
  // One each for the parent, its child and the popup it owns. More would mean a window was told
  // twice.
  EXPECT_EQ(destroyed, 3);
  EXPECT_FALSE(IsWindow(c));
  EXPECT_EQ(owned.m_hWnd, nullptr);
}

// Records the presses a window takes.
class CPressWnd : public CWnd {
 public:
  // Lower case is a press and upper case a double click; d stands for the left button and r for
  // the right.
  std::string log;

 protected:
  void OnLButtonDown(UINT, CPoint) { log += "d"; }
  void OnLButtonDblClk(UINT, CPoint) { log += "D"; }
  void OnRButtonDown(UINT, CPoint) { log += "r"; }
  void OnRButtonDblClk(UINT, CPoint) { log += "R"; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CPressWnd, CWnd)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONDBLCLK()
END_MESSAGE_MAP()

// A second press becomes a double click only for a window whose class takes
// double clicks, on the same window, soon enough and near enough; the press
// after a double click starts afresh.
TEST_F(WndTest, ASecondPressIsADoubleClickOnlyWhereTheClassTakesThem) {
  struct Case {
    const char* name;
    UINT classStyle;
    DWORD pauseMs;
    int dx;        // the second press moved by this much
    bool other;    // the second press on the other window
    bool right;    // the right button
    const char* log;
  };
  // The limits are tried on both sides: a pause of 500 ms still pairs and 501 does not, and a
  // shift of 4 pixels still pairs and 5 does not.
  const Case cases[] = {
      {"double-click class, quick", CS_DBLCLKS | CS_HREDRAW, 150, 0, false, false, "dD"},
      {"no double clicks in the class", CS_HREDRAW | CS_VREDRAW, 150, 0, false, false, "dd"},
      {"at the double-click time", CS_DBLCLKS, 500, 0, false, false, "dD"},
      {"slower than a double click", CS_DBLCLKS, 501, 0, false, false, "dd"},
      {"within the double-click rectangle", CS_DBLCLKS, 150, 4, false, false, "dD"},
      {"outside the double-click rectangle", CS_DBLCLKS, 150, 5, false, false, "dd"},
      {"on another window", CS_DBLCLKS, 150, 0, true, false, "d"},
      {"the right button", CS_DBLCLKS, 150, 0, false, true, "rR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's last press, which could otherwise pair with the first press of
    // this one.
    platform::test::ResetUi();
    CPressWnd first, second;
    ASSERT_TRUE(first.CreateEx(0, AfxRegisterWndClass(c.classStyle), u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100,
                               nullptr, 0));
    ASSERT_TRUE(second.CreateEx(0, AfxRegisterWndClass(c.classStyle), u"", WS_POPUP | WS_VISIBLE, 120, 0, 100, 100,
                                nullptr, 0));
    // The second window starts at x = 120, so 170 is its own point 50. With dx = 4 on the first
    // window the press lands at 54.
    const int x2 = (c.other ? 170 : 50) + c.dx;
    if (c.right) {
      // Tap serves the left button, so the right one is injected as separate down and up messages,
      // and the loop below dispatches what they queued.
      platform::ui::InjectMouse(WM_RBUTTONDOWN, POINT{50, 50}, MK_RBUTTON);
      platform::ui::InjectMouse(WM_RBUTTONUP, POINT{50, 50}, 0);
      platform::test::AdvanceClock(c.pauseMs);
      platform::ui::InjectMouse(WM_RBUTTONDOWN, POINT{x2, 50}, MK_RBUTTON);
      platform::ui::InjectMouse(WM_RBUTTONUP, POINT{x2, 50}, 0);
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    } else {
      platform::test::Tap(50, 50);
      platform::test::AdvanceClock(c.pauseMs);
      platform::test::Tap(x2, 50);
    }
    // In the case with another window this log holds only the first press. The second appears in
    // the other window's log as a plain press, even though that class takes double clicks too.
    EXPECT_EQ(first.log, c.log);
    if (c.other) {
      EXPECT_EQ(second.log, "d");
    }
  }
  // Three quick taps: a press, a double click, and a press again.
  platform::test::ResetUi();
  CPressWnd w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(CS_DBLCLKS), u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  // The clock is not advanced between taps, so time alone would let the third pair with the
  // second. It comes out as "d" because a double click uses up its pair.
  for (int i = 0; i < 3; ++i) platform::test::Tap(50, 50);
  EXPECT_EQ(w.log, "dDd");
}

}  // namespace
