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
#include "foundation/settings/settings_table.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "testing/test_env.h"

// Tests derive from this fixture to get resets before and after each of them, and use its helpers
// to lay out device folders, files and registry values.
class SettingsTest : public DeviceTest {
 protected:
  // The folder below is this path without its last part; change the two together.
  static constexpr const char16_t* kProgramPath = u"\\Program Files\\Plotmark\\Plotmark.exe";
  static constexpr const char16_t* kProgramFolder = u"\\Program Files\\Plotmark";

  // The base goes first, so the resets run on a device that is already set up.
  void SetUp() override {
    DeviceTest::SetUp();
    platform::SetProgramPath(CString(kProgramPath));
    ResetAll();
  }

  // Reverse order of SetUp: the settings state is dropped while the base fixture's device still
  // exists.
  void TearDown() override {
    ResetAll();
    DeviceTest::TearDown();
  }

  // This state outlives a test object, so a value left by one test would otherwise reach the next.
  static void ResetAll() {
    ResetProgramName();
    SetOemInfoText(CString());
    ResetModuleSwitches();
    ResetApplicationFolders();
    DeleteAppSettings();
  }

  // Empties the device root folder.
  void ClearDeviceRoot() {
    // Removes the root itself along with its contents, hence it is created again right after.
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
    // An empty host path counts as no folder.
    return !host.empty() && std::filesystem::is_directory(host);
  }

  // A failed assertion here returns from this helper only; the calling test is marked as failed
  // but runs on.
  static void WriteText(const CString& keyPath, const char16_t* name, const char16_t* value) {
    ASSERT_TRUE(platform::RegWriteString(SettingsRootKey(), keyPath, CString(name), CString(value)));
  }
  static void WriteNumber(const CString& keyPath, const char16_t* name, DWORD value) {
    ASSERT_TRUE(platform::RegWriteDword(SettingsRootKey(), keyPath, CString(name), value));
  }
};

// True when the field holds the same value in both records.
inline bool SameField(const SettingDescriptor& d, const CAppSettings& a, const CAppSettings& b) {
  // Ref asserts that its type matches the row, so each kind needs its own case. Doubles are
  // compared exactly, which suits plain copies.
  switch (d.type) {
    case SettingType::kBool: return d.Ref<bool>(a) == d.Ref<bool>(b);
    case SettingType::kInt: return d.Ref<int>(a) == d.Ref<int>(b);
    case SettingType::kDouble: return d.Ref<double>(a) == d.Ref<double>(b);
    case SettingType::kChar: return d.Ref<char16_t>(a) == d.Ref<char16_t>(b);
    case SettingType::kText: return d.Ref<CString>(a) == d.Ref<CString>(b);
    case SettingType::kColour: return d.Ref<COLORREF>(a) == d.Ref<COLORREF>(b);
    case SettingType::kShort: return d.Ref<SHORT>(a) == d.Ref<SHORT>(b);
    case SettingType::kBoomOffsets: return d.Ref<CBoomOffsets>(a) == d.Ref<CBoomOffsets>(b);
  }
  // Reached only by a kind without a case above, which then counts as different.
  return false;
}
