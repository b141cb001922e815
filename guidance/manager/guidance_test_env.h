// Helpers of the guidance manager's tests: a clean device with the engine's
// text table in the program folder, the log layer services and one map
// document, a jobs folder as the last file folder, and fixes given in metres
// east and north of a field corner at 45° N 93° W.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/folders.h"
#include "foundation/timers/timer_service.h"
#include "guidance/engine/zephal_nav.h"
#include "guidance/manager/guidance_install.h"
#include "guidance/manager/guidance_manager.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "positioning/gps/gps_fix.h"
#include "testing/map_ground.h"
#include "testing/test_env.h"

// The log layer's and logging's services that the guidance tests install.
inline void KeepGuidanceTestServices(HookScope& hooks) {
  hooks.Keep({PM_HOOK(LoggingServices), PM_HOOK(LogLayerServices), PM_HOOK(LayerFileServices),
              PM_HOOK(LogControllerServices)});
}
// The engine and the timers back to a program's start.
inline void ResetGuidanceTestServices() {
  ResetNavEngineForTests();
  ResetClientTimers();
}

class GuidanceTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    ResetClientTimers();
    ResetNavEngineForTests();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    ResetApplicationFolders();
    InstallGuidanceTextTable();
    KeepGuidanceTestServices(hooks_);
    documentHook_.Keep(PM_HOOK(MapDocument));
    InstallLogLayerServices();
    InstallMapLoggingServices();
    CAppSettings& s = Settings();
    s.m_userPrefs.m_IsMetric = true;
    s.m_userPrefs.m_AskExport = 1;
    s.m_userPrefs.SetFileDir(u"\\KSPMData\\Jobs");
    s.m_gpsPort.m_MinGPSQuality = 1;
    testing_env::MakeDeviceFolder(u"\\KSPMData\\Jobs");
    document = std::make_unique<CMapDocument>(nullptr);
    SetMapDocument(document.get());
    manager = std::make_unique<CGuidanceManager>();
  }
  void TearDown() override {
    manager.reset();
    if (document) document->CloseAllLayers(false);
    documentHook_.Restore();
    document.reset();
    hooks_.Restore();
    ResetGuidanceTestServices();
    MapDocTest::TearDown();
  }

  CGuidanceManager& Manager() { return *manager; }

  // A processed fix `east` and `north` metres from the corner.
  static CGpsFix FixAt(double east, double north, double heading = 0.0, double speedKmh = 10.0) {
    CGpsFix f;
    f.Reset();
    f.m_mapPos = map_ground::At(east, north);
    GetMapProjection()->MapToLatLong(f.m_mapPos, f.m_latitude, f.m_longitude);
    f.m_quality = 2;
    f.m_satellites = 9;
    f.m_hdop = 1.0;
    f.m_fixTime = 1.7e9;
    f.m_headingUsed = f.m_heading = heading;
    f.m_speedUsed = f.m_speed = speedKmh;
    return f;
  }
  static void Send(const CGpsFix& fix) { CMessageBus::Send(BusGps, BusGpsFix, &fix); }
  static void Drive(double east, double north0, double north1, double step, double heading) {
    const int n = static_cast<int>(std::lround(std::fabs(north1 - north0) / step));
    for (int i = 0; i <= n; ++i) Send(FixAt(east, north0 + (north1 > north0 ? 1 : -1) * step * i, heading));
  }
  static bool Exists(const char16_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }
  static CString Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    CString s;
    s.Format(u"%04d%02d%02d", now.wYear, now.wMonth, now.wDay);
    return s;
  }

  std::unique_ptr<CMapDocument> document;
  std::unique_ptr<CGuidanceManager> manager;
  HookScope hooks_;
  HookScope documentHook_;
};
