#include "positioning/coords/coord_system.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/settings/app_settings.h"
#include "positioning/coords/datum_shift.h"
#include "testing/test_env.h"

namespace {

using namespace mapplane;

// A combo box as the Fill functions use it.
struct FakeCombo {
  std::vector<std::pair<CString, DWORD_PTR>> items;
  int selected = -1;
  void ResetContent() {
    items.clear();
    selected = -1;
  }
  int AddString(const char16_t* text) {
    items.emplace_back(CString(text), 0);
    return static_cast<int>(items.size()) - 1;
  }
  void SetItemData(int i, DWORD_PTR d) { items[i].second = d; }
  void SetCurSel(int i) { selected = i; }
  int GetCount() const { return static_cast<int>(items.size()); }
  void GetLBText(int i, CString& t) const { t = items[i].first; }
  CString SelectedText() const { return selected < 0 ? CString() : items[selected].first; }
  int Data(int i) const { return static_cast<int>(static_cast<INT_PTR>(items[i].second)); }
};

std::string U8(const CString& s) { return platform::ToUtf8(s.view()); }

class CoordSystemTest : public DeviceTest {
 protected:
  void TearDown() override {
    DeleteDisplayCoordSystem();
    DeleteAppSettings();
    DeviceTest::TearDown();
  }
};

TEST_F(CoordSystemTest, FormatsTheCoordinateTexts) {
  struct Case {
    int type;
    double lat, lon;
    const char* text1;
    const char* text2;
  } cases[] = {
      {3, 45.5, -93.25, "045° 30' 00.000\" N", "093° 15' 00.000\" W"},
      {2, 45.5, -93.25, "045° 30.00000 N'", "093° 15.00000 W'"},
      {1, 45.5, -93.25, "45.50000000° N", "93.25000000° W"},
      {1, -0.0000001, 0.5, "0.00000010° N", "0.50000000° E"},  // milliseconds truncate to 0: north
      {3, -12.3456789, 123.456789, "012° 20' 44.444\" S", "123° 27' 24.440\" E"},
      // A receiver's latitude of 9999999.0 (checksum sound), or one off the globe: no text overflows.
      {3, 9999999.0, 5.0, "Invalid", "Invalid"},
      {2, -45.0, -180.5, "Invalid", "Invalid"},
      {1, std::nan(""), 5.0, "Invalid", "Invalid"},
  };
  for (auto& c : cases) {
    CCoordSystem cs(c.type, 8, 0);
    CString t1, t2;
    EXPECT_EQ(cs.FormatLatLong(c.lat, c.lon, t1, t2), 1);
    EXPECT_EQ(U8(t1), c.text1) << c.type;
    EXPECT_EQ(U8(t2), c.text2) << c.type;
  }
  // Projected systems: northing then easting with N and E; -6 in metres, 5 in feet.
  CCoordSystem utm(4, 8, 15), spm(-6, 8, 2202), spf(5, 8, 2202);
  CString n, e, nf, ef;
  utm.FormatLatLong(45, -93, n, e);
  EXPECT_EQ(U8(n), "4982950.40 N");
  EXPECT_EQ(U8(e), "500000.00 E");
  spm.FormatLatLong(45.5, -94.5, n, e);
  spf.FormatLatLong(45.5, -94.5, nf, ef);
  EXPECT_EQ(U8(n).back(), 'N');
  double northing = std::stod(U8(n)), northingFeet = std::stod(U8(nf));
  EXPECT_NEAR(northingFeet, northing * kMetresToFeet, 0.02);  // both texts are rounded
  // Other types write nothing; the buffers keep what they held.
  CCoordSystem none(0, 8, 0);
  CString keep1(u"a"), keep2(u"b");
  EXPECT_EQ(none.FormatLatLong(45, -93, keep1, keep2), 1);
  EXPECT_EQ(U8(keep1), "a");
  // Small buffers are cut, never overrun.
  char16_t small[6];
  char16_t small2[6];
  CCoordSystem(3, 8, 0).FormatLatLong(45.5, -93.25, small, small2, 6);
  EXPECT_EQ(U8(CString(small)), "045° ");
}

// The texts are written without printf, yet digit for digit as printf writes
// them: a sweep of positions, with values that sit next to a rounding step.
TEST_F(CoordSystemTest, TextsAreThoseThatPrintfWrites) {
  auto reference = [](int type, double value, bool latitude) {
    char num[64];
    const std::int32_t ms = static_cast<std::int32_t>(value * 3600000.0);
    const char* letter = latitude ? (ms < 0 ? "S" : "N") : (ms < 0 ? "W" : "E");
    const std::int32_t a = std::abs(ms);
    if (type == 1) {
      std::snprintf(num, sizeof num, "%.8f\xc2\xb0 %s", std::fabs(value), letter);
    } else if (type == 2) {
      std::snprintf(num, sizeof num, "%3.3d\xc2\xb0 %.5f %s'", a / 3600000,
                    (std::fabs(value) - std::fabs(std::trunc(value))) * 60.0, letter);
    } else {
      std::snprintf(num, sizeof num, "%3.3d\xc2\xb0 %2.2d' %2.2d.%3.3d\" %s", a / 3600000, (a % 3600000) / 60000,
                    (a % 60000) / 1000, a % 1000, letter);
    }
    return std::string(num);
  };
  // Values next to a rounding step, exact halves (a multiple of 1/512 has 9
  // decimals, and printf rounds it to even), zero and its negative, and the
  // smallest values.
  std::vector<std::pair<double, double>> positions = {{0.000000005, -0.000000005}, {89.999999995, 179.999999995},
                                                      {45.123456785, -93.000008335}, {-0.5, 180.0},
                                                      {45 + 1.0 / 512, -93 - 3.0 / 512}, {1.0 / 512, -1.0 / 512},
                                                      {0.0, -0.0}, {5e-324, -1e-300}, {1.0 / 1024, 7.0 / 1024}};
  std::uint64_t seed = 12345;
  for (int i = 0; i < 3000; ++i) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const double lat = static_cast<double>(seed >> 11) / 9007199254740992.0 * 179.98 - 89.99;
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    const double lon = static_cast<double>(seed >> 11) / 9007199254740992.0 * 360.0 - 180.0;
    positions.emplace_back(lat, lon);
    // A receiver's minutes, with as many decimals as an RTK receiver gives.
    positions.emplace_back(std::trunc(lat) + std::round((lat - std::trunc(lat)) * 6e9) / 6e9, lon);
  }
  for (int type : {1, 2, 3}) {
    CCoordSystem cs(type, 8, 0);
    for (const auto& [lat, lon] : positions) {
      char16_t t1[32], t2[32];
      cs.FormatLatLong(lat, lon, t1, t2, 32);
      ASSERT_EQ(U8(CString(t1)), reference(type, lat, true)) << type << ' ' << lat;
      ASSERT_EQ(U8(CString(t2)), reference(type, lon, false)) << type << ' ' << lon;
    }
  }
  // Projected systems: "%.2f".
  CCoordSystem utm(4, 8, 15);
  for (size_t i = 0; i < 200; ++i) {
    const double lat = 40 + positions[i].first / 30, lon = -93 + positions[i].second / 100;
    double x, y;
    utm.Forward(lon, lat, x, y);
    char16_t t1[32], t2[32];
    utm.FormatLatLong(lat, lon, t1, t2, 32);
    char n[40], e[40];
    std::snprintf(n, sizeof n, "%.2f N", y);
    std::snprintf(e, sizeof e, "%.2f E", x);
    ASSERT_EQ(U8(CString(t1)), n);
    ASSERT_EQ(U8(CString(t2)), e);
  }
}

