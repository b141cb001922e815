/*
 * Builds the window around the map canvas and keeps its buttons, side panes, guidance strip and
 * floating windows in place. Button presses reach OnCommand, which sends them out as bus messages
 * or opens a menu that does. Messages come in through OnBusMessage, which changes pictures, opens
 * and closes panes and shows or hides windows. Child windows are mostly created with empty
 * rectangles, and Layout works out their places afresh from the client area, the screen kind and
 * which windows exist. A change to those has to be followed by a call of Layout.
 */
#include "mapview/page/map_page.h"

#include <algorithm>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "foundation/text/ui_colours.h"
#include "mapview/page/side_panel.h"
#include "mapview/tools/map_tools.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_simulator.h"
#include "foundation/ui/menu_pictures.h"
#include "foundation/ui/owner_draw_menu.h"
#include "platform/ui/menu.h"

namespace {

// Set by the constructor and cleared by the destructor of the same page; the page is not owned
// through it.
CMapPage* g_mapPage = nullptr;

// A local static is built at its first use, so hooks can be installed however early the caller
// runs.
MapPageServices& Services() {
  static MapPageServices services;
  return services;
}

// The settings must exist before the page is created or laid out, since the pointer is followed
// without a test.
CAppSettings& Settings() { return *GetAppSettings(); }

// The id of windows that have no command of their own. OnCommand has no case for it, so such a
// press goes to the base class.
constexpr UINT kPageId = 0xFFFF;

// Picture ids of the page.
constexpr UINT IDB_ZOOM_ALL_POCKET = 1423, IDB_ZOOM_IN_POCKET = 1424, IDB_ZOOM_OUT_POCKET = 1425;
constexpr UINT IDB_TOOL_POINTER_POCKET = 2284, IDB_TOOL_MEASURE_POCKET = 2287, IDB_TOOL_NAVIGATE_POCKET = 2292,
               IDB_TOOL_ZOOM_POCKET = 2293, IDB_TOOL_COORDS_POCKET = 2296;
constexpr UINT IDB_LOG_PATH_POCKET = 2299, IDB_LOG_POINTS_POCKET = 2302, IDB_LOG_BOUND_POCKET = 2305;
constexpr UINT IDB_VRT_SETUP_POCKET = 2308, IDB_SENSOR_SETUP_POCKET = 2326;

struct ToolImage {
  int code;
  UINT id;
  const char16_t* name;
};
// Tools 9 and 11 share a picture. The pointer, code 2, has no entry because SetToolImage falls
// back to its picture for a code it does not find here.
constexpr ToolImage kToolImages[] = {
    {3, IDB_TOOL_ZOOM_POCKET, u"IDB_TOOL_ZOOM_POCKET"},
    {8, IDB_TOOL_COORDS_POCKET, u"IDB_TOOL_COORDS_POCKET"},
    {9, IDB_TOOL_NAVIGATE_POCKET, u"IDB_TOOL_NAVIGATE_POCKET"},
    {10, IDB_TOOL_MEASURE_POCKET, u"IDB_TOOL_MEASURE_POCKET"},
    {11, IDB_TOOL_NAVIGATE_POCKET, u"IDB_TOOL_NAVIGATE_POCKET"},
};

// Windows not yet created are passed over, which lets Layout run at any stage of the page's
// construction. The stacking order stays as it is.
void Place(CWnd& wnd, int x, int y, int w, int h) {
  if (wnd.GetSafeHwnd()) wnd.SetWindowPos(nullptr, x, y, w, h, SWP_NOZORDER);
}

}  // namespace

// Replaces the whole set of hooks. The one that makes the guidance menu is asked for only in
// CMapPage::Create, so it has to be installed before then.
void SetMapPageServices(MapPageServices services) { Services() = std::move(services); }
MapPageServices& GetMapPageServices() { return Services(); }
CMapPage* GetMapPage() { return g_mapPage; }

// S is the side of a square button, W the width of a pane, of the offset window and of the state
// picture, and Wi by Hi the box of the floating window. A small portrait screen gives 19, 41 and
// 54 by 71; in landscape the box is 80 by 80 whether the screen is large or not.
CMapPage::Sizes CMapPage::GetSizes() {
  const bool large = IsLargeScreen(), landscape = IsLandscapeScreen();
  Sizes s{};
  s.S = large ? 31 : 19;
  s.W = large ? 67 : 41;
  s.Wi = landscape ? 80 : (large ? 80 : 54);
  s.Hi = landscape ? 80 : (large ? 97 : 71);
  return s;
}

BEGIN_MESSAGE_MAP(CMapPage, CWnd)
  ON_WM_MEASUREITEM()
  ON_WM_DRAWITEM()
  ON_WM_MENUCHAR()
  ON_WM_ERASEBKGND()
  ON_WM_PAINT()
  ON_WM_SIZE()
