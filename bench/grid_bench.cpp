// A spreadsheet grid of 10,000 rows on the 240 x 320 screen: one scroll (a
// page down, or a thumb jump anywhere) and the repaint of the screen that
// follows. The goal: under 5 ms for the scroll and the repaint together.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "foundation/settings/app_settings.h"
#include "foundation/ui/grid/spreadsheet.h"
#include "platform/ui/controls.h"
#include "platform/ui/testhooks.h"

namespace {

constexpr int kRows = 10000;

class Host : public CWnd {
 public:
  Host() { CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, 0, 0, 240, 320, nullptr, 0); }
};

// A record list as the screens build it: a header row, then text, number,
// choice and date cells with banded backgrounds.
struct Screen {
  Screen() {
    platform::test::ResetUi();
    platform::SetScreenSize(240, 320);
    host = std::make_unique<Host>();
    grid = std::make_unique<CSpreadSheet>();
    grid->Create(WS_VISIBLE | WS_BORDER, 0, 0, 240, 320, host.get(), 0);
    grid->SetSize(kRows, 4);
    grid->SetRowHeight(-1, 20, false);
    const int widths[] = {80, 50, 45, 50};
    for (int c = 0; c < 4; ++c) grid->SetColumnWidth(c, widths[c], false);
    grid->ShowHorzScrollBar(false);
    grid->SetFixedRows(1);
    CCellChoiceList* units = grid->NewChoiceList();
    units->AddEntry(u"gal/ac", 1);
    units->AddEntry(u"l/ha", 2);
    TimeValue when = 0;
    MakeTime(when, 2024, 4, 18, 9, 0, 0, false);
    for (int c = 0; c < 4; ++c) {
      grid->SetCellType(0, c, kCellText, 16);
      grid->SetCellString(0, c, c == 0 ? u"Field" : c == 1 ? u"Rate" : c == 2 ? u"Unit" : u"Date", false);
    }
    grid->SetCellType(-1, 0, kCellText, 32);
    grid->SetCellType(-1, 2, kCellChoice, 16);
    grid->SetCellChoiceList(-1, 2, units);
    grid->SetCellType(-1, 3, kCellDate, 0);
    for (int r = 1; r < kRows; ++r) {
      grid->SetCellString(r, 0, (u"Field " + std::u16string(1, static_cast<char16_t>(u'A' + r % 26))).c_str(), false);
      grid->SetCellNumber(r, 1, r * 0.25, false);
      grid->SelectCellChoice(r, 2, 1 + r % 2);
      grid->SetCellDate(r, 3, &when, false);
      if (r % 2 == 0) grid->SetCellBackColour(r, -1, RGB(232, 240, 255));
    }
    RECT client{};
    grid->GetClientRect(&client);
    visible = client.bottom / 20 - 1;
    grid->SetVertScrollRange(1, kRows - visible);
    grid->SetVertPageSize(visible);
    platform::PaintPendingWindows();
  }
  ~Screen() {
    grid.reset();
    host.reset();
    platform::test::ResetUi();
  }
  void Scroll(UINT code, int position) {
    grid->SendMessage(WM_VSCROLL, MAKEWPARAM(static_cast<WORD>(code), static_cast<WORD>(position)),
                      reinterpret_cast<LPARAM>(grid->GetVertBar()->GetSafeHwnd()));
  }
  std::unique_ptr<Host> host;
  std::unique_ptr<CSpreadSheet> grid;
  int visible = 0;
};

// True when a page down changes what the screen shows (the repaint is real).
bool RepaintShows(Screen& screen) {
  const platform::Image before = platform::test::CaptureScreen();
  screen.Scroll(SB_PAGEDOWN, 0);
  screen.grid->UpdateWindow();
  const platform::Image after = platform::test::CaptureScreen();
  screen.Scroll(SB_TOP, 0);
  screen.grid->UpdateWindow();
  return before.pixels != after.pixels;
}

void BM_PageDownAndRepaint(benchmark::State& state) {
  GetAppSettings();
  Screen screen;
  if (!RepaintShows(screen)) state.SkipWithError("the screen did not change");
  for (auto _ : state) {
    if (screen.grid->GetTopRow() >= screen.grid->GetVertScrollMax()) screen.Scroll(SB_TOP, 0);
    screen.Scroll(SB_PAGEDOWN, 0);
    screen.grid->UpdateWindow();
  }
  state.counters["top_row"] = screen.grid->GetTopRow();
}
BENCHMARK(BM_PageDownAndRepaint)->Unit(benchmark::kMillisecond);

// Thumb jumps land anywhere in the 10,000 rows; the scroll position of a
// scroll bar message is 16 bits, which covers them.
void BM_ThumbJumpAndRepaint(benchmark::State& state) {
  GetAppSettings();
  Screen screen;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> position(0, kRows - screen.visible - 1);
  for (auto _ : state) {
    const int p = position(rng);
    screen.Scroll(SB_THUMBPOSITION, p);
    screen.grid->UpdateWindow();
  }
}
BENCHMARK(BM_ThumbJumpAndRepaint)->Unit(benchmark::kMillisecond);

// The last rows: nothing is cached, so the walks start at the first row shown.
void BM_BottomRepaint(benchmark::State& state) {
  GetAppSettings();
  Screen screen;
  screen.Scroll(SB_BOTTOM, 0);
  for (auto _ : state) {
    screen.grid->InvalidateCells();
    screen.grid->UpdateWindow();
  }
}
BENCHMARK(BM_BottomRepaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
