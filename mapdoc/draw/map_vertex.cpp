/*
 * Returns a vertex to plain zeros, so altitude, hdop and satellites read as 0 rather than as no
 * value.
 */
#include "mapdoc/draw/map_vertex.h"

void CMapVertex::Reset() {
  pointNumber = 0;
  partNumber = 0;
  recordId = 0;
  fixTime = 0;
  position = MapPoint{0, 0};
  offsetPosition = MapPoint{0, 0};
  altitude = 0.0;
  offsetDistance = 0.0;
  offsetSide = kOffsetNone;
  offsetBearing = 0.0;
  markers = 0;
  switchState = 0;
  hdop = 0.0;
  satellites = 0;
  legendValue = 0.0;
}

