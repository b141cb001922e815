#include "foundation/text/translate.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "platform/files.h"
#include "platform/locale.h"
#include "testing/test_env.h"

namespace {

CString g_folder;
int g_folderAsks = 0;
CString TestFolder() {
  ++g_folderAsks;
  return g_folder;
}

// The home slot, written out independently of the reader.
int HomeSlotOf(std::uint32_t id, int n) {
  const double x = std::log(static_cast<double>(static_cast<std::int32_t>(id + 2))) * 1e6;
  return static_cast<int>((x - static_cast<double>(static_cast<std::int32_t>(x))) * n);
}

// Writes language files: a header, N slots of (id, offset, length), texts after the table.
class LanguageFileBuilder {
 public:
  LanguageFileBuilder(int n, std::int32_t kind) : kind_(kind), slots_(static_cast<size_t>(n), Slot{-1, 0, 0}) {}

  // Stores the text and fills the slot with its place.
  void Put(int slot, std::uint32_t id, const std::u16string& text) {
    std::string bytes = Encode(text);
    slots_[static_cast<size_t>(slot)] = Slot{static_cast<std::int32_t>(id), static_cast<std::int32_t>(texts_.size()),
                                             static_cast<std::int32_t>(text.size())};
    texts_ += bytes;
  }
  // As the file's producer: the home slot, or the next free one after it.
  void Add(std::uint32_t id, const std::u16string& text) {
    int s = HomeSlotOf(id, static_cast<int>(slots_.size()));
    while (slots_[static_cast<size_t>(s)].id != -1) s = (s + 1) % static_cast<int>(slots_.size());
    Put(s, id, text);
  }
  // A slot as given, offsets relative to the start of the texts.
  void PutRaw(int slot, std::int32_t id, std::int32_t offset, std::int32_t length) {
    slots_[static_cast<size_t>(slot)] = Slot{id, offset, length};
  }

  std::string Bytes() const {
    std::string out;
    Put32(out, static_cast<std::int32_t>(slots_.size()));
    Put32(out, kind_);
    const std::int32_t base = static_cast<std::int32_t>(8 + 12 * slots_.size());
    for (const Slot& s : slots_) {
      Put32(out, s.id);
      Put32(out, s.id == -1 ? 0 : s.offset + base);
      Put32(out, s.length);
    }
    return out + texts_;
  }

 private:
  struct Slot {
    std::int32_t id, offset, length;
  };
  static void Put32(std::string& out, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out += static_cast<char>((u >> (8 * i)) & 0xff);
  }
  std::string Encode(const std::u16string& text) const {
    if (kind_ == 0) return platform::WideToAnsiCodePage(text);
    std::string out;
    for (char16_t c : text) {
      out += static_cast<char>(c & 0xff);
      out += static_cast<char>(c >> 8);
    }
    return out;
  }
  std::int32_t kind_;
  std::vector<Slot> slots_;
  std::string texts_;
};

class TranslateTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    g_folder = u"\\Program Files\\Plotmark\\Languages\\Deutsch";
    g_folderAsks = 0;
    hooks_.Keep(PM_EXCHANGED_HOOK(LanguageFolderSource, SetLanguageFolderSource));
    SetLanguageFolderSource(&TestFolder);
    SetUiCharset(DEFAULT_CHARSET);
  }
  void TearDown() override {
    hooks_.Restore();
    SetUiCharset(DEFAULT_CHARSET);
    DeviceTest::TearDown();
  }
  void WriteLanguageFile(const LanguageFileBuilder& builder) {
    testing_env::WriteDeviceFile(g_folder + u"\\PMLang.dat", builder.Bytes());
  }
  static CString Read(std::uint32_t id) {
    CString text(u"unchanged");
    return ReadLanguageText(id, text) ? text : CString(u"<absent>");
  }

  HookScope hooks_;
};

// The reader finds each text at the home slot that the file's producer gave it.
TEST_F(TranslateTest, TextsAreFoundAtTheirHomeSlots) {
  const struct {
    std::uint32_t id;
    int slots, home;
  } cases[] = {{1827, 1000, 648}, {10054842, 1000, 66}, {10054842, 4099, 272}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(HomeSlotOf(c.id, c.slots), c.home);
    LanguageFileBuilder file(c.slots, 1);
    file.Put(c.home, c.id, u"home");
    WriteLanguageFile(file);
    EXPECT_EQ(Read(c.id), u"home");
  }
}

