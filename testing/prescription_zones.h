// A prescription map as a grower's office software hands it over: a polygon
// shapefile written by GDAL (ogr2ogr from GeoJSON), one rectangular zone a
// row with its zone number and rate. Zones are given in metres north and
// east of 45° N 93° W, the corner the device tests drive from.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/files.h"
#include "testing/test_env.h"

namespace testing_env {

struct RateZone {
  double west, south, east, north;  // metres from the corner
  double rate;                      // NaN: a blank cell
};

// Degrees of the point `east` and `north` metres from 45° N 93° W.
inline double ZoneLatitude(double north) { return 45.0 + north / 111194.9; }
inline double ZoneLongitude(double east) {
  return -93.0 + east / (111194.9 * std::cos(45.0 * 3.14159265358979 / 180.0));
}

// Writes `<folder>\<name>.shp` (with ".shx", ".dbf" and, when
// `keepProjection`, ".prj") as GDAL writes it from the GeoJSON feature
// collection; true when ogr2ogr succeeded, its output in `report`.
inline bool WriteShapefileFromGeoJson(const CString& folder, const std::string& name, const std::string& geojson,
                                      bool keepProjection, std::string* report = nullptr) {
  MakeDeviceFolder(folder);
  const CString source = folder + CString(u"\\") + platform::FromUtf8(name + ".geojson");
  WriteDeviceFile(source, geojson);
  const std::string host = platform::DeviceToHostPath(folder.view());
  return RunCommand("cd '" + host + "' && ogr2ogr -f 'ESRI Shapefile' '" + name + ".shp' '" + name +
                        ".geojson' 2>&1 && rm -f '" + name + ".geojson'" +
                        (keepProjection ? std::string() : " '" + name + ".prj'"),
                    report) == 0;
}

// Writes `<folder>\<name>.shp` (with ".shx" and ".dbf", no ".prj") holding
// the zones with the rate column, after a column ZONE (1, 2, ...) when
// `zoneNumbers` (a table of several columns makes the program ask which
// column is the rate); true when ogr2ogr succeeded, its output in `report`.
inline bool WritePrescriptionZones(const CString& folder, const std::string& name, const std::string& rateColumn,
                                   const std::vector<RateZone>& zones, bool zoneNumbers,
                                   std::string* report = nullptr) {
  std::string features;
  for (size_t k = 0; k < zones.size(); ++k) {
    const RateZone& z = zones[k];
    const double w = ZoneLongitude(z.west), e = ZoneLongitude(z.east);
    const double s = ZoneLatitude(z.south), n = ZoneLatitude(z.north);
    char rate[40] = "null";  // a blank cell
    if (!std::isnan(z.rate)) std::snprintf(rate, sizeof rate, "%.3f", z.rate);
    char number[40] = "";
    if (zoneNumbers) std::snprintf(number, sizeof number, "\"ZONE\":%d,", static_cast<int>(k + 1));
    char feature[600];
    std::snprintf(feature, sizeof feature,
                  "%s{\"type\":\"Feature\",\"properties\":{%s\"%s\":%s},\"geometry\":{\"type\":"
                  "\"Polygon\",\"coordinates\":[[[%.9f,%.9f],[%.9f,%.9f],[%.9f,%.9f],[%.9f,%.9f],[%.9f,%.9f]]]}}",
                  k ? "," : "", number, rateColumn.c_str(), rate, w, s, e, s, e, n, w, n, w, s);
    features += feature;
  }
  return WriteShapefileFromGeoJson(
      folder, name, "{\"type\":\"FeatureCollection\",\"features\":[" + features + "]}", false, report);
}

}  // namespace testing_env
