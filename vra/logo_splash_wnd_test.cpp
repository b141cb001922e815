// The crop-sensor logo: centred on the screen, removed by its timer only once
// marked done and 2000 ms old, and never called back after it is gone.
#include <cstdint>
#include <string>

#include "foundation/settings/folders.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "testing/test_env.h"
#include "vra/logo_splash_wnd.h"

namespace {

// A 24-bit bitmap file of one colour.
std::string Bitmap(int width, int height) {
  const int row = (width * 3 + 3) & ~3;
  const std::uint32_t size = 54u + static_cast<std::uint32_t>(row * height);
  std::string b(size, '\0');
  auto put = [&](size_t at, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (size_t i = 54; i < b.size(); ++i) b[i] = '\x40';
  return b;
}

class LogoSplashTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetClientTimers();
    platform::SetVirtualClock(true);
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
  }
  void TearDown() override {
    ResetClientTimers();
    MapDocTest::TearDown();
  }
  static void Tick(int times) {
    for (int i = 0; i < times; ++i) {
      platform::AdvanceVirtualClock(200);
      TickClientTimers(200);
    }
  }
};

TEST_F(LogoSplashTest, CentredAndRemovedOnlyOnceDone) {
  CLogoSplashWnd logo;
  ASSERT_NE(logo.GetLogo().GetHandle(), nullptr);  // the built-in logo
  ASSERT_TRUE(logo.Create());
  RECT r;
  logo.GetWindowRect(&r);
  const int w = logo.GetLogo().GetSize().cx, h = logo.GetLogo().GetSize().cy;
  EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - w / 2);
  EXPECT_EQ(r.top, GetSystemMetrics(SM_CYSCREEN) / 2 - h / 2);
  const HWND hwnd = logo.GetSafeHwnd();
  Tick(20);  // 4 s, but not yet done
  EXPECT_TRUE(IsWindow(hwnd));
  logo.MarkDone();
  Tick(1);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(logo.GetTimerId(), -1);
}

TEST_F(LogoSplashTest, ALargeLogoIsClippedAndAnEarlyDestructionEndsTheTimer) {
  testing_env::MakeDeviceFolder(CString(u"\\Program Files\\Plotmark\\PmRes"));
  testing_env::WriteDeviceFile(CString(u"\\Program Files\\Plotmark\\PmRes\\IDB_VD_LOGO.bmp"), Bitmap(400, 50));
  HWND hwnd = nullptr;
  {
    CLogoSplashWnd logo;
    ASSERT_EQ(logo.GetLogo().GetSize().cx, 400);
    ASSERT_TRUE(logo.Create());
    RECT r;
    logo.GetWindowRect(&r);
    EXPECT_EQ(r.left, GetSystemMetrics(SM_CXSCREEN) / 2 - 200);  // negative on a small screen
    hwnd = logo.GetSafeHwnd();
    logo.MarkDone();
  }
  EXPECT_FALSE(IsWindow(hwnd));
  Tick(15);  // no callback reaches the object that is gone
}

}  // namespace
