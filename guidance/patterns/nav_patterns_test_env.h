// The engine harness with the boundary work files in "\Work\", and a line
// marked from A at (0, 0) straight north.
#pragma once

#include "guidance/engine/zephal_nav_test_env.h"

class NavPatternTest : public NavEngineTest {
 protected:
  void SetUp() override {
    NavEngineTest::SetUp();
    testing_env::MakeDeviceFolder(CString(u"\\Work"));
    zephalNav::setWorkFolder(u"\\Work\\");
  }
  // Marks A at (0, 0), records the drive north to `length` metres, marks B.
  void MarkLineNorth(double length, double step) {
    Fix(0, 0, 0);
    zephalNav::markA();
    DriveNorth(0, 0, length, step);
    zephalNav::markB();
  }
};
