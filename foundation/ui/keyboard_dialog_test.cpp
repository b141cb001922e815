/*
 * Operates the keyboard as a user would, with taps on a running dialog. A test first registers a
 * script under the dialog's id and then opens the dialog; the script runs while the modal call is
 * in progress, and it has to press OK or Cancel to let that call return. Checks inside the script
 * look at the text box and the keyboard's state, those after the call at what the caller got back.
 * The tests near the end start from a text box in a dialog of their own, so there one script runs
 * inside another.
 */
#include "foundation/ui/keyboard_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/ui/ui_test_env.h"
#include "platform/ui/window_list.h"

namespace {

using platform::test::DialogDriver;

// Gives null when the script's window is not a keyboard.
CKeyboardDialog* KeyboardOf(DialogDriver& d) { return dynamic_cast<CKeyboardDialog*>(CWnd::FromHandle(d.Window())); }

// Taps the key at an index of the keyboard's current page.
void TapKey(DialogDriver& d, int index) {
  CKeyboardDialog* kb = KeyboardOf(d);
  // A failed ASSERT leaves only this helper; the test that called it goes on.
  ASSERT_NE(kb, nullptr);
  KeyboardGrid grid = kb->GetGrid();
  int cell[4];
  // The index counts on the page now shown, so after a page switch the same number means another
  // key.
  grid.CellRect(index / kb->GetKeys().columns, index % kb->GetKeys().columns, cell);
  // The cell is in client coordinates and the tap is made with them unchanged, which holds because
  // the keyboard covers the whole screen.
  platform::test::Tap((cell[0] + cell[2]) / 2, (cell[1] + cell[3]) / 2);
}

// Must be called before the keyboard opens.
void ScriptKeyboard(std::function<void(DialogDriver&)> script) {
  platform::test::ScriptDialog(IDD_KEYBOARD, std::move(script));
}

class KeyboardDialogTest : public UiTest {};

TEST_F(KeyboardDialogTest, LettersTypeLowerCaseAndShiftStaysOn) {
  ScriptKeyboard([](DialogDriver& d) {
    CKeyboardDialog* kb = KeyboardOf(d);
    EXPECT_EQ(kb->GetPage(), kKeyboardLettersPage);
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"Field");
    // The text arrives selected: the first key replaces it.
    TapKey(d, 0);  // a
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"a");
    TapKey(d, 39);  // shift on
    EXPECT_TRUE(kb->IsShiftOn());
    TapKey(d, 1);   // B
    TapKey(d, 2);   // C: shift stays on
    EXPECT_TRUE(kb->IsShiftOn());
    // The digit keys obey the latched shift too.
    TapKey(d, 26);  // "1" with shift: "!"
    TapKey(d, 39);  // shift off
    TapKey(d, 40);  // space
    TapKey(d, 35);  // 0
    // Takes back the 0 just typed, so "aBC! 0" becomes "aBC! " before the 9 is added.
    TapKey(d, 41);  // backspace
    TapKey(d, 34);  // 9
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"aBC! 9");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CString text(u"Field");
  EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"Name")));
  EXPECT_EQ(text, u"aBC! 9");
}

// With Shift latched by a tap, every screen's keyboard still labels the
// letters page's digit row with its digits (a tap on 9 types "(", the
// shifted 9), and the letters read and type capitals.
TEST_F(KeyboardDialogTest, TheLatchedKeyboardKeepsItsDigitLabelsAndShowsCapitals) {
  for (const SIZE size : {SIZE{240, 320}, SIZE{320, 240}, SIZE{480, 640}, SIZE{640, 480}, SIZE{800, 480}}) {
    SCOPED_TRACE(size.cx);
    // Set before the keyboard is built, because its constructor chooses the font sizes from the
    // screen.
    platform::SetScreenSize(size.cx, size.cy);
    std::vector<std::string> faces;
    ScriptKeyboard([&faces](DialogDriver& d) {
      // Looks the key up afresh at each call, so it sees the face shown at that moment; "?" stands
      // for a key that is not on the screen.
      const auto face = [](int index) {
        for (const platform::test::ShownItem& item : platform::test::ShownWindows())
          if (item.kind == "KeyboardKey" && item.id == static_cast<UINT>(index)) return item.text;
        return std::string("?");
      };
      faces.push_back(face(34));
      ASSERT_TRUE(platform::test::TapShown("KeyboardKey", u"Shift"));
      faces.push_back(face(34));
      faces.push_back(face(0));
      // A second between the taps keeps them from counting as double clicks.
      platform::test::AdvanceClock(1000);
      ASSERT_TRUE(platform::test::TapShown("KeyboardKey", u"9"));
      platform::test::AdvanceClock(1000);
      ASSERT_TRUE(platform::test::TapShown("KeyboardKey", u"A"));
      platform::test::AdvanceClock(1000);
      ASSERT_TRUE(platform::test::TapShown("KeyboardKey", u"Shift"));
      // After the second tap on Shift the 9 is read once more. The four faces collected are the 9
      // before and after latching, the A, and the 9 after release.
      faces.push_back(face(34));
      EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"(A");
      d.Press(static_cast<int>(kCeOkCommand));
    });
    CString text(u"Field");
    EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"Name")));
    EXPECT_EQ(text, u"(A");
    EXPECT_EQ(faces, (std::vector<std::string>{"9", "9", "A", "9"}));
  }
}

