// For tests: text typed through the on-screen keyboard as a user types it,
// one tap a key at a normal pace (150 ms apart on the clock, so two taps of
// one key come as a press and a double click), turning pages and shift as
// the text needs them, then the keyboard's Ok.
#pragma once

#include <gtest/gtest.h>

#include "foundation/ui/keyboard_dialog.h"
#include "platform/ui/testhooks.h"

namespace keyboard_typing {

inline constexpr DWORD kKeyPaceMs = 150;

// Taps the key at this index of the keyboard's current page.
inline void TapKeyAt(CKeyboardDialog& keyboard, int index) {
  const KeyboardGrid grid = keyboard.GetGrid();
  int cell[4];
  grid.CellRect(index / keyboard.GetKeys().columns, index % keyboard.GetKeys().columns, cell);
  POINT p{(cell[0] + cell[2]) / 2, (cell[1] + cell[3]) / 2};
  keyboard.ClientToScreen(&p);
  platform::test::AdvanceClock(kKeyPaceMs);
  platform::test::Tap(p.x, p.y);
}

// Types the text on the open keyboard (letters, digits, space, "-" and ".")
// and taps its Ok. The keyboard's text arrives selected: the first key
// replaces it; an empty text is typed as a space and a backspace.
inline void TypeOnKeyboard(platform::test::DialogDriver& d, const CString& text) {
  auto* keyboard = dynamic_cast<CKeyboardDialog*>(CWnd::FromHandle(d.Window()));
  ASSERT_NE(keyboard, nullptr) << "no on-screen keyboard";
  auto toPage = [&](int page) {
    if (keyboard->GetPage() == page) return;
    // Letters, accents and symbols lead to the numbers page from their key
    // 38; the numbers page leads to the letters from its key 18.
    if (page == kKeyboardNumbersPage) TapKeyAt(*keyboard, 38);
    else if (keyboard->GetPage() == kKeyboardNumbersPage) TapKeyAt(*keyboard, 18);
    else TapKeyAt(*keyboard, keyboard->GetPage() == kKeyboardSymbolsPage ? 37 : 36);
  };
  auto setShift = [&](bool on) {
    if (keyboard->IsShiftOn() != on) TapKeyAt(*keyboard, 39);
  };
  if (text.IsEmpty()) {
    toPage(kKeyboardLettersPage);
    TapKeyAt(*keyboard, 40);
    TapKeyAt(*keyboard, 41);
  }
  for (int i = 0; i < text.GetLength(); ++i) {
    const char16_t c = text[i];
    static const char16_t kNumberKeys[] = u"789 456 123 0-.";
    const char16_t* at = std::char_traits<char16_t>::find(kNumberKeys, 15, c);
    if (at && c != u' ') {
      // Digits come from the numbers page when the keyboard shows it, else
      // from the letters page's top rows; "-" and "." from the numbers page.
      if ((c == u'-' || c == u'.') || keyboard->GetPage() != kKeyboardLettersPage) {
        toPage(kKeyboardNumbersPage);
        TapKeyAt(*keyboard, static_cast<int>(at - kNumberKeys));
      } else {
        setShift(false);
        TapKeyAt(*keyboard, c == u'0' ? 35 : 26 + (c - u'1'));
      }
    } else if (c == u' ') {
      toPage(kKeyboardLettersPage);
      TapKeyAt(*keyboard, 40);
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      toPage(kKeyboardLettersPage);
      const bool upper = c <= u'Z';
      setShift(upper);
      TapKeyAt(*keyboard, upper ? c - u'A' : c - u'a');
    } else {
      ADD_FAILURE() << "no key for character " << static_cast<int>(c);
    }
  }
  EXPECT_EQ(d.Text(IDC_KEYBOARD_TEXT), text);
  platform::test::AdvanceClock(kKeyPaceMs);
  d.Tap(static_cast<int>(kCeOkCommand));
}

// The next keyboard that opens types the text.
inline void ScriptTyping(const CString& text) {
  platform::test::ScriptDialog(IDD_KEYBOARD, [text](platform::test::DialogDriver& d) { TypeOnKeyboard(d, text); });
}

// Taps the edit box at its centre, as the window list places it, and types
// the text on the keyboard that opens.
inline void TapAndType(HWND edit, const CString& text) {
  RECT r{0, 0, 0, 0};
  ASSERT_TRUE(GetWindowRect(edit, &r));
  ScriptTyping(text);
  platform::test::AdvanceClock(1000);
  platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

}  // namespace keyboard_typing
