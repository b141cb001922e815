// The US State Plane zones: the list offered to the user, and the projection
// of each zone for NAD 1983 (datum 8) and NAD 1927 (datum 0).
//
// Debian's GCTP ships no State Plane parameter files, so the program carries
// the zone definitions itself and drives GCTP's projections with them.
#pragma once

enum StatePlaneDatums : unsigned char { kBothDatums, kNad1983Only, kNad1927Only };

struct StatePlaneZoneEntry {
  const char16_t* name;
  int zone;
  StatePlaneDatums datums;
};

// The oblique stereographic (double stereographic: the ellipsoid onto the
// Gauss conformal sphere, then the sphere's stereographic) is not in GCTP and
// is the program's own.
enum StatePlaneKind : unsigned char {
  kTransverseMercator,
  kLambertConformal,
  kObliqueMercator,
  kPolyconic,
  kObliqueStereographic
};
enum StatePlaneEllipsoid : unsigned char { kGrs1980, kClarke1866, kClarke1866Michigan, kBessel1841, kAiry1830 };

// Angles in degrees, distances in metres.
struct StatePlaneProjection {
  int zone;
  int datum;  // 8 NAD 1983, 0 NAD 1927
  StatePlaneKind kind;
  StatePlaneEllipsoid ellipsoid;
  double latitudeOfOrigin;
  double centralMeridian;
  double standardParallel1;
  double standardParallel2;
  double scaleFactor;
  double azimuth;
  double falseEasting;
  double falseNorthing;
  int epsg;  // the EPSG definition of the zone; 0 when it has none
};

// The 140 entries of the zone list, in their fixed order.
const StatePlaneZoneEntry* StatePlaneZoneList(int& count);
// The projection of a zone; any datum other than 0 is NAD 1983. Null when
// the zone has no definition for the datum.
const StatePlaneProjection* FindStatePlaneProjection(int zone, int datum);
const StatePlaneProjection* StatePlaneProjections(int& count);

// Semi-major and semi-minor axes of an ellipsoid.
void StatePlaneEllipsoidAxes(StatePlaneEllipsoid e, double& a, double& b);

// Through GCTP (or the program's own oblique stereographic) for any
// projection of this form (the State Plane zones and the further systems),
// on its own ellipsoid: angles in radians, x and y in metres.
bool ProjectionForward(const StatePlaneProjection& p, double lon, double lat, double& x, double& y);
bool ProjectionInverse(const StatePlaneProjection& p, double x, double y, double& lon, double& lat);

// Through GCTP on the zone's own ellipsoid (no datum shift): angles in
// radians, x and y in metres. False when the zone is unknown (outputs untouched).
bool StatePlaneForward(int zone, int datum, double lon, double lat, double& x, double& y);
bool StatePlaneInverse(int zone, int datum, double x, double y, double& lon, double& lat);
