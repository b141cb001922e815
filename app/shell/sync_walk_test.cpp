// A finished job's package reaches the sync server, by taps through the
// program's own start-up: AVL/Sync in the settings, with the user's name and
// password typed on the on-screen keyboard, registers the device with the web
// service (a real HTTPS server on loopback); a field-record job is started
// and finished; the sync sends its package to the FTP server (vsftpd on
// loopback), where unzip reads it whole; Sync Status shows nothing queued.
// The same day is swept under failure (testing/swept_day.h).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/net/ftp_client.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_setup_dialogs.h"
#include "mapdoc/logging/log_bar.h"
#include "mapdoc/mapdoc_test_env.h"
#include "foundation/settings/registry_keys.h"
#include "platform/ftp.h"
#include "platform/hive.h"
#include "platform/https.h"
#include "platform/registry.h"
#include "app/shell/settings/sync_page.h"
#include "records/record_dialogs.h"
#include "sync/sync_status_dlg.h"
#include "sync/sync_test_env.h"
#include "testing/ftp_test_server.h"
#include "testing/sync_test_servers.h"
#include "testing/https_test_server.h"
#include "testing/test_env.h"
#include "testing/swept_day.h"
#include "testing/touch_day.h"

namespace sync_walk {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

// The packages below a folder of the server.
std::vector<fs::path> Packages(const std::string& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".zip") found.push_back(it->path());
  return found;
}

using swept_day::PumpUntil;

// The settings page's group and one of its items.
void OpenSettingsItem(const char16_t* group, const char16_t* item) {
  if (!Find(group, "BUTTON")) {
    if (Find(u"Back", "BUTTON")) {
      TapText(u"Back");
    } else {
      TapChild(kLogBarWindowId, kCmdPageButton2);
    }
  }
  TapText(group);
  TapText(item);
}

// AVL/Sync: Use Sync, the sign-on's name and password, Ok: the device is
// registered and the page closes.
void SignOn() {
  bool shown = false;
  OnDialog(IDD_SYNC_SETTINGS, [&shown](DialogDriver& d) {
    shown = true;
    TapText(u"Use Sync");
    TypeInto(102, u"farmer");
    TypeInto(104, u"secret");
    if (d.Text(302).IsEmpty()) TypeInto(302, u"Tractor 7");
    TapText(u"Ok");
  });
  OpenSettingsItem(u"Advanced", u"AVL/Sync");
  EXPECT_TRUE(shown) << Listing();
}

// A field-record job on a new field of a new project, started and finished.
void AJobStartedAndFinished() {
  OnDialog(IDD_PROJECT, [](DialogDriver&) {
    TapText(u"Create Project");
    TapText(u"Mobile", "ListItem");
    TapText(u"Ok");
  });
  OnDialog(IDD_SELECT_FIELD, [](DialogDriver&) {
    OnDialog(IDD_FIELD, [](DialogDriver&) {
      TypeInto(101, u"Creek 12");
      TapText(u"Ok");
    });
    platform::test::ScriptPopupMenu([](HWND, HMENU) { TapText(u"Field", "MenuItem"); });
    TapText(u"New");
    OnDialog(IDD_NEW_JOB, [](DialogDriver&) {
      OnDialog(IDD_JOB_SETUP, [](DialogDriver&) { TapText(u"Ok"); });
      TapText(u"Ok");
    });
    TapText(u"Ok");
  });
  // The job's application width, asked as it starts.
  OnDialog(IDD_APP_WIDTH, [](DialogDriver&) {
    TypeInto(101, u"40");
    TapText(u"Ok");
  });
  if (!Find(u"Field Record Job", "BUTTON")) TapChild(kLogBarWindowId, kCmdPageButton1);
  TapText(u"Field Record Job");
  ASSERT_TRUE(Find(u"Change", "BUTTON")) << "the job page did not come\n" << Listing();
  OnDialog(IDD_JOB_FINISH, [](DialogDriver&) {
    OnDialog(IDD_CHANGE_OPERATION, [](DialogDriver&) { TapText(u"Ok"); });
    OnDialog(IDD_UNITS_CHARGED, [](DialogDriver&) { TapText(u"Ok"); });
    TapControl(1234);  // FINISHED
    TapText(u"Ok");
  });
  TapControl(kCmdFinishJob);
  EXPECT_TRUE(Find(u"Field Record Job", "BUTTON")) << "the start page did not come back\n" << Listing();
}

// The servers' places, as the walks read them from the environment.
constexpr const char* kFtpPortVariable = "PLOTMARK_WALK_FTP_PORT";
constexpr const char* kFtpRootVariable = "PLOTMARK_WALK_FTP_ROOT";
constexpr const char* kWebPortVariable = "PLOTMARK_WALK_WEB_PORT";
constexpr const char* kWebFolderVariable = "PLOTMARK_WALK_WEB_FOLDER";

