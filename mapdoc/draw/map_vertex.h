// One logged position with its fix data, and the vertex list that
// boundaries, paths and as-applied swaths keep their vertices in.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "foundation/containers/chunked_array.h"
#include "positioning/coords/map_projection.h"

// A value the fix did not carry (an epoch whose GGA went by has no
// altitude, satellites or HDOP) is no value: not a number in the vertex's
// altitude and HDOP, kVertexNoSatellites in its satellites. Every file and
// table that holds vertex values writes it as missing, never as a number.
inline constexpr double kVertexNoValue = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int32_t kVertexNoSatellites = -1;
inline bool HasVertexValue(double value) { return !std::isnan(value); }
inline bool HasVertexSatellites(std::int32_t satellites) { return satellites >= 0; }

// An altitude in metres, or no value for the stand-ins for none that fixes
// and older files carry (the receiver's -900,000,000 m, and -2,147,483.648 m,
// the lowest a binary log holds): nothing at or below -2,147,483 m is one.
inline double VertexAltitude(double metres) { return metres > -2147483.0 ? metres : kVertexNoValue; }
// A fix's HDOP and satellites, or none: a fix whose epoch had no GGA says so
// with 0 (no receiver gives a position from no satellites, nor an HDOP of 0),
// and a negative one is none as well.
inline double VertexHdop(double hdop) { return hdop > 0.0 ? hdop : kVertexNoValue; }
inline std::int32_t VertexSatellites(std::int32_t satellites) {
  return satellites > 0 ? satellites : kVertexNoSatellites;
}

// Values of CMapVertex::offsetSide.
constexpr std::int32_t kOffsetNone = 0;
constexpr std::int32_t kOffsetLeft = 1;
constexpr std::int32_t kOffsetRight = 2;
constexpr std::int32_t kOffsetBearing = 3;

// A log of hours holds hundreds of thousands of these, so the vertex keeps
// each field in the narrowest type that holds every value it takes: the
// heading is whole degrees and the offset bearing a compass bearing (both
// exact in a float), the quality a GPS fix quality and the offset side one
// of the four sides above. 96 bytes, with no padding between the fields.
// A quality or offset side from a fix, a file or the settings, as a vertex
// holds it: a quality beyond 16 bits at the nearest end, a side other than
// the four as none (which it means wherever a vertex is read).
inline std::int16_t VertexQuality(std::int32_t quality) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(quality, INT16_MIN, INT16_MAX));
}
inline std::int8_t VertexOffsetSide(std::int32_t side) {
  return static_cast<std::int8_t>(side >= kOffsetNone && side <= kOffsetBearing ? side : kOffsetNone);
}

struct CMapVertex {
  std::int32_t pointNumber = 0;  // the point's row in the layer's channel-value table (0 none)
  std::int32_t partNumber = 0;   // the object (part) within the layer
  std::int32_t recordId = 0;     // attribute row of the owning object; < 1 none
  std::uint32_t fixTime = 0;     // whole seconds since 1970 (good to 2106)
  MapPoint position{0, 0};       // the logged position
  MapPoint offsetPosition{0, 0}; // moved by the offset; (0,0) not set
  double altitude = 0.0;          // metres; no value when the fix had none
  double offsetDistance = 0.0;   // the user's distance unit
  double speed = 0.0;
  double hdop = 0.0;              // no value when the fix had none
  double legendValue = 0.0;
  float heading = 0.0f;          // whole degrees
  float offsetBearing = 0.0f;    // degrees clockwise from north, for kOffsetBearing
  std::int32_t markers = 0;      // non-zero: a marker point
  std::int32_t switchState = 0;  // boom section bits; -1 all on
  std::int32_t satellites = 0;    // kVertexNoSatellites when the fix had none
  std::int16_t quality = 0;      // the fix quality (0 to 9 from a receiver)
  std::int8_t offsetSide = kOffsetNone;

  // Zeroes everything but quality, speed and heading, which callers set.
  void Reset();
  // offsetPosition when both its coordinates are above 0, else position.
  MapPoint GetPosition() const {
    return offsetPosition.X > 0 && offsetPosition.Y > 0 ? offsetPosition : position;
  }
  bool SamePosition(const CMapVertex& other) const { return position == other.position; }
};
static_assert(sizeof(CMapVertex) == 96, "a vertex of a long log costs 96 bytes");

// The vertices of one object, in logged order, side by side in chunks that
// never move: a stored vertex keeps its address while it stays in the list.
class CVertexList : public CChunkedArray<CMapVertex> {
 public:
  // Appends a copy; the stored vertex.
  CMapVertex* AddTail(const CMapVertex& vertex) { return &Add(vertex); }
  void RemoveTail() { RemoveLast(); }
  // The first and last vertices, or null when the list is empty.
  CMapVertex* GetHead() { return First(); }
  CMapVertex* GetTail() { return Last(); }
  const CMapVertex* GetHead() const { return First(); }
  const CMapVertex* GetTail() const { return Last(); }
};

// A Q14 unit normal (each component -16,384 to 16,384) in 16 bits a
// component; it reads and writes as a MapPoint.
struct CNormal {
  std::int16_t X = 0;
  std::int16_t Y = 0;
  CNormal() = default;
  CNormal(MapPoint p) : X(Narrow(p.X)), Y(Narrow(p.Y)) {}
  operator MapPoint() const { return MapPoint{X, Y}; }

 private:
  static std::int16_t Narrow(std::int32_t v) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(v, INT16_MIN, INT16_MAX));
  }
};

// The Q14 unit normals of an object's vertices.
using CNormalList = CChunkedArray<CNormal>;