TEST_F(CoordSystemTest, FillsTheCombos) {
  FakeCombo c;
  FillCoordSystemCombo(c, 2, false);
  EXPECT_EQ(c.GetCount(), 4 + 8);  // and the eight further systems, each once
  EXPECT_EQ(U8(c.SelectedText()), "Lat/Long");
  EXPECT_EQ(U8(c.items[4].first), "ETRS89 / UTM (Europe)");
  EXPECT_EQ(c.Data(4), 6);
  FillCoordSystemCombo(c, 8, true);
  EXPECT_EQ(U8(c.SelectedText()), "GDA94 / MGA (Australia)");
  FillCoordSystemCombo(c, -6, true);
  EXPECT_EQ(c.GetCount(), 6 + 8);
  EXPECT_EQ(U8(c.SelectedText()), "State Plane - Metric Units");
  EXPECT_EQ(c.Data(c.selected), -6);
  FillCoordSystemCombo(c, 11, true);
  EXPECT_EQ(U8(c.SelectedText()), "DHDN / Gauss-Kr\xc3\xbcger (Germany)");

  EXPECT_TRUE(FillDatumCombo(c, 4, 0));
  EXPECT_EQ(c.GetCount(), 2);
  EXPECT_EQ(U8(c.SelectedText()), "NAD 1927");
  EXPECT_FALSE(FillDatumCombo(c, 6, 8));
  EXPECT_EQ(c.GetCount(), 0);

  struct ZoneCase {
    int type, datum, current;
    bool result;
    int count;
    const char* selected;
  } zones[] = {
      {4, 8, -2, true, 120, "02 Southern Hemisphere"},
      {5, 8, 1900, true, 124, "Maryland"},
      {-6, 0, 5201, true, 136, "Virgin Islands - St. John, St. Thomas"},
      {5, 0, 2101, true, 136, "Michigan East (TM)"},
      {1, 8, 0, false, 0, ""},
      {8, 8, 28355, true, 8, "MGA Zone 55"},
      {10, 0, 31982, true, 15, "Zone 22S"},
      {11, 8, 31468, true, 4, "Zone 4"},
      {13, 8, 28992, true, 1, "RD New"},
      {14, 8, 0, false, 0, ""},
  };
  for (auto& z : zones) {
    EXPECT_EQ(FillZoneCombo(c, z.type, z.datum, z.current), z.result) << z.type;
    EXPECT_EQ(c.GetCount(), z.count) << z.type;
    EXPECT_EQ(U8(c.SelectedText()), z.selected) << z.type;
  }
  FillZoneCombo(c, 4, 8, 1);
  EXPECT_EQ(U8(c.items[0].first), "01 Northern Hemisphere");
  EXPECT_EQ(U8(c.items[1].first), "01 Southern Hemisphere");
}

