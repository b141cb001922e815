/*
 * Builds the bounding rectangle of two others edge by edge; RectUnion only forwards to
 * UnionOfRects, so both agree.
 */
#include "app/shell/app_helpers.h"

#include <algorithm>

#include "foundation/text/text_utils.h"

RECT UnionOfRects(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT RectUnion(const RECT& a, const RECT& b) { return UnionOfRects(a, b); }
