/*
 * Implements a UTF-16 string class together with the case mapping, text conversion and
 * printf-style formatting beneath it. The formatting methods of CString all end in AppendFormatV,
 * which parses each specification itself, hands most numbers to the host's snprintf under the C
 * locale, and builds finite %f values from DeviceFixedDigits. Narrow text enters through code page
 * 1252, both in the CString constructor and for narrow format arguments. Lengths and positions
 * count UTF-16 code units, so a surrogate pair counts as two. The string methods take a null text
 * pointer as empty text and clamp negative positions and counts to zero.
 */
#include "platform/cstring.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

// Code page 1252, bytes 0x80-0x9F; 0 marks the five bytes that have no character.
const char16_t kCp1252High[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Created once on first use and kept for the life of the process, because threads may have it
// installed at any moment.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

// uselocale affects the calling thread alone, so formatting here does not disturb number formats
// in other threads. The destructor puts the old locale back on every way out of the scope.
struct ScopedCLocale {
  locale_t old;
  ScopedCLocale() : old(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(old); }
};

size_t Len16(const char16_t* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return n;
}

// `len` is the length of `body` in code units. A width that is negative (not given) or no larger
// than `len` adds no padding, and the body is never cut.
void Pad(std::u16string& out, size_t len, int width, bool left, const std::u16string_view body) {
  size_t pad = (width > 0 && static_cast<size_t>(width) > len) ? static_cast<size_t>(width) - len : 0;
  if (!left) out.append(pad, u' ');
  out.append(body);
  if (left) out.append(pad, u' ');
}

}  // namespace

namespace platform {

// Maps one code unit to one code unit, so text keeps its length. It covers ASCII, Latin-1, Latin
// Extended-A and the basic Greek and Cyrillic letters; anything else comes back unchanged,
// whatever the host's locale.
char16_t ToLowerChar(char16_t c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char16_t>(c + 32);
  // Capitals and small letters alternate in this block. Mostly the capital is even (0x100 becomes
  // 0x101), but in two stretches it is odd (0x139 becomes 0x13A). The characters excluded here
  // have no partner beside them.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? static_cast<char16_t>(c + 1) : c;
    // The small form of this capital lies outside the block, in Latin-1.
    if (c == 0x178) return 0xFF;
    return (c & 1) ? c : static_cast<char16_t>(c + 1);
  }
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return static_cast<char16_t>(c + 32);
  if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 32);
  if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 80);
  return c;
}

// The reverse of ToLowerChar over the same blocks. 0xDF is left as it is, since its capital form
// would need two letters.
char16_t ToUpperChar(char16_t c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (oddUpper) return (c & 1) ? c : static_cast<char16_t>(c - 1);
    if (c == 0x178) return c;
    return (c & 1) ? static_cast<char16_t>(c - 1) : c;
  }
  // 0x3C2 is the final sigma; subtracting 32 would give 0x3A2, which is not a character.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  return c;
}

// Orders by the code units of the lower-case forms, not by a language's sorting rules. Folding to
// lower case puts '_' (0x5F) before the letters. When one text is the start of the other, the
// shorter comes first.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    char16_t x = ToLowerChar(a[i]), y = ToLowerChar(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

