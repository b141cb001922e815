/*
 * These tests check the text table through real files on the test device and the sorted array on
 * its own. The table tests write a small CSV, open it by bare name for one language column, then
 * compare the texts, the return values and the message boxes shown. The array tests insert packed
 * elements and check order, lookup, duplicate handling, byte accounting and a save and load round
 * trip.
 */
#include "guidance/engine/text_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/settings/folders.h"
#include "guidance/engine/sorted_array.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

namespace {

// Sets the program path first, so that a bare "t.csv" resolves to the folder Write puts the file
// in. One table serves a whole test, so a second Open on it also checks that the earlier file,
// index and column are replaced.
class TextTableTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    ResetApplicationFolders();
  }
  void TearDown() override {
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }
  void Write(const std::string& bytes) {
    testing_env::WriteDeviceFile(CString(u"\\Program Files\\Plotmark\\t.csv"), bytes);
  }
  zephalNavTextTable table_;
};

TEST_F(TextTableTest, QuotingEscapesAndLineEnds) {
  // CR LF, LF and CR line ends; quotes, doubled quotes, escapes; blanks after numbers.
  Write("Num,English,Deutsch\r\n"
        "1,\"a, b\",eins\n"
        "2  ,\"say \"\"hi\"\"\" now,zwei\r"
        "0012,line\\nbreak\\r,\\tab\r\n"
        "5,,fuenf");
  ASSERT_TRUE(table_.Open(CString(u"t.csv"), "english"));
  EXPECT_STREQ(table_.GetText(1), "a, b");
  EXPECT_STREQ(table_.GetText(2), "say \"hi\" now");
  EXPECT_STREQ(table_.GetText(12), "line\nbreak\r");
  EXPECT_STREQ(table_.GetText(5), "");
  // Reopening the same object switches the column, and the language name matches whatever its
  // case. The text for 12 stays a backslash followed by "tab", since only the n and r escapes are
  // expected to turn into control characters.
  ASSERT_TRUE(table_.Open(CString(u"t.csv"), "DEUTSCH"));
  EXPECT_STREQ(table_.GetText(12), "\\tab");
  EXPECT_STREQ(table_.GetText(5), "fuenf");
  EXPECT_EQ(std::u16string(table_.GetTextW(1)), u"eins");
  EXPECT_EQ(table_.GetLanguageCount(), 2);
  EXPECT_EQ(std::u16string(table_.GetLanguage(1)), u"Deutsch");
  EXPECT_TRUE(platform::test::MessageBoxes().empty());
  // An unknown number still gives an empty string, not null, but reports itself with one message
  // box. The empty text of number 5 above raised none.
  EXPECT_STREQ(table_.GetText(77), "");
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Message 77 not found (1)"));
}

TEST_F(TextTableTest, DefaultLanguageAndFailures) {
  Write("N,English\n1,One\n12,Twelve\n");
  ASSERT_TRUE(table_.OpenDefault(CString(u"t.csv")));
  EXPECT_STREQ(table_.GetText(12), "Twelve");
  // Open returns false for an unknown language, for a missing file and for a repeated key. Keys
  // are compared as numbers, so 12 and 0012 collide.
  EXPECT_FALSE(table_.Open(CString(u"t.csv"), "Klingon"));
  EXPECT_FALSE(table_.Open(CString(u"missing.csv"), "English"));
  Write("N,English\n12,Twelve\n0012,Again\n");  // the same key twice
  EXPECT_FALSE(table_.Open(CString(u"t.csv"), "English"));
  Write("N\n1\n");
  EXPECT_FALSE(table_.OpenDefault(CString(u"t.csv")));
}

TEST_F(TextTableTest, TenLanguagesAreTooMany) {
  Write("N,a,b,c,d,e,f,g,h,i,j\n1,A,B,C,D,E,F,G,H,I,J\n");
  // Ten languages exceed kMaxLanguages, which is 9, yet the message is only a warning: Open
  // succeeds and the tenth column can be read.
  EXPECT_TRUE(table_.Open(CString(u"t.csv"), "j"));
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  EXPECT_EQ(platform::test::MessageBoxes()[0].text, CString(u"Too many languages defined in language file."));
  EXPECT_EQ(platform::test::MessageBoxes()[0].caption, CString(u"Language Error"));
  EXPECT_STREQ(table_.GetText(1), "J");
}

