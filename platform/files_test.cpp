#include "platform/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <fstream>
#include <functional>
#include <string>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/fault_injection.h"
#include "platform/file_window.h"
#include "platform/files_internal.h"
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

// A failed call's code says what the medium said: a medium gone read-only
// is write-protected, not a refused access.
TEST(FileErrors, EachHostErrorGivesTheDevicesCode) {
  const std::vector<std::pair<int, DWORD>> cases = {
      {EROFS, ERROR_WRITE_PROTECT}, {EACCES, ERROR_ACCESS_DENIED}, {ENOSPC, ERROR_DISK_FULL},
      {ENOENT, ERROR_FILE_NOT_FOUND}, {EIO, ERROR_WRITE_FAULT},   {EEXIST, ERROR_ALREADY_EXISTS},
  };
  for (const auto& [error, code] : cases) EXPECT_EQ(platform::detail::ErrorOfErrno(error), code) << error;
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

// The background syncer works on its own descriptor: the owner may close or
// reopen its handle at once, files handed over again wait for one sync, and
// a forked child (a logger started by fork) gets a syncer of its own.
TEST_F(FilesTest, BackgroundSyncOutlivesTheHandleAndWorksInAForkedChild) {
  EXPECT_FALSE(SyncFileSoon(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  for (const char16_t* name : {u"\\one.bin", u"\\two.bin"}) {
    HANDLE h = CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    for (int i = 0; i < 50; ++i) {
      ASSERT_TRUE(WriteFile(h, "record", 6, &n, nullptr));
      ASSERT_TRUE(SyncFileSoon(h));
    }
    EXPECT_TRUE(CloseHandle(h));
  }
  WaitForFileSyncs();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    HANDLE h = CreateFileW(u"\\one.bin", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD n = 0;
    const bool ok = h != INVALID_HANDLE_VALUE && SetFilePointer(h, 0, nullptr, FILE_END) == 300 &&
                    WriteFile(h, "child!", 6, &n, nullptr) && SyncFileSoon(h);
    WaitForFileSyncs();  // would wait for ever on the parent's thread
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(std::filesystem::file_size(platform::DeviceToHostPath(u"\\one.bin")), 306u);
}

// Bytes to write after a background sync land once the sync is done, the last
// ones handed over for their offset; the file counts as pending until then.
TEST_F(FilesTest, WritesAfterABackgroundSyncTakeTheLastBytesForTheirPlace) {
  HANDLE h = CreateFileW(u"\\table.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "count=0;rows:", 13, &n, nullptr));
  for (const char* count : {"1", "2", "3"}) {
    ASSERT_TRUE(WriteFile(h, "r", 1, &n, nullptr));
    ASSERT_TRUE(SyncFileSoonThenWrite(h, 6, count, 1));
  }
  EXPECT_FALSE(SyncFileSoonThenWrite(h, 6, nullptr, 1));
  WaitForFileSyncs();
  EXPECT_FALSE(IsFileSyncPending(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\table.bin"), "count=3;rows:rrr");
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

// A new file for appending (a log) is whole under its name when the call
// returns, as a killed program would leave it, with its syncs left to the
// background syncer; the handle goes on at its end.
TEST_F(FilesTest, NewFileForAppendingIsInPlaceAtOnceAndSyncedLater) {
  ASSERT_TRUE(platform::WriteFileAtomically(u"\\log.bin", "old log", 7));
  HANDLE h = platform::CreateFileAtomicallySyncingSoon(u"\\log.bin", "head", 4);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::string host = platform::DeviceToHostPath(u"\\log.bin");
  {
    std::ifstream raw(host, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(raw), std::istreambuf_iterator<char>()), "head");
  }
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "record", 6, &n, nullptr));
  ASSERT_TRUE(SyncFileSoon(h));
  EXPECT_TRUE(FinishFileSync(h));
  EXPECT_FALSE(IsFileSyncPending(h));
  EXPECT_TRUE(CloseHandle(h));
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(u"\\log.bin", bytes));
  EXPECT_EQ(bytes, "headrecord");
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(host).parent_path()))
    EXPECT_FALSE(platform::IsTemporaryFileName(entry.path().filename().string())) << entry.path();
  // A folder that is not there: no file, no handle.
  EXPECT_EQ(platform::CreateFileAtomicallySyncingSoon(u"\\Gone\\log.bin", "head", 4), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// The background syncer's thread ("file syncer") runs below the priority of
// the threads that hand it files, so that its work never takes a core the
// user-interface thread wants.
TEST_F(FilesTest, TheBackgroundSyncerRunsBelowTheThreadsThatHandItFiles) {
  ASSERT_TRUE(platform::WriteFileAtomicallySyncingSoon(u"\\soon.txt", "soon", 4));
  WaitForFileSyncs();
  int syncers = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    if (name != "file syncer") continue;
    ++syncers;
    const id_t thread = static_cast<id_t>(std::stoul(task.path().filename().string()));
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, thread);
    ASSERT_EQ(errno, 0);
    EXPECT_GT(nice, ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())));
  }
  EXPECT_EQ(syncers, 1);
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

std::vector<std::string> Listing(const char16_t* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(pattern, &fd);
  if (f == INVALID_HANDLE_VALUE) return names;
  do names.push_back(platform::ToUtf8(fd.cFileName));
  while (FindNextFileW(f, &fd));
  FindClose(f);
  return names;
}

// A folder outside the device root, reached through links planted inside it.
class RootLinksTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    outside_ = testing_env::MakeTempFolder("outside");
    std::ofstream(outside_ + "/secret.txt") << "secret";
    std::filesystem::create_directory_symlink(outside_, root_ + "/Windows");
    std::filesystem::create_symlink(outside_ + "/secret.txt", root_ + "/secret.txt");
    std::filesystem::create_symlink("../..", root_ + "/up");  // relative, and still leading out
  }
  void TearDown() override {
    std::filesystem::remove_all(outside_);
    DeviceTest::TearDown();
  }
  std::string outside_;
};

