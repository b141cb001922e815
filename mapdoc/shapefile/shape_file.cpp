#include "mapdoc/shapefile/shape_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string_view>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "platform/file_window.h"
#include "platform/files.h"
#include "platform/window.h"
#include "positioning/coords/coord_system.h"
#include "positioning/coords/map_projection.h"
#include "positioning/coords/state_plane.h"
#include "foundation/text/tr.h"

namespace {

ShapefileDialogs g_dialogs;
FieldListSource g_fieldList;

constexpr std::uint32_t kFileCode = 9994;
constexpr double kNoBoxMin = 2147483647.0;
constexpr double kNoBoxMax = -2147483647.0;
constexpr const char16_t* kCoordSys = u"CoordSys";
constexpr double kFeetPerMetre = 3.280839895;

std::uint32_t ToBig(std::uint32_t v) { return SwapBytes32(&v); }
std::uint32_t FromBig(std::uint32_t v) { return SwapBytes32(&v); }

bool IsLogLayer(const CLayer& layer) { return layer.GetTypeCode() == kLayerLog || layer.GetTypeCode() == 3; }

int FoldSystem(int system) { return system >= kLatLongDegrees && system <= kLatLongDegMinSec ? 1 : system; }

// The display coordinate system of the settings, degrees folded to 1.
void DisplayTriple(std::int32_t& system, std::int32_t& datum, std::int32_t& zone) {
  const CDisplaySettings& d = GetAppSettings()->m_display;
  system = FoldSystem(d.m_LatLongStyle);
  datum = d.m_GCTPDatum;
  zone = d.m_GCTPZone;
}

// The length of the unit of a file's coordinates in metres, where it is not
// the unit of the program's system (US survey feet for State Plane in feet).
constexpr const char16_t* kUnitMetresKey = u"UnitMetres";

void SetCoordSysKeys(CIniFile& ini, std::int32_t system, std::int32_t datum, std::int32_t zone,
                     double unitMetres = 0.0) {
  ini.WriteDouble(kCoordSys, u"System", system);
  ini.WriteDouble(kCoordSys, u"Datum", datum);
  ini.WriteDouble(kCoordSys, u"Zone", zone);
  if (unitMetres > 0.0) {
    CString text;
    text.Format(u"%.16lf", unitMetres);
    ini.WriteString(kCoordSys, kUnitMetresKey, text.GetString());
  } else if (!ini.GetString(kCoordSys, kUnitMetresKey, CString()).IsEmpty()) {
    ini.DeleteKey(kCoordSys, kUnitMetresKey);
  }
}

// The unit of a projected system of the program in metres; 0 for systems in
// degrees and those of the projection library, whose units are their own.
double SystemUnitMetres(std::int32_t system) {
  if (system == kStatePlaneFeet) return 0.3048;
  if (system == kStatePlaneMetres || system == kUtm) return 1.0;
  return 0.0;
}

// The factor that turns a file's coordinates, in a unit of `unitMetres`
// metres, into the unit of the program's system; 1 where they agree.
double UnitScale(std::int32_t system, double unitMetres) {
  const double own = SystemUnitMetres(system);
  if (!(unitMetres > 0.0) || own == 0.0 || std::fabs(unitMetres / own - 1.0) < 1e-12) return 1.0;
  return unitMetres / own;
}

void WriteCoordSysKeys(const CString& settingsPath, std::int32_t system, std::int32_t datum, std::int32_t zone,
                       double unitMetres = 0.0) {
  CIniFile ini(settingsPath, false, CIniFile::kSideFileMaxBytes);
  SetCoordSysKeys(ini, system, datum, zone, unitMetres);
}

// The ".gpe" of a new set: the file there with its other sections kept and
// the keys set, as text; the file itself changes only with the set's commit.
std::string CoordSysFileText(const CString& settingsPath, std::int32_t system, std::int32_t datum,
                             std::int32_t zone) {
  CIniFile ini(settingsPath, false, CIniFile::kSideFileMaxBytes);
  SetCoordSysKeys(ini, system, datum, zone);
  std::string text = ini.Serialize();
  ini.DiscardChanges();
  return text;
}

// The well-known text of a coordinate system other GIS programs read from a
// ".prj"; empty for systems we cannot name.
std::string ProjectionText(std::int32_t system, std::int32_t datum, std::int32_t zone) {
  const bool wgs = datum == kDatumWgs1984;
  if (datum != kDatumWgs1984 && datum != kDatumNad1927) return {};
  std::string geog =
      wgs ? "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,298.257223563]],"
            "PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]"
          : "GEOGCS[\"GCS_North_American_1927\",DATUM[\"D_North_American_1927\",SPHEROID[\"Clarke_1866\","
            "6378206.4,294.9786982]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]";
  if (FoldSystem(system) == 1) return geog;
  if (system == kUtm && zone != 0 && std::abs(zone) <= 60) {
    int z = std::abs(zone);
    bool south = zone < 0;
    char buffer[640];
    std::snprintf(buffer, sizeof buffer,
                  "PROJCS[\"%s_UTM_Zone_%d%c\",%s,PROJECTION[\"Transverse_Mercator\"],"
                  "PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",%s],"
                  "PARAMETER[\"Central_Meridian\",%d.0],PARAMETER[\"Scale_Factor\",0.9996],"
                  "PARAMETER[\"Latitude_Of_Origin\",0.0],UNIT[\"Meter\",1.0]]",
                  wgs ? "WGS_1984" : "NAD_1927", z, south ? 'S' : 'N', geog.c_str(), south ? "10000000.0" : "0.0",
                  -183 + 6 * z);
    return buffer;
  }
  return {};
}

// The length in metres of the unit that a projected system's well-known text
// (upper case) names last: the unit of the whole system in the ESRI and OGC
// forms ("UNIT[\"FOOT_US\",0.3048006096012192]"), of its axes in the ISO form
// ("LENGTHUNIT[...]"). 0 when there is none, or no sound length.
double LastUnitMetres(const std::string& u) {
  const size_t unit = u.rfind("UNIT[");
  if (unit == std::string::npos) return 0.0;
  size_t p = unit + 5;
  if (p < u.size() && u[p] == '"') {
    const size_t close = u.find('"', p + 1);
    if (close == std::string::npos) return 0.0;
    p = close + 1;
  }
  while (p < u.size() && (u[p] == ',' || u[p] == '_' || u[p] == '\t' || u[p] == '\r' || u[p] == '\n')) ++p;
  if (p >= u.size() || !(std::isdigit(static_cast<unsigned char>(u[p])) || u[p] == '.')) return 0.0;
  const double metres = std::strtod(u.c_str() + p, nullptr);
  return std::isfinite(metres) && metres > 1e-6 && metres < 1e6 ? metres : 0.0;
}

// True when the well-known text ends where its brackets close: a copy cut
// short reads "UTM_Zone_1" for "UTM_Zone_15N" or a shortened unit, and would
// place the file in another zone or scale, so it names no system at all.
bool IsWholeProjectionText(const std::string& wkt) {
  int depth = 0, opened = 0;
  bool quoted = false;
  for (char c : wkt) {
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '[' || c == '(') ++depth, ++opened;
    if (c == ']' || c == ')') {
      if (--depth < 0) return false;
    }
  }
  const size_t last = wkt.find_last_not_of(" \t\r\n");
  return opened > 0 && depth == 0 && !quoted && last != std::string::npos && (wkt[last] == ']' || wkt[last] == ')');
}

// True when a side file ends inside a line of its "CoordSys" section (a copy
// cut short): the line it ends in would be read up to the cut ("Zone=1" for
// "Zone=15.00000000"), placing the file in another zone, so the record
// names no system. The program writes every line with its line end.
bool CoordSysCut(const CString& path) {
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes, CIniFile::kSideFileMaxBytes) || bytes.empty() || bytes.back() == '\n')
    return false;
  std::string section;
  for (size_t at = 0; at < bytes.size();) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    if (bytes[at] == '[') {
      const size_t close = bytes.find(']', at);
      section = bytes.substr(at + 1, (close == std::string::npos || close > end ? end : close) - at - 1);
    }
    at = end + 1;
  }
  return platform::EqualsNoCase(platform::FromUtf8(section).view(), std::u16string_view(kCoordSys));
}

