// The perspective view of the map canvas: the document's layers through the
// perspective renderer, the ground grid, the guidance line and the vehicle
// symbol with its implement bar.
#include <algorithm>
#include <cmath>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/text_utils.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapview/map_canvas.h"
#include "mapview/map_view_links.h"
#include "positioning/coords/map_projection.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
// 120 degrees, the angle between the heading and the two rear corners of the vehicle symbol.
constexpr double kTwoThirdsPi = 2.0943951023931953;

CAppSettings& Settings() { return *GetAppSettings(); }

LOGPEN Pen(int width, COLORREF colour) { return LOGPEN{PS_SOLID, POINT{width, 0}, colour}; }

// a mod b made non-negative (b > 0).
std::int64_t PositiveMod(std::int64_t a, std::int64_t b) {
  // The remainder takes the sign of the dividend, so a negative one is moved up by b: -7 with b =
  // 5 gives -2, then 3.
  const std::int64_t r = a % b;
  return r < 0 ? r + b : r;
}

// The sum is made in 64 bits and then held to the 32-bit range, so a point near the edge of the
// map space stops there instead of wrapping round to the other side.
MapPoint Shifted(MapPoint p, std::int64_t dx, std::int64_t dy) {
  return MapPoint{static_cast<std::int32_t>(std::clamp<std::int64_t>(p.X + dx, INT32_MIN, INT32_MAX)),
                  static_cast<std::int32_t>(std::clamp<std::int64_t>(p.Y + dy, INT32_MIN, INT32_MAX))};
}

}  // namespace

// The settings are in tenths of metres. Elevation comes first because it sets the limits of the
// distance, which in turn limits the offset. A NaN would pass through clamp unchanged, so
// non-finite values are replaced beforehand, by 10 m, 100 m and 0 m.
PerspectiveRange ClampedPerspective(const CDisplaySettings& display) {
  auto finite = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
  PerspectiveRange r;
  r.elevation = std::clamp(finite(display.m_3DElevation, 100.0) * 0.1, 0.5, 1000.0);
  // The low limit stays below the high one over the whole elevation range, as clamp requires: 0.5
  // m gives 5 to 100 m, 1000 m gives 2000 to 10000 m.
  const double low = std::max(5.0, 2.0 * r.elevation), high = std::min(10000.0, 200.0 * r.elevation);
  r.maxDistance = std::clamp(finite(display.m_3DMaxDist, 1000.0) * 0.1, low, high);
  r.offset = std::clamp(finite(display.m_3DOffset, 0.0) * 0.1, 0.0, r.maxDistance);
  return r;
}

void ClampPerspectiveSettings(CDisplaySettings& display) {
  const PerspectiveRange r = ClampedPerspective(display);
  display.m_3DElevation = r.elevation * 10.0;
  display.m_3DMaxDist = r.maxDistance * 10.0;
  display.m_3DOffset = r.offset * 10.0;
}

void CMapCanvas::DrawPerspectiveView(HDC frameDC, const RECT& client) {
  const MapPoint vehicle = m_vehicle;
  // Without a vehicle position there is no place for the camera, so the area is just painted
  // white.
  if (vehicle.X < 0 || vehicle.Y < 0 || client.right <= client.left || client.bottom <= client.top) {
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(frameDC, &client, white);
    DeleteObject(white);
    return;
  }
  // The values are clamped again at each drawing, so the camera gets usable ones even when the
  // stored settings were not written back.
  const PerspectiveRange range = ClampedPerspective(Settings().m_display);
  CPerspectiveView view;
  view.SetViewParameters(vehicle, GroundDistanceToMapUnits(range.elevation, false, vehicle),
                         m_heading * kDegreesToRadians, GroundDistanceToMapUnits(range.offset, false, vehicle));
  view.SetDepthRange(GroundDistanceToMapUnits(0.5, false, vehicle),
                     GroundDistanceToMapUnits(range.maxDistance, false, vehicle), 1.5707963267948966);
  view.SetViewRect(client);
  view.SetCamera(frameDC);
  view.FillBackground(RGB(255, 255, 255));
  // Drawing order is stacking order: layers, grid, guidance lines, then the vehicle on top.
  if (CMapDocument* document = GetMapDocument()) document->DrawLayers(view);
  DrawPerspectiveGrid(view);
  CMapGuidance* guidance = GetMapGuidance();
  if (guidance && guidance->State().active) {
    const GuidanceMapState& state = guidance->State();
    if (state.returnMarkSet) {
      const LOGPEN magenta = Pen(4, RGB(255, 0, 255));
      view.SelectBrushAndPen(nullptr, &magenta);
      view.DrawSegment(state.returnMarkMap, vehicle, true);
    }
    if (!state.lineMap.empty()) {
      const LOGPEN blue = Pen(4, RGB(0, 0, 255));
      view.SelectBrushAndPen(nullptr, &blue);
      view.DrawPolyline(state.lineMap.data(), static_cast<int>(state.lineMap.size()), true);
    }
  }
  DrawPerspectiveVehicle(view);
  view.EndPaint();
}

