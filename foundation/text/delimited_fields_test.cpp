/*
 * Runs tables of lines and number texts through the splitter and the integer reader, comparing
 * field count, contents and unused entries.
 */
#include "foundation/text/delimited_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FieldCase {
  const char* line;
  char delimiter;
  unsigned maximum;
  std::vector<std::string> fields;
};

TEST(SplitDelimitedFields, CutsLinesInPlace) {
  const FieldCase cases[] = {
      {"a,b,,c", ',', 8, {"a", "b", "", "c"}},
      {"  x   y z", ' ', 8, {"x", "y", "z"}},
      {"\"a,b\",c", ',', 8, {"a,b", "c"}},
      {"a,b,c,d", ',', 2, {"a", "b,c,d"}},
      {"a,b", ',', 1, {"a,b"}},
      {"", ',', 4, {""}},
      {"a,", ',', 4, {"a", ""}},
      {"x\"y\"z,\"\"", ',', 4, {"x\"y\"z", ""}},
      {"\",b", ',', 4, {"\",b"}},  // an unclosed quote protects the rest
      {"\"", ',', 4, {""}},
      {"a\tb", ' ', 4, {"a\tb"}},  // only blanks separate
      {"a ", ' ', 4, {"a", ""}},
  };
  for (const auto& c : cases) {
    // A fresh copy, because the splitter writes into the line.
    std::string line = c.line;
    // Prefilled with a non-null pointer, so the null check below proves that the splitter cleared
    // the unused entries.
    std::vector<char*> fields(c.maximum, reinterpret_cast<char*>(1));
    unsigned n = SplitDelimitedFields(line.data(), c.delimiter, fields.data(), c.maximum);
    ASSERT_EQ(n, c.fields.size()) << c.line;
    for (unsigned i = 0; i < n; ++i) EXPECT_EQ(std::string(fields[i]), c.fields[i]) << c.line << " field " << i;
    for (unsigned i = n; i < c.maximum; ++i) EXPECT_EQ(fields[i], nullptr) << c.line;
  }
}

TEST(SplitDelimitedFields, MaximumZeroTouchesNothing) {
  char line[] = "a,b";
  char* fields[1] = {nullptr};
  EXPECT_EQ(SplitDelimitedFields(line, ',', fields, 0), 0u);
  // The comma is still there, so no zero byte was written.
  EXPECT_STREQ(line, "a,b");
}

// 4294967297 is 2^32 + 1 and therefore wraps to 1; in "5.-3" the minus comes after the point and
// is not seen.
TEST(ParseIntPrefix, ReadsTheIntegerPart) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"12.9", 12}, {"-7", -7}, {"1-2", -12}, {"abc", 0}, {"5.-3", 5}, {"", 0},
      {"1,234", 1234}, {"4294967297", 1},  // wraps in 32 bits
  };
  for (const auto& c : cases) EXPECT_EQ(ParseIntPrefix(c.text), c.value) << c.text;
  EXPECT_EQ(ParseIntPrefix(nullptr), 0);
}

}  // namespace
