/*
 * Gives boundaries, paths, points and waypoints their drawing, measuring, property rows and
 * context menus. A menu is built from the selection's size, the layer kind and the program's
 * modules; the chosen id then goes to OnCommand, which shows a sum, sends a bus message or returns
 * a code for the caller to act on. Widths and line choices are read from the settings at each
 * call, so a changed setting takes effect without touching the objects. Closing a boundary is the
 * most order-dependent part, since normals, offset positions, bounds and cached measures must
 * follow the added vertex.
 */
#include "mapdoc/objects/map_features.h"

#include <algorithm>
#include <cmath>

#include "foundation/bus/message_bus.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/objects/object_services.h"
#include "platform/ui/menu.h"
#include "platform/window.h"
#include "positioning/coords/coord_system.h"
#include "foundation/text/tr.h"

namespace {

const CAppSettings& Settings() { return *GetAppSettings(); }

// The translated string is a temporary that lives until the call ends, so its buffer must not be
// kept.
void AddItem(CMenu& menu, UINT id, const char16_t* text) { menu.AppendMenu(MF_STRING, id, Tr(text).GetString()); }

void AddSeparator(CMenu& menu) { menu.AppendMenu(MF_SEPARATOR); }

// Blocks until the user closes the box, which opens without an owner when no message owner is set.
void ShowInformation(const CString& text, const char16_t* caption) {
  CWnd* owner = GetMessageOwner();
  ::MessageBoxW(owner ? owner->m_hWnd : nullptr, text.GetString(), Tr(caption).GetString(), MB_OK | MB_ICONINFORMATION);
}

// "a\r\nb": the quantity in two units, 2 decimals each.
CString TwoUnits(const CQuantity& q, DWORD first, DWORD second) {
  CString text = q.Format(first, 2);
  text += u"\r\n";
  text += q.Format(second, 2);
  return text;
}

// Accepts an empty pointer, and destroys the dialog as soon as it closes instead of at the end of
// the caller.
void RunProperties(std::unique_ptr<CObjectPropertiesDlg>& dlg) {
  if (dlg) dlg->DoModal();
  dlg.reset();
}

}  // namespace

// Total Area of a selection: square feet and acres, or square metres and hectares.
void ShowTotalArea(const CMapObjectSelection& selection, const char16_t* caption) {
  // The unit here is only a starting point for the sum: the text is formatted in the two units
  // picked below.
  CQuantity sum(0.0, unit_ids::kAcre);
  for (CMapObject* object : selection) {
    CQuantity area;
    // Each object computes its own area through the virtual call, so kinds can be mixed in one
    // selection.
    object->GetArea(area, true);
    sum += area;
  }
  ShowInformation(IsMetric() ? TwoUnits(sum, unit_ids::kSquareMeter, unit_ids::kHectare)
                             : TwoUnits(sum, unit_ids::kSquareFoot, unit_ids::kAcre),
                  caption);
}

// ---- the base menu ----

void CMapObject::BuildMenu(CMenu& menu, bool multiple, int layerKind) {
  if (!multiple) AddItem(menu, kCmdAttributes, u"#10002407:Attributes");
  if (layerKind == 0) {
    // The separator is needed only when Attributes stands above it.
    if (!multiple) AddSeparator(menu);
    AddItem(menu, kCmdDelete, u"#10002408:Delete");
  }
}

// Nothing is edited or deleted here: the returned code asks the caller to do it, and 0 means there
// is nothing more to do.
int CMapObject::OnCommand(UINT id) {
  switch (id) {
    case kCmdAttributes: return kCommandEditAttributes;
    case kCmdDelete: return kCommandDeleteSelection;
    default: return 0;
  }
}

// ---- boundary ----

bool CAreaObject::ShowLoggedLine() const { return (Settings().m_boundaryDisplay.m_DisplayType & 1) != 0; }
// The display type is a pair of bits: 1 shows the logged line, 2 the offset line, 3 both.
bool CAreaObject::ShowOffsetLine() const { return (Settings().m_boundaryDisplay.m_DisplayType & 2) != 0; }
double CAreaObject::GetWidth() const { return Settings().m_boundaryDisplay.m_Width; }

