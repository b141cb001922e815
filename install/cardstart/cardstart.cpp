// The card installer: installs the program from a storage card onto the
// device (the program tree into its program folder, libraries into
// "\Windows", settings files kept on the card), and records the card's
// hashes so that the next insertion of the same card installs nothing. The
// hashes are recorded only after an install in which every copy succeeded,
// so that a failed install is tried again at the next insertion.
#include "install/cardstart/cardstart.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "install/common/install_common.h"
#include "platform/ui/dialog.h"
#include "platform/files.h"
#include "platform/hive.h"
#include "platform/registry.h"
#include "platform/window.h"

namespace install {

namespace {

// Within the device's 240 pixels of width: the longest model wraps.
const DialogTemplate kModelTemplate{
    CModelDialog::kTemplate, u"Card Install", DS_MODALFRAME | WS_POPUP | WS_CAPTION | DS_CENTER, 106, 96, u"Arial", 10,
    {{200, kStatic, SS_LEFT, u"Please, select Pocket PC model", 4, 4, 100, 10},
     {201, kButton, BS_AUTORADIOBUTTON | WS_GROUP, u"iPAQ 2200 and 4100 series", 4, 17, 100, 12},
     {202, kButton, BS_AUTORADIOBUTTON | BS_MULTILINE, u"iPAQ 3800, 3900, 5400, or 5500 series", 4, 30, 100, 20},
     {203, kButton, BS_AUTORADIOBUTTON, u"Other Pocket PC device", 4, 51, 100, 12},
     {1003, kButton, BS_DEFPUSHBUTTON | WS_GROUP, u"Install", 4, 72, 46, 14},
     {1004, kButton, BS_PUSHBUTTON, u"Cancel", 56, 72, 46, 14}}};

}  // namespace

// The two buttons use ids of their own, not IDOK and IDCANCEL, so each needs an entry here. Cancel
// goes to the OnCancel that CDialog supplies, which ends DoModal with something other than IDOK.
BEGIN_MESSAGE_MAP(CModelDialog, CDialog)
  ON_BN_CLICKED(1003, OnInstall)
  ON_BN_CLICKED(1004, OnCancel)
END_MESSAGE_MAP()

CModelDialog::CModelDialog(int choice) : CDialog(kTemplate), m_choice(choice) { SetTemplate(&kModelTemplate); }

// The choice is the checked button's place in the group that starts at 201: 201 gives 0, 202 gives
// 1 and 203 gives 2. WS_GROUP on 201 opens the group and WS_GROUP on 1003 closes it, so the order
// of the buttons in the template is part of the result.
void CModelDialog::DoDataExchange(CDataExchange* dx) { DDX_Radio(dx, 201, m_choice); }

// UpdateData(TRUE) must come before the dialog ends: RunInstall reads m_choice once DoModal has
// returned.
void CModelDialog::OnInstall() {
  if (UpdateData(TRUE)) EndDialog(IDOK);
}

namespace {

// HashesMatchRegistry reads "MD5" under these keys and RunInstall writes it there. Both sides have
// to use the same keys, or a card would be installed again at every insertion.
const CString kProgramKey(u"Software\\Velmora Software, Inc.\\Velmora Plotmark");
const CString kGuidanceKey(u"Software\\Velmora Software, Inc.\\Holmtrack");

bool Exists(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// Compares the last characters of the name, without regard to case. The callers pass the ending
// without its dot.
bool EndsNoCase(const CString& name, const char16_t* end) {
  CString e(end);
  return name.GetLength() >= e.GetLength() && platform::EqualsNoCase(name.Right(e.GetLength()).view(), e.view());
}

// The state of one run. ReadCardHashes fills the hashes that RunInstall later stores, and failures
// gathers every failed step: it decides whether hashes may be stored and what RunCardstart
// returns.
struct Cardstart {
  CString cardFolder, programFilesFolder, programHash, guidanceHash, packageName, language;
  int failures = 0;

  // n counts from 1 and only over names that exist as folders, because --n is reached last in the
  // condition. If only the second and the fourth name exist, n = 2 gives the fourth. Empty when
  // there are fewer than n.
  CString StorageFolder(int n) {
    std::vector<const char16_t*> names = StorageCardNames();
    names.push_back(u"\\iPAQ File Store");
    names.push_back(u"\\Built-in Storage");
    for (const char16_t* name : names) {
      DWORD a = GetFileAttributesW(name);
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) && --n == 0) return CString(name);
    }
    return CString();
  }

