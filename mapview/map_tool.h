// The base of the map tools: the object that the canvas hands the stylus to
// while the map is in the plan view. The tools themselves are made through
// the canvas's tool hook (map_view_links.h).
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/types.h"

class CMapCanvas;
class CMapDC;

class CMapTool {
 public:
  CMapTool(CMapCanvas* canvas, CMapDC* dc) : m_canvas(canvas), m_dc(dc) {}
  virtual ~CMapTool() = default;
  CMapTool(const CMapTool&) = delete;
  CMapTool& operator=(const CMapTool&) = delete;

  // A tool that is not replaceable refuses a change of tool, except to the
  // pointer tool.
  bool IsReplaceable() const { return m_replaceable; }

  // Stylus events with their key flags and client pixel point.
  virtual void OnStylusDown(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnStylusUp(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnStylusMove(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnDoubleTap(UINT /*flags*/, POINT /*point*/) {}
  // Draws what the tool shows over the map into the frame.
  virtual void DrawOverlay(HDC /*hdc*/) {}

 protected:
  CMapCanvas* m_canvas;
  CMapDC* m_dc;
  bool m_replaceable = true;
};
