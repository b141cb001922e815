/*
 * Checks that the log bar shows, enables, pictures and places its buttons to suit the log state,
 * the controller, the module flag and the screen size, and that pressing them sends the right bus
 * messages. It then checks the dialog that resumes a suspended log. The tests drive the bar either
 * through SetLogState or through bus commands to a controller, which reports back to the bar
 * itself. A bar needs a visible parent window, made first. Dialog tests register a script before
 * sending the command that opens the dialog, because that command does not return until the dialog
 * has closed.
 */
#include "mapdoc/logging/log_bar.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/ui_colours.h"
#include "platform/gdi/image.h"
#include "platform/ui/testhooks.h"
#include "mapdoc/logging/logging_test_env.h"
#include "testing/touch_driving.h"

namespace {

using logging_test::BusSpy;

// The parent of every bar in these tests. It has to be visible itself, because IsWindowVisible
// reports a child as hidden when its parent is hidden, and the Visible helper would then fail for
// buttons that are shown.
class Host : public CWnd {
 public:
  Host() { CreateEx(0, nullptr, u"", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0); }
};

// A variable-rate controller as the bar sees it.
class VraLikeController : public CLogController {
 public:
  // The base constructor registers this object as the current log controller, and its destructor
  // clears that again. Declaring one after the bar is therefore enough for the bar to find it.
  explicit VraLikeController(CLogLayer* layer) : CLogController(layer) {
    m_kind = kControllerVra;
    m_logType = kLogTypeAsApplied;
  }
};

class LogBarTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // Page buttons depend on the mapping module, so the fixture starts with it on;
    // PageButtonsLeadBetweenThePages switches it off for some of its cases.
    SetMappingModuleOn(true);
    SetScreenFlagsFromSize(240, 320);
  }
  void TearDown() override {
    ResetScreenFlags();
    LoggingTest::TearDown();
  }
  bool Visible(CLogBar& bar, CLogBar::Button b) { return bar.GetButton(b).IsWindowVisible() != FALSE; }
  bool Enabled(CLogBar& bar, CLogBar::Button b) { return bar.GetButton(b).IsWindowEnabled() != FALSE; }
  // Gives a button's rectangle relative to the bar's top left corner. GetWindowRect answers in
  // screen coordinates, so the bar's own origin is subtracted and the result does not depend on
  // where the bar stands.
  static CRect RectOf(CLogBar& bar, CLogBar::Button b) {
    CRect r;
    bar.GetButton(b).GetWindowRect(&r);
    CRect parent;
    bar.GetWindowRect(&parent);
    r.OffsetRect(-parent.left, -parent.top);
    return r;
  }
};

// No controller exists here, which is why Start is shown but disabled. Finish takes the place of
// the pause and log buttons, and it is disabled too.
TEST_F(LogBarTest, StartsIdleWithStartDisabled) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  EXPECT_EQ(GetLogBar(), &bar);
  EXPECT_EQ(bar.GetDlgCtrlID(), static_cast<int>(kLogBarWindowId));
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), IDB_START_BTN);
  EXPECT_NE(bar.GetButton(CLogBar::kStartStop).GetImage().GetHandle(), nullptr);
  EXPECT_FALSE(Enabled(bar, CLogBar::kStartStop));
  EXPECT_FALSE(Visible(bar, CLogBar::kPauseResume));
  EXPECT_FALSE(Visible(bar, CLogBar::kLog));
  EXPECT_TRUE(Visible(bar, CLogBar::kFinish));
  EXPECT_FALSE(Enabled(bar, CLogBar::kFinish));
  CString finish;
  bar.GetButton(CLogBar::kFinish).GetWindowText(finish);
  EXPECT_EQ(finish, u"Finish");  // text only on a small screen
}