TEST_F(CoordSystemTest, ConvertsAndMeasures) {
  double x, y;
  CCoordSystem wgs(1, 8, 0);
  wgs.Forward(-93.25, 45.5, x, y);
  EXPECT_EQ(x, -93.25);
  EXPECT_EQ(y, 45.5);
  // NAD 1927 lat/long is shifted and shifted back.
  CCoordSystem nad27(2, 0, 0);
  nad27.Forward(-93.25, 45.5, x, y);
  EXPECT_GT(std::fabs(x + 93.25), 1e-5);
  double lon, lat;
  nad27.Inverse(x, y, lon, lat);
  EXPECT_NEAR(lon, -93.25, 1e-8);
  EXPECT_NEAR(lat, 45.5, 1e-8);
  // Round trips through every projected kind and both datums.
  for (int datum : {8, 0}) {
    for (auto [type, zone] : std::vector<std::pair<int, int>>{{4, 15}, {4, -34}, {5, 2202}, {-6, 5001}, {-6, 101}}) {
      double la = zone == -34 ? -33.9 : zone == 5001 ? 57.2 : zone == 101 ? 32.0 : 45.5;
      double lo = zone == -34 ? 18.4 : zone == 5001 ? -134.0 : zone == 101 ? -85.5 : -94.2;
      CCoordSystem cs(type, datum, zone);
      cs.Forward(lo, la, x, y);
      cs.Inverse(x, y, lon, lat);
      // The library's inverse series are good to a few tenths of a millimetre;
      // the NAD 1927 shift drops the height it makes, a little more.
      const double tolerance = datum == 8 ? 5e-9 : 5e-8;
      EXPECT_NEAR(lat, la, tolerance) << type << ' ' << zone << ' ' << datum;
      EXPECT_NEAR(lon, lo, tolerance) << type << ' ' << zone << ' ' << datum;
    }
  }
  // Map distances of these systems are the rhumb-line distance of the map plane.
  MapPoint a, b;
  GetMapProjection()->LatLongToMap(45, -93, a);
  GetMapProjection()->LatLongToMap(45.01, -92.99, b);
  CCoordSystem utm(4, 8, 15);
  EXPECT_EQ(utm.MapDistance(a, b, false), GetMapProjection()->Distance(a, b, false));
  EXPECT_NEAR(utm.Distance(-93, 45, -93, 45.01, false), 1111.0, 1.0);
  EXPECT_NEAR(utm.Distance(-93, 45, -93, 45.01, true), utm.Distance(-93, 45, -93, 45.01, false) * kMetresToFeet, 1e-6);
}

TEST_F(CoordSystemTest, DisplaySystemFollowsTheSettings) {
  CCoordSystem* first = GetDisplayCoordSystem();
  EXPECT_EQ(first->m_systemType, 3);
  EXPECT_EQ(first->m_datum, 8);
  EXPECT_EQ(first->m_zone, 101);
  EXPECT_EQ(GetDisplayCoordSystem(), first);
  GetAppSettings()->m_display.m_LatLongStyle = 4;
  GetAppSettings()->m_display.m_GCTPZone = 15;
  CCoordSystem* second = GetDisplayCoordSystem();
  EXPECT_EQ(second->m_systemType, 4);
  EXPECT_EQ(second->m_zone, 15);
  char16_t t1[32], t2[32];
  FormatFixTexts(45, -93, t1, t2, 32);
  EXPECT_EQ(U8(CString(t2)), "500000.00 E");
}

