// Coordinate systems in which positions are shown and exchanged.
//
// A CCoordSystem is one choice of system type, datum and zone: latitude and
// longitude in three text forms (types 1-3), UTM (4), State Plane in feet (5)
// or metres (-6), or a further system (6 and up: national grids of Europe,
// France, Australia, New Zealand and South America, carried by the program
// as the State Plane zones are). It converts WGS 1984 latitude/longitude
// to and from x/y in its system and writes the two coordinate texts.
#pragma once

#include <cstddef>

#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/cstring.h"
#include "positioning/coords/map_projection.h"
#include "positioning/coords/state_plane.h"

enum CoordSystemType : int {
  kLatLongDegrees = 1,
  kLatLongDegMin = 2,
  kLatLongDegMinSec = 3,
  kUtm = 4,
  kStatePlaneFeet = 5,
  kStatePlaneMetres = -6,
  kFirstLibrarySystem = 6,
};

enum CoordDatum : int { kDatumNad1927 = 0, kDatumWgs1984 = 8 };

class CCoordSystem {
 public:
  // For system types 6 and above the library's handle is made; type -1 makes
  // an object without a system.
  CCoordSystem(int systemType, int datum, int zone);
  virtual ~CCoordSystem() = default;

  // x (easting) and y (northing) of a WGS 1984 position.
  void Forward(double longitude, double latitude, double& x, double& y) const;
  // The WGS 1984 position of x and y.
  void Inverse(double x, double y, double& longitude, double& latitude) const;
  double MapDistance(MapPoint a, MapPoint b, bool feet) const;
  // Straight distance in the system's plane.
  double Distance(double lon1, double lat1, double lon2, double lat2, bool feet) const;
  // Text 1 is the latitude or northing, text 2 the longitude or easting.
  // Always 1; other system types (0, negatives but -6) write nothing.
  int FormatLatLong(double latitude, double longitude, CString& text1, CString& text2) const;
  // The same into caller buffers of `size` characters (cut to fit), without
  // allocating; the buffers keep their contents when nothing is written.
  int FormatLatLong(double latitude, double longitude, char16_t* text1, char16_t* text2, size_t size) const;

  int m_handle = -1;
  int m_datum = 0;
  int m_zone = 0;
  int m_systemType = 0;
};

// The display's coordinate system, rebuilt when the display settings
// LatLongStyle, GCTPDatum or GCTPZone change.
CCoordSystem* GetDisplayCoordSystem();
// Deletes the display's system (the main view, at exit).
void DeleteDisplayCoordSystem();

// The two coordinate texts of a position in the display's system.
void FormatFixTexts(double latitude, double longitude, char16_t* text1, char16_t* text2, size_t size);

// The folder of the projection library's data files (8-bit text), given at
// start-up. This build's library needs no data files: the State Plane zones
// are carried by the program.
void SetProjectionDataFolder(const char* folder);
const char* GetProjectionDataFolder();

// The list of further systems: (system name, zone name, system type, zone
// id) entries, the zone id being the zone's EPSG code.
struct LibrarySystemEntry {
  const char* systemName;
  const char* zoneName;
  int systemType;
  int zoneId;
};
int GetLibrarySystemCount();
const LibrarySystemEntry* GetLibrarySystem(int index);

// ---- Combo boxes ----
// The Combo type offers the combo-box calls ResetContent, AddString (index),
// SetItemData (index, data), SetCurSel (index), GetCount and GetLBText
// (index, text), as the platform's combo box does.

