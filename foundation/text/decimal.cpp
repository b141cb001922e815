/*
 * Reads decimal text in a single pass that gathers digits, sign and fraction length separately,
 * and rounds numbers by printing them and reading the result back.
 */
#include "foundation/text/decimal.h"

#include <cmath>

#include "platform/cstring.h"

double ParseDecimal(const char16_t* text) {
  double value = 0.0;
  bool pointSeen = false;
  bool negative = false;
  int fractionDigits = 0;
  if (text) {
    for (const char16_t* p = text; *p; ++p) {
      const char16_t ch = *p;
      if (ch >= u'0' && ch <= u'9') {
        value = value * 10.0 + static_cast<double>(ch - u'0');
        if (pointSeen) ++fractionDigits;
      } else if (ch == u'.') {
        pointSeen = true;
      } else if (ch == u'-') {
        negative = true;
      }
    }
  }
  // 12.5 arrives as 125 with one fraction digit, so one division by 10 finishes it.
  if (fractionDigits > 0) value = value / std::pow(10.0, fractionDigits);
  if (negative) value = value * -1.0;
  return value;
}

void RoundToDecimalsByText(double& value, int decimals) {
  CString text;
  text.Format(u"%0.*lf", decimals, value);
  value = ParseDecimal(text);
}
