/*
 * Checks the line reader and writer, the handle owner, the path helpers and the folder deletion
 * against small device files made for the purpose. The fixture tests put content in place, act
 * through Win32-style calls on device paths, and read the outcome back with testing_env, ReadLineA
 * or FileExists. The table of line cases goes through ReadAllLines, which turns one content into
 * the sequence of calls a caller would see. The join and extension tests are pure string work and
 * need no device files.
 */
#include "foundation/text/file_utils.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "testing/test_env.h"

namespace {

class FileUtilsTest : public DeviceTest {
 protected:
  // OPEN_EXISTING makes a missing file give INVALID_HANDLE_VALUE instead of a new empty file. The
  // caller has to close the handle.
  HANDLE OpenRead(const CString& path) {
    return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // What one ReadLineA call delivered: its three outputs and its return value.
  struct Line {
    std::string text;
    int length;
    bool result;
    bool tooLong;
  };
  // Every ReadLineA call until one returns false, that one included.
  std::vector<Line> ReadAllLines(const std::string& content) {
    testing_env::WriteDeviceFile(u"\\lines.txt", content);
    HANDLE f = OpenRead(u"\\lines.txt");
    EXPECT_NE(f, INVALID_HANDLE_VALUE);
    std::vector<Line> lines;
    // The guard ends the loop should the reader never return false; 100 is far above the four
    // calls that the longest case needs.
    for (int guard = 0; guard < 100; ++guard) {
      Line line;
      // Both outputs start with values the reader has to overwrite: no line has length -1, and
      // most lines expect tooLong to be false.
      line.length = -1;
      line.tooLong = true;
      line.result = ReadLineA(f, line.text, &line.length, &line.tooLong);
      // Stored before the result is tested, because the call that returns false can still carry
      // the text of a last line without a line feed.
      lines.push_back(line);
      if (!line.result) break;
    }
    CloseHandle(f);
    return lines;
  }
};

TEST_F(FileUtilsTest, ReadLineA) {
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> lines;  // every line read, the last one with the result false
    int tooLongLine = -1;            // the index of the line refused as too long
  };
  const std::string longLine(600, 'x');
  const std::string longest(kMaxTextLineLength, 'y');
  // One byte above the limit, so 65537 bytes is refused while the 65536 of `longest` still come
  // back whole.
  const std::string tooLong(kMaxTextLineLength + 1, 'y');
  // A content that ends with a line feed needs one more entry than it has lines: "abc\r\n" gives
  // "abc" with true, then an empty read with false. Plain "abc" gives a single entry with false.
  const Case cases[] = {
      {"line feed ends a line", "abc\r\n", {"abc", ""}},
      {"last line without line feed", "abc", {"abc"}},
      {"empty file", "", {""}},
      {"two lines", "one\ntwo\r\n", {"one", "two", ""}},
      {"empty lines", "\r\n\n", {"", "", ""}},
      {"600 characters come back whole", longLine + "\r\n" + "next", {longLine, "next"}},
      {"the longest line", longest + "\r\n", {longest, ""}},
      {"a longer line comes back empty", "a\n" + tooLong + "\r\nb\n", {"a", "", "b", ""}, 1},
      {"so does a longer last line", tooLong + std::string(200000, 'z'), {""}, 0},
      {"trailing control characters go", "a\t\x01\r\n", {"a", ""}},
      {"trailing bytes of 0x80 and above stay", "caf\xe9\r\nna\xefve\xa0\n", {"caf\xe9", "na\xefve\xa0", ""}},
      {"leading control characters stay", "\tb\n", {"\tb", ""}},
      {"a zero byte inside", std::string("a\0b\n", 4), {std::string("a\0b", 3), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Line> lines = ReadAllLines(c.content);
    // Has to stop the test on a mismatch, since the loop below indexes the expected lines by the
    // position of the lines read.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].text, c.lines[i]);
      EXPECT_EQ(lines[i].length, static_cast<int>(c.lines[i].size()));
      // True for every line but the last, whose call ended the reading.
      EXPECT_EQ(lines[i].result, i + 1 < lines.size());
      // The default index of -1 matches no line, so such a case expects false throughout.
      EXPECT_EQ(lines[i].tooLong, static_cast<int>(i) == c.tooLongLine);
    }
  }
}

// Text lines and raw data can be mixed in one file: "head\r\n" takes six bytes, so the ReadFile
// that follows must begin at the R. A reader that fetched ahead without moving the position back
// would fail here.
TEST_F(FileUtilsTest, ReadLineLeavesThePositionAfterTheLine) {
  testing_env::WriteDeviceFile(u"\\mixed.bin", "head\r\nRAW!tail");
  HANDLE f = OpenRead(u"\\mixed.bin");
  std::string line;
  EXPECT_TRUE(ReadLineA(f, line));
  EXPECT_EQ(line, "head");
  char raw[4];
  DWORD got = 0;
  ASSERT_TRUE(ReadFile(f, raw, 4, &got, nullptr));
  EXPECT_EQ(std::string(raw, got), "RAW!");
  // False although "tail" is delivered, because no line feed follows it.
  EXPECT_FALSE(ReadLineA(f, line));
  EXPECT_EQ(line, "tail");
  CloseHandle(f);
}

// The old text and length must be cleared on failure too, so that a caller who ignores the result
// does not go on with the previous line. Both INVALID_HANDLE_VALUE and a null handle count as
// invalid.
TEST_F(FileUtilsTest, ReadLineOnInvalidHandle) {
  std::string line = "old";
  int length = 7;
  EXPECT_FALSE(ReadLineA(INVALID_HANDLE_VALUE, line, &length));
  EXPECT_EQ(line, "");
  EXPECT_EQ(length, 0);
  CString wide(u"old");
  EXPECT_FALSE(ReadLineW(nullptr, wide, &length));
  EXPECT_TRUE(wide.IsEmpty());
}

TEST_F(FileUtilsTest, ReadLineWWidensByteForByte) {
  const std::string longLine(3000, 'z');
  testing_env::WriteDeviceFile(u"\\w.txt", "Gr\xfc\xdf\x80\r\n" + longLine);
  HANDLE f = OpenRead(u"\\w.txt");
  CString line;
  int length = 0;
  EXPECT_TRUE(ReadLineW(f, line, &length));
  // 0x80 stays U+0080; a conversion through code page 1252 would give U+20AC instead.
  EXPECT_EQ(line, u"Gr\u00fc\u00df\u0080");
  EXPECT_EQ(length, 5);
  EXPECT_FALSE(ReadLineW(f, line, &length));
  EXPECT_EQ(line.GetLength(), 3000);
  EXPECT_EQ(length, 3000);
  CloseHandle(f);
}

TEST_F(FileUtilsTest, WriteTextLine) {
  HANDLE f = CreateFileW(u"\\out.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  // Expected in the file as 5002 bytes, the text plus its line end, which shows that long text is
  // not cut.
  const std::u16string longLine(5000, u'q');
  EXPECT_TRUE(WriteTextLine(f, u"abc"));
  EXPECT_TRUE(WriteTextLine(f, u""));
  EXPECT_TRUE(WriteTextLine(f, u"\u00e9\u20ac"));  // low bytes: 0xE9, 0xAC
  EXPECT_TRUE(WriteTextLine(f, longLine.c_str()));
  CloseHandle(f);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\out.txt"),
            "abc\r\n\r\n\xe9\xac\r\n" + std::string(5000, 'q') + "\r\n");
  EXPECT_FALSE(WriteTextLine(INVALID_HANDLE_VALUE, u"x"));

  // A handle open for reading only: the write fails.
  HANDLE r = OpenRead(u"\\out.txt");
  EXPECT_FALSE(WriteTextLine(r, u"x"));
  CloseHandle(r);
}

// Follows one owner through a failed open, a successful one and two closes, then through a scope
// that closes by itself. The path is kept even when the open fails, and in the spelling passed in:
// "\\A.TXT" opens a.txt but is reported as given.
TEST_F(FileUtilsTest, RawFileOwnsItsHandle) {
  testing_env::WriteDeviceFile(u"\\a.txt", "data");
  CRawFile file;
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.Open(u"\\missing.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING));
  EXPECT_EQ(file.GetPath(), u"\\missing.txt");
  EXPECT_TRUE(file.Open(u"\\A.TXT", GENERIC_READ, 0, nullptr, OPEN_EXISTING));
  EXPECT_EQ(file.GetPath(), u"\\A.TXT");
  std::string line;
  EXPECT_FALSE(ReadLineA(file.GetHandle(), line));
  EXPECT_EQ(line, "data");
  EXPECT_TRUE(file.Close());
  // The first Close gave the handle up, so there is nothing left to close.
  EXPECT_FALSE(file.Close());
  {
    CRawFile scoped;
    // CREATE_NEW succeeds only when the file does not exist yet.
    EXPECT_TRUE(scoped.Open(u"\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW));
    EXPECT_TRUE(WriteTextLine(scoped.GetHandle(), u"x"));
  }  // closed here
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\new.txt"), "x\r\n");
}

TEST_F(FileUtilsTest, FileExists) {
  testing_env::WriteDeviceFile(u"\\Storage Card\\a.txt", "1");
  struct Case {
    const char16_t* path;
    bool exists;
  };
  const Case cases[] = {
      {u"\\Storage Card\\a.txt", true},
      {u"\\storage card\\A.TXT", true},
      {u"\\Storage Card", true},  // a folder
      {u"\\Storage Card\\*.txt", true},
      {u"\\Storage Card\\*.bmp", false},
      {u"\\Storage Card\\b.txt", false},
      {u"\\Nowhere\\a.txt", false},
      {u"", false},
  };
  for (const Case& c : cases) {
    // ToUtf8 makes the path readable in a failure message, which a char16_t pointer would not be.
    EXPECT_EQ(FileExists(c.path), c.exists) << platform::ToUtf8(c.path);
  }
  EXPECT_FALSE(FileExists(nullptr));
}

TEST(JoinPathTest, Joins) {
  struct Case {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;
  };
  const Case cases[] = {
      {u"\\Storage Card", u"a.txt", u"\\Storage Card\\a.txt"},
      {u"\\Storage Card\\", u"a.txt", u"\\Storage Card\\a.txt"},
      {u"", u"a.txt", u"\\a.txt"},
      {u"\\", u"a.txt", u"\\a.txt"},
  };
  for (const Case& c : cases) {
    // Starts with other text to show that the result replaces the output instead of being appended
    // to it.
    CString out(u"junk");
    JoinPath(out, c.folder, c.name);
    EXPECT_EQ(out, c.joined);
    EXPECT_EQ(JoinPath(c.folder, c.name), c.joined);
  }
  CString folder(u"\\Data");
  // The folder argument then points into the very string being written, so JoinPath must finish
  // reading it before it changes the output.
  JoinPath(folder, folder, u"x.ini");  // the output may be the folder itself
  EXPECT_EQ(folder, u"\\Data\\x.ini");
}

// Only a dot after the last backslash counts, and of several only the last: "field.a.vgp" becomes
// "field.a". A name without a dot comes back unchanged.
TEST(PathWithoutExtensionTest, CutsOnlyTheFileNamesExtension) {
  EXPECT_EQ(PathWithoutExtension(u"\\Rx\\north.shp"), u"\\Rx\\north");
  EXPECT_EQ(PathWithoutExtension(u"\\Logs.2012\\field"), u"\\Logs.2012\\field");
  EXPECT_EQ(PathWithoutExtension(u"\\Logs.2012\\field.a.vgp"), u"\\Logs.2012\\field.a");
  EXPECT_EQ(PathWithoutExtension(u"north"), u"north");
}

// The tree holds nested folders, an empty one and one whose name begins with a dot. Skipping each
// entry with a leading dot, rather than just "." and "..", would leave ".hidden" behind and the
// folder could not be removed.
TEST_F(FileUtilsTest, DeleteFolderTree) {
  testing_env::WriteDeviceFile(u"\\Jobs\\a.vop", "1");
  testing_env::WriteDeviceFile(u"\\Jobs\\Field 1\\b.txt", "2");
  testing_env::WriteDeviceFile(u"\\Jobs\\Field 1\\Deep\\c.txt", "3");
  testing_env::WriteDeviceFile(u"\\Jobs\\.hidden\\d.txt", "4");
  testing_env::MakeDeviceFolder(u"\\Jobs\\Empty");
  // A neighbour outside the tree, which has to survive.
  testing_env::WriteDeviceFile(u"\\Keep\\k.txt", "k");

  EXPECT_TRUE(DeleteFolderTree(u"\\jobs"));
  EXPECT_FALSE(FileExists(u"\\Jobs"));
  EXPECT_TRUE(FileExists(u"\\Keep\\k.txt"));
  EXPECT_FALSE(DeleteFolderTree(u"\\Jobs"));  // no longer there
  EXPECT_FALSE(DeleteFolderTree(u"\\Keep\\k.txt"));  // a file is no folder
  EXPECT_TRUE(FileExists(u"\\Keep\\k.txt"));
}

TEST_F(FileUtilsTest, DeleteFolderTreeReportsWhatStays) {
  // A link to a folder elsewhere is never followed; what it points to survives,
  // and since the link stays, the result is false.
  testing_env::WriteDeviceFile(u"\\Elsewhere\\precious.txt", "p");
  testing_env::WriteDeviceFile(u"\\Tree\\a.txt", "a");
  const std::string host = platform::DeviceToHostPath(u"\\Tree");
  // The link is made by the host's own call, hence the translated paths. Without it the checks
  // below would prove nothing, so a failure stops the test.
  ASSERT_EQ(symlink(platform::DeviceToHostPath(u"\\Elsewhere").c_str(), (host + "/link").c_str()), 0);
  EXPECT_FALSE(DeleteFolderTree(u"\\Tree"));
  EXPECT_TRUE(FileExists(u"\\Elsewhere\\precious.txt"));
  // The ordinary file is gone although the result was false: one entry that stays does not end the
  // deletion of the others.
  EXPECT_FALSE(FileExists(u"\\Tree\\a.txt"));
}

}  // namespace