END_MESSAGE_MAP()

CMapPage::CMapPage() : m_canvas(this) {
  // From here on GetMapPage returns this page, although it has no window until Create has run.
  g_mapPage = this;
  RegisterMapPageArt();
  const bool large = IsLargeScreen();
  // The four state pictures stay loaded as long as the page lives, because ShowImplementState
  // gives the picture control a bare bitmap handle and no copy.
  m_implementOn.Load(large ? 1453 : 2319, large ? u"IDB_IMP_ON_BIG" : u"IDB_IMP_ON_POCKET", 2);
  m_implementOff.Load(large ? 1454 : 2320, large ? u"IDB_IMP_OFF_BIG" : u"IDB_IMP_OFF_POCKET", 2);
  m_rateOn.Load(large ? 1280 : 1431, large ? u"IDB_VRT_ON_BIG" : u"IDB_VRT_ON_POCKET", 2);
  m_rateOff.Load(large ? 1278 : 1430, large ? u"IDB_VRT_OFF_BIG" : u"IDB_VRT_OFF_POCKET", 2);
}

// Ends the floating windows, panes and children while the page's window still stands, and that
// window after them, since destroying a parent window takes its children along. The page owns its
// panes, both the current one and those on the stack, so each is destroyed as a window and then
// deleted.
CMapPage::~CMapPage() {
  m_indicator.reset();
  m_measure.reset();
  for (CWnd* pane : m_paneStack) {
    if (pane->GetSafeHwnd()) pane->DestroyWindow();
    delete pane;
  }
  m_paneStack.clear();
  if (m_pane) {
    if (m_pane->GetSafeHwnd()) m_pane->DestroyWindow();
    delete m_pane;
    m_pane = nullptr;
  }
  for (CWnd* w : std::initializer_list<CWnd*>{&m_statePicture, &m_zoomIn, &m_zoomOut, &m_zoomAll, &m_toolButton,
                                                &m_logTypeButton, &m_setup1, &m_setup2, &m_offset})
    if (w->GetSafeHwnd()) w->DestroyWindow();
  // The menu was made by a hook and is ended by its counterpart; the page never deletes it itself.
  if (m_guidanceMenu && Services().destroyGuidanceMenu) Services().destroyGuidanceMenu();
  m_guidanceMenu = nullptr;
  if (m_canvas.GetSafeHwnd()) m_canvas.DestroyWindow();
  if (GetSafeHwnd()) DestroyWindow();
  // A page made later may have taken over the pointer, and must not be lost when this one goes.
  if (g_mapPage == this) g_mapPage = nullptr;
  // The canvas outlives this body (a member): its tools, ended with it, find
  // no page to tell.
  m_canvas.HostGone();
}

CMapTool* CMapPage::MakeTool(int code, CMapCanvas& canvas, CMapDC& dc) { return MakeMapTool(code, canvas, dc); }

// Returns FALSE only when the page's own window fails; the results of creating the children are
// not looked at.
BOOL CMapPage::Create(CWnd* parent, const RECT& r) {
  if (!CWnd::Create(AfxRegisterWndClass(0), u"", WS_CHILD, r, parent, kPageId)) return FALSE;
  m_canvas.Create(this, RECT{0, 0, 0, 0});
  const DWORD style = WS_CHILD | WS_VISIBLE | BS_OWNERDRAW;
  struct {
    CImageButton& button;
    UINT id, image;
    const char16_t* name;
  } zooms[] = {{m_zoomIn, kCmdZoomIn, IDB_ZOOM_IN_POCKET, u"IDB_ZOOM_IN_POCKET"},
               {m_zoomOut, kCmdZoomOut, IDB_ZOOM_OUT_POCKET, u"IDB_ZOOM_OUT_POCKET"},
               {m_zoomAll, kCmdZoomAll, IDB_ZOOM_ALL_POCKET, u"IDB_ZOOM_ALL_POCKET"}};
  for (auto& z : zooms) {
    z.button.Create(u"", style, RECT{0, 0, 0, 0}, this, z.id);
    z.button.SetImage(z.image, z.name, 4);
  }
  // The zoom buttons were created visible, so any map mode other than 0 has to hide them here.
  ShowZoomButtons(Settings().m_display.m_MapMode == 0);
  if (Services().createGuidanceMenu) m_guidanceMenu = Services().createGuidanceMenu(this);
  m_toolButton.Create(u"", style, RECT{0, 0, 0, 0}, this, kCmdToolButton);
  m_logTypeButton.Create(u"", style, RECT{0, 0, 0, 0}, this, kCmdLogTypeButton);
  m_setup1.Create(u"", WS_CHILD | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, kPageId);
  m_setup2.Create(u"", WS_CHILD | BS_OWNERDRAW, RECT{0, 0, 0, 0}, this, kPageId);
  m_setup1.ShowWindow(SW_HIDE);
  m_setup2.ShowWindow(SW_HIDE);
  m_statePicture.Create(u"", WS_CHILD | SS_BITMAP, RECT{0, 0, 0, 0}, this, kPageId);
  m_statePicture.ShowWindow(SW_HIDE);
  m_offset.Create(this, RECT{0, 0, 0, 0});
  m_offset.ShowWindow(SW_HIDE);
  // Sent only after the tool and log type buttons exist, because the page's own handling of these
  // two messages sets the pictures on them.
  CMessageBus::Send(BusCommand, BusCmdSelectTool, 2);
  CMessageBus::Send(BusCommand, BusCmdLogType, Settings().m_logging.m_LastLogType);
  m_created = true;
  Layout();
  return TRUE;
}

