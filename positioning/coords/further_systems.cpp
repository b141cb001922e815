// The further coordinate systems the program offers beyond UTM and State
// Plane: national and regional grids that farm users outside the US work in.
// Each is a projection of the State Plane form. The datums on GRS 1980
// (ETRS89, RGF93, GDA94, NZGD2000, SIRGAS 2000) the program takes as WGS
// 1984, as it does NAD 1983; the older national datums (DHDN, OSGB36,
// Amersfoort) lie on their own ellipsoids and go to WGS 1984 through a
// seven-parameter shift, the one the EPSG dataset gives for the whole
// country (so about a metre off the national grid-based transformations).
// The figures are the EPSG dataset's (its code is the zone id); a test
// compares every zone with cs2cs.
#include "positioning/coords/further_systems.h"

#include "positioning/coords/coord_system.h"

namespace {

// One row of the table: the listed entry, how to project, and which datum shift goes with it. A
// row that leaves out the last member gets the null default, as every GRS 1980 row does.
struct FurtherZone {
  LibrarySystemEntry entry;
  // Has to be on the same ellipsoid as shift when there is one: the shift gives angles on its
  // ellipsoid, and the projection takes them as its own. The DHDN rows pair kBessel1841 with
  // kDhdn, which names kBessel1841 too.
  StatePlaneProjection projection;
  const DatumShift* shift = nullptr;  // null: the datum is taken as WGS 1984
};

// DHDN to WGS 84 (EPSG 1777), for Germany as a whole.
constexpr DatumShift kDhdn{kBessel1841, 598.1, 73.7, 418.2, 0.202, 0.045, -2.455, 6.7};
// OSGB36 to WGS 84 (EPSG 1314), for Great Britain.
constexpr DatumShift kOsgb36{kAiry1830, 446.448, -125.157, 542.06, 0.15, 0.247, 0.842, -20.489};
// Amersfoort to WGS 84 (EPSG 15739), for the Netherlands.
constexpr DatumShift kAmersfoort{kBessel1841, 565.417, 50.3319, 465.552, -0.398957, 0.343988, -1.8774, 4.0725};

// A row's position is the handle the functions below take, so a row put in the middle moves every
// handle after it. Each row carries its EPSG code three times, and the three agree. UTM and MGA
// central meridians follow from the zone: 32 gives 32 * 6 - 183 = 9 degrees, 55 gives 147.
// Gauss-Kruger zone 3 has meridian 3 * 3 = 9 and false easting 3500000, so the leading digit tells
// the zone. The \xfc is one Latin-1 byte, not UTF-8, and the escape ends there because g is no hex
// digit.
constexpr FurtherZone kZones[] = {
    {{"ETRS89 / UTM (Europe)", "Zone 28N", 6, 25828}, {25828, 8, kTransverseMercator, kGrs1980, 0.0, -15.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25828}},
    {{"ETRS89 / UTM (Europe)", "Zone 29N", 6, 25829}, {25829, 8, kTransverseMercator, kGrs1980, 0.0, -9.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25829}},
    {{"ETRS89 / UTM (Europe)", "Zone 30N", 6, 25830}, {25830, 8, kTransverseMercator, kGrs1980, 0.0, -3.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25830}},
    {{"ETRS89 / UTM (Europe)", "Zone 31N", 6, 25831}, {25831, 8, kTransverseMercator, kGrs1980, 0.0, 3.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25831}},
    {{"ETRS89 / UTM (Europe)", "Zone 32N", 6, 25832}, {25832, 8, kTransverseMercator, kGrs1980, 0.0, 9.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25832}},
    {{"ETRS89 / UTM (Europe)", "Zone 33N", 6, 25833}, {25833, 8, kTransverseMercator, kGrs1980, 0.0, 15.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25833}},
    {{"ETRS89 / UTM (Europe)", "Zone 34N", 6, 25834}, {25834, 8, kTransverseMercator, kGrs1980, 0.0, 21.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25834}},
    {{"ETRS89 / UTM (Europe)", "Zone 35N", 6, 25835}, {25835, 8, kTransverseMercator, kGrs1980, 0.0, 27.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25835}},
    {{"ETRS89 / UTM (Europe)", "Zone 36N", 6, 25836}, {25836, 8, kTransverseMercator, kGrs1980, 0.0, 33.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25836}},
    {{"ETRS89 / UTM (Europe)", "Zone 37N", 6, 25837}, {25837, 8, kTransverseMercator, kGrs1980, 0.0, 39.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25837}},
    {{"ETRS89 / UTM (Europe)", "Zone 38N", 6, 25838}, {25838, 8, kTransverseMercator, kGrs1980, 0.0, 45.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 25838}},
    {{"RGF93 / Lambert-93 (France)", "Lambert-93", 7, 2154}, {2154, 8, kLambertConformal, kGrs1980, 46.5, 3.0, 49.0, 44.0, 1.0, 0.0, 700000.0, 6600000.0, 2154}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 49", 8, 28349}, {28349, 8, kTransverseMercator, kGrs1980, 0.0, 111.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28349}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 50", 8, 28350}, {28350, 8, kTransverseMercator, kGrs1980, 0.0, 117.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28350}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 51", 8, 28351}, {28351, 8, kTransverseMercator, kGrs1980, 0.0, 123.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28351}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 52", 8, 28352}, {28352, 8, kTransverseMercator, kGrs1980, 0.0, 129.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28352}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 53", 8, 28353}, {28353, 8, kTransverseMercator, kGrs1980, 0.0, 135.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28353}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 54", 8, 28354}, {28354, 8, kTransverseMercator, kGrs1980, 0.0, 141.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28354}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 55", 8, 28355}, {28355, 8, kTransverseMercator, kGrs1980, 0.0, 147.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28355}},
    {{"GDA94 / MGA (Australia)", "MGA Zone 56", 8, 28356}, {28356, 8, kTransverseMercator, kGrs1980, 0.0, 153.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 28356}},
    {{"NZGD2000 / NZTM (New Zealand)", "NZTM 2000", 9, 2193}, {2193, 8, kTransverseMercator, kGrs1980, 0.0, 173.0, 0.0, 0.0, 0.9996, 0.0, 1600000.0, 10000000.0, 2193}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 17N", 10, 31971}, {31971, 8, kTransverseMercator, kGrs1980, 0.0, -81.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31971}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 18N", 10, 31972}, {31972, 8, kTransverseMercator, kGrs1980, 0.0, -75.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31972}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 19N", 10, 31973}, {31973, 8, kTransverseMercator, kGrs1980, 0.0, -69.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31973}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 20N", 10, 31974}, {31974, 8, kTransverseMercator, kGrs1980, 0.0, -63.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31974}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 21N", 10, 31975}, {31975, 8, kTransverseMercator, kGrs1980, 0.0, -57.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31975}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 22N", 10, 31976}, {31976, 8, kTransverseMercator, kGrs1980, 0.0, -51.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 0.0, 31976}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 17S", 10, 31977}, {31977, 8, kTransverseMercator, kGrs1980, 0.0, -81.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31977}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 18S", 10, 31978}, {31978, 8, kTransverseMercator, kGrs1980, 0.0, -75.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31978}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 19S", 10, 31979}, {31979, 8, kTransverseMercator, kGrs1980, 0.0, -69.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31979}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 20S", 10, 31980}, {31980, 8, kTransverseMercator, kGrs1980, 0.0, -63.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31980}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 21S", 10, 31981}, {31981, 8, kTransverseMercator, kGrs1980, 0.0, -57.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31981}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 22S", 10, 31982}, {31982, 8, kTransverseMercator, kGrs1980, 0.0, -51.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31982}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 23S", 10, 31983}, {31983, 8, kTransverseMercator, kGrs1980, 0.0, -45.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31983}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 24S", 10, 31984}, {31984, 8, kTransverseMercator, kGrs1980, 0.0, -39.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31984}},
    {{"SIRGAS 2000 / UTM (South America)", "Zone 25S", 10, 31985}, {31985, 8, kTransverseMercator, kGrs1980, 0.0, -33.0, 0.0, 0.0, 0.9996, 0.0, 500000.0, 10000000.0, 31985}},
    {{"DHDN / Gauss-Kr\xfcger (Germany)", "Zone 2", 11, 31466}, {31466, 8, kTransverseMercator, kBessel1841, 0.0, 6.0, 0.0, 0.0, 1.0, 0.0, 2500000.0, 0.0, 31466}, &kDhdn},
    {{"DHDN / Gauss-Kr\xfcger (Germany)", "Zone 3", 11, 31467}, {31467, 8, kTransverseMercator, kBessel1841, 0.0, 9.0, 0.0, 0.0, 1.0, 0.0, 3500000.0, 0.0, 31467}, &kDhdn},
    {{"DHDN / Gauss-Kr\xfcger (Germany)", "Zone 4", 11, 31468}, {31468, 8, kTransverseMercator, kBessel1841, 0.0, 12.0, 0.0, 0.0, 1.0, 0.0, 4500000.0, 0.0, 31468}, &kDhdn},
    {{"DHDN / Gauss-Kr\xfcger (Germany)", "Zone 5", 11, 31469}, {31469, 8, kTransverseMercator, kBessel1841, 0.0, 15.0, 0.0, 0.0, 1.0, 0.0, 5500000.0, 0.0, 31469}, &kDhdn},
    {{"OSGB36 / British National Grid", "National Grid", 12, 27700}, {27700, 8, kTransverseMercator, kAiry1830, 49.0, -2.0, 0.0, 0.0, 0.9996012717, 0.0, 400000.0, -100000.0, 27700}, &kOsgb36},
    {{"Amersfoort / RD New (Netherlands)", "RD New", 13, 28992}, {28992, 8, kObliqueStereographic, kBessel1841, 52.15616055555555, 5.38763888888889, 0.0, 0.0, 0.9999079, 0.0, 155000.0, 463000.0, 28992}, &kAmersfoort},
};

}  // namespace

