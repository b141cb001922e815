/*
 * Builds key paths below the program key and reads single text values. ReadRegistryText queries
 * into a buffer of the caller's size, closes the key before judging the result, and decodes the
 * bytes as 16-bit characters.
 */
#include "foundation/settings/registry_keys.h"

#include <cstring>
#include <vector>

CString ProgramSubKeyPath(const char16_t* subKey) {
  CString path(kProgramKey);
  path += u'\\';
  path += subKey;
  return path;
}

bool ReadRegistryText(HKEY root, const CString& keyPath, const char16_t* valueName, DWORD bufferBytes,
                      RegistryKeyOpen open, CString& out) {
  out.Empty();
  HKEY key = nullptr;
  if (open == RegistryKeyOpen::kOpenOrCreate) {
    DWORD disposition = 0;
    LONG rc = RegCreateKeyExW(root, keyPath, 0, nullptr, 0, KEY_READ, nullptr, &key, &disposition);
    if (rc != ERROR_SUCCESS) return false;
    // A key created by this very call holds no values yet, so there is nothing to query.
    if (disposition != REG_OPENED_EXISTING_KEY) {
      RegCloseKey(key);
      return false;
    }
  } else if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }

  std::vector<BYTE> buffer(bufferBytes);
  DWORD type = REG_NONE;
  DWORD size = bufferBytes;
  LONG rc = RegQueryValueExW(key, valueName, nullptr, &type, buffer.data(), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ || size > bufferBytes) return false;

  // The text runs to its terminator, or to the end of the data when it has none.
  std::u16string text;
  // A lone byte at the end is dropped: with size 5 the loop takes bytes 0-1 and 2-3, then stops.
  for (DWORD i = 0; i + 1 < size; i += 2) {
    char16_t ch;
    std::memcpy(&ch, &buffer[i], sizeof ch);
    if (ch == 0) break;
    text.push_back(ch);
  }
  out = CString(std::move(text));
  return true;
}
