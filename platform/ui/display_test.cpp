// The real display: under a virtual X server of its own the program opens its
// window, xdotool clicks a button in it, the command arrives, and a screenshot
// taken by ImageMagick shows what our screen raster holds.
//
// The test runs itself again on that server with PLOTMARK_DISPLAY_CHILD set;
// that second run does the window part.
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/gdi/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/display.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"
#include "testing/xvfb_server.h"

namespace {

using DisplayTest = DeviceTest;

constexpr int kButtonId = 1001;

class CClickWindow : public CWnd {
 public:
  bool clicked = false;
  LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override {
    if (msg == WM_COMMAND && LOWORD(w) == kButtonId) {
      clicked = true;
      PostQuitMessage(0);
      return 0;
    }
    if (msg == WM_TIMER) {
      PostQuitMessage(1);  // nothing came: give up
      return 0;
    }
    if (msg == WM_PAINT) {
      CPaintDC dc(this);
      RECT r;
      GetClientRect(&r);
      dc.FillSolidRect(&r, RGB(20, 120, 60));
      return 0;
    }
    return CWnd::WindowProc(msg, w, l);
  }
};

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

// True when SDL2 is mapped into this process.
bool SdlMapped() {
  std::string maps;
  EXPECT_TRUE(ReadFile("/proc/self/maps", maps));
  return maps.find("libSDL2") != std::string::npos;
}

void RunChild(const std::string& outDir) {
  platform::SetVirtualClock(false);
  EXPECT_FALSE(SdlMapped());
  ASSERT_TRUE(platform::display::Open("Plotmark display test"));
  EXPECT_TRUE(SdlMapped()) << "SDL2 comes in with the display";
  CClickWindow frame;
  ASSERT_TRUE(frame.CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0));
  CButton button;
  ASSERT_TRUE(button.Create(u"Press me", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, CRect(60, 100, 180, 140), &frame, kButtonId));
  frame.SetTimer(1, 20000, nullptr);
  std::atomic<int> toolStatus{-1};
  std::string toolOutput;
  std::thread clicker([&] {
    int rc = testing_env::RunCommand(
        "id=$(timeout 60 xdotool search --sync --name 'Plotmark display test' | head -n1) && "
        "timeout 60 xdotool mousemove --window \"$id\" 120 120 && sleep 0.2 && timeout 60 xdotool click 1",
        &toolOutput);
    toolStatus = rc;
  });
  MSG msg;
  int presentsBefore = platform::display::PresentCount();
  while (GetMessageW(&msg, nullptr, 0, 0)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  clicker.join();
  EXPECT_EQ(toolStatus.load(), 0) << toolOutput;
  EXPECT_TRUE(frame.clicked) << "the click did not arrive";
  // Let the released button repaint and reach the window, then photograph it.
  for (int i = 0; i < 20; ++i) {
    platform::PaintPendingWindows();
    platform::display::Present();
    Sleep(10);
  }
  EXPECT_GT(platform::display::PresentCount(), presentsBefore);
  EXPECT_LT(platform::display::LastPresentedPixels(), 240L * 320L) << "only what changed is shown again";
  std::string shot = outDir + "/shot.png";
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("timeout 30 import -window \"$(xdotool search --name 'Plotmark display test' | head -n1)\" " + shot, &out), 0) << out;
  std::string bytes, err;
  ASSERT_TRUE(ReadFile(shot, bytes));
  platform::Image img;
  ASSERT_TRUE(platform::DecodePng(bytes, img, &err)) << err;
  ASSERT_EQ(img.width, 240);
  ASSERT_EQ(img.height, 320);
  HBITMAP screen = platform::GetScreenBitmap();
  int same = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 240; ++x) same += img.pixels[static_cast<size_t>(y) * 240 + x] == screen->Row(y)[x];
  EXPECT_EQ(same, 240 * 320) << "the screenshot shows the raster 1:1";
  EXPECT_EQ(img.pixels[static_cast<size_t>(10) * 240 + 10], 0x14783cu);
  EXPECT_EQ(img.pixels[static_cast<size_t>(105) * 240 + 70], 0xc0c0c0u) << "the button face";
  button.DestroyWindow();
  frame.DestroyWindow();
  platform::display::Close();
}

TEST_F(DisplayTest, XvfbWindowTakesAClickAndShowsTheScreen) {
  const char* child = std::getenv("PLOTMARK_DISPLAY_CHILD");
  if (child && *child) {
    RunChild(child);
    return;
  }
  std::string out;
  for (const char* tool : {"xdotool", "import", "Xvfb"})
    ASSERT_EQ(testing_env::RunCommand(std::string("command -v ") + tool, &out), 0) << tool << " is missing: run scripts/setup.sh";
  testing_env::XvfbServer x11("640x480x24");
  ASSERT_TRUE(x11.up) << "Xvfb did not start";
  // Leak checking stays with our own tests: the X and SDL libraries keep
  // allocations until the process ends.
  std::string cmd = "PLOTMARK_DISPLAY_CHILD=" + root_ + " ASAN_OPTIONS=detect_leaks=0 DISPLAY=" + x11.display + " " +
                    "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=DisplayTest.XvfbWindowTakesAClickAndShowsTheScreen";
  int rc = testing_env::RunCommand(cmd, &out);
  EXPECT_EQ(rc, 0) << out;
  std::string shot;
  EXPECT_TRUE(ReadFile(root_ + "/shot.png", shot)) << out;
}

// What a process has mapped stays mapped: once a test before this one has
// sounded a beep, SDL2 is in the process for good. The start is looked at in
// a process of its own.
TEST_F(DisplayTest, HeadlessByDefault) {
  if (!std::getenv("PLOTMARK_HEADLESS_CHILD")) {
    std::string out;
    const int rc = testing_env::RunCommand("PLOTMARK_HEADLESS_CHILD=1 /proc/" + std::to_string(getpid()) +
                                               "/exe --gtest_filter=DisplayTest.HeadlessByDefault 2>&1",
                                           &out);
    EXPECT_EQ(rc, 0) << out;
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
    return;
  }
  EXPECT_FALSE(platform::display::IsOpen());
  // A headless start loads none of SDL2's libraries.
  EXPECT_FALSE(SdlMapped());
  // Without a display, modal loops end themselves instead of waiting forever.
  CDialog none(1);
  DialogTemplate t{1, u"x", WS_POPUP, 50, 50, u"", 8, {}};
  none.SetTemplate(&t);
  EXPECT_EQ(none.DoModal(), IDCANCEL);
}

}  // namespace
