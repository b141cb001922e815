// Map objects: every drawable feature of a map layer (boundary, path, point,
// waypoint, field polygon, as-applied swath) derives from CMapObject; the
// vertex-list kinds (boundary, path, as-applied) from CShapeObject, which
// keeps the vertices with their offset positions, unit normals, lengths,
// areas and bounds, draws them through CMapDC and hit-tests them.
//
// Lengths are metres and areas square metres on the ground, measured through
// the display coordinate system. Ground widths and offsets are in the user's
// distance unit (metres when IsMetric, else feet).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/records/quantity.h"
#include "mapdoc/draw/map_dc.h"
#include "mapdoc/draw/map_geometry.h"
#include "mapdoc/draw/map_vertex.h"
#include "platform/cstring.h"
#include "platform/gdi/gdi.h"

class CLayer;
class CMenu;
class CObjectLayer;
class CPerspectiveView;
class CWnd;

// Type codes; layers and logs combine them as bit masks.
enum MapObjectType : int {
  kObjectBoundary = 1,
  kObjectPath = 2,
  kObjectPoint = 4,
  kObjectField = 8,
  kObjectAsApplied = 16,
  kObjectWaypoint = 32,
};
constexpr int kPointKindsMask = kObjectPoint | kObjectWaypoint;

// The empty bounds of an object: (0x7FFFFFFF, 0x7FFFFFFF, 0, 0).
constexpr RECT kEmptyObjectBounds{0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
inline bool IsEmptyObjectBounds(const RECT& r) { return r.left == 0x7FFFFFFF; }

// What a context-menu command asks of the layer (OR-ed over the selection).
constexpr int kCommandClearSelection = 1;
constexpr int kCommandEditAttributes = 2;
constexpr int kCommandDeleteSelection = 4;

// "Never hit".
constexpr double kNoHit = 1e99;

// The bitmap resource of the selection pattern.
constexpr UINT IDB_HIGHLIGHT_PATTERN = 1059;

// The pattern brush that highlighted objects fill with, shared by every map
// object: made with the first object, deleted with the last.
extern HBRUSH g_highlightBrush;
// The map-unit width of one screen pixel, set by UpdatePixelSize before a
// layer draws.
extern std::int32_t g_pixelSize;

class CMapObject {
 public:
  explicit CMapObject(std::int32_t recordId);
  CMapObject(const CMapObject&) = delete;
  CMapObject& operator=(const CMapObject&) = delete;

  // ---- virtual operations ----
  virtual bool ShowLoggedLine() const = 0;
  virtual bool ShowOffsetLine() const = 0;
  virtual MapPoint GetAnchor() { return anchor; }
  virtual ~CMapObject();
  virtual bool IsBefore(const CMapObject* /*other*/) const { return false; }
  // Kinds drawn in order of size answer their size here (larger first); an
  // object that answers is before another exactly when that one answers a
  // smaller size. False for kinds drawn in the order they came.
  virtual bool GetDrawOrderKey(double& /*key*/) const { return false; }
  virtual int GetType() const = 0;
  // The stored copy, or null when nothing was stored.
  virtual CMapVertex* AddVertex(const CMapVertex& /*vertex*/) { return nullptr; }
  virtual CMapVertex* AddPoint(std::int32_t recordId, MapPoint point);
  virtual bool AddPoints(const MapPoint* /*points*/, int /*count*/) { return false; }
  virtual bool IsValid() const { return false; }
  virtual void Draw(CMapDC& /*dc*/, HDC /*hdc*/) {}
  virtual void DrawLast(CMapDC& /*dc*/, HDC /*hdc*/) {}
  virtual void DrawLabel(CMapDC& dc, HDC hdc);
  // The object's ground geometry in the perspective view.
  virtual void Draw3D(CPerspectiveView& /*view*/) {}
  virtual RECT& GetBounds(RECT& out, bool useOffset) = 0;
  virtual RECT& GetDrawBounds(RECT& out) = 0;
  virtual void SetHighlight(bool on) { highlighted = on; }
  virtual bool IsHighlighted() const { return highlighted; }
  virtual double HitDistance(MapPoint /*p*/) { return kNoHit; }
  virtual void ShowProperties(CWnd* /*parent*/, CLayer* /*layer*/) {}
  virtual bool Contains(MapPoint /*p*/, bool /*flag*/, bool /*outerOnly*/) { return false; }
  virtual int GetVertexCount() const = 0;
  virtual void FirstVertex(bool fromEnd) = 0;
  virtual bool HasVertex() const = 0;
  virtual void NextVertex() = 0;
  virtual void PrevVertex() = 0;
  virtual CMapVertex* CurrentVertex() = 0;
  virtual void MoveBy(std::int32_t dx, std::int32_t dy) = 0;
  virtual void MoveAnchor(std::int32_t dx, std::int32_t dy);
  virtual CMapVertex* GetPreviousVertex() { return nullptr; }
  // Completes the geometry; a boundary gives the area to repaint when asked.
  virtual void Close(RECT* /*repaint*/ = nullptr) {}
  // Gives back the storage that an object no longer growing does not use
  // (a pass that ended, an object read whole from a file); adding to it
  // later still works.
  virtual void Compact() {}
  virtual void GetArea(CQuantity& out, bool useOffset);
  virtual void GetLength(CQuantity& out, bool useOffset);
  virtual void GetAreaText(CString& out);
  virtual void GetLengthText(CString& out, bool fixedUnit);
  virtual bool GetCustomAreaText(CString& out);
  virtual void SetOffsetColor(COLORREF /*color*/) {}
  virtual void SetHasOffsets(bool /*on*/) {}
  virtual COLORREF GetColor() const { return color; }

  // ---- non-virtual ----
  void SetName(const CString& text, bool opaque) { label = text, opaqueLabel = opaque; }
  void SetPoint(MapPoint point) { anchor = point; }
  void SetColor(COLORREF c, bool fromLegend) { color = c, legendColored = fromLegend; }
  // Map units per metre (per foot unless metric) east of the point.
  void ComputeGroundScale(MapPoint p);

  // The context menu shared by every kind and its commands; the flags tell the
  // layer what to do (kCommand*).
  void BuildMenu(CMenu& menu, bool multiple, int layerKind);
  int OnCommand(UINT id);

  CString label;
  bool opaqueLabel = true;
  MapPoint anchor{0, 0};
  COLORREF color = 0xC0C0C0;
  bool legendColored = false;
  double legendValues[2] = {0.0, 0.0};
  // The layer that holds the object (null while none does).
  CObjectLayer* layer = nullptr;
  // Unique to this object in its present measures (what its length, area
  // and validity come from): a new one is taken at every change of them.
  std::uint64_t measureStamp = NewMeasureStamp();
  // Takes a new stamp and tells the object's layer (CObjectLayer::NoteMeasures).
  void MeasuresChanged();
  static std::uint64_t NewMeasureStamp();
  std::int32_t recordId;
  bool modified = false;
  bool highlighted = false;
  bool hasMarkers = false;
  std::int32_t regionId = 0;
  std::int32_t groundScale = 0;
  bool drawn = true;
  bool visible = true;

  // Live map objects (the highlight brush's users).
  static int InstanceCount();
};

// Notes the map objects deleted on this thread while it lives, so that code
// that holds object pointers across a call that may delete some of them (a
// command handler, a message box's loop) drops those and uses none of them.
// Watches nest.
class CObjectDeletionWatch {
 public:
  CObjectDeletionWatch();
  ~CObjectDeletionWatch();
  CObjectDeletionWatch(const CObjectDeletionWatch&) = delete;
  CObjectDeletionWatch& operator=(const CObjectDeletionWatch&) = delete;

  // Takes the objects deleted so far out of the list (an address that a new
  // object took since names the deleted one there); true when any went.
  bool Prune(std::vector<CMapObject*>& objects) const;
  // Called by every object's destructor.
  static void NoteDeleted(const CMapObject* object);

 private:
  CObjectDeletionWatch* outer_;
  std::vector<const CMapObject*> deleted_;
};

// The map-unit width of one pixel at the viewport's centre, into g_pixelSize.
void UpdatePixelSize(const CMapDC& dc);

// The direction at B between A → B and B → C (unit vectors; zero stays zero).
CVector2 VertexDirection(MapPoint a, MapPoint b, MapPoint c);
// The unit normal at B in 14-bit fixed point, to the right of travel.
MapPoint VertexNormal(MapPoint a, MapPoint b, MapPoint c);
// The five corners of the strip from S (normal U) to E (normal W) between
// the distances w1 and w2 (map units) along the normals; the last repeats the first.
void SwathQuad(MapPoint s, MapPoint u, MapPoint e, MapPoint w, std::int32_t w1, std::int32_t w2, MapPoint out[5]);

// The point moved by the distance (the user's distance unit) along a compass
// bearing in degrees.
MapPoint OffsetAlongBearing(MapPoint p, double distance, double bearing);

class CShapeObject : public CMapObject {
 public:
  explicit CShapeObject(std::int32_t recordId);
  ~CShapeObject() override;

  // ---- further virtual operations ----
  // Ground width of the line or swath in the user's distance unit.
  virtual double GetWidth() const = 0;
  // The strip of one segment in the perspective view: the map width
  // centred on the segment.
  virtual void DrawSwathSegment3D(CPerspectiveView& view, MapPoint start, MapPoint startNormal, MapPoint end,
                                  MapPoint endNormal, std::int32_t switchState);
  virtual COLORREF GetOffsetColor() const;

  // ---- base slots ----
  MapPoint GetAnchor() override;
  CMapVertex* AddVertex(const CMapVertex& vertex) override;
  bool AddPoints(const MapPoint* points, int count) override;
  void Draw(CMapDC& dc, HDC hdc) override;
  void DrawLast(CMapDC& dc, HDC hdc) override;
  // Swath strips of every segment but the newest of an open object.
  void Draw3D(CPerspectiveView& view) override;
  RECT& GetBounds(RECT& out, bool useOffset) override;
  RECT& GetDrawBounds(RECT& out) override;
  double HitDistance(MapPoint p) override;
  int GetVertexCount() const override { return m_vertices.GetCount(); }
  void FirstVertex(bool fromEnd) override;
  bool HasVertex() const override { return m_cursor >= 0 && m_cursor < m_vertices.GetCount(); }
  void NextVertex() override;
  void PrevVertex() override;
  CMapVertex* CurrentVertex() override { return HasVertex() ? &m_vertices[m_cursor] : nullptr; }
  void MoveBy(std::int32_t dx, std::int32_t dy) override;
  CMapVertex* GetPreviousVertex() override { return m_previous; }
  void Close(RECT* repaint = nullptr) override;
  void Compact() override;
  void GetArea(CQuantity& out, bool useOffset) override;
  void GetLength(CQuantity& out, bool useOffset) override;
  void SetOffsetColor(COLORREF c) override { m_offsetColor = c; }
  void SetHasOffsets(bool on) override;
  COLORREF GetColor() const override;

  // ---- helpers of the kinds ----
  // Moves cur by its offset (left/right of travel between its neighbours, or
  // along a bearing); a vertex without an offset gets its own position.
  void ComputeOffsetPosition(CMapVertex* prev, CMapVertex* cur, CMapVertex* next);
  // Pen and map widths for the current view.
  void PrepareDraw(CMapDC& dc);
  MapPoint ComputeAnchor();
  // Sets the walk direction so that walks give a clockwise ring; true when
  // the logged ring runs clockwise on the north-up map.
  bool IsClockwise();

  const CVertexList& GetVertexList() const { return m_vertices; }
  const CNormalList& GetNormals() const { return m_normals; }
  bool IsClosed() const { return m_closed; }
  bool HasOffsets() const { return m_hasOffsets; }
  bool IsWalkForward() const { return m_walkForward; }
  std::int32_t GetPenWidth() const { return m_penWidth; }
  std::int32_t GetMapWidth() const { return m_mapWidth; }
  CMapVertex* GetLastVertex() { return m_last; }

 protected:
  // The map-unit x step of a ground width east of the head vertex.
  std::int32_t HeadMapWidth(double width) const;
  // Which lines to draw, and the colour of the logged one.
  void ChooseLines(bool& logged, bool& offset, COLORREF& loggedColor) const;
  void DrawLine(CMapDC& dc, HDC hdc, COLORREF c, bool effective, bool drawLast);
  void DrawPoints(CMapDC& dc, HDC hdc, COLORREF c, const MapPoint* points, int count);
  void DrawMarker(CMapDC& dc, HDC hdc, const CMapVertex& vertex);
  // Recomputes both cached lengths by walking the list.
  void ComputeLengths();
  // Rebuilds the newest-four history from the tail.
  void ResetHistory();
  static void GrowBounds(RECT& r, MapPoint p);
  double RingArea(bool effective) const;

  int m_cursor = -1;  // index of the walk's current vertex; outside the list when done
  bool m_walkForward = true;
  COLORREF m_offsetColor = 0;
  CVertexList m_vertices;
  // The newest four vertices (stored vertices keep their addresses).
  CMapVertex* m_last = nullptr;
  CMapVertex* m_previous = nullptr;
  CMapVertex* m_third = nullptr;
  CMapVertex* m_fourth = nullptr;
  CNormalList m_normals;  // Q14 unit normals, one per vertex from the second on
  bool m_closed = false;
  bool m_hasOffsets = false;
  RECT m_bounds = kEmptyObjectBounds;
  RECT m_offsetBounds = kEmptyObjectBounds;
  double m_length = 0.0;
  double m_offsetLength = 0.0;
  double m_area = 0.0;
  double m_offsetArea = 0.0;
  std::int32_t m_penWidth = 0;
  double m_width = 0.0;
  std::int32_t m_mapWidth = 0;
};