TEST_F(LogBarTest, FourCellsOverlapByAPixel) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  // A quarter of the width is 240 / 4 = 60, and one pixel more gives the step of 61 between cells.
  // The left edges are then -1, 60, 121 and 182, while a cell is 62 wide, so neighbours share one
  // pixel. The last cell ends at 244, four pixels past the bar.
  bar.MoveWindow(0, 290, 240, 30);
  // q = 60, w = 61, h = 31.
  EXPECT_EQ(RectOf(bar, CLogBar::kPage1), CRect(-1, 0, 61, 31));
  EXPECT_EQ(RectOf(bar, CLogBar::kPage2), CRect(60, 0, 122, 31));
  // Pause and Finish share the third cell, which works because the state cases below expect one of
  // the third-cell buttons at a time.
  EXPECT_EQ(RectOf(bar, CLogBar::kPauseResume), CRect(121, 0, 183, 31));
  EXPECT_EQ(RectOf(bar, CLogBar::kFinish), CRect(121, 0, 183, 31));
  EXPECT_EQ(RectOf(bar, CLogBar::kStartStop), CRect(182, 0, 244, 31));
}

TEST_F(LogBarTest, ButtonsFollowTheStateAndTheController) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  CMapLogController& c = MakeController();  // automatic paths
  EXPECT_TRUE(Enabled(bar, CLogBar::kStartStop));
  // One row for each state: the picture on Start / Stop, the picture on the pause button, and the
  // one button expected in the third cell. A context of 0 means that the pause button is hidden
  // and its picture is not checked.
  struct Case {
    int state;
    UINT startStop, context;
    CLogBar::Button shown;
  } cases[] = {{kLogStateLogging, IDB_STOP_BTN, IDB_PAUSE_BTN, CLogBar::kPauseResume},
               {kLogStatePaused, IDB_STOP_BTN, IDB_RESUME_BTN, CLogBar::kPauseResume},
               {kLogStateWaiting, IDB_STOP_BTN, IDB_PAUSE_BTN, CLogBar::kPauseResume},
               {kLogStateIdle, IDB_START_BTN, 0, CLogBar::kFinish}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.state);
    // Sets the bar's state directly, without the controller, so the two may differ until the
    // controller next reports.
    bar.SetLogState(k.state, true);
    EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), k.startStop);
    for (CLogBar::Button b : {CLogBar::kPauseResume, CLogBar::kLog, CLogBar::kFinish})
      EXPECT_EQ(Visible(bar, b), b == k.shown) << b;
    if (k.context) { EXPECT_EQ(bar.GetButtonImage(CLogBar::kPauseResume), k.context); }
  }
  // Manual mode: the Log button replaces pause and resume.
  Command(BusCmdLogMode, 2);
  // The mode is read from the controller, so changing it there is enough. Both running states are
  // tried, because the paused one would otherwise show Resume.
  for (int state : {kLogStateLogging, kLogStatePaused}) {
    bar.SetLogState(state, true);
    EXPECT_TRUE(Visible(bar, CLogBar::kLog));
    EXPECT_FALSE(Visible(bar, CLogBar::kPauseResume));
  }
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kLog), IDB_LOG_BTN);
  // The controller reports its state itself.
  Command(BusCmdLogMode, 1);
  // The controller is still idle at this point, since the states above went to the bar alone. The
  // command therefore starts a log, and the bar learns of it through UpdateState.
  Command(BusCmdStartStop);
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), IDB_STOP_BTN);
  EXPECT_TRUE(Visible(bar, CLogBar::kPauseResume));
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  // All layers closed: Start, disabled.
  Command(BusCmdFile, 4);
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), IDB_START_BTN);
  EXPECT_FALSE(Enabled(bar, CLogBar::kStartStop));
}

// An as-applied log offers neither Pause nor Log while it runs, but once paused it must offer the
// button that resumes it.
TEST_F(LogBarTest, VariableRateLogShowsNoPauseButton) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  VraLikeController vra(layer.get());
  bar.SetLogState(kLogStateLogging, true);
  EXPECT_FALSE(Visible(bar, CLogBar::kPauseResume));
  EXPECT_FALSE(Visible(bar, CLogBar::kLog));
  bar.SetLogState(kLogStatePaused, true);
  EXPECT_TRUE(Visible(bar, CLogBar::kPauseResume));
}

