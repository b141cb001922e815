// The everyday feature kinds: boundary (CAreaObject), path (CLineObject),
// point (CPointObject) and waypoint (CWaypointObject), with their drawing,
// hit tests, Properties rows, context-menu items and commands.
#pragma once

#include <vector>

#include "mapdoc/objects/map_object.h"

// Context-menu command ids.
constexpr UINT kCmdAttributes = 101;
constexpr UINT kCmdDelete = 102;
constexpr UINT kCmdNavigateToPoint = 201;
constexpr UINT kCmdGridArea = 401;
constexpr UINT kCmdBoundaryTotalArea = 402;
constexpr UINT kCmdAddToFieldBoundary = 403;
constexpr UINT kCmdTotalLength = 501;
constexpr UINT kCmdPathTotalArea = 502;

// Bus codes the commands send. The data of the two field-boundary codes is a
// pointer to the CMapObjectSelection; Navigate to Point sends a pointer to
// the point's effective MapPoint.
constexpr int kFieldBoundaryGridArea = 4;    // BusFieldBoundary: sample grid over the selection
constexpr int kFieldBoundaryAddObjects = 7;  // BusFieldBoundary: copy into the field-boundary layer
constexpr int kMapToolNavigateToPoint = 6;   // BusMapTool: navigate to the point

// The objects a command applies to, first selected first.
using CMapObjectSelection = std::vector<CMapObject*>;

// Total Area of a selection: square feet and acres, or square metres and
// hectares when metric, in a message box with the caption.
void ShowTotalArea(const CMapObjectSelection& selection, const char16_t* caption);

// Boundary: a ring that is logged and then closed.
class CAreaObject : public CShapeObject {
 public:
  explicit CAreaObject(std::int32_t recordId) : CShapeObject(recordId) {}

  bool ShowLoggedLine() const override;
  bool ShowOffsetLine() const override;
  int GetType() const override { return kObjectBoundary; }
  bool IsValid() const override { return GetVertexCount() >= 3; }
  void ShowProperties(CWnd* parent, CLayer* layer) override;
  // Non-zero winding; see the comment in the source for `flag`.
  bool Contains(MapPoint p, bool flag, bool outerOnly) override;
  // Closes the ring on its first vertex, fixes the offsets around the
  // closure, orients the walk clockwise and gives the area to repaint.
  void Close(RECT* repaint = nullptr) override;
  double GetWidth() const override;

  void BuildMenu(CMenu& menu, bool multiple);
  int OnCommand(UINT id, const CMapObjectSelection& selection);
  // Takes the closing vertex off again when a stored boundary continues.
  void Reopen();
};

// Path: an open polyline.
class CLineObject : public CShapeObject {
 public:
  explicit CLineObject(std::int32_t recordId) : CShapeObject(recordId) {}

  bool ShowLoggedLine() const override;
  bool ShowOffsetLine() const override;
  int GetType() const override { return kObjectPath; }
  bool IsValid() const override { return GetVertexCount() >= 2; }
  void ShowProperties(CWnd* parent, CLayer* layer) override;
  double GetWidth() const override;

  void BuildMenu(CMenu& menu, bool multiple, int layerKind);
  int OnCommand(UINT id, const CMapObjectSelection& selection);
};

// Point: one vertex drawn as a square of its ground size (a circle for a
// marker point).
class CPointObject : public CMapObject {
 public:
  explicit CPointObject(std::int32_t recordId) : CMapObject(recordId) {}

  bool ShowLoggedLine() const override { return true; }
  bool ShowOffsetLine() const override { return false; }
  MapPoint GetAnchor() override;
  int GetType() const override { return kObjectPoint; }
  CMapVertex* AddVertex(const CMapVertex& vertex) override;
  bool IsValid() const override { return m_vertex.position.X > 0 && m_vertex.position.Y > 0; }
  void Draw(CMapDC& dc, HDC hdc) override;
  void DrawLast(CMapDC& dc, HDC hdc) override { Draw(dc, hdc); }
  // The symbol square filled on the ground (red for a marker).
  void Draw3D(CPerspectiveView& view) override;
  RECT& GetBounds(RECT& out, bool useOffset) override;
  RECT& GetDrawBounds(RECT& out) override { return GetBounds(out, true); }
  double HitDistance(MapPoint p) override;
  void ShowProperties(CWnd* parent, CLayer* layer) override;
  int GetVertexCount() const override { return IsValid() ? 1 : 0; }
  void FirstVertex(bool /*fromEnd*/) override { m_cursor = 0; }
  bool HasVertex() const override { return m_cursor == 0 && IsValid(); }
  void NextVertex() override { ++m_cursor; }
  void PrevVertex() override { --m_cursor; }
  CMapVertex* CurrentVertex() override { return &m_vertex; }
  void MoveBy(std::int32_t dx, std::int32_t dy) override;

  void BuildMenu(CMenu& menu, bool multiple);
  int OnCommand(UINT id, const CMapObjectSelection& selection);
  MapPoint GetPosition() const { return m_vertex.GetPosition(); }
  CMapVertex* GetVertex() { return &m_vertex; }
  void GetAltitudeText(CString& out) const;

  // Half the symbol's ground size in map units.
  std::int32_t SymbolRadius();
  // The map-unit width of five pixels.
  static std::int32_t FivePixels(const CMapDC& dc);

 protected:
  CMapVertex m_vertex;
  std::int32_t m_cursor = 0;
};

// Waypoint: a point drawn as a hollow circle (sample points, waypoint layers).
class CWaypointObject : public CPointObject {
 public:
  explicit CWaypointObject(std::int32_t recordId) : CPointObject(recordId) {}
  int GetType() const override { return kObjectWaypoint; }
  void Draw(CMapDC& dc, HDC hdc) override;
  void DrawLast(CMapDC& dc, HDC hdc) override { Draw(dc, hdc); }
  // The symbol square outlined on the ground.
  void Draw3D(CPerspectiveView& view) override;
};
