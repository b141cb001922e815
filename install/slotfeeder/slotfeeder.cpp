/*
 * Builds an installation in a private desktop folder, then sends it to the device's storage card
 * over one CDeviceLink. The card image is unpacked first and the language archive into its Velmora
 * folder, so a single walk copies both. Registry settings, the options file and the start-up patch
 * follow the copy. A missing or damaged image, a bad language name or a missing card ends the run
 * before anything is copied; later errors only add to one failure count, which decides the result
 * at the end.
 */
#include "install/slotfeeder/slotfeeder.h"

#include <stdlib.h>

#include <filesystem>

#include "install/common/device_link.h"
#include "install/common/install_common.h"
#include "platform/files.h"
#include "platform/window.h"
#include "sync/zip_archive.h"

namespace install {

namespace {

namespace fs = std::filesystem;

// Extracts a desktop archive into a desktop folder. The folder is made the
// root of the file calls for the extraction, so no entry can leave it.
// Returns the number of entries that could not be written (1 for an archive
// that cannot be read at all).
size_t ExtractArchive(const std::string& archive, const std::string& folder) {
  const std::string saved = platform::GetDeviceRoot();
  platform::SetDeviceRoot("/");
  CZipArchive zip;
  // Opened as a path beneath "/": a relative one is made absolute first.
  std::error_code ec;
  // Stays 1 unless the archive opens, so an unreadable one counts as a failure.
  size_t failures = 1;
  if (zip.Open(platform::FromUtf8(fs::absolute(archive, ec).string()), OPEN_EXISTING)) {
    fs::create_directories(folder, ec);
    platform::SetDeviceRoot(folder);
    int failed = 0;
    zip.ExtractAll(u"\\", true, &failed);
    failures = static_cast<size_t>(failed);
    zip.Close();
  }
  // Reached on both paths: an early return above would leave later file calls working beneath the
  // wrong root.
  platform::SetDeviceRoot(saved);
  return failures;
}

// Follows the same skipping rules as CopyTreeToDevice, so the total matches the number of uploads
// tried: links and dot folders are left out, dot files are not. With a.txt, .x/b and sub/c the
// result is 2. A folder that cannot be opened counts as empty.
size_t CountLocalFiles(const fs::path& folder) {
  size_t n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.is_symlink()) continue;
    if (e.is_directory()) {
      if (e.path().filename().string().front() != '.') n += CountLocalFiles(e.path());
    } else if (e.is_regular_file()) {
      ++n;
    }
  }
  return n;
}

// Copies the tree; counts the files that could not be copied.
void CopyTreeToDevice(CDeviceLink& link, const fs::path& local, const CString& device, int total, int& counter,
                      CRapiStatusDialog* status, size_t& failures) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(local, ec)) {
    const std::string name = e.path().filename().string();
    const CString target = device + u"\\" + platform::FromUtf8(name);
    if (e.is_symlink()) continue;  // nothing the archive made
    if (e.is_directory()) {
      if (name.front() == '.') continue;
      // A folder that cannot be made adds one failure, and its files are still tried and counted
      // on their own.
      if (!link.CreateDeviceFolder(target)) ++failures;
      CopyTreeToDevice(link, e.path(), target, total, counter, status, failures);
    } else if (e.is_regular_file()) {
      // The counter is shared by the whole recursion and rises before each upload, so progress
      // moves on even when a file fails.
      if (!link.UploadFile(e.path().string(), target, total, ++counter, status)) ++failures;
    }
  }
}

// A language name that names one archive in "PmRes" and nothing else.
bool IsPlainName(const std::string& name) {
  // The name becomes part of a path: "German" gives PmRes/German.zip, while a separator could lead
  // to another folder.
  return !name.empty() && name.find_first_of("/\\") == std::string::npos && name != "." && name != ".." &&
         name.find('\0') == std::string::npos;
}

void ApplyScriptSettings(CDeviceLink& link, const std::string& script, const CString& card, size_t& failures) {
  std::string data, line;
  if (!ReadHostFile(script, data)) return;
  size_t pos = 0;
  const CString pmb = card + u"\\Velmora\\Registry.pmb";
  while (ReadLine255(data, pos, line)) {
    if (!line.empty() && line[0] == ';') continue;
    auto f = SplitFields(line, ' ', 10);
    // Only the first nine characters are compared, so CE_REGADD and CE_REGADD_NUM both pass; the
    // full word then picks number or string. The fields after it are key, name and value.
    if (f.size() < 4 || f[0].size() < 9 || !platform::EqualsNoCase(platform::FromUtf8(f[0].substr(0, 9)).view(), u"CE_REGADD"))
      continue;
    const bool number = platform::EqualsNoCase(platform::FromUtf8(f[0]).view(), u"CE_REGADD_NUM");
    const CString key = platform::FromUtf8(f[1]), name = platform::FromUtf8(f[2]);
    // Passing through long long lets a negative number wrap into a DWORD: -1 becomes 4294967295.
    bool ok = number ? link.SetDeviceRegDword(key, name, static_cast<DWORD>(static_cast<long long>(ParseDecimalText(f[3]))))
                     : link.SetDeviceRegString(key, name, platform::FromUtf8(f[3]));
    if (!ok) ++failures;
    // An empty or new settings file starts with "PMB1".
    std::string existing;
    // Checked anew for each setting; once the header is in, the file is no longer empty and gets
    // no second one.
    if (!platform::ReadWholeFile(pmb, existing) || existing.empty())
      if (!link.AppendDeviceLine(pmb, "PMB1", false)) ++failures;
    // Key K, name Level and value 5 under CE_REGADD_NUM give: CMD_SETTING "K" "Level" "5" NUMBER.
    std::string setting =
        "CMD_SETTING \"" + f[1] + "\" \"" + f[2] + "\" \"" + f[3] + "\" " + (number ? "NUMBER" : "STRING");
    if (!link.AppendDeviceLine(pmb, setting, false)) ++failures;
  }
}

}  // namespace

