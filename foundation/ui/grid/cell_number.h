// Number texts of grid cells, formatted as the device's C library does:
// 17 significant digits, then rounded half away from zero (0.125 with 2
// decimals is "0.13", 2.5 with none is "3"), through CString::Format.
#pragma once

#include "platform/cstring.h"

// The value as "%.*lf" on the device: decimals below 0 mean 6; "-" for
// negative values (also when every shown digit is 0). Infinite and NaN values
// give "0" with the decimals as zeros.
CString FormatCellNumber(double value, int decimals);

// The value a cell keeps: its text with the given decimals read back with
// ParseDecimal. Infinite and NaN values give 0.0.
double RoundCellNumber(double value, int decimals);

// The number at the start of a typed text, read as "%lf" reads it: blanks are
// skipped, then an optional sign, digits with an optional "." and an optional
// exponent. Reading stops at the first other character ("12,5" gives 12.0);
// a text that does not begin with a number gives 0.0.
double ReadCellNumber(const char16_t* text);
