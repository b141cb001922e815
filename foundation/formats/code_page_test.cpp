#include "foundation/formats/code_page.h"

#include <gtest/gtest.h>

#include <string>

// The ".cpg" texts other GIS programs write, and the language driver ids of
// dBase headers, as the code pages iconv reads.
TEST(CodePageTest, CpgTextsAndLanguageDriversNameTheirCodePages) {
  const struct {
    const char* cpg;
    const char* encoding;
  } cpgs[] = {{"UTF-8", "UTF-8"},         {"utf8\r\n", "UTF-8"},  {"65001", "UTF-8"},       {"1252", "CP1252"},
              {"ANSI 1252", "CP1252"},    {"1250", "CP1250"},     {"88592", "ISO-8859-2"}, {"8859_15", "ISO-8859-15"},
              {"ISO-8859-2", "ISO-8859-2"}, {" CP852 ", "CP852"}, {"OEM 850", "CP850"},     {"", ""}};
  for (const auto& c : cpgs) EXPECT_EQ(CodePageEncoding(c.cpg), c.encoding) << c.cpg;
  EXPECT_EQ(LanguageDriverEncoding(0x03), "CP1252");
  EXPECT_EQ(LanguageDriverEncoding(0x57), "ISO-8859-1");
  EXPECT_EQ(LanguageDriverEncoding(0x64), "CP852");
  EXPECT_EQ(LanguageDriverEncoding(0xC8), "CP1250");
  EXPECT_EQ(LanguageDriverEncoding(0x00), "");
}

// Bytes of the code page become their letters; a byte the code page lacks is
// read as code page 1252 has it, and the rest of the text is kept.
TEST(CodePageTest, TextsDecodeInTheirCodePage) {
  CTextDecoder latin2("ISO-8859-2");
  EXPECT_EQ(platform::ToUtf8(latin2.Decode("\xa3\xf3" "d\xbc").view()), "\xc5\x81\xc3\xb3" "d\xc5\xba");
  CTextDecoder cp1250("CP1250");
  EXPECT_EQ(platform::ToUtf8(cp1250.Decode("\x9f\xb3").view()), "\xc5\xba\xc5\x82");
  EXPECT_EQ(platform::ToUtf8(cp1250.Decode("a\x98z").view()), "a\xcb\x9cz");  // 0x98 is not in 1250
  CTextDecoder cp1252("CP1252");
  EXPECT_EQ(platform::ToUtf8(cp1252.Decode("\x80").view()), "\xe2\x82\xac");
  CTextDecoder utf8("UTF-8");
  EXPECT_EQ(platform::ToUtf8(utf8.Decode("\xc5\x81").view()), "\xc5\x81");
}
