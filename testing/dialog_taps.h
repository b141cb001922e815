// Taps a button of the top-most window and tells which dialog opened on it.
#pragma once

#include "platform/ui/testhooks.h"
#include "testing/touch_driving.h"

namespace touch_day {

// Taps the button with the id in the top-most window that shows one; true
// when the dialog of the template id opened on the tap (it is cancelled at
// once) and no other dialog did.
inline bool TapOpensDialog(UINT button, UINT dialog) {
  bool opened = false;
  const size_t modals = platform::test::UnscriptedModals().size();
  platform::test::ScriptDialog(dialog, [&](platform::test::DialogDriver& d) {
    opened = true;
    d.Press(IDCANCEL);
  });
  const bool tapped = TapShownId("BUTTON", button);
  platform::test::DropDialogScripts(dialog);
  return tapped && opened && platform::test::UnscriptedModals().size() == modals;
}

}  // namespace touch_day
