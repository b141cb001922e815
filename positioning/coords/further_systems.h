// The further coordinate systems (system types 6 and up): their list and
// the projection of each zone.
#pragma once

#include "positioning/coords/state_plane.h"

// The handle of a system type's zone (its place in the list), or -1.
int FindFurtherSystem(int systemType, int zoneId);
// The projection behind a handle; null for -1.
const StatePlaneProjection* FurtherSystemProjection(int handle);
