/*
 * Keeps a field as rings in one flat point array with a parallel array of ring sizes; the first
 * ring is the outline and later ones are holes. The loading methods change both arrays and the
 * outer and net areas together, while bounds, ground area and anchor are worked out on request and
 * then kept. Hit tests and the anchor search find a ring by adding up the sizes before it, so the
 * sizes must sum to the number of points. Most menu commands leave as bus messages, and field
 * record data comes in through hooks set from outside.
 */
#include "mapdoc/objects/field_object.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/objects/object_services.h"
#include "platform/ui/menu.h"
#include "platform/window.h"
#include "positioning/coords/coord_system.h"
#include "foundation/text/tr.h"

namespace {

// Both hooks may be empty, and calling an empty std::function throws, so users test them first.
FieldRecordLookup g_fieldLookup;
std::function<bool()> g_fieldLayersQuery;

void AddItem(CMenu& menu, UINT id, const char16_t* text) { menu.AppendMenu(MF_STRING, id, Tr(text).GetString()); }

constexpr int kBoundaryLayerKind = 4;

}  // namespace

void SetFieldRecordLookup(FieldRecordLookup lookup) { g_fieldLookup = std::move(lookup); }
void SetFieldLayersQuery(std::function<bool()> query) { g_fieldLayersQuery = std::move(query); }
const FieldRecordLookup& GetFieldRecordLookup() { return g_fieldLookup; }
const std::function<bool()>& GetFieldLayersQuery() { return g_fieldLayersQuery; }

// Shoelace sum in squared map units, without sign, so the winding direction does not matter. It
// adds no closing edge: the ring has to repeat its first point, which is why fewer than 4 points
// give 0. The square (0,0), (10,0), (10,10), (0,10), (0,0) sums to 200 and returns 100.
double CFieldObject::RingArea(const MapPoint* points, int count) {
  if (!points || count < 4) return 0.0;
  // Taken from the box's corner for precision; every point converted once.
  std::int32_t minX = points[0].X, minY = points[0].Y;
  for (int i = 1; i < count; ++i) {
    minX = std::min(minX, points[i].X);
    minY = std::min(minY, points[i].Y);
  }
  const double left = minX, top = minY;
  double s = 0.0;
  double x0 = points[0].X - left, y0 = points[0].Y - top;
  for (int i = 1; i < count; ++i) {
    const double x1 = points[i].X - left, y1 = points[i].Y - top;
    s += y1 * x0 - y0 * x1;
    x0 = x1, y0 = y1;
  }
  return std::fabs(s / 2.0);
}

