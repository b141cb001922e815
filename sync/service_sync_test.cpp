/*
 * Runs the sync object and its three FTP workers against a web server and an FTP server on the
 * local machine, which the whole suite shares. The fixture gives each of its tests fresh settings
 * and a fresh remote tree, and sends the program's server names to the local ports. Some tests
 * call registration or a worker directly; others drive the timer step by hand and wait for the
 * worker after each step, so the outcome does not depend on timing. Results are checked where they
 * land: in the server's folder, the device's files, the registry and the queue.
 */
#include "sync/service_sync.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/net/ftp_client.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/hive.h"
#include "sync/web_service.h"
#include "testing/ftp_test_server.h"
#include "testing/sync_test_servers.h"
#include "sync/sync_test_env.h"
#include "testing/https_test_server.h"

using testing_env::FtpTestServer;
using testing_env::HttpsTestServer;
using testing_env::ReadDeviceFile;
using testing_env::RunCommand;
using testing_env::WriteDeviceFile;

namespace {

namespace fs = std::filesystem;

// Holds the sync object under test and the shared servers. sync_ is built before SetUp runs, which
// works because its constructor reads no settings.
class SyncTest : public DeviceTest {
 protected:
  // The servers start once for all tests of the suite, so whatever a test leaves on them has to be
  // cleared in SetUp.
  static void SetUpTestSuite() { loopback_.Start(); }
  static void TearDownTestSuite() { loopback_.Stop(); }
  void SetUp() override {
    // A fatal failure in SetUp skips the test body, so no test runs against servers that did not
    // start.
    ASSERT_TRUE(loopback_.running());
    DeviceTest::SetUp();
    DeleteAppSettings();
    UseTestWebServiceConfig();
    // Drops the scripted replies that an earlier test may have set.
    loopback_.web().SetConfig("{}");
    platform::RedirectFtpServer(u"zrv.test", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(loopback_.ftp().port()));
    // The reachability test asks a host of its own, so it needs a redirection besides that of the
    // transfer server.
    platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1", static_cast<INTERNET_PORT>(loopback_.ftp().port()));
    // Maps exactly this name and password to the server's anonymous log-in.
    // RefusedLogInStopsEveryWorker uses another password, for which there is no mapping.
    platform::RedirectFtpLogin(u"CorvaMaintenance.NorthFarm", u"maint-pw", u"anonymous", u"");
    // The server's tree: the organisation's folder exists and is writable.
    fs::remove_all(loopback_.ftp().root() + "/ZRV");
    fs::create_directories(loopback_.ftp().root() + "/ZRV/NorthFarm/Cloudacre");
    // The modes that create_directories gives are cut by the umask, so each level is opened up
    // separately.
    for (const char* d : {"/ZRV", "/ZRV/NorthFarm", "/ZRV/NorthFarm/Cloudacre"})
      ::chmod((loopback_.ftp().root() + d).c_str(), 0777);
    CSyncSettings& s = GetAppSettings()->m_sync;
    s.SetSsoUserName(u"farmer");
    s.SetSsoPassword(u"secret");
    // Registration writes this text as the device's name in DisplayInfo.xml.
    GetAppSettings()->m_logging.SetAvlId(u"Tractor 7");
  }
  void TearDown() override {
    // Goes first because the destructor waits for running workers, which still need the
    // redirections and settings cleared below.
    sync_.reset();
    platform::ClearFtpRedirects();
    ClearWebServiceConfig();
    DeleteAppSettings();
    DeviceTest::TearDown();
  }

  // Turns a path on the FTP server into the path of the same file on the test machine.
  std::string Remote(const std::string& path) const { return loopback_.ftp().root() + path; }
  static void MakeRemoteFolder(const std::string& host) {
    fs::create_directories(host);
    ::chmod(host.c_str(), 0777);
  }
  // A registered device: organisation and password as the sign-on gave them.
  void Registered() {
    // Stores what a registration would have stored, with a fixed device name so that tests can
    // spell out the folder paths. ready_ stays off, so the steps begin with the folder phase.
    CSyncSettings& s = GetAppSettings()->m_sync;
    s.SetOrganization(u"NorthFarm");
    s.SetPassword(u"maint-pw");
    s.SetDeviceSN(u"VLMTEST1");
  }
  // One step, then waits for whatever worker it started.
  void Step() {
    // Waiting does not collect the result: the finished worker stays in place until the next step
    // looks at its status. Tests therefore need one more step to see an outcome.
    sync_->OnTimer(sync_->TimerId());
    sync_->WaitForWorkers();
  }