// The coordinate system that the well-known text of a ".prj" names, as a
// triple of the program's codes: latitude / longitude, UTM (from the zone in
// the name, or the EPSG code), or a State Plane zone (its FIPS number in the
// name, or its EPSG code); only the datums the program knows. False for
// anything else. `unitMetres` is the length of the unit of a projected
// system's coordinates (0 when the text gives none): State Plane in feet is
// told from metres by it, and US survey feet from international ones.
bool TripleFromProjectionText(const std::string& wkt, std::int32_t& system, std::int32_t& datum, std::int32_t& zone,
                              double& unitMetres) {
  unitMetres = 0.0;
  if (!IsWholeProjectionText(wkt)) return false;
  std::string u;
  for (char c : wkt) u += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : u)
    if (c == ' ') c = '_';
  auto has = [&](const char* text) { return u.find(text) != std::string::npos; };
  // The number after the last match of `key` (an EPSG code, a zone), or -1.
  auto numberAfter = [&](const char* key, size_t from, size_t& at) -> long {
    at = u.find(key, from);
    if (at == std::string::npos) return -1;
    size_t p = at + std::strlen(key);
    while (p < u.size() && (u[p] == '"' || u[p] == ',' || u[p] == '_')) ++p;
    if (p >= u.size() || !std::isdigit(static_cast<unsigned char>(u[p]))) return -1;
    return std::strtol(u.c_str() + p, nullptr, 10);
  };
  if (has("NORTH_AMERICAN_1927") || has("NAD27") || has("NAD_1927"))
    datum = kDatumNad1927;
  else if (has("WGS_1984") || has("WGS84") || has("WGS_84") || has("NORTH_AMERICAN_1983") || has("NAD83") ||
           has("NAD_1983"))
    datum = kDatumWgs1984;
  else
    return false;
  const size_t start = u.find_first_not_of("_\t\r\n");
  if (start == std::string::npos) return false;
  if (u.compare(start, 6, "GEOGCS") == 0 || u.compare(start, 7, "GEOGCRS") == 0) {
    system = kLatLongDegrees, zone = -1;
    return true;
  }
  if (u.compare(start, 6, "PROJCS") != 0 && u.compare(start, 7, "PROJCRS") != 0) return false;
  unitMetres = LastUnitMetres(u);
  // The code of the whole system is the last EPSG code of the text.
  long epsg = -1;
  for (size_t at = 0, found = 0;; at = found + 1) {
    long code = numberAfter("EPSG", at, found);
    if (found == std::string::npos) break;
    if (code > 0) epsg = code;
  }
  size_t at = 0;
  long utm = numberAfter("UTM_ZONE", 0, at);
  if (utm > 0 && utm <= 60) {
    size_t p = at + 8;
    while (p < u.size() && (u[p] == '_' || std::isdigit(static_cast<unsigned char>(u[p])))) ++p;
    const bool south = (p < u.size() && u[p] == 'S') || has("FALSE_NORTHING\",10000000");
    system = kUtm, zone = static_cast<std::int32_t>(south ? -utm : utm);
    return true;
  }
  if ((epsg > 32600 && epsg <= 32660) || (epsg > 32700 && epsg <= 32760) || (epsg > 26900 && epsg <= 26923) ||
      (epsg > 26700 && epsg <= 26722)) {
    system = kUtm, zone = static_cast<std::int32_t>(epsg % 100);
    if (epsg > 32700 && epsg <= 32760) zone = -zone;
    datum = epsg / 100 == 267 ? kDatumNad1927 : kDatumWgs1984;
    return true;
  }
  // State Plane: the unit of the whole system is the last one named; its
  // length tells feet (international or US survey) from metres, and without
  // one its name does.
  const size_t unit = u.rfind("UNIT[");
  const bool feet = unitMetres > 0.0 ? std::fabs(unitMetres - 0.3048) < 1e-5
                                     : unit != std::string::npos && (u.find("FOOT", unit) != std::string::npos ||
                                                                     u.find("FEET", unit) != std::string::npos ||
                                                                     u.find("FTUS", unit) != std::string::npos);
  long fips = numberAfter("FIPS", 0, at);
  if (fips > 0 && FindStatePlaneProjection(static_cast<int>(fips), datum)) {
    system = feet ? kStatePlaneFeet : kStatePlaneMetres, zone = static_cast<std::int32_t>(fips);
    return true;
  }
  if (epsg > 0) {
    int count = 0;
    const StatePlaneProjection* all = StatePlaneProjections(count);
    for (int i = 0; i < count; ++i)
      if (all[i].epsg == epsg) {
        system = feet ? kStatePlaneFeet : kStatePlaneMetres, zone = all[i].zone, datum = all[i].datum;
        return true;
      }
  }
  return false;
}

}  // namespace

// ---- header ----

ShapeFileHeader::ShapeFileHeader() {
  std::memset(this, 0, sizeof *this);
  fileCode = ToBig(kFileCode);
  fileLength = ToBig(50);
  version = 1000;
}
void ShapeFileHeader::SetFileLength(std::uint32_t words) { fileLength = ToBig(words); }
void ShapeFileHeader::SetBoundingBox(double minX, double minY, double maxX, double maxY) {
  box[0] = minX, box[1] = minY, box[2] = maxX, box[3] = maxY;
}
std::uint32_t ShapeFileHeader::GetFileCode() const { return FromBig(fileCode); }
std::uint32_t ShapeFileHeader::GetFileLength() const { return FromBig(fileLength); }
int ShapeFileHeader::GetShapeKind() const { return ShapeKindOf(shapeType); }
CString ShapeFileHeader::GetShapeKindText() const {
  switch (GetShapeKind()) {
    case kShapePoints: return Tr(u"#10005201:Point data");
    case kShapeLines: return Tr(u"#10005202:Line data");
    case kShapePolygons: return Tr(u"#10005203:Polygon data");
    default: return Tr(u"#10005204:Unknown");
  }
}

int ShapeKindOf(std::int32_t shapeType) {
  switch (shapeType) {
    case 1: case 8: case 11: case 18: case 21: case 28: return kShapePoints;
    case 3: case 13: case 23: return kShapeLines;
    case 5: case 15: case 25: return kShapePolygons;
    default: return kShapeUnknown;
  }
}

void SetShapefileDialogs(ShapefileDialogs dialogs) { g_dialogs = std::move(dialogs); }
const ShapefileDialogs& GetShapefileDialogs() { return g_dialogs; }
void SetFieldListSource(FieldListSource source) { g_fieldList = std::move(source); }
const FieldListSource& GetFieldListSource() { return g_fieldList; }

// ---- names ----

namespace {
// The path without the extension of its last component.
CString BaseOf(const CString& path) {
  int dot = path.ReverseFind(u'.');
  int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  return dot > slash ? path.Left(dot) : path;
}
}  // namespace

void CShapeFile::SetFileNames(const CString& path) {
  const CString base = BaseOf(path);
  m_shapes = base + u".shp";
  m_attributes = base + u".dbf";
  m_index = base + u".shx";
  m_settings = base + u".gpe";
}

void CShapeFile::Report(const CString& text, const CString& caption) {
  ::MessageBoxW(m_owner ? m_owner->GetSafeHwnd() : nullptr, text.GetString(), caption.GetString(),
                MB_OK | MB_ICONSTOP);
}

// ---- opening ----

bool CShapeFile::Open(const CString& path, bool rateLayer, std::int32_t& system, std::int32_t& datum,
                      std::int32_t& zone, std::int32_t& shapeKind, std::int32_t& channels, std::int16_t columns[2],
                      double rates[2], bool quiet) {
  SetFileNames(path);
  RecoverShapefileSet(m_shapes);
  // The program's own record of the system; without it, the ".prj" that
  // other GIS programs write places the file.
  bool known = false;
  // The unit of the coordinates where it is not the system's own, and the
  // system it was given for: it holds while the file is read in that system.
  double unitMetres = 0.0;
  bool unitRecorded = false;
  std::int32_t unitSystem = 0, unitDatum = 0, unitZone = 0;
  if (FileExists(m_settings.GetString()) && !CoordSysCut(m_settings)) {
    CIniFile ini(m_settings, false, CIniFile::kSideFileMaxBytes);
    known = !ini.GetString(kCoordSys, u"System", CString()).IsEmpty();
    auto read = [&](const char16_t* key, std::int32_t& value) {
      CString fallback;
      fallback.Format(u"%d", value);
      double v = ParseDecimal(ini.GetString(kCoordSys, key, fallback).GetString());
      if (std::isfinite(v) && std::fabs(v) < 2147483647.0) value = static_cast<std::int32_t>(std::trunc(v));
    };
    read(u"System", system);
    read(u"Datum", datum);
    read(u"Zone", zone);
    const CString unit = ini.GetString(kCoordSys, kUnitMetresKey, CString());
    if (known && !unit.IsEmpty()) {
      unitRecorded = true;
      unitMetres = ParseDecimal(unit.GetString());
      unitSystem = system, unitDatum = datum, unitZone = zone;
    }
  }
  {
    // The ".prj" that other GIS programs write places a file the program has
    // no record of, and gives the unit of its coordinates (also for a record
    // written before the program kept units).
    std::string prj;
    CString prjPath = m_shapes.Left(m_shapes.GetLength() - 4) + u".prj";
    std::int32_t s = system, d = datum, z = zone;
    double metres = 0.0;
    if ((!known || !unitRecorded) && platform::ReadWholeFile(prjPath, prj, 65535) &&
        TripleFromProjectionText(prj, s, d, z, metres)) {
      if (!known) system = s, datum = d, zone = z;
      known = true;
      unitMetres = metres, unitSystem = s, unitDatum = d, unitZone = z;
    }
  }
  HANDLE file = CreateFileW(m_shapes.GetString(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    CString text;
    text.Format(u"%s\n%s: %ld", Tr(u"#10005205:File or path does not exist").GetString(),
                Tr(u"#10005206:Error Code").GetString(), static_cast<long>(GetLastError()));
    Report(text, m_shapes);
    return false;
  }
  ShapeFileHeader header;
  DWORD got = 0;
  BOOL ok = ReadFile(file, &header, sizeof header, &got, nullptr);
  CloseHandle(file);
  if (!ok || got != sizeof header) {
    Report(Tr(u"#10005207:Invalid shape file header."), m_shapes);
    return false;
  }
  shapeKind = header.GetShapeKind();
  if (shapeKind == kShapeUnknown) {
    Report(Tr(u"#10005208:Unknown shape file type."), m_shapes);
    return false;
  }
  if (rateLayer && shapeKind != kShapePolygons) {
    Report(Tr(u"#10005209:Invalid shape file type.\n\nVRT prescription maps must be polygon shape files."), m_shapes);
    return false;
  }
  const bool inDegrees =
      header.box[0] >= -180.0 && header.box[2] <= 180.0 && header.box[1] >= -90.0 && header.box[3] <= 90.0;
  // Opened without asking, a file in a projected system that nothing names
  // cannot be placed: it is refused rather than drawn in a guessed zone.
  if (quiet && !rateLayer && !known && !inDegrees) {
    Report(CString(u"The coordinate system of this file is not known: it has neither a \".prj\" nor a \".gpe\" "
                   u"file."),
           m_shapes);
    return false;
  }
  if (system == 1 && !inDegrees) {
    const CDisplaySettings& d = GetAppSettings()->m_display;
    if (d.m_LatLongStyle >= 1 && d.m_LatLongStyle <= 3) {
      system = kUtm;
    } else {
      system = d.m_LatLongStyle;
      datum = d.m_GCTPDatum;
      zone = d.m_GCTPZone;
    }
  }
  CString kindText = header.GetShapeKindText();
  if (rateLayer) {
    CAdvancedVraSettings& vra = GetAppSettings()->m_advancedVra;
    if (!IsMultiProductVraModuleOn()) {
      channels = 1;
      CDbfFile table(m_attributes);
      if (table.GetFieldCount() == 1 && system == 1) {
        columns[0] = 1;
      } else if (!g_dialogs.targetRateMap ||
                 !g_dialogs.targetRateMap(m_owner, m_shapes, kindText, system, datum, zone, columns[0])) {
        return false;
      }
    } else {
      channels = vra.m_VraNumChannels;
      for (int i = 0; i < 2; ++i) columns[i] = vra.m_VraDbfCol[i], rates[i] = vra.m_VraDefRate[i];
      if (!g_dialogs.rateGrid ||
          !g_dialogs.rateGrid(m_owner, m_shapes, kindText, system, datum, zone, channels, columns, rates))
        return false;
      vra.m_VraNumChannels = channels;
      for (int i = 0; i < 2; ++i) vra.m_VraDbfCol[i] = columns[i], vra.m_VraDefRate[i] = rates[i];
    }
  } else if (system != 1 && !quiet && g_dialogs.import) {
    if (!g_dialogs.import(m_owner, m_shapes, kindText, system, datum, zone)) return false;
  }
  const bool sameSystem = system == unitSystem && datum == unitDatum && zone == unitZone;
  WriteCoordSysKeys(m_settings, system, datum, zone, sameSystem && UnitScale(system, unitMetres) != 1.0 ? unitMetres : 0.0);
  return true;
}

// ---- loading ----

// A bounded view of the bytes of one file or one record.
struct CShapeFile::Reader {
  Reader(const char* bytes, size_t length, size_t at, CCoordSystem* system, const CMapProjectionBatch* batch)
      : data(bytes), size(length), pos(at), cs(system), projection(batch) {}

  const char* data;
  size_t size;
  size_t pos = 0;
  CCoordSystem* cs;
  const CMapProjectionBatch* projection;
  bool degrees = false;  // no conversion before the map projection
  double unitScale = 1.0;  // to the unit of the system, before its conversion
  Reader* scratch = nullptr;
  // Scratch of the polygon reader, kept from record to record.
  std::vector<std::int32_t> starts, ringStart, ringSize;
  std::vector<MapPoint> kept;
  std::vector<int> container;
  // The polygons read, put into the layer's order at the end.
  std::vector<CMapObject*> fields;

  bool Read(void* out, size_t n) {
    if (size - pos < n) {
      pos = size;
      return false;
    }
    std::memcpy(out, data + pos, n);
    pos += n;
    return true;
  }
  bool Skip(size_t n) {
    if (size - pos < n) {
      pos = size;
      return false;
    }
    pos += n;
    return true;
  }
  size_t Left() const { return size - pos; }
  // One stored point as a map point; false for a point that is not a number.
  bool Convert(double x, double y, MapPoint& out) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    double lon = x, lat = y;
    if (!degrees) {
      if (unitScale != 1.0) x *= unitScale, y *= unitScale;
      cs->Inverse(x, y, lon, lat);
      if (!std::isfinite(lon) || !std::isfinite(lat)) return false;
    }
    lat = std::clamp(lat, -85.0, 85.0);
    projection->LatLongToMap(lat, lon, out);
    return true;
  }
};

