// Where the modal pieces (dialogs, message boxes, pop-up menus) meet the test
// hooks. Not for use outside platform/.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/menu.h"
#include "platform/window.h"

namespace platform::ui::hooks {

// A script queued for the next modal dialog of this template id (empty when none).
std::function<void(HWND)> TakeDialogScript(UINT templateId);
void PushDialogScript(UINT templateId, std::function<void(HWND)> script, bool front);
std::function<void(HWND, HMENU)> TakePopupMenuScript();
// A queued answer for the next message box; false when none.
bool TakeMessageBoxAnswer(int* answer);
void RecordMessageBox(const std::u16string& text, const std::u16string& caption, UINT type, int answer);
// A modal loop that nothing could end (no display, no script): noted for tests.
void RecordUnscripted(const std::string& what);
// True when a real display shows the screen (modal loops then wait for the user).
bool Interactive();
// The screen rectangle of an entry of an open pop-up menu.
bool MenuEntryRect(HWND popup, int position, RECT* screen);

}  // namespace platform::ui::hooks
