#include "foundation/text/file_utils.h"

#include <sys/stat.h>

#include <cstring>

bool CRawFile::Open(const CString& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
                    DWORD flags, HANDLE templateFile) {
  Close();
  path_ = path;
  handle_ = CreateFileW(path_, access, share, security, creation, flags, templateFile);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool CRawFile::Close() {
  if (handle_ == INVALID_HANDLE_VALUE) return false;
  const BOOL closed = CloseHandle(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  return closed != FALSE;
}

namespace {

bool IsValidHandle(HANDLE file) { return file != nullptr && file != INVALID_HANDLE_VALUE; }

// Reads up to `want` bytes; when a line feed is among them, keeps the bytes up
// to it and moves the file position back to just after it. Returns the bytes
// kept; `sawLineFeed` tells whether the last kept byte is a line feed, `ok`
// whether the read succeeded.
size_t ReadChunk(HANDLE file, char* buf, DWORD want, bool& sawLineFeed, bool& ok) {
  DWORD got = 0;
  ok = ReadFile(file, buf, want, &got, nullptr) != FALSE;
  sawLineFeed = false;
  const void* lf = std::memchr(buf, '\n', got);
  if (!lf) return got;
  const size_t keep = static_cast<size_t>(static_cast<const char*>(lf) - buf) + 1;
  if (keep < got) {
    LONG high = -1;
    SetFilePointer(file, -static_cast<LONG>(got - keep), &high, FILE_CURRENT);
  }
  sawLineFeed = true;
  return keep;
}

}  // namespace

bool ReadLineA(HANDLE file, std::string& line, int* length, bool* tooLong) {
  line.clear();
  bool delivered = false;
  bool overflow = false;
  if (IsValidHandle(file)) {
    // Read ahead in blocks where the position can be moved back after the
    // line feed; elsewhere byte by byte, so the next read starts at the next line.
    LONG high = 0;
    SetLastError(ERROR_SUCCESS);
    const bool seekable =
        SetFilePointer(file, 0, &high, FILE_CURRENT) != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
    char buf[512];
    const DWORD want = seekable ? static_cast<DWORD>(sizeof buf) : 1;
    for (;;) {
      bool sawLineFeed = false, ok = false;
      const size_t got = ReadChunk(file, buf, want, sawLineFeed, ok);
      // Room for the line and its carriage return and line feed; beyond that
      // the rest of the line is only skipped.
      if (!overflow && line.size() + got > static_cast<size_t>(kMaxTextLineLength) + 2) {
        overflow = true;
        line.clear();
        line.shrink_to_fit();
      }
      if (!overflow) line.append(buf, got);
      if (sawLineFeed) {
        delivered = true;
        break;
      }
      if (!ok || got < want) break;  // failed read, or the end of the file
    }
  }
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 32) line.pop_back();
  if (line.size() > static_cast<size_t>(kMaxTextLineLength)) {
    overflow = true;
    line.clear();
  }
  if (tooLong) *tooLong = overflow;
  if (length) *length = static_cast<int>(line.size());
  return delivered;
}

bool ReadLineW(HANDLE file, CString& line, int* length, bool* tooLong) {
  std::string bytes;
  const bool result = ReadLineA(file, bytes, length, tooLong);
  std::u16string& out = line.str();
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
  return result;
}

bool WriteTextLine(HANDLE file, const char16_t* text) {
  if (!IsValidHandle(file)) return false;
  std::string bytes;
  if (text) {
    for (const char16_t* p = text; *p; ++p) bytes += static_cast<char>(*p & 0xff);
  }
  bytes += "\r\n";
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  return ok != FALSE && written == bytes.size();
}

bool FileExists(const char16_t* path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path ? path : u"", &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

std::uint64_t FileSizeOnDisk(const char16_t* path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(path ? path : u"", &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsPathInside(const CString& path, CString folder) {
  folder.Replace(u'/', u'\\');
  while (folder.GetLength() > 1 && folder[folder.GetLength() - 1] == u'\\') folder = folder.Left(folder.GetLength() - 1);
  if (folder.GetLength() < 2 || folder[0] != u'\\') return false;
  if (path.GetLength() < folder.GetLength() || path.Left(folder.GetLength()).CompareNoCase(folder) != 0) return false;
  return path.GetLength() == folder.GetLength() || path[folder.GetLength()] == u'\\';
}

void JoinPath(CString& out, const char16_t* folder, const char16_t* name) {
  CString joined(folder ? folder : u"");
  if (joined.IsEmpty() || joined[joined.GetLength() - 1] != u'\\') joined += u'\\';
  joined += name;
  out = joined;
}

CString JoinPath(const char16_t* folder, const char16_t* name) {
  CString out;
  JoinPath(out, folder, name);
  return out;
}

CString PathWithoutExtension(const CString& path) {
  const int dot = path.ReverseFind(u'.');
  return dot > path.ReverseFind(u'\\') ? path.Left(dot) : path;
}

namespace {

// A link on the host (the device has none): never followed, never deleted
// through.
bool IsHostLink(const CString& devicePath) {
  const std::string host = platform::DeviceToHostPath(devicePath.view());
  struct stat st;
  return !host.empty() && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool IsFolder(const CString& path) {
  const DWORD attributes = GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

bool DeleteFolderTree(const char16_t* folder) {
  const CString path(folder ? folder : u"");
  if (path.IsEmpty() || !IsFolder(path) || IsHostLink(path)) return false;
  bool result = true;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(JoinPath(path, u"*.*"), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const CString name(data.cFileName);
      if (name == u"." || name == u"..") continue;
      const CString child = JoinPath(path, name);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !IsHostLink(child)) {
        if (!DeleteFolderTree(child)) result = false;
      } else if (!DeleteFileW(child)) {
        result = false;
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  if (!RemoveDirectoryW(path)) result = false;
  return result;
}
