#include "positioning/coords/map_projection.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "positioning/coords/gctp.h"

using namespace mapplane;

CMapProjection g_mapProjection(0.0);

CMapProjection* GetMapProjection() { return &g_mapProjection; }

namespace {

constexpr long kMercator = MERCAT;
constexpr long kSphere6370997 = 19;

// Halves away from zero, as the map integers are rounded. Map coordinates lie
// between 1 and 2^31, where v + 0.5 is exact and truncating it is the same
// rounding without the library call; other values take std::round. A value
// beyond the 32-bit range (a latitude near a pole, a longitude or distance
// without bound) stays at the range's end, and one that is no number at all
// lands on the origin of the plane.
std::int32_t RoundHalfAway(double v) {
  if (v >= 1.0 && v < 2147483647.0) return static_cast<std::int32_t>(v + 0.5);
  if (std::isnan(v)) return static_cast<std::int32_t>(kMapOffset);
  const double r = std::round(v);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// A map coordinate moved by a step, kept within the 32-bit range.
std::int32_t Shifted(std::int32_t coordinate, std::int64_t step) {
  const std::int64_t v = static_cast<std::int64_t>(coordinate) + step;
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

// Metres east and north of the origin to the nearest map point.
void PlaneToMap(double x, double y, MapPoint& point) {
  point.X = RoundHalfAway(x * kUnitsPerMetre + kMapOffset);
  point.Y = RoundHalfAway(kMapOffset - y * kUnitsPerMetre);
}

void PlaneMetres(const MapPoint& p, double& x, double& y) {
  x = static_cast<double>(static_cast<std::int64_t>(p.X) - 1050000000) * kMetresPerUnit;
  y = static_cast<double>(1050000000 - static_cast<std::int64_t>(p.Y)) * kMetresPerUnit;
}

// The library's spherical Mercator forward on meridian 0, operation for
// operation: its scale factor at the equator is 1, its eccentricity term
// pow(1, 0) is 1 and its longitude is kept as it is within a half turn, so
// x = R·λ and y = −R·ln tan((π/2 − φ)/2). False where the library itself must
// answer (angles in radians).
bool InlineForward(double lon, double lat, double& x, double& y) {
  constexpr double kHalfPi = 3.141592653589793238 * 0.5;
  if (!(std::fabs(lon) <= 3.141592653589793238 && std::fabs(lat) < 1.5)) return false;
  x = 0.0 + kSphereRadius * lon;
  y = 0.0 - kSphereRadius * std::log(std::tan(0.5 * (kHalfPi - lat)) / 1.0);
  return true;
}

}  // namespace

void CMapProjection::LatLongToPlane(double latitude, double longitude, double& x, double& y) {
  // The library is set up anew for every transformation; nothing is kept.
  double parm[COEFCT] = {};
  parm[4] = m_centralMeridian;
  long (*table[MAXPROJ + 1])() = {};
  char none[1] = "";
  for_init(kMercator, 0, parm, kSphere6370997, none, none, &m_libraryStatus, table);
  x = y = 0.0;
  gctplib::At(table, kMercator)(longitude * kDegToRad, latitude * kDegToRad, &x, &y);
}

void CMapProjection::LatLongToMap(double latitude, double longitude, MapPoint& point) {
  // On the map's own meridian the library's answer is computed here without
  // setting the library up for the one point.
  double x, y;
  if (m_centralMeridian != 0.0 || !InlineForward(longitude * kDegToRad, latitude * kDegToRad, x, y))
    LatLongToPlane(latitude, longitude, x, y);
  PlaneToMap(x, y, point);
}

void CMapProjection::LibraryLatLongToMap(double latitude, double longitude, MapPoint& point) {
  double x, y;
  LatLongToPlane(latitude, longitude, x, y);
  PlaneToMap(x, y, point);
}

namespace {

using Transform = long (*)(double, double, double*, double*);

// The library keeps the inverse's parameters in its own state: it is set up
// again only when a projection of another central meridian asks.
struct InverseSetUp {
  Transform transform = nullptr;
  double meridian = 0.0;
};
InverseSetUp g_inverse;

Transform MercatorInverse(double meridian, long& status) {
  if (g_inverse.transform && g_inverse.meridian == meridian) return g_inverse.transform;
  double parm[COEFCT] = {};
  parm[4] = meridian;
  long (*table[MAXPROJ + 1])() = {};
  char none[1] = "";
  inv_init(kMercator, 0, parm, kSphere6370997, none, none, &status, table);
  g_inverse = InverseSetUp{gctplib::At(table, kMercator), meridian};
  return g_inverse.transform;
}

// The library's spherical Mercator inverse on meridian 0, operation for
// operation: its scale term is 1, its iteration for the latitude ends at
// once on the sphere (the eccentricity term is pow(1, 0) = 1), and a
// longitude within a half turn is kept as it is. False where the library
// itself must answer.
bool InlineInverse(double x, double y, double& lon, double& lat) {
  constexpr double kHalfPi = 3.141592653589793238 * 0.5;
  const double l = 0.0 + x / (kSphereRadius * 1.0);
  if (!(std::fabs(l) < 3.141592653589793238)) return false;
  const double ts = std::exp(-y / (kSphereRadius * 1.0));
  lat = kHalfPi - 2 * std::atan(ts);
  lon = l;
  return true;
}

}  // namespace

void CMapProjection::MapToLatLong(const MapPoint& point, double& latitude, double& longitude) {
  double x, y;
  PlaneMetres(point, x, y);
  double lon = 0.0, lat = 0.0;
  if (m_centralMeridian != 0.0 || !InlineInverse(x, y, lon, lat)) {
    lon = lat = 0.0;
    if (Transform inverse = MercatorInverse(m_centralMeridian, m_libraryStatus)) inverse(x, y, &lon, &lat);
  }
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}

void CMapProjection::LibraryMapToLatLong(const MapPoint& point, double& latitude, double& longitude) {
  double x, y;
  PlaneMetres(point, x, y);
  double lon = 0.0, lat = 0.0;
  if (Transform inverse = MercatorInverse(m_centralMeridian, m_libraryStatus)) inverse(x, y, &lon, &lat);
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}

CMapProjectionBatch::CMapProjectionBatch(CMapProjection& projection) {
  double parm[COEFCT] = {};
  parm[4] = projection.m_centralMeridian;
  long (*forward[MAXPROJ + 1])() = {};
  char none[1] = "";
  // The library keeps a projection's parameters in its own state; every
  // set-up of this projection stores the same ones.
  for_init(kMercator, 0, parm, kSphere6370997, none, none, &projection.m_libraryStatus, forward);
  m_forward = gctplib::At(forward, kMercator);
  m_inlineForward = m_forward && projection.m_centralMeridian == 0.0;
  m_inverse = MercatorInverse(projection.m_centralMeridian, projection.m_libraryStatus);
  m_inlineInverse = m_inverse && projection.m_centralMeridian == 0.0;
}

void CMapProjectionBatch::LatLongToMap(double latitude, double longitude, MapPoint& point) const {
  double x = 0.0, y = 0.0;
  const double lon = longitude * kDegToRad, lat = latitude * kDegToRad;
  if ((!m_inlineForward || !InlineForward(lon, lat, x, y)) && m_forward) m_forward(lon, lat, &x, &y);
  PlaneToMap(x, y, point);
}

void CMapProjectionBatch::MapToLatLong(const MapPoint& point, double& latitude, double& longitude) const {
  double x, y;
  PlaneMetres(point, x, y);
  double lon = 0.0, lat = 0.0;
  if (!m_inlineInverse || !InlineInverse(x, y, lon, lat)) {
    lon = lat = 0.0;
    if (m_inverse) m_inverse(x, y, &lon, &lat);
  }
  latitude = lat * kRadToDeg;
  longitude = lon * kRadToDeg;
}

double CMapProjection::Distance(const MapPoint& a, const MapPoint& b, bool feet) {
  if (a == b) return 0.0;
  double latA, lonA, latB, lonB;
  MapToLatLong(a, latA, lonA);
  MapToLatLong(b, latB, lonB);
  const double pa = latA * kDegToRad, la = lonA * kDegToRad, pb = latB * kDegToRad, lb = lonB * kDegToRad;
  double d;
  if (la == lb) {
    d = std::fabs(pa - pb) * kSphereRadius;
  } else if (pa == pb) {
    d = std::fabs(la - lb) * std::cos(pa) * kSphereRadius;
  } else {
    double xa, ya, xb, yb;
    PlaneMetres(a, xa, ya);
    PlaneMetres(b, xb, yb);
    double theta = std::atan2(xb - xa, yb - ya);
    d = std::fabs((kSphereRadius * pb - kSphereRadius * pa) / std::cos(theta));
  }
  return feet ? d * kMetresToFeet : d;
}

void CMapProjection::OffsetEast(MapPoint& point, double distance, bool feet) {
  if (!std::isfinite(distance)) return;
  if (feet) distance *= kFeetToMetres;
  double lat, lon;
  MapToLatLong(point, lat, lon);
  double newLon = lon + (distance / kSphereRadius / std::cos(lat * kDegToRad)) * kRadToDeg;
  if (newLon > 180.0) newLon -= 360.0;
  if (newLon < -180.0) newLon += 360.0;
  LatLongToMap(lat, newLon, point);
}

void CMapProjection::OffsetNorth(MapPoint& point, double distance, bool feet) {
  if (!std::isfinite(distance)) return;
  if (feet) distance *= kFeetToMetres;
  double lat, lon;
  MapToLatLong(point, lat, lon);
  double newLat = lat + (distance / kSphereRadius) * kRadToDeg;
  if (newLat > 90.0) newLat = 85.0;
  if (newLat < -90.0) newLat = -85.0;
  LatLongToMap(newLat, lon, point);
}

void CMapProjection::MoveTowards(MapPoint& point, const MapPoint& target, double distance, bool feet) {
  if (distance == 0.0 || !std::isfinite(distance) || point == target) return;
  double lat1, lon1, lat2, lon2;
  MapToLatLong(point, lat1, lon1);
  MapToLatLong(target, lat2, lon2);
  const double p1 = lat1 * kDegToRad, l1 = lon1 * kDegToRad, p2 = lat2 * kDegToRad, l2 = lon2 * kDegToRad;
  if (l1 == l2) {
    OffsetNorth(point, p2 < p1 ? -distance : distance, feet);
    return;
  }
  if (p1 == p2) {
    OffsetEast(point, l2 < l1 ? -distance : distance, feet);
    return;
  }
  if (feet) distance *= kFeetToMetres;
  double xp, yp, xt, yt;
  PlaneMetres(point, xp, yp);
  PlaneMetres(target, xt, yt);
  const double theta = std::atan2(xt - xp, yt - yp);
  const double newLat = (kSphereRadius * p1 + distance * std::cos(theta)) / kSphereRadius;
  const double psiNew = std::log(std::tan(newLat * 0.5 + 0.7853981633974483));
  const double psi1 = yp / kSphereRadius;
  const double newLon = l1 + (psiNew - psi1) * std::tan(theta);
  LatLongToMap(newLat * kRadToDeg, newLon * kRadToDeg, point);
}

void CMapProjection::OffsetMapPoint(MapPoint& point, double bearing, double distance, bool feet) {
  if (!std::isfinite(bearing)) return;
  const double theta = bearing * kDegToRad;
  MapPoint aim{Shifted(point.X, -static_cast<std::int64_t>(std::sin(theta) * -1000.0)),
               Shifted(point.Y, -static_cast<std::int64_t>(std::cos(theta) * 1000.0))};
  MoveTowards(point, aim, distance, feet);
}

CPolar::CPolar(std::int32_t dx, std::int32_t dy) {
  const double x = dx, y = dy;
  m_length = std::sqrt(x * x + y * y);
  if (dx == 0 && dy == 0) {
    m_angle = 0.0;
    m_length = 0.0;
    return;
  }
  m_angle = std::atan2(y, x);
  if (m_angle == 0.0 && dx < 0) m_angle = 3.141592653589793;
  if (m_angle < 0.0) m_angle += 6.283185307179586;
}