// ---- Outside checks with PROJ ----

std::string RunTool(const std::string& command) {
  std::string out;
  EXPECT_EQ(testing_env::RunCommand(command, &out), 0) << command << "\n" << out;
  return out;
}

// Runs the cs2cs calls (each a line of shell) a few at once in one shell
// script, and gives their output. Each call is a cs2cs of its own with its
// point in a here-document, run in the background: cs2cs copies what follows
// a point's height on its line to its output, so the line's label needs no
// further process. A few at a time keep a busy machine's other tests going.
std::string RunCalls(const char* folder, const std::vector<std::string>& calls) {
  std::string script;
  for (size_t i = 0; i < calls.size(); ++i) {
    script += calls[i];
    if (i % 8 == 7) script += "wait\n";
  }
  script += "wait\n";
  const std::string path = testing_env::MakeTempFolder(folder) + "/check.sh";
  FILE* f = std::fopen(path.c_str(), "w");
  EXPECT_TRUE(f);
  if (!f) return std::string();
  std::fputs(script.c_str(), f);
  std::fclose(f);
  return RunTool("sh " + path);
}

// A point to carry from one coordinate system to another, each named as GDAL
// and PROJ name them ("EPSG:4269", or a "+proj=" definition).
struct Carried {
  std::string from, to;
  double x, y;  // longitude and latitude, or easting and northing
};

// Carries every point through GDAL's reading of PROJ's definitions in one
// ogrinfo run (a start of a tool that loads PROJ costs far more than a
// point): a virtual data source of one warped layer a point, each layer with
// its own two systems. Axes go longitude, latitude and easting, northing
// whatever the system's own order. An EPSG code that EPSG has since replaced
// stands for itself, as it does with cs2cs (GDAL would otherwise take its
// successor, which may have other false origins). Gives the points carried,
// in order; fewer when ogrinfo did not carry them all.
std::vector<std::pair<double, double>> CarryThroughGdal(const char* folder, const std::vector<Carried>& points) {
  std::string vrt = "<OGRVRTDataSource>\n";
  for (size_t i = 0; i < points.size(); ++i) {
    char layer[1024];
    std::snprintf(layer, sizeof layer,
                  "<OGRVRTWarpedLayer><OGRVRTLayer name=\"p%zu\"><SrcDataSource>{\"type\":\"Point\",\"coordinates\":"
                  "[%.12f,%.12f]}</SrcDataSource><SrcLayer>OGRGeoJSON</SrcLayer></OGRVRTLayer>"
                  "<SrcSRS>%s</SrcSRS><TargetSRS>%s</TargetSRS></OGRVRTWarpedLayer>\n",
                  i, points[i].x, points[i].y, points[i].from.c_str(), points[i].to.c_str());
    vrt += layer;
  }
  vrt += "</OGRVRTDataSource>\n";
  const std::string path = testing_env::MakeTempFolder(folder) + "/points.vrt";
  FILE* f = std::fopen(path.c_str(), "w");
  EXPECT_TRUE(f);
  if (!f) return {};
  std::fputs(vrt.c_str(), f);
  std::fclose(f);
  std::istringstream out(RunTool("ogrinfo --config OSR_USE_NON_DEPRECATED NO -ro -al -q '" + path + "'"));
  std::vector<std::pair<double, double>> carried;
  std::string line;
  while (std::getline(out, line)) {
    const size_t at = line.find("Layer name: p");
    if (at != std::string::npos) {
      // Each layer by its number: a layer that says nothing leaves a gap.
      if (std::stoul(line.substr(at + 13)) != carried.size()) break;
      continue;
    }
    double x, y;
    if (std::sscanf(line.c_str(), " POINT (%lf %lf)", &x, &y) == 2) carried.emplace_back(x, y);
  }
  EXPECT_EQ(carried.size(), points.size()) << out.str();
  return carried;
}

