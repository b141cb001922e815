// Test helpers for the GPS road: sentences with checksums, a bus recorder and
// recorders for the neighbours' hooks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/app_settings.h"
#include "foundation/timers/timer_service.h"
#include "platform/serial.h"
#include "positioning/coords/coord_system.h"
#include "positioning/gps/gps_fix.h"
#include "positioning/gps/gps_neighbours.h"
#include "positioning/gps/gps_receiver.h"
#include "testing/test_env.h"

namespace gpstest {

// "$" + body + "*hh\r\n" with the right checksum.
inline std::string Nmea(const std::string& body) {
  unsigned sum = 0;
  for (char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
  return "$" + body + tail;
}

struct BusEvent {
  int message, code;
  CGpsFix fix;  // copy of the fix for messages 4/6, 4/7 and 4/9
  std::string text;  // the line of message 12/3
};

// Listens to everything; built after the receiver, so it hears each message
// before the receiver's own post-processing does.
class BusRecorder : public CMessageBusListener {
 public:
  std::vector<BusEvent> events;
  std::vector<CGgaRecord> gga;
  std::vector<CGsvRecord> gsv;
  std::vector<std::u16string> gsvLast;
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    BusEvent e{message, code, CGpsFix(), {}};
    if (message == BusGps && (code == BusGpsRawFix || code == BusGpsLogFix || code == BusGpsFix) && data)
      e.fix = *reinterpret_cast<const CGpsFix*>(data);
    if (message == BusReceiver && code == 3) e.text = platform::ToUtf8(reinterpret_cast<const char16_t*>(data));
    if (message == BusGps && code == BusGpsSentenceGga) gga.push_back(*reinterpret_cast<const CGgaRecord*>(data));
    if (message == BusGps && code == BusGpsSentenceGsv) {
      gsv.push_back(*reinterpret_cast<const CGsvRecord*>(data));
      gsvLast.emplace_back(gsv.back().prn[gsv.back().count ? gsv.back().count - 1 : 0]);
    }
    events.push_back(e);
    return false;
  }
  int Count(int message, int code) const {
    int n = 0;
    for (auto& e : events) n += e.message == message && e.code == code;
    return n;
  }
  std::vector<CGpsFix> Fixes(int code) const {
    std::vector<CGpsFix> out;
    for (auto& e : events)
      if (e.message == BusGps && e.code == code) out.push_back(e.fix);
    return out;
  }
  // The road's messages (4/6, 4/7, 4/9, 13/0 and 4/1) in order, as "m/c".
  std::string Road() const {
    std::string s;
    for (auto& e : events) {
      bool road = (e.message == BusGps && (e.code == BusGpsRawFix || e.code == BusGpsLogFix || e.code == BusGpsFix ||
                                           e.code == BusGpsLost)) ||
                  e.message == BusPositionUpdated;
      if (road) s += (s.empty() ? "" : " ") + std::to_string(e.message) + "/" + std::to_string(e.code);
    }
    return s;
  }
};

inline std::vector<std::string> g_mapMessages;
inline void RecordMapMessage(const char16_t* text) { g_mapMessages.push_back(platform::ToUtf8(text)); }

struct Command {
  std::string text;
  char separator;
  GpsCommandSource source;
};
class CommandRecorder : public CGpsCommandTarget {
 public:
  std::vector<Command> commands;
  void ExecuteBatchCommand(const char* command, char separator, GpsCommandSource source) override {
    commands.push_back({command, separator, source});
  }
};

// A clean GPS world: device root, virtual clock, timers, settings, hooks.
// The receiver reads a TCP source on loopback at this port.
inline void UseTcpSource(int port) {
  GetAppSettings()->m_gpsPort.m_Port = CGpsReceiver::kTcpPort;
  GetAppSettings()->m_gpsPort.m_WinSockIP = u"127.0.0.1";
  GetAppSettings()->m_gpsPort.m_WinSockPort = port;
}

class GpsTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetClientTimers();
    ResetGpsProgramState();
    DeleteAppSettings();
    DeleteDisplayCoordSystem();
    g_gpsFix = CGpsFix();
    g_mapMessages.clear();
    hooks_.Keep({PM_HOOK(MapMessageHook), PM_HOOK(GpsCommandTarget)});
    SetMapMessageHook(RecordMapMessage);
    SetGpsCommandTarget(&commands);
  }
  void TearDown() override {
    hooks_.Restore();
    platform::DetachFakeSerialDevices();
    platform::ClearCommDeviceMap();
    ResetClientTimers();
    DeleteDisplayCoordSystem();
    DeleteAppSettings();
    DeviceTest::TearDown();
  }
  static CAppSettings& Settings() { return *GetAppSettings(); }
  static void Feed(CGpsReceiver& r, const std::string& bytes) {
    r.AppendAndDispatch(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  }
  CommandRecorder commands;
  HookScope hooks_;
};

}  // namespace gpstest
