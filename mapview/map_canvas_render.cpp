// How the map canvas draws a frame: the double-buffered paint, the plan view
// with its grid, the guidance view, the markers and the overlays.
#include <cmath>

#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/map_object.h"
#include "mapdoc/logging/log_controller.h"
#include "mapview/items/data_item_catalog.h"
#include "mapview/map_canvas.h"
#include "mapview/map_view_links.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/pilotline_receiver.h"

namespace {

// Composes a frame off screen in m_frame and copies it to the window in one blit, with m_MapMode
// choosing plan (0), perspective (1) or guidance (2). The plan and guidance views first draw into
// a bitmap of their own; the plan's holds the ground, layers and guidance line but no markers, so
// RefreshPosition can add one object to it and lay the markers over the copy. The bitmaps are
// created when first needed and dropped together by DeleteBitmaps. The guidance view has its own
// mapping, which depends on m_guidanceScale being measured before FitGuidanceView runs.
constexpr double kPi = 3.141592653589793;
constexpr double kThreeQuarterPi = 2.356194490192345;
// DT_NOCLIP lets glyphs taller than the tight data-item rectangles spill over instead of being
// cut.
constexpr UINT kRightLine = DT_RIGHT | DT_SINGLELINE | DT_NOCLIP;
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

CAppSettings& Settings() { return *GetAppSettings(); }

// A memory device context with a bitmap selected; restored on destruction.
class MemoryDC {
 public:
  // The bitmap stays the caller's: this class selects it but does not delete it. GDI allows a
  // bitmap in one memory context at a time, so two of these must not hold the same bitmap at once.
  MemoryDC(HDC like, HBITMAP bitmap) : m_dc(CreateCompatibleDC(like)) {
    m_old = SelectObject(m_dc, bitmap);
  }
  ~MemoryDC() {
    // The original bitmap goes back first, because GDI cannot delete a bitmap that is still
    // selected into a context.
    SelectObject(m_dc, m_old);
    DeleteDC(m_dc);
  }
  // A copy would restore and delete the same context a second time.
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  operator HDC() const { return m_dc; }

 private:
  HDC m_dc;
  HGDIOBJ m_old;
};

// Rectangle outlines with the pen as well as filling with the brush, so both must be white. Stock
// objects need no deletion.
void FillWhite(HDC hdc, const RECT& r) {
  HGDIOBJ oldBrush = SelectObject(hdc, GetStockObject(WHITE_BRUSH));
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(WHITE_PEN));
  Rectangle(hdc, r.left, r.top, r.right, r.bottom);
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
}

// The indicator size of the guidance view in metres.
double IndicatorSizeMetres() {
  // The setting is held in the user's unit, metres or feet, so a stored 10 in feet comes back as
  // 3.048.
  const double size = Settings().m_guidance.GetIndicatorSizeDist();
  if (IsMetric()) return size;
  return CQuantity(size, unit_ids::kFoot).ConvertTo(unit_ids::kMeter).GetValue();
}

double LookAheadMetres() {
  const double distance = Settings().m_guidance.GetLookAheadDist();
  if (IsMetric()) return distance;
  return CQuantity(distance, unit_ids::kFoot).ConvertTo(unit_ids::kMeter).GetValue();
}

}  // namespace

// Clearing m_frame also stops RefreshPosition until a full paint has made a new one, and the zero
// size makes the guidance view measure its bitmap afresh.
void CMapCanvas::DeleteBitmaps() {
  for (HBITMAP* bitmap : {&m_frame, &m_planBackground, &m_guidanceBackground}) {
    if (*bitmap) DeleteObject(*bitmap);
    *bitmap = nullptr;
  }
  m_guidanceSize = SIZE{0, 0};
}

void CMapCanvas::OnPaint() {
  PAINTSTRUCT ps;
  HDC hdc = ::BeginPaint(m_hWnd, &ps);
  RECT client;
  GetClientRect(&client);
  DrawFrame(hdc, client);
  ::EndPaint(m_hWnd, &ps);
}