std::string ToUtf8(std::u16string_view t) {
  std::string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      // The extra step of `i` skips the second half.
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // Half a pair on its own cannot be written as UTF-8, so the replacement character stands in
      // for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The lead byte tells how many continuation bytes follow, and each of those adds six bits.
// Malformed input never fails the call; it leaves U+FFFD in the result.
CString FromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c = 0xFFFD;
    size_t need = 0;
    if (b < 0x80) { c = b; need = 0; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; need = 1; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; need = 2; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; need = 3; }
    else { out += u'\xFFFD'; ++i; continue; }
    // A sequence that needs more bytes than are left gives one U+FFFD and ends the conversion.
    // This also keeps s[i + k] below within the input.
    if (i + need >= s.size() + (need == 0 ? 1 : 0) && need > 0 && i + need >= s.size()) {
      out += u'\xFFFD';
      break;
    }
    bool ok = true;
    for (size_t k = 1; k <= need; ++k) {
      unsigned char cb = static_cast<unsigned char>(s[i + k]);
      if ((cb & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (cb & 0x3F);
    }
    // Only the lead byte is used up, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then 'A'.
    if (!ok) { out += u'\xFFFD'; ++i; continue; }
    i += need + 1;
    if (c >= 0x10000 && c <= 0x10FFFF) {
      // Splits the value into two halves of ten bits: 0x1F600 leaves 0xF600, which becomes 0xD83D
      // 0xDE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else if (c > 0x10FFFF) {
      // A four-byte sequence can hold more than Unicode allows: F4 90 80 80 decodes to 0x110000.
      out += u'\xFFFD';
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return CString(std::move(out));
}

// Every byte gives exactly one code unit, which the narrow %s case relies on when it pads by byte
// count. A byte without a character keeps its value, so 0x81 becomes U+0081.
CString AnsiCodePageToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    unsigned char b = static_cast<unsigned char>(ch);
    if (b >= 0x80 && b < 0xA0) {
      char16_t w = kCp1252High[b - 0x80];
      out += w ? w : static_cast<char16_t>(b);
    } else {
      out += static_cast<char16_t>(b);
    }
  }
  return CString(std::move(out));
}

std::string WideToAnsiCodePage(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t w : text) {
    if (w < 0x80 || (w >= 0xA0 && w <= 0xFF)) {
      out += static_cast<char>(w);
      continue;
    }
    char mapped = '?';
    for (int i = 0; i < 32; ++i) {
      // `w` is at least 0x80 here, so the zero entries of the table cannot match. A character
      // outside the code page stays '?', and a surrogate pair gives two of them.
      if (kCp1252High[i] == w) { mapped = static_cast<char>(0x80 + i); break; }
    }
    out += mapped;
  }
  return out;
}

// The digits of |value| with `precision` decimals as the device's C library
// writes them: the value to 17 significant digits, then that digit string
// rounded half away from zero (0.125 to two decimals is "0.13", 2.5 to none
// "3"), where the host's printf rounds exact binary halves to even.
std::string DeviceFixedDigits(double value, int precision) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.16e", std::fabs(value));
  std::string sig;
  const char* p = buf;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') sig += *p;
  // The exponent gives the place of the point: 1.25e+02 has lead 3. For values below 0.1 lead is
  // zero or negative, as with 0.07, where it is -1.
  int lead = (*p == 'e') ? std::atoi(p + 1) + 1 : 1;  // digits of sig before the point
  if (value == 0.0) lead = 1, sig = "0";
  const int keep = lead + precision;
  std::string kept;
  // Even the first digit lies at least two places beyond the last decimal wanted, so the value
  // rounds to zero: 0.001 to one decimal has lead -2 and keep -1.
  if (keep < 0) {
    kept = "0";
    lead = 1;
  } else {
    kept = sig.substr(0, static_cast<size_t>(std::min<int>(keep, static_cast<int>(sig.size()))));
    bool roundUp = keep < static_cast<int>(sig.size()) && sig[static_cast<size_t>(keep)] >= '5';
    kept.append(static_cast<size_t>(std::max<int>(0, keep - static_cast<int>(kept.size()))), '0');
    if (roundUp) {
      // Carries through trailing nines. 9.96 to one decimal keeps "99", which turns to "00" and
      // gains a leading 1; lead grows with it, giving "10.0".
      int i = static_cast<int>(kept.size()) - 1;
      for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i) kept[static_cast<size_t>(i)] = '0';
      if (i >= 0) {
        ++kept[static_cast<size_t>(i)];
      } else {
        kept.insert(kept.begin(), '1');
        ++lead;
      }
    }
    // Supplies the zeros between the point and the first digit, plus one before the point. 0.07 to
    // one decimal keeps nothing, rounds up to "1" with lead 0, and becomes "01", written "0.1".
    if (lead <= 0) {
      kept.insert(0, static_cast<size_t>(1 - lead), '0');
      lead = 1;
    }
  }
  std::string out = kept.substr(0, static_cast<size_t>(lead));
  if (out.empty()) out = "0";
  if (precision > 0) {
    out += '.';
    out += kept.substr(static_cast<size_t>(lead));
    // Adds zeros only after the keep < 0 case above; otherwise `kept` already holds `precision`
    // digits past the point.
    out.append(static_cast<size_t>(std::max<int>(0, precision - (static_cast<int>(kept.size()) - lead))), '0');
  }
  return out;
}

