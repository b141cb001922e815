#include "foundation/timers/timer_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/window.h"
#include "testing/test_env.h"

namespace platform {
// The tick count at which the calling thread's first timer is due (window.cpp).
std::int64_t NextTimerDueTick(std::int64_t limit);
}  // namespace platform

namespace {

std::vector<std::string> g_calls;

class Client : public CTimerClient {
 public:
  explicit Client(std::string name) : name_(std::move(name)) {}
  std::function<void(std::uint32_t)> onTimer;
  int calls = 0;
  void OnTimer(std::uint32_t id) override {
    ++calls;
    g_calls.push_back(name_);
    if (onTimer) onTimer(id);
  }

 private:
  std::string name_;
};

class TimerServiceTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetClientTimers();
    g_calls.clear();
  }
  void TearDown() override {
    ResetClientTimers();
    DeviceTest::TearDown();
  }
  // One 100 ms tick of the service window, on the virtual clock.
  static void Ticks(int n) { platform::AdvanceVirtualClock(static_cast<DWORD>(100 * n)); }
};

TEST_F(TimerServiceTest, IntervalsAreHonouredToTheTick) {
  Client second("1000"), quarter("250"), fast("50");
  SetClientTimer(&second, 1000);
  SetClientTimer(&quarter, 250);
  SetClientTimer(&fast, 50);
  std::vector<int> secondAt, quarterAt;
  for (int tick = 1; tick <= 30; ++tick) {
    int s = second.calls, q = quarter.calls;
    Ticks(1);
    if (second.calls > s) secondAt.push_back(tick);
    if (quarter.calls > q) quarterAt.push_back(tick);
  }
  EXPECT_EQ(secondAt, (std::vector<int>{10, 20, 30}));
  EXPECT_EQ(std::vector<int>(quarterAt.begin(), quarterAt.begin() + 4), (std::vector<int>{3, 5, 8, 10}));
  EXPECT_EQ(fast.calls, 30) << "a client faster than the tick is called once per tick";
}

