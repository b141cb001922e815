/*
 * Turns stylus input on the map canvas into bus messages and canvas calls. A press captures the
 * stylus and usually makes a CDragTracker, moves redraw it, and the release turns the pixels into
 * map units and sends the result. The tools share the one current tracker instead of holding their
 * own pointer to it, so they ask for it again in every handler. Most release handlers first check
 * the capture, which tells them that the press was theirs. The measure tool's summing mode is
 * different: it works from taps and needs no capture.
 */
#include "mapview/tools/map_tools.h"

#include <cstdlib>

#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/map_features.h"
#include "mapview/map_canvas.h"
#include "mapview/tools/drag_tracker.h"
#include "platform/gdi/afxgdi.h"
#include "positioning/coords/coord_system.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_simulator.h"

namespace {

// The data is often the address of a caller's local variable, so a listener that wants to keep the
// value must copy it.
void Send(std::int32_t message, std::int32_t code, std::intptr_t data) { CMessageBus::Send(message, code, data); }

// The high bit of the key state means that the key is down now.
bool ShiftOrControl() { return (GetKeyState(VK_SHIFT) & 0x8000) || (GetKeyState(VK_CONTROL) & 0x8000); }

// A drag of at most 5 pixels either way is a tap at its start.
RECT TapTest(RECT r) {
  // Both sides must be within the limit: (100,100) to (105,105) shrinks to its start, while
  // (100,100) to (106,100) stays a box, though it has no height.
  if (std::abs(r.left - r.right) <= 5 && std::abs(r.top - r.bottom) <= 5) r.right = r.left, r.bottom = r.top;
  return r;
}

// A drag may run up or to the left, so its end can lie before its start.
RECT Ordered(RECT r) {
  if (r.left > r.right) std::swap(r.left, r.right);
  if (r.top > r.bottom) std::swap(r.top, r.bottom);
  return r;
}

// Without a drawing context the result is the point 0, 0.
MapPoint ToMap(CMapDC* dc, POINT p) {
  MapPoint m{0, 0};
  if (dc) dc->DPtoLP(p, m);
  return m;
}

// Converts the two corners separately and does not reorder them, so a line keeps its direction
// from start to end.
RECT ToMapRect(CMapDC* dc, const RECT& pixels) {
  const MapPoint a = ToMap(dc, POINT{pixels.left, pixels.top});
  const MapPoint b = ToMap(dc, POINT{pixels.right, pixels.bottom});
  return RECT{a.X, a.Y, b.X, b.Y};
}

RECT PointRect(MapPoint p) { return RECT{p.X, p.Y, p.X, p.Y}; }

}  // namespace

void CMapTool::DrawOverlay(HDC hdc) {
  if (CDragTracker* tracker = CDragTracker::GetCurrent()) tracker->Draw(hdc, m_dc, CDragTracker::kDrawOnly);
}

// Codes 2 to 11 equal the mode the new tool reports through GetMode; code 1 gives a pointer, whose
// mode is 2.
CMapTool* MakeMapTool(int code, CMapCanvas& canvas, CMapDC& dc) {
  switch (code) {
    case 1:
    case 2: return new CPointerTool(&canvas, &dc);
    case 3: return new CZoomTool(&canvas, &dc);
    case 4: return new CGridCornerTool(&canvas, &dc);
    case 5: return new CGridMoveTool(&canvas, &dc);
    case 6: return new CGridWaitTool(&canvas, &dc);
    case 7: return new CSamplePointTool(&canvas, &dc);
    case 8: return new CManualPositionTool(&canvas, &dc);
    case 9: return new CNavigateTool(&canvas, &dc);
    case 10: return new CMeasureTool(&canvas, &dc);
    case 11: return new CAlignGpsTool(&canvas, &dc);
    default: return nullptr;
  }
}

// ---- pointer ----

bool CPointerTool::HasCapture() const { return m_canvas && GetCapture() == m_canvas->GetSafeHwnd(); }

// The new tracker registers itself as the current one and replaces any other, so the pointer need
// not be kept here. It works in window pixels, and the capture keeps moves arriving when the
// stylus leaves the canvas.
void CPointerTool::StartBand(POINT p) {
  if (m_canvas) SetCapture(m_canvas->GetSafeHwnd());
  new CDragTracker(p.x, p.y, p.x, p.y, false, false);
}

