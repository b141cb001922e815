#include "foundation/formats/dbf_file.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/formats/dbf_file_internal.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "testing/killed_writer.h"
#include "testing/test_env.h"

namespace {

using DbfTest = DeviceTest;

struct RawField {
  std::string name;
  char type;
  int length;
  int decimals;
};

// A table built byte by byte, as another program may have written it.
std::string RawTable(const std::vector<RawField>& fields, const std::vector<std::string>& records, bool endMarker,
                     unsigned char version = 0x03) {
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.length;
  const int headerLength = 32 * static_cast<int>(fields.size()) + 33;
  std::string h(32, '\0');
  h[0] = static_cast<char>(version);
  h[1] = 124;
  h[2] = 1;
  h[3] = 1;
  const uint32_t count = static_cast<uint32_t>(records.size());
  std::memcpy(&h[4], &count, 4);
  h[8] = static_cast<char>(headerLength & 0xFF);
  h[9] = static_cast<char>(headerLength >> 8);
  h[10] = static_cast<char>(recordLength & 0xFF);
  h[11] = static_cast<char>(recordLength >> 8);
  for (const auto& f : fields) {
    std::string d(32, '\0');
    std::memcpy(&d[0], f.name.data(), std::min<size_t>(11, f.name.size()));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    h += d;
  }
  h += '\r';
  for (const auto& r : records) h += r;
  if (endMarker) h += '\x1a';
  return h;
}

std::string FileBytes(const CString& path) { return testing_env::ReadDeviceFile(path); }

uint32_t HeaderCount(const std::string& bytes) {
  uint32_t n = 0;
  std::memcpy(&n, bytes.data() + 4, 4);
  return n;
}

// A table with a 40-byte text, a numeric, a date and a logical field.
bool MakeTable(CDbfFile& t, const CString& path) {
  const int types[] = {DBF_CHARACTER, DBF_NUMERIC, DBF_DATE, DBF_LOGICAL};
  const int lengths[] = {40, 10, 3, 7};
  const char* names[] = {"NAME", "RATE", "WHEN", "DONE"};
  t.SetPath(path);
  return t.CreateTable(4, types, lengths, names);
}

TimeValue LocalMidnight(int year, int month, int day) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  return static_cast<TimeValue>(platform::LocalFieldsToUtc(st));
}

TEST_F(DbfTest, CreatesTheHeaderWithTheWriterWidths) {
  CDbfFile t;
  ASSERT_TRUE(MakeTable(t, u"\\t.dbf"));
  std::string bytes = FileBytes(u"\\t.dbf");
  ASSERT_EQ(bytes.size(), 32u * 4 + 33);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  EXPECT_EQ(HeaderCount(bytes), 0u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[8]) | (static_cast<unsigned char>(bytes[9]) << 8), 32 * 4 + 33);
  EXPECT_EQ(static_cast<unsigned char>(bytes[10]), 1 + 40 + 15 + 8 + 1);
  EXPECT_EQ(bytes.back(), '\r');
  // today's date from the clock: the virtual clock of the tests
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(static_cast<unsigned char>(bytes[1]), now.wYear - 1900);

  const struct {
    int field;
    const char16_t* name;
    int type, length, decimals;
  } expected[] = {
      {1, u"NAME", DBF_CHARACTER, 40, 0}, {2, u"RATE", DBF_NUMERIC, 15, 3},
      {3, u"WHEN", DBF_DATE, 8, 0},       {4, u"DONE", DBF_LOGICAL, 1, 0},
  };
  EXPECT_EQ(t.GetFieldCount(), 4);
  for (const auto& e : expected) {
    CString name;
    int type = 0, length = 0, decimals = 0;
    ASSERT_TRUE(t.GetFieldName(e.field, name) && t.GetFieldType(e.field, type) && t.GetFieldLength(e.field, length) &&
                t.GetFieldDecimals(e.field, decimals));
    EXPECT_EQ(name, CString(e.name));
    EXPECT_EQ(type, e.type);
    EXPECT_EQ(length, e.length);
    EXPECT_EQ(decimals, e.decimals);
  }
  CString name;
  EXPECT_FALSE(t.GetFieldName(5, name));
  EXPECT_EQ(t.GetLastError(), DBF_BAD_FIELD);
}

TEST_F(DbfTest, StoresValuesInTheirFieldForms) {
  CDbfFile t;
  ASSERT_TRUE(MakeTable(t, u"\\t.dbf"));
  const TimeValue day = LocalMidnight(2024, 3, 5) + 15 * 3600;
  ASSERT_TRUE(t.BlankRecord());
  ASSERT_TRUE(t.PutText(1, u"North field"));
  ASSERT_TRUE(t.PutNumber(2, 42));
  ASSERT_TRUE(t.PutDate(3, day));
  ASSERT_TRUE(t.PutInt(4, 1));
  ASSERT_EQ(t.AppendRecord(), 1);
  ASSERT_TRUE(t.BlankRecord());
  ASSERT_EQ(t.AppendRecord(), 2);

  std::string bytes = FileBytes(u"\\t.dbf");
  const size_t first = 32 * 4 + 33;
  ASSERT_EQ(bytes.size(), first + 2 * 65);
  EXPECT_EQ(bytes.substr(first, 65),
            " North field" + std::string(29, ' ') + "         42.000" + "20240305" + "T");
  EXPECT_EQ(bytes.substr(first + 65, 65), " " + std::string(40, ' ') + "          0.000" + std::string(8, ' ') + "F");

  ASSERT_TRUE(t.GoToRecord(1));
  CString text;
  double rate = 0;
  TimeValue when = 0;
  int done = 0;
  ASSERT_TRUE(t.GetString(1, text) && t.GetNumber(2, rate) && t.GetDate(3, when) && t.GetInt(4, done));
  EXPECT_EQ(text, CString(u"North field"));
  EXPECT_EQ(rate, 42.0);
  EXPECT_EQ(when, LocalMidnight(2024, 3, 5));
  EXPECT_EQ(done, 1);
  ASSERT_TRUE(t.GoToRecord(2));
  when = 7;
  ASSERT_TRUE(t.GetDate(3, when));
  EXPECT_EQ(when, 0);
  char small[6];
  ASSERT_TRUE(t.GoToRecord(1));
  ASSERT_TRUE(t.GetAnsi(1, small, sizeof small));
  EXPECT_STREQ(small, "North");
}

