/*
 * Takes backslash-separated device paths apart, and makes or examines the folders they name.
 * CreateParentFolders cuts a path at its last backslash and passes the front to CreateFolderTree,
 * which calls itself for missing parents. Null text is treated as empty.
 */
#include "sync/sync_files.h"

#include <sys/stat.h>

#include "platform/files.h"

bool CreateFolderTree(const char16_t* folder) {
  if (!folder || !*folder) return false;
  CString path(folder);
  path.TrimRight(u'\\');
  if (path.IsEmpty()) return true;  // the root
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (CreateDirectoryW(path, nullptr)) return true;
  int slash = path.ReverseFind(u'\\');
  if (slash > 0 && !CreateFolderTree(path.Left(slash))) return false;
  // The second try, now that the parents are there. Should it fail too, the attributes decide, so
  // a folder that appeared in the meantime still counts as success.
  if (CreateDirectoryW(path, nullptr)) return true;
  attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateParentFolders(const char16_t* path) {
  CString p(path ? path : u"");
  int slash = p.ReverseFind(u'\\');
  if (slash < 0) return false;
  if (slash == 0) return true;
  return CreateFolderTree(p.Left(slash));
}

CString ReplaceFileName(const char16_t* path, const char16_t* name) {
  CString p(path ? path : u"");
  int slash = p.ReverseFind(u'\\');
  if (slash < 0) return CString(name ? name : u"");
  return p.Left(slash + 1) + (name ? name : u"");
}

CString FileNamePart(const char16_t* path) {
  CString p(path ? path : u"");
  int slash = p.ReverseFind(u'\\');
  return slash < 0 ? p : p.Mid(slash + 1);
}

bool PathLeadsThroughLink(const char16_t* folder, const char16_t* relative) {
  CString base(folder ? folder : u"");
  base.TrimRight(u'\\');
  CString rest(relative ? relative : u"");
  int start = 0;
  while (start < rest.GetLength()) {
    int slash = rest.Find(u'\\', start);
    int end = slash < 0 ? rest.GetLength() : slash;
    // The prefix grows by one component per pass: for a\b below \Data it is \Data\a, then
    // \Data\a\b. lstat reports on the link itself, where stat would follow it.
    CString prefix = base + u"\\" + rest.Left(end);
    std::string host = platform::DeviceToHostPath(prefix.view());
    struct stat st {};
    // A prefix without a host path is answered like a link.
    if (host.empty()) return true;
    if (::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
    if (slash < 0) break;
    start = slash + 1;
  }
  return false;
}