void CPointerTool::FollowBand(POINT p) {
  CDragTracker* tracker = CDragTracker::GetCurrent();
  // Moves also arrive with no press before them; without the capture there is no band to follow.
  if (!HasCapture() || !tracker) return;
  tracker->SetEndPoint(p.x, p.y);
  CClientDC dc(m_canvas);
  tracker->Draw(dc.GetSafeHdc(), m_dc, CDragTracker::kMove);
}

// Gives up the capture, so callers must check HasCapture before this call. The result runs from
// the start of the drag to p and is not ordered, because the grid corner tool needs the direction.
// If no tracker exists, the result is the single point p.
RECT CPointerTool::EndBand(POINT p) {
  ReleaseCapture();
  RECT r{p.x, p.y, p.x, p.y};
  if (CDragTracker* tracker = CDragTracker::GetCurrent()) {
    {
      CClientDC dc(m_canvas);
      // Erasing uses the rectangle last drawn, not the end point set below.
      tracker->Draw(dc.GetSafeHdc(), m_dc, CDragTracker::kErase);
    }
    tracker->SetEndPoint(p.x, p.y);
    r = tracker->GetRect();
    delete tracker;
  }
  return r;
}

void CPointerTool::OnStylusDown(UINT, POINT p) { StartBand(p); }
void CPointerTool::OnStylusMove(UINT, POINT p) { FollowBand(p); }

void CPointerTool::OnStylusUp(UINT, POINT p) {
  if (!HasCapture()) return;
  const RECT band = EndBand(p);
  MapPoint release = ToMap(m_dc, p);
  // The tap test has to come before the ordering. A drag from (100,100) to (95,103) is a tap at
  // (100,100); ordered first, it would shrink to (95,100), where the stylus never was.
  RECT selection = ToMapRect(m_dc, Ordered(TapTest(band)));
  Send(BusMapTool, ShiftOrControl() ? kToolSelectAdd : kToolSelect, reinterpret_cast<std::intptr_t>(&selection));
  // The menu gets the release point, even when the selection shrank to the start of the drag.
  Send(BusMapTool, kToolCommandMenu, reinterpret_cast<std::intptr_t>(&release));
}

// The selection goes out before the edit request, so the request follows a selection made at the
// tapped point. Shift and control make no difference here.
void CPointerTool::OnDoubleTap(UINT, POINT p) {
  RECT selection = PointRect(ToMap(m_dc, p));
  Send(BusMapTool, kToolSelect, reinterpret_cast<std::intptr_t>(&selection));
  Send(BusMapTool, kToolEditAttributes, 0);
}

// ---- zoom ----

void CZoomTool::OnStylusUp(UINT, POINT p) {
  if (!HasCapture()) return;
  const RECT r = Ordered(EndBand(p));
  const int w = r.right - r.left, h = r.bottom - r.top;
  // Compares the squared diagonal with 10 pixels squared: 6 by 7 gives 85 and zooms in one step, 6
  // by 8 gives 100 and zooms to the box.
  if (w * w + h * h < 100) {
    // HasCapture is false without a canvas, so m_canvas is set from here on.
    m_canvas->CenterOn(ToMap(m_dc, p));
    m_canvas->ZoomIn();
  } else {
    // Ordered once more after the conversion, since map axes need not run the same way as pixel
    // axes.
    RECT map = Ordered(ToMapRect(m_dc, r));
    m_canvas->ZoomToRect(map, true);
  }
}

// ---- sample grid ----

void CGridCornerTool::OnStylusDown(UINT, POINT p) {
  if (m_canvas) SetCapture(m_canvas->GetSafeHwnd());
  // A line instead of a box: its direction is part of the result.
  new CDragTracker(p.x, p.y, p.x, p.y, false, true);
}

void CGridCornerTool::OnStylusUp(UINT, POINT p) {
  if (!HasCapture()) return;
  const RECT line = EndBand(p);
  // Left and top hold the start of the line, right and bottom its end, even if the end has the
  // smaller values.
  RECT corner = ToMapRect(m_dc, line);
  Send(BusMapTool, kToolGridCorner, reinterpret_cast<std::intptr_t>(&corner));
  // The grid tools are marked as not replaceable, so the pointer is selected first and makes way
  // for the wait tool, code 6.
  Send(BusCommand, BusCmdSelectTool, 1);
  Send(BusCommand, BusCmdSelectTool, 6);
}

void CGridMoveTool::OnStylusDown(UINT, POINT p) {
  if (m_canvas) SetCapture(m_canvas->GetSafeHwnd());
  m_last = p;
}

