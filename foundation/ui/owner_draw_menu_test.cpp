/*
 * Checks the owner-drawn entries at three levels: the item alone, with its letter matching,
 * measuring and drawing; a real menu searched for a typed character; and live windows read back
 * from a screen capture. Drawing goes into a recording DC whose pixels are then compared with the
 * system colours. The window test also switches the display setting between high and low
 * resolution to show that measuring depends on it.
 */
#include "foundation/ui/owner_draw_menu.h"

#include <gtest/gtest.h>

#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/ui_test_env.h"

namespace {

class OwnerDrawMenuTest : public UiTest {
 protected:
  // A 24 x 15 picture: a black image in the left half, its mask (black where
  // the image shows) in the right half, showing only the image's left column.
  static HBITMAP Picture() {
    // Starts all white, so mask columns 13 to 23 stay white and let the menu fill through.
    RasterImage art(24, 15, 0xFFFFFF);
    for (int y = 0; y < 15; ++y) {
      art.At(0, y) = 0;   // image column 0: black
      art.At(12, y) = 0;  // mask column 0: shows
      for (int x = 1; x < 12; ++x) art.At(x, y) = 0;  // image black where the mask is white
    }
    return BitmapFromRaster(art);
  }
};

TEST_F(OwnerDrawMenuTest, MnemonicsFoldLettersToUpperCase) {
  COwnerDrawMenuItem lower(u"&back", nullptr, 'b');
  COwnerDrawMenuItem upper(u"&Back", nullptr, 'B');
  for (const COwnerDrawMenuItem* item : {&lower, &upper}) {
    EXPECT_TRUE(item->IsMnemonic('b'));
    EXPECT_TRUE(item->IsMnemonic('B'));
    EXPECT_FALSE(item->IsMnemonic('c'));
  }
  EXPECT_EQ(lower.GetMnemonic(), static_cast<UINT>('B'));
  // A default-made item keeps mnemonic 0, which the letter 'a' must not match.
  COwnerDrawMenuItem none;
  EXPECT_FALSE(none.IsMnemonic('a'));
  EXPECT_TRUE(none.GetText().IsEmpty());
}

TEST_F(OwnerDrawMenuTest, MeasureAddsRoomForThePicture) {
  COwnerDrawMenuItem item(u"Log Point", nullptr, 'L');
  // Width and height start at 0, so the values checked below can come only from Measure.
  MEASUREITEMSTRUCT mis{ODT_MENU, 0, 0, 0, 0, 0};
  item.Measure(&mis);
  // The text measured in a screen-compatible context's default font.
  CDC screen;
  screen.Attach(::GetDC(nullptr));
  CDC mem;
  mem.CreateCompatibleDC(&screen);
  CRect text(0, 0, 0, 0);
  mem.DrawText(CString(u"Log Point"), &text, DT_CALCRECT);
  ::ReleaseDC(nullptr, screen.Detach());
  // The picture and margins add 24 to the text width. The height is the text's plus 3 but at least
  // 18: a text 13 high gives 18, one 20 high gives 23.
  EXPECT_EQ(mis.itemWidth, static_cast<UINT>(text.Width() + 24));
  EXPECT_EQ(mis.itemHeight, static_cast<UINT>(std::max<int>(18, text.Height() + 3)));
}

TEST_F(OwnerDrawMenuTest, DrawHighlightsOnlyThePlainSelectedState) {
  HBITMAP picture = Picture();
  COwnerDrawMenuItem item(u"Tool", picture, 'T');
  HDC dc = platform::CreateRecordingDC(100, 40);
  struct Case {
    UINT state;
    COLORREF fill;
  };
  // The middle case adds a second state bit to the selection and must fall back to the normal menu
  // fill.
  const Case cases[] = {{ODS_SELECTED, ::GetSysColor(COLOR_HIGHLIGHT)},
                        {ODS_SELECTED | ODS_CHECKED, ::GetSysColor(COLOR_MENU)},
                        {0, ::GetSysColor(COLOR_MENU)}};
  for (const Case& c : cases) {
    DRAWITEMSTRUCT dis{ODT_MENU, 0, 0, ODA_DRAWENTIRE, c.state, nullptr, dc, RECT{0, 0, 100, 20}, 0};
    item.Draw(&dis);
    HBITMAP target = platform::GetSelectedBitmap(dc);
    // Column 90 lies near the right end of the entry, well away from the picture, so it shows the
    // bare fill.
    EXPECT_EQ(ColorrefFromPixel(target->Row(10)[90]), c.fill) << c.state;
    // The picture: its shown column black at (2, 2); the masked rest keeps the fill.
    EXPECT_EQ(target->Row(5)[2], 0u) << c.state;
    // Column 5 is picture column 3, where the image is black and the mask white, so the fill must
    // survive both blits.
    EXPECT_EQ(ColorrefFromPixel(target->Row(5)[5]), c.fill) << c.state;
  }
  ::DeleteDC(dc);
  ::DeleteObject(picture);
}

// Positions are 0 Alpha, 1 Plain, 2 Beta and 3 Bravo. Both Beta and Bravo claim B, so the answer
// has to be 2, which also shows that the plain entry is counted though it can't match.
TEST_F(OwnerDrawMenuTest, MenuCharacterExecutesTheLowestMatchingEntry) {
  COwnerDrawMenuItem a(u"&Alpha", nullptr, 'a'), b1(u"&Beta", nullptr, 'b'), b2(u"B&ravo", nullptr, 'B');
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_OWNERDRAW, 100, reinterpret_cast<LPCWSTR>(&a));
  ::AppendMenuW(menu, MF_STRING, 101, u"Plain");
  ::AppendMenuW(menu, MF_OWNERDRAW, 102, reinterpret_cast<LPCWSTR>(&b1));
  ::AppendMenuW(menu, MF_OWNERDRAW, 103, reinterpret_cast<LPCWSTR>(&b2));
  EXPECT_EQ(AnswerOwnerDrawMenuChar('b', menu), MAKELRESULT(2, MNC_EXECUTE));
  // The item was made with 'a' and is asked for 'A', so the match ignores case in a real menu too.
  EXPECT_EQ(AnswerOwnerDrawMenuChar('A', menu), MAKELRESULT(0, MNC_EXECUTE));
  EXPECT_EQ(AnswerOwnerDrawMenuChar('z', menu), 0);
  HMENU empty = ::CreatePopupMenu();
  // With no entries the loop never runs and the answer is 0, the same as for an unclaimed letter.
  EXPECT_EQ(AnswerOwnerDrawMenuChar('a', empty), 0);
  ::DestroyMenu(menu);
  ::DestroyMenu(empty);
}

