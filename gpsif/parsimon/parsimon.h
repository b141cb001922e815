// Parsimon, the sentence decoder library: turns single lines from a GPS
// receiver and from the interface box into one fixed binary record per
// handle. Up to four handles exist at once across all processes; their
// records live in one named shared memory guarded by one named mutex, so a
// record decoded in one process can be read in another.
//
// Load the library by absolute path and bind its functions by name
// (ParsimonApi below). A handle is 0 to 3; a handle outside that range, or one
// that no one owns, is refused: calls return their failure value and touch
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/types.h"

#pragma pack(push, 1)
struct PARSIMON_SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// The record that crosses the library boundary: 501 bytes, packed.
struct PARSIMON_DATA {
  PARSIMON_SYSTEMTIME utcTime;
  double latitude;
  double correctedLatitude;
  double predictedLatitude1;
  double predictedLatitude2;
  double longitude;
  double correctedLongitude;
  double predictedLongitude1;
  double predictedLongitude2;
  double altitude;
  double speedKnots;
  double courseTrue;
  double courseLatched;
  std::int32_t fixQuality;
  std::int32_t satellites;
  double hdop;
  double dgpsAge;
  std::int32_t dgpsStation;
  double geoidSeparation;
  double magneticVariation;
  char rmcStatus;
  double tiltAngle;
  std::uint32_t switchBoxInputs;
  std::uint32_t boomStatus;
  char lastSentence[256];
  std::uint32_t checksumErrors;
  std::uint32_t fieldErrors;
  std::uint32_t gpsSentences;
  std::uint32_t ggaCount;
  std::uint32_t vtgCount;
  std::uint32_t rmcCount;
  std::uint32_t almCount;
  std::uint32_t gllCount;
  std::uint32_t gsvCount;
  std::uint32_t rmbCount;
  std::uint32_t zdaCount;
  std::uint32_t lightbarSentences;
  std::uint32_t tiltSentences;
  std::uint32_t switchBoxSentences;
  std::uint32_t switchBoxUpdates;
  std::uint32_t boomStatusUpdates;
  std::uint32_t sprayControllerSentences;
  std::uint32_t otherSentences;
};
#pragma pack(pop)
static_assert(sizeof(PARSIMON_DATA) == 501);
static_assert(offsetof(PARSIMON_DATA, rmcStatus) == 156);
static_assert(offsetof(PARSIMON_DATA, lastSentence) == 173);
static_assert(offsetof(PARSIMON_DATA, otherSentences) == 497);

inline constexpr int kParsimonMaxHandles = 4;
inline constexpr double kParsimonVersion = 0.18;

#pragma GCC visibility push(default)
extern "C" {
int ParsimonCreateHandle();
void ParsimonFreeHandle(int handle);
bool ParsimonDecode(int handle, char* line);
void ParsimonGetNmeaData(int handle, PARSIMON_DATA* out);
void ParsimonSetNmeaData(int handle, PARSIMON_DATA* in);
void ParsimonGetAndLockNmeaData(int handle, PARSIMON_DATA* out);
void ParsimonSetAndUnlockNmeaData(int handle, PARSIMON_DATA* in);
double ParsimonGetVersion();
void ParsimonSetCourseOverGroundLock(int handle, double knots);
void ParsimonSetAntennaHorizontalOffsets(int handle, double lateral, double foreAft);
void ParsimonSetAntennaTiltCorrection(int handle, double height, double zero);
void ParsimonIgnoreSprayControllerBoomStatus(int handle, bool ignore);
void ParsimonIgnoreWaypointSwitchbox(int handle, bool ignore);
void ParsimonSetPosPrediction(int handle, double seconds1, double seconds2);
}
#pragma GCC visibility pop

// The exports bound by name from a loaded library.
struct ParsimonApi {
  decltype(&ParsimonCreateHandle) CreateHandle = nullptr;
  decltype(&ParsimonFreeHandle) FreeHandle = nullptr;
  decltype(&ParsimonDecode) Decode = nullptr;
  decltype(&ParsimonGetNmeaData) GetNmeaData = nullptr;
  decltype(&ParsimonSetNmeaData) SetNmeaData = nullptr;
  decltype(&ParsimonGetAndLockNmeaData) GetAndLockNmeaData = nullptr;
  decltype(&ParsimonSetAndUnlockNmeaData) SetAndUnlockNmeaData = nullptr;
  decltype(&ParsimonGetVersion) GetVersion = nullptr;
  decltype(&ParsimonSetCourseOverGroundLock) SetCourseOverGroundLock = nullptr;
  decltype(&ParsimonSetAntennaHorizontalOffsets) SetAntennaHorizontalOffsets = nullptr;
  decltype(&ParsimonSetAntennaTiltCorrection) SetAntennaTiltCorrection = nullptr;
  decltype(&ParsimonIgnoreSprayControllerBoomStatus) IgnoreSprayControllerBoomStatus = nullptr;
  decltype(&ParsimonIgnoreWaypointSwitchbox) IgnoreWaypointSwitchbox = nullptr;
  decltype(&ParsimonSetPosPrediction) SetPosPrediction = nullptr;

  // Binds every function; false when one is missing.
  bool Bind(HMODULE module);
};

#include "gpsif/common/gpsif_common.h"

inline bool ParsimonApi::Bind(HMODULE m) {
  using gpsif::BindProc;
  return BindProc(m, u"ParsimonCreateHandle", CreateHandle) && BindProc(m, u"ParsimonFreeHandle", FreeHandle) &&
         BindProc(m, u"ParsimonDecode", Decode) && BindProc(m, u"ParsimonGetNmeaData", GetNmeaData) &&
         BindProc(m, u"ParsimonSetNmeaData", SetNmeaData) &&
         BindProc(m, u"ParsimonGetAndLockNmeaData", GetAndLockNmeaData) &&
         BindProc(m, u"ParsimonSetAndUnlockNmeaData", SetAndUnlockNmeaData) &&
         BindProc(m, u"ParsimonGetVersion", GetVersion) &&
         BindProc(m, u"ParsimonSetCourseOverGroundLock", SetCourseOverGroundLock) &&
         BindProc(m, u"ParsimonSetAntennaHorizontalOffsets", SetAntennaHorizontalOffsets) &&
         BindProc(m, u"ParsimonSetAntennaTiltCorrection", SetAntennaTiltCorrection) &&
         BindProc(m, u"ParsimonIgnoreSprayControllerBoomStatus", IgnoreSprayControllerBoomStatus) &&
         BindProc(m, u"ParsimonIgnoreWaypointSwitchbox", IgnoreWaypointSwitchbox) &&
         BindProc(m, u"ParsimonSetPosPrediction", SetPosPrediction);
}
