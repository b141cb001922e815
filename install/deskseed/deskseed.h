// The desktop installer: registers the device's CAB packages with the
// desktop application manager (component files and "install.bat"), runs the
// install script against the device, records the language on the device,
// uploads the iPAQ 2200 patches, and starts the application manager.
#pragma once

#include <string>
#include <vector>

namespace install {

struct CabGroup {
  std::string baseName;  // the name up to its first "."
  std::string cabList;   // the CAB files' names joined by ","
};

// Groups CAB file names by the text before their first "." (any letter
// case), at most 15 groups in the order their first file comes.
std::vector<CabGroup> GroupCabFiles(const std::vector<std::string>& names);
// The component file of a group.
std::string ComponentFile(const std::string& package, const CabGroup& group);

struct DeskseedSwitches {
  std::string company = "Velmora Software";
  std::string manager = "C:\\Program Files\\Microsoft ActiveSync\\CeAppMgr.exe";
  std::string language;
  std::string package = "Velmora Plotmark";
  std::string registrySection = "Software\\Velmora Software, Inc.";
  std::string targetFolder = "Velmora";
  bool help = false;
};

// Parses "/x" or "-x" switches with their attached values; stops at the first
// argument that is not one.
DeskseedSwitches ParseDeskseedSwitches(const std::vector<std::string>& args);

struct DeskseedHost {
  std::string programFolder;    // holds "install.txt" and "OSPatches"
  std::string desktopRegistry;  // the desktop's registry file
  std::string deviceRoot;
  unsigned delayMs = 0;
  unsigned timeoutMs = 10000;
};

// The whole run; the application manager's status, or -1 when it was not started.
int RunDeskseed(const DeskseedHost& host, const DeskseedSwitches& switches);

}  // namespace install
