// Cutting a line into fields in place, and the integer part of a number text.
#pragma once

#include <cstdint>

// Cuts the writable, zero-terminated line into at most `maximum` fields at the
// delimiter and returns their count. Double quotes protect delimiters; each
// delimiter that ends a field becomes a zero byte and `fields` (room for
// `maximum` pointers) points into the line. With a blank delimiter a run of
// blanks separates once and leading blanks are skipped. Once `maximum` fields
// have begun, the rest of the line belongs to the last one. A field that
// begins and ends with a double quote loses both.
unsigned SplitDelimitedFields(char* line, char delimiter, char** fields, unsigned maximum);

// The integer part of a number text: up to its end or the first ".", digits
// accumulate, a "-" anywhere makes the result negative and everything else is
// skipped ("1-2" gives -12, "5.-3" gives 5). Wraps in 32 bits.
std::int32_t ParseIntPrefix(const char* text);
