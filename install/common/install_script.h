// The install script "install.cio": one command a line that puts files on
// the device, makes and removes device folders, sets device registry values
// and writes lines into device files (see install_script.cpp for the words).
#pragma once

#include <string>

#include "install/common/device_link.h"

namespace install {

struct ScriptSettings {
  std::string workFolder;                                        // "%TempDir%"
  std::string targetFolder = "Velmora";                          // below the program-files folder
  std::string registrySection = "Software\\Velmora Software, Inc.";
};

// The install folder on the device ("%InstallDir%"), created on the device.
CString ResolveInstallFolder(CDeviceLink& link, const ScriptSettings& settings);

// Runs a script against the device; a failing line does not stop it. The
// number of lines that failed.
int RunInstallScript(CDeviceLink& link, const std::string& scriptPath, const ScriptSettings& settings);

// A decimal integer as "CE_REGADDNUM" reads it: leading spaces, a sign,
// digits up to the first other character; no digits give 0.
long ParseScriptInteger(const std::string& text);

}  // namespace install
