#include "mapview/page/side_panel.h"

namespace {

// A button's command, handed to the client once the button's own click has
// ended: the client may end the tool, which returns the panel and destroys
// the button.
constexpr UINT WMU_PANEL_COMMAND = WM_USER + 0x2A2;

}  // namespace

BEGIN_MESSAGE_MAP(CSidePanelWnd, CPopupMenuWnd)
  ON_MESSAGE(WMU_SET_PANEL_CLIENT, OnSetClient)
  ON_MESSAGE(WMU_PANEL_COMMAND, OnClientCommand)
END_MESSAGE_MAP()

LRESULT CSidePanelWnd::OnSetClient(WPARAM, LPARAM lParam) {
  m_client = reinterpret_cast<CToolCommandClient*>(lParam);
  return 0;
}

BOOL CSidePanelWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (m_client && HIWORD(wParam) == BN_CLICKED) {
    PostMessage(WMU_PANEL_COMMAND, LOWORD(wParam), 0);
    return TRUE;
  }
  return CPopupMenuWnd::OnCommand(wParam, lParam);
}

LRESULT CSidePanelWnd::OnClientCommand(WPARAM id, LPARAM) {
  // The last thing done here: the client may destroy this panel.
  CToolCommandClient* client = m_client;
  if (client) client->OnToolCommand(static_cast<UINT>(id));
  return 0;
}
