/*
 * Keeps what map objects share (highlight brush, change stamps, labels, measures as text, deletion
 * notices) and builds the vertex-list shapes on it. AddVertex is the way in for geometry: it
 * stores the vertex, corrects the normal and offset position of the one before, extends bounds and
 * lengths, and zeroes the areas so that GetArea measures them again. Drawing starts with
 * PrepareDraw, which turns the ground width into pen and map widths; the map width stays behind
 * for GetDrawBounds and HitDistance. HitDistance also reads g_pixelSize, so UpdatePixelSize has to
 * run for the current view first. Pointers to the newest four vertices speed up appending and
 * DrawLast, and must be rebuilt whenever the vertex storage moves.
 */
#include "mapdoc/objects/map_object.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/ui/artwork.h"
#include "foundation/ui/bitmap_image.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/objects/object_services.h"
#include "positioning/coords/coord_system.h"

HBRUSH g_highlightBrush = nullptr;
std::int32_t g_pixelSize = 0;

namespace {

constexpr double kPi = 3.14159265358979323846;

HBITMAP g_highlightBitmap = nullptr;
int g_objectCount = 0;

// The selection pattern: a diagonal hatch of blue on white.
bool HighlightPattern(UINT id, RasterImage& out) {
  // Only the low 16 bits of the id are compared; false tells the caller that this provider does
  // not supply the bitmap.
  if ((id & 0xFFFF) != IDB_HIGHLIGHT_PATTERN) return false;
  out = RasterImage(8, 8, 0xFFFFFF);
  // The hatch repeats every 4 pixels and the tile is 8 wide, so the diagonals run on without a
  // break from one tile to the next.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      if ((x + y) % 4 == 0) out.At(x, y) = 0x0000FF;
  return true;
}

// Counts one user per map object and builds the brush for the first. If the pattern or bitmap
// cannot be made the brush stays null, and the count still rises so that ReleaseHighlightBrush
// balances it.
void AcquireHighlightBrush() {
  if (g_objectCount++ > 0) return;
  // The brush can be made and deleted many times as the count returns to 0, but the provider must
  // be registered only once, hence a flag that outlives the brush.
  static bool registered = false;
  if (!registered) {
    AddBitmapResourceProvider(HighlightPattern);
    registered = true;
  }
  RasterImage pattern;
  if (LoadBitmapResource(IDB_HIGHLIGHT_PATTERN, pattern)) {
    g_highlightBitmap = BitmapFromRaster(pattern);
    if (g_highlightBitmap) g_highlightBrush = CreatePatternBrush(g_highlightBitmap);
  }
}

void ReleaseHighlightBrush() {
  if (--g_objectCount > 0) return;
  if (g_highlightBrush) DeleteObject(g_highlightBrush);
  if (g_highlightBitmap) DeleteObject(g_highlightBitmap);
  // Nulling both handles lets a later first object start afresh and keeps a failed rebuild from
  // leaving a deleted handle in the global.
  g_highlightBrush = nullptr;
  g_highlightBitmap = nullptr;
}

// The unit flag for the projection's offset calls: distances are feet unless the user has metric
// units.
bool Feet() { return !IsMetric(); }

double MapDistance(MapPoint a, MapPoint b) { return GetDisplayCoordSystem()->MapDistance(a, b, false); }

// The polar angle of (dx, -dy) between two map points, differences in 64 bits.
double AngleTo(MapPoint from, MapPoint to) {
  auto clamp32 = [](std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -0x7FFFFFFF, 0x7FFFFFFF));
  };
  // Map Y grows southward, so the Y difference is negated to make angles run counterclockwise from
  // east. The clamp stops at -0x7FFFFFFF so that both differences fit in 32 bits.
  return CPolar(clamp32(std::int64_t{to.X} - from.X), clamp32(-(std::int64_t{to.Y} - from.Y))).m_angle;
}

// A solid pen selected for the lifetime of the guard; when it cannot be
// made the device context's own pen draws.
class PenGuard {
 public:
  PenGuard(HDC hdc, int width, COLORREF color) : m_hdc(hdc), m_pen(CreatePen(PS_SOLID, width, color)) {
    if (m_pen) m_old = SelectObject(hdc, m_pen);
  }
  ~PenGuard() {
    if (!m_pen) return;
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // device context.
    SelectObject(m_hdc, m_old);
    DeleteObject(m_pen);
  }

 private:
  HDC m_hdc;
  HPEN m_pen;
  HGDIOBJ m_old = nullptr;
};

}  // namespace

// ---- CMapObject ----

CMapObject::CMapObject(std::int32_t id) : recordId(id) { AcquireHighlightBrush(); }