bool CShapeFile::ReadPointRecord(Reader& in, std::int32_t record, CLayer& layer, int mode) {
  double xy[2];
  if (!in.Read(xy, sizeof xy)) return false;
  // Z and M values are not used; M is optional in the Z type.
  if (mode == 2) in.Skip(8);
  if (mode >= 1) in.Skip(8);
  MapPoint p;
  if (!in.Convert(xy[0], xy[1], p)) return true;
  int type = layer.IsWaypointLayer() ? kObjectWaypoint : kObjectPoint;
  if (CMapObject* object = layer.CreateObject(type, record, true)) {
    object->AddPoint(record, p);
    object->Close();
  }
  return true;
}

bool CShapeFile::ReadMultiPointRecord(Reader& in, std::int32_t record, CLayer& layer, int /*mode*/) {
  std::int32_t count = 0;
  if (!in.Skip(32) || !in.Read(&count, 4)) return false;
  if (count < 0 || static_cast<size_t>(count) > in.Left() / 16) return false;
  for (std::int32_t i = 0; i < count; ++i)
    if (!ReadPointRecord(in, record, layer, 0)) return false;
  return true;  // the Z and M parts after the points are not read
}

bool CShapeFile::ReadPolyLineRecord(Reader& in, std::int32_t record, CLayer& layer, int /*mode*/) {
  std::int32_t parts = 0, points = 0;
  if (!in.Skip(32) || !in.Read(&parts, 4) || !in.Read(&points, 4)) return false;
  if (parts < 0 || points < 0 || static_cast<std::uint64_t>(parts) * 4 + static_cast<std::uint64_t>(points) * 16 >
                                      in.Left())
    return false;
  std::vector<std::int32_t> starts(static_cast<size_t>(parts));
  if (parts && !in.Read(starts.data(), 4 * static_cast<size_t>(parts))) return false;
  const char* xy = in.data + in.pos;
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t from = starts[part];
    std::int32_t to = part + 1 < parts ? starts[part + 1] : points;
    if (from < 0 || to > points || from >= to) continue;  // an empty or disordered part
    CMapObject* object = layer.CreateObject(kObjectPath, record, true);
    for (std::int32_t i = from; i < to; ++i) {
      double v[2];
      std::memcpy(v, xy + 16 * static_cast<size_t>(i), 16);
      MapPoint p;
      if (object && in.Convert(v[0], v[1], p)) object->AddPoint(record, p);
    }
    if (object) object->Close();
  }
  in.Skip(16 * static_cast<size_t>(points));
  return true;
}

bool CShapeFile::ReadPolygonRecord(Reader& in, std::int32_t record, CLayer& layer, int /*mode*/) {
  std::int32_t parts = 0, points = 0;
  if (!in.Skip(32) || !in.Read(&parts, 4) || !in.Read(&points, 4)) return false;
  if (parts < 0 || points < 0 || static_cast<std::uint64_t>(parts) * 4 + static_cast<std::uint64_t>(points) * 16 >
                                      in.Left())
    return false;
  std::vector<std::int32_t>& starts = in.scratch->starts;
  std::vector<MapPoint>& kept = in.scratch->kept;
  std::vector<std::int32_t>& ringStart = in.scratch->ringStart;
  std::vector<std::int32_t>& ringSize = in.scratch->ringSize;
  ringStart.clear(), ringSize.clear();
  // Room for every point and a closing point of each ring; the storage is
  // kept from record to record.
  const size_t room = static_cast<size_t>(points) + static_cast<size_t>(parts);
  try {
    starts.resize(static_cast<size_t>(parts));
    if (kept.size() < room) kept.resize(room);
  } catch (const std::bad_alloc&) {
    in.Skip(4 * static_cast<size_t>(parts) + 16 * static_cast<size_t>(points));
    return true;  // the record is passed over
  }
  if (parts && !in.Read(starts.data(), 4 * static_cast<size_t>(parts))) return false;
  const char* xy = in.data + in.pos;
  MapPoint* out = kept.data();
  size_t n = 0;  // points kept
  // Each ring's points converted, a point repeating the one before dropped.
  auto readRing = [&](std::int32_t from, std::int32_t to, auto convert) {
    const size_t first = n;
    const char* at = xy + 16 * static_cast<size_t>(from);
    for (std::int32_t i = from; i < to; ++i, at += 16) {
      double v[2];
      std::memcpy(v, at, 16);
      MapPoint p;
      if (!convert(v[0], v[1], p)) continue;
      if (n > first && out[n - 1] == p) continue;
      out[n++] = p;
    }
  };
  // Degrees straight into the map projection (as Reader::Convert does).
  auto fromDegrees = [projection = in.projection](double x, double y, MapPoint& p) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    projection->LatLongToMap(std::clamp(y, -85.0, 85.0), x, p);
    return true;
  };
  auto converted = [&in](double x, double y, MapPoint& p) { return in.Convert(x, y, p); };
  for (std::int32_t part = 0; part < parts; ++part) {
    std::int32_t from = starts[part];
    std::int32_t to = part + 1 < parts ? starts[part + 1] : points;
    if (from < 0 || to > points || from >= to) continue;
    const size_t first = n;
    if (in.degrees)
      readRing(from, to, fromDegrees);
    else
      readRing(from, to, converted);
    if (n == first) continue;
    if (!(out[n - 1] == out[first])) out[n++] = out[first];
    ringStart.push_back(static_cast<std::int32_t>(first));
    ringSize.push_back(static_cast<std::int32_t>(n - first));
  }
  in.Skip(16 * static_cast<size_t>(points));

  // Holes: a ring inside another ring that is not yet a hole becomes its
  // hole; a later container replaces an earlier one.
  const size_t rings = ringStart.size();
  std::vector<int>& container = in.scratch->container;
  container.assign(rings, -1);
  if (rings > 1) {
    for (size_t j = 0; j < rings; ++j) {
      MapPoint probe = out[ringStart[j]];
      for (size_t k = 0; k < rings; ++k) {
        if (k == j || container[k] >= 0) continue;
        if (PointInPolygon(probe, out + ringStart[k], ringSize[k])) container[j] = static_cast<int>(k);
      }
    }
  }
  for (size_t r = 0; r < rings; ++r) {
    if (container[r] >= 0) continue;
    CMapObject* object = layer.CreateObject(kObjectField, record, false);
    if (!object) continue;
    bool hasOuter = object->AddPoints(out + ringStart[r], ringSize[r]);
    if (hasOuter) {
      for (size_t h = 0; h < rings; ++h)
        if (container[h] == static_cast<int>(r)) object->AddPoints(out + ringStart[h], ringSize[h]);
    }
    if (!hasOuter) {
      delete object;  // a ring too long to hold
      continue;
    }
    object->Close();
    in.scratch->fields.push_back(object);
  }
  return true;
}