// A blank record's numbers are zeros in each field's own width and
// decimals, right-aligned, as another program's fields declare them; a zero
// that does not fit leaves its field as it was.
TEST_F(DbfTest, BlankNumbersAreZerosInEveryWidthAndDecimals) {
  const std::vector<RawField> fields = {{"A", 'N', 1, 0},  {"B", 'N', 3, 0},  {"C", 'N', 5, 3},
                                        {"D", 'N', 4, 3},  {"E", 'N', 12, 8}, {"F", 'N', 15, 3},
                                        {"G", 'N', 2, 1},  {"H", 'N', 120, 110}};
  testing_env::WriteDeviceFile(u"\\z.dbf", RawTable(fields, {}, true));
  CDbfFile t(u"\\z.dbf");
  ASSERT_TRUE(t.BlankRecord());
  ASSERT_TRUE(t.PutNumber(6, 0.0));
  ASSERT_EQ(t.AppendRecord(), 1);
  const std::string bytes = FileBytes(u"\\z.dbf");
  const size_t first = 32 * fields.size() + 33;
  ASSERT_EQ(bytes.size(), first + 1 + 162);
  EXPECT_EQ(bytes.substr(first, 1 + 1 + 3 + 5 + 4 + 12 + 15 + 2),
            std::string(" ") + "0" + "  0" + "0.000" + std::string(4, '\0') + "  0.00000000" + "          0.000" +
                std::string(2, '\0'));
  // 100 decimals at the most.
  EXPECT_EQ(bytes.substr(first + 43), std::string(18, ' ') + "0." + std::string(100, '0'));
  EXPECT_FALSE(t.PutNumber(4, 0.0));
  EXPECT_EQ(t.GetLastError(), DBF_TOO_WIDE);
}

TEST_F(DbfTest, NumbersTooWideForTheirFieldAreRefused) {
  CDbfFile t;
  ASSERT_TRUE(MakeTable(t, u"\\t.dbf"));
  ASSERT_TRUE(t.PutNumber(2, 12.5));
  const double refused[] = {12345678901234567.0, -1e12, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double v : refused) {
    EXPECT_FALSE(t.PutNumber(2, v)) << v;
    EXPECT_EQ(t.GetLastError(), DBF_TOO_WIDE);
    double back = 0;
    ASSERT_TRUE(t.GetNumber(2, back));
    EXPECT_EQ(back, 12.5);  // unchanged
  }
  EXPECT_TRUE(t.PutNumber(2, 99999999999.999));  // exactly 15 characters
}

TEST_F(DbfTest, ReadsLogicalValuesOfEveryForm) {
  std::vector<std::string> records;
  const char* values[] = {"T", "t", "Y", "F", "n", "1", "0", "?", " "};
  for (const char* v : values) records.push_back(std::string(" ") + v);
  testing_env::WriteDeviceFile(u"\\l.dbf", RawTable({{"OK", 'L', 1, 0}}, records, true));
  CDbfFile t(u"\\l.dbf");
  const double expected[] = {1, 1, 1, 0, 0, 1, 0, -5, -5};
  ASSERT_EQ(t.GetRecordCount(), 9u);
  for (DWORD r = 1; r <= 9; ++r) {
    ASSERT_TRUE(t.GoToRecord(r));
    double v = 0;
    ASSERT_TRUE(t.GetNumber(1, v, -5));
    EXPECT_EQ(v, expected[r - 1]) << values[r - 1];
  }
}

// A numeric field reads as the C library's strtod reads its text, to the
// last bit: plain decimals, exponents, signs, words, trailing text, numbers
// out of range and the rounding cases that need every digit.
TEST_F(DbfTest, NumbersReadAsStrtodReadsTheirText) {
  const char* texts[] = {"12.5", "  -0", "3  ", "0.1", "-1.2345678901", "1e5", "1E-3", "2.5e+2", "+7", "0x1A",
                         "12abc", "1.2.3", "-", ".", "5.", ".25", "inf", "-nan", "1e400", "-1e400", "1e-400",
                         "4.9e-324", "2.2250738585072011e-308", "9007199254740993", "123456789012345678901",
                         "0.30000000000000001665", "7e-", "1-2", "--1", "1 2"};
  std::vector<std::string> records;
  for (const char* text : texts) {
    std::string field(text);
    field.resize(24, ' ');
    records.push_back(" " + field);
  }
  testing_env::WriteDeviceFile(u"\\n.dbf", RawTable({{"V", 'N', 24, 6}}, records, true));
  CDbfFile t(u"\\n.dbf");
  ASSERT_EQ(t.GetRecordCount(), std::size(texts));
  for (DWORD r = 1; r <= t.GetRecordCount(); ++r) {
    const char* text = texts[r - 1];
    char* stop = nullptr;
    double expected = std::strtod(text, &stop);
    if (stop == text) expected = 0.0;
    double v = -5;
    ASSERT_TRUE(t.GoToRecord(r));
    ASSERT_TRUE(t.GetNumber(1, v, -5));
    std::uint64_t got = 0, want = 0;
    std::memcpy(&got, &v, 8), std::memcpy(&want, &expected, 8);
    EXPECT_EQ(got, want) << text << ": " << v << " against " << expected;
  }
}

