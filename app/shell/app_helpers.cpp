#include "app/shell/app_helpers.h"

#include <algorithm>

#include "foundation/text/text_utils.h"

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsAlphanumeric(char16_t c) { return IsDigit(c) || IsUpper(c) || IsLower(c); }

}  // namespace

void IncrementAlphanumeric(CString& text) {
  if (!IncrementOdometer(text) || text.GetLength() >= 9) return;
  // The carry ran off the front: the kind of the first letter or digit
  // chooses what goes in front (nothing when there is none).
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    if (!IsAlphanumeric(c)) continue;
    text = CString(IsDigit(c) ? u"1" : IsUpper(c) ? u"A" : u"a") + text;
    return;
  }
}

RECT UnionOfRects(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT RectUnion(const RECT& a, const RECT& b) { return UnionOfRects(a, b); }
