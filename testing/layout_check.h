// The layout check of a dialog, a property sheet or a page as it stands on
// the screen: every visible control lies inside its dialog and the screen,
// no two controls overlap (a group box may hold controls whole, never cut
// one), no tab, button, edit or list is covered by another window at its
// centre, and no label's text needs more room than the label has.
#pragma once

#include <string>
#include <vector>

#include "platform/window.h"

namespace testing_env {

// One line per fault, naming the controls by id and text; empty when the
// layout is sound. A property sheet is checked with its active page.
std::vector<std::string> LayoutFaults(HWND dialog);

}  // namespace testing_env
