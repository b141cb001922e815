/*
 * Drives the sync page through scripted dialogs and checks what OK does to the settings record,
 * the location link and the service sync. SetUp points the web service and FTP names at loopback
 * servers, and Run queues a script and opens the page modally. The tests then look at the dialog's
 * result, the recorded message boxes, the requests the web server saw and the hive file. The web
 * and FTP servers are shared by the suite, so tests measure requests from a starting mark, while
 * the link's server is new for each test.
 */
#include "app/shell/settings/sync_page.h"

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include <filesystem>

#include "foundation/net/ftp_client.h"
#include "platform/ftp.h"
#include "platform/hive.h"
#include "sync/location_link.h"
#include "sync/service_sync.h"
#include "sync/sync_test_env.h"
#include "testing/ftp_test_server.h"
#include "testing/sync_test_servers.h"
#include "testing/https_test_server.h"
#include "testing/loopback_server.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

// The page over the program's own device sync and vehicle-location link:
// the sign-on goes to the stand-in web service (real HTTPS on loopback) and
// the reachability test to an FTP server on loopback; the link connects to a
// loopback server.
class SyncPageTest : public SettingsPagesTest {
 protected:
  static void SetUpTestSuite() { loopback_.Start(); }
  static void TearDownTestSuite() { loopback_.Stop(); }
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, though TearDown still runs.
    ASSERT_TRUE(loopback_.running());
    SettingsPagesTest::SetUp();
    UseTestWebServiceConfig();
    // The web server outlives a single test, so a configuration set by an earlier one, such as an
    // accepted password, is put back to empty here.
    loopback_.web().SetConfig("{}");
    // Both FTP names lead to the same loopback server, and the next redirect turns the program's
    // login into an anonymous one.
    platform::RedirectFtpServer(u"zrv.test", 21, u"127.0.0.1", static_cast<INTERNET_PORT>(loopback_.ftp().port()));
    platform::RedirectFtpServer(kFtpReachabilityHost, 21, u"127.0.0.1", static_cast<INTERNET_PORT>(loopback_.ftp().port()));
    platform::RedirectFtpLogin(u"CorvaMaintenance.NorthFarm", u"maint-pw", u"anonymous", u"");
    std::filesystem::create_directories(loopback_.ftp().root() + "/ZRV/NorthFarm/Cloudacre");
  }
  void TearDown() override {
    // The link and the sync are reached through global accessors and outlive the page, so they are
    // stopped while the redirects and the test device still exist.
    GetLocationLink().Stop();
    GetServiceSync().Stop();
    platform::ClearFtpRedirects();
    ClearWebServiceConfig();
    SettingsPagesTest::TearDown();
  }
  // The script must be queued before DoModal, which does not return until the page closes. The
  // tests expect IDCANCEL when a script ends with the page still open.
  INT_PTR Run(std::function<void(DialogDriver&)> script) {
    ScriptDialog(IDD_SYNC_SETTINGS, std::move(script));
    CSyncSettingsPage page(nullptr);
    return page.DoModal();
  }
  static bool SyncRunning() { return GetServiceSync().TimerId() != 0; }
  // The link's host, as the user types it: the loopback server's address.
  std::string LinkHost() const { return "127.0.0.1:" + std::to_string(link_.port()); }

  static testing_env::SyncTestServers loopback_;
  testing_env::LoopbackServer link_;
};
testing_env::SyncTestServers SyncPageTest::loopback_;

TEST_F(SyncPageTest, BothOffStopsBothLinksAndCloses) {
  // Both links are brought up first, so that finding them stopped at the end shows the page's work
  // and not merely the starting state.
  ASSERT_TRUE(GetLocationLink().StartClient(CString(AnsiToWide(LinkHost())), u"Tractor 4", CString()));
  ASSERT_TRUE(link_.Accept());
  GetServiceSync().Start();
  ASSERT_TRUE(SyncRunning());
  EXPECT_EQ(Run([](DialogDriver& d) {
              EXPECT_FALSE(Enabled(d, 102));
              EXPECT_FALSE(Enabled(d, 202));
              // A device name is needed for OK to close the page even with both boxes off.
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
            }),
            IDOK);
  EXPECT_FALSE(GetLocationLink().IsRunning());
  EXPECT_FALSE(SyncRunning());
  EXPECT_EQ(Settings().m_logging.m_AVLID, CString(u"Tractor 4"));
}