TEST_F(RootLinksTest, NoLinkLeadsAnyFileCallOutsideTheRoot) {
  testing_env::WriteDeviceFile(u"\\taken.txt", "mine");
  std::string data;
  WIN32_FIND_DATAW fd;
  EXPECT_FALSE(platform::WriteFileAtomically(u"\\Windows\\Registry.reg", "x", 1));
  EXPECT_EQ(CreateFileW(u"\\WINDOWS\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\Windows\\secret.txt", GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileW(u"\\secret.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::ReadWholeFile(u"\\secret.txt", data));
  EXPECT_FALSE(platform::ReadWholeFile(u"\\up\\etc\\passwd", data));
  EXPECT_FALSE(CreateDirectoryW(u"\\Windows\\sub", nullptr));
  EXPECT_FALSE(MoveFileW(u"\\Windows\\secret.txt", u"\\taken.txt"));
  EXPECT_FALSE(MoveFileW(u"\\taken.txt", u"\\Windows\\planted.txt"));
  EXPECT_FALSE(DeleteFileW(u"\\Windows\\secret.txt"));
  EXPECT_FALSE(CopyFileW(u"\\secret.txt", u"\\copy.txt", FALSE));
  EXPECT_EQ(GetFileAttributesW(u"\\Windows\\secret.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(FindFirstFileW(u"\\Windows\\*.*", &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(platform::DeviceToHostPath(u"\\Windows\\Registry.reg"), "");
  EXPECT_EQ(platform::DeviceToHostPath(u"\\up"), "");
  EXPECT_LT(platform::OpenDeviceFile(u"\\Windows", O_PATH | O_DIRECTORY), 0);
  // The root's own listing leaves out the links that lead outside it.
  EXPECT_EQ(Listing(u"\\*.*"), std::vector<std::string>{"taken.txt"});
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\taken.txt"), "mine");
  // Nothing outside was read into, changed, made or removed.
  EXPECT_EQ(data, "");
  std::string secret;
  std::getline(std::ifstream(outside_ + "/secret.txt"), secret);
  EXPECT_EQ(secret, "secret");
  size_t count = 0;
  for (auto& e : std::filesystem::directory_iterator(outside_)) (void)e, ++count;
  EXPECT_EQ(count, 1u);
}

// Where the kernel has no openat2, paths are opened by walking them one name
// at a time: no link is followed at all, not even one that stays inside.
TEST_F(RootLinksTest, OpeningByWalkingFollowsNoLinkAndTakesNoOtherWayOut) {
  testing_env::WriteDeviceFile(u"\\Data\\Field.txt", "field");
  std::filesystem::create_directory(root_ + "/Data/Sub");
  std::filesystem::create_directory_symlink("Data", root_ + "/Alias");
  std::filesystem::create_symlink("Field.txt", root_ + "/Data/Link.txt");
  const int root = ::open(root_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(root, 0);
  struct Case {
    const char* rel;
    int flags;
    const char* opens;  // the host name below the root that is opened; null when refused
    int error;
  };
  const Case cases[] = {
      {"Data/Field.txt", O_RDONLY, "Data/Field.txt", 0},
      {"Data/Sub/New.txt", O_WRONLY | O_CREAT | O_EXCL, "Data/Sub/New.txt", 0},
      {"", O_PATH | O_DIRECTORY, "", 0},
      {"Data/Sub", O_RDONLY | O_DIRECTORY, "Data/Sub", 0},
      {"Data/Link.txt", O_PATH | O_NOFOLLOW, "Data/Link.txt", 0},  // the link itself, when asked for
      // Links leading out, whether a folder on the way or the last name.
      {"Windows/secret.txt", O_RDONLY, nullptr, ELOOP},
      {"Windows/planted.txt", O_WRONLY | O_CREAT, nullptr, ELOOP},
      {"Windows", O_PATH | O_DIRECTORY, nullptr, ELOOP},
      {"secret.txt", O_RDONLY, nullptr, ELOOP},
      {"secret.txt", O_PATH, nullptr, ELOOP},
      {"up/etc/passwd", O_RDONLY, nullptr, ELOOP},
      // Links that stay inside.
      {"Alias/Field.txt", O_RDONLY, nullptr, ELOOP},
      {"Alias", O_RDONLY | O_DIRECTORY, nullptr, ELOOP},
      {"Data/Link.txt", O_RDONLY, nullptr, ELOOP},
      {"Data/Link.txt", O_PATH, nullptr, ELOOP},
      {"Data/Link.txt", O_WRONLY | O_CREAT | O_TRUNC, nullptr, ELOOP},
      // Names the path mapping never makes.
      {"..", O_PATH | O_DIRECTORY, nullptr, EXDEV},
      {"Data/../Data/Field.txt", O_RDONLY, nullptr, EXDEV},
      {"Data/Sub/../../..", O_PATH, nullptr, EXDEV},
      {"/etc/passwd", O_RDONLY, nullptr, EXDEV},
      {"Data//Field.txt", O_RDONLY, nullptr, EINVAL},
      {"./Data/Field.txt", O_RDONLY, nullptr, EINVAL},
      {"Data/", O_PATH, nullptr, EINVAL},
      {"Data/.", O_PATH, nullptr, EINVAL},
      // A file where a folder is wanted, a folder where a file is, a missing folder.
      {"Data/Field.txt/x", O_RDONLY, nullptr, ENOTDIR},
      {"Data/Field.txt", O_RDONLY | O_DIRECTORY, nullptr, ENOTDIR},
      {"Data/Sub", O_WRONLY, nullptr, EISDIR},
      {"Data/Sub", O_WRONLY | O_CREAT, nullptr, EISDIR},
      {"Data/Missing/New.txt", O_WRONLY | O_CREAT, nullptr, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rel) + " flags " + std::to_string(c.flags));
    errno = 0;
    const int fd = platform::detail::OpenBeneathByWalk(root, c.rel, c.flags, 0640);
    if (!c.opens) {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(errno, c.error) << std::strerror(errno);
      if (fd >= 0) ::close(fd);
      continue;
    }
    ASSERT_GE(fd, 0) << std::strerror(errno);
    struct stat opened, wanted;
    ASSERT_EQ(::fstat(fd, &opened), 0);
    ASSERT_EQ(::lstat((root_ + "/" + c.opens).c_str(), &wanted), 0);
    EXPECT_EQ(opened.st_ino, wanted.st_ino);
    EXPECT_EQ(opened.st_dev, wanted.st_dev);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    ::close(fd);
  }
  ::close(root);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat created;
  ASSERT_EQ(::stat((root_ + "/Data/Sub/New.txt").c_str(), &created), 0);
  EXPECT_EQ(created.st_mode & 07777, 0640 & ~mask);  // the mode given
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\Field.txt"), "field");  // not emptied through its link
  size_t count = 0;
  for (auto& e : std::filesystem::directory_iterator(outside_)) (void)e, ++count;
  EXPECT_EQ(count, 1u);
}

TEST_F(FilesTest, LinksThatStayInsideTheRootWork) {
  testing_env::WriteDeviceFile(u"\\Data\\Field.txt", "field");
  std::filesystem::create_directory_symlink("Data", root_ + "/Alias");
  std::filesystem::create_symlink("../Data/Field.txt", root_ + "/Data/Link.txt");
  std::filesystem::create_symlink(root_ + "/Data/Field.txt", root_ + "/Data/Absolute.txt");  // absolute, inside
  std::string data;
  EXPECT_TRUE(platform::ReadWholeFile(u"\\alias\\field.txt", data));
  EXPECT_EQ(data, "field");
  for (const char16_t* link : {u"\\Data\\Link.txt", u"\\Data\\absolute.txt"}) {
    data.clear();
    EXPECT_TRUE(platform::ReadWholeFile(link, data));
    EXPECT_EQ(data, "field");
  }
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\Alias\\New.txt", "new", 3));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\New.txt"), "new");
  EXPECT_EQ(Listing(u"\\Alias\\*.txt"), (std::vector<std::string>{"Absolute.txt", "Field.txt", "Link.txt", "New.txt"}));
}

TEST_F(FilesTest, PathsWithANulAreRefused) {
  const CString climbing(std::u16string(u"\\..\0x", 5));
  std::string data;
  EXPECT_EQ(platform::DeviceToHostPath(climbing.view()), "");
  EXPECT_FALSE(platform::ReadWholeFile(climbing, data));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(platform::WriteFileAtomically(climbing, "x", 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

TEST_F(FilesTest, FifosAndOtherSpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((root_ + "/pipe").c_str(), 0600), 0);
  std::string data;
  EXPECT_FALSE(platform::ReadWholeFile(u"\\pipe", data));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  for (DWORD access : {GENERIC_READ, GENERIC_WRITE}) {
    EXPECT_EQ(CreateFileW(u"\\pipe", access, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
}

// A file read through a window: steps of every size, across the window's
// pieces, give the file's bytes in order; a request past the end is refused
// without taking memory for it, and the bytes before it can still be read.
TEST_F(FilesTest, AWindowGivesTheFileInOrderWhateverItsSteps) {
  std::string bytes(700 * 1024 + 13, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
  testing_env::WriteDeviceFile(u"\\big.bin", bytes);
  struct Case {
    const char* name;
    std::vector<size_t> steps;  // repeated to the end
  } cases[] = {
      {"small steps", {8, 376, 1}},
      {"a step wider than the window", {100, 600 * 1024}},
      {"the whole file at once", {bytes.size()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::CFileWindow in;
    ASSERT_TRUE(in.Open(u"\\big.bin"));
    std::string got;
    for (size_t k = 0; got.size() < bytes.size(); ++k) {
      const size_t step = std::min(c.steps[k % c.steps.size()], bytes.size() - got.size());
      ASSERT_TRUE(in.Ensure(step)) << got.size();
      ASSERT_GE(in.Available(), step);
      EXPECT_EQ(in.Offset(), got.size());
      got.append(in.Data(), step);
      in.Consume(step);
    }
    EXPECT_TRUE(got == bytes);
    EXPECT_FALSE(in.Ensure(1));
    EXPECT_FALSE(in.Failed());
  }
  platform::CFileWindow in;
  ASSERT_TRUE(in.Open(u"\\big.bin"));
  ASSERT_TRUE(in.Ensure(10));
  in.Consume(10);
  EXPECT_FALSE(in.Ensure(std::size_t{1} << 40));  // far past the end
  EXPECT_FALSE(in.Failed());
  ASSERT_TRUE(in.Ensure(bytes.size() - 10));
  EXPECT_EQ(std::string(in.Data(), 5), bytes.substr(10, 5));
  EXPECT_FALSE(in.Open(u"\\missing.bin"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, AtomicSavesKeepTheModeAndFitLongNames) {
  testing_env::WriteDeviceFile(u"\\private.txt", "old");
  ::chmod((root_ + "/private.txt").c_str(), 0600);
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\private.txt", "new", 3));
  struct stat st;
  ASSERT_EQ(::stat((root_ + "/private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\fresh.txt", "x", 1));
  ASSERT_EQ(::stat((root_ + "/fresh.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Names up to the host's limit save, in one byte and in two-byte characters.
  for (const std::u16string& name : {std::u16string(250, u'a'), std::u16string(255, u'b'), std::u16string(127, u'\u00e9')}) {
    const CString path = CString(u"\\") + CString(name);
    EXPECT_TRUE(platform::WriteFileAtomically(path, "long", 4)) << name.size();
    EXPECT_EQ(testing_env::ReadDeviceFile(path), "long");
  }
}

// A save cut short (the process killed between writing and renaming)
// leaves a temporary of its file.
void CutSave(const CString& path, const char* text) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    platform::CAtomicFile file;
    const bool ok = file.Open(path) && file.Write(text, std::strlen(text));
    _exit(ok ? 0 : 1);  // no destructor runs: the temporary stays
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(FilesTest, TemporariesOfCutSavesAreCleanedAndOnlyTheProgramsAreHidden) {
  testing_env::WriteDeviceFile(u"\\Jobs\\job.xml", "saved");
  testing_env::WriteDeviceFile(u"\\Jobs\\notes.tmp-abcdef", "the user's own");
  const std::string folder = root_ + "/Jobs/";
  auto temporaries = [](const std::string& in) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(in))
      if (platform::IsTemporaryFileName(e.path().filename().string())) names.push_back(e.path().filename().string());
    return names;
  };
  // Saves cut short, of this file and of another.
  for (int i = 0; i < 3; ++i) CutSave(u"\\Jobs\\job.xml", "cut");
  CutSave(u"\\Jobs\\other.xml", "cut");
  std::vector<std::string> left = temporaries(folder);
  std::sort(left.begin(), left.end());
  ASSERT_EQ(left.size(), 2u) << "each save takes the place of what the last cut one left";
  EXPECT_EQ(left[0].rfind("job.xml.tmp-", 0), 0u) << left[0];
  EXPECT_EQ(left[1].rfind("other.xml.tmp-", 0), 0u) << left[1];
  EXPECT_FALSE(platform::IsTemporaryFileName("notes.tmp-abcdef"));
  const std::string random = platform::MakeTemporaryFileName("job.xml");
  EXPECT_FALSE(platform::IsTemporaryFileName(random.substr(0, random.size() - 1) + (random.back() == 'a' ? "b" : "a")));
  EXPECT_EQ(Listing(u"\\Jobs\\*.*"), (std::vector<std::string>{"job.xml", "notes.tmp-abcdef"}));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Jobs\\job.xml"), "saved");

  // Saving a file clears what its cut saves left, and no other file's; a
  // save in progress holds its own temporary, and no cleaning touches it.
  platform::CAtomicFile inProgress;
  ASSERT_TRUE(inProgress.Open(u"\\Jobs\\other.xml"));
  EXPECT_EQ(temporaries(folder).size(), 2u);
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\Jobs\\job.xml", "again", 5));
  EXPECT_EQ(temporaries(folder).size(), 1u);
  // Saves of one file at once each take a temporary of their own.
  {
    std::vector<std::unique_ptr<platform::CAtomicFile>> saves;
    for (int i = 0; i < 6; ++i) {
      saves.push_back(std::make_unique<platform::CAtomicFile>());
      ASSERT_TRUE(saves.back()->Open(u"\\Jobs\\job.xml")) << i;
      ASSERT_TRUE(saves.back()->Write("n", 1));
    }
    EXPECT_EQ(temporaries(folder).size(), 7u);
    EXPECT_TRUE(saves.back()->Commit());
  }
  EXPECT_EQ(temporaries(folder).size(), 1u);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Jobs\\job.xml"), "n");

  // The start-up sweep: every left-over of the folder and of its subfolders
  // (as deep as asked), whoever's save it was, but the one in progress; a
  // link to a folder elsewhere is not followed.
  std::ofstream(folder + platform::MakeTemporaryFileName("third.xml")) << "cut";
  testing_env::MakeDeviceFolder(u"\\Jobs\\Field 1\\Layers\\Deep");
  testing_env::MakeDeviceFolder(u"\\Elsewhere");
  CutSave(u"\\Jobs\\Field 1\\Layers\\boundary.dbf", "cut");
  CutSave(u"\\Jobs\\Field 1\\Layers\\Deep\\a.shp", "cut");
  CutSave(u"\\Elsewhere\\kept.xml", "cut");
  std::filesystem::create_directory_symlink(root_ + "/Elsewhere", folder + "Field 1/Link");
  platform::RemoveStaleTemporaryFiles(u"\\Jobs", 2);
  EXPECT_EQ(temporaries(folder).size(), 1u);
  EXPECT_TRUE(temporaries(folder + "Field 1/Layers").empty());
  EXPECT_EQ(temporaries(folder + "Field 1/Layers/Deep").size(), 1u) << "below the depth asked";
  platform::RemoveStaleTemporaryFiles(u"\\Jobs", 8);
  EXPECT_TRUE(temporaries(folder + "Field 1/Layers/Deep").empty());
  EXPECT_EQ(temporaries(root_ + "/Elsewhere").size(), 1u);
  EXPECT_TRUE(inProgress.Write("done", 4));
  EXPECT_TRUE(inProgress.Commit());
  EXPECT_TRUE(temporaries(folder).empty());
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Jobs\\other.xml"), "done");
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Jobs\\notes.tmp-abcdef"), "the user's own");
}

// Runs the step in another process and waits for it to end.
void InAnotherProcess(const std::function<void()>& step) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    step();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A name that differs only in case finds the file in a folder of a few names
// and in one of many (whose names the lookups keep), whatever changed the
// folder between the lookups: this process or another one.
TEST_F(FilesTest, NamesAreFoundWithoutRegardToCaseWhateverChangesTheFolder) {
  for (const int files : {3, 600}) {
    SCOPED_TRACE(files);
    const std::string host = root_ + "/Crowd" + std::to_string(files);
    const CString device = FormatString(u"\\Crowd%d\\", files);
    std::filesystem::create_directories(host);
    auto fill = [&](const char* stem) {
      for (int i = 0; i < files; ++i) std::ofstream(host + "/" + stem + std::to_string(i) + ".dat");
    };
    fill("f");
    // The crowded folder's names are kept from the start, as after the
    // start-up sweep; the few files' folder is read by each lookup.
    platform::RemoveStaleTemporaryFiles(device);
    auto touch = [&](const std::string& name) { std::ofstream(host + "/" + name); };
    // The host name a device name leads to ("" standing for: as written, not there).
    auto found = [&](const char16_t* name) {
      const std::string path = platform::DeviceToHostPath((device + name).view());
      const std::string leaf = path.substr(path.rfind('/') + 1);
      return std::filesystem::exists(path) ? leaf : std::string();
    };
    struct Case {
      const char* change;
      std::function<void()> step;
      const char16_t* name;
      std::string expected;
    };
    const Case cases[] = {
        {"none", [] {}, u"f1.dat", "f1.dat"},
        {"none", [] {}, u"F1.DAT", "f1.dat"},
        {"none", [] {}, u"nothing.dat", ""},
        {"made here", [&] { ASSERT_TRUE(platform::WriteFileAtomically(device + u"Here.Txt", "x", 1)); }, u"HERE.TXT",
         "Here.Txt"},
        {"made by another process", [&] { InAnotherProcess([&] { touch("Other.Dat"); }); }, u"other.dat",
         "Other.Dat"},
        {"made outside ASCII by another process", [&] { InAnotherProcess([&] { touch("\xC3\x9C" "berfeld.dat"); }); },
         u"\u00FC" u"BERFELD.DAT", "\xC3\x9C" "berfeld.dat"},
        {"removed by another process", [&] { InAnotherProcess([&] { std::filesystem::remove(host + "/Other.Dat"); }); },
         u"OTHER.DAT", ""},
        {"renamed by another process",
         [&] { InAnotherProcess([&] { std::filesystem::rename(host + "/f2.dat", host + "/Moved.DAT"); }); },
         u"moved.dat", "Moved.DAT"},
        {"renamed by another process", [] {}, u"F2.dat", ""},
        {"removed here", [&] { ASSERT_TRUE(DeleteFileW((device + u"here.txt").GetString())); }, u"Here.txt", ""},
        {"made anew after its removal", [&] { InAnotherProcess([&] { touch("HERE.txt"); }); }, u"here.TXT",
         "HERE.txt"},
        {"the folder made anew by another process",
         [&] {
           InAnotherProcess([&] {
             std::filesystem::remove_all(host);
             std::filesystem::create_directories(host);
             fill("g");
           });
         },
         u"G1.Dat", "g1.dat"},
        {"the folder made anew by another process", [] {}, u"f1.dat", ""},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.change);
      c.step();
      EXPECT_EQ(found(c.name), c.expected) << platform::ToUtf8(c.name);
    }
    // Two names that differ only in case: the first the folder lists is found.
    InAnotherProcess([&] { touch("Twin.txt"), touch("TWIN.txt"); });
    std::string first;
    for (const auto& entry : std::filesystem::directory_iterator(host)) {
      const std::string name = entry.path().filename().string();
      if (first.empty() && (name == "Twin.txt" || name == "TWIN.txt")) first = name;
    }
    EXPECT_EQ(found(u"twin.TXT"), first);
  }
}

// A crowded folder that the start-up sweep read has its names kept by that
// read: no lookup reads the folder again on the calling thread, whether the
// name is new, made by another process (in another case too), removed, or
// one of thousands made and removed since, and none waits for another thread
// to read it (in a process of its own, every thread the platform starts is
// held at its start). Only a name there in another case since before the
// sweep is looked up in the folder itself.
TEST_F(FilesTest, ACrowdedFolderTheSweepReadIsNotReadByItsLookups) {
  const std::string host = root_ + "/Logs";
  std::filesystem::create_directories(host);
  for (int i = 0; i < 600; ++i) std::ofstream(host + "/Day" + std::to_string(i) + ".vgp");
  std::ofstream(host + "/\xC3\x84rger.vgp");  // outside ASCII
  platform::faults::SetLateStartHold(60000);
  platform::faults::Arm(platform::faults::Kind::kThreadStartLate, 1, true);
  platform::RemoveStaleTemporaryFiles(u"\\Logs");
  const long sweepReads = platform::FolderReadsOfThisThread();

  InAnotherProcess([&] {
    std::ofstream(host + "/Placed.VGP");
    std::ofstream(host + "/Other.vgp");
    std::filesystem::remove(host + "/Day3.vgp");
  });
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\Logs\\New.vgp", "x", 1));
  const std::pair<const char16_t*, std::string> lookups[] = {
      {u"\\Logs\\placed.vgp", "Placed.VGP"}, {u"\\Logs\\Other.vgp", "Other.vgp"},
      {u"\\Logs\\new.VGP", "New.vgp"},       {u"\\Logs\\gone.vgp", ""},
      {u"\\Logs\\day3.VGP", ""},             {u"\\Logs\\Day3.vgp", ""},
  };
  auto found = [](const char16_t* path) {
    const std::string where = platform::DeviceToHostPath(path);
    return std::filesystem::exists(where) ? where.substr(where.rfind('/') + 1) : std::string();
  };
  for (const auto& [path, expected] : lookups) EXPECT_EQ(found(path), expected) << platform::ToUtf8(path);

  // Thousands made and removed since the sweep, by another process.
  InAnotherProcess([&] {
    for (int i = 0; i < 5000; ++i) std::ofstream(host + "/Made" + std::to_string(i) + ".vsn");
    for (int i = 0; i < 5000; i += 2) std::filesystem::remove(host + "/Made" + std::to_string(i) + ".vsn");
    for (int i = 0; i < 300; ++i) std::filesystem::remove(host + "/Day" + std::to_string(i) + ".vgp");
  });
  EXPECT_EQ(found(u"\\Logs\\Made10.vsn"), "");

  EXPECT_EQ(found(u"\\Logs\\day10.vgp"), "");
  EXPECT_EQ(found(u"\\Logs\\DAY7.VGP"), "");
  EXPECT_TRUE(platform::WriteFileAtomically(u"\\Logs\\Later.vgp", "x", 1));
  EXPECT_EQ(found(u"\\Logs\\LATER.vgp"), "Later.vgp");
  EXPECT_EQ(platform::FolderReadsOfThisThread(), sweepReads) << "a lookup read the crowded folder";

  // There in another case: the folder itself tells the spelling.
  EXPECT_EQ(found(u"\\Logs\\DAY307.VGP"), "Day307.vgp");
  EXPECT_EQ(found(u"\\Logs\\made11.VSN"), "Made11.vsn");
  EXPECT_EQ(found(u"\\Logs\\\u00E4RGER.vgp"), "\xC3\x84rger.vgp");
}

// A pass apart over a folder is done before anyone reaches into that folder:
// a lookup of a path in it (in another case) made while the pass's thread is
// held at its start finds what the pass made; past its bound the wait ends
// and says so. With no thread to be had, the pass runs on the calling thread
// before the call returns.
TEST_F(FilesTest, AFolderPassApartIsDoneBeforeAnyoneReachesItsFolder) {
  std::filesystem::create_directories(root_ + "/Docs");
  const std::string made = root_ + "/Docs/made.txt";
  std::thread::id passThread;
  std::atomic<int> passes{0};
  const auto pass = [&] {
    passThread = std::this_thread::get_id();
    std::ofstream(made) << "made";
    passes.fetch_add(1, std::memory_order_release);
  };
  const auto exists = [](const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; };

  // Held for a while at its start: the lookup waits for the pass to run.
  platform::faults::SetLateStartHold(300);
  platform::faults::Arm(platform::faults::Kind::kThreadStartLate, 1);
  platform::RunFolderPassApart(u"\\Docs", pass, std::chrono::minutes(1));
  EXPECT_TRUE(exists(u"\\DOCS\\Made.txt")) << "the folder was reached before its pass ran";
  EXPECT_TRUE(platform::EndFolderPassApart());
  EXPECT_NE(passThread, std::this_thread::get_id());

  // Held past the wait's bound: the lookup goes on, and says why.
  std::filesystem::remove(made);
  platform::faults::SetLateStartHold(60000);
  platform::faults::Arm(platform::faults::Kind::kThreadStartLate, 1);
  platform::RunFolderPassApart(u"\\Docs", pass, std::chrono::milliseconds(50));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(exists(u"\\Docs\\made.txt"));
  EXPECT_FALSE(exists(u"\\Docs\\made.txt"));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("start-up pass over \\Docs did not end"), std::string::npos) << said;
  EXPECT_EQ(said.find("did not end", said.find("did not end") + 1), std::string::npos) << "said twice: " << said;
  platform::faults::ReleaseLateStarts();
  while (passes.load(std::memory_order_acquire) < 2) std::this_thread::yield();
  platform::EndFolderPassApart();
  for (int i = 0; i < 2; ++i) {
    // No thread: the pass runs here (and a second pass then finds no earlier
    // one to wait for).
    std::filesystem::remove(made);
    platform::faults::Arm(platform::faults::Kind::kThreadStart, 1);
    platform::RunFolderPassApart(u"\\Docs", pass, std::chrono::minutes(1));
    EXPECT_EQ(passThread, std::this_thread::get_id());
    EXPECT_TRUE(std::filesystem::exists(made));
    EXPECT_TRUE(platform::EndFolderPassApart());
  }
}

}  // namespace

// The names-only listing: each entry's name and whether it is a folder, a
// link to a folder elsewhere not taken for one, temporaries of saves left
// out; a folder that cannot be read (missing, or its listing failing) gives
// false and no names.
TEST_F(FilesTest, ListFolderNamesGivesNamesAndFoldersWithoutFollowingLinks) {
  testing_env::MakeDeviceFolder(u"\\Jobs\\Completed");
  testing_env::MakeDeviceFolder(u"\\Elsewhere");
  const std::string folder = root_ + "/Jobs/";
  std::ofstream(folder + "job.vop") << "x";
  std::ofstream(folder + platform::MakeTemporaryFileName("job.vop")) << "cut";
  std::filesystem::create_directory_symlink(root_ + "/Elsewhere", folder + "Link");
  std::vector<platform::FolderName> entries;
  ASSERT_TRUE(platform::ListFolderNames(u"\\jobs", entries));
  std::map<std::string, bool> got;
  for (const platform::FolderName& e : entries) got[e.name] = e.folder;
  EXPECT_EQ(got, (std::map<std::string, bool>{{"Completed", true}, {"Link", false}, {"job.vop", false}}));

  EXPECT_FALSE(platform::ListFolderNames(u"\\Missing", entries));
  EXPECT_TRUE(entries.empty());
  platform::faults::Arm(platform::faults::Kind::kFolderList, 1);
  EXPECT_FALSE(platform::ListFolderNames(u"\\Jobs", entries));
  platform::faults::Disarm();
  EXPECT_TRUE(entries.empty());
  EXPECT_NE(GetLastError(), 0u);
}

// A visit that sweeps reads the folder once: it sees what a visit sees (the
// temporaries of saves left out) and, once the names are read, removes the
// temporaries that cut saves left, as the sweep does, but not one a save in
// progress holds nor a user's file that only looks like one. A plain visit
// removes nothing. The folder is crowded, so that its read keeps its names.
TEST_F(FilesTest, AVisitThatSweepsRemovesWhatCutSavesLeftInTheSameRead) {
  const std::string folder = root_ + "/Logs/";
  testing_env::MakeDeviceFolder(u"\\Logs\\Sub");
  for (int i = 0; i < 600; ++i) std::ofstream(folder + "Day" + std::to_string(i) + ".vgp");
  std::ofstream(folder + "notes.tmp-abcdef") << "the user's own";
  auto temporaries = [&] {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (platform::IsTemporaryFileName(e.path().filename().string())) names.insert(e.path().filename().string());
    return names;
  };
  for (const auto how : {platform::FolderVisit::kNames, platform::FolderVisit::kSweepTemporaries}) {
    const bool sweeps = how == platform::FolderVisit::kSweepTemporaries;
    SCOPED_TRACE(sweeps ? "sweeping" : "names only");
    CutSave(u"\\Logs\\Day1.vgp", "cut");
    CutSave(u"\\Logs\\Day2.vgp", "cut");
    platform::CAtomicFile inProgress;
    ASSERT_TRUE(inProgress.Open(u"\\Logs\\Day3.vgp"));
    ASSERT_TRUE(inProgress.Write("n", 1));
    const std::set<std::string> before = temporaries();
    ASSERT_EQ(before.size(), 3u);

    const long reads = platform::FolderReadsOfThisThread();
    std::map<std::string, bool> seen;
    ASSERT_TRUE(platform::VisitFolderNames(
        u"\\Logs", [&](std::string_view name, bool isFolder) { seen[std::string(name)] = isFolder; }, how));
    EXPECT_EQ(platform::FolderReadsOfThisThread() - reads, 1);
    EXPECT_EQ(seen.size(), 602u);
    EXPECT_TRUE(seen.at("Sub"));
    EXPECT_FALSE(seen.at("notes.tmp-abcdef"));
    for (const std::string& name : before) EXPECT_EQ(seen.count(name), 0u) << name;

    const std::set<std::string> after = temporaries();
    if (sweeps) {
      ASSERT_EQ(after.size(), 1u);
      EXPECT_EQ(after.begin()->rfind("Day3.vgp.tmp-", 0), 0u) << *after.begin();
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(inProgress.Commit());
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\Day3.vgp"), "n");
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\notes.tmp-abcdef"), "the user's own");
  }
}
