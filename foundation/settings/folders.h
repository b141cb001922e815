// The program's folders: program, data, storage cards, documents, languages.
// Every folder is a device path without a trailing backslash.
#pragma once

#include <string_view>

#include "platform/cstring.h"

// The folder of the program file; "\" when its path holds no backslash.
// Kept from the first call that gives a non-empty text.
CString GetProgramFolder();
// Writes a file that the program carries inside it to the device path (its
// folders made when missing) unless a file of that name is there: an
// installed or edited file is kept as it is. False when it could not be written.
bool InstallMissingFile(const CString& path, std::string_view content);

// The data folder, where the program's files named with a leading ".\" live
// and where the settings export file "Registry.pmb" is written. "." until set.
void SetDataFolder(const CString& folder);
CString GetDataFolder();
bool HasDataFolder();  // true when the data folder is not "."
// A file name beginning with ".\" with the "." replaced by the data folder
// (a data folder of "." counts as empty, so the name lies in the root); any
// other name unchanged.
CString ResolveDataPath(const CString& fileName);

// Decides the data folder at start-up: a "Registry.pmb" in the program
// folder or the console edition make it the program folder, whatever the
// command line says; otherwise the command line's "C" option (`option` set;
// an empty path means the program folder); otherwise it stays ".". Run after
// the edition is known.
void DecideDataFolder(bool haveOption, const CString& option);

// The n-th (from 1) storage card or built-in store that exists; empty when
// fewer exist or n is 0 or less. Computed on every call.
CString GetStorageFolder(int n);

// The device's personal documents folder ("\My Documents"), created when
// missing; empty when it can be neither found nor created.
CString GetMyDocumentsFolder();
// The same folder when it is there, never created; empty when missing.
CString FindMyDocumentsFolder();

// The "Languages" folder in the program folder, or empty when it does not exist.
CString GetLanguagesFolder();

// The folder of the user's language: the program folder while there is no
// languages folder or no language chosen (UserPref "Language"); the languages
// folder's subfolder of that name when it exists (kept from then on); else empty.
CString GetLanguageFolder();

// Forgets every kept folder and sets the data folder back to "." (tests).
void ResetApplicationFolders();

// The registry key of the record keeping (the root folder and the current
// project), shared by the projects and the device sync.
inline constexpr const char16_t* kRecordKeepingKey = u"Software\\Velmora Software, Inc.\\Velmora Kestra";
