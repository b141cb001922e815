// CDbfFile: a dBase III table (version byte 0x03, also read: 0x83).
//
// The structure is held in memory, one record in a buffer; records are read
// and written at computed offsets, so tables of any size take constant memory.
// Four field types: character (C), numeric (N), date (D) and logical (L).
// Fields and records are numbered from 1.
//
// A new table is written whole through a temporary file and renamed into
// place; appends write the record first and the record count after it, so an
// interrupted append leaves the table as it was before.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/time_utils.h"
#include "platform/cstring.h"
#include "platform/types.h"

// Field type codes.
constexpr int DBF_CHARACTER = 1;
constexpr int DBF_NUMERIC = 2;
constexpr int DBF_DATE = 4;
constexpr int DBF_LOGICAL = 11;

// Last error codes.
enum DbfError : int {
  DBF_OK = 0,
  DBF_BAD_VERSION = 1,      // version byte other than 0x03 / 0x83
  DBF_BAD_FIELD_TYPE = 2,   // field type outside C/N/D/L, or a size a table cannot hold
  DBF_NOT_CREATED = 3,      // the file could not be created
  DBF_TOO_WIDE = 4,         // number too wide for its field (or not a finite number)
  DBF_NOT_OPEN = 5,         // no file or no record buffer
  DBF_BAD_FIELD = 6,        // field number out of range
  DBF_BAD_RECORD = 7,       // record number out of range or not reachable
  DBF_IO_FAILED = 8,        // read or write failure
  DBF_BAD_HEADER = 9,       // header cut short or disagreeing with itself or the file size
};

struct CDbfField {
  CString name;
  int type = DBF_CHARACTER;
  int length = 0;
  int decimals = 0;
  int offset = 0;  // inside the record; the first field starts at 1, after the deletion flag
  int number = 0;  // 1-based number in the file; 0 for a field added in memory only
  // The type letter as the file holds it ("F", "M" ... are read as text); 0
  // for a field added in memory. A field with its letter is written again
  // with its own letter, width and decimals.
  char letter = 0;
};

namespace platform {
class CReadiedFile;
}

class CDbfFile {
 public:
  CDbfFile();
  // Stores the path and opens the table (see Open). createThroughFileOwner is
  // kept for callers of the old interface; files are created the same way.
  explicit CDbfFile(const CString& path, bool readStructure = true, bool createThroughFileOwner = false);
  virtual ~CDbfFile();
  CDbfFile(const CDbfFile&) = delete;
  CDbfFile& operator=(const CDbfFile&) = delete;

  // Opens the existing file for reading and writing (read only when writing
  // is refused); with readStructure, reads the header.
  bool Open(bool readStructure = true);
  // Reads the header and field descriptors of the open file.
  bool ReadHeader();
  // Closes the file (after writing any buffered records) and frees the record buffer.
  void Close();
  const CString& GetPath() const { return path_; }
  // Stores the path; a making readied for another path is dropped.
  void SetPath(const CString& path);

  // Structure.
  bool AddField(int type, int length, const CString& name, bool atFront = false, int decimals = 0);
  bool CreateTable(int count, const int* types, const int* lengths, const char* const* names);
  bool Create();
  // Readies the making of a new table at the path, for a table made with
  // background syncing or bulk appends on: the file now under the path goes
  // at once, and the background syncer opens the temporary file the table
  // will be made from (platform::CReadiedFile), so that Create, once that is
  // done, writes only the header and renames it into place (without looking
  // up the name again); Create waits for an opening under way, and makes
  // the file itself when the syncer has not begun it, waiting for no sync.
  // True when the old file is gone; false, with the last error, when it
  // stays. Dropped by SetPath and the destructor (nothing is left
  // behind); a readied name that another program makes meanwhile in
  // another case stays beside the new table.
  bool PrepareToCreate();
  bool LoadStructure(const CString& otherPath);
  bool CopyStructure(const CDbfFile& other);
  bool Restructure();
  bool SetFieldName(int field, const CString& name);
  bool GetFieldName(int field, CString& name);
  bool GetFieldType(int field, int& type);
  bool GetFieldLength(int field, int& length);
  bool GetFieldDecimals(int field, int& decimals);
  int GetFieldCount();
  DWORD GetRecordCount();
  bool IsReady(bool structureOnlyAllowed = false);
  // Writes buffered records and syncs the file to the storage; false (with
  // the error) when something appended may not be on the medium.
  bool Flush();

  // Records.
  bool GoToRecord(DWORD record);
  bool FirstActiveRecord();
  bool NextActiveRecord();
  bool GetRecordNumber(DWORD& record);
  // True when the current record is marked deleted.
  bool IsRecordDeleted() const;
  LONG AppendRecord();
  bool UpdateRecord(DWORD record);
  bool BlankRecord();
  bool CopyRecord(const CDbfFile& other, bool allowDifferentLength = false);

  // Values of the current record. Logical fields are written "T" / "F"; they
  // read "T", "Y", "F", "N" (any case) and the older "1" / "0".
  bool PutNumber(int field, double value);
  bool PutInt(int field, int value) { return PutNumber(field, value); }
  bool PutLong(int field, LONG value) { return PutNumber(field, value); }
  bool PutAnsi(int field, const char* text);
  bool PutText(int field, const char16_t* text);
  bool PutDate(int field, TimeValue time);
  bool GetNumber(int field, double& value, double defaultValue = 0.0);
  bool GetInt(int field, int& value);
  bool GetLong(int field, LONG& value);
  bool GetAnsi(int field, char* buffer, int size);
  bool GetAnsi(int field, std::string& text);
  bool GetText(int field, char16_t* buffer, int size);
  bool GetString(int field, CString& text);
  bool GetDate(int field, TimeValue& time);

