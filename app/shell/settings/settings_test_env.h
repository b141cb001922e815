// The fixture of the settings menu and page tests: a clean device and
// settings record, the module switches reset, and screenshots that go to
// PLOTMARK_GALLERY_DIR when it is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/shell/settings/comm_page.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store.h"
#include "foundation/timers/timer_service.h"
#include "foundation/text/ui_colours.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/ui/testhooks.h"

class SettingsPagesTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    OpenSettingsRegistry();  // saves reach the hive file
    ResetClientTimers();
    ResetModuleSwitches();
    // The machine's own serial ports stay out of the tests.
    SetHostSerialFolders(root_ + "/no-dev", root_ + "/no-sys");
    platform::SetScreenSize(240, 320);
    InitUiColours();
  }
  void TearDown() override {
    SetHostSerialFolders("", "");
    ResetModuleSwitches();
    ResetClientTimers();
    ResetScreenFlags();
    MapDocTest::TearDown();
  }

  using Driver = platform::test::DialogDriver;
  static bool Checked(Driver& d, int id) { return SendMessageW(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  static bool Enabled(Driver& d, int id) { return IsWindowEnabled(d.Control(id)) != FALSE; }
  static bool Visible(Driver& d, int id) { return IsWindowVisible(d.Control(id)) != FALSE; }
  static int Selection(Driver& d, int id) { return static_cast<int>(SendMessageW(d.Control(id), CB_GETCURSEL, 0, 0)); }
  static long long SelectedData(Driver& d, int id) {
    const int i = Selection(d, id);
    return i < 0 ? -1 : static_cast<long long>(SendMessageW(d.Control(id), CB_GETITEMDATA, static_cast<WPARAM>(i), 0));
  }
  static int Count(Driver& d, int id) { return static_cast<int>(SendMessageW(d.Control(id), CB_GETCOUNT, 0, 0)); }
  static CString ItemText(Driver& d, int id, int index) {
    char16_t buffer[256] = {};
    SendMessageW(d.Control(id), CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    return CString(buffer);
  }

  // Saves the screen as `name`.png: into PLOTMARK_GALLERY_DIR when set, else the device root.
  void Screenshot(const std::string& name) {
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    const std::string path = (dir && *dir ? std::string(dir) : root_) + "/" + name + ".png";
    EXPECT_TRUE(platform::test::SaveScreenPng(path)) << path;
  }
};
