// The laser range finder: the user aims at an object away from the vehicle
// and fires; the device sends a sentence with the measured distance and
// azimuth, and a point is logged at that distance and azimuth from the
// current position. A reading without an echo, or whose distance or azimuth
// is not a number in range, beeps and logs nothing. One laser exists while it
// is started.
#pragma once

#include <functional>

#include "foundation/serial/serial_port.h"
#include "foundation/text/line_tokenizer.h"
#include "positioning/gps/gps_fix.h"

// What the laser needs of the map document, installed at start-up: the last
// fix the logging controller took while a log layer is active (false when no
// log layer or no logging controller is open; the fix is left reset when the
// controller has taken none yet), and the point added to the active log layer
// at the distance (the user's length unit) and azimuth (degrees) from the fix.
struct LaserLogTarget {
  std::function<bool(CGpsFix& lastFix)> lastLoggedFix;
  std::function<void(const CGpsFix& fix, double distance, double azimuth)> addOffsetPoint;
};
void SetLaserLogTarget(LaserLogTarget target);
const LaserLogTarget& GetLaserLogTarget();

class CLaserRangeFinder : public CSerialPort {
 public:
  static constexpr DWORD kBufferSize = 1024;

  CLaserRangeFinder();
  ~CLaserRangeFinder() override;

  // Opens LaserRangeFinderPort at LaserRangeFinderBaud, 8N1; on failure a
  // message box says so and the result is false.
  bool Open();
  void Close();

 protected:
  void OnReceive() override;

 private:
  void HandleSentence(const char* sentence, size_t length);

  BYTE m_buffer[kBufferSize];
  DWORD m_count = 0;
  CLineTokenizer m_tokenizer;
};

// Creates and opens the laser when none runs (none is left when the open fails).
void StartLaserRangeFinder();
// Closes and deletes the running laser.
void StopLaserRangeFinder();
// The running laser, or null.
CLaserRangeFinder* GetLaserRangeFinder();
