// A field device simulated on the far end of a pseudo-terminal: the driver
// under test opens COM5, the test reads what the driver sent byte for byte
// and answers as the device would, then polls the port so the driver reads.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "devices/devices_test_env.h"
#include "positioning/gps/pty_peer.h"

namespace devices_test {

// Bytes from a list of numbers: Bytes({0xFF, 0x55}).
inline std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v & 0xFF));
  return out;
}

// Two upper-case hex digits per byte, blank-separated (readable failures).
inline std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

class DeviceSimTest : public FieldDeviceTest {
 protected:
  static constexpr int kPort = 5;

  void SetUp() override {
    FieldDeviceTest::SetUp();
    device = std::make_unique<gpstest::PtyPeer>(u"COM5:");
    ASSERT_TRUE(device->ok());
  }
  void TearDown() override {
    driver.reset();
    device.reset();
    FieldDeviceTest::TearDown();
  }

  // A new driver of setup 0 on COM5 with the keys written and `swath` metres
  // of swath, its settings loaded (the result in `loaded`) and opened.
  template <class Driver, class... Args>
  Driver& Start(std::initializer_list<std::pair<const char16_t*, const char16_t*>> keys = {},
                double swath = 12.0, Args&&... args) {
    driver.reset();
    ini->DeleteSection(u"Setup0");
    WriteSetup(0, keys);
    auto* d = new Driver(std::forward<Args>(args)...);
    driver.reset(d);
    d->GetSetup().setupNumber = 0;
    d->GetSetup().controllerPort = kPort;
    d->GetSetup().swathWidth = swath;
    loaded = d->LoadSettings(0);
    opened = d->Open(nullptr);
    return *d;
  }
  // What the driver has sent since the last call.
  std::string Sent(int quietMs = 30) { return device->Receive(quietMs); }
  // Sets the target of channel 0 (or `channel`), updates and returns what the
  // device received.
  std::string SendTarget(double target, int channel = 0) {
    driver->SetTargetRate(target, channel);
    driver->Update(false);
    return Sent();
  }
  // The device sends the bytes; the port is polled `polls` times.
  void Reply(const std::string& bytes, int polls = 2) {
    device->Send(bytes);
    Poll(polls);
  }
  double Value(const CString& name) const { return driver->GetNumber(name); }
  CString Text(const CString& name) { return driver->GetValueTable().GetValue(name); }

  std::unique_ptr<gpstest::PtyPeer> device;
  std::unique_ptr<CDeviceDriver> driver;
  bool loaded = false;
  bool opened = false;
};

}  // namespace devices_test
