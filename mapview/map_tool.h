// The base of the map tools: the object that the canvas hands the stylus to
// while the map is in the plan view. Every tool hears the message bus. The
// tools themselves are made by the window that holds the canvas
// (CMapCanvasHost::MakeTool; the map page makes those of mapview/tools).
#pragma once

#include "foundation/bus/message_bus.h"
#include "platform/gdi/gdi.h"
#include "platform/types.h"

class CMapCanvas;
class CMapCanvasHost;
class CMapDC;

class CMapTool : public CMessageBusListener {
 public:
  CMapTool(CMapCanvas* canvas, CMapDC* dc) : m_canvas(canvas), m_dc(dc) {}
  ~CMapTool() override = default;
  CMapTool(const CMapTool&) = delete;
  CMapTool& operator=(const CMapTool&) = delete;

  bool OnBusMessage(std::int32_t, std::int32_t, std::intptr_t) override { return false; }

  // A tool that is not replaceable refuses a change of tool, except to the
  // pointer tool (and the zoom tool, which only lies over it).
  bool IsReplaceable() const { return m_replaceable; }

  // Stylus events with their key flags and client pixel point.
  virtual void OnStylusDown(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnStylusUp(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnStylusMove(UINT /*flags*/, POINT /*point*/) {}
  virtual void OnDoubleTap(UINT /*flags*/, POINT /*point*/) {}
  // Draws what the tool shows over the map into the frame: the current drag
  // tracker, drawn again after a repaint wiped it.
  virtual void DrawOverlay(HDC hdc);
  // The tool's code (2 pointer, 3 zoom, 4-7 sample grid, 8 manual position,
  // 9 navigation, 10 measure, 11 align GPS).
  virtual int GetMode() const { return 0; }

 protected:
  // The window that holds the tool's canvas, null when none.
  CMapCanvasHost* Host() const;

  CMapCanvas* m_canvas;
  CMapDC* m_dc;
  bool m_replaceable = true;
};