void CMapCanvas::RefreshPosition(CMapObject* object) {
  // Without m_frame no full paint has succeeded since the bitmaps were dropped, so the drawing is
  // left to the next paint.
  if (m_fileBusy || !m_shown || !GetSafeHwnd() || !m_frame) return;
  HDC hdc = ::GetDC(m_hWnd);
  if (!hdc) return;
  RECT client;
  GetClientRect(&client);
  // The plan view adds to its kept background; without one, and in the
  // other views, the frame is drawn in full.
  if (Settings().m_display.m_MapMode == 0 && m_planBackground)
    RefreshPlanView(hdc, client, object);
  else
    DrawFrame(hdc, client);
  ::ReleaseDC(m_hWnd, hdc);
}

// An existing m_frame is used without comparing its size with the client area, so a change of
// window size has to go through DeleteBitmaps first.
void CMapCanvas::DrawFrame(HDC target, const RECT& client) {
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  if (!m_frame) {
    // Made from the target, not from a new memory context: that one starts with a monochrome
    // bitmap, and a compatible bitmap would be monochrome too.
    m_frame = CreateCompatibleBitmap(target, w, h);
    if (!m_frame) return;
  }
  {
    MemoryDC frame(target, m_frame);
    switch (Settings().m_display.m_MapMode) {
      case 0:
        if (m_host) m_host->ShowZoomButtons(true);
        DrawPlanView(frame, client);
        break;
      case 1:
        if (m_host) m_host->ShowZoomButtons(false);
        DrawPerspectiveView(frame, client);
        break;
      case 2:
        if (m_host) m_host->ShowZoomButtons(false);
        DrawGuidanceView(frame, client);
        break;
      default: break;
    }
    // The overlays go into the frame before the copy, so the window does not show the map without
    // them. A host with the swapped layout gets none here.
    if (!(m_host && m_host->IsSwappedLayout())) DrawOverlays(frame, client);
    BitBlt(target, client.left, client.top, w, h, frame, 0, 0, SRCCOPY);
  }
}

// ---- plan view

void CMapCanvas::DrawPlanView(HDC frameDC, const RECT& client) {
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (!m_planBackground) {
    // frameDC already has the colour frame bitmap selected, so this one takes the same colour
    // format.
    m_planBackground = CreateCompatibleBitmap(frameDC, w, h);
    if (!m_planBackground) return;
  }
  CMapDocument* document = GetMapDocument();
  {
    MemoryDC background(frameDC, m_planBackground);
    // Saved after the bitmap is selected, so RestoreDC undoes whatever pens, fonts or modes the
    // layers leave behind but keeps the bitmap in place.
    const int saved = SaveDC(background);
    // A full frame starts the kept background again from white, which also clears what earlier
    // position refreshes added to it.
    FillWhite(background, client);
    if (Settings().m_display.m_ShowGrid) DrawPlanGrid(background);
    // m_dc converts map coordinates to pixels; background is the device context that receives the
    // drawing.
    if (document) document->DrawForeground(m_dc, background);
    CMapGuidance* guidance = GetMapGuidance();
    if (guidance && guidance->State().active && !guidance->State().lineMap.empty()) {
      HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
      HGDIOBJ old = SelectObject(background, pen);
      const std::vector<MapPoint>& line = guidance->State().lineMap;
      m_dc.MoveTo(background, line[0].X, line[0].Y);
      for (size_t i = 1; i < line.size(); ++i) m_dc.LineTo(background, line[i].X, line[i].Y);
      SelectObject(background, old);
      DeleteObject(pen);
    }
    BitBlt(frameDC, 0, 0, w, h, background, 0, 0, SRCCOPY);
    RestoreDC(background, saved);
  }
  // Drawn on the frame and not on the background, since a moving marker would otherwise leave a
  // trail in the kept picture.
  DrawMarkersAndTools(frameDC);
}

