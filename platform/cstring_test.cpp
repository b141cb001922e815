/*
 * Checks CString and its helper functions against exact expected results: printf-style formatting,
 * editing and searching, and conversion to and from code page 1252 and UTF-8. The tests share no
 * objects, but one of them changes the numeric locale of the whole process and has to put it back
 * before it ends.
 */
#include "platform/cstring.h"

#include <clocale>
#include <cstdio>

#include "testing/test_env.h"

namespace {

TEST(CStringFormat, FollowsTheDevicePrintfRules) {
  struct Case {
    CString got;
    const char16_t* want;
  };
  const char16_t* wide = u"Feld";
  // Arguments pass through varargs, so each must have the width its conversion reads, hence the
  // cast to LONG for %ld. 1LL << 40 has all its low 32 bits zero, so a 64-bit conversion that read
  // only those would print 0.
  const Case cases[] = {
      {FormatString(u"%s|%5s|%-5s|%.2s", wide, wide, wide, wide), u"Feld| Feld|Feld |Fe"},
      {FormatString(u"%hs|%S", "narrow", "also"), u"narrow|also"},
      {FormatString(u"%ld %d %u", static_cast<LONG>(-5), 7, 4000000000u), u"-5 7 4000000000"},
      {FormatString(u"%lld %I64d", 1LL << 40, -(1LL << 40)), u"1099511627776 -1099511627776"},
      {FormatString(u"%lf|%.8lf|%.2f|%e", 1.5, 2.0, -0.126, 1000.0), u"1.500000|2.00000000|-0.13|1.000000e+03"},
      {FormatString(u"%04X|%08x|%x", 0x3ffu, 0xabcu, 0xffffffffu), u"03FF|00000abc|ffffffff"},
      {FormatString(u"%c%c|%3c", u'A', 0x00DF, u'z'), u"A\u00DF|  z"},
      {FormatString(u"%*d|%-*d|%.*lf", 4, 7, 3, 1, 2, 3.14159), u"   7|1  |3.14"},
      {FormatString(u"100%%"), u"100%"},
      // Exact halves round away from zero, as on the device.
      {FormatString(u"%.2lf|%.0f|%.0f|%.1f|%.3f", 0.125, 2.5, -0.5, 0.25, 1.0625), u"0.13|3|-1|0.3|1.063"},
      {FormatString(u"%+08.2f|%-7.1f|% .0f|%#.0f|%.2f", 3.14159, -2.25, 9.5, 7.0, 1e20),
       u"+0003.14|-2.3   | 10|7.|100000000000000000000.00"},
      {FormatString(u"%.2f|%f|%.4f", 0.0, -0.0, 0.00004), u"0.00|-0.000000|0.0000"},
      {FormatString(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, CString(c.want));
}

TEST(CStringFormat, NumbersIgnoreTheUserLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the query returned.
  std::string saved = old ? old : "C";
  // Even when something in the process makes a locale with a decimal comma
  // its own (scripts/setup.sh generates it).
  ASSERT_TRUE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) << "the locale de_DE.UTF-8 is not installed here";
  char own[16];
  // The C library's own output must show the comma first, or the check of FormatString would pass
  // without proving anything.
  std::snprintf(own, sizeof own, "%.2f", 1.25);
  EXPECT_STREQ(own, "1,25") << "the locale is in force";
  EXPECT_EQ(FormatString(u"%.2lf", 1.25), CString(u"1.25"));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CString, EditsAndSearches) {
  CString s(u"  North Field.shp  ");
  s.Trim();
  EXPECT_EQ(s, u"North Field.shp");
  EXPECT_EQ(s.Left(5), u"North");
  EXPECT_EQ(s.Right(3), u"shp");
  EXPECT_EQ(s.Mid(6, 5), u"Field");
  EXPECT_EQ(s.Mid(100), u"");
  EXPECT_EQ(s.Find(u'.'), 11);
  EXPECT_EQ(s.ReverseFind(u'x'), -1);
  EXPECT_EQ(s.Find(u"Field"), 6);
  EXPECT_EQ(s.CompareNoCase(u"NORTH FIELD.SHP"), 0);
  CString t = s;
  EXPECT_EQ(t.Replace(u"Field", u"Acre"), 1);
  EXPECT_EQ(t, u"North Acre.shp");
  t.MakeUpper();
  EXPECT_EQ(t, u"NORTH ACRE.SHP");
  CString u8(u"\u00C4rger \u0416");
  u8.MakeLower();
  EXPECT_EQ(u8, u"\u00E4rger \u0436");
  char16_t* buf = t.GetBuffer(40);
  buf[0] = u'X';
  buf[1] = 0;
  // Without an argument the new length is taken from the terminator: the zero at index 1 leaves
  // one character.
  t.ReleaseBuffer();
  EXPECT_EQ(t, u"X");
}

TEST(CStringConversion, CodePage1252AndUtf8RoundTrip) {
  // The space after \xDF ends the escape; without it the A would be read as another hex digit.
  std::string bytes = "\x80 \x9F \xE4 \xDF A";
  CString w = platform::AnsiCodePageToWide(bytes);
  EXPECT_EQ(w, u"\u20AC \u0178 \u00E4 \u00DF A");
  EXPECT_EQ(platform::WideToAnsiCodePage(w.view()), bytes);
  EXPECT_EQ(platform::WideToAnsiCodePage(u"\u4E2D"), "?");
  // The last character lies outside the 16-bit range, so it covers a surrogate pair.
  CString mixed(u"Gr\u00FCn \u20AC \U0001F69C");
  EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(mixed.view())), mixed);
  // A lead byte with nothing after it becomes the replacement character.
  EXPECT_EQ(platform::FromUtf8("\xC3"), CString(u"\uFFFD"));
}

}  // namespace