// Makes the ring end on its first vertex and repairs what depended on the open end. With fewer
// than three vertices just the flag is set, and repaint is left untouched. Otherwise the steps run
// in order: add the closing vertex if it is missing, recompute the offsets at the seam, grow the
// bounds, settle the offset sides and drop the cached measures.
void CAreaObject::Close(RECT* repaint) {
  m_closed = true;
  if (m_vertices.GetCount() < 3) return;
  CMapVertex* h0 = m_vertices.GetHead();
  CMapVertex* h1 = &m_vertices[1];
  // A ring that already ends on its first position gets no second closing vertex.
  if (!(h0->position == m_vertices.GetTail()->position)) {
    m_vertices.AddTail(*h0);
    // The closing vertex takes the head's normal: the ring goes on there.
    if (!m_normals.IsEmpty()) m_normals.Add(m_normals[0]);
    ResetHistory();
  }
  // An open triangle has four vertices by now: closing is 3, the vertex before it 2 and the one
  // before that 1.
  const int closing = m_vertices.GetCount() - 1;
  CMapVertex* n = &m_vertices[closing];
  CMapVertex* before = &m_vertices[closing - 1];  // the vertex before the closing one
  CMapVertex* beforeThat = closing >= 2 ? &m_vertices[closing - 2] : nullptr;
  // This vertex now has a following neighbour, the head, so its offset can be worked out from both
  // of its edges.
  ComputeOffsetPosition(beforeThat, before, h0);
  // The head likewise gains a predecessor. Its result is then copied to the closing vertex, so the
  // two ends coincide in the offset line too.
  ComputeOffsetPosition(before, h0, h1);
  *n = *h0;
  GrowBounds(m_offsetBounds, before->GetPosition());
  GrowBounds(m_offsetBounds, h0->GetPosition());
  if (repaint) {
    // Covers the logged and the offset positions around the seam, widened by the line width so
    // that thick strokes are repainted in full.
    RECT r = kEmptyObjectBounds;
    for (const CMapVertex* v : {h0, before, beforeThat}) {
      if (!v) continue;
      GrowBounds(r, v->position);
      GrowBounds(r, v->GetPosition());
    }
    InflateRect(&r, m_mapWidth, m_mapWidth);
    *repaint = r;
  }
  // Left and right are swapped on a counter-clockwise ring. Only the side marks change here; the
  // offset positions computed above stay as they are.
  if (!IsClockwise()) {
    for (CMapVertex& v : m_vertices) {
      if (v.offsetSide == kOffsetLeft)
        v.offsetSide = kOffsetRight;
      else if (v.offsetSide == kOffsetRight)
        v.offsetSide = kOffsetLeft;
    }
  }
  // The cached values lack the closing segment, so they are dropped before dependants are told.
  m_length = m_offsetLength = 0.0;
  m_area = m_offsetArea = 0.0;
  MeasuresChanged();
}

void CAreaObject::Reopen() {
  if (m_vertices.GetCount() <= 1) return;
  // Only a ring that ends on its first position has a closing vertex to take away.
  if (!(m_vertices.GetTail()->position == m_vertices.GetHead()->position)) return;
  m_vertices.RemoveTail();
  // Normals are matched to vertices by index, so both lists lose their last entry together.
  m_normals.RemoveLast();
  ResetHistory();
  m_closed = false;
  // The cached lengths grow with every further vertex: they must not hold
  // the closing segment any more.
  ComputeLengths();
  m_area = m_offsetArea = 0.0;
}