int RunSlotfeeder(const SlotfeederOptions& o) {
  if (ShowMessage(u"Please make sure your CE Device or Pocket PC is connected before continuing.", u"Install",
                  MB_OKCANCEL | MB_ICONINFORMATION | MB_TOPMOST) != IDOK)
    return 1;
  CDeviceLink link(o.deviceRoot, o.delayMs, o.timeoutMs);
  if (!link.ConnectDevice()) return 1;
  const fs::path image = fs::path(o.programFolder) / "VPM_PocketPC_2577.zip";
  // A private folder of this run, made anew: never a shared fixed name.
  std::string temp = (fs::temp_directory_path() / "VLtmp-XXXXXX").string();
  // mkdtemp replaces the X characters in the string's own buffer, so temp holds the real folder
  // name afterwards.
  if (!mkdtemp(temp.data())) {
    ShowMessage(u"Cannot create a temporary folder.", u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return 1;
  }
  // Declared once the folder exists, so every return below removes it.
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(folder, ec);  // removes links, never follows them
    }
  } cleanup{temp};
  std::error_code ec;
  if (!fs::is_regular_file(image, ec)) {
    ShowMessage(u"Cannot find card image file.", u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return 1;
  }
  size_t failures = 0;
  if (ExtractArchive(image.string(), temp) != 0) {
    ShowMessage(u"The card image file is damaged.", u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return 1;
  }
  if (!o.language.empty()) {
    if (!IsPlainName(o.language)) {
      ShowMessage(u"The language name is not valid.", u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
      return 1;
    }
    const fs::path archive = fs::path(o.programFolder) / "PmRes" / (o.language + ".zip");
    // A language without an archive is passed over and is no failure. Unlike the card image, a
    // partly extracted archive does not stop the run.
    if (fs::is_regular_file(archive, ec)) failures += ExtractArchive(archive.string(), (fs::path(temp) / "Velmora").string());
  }
  const CString card = link.FindDeviceCard(1);
  if (card.IsEmpty()) {
    ShowMessage(u"Cannot find storage card. Make sure that you have a storage card in your CE Device or Pocket PC",
                u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return 1;
  }
  {
    CRapiStatusDialog status;
    status.CreateCentred(u"Loading setup files...Please Wait.", true);
    CWaitCursor wait;
    // Counted after both extractions, so the language files are in the total.
    const int total = static_cast<int>(CountLocalFiles(temp));
    int counter = 0;
    CopyTreeToDevice(link, temp, card, total, counter, &status, failures);
    status.DestroyWindow();
  }
  // Must follow the copy: the settings are appended to a file in the card's Velmora folder, which
  // the copied tree may supply.
  if (!o.script.empty() && fs::is_regular_file(o.script, ec)) ApplyScriptSettings(link, o.script, card, failures);
  if (!o.package.empty() || !o.language.empty()) {
    // Both lines are written even if one value is empty: package Pro alone gives "PACKAGE=Pro" and
    // "LANGUAGE=".
    std::string options = "PACKAGE=" + o.package + "\r\nLANGUAGE=" + o.language + "\r\n";
    if (!link.WriteDeviceFile(card + u"\\instopt.ini", options)) ++failures;
  }
  const fs::path patch = fs::path(temp) / "OSPatches" / "Cardstart.exe";
  if (fs::is_regular_file(patch, ec) && link.DeviceFileExists(u"\\iPAQ File Store")) {
    // The result is not counted here; the upload below decides whether this step failed.
    link.CreateDeviceFolder(u"\\iPAQ File Store\\2577");
    if (!link.UploadFile(patch.string(), u"\\iPAQ File Store\\2577\\Cardstart.exe", 1, 1)) ++failures;
  }
  // Nothing already written is undone, so a failed run can leave a partly filled card.
  if (failures) {
    CString text;
    text.Format(u"%d of the setup files could not be written to the storage card. The installation is not complete.",
                static_cast<int>(failures));
    ShowMessage(text, u"Card Install", MB_OK | MB_ICONERROR | MB_TOPMOST);
    return 1;
  }
  ShowMessage(u"Files copied. Please reset your PocketPC to complete installation.", u"Card Install",
              MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
  return 0;
}

}  // namespace install