void CMapCanvas::DrawPerspectiveGrid(CPerspectiveView& view) {
  const MapPoint ref = m_reference;
  if (ref.X < 0 || ref.Y < 0 || !Settings().m_display.m_ShowGrid) return;
  if (m_perspectiveGridStep <= 0) {
    const double size = Settings().m_display.m_GridSize;
    // Written as a negated test so that NaN is refused too. The step then stays 0 and the next
    // drawing tries again.
    if (!(size > 0.0)) return;
    m_perspectiveGridStep = GroundDistanceToMapUnits(size, !IsMetric(), ref);
    if (m_perspectiveGridStep <= 0) return;
  }
  const std::int64_t s = m_perspectiveGridStep;
  const RECT& g = view.GetGroundRect();
  // The grid is anchored at the reference point, so its lines keep their place on the ground while
  // the view moves. The start is the grid line at or before the edge: with reference 0, step 100
  // and left edge 250, it is 250 - 50 = 200.
  const std::int64_t x0 = g.left - PositiveMod(std::int64_t{g.left} - ref.X, s);
  const std::int64_t y0 = g.top - PositiveMod(std::int64_t{g.top} - ref.Y, s);
  const std::int64_t x1 = g.right + PositiveMod(std::int64_t{g.right} - ref.X, s);
  const std::int64_t y1 = g.bottom + PositiveMod(std::int64_t{g.bottom} - ref.Y, s);
  const LOGPEN pen = Pen(1, Settings().m_display.m_GridColor);
  view.SelectBrushAndPen(nullptr, &pen);
  // The loops count in 64 bits, so adding a step cannot overflow near the end of the map range;
  // the points are narrowed here.
  auto at = [](std::int64_t x, std::int64_t y) { return Shifted(MapPoint{0, 0}, x, y); };
  for (std::int64_t x = x0; x <= x1; x += s) view.DrawSegment(at(x, y0), at(x, y1), true);
  for (std::int64_t y = y0; y <= y1; y += s) view.DrawSegment(at(x0, y), at(x1, y), true);
}

