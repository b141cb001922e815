// Hooks: the seams through which a lower library reaches a higher one. Each
// hook lives behind its library's getter and setter (or a setter that answers
// with the hook it replaced); a slot names that pair, so that one can tell
// whether the hook is set, clear it, keep what it holds and put it back
// without knowing its type.
//
// Slots serve two owners with one mechanism: the program's seam table (one
// slot per row), whose install functions are recorded as they fill slots, and
// HookScope, which gives a test a hook for the length of a fixture or a block
// and puts back what was there before, the last first, however the test ends.
#pragma once

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

struct HookSlot {
  // Whether the hook is set, and what tells one installed hook from another
  // (the target's type or address): null for a hook that cannot be tested,
  // such as a whole services struct.
  std::function<bool()> isSet;
  std::function<std::uintptr_t()> print;
  std::function<void()> clear;
  std::function<std::any()> save;
  std::function<void(const std::any&)> restore;
};

// What tells one installed hook from another: the target of a function
// object (its address when it is a plain function, else its type), or the
// address a pointer holds.
template <class R, class... A>
std::uintptr_t HookPrint(const std::function<R(A...)>& hook) {
  if (!hook) return 0;
  if (const auto function = hook.template target<R (*)(A...)>()) return reinterpret_cast<std::uintptr_t>(*function);
  return reinterpret_cast<std::uintptr_t>(&hook.target_type());
}
template <class T>
std::uintptr_t HookPrint(T* pointer) {
  return reinterpret_cast<std::uintptr_t>(pointer);
}

// A slot over the hook that `read` gives and `write` replaces (plain
// functions, or function objects for a hook chosen by a key).
template <class Hook, class Read, class Write>
HookSlot MakeHookSlot(Read read, Write write) {
  HookSlot slot;
  if constexpr (std::is_constructible_v<bool, Hook>) {
    slot.isSet = [read] { return static_cast<bool>(read()); };
    slot.print = [read] { return HookPrint(read()); };
  }
  slot.clear = [write] { write(Hook{}); };
  slot.save = [read] { return std::any(Hook(read())); };
  slot.restore = [write](const std::any& value) { write(std::any_cast<Hook>(value)); };
  return slot;
}

// A setter that answers with the hook it replaced reads as well.
template <class Hook>
Hook ReadThroughSetter(Hook (*set)(Hook)) {
  Hook hook = set(Hook{});
  set(hook);
  return hook;
}

// The slot of the hook behind GetName() and SetName(...).
#define PM_HOOK(Name)                                                                                \
  MakeHookSlot<std::decay_t<decltype(Get##Name())>>(                                                \
      [] { return std::decay_t<decltype(Get##Name())>(Get##Name()); },                              \
      [](std::decay_t<decltype(Get##Name())> hook) { Set##Name(std::move(hook)); })
// The slot of a hook whose setter answers with the one it replaced.
#define PM_EXCHANGED_HOOK(Type, setter) \
  MakeHookSlot<Type>([] { return ReadThroughSetter<Type>(&setter); }, [](Type hook) { setter(std::move(hook)); })

// Keeps what slots hold and puts it back, the last kept first, when the scope
// ends (or Restore is called): a fixture keeps each hook it is about to set,
// sets it as it likes, and leaves the hooks as it found them however the test
// ends.
class HookScope {
 public:
  HookScope() = default;
  explicit HookScope(std::initializer_list<HookSlot> slots) { Keep(slots); }
  HookScope(const HookScope&) = delete;
  HookScope& operator=(const HookScope&) = delete;
  ~HookScope() { Restore(); }

  void Keep(const HookSlot& slot);
  void Keep(std::initializer_list<HookSlot> slots);
  // Keeps, then empties the hook: a test that must start without it.
  void Clear(const HookSlot& slot);
  // Puts back everything kept, the last first, and forgets it.
  void Restore();

 private:
  std::vector<std::pair<HookSlot, std::any>> kept_;
};

// ---- install functions --------------------------------------------------------------------------

// The slots whose installers are recorded: the program's seam table watches
// its rows, once, before the first install function runs.
void WatchInstalledSlots(std::vector<const HookSlot*> slots);
// The innermost install function that last changed the watched slot (by
// index), or null; and putting back a name an undo gives back.
const char* SlotInstaller(std::size_t slot);
void RestoreSlotInstaller(std::size_t slot, const char* name);

// Opened by an install function for its length: each watched slot that
// changes while it is open names it as its installer, unless an install
// function opened within it changed the slot last.
class InstallScope {
 public:
  explicit InstallScope(const char* name);
  InstallScope(const InstallScope&) = delete;
  InstallScope& operator=(const InstallScope&) = delete;
  ~InstallScope();
};