bool CShapeFile::Load(CLayer& layer, std::int32_t system, std::int32_t datum, std::int32_t zone) {
  SetFileNames(layer.GetFilePath());
  RecoverShapefileSet(m_shapes);
  m_loadError.Empty();
  // The records are read through a window that moves on through the file.
  platform::CFileWindow in;
  auto unreadable = [&] {
    m_loadError.Format(u"%s\n%s: %ld", Tr(u"#10005205:File or path does not exist").GetString(),
                       Tr(u"#10005206:Error Code").GetString(), static_cast<long>(GetLastError()));
    Report(m_loadError, m_shapes);
    return false;
  };
  if (!in.Open(m_shapes)) return unreadable();
  if (!in.Ensure(sizeof(ShapeFileHeader))) {
    if (in.Failed()) return unreadable();
    m_loadError = Tr(u"#10005207:Invalid shape file header.");
    Report(m_loadError, m_shapes);
    return false;
  }
  CCoordSystem cs(FoldSystem(system), datum, zone);
  // Coordinates in another unit than the system's (US survey feet).
  double unitScale = 1.0;
  if (FileExists(m_settings.GetString())) {
    CIniFile ini(m_settings, false);
    const CString unit = ini.GetString(kCoordSys, kUnitMetresKey, CString());
    if (!unit.IsEmpty()) unitScale = UnitScale(system, ParseDecimal(unit.GetString()));
  }
  CMessageBus::Send(BusLayer, 2, 0);
  ShapeFileHeader header;
  std::memcpy(&header, in.Data(), sizeof header);
  in.Consume(sizeof header);
  // Past the length the header gives, a record is read only while its header
  // is sound (the next number, a length within the file): some writers leave
  // the header's length short of their records, while padding or junk after
  // the end is not read as records.
  std::uint64_t declaredEnd = UINT64_MAX;
  std::uint64_t declared = std::uint64_t{header.GetFileLength()} * 2;
  if (declared >= sizeof header) declaredEnd = declared;
  CMapProjectionBatch projection(*GetMapProjection());
  Reader file{nullptr, 0, 0, &cs, &projection};
  file.degrees = FoldSystem(system) == 1;
  file.unitScale = unitScale;
  file.scratch = &file;
  std::int32_t record = 0;
  while (in.Ensure(8)) {
    std::uint32_t head[2];
    std::memcpy(head, in.Data(), 8);
    std::uint64_t length = std::uint64_t{FromBig(head[1])} * 2;
    if (in.Offset() >= declaredEnd &&
        (FromBig(head[0]) != static_cast<std::uint32_t>(record) + 1 || length < 4 || !in.Ensure(8 + length)))
      break;
    in.Consume(8);
    ++record;
    if (length < 4 || !in.Ensure(static_cast<size_t>(length))) {
      if (!in.Failed()) m_loadError.Format(u"Record %d is damaged; the records before it are read.", record);
      break;
    }
    Reader content{in.Data(), static_cast<size_t>(length), 0, &cs, file.projection};
    content.degrees = file.degrees;
    content.unitScale = file.unitScale;
    content.scratch = &file;
    std::int32_t type = 0;
    content.Read(&type, 4);
    bool ok = true;
    switch (type) {
      case 1: ok = ReadPointRecord(content, record, layer, 0); break;
      case 21: ok = ReadPointRecord(content, record, layer, 1); break;
      case 11: ok = ReadPointRecord(content, record, layer, 2); break;
      case 8: ok = ReadMultiPointRecord(content, record, layer, 0); break;
      case 28: ok = ReadMultiPointRecord(content, record, layer, 1); break;
      case 18: ok = ReadMultiPointRecord(content, record, layer, 2); break;
      case 3: ok = ReadPolyLineRecord(content, record, layer, 0); break;
      case 23: ok = ReadPolyLineRecord(content, record, layer, 1); break;
      case 13: ok = ReadPolyLineRecord(content, record, layer, 2); break;
      case 5: ok = ReadPolygonRecord(content, record, layer, 0); break;
      case 25: ok = ReadPolygonRecord(content, record, layer, 1); break;
      case 15: ok = ReadPolygonRecord(content, record, layer, 2); break;
      default: break;  // null shapes and kinds not read
    }
    in.Consume(static_cast<size_t>(length));
    if (!ok) {
      m_loadError.Format(u"Record %d is damaged; the records before it are read.", record);
      break;
    }
  }
  layer.StyleObjectsOrdered(file.fields);
  if (in.Failed()) {
    // A read that failed part way: the objects read so far stay, and the
    // load fails as for a file that cannot be read.
    unreadable();
    CMessageBus::Send(BusLayer, 3, 0);
    return false;
  }
  if (!m_loadError.IsEmpty()) Report(m_loadError, m_shapes);
  if (IsAttributeMappingModuleOn() && layer.IsWaypointLayer() && GetAppSettings()->m_logging.m_ShowWaypointPath)
    BuildWaypointPath(layer, record + 1);
  CMessageBus::Send(BusLayer, 3, 0);
  return true;
}

namespace {

// The last field named "__SAMPLEID" exactly or "sampleid" in any case; 0 none.
int SampleIdColumn(CDbfFile& table) {
  int column = 0;
  for (int i = 1; i <= table.GetFieldCount(); ++i) {
    CString name;
    if (table.GetFieldName(i, name) && (name == u"__SAMPLEID" || name.CompareNoCase(u"sampleid") == 0)) column = i;
  }
  return column;
}

// Objects ordered by their sample ids: natural order without regard to case,
// empty ids last, equal ids in layer order.
void SortBySampleId(std::vector<std::pair<CMapObject*, CString>>& entries) {
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    if (a.second.IsEmpty() || b.second.IsEmpty()) return !a.second.IsEmpty() && b.second.IsEmpty();
    return NaturalCompareNoCase(a.second.GetString(), b.second.GetString()) < 0;
  });
}

CString SampleIdOf(CDbfFile& table, int column, std::int32_t record) {
  CString text;
  if (column > 0 && record > 0 && table.GoToRecord(static_cast<DWORD>(record))) table.GetString(column, text);
  text.Trim();
  return text;
}

}  // namespace

void CShapeFile::BuildWaypointPath(CLayer& layer, std::int32_t recordId) {
  CMapObject* path = layer.CreateObject(kObjectPath, recordId, true);
  if (!path) return;
  std::int32_t token = layer.BeginIteration();
  CDbfFile table(layer.GetAttributeFileName());
  int column = SampleIdColumn(table);
  std::vector<std::pair<CMapObject*, CString>> entries;
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject* object = layer.GetCurrent();
    if (object->GetType() & kPointKindsMask) entries.emplace_back(object, SampleIdOf(table, column, object->recordId));
  }
  SortBySampleId(entries);
  for (auto& [object, text] : entries)
    path->AddPoint(recordId, static_cast<CPointObject*>(object)->GetVertex()->GetPosition());
  layer.EndIteration(token);
  path->Close();
}

// ---- writing ----

// The ".shp" and ".shx" of one write with their headers, the running box and
// the coordinate conversion; nothing reaches the disk before Commit.
struct CShapeFile::Writer {
  // A little-endian byte buffer written to a temporary file and renamed into
  // place by Commit.
  struct OutFile {
    std::string bytes;
    void Put(const void* data, size_t n) { bytes.append(static_cast<const char*>(data), n); }
    void PutBig(std::uint32_t v) {
      v = ToBig(v);
      Put(&v, 4);
    }
    void PutInt(std::int32_t v) { Put(&v, 4); }
    void PutDouble(double v) { Put(&v, 8); }
  };

  OutFile shp, shx;
  int shapeType;
  int records = 0;
  double box[4] = {kNoBoxMin, kNoBoxMin, kNoBoxMax, kNoBoxMax};
  CCoordSystem cs;
  CMapProjectionBatch projection{*GetMapProjection()};
  bool degrees;

  std::int32_t system, datum, zone;

  Writer(int type, std::int32_t system_, std::int32_t datum_, std::int32_t zone_)
      : shapeType(type), cs(system_, datum_, zone_), degrees(FoldSystem(system_) == 1 && datum_ != kDatumNad1927),
        system(system_), datum(datum_), zone(zone_) {
    shp.bytes.resize(sizeof(ShapeFileHeader));
    shx.bytes.resize(sizeof(ShapeFileHeader));
  }
  void ToXY(MapPoint p, double& x, double& y) {
    double lat = 0.0, lon = 0.0;
    projection.MapToLatLong(p, lat, lon);
    if (degrees)
      x = lon, y = lat;
    else
      cs.Forward(lon, lat, x, y);
  }
  void Grow(double x, double y) {
    box[0] = std::min(box[0], x), box[1] = std::min(box[1], y);
    box[2] = std::max(box[2], x), box[3] = std::max(box[3], y);
  }
  // Starts a record of `contentBytes` (shape type included); its number.
  int Begin(size_t contentBytes) {
    ++records;
    shx.PutBig(static_cast<std::uint32_t>(shp.bytes.size() / 2));
    shx.PutBig(static_cast<std::uint32_t>(contentBytes / 2));
    shp.PutBig(static_cast<std::uint32_t>(records));
    shp.PutBig(static_cast<std::uint32_t>(contentBytes / 2));
    shp.PutInt(shapeType);
    return records;
  }
  // A point record.
  int Point(MapPoint p) {
    double x, y;
    ToXY(p, x, y);
    int n = Begin(20);
    shp.PutDouble(x);
    shp.PutDouble(y);
    Grow(x, y);
    return n;
  }
  // A line or polygon record of rings (sizes) over the points.
  int Rings(const std::vector<MapPoint>& points, const std::vector<std::int32_t>& sizes) {
    size_t content = 44 + 4 * sizes.size() + 16 * points.size();
    int n = Begin(content);
    // The box is that of the converted points (in a projected system the
    // converted corners of the map extent miss points); filled in below.
    const size_t boxAt = shp.bytes.size();
    shp.bytes.resize(boxAt + 32);
    shp.PutInt(static_cast<std::int32_t>(sizes.size()));
    shp.PutInt(static_cast<std::int32_t>(points.size()));
    std::int32_t start = 0;
    for (std::int32_t s : sizes) {
      shp.PutInt(start);
      start += s;
    }
    size_t at = shp.bytes.size();
    shp.bytes.resize(at + 16 * points.size());
    char* out = shp.bytes.data() + at;
    double rbox[4] = {kNoBoxMin, kNoBoxMin, kNoBoxMax, kNoBoxMax};
    for (MapPoint p : points) {
      double xy[2];
      ToXY(p, xy[0], xy[1]);
      std::memcpy(out, xy, 16);
      out += 16;
      rbox[0] = std::min(rbox[0], xy[0]), rbox[1] = std::min(rbox[1], xy[1]);
      rbox[2] = std::max(rbox[2], xy[0]), rbox[3] = std::max(rbox[3], xy[1]);
    }
    std::memcpy(shp.bytes.data() + boxAt, rbox, sizeof rbox);
    Grow(rbox[0], rbox[1]);
    Grow(rbox[2], rbox[3]);
    return n;
  }
  // Room for the records to come, so the buffers grow once.
  void Reserve(size_t records, size_t points, size_t parts) {
    shp.bytes.reserve(shp.bytes.size() + records * 56 + parts * 4 + points * 16);
    shx.bytes.reserve(shx.bytes.size() + records * 8);
  }
  void FinishHeaders() {
    ShapeFileHeader header;
    header.SetShapeType(shapeType);
    header.SetBoundingBox(box[0], box[1], box[2], box[3]);
    header.SetFileLength(static_cast<std::uint32_t>(shp.bytes.size() / 2));
    std::memcpy(shp.bytes.data(), &header, sizeof header);
    header.SetFileLength(static_cast<std::uint32_t>(shx.bytes.size() / 2));
    std::memcpy(shx.bytes.data(), &header, sizeof header);
  }
};