// A position refresh: the object being logged (or the log's current object)
// is drawn again on the kept background, which goes to the window as it is;
// the markers, the tool's drawing and the overlays are drawn on the window
// over it, so that the frame buffer is not copied twice for one fix.
void CMapCanvas::RefreshPlanView(HDC window, const RECT& client, CMapObject* object) {
  // The caller must have checked that m_planBackground exists. The background is added to, not
  // cleared, so anything drawn earlier stays until the next full frame.
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return;
  if (m_host) m_host->ShowZoomButtons(true);
  {
    MemoryDC background(window, m_planBackground);
    const int saved = SaveDC(background);
    if (object) {
      object->Draw(m_dc, background);
      object->DrawLabel(m_dc, background);
    } else if (CMapDocument* document = GetMapDocument()) {
      document->DrawActiveObject(m_dc, background);
    }
    // Covering the whole window with the background wipes the markers and overlays of the previous
    // fix before they are drawn at their new places.
    BitBlt(window, client.left, client.top, w, h, background, 0, 0, SRCCOPY);
    RestoreDC(background, saved);
  }
  DrawMarkersAndTools(window);
  if (!(m_host && m_host->IsSwappedLayout())) DrawOverlays(window, client);
}

void CMapCanvas::DrawMarkersAndTools(HDC hdc) {
  if (IsPilotlineCompanionEdition()) {
    auto* receiver = dynamic_cast<CPilotlineReceiver*>(GetGpsReceiver());
    const double* path = receiver ? receiver->GetPath() : nullptr;
    // The path is two latitude and longitude pairs, start then end. A start of exactly 0, 0 means
    // no path; one zero alone is accepted, so a start on the equator still draws.
    if (path && (path[0] != 0.0 || path[1] != 0.0)) {
      MapPoint a, b;
      GetMapProjection()->LatLongToMap(path[0], path[1], a);
      GetMapProjection()->LatLongToMap(path[2], path[3], b);
      HPEN pen = CreatePen(PS_SOLID, 2, RGB(255, 0, 0));
      HGDIOBJ old = SelectObject(hdc, pen);
      m_dc.MoveTo(hdc, a.X, a.Y);
      m_dc.LineTo(hdc, b.X, b.Y);
      SelectObject(hdc, old);
      DeleteObject(pen);
    }
  }
  // The marker must exist, while the target and the tool are optional. The tool draws last and so
  // lies on top.
  m_marker->Draw(hdc);
  if (m_target) m_target->Draw(hdc);
  if (CMapTool* tool = ActiveTool()) tool->DrawOverlay(hdc);
}

void CMapCanvas::DrawPlanGrid(HDC hdc) {
  const MapPoint ref = m_reference;
  // A negative reference coordinate means no grid origin. The grid is counted from this point and
  // not from the window, so its lines stay on the same ground when the map scrolls.
  if (ref.X < 0 || ref.Y < 0) return;
  const double size = Settings().m_display.m_GridSize;
  // Written as a negation so that NaN is refused along with zero and negative sizes.
  if (!(size > 0.0)) return;
  const bool feet = !IsMetric();
  CMapProjection& projection = *GetMapProjection();
  const MapPoint o = m_dc.GetWindowOrg();
  const MapPoint e = m_dc.GetWindowExt();
  // The sum is taken in 64 bits and capped: an origin of 2,000,000,000 with an extent of
  // 500,000,000 would overflow 32 bits, and becomes 2,147,483,647 instead.
  const MapPoint br{static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(o.X) + e.X, INT32_MAX)),
                    static_cast<std::int32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(o.Y) + e.Y, INT32_MAX))};

  // A cell of at least 10 pixels.
  MapPoint cell = o;
  projection.OffsetEast(cell, size, feet);
  // Map Y grows southwards, so a negative north offset moves down the screen.
  projection.OffsetNorth(cell, -size, feet);
  POINT p0, p1;
  m_dc.LPtoDP(o, p0);
  m_dc.LPtoDP(cell, p1);
  // Both sides are tested, so a cell 12 pixels wide but 9 high draws no grid.
  if (std::abs(p1.x - p0.x) <= 9 || std::abs(p1.y - p0.y) <= 9) return;

  HPEN pen = CreatePen(PS_SOLID, 1, Settings().m_display.m_GridColor);
  HGDIOBJ old = SelectObject(hdc, pen);

  // A grid intersection at or beyond the window's top-left corner.
  auto n = static_cast<std::int64_t>(projection.Distance(o, MapPoint{o.X, ref.Y}, feet) / size);
  // n counts whole cells from the top edge to the reference, negative when the reference lies
  // above the window.
  if (ref.Y < o.Y) n = -n;
  MapPoint a = ref;
  // One more cell north ends above the edge. With 20 m cells and a reference 130 m below the top,
  // n is 6 and 7 cells reach 10 m above it; with one 130 m above, n is -6 and 5 cells south leave
  // it 30 m above.
  projection.OffsetNorth(a, static_cast<double>(n + 1) * size, feet);
  n = static_cast<std::int64_t>(projection.Distance(MapPoint{o.X, a.Y}, a, feet) / size);
  if (o.X < a.X) n = -n;
  // The same count to the west, measured along the row just found. A point 130 m right of the left
  // edge gives n = -6, and 7 cells west end 10 m outside it.
  projection.OffsetEast(a, static_cast<double>(n - 1) * size, feet);

  POINT corner;
  m_dc.LPtoDP(br, corner);
  // Vertical lines, then horizontal ones; a run stops when a step does not advance.
  MapPoint p = a;
  std::int32_t last = 0;
  while (p.X < br.X && last < p.X) {
    POINT q;
    m_dc.LPtoDP(p, q);
    MoveToEx(hdc, q.x, 0, nullptr);
    LineTo(hdc, q.x, corner.y);
    last = p.X;
    // Each step is a ground distance applied to the map point, so pixel rounding does not build up
    // from line to line.
    projection.OffsetEast(p, size, feet);
  }
  p = a;
  last = 0;
  while (p.Y < br.Y && last < p.Y) {
    POINT q;
    m_dc.LPtoDP(p, q);
    MoveToEx(hdc, 0, q.y, nullptr);
    LineTo(hdc, corner.x, q.y);
    last = p.Y;
    projection.OffsetNorth(p, -size, feet);
  }
  SelectObject(hdc, old);
  DeleteObject(pen);
}