template <class Combo>
void FillCoordSystemCombo(Combo& combo, int current, bool allLatLongForms) {
  combo.ResetContent();
  auto add = [&](const char16_t* text, int type, bool select) {
    int i = combo.AddString(text);
    combo.SetItemData(i, static_cast<DWORD_PTR>(static_cast<INT_PTR>(type)));
    if (select) combo.SetCurSel(i);
  };
  if (allLatLongForms) {
    add(TranslateText(u"#10048931:Lat/Long -> Deg"), kLatLongDegrees, current == kLatLongDegrees);
    add(TranslateText(u"#10048932:Lat/Long -> Deg, Min"), kLatLongDegMin, current == kLatLongDegMin);
    add(TranslateText(u"#10048933:Lat/Long -> Deg, Min, Sec"), kLatLongDegMinSec, current == kLatLongDegMinSec);
  } else {
    add(TranslateText(u"#10048934:Lat/Long"), kLatLongDegrees, current >= 1 && current <= 3);
  }
  add(TranslateText(u"#10048935:UTM"), kUtm, current == kUtm);
  add(TranslateText(u"#10049053:State Plane - English Units"), kStatePlaneFeet, current == kStatePlaneFeet);
  add(TranslateText(u"#10053503:State Plane - Metric Units"), kStatePlaneMetres, current == kStatePlaneMetres);
  for (int e = 0; e < GetLibrarySystemCount(); ++e) {
    const LibrarySystemEntry* s = GetLibrarySystem(e);
    CString name = AnsiToWide(s->systemName);
    bool present = false;
    CString text;
    for (int i = 0; i < combo.GetCount() && !present; ++i) {
      combo.GetLBText(i, text);
      present = text == name;
    }
    if (!present) add(name, s->systemType, current == s->systemType);
  }
}

template <class Combo>
bool FillDatumCombo(Combo& combo, int systemType, int current) {
  combo.ResetContent();
  if (!((systemType >= 1 && systemType <= 5) || systemType == kStatePlaneMetres)) return false;
  int i = combo.AddString(TranslateText(u"#10004608:WGS 1984 / NAD 1983"));
  combo.SetItemData(i, kDatumWgs1984);
  if (current == kDatumWgs1984) combo.SetCurSel(i);
  i = combo.AddString(TranslateText(u"#10004606:NAD 1927"));
  combo.SetItemData(i, kDatumNad1927);
  if (current == kDatumNad1927) combo.SetCurSel(i);
  return true;
}

template <class Combo>
void FillStatePlaneZoneCombo(Combo& combo, int current, int datum) {
  int count = 0;
  const StatePlaneZoneEntry* list = StatePlaneZoneList(count);
  for (int k = 0; k < count; ++k) {
    const StatePlaneZoneEntry& z = list[k];
    if (datum == kDatumNad1927 ? z.datums == kNad1983Only : z.datums == kNad1927Only) continue;
    int i = combo.AddString(z.name);
    combo.SetItemData(i, static_cast<DWORD_PTR>(static_cast<INT_PTR>(z.zone)));
    if (z.zone == current) combo.SetCurSel(i);
  }
}

template <class Combo>
bool FillZoneCombo(Combo& combo, int systemType, int datum, int current) {
  combo.ResetContent();
  if (systemType >= 1 && systemType <= 3) return false;
  if (systemType == kUtm) {
    const char16_t* north = TranslateText(u"#10004609:Northern Hemisphere");
    const char16_t* south = TranslateText(u"#10004610:Southern Hemisphere");
    for (int n = 1; n <= 60; ++n) {
      for (int zone : {n, -n}) {
        CString text;
        text.Format(u"%2.2d %s", n, zone > 0 ? north : south);
        int i = combo.AddString(text);
        combo.SetItemData(i, static_cast<DWORD_PTR>(static_cast<INT_PTR>(zone)));
        if (zone == current) combo.SetCurSel(i);
      }
    }
    return true;
  }
  if (systemType == kStatePlaneFeet || systemType == kStatePlaneMetres) {
    FillStatePlaneZoneCombo(combo, current, datum);
    return true;
  }
  bool any = false;
  for (int e = 0; e < GetLibrarySystemCount(); ++e) {
    const LibrarySystemEntry* s = GetLibrarySystem(e);
    if (s->systemType != systemType || !s->zoneName || !*s->zoneName) continue;
    int i = combo.AddString(CString(AnsiToWide(s->zoneName)));
    combo.SetItemData(i, static_cast<DWORD_PTR>(static_cast<INT_PTR>(s->zoneId)));
    if (s->zoneId == current) combo.SetCurSel(i);
    any = true;
  }
  return any;
}