// Stamps start at 1, so 0 is never handed out at the start. Relaxed order is enough because the
// stamps only have to differ; they do not publish other data.
std::uint64_t CMapObject::NewMeasureStamp() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

void CMapObject::MeasuresChanged() {
  measureStamp = NewMeasureStamp();
  if (layer) layer->NoteMeasures(this);
}

CMapObject::~CMapObject() {
  // Only the address is recorded. By now the derived parts are already destroyed, so the watches
  // must not look into the object.
  CObjectDeletionWatch::NoteDeleted(this);
  ReleaseHighlightBrush();
}

// ---- CObjectDeletionWatch ----

namespace {
// Head of this thread's chain of watches, linked through outer_. Watches must end in the reverse
// order of their creation, as locals do, because each destructor simply restores the watch it
// found.
thread_local CObjectDeletionWatch* t_innermostWatch = nullptr;
}  // namespace

CObjectDeletionWatch::CObjectDeletionWatch() : outer_(t_innermostWatch) { t_innermostWatch = this; }

CObjectDeletionWatch::~CObjectDeletionWatch() { t_innermostWatch = outer_; }

void CObjectDeletionWatch::NoteDeleted(const CMapObject* object) {
  // Every watch in the chain is told, not just the innermost, since code further out may hold the
  // same pointer in its own list.
  for (CObjectDeletionWatch* watch = t_innermostWatch; watch; watch = watch->outer_) watch->deleted_.push_back(object);
}

bool CObjectDeletionWatch::Prune(std::vector<CMapObject*>& objects) const {
  if (deleted_.empty()) return false;
  // A sorted copy is searched instead of deleted_ itself, so the method stays const and long lists
  // avoid a full scan per object. The pointers are compared but not followed.
  std::vector<const CMapObject*> deleted = deleted_;
  std::sort(deleted.begin(), deleted.end());
  const size_t before = objects.size();
  objects.erase(std::remove_if(objects.begin(), objects.end(),
                               [&deleted](const CMapObject* object) {
                                 return std::binary_search(deleted.begin(), deleted.end(), object);
                               }),
                objects.end());
  return objects.size() != before;
}

int CMapObject::InstanceCount() { return g_objectCount; }

// Goes through the virtual AddVertex, so the kind decides what is stored; the result is null for a
// kind that keeps the base version.
CMapVertex* CMapObject::AddPoint(std::int32_t id, MapPoint point) {
  CMapVertex v;
  v.Reset();
  v.recordId = id;
  v.position = point;
  return AddVertex(v);
}

void CMapObject::MoveAnchor(std::int32_t dx, std::int32_t dy) {
  anchor.X += dx;
  anchor.Y += dy;
}

void CMapObject::DrawLabel(CMapDC& dc, HDC hdc) {
  if (label.IsEmpty()) return;
  MapPoint at = GetAnchor();
  // An X of 0 means that the object has no anchor, so there is nowhere to put the label.
  if (at.X == 0) return;
  POINT p{at.X, at.Y};
  dc.LPtoDPPoint(p);
  int oldMode = SetBkMode(hdc, opaqueLabel ? OPAQUE : TRANSPARENT);
  COLORREF oldText = SetTextColor(hdc, RGB(0, 0, 0));
  COLORREF oldBack = SetBkColor(hdc, RGB(255, 255, 255));
  // The first call only measures the height. The rectangle is one pixel wide, and centring without
  // clipping spreads the text evenly to both sides of the anchor. With a height of 16 and p.y at
  // 100 the text is drawn from 92 to 108.
  RECT measure{p.x, p.y, p.x + 1, p.y};
  int h = ::DrawTextW(hdc, label.GetString(), label.GetLength(), &measure, DT_CALCRECT | DT_NOPREFIX | DT_NOCLIP | DT_CENTER);
  RECT r{p.x, p.y - h / 2, p.x + 1, p.y - h / 2 + h};
  ::DrawTextW(hdc, label.GetString(), label.GetLength(), &r, DT_NOPREFIX | DT_NOCLIP | DT_CENTER);
  SetBkMode(hdc, oldMode);
  SetTextColor(hdc, oldText);
  SetBkColor(hdc, oldBack);
}

void CMapObject::GetArea(CQuantity& out, bool /*useOffset*/) { out = CQuantity(0.0, unit_ids::kAcre); }

void CMapObject::GetLength(CQuantity& out, bool /*useOffset*/) { out = CQuantity(0.0, unit_ids::kFoot); }

void CMapObject::GetAreaText(CString& out) {
  out.Empty();
  CQuantity area;
  GetArea(area, true);
  // Kinds without an area answer 0 and so get an empty text.
  if (area.GetValue() > 0.0) out = area.Format(GetDefaultAreaUnit(), 2);
}

