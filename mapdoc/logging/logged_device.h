// What the logging controller needs of an attached field device (a rate
// controller, monitor or sensor): the fix it last received, its table of
// named values, which value the legend shows, its boom-section states, and
// the target rate it works out for each fix. The device drivers implement it.
#pragma once

#include <cstdint>

#include "foundation/containers/named_value.h"
#include "platform/cstring.h"
#include "positioning/gps/gps_fix.h"

class CLoggedDevice {
 public:
  CLoggedDevice() = default;
  CLoggedDevice(const CLoggedDevice&) = delete;
  CLoggedDevice& operator=(const CLoggedDevice&) = delete;
  virtual ~CLoggedDevice() = default;

  // Works out and sends the target rate for the fix.
  virtual void ComputeTargetRate(const CGpsFix& fix) = 0;
  // Boom sections on (bit 0 the first); -1 all on.
  virtual std::int32_t GetSectionStates() { return -1; }
  // Yield monitors, crop sensors and counters show their readings as a track.
  virtual bool LogsAsTrack() const { return false; }
  // The last fix the device received, so that a logged position and the
  // values logged with it belong to the same moment.
  virtual const CGpsFix& GetCurrentFix() const = 0;
  virtual CNamedValueTable& GetValueTable() = 0;
  // The name of the value the layer's legend shows, and whether this
  // device's value takes the legend over from the first device's.
  virtual CString GetLoggedValueName() const = 0;
  virtual bool HasLegendFlag() const { return false; }
  // Every value back to its default text; with publish, each is published
  // on the data-item catalog by its name.
  virtual void ResetToDefaults(bool publish) = 0;
};
