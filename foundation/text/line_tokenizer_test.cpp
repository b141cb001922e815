/*
 * Fixes the splitting rules in a table of lines, then covers the merge flag, buffer reuse,
 * scanning and the conversions one by one. The table runs through a single tokenizer, so each
 * later case also works on buffers left by the one before. Results are read back by field number,
 * as a caller would do it.
 */
#include "foundation/text/line_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Empty fields arrive as empty strings, since GetField gives "" and not null for them.
std::vector<std::string> Fields(const CLineTokenizer& t) {
  std::vector<std::string> out;
  for (int i = 1; i <= t.GetFieldCount(); ++i) out.emplace_back(t.GetField(i));
  return out;
}

// The expected count is not stored separately; it is the size of `fields`.
struct SplitCase {
  const char* name;
  char delimiter;
  const char* line;
  int limit;
  std::vector<std::string> fields;
};

TEST(LineTokenizer, SplitsLinesIntoFields) {
  // In the case "a b  " the first trailing blank ends "b" and the second merges with it, which
  // leaves one empty third field.
  const SplitCase cases[] = {
      {"empty fields kept", ',', "a,b,,c", -1, {"a", "b", "", "c"}},
      {"quoted delimiter and doubled quote", ',', "x,\"a,\"\"b\"\" c\",y", -1, {"x", "a,\"b\" c", "y"}},
      {"blank delimiter merges blanks and tabs", ' ', "   12\t   34", -1, {"12", "34"}},
      {"line end stops the line", ',', "a,b\r\n", -1, {"a", "b"}},
      {"line end inside quotes is kept", ',', "\"a\nb\",c", -1, {"a\nb", "c"}},
      {"limit stops splitting", ',', "a,b,c", 2, {"a", "b", ""}},
      {"limit zero keeps the first character", ',', "ab,c", 0, {"a"}},
      {"trailing delimiter gives an empty last field", ',', "a,", -1, {"a", ""}},
      {"empty line is one empty field", ',', "", -1, {""}},
      {"leading blanks of a field are skipped", ',', "a  ,  b", -1, {"a  ", "b"}},
      {"leading blanks inside quotes are skipped", ',', "\"  a \",b", -1, {"a ", "b"}},
      {"doubled quote outside quotes is an empty piece", ',', "\"\"x,y", -1, {"x", "y"}},
      {"unclosed quote runs to the end", ',', "a,\"b,c", -1, {"a", "b,c"}},
      {"trailing blanks with a blank delimiter", ' ', "a b  ", -1, {"a", "b", ""}},
      {"bytes above 127 pass through", ';', "\xe9t\xe9;\xff", -1, {"\xe9t\xe9", "\xff"}},
      {"semicolon delimiter does not merge", ';', ";;", -1, {"", "", ""}},
  };
  CLineTokenizer t(',');
  for (const auto& c : cases) {
    // Called without keepMerge, so the merge flag of the previous case does not carry over.
    t.SetDelimiter(c.delimiter);
    EXPECT_EQ(t.Split(c.line, c.limit), static_cast<int>(c.fields.size())) << c.name;
    EXPECT_EQ(Fields(t), c.fields) << c.name;
  }
}

TEST(LineTokenizer, MergeFlagFollowsTheDelimiterUnlessKept) {
  CLineTokenizer t(' ');
  EXPECT_TRUE(t.IsMerging());
  // Keeping the flag leaves merging on for a comma, so the empty piece in "a,b,,c" vanishes and
  // three fields remain.
  t.SetDelimiter(',', true);
  EXPECT_EQ(t.Split("a,b,,c"), 3);
  EXPECT_EQ(Fields(t), (std::vector<std::string>{"a", "b", "c"}));
  t.SetDelimiter(',');
  EXPECT_FALSE(t.IsMerging());
  EXPECT_EQ(t.Split("a,b,,c"), 4);
}

TEST(LineTokenizer, BuffersAreReusedAcrossLinesOfAnyLength) {
  CLineTokenizer t(',');
  std::string longLine(5000, 'x');
  longLine += ",y";
  // Grows the buffers to more than 5000 bytes; the short line that follows uses only their
  // beginning.
  EXPECT_EQ(t.Split(longLine.c_str()), 2);
  EXPECT_EQ(std::string(t.GetField(1)).size(), 5000u);
  EXPECT_EQ(t.Split("p,q,r"), 3);
  EXPECT_STREQ(t.GetField(3), "r");
  EXPECT_STREQ(t.GetField(4), "");  // nothing of the longer line is left
  // A null line counts as an empty one, which has one empty field.
  EXPECT_EQ(t.Split(nullptr), 1);
}

TEST(LineTokenizer, FieldAccessOutsideTheCountAndScanning) {
  CLineTokenizer t(',');
  // Six fields, the last one empty because of the trailing comma, so 7 is the first number past
  // the end.
  t.Split("42, -7.25,abc,,99999999999,");
  EXPECT_STREQ(t.GetField(0), "");
  EXPECT_STREQ(t.GetField(7), "");
  // Values the failing scans below must leave alone.
  LONG l = 5;
  double d = 1.5;
  EXPECT_EQ(t.ScanFieldLong(1, l), 1);
  EXPECT_EQ(l, 42);
  EXPECT_EQ(t.ScanFieldDouble(2, d), 1);
  EXPECT_DOUBLE_EQ(d, -7.25);
  l = 5;
  // Text that is no number gives 0, while sscanf reports -1 when the input ends before any
  // conversion, as with an empty field.
  EXPECT_EQ(t.ScanFieldLong(3, l), 0);
  EXPECT_EQ(l, 5);
  EXPECT_EQ(t.ScanFieldLong(4, l), -1);  // empty field
  EXPECT_EQ(l, 5);
  EXPECT_EQ(t.ScanFieldLong(9, l), -1);  // no such field
  EXPECT_EQ(t.ScanFieldLong(5, l), 1);   // too large for 32 bits: clamped
  EXPECT_EQ(l, INT32_MAX);
}

TEST(LineTokenizer, CopiesAndConvertsFields) {
  CLineTokenizer t(',');
  t.Split("abc,\xe9\x80");
  // Exactly as long as the field, so no terminator fits and the comparison has to state the
  // length.
  char narrow[3];
  t.CopyFieldAnsi(1, narrow, 3);
  EXPECT_EQ(std::string(narrow, 3), "abc");  // fills the size without a terminator
  // Filled with nines so that the zero checked below must come from the padding.
  char16_t wide[4] = {9, 9, 9, 9};
  t.CopyFieldText(2, wide, 4);
  EXPECT_EQ(wide[0], 0xE9);
  EXPECT_EQ(wide[1], 0x80);  // byte for byte, no code page
  EXPECT_EQ(wide[2], 0);
  CString s;
  // The same two bytes as above, this time through the code page, which changes 0x80 but not 0xE9.
  t.GetFieldString(2, s);
  EXPECT_EQ(s.GetAt(0), 0xE9);
  EXPECT_EQ(s.GetAt(1), 0x20AC);  // 0x80 is the euro sign in code page 1252
  EXPECT_EQ(t.SplitText(u"\u0141x,y"), 2);
  EXPECT_STREQ(t.GetField(1), "\x41x");  // the low byte of U+0141
}

}  // namespace
