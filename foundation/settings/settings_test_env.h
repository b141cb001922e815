// A clean device for the settings tests: the shared device fixture (fresh
// device root, empty registry) plus the built-in program name, the module
// switches at their start values, no settings record and no kept folders.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/registry_keys.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testing/test_env.h"

class SettingsTest : public DeviceTest {
 protected:
  static constexpr const char16_t* kProgramPath = u"\\Program Files\\Plotmark\\Plotmark.exe";
  static constexpr const char16_t* kProgramFolder = u"\\Program Files\\Plotmark";

  void SetUp() override {
    DeviceTest::SetUp();
    platform::SetProgramPath(CString(kProgramPath));
    ResetAll();
  }

  void TearDown() override {
    ResetAll();
    DeviceTest::TearDown();
  }

  static void ResetAll() {
    ResetProgramName();
    SetOemInfoText(CString());
    ResetModuleSwitches();
    ResetApplicationFolders();
    DeleteAppSettings();
  }

  // Empties the device root folder.
  void ClearDeviceRoot() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }

  static void MakeFolder(const std::u16string& devicePath) { testing_env::MakeDeviceFolder(CString(devicePath)); }
  static void MakeFile(const std::u16string& devicePath) { testing_env::WriteDeviceFile(CString(devicePath), ""); }
  static std::filesystem::path HostPath(const std::u16string& devicePath) {
    return platform::DeviceToHostPath(devicePath);
  }
  static bool HostFolderExists(const std::u16string& devicePath) {
    std::string host = platform::DeviceToHostPath(devicePath);
    return !host.empty() && std::filesystem::is_directory(host);
  }

  static void WriteText(const CString& keyPath, const char16_t* name, const char16_t* value) {
    ASSERT_TRUE(platform::RegWriteString(SettingsRootKey(), keyPath, CString(name), CString(value)));
  }
  static void WriteNumber(const CString& keyPath, const char16_t* name, DWORD value) {
    ASSERT_TRUE(platform::RegWriteDword(SettingsRootKey(), keyPath, CString(name), value));
  }
};
