/*
 * Drives CLegend through the device files and message boxes of the test environment, so a test can
 * check the exact bytes written and the text a user would be shown. Most tests build breaks with
 * AddBreak or load them from a file, then compare values, colours, kind and the changed flag. The
 * two tests of automatic classes feed AddSample instead and let MakeAutoBreaks derive the breaks
 * from the statistics. LegendFile builds file bytes by hand, independently of Save.
 */
#include "mapdoc/legend/legend.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "mapdoc/mapdoc_test_env.h"

namespace {

// A COLORREF holds red in its lowest byte, so 0x0000FF is red here, not blue.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;
constexpr COLORREF kMagenta = 0xFF00FF;

class LegendTest : public MapDocTest {};

// Values come out in list order, so comparing them with a literal vector also checks that the
// breaks are sorted.
std::vector<double> BreakValues(const CLegend& legend) {
  std::vector<double> values;
  for (const CLegendBreak& b : legend.GetBreaks()) values.push_back(b.value);
  return values;
}

TEST_F(LegendTest, ColourLookupTakesTheFirstBreakAtOrAboveTheValue) {
  CLegend legend;
  EXPECT_EQ(legend.GetColour(5.0), kLegendGrey);  // no breaks
  // Added in descending order, so the lookup can only work if AddBreak sorts.
  legend.AddBreak({20.0, kGreen, 0.0});
  legend.AddBreak({10.0, kRed, 0.0});
  // 10.5 passes the break at 10 and takes the green of 20. 25 lies above the last break and takes
  // that break's colour, and -5 lies below the first and takes red.
  struct Case { double value; COLORREF colour; } cases[] = {
      {10.0, kRed}, {10.5, kGreen}, {25.0, kGreen}, {-5.0, kRed}, {20.0, kGreen}};
  for (const Case& c : cases) EXPECT_EQ(legend.GetColour(c.value), c.colour) << c.value;
  EXPECT_TRUE(legend.IsChanged());
}

TEST_F(LegendTest, FileRoundTripsInAscendingOrder) {
  CLegend legend;
  legend.AddBreak({30.5, 0x123456, 0.0});
  legend.AddBreak({-2.25, kRed, 0.0});
  legend.AddBreak({kLegendSentinel, kGreen, 0.0});
  testing_env::MakeDeviceFolder(u"\\Maps");
  ASSERT_TRUE(legend.Save(u"\\Maps\\a.lgd"));
  // A successful save clears the changed flag that AddBreak had set.
  EXPECT_FALSE(legend.IsChanged());
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Maps\\a.lgd"),
            LegendBytes({{-2.25, kRed}, {30.5, 0x123456}, {kLegendSentinel, kGreen}}));