TEST_F(DbfTest, WalksActiveRecordsAndSkipsDeletedOnes) {
  std::vector<std::string> records = {" a", "*b", "*c", " d", "*e"};
  testing_env::WriteDeviceFile(u"\\d.dbf", RawTable({{"X", 'C', 1, 0}}, records, false));
  CDbfFile t(u"\\d.dbf");
  std::string seen;
  for (bool more = t.FirstActiveRecord(); more; more = t.NextActiveRecord()) {
    std::string x;
    ASSERT_TRUE(t.GetAnsi(1, x));
    DWORD n = 0;
    t.GetRecordNumber(n);
    seen += x + std::to_string(n);
  }
  EXPECT_EQ(seen, "a1d4");
  ASSERT_TRUE(t.GoToRecord(2));
  EXPECT_TRUE(t.IsRecordDeleted());
  EXPECT_FALSE(t.GoToRecord(6));
  EXPECT_EQ(t.GetLastError(), DBF_BAD_RECORD);
  EXPECT_FALSE(t.GoToRecord(0));
}

TEST_F(DbfTest, AppendsAfterTheLastRecordOverAnEndMarker) {
  for (bool marker : {false, true}) {
    std::vector<std::string> records;
    for (int i = 0; i < 7; ++i) records.push_back(" " + std::to_string(i));
    testing_env::WriteDeviceFile(u"\\a.dbf", RawTable({{"X", 'C', 1, 0}}, records, marker));
    CDbfFile t(u"\\a.dbf");
    ASSERT_TRUE(t.PutAnsi(1, "z"));
    EXPECT_EQ(t.AppendRecord(), 8) << marker;
    std::string bytes = FileBytes(u"\\a.dbf");
    EXPECT_EQ(HeaderCount(bytes), 8u);
    EXPECT_EQ(bytes.size(), 65u + 8 * 2) << "the record lands over the end marker";
    EXPECT_EQ(bytes.substr(65 + 7 * 2), " z");
    DWORD current = 0;
    t.GetRecordNumber(current);
    EXPECT_EQ(current, 8u);
  }
}

TEST_F(DbfTest, RefusesDamagedHeadersWithAClearError) {
  const std::string good = RawTable({{"X", 'C', 4, 0}, {"N", 'N', 5, 1}}, {" abcd  1.5", " efgh  2.5"}, true);
  auto withByte = [&](size_t at, char value) {
    std::string s = good;
    s[at] = value;
    return s;
  };
  const struct {
    const char* name;
    std::string bytes;
    int error;
  } cases[] = {
      {"empty file", "", DBF_BAD_HEADER},
      {"dBase IV version", withByte(0, 0x04), DBF_BAD_VERSION},
      {"header cut short", good.substr(0, 20), DBF_BAD_HEADER},
      {"descriptors cut short", good.substr(0, 50), DBF_BAD_HEADER},
      {"record too short for its fields", withByte(10, 9), DBF_BAD_HEADER},
      {"header length below 32", withByte(8, 8), DBF_BAD_HEADER},
  };
  for (const auto& c : cases) {
    testing_env::WriteDeviceFile(u"\\bad.dbf", c.bytes);
    CDbfFile t(u"\\bad.dbf");
    EXPECT_EQ(t.GetLastError(), c.error) << c.name;
    EXPECT_FALSE(t.GetErrorText().IsEmpty()) << c.name;
    const CString reason = t.GetErrorText();
    EXPECT_FALSE(t.IsReady()) << c.name;
    EXPECT_FALSE(t.GoToRecord(1)) << c.name;
    // The reason the table was refused stays the one a caller shows.
    EXPECT_EQ(t.GetLastError(), c.error) << c.name;
    EXPECT_EQ(t.GetErrorText(), reason) << c.name;
    EXPECT_EQ(t.AppendRecord(), -1) << c.name;
    EXPECT_EQ(FileBytes(u"\\bad.dbf"), c.bytes) << c.name << ": the file is untouched";
  }
  // A header padded past its terminator is read up to the terminator.
  std::string padded = good;
  padded.insert(32 * 3 + 1, std::string(32, '\0'));
  padded[8] = static_cast<char>(32 * 3 + 1 + 32);
  testing_env::WriteDeviceFile(u"\\pad.dbf", padded);
  CDbfFile p(u"\\pad.dbf");
  EXPECT_EQ(p.GetFieldCount(), 2);
  ASSERT_TRUE(p.GoToRecord(2));
  double v = 0;
  EXPECT_TRUE(p.GetNumber(2, v));
  EXPECT_EQ(v, 2.5);
}

