// The help call: shows a help file to the user. On the device the shell's
// help viewer opens the file; here the desktop's own viewer ("xdg-open")
// opens it when the program has a window. Tests see every request through
// HelpRequests() instead.
#pragma once

#include <vector>

#include "platform/cstring.h"

namespace platform {

// Opens the help file (a device path). False when the file does not exist or
// no viewer could be started; nothing is shown then.
bool ShowHelpFile(const CString& devicePath);

namespace test {
// Every help file asked for since RecordHelpRequests(true) (tests only:
// while requests are recorded no viewer is started).
void RecordHelpRequests(bool record);
const std::vector<CString>& HelpRequests();
}  // namespace test

}  // namespace platform
