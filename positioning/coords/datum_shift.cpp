/*
 * Moves a latitude and longitude between WGS 1984 and another datum. Both public functions take
 * the same path: degrees to radians, ellipsoid to geocentric x, y, z, the seven-parameter shift,
 * then back to angles on the other ellipsoid. They differ in which ellipsoid comes first and in
 * the order of the shift's steps. The height that the shift produces is dropped, and nothing is
 * kept between calls.
 */
#include "positioning/coords/datum_shift.h"

#include <cmath>

#include "positioning/coords/map_projection.h"

const DatumShift kNad1927Shift{kClarke1866, -8.0, 160.0, 176.0, 0.0, 0.0, 0.0, 0.0};

namespace {

using mapplane::kDegToRad;
using mapplane::kRadToDeg;
constexpr double kSecondsToRad = kDegToRad / 3600.0;

struct Ellipsoid {
  double a;
  double e2;  // first eccentricity squared
};

constexpr Ellipsoid kWgs84{6378137.0, 0.0066943799901413165};  // flattening 1/298.257223563

Ellipsoid EllipsoidOf(StatePlaneEllipsoid e) {
  double a, b;
  StatePlaneEllipsoidAxes(e, a, b);
  return {a, 1.0 - (b * b) / (a * a)};
}

void ToGeocentric(const Ellipsoid& e, double lat, double lon, double& x, double& y, double& z) {
  const double s = std::sin(lat), c = std::cos(lat);
  const double n = e.a / std::sqrt(1.0 - e.e2 * s * s);
  x = n * c * std::cos(lon);
  y = n * c * std::sin(lon);
  z = n * (1.0 - e.e2) * s;
}

// Finds the latitude by fixed-point iteration, since the radius n depends on the latitude sought.
// The first guess is exact for a point at height 0; the loop corrects for the height a shift adds.
void FromGeocentric(const Ellipsoid& e, double x, double y, double z, double& lat, double& lon) {
  lon = std::atan2(y, x);
  const double p = std::hypot(x, y);
  lat = std::atan2(z, p * (1.0 - e.e2));
  for (int i = 0; i < 6; ++i) {  // converges far below a micrometre
    const double s = std::sin(lat);
    const double n = e.a / std::sqrt(1.0 - e.e2 * s * s);
    lat = std::atan2(z + e.e2 * n * s, p);
  }
}

}  // namespace

namespace {

// The rotation of the way from WGS 1984: PROJ's small-angle matrix of the
// position-vector form, transposed.
void FromWgs84Rotation(const DatumShift& d, double m[3][3]) {
  const double rx = d.rx * kSecondsToRad, ry = d.ry * kSecondsToRad, rz = d.rz * kSecondsToRad;
  const double r[3][3] = {{1.0, rz, -ry}, {-rz, 1.0, rx}, {ry, -rx, 1.0}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = r[i][j];
}

}  // namespace

void ShiftToWgs84(const DatumShift& d, double& latitude, double& longitude) {
  double x, y, z;
  ToGeocentric(EllipsoidOf(d.ellipsoid), latitude * kDegToRad, longitude * kDegToRad, x, y, z);
  double m[3][3];
  FromWgs84Rotation(d, m);
  // The position-vector rotation: the transpose of the way from WGS 1984.
  const double scale = 1.0 + d.ds * 1e-6;
  // Reading m by columns applies its transpose. For kNad1927Shift the rotations and ds are 0, so
  // this comes to x - 8.
  const double wx = d.dx + scale * (m[0][0] * x + m[1][0] * y + m[2][0] * z);
  const double wy = d.dy + scale * (m[0][1] * x + m[1][1] * y + m[2][1] * z);
  const double wz = d.dz + scale * (m[0][2] * x + m[1][2] * y + m[2][2] * z);
  double lat, lon;
  FromGeocentric(kWgs84, wx, wy, wz, lat, lon);
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}

void ShiftFromWgs84(const DatumShift& d, double& latitude, double& longitude) {
  double x, y, z;
  ToGeocentric(kWgs84, latitude * kDegToRad, longitude * kDegToRad, x, y, z);
  const double scale = 1.0 + d.ds * 1e-6;
  // Undoes ShiftToWgs84 backwards: translation first, then scale, then rotation. In another order
  // the translation would be scaled or turned too.
  x = (x - d.dx) / scale;
  y = (y - d.dy) / scale;
  z = (z - d.dz) / scale;
  double m[3][3];
  FromWgs84Rotation(d, m);
  const double lx = m[0][0] * x + m[0][1] * y + m[0][2] * z;
  const double ly = m[1][0] * x + m[1][1] * y + m[1][2] * z;
  const double lz = m[2][0] * x + m[2][1] * y + m[2][2] * z;
  double lat, lon;
  FromGeocentric(EllipsoidOf(d.ellipsoid), lx, ly, lz, lat, lon);
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}
