// The registry: keys with DWORD, string and binary values, names compared
// without regard to case. Held in memory; the hive file keeps it between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

using HKEY = struct HKEY__*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)))
#define HKEY_USERS (reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000003u)))

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD KEY_ALL_ACCESS = 0xF003F;
constexpr DWORD KEY_READ = 0x20019;
constexpr DWORD KEY_WRITE = 0x20006;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// All return ERROR_SUCCESS or an error code, as on the device. Key and value
// names may not hold control characters (below 0x20): such a name is refused
// with ERROR_INVALID_NAME (keys) or ERROR_INVALID_PARAMETER (values).
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options, DWORD access,
                     void* security, HKEY* result, DWORD* disposition);
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, DWORD access, HKEY* result);
LONG RegCloseKey(HKEY key);
// String values are stored with their terminating zero; the size is in bytes.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD* reserved, LPWSTR cls,
                   DWORD* classLength, FILETIME* lastWrite);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, DWORD* nameLength, DWORD* reserved, DWORD* type,
                   BYTE* data, DWORD* dataSize);
// Writes the registry to its hive file when it changed since the last write
// (platform/hive.h); without a hive file it does nothing. The key is not
// looked at: the whole registry is one hive.
LONG RegFlushKey(HKEY key);

namespace platform {

// Convenience readers and writers over the calls above, for a path below a root key.
bool RegReadString(HKEY root, const CString& keyPath, const CString& name, CString& value);
bool RegReadDword(HKEY root, const CString& keyPath, const CString& name, DWORD& value);
bool RegWriteString(HKEY root, const CString& keyPath, const CString& name, const CString& value);
bool RegWriteDword(HKEY root, const CString& keyPath, const CString& name, DWORD value);

// Empties the whole registry (tests, and a fresh start without a hive).
void RegClearAll();

// One value as the hive file and tests see it.
struct RegValueSnapshot {
  CString keyPath;  // "HKEY_LOCAL_MACHINE\Software\..."
  CString name;
  DWORD type;
  std::vector<BYTE> data;
};
// Every key and value, keys in creation order.
std::vector<RegValueSnapshot> RegSnapshot();
// Every key path, including keys without values, in creation order.
std::vector<CString> RegKeyPaths();
// A number that grows with every change of the registry.
std::uint64_t RegChangeCount();

}  // namespace platform
