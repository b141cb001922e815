// A finished job's package reaches the sync server, by taps through the
// program's own start-up: AVL/Sync in the settings, with the user's name and
// password typed on the on-screen keyboard, registers the device with the web
// service (a real HTTPS server on loopback); a field-record job is started
// and finished; the sync sends its package to the FTP server (vsftpd on
// loopback), where unzip reads it whole; Sync Status shows nothing queued.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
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
#include "platform/ftp.h"
#include "app/shell/settings/sync_page.h"
#include "records/record_dialogs.h"
#include "sync/sync_status_dlg.h"
#include "sync/sync_test_env.h"
#include "testing/ftp_test_server.h"
#include "testing/https_test_server.h"
#include "testing/test_env.h"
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

// Runs the program's timers and what its threads posted until done, for at
// most `ms` of real time.
bool PumpUntil(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    platform::test::AdvanceClock(500);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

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

class SyncWalkTest : public MapDocTest {
 protected:
  static void SetUpTestSuite() {
    ftp_ = new testing_env::FtpTestServer();
    ASSERT_TRUE(ftp_->Start()) << ftp_->error();
    web_ = new testing_env::HttpsTestServer();
    ASSERT_TRUE(web_->Start()) << web_->error();
  }
  static void TearDownTestSuite() {
    delete ftp_;
    delete web_;
    ftp_ = nullptr;
    web_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ftp_ && web_);
    MapDocTest::SetUp();
    // The service's host names lead to the servers on loopback; its FTP
    // account is the server's anonymous one.
    UseTestWebServiceConfig();
    web_->SetConfig("{}");
    platform::RedirectFtpServer(u"zrv.test", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(ftp_->port()));
    platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1", static_cast<INTERNET_PORT>(ftp_->port()));
    platform::RedirectFtpLogin(u"CorvaMaintenance.NorthFarm", u"maint-pw", u"anonymous", u"");
    fs::remove_all(ftp_->root() + "/ZRV");
    fs::create_directories(ftp_->root() + "/ZRV/NorthFarm/Cloudacre");
    for (const char* d : {"/ZRV", "/ZRV/NorthFarm", "/ZRV/NorthFarm/Cloudacre"})
      ::chmod((ftp_->root() + d).c_str(), 0777);
    testing_env::MakeDeviceFolder(u"\\Data");
    // Field records and mapping.
    testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                                 "PMB1\n"
                                 "CMD_SETTING \"UserPref\" \"Modules\" 33 NUMBER\n");
  }
  void TearDown() override {
    platform::ClearFtpRedirects();
    ClearWebServiceConfig();
    MapDocTest::TearDown();
  }
  static testing_env::FtpTestServer* ftp_;
  static testing_env::HttpsTestServer* web_;
};
testing_env::FtpTestServer* SyncWalkTest::ftp_ = nullptr;
testing_env::HttpsTestServer* SyncWalkTest::web_ = nullptr;

TEST_F(SyncWalkTest, AFinishedJobsPackageReachesTheServerWhole) {
  const std::string server = ftp_->root() + "/ZRV";
  bool statusShown = false;
  const int status = RunProgram(root_, "480x640", [&] {
    SignOn();
    EXPECT_NE(web_->Requests().find("/zrv/agsetdevice"), std::string::npos) << web_->Requests();
    AJobStartedAndFinished();
    // The sync's timer sends what the finish queued.
    EXPECT_TRUE(PumpUntil([&] { return !Packages(server).empty(); }, 60000)) << "no package reached the server";
    OnDialog(CSyncStatusDlg::kTemplateId, [&statusShown](DialogDriver&) {
      statusShown = true;
      EXPECT_TRUE(Find(u"Queued files", "")) << Listing();
      TapText(u"Ok");
    });
    TapText(u"Sync", "BarButton");
  }, {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(statusShown);
  EXPECT_EQ(BoxesSince(0), "");
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());

  // What the server got: the job's package, which unzip reads whole, holding
  // the finished job's operation file.
  const std::vector<fs::path> packages = Packages(server);
  ASSERT_EQ(packages.size(), 1u);
  std::string out;
  EXPECT_EQ(testing_env::RunCommand("unzip -t '" + packages[0].string() + "' 2>&1", &out), 0) << out;
  EXPECT_EQ(testing_env::RunCommand("zipinfo -1 '" + packages[0].string() + "' 2>&1", &out), 0) << out;
  EXPECT_NE(out.find("Creek_12"), std::string::npos) << out;
  EXPECT_NE(out.find(".vop"), std::string::npos) << out;
}

}  // namespace sync_walk
