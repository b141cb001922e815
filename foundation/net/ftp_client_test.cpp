/*
 * Runs the FTP wrappers against a real test server on the loopback interface, with no outside
 * network. The fixture starts the server, redirects the host name the tests use to it and notes
 * how many internet handles are open; after each test it checks that the count is back there. The
 * tests then cover a full upload and download, the overwrite rule, failing calls and the
 * reachability check, comparing files on the device side (root_) with those on the server side
 * (server_.pub()).
 */
#include "foundation/net/ftp_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/cstring.h"
#include "testing/ftp_test_server.h"
#include "testing/test_env.h"

namespace {

// Binary mode keeps the bytes exact, and truncation lets a test reset a file that an earlier step
// has replaced.
void WriteHost(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The program's server names on port 21 lead to a server on the loopback interface.
class FtpClientTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // A fatal failure here skips the test body, so no test runs without its server.
    ASSERT_TRUE(server_.Start()) << server_.error();
    port_ = static_cast<INTERNET_PORT>(server_.port());
    // The client always connects to port 21; the redirect leads that to whichever port the test
    // server has.
    platform::RedirectFtpServer(u"sync.test", INTERNET_DEFAULT_FTP_PORT, u"127.0.0.1", port_);
    // Taken before the test opens anything, so each handle it leaves open shows as a difference in
    // TearDown.
    baseline_ = platform::OpenInternetHandleCount();
  }
  void TearDown() override {
    platform::ClearFtpRedirects();
    EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
    DeviceTest::TearDown();
  }
  testing_env::FtpTestServer server_;
  INTERNET_PORT port_ = 0;
  size_t baseline_ = 0;
};

TEST_F(FtpClientTest, SyncRoundTrip) {
  HINTERNET session = FtpOpenInternet(0);
  ASSERT_NE(session, nullptr);
  HINTERNET c = FtpConnectServer(session, u"sync.test", nullptr, nullptr);
  ASSERT_NE(c, nullptr) << platform::ToUtf8(platform::FtpLastResponse());
  ASSERT_TRUE(FtpMakeDir(c, u"/pub/outbox"));
  ASSERT_TRUE(FtpSetDir(c, u"/pub/outbox"));

  std::string zip;
  // 7919 is odd, so the low byte runs through all 256 values (0, 239, 222, ...). Zeros, carriage
  // returns and line feeds are thus among them, and a transfer that changed line ends would fail
  // the comparison.
  for (int i = 0; i < 70000; ++i) zip.push_back(static_cast<char>((i * 7919) & 0xFF));
  WriteHost(root_ + "/job.zip", zip);
  // The server names are relative and land in /pub/outbox, set just above. Under the .part name
  // the file does not match *.zip until the rename, after the upload has finished.
  ASSERT_TRUE(FtpUpload(c, u"\\job.zip", u"job.zip.part"));
  ASSERT_TRUE(FtpRename(c, u"job.zip.part", u"job.zip"));
  EXPECT_EQ(testing_env::RunCommand("cmp " + root_ + "/job.zip " + server_.pub() + "/outbox/job.zip"), 0);
  // A second file that the *.zip pattern must leave out of the listing.
  WriteHost(server_.pub() + "/outbox/readme.txt", "x");

  WIN32_FIND_DATAW entry;
  HINTERNET find = FtpFindFirstEntry(c, u"*.zip", &entry);
  ASSERT_NE(find, nullptr);
  std::set<std::string> names{platform::ToUtf8(entry.cFileName)};
  while (FtpFindNextEntry(find, &entry)) names.insert(platform::ToUtf8(entry.cFileName));
  EXPECT_EQ(names, std::set<std::string>{"job.zip"});
  // Reads the entry after the call that ended the loop, so it relies on that failed call leaving
  // the last match in place.
  EXPECT_EQ(entry.nFileSizeLow, zip.size());
  EXPECT_TRUE(FtpCloseInternet(find));

  testing_env::MakeDeviceFolder(u"\\inbox");
  ASSERT_TRUE(FtpDownload(c, u"job.zip", u"\\inbox\\job.zip", 1));
  EXPECT_EQ(testing_env::RunCommand("cmp " + root_ + "/job.zip " + root_ + "/inbox/job.zip"), 0);
  EXPECT_TRUE(FtpCloseInternet(c));
  EXPECT_TRUE(FtpCloseInternet(session));
}