// Takes the count from the array itself, so a new row needs no edit here; it is 42 now, and valid
// handles run from 0 to 41. This works only while kZones is a true array: on a pointer, sizeof
// would give the pointer's size.
int GetLibrarySystemCount() { return static_cast<int>(sizeof kZones / sizeof kZones[0]); }

// Lets a caller walk the table from 0 until null comes back. The pointer leads into static
// constant data, so it stays valid for the whole run and must not be freed. The index is also the
// handle for FurtherSystemProjection and FurtherSystemDatumShift.
const LibrarySystemEntry* GetLibrarySystem(int index) {
  return index >= 0 && index < GetLibrarySystemCount() ? &kZones[index].entry : nullptr;
}

// Turns a systemType and zoneId into a handle by a linear search. Both have to match: (12, 27700)
// gives 40, the British National Grid row, while (11, 27700) gives -1. The pair does not depend on
// the order of the rows, so it still finds its system after the table changes; a stored handle may
// not.
int FindFurtherSystem(int systemType, int zoneId) {
  for (int i = 0; i < GetLibrarySystemCount(); ++i)
    if (kZones[i].entry.systemType == systemType && kZones[i].entry.zoneId == zoneId) return i;
  // -1 lies outside the range the functions below accept, so a failed search can be passed
  // straight on and comes out as null.
  return -1;
}

// Null here means only that the handle is out of range, since every row has a projection. That
// makes it a test for a valid handle.
const StatePlaneProjection* FurtherSystemProjection(int handle) {
  return handle >= 0 && handle < GetLibrarySystemCount() ? &kZones[handle].projection : nullptr;
}

// Null has two meanings: the handle is out of range, or the row's datum is taken as WGS 1984 and
// needs no shift. Handle 11, Lambert-93, gives null; handle 36, the first DHDN row, gives kDhdn. A
// caller that must tell the two apart can ask FurtherSystemProjection first. A non-null shift goes
// before projecting a WGS 1984 position, with ShiftFromWgs84, and after unprojecting, with
// ShiftToWgs84.
const DatumShift* FurtherSystemDatumShift(int handle) {
  return handle >= 0 && handle < GetLibrarySystemCount() ? kZones[handle].shift : nullptr;
}
