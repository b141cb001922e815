// The map page: the main view's page that holds the map canvas and all that
// sits around it: the guidance strip at the top, the pocket toolbar (tool,
// log type, zoom in, zoom out, zoom all, two setup buttons), the implement or
// rate-control state picture, the offset window, the panes that the logging
// controllers ask for, and the navigation indicator and measure window over
// the map. It lays them out for the screen size, turns its buttons into bus
// commands, shows the tool and log-type menus and follows the page switching.
#pragma once

#include <functional>
#include <list>
#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/ui/bitmap_image.h"
#include "foundation/ui/image_button.h"
#include "mapview/map_canvas.h"
#include "mapview/page/page_windows.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

// What the page reaches of its neighbours that are built elsewhere: the
// guidance menu strip, the Offset dialog and the Enter Coordinates dialog.
struct MapPageServices {
  // The guidance menu window, made as a child of the page with its buttons
  // (null when there is none); its strip is a tenth of the page's width high.
  std::function<CWnd*(CWnd* page)> createGuidanceMenu;
  std::function<void()> refreshGuidanceButtons;
  std::function<void()> destroyGuidanceMenu;
  // The Offset dialog; the Enter Coordinates dialog (true and the position on OK).
  std::function<void(CWnd* parent)> runOffsetDialog;
  std::function<bool(CWnd* parent, double& latitude, double& longitude)> runEnterCoordinates;
};
void SetMapPageServices(MapPageServices services);
MapPageServices& GetMapPageServices();

// Commands of the page's buttons.
constexpr UINT kCmdZoomIn = 1038;
constexpr UINT kCmdZoomOut = 1039;
constexpr UINT kCmdZoomAll = 1037;
constexpr UINT kCmdToolButton = 1029;
constexpr UINT kCmdLogTypeButton = 1008;
constexpr UINT kCmdSensorSetup = 4143;
constexpr UINT kCmdRateSetup = 1036;

class CMapPage : public CWnd, public CMessageBusListener, public CMapCanvasHost {
 public:
  struct Sizes {
    int S, W, Wi, Hi;
  };

  CMapPage();
  ~CMapPage() override;
  using CWnd::Create;
  BOOL Create(CWnd* parent, const RECT& r);
  void Layout();
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  void ShowImplementState(bool on, bool show, bool rate);
  // What the canvas and its tools ask of the page.
  CMapTool* MakeTool(int code, CMapCanvas& canvas, CMapDC& dc) override;
  void ShowZoomButtons(bool show) override;
  // Bus (11, 2) and (11, 3): a pane over the left of the map, the one before hidden under it.
  CWnd* OpenPane();
  void ClosePane(CWnd* pane);
  void ShowNavigationIndicator(const MapPoint* target) override;
  void RemoveNavigationIndicator() override;
  void ShowMeasureWindow() override;
  void RemoveMeasureWindow() override;
  RECT FloatingWindowRect() const override;
  void EnterCoordinates();
  void UpdateSetupButtons(int kind, bool show);
  void ShowToolMenu();
  void ShowLogTypeMenu();

  static Sizes GetSizes();
  CMapCanvas& GetCanvas() { return m_canvas; }
  CImageButton& GetButton(UINT id);
  CWnd* GetCurrentPane() const { return m_pane; }
  CNavIndicatorWnd* GetNavigationIndicator() const { return m_indicator.get(); }
  CMeasureWnd* GetMeasureWindow() const { return m_measure.get(); }
  COffsetButtonsWnd& GetOffsetButtons() { return m_offset; }
  CStatic& GetStatePicture() { return m_statePicture; }
  CWnd* GetGuidanceMenu() const { return m_guidanceMenu; }
  const RECT& GetGuidanceRect() const { return m_guidanceRect; }
  bool IsSwappedLayout() const override { return m_swapped; }
  bool IsShown() const { return m_shown; }
  int GetToolCode() const { return m_toolCode; }
  UINT GetToolImage() const { return m_toolImage; }
  UINT GetLogTypeImage() const { return m_logTypeImage; }

 protected:
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  BOOL OnEraseBkgnd(CDC* dc);
  void OnPaint();
  void OnMeasureItem(int id, LPMEASUREITEMSTRUCT mis);
  void OnDrawItem(int id, LPDRAWITEMSTRUCT dis);
  LRESULT OnMenuChar(UINT ch, UINT flags, CMenu* menu);
  void OnSize(UINT type, int cx, int cy);
  DECLARE_MESSAGE_MAP()

 private:
  void SetToolImage(int code);
  void SetLogTypeImage(int type);
  void GiveFocusBack();

  CMapCanvas m_canvas;
  CWnd* m_guidanceMenu = nullptr;
  CImageButton m_zoomIn, m_zoomOut, m_zoomAll;
  COffsetButtonsWnd m_offset;
  RECT m_guidanceRect{0, 0, 0, 0};
  CImageButton m_toolButton, m_logTypeButton, m_setup1, m_setup2;
  int m_toolCode = 2;
  UINT m_toolImage = 0, m_logTypeImage = 0;
  CWnd* m_pane = nullptr;
  std::list<CWnd*> m_paneStack;
  std::unique_ptr<CNavIndicatorWnd> m_indicator;
  std::unique_ptr<CMeasureWnd> m_measure;
  CStatic m_statePicture;
  CBitmapImage m_implementOn, m_implementOff, m_rateOn, m_rateOff;
  bool m_shown = false;
  bool m_created = false;
  bool m_swapped = false;
};

// The one map page, or null.
CMapPage* GetMapPage();
// Adds the page's pictures to the program's bitmap resources (once).
void RegisterMapPageArt();
