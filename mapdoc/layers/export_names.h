// The names of a layer's shapefile exports: the layer file's base name
// followed by one of these, then ".shp" and its companions ("drive_poly.shp").
// Whatever moves a layer's files (a job's archive) moves these with them.
#pragma once

#include "platform/cstring.h"

inline constexpr const char16_t* kLayerExportSuffixes[] = {u"_pts", u"_mrks", u"_arc", u"_poly"};

// Whether a file stem ("drive_poly") is one of the exports of the base name ("drive").
inline bool IsLayerExportStem(const CString& stem, const CString& base) {
  for (const char16_t* suffix : kLayerExportSuffixes)
    if (stem.CompareNoCase((base + suffix).GetString()) == 0) return true;
  return false;
}