// Sends the step since the last stylus position, not the distance from the press. Both ends go
// through the same conversion at the same moment, so a map that scrolled between two moves adds
// nothing to the offset.
void CGridMoveTool::OnStylusMove(UINT, POINT p) {
  if (!HasCapture()) return;
  const MapPoint a = ToMap(m_dc, m_last), b = ToMap(m_dc, p);
  MapPoint offset{b.X - a.X, b.Y - a.Y};
  // Without this step the next offset would count the same stretch again.
  m_last = p;
  Send(BusMapTool, kToolGridMove, reinterpret_cast<std::intptr_t>(&offset));
}

void CGridMoveTool::OnStylusUp(UINT, POINT p) {
  if (!HasCapture()) return;
  ReleaseCapture();
  // The last stretch, from the last move to the release, completes the sum of the offsets; it is
  // zero if the stylus did not move in between.
  const MapPoint a = ToMap(m_dc, m_last), b = ToMap(m_dc, p);
  MapPoint offset{b.X - a.X, b.Y - a.Y};
  Send(BusMapTool, kToolGridMove, reinterpret_cast<std::intptr_t>(&offset));
  Send(BusCommand, BusCmdSelectTool, 1);
  Send(BusCommand, BusCmdSelectTool, 6);
}

// A timer left running would call a tool that no longer exists.
CSamplePointTool::~CSamplePointTool() { StopHold(); }

CMapObject* CSamplePointTool::HitSamplePoint(MapPoint point) {
  CMapDocument* document = GetMapDocument();
  return document ? document->HitTestWaypointLayer(point) : nullptr;
}

// May be called at any time: a timer id of 0 means that no hold is running.
void CSamplePointTool::StopHold() {
  if (m_timer) KillClientTimer(this, m_timer);
  m_timer = 0;
}

// Decides what the gesture will be. On a sample point it starts the hold timer, which may turn the
// press into a pick-up; elsewhere it starts a selection box. m_hit keeps that choice until the
// release.
void CSamplePointTool::OnStylusDown(UINT, POINT p) {
  if (m_canvas) SetCapture(m_canvas->GetSafeHwnd());
  const MapPoint tap = ToMap(m_dc, p);
  CMapDocument* document = GetMapDocument();
  CLayer* waypoints = document ? document->GetWaypointLayer() : nullptr;
  // With shift or control held, the old selection stays so that more can be added to it.
  if (waypoints && !ShiftOrControl()) waypoints->ClearSelection();
  m_pickedUp = false;
  m_hit = HitSamplePoint(tap);
  if (m_hit) {
    StopHold();
    m_timer = SetClientTimer(this, kHoldMs);
  } else {
    new CDragTracker(p.x, p.y, p.x, p.y, false, false);
  }
}

void CSamplePointTool::OnTimer(std::uint32_t timerId) {
  // Ignores a tick of a timer that has been stopped or replaced.
  if (timerId != m_timer) return;
  // The hold fires once, so the timer stops at its first tick.
  StopHold();
  if (!m_hit) return;
  // Press and hold: the point is picked up and follows the stylus.
  m_pickedUp = true;
  m_hit->SetName(CString(), true);
  Send(BusMapRedraw, 0, 0);
  SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(1325)));  // the hand holding a point
}

void CSamplePointTool::OnStylusMove(UINT, POINT p) {
  if (!HasCapture()) return;
  const MapPoint at = ToMap(m_dc, p);
  if (m_pickedUp && m_hit) {
    // The redrawn area covers the point's bounds before and after the move, so the old place is
    // cleared as well as the new one painted.
    RECT before{}, after{};
    m_hit->GetDrawBounds(before);
    if (auto* point = dynamic_cast<CPointObject*>(m_hit)) point->GetVertex()->position = at;
    m_hit->GetDrawBounds(after);
    RECT both{std::min(before.left, after.left), std::min(before.top, after.top), std::max(before.right, after.right),
              std::max(before.bottom, after.bottom)};
    Send(BusMapRedraw, 1, reinterpret_cast<std::intptr_t>(&both));
  } else if (m_hit) {
    // Sliding off the point ends the hold for good, and coming back does not restart it. m_hit
    // stays set, so a release on the point still selects it.
    if (HitSamplePoint(at) != m_hit) StopHold();
  } else {
    FollowBand(p);
  }
}

