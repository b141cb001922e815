// Painting the grid: the header band, then the body band, each cell's
// background in one pass and its contents in a second.
#include <algorithm>

#include "foundation/ui/grid/sheet_image.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/gdi/afxgdi.h"
#include "platform/gdi/gdi.h"

namespace {

// Draws a sheet into a device context one band at a time. PaintCells hands PaintRegion a rectangle
// and a row range; PaintRegion clips to the rectangle, walks m_cells while adding up cell widths
// and row heights, and calls DrawBackground and then Draw on the cells it reaches. Backgrounds
// have to be complete before Draw starts, because unclipped text may run into the cell on its
// right, whose background would otherwise cover it. What remains of the band is filled white.
constexpr int kDisplayTextLimit = 31;

void Line(CDC* dc, int x0, int y0, int x1, int y1) {
  dc->MoveTo(x0, y0);
  dc->LineTo(x1, y1);
}

}  // namespace

void CSheetCell::DrawBackground(CDC* dc, int x, int y) {
  if (borderSides == kBorderFrame) {
    CPen pen(PS_SOLID, 1, borderColour);
    CBrush brush(backColour);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    // Rectangle leaves out its right and bottom edges, so a cell of 40 x 20 at (40, 20) gets its
    // frame on x 39 and 79 and on y 19 and 39. The left and top sides fall on the neighbours' last
    // pixels.
    dc->Rectangle(x - 1, y - 1, x + width, y + height);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
  } else {
    dc->FillSolidRect(x, y, width, height, backColour);
  }
}

