/*
 * Binds the edit boxes of a template dialog to keyboard edits by subclassing the live controls.
 * Captions are matched by control id while attaching, so they must be set first.
 */
#include "foundation/ui/keyboard_edits.h"

#include "foundation/text/translate.h"

void CKeyboardEditSet::SetCaption(int id, const char16_t* caption) {
  m_captions.emplace_back(id, caption ? caption : u"");
}

void CKeyboardEditSet::Attach(CWnd* dialog, const DialogTemplate& t) {
  // Once an edit has been bound, later calls stop here; a call that bound none can be repeated.
  if (!dialog || !m_edits.empty()) return;
  for (const DialogItem& item : t.items) {
    if (item.id <= 0 || !item.kind || !platform::EqualsNoCase(std::u16string_view(item.kind), std::u16string_view(kEdit)))
      continue;
    CWnd* existing = dialog->GetDlgItem(item.id);
    if (!existing || dynamic_cast<CKeyboardEdit*>(existing)) continue;
    auto edit = std::make_unique<CKeyboardEdit>();
    if (!edit->SubclassDlgItem(item.id, dialog)) continue;
    for (const auto& [id, caption] : m_captions)
      if (id == item.id) edit->SetCaption(TranslateText(CString(caption.c_str())));
    m_edits.emplace_back(item.id, std::move(edit));
  }
}

CKeyboardEdit* CKeyboardEditSet::Find(int id) {
  for (auto& [editId, edit] : m_edits)
    if (editId == id) return edit.get();
  return nullptr;
}
