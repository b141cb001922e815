#include "app/shell/app_helpers.h"

#include <algorithm>

namespace {

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsUpper(char16_t c) { return c >= u'A' && c <= u'Z'; }
bool IsLower(char16_t c) { return c >= u'a' && c <= u'z'; }
bool IsAlphanumeric(char16_t c) { return IsDigit(c) || IsUpper(c) || IsLower(c); }

}  // namespace

void IncrementAlphanumeric(CString& text) {
  const int length = text.GetLength();
  int first = -1;  // the first letter or digit, which sets the prefix's kind
  for (int i = length - 1; i >= 0; --i) {
    const char16_t c = text[i];
    if (!IsAlphanumeric(c)) continue;
    first = i;
    if (c == u'9') {
      text.SetAt(i, u'0');
    } else if (c == u'Z') {
      text.SetAt(i, u'A');
    } else if (c == u'z') {
      text.SetAt(i, u'a');
    } else {
      text.SetAt(i, static_cast<char16_t>(c + 1));
      return;
    }
  }
  if (first < 0 || length >= 9) return;
  const char16_t c = text[first];
  const char16_t* prefix = IsDigit(c) ? u"1" : IsUpper(c) ? u"A" : u"a";
  text = CString(prefix) + text;
}

RECT UnionOfRects(const RECT& a, const RECT& b) {
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

RECT RectUnion(const RECT& a, const RECT& b) { return UnionOfRects(a, b); }