// The setup buttons are asked for as 1 and 2, because their control ids change in
// UpdateSetupButtons. An id that is not known gives the tool button.
CImageButton& CMapPage::GetButton(UINT id) {
  switch (id) {
    case kCmdZoomIn: return m_zoomIn;
    case kCmdZoomOut: return m_zoomOut;
    case kCmdZoomAll: return m_zoomAll;
    case kCmdLogTypeButton: return m_logTypeButton;
    case 1: return m_setup1;
    case 2: return m_setup2;
    default: return m_toolButton;
  }
}

// Works through the rectangle m: it starts as the client area, loses the guidance strip, the pane
// and the buttons in turn, and what is left is the canvas. The order of the steps matters, as each
// one uses what the earlier ones left. It can be called again at any time and does nothing before
// the page has a window.
void CMapPage::Layout() {
  if (!GetSafeHwnd()) return;
  const Sizes z = GetSizes();
  const bool landscape = IsLandscapeScreen();
  RECT c{}, w{};
  GetClientRect(&c);
  GetWindowRect(&w);

  // 1. The guidance strip across the top.
  if (m_guidanceMenu && m_guidanceMenu->GetSafeHwnd()) {
    if (Settings().m_guidance.m_ShowHolmtrack) {
      // The strip is as high as a tenth of the page's width: 24 pixels at a width of 240.
      const int g = (c.right - c.left) / 10;
      m_guidanceRect = RECT{c.left, c.top, c.right, g};
      m_guidanceMenu->ShowWindow(SW_SHOW);
      Place(*m_guidanceMenu, m_guidanceRect.left, m_guidanceRect.top, m_guidanceRect.right - m_guidanceRect.left,
            m_guidanceRect.bottom - m_guidanceRect.top);
      if (Services().refreshGuidanceButtons) Services().refreshGuidanceButtons();
    } else {
      m_guidanceMenu->ShowWindow(SW_HIDE);
      m_guidanceRect = RECT{0, 0, 0, 0};
    }
  }
  // 2. The map area below it, 3. the pane at its left.
  RECT m = c;
  // A hidden strip has an all-zero rectangle, so the map then begins at the top of the client
  // area.
  m.top = m_guidanceRect.bottom;
  if (m_pane && m_pane->GetSafeHwnd()) {
    const int bottom = ((m_indicator && !landscape) || m_measure) ? m.bottom - z.Hi : m.bottom;
    Place(*m_pane, m.left, m.top, z.W, bottom - m.top);
    m_pane->ShowWindow(SW_SHOW);
    // The canvas now starts right of the pane, and in portrait the button row does too, unless the
    // layout is swapped.
    m.left += z.W;
  }
  // 4. The canvas leaves room for the buttons.
  if (m_canvas.GetSafeHwnd()) {
    // The canvas reaches one pixel past the map area at the left, and in portrait at the right as
    // well. A client area of 240 by 300 with S 19 and neither strip nor pane gives left -1, right
    // 241 and bottom 281.
    m.left -= 1;
    if (landscape) {
      m.right -= z.S + 1;
    } else {
      m.right += 1;
      m.bottom -= z.S;
    }
  }
  // 5. The floating window's rectangle (screen coordinates).
  RECT ir{};
  // In the swapped layout the floating window takes the large area and the canvas the small box in
  // the corner. Without a strip, a tenth of the page's width is still kept free at the top.
  if (m_swapped) {
    const int d = m_guidanceRect.bottom - m_guidanceRect.top > 0 ? m_guidanceRect.bottom - m_guidanceRect.top
                                                                  : (w.right - w.left) / 10;
    ir = w;
    ir.top = w.top + d + 1;
    ir.bottom = w.bottom - z.S - 1;
    // Limits the width to the height less 26, keeping the right edge. A page at (0, 20) to (240,
    // 320) with S 19 gives top 45 and bottom 300, so the width may be 229 and left becomes 11.
    if (ir.right - ir.left > ir.bottom - ir.top - 26) ir.left = ir.right - (ir.bottom - ir.top - 26);
    // From here m is the small box, in client coordinates. With a client height of 300 and the
    // small portrait sizes it runs from (-1, 211) to (54, 282).
    m = RECT{c.left - 1, c.bottom - z.S - z.Hi + 1, c.left + z.Wi, c.bottom - z.S + 1};
  } else {
    // The indicator sits one pixel higher than the measure window would.
    const int e = m_indicator ? -2 : -1;
    ir = RECT{w.left, w.bottom + e - z.S - z.Hi, w.left + z.Wi, w.bottom + e - z.S};
  }
  // 6. The canvas.
  Place(m_canvas, m.left, m.top, m.right - m.left, m.bottom - m.top);
  // 7. The button row (the right-hand column in landscape).
  if (landscape) {
    Place(m_toolButton, c.right - z.S, m.top, z.S, z.S);
    Place(m_logTypeButton, c.right - z.S, m.top + 1 + z.S, z.S, z.S);
    Place(m_setup1, c.right - z.S, m.top + 2 * (1 + z.S), z.S, z.S);
    Place(m_setup2, c.right - z.S, m.top + 3 * (1 + z.S), z.S, z.S);
    Place(m_offset, c.right - z.W, m.top + 2 * (1 + z.S), z.W, z.S);
  } else {
    const int y = c.bottom - z.S;
    // Adding 1 takes back the pixel by which the canvas hangs over, so the row starts flush with
    // the map area; the swapped box also starts at -1 and gives 0.
    Place(m_toolButton, m.left + 1, y, z.S, z.S);
    Place(m_logTypeButton, m.left + 1 + (1 + z.S), y, z.S, z.S);
    Place(m_setup1, m.left + 1 + 2 * (1 + z.S), y, z.S, z.S);
    Place(m_setup2, m.left + 1 + 3 * (1 + z.S), y, z.S, z.S);
    // Shares the third place with m_setup1 and is wide enough to cover both setup buttons: 41
    // pixels against 2 * 19 + 1 = 39.
    Place(m_offset, m.left + 1 + 2 * (1 + z.S), y, z.W, z.S);
  }
  // 8. The zoom buttons, 9. the state picture.
  const int ax = c.right - z.S, ay = c.bottom - z.S;
  // Counted back from the bottom right corner, whatever the pane or the swap did to m. At a client
  // width of 240 and S 19 in portrait, the three buttons start at 221, 201 and 181.
  Place(m_zoomAll, ax, ay, z.S, z.S);
  if (landscape) {
    Place(m_zoomOut, ax, ay - (1 + z.S), z.S, z.S);
    Place(m_zoomIn, ax, ay - 2 * (1 + z.S), z.S, z.S);
    // Above the zoom buttons in the right-hand column, clear of them.
    Place(m_statePicture, c.right - z.W, ay - 3 * (1 + z.S), z.W, z.S);
  } else {
    Place(m_zoomOut, ax - (1 + z.S), ay, z.S, z.S);
    Place(m_zoomIn, ax - 2 * (1 + z.S), ay, z.S, z.S);
    Place(m_statePicture, (c.right - c.left) / 2 - z.W / 2, c.bottom - z.S, z.W, z.S);
  }
  // 10. The floating window.
  if (m_indicator && m_indicator->GetSafeHwnd())
    m_indicator->SetWindowPos(nullptr, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, SWP_NOZORDER);
  else if (m_measure && m_measure->GetSafeHwnd())
    m_measure->SetWindowPos(nullptr, ir.left, ir.top, ir.right - ir.left, ir.bottom - ir.top, SWP_NOZORDER);
  // 11. The map's guidance buttons, clear of the floating window.
  if (m_canvas.GetSafeHwnd()) m_canvas.UpdateGuidanceStatus();
}