// Appends to `out` and keeps what it already holds; a null format adds nothing. The arguments must
// match the specifications in order and type, because each va_arg moves on by the type read. Plain
// %s and %c take wide text, unlike the host's printf, which is why those cases are handled here.
void AppendFormatV(std::u16string& out, const char16_t* fmt, va_list args) {
  if (!fmt) return;
  ScopedCLocale cLocale;
  const char16_t* p = fmt;
  while (*p) {
    if (*p != u'%') { out += *p++; continue; }
    const char16_t* specStart = p++;
    if (*p == u'%') { out += u'%'; ++p; continue; }
    bool left = false, plus = false, space = false, alt = false, zero = false;
    for (;; ++p) {
      if (*p == u'-') left = true;
      else if (*p == u'+') plus = true;
      else if (*p == u' ') space = true;
      else if (*p == u'#') alt = true;
      else if (*p == u'0') zero = true;
      else break;
    }
    // -1 means not given. A negative width passed through '*' asks for left alignment; a negative
    // precision passed that way counts as none. A lone '.' is precision 0.
    int width = -1, precision = -1;
    if (*p == u'*') { width = va_arg(args, int); if (width < 0) { left = true; width = -width; } ++p; }
    else { while (*p >= u'0' && *p <= u'9') { width = (width < 0 ? 0 : width) * 10 + (*p - u'0'); ++p; } }
    if (*p == u'.') {
      ++p; precision = 0;
      if (*p == u'*') { precision = va_arg(args, int); ++p; }
      else { while (*p >= u'0' && *p <= u'9') { precision = precision * 10 + (*p - u'0'); ++p; } }
    }
    // For integers a single 'l' does not widen: the argument is read as 32 bits. 64-bit values
    // need ll, I64, a bare I, z, j or t.
    enum { kDefault, kShort, kLong, kLongLong, kLongDouble, kWide } len = kDefault;
    if (*p == u'h') { len = kShort; ++p; if (*p == u'h') ++p; }
    else if (*p == u'l') { len = kLong; ++p; if (*p == u'l') { len = kLongLong; ++p; } }
    else if (*p == u'L') { len = kLongDouble; ++p; }
    else if (*p == u'w') { len = kWide; ++p; }
    else if (*p == u'I') {
      if (p[1] == u'6' && p[2] == u'4') { len = kLongLong; p += 3; }
      else if (p[1] == u'3' && p[2] == u'2') { len = kDefault; p += 3; }
      else { len = kLongLong; ++p; }
    } else if (*p == u'z' || *p == u'j' || *p == u't') { len = kLongLong; ++p; }
    char16_t conv = *p;
    // The format ends inside a specification, so its text is copied as it stands.
    if (!conv) { out.append(specStart, p); break; }
    ++p;
    char spec[32];
    int sp = 0;
    spec[sp++] = '%';
    if (left) spec[sp++] = '-';
    if (plus) spec[sp++] = '+';
    if (space) spec[sp++] = ' ';
    if (alt) spec[sp++] = '#';
    if (zero) spec[sp++] = '0';
    // Width and precision go to snprintf as arguments. Repeated flags were merged into booleans,
    // so this prefix is at most nine characters and fits both arrays.
    spec[sp++] = '*';
    spec[sp++] = '.';
    spec[sp++] = '*';
    char buf[512];
    auto emitNarrow = [&](int n) {
      if (n < 0) return;
      if (static_cast<size_t>(n) < sizeof(buf)) {
        for (int i = 0; i < n; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(buf[i]));
      }
    };
    auto formatNumber = [&](const char* lenMod, char c, auto value) {
      int k = sp;
      char s2[40];
      std::memcpy(s2, spec, static_cast<size_t>(k));
      for (const char* m = lenMod; *m; ++m) s2[k++] = *m;
      s2[k++] = c;
      s2[k] = 0;
      // A negative precision given through ".*" makes snprintf behave as if there were none, so -1
      // can be passed straight on.
      int n = std::snprintf(buf, sizeof(buf), s2, width < 0 ? 0 : width, precision, value);
      if (n >= static_cast<int>(sizeof(buf))) {
        // Output too long for `buf`, such as from a width of 600, is formatted again at its exact
        // size plus the terminator. `value` was already taken from the argument list, so using it
        // twice is fine.
        std::string big(static_cast<size_t>(n) + 1, '\0');
        std::snprintf(big.data(), big.size(), s2, width < 0 ? 0 : width, precision, value);
        for (int i = 0; i < n; ++i) out += static_cast<char16_t>(static_cast<unsigned char>(big[static_cast<size_t>(i)]));
        return;
      }
      emitNarrow(n);
    };
    switch (conv) {
      case u'd':
      case u'i': {
        // With 'h' the value is cut to 16 bits before printing: 70000 prints as 4464.
        if (len == kLongLong) formatNumber("ll", 'd', va_arg(args, long long));
        else if (len == kShort) formatNumber("", 'd', static_cast<int>(static_cast<short>(va_arg(args, int))));
        else formatNumber("", 'd', va_arg(args, int));
        break;
      }
      case u'u':
      case u'x':
      case u'X':
      case u'o': {
        char c = static_cast<char>(conv);
        if (len == kLongLong) formatNumber("ll", c, va_arg(args, unsigned long long));
        else if (len == kShort) formatNumber("", c, static_cast<unsigned>(static_cast<unsigned short>(va_arg(args, unsigned))));
        else formatNumber("", c, va_arg(args, unsigned));
        break;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A': {
        double v = (len == kLongDouble) ? static_cast<double>(va_arg(args, long double)) : va_arg(args, double);
        // Infinities and NaNs have no digits to round and go to snprintf below.
        if ((conv == u'f' || conv == u'F') && std::isfinite(v)) {
          std::string body = DeviceFixedDigits(v, precision < 0 ? 6 : std::min(precision, 340));
          if (alt && precision == 0) body += '.';
          // The digits come from the absolute value, so the sign is added here. signbit also
          // catches negative zero, and -0.001 to one decimal prints as "-0.0".
          const char* sign = std::signbit(v) ? "-" : (plus ? "+" : (space ? " " : ""));
          size_t len = std::strlen(sign) + body.size();
          size_t pad = (width > 0 && static_cast<size_t>(width) > len) ? static_cast<size_t>(width) - len : 0;
          std::string text;
          // Left alignment wins over the zero flag. Zeros go between sign and digits: -2.5 with
          // %07.2f gives "-002.50".
          if (left) text = sign + body + std::string(pad, ' ');
          else if (zero) text = sign + std::string(pad, '0') + body;
          else text = std::string(pad, ' ') + sign + body;
          for (char c : text) out += static_cast<char16_t>(c);
          break;
        }
        formatNumber("", static_cast<char>(conv), v);
        break;
      }
      case u'p': {
        void* v = va_arg(args, void*);
        // Prints a fixed number of digits, two for each byte of a pointer; width and flags have no
        // effect.
        int n = std::snprintf(buf, sizeof(buf), "%0*llX", static_cast<int>(sizeof(void*) * 2),
                              static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(v)));
        emitNarrow(n);
        break;
      }
      case u'c':
      case u'C': {
        // %c is wide unless 'h' is given; %C is narrow unless 'l' or 'w' is given. %s and %S below
        // follow the same rule.
        bool narrow = (conv == u'c') ? (len == kShort) : (len != kLong && len != kWide);
        int v = va_arg(args, int);
        char16_t ch = narrow ? static_cast<char16_t>(static_cast<unsigned char>(v)) : static_cast<char16_t>(v);
        Pad(out, 1, width, left, std::u16string_view(&ch, 1));
        break;
      }
      case u's':
      case u'S': {
        bool narrow = (conv == u's') ? (len == kShort) : (len != kLong && len != kWide);
        if (narrow) {
          const char* s = va_arg(args, const char*);
          if (!s) s = "(null)";
          size_t n = std::strlen(s);
          // Precision is an upper limit on the characters taken, not a minimum.
          if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
          CString w = AnsiCodePageToWide(std::string_view(s, n));
          Pad(out, n, width, left, w.view());
        } else {
          const char16_t* s = va_arg(args, const char16_t*);
          if (!s) s = u"(null)";
          size_t n = Len16(s);
          if (precision >= 0 && static_cast<size_t>(precision) < n) n = static_cast<size_t>(precision);
          Pad(out, n, width, left, std::u16string_view(s, n));
        }
        break;
      }
      case u'n':
        (void)va_arg(args, int*);
        // The pointer is taken from the list so that later arguments stay in step, but nothing is
        // written through it.
        break;
      default:
        // An unknown conversion is copied as text and takes no argument, apart from those a '*'
        // has already used.
        out.append(specStart, p);
        break;
    }
  }
}

}  // namespace platform

