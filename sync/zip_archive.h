// Zip archives (local headers, central directory, end record) with zlib doing
// the raw deflate and inflate and the CRC-32.
//
// The program does two things with an archive: create it anew and add files
// to it (upload packages), or open an existing one and extract every entry
// (received packages, ".vlz" link packages, the language archive). Entries
// are written deflated, without time stamps and without data descriptors.
//
// Extraction never writes outside its target folder: names that are absolute,
// begin with a separator, hold a ".." component or a NUL byte, or lead
// through a symbolic link are refused. Each entry's data is checked against
// its sizes and CRC-32 and written through a temporary file, so a damaged
// entry fails and leaves an existing file as it was. ExtractAll puts the
// entries' files in place together (platform::CAtomicFileBatch): each is
// wholly old or new after a power cut, and the call returns once all are
// synced. Before anything is
// written the whole archive is checked: entries whose data overlap each other
// or the directory, a total size above the extraction limit (the registry
// value "MaxPackageMB" of the program's "Sync" key, in megabytes; 1024 when
// unset), or more than 10,000 entries refuse the whole archive.
//
// Entry names with characters beyond ASCII are written in UTF-8 with the
// UTF-8 flag (general-purpose bit 11) and marked as made on NTFS; names read
// without that flag are taken in the device's 8-bit code page. An entry holds less than 4 GiB: a larger
// source file is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/types.h"

// One entry: the central-directory record as read or written.
struct CZipEntry {
  std::uint16_t versionMadeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 8;
  std::uint16_t modTime = 0;
  std::uint16_t modDate = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::uint16_t nameLength = 0;  // as stored (a NUL inside makes it longer than name)
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
  std::string name;     // 8-bit, "\" as separator; a trailing "\" is a folder
  std::string comment;  // 8-bit
  bool localHeaderStale = false;
};

class CZipArchive {
 public:
  CZipArchive() = default;
  ~CZipArchive();
  CZipArchive(const CZipArchive&) = delete;
  CZipArchive& operator=(const CZipArchive&) = delete;

  // disposition: CREATE_ALWAYS builds a new archive (the file is emptied),
  // OPEN_EXISTING reads one. False (and closed) when the file cannot be
  // opened or holds no consistent directory.
  bool Open(const char16_t* path, DWORD disposition);
  // Adds every file that basefolder\relativePattern matches, recursing into
  // folders whose names do not begin with "."; names come from the template
  // (the relative pattern when none) with the last component replaced.
  bool AddFolderTree(const char16_t* baseFolder, const char16_t* relativePattern, const char16_t* nameTemplate,
                     int level, int memLevel);
  // Adds one file as a new deflated entry; false when the source cannot be
  // read whole or the archive cannot be written.
  bool AddFile(const char16_t* sourcePath, const char16_t* nameInArchive, int level, int memLevel);
  // Extracts every entry below the folder; true only when all succeeded (a
  // failed entry does not stop the others).
  // `failed`, when given, receives the number of entries not extracted (all
  // of them when the archive as a whole was refused).
  bool ExtractAll(const char16_t* folder, bool overwrite, int* failed = nullptr);
  bool ExtractEntry(const CZipEntry& entry, const char16_t* targetPath, bool overwrite);
  // Writes the directory when the archive changed and closes the file; false
  // when that write failed. On a closed archive it only drops the comment.
  bool Close();

  bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
  const std::vector<CZipEntry>& Entries() const { return entries_; }
  const std::string& Comment() const { return comment_; }
  // Why the last AddFile or ExtractAll failed as a whole ("" when it did not).
  const CString& ErrorText() const { return errorText_; }

  // The general-purpose flags written for a deflate level.
  static std::uint16_t FlagsForLevel(int level);
  // True when an 8-bit entry name may be extracted (see the file comment).
  static bool IsSafeEntryName(const CZipEntry& entry);
  // The entry's name as wide text: UTF-8 when the entry has the UTF-8 flag,
  // else the device's 8-bit code page.
  static CString EntryName(const CZipEntry& entry);
  // The most that ExtractAll writes for one archive, in bytes.
  static std::uint64_t ExtractLimit();
  // The most entries an archive may hold to be extracted.
  static constexpr size_t kMaxEntries = 10000;
  static constexpr std::uint16_t kUtf8Flag = 0x0800;
  static constexpr const char16_t* kExtractLimitKey = u"Sync";
  static constexpr const char16_t* kExtractLimitValue = u"MaxPackageMB";
  // The last error of a source file too large for an entry (the system's
  // ERROR_FILE_TOO_LARGE).
  static constexpr DWORD kErrorFileTooLarge = ERROR_FILE_TOO_LARGE;

 private:
  static constexpr std::uint32_t kUnset = 0xFFFFFFFFu;
  static constexpr size_t kBufferSize = 16384;
  static constexpr size_t kChunk = 4096;

  bool ReadDirectory();
  bool ReadAt(std::uint32_t offset, void* data, DWORD size);
  bool WriteAt(std::uint32_t offset, const void* data, DWORD size);
  bool WriteHere(const void* data, DWORD size);
  bool ReadHere(void* data, DWORD size);
  std::uint32_t FileSize() const;
  bool WriteLocalHeader(const CZipEntry& entry);
  // Reads the entry's local header; true, with the offset of the entry's
  // data, when it agrees with the central record.
  bool ReadLocalHeader(const CZipEntry& entry, std::uint64_t& dataStart);
  // True when the entries' data lie apart within the archive and their total
  // size is within the extraction limit.
  bool CheckLayout();
  // Extracts one entry; with a batch its file waits there to be put in place
  // with the others.
  bool ExtractEntryInto(const CZipEntry& entry, const char16_t* targetPath, bool overwrite,
                        platform::CAtomicFileBatch* batch);
  // Writes the entry's data, checked against its sizes and CRC-32, to `out`.
  bool WriteEntryData(const CZipEntry& entry, std::uint64_t dataStart, platform::CAtomicFile& out);
  // Cuts the file back to where an entry that could not be added began.
  void DropPartialEntry(std::uint32_t offset);
  bool WriteDirectory();
  void FreeBuffer();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  CString path_;
  std::vector<CZipEntry> entries_;
  std::uint32_t directoryOffset_ = kUnset;
  std::string comment_;
  std::vector<unsigned char> buffer_;
  bool writeFailed_ = false;
  CString errorText_;
};
