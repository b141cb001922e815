// Text conversions, file-name and name-order helpers, number rounding and
// byte order.
#pragma once

#include <cmath>
#include <limits>
#include <string_view>

#include "platform/cstring.h"
#include "platform/types.h"

// Each byte becomes the character of the same value (0-255); no code page is
// applied. Any length is converted whole: a fixed buffer would cut long texts
// (a file line, a sync reply) and stop the user with a message box about it.
// The result lives in a buffer of the calling thread, so the link threads
// never share it, and stays valid until that thread's next AnsiToWide call.
// A null text gives the empty text.
const char16_t* AnsiToWide(const char* text);
const char16_t* AnsiToWide(std::string_view text);

// Each character becomes its low byte; no code page is applied. Any length is
// converted whole. The result lives in a buffer of the calling thread and stays
// valid until that thread's next WideToAnsi call.
const char* WideToAnsi(const char16_t* text);
const char* WideToAnsi(std::u16string_view text);

// The XOR of the bytes (of a wide text: of each character's low byte): the
// checksum of "$...*hh" sentences, taken over the body between "$" and "*".
int XorChecksum(std::string_view bytes);
int XorChecksum(std::u16string_view text);

// Replaces, in place, every character above 127 and every blank, ".", "\",
// "/", ":", "*", "?", '"', "<", ">" and "|" by an underscore.
void MakeSafeFileName(CString& text);

// Steps a name like an odometer from its last character: "9" turns to "0",
// "Z" to "A" and "z" to "a" and carry on to the left; any other ASCII letter
// or digit steps up by one and the walk ends; other characters are passed
// over. True when the carry ran off the front, so the text came round.
bool IncrementOdometer(CString& text);

// Advances a name like an odometer: from the last letter or digit towards the
// first, "9" turns to "0", "Z" to "A" and "z" to "a" and carry on to the left;
// any other letter or digit steps up by one and the walk ends. Characters that
// are neither are passed over. A carry off the front of a text shorter than
// nine characters adds "1", "A" or "a" in front, by the kind of its first
// letter or digit: "A9" gives "B0", "z" gives "aa", "99" gives "100" and "Z-9"
// gives "AA-0".
void IncrementAlphanumeric(CString& text);

// Natural order of names: runs of digits compare as numbers ("2" before "10");
// a run that starts with "0" compares digit by digit from the left ("01"
// before "1"); white space is skipped. Returns -1, 0 or 1.
int NaturalCompare(const char16_t* a, const char16_t* b, bool ignoreCase);
int NaturalCompareNoCase(const char16_t* a, const char16_t* b);

// Rounds half away from zero to n decimals through a 32-bit integer, as
// trunc(v * 10^n +- 0.5) / 10^n; changes the value and returns it. Values whose
// scaled size does not fit 32 bits are rounded the same way in double.
double RoundToDecimals(double& value, int decimals);
// Half away from zero; values outside the 32-bit range are clamped to it and
// NaN gives 0. Inline: the map's pixel transform rounds every vertex.
inline int RoundToInt(double value) {
  if (std::isnan(value)) return 0;
  const double r = value >= 0 ? value + 0.5 : value - 0.5;
  if (r >= 2147483647.0) return std::numeric_limits<int>::max();
  if (r <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(r);
}

// The 32-bit word at the address with its four bytes in reverse order (the
// big-endian fields of shapefile headers and device replies); the word itself
// is unchanged. The address needs no alignment.
DWORD SwapBytes32(const void* word);

// The integer part of a decimal text: up to its end or the first ".", digits
// accumulate, a "-" anywhere makes the value negative and everything else is
// skipped ("1,234" gives 1234, "-12.7" gives -12). A null text gives 0.
int ParseIntegerPart(const char16_t* text);
