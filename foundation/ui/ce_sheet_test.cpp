/*
 * Runs CCeSheet modally with one or two small pages and checks its layout, its painted caption and
 * the ways to close it. Scripts are registered under the first page's id before DoModal and work
 * on the sheet's window while it is open. The sheet makes its image buttons from a message posted
 * to itself, so a script that looks at them has to pump the queue first. How a sheet was closed is
 * read from DoModal's result and from the pages' counts of applies and resets.
 */
#include <gtest/gtest.h>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/ui_test_env.h"

namespace {

using platform::test::DialogDriver;

// Also the key under which each script for the sheet is registered, so this page has to be the
// first one added.
constexpr UINT kPageOne = 39011;
constexpr UINT kPageTwo = 39012;
// Carries a button with the page cancel command, which the last test presses to close the sheet
// from within the page.
const DialogTemplate kPageOneTemplate{kPageOne,
                                      u"First",
                                      WS_CHILD,
                                      138,
                                      120,
                                      u"MS Sans Serif",
                                      8,
                                      {
                                          {301, kStatic, SS_LEFT, u"#10099911:Width:", 4, 4, 60, 10},
                                          {302, kEdit, 0, u"", 4, 16, 60, 12},
                                          {static_cast<int>(kCePageCancelCommand), kButton, BS_PUSHBUTTON, u"Quit", 4, 40, 40, 14},
                                      }};
const DialogTemplate kPageTwoTemplate{kPageTwo,
                                      u"Second",
                                      WS_CHILD,
                                      138,
                                      120,
                                      u"MS Sans Serif",
                                      8,
                                      {{401, kStatic, SS_LEFT, u"Two", 4, 4, 60, 10},
                                       {402, kEdit, 0, u"", 4, 16, 60, 12}}};

// Counts the sheet's notices to the page, so a test can tell an accepted sheet from a cancelled
// one.
class TestPage : public CCePage {
 public:
  TestPage(UINT id, const DialogTemplate* t) : CCePage(id) { SetTemplate(t); }
  BOOL OnApply() override {
    ++applied;
    return CCePage::OnApply();
  }
  void OnReset() override { ++reset; }
  int applied = 0;
  int reset = 0;
};

class CeSheetTest : public UiTest {};

// Gives the child's rectangle in the parent's client coordinates. The parent may be the sheet or a
// page, as the tests measure against both.
CRect ClientRectIn(HWND parent, HWND child) {
  CRect r;
  ::GetWindowRect(child, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ::ScreenToClient(parent, &tl);
  ::ScreenToClient(parent, &br);
  return CRect(tl.x, tl.y, br.x, br.y);
}

TEST_F(CeSheetTest, OkImageButtonAppliesEveryPageAndCloses) {
  TestPage one(kPageOne, &kPageOneTemplate), two(kPageTwo, &kPageTwoTemplate);
  CCeSheet sheet(u"Settings", nullptr);
  sheet.AddPage(&one);
  sheet.AddPage(&two);
  platform::test::ScriptDialog(kPageOne, [&](DialogDriver& d) {
    platform::PumpQueue();  // the posted message that makes the buttons
    HWND w = d.Window();
    CRect client;
    ::GetClientRect(w, &client);
    ASSERT_NE(sheet.OkButton().m_hWnd, nullptr);
    // On a client area of 240 x 320 this puts OK at 64 to 144 and Cancel at 152 to 232, both from
    // row 282 to 312, the same places as in a full-screen dialog.
    EXPECT_EQ(ClientRectIn(w, sheet.OkButton().m_hWnd),
              CRect(client.right - 176, client.bottom - 38, client.right - 96, client.bottom - 8));
    EXPECT_EQ(ClientRectIn(w, sheet.CancelButton().m_hWnd),
              CRect(client.right - 88, client.bottom - 38, client.right - 8, client.bottom - 8));
    EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(platform::shell::TaskBarVisible());

    // The tab control leaves the buttons' space free; the page fits above its tabs.
    CTabCtrl* tab = sheet.GetTabControl();
    ASSERT_NE(tab, nullptr);
    CRect tabRect = ClientRectIn(w, tab->m_hWnd);
    // The tab control's bottom is 45 pixels above the screen's: row 275 on a screen 320 high, 7
    // pixels above the buttons' top at 282.
    EXPECT_EQ(tabRect.Height(), GetSystemMetrics(SM_CYSCREEN) - 45 - tabRect.top);
    EXPECT_TRUE(sheet.IsLayoutDone());
    CRect page = ClientRectIn(w, one.m_hWnd);
    EXPECT_LE(page.bottom, tabRect.bottom);

    // The page: translated texts, moved below its caption bar.
    EXPECT_EQ(d.Text(301), u"Width:");
    EXPECT_GE(ClientRectIn(one.m_hWnd, ::GetDlgItem(one.m_hWnd, 301)).top, GetSystemMetrics(SM_CYCAPTION));
    // A Win32 property sheet sends the apply notice only to pages that have been created, so the
    // second page is shown before OK is pressed.
    d.SelectPage(1);
    d.Press(static_cast<int>(kCeOkCommand));
    platform::PumpQueue();
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  // One OK must apply each page exactly once, including the one that is no longer in front.
  EXPECT_EQ(one.applied, 1);
  EXPECT_EQ(two.applied, 1);
}

// On every screen the sheet fills the screen without a title bar of its own
// (the page paints the caption), its tab control ends 45 pixels above the
// bottom, so no tab lies under OK or Cancel, and Escape is the sheet's Cancel.
TEST_F(CeSheetTest, TabsStayAboveTheButtonsAndEscapeCancels) {
  // Portrait and landscape sizes. The lowest, 240 pixels, leaves the tab control's bottom at 195
  // and Cancel's at 232.
  const SIZE screens[] = {{240, 320}, {320, 240}, {480, 640}, {640, 480}, {800, 480}};
  for (SIZE screen : screens) {
    SCOPED_TRACE(screen.cx);
    // Has to come before the sheet is made, since the sheet takes its full-screen size from the
    // screen. Pages and sheet are built anew for each size.
    platform::SetScreenSize(screen.cx, screen.cy);
    TestPage one(kPageOne, &kPageOneTemplate), two(kPageTwo, &kPageTwoTemplate);
    CCeSheet sheet(u"Settings", nullptr);
    sheet.AddPage(&one);
    sheet.AddPage(&two);
    platform::test::ScriptDialog(kPageOne, [&](DialogDriver& d) {
      platform::PumpQueue();
      HWND w = d.Window();
      CRect window, tabRect, tab0, ok, cancel;
      ::GetWindowRect(w, &window);
      EXPECT_EQ(window, CRect(0, 0, screen.cx, screen.cy));
      ::GetWindowRect(sheet.GetTabControl()->m_hWnd, &tabRect);
      EXPECT_EQ(tabRect.bottom, screen.cy - 45);
      // Item 1 is the second tab. Its rectangle is relative to the tab control, so the control's
      // screen corner is added wherever it is used below.
      sheet.GetTabControl()->GetItemRect(1, &tab0);
      ::GetWindowRect(sheet.OkButton().m_hWnd, &ok);
      ::GetWindowRect(sheet.CancelButton().m_hWnd, &cancel);
      EXPECT_LT(tabRect.top + tab0.bottom, ok.top);
      EXPECT_EQ(cancel.bottom, screen.cy - 8);
      // A tap on the second tab shows its page, and the buttons stay whole.
      platform::test::Tap(tabRect.left + (tab0.left + tab0.right) / 2, tabRect.top + (tab0.top + tab0.bottom) / 2);
      // The tap went through the tab's screen position, so this also shows that nothing covers the
      // tab there.
      EXPECT_EQ(sheet.GetActiveIndex(), 1);
      // Escape from a box of the page that a tap put the focus in.
      RECT box{0, 0, 0, 0};
      ::GetWindowRect(::GetDlgItem(two.m_hWnd, 402), &box);
      // Puts a second between this tap and the one on the tab, longer than the 500 ms in which
      // Windows by default joins two clicks into a double click.
      platform::test::AdvanceClock(1000);
      platform::test::Tap((box.left + box.right) / 2, (box.top + box.bottom) / 2);
      // Escape has to start from a control inside the page; with the focus elsewhere the key press
      // would not test that path.
      ASSERT_EQ(::GetFocus(), ::GetDlgItem(two.m_hWnd, 402));
      platform::test::PressKey(VK_ESCAPE);
    });
    // The script presses no button, so the result must come from Escape alone.
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);
    EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << "Escape ended the sheet";
    // Showing the second tab created its page too, so two resets are expected in total, and no
    // apply.
    EXPECT_EQ(one.reset + two.reset, 2);
    EXPECT_EQ(one.applied + two.applied, 0);
  }
}

TEST_F(CeSheetTest, PageCaptionBarShowsTheSheetTitle) {
  TestPage one(kPageOne, &kPageOneTemplate);
  CCeSheet sheet(u"GPS Settings", nullptr);
  sheet.AddPage(&one);
  platform::test::ScriptDialog(kPageOne, [&](DialogDriver& d) {
    platform::Image screen = platform::test::CaptureScreen();
    POINT p{200, 4};
    ::ClientToScreen(one.m_hWnd, &p);
    // The captured image is in screen coordinates, so the page's client point is converted first.
    // Column 200 is clear of the title and shows the bar's own colour.
    EXPECT_EQ(ScreenPixel(screen, p.x, p.y), RGB(0, 0, 255));
    // White title text in the bar.
    int white = 0;
    // Looks through the bar's left 100 x 20 pixels. A count above 30 proves that white text is
    // drawn but does not check its wording.
    for (int x = 0; x < 100; ++x)
      for (int y = 0; y < 20; ++y) {
        POINT q{x, y};
        ::ClientToScreen(one.m_hWnd, &q);
        white += ScreenPixel(screen, q.x, q.y) == RGB(255, 255, 255);
      }
    EXPECT_GT(white, 30);
    // Presses the sheet's standard Cancel rather than the image button, so this script need not
    // pump the queue.
    d.PressSheetButton(PSBTN_CANCEL);
  });
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
}

TEST_F(CeSheetTest, PageCancelCommandCancelsTheSheet) {
  TestPage one(kPageOne, &kPageOneTemplate);
  CCeSheet sheet(u"Settings", nullptr);
  sheet.AddPage(&one);
  platform::test::ScriptDialog(kPageOne, [&](DialogDriver& d) {
    // The page's template Cancel (id 2) would be hidden; its own 65534 button cancels.
    d.Press(static_cast<int>(kCePageCancelCommand));
  });
  // The button belongs to the page, yet its command ends the whole sheet as Cancel: the page is
  // reset once and never applied.
  EXPECT_EQ(sheet.DoModal(), IDCANCEL);
  EXPECT_EQ(one.reset, 1);
  EXPECT_EQ(one.applied, 0);
}

}  // namespace
