#include "platform/files.h"

#include <sys/stat.h>

#include <filesystem>

#include "testing/test_env.h"

namespace {

using FilesTest = DeviceTest;

TEST(Wildcards, MatchAsOnTheDevice) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool match;
  };
  const Case cases[] = {
      {u"*.*", u"README", true},      {u"*.shp", u"Field.SHP", true}, {u"*.shp", u"Field.shx", false},
      {u"F?eld.*", u"Field.dbf", true}, {u"F?eld.*", u"Feld.dbf", false}, {u"*", u"", true},
      {u"a*b*c", u"aXXbYYc", true},   {u"a*b*c", u"aXXbYY", false},    {u"Field.*", u"Field", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.match) << platform::ToUtf8(c.pattern) << " "
                                                                    << platform::ToUtf8(c.name);
}

TEST_F(FilesTest, DevicePathsFindNamesWithoutRegardToCase) {
  testing_env::WriteDeviceFile(u"\\Storage Card\\Data\\Field.txt", "x");
  EXPECT_EQ(platform::DeviceToHostPath(u"\\storage card/DATA\\field.TXT"), root_ + "/Storage Card/Data/Field.txt");
  EXPECT_EQ(platform::DeviceToHostPath(u"\\Storage Card\\new\\a.txt"), root_ + "/Storage Card/new/a.txt");
  EXPECT_EQ(platform::DeviceToHostPath(u"\\Storage Card\\..\\..\\etc\\passwd"), "");
  EXPECT_NE(GetFileAttributesW(u"\\STORAGE CARD\\data"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"\\nothing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, CreateReadWriteAndSeek) {
  HANDLE h = CreateFileW(u"\\a.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
  EXPECT_EQ(n, 11u);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(CreateFileW(u"\\A.BIN", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);

  h = CreateFileW(u"\\A.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(h, nullptr), 11u);
  EXPECT_EQ(SetFilePointer(h, 6, nullptr, FILE_BEGIN), 6u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "world");
  EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);
  CloseHandle(h);

  EXPECT_EQ(CreateFileW(u"\\missing\\a.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(CreateFileW(u"\\none.bin", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, FindListsMatchesAndFolders) {
  testing_env::WriteDeviceFile(u"\\d\\b.shp", "1");
  testing_env::WriteDeviceFile(u"\\d\\A.SHP", "22");
  testing_env::WriteDeviceFile(u"\\d\\c.dbf", "3");
  testing_env::MakeDeviceFolder(u"\\d\\sub.shp");
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(u"\\D\\*.shp", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  std::vector<std::string> names;
  do {
    names.push_back(platform::ToUtf8(fd.cFileName) + ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "/" : ""));
  } while (FindNextFileW(f, &fd));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  FindClose(f);
  EXPECT_EQ(names, (std::vector<std::string>{"A.SHP", "b.shp", "sub.shp/"}));
  EXPECT_EQ(FindFirstFileW(u"\\d\\*.xyz", &fd), INVALID_HANDLE_VALUE);
  f = FindFirstFileW(u"\\d\\a.shp", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.nFileSizeLow, 2u);
  FindClose(f);
}

TEST_F(FilesTest, MoveFollowsTheDeviceRules) {
  testing_env::WriteDeviceFile(u"\\a.txt", "a");
  testing_env::WriteDeviceFile(u"\\b.txt", "b");
  EXPECT_FALSE(MoveFileW(u"\\a.txt", u"\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(MoveFileExW(u"\\a.txt", u"\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\b.txt"), "a");
  EXPECT_TRUE(MoveFileW(u"\\b.txt", u"\\B.TXT"));
  EXPECT_TRUE(std::filesystem::exists(root_ + "/B.TXT"));
  EXPECT_FALSE(MoveFileW(u"\\gone.txt", u"\\c.txt"));
}

TEST_F(FilesTest, AtomicWriteReplacesWholeOrNothing) {
  testing_env::WriteDeviceFile(u"\\keep.txt", "old");
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\keep.txt", "new", 3));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\keep.txt"), "new");
  {
    platform::CAtomicFile f;
    ASSERT_TRUE(f.Open(u"\\keep.txt"));
    f.Write("half", 4);
    // Dropped without Commit: the old file stays.
  }
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\keep.txt"), "new");
  EXPECT_FALSE(platform::WriteFileAtomically(u"\\no such folder\\x.txt", "x", 1));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  size_t count = 0;
  for (auto& e : std::filesystem::directory_iterator(root_)) (void)e, ++count;
  EXPECT_EQ(count, 1u) << "no temporary file is left behind";
}

}  // namespace