// `flag` chooses the effective position for the first edge's start (the tail
// vertex) while the offset line is shown; the other edges follow the
// logged-line setting. For a closed ring both ends of the first edge are the
// first vertex, so the choice matters only for open rings.
bool CAreaObject::Contains(MapPoint p, bool flag, bool /*outerOnly*/) {
  if (m_vertices.GetCount() < 3) return false;
  const bool logged = ShowLoggedLine();
  RECT box;
  // The box is taken from the same line, logged or offset, that the edges below follow, and spares
  // distant points the walk round the ring.
  GetBounds(box, !logged);
  if (p.X < box.left || p.X > box.right || p.Y < box.top || p.Y > box.bottom) return false;
  const CMapVertex& tail = *m_vertices.GetTail();
  MapPoint a = (flag && ShowOffsetLine()) ? tail.GetPosition() : tail.position;
  int w = 0;
  // The first edge runs from the tail to the first vertex, so an open boundary is tested as if it
  // were closed.
  for (const CMapVertex& v : m_vertices) {
    MapPoint b = logged ? v.position : v.GetPosition();
    w += RingEdgeWinding(p, a, b);
    a = b;
  }
  // The sign of the winding depends on the ring's direction, so any value other than zero counts
  // as inside.
  return w != 0;
}

void CAreaObject::ShowProperties(CWnd* parent, CLayer* owner) {
  auto dlg = MakePropertiesDlg(parent, owner, recordId, 0);
  if (!dlg) return;
  CString text;
  GetLengthText(text, false);
  dlg->SetAttribute(Tr(u"#10002301:Perimeter (calc)"), text, -3);
  const CBoundaryDisplaySettings& boundary = Settings().m_boundaryDisplay;
  if (IsMetric() && boundary.m_DisplayTolerance) {
    CQuantity perimeter;
    GetLength(perimeter, true);
    // Perimeter times multiplier is taken as an area. With a perimeter of 400 m and a multiplier
    // of 0.5 that is 200 square metres, shown as 0.02 when the unit is hectares.
    CQuantity tolerance(perimeter.ConvertTo(unit_ids::kMeter).GetValue() * boundary.m_ToleranceMult,
                        unit_ids::kSquareMeter);
    CString row;
    row.Format(u"\u00B1 %.2lf %s", tolerance.ConvertTo(GetDefaultAreaUnit()).GetValue(),
               GetAreaUnitName().GetString());
    dlg->SetAttribute(Tr(u"#10048814:Tolerance"), row, -1);
  }
  GetAreaText(text);
  dlg->SetAttribute(Tr(u"#10002302:Area (calc)"), text, -2);
  // The user's own area unit gets a further row under the same caption, if there is one to show.
  if (GetCustomAreaText(text)) dlg->SetAttribute(Tr(u"#10002302:Area (calc)"), text, -1);
  RunProperties(dlg);
}

// The three items are independent: the first needs the attribute mapping module, the second
// several selected objects, the third that no log is running.
void CAreaObject::BuildMenu(CMenu& menu, bool multiple) {
  if (IsAttributeMappingModuleOn()) AddItem(menu, kCmdGridArea, u"#10002303:Grid Area");
  if (multiple) AddItem(menu, kCmdBoundaryTotalArea, u"#10048787:Total Area");
  if (!IsLogRunning()) AddItem(menu, kCmdAddToFieldBoundary, u"#10054386:Add to Field Boundary");
}

int CAreaObject::OnCommand(UINT id, const CMapObjectSelection& selection) {
  if (selection.empty()) return 0;
  switch (id) {
    case kCmdGridArea:
      // The receiver gets the address of the caller's selection, not a copy of its own.
      CMessageBus::Send(BusFieldBoundary, kFieldBoundaryGridArea, &selection);
      return kCommandClearSelection;
    case kCmdAddToFieldBoundary:
      CMessageBus::Send(BusFieldBoundary, kFieldBoundaryAddObjects, &selection);
      return kCommandClearSelection;
    case kCmdBoundaryTotalArea:
      ShowTotalArea(selection, u"#10048785:Total Area");
      // Returns 0 so that the selection stays after the sum has been shown.
      return 0;
    default:
      return 0;
  }
}

// ---- path ----

bool CLineObject::ShowLoggedLine() const { return (Settings().m_pathDisplay.m_DisplayType & 1) != 0; }
bool CLineObject::ShowOffsetLine() const { return (Settings().m_pathDisplay.m_DisplayType & 2) != 0; }

// A path in a layer of non-zero type code takes the background line width; one in a layer of code
// 0, or in no layer, takes the path width.
double CLineObject::GetWidth() const {
  return layer && layer->GetTypeCode() != 0 ? Settings().m_display.m_BkLineWidth : Settings().m_pathDisplay.m_Width;
}

