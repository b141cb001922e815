/*
 * Reads, extends and unpacks zip archives held in one open file. Open loads the central directory
 * into entries_, AddFile writes new data over the old directory on disk, and Close writes the
 * directory back from entries_ if it is missing or a local header is stale. directoryOffset_
 * carries that state: kUnset means that the file has no valid directory at the moment. Extraction
 * first checks the layout of the whole archive, then writes each entry through an atomic file that
 * is abandoned if size or CRC disagree. Names use backslashes in memory and slashes on disk.
 */
#include "sync/zip_archive.h"

#include <algorithm>
#include <cstring>

#include "foundation/settings/registry_keys.h"
#include "foundation/settings/settings_store.h"
#include "foundation/text/file_utils.h"
#include "sync/sync_files.h"

namespace {

// Signatures are compared as little-endian numbers: the bytes 50 4B 03 04 read through Get32 give
// 0x04034B50.
constexpr std::uint32_t kLocalSignature = 0x04034B50u;
constexpr std::uint32_t kCentralSignature = 0x02014B50u;
constexpr std::uint32_t kEndSignature = 0x06054B50u;
// These sizes cover only the fixed part of each record; names, extra fields and comments follow
// it.
constexpr DWORD kLocalHeaderSize = 30;
constexpr DWORD kCentralHeaderSize = 46;
constexpr DWORD kEndRecordSize = 22;
// The comment's length is a 16-bit field, so the end record cannot start further than this before
// the last place it fits.
constexpr std::uint32_t kMaxCommentSearch = 65535;
// Counts the terminating NUL, so the longest path accepted is 259 characters.
constexpr int kMaxPath = 260;

// The numbers are put together byte by byte, so neither the alignment of the buffer nor the byte
// order of the machine matters.
std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Replaces one character by one, so the length stays the same and e.name.size() is right for the
// header's name length.
std::string ToDiskName(const std::string& name) {
  std::string out = name;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr DWORD kDefaultExtractLimitMB = 1024;

// The 8-bit name of an entry: ASCII as it is, any other name in UTF-8, which
// the UTF-8 flag then marks.
std::string NarrowName(const char16_t* name, bool& utf8) {
  // A null name is treated as an empty one.
  std::u16string_view text(name ? name : u"");
  utf8 = std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0x80; });
  return utf8 ? platform::ToUtf8(text) : platform::WideToAnsiCodePage(text);
}

void FillCentral(unsigned char* h, const CZipEntry& e) {
  Put32(h + 0, kCentralSignature);
  Put16(h + 4, e.versionMadeBy);
  Put16(h + 6, e.versionNeeded);
  Put16(h + 8, e.flags);
  Put16(h + 10, e.method);
  Put16(h + 12, e.modTime);
  Put16(h + 14, e.modDate);
  Put32(h + 16, e.crc);
  Put32(h + 20, e.compressedSize);
  Put32(h + 24, e.uncompressedSize);
  Put16(h + 28, static_cast<std::uint16_t>(e.name.size()));
  // The extra field length is zero because ReadDirectory steps over extra fields without keeping
  // them, and WriteDirectory writes none.
  Put16(h + 30, 0);
  Put16(h + 32, static_cast<std::uint16_t>(e.comment.size()));
  Put16(h + 34, 0);
  Put16(h + 36, e.internalAttributes);
  Put32(h + 38, e.externalAttributes);
  Put32(h + 42, e.localHeaderOffset);
}

