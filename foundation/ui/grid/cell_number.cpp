/*
 * Converts between a cell's number and its text. Formatting and reading both turn values that are
 * not finite into zero, and rounding goes through the formatted text, so a stored number equals
 * what the cell shows.
 */
#include "foundation/ui/grid/cell_number.h"

#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <string>

#include "foundation/text/decimal.h"

namespace {

constexpr int kMaxDecimals = 60;

}  // namespace

CString FormatCellNumber(double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  if (!std::isfinite(value)) value = 0.0;
  // The platform's printf already writes "%lf" the way the device does.
  return FormatString(u"%.*lf", decimals, value);
}

double RoundCellNumber(double value, int decimals) {
  if (!std::isfinite(value)) return 0.0;
  // Rounds by writing and reading back: 2.345678 with 2 decimals becomes "2.35", then 2.35.
  const CString text = FormatCellNumber(value, decimals);
  return ParseDecimal(text);
}

double ReadCellNumber(const char16_t* text) {
  if (!text) return 0.0;
  const char16_t* p = text;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
  // Collects only the characters that form the number, as plain chars for from_chars.
  std::string number;
  if (*p == u'+' || *p == u'-') number += static_cast<char>(*p++);
  int mantissaDigits = 0;
  while (*p >= u'0' && *p <= u'9') {
    number += static_cast<char>(*p++);
    ++mantissaDigits;
  }
  if (*p == u'.') {
    number += '.';
    ++p;
    while (*p >= u'0' && *p <= u'9') {
      number += static_cast<char>(*p++);
      ++mantissaDigits;
    }
  }
  // A lone sign or point is not a number.
  if (mantissaDigits == 0) return 0.0;
  if (*p == u'e' || *p == u'E') {
    // Looks ahead without moving p: in "2e+" no digit follows, so the exponent is dropped and 2 is
    // read.
    const char16_t* q = p + 1;
    std::string exponent = "e";
    if (*q == u'+' || *q == u'-') exponent += static_cast<char>(*q++);
    if (*q >= u'0' && *q <= u'9') {
      while (*q >= u'0' && *q <= u'9') exponent += static_cast<char>(*q++);
      number += exponent;
    }
  }
  double value = 0.0;
  const char* first = number.c_str();
  // from_chars accepts a leading minus but not a plus.
  if (*first == '+') ++first;
  const auto result = std::from_chars(first, number.c_str() + number.size(), value);
  // Out of range (overflow or underflow): 0.0, as a cell keeps no infinite value.
  if (result.ec != std::errc()) return 0.0;
  return value;
}