TEST_F(LogBarTest, LargeScreenPictures) {
  // Replaces the small-screen flags from SetUp before the bar is created, so that the bar is built
  // for the large screen; TearDown resets them.
  SetScreenFlagsFromSize(480, 640);
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), IDB_START_BTN_BIG);
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kFinish), IDB_KS_CHECK);
  // The large bar shows a picture on Finish, yet the text stays set on the button.
  EXPECT_EQ(bar.GetButton(CLogBar::kFinish).GetText(), u"Finish");
  MakeController();
  bar.SetLogState(kLogStatePaused, true);
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kStartStop), IDB_STOP_BTN_BIG);
  EXPECT_EQ(bar.GetButtonImage(CLogBar::kPauseResume), IDB_RESUME_BTN_BIG);
  const CBitmapImage& big = bar.GetButton(CLogBar::kPauseResume).GetImage();
  ASSERT_NE(big.GetHandle(), nullptr);
  EXPECT_EQ(big.GetSize().cx, 88);
}

TEST_F(LogBarTest, PageButtonsLeadBetweenThePages) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  BusSpy spy;
  // For a page and module state: the pictures on the two page buttons and the pages they lead to.
  // With mapping on, the buttons offer the two pages other than the current one. With mapping off
  // they stay on Job and Settings, whatever the page.
  struct Case {
    int page;
    bool mapping;
    UINT image1, image2;
    int goes1, goes2;
  } cases[] = {
      {BusShowJobPage, true, IDB_GLOBE_BTN, IDB_WRENCH_BTN, BusShowMapPage, BusShowSettingsPage},
      {BusShowMapPage, true, IDB_CLIPBOARD_BTN, IDB_WRENCH_BTN, BusShowJobPage, BusShowSettingsPage},
      {BusShowSettingsPage, true, IDB_CLIPBOARD_BTN, IDB_GLOBE_BTN, BusShowJobPage, BusShowMapPage},
      {BusShowJobPage, false, IDB_CLIPBOARD_BTN, IDB_WRENCH_BTN, BusShowJobPage, BusShowSettingsPage},
      {BusShowSettingsPage, false, IDB_CLIPBOARD_BTN, IDB_WRENCH_BTN, BusShowJobPage, BusShowSettingsPage},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "page " << k.page << " mapping " << k.mapping);
    SetMappingModuleOn(k.mapping);
    // The module flag is set first and the message sent after it, so that a receiver reading the
    // flag sees the new value.
    CMessageBus::Send(BusModulesChanged, 1, 0);
    EXPECT_TRUE(CMessageBus::Send(BusShowPage, k.page, 0));
    EXPECT_EQ(bar.GetCurrentPage(), k.page);
    EXPECT_EQ(bar.GetButtonImage(CLogBar::kPage1), k.image1);
    EXPECT_EQ(bar.GetButtonImage(CLogBar::kPage2), k.image2);
    // Emptied just before the press, so that sent[0] is the first message the press itself caused.
    spy.sent.clear();
    bar.SendMessage(WM_COMMAND, kCmdPageButton1, 0);
    ASSERT_FALSE(spy.sent.empty());
    EXPECT_EQ(spy.sent[0].message, BusShowPage);
    EXPECT_EQ(spy.sent[0].code, k.goes1);
    // The first press has moved the bar to another page, and its buttons changed with it. Going
    // back lets the second button be tested from the same page.
    CMessageBus::Send(BusShowPage, k.page, 0);
    spy.sent.clear();
    bar.SendMessage(WM_COMMAND, kCmdPageButton2, 0);
    ASSERT_FALSE(spy.sent.empty());
    EXPECT_EQ(spy.sent[0].code, k.goes2);
    CMessageBus::Send(BusShowPage, k.page, 0);
  }
}

TEST_F(LogBarTest, ButtonsSendTheirCommands) {
  Host host;
  CLogBar bar;
  ASSERT_TRUE(bar.Create(&host));
  MakeController();
  BusSpy spy;
  bar.SendMessage(WM_COMMAND, kCmdStartStop, 0);
  // The field check comes first while no log runs.
  ASSERT_GE(spy.sent.size(), 2u);
  EXPECT_EQ(spy.sent[0].message, BusLayer);
  EXPECT_EQ(spy.sent[0].code, 9);
  EXPECT_EQ(spy.sent[1].message, BusCommand);
  EXPECT_EQ(spy.sent[1].code, BusCmdStartStop);
  EXPECT_EQ(controller->GetState(), kLogStateLogging);
  spy.sent.clear();
  // The log now runs, so this press stops it, and no field check may be sent.
  bar.SendMessage(WM_COMMAND, kCmdStartStop, 0);
  EXPECT_EQ(spy.Count(BusLayer, 9), 0);
  EXPECT_EQ(controller->GetState(), kLogStateIdle);
  // The log is idle again, so the controller ignores pausing and logging a point; what counts here
  // is the message that each button sends.
  for (auto [id, code] : {std::pair{kCmdPauseResume, BusCmdPauseResume}, {kCmdLogPoint, BusCmdLogPoint},
                          {kCmdFinishJob, BusCmdFinishJob}}) {
    spy.sent.clear();
    bar.SendMessage(WM_COMMAND, id, 0);
    ASSERT_FALSE(spy.sent.empty());
    EXPECT_EQ(spy.sent[0].message, BusCommand);
    EXPECT_EQ(spy.sent[0].code, code);
  }
}