  // Written in any order, read back ascending; a partial last group is ignored.
  std::string bytes = LegendBytes({{7.0, kGreen}, {3.0, kRed}}) + std::string(7, 'x');
  testing_env::WriteDeviceFile(u"\\Maps\\b.lgd", bytes);
  CLegend read;
  // The path differs from the written one in case, so the lookup must ignore case.
  ASSERT_TRUE(read.Load(u"\\MAPS\\B.LGD"));
  EXPECT_EQ(BreakValues(read), (std::vector<double>{3.0, 7.0}));
  EXPECT_EQ(read.GetKind(), kLegendFixed);
  // Loading marks the legend as changed, although it now equals the file.
  EXPECT_TRUE(read.IsChanged());
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(LegendTest, TagOnlyAndEmptyLegends) {
  testing_env::WriteDeviceFile(u"\\t.lgd", "LEGEND0001");
  CLegend legend;
  // This break must be gone after the load: a file with a tag and no classes replaces the list
  // with an empty one, so 1.0 turns grey.
  legend.AddBreak({1.0, kRed, 0.0});
  ASSERT_TRUE(legend.Load(u"\\t.lgd"));
  EXPECT_TRUE(legend.IsEmpty());
  EXPECT_EQ(legend.GetColour(1.0), kLegendGrey);
  ASSERT_TRUE(legend.Save(u"\\u.lgd"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\u.lgd"), "LEGEND0001");
}

TEST_F(LegendTest, DataFolderNamesAndMissingFiles) {
  SetDataFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\VRADefLegend.lgd", LegendBytes({{5.0, kRed}}));
  CLegend legend;
  // The leading ".\" stands for the data folder, so this reads \Data\VRADefLegend.lgd.
  ASSERT_TRUE(legend.Load(u".\\VRADefLegend.lgd"));
  EXPECT_EQ(BreakValues(legend), std::vector<double>{5.0});

  // A missing file keeps the breaks, answers false without a message.
  legend.SetChanged(false);
  EXPECT_FALSE(legend.Load(u".\\nothing.lgd"));
  EXPECT_EQ(BreakValues(legend), std::vector<double>{5.0});
  // The flag was cleared just before, so the failed load itself set it. A wrong tag, by contrast,
  // leaves the flag alone.
  EXPECT_TRUE(legend.IsChanged());
  EXPECT_TRUE(Boxes().empty());

  // A data folder of "." counts as empty: the name lies in the root.
  SetDataFolder(u".");
  testing_env::WriteDeviceFile(u"\\root.lgd", LegendBytes({{1.0, kRed}, {2.0, kGreen}}));
  ASSERT_TRUE(legend.Load(u".\\root.lgd"));
  EXPECT_EQ(legend.GetBreaks().GetCount(), 2);
}

TEST_F(LegendTest, WrongTagKeepsTheBreaksAndSaysSo) {
  CLegend legend;
  legend.AddBreak({10.0, kRed, 0.0});
  legend.SetChanged(false);
  // The classes behind the tag are well formed, so the refusal can only come from the tag's last
  // digit.
  testing_env::WriteDeviceFile(u"\\bad.lgd", LegendBytes({{1.0, kGreen}, {2.0, kGreen}}, "LEGEND0002"));
  EXPECT_FALSE(legend.Load(u"\\bad.lgd"));
  EXPECT_EQ(BreakValues(legend), std::vector<double>{10.0});
  // The kind must not move to kLegendFixed, which a load that succeeds sets.
  EXPECT_EQ(legend.GetKind(), kLegendAutoRanges);
  EXPECT_FALSE(legend.IsChanged());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, CString(u"Invalid legend file."));
  EXPECT_EQ(Boxes()[0].caption, CString(u"Legend"));

  testing_env::WriteDeviceFile(u"\\short.lgd", "LEG");
  EXPECT_FALSE(legend.Load(u"\\short.lgd"));
  EXPECT_EQ(BreakValues(legend), std::vector<double>{10.0});
}

// Copies of a saved legend cut at points inside its tag and inside a class:
// the classes written whole are read with their colours, the class the cut
// runs through is dropped; a cut tag is refused and the classes held stay.
TEST_F(LegendTest, ACutCopyKeepsTheWholeClassesOnly) {
  {
    CLegend legend;
    legend.AddBreak({-2.5, kRed, 0.0});
    legend.AddBreak({12.0, kGreen, 0.0});
    legend.AddBreak({40.25, kMagenta, 0.0});
    ASSERT_TRUE(legend.Save(u"\\whole.lgd"));
  }
  const std::string whole = testing_env::ReadDeviceFile(u"\\whole.lgd");
  // 10 bytes of tag and three classes of 12 bytes each: 10 + 3 * 12 = 46.
  ASSERT_EQ(whole.size(), 46u);
  const std::vector<std::pair<double, COLORREF>> classes = {{-2.5, kRed}, {12.0, kGreen}, {40.25, kMagenta}};
  // 4 and 9 cut the tag, 10 ends right after it, 15 and 21 cut the first class, 22 ends right
  // after that class, 30 cuts the second, and 45 lacks one byte of the third.
  for (size_t size : {size_t{4}, size_t{9}, size_t{10}, size_t{15}, size_t{21}, size_t{22}, size_t{30}, size_t{45}}) {
    SCOPED_TRACE(size);
    // Clears the boxes of the previous size, so that the counts below belong to this load alone.
    platform::test::ResetUi();
    testing_env::WriteDeviceFile(u"\\cut.lgd", whole.substr(0, size));
    CLegend legend;
    // A marker break found in no file: it shows whether the load kept the old list or replaced it.
    legend.AddBreak({99.0, kGreen, 0.0});
    if (size < 10) {
      EXPECT_FALSE(legend.Load(u"\\cut.lgd"));
      EXPECT_EQ(BreakValues(legend), std::vector<double>{99.0});
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].text, CString(u"Invalid legend file."));
      continue;
    }
    ASSERT_TRUE(legend.Load(u"\\cut.lgd"));
    EXPECT_TRUE(Boxes().empty());
    std::vector<std::pair<double, COLORREF>> read;
    for (const CLegendBreak& b : legend.GetBreaks()) read.emplace_back(b.value, b.colour);
    // Integer division drops the class that was cut: size 21 gives 11 / 12 = 0 classes, 22 gives
    // 1, and 45 gives 35 / 12 = 2.
    const auto wholeClasses = classes.begin() + static_cast<std::ptrdiff_t>((size - 10) / 12);
    EXPECT_EQ(read, (std::vector<std::pair<double, COLORREF>>(classes.begin(), wholeClasses)));
  }
}