TEST_F(TimerServiceTest, OldestRegistrationIsServedFirst) {
  Client a("a"), b("b");
  SetClientTimer(&a, 100);
  SetClientTimer(&b, 100);
  Ticks(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b"}));
}

TEST_F(TimerServiceTest, KillsDuringATick) {
  Client a("a"), b("b");
  SetClientTimer(&a, 100);
  std::uint32_t idB = SetClientTimer(&b, 100);
  a.onTimer = [&](std::uint32_t) { KillClientTimer(&b, idB); };
  Ticks(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"})) << "b, killed before its turn, is not served";
  Ticks(1);
  EXPECT_EQ(ClientTimerEntryCount(), 1) << "the next tick frees the killed entry";

  Client self("self");
  self.onTimer = [&](std::uint32_t id) { KillClientTimer(&self, id); };
  SetClientTimer(&self, 100);
  Ticks(3);
  EXPECT_EQ(self.calls, 1);
  KillClientTimer(&self, 9999);  // unknown ids are ignored
}

TEST_F(TimerServiceTest, ClientDestroyedByAnotherClientsCallback) {
  Client a("a");
  auto b = std::make_unique<Client>("b");
  SetClientTimer(&a, 100);
  SetClientTimer(b.get(), 100);
  SetClientTimer(b.get(), 200);
  a.onTimer = [&](std::uint32_t) { b.reset(); };
  Ticks(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
  EXPECT_EQ(ClientTimerEntryCount(), 3);
  Ticks(1);
  EXPECT_EQ(ClientTimerEntryCount(), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "a"}));
}

TEST_F(TimerServiceTest, RegistrationInsideACallbackStartsNextTick) {
  Client a("a"), late("late");
  a.onTimer = [&](std::uint32_t id) {
    KillClientTimer(&a, id);
    SetClientTimer(&late, 100);
  };
  SetClientTimer(&a, 100);
  Ticks(1);
  EXPECT_EQ(late.calls, 0);
  Ticks(1);
  EXPECT_EQ(late.calls, 1);
}

TEST_F(TimerServiceTest, IdsAreUniqueAndDestructionFreesOutsideATick) {
  auto c = std::make_unique<Client>("c");
  std::uint32_t first = SetClientTimer(c.get(), 100);
  std::uint32_t second = SetClientTimer(c.get(), 100);
  EXPECT_NE(first, second);
  c.reset();
  EXPECT_EQ(ClientTimerEntryCount(), 0);
}

TEST_F(TimerServiceTest, NestedPumpInsideACallbackIsSafe) {
  Client a("a"), b("b");
  a.onTimer = [&](std::uint32_t id) {
    KillClientTimer(&a, id);
    PumpPendingMessages();
  };
  SetClientTimer(&a, 100);
  SetClientTimer(&b, 100);
  Ticks(2);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(b.calls, 2);
}

// While no registration falls due the thread is not woken for every tick, yet
// each client is called at the same ticks: one registered between two ticks
// starts counting at the next one, as with a timer that fires every 100 ms.
TEST_F(TimerServiceTest, QuietTicksWakeNobodyAndKeepTheirPlace) {
  const std::int64_t t0 = GetTickCount();
  auto nextWake = [&] { return platform::NextTimerDueTick(t0 + 100000) - t0; };
  std::vector<std::pair<std::string, std::int64_t>> calls;
  Client slow("slow"), quarter("quarter");
  slow.onTimer = [&](std::uint32_t) { calls.emplace_back("slow", GetTickCount() - t0); };
  quarter.onTimer = [&](std::uint32_t) { calls.emplace_back("quarter", GetTickCount() - t0); };
  SetClientTimer(&slow, 1000);
  EXPECT_EQ(nextWake(), 1000);
  platform::AdvanceVirtualClock(350);
  SetClientTimer(&quarter, 250);
  EXPECT_EQ(nextWake(), 600) << "the ticks at 100, 200 and 300 count for the slow client";
  platform::AdvanceVirtualClock(1650);
  const std::vector<std::pair<std::string, std::int64_t>> expected = {
      {"quarter", 600},  {"quarter", 800},  {"slow", 1000},    {"quarter", 1100},
      {"quarter", 1300}, {"quarter", 1600}, {"quarter", 1800}, {"slow", 2000}};
  EXPECT_EQ(calls, expected);

  // A tick from outside the window moves the window's next tick with it.
  TickClientTimers(100);
  TickClientTimers(100);
  EXPECT_EQ(nextWake(), 2100) << "the quarter client is due at the window's next tick";
  EXPECT_EQ(calls.back(), (std::pair<std::string, std::int64_t>{"quarter", 2000}));
}

// A held registration wakes nobody while its client keeps holding it: the
// calls the ticks gave meanwhile are made when it is held again, and when a
// hold runs out its last tick makes them.
TEST_F(TimerServiceTest, AHeldRegistrationIsCalledWhenHeldAgainOrWhenTheHoldEnds) {
  const std::int64_t t0 = GetTickCount();
  auto nextWake = [&] { return platform::NextTimerDueTick(t0 + 100000) - t0; };
  std::vector<std::int64_t> calls;
  Client port("port");
  port.onTimer = [&](std::uint32_t) { calls.push_back(GetTickCount() - t0); };
  const std::uint32_t id = SetClientTimer(&port, 50);
  HoldClientTimer(id, 300);
  EXPECT_EQ(nextWake(), 300);
  platform::AdvanceVirtualClock(250);
  EXPECT_TRUE(calls.empty());
  HoldClientTimer(id, 300);  // the ticks at 100 and 200 are made now
  EXPECT_EQ(calls, (std::vector<std::int64_t>{250, 250}));
  EXPECT_EQ(nextWake(), 500);
  platform::AdvanceVirtualClock(350);  // the hold runs out at 500; then every tick
  EXPECT_EQ(calls, (std::vector<std::int64_t>{250, 250, 500, 500, 500, 600}));
  HoldClientTimer(id + 1000, 300);  // no such registration
  EXPECT_EQ(nextWake(), 700);
}

// The pump dispatches what waits, in order, and returns when the queue is
// empty instead of waiting for more.
TEST_F(TimerServiceTest, PumpDispatchesWhatWaitsAndReturnsOnAnEmptyQueue) {
  class Receiver : public CWnd {
   public:
    std::vector<WPARAM> got;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_USER + 7) got.push_back(wParam);
      return CWnd::WindowProc(msg, wParam, lParam);
    }
  } w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"pump", 0, 0, 0, 0, 0, nullptr, UINT_PTR(-1)));
  PumpPendingMessages();  // nothing waits: returns
  EXPECT_TRUE(w.got.empty());
  ::PostMessageW(w.GetSafeHwnd(), WM_USER + 7, 1, 0);
  ::PostMessageW(w.GetSafeHwnd(), WM_USER + 7, 2, 0);
  EXPECT_TRUE(w.got.empty());
  PumpPendingMessages();
  EXPECT_EQ(w.got, (std::vector<WPARAM>{1, 2}));
  PumpPendingMessages();
  EXPECT_EQ(w.got.size(), 2u);
  w.DestroyWindow();
}

// A close request met by a pump inside some work stays in the queue for the
// main loop: run there, the exit would free what the work still holds (a
// signal's close during a log's export did).
TEST_F(TimerServiceTest, APumpLeavesACloseRequestToTheMainLoop) {
  class Receiver : public CWnd {
   public:
    std::vector<UINT> got;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
      if (msg == WM_USER + 7 || msg == WM_CLOSE) {
        got.push_back(msg);
        return 0;
      }
      return CWnd::WindowProc(msg, wParam, lParam);
    }
  } w;
  ASSERT_TRUE(w.CreateEx(0, AfxRegisterWndClass(0), u"pump", 0, 0, 0, 0, 0, nullptr, UINT_PTR(-1)));
  ::PostMessageW(w.GetSafeHwnd(), WM_USER + 7, 1, 0);
  ::PostMessageW(w.GetSafeHwnd(), WM_CLOSE, 0, 0);
  PumpPendingMessages();
  PumpPendingMessages();
  EXPECT_EQ(w.got, (std::vector<UINT>{WM_USER + 7}));
  MSG msg;
  ASSERT_TRUE(::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_CLOSE));
  ::DispatchMessageW(&msg);
  EXPECT_EQ(w.got, (std::vector<UINT>{WM_USER + 7, WM_CLOSE}));
  w.DestroyWindow();
}

}  // namespace