UINT GetACP() { return platform::kAnsiCodePage; }

CString::CString(const char* text) {
  if (text) *this = platform::AnsiCodePageToWide(text);
}

int CString::Compare(const char16_t* other) const {
  int c = s_.compare(other ? other : u"");
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CString::CompareNoCase(const char16_t* other) const {
  return platform::CompareNoCase(s_, other ? std::u16string_view(other) : std::u16string_view());
}

CString CString::Left(int count) const {
  if (count < 0) count = 0;
  return CString(s_.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  if (count < 0) count = 0;
  // Returning early keeps the subtraction below from wrapping around when count exceeds the
  // length.
  if (static_cast<size_t>(count) >= s_.size()) return *this;
  return CString(s_.substr(s_.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const {
  if (first < 0) first = 0;
  if (static_cast<size_t>(first) >= s_.size()) return CString();
  return CString(s_.substr(static_cast<size_t>(first)));
}

CString CString::Mid(int first, int count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  // substr throws when the start lies past the end, so that case returns an empty string here. A
  // count beyond the end is cut by substr itself.
  if (static_cast<size_t>(first) >= s_.size()) return CString();
  return CString(s_.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

int CString::Find(char16_t ch, int start) const {
  if (start < 0) start = 0;
  size_t r = s_.find(ch, static_cast<size_t>(start));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

// An empty or null `sub` is found at `start` itself, as long as that is not past the end.
int CString::Find(const char16_t* sub, int start) const {
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) > s_.size()) return -1;
  size_t r = s_.find(sub ? sub : u"", static_cast<size_t>(start));
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CString::ReverseFind(char16_t ch) const {
  size_t r = s_.rfind(ch);
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

int CString::FindOneOf(const char16_t* set) const {
  size_t r = s_.find_first_of(set ? set : u"");
  return r == std::u16string::npos ? -1 : static_cast<int>(r);
}

CString& CString::MakeUpper() {
  for (auto& c : s_) c = platform::ToUpperChar(c);
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : s_) c = platform::ToLowerChar(c);
  return *this;
}

CString& CString::MakeReverse() {
  std::u16string r(s_.rbegin(), s_.rend());
  s_.swap(r);
  return *this;
}

namespace {
// Space and the control characters 9 to 13 (tab to carriage return); a no-break space is not
// trimmed.
bool IsSpace16(char16_t c) { return c == u' ' || (c >= 9 && c <= 13); }
}  // namespace

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < s_.size() && IsSpace16(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = s_.size();
  while (n > 0 && IsSpace16(s_[n - 1])) --n;
  s_.resize(n);
  return *this;
}

CString& CString::TrimLeft(char16_t ch) {
  size_t i = 0;
  while (i < s_.size() && s_[i] == ch) ++i;
  s_.erase(0, i);
  return *this;
}

CString& CString::TrimRight(char16_t ch) {
  size_t n = s_.size();
  while (n > 0 && s_[n - 1] == ch) --n;
  s_.resize(n);
  return *this;
}

CString& CString::TrimLeft(const char16_t* set) {
  size_t i = s_.find_first_not_of(set ? set : u"");
  // npos means that nothing lies outside the set, so the whole text goes. With an empty or null
  // set nothing is trimmed.
  s_.erase(0, i == std::u16string::npos ? s_.size() : i);
  return *this;
}

CString& CString::TrimRight(const char16_t* set) {
  size_t i = s_.find_last_not_of(set ? set : u"");
  s_.resize(i == std::u16string::npos ? 0 : i + 1);
  return *this;
}

int CString::Replace(char16_t from, char16_t to) {
  int n = 0;
  for (auto& c : s_) if (c == from) { c = to; ++n; }
  return n;
}

int CString::Replace(const char16_t* from, const char16_t* to) {
  std::u16string_view f(from ? from : u"");
  std::u16string_view t(to ? to : u"");
  // An empty search text would match at the same place for ever.
  if (f.empty()) return 0;
  int n = 0;
  std::u16string r;
  size_t pos = 0;
  for (;;) {
    // Searches the old text from behind the last match, so inserted text is not searched again:
    // replacing "aa" with "a" in "aaa" gives "aa" and returns 1.
    size_t hit = s_.find(f, pos);
    if (hit == std::u16string::npos) break;
    r.append(s_, pos, hit - pos);
    r.append(t);
    pos = hit + f.size();
    ++n;
  }
  if (n) { r.append(s_, pos, std::u16string::npos); s_.swap(r); }
  return n;
}

int CString::Remove(char16_t ch) {
  size_t before = s_.size();
  std::erase(s_, ch);
  return static_cast<int>(before - s_.size());
}

int CString::Insert(int index, char16_t ch) {
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) > s_.size()) index = GetLength();
  s_.insert(static_cast<size_t>(index), 1, ch);
  return GetLength();
}

int CString::Insert(int index, const char16_t* text) {
  if (index < 0) index = 0;
  if (static_cast<size_t>(index) > s_.size()) index = GetLength();
  s_.insert(static_cast<size_t>(index), text ? text : u"");
  return GetLength();
}

int CString::Delete(int index, int count) {
  if (index < 0) index = 0;
  // erase stops at the end of the text, so a count that is too large removes the rest.
  if (count > 0 && static_cast<size_t>(index) < s_.size()) s_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

void CString::Format(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char16_t* format, va_list args) {
  // The result is built apart and swapped in last, so an argument may point into this string's own
  // text. A null format leaves the string empty.
  std::u16string out;
  platform::AppendFormatV(out, format, args);
  s_.swap(out);
}

void CString::AppendFormat(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  platform::AppendFormatV(s_, format, args);
  va_end(args);
}

// Grows the string to `minLength`, filled with zeros, but never shrinks it. Until ReleaseBuffer is
// called the length includes that filling. The pointer holds only until the string is next
// changed.
char16_t* CString::GetBuffer(int minLength) {
  if (minLength > GetLength()) s_.resize(static_cast<size_t>(minLength));
  return s_.data();
}

char16_t* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<size_t>(length < 0 ? 0 : length));
  return s_.data();
}

// A negative length cuts at the first zero, or keeps everything if there is none: after
// GetBuffer(10) and writing "xyz" with its terminator, three characters remain. A length above the
// current size is ignored.
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    size_t n = 0;
    while (n < s_.size() && s_[n]) ++n;
    s_.resize(n);
  } else if (static_cast<size_t>(newLength) <= s_.size()) {
    s_.resize(static_cast<size_t>(newLength));
  }
}

CString FormatString(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  CString s;
  s.FormatV(format, args);
  va_end(args);
  return s;
}
