// Helpers for the grid's tests: an owner window that records what it hears,
// and a grid that counts its UpdateCell calls.
#pragma once

#include <vector>

#include "foundation/ui/grid/spreadsheet.h"
#include "platform/window.h"

struct OwnerMessage {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// A visible top-level window of the given size at the screen's origin (a
// window of no size without arguments) that records the grid's messages.
class RecordingOwner : public CWnd {
 public:
  RecordingOwner() { CreateEx(0, AfxRegisterWndClass(0), u"", WS_POPUP, 0, 0, 0, 0, nullptr, 0); }
  RecordingOwner(int width, int height) {
    CreateEx(0, AfxRegisterWndClass(0), u"Owner", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, 0);
  }
  std::vector<OwnerMessage> Heard(UINT msg) const {
    std::vector<OwnerMessage> out;
    for (const OwnerMessage& m : heard) {
      if (m.msg == msg) out.push_back(m);
    }
    return out;
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == kSheetValueStored || msg == kSheetCellTapped || msg == kSheetCellDoubleTapped ||
        msg == kSheetImageButton) {
      heard.push_back({msg, wParam, lParam});
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }
  std::vector<OwnerMessage> heard;
};

class CountingSheet : public CSpreadSheet {
 public:
  void UpdateCell(int row, int column) override {
    updates.push_back({row, column});
    CSpreadSheet::UpdateCell(row, column);
  }
  struct Cell {
    int row;
    int column;
    bool operator==(const Cell&) const = default;
  };
  std::vector<Cell> updates;
};