// The bar at the foot of a 240 x 320 and a 480 x 640 screen, idle and
// logging: PNGs for a person to look at (PLOTMARK_GALLERY_DIR, else the
// device root), and the pictures' own colours where they should be.
TEST_F(LogBarTest, Screenshots) {
  InitUiColours();
  for (const auto& [width, height, name] : {std::tuple{240, 320, "240x320"}, {480, 640, "480x640"}}) {
    platform::SetScreenSize(width, height);
    SetScreenFlagsFromSize(width, height);
    Host host;
    host.MoveWindow(0, 0, width, height);
    CLogBar bar;
    ASSERT_TRUE(bar.Create(&host));
    const int barHeight = height / 10;
    bar.MoveWindow(0, height - barHeight, width, barHeight);
    const std::string size = name;
    // Saves the picture for viewing and returns a second capture for the colour checks. An
    // environment variable that is set but empty counts as unset.
    auto shoot = [&](const std::string& state) {
      const char* dir = std::getenv("PLOTMARK_GALLERY_DIR");
      const std::string path = (dir && *dir ? std::string(dir) : root_) + "/logbar-" + state + "-" + size + ".png";
      EXPECT_TRUE(platform::test::SaveWindowPng(bar.GetSafeHwnd(), path)) << path;
      return platform::test::CaptureWindow(bar.GetSafeHwnd());
    };
    MakeController();
    bar.SetLogState(kLogStateIdle, true);
    const platform::Image idle = shoot("idle");
    Command(BusCmdStartStop);
    const platform::Image logging = shoot("logging");
    // Drops the controller before the next screen size, so that the second pass also starts from a
    // new, idle one.
    controller.reset();
    // Somewhere in the Start / Stop cell: the green arrow, then the red word Stop.
    auto has = [](const platform::Image& img, std::uint32_t colour, int fromX) {
      for (int y = 0; y < img.height; ++y)
        for (int x = fromX; x < img.width; ++x)
          if ((img.pixels[static_cast<size_t>(y) * static_cast<size_t>(img.width) + static_cast<size_t>(x)] & 0xFFFFFF) ==
              colour)
            return true;
      return false;
    };
    // The left edge of the fourth cell: 3 * 61 - 1 = 182 at width 240, and 3 * 121 - 1 = 362 at
    // width 480. Starting there keeps the colours of other buttons out of the search.
    const int startCell = 3 * (width / 4 + 1) - 1;
    EXPECT_TRUE(has(idle, 0x00A000, startCell)) << name;
    EXPECT_FALSE(has(logging, 0x00A000, startCell)) << name;
    EXPECT_TRUE(has(logging, 0xE00000, startCell)) << name;
  }
  // Puts back the small screen after the 480 by 640 pass, for the tests that follow.
  platform::SetScreenSize(240, 320);
}

// ---- the resume-log chooser

