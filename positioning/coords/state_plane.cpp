/*
 * Converts between longitude and latitude in radians and grid metres for one projection record. A
 * zone and datum are looked up first, and the record found then goes to the forward or inverse
 * projection. The kinds GCTP knows run as two steps, an init that hands the library the parameters
 * and a transformation that takes only the coordinates, so the parameters live in the library
 * between the two. The oblique stereographic is computed here from constants built anew for each
 * call. The oblique Mercator also needs a constant shift, added after the forward step and
 * subtracted before the inverse one.
 */
#include "positioning/coords/state_plane.h"

#include <cmath>

#include "positioning/coords/gctp.h"
#include "positioning/coords/map_projection.h"

namespace {

using mapplane::kDegToRad;

// Initialises the zone's GCTP projection in one direction; returns its
// transformation.
gctplib::Transform Init(const StatePlaneProjection& p, bool forward) {
  double a, b;
  StatePlaneEllipsoidAxes(p.ellipsoid, a, b);
  // The records hold degrees while GCTP takes radians. Its init functions want the central
  // longitude before the latitude of origin.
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
        // The four zeros fill the places of the two points that define the central line in GCTP's
        // other form; the final 1 selects the azimuth form, which ignores them.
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
    case kObliqueStereographic:
      break;  // not GCTP's
  }
  // Both callers handle the oblique stereographic before they come here, because they call the
  // result without testing it. A new kind needs its own case above or the same early branch.
  return nullptr;
}

// The oblique stereographic: latitude and longitude onto the Gauss conformal
// sphere that touches the ellipsoid at the origin, then the stereographic
// projection of that sphere from the origin, scaled by the scale factor.
class ObliqueStereographic {
 public:
  explicit ObliqueStereographic(const StatePlaneProjection& p) {
    double b;
    StatePlaneEllipsoidAxes(p.ellipsoid, a_, b);
    const double e2 = 1.0 - (b * b) / (a_ * a_);
    e_ = std::sqrt(e2);
    phi0_ = p.latitudeOfOrigin * kDegToRad;
    lon0_ = p.centralMeridian * kDegToRad;
    k0_ = p.scaleFactor;
    fe_ = p.falseEasting;
    fn_ = p.falseNorthing;
    const double s = std::sin(phi0_), c2 = std::cos(phi0_) * std::cos(phi0_);
    // This is the geometric mean of the ellipsoid's two principal radii of curvature at the
    // origin, which makes the sphere fit best there.
    const double radius = std::sqrt(1.0 - e2) / (1.0 - e2 * s * s);  // of the sphere, in units of a
    c_ = std::sqrt(1.0 + e2 * c2 * c2 / (1.0 - e2));
    chi0_ = std::asin(s / c_);
    ratexp_ = 0.5 * c_ * e_;
    // Chosen so that the origin's latitude lands exactly on chi0_: putting phi0_ into the formula
    // of Forward cancels everything but tan(chi0_ / 2 + 45°).
    k_ = std::tan(0.5 * chi0_ + kQuarterPi) / (std::pow(std::tan(0.5 * phi0_ + kQuarterPi), c_) * Ratio(e_ * s, ratexp_));
    sinChi0_ = std::sin(chi0_);
    cosChi0_ = std::cos(chi0_);
    twoR_ = 2.0 * radius;
  }

  void Forward(double lon, double lat, double& x, double& y) const {
    const double chi = 2.0 * std::atan(k_ * std::pow(std::tan(0.5 * lat + kQuarterPi), c_) *
                                       Ratio(e_ * std::sin(lat), ratexp_)) -
                       kHalfPi;
    // The difference is wrapped before it is scaled, since c_ is not a whole number. With the
    // origin at 179° and a point at -179°, the raw -358° becomes 2°.
    const double lambda = c_ * WrapPi(lon - lon0_);
    const double sinc = std::sin(chi), cosc = std::cos(chi), cosl = std::cos(lambda);
    // The bracket is 1 plus the cosine of the angular distance from the origin: 2 at the origin,
    // where k is k0_ times the radius, falling towards 0 at the opposite side of the sphere.
    const double k = k0_ * twoR_ / (1.0 + sinChi0_ * sinc + cosChi0_ * cosc * cosl);
    x = a_ * k * cosc * std::sin(lambda) + fe_;
    y = a_ * k * (cosChi0_ * sinc - sinChi0_ * cosc * cosl) + fn_;
  }

