// The fixture of the toolkit's window tests: a clean device and settings
// record, a fresh window system on the 240 x 320 screen, the standard button
// colours, and screenshots that go to PLOTMARK_GALLERY_DIR when it is set.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/settings/accessors.h"
#include "foundation/settings/settings_test_env.h"
#include "foundation/text/ui_colours.h"
#include "platform/gdi/image.h"
#include "platform/ui/testhooks.h"

class UiTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
    ResetScreenFlags();
    // A test may paint in colours of its own; the next one starts with the
    // program's again.
    savedColours_ = g_uiColours;
    InitUiColours();
  }
  void TearDown() override {
    g_uiColours = savedColours_;
    ResetScreenFlags();
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
    SettingsTest::TearDown();
  }

  // Saves the screen as a PNG named `name` (without extension): into
  // PLOTMARK_GALLERY_DIR when set, else into the test's device root.
  // Returns the host path written.
  std::string SaveScreenshot(const std::string& name) {
    const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
    std::string path = (dir && *dir ? std::string(dir) : root_) + "/" + name + ".png";
    EXPECT_TRUE(platform::test::SaveScreenPng(path)) << path;
    return path;
  }

  // The colour of one screen pixel as a COLORREF.
  static COLORREF ScreenPixel(const platform::Image& screen, int x, int y) {
    std::uint32_t p = screen.pixels[static_cast<size_t>(y) * static_cast<size_t>(screen.width) + static_cast<size_t>(x)];
    return RGB(static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff), static_cast<int>(p & 0xff));
  }

 private:
  UiColours savedColours_{};
};
