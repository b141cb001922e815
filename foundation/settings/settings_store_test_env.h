// Shared pieces of the settings store, export and branding tests: a clean
// device with the failure reports caught, a record with every stored field
// changed, and field comparison by the settings table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/branding.h"
#include "foundation/settings/module_eval.h"
#include "foundation/settings/settings_store.h"
#include "foundation/settings/settings_table.h"
#include "foundation/settings/settings_test_env.h"
#include "platform/hive.h"
#include "platform/library.h"

class StoreTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    storeHooks_.Keep(PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter));
    SetFileErrorReporter([this](const CString& text, const CString& caption) { reports_.push_back({text, caption}); });
  }
  void TearDown() override {
    EndRunOnlyGpsConnection();
    EndBranding();
    SetBrandingEdition(kNoBrandingEdition);
    ResetGuidanceProductName();
    platform::SetProgramLibraryFolder("");
    platform::DetachRegistryHive();
    storeHooks_.Restore();
    SettingsTest::TearDown();
  }
  HookScope storeHooks_;

  // A restart: the registry comes back from its hive file and a new record
  // is built and loaded.
  static void Restart() {
    platform::RegClearAll();
    DeleteAppSettings();
    OpenSettingsRegistry();
    GetAppSettings();
    CSettingsStore::Load();
  }

  std::vector<std::pair<CString, CString>> reports_;  // (text, caption)
};

// Gives every stored field of the record a value that differs from its
// default and that its stored form keeps: doubles with three decimals or
// fewer, texts of 8-bit characters with a double quote, boom offsets long
// enough to exceed an ordinary text.
inline void ChangeEveryStoredField(CAppSettings& s) {
  int n = 0;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    if (!d.IsWritten()) continue;
    ++n;
    switch (d.type) {
      case SettingType::kBool: d.Ref<bool>(s) = !d.Ref<bool>(s); break;
      case SettingType::kInt: d.Ref<int>(s) += 1000 + n; break;
      case SettingType::kDouble: d.Ref<double>(s) = n + 0.125; break;
      case SettingType::kChar: d.Ref<char16_t>(s) = u'E'; break;
      case SettingType::kText: d.Ref<CString>(s) = FormatString(u"say \"%d\" caf\u00e9 \\x", n); break;
      case SettingType::kColour: d.Ref<COLORREF>(s) ^= 0x010203u + static_cast<COLORREF>(n); break;
      case SettingType::kShort: d.Ref<SHORT>(s) = static_cast<SHORT>(-n); break;
      case SettingType::kBoomOffsets: {
        CBoomOffsets& boom = d.Ref<CBoomOffsets>(s);
        boom.m_count = CBoomOffsets::kMaxPairs;
        for (int k = 0; k < CBoomOffsets::kMaxPairs; ++k) {
          boom.m_pairs[k][0] = -1000000 - k;
          boom.m_pairs[k][1] = 1000000 + k;
        }
        break;
      }
    }
  }
}

inline std::string SettingName(const SettingDescriptor& d) {
  return platform::ToUtf8(d.subKey) + "\\" + platform::ToUtf8(d.valueName);
}
