#include "guidance/manager/guidance_menu_wnd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/hooks/hook_slot.h"
#include "foundation/ui/file_browser_dialog.h"
#include "guidance/engine/lightbar_output.h"
#include "guidance/manager/guidance_dialogs.h"
#include "guidance/manager/guidance_test_env.h"
#include "platform/gdi/image.h"
#include "platform/ui/sound.h"
#include "platform/ui/testhooks.h"
#include "positioning/gps/pty_peer.h"
#include "testing/dialog_taps.h"
#include "testing/touch_driving.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class Host : public CWnd {
 public:
  Host(int w, int h) { CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, 0); }
};

// The strip alone on a host window, 240 pixels wide and 24 high (the map
// page's strip on the small portrait screen), with its own manager.
class GuidanceStripTest : public GuidanceTest {
 protected:
  void SetUp() override {
    GuidanceTest::SetUp();
    manager.reset();  // the strip brings its own
    host = std::make_unique<Host>(240, 60);
    strip = std::make_unique<CGuidanceMenuWnd>();
    ASSERT_TRUE(strip->CreateButtons(host.get(), RECT{0, 0, 240, 24}));
  }
  void TearDown() override {
    strip.reset();
    host.reset();
    CloseLightbarPort();
    GuidanceTest::TearDown();
  }
  CGuidanceManager& M() { return strip->Manager(); }
  // Starts straight A-B guidance through the Start button and its dialog.
  void StartThroughTheDialog(double width = 10.0) {
    Send(FixAt(0, -10));
    ScriptDialog(IDD_START_GUIDANCE, [width](DialogDriver& d) {
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SWATH_PATTERN), CString(u"Straight AB"))) << touch_day::Listing();
      CString text;
      text.Format(u"%.1lf", width);
      d.SetText(IDC_SWATH_WIDTH, text);
      d.Press(static_cast<int>(kCeOkCommand));
    });
    strip->UpdateWindow();
    EXPECT_TRUE(touch_day::TapShownId("BUTTON", ID_START_GUIDANCE)) << touch_day::Listing();
  }
  // Marks A at the origin and B 30 m north; the passes are 10 m apart.
  void MarkAB() {
    Send(FixAt(0, 0));
    M().PressButton(0);
    Drive(0, 0, 30, 3, 0.0);
    M().PressButton(0);
  }
  bool Visible(CWnd& w) { return w.IsWindowVisible() != FALSE; }
  // Paints the strip now: what a repaint after a fix draws.
  platform::Image Paint() {
    strip->Invalidate(FALSE);
    return platform::test::CaptureWindow(strip->GetSafeHwnd());
  }
  static int Lit() {
    int n = 0;
    for (std::uint8_t l : g_onScreenLights) n += l != 0;
    return n;
  }

  std::unique_ptr<Host> host;
  std::unique_ptr<CGuidanceMenuWnd> strip;
};

TEST_F(GuidanceStripTest, IdleShowsStartAndLoadRunningShowsTheLightbar) {
  EXPECT_TRUE(Visible(strip->StartButton()));
  EXPECT_TRUE(Visible(strip->LoadButton()));
  EXPECT_FALSE(Visible(strip->ReturnButton()));
  RECT start{}, load{};
  strip->StartButton().GetWindowRect(&start);
  strip->LoadButton().GetWindowRect(&load);
  EXPECT_EQ(start.right - start.left, 121);
  EXPECT_EQ(load.left - start.left, 120);
  // A tap on the strip itself while idle opens nothing.
  strip->SendMessage(WM_LBUTTONUP, 0, 0);

  StartThroughTheDialog();
  ASSERT_TRUE(M().IsRunning());
  EXPECT_EQ(Settings().m_guidance.m_LastPattern, 1);
  EXPECT_EQ(Settings().m_guidance.m_LastSwathWidth, 10.0);
  EXPECT_FALSE(Visible(strip->StartButton()));
  EXPECT_FALSE(Visible(strip->LoadButton()));
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  EXPECT_EQ(GetMapGuidance(), &M());
  EXPECT_TRUE(M().IsMenuVisible());
}

