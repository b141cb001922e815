// Small helpers of the application object that several screens share.
#pragma once

#include "platform/cstring.h"
#include "platform/window.h"

// Advances a name like an odometer: from the last letter or digit towards the
// first, "9" turns to "0", "Z" to "A" and "z" to "a" and carry on to the left;
// any other letter or digit steps up by one and the walk ends. Characters that
// are neither are passed over. A carry off the front of a text shorter than
// nine characters adds "1", "A" or "a" in front, by the kind of its first
// letter or digit: "A9" gives "B0", "z" gives "aa", "99" gives "100" and "Z-9"
// gives "AA-0".
void IncrementAlphanumeric(CString& text);

// The smallest rectangle that holds both.
RECT UnionOfRects(const RECT& a, const RECT& b);
RECT RectUnion(const RECT& a, const RECT& b);
