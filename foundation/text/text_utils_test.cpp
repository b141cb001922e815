/*
 * Checks the text helpers and the interface colours against worked inputs and results. Most tests
 * walk a table of cases, and several attach the input to a failure so that the failing row can be
 * told. Helpers that change their argument get a fresh copy of the row's value. The conversion
 * functions return a pointer into a buffer of the calling thread, so a result is used or copied
 * before the next call of the same function.
 */
#include "foundation/text/text_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>

#include "foundation/text/ui_colours.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"

namespace {

std::string Narrow(const char16_t* s) { return platform::ToUtf8(s); }

TEST(TextConversionTest, BytesAndCharactersOfTheSameValue) {
  std::string all;
  // Starts at 1 because a zero byte would end the text that c_str() hands over.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const char16_t* wide = AnsiToWide(all.c_str());
  ASSERT_EQ(std::char_traits<char16_t>::length(wide), 255u);
  for (int b = 1; b < 256; ++b) EXPECT_EQ(wide[b - 1], static_cast<char16_t>(b));  // no code page: 0x80 stays 0x80
  EXPECT_EQ(std::string(WideToAnsi(wide)), all);
  // Each character becomes its low byte.
  EXPECT_EQ(std::string(WideToAnsi(u"\u20ac\u0141A")), "\xac\x41\x41");
  EXPECT_EQ(std::u16string(AnsiToWide(static_cast<const char*>(nullptr))), u"");
  EXPECT_EQ(std::string(WideToAnsi(static_cast<const char16_t*>(nullptr))), "");
}

TEST(TextConversionTest, AnyLengthConvertsWhole) {
  for (size_t length : {2047u, 2048u, 100000u}) {
    const std::string text(length, 'x');
    const std::u16string wide = AnsiToWide(text.c_str());
    EXPECT_EQ(wide.size(), length);
    EXPECT_EQ(std::string(WideToAnsi(wide.c_str())).size(), length);
  }
}

TEST(TextConversionTest, ResultsStayUntilTheNextCallOfTheSameThread) {
  // The pointer is kept without copying: with a buffer shared between threads, the worker's longer
  // text would replace what it points to.
  const char16_t* mine = AnsiToWide("main thread");
  std::u16string other;
  std::thread worker([&] { other = AnsiToWide("worker thread with a longer text"); });
  // The join completes the worker's conversion before either result is read; without it, reading
  // other would be a data race.
  worker.join();
  EXPECT_EQ(std::u16string(mine), u"main thread");
  EXPECT_EQ(other, u"worker thread with a longer text");
}

TEST(MakeSafeFileNameTest, Replacements) {
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  const Case cases[] = {
      {u"north field.old", u"north_field_old"},
      {u"a\\b/c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"},
      {u"M\u00fchle \u20ac", u"M_hle__"},
      {u"Field-2_(x)", u"Field-2_(x)"},
      {u"", u""},
  };
  // Each replaced character gives one underscore, so the length stays: in the third row the u
  // umlaut, the blank and the euro sign give three.
  for (const Case& c : cases) {
    CString s(c.in);
    MakeSafeFileName(s);
    EXPECT_EQ(s, c.out) << Narrow(c.in);
  }
}

TEST(NaturalCompareTest, Order) {
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool ignoreCase;
    int expected;
  };
  const Case cases[] = {
      {u"Field 2", u"field 10", true, -1},
      {u"Field2", u"field 2", true, 0},
      {u"x 01", u"x 1", true, -1},
      {u"Field 2", u"field 10", false, -1},  // 'F' < 'f'
      {u"field 2", u"Field 10", false, 1},
      {u"a10", u"a9", false, 1},
      {u"a10b", u"a10a", false, 1},
      {u"a007", u"a07", false, -1},          // left-aligned: the first differing digit decides
      {u"a01", u"a012", false, -1},          // left-aligned: then the longer run is greater
      {u"a0.5", u"a0.25", false, -1},        // digits after a point are numbers too
      {u"123", u"124", false, -1},
      {u"99", u"100", false, -1},
      {u"abc", u"abc", false, 0},
      {u"abc", u"abcd", false, -1},
      {u"", u"", false, 0},
      {u"  a", u"a  ", false, 0},
      {u"\u00c4", u"\u00e4", true, 0},
  };
  // In "a007" against "a07" the runs start with 0, so they compare from the left: 0 equals 0, then
  // 0 is below 7, giving -1. In "a0.5" against "a0.25" the zeros and points match, then 5 is below
  // 25 as a number.
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.a) + " / " + Narrow(c.b));
    EXPECT_EQ(NaturalCompare(c.a, c.b, c.ignoreCase), c.expected);
    EXPECT_EQ(NaturalCompare(c.b, c.a, c.ignoreCase), -c.expected);
  }
  EXPECT_EQ(NaturalCompareNoCase(u"Field 2", u"field 10"), -1);
  EXPECT_EQ(NaturalCompare(nullptr, u"", false), 0);
}