TEST_F(CoordSystemTest, UtmAgreesWithCs2csToAMillimetre) {
  struct Case {
    int zone;
    double lat, lon;
  } cases[] = {{15, 45, -93}, {15, 47.3, -95.7}, {15, 41.1, -90.2}, {32, 55.7, 9.1}, {-34, -33.9, 18.4}, {-55, -37.8, 144.9},
               {1, 0.5, -179.5}, {60, 70.1, 176.2}};
  for (auto& c : cases) {
    std::string proj = "+proj=utm +zone=" + std::to_string(std::abs(c.zone)) + (c.zone < 0 ? " +south" : "") +
                       " +ellps=GRS80";
    char input[64];
    std::snprintf(input, sizeof input, "%.10f %.10f", c.lon, c.lat);
    std::istringstream out(RunTool(std::string("echo '") + input + "' | cs2cs -f %.6f +proj=longlat +ellps=GRS80 +to " + proj));
    double px, py;
    ASSERT_TRUE(out >> px >> py);
    double x, y;
    CCoordSystem(4, 8, c.zone).Forward(c.lon, c.lat, x, y);
    EXPECT_NEAR(x, px, 0.001) << c.zone << ' ' << c.lat;
    EXPECT_NEAR(y, py, 0.001) << c.zone << ' ' << c.lat;
  }
}

TEST_F(CoordSystemTest, Nad1927ShiftAgreesWithCs2cs) {
  const double points[][2] = {{45.5, -93.25}, {30.1, -81.7}, {47.6, -122.3}, {25.8, -80.2}};
  std::ostringstream in;
  in.precision(12);
  for (auto& p : points) in << p[1] << ' ' << p[0] << "\\n";
  std::istringstream out(RunTool("printf '%b' '" + in.str() +
                             "' | cs2cs -f %.10f +proj=longlat +datum=WGS84 +to +proj=longlat +ellps=clrk66 "
                             "+towgs84=-8,160,176"));
  for (auto& p : points) {
    double lon, lat, z;
    ASSERT_TRUE(out >> lon >> lat >> z);
    double la = p[0], lo = p[1];
    ShiftToNad1927(la, lo);
    EXPECT_NEAR(la, lat, 1e-8);
    EXPECT_NEAR(lo, lon, 1e-8);
    ShiftFromNad1927(la, lo);  // back, less the height the shift made
    EXPECT_NEAR(la, p[0], 1e-8);
    EXPECT_NEAR(lo, p[1], 1e-8);
  }
}