struct Servers {
  int ftpPort = 0;
  std::string ftpRoot;
  int webPort = 0;
  std::string webFolder;  // holds the authority's certificate "ca.pem"

  std::string Remote() const { return ftpRoot + "/ZRV"; }
  static Servers FromEnvironment(const swept_day::Walk& w) {
    Servers s;
    s.ftpPort = std::atoi(w.Env(kFtpPortVariable).c_str());
    s.ftpRoot = w.Env(kFtpRootVariable);
    s.webPort = std::atoi(w.Env(kWebPortVariable).c_str());
    s.webFolder = w.Env(kWebFolderVariable);
    return s;
  }
};

// Test seam: the service's host names lead to the servers on loopback (as a
// name server would lead them), the web service's certificate is signed by
// the test's own authority, and the service's FTP account is the server's
// anonymous one.
void PointAtServers(const Servers& s) {
  platform::SetHttpsCertificateAuthorities(s.webFolder + "/ca.pem");
  platform::RedirectHttpsServer(testing_env::HttpsTestServer::kSignOnHost, 443, "127.0.0.1", s.webPort);
  platform::RedirectHttpsServer(testing_env::HttpsTestServer::kServiceHost, 443, "127.0.0.1", s.webPort);
  platform::RedirectFtpServer(u"zrv.test", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(s.ftpPort));
  platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1", static_cast<INTERNET_PORT>(s.ftpPort));
  platform::RedirectFtpLogin(u"CorvaMaintenance.NorthFarm", u"maint-pw", u"anonymous", u"");
}

// The server's tree as the service keeps it: the organisation's folder,
// writable, and nothing sent yet.
void EmptyServer(const Servers& s) {
  fs::remove_all(s.Remote());
  fs::create_directories(s.Remote() + "/NorthFarm/Cloudacre");
  for (const char* d : {"", "/NorthFarm", "/NorthFarm/Cloudacre"}) ::chmod((s.Remote() + d).c_str(), 0777);
}

// The device: field records and mapping, and the web service's host names
// in the program's registry.
void StoreDevice() {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"Modules\" 33 NUMBER\n");
  const CString key = ProgramSubKeyPath(kSyncSubKey);
  platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"SignOnHost", u"sso.test");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"ServiceHost", u"zrv.test");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"ServiceId", u"http://sso.test/qcx/");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, key, u"ContactEmail", u"fleet@example.org");
  testing_env::MakeDeviceFolder(u"\\Windows");
  testing_env::WriteDeviceFile(u"\\Windows\\Registry.reg", platform::FormatRegistryHive());
}

// Packages the device holds to send.
std::vector<fs::path> WaitingPackages(const std::string& root) {
  std::vector<fs::path> waiting;
  for (const fs::path& p : Packages(root))
    if (p.parent_path().filename() == "From_Device") waiting.push_back(p);
  return waiting;
}

// The day: sign-on, a job finished, its package sent; Sync Status shown.
// False when no package reached the server.
bool SyncDay(const Servers& servers, const std::string& root, bool& statusShown) {
  EmptyServer(servers);
  PointAtServers(servers);
  SignOn();
  AJobStartedAndFinished();
  // The sync's timer sends what the finish queued (the finish is done: a
  // package not queued now is none).
  const bool sent = PumpUntil([&] { return WaitingPackages(root).empty(); }, 20000) &&
                    !Packages(servers.Remote()).empty();
  OnDialog(CSyncStatusDlg::kTemplateId, [&statusShown](DialogDriver&) {
    statusShown = true;
    EXPECT_TRUE(Find(u"Queued files", "")) << Listing();
    TapText(u"Ok");
  });
  TapText(u"Sync", "BarButton");
  return sent;
}

// The next start sends what the day left queued: each waiting package is on
// the server. (One the day sent but could not delete afterwards stays
// waiting when the server does not take it again.)
void NextStart(const Servers& servers, const std::string& root) {
  PointAtServers(servers);
  const auto allSent = [&] {
    for (const fs::path& waiting : WaitingPackages(root)) {
      bool there = false;
      for (const fs::path& sent : Packages(servers.Remote())) there = there || sent.filename() == waiting.filename();
      if (!there) return false;
    }
    return true;
  };
  EXPECT_TRUE(PumpUntil(allSent, 30000)) << "a queued package was not sent";
}

