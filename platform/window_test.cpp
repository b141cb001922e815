/*
 * Checks window messaging with a window that records what reaches it: timers under a virtual
 * clock, posts held until the queue is pumped, and a send from a second thread answered by the
 * message loop.
 */
#include "platform/window.h"

#include <thread>
#include <vector>

#include "platform/clock.h"
#include "testing/test_env.h"

namespace {

using WindowTest = DeviceTest;

class Recorder : public CWnd {
 public:
  std::vector<std::pair<UINT, WPARAM>> seen;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    // Creation and destruction messages are left out so that they do not upset the counts below.
    if (msg != WM_CREATE && msg != WM_DESTROY) seen.emplace_back(msg, w);
    return msg == WM_USER + 1 ? 42 : CWnd::WindowProc(msg, w, l);
  }
};

TEST_F(WindowTest, TimersTickOnTheVirtualClockInOrder) {
  Recorder w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0));
  w.SetTimer(801, 100, nullptr);
  w.SetTimer(5, 250, nullptr);
  platform::AdvanceVirtualClock(99);
  EXPECT_TRUE(w.seen.empty());
  // The clock now stands at 500: timer 801 ticked at each 100, timer 5 at 250 and 500, and 801
  // comes first where both fall due.
  platform::AdvanceVirtualClock(401);
  std::vector<std::pair<UINT, WPARAM>> want = {{WM_TIMER, 801}, {WM_TIMER, 801}, {WM_TIMER, 5},
                                               {WM_TIMER, 801}, {WM_TIMER, 801}, {WM_TIMER, 801},
                                               {WM_TIMER, 5}};
  EXPECT_EQ(w.seen, want);
  w.KillTimer(801);
  w.seen.clear();
  // From 500 to 1500 the remaining timer ticks at 750, 1000, 1250 and 1500.
  platform::AdvanceVirtualClock(1000);
  EXPECT_EQ(w.seen.size(), 4u);
}

TEST_F(WindowTest, PostedMessagesWaitForThePump) {
  Recorder w;
  w.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0);
  w.PostMessage(WM_USER, 1);
  w.PostMessage(WM_USER, 2);
  EXPECT_TRUE(w.seen.empty());
  platform::PumpQueue();
  EXPECT_EQ(w.seen.size(), 2u);
  platform::PumpQueue();
  EXPECT_EQ(w.seen.size(), 2u);
  HWND gone = w.m_hWnd;
  w.DestroyWindow();
  EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
}

TEST_F(WindowTest, MessagesSentFromAnotherThreadRunOnTheLoop) {
  platform::SetVirtualClock(false);
  Recorder w;
  w.CreateEx(0, nullptr, u"", WS_POPUP, 0, 0, 1, 1, nullptr, 0);
  LRESULT result = 0;
  std::thread worker([&] {
    // Blocks until the loop below has run the window procedure, so the quit is posted after the
    // answer is stored.
    result = SendMessageW(w.m_hWnd, WM_USER + 1, 7, 0);
    PostQuitMessage(0);
  });
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
  worker.join();
  EXPECT_EQ(result, 42);
  ASSERT_EQ(w.seen.size(), 1u);
  EXPECT_EQ(w.seen[0].second, 7u);
}

}  // namespace
