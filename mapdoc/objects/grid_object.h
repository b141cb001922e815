// CGridObject: as-applied coverage. Each accepted fix of a rate log becomes a
// vertex; its switch state tells which boom sections were on. The object
// draws as rate points, as a coverage path as wide as the swath, or as the
// strips the sections covered, by the as-applied display type
// (g_logDisplayType, mapdoc/objects/boom_sections.h); its area and length
// follow the same choice.
#pragma once

#include <cstdint>

#include "mapdoc/objects/map_object.h"

class CGridObject : public CShapeObject {
 public:
  explicit CGridObject(std::int32_t recordId) : CShapeObject(recordId) {}

  bool ShowLoggedLine() const override { return true; }
  bool ShowOffsetLine() const override { return false; }
  int GetType() const override { return kObjectAsApplied; }
  // Converts stale section edges to map units at the vertex, then stores it.
  CMapVertex* AddVertex(const CMapVertex& vertex) override;
  bool IsValid() const override { return GetVertexCount() >= 2; }
  void Draw(CMapDC& dc, HDC hdc) override;
  void DrawLast(CMapDC& dc, HDC hdc) override;
  void ShowProperties(CWnd* parent, CLayer* layer) override;
  // Display type 2: metres of segments and square metres of strips that some
  // section covered; other types: the path's length and length × width.
  void GetArea(CQuantity& out, bool useOffset) override;
  void GetLength(CQuantity& out, bool useOffset) override;
  // Display type 2: the implement width; else the as-applied swath width
  // (the user's distance unit).
  double GetWidth() const override;
  void DrawSwathSegment3D(CPerspectiveView& view, MapPoint start, MapPoint startNormal, MapPoint end,
                          MapPoint endNormal, std::int32_t switchState) override;

  // One filled polygon per covered run of the sections in the mask, between
  // two logged positions with their normals.
  static void DrawSections(CMapDC& dc, HDC hdc, MapPoint start, MapPoint startNormal, MapPoint end,
                           MapPoint endNormal, std::int32_t mask);

 private:
  void DrawRatePoint(CMapDC& dc, HDC hdc, const CMapVertex& vertex);
  // Metres of the segments covered by a section, and their covered square metres.
  void SectionMeasures(double& length, double& area);
};

// The strips of the covered runs of a switch state between two logged
// positions, as five-point polygons (at most one per section); their count.
int SectionStrips(MapPoint start, MapPoint startNormal, MapPoint end, MapPoint endNormal, std::int32_t switchState,
                  MapPoint strips[][5]);

// As-applied objects join the layers' object factory (done once).
void InstallGridObjects();
