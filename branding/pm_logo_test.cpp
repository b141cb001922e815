// The edition libraries loaded as the program loads them, their splash on its
// own user-interface thread, and the About picture. Screenshots of the splash
// go to PLOTMARK_GALLERY_DIR when it is set (docs/ keeps a copy of each).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/gdi/gdi.h"
#include "platform/library.h"
#include "platform/thread.h"
#include "platform/ui/testhooks.h"
#include "platform/window.h"
#include "testing/process_on_screen.h"
#include "testing/test_env.h"

namespace {

struct Library {
  explicit Library(const char* edition) {
    handle = platform::LoadLibraryHostPath(std::string(BRANDING_LIBRARY_FOLDER) + "/lib" + edition + ".so");
  }
  ~Library() {
    if (handle) FreeLibrary(handle);
  }
  template <class Proc>
  Proc Get(const char16_t* name) const {
    return reinterpret_cast<Proc>(GetProcAddressW(handle, name));
  }
  HMODULE handle = nullptr;
};

using DisplayProc = HANDLE (*)(const char16_t*);
using VoidProc = void (*)();
using NameProc = const char16_t* (*)();
using IconProc = HICON (*)();
using AboutProc = HBITMAP (*)(const char16_t*, const char16_t*);
using WindowProc = HWND (*)();
using MissingProc = void (*)(int);

// Waits in real time until done, servicing what the splash thread sends to
// this one (activation) with the user-interface lock given up meanwhile.
bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  platform::WaitServicingSentMessages([&] { return done() || std::chrono::steady_clock::now() > end; });
  return done();
}

bool Painted(HWND wnd) {
  RECT r;
  return wnd && IsWindowVisible(wnd) && !GetUpdateRect(wnd, &r, FALSE);
}

void SaveShot(HWND wnd, const char* name) {
  if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
    EXPECT_TRUE(platform::test::SaveWindowPng(wnd, std::string(dir) + "/" + name));
  }
}

class SplashTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The host program's window, on this thread.
    host_ = CreateWindowExW(0, u"STATIC", u"host", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                            nullptr);
    // A hidden window of the host above it (as the timer service's is).
    hidden_ = CreateWindowExW(0, u"STATIC", u"timers", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  }
  void TearDown() override {
    platform::SetScreenSize(240, 320);
    DeviceTest::TearDown();
  }
  HWND host_ = nullptr;
  HWND hidden_ = nullptr;
};

struct SplashCase {
  const char* edition;
  int width, height;
  bool large;
  RECT window;  // expected screen rectangle
  const char* shot;
};

