// What the engine's units share inside the engine.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "guidance/engine/zephal_nav.h"

struct NavEngineGlobals {
  NavState state;
  NavBuffers buffers;
  navSegment segment;
  std::recursive_mutex lock;
  std::u16string jobFileName;
  std::u16string workFolder;
  char16_t buttonLabels[23][30] = {};
  char16_t oldJobText[40] = {};
  char16_t labelNumberText[30] = {};
  std::atomic<bool> watchdogStop{false};
  std::atomic<bool> watchdogArmed{false};
  std::atomic<bool> open{false};
  std::atomic<bool> updateBusy{false};
  std::uint32_t boundaryTick = 0;
  bool lightbarEnabledAtOpen = false;
  // The buffer whose recording was told "Data buffer full." already.
  const NavPoint* fullBufferShown = nullptr;
  zephalNav* engine = nullptr;
};

NavEngineGlobals& NavGlobals();
CNavPatternSteps& NavSteps();

// The engine's message boxes: no owner, no caption.
void ShowNavMessage(const char16_t* text);

// The vehicle's position in the local frame.
NavPoint NavVehiclePoint();
// Latitude and longitude of a local point, radians.
void NavPointToLatLon(const NavPoint& p, double* latitude, double* longitude);
double NavDistance(const NavPoint& a, const NavPoint& b);
// Bearing from a to b, radians 0 .. 2 pi.
double NavBearing(const NavPoint& a, const NavPoint& b);
NavPoint NavMove(const NavPoint& p, double distance, double bearing);

NavPoint* AllocateNavBuffer(int capacity);
void FreeNavBuffer(NavPoint*& buffer);
// Frees the line, set-aside line, contour, base line and boundary buffers
// (a line that is the boundary buffer is freed once).
void FreeNavLineBuffers(NavBuffers& b);

inline constexpr double kRadToDeg = 180.0 / 3.141592653589793;
inline constexpr double kPi = 3.141592653589793;
inline constexpr double kTwoPi = 2.0 * 3.141592653589793;
