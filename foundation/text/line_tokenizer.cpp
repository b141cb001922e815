/*
 * Splits a line in one pass: field characters are copied into line_, each field closed by a zero
 * byte, while fields_ records where each begins. The accessors then look fields up by their number
 * from 1, and the copying and scanning ones go through GetField, so a number out of range acts
 * like an empty field. Pointers from GetField lead into line_ and hold only until the next Split.
 * SplitText narrows its text and takes the same path.
 */
#include "foundation/text/line_tokenizer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CLineTokenizer::CLineTokenizer(char delimiter) : delimiter_(delimiter), merge_(delimiter == ' ') {}

void CLineTokenizer::SetDelimiter(char delimiter, bool keepMerge) {
  delimiter_ = delimiter;
  if (!keepMerge) merge_ = delimiter == ' ';
}

int CLineTokenizer::Split(const char* line, int limit) {
  return Split(std::string_view(line ? line : ""), limit);
}

int CLineTokenizer::Split(std::string_view text, int limit) {
  // A zero byte ends the line, as for a C string.
  size_t zero = text.find('\0');
  if (zero != std::string_view::npos) text = text.substr(0, zero);
  const size_t length = text.size();
  const size_t needed = length + 1;
  // A negative limit means none: more fields than characters cannot end.
  if (limit < 0 || static_cast<size_t>(limit) > length) limit = static_cast<int>(length < INT_MAX ? length + 1 : INT_MAX);
  if (line_.size() < needed) line_.resize(needed);
  // A line of nothing but delimiters has one field more than it has characters: ",," gives three.
  if (fields_.size() < needed) fields_.resize(needed);
  // The zeros also end the last field, for which endField is not called. Clearing the starts drops
  // pointers into the previous line and makes null mean an empty field.
  std::memset(line_.data(), 0, needed);
  std::fill(fields_.begin(), fields_.begin() + static_cast<std::ptrdiff_t>(needed), nullptr);
  count_ = 0;

  const bool blankDelimiter = delimiter_ == ' ';
  auto isDelimiter = [&](char c) { return blankDelimiter ? (c == ' ' || c == '\t') : c == delimiter_; };

  size_t i = 0;
  // Without this, "   12" would begin with an empty field.
  if (blankDelimiter) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
  }
  char* out = line_.data();
  size_t w = 0;        // write position in the line buffer
  int ended = 0;       // fields ended so far
  bool inQuotes = false;
  bool prevDelimiter = false;
  // Records a field's start at its first kept character. Blanks before that are dropped even
  // inside quotes; tabs are not.
  auto add = [&](char c) {
    if (!fields_[static_cast<size_t>(ended)]) {
      if (c == ' ') return;  // a field never begins with a blank
      fields_[static_cast<size_t>(ended)] = out + w;
    }
    out[w++] = c;
  };
  auto endField = [&]() {
    out[w++] = '\0';
    ++ended;
  };

  while (i < length) {
    const char c = text[i];
    bool wasDelimiter = false;
    if (c == '"') {
      const bool doubled = i + 1 < length && text[i + 1] == '"';
      // Outside quotes a doubled quote just opens and closes, adding nothing.
      if (doubled && inQuotes) {
        add('"');
        ++i;
      } else {
        inQuotes = !inQuotes;
      }
    } else if (inQuotes) {
      add(c);
    } else if (c == '\r' || c == '\n') {
      break;
    } else if (isDelimiter(c)) {
      wasDelimiter = true;
      // With merging, the tab in "12\t   34" ends the field and the blanks after it end nothing.
      if (!(prevDelimiter && merge_)) endField();
    } else {
      add(c);
    }
    prevDelimiter = wasDelimiter;
    ++i;
    // Tested after the character is consumed, so limit 0 still takes one: "ab,c" gives "a". With
    // limit 2, "a,b,c" ends two fields and leaves a third, empty one.
    if (ended >= limit) break;  // the rest of the line is ignored
  }
  // Every ended field consumed at least one input character, so the buffer
  // of length + 1 bytes holds the fields and their zero bytes.
  count_ = ended + 1;
  return count_;
}

int CLineTokenizer::SplitText(const char16_t* line, int limit) {
  std::string narrow;
  if (line) {
    for (const char16_t* p = line; *p; ++p) narrow += static_cast<char>(*p & 0xFF);
  }
  // The local string may go away afterwards, because Split copies what it keeps into line_.
  return Split(std::string_view(narrow), limit);
}

const char* CLineTokenizer::GetField(int field) const {
  if (field < 1 || field > count_) return "";
  const char* f = fields_[static_cast<size_t>(field - 1)];
  return f ? f : "";
}

void CLineTokenizer::CopyFieldAnsi(int field, char* buffer, int size) const {
  if (!buffer || size <= 0) return;
  std::strncpy(buffer, GetField(field), static_cast<size_t>(size));
}

void CLineTokenizer::CopyFieldText(int field, char16_t* buffer, int size) const {
  if (!buffer || size <= 0) return;
  const char* f = GetField(field);
  int i = 0;
  // The cast keeps 0xE9 as U+00E9; a signed char would widen to 0xFFE9.
  for (; i < size && f[i]; ++i) buffer[i] = static_cast<unsigned char>(f[i]);
  for (; i < size; ++i) buffer[i] = 0;  // wcsncpy pads with zeros
}

void CLineTokenizer::GetFieldString(int field, CString& out) const {
  out = platform::AnsiCodePageToWide(GetField(field));
}

int CLineTokenizer::ScanFieldLong(int field, LONG& value) const {
  long v = 0;
  int n = std::sscanf(GetField(field), "%ld", &v);
  if (n == 1) {
    // Matters where long has 64 bits: 99999999999 is then read whole and becomes INT32_MAX.
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    value = static_cast<LONG>(v);
  }
  return n;
}

int CLineTokenizer::ScanFieldDouble(int field, double& value) const {
  double v = 0;
  int n = std::sscanf(GetField(field), "%lf", &v);
  if (n == 1) value = v;
  return n;
}
