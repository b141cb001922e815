/*
 * Measures and draws the ground covered by a boom whose sections switch on and off. The global
 * display type picks the branch in nearly every method: 0 draws a square per logged point, 2 works
 * from the section tables, and other values fall back to the plain path of the base class. For
 * sections, the switch state stored at a segment's end vertex is turned into runs of covered
 * intervals, and SectionStrips makes one quad of each run for both the map and the perspective
 * view. The tables are global, so they must be built before sections can be drawn or measured.
 */
#include "mapdoc/objects/grid_object.h"

#include <algorithm>

#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "mapdoc/draw/view_3d.h"
#include "mapdoc/objects/boom_sections.h"
#include "mapdoc/objects/object_services.h"
#include "foundation/text/tr.h"

namespace {

double SegmentMetres(MapPoint a, MapPoint b) { return GetMapProjection()->Distance(a, b, false); }

}  // namespace

// Bit i of a run mask stands for the interval between edge i and edge i + 1. A run is found as its
// lowest set bit s and the first clear bit e above it, and the strip spans edges s to e. With the
// mask 101 in binary, the first pass gives edges 0 to 1 and the second edges 2 to 3, so two strips
// come out.
int SectionStrips(MapPoint start, MapPoint startNormal, MapPoint end, MapPoint endNormal, std::int32_t switchState,
                  MapPoint strips[][5]) {
  // Held by reference, so edges converted by the update below are seen through t.
  const CBoomSectionTables& t = g_sectionTables;
  if (t.sectionCount < 1) return 0;
  // A log read before its boom was set has no vertex added since: its edges
  // are converted at the first strip drawn instead, or every strip would be
  // of no width.
  if (t.edgesStale) UpdateSectionOffsets(start);
  const std::uint32_t mask = SectionMask(switchState);
  // The table is indexed by the switch mask, so a mask beyond its end draws nothing instead of
  // reading past it.
  if (mask >= t.runs.size()) return 0;
  const std::uint32_t runs = t.runs[mask];
  std::uint32_t left = runs;
  int count = 0;
  // The callers' arrays hold kMaxBoomSections strips, which this bound protects.
  while (left && count < kMaxBoomSections) {
    const int s = LowestSetBit(left);
    const int e = LowestSetBit(~runs & (~0u << s));
    // A run without a closing edge in the table ends the search, as its strip would have no right
    // side.
    if (e < 0 || static_cast<std::size_t>(e) >= t.edgeOffsets.size()) break;
    SwathQuad(start, startNormal, end, endNormal, t.edgeOffsets[static_cast<std::size_t>(s)],
              t.edgeOffsets[static_cast<std::size_t>(e)], strips[count++]);
    // Clears bits s to e - 1. For s = 0 and e = 2 the two shifted masks differ in bits 0 and 1, so
    // exactly the finished run goes and the loop moves on.
    left &= ~((~0u << s) ^ (~0u << e));
  }
  return count;
}

CMapVertex* CGridObject::AddVertex(const CMapVertex& vertex) {
  UpdateSectionOffsets(vertex.position);
  return CShapeObject::AddVertex(vertex);
}

// The implement width is held in centimetres: 600 gives 6.0 metres, or about 19.685 feet.
double CGridObject::GetWidth() const {
  if (g_logDisplayType == 2)
    return g_sectionTables.implementWidth * (IsMetric() ? 0.01 : 0.03280839895013123);
  return GetAppSettings()->m_rateLogging.m_CurrentSwathWidth;
}

// Uses whatever pen and brush the caller has selected; Draw and DrawLast hold a SectionStyle for
// this.
void CGridObject::DrawSections(CMapDC& dc, HDC hdc, MapPoint start, MapPoint startNormal, MapPoint end,
                               MapPoint endNormal, std::int32_t mask) {
  MapPoint strips[kMaxBoomSections][5];
  const int n = SectionStrips(start, startNormal, end, endNormal, mask, strips);
  for (int i = 0; i < n; ++i) dc.Polygon(hdc, strips[i], 5);
}

void CGridObject::DrawSwathSegment3D(CPerspectiveView& view, MapPoint start, MapPoint startNormal, MapPoint end,
                                     MapPoint endNormal, std::int32_t switchState) {
  MapPoint strips[kMaxBoomSections][5];
  const int n = SectionStrips(start, startNormal, end, endNormal, switchState, strips);
  for (int i = 0; i < n; ++i) view.FillPolygon(strips[i], 5, true);
}