TEST_F(TextTableTest, FourthLookupReusesTheFirstBuffer) {
  Write("N,English\n1,a\n2,b\n3,c\n4,d\n");
  ASSERT_TRUE(table_.Open(CString(u"t.csv"), "English"));
  const char* first = table_.GetText(1);
  table_.GetText(2);
  table_.GetText(3);
  EXPECT_STREQ(first, "a");
  // Texts rotate through three buffers, so a returned pointer keeps its text for two further
  // lookups. The fourth call overwrites the first buffer and "a" becomes "d".
  const char* fourth = table_.GetText(4);
  EXPECT_EQ(first, fourth);
  EXPECT_STREQ(first, "d");
}

TEST(SortedArrayTest, InsertFindAndOrder) {
  CSortedArray a;
  a.Init();
  const std::uint32_t before = CSortedArray::TotalBytes();
  ASSERT_TRUE(a.Create(2, 2, 8, CSortedArray::KeyInt32, 0, true));
  // Packs an 8-byte element with the key in its first four bytes and the value in the last four,
  // the layout the copies below rely on.
  auto element = [](std::int32_t key, std::int32_t value) {
    std::int64_t e = 0;
    std::memcpy(&e, &key, 4);
    std::memcpy(reinterpret_cast<char*>(&e) + 4, &value, 4);
    return e;
  };
  void* out = nullptr;
  for (auto [k, v] : {std::pair{5, 1}, {-3, 2}, {9, 3}, {5, 4}}) {
    const std::int64_t e = element(k, v);
    EXPECT_GE(a.Insert(&e, &out), CSortedArray::InsertDuplicate);
  }
  // With duplicates allowed, the keys end up as -3, 5, 5, 9.
  EXPECT_EQ(a.Count(), 4);
  std::int32_t keys[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&keys[i], a.At(i), 4);
  EXPECT_EQ(keys[0], -3);
  EXPECT_EQ(keys[3], 9);
  std::int32_t key = 5;
  ASSERT_TRUE(a.Find(&key, &out));
  std::int32_t value = 0;
  std::memcpy(&value, static_cast<char*>(out) + 4, 4);
  EXPECT_EQ(value, 1);  // the first of the equal keys
  key = 6;
  EXPECT_FALSE(a.Find(&key, &out));
  std::memcpy(&value, out, 4);
  EXPECT_EQ(value, 9);  // where 6 would go
  EXPECT_GT(CSortedArray::TotalBytes(), before);
  a.Free();
  EXPECT_EQ(CSortedArray::TotalBytes(), before);

  ASSERT_TRUE(a.Create(1, 1, 8, CSortedArray::KeyInt32, 0, false));
  const std::int64_t e = element(1, 1);
  EXPECT_EQ(a.Insert(&e, &out), CSortedArray::InsertNew);
  // The last argument of Create was false here, so a repeated key is refused instead of stored.
  EXPECT_EQ(a.Insert(&e, &out), CSortedArray::InsertExists);
  a.Free();
}

TEST_F(TextTableTest, SortedArraySavesAndLoads) {
  CSortedArray a;
  a.Init();
  ASSERT_TRUE(a.Create(4, 4, 4, CSortedArray::KeyUInt32, 0, false));
  void* out = nullptr;
  for (std::uint32_t k : {30u, 10u, 20u}) a.Insert(&k, &out);
  a.SetDescending();
  ASSERT_TRUE(a.Save("\\index.bin"));
  CSortedArray b;
  b.Init();
  ASSERT_TRUE(b.Load("\\index.bin"));
  EXPECT_EQ(b.Count(), 3);
  EXPECT_EQ(b.descending, 1);
  // Descending is only a flag carried through the file: the elements keep their ascending places,
  // so 30 is still at position 2.
  std::uint32_t k = 0;
  std::memcpy(&k, b.At(2), 4);
  EXPECT_EQ(k, 30u);
  // A header that promises more than the file holds is refused.
  std::string bytes = testing_env::ReadDeviceFile(CString(u"\\index.bin"));
  bytes.resize(bytes.size() - 4);
  testing_env::WriteDeviceFile(CString(u"\\index.bin"), bytes);
  EXPECT_FALSE(b.Load("\\index.bin"));
  // The refused load leaves the array with the three elements it had.
  EXPECT_EQ(b.Count(), 3);
  a.Free();
  b.Free();
}

}  // namespace
