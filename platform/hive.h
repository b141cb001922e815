// The registry's hive file: the whole registry kept between runs in the text
// form of a ".reg" export, under the device root.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Velmora Software, Inc.\Velmora Plotmark\GPS]
//   "Baud"=dword:000012c0
//   "WinSockIP"="127.0.1.1"
//
//   ; end of registry
//
// Texts are UTF-8 with "\" and '"' escaped; a text value that would not read
// back exactly (a line break, no terminator, a lone surrogate) is written as
// hex(1). Binary and other values are "hex:" / "hex(n):" lists, wrapped with
// "\" as regedit wraps them. Every key is written, also keys without values.
// The closing comment tells a complete file from one cut short.
//
// The file is written through a temporary file, synced and renamed. A file that
// cannot be read whole is moved aside to "<name>.damaged" (the next one to
// "<name>.damaged.2", and so on: every damaged copy is kept) and the registry
// starts empty, so the program runs on its defaults and nothing is lost. A
// hive that is not a plain file (a folder, a FIFO) is not read and counts as
// unreadable.
#pragma once

#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "platform/types.h"

namespace platform {

// Where the program's hive lives unless told otherwise.
inline constexpr const char16_t* kDefaultHivePath = u"\\Windows\\Registry.reg";

enum class HiveLoad {
  kLoaded,      // read whole; the registry holds it
  kNoHive,      // no file yet: the registry starts empty
  kDamaged,     // not a complete hive: moved aside, the registry starts empty
  kUnreadable,  // could not be read or moved aside: the registry starts empty
                // and is not written back, so the file is left as it is; every
                // save then fails (ERROR_ACCESS_DENIED) so that the loss of
                // the changes is reported, not hidden
};

// Empties the registry, reads the hive file (a device path) into it and
// attaches the file, so that RegFlushKey and SaveRegistryHive write it back.
// On kDamaged and kUnreadable, `problem` tells what was wrong.
HiveLoad LoadRegistryHive(const CString& devicePath, CString* problem = nullptr);

// Writes the registry to the attached hive file now. False, with the last
// error set, when no hive is attached or the file could not be written (the
// old file is then untouched).
bool SaveRegistryHive();

// The attached hive file; empty when none.
CString GetRegistryHivePath();
// Forgets the hive file; the registry stays in memory only.
void DetachRegistryHive();

// The registry as hive text, and hive text read into the registry (added to
// what it holds). ParseRegistryHive changes nothing unless the whole text is
// sound; otherwise it returns false and says why in `problem`.
std::string FormatRegistryHive();
bool ParseRegistryHive(std::string_view text, CString* problem = nullptr);

}  // namespace platform