namespace {

// Twice the signed area of a ring in map units; positive when it runs
// clockwise on the north-up map (map Y grows southwards).
double SignedRingArea(const MapPoint* p, int n) {
  double s = 0.0;
  for (int i = 0; i + 1 < n; ++i)
    s += (static_cast<double>(p[i].X) - p[0].X) * (static_cast<double>(p[i + 1].Y) - p[0].Y) -
         (static_cast<double>(p[i + 1].X) - p[0].X) * (static_cast<double>(p[i].Y) - p[0].Y);
  return s;
}

// Outer rings clockwise and holes counter-clockwise, as the format wants;
// `outer` marks the rings that are outer boundaries.
void OrientRings(std::vector<MapPoint>& points, const std::vector<std::int32_t>& sizes,
                 const std::vector<bool>& outer) {
  size_t at = 0;
  for (size_t r = 0; r < sizes.size(); ++r) {
    MapPoint* ring = points.data() + at;
    double s = SignedRingArea(ring, sizes[r]);
    if (s != 0.0 && (s > 0.0) != outer[r]) std::reverse(ring, ring + sizes[r]);
    at += static_cast<size_t>(sizes[r]);
  }
}

// The vertex positions of an object as rings: a field object's own rings,
// any other object's walk as one ring (closed for polygons).
void ObjectRings(CMapObject* object, bool polygon, std::vector<MapPoint>& points, std::vector<std::int32_t>& sizes) {
  points.clear();
  sizes.clear();
  if (auto* field = dynamic_cast<CFieldObject*>(object)) {
    points = field->Points();
    std::vector<bool> outer;
    for (std::int16_t s : field->RingSizes()) sizes.push_back(s), outer.push_back(outer.empty());
    if (polygon) OrientRings(points, sizes, outer);
    return;
  }
  for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
    if (CMapVertex* v = object->CurrentVertex()) points.push_back(v->GetPosition());
  if (polygon && points.size() > 1 && !(points.back() == points.front())) points.push_back(points.front());
  sizes.push_back(static_cast<std::int32_t>(points.size()));
  if (polygon) OrientRings(points, sizes, {true});
}

// Renames a taken-over field for a log layer's export: "__SAMPLEID" (and, for
// points, any case of "sampleid") becomes "SampleID"; a pick list's leading
// slash or backslash goes.
CString ExportFieldName(const CString& name, bool anyCaseSampleId) {
  if (name == u"__SAMPLEID" || (anyCaseSampleId && name.CompareNoCase(u"sampleid") == 0)) return CString(u"SampleID");
  if (!name.IsEmpty() && (name[0] == u'\\' || name[0] == u'/')) return name.Mid(1);
  return name;
}

DWORD LengthUnit() { return GetDisplayLengthUnit(CQuantity(-1.0, unit_ids::kFoot)); }

}  // namespace

bool CShapeFile::WritePoints(const CString& path, CLayer& layer, int objectMask, int markerMask) {
  return WriteShapes(path, layer, objectMask, markerMask, 1);
}
bool CShapeFile::WriteLines(const CString& path, CLayer& layer, int objectMask) {
  return WriteShapes(path, layer, objectMask, 0, 3);
}
bool CShapeFile::WritePolygons(const CString& path, CLayer& layer, int objectMask) {
  return WriteShapes(path, layer, objectMask, 0, 5);
}

// ---- committing a set ----
//
// The files of a set must change together: a new ".shx" beside the old
// ".shp" and ".dbf" is a broken set. Every new file is first written in full
// (synced) beside its target as "<name>.part"; then a commit note
// "<base>.shp.commit" naming the renames is written (synced): from that
// moment the new set is complete. The renames follow and the note goes. A
// set that is opened, written or found at start-up with a note is finished
// from the note; one with parts and no note is rolled back by deleting the
// parts. A power cut at any moment so leaves the old set or the new one.

namespace {

constexpr const char16_t* kSetExtensions[] = {u".shp", u".shx", u".dbf", u".prj", u".cpg", u".gpe"};
// The largest commit note: six lines of two names.
constexpr size_t kMaxNoteBytes = 4096;
int g_commitCut = -1;

struct SimulatedCut {};
// Counts one durable step of a commit; the test seam stops the commit there
// as a power cut would.
void Step(int& steps) {
  if (g_commitCut >= 0 && steps++ == g_commitCut) throw SimulatedCut{};
}

CString Folder(const CString& path) {
  int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  return slash >= 0 ? path.Left(slash + 1) : CString();
}
CString Leaf(const CString& path) {
  int slash = std::max(path.ReverseFind(u'\\'), path.ReverseFind(u'/'));
  return slash >= 0 ? path.Mid(slash + 1) : path;
}

// Makes what a rename or a delete changed in a folder durable: an atomic
// write syncs its folder.
bool SyncNote(const CString& note, const std::string& text) {
  return platform::WriteFileAtomically(note, text.data(), text.size());
}

// True when a note line names one of the set's own files: a target that is
// the set's base name with one of the set's extensions, and either that
// target's own part or "-" (the writer deletes only a stale ".prj" so). A
// note from elsewhere (a card, a copied folder, a package) can so touch no
// other file of the folder.
bool IsOwnNoteLine(const CString& baseLeaf, const CString& part, const CString& target) {
  bool ownTarget = false;
  for (const char16_t* ext : kSetExtensions)
    if (target.CompareNoCase(baseLeaf + ext) == 0) ownTarget = true;
  if (!ownTarget) return false;
  if (part == u"-") return target.CompareNoCase(baseLeaf + u".prj") == 0;
  return part.CompareNoCase(target + u".part") == 0;
}

// Whether a file is there: 1 it is, 0 it is not, -1 its folder could not be
// read. A folder that cannot be read tells nothing: a part must not be
// passed over (and then deleted) as if it were not there.
int FileThere(const CString& path) {
  if (FileExists(path.GetString())) return 1;
  const DWORD error = GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
}

// The renames of a note's text from `at` on: each line the name of a part
// (or "-") and of its target, both in the note's folder, kept when `own`
// says the line names its set's own files.
std::vector<std::pair<CString, CString>> NoteRenames(
    const std::string& text, size_t at, const std::function<bool(const CString&, const CString&)>& own) {
  std::vector<std::pair<CString, CString>> renames;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const CString part = platform::FromUtf8(line.substr(0, tab));
    const CString target = platform::FromUtf8(line.substr(tab + 1));
    if (own(part, target)) renames.emplace_back(part, target);
  }
  return renames;
}

// ---- a group of sets committed together ----

constexpr const char16_t* kGroupNoteTail = u".sets.commit";
// The largest group note: a few sets and files, each name at most a path's length.
constexpr size_t kMaxGroupNoteBytes = 64 * 1024;

// True when a group note's line names a file of the group: a plain name in
// the note's folder beginning with the stem's name, and its own part (or "-"
// for a stale ".prj" that goes). A note from elsewhere so touches nothing else.
bool IsGroupLine(const CString& stemLeaf, const CString& part, const CString& target) {
  if (target.GetLength() <= stemLeaf.GetLength() || target.FindOneOf(u"\\/") >= 0 ||
      target.Left(stemLeaf.GetLength()).CompareNoCase(stemLeaf) != 0)
    return false;
  if (part == u"-") return target.Right(4).CompareNoCase(u".prj") == 0;
  return part.CompareNoCase(target + u".part") == 0;
}

std::string GroupNoteText(bool committed, const std::vector<std::pair<CString, CString>>& lines) {
  std::string text = committed ? "commit\n" : "begin\n";
  for (const auto& [part, target] : lines)
    text += platform::ToUtf8(part.view()) + "\t" + platform::ToUtf8(target.view()) + "\n";
  return text;
}

enum class GroupRecovery { kNothing, kFinished, kRolledBack, kStands };

// Carries out or rolls back the group note `note`; `targets` gets the
// group's shapefile sets and other files that a roll-back left unmade.
GroupRecovery RecoverGroup(const CString& note, std::vector<CString>* notMade = nullptr, CString* failed = nullptr) {
  const CString folder = Folder(note);
  const CString noteLeaf = Leaf(note);
  const int tail = static_cast<int>(std::char_traits<char16_t>::length(kGroupNoteTail));
  if (noteLeaf.GetLength() <= tail) return GroupRecovery::kNothing;
  const CString stemLeaf = noteLeaf.Left(noteLeaf.GetLength() - tail);
  std::string text;
  if (!platform::ReadWholeFile(note, text, kMaxGroupNoteBytes)) {
    if (GetLastError() != ERROR_FILE_TOO_LARGE && FileThere(note) == 0) return GroupRecovery::kNothing;
    // Unreadable now: some of its renames may be made already.
    if (GetLastError() != ERROR_FILE_TOO_LARGE) return GroupRecovery::kStands;
    text.clear();  // too large for one of ours: it acts on nothing
  }
  // The first line says whether the group is committed; the renames follow.
  const size_t firstEnd = std::min(text.find('\n'), text.size());
  const bool committed = text.compare(0, firstEnd, "commit") == 0;
  const std::vector<std::pair<CString, CString>> lines =
      NoteRenames(text, firstEnd + 1, [&](const CString& part, const CString& target) {
        return IsGroupLine(stemLeaf, part, target);
      });
  bool done = true;
  const auto fail = [&](const CString& file) {
    if (done && failed) *failed = file;
    done = false;
  };
  for (const auto& [part, target] : lines) {
    const int there = FileThere(folder + (part == u"-" ? target : part));
    if (there < 0) {
      fail(folder + target);
    } else if (!there) {
      continue;  // renamed before the cut, or never written
    } else if (!committed) {
      if (part != u"-" && !DeleteFileW((folder + part).GetString())) fail(folder + part);
    } else if (part == u"-") {
      if (!DeleteFileW((folder + target).GetString())) fail(folder + target);
    } else if (!MoveFileExW((folder + part).GetString(), (folder + target).GetString(), MOVEFILE_REPLACE_EXISTING)) {
      fail(folder + target);
    }
  }
  if (done && (!platform::SyncFolderOf(note) || !DeleteFileW(note.GetString()))) fail(note);
  if (!done) return GroupRecovery::kStands;
  if (committed) return GroupRecovery::kFinished;
  if (notMade)
    for (const auto& [part, target] : lines) {
      const CString ext = target.Right(4);
      if (part != u"-" && (ext.CompareNoCase(u".shp") == 0 || ext.CompareNoCase(u".mif") == 0))
        notMade->push_back(folder + target);
    }
  return GroupRecovery::kRolledBack;
}