// Every State Plane zone of both datums against PROJ's EPSG definition (Guam,
// which has none, against its published grid), forward and back. All zones go
// through GDAL in one run; the first zone of each projection on each
// geographic system goes through cs2cs as well, all those runs at once, and
// GDAL's grid position agrees with cs2cs's there.
TEST_F(CoordSystemTest, EveryStatePlaneZoneAgreesWithCs2cs) {
  int count = 0;
  const StatePlaneProjection* all = StatePlaneProjections(count);
  ASSERT_EQ(count, 257);
  std::vector<std::string> calls;
  std::vector<Carried> carried;
  std::map<std::string, std::pair<double, double>> points;  // key "zone datum" -> lat, lon
  std::set<std::pair<int, int>> sampled;                    // geographic system, projection kind
  for (int i = 0; i < count; ++i) {
    const StatePlaneProjection& p = all[i];
    double lat, lon;
    switch (p.kind) {
      case kLambertConformal:
        lat = (p.standardParallel1 + p.standardParallel2) / 2;
        lon = p.centralMeridian + 0.5;
        break;
      case kPolyconic:
        lat = p.latitudeOfOrigin + 0.05;
        lon = p.centralMeridian + 0.05;
        break;
      default:
        lat = p.latitudeOfOrigin + 1.0;
        lon = p.centralMeridian + 0.4;
    }
    std::string key = std::to_string(p.zone) + " " + std::to_string(p.datum);
    points[key] = {lat, lon};
    char line[512];
    int base = 0;
    if (p.epsg == 0) {
      char grid[256];
      std::snprintf(grid, sizeof grid, "+proj=poly +lat_0=%.12f +lon_0=%.12f +x_0=%.6f +y_0=%.6f +ellps=clrk66",
                    p.latitudeOfOrigin, p.centralMeridian, p.falseEasting, p.falseNorthing);
      carried.push_back({"+proj=longlat +ellps=clrk66", grid, lon, lat});
      std::snprintf(line, sizeof line, "cs2cs -f %%.6f +proj=longlat +ellps=clrk66 +to %s <<E &\n%.10f %.10f 0 %s m\nE\n",
                    grid, lon, lat, key.c_str());
    } else {
      base = p.datum == 8 ? 4269 : 4267;
      if (p.datum == 0 && p.zone >= 5101 && p.zone <= 5105) base = 4135;  // Old Hawaiian
      if (p.datum == 0 && p.zone >= 2111 && p.zone <= 2113) base = 4268;  // NAD27 Michigan
      if (p.datum == 0 && (p.zone == 5201 || p.zone == 5202)) base = 4139;  // Puerto Rico
      if (p.datum == 0 && p.zone == 5300) base = 4169;                      // American Samoa 1962
      carried.push_back({"EPSG:" + std::to_string(base), "EPSG:" + std::to_string(p.epsg), lon, lat});
      // Geographic input in latitude, longitude order; NAD 1927 grids are in US survey feet.
      std::snprintf(line, sizeof line, "cs2cs -f %%.6f EPSG:%d EPSG:%d <<E &\n%.10f %.10f 0 %s %s\nE\n", base, p.epsg,
                    lat, lon, key.c_str(), p.datum == 8 ? "m" : "ft");
    }
    if (sampled.insert({base, p.kind}).second) calls.push_back(line);
  }
  ASSERT_GE(calls.size(), 8u);
  const auto gdal = CarryThroughGdal("spcs", carried);
  ASSERT_EQ(gdal.size(), carried.size());
  std::map<std::string, std::pair<double, double>> grids;  // key -> GDAL's grid position, in metres
  for (int i = 0; i < count; ++i) {
    const StatePlaneProjection& p = all[i];
    auto [x, y] = gdal[i];
    if (p.datum == 0 && p.epsg != 0) {
      x *= 1200.0 / 3937.0;
      y *= 1200.0 / 3937.0;
    }
    auto [lat, lon] = points.at(std::to_string(p.zone) + " " + std::to_string(p.datum));
    grids[std::to_string(p.zone) + " " + std::to_string(p.datum)] = {x, y};
    double ox = 0, oy = 0;
    ASSERT_TRUE(StatePlaneForward(p.zone, p.datum, lon * kDegToRad, lat * kDegToRad, ox, oy));
    EXPECT_NEAR(ox, x, 0.001) << p.zone << " datum " << p.datum;
    EXPECT_NEAR(oy, y, 0.001) << p.zone << " datum " << p.datum;
    double ilon = 0, ilat = 0;
    StatePlaneInverse(p.zone, p.datum, ox, oy, ilon, ilat);
    EXPECT_NEAR(ilat * kRadToDeg, lat, 1e-9) << p.zone << " datum " << p.datum;
    EXPECT_NEAR(ilon * kRadToDeg, lon, 1e-9) << p.zone << " datum " << p.datum;
  }
  std::istringstream out(RunCalls("spcs", calls));
  std::string line;
  size_t checked = 0;
  while (std::getline(out, line)) {
    std::istringstream l(line);
    int zone, datum;
    std::string unit;
    double x, y, height;
    ASSERT_TRUE(l >> x >> y >> height >> zone >> datum >> unit) << line;
    if (unit == "ft") {
      x *= 1200.0 / 3937.0;
      y *= 1200.0 / 3937.0;
    }
    const std::string key = std::to_string(zone) + " " + std::to_string(datum);
    auto [lat, lon] = points.at(key);
    double ox = 0, oy = 0;
    ASSERT_TRUE(StatePlaneForward(zone, datum, lon * kDegToRad, lat * kDegToRad, ox, oy));
    EXPECT_NEAR(ox, x, 0.001) << zone << " datum " << datum;
    EXPECT_NEAR(oy, y, 0.001) << zone << " datum " << datum;
    // The same grid position but for the point's last digits: cs2cs is given
    // it to 1e-10 degrees (about 10 micrometres).
    EXPECT_NEAR(grids.at(key).first, x, 1e-4) << zone << " datum " << datum << ": GDAL and cs2cs";
    EXPECT_NEAR(grids.at(key).second, y, 1e-4) << zone << " datum " << datum << ": GDAL and cs2cs";
    ++checked;
  }
  EXPECT_EQ(checked, calls.size());
}