// Appends one ring. The first sets both areas and each later one is subtracted from the net area:
// an outline of 100 with a hole of 30 leaves 70. The outline must therefore be added before its
// holes.
bool CFieldObject::AddPoints(const MapPoint* points, int count) {
  if (!points || count <= 0 || count > kMaxRingPoints) return false;
  try {
    // Reserving in both arrays up front means the insertions below need no new memory, so running
    // out of it cannot leave points without a ring size.
    m_points.reserve(m_points.size() + count);
    m_ringSizes.reserve(m_ringSizes.size() + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_points.insert(m_points.end(), points, points + count);
  m_ringSizes.push_back(static_cast<std::int16_t>(count));
  double a = RingArea(points, count);
  if (m_ringSizes.size() == 1)
    m_outerArea = m_netArea = a;
  else
    m_netArea -= a;
  Invalidate();
  return true;
}

// Replaces only the rings and their areas; the record ids stay as they are. Everything is built in
// local arrays and swapped in at the end, so a failed reservation leaves this object unchanged.
bool CFieldObject::CopyFrom(const CFieldObject& source) {
  std::vector<MapPoint> points;
  std::vector<std::int16_t> sizes;
  try {
    // One spare point per ring leaves room for the closing points added below.
    points.reserve(source.m_points.size() + source.m_ringSizes.size());
    sizes.reserve(source.m_ringSizes.size());
  } catch (const std::bad_alloc&) {
    return false;  // the old geometry stays
  }
  double outer = 0.0, net = 0.0;
  size_t at = 0;
  for (size_t r = 0; r < source.m_ringSizes.size(); ++r) {
    int n = source.m_ringSizes[r];
    if (n <= 0) continue;
    size_t start = points.size();
    points.insert(points.end(), source.m_points.begin() + at, source.m_points.begin() + at + n);
    // Closes an open ring by repeating its first point, as RingArea needs. A ring already at
    // kMaxRingPoints stays open, because one more point would exceed the limit.
    if (!(points.back() == points[start]) && n < kMaxRingPoints) points.push_back(points[start]);
    int stored = static_cast<int>(points.size() - start);
    sizes.push_back(static_cast<std::int16_t>(stored));
    double a = RingArea(points.data() + start, stored);
    if (sizes.size() == 1)
      outer = net = a;
    else
      net -= a;
    at += n;
  }
  m_points.swap(points);
  m_ringSizes.swap(sizes);
  m_outerArea = outer;
  m_netArea = net;
  Invalidate();
  RECT bounds;
  GetBounds(bounds, false);
  return true;
}

// Turns the vertices of another object into a single ring without holes. A null source counts as
// success and changes nothing; too many vertices fail before this object is touched. The walk uses
// the source's own vertex cursor, so a walk already under way on the source loses its place.
bool CFieldObject::SetFromObject(CMapObject* source) {
  if (!source) return true;
  std::vector<MapPoint> ring;
  try {
    ring.reserve(source->GetVertexCount());
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (source->FirstVertex(false); source->HasVertex(); source->NextVertex()) {
    CMapVertex* v = source->CurrentVertex();
    if (v) ring.push_back(v->GetPosition());
  }
  if (ring.size() > static_cast<size_t>(kMaxRingPoints)) return false;
  m_points.swap(ring);
  m_ringSizes.assign(1, static_cast<std::int16_t>(m_points.size()));
  m_outerArea = m_netArea = RingArea(m_points.data(), PointCount());
  Invalidate();
  RECT bounds;
  GetBounds(bounds, false);
  return true;
}

RECT& CFieldObject::GetBounds(RECT& out, bool /*useOffset*/) {
  // A left edge below 1 stands for "not computed yet", which is how MoveBy asks for a new box.
  // Only the outline is measured, since holes lie within it.
  if (m_bounds.left < 1 && !m_points.empty()) {
    CMapRect r = BoundingRectOfPoints(m_points.data(), m_ringSizes.empty() ? 0 : m_ringSizes[0]);
    m_bounds = RECT{r.left, r.top, r.right, r.bottom};
  }
  out = m_bounds;
  return out;
}

// A point inside a hole is outside the field unless outerOnly is set, in which case the outline
// alone decides.
bool CFieldObject::Contains(MapPoint p, bool /*flag*/, bool outerOnly) {
  if (m_ringSizes.empty()) return false;
  if (!PointInPolygon(p, m_points.data(), m_ringSizes[0])) return false;
  if (outerOnly) return true;
  size_t at = m_ringSizes[0];
  for (size_t r = 1; r < m_ringSizes.size(); ++r) {
    if (PointInPolygon(p, m_points.data() + at, m_ringSizes[r])) return false;
    at += m_ringSizes[r];
  }
  return true;
}

// The larger outline sorts ahead of a smaller key. Equal values give false, and so does an object
// without a key.
bool CFieldObject::IsBefore(const CMapObject* other) const {
  double key = 0.0;
  return other && other->GetDrawOrderKey(key) && m_outerArea > key;
}

// The returned vertex is one shared member that the next call overwrites, so callers must not keep
// the pointer, and changes made through it do not reach m_points.
CMapVertex* CFieldObject::CurrentVertex() {
  if (!HasVertex()) return nullptr;
  m_walkVertex.position = m_walkVertex.offsetPosition = m_points[m_walk];
  m_walkVertex.recordId = recordId;
  return &m_walkVertex;
}

void CFieldObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  for (MapPoint& p : m_points) {
    // Adding as double keeps the sum from overflowing 32 bits before it is converted back.
    p.X = TruncToInt32(static_cast<double>(p.X) + dx);
    p.Y = TruncToInt32(static_cast<double>(p.Y) + dy);
  }
  m_bounds = RECT{0, 0, 0, 0};
}

// Scales the ground area of the bounding box by the share of it that the net area fills. With a
// box of 1000 by 500 map units, a net area of 400000 fills 0.8; if the box measures 800 m by 400
// m, the result is 256000 square metres. A cached 0 means not computed, so without a coordinate
// system the result is 0 and the next call tries again.
void CFieldObject::GetArea(CQuantity& out, bool /*useOffset*/) {
  if (m_areaCache == 0.0 && !m_points.empty()) {
    RECT b;
    GetBounds(b, false);
    CCoordSystem* cs = GetDisplayCoordSystem();
    if (cs) {
      double w = cs->MapDistance(MapPoint{b.left, b.top}, MapPoint{b.right, b.top}, false);
      double h = cs->MapDistance(MapPoint{b.left, b.top}, MapPoint{b.left, b.bottom}, false);
      double k = (static_cast<double>(b.top) - b.bottom) * (static_cast<double>(b.right) - b.left);
      // A box without width or height has no share to compute. The sign of k depends on the order
      // of top and bottom, hence the absolute value below.
      if (std::fabs(k) > 0.0) m_areaCache = w * h * (m_netArea / k);
    }
  }
  out = CQuantity(std::fabs(m_areaCache), unit_ids::kSquareMeter);
}

MapPoint CFieldObject::GetAnchor() {
  if (!m_anchorSet) {
    anchor = InsidePoint();
    m_anchorSet = true;
  }
  return anchor;
}

// Looks for a point of the field on the vertical line through the middle of its box. Crossings of
// that line with the rings, holes included, are collected north (smaller Y) and south of the
// centre. If the centre is outside, the point goes halfway between the two nearest crossings on
// one side, north first: crossings at 100 and 200 with the centre at 300 give 150. Without a
// usable pair it stays at the centre.
MapPoint CFieldObject::InsidePoint() {
  RECT b;
  GetDrawBounds(b);
  // The 64-bit sum matters for large coordinates: 2000000000 + 2100000000 does not fit in 32 bits.
  MapPoint m{static_cast<std::int32_t>((std::int64_t{b.left} + b.right) / 2),
             static_cast<std::int32_t>((std::int64_t{b.top} + b.bottom) / 2)};
  bool inside = Contains(m, false, false);
  std::int64_t a[2] = {-1, -1}, c[2] = {-1, -1};  // two largest north, two smallest south
  auto keep = [](std::int64_t slots[2], std::int64_t y, bool largest) {
    // A negative slot is free, so crossings are expected at Y of 0 or more. Once both slots are
    // taken, a new value replaces the worse one only if it is better.
    for (int i = 0; i < 2; ++i)
      if (slots[i] < 0) {
        slots[i] = y;
        return;
      }
    int worse = largest ? (slots[0] < slots[1] ? 0 : 1) : (slots[0] > slots[1] ? 0 : 1);
    if (largest ? y > slots[worse] : y < slots[worse]) slots[worse] = y;
  };
  size_t at = 0;
  for (std::int16_t size : m_ringSizes) {
    for (int i = 0; i + 1 < size; ++i) {
      MapPoint p0 = m_points[at + i], p1 = m_points[at + i + 1];
      // One end counts as strictly west and the other as on or east of the line, so a corner lying
      // on the line where the outline passes through is counted once, not twice.
      bool crosses = (p0.X < m.X && p1.X >= m.X) || (p1.X < m.X && p0.X >= m.X);
      if (!crosses) continue;
      std::int64_t y = p0.Y;
      if (p0.X != p1.X)
        y = p0.Y + static_cast<std::int64_t>((static_cast<double>(p1.Y) - p0.Y) / (static_cast<double>(p1.X) - p0.X) *
                                             (static_cast<double>(m.X) - p0.X));
      if (y < m.Y)
        keep(a, y, true);
      else
        keep(c, y, false);
    }
    at += size;
  }
  std::int64_t y = m.Y;
  if (inside) {
    if (a[0] >= 0 && c[0] >= 0) y = a[0] + (c[0] - a[0]) / 2;
  } else if (a[0] >= 0 && a[1] >= 0) {
    y = a[0] + (a[1] - a[0]) / 2;
  } else if (c[0] >= 0 && c[1] >= 0) {
    y = c[0] + (c[1] - c[0]) / 2;
  }
  return MapPoint{m.X, static_cast<std::int32_t>(y)};
}

// A highlighted field gets a red outline and the shared highlight brush, one with colour -1 only
// an outline in the background line colour, and others a filled shape with a black outline.
void CFieldObject::Draw(CMapDC& dc, HDC hdc) {
  if (m_points.empty()) return;
  HPEN pen;
  HBRUSH brush = nullptr;
  HGDIOBJ useBrush;
  if (highlighted) {
    pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    useBrush = g_highlightBrush ? static_cast<HGDIOBJ>(g_highlightBrush) : GetStockObject(NULL_BRUSH);
  } else if (GetColor() == static_cast<COLORREF>(-1)) {
    pen = CreatePen(PS_SOLID, 2, GetAppSettings()->m_display.m_BkLineColor);
    useBrush = GetStockObject(NULL_BRUSH);
  } else {
    pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    brush = CreateSolidBrush(GetColor());
    useBrush = brush;
  }
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  HGDIOBJ oldBrush = SelectObject(hdc, useBrush);
  dc.PolyPolygon(hdc, m_points.data(), m_ringSizes.data(), RingCount());
  // The old objects go back into the DC before deletion, as GDI must not delete a selected pen or
  // brush. Only a brush created here is deleted; stock and highlight brushes are not owned.
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
  if (brush) DeleteObject(brush);
}

// Follows the colour rules of Draw but has no highlighted look; a null brush asks for the outline
// alone.
void CFieldObject::Draw3D(CPerspectiveView& view) {
  if (m_points.empty()) return;
  if (GetColor() == static_cast<COLORREF>(-1)) {
    LOGPEN pen{PS_SOLID, POINT{2, 0}, GetAppSettings()->m_display.m_BkLineColor};
    view.SelectBrushAndPen(nullptr, &pen);
  } else {
    LOGPEN pen{PS_SOLID, POINT{1, 0}, RGB(0, 0, 0)};
    LOGBRUSH brush{BS_SOLID, GetColor(), 0};
    view.SelectBrushAndPen(&brush, &pen);
  }
  view.FillPolyPolygon(m_points.data(), m_ringSizes.data(), RingCount(), true);
}

CString FieldAreaText(const CQuantity& area) {
  const double value = area.ConvertTo(GetDefaultAreaUnit()).GetValue();
  CString text;
  text.Format(u"%.2lf %s", value, GetAreaUnitName().GetString());
  return text;
}

void CFieldObject::ShowProperties(CWnd* parent, CLayer* /*layer*/) {
  auto dlg = MakePropertiesDlg(parent, nullptr, recordId, 0);
  if (!dlg) return;
  CString text;
  GetAreaText(text);
  dlg->SetAttribute(Tr(u"#10002701:Area (calc)"), text, -2);
  if (GetCustomAreaText(text)) dlg->SetAttribute(Tr(u"#10002302:Area (calc)"), text, -1);
  FieldRecordRows rows;
  // The order of these tests matters: the hook is called only when it is set and the field has a
  // record, and its rows are shown only if it reports success.
  if (fieldRecordId != kNoFieldRecord && g_fieldLookup && g_fieldLookup(fieldRecordId, rows)) {
    dlg->SetAttribute(Tr(u"#10054387:Field Area"), FieldAreaText(rows.area), -10);
    dlg->SetAttribute(Tr(u"#10054388:Field"), rows.field, -8);
    dlg->SetAttribute(Tr(u"#10054389:Farm"), rows.farm, -7);
    dlg->SetAttribute(Tr(u"#10054390:Client"), rows.client, -6);
  }
  dlg->DoModal();
}

// Adding is offered outside the boundary layer and only while no log runs; removing, history and
// layers belong to the boundary layer, with history limited to a single object.
void CFieldObject::BuildMenu(CMenu& menu, bool multiple, int layerKind) {
  bool boundaryKind = layerKind == kBoundaryLayerKind;
  if (IsAttributeMappingModuleOn()) AddItem(menu, kCmdFieldGridArea, u"#10002702:Grid Area");
  if (multiple) AddItem(menu, kCmdFieldTotalArea, u"#10048787:Total Area");
  if (!boundaryKind && !IsLogRunning()) AddItem(menu, kCmdFieldAddToBoundary, u"#10054391:Add to Field Boundary");
  if (boundaryKind && !multiple && IsFieldRecordsModuleOn())
    AddItem(menu, kCmdFieldHistory, u"#10054392:Field History");
  if (boundaryKind && g_fieldLayersQuery && g_fieldLayersQuery())
    AddItem(menu, kCmdFieldLayers, u"#10054393:Field Layers");
  if (boundaryKind) AddItem(menu, kCmdFieldRemoveFromBoundary, u"#10054394:Remove from Field Boundary");
}

// Total area is shown right here and returns 0. The boundary commands send their code with the
// address of the selection, not a copy, and then ask the caller to clear the selection; unknown
// ids return 0 and send nothing.
int CFieldObject::OnCommand(UINT id, const CMapObjectSelection& selection) {
  int code = 0;
  switch (id) {
    case kCmdFieldGridArea: code = kFieldBoundaryGridArea; break;
    case kCmdFieldAddToBoundary: code = kFieldBoundaryAddObjects; break;
    case kCmdFieldRemoveFromBoundary: code = kFieldBoundaryRemoveObjects; break;
    case kCmdFieldHistory: code = kFieldBoundaryHistory; break;
    case kCmdFieldLayers: code = kFieldBoundaryLayers; break;
    case kCmdFieldTotalArea:
      ShowTotalArea(selection, u"#10048787:Total Area");
      return 0;
    default: return 0;
  }
  CMessageBus::Send(BusFieldBoundary, code, reinterpret_cast<std::intptr_t>(&selection));
  return kCommandClearSelection;
}

void InstallFieldObjects() {
  InstallScope scope("InstallFieldObjects");
  SetObjectKindFactory(kObjectField, [](std::int32_t recordId) -> CMapObject* { return new CFieldObject(recordId); });
}

std::int32_t FieldRecordIdOf(const CMapObject& object) {
  // The cast gives null for objects of other kinds, which then report kNoFieldRecord.
  const auto* field = dynamic_cast<const CFieldObject*>(&object);
  return field ? field->fieldRecordId : kNoFieldRecord;
}
