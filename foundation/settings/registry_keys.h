// Where the program keeps its settings in the registry.
//
// All keys lie under HKEY_LOCAL_MACHINE. The installers write a "Language"
// value directly under the program key (and under the maker key); every
// setting of the settings record lives in one subkey of the program key.
#pragma once

#include "platform/cstring.h"
#include "platform/files.h"  // FILETIME, which platform/registry.h uses
#include "platform/registry.h"

inline HKEY SettingsRootKey() { return HKEY_LOCAL_MACHINE; }

inline constexpr const char16_t* kMakerKey = u"Software\\Velmora Software, Inc.";
inline constexpr const char16_t* kProgramKey = u"Software\\Velmora Software, Inc.\\Velmora Plotmark";

// Subkeys of the program key, one per area of the settings.
inline constexpr const char16_t* kDisplaySubKey = u"Display";
inline constexpr const char16_t* kBoundaryDisplaySubKey = u"Display\\Boundary";
inline constexpr const char16_t* kPathDisplaySubKey = u"Display\\Path";
inline constexpr const char16_t* kPointDisplaySubKey = u"Display\\Point";
inline constexpr const char16_t* kLogSubKey = u"Log";
inline constexpr const char16_t* kGpsSubKey = u"GPS";
inline constexpr const char16_t* kUserPrefSubKey = u"UserPref";
inline constexpr const char16_t* kSampleGridSubKey = u"SampleGrid";
inline constexpr const char16_t* kGuidanceSubKey = u"Holmtrack";
inline constexpr const char16_t* kSyncSubKey = u"Sync";
inline constexpr const char16_t* kCropSensorSubKey = u"Verdalux";
inline constexpr const char16_t* kAdvancedVraSubKey = u"AdvVRA";

// The value that names the user's language.
inline constexpr const char16_t* kLanguageValue = u"Language";

// The full path of a subkey of the program key ("...\Velmora Plotmark\GPS").
CString ProgramSubKeyPath(const char16_t* subKey);

// How a text value is looked up.
enum class RegistryKeyOpen {
  kOpenOnly,       // a missing key reads as missing
  kOpenOrCreate,   // a missing key is created, empty, and the value reads as missing
};

// Reads a REG_SZ value through a buffer of bufferBytes bytes: a text that does
// not fit with its terminator, a value of another type, a missing value or key
// all give false and an empty out text. The key is closed again.
bool ReadRegistryText(HKEY root, const CString& keyPath, const char16_t* valueName, DWORD bufferBytes,
                      RegistryKeyOpen open, CString& out);
