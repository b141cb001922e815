/*
 * Opens CCeDialog modally on a 240 x 320 screen and checks its placement, buttons, painting and
 * message answers from inside the running dialog. A test registers a script under the template's
 * id before it calls DoModal. The script then inspects the live window and must end by pressing a
 * button, which ends the modal loop and gives DoModal its result. Values that scripts leave in
 * captured locals are checked after DoModal returns. The range check is called directly with a
 * data exchange and opens no dialog, and a table at the end runs number texts through IsNumberText
 * for four kinds of box.
 */
#include "foundation/ui/ce_dialog.h"

#include <gtest/gtest.h>

#include "foundation/ui/dialog_controls.h"
#include "foundation/ui/ui_test_env.h"

namespace {

// The template, the dialog's constructor and ScriptDialog must agree on this id, because the
// script is found by it.
constexpr UINT kTestDialog = 39001;
// The texts cover a "#" text to translate, a plain one and an empty one. The template also brings
// its own IDCANCEL button, which is hidden or kept depending on the button flags.
const DialogTemplate kTestTemplate{kTestDialog,
                                   u"#10099901:Field Notes",
                                   WS_POPUP,
                                   138,
                                   153,
                                   u"MS Sans Serif",
                                   8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"#10099902:Name:", 4, 4, 60, 10},
                                       {101, kEdit, 0, u"", 4, 16, 100, 12},
                                       {102, kStatic, SS_LEFT, u"plain text", 4, 32, 60, 10},
                                       {103, kStatic, SS_LEFT, u"", 4, 44, 60, 10},
                                       {IDCANCEL, kButton, BS_PUSHBUTTON, u"Cancel", 80, 120, 40, 14},
                                   }};

class TestDialog : public CCeDialog {
 public:
  // SetTemplate gets the address of a namespace-scope constant, so the template outlives each
  // dialog made from it.
  TestDialog(UINT flags, bool shift) : CCeDialog(kTestDialog, nullptr, flags, shift) { SetTemplate(&kTestTemplate); }
  void OnAfterInitDialog() override { ++afterInit; }
  // Counts before the base class ends the dialog. The OK image button arrives here through
  // OnOkButton, which calls the virtual OnOK.
  void OnOK() override {
    ++oks;
    CCeDialog::OnOK();
  }
  int afterInit = 0;
  int oks = 0;
};

// GetWindowRect answers in screen coordinates, so both corners are converted to the dialog's
// client area before they are compared.
CRect ClientRectOf(HWND dialog, HWND control) {
  CRect r;
  ::GetWindowRect(control, &r);
  POINT tl{r.left, r.top}, br{r.right, r.bottom};
  ::ScreenToClient(dialog, &tl);
  ::ScreenToClient(dialog, &br);
  return CRect(tl.x, tl.y, br.x, br.y);
}

class CeDialogTest : public UiTest {};

