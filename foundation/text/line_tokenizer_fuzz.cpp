// Fuzz target: the tokenizer and the in-place splitter over any line, with
// the delimiter and the limits taken from the first bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/delimited_fields.h"
#include "foundation/text/line_tokenizer.h"

// The first three bytes choose the settings and the rest is the line. A broken rule calls abort,
// which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const char delimiter = static_cast<char>(data[0]);
  // Signed, so that negative limits, meaning none, occur as well.
  const int limit = static_cast<int8_t>(data[1]);
  const unsigned maximum = data[2] % 40;
  const std::string line(reinterpret_cast<const char*>(data + 3), size - 3);

  static CLineTokenizer tokenizer(',');  // reused, as callers do
  tokenizer.SetDelimiter(delimiter, (data[1] & 1) != 0);
  const int count = tokenizer.Split(line, limit);
  if (count < 1 || count != tokenizer.GetFieldCount()) std::abort();
  // A limit of 3 allows three ended fields and the one begun after them. Limit 0 still consumes
  // one character, which may be a delimiter, so it allows two as well.
  if (limit >= 0 && count > (limit > 1 ? limit : 1) + 1) std::abort();
  // Includes the numbers just outside the valid range, 0 and count + 1.
  for (int i = 0; i <= count + 1; ++i) {
    const char* f = tokenizer.GetField(i);
    if (!f || f[0] == ' ') std::abort();
    LONG l = 0;
    double d = 0;
    tokenizer.ScanFieldLong(i, l);
    tokenizer.ScanFieldDouble(i, d);
  }

  std::string copy = line.substr(0, line.find('\0'));
  std::vector<char*> fields(maximum + 1, nullptr);
  const unsigned n = SplitDelimitedFields(copy.data(), delimiter, fields.data(), maximum);
  if (n > maximum || (maximum > 0 && n == 0)) std::abort();
  for (unsigned i = 0; i < n; ++i) {
    // The end itself is allowed: an empty last field points at the terminating zero.
    if (!fields[i] || fields[i] < copy.data() || fields[i] > copy.data() + copy.size()) std::abort();
    (void)std::strlen(fields[i]);
  }
  ParseIntPrefix(copy.c_str());
  return 0;
}