  // Records the header counts beyond the complete records the file holds (a
  // table cut short, or a power cut between an append's count and its record
  // elsewhere): the complete ones are read; appending is refused, since the
  // count cannot be trusted.
  DWORD GetMissingRecords() const { return missingRecords_; }

  int GetLastError() const { return lastError_; }
  // The system's error code of the call behind the last failure (0 none).
  DWORD GetSystemError() const { return systemError_; }
  const CString& GetErrorText() const { return errorText_; }

  // Bulk appending: records are gathered in memory and written in pieces of
  // 256 KiB (and at Flush, Close or any other record operation); the
  // background syncer syncs them and then writes the record count after
  // them, as for background syncing below. The rows not yet on the medium
  // are kept under 4 MiB (the writer waits for the syncer past that): a
  // power cut or a killed program loses at most the last 4 MiB of rows, and
  // the count never names a row before it is on the medium. A failed sync
  // fails the append (or Flush, Close, SetBulkAppend) that learns of it,
  // with the count back at the rows known to be on the medium. Flush and
  // Close wait for the table's syncs. A table made (Create) with bulk
  // appends on leaves the syncs of its making to the background syncer too.
  // For exports and copies; a logger that must keep every record through a
  // crash leaves it off.
  void SetBulkAppend(bool on);
  // Background syncing, for loggers on the user-interface thread: each
  // append writes its record at once (safe from a killed program) and leaves
  // syncing it, and then writing and syncing the record count, to the
  // background syncer. The count never names a record before it is on the
  // medium; the records of the moment before a power cut (or a kill during
  // their sync) stay beyond the count, and the next append writes over them.
  // Flush and Close wait for this table's own background syncs (no other
  // file's), so that the count is on the file when they return.
  void SetBackgroundSync(bool on);

 private:
  bool Fail(int code, const CString& text);
  bool FieldOk(int field);
  bool ReadAt(std::uint64_t offset, void* data, size_t size);
  bool WriteAt(std::uint64_t offset, const void* data, size_t size);
  bool WriteRecordCount();
  bool FlushAppends();
  // A background sync of bulk appends failed: the count goes back to the
  // rows known to be on the medium, and the failure is reported.
  bool BulkSyncFailed();
  // A background sync of appended rows failed: the count goes back to the
  // one the syncer last wrote, and the failure is reported.
  bool BackgroundSyncFailed();
  // Waits for the count the background syncer writes after this table's
  // appends; false when that sync failed.
  bool FinishBackgroundSync();
  std::uint64_t RecordOffset(DWORD record) const;
  void FillBlank();
  bool ReplaceTable(const CString& from);
  bool ReadHeaderFields(std::uint64_t fileSize);
  // The header's first 32 bytes and its field descriptors, of a file of fileSize bytes.
  bool ParseHeaderFields(const unsigned char* head, const unsigned char* descriptors, size_t descriptorBytes,
                         std::uint64_t fileSize);
  // ReadHeader, or with `written` the header just written as the whole file.
  bool TakeHeader(const std::vector<unsigned char>* written);
  bool Refuse(int code, const CString& text);

  CString path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool writable_ = false;
  std::vector<char> record_;  // record buffer; empty when there is none
  bool hasBuffer_ = false;
  DWORD recordCount_ = 0;
  int fieldCount_ = 0;
  int recordLength_ = 0;
  int headerLength_ = 0;
  DWORD current_ = 0;
  std::vector<CDbfField> fields_;
  int lastError_ = DBF_OK;
  DWORD systemError_ = 0;
  CString errorText_;
  bool structureOnly_ = false;
  // Why the table was refused (its file did not open or its header did not
  // load), so that later calls report that reason.
  int refusedCode_ = DBF_OK;
  CString refusedText_;
  DWORD missingRecords_ = 0;

  // Read-ahead of whole records.
  std::vector<char> cache_;
  DWORD cacheFirst_ = 0;  // record number of the first cached record
  DWORD cacheCount_ = 0;
  // Bulk appends not yet written: records from pendingFirst_ on.
  bool bulk_ = false;
  bool background_ = false;
  // The temporary file a readied Create writes (PrepareToCreate).
  std::unique_ptr<platform::CReadiedFile> prepared_;
  bool handedOver_ = false;  // appends whose count the background syncer writes
  bool unsynced_ = false;    // written since the last sync (or hand-over to the syncer)
  // Bulk rows handed to the background syncer, and those known synced (counts).
  DWORD bulkHanded_ = 0;
  DWORD bulkSynced_ = 0;
  std::vector<char> pending_;
  DWORD pendingFirst_ = 0;
};

// The code page that the ".cpg" file beside a table names ("UTF-8", "1252",
// ...), as other GIS programs read it; empty when there is none.
std::string DbfCodePage(const CString& tablePath);
// True for the names of UTF-8 ("UTF-8", "UTF8", "65001", any case).
bool IsUtf8CodePage(std::string_view name);

// What a restructure cut short left beside a table: "<table>.dbf.tmp", the
// table rebuilt with its new fields, in a folder and the folders below it (at
// start-up). While the table is there, it stands and the copy goes. Where
// the table is missing, a whole copy (its header reads and every record it
// counts is there) becomes the table, as the restructure's rename would
// have made it; a copy that is not whole stays as it is for the user. No
// other name is touched.
void RecoverRestructuredTables(const CString& folder, int depth = 8);