// The canvas can call this through its host interface, so buttons without a window are skipped.
void CMapPage::ShowZoomButtons(bool show) {
  for (CImageButton* b : {&m_zoomIn, &m_zoomOut, &m_zoomAll})
    if (b->GetSafeHwnd()) b->ShowWindow(show ? SW_SHOWNORMAL : SW_HIDE);
}

void CMapPage::ShowImplementState(bool on, bool show, bool rate) {
  if (!m_statePicture.GetSafeHwnd()) return;
  if (!show) {
    m_statePicture.ShowWindow(SW_HIDE);
  } else {
    // The rate flag picks the pair of pictures and the on flag the one within it; both are ignored
    // when show is false.
    const CBitmapImage& image = rate ? (on ? m_rateOn : m_rateOff) : (on ? m_implementOn : m_implementOff);
    m_statePicture.SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image.GetHandle()));
    m_statePicture.ShowWindow(SW_SHOW);
  }
  m_statePicture.Invalidate(TRUE);
  // Paints the new state at once instead of leaving it to the next paint message.
  m_statePicture.UpdateWindow();
}

// ---- panes ----

CWnd* CMapPage::OpenPane() {
  // Panes nest: the current one is hidden and disabled, not destroyed, and waits on the stack
  // until ClosePane brings it back.
  if (m_pane) {
    m_pane->EnableWindow(FALSE);
    m_pane->ShowWindow(SW_HIDE);
    m_paneStack.push_back(m_pane);
  }
  auto* pane = new CSidePanelWnd();
  LPCWSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW, nullptr, GetBackgroundBrush()->GetSafeHandle());
  pane->Create(windowClass, u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 0, 0}, this, kPageId);
  m_pane = pane;
  // Gives the new pane its size, as it was created empty, and moves the canvas aside. The caller
  // gets a pointer only to use; the page goes on owning the pane.
  Layout();
  return pane;
}

