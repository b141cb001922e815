#include "mapview/page/side_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/hooks/hook_slot.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/toolkit_layout.h"
#include "mapview/map_view_test_env.h"
#include "mapview/page/map_page.h"
#include "mapview/tools/map_tools.h"
#include "platform/ui/testhooks.h"

namespace {

// A tool with two buttons on the panel the map page lends it; its Cancel
// ends it as a tool's Cancel does: the panel goes back to the page (which
// destroys it with the buttons) inside the command.
class PanelTool : public CToolCommandClient {
 public:
  PanelTool() {
    CMessageBus::Send(BusLogController, 2, &panel);
    if (!panel) return;
    ::SendMessageW(panel->GetSafeHwnd(), WMU_SET_PANEL_CLIENT, 0,
                   reinterpret_cast<LPARAM>(static_cast<CToolCommandClient*>(this)));
    for (UINT id : {static_cast<UINT>(IDOK), static_cast<UINT>(IDCANCEL)}) {
      auto button = std::make_unique<CImageButton>();
      const int top = id == IDOK ? 0 : 30;
      button->Create(u"", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, RECT{0, top, 40, top + 27}, panel, id);
      buttons.push_back(std::move(button));
    }
  }
  ~PanelTool() override { Return(); }
  bool OnToolCommand(UINT id) override {
    commands.push_back(id);
    if (id == IDCANCEL) Return();
    return true;
  }
  void Return() {
    if (!panel) return;
    buttons.clear();
    CMessageBus::Send(BusLogController, 3, reinterpret_cast<std::intptr_t>(panel));
    panel = nullptr;
  }
  static void TapButton(CWnd& button) {
    RECT r{};
    button.GetWindowRect(&r);
    platform::test::AdvanceClock(1000);
    platform::test::Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }

  CWnd* panel = nullptr;
  std::vector<std::unique_ptr<CImageButton>> buttons;
  std::vector<UINT> commands;
};

class SidePanelTest : public MapViewTest {
 protected:
  void SetUp() override {
    MapViewTest::SetUp();
    hooks_.Keep({PM_HOOK(MapToolServices), PM_HOOK(MapPageServices)});
    InstallMapTools();
    InstallMapPageLinks();
    hooks_.Clear(PM_HOOK(MapPageServices));
  }
  void TearDown() override {
    page.reset();
    host.reset();
    hooks_.Restore();
    ResetScreenFlags();
    MapViewTest::TearDown();
  }
  CMapPage& MakePage(int w, int h) {
    platform::SetScreenSize(w, h);
    SetScreenFlagsFromSize(w, h);
    host = std::make_unique<mapview_test::Host>(w, h);
    page = std::make_unique<CMapPage>();
    page->Create(host.get(), RECT{0, 0, w, h});
    CMessageBus::Send(BusShowPage, BusShowMapPage, 0);
    return *page;
  }
  HookScope hooks_;
  std::unique_ptr<mapview_test::Host> host;
  std::unique_ptr<CMapPage> page;
};

// Taps on the buttons of a lent panel reach the tool that took it, at both
// screen sizes; a Cancel that returns the panel ends with the panel gone and
// the page's own panel (none) back.
TEST_F(SidePanelTest, TheButtonsOfALentPanelReachItsTool) {
  for (auto [w, h] : {std::pair{240, 320}, std::pair{800, 480}}) {
    SCOPED_TRACE(w);
    CMapPage& p = MakePage(w, h);
    PanelTool tool;
    ASSERT_NE(tool.panel, nullptr);
    EXPECT_EQ(p.GetCurrentPane(), tool.panel);
    PanelTool::TapButton(*tool.buttons[0]);
    EXPECT_EQ(tool.commands, std::vector<UINT>{kCeOkCommand});  // an OK image button's id
    PanelTool::TapButton(*tool.buttons[1]);
    EXPECT_EQ(tool.commands, (std::vector<UINT>{kCeOkCommand, IDCANCEL}));
    EXPECT_EQ(tool.panel, nullptr);
    EXPECT_EQ(p.GetCurrentPane(), nullptr);
    page.reset();
    host.reset();
  }
}

}  // namespace