  static testing_env::SyncTestServers loopback_;
  std::unique_ptr<CServiceSync> sync_ = std::make_unique<CServiceSync>();
};
testing_env::SyncTestServers SyncTest::loopback_;

// Registers twice: first from nothing, to see the account, the folders and the identity file
// appear, then against an identity file that differs only in how its numbers are written.
TEST_F(SyncTest, RegistrationSetsUpAccountFoldersAndIdentity) {
  ASSERT_EQ(sync_->RegisterDevice(), 0);
  CSyncSettings& s = GetAppSettings()->m_sync;
  EXPECT_EQ(s.m_Organization, u"NorthFarm");
  EXPECT_EQ(s.m_Password, u"maint-pw");
  // "VLM" and five characters of the installation's identifier make eight.
  ASSERT_EQ(s.m_DeviceSN.GetLength(), 8);
  EXPECT_EQ(s.m_DeviceSN.Left(3), u"VLM");
  EXPECT_GE(s.m_DevicePassword.GetLength(), 16);
  EXPECT_TRUE(sync_->IsReady());

  // The device password went to the service and is stored sealed only.
  std::string log = loopback_.web().Requests();
  EXPECT_NE(log.find("\"password\": \"" + platform::ToUtf8(s.m_DevicePassword.view()) + "\""), std::string::npos);
  EXPECT_EQ(log.find(platform::ToUtf8(s.m_DeviceSN.view()) + "abc"), std::string::npos);
  HKEY key;
  DWORD type = REG_NONE;
  ASSERT_EQ(RegOpenKeyExW(SettingsRootKey(), ProgramSubKeyPath(kSyncSubKey), 0, KEY_READ, &key), ERROR_SUCCESS);
  // Only the value's type is asked for; binary means that the password is not stored as plain
  // text.
  RegQueryValueExW(key, u"DevicePassword", nullptr, &type, nullptr, nullptr);
  RegCloseKey(key);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_NE(log.find("/zrv/logoff"), std::string::npos);

  std::string sn = platform::ToUtf8(s.m_DeviceSN.view());
  std::string remote = Remote("/ZRV/NorthFarm/Cloudacre/Data/" + sn + "/DisplayInfo.xml");
  std::string out;
  // Joining the five values with "|" lets a single comparison check them all.
  ASSERT_EQ(RunCommand("xmllint --xpath 'concat(/device/identity/serial,\"|\",/device/identity/name,\"|\","
                       "/device/identity/type,\"|\",/device/identity/swVersion,\"|\",/device/identity/swBuildNum)' '" +
                           remote + "'",
                       &out),
            0)
      << out;
  // The version and build are the two pieces that RegisterDevice cuts from the program's version
  // text.
  EXPECT_EQ(out, sn + "|Tractor 7|Velmorite|2012|03\n");
  EXPECT_TRUE(fs::is_directory(platform::DeviceToHostPath(u"\\KSPMData\\" + s.m_DeviceSN.str())));
  // The local copy exists only while it is compared and uploaded.
  EXPECT_FALSE(fs::exists(platform::DeviceToHostPath(u"\\KSPMData\\" + s.m_DeviceSN.str() + u"\\DisplayInfo.xml")));
  CString root;
  RegReadString(CString(kRecordKeepingKey), u"RootDir", root);
  // Nothing was stored before, so the default root was taken, and it was written back because the
  // folder had to be made.
  EXPECT_EQ(root, u"\\KSPMData");

  // Again, with versions that read as the same numbers: nothing is uploaded.
  std::ofstream(remote) << "<device><identity><serial>" << sn
                        << "</serial><name>Tractor 7</name><hwPartNum></hwPartNum><type>Velmorite</type>"
                           "<swVersion>2012.0</swVersion><swBuildNum>3</swBuildNum></identity>"
                           "<status><diskFreeSpace></diskFreeSpace></status></device>";
  // The file is kept as raw text because an upload would replace "2012.0" and "3" only if Update
  // saw a difference. Both pairs, 2012.0 with 2012 and 3 with 03, read as equal numbers.
  std::string before;
  {
    std::ifstream f(remote);
    before.assign(std::istreambuf_iterator<char>(f), {});
  }
  CString snBefore = s.m_DeviceSN;
  ASSERT_EQ(sync_->RegisterDevice(), 0);
  // The second registration reuses the stored name and does not make a new one.
  EXPECT_EQ(GetAppSettings()->m_sync.m_DeviceSN, snBefore);
  std::ifstream f(remote);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), before);
}