void CLineObject::ShowProperties(CWnd* parent, CLayer* owner) {
  auto dlg = MakePropertiesDlg(parent, owner, recordId, 0);
  if (!dlg) return;
  CString text;
  GetAreaText(text);
  // An empty text means there is no area to show, and then both area rows are left out.
  if (!text.IsEmpty()) {
    dlg->SetAttribute(Tr(u"#10002701:Area (calc)"), text, -2);
    if (GetCustomAreaText(text)) dlg->SetAttribute(Tr(u"#10002302:Area (calc)"), text, -1);
  }
  GetLengthText(text, false);
  dlg->SetAttribute(Tr(u"#10002501:Length (calc)"), text, -3);
  RunProperties(dlg);
}

// Adds sums over several paths, so a single selected path gets nothing from here. The area item
// needs a width above zero, because a path's area comes from its width.
void CLineObject::BuildMenu(CMenu& menu, bool multiple, int layerKind) {
  if (!multiple) return;
  double width = (layerKind == 0 || layerKind == 3) ? Settings().m_pathDisplay.m_Width : Settings().m_display.m_BkLineWidth;
  if (width > 0.0) {
    AddSeparator(menu);
    AddItem(menu, kCmdTotalLength, u"#10048786:Total Length");
    AddItem(menu, kCmdPathTotalArea, u"#10048787:Total Area");
  } else {
    AddItem(menu, kCmdTotalLength, u"#10048786:Total Length");
  }
}

int CLineObject::OnCommand(UINT id, const CMapObjectSelection& selection) {
  if (selection.empty()) return 0;
  if (id == kCmdTotalLength) {
    CQuantity sum(0.0, unit_ids::kFoot);
    for (CMapObject* object : selection) {
      // Other kinds in a mixed selection are passed over for the length, whereas the total area
      // below counts every selected object.
      if (object->GetType() != kObjectPath) continue;
      CQuantity length;
      object->GetLength(length, true);
      sum += length;
    }
    ShowInformation(IsMetric() ? TwoUnits(sum, unit_ids::kMeter, unit_ids::kKilometer)
                               : TwoUnits(sum, unit_ids::kFoot, unit_ids::kMile),
                    u"#10048786:Total Length");
    return 0;
  }
  if (id == kCmdPathTotalArea) {
    ShowTotalArea(selection, u"#10048787:Total Area");
    return 0;
  }
  return 0;
}

// ---- point ----

MapPoint CPointObject::GetAnchor() {
  // An X of 0 marks an anchor that has not been placed; once filled in, it is kept.
  if (anchor.X == 0) anchor = GetPosition();
  return anchor;
}

// A point holds one vertex, so a further call replaces it. The returned pointer leads into the
// object itself and shows the new vertex after such a call.
CMapVertex* CPointObject::AddVertex(const CMapVertex& v) {
  CMapVertex copy = v;
  // Only an offset given as a bearing is computed here; with other sides the incoming offset
  // position is kept.
  if (v.offsetDistance != 0.0 && v.offsetSide == kOffsetBearing)
    copy.offsetPosition = OffsetAlongBearing(v.position, v.offsetDistance, v.offsetBearing);
  // An object with a real id stamps it on its vertex; below 1 the vertex keeps its own.
  if (recordId >= 1) copy.recordId = recordId;
  m_vertex = copy;
  hasMarkers = copy.markers != 0;
  modified = true;
  return &m_vertex;
}

// Half the symbol width in map units: a width of 4 at a scale of 100 gives 200. The scale is
// computed once, at the point's position.
std::int32_t CPointObject::SymbolRadius() {
  if (groundScale == 0) ComputeGroundScale(GetPosition());
  return TruncToInt32(Settings().m_pointDisplay.m_Width * groundScale * 0.5);
}

