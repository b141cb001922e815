// CLayerLogFile: the binary layer log ".vgp" of a layer, with its channel
// table ".vsn" beside it.
//
// A ".vgp" file is a 16-byte header ("VGP", 0, version, job id, creation
// time) and a run of 96-byte records, one per logged vertex, each closed by a
// check byte (0x55 XOR the 95 bytes before it). While a log runs every record
// is written to the file at once (a killed program loses at most the record
// being written) and synced to the medium by the background syncer moments
// later (a power cut loses at most the last moments' records); a save
// rewrites the whole file through a temporary file; opening reads the
// records back into map objects.
//
// The channel table holds one row per logged position that carried device
// values (target rate, applied rate, swath width, sensor readings); the
// record's point number is its row.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/cstring.h"
#include "platform/types.h"

class CDbfFile;
class CLayer;
class CLogPosition;
class CMapObject;
class CWnd;
struct CMapVertex;

constexpr int kLogHeaderSize = 16;
constexpr int kLogRecordSize = 96;
constexpr std::uint32_t kLogFormatVersion = 4;
constexpr std::uint8_t kLogCheckSeed = 0x55;

// The progress of reading or rewriting a log (the text-log reader shares it).
// Missing hooks show nothing.
struct LogReadProgressHooks {
  std::function<void()> begin;
  std::function<void(int percent)> step;
  std::function<void()> end;
};
void SetLogReadProgressHooks(LogReadProgressHooks hooks);
const LogReadProgressHooks& GetLogReadProgressHooks();

// What a read of a log met: records skipped for a bad check byte, and a torn
// tail (fewer than 96 bytes after the last whole record).
struct LogReadReport {
  std::int64_t records = 0;
  std::int64_t badRecords = 0;
  std::int64_t tornBytes = 0;
};

// The id written into a new header: the current job's when a job of a
// project is open (the hook answers true with it), else a new record id.
using LogJobIdHook = std::function<bool(std::uint32_t& jobId)>;
void SetLogJobIdHook(LogJobIdHook hook);
const LogJobIdHook& GetLogJobIdHook();

class CLayerLogFile {
 public:
  explicit CLayerLogFile(CWnd* owner);
  virtual ~CLayerLogFile();
  CLayerLogFile(const CLayerLogFile&) = delete;
  CLayerLogFile& operator=(const CLayerLogFile&) = delete;

  // Closes the file and the channel table, stores the path and derives the
  // channel table's path (the log path less its last four characters + ".vsn").
  void SetPath(const CString& path);
  const CString& GetPath() const { return m_path; }
  const CString& GetChannelPath() const { return m_channelPath; }
  void SetOwner(CWnd* owner) { m_owner = owner; }
  // Closes the file handle and the channel table. Appended records whose
  // sync failed are reported (a message box).
  void Close();
  bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

  // Creates the log anew (truncating) with its header and deletes the channel
  // table beside it; false (with a message) when it cannot be created.
  bool Create();
  // Opens the log for reading and checks its header; false silently when it
  // cannot be opened, with a message when the header is not a VGP header.
  bool Open();
  bool ReadHeader();
  bool WriteHeader();
  // Reads every record of the open file into objects of the layer.
  bool ReadRecords(CLayer& layer);
  const LogReadReport& GetReadReport() const { return m_report; }

  // Opens the log for appending (creating it with its header when missing).
  bool OpenForAppend();
  // Appends one record (without the effective position) and hands the file
  // to the background syncer; false when nothing could be written (or an
  // earlier background sync of the log failed).
  bool AppendRecord(int typeCode, const CMapVertex& vertex, const CMapObject& object);
  // Encodes and writes one record at the current position.
  bool WriteRecord(int typeCode, const CMapVertex& vertex, const CMapObject& object, bool withEffectivePosition);
  // Appends one row of the position's device values to the channel table;
  // the row number (also stored as the position's point number), or -1.
  std::int32_t AppendChannelRow(CLogPosition& position);
  // Rewrites the whole log from the layer's objects through a temporary
  // file; true only when the new log is in place.
  bool SaveAll(CLayer& layer);

  // 0x55 XOR bytes 0 to 94 of a record.
  static std::uint8_t Checksum(const std::uint8_t* record);
  // Fills the 96 bytes of one record.
  static void EncodeRecord(std::uint8_t* record, int typeCode, const CMapVertex& vertex, const CMapObject& object,
                           bool withEffectivePosition);

  std::int32_t GetVersion() const { return m_version; }
  CDbfFile* GetChannelTable() const { return m_channel.get(); }

 private:
  bool CreateLog(bool quiet);
  bool AppendFailed(DWORD error);
  bool WriteAll(HANDLE file, const void* data, DWORD size);
  void ChannelFailed(const CDbfFile& table);

  CString m_path;
  CString m_channelPath;
  HANDLE m_file = INVALID_HANDLE_VALUE;
  std::unique_ptr<CDbfFile> m_channel;
  CWnd* m_owner;
  std::int32_t m_version = 0;
  LogReadReport m_report;
  bool m_appendFailing = false;
  bool m_channelFailing = false;  // an append to the value table failed, told once
  bool m_appendMode = false;
};