TEST_F(KeyboardDialogTest, AccentedPageFollowsTheCaseRuleAndTypesBothSharpSAndYDiaeresis) {
  ScriptKeyboard([](DialogDriver& d) {
    TapKey(d, 36);  // to page 2
    CKeyboardDialog* kb = KeyboardOf(d);
    EXPECT_EQ(kb->GetPage(), kKeyboardAccentsPage);
    TapKey(d, 0);   // à
    TapKey(d, 31);  // œ
    TapKey(d, 30);  // ÿ
    TapKey(d, 39);  // shift
    TapKey(d, 0);   // À
    TapKey(d, 31);  // Œ
    // Key 30 is no pair of small and capital letter: it types ÿ without shift and ß with it.
    TapKey(d, 30);  // ß
    // The escapes stand for à œ ÿ À Œ ß, in the order of the taps.
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"\u00E0\u0153\u00FF\u00C0\u0152\u00DF");
    // A page change turns shift off.
    TapKey(d, 37);
    // Shift had been on since the tap on key 39, so this shows that the page change itself cleared
    // it.
    EXPECT_FALSE(kb->IsShiftOn());
    EXPECT_EQ(kb->GetPage(), kKeyboardSymbolsPage);
    TapKey(d, 17);  // the double quote
    TapKey(d, 20);  // backslash
    TapKey(d, 23);  // vertical bar
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"\u00E0\u0153\u00FF\u00C0\u0152\u00DF\"\\|");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CString text;
  EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"Name")));
}

TEST_F(KeyboardDialogTest, NumbersFirstOpensPageFourWithoutShiftOrSpace) {
  ScriptKeyboard([](DialogDriver& d) {
    CKeyboardDialog* kb = KeyboardOf(d);
    EXPECT_EQ(kb->GetPage(), kKeyboardNumbersPage);
    EXPECT_EQ(kb->GetKeys().columns, 4);
    // The last tap hits a cell without a key and must leave the text as it is. The first one
    // replaces the selected "12".
    for (int i : {13, 8, 14, 12, 3}) TapKey(d, i);  // "-", "1", ".", "0", empty cell
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"-1.0");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CString text(u"12");
  EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"Rate"), 255, false, true));
  EXPECT_EQ(text, u"-1.0");
}

// A user's hand taps one key twice well within the double-click time: the
// second press reaches the keyboard as a double click, which types as well.
TEST_F(KeyboardDialogTest, EveryTapTypesAtAnyPace) {
  struct Case {
    bool numbers;
    std::vector<int> keys;
    // The time between two taps of the case; none passes before the first.
    DWORD pauseMs;
    const char16_t* typed;
  };
  const Case cases[] = {
      {true, {8, 12, 12}, 150, u"100"},           // "1", "0", "0"
      {false, {18, 4, 4, 3}, 150, u"seed"},       // "s", "e", "e", "d"
      {false, {4, 4, 4}, 0, u"eee"},              // three taps at one instant
      {false, {4, 4}, 600, u"ee"},                // slower than a double click
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(std::u16string_view(c.typed)));
    // The script may hold references to the loop's variables, since it runs and ends within the
    // PromptKeyboardText call below.
    ScriptKeyboard([&](DialogDriver& d) {
      for (size_t i = 0; i < c.keys.size(); ++i) {
        if (i) platform::test::AdvanceClock(c.pauseMs);
        TapKey(d, c.keys[i]);
      }
      EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), CString(c.typed));
      d.Press(static_cast<int>(kCeOkCommand));
    });
    CString text;
    EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"Rate"), 255, false, c.numbers));
    EXPECT_EQ(text, CString(c.typed));
    // Without this pause the first tap of the next case could pair up with the last one of this
    // case as a double click.
    platform::test::AdvanceClock(1000);
  }
}

TEST_F(KeyboardDialogTest, ReleaseOutsideThePressedCellTypesNothing) {
  ScriptKeyboard([](DialogDriver& d) {
    KeyboardGrid grid = KeyboardOf(d)->GetGrid();
    int a[4], b[4];
    grid.CellRect(0, 0, a);
    grid.CellRect(0, 1, b);
    platform::test::StylusDown(a[0] + 5, a[1] + 5);
    // The press began in the first cell and the stylus lifts in its neighbour, so neither key may
    // type.
    platform::test::StylusUp(b[0] + 5, b[1] + 5);
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"keep");
    // A tap outside the keys presses nothing either.
    platform::test::Tap(120, 60);
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"keep");
    d.Press(IDCANCEL);
  });
  CString text(u"keep");
  // Cancel gives false, and the caller's string stays untouched.
  EXPECT_FALSE(PromptKeyboardText(nullptr, text, CString(u"Name")));
  EXPECT_EQ(text, u"keep");
}