class SplashSizes : public SplashTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashSizes, ShowsOnItsOwnThreadAndClosesOnTap) {
  const SplashCase& c = GetParam();
  ASSERT_TRUE(platform::SetScreenSize(c.width, c.height));
  Library lib(c.edition);
  ASSERT_NE(lib.handle, nullptr);
  auto splash = lib.Get<WindowProc>(u"PmLogoSplashWindow");
  lib.Get<DisplayProc>(u"DisplaySplashScreen")(u"2012.03");
  ASSERT_TRUE(WaitFor([&] { return Painted(splash()); }));
  HWND wnd = splash();
  EXPECT_NE(GetWindowThreadProcessId(wnd, nullptr), GetCurrentThreadId());
  RECT r;
  GetWindowRect(wnd, &r);
  EXPECT_EQ(r.left, c.window.left);
  EXPECT_EQ(r.top, c.window.top);
  EXPECT_EQ(r.right, c.window.right);
  EXPECT_EQ(r.bottom, c.window.bottom);
  EXPECT_TRUE(GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  // The picture is centred: its middle is artwork, not the white ground.
  platform::Image shot = platform::test::CaptureWindow(wnd);
  const int w = r.right - r.left, h = r.bottom - r.top;
  ASSERT_EQ(shot.width, w);
  auto pixel = [&](int x, int y) { return shot.pixels[static_cast<size_t>(y) * shot.width + x] & 0xFFFFFF; };
  EXPECT_NE(pixel(w / 2, h / 2 - 30), 0xFFFFFFu);
  // The small splash is a white screen around the picture.
  if (!c.large) { EXPECT_EQ(pixel(3, 3), 0xFFFFFFu); }
  SaveShot(wnd, c.shot);
  // A tap closes it and brings the host forward.
  platform::test::TapWindow(wnd, w / 2, h / 2);
  ASSERT_TRUE(WaitFor([&] { return splash() == nullptr; }));
  EXPECT_EQ(GetForegroundWindow(), host_);
  lib.Get<VoidProc>(u"RemoveSplashScreen")();
  EXPECT_FALSE(IsWindow(wnd));
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SplashSizes,
    ::testing::Values(SplashCase{"PmLogo", 240, 320, false, {0, 0, 240, 320}, "splash_240x320.png"},
                      SplashCase{"PmLogoSr", 480, 640, false, {0, 0, 480, 640}, "splash_sorrel_480x640.png"},
                      SplashCase{"PmLogo", 640, 480, true, {20, 40, 620, 440}, "splash_640x480.png"},
                      SplashCase{"PmLogoBk", 800, 480, true, {100, 40, 700, 440}, "splash_brenk_800x480.png"}));

TEST_F(SplashTest, KeyAndTimerCloseItAndRemoveEndsTheThread) {
  platform::SetScreenSize(640, 480);
  Library lib("PmLogo");
  auto splash = lib.Get<WindowProc>(u"PmLogoSplashWindow");
  auto display = lib.Get<DisplayProc>(u"DisplaySplashScreen");
  auto remove = lib.Get<VoidProc>(u"RemoveSplashScreen");
  // Without a splash, Remove does nothing.
  remove();
  // A key closes it.
  display(u"1.0");
  ASSERT_TRUE(WaitFor([&] { return Painted(splash()); }));
  PostMessageW(splash(), WM_KEYDOWN, VK_SPACE, 1);
  ASSERT_TRUE(WaitFor([&] { return splash() == nullptr; }));
  remove();
  // The 3 s timer closes it: virtual time moves past it.
  display(u"1.0");
  ASSERT_TRUE(WaitFor([&] { return Painted(splash()); }));
  platform::AdvanceVirtualClock(2900);
  WaitFor([] { return false; }, 60);
  EXPECT_NE(splash(), nullptr);
  platform::AdvanceVirtualClock(200);
  ASSERT_TRUE(WaitFor([&] { return splash() == nullptr; }));
  remove();
  // Removed while still showing: the window goes with its thread.
  display(u"1.0");
  ASSERT_TRUE(WaitFor([&] { return Painted(splash()); }));
  HWND wnd = splash();
  remove();
  EXPECT_FALSE(IsWindow(wnd));
  EXPECT_EQ(splash(), nullptr);
}

TEST_F(SplashTest, LargeScreenWithoutTheLargePictureUsesTheSmallLayout) {
  platform::SetScreenSize(640, 480);
  Library lib("PmLogo");
  lib.Get<MissingProc>(u"PmLogoSetMissingBitmap")(103);
  auto splash = lib.Get<WindowProc>(u"PmLogoSplashWindow");
  lib.Get<DisplayProc>(u"DisplaySplashScreen")(u"2012.03");
  ASSERT_TRUE(WaitFor([&] { return Painted(splash()); }));
  RECT r;
  GetWindowRect(splash(), &r);
  EXPECT_EQ(r.right - r.left, 640);
  EXPECT_EQ(r.bottom - r.top, 480);
  lib.Get<VoidProc>(u"RemoveSplashScreen")();
  lib.Get<MissingProc>(u"PmLogoSetMissingBitmap")(0);
}

TEST(Branding, EachEditionNamesItselfAndItsAboutPictureOutlivesTheLibrary) {
  struct {
    const char* edition;
    const char16_t* name;
    RECT version;
  } editions[] = {{"PmLogo", u"Velmora Mobile", {0, 120, 230, 135}},
                  {"PmLogoBk", u"Brenk Mobile", {0, 120, 230, 135}},
                  {"PmLogoSr", u"Sorrel Mobile", {120, 60, 220, 75}}};
  for (const auto& e : editions) {
    HBITMAP about = nullptr;
    {
      Library lib(e.edition);
      ASSERT_NE(lib.handle, nullptr) << e.edition;
      EXPECT_EQ(std::u16string(lib.Get<NameProc>(u"ProgramName")()), e.name);
      HICON icon = lib.Get<IconProc>(u"ProgramIcon")();
      ASSERT_NE(icon, nullptr);
      DestroyIcon(icon);
      about = lib.Get<AboutProc>(u"AboutBitmap")(u"2012.03", u"");
    }
    ASSERT_NE(about, nullptr);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(about, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 230);
    EXPECT_EQ(bm.bmHeight, 180);
    // Black text in the version rectangle, none in the empty second one.
    int dark = 0;
    for (int y = e.version.top; y < e.version.bottom; ++y)
      for (int x = e.version.left; x < e.version.right; ++x)
        if ((about->Row(y)[x] & 0xFFFFFF) < 0x404040) ++dark;
    EXPECT_GT(dark, 10) << e.edition;
    DeleteObject(about);
  }
}

}  // namespace

TEST(Branding, TheProgramShowsItsEditionsSplashAndEndsCleanly) {
  const std::string root = testing_env::MakeTempFolder("branding");
  std::string out;
  EXPECT_EQ(testing_env::RunCommand(std::string(PLOTMARK_PROGRAM) + " --root '" + root + "' --libdir '" +
                                        BRANDING_LIBRARY_FOLDER + "' --branding 8 --headless --quit-after 1",
                                    &out),
            0)
      << out;
  EXPECT_EQ(out.rfind("Sorrel Mobile", 0), 0u) << out;
  std::filesystem::remove_all(root);
}

// On the large screens the program shows the large splash: the screen's size
// is known before the splash measures it.
TEST(Branding, TheProgramShowsTheLargeSplashOnTheLargeScreens) {
  struct Case {
    const char* screen;
    RECT splash;  // the 600 x 400 picture centred on the screen
  } cases[] = {{"640x480", {20, 40, 620, 440}}, {"800x480", {100, 40, 700, 440}}};
  for (const Case& c : cases) {
    const std::string out = testing_env::MakeTempFolder("branding-screen");
    testing_env::ProcessOnScreen screen(PLOTMARK_PROGRAM,
                                        {"--root", out + "/device", "--libdir", BRANDING_LIBRARY_FOLDER, "--branding",
                                         "0", "--screen", c.screen},
                                        out, out + "/plotmark.txt");
    ASSERT_TRUE(screen.Start()) << screen.Said();
    std::optional<testing_env::ShownWindow> splash;
    const bool shown = testing_env::WaitFor([&] {
      for (const testing_env::ShownWindow& w : screen.TopLevel())
        if (w.right - w.left == 600 && w.bottom - w.top == 400) return (splash = w).has_value();
      return false;
    }, 20000);
    ASSERT_TRUE(shown) << c.screen << "\n" << screen.Said();
    EXPECT_EQ(splash->left, c.splash.left);
    EXPECT_EQ(splash->top, c.splash.top);
    EXPECT_TRUE(screen.SaveScreen(out + "/splash_" + c.screen + ".png"));
    screen.program().Signal(SIGTERM);
    EXPECT_EQ(screen.program().Wait(60000), 0) << screen.Said();
    std::filesystem::remove_all(out);
  }
}
