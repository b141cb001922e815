/*
 * Checks how the device paths of libraries map to host files, and which files the loader turns
 * away. A shared fixture places the program in \Program Files\Plotmark with no separate library
 * folder; the tests write small files, change their modes and ask for them by device path. No test
 * loads a real library, so what is compared is the mapped path or the error of a refused load.
 */
#include "platform/library.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "testing/test_env.h"

namespace {

class LibraryTest : public DeviceTest {
 protected:
  // The library folder is a process-wide setting, so it is cleared before and after each test; one
  // left behind would change the paths the next test gets.
  void SetUp() override {
    DeviceTest::SetUp();
    platform::SetProgramPath(u"\\Program Files\\Plotmark\\Plotmark.exe");
    platform::SetProgramLibraryFolder("");
  }
  void TearDown() override {
    platform::SetProgramLibraryFolder("");
    DeviceTest::TearDown();
  }
};

TEST_F(LibraryTest, DeviceNamesMapToHostFilesOnlyByAbsolutePath) {
  // The host file is in lower case while the request mixes cases; the expected path carries the
  // host's spelling, not the caller's.
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\libpmlogo.so", "x");
  const std::string programFolder = std::filesystem::path(platform::DeviceToHostPath(u"\\Program Files\\Plotmark")).string();
  EXPECT_EQ(platform::LibraryHostPath(u"\\program files\\PLOTMARK\\PmLogo.dll"), programFolder + "/libpmlogo.so");
  EXPECT_EQ(platform::LibraryHostPath(u"\\Other\\libX.so"), root_ + "/Other/libX.so");

  // A configured folder stands for the program folder only.
  platform::SetProgramLibraryFolder("/opt/plotmark/lib/");
  // The folder was given with a trailing slash, and the result must not hold two.
  EXPECT_EQ(platform::LibraryHostPath(u"\\Program Files\\Plotmark\\PmLogoBk.dll"), "/opt/plotmark/lib/libPmLogoBk.so");
  EXPECT_EQ(platform::LibraryHostPath(u"\\Other\\PmLogo.dll"), root_ + "/Other/libPmLogo.so");

  // In turn: a bare name, an empty path, a path from the current folder, one that climbs above the
  // root at once, one that goes down one folder and up two, and a folder without a file name.
  for (const char16_t* refused : {u"PmLogo.dll", u"", u".\\PmLogo.dll", u"\\..\\PmLogo.dll", u"\\a\\..\\..\\x.dll",
                                  u"\\Program Files\\Plotmark\\"}) {
    EXPECT_EQ(platform::LibraryHostPath(refused), "") << platform::ToUtf8(refused);
    EXPECT_EQ(LoadLibraryW(refused), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  }
}

TEST_F(LibraryTest, MissingBrokenAndOpenToAnyoneLibrariesAreNotLoaded) {
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Plotmark\\PmLogo.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\libPmLogo.so", "not a library");
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Plotmark\\PmLogo.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

  ::chmod(platform::DeviceToHostPath(u"\\Program Files\\Plotmark\\libPmLogo.so").c_str(), 0666);
  // The contents are still no library, yet the error changes: the mode is judged before the loader
  // tries the contents.
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Plotmark\\PmLogo.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  testing_env::MakeDeviceFolder(u"\\Program Files\\Plotmark\\libDir.so");
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Plotmark\\Dir.dll"), nullptr);
  EXPECT_EQ(GetProcAddressW(nullptr, u"ProgramName"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST_F(LibraryTest, LinksAndFilesOrFoldersOthersMayChangeAreNotLoaded) {
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\libReal.so", "not a library");
  const std::string folder = platform::DeviceToHostPath(u"\\Program Files\\Plotmark");
  ::chmod(folder.c_str(), 0755);
  ::chmod((folder + "/libReal.so").c_str(), 0644);
  // With strict modes the load gets as far as the contents. This is the baseline that shows the
  // denials below come from the link or the modes.
  EXPECT_EQ(LoadLibraryW(u"\\Program Files\\Plotmark\\Real.dll"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);  // read, and found to be no library
  std::filesystem::create_symlink("libReal.so", folder + "/libLinked.so");
  ::chmod((folder + "/libReal.so").c_str(), 0664);
  ::chmod(folder.c_str(), 0775);
  struct Case {
    const char16_t* path;
    mode_t file, folder;
  } cases[] = {
      {u"\\Program Files\\Plotmark\\Linked.dll", 0644, 0755},  // a link
      {u"\\Program Files\\Plotmark\\Real.dll", 0664, 0755},    // the group may change it
      {u"\\Program Files\\Plotmark\\Real.dll", 0644, 0775},    // or the folder
  };
  // Both modes are set anew for each row, so a row has just one reason to be refused.
  for (const Case& c : cases) {
    ::chmod((folder + "/libReal.so").c_str(), c.file);
    ::chmod(folder.c_str(), c.folder);
    EXPECT_EQ(LoadLibraryW(c.path), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << platform::ToUtf8(c.path);
  }
  ::chmod(folder.c_str(), 0755);
}

TEST_F(LibraryTest, ARelativeLibraryFolderIsMadeAbsolute) {
  platform::SetProgramLibraryFolder(".");
  EXPECT_EQ(platform::GetProgramLibraryFolder(), std::filesystem::current_path().string());
  EXPECT_EQ(platform::LibraryHostPath(u"\\Program Files\\Plotmark\\PmLogo.dll"),
            std::filesystem::current_path().string() + "/libPmLogo.so");
}

}  // namespace
