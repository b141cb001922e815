// Helpers of the map document's tests: vertices and shapes built from map
// points, and the recorded drawing calls of one kind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mapdoc/objects/map_object.h"
#include "platform/gdi/gdi.h"

namespace mapdoc_test {

inline CMapVertex Vertex(MapPoint p, double offset = 0.0, int side = kOffsetNone) {
  CMapVertex v;
  v.position = p;
  v.offsetDistance = offset;
  v.offsetSide = side;
  return v;
}

// An object of the kind with one vertex per point, each with the offset.
template <class Kind>
std::unique_ptr<Kind> Make(const std::vector<MapPoint>& points, double offset = 0.0, int side = kOffsetNone) {
  auto object = std::make_unique<Kind>(0);
  for (MapPoint p : points) object->AddVertex(Vertex(p, offset, side));
  return object;
}

// The recorded calls of one name, in order. Polyline and Polygon record their
// point count first; it stays as args[0].
inline std::vector<platform::GdiCall> CallsNamed(HDC hdc, const std::string& name) {
  std::vector<platform::GdiCall> out;
  for (const platform::GdiCall& c : platform::RecordedCalls(hdc))
    if (c.name == name) out.push_back(c);
  return out;
}

}  // namespace mapdoc_test
