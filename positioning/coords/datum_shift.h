// Datum shifts of the coordinate systems: seven-parameter (Helmert) shifts
// between WGS 1984 and a datum on its own ellipsoid, through geocentric
// coordinates, at height 0 on the ellipsoid the point is given on.
//
// The parameters are given from the datum to WGS 1984 in the position-vector
// form (as PROJ's +towgs84): X' = T + (1 + s) R X with the small-angle
// rotation matrix R. The way from WGS 1984 onto the datum takes off T,
// divides by the scale and turns with the transposed matrix, as PROJ does, so
// both directions agree with cs2cs given the same +towgs84. A position taken
// there and back comes back to within a millimetre, not to the bit: each way
// starts at height 0 on its own ellipsoid, and the small-angle matrix and its
// transpose are not exact inverses.
#pragma once

#include "positioning/coords/state_plane.h"

struct DatumShift {
  StatePlaneEllipsoid ellipsoid;
  double dx, dy, dz;  // metres
  double rx, ry, rz;  // arc-seconds
  double ds;          // parts per million
};

// The NAD 1927 shift: the three-parameter mean shift for the conterminous
// United States (NIMA TR 8350.2, NAD 27 "mean for CONUS"): dX = -8 m,
// dY = +160 m, dZ = +176 m, on Clarke 1866. It is used for every NAD 1927
// zone; outside the conterminous states it is only approximate.
extern const DatumShift kNad1927Shift;

// Latitude and longitude in degrees, shifted in place.
void ShiftFromWgs84(const DatumShift& datum, double& latitude, double& longitude);
void ShiftToWgs84(const DatumShift& datum, double& latitude, double& longitude);

inline void ShiftToNad1927(double& latitude, double& longitude) { ShiftFromWgs84(kNad1927Shift, latitude, longitude); }
inline void ShiftFromNad1927(double& latitude, double& longitude) { ShiftToWgs84(kNad1927Shift, latitude, longitude); }