void CMapObject::GetLengthText(CString& out, bool fixedUnit) {
  out.Empty();
  CQuantity length;
  GetLength(length, true);
  if (length.GetValue() <= 0.0) return;
  DWORD unit = fixedUnit ? (IsMetric() ? unit_ids::kMeter : unit_ids::kFoot) : GetDisplayLengthUnit(length);
  out = length.Format(unit, 2);
}

bool CMapObject::GetCustomAreaText(CString& out) {
  out.Empty();
  const CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  // The conversion is the number of square metres in one custom unit. The negated comparison turns
  // away zero, negative values and NaN before the division.
  if (prefs.m_CustName.IsEmpty() || !(prefs.m_CustConversion > 0.0)) return false;
  CQuantity area;
  GetArea(area, true);
  double squareMetres = area.ConvertTo(unit_ids::kSquareMeter).GetValue();
  // With a conversion of 2500, an area of 10000 square metres reads 4.00 followed by the name.
  // Unlike GetAreaText, an area of 0 still gives a text.
  out.Format(u"%.2lf %s", squareMetres / prefs.m_CustConversion, prefs.m_CustName.GetString());
  return !out.IsEmpty();
}

void CMapObject::ComputeGroundScale(MapPoint p) {
  MapPoint moved = p;
  // Moves a copy one ground unit east and takes the X step as the scale at that place.
  GetMapProjection()->OffsetEast(moved, 1.0, Feet());
  groundScale = static_cast<std::int32_t>(std::int64_t{moved.X} - p.X);
}

void UpdatePixelSize(const CMapDC& dc) {
  POINT org = dc.GetViewportOrg(), ext = dc.GetViewportExt();
  POINT centre{org.x + ext.x / 2, org.y + ext.y / 2};
  POINT pixels[2] = {centre, POINT{centre.x + 1, centre.y}};
  MapPoint map[2] = {{0, 0}, {0, 0}};
  // When the conversion fails the previous pixel size stays in use.
  if (!dc.DPtoLP(pixels, 2, map)) return;
  g_pixelSize = static_cast<std::int32_t>(std::int64_t{map[1].X} - map[0].X);
}

// ---- geometry helpers ----

CVector2 VertexDirection(MapPoint a, MapPoint b, MapPoint c) {
  CVector2 u = CVector2::FromPoint(b) - CVector2::FromPoint(a);
  CVector2 v = CVector2::FromPoint(c) - CVector2::FromPoint(b);
  u.Normalize();
  v.Normalize();
  const CVector2 zero{};
  // A zero direction means two of the points coincide. Callers rely on this at the ends of a line:
  // they pass the end vertex twice and get the direction of its only segment.
  if (u == zero) return v;
  if (v == zero) return u;
  if (u == v) return u;
  // On a full reversal the two unit vectors cancel and their sum has no direction, so the
  // perpendicular is taken instead.
  if (v == u.Negated()) return u.Perpendicular();
  CVector2 sum = u + v;
  sum.Normalize();
  return sum;
}

MapPoint VertexNormal(MapPoint a, MapPoint b, MapPoint c) {
  CVector2 d = VertexDirection(a, b, c);
  // Turns the direction by a quarter. Since Y grows southward, travel due east (1, 0) gives (0, 1)
  // scaled by 16384, which points south, to the right of travel.
  return MapPoint{-DoubleToQ14(d.y), DoubleToQ14(d.x)};
}

void SwathQuad(MapPoint s, MapPoint u, MapPoint e, MapPoint w, std::int32_t w1, std::int32_t w2, MapPoint out[5]) {
  auto at = [](MapPoint p, MapPoint n, std::int32_t d) {
    // The product is formed in 64 bits because a normal component of up to 16384 times a distance
    // can exceed 32 bits. A component of 16384 and a distance of 50 give a shift of 50.
    return MapPoint{static_cast<std::int32_t>(p.X + std::int64_t{RoundQ14(std::int64_t{n.X} * d)}),
                    static_cast<std::int32_t>(p.Y + std::int64_t{RoundQ14(std::int64_t{n.Y} * d)})};
  };
  // The corners go round the strip, out at the start and back at the end, so that the outline does
  // not cross itself.
  out[0] = at(s, u, w1);
  out[1] = at(s, u, w2);
  out[2] = at(e, w, w2);
  out[3] = at(e, w, w1);
  out[4] = out[0];
}

