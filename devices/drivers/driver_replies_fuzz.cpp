// Fuzz target: what a field device answers, read by its driver through the
// serial port. The first byte picks the device type (and the TeeJet model),
// the rest arrives line by line while the port is polled and the driver gets
// fixes and targets to send.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "devices/device_driver.h"
#include "devices/device_types.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer.h"
#include "platform/serial.h"
#include "platform/window.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"
#include "testing/fuzz_env.h"

// Each input builds its own settings, fake port, layer and driver, and the end of the function
// undoes the global ones so that no input depends on the one before.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("driver-fuzz");
  if (size == 0) return 0;
  // One byte chooses several things: the remainder gives a type from 1 to kLastDeviceType, the
  // quotient the model, and the top bit the units.
  const int type = data[0] % kLastDeviceType + 1;
  static const char16_t* const kModels[] = {u"", u"854", u"844e", u""};
  const CString model = kModels[(data[0] / kLastDeviceType) % 4];
  DeleteAppSettings();
  GetAppSettings()->m_userPrefs.m_IsMetric = (data[0] & 0x80) == 0;
  CIniFile ini(CString(u".\\VRTSetup.ini"));
  SetVrtSetupIni(&ini);
  auto device = platform::AttachFakeSerialDevice(u"COM5:");
  std::vector<std::string> chunks;
  std::string chunk;
  for (size_t i = 1; i < size; ++i) {
    chunk.push_back(static_cast<char>(data[i]));
    // The line end stays with its chunk, so "a\r\nb" becomes "a\r", "\n" and "b". The 256-byte
    // limit splits input that has no line ends.
    if (data[i] == '\n' || data[i] == '\r' || chunk.size() >= 256) chunks.push_back(std::move(chunk)), chunk.clear();
  }
  if (!chunk.empty()) chunks.push_back(chunk);
  {
    // Declared before the driver, which is given its address, so the driver is destroyed first.
    // The inner scope ends both before the port and timers are taken away.
    CLayer log(nullptr, kLayerLog);
    std::unique_ptr<CDeviceDriver> driver(CreateDeviceDriver(type, model, &log));
    if (driver) {
      driver->GetSetup().setupNumber = 0;
      driver->GetSetup().controllerPort = 5;
      driver->GetSetup().swathWidth = 12.0;
      driver->LoadSettings(0);
      if (driver->Open(nullptr)) {
        device->ScriptInput(chunks);
        CGpsFix fix;
        fix.m_latitude = 45.0;
        fix.m_longitude = -93.0;
        fix.m_quality = 1;
        fix.m_hdop = 1.0;
        fix.m_satellites = 9;
        fix.m_fixTime = 1.7e9;
        fix.m_speedUsed = 8.0;
        GetMapProjection()->LatLongToMap(fix.m_latitude, fix.m_longitude, fix.m_mapPos);
        // Runs three rounds more than there are chunks. Each moves the fix on by 1 s and about 1.1
        // m north, so time and distance steps are not zero.
        for (size_t i = 0; i < chunks.size() + 3; ++i) {
          TickClientTimers(100);
          driver->SetTargetRate(100.0 + static_cast<double>(i), 0);
          fix.m_fixTime += 1.0;
          fix.m_latitude += 0.00001;
          GetMapProjection()->LatLongToMap(fix.m_latitude, fix.m_longitude, fix.m_mapPos);
          driver->ComputeTargetRate(fix);
          for (int c = 0; c < 4; ++c) driver->GetChannelValue(c);
          driver->GetStatus();
          driver->GetStatusText();
        }
        device->TakeOutput();
      }
    }
  }
  // The global pointer refers to the local `ini` and must be cleared before that goes out of
  // scope.
  SetVrtSetupIni(nullptr);
  platform::DetachFakeSerialDevices();
  ResetClientTimers();
  platform::ResetMessageQueue();
  DeleteAppSettings();
  fuzz_env::ClearRoot();
  fuzz_env::EndInput();
  return 0;
}