// ---- guidance view

void CMapCanvas::FitGuidanceView() {
  CMapGuidance* guidance = GetMapGuidance();
  // The scale is zero until DrawGuidanceView has measured it; returning here leaves m_guidanceDC
  // as it was.
  if (Settings().m_display.m_MapMode != 2 || !guidance || m_guidanceScale.X == 0 || m_guidanceScale.Y == 0) return;
  const MapPoint v = guidance->State().vehicleGuide;
  const POINT viewport = m_dc.GetViewportExt();
  if (viewport.x <= 0 || viewport.y <= 0) return;
  m_guidanceDC = m_dc;
  // The view is laid out in thirds of the look-ahead distance: three ahead of the vehicle and one
  // behind.
  const double look = LookAheadMetres() * (1.0 / 3.0);
  const auto dy = static_cast<std::int32_t>(m_guidanceScale.Y * look * 0.001);
  // The half width follows the viewport's shape so that a metre covers as many pixels across as
  // down. For 90 m ahead on 240 by 320 pixels, the height is 120 m and the half width 240 × 30 × 2
  // / 320 = 45 m, or 0.375 m per pixel both ways.
  const auto dx =
      static_cast<std::int32_t>(viewport.x * look * 2.0 / viewport.y * m_guidanceScale.X * 0.001);
  // The vehicle sits midway across and three quarters of the way down.
  m_guidanceDC.SetWindowOrg(MapPoint{v.X - dx, v.Y - 3 * dy});
  m_guidanceDC.SetWindowExt(MapPoint{2 * dx, 4 * dy});
}