TEST_F(DbfTest, ReadsEveryCompleteRecordOfTablesLeftShortOrPadded) {
  const std::string good = RawTable({{"X", 'C', 4, 0}, {"N", 'N', 5, 1}}, {" abcd  1.5", " efgh  2.5"}, true);
  std::string counted3 = good, padded = RawTable({{"X", 'C', 4, 0}, {"N", 'N', 5, 1}},
                                                {" abcd  1.5--", " efgh  2.5--"}, false);
  counted3[4] = 3;  // a power cut after the count, before the record reached the disk
  padded[10] = 12;  // records longer than their fields
  const struct {
    const char* name;
    std::string bytes;
    DWORD records, missing;
  } cases[] = {
      {"last record cut short", good.substr(0, good.size() - 3), 1, 1},
      {"count one more than the file holds", counted3, 2, 1},
      {"records longer than their fields", padded, 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing_env::WriteDeviceFile(u"\\s.dbf", c.bytes);
    CDbfFile t(u"\\s.dbf");
    ASSERT_TRUE(t.IsReady());
    EXPECT_EQ(t.GetRecordCount(), c.records);
    EXPECT_EQ(t.GetMissingRecords(), c.missing);
    std::string text;
    double v = 0;
    ASSERT_TRUE(t.GoToRecord(c.records));
    ASSERT_TRUE(t.GetAnsi(1, text) && t.GetNumber(2, v));
    EXPECT_EQ(text, c.records == 1 ? "abcd" : "efgh");
    EXPECT_EQ(v, c.records == 1 ? 1.5 : 2.5);
    if (c.missing) {
      // The tail is reported, and nothing is appended behind a count that lies.
      EXPECT_EQ(CDbfFile(u"\\s.dbf").GetLastError(), DBF_BAD_HEADER);
      EXPECT_EQ(t.AppendRecord(), -1);
      EXPECT_EQ(t.GetLastError(), DBF_BAD_HEADER);
      EXPECT_EQ(FileBytes(u"\\s.dbf"), c.bytes);
    } else {
      ASSERT_TRUE(t.PutAnsi(1, "ijkl"));
      EXPECT_EQ(t.AppendRecord(), 3);
      EXPECT_EQ(FileBytes(u"\\s.dbf").size(), c.bytes.size() + 12);
    }
  }
}

TEST_F(DbfTest, RestructureKeepsEveryFieldOfAnotherProgramWhole) {
  // Shapefile tables as other programs write them: wide ids, many decimals,
  // a float field, values right-aligned to their own widths.
  const std::vector<RawField> fields = {
      {"ID", 'N', 19, 0}, {"SHARE", 'N', 18, 5}, {"BIG", 'N', 20, 0}, {"AREA", 'F', 12, 4}, {"CROP", 'C', 5, 0}};
  const std::vector<std::string> records = {
      "                  87           0.9676112345678901234567890     12.5000Wheat",
      "                  88          12.00000                   7 -3.25000000Oats "};
  testing_env::WriteDeviceFile(u"\\shape.dbf", RawTable(fields, records, true));
  CDbfFile t(u"\\shape.dbf");
  ASSERT_TRUE(t.AddField(DBF_NUMERIC, 10, u"RATE"));
  ASSERT_TRUE(t.Restructure());
  const std::string bytes = FileBytes(u"\\shape.dbf");
  const size_t header = 32 * 6 + 33;
  ASSERT_EQ(bytes.size(), header + 2 * (1 + 74 + 15));
  for (size_t i = 0; i < fields.size(); ++i) {
    const unsigned char* d = reinterpret_cast<const unsigned char*>(bytes.data()) + 32 + 32 * i;
    EXPECT_EQ(d[11], static_cast<unsigned char>(fields[i].type)) << fields[i].name;
    EXPECT_EQ(d[16], fields[i].length) << fields[i].name;
    EXPECT_EQ(d[17], fields[i].decimals) << fields[i].name;
  }
  const unsigned char* added = reinterpret_cast<const unsigned char*>(bytes.data()) + 32 + 32 * 5;
  EXPECT_EQ(added[16], 15);
  EXPECT_EQ(added[17], 3);
  for (size_t r = 0; r < records.size(); ++r) {
    EXPECT_EQ(bytes.substr(header + r * 90, 75), records[r]) << "every value moves byte for byte";
    EXPECT_EQ(bytes.substr(header + r * 90 + 75, 15), "          0.000");
  }
  // And shapelib reads the values back as they were.
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("dbfdump -m -r '" + platform::DeviceToHostPath(u"\\shape.dbf") + "'", &out),
            0)
      << out;
  for (const char* value : {"12345678901234567890", "0.96761", "87", "-3.25000000"})
    EXPECT_NE(out.find(value), std::string::npos) << value << " in\n" << out;
}

TEST_F(DbfTest, RestructureKeepsValuesAndNormalisesLogicals) {
  std::vector<std::string> records = {" North 1", "*Gone  0", " South 0"};
  testing_env::WriteDeviceFile(u"\\r.dbf", RawTable({{"NAME", 'C', 6, 0}, {"OK", 'L', 1, 0}}, records, true));
  CDbfFile t(u"\\r.dbf");
  ASSERT_TRUE(t.IsReady());
  ASSERT_TRUE(t.AddField(DBF_NUMERIC, 10, u"RATE", true));
  ASSERT_TRUE(t.SetFieldName(3, u"DONE"));
  ASSERT_TRUE(t.Restructure());
  EXPECT_EQ(t.GetRecordCount(), 2u);  // the deleted record is dropped
  const struct {
    int field;
    const char16_t* name;
  } names[] = {{1, u"RATE"}, {2, u"NAME"}, {3, u"DONE"}};
  for (const auto& n : names) {
    CString name;
    ASSERT_TRUE(t.GetFieldName(n.field, name));
    EXPECT_EQ(name, CString(n.name));
  }
  std::string bytes = FileBytes(u"\\r.dbf");
  const size_t first = 32 * 3 + 33;
  const std::string zero = "          0.000";
  EXPECT_EQ(bytes.substr(first), " " + zero + "North T" + " " + zero + "South F");
  EXPECT_FALSE(testing_env::ReadDeviceFile(u"\\r.dbf.tmp").size());
}

BOOL FailingMove(LPCWSTR, LPCWSTR) {
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

TEST_F(DbfTest, RestructureWhoseRenameFailsKeepsTheOriginalAndReportsIt) {
  std::vector<std::string> records = {" North", " South"};
  const std::string original = RawTable({{"NAME", 'C', 5, 0}}, records, true);
  testing_env::WriteDeviceFile(u"\\r.dbf", original);
  std::vector<std::pair<std::string, std::string>> reports;
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter),
                  PM_EXCHANGED_HOOK(dbf_internal::MoveFileFunction, dbf_internal::SetMoveFileForTest)};
  SetFileErrorReporter([&](const CString& text, const CString& caption) {
    reports.emplace_back(platform::ToUtf8(text.view()), platform::ToUtf8(caption.view()));
  });
  dbf_internal::SetMoveFileForTest(FailingMove);
  {
    CDbfFile t(u"\\r.dbf");
    ASSERT_TRUE(t.AddField(DBF_NUMERIC, 10, u"RATE"));
    EXPECT_FALSE(t.Restructure());
    EXPECT_EQ(t.GetLastError(), DBF_IO_FAILED);
    // The original table is back, open and unchanged.
    EXPECT_EQ(t.GetFieldCount(), 1);
    ASSERT_TRUE(t.GoToRecord(2));
    std::string name;
    ASSERT_TRUE(t.GetAnsi(1, name));
    EXPECT_EQ(name, "South");
  }
  hooks.Restore();
  EXPECT_EQ(FileBytes(u"\\r.dbf"), original);
  EXPECT_EQ(GetFileAttributesW(u"\\r.dbf.tmp"), INVALID_FILE_ATTRIBUTES);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].second, "Restructure");
  EXPECT_EQ(reports[0].first, "Could not rename \\r.dbf.tmp to \\r.dbf (Error 5)");
}