MapPoint OffsetAlongBearing(MapPoint p, double distance, double bearing) {
  // Converts a clockwise bearing from north to a counterclockwise angle from east. Bearing 90
  // gives 0, a move due east; bearing 180 gives -90, brought to 270 degrees, a move due south.
  double beta = (90.0 - bearing) * 0.017453292519943295;
  if (beta < 0.0) beta += 2.0 * kPi;
  GetMapProjection()->OffsetEast(p, distance * std::cos(beta), Feet());
  GetMapProjection()->OffsetNorth(p, distance * std::sin(beta), Feet());
  return p;
}

// ---- CShapeObject ----

CShapeObject::CShapeObject(std::int32_t id) : CMapObject(id) {}

CShapeObject::~CShapeObject() {
  m_vertices.RemoveAll();
  m_normals.RemoveAll();
}

// Works from the empty bounds without a special case: a first point (500, 300) gives (500, 300,
// 500, 300). Right and bottom start at 0, so this counts on map coordinates that are not negative.
void CShapeObject::GrowBounds(RECT& r, MapPoint p) {
  r.left = std::min<LONG>(r.left, p.X);
  r.top = std::min<LONG>(r.top, p.Y);
  r.right = std::max<LONG>(r.right, p.X);
  r.bottom = std::max<LONG>(r.bottom, p.Y);
}

MapPoint CShapeObject::GetAnchor() {
  // X of 0 marks an anchor not yet worked out. Computing it runs a vertex walk and moves m_cursor,
  // so do not ask for the anchor in the middle of a walk.
  if (anchor.X == 0) anchor = ComputeAnchor();
  return anchor;
}

CMapVertex* CShapeObject::AddVertex(const CMapVertex& v) {
  if (recordId < 1) recordId = v.recordId;
  if (v.markers != 0) hasMarkers = true;
  GrowBounds(m_bounds, v.position);

  if (m_last) {
    MapPoint l = m_last->position;
    // With the new vertex known, the normal at the one before it becomes final: the mean of its
    // two segments, or the direction of the first segment when there is no earlier vertex. The new
    // vertex then gets a provisional normal from its single segment, replaced on the next call.
    MapPoint atLast = m_previous ? VertexNormal(m_previous->position, l, v.position) : VertexNormal(l, l, v.position);
    if (CNormal* newest = m_normals.Last()) {
      *newest = atLast;
    } else {
      m_normals.Add(atLast);
    }
    m_normals.Add(VertexNormal(l, v.position, v.position));
  }

  if (m_vertices.IsShrunk()) {
    // A compacted object grows again: its newest vertices move.
    m_vertices.Regrow();
    // Must come before the history is shifted below, or the pointers would still name the old
    // storage.
    ResetHistory();
  }
  // Shifted from the oldest on, so that no pointer is overwritten before it has been passed along.
  m_fourth = m_third;
  m_third = m_previous;
  m_previous = m_last;
  m_last = m_vertices.AddTail(v);

  if (v.offsetDistance != 0.0 && v.offsetSide != kOffsetNone) m_hasOffsets = true;
  if (m_hasOffsets) {
    // The vertex before now has both neighbours and is placed at the corner proper; the new one is
    // placed as a line end until its successor arrives. The offset bounds only grow, so they go on
    // covering that earlier placing.
    ComputeOffsetPosition(m_third, m_previous, m_last);
    ComputeOffsetPosition(m_previous, m_last, nullptr);
    GrowBounds(m_offsetBounds, m_last->GetPosition());
    if (m_previous) GrowBounds(m_offsetBounds, m_previous->GetPosition());
  } else {
    m_offsetBounds = m_bounds;
  }
  modified = true;
  if (m_previous) {
    const double logged = MapDistance(m_previous->position, m_last->position);
    m_length += logged;
    const MapPoint from = m_previous->GetPosition(), to = m_last->GetPosition();
    // Without offsets both lines are one: the length is measured once.
    m_offsetLength += from == m_previous->position && to == m_last->position ? logged : MapDistance(from, to);
  }
  // Zero in both areas means not measured; GetArea computes them at the next request.
  m_area = m_offsetArea = 0.0;
  MeasuresChanged();
  return m_last;
}

bool CShapeObject::AddPoints(const MapPoint* points, int count) {
  for (int i = 0; i < count; ++i) {
    CMapVertex v;
    v.Reset();
    v.position = points[i];
    AddVertex(v);
  }
  m_area = m_offsetArea = 0.0;
  return true;
}