void CMapCanvas::DrawGuidanceView(HDC frameDC, const RECT& client) {
  CMapGuidance* guidance = GetMapGuidance();
  const GuidanceMapState* state = guidance ? &guidance->State() : nullptr;
  if (!state || !state->active || (state->origin.X == 0 && state->origin.Y == 0)) {
    FillWhite(frameDC, client);
    return;
  }
  const int w = client.right - client.left, h = client.bottom - client.top;
  CMapProjection& projection = *GetMapProjection();
  // Measures how many map units 1000 m span in each direction at the guidance origin, in metres
  // whatever the display unit. The result is kept while it is non-zero, and multiplying by 0.001
  // gives map units per metre.
  if (m_guidanceScale.X == 0) {
    MapPoint moved = state->origin;
    projection.OffsetNorth(moved, 1000.0, false);
    projection.OffsetEast(moved, 1000.0, false);
    // Y falls towards the north, so this order of subtraction keeps the scale positive.
    m_guidanceScale = MapPoint{moved.X - state->origin.X, state->origin.Y - moved.Y};
  }
  int pass = 0;
  CQuantity distance;
  double theta = 0.0;
  guidance->DrawOverlay(pass, distance, theta);
  if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetInteger(206, pass);
  FitGuidanceView();
  CMapDC& dc = m_guidanceDC;

  // Unlike the other two bitmaps, this one is replaced whenever the client size differs. A failed
  // creation leaves it null, so the next frame tries again.
  if (!m_guidanceBackground || m_guidanceSize.cx != w || m_guidanceSize.cy != h) {
    if (m_guidanceBackground) DeleteObject(m_guidanceBackground);
    m_guidanceBackground = CreateCompatibleBitmap(frameDC, w, h);
    m_guidanceSize = SIZE{w, h};
    if (!m_guidanceBackground) return;
  }
  MemoryDC view(frameDC, m_guidanceBackground);
  SetBkColor(view, kWhite);
  HBRUSH whiteBrush = CreateSolidBrush(kWhite);
  HPEN whitePen = CreatePen(PS_SOLID, 0, kWhite);
  HGDIOBJ oldBrush = SelectObject(view, whiteBrush);
  HGDIOBJ oldPen = SelectObject(view, whitePen);
  Rectangle(view, client.left, client.top, client.right, client.bottom);

  const MapPoint v = state->vehicleGuide;
  POINT vp{0, 0};
  // The vehicle's pixel position, needed when the indicator is sized in pixels and for the limit
  // on its arrow.
  dc.LPtoDP(v, vp);
  if (state->returnMarkSet) {
    SelectObject(view, m_magentaPen);
    dc.MoveTo(view, v.X, v.Y);
    dc.LineTo(view, state->returnMarkGuide.X, state->returnMarkGuide.Y);
  }
  if (!state->lineGuide.empty()) {
    SelectObject(view, m_bluePen);
    dc.Polyline(view, state->lineGuide.data(), static_cast<int>(state->lineGuide.size()));
  }

  // The vehicle: a ring with a tail behind and an arrow ahead.
  CLogController* controller = DocumentLogController();
  // With no controller the vehicle is shown in green, as it is in state 1; other states show red.
  const bool logging = !controller || controller->GetState() == 1;
  SelectObject(view, logging ? m_greenPen : m_redPen);
  // A hollow ring leaves the guidance line beneath it visible.
  SelectObject(view, GetStockObject(NULL_BRUSH));
  const CGuidanceSettings& settings = Settings().m_guidance;
  // Option 0 sizes the indicator in metres, so the symbol is computed in map units and grows with
  // the zoom; otherwise it is computed in pixels. The points below hold whichever unit applies.
  const bool mapMode = settings.m_IndicatorSizeOption == 0;
  std::int32_t a, b;
  if (mapMode) {
    const double size = IndicatorSizeMetres();
    a = static_cast<std::int32_t>(m_guidanceScale.X * size * 0.001);
    b = static_cast<std::int32_t>(m_guidanceScale.Y * size * 0.001);
  } else {
    a = b = settings.m_IndicatorSizePixels;
  }
  // From full width and height to radii.
  a /= 2;
  b /= 2;
  const double back = theta + kPi;
  std::int32_t length = 6 * b;
  if (mapMode) {
    // The arrow is six radii long but at most 0.6 of the window's height. The vehicle has 0.75 of
    // it ahead, so an arrow pointing straight up stays in view. In pixels the limit is the
    // distance to the top edge.
    length = std::min(length, 6 * dc.GetWindowExt().Y / 10);
  } else {
    length = std::min<std::int32_t>(length, vp.y);
  }
  std::int32_t head = b / 2;
  // Keeps the arrowhead at 6 pixels or more: a radius of 8 gives 4, which becomes 6.
  if (!mapMode && head < 7) head = 6;
  // Angle 0 points up and angles grow clockwise: 0 gives (cx, cy - rb), a quarter turn (cx + ra,
  // cy). It serves both units because Y grows downwards in each.
  auto at = [&](double angle, double ra, double rb, std::int32_t cx, std::int32_t cy) {
    return POINT{cx + static_cast<std::int32_t>(std::sin(angle) * ra),
                 cy + static_cast<std::int32_t>(-std::cos(angle) * rb)};
  };
  const std::int32_t cx = mapMode ? v.X : vp.x, cy = mapMode ? v.Y : vp.y;
  const POINT tailStart = at(back, a, b, cx, cy);
  const POINT tailEnd = at(back, 2.0 * a, 2.0 * b, cx, cy);
  const POINT tip = at(theta, length, length, cx, cy);
  // The barbs lie 135 degrees to either side of the heading, which sweeps them back from the tip
  // at 45 degrees to the shaft.
  const POINT head1 = at(theta + kThreeQuarterPi, head, head, tip.x, tip.y);
  const POINT head2 = at(theta - kThreeQuarterPi, head, head, tip.x, tip.y);
  // The shaft starts on the ring's edge, not at its centre, so the ring stays empty.
  const POINT shaft = at(theta, a, b, cx, cy);
  if (mapMode) {
    dc.Ellipse(view, v.X - a, v.Y - b, v.X + a, v.Y + b);
    dc.MoveTo(view, tailStart.x, tailStart.y);
    dc.LineTo(view, tailEnd.x, tailEnd.y);
    const MapPoint arrow[3] = {{head1.x, head1.y}, {tip.x, tip.y}, {head2.x, head2.y}};
    dc.Polyline(view, arrow, 3);
    dc.MoveTo(view, shaft.x, shaft.y);
    dc.LineTo(view, tip.x, tip.y);
  } else {
    Ellipse(view, vp.x - a, vp.y - b, vp.x + a, vp.y + b);
    MoveToEx(view, tailStart.x, tailStart.y, nullptr);
    LineTo(view, tailEnd.x, tailEnd.y);
    const POINT arrow[3] = {head1, tip, head2};
    Polyline(view, arrow, 3);
    MoveToEx(view, shaft.x, shaft.y, nullptr);
    LineTo(view, tip.x, tip.y);
  }
  // The old brush and pen are selected back first, as GDI objects must not be deleted while
  // selected.
  SelectObject(view, oldBrush);
  SelectObject(view, oldPen);
  DeleteObject(whiteBrush);
  DeleteObject(whitePen);
  BitBlt(frameDC, 0, 0, w, h, view, 0, 0, SRCCOPY);
}