  // Takes the first of up to four storage folders that holds the program. Once cardFolder is set
  // the loop does not run, so the call in RunInstall keeps the folder that ReadCardHashes found.
  bool LocateCard() {
    for (int n = 1; n <= 4 && cardFolder.IsEmpty(); ++n) {
      CString folder = StorageFolder(n);
      if (!folder.IsEmpty() && Exists(folder + u"\\Velmora\\Plotmark.exe")) cardFolder = folder;
    }
    return !cardFolder.IsEmpty();
  }

  // Only the first 32 characters count, so a line break or other text after them does no harm.
  // True only when all 32 are there; a missing or unreadable file leaves the hash as it was.
  bool ReadHash(const CString& path, CString& hash) {
    std::string data;
    if (!Exists(path) || !platform::ReadWholeFile(path, data)) return false;
    data = data.substr(0, 32);
    hash = NarrowToWide(data);
    return data.size() == 32;
  }

  // Both files are read before the results are joined, so that a good program hash does not keep
  // the second hash from being loaded. One of the two is enough.
  bool ReadCardHashes() {
    if (!LocateCard()) return false;
    bool a = ReadHash(cardFolder + u"\\Velmora\\Plotmark.md5", programHash);
    bool b = ReadHash(cardFolder + u"\\Velmora\\Holmtrack.md5", guidanceHash);
    return a || b;
  }

  // The program's hash is required, while the second is compared only when the card has one. A
  // card without a program hash therefore never counts as installed.
  bool HashesMatchRegistry() {
    if (programHash.IsEmpty()) return false;
    CString value;
    if (!platform::RegReadString(HKEY_LOCAL_MACHINE, kProgramKey, u"MD5", value) || value != programHash) return false;
    if (!guidanceHash.IsEmpty())
      return platform::RegReadString(HKEY_LOCAL_MACHINE, kGuidanceKey, u"MD5", value) && value == guidanceHash;
    return true;
  }

  // With replace false an existing target is kept and counts as success. A failed copy is counted
  // and printed but stops nothing: the callers go on with the next file.
  bool Copy(const CString& from, const CString& to, bool replace) {
    if (!replace && Exists(to)) return true;
    if (CopyFileW(from, to, replace ? FALSE : TRUE)) return true;
    std::printf("could not copy %s\n", platform::ToUtf8(from.view()).c_str());
    ++failures;
    return false;
  }

  // Sorts files by their ending into three targets, but only at the top level. For a subfolder all
  // three become that subfolder, so "\Velmora\Maps\x.dll" lands in "Maps" beneath the program
  // folder and not in "\Windows".
  void CopyTreeByType(const CString& source, const CString& dest, const CString& settings, const CString& libraries) {
    if (!Exists(source)) {
      ++failures;
      return;
    }
    if (!platform::CreateDeviceFolders(dest.view()) || !platform::CreateDeviceFolders(settings.view())) {
      ++failures;
      return;
    }
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(source + u"\\*.*", &fd);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
      CString name(fd.cFileName);
      CString from = source + u"\\" + name;
      if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // Skips "." and "..", which would make the recursion endless, and with them any folder
        // whose name begins with a dot.
        if (name.GetLength() && name[0] != u'.')
          CopyTreeByType(from, dest + u"\\" + name, dest + u"\\" + name, dest + u"\\" + name);
        continue;
      }
      // A name such as "gpsinit.ini" is no settings file here: it goes to the program folder and
      // is replaced at every install.
      const bool isIni = EndsNoCase(name, u"ini") &&
                         !(name.GetLength() >= 7 && platform::EqualsNoCase(name.Left(7).view(), u"gpsinit"));
      // Settings and pmb files are copied only where none exists yet, so a new install keeps the
      // ones in use.
      if (isIni || EndsNoCase(name, u"pmb"))
        Copy(from, settings + u"\\" + name, false);
      else if (EndsNoCase(name, u"dll"))
        Copy(from, libraries + u"\\" + name, true);
      else
        Copy(from, dest + u"\\" + name, true);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
  }