// Converts two device points five pixels apart and takes the distance between them. On failure it
// returns 0, and the callers' max then falls back to the symbol radius.
std::int32_t CPointObject::FivePixels(const CMapDC& dc) {
  POINT org = dc.GetViewportOrg();
  POINT pixels[2] = {org, POINT{org.x + 5, org.y}};
  MapPoint map[2] = {{0, 0}, {0, 0}};
  if (!dc.DPtoLP(pixels, 2, map)) return 0;
  // Subtracted in 64 bits, as the difference of two 32-bit coordinates can overflow.
  return static_cast<std::int32_t>(std::int64_t{map[1].X} - map[0].X);
}

RECT& CPointObject::GetBounds(RECT& out, bool /*useOffset*/) {
  if (!IsValid()) {
    out = kEmptyObjectBounds;
    return out;
  }
  MapPoint p = GetPosition();
  std::int32_t r = SymbolRadius();
  out = RECT{p.X - r, p.Y - r, p.X + r, p.Y + r};
  return out;
}

// Returns a squared distance in map units, which is enough to rank hits and needs no square root.
double CPointObject::HitDistance(MapPoint p) {
  if (!IsValid()) return kNoHit;
  RECT box;
  GetDrawBounds(box);
  if (p.X < box.left || p.X > box.right || p.Y < box.top || p.Y > box.bottom) return kNoHit;
  return PointDistanceSquared(p, GetPosition());
}

void CPointObject::Draw(CMapDC& dc, HDC hdc) {
  if (!IsValid()) return;
  const bool marker = m_vertex.markers != 0;
  HGDIOBJ oldPen = SelectObject(hdc, GetStockObject(legendColored || marker ? NULL_PEN : BLACK_PEN));
  HBRUSH brush = nullptr;
  HGDIOBJ oldBrush = nullptr;
  // The highlight brush is shared, so brush stays null in this branch and nothing is deleted at
  // the end.
  if (highlighted && g_highlightBrush) {
    oldBrush = SelectObject(hdc, g_highlightBrush);
  } else if ((brush = CreateSolidBrush(marker ? RGB(255, 0, 0) : GetColor())) != nullptr) {
    oldBrush = SelectObject(hdc, brush);
  }
  MapPoint p = GetPosition();
  std::int32_t r = SymbolRadius();
  if (marker) {
    // Markers keep a radius of at least five pixels and so stay visible when zoomed far out.
    r = std::max(r, FivePixels(dc));
    dc.Ellipse(hdc, p.X - r, p.Y - r, p.X + r, p.Y + r);
  } else {
    dc.Rectangle(hdc, p.X - r, p.Y - r, p.X + r, p.Y + r);
  }
  // The old brush goes back first, because a selected brush cannot be deleted.
  if (oldBrush) SelectObject(hdc, oldBrush);
  if (brush) DeleteObject(brush);
  SelectObject(hdc, oldPen);
}

// The offset position counts as present when both its coordinates are above zero. Shifting an
// unset one would turn it into a false position near the map's origin.
void CPointObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  m_vertex.position.X += dx;
  m_vertex.position.Y += dy;
  // A point drawn at its offset position moves with it.
  if (m_vertex.offsetPosition.X > 0 && m_vertex.offsetPosition.Y > 0) {
    m_vertex.offsetPosition.X += dx;
    m_vertex.offsetPosition.Y += dy;
  }
}

void CPointObject::GetAltitudeText(CString& out) const {
  // A point logged without an altitude shows none.
  if (!HasVertexValue(m_vertex.altitude))
    out.Empty();
  else if (IsMetric())
    out.Format(u"%.2lf %s", m_vertex.altitude, u"m");
  else
    out.Format(u"%.2lf %s", m_vertex.altitude * mapplane::kMetresToFeet, u"ft");
}

