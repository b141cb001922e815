/*
 * Checks CIniFile through files on the test device: raw bytes are written, opened as INI text,
 * changed and read back, so that parsing, order, lookup and the written form can be compared
 * exactly. The destructor saves a changed object, so several tests hold it in an inner block and
 * look at the file after the block closes. The fixture installs a reporter that collects messages
 * in reports_, which failure tests count and compare. Messages add up over a whole test, so tests
 * with several failures clear the list in between.
 */
#include "foundation/formats/ini_file.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/folders.h"
#include "platform/files.h"
#include "testing/test_env.h"

namespace {

class IniTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetApplicationFolders();
    // Registered before the lambda goes in, so that what is kept is the reporter from before the
    // test.
    hooks_.Keep(PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter));
    SetFileErrorReporter([this](const CString& text, const CString& caption) {
      // Stored as "caption|text", so one comparison covers both the title and the message.
      reports_.push_back(platform::ToUtf8(caption.view()) + "|" + platform::ToUtf8(text.view()));
    });
  }
  void TearDown() override {
    // The lambda captures this fixture, so the earlier reporter must be back before the fixture is
    // destroyed.
    hooks_.Restore();
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }
  std::vector<std::string> reports_;
  HookScope hooks_;
};

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

// Keeps the list's order, so one comparison checks the names and their sorting together.
std::vector<std::string> Names(const CTextList& list) {
  std::vector<std::string> out;
  for (const CString& s : list) out.push_back(U8(s));
  return out;
}

