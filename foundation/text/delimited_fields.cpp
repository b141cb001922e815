/*
 * Splits a line by writing zero bytes into it and handing out pointers, and reads whole numbers
 * from text. Quotes only steer the cutting at first; a second pass strips them once each field has
 * its end.
 */
#include "foundation/text/delimited_fields.h"

#include <cstring>

unsigned SplitDelimitedFields(char* line, char delimiter, char** fields, unsigned maximum) {
  if (!fields) return 0;
  // Done before the line is checked, so unused entries are null even when the line is null.
  for (unsigned i = 0; i < maximum; ++i) fields[i] = nullptr;
  if (maximum == 0 || !line) return 0;

  char* p = line;
  const bool blank = delimiter == ' ';
  if (blank) {
    while (*p == ' ') ++p;
  }
  fields[0] = p;
  unsigned count = 1;
  bool inQuotes = false;
  while (*p && count < maximum) {
    if (*p == '"') {
      inQuotes = !inQuotes;
      ++p;
    } else if (*p == delimiter && !inQuotes) {
      *p++ = '\0';
      if (blank) {
        while (*p == ' ') ++p;
      }
      fields[count++] = p;
    } else {
      ++p;
    }
  }

  for (unsigned i = 0; i < count; ++i) {
    char* f = fields[i];
    size_t n = std::strlen(f);
    if (n >= 1 && f[0] == '"' && f[n - 1] == '"') {
      // A field of one double quote becomes empty: the byte after it is the
      // line's end or a delimiter that was already cut.
      f[n - 1] = '\0';
      fields[i] = f + 1;
    }
  }
  return count;
}

std::int32_t ParseIntPrefix(const char* text) {
  if (!text) return 0;
  // Unsigned, because its overflow is defined to wrap, which signed overflow is not.
  std::uint32_t value = 0;
  bool negative = false;
  for (const char* p = text; *p && *p != '.'; ++p) {
    if (*p >= '0' && *p <= '9') value = value * 10u + static_cast<std::uint32_t>(*p - '0');
    else if (*p == '-') negative = true;
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}