void CSamplePointTool::OnStylusUp(UINT, POINT p) {
  if (!HasCapture()) return;
  StopHold();
  const MapPoint at = ToMap(m_dc, p);
  // As with the pointer, 2 goes out with shift or control held and 1 without.
  const std::int32_t code = ShiftOrControl() ? 2 : 1;
  if (m_pickedUp && m_hit) {
    ReleaseCapture();
    // The moves wrote the position straight into the vertex; the final place goes through
    // SetPoint.
    m_hit->SetPoint(at);
    CMapDocument* document = GetMapDocument();
    if (CLayer* waypoints = document ? document->GetWaypointLayer() : nullptr) waypoints->ReloadAttributes();
    m_pickedUp = false;
  } else if (m_hit) {
    ReleaseCapture();
    // A release away from the pressed point selects nothing.
    if (HitSamplePoint(at) == m_hit) {
      RECT one = PointRect(at);
      Send(BusObjectSelect, code, reinterpret_cast<std::intptr_t>(&one));
    }
  } else {
    RECT selection = ToMapRect(m_dc, Ordered(TapTest(EndBand(p))));
    Send(BusObjectSelect, code, reinterpret_cast<std::intptr_t>(&selection));
  }
  // The pointer is good for one gesture; the next press looks the point up again.
  m_hit = nullptr;
}

// ---- position, navigation, alignment ----

void CManualPositionTool::OnStylusUp(UINT, POINT p) {
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(ToMap(m_dc, p), latitude, longitude);
  PublishPositionFix(latitude, longitude, -999.0, -999.0, false);
}

CMapCanvasHost* CMapTool::Host() const { return m_canvas ? m_canvas->GetHost() : nullptr; }

// The indicator lives as long as the tool: shown here, removed by the destructor.
CNavigateTool::CNavigateTool(CMapCanvas* canvas, CMapDC* dc) : CMapTool(canvas, dc) {
  if (CMapCanvasHost* host = Host()) host->ShowNavigationIndicator(nullptr);
}

CNavigateTool::~CNavigateTool() {
  if (CMapCanvasHost* host = Host()) host->RemoveNavigationIndicator();
}

// Acts on the press, so a drag counts as a tap at its start.
void CNavigateTool::OnStylusDown(UINT, POINT p) {
  MapPoint target = ToMap(m_dc, p);
  Send(BusMapTool, kToolNavigate, reinterpret_cast<std::intptr_t>(&target));
}

void CAlignGpsTool::OnStylusDown(UINT, POINT p) {
  MapPoint target = ToMap(m_dc, p);
  Send(BusMapTool, kToolAlign, reinterpret_cast<std::intptr_t>(&target));
}

// ---- measuring ----

namespace {
// Shared by all measure tools and still there after they are gone, so GetText works without a
// tool.
CString& MeasureText() {
  static CString text;
  return text;
}
CQuantity Metres(double value) { return CQuantity(value, unit_ids::kMeter); }
}  // namespace

const CString& CMeasureTool::GetText() { return MeasureText(); }

CMeasureTool::CMeasureTool(CMapCanvas* canvas, CMapDC* dc) : CMapTool(canvas, dc), m_total(Metres(0.0)) {
  if (CMapCanvasHost* host = Host()) host->ShowMeasureWindow();
}

CMeasureTool::~CMeasureTool() {
  // The window's going resets this tool once more, while it still exists.
  if (CMapCanvasHost* host = Host()) host->RemoveMeasureWindow();
  // Does nothing if the reset has already deleted the tracker.
  delete CDragTracker::GetCurrent();
}

bool CMeasureTool::HasCapture() const { return m_canvas && GetCapture() == m_canvas->GetSafeHwnd(); }

// Shows the total plus the distance from a to b, without changing the total. With 15 m summed and
// the stylus 8 m further on, the text says 23 m while m_total stays at 15. Equal points or a
// missing coordinate system add 0.
void CMeasureTool::SendText(MapPoint a, MapPoint b, const CQuantity& total, bool redraw) {
  CCoordSystem* system = GetDisplayCoordSystem();
  const double d = (a == b || !system) ? 0.0 : system->MapDistance(a, b, false);
  CQuantity sum = Metres(d);
  sum += total;
  MeasureText() = sum.FormatAutoDecimals(GetDisplayLengthUnit(sum));
  // The message carries the address of the shared text, so the text must be stored first; it can
  // change with the next call.
  Send(BusMapTool, kToolMeasureText, reinterpret_cast<std::intptr_t>(MeasureText().GetString()));
  if (redraw) Send(BusMapRedraw, 0, 0);
}