TEST_F(IniTest, WritesSectionsAndKeysSortedAfterAChange) {
  // The comment stands before any section and "stray line" has no "=", so Parse drops both and the
  // rewritten file no longer holds them.
  testing_env::WriteDeviceFile(u"\\s.ini", "; leading comment\r\n[B]\r\nz=1\r\nA=2\r\n\r\n[A]\r\nk=v\r\nstray line\r\n[_c]\r\nx=y");
  {
    CIniFile ini(u"\\s.ini");
    EXPECT_FALSE(ini.IsChanged());
    // "_" sorts before "a" but after "A", so "_c" in first place shows that names are compared as
    // lower case.
    EXPECT_EQ(Names(ini.GetSectionNames()), (std::vector<std::string>{"_c", "A", "B"}));
    EXPECT_EQ(Names(*ini.GetSectionKeys(u"b")), (std::vector<std::string>{"A", "z"}));
    EXPECT_EQ(ini.GetSectionKeys(u"none"), nullptr);
    EXPECT_EQ(U8(ini.GetString(u"_C", u"X", u"-")), "y");  // a last line without a line end counts
    // Marks the object changed; the end of this block runs the destructor, which writes the file
    // compared below.
    ini.WriteString(u"b", u"m", u"3");
  }
  // Each section is written with an empty line before it, and the new key "m" stands between "A"
  // and "z".
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\s.ini"),
            "\r\n[_c]\r\nx=y\r\n\r\n[A]\r\nk=v\r\n\r\n[B]\r\nA=2\r\nm=3\r\nz=1\r\n");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(IniTest, MissingFileIsEmptyAndUnchangedLeavesNoFile) {
  {
    CIniFile ini(u"\\none.ini");
    EXPECT_EQ(ini.GetSectionCount(), 0);
    EXPECT_EQ(U8(ini.GetString(u"a", u"b", u"default")), "default");
  }
  // A missing file raises no report and a failed lookup changes nothing, so the destructor has
  // nothing to save.
  EXPECT_EQ(GetFileAttributesW(u"\\none.ini"), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(IniTest, MergesARepeatedSectionAndRewritesTheFile) {
  // "[s]" finds "[S]" ignoring case, so its entries go into the first section: b turns from 1 to
  // 2, c is added, and the first spelling of the name stays.
  testing_env::WriteDeviceFile(u"\\m.ini", "[S]\r\na=1\r\nb=1\r\n[s]\r\nb=2\r\nc=3\r\n");
  {
    CIniFile ini(u"\\m.ini");
    // Nothing was written by the test; Parse returned true for the repeated name, and Load turned
    // that into a change so that the merged form reaches the file.
    EXPECT_TRUE(ini.IsChanged());
    EXPECT_EQ(ini.GetSectionCount(), 1);
    EXPECT_EQ(U8(ini.GetString(u"s", u"B", u"")), "2");
  }
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\m.ini"), "\r\n[S]\r\na=1\r\nb=2\r\nc=3\r\n");
}

TEST_F(IniTest, LinesAreTakenAsTheyStand) {
  std::string longValue(3000, 'v');
  // The length 25 is given because the text holds zero bytes, at which a plain C string would end:
  // 8 bytes for the first line, 11 for the second, 6 for the third. "[Setup" has no "]", so its
  // name runs to the line's end, and its second occurrence continues the same section. The "name"
  // line ends with a bare line feed, and the "x" after "[T]" is ignored.
  testing_env::WriteDeviceFile(u"\\l.ini", std::string("[Setup\r\n[Zero\0ed]\r\nk\0=v\r\n", 25) + "[Setup\r\nRate = 5\r\nempty=\r\nx=a=b\r\nlong=" + longValue +
                                               "\r\nname=\xe9t\xe9\n[T]x\r\n");
  CIniFile ini(u"\\l.ini");
  // Spaces around "=" belong to the key and the value, so "Rate = 5" gives the key "Rate " and the
  // value " 5". Only the first "=" splits, so "x=a=b" gives "a=b". The byte E9 is widened to one
  // character, which U8 shows as the two bytes C3 A9.
  const struct {
    const char16_t* section;
    const char16_t* key;
    std::string value;
  } cases[] = {
      {u"Setup", u"Rate ", " 5"},   {u"setup", u"EMPTY", ""},  {u"Setup", u"x", "a=b"},
      {u"Setup", u"long", longValue}, {u"Setup", u"name", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(U8(ini.GetString(c.section, c.key, u"default")), c.value) << U8(c.key);
  // Without its trailing space the key is a different one, so the default comes back.
  EXPECT_EQ(U8(ini.GetString(u"Setup", u"Rate", u"default")), "default");
  EXPECT_NE(ini.FindSection(u"T"), nullptr);
  // A zero byte ends a line: the section is "Zero" and "k" has no "=".
  EXPECT_EQ(Names(ini.GetSectionNames()), (std::vector<std::string>{"Setup", "T", "Zero"}));
  EXPECT_EQ(Names(*ini.GetSectionKeys(u"Zero")), std::vector<std::string>{});
  ini.WriteString(u"Setup", u"long", CString(platform::FromUtf8(longValue)));
  ASSERT_TRUE(ini.Save());
  const std::string bytes = testing_env::ReadDeviceFile(u"\\l.ini");
  EXPECT_NE(bytes.find("\r\nlong=" + longValue + "\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("\r\nname=\xe9t\xe9\r\n"), std::string::npos);  // one byte per character
  EXPECT_NE(bytes.find("\r\nRate = 5\r\n"), std::string::npos);
}

// A copy of a settings file cut inside an entry line: the entries written
// whole before the cut are read; the line the file ends in is read as any
// last line without a line end (the value up to the cut); nothing after it
// is invented, and reading writes nothing.
TEST_F(IniTest, ACutCopyKeepsTheWholeLinesBeforeTheCut) {
  {
    CIniFile ini(u"\\w.ini");
    ini.WriteString(u"A", u"First", u"1111");
    ini.WriteString(u"A", u"Second", u"2222");
    ini.WriteString(u"B", u"Third", u"3333");
    ASSERT_TRUE(ini.Save());
  }
  const std::string whole = testing_env::ReadDeviceFile(u"\\w.ini");
  const size_t second = whole.find("Second=");
  ASSERT_NE(second, std::string::npos) << whole;
  // The cuts fall in a key, in a value and in a section name. "Sec" has no "=" and is dropped;
  // "Second=" is 7 bytes long, so 9 bytes leave the value "22"; "[B" still opens section B, but
  // without an entry.
  const struct {
    size_t size;
    const char* second;  // what the cut copy gives for A/Second
  } cuts[] = {{second + 3, "none"}, {second + 9, "22"}, {whole.find("[B]") + 2, "2222"}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.size);
    const std::string copy = whole.substr(0, cut.size);
    testing_env::WriteDeviceFile(u"\\cut.ini", copy);
    {
      CIniFile ini(u"\\cut.ini");
      EXPECT_EQ(U8(ini.GetString(u"A", u"First", u"none")), "1111");
      EXPECT_EQ(U8(ini.GetString(u"A", u"Second", u"none")), cut.second);
      EXPECT_EQ(U8(ini.GetString(u"B", u"Third", u"none")), "none");
      EXPECT_TRUE(ini.EndsInsideALine());
    }
    // No section name is repeated in the copies, so the object stays unchanged and its destructor
    // leaves the cut file alone.
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\cut.ini"), copy);
  }
  // Whole, or cut only between the last carriage return and line feed.
  for (size_t size : {whole.size(), whole.size() - 1}) {
    testing_env::WriteDeviceFile(u"\\cut.ini", whole.substr(0, size));
    CIniFile ini(u"\\cut.ini");
    // One byte short, the text ends in "Third=3333" and a carriage return, which Parse counts as a
    // finished line.
    EXPECT_FALSE(ini.EndsInsideALine()) << size;
    EXPECT_EQ(U8(ini.GetString(u"B", u"Third", u"none")), "3333");
  }
}

TEST_F(IniTest, TextsThatWouldReadBackOtherwiseAreRefused) {
  // Each row breaks one reading rule. The first value would come back as a new section with its
  // own entry, the trailing tab would be stripped, "a=b" would split at its own "=", and "[T]" as
  // a key would be read as a section line.
  const struct {
    const char16_t* section;
    const char16_t* key;
    const char16_t* value;
  } refused[] = {
      {u"S", u"k", u"one\r\n[Other]\r\nx=y"},
      {u"S", u"k", u"line\nbreak"},
      {u"S", u"k", u"ends in a tab\t"},
      {u"S", u"k", u"\u010a"},  // its low byte is a line feed
      {u"S", u"a=b", u"v"},
      {u"S", u"[T]", u"v"},
      {u"S", u"two\nlines", u"v"},
      {u"A]B", u"k", u"v"},
      {u"A\r\nB", u"k", u"v"},
  };
  testing_env::WriteDeviceFile(u"\\r.ini", "\r\n[S]\r\nk=old\r\n");
  {
    CIniFile ini(u"\\r.ini");
    for (const auto& c : refused) {
      EXPECT_FALSE(ini.WriteString(c.section, c.key, c.value)) << U8(c.section) << " " << U8(c.key);
      // All three texts are checked before a section is created or a value set, so a refusal
      // leaves no half-made section behind.
      EXPECT_FALSE(ini.IsChanged()) << U8(c.key);
    }
    // Counted before the AddSection call below, which adds a report of its own.
    EXPECT_EQ(reports_.size(), std::size(refused));
    EXPECT_EQ(ini.AddSection(u"x]y"), nullptr);
    EXPECT_EQ(Names(ini.GetSectionNames()), std::vector<std::string>{"S"});
    EXPECT_EQ(U8(ini.GetString(u"S", u"k", u"")), "old");

    // "=", "[" and "]" inside values, "]" in keys and "=" in section names read back.
    EXPECT_TRUE(ini.WriteString(u"S", u"k", u"a=b]c[d"));
    EXPECT_TRUE(ini.WriteString(u"S", u"x]", u"[v]"));
    // Only control characters at the end of a line are dropped, so a leading tab survives. The "="
    // in the section name is harmless because Parse looks for "[" first.
    EXPECT_TRUE(ini.WriteString(u"a=b", u"k", u"\tv"));
  }
  // Reads the file that the destructor wrote when the block above closed.
  CIniFile back(u"\\r.ini");
  EXPECT_EQ(Names(back.GetSectionNames()), (std::vector<std::string>{"a=b", "S"}));
  EXPECT_EQ(U8(back.GetString(u"S", u"k", u"")), "a=b]c[d");
  EXPECT_EQ(U8(back.GetString(u"S", u"x]", u"")), "[v]");
  EXPECT_EQ(U8(back.GetString(u"a=b", u"k", u"")), "\tv");
}

TEST_F(IniTest, ChangesMarkTheFileAndWriteDoublesWithEightDecimals) {
  CIniFile ini(u"\\c.ini");
  ini.WriteDouble(u"N", u"half", 2.5);
  // The ninth decimal is 9, so the eighth is rounded up from 8 to 9.
  ini.WriteDouble(u"N", u"big", -1234567.123456789);
  EXPECT_EQ(U8(ini.GetString(u"N", u"half", u"")), "2.50000000");
  EXPECT_EQ(U8(ini.GetString(u"N", u"big", u"")), "-1234567.12345679");
  ASSERT_TRUE(ini.Save());
  EXPECT_FALSE(ini.IsChanged());
  // Section N exists but the key does not: nothing is removed, and the object is marked changed
  // all the same.
  ini.DeleteKey(u"N", u"absent");
  EXPECT_TRUE(ini.IsChanged());
  ini.DeleteKey(u"n", u"HALF");
  EXPECT_EQ(U8(ini.GetString(u"N", u"half", u"gone")), "gone");
  ini.DeleteSection(u"absent");
  // The section still holds "big"; its entries go with it.
  ini.DeleteSection(u"n");
  EXPECT_EQ(ini.GetSectionCount(), 0);
}

TEST_F(IniTest, AddedSectionsComeBeforeOthersOfTheSameName) {
  CIniFile ini(u"\\a.ini");
  ini.WriteString(u"Zone", u"k", u"old");
  // The insertion point is the first place not less than the name, so "zone" lands in front of the
  // equal "Zone" and hides it from lookups.
  CIniSection* added = ini.AddSection(u"zone");
  EXPECT_EQ(ini.FindSection(u"ZONE"), added);
  EXPECT_EQ(U8(ini.GetString(u"Zone", u"k", u"none")), "none");
  EXPECT_EQ(Names(ini.GetSectionNames()), (std::vector<std::string>{"zone", "Zone"}));
  // Removes the first match, which is the added "zone" despite the spelling asked for; the older
  // section can be found again, and the pointer in added is no longer valid.
  ini.DeleteSection(u"Zone");
  EXPECT_EQ(U8(ini.GetString(u"Zone", u"k", u"none")), "old");
  CIniSection* inserted = ini.InsertSection(u"b");
  EXPECT_EQ(ini.FindSection(u"B"), inserted);
}

TEST_F(IniTest, ResolvesNamesInTheDataFolder) {
  // The extension test is exact, so "\x.INI" gains a second extension while "Setup.ini" stays as
  // it is. ".Setup" has no backslash after its dot and is left alone, and with no data folder set
  // a ".\" name lands in the root.
  const struct {
    const char16_t* dataFolder;  // null: not set
    const char16_t* name;
    bool addExtension;
    const char* path;
  } cases[] = {
      {nullptr, u".\\Setup", true, "\\Setup.ini"},
      {u"\\Storage Card\\Data", u".\\Setup", true, "\\Storage Card\\Data\\Setup.ini"},
      {u"\\Storage Card\\Data", u"\\Other\\Setup.ini", true, "\\Other\\Setup.ini"},
      {nullptr, u"\\x.INI", true, "\\x.INI.ini"},
      {nullptr, u"\\x", false, "\\x"},
      {nullptr, u".Setup", false, ".Setup"},
  };
  for (const auto& c : cases) {
    // Clears the folder of the round before, which would otherwise leak into the cases that set
    // none.
    ResetApplicationFolders();
    if (c.dataFolder) SetDataFolder(c.dataFolder);
    CIniFile ini(c.name, c.addExtension);
    EXPECT_EQ(U8(ini.GetPath()), c.path);
  }
}

TEST_F(IniTest, FileErrorsAreReportedAndNotRetried) {
  {
    CIniFile ini(u"\\No Folder\\x.ini");
    ini.WriteString(u"a", u"b", u"c");
    EXPECT_FALSE(ini.Save());
    // Save clears the flag before it tries to write, so the destructor finds nothing to do after a
    // failure.
    EXPECT_FALSE(ini.IsChanged());
    EXPECT_EQ(U8(ini.GetString(u"a", u"b", u"")), "c");  // kept in memory
  }
  ASSERT_EQ(reports_.size(), 1u) << "the destructor does not try again";
  EXPECT_EQ(reports_[0], "File Error|Unable to open INI file for writing.\n\\No Folder\\x.ini\nError Code: 3");

  reports_.clear();
  testing_env::MakeDeviceFolder(u"\\folder.ini");
  { CIniFile ini(u"\\folder.ini"); }
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], "File Error|Unable to open INI file for reading.\n\\folder.ini\nError Code: 5");

  // The temporary file cannot take the place of a folder.
  reports_.clear();
  {
    CIniFile ini(u"\\folder.ini");
    ini.WriteString(u"a", u"b", u"c");
    EXPECT_FALSE(ini.Save());
  }
  // The first report comes from the constructor, which cannot read a folder as a file; the second
  // comes from Save.
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[1], "File Error|Unable to close INI file after writing.\n\\folder.ini\nError Code: 5");
  WIN32_FIND_DATAW data;
  // The whole root is listed: a leftover temporary file would show up as a second entry beside the
  // folder.
  HANDLE find = FindFirstFileW(u"\\*.*", &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(U8(CString(data.cFileName)), "folder.ini");
  EXPECT_FALSE(FindNextFileW(find, &data)) << "no temporary file is left";
  FindClose(find);
}

// A file over the size limit is refused before it is read: reported, read
// as empty, and never written over, whatever is changed in memory.
TEST_F(IniTest, FilesOverTheSizeLimitAreNeitherReadNorWrittenOver) {
  // 22 bytes in all: 10 and 8 for the texts and 2 for each of the two line ends. A limit of 22
  // therefore still reads the file, and 21 refuses it.
  testing_env::WriteDeviceFile(u"\\side.gpe", "[CoordSys]\r\nSystem=1\r\n");
  {
    CIniFile fits(u"\\side.gpe", false, 22);
    EXPECT_EQ(U8(fits.GetString(u"CoordSys", u"System", u"")), "1");
  }
  EXPECT_TRUE(reports_.empty());
  {
    CIniFile ini(u"\\side.gpe", false, 21);
    EXPECT_EQ(U8(ini.GetString(u"CoordSys", u"System", u"none")), "none");
    // Accepted in memory, as the object does not turn read-only; it is Save that declines, without
    // a report of its own.
    ini.WriteString(u"CoordSys", u"System", u"4");
    EXPECT_FALSE(ini.Save());
  }
  ASSERT_EQ(reports_.size(), 1u) << "the refusal says the file is left as it is: no write is tried";
  EXPECT_EQ(reports_[0],
            "File Error|The INI file is too large to be read; it is left as it is.\n\\side.gpe\nError Code: 223");
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\side.gpe"), "[CoordSys]\r\nSystem=1\r\n");
  // Another reader of the same file is not told again; once the file has
  // changed it is, and once it was read, a later refusal is reported anew.
  reports_.clear();
  { CIniFile again(u"\\side.gpe", false, 21); }
  EXPECT_TRUE(reports_.empty());
  // One more digit makes 23 bytes. The refusal was remembered with the size 22, so the new size
  // counts as a new refusal.
  testing_env::WriteDeviceFile(u"\\side.gpe", "[CoordSys]\r\nSystem=12\r\n");
  { CIniFile changed(u"\\side.gpe", false, 21); }
  EXPECT_EQ(reports_.size(), 1u);
  { CIniFile fits(u"\\side.gpe", false, 100); }
  { CIniFile refusedAgain(u"\\side.gpe", false, 21); }
  // The successful read with the limit 100 made the program forget the refusal, so the same 23
  // bytes are reported a second time.
  EXPECT_EQ(reports_.size(), 2u);

  // The limits themselves: one byte over each, as holes that cost nothing to make.
  struct Case {
    size_t limit;
    bool side;
  } cases[] = {{CIniFile::kMaxBytes, false}, {CIniFile::kSideFileMaxBytes, true}};
  for (const Case& c : cases) {
    reports_.clear();
    testing_env::WriteDeviceFile(u"\\big.ini", "");
    // Extends the empty file to one byte over the limit without writing data; the file has to
    // exist first, which is why it is created above.
    ASSERT_EQ(::truncate(platform::DeviceToHostPath(u"\\big.ini").c_str(), static_cast<off_t>(c.limit + 1)), 0);
    CIniFile ini(u"\\big.ini", false, c.side ? CIniFile::kSideFileMaxBytes : CIniFile::kMaxBytes);
    // Both rounds use the same path, but the sizes differ (16777217 bytes, then 1048577), so the
    // refusal remembered from the first does not silence the second.
    EXPECT_EQ(reports_.size(), 1u) << c.limit;
  }
}

}  // namespace
