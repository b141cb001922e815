// A description of every field of the settings record: its sub-record,
// registry subkey and value name, type, whether and how it is stored, and how
// to reach it. The settings store and the settings export file walk this one
// table; its order is the order in which settings are saved and exported.
#pragma once

#include <cassert>
#include <span>
#include <string_view>

#include "foundation/settings/app_settings.h"

enum class SettingsRecord {
  kDisplay,
  kGpsPort,
  kLogging,
  kBoundaryDisplay,
  kPathDisplay,
  kRateLogging,
  kPointDisplay,
  kUserPrefs,
  kSampleGrid,
  kGuidance,
  kAdvancedVra,
  kSync,
  kCropSensor,
};

// The C++ type of each kind of field.
enum class SettingType {
  kBool,         // bool
  kInt,          // int
  kDouble,       // double
  kChar,         // char16_t
  kText,         // CString
  kColour,       // COLORREF
  kShort,        // SHORT
  kBoomOffsets,  // CBoomOffsets, stored as one text
};

enum class SettingStorage {
  kStored,     // read from and written to the registry, with an export line
  kReadOnly,   // read from the registry, never written
  kProtected,  // written protected by the platform's data protection, with no export line
  kNotStored,  // run-time state only
};

template <class T>
constexpr SettingType SettingTypeOf();
template <> constexpr SettingType SettingTypeOf<bool>() { return SettingType::kBool; }
template <> constexpr SettingType SettingTypeOf<int>() { return SettingType::kInt; }
template <> constexpr SettingType SettingTypeOf<double>() { return SettingType::kDouble; }
template <> constexpr SettingType SettingTypeOf<char16_t>() { return SettingType::kChar; }
template <> constexpr SettingType SettingTypeOf<CString>() { return SettingType::kText; }
template <> constexpr SettingType SettingTypeOf<COLORREF>() { return SettingType::kColour; }
template <> constexpr SettingType SettingTypeOf<SHORT>() { return SettingType::kShort; }
template <> constexpr SettingType SettingTypeOf<CBoomOffsets>() { return SettingType::kBoomOffsets; }

struct SettingDescriptor {
  SettingsRecord record;
  const char16_t* subKey;     // below the program key
  const char16_t* valueName;
  SettingType type;
  SettingStorage storage;
  void* (*field)(CAppSettings&);
  // What a save writes where it is not the field itself (a bool or double
  // setting read through an accessor); null: the field.
  bool (*saveBool)(const CAppSettings&) = nullptr;
  double (*saveDouble)(const CAppSettings&) = nullptr;
  // How a loaded int is put into the record where it is not plain assignment;
  // null: the field is assigned.
  void (*loadInt)(CAppSettings&, int) = nullptr;

  bool IsRead() const { return storage != SettingStorage::kNotStored; }
  bool IsWritten() const { return storage == SettingStorage::kStored || storage == SettingStorage::kProtected; }
  bool HasExportLine() const { return storage == SettingStorage::kStored; }
  // Export lines of texts are STRING lines; every other kind is a NUMBER line.
  bool IsTextValue() const { return type == SettingType::kText || type == SettingType::kBoomOffsets; }

  // The field in a record; T must be the C++ type of the field's kind.
  template <class T>
  T& Ref(CAppSettings& settings) const {
    assert(SettingTypeOf<T>() == type);
    return *static_cast<T*>(field(settings));
  }
  template <class T>
  const T& Ref(const CAppSettings& settings) const {
    return Ref<T>(const_cast<CAppSettings&>(settings));
  }

  constexpr SettingDescriptor Storage(SettingStorage how) const {
    SettingDescriptor copy = *this;
    copy.storage = how;
    return copy;
  }
  constexpr SettingDescriptor SaveAs(bool (*value)(const CAppSettings&)) const {
    SettingDescriptor copy = *this;
    copy.saveBool = value;
    return copy;
  }
  constexpr SettingDescriptor SaveAs(double (*value)(const CAppSettings&)) const {
    SettingDescriptor copy = *this;
    copy.saveDouble = value;
    return copy;
  }
  constexpr SettingDescriptor LoadThrough(void (*load)(CAppSettings&, int)) const {
    SettingDescriptor copy = *this;
    copy.loadInt = load;
    return copy;
  }
};

// Every field of the record: the stored ones in the order of saving and
// exporting, then the run-time ones.
std::span<const SettingDescriptor> GetSettingDescriptors();

// The description of a value by subkey and value name (both without regard to
// case, as in the registry); null when there is none.
const SettingDescriptor* FindSettingDescriptor(std::u16string_view subKey, std::u16string_view valueName);