TEST_F(OwnerDrawMenuTest, SeparatorBarIsAnEtchedLine) {
  CSeparatorBar bar;
  // The bar is 200 wide from x = 10, so it covers columns 10 to 209, and its two lines fall on
  // screen rows 100 and 101.
  ASSERT_TRUE(bar.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 10, 100, 200, 6, nullptr, 0));
  platform::Image screen = platform::test::CaptureScreen();
  EXPECT_EQ(ScreenPixel(screen, 50, 100), ::GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(ScreenPixel(screen, 50, 101), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  // The last column is checked because a line that stopped one pixel short would miss it.
  EXPECT_EQ(ScreenPixel(screen, 209, 100), ::GetSysColor(COLOR_BTNSHADOW));
  bar.DestroyWindow();
}

TEST_F(OwnerDrawMenuTest, PopupMenuWindowFillsItsBackgroundAndDrawsEntriesOnLowResolution) {
  // Set before the window is created, since the background is filled with this colour when the
  // window is painted.
  g_uiColours.background = RGB(10, 120, 30);
  CPopupMenuWnd popup;
  ASSERT_TRUE(popup.CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, 0));
  platform::Image screen = platform::test::CaptureScreen();
  EXPECT_EQ(ScreenPixel(screen, 50, 50), RGB(10, 120, 30));

  COwnerDrawMenuItem item(u"Entry", nullptr, 'E');
  // The item's address travels as itemData, just as a menu passes it for an entry added with
  // MF_OWNERDRAW.
  MEASUREITEMSTRUCT mis{ODT_MENU, 0, 0, 0, 0, reinterpret_cast<ULONG_PTR>(&item)};
  GetAppSettings()->m_userPrefs.m_HighResDisplay = true;
  popup.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
  EXPECT_EQ(mis.itemHeight, 0u);  // high resolution: left alone
  GetAppSettings()->m_userPrefs.m_HighResDisplay = false;
  // The same request is sent again with only the setting changed, so the new height is due to the
  // low-resolution display.
  popup.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&mis));
  EXPECT_GE(mis.itemHeight, 18u);
  popup.DestroyWindow();
}

}  // namespace
