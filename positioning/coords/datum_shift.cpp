#include "positioning/coords/datum_shift.h"

#include <cmath>

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;

struct Ellipsoid {
  double a;
  double e2;  // first eccentricity squared
};

constexpr Ellipsoid kWgs84{6378137.0, 0.0066943799901413165};  // flattening 1/298.257223563
constexpr Ellipsoid kClarke1866{6378206.4, 0.006768657997291205};  // b = 6356583.8

// NAD 1927 to WGS 1984, metres.
constexpr double kDx = -8.0, kDy = 160.0, kDz = 176.0;

void ToGeocentric(const Ellipsoid& e, double lat, double lon, double& x, double& y, double& z) {
  const double s = std::sin(lat), c = std::cos(lat);
  const double n = e.a / std::sqrt(1.0 - e.e2 * s * s);
  x = n * c * std::cos(lon);
  y = n * c * std::sin(lon);
  z = n * (1.0 - e.e2) * s;
}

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

void Shift(const Ellipsoid& from, const Ellipsoid& to, double sign, double& latitude, double& longitude) {
  double x, y, z;
  ToGeocentric(from, latitude * kDegToRad, longitude * kDegToRad, x, y, z);
  x += sign * kDx;
  y += sign * kDy;
  z += sign * kDz;
  double lat, lon;
  FromGeocentric(to, x, y, z, lat, lon);
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}

}  // namespace

void ShiftToNad1927(double& latitude, double& longitude) { Shift(kWgs84, kClarke1866, -1.0, latitude, longitude); }

void ShiftFromNad1927(double& latitude, double& longitude) { Shift(kClarke1866, kWgs84, 1.0, latitude, longitude); }
