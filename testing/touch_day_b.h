// For tests that drive the program as a user does: taps on what a grid
// shows, at the places a user sees its cells.
#pragma once

#include "foundation/ui/grid/spreadsheet.h"
#include "platform/ui/testhooks.h"

namespace touch_day {

// Taps the centre of a grid cell that the grid shows, a second after the
// last tap (so it is never taken as the second half of a double tap); false
// when the cell is not in the grid or lies outside its window.
inline bool TapGridCell(CSpreadSheet& grid, int row, int column) {
  const CSheetCell* cell = grid.GetCell(row, column);
  if (cell == nullptr) return false;
  int x = 0, y = 0;
  grid.GetCellOrigin(row, column, x, y);
  POINT p{x + cell->width / 2, y + cell->height / 2};
  RECT client{0, 0, 0, 0};
  grid.GetClientRect(&client);
  if (p.x < client.left || p.x >= client.right || p.y < client.top || p.y >= client.bottom) return false;
  grid.ClientToScreen(&p);
  platform::test::AdvanceClock(1000);
  platform::test::Tap(p.x, p.y);
  return true;
}

}  // namespace touch_day