TEST_F(GuidanceStripTest, LightsFollowTheCrossTrackErrorAndItsThresholds) {
  // Metric thresholds in millimetres: the innermost light from 250.
  struct Case {
    double metres;
    bool switched;
    int lit;
    int firstLit;  // index of a light that must be lit, -1 none
  } cases[] = {
      {0.25, false, 1, 7},   // exactly the first threshold: the innermost left light
      {0.249, false, 0, -1},  // just below: the dead band
      {-0.25, false, 1, 0},  // left of the line: the right-hand side
      {1.0, false, 4, 10},
      {5.0, false, 7, 13},
      {1.0, true, 4, 3},  // switched: the other side
  };
  M().Engine();  // the strip's manager exists
  HDC screen = GetDC(strip->GetSafeHwnd());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.metres);
    Settings().m_guidance.m_OnScreenLightbarSwitched = c.switched;
    strip->DrawOnScreenLightbar(screen, true, RECT{0, 4, 240, 24}, CQuantity(c.metres, unit_ids::kMeter));
    EXPECT_EQ(Lit(), c.lit);
    if (c.firstLit >= 0) {
      EXPECT_NE(g_onScreenLights[c.firstLit], 0);
    }
  }
  ReleaseDC(strip->GetSafeHwnd(), screen);
  // The defaults were stored in the settings on first use.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Settings().m_guidance.m_OnScreenLBLightOffset[i], (i + 1) * 250);
}

TEST_F(GuidanceStripTest, ImperialDefaultsAreInThousandthsOfAFoot) {
  Settings().m_userPrefs.m_IsMetric = false;
  HDC screen = GetDC(strip->GetSafeHwnd());
  // 1 m = 3.28 ft: lights at 1000, 2000 and 3000 thousandths of a foot.
  const int s = strip->DrawOnScreenLightbar(screen, true, RECT{0, 4, 240, 24}, CQuantity(1.0, unit_ids::kMeter));
  ReleaseDC(strip->GetSafeHwnd(), screen);
  EXPECT_EQ(s, 16);
  EXPECT_EQ(Lit(), 3);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(Settings().m_guidance.m_OnScreenLBLightOffset[i], (i + 1) * 1000);
}

TEST_F(GuidanceStripTest, TheRunningStripDrawsTheLightbarAndDrivesTheBeamrowLights) {
  gpstest::PtyPeer beamrow(u"COM4:");
  ASSERT_TRUE(beamrow.ok());
  Settings().m_guidance.m_UseBeamrow = true;
  Settings().m_guidance.m_BeamrowCommPort = 4;
  StartThroughTheDialog();
  ASSERT_TRUE(M().IsRunning());
  ASSERT_NE(GetLightbarPort(), nullptr);
  MarkAB();
  Send(FixAt(27, 40));  // 3 m left of the fourth pass: lights right of the centre
  const platform::Image picture = Paint();
  EXPECT_EQ(Lit(), 7);
  EXPECT_NE(g_onScreenLights[0], 0);
  const std::string wire = beamrow.Receive();
  EXPECT_NE(wire.find("$PQZTS,LBL,"), std::string::npos) << wire;
  EXPECT_EQ(wire.rfind(FormatLightbarLeds(g_onScreenLights)), wire.size() - FormatLightbarLeds(g_onScreenLights).size());
  // Red lights right of the centre, none left of it; the blue centre lines.
  const int w = 240 / 30;
  auto at = [&](int x, int y) { return picture.pixels[static_cast<size_t>(y * picture.width + x)] & 0xFFFFFF; };
  EXPECT_EQ(at(120 + w + w, 4 + w), 0xFF0000u);
  EXPECT_EQ(at(120 - 3 * w + w, 4 + w), 0xFFFFFFu);
  if (const char* folder = std::getenv("PLOTMARK_GALLERY_DIR"))
    platform::test::SaveWindowPng(strip->GetSafeHwnd(), std::string(folder) + "/guidance-strip-240.png");
}

