// The map plane and the one projection between latitude/longitude and it.
//
// Every stored, drawn, logged or measured position is a MapPoint: integer
// units of 2 cm on a spherical Mercator plane (sphere radius 6,370,997 m,
// central meridian 0, no false origin) offset by 1,050,000,000 so that
// latitude 0, longitude 0 is (1,050,000,000, 1,050,000,000); X grows east and
// Y grows south. The program works within ±85° of latitude.
#pragma once

#include <cstdint>

struct MapPoint {
  std::int32_t X;
  std::int32_t Y;
  friend bool operator==(const MapPoint& a, const MapPoint& b) { return a.X == b.X && a.Y == b.Y; }
};

namespace mapplane {
constexpr double kSphereRadius = 6370997.0;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kMetresToFeet = 3.280839895;
constexpr double kFeetToMetres = 0.3048000000012192;  // the reciprocal of kMetresToFeet
constexpr double kMapOffset = 1050000000.0;
constexpr double kUnitsPerMetre = 50.0;
constexpr double kMetresPerUnit = 0.02;
}  // namespace mapplane

class CProjectionBase {
 public:
  virtual ~CProjectionBase() = default;
  virtual void LatLongToMap(double latitude, double longitude, MapPoint& point) = 0;
  virtual void MapToLatLong(const MapPoint& point, double& latitude, double& longitude) = 0;
  virtual double Distance(const MapPoint& a, const MapPoint& b, bool feet) = 0;
  virtual void OffsetEast(MapPoint& point, double distance, bool feet) = 0;
  virtual void OffsetNorth(MapPoint& point, double distance, bool feet) = 0;
  virtual void MoveTowards(MapPoint& point, const MapPoint& target, double distance, bool feet) = 0;
  virtual void OffsetMapPoint(MapPoint& point, double bearing, double distance, bool feet) = 0;
};

class CMapProjection : public CProjectionBase {
 public:
  explicit CMapProjection(double centralMeridian = 0.0) : m_centralMeridian(centralMeridian) {}

  void LatLongToMap(double latitude, double longitude, MapPoint& point) override;
  void MapToLatLong(const MapPoint& point, double& latitude, double& longitude) override;
  // Rhumb-line distance on the sphere, metres (feet with the flag).
  double Distance(const MapPoint& a, const MapPoint& b, bool feet) override;
  void OffsetEast(MapPoint& point, double distance, bool feet) override;
  // Passing a pole leaves the point at ±85°.
  void OffsetNorth(MapPoint& point, double distance, bool feet) override;
  // Along the rhumb line towards the target; may pass beyond it.
  void MoveTowards(MapPoint& point, const MapPoint& target, double distance, bool feet) override;
  // Along a bearing (degrees clockwise from north).
  void OffsetMapPoint(MapPoint& point, double bearing, double distance, bool feet) override;

  // LatLongToMap and MapToLatLong answered by the library itself (the
  // reference of the program's own evaluation).
  void LibraryLatLongToMap(double latitude, double longitude, MapPoint& point);
  void LibraryMapToLatLong(const MapPoint& point, double& latitude, double& longitude);
  // The unrounded plane: metres east and north of the origin.
  void LatLongToPlane(double latitude, double longitude, double& x, double& y);

  long m_libraryStatus = 0;
  double m_centralMeridian;
};

// Converts many positions with the library set up once (readers and writers
// of whole files); the results are exactly those of LatLongToMap and
// MapToLatLong of the same projection. On the map's own sphere and meridian
// both evaluate the equations here, operation for operation as the library
// does, without its per-point calls; near the poles and beyond the half-turn
// of longitude the library itself answers.
class CMapProjectionBatch {
 public:
  explicit CMapProjectionBatch(CMapProjection& projection);
  void LatLongToMap(double latitude, double longitude, MapPoint& point) const;
  void MapToLatLong(const MapPoint& point, double& latitude, double& longitude) const;

 private:
  using Transform = long (*)(double, double, double*, double*);
  Transform m_forward = nullptr;
  Transform m_inverse = nullptr;
  bool m_inlineForward = false;
  bool m_inlineInverse = false;
};

// The one projection, the same for the whole run.
CMapProjection* GetMapProjection();
extern CMapProjection g_mapProjection;

// The polar form of a vector in map units: angle in [0, 2π), then length.
class CPolar {
 public:
  CPolar() = default;
  CPolar(std::int32_t dx, std::int32_t dy);
  virtual ~CPolar() = default;
  double m_angle = 0.0;
  double m_length = 0.0;
};