  // Without the file both values stay empty. Keys must match exactly, case included, and only the
  // first "=" divides the line: "PACKAGE=Field Pack" has eq = 7 and gives "Field Pack".
  void ReadInstallOptions() {
    std::string data, line;
    if (!platform::ReadWholeFile(cardFolder + u"\\instopt.ini", data)) return;
    size_t pos = 0;
    while (ReadLine255(data, pos, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const CString value = NarrowToWide(line.substr(eq + 1));
      if (line.compare(0, eq, "PACKAGE") == 0) packageName = value;
      if (line.compare(0, eq, "LANGUAGE") == 0) language = value;
    }
  }

  void WriteLink(const CString& folder, const CString& name, const CString& target) {
    // A device shortcut: the length of the target text, "#" and the target.
    CString quoted = u"\"" + target + u"\"";
    // The quotes are part of the counted length: "\Program Files\Velmora\Plotmark.exe" has 35
    // characters, so the link begins with 37#.
    std::string text = std::to_string(quoted.GetLength()) + "#" + platform::ToUtf8(quoted.view()) + "\r\n";
    if (!platform::WriteFileAtomically(folder + u"\\" + name, text.data(), text.size())) ++failures;
  }

  void CreateShortcuts(const CString& programFolder) {
    const CString programs(u"\\Windows\\Start Menu\\Programs");
    platform::CreateDeviceFolders(programs.view());
    // Links under these names go first, so that an install under another package name does not
    // leave them beside the new link. A name that is not there is simply passed over.
    for (const char16_t* old : {u"Plotmark on Card.lnk", u"Holmtrack on Card.lnk", u"Plotmark.lnk", u"Kestra.lnk",
                                u"Plotmark - Kestra.lnk", u"Kestra - Plotmark.lnk", u"Velmora Plotmark.lnk",
                                u"MORROWGPS.lnk", u"Holmtrack.lnk", u"Pelvane.lnk"})
      DeleteFileW(programs + u"\\" + old);
    if (Exists(programFolder + u"\\Plotmark.exe"))
      WriteLink(programs, packageName.IsEmpty() ? CString(u"Plotmark.lnk") : packageName + u".lnk",
                programFolder + u"\\Plotmark.exe");
    if (Exists(programFolder + u"\\GpsSetup.exe"))
      WriteLink(programs, u"GPS Setup.lnk", programFolder + u"\\GpsSetup.exe");
  }

  // The default model: "Other Pocket PC device" without an iPAQ store; with
  // one, the family the device names itself by in its registry ("Ident",
  // "OrigName", as "iPAQ H5450"): a model number beginning 38, 39, 54 or 55
  // is of the 3800 to 5500 family, any other of the 2200 and 4100 family.
  static int DefaultModel() {
    if (!Exists(u"\\iPAQ File Store")) return 2;
    CString name;
    platform::RegReadString(HKEY_LOCAL_MACHINE, u"Ident", u"OrigName", name);
    const std::string text = WideToNarrow(name);
    const size_t digits = text.find_first_of("0123456789");
    // "iPAQ H5450" has its first digit at 6 and 10 characters, so four fit and the series is "54",
    // which gives 1. A missing registry value leaves the name empty and ends here with 0.
    if (digits == std::string::npos || digits + 4 > text.size()) return 0;
    const std::string series = text.substr(digits, 2);
    return series == "38" || series == "39" || series == "54" || series == "55" ? 1 : 0;
  }

  // A cancelled dialog or a missing card returns early with failures still 0, so the run then ends
  // with 0 as well.
  void RunInstall(bool storeHashes) {
    int model = DefaultModel();
    if (!IsUnattended()) {
      CModelDialog dialog(model);
      if (dialog.DoModal() != IDOK) return;
      model = dialog.m_choice;
    }
    if (!LocateCard()) return;
    // Without "\Program Files" the prefix is empty and the program goes to "\Velmora".
    programFilesFolder = Exists(u"\\Program Files") ? CString(u"\\Program Files") : CString();
    const CString programFolder = programFilesFolder + u"\\Velmora";
    if (model == 0 && Exists(cardFolder + u"\\OSPatches\\Cardstart.exe") && Exists(u"\\iPAQ File Store")) {
      platform::CreateDeviceFolders(u"\\iPAQ File Store\\2577");
      Copy(cardFolder + u"\\OSPatches\\Cardstart.exe", u"\\iPAQ File Store\\2577\\Cardstart.exe", false);
    }
    // Needs cardFolder, and must come before the shortcuts and the messages, which use
    // packageName.
    ReadInstallOptions();
    WIN32_FIND_DATAW fd;
    // The card's top-level libraries go to "\Windows", so the copy below would never replace any
    // left in the program folder. They are deleted first; those in subfolders stay.
    HANDLE find = FindFirstFileW(programFolder + u"\\*.dll", &fd);
    if (find != INVALID_HANDLE_VALUE) {
      do DeleteFileW(programFolder + u"\\" + CString(fd.cFileName));
      while (FindNextFileW(find, &fd));
      FindClose(find);
    }
    CopyTreeByType(cardFolder + u"\\Velmora", programFolder, cardFolder + u"\\PMReg", u"\\Windows");
    for (const char16_t* cab : {u"3.1.1.COM.Navman.ppc30_arm.CAB", u"3.1.6.COM.Navman.ppc30_arm.CAB"}) {
      CString from = cardFolder + u"\\Navman\\" + cab;
      if (Exists(from) && Exists(u"\\iPAQ File Store")) Copy(from, CString(u"\\iPAQ File Store\\") + cab, false);
    }
    CreateShortcuts(programFolder);
    // The count also holds folders that could not be made and links that could not be written.
    // Returning here keeps the hashes out of the registry.
    if (failures) {
      CString text;
      text.Format(u"Installation incomplete: %d files could not be copied.", failures);
      ShowMessage(text, packageName, MB_OK | MB_ICONERROR | MB_TOPMOST);
      return;
    }
    if (storeHashes) {
      if (!programHash.IsEmpty()) {
        platform::RegWriteString(HKEY_LOCAL_MACHINE, kProgramKey, u"MD5", programHash);
        platform::RegWriteDword(HKEY_LOCAL_MACHINE, kProgramKey, u"Version", 0);
      }
      if (!guidanceHash.IsEmpty()) {
        platform::RegWriteString(HKEY_LOCAL_MACHINE, kGuidanceKey, u"MD5", guidanceHash);
        platform::RegWriteDword(HKEY_LOCAL_MACHINE, kGuidanceKey, u"Version", 0);
      }
      platform::SaveRegistryHive();
    }
    ShowMessage(u"Installation Complete", packageName, MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  }
};

}  // namespace

// One leading "/" or "-" is dropped, so "install", "/INSTALL" and "-install" mean the same, while
// "--install" becomes "-install" and matches nothing. Unknown arguments are ignored.
int RunCardstart(const std::vector<std::string>& args) {
  bool installFlag = false, uninstallFlag = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "--root" && i + 1 < args.size()) {
      platform::SetDeviceRoot(args[++i]);
      continue;
    }
    if (a == "--unattended") {
      SetUnattended(true);
      continue;
    }
    if (!a.empty() && (a[0] == '/' || a[0] == '-')) a.erase(0, 1);
    if (platform::EqualsNoCase(platform::FromUtf8(a).view(), u"INSTALL")) installFlag = true;
    if (platform::EqualsNoCase(platform::FromUtf8(a).view(), u"UNINSTALL")) uninstallFlag = true;
  }
  // Loaded only after all arguments are read, because "--root" decides which device the hive
  // belongs to.
  platform::LoadRegistryHive(CString(platform::kDefaultHivePath));
  Cardstart app;
  // Wins over "install" when both are given.
  if (uninstallFlag) return 0;
  if (installFlag) {
    // Only a start with "install" compares and stores hashes. A start without it always goes on to
    // the model dialog or, unattended, straight to the install.
    if (app.ReadCardHashes() && app.HashesMatchRegistry()) return 0;
    app.RunInstall(true);
  } else {
    app.RunInstall(false);
  }
  return app.failures ? 1 : 0;
}

}  // namespace install