// Takes back a pane from OpenPane, whether it is the current one or still waiting on the stack.
// The pane is deleted, so the caller's pointer is dead afterwards.
void CMapPage::ClosePane(CWnd* pane) {
  if (!pane) return;
  if (pane == m_pane) {
    // Stays null when nothing waits on the stack, and Layout then gives the pane's room back to
    // the map.
    m_pane = nullptr;
    if (!m_paneStack.empty()) {
      m_pane = m_paneStack.back();
      m_paneStack.pop_back();
      m_pane->ShowWindow(SW_SHOW);
      m_pane->EnableWindow(TRUE);
    }
  } else {
    // A waiting pane just leaves the stack; the visible one is not disturbed.
    m_paneStack.remove(pane);
  }
  if (pane->GetSafeHwnd()) pane->DestroyWindow();
  delete pane;
  Layout();
}

// ---- the navigation indicator and the measure window ----

void CMapPage::ShowNavigationIndicator(const MapPoint* target) {
  // The old indicator goes first, so a new target replaces it and a null target simply removes it.
  m_indicator.reset();
  // Only the end of navigation undoes the swap; a change to another target keeps the layout as the
  // user has it.
  if (!target) m_swapped = false;
  if (target && GetSafeHwnd()) {
    const Sizes z = GetSizes();
    RECT c{}, w{};
    GetClientRect(&c);
    GetWindowRect(&w);
    // A first place only: the call of Layout below moves the window to its final rectangle.
    const RECT box = IsLandscapeScreen()
                         ? RECT{c.right - 2 - z.S - 80, c.bottom - 2 - 80, c.right - 2 - z.S, c.bottom - 2}
                         : RECT{w.left + 1, w.bottom - z.S - z.Hi - 1, w.left + z.Wi, w.bottom - z.S - 1};
    m_indicator = std::make_unique<CNavIndicatorWnd>(target->X, target->Y);
    m_indicator->Create(this, box);
    // Fills the indicator from the last fix, so that it need not wait for the next one.
    m_indicator->Update(m_canvas.GetLastFix());
    // Created while another page is up, the window stays hidden until BusShowPage brings the map
    // page back.
    if (!m_shown) m_indicator->ShowWindow(SW_HIDE);
  }
  Layout();
}

void CMapPage::RemoveNavigationIndicator() {
  if (m_indicator) m_indicator->Close();  // the page deletes it on (10, 6, 0)
  // Does nothing if the message has already emptied m_indicator by way of ShowNavigationIndicator.
  m_indicator.reset();
}

// In screen coordinates; all zero when no floating window exists or the one found is hidden. The
// indicator goes before the measure window, as in Layout.
RECT CMapPage::FloatingWindowRect() const {
  RECT r{0, 0, 0, 0};
  CWnd* floating = m_indicator && m_indicator->GetSafeHwnd() ? static_cast<CWnd*>(m_indicator.get())
                   : m_measure && m_measure->GetSafeHwnd()   ? static_cast<CWnd*>(m_measure.get())
                                                              : nullptr;
  if (floating && floating->IsWindowVisible()) floating->GetWindowRect(&r);
  return r;
}

void CMapPage::ShowMeasureWindow() {
  m_measure.reset();
  if (!GetSafeHwnd()) return;
  const Sizes z = GetSizes();
  RECT w{};
  GetWindowRect(&w);
  m_measure = std::make_unique<CMeasureWnd>();
  m_measure->Create(this, RECT{w.left + 1, w.bottom - z.S - z.Hi - 1, w.left + z.Wi, w.bottom - z.S - 1});
  if (!m_shown) m_measure->ShowWindow(SW_HIDE);
  Layout();
}

