// CMapCanvas: the map window. One child window of the map page that shows
// the open layers, the vehicle and the guidance state; it follows the GPS
// position, zooms and pans, routes stylus input to the current map tool,
// shows a one-line message strip at its bottom edge and three small on-map
// buttons (view mode, flag, camera) at its top-left corner.
//
// There is one canvas at a time: the program reaches it through
// GetMapCanvas and its drawing context through GetMapDC. Frames are drawn
// double-buffered (map_canvas_render.cpp): a full paint draws the layers into
// a kept plan background, a position refresh adds only the object being
// logged to it, and both copy it into the frame buffer before the markers,
// the tool and the overlays go on top.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/bus/message_bus.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/draw/map_dc.h"
#include "mapview/gps_cursor.h"
#include "mapview/map_tool.h"
#include "platform/cstring.h"
#include "platform/ui/controls.h"
#include "platform/window.h"
#include "positioning/gps/gps_fix.h"

class CLogController;
class CMapCanvas;
class CMapObject;
class CPerspectiveView;
class CDisplaySettings;

// What the canvas and its tools ask of the window that holds the canvas: the
// map page, which is built above them and hands itself to its canvas. A
// canvas without a host (on a bare window) makes no tools and has no page
// around it to tell.
class CMapCanvasHost {
 public:
  virtual ~CMapCanvasHost() = default;
  // A new tool for a tool code, owned by the caller (null for an unknown code).
  virtual CMapTool* MakeTool(int code, CMapCanvas& canvas, CMapDC& dc) = 0;
  // The page's zoom buttons (shown in the plan view) and whether the page
  // shows its swapped layout, where the data-item panel is not drawn.
  virtual void ShowZoomButtons(bool show) = 0;
  virtual bool IsSwappedLayout() const = 0;
  // The navigation indicator over the map (a null target clears its
  // target) and the measure window.
  virtual void ShowNavigationIndicator(const MapPoint* target) = 0;
  virtual void RemoveNavigationIndicator() = 0;
  virtual void ShowMeasureWindow() = 0;
  virtual void RemoveMeasureWindow() = 0;
  // Where the window floating over the map (the navigation indicator or the
  // measure window) stands, on the screen; empty when none shows.
  virtual RECT FloatingWindowRect() const { return RECT{0, 0, 0, 0}; }
};

// Window and command ids.
constexpr UINT kMapCanvasId = 901;
constexpr UINT kGuidanceButton1Id = 32835;
constexpr UINT kGuidanceButton2Id = 32836;

// Bitmap resources of the on-map buttons: masks, then images.
constexpr UINT IDB_VIEWMODE_MASK = 2266;
constexpr UINT IDB_VIEWMODE_2D = 2267;
constexpr UINT IDB_VIEWMODE_3D = 2268;
constexpr UINT IDB_VIEWMODE_GUIDANCE = 2277;
constexpr UINT IDB_FLAG_MASK = 1178;
constexpr UINT IDB_FLAG = 1177;
constexpr UINT IDB_CAMERA_MASK = 2322;
constexpr UINT IDB_CAMERA = 2321;

// Follow modes (ScrollStyle).
constexpr int kFollowNone = 0;
constexpr int kFollowScroll = 5;
constexpr int kFollowScrollZoom = 6;

// The canvas's first window: origin and width in map units (5000 units are 100 m).
constexpr std::int32_t kMapStartOrigin = 1500000000;
constexpr std::int32_t kMapStartWidth = 5000;
// Height of one line of the message strip, in pixels.
constexpr int kMessageLineHeight = 16;

class CMapCanvas : public CWnd, public CMessageBusListener, public CTimerClient {
 public:
  explicit CMapCanvas(CMapCanvasHost* host = nullptr);
  ~CMapCanvas() override;
  // The window that holds the canvas, null when none.
  CMapCanvasHost* GetHost() const { return m_host; }
  // The host is going: from now on the canvas and its tools reach it no more.
  void HostGone() { m_host = nullptr; }