// Every zone of the further systems against PROJ's EPSG definition, and back
// again through the inverse. All zones go through GDAL in one run; the first
// zone of each system goes through cs2cs as well, those runs at once, and
// GDAL's grid position agrees with cs2cs's there.
TEST_F(CoordSystemTest, EveryFurtherSystemZoneAgreesWithCs2cs) {
  const std::map<int, int> geographic = {{6, 4258}, {7, 4171}, {8, 4283}, {9, 4167}, {10, 4674}};
  std::vector<std::string> calls;
  std::vector<Carried> carried;
  std::vector<int> zones;                           // of each point carried
  std::map<int, std::pair<double, double>> points;  // zone id -> lat, lon
  std::set<int> sampled;                            // system types
  const int count = GetLibrarySystemCount();
  ASSERT_EQ(count, 11 + 1 + 8 + 1 + 15 + 4 + 1 + 1);
  int onWgs84 = 0;  // the zones on their own datums have a test of their own
  for (int i = 0; i < count; ++i) {
    const LibrarySystemEntry& e = *GetLibrarySystem(i);
    if (!geographic.count(e.systemType)) continue;
    ++onWgs84;
    double x, y;
    CCoordSystem system(e.systemType, 8, e.zoneId);
    ASSERT_GE(system.m_handle, 0) << e.zoneName;
    // A point inside each zone, off its central meridian.
    system.Inverse(560000.0, e.zoneName[std::strlen(e.zoneName) - 1] == 'N' ? 5000000.0 : 6500000.0, x, y);
    if (e.zoneId == 2154) x = 2.5, y = 47.0;
    if (e.zoneId == 2193) x = 174.5, y = -41.0;
    points[e.zoneId] = {y, x};
    carried.push_back({"EPSG:" + std::to_string(geographic.at(e.systemType)), "EPSG:" + std::to_string(e.zoneId), x, y});
    zones.push_back(e.zoneId);
    char line[256];
    std::snprintf(line, sizeof line, "cs2cs -f %%.6f EPSG:%d EPSG:%d <<E &\n%.10f %.10f 0 %d\nE\n",
                  geographic.at(e.systemType), e.zoneId, y, x, e.zoneId);
    if (sampled.insert(e.systemType).second) calls.push_back(line);
  }
  ASSERT_EQ(calls.size(), geographic.size());
  const auto systemOf = [&](int zone) {
    int type = 0;
    for (int i = 0; i < count; ++i)
      if (GetLibrarySystem(i)->zoneId == zone) type = GetLibrarySystem(i)->systemType;
    return CCoordSystem(type, 8, zone);
  };
  const auto gdal = CarryThroughGdal("further", carried);
  ASSERT_EQ(gdal.size(), carried.size());
  std::map<int, std::pair<double, double>> grids;  // zone id -> GDAL's grid position
  for (size_t i = 0; i < zones.size(); ++i) {
    const int zone = zones[i];
    const auto [px, py] = gdal[i];
    grids[zone] = gdal[i];
    const CCoordSystem system = systemOf(zone);
    auto [lat, lon] = points.at(zone);
    double x = 0, y = 0;
    system.Forward(lon, lat, x, y);
    EXPECT_NEAR(x, px, 0.001) << zone;
    EXPECT_NEAR(y, py, 0.001) << zone;
    double ilon = 0, ilat = 0;
    system.Inverse(x, y, ilon, ilat);
    EXPECT_NEAR(ilat, lat, 1e-9) << zone;
    EXPECT_NEAR(ilon, lon, 1e-9) << zone;
    // The display texts show the grid, not "0.00 N".
    CString t1, t2;
    system.FormatLatLong(lat, lon, t1, t2);
    char want[64];
    std::snprintf(want, sizeof want, "%.2f N", y);
    EXPECT_EQ(U8(t1), want) << zone;
  }
  std::istringstream out(RunCalls("further", calls));
  std::string line;
  size_t checked = 0;
  while (std::getline(out, line)) {
    std::istringstream l(line);
    int zone;
    double px, py, height;
    ASSERT_TRUE(l >> px >> py >> height >> zone) << line;
    if (zone == 2193) std::swap(px, py);  // NZTM's EPSG axes are northing, easting
    const CCoordSystem system = systemOf(zone);
    auto [lat, lon] = points.at(zone);
    double x = 0, y = 0;
    system.Forward(lon, lat, x, y);
    EXPECT_NEAR(x, px, 0.001) << zone;
    EXPECT_NEAR(y, py, 0.001) << zone;
    // cs2cs is given the point to 1e-10 degrees (about 10 micrometres).
    EXPECT_NEAR(grids.at(zone).first, px, 1e-4) << zone << ": GDAL and cs2cs";
    EXPECT_NEAR(grids.at(zone).second, py, 1e-4) << zone << ": GDAL and cs2cs";
    ++checked;
  }
  EXPECT_EQ(checked, calls.size());
  EXPECT_EQ(zones.size(), static_cast<size_t>(onWgs84));
}