void CMapPage::RemoveMeasureWindow() {
  // Gone before the message is sent, so a listener that asks for FloatingWindowRect no longer
  // finds it.
  m_measure.reset();
  CMessageBus::Send(BusMapTool, kToolMeasureReset, 0);
}

// ---- menus and dialogs ----

void CMapPage::OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis) {
  if (!MeasureOwnerDrawMenuEntry(mis)) CWnd::OnMeasureItem(id, mis);
}

void CMapPage::OnDrawItem(int id, LPDRAWITEMSTRUCT dis) {
  // Both calls are needed: the first draws menu entries, while the base class passes the message
  // on to the owner-drawn buttons.
  DrawOwnerDrawMenuEntry(dis);
  CWnd::OnDrawItem(id, dis);
}

LRESULT CMapPage::OnMenuChar(UINT ch, UINT, CMenu* menu) {
  // Picture entries carry no text that the system could match a key against, so the page finds the
  // entry itself. Elsewhere 0 leaves the key to the system.
  return menu && IsLowResDisplay() ? AnswerOwnerDrawMenuChar(ch, menu->m_hMenu) : 0;
}

void CMapPage::GiveFocusBack() {
  if (CWnd* view = GetParent()) view->SetFocus();
}

// The entries' ids are the tool codes themselves. TPM_RETURNCMD makes the menu return the chosen
// id, or 0 when it is dismissed, instead of posting a command to the page.
void CMapPage::ShowToolMenu() {
  HMENU menu = CreatePopupMenu();
  // On a low-resolution display each entry shows its tool's picture; the
  // entries live until the menu closes.
  OwnerDrawMenuItems items;
  auto add = [&](UINT code, const char16_t* text, UINT picture) {
    AppendPictureMenuItem(menu, code, TranslateText(text), picture, 0, items);
  };
  add(2, u"#10003501:Pointer Tool", IDB_MENU_POINTER);
  add(10, u"#10048928:Measurement Tool", IDB_MENU_MEASURE);
  if (Settings().m_gpsPort.m_Source == 2) add(8, u"#10003502:Manual Coords Tool", IDB_MENU_COORDS);
  add(9, u"#10003503:Navigation Tool", IDB_MENU_NAVIGATE);
  add(3, u"#10003504:Zoom Tool", IDB_MENU_ZOOM);
  add(11, u"#10049039:Align GPS", IDB_MENU_NAVIGATE);
  RECT r{};
  m_toolButton.GetWindowRect(&r);
  const int code = TrackPopupMenuEx(menu, TPM_RETURNCMD, r.left, r.bottom, GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  // The button's picture is not touched here; it changes when the message arrives at OnBusMessage.
  if (code > 0) CMessageBus::Send(BusCommand, BusCmdSelectTool, code);
  GiveFocusBack();
}

// Works as ShowToolMenu does, with the log types 1 to 3 as ids; SetLogTypeImage relies on the same
// numbers.
void CMapPage::ShowLogTypeMenu() {
  HMENU menu = CreatePopupMenu();
  OwnerDrawMenuItems items;
  AppendPictureMenuItem(menu, 1, TranslateText(u"#10003401:Boundary"), IDB_MENU_BOUNDARY_PIC, 0, items);
  AppendPictureMenuItem(menu, 2, TranslateText(u"#10003402:Path"), IDB_MENU_PATH_PIC, 0, items);
  AppendPictureMenuItem(menu, 3, TranslateText(u"#10003403:Points"), IDB_MENU_POINTS_PIC, 0, items);
  RECT r{};
  m_logTypeButton.GetWindowRect(&r);
  const int type = TrackPopupMenuEx(menu, TPM_RETURNCMD, r.left, r.bottom, GetSafeHwnd(), nullptr);
  DestroyMenu(menu);
  if (type > 0) CMessageBus::Send(BusCommand, BusCmdLogType, type);
  GiveFocusBack();
}

// Offers the vehicle's present position, turned into latitude and longitude, as the starting
// value. Without the hook, or when it returns false, no fix is published.
void CMapPage::EnterCoordinates() {
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(m_canvas.GetVehiclePosition(), latitude, longitude);
  const auto& run = Services().runEnterCoordinates;
  if (run && run(this, latitude, longitude)) PublishPositionFix(latitude, longitude, 0.0, 0.0, false);
}

// Kind 1 shows the sensor button and kind 2 the rate button, both in the first place; any other
// kind shows the two side by side. The control id is set along with the picture, since OnCommand
// tells the buttons apart by it.
void CMapPage::UpdateSetupButtons(int kind, bool show) {
  if (!show) {
    for (CImageButton* b : {&m_setup1, &m_setup2}) {
      if (!b->GetSafeHwnd()) continue;
      // A hidden button loses its command id until it is given a use again.
      b->SetDlgCtrlID(kPageId);
      b->ShowWindow(SW_HIDE);
    }
    return;
  }
  auto sensor = [](CImageButton& b) {
    b.SetDlgCtrlID(kCmdSensorSetup);
    b.SetImage(IDB_SENSOR_SETUP_POCKET, u"IDB_SENSOR_SETUP_POCKET", 4);
  };
  auto rate = [](CImageButton& b) {
    b.SetDlgCtrlID(kCmdRateSetup);
    b.SetImage(IDB_VRT_SETUP_POCKET, u"IDB_VRT_SETUP_POCKET", 4);
  };
  if (kind == 1 || kind == 2) {
    (kind == 1 ? sensor : rate)(m_setup1);
    m_setup1.ShowWindow(SW_SHOW);
    m_setup2.ShowWindow(SW_HIDE);
  } else {
    sensor(m_setup1);
    rate(m_setup2);
    m_setup1.ShowWindow(SW_SHOW);
    m_setup2.ShowWindow(SW_SHOW);
  }
}

// Also keeps the code that message 130 is compared with. A code outside the table is kept as 2:
// after tool 4 the button shows the pointer, and asking for 4 is answered with false.
void CMapPage::SetToolImage(int code) {
  for (const ToolImage& t : kToolImages)
    if (t.code == code) {
      m_toolButton.SetImage(t.id, t.name, 4);
      m_toolImage = t.id;
      m_toolCode = code;
      m_toolButton.Invalidate(TRUE);
      return;
    }
  m_toolButton.SetImage(IDB_TOOL_POINTER_POCKET, u"IDB_TOOL_POINTER_POCKET", 4);
  m_toolImage = IDB_TOOL_POINTER_POCKET;
  m_toolCode = 2;
  m_toolButton.Invalidate(TRUE);
}

void CMapPage::SetLogTypeImage(int type) {
  static const struct {
    UINT id;
    const char16_t* name;
  } kImages[] = {{IDB_LOG_BOUND_POCKET, u"IDB_LOG_BOUND_POCKET"},
                 {IDB_LOG_PATH_POCKET, u"IDB_LOG_PATH_POCKET"},
                 {IDB_LOG_POINTS_POCKET, u"IDB_LOG_POINTS_POCKET"}};
  // Types outside 1 to 3 leave the old picture standing and keep the index below within the table;
  // type 2 reads entry 1, the path.
  if (type < 1 || type > 3) return;
  m_logTypeButton.SetImage(kImages[type - 1].id, kImages[type - 1].name, 4);
  m_logTypeImage = kImages[type - 1].id;
  m_logTypeButton.Invalidate(TRUE);
}

// ---- messages ----

bool CMapPage::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      if (code == BusCmdSelectTool) {
        SetToolImage(static_cast<int>(data));
        return true;
      }
      if (code == BusCmdLogType) {
        SetLogTypeImage(static_cast<int>(data));
        return false;
      }
      if (code == BusCmdEnterCoordinates) {
        EnterCoordinates();
        return false;
      }
      // A question answered by the return value: whether data is the tool code the button now
      // stands for.
      if (code == 130) return data == m_toolCode;
      return false;
    case BusMapTool:
      if (code == kToolNavigate) {
        // Data is a pointer to the target in map units, or null to end the navigation.
        ShowNavigationIndicator(reinterpret_cast<const MapPoint*>(data));
        return true;
      }
      if (code == kToolSwapLayout) {
        m_swapped = !m_swapped;
        Layout();
        return false;
      }
      if (code == kToolMeasureWindow) {
        ShowMeasureWindow();
        return true;
      }
      return false;
    case BusLogController:
      switch (code) {
        case 2:
          // The sender passes the address of its own pointer and finds the new pane in it after
          // the call. Without an address no pane is opened, as nobody could close it.
          if (data) *reinterpret_cast<CWnd**>(data) = OpenPane();
          return true;
        case 3: ClosePane(reinterpret_cast<CWnd*>(data)); return true;
        case 8:
          if (m_offset.GetSafeHwnd()) m_offset.ShowWindow(SW_SHOW);
          return true;
        case 9:
          UpdateSetupButtons(static_cast<int>(data), true);
          // Starts with the rate picture in its off state, whichever setup buttons were asked for.
          if (m_statePicture.GetSafeHwnd()) ShowImplementState(false, true, true);
          return true;
        case 10:
          UpdateSetupButtons(0, false);
          if (m_statePicture.GetSafeHwnd()) m_statePicture.ShowWindow(SW_HIDE);
          if (m_offset.GetSafeHwnd()) m_offset.ShowWindow(SW_HIDE);
          return true;
        default: return false;
      }
    case BusModulesChanged:
      if (code == 1) Layout();
      return false;
    case BusGuidance:
      if (code == 5) {
        // Layout reads the strip's setting again, so showing or hiding it takes effect here.
        Layout();
        return true;
      }
      return false;
    case BusShowPage: {
      // Any code but the map page's own means that another page is coming up, and hides this one.
      m_shown = code == BusShowMapPage;
      if (GetSafeHwnd()) {
        ShowWindow(m_shown ? SW_SHOW : SW_HIDE);
        EnableWindow(m_shown);
      }
      // The floating windows are pop-ups over the page: they go and come back with it.
      if (m_indicator && m_indicator->GetSafeHwnd()) m_indicator->ShowWindow(m_shown ? SW_SHOW : SW_HIDE);
      // Unlike the indicator, the measure window comes back without being activated.
      if (m_measure && m_measure->GetSafeHwnd()) m_measure->ShowWindow(m_shown ? SW_SHOWNA : SW_HIDE);
      return true;
    }
    // Writes a null-terminated text straight onto the canvas, where the next repaint wipes it, and
    // then treats the code as a change of page.
    case 999: {
      if (m_canvas.GetSafeHwnd() && data) {
        HDC dc = ::GetDC(m_canvas.GetSafeHwnd());
        RECT r{};
        m_canvas.GetClientRect(&r);
        DrawTextW(dc, reinterpret_cast<const char16_t*>(data), -1, &r, 0);
        ::ReleaseDC(m_canvas.GetSafeHwnd(), dc);
      }
      return OnBusMessage(BusShowPage, code, 0);
    }
    default: return false;
  }
}

