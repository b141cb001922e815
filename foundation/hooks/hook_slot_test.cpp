#include "foundation/hooks/hook_slot.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Two hooks as a library keeps them: a function object behind a getter and a
// setter, and a function pointer behind a setter that answers with the one
// it replaced.
using NameHook = std::function<std::string()>;
NameHook g_name;
NameHook GetNameHook() { return g_name; }
void SetNameHook(NameHook hook) { g_name = std::move(hook); }

using CountSource = int (*)();
CountSource g_count = nullptr;
CountSource SetCountSource(CountSource source) {
  CountSource previous = g_count;
  g_count = source;
  return previous;
}
int One() { return 1; }
int Two() { return 2; }

std::string Name() { return g_name ? g_name() : std::string("<empty>"); }

TEST(HookScope, PutsBackWhatEachHookHeldTheLastKeptFirst) {
  SetNameHook([] { return std::string("program"); });
  SetCountSource(&One);
  {
    HookScope hooks{PM_HOOK(NameHook), PM_EXCHANGED_HOOK(CountSource, SetCountSource)};
    SetNameHook([] { return std::string("test"); });
    SetCountSource(&Two);
    // Kept again after a change: the first keep still wins.
    hooks.Keep(PM_HOOK(NameHook));
    SetNameHook(nullptr);
    EXPECT_EQ(Name(), "<empty>");
    EXPECT_EQ(g_count(), 2);
  }
  EXPECT_EQ(Name(), "program");
  EXPECT_EQ(g_count, &One);
  SetNameHook(nullptr);
  SetCountSource(nullptr);
}

TEST(HookScope, ClearStartsWithoutTheHookAndRestoreEndsEarlyAndOnce) {
  SetCountSource(&One);
  HookScope hooks;
  hooks.Clear(PM_EXCHANGED_HOOK(CountSource, SetCountSource));
  EXPECT_EQ(g_count, nullptr);
  SetCountSource(&Two);
  hooks.Restore();
  EXPECT_EQ(g_count, &One);
  // Nothing is kept any more: a later change stays when the scope ends.
  SetCountSource(&Two);
  hooks.Restore();
  EXPECT_EQ(g_count, &Two);
  SetCountSource(nullptr);
}

// A test that fails half way still leaves the hook as it found it.
void SetAndFailHalfWay() {
  HookScope hooks{PM_HOOK(NameHook)};
  SetNameHook([] { return std::string("half way"); });
  if (Name() == "half way") return;
  ADD_FAILURE() << "not reached";
}

TEST(HookScope, AnEarlyReturnRestoresToo) {
  SetAndFailHalfWay();
  EXPECT_EQ(Name(), "<empty>");
}

void InstallCount() {
  InstallScope scope("InstallCount");
  SetCountSource(&One);
}
void InstallName() {
  InstallScope scope("InstallName");
  SetNameHook([] { return std::string("installed"); });
}
// Calls the other two; then sets the count again, over the inner install.
void InstallAll(bool overrideCount) {
  InstallScope scope("InstallAll");
  InstallCount();
  InstallName();
  if (overrideCount) SetCountSource(&Two);
}

TEST(InstallScope, EachSlotNamesTheInnermostInstallFunctionThatChangedItLast) {
  const HookSlot count = PM_EXCHANGED_HOOK(CountSource, SetCountSource);
  const HookSlot name = PM_HOOK(NameHook);
  WatchInstalledSlots({&count, &name});
  struct Case {
    bool overrideCount;
    const char* countInstaller;
  };
  for (const Case& c : {Case{false, "InstallCount"}, Case{true, "InstallAll"}}) {
    SCOPED_TRACE(c.countInstaller);
    HookScope hooks{count, name};
    RestoreSlotInstaller(0, nullptr);
    RestoreSlotInstaller(1, nullptr);
    {
      InstallScope step("TheStep");
      InstallAll(c.overrideCount);
    }
    EXPECT_STREQ(SlotInstaller(0), c.countInstaller);
    EXPECT_STREQ(SlotInstaller(1), "InstallName");
    // A step that changes nothing names nothing.
    { InstallScope step("Idle"); }
    EXPECT_STREQ(SlotInstaller(1), "InstallName");
  }
  EXPECT_EQ(g_count, nullptr);
  EXPECT_FALSE(g_name);
  WatchInstalledSlots({});
  EXPECT_EQ(SlotInstaller(0), nullptr);
  // Without watched slots an install scope only runs its function.
  InstallCount();
  EXPECT_EQ(g_count, &One);
  SetCountSource(nullptr);
}

}  // namespace
