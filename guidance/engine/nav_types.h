// The guidance engine's records: points of the local frame, the run
// configuration, the state of a run, the mode bits and the state flags.
//
// `NavState` is also the head of the status file; its file form (800 bytes,
// little-endian) is written and read field by field (nav_state_codec.cpp), so
// the in-memory record keeps no addresses: the point buffers, hooks and button
// labels live in `NavBuffers` beside it.
#pragma once

#include <cstdint>

struct NavPoint {
  double x = 0.0;  // metres east of the reference point
  double y = 0.0;  // metres north of the reference point
};

// The configuration that starts a run (64 bytes in the status file).
struct NavConfig {
  char16_t portName[10] = {};
  std::int32_t reserved = 0;
  std::uint32_t baudRate = 0;
  std::uint32_t brightness = 0;
  double swathWidth = 0.0;
  std::uint32_t modeBits = 0;
  std::uint32_t spare = 0;
  double unitFactor = 1.0;
  std::uint8_t lightbarEnabled = 0;
  std::uint8_t lightbarPointsMode = 0;
};

struct NavButton {
  std::uint32_t action = 0;
  std::int32_t label = 0;  // label number, or kNavNumberLabel for the numbered label
};
inline constexpr std::int32_t kNavNumberLabel = -1;

// The whole state of a run.
struct NavState {
  std::uint32_t version = 0;
  std::uint32_t modesAtOpen = 0;
  double latitude = 0.0;
  double longitude = 0.0;
  double heading = 0.0;
  std::int32_t passNumber = 0;
  std::uint8_t sideChosen = 0;
  double sideAngle = 0.0;
  double sideBearing = 0.0;
  std::uint32_t fixCount = 0;
  std::uint8_t lightbarPointsActive = 0;
  double shiftTotal = 0.0;
  double growShiftTotal = 0.0;
  std::int32_t lineCount = 0;
  double nearestDistance = 0.0;
  std::int32_t nearestIndex = -1;
  std::int32_t savedLineCount = 0;
  std::uint32_t savedLineReady = 0;
  std::int32_t contourCount = 0;
  std::int32_t baseLineCount = 0;
  std::int32_t boundaryCount = 0;
  std::uint8_t boundaryLeftStart = 0;
  std::uint32_t boundaryTurn = 0;
  std::uint32_t clipResult = 0;
  std::int32_t buttonCount = 0;
  NavButton buttons[2];
  double lightbarPoints[20][2] = {};
  std::int32_t lightbarPointCount = 0;
  std::int32_t segmentIndex = -1;
  std::int32_t segmentDirection = 1;
  std::uint32_t stateFlags = 0;
  double innerHeadland1[4] = {};
  double innerHeadland2[4] = {};
  NavPoint headland1Start;
  NavPoint headland1End;
  NavPoint headland2Start;
  NavPoint headland2End;
  NavPoint headlandMarkA;
  NavPoint headlandMarkB;
  NavConfig config;
  double crossTrackError = 0.0;
  double headingError = 0.0;
  double headlandDistance = 0.0;
  double pivotCentreLatitude = 0.0;
  double pivotCentreLongitude = 0.0;
  double pivotRadius = 0.0;
  double pivotRadiusFitted = 0.0;
};

using NavHook = void (*)();

// What the state refers to by address: kept out of the record.
struct NavBuffers {
  NavPoint* linePoints = nullptr;
  NavPoint* savedLinePoints = nullptr;
  NavPoint* contourPoints = nullptr;
  NavPoint* baseLinePoints = nullptr;
  NavPoint* boundaryPoints = nullptr;
  NavHook lineChangedHook = nullptr;
  NavHook boundaryReadyHook = nullptr;
  NavPoint* pivotPoints = nullptr;
  std::int32_t pivotCount = 0;
};

// Which buffers the file form says are present (its 32-bit reference fields).
struct NavBufferMarks {
  bool linePoints = false;
  bool savedLinePoints = false;
  bool contourPoints = false;
  bool baseLinePoints = false;
  bool boundaryPoints = false;
};

inline constexpr std::uint32_t kNavStateVersion = 8;
inline constexpr std::size_t kNavStateFileSize = 800;
inline constexpr std::size_t kNavConfigFileSize = 64;

// Buffer capacities in points.
inline constexpr int kLineCapacity = 3600;
inline constexpr int kBoundaryCapacity = 14400;
inline constexpr int kContourCapacity = 3600;
inline constexpr int kBaseLineCapacity = 3600;
inline constexpr int kPivotCapacity = 3000;

// Guidance modes (`modeBits`).
enum NavMode : std::uint32_t {
  ModeStraightRecorded = 0x1,
  ModeCurve = 0x2,
  ModeContourAuto = 0x4,
  ModeContourAutoStart = 0x8,
  ModeContourManual = 0x10,
  ModeHeadlands = 0x20,
  ModeStraightInBoundary = 0x40,
  ModeStraightBoundaryAtA = 0x80,
  ModeBoundaryThenLine = 0x100,
  ModeBoundaryAtAThenLine = 0x200,
  ModeBoundaryLoop = 0x400,
  ModeAPlusHeading = 0x800,
  ModeGrowContour = 0x1000,
  ModeLandsAuto = 0x2000,
  ModeLandsAutoBoundary = 0x4000,
  ModeNoGuidance = 0x8000,
  ModePivot = 0x10000,
  ModeLastPass = 0x20000,
};

// Sets of modes that recur.
inline constexpr std::uint32_t kModesStraightTwoPoint = 0x1BE1;
inline constexpr std::uint32_t kModesWaitAAtOpen = 0x17BDF;
inline constexpr std::uint32_t kModesBoundaryPerFix = 0x67C0;
inline constexpr std::uint32_t kModesContourPerFix = 0x601C;
inline constexpr std::uint32_t kModesContourBuffer = 0x601E;
inline constexpr std::uint32_t kModesContourStartsItself = 0x600C;
inline constexpr std::uint32_t kModesContourEndsItself = 0x6004;
inline constexpr std::uint32_t kModesBoundaryAtA = 0x280;
inline constexpr std::uint32_t kModesBaseLine = 0x10003;
inline constexpr std::uint32_t kModesLands = 0x6000;
inline constexpr std::uint32_t kModesInwardAfterBoundary = 0x63C0;
inline constexpr std::uint32_t kModesRecordedCurve = 0x3;

// State flags (`stateFlags`).
enum NavFlag : std::uint32_t {
  WaitA = 0x1,
  WaitB = 0x2,
  BoundaryPending = 0x4,
  BoundaryRecording = 0x8,
  LineReady = 0x10,
  AreaReady = 0x20,
  BoundaryTrimmed = 0x40,
  PassIdle = 0x100,
  PassRecording = 0x200,
  Headland1Start = 0x400,
  Headland1End = 0x800,
  Headland2Start = 0x1000,
  Headland2End = 0x2000,
  Headland1Done = 0x4000,
  HeadlandWaitA = 0x8000,
  HeadlandWaitB = 0x10000,
  Headland2Done = 0x20000,
  HeadlandShown = 0x40000,
  OnBoundary = 0x80000,
  APlusHeadingB = 0x100000,
  NoPass = 0x200000,
  LandsStarted = 0x400000,
  WaitOnLine = 0x800000,
  LastPassActive = 0x1000000,
};
