// The further coordinate systems (system types 6 and up): their list and
// the projection of each zone.
#pragma once

#include "positioning/coords/datum_shift.h"
#include "positioning/coords/state_plane.h"

// The handle of a system type's zone (its place in the list), or -1.
int FindFurtherSystem(int systemType, int zoneId);
// The projection behind a handle; null for -1.
const StatePlaneProjection* FurtherSystemProjection(int handle);
// The shift between the zone's datum and WGS 1984; null when the datum is
// taken as WGS 1984 (and for -1).
const DatumShift* FurtherSystemDatumShift(int handle);