// Lets registration fail at three points, each further along than the one before: at the
// reachability test, at the sign-on and when the device is set.
TEST_F(SyncTest, RegistrationErrors) {
  platform::ClearFtpRedirects();  // the reachability test now finds nothing
  // The free port has no listener, so the connection fails on this machine without going out to a
  // network.
  platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1",
                              static_cast<INTERNET_PORT>(FtpTestServer::FreePort()));
  EXPECT_EQ(sync_->RegisterDevice(), kSyncErrorNotReachable);

  platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1", static_cast<INTERNET_PORT>(loopback_.ftp().port()));
  GetAppSettings()->m_sync.SetSsoPassword(u"wrong");
  EXPECT_EQ(sync_->RegisterDevice(), kSyncErrorSignOn);
  // The organization is stored only after the service has accepted the device, so a failed sign-on
  // leaves it empty.
  EXPECT_TRUE(GetAppSettings()->m_sync.m_Organization.IsEmpty());

  GetAppSettings()->m_sync.SetSsoPassword(u"secret");
  // Only the reply to the device request is replaced; sign-on and log-in still succeed, so the
  // error must come from the last service call.
  loopback_.web().SetConfig(R"({"replies": {"/zrv/agsetdevice": "{\"success\":false,\"errorid\":\"MEMBER_COUNT_LIMIT_REACHED\"}"}})");
  EXPECT_EQ(sync_->RegisterDevice(), kSyncErrorDeviceLimit);
  // The refusal comes before the FTP part, which is the place where registration turns ready_ on.
  EXPECT_FALSE(sync_->IsReady());
}