void CShapeObject::ComputeOffsetPosition(CMapVertex* prev, CMapVertex* cur, CMapVertex* next) {
  // A lone vertex has no direction of travel, so its offset position is left as it is.
  if (!cur || (!prev && !next)) return;
  const double d = cur->offsetDistance;
  MapPoint p = cur->position;
  auto move = [&p](double east, double north) {
    GetMapProjection()->OffsetEast(p, east, Feet());
    GetMapProjection()->OffsetNorth(p, north, Feet());
  };
  if (d != 0.0 && (cur->offsetSide == kOffsetLeft || cur->offsetSide == kOffsetRight)) {
    double beta, length;
    if (prev && next) {
      double a = AngleTo(cur->position, prev->position);
      double b = AngleTo(cur->position, next->position);
      // Halves the angle between the directions to both neighbours, then picks the side to the
      // right of travel. Heading east and turning north, a is 180 and b is 90 degrees: the mean is
      // 135, and as a is larger half a turn is added, giving 315, southeast.
      beta = (a + b) / 2.0;
      if (a > beta) beta += kPi;
      // Lengthens the move so that the offset line keeps its distance d from both segments: a
      // right-angle turn gives d / cos 45, about 1.41 d. The cosine nears 0 when the path doubles
      // back, so the clamp holds the spike to three times d.
      length = d / std::cos((kPi - std::fabs(a - b)) / 2.0);
      length = std::clamp(length, -3.0 * std::fabs(d), 3.0 * std::fabs(d));
    } else {
      double alpha = prev ? AngleTo(prev->position, cur->position) : AngleTo(cur->position, next->position);
      // A quarter turn clockwise from the direction of travel points right: heading east, 0
      // becomes 270 degrees, south.
      beta = alpha - kPi / 2.0;
      if (beta < 0.0) beta += 2.0 * kPi;
      length = d;
    }
    // The directions above point right, so a left offset goes the opposite way.
    if (cur->offsetSide == kOffsetLeft) length = -length;
    move(length * std::cos(beta), length * std::sin(beta));
  } else if (cur->offsetSide == kOffsetBearing) {
    p = OffsetAlongBearing(p, d, cur->offsetBearing);
  }
  cur->offsetPosition = p;
}

void CShapeObject::ComputeLengths() {
  const double length = m_length, offsetLength = m_offsetLength;
  m_length = m_offsetLength = 0.0;
  for (int i = 0; i + 1 < m_vertices.GetCount(); ++i) {
    const CMapVertex &a = m_vertices[i], &b = m_vertices[i + 1];
    const double logged = MapDistance(a.position, b.position);
    m_length += logged;
    const MapPoint from = a.GetPosition(), to = b.GetPosition();
    m_offsetLength += from == a.position && to == b.position ? logged : MapDistance(from, to);
  }
  // Lengths measured again as they were (an object of one position, whose
  // lengths stay 0, is measured at every ask) change nothing.
  if (m_length != length || m_offsetLength != offsetLength) MeasuresChanged();
}

void CShapeObject::GetLength(CQuantity& out, bool useOffset) {
  // Both lengths at 0 stand for not measured yet.
  if (m_length == 0.0 && m_offsetLength == 0.0 && m_vertices.GetCount() > 0) ComputeLengths();
  out = CQuantity(useOffset ? m_offsetLength : m_length, unit_ids::kMeter);
}

// Sums the cross products of successive corners, using ground distances from the box's left and
// top edges as coordinates. Distances have no sign, so the corner must be the box minimum.
// Starting from the tail closes the ring. A rectangle of 100 by 50 metres sums to 10000 either way
// round, halved to 5000. The list must not be empty, which GetArea ensures.
double CShapeObject::RingArea(bool effective) const {
  const RECT& box = effective ? m_offsetBounds : m_bounds;
  const MapPoint corner{box.left, box.top};
  auto position = [effective](const CMapVertex& v) { return effective ? v.GetPosition() : v.position; };
  auto x = [&](MapPoint q) { return MapDistance(q, MapPoint{corner.X, q.Y}); };
  auto y = [&](MapPoint q) { return MapDistance(q, MapPoint{q.X, corner.Y}); };
  MapPoint prev = position(*m_vertices.GetTail());
  double px = x(prev), py = y(prev);
  double sum = 0.0;
  for (const CMapVertex& v : m_vertices) {
    MapPoint q = position(v);
    double qx = x(q), qy = y(q);
    sum += px * qy - qx * py;
    px = qx, py = qy;
  }
  return std::fabs(sum / 2.0);
}

void CShapeObject::GetArea(CQuantity& out, bool useOffset) {
  if (GetType() != kObjectBoundary) {
    CQuantity length;
    GetLength(length, useOffset);
    double lengthFeet = length.ConvertTo(unit_ids::kFoot).GetValue();
    double widthFeet = IsMetric() ? GetWidth() * mapplane::kMetresToFeet : GetWidth();
    out = CQuantity(lengthFeet * widthFeet, unit_ids::kSquareFoot);
    return;
  }
  if (m_vertices.GetCount() < 3) {
    out = CQuantity(0.0, unit_ids::kSquareFoot);
    return;
  }
  // An open boundary returns before the cache is touched, so nothing measured from a half-drawn
  // ring is kept.
  if (!m_closed) {
    out = CQuantity(0.0, unit_ids::kSquareMeter);
    return;
  }
  if (m_area == 0.0 && m_offsetArea == 0.0) {
    m_area = RingArea(false);
    m_offsetArea = RingArea(true);
  }
  out = CQuantity(useOffset ? m_offsetArea : m_area, unit_ids::kSquareMeter);
}

