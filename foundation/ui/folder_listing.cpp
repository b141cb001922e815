/*
 * Walks one find handle over a device folder and returns the entries as a vector, in the order the
 * system gives them.
 */
#include "foundation/ui/folder_listing.h"

#include "platform/files.h"

bool FolderEntry::IsDirectory() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }

std::vector<FolderEntry> ListDeviceFolder(const CString& folder) {
  std::vector<FolderEntry> entries;
  CString pattern = folder + u"\\*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  // No handle was opened, so there is none to close.
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.push_back(FolderEntry{CString(data.cFileName), data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}
