// The GCTP projection library (General Cartographic Transformation Package).
#pragma once

extern "C" {
#include <gctp/proj.h>
}

namespace gctplib {

// GCTP's transformation functions as a table entry: (lon, lat, &x, &y) forward
// or (x, y, &lon, &lat) inverse, angles in radians, distances in metres.
using Transform = long (*)(double, double, double*, double*);

inline Transform At(long (*table[])(), long code) {
  return reinterpret_cast<Transform>(reinterpret_cast<void (*)()>(table[code]));
}

}  // namespace gctplib