TEST_F(DbfTest, BulkAppendsReachTheFileOnFlush) {
  CDbfFile t;
  ASSERT_TRUE(MakeTable(t, u"\\b.dbf"));
  t.SetBulkAppend(true);
  for (int i = 1; i <= 5000; ++i) {
    t.BlankRecord();
    t.PutNumber(2, i);
    ASSERT_EQ(t.AppendRecord(), i);
  }
  EXPECT_EQ(t.GetRecordCount(), 5000u);
  ASSERT_TRUE(t.GoToRecord(4321));  // any record operation writes the gathered ones first
  double v = 0;
  ASSERT_TRUE(t.GetNumber(2, v));
  EXPECT_EQ(v, 4321);
  t.PutNumber(2, -1);
  ASSERT_TRUE(t.UpdateRecord(17));
  ASSERT_TRUE(t.GoToRecord(17));
  ASSERT_TRUE(t.GetNumber(2, v));
  EXPECT_EQ(v, -1);  // the read-ahead sees the update
  t.Close();
  std::string bytes = FileBytes(u"\\b.dbf");
  EXPECT_EQ(HeaderCount(bytes), 5000u);
  EXPECT_EQ(bytes.size(), 32u * 4 + 33 + 5000u * 65);
}

TEST_F(DbfTest, OperationsWithoutATableFail) {
  CDbfFile missing(u"\\none.dbf");
  EXPECT_EQ(missing.GetLastError(), DBF_NOT_OPEN);
  EXPECT_EQ(missing.GetFieldCount(), 0);
  EXPECT_EQ(missing.GetRecordCount(), 0u);
  EXPECT_FALSE(missing.PutAnsi(1, "x"));
  EXPECT_EQ(missing.GetLastError(), DBF_NOT_OPEN);

  CDbfFile t;
  t.SetPath(u"\\c.dbf");
  const int badTypes[] = {DBF_CHARACTER, 7};
  const int lengths[] = {5, 5};
  const char* names[] = {"A", "B"};
  EXPECT_FALSE(t.CreateTable(2, badTypes, lengths, names));
  EXPECT_EQ(t.GetLastError(), DBF_BAD_FIELD_TYPE);
  EXPECT_FALSE(t.CreateTable(0, badTypes, lengths, names));
  const int tooLong[] = {300};
  const int charType[] = {DBF_CHARACTER};
  EXPECT_FALSE(t.CreateTable(1, charType, tooLong, names));
  EXPECT_EQ(t.GetLastError(), DBF_BAD_FIELD_TYPE);
  EXPECT_EQ(GetFileAttributesW(u"\\c.dbf"), INVALID_FILE_ATTRIBUTES);
  CDbfFile noFolder;
  noFolder.SetPath(u"\\no\\such\\folder.dbf");
  EXPECT_FALSE(noFolder.CreateTable(1, charType, lengths, names));
  EXPECT_EQ(noFolder.GetLastError(), DBF_NOT_CREATED);
}

TEST_F(DbfTest, StructuresCopyAndRecordsCopyBetweenTables) {
  CDbfFile a;
  ASSERT_TRUE(MakeTable(a, u"\\a.dbf"));
  a.PutText(1, u"Copied");
  a.AppendRecord();
  CDbfFile s;
  ASSERT_TRUE(s.LoadStructure(u"\\a.dbf"));
  EXPECT_TRUE(s.IsReady(true));
  EXPECT_FALSE(s.IsReady(false));
  EXPECT_EQ(s.GetFieldCount(), 4);
  CDbfFile b;
  ASSERT_TRUE(b.CopyStructure(a));
  b.SetPath(u"\\b.dbf");
  ASSERT_TRUE(b.Create());
  ASSERT_TRUE(a.GoToRecord(1));
  ASSERT_TRUE(b.CopyRecord(a));
  ASSERT_EQ(b.AppendRecord(), 1);
  CString text;
  ASSERT_TRUE(b.GoToRecord(1) && b.GetString(1, text));
  EXPECT_EQ(text, CString(u"Copied"));
}

// Outside checks: GDAL and shapelib read what we write, and we read GDAL's tables.

bool HaveTool(const char* tool) { return testing_env::RunCommand(std::string("command -v ") + tool) == 0; }