void CSheetCell::Draw(CDC* dc, int x, int y, bool gridLines, COLORREF gridColour, bool highlighted) {
  const RECT r{x, y, x + width, y + height};
  UINT flags = DT_SINGLELINE | static_cast<UINT>(alignment);
  if (!clipText) flags |= DT_NOCLIP;

  const int oldMode = dc->SetBkMode(TRANSPARENT);
  const COLORREF oldColour = dc->SetTextColor(0);
  HGDIOBJ oldFont = font ? dc->SelectObject(reinterpret_cast<HGDIOBJ>(font)) : nullptr;

  RECT t{r.left + 2, r.top, r.right - 2, r.bottom};
  if (alignment == 0) t.left += indent;
  if (alignment == 2) t.right -= indent;

  int imageWidth = 0, imageHeight = 0;
  HBITMAP bitmap = image ? GetSheetImageBitmap(image, imageWidth, imageHeight) : nullptr;
  if (bitmap) {
    int top = t.top;
    if (verticalAlignment == 4) top = t.top + (t.bottom - t.top) / 2 - imageHeight / 2;
    if (verticalAlignment == 8) top = t.bottom - imageHeight;
    HDC memory = CreateCompatibleDC(dc->GetSafeHdc());
    HGDIOBJ oldBitmap = SelectObject(memory, reinterpret_cast<HGDIOBJ>(bitmap));
    BitBlt(dc->GetSafeHdc(), t.left, top, imageWidth, imageHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteDC(memory);
    t.left += imageWidth + 2;
  }

  CString shown;
  if (type == kCellNumber || type == kCellDate) {
    shown = GetDisplayText().Left(kDisplayTextLimit);
  } else {
    shown = GetText();
  }
  // DrawText reads a single & as the mark to underline the next character; doubled, it is drawn as
  // one &.
  shown.Replace(u"&", u"&&");

  if ((verticalAlignment == 4 || verticalAlignment == 8) && !shown.IsEmpty()) {
    RECT measured = t;
    // DT_CALCRECT draws nothing and resizes the rectangle passed, hence the copy. The cell's font
    // must already be selected, or the height would be another font's.
    dc->DrawText(shown, &measured, flags | DT_CALCRECT);
    const int textHeight = measured.bottom - measured.top;
    if (verticalAlignment == 4) {
      t.top += ((t.bottom - t.top) - textHeight) / 2;
      t.bottom = t.top + textHeight;
    } else {
      t.top = t.bottom - textHeight;
    }
  }

  bool invert = highlighted;
  if (type == kCellImageButton) {
    const int state = (pressState >= 0 && pressState < 3) ? pressState : 0;
    if (stateImages[state]) {
      BITMAP info{};
      GetObjectW(reinterpret_cast<HGDIOBJ>(stateImages[state]), sizeof(info), &info);
      HDC memory = CreateCompatibleDC(dc->GetSafeHdc());
      HGDIOBJ oldBitmap = SelectObject(memory, reinterpret_cast<HGDIOBJ>(stateImages[state]));
      StretchBlt(dc->GetSafeHdc(), r.left, r.top, width, height, memory, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
      SelectObject(memory, oldBitmap);
      DeleteDC(memory);
    } else {
      dc->DrawText(shown, &t, flags);
      if (pressState == 1) invert = true;
    }
  } else if (!shown.IsEmpty()) {
    dc->DrawText(shown, &t, flags);
  }

  dc->SetTextColor(oldColour);
  if (oldFont) dc->SelectObject(oldFont);
  dc->SetBkMode(oldMode);

  if (gridLines && borderSides != kBorderFrame) {
    CPen pen(PS_SOLID, 1, gridColour);
    CPen* oldPen = dc->SelectObject(&pen);
    Line(dc, r.right - 1, r.top, r.right - 1, r.bottom);
    Line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1);
    dc->SelectObject(oldPen);
  }
  if (borderSides != 0 && borderSides != kBorderFrame) {
    CPen pen(PS_SOLID, 1, borderColour);
    CPen* oldPen = dc->SelectObject(&pen);
    // Top and left borders land on the grid lines of the neighbours above and to the left, which
    // were drawn earlier in this pass and so are covered.
    if (borderSides & kBorderTop) Line(dc, r.left, r.top - 1, r.right, r.top - 1);
    if (borderSides & kBorderBottom) Line(dc, r.left, r.bottom - 1, r.right, r.bottom - 1);
    if (borderSides & kBorderRight) Line(dc, r.right - 1, r.top, r.right - 1, r.bottom);
    if (borderSides & kBorderLeft) Line(dc, r.left - 1, r.top, r.left - 1, r.bottom);
    dc->SelectObject(oldPen);
  }
  // Inverting comes last so that the highlight takes in text and grid lines: grey 0xC0C0C0 becomes
  // 0x3F3F3F.
  if (invert) dc->InvertRect(&r);
}

void CSpreadSheet::PaintCells(CDC* dc) {
  RECT clipBox{};
  dc->GetClipBox(&clipBox);
  const int lastColumn = m_columnCount - 1;
  PaintRegion(dc, SheetArea{0, 0, m_scrollArea.right, m_scrollArea.top}, 0, m_fixedRows - 1, m_leftColumn,
              lastColumn);
  PaintRegion(dc, SheetArea{0, m_scrollArea.top, m_scrollArea.right, m_scrollArea.bottom}, FirstBodyRow(),
              m_rowCount - 1, m_leftColumn, lastColumn);
  CRgn region;
  region.CreateRectRgnIndirect(&clipBox);
  dc->SelectClipRgn(&region);
}

void CSpreadSheet::PaintRegion(CDC* dc, const SheetArea& area, int firstRow, int lastRow, int firstColumn,
                               int lastColumn) {
  if (area.left >= area.right || area.top >= area.bottom) return;
  CRgn clip;
  // The extra pixel above lets the first row's top border and frame show.
  clip.CreateRectRgn(area.left, area.top - 1, area.right, area.bottom);
  dc->SelectClipRgn(&clip);

  int endX = area.left;
  int endY = area.top;
  for (int pass = 0; pass < 2; ++pass) {
    int y = area.top;
    int x = area.left;
    // A row or column that starts exactly on the far edge is still visited, since its top or left
    // border falls one pixel back, inside the band.
    for (int row = firstRow; m_cells && row <= lastRow && row < m_rowCount && y <= area.bottom; ++row) {
      x = area.left;
      for (int column = firstColumn; column <= lastColumn && column < m_columnCount && x <= area.right; ++column) {
        CSheetCell& cell = m_cells[row][column];
        if (pass == 0) {
          cell.DrawBackground(dc, x, y);
        } else {
          const bool highlighted = row == m_selectedRow && (column == m_selectedColumn || m_wholeRowSelection);
          cell.Draw(dc, x, y, true, m_gridLineColour, highlighted);
        }
        x += cell.width;
      }
      y += GetRowHeight(row);
    }
    // If no row was visited, all of the band counts as uncovered. Otherwise x is the right end of
    // the last row. Three 40-pixel columns and three 20-pixel rows in 200 x 100 give endX 120 and
    // endY 60, so the two fills take 80 x 60 on the right and 200 x 40 below.
    endX = (y == area.top) ? area.left : x;
    endY = y;
  }
  // What the cells did not cover is white.
  if (endX < area.right && endY > area.top) dc->FillSolidRect(endX, area.top, area.right - endX, endY - area.top, 0xFFFFFF);
  if (endY < area.bottom) dc->FillSolidRect(area.left, endY, area.right - area.left, area.bottom - endY, 0xFFFFFF);
}
