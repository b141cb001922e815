// Helpers of the logging tests: a log layer logging into a ".vgp" file under
// a fresh device root, fixes at a distance from a start point, a field device
// with a table of named values, and a recorder of bus messages.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/modules.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/logging/logged_device.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/serial.h"
#include "positioning/gps/implement_switch.h"

namespace logging_test {

// A field device: its own last fix, named values, sections and legend flag.
class FakeDevice : public CLoggedDevice {
 public:
  void ComputeTargetRate(const CGpsFix& f) override {
    ++rates;
    fix = f;
  }
  std::int32_t GetSectionStates() override { return sections; }
  const CGpsFix& GetCurrentFix() const override { return fix; }
  CNamedValueTable& GetValueTable() override { return table; }
  CString GetLoggedValueName() const override { return loggedName; }
  bool HasLegendFlag() const override { return legend; }
  void ResetToDefaults(bool publish) override {
    ++resets;
    published = publish;
  }
  void SetValue(const char16_t* name, const char16_t* text) { table.FindOrInsert(name).currentText = text; }

  CGpsFix fix;
  CNamedValueTable table;
  CString loggedName = u"Applied";
  bool legend = false;
  std::int32_t sections = -1;
  int rates = 0;
  int resets = 0;
  bool published = false;
};

struct SentMessage {
  int message, code;
  std::intptr_t data;
};

// Records every message; answers nothing.
class BusSpy : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    sent.push_back({message, code, data});
    if (message == BusMapTool && code == kMapToolNavigateToPoint)
      navigation.push_back(data ? *reinterpret_cast<const MapPoint*>(data) : MapPoint{0, 0});
    return false;
  }
  int Count(int message, int code) const {
    int n = 0;
    for (const SentMessage& s : sent) n += s.message == message && s.code == code;
    return n;
  }
  std::vector<SentMessage> sent;
  std::vector<MapPoint> navigation;
};

class LoggingTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep(PM_HOOK(LogControllerServices));
    ResetClientTimers();
    ResetModuleSwitches();
    platform::SetVirtualClock(true);
    platform::AdvanceVirtualClock(10000);
    lastFixMs_ = 0;
    CAppSettings& s = Settings();
    s.m_userPrefs.m_IsMetric = true;
    s.m_logging.m_RecordingTime = 0.0;
    s.m_logging.m_RecordingDist = 0.0;
    s.m_logging.m_AutoCloseDist = 0.0;
    s.m_logging.m_LastLogType = kLogTypePath;
    s.m_logging.m_PathAuto = true;
    s.m_logging.m_BoundaryAuto = true;
    s.m_gpsPort.m_MinGPSQuality = 1;
    testing_env::MakeDeviceFolder(u"\\Logs");
    layer = std::make_unique<CLogLayer>(nullptr, kLayerLog);
    layer->SetFilePath(u"\\Logs\\field.vgp");
    layer->CreateLogFiles();
  }
  void TearDown() override {
    controller.reset();
    layer.reset();
    DestroyImplementSwitch();
    platform::DetachFakeSerialDevices();
    ResetModuleSwitches();
    ResetClientTimers();
    hooks_.Restore();
    MapDocTest::TearDown();
  }

  CMapLogController& MakeController() {
    controller = std::make_unique<CMapLogController>(layer.get());
    return *controller;
  }

  // A fix `north` and `east` metres from 45° N 93° W.
  static CGpsFix Fix(double north, double east, int quality = 1, double hdop = 1.0) {
    CGpsFix f;
    f.m_latitude = 45.0 + north / 111194.9;
    f.m_longitude = -93.0 + east / (111194.9 * std::cos(45.0 * 3.14159265358979 / 180.0));
    f.m_quality = quality;
    f.m_hdop = hdop;
    f.m_satellites = 9;
    f.m_fixTime = NextFixTime();
    f.m_speedUsed = 8.0;
    f.m_headingUsed = 0.0;
    GetMapProjection()->LatLongToMap(f.m_latitude, f.m_longitude, f.m_mapPos);
    return f;
  }
  // Each fix an epoch of its own: its time follows the clock, a millisecond
  // after the last one's when no time passed.
  static double NextFixTime() {
    std::int64_t ms = 1'700'000'000'000 + GetTickCount();
    if (ms <= lastFixMs_) ms = lastFixMs_ + 1;
    lastFixMs_ = ms;
    return static_cast<double>(ms) / 1000.0;
  }
  static inline std::int64_t lastFixMs_ = 0;
  static void Send(const CGpsFix& fix) { CMessageBus::Send(BusGps, BusGpsLogFix, &fix); }
  static void Lose() { CMessageBus::Send(BusGps, BusGpsLost, 0); }
  static void Command(int code, std::intptr_t data = 0) { CMessageBus::Send(BusCommand, code, data); }
  static void Wait(DWORD ms) { platform::AdvanceVirtualClock(ms); }

  // Vertices of the object being logged (0 without one).
  int CurrentVertices() const {
    CMapObject* current = layer->GetCurrentObject();
    return current ? current->GetVertexCount() : 0;
  }
  // Whole records in the ".vgp" file.
  static long RecordsInFile() {
    std::string bytes = testing_env::ReadDeviceFile(u"\\Logs\\field.vgp");
    return bytes.size() < kLogHeaderSize ? -1 : static_cast<long>((bytes.size() - kLogHeaderSize) / kLogRecordSize);
  }
  int ObjectsOfType(int type) const { return layer->CountObjects(type); }

  std::unique_ptr<CLogLayer> layer;
  std::unique_ptr<CMapLogController> controller;
  HookScope hooks_;
};

}  // namespace logging_test