// ---- overlays

void CMapCanvas::BlitButton(HDC hdc, const OnMapButton& button, HBITMAP image) {
  if (!button.mask || !image) return;
  const RECT& r = button.rect;
  HDC source = CreateCompatibleDC(hdc);
  HGDIOBJ old = SelectObject(source, button.mask);
  // Mask and image together give a shaped button: the AND blackens the shape and keeps the map
  // where the mask is white, then the OR puts the image into the black. State 2 ORs the inverted
  // image instead.
  BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0, SRCAND);
  SelectObject(source, image);
  BitBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, source, 0, 0,
         button.state == 2 ? MERGEPAINT : SRCPAINT);
  SelectObject(source, old);
  DeleteDC(source);
}

void CMapCanvas::DrawOverlays(HDC hdc, const RECT& client) {
  // The button column at the top-left.
  RECT slot{client.left + 5, client.top + 5, client.left + 35, client.top + 35};
  // A button is 30 pixels high with a gap of 5, so the tops run 5, 40, 75 below the client's top.
  auto nextSlot = [&slot] { OffsetRect(&slot, 0, 35); };
  LoadButtonArt();
  OnMapButton& view = m_buttons[kViewButton];
  // The rectangle is set even when the button is hidden, and the view button's slot stays
  // reserved. A hidden flag button gives its slot up, so the camera button moves up from 75 to 40.
  view.rect = slot;
  nextSlot();
  if (view.state != 0) {
    const int mode = Settings().m_display.m_MapMode;
    BlitButton(hdc, view, view.images[mode >= 0 && mode <= 2 ? mode : 0]);
  }
  OnMapButton& flag = m_buttons[kFlagButton];
  flag.rect = slot;
  if (flag.state != 0) {
    BlitButton(hdc, flag, flag.images[0]);
    nextSlot();
  }
  OnMapButton& camera = m_buttons[kCameraButton];
  camera.rect = slot;
  if (camera.state != 0) BlitButton(hdc, camera, camera.images[0]);

  // The data-item panel at the bottom-right.
  const int height = client.bottom - client.top;
  // Seven gaps are shared out, one below the lowest slot and one above each of the six. Small
  // windows shrink them: a height of 200 gives 14 / 7 + 1 = 3 pixels.
  const int step = height >= 210 ? 4 : (height - 186) / 7 + 1;
  if (CDataItemCatalog* catalog = GetDataItemCatalog()) {
    const int oldMode = SetBkMode(hdc, TRANSPARENT);
    const COLORREF oldColour = GetTextColor(hdc);
    HGDIOBJ oldFont = GetCurrentObject(hdc, OBJ_FONT);
    int vb = client.bottom - step;
    for (int slotIndex = 5; slotIndex >= 0; --slotIndex) {
      const RECT value{client.left, vb - 18, client.right - 5, vb};
      const RECT name{client.left, vb - (slotIndex == 5 ? 29 : 28), client.right - 5, vb - 17};
      // Moved up before the test for an empty slot, so an unused slot keeps its space and the
      // others do not shift.
      vb = name.top - step;
      const int id = catalog->GetTemplateItem(catalog->GetCurrentTemplate(), slotIndex);
      if (id <= 0) continue;
      const CString label = catalog->GetItemLabel(id);
      const CString text = catalog->GetItemText(id);
      // The text is drawn in white one pixel down and right, then in blue on top, which keeps it
      // legible over a dark map.
      for (int pass = 0; pass < 2; ++pass) {
        const int shift = pass == 0 ? 1 : 0;
        SetTextColor(hdc, pass == 0 ? kWhite : kBlue);
        RECT r = name;
        OffsetRect(&r, shift, shift);
        SelectObject(hdc, m_fontSmall);
        DrawTextW(hdc, label.GetString(), label.GetLength(), &r, kRightLine);
        r = value;
        OffsetRect(&r, shift, shift);
        SelectObject(hdc, m_fontBold);
        DrawTextW(hdc, text.GetString(), text.GetLength(), &r, kRightLine);
      }
    }
    SelectObject(hdc, oldFont);
    SetTextColor(hdc, oldColour);
    SetBkMode(hdc, oldMode);
  }

  // The message line.
  if (!m_message.IsEmpty()) {
    HGDIOBJ oldFont = SelectObject(hdc, m_fontMessage);
    const int oldMode = SetBkMode(hdc, OPAQUE);
    const COLORREF ink = m_flashPhase ? kYellow : RGB(0, 0, 0);
    const COLORREF paper = m_flashPhase ? RGB(0, 0, 0) : kYellow;
    const COLORREF oldText = SetTextColor(hdc, ink);
    const COLORREF oldBk = SetBkColor(hdc, paper);
    RECT r{client.left, client.bottom - kMessageLineHeight, client.right, client.bottom};
    RECT measure = r;
    // DT_CALCRECT draws nothing and only alters the rectangle it is given, hence the copy.
    DrawTextW(hdc, m_message.GetString(), m_message.GetLength(), &measure,
              DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOCLIP);
    const int needed = measure.bottom - measure.top;
    // Wrapped text makes the band grow upwards from the bottom edge; a short message keeps the
    // standard height.
    if (needed > kMessageLineHeight) r.top = client.bottom - needed;
    r.right = client.right;
    HBRUSH brush = CreateSolidBrush(paper);
    // Opaque text mode colours just the area behind the characters, so the rest of the band needs
    // its own fill.
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
    RECT text = r;
    DrawTextW(hdc, m_message.GetString(), m_message.GetLength(), &text, DT_WORDBREAK | DT_CENTER | DT_NOCLIP);
    m_messageRect = r;
    SetBkColor(hdc, oldBk);
    SetTextColor(hdc, oldText);
    SetBkMode(hdc, oldMode);
    SelectObject(hdc, oldFont);
  }
}