TEST_F(GuidanceStripTest, AReturnMarkHidesTheLightbarBehindTheReturnButton) {
  StartThroughTheDialog();
  Send(FixAt(0, 0));
  ScriptDialog(IDD_GUIDANCE_ACTIONS, [](DialogDriver& d) { d.Press(IDC_MARK_RETURN); });
  platform::test::TapWindow(strip->GetSafeHwnd(), 120, 12);
  ASSERT_TRUE(M().IsReturnMarkSet());
  EXPECT_TRUE(Visible(strip->ReturnButton()));
  RECT r{};
  strip->ReturnButton().GetWindowRect(&r);
  EXPECT_EQ(r.right - r.left, 160);  // 2 × min(240 / 3, 200)
  // With the mark set a tap opens nothing; Return clears the mark.
  platform::test::TapWindow(strip->GetSafeHwnd(), 5, 5);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  EXPECT_TRUE(touch_day::TapShownId("BUTTON", ID_RETURN_GUIDANCE)) << touch_day::Listing();
  EXPECT_FALSE(M().IsReturnMarkSet());
  EXPECT_FALSE(Visible(strip->ReturnButton()));
}

// Load Guidance, tapped, offers a saved guidance file to open.
TEST_F(GuidanceStripTest, LoadGuidanceOffersASavedGuidanceFile) {
  strip->UpdateWindow();
  EXPECT_TRUE(touch_day::TapOpensDialog(ID_LOAD_GUIDANCE, IDD_FILE_OPEN)) << touch_day::Listing();
  EXPECT_FALSE(M().IsRunning());
}

TEST_F(GuidanceStripTest, TheActionsPageActsOnTheRunningJob) {
  StartThroughTheDialog();
  MarkAB();
  ASSERT_EQ(zephalNav::getLinePoints(nullptr, nullptr), 2);
  // A tap on the strip opens the actions; the button is tapped there.
  const auto act = [&](UINT button) {
    ScriptDialog(IDD_GUIDANCE_ACTIONS, [button](DialogDriver&) {
      EXPECT_TRUE(touch_day::TapShownId("BUTTON", button)) << button << "\n" << touch_day::Listing();
    });
    platform::test::TapWindow(strip->GetSafeHwnd(), 120, 12);
  };
  // Recal A-B and a cancelled Save Guidance keep guidance running, no return marked.
  act(IDC_RECAL_AB);
  EXPECT_TRUE(M().IsRunning());
  EXPECT_FALSE(M().IsReturnMarkSet());
  bool offered = false;
  ScriptDialog(IDD_FILE_NEW, [&](DialogDriver& f) {
    offered = true;
    f.Press(IDCANCEL);
  });
  act(IDC_SAVE_GUIDANCE);
  platform::test::DropDialogScripts(IDD_FILE_NEW);
  EXPECT_TRUE(offered);
  EXPECT_TRUE(M().IsRunning());
  EXPECT_FALSE(M().IsReturnMarkSet());
  act(IDC_RESET_AB);
  EXPECT_TRUE(M().GetStateFlags() & 0x1);  // waiting for a new A
  EXPECT_TRUE(M().IsRunning());
  // Close Guidance stops it and offers Start again; so does Close Guidance / Job.
  act(IDC_CLOSE_GUIDANCE);
  EXPECT_FALSE(M().IsRunning());
  EXPECT_TRUE(Visible(strip->StartButton()));
  StartThroughTheDialog();
  ASSERT_TRUE(M().IsRunning());
  act(IDC_CLOSE_GUIDANCE_JOB);
  EXPECT_FALSE(M().IsRunning());
  EXPECT_TRUE(Visible(strip->StartButton()));
}

TEST_F(GuidanceStripTest, HeadlandCountdownBeepsOncePerQuarter) {
  // The countdown reads the engine's headland distance while its flag is set.
  Settings().m_guidance.m_HeadlandsAudible = true;
  Settings().m_guidance.m_HeadlandsDistance = 40.0;
  StartThroughTheDialog();
  MarkAB();
  NavEngineState().stateFlags |= 0x40000;
  const int beeps = platform::BeepCount();
  for (double d : {45.0, 35.0, 25.0, 24.0, 15.0, 5.0}) {
    NavEngineState().headlandDistance = d;
    Paint();
  }
  EXPECT_EQ(platform::BeepCount() - beeps, 3);  // at 25, 15 and 5 m
  EXPECT_EQ(strip->GetBeepCount(), 3);
}

// ---- the Start Guidance dialog ---------------------------------------------------------------------

class StartGuidanceDialogTest : public GuidanceTest {};