class ResumeChooserTest : public logging_test::LoggingTest {
 protected:
  void SetUp() override {
    LoggingTest::SetUp();
    // The slot is kept before the services are installed and restored in TearDown, ahead of the
    // base class, so that changes made here do not reach other tests.
    chooserHooks_.Keep(PM_HOOK(LogLayerServices));
    InstallMapLoggingServices();
  }
  void TearDown() override {
    chooserHooks_.Restore();
    LoggingTest::TearDown();
  }
  HookScope chooserHooks_;
  // Logs an object of the type and suspends it.
  void LogAndSuspend(int logType, double north) {
    Command(BusCmdLogType, logType);
    Command(BusCmdStartStop);
    // The second argument runs 0, 5, 13, so that the three fixes lie at uneven distances along one
    // line. Suspending leaves the controller idle, and the next call can change the type without a
    // question.
    for (int i = 0; i < 3; ++i) Send(Fix(north, i * 5.0 + (i == 2 ? 3.0 : 0.0)));
    Command(BusCmdSuspend);
  }
  // Reads the rows from top to bottom, so the result shows both the texts and their order.
  static std::vector<CString> Items(platform::test::DialogDriver& d) {
    auto* list = static_cast<CListBox*>(CWnd::FromHandle(d.Control(IDC_SUSPENDED_LOGS)));
    std::vector<CString> out;
    for (int i = 0; i < list->GetCount(); ++i) {
      CString text;
      list->GetText(i, text);
      out.push_back(text);
    }
    return out;
  }
};

TEST_F(ResumeChooserTest, ListsNewestFirstNumberedPerType) {
  CMapLogController& c = MakeController();
  LogAndSuspend(kLogTypeBoundary, 0);
  LogAndSuspend(kLogTypePath, 20);
  LogAndSuspend(kLogTypePath, 40);
  LogAndSuspend(kLogTypePath, 60);
  // The list holds the newest log first, so after one boundary and three paths, index 2 is the
  // first path. The pointer is taken now because ending and resuming logs changes the list.
  CMapObject* oldestPath = layer->GetSuspendedLogs()[2].object;
  std::vector<CString> shown, afterEnd;
  platform::test::ScriptDialog(IDD_UNSUSPEND_LOG, [&](platform::test::DialogDriver& d) {
    shown = Items(d);
    EXPECT_EQ(d.Text(IDCANCEL), u"&Cancel");
    // End the newest path without resuming it, then take the oldest path.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SUSPENDED_LOGS), 0)) << touch_day::Listing();
    d.Press(IDC_END_LOG);
    afterEnd = Items(d);
    // After the newest path is gone the rows are Path 2, Path 1 and Boundary 1, so row 1 is the
    // oldest path.
    ASSERT_TRUE(touch_day::ChooseEntryAt(d.Control(IDC_SUSPENDED_LOGS), 1)) << touch_day::Listing();
    d.Press(kCeOkCommand);
  });
  Command(BusCmdUnsuspend);
  EXPECT_EQ(shown, (std::vector<CString>{u"Path 3", u"Path 2", u"Path 1", u"Boundary 1"}));
  EXPECT_EQ(afterEnd, (std::vector<CString>{u"Path 2", u"Path 1", u"Boundary 1"}));
  EXPECT_EQ(layer->GetCurrentObject(), oldestPath);
  EXPECT_EQ(c.GetState(), kLogStateLogging);
  EXPECT_EQ(c.GetLogType(), kLogTypePath);
  // Of the four suspended logs one was ended and one resumed, which leaves two.
  EXPECT_EQ(layer->GetSuspendedLogs().size(), 2u);
}

TEST_F(ResumeChooserTest, CancelAndAnEmptyListResumeNothing) {
  CMapLogController& c = MakeController();
  LogAndSuspend(kLogTypePath, 0);
  // The log is idle, so Unsuspend goes straight to the chooser without first asking whether to
  // suspend a running log.
  platform::test::ScriptDialog(IDD_UNSUSPEND_LOG, [](platform::test::DialogDriver& d) { d.Press(IDCANCEL); });
  Command(BusCmdUnsuspend);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_EQ(layer->GetSuspendedLogs().size(), 1u);
  // Ending the only log empties the list; OK then closes with nothing chosen.
  platform::test::ScriptDialog(IDD_UNSUSPEND_LOG, [](platform::test::DialogDriver& d) {
    d.Press(IDC_END_LOG);
    d.Press(IDC_END_LOG);  // nothing selected any more: a beep
    d.Press(kCeOkCommand);
  });
  Command(BusCmdUnsuspend);
  EXPECT_EQ(c.GetState(), kLogStateIdle);
  EXPECT_TRUE(layer->GetSuspendedLogs().empty());
  EXPECT_EQ(layer->GetCurrentObject(), nullptr);
  EXPECT_EQ(ObjectsOfType(kObjectPath), 1);  // ended, still in the layer
}

}  // namespace
