// Numbers written into XML so that ParseDecimal reads them back unchanged.
#pragma once

#include "platform/cstring.h"

// The value in fixed notation ("%.*lf", C locale) with at least minDecimals
// decimals and as many more (up to 20) as ParseDecimal needs to read back the
// same double.
CString FormatExactDecimal(double value, int minDecimals);

// A conversion factor: FormatExactDecimal with six decimals at least, then
// trailing zeros cut down to one decimal ("4046.85642", "0.000277777778",
// "1.0").
CString FormatFactorText(double factor);
