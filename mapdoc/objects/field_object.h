// CFieldObject: a polygon with holes. The fields of the project's
// field-boundary layer and every polygon read from a polygon shapefile.
//
// The geometry is one array of map points cut into rings: the first ring is
// the outer boundary, every further ring a hole. Areas are planar ring areas
// scaled to metres by the ground size of the outer ring's box.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "mapdoc/objects/map_features.h"

// Context-menu commands of field objects.
constexpr UINT kCmdFieldGridArea = 301;
constexpr UINT kCmdFieldTotalArea = 302;
constexpr UINT kCmdFieldAddToBoundary = 303;
constexpr UINT kCmdFieldRemoveFromBoundary = 304;
constexpr UINT kCmdFieldHistory = 305;
constexpr UINT kCmdFieldLayers = 306;

// Bus codes of BusFieldBoundary that only field objects send.
constexpr int kFieldBoundaryRemoveObjects = 8;
constexpr int kFieldBoundaryHistory = 9;
constexpr int kFieldBoundaryLayers = 10;

// "No field record".
constexpr std::int32_t kNoFieldRecord = static_cast<std::int32_t>(0x80000000u);
// The rate of a prescription zone whose cell is blank (and a layer's default
// rate where it has none): no target, whatever the map rate adjustment.
constexpr double kNoZoneRate = -1.0;

// Rings are counted in 16 bits.
constexpr int kMaxRingPoints = 32767;

class CFieldObject : public CMapObject {
 public:
  explicit CFieldObject(std::int32_t recordId) : CMapObject(recordId) {}

  bool ShowLoggedLine() const override { return true; }
  bool ShowOffsetLine() const override { return false; }
  MapPoint GetAnchor() override;
  // A field with the larger outer ring comes first, so a small field inside
  // a large one is drawn over it and hit first.
  bool IsBefore(const CMapObject* other) const override;
  bool GetDrawOrderKey(double& key) const override {
    key = m_outerArea;
    return true;
  }
  int GetType() const override { return kObjectField; }
  // Appends a ring (the first is the outer boundary, later ones holes).
  bool AddPoints(const MapPoint* points, int count) override;
  bool IsValid() const override { return PointCount() >= 3; }
  void Draw(CMapDC& dc, HDC hdc) override;
  void Draw3D(CPerspectiveView& view) override;
  RECT& GetBounds(RECT& out, bool useOffset) override;
  RECT& GetDrawBounds(RECT& out) override { return GetBounds(out, false); }
  double HitDistance(MapPoint p) override { return Contains(p, false, false) ? 1.0 : kNoHit; }
  void ShowProperties(CWnd* parent, CLayer* layer) override;
  bool Contains(MapPoint p, bool flag, bool outerOnly) override;
  int GetVertexCount() const override { return PointCount(); }
  void FirstVertex(bool fromEnd) override { m_walk = fromEnd ? PointCount() - 1 : 0; }
  bool HasVertex() const override { return m_walk >= 0 && m_walk < PointCount(); }
  void NextVertex() override { ++m_walk; }
  void PrevVertex() override { --m_walk; }
  CMapVertex* CurrentVertex() override;
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  void GetArea(CQuantity& out, bool useOffset) override;

  // One ring from the effective positions of the source's vertex walk.
  bool SetFromObject(CMapObject* source);
  // The source's rings, each closed on its first point.
  bool CopyFrom(const CFieldObject& source);
  void BuildMenu(CMenu& menu, bool multiple, int layerKind);
  int OnCommand(UINT id, const CMapObjectSelection& selection);

  // Planar area of a ring in square map units; 0 below 4 points.
  static double RingArea(const MapPoint* points, int count);

  int PointCount() const { return static_cast<int>(m_points.size()); }
  int RingCount() const { return static_cast<int>(m_ringSizes.size()); }
  const std::vector<MapPoint>& Points() const { return m_points; }
  const std::vector<std::int16_t>& RingSizes() const { return m_ringSizes; }
  double OuterPlanarArea() const { return m_outerArea; }

  std::int32_t fieldRecordId = kNoFieldRecord;
  // A zone's rate per product; kNoZoneRate where its cell holds no number.
  double rateValues[2] = {kNoZoneRate, kNoZoneRate};

 private:
  void Invalidate() { m_bounds = RECT{0, 0, 0, 0}, m_areaCache = 0.0, m_anchorSet = false; }
  MapPoint InsidePoint();

  std::vector<MapPoint> m_points;
  std::vector<std::int16_t> m_ringSizes;
  RECT m_bounds{0, 0, 0, 0};
  double m_areaCache = 0.0;
  double m_netArea = 0.0;
  double m_outerArea = 0.0;
  int m_walk = 0;
  CMapVertex m_walkVertex;
  bool m_anchorSet = false;
};

// Field objects join the layers' object factory (done once).
void InstallFieldObjects();
// The field record id of a field object; kNoFieldRecord for any other object.
std::int32_t FieldRecordIdOf(const CMapObject& object);

// What the field object shows of the project's field record: its stored area
// (a value in its own unit, shown converted to the user's area unit), name,
// farm and client. Without it only the area rows are shown.
struct FieldRecordRows {
  CQuantity area;
  CString field, farm, client;
};
// The Field Area row's text: the stored area in the user's area unit, "%.2lf %s".
CString FieldAreaText(const CQuantity& area);
using FieldRecordLookup = std::function<bool(std::int32_t fieldRecordId, FieldRecordRows& rows)>;
void SetFieldRecordLookup(FieldRecordLookup lookup);
const FieldRecordLookup& GetFieldRecordLookup();
// Whether the project has a field-layers list (the Field Layers item).
void SetFieldLayersQuery(std::function<bool()> query);
const std::function<bool()>& GetFieldLayersQuery();