// Uses the workers directly, without the sync object, to check what each leaves on the server and
// on the device.
TEST_F(SyncTest, WorkersUploadDownloadAndCheckFolders) {
  const CString user(u"CorvaMaintenance.NorthFarm"), pw(u"maint-pw");
  WriteDeviceFile(CString(u"\\out\\p1.zip"), "package one");
  // The upload creates a missing remote folder.
  CFtpUploadThread up(user, pw, u"\\out", u"/ZRV/NorthFarm/Cloudacre/From_Device", u"p1.zip");
  ASSERT_TRUE(up.Start());
  up.Wait();
  EXPECT_EQ(up.GetStatus(), kWorkerFinished);
  std::ifstream f(Remote("/ZRV/NorthFarm/Cloudacre/From_Device/p1.zip"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "package one");

  // Two waiting packages are fetched and renamed on the server.
  MakeRemoteFolder(Remote("/ZRV/NorthFarm/Cloudacre/To_Device"));
  // Each file contains its own name, so a mix-up between the two would show in the contents.
  for (const char* n : {"a.zip", "b.zip"})
    std::ofstream(Remote(std::string("/ZRV/NorthFarm/Cloudacre/To_Device/") + n)) << n;
  // A file that is not a zip must be neither counted nor renamed.
  std::ofstream(Remote("/ZRV/NorthFarm/Cloudacre/To_Device/notes.txt")) << "not a package";
  testing_env::MakeDeviceFolder(CString(u"\\in"));
  CFtpDownloadThread down(user, pw, u"\\in", u"/ZRV/NorthFarm/Cloudacre/To_Device");
  ASSERT_TRUE(down.Start());
  down.Wait();
  EXPECT_EQ(down.GetStatus(), kWorkerFinished);
  EXPECT_EQ(down.GetCount(), 2);
  EXPECT_EQ(ReadDeviceFile(CString(u"\\in\\a.zip")), "a.zip");
  EXPECT_EQ(ReadDeviceFile(CString(u"\\in\\b.zip")), "b.zip");
  int retrieved = 0;
  for (auto& e : fs::directory_iterator(Remote("/ZRV/NorthFarm/Cloudacre/To_Device")))
    retrieved += e.path().filename().string().ends_with(".retr");
  EXPECT_EQ(retrieved, 2);
  // A fetched package keeps its name and gains a time stamp and ".retr", so it no longer ends in
  // ".zip".
  EXPECT_TRUE(fs::exists(Remote("/ZRV/NorthFarm/Cloudacre/To_Device/a.zip.20231114_221320.retr")));

  // A missing remote folder: finished, nothing fetched, not created.
  CFtpDownloadThread none(user, pw, u"\\in", u"/ZRV/NorthFarm/Cloudacre/Nothing");
  ASSERT_TRUE(none.Start());
  none.Wait();
  EXPECT_EQ(none.GetStatus(), kWorkerFinished);
  EXPECT_EQ(none.GetCount(), 0);
  EXPECT_FALSE(fs::exists(Remote("/ZRV/NorthFarm/Cloudacre/Nothing")));

  // SetUp creates the tree only down to Cloudacre, so the worker has to make both Data and the
  // device folder inside it.
  CFtpFolderThread folders(user, pw, u"/ZRV/NorthFarm/Cloudacre/Data", u"/ZRV/NorthFarm/Cloudacre/Data/VLM1");
  ASSERT_TRUE(folders.Start());
  folders.Wait();
  EXPECT_EQ(folders.GetStatus(), kWorkerFinished);
  EXPECT_TRUE(folders.GetResult());
  EXPECT_TRUE(fs::is_directory(Remote("/ZRV/NorthFarm/Cloudacre/Data/VLM1")));
}

// Checks that deleting a worker waits for its thread even if that thread has not begun yet.
// CServiceSync::Stop relies on this when it resets its pointers.
TEST_F(SyncTest, AWorkerDeletedBeforeItsThreadRunsIsWaitedForWhole) {
  const CString user(u"CorvaMaintenance.NorthFarm"), pw(u"maint-pw");
  WriteDeviceFile(CString(u"\\out\\late.zip"), "late package");
  testing_env::MakeDeviceFolder(CString(u"\\in"));
  MakeRemoteFolder(Remote("/ZRV/NorthFarm/Cloudacre/Late"));
  // Every thread starts late: each worker is deleted (as a stop deletes
  // it) before its thread has begun, and its thread then runs on it.
  platform::faults::SetLateStartHold(300);
  platform::faults::Arm(platform::faults::Kind::kThreadStartLate, 1, true);
  {
    // There is no call to Wait here on purpose: the end of the block deletes the worker, and the
    // destructor has to do the waiting.
    auto up = std::make_unique<CFtpUploadThread>(user, pw, u"\\out", u"/ZRV/NorthFarm/Cloudacre/Late", u"late.zip");
    ASSERT_TRUE(up->Start());
  }
  std::ifstream sent(Remote("/ZRV/NorthFarm/Cloudacre/Late/late.zip"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(sent), {}), "late package");
  {
    // Fetches the package that the block above has uploaded, so the order of the blocks matters.
    auto down = std::make_unique<CFtpDownloadThread>(user, pw, u"\\in", u"/ZRV/NorthFarm/Cloudacre/Late");
    ASSERT_TRUE(down->Start());
  }
  {
    auto folders = std::make_unique<CFtpFolderThread>(user, pw, u"/ZRV/NorthFarm/Cloudacre/Data",
                                                      u"/ZRV/NorthFarm/Cloudacre/Data/LATE1");
    ASSERT_TRUE(folders->Start());
  }
  const long held = platform::faults::Injected();
  platform::faults::Disarm();
  platform::faults::SetLateStartHold(1000);
  // One late start for each of the three workers shows that the delay really took effect in all of
  // them.
  EXPECT_EQ(held, 3);
  // Each ran its whole work before it was gone: the upload's package is on
  // the server (above), fetched back, and the folder is made.
  EXPECT_EQ(ReadDeviceFile(CString(u"\\in\\late.zip")), "late package");
  EXPECT_TRUE(fs::is_directory(Remote("/ZRV/NorthFarm/Cloudacre/Data/LATE1")));
}

// The transfer workers report a failed log-in through their status. The folder worker reports
// finished with a false result, which is what FolderPhase reads before it tries again.
TEST_F(SyncTest, RefusedLogInStopsEveryWorker) {
  const CString user(u"CorvaMaintenance.NorthFarm"), pw(u"wrong");
  CFtpUploadThread up(user, pw, u"\\out", u"/x", u"p.zip");
  CFtpDownloadThread down(user, pw, u"\\in", u"/x");
  CFtpFolderThread folders(user, pw, u"/x", u"/x/y");
  // All three are started before the first is waited for, so their log-ins may overlap.
  for (CFtpWorker* w : std::initializer_list<CFtpWorker*>{&up, &down, &folders}) ASSERT_TRUE(w->Start());
  for (CFtpWorker* w : std::initializer_list<CFtpWorker*>{&up, &down, &folders}) w->Wait();
  EXPECT_EQ(up.GetStatus(), kWorkerCannotConnect);
  EXPECT_EQ(down.GetStatus(), kWorkerCannotConnect);
  EXPECT_EQ(folders.GetStatus(), kWorkerFinished);
  EXPECT_FALSE(folders.GetResult());
}

// Needs neither server nor fixture. "..a.zip" passes because leading dots alone do not make a
// path, whereas a separator, a drive colon, a line break, an empty name or a bare "." or ".." is
// refused.
TEST(FtpDownloadNames, OnlyPlainFileNames) {
  for (const char16_t* ok : {u"a.zip", u"North_resources.zip", u"..a.zip"}) EXPECT_TRUE(CFtpDownloadThread::IsPlainFileName(ok));
  for (const char16_t* bad : {u"", u".", u"..", u"..\\x.zip", u"a/b.zip", u"C:x.zip", u"a\nb.zip"})
    EXPECT_FALSE(CFtpDownloadThread::IsPlainFileName(bad)) << CString(bad);
}

// Follows the steps from Start through the folder check and three uploads to the first download.
// The files are put in place before Start because that is when the queue is read from disk.
TEST_F(SyncTest, StepUploadsQueuedPackagesOneAfterAnother) {
  Registered();
  for (const char16_t* n : {u"1.zip", u"2.zip", u"3.zip"})
    WriteDeviceFile(CString(u"\\KSPMData\\VLMTEST1\\From_Device\\") + n, platform::ToUtf8(n));
  WriteDeviceFile(CString(u"\\KSPMData\\VLMTEST1\\To_Device\\waiting.zip"), "w");
  // Must exist before Start, which sends the message about waiting packages itself.
  BusSyncRecorder bus;
  ASSERT_TRUE(sync_->Start());
  EXPECT_EQ(bus.codes, std::vector<int>{kBusSyncPackagesWaiting});
  std::list<CString> queue;
  sync_->GetUploadQueue(queue);
  // The package in To_Device is announced on the bus but does not count as an upload.
  EXPECT_EQ(queue.size(), 3u);

  // Not ready yet: the first step runs the folder worker.
  Step();
  // The folder countdown starts full, so the first step starts this worker without delay. It has
  // finished by now but is still held, because no step has collected it.
  ASSERT_NE(sync_->FolderWorker(), nullptr);
  Step();  // collects it: ready; the same step checks nothing more
  EXPECT_TRUE(sync_->IsReady());
  EXPECT_TRUE(fs::is_directory(Remote("/ZRV/NorthFarm/Cloudacre/Data/VLMTEST1")));

  // The first round has nothing to collect and only starts an upload; rounds two and three each do
  // both.
  for (int i = 0; i < 3; ++i) {
    Step();  // collects the previous upload and starts the next
    ASSERT_NE(sync_->UploadWorker(), nullptr) << i;
  }
  Step();  // collects the last; idle: the download phase starts at once
  EXPECT_EQ(sync_->UploadWorker(), nullptr);
  // The download countdown also starts full and has not been used yet, so the first step without
  // an upload starts a download.
  EXPECT_NE(sync_->DownloadWorker(), nullptr);
  for (const char* n : {"1.zip", "2.zip", "3.zip"}) {
    EXPECT_TRUE(fs::exists(Remote(std::string("/ZRV/NorthFarm/Cloudacre/Data/VLMTEST1/From_Device/") + n))) << n;
    // The local file goes when a step collects the finished upload, so the extra step after the
    // loop is needed for the third one.
    EXPECT_FALSE(fs::exists(platform::DeviceToHostPath(u"\\KSPMData\\VLMTEST1\\From_Device\\" +
                                                       platform::FromUtf8(n).str())));
  }
  // GetUploadQueue appends, so the three earlier names have to be removed first.
  queue.clear();
  sync_->GetUploadQueue(queue);
  EXPECT_TRUE(queue.empty());
  sync_->Stop();
  EXPECT_EQ(sync_->TimerId(), 0u);
}

// First gets ready_ on with a working server, then takes the server away, so that the change can
// only come from the upload.
TEST_F(SyncTest, UploadThatCannotConnectTurnsReadyOff) {
  Registered();
  WriteDeviceFile(CString(u"\\KSPMData\\VLMTEST1\\From_Device\\1.zip"), "1");
  ASSERT_TRUE(sync_->Start());
  Step();
  Step();
  ASSERT_TRUE(sync_->IsReady());
  platform::ClearFtpRedirects();  // the server cannot be reached any more
  // Points the host at a port without a listener, so the attempt fails locally.
  platform::RedirectFtpServer(u"zrv.test", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(FtpTestServer::FreePort()));
  Step();  // starts the upload, which cannot connect
  Step();  // status 4: not ready; a new upload starts at once
  EXPECT_FALSE(sync_->IsReady());
  EXPECT_NE(sync_->UploadWorker(), nullptr);
  // Only a finished upload deletes its file, so the package is still there for a later try.
  EXPECT_TRUE(fs::exists(platform::DeviceToHostPath(u"\\KSPMData\\VLMTEST1\\From_Device\\1.zip")));
}

// Shows that a job can be packed without Start or a registration: QueueUpload loads the account
// and makes the folders itself.
TEST_F(SyncTest, QueueUploadPacksTheJobBeforeAnyStart) {
  // The package name contains the local time, so the clock is set to a known moment to make the
  // name predictable.
  platform::SetVirtualClock(true, platform::LocalFieldsToUtc(SYSTEMTIME{2011, 3, 2, 1, 14, 5, 9, 0}) * 1000);
  GetAppSettings()->m_sync.SetDeviceSN(u"VLMTEST1");
  WriteDeviceFile(CString(u"\\KSPMData\\Jobs\\Field 1.xml"), "<job/>");
  WriteDeviceFile(CString(u"\\KSPMData\\Jobs\\Field 1.dbf"), std::string(5000, 'd'));
  // "Field 1.*" must not pick up this longer name.
  WriteDeviceFile(CString(u"\\KSPMData\\Jobs\\Field 10.xml"), "other job");
  ASSERT_TRUE(sync_->QueueUpload(u"\\KSPMData\\Jobs", u"Field 1", u"\\KSPMData\\Jobs\\Field 1", 0x12AB));
  // The same record at the same time would give the same name again, so this package gets the base
  // name with a number.
  ASSERT_TRUE(sync_->QueueUpload(u"\\KSPMData\\Jobs", u"Field 1", u"\\KSPMData\\Jobs\\Field 1", 0x12AB));
  std::list<CString> queue;
  sync_->GetUploadQueue(queue);
  ASSERT_EQ(queue.size(), 2u);
  // The record id is padded to eight hexadecimal digits: 0x12AB becomes 000012AB.
  EXPECT_EQ(queue.front(), u"20110301_140509_000012AB.zip");
  EXPECT_EQ(queue.back(), u"Field 1_2.zip");
  std::string package = platform::DeviceToHostPath(u"\\KSPMData\\VLMTEST1\\From_Device\\20110301_140509_000012AB.zip");
  std::string out;
  // The archive is first tested for damage, then its names are listed one per line and sorted, so
  // the order of packing does not matter.
  ASSERT_EQ(RunCommand("unzip -t '" + package + "' >/dev/null && zipinfo -1 '" + package + "' | sort", &out), 0) << out;
  // Entries carry the path below the local root, here "Jobs", and not the root itself.
  EXPECT_EQ(out, "Jobs/Field 1.dbf\nJobs/Field 1.xml\n");
  // The working folder is removed once the package has been moved out of it.
  EXPECT_FALSE(fs::exists(platform::DeviceToHostPath(u"\\KSPMData\\VLMTEST1\\temp")));

  // A folder outside the root is refused.
  EXPECT_FALSE(sync_->QueueUpload(u"\\Elsewhere", u"x", u"", kNoRecordId));
}

}  // namespace
