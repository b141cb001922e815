#include "positioning/coords/state_plane.h"

#include <cmath>

#include "positioning/coords/gctp.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;

// Initialises the zone's GCTP projection in one direction; returns its
// transformation.
gctplib::Transform Init(const StatePlaneProjection& p, bool forward) {
  double a, b;
  StatePlaneEllipsoidAxes(p.ellipsoid, a, b);
  const double lat0 = p.latitudeOfOrigin * kDegToRad, lon0 = p.centralMeridian * kDegToRad;
  const double fe = p.falseEasting, fn = p.falseNorthing;
  switch (p.kind) {
    case kTransverseMercator:
      if (forward) {
        tmforint(a, b, p.scaleFactor, lon0, lat0, fe, fn);
        return tmfor;
      }
      tminvint(a, b, p.scaleFactor, lon0, lat0, fe, fn);
      return tminv;
    case kLambertConformal: {
      const double lat1 = p.standardParallel1 * kDegToRad, lat2 = p.standardParallel2 * kDegToRad;
      if (forward) {
        lamccforint(a, b, lat1, lat2, lon0, lat0, fe, fn);
        return lamccfor;
      }
      lamccinvint(a, b, lat1, lat2, lon0, lat0, fe, fn);
      return lamccinv;
    }
    case kObliqueMercator: {
      // The azimuth form: the central line crosses the centre at the azimuth.
      const double az = p.azimuth * kDegToRad;
      if (forward) {
        omerforint(a, b, p.scaleFactor, az, lon0, lat0, fe, fn, 0, 0, 0, 0, 1);
        return omerfor;
      }
      omerinvint(a, b, p.scaleFactor, az, lon0, lat0, fe, fn, 0, 0, 0, 0, 1);
      return omerinv;
    }
    case kPolyconic:
      if (forward) {
        polyforint(a, b, lon0, lat0, fe, fn);
        return polyfor;
      }
      polyinvint(a, b, lon0, lat0, fe, fn);
      return polyinv;
  }
  return nullptr;
}

// GCTP's oblique Mercator in the azimuth form measures the grid from the
// projection centre; the zones' published definition (Hotine variant A)
// measures u from the natural origin on the equator of the aposphere. The
// difference is the centre's u, turned by the rectification angle (the
// azimuth): this gives the offset to add to GCTP's x and y.
void ObliqueMercatorOriginShift(const StatePlaneProjection& p, double& dx, double& dy) {
  double a, b;
  StatePlaneEllipsoidAxes(p.ellipsoid, a, b);
  const double e2 = 1.0 - (b * b) / (a * a);
  const double phi = p.latitudeOfOrigin * kDegToRad, alpha = p.azimuth * kDegToRad;
  const double s = std::sin(phi), c = std::cos(phi);
  const double B = std::sqrt(1.0 + e2 * c * c * c * c / (1.0 - e2));
  const double A = a * B * p.scaleFactor * std::sqrt(1.0 - e2) / (1.0 - e2 * s * s);
  double D = B * std::sqrt(1.0 - e2) / (c * std::sqrt(1.0 - e2 * s * s));
  if (D < 1.0) D = 1.0;
  const double uc = (A / B) * std::atan(std::sqrt(D * D - 1.0) / std::cos(alpha)) * (phi < 0 ? -1.0 : 1.0);
  dx = uc * std::sin(alpha);
  dy = uc * std::cos(alpha);
}

}  // namespace

void StatePlaneEllipsoidAxes(StatePlaneEllipsoid e, double& a, double& b) {
  switch (e) {
    case kGrs1980:
      a = 6378137.0;
      b = 6356752.314140356;  // flattening 1/298.257222101
      return;
    case kClarke1866:
      a = 6378206.4;
      b = 6356583.8;
      return;
    case kClarke1866Michigan:
      // Clarke 1866 enlarged by 800 ft for Michigan's 1927 Lambert zones.
      a = 6378450.047548896;
      b = 6356826.621488444;
      return;
  }
}

bool ProjectionForward(const StatePlaneProjection& p, double lon, double lat, double& x, double& y) {
  Init(p, true)(lon, lat, &x, &y);
  if (p.kind == kObliqueMercator) {
    double dx, dy;
    ObliqueMercatorOriginShift(p, dx, dy);
    x += dx;
    y += dy;
  }
  return true;
}

bool ProjectionInverse(const StatePlaneProjection& p, double x, double y, double& lon, double& lat) {
  if (p.kind == kObliqueMercator) {
    double dx, dy;
    ObliqueMercatorOriginShift(p, dx, dy);
    x -= dx;
    y -= dy;
  }
  Init(p, false)(x, y, &lon, &lat);
  return true;
}

bool StatePlaneForward(int zone, int datum, double lon, double lat, double& x, double& y) {
  const StatePlaneProjection* p = FindStatePlaneProjection(zone, datum);
  return p && ProjectionForward(*p, lon, lat, x, y);
}

bool StatePlaneInverse(int zone, int datum, double x, double y, double& lon, double& lat) {
  const StatePlaneProjection* p = FindStatePlaneProjection(zone, datum);
  return p && ProjectionInverse(*p, x, y, lon, lat);
}
