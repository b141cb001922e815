// Owner-drawn pop-up menu entries with a small picture, the window that
// hosts such menus over part of a screen, and the etched separator bar.
#pragma once

#include <memory>
#include <vector>

#include "platform/cstring.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu.h"
#include "platform/window.h"

// One owner-drawn menu entry: its text ("&" marks the underlined letter), a
// 24 x 15 picture (the image in the left 12 columns, its mask in the right
// 12; not owned) and the letter that selects it ("a" to "z" kept in upper case).
class COwnerDrawMenuItem {
 public:
  COwnerDrawMenuItem() = default;
  COwnerDrawMenuItem(LPCWSTR text, HBITMAP picture, UINT mnemonic);
  virtual ~COwnerDrawMenuItem() = default;

  bool IsMnemonic(UINT ch) const;
  void Measure(LPMEASUREITEMSTRUCT mis) const;
  void Draw(LPDRAWITEMSTRUCT dis) const;

  const CString& GetText() const { return m_text; }
  UINT GetMnemonic() const { return m_mnemonic; }

 private:
  CString m_text;
  HBITMAP m_picture = nullptr;
  UINT m_mnemonic = 0;
};

// Appends an entry to a pop-up menu: owner-drawn with the shared menu picture
// of `pictureId` on a low-resolution display (the item is kept in `keep`,
// which must outlive the menu), a plain text entry otherwise.
using OwnerDrawMenuItems = std::vector<std::unique_ptr<COwnerDrawMenuItem>>;
void AppendPictureMenuItem(HMENU menu, UINT id, const CString& text, UINT pictureId, UINT mnemonic,
                           OwnerDrawMenuItems& keep);

// A window's measure and draw requests for menu entries: on a low-resolution
// display an entry carrying a COwnerDrawMenuItem measures or draws itself.
// False when the request was not such an entry's.
bool MeasureOwnerDrawMenuEntry(LPMEASUREITEMSTRUCT mis);
bool DrawOwnerDrawMenuEntry(LPDRAWITEMSTRUCT dis);

// The answer to a menu character for a menu whose entries carry
// COwnerDrawMenuItem data: execute the lowest position whose item claims the
// character, else 0 (ignore).
LRESULT AnswerOwnerDrawMenuChar(UINT ch, HMENU menu);

// A child window over part of a screen that owns owner-drawn menus: it fills
// its background with the user-interface background colour and, on
// low-resolution displays, measures and draws the menus' owner-drawn entries.
class CPopupMenuWnd : public CWnd {
 public:
  CPopupMenuWnd() = default;

 protected:
  BOOL OnEraseBkgnd(CDC* dc);
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  DECLARE_MESSAGE_MAP()
};

// A thin control that draws an etched horizontal line in its top two rows.
class CSeparatorBar : public CWnd {
 public:
  CSeparatorBar() = default;

 protected:
  void OnPaint();
  DECLARE_MESSAGE_MAP()
};
