// Map test helpers: places given in metres east and north of a field corner,
// and the ground distance between two map points, through the program's own
// projection.
#pragma once

#include "foundation/settings/app_settings.h"
#include "positioning/coords/coord_system.h"
#include "positioning/coords/map_projection.h"
#include "testing/test_env.h"

namespace map_ground {

// A field corner in Minnesota (45° N, 93° W).
inline MapPoint Corner() {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(45.0, -93.0, p);
  return p;
}

// The point `east` and `north` metres from the corner.
inline MapPoint At(double east, double north, MapPoint from = Corner()) {
  GetMapProjection()->OffsetEast(from, east, false);
  GetMapProjection()->OffsetNorth(from, north, false);
  return from;
}

inline double Metres(MapPoint a, MapPoint b) { return GetMapProjection()->Distance(a, b, false); }

}  // namespace map_ground

// A device test with the settings record and the display coordinate system
// built afresh from their defaults, metric or not.
class MapSettingsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    DeleteAppSettings();
    DeleteDisplayCoordSystem();
  }
  void TearDown() override {
    DeleteAppSettings();
    DeleteDisplayCoordSystem();
    DeviceTest::TearDown();
  }
  static void SetMetric(bool metric) { GetAppSettings()->m_userPrefs.m_IsMetric = metric; }
};