TEST_F(FtpClientTest, DownloadOverwritesOnlyWhenTheLowByteIsOne) {
  WriteHost(server_.pub() + "/f.txt", "new");
  HINTERNET session = FtpOpenInternet(0);
  HINTERNET c = FtpConnectServer(session, u"sync.test", nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  // Only the low byte counts: 0x100 masks to 0 and 0xFFFFFFFF to 0xFF, so both refuse, though
  // neither value is zero.
  struct Case {
    DWORD overwrite;
    bool replaced;
  } cases[] = {{1, true}, {0x101, true}, {0, false}, {2, false}, {0x100, false}, {0xFFFFFFFFu, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.overwrite);
    // Put back for each case, since a case that replaces the file leaves "new" behind.
    WriteHost(root_ + "/f.txt", "old");
    EXPECT_EQ(FtpDownload(c, u"/pub/f.txt", u"\\f.txt", k.overwrite), k.replaced);
    EXPECT_EQ(ReadHost(root_ + "/f.txt"), k.replaced ? "new" : "old");
    if (!k.replaced) {
      EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    }
  }
  // Without a local file every value downloads.
  EXPECT_TRUE(FtpDownload(c, u"/pub/f.txt", u"\\g.txt", 0));
  EXPECT_EQ(ReadHost(root_ + "/g.txt"), "new");
  FtpCloseInternet(c);
  FtpCloseInternet(session);
}

TEST_F(FtpClientTest, FailuresAreReportedNotShown) {
  HINTERNET session = FtpOpenInternet(0);
  HINTERNET c = FtpConnectServer(session, u"sync.test", nullptr, nullptr);
  ASSERT_NE(c, nullptr);
  // The failing calls share one connection, so each also shows that the refusal before it did not
  // stop the test from going on.
  EXPECT_FALSE(FtpSetDir(c, u"/pub/none"));
  EXPECT_FALSE(FtpDownload(c, u"/pub/none.zip", u"\\none.zip", 1));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_EXTENDED_ERROR);
  // A failed download must not leave an empty or partial local file.
  EXPECT_FALSE(std::filesystem::exists(root_ + "/none.zip"));
  WIN32_FIND_DATAW entry;
  EXPECT_EQ(FtpFindFirstEntry(c, u"*.zip", &entry), nullptr);
  EXPECT_FALSE(FtpMakeDir(c, u"/cannot"));
  // A refused login gives null, so there is no handle to close for it.
  EXPECT_EQ(FtpConnectServer(session, u"sync.test", u"someone", u"wrong"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_LOGIN_FAILURE);
  FtpCloseInternet(c);
  FtpCloseInternet(session);
}

TEST_F(FtpClientTest, ReachabilityOfTheServiceServer) {
  platform::RedirectFtpServer(kFtpReachabilityHost, INTERNET_DEFAULT_FTP_PORT, u"127.0.0.1", port_);
  EXPECT_TRUE(FtpTestServerReachable());
  // Checked right after the call, because the function must close both of its handles itself.
  EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
  // Nothing listening there: no network to the server.
  platform::RedirectFtpServer(kFtpReachabilityHost, INTERNET_DEFAULT_FTP_PORT, u"127.0.0.1",
                              static_cast<INTERNET_PORT>(testing_env::FtpTestServer::FreePort()));
  EXPECT_FALSE(FtpTestServerReachable());
  // When the connection fails, the session opened before it must still be closed.
  EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
  // The last case goes back to the port that answered above, now with the server stopped.
  server_.Stop();
  platform::RedirectFtpServer(kFtpReachabilityHost, INTERNET_DEFAULT_FTP_PORT, u"127.0.0.1", port_);
  EXPECT_FALSE(FtpTestServerReachable());
  EXPECT_EQ(platform::OpenInternetHandleCount(), baseline_);
}

}  // namespace