bool CShapeObject::IsClockwise() {
  if (m_vertices.GetCount() == 0) return m_walkForward;
  const double l = m_bounds.left, t = m_bounds.top;
  MapPoint prev = m_vertices.GetTail()->position;
  double s = 0.0;
  for (const CMapVertex& v : m_vertices) {
    MapPoint q = v.position;
    s += (prev.X - l) * (q.Y - t) - (q.X - l) * (prev.Y - t);
    prev = q;
  }
  // As Y grows southward, a positive sum means clockwise: (0, 0), (10, 0), (10, 10) gives 100. A
  // ring without area gives 0 and is walked backward.
  m_walkForward = s > 0.0;
  return m_walkForward;
}

RECT& CShapeObject::GetBounds(RECT& out, bool useOffset) {
  out = useOffset ? m_offsetBounds : m_bounds;
  return out;
}

std::int32_t CShapeObject::HeadMapWidth(double width) const {
  MapPoint head = m_vertices.GetHead()->position;
  MapPoint moved = head;
  GetMapProjection()->OffsetEast(moved, width, Feet());
  return static_cast<std::int32_t>(std::int64_t{moved.X} - head.X);
}

RECT& CShapeObject::GetDrawBounds(RECT& out) {
  if (IsEmptyObjectBounds(m_bounds)) {
    out = kEmptyObjectBounds;
    return out;
  }
  double w = GetWidth();
  // The map width is derived again only when the ground width differs from the one last seen here.
  if (w != m_width) {
    m_width = w;
    if (m_vertices.GetCount() > 0 && w > 0.0) m_mapWidth = HeadMapWidth(w);
  }
  const bool logged = ShowLoggedLine(), offset = ShowOffsetLine();
  RECT r;
  if (logged && offset)
    r = RECT{std::min(m_bounds.left, m_offsetBounds.left), std::min(m_bounds.top, m_offsetBounds.top),
             std::max(m_bounds.right, m_offsetBounds.right), std::max(m_bounds.bottom, m_offsetBounds.bottom)};
  else
    r = offset ? m_offsetBounds : m_bounds;
  // The half-width margin is added only when all four edges are positive; otherwise the plain
  // bounds of a single line are returned.
  if (r.left > 0 && r.top > 0 && r.right > 0 && r.bottom > 0) {
    LONG half = m_mapWidth / 2;
    r = RECT{r.left - half, r.top - half, r.right + half, r.bottom + half};
    out = r;
  } else {
    GetBounds(out, offset);
  }
  return out;
}

void CShapeObject::PrepareDraw(CMapDC& dc) {
  double width = GetWidth();
  m_penWidth = 0;
  m_mapWidth = 0;
  // HeadMapWidth needs a head vertex, so an empty list leaves here. A pen width of 0 makes GDI
  // draw a line one pixel wide.
  if (!(width > 0.0) || m_vertices.GetCount() == 0) return;
  MapPoint head = m_vertices.GetHead()->position;
  m_mapWidth = HeadMapWidth(width);
  MapPoint points[2] = {head, MapPoint{static_cast<std::int32_t>(head.X + std::int64_t{m_mapWidth}), head.Y}};
  POINT pixels[2];
  dc.LPtoDP(points, 2, pixels);
  m_penWidth = static_cast<std::int32_t>(std::int64_t{pixels[1].x} - pixels[0].x + 1);
}

void CShapeObject::DrawLine(CMapDC& dc, HDC hdc, COLORREF c, bool effective, bool drawLast) {
  PenGuard pen(hdc, m_penWidth, c);
  dc.PolylineList(hdc, m_vertices, effective, drawLast);
}

void CShapeObject::DrawPoints(CMapDC& dc, HDC hdc, COLORREF c, const MapPoint* points, int count) {
  PenGuard pen(hdc, m_penWidth, c);
  dc.Polyline(hdc, points, count);
}

void CShapeObject::DrawMarker(CMapDC& dc, HDC hdc, const CMapVertex& vertex) {
  CPointObject marker(-1);
  // A temporary point object draws the marker. It counts as a highlight brush user for that time,
  // but the shape already holds the brush, so nothing is rebuilt.
  marker.AddVertex(vertex);
  marker.Draw(dc, hdc);
}