// Writes the ten-byte tag, then for each break the bits of the double and the colour, low byte
// first. Shifting instead of copying memory keeps the file's byte order the same on every host.
// The breaks stay in the order given, which lets a test write an unsorted file.
std::string LegendFile(const std::vector<std::pair<double, COLORREF>>& breaks) {
  std::string bytes = "LEGEND0001";
  for (auto [value, colour] : breaks) {
    uint64_t bits;
    std::memcpy(&bits, &value, 8);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(colour >> (8 * i)));
  }
  return bytes;
}

TEST_F(LegendTest, LargeFilesLoadInTheOrderOfSingleInsertsUpToTheLimit) {
  // Values in scrambled order with many repeats; each break its own colour.
  std::vector<std::pair<double, COLORREF>> breaks;
  // i = 1 gives 7919 % 1500 = 419, so 104.75, and i + 1500 gives the same value as i. Quarters are
  // exact in a double, so the values can be compared with ==. The colour is i, which exposes any
  // change in the order of equal values.
  for (int i = 0; i < kMaxLegendBreaks; ++i)
    breaks.push_back({static_cast<double>((i * 7919) % 1500) / 4.0, static_cast<COLORREF>(i)});
  // Inserting one by one sets the reference order, including that among equal values, which Load
  // must reproduce.
  CLegendBreakList expected;
  for (auto [value, colour] : breaks) expected.AddInOrder({value, colour, 0.0});
  testing_env::WriteDeviceFile(u"\\big.lgd", LegendFile(breaks));
  CLegend legend;
  ASSERT_TRUE(legend.Load(u"\\big.lgd"));
  ASSERT_EQ(legend.GetBreaks().GetCount(), kMaxLegendBreaks);
  auto e = expected.begin();
  for (const CLegendBreak& b : legend.GetBreaks()) {
    ASSERT_EQ(b.value, e->value);
    ASSERT_EQ(b.colour, e->colour);
    ++e;
  }

  // One break more is refused with a message; the breaks stay.
  breaks.push_back({1.0, kRed});
  testing_env::WriteDeviceFile(u"\\bigger.lgd", LegendFile(breaks));
  EXPECT_FALSE(legend.Load(u"\\bigger.lgd"));
  EXPECT_EQ(legend.GetBreaks().GetCount(), kMaxLegendBreaks);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.Find(u"at most 10000"), -1) << Boxes()[0].text;
}

TEST_F(LegendTest, SaveThatCannotWriteReportsAndLeavesTheOldFile) {
  testing_env::WriteDeviceFile(u"\\ro\\x.lgd", "LEGEND0001");
  CLegend legend;
  legend.AddBreak({1.0, kRed, 0.0});
  // A folder in place of the file: the rename cannot replace it.
  testing_env::MakeDeviceFolder(u"\\ro\\dir.lgd");
  EXPECT_FALSE(legend.Save(u"\\ro\\dir.lgd"));
  // The flag is cleared by a save that fails too, so it does not tell whether the file was
  // written.
  EXPECT_FALSE(legend.IsChanged());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, CString(u"Unable to open legend file."));
}

