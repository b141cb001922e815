/*
 * Converts, compares and steps text, and adds decimal rounding, a byte swap and XOR checksums. The
 * conversions work byte for byte without a code page and return pointers into per-thread buffers,
 * the only state kept between calls. NaturalCompare walks two strings with a pair of indices that
 * it hands to the digit-run helpers, which move them on. IncrementAlphanumeric lets
 * IncrementOdometer do the carrying and only decides whether the text grows.
 */
#include "foundation/text/text_utils.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "platform/cstring.h"

// The result lives in a buffer of the calling thread and is overwritten by the next AnsiToWide
// there, the pointer overload included. Copy it before converting a second text.
const char16_t* AnsiToWide(std::string_view text) {
  thread_local std::u16string buffer;
  buffer.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char16_t>(static_cast<unsigned char>(text[i]));
  return buffer.c_str();
}

const char16_t* AnsiToWide(const char* text) { return AnsiToWide(text ? std::string_view(text) : std::string_view()); }

// Uses a buffer of its own under the same rule. Characters above 0xFF lose their high byte: U+20AC
// becomes 0xAC.
const char* WideToAnsi(std::u16string_view text) {
  thread_local std::string buffer;
  buffer.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) buffer[i] = static_cast<char>(text[i] & 0xff);
  return buffer.c_str();
}

const char* WideToAnsi(const char16_t* text) { return WideToAnsi(text ? std::u16string_view(text) : std::u16string_view()); }

void MakeSafeFileName(CString& text) {
  std::u16string& s = text.str();
  // Works per 16-bit unit, so a character stored as a surrogate pair becomes two underscores.
  for (char16_t& ch : s) {
    if (ch > 127) ch = u'_';
  }
  for (char16_t& ch : s) {
    switch (ch) {
      // The dot is replaced too, so "a.txt" becomes "a_txt"; an extension has to be added
      // afterwards.
      case u' ': case u'.': case u'\\': case u'/': case u':': case u'*':
      case u'?': case u'"': case u'<': case u'>': case u'|':
        ch = u'_';
        break;
      default:
        break;
    }
  }
}

namespace {

bool IsBlank(char16_t ch) { return ch == u' ' || (ch >= 9 && ch <= 13); }
bool IsDigit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }

// Digit runs aligned on the left: the first differing digit decides; a run
// that goes on longer is greater.
int CompareLeftAligned(const char16_t* a, const char16_t* b, size_t& ai, size_t& bi) {
  for (;; ++ai, ++bi) {
    const bool da = IsDigit(a[ai]), db = IsDigit(b[bi]);
    // Both indices now stand just behind the runs, where the caller goes on.
    if (!da && !db) return 0;
    if (!da) return -1;
    if (!db) return 1;
    if (a[ai] < b[bi]) return -1;
    if (a[ai] > b[bi]) return 1;
  }
}

// Digit runs as numbers: the longer run is greater; for runs of equal length
// the first differing digit decides.
int CompareAsNumbers(const char16_t* a, const char16_t* b, size_t& ai, size_t& bi) {
  int first = 0;
  for (;; ++ai, ++bi) {
    const bool da = IsDigit(a[ai]), db = IsDigit(b[bi]);
    if (!da && !db) return first;
    if (!da) return -1;
    if (!db) return 1;
    // Only remembered, because length outranks it: for "123" and "99" the first digits say less,
    // but the second run ends sooner and the result is 1.
    if (first == 0) {
      if (a[ai] < b[bi]) first = -1;
      else if (a[ai] > b[bi]) first = 1;
    }
  }
}

}  // namespace

int NaturalCompare(const char16_t* a, const char16_t* b, bool ignoreCase) {
  if (!a) a = u"";
  if (!b) b = u"";
  size_t ai = 0, bi = 0;
  for (;;) {
    while (IsBlank(a[ai])) ++ai;
    while (IsBlank(b[bi])) ++bi;
    // Read after blanks are skipped on both sides, so "a 1" and "a1" compare equal.
    char16_t ca = a[ai], cb = b[bi];
    if (IsDigit(ca) && IsDigit(cb)) {
      // A leading zero on either side makes the runs compare like decimal places, so "1.05" comes
      // before "1.5".
      const int result = (ca == u'0' || cb == u'0') ? CompareLeftAligned(a, b, ai, bi) : CompareAsNumbers(a, b, ai, bi);
      if (result != 0) return result;
      continue;  // both runs ended together: go on at the characters after them
    }
    if (ignoreCase) {
      ca = platform::ToLowerChar(ca);
      cb = platform::ToLowerChar(cb);
    }
    if (ca < cb) return -1;
    if (ca > cb) return 1;
    // Both characters are equal here, so one zero means both texts have ended; going on would read
    // past them.
    if (ca == 0) return 0;
    ++ai;
    ++bi;
  }
}

