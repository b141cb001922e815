/*
 * Finds the shortest sufficient decimal text by trial, adding a decimal until parsing returns the
 * same double.
 */
#include "foundation/records/xml_numbers.h"

#include "foundation/text/decimal.h"

CString FormatExactDecimal(double value, int minDecimals) {
  constexpr int kMaxDecimals = 20;
  CString text;
  for (int decimals = minDecimals < 0 ? 0 : minDecimals;; ++decimals) {
    text.Format(u"%.*lf", decimals, value);
    // The cap also ends the loop for NaN, which never compares equal.
    if (ParseDecimal(text) == value || decimals >= kMaxDecimals) break;
  }
  return text;
}

CString FormatFactorText(double factor) {
  CString text = FormatExactDecimal(factor, 6);
  const int point = text.Find(u'.');
  // Keeps one decimal: "1.000000" becomes "1.0".
  if (point >= 0) {
    int end = text.GetLength();
    while (end > point + 2 && text[end - 1] == u'0') --end;
    text = text.Left(end);
  }
  return text;
}
