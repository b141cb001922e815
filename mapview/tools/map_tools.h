// The map tools: selecting, zooming, measuring, setting the position by
// hand, choosing a navigation target, aligning the map to the GPS, and
// placing, moving and editing a sample grid. Each turns the stylus on the
// canvas into bus messages (mostly BusMapTool, 10) or canvas calls.
#pragma once

#include "foundation/records/quantity.h"
#include "foundation/timers/timer_service.h"
#include "mapview/map_tool.h"
#include "mapdoc/draw/map_geometry.h"

class CMapObject;
class CLayer;

// The codes of BusMapTool that the tools and their windows use.
enum MapToolCode : std::int32_t {
  kToolSelect = 1,
  kToolSelectAdd = 2,
  kToolCommandMenu = 4,
  kToolEditAttributes = 5,
  kToolNavigate = 6,
  kToolGridCorner = 7,
  kToolGridMove = 8,
  kToolSwapLayout = 9,
  kToolAlign = 10,
  kToolMeasureReset = 11,
  kToolMeasureWindow = 12,
  kToolMeasureText = 13,
  kToolMeasureSum = 14,
};

// The tool for a code (1 and 2 both make the pointer), null for others.
CMapTool* MakeMapTool(int code, CMapCanvas& canvas, CMapDC& dc);

class CPointerTool : public CMapTool {
 public:
  using CMapTool::CMapTool;
  void OnStylusDown(UINT flags, POINT p) override;
  void OnStylusMove(UINT flags, POINT p) override;
  void OnStylusUp(UINT flags, POINT p) override;
  void OnDoubleTap(UINT flags, POINT p) override;
  int GetMode() const override { return 2; }

 protected:
  bool HasCapture() const;
  void StartBand(POINT p);
  void FollowBand(POINT p);
  // Ends the band at p: erased, deleted; its pixel rectangle, ordered.
  RECT EndBand(POINT p);
};

class CZoomTool : public CPointerTool {
 public:
  using CPointerTool::CPointerTool;
  void OnStylusUp(UINT flags, POINT p) override;
  void OnDoubleTap(UINT, POINT) override {}
  int GetMode() const override { return 3; }
};

class CGridCornerTool : public CPointerTool {
 public:
  CGridCornerTool(CMapCanvas* canvas, CMapDC* dc) : CPointerTool(canvas, dc) { m_replaceable = false; }
  void OnStylusDown(UINT flags, POINT p) override;
  void OnStylusUp(UINT flags, POINT p) override;
  void OnDoubleTap(UINT, POINT) override {}
  int GetMode() const override { return 4; }
};

class CGridMoveTool : public CPointerTool {
 public:
  CGridMoveTool(CMapCanvas* canvas, CMapDC* dc) : CPointerTool(canvas, dc) { m_replaceable = false; }
  void OnStylusDown(UINT flags, POINT p) override;
  void OnStylusMove(UINT flags, POINT p) override;
  void OnStylusUp(UINT flags, POINT p) override;
  void OnDoubleTap(UINT, POINT) override {}
  int GetMode() const override { return 5; }

 private:
  POINT m_last{0, 0};
};

class CGridWaitTool : public CMapTool {
 public:
  CGridWaitTool(CMapCanvas* canvas, CMapDC* dc) : CMapTool(canvas, dc) { m_replaceable = false; }
  int GetMode() const override { return 6; }
};

class CSamplePointTool : public CPointerTool, public CTimerClient {
 public:
  static constexpr std::uint32_t kHoldMs = 500;
  CSamplePointTool(CMapCanvas* canvas, CMapDC* dc) : CPointerTool(canvas, dc) { m_replaceable = false; }
  ~CSamplePointTool() override;
  void OnStylusDown(UINT flags, POINT p) override;
  void OnStylusMove(UINT flags, POINT p) override;
  void OnStylusUp(UINT flags, POINT p) override;
  void OnDoubleTap(UINT, POINT) override {}
  void OnTimer(std::uint32_t timerId) override;
  int GetMode() const override { return 7; }
  bool IsPickedUp() const { return m_pickedUp; }

 private:
  // The sample point of the map document's sample grid under a map point.
  static CMapObject* HitSamplePoint(MapPoint point);
  void StopHold();
  std::uint32_t m_timer = 0;
  bool m_pickedUp = false;
  CMapObject* m_hit = nullptr;
};

class CManualPositionTool : public CMapTool {
 public:
  using CMapTool::CMapTool;
  void OnStylusUp(UINT flags, POINT p) override;
  int GetMode() const override { return 8; }
};

class CNavigateTool : public CMapTool {
 public:
  CNavigateTool(CMapCanvas* canvas, CMapDC* dc);
  ~CNavigateTool() override;
  void OnStylusDown(UINT flags, POINT p) override;
  int GetMode() const override { return 9; }
};

class CMeasureTool : public CMapTool {
 public:
  CMeasureTool(CMapCanvas* canvas, CMapDC* dc);
  ~CMeasureTool() override;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnStylusDown(UINT flags, POINT p) override;
  void OnStylusMove(UINT flags, POINT p) override;
  void OnStylusUp(UINT flags, POINT p) override;
  // A repaint under a held single line (the map follows the position and
  // moved): the line ends where the stylus is, on the map as it now lies.
  void DrawOverlay(HDC hdc) override;
  int GetMode() const override { return 10; }

  void Reset();
  bool IsSumMode() const { return m_sum; }
  // The summed path so far, in metres.
  double GetTotalMetres() const { return m_total.GetValue(); }
  // The last text sent to the measure window.
  static const CString& GetText();

 private:
  bool HasCapture() const;
  void SendText(MapPoint a, MapPoint b, const CQuantity& total, bool redraw = true);
  bool m_sum = false;
  POINT m_stylus{0, 0};  // where the stylus is held, in the map window
  CQuantity m_total;
  MapPoint m_last{0, 0};
};

class CAlignGpsTool : public CMapTool {
 public:
  using CMapTool::CMapTool;
  void OnStylusDown(UINT flags, POINT p) override;
  int GetMode() const override { return 11; }
};