// What the day makes: the job's package on the server, which unzip reads
// whole, holding the finished job's operation file.
std::vector<std::string> MissingWork(const Servers& servers, bool whole) {
  const std::vector<fs::path> packages = Packages(servers.Remote());
  if (packages.empty()) return {"the job's package on the server"};
  if (!whole) return {};
  std::vector<std::string> missing;
  for (const fs::path& package : packages) {
    std::string out;
    if (testing_env::RunCommand("unzip -t '" + package.string() + "' 2>&1", &out) != 0)
      missing.push_back("a whole package: " + out);
    else if (testing_env::RunCommand("zipinfo -1 '" + package.string() + "' 2>&1", &out) != 0 ||
             out.find("Creek_12") == std::string::npos || out.find(".vop") == std::string::npos)
      missing.push_back("the job in its package: " + out);
  }
  return missing;
}

class SyncWalkTest : public MapDocTest {
 protected:
  static void SetUpTestSuite() { loopback_.Start(); }
  static void TearDownTestSuite() { loopback_.Stop(); }
  void SetUp() override {
    ASSERT_TRUE(loopback_.running());
    MapDocTest::SetUp();
    servers_ = Servers{loopback_.ftp().port(), loopback_.ftp().root(), loopback_.web().port(), loopback_.web().folder()};
  }
  void TearDown() override {
    platform::ClearFtpRedirects();
    MapDocTest::TearDown();
  }
  static testing_env::SyncTestServers loopback_;
  Servers servers_;
};
testing_env::SyncTestServers SyncWalkTest::loopback_;

TEST_F(SyncWalkTest, AFinishedJobsPackageReachesTheServerWhole) {
  StoreDevice();
  loopback_.web().SetConfig("{}");
  bool statusShown = false, sent = false;
  const int status = RunProgram(root_, "480x640", [&] { sent = SyncDay(servers_, root_, statusShown); },
                                {"C\\Data", "--gps-source", "simulator"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(sent) << "no package reached the server";
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  // The sign-on and the registration went to the web service.
  EXPECT_NE(loopback_.web().Requests().find("/zrv/agsetdevice"), std::string::npos) << loopback_.web().Requests();
  // What the server got.
  EXPECT_EQ(Packages(servers_.Remote()).size(), 1u);
  EXPECT_EQ(MissingWork(servers_, true), std::vector<std::string>{});
}

// The same day swept under failure of every kind; the servers live for the
// whole sweep.
class SyncPeers : public swept_day::Peers {
 public:
  SyncPeers() {
    EXPECT_TRUE(ftp_.Start(3600)) << ftp_.error();
    EXPECT_TRUE(web_.Start("{}", 3600)) << web_.error();
  }
  // The simulator gives fixes: a message of missing GPS data would pass
  // for a failure reported.
  std::vector<std::string> Arguments() const override { return {"C\\Data", "--gps-source", "simulator"}; }
  std::vector<std::string> Environment() const override {
    return {std::string(kFtpPortVariable) + "=" + std::to_string(ftp_.port()),
            std::string(kFtpRootVariable) + "=" + ftp_.root(),
            std::string(kWebPortVariable) + "=" + std::to_string(web_.port()),
            std::string(kWebFolderVariable) + "=" + web_.folder()};
  }
  Servers servers() const { return Servers{ftp_.port(), ftp_.root(), web_.port(), web_.folder()}; }

 private:
  testing_env::FtpTestServer ftp_;
  testing_env::HttpsTestServer web_;
};

Servers SweptServers(const swept_day::Sweep& s) {
  const auto* peers = dynamic_cast<const SyncPeers*>(s.peers());
  return peers ? peers->servers() : Servers{};
}

const bool kSwept = swept_day::Register({
    .name = "SyncPackage",
    .kinds = {swept_day::Kind::kOpen, swept_day::Kind::kCreate, swept_day::Kind::kWrite, swept_day::Kind::kSync,
              swept_day::Kind::kRename, swept_day::Kind::kRemove, swept_day::Kind::kFolderList,
              swept_day::Kind::kThreadStart, swept_day::Kind::kThreadStartLate, swept_day::Kind::kSocketConnect},
    .arguments = {},
    .peers = [](swept_day::Kind) -> std::unique_ptr<swept_day::Peers> { return std::make_unique<SyncPeers>(); },
    .prepare = [](swept_day::Sweep&) { StoreDevice(); },
    .store = nullptr,
    .walk =
        [](swept_day::Walk& w) {
          bool shown = false;
          SyncDay(Servers::FromEnvironment(w), w.root(), shown);
        },
    .next = [](swept_day::Walk& w) { NextStart(Servers::FromEnvironment(w), w.root()); },
    .missing = [](const swept_day::Sweep& s, bool whole) { return MissingWork(SweptServers(s), whole); },
    .readers = {},
    .expectedChange = {},
    .bears = {},
});

}  // namespace sync_walk