// The group note that holds a set's parts, when one is there: groups name
// their files by a stem that begins the set's name. Found only where a set
// has parts and no note of its own.
CString GroupNoteOf(const CString& base) {
  const CString folder = Folder(base);
  const CString baseLeaf = Leaf(base);
  for (int length = baseLeaf.GetLength() - 1; length > 0; --length) {
    const CString note = folder + baseLeaf.Left(length) + kGroupNoteTail;
    if (FileThere(note) == 1) return note;
  }
  return CString();
}

// What the recovery of one set did.
enum class SetRecovery {
  kNothing,     // no save of it was cut, or its note was finished
  kRolledBack,  // the parts of a new set that was never committed went
  kNoteStands,  // its commit note could not be finished (or read): it stays for the next try
};

// Finishes or rolls back the set of `base` (the path without extension).
SetRecovery RecoverSet(const CString& base) {
  const CString note = base + u".shp.commit";
  const CString folder = Folder(base);
  const CString baseLeaf = Leaf(base);
  std::string text;
  const bool read = platform::ReadWholeFile(note, text, kMaxNoteBytes);
  // A note that is there but cannot be read now may have renamed some of its
  // parts already: rolling the others back would join new files to old.
  if (!read && GetLastError() != ERROR_FILE_TOO_LARGE && FileThere(note) != 0) return SetRecovery::kNoteStands;
  if (read || GetLastError() == ERROR_FILE_TOO_LARGE) {
    // Each line: the part's name and the target's name (a target whose part
    // is "-" is deleted), both in the note's folder. A line that names
    // anything but the set's own files and parts is left alone; a note too
    // large for one of ours acts on nothing.
    std::vector<std::pair<CString, CString>> renames =
        NoteRenames(text, 0, [&](const CString& part, const CString& target) {
          return IsOwnNoteLine(baseLeaf, part, target);
        });
    // A note names every file of the set: one that names fewer was cut short
    // (a copy of a folder taken half-way) and would join new files to old
    // ones; it is no note, and the parts are rolled back below.
    bool whole = true;
    for (const char16_t* ext : kSetExtensions) {
      bool named = false;
      for (const auto& rename : renames) named = named || rename.second.CompareNoCase(baseLeaf + ext) == 0;
      whole = whole && named;
    }
    if (!whole) renames.clear();
    bool done = true;
    for (const auto& [part, target] : renames) {
      const int there = FileThere(folder + (part == u"-" ? target : part));
      if (there < 0) {
        done = false;
      } else if (part == u"-") {
        if (there && !DeleteFileW((folder + target).GetString())) done = false;
      } else if (there &&
                 !MoveFileExW((folder + part).GetString(), (folder + target).GetString(), MOVEFILE_REPLACE_EXISTING)) {
        done = false;
      }
    }
    // Until every rename is made (and durable) the note stays for the next try.
    if (!done || !platform::SyncFolderOf(note) || !DeleteFileW(note.GetString())) return SetRecovery::kNoteStands;
    // Its parts were renamed: what stays is some other write's.
    for (const char16_t* ext : kSetExtensions) {
      const CString part = base + ext + u".part";
      if (FileThere(part) == 1) DeleteFileW(part.GetString());
    }
    return SetRecovery::kNothing;
  }
  // Parts without a note of their own may be a group's: the group decides.
  bool parts = false;
  for (const char16_t* ext : kSetExtensions) parts = parts || FileThere(base + ext + u".part") == 1;
  if (!parts) return SetRecovery::kNothing;
  if (const CString group = GroupNoteOf(base); !group.IsEmpty()) {
    const GroupRecovery did = RecoverGroup(group);
    if (did == GroupRecovery::kStands) return SetRecovery::kNoteStands;
    if (did == GroupRecovery::kFinished) return SetRecovery::kNothing;
  }
  SetRecovery did = SetRecovery::kNothing;
  for (const char16_t* ext : kSetExtensions) {
    const CString part = base + ext + u".part";
    if (FileThere(part) == 1) {
      DeleteFileW(part.GetString());
      did = SetRecovery::kRolledBack;
    }
  }
  return did;
}

// The parts of one commit, each written in full beside its target while
// the background syncer syncs the ones before it (and their folder); Finish
// waits for those syncs, which are all done before the commit note names
// the parts.
class Parts {
 public:
  Parts() = default;
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  // Parts left by a commit that was abandoned are waited for and closed; the
  // failure the commit reports keeps its own code.
  ~Parts() {
    const DWORD error = GetLastError();
    Finish();
    SetLastError(error);
  }
  bool Write(const CString& target, const std::string& bytes) {
    HANDLE part = platform::CreateFileAtomicallySyncingSoon(target + u".part", bytes.data(), bytes.size());
    if (part == INVALID_HANDLE_VALUE) return false;
    parts_.emplace_back(part, target);
    return true;
  }
  // True once every part is on the medium; false with the error and the
  // target of the first part whose sync failed.
  bool Finish(CString* failed = nullptr) {
    bool ok = true;
    DWORD error = 0;
    for (auto& [part, target] : parts_) {
      if (!FinishFileSync(part) && ok) {
        ok = false, error = GetLastError();
        if (failed) *failed = target;
      }
      CloseHandle(part);
    }
    parts_.clear();
    if (!ok) SetLastError(error);
    return ok;
  }

 private:
  std::vector<std::pair<HANDLE, CString>> parts_;
};

