// The keyboard edits of a dialog made from a template: every edit box of the
// template becomes a text box that opens the on-screen keyboard when tapped,
// with the caption given for its id (translated), or else the text of the
// control before it.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ui/keyboard_dialog.h"

class CKeyboardEditSet {
 public:
  // Captions are given before Attach; "#id:text" texts are translated.
  void SetCaption(int id, const char16_t* caption);
  // Makes each edit box of the template (found in the dialog by its id) a
  // keyboard edit. Runs once, after the dialog's controls exist; the edits
  // must not be bound to other control members.
  void Attach(CWnd* dialog, const DialogTemplate& t);
  // The keyboard edit with this id, or null.
  CKeyboardEdit* Find(int id);

 private:
  std::vector<std::pair<int, std::u16string>> m_captions;
  std::vector<std::pair<int, std::unique_ptr<CKeyboardEdit>>> m_edits;
};
