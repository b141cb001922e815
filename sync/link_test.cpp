/*
 * Exercises the link from the bottom up: message heads over a loopback connection, path tokens,
 * the thread object, then transfer jobs and the whole CLocationLink against a LinkServer. The
 * server's files are named through its Path, while the device's are named by device paths that
 * Host maps to real ones. The link's folders are global, so TransferTest sets them before each of
 * its tests, the data folder first. Jobs and the link work on their own threads, so the tests poll
 * with short sleeps before they check results.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sync/link_message.h"
#include "sync/link_test_server.h"
#include "sync/link_transfer.h"
#include "sync/location_link.h"
#include "sync/zip_archive.h"
#include "testing/loopback_server.h"
#include "testing/test_env.h"

using link_test::LinkServer;
using testing_env::ReadDeviceFile;
using testing_env::WriteDeviceFile;

namespace {

namespace fs = std::filesystem;

std::string Pattern(size_t n, int seed) {
  std::string s(n, '\0');
  // i * 31 alone repeats every 256 bytes; i / 251 shifts that, so data put at a wrong offset does
  // not match. With seed 1, byte 0 is 7 and byte 256 is 7 + 1 = 8.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) & 0xFF);
  return s;
}

void WriteHost(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadHost(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, so the caller's comparison fails
  // instead of this helper.
  return std::string((std::istreambuf_iterator<char>(f)), {});
}

// Plays raw bytes to a message reader over a real loopback connection.
class HeadTest : public ::testing::Test {
 protected:
  bool ReadRequest(const std::string& bytes, CLinkRequest& request) {
    testing_env::LoopbackServer server;
    CLinkSocket socket;
    EXPECT_TRUE(socket.Connect("127.0.0.1", static_cast<std::uint16_t>(server.port())));
    EXPECT_TRUE(server.Accept());
    server.Send(bytes);
    // Closing before the read makes the stream end after these bytes: a head cut short fails at
    // once instead of waiting for the receive time-out.
    server.CloseClient();
    return request.Read(socket);
  }
};

TEST_F(HeadTest, RequestLinesAndHeaders) {
  CLinkRequest r;
  // The path has a space and the number has spaces around it, while "42x" must fall back to the
  // default. The bytes after the empty line stay unread.
  ASSERT_TRUE(ReadRequest("PUT $Prj$\\my file.txt\nContent-Length:   42  \nX: 42x\n\nbody", r));
  EXPECT_EQ(r.Method(), "PUT");
  EXPECT_EQ(r.Path(), "$Prj$\\my file.txt");
  EXPECT_EQ(r.GetHeaderLong("content-length", 0), 42);
  EXPECT_EQ(r.GetHeaderLong("X", 0), 0);
  EXPECT_EQ(r.GetHeader("Missing"), nullptr);

  // Carriage returns stay in the texts, and the "empty" line is not empty.
  EXPECT_FALSE(ReadRequest("GET a\r\nRange: 0-\r\n\r\n", r));
  EXPECT_FALSE(ReadRequest("GETa\n\n", r));
  EXPECT_FALSE(ReadRequest("GET a\nno colon\n\n", r));
  // "GET a" and its line feed take 6 of the 1024 bytes, so the long header uses up the other 1018
  // before a line feed comes.
  EXPECT_FALSE(ReadRequest("GET a\nName: " + std::string(1100, 'v') + "\n\n", r));
}

TEST(LinkHead, HeaderSlots) {
  CLinkResponse r(200, "OK");
  // Fills every slot with 7 + 10 * 5 + 54 * 6 = 381 bytes, far below 1024, so it is the slot count
  // that refuses H64 next.
  for (int i = 0; i < 64; ++i) ASSERT_TRUE(r.SetHeader(("H" + std::to_string(i)).c_str(), "v")) << i;
  EXPECT_FALSE(r.SetHeader("H64", "v"));
  // Works in the full table because the name is found without regard to case and its slot is used
  // again.
  EXPECT_TRUE(r.SetHeader("h3", 7L));
  EXPECT_EQ(r.GetHeaderLong("H3", 0), 7);
  EXPECT_FALSE(r.SetHeader("Bad", "a\nb"));
}

TEST(LinkHead, WriteSendsTheWholeHead) {
  testing_env::LoopbackServer server;
  CLinkSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", static_cast<std::uint16_t>(server.port())));
  ASSERT_TRUE(server.Accept());
  CLinkResponse r(206, u"Partial Content");
  r.SetHeader("Content-Length", 10L);
  r.SetHeader("Content-MD5", "abc");
  ASSERT_TRUE(r.Write(socket));
  char buf[200] = {};
  std::string got;
  while (got.find("\n\n") == std::string::npos) {
    ssize_t n = ::recv(server.client(), buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, "206 Partial Content\nContent-Length: 10\nContent-MD5: abc\n\n");
}

TEST(LinkTokens, ExpandAndCollapse) {
  // Given without its closing backslash, which SetLinkDataFolder adds. It must precede the id,
  // since the project folder is built from it: 0x2A gives "0000002A.prj".
  SetLinkDataFolder(u"\\Data");
  SetLinkProjectId(0x2A);
  EXPECT_EQ(GetLinkProjectFolder(), u"\\Data\\0000002A.prj\\");
  EXPECT_EQ(ExpandLinkPath(u"$prj$\\a.txt"), u"\\Data\\0000002A.prj\\a.txt");
  EXPECT_EQ(ExpandLinkPath(u"$DATA$\\b.txt"), u"\\Data\\b.txt");
  EXPECT_EQ(ExpandLinkPath(u"\\c.txt"), u"\\c.txt");
  // Both folders match here; the longer project folder must win, and case does not count.
  EXPECT_EQ(CollapseLinkPath(u"\\data\\0000002a.PRJ\\x.txt"), u"$Prj$\\x.txt");
  EXPECT_EQ(CollapseLinkPath(u"\\Data\\y.txt"), u"$Data$\\y.txt");
  for (const char16_t* inside : {u"\\Data\\a.txt", u"\\Data\\0000002A.prj\\Queued\\*.vlz"})
    EXPECT_TRUE(IsInsideLinkDataFolder(inside)) << CString(inside);
  // Another folder, a ".." part, the data folder itself, a name that only begins alike, and ".."
  // parts behind forward slashes.
  for (const char16_t* outside : {u"\\Windows\\Registry.reg", u"\\Data\\..\\Windows\\x", u"\\Data\\", u"\\Database\\x",
                                  u"\\Data\\a/../../x"})
    EXPECT_FALSE(IsInsideLinkDataFolder(outside)) << CString(outside);

  // No data folder is the sync's default one; the device root is none.
  SetLinkDataFolder(u"");
  EXPECT_EQ(GetLinkDataFolder(), u"\\KSPMData\\");
  EXPECT_TRUE(IsInsideLinkDataFolder(u"\\KSPMData\\a.txt"));
  EXPECT_FALSE(IsInsideLinkDataFolder(u"\\Windows\\Protect.key"));
  // Spellings of the root. As a data folder, "\" would be a prefix of "\a.txt" and the like, so
  // only the root check refuses them.
  for (const char16_t* root : {u"\\", u"/", u"\\.\\", u"\\\\", u"/./"}) {
    SetLinkDataFolder(root);
    for (const char16_t* path : {u"\\Windows\\Protect.key", u"\\a.txt", u"/a.txt", u"\\.\\a.txt"})
      EXPECT_FALSE(IsInsideLinkDataFolder(ExpandLinkPath(path))) << CString(root) << " " << CString(path);
    EXPECT_FALSE(IsInsideLinkDataFolder(ExpandLinkPath(u"$Data$\\Windows\\Protect.key"))) << CString(root);
  }
  // The folder is global and would otherwise stay a device root for the tests that follow.
  SetLinkDataFolder(u"\\Data");
}

class CountingThread : public CThread {
 public:
  // Stops the thread while Run and the members it uses still exist; the base destructor would come
  // too late.
  ~CountingThread() override { Stop(); }
  std::atomic<int> runs{0};
  std::atomic<bool> sawStop{false};

 protected:
  unsigned Run() override {
    ++runs;
    // The second run overwrites the first one's value, so it shows whether Start cleared the flag
    // that the first Stop left set.
    sawStop = StopRequested();
    WaitForStop(10000);
    return 0;
  }
};

TEST(LinkThread, StartsAgainAfterStop) {
  CountingThread t;
  ASSERT_TRUE(t.Start());
  EXPECT_TRUE(t.IsRunning());
  while (t.runs < 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
  EXPECT_FALSE(t.IsRunning());
  ASSERT_TRUE(t.Start());
  while (t.runs < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
  EXPECT_EQ(t.runs, 2);
  EXPECT_FALSE(t.sawStop);
}

class TransferTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    server_ = std::make_unique<LinkServer>(testing_env::MakeTempFolder("link"));
    // Sets the global folders anew; id 42 is 0x2A, so project files lie in "\Data\0000002A.prj\".
    SetLinkDataFolder(u"\\Data");
    SetLinkProjectId(42);
  }
  void TearDown() override {
    server_.reset();
    DeviceTest::TearDown();
  }
  std::string Host(const char16_t* device) { return platform::DeviceToHostPath(device); }
  // Runs one download to its end.
  bool Download(const char16_t* local, const char16_t* remote) {
    CDownloadJob job(local, remote, u"127.0.0.1", static_cast<std::uint16_t>(server_->port()));
    EXPECT_TRUE(job.Start());
    while (job.GetState() != kTransferEnded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    bool complete = job.IsComplete();
    job.Stop();
    return complete;
  }
  std::unique_ptr<LinkServer> server_;
};

TEST_F(TransferTest, DownloadsResumeOrRestart) {
  std::string file = Pattern(30000, 1);
  WriteHost(server_->Path("$Prj$\\map.bin"), file);
  struct Case {
    const char* what;
    std::string temp;
    const char* status;
  };
  std::string wrong = file.substr(0, 10000);
  // Flips one bit and keeps the length, so only the digest can show that these 10000 bytes are not
  // the file's beginning.
  wrong[5000] ^= 1;
  const Case cases[] = {
      {"resumed", file.substr(0, 10000), "206"},
      {"digest differs", wrong, "200"},
      {"longer than the file", file + "extra", "200"},
      {"nothing yet", "", "200"},
  };
  for (const Case& c : cases) {
    fs::remove(Host(u"\\Data\\0000002A.prj\\map.bin"));
    WriteHost(Host(u"\\Data\\0000002A.prj\\map.bin.tmp"), c.temp);
    EXPECT_TRUE(Download(u"\\Data\\0000002A.prj\\map.bin", u"$Prj$\\map.bin")) << c.what;
    EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\0000002A.prj\\map.bin")), file) << c.what;
    EXPECT_FALSE(fs::exists(Host(u"\\Data\\0000002A.prj\\map.bin.tmp"))) << c.what;
  }
  auto heads = server_->Heads();
  ASSERT_EQ(heads.size(), 4u);
  // The range begins at the temporary file's size, and If-Range carries the MD5 of the bytes
  // already held, which tells a true beginning of the file from a wrong one.
  EXPECT_EQ(heads[0], "GET $Prj$\\map.bin|Range: 10000-|If-Range: " + link_test::Md5Hex(file.substr(0, 10000)));
  EXPECT_EQ(heads[3], "GET $Prj$\\map.bin|Range: 0-|If-Range: " + link_test::Md5Hex(""));
}

TEST_F(TransferTest, CutDownloadKeepsItsTemporaryFileAndResumes) {
  std::string file = Pattern(200000, 2);
  WriteHost(server_->Path("$Data$\\big.bin"), file);
  server_->cutBodyAt = 70000;
  EXPECT_FALSE(Download(u"\\Data\\big.bin", u"$Data$\\big.bin"));
  EXPECT_FALSE(fs::exists(Host(u"\\Data\\big.bin")));
  // The 70000 bytes that came are kept under the temporary name, and the final name stays free
  // until the file is whole.
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\big.bin.tmp")), file.substr(0, 70000));
  EXPECT_TRUE(Download(u"\\Data\\big.bin", u"$Data$\\big.bin"));
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\big.bin")), file);
  // 36 characters reach just past "If-"; the digest is left out of the comparison.
  EXPECT_EQ(server_->Heads().back().substr(0, 36), "GET $Data$\\big.bin|Range: 70000-|If-");
}

TEST_F(TransferTest, MissingFileLeavesNoTemporaryFile) {
  EXPECT_FALSE(Download(u"\\Data\\none.bin", u"$Data$\\none.bin"));
  EXPECT_FALSE(fs::exists(Host(u"\\Data\\none.bin.tmp")));
  EXPECT_FALSE(fs::exists(Host(u"\\Data\\none.bin")));
}

TEST_F(TransferTest, VlzPackagesAreUnpackedIntoTheDataFolder) {
  WriteDeviceFile(CString(u"\\src.txt"), "work order");
  {
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(u"\\pkg.vlz", CREATE_ALWAYS));
    // The entry's path counts from the data folder, not from the package's folder: it must land in
    // "\Data\0000002A.prj\orders\wo.xml".
    ASSERT_TRUE(zip.AddFile(u"\\src.txt", u"0000002A.prj\\orders\\wo.xml", -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  std::string package = ReadDeviceFile(CString(u"\\pkg.vlz"));
  WriteHost(server_->Path("$Prj$\\pkg.vlz"), package);
  WriteHost(server_->Path("$Prj$\\PKG2.VLZ"), package);
  EXPECT_TRUE(Download(u"\\Data\\0000002A.prj\\pkg.vlz", u"$Prj$\\pkg.vlz"));
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\0000002A.prj\\orders\\wo.xml")), "work order");
  EXPECT_FALSE(fs::exists(Host(u"\\Data\\0000002A.prj\\pkg.vlz")));
  EXPECT_TRUE(Download(u"\\Data\\0000002A.prj\\PKG2.VLZ", u"$Prj$\\PKG2.VLZ"));
  // With the extension in capitals the file is an ordinary download: it stays, byte for byte.
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\0000002A.prj\\PKG2.VLZ")), package);
}

TEST_F(TransferTest, UploadPatternSendsEveryMatchOverOneConnection) {
  for (int i = 1; i <= 3; ++i)
    WriteDeviceFile(CString(u"\\Data\\0000002A.prj\\Queued\\f") + CString(std::to_string(i).c_str()) + u".vlz",
                    Pattern(5000 * i, i));
  testing_env::MakeDeviceFolder(CString(u"\\Data\\0000002A.prj\\Queued\\sub.vlz"));  // a folder: skipped
  // The "*" on the remote side takes the matched name, so f1.vlz goes to "$Prj$\Queued\f1.vlz".
  CUploadJob job(u"\\Data\\0000002A.prj\\Queued\\*.vlz", u"$Prj$\\Queued\\*.vlz", u"127.0.0.1",
                 static_cast<std::uint16_t>(server_->port()));
  ASSERT_TRUE(job.Start());
  while (job.GetState() != kTransferEnded) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(job.IsComplete());
  auto requests = server_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The server puts each file in place once it has all of it.
  for (int i = 1; i <= 3; ++i) {
    std::string path = server_->Path("$Prj$\\Queued\\f" + std::to_string(i) + ".vlz");
    for (int wait = 0; wait < 500 && !fs::exists(path); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary bytes.
    EXPECT_TRUE(ReadHost(path) == Pattern(5000 * i, i)) << i;
  }
}

class LinkClientTest : public TransferTest {
 protected:
  void TearDown() override {
    // The link goes first, as it still uses the server and the device folders while it runs.
    link_.Stop();
    TransferTest::TearDown();
  }
  void StartLink() {
    CString host;
    host.Format(u"127.0.0.1:%d", server_->port());
    ASSERT_TRUE(link_.StartClient(host, u"Tractor 7", u"\\Data"));
    ASSERT_GE(server_->WaitClient(), 0);
  }
  CLocationLink link_;
};

TEST(LinkHost, PortFromTheHostText) {
  std::string host;
  std::uint16_t port = 0;
  CLocationLink::SplitHost("fleet.example.org:9000", host, port);
  EXPECT_EQ(host, "fleet.example.org");
  EXPECT_EQ(port, 9000);
  CLocationLink::SplitHost("fleet.example.org", host, port);
  EXPECT_EQ(host, "fleet.example.org");
  EXPECT_EQ(port, 8765);
}

TEST_F(LinkClientTest, LogsInReportsAndAnswersPings) {
  link_.SetPosition(52.1, 5.2, 12.5, 271);
  link_.SetRate(150);
  StartLink();
  EXPECT_EQ(server_->Requests().front(), "AVL Tractor 7");
  // The second argument of SetPosition is printed first, and the rate comes last.
  EXPECT_EQ(server_->ReadClientLine(), "$AVL,5.200000000,52.100000000,12.500,271.000,150.000");
  EXPECT_EQ(link_.ReportIntervalMs(), 200);
  EXPECT_TRUE(fs::is_directory(Host(u"\\Data\\0000002A.prj\\Queued")));

  // Reports come at most once per interval; the newest values win.
  auto sent = std::chrono::steady_clock::now();
  link_.SetPosition(1, 2, 3, 4);
  link_.SetPosition(52.2, 5.3, 10, 90);
  EXPECT_EQ(server_->ReadClientLine(), "$AVL,5.300000000,52.200000000,10.000,90.000,150.000");
  // 150 rather than 200 ms, since part of the interval may have passed when the time was taken.
  EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(150));

  server_->SendToClient("$PING \n$PING\n");
  EXPECT_EQ(server_->ReadClientLine(), "$PONG");
}

TEST_F(LinkClientTest, ServerRequestsRunAsJobsInsideTheDataFolder) {
  // Put there before the link starts, which must find it without a command from the server.
  WriteDeviceFile(CString(u"\\Data\\0000002A.prj\\Queued\\a.vlz"), "queued package");
  WriteHost(server_->Path("$Data$\\maps\\m.bin"), "map");
  WriteDeviceFile(CString(u"\\Windows\\secret.txt"), "not for the server");
  StartLink();
  // The queued file goes up under its token path and leaves the folder.
  for (int i = 0; i < 200 && fs::exists(Host(u"\\Data\\0000002A.prj\\Queued\\a.vlz")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(Host(u"\\Data\\0000002A.prj\\Queued\\a.vlz")));
  std::string sent = server_->Path("$Prj$\\Queued\\a.vlz");  // in place once the server has all of it
  for (int i = 0; i < 500 && !fs::exists(sent); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadHost(sent), "queued package");

  // The first three name paths outside the data folder, one of them through "..". The allowed one
  // comes last, so its file shows that the others have been read.
  server_->SendToClient("$SEND,\\Windows\\secret.txt\n$SEND,$Data$\\..\\Windows\\secret.txt\n"
                        "$RECEIVE,\\Windows\\evil.txt\n$RECEIVE,$Data$\\maps\\m.bin\n");
  for (int i = 0; i < 200 && !fs::exists(Host(u"\\Data\\maps\\m.bin")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\maps\\m.bin")), "map");
  for (const std::string& r : server_->Requests()) EXPECT_EQ(r.find("Windows"), std::string::npos) << r;
  EXPECT_FALSE(fs::exists(Host(u"\\Windows\\evil.txt")));
}

// A device where no project was ever opened has no "RootDir": the server may
// still reach the default data folder, and nothing else.
TEST_F(LinkClientTest, WithoutADataFolderTheServerReachesOnlyTheDefaultOne) {
  // The first round uses the default folder, where $Data$ works; in the second the root must allow
  // nothing, not even $Data$ paths.
  for (const char16_t* dataFolder : {u"", u"\\"}) {
    WriteDeviceFile(CString(u"\\Windows\\Protect.key"), "the sealing key");
    WriteHost(server_->Path("$Data$\\maps\\m.bin"), "map");
    // Really there, so a wrongly started download would have a file to fetch and leave a trace.
    WriteHost(server_->Path("\\Windows\\planted.txt"), "planted");
    CString host;
    host.Format(u"127.0.0.1:%d", server_->port());
    ASSERT_TRUE(link_.StartClient(host, u"Tractor 7", dataFolder));
    ASSERT_GE(server_->WaitClient(), 0);
    server_->SendToClient("$SEND,\\Windows\\Protect.key\n$RECEIVE,\\Windows\\planted.txt\n"
                          "$SEND,$Data$\\..\\Windows\\Protect.key\n$RECEIVE,$Data$\\maps\\m.bin\n");
    const bool defaultFolder = CString(dataFolder).IsEmpty();
    if (defaultFolder) {
      for (int i = 0; i < 200 && !fs::exists(Host(u"\\KSPMData\\maps\\m.bin")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      EXPECT_EQ(ReadDeviceFile(CString(u"\\KSPMData\\maps\\m.bin")), "map");
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for any wrongful job
      // With the root as data folder, "$Data$\maps\m.bin" would expand to this path.
      EXPECT_FALSE(fs::exists(Host(u"\\maps\\m.bin")));
    }
    link_.Stop();
    server_->DropClient();
    for (const std::string& r : server_->Requests()) {
      EXPECT_EQ(r.find("Windows"), std::string::npos) << r;
      EXPECT_EQ(r.find("Protect"), std::string::npos) << r;
    }
    EXPECT_FALSE(fs::exists(Host(u"\\Windows\\planted.txt")));
    EXPECT_EQ(ReadDeviceFile(CString(u"\\Windows\\Protect.key")), "the sealing key");
  }
}

TEST_F(LinkClientTest, LongLineEndsTheConnectionAndStopIsImmediate) {
  StartLink();
  // No line feed comes within these 300 bytes, so the link gives up the line and closes.
  server_->SendToClient(std::string(300, 'x'));
  EXPECT_TRUE(server_->ClientClosed());
  // The link now waits 3 s before it reconnects; a stop ends it at once.
  auto before = std::chrono::steady_clock::now();
  link_.Stop();
  // 1 s is well below the 3 s wait, so a stop that sat the wait out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(1000));
  EXPECT_EQ(link_.GetState(), CLocationLink::kEnded);
  EXPECT_EQ(server_->Logins(), 1);
}

TEST_F(LinkClientTest, ReconnectsThreeSecondsAfterALostConnection) {
  link_.SetPosition(52.1, 5.2, 12.5, 271);
  StartLink();
  EXPECT_FALSE(server_->ReadClientLine().empty());
  auto lost = std::chrono::steady_clock::now();
  server_->DropClient();
  ASSERT_GE(server_->WaitClient(6000), 0);
  // Just under 3 s, so an immediate reconnect fails here.
  EXPECT_GE(std::chrono::steady_clock::now() - lost, std::chrono::milliseconds(2900));
  EXPECT_EQ(server_->Logins(), 2);
  // The last known position is reported again on the new connection.
  EXPECT_EQ(server_->ReadClientLine(), "$AVL,5.200000000,52.100000000,12.500,271.000,0.000");
}

TEST_F(LinkClientTest, RefusedDeviceEndsTheLink) {
  server_->loginReply = "403 Unknown device\n\n";
  CString host;
  host.Format(u"127.0.0.1:%d", server_->port());
  ASSERT_TRUE(link_.StartClient(host, u"Stranger", u"\\Data"));
  // Stop is not called before this: the refusal itself must end the thread, within about 300 * 10
  // ms = 3 s.
  for (int i = 0; i < 300 && link_.IsRunning(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(link_.IsRunning());
  EXPECT_EQ(link_.GetState(), CLocationLink::kEnded);
  // A refusal is final, whereas a lost connection is retried.
  EXPECT_EQ(server_->Logins(), 1);
}

}  // namespace