// Owner of a source file opened for reading.
struct SourceFile {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~SourceFile() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

CZipArchive::~CZipArchive() { Close(); }

std::uint16_t CZipArchive::FlagsForLevel(int level) {
  switch (level) {
    case 8:
    case 9: return 2;
    case 1: return 4;
    case 2: return 6;
    default: return 0;
  }
}

// Finishes any archive still open, then opens the file with no sharing, so no one else can open it
// meanwhile. An empty file counts as a new archive; any other needs a readable directory.
bool CZipArchive::Open(const char16_t* path, DWORD disposition) {
  Close();
  file_ = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return false;
  path_ = path;
  entries_.clear();
  comment_.clear();
  writeFailed_ = false;
  directoryOffset_ = kUnset;
  // The handle is closed directly and not through Close(): with directoryOffset_ still unset,
  // Close would write a directory into a file that may not be an archive at all.
  if (!ReadDirectory()) {
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    entries_.clear();
    comment_.clear();
    path_.Empty();
    return false;
  }
  return true;
}

// Returns kUnset both when the size cannot be read and when it does not fit 32 bits, so callers
// have one value to test.
std::uint32_t CZipArchive::FileSize() const {
  DWORD high = 0;
  DWORD low = GetFileSize(file_, &high);
  if (low == INVALID_FILE_SIZE || high != 0) return kUnset;
  return low;
}

bool CZipArchive::ReadAt(std::uint32_t offset, void* data, DWORD size) {
  LONG high = 0;
  // The returned low half may equal INVALID_SET_FILE_POINTER for a valid position, so the last
  // error decides whether the move failed.
  if (SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != 0)
    return false;
  return ReadHere(data, size);
}

// Continues at the current file position. A short read counts as a failure, so callers never work
// on a partly filled buffer.
bool CZipArchive::ReadHere(void* data, DWORD size) {
  DWORD read = 0;
  return ReadFile(file_, data, size, &read, nullptr) && read == size;
}

bool CZipArchive::WriteAt(std::uint32_t offset, const void* data, DWORD size) {
  LONG high = 0;
  if (SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != 0) {
    // The flag stays set until the archive is closed, so Close reports the failure even if the
    // caller ignored it here.
    writeFailed_ = true;
    return false;
  }
  return WriteHere(data, size);
}

bool CZipArchive::WriteHere(const void* data, DWORD size) {
  DWORD written = 0;
  // AddFile's drain may have nothing to write after a deflate call, and an empty comment ends up
  // here too.
  if (size == 0) return true;
  if (!WriteFile(file_, data, size, &written, nullptr) || written != size) {
    writeFailed_ = true;
    return false;
  }
  return true;
}

bool CZipArchive::ReadDirectory() {
  std::uint32_t size = FileSize();
  if (size == kUnset) return false;
  // directoryOffset_ stays unset here, so Close writes an end record even if no entry is added.
  if (size == 0) return true;  // a new, empty archive
  if (size < kEndRecordSize) return false;

  // The end record: right at the end, or further up behind a comment.
  std::uint32_t endPos = size - kEndRecordSize;
  unsigned char sig[4];
  bool found = ReadAt(endPos, sig, 4) && Get32(sig) == kEndSignature;
  if (!found) {
    std::uint32_t limit = endPos > kMaxCommentSearch ? endPos - kMaxCommentSearch : 0;
    // The three extra bytes let a signature that starts at endPos - 1 still be found; endPos
    // itself was tested above.
    std::uint32_t top = endPos + 3;  // exclusive end of the bytes still to search
    std::vector<unsigned char> block;
    while (!found && top > limit + 3) {
      // Searches backwards in blocks of up to 4096 bytes. For a file of 10000 bytes, endPos is
      // 9978 and top 9981, so the first block starts at 5885, the second at 1792 and the last at
      // 0.
      std::uint32_t start = top > limit + 4096 ? top - 4096 : limit;
      block.resize(top - start);
      if (!ReadAt(start, block.data(), static_cast<DWORD>(block.size()))) return false;
      for (size_t i = 0; i + 4 <= block.size(); ++i)
        if (Get32(&block[i]) == kEndSignature) {
          endPos = start + static_cast<std::uint32_t>(i);
          found = true;
          break;
        }
      if (start == limit) break;
      // The next block overlaps this one by three bytes, so a signature split across the border is
      // whole in one of them.
      top = start + 3;
    }
  }
  if (!found) return false;

  unsigned char end[kEndRecordSize];
  if (!ReadAt(endPos, end, kEndRecordSize)) return false;
  std::uint16_t disk = Get16(end + 4), directoryDisk = Get16(end + 6);
  std::uint16_t countHere = Get16(end + 8), countTotal = Get16(end + 10);
  std::uint32_t directorySize = Get32(end + 12), directoryOffset = Get32(end + 16);
  std::uint16_t commentLength = Get16(end + 20);
  // Archives split over several disks are not supported; the offsets are used as positions in this
  // one file.
  if (disk != 0 || directoryDisk != 0 || countHere != countTotal) return false;
  // Added in 64 bits, since two large 32-bit values could wrap around and pass the test.
  if (static_cast<std::uint64_t>(directoryOffset) + directorySize > endPos) return false;
  if (commentLength != 0) {
    comment_.resize(commentLength);
    // Relies on the file position: the comment follows the end record just read.
    if (!ReadHere(comment_.data(), commentLength)) return false;
  }

  directoryOffset_ = directoryOffset;
  std::uint32_t pos = directoryOffset;
  for (unsigned i = 0; i < countTotal; ++i) {
    entries_.emplace_back();
    CZipEntry& e = entries_.back();
    unsigned char h[kCentralHeaderSize];
    // Stops when the records run into the end record or a signature is missing, so a wrong count
    // cannot turn other data into entries. Open clears the entries gathered so far.
    if (pos >= endPos || !ReadAt(pos, h, kCentralHeaderSize) || Get32(h) != kCentralSignature) return false;
    e.versionMadeBy = Get16(h + 4);
    e.versionNeeded = Get16(h + 6);
    e.flags = Get16(h + 8);
    e.method = Get16(h + 10);
    e.modTime = Get16(h + 12);
    e.modDate = Get16(h + 14);
    e.crc = Get32(h + 16);
    e.compressedSize = Get32(h + 20);
    e.uncompressedSize = Get32(h + 24);
    e.nameLength = Get16(h + 28);
    std::uint16_t extraLength = Get16(h + 30), entryCommentLength = Get16(h + 32);
    e.internalAttributes = Get16(h + 36);
    e.externalAttributes = Get32(h + 38);
    e.localHeaderOffset = Get32(h + 42);
    // One entry that is neither stored (0) nor deflated (8) makes the whole archive unreadable,
    // not just that entry.
    if (e.method != 0 && e.method != 8) return false;
    std::string raw(e.nameLength, '\0');
    if (!ReadHere(raw.data(), e.nameLength)) return false;
    // The name ends at the first NUL while nameLength keeps the stored length; IsSafeEntryName
    // compares the two to refuse such names.
    e.name = raw.c_str();  // the NUL-terminated copy
    std::replace(e.name.begin(), e.name.end(), '/', '\\');
    e.comment.assign(entryCommentLength, '\0');
    // Steps over the extra field. A record at 1000 with an 8-byte name and neither extra field nor
    // comment puts the next one at 1000 + 46 + 8 = 1054.
    std::uint32_t commentPos = pos + kCentralHeaderSize + e.nameLength + extraLength;
    if (entryCommentLength && !ReadAt(commentPos, e.comment.data(), entryCommentLength)) return false;
    pos = commentPos + entryCommentLength;
  }
  return true;
}

// AddFile calls this twice for an entry: first to reserve the space, then to fill in the CRC and
// sizes. The name must not change in between, or the second header would run into the data.
bool CZipArchive::WriteLocalHeader(const CZipEntry& e) {
  unsigned char h[kLocalHeaderSize];
  Put32(h + 0, kLocalSignature);
  Put16(h + 4, e.versionNeeded);
  Put16(h + 6, e.flags);
  Put16(h + 8, e.method);
  Put16(h + 10, e.modTime);
  Put16(h + 12, e.modDate);
  Put32(h + 14, e.crc);
  Put32(h + 18, e.compressedSize);
  Put32(h + 22, e.uncompressedSize);
  Put16(h + 26, static_cast<std::uint16_t>(e.name.size()));
  Put16(h + 28, 0);
  std::string disk = ToDiskName(e.name);
  return WriteAt(e.localHeaderOffset, h, kLocalHeaderSize) &&
         WriteHere(disk.data(), static_cast<DWORD>(disk.size()));
}

// Compresses a file into a new entry at the place where the directory stood, or at the end if
// there is none. Until Close writes the directory again, the list of entries exists only in
// memory. If writing the header or data fails, the file is cut back to where the entry began.
bool CZipArchive::AddFile(const char16_t* sourcePath, const char16_t* nameInArchive, int level, int memLevel) {
  if (!IsOpen()) return false;
  SourceFile source;
  source.h = CreateFileW(sourcePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (source.h == INVALID_HANDLE_VALUE) return false;
  errorText_.Empty();
  DWORD sizeHigh = 0;
  // INVALID_FILE_SIZE is also the low half of some valid sizes, so the last error has to confirm
  // the failure.
  if (GetFileSize(source.h, &sizeHigh) == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) return false;
  if (sizeHigh != 0) {
    errorText_.Format(u"%s is 4 GiB or larger; a zip entry holds less.", sourcePath);
    SetLastError(kErrorFileTooLarge);
    return false;
  }

  CZipEntry e;
  bool utf8 = false;
  e.name = NarrowName(nameInArchive, utf8);
  e.flags = static_cast<std::uint16_t>(FlagsForLevel(level) | (utf8 ? kUtf8Flag : 0));
  // Readers convert the names of entries made on MS-DOS (host 0) from the OEM
  // code page whatever the UTF-8 flag says; an entry with a UTF-8 name is
  // marked as made on NTFS (host 11), which keeps the same attributes.
  if (utf8) e.versionMadeBy = static_cast<std::uint16_t>((11 << 8) | 20);
  if (e.name.size() > 0xFFFF) return false;
  e.nameLength = static_cast<std::uint16_t>(e.name.size());
  e.localHeaderOffset = directoryOffset_ != kUnset ? directoryOffset_ : FileSize();
  if (e.localHeaderOffset == kUnset) return false;
  // The old directory is about to be overwritten. Marking it unset first makes Close write it
  // again even if this call fails.
  directoryOffset_ = kUnset;
  if (!WriteLocalHeader(e)) {
    DropPartialEntry(e.localHeaderOffset);
    return false;
  }

  if (buffer_.empty()) buffer_.resize(kBufferSize);
  z_stream z{};
  // Negative window bits select raw deflate data without the zlib header and trailer, as zip
  // entries hold it; the CRC is kept separately here.
  if (deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, memLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    DropPartialEntry(e.localHeaderOffset);
    return false;
  }
  e.crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  unsigned char chunk[kChunk];
  bool ok = true;
  bool tooLarge = false;
  auto drain = [&](int flush) {
    // Runs deflate until it has taken all input (or, finishing, until the
    // stream ends), writing the buffer out whenever it fills.
    for (;;) {
      z.next_out = buffer_.data();
      z.avail_out = static_cast<uInt>(buffer_.size());
      int r = deflate(&z, flush);
      // Z_BUF_ERROR is not a failure: it only means that this call could make no progress.
      if (r == Z_STREAM_ERROR) return false;
      DWORD produced = static_cast<DWORD>(buffer_.size() - z.avail_out);
      // Checked before the bytes are written and counted, so the 32-bit compressedSize cannot
      // wrap.
      if (static_cast<std::uint64_t>(e.compressedSize) + produced > 0xFFFFFFFFull) {
        tooLarge = true;
        return false;
      }
      if (!WriteHere(buffer_.data(), produced)) return false;
      e.compressedSize += produced;
      // A full output buffer may mean that deflate holds more, so without Z_FINISH the loop ends
      // only once the input is used up and room is left over.
      if (flush == Z_FINISH ? r == Z_STREAM_END : (z.avail_in == 0 && z.avail_out != 0)) return true;
    }
  };
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source.h, chunk, kChunk, &read, nullptr)) {
      ok = false;  // an unreadable source never becomes a shorter entry
      break;
    }
    if (read == 0) break;
    if (static_cast<std::uint64_t>(e.uncompressedSize) + read > 0xFFFFFFFFull) {
      ok = false;  // the source grew to 4 GiB while it was read
      tooLarge = true;
      break;
    }
    // The CRC covers the uncompressed bytes, as WriteEntryData checks it after inflating.
    e.crc = static_cast<std::uint32_t>(crc32(e.crc, chunk, read));
    e.uncompressedSize += read;
    z.next_in = chunk;
    z.avail_in = read;
    if (!drain(Z_NO_FLUSH)) {
      ok = false;
      break;
    }
  }
  if (ok) {
    z.next_in = nullptr;
    z.avail_in = 0;
    // Input is used up, but deflate may still hold data; only Z_FINISH brings it out and ends the
    // stream.
    ok = drain(Z_FINISH);
  }
  deflateEnd(&z);
  if (!ok) {
    // The entry stays out of the directory, and its bytes out of the file.
    DropPartialEntry(e.localHeaderOffset);
    if (tooLarge) {
      errorText_.Format(u"%s is 4 GiB or larger; a zip entry holds less.", sourcePath);
      SetLastError(kErrorFileTooLarge);
    }
    return false;
  }
  entries_.push_back(e);
  // The header on disk still lacks the final CRC and sizes. If the write below fails, the flag
  // stays set and WriteDirectory tries again.
  entries_.back().localHeaderStale = true;
  if (!WriteLocalHeader(entries_.back())) return false;
  entries_.back().localHeaderStale = false;
  return true;
}

