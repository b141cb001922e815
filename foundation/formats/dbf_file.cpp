#include "foundation/formats/dbf_file.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/formats/dbf_file_internal.h"
#include "foundation/formats/file_error.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr size_t kReadAheadBytes = 64 * 1024;
// Bulk appends reach the file a piece at a time, so that a killed program
// loses at most one piece it still held; the background syncer syncs them
// and writes the count after them while the rows go on. The writer waits
// for it only when the rows not yet on the medium (held, or written and not
// yet synced) would pass kBulkUnsyncedBytes: a power cut or a kill so loses
// at most that much of the last rows, and never a counted one.
constexpr size_t kBulkBytes = 256 * 1024;
constexpr std::uint64_t kBulkUnsyncedBytes = 4 * 1024 * 1024;

std::uint16_t Get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(unsigned char* p, unsigned v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void Put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int TypeOfLetter(char letter) {
  switch (letter) {
    case 'N': return DBF_NUMERIC;
    case 'D': return DBF_DATE;
    case 'L': return DBF_LOGICAL;
    default: return DBF_CHARACTER;  // other letters are read as text
  }
}

char LetterOfType(int type) {
  switch (type) {
    case DBF_CHARACTER: return 'C';
    case DBF_NUMERIC: return 'N';
    case DBF_DATE: return 'D';
    case DBF_LOGICAL: return 'L';
    default: return 0;
  }
}

// The width and decimals a field is created with.
void CreatedSize(const CDbfField& f, int& length, int& decimals) {
  decimals = 0;
  switch (f.type) {
    case DBF_NUMERIC:
      length = 15;
      decimals = f.decimals == 0 ? 3 : std::clamp(f.decimals, 0, length - 2);
      break;
    case DBF_DATE: length = 8; break;
    case DBF_LOGICAL: length = 1; break;
    default: length = f.length; break;
  }
}

CString NameFromBytes(const unsigned char* p, size_t max) {
  CString name;
  for (size_t i = 0; i < max && p[i]; ++i) name += static_cast<char16_t>(p[i]);
  return name;
}

// A field's bytes lie at its offset; a field whose offset and length do not
// fit the record (one added in memory only) has none.
bool FieldSpan(const CDbfField& f, size_t recordSize, size_t& begin, size_t& length) {
  if (f.offset < 1 || f.length < 0) return false;
  begin = static_cast<size_t>(f.offset);
  length = static_cast<size_t>(f.length);
  return begin + length <= recordSize;
}

// The length of a field's text: up to a zero byte, trailing blanks left out.
size_t TextLength(const char* p, size_t length) {
  size_t n = 0;
  while (n < length && p[n]) ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  return n;
}

BOOL DefaultMoveFile(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_REPLACE_EXISTING); }

}  // namespace

namespace dbf_internal {
MoveFileFunction g_moveFile = DefaultMoveFile;
MoveFileFunction SetMoveFileForTest(MoveFileFunction f) {
  MoveFileFunction old = g_moveFile;
  g_moveFile = f ? f : DefaultMoveFile;
  return old;
}
}  // namespace dbf_internal

CDbfFile::CDbfFile(const CString& path, bool readStructure, bool /*createThroughFileOwner*/) : path_(path) {
  Open(readStructure);
}

CDbfFile::CDbfFile() = default;
CDbfFile::~CDbfFile() { Close(); }

void CDbfFile::SetPath(const CString& path) {
  path_ = path;
  prepared_.reset();
}

bool CDbfFile::PrepareToCreate() {
  prepared_.reset();
  if (!DeleteFileW(path_) && ::GetLastError() != ERROR_FILE_NOT_FOUND && ::GetLastError() != ERROR_PATH_NOT_FOUND)
    return false;
  // Opened on the syncer's thread: making a file can keep the caller waiting
  // for the file system while the syncer syncs others. With no syncer,
  // Create makes the whole file.
  auto readied = std::make_unique<platform::CReadiedFile>();
  if (readied->Ready(path_)) prepared_ = std::move(readied);
  return true;
}

bool CDbfFile::Fail(int code, const CString& text) {
  systemError_ = code == DBF_IO_FAILED || code == DBF_NOT_OPEN ? ::GetLastError() : 0;
  lastError_ = code;
  errorText_ = text;
  return false;
}

bool CDbfFile::Refuse(int code, const CString& text) {
  refusedCode_ = code;
  refusedText_ = text;
  return Fail(code, text);
}

