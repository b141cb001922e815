#include "app/shell/settings/sync_page.h"

#include <gtest/gtest.h>

#include "app/shell/settings/settings_test_env.h"
#include "platform/hive.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class SyncPageTest : public SettingsPagesTest {
 protected:
  void SetUp() override {
    SettingsPagesTest::SetUp();
    SettingsServices& s = GetSettingsServices();
    s.stopSync = [this] { calls.push_back("stopSync"); };
    s.startSync = [this] { calls.push_back("startSync"); };
    s.registerDevice = [this] {
      calls.push_back("register");
      return registerResult;
    };
    s.stopLink = [this] { calls.push_back("stopLink"); };
    s.startLink = [this](const std::string& host, const CString& name, const CString&) {
      calls.push_back("startLink " + host + " " + platform::ToUtf8(name.view()));
      return true;
    };
  }
  INT_PTR Run(std::function<void(DialogDriver&)> script) {
    ScriptDialog(IDD_SYNC_SETTINGS, std::move(script));
    CSyncSettingsPage page(nullptr);
    return page.DoModal();
  }
  std::vector<std::string> calls;
  int registerResult = 0;
};

TEST_F(SyncPageTest, BothOffStopsBothLinksAndCloses) {
  EXPECT_EQ(Run([](DialogDriver& d) {
              EXPECT_FALSE(Enabled(d, 102));
              EXPECT_FALSE(Enabled(d, 202));
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
            }),
            IDOK);
  EXPECT_EQ(calls, (std::vector<std::string>{"stopLink", "stopSync"}));
  EXPECT_EQ(Settings().m_logging.m_AVLID, CString(u"Tractor 4"));
}

TEST_F(SyncPageTest, MissingFieldsAreRefusedWithTheFocusInTheField) {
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
                focus = GetFocus();
                field = d.Control(c.field);
              }),
              IDCANCEL);
    EXPECT_EQ(focus, field);
    EXPECT_EQ(Boxes().back().text, CString(c.message));
    EXPECT_EQ(Boxes().back().caption, CString(c.caption));
  }
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(Settings().m_sync.m_UseSync);
}

TEST_F(SyncPageTest, AWrongPasswordLeavesSyncOffAndForgetsThePassword) {
  registerResult = 2;
  EXPECT_EQ(Run([](DialogDriver& d) {
              // The password is masked.
              EXPECT_NE(SendMessageW(d.Control(104), EM_GETPASSWORDCHAR, 0, 0), 0);
              ASSERT_TRUE(touch_day::TapCheck(d, 100)) << touch_day::Listing();
              d.SetText(102, u"ann");
              d.SetText(104, u"wrong");
              ASSERT_TRUE(touch_day::TapCheck(d, 200)) << touch_day::Listing();
              d.SetText(202, u"avl.example.org:9001");
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
              EXPECT_TRUE(d.Text(104).IsEmpty());
              EXPECT_TRUE(Enabled(d, 102));
              EXPECT_EQ(d.Text(105), CString(u"Connection error..."));
            }),
            IDCANCEL);
  EXPECT_EQ(calls, (std::vector<std::string>{"startLink avl.example.org:9001 Tractor 4", "stopSync", "register"}));
  EXPECT_EQ(Boxes().back().text, CString(u"Invalid username and/or password."));
  EXPECT_EQ(Boxes().back().caption, CString(u"Connection Error"));
  EXPECT_FALSE(Settings().m_sync.m_UseSync);
  EXPECT_TRUE(Settings().m_sync.m_SSOPassword.IsEmpty());
}

TEST_F(SyncPageTest, ASignOnStartsTheSyncAndThePasswordIsStoredOnlySealed) {
  EXPECT_EQ(Run([](DialogDriver& d) {
              ASSERT_TRUE(touch_day::TapCheck(d, 100)) << touch_day::Listing();
              d.SetText(102, u"ann");
              d.SetText(104, u"Secret-Sign-On-42");
              d.SetText(302, u"Tractor 4");
              d.Press(IDOK);
            }),
            IDOK);
  EXPECT_EQ(calls, (std::vector<std::string>{"stopLink", "stopSync", "register", "startSync"}));
  EXPECT_TRUE(Settings().m_sync.m_UseSync);
  EXPECT_EQ(Settings().m_sync.m_SSOPassword, CString(u"Secret-Sign-On-42"));
  const std::string hive = testing_env::ReadDeviceFile(platform::kDefaultHivePath);
  EXPECT_NE(hive.find("SSOPassword"), std::string::npos);
  EXPECT_EQ(hive.find("Secret-Sign-On-42"), std::string::npos);
  // The hive keeps texts as UTF-16 hex too: no clear copy there either.
  std::string hex;
  for (char16_t c : std::u16string(u"Secret")) {
    char b[8];
    std::snprintf(b, sizeof(b), "%02x,%02x", static_cast<unsigned>(c & 0xff), static_cast<unsigned>(c >> 8));
    hex += hex.empty() ? b : std::string(",") + b;
  }
  EXPECT_EQ(hive.find(hex), std::string::npos);
}

}  // namespace
