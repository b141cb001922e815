#include "foundation/hooks/hook_slot.h"

void HookScope::Keep(const HookSlot& slot) { kept_.emplace_back(slot, slot.save()); }

void HookScope::Keep(std::initializer_list<HookSlot> slots) {
  for (const HookSlot& slot : slots) Keep(slot);
}

void HookScope::Clear(const HookSlot& slot) {
  Keep(slot);
  slot.clear();
}

void HookScope::Restore() {
  while (!kept_.empty()) {
    auto [slot, value] = std::move(kept_.back());
    kept_.pop_back();
    slot.restore(value);
  }
}

namespace {

struct Watch {
  std::vector<const HookSlot*> slots;
  std::vector<const char*> installers;
  // The open install scopes, outermost first: each one's name, what the
  // watched slots held when it opened, and that again with the changes of
  // the inner scopes that have closed since (which are theirs).
  struct Open {
    const char* name;
    std::vector<std::uintptr_t> opened;
    std::vector<std::uintptr_t> prints;
  };
  std::vector<Open> open;
};

Watch& Watched() {
  static Watch watch;
  return watch;
}

std::vector<std::uintptr_t> Prints() {
  std::vector<std::uintptr_t> prints;
  prints.reserve(Watched().slots.size());
  for (const HookSlot* slot : Watched().slots) prints.push_back(slot->print());
  return prints;
}

}  // namespace

void WatchInstalledSlots(std::vector<const HookSlot*> slots) {
  Watch& watch = Watched();
  watch.slots = std::move(slots);
  watch.installers.assign(watch.slots.size(), nullptr);
}

const char* SlotInstaller(std::size_t slot) {
  return slot < Watched().installers.size() ? Watched().installers[slot] : nullptr;
}

void RestoreSlotInstaller(std::size_t slot, const char* name) {
  if (slot < Watched().installers.size()) Watched().installers[slot] = name;
}

InstallScope::InstallScope(const char* name) {
  std::vector<std::uintptr_t> prints = Prints();
  Watched().open.push_back({name, prints, prints});
}

InstallScope::~InstallScope() {
  Watch& watch = Watched();
  Watch::Open scope = std::move(watch.open.back());
  watch.open.pop_back();
  const std::vector<std::uintptr_t> now = Prints();
  // (A scope opened before the slots were watched saw none of them.)
  for (std::size_t i = 0; i < now.size() && i < scope.prints.size(); ++i) {
    if (now[i] != scope.prints[i]) watch.installers[i] = scope.name;
    // The enclosing install function made no change of this scope's: it
    // names the slot only if it changes it again afterwards.
    if (now[i] != scope.opened[i] && !watch.open.empty() && i < watch.open.back().prints.size())
      watch.open.back().prints[i] = now[i];
  }
}
