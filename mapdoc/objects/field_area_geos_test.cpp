// Areas and lengths of real field shapes against GEOS. The program measures
// on the sphere of its map plane (radius 6,370,997 m, rhumb-line distances,
// whatever display system is chosen); GEOS measures the same latitude and
// longitude rings projected by PROJ's cs2cs onto that sphere's transverse
// Mercator plane, where a field's scale error is far below a millionth.
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "mapdoc/objects/map_features.h"
#include "testing/map_ground.h"

namespace {

struct LatLon {
  double lat, lon;
};

// Rings in metres east and north of a corner, turned into latitude and
// longitude with a local approximation (the exact shape does not matter:
// both sides measure the same latitudes and longitudes).
std::vector<LatLon> FromMetres(LatLon corner, const std::vector<std::pair<double, double>>& metres) {
  const double perLat = 111132.0, perLon = 111320.0 * std::cos(corner.lat * mapplane::kDegToRad);
  std::vector<LatLon> out;
  for (auto [east, north] : metres) out.push_back({corner.lat + north / perLat, corner.lon + east / perLon});
  return out;
}

std::vector<std::vector<LatLon>> Fields() {
  std::vector<std::vector<LatLon>> fields;
  // A quarter section near Morris, Minnesota.
  fields.push_back(FromMetres({45.58, -95.91}, {{0, 0}, {804.7, 0}, {804.7, 804.7}, {0, 804.7}}));
  // A field cut by a creek, clockwise, 14 corners.
  fields.push_back(FromMetres({44.91, -93.52}, {{0, 0},       {0, 420},     {95, 455},   {210, 470},  {330, 440},
                                                {410, 380},   {520, 395},   {640, 360},  {700, 250},  {690, 120},
                                                {600, 40},    {480, 10},    {300, -20},  {140, -15}}));
  // An L-shaped field.
  fields.push_back(FromMetres({46.12, -92.35}, {{0, 0}, {600, 0}, {600, 200}, {220, 200}, {220, 700}, {0, 700}}));
  // A centre pivot circle of 400 m radius, 72 sides.
  std::vector<std::pair<double, double>> pivot;
  for (int i = 0; i < 72; ++i) {
    double a = i * 2.0 * M_PI / 72.0;
    pivot.push_back({400.0 + 400.0 * std::cos(a), 400.0 + 400.0 * std::sin(a)});
  }
  fields.push_back(FromMetres({43.77, -94.10}, pivot));
  return fields;
}

// Every ring through one cs2cs run. Each ring is first turned about the
// polar axis so that its first corner lies on the central meridian (an
// isometry of the sphere); a transverse Mercator plane's scale depends only
// on the distance from that meridian, so every field is measured where the
// plane is true to better than a millionth.
std::vector<std::vector<std::pair<double, double>>> ToFieldPlanes(const std::vector<std::vector<LatLon>>& fields) {
  std::string input = testing_env::MakeTempFolder("geos") + "/fields.txt";
  FILE* f = std::fopen(input.c_str(), "w");
  for (const auto& field : fields)
    for (const LatLon& p : field) std::fprintf(f, "%.10f %.10f\n", p.lon - field[0].lon, p.lat);
  std::fclose(f);
  std::string output;
  int status = testing_env::RunCommand(
      "cs2cs -f %.4f +proj=longlat +R=6370997 +to +proj=tmerc +R=6370997 +lat_0=0 +lon_0=0 +k=1 +x_0=0 +y_0=0 " +
          input,
      &output);
  EXPECT_EQ(status, 0) << output;
  std::istringstream words(output);
  std::vector<std::vector<std::pair<double, double>>> out;
  for (const auto& field : fields) {
    out.emplace_back();
    double x, y, z;
    for (size_t i = 0; i < field.size() && (words >> x >> y >> z); ++i) out.back().push_back({x, y});
  }
  return out;
}

struct GeosMeasures {
  double area, perimeter, pathLength;
};

GeosMeasures MeasureWithGeos(const std::vector<std::pair<double, double>>& ring) {
  GEOSContextHandle_t geos = GEOS_init_r();
  const unsigned n = static_cast<unsigned>(ring.size());
  GEOSCoordSequence* closed = GEOSCoordSeq_create_r(geos, n + 1, 2);
  GEOSCoordSequence* open = GEOSCoordSeq_create_r(geos, n, 2);
  for (unsigned i = 0; i <= n; ++i) {
    auto [x, y] = ring[i % n];
    GEOSCoordSeq_setXY_r(geos, closed, i, x, y);
    if (i < n) GEOSCoordSeq_setXY_r(geos, open, i, x, y);
  }
  GEOSGeometry* polygon = GEOSGeom_createPolygon_r(geos, GEOSGeom_createLinearRing_r(geos, closed), nullptr, 0);
  GEOSGeometry* line = GEOSGeom_createLineString_r(geos, open);
  EXPECT_EQ(GEOSisValid_r(geos, polygon), 1);
  GeosMeasures m{};
  GEOSArea_r(geos, polygon, &m.area);
  GEOSLength_r(geos, polygon, &m.perimeter);
  GEOSLength_r(geos, line, &m.pathLength);
  GEOSGeom_destroy_r(geos, polygon);
  GEOSGeom_destroy_r(geos, line);
  GEOS_finish_r(geos);
  return m;
}

class FieldAreaGeos : public MapSettingsTest {};

TEST_F(FieldAreaGeos, AreasAndLengthsAgreeWithGeos) {
  SetMetric(true);
  std::vector<std::vector<LatLon>> fields = Fields();
  std::vector<std::vector<std::pair<double, double>>> planes = ToFieldPlanes(fields);
  ASSERT_EQ(planes.size(), fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    const std::vector<LatLon>& field = fields[k];
    ASSERT_EQ(planes[k].size(), field.size());
    GeosMeasures geos = MeasureWithGeos(planes[k]);

    CAreaObject boundary(0);
    CLineObject path(0);
    for (const LatLon& p : field) {
      MapPoint m{0, 0};
      GetMapProjection()->LatLongToMap(p.lat, p.lon, m);
      boundary.AddPoint(1, m);
      path.AddPoint(1, m);
    }
    boundary.Close();
    CQuantity area, perimeter, length;
    boundary.GetArea(area, false);
    boundary.GetLength(perimeter, false);
    path.GetLength(length, false);
    EXPECT_NEAR(area.GetValue(), geos.area, geos.area * 0.001) << "field " << k;
    EXPECT_NEAR(perimeter.GetValue(), geos.perimeter, geos.perimeter * 0.001) << "field " << k;
    EXPECT_NEAR(length.GetValue(), geos.pathLength, geos.pathLength * 0.001) << "field " << k;
    // The offset ring of a boundary without offsets measures the same.
    CQuantity offsetArea;
    boundary.GetArea(offsetArea, true);
    EXPECT_DOUBLE_EQ(offsetArea.GetValue(), area.GetValue());
  }
}

}  // namespace