// Clears the total, the last point and the tracker with its path, but leaves m_sum as it is.
void CMeasureTool::Reset() {
  m_total = Metres(0.0);
  m_last = MapPoint{0, 0};
  SendText(MapPoint{0, 0}, MapPoint{0, 0}, m_total);
  delete CDragTracker::GetCurrent();
  if (HasCapture()) ReleaseCapture();
}

bool CMeasureTool::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  if (message != BusMapTool) return false;
  if (code == kToolMeasureReset) {
    Reset();
  } else if (code == kToolMeasureSum) {
    // Changing the mode starts from zero, so a half-finished line or path never carries over.
    m_sum = data == 1;
    Reset();
  }
  return true;
}

void CMeasureTool::OnStylusDown(UINT, POINT p) {
  // In summing mode the points are set at the release.
  if (m_sum) return;
  m_stylus = p;
  if (m_canvas) SetCapture(m_canvas->GetSafeHwnd());
  const MapPoint at = ToMap(m_dc, p);
  // Kept in map units, so the start stays at its place on the ground when the map moves.
  auto* tracker = new CDragTracker(at.X, at.Y, at.X, at.Y, true, true);
  tracker->m_penColour = 0xFFFF00;
  tracker->m_penWidth = 3;
}

void CMeasureTool::OnStylusMove(UINT, POINT p) {
  CDragTracker* tracker = CDragTracker::GetCurrent();
  // A single line follows while the stylus is held; a summed path follows
  // from its last point.
  const bool follows = m_sum ? m_last.X != 0 : HasCapture();
  if (!follows || !tracker) return;
  m_stylus = p;
  const MapPoint at = ToMap(m_dc, p);
  const RECT line = tracker->GetRect();  // its start stays
  tracker->SetEndPoint(at.X, at.Y);
  {
    CClientDC dc(m_canvas);
    tracker->Draw(dc.GetSafeHdc(), m_dc, CDragTracker::kMove);
  }
  // The summed path shows the total and the open leg to the stylus; the single line shows its own
  // length.
  if (m_sum) SendText(at, m_last, m_total);
  else SendText(MapPoint{line.left, line.top}, at, Metres(0.0));
}

void CMeasureTool::DrawOverlay(HDC hdc) {
  CDragTracker* tracker = CDragTracker::GetCurrent();
  if (!m_sum && tracker && HasCapture()) {
    // The start stays on the ground where the stylus went down; the end is
    // the ground under the stylus now. The text follows without another
    // repaint (this is one).
    const MapPoint at = ToMap(m_dc, m_stylus);
    const RECT line = tracker->GetRect();
    // If the map has not moved under the stylus, the end and the text are still right.
    if (line.right != at.X || line.bottom != at.Y) {
      tracker->SetEndPoint(at.X, at.Y);
      SendText(MapPoint{line.left, line.top}, at, Metres(0.0), false);
    }
  }
  CMapTool::DrawOverlay(hdc);
}

void CMeasureTool::OnStylusUp(UINT, POINT p) {
  const MapPoint at = ToMap(m_dc, p);
  if (!m_sum) {
    if (!HasCapture()) return;
    ReleaseCapture();
    if (CDragTracker* tracker = CDragTracker::GetCurrent()) {
      CClientDC dc(m_canvas);
      // Drawing the inverted line a second time takes it off the screen.
      tracker->Draw(dc.GetSafeHdc(), m_dc, CDragTracker::kDrawOnly);
      delete tracker;
    }
    Reset();
    return;
  }
  CDragTracker* tracker = CDragTracker::GetCurrent();
  // An X of 0 in m_last means that the path has no point yet, so this tap becomes its start and
  // adds no length.
  if (m_last.X == 0) {
    if (!tracker) tracker = new CDragTracker(at.X, at.Y, at.X, at.Y, true, true);
    tracker->AddPoint(at);
    tracker->m_penColour = 0xFFFF00;
    tracker->m_penWidth = 3;
    tracker->SetRect(at.X, at.Y, at.X, at.Y);
    m_last = at;
    return;
  }
  CCoordSystem* system = GetDisplayCoordSystem();
  const double d = system ? system->MapDistance(m_last, at, false) : 0.0;
  // Shorter legs are dropped and m_last stays where it was. With taps at 0, 8 and 15 m along a
  // line, the second is ignored and the third adds 15 m, not 7.
  if (d > 10.0 && tracker) {
    m_total += Metres(d);
    tracker->AddPoint(at);
    tracker->SetRect(at.X, at.Y, at.X, at.Y);
    m_last = at;
    // The same point twice adds no open leg, so the text shows the bare total.
    SendText(at, at, m_total);
  }
}
