/*
 * Tests the FTP layer in three steps: the parser for single listing lines, the argument checks on
 * handles, and whole sessions against a test server on 127.0.0.1. The fixture starts the server,
 * notes how many internet handles are open and opens a session; each test connects through it and
 * checks results both through the API and straight on disk. Two directories hold the data: root_
 * for the local side and the server's pub() for what a client sees as /pub. The handle count is
 * compared again at teardown, so a handle that outlives its session fails the test.
 */
#include "platform/ftp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <fstream>
#include <thread>

#include "platform/clock.h"
#include "platform/cstring.h"
#include "testing/ftp_test_server.h"
#include "testing/test_env.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with expected text fails
// without a separate check that the file exists.
std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The stream is closed when the function returns, so the next call already sees the complete file.
// Binary mode keeps the line ends exactly as given.
void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Every byte value, line ends of both kinds and a length that spans many blocks.
std::string BinaryPayload(size_t size) {
  std::string s;
  s.reserve(size);
  // The fixed start value makes the bytes repeatable: the same size gives the same payload, and a
  // shorter payload is the beginning of a longer one.
  unsigned x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    // Bits 16 to 23 are used because the low bits of such a generator repeat after short cycles;
    // the lowest one merely alternates.
    s.push_back(static_cast<char>(x >> 16));
    if (s.size() % 1000 == 0) s += "\r\n\n\r";
  }
  // The added line ends can overshoot. For 300000 the last byte pushed makes the size a multiple
  // of 1000, four more bytes follow, and 300004 is cut back to 300000.
  s.resize(size);
  return s;
}

// cmp exits with 0 only when the contents are identical, so a missing file counts as different.
// The single quotes let a path hold spaces, but not a single quote.
bool SameFile(const std::string& a, const std::string& b) {
  return testing_env::RunCommand("cmp '" + a + "' '" + b + "'") == 0;
}

std::string Name(const WIN32_FIND_DATAW& d) { return platform::ToUtf8(d.cFileName); }

// Seconds and milliseconds stay zero from the initialiser, which suits listing lines, as these
// give minutes at best.
std::int64_t UtcOf(int y, int mo, int d, int h, int mi) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(y);
  st.wMonth = static_cast<WORD>(mo);
  st.wDay = static_cast<WORD>(d);
  st.wHour = static_cast<WORD>(h);
  st.wMinute = static_cast<WORD>(mi);
  return platform::FieldsToUtc(st);
}

std::int64_t WriteTime(const WIN32_FIND_DATAW& d) {
  // The two halves form a count of 100 nanosecond ticks since 1601. Dividing gives seconds, and
  // the subtraction removes the seconds between 1601 and 1970: 116444736000000000 ticks become
  // 11644473600 seconds and then Unix time 0.
  std::uint64_t v = (static_cast<std::uint64_t>(d.ftLastWriteTime.dwHighDateTime) << 32) | d.ftLastWriteTime.dwLowDateTime;
  return static_cast<std::int64_t>(v / 10000000ULL) - 11644473600LL;
}

