/*
 * Checks the call order, the combined answer and the lifetime rules of the bus with listeners that
 * log their name and then run an optional handler. Handlers destroy or create listeners, or send
 * again, in the middle of a walk. The shared call log is compared with the expected order, so it
 * is cleared before each test and between sends judged separately.
 */
#include "foundation/bus/message_bus.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace {

std::vector<std::string> g_calls;

class Probe : public CMessageBusListener {
 public:
  Probe(std::string name, bool answer = false) : name_(std::move(name)), answer_(answer) {}
  std::function<void()> onMessage;
  bool OnBusMessage(std::int32_t, std::int32_t, std::intptr_t) override {
    g_calls.push_back(name_);
    // The handler may destroy this listener: touch no member after it.
    bool answer = answer_;
    // Runs a copy, because a handler that destroys this probe also destroys onMessage, and a
    // std::function must outlive its own call.
    std::function<void()> handler = onMessage;
    if (handler) handler();
    return answer;
  }

 private:
  std::string name_;
  bool answer_;
};

class MessageBusTest : public ::testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // Runs after the test body's locals are destroyed, so a count above 0 means a listener is still
  // on the bus.
  void TearDown() override { EXPECT_EQ(CMessageBus::ListenerCount(), 0); }
};

TEST_F(MessageBusTest, SendWithoutListenersReturnsFalse) { EXPECT_FALSE(CMessageBus::Send(BusGps, BusGpsFix, 0)); }

TEST_F(MessageBusTest, EveryListenerIsCalledNewestFirstAndTheAnswersAreOred) {
  Probe a("a", false), b("b", true), c("c", false);
  // The true from b does not stop the walk, since a is still called, and the later false from a
  // does not undo it.
  EXPECT_TRUE(CMessageBus::Send(BusCommand, BusQueryTool, 3));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(MessageBusTest, ArgumentsReachTheListener) {
  struct Catch : CMessageBusListener {
    std::int32_t m = 0, c = 0;
    std::intptr_t d = 0;
    bool OnBusMessage(std::int32_t msg, std::int32_t code, std::intptr_t data) override {
      m = msg, c = code, d = data;
      return false;
    }
  } listener;
  int payload = 7;
  EXPECT_FALSE(CMessageBus::Send(BusGps, BusGpsRawFix, &payload));
  EXPECT_EQ(listener.m, BusGps);
  EXPECT_EQ(listener.c, BusGpsRawFix);
  // The payload is still in scope, so the pointer kept by the listener may be read after the send.
  EXPECT_EQ(*reinterpret_cast<int*>(listener.d), 7);
}

TEST_F(MessageBusTest, ListenersThatGoDuringASendDoNotStopTheWalk) {
  // a is the oldest; c the newest. Each case destroys listeners from inside a handler.
  struct Case {
    const char* what;
    std::function<void(std::unique_ptr<Probe>&, std::unique_ptr<Probe>&, std::unique_ptr<Probe>&)> arrange;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"b deletes itself", [](auto&, auto& b, auto&) { b->onMessage = [&b] { b.reset(); }; }, {"c", "b", "a"}},
      {"c deletes b, the next in the walk", [](auto&, auto& b, auto& c) { c->onMessage = [&b] { b.reset(); }; },
       {"c", "a"}},
      {"c deletes every other listener", [](auto& a, auto& b, auto& c) { c->onMessage = [&a, &b] { a.reset(); b.reset(); }; },
       {"c"}},
      {"a deletes c, already called", [](auto& a, auto&, auto& c) { a->onMessage = [&c] { c.reset(); }; },
       {"c", "b", "a"}},
  };
  for (const auto& tc : cases) {
    g_calls.clear();
    auto a = std::make_unique<Probe>("a");
    auto b = std::make_unique<Probe>("b");
    auto c = std::make_unique<Probe>("c");
    // The handlers capture these pointers by reference, so a reset inside a handler leaves null
    // here, which is how the survivors are told below.
    tc.arrange(a, b, c);
    CMessageBus::Send(BusMapRedraw, 0, 0);
    EXPECT_EQ(g_calls, tc.calls) << tc.what;
    g_calls.clear();
    CMessageBus::Send(BusMapRedraw, 0, 0);  // the survivors are still linked, in order
    std::vector<std::string> survivors;
    // Newest first, like the walk: when b has deleted itself, both this list and the second log
    // are c, a.
    for (auto* p : {&c, &b, &a})
      if (*p) survivors.push_back(p == &a ? "a" : p == &b ? "b" : "c");
    EXPECT_EQ(g_calls, survivors) << tc.what;
    a.reset(), b.reset(), c.reset();
  }
}

TEST_F(MessageBusTest, ListenerMadeDuringASendJoinsForTheNextOne) {
  std::unique_ptr<Probe> late;
  Probe a("a");
  a.onMessage = [&late] {
    if (!late) late = std::make_unique<Probe>("late");
  };
  // The new listener goes in at the head while the walk is already at a, so this send misses it.
  CMessageBus::Send(BusJob, 1, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a"}));
  g_calls.clear();
  CMessageBus::Send(BusJob, 1, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"late", "a"}));
  late.reset();
}

TEST_F(MessageBusTest, NestedSendsWalkTheWholeList) {
  Probe a("a"), b("b");
  bool inner = false;
  b.onMessage = [&] {
    if (!inner) {
      inner = true;
      CMessageBus::Send(BusPositionUpdated, 0, 0);
    }
  };
  CMessageBus::Send(BusGps, BusGpsFix, 0);
  // The outer send logs b, its nested send logs b and a, then the outer walk goes on to a.
  EXPECT_EQ(g_calls, (std::vector<std::string>{"b", "b", "a", "a"}));
}

TEST_F(MessageBusTest, DestroyingTheHeadOrTheOnlyListenerRelinks) {
  auto old = std::make_unique<Probe>("old");
  auto head = std::make_unique<Probe>("head");
  // No send is running, so the link goes at once and old becomes the head.
  head.reset();
  CMessageBus::Send(BusJob, 1, 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"old"}));
  old.reset();
  EXPECT_FALSE(CMessageBus::Send(BusJob, 1, 0));
}

}  // namespace