// Cuts the file at the entry's start. With directoryOffset_ unset, the next AddFile or
// WriteDirectory then takes this position from FileSize().
void CZipArchive::DropPartialEntry(std::uint32_t offset) {
  LONG high = 0;
  if (SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN) != INVALID_SET_FILE_POINTER ||
      GetLastError() == 0)
    SetEndOfFile(file_);
}

// Adds the files that match the pattern and goes down into matching folders. The pattern filters
// only the top level, since folders below are searched with *.*. A failure does not stop the walk;
// it only makes the result false.
bool CZipArchive::AddFolderTree(const char16_t* baseFolder, const char16_t* relativePattern,
                                const char16_t* nameTemplate, int level, int memLevel) {
  CString base(baseFolder ? baseFolder : u"");
  CString relative(relativePattern ? relativePattern : u"");
  CString templ(nameTemplate && *nameTemplate ? nameTemplate : relative.GetString());
  CString pattern = base;
  bool baseEnds = !base.IsEmpty() && base[base.GetLength() - 1] == u'\\';
  bool relativeStarts = !relative.IsEmpty() && relative[0] == u'\\';
  if (!baseEnds && !relativeStarts) pattern += u'\\';
  pattern += relative;
  if (pattern.GetLength() >= kMaxPath) return false;
  int slash = pattern.ReverseFind(u'\\');
  CString searchFolder = slash >= 0 ? pattern.Left(slash) : CString();

  WIN32_FIND_DATAW data{};
  HANDLE find = FindFirstFileW(pattern, &data);
  if (find == INVALID_HANDLE_VALUE) return true;  // nothing matches
  bool result = true;
  do {
    CString name(data.cFileName);
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Skips "." and "..", which would recurse without end, and with them every folder whose name
      // starts with a dot.
      if (name.IsEmpty() || name[0] == u'.') continue;
      CString full = searchFolder + u"\\" + name + u"\\*.*";
      CString trimmed = base;
      trimmed.TrimRight(u'\\');
      CString sub = full;
      // The recursive call puts the base in front again, so it is taken off here: with base
      // C:\data and folder maps, C:\data\maps\*.* becomes maps\*.*.
      if (full.Left(trimmed.GetLength()).CompareNoCase(trimmed) == 0) {
        sub = full.Mid(trimmed.GetLength());
        if (!sub.IsEmpty() && sub[0] == u'\\') sub = sub.Mid(1);
      }
      CString subTemplate = ReplaceFileName(templ, name) + u"\\";
      if (sub.GetLength() >= kMaxPath || subTemplate.GetLength() >= kMaxPath) {
        result = false;
        // In a do-while loop, continue goes on to the FindNextFileW test, so the search moves to
        // the next item.
        continue;
      }
      // The call stands before "&& result" so that it still runs after an earlier failure.
      result = AddFolderTree(baseFolder, sub, subTemplate, level, memLevel) && result;
    } else {
      CString source = searchFolder + u"\\" + name;
      CString entryName = ReplaceFileName(templ, name);
      if (source.GetLength() >= kMaxPath || entryName.GetLength() >= kMaxPath) {
        result = false;
        continue;
      }
      result = AddFile(source, entryName, level, memLevel) && result;
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return result;
}

// Refuses names that could lead out of the target folder. It looks for backslashes only, relying
// on ReadDirectory having converted the slashes. "a\..\b" is refused for its middle part, while
// "a..b" passes because only a whole part equal to ".." counts.
bool CZipArchive::IsSafeEntryName(const CZipEntry& entry) {
  const std::string& n = entry.name;
  if (n.empty() || n.size() != entry.nameLength) return false;  // empty, or a NUL inside
  if (n[0] == '\\') return false;
  if (n.size() >= 2 && n[1] == ':') return false;  // a drive letter
  size_t start = 0;
  while (start <= n.size()) {
    size_t slash = n.find('\\', start);
    size_t end = slash == std::string::npos ? n.size() : slash;
    if (n.compare(start, end - start, "..") == 0) return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return true;
}

CString CZipArchive::EntryName(const CZipEntry& entry) {
  return (entry.flags & kUtf8Flag) ? platform::FromUtf8(entry.name) : platform::AnsiCodePageToWide(entry.name);
}

std::uint64_t CZipArchive::ExtractLimit() {
  DWORD megabytes = 0;
  // A missing setting and a zero both give the default of 1024 MB, so zero does not mean "no
  // limit".
  if (!RegReadNumber(ProgramSubKeyPath(kExtractLimitKey), kExtractLimitValue, megabytes) || megabytes == 0)
    megabytes = kDefaultExtractLimitMB;
  return static_cast<std::uint64_t>(megabytes) * kMegabyte;
}

bool CZipArchive::ExtractAll(const char16_t* folder, bool overwrite, int* failed) {
  // Set before the checks, so an archive refused as a whole reports all of its entries as failed.
  if (failed) *failed = static_cast<int>(entries_.size());
  if (!IsOpen()) return false;
  errorText_.Empty();
  // Runs before anything is written, so a refused archive leaves no files behind.
  if (!CheckLayout()) return false;
  int failures = 0;
  CString base(folder ? folder : u"");
  // The entries' files are put in place together: a synced save each, one
  // after another, would wait for the medium once or twice an entry.
  platform::CAtomicFileBatch batch;
  for (const CZipEntry& e : entries_) {
    CString relative = EntryName(e);
    CString target = base;
    if (target.IsEmpty() || target[target.GetLength() - 1] != u'\\') target += u'\\';
    target += relative;
    // The order matters: ExtractEntryInto creates folders and files, so it runs only after the
    // length, name and link checks have passed. One bad entry is counted and the rest go on.
    if (target.GetLength() > kMaxPath - 1 || !IsSafeEntryName(e) || PathLeadsThroughLink(base, relative) ||
        !ExtractEntryInto(e, target, overwrite, &batch))
      ++failures;
  }
  batch.Commit();
  // Read after Commit, so files that could not be put in place count as failures too.
  failures += batch.Failed();
  if (failed) *failed = failures;
  return failures == 0;
}

// Checks the local header against the central record and finds where the data begins. An archive
// whose local headers leave the CRC and sizes to a later data descriptor does not match and fails
// here.
bool CZipArchive::ReadLocalHeader(const CZipEntry& e, std::uint64_t& dataStart) {
  unsigned char h[kLocalHeaderSize];
  if (!ReadAt(e.localHeaderOffset, h, kLocalHeaderSize)) return false;
  if (Get32(h) != kLocalSignature || Get16(h + 4) != e.versionNeeded || Get16(h + 6) != e.flags ||
      Get16(h + 8) != e.method || Get16(h + 10) != e.modTime || Get16(h + 12) != e.modDate ||
      Get32(h + 14) != e.crc || Get32(h + 18) != e.compressedSize || Get32(h + 22) != e.uncompressedSize ||
      Get16(h + 26) != e.nameLength)
    return false;
  // Uses the local header's own extra length, which may differ from the central one. An entry at 0
  // with a 5-byte name and no extra field has its data at 35.
  dataStart = static_cast<std::uint64_t>(e.localHeaderOffset) + kLocalHeaderSize + e.nameLength + Get16(h + 28);
  return dataStart + e.compressedSize <= FileSize();
}

bool CZipArchive::CheckLayout() {
  struct Span {
    std::uint64_t begin, end;
  };
  // Each entry is a file of its own, made, written, synced and renamed: an
  // archive of very many (even empty) entries would hold the program for a
  // long time.
  if (entries_.size() > kMaxEntries) {
    errorText_.Format(u"The archive holds %lu entries, more than the %lu allowed.",
                      static_cast<unsigned long>(entries_.size()), static_cast<unsigned long>(kMaxEntries));
    return false;
  }
  std::vector<Span> spans;
  std::uint64_t total = 0;
  for (const CZipEntry& e : entries_) {
    // Adds up the sizes the directory declares; WriteEntryData never writes more than that for an
    // entry, so the limit holds for the real output too.
    total += e.uncompressedSize;
    std::uint64_t dataStart = 0;
    // An entry whose local header disagrees fails on its own when extracted.
    if (ReadLocalHeader(e, dataStart)) spans.push_back({e.localHeaderOffset, dataStart + e.compressedSize});
  }
  if (total > ExtractLimit()) {
    // Rounded up, so one byte over 1024 MB is shown as 1025 MB and not as the limit itself.
    errorText_.Format(u"The archive would unpack to %llu MB, more than the %llu MB allowed.",
                      static_cast<unsigned long long>((total + kMegabyte - 1) / kMegabyte),
                      static_cast<unsigned long long>(ExtractLimit() / kMegabyte));
    return false;
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  // While entries have been added and no directory is written yet, the end of the file is the
  // boundary.
  const std::uint64_t directory = directoryOffset_ != kUnset ? directoryOffset_ : FileSize();
  // After sorting, comparing neighbours is enough. Spans 0-100 and 100-150 pass, as the end is
  // exclusive; 0-100 and 90-150 are refused.
  for (size_t i = 0; i < spans.size(); ++i)
    if (spans[i].end > directory || (i > 0 && spans[i].begin < spans[i - 1].end)) {
      errorText_ = u"The archive's entries overlap each other or its directory.";
      return false;
    }
  return true;
}

bool CZipArchive::ExtractEntry(const CZipEntry& e, const char16_t* targetPath, bool overwrite) {
  return ExtractEntryInto(e, targetPath, overwrite, nullptr);
}

bool CZipArchive::ExtractEntryInto(const CZipEntry& e, const char16_t* targetPath, bool overwrite,
                                   platform::CAtomicFileBatch* batch) {
  if (!IsOpen()) return false;
  // A name ending in a backslash stands for a folder and has no data to unpack.
  if (!e.name.empty() && e.name.back() == '\\') return CreateFolderTree(targetPath);

  // The local header must agree with the central record.
  std::uint64_t dataStart = 0;
  if (!ReadLocalHeader(e, dataStart)) return false;

  if (!CreateParentFolders(targetPath)) return false;
  auto exists = [targetPath] { return GetFileAttributesW(targetPath) != INVALID_FILE_ATTRIBUTES; };
  // Tested before any data is unpacked, so an existing file costs no work when overwriting is off.
  if (!overwrite && exists()) return false;
  platform::CAtomicFile out;
  if (!out.Open(targetPath)) return false;
  if (batch && batch->Holds(out)) {
    // An earlier entry of the same name waits: it goes into place first, and
    // this one replaces it (or, without overwriting, fails) as it would one
    // after another.
    out.Abandon();
    batch->PutWaitingInPlace();
    if ((!overwrite && exists()) || !out.Open(targetPath)) return false;
  }
  if (!WriteEntryData(e, dataStart, out)) return false;
  // With a batch, the file waits for the caller to commit the batch; without one, it goes into
  // place now.
  return batch ? batch->Add(out) : out.Commit();
}

bool CZipArchive::WriteEntryData(const CZipEntry& e, std::uint64_t dataStart, platform::CAtomicFile& out) {
  if (buffer_.empty()) buffer_.resize(kBufferSize);
  std::uint32_t remainingIn = e.compressedSize;
  std::uint32_t remainingOut = e.uncompressedSize;
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  // The cast loses nothing: ReadLocalHeader has checked that the data ends within a file whose
  // size fits 32 bits.
  std::uint32_t position = static_cast<std::uint32_t>(dataStart);
  unsigned char chunk[kChunk];
  bool ok = true;
  if (e.method == 0) {
    // Stored data is copied as it is, so two different sizes cannot both be right.
    if (e.compressedSize != e.uncompressedSize) return false;
    while (ok && remainingOut > 0) {
      DWORD n = std::min<std::uint32_t>(remainingOut, kChunk);
      ok = ReadAt(position, chunk, n) && out.Write(chunk, n);
      crc = static_cast<std::uint32_t>(crc32(crc, chunk, n));
      position += n;
      remainingOut -= n;
    }
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
    bool ended = false;
    // Runs until the declared size is written. An entry of size zero skips the loop and passes
    // only if its recorded CRC is that of no data, 0.
    while (ok && remainingOut > 0 && !ended) {
      if (z.avail_in == 0) {
        if (remainingIn == 0) {
          ok = false;  // the data ran out before the entry's size
          break;
        }
        DWORD n = std::min<std::uint32_t>(remainingIn, static_cast<std::uint32_t>(buffer_.size()));
        if (!ReadAt(position, buffer_.data(), n)) {
          ok = false;
          break;
        }
        position += n;
        remainingIn -= n;
        z.next_in = buffer_.data();
        z.avail_in = n;
      }
      z.next_out = chunk;
      // Never offers more room than the entry may still fill: with 10 bytes remaining, inflate
      // gets room for 10, however much the stream holds.
      z.avail_out = std::min<std::uint32_t>(remainingOut, kChunk);
      uInt asked = z.avail_out;
      int r = inflate(&z, Z_SYNC_FLUSH);
      // Z_BUF_ERROR with no input left only asks for more, which the next round reads; with input
      // still waiting it is an error.
      if (r != Z_OK && r != Z_STREAM_END && !(r == Z_BUF_ERROR && z.avail_in == 0)) {
        ok = false;
        break;
      }
      DWORD produced = asked - z.avail_out;
      if (produced && !out.Write(chunk, produced)) ok = false;
      crc = static_cast<std::uint32_t>(crc32(crc, chunk, produced));
      remainingOut -= produced;
      ended = r == Z_STREAM_END;
    }
    inflateEnd(&z);
  }
  // Catches a stream that ended early (remainingOut is not 0) as well as damaged data; the output
  // is abandoned, so it is never put in place.
  if (!ok || remainingOut != 0 || crc != e.crc) {
    out.Abandon();
    return false;
  }
  return true;
}

bool CZipArchive::WriteDirectory() {
  // Must come before the move to the directory's position, because WriteLocalHeader moves the file
  // pointer and the records below are written one after another from there.
  for (CZipEntry& e : entries_)
    if (e.localHeaderStale) {
      if (!WriteLocalHeader(e)) return false;
      e.localHeaderStale = false;
    }
  std::uint32_t offset = directoryOffset_ == kUnset ? FileSize() : directoryOffset_;
  if (offset == kUnset) return false;
  LONG high = 0;
  if (SetFilePointer(file_, static_cast<LONG>(offset), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != 0)
    return false;
  std::uint64_t size = 0;
  std::vector<unsigned char> record;
  for (const CZipEntry& e : entries_) {
    std::string disk = ToDiskName(e.name);
    record.assign(kCentralHeaderSize, 0);
    FillCentral(record.data(), e);
    record.insert(record.end(), disk.begin(), disk.end());
    record.insert(record.end(), e.comment.begin(), e.comment.end());
    if (!WriteHere(record.data(), static_cast<DWORD>(record.size()))) return false;
    size += record.size();
  }
  // The end record stores offset and size in 32 bits, so a directory reaching past that cannot be
  // described.
  if (offset + size > 0xFFFFFFFFull) return false;
  unsigned char end[kEndRecordSize] = {};
  std::uint16_t count = static_cast<std::uint16_t>(std::min<size_t>(entries_.size(), 0xFFFF));
  Put32(end + 0, kEndSignature);
  Put16(end + 8, count);
  Put16(end + 10, count);
  Put32(end + 12, static_cast<std::uint32_t>(size));
  Put32(end + 16, offset);
  // The comment's length field has 16 bits, so a longer comment is cut to 65535 bytes.
  std::string comment = comment_.substr(0, 0xFFFF);
  Put16(end + 20, static_cast<std::uint16_t>(comment.size()));
  if (!WriteHere(end, kEndRecordSize) || !WriteHere(comment.data(), static_cast<DWORD>(comment.size())))
    return false;
  directoryOffset_ = offset;
  // Cuts off what an older, longer directory may have left behind; readers look for the end record
  // from the end of the file.
  return SetEndOfFile(file_) && FlushFileBuffers(file_);
}

// Writes the directory if needed and releases the file. An archive that was only read is left
// untouched. The result is false if any write since Open failed, so callers that added files
// should check it.
bool CZipArchive::Close() {
  if (!IsOpen()) {
    comment_.clear();
    return true;
  }
  bool ok = !writeFailed_;
  bool stale = std::any_of(entries_.begin(), entries_.end(), [](const CZipEntry& e) { return e.localHeaderStale; });
  // WriteDirectory stands first so that it runs even after a failed write: the entries that did
  // get in remain readable.
  if (directoryOffset_ == kUnset || stale) ok = WriteDirectory() && ok;
  ok = CloseHandle(file_) && ok;
  file_ = INVALID_HANDLE_VALUE;
  path_.Empty();
  FreeBuffer();
  entries_.clear();
  writeFailed_ = false;
  directoryOffset_ = kUnset;
  return ok;
}

void CZipArchive::FreeBuffer() {
  // clear() alone keeps the memory allocated; shrink_to_fit asks for it to be released. AddFile
  // and WriteEntryData allocate the buffer again when they find it empty.
  buffer_.clear();
  buffer_.shrink_to_fit();
}