void CMapCanvas::DrawPerspectiveVehicle(CPerspectiveView& view) {
  const CAppSettings& settings = Settings();
  const bool feet = !IsMetric();
  MapPoint p = m_vehicle;
  // The factor is 0.1 divided by the square root of 3, which makes the rear corners as far apart
  // as the cursor size in tenths of metres. A size of 100 gives r = 5.77 m, corners 10 m apart and
  // a nose 11.5 m ahead.
  const std::int32_t r = GroundDistanceToMapUnits(settings.m_display.m_3DCursorSize * 0.05773502691896258, false, p);
  const double h = m_heading * kDegreesToRadians;
  // A marker colour of -1 means none was chosen, and black is used.
  const COLORREF colour =
      settings.m_display.m_MarkerColor == static_cast<COLORREF>(-1) ? 0 : settings.m_display.m_MarkerColor;
  // The offset works on the local copy, so m_vehicle keeps its position. The symbol and the bar
  // are both placed from the shifted point.
  if (settings.m_gpsPort.m_VOffset) GetMapProjection()->OffsetMapPoint(p, m_heading, -settings.m_gpsPort.m_VOffsetDist, feet);

  // Fixed-point sine and cosine, and a product of one with a length.
  auto s = [](double a) { return std::int64_t{DoubleToQ14(std::sin(a))}; };
  auto c = [](double a) { return std::int64_t{DoubleToQ14(std::cos(a))}; };
  // Heading 0 moves the point towards smaller Y, heading 90 towards larger X.
  auto along = [&](double a, std::int64_t length) {
    return Shifted(p, RoundQ14Wide(s(a) * length), -RoundQ14Wide(c(a) * length));
  };
  const MapPoint nose = along(h, 2 * std::int64_t{r});
  // The rear corners lie r/2 behind p, so the outline is an arrowhead with a notch at p.
  const MapPoint symbol[5] = {p, along(h + kTwoThirdsPi, r), nose, along(h - kTwoThirdsPi, r), p};
  const LOGBRUSH brush{BS_SOLID, colour, 0};
  const LOGPEN pen = Pen(2, colour);
  view.SelectBrushAndPen(&brush, &pen);
  view.FillPolygon(symbol, 5, false);

  // The implement bar, while something is logged.
  if (CLogController* controller = DocumentLogController()) {
    std::int32_t edges[2 * kMaxBoomSections];
    int sections = 0;
    const int type = controller->GetLogType();
    // Converts metres or feet to centimetres, the unit of the edges: a 6 m width gives -300 and
    // 300.
    const double factor = IsMetric() ? 100.0 : 30.48000000012192;
    if (type >= 1 && type <= 3) {
      const double width = type == 1   ? settings.m_boundaryDisplay.m_Width
                           : type == 2 ? settings.m_pathDisplay.m_Width
                                       : settings.m_pointDisplay.m_Width;
      const std::int32_t w = RoundToInt(width * factor * 0.5);
      edges[0] = -w, edges[1] = w;
      sections = 1;
    } else if (type == 4) {
      CMapDocument* document = GetMapDocument();
      auto* log = document ? dynamic_cast<CLogLayer*>(document->GetActiveLogLayer()) : nullptr;
      if (log) {
        sections = log->GetSections(edges);
      } else {
        const CBoomOffsets& boom = settings.m_advancedVra.m_BoomOffsets;
        // The count is held to the capacity of edges before the pairs are copied.
        sections = std::clamp(boom.m_count, 0, kMaxBoomSections);
        for (int i = 0; i < sections; ++i) edges[2 * i] = boom.m_pairs[i][0], edges[2 * i + 1] = boom.m_pairs[i][1];
      }
    }
    if (sections > 0) {
      const std::int64_t t = 2 * std::int64_t{r} / 3;
      const std::int64_t fx = RoundQ14Wide(s(h) * t), fy = -RoundQ14Wide(c(h) * t);
      // The map units in 10 m, or 1000 cm. Scaling from this length loses less to rounding than a
      // units-per-centimetre value would: at 500 units, an edge of 300 cm becomes 150.
      const std::int64_t u = GroundDistanceToMapUnits(10.0, false, m_vehicle);
      // Positive distances lie to the right of the heading, negative ones to the left.
      auto across = [&](std::int64_t d) { return Shifted(p, RoundQ14Wide(c(h) * d), RoundQ14Wide(s(h) * d)); };
      std::int64_t dmin = INT64_MAX, dmax = INT64_MIN;
      for (int i = 0; i < 2 * sections; ++i) {
        const std::int64_t d = std::int64_t{edges[i]} * u / 1000;
        const MapPoint q = across(d);
        // Section edges get a tick backwards; the outermost two also get one forwards below. Those
        // two are found by minimum and maximum, so the edges need not be in order.
        view.DrawSegment(q, Shifted(q, -fx, -fy), false);
        dmin = std::min(dmin, d), dmax = std::max(dmax, d);
      }
      const MapPoint a = across(dmin), b = across(dmax);
      view.DrawSegment(a, b, false);
      view.DrawSegment(Shifted(a, fx, fy), a, false);
      view.DrawSegment(Shifted(b, fx, fy), b, false);
    }
  }
  // A thin black heading line, drawn last so that the filled symbol does not cover it.
  const LOGPEN thin = Pen(0, 0);
  view.SelectBrushAndPen(nullptr, &thin);
  view.DrawSegment(p, nose, false);
}