TEST(RoundingTest, RoundToDecimals) {
  struct Case {
    double value;
    int decimals;
    double expected;
  };
  const Case cases[] = {
      {2.3456, 2, 2.35},
      {-2.5, 0, -3.0},
      {2.5, 0, 3.0},
      {-2.3456, 2, -2.35},
      {0.0, 3, 0.0},
      {1234.5678, -2, 1200.0},
      {3e12, 2, 3e12},  // beyond 32 bits: rounded in double instead
  };
  // 2.3456 with 2 decimals scales to 234.56, plus 0.5 is 235.06, cut to 235 and divided to 2.35.
  // With -2 decimals 1234.5678 scales to 12.345678 and comes back as 1200.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    double v = c.value;
    EXPECT_DOUBLE_EQ(RoundToDecimals(v, c.decimals), c.expected);
    EXPECT_DOUBLE_EQ(v, c.expected);
  }
}

TEST(RoundingTest, RoundToInt) {
  struct Case {
    double value;
    int expected;
  };
  const Case cases[] = {
      {-0.5, -1}, {0.5, 1}, {0.49, 0}, {-0.49, 0}, {2.5, 3}, {-2.5, -3},
      {1e12, std::numeric_limits<int>::max()}, {-1e12, std::numeric_limits<int>::min()},
      {std::nan(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(RoundToInt(c.value), c.expected);
  }
}

TEST(ByteOrderTest, SwapBytes32) {
  const DWORD word = 0x0000270A;
  EXPECT_EQ(SwapBytes32(&word), 0x0A270000u);
  EXPECT_EQ(word, 0x0000270Au);
  // The leading 0xff shifts the word by one byte and would show in the result if it were read. The
  // bytes 00 00 27 0a, high byte first, are 0x270A = 9994.
  const unsigned char unaligned[5] = {0xff, 0x00, 0x00, 0x27, 0x0a};
  EXPECT_EQ(SwapBytes32(unaligned + 1), 9994u);
}

TEST(ParseIntegerPartTest, Texts) {
  struct Case {
    const char16_t* text;
    int expected;
  };
  const Case cases[] = {
      {u"-12.7", -12}, {u"3.99", 3}, {u"1,234", 1234}, {u"12-", -12},
      {u"", 0},        {u".5", 0},   {u"a1b2", 12},    {u"2147483647", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(ParseIntegerPart(c.text), c.expected);
  }
  EXPECT_EQ(ParseIntegerPart(nullptr), 0);
}

TEST(UiColoursTest, ColoursComeFromTheSystemAndTheBrushPaintsTheBackground) {
  InitUiColours();
  EXPECT_EQ(GetBackgroundColour(), RGB(255, 255, 255));
  const struct {
    COLORREF colour;
    int system;
  } cases[] = {{GetButtonFaceColour(), COLOR_BTNFACE},
               {GetButtonShadowColour(), COLOR_BTNSHADOW},
               {GetButtonHighlightColour(), COLOR_BTNHIGHLIGHT},
               {GetButtonTextColour(), COLOR_BTNTEXT}};
  for (const auto& c : cases) EXPECT_EQ(c.colour, GetSysColor(c.system)) << c.system;
  EXPECT_NE(GetButtonFaceColour(), GetButtonTextColour());

  CreateBackgroundBrush();
  ASSERT_NE(GetBackgroundBrush()->GetSafeHandle(), nullptr);
  // Painting with it gives the background colour over a black raster.
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, 4, 4};
  // A bitmap created without bits has undefined contents, so black goes in first; white at (2, 2)
  // can then come only from the brush.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // FillRect leaves out the right and bottom edges: this covers pixels 1 and 2 in both directions,
  // so (2, 2) is painted and (0, 0) stays black.
  RECT part{1, 1, 3, 3};
  FillRect(dc, &part, static_cast<HBRUSH>(GetBackgroundBrush()->GetSafeHandle()));
  EXPECT_EQ(GetPixel(dc, 2, 2), RGB(255, 255, 255));
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
  // The bitmap has to leave the device context before it is deleted, as GDI does not delete a
  // selected one.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

}  // namespace

TEST(IncrementAlphanumericTest, CarriesLikeAnOdometer) {
  const struct {
    const char16_t* before;
    const char16_t* after;
  } cases[] = {
      {u"A9", u"B0"},   {u"z", u"aa"},        {u"99", u"100"},          {u"Z-9", u"AA-0"},
      {u"L9", u"M0"},   {u"ab", u"ac"},       {u"7", u"8"},             {u"-", u"-"},
      {u"", u""},       {u"ZZZZZZZZZ", u"AAAAAAAAA"},                   {u"9zZ", u"10aA"},
      {u"T-12a", u"T-12b"}, {u"é9", u"1é0"},
  };
  // "9zZ" carries through all three characters to "0aA" and gets "1" in front, the kind of its
  // first digit. Nine Z reach the length limit, so they come round without growing. In "é9" the é
  // is passed over, yet the "1" goes before it.
  for (const auto& c : cases) {
    CString text(c.before);
    IncrementAlphanumeric(text);
    EXPECT_EQ(text, CString(c.after));
  }
}

TEST(XorChecksumTest, MatchesTheChecksumOfAReceiverSentence) {
  // The body of "$GPRMC,...*6A", as a receiver sends it.
  const char body[] = "GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W";
  EXPECT_EQ(XorChecksum(std::string_view(body)), 0x6A);
  EXPECT_EQ(XorChecksum(std::u16string_view(u"GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W")), 0x6A);
  // Wide characters count by their low byte; nothing gives 0.
  EXPECT_EQ(XorChecksum(std::u16string_view(u"\u0141")), 0x41);
  EXPECT_EQ(XorChecksum(std::string_view()), 0);
}