// Syncs a file written by other means (the table) to the medium.
bool SyncFile(const CString& path) {
  HANDLE file = CreateFileW(path.GetString(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(file);
  CloseHandle(file);
  return ok;
}

// Commits the shapes, the index and the table of one write (the table already
// written as `tablePart`), with the ".prj" and ".cpg" beside them; false when
// the new set could not be put in place (the old set then stays as it was).
bool CommitSet(const CString& shapes, const CString& index, const CString& tablePart, const CString& table,
               const std::string& shp, const std::string& shx, std::int32_t system, std::int32_t datum,
               std::int32_t zone, const std::string& codePage, const std::string& coordSys, CString& failed,
               CShapefileGroupCommit* group) {
  const CString base = shapes.Left(shapes.GetLength() - 4);
  const CString note = shapes + u".commit";
  const std::string prj = ProjectionText(system, datum, zone);
  int steps = 0;
  auto abandon = [&](const CString& what) {
    DWORD error = GetLastError();
    for (const char16_t* ext : kSetExtensions) DeleteFileW((base + ext + u".part").GetString());
    SetLastError(error);
    failed = what;
    return false;
  };
  Parts parts;
  if (!parts.Write(index, shx)) return abandon(index);
  Step(steps);
  if (!parts.Write(shapes, shp)) return abandon(shapes);
  Step(steps);
  if (!prj.empty() && !parts.Write(base + u".prj", prj)) return abandon(base + u".prj");
  Step(steps);
  if (!parts.Write(base + u".cpg", codePage)) return abandon(base + u".cpg");
  Step(steps);
  if (!parts.Write(base + u".gpe", coordSys)) return abandon(base + u".gpe");
  Step(steps);
  if (CString part; !parts.Finish(&part)) return abandon(part);
  if (tablePart != table + u".part" || !SyncFile(tablePart)) return abandon(table);
  Step(steps);
  if (group) {
    // The group's commit puts the set in place with the group's other files.
    for (const CString& target : {index, table, shapes}) group->Add(target + u".part", target);
    group->Add(prj.empty() ? CString(u"-") : base + u".prj.part", base + u".prj");
    group->Add(base + u".cpg.part", base + u".cpg");
    group->Add(base + u".gpe.part", base + u".gpe");
    return true;
  }
  // The note: from here on the new set is the one that stands.
  std::string text;
  auto line = [&](const CString& part, const CString& target) {
    text += platform::ToUtf8(part.view()) + "\t" + platform::ToUtf8(Leaf(target).view()) + "\n";
  };
  for (const CString& target : {index, table, shapes}) line(Leaf(target) + u".part", target);
  // Without a projection a stale ".prj" would place the data wrongly: it goes.
  line(prj.empty() ? CString(u"-") : Leaf(base) + u".prj.part", base + u".prj");
  line(Leaf(base) + u".cpg.part", base + u".cpg");
  // The program's record of the coordinate system changes with the set, never before it.
  line(Leaf(base) + u".gpe.part", base + u".gpe");
  if (!SyncNote(note, text)) return abandon(note);
  Step(steps);
  RecoverSet(base);
  if (FileThere(note) != 0 || FileThere(shapes) != 1) return failed = shapes, false;
  return true;
}

}  // namespace

CShapefileGroupCommit::CShapefileGroupCommit(const CString& stem) : m_stem(stem), m_note(stem + kGroupNoteTail) {}

CShapefileGroupCommit::~CShapefileGroupCommit() {
  if (m_begun) RollBack();
}

bool CShapefileGroupCommit::Begin(const std::vector<CString>& sets, const std::vector<CString>& files) {
  // What an earlier group of the same files left is finished or rolled back first.
  RecoverGroup(m_note);
  m_named.clear();
  m_renames.clear();
  std::vector<std::pair<CString, CString>> lines;
  for (const CString& set : sets) {
    const CString base = BaseOf(set);
    for (const char16_t* ext : kSetExtensions) lines.emplace_back(Leaf(base) + ext + u".part", Leaf(base) + ext);
  }
  for (const CString& file : files) lines.emplace_back(Leaf(file) + u".part", Leaf(file));
  for (const auto& line : lines) m_named.push_back(line.first);
  if (!SyncNote(m_note, GroupNoteText(false, lines))) return false;
  m_begun = true;
  return true;
}

void CShapefileGroupCommit::Add(const CString& part, const CString& target) {
  m_renames.emplace_back(part == u"-" ? part : Leaf(part), Leaf(target));
}

bool CShapefileGroupCommit::Commit(CString* failed) {
  if (!m_begun) return false;
  if (!SyncNote(m_note, GroupNoteText(true, m_renames))) {
    const DWORD error = GetLastError();
    if (failed) *failed = m_note;
    RollBack();
    SetLastError(error);
    return false;
  }
  m_begun = false;
  const bool done = RecoverGroup(m_note, nullptr, failed) == GroupRecovery::kFinished;
  m_renames.clear();
  return done;
}

void CShapefileGroupCommit::RollBack() {
  const CString folder = Folder(m_note);
  for (const CString& part : m_named)
    if (FileThere(folder + part) == 1) DeleteFileW((folder + part).GetString());
  platform::SyncFolderOf(m_note);
  DeleteFileW(m_note.GetString());
  m_begun = false;
  m_renames.clear();
}

void SetShapefileCommitCut(int step) { g_commitCut = step; }

void RecoverShapefileSet(const CString& path) { RecoverSet(BaseOf(path)); }

namespace {
// Whether a host name ends with an ASCII tail, case aside.
bool EndsWithNoCase(std::string_view name, std::string_view tail) {
  if (name.size() <= tail.size()) return false;
  name.remove_prefix(name.size() - tail.size());
  for (size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != tail[i]) return false;
  return true;
}
}  // namespace

void RecoverShapefileSets(const CString& folder, int depth, ShapefileRecovery* result, platform::FolderVisit how) {
  if (depth < 0) return;
  CString prefix = folder;
  if (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] != u'\\') prefix += u"\\";
  // Names only, and only those wanted: start-up passes over every job's
  // files and folders of a user's logs.
  std::vector<CString> groups, bases, folders;
  constexpr std::string_view kTails[] = {".shp.part", ".shx.part", ".dbf.part", ".prj.part",
                                         ".cpg.part", ".gpe.part", ".shp.commit"};
  const bool listed = platform::VisitFolderNames(folder, [&](std::string_view name, bool isFolder) {
    if (isFolder) {
      folders.push_back(prefix + platform::FromUtf8(name));
      return;
    }
    if (EndsWithNoCase(name, ".sets.commit")) {
      groups.push_back(prefix + platform::FromUtf8(name));
      return;
    }
    for (std::string_view tail : kTails)
      if (EndsWithNoCase(name, tail)) {
        bases.push_back(prefix + platform::FromUtf8(name.substr(0, name.size() - tail.size())));
        break;
      }
  }, how);
  if (!listed) return;
  // Groups first: the parts they name are theirs to put in place or delete.
  for (const CString& group : groups) {
    std::vector<CString> notMade;
    const GroupRecovery did = RecoverGroup(group, &notMade);
    if (!result) continue;
    if (did == GroupRecovery::kStands) result->stillCut.push_back(group);
    result->notMade.insert(result->notMade.end(), notMade.begin(), notMade.end());
  }
  // A set with several parts is named once for each.
  std::sort(bases.begin(), bases.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) < 0; });
  bases.erase(std::unique(bases.begin(), bases.end(), [](const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }),
              bases.end());
  for (const CString& base : bases) {
    const SetRecovery did = RecoverSet(base);
    if (!result || did == SetRecovery::kNothing) continue;
    (did == SetRecovery::kRolledBack ? result->notMade : result->stillCut).push_back(base + u".shp");
  }
  for (const CString& sub : folders) RecoverShapefileSets(sub, depth - 1, result, how);
}
bool CShapeFile::CreateTable(CDbfFile& table, const CString& tablePart) {
  if (table.Create()) return true;
  DeleteFileW(tablePart.GetString());
  Report(Tr(u"#10005210:Error creating DBF file."), m_attributes);
  return false;
}

bool CShapeFile::Finish(Writer& out, CDbfFile& table, const CString& tablePart, bool rowsOk,
                        const std::string& codePage) {
  out.FinishHeaders();
  table.Close();
  // The last rows' background sync failed: the table is not whole.
  if (table.GetLastError() == DBF_IO_FAILED) rowsOk = false;
  CString failed;
  bool ok = rowsOk && CommitSet(m_shapes, m_index, tablePart, m_attributes, out.shp.bytes, out.shx.bytes,
                                out.system, out.datum, out.zone, codePage.empty() ? "1252" : codePage,
                                CoordSysFileText(m_settings, out.system, out.datum, out.zone), failed, m_group);
  if (!ok) {
    // The failure's own code, read before the clean-up below sets another:
    // the table's, when its rows failed.
    const DWORD error = !rowsOk && table.GetSystemError() != 0 ? table.GetSystemError() : GetLastError();
    // A commit whose note stands is finished from its note (when the set is
    // next written or opened, or at the next start): the table's part is
    // the new set's table then, and stays.
    if (FileThere(m_shapes + u".commit") == 0) DeleteFileW(tablePart.GetString());
    CString text;
    text.Format(u"%s\n%s: %ld", (rowsOk ? failed : m_attributes).GetString(),
                Tr(u"#10005206:Error Code").GetString(), static_cast<long>(error));
    Report(text, m_shapes);
  }
  CMessageBus::Send(BusLayer, 3, 0);
  return ok;
}