bool CDbfFile::Open(bool readStructure) {
  Close();
  file_ = CreateFileW(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  writable_ = file_ != INVALID_HANDLE_VALUE;
  if (file_ == INVALID_HANDLE_VALUE &&
      (::GetLastError() == ERROR_ACCESS_DENIED || ::GetLastError() == ERROR_WRITE_PROTECT)) {
    file_ = CreateFileW(path_, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (file_ == INVALID_HANDLE_VALUE) {
    return Refuse(DBF_NOT_OPEN, FormatString(u"Cannot open %s (error %lu)", path_.GetString(), static_cast<unsigned long>(::GetLastError())));
  }
  if (readStructure) return ReadHeader();
  return true;
}

bool CDbfFile::ReadAt(std::uint64_t offset, void* data, size_t size) {
  LONG high = static_cast<LONG>(offset >> 32);
  if (SetFilePointer(file_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != ERROR_SUCCESS) {
    return false;
  }
  DWORD got = 0;
  return ReadFile(file_, data, static_cast<DWORD>(size), &got, nullptr) && got == size;
}

bool CDbfFile::WriteAt(std::uint64_t offset, const void* data, size_t size) {
  if (!writable_) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  LONG high = static_cast<LONG>(offset >> 32);
  if (SetFilePointer(file_, static_cast<LONG>(offset & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      ::GetLastError() != ERROR_SUCCESS) {
    return false;
  }
  DWORD put = 0;
  unsynced_ = true;
  return WriteFile(file_, data, static_cast<DWORD>(size), &put, nullptr) && put == size;
}

std::uint64_t CDbfFile::RecordOffset(DWORD record) const {
  return static_cast<std::uint64_t>(headerLength_) + static_cast<std::uint64_t>(record - 1) * static_cast<std::uint64_t>(recordLength_);
}

bool CDbfFile::ReadHeader() { return TakeHeader(nullptr); }

bool CDbfFile::TakeHeader(const std::vector<unsigned char>* written) {
  hasBuffer_ = false;
  record_.clear();
  cacheCount_ = 0;
  pending_.clear();
  missingRecords_ = 0;
  if (file_ == INVALID_HANDLE_VALUE) return Refuse(DBF_NOT_OPEN, u"The table is not open");
  // The count of records appended moments ago, which the background syncer
  // writes once they are on the medium, was waited for when the file was
  // opened by its path.

  bool ok;
  if (written) {
    // The header just written whole is the file: read from memory.
    ok = ParseHeaderFields(written->data(), written->data() + 32, written->size() - 32, written->size());
  } else {
    DWORD sizeHigh = 0;
    DWORD sizeLow = GetFileSize(file_, &sizeHigh);
    ok = ReadHeaderFields((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
  }
  if (!ok) return Refuse(lastError_, errorText_);
  refusedCode_ = DBF_OK;
  refusedText_.Empty();
  if (missingRecords_ > 0) {
    // Reported, not refused: every complete record is there to read.
    Fail(DBF_BAD_HEADER, FormatString(u"The table's header counts %lu records more than the file holds",
                                      static_cast<unsigned long>(missingRecords_)));
  }
  return true;
}

bool CDbfFile::ReadHeaderFields(std::uint64_t fileSize) {
  if (fileSize < 1) return Fail(DBF_BAD_HEADER, u"The table's header is cut short");

  unsigned char head[32] = {};
  if (!ReadAt(0, head, 1)) return Fail(DBF_IO_FAILED, u"The table's header cannot be read");
  if (head[0] != 0x03 && head[0] != 0x83) return Fail(DBF_BAD_VERSION, u"The file is not a dBase III table");
  if (fileSize < 32 || !ReadAt(0, head, 32)) return Fail(DBF_BAD_HEADER, u"The table's header is cut short");

  const int headerLength = Get16(head + 8);
  if (headerLength < 32 || static_cast<std::uint64_t>(headerLength) > fileSize) {
    return Fail(DBF_BAD_HEADER, u"The table's header length does not fit the file");
  }
  std::vector<unsigned char> descriptors(static_cast<size_t>(headerLength - 32));
  if (!descriptors.empty() && !ReadAt(32, descriptors.data(), descriptors.size())) {
    return Fail(DBF_IO_FAILED, u"The table's field descriptors cannot be read");
  }
  return ParseHeaderFields(head, descriptors.data(), descriptors.size(), fileSize);
}

bool CDbfFile::ParseHeaderFields(const unsigned char* head, const unsigned char* descriptors, size_t descriptorBytes,
                                 std::uint64_t fileSize) {
  DWORD count = Get32(head + 4);
  const int headerLength = Get16(head + 8);
  const int recordLength = Get16(head + 10);
  std::vector<CDbfField> fields;
  const int maxFields = static_cast<int>(descriptorBytes / 32);
  int offset = 1;
  for (int i = 0; i < maxFields; ++i) {
    const unsigned char* d = descriptors + 32 * i;
    if (d[0] == 0x0D) break;  // the terminator: a header longer than its fields
    CDbfField f;
    f.name = NameFromBytes(d, 11);
    f.type = TypeOfLetter(static_cast<char>(d[11]));
    f.letter = static_cast<char>(d[11]);
    f.length = d[16];
    f.decimals = d[17];
    f.offset = offset;
    f.number = i + 1;
    offset += f.length;
    fields.push_back(std::move(f));
  }
  // A record longer than its fields (other programs pad records) is read
  // with the header's length; one too short for them cannot be.
  if (recordLength < offset) {
    return Fail(DBF_BAD_HEADER, FormatString(u"The record length %d disagrees with the fields (%d)", recordLength, offset));
  }
  // A count beyond the file (a last record cut short, a count written
  // before its record reached the disk) leaves the complete records readable.
  const std::uint64_t complete = (fileSize - static_cast<std::uint64_t>(headerLength)) / static_cast<std::uint64_t>(recordLength);
  if (count > complete) {
    missingRecords_ = count - static_cast<DWORD>(complete);
    count = static_cast<DWORD>(complete);
  }

  fields_ = std::move(fields);
  fieldCount_ = static_cast<int>(fields_.size());
  recordCount_ = count;
  bulkHanded_ = bulkSynced_ = count;
  headerLength_ = headerLength;
  recordLength_ = recordLength;
  FillBlank();
  current_ = 1;
  return true;
}

void CDbfFile::Close() {
  FlushAppends();
  if (file_ != INVALID_HANDLE_VALUE) {
    // The count the background syncer writes after the last rows is on the
    // file before it is let go: a copy made next holds every row.
    FinishBackgroundSync();
    CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
  }
  unsynced_ = false;
  writable_ = false;
  record_.clear();
  hasBuffer_ = false;
  cache_.clear();
  cacheCount_ = 0;
  structureOnly_ = false;
  refusedCode_ = DBF_OK;
  refusedText_.Empty();
  missingRecords_ = 0;
}

bool CDbfFile::AddField(int type, int length, const CString& name, bool atFront, int decimals) {
  CDbfField f;
  f.name = name;
  f.type = type;
  f.length = length;
  f.decimals = decimals;
  if (atFront) fields_.insert(fields_.begin(), std::move(f));
  else fields_.push_back(std::move(f));
  fieldCount_ = static_cast<int>(fields_.size());
  return true;
}

bool CDbfFile::CreateTable(int count, const int* types, const int* lengths, const char* const* names) {
  if (count < 1 || !types || !lengths || !names) return false;
  fields_.clear();
  for (int i = 0; i < count; ++i) {
    CDbfField f;
    // Names are taken byte for byte.
    for (const char* p = names[i] ? names[i] : ""; *p; ++p) f.name += static_cast<char16_t>(static_cast<unsigned char>(*p));
    f.type = types[i];
    f.length = lengths[i];
    f.number = i + 1;
    fields_.push_back(std::move(f));
  }
  fieldCount_ = count;
  return Create();
}

bool CDbfFile::Create() {
  Close();
  // The header is built whole in memory and validated before anything is written.
  const size_t n = fields_.size();
  if (n > (65535 - 33) / 32) return Fail(DBF_BAD_FIELD_TYPE, u"Too many fields for one table");
  const int headerLength = static_cast<int>(32 * n + 33);
  std::vector<unsigned char> header(static_cast<size_t>(headerLength), 0);
  long recordLength = 1;
  for (size_t i = 0; i < n; ++i) {
    const CDbfField& f = fields_[i];
    // A field read from a table keeps its letter, width and decimals; a new
    // one gets the sizes of its type.
    const char letter = f.letter ? f.letter : LetterOfType(f.type);
    if (!letter) return Fail(DBF_BAD_FIELD_TYPE, FormatString(u"Field %d has an unknown type", static_cast<int>(i + 1)));
    int length = f.length, decimals = f.decimals;
    if (!f.letter) CreatedSize(f, length, decimals);
    if (length < 1 || length > 255) {
      return Fail(DBF_BAD_FIELD_TYPE, FormatString(u"Field %d cannot be %d bytes wide", static_cast<int>(i + 1), length));
    }
    recordLength += length;
    unsigned char* d = header.data() + 32 + 32 * i;
    for (int c = 0; c < 11 && c < f.name.GetLength(); ++c) {
      d[c] = static_cast<unsigned char>(f.name.GetAt(c) & 0xFF);
      if (!d[c]) break;
    }
    d[11] = static_cast<unsigned char>(letter);
    d[16] = static_cast<unsigned char>(length);
    d[17] = static_cast<unsigned char>(decimals);
  }
  if (recordLength > 65535) return Fail(DBF_BAD_FIELD_TYPE, u"The record is too long for one table");

  SYSTEMTIME today;
  GetLocalTime(&today);
  header[0] = 0x03;
  header[1] = static_cast<unsigned char>(today.wYear - 1900);
  header[2] = static_cast<unsigned char>(today.wMonth);
  header[3] = static_cast<unsigned char>(today.wDay);
  Put32(header.data() + 4, 0);
  Put16(header.data() + 8, static_cast<unsigned>(headerLength));
  Put16(header.data() + 10, static_cast<unsigned>(recordLength));
  header[static_cast<size_t>(headerLength) - 1] = 0x0D;

  if (background_ || bulk_) {
    // A table that rows are appended to as they come (a log's) or in bulk:
    // made as whole at once, its syncs left to the background syncer with
    // the rows'.
    // The handle it is made with is the table's, since opening it again by
    // its path would wait for those syncs.
    // The file readied by the syncer when it is open by now; else made here.
    const std::unique_ptr<platform::CAtomicFile> readied = prepared_ ? prepared_->Take() : nullptr;
    prepared_.reset();
    HANDLE made = readied ? platform::CreateFileAtomicallySyncingSoon(*readied, header.data(), header.size())
                          : platform::CreateFileAtomicallySyncingSoon(path_, header.data(), header.size());
    if (made == INVALID_HANDLE_VALUE) {
      return Fail(DBF_NOT_CREATED, FormatString(u"Cannot create %s (error %lu)", path_.GetString(), static_cast<unsigned long>(::GetLastError())));
    }
    file_ = made;
    writable_ = true;
    handedOver_ = true;
    if (!TakeHeader(&header)) {
      if (lastError_ == DBF_NOT_OPEN) lastError_ = DBF_NOT_CREATED;
      return false;
    }
    return true;
  }
  prepared_.reset();
  if (!platform::WriteFileAtomically(path_, header.data(), header.size())) {
    return Fail(DBF_NOT_CREATED, FormatString(u"Cannot create %s (error %lu)", path_.GetString(), static_cast<unsigned long>(::GetLastError())));
  }
  if (!Open(true)) {
    if (lastError_ == DBF_NOT_OPEN) lastError_ = DBF_NOT_CREATED;
    return false;
  }
  return true;
}

bool CDbfFile::LoadStructure(const CString& otherPath) {
  Close();
  CString own = path_;
  path_ = otherPath;
  HANDLE h = CreateFileW(otherPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    path_ = own;
    return Fail(DBF_NOT_OPEN, FormatString(u"Cannot open %s", otherPath.GetString()));
  }
  file_ = h;
  const bool ok = ReadHeader();
  CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
  path_ = own;
  if (!ok) return false;
  structureOnly_ = true;
  return true;
}

bool CDbfFile::CopyStructure(const CDbfFile& other) {
  fields_ = other.fields_;
  fieldCount_ = other.fieldCount_;
  recordLength_ = other.recordLength_;
  headerLength_ = other.headerLength_;
  current_ = 1;
  structureOnly_ = true;
  FillBlank();
  return true;
}

bool CDbfFile::SetFieldName(int field, const CString& name) {
  if (field < 1 || field > static_cast<int>(fields_.size())) return false;
  fields_[static_cast<size_t>(field - 1)].name = name;
  return true;
}

bool CDbfFile::FieldOk(int field) {
  if (!hasBuffer_) return Fail(DBF_NOT_OPEN, u"The table has no record buffer");
  if (field < 1 || field > fieldCount_ || field > static_cast<int>(fields_.size())) {
    return Fail(DBF_BAD_FIELD, FormatString(u"There is no field %d", field));
  }
  return true;
}

bool CDbfFile::GetFieldName(int field, CString& name) {
  if (!FieldOk(field)) return false;
  name = fields_[static_cast<size_t>(field - 1)].name;
  return true;
}

bool CDbfFile::GetFieldType(int field, int& type) {
  if (!FieldOk(field)) return false;
  type = fields_[static_cast<size_t>(field - 1)].type;
  return true;
}

bool CDbfFile::GetFieldLength(int field, int& length) {
  if (!FieldOk(field)) return false;
  length = fields_[static_cast<size_t>(field - 1)].length;
  return true;
}

bool CDbfFile::GetFieldDecimals(int field, int& decimals) {
  if (!FieldOk(field)) return false;
  decimals = fields_[static_cast<size_t>(field - 1)].decimals;
  return true;
}

int CDbfFile::GetFieldCount() { return IsReady(true) ? fieldCount_ : 0; }

DWORD CDbfFile::GetRecordCount() { return IsReady(true) ? recordCount_ : 0; }

bool CDbfFile::IsReady(bool structureOnlyAllowed) {
  if ((file_ != INVALID_HANDLE_VALUE || (structureOnlyAllowed && structureOnly_)) && hasBuffer_) return true;
  // A refused table keeps telling why it was refused.
  if (refusedCode_ != DBF_OK) return Fail(refusedCode_, refusedText_);
  return Fail(DBF_NOT_OPEN, u"The table is not open");
}

bool CDbfFile::Flush() {
  bool ok = FlushAppends();
  if (file_ == INVALID_HANDLE_VALUE || !writable_) return ok;
  // A count the background syncer still has to write is written first.
  ok = FinishBackgroundSync() && ok;
  // Only what was written since the last sync, here or by the background
  // syncer, is synced: a log's table, whose every row went to the syncer,
  // costs its closing thread no sync of its own.
  if (unsynced_) {
    if (!FlushFileBuffers(file_)) {
      if (ok) ok = Fail(DBF_IO_FAILED, u"The table could not be synced to the medium");
    } else {
      unsynced_ = false;
    }
  }
  return ok;
}

void CDbfFile::SetBulkAppend(bool on) {
  if (!on) FlushAppends();
  // The counts of one kind of append are all written before the other kind
  // writes its own: a count of the background syncer never follows a newer one.
  FinishBackgroundSync();
  bulk_ = on;
}

void CDbfFile::SetBackgroundSync(bool on) { background_ = on; }

bool CDbfFile::FinishBackgroundSync() {
  if (!handedOver_ || file_ == INVALID_HANDLE_VALUE) return true;
  handedOver_ = false;
  // Only this table's own syncs are waited for, never another file's.
  if (FinishFileSync(file_)) {
    bulkSynced_ = bulkHanded_;
    return true;
  }
  // Bulk rows whose sync failed are not known to be anywhere: the table
  // counts the rows known to be on the medium, and the failure is reported.
  if (bulkHanded_ > bulkSynced_) return BulkSyncFailed();
  return BackgroundSyncFailed();
}

bool CDbfFile::BackgroundSyncFailed() {
  // Never synced again in the hope it takes: after a failed sync the system
  // may have dropped the pages it could not write, and a second sync of the
  // same file then succeeds without them. The header holds the count the
  // syncer wrote after its last good sync; the rows beyond it are not
  // counted, and the next append writes over them.
  const DWORD error = ::GetLastError();  // the sync's, before the reads below
  unsigned char head[4];
  if (ReadAt(4, head, 4)) {
    recordCount_ = std::min<DWORD>(recordCount_, Get32(head));
    if (current_ > recordCount_) current_ = recordCount_;
  } else {
    // Which rows are on the medium is not known: nothing more is appended.
    missingRecords_ = std::max<DWORD>(missingRecords_, 1);
  }
  Fail(DBF_IO_FAILED, u"Appended records could not be synced to the medium");
  systemError_ = error;
  return false;
}

bool CDbfFile::WriteRecordCount() {
  unsigned char count[4];
  Put32(count, recordCount_);
  return WriteAt(4, count, 4);
}

bool CDbfFile::BulkSyncFailed() {
  const DWORD error = ::GetLastError();  // the failed call's, before the count is written
  pending_.clear();
  handedOver_ = false;
  recordCount_ = std::min(recordCount_, bulkSynced_);
  if (current_ > recordCount_) current_ = recordCount_;
  bulkHanded_ = bulkSynced_;
  WriteRecordCount();
  Fail(DBF_IO_FAILED, u"Appended records could not be written");
  systemError_ = error;
  return false;
}

bool CDbfFile::FlushAppends() {
  if (pending_.empty()) return true;
  const std::uint64_t recordBytes = static_cast<std::uint64_t>(recordLength_);
  // Once these rows are written and the next piece gathered (which passes
  // kBulkBytes by less than a row), the rows off the medium must stay within
  // their bound, else the syncer catches up first; a syncer already done is
  // asked how it went.
  const std::uint64_t unsynced =
      (bulkHanded_ - bulkSynced_) * recordBytes + pending_.size() + kBulkBytes + recordBytes;
  if (handedOver_ && (unsynced > kBulkUnsyncedBytes || !IsFileSyncPending(file_)) && !FinishBackgroundSync())
    return false;
  if (!WriteAt(RecordOffset(pendingFirst_), pending_.data(), pending_.size())) {
    // The records did not reach the file: the count goes back to what it holds.
    pending_.clear();
    recordCount_ = pendingFirst_ - 1;
    if (current_ > recordCount_) current_ = recordCount_;
    return Fail(DBF_IO_FAILED, u"Appended records could not be written");
  }
  pending_.clear();
  // The records reach the medium before the count that names them: the
  // background syncer syncs them, then writes and syncs the count.
  unsigned char count[4];
  Put32(count, recordCount_);
  if (!SyncFileSoonThenWrite(file_, 4, count, 4)) return BulkSyncFailed();
  unsynced_ = false;
  handedOver_ = true;
  bulkHanded_ = recordCount_;
  return true;
}

void CDbfFile::FillBlank() {
  record_.assign(static_cast<size_t>(std::max(recordLength_, 1)), 0);
  hasBuffer_ = true;
  BlankRecord();
  record_[0] = ' ';
}

bool CDbfFile::GoToRecord(DWORD record) {
  if (!IsReady()) return false;
  if (!FlushAppends()) return false;
  if (record < 1 || record > recordCount_) return Fail(DBF_BAD_RECORD, FormatString(u"There is no record %lu", static_cast<unsigned long>(record)));
  const size_t length = static_cast<size_t>(recordLength_);
  if (cacheCount_ == 0 || record < cacheFirst_ || record >= cacheFirst_ + cacheCount_) {
    DWORD n = static_cast<DWORD>(std::max<size_t>(1, kReadAheadBytes / length));
    n = std::min<DWORD>(n, recordCount_ - record + 1);
    cache_.resize(n * length);
    cacheCount_ = 0;
    if (!ReadAt(RecordOffset(record), cache_.data(), cache_.size())) {
      return Fail(DBF_IO_FAILED, FormatString(u"Record %lu cannot be read", static_cast<unsigned long>(record)));
    }
    cacheFirst_ = record;
    cacheCount_ = n;
  }
  std::memcpy(record_.data(), cache_.data() + (record - cacheFirst_) * length, length);
  current_ = record;
  return true;
}

bool CDbfFile::FirstActiveRecord() {
  if (!GoToRecord(1)) return false;
  if (record_[0] == ' ') return true;
  return NextActiveRecord();
}

bool CDbfFile::NextActiveRecord() {
  if (!IsReady()) return false;
  for (DWORD r = current_ + 1; r <= recordCount_; ++r) {
    if (!GoToRecord(r)) return false;
    if (record_[0] == ' ') return true;
  }
  return false;
}

bool CDbfFile::GetRecordNumber(DWORD& record) {
  if (!IsReady(true)) return false;
  record = current_;
  return true;
}

bool CDbfFile::IsRecordDeleted() const { return hasBuffer_ && record_[0] != ' '; }

LONG CDbfFile::AppendRecord() {
  if (!IsReady()) return -1;
  if (recordCount_ >= 0x7FFFFFFF) {
    Fail(DBF_IO_FAILED, u"The table is full");
    return -1;
  }
  if (!writable_) {
    Fail(DBF_IO_FAILED, u"The table is read only");
    return -1;
  }
  if (missingRecords_ > 0) {
    Fail(DBF_BAD_HEADER, u"The table's record count disagrees with the file; nothing is appended to it");
    return -1;
  }
  record_[0] = ' ';
  const DWORD record = recordCount_ + 1;
  if (bulk_) {
    if (pending_.empty()) pendingFirst_ = record;
    pending_.insert(pending_.end(), record_.begin(), record_.end());
    recordCount_ = record;
    current_ = record;
    if (pending_.size() >= kBulkBytes && !FlushAppends()) return -1;
    return static_cast<LONG>(record);
  }
  // The record first, synced, then the count: an interrupted append leaves
  // the table as it was, even when the disk would reorder the two writes. The
  // record lands right after the last one, over an end-of-file byte that
  // another program may have left there.
  if (!WriteAt(RecordOffset(record), record_.data(), record_.size())) {
    Fail(DBF_IO_FAILED, u"The record could not be written");
    return -1;
  }
  if (background_) {
    // The background syncer syncs the record and writes the count after it.
    unsigned char count[4];
    Put32(count, record);
    if (SyncFileSoonThenWrite(file_, 4, count, 4)) {
      unsynced_ = false;
      handedOver_ = true;
      recordCount_ = record;
      current_ = record;
      return static_cast<LONG>(record);
    }
    // An earlier background sync of the table failed (reported here, once):
    // neither the rows it was to sync nor this one are counted.
    handedOver_ = false;
    BackgroundSyncFailed();
    return -1;
  }
  if (!FlushFileBuffers(file_)) {
    Fail(DBF_IO_FAILED, u"The record could not be written");
    return -1;
  }
  unsynced_ = false;
  recordCount_ = record;
  if (!WriteRecordCount()) {
    recordCount_ = record - 1;
    Fail(DBF_IO_FAILED, u"The record count could not be written");
    return -1;
  }
  current_ = record;
  return static_cast<LONG>(record);
}

bool CDbfFile::UpdateRecord(DWORD record) {
  if (!IsReady()) return false;
  if (!FlushAppends()) return false;
  if (record < 1 || record > recordCount_) return Fail(DBF_BAD_RECORD, FormatString(u"There is no record %lu", static_cast<unsigned long>(record)));
  if (!WriteAt(RecordOffset(record), record_.data(), record_.size())) {
    return Fail(DBF_IO_FAILED, FormatString(u"Record %lu could not be written", static_cast<unsigned long>(record)));
  }
  if (cacheCount_ && record >= cacheFirst_ && record < cacheFirst_ + cacheCount_) {
    std::memcpy(cache_.data() + (record - cacheFirst_) * record_.size(), record_.data(), record_.size());
  }
  current_ = record;
  return true;
}

bool CDbfFile::BlankRecord() {
  if (!hasBuffer_) return Fail(DBF_NOT_OPEN, u"The table has no record buffer");
  std::fill(record_.begin(), record_.end(), 0);
  for (int i = 1; i <= fieldCount_ && i <= static_cast<int>(fields_.size()); ++i) {
    size_t begin, length;
    if (!FieldSpan(fields_[static_cast<size_t>(i - 1)], record_.size(), begin, length)) continue;
    switch (fields_[static_cast<size_t>(i - 1)].type) {
      case DBF_NUMERIC:
      case DBF_LOGICAL: PutNumber(i, 0.0); break;
      case DBF_DATE: PutDate(i, 0); break;
      default: PutAnsi(i, ""); break;
    }
  }
  return true;
}

bool CDbfFile::CopyRecord(const CDbfFile& other, bool allowDifferentLength) {
  if (!hasBuffer_ || !other.hasBuffer_) return Fail(DBF_NOT_OPEN, u"The table has no record buffer");
  if (!allowDifferentLength && record_.size() != other.record_.size()) return false;
  std::memcpy(record_.data(), other.record_.data(), std::min(record_.size(), other.record_.size()));
  return true;
}

bool CDbfFile::PutNumber(int field, double value) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  if (f.type == DBF_LOGICAL) {
    if (length == 0) return true;
    std::memset(record_.data() + begin, ' ', length);
    record_[begin] = value != 0.0 ? 'T' : 'F';
    return true;
  }
  if (!std::isfinite(value)) return Fail(DBF_TOO_WIDE, u"The value is not a number");
  char text[400];
  const int decimals = std::min(f.decimals, 100);
  int n = 0;
  if (value == 0.0 && !std::signbit(value) && f.length >= 0 && f.length < static_cast<int>(sizeof text) && decimals >= 0) {
    // A zero (every numeric field of a blank record) as printf writes it,
    // without the cost of printf: right-aligned "0", or "0." and the decimals.
    const int digits = decimals > 0 ? decimals + 2 : 1;
    n = std::max(f.length, digits);
    std::memset(text, ' ', static_cast<size_t>(n - digits));
    char* zero = text + (n - digits);
    zero[0] = '0';
    if (decimals > 0) {
      zero[1] = '.';
      std::memset(zero + 2, '0', static_cast<size_t>(decimals));
    }
  } else {
    n = std::snprintf(text, sizeof text, "%*.*f", f.length, decimals, value);
  }
  if (n < 0 || static_cast<size_t>(n) > length) {
    return Fail(DBF_TOO_WIDE, FormatString(u"The number is too wide for field %d", field));
  }
  std::memcpy(record_.data() + begin, text, length);
  return true;
}

bool CDbfFile::PutAnsi(int field, const char* text) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  if (!text) text = "";
  size_t n = 0;
  while (n < length && text[n]) ++n;
  std::memcpy(record_.data() + begin, text, n);
  std::memset(record_.data() + begin + n, ' ', length - n);
  return true;
}

bool CDbfFile::PutText(int field, const char16_t* text) {
  std::string narrow;
  if (text) {
    for (const char16_t* p = text; *p; ++p) narrow += static_cast<char>(*p & 0xFF);
  }
  return PutAnsi(field, narrow.c_str());
}

bool CDbfFile::PutDate(int field, TimeValue time) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  if (time == 0) {
    std::memset(record_.data() + begin, ' ', length);
    return true;
  }
  SYSTEMTIME st{};
  if (!platform::UtcToLocalFields(time, st)) return Fail(DBF_TOO_WIDE, u"The date cannot be stored");
  char text[32];
  int n = 8;
  if (st.wYear <= 9999) {
    // "%4.4d%2.2d%2.2d" without the formatter: this runs once per record.
    const unsigned digits[] = {st.wYear / 1000u, st.wYear / 100u % 10, st.wYear / 10u % 10, st.wYear % 10u,
                               st.wMonth / 10u,  st.wMonth % 10u,      st.wDay / 10u,       st.wDay % 10u};
    for (int i = 0; i < 8; ++i) text[i] = static_cast<char>('0' + digits[i]);
  } else {
    n = std::snprintf(text, sizeof text, "%4.4d%2.2d%2.2d", st.wYear, st.wMonth, st.wDay);
  }
  if (n < 0 || static_cast<size_t>(n) > length) return Fail(DBF_TOO_WIDE, u"The date is too wide for its field");
  std::memcpy(record_.data() + begin, text, static_cast<size_t>(n));
  std::memset(record_.data() + begin + n, ' ', length - static_cast<size_t>(n));
  return true;
}

bool CDbfFile::GetAnsi(int field, std::string& text) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  const char* p = record_.data() + begin;
  text.assign(p, TextLength(p, length));
  return true;
}

bool CDbfFile::GetAnsi(int field, char* buffer, int size) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  if (!buffer || size <= 0) return true;
  // At most size - 1 bytes of the field, then trailing blanks removed.
  size_t n = std::min(static_cast<size_t>(size - 1), length);
  const char* p = record_.data() + begin;
  const size_t len = TextLength(p, n);
  std::memcpy(buffer, p, len);
  buffer[len] = 0;
  return true;
}

bool CDbfFile::GetText(int field, char16_t* buffer, int size) {
  if (!buffer || size <= 0) return FieldOk(field);
  std::vector<char> narrow(static_cast<size_t>(size));
  if (!GetAnsi(field, narrow.data(), size)) return false;
  int i = 0;
  for (; narrow[static_cast<size_t>(i)]; ++i) buffer[i] = static_cast<unsigned char>(narrow[static_cast<size_t>(i)]);
  buffer[i] = 0;
  return true;
}

bool CDbfFile::GetString(int field, CString& text) {
  std::string narrow;
  if (!GetAnsi(field, narrow)) return false;
  text = platform::AnsiCodePageToWide(narrow);
  return true;
}

bool CDbfFile::GetNumber(int field, double& value, double defaultValue) {
  // The field's text as GetAnsi gives it, read in place.
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  const char* text = record_.data() + begin;
  const size_t end = TextLength(text, length);
  size_t start = 0;
  while (start < end && text[start] == ' ') ++start;
  if (start == end) {
    value = defaultValue;
    return true;
  }
  if (f.type == DBF_LOGICAL) {
    switch (text[start]) {
      case 'T': case 't': case 'Y': case 'y': value = 1.0; return true;
      case 'F': case 'f': case 'N': case 'n': value = 0.0; return true;
      case '?': value = defaultValue; return true;
      default: break;  // the older form: a number
    }
  }
  // A plain decimal number (the common case) is read without a copy; both
  // readers round correctly, so the value is the one strtod gives. Anything
  // else (a sign '+', hexadecimal, words, trailing text, a number out of
  // range) is read by strtod, which stops where the number ends.
  bool plain = true;
  for (size_t i = start; i < end && plain; ++i) {
    const char c = text[i];
    plain = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
  }
  if (plain) {
    double v = 0.0;
    const std::from_chars_result r = std::from_chars(text + start, text + end, v);
    if (r.ec == std::errc() && r.ptr == text + end) {
      value = v;
      return true;
    }
  }
  const std::string copy(text + start, end - start);
  char* stop = nullptr;
  const double v = std::strtod(copy.c_str(), &stop);
  value = stop == copy.c_str() ? 0.0 : v;
  return true;
}

namespace {
LONG TruncateToLong(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<LONG>(v);
}
}  // namespace

bool CDbfFile::GetInt(int field, int& value) {
  double v = 0;
  if (!GetNumber(field, v, 0.0)) return false;
  value = TruncateToLong(v);
  return true;
}

bool CDbfFile::GetLong(int field, LONG& value) {
  double v = 0;
  if (!GetNumber(field, v, 0.0)) return false;
  value = TruncateToLong(v);
  return true;
}

bool CDbfFile::GetDate(int field, TimeValue& time) {
  if (!FieldOk(field)) return false;
  const CDbfField& f = fields_[static_cast<size_t>(field - 1)];
  size_t begin, length;
  if (!FieldSpan(f, record_.size(), begin, length)) return Fail(DBF_BAD_FIELD, u"The field is not in the table yet");
  auto number = [&](size_t from, size_t count) {
    int v = 0;
    for (size_t i = from; i < from + count; ++i) {
      if (i >= length) return 0;
      char c = record_[begin + i];
      if (c < '0' || c > '9') return 0;
      v = v * 10 + (c - '0');
    }
    return v;
  };
  const int year = number(0, 4), month = number(4, 2), day = number(6, 2);
  time = 0;
  if (year && month && day && !MakeTime(time, year, month, day, 0, 0, 0, false)) time = 0;
  return true;
}

bool CDbfFile::ReplaceTable(const CString& from) {
  if (dbf_internal::g_moveFile(from, path_)) return true;
  const DWORD error = ::GetLastError();
  CString text;
  text.Format(u"Could not rename %s to %s (Error %d)", from.GetString(), path_.GetString(), static_cast<int>(error));
  ReportFileError(text, u"Restructure");
  return Fail(DBF_IO_FAILED, text);
}

bool CDbfFile::Restructure() {
  if (!IsReady()) return false;
  if (!FlushAppends()) return false;
  const CString tempPath = path_ + u".tmp";
  DeleteFileW(tempPath);

  bool ok = true;
  {
    CDbfFile temp;
    temp.SetPath(tempPath);
    for (const CDbfField& f : fields_) {
      temp.AddField(f.type, f.length, f.name, false, f.number >= 1 ? f.decimals : 0);
      if (f.number >= 1) temp.fields_.back().letter = f.letter ? f.letter : LetterOfType(f.type);
    }
    temp.SetBulkAppend(true);
    if (!temp.Create()) {
      lastError_ = temp.GetLastError();
      errorText_ = temp.GetErrorText();
      DeleteFileW(tempPath);
      return false;
    }
    std::string text;
    for (bool more = FirstActiveRecord(); more && ok; more = NextActiveRecord()) {
      temp.BlankRecord();
      for (size_t i = 0; i < fields_.size(); ++i) {
        const CDbfField& f = fields_[i];
        if (f.number < 1 || f.offset < 1) continue;  // a new field keeps the blank content
        // The value is taken where the field lies in the old record, and
        // moves whole to the same field of the new one.
        size_t begin = static_cast<size_t>(f.offset), length = static_cast<size_t>(f.length);
        if (begin + length > record_.size()) continue;
        const char* p = record_.data() + begin;
        if (f.type != DBF_LOGICAL) {
          size_t to, room;
          if (FieldSpan(temp.fields_[i], temp.record_.size(), to, room))
            std::memcpy(temp.record_.data() + to, p, std::min(length, room));
          continue;
        }
        // Logical values of the older numeric form are written anew.
        size_t len = 0;
        while (len < length && p[len]) ++len;
        while (len > 0 && p[len - 1] == ' ') --len;
        text.assign(p, len);
        double v = 0;
        char* end = nullptr;
        v = std::strtod(text.c_str(), &end);
        if (!text.empty() && end != text.c_str()) text = v != 0.0 ? "T" : "F";
        temp.PutAnsi(static_cast<int>(i + 1), text.c_str());
      }
      if (temp.AppendRecord() < 0) ok = false;
    }
    temp.SetBulkAppend(false);
    if (temp.GetLastError() == DBF_IO_FAILED) ok = false;
    temp.Flush();
    if (!ok) {
      lastError_ = DBF_IO_FAILED;
      errorText_ = temp.GetErrorText();
    }
  }
  Close();
  if (!ok) {
    DeleteFileW(tempPath);
    Open(true);
    lastError_ = DBF_IO_FAILED;
    return false;
  }
  // One rename replaces the old table: a power cut leaves the old table or
  // the new one. When it fails the old table stays untouched.
  if (!ReplaceTable(tempPath)) {
    const int code = lastError_;
    const CString text = errorText_;
    DeleteFileW(tempPath);
    Open(true);
    lastError_ = code;
    errorText_ = text;
    return false;
  }
  return Open(true);
}

std::string DbfCodePage(const CString& tablePath) {
  std::u16string path(tablePath.view());
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.find_last_of(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) path.erase(dot);
  std::string text;
  if (!platform::ReadWholeFile(CString(path.c_str()) + u".cpg", text, 64)) return {};
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\r\n") + 1 - begin);
}

bool IsUtf8CodePage(std::string_view name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower == "utf-8" || lower == "utf8" || lower == "65001";
}

namespace {

constexpr char16_t kRestructureTail[] = u".dbf.tmp";
constexpr int kRestructureTailLength = 8;

// A table whose header reads and which holds every record it counts.
bool IsWholeTable(const CString& path) {
  CDbfFile table(path);
  return table.IsReady() && table.GetLastError() == DBF_OK;
}

void RecoverRestructuredTable(const CString& temp) {
  const CString table = temp.Left(temp.GetLength() - 4);
  if (GetFileAttributesW(table.GetString()) != INVALID_FILE_ATTRIBUTES) {
    DeleteFileW(temp.GetString());
  } else if (IsWholeTable(temp)) {
    MoveFileExW(temp.GetString(), table.GetString(), 0);
  } else {
    return;
  }
  platform::SyncFolderOf(table);
}

}  // namespace

void RecoverRestructuredTables(const CString& folder, int depth) {
  if (depth < 0) return;
  CString prefix = folder;
  if (!prefix.IsEmpty() && prefix[prefix.GetLength() - 1] != u'\\') prefix += u"\\";
  WIN32_FIND_DATAW found;
  std::vector<CString> temps, folders;
  HANDLE find = FindFirstFileW((prefix + u"*").GetString(), &found);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    const CString name(found.cFileName);
    if (name == u"." || name == u"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      folders.push_back(prefix + name);
    } else if (name.GetLength() > kRestructureTailLength &&
               name.Right(kRestructureTailLength).CompareNoCase(kRestructureTail) == 0) {
      temps.push_back(prefix + name);
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  for (const CString& temp : temps) RecoverRestructuredTable(temp);
  for (const CString& sub : folders) RecoverRestructuredTables(sub, depth - 1);
}
