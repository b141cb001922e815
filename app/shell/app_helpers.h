// Small helpers of the application object that several screens share.
#pragma once

#include "foundation/text/text_utils.h"  // IncrementAlphanumeric
#include "platform/cstring.h"
#include "platform/window.h"


// The smallest rectangle that holds both.
RECT UnionOfRects(const RECT& a, const RECT& b);
RECT RectUnion(const RECT& a, const RECT& b);