  using CWnd::Create;
  BOOL Create(CWnd* parent, const RECT& rect);
  bool IsCreated() const { return m_created; }

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  using CWnd::OnTimer;
  void OnTimer(std::uint32_t timerId) override;

  // ---- the view window (map units)
  void SetScale(std::int32_t width);
  void ZoomTo(std::int32_t width, const MapPoint* anchor = nullptr);
  void ZoomIn(const MapPoint* anchor = nullptr);
  void ZoomOut(const MapPoint* anchor = nullptr);
  void Pan(std::int32_t dx, std::int32_t dy);
  void ZoomToRect(RECT& rect, bool margin);
  void CenterOn(MapPoint point);
  void ZoomAll();

  // ---- fixes, tools, buttons and the message line
  void OnFix(const CGpsFix* fix);
  bool SetTool(int code);
  void SetMessage(const CString& text);
  void UpdateFlagButton();
  void UpdateCameraButton();
  void UpdateGuidanceStatus();

  // ---- drawing
  void RefreshPosition(CMapObject* object);
  void FitGuidanceView();
  void DrawOverlays(HDC hdc, const RECT& client);

  // ---- state
  CMapDC& GetDC() { return m_dc; }
  const CMapDC& GetGuidanceDC() const { return m_guidanceDC; }
  int GetFollowMode() const { return m_followMode; }
  MapPoint GetVehiclePosition() const { return m_vehicle; }
  double GetVehicleHeading() const { return m_heading; }
  const CGpsFix& GetLastFix() const { return m_lastFix; }
  CGpsCursor* GetVehicleMarker() const { return m_marker.get(); }
  CGpsCursor* GetTargetMarker() const { return m_target.get(); }
  CMapTool* GetTool() const { return m_tool.get(); }
  CMapTool* GetTemporaryTool() const { return m_tempTool.get(); }
  bool IsShown() const { return m_shown; }
  bool IsFileBusy() const { return m_fileBusy; }
  MapPoint GetReferencePoint() const { return m_reference; }
  const CString& GetMessageText() const { return m_message; }
  const RECT& GetMessageRect() const { return m_messageRect; }
  bool GetFlashPhase() const { return m_flashPhase; }
  int GetFlashCount() const { return m_flashCount; }
  bool IsFlashTimerRunning() const { return m_flashTimer != 0; }
  // On-map buttons: 0 view mode, 1 flag, 2 camera.
  enum { kViewButton = 0, kFlagButton = 1, kCameraButton = 2 };
  int GetButtonState(int button) const { return m_buttons[button].state; }
  const RECT& GetButtonRect(int button) const { return m_buttons[button].rect; }
  CButton& GetGuidanceButton(int index) { return m_guidanceButtons[index]; }
  MapPoint GetGuidanceScale() const { return m_guidanceScale; }
  // The frame buffer as last drawn in full (null before the first paint): a
  // position refresh draws on the window without it.
  HBITMAP GetFrameBuffer() const { return m_frame; }
  // The perspective view (MapMode 1) into a device context.
  void DrawPerspectiveView(HDC frameDC, const RECT& client);

 protected:
  void OnPaint();
  void OnSize(UINT type, int cx, int cy);
  void OnLButtonDown(UINT flags, CPoint point);
  void OnLButtonUp(UINT flags, CPoint point);
  void OnMouseMove(UINT flags, CPoint point);
  void OnLButtonDblClk(UINT flags, CPoint point);
  void OnGuidanceButton1();
  void OnGuidanceButton2();
  DECLARE_MESSAGE_MAP()

 private:
  struct OnMapButton {
    int state = 0;  // 0 hidden, 1 shown, 2 pressed
    RECT rect{0, 0, 0, 0};
    HBITMAP mask = nullptr;
    HBITMAP images[3] = {nullptr, nullptr, nullptr};
  };

