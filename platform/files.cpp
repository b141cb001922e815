#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

thread_local DWORD t_lastError = 0;

enum class HandleKind : uint32_t { kFile = 0x46494c45, kFind = 0x46494e44 };

struct FileHandle {
  HandleKind kind = HandleKind::kFile;
  int fd = -1;
};

struct FindEntry {
  std::string hostPath;
  CString name;
};

struct FindHandle {
  HandleKind kind = HandleKind::kFind;
  std::vector<FindEntry> entries;
  size_t next = 0;
};

std::string g_deviceRoot;
CString g_programPath(u"\\Program Files\\Plotmark\\Plotmark.exe");

DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_NAME;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
  }
}

void SetErrno() { t_lastError = ErrnoToError(errno); }

FileHandle* AsFile(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FileHandle*>(h);
  return f->kind == HandleKind::kFile ? f : nullptr;
}

std::vector<std::u16string> SplitDevicePath(std::u16string_view path, bool& escapes) {
  std::vector<std::u16string> parts;
  escapes = false;
  std::u16string cur;
  auto flush = [&]() {
    if (cur.empty() || cur == u".") {
    } else if (cur == u"..") {
      escapes = true;
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') flush();
    else cur += c;
  }
  flush();
  return parts;
}

bool IsDir(const std::string& host) {
  struct stat st;
  return stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Finds an entry of a host folder whose name equals the wanted name ignoring case.
bool FindNoCase(const std::string& folder, const std::string& wantedUtf8, std::string& found) {
  DIR* d = opendir(folder.c_str());
  if (!d) return false;
  CString wanted = platform::FromUtf8(wantedUtf8);
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (platform::EqualsNoCase(platform::FromUtf8(e->d_name).view(), wanted.view())) {
      found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

void SetDeviceRoot(const std::string& hostFolder) {
  g_deviceRoot = hostFolder;
  while (g_deviceRoot.size() > 1 && g_deviceRoot.back() == '/') g_deviceRoot.pop_back();
}

const std::string& GetDeviceRoot() {
  if (g_deviceRoot.empty()) {
    const char* env = std::getenv("PLOTMARK_ROOT");
    if (env && *env) {
      SetDeviceRoot(env);
    } else {
      const char* home = std::getenv("HOME");
      SetDeviceRoot(std::string(home && *home ? home : ".") + "/.plotmark/device");
    }
  }
  return g_deviceRoot;
}

void SetProgramPath(const CString& devicePath) { g_programPath = devicePath; }
const CString& GetProgramPath() { return g_programPath; }

std::string DeviceToHostPath(std::u16string_view devicePath) {
  bool escapes = false;
  auto parts = SplitDevicePath(devicePath, escapes);
  if (escapes) return std::string();
  std::string host = GetDeviceRoot();
  bool exists = true;
  for (const auto& p : parts) {
    std::string name = ToUtf8(p);
    if (exists) {
      std::string candidate = host + "/" + name;
      struct stat st;
      if (lstat(candidate.c_str(), &st) == 0) {
        host = candidate;
        continue;
      }
      std::string found;
      if (FindNoCase(host, name, found)) {
        host += "/" + found;
        continue;
      }
      exists = false;
    }
    host += "/" + name;
  }
  return host;
}

CString HostToDevicePath(const std::string& hostPath) {
  const std::string& root = GetDeviceRoot();
  if (hostPath.compare(0, root.size(), root) != 0) return CString();
  std::string rest = hostPath.substr(root.size());
  if (!rest.empty() && rest[0] != '/') return CString();
  if (rest.empty()) return CString(u'\\');
  CString dev = FromUtf8(rest);
  dev.Replace(u'/', u'\\');
  return dev;
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || ToLowerChar(pattern[p]) == ToLowerChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // "name.*" also matches "name" without an extension, as on the device.
  if (p + 2 == pattern.size() && pattern[p] == u'.' && pattern[p + 1] == u'*') return true;
  return p == pattern.size();
}

bool ReadWholeFile(const CString& devicePath, std::string& out) {
  std::string host = DeviceToHostPath(devicePath.view());
  if (host.empty()) { t_lastError = ERROR_INVALID_NAME; return false; }
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) { SetErrno(); return false; }
  out.clear();
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

CAtomicFile::~CAtomicFile() { Abandon(); }

bool CAtomicFile::Open(const CString& devicePath) {
  Abandon();
  target_ = DeviceToHostPath(devicePath.view());
  if (target_.empty()) { t_lastError = ERROR_INVALID_NAME; return false; }
  temp_ = target_ + ".tmp-XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    temp_.clear();
    return false;
  }
  ::fchmod(fd_, 0644);
  failed_ = false;
  return true;
}

bool CAtomicFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      error_ = t_lastError;
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CAtomicFile::Commit() {
  if (fd_ < 0) { t_lastError = ERROR_INVALID_HANDLE; return false; }
  if (failed_) {
    Abandon();
    t_lastError = error_;
    return false;
  }
  if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
    SetErrno();
    DWORD e = t_lastError;
    fd_ = -1;
    ::unlink(temp_.c_str());
    temp_.clear();
    t_lastError = e;
    return false;
  }
  fd_ = -1;
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    SetErrno();
    DWORD e = t_lastError;
    ::unlink(temp_.c_str());
    temp_.clear();
    t_lastError = e;
    return false;
  }
  temp_.clear();
  std::string dir = target_.substr(0, target_.rfind('/'));
  int dfd = ::open(dir.empty() ? "/" : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

void CAtomicFile::Abandon() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    temp_.clear();
  }
}

bool WriteFileAtomically(const CString& devicePath, const void* data, size_t size) {
  CAtomicFile f;
  return f.Open(devicePath) && f.Write(data, size) && f.Commit();
}

}  // namespace platform

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD /*share*/, SECURITY_ATTRIBUTES* /*security*/, DWORD creation,
                   DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (!path) { t_lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE; }
  std::string host = platform::DeviceToHostPath(path);
  if (host.empty()) { t_lastError = ERROR_INVALID_NAME; return INVALID_HANDLE_VALUE; }
  int flags = O_CLOEXEC;
  bool r = access & GENERIC_READ, w = access & GENERIC_WRITE;
  flags |= (r && w) ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: t_lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  if (IsDir(host)) { t_lastError = ERROR_ACCESS_DENIED; return INVALID_HANDLE_VALUE; }
  bool existed = ::access(host.c_str(), F_OK) == 0;
  int fd = ::open(host.c_str(), flags, 0644);
  if (fd < 0) {
    SetErrno();
    if (errno == EEXIST) t_lastError = ERROR_FILE_EXISTS;
    if (errno == ENOENT && creation != OPEN_EXISTING && creation != TRUNCATE_EXISTING) t_lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new FileHandle;
  h->fd = fd;
  // As on the device: CREATE_ALWAYS and OPEN_ALWAYS report an existing file.
  t_lastError = (existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS : 0;
  return h;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  if (read) *read = 0;
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  size_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < toRead) {
    ssize_t n = ::read(f->fd, p + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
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
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  size_t total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (total < toWrite) {
    ssize_t n = ::write(f->fd, p + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      if (written) *written = static_cast<DWORD>(total);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(total);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (FileHandle* f = AsFile(handle)) {
    int rc = ::close(f->fd);
    delete f;
    if (rc != 0) { SetErrno(); return FALSE; }
    return TRUE;
  }
  t_lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  if (::fsync(f->fd) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return INVALID_SET_FILE_POINTER; }
  int64_t d = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)) : distance;
  int whence = method == FILE_CURRENT ? SEEK_CUR : (method == FILE_END ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(f->fd, d, whence);
  if (r < 0) { SetErrno(); t_lastError = ERROR_INVALID_PARAMETER; return INVALID_SET_FILE_POINTER; }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(r >> 32);
  t_lastError = 0;
  return static_cast<DWORD>(r);
}

BOOL SetEndOfFile(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return INVALID_FILE_SIZE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { SetErrno(); return INVALID_FILE_SIZE; }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

namespace {
FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

void FillFindData(const std::string& host, const CString& name, WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  struct stat st;
  if (::stat(host.c_str(), &st) == 0) {
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (!(st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
  }
  int n = std::min(name.GetLength(), MAX_PATH - 1);
  std::memcpy(data->cFileName, name.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
  data->cFileName[n] = 0;
}
}  // namespace

BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { SetErrno(); return FALSE; }
  if (created) *created = ToFileTime(st.st_ctim);
  if (accessed) *accessed = ToFileTime(st.st_atim);
  if (written) *written = ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  std::string host = platform::DeviceToHostPath(path ? path : u"");
  if (host.empty()) { t_lastError = ERROR_INVALID_NAME; return FALSE; }
  if (IsDir(host)) { t_lastError = ERROR_ACCESS_DENIED; return FALSE; }
  if (::unlink(host.c_str()) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  std::string a = platform::DeviceToHostPath(from ? from : u"");
  std::string b = platform::DeviceToHostPath(to ? to : u"");
  if (a.empty() || b.empty()) { t_lastError = ERROR_INVALID_NAME; return FALSE; }
  struct stat st;
  if (::lstat(a.c_str(), &st) != 0) { SetErrno(); return FALSE; }
  // A rename that only changes the case of the name maps to the same host file.
  bool sameFile = a == b;
  if (!sameFile && ::lstat(b.c_str(), &st) == 0 && !(flags & MOVEFILE_REPLACE_EXISTING)) {
    t_lastError = ERROR_ALREADY_EXISTS;
    return FALSE;
  }
  if (sameFile) {
    // Only the case of the name changes: give the host file the new spelling.
    std::u16string_view target(to);
    size_t cut = target.find_last_of(u"\\/");
    std::string wanted = b.substr(0, b.rfind('/') + 1) +
                         platform::ToUtf8(cut == std::u16string_view::npos ? target : target.substr(cut + 1));
    if (wanted != a && ::rename(a.c_str(), wanted.c_str()) != 0) { SetErrno(); return FALSE; }
    return TRUE;
  }
  if (::rename(a.c_str(), b.c_str()) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string data;
  if (!platform::ReadWholeFile(CString(from), data)) return FALSE;
  if (failIfExists && GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) { t_lastError = ERROR_FILE_EXISTS; return FALSE; }
  return platform::WriteFileAtomically(CString(to), data.data(), data.size()) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* /*security*/) {
  std::string host = platform::DeviceToHostPath(path ? path : u"");
  if (host.empty()) { t_lastError = ERROR_INVALID_NAME; return FALSE; }
  if (::mkdir(host.c_str(), 0755) != 0) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  std::string host = platform::DeviceToHostPath(path ? path : u"");
  if (host.empty() || host == platform::GetDeviceRoot()) { t_lastError = ERROR_ACCESS_DENIED; return FALSE; }
  if (::rmdir(host.c_str()) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host = platform::DeviceToHostPath(path ? path : u"");
  if (host.empty()) { t_lastError = ERROR_INVALID_NAME; return INVALID_FILE_ATTRIBUTES; }
  struct stat st;
  if (::stat(host.c_str(), &st) != 0) { SetErrno(); return INVALID_FILE_ATTRIBUTES; }
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::u16string_view p(pattern ? pattern : u"");
  size_t cut = p.find_last_of(u"\\/");
  std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : p.substr(0, cut);
  std::u16string_view last = cut == std::u16string_view::npos ? p : p.substr(cut + 1);
  if (last.empty()) { t_lastError = ERROR_FILE_NOT_FOUND; return INVALID_HANDLE_VALUE; }
  std::string hostFolder = platform::DeviceToHostPath(folder);
  if (hostFolder.empty()) { t_lastError = ERROR_INVALID_NAME; return INVALID_HANDLE_VALUE; }
  auto* h = new FindHandle;
  DIR* d = opendir(hostFolder.c_str());
  if (!d) {
    SetErrno();
    t_lastError = ERROR_PATH_NOT_FOUND;
    delete h;
    return INVALID_HANDLE_VALUE;
  }
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    CString name = platform::FromUtf8(e->d_name);
    if (name.Find(u".tmp-") >= 0 && name.GetLength() > 11 && name.Mid(name.GetLength() - 11, 5) == u".tmp-") continue;
    if (platform::WildcardMatch(last, name.view())) h->entries.push_back({hostFolder + "/" + e->d_name, name});
  }
  closedir(d);
  std::sort(h->entries.begin(), h->entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name.str() < b.name.str(); });
  if (h->entries.empty()) {
    delete h;
    t_lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  FillFindData(h->entries[0].hostPath, h->entries[0].name, data);
  h->next = 1;
  return h;
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != HandleKind::kFind) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  auto* h = static_cast<FindHandle*>(find);
  if (h->next >= h->entries.size()) { t_lastError = ERROR_NO_MORE_FILES; return FALSE; }
  FillFindData(h->entries[h->next].hostPath, h->entries[h->next].name, data);
  ++h->next;
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != HandleKind::kFind) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  delete static_cast<FindHandle*>(find);
  return TRUE;
}

DWORD GetModuleFileNameW(void* /*module*/, LPWSTR buffer, DWORD size) {
  const CString& p = platform::GetProgramPath();
  if (!buffer || size == 0) return 0;
  DWORD n = std::min<DWORD>(static_cast<DWORD>(p.GetLength()), size - 1);
  std::memcpy(buffer, p.GetString(), n * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}