TEST_F(TranslateTest, TextsThatNeedNoLookup) {
  const char16_t* plain = u"Language";
  EXPECT_EQ(TranslateText(plain), plain);  // the same pointer
  const char16_t* empty = u"";
  EXPECT_EQ(TranslateText(empty), empty);
  EXPECT_EQ(CString(TranslateText(nullptr)), u"");

  struct Case {
    const char16_t* text;
    int englishAt;  // the English text starts here in the argument
  };
  const Case cases[] = {
      {u"#0:Zero id", 3},
      {u"#:No digits", 2},
      {u"#000:Still zero", 5},
      {u"#", 0},               // no digits, no ":" : the whole text
      {u"#4294967296:Wraps to 0", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(TranslateText(c.text), c.text + c.englishAt);
  }
  EXPECT_EQ(g_folderAsks, 0);  // no file access at all
}

TEST_F(TranslateTest, TranslatesFromTheLanguageFile) {
  LanguageFileBuilder file(101, 1);
  file.Add(10054842, u"Sprache");
  file.Add(10057096, u"Gr\u00f6\u00dfe \u20ac \U0001F600");
  WriteLanguageFile(file);

  EXPECT_EQ(CString(TranslateText(u"#10054842:Language")), u"Sprache");
  EXPECT_EQ(CString(TranslateText(u"#10057096:Size")), u"Gr\u00f6\u00dfe \u20ac \U0001F600");
  // Absent ids give the English text, or the whole text without ":".
  EXPECT_EQ(CString(TranslateText(u"#10050001:Absent")), u"Absent");
  EXPECT_EQ(CString(TranslateText(u"#10050002")), u"#10050002");
  EXPECT_EQ(CString(TranslateText(u"#10050003x:Odd")), u"#10050003x:Odd");
}

TEST_F(TranslateTest, FirstAskedTextOfAnIdWinsForTheRun) {
  WriteLanguageFile(LanguageFileBuilder(11, 1));
  const char16_t* first = TranslateText(u"#10050011:First");
  const char16_t* second = TranslateText(u"#10050011:Second");
  EXPECT_EQ(CString(first), u"First");
  EXPECT_EQ(first, second);
}

TEST_F(TranslateTest, EachIdReadsTheFileOnce) {
  LanguageFileBuilder file(11, 1);
  file.Add(10050021, u"Alt");
  WriteLanguageFile(file);
  CTranslationCache cache;
  const char16_t* first = cache.LookupTranslation(10050021, u"Old");
  EXPECT_EQ(g_folderAsks, 1);

  LanguageFileBuilder changed(11, 1);
  changed.Add(10050021, u"Neu");
  WriteLanguageFile(changed);
  const char16_t* again = cache.LookupTranslation(10050021, u"Old");
  EXPECT_EQ(again, first);
  EXPECT_EQ(CString(again), u"Alt");
  EXPECT_EQ(g_folderAsks, 1);
}

TEST_F(TranslateTest, TextKindAndCharset) {
  // Code page 1252: 0x80 is the euro sign, 0xE4 a-umlaut.
  const std::u16string words = u"\u20ac \u00e4 Feld";
  struct Case {
    std::int32_t kind;
    BYTE charsetAfter;  // 77 set before: an unchanged charset stays 77
  };
  const Case cases[] = {
      {0, 77},     // 8-bit texts: the charset is left alone
      {1, 0},      // UTF-16: ANSI_CHARSET
      {204, 204},  // the low byte of the kind
      {0x1A1, 0xA1},
      {-3, 77},    // UTF-16, charset left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    LanguageFileBuilder file(7, c.kind);
    file.Add(1827, words);
    WriteLanguageFile(file);
    SetUiCharset(77);
    EXPECT_EQ(Read(1827), CString(words));
    EXPECT_EQ(GetUiCharset(), c.charsetAfter);
    // An absent id reads the header too.
    SetUiCharset(77);
    EXPECT_EQ(Read(1828), u"<absent>");
    EXPECT_EQ(GetUiCharset(), c.charsetAfter);
  }
}

TEST_F(TranslateTest, ProbingThroughTheTable) {
  // The home slot alone holds the id: found only through the right hash.
  {
    LanguageFileBuilder file(1000, 1);
    file.Put(648, 1827, u"home");
    WriteLanguageFile(file);
    EXPECT_EQ(Read(1827), u"home");
  }
  // An empty home slot ends the search, even when the id lies further on.
  {
    LanguageFileBuilder file(1000, 1);
    file.Put(649, 1827, u"too far");
    WriteLanguageFile(file);
    EXPECT_EQ(Read(1827), u"<absent>");
  }
  // Displaced from slot N-1, the id is found in slot 0.
  {
    const int n = 13;
    std::uint32_t id = 5000;
    while (HomeSlotOf(id, n) != n - 1) ++id;
    LanguageFileBuilder file(n, 1);
    file.Put(n - 1, id + 100000, u"other");
    file.Put(0, id, u"wrapped");
    WriteLanguageFile(file);
    EXPECT_EQ(Read(id), u"wrapped");
  }
  // A full table: an absent id ends after N slots with the English text.
  {
    const int n = 9;
    LanguageFileBuilder file(n, 1);
    for (int i = 0; i < n; ++i) file.Put(i, 7000000u + static_cast<std::uint32_t>(i), u"x");
    WriteLanguageFile(file);
    EXPECT_EQ(Read(1827), u"<absent>");
    EXPECT_EQ(Read(7000004), u"x");
  }
}

TEST_F(TranslateTest, DamagedFilesGiveEnglish) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  auto slotFile = [](std::int32_t offset, std::int32_t length) {
    LanguageFileBuilder file(1, 1);
    file.Put(0, 1827, u"abc");
    file.PutRaw(0, 1827, offset, length);
    return file.Bytes();
  };
  LanguageFileBuilder good(3, 1);
  good.Add(1827, u"gut");
  const std::string full = good.Bytes();
  const Case cases[] = {
      {"empty file", ""},
      {"short header", full.substr(0, 6)},
      {"slot table cut", full.substr(0, 8 + 12)},
      {"zero slots", std::string("\0\0\0\0\1\0\0\0", 8)},
      {"negative slot count", std::string("\xff\xff\xff\xff\1\0\0\0", 8)},
      {"huge slot count", std::string("\xff\xff\xff\x7f\1\0\0\0", 8)},
      {"text past the end", slotFile(0, 4)},
      {"offset past the end", slotFile(1000, 1)},
      {"negative length", slotFile(0, -1)},
      {"huge length", slotFile(0, 0x7fffffff)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_env::WriteDeviceFile(g_folder + u"\\PMLang.dat", c.bytes);
    EXPECT_EQ(Read(1827), u"<absent>");
  }
  testing_env::WriteDeviceFile(g_folder + u"\\PMLang.dat", slotFile(0, 3));
  EXPECT_EQ(Read(1827), u"abc");
}

TEST_F(TranslateTest, NoLanguageFolderMeansEnglish) {
  LanguageFileBuilder file(5, 1);
  file.Add(1827, u"from the root");
  testing_env::WriteDeviceFile(u"\\PMLang.dat", file.Bytes());
  g_folder = u"";
  EXPECT_EQ(Read(1827), u"<absent>");
  EXPECT_EQ(CString(TranslateText(u"#10050031:English")), u"English");

  g_folder = u"\\Missing";
  EXPECT_EQ(Read(1827), u"<absent>");
}

TEST_F(TranslateTest, UiCharsetWithoutLanguageFile) {
  g_folder = u"\\Missing";
  EXPECT_EQ(Read(1827), u"<absent>");
  EXPECT_EQ(GetUiCharset(), CharsetOfCodePage(GetACP()));
  EXPECT_EQ(GetUiCharset(), ANSI_CHARSET);
}

// By default the file is looked for in the application's language folder.
TEST_F(TranslateTest, DefaultSourceIsTheLanguageFolder) {
  hooks_.Clear(PM_EXCHANGED_HOOK(LanguageFolderSource, SetLanguageFolderSource));
  platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
  ResetApplicationFolders();
  LanguageFileBuilder file(5, 1);
  file.Add(1827, u"im Programmordner");
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\PMLang.dat", file.Bytes());
  // No languages folder: the program folder.
  EXPECT_EQ(Read(1827), u"im Programmordner");
  ResetApplicationFolders();
}

TEST_F(TranslateTest, FolderWithTrailingBackslash) {
  LanguageFileBuilder file(5, 0);
  file.Add(1827, u"Ja");
  WriteLanguageFile(file);
  g_folder += u"\\";
  EXPECT_EQ(Read(1827), u"Ja");
}

}  // namespace
