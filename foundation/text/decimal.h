// Numbers from stored and received text, independent of regional settings.
#pragma once

// Reads a decimal number from wide text: digits accumulate, the first "."
// starts the fraction (every later digit is a fraction digit), a "-" anywhere
// negates the result once, and every other character is skipped without
// ending the reading. Never fails: text without digits gives 0.0 (-0.0 when it
// held a minus). A null text gives 0.0.
double ParseDecimal(const char16_t* text);

// Rounds the value to the given count of decimal places by formatting it with
// "%0.*lf" (C locale) and reading the text back with ParseDecimal.
void RoundToDecimalsByText(double& value, int decimals);
