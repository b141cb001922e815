// Cutting a field boundary to one cell of a sampling grid: the boundary's
// ring is clipped by the cell's four edges in turn (Sutherland-Hodgman in
// integer map units), and each result is cleaned of nearly straight vertices
// and spikes. A crossing within two map units of a cell corner becomes the
// corner itself, so a cell wholly inside the field gives exactly its corners.
#pragma once

#include "mapdoc/draw/map_geometry.h"
#include "positioning/coords/map_projection.h"

// True when p lies on the inner side of the edge a -> b, or on its line.
bool IsInsideEdge(MapPoint p, MapPoint a, MapPoint b);
// Where the segment s1 -> s2 crosses the line of the edge a -> b, rounded to
// map units and snapped to a or b within two units.
MapPoint IntersectEdge(MapPoint s1, MapPoint s2, MapPoint a, MapPoint b);
// Appends the point unless the list already ends with it.
void AddPointUnlessRepeat(CPointList& list, MapPoint point);
// The direction of p seen from q, in [0, 2 pi); 0 when they coincide.
double DirectionAngle(MapPoint p, MapPoint q);
// True when two of the points coincide or the lines p1-p2 and p2-p3 meet at
// less than one degree.
bool IsNearlyStraight(MapPoint p1, MapPoint p2, MapPoint p3);
// Removes nearly straight vertices and spikes from a closed ring until none
// is left; the result is closed again when it keeps more than two points.
void SimplifyRing(CPointList& ring);
// One clipping stage: the part of the input's segments on the edge's inner
// side, closed and simplified, into output. Only segments between listed
// points are clipped: a complete ring repeats its first point at the end.
void ClipRingToEdge(const CPointList& input, CPointList& output, MapPoint a, MapPoint b);
// The ring clipped by the four edges k0 -> k1 -> k2 -> k3 -> k0.
void ClipRingToCell(const CPointList& ring, const MapPoint corners[4], CPointList& out);
