// Listing one folder of the device for the file and folder choosers.
#pragma once

#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

constexpr DWORD kAttributeSystem = 0x4;  // the device's system-file attribute

struct FolderEntry {
  CString name;
  DWORD attributes = 0;
  bool IsDirectory() const;
};

// Lists every entry of a folder (device path, no trailing "\"; the empty path
// is the root). An unreadable or empty folder gives no entries.
using FolderLister = std::function<std::vector<FolderEntry>(const CString& folder)>;

// The device's own listing: FindFirstFileW / FindNextFileW on folder + "\*".
std::vector<FolderEntry> ListDeviceFolder(const CString& folder);