bool CShapeFile::WriteShapes(const CString& path, CLayer& layer, int objectMask, int markerMask, int shapeType) {
  const bool log = IsLogLayer(layer);
  std::int32_t system, datum, zone;
  DisplayTriple(system, datum, zone);
  SetFileNames(path);
  RecoverShapefileSet(m_shapes);
  // The walk's token first: while another walk holds it nothing is touched.
  std::int32_t token = layer.BeginIteration();
  if (!token) {
    Report(CString(u"The layer is in use; nothing was written."), m_shapes);
    return false;
  }
  struct Release {
    CLayer& layer;
    std::int32_t token;
    ~Release() { layer.EndIteration(token); }
  } release{layer, token};

  // ---- the table ----
  const CString tablePart = m_attributes + u".part";
  DeleteFileW(tablePart.GetString());
  CDbfFile table;
  table.SetPath(tablePart);
  CDbfFile attributes(layer.GetAttributeFileName());
  CDbfFile channels;
  int attributeFirst = 0, attributeCount = 0, channelFirst = 0, channelCount = 0, markerFirst = 0;
  int markerIndex[kMaxMarkerNames];
  int markerCount = 0, sampleColumn = 0;
  int fixedFields = 0;  // the writer's own two- or three-field table
  bool perimeter = false;
  bool takenOver = false;
  if (shapeType == 1) {
    if (log) {
      channels.SetPath(layer.GetVsnFileName());
      channels.Open();
      for (const char* name : {"ObjectID", "Speed", "Heading", "Elevation"})
        table.AddField(DBF_NUMERIC, 15, CString(name), false, 3);
      attributeFirst = 5;
      attributeCount = attributes.GetFieldCount();
      for (int i = 1; i <= attributeCount; ++i) {
        CString name;
        int type = DBF_CHARACTER, width = 0, decimals = 0;
        attributes.GetFieldName(i, name);
        attributes.GetFieldType(i, type);
        attributes.GetFieldLength(i, width);
        attributes.GetFieldDecimals(i, decimals);
        CString out = ExportFieldName(name, true);
        if (out == u"SampleID" && (name == u"__SAMPLEID" || name.CompareNoCase(u"sampleid") == 0)) sampleColumn = i;
        table.AddField(type, width, out, false, type == DBF_NUMERIC ? 3 : decimals);
      }
      channelFirst = attributeFirst + attributeCount;
      channelCount = channels.GetFieldCount();
      for (int i = 1; i <= channelCount; ++i) {
        CString name;
        int type = DBF_CHARACTER, width = 0;
        channels.GetFieldName(i, name);
        channels.GetFieldType(i, type);
        channels.GetFieldLength(i, width);
        table.AddField(type, width, name, false, type == DBF_NUMERIC ? 3 : 0);
      }
      markerFirst = channelFirst + channelCount;
      for (int i = 0; i < kMaxMarkerNames; ++i)
        if (!layer.GetMarkerName(i).IsEmpty()) {
          markerIndex[markerCount++] = i;
          table.AddField(DBF_NUMERIC, 15, layer.GetMarkerName(i), false, 3);
        }
    } else if (attributes.IsReady(true)) {
      table.CopyStructure(attributes);
      takenOver = true;
    }
  } else {
    perimeter = shapeType == 5 && (objectMask & kObjectBoundary) && layer.CountObjects(kObjectBoundary) > 0;
    if (table.LoadStructure(layer.GetAttributeFileName())) {
      table.SetPath(tablePart);
      takenOver = true;
      if (log) {
        for (int i = 1; i <= table.GetFieldCount(); ++i) {
          CString name;
          table.GetFieldName(i, name);
          table.SetFieldName(i, ExportFieldName(name, false));
        }
        attributeCount = table.GetFieldCount();
        table.AddField(DBF_NUMERIC, 15, CString(shapeType == 3 ? u"Length" : u"Area"), false, 3);
        if (perimeter) table.AddField(DBF_NUMERIC, 15, CString(u"Perimeter"), false, 3);
        table.AddField(DBF_NUMERIC, 15, CString(u"ObjectID"), true, 3);
      }
    } else {
      table.SetPath(tablePart);
      fixedFields = perimeter ? 3 : 2;
      table.AddField(DBF_NUMERIC, 15, CString(u"ObjectID"), false, 3);
      table.AddField(DBF_NUMERIC, 15, CString(shapeType == 3 ? u"Length" : u"Area"), false, 3);
      if (perimeter) table.AddField(DBF_NUMERIC, 15, CString(u"Perimeter"), false, 3);
    }
  }
  // Every table is reported: without it the rows of the shapes are lost.
  // Bulk appends from its making: the table's syncs run beside the writing.
  table.SetBulkAppend(true);
  if (!CreateTable(table, tablePart)) return false;

  CMessageBus::Send(BusLayer, 2, 0);
  CWaitCursor wait;
  Writer out(shapeType, system, datum, zone);
  std::string raw;

  // The objects in writing order.
  std::vector<std::pair<CMapObject*, CString>> order;
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject* object = layer.GetCurrent();
    if (!(object->GetType() & objectMask)) continue;
    if (shapeType != 1 && !object->IsValid()) continue;
    order.emplace_back(object, CString());
  }
  {
    size_t vertices = 0, parts = 0;
    for (auto& entry : order) {
      vertices += static_cast<size_t>(entry.first->GetVertexCount()) + 1;
      auto* field = dynamic_cast<CFieldObject*>(entry.first);
      parts += field ? field->RingSizes().size() : 1;
    }
    out.Reserve(shapeType == 1 ? vertices : order.size(), shapeType == 1 ? 0 : vertices, parts);
  }
  if (shapeType == 1 && log && sampleColumn > 0) {
    for (auto& [object, text] : order) text = SampleIdOf(attributes, sampleColumn, object->recordId);
    SortBySampleId(order);
  }
  const int recordLength = [&] {
    int length = 1;
    for (int i = 1; i <= table.GetFieldCount(); ++i) {
      int w = 0;
      table.GetFieldLength(i, w);
      length += w;
    }
    return length;
  }();
  auto attributeLength = [&] {
    int length = 1;
    for (int i = 1; i <= attributes.GetFieldCount(); ++i) {
      int w = 0;
      attributes.GetFieldLength(i, w);
      length += w;
    }
    return length;
  };
  const bool sameLength = attributes.IsReady() && attributeLength() == recordLength;
  auto copyAttributes = [&](std::int32_t record, int shift) {
    for (int i = 1; i <= attributeCount; ++i)
      if (attributes.GetAnsi(i, raw)) table.PutAnsi(i + shift, raw.c_str());
    (void)record;
  };

  bool rowsOk = true;
  std::vector<MapPoint> points;
  std::vector<std::int32_t> sizes;
  for (auto& entry : order) {
    CMapObject* object = entry.first;
    if (shapeType == 1) {
      const bool marked = (object->GetType() & markerMask) != 0;
      for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) {
        CMapVertex* v = object->CurrentVertex();
        if (!v || (marked && v->markers == 0)) continue;
        int n = out.Point(v->GetPosition());
        std::int32_t row = v->recordId < 1 ? object->recordId : v->recordId;
        table.BlankRecord();
        bool haveRow = row > 0 && attributes.GoToRecord(static_cast<DWORD>(row));
        if (log) {
          table.PutNumber(1, n);
          table.PutNumber(2, v->speed);
          table.PutNumber(3, v->heading);
          // No altitude is a field of blanks (a blank record holds 0): a
          // missing value to dBase readers, not a number.
          if (HasVertexValue(v->altitude))
            table.PutNumber(4, IsMetric() ? v->altitude : v->altitude * kFeetPerMetre);
          else
            table.PutAnsi(4, "");
          if (haveRow) copyAttributes(row, attributeFirst - 1);
          if (v->pointNumber > 0 && channels.GoToRecord(static_cast<DWORD>(v->pointNumber)))
            for (int i = 1; i <= channelCount; ++i)
              if (channels.GetAnsi(i, raw)) table.PutAnsi(channelFirst - 1 + i, raw.c_str());
          for (int m = 0; m < markerCount; ++m)
            table.PutNumber(markerFirst + m, (v->markers >> markerIndex[m]) & 1);
        } else if (takenOver && haveRow && sameLength) {
          table.CopyRecord(attributes);
        }
        if (table.AppendRecord() <= 0) rowsOk = false;
      }
      continue;
    }
    ObjectRings(object, shapeType == 5, points, sizes);
    int n = out.Rings(points, sizes);
    CQuantity length, area;
    object->GetLength(length, true);
    double lengthValue = length.ConvertTo(LengthUnit()).GetValue();
    double areaValue = 0.0;
    if (shapeType == 5) {
      object->GetArea(area, true);
      areaValue = area.ConvertTo(GetDefaultAreaUnit()).GetValue();
    }
    table.BlankRecord();
    if (fixedFields) {
      table.PutNumber(1, n);
      table.PutNumber(2, shapeType == 3 ? lengthValue : areaValue);
      if (perimeter) table.PutNumber(3, lengthValue);
    } else if (object->recordId > 0 && attributes.GoToRecord(static_cast<DWORD>(object->recordId))) {
      if (!log) {
        table.CopyRecord(attributes, shapeType == 5);
      } else {
        int fields = table.GetFieldCount();
        table.PutNumber(1, n);
        copyAttributes(object->recordId, 1);
        if (shapeType == 3) {
          table.PutNumber(fields, lengthValue);
        } else if (perimeter) {
          table.PutNumber(fields - 1, areaValue);
          table.PutNumber(fields, lengthValue);
        } else {
          table.PutNumber(fields, areaValue);
        }
      }
    }
    if (table.AppendRecord() <= 0) rowsOk = false;
  }
  layer.EndIteration(token);
  release.token = 0;
  // Texts are carried over as the layer's table holds them: its code page
  // goes with them (the program's own tables are 1252).
  return Finish(out, table, tablePart, rowsOk, DbfCodePage(layer.GetAttributeFileName()));
}

bool CShapeFile::WriteBoundaries(const CString& path, CLayer* layer, const std::vector<std::int32_t>& ids,
                                 bool& wrote) {
  wrote = false;
  std::int32_t system, datum, zone;
  DisplayTriple(system, datum, zone);
  SetFileNames(path);
  RecoverShapefileSet(m_shapes);
  // Without the layer's token the boundaries cannot be seen: the old files
  // stay and the write fails, rather than replacing them with an empty set.
  std::int32_t token = layer ? layer->BeginIteration() : 0;
  if (layer && !token) {
    Report(CString(u"The field boundaries are in use; nothing was written."), m_shapes);
    return false;
  }
  const CString tablePart = m_attributes + u".part";
  DeleteFileW(tablePart.GetString());
  CDbfFile table;
  table.SetPath(tablePart);
  table.AddField(DBF_NUMERIC, 15, CString(u"__ID42"), false, 3);
  if (!CreateTable(table, tablePart)) {
    if (layer) layer->EndIteration(token);
    return false;
  }
  CWaitCursor wait;
  Writer out(5, system, datum, zone);
  bool rowsOk = true;
  std::vector<MapPoint> points;
  std::vector<std::int32_t> sizes;
  std::vector<bool> outer;
  for (std::int32_t id : ids) {
    points.clear();
    sizes.clear();
    outer.clear();
    for (layer->First(token); layer->HasCurrent(token); layer->Next(token)) {
      auto* field = dynamic_cast<CFieldObject*>(layer->GetCurrent());
      if (!field || field->fieldRecordId != id) continue;
      points.insert(points.end(), field->Points().begin(), field->Points().end());
      bool first = true;
      for (std::int16_t s : field->RingSizes()) sizes.push_back(s), outer.push_back(first), first = false;
    }
    if (points.size() < 3) continue;
    OrientRings(points, sizes, outer);
    out.Rings(points, sizes);
    table.BlankRecord();
    table.PutNumber(1, id);
    if (table.AppendRecord() <= 0) rowsOk = false;
    wrote = true;
  }
  if (layer) layer->EndIteration(token);
  return Finish(out, table, tablePart, rowsOk, std::string());
}

bool CShapeFile::WriteFieldBoundaries(const CString& path, CLayer* layer) {
  std::vector<std::int32_t> ids;
  if (!layer || !g_fieldList || !g_fieldList(ids)) ids.clear();
  if (layer) {
    // The file is written in the order of the field list; a field of the
    // layer the list does not name (or no list at all) would be dropped, so
    // the old files stay and the write is refused.
    std::map<std::int32_t, size_t> points;
    const std::int32_t token = layer->BeginIteration();
    if (token) {
      for (layer->First(token); layer->HasCurrent(token); layer->Next(token))
        if (auto* field = dynamic_cast<CFieldObject*>(layer->GetCurrent()))
          points[field->fieldRecordId] += field->Points().size();
      layer->EndIteration(token);
    }
    const std::set<std::int32_t> listed(ids.begin(), ids.end());
    int missing = 0;
    for (const auto& [id, count] : points)
      if (count >= 3 && !listed.count(id)) ++missing;
    if (missing > 0) {
      CString text;
      text.Format(u"%d field boundaries are not in the project's field list; the file was not written.", missing);
      Report(text, m_shapes.IsEmpty() ? path : m_shapes);
      return false;
    }
  }
  bool wrote = false;
  return WriteBoundaries(path, layer, ids, wrote);
}

bool CShapeFile::WriteFieldBoundary(const CString& path, CLayer& layer, std::int32_t fieldRecordId) {
  bool wrote = false;
  return WriteBoundaries(path, &layer, {fieldRecordId}, wrote) && wrote;
}

// ---- installation ----

void InstallShapefileServices() {
  InstallScope scope("InstallShapefileServices");
  InstallFieldObjects();
  LayerFileServices io = GetLayerFileServices();
  io.openShapefile = [](CLayer& layer, CWnd* parent, bool quiet) {
    CShapeFile file(parent ? parent : layer.GetOwnerWindow());
    std::int32_t channels = layer.m_productCount;
    bool ok = file.Open(layer.GetFilePath(), layer.GetTypeCode() == kLayerRate, layer.m_system, layer.m_datum,
                        layer.m_zone, layer.m_shapeKind, channels, layer.m_rateColumns, layer.m_defaultRates, quiet);
    layer.m_productCount = channels;
    return ok;
  };
  io.loadShapefile = [](CLayer& layer, CWnd* parent) {
    CShapeFile file(parent ? parent : layer.GetOwnerWindow());
    return file.Load(layer, layer.m_system, layer.m_datum, layer.m_zone);
  };
  SetLayerFileServices(std::move(io));
}
