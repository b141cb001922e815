// One cell of the spreadsheet grid, and the choice lists of choice cells.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/linked_list.h"
#include "foundation/text/time_utils.h"
#include "platform/cstring.h"
#include "platform/types.h"

struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
class CDC;
class CBitmapImage;

// Cell types.
constexpr int kCellText = 0;
constexpr int kCellNumber = 1;
constexpr int kCellDate = 2;
constexpr int kCellChoice = 3;          // a choice from a fixed list
constexpr int kCellChoiceOrText = 4;    // a choice or free text
constexpr int kCellImageButton = 5;

// The value of a choice cell without a choice; also "no tag".
constexpr std::int32_t kNoChoice = static_cast<std::int32_t>(0x80000000u);

// Border sides.
constexpr int kBorderTop = 1;
constexpr int kBorderBottom = 2;
constexpr int kBorderLeft = 4;
constexpr int kBorderRight = 8;
constexpr int kBorderFrame = 15;

// One entry of a choice list: a text and its value.
class CCellChoice {
 public:
  CCellChoice(const char16_t* text, std::int32_t value);
  void SetText(const char16_t* text);  // null gives the empty text
  void SetValue(std::int32_t value) { m_value = value; }
  std::int32_t GetValue() const { return m_value; }
  const CString& GetText() const { return m_text; }
  // Copies the text into a buffer of size characters: at most size - 1
  // characters, always terminated (nothing when size is below 1).
  void GetText(char16_t* buffer, int size) const;

 private:
  CString m_text;
  std::int32_t m_value;
};

// The entries a choice cell offers. AddEntry puts a copy at the head, so a
// walk from the first entry meets the newest entry first. Made by the grid's
// NewChoiceList and owned by the grid.
class CCellChoiceList {
 public:
  using List = CLinkedList<CCellChoice>;

  void AddEntry(const CCellChoice& entry) { m_entries.AddHead(entry); }
  void AddEntry(const char16_t* text, std::int32_t value) { AddEntry(CCellChoice(text, value)); }
  int GetCount() const { return m_entries.count(); }
  List::Node* GetFirst() const { return m_entries.head(); }
  List::Node* GetLast() const { return m_entries.tail(); }
  // The first entry with the value, or null.
  const CCellChoice* FindValue(std::int32_t value) const;
  void RemoveAll() { m_entries.RemoveAll(); }

 private:
  List m_entries;
};

// A cell: its type, look and value. Drawing is done by DrawBackground and
// Draw (spreadsheet_paint.cpp).
class CSheetCell {
 public:
  CSheetCell() = default;
  ~CSheetCell() = default;
  CSheetCell(const CSheetCell&) = delete;
  CSheetCell& operator=(const CSheetCell&) = delete;

  // Fills the cell's pixels (x .. x + width - 1, y .. y + height - 1) with its
  // background, or draws its full frame with the background inside.
  virtual void DrawBackground(CDC* dc, int x, int y);
  // Draws the image, text, grid lines and borders at (x, y), inverted when
  // highlighted.
  virtual void Draw(CDC* dc, int x, int y, bool gridLines, COLORREF gridColour, bool highlighted);

  // The text of a text, choice or image-button cell; "" without a buffer.
  const char16_t* GetText() const { return text ? text.get() : u""; }
  // The text shown and read: numbers as "%.*lf" with the decimals, dates as
  // the local short date (empty without a date), other cells their text.
  CString GetDisplayText() const;
  // Changes the type and the storage it needs (see SetCellType).
  void SetType(int newType, int capacity);
  // Copies text into the buffer, truncated to textCapacity - 1 characters.
  void CopyText(const char16_t* newText);

  int type = kCellNumber;
  HFONT font = nullptr;
  HBITMAP stateImages[3] = {nullptr, nullptr, nullptr};
  int pressState = 0;
  int alignment = 0;
  int verticalAlignment = 0;
  BYTE clipText = 1;
  int borderSides = 0;
  COLORREF borderColour = 0;
  int decimals = 2;
  int textCapacity = 0;
  int width = 40;
  int height = 20;
  BYTE readOnly = 0;
  int indent = 0;
  COLORREF backColour = 0xFFFFFF;
  std::int32_t choiceValue = kNoChoice;
  BYTE selectable = 0;
  CBitmapImage* image = nullptr;
  std::unique_ptr<char16_t[]> text;
  double number = 0.0;
  std::unique_ptr<TimeValue> date;
  CCellChoiceList* choiceList = nullptr;
  BYTE modified = 0;
};
