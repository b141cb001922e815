// The logging benchmarks' fixes: a field worked at 10 Hz in passes of 3,600
// fixes (or another pass length), each pass a part of its own, 12 m apart.
#pragma once

#include <cstdint>

#include "mapdoc/objects/map_features.h"

namespace bench {

// The vertex of the i-th fix of the field whose first fix lies at `start`.
inline CMapVertex FieldFix(std::int64_t i, MapPoint start, std::int64_t pass = 3600) {
  CMapVertex v;
  v.pointNumber = static_cast<std::int32_t>(i + 1);
  v.partNumber = static_cast<std::int32_t>(i / pass + 1);
  v.fixTime = static_cast<std::uint32_t>(1700000000 + i / 10);
  v.position = MapPoint{start.X + static_cast<std::int32_t>(i % pass) * 10,
                        start.Y + static_cast<std::int32_t>(i / pass) * 600};
  v.altitude = 250.0;
  v.quality = 4;
  v.speed = 12.0;
  v.heading = 90.0;
  v.hdop = 0.8;
  v.satellites = 14;
  v.switchState = -1;
  return v;
}

}  // namespace bench