// The zones on the older national datums, each against cs2cs with the zone's
// PROJ definition and the same seven-parameter +towgs84, at points across
// the country (one cs2cs a zone); and back again through the inverse.
TEST_F(CoordSystemTest, ZonesOnNationalDatumsAgreeWithCs2cs) {
  const char* const gk = "+proj=tmerc +lat_0=0 +k=1 +y_0=0 +ellps=bessel +towgs84=598.1,73.7,418.2,0.202,0.045,-2.455,6.7";
  const std::map<int, std::string> definitions = {
      {31466, std::string(gk) + " +lon_0=6 +x_0=2500000"},
      {31467, std::string(gk) + " +lon_0=9 +x_0=3500000"},
      {31468, std::string(gk) + " +lon_0=12 +x_0=4500000"},
      {31469, std::string(gk) + " +lon_0=15 +x_0=5500000"},
      {27700, "+proj=tmerc +lat_0=49 +lon_0=-2 +k=0.9996012717 +x_0=400000 +y_0=-100000 +ellps=airy "
              "+towgs84=446.448,-125.157,542.06,0.15,0.247,0.842,-20.489"},
      {28992, "+proj=sterea +lat_0=52.15616055555555 +lon_0=5.38763888888889 +k=0.9999079 +x_0=155000 +y_0=463000 "
              "+ellps=bessel +towgs84=565.417,50.3319,465.552,-0.398957,0.343988,-1.8774,4.0725"},
  };
  struct Point {
    int zone;
    double lat, lon;
  };
  const Point points[] = {
      {31466, 50.9, 6.9},   {31466, 49.2, 6.5},   {31467, 53.55, 9.99},  {31467, 48.7, 8.1},  {31468, 52.5, 13.4},
      {31468, 48.1, 11.6},  {31469, 51.2, 14.9},  {31469, 53.9, 14.2},   {27700, 51.5, -0.12}, {27700, 57.1, -2.1},
      {27700, 50.1, -5.5},  {27700, 58.6, -3.1},  {28992, 52.15616055555555, 5.38763888888889}, {28992, 52.37, 4.9},
      {28992, 53.4, 6.9},   {28992, 50.8, 5.7},   {28992, 51.4, 3.4},
  };
  // One cs2cs a zone, with all the zone's points.
  std::vector<std::string> calls;
  const int n = static_cast<int>(std::size(points));
  for (const auto& [zone, definition] : definitions) {
    std::string call = "cs2cs -f %.6f +proj=longlat +datum=WGS84 +to " + definition + " <<E &\n";
    for (int at = 0; at < n; ++at) {
      if (points[at].zone != zone) continue;
      char line[128];
      std::snprintf(line, sizeof line, "%.10f %.10f 0 %d\n", points[at].lon, points[at].lat, at);
      call += line;
    }
    calls.push_back(call + "E\n");
  }
  std::istringstream out(RunCalls("national", calls));
  std::string line;
  int checked = 0;
  while (std::getline(out, line)) {
    std::istringstream l(line);
    int at;
    double px, py, height;
    ASSERT_TRUE(l >> px >> py >> height >> at) << line;
    ASSERT_TRUE(at >= 0 && at < n) << line;
    const Point& p = points[at];
    int type = 0;
    for (int i = 0; i < GetLibrarySystemCount(); ++i)
      if (GetLibrarySystem(i)->zoneId == p.zone) type = GetLibrarySystem(i)->systemType;
    ASSERT_GE(type, 11) << p.zone;
    const CCoordSystem system(type, 8, p.zone);
    double x = 0, y = 0;
    system.Forward(p.lon, p.lat, x, y);
    EXPECT_NEAR(x, px, 0.001) << p.zone << " at " << p.lat << ", " << p.lon;
    EXPECT_NEAR(y, py, 0.001) << p.zone << " at " << p.lat << ", " << p.lon;
    // Back again, and cs2cs's grid position back to the point, each to within
    // a millimetre (1e-8 degrees): the shift drops the height it makes.
    double ilon = 0, ilat = 0;
    for (const auto& [gx, gy] : {std::pair{x, y}, std::pair{px, py}}) {
      system.Inverse(gx, gy, ilon, ilat);
      EXPECT_NEAR(ilat, p.lat, 1e-8) << p.zone;
      EXPECT_NEAR(ilon, p.lon, 1.5e-8) << p.zone;
    }
    ++checked;
  }
  EXPECT_EQ(checked, n);
}

TEST_F(CoordSystemTest, ZoneListHasEveryDefinition) {
  int count = 0;
  const StatePlaneZoneEntry* list = StatePlaneZoneList(count);
  ASSERT_EQ(count, 140);
  for (int i = 0; i < count; ++i) {
    if (list[i].datums != kNad1927Only) {
      EXPECT_NE(FindStatePlaneProjection(list[i].zone, 8), nullptr) << list[i].zone;
    }
    if (list[i].datums != kNad1983Only) {
      EXPECT_NE(FindStatePlaneProjection(list[i].zone, 0), nullptr) << list[i].zone;
    }
  }
  EXPECT_EQ(FindStatePlaneProjection(2101, 8), nullptr);
  double x = 7, y = 7;
  EXPECT_FALSE(StatePlaneForward(9999, 8, 0, 0, x, y));
  EXPECT_EQ(x, 7);
}

}  // namespace