int NaturalCompareNoCase(const char16_t* a, const char16_t* b) { return NaturalCompare(a, b, true); }

namespace {

// trunc(x) through a 32-bit integer where x fits, else in double.
double TruncateThroughInt(double x) {
  // The bounds lie one beyond the 32-bit range because the cast drops the fraction: 2147483647.9
  // still fits. NaN fails both tests and goes to trunc.
  if (x > -2147483649.0 && x < 2147483648.0) return static_cast<double>(static_cast<std::int32_t>(x));
  return std::trunc(x);
}

}  // namespace

// Rounds halves away from zero and changes the argument as well as returning it. With one decimal,
// 1.25 goes through 12.5 + 0.5 = 13 to 1.3, and -1.25 to -1.3.
double RoundToDecimals(double& value, int decimals) {
  const double p = std::pow(10.0, decimals);
  if (value > 0) value = TruncateThroughInt(value * p + 0.5) / p;
  else value = TruncateThroughInt(value * p - 0.5) / p;
  return value;
}

DWORD SwapBytes32(const void* word) {
  unsigned char b[4];
  // Copying avoids any demand on the alignment of `word`. The first byte ends up highest: 12 34 56
  // 78 in hex gives 0x12345678 on any host.
  std::memcpy(b, word, 4);
  return static_cast<DWORD>(b[3]) | (static_cast<DWORD>(b[2]) << 8) | (static_cast<DWORD>(b[1]) << 16) |
         (static_cast<DWORD>(b[0]) << 24);
}

// Characters that are neither digit nor minus are passed over, and a minus anywhere before the dot
// negates: "1a2-.7" gives -12. The sum is unsigned so that too many digits wrap instead of
// overflowing a signed integer.
int ParseIntegerPart(const char16_t* text) {
  if (!text) return 0;
  std::uint32_t value = 0;
  bool negative = false;
  for (const char16_t* p = text; *p && *p != u'.'; ++p) {
    if (IsDigit(*p)) value = value * 10u + static_cast<std::uint32_t>(*p - u'0');
    else if (*p == u'-') negative = true;
  }
  if (negative) value = 0u - value;
  return static_cast<int>(value);
}

// Adds one from the right, each character wrapping within its own kind; true means the carry ran
// off the front. Other characters stay and pass the carry on: "A-9" becomes "B-0" with false, "Zz"
// becomes "Aa" with true. An empty text gives true.
bool IncrementOdometer(CString& text) {
  for (int i = text.GetLength() - 1; i >= 0; --i) {
    const char16_t c = text[i];
    if (c == u'9') {
      text.SetAt(i, u'0');
    } else if (c == u'Z') {
      text.SetAt(i, u'A');
    } else if (c == u'z') {
      text.SetAt(i, u'a');
    } else if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
      text.SetAt(i, static_cast<char16_t>(c + 1));
      return false;
    }
  }
  return true;
}

void IncrementAlphanumeric(CString& text) {
  // The increment happens in this test, whatever follows. Text of nine or more characters wraps
  // without growing, while "999" becomes "1000" and "zz" becomes "aaa".
  if (!IncrementOdometer(text) || text.GetLength() >= 9) return;
  // The carry ran off the front: the kind of the first letter or digit
  // chooses what goes in front (nothing when there is none).
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) continue;
    text = CString(c <= u'9' ? u"1" : c <= u'Z' ? u"A" : u"a") + text;
    return;
  }
}

int XorChecksum(std::string_view bytes) {
  // Eight bytes at a time, folded to one at the end: XOR does not care how
  // the bytes are grouped.
  std::uint64_t words = 0;
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, sizeof w);
    words ^= w;
  }
  unsigned sum = 0;
  // All eight byte positions are folded together, so the host's byte order makes no difference.
  for (int b = 0; b < 8; ++b) sum ^= static_cast<std::uint8_t>(words >> (8 * b));
  for (; i < bytes.size(); ++i) sum ^= static_cast<unsigned char>(bytes[i]);
  return static_cast<int>(sum);
}

// Only the low byte of each character counts, which gives the same sum as the text narrowed by
// WideToAnsi.
int XorChecksum(std::u16string_view text) {
  unsigned sum = 0;
  for (char16_t c : text) sum ^= static_cast<unsigned>(c) & 0xFFu;
  return static_cast<int>(sum);
}