TEST_F(SyncPageTest, MissingFieldsAreRefusedWithTheFocusInTheField) {
  // Requests() is one growing text, so its length marks the point up to which earlier tests wrote.
  const size_t requests = loopback_.web().Requests().size();
  // Each row lacks just the field its message names, among those its check boxes require; the last
  // row shows that the device name is required with both boxes off.
  struct Case {
    bool sync, avl;
    const char16_t *user, *password, *host, *device;
    const char16_t *message, *caption;
    int field;
  } cases[] = {
      {true, false, u"", u"pw", u"", u"D", u"Invalid Username", u"Sync", 102},
      {true, false, u"ann", u"", u"", u"D", u"Invalid password", u"Sync", 104},
      {false, true, u"", u"", u"", u"D", u"Invalid Host", u"AVL", 202},
      {false, false, u"", u"", u"", u"", u"Invalid Device Name", u"AVL/Sync", 302},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CString(c.message));
    HWND focus = nullptr, field = nullptr;
    EXPECT_EQ(Run([&](DialogDriver& d) {
                ASSERT_TRUE(touch_day::TapCheck(d, 100, c.sync)) << touch_day::Listing();
                ASSERT_TRUE(touch_day::TapCheck(d, 200, c.avl)) << touch_day::Listing();
                d.SetText(102, c.user);
                d.SetText(104, c.password);
                d.SetText(202, c.host);
                d.SetText(302, c.device);
                d.Press(IDOK);
                // The handles are read while the page is open, because its windows are gone once
                // Run returns; afterwards they are only compared as values.
                focus = GetFocus();
                field = d.Control(c.field);
              }),
              IDCANCEL);
    EXPECT_EQ(focus, field);
    EXPECT_EQ(Boxes().back().text, CString(c.message));
    EXPECT_EQ(Boxes().back().caption, CString(c.caption));
  }
  // Nothing was started or asked of the service.
  EXPECT_FALSE(GetLocationLink().IsRunning());
  EXPECT_FALSE(SyncRunning());
  EXPECT_EQ(loopback_.web().Requests().size(), requests) << loopback_.web().Requests();
  EXPECT_FALSE(Settings().m_sync.m_UseSync);
}

// Both features are on, so the test also shows that the link starts before the sign-on fails and
// is left running.
TEST_F(SyncPageTest, AWrongPasswordLeavesSyncOffAndForgetsThePassword) {
  const std::string host = LinkHost();
  EXPECT_EQ(Run([&](DialogDriver& d) {
              // The password is masked.
              EXPECT_NE(SendMessageW(d.Control(104), EM_GETPASSWORDCHAR, 0, 0), 0);
              ASSERT_TRUE(touch_day::TapCheck(d, 100)) << touch_day::Listing();
              d.SetText(102, u"farmer");
              d.SetText(104, u"wrong");
              ASSERT_TRUE(touch_day::TapCheck(d, 200)) << touch_day::Listing();
              d.SetText(202, CString(AnsiToWide(host)));
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
              // Checked inside the script, as the page stays open after the failure and its
              // controls can still be read.
              EXPECT_TRUE(d.Text(104).IsEmpty());
              EXPECT_TRUE(Enabled(d, 102));
              EXPECT_EQ(d.Text(105), CString(u"Connection error..."));
            }),
            IDCANCEL);
  // The link went to the host typed; the sync stays off.
  EXPECT_TRUE(link_.Accept());
  EXPECT_TRUE(GetLocationLink().IsRunning());
  EXPECT_FALSE(SyncRunning());
  EXPECT_EQ(Boxes().back().text, CString(u"Invalid username and/or password."));
  EXPECT_EQ(Boxes().back().caption, CString(u"Connection Error"));
  EXPECT_FALSE(Settings().m_sync.m_UseSync);
  EXPECT_TRUE(Settings().m_sync.m_SSOPassword.IsEmpty());
}

TEST_F(SyncPageTest, ASignOnStartsTheSyncAndThePasswordIsStoredOnlySealed) {
  loopback_.web().SetConfig(R"({"password": "Secret-Sign-On-42"})");
  const size_t requests = loopback_.web().Requests().size();
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(touch_day::TapCheck(d, 100)) << touch_day::Listing();
              d.SetText(102, u"farmer");
              d.SetText(104, u"Secret-Sign-On-42");
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
            }),
            IDOK);
  // The device is registered with the service and the sync runs.
  EXPECT_NE(loopback_.web().Requests().find("/zrv/", requests), std::string::npos) << loopback_.web().Requests();
  EXPECT_FALSE(Settings().m_sync.m_Organization.IsEmpty());
  EXPECT_TRUE(SyncRunning());
  EXPECT_FALSE(GetLocationLink().IsRunning());
  EXPECT_TRUE(Settings().m_sync.m_UseSync);
  EXPECT_EQ(Settings().m_sync.m_SSOPassword, CString(u"Secret-Sign-On-42"));
  const std::string hive = testing_env::ReadDeviceFile(platform::kDefaultHivePath);
  // Finding the value's name proves that the entry was written, without which the missing clear
  // text below would prove nothing.
  EXPECT_NE(hive.find("SSOPassword"), std::string::npos);
  EXPECT_EQ(hive.find("Secret-Sign-On-42"), std::string::npos);
  // The hive keeps texts as UTF-16 hex too: no clear copy there either.
  std::string hex;
  // Spells the start of the password as low byte, high byte: "S" is 0x53 and gives "53,00", "e"
  // adds ",65,00". The first six letters are enough to reveal a clear copy.
  for (char16_t c : std::u16string(u"Secret")) {
    char b[8];
    std::snprintf(b, sizeof(b), "%02x,%02x", static_cast<unsigned>(c & 0xff), static_cast<unsigned>(c >> 8));
    hex += hex.empty() ? b : std::string(",") + b;
  }
  EXPECT_EQ(hive.find(hex), std::string::npos);
}

}  // namespace
