// The NAD 1927 datum shift of the coordinate systems.
//
// A three-parameter (geocentric translation) shift between WGS 1984 and NAD
// 1927 on the Clarke 1866 ellipsoid, with the published mean shift for the
// conterminous United States (NIMA TR 8350.2, NAD 27 "mean for CONUS"):
// NAD27 to WGS84 dX = -8 m, dY = +160 m, dZ = +176 m. It is used for every
// NAD 1927 zone; outside the conterminous states it is only approximate.
#pragma once

// Latitude and longitude in degrees, shifted in place.
void ShiftToNad1927(double& latitude, double& longitude);
void ShiftFromNad1927(double& latitude, double& longitude);
