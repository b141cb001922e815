// State shared by the receiver's parser and its post-processing (one set for
// the program).
#pragma once

#include <cstdint>

#include "positioning/coords/map_projection.h"

namespace gpsstate {

// The date of the last RMC sentence; -1 until one came with a date.
struct RmcDate {
  int day = -1;
  int month = -1;
  int year = -1;
};

struct PostProcessing {
  MapPoint previousRaw{0, 0};
  double previousFixTime = -99.0;
  double speedUsed = -999.0;
  double headingUsed = -999.0;
  std::int64_t lastLogTimeMs = 0;  // fix time of the last fix sent to logging, in whole milliseconds
};

extern RmcDate g_rmcDate;
extern PostProcessing g_post;

}  // namespace gpsstate
