// Helpers of the device tests: a clean device with an in-memory device
// setups file, fixes at metres from a corner, a prescription layer of square
// zones, and a polled serial port.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <utility>

#include "devices/device_driver.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "platform/serial.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_fix.h"

namespace devices_test {

// A position `north` and `east` metres from 45° N 93° W.
inline MapPoint At(double east, double north) {
  MapPoint p;
  GetMapProjection()->LatLongToMap(45.0 + north / 111194.9,
                                   -93.0 + east / (111194.9 * std::cos(45.0 * 3.14159265358979 / 180.0)), p);
  return p;
}

inline CGpsFix Fix(double east, double north, double time = 1.7e9) {
  CGpsFix f;
  f.m_latitude = 45.0 + north / 111194.9;
  f.m_longitude = -93.0 + east / (111194.9 * std::cos(45.0 * 3.14159265358979 / 180.0));
  f.m_quality = 1;
  f.m_hdop = 1.0;
  f.m_satellites = 9;
  f.m_fixTime = time;
  f.m_speedUsed = 8.0;
  f.m_headingUsed = 0.0;
  GetMapProjection()->LatLongToMap(f.m_latitude, f.m_longitude, f.m_mapPos);
  return f;
}

// A square zone of `side` metres at (east, north) carrying the rates.
inline CFieldObject* AddZone(CLayer& layer, double east, double north, double side, double rate0,
                             double rate1 = -1.0) {
  auto* zone = new CFieldObject(-1);
  MapPoint ring[5] = {At(east, north), At(east, north + side), At(east + side, north + side),
                      At(east + side, north), At(east, north)};
  zone->AddPoints(ring, 5);
  zone->rateValues[0] = rate0;
  zone->rateValues[1] = rate1;
  layer.StyleObject(zone, true);
  return zone;
}

class FieldDeviceTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetClientTimers();
    ResetModuleSwitches();
    g_pixelSize = 1.0;
    Settings().m_userPrefs.m_IsMetric = true;
    ini = std::make_unique<CIniFile>(CString(u".\\VRTSetup.ini"));
    hooks_.Keep(PM_HOOK(VrtSetupIni));
    SetVrtSetupIni(ini.get());
  }
  void TearDown() override {
    hooks_.Restore();
    ini.reset();
    platform::DetachFakeSerialDevices();
    platform::ClearCommDeviceMap();
    ResetClientTimers();
    ResetModuleSwitches();
    MapDocTest::TearDown();
  }

  // Writes the keys into section "Setup<n>".
  void WriteSetup(int n, std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys) {
    CString section;
    section.Format(u"Setup%d", n);
    for (const auto& [key, value] : keys) ini->WriteString(section.GetString(), key, value);
  }
  // Polls every port `count` times (one timer-service tick each).
  static void Poll(int count = 1) {
    for (int i = 0; i < count; ++i) TickClientTimers(100);
  }

  std::unique_ptr<CIniFile> ini;
  HookScope hooks_;
};

}  // namespace devices_test