// Each value from 1 to n is one sample of area 1.5. With fewer values than colours every value
// gets its own class. Otherwise, break k of c in the table is n * k / c rounded up: for 7 values
// and 3 colours 7/3, 14/3 and 7 give 3, 5 and 7.
TEST_F(LegendTest, StatisticsAndAutomaticClasses) {
  struct Case {
    int values;
    int colours;
    int kind;
    std::vector<double> breaks;
  } cases[] = {
      {5, 10, kLegendAutoValues, {1, 2, 3, 4, 5}},
      {20, 10, kLegendAutoRanges, {2, 4, 6, 8, 10, 12, 14, 16, 18, 20}},
      {7, 3, kLegendAutoRanges, {3, 5, 7}},
      {3, 0, kLegendAutoRanges, {3}},         // 0 colours count as 1
      {12, 25, kLegendAutoRanges, {2, 3, 4, 5, 6, 8, 9, 10, 11, 12}},  // 25 count as 10
  };
  for (const Case& c : cases) {
    // MakeAutoBreaks takes the number of colours from the settings, so it is set before the breaks
    // are made.
    Settings().m_rateLogging.m_AutoLegendNumColors = c.colours;
    CLegend legend;
    for (int v = 1; v <= c.values; ++v) legend.AddSample(v, 1.5);
    legend.MakeAutoBreaks();
    EXPECT_EQ(legend.GetKind(), c.kind) << c.values << "/" << c.colours;
    EXPECT_EQ(BreakValues(legend), c.breaks) << c.values << "/" << c.colours;
    EXPECT_DOUBLE_EQ(legend.GetTotalArea(), 1.5 * c.values);
    double area = 0.0;
    for (const CLegendBreak& b : legend.GetBreaks()) area += b.area;
    // The class areas add up to the total only if each sample is counted in exactly one class.
    EXPECT_DOUBLE_EQ(area, legend.GetTotalArea());
  }
}

TEST_F(LegendTest, AutomaticClassesAreaColoursAndGreyForZero) {
  CLegend legend;
  legend.AddSample(0.0, 1.0);
  legend.AddSample(-3.0, 1.0);
  legend.AddSample(4.0, 2.0);
  legend.AddSample(4.0, 3.0);
  legend.AddSample(9.0, 1.0);
  EXPECT_DOUBLE_EQ(legend.GetTotalProduct(), -3.0 + 4.0 * 5.0 + 9.0);
  // Five samples but four entries: the two at 4.0 share one, whose area is 2 + 3 = 5.
  EXPECT_EQ(legend.GetStatistics().GetCount(), 4);
  legend.MakeAutoBreaks();
  std::vector<COLORREF> colours;
  for (const CLegendBreak& b : legend.GetBreaks()) colours.push_back(b.colour);
  // The breaks are -3, 0, 4 and 9. Those at or below zero are grey, and the colours are spread
  // over the two positive ones.
  EXPECT_EQ(colours, (std::vector<COLORREF>{kLegendGrey, kLegendGrey, kMagenta, kRed}));
  EXPECT_DOUBLE_EQ(legend.FindBreak(4.0)->area, 5.0);

  // A sample now adds its area to its class.
  legend.AddSample(3.5, 2.0);
  // 3.5 belongs to the first break at or above it, which is 4.0, so 5 + 2 = 7.
  EXPECT_DOUBLE_EQ(legend.FindBreak(4.0)->area, 7.0);
  legend.ResetStatistics();
  // Resetting zeroes the areas but keeps the breaks, so FindBreak still finds 4.0. Only
  // MakeAutoBreaks, run without statistics, empties the list.
  EXPECT_DOUBLE_EQ(legend.FindBreak(4.0)->area, 0.0);
  EXPECT_EQ(legend.GetStatistics().GetCount(), 0);
  legend.MakeAutoBreaks();
  EXPECT_TRUE(legend.IsEmpty());
}

TEST_F(LegendTest, CopiesTakeBreaksNotStatistics) {
  CLegend legend;
  legend.AddSample(2.0, 1.0);
  legend.AddBreak({2.0, kRed, 0.0});
  legend.SetKind(kLegendFixed);
  CLegend copy(legend);
  EXPECT_EQ(BreakValues(copy), std::vector<double>{2.0});
  EXPECT_EQ(copy.GetKind(), kLegendFixed);
  // The total area is copied, while the list of single values behind it is not.
  EXPECT_DOUBLE_EQ(copy.GetTotalArea(), 1.0);
  EXPECT_EQ(copy.GetStatistics().GetCount(), 0);
  CLegend assigned;
  assigned = legend;
  EXPECT_TRUE(assigned.IsChanged());
  EXPECT_EQ(assigned.GetColour(1.0), kRed);
}

}  // namespace