BOOL CMapPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // Focus goes back only after the message has been sent; the two menu functions below see to that
  // themselves.
  auto command = [this](std::int32_t code, std::intptr_t data) {
    CMessageBus::Send(BusCommand, code, data);
    GiveFocusBack();
  };
  switch (id) {
    case kCmdZoomIn: command(BusCmdZoom, 1); return TRUE;
    case kCmdZoomOut: command(BusCmdZoom, 2); return TRUE;
    case kCmdZoomAll: command(BusCmdZoom, 3); return TRUE;
    case kCmdSensorSetup: command(BusCmdSensorSetup, 0); return TRUE;
    case kCmdRateSetup: command(BusCmdDeviceSetup, 0); return TRUE;
    // The view numbers do not follow the ids: 1023 to 1025 give views 1 to 3, and 1022 gives view
    // 4.
    case 1023: command(BusCmdView, 1); return TRUE;
    case 1024: command(BusCmdView, 2); return TRUE;
    case 1025: command(BusCmdView, 3); return TRUE;
    case 1022: command(BusCmdView, 4); return TRUE;
    case kCmdToolButton: ShowToolMenu(); return TRUE;
    case kCmdLogTypeButton: ShowLogTypeMenu(); return TRUE;
    default: return CWnd::OnCommand(wParam, lParam);
  }
}

