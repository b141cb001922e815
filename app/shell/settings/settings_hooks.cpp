/*
 * Keeps one handler slot per settings action and one shared services object in function-local
 * statics, built on first use, so a registration made during another file's static initialisation
 * still finds them ready.
 */
#include "app/shell/settings/settings_hooks.h"

#include <array>

namespace {

std::array<SettingsActionHandler, static_cast<size_t>(SettingsAction::kCount)>& Actions() {
  static std::array<SettingsActionHandler, static_cast<size_t>(SettingsAction::kCount)> actions;
  return actions;
}


}  // namespace

void SetSettingsAction(SettingsAction action, SettingsActionHandler handler) {
  Actions()[static_cast<size_t>(action)] = std::move(handler);
}

bool HasSettingsAction(SettingsAction action) { return static_cast<bool>(Actions()[static_cast<size_t>(action)]); }
SettingsActionHandler GetSettingsAction(SettingsAction action) { return Actions()[static_cast<size_t>(action)]; }

bool RunSettingsAction(SettingsAction action, CWnd* parent) {
  // Refers to the stored slot without copying it, so a handler must not replace its own action's
  // slot while it runs.
  const SettingsActionHandler& handler = Actions()[static_cast<size_t>(action)];
  if (!handler) return false;
  handler(parent);
  return true;
}


SettingsServices& GetSettingsServices() {
  static SettingsServices services;
  return services;
}
