// Files: a handle owner, lines of the program's 8-bit text files, path and
// folder helpers. Failures are reported by the result only; nothing is shown.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/types.h"

// Owner of one open file; the destructor closes it.
class CRawFile {
 public:
  CRawFile() = default;
  ~CRawFile() { Close(); }
  CRawFile(const CRawFile&) = delete;
  CRawFile& operator=(const CRawFile&) = delete;

  // Opens the file with exactly these arguments (CreateFileW) and keeps the
  // path; true when a handle was obtained. A file still open is closed first.
  bool Open(const CString& path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security, DWORD creation,
            DWORD flags = FILE_ATTRIBUTE_NORMAL, HANDLE templateFile = nullptr);
  // True when an open handle was closed successfully; false when none was open.
  bool Close();

  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE GetHandle() const { return handle_; }
  const CString& GetPath() const { return path_; }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
  CString path_;
};

// The longest line ReadLineA delivers, in bytes (without its line end).
constexpr int kMaxTextLineLength = 65536;

// Reads one line into `line`: bytes up to and including a line feed, or up to
// the end of the file; then trailing control characters (bytes below 32:
// carriage return, line feed, ...) are dropped, while bytes of 0x80 and above
// are kept. The length, when asked for, is the line's length. True when the
// line ended with a line feed; a last line without one is delivered with its
// length but false, as is an empty read at the end of the file or after a
// failed read. An invalid handle gives an empty line and false.
// A line longer than kMaxTextLineLength is read to its end but not kept: it
// comes back empty, with `tooLong` (when given) set, so that no line of a
// file takes more memory than that.
bool ReadLineA(HANDLE file, std::string& line, int* length = nullptr, bool* tooLong = nullptr);
// ReadLineA, the line widened byte for byte (as AnsiToWide).
bool ReadLineW(HANDLE file, CString& line, int* length = nullptr, bool* tooLong = nullptr);

// Writes the text narrowed to the low byte of each character, followed by a
// carriage return and a line feed, with one write; any length is written
// whole. False on an invalid handle or a failed or short write.
bool WriteTextLine(HANDLE file, const char16_t* text);

// True when FindFirstFileW finds anything for the path: a file, a folder, or
// with wildcards any match.
bool FileExists(const char16_t* path);
// The size of the file FindFirstFileW finds for the path; 0 when none.
std::uint64_t FileSizeOnDisk(const char16_t* path);

// True when the device path is the folder or lies below it, case aside; "/"
// in the folder counts as "\". No folder, or the whole device, holds nothing.
bool IsPathInside(const CString& path, CString folder);

// folder + "\" + name, without doubling a "\" that ends the folder; an empty
// folder gives "\" + name.
void JoinPath(CString& out, const char16_t* folder, const char16_t* name);
CString JoinPath(const char16_t* folder, const char16_t* name);

// The path without its file name's extension ("\\Logs.2012\\field.vgp" gives
// "\\Logs.2012\\field"; a dot in a folder name is not an extension).
CString PathWithoutExtension(const CString& path);

// Deletes the folder's files and, recursively, its subfolders, then the folder
// itself. True only when the folder existed and is gone at the end; a file or
// subfolder that could not be deleted makes it false (the rest is still
// deleted). Links to folders are never followed.
bool DeleteFolderTree(const char16_t* folder);