void CShapeObject::ChooseLines(bool& logged, bool& offset, COLORREF& loggedColor) const {
  logged = ShowLoggedLine();
  offset = ShowOffsetLine();
  loggedColor = GetColor();
  // Without offsets the two lines coincide: one line, at the logged
  // positions, in the offset colour when the offset line was asked for.
  if (!m_hasOffsets && offset) {
    logged = true;
    offset = false;
    loggedColor = GetOffsetColor();
  }
}

void CShapeObject::Draw(CMapDC& dc, HDC hdc) {
  PrepareDraw(dc);
  bool logged, offset;
  COLORREF loggedColor;
  ChooseLines(logged, offset, loggedColor);
  if (logged) DrawLine(dc, hdc, loggedColor, false, true);
  // While the shape is open its newest offset position is provisional, so drawLast is passed as
  // false until it is closed.
  if (offset) DrawLine(dc, hdc, GetOffsetColor(), true, m_closed);
  if (hasMarkers)
    for (const CMapVertex& v : m_vertices)
      if (v.markers != 0) DrawMarker(dc, hdc, v);
}

// Draws just the end of the line after a vertex was added. Up to three logged points are taken, so
// the join with the segment before is redrawn too.
void CShapeObject::DrawLast(CMapDC& dc, HDC hdc) {
  PrepareDraw(dc);
  bool logged, offset;
  COLORREF loggedColor;
  ChooseLines(logged, offset, loggedColor);
  if (logged && m_previous) {
    MapPoint pts[3];
    int n = 0;
    if (m_third) pts[n++] = m_third->position;
    pts[n++] = m_previous->position;
    pts[n++] = m_last->position;
    DrawPoints(dc, hdc, loggedColor, pts, n);
  }
  // The offset line runs one vertex behind: the position of m_previous became final with the
  // newest vertex, while that of m_last may still change.
  if (offset && m_third) {
    MapPoint pts[3];
    int n = 0;
    if (m_fourth) pts[n++] = m_fourth->GetPosition();
    pts[n++] = m_third->GetPosition();
    pts[n++] = m_previous->GetPosition();
    DrawPoints(dc, hdc, GetOffsetColor(), pts, n);
  }
  if (hasMarkers)
    for (const CMapVertex* v : {m_fourth, m_third, m_previous, m_last})
      if (v && v->markers != 0) DrawMarker(dc, hdc, *v);
}

void CShapeObject::Draw3D(CPerspectiveView& view) {
  if (m_vertices.GetCount() == 0 || m_normals.GetCount() == 0) return;
  const double width = GetWidth();
  m_mapWidth = width > 0.0 ? GroundDistanceToMapUnits(width, Feet(), m_vertices.GetHead()->position) : 0;
  LOGPEN pen{PS_SOLID, POINT{1, 0}, RGB(0, 0, 0)};
  LOGBRUSH brush{BS_SOLID, color, 0};
  view.SelectBrushAndPen(GetAppSettings()->m_display.m_3DFilled ? &brush : nullptr, &pen);
  // With 5 vertices an open object draws segments 0 to 2 and a closed one 0 to 3.
  const int segments = std::min(m_vertices.GetCount(), m_normals.GetCount()) - 1;
  for (int i = 0; i < segments; ++i) {
    // The newest normal of an open object is still provisional.
    if (!m_closed && i + 2 >= m_vertices.GetCount()) break;
    const CMapVertex& next = m_vertices[i + 1];
    DrawSwathSegment3D(view, m_vertices[i].position, m_normals[i], next.position, m_normals[i + 1], next.switchState);
  }
}

void CShapeObject::DrawSwathSegment3D(CPerspectiveView& view, MapPoint start, MapPoint startNormal, MapPoint end,
                                      MapPoint endNormal, std::int32_t /*switchState*/) {
  MapPoint quad[5];
  // Taking the remainder for the right side keeps odd widths whole: 41 becomes 20 on one side and
  // 21 on the other.
  SwathQuad(start, startNormal, end, endNormal, -(m_mapWidth / 2), m_mapWidth - m_mapWidth / 2, quad);
  view.FillPolygon(quad, 5, true);
}