// The square's colour comes from the layer's legend for this vertex's value, or from the object
// when it has no layer.
void CGridObject::DrawRatePoint(CMapDC& dc, HDC hdc, const CMapVertex& vertex) {
  const COLORREF colour = layer ? layer->GetLegendColour(vertex.legendValue) : GetColor();
  HPEN pen = CreatePen(PS_SOLID, 2, colour);
  HBRUSH brush = CreateSolidBrush(colour);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  HGDIOBJ oldBrush = SelectObject(hdc, brush);
  // The scale is worked out once, at the first point drawn, and reused for the others.
  if (groundScale == 0) ComputeGroundScale(vertex.position);
  const std::int32_t r = TruncToInt32(GetAppSettings()->m_pointDisplay.m_Width * groundScale * 0.5);
  const MapPoint p = vertex.position;
  dc.Rectangle(hdc, p.X - r, p.Y - r, p.X + r, p.Y + r);
  // GDI objects must be deselected before they can be deleted.
  SelectObject(hdc, oldBrush);
  SelectObject(hdc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

namespace {

// The black section pen with a black brush (blue when highlighted), restored on destruction.
class SectionStyle {
 public:
  SectionStyle(HDC hdc, bool highlighted)
      : m_hdc(hdc), m_pen(CreatePen(PS_SOLID, 1, RGB(0, 0, 0))),
        m_brush(CreateSolidBrush(highlighted ? RGB(0, 0, 255) : RGB(0, 0, 0))) {
    m_oldPen = SelectObject(hdc, m_pen);
    m_oldBrush = SelectObject(hdc, m_brush);
  }
  ~SectionStyle() {
    SelectObject(m_hdc, m_oldBrush);
    SelectObject(m_hdc, m_oldPen);
    DeleteObject(m_brush);
    DeleteObject(m_pen);
  }
  // A copy would delete the same pen and brush a second time.
  SectionStyle(const SectionStyle&) = delete;
  SectionStyle& operator=(const SectionStyle&) = delete;

 private:
  HDC m_hdc;
  HPEN m_pen;
  HBRUSH m_brush;
  HGDIOBJ m_oldPen = nullptr, m_oldBrush = nullptr;
};

}  // namespace

void CGridObject::Draw(CMapDC& dc, HDC hdc) {
  if (g_logDisplayType == 0) {
    for (const CMapVertex& v : m_vertices) DrawRatePoint(dc, hdc, v);
    return;
  }
  if (g_logDisplayType == 2) {
    if (m_normals.GetCount() == 0) return;
    SectionStyle style(hdc, highlighted);
    // Positions and normals are paired by index, so the shorter list sets the limit.
    const int segments = std::min(m_vertices.GetCount(), m_normals.GetCount()) - 1;
    for (int i = 0; i < segments; ++i) {
      // While the object is open its last segment is left out, since the newest normal can still
      // change. Four vertices give two drawn segments when open and three when closed.
      if (!m_closed && i + 2 >= m_vertices.GetCount()) break;
      const CMapVertex& next = m_vertices[i + 1];
      DrawSections(dc, hdc, m_vertices[i].position, m_normals[i], next.position, m_normals[i + 1], next.switchState);
    }
    return;
  }
  color = RGB(0, 0, 0);
  CShapeObject::Draw(dc, hdc);
}

void CGridObject::DrawLast(CMapDC& dc, HDC hdc) {
  if (g_logDisplayType == 0) {
    if (m_last) DrawRatePoint(dc, hdc, *m_last);
    return;
  }
  if (g_logDisplayType == 2) {
    // The newest normal is still provisional: the segment before it is drawn.
    const int normals = m_normals.GetCount();
    // Three normals are needed, because the segment drawn starts at index normals - 3.
    if (!m_third || !m_previous || normals < 3) return;
    SectionStyle style(hdc, highlighted);
    DrawSections(dc, hdc, m_third->position, m_normals[normals - 3], m_previous->position, m_normals[normals - 2],
                 m_previous->switchState);
    return;
  }
  // The coverage path has no incremental form here and is redrawn whole.
  Draw(dc, hdc);
}

// A segment takes the covered width of its end vertex and counts towards both sums only if that
// width is above zero. With 400 cm covered, 100 m of travel add 100 m and 400 square metres. The
// last segment of an open object counts here although Draw leaves it out.
void CGridObject::SectionMeasures(double& length, double& area) {
  length = area = 0.0;
  for (int i = 0; i + 1 < m_vertices.GetCount(); ++i) {
    const std::int32_t width = SectionWidth(m_vertices[i + 1].switchState);
    if (width <= 0) continue;
    const double metres = SegmentMetres(m_vertices[i].position, m_vertices[i + 1].position);
    length += metres;
    area += metres * width * 0.01;
  }
}

void CGridObject::GetLength(CQuantity& out, bool useOffset) {
  // The section figures come from logged positions, so useOffset matters only in the other display
  // types.
  if (g_logDisplayType != 2) {
    CShapeObject::GetLength(out, useOffset);
    return;
  }
  double length, area;
  SectionMeasures(length, area);
  out = CQuantity(length, unit_ids::kMeter);
}

void CGridObject::GetArea(CQuantity& out, bool useOffset) {
  if (g_logDisplayType != 2) {
    CShapeObject::GetArea(out, useOffset);
    return;
  }
  double length, area;
  SectionMeasures(length, area);
  out = CQuantity(area, unit_ids::kSquareMeter);
}

void CGridObject::ShowProperties(CWnd* parent, CLayer* owner) {
  auto dlg = MakePropertiesDlg(parent, owner, recordId, 0);
  if (!dlg) return;
  CString text;
  GetLengthText(text, false);
  dlg->SetAttribute(Tr(u"#10002501:Length (calc)"), text, -3);
  GetAreaText(text);
  dlg->SetAttribute(Tr(u"#10002701:Area (calc)"), text, -2);
  if (GetCustomAreaText(text)) dlg->SetAttribute(Tr(u"#10002302:Area (calc)"), text, -1);
  dlg->DoModal();
}

void InstallGridObjects() {
  InstallScope scope("InstallGridObjects");
  // Without this factory a log's as-applied records produce no objects.
  SetObjectKindFactory(kObjectAsApplied, [](std::int32_t recordId) -> CMapObject* { return new CGridObject(recordId); });
}
