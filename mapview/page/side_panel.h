// The side panel the map page lends to a tool for a column of its own
// buttons (bus message 11 code 2). The tool registers itself as the panel's
// command client; the commands of the panel's buttons go to it.
#pragma once

#include "foundation/ui/owner_draw_menu.h"
#include "platform/window.h"

// What a panel's buttons reach: true when the client handled the command.
class CToolCommandClient {
 public:
  virtual ~CToolCommandClient() = default;
  virtual bool OnToolCommand(UINT id) = 0;
};

// Sent to a panel with the client's address as lParam (null: none).
constexpr UINT WMU_SET_PANEL_CLIENT = WM_USER + 0x2A1;

class CSidePanelWnd : public CPopupMenuWnd {
 public:
  CSidePanelWnd() = default;
  CToolCommandClient* GetClient() const { return m_client; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  LRESULT OnSetClient(WPARAM, LPARAM lParam);
  LRESULT OnClientCommand(WPARAM id, LPARAM);
  DECLARE_MESSAGE_MAP()

 private:
  CToolCommandClient* m_client = nullptr;
};