TEST_F(StartGuidanceDialogTest, ThePatternListFollowsTheSettingAndTheLastPattern) {
  struct Case {
    int enabled, last;
    int items;
  } cases[] = {
      {0x9041, 0x40, 4},  // three patterns and "More..."; the second selected
      {0x9041, 0x2, 4},   // a last pattern not shown: the first
      {0, 1, 1},          // only "More..."
  };
  for (const Case& c : cases) {
    Settings().m_guidance.m_SwathPatterns = c.enabled;
    Settings().m_guidance.m_LastPattern = c.last;
    std::uint32_t pattern = c.last;
    double width = 12.0;
    ScriptDialog(IDD_START_GUIDANCE, [&](DialogDriver& d) {
      HWND combo = d.Control(IDC_SWATH_PATTERN);
      EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), c.items);
      const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
      if (c.enabled) {
        EXPECT_EQ(sel, c.last == 0x40 ? 1 : 0);
      }
      EXPECT_EQ(d.Text(IDC_SWATH_WIDTH), CString(u"12.00"));
      EXPECT_EQ(d.Text(IDC_SWATH_UNITS), CString(u"m"));
      d.Press(IDCANCEL);
    });
    CStartGuidanceDlg dialog(nullptr, &pattern, &width, manager.get());
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  }
}

TEST_F(StartGuidanceDialogTest, OkChecksThePatternAndTheWidth) {
  struct Case {
    const char16_t* pattern;
    const char16_t* width;
    const char16_t* message;  // null: accepted
    double value;
  } cases[] = {
      {u"Straight AB", u"1,5", nullptr, 15.0},
      {u"Straight AB", u"1.2.3", nullptr, 1.23},
      {u"Straight AB", u"-", u"#10007938:Invalid swath width.", 0},
      {u"Straight AB", u"1-2", u"#10007938:Invalid swath width.", 0},
      {u"Straight AB", u"0", u"#10007938:Invalid swath width.", 0},
      {u"More...", u"10", u"#10054426:Invalid swath pattern", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.width));
    std::uint32_t pattern = 0x40;
    double width = 3.0;
    const size_t boxes = Boxes().size();
    ScriptDialog(IDD_START_GUIDANCE, [&](DialogDriver& d) {
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SWATH_PATTERN), CString(c.pattern))) << touch_day::Listing();
      d.SetText(IDC_SWATH_WIDTH, CString(c.width));
      d.Press(static_cast<int>(kCeOkCommand));
      if (Boxes().size() > boxes) d.Press(IDCANCEL);  // refused: the dialog stayed open
    });
    CStartGuidanceDlg dialog(nullptr, &pattern, &width, manager.get());
    const INT_PTR result = dialog.DoModal();
    if (c.message) {
      EXPECT_EQ(result, IDCANCEL);
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_EQ(Boxes().back().text, CString(TranslateText(c.message)));
      EXPECT_EQ(Boxes().back().caption, CString(u"Holmtrack"));
      EXPECT_EQ(width, 3.0);
    } else {
      EXPECT_EQ(result, IDOK);
      EXPECT_DOUBLE_EQ(width, c.value);
      EXPECT_EQ(pattern, 1u);
    }
  }
}

TEST_F(StartGuidanceDialogTest, MoreOpensTheSwathPatternListAndRefillsOnOk) {
  int runs = 0;
  bool answer = false;
  HookScope hooks{PM_HOOK(SwathPatternsDialogHook)};
  SetSwathPatternsDialogHook([&](CWnd*) {
    ++runs;
    Settings().m_guidance.m_SwathPatterns = 0x1;
    return answer;
  });
  std::uint32_t pattern = 1;
  double width = 5.0;
  Settings().m_guidance.m_SwathPatterns = 0x9041;
  ScriptDialog(IDD_START_GUIDANCE, [&](DialogDriver& d) {
    HWND combo = d.Control(IDC_SWATH_PATTERN);
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SWATH_PATTERN), CString(u"More..."))) << touch_day::Listing();  // Cancel: the list stays
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 4);
    answer = true;
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_SWATH_PATTERN), CString(u"More..."))) << touch_day::Listing();  // OK: refilled from the setting
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    d.Press(IDCANCEL);
  });
  CStartGuidanceDlg dialog(nullptr, &pattern, &width, manager.get());
  dialog.DoModal();
  EXPECT_EQ(runs, 2);
}

}  // namespace
