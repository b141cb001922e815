// A clean device for the map document's tests: fresh device root, empty
// registry, settings at their defaults, the data folder ".", no windows and
// no recorded message boxes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "mapdoc/objects/map_object.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

class MapDocTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ResetApplicationFolders();
    DeleteAppSettings();
    platform::test::ResetUi();
  }
  void TearDown() override {
    g_pixelSize = 0;  // hit tests set it as a drawing would
    platform::test::ResetUi();
    DeleteAppSettings();
    ResetApplicationFolders();
    DeviceTest::TearDown();
  }

  static CAppSettings& Settings() { return *GetAppSettings(); }
  static const std::vector<platform::test::MessageBoxRecord>& Boxes() { return platform::test::MessageBoxes(); }

  // Little-endian bytes of a legend file.
  static std::string LegendBytes(std::initializer_list<std::pair<double, uint32_t>> breaks,
                                 const char* tag = "LEGEND0001") {
    std::string bytes(tag, std::strlen(tag));
    for (auto [value, colour] : breaks) {
      uint64_t bits;
      std::memcpy(&bits, &value, 8);
      for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<char>(bits >> (8 * i)));
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>(colour >> (8 * i)));
    }
    return bytes;
  }
};