void CPointObject::ShowProperties(CWnd* parent, CLayer* owner) {
  auto dlg = MakePropertiesDlg(parent, owner, recordId, 0);
  if (!dlg) return;
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(GetPosition(), latitude, longitude);
  char16_t text1[128] = {}, text2[128] = {};
  FormatFixTexts(latitude, longitude, text1, text2, 128);
  // Points of a shapefile layer get no altitude row.
  if (!layer || !layer->IsShapefile()) {
    CString altitude;
    GetAltitudeText(altitude);
    dlg->SetAttribute(Tr(u"#10002602:Altitude"), altitude, -1);
  }
  // The second buffer holds the longitude and the first the latitude.
  dlg->SetAttribute(Tr(u"#10002603:Longitude"), CString(text2), -1);
  dlg->SetAttribute(Tr(u"#10002604:Latitude"), CString(text1), -1);
  const CString vsn = layer ? layer->GetVsnFileName() : CString();
  // The stored attributes are looked up by the vertex's point number, and only when the layer
  // names a file that exists.
  if (!vsn.IsEmpty() && FileExists(vsn.GetString())) dlg->LoadRecord(vsn, m_vertex.pointNumber);
  RunProperties(dlg);
}

void CPointObject::BuildMenu(CMenu& menu, bool multiple) {
  if (!multiple && IsAttributeMappingModuleOn()) AddItem(menu, kCmdNavigateToPoint, u"#10002605:Navigate to Point");
}

int CPointObject::OnCommand(UINT id, const CMapObjectSelection& selection) {
  if (selection.empty()) return 0;
  if (id == kCmdDelete) return kCommandDeleteSelection;
  if (id == kCmdNavigateToPoint) {
    CMapObject* first = selection.front();
    // The kind is checked before the cast, which has no check of its own at run time.
    if (!(first->GetType() & kPointKindsMask)) return 0;
    MapPoint target = static_cast<CPointObject*>(first)->GetPosition();
    // The address is that of a local variable, so a receiver that needs the target later must copy
    // it.
    CMessageBus::Send(BusMapTool, kMapToolNavigateToPoint, &target);
    return kCommandClearSelection;
  }
  return 0;
}

// ---- waypoint ----

void CPointObject::Draw3D(CPerspectiveView& view) {
  if (!IsValid()) return;
  const COLORREF c = m_vertex.markers != 0 ? RGB(255, 0, 0) : GetColor();
  LOGPEN pen{PS_SOLID, POINT{1, 0}, c};
  LOGBRUSH brush{BS_SOLID, c, 0};
  view.SelectBrushAndPen(&brush, &pen);
  const MapPoint p = GetPosition();
  // No five-pixel minimum applies in this view: the symbol is a patch of ground and shrinks with
  // distance.
  const std::int32_t r = SymbolRadius();
  view.FillGroundRect(RECT{p.X - r, p.Y - r, p.X + r, p.Y + r}, true);
}

void CWaypointObject::Draw3D(CPerspectiveView& view) {
  if (!IsValid()) return;
  LOGPEN pen{PS_SOLID, POINT{2, 0}, GetColor()};
  // No brush is passed, in keeping with the hollow symbol of the flat map.
  view.SelectBrushAndPen(nullptr, &pen);
  const MapPoint p = GetPosition();
  const std::int32_t r = SymbolRadius();
  view.FillGroundRect(RECT{p.X - r, p.Y - r, p.X + r, p.Y + r}, true);
}

void CWaypointObject::Draw(CMapDC& dc, HDC hdc) {
  if (!IsValid()) return;
  HPEN pen = CreatePen(PS_SOLID, 2, GetColor());
  HGDIOBJ oldPen = pen ? SelectObject(hdc, pen) : nullptr;
  // The stock null brush leaves the circle hollow so the map shows through; highlighting fills it.
  HGDIOBJ oldBrush = SelectObject(hdc, highlighted && g_highlightBrush ? static_cast<HGDIOBJ>(g_highlightBrush)
                                                                       : GetStockObject(NULL_BRUSH));
  MapPoint p = GetPosition();
  std::int32_t r = std::max(SymbolRadius(), FivePixels(dc));
  dc.Ellipse(hdc, p.X - r, p.Y - r, p.X + r, p.Y + r);
  // Neither possible brush belongs to this method, so it is deselected but not deleted.
  SelectObject(hdc, oldBrush);
  // If the pen could not be created, the circle was drawn with the context's own pen and there is
  // nothing to put back.
  if (pen) {
    SelectObject(hdc, oldPen);
    DeleteObject(pen);
  }
}
