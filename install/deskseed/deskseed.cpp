/*
 * Prepares an installation on the desktop, applies the script, language and patches to the
 * connected device, then starts the application manager. RunDeskseed drives it all with the
 * switches from ParseDeskseedSwitches. Desktop and device share one process-wide registry, so the
 * DesktopRegistry object must be gone before the device link connects. The cab files of the work
 * folder are grouped by base name, each group gets a component file, and the paths of these files
 * become the manager's arguments.
 */
#include "install/deskseed/deskseed.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "install/common/device_link.h"
#include "install/common/install_common.h"
#include "install/common/install_script.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace install {

namespace fs = std::filesystem;

namespace {

// Cuts at the last slash of either kind; a bare file name gives an empty text.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A desktop file written through a synced temporary file.
bool WriteHostFile(const std::string& path, const std::string& bytes) {
  // mkstemp needs the six X at the end and writes the real name over them. The temporary file lies
  // beside its target, so the rename stays on one file system and replaces the old file in one
  // step.
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  // A short write counts as a failure, and the data is synced before the rename makes it visible
  // under the final name.
  bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
  // The close stands first in the condition so that it also runs after a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

const CString kAppPaths(u"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CeAppMgr.exe");
const CString kAppMgrApps(u"Software\\Microsoft\\Windows CE Services\\AppMgr\\Apps");

// The desktop registry is a hive file of its own, read and written while the
// device is not yet connected (the device's registry is loaded then).
struct DesktopRegistry {
  // The root is set to "/" so that the hive's absolute host path can be used as it is. With an
  // empty file name nothing is loaded, and reads and deletions then do nothing.
  explicit DesktopRegistry(const std::string& file) : file_(file) {
    platform::SetDeviceRoot("/");
    loaded_ = !file.empty() && platform::LoadRegistryHive(platform::FromUtf8(fs::absolute(file).string())) !=
                                   platform::HiveLoad::kUnreadable;
  }
  // Saving has to come before the clearing, while the values are still in memory. A run that
  // deleted no key does not write the hive.
  ~DesktopRegistry() {
    if (loaded_ && changed_) platform::SaveRegistryHive();
    platform::DetachRegistryHive();
    platform::RegClearAll();
  }
  bool ReadDefault(const CString& key, CString& value) {
    return loaded_ && platform::RegReadString(HKEY_LOCAL_MACHINE, key, CString(), value);
  }
  void DeleteKey(const CString& parent, const CString& sub) {
    HKEY key = nullptr;
    if (!loaded_ || RegOpenKeyExW(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return;
    if (RegDeleteKeyW(key, sub) == ERROR_SUCCESS) changed_ = true;
    RegCloseKey(key);
  }
  std::string file_;
  bool loaded_ = false;
  bool changed_ = false;
};

// The high bit tells that the key is down at this moment.
bool ShiftHeld() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

// The iPAQ 2200 family, as the device names itself in its registry.
bool IsIpaq2200(CDeviceLink& link) {
  CString name;
  return link.GetDeviceRegString(u"Ident", u"OrigName", name) && name.Find(u"22") >= 0;
}

void CopyDevicePatches(CDeviceLink& link, const std::string& programFolder) {
  if (!link.DeviceFileExists(u"\\iPAQ File Store") || !IsIpaq2200(link)) return;
  CRapiStatusDialog status;
  status.CreateCentred(u"Loading iPAQ 2200 files...", false);
  CWaitCursor wait;
  link.CreateDeviceFolder(u"\\iPAQ File Store\\2577");
  const struct {
    const char* local;
    const char16_t* device;
  } patches[] = {{"Cardstart.exe", u"\\iPAQ File Store\\2577\\Cardstart.exe"},
                 {"HSDCard.dll", u"\\Windows\\HSDCard.dll"},
                 {"SDBusDriver.dll", u"\\Windows\\SDBusDriver.dll"},
                 {"SDMemory.dll", u"\\Windows\\SDMemory.dll"}};
  int n = 0;
  for (const auto& p : patches) {
    ++n;
    // A patch that cannot be read is skipped but still counted, so the numbers shown match the
    // table: without the first file, the second is still 2 of 4.
    const std::string local = programFolder + "/OSPatches/" + p.local;
    if (::access(local.c_str(), R_OK) == 0) link.UploadFile(local, p.device, 4, n, &status);
  }
  status.DestroyWindow();
}

}  // namespace

// The base name ends at the first dot and letter case is ignored: "app.arm.cab" and "App.mips.cab"
// form the group "app" with the list "app.arm.cab,App.mips.cab".
std::vector<CabGroup> GroupCabFiles(const std::vector<std::string>& names) {
  std::vector<CabGroup> groups;
  for (const std::string& name : names) {
    const std::string base = name.substr(0, std::min<size_t>(name.find('.'), 255));
    auto it = std::find_if(groups.begin(), groups.end(), [&](const CabGroup& g) {
      return platform::EqualsNoCase(NarrowToWide(g.baseName).view(), NarrowToWide(base).view());
    });
    if (it != groups.end()) {
      it->cabList += "," + name;
    } else if (groups.size() < 15) {
      groups.push_back(CabGroup{base, name});
    }
  }
  return groups;
}

// The component entry names the section that follows, so both are built from the same package
// name.
std::string ComponentFile(const std::string& package, const CabGroup& group) {
  return "[CEAppManager]\r\nVersion=1.0\r\nComponent=" + package + "\r\n\r\n[" + package +
         "]\r\nIconFile=install.ico\r\nUninstall=" + package + "\r\nDescription=" + group.baseName +
         "\r\nCabFiles=" + group.cabList + "\r\n";
}

// A switch is one letter in either case with its value attached: "/cAcme" sets the company to
// "Acme". Parsing ends at the first argument that is no switch, and unknown letters are passed
// over.
DeskseedSwitches ParseDeskseedSwitches(const std::vector<std::string>& args) {
  DeskseedSwitches s;
  for (const std::string& a : args) {
    if (a.size() < 2 || (a[0] != '/' && a[0] != '-')) break;
    std::string value = a.substr(2);
    // For a value that still has its opening quote, the text ends at the closing quote and
    // anything behind it is dropped.
    if (!value.empty() && value.front() == '"') {
      value.erase(0, 1);
      const size_t end = value.find('"');
      if (end != std::string::npos) value.resize(end);
    }
    value = value.substr(0, 255);
    switch (std::toupper(static_cast<unsigned char>(a[1]))) {
      case 'C': s.company = value; break;
      case 'D': s.manager = value; break;
      case 'L': s.language = value; break;
      case 'P': s.package = value; break;
      case 'R': s.registrySection = value; break;
      case 'T': s.targetFolder = value; break;
      case 'H': s.help = true; break;
      default: break;
    }
  }
  return s;
}

// Returns the manager's exit status, or -1 after the help text, without a manager, when the
// message is cancelled or when no device connects.
int RunDeskseed(const DeskseedHost& host, const DeskseedSwitches& sw) {
  if (sw.help) {
    ShowMessage(u"Usage: Install.exe [/h] [/c\"<Company>\"] [/r\"<RegSection>\"] [/t\"<TargetFolder>\"] [/d\"<CeAppMgr.exe>\"]",
                u"Install", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    return -1;
  }
  std::string manager;
  std::vector<CabGroup> groups;
  std::string workFolder;
  {
    // The block limits this object's life: its destructor saves and clears the desktop registry
    // before the link is made.
    DesktopRegistry desktop(host.desktopRegistry);
    CString registered;
    std::error_code ec;
    const bool found = desktop.ReadDefault(kAppPaths, registered);
    if (found && ShiftHeld()) ShowMessage(registered, u"Install", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
    // The registered path wins only if the file exists; otherwise the one from the /d switch is
    // tried.
    if (found && fs::is_regular_file(WideToNarrow(registered), ec))
      manager = WideToNarrow(registered);
    else if (fs::is_regular_file(sw.manager, ec))
      manager = sw.manager;
    if (manager.empty()) {
      ShowMessage(u"Fatal Error: Could not find CeAppMgr.exe", u"Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
      return -1;
    }
    workFolder = FolderOf(manager) + "/" + sw.company;
    std::string message;
    if (ReadHostFile(host.programFolder + "/install.txt", message))
      message.resize(std::min<size_t>(message.size(), 1024));
    else
      message = "Please make sure your CE Device or Pocket PC is connected before continuing.";
    // Cancelling here leaves everything as it was, since the component files and registry changes
    // come later.
    if (ShowMessage(NarrowToWide(message), u"Install", MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST) != IDOK) return -1;
    std::vector<std::string> cabs;
    // With the error code a missing work folder does not throw; the loop finds nothing and no
    // groups arise.
    for (const auto& e : fs::directory_iterator(workFolder, ec)) {
      const std::string name = e.path().filename().string();
      if (e.is_regular_file() && platform::WildcardMatch(u"*.cab", NarrowToWide(name).view())) cabs.push_back(name);
    }
    // Directory order is unspecified; sorting makes the cab lists, and which groups fall within
    // the limit, the same on each run.
    std::sort(cabs.begin(), cabs.end());
    groups = GroupCabFiles(cabs);
    for (const CabGroup& g : groups) {
      WriteHostFile(workFolder + "/" + g.baseName + ".ini", ComponentFile(sw.package, g));
      desktop.DeleteKey(kAppMgrApps, NarrowToWide(sw.company + " " + g.baseName));
    }
  }
  // The application manager and its component files, as separate arguments.
  std::vector<std::string> argv{manager};
  std::string commandLine = "\"" + manager + "\"";
  for (const CabGroup& g : groups) {
    argv.push_back(workFolder + "/" + g.baseName + ".ini");
    commandLine += " \"" + argv.back() + "\"";
  }
  if (ShiftHeld()) ShowMessage(NarrowToWide(commandLine), u"Install", MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  WriteHostFile(workFolder + "/install.bat", commandLine + "\r\n");
  CDeviceLink link(host.deviceRoot, host.delayMs, host.timeoutMs);
  if (!link.ConnectDevice()) return -1;
  ScriptSettings settings;
  settings.workFolder = workFolder;
  settings.targetFolder = sw.targetFolder;
  settings.registrySection = sw.registrySection;
  const std::string script = workFolder + "/install.cio";
  // The script is optional; without a readable one the language and patches are still handled.
  if (::access(script.c_str(), R_OK) == 0) RunInstallScript(link, script, settings);
  // Set after the script, so this language replaces one the script wrote under the same key.
  link.SetDeviceRegString(NarrowToWide(sw.registrySection + "\\" + sw.package), u"Language", NarrowToWide(sw.language));
  CopyDevicePatches(link, host.programFolder);
  // The manager starts last, once the device has its files and settings, and the call waits until
  // it ends.
  return RunProcess(argv);
}

}  // namespace install
