// Commands (the first field, any letter case; the other fields in order):
//
//   CE_DELETE     device file             deletes the file
//   CE_DELETEDIR  device folder           deletes the folder tree
//   CE_MKDIR      device folder           creates the folder (one level)
//   CE_PUT        local file, device file uploads the file, replacing it
//   CE_REGADD     key, name, text         string value under HKEY_LOCAL_MACHINE
//   CE_REGADDNUM  key, name, number       DWORD value likewise
//   CE_WRITELINE  device file, text       appends the text and CR LF
//   CE_WRITELINEX device file, text       only when the file is new
//
// "%InstallDir%" and "%TempDir%" (exact case) are replaced before the line
// is split. Lines beginning ";" are comments; other words are ignored.
#include "install/common/install_script.h"

#include <cctype>
#include <cstdio>

#include "install/common/install_common.h"
#include "platform/window.h"

namespace install {

namespace {

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool Is(const std::string& word, const char16_t* command) {
  return platform::EqualsNoCase(NarrowToWide(word).view(), command);
}

// A desktop path as the scripts write it ("%TempDir%\\lang\\a.dll"): both
// "\\" and "/" separate its folders.
std::string DesktopPath(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

}  // namespace

long ParseScriptInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 0x100000000LL)
    value = value * 10 + (text[i++] - '0');
  return static_cast<long>(negative ? -value : value);
}

CString ResolveInstallFolder(CDeviceLink& link, const ScriptSettings& s) {
  CString folder;
  const CString programFiles = link.ProgramFilesFolder();
  if (!programFiles.IsEmpty()) {
    folder = programFiles + u"\\" + NarrowToWide(s.targetFolder);
  } else if (link.GetDeviceRegString(NarrowToWide(s.registrySection), u"InstDir", folder) && !folder.IsEmpty()) {
  } else if (CString top; link.GetDeviceRegString(u"PMail\\Attachments", u"TopDir", top) && !top.IsEmpty()) {
    folder = top + u"\\" + NarrowToWide(s.targetFolder);
  } else {
    folder = u"\\Program Files\\" + NarrowToWide(s.targetFolder);
  }
  link.CreateDeviceFolder(folder);
  return folder;
}

int RunInstallScript(CDeviceLink& link, const std::string& scriptPath, const ScriptSettings& settings) {
  const std::string installDir = WideToNarrow(ResolveInstallFolder(link, settings));
  std::string data;
  if (!ReadHostFile(scriptPath, data)) return 0;
  CRapiStatusDialog status;
  status.CreateCentred(u"Copying language files...", true);
  int failures = 0;
  size_t pos = 0;
  std::string line;
  while (ReadLine255(data, pos, line)) {
    if (line.empty() || line[0] == ';') continue;
    ReplaceAll(line, "%InstallDir%", installDir);
    ReplaceAll(line, "%TempDir%", settings.workFolder);
    const auto f = SplitFields(line, ' ', 10);
    const size_t n = f.size();
    bool ok = true;
    if (Is(f[0], u"CE_DELETE") && n >= 2) {
      ok = link.DeleteDeviceFile(NarrowToWide(f[1]));
    } else if (Is(f[0], u"CE_DELETEDIR") && n >= 2) {
      ok = link.DeleteDeviceFolder(NarrowToWide(f[1]));
    } else if (Is(f[0], u"CE_MKDIR") && n >= 2) {
      ok = link.CreateDeviceFolder(NarrowToWide(f[1]));
    } else if (Is(f[0], u"CE_PUT") && n >= 3) {
      ok = link.UploadFile(DesktopPath(f[1]), NarrowToWide(f[2]), 1, 0, &status);
    } else if (Is(f[0], u"CE_REGADD") && n >= 4) {
      ok = link.SetDeviceRegString(NarrowToWide(f[1]), NarrowToWide(f[2]), NarrowToWide(f[3]));
    } else if (Is(f[0], u"CE_REGADDNUM") && n >= 4) {
      ok = link.SetDeviceRegDword(NarrowToWide(f[1]), NarrowToWide(f[2]), static_cast<DWORD>(ParseScriptInteger(f[3])));
    } else if (Is(f[0], u"CE_WRITELINE") && n >= 3) {
      ok = link.AppendDeviceLine(NarrowToWide(f[1]), f[2], false);
    } else if (Is(f[0], u"CE_WRITELINEX") && n >= 3) {
      link.AppendDeviceLine(NarrowToWide(f[1]), f[2], true);  // an existing file is meant to stay
    }
    if (!ok) {
      ++failures;
      std::printf("%s: this line did nothing: %s\n", scriptPath.c_str(), line.c_str());
      std::fflush(stdout);
    }
  }
  status.DestroyWindow();
  return failures;
}

}  // namespace install
