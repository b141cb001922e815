// A headless harness for the guidance engine: a fresh process-wide engine, its
// text table in the program folder, a lightbar that records every byte, and
// fixes given in metres of a local frame around 45 N 93 W.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>

#include "foundation/settings/folders.h"
#include "guidance/engine/zephal_nav.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

inline double NavRad(double degrees) { return degrees * std::numbers::pi / 180.0; }
inline double NavDeg(double radians) { return radians * 180.0 / std::numbers::pi; }

inline std::string& NavWire() {
  static std::string wire;
  return wire;
}
inline void CaptureNavWire(const char* bytes, int count) { NavWire().append(bytes, static_cast<std::size_t>(count)); }

class NavEngineTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetNavEngineForTests();
    platform::SetProgramPath(CString(u"\\Program Files\\Plotmark\\Plotmark.exe"));
    ResetApplicationFolders();
    std::string table;
    const char* source = std::getenv("PLOTMARK_SOURCE_DIR");
    ASSERT_TRUE(source);
    std::ifstream in(std::string(source) + "/guidance/data/znavText.csv", std::ios::binary);
    table.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_FALSE(table.empty());
    testing_env::WriteDeviceFile(CString(u"\\Program Files\\Plotmark\\znavText.csv"), table);
    engine_ = std::make_unique<zephalNav>();
    ASSERT_TRUE(engine_->setLanguage("English"));
    NavWire().clear();
    frame_.setReference(NavRad(45.0), NavRad(-93.0));
  }
  void TearDown() override {
    engine_.reset();
    ResetNavEngineForTests();
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }

  static NavConfig Config(std::uint32_t mode, double swathWidth = 10.0, bool lightbar = false) {
    NavConfig c;
    c.reserved = -1;
    c.brightness = 100;
    c.swathWidth = swathWidth;
    c.modeBits = mode;
    c.unitFactor = 1.0;
    c.lightbarEnabled = lightbar ? 1 : 0;
    return c;
  }
  int Open(std::uint32_t mode, double swathWidth = 10.0, bool lightbar = false) {
    const NavConfig c = Config(mode, swathWidth, lightbar);
    zephalNav::setReferencePoint(NavRad(45.0), NavRad(-93.0));
    if (lightbar) zephalNav::setLightbarSender(CaptureNavWire);
    return zephalNav::open(&c, nullptr);
  }
  // A fix at (x, y) metres east and north of the reference.
  void Fix(double x, double y, double headingDegrees, double speed = -1.0) {
    zephalNav::update(NavDeg(frame_.toLatitude(y)), NavDeg(frame_.toLongitude(x)), headingDegrees, speed);
  }
  // Drives north along x from y0 to y1 in steps, then marks nothing.
  void DriveNorth(double x, double y0, double y1, double step) {
    for (double y = y0; y <= y1 + 1e-9; y += step) Fix(x, y, 0.0);
  }
  NavState& State() { return NavEngineState(); }
  NavBuffers& Buffers() { return NavEngineBuffers(); }
  std::string Text() const { return g_lightbarOutput.GetText(); }

  std::unique_ptr<zephalNav> engine_;
  navSegment frame_;
};