  // The map document's logging controller, null when none.
  static CLogController* DocumentLogController();
  void ClientSize(int& w, int& h) const;
  void InvalidateRectangle(const RECT& r);
  void InvalidateMessage();
  CMapTool* ActiveTool() const { return m_tempTool ? m_tempTool.get() : m_tool.get(); }
  void PressGuidanceButton(int button);
  void NavigationTarget(const MapPoint* point);
  void DrawMarkerOnWindow(const CGpsCursor& marker);
  void Follow();

  // Rendering (map_canvas_render.cpp).
  void DrawFrame(HDC target, const RECT& client);
  void DrawPlanView(HDC frameDC, const RECT& client);
  void RefreshPlanView(HDC window, const RECT& client, CMapObject* object);
  void DrawMarkersAndTools(HDC hdc);
  void DrawPlanGrid(HDC hdc);
  void DrawGuidanceView(HDC frameDC, const RECT& client);
  void DrawPerspectiveGrid(CPerspectiveView& view);
  void DrawPerspectiveVehicle(CPerspectiveView& view);
  void DeleteBitmaps();
  void BlitButton(HDC hdc, const OnMapButton& button, HBITMAP image);
  void LoadButtonArt();

  CMapCanvasHost* m_host;
  CMapDC m_dc;
  int m_followMode = kFollowNone;
  MapPoint m_vehicle{-1, -1};
  double m_heading = -1.0;
  CGpsFix m_lastFix;
  std::unique_ptr<CGpsCursor> m_marker;
  std::unique_ptr<CGpsCursor> m_target;
  std::unique_ptr<CMapTool> m_tool;
  std::unique_ptr<CMapTool> m_tempTool;
  bool m_shown = false;
  bool m_created = false;
  bool m_fileBusy = false;
  bool m_firstFixPending = true;
  MapPoint m_reference{-1, -1};
  HBITMAP m_frame = nullptr;
  HBITMAP m_planBackground = nullptr;
  HBITMAP m_guidanceBackground = nullptr;
  SIZE m_guidanceSize{0, 0};
  OnMapButton m_buttons[3];
  bool m_buttonArtLoaded = false;
  HFONT m_fontSmall = nullptr;   // Arial 12
  HFONT m_fontBold = nullptr;    // Arial 18 bold
  HFONT m_fontMessage = nullptr; // Arial 16
  HPEN m_greenPen = nullptr;
  HPEN m_redPen = nullptr;
  HPEN m_bluePen = nullptr;
  HPEN m_magentaPen = nullptr;
  CString m_message;
  RECT m_messageRect{0, 0, 0, 0};
  bool m_flashPhase = false;
  std::uint32_t m_flashTimer = 0;
  int m_flashCount = 0;
  std::uint32_t m_statusTimer = 0;
  CButton m_guidanceButtons[2];
  MapPoint m_guidanceScale{0, 0};
  // The perspective grid's step in map units, found at its first drawing.
  std::int32_t m_perspectiveGridStep = 0;
  // The guidance view's own window over the heading-up frame, so that the
  // plan view's window stays as it was while the guidance view is shown.
  CMapDC m_guidanceDC;
};

// The perspective settings in metres, held where the camera is defined: an
// elevation of 0.5 m to 1 km, a farthest distance of at least twice the
// elevation and 5 m and at most 200 times the elevation and 10 km, and an
// offset from 0 to the farthest distance.
struct PerspectiveRange {
  double maxDistance, elevation, offset;
};
PerspectiveRange ClampedPerspective(const CDisplaySettings& display);
// Writes the clamped values back (tenths of metres).
void ClampPerspectiveSettings(CDisplaySettings& display);

CMapCanvas* GetMapCanvas();
CMapDC* GetMapDC();

// "Arial" of a height and weight in the user-interface character set: the
// font of the map and the windows over it.
HFONT MakeArialFont(int height, int weight);
// Shows the text on the canvas's message line, with a beep when warnings
// beep; an empty text changes nothing.
void ShowMapCanvasMessage(const CString& text);
