/*
 * Works out the program's folders and keeps the ones it has found in one shared state, while
 * storage cards are looked up on every call. The program folder comes first: the languages folder
 * is built on it, and the language folder on that one in turn. The data folder is set rather than
 * found, by the start-up decision or directly, and file names with a leading ".\" are resolved
 * against it. Only successful lookups are kept, so a folder that appears later is still found.
 */
#include "foundation/settings/folders.h"

#include <array>

#include "foundation/formats/file_error.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_export.h"
#include "platform/files.h"

namespace {

// An empty text means "not found yet" and makes the getter look again. The data folder has no such
// state: it starts as ".", which stands for "not set".
struct FolderState {
  CString programFolder;
  CString dataFolder{u"."};
  CString myDocumentsFolder;
  CString languagesFolder;
  CString languageFolder;
};

// Hands out the one state by reference, so the getters store their results by writing through it.
FolderState& Folders() {
  static FolderState state;
  return state;
}

// Storage cards, tried in this order.
constexpr std::array<const char16_t*, 27> kStorageCardNames = {
    u"\\Storage Card",  u"\\Storage Card1", u"\\Storage Card 1", u"\\Storage Card2", u"\\Storage Card 2",
    u"\\Storage Card3", u"\\Storage Card 3", u"\\Storage Card4", u"\\Storage Card 4", u"\\CF Card",
    u"\\SD Card",       u"\\Speicherkarte", u"\\Speicherkarte1", u"\\Speicherkarte2", u"\\C_Drive",
    u"\\Slot 1",        u"\\Slot 2",        u"\\Slot 3",         u"\\Slot 4",         u"\\Slot1",
    u"\\Slot2",         u"\\Slot3",         u"\\Slot4",          u"\\MultiMediaCard", u"\\SDMMC DISK",
    u"\\SD-MMC Card",   u"\\SD-Karte",
};
// Built-in stores, counted on after the cards.
constexpr std::array<const char16_t*, 3> kBuiltInStoreNames = {
    u"\\iPAQ File Store",
    u"\\Built-in Storage",
    u"\\Flash Disk",
};

constexpr const char16_t* kMyDocumentsFolder = u"\\My Documents";
constexpr const char16_t* kLanguagesFolderName = u"Languages";
// "Language" is read through a buffer of 255 bytes: at most 126 characters.
constexpr DWORD kLanguageTextBytes = 255;

// True when anything (a file or a folder) is found at the path.
bool PathExists(const CString& path) {
  // The search handle is closed at once, since only the fact that something was found matters.
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path, &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool FolderExists(const CString& path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

CString JoinFolder(const CString& folder, const CString& name) {
  CString path(folder);
  // Adds the separator only when it is missing: "\" and "Languages" give "\Languages", and an
  // empty folder gives the same.
  if (path.IsEmpty() || path[path.GetLength() - 1] != u'\\') path += u'\\';
  path += name;
  return path;
}

// A language name is one folder name: no separators, no wildcards, no "." or "..".
bool IsPlainFolderName(const CString& name) {
  if (name == u"." || name == u"..") return false;
  return name.FindOneOf(u"\\/*?:") < 0;
}

}  // namespace

CString GetProgramFolder() {
  FolderState& state = Folders();
  if (!state.programFolder.IsEmpty()) return state.programFolder;
  const CString& programPath = platform::GetProgramPath();
  // For "\Program Files\Plotmark\Plotmark.exe" the last backslash is at 23, and the 23 characters
  // before it are the folder.
  int slash = programPath.ReverseFind(u'\\');
  CString folder = slash < 0 ? CString(u"\\") : programPath.Left(slash);
  // A program file directly in the root gives an empty text, which is returned but not kept, so
  // the next call works it out again.
  if (!folder.IsEmpty()) state.programFolder = folder;
  return folder;
}

bool InstallMissingFile(const CString& path, std::string_view content) {
  if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) return true;
  // A file directly in the root has its backslash at 0 and needs no folder made, hence the test
  // for more than 0.
  const int slash = path.ReverseFind(u'\\');
  if ((slash > 0 && !platform::CreateDeviceFolders(path.Left(slash).view())) ||
      !platform::WriteFileAtomically(path, content.data(), content.size())) {
    // What needs the file goes without it: the user is told which one.
    ReportFileError(FormatString(u"The program's file %s could not be written (error %lu).", path.GetString(),
                                 static_cast<unsigned long>(::GetLastError())),
                    CString(u"File Error"));
    return false;
  }
  return true;
}

void SetDataFolder(const CString& folder) {
  // Works on a copy and stops at one character, so "\Data\\" becomes "\Data" while the root "\"
  // stays as it is.
  CString value(folder);
  while (value.GetLength() > 1 && value[value.GetLength() - 1] == u'\\') value = value.Left(value.GetLength() - 1);
  Folders().dataFolder = value;
}

CString GetDataFolder() { return Folders().dataFolder; }

CString ResolveDataPath(const CString& fileName) {
  if (fileName.GetLength() < 2 || fileName[0] != u'.' || fileName[1] != u'\\') return fileName;
  CString folder = GetDataFolder();
  if (folder == u".") folder.Empty();
  // Mid(1) drops the "." and keeps the backslash as the separator: with the data folder "\Storage
  // Card\PM", ".\a.txt" becomes "\Storage Card\PM\a.txt".
  return folder + fileName.Mid(1);
}

// The option is applied first and overwritten afterwards, which is what gives the settings file
// and the console edition the last word. When nothing applies, the data folder is left untouched,
// not set back to ".".
void DecideDataFolder(bool haveOption, const CString& option) {
  if (haveOption) SetDataFolder(option.IsEmpty() ? GetProgramFolder() : option);
  // The program folder's settings file and the console edition win over the
  // command line.
  if (PathExists(JoinFolder(GetProgramFolder(), kSettingsExportFileName)) || IsZephalConsoleEdition())
    SetDataFolder(GetProgramFolder());
}

bool HasDataFolder() { return !(Folders().dataFolder == u"."); }

CString GetStorageFolder(int n) {
  if (n <= 0) return CString();
  int count = 0;
  for (const char16_t* name : kStorageCardNames) {
    // The count goes up only for a name that exists, because && skips the increment otherwise.
    // With "\SD Card" and "\Flash Disk" present, n = 2 passes the card at count 1 and returns the
    // store from the second loop.
    if (PathExists(CString(name)) && ++count == n) return CString(name);
  }
  for (const char16_t* name : kBuiltInStoreNames) {
    if (PathExists(CString(name)) && ++count == n) return CString(name);
  }
  return CString();
}

CString GetMyDocumentsFolder() {
  FolderState& state = Folders();
  if (!state.myDocumentsFolder.IsEmpty()) return state.myDocumentsFolder;
  CString folder(kMyDocumentsFolder);
  // The folder is looked for once more after a failed creation, since it may have come into being
  // in between. A failure keeps nothing, so the next call tries again.
  if (!FolderExists(folder) && !CreateDirectoryW(folder, nullptr) && !FolderExists(folder)) return CString();
  state.myDocumentsFolder = folder;
  return folder;
}

CString FindMyDocumentsFolder() {
  const CString folder(kMyDocumentsFolder);
  return FolderExists(folder) ? folder : CString();
}

CString GetLanguagesFolder() {
  FolderState& state = Folders();
  if (!state.languagesFolder.IsEmpty()) return state.languagesFolder;
  CString folder = JoinFolder(GetProgramFolder(), CString(kLanguagesFolderName));
  if (!FolderExists(folder)) return CString();
  state.languagesFolder = folder;
  return folder;
}

CString GetLanguageFolder() {
  FolderState& state = Folders();
  if (!state.languageFolder.IsEmpty()) return state.languageFolder;

  CString languages = GetLanguagesFolder();
  if (languages.IsEmpty()) return GetProgramFolder();

  CString language;
  // The result is not checked: a value that cannot be read leaves the text empty, and that is
  // handled below as no language chosen.
  ReadRegistryText(SettingsRootKey(), ProgramSubKeyPath(kUserPrefSubKey), kLanguageValue, kLanguageTextBytes,
                   RegistryKeyOpen::kOpenOrCreate, language);
  if (language.IsEmpty()) return GetProgramFolder();

  // The name comes from the registry: it may only name a folder inside the languages folder.
  if (!IsPlainFolderName(language)) return CString();
  CString folder = JoinFolder(languages, language);
  if (!FolderExists(folder)) return CString();
  // Only this answer is kept. The fallback to the program folder is worked out anew each time, so
  // a language chosen later takes effect, but a change after this point does not until the state
  // is reset.
  state.languageFolder = folder;
  return folder;
}

void ResetApplicationFolders() { Folders() = FolderState(); }
