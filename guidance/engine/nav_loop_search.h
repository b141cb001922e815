// The search of a closed guidance line (a boundary loop) for the edge beside
// the vehicle and the vertex nearest to it.
#pragma once

#include "guidance/engine/nav_types.h"

struct NavLoopNearest {
  int vertex = -1;  // the nearest vertex; the first of equal distances
  int edge = -1;    // the nearest edge (i -> i + 1, the last one back to 0)
                    // that the vehicle projects onto, closer than the width
};

// Every edge and vertex of the n points of the loop, in order: an edge
// counts when the vehicle's foot falls on it and its distance is below both
// the best so far and `width`; a vertex counts when it is nearer than the best
// so far. Distances of 99,999,999.99 m and more count as none.
NavLoopNearest FindLoopNearestExhaustive(const NavPoint* points, int n, const NavPoint& vehicle, double width);

// The same result as FindLoopNearestExhaustive, found without looking at
// every edge: the loop is cut into runs of consecutive points, and a run is
// looked at only when its bounding box lies near enough to the vehicle to hold
// the answer. Allocates nothing.
NavLoopNearest FindLoopNearest(const NavPoint* points, int n, const NavPoint& vehicle, double width);