TEST(FtpListLine, ReadsUnixAndDosListings) {
  // Lines without a year are dated against this moment. Seen from 10 March 2024, "Dec 14" and "Apr
  // 11" would lie well ahead and so belong to 2023, while "Mar 11" is only a day ahead and stays
  // in 2024.
  const std::int64_t now = UtcOf(2024, 3, 10, 12, 0);
  // The rows also fix some finer rules: a directory reports size 0 whatever its line says, a link
  // loses its " -> target" part, the group column may be absent, and just one space separates the
  // time from a Unix name, so a second one belongs to the name. The two-digit year 99 means 1999,
  // but 23 means 2023.
  struct Case {
    const char* line;
    const char* name;
    bool directory;
    std::uint64_t size;
    std::int64_t when;
  } cases[] = {
      {"-rw-r--r--    1 0        0            6 Mar 09 13:35 a.txt", "a.txt", false, 6, UtcOf(2024, 3, 9, 13, 35)},
      {"drwxrwxrwx    2 0        0         4096 Dec 14 13:35 pub", "pub", true, 0, UtcOf(2023, 12, 14, 13, 35)},
      {"-rw-r--r-- 1 owner 1234 Jan  5  2019 no group.zip", "no group.zip", false, 1234, UtcOf(2019, 1, 5, 0, 0)},
      {"lrwxrwxrwx 1 a b 7 Mar 01 09:00 link -> target", "link", false, 7, UtcOf(2024, 3, 1, 9, 0)},
      {"-rw-r--r-- 1 a b 5000000000 Mar 11 08:00 big.bin", "big.bin", false, 5000000000ULL,
       UtcOf(2024, 3, 11, 8, 0)},  // tomorrow is still this year
      {"-rw-r--r-- 1 a b 1 Apr 11 08:00 old.txt", "old.txt", false, 1, UtcOf(2023, 4, 11, 8, 0)},
      {"-rw-r--r-- 1 a b 3 Mar 09 13:35  leading space", " leading space", false, 3, UtcOf(2024, 3, 9, 13, 35)},
      {"-rw-r--r-- 1 a b 3 Mar 09 13:35 Feld_\xc3\xa4.zip\r\n", "Feld_\xc3\xa4.zip", false, 3, UtcOf(2024, 3, 9, 13, 35)},
      {"12-14-23  01:35PM       <DIR>          Field Data", "Field Data", true, 0, UtcOf(2023, 12, 14, 13, 35)},
      {"03-01-2024  12:05AM                 1234 job.zip", "job.zip", false, 1234, UtcOf(2024, 3, 1, 0, 5)},
      {"03-01-99  17:45                 77 y2k.txt", "y2k.txt", false, 77, UtcOf(1999, 3, 1, 17, 45)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    WIN32_FIND_DATAW d;
    ASSERT_TRUE(platform::ParseFtpListLine(c.line, now, d));
    EXPECT_EQ(Name(d), c.name);
    EXPECT_EQ(d.dwFileAttributes, c.directory ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL);
    // The size is split over two 32-bit fields, so both must be joined: 5000000000 is 1 in the
    // high half and 705032704 in the low half.
    EXPECT_EQ((static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow, c.size);
    EXPECT_EQ(WriteTime(d), c.when);
  }
}

TEST(FtpListLine, NamesThatAreNotPlainAreSkipped) {
  const std::int64_t now = UtcOf(2024, 3, 10, 12, 0);
  WIN32_FIND_DATAW d;
  // Each of these names would lead somewhere else when joined to a folder, by a slash, a backslash
  // or a drive letter with a colon. The lines are otherwise well formed, so the name alone must
  // cause the refusal.
  for (const char* line : {"-rw-r--r-- 1 u g 5 Jan 01 2020 ../../Windows/Registry.reg",
                           "-rw-r--r-- 1 u g 5 Jan 01 2020 /etc/passwd", "-rw-r--r-- 1 u g 5 Jan 01 2020 a\\b.txt",
                           "01-01-20  01:35PM                5 C:boot.ini", "01-01-20  01:35PM       <DIR>          ..\\up"})
    EXPECT_FALSE(platform::ParseFtpListLine(line, now, d)) << line;
  // A colon alone is no reason to refuse a name: here it follows a whole word, not a single letter
  // as in "C:".
  EXPECT_TRUE(platform::ParseFtpListLine("-rw-r--r-- 1 u g 5 Jan 01 2020 notes: a b.txt", now, d));
}

TEST(FtpListLine, IgnoresLinesThatNameNoEntry) {
  // Each row breaks one thing: no entry at all, the two dot folders, an unknown month, a size that
  // is no number, a missing name, month 13, or hour 13 together with PM.
  const char* lines[] = {
      "", "total 12", "drwxr-xr-x 2 a b 4096 Mar 09 13:35 .", "drwxr-xr-x 2 a b 4096 Mar 09 13:35 ..",
      "-rw-r--r-- 1 a b 6 Foo 09 13:35 x", "-rw-r--r-- 1 a b six Mar 09 13:35 x", "-rw-r--r-- 1 a b 6 Mar 09 13:35",
      "13-45-23  01:35PM  12 badmonth", "12-14-23  13:35PM  12 badhour", "hello world this is not a listing",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    WIN32_FIND_DATAW d;
    EXPECT_FALSE(platform::ParseFtpListLine(line, UtcOf(2024, 3, 10, 0, 0), d));
  }
}

TEST(FtpHandles, BadArgumentsFailWithoutHandles) {
  // The count is compared again at the end, so a failed call that still registered a handle would
  // show up there.
  size_t before = platform::OpenInternetHandleCount();
  EXPECT_EQ(InternetOpenW(u"x", 99, nullptr, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(InternetOpenW(u"x", INTERNET_OPEN_TYPE_PROXY, nullptr, nullptr, 0), nullptr);
  HINTERNET s = InternetOpenW(u"Test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
  ASSERT_NE(s, nullptr);
  // Host names that would change the address the connection goes to.
  for (const char16_t* host : {u"evil.example/x", u"user@host", u"a b", u"h\r\nUSER x", u""}) {
    EXPECT_EQ(InternetConnectW(s, host, 21, nullptr, nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0), nullptr);
  }
  // An error about the parameter, not about the connection, shows that the line break was caught
  // among the arguments. That is why this test needs no server on port 21.
  EXPECT_EQ(InternetConnectW(s, u"127.0.0.1", 21, u"a\r\nDELE x", u"p", INTERNET_SERVICE_FTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  WIN32_FIND_DATAW d;
  EXPECT_EQ(FtpFindFirstFileW(s, u"*", &d, 0, 0), nullptr);  // a session is no connection
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
  EXPECT_TRUE(InternetCloseHandle(s));
  // The handle is used after its close on purpose: a second close and any later call must both
  // turn the old value away.
  EXPECT_FALSE(InternetCloseHandle(s));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(FtpDeleteFileW(s, u"a"));
  EXPECT_EQ(platform::OpenInternetHandleCount(), before);
}

// Gives each test a running server and an open session. A fatal failure in SetUp skips the test
// body but still runs TearDown, which therefore has to cope with a session that was never opened.
class FtpServerTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_TRUE(server_.Start()) << server_.error();
    // Taken before the session is opened, so the count returns to this value only once the session
    // itself is closed too.
    baseline_ = platform::OpenInternetHandleCount();
    session_ = InternetOpenW(u"Test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    ASSERT_NE(session_, nullptr);
  }
  void TearDown() override {
    // The session is closed before the count is checked and before the server stops. A test that
    // closed it already must have set session_ to null, or it would be closed twice.
    if (session_) InternetCloseHandle(session_);
    EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
    server_.Stop();
    DeviceTest::TearDown();
  }
  // The port is read anew on each call, so this also works after a test has restarted the server.
  // A failed login or connection gives null, which the caller has to check.
  HINTERNET Connect(const char16_t* user = nullptr, const char16_t* password = nullptr) {
    return InternetConnectW(session_, u"127.0.0.1", static_cast<INTERNET_PORT>(server_.port()), user, password,
                            INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
  }
  std::string Local(const char* name) { return root_ + "/" + name; }
  static CString Dev(const char* name) { return CString(u"\\") + platform::FromUtf8(name); }
  std::string CurrentDir(HINTERNET c) {
    char16_t buf[MAX_PATH];
    // The length goes in as the room in the buffer, counted in characters, not bytes.
    DWORD len = MAX_PATH;
    // The "?" cannot be mistaken for a result, since the directories expected in these tests begin
    // with a slash.
    if (!FtpGetCurrentDirectoryW(c, buf, &len)) return "?";
    return platform::ToUtf8(buf);
  }

  testing_env::FtpTestServer server_;
  HINTERNET session_ = nullptr;
  size_t baseline_ = 0;
};

TEST_F(FtpServerTest, BinaryFilesTravelBothWaysUnchanged) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr) << platform::ToUtf8(platform::FtpLastResponse());
  EXPECT_EQ(CurrentDir(c), "/");
  WriteHost(Local("up.bin"), BinaryPayload(300000));
  ASSERT_TRUE(FtpPutFileW(c, Dev("up.bin"), u"/pub/data.bin", FTP_TRANSFER_TYPE_BINARY | INTERNET_FLAG_RELOAD, 0))
      << platform::ToUtf8(platform::FtpLastResponse());
  EXPECT_TRUE(SameFile(Local("up.bin"), server_.pub() + "/data.bin"));

  // The remote path has no leading slash and resolves against the current directory, which was
  // just seen to be "/".
  ASSERT_TRUE(FtpGetFileW(c, u"pub/data.bin", Dev("down.bin"), FALSE, FILE_ATTRIBUTE_NORMAL,
                          FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_TRUE(SameFile(Local("up.bin"), Local("down.bin")));

  // An empty file, and a name outside ASCII.
  WriteHost(Local("empty.txt"), "");
  ASSERT_TRUE(FtpPutFileW(c, Dev("empty.txt"), u"/pub/Feld_\u00e4.txt", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_TRUE(SameFile(Local("empty.txt"), server_.pub() + "/Feld_\xc3\xa4.txt"));
  ASSERT_TRUE(FtpGetFileW(c, u"/pub/Feld_\u00e4.txt", Dev("empty2.txt"), FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_TRUE(SameFile(Local("empty.txt"), Local("empty2.txt")));
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, DirectoriesAndListings) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(FtpCreateDirectoryW(c, u"pub/jobs"));
  EXPECT_TRUE(std::filesystem::is_directory(server_.pub() + "/jobs"));
  EXPECT_FALSE(FtpCreateDirectoryW(c, u"pub/jobs"));  // exists already
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);

  ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"pub/jobs"));
  EXPECT_EQ(CurrentDir(c), "/pub/jobs");
  // Written straight into the server's directory, so the listing is tested without relying on
  // uploads.
  WriteHost(server_.pub() + "/jobs/a.zip", "12345");
  WriteHost(server_.pub() + "/jobs/B.ZIP", "1");
  WriteHost(server_.pub() + "/jobs/notes.txt", "x");
  ASSERT_TRUE(FtpCreateDirectoryW(c, u"sub.zip"));  // relative to the current directory

  WIN32_FIND_DATAW d;
  HINTERNET find = FtpFindFirstFileW(c, u"*.zip", &d, INTERNET_FLAG_NO_CACHE_WRITE, 0);
  ASSERT_NE(find, nullptr);
  std::map<std::string, WIN32_FIND_DATAW> found;
  // The first entry is already in d when the find handle is returned, so it has to be stored
  // before the next one is asked for.
  do found[Name(d)] = d;
  while (InternetFindNextFileW(find, &d));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  InternetCloseHandle(find);
  // This must be a fatal check: found[...] below would quietly insert a zeroed entry for a missing
  // name. The three entries show that the pattern ignores case (B.ZIP), includes folders (sub.zip)
  // and leaves out notes.txt.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found["a.zip"].nFileSizeLow, 5u);
  EXPECT_EQ(found["a.zip"].dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(found["B.ZIP"].nFileSizeLow, 1u);
  EXPECT_EQ(found["sub.zip"].dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  // Two minutes of slack are needed because a listing time such as 13:35 has lost up to 59
  // seconds, and the test itself takes time as well.
  EXPECT_NEAR(static_cast<double>(WriteTime(found["a.zip"])), static_cast<double>(std::time(nullptr)), 120.0);

  // A folder named in the pattern, and a listing that finds nothing.
  find = FtpFindFirstFileW(c, u"/pub/jobs/notes.*", &d, 0, 0);
  ASSERT_NE(find, nullptr);
  EXPECT_EQ(Name(d), "notes.txt");
  EXPECT_FALSE(InternetFindNextFileW(find, &d));
  InternetCloseHandle(find);
  // A pattern without a match is reported as the end of the files, not as an error from the
  // server.
  EXPECT_EQ(FtpFindFirstFileW(c, u"*.vop", &d, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);

  ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u".."));
  EXPECT_EQ(CurrentDir(c), "/pub");
  // A refused change must leave the connection where it was, as the next query of the directory
  // confirms.
  EXPECT_FALSE(FtpSetCurrentDirectoryW(c, u"missing"));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_EQ(CurrentDir(c), "/pub");
  EXPECT_TRUE(FtpRemoveDirectoryW(c, u"jobs/sub.zip"));
  EXPECT_FALSE(std::filesystem::exists(server_.pub() + "/jobs/sub.zip"));
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, DownloadReplacesALocalFileOnlyWhenAsked) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  WriteHost(server_.pub() + "/new.txt", "from the server");
  WriteHost(Local("here.txt"), "kept");
  // The fifth argument, TRUE, asks the call to fail if the local file exists. The content is
  // checked as well, since an error code alone would not show that the file was left untouched.
  EXPECT_FALSE(FtpGetFileW(c, u"/pub/new.txt", Dev("here.txt"), TRUE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadHost(Local("here.txt")), "kept");
  EXPECT_TRUE(FtpGetFileW(c, u"/pub/new.txt", Dev("here.txt"), FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(ReadHost(Local("here.txt")), "from the server");
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, RenameAndDelete) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(FtpSetCurrentDirectoryW(c, u"/pub"));
  WriteHost(server_.pub() + "/a.tmp", "a");
  WriteHost(server_.pub() + "/b.txt", "b");
  ASSERT_TRUE(FtpRenameFileW(c, u"a.tmp", u"a.zip"));
  EXPECT_FALSE(std::filesystem::exists(server_.pub() + "/a.tmp"));
  EXPECT_EQ(ReadHost(server_.pub() + "/a.zip"), "a");
  // The first rename has already moved a.tmp away, so the server itself refuses this one. Its
  // reply text begins with the three-digit code, which is all that is compared.
  EXPECT_FALSE(FtpRenameFileW(c, u"a.tmp", u"c.zip"));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_EQ(platform::ToUtf8(platform::FtpLastResponse()).substr(0, 3), "550");

  // A line break in a name would smuggle a second command to the server.
  EXPECT_FALSE(FtpDeleteFileW(c, u"x\r\nDELE b.txt"));
  // This code differs from the one for a server's refusal, so the name was rejected before the
  // server could answer. The bare line feed in the rename below must be refused as well, and b.txt
  // still being there proves that neither DELE ran.
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(FtpRenameFileW(c, u"a.zip", u"c\nDELE b.txt"));
  EXPECT_TRUE(std::filesystem::exists(server_.pub() + "/b.txt"));

  ASSERT_TRUE(FtpDeleteFileW(c, u"a.zip"));
  EXPECT_FALSE(std::filesystem::exists(server_.pub() + "/a.zip"));
  EXPECT_FALSE(FtpDeleteFileW(c, u"a.zip"));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, MissingFilesFailClearly) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  WriteHost(Local("keep.txt"), "mine");
  // Overwriting is allowed here, so only the order of work inside the call protects keep.txt: it
  // may not be touched before the server has agreed to send.
  EXPECT_FALSE(FtpGetFileW(c, u"/pub/none.zip", Dev("keep.txt"), FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  EXPECT_EQ(platform::ToUtf8(platform::FtpLastResponse()).substr(0, 3), "550");
  EXPECT_EQ(ReadHost(Local("keep.txt")), "mine");
  EXPECT_FALSE(FtpGetFileW(c, u"/pub/none.zip", Dev("fresh.txt"), TRUE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_FALSE(std::filesystem::exists(Local("fresh.txt")));
  // No temporary file is left behind.
  size_t files = 0;
  for (auto& e : std::filesystem::directory_iterator(root_)) files += e.is_regular_file();
  // Only keep.txt may be there. This relies on root_ holding no other regular file at the start;
  // folders are not counted.
  EXPECT_EQ(files, 1u);

  EXPECT_FALSE(FtpPutFileW(c, Dev("absent.bin"), u"/pub/absent.bin", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // A missing local file must be noticed before the upload begins, or an empty file would be left
  // on the server.
  EXPECT_FALSE(std::filesystem::exists(server_.pub() + "/absent.bin"));
  // Writing where the server allows no writes.
  EXPECT_FALSE(FtpPutFileW(c, Dev("keep.txt"), u"/forbidden.txt", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, RefusingServersFailClearly) {
  // Nobody listens.
  EXPECT_EQ(InternetConnectW(session_, u"127.0.0.1", static_cast<INTERNET_PORT>(testing_env::FtpTestServer::FreePort()),
                             nullptr, nullptr, INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_CANNOT_CONNECT);
  // No server has answered at this point, yet the text must not be empty, so a caller has
  // something to show for this failure too.
  EXPECT_FALSE(platform::FtpLastResponse().empty());
  // The server turns the user away.
  EXPECT_EQ(Connect(u"bob", u"secret"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
  EXPECT_EQ(platform::ToUtf8(platform::FtpLastResponse()).substr(0, 3), "530");
  // A user name the server knows logs in with it.
  HINTERNET c = Connect(u"ftp", u"guest");
  ASSERT_NE(c, nullptr);
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, DroppedConnectionFailsClearly) {
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  WriteHost(server_.pub() + "/f.txt", "server");
  WriteHost(Local("f.txt"), "local");
  // The connection stays open on the client's side while the server goes away. TearDown calls Stop
  // again, so it must accept a server that has already stopped.
  server_.Stop();
  EXPECT_FALSE(FtpGetFileW(c, u"/pub/f.txt", Dev("f.txt"), FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  // Read once and kept, because the code is compared twice and printed, and later calls may
  // replace the last error. Either code is accepted for the lost server.
  DWORD e = GetLastError();
  EXPECT_TRUE(e == ERROR_INTERNET_CANNOT_CONNECT || e == ERROR_INTERNET_CONNECTION_ABORTED) << e;
  EXPECT_FALSE(platform::FtpLastResponse().empty());
  EXPECT_EQ(ReadHost(Local("f.txt")), "local");
  EXPECT_FALSE(FtpSetCurrentDirectoryW(c, u"/pub"));
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, EachConnectionIsItsOwnSession) {
  HINTERNET a = Connect();
  HINTERNET b = Connect();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(FtpCreateDirectoryW(a, u"/pub/a"));
  ASSERT_TRUE(FtpCreateDirectoryW(b, u"/pub/b"));
  ASSERT_TRUE(FtpSetCurrentDirectoryW(a, u"/pub/a"));
  // Changing the directory on one connection must not move the other, so b is still at the root.
  EXPECT_EQ(CurrentDir(b), "/");
  ASSERT_TRUE(FtpSetCurrentDirectoryW(b, u"/pub/b"));

  // Both at once, from two threads, as the sync's workers do.
  WriteHost(Local("one.bin"), BinaryPayload(200000));
  // The two files differ in length, 200000 against 150003 bytes, so uploads that got mixed up
  // cannot pass the comparison.
  WriteHost(Local("two.bin"), BinaryPayload(150000) + "two");
  bool okA = false, okB = false;
  std::thread ta([&] {
    okA = true;
    // Both threads upload to the same relative name, and only the directory of their own
    // connection keeps the files apart. Each flag is written by one thread and read after the
    // join, so it needs no lock. After a failure the && skips the remaining uploads.
    for (int i = 0; i < 5; ++i) okA = okA && FtpPutFileW(a, Dev("one.bin"), u"f.bin", FTP_TRANSFER_TYPE_BINARY, 0);
  });
  std::thread tb([&] {
    okB = true;
    for (int i = 0; i < 5; ++i) okB = okB && FtpPutFileW(b, Dev("two.bin"), u"f.bin", FTP_TRANSFER_TYPE_BINARY, 0);
  });
  ta.join();
  tb.join();
  EXPECT_TRUE(okA);
  EXPECT_TRUE(okB);
  EXPECT_TRUE(SameFile(Local("one.bin"), server_.pub() + "/a/f.bin"));
  EXPECT_TRUE(SameFile(Local("two.bin"), server_.pub() + "/b/f.bin"));

  // Closing the session closes the connections made from it.
  WIN32_FIND_DATAW d;
  ASSERT_NE(FtpFindFirstFileW(a, u"*", &d, 0, 0), nullptr);
  // Four handles are open: the session, the two connections and the find, whose handle is
  // deliberately not kept. Closing the session has to bring the count down by all four.
  EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_ + 4);
  InternetCloseHandle(session_);
  // Keeps TearDown from closing the session a second time.
  session_ = nullptr;
  EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
  EXPECT_FALSE(FtpSetCurrentDirectoryW(a, u"/"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FtpServerTest, ActiveModeIsUsedOnlyWhenAsked) {
  // The test server offers passive transfers only.
  HINTERNET active = InternetConnectW(session_, u"127.0.0.1", static_cast<INTERNET_PORT>(server_.port()), nullptr,
                                      nullptr, INTERNET_SERVICE_FTP, 0, 0);
  // Connecting succeeds even so, because the mode matters only once a data connection is needed,
  // as for the listing below.
  ASSERT_NE(active, nullptr);
  WIN32_FIND_DATAW d;
  EXPECT_EQ(FtpFindFirstFileW(active, u"*", &d, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  InternetCloseHandle(active);
}

TEST_F(FtpServerTest, RedirectedServer) {
  // The name is registered in mixed case and looked up in lower case, so matching must ignore
  // case. Names under .invalid are reserved and never resolve, so a connection can only come from
  // the redirect.
  platform::RedirectFtpServer(u"FTP.Example.Invalid", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(server_.port()));
  HINTERNET c = InternetConnectW(session_, u"ftp.example.invalid", INTERNET_DEFAULT_FTP_PORT, nullptr, nullptr,
                                 INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
  // Cleared before the assertion, since a failed ASSERT leaves the test at once and the redirect
  // would then affect later tests.
  platform::ClearFtpRedirects();
  ASSERT_NE(c, nullptr);
  InternetCloseHandle(c);
}

// A port found free may be taken by another test's server before this one
// listens on it: the server that answers there is not mistaken for this one,
// which listens on another port.
TEST_F(FtpServerTest, AServerWhosePortWasTakenMeanwhileListensOnAnother) {
  testing_env::FtpTestServer second;
  // This port is certainly in use, as the fixture's server listens on it, so Start is forced to
  // move on to another.
  second.TryPortFirst(server_.port());
  ASSERT_TRUE(second.Start()) << second.error();
  EXPECT_NE(second.port(), server_.port());
  WriteHost(second.pub() + "/mine.txt", "x");
  HINTERNET c = InternetConnectW(session_, u"127.0.0.1", static_cast<INTERNET_PORT>(second.port()), nullptr, nullptr,
                                 INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
  ASSERT_NE(c, nullptr);
  WIN32_FIND_DATAW d;
  // mine.txt exists only in the second server's directory, so finding it proves which of the two
  // servers answered.
  HINTERNET found = FtpFindFirstFileW(c, u"/pub/mine.txt", &d, 0, 0);
  EXPECT_NE(found, nullptr);
  if (found) InternetCloseHandle(found);
  InternetCloseHandle(c);
}

TEST_F(FtpServerTest, ListingsAndTransfersBeyondTheirLimitsFailCleanly) {
  // The 40 names alone come to 1230 bytes (10 of 30 characters and 30 of 31), which is more than
  // the 1024 allowed for a listing below.
  for (int i = 0; i < 40; ++i) WriteHost(server_.pub() + "/file-with-a-longish-name-" + std::to_string(i) + ".txt", "x");
  WriteHost(server_.pub() + "/big.bin", BinaryPayload(200000));
  HINTERNET c = Connect();
  ASSERT_NE(c, nullptr);
  WIN32_FIND_DATAW d;
  platform::SetFtpTransferLimits(1024, 60, 1024);
  EXPECT_EQ(FtpFindFirstFileW(c, u"/pub/*", &d, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The limits are not tied to a connection and would stay in force for later tests. The checks
  // before each reset are EXPECTs, which carry on after a failure, so the reset is reached.
  platform::ResetFtpTransferLimits();
  HINTERNET found = FtpFindFirstFileW(c, u"/pub/*", &d, 0, 0);
  EXPECT_NE(found, nullptr);
  if (found) InternetCloseHandle(found);
  InternetCloseHandle(c);

  // A server that trickles: the transfer ends when its time is up, and the
  // local file stays as it was, with no temporary file left.
  server_.Stop();
  server_.SetMaxRate(20000);
  ASSERT_TRUE(server_.Start()) << server_.error();
  c = Connect();
  ASSERT_NE(c, nullptr);
  WriteHost(Local("big.bin"), "old");
  platform::SetFtpTransferLimits(16u << 20, 0.3, 1e9);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FtpGetFileW(c, u"/pub/big.bin", Dev("big.bin"), FALSE, 0, FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  // The upper bound shows that the call gave up by its own time limit and did not wait for the
  // slow transfer to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  platform::ResetFtpTransferLimits();
  EXPECT_EQ(ReadHost(Local("big.bin")), "old");
  size_t files = 0;
  // Counts folders as well as files, so root_ has to hold nothing but big.bin.
  for (auto& e : std::filesystem::directory_iterator(root_)) (void)e, ++files;
  EXPECT_EQ(files, 1u);
  InternetCloseHandle(c);
}

}  // namespace
