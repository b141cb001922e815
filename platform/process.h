// Starting another program of the device: the device path names a program
// file under the device root, which runs with its arguments (no shell sees
// them) while this program goes on; nobody waits for it.
#pragma once

#include <vector>

#include "platform/cstring.h"

namespace platform {

// False when the path names no executable file or the start failed.
bool StartDeviceProgram(const CString& devicePath, const std::vector<CString>& arguments);

}  // namespace platform
