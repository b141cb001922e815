// Fuzz target: any bytes from a receiver, in one piece and then cut at every
// line feed, are parsed into fixes or skipped. The first byte picks the
// receiver's options: checksums required or not, an antenna offset.
#include <cstdint>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/accessors.h"
#include "foundation/timers/timer_service.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"
#include "testing/fuzz_env.h"

namespace {
// Commands the sentences carry are dropped: the parser is fuzzed, not the batch.
class NoCommands : public CGpsCommandTarget {
 public:
  void ExecuteBatchCommand(const char*, char, GpsCommandSource) override {}
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("nmea-fuzz");
  if (size == 0) return 0;
  static NoCommands commands;
  SetGpsCommandTarget(&commands);
  ResetGpsProgramState();
  // The settings are built once (that reads the registry) and every input
  // starts from a copy of them.
  static const CAppSettings defaults = *GetAppSettings();
  CAppSettings& settings = *GetAppSettings();
  settings = defaults;
  settings.m_gpsPort.m_CheckNmeaChecksum = (data[0] & 1) != 0;
  settings.m_gpsPort.m_HOffset = (data[0] & 2) != 0;
  settings.m_gpsPort.m_HOffsetDist = 1.5;
  settings.m_gpsPort.m_AntennaHeight = (data[0] & 4) ? 2.0 : 0.0;
  {
    CGpsReceiver receiver;
    receiver.AppendAndDispatch(data + 1, static_cast<DWORD>(size - 1));
  }
  {
    CGpsReceiver receiver;
    size_t start = 1;
    for (size_t i = 1; i < size; ++i) {
      if (data[i] != '\n') continue;
      receiver.AppendAndDispatch(data + start, static_cast<DWORD>(i + 1 - start));
      start = i + 1;
    }
    if (start < size) receiver.AppendAndDispatch(data + start, static_cast<DWORD>(size - start));
  }
  g_gpsFix = CGpsFix();
  ResetClientTimers();
  fuzz_env::EndInput();
  return 0;
}
