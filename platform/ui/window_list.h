// For tests: the list of shown windows and their parts, the same list the
// program writes for a test that drives it on a real display, and taps at
// the places it gives.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/window.h"

namespace platform::test {

// One line of the list: a window ("BUTTON", "EDIT", "#32770" ...) or a part
// of one ("MenuItem", "BarButton", "TreeItem", "TabItem", "TabArrow"; a
// tree's "TreeButton", id 1 when its branch is open, and "ScrollPage", the
// "up" and "down" halves of its scroll bar).
struct ShownItem {
  int depth = 0;
  bool active = false;
  std::string kind;
  UINT id = 0;
  RECT rect{0, 0, 0, 0};  // screen coordinates
  std::string text;       // UTF-8
  int topLevel = 0;       // which top-level window it is in, 0 the top-most
};
std::vector<ShownItem> ShownWindows();
// The first shown item with the text, and of the kind unless the kind is
// empty, in the top-most top-level window that has one.
std::optional<ShownItem> FindShown(const std::string& kind, const CString& text);
// Taps the centre of that item, a second after the last tap; false when none is shown.
bool TapShown(const std::string& kind, const CString& text);
// Taps the tab with the text, first tapping the tab control's arrows until
// it shows; false when it never does.
bool TapTab(const CString& text);

}  // namespace platform::test
