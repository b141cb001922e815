// The device's file calls (CreateFileW, ReadFile, FindFirstFileW ...) on the
// host's files beneath the device root.
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Kept per thread, so that a call that fails on one thread (the file syncer's, say) can't replace
// the error another thread is about to read with GetLastError.
thread_local DWORD t_lastError = 0;

namespace faults = platform::faults;

// One match of a listing. The full name is kept beside the find data because cFileName there may
// be cut short, and the listing is sorted by the full name.
struct FindEntry {
  CString name;
  WIN32_FIND_DATAW data;
};

// A listing taken whole by FindFirstFileW: files made or removed later don't change what
// FindNextFileW returns. The caller owns it through the HANDLE until FindClose.
struct FindHandle {
  // Keep this first: FindNextFileW and FindClose cast the untyped handle to FindHandle just to
  // read this tag, and refuse another kind by it.
  platform::detail::HandleKind kind = platform::detail::HandleKind::kFind;
  std::vector<FindEntry> entries;
  // Index of the entry the next FindNextFileW returns; FindFirstFileW hands out entry 0 itself and
  // sets this to 1.
  size_t next = 0;
};

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

// Turns the device's access and creation values into open flags, then opens beneath the root. The
// unnamed parameters have no effect. On success the caller owns the returned handle until
// CloseHandle.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD /*share*/, SECURITY_ATTRIBUTES* /*security*/, DWORD creation,
                   DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (!path) { SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE; }
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(path, r)) return INVALID_HANDLE_VALUE;
  int flags = 0;
  // With neither right asked for, the file is opened for reading.
  bool rd = access & GENERIC_READ, w = access & GENERIC_WRITE;
  flags |= (rd && w) ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
  // CREATE_ALWAYS with GENERIC_WRITE, for example, ends as O_WRONLY | O_CREAT | O_TRUNC. O_EXCL
  // makes CREATE_NEW fail on a name already there, which is reported below as ERROR_FILE_EXISTS.
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  {
    // Must come before the real open, which may create the file and so hide whether it was there.
    // O_PATH only looks the name up and leaves the contents alone.
    platform::detail::CFd probe(platform::detail::OpenBeneath(r.root.Get(), r.rel, O_PATH));
    struct stat st;
    if (probe && ::fstat(probe.Get(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) { SetLastError(ERROR_ACCESS_DENIED); return INVALID_HANDLE_VALUE; }
      existed = true;
    }
  }
  // The fault kind follows what the open will do: CREATE_ALWAYS counts as an open for a file that
  // exists and as a create for one that doesn't. A missing file under OPEN_EXISTING is still an
  // open.
  const auto kind = existed || !(flags & O_CREAT) ? faults::Kind::kOpen : faults::Kind::kCreate;
  int fd = faults::ShouldFail(kind, r.leaf) ? -1 : platform::detail::OpenRegular(r, flags, 0644);
  if (fd < 0) {
    // SetErrno gives the general error; the two lines after it replace it where the device is more
    // specific.
    platform::detail::SetErrno();
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    // A creating open would have made a missing file, so ENOENT here means that its folder is
    // missing.
    if (errno == ENOENT && creation != OPEN_EXISTING && creation != TRUNCATE_EXISTING) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new platform::detail::FileHandle;
  h->fd = fd;
  // Lets WriteFile and FlushFileBuffers name the file to the fault injection, as they get only a
  // handle.
  h->name = r.leaf;
  // As on the device: CREATE_ALWAYS and OPEN_ALWAYS report an existing file.
  SetLastError((existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS : 0);
  return h;
}

// Reads on until the count is filled or the file ends. Reaching the end is a success with a
// smaller count: with 10 bytes left and 64 asked for, the first read gives 10, the second 0, and
// the result is TRUE with *read at 10.
BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  if (read) *read = 0;
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  size_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < toRead) {
    ssize_t n = ::read(f->fd, p + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::detail::SetErrno();
      // The bytes read before the failure are reported, since the file position has already moved
      // past them.
      if (read) *read = static_cast<DWORD>(total);
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (read) *read = static_cast<DWORD>(total);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* /*overlapped*/) {
  if (written) *written = 0;
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  size_t total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (total < toWrite) {
    // Asked before each write call, so a buffer that takes two calls counts as two for the fault
    // injection.
    ssize_t n = faults::ShouldFail(faults::Kind::kWrite, f->name) ? -1 : ::write(f->fd, p + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      platform::detail::SetErrno();
      // A failure halfway, as on a full disk, leaves the earlier bytes in the file; the count says
      // how many.
      if (written) *written = static_cast<DWORD>(total);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(total);
  return TRUE;
}

// Closes file handles only; a find handle ends with FindClose.
BOOL CloseHandle(HANDLE handle) {
  if (platform::detail::FileHandle* f = platform::detail::AsFile(handle)) {
    int rc = ::close(f->fd);
    // The handle is gone even when close reports an error, so the caller must not close it again
    // after FALSE.
    delete f;
    if (rc != 0) { platform::detail::SetErrno(); return FALSE; }
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return FALSE;
}

// Syncs on the caller's thread, apart from the background syncer: an error the syncer recorded for
// this file stays there for FinishFileSync.
BOOL FlushFileBuffers(HANDLE file) {
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  if (faults::ShouldFail(faults::Kind::kSync, f->name) || ::fsync(f->fd) != 0) { platform::detail::SetErrno(); return FALSE; }
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return INVALID_SET_FILE_POINTER; }
  // The low half goes through uint32_t so that its top bit doesn't spread into the high half: high
  // 1 and low 0 give 4294967296. Without a high half the distance keeps its sign, so -10 moves
  // back.
  int64_t d = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)) : distance;
  // A method other than FILE_CURRENT and FILE_END counts from the start.
  int whence = method == FILE_CURRENT ? SEEK_CUR : (method == FILE_END ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(f->fd, d, whence);
  if (r < 0) { platform::detail::SetErrno(); SetLastError(ERROR_INVALID_PARAMETER); return INVALID_SET_FILE_POINTER; }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(r >> 32);
  // A valid position may have the same low half as INVALID_SET_FILE_POINTER; the cleared error
  // lets the caller tell the two apart.
  SetLastError(0);
  return static_cast<DWORD>(r);
}

// The current position becomes the file's end: bytes after it are cut, and a position past the old
// end extends the file with zeros.
BOOL SetEndOfFile(HANDLE file) {
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) { platform::detail::SetErrno(); return FALSE; }
  return TRUE;
}

// Returns the low 32 bits, and the rest through sizeHigh when given: 5368709120 bytes give a high
// half of 1 and a low half of 1073741824.
DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return INVALID_FILE_SIZE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { platform::detail::SetErrno(); return INVALID_FILE_SIZE; }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

namespace {
// FILETIME counts 100 ns steps from 1601, and Unix time starts 11644473600 seconds later. One
// second and 250 ns after the Unix start give 116444736010000002, the odd 50 ns dropped.
FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

// Read-only comes from the owner's write bit alone: a file of mode 0444 gets ARCHIVE and READONLY.
// Whatever isn't a folder is marked ARCHIVE.
DWORD AttributesOf(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Fills the find data of an entry found in a listing; false for a link that
// leads outside the root (or nowhere), which is not listed.
bool FillFindData(const platform::detail::ResolvedPath& folder, int folderFd, const std::string& hostName, const CString& name,
                  WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  struct stat st;
  // Looks at the entry itself first, so that a link is noticed and then followed only through the
  // lookup beneath the root.
  if (::fstatat(folderFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string followed;
    if (!platform::detail::ExpandLinks(folder.root.Get(), platform::detail::JoinHost(folder.rel, hostName), followed)) return false;
    platform::detail::CFd target(platform::detail::OpenBeneath(folder.root.Get(), followed, O_PATH));
    // Replaces the link's own data in st, so the entry shows the target's type, size and times
    // under the link's name.
    if (!target || ::fstat(target.Get(), &st) != 0) return false;
  }
  data->dwFileAttributes = AttributesOf(st);
  data->nFileSizeLow = static_cast<DWORD>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  // Leaves room for the terminator: a longer name is cut to MAX_PATH - 1 units.
  int n = std::min(name.GetLength(), MAX_PATH - 1);
  std::memcpy(data->cFileName, name.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
  data->cFileName[n] = 0;
  return true;
}
}  // namespace

BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written) {
  platform::detail::FileHandle* f = platform::detail::AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return FALSE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { platform::detail::SetErrno(); return FALSE; }
  if (created) *created = ToFileTime(st.st_ctim);
  if (accessed) *accessed = ToFileTime(st.st_atim);
  if (written) *written = ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(path ? path : u"", r)) return FALSE;
  platform::detail::CFd folder(platform::detail::OpenParent(r));
  // An empty leaf leaves no name to remove from a folder; its ERROR_ACCESS_DENIED replaces what
  // SetErrno had set.
  if (!folder || r.leaf.empty()) { platform::detail::SetErrno(); if (r.leaf.empty()) SetLastError(ERROR_ACCESS_DENIED); return FALSE; }
  // A folder is no file, and neither is a link to one.
  platform::detail::CFd probe(platform::detail::OpenBeneath(r.root.Get(), r.rel, O_PATH));
  struct stat st;
  if (probe && ::fstat(probe.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Asked last, so that only a removal that got past the checks counts. unlinkat removes a link
  // itself, not what it leads to.
  if (faults::ShouldFail(faults::Kind::kRemove, r.leaf) || ::unlinkat(folder.Get(), r.leaf.c_str(), 0) != 0) {
    platform::detail::SetErrno();
    return FALSE;
  }
  return TRUE;
}

// Renames within the root. A missing source is reported before an existing target, and a target is
// replaced only with MOVEFILE_REPLACE_EXISTING.
BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  platform::detail::ResolvedPath a, b;
  if (!platform::detail::Resolve(from ? from : u"", a) || !platform::detail::Resolve(to ? to : u"", b)) return FALSE;
  if (a.leaf.empty() || b.leaf.empty()) { SetLastError(ERROR_ACCESS_DENIED); return FALSE; }
  platform::detail::CFd fromFolder(platform::detail::OpenParent(a));
  if (!fromFolder) { platform::detail::SetErrno(); return FALSE; }
  platform::detail::CFd toFolder(platform::detail::OpenParent(b));
  if (!toFolder) {
    platform::detail::SetErrno();
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  struct stat st;
  if (::fstatat(fromFolder.Get(), a.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) { platform::detail::SetErrno(); return FALSE; }
  // A rename that only changes the case of the name maps to the same host file.
  bool sameFile = a.rel == b.rel;
  // renameat would silently replace an existing target, so the refusal has to come first.
  if (!sameFile && ::fstatat(toFolder.Get(), b.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(flags & MOVEFILE_REPLACE_EXISTING)) {
    SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (sameFile) {
    // Only the case of the name changes: give the host file the new spelling.
    std::u16string_view target(to);
    size_t cut = target.find_last_of(u"\\/");
    std::string wanted = platform::ToUtf8(cut == std::u16string_view::npos ? target : target.substr(cut + 1));
    // The last part of the path as the caller spelled it is compared with the host's name; when
    // they agree there is nothing to do and the move succeeds.
    if (wanted != a.leaf && ::renameat(fromFolder.Get(), a.leaf.c_str(), toFolder.Get(), wanted.c_str()) != 0) {
      platform::detail::SetErrno();
      return FALSE;
    }
    return TRUE;
  }
  // Counted under the target's name; a change of case only returned above and isn't counted.
  if (faults::ShouldFail(faults::Kind::kRename, b.leaf) ||
      ::renameat(fromFolder.Get(), a.leaf.c_str(), toFolder.Get(), b.leaf.c_str()) != 0) {
    platform::detail::SetErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

// Holds the whole source in memory, then saves it atomically, so a failed save leaves an existing
// target as it was. The source is read first: its error wins over ERROR_FILE_EXISTS.
BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string data;
  if (!platform::ReadWholeFile(CString(from), data)) return FALSE;
  if (failIfExists && GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) { SetLastError(ERROR_FILE_EXISTS); return FALSE; }
  return platform::WriteFileAtomically(CString(to), data.data(), data.size()) ? TRUE : FALSE;
}

// Makes one level only: a missing parent gives ERROR_PATH_NOT_FOUND.
BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* /*security*/) {
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(path ? path : u"", r)) return FALSE;
  if (r.leaf.empty()) { SetLastError(ERROR_ALREADY_EXISTS); return FALSE; }
  platform::detail::CFd folder(platform::detail::OpenParent(r));
  struct stat st;
  // Only a folder that is made can fail to be made.
  const bool fail = folder && ::fstatat(folder.Get(), r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                    faults::ShouldFail(faults::Kind::kCreate, r.leaf);
  if (!folder || fail || ::mkdirat(folder.Get(), r.leaf.c_str(), 0755) != 0) {
    platform::detail::SetErrno();
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

// Removes an empty folder only; AT_REMOVEDIR makes the call fail on a file or on a folder with
// entries.
BOOL RemoveDirectoryW(LPCWSTR path) {
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(path ? path : u"", r)) return FALSE;
  if (r.leaf.empty()) { SetLastError(ERROR_ACCESS_DENIED); return FALSE; }
  platform::detail::CFd folder(platform::detail::OpenParent(r));
  if (!folder || faults::ShouldFail(faults::Kind::kRemove, r.leaf) ||
      ::unlinkat(folder.Get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) {
    platform::detail::SetErrno();
    return FALSE;
  }
  return TRUE;
}

// Needs no right to read the file, as O_PATH only looks it up; CopyFileW uses it as its test for
// existence.
DWORD GetFileAttributesW(LPCWSTR path) {
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(path ? path : u"", r)) return INVALID_FILE_ATTRIBUTES;
  platform::detail::CFd fd(platform::detail::OpenBeneath(r.root.Get(), r.rel, O_PATH));
  struct stat st;
  if (!fd || ::fstat(fd.Get(), &st) != 0) { platform::detail::SetErrno(); return INVALID_FILE_ATTRIBUTES; }
  return AttributesOf(st);
}

// Reads, filters and sorts the whole folder at once. For "\Data\*.*" the folder is "\Data" and the
// pattern "*.*"; wildcards work in the last part only.
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::u16string_view p(pattern ? pattern : u"");
  size_t cut = p.find_last_of(u"\\/");
  std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : p.substr(0, cut);
  std::u16string_view last = cut == std::u16string_view::npos ? p : p.substr(cut + 1);
  if (last.empty()) { SetLastError(ERROR_FILE_NOT_FOUND); return INVALID_HANDLE_VALUE; }
  if (last.find(u'\0') != std::u16string_view::npos) { SetLastError(ERROR_INVALID_NAME); return INVALID_HANDLE_VALUE; }
  platform::detail::ResolvedPath r;
  if (!platform::detail::Resolve(folder, r)) return INVALID_HANDLE_VALUE;
  const bool fail = faults::ShouldFail(faults::Kind::kFolderList);
  platform::detail::CFolderNames names(fail ? -1 : platform::detail::OpenBeneath(r.root.Get(), r.rel, O_RDONLY | O_DIRECTORY));
  if (!names.IsOpen()) {
    // Set again right before SetErrno reads it, so that the injected error is reported whatever
    // ran since ShouldFail.
    if (fail) errno = faults::ErrnoOf(faults::Kind::kFolderList);
    platform::detail::SetErrno();
    // Other failures to open the folder count as a missing path; EXDEV, ELOOP and an injected
    // fault keep the error SetErrno chose.
    if (!fail && errno != EXDEV && errno != ELOOP) SetLastError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  auto h = std::make_unique<FindHandle>();
  platform::detail::CFolderRead keeping(names);
  while (const char* found = names.Next()) {
    // Noted before the filters below, so it gets every name read, temporary and unmatched ones
    // too.
    keeping.Note(found);
    if (platform::detail::IsTempName(found)) continue;  // a save in progress, or one cut short
    CString name = platform::FromUtf8(found);
    if (!platform::WildcardMatch(last, name.view())) continue;
    WIN32_FIND_DATAW entry;
    // An entry that vanished since its name was read is left out as well.
    if (FillFindData(r, names.Fd(), found, name, &entry)) h->entries.push_back({name, entry});
  }
  keeping.Finish();
  // The host lists a folder in no set order; sorting makes the result repeatable.
  std::sort(h->entries.begin(), h->entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name.str() < b.name.str(); });
  if (h->entries.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  *data = h->entries[0].data;
  h->next = 1;
  // Ownership passes to the caller here; on the earlier returns the unique_ptr frees the listing.
  return h.release();
}

// Copies out the next stored entry without touching the disk. At the end it leaves *data alone and
// the handle open, so FindClose is still due.
BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != platform::detail::HandleKind::kFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* h = static_cast<FindHandle*>(find);
  if (h->next >= h->entries.size()) { SetLastError(ERROR_NO_MORE_FILES); return FALSE; }
  *data = h->entries[h->next].data;
  ++h->next;
  return TRUE;
}
BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != platform::detail::HandleKind::kFind) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<FindHandle*>(find);
  return TRUE;
}

DWORD GetModuleFileNameW(void* /*module*/, LPWSTR buffer, DWORD size) {
  const CString& p = platform::GetProgramPath();
  if (!buffer || size == 0) return 0;
  // One unit is kept for the terminator: a path of 10 units and a size of 5 copy 4 and return 4.
  // The test for size 0 above keeps size - 1 from wrapping.
  DWORD n = std::min<DWORD>(static_cast<DWORD>(p.GetLength()), size - 1);
  std::memcpy(buffer, p.GetString(), n * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}