double CShapeObject::HitDistance(MapPoint p) {
  if (m_vertices.GetCount() < 2) return kNoHit;
  // The reach is half the drawn width, but at least 10 screen pixels, so that thin lines can still
  // be picked.
  const double t = std::max(m_mapWidth / 2.0, 10.0 * g_pixelSize);
  const bool logged = ShowLoggedLine();
  double best = kNoHit, endBest = kNoHit;
  bool along = false;
  for (int i = 0; i + 1 < m_vertices.GetCount(); ++i) {
    const CMapVertex &from = m_vertices[i], &to = m_vertices[i + 1];
    MapPoint a = logged ? from.position : from.GetPosition();
    MapPoint b = logged ? to.position : to.GetPosition();
    double vx = double(b.X) - a.X, vy = double(b.Y) - a.Y;
    double len = std::sqrt(vx * vx + vy * vy);
    // Repeated positions have no direction and would divide by zero.
    if (!(len > 0.0)) continue;
    double px = double(p.X) - a.X, py = double(p.Y) - a.Y;
    // The cross product over the length is the distance from the line, and the dot product over it
    // the position along the segment. From (0, 0) to (100, 0), the point (30, 4) gives perp 4 and
    // s 30. A hit beside a segment takes precedence over one beyond an end.
    double perp = std::fabs(vy * px - vx * py) / len;
    double s = (vx * px + vy * py) / len;
    if (perp > t) continue;
    if (s >= 0.0 && s < len) {
      if (perp <= best) best = perp, along = true;
    } else if (s >= -t && s < len + t) {
      if (perp <= endBest) endBest = s < 0.0 ? -s : s - len;
    }
  }
  return along ? best : endBest;
}

void CShapeObject::FirstVertex(bool fromEnd) {
  // On an empty list this gives 0 or -1, and HasVertex rejects both.
  m_cursor = (m_walkForward && !fromEnd) ? 0 : m_vertices.GetCount() - 1;
}

// Once the walk has left the list it stays out, as a null link would.
void CShapeObject::NextVertex() {
  if (HasVertex()) m_cursor = m_walkForward ? m_cursor + 1 : m_cursor - 1;
}

void CShapeObject::PrevVertex() {
  if (HasVertex()) m_cursor = m_walkForward ? m_cursor - 1 : m_cursor + 1;
}

void CShapeObject::MoveBy(std::int32_t dx, std::int32_t dy) {
  auto moved = [dx, dy](MapPoint p) { return MapPoint{p.X + dx, p.Y + dy}; };
  for (CMapVertex& v : m_vertices) {
    // Read before the logged position changes, so that both positions shift by the same step. The
    // anchor is moved separately by MoveAnchor.
    MapPoint effective = v.GetPosition();
    v.position = moved(v.position);
    v.offsetPosition = moved(effective);
  }
  // Empty bounds keep their empty form.
  if (!IsEmptyObjectBounds(m_bounds)) OffsetRect(&m_bounds, dx, dy);
  if (!IsEmptyObjectBounds(m_offsetBounds)) OffsetRect(&m_offsetBounds, dx, dy);
}

// Takes the vertex halfway along the walk: with 5 vertices, two steps lead to the third. An empty
// shape answers (0, 0), which GetAnchor and DrawLabel treat as no anchor.
MapPoint CShapeObject::ComputeAnchor() {
  int n = GetVertexCount();
  FirstVertex(false);
  for (int i = 0; i < n / 2 && HasVertex(); ++i) NextVertex();
  if (!HasVertex()) FirstVertex(false);
  CMapVertex* v = CurrentVertex();
  return v ? v->position : MapPoint{0, 0};
}

void CShapeObject::Close(RECT* /*repaint*/) {
  m_closed = true;
  MeasuresChanged();
}

void CShapeObject::Compact() {
  // Vertex pointers obtained earlier, such as those AddVertex returned, must not be used after
  // this.
  m_vertices.ShrinkToFit();
  m_normals.ShrinkToFit();
  ResetHistory();  // the newest vertices may have moved
  MeasuresChanged();
}

void CShapeObject::SetHasOffsets(bool on) {
  m_hasOffsets = on;
  // Extends the offset bounds to the present positions; switching offsets off does not shrink
  // them.
  for (const CMapVertex& v : m_vertices) GrowBounds(m_offsetBounds, v.GetPosition());
  MeasuresChanged();
}

COLORREF CShapeObject::GetColor() const {
  // Just one line shows the highlight: when a separate offset line is drawn it turns blue and the
  // logged line keeps its own colour.
  if (highlighted) return (ShowOffsetLine() && m_hasOffsets) ? color : RGB(0, 0, 255);
  return color;
}

COLORREF CShapeObject::GetOffsetColor() const { return highlighted ? RGB(0, 0, 255) : m_offsetColor; }

void CShapeObject::ResetHistory() {
  const int n = m_vertices.GetCount();
  // Missing vertices become null: with 2 stored, m_last and m_previous are set and the other two
  // are null.
  auto at = [this, n](int back) { return n > back ? &m_vertices[n - 1 - back] : nullptr; };
  m_last = at(0);
  m_previous = at(1);
  m_third = at(2);
  m_fourth = at(3);
}