BOOL CMapPage::OnEraseBkgnd(CDC* dc) {
  if (!dc) return TRUE;
  RECT box{};
  GetClipBox(dc->GetSafeHdc(), &box);
  HBRUSH brush = CreateSolidBrush(GetBackgroundColour());
  HGDIOBJ old = SelectObject(dc->GetSafeHdc(), brush);
  PatBlt(dc->GetSafeHdc(), box.left, box.top, box.right - box.left, box.bottom - box.top, PATCOPY);
  // The brush has to be out of the device context before it is deleted, as GDI does not delete a
  // selected object.
  SelectObject(dc->GetSafeHdc(), old);
  DeleteObject(brush);
  return TRUE;
}

void CMapPage::OnPaint() {
  CPaintDC paint(this);
  SetBkColor(paint.GetSafeHdc(), GetBackgroundColour());
  // Only the swapped layout has this line, drawn at the foot of the guidance strip, or at the top
  // edge when there is none.
  if (m_swapped) {
    RECT c{};
    GetClientRect(&c);
    HPEN pen = CreatePen(PS_SOLID, 2, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(paint.GetSafeHdc(), pen);
    const int y = m_guidanceRect.bottom - m_guidanceRect.top;
    MoveToEx(paint.GetSafeHdc(), c.left, y, nullptr);
    LineTo(paint.GetSafeHdc(), c.right, y);
    SelectObject(paint.GetSafeHdc(), old);
    DeleteObject(pen);
  }
}

void CMapPage::OnSize(UINT, int, int) {
  // A size message can arrive while Create is still at work; Layout copes with that by testing
  // each window's handle.
  Default();
  Layout();
}
