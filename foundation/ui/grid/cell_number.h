// Number texts of grid cells, formatted as the device's C library does.
//
// The device's printf writes a double with at most 17 significant digits and
// then rounds that digit string to the requested decimals, half away from
// zero: 0.125 with 2 decimals is "0.13" and 2.5 with none is "3". The host's
// printf rounds the exact binary value, which sends exact halves to the even
// digit ("0.12", "2"). Cells show and keep their numbers the device's way.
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
