// Helpers of the exchange tests: map points from latitude and longitude, and
// the host path of a device file for the outside tools.
#pragma once

#include <string>

#include "platform/cstring.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace exchange_test {

inline MapPoint LL(double lat, double lon) {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(lat, lon, p);
  return p;
}

inline std::string Host(const CString& device) { return platform::DeviceToHostPath(device.view()); }

}  // namespace exchange_test