  void Inverse(double x, double y, double& lon, double& lat) const {
    x = (x - fe_) / (a_ * k0_);
    y = (y - fn_) / (a_ * k0_);
    double chi = chi0_, lambda = 0.0;
    // At the origin itself the formulas below would divide zero by zero, so the starting values,
    // which are the origin's own, are kept.
    if (const double rho = std::hypot(x, y); rho != 0.0) {
      const double c = 2.0 * std::atan2(rho, twoR_);
      const double sinc = std::sin(c), cosc = std::cos(c);
      chi = std::asin(cosc * sinChi0_ + y * sinc * cosChi0_ / rho);
      lambda = std::atan2(x * sinc, rho * cosChi0_ * cosc - y * sinChi0_ * sinc);
    }
    // Back from the sphere: the latitude by iteration.
    const double num = std::pow(std::tan(0.5 * chi + kQuarterPi) / k_, 1.0 / c_);
    double phi = chi;
    // The latitude stands on both sides of the equation, so each round puts the last estimate into
    // the eccentricity term. It ends when the change is below 1e-14 radians, or after 20 rounds.
    for (int i = 0; i < 20; ++i) {
      const double next = 2.0 * std::atan(num * Ratio(e_ * std::sin(phi), -0.5 * e_)) - kHalfPi;
      const bool done = std::fabs(next - phi) < 1e-14;
      phi = next;
      if (done) break;
    }
    lat = phi;
    lon = WrapPi(lambda / c_ + lon0_);
  }

 private:
  static constexpr double kHalfPi = 1.5707963267948966;
  static constexpr double kQuarterPi = 0.7853981633974483;
  // The eccentricity term of the conformal latitude. Forward passes c_ * e_ / 2; Inverse has
  // already taken the root 1 / c_ and moved the term across, hence its -e_ / 2.
  static double Ratio(double esinp, double exponent) { return std::pow((1.0 - esinp) / (1.0 + esinp), exponent); }
  static double WrapPi(double angle) {
    constexpr double kPi = 3.141592653589793;
    while (angle > kPi) angle -= 2.0 * kPi;
    while (angle < -kPi) angle += 2.0 * kPi;
    return angle;
  }

  double a_, e_, phi0_, lon0_, k0_, fe_, fn_;
  double c_, chi0_, ratexp_, k_, sinChi0_, cosChi0_, twoR_;
};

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
  // D is exactly 1 for an origin on the equator, and rounding can leave it just below; the square
  // root of a negative number would then give NaN.
  if (D < 1.0) D = 1.0;
  // The root loses the side of the equator, so the sign is put back from the latitude: a southern
  // centre has a negative u.
  const double uc = (A / B) * std::atan(std::sqrt(D * D - 1.0) / std::cos(alpha)) * (phi < 0 ? -1.0 : 1.0);
  dx = uc * std::sin(alpha);
  dy = uc * std::cos(alpha);
}

}  // namespace

// Callers pass a and b uninitialised, so every member of the enum needs a case that sets both.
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
    case kBessel1841:
      a = 6377397.155;
      b = 6356078.962818189;  // flattening 1/299.1528128
      return;
    case kAiry1830:
      a = 6377563.396;
      b = 6356256.909237285;  // flattening 1/299.3249646
      return;
    case kClarke1866Michigan:
      // Clarke 1866 enlarged by 800 ft for Michigan's 1927 Lambert zones.
      a = 6378450.047548896;
      // Both axes grow by the same ratio, about 1.0000382, which keeps the flattening of Clarke
      // 1866.
      b = 6356826.621488444;
      return;
  }
}

bool ProjectionForward(const StatePlaneProjection& p, double lon, double lat, double& x, double& y) {
  if (p.kind == kObliqueStereographic) {
    ObliqueStereographic(p).Forward(lon, lat, x, y);
    return true;
  }
  // The init and the call stay together: another init of the same kind in between would replace
  // the parameters.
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
  if (p.kind == kObliqueStereographic) {
    ObliqueStereographic(p).Inverse(x, y, lon, lat);
    return true;
  }
  // GCTP expects coordinates measured from the projection centre, so the shift comes off before
  // its inverse runs.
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
