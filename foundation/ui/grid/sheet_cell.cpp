/*
 * Keeps a cell's type and its storage in step. SetType makes or drops the text buffer and the
 * date, CopyText fills the buffer within its capacity, and GetDisplayText picks the member that
 * belongs to the type.
 */
#include "foundation/ui/grid/sheet_cell.h"

#include <algorithm>
#include <cstring>

#include "foundation/ui/grid/cell_number.h"

CCellChoice::CCellChoice(const char16_t* text, std::int32_t value) : m_text(text), m_value(value) {}

void CCellChoice::SetText(const char16_t* text) { m_text = text ? text : u""; }

void CCellChoice::GetText(char16_t* buffer, int size) const {
  if (!buffer || size < 1) return;
  const int n = std::min(m_text.GetLength(), size - 1);
  std::copy_n(m_text.GetString(), n, buffer);
  buffer[n] = 0;
}

const CCellChoice* CCellChoiceList::FindValue(std::int32_t value) const {
  for (List::Node* n = m_entries.head(); n; n = n->next) {
    if (n->value.GetValue() == value) return &n->value;
  }
  return nullptr;
}

CString CSheetCell::GetDisplayText() const {
  if (type == kCellNumber) return FormatCellNumber(number, decimals);
  if (type == kCellDate) return date ? FormatDateText(*date) : CString();
  return CString(GetText());
}

// A number cell gives up its text, while a date cell keeps any buffer it had and gains a date of 0
// if it has none.
void CSheetCell::SetType(int newType, int capacity) {
  if (newType == kCellNumber) {
    text.reset();
    textCapacity = 0;
  } else if (newType == kCellDate) {
    if (!date) date = std::make_unique<TimeValue>(0);
  } else {
    if (capacity < 1) capacity = 64;
    auto buffer = std::make_unique<char16_t[]>(static_cast<size_t>(capacity));
    // Points into the buffer that is replaced below, so it must be copied first. With capacity 4,
    // "North" is cut to "Nor".
    const char16_t* old = GetText();
    size_t n = std::char_traits<char16_t>::length(old);
    n = std::min(n, static_cast<size_t>(capacity - 1));
    std::copy_n(old, n, buffer.get());
    buffer[n] = 0;
    text = std::move(buffer);
    textCapacity = capacity;
  }
  type = newType;
}

void CSheetCell::CopyText(const char16_t* newText) {
  // Without a buffer, as in a number cell, the call does nothing.
  if (!text || textCapacity < 1) return;
  if (!newText) newText = u"";
  size_t n = std::char_traits<char16_t>::length(newText);
  n = std::min(n, static_cast<size_t>(textCapacity - 1));
  std::copy_n(newText, n, text.get());
  text[n] = 0;
}