TEST_F(KeyboardDialogTest, LimitAndPasswordReachTheTextBox) {
  ScriptKeyboard([](DialogDriver& d) {
    HWND box = d.Control(IDC_KEYBOARD_TEXT);
    EXPECT_EQ(::SendMessageW(box, EM_GETPASSWORDCHAR, 0, 0), u'*');
    EXPECT_EQ(::SendMessageW(box, EM_GETLIMITTEXT, 0, 0), 4);
    for (int i = 0; i < 6; ++i) TapKey(d, 0);
    // Six taps, but the limit of 4 drops the last two. The password character changes only what is
    // shown, so the text still reads as letters.
    EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), u"aaaa");
    d.Press(static_cast<int>(kCeOkCommand));
  });
  CString text;
  EXPECT_TRUE(PromptKeyboardText(nullptr, text, CString(u"PIN"), 4, true));
  EXPECT_EQ(text, u"aaaa");
}

// A dialog with a label and a keyboard edit, as the program's dialogs have.
constexpr UINT kEditDialog = 39002;
// The order matters: a box without a caption takes the text of the nearest shown window before it,
// so each label stands directly ahead of its box.
const DialogTemplate kEditTemplate{kEditDialog,
                                   u"Edit",
                                   WS_POPUP,
                                   138,
                                   153,
                                   u"MS Sans Serif",
                                   8,
                                   {
                                       {-1, kStatic, SS_LEFT, u"Operator:", 4, 4, 60, 10},
                                       {101, kEdit, 0, u"", 4, 16, 100, 12},
                                       {-1, kStatic, SS_LEFT, u"Secret:", 4, 32, 60, 10},
                                       {102, kEdit, ES_PASSWORD, u"", 4, 44, 100, 12},
                                       {103, kEdit, ES_READONLY, u"", 4, 60, 100, 12},
                                   }};

class EditDialog : public CCeDialog {
 public:
  // The boxes are members and read the keyboard preference when they are constructed, so it has to
  // be set before the dialog object is made.
  EditDialog() : CCeDialog(kEditDialog, nullptr) { SetTemplate(&kEditTemplate); }
  void DoDataExchange(CDataExchange* dx) override {
    CCeDialog::DoDataExchange(dx);
    // Attaching the members to the template's edits is what lets a tap on them reach
    // CKeyboardEdit.
    DDX_Control(dx, 101, name);
    DDX_Control(dx, 102, secret);
    DDX_Control(dx, 103, readOnly);
  }
  CKeyboardEdit name, secret, readOnly;
};

void TapControl(DialogDriver& d, int id) {
  RECT r;
  ::GetWindowRect(d.Control(id), &r);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST_F(KeyboardDialogTest, KeyboardEditOpensTheKeyboardWithTheLabelAsCaption) {
  EditDialog dlg;
  CString caption;
  bool passwordShown = false;
  platform::test::ScriptDialog(kEditDialog, [&](DialogDriver& d) {
    d.SetText(101, CString(u"Jo"));
    // Registered before the tap, because the keyboard opens, runs this script and closes again
    // before TapControl returns.
    ScriptKeyboard([&](DialogDriver& k) {
      TapKey(k, 1);  // b
      k.Press(static_cast<int>(kCeOkCommand));
    });
    TapControl(d, 101);
    // "Jo" arrived selected in the keyboard, so the single key b replaced all of it.
    EXPECT_EQ(d.Text(101), u"b");
    caption = dlg.name.GetCaption();

    // A password edit: the keyboard hides the text; Cancel keeps the edit's text.
    d.SetText(102, CString(u"old"));
    ScriptKeyboard([&](DialogDriver& k) {
      // Kept in a flag, as the keyboard's text box is gone by the time the test checks it.
      passwordShown = ::SendMessageW(k.Control(IDC_KEYBOARD_TEXT), EM_GETPASSWORDCHAR, 0, 0) == u'*';
      TapKey(k, 0);
      k.Press(IDCANCEL);
    });
    TapControl(d, 102);
    EXPECT_EQ(d.Text(102), u"old");

    // A read-only edit opens nothing.
    const size_t before = platform::test::UnscriptedModals().size();
    // No script is waiting at this point, so a keyboard opened by mistake would add to the count
    // of unscripted dialogs.
    TapControl(d, 103);
    EXPECT_EQ(platform::test::UnscriptedModals().size(), before);
    d.Press(IDCANCEL);
  });
  dlg.DoModal();
  EXPECT_EQ(caption, u"Operator:");
  EXPECT_TRUE(passwordShown);
  // The label is stored when the keyboard opens, so it is there even though this one was
  // cancelled.
  EXPECT_EQ(dlg.secret.GetCaption(), u"Secret:");
}

TEST_F(KeyboardDialogTest, KeyboardOffByPreference) {
  GetAppSettings()->m_userPrefs.SetKeyboardType(2);
  // The constructor copies the preference. A box made earlier keeps its state, which is why the
  // second half of the test makes a new one after the change.
  CKeyboardEdit edit;
  EXPECT_FALSE(edit.IsKeyboardOn());
  GetAppSettings()->m_userPrefs.SetKeyboardType(1);
  CKeyboardEdit on;
  EXPECT_TRUE(on.IsKeyboardOn());
}

}  // namespace