TEST_F(DbfTest, GdalAndShapelibReadOurTables) {
  ASSERT_TRUE(HaveTool("ogrinfo") && HaveTool("dbfdump")) << "gdal-bin or shapelib missing (scripts/setup.sh)";
  CDbfFile t;
  ASSERT_TRUE(MakeTable(t, u"\\out.dbf"));
  const struct {
    const char* name;
    double rate;
    TimeValue when;
    bool done;
  } rows[] = {
      {"North field", 12.5, LocalMidnight(2024, 3, 5), true},
      {"", -3, 0, false},
      {"O'Brien & \"Sons\"", 1234567.125, LocalMidnight(1999, 12, 31), true},
  };
  for (const auto& r : rows) {
    t.BlankRecord();
    t.PutAnsi(1, r.name);
    t.PutNumber(2, r.rate);
    t.PutDate(3, r.when);
    t.PutInt(4, r.done);
    ASSERT_GT(t.AppendRecord(), 0);
  }
  t.Close();
  const std::string host = platform::DeviceToHostPath(u"\\out.dbf");

  std::string out;
  ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al " + host, &out), 0) << out;
  for (const char* line : {"NAME: String (40.0)", "RATE: Real (15.3)", "WHEN: Date (10.0)", "DONE: String (1.0)",
                           "Feature Count: 3", "NAME (String) = North field", "RATE (Real) = 12.500",
                           "WHEN (Date) = 2024/03/05", "DONE (String) = T", "RATE (Real) = -3.000",
                           "DONE (String) = F", "NAME (String) = O'Brien & \"Sons\"",
                           "RATE (Real) = 1234567.125", "WHEN (Date) = 1999/12/31"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }

  ASSERT_EQ(testing_env::RunCommand("dbfdump -h -m -r " + host, &out), 0) << out;
  for (const char* line : {"Title=`NAME', Width=40, Decimals=0", "Title=`RATE', Width=15, Decimals=3",
                           "Title=`WHEN', Width=8, Decimals=0", "Title=`DONE', Width=1, Decimals=0",
                           "NAME: North field", "WHEN: 20240305", "DONE: T", "DONE: F", "Record: 2"}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  EXPECT_EQ(out.find("Record: 3"), std::string::npos);
}

// Background appends: the record count follows the records once they are on
// the medium. A table opened again at once (by this program) sees every row,
// and loggers killed at random moments leave tables that the outside readers
// read whole, the counted rows in order, appended after by the next run.
TEST_F(DbfTest, BackgroundAppendsLeaveTablesOthersReadAfterAnyKill) {
  ASSERT_TRUE(HaveTool("dbfdump")) << "shapelib missing (scripts/setup.sh)";
  const CString path = u"\\killed.dbf";
  const std::string host = platform::DeviceToHostPath(path.view());
  {
    const int types[] = {DBF_NUMERIC};
    const int lengths[] = {10};
    const char* names[] = {"ROW"};
    CDbfFile t;
    t.SetPath(path);
    ASSERT_TRUE(t.CreateTable(1, types, lengths, names));
  }
  // The rows dbfdump reads, which must run 1, 2, 3 ...
  auto readRows = [&host](DWORD& rows) {
    std::string out;
    if (testing_env::RunCommand("dbfdump -m " + host, &out) != 0) return testing::AssertionFailure() << out;
    rows = 0;
    for (size_t at = out.find("ROW: "); at != std::string::npos; at = out.find("ROW: ", at + 1)) {
      if (std::atol(out.c_str() + at + 5) != static_cast<long>(++rows))
        return testing::AssertionFailure() << "row " << rows << " out of order:\n" << out;
    }
    return testing::AssertionSuccess();
  };
  auto append = [](CDbfFile& t, DWORD row) {
    t.BlankRecord();
    t.PutNumber(1, row);
    return t.AppendRecord() == static_cast<LONG>(row);
  };

  std::mt19937 random(20261215);
  DWORD rows = 0;
  std::int64_t acknowledged = 0;
  auto writer = [&](const auto& acknowledge) {
    CDbfFile t(path);
    t.SetBackgroundSync(true);
    if (t.GetMissingRecords() != 0) return;
    for (std::int64_t row = t.GetRecordCount() + 1;; ++row)
      if (!append(t, static_cast<DWORD>(row)) || !acknowledge(row)) return;
  };
  for (int run = 0; run < 12; ++run) {
    ASSERT_TRUE(testing_env::RunWriterAndKill(run, random, acknowledged, writer));

    const DWORD before = rows;
    ASSERT_TRUE(readRows(rows)) << "run " << run;
    // Counted rows stay counted; no row is counted before its append returned
    // (but the one in flight).
    ASSERT_GE(rows, before) << "run " << run;
    ASSERT_LE(static_cast<std::int64_t>(rows), acknowledged + 1) << "run " << run;
    CDbfFile t(path);
    ASSERT_EQ(t.GetRecordCount(), rows) << "run " << run;
    ASSERT_EQ(t.GetMissingRecords(), 0u) << "run " << run;
    acknowledged = rows;
  }
  // On a busy machine every random cut may come before the syncer counted a
  // row; a last cut once an outside reader counts one shows that counted rows
  // stay counted however late the syncer ran.
  const DWORD beforeLast = rows;
  DWORD seen = 0;
  ASSERT_TRUE(testing_env::RunWriterAndKill(1, random, acknowledged, writer,
                                            [&] { return readRows(seen) && seen > beforeLast; }));
  ASSERT_TRUE(readRows(rows));
  EXPECT_GT(rows, beforeLast);
  EXPECT_GE(rows, seen);
  {
    CDbfFile t(path);
    EXPECT_EQ(t.GetRecordCount(), rows);
    EXPECT_EQ(t.GetMissingRecords(), 0u);
  }

  // Rows appended by this process: a table opened at once, and the outside
  // reader once the syncer is done, see every one.
  {
    CDbfFile t(path);
    t.SetBackgroundSync(true);
    for (DWORD i = 1; i <= 3; ++i) ASSERT_TRUE(append(t, rows + i));
  }
  CDbfFile again(path);
  EXPECT_EQ(again.GetRecordCount(), rows + 3);
  again.Close();
  WaitForFileSyncs();
  DWORD after = 0;
  ASSERT_TRUE(readRows(after));
  EXPECT_EQ(after, rows + 3);
}

// Bulk appends killed at any moment, again and again: the count names only
// rows the file holds, in order (an outside reader counts the same), rows
// counted stay counted, and of the rows whose appends had returned at most
// the last 4 MiB are lost. Each run writes well past that bound first.
TEST_F(DbfTest, KilledBulkAppendsLoseAtMostTheirLastFourMebibytes) {
  ASSERT_TRUE(HaveTool("ogrinfo")) << "gdal-bin missing (scripts/setup.sh)";
  const CString path = u"\\bulk.dbf";
  const std::string host = platform::DeviceToHostPath(path.view());
  constexpr std::int64_t kRowBytes = 1 + 10 + 250;
  constexpr std::int64_t kBoundRows = (4 << 20) / kRowBytes;
  constexpr std::int64_t kAckEvery = 64;  // the pipe holds the acknowledgements of a run
  {
    const int types[] = {DBF_NUMERIC, DBF_CHARACTER};
    const int lengths[] = {10, 250};
    const char* names[] = {"ROW", "PAD"};
    CDbfFile t;
    t.SetPath(path);
    ASSERT_TRUE(t.CreateTable(2, types, lengths, names));
  }
  auto hostSize = [&host] {
    struct stat st {};
    return ::stat(host.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
  };
  std::mt19937 random(20261216);
  DWORD rows = 0;
  for (int run = 0; run < 4; ++run) {
    SCOPED_TRACE(run);
    std::int64_t acknowledged = rows;
    const std::int64_t killAt = hostSize() + 2 * (4 << 20);
    ASSERT_TRUE(testing_env::RunWriterAndKill(
        run, random, acknowledged,
        [&](const auto& acknowledge) {
          CDbfFile t(path);
          if (t.GetMissingRecords() != 0) return;
          t.SetBulkAppend(true);
          for (std::int64_t row = t.GetRecordCount() + 1;; ++row) {
            t.BlankRecord();
            t.PutNumber(1, static_cast<double>(row));
            t.PutAnsi(2, "bulk");
            if (t.AppendRecord() != row || (row % kAckEvery == 0 && !acknowledge(row))) return;
          }
        },
        [&] { return hostSize() >= killAt; }));

    CDbfFile t(path);
    ASSERT_EQ(t.GetMissingRecords(), 0u);
    const DWORD counted = t.GetRecordCount();
    EXPECT_GE(counted, rows);
    EXPECT_LE(static_cast<std::int64_t>(counted), acknowledged + kAckEvery);
    EXPECT_GE(static_cast<std::int64_t>(counted), acknowledged - kBoundRows);
    for (DWORD r = 1; r <= counted; ++r) {
      double v = 0;
      ASSERT_TRUE(t.GoToRecord(r) && t.GetNumber(1, v)) << r;
      ASSERT_EQ(v, r);
    }
    std::string out;
    ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -so -al " + host, &out), 0) << out;
    EXPECT_NE(out.find("Feature Count: " + std::to_string(counted) + "\n"), std::string::npos) << out;
    rows = counted;
  }
}

// A background sync that failed leaves rows that may not be on the medium,
// and a second sync cannot tell: the table reports the failure when it is
// closed, whether the header's sync failed (a table made for bulk appends) or
// the sync of the last rows appended one at a time.
TEST_F(DbfTest, AFailedBackgroundSyncIsReportedNotSyncedOver) {
  namespace faults = platform::faults;
  const int types[] = {DBF_NUMERIC};
  const int lengths[] = {10};
  const char* names[] = {"ROW"};
  struct Case {
    const char* what;
    bool bulk;
    int rowsBeforeFailure;  // -1: the header's own sync fails
  };
  for (const Case& c : {Case{"bulk, the header", true, -1}, Case{"background, the header", false, -1},
                        Case{"background, the last row", false, 3}}) {
    SCOPED_TRACE(c.what);
    CDbfFile t;
    t.SetPath(u"\\synced.dbf");
    if (c.bulk) t.SetBulkAppend(true);
    else t.SetBackgroundSync(true);
    auto append = [&t](int row) {
      t.BlankRecord();
      t.PutNumber(1, row);
      return t.AppendRecord();
    };
    int row = 0;
    if (c.rowsBeforeFailure < 0) faults::Arm(faults::Kind::kSync, 1);
    ASSERT_TRUE(t.CreateTable(1, types, lengths, names));
    for (; row < c.rowsBeforeFailure; ++row) ASSERT_EQ(append(row + 1), row + 1);
    WaitForFileSyncs();
    if (c.rowsBeforeFailure >= 0) {
      faults::Arm(faults::Kind::kSync, 1);
      ASSERT_EQ(append(++row), row);
    }
    // The syncer's sync has failed by now.
    WaitForFileSyncs();
    const long injected = faults::Injected();
    faults::Disarm();
    ASSERT_EQ(injected, 1);
    if (c.rowsBeforeFailure < 0) append(++row);
    t.Close();
    EXPECT_EQ(t.GetLastError(), DBF_IO_FAILED) << "a failed sync passed over";
  }
}

// A table closed right after background appends holds the count of every
// row when Close returns, and a copy made by path while the rows are still
// with the syncer holds them too: whoever reads the file next (a copy into
// the job's archive, another tool) finds them all.
TEST_F(DbfTest, ClosedOrCopiedTablesCountTheirLastBackgroundRows) {
  ASSERT_TRUE(HaveTool("dbfdump")) << "shapelib missing (scripts/setup.sh)";
  const int types[] = {DBF_NUMERIC};
  const int lengths[] = {10};
  const char* names[] = {"ROW"};
  // The count in the header, as a program that knows nothing of the syncer reads it.
  auto headerCount = [](const CString& path) {
    std::ifstream file(platform::DeviceToHostPath(path.view()), std::ios::binary);
    char head[8] = {};
    file.read(head, sizeof head);
    std::uint32_t count = 0;
    std::memcpy(&count, head + 4, 4);
    return count;
  };
  for (int round = 0; round < 20; ++round) {
    CDbfFile t;
    t.SetPath(u"\\closed.dbf");
    ASSERT_TRUE(t.CreateTable(1, types, lengths, names));
    t.SetBackgroundSync(true);
    const DWORD rows = 40 + static_cast<DWORD>(round);
    for (DWORD row = 1; row <= rows; ++row) {
      t.BlankRecord();
      t.PutNumber(1, row);
      ASSERT_EQ(t.AppendRecord(), static_cast<LONG>(row));
    }
    // Copied by path while the table is open and its last count is the syncer's.
    ASSERT_TRUE(CopyFileW(u"\\closed.dbf", u"\\copy.dbf", FALSE));
    EXPECT_EQ(headerCount(u"\\copy.dbf"), rows) << "round " << round;
    for (DWORD row = rows + 1; row <= rows + 5; ++row) {
      t.BlankRecord();
      t.PutNumber(1, row);
      ASSERT_EQ(t.AppendRecord(), static_cast<LONG>(row));
    }
    t.Close();
    ASSERT_EQ(headerCount(u"\\closed.dbf"), rows + 5) << "round " << round;
  }
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("dbfdump -m '" + platform::DeviceToHostPath(u"\\closed.dbf") + "'", &out), 0);
  EXPECT_NE(out.find("Record: 63"), std::string::npos) << out;
  EXPECT_EQ(out.find("Record: 64"), std::string::npos) << out;
}

// A background sync that fails is never tried again on the same file (after
// a failed sync the system may have dropped the pages it could not write,
// and a second sync then succeeds without them): the table reports the
// failure, counts only the rows the syncer counted before it, and the next
// append writes over the rest. The failure is learned at a flush or at the
// next append.
TEST_F(DbfTest, AFailedBackgroundSyncIsReportedAndItsRowsAreNotCounted) {
  ASSERT_TRUE(HaveTool("dbfdump")) << "shapelib missing (scripts/setup.sh)";
  using platform::faults::Kind;
  const int types[] = {DBF_NUMERIC};
  const int lengths[] = {10};
  const char* names[] = {"ROW"};
  auto headerCount = [](const CString& path) {
    std::ifstream file(platform::DeviceToHostPath(path.view()), std::ios::binary);
    char head[8] = {};
    file.read(head, sizeof head);
    std::uint32_t count = 0;
    std::memcpy(&count, head + 4, 4);
    return count;
  };
  auto append = [](CDbfFile& t, int value) {
    t.BlankRecord();
    t.PutNumber(1, value);
    return t.AppendRecord();
  };
  for (bool learnedAtFlush : {true, false}) {
    SCOPED_TRACE(learnedAtFlush ? "learned at a flush" : "learned at the next append");
    CDbfFile t;
    t.SetPath(u"\\synced.dbf");
    ASSERT_TRUE(t.CreateTable(1, types, lengths, names));
    t.SetBackgroundSync(true);
    ASSERT_EQ(append(t, 1), 1);
    ASSERT_TRUE(t.Flush());
    // The syncer's next sync fails.
    platform::faults::Arm(Kind::kSync, 1);
    ASSERT_EQ(append(t, 2), 2);
    if (learnedAtFlush) {
      EXPECT_FALSE(t.Flush());
    } else {
      WaitForFileSyncs();
      EXPECT_EQ(append(t, 3), -1);
    }
    platform::faults::Disarm();
    EXPECT_EQ(t.GetLastError(), DBF_IO_FAILED);
    EXPECT_EQ(t.GetRecordCount(), 1u);
    EXPECT_EQ(headerCount(u"\\synced.dbf"), 1u);
    // The table goes on: the next row takes the place of the lost one.
    EXPECT_EQ(append(t, 4), 2);
    t.Close();
    EXPECT_EQ(headerCount(u"\\synced.dbf"), 2u);
    std::string out;
    ASSERT_EQ(testing_env::RunCommand("dbfdump --fs=';' '" + platform::DeviceToHostPath(u"\\synced.dbf") + "'", &out),
              0);
    std::erase(out, ' ');
    EXPECT_EQ(out, "ROW\n1.000\n4.000\n");
  }
}

TEST_F(DbfTest, ReadsTablesWrittenByGdal) {
  ASSERT_TRUE(HaveTool("ogr2ogr")) << "gdal-bin missing (scripts/setup.sh)";
  testing_env::WriteDeviceFile(u"\\in\\fields.csv",
                               "NAME,RATE,WHEN,COUNT\n"
                               "North,12.5,2024-03-05,7\n"
                               "\"South, lower\",-3.25,,-12\n");
  const std::string folder = platform::DeviceToHostPath(u"\\in");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd " + folder + " && ogr2ogr -f 'ESRI Shapefile' gdal fields.csv "
                                    "-oo AUTODETECT_TYPE=YES",
                                    &out),
            0)
      << out;
  CDbfFile t(u"\\in\\gdal\\fields.dbf");
  ASSERT_TRUE(t.IsReady()) << platform::ToUtf8(t.GetErrorText().view());
  ASSERT_EQ(t.GetRecordCount(), 2u);
  ASSERT_EQ(t.GetFieldCount(), 4);
  int type = 0;
  t.GetFieldType(3, type);
  EXPECT_EQ(type, DBF_DATE);
  std::string name;
  double rate = 0;
  TimeValue when = 0;
  LONG count = 0;
  ASSERT_TRUE(t.FirstActiveRecord());
  ASSERT_TRUE(t.GetAnsi(1, name) && t.GetNumber(2, rate) && t.GetDate(3, when) && t.GetLong(4, count));
  EXPECT_EQ(name, "North");
  EXPECT_EQ(rate, 12.5);
  EXPECT_EQ(when, LocalMidnight(2024, 3, 5));
  EXPECT_EQ(count, 7);
  ASSERT_TRUE(t.NextActiveRecord());
  ASSERT_TRUE(t.GetAnsi(1, name) && t.GetNumber(2, rate) && t.GetDate(3, when) && t.GetLong(4, count));
  EXPECT_EQ(name, "South, lower");
  EXPECT_EQ(rate, -3.25);
  EXPECT_EQ(when, 0);
  EXPECT_EQ(count, -12);
  EXPECT_FALSE(t.NextActiveRecord());
  // Appending to GDAL's table, which ends with an end marker, keeps it readable by GDAL.
  t.BlankRecord();
  t.PutAnsi(1, "Added");
  ASSERT_EQ(t.AppendRecord(), 3);
  t.Close();
  ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al " + folder + "/gdal/fields.dbf", &out), 0) << out;
  EXPECT_NE(out.find("Feature Count: 3"), std::string::npos) << out;
  EXPECT_NE(out.find("NAME (String) = Added"), std::string::npos) << out;
}

}  // namespace