TEST_F(CeDialogTest, FullScreenWithCaptionBarButtonsAndTranslatedTexts) {
  TestDialog dlg(kCeOkButton | kCeCancelButton, true);
  bool ran = false;
  platform::test::ScriptDialog(kTestDialog, [&](platform::test::DialogDriver& d) {
    ran = true;
    HWND w = d.Window();
    CRect wr;
    ::GetWindowRect(w, &wr);
    EXPECT_EQ(wr, CRect(0, 0, 240, 320));
    EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(platform::shell::TaskBarVisible());
    EXPECT_FALSE(platform::shell::SipButtonVisible());
    EXPECT_EQ(platform::shell::DialogInitFlags(w), SHIDIF_FULLSCREENNOMENUBAR);

    // Image buttons at their places; the template's own Cancel hidden.
    HWND ok = ::GetDlgItem(w, static_cast<int>(kCeOkCommand));
    // A failed ASSERT returns from this lambda only, not from the test body.
    ASSERT_NE(ok, nullptr);
    // The buttons are 80 x 30 with gaps of 8 pixels. From the right, Cancel starts at 240 - 8 - 80
    // = 152 and OK at 152 - 8 - 80 = 64; the top is 320 - 8 - 30 = 282.
    EXPECT_EQ(ClientRectOf(w, ok), CRect(64, 282, 144, 312));
    EXPECT_EQ(dlg.CancelButton().m_hWnd != nullptr, true);
    EXPECT_EQ(ClientRectOf(w, dlg.CancelButton().m_hWnd), CRect(152, 282, 232, 312));
    EXPECT_TRUE(dlg.CancelButton().IsWindowVisible());
    EXPECT_TRUE(dlg.OkButton().GetImage().GetHandle() != nullptr);

    // Texts: "#" texts translated, others kept; the title too.
    CString title;
    dlg.GetWindowText(title);
    EXPECT_EQ(title, u"Field Notes");
    EXPECT_EQ(d.Text(102), u"plain text");
    EXPECT_EQ(d.Text(103), u"");

    // Controls moved down below the caption bar.
    EXPECT_GE(ClientRectOf(w, ::GetDlgItem(w, 101)).top, GetSystemMetrics(SM_CYCAPTION));

    // The caption bar: blue with white text, a black line below it.
    platform::Image screen = platform::test::CaptureScreen();
    // Column 200 lies to the right of the short title, so it shows the bar's background. The bar
    // fills rows 0 to SM_CYCAPTION - 1, and the black line is the next row.
    EXPECT_EQ(ScreenPixel(screen, 200, 3), RGB(0, 0, 255));
    EXPECT_EQ(ScreenPixel(screen, 200, GetSystemMetrics(SM_CYCAPTION)), RGB(0, 0, 0));
    // Counting pure white pixels where the title is drawn proves that text is there without
    // depending on exact glyph shapes.
    int white = 0;
    for (int x = 5; x < 120; ++x)
      for (int y = 2; y < 24; ++y) white += ScreenPixel(screen, x, y) == RGB(255, 255, 255);
    EXPECT_GT(white, 30);
    d.Press(static_cast<int>(kCeOkCommand));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // Without this flag the test could pass with none of the script's checks having run.
  EXPECT_TRUE(ran);
  EXPECT_EQ(dlg.oks, 1);
  EXPECT_EQ(dlg.afterInit, 1);
}

TEST_F(CeDialogTest, ButtonFlagsChooseTheButtons) {
  struct Case {
    UINT flags;
    bool ok, cancel;
    // Compared only when the OK button exists, so the cases without one leave it empty.
    CRect okRect;
  };
  const Case cases[] = {
      {kCeOkButton, true, false, CRect(152, 282, 232, 312)},  // OK alone: 8 pixels from the edge
      {kCeCancelButton, false, true, CRect()},
      {0, false, false, CRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    TestDialog dlg(c.flags, true);
    platform::test::ScriptDialog(kTestDialog, [&](platform::test::DialogDriver& d) {
      HWND w = d.Window();
      HWND ok = ::GetDlgItem(w, static_cast<int>(kCeOkCommand));
      EXPECT_EQ(ok != nullptr, c.ok);
      if (ok) {
        EXPECT_EQ(ClientRectOf(w, ok), c.okRect);
      }
      EXPECT_EQ(dlg.CancelButton().m_hWnd != nullptr, c.cancel);
      // Without the Cancel flag the template's own Cancel button stays.
      HWND own = ::GetDlgItem(w, IDCANCEL);
      ASSERT_NE(own, nullptr);
      if (!c.cancel) {
        EXPECT_TRUE(::IsWindowVisible(own));
      }
      // Works in each case, since the template carries an IDCANCEL button whatever the flags say.
      d.Press(IDCANCEL);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
}

TEST_F(CeDialogTest, ShortScreenButtonsAreSixteenPixels) {
  // The view found a screen less than 240 pixels high when it was set up.
  SetScreenFlagsFromSize(320, 200);
  TestDialog dlg(kCeOkButton | kCeCancelButton, true);
  platform::test::ScriptDialog(kTestDialog, [&](platform::test::DialogDriver& d) {
    HWND w = d.Window();
    // Only the screen flags say 320 x 200; the window is still 240 x 320. The flags choose the 16
    // pixel size, while the places follow the real client area: Cancel starts at 240 - 8 - 16 =
    // 216, OK at 216 - 8 - 16 = 192, and the top is 320 - 8 - 16 = 296.
    EXPECT_EQ(ClientRectOf(w, ::GetDlgItem(w, static_cast<int>(kCeOkCommand))), CRect(192, 296, 208, 312));
    EXPECT_EQ(ClientRectOf(w, dlg.CancelButton().m_hWnd), CRect(216, 296, 232, 312));
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
}

TEST_F(CeDialogTest, CaptionShiftMovesControlsAndTheBarIsAlwaysPainted) {
  // Filled by the two runs, index 0 without the shift and 1 with it, and compared once both
  // dialogs have closed.
  int tops[2] = {0, 0};
  for (int shift = 0; shift < 2; ++shift) {
    TestDialog dlg(0, shift == 1);
    platform::test::ScriptDialog(kTestDialog, [&](platform::test::DialogDriver& d) {
      HWND w = d.Window();
      tops[shift] = ClientRectOf(w, ::GetDlgItem(w, 101)).top;
      platform::Image screen = platform::test::CaptureScreen();
      // Checked in both runs: the bar is painted even when the controls are not moved down for it.
      EXPECT_EQ(ScreenPixel(screen, 230, 2), RGB(0, 0, 255));
      d.Press(IDCANCEL);
    });
    dlg.DoModal();
  }
  EXPECT_EQ(tops[1] - tops[0], GetSystemMetrics(SM_CYCAPTION));
}

TEST_F(CeDialogTest, LeavesTopmostWhenInactiveAndAnswersMenuCharacters) {
  TestDialog dlg(kCeOkButton | kCeCancelButton, true);
  // The menu stores plain pointers to these two items, so they must live until the dialog has
  // closed.
  COwnerDrawMenuItem first(u"&Point", nullptr, 'p'), second(u"&Line", nullptr, 'l');
  HMENU menu = ::CreatePopupMenu();
  ::AppendMenuW(menu, MF_OWNERDRAW, 1, reinterpret_cast<LPCWSTR>(&first));
  ::AppendMenuW(menu, MF_OWNERDRAW, 2, reinterpret_cast<LPCWSTR>(&second));
  platform::test::ScriptDialog(kTestDialog, [&](platform::test::DialogDriver& d) {
    HWND w = d.Window();
    ::SendMessageW(w, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    ::SendMessageW(w, WM_ACTIVATE, WA_CLICKACTIVE, 0);
    EXPECT_TRUE(::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // The low word of the answer is the item's position, not its command: "Line" has command 2 but
    // position 1. The capital L also shows that case is ignored against the item's 'l'.
    EXPECT_EQ(::SendMessageW(w, WM_MENUCHAR, MAKEWPARAM('L', 0), reinterpret_cast<LPARAM>(menu)),
              MAKELRESULT(1, MNC_EXECUTE));
    // No item has this key, and 0 leaves the character to the default handling.
    EXPECT_EQ(::SendMessageW(w, WM_MENUCHAR, MAKEWPARAM('x', 0), reinterpret_cast<LPARAM>(menu)), 0);
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
  ::DestroyMenu(menu);
}

TEST_F(CeDialogTest, RangeCheckRefusesWithTheLimitsAndKeepsTheDialogOpen) {
  struct Case {
    double value;
    bool ok;
  };
  // Both limits belong to the range, so 0 and 100 pass while 100.001 and -1 are refused.
  const Case cases[] = {{0, true}, {100, true}, {100.001, false}, {-1, false}};
  for (const Case& c : cases) {
    // TRUE is the direction from controls to variables, the one in which the range is checked. A
    // refusal leaves ValidateDoubleRange as a CUserException.
    CDataExchange dx(nullptr, TRUE);
    bool failed = false;
    try {
      CCeDialog::ValidateDoubleRange(&dx, c.value, 0, 100);
    } catch (const CUserException&) {
      failed = true;
    }
    EXPECT_EQ(failed, !c.ok) << c.value;
  }
  ASSERT_FALSE(platform::test::MessageBoxes().empty());
  // The newest box comes from the last case, -1. Limits are shown with two decimals, whatever the
  // refused value was.
  const auto& box = platform::test::MessageBoxes().back();
  EXPECT_EQ(box.text, u"Please enter a value between 0.00 and 100.00");
  EXPECT_EQ(box.caption, u"Invalid Value");
  EXPECT_EQ(box.type & MB_ICONEXCLAMATION, MB_ICONEXCLAMATION);
  // Loading the controls checks nothing.
  CDataExchange load(nullptr, FALSE);
  // 500 is out of range, so a check in this direction would throw and fail the test.
  CCeDialog::ValidateDoubleRange(&load, 500, 0, 100);
}

}  // namespace

namespace {

// What a number box takes, by kind: whole, signed whole, decimal, signed decimal.
TEST(NumberBoxTest, DigitsWithAPointWhereTheValueHasDecimalsAndAMinusWhereItMayBeNegative) {
  using ui_controls::IsNumberText;
  using ui_controls::NumberText;
  // Each kind takes at least what the plainer one takes: a text good for kWhole is good for the
  // other three. Blanks around a number are ignored but not inside it, and a point needs a digit
  // on at least one side, so ".5" and "5." pass while "." does not.
  const struct {
    const char16_t* text;
    bool whole, signedWhole, decimal, signedDecimal;
  } cases[] = {
      {u"12", true, true, true, true},       {u" 12 ", true, true, true, true},
      {u"-12", false, true, false, true},    {u"2.5", false, false, true, true},
      {u".5", false, false, true, true},     {u"5.", false, false, true, true},
      {u"-2.5", false, false, false, true},  {u"abc", false, false, false, false},
      {u"", false, false, false, false},     {u"  ", false, false, false, false},
      {u".", false, false, false, false},    {u"-", false, false, false, false},
      {u"1.2.3", false, false, false, false}, {u"1,5", false, false, false, false},
      {u"1e3", false, false, false, false},  {u"+3", false, false, false, false},
      {u"12px", false, false, false, false}, {u"2-", false, false, false, false},
      {u"1 2", false, false, false, false},  {u"--2", false, false, false, false},
  };
  for (const auto& c : cases) {
    // Names the failing text in the report; it is converted because gtest prints narrow strings.
    SCOPED_TRACE(platform::ToUtf8(c.text));
    EXPECT_EQ(IsNumberText(CString(c.text), NumberText::kWhole), c.whole);
    EXPECT_EQ(IsNumberText(CString(c.text), NumberText::kSignedWhole), c.signedWhole);
    EXPECT_EQ(IsNumberText(CString(c.text), NumberText::kDecimal), c.decimal);
    EXPECT_EQ(IsNumberText(CString(c.text), NumberText::kSignedDecimal), c.signedDecimal);
  }
}

}  // namespace
