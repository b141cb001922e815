#include "foundation/ui/grid/cell_number.h"

#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <string>

#include "foundation/text/decimal.h"

namespace {

constexpr int kSignificantDigits = 17;
constexpr int kMaxDecimals = 60;

}  // namespace

CString FormatCellNumber(double value, int decimals) {
  if (decimals < 0) decimals = 6;
  if (decimals > kMaxDecimals) decimals = kMaxDecimals;
  const bool negative = std::signbit(value) && std::isfinite(value);
  std::string digits;  // the kept digits, integer part first
  int pointAt = 1;     // count of digits before the decimal point
  if (!std::isfinite(value) || value == 0.0) {
    digits = "0";
  } else {
    // 17 significant digits, as the device's conversion produces them.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%.*e", kSignificantDigits - 1, std::fabs(value));
    std::string sig;
    const char* p = buf;
    for (; *p && *p != 'e'; ++p) {
      if (*p >= '0' && *p <= '9') sig += *p;
    }
    const int exponent = (*p == 'e') ? std::atoi(p + 1) : 0;
    // sig holds d.ddd...; the value is 0.sig x 10^(exponent + 1).
    int lead = exponent + 1;  // digits of sig before the point (may be <= 0)
    const int keep = lead + decimals;  // digits of sig that stay
    if (keep < 0) {
      digits = "0";
      lead = 1;
    } else {
      bool roundUp = keep < static_cast<int>(sig.size()) && sig[static_cast<size_t>(keep)] >= '5';
      std::string kept = sig.substr(0, static_cast<size_t>(std::min<int>(keep, static_cast<int>(sig.size()))));
      while (static_cast<int>(kept.size()) < keep) kept += '0';
      if (roundUp) {
        int i = static_cast<int>(kept.size()) - 1;
        for (; i >= 0; --i) {
          if (kept[static_cast<size_t>(i)] == '9') {
            kept[static_cast<size_t>(i)] = '0';
          } else {
            ++kept[static_cast<size_t>(i)];
            break;
          }
        }
        if (i < 0) {
          kept.insert(kept.begin(), '1');
          ++lead;
        }
      }
      // Leading zeros for values below 1.
      if (lead <= 0) {
        kept.insert(0, static_cast<size_t>(1 - lead), '0');
        lead = 1;
      }
      digits = kept;
    }
    pointAt = lead;
  }
  std::string out;
  if (negative) out += '-';
  if (digits == "0") {
    out += '0';
    if (decimals > 0) {
      out += '.';
      out.append(static_cast<size_t>(decimals), '0');
    }
  } else {
    out.append(digits, 0, static_cast<size_t>(pointAt));
    if (decimals > 0) {
      out += '.';
      out.append(digits, static_cast<size_t>(pointAt), std::string::npos);
    }
  }
  return CString(out.c_str());
}

double RoundCellNumber(double value, int decimals) {
  if (!std::isfinite(value)) return 0.0;
  const CString text = FormatCellNumber(value, decimals);
  return ParseDecimal(text);
}

double ReadCellNumber(const char16_t* text) {
  if (!text) return 0.0;
  const char16_t* p = text;
  while (*p == u' ' || *p == u'\t' || *p == u'\n' || *p == u'\r' || *p == u'\v' || *p == u'\f') ++p;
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
  if (mantissaDigits == 0) return 0.0;
  if (*p == u'e' || *p == u'E') {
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
  if (*first == '+') ++first;
  const auto result = std::from_chars(first, number.c_str() + number.size(), value);
  // Out of range (overflow or underflow): 0.0, as a cell keeps no infinite value.
  if (result.ec != std::errc()) return 0.0;
  return value;
}
