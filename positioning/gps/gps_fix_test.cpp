/*
 * Checks which coordinates count as a position and which fields outlive a reset.
 */
#include "positioning/gps/gps_fix.h"

#include <gtest/gtest.h>

namespace {

TEST(GpsFix, Validity) {
  struct Case {
    double lat, lon;
    // The poles are refused but both ends of the longitude range pass, and a latitude of 0 fails
    // only together with longitude 0.
    bool valid;
  } cases[] = {{90.0, 0.5, false},  {-90.0, 0.5, false}, {45, 180.0, true},  {45, -180.0, true},
               {45, 180.0001, false}, {0.0, 0.0, false}, {0.0, 0.5, true}, {-999.0, -999.0, false}};
  for (auto& c : cases) {
    CGpsFix f;
    f.m_latitude = c.lat;
    f.m_longitude = c.lon;
    EXPECT_EQ(f.IsValid(), c.valid) << c.lat << ' ' << c.lon;
  }
}

TEST(GpsFix, ResetKeepsThePostProcessingFields) {
  CGpsFix f;
  EXPECT_EQ(f.m_mapPos, (MapPoint{0, 0}));
  EXPECT_EQ(f.m_headingUsed, -999.0);
  EXPECT_EQ(f.m_altitude, -900000000.0);
  EXPECT_EQ(f.m_fixTime, -99.0);
  f.m_latitude = 45;
  f.m_quality = 4;
  f.m_mapPos = {5, 7};
  // Differs from the constructor's -999.0, so a Reset that cleared it would fail below.
  f.m_speedUsed = 12;
  f.m_headingUsed = 80;
  f.Reset();
  EXPECT_EQ(f.m_latitude, -999.0);
  EXPECT_EQ(f.m_quality, 0);
  EXPECT_EQ(f.m_mapPos, (MapPoint{5, 7}));
  EXPECT_EQ(f.m_speedUsed, 12);
  EXPECT_EQ(f.m_headingUsed, 80);
}

}  // namespace
