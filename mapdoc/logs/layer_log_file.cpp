#include "mapdoc/logs/layer_log_file.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/containers/large_pages.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/records/record.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/draw/map_geometry.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"
#include "positioning/gps/gps_neighbours.h"

namespace {

LogReadProgressHooks g_progress;
LogJobIdHook g_jobId;

constexpr std::uint32_t kNoJob = 0x80000000u;
// Records read or written per system call.
constexpr DWORD kRecordsPerChunk = 4096;

// The buffer that records are read into. A long log's is mapped on its own
// and goes back to the system when the read ends: taken from the heap, it
// would leave a hole there below the objects read meanwhile, which stays
// resident for as long as they do (the allocator maps a buffer of this size
// on its own only until the program has freed one as large).
class ReadBuffer {
 public:
  explicit ReadBuffer(size_t bytes) : m_bytes(bytes) {
    if (bytes >= kMappedFrom) {
      m_mapped = std::bit_ceil(bytes);
      m_data = static_cast<std::uint8_t*>(MapAlignedSlab(m_mapped));
    } else {
      m_heap.resize(bytes);
      m_data = m_heap.data();
    }
  }
  ~ReadBuffer() {
    if (m_mapped) UnmapSlab(m_data, m_mapped);
  }
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  std::uint8_t* data() { return m_data; }
  size_t size() const { return m_bytes; }

 private:
  static constexpr size_t kMappedFrom = 64 * 1024;
  size_t m_bytes;
  size_t m_mapped = 0;
  std::vector<std::uint8_t> m_heap;
  std::uint8_t* m_data = nullptr;
};

void PutLe32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}
void PutLe32(std::uint8_t* at, std::int32_t v) { PutLe32(at, static_cast<std::uint32_t>(v)); }

std::int32_t GetLe32(const std::uint8_t* at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                                   static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24);
}

// A field object's vertex carries its ring in the first reserved word (ring
// number + 1; 0 in every other record) and the field record id in the second.
constexpr int kRingAt = 24;
constexpr int kFieldRecordAt = 28;

// The key that joins the records of one object: part number and record id,
// 16 bits of each.
std::uint32_t ObjectKey(std::int32_t part, std::int32_t recordId) {
  return (static_cast<std::uint32_t>(part) & 0xFFFFu) << 16 | (static_cast<std::uint32_t>(recordId) & 0xFFFFu);
}

// A scaled value as the file stores it: truncated toward zero and kept within
// 32 bits (a "no altitude" fix is -900,000,000 m, which times 1000 does not fit).
std::int32_t Scaled(double value) { return TruncToInt32(value * 1000.0); }
// The vertex's heading, held in a float, scaled: a heading read from a record
// (thousandths) is written back as the same thousandths, although its float
// may lie a little below them; any other as Scaled.
std::int32_t ScaledHeading(float heading) {
  const double scaled = static_cast<double>(heading) * 1000.0;
  const double nearest = std::round(scaled);
  return std::abs(scaled - nearest) < 0.05 ? TruncToInt32(nearest) : Scaled(heading);
}

// A record's altitude, HDOP and satellites hold the lowest 32-bit number for
// no value, as logs have always held it for an altitude the fix did not
// carry; a value the vertex has is written within the numbers above it.
constexpr std::int32_t kRecordNoValue = std::numeric_limits<std::int32_t>::min();
std::int32_t ScaledOrNone(double value) {
  return HasVertexValue(value) ? std::max(Scaled(value), kRecordNoValue + 1) : kRecordNoValue;
}
double ValueOrNone(std::int32_t field) { return field == kRecordNoValue ? kVertexNoValue : field * 0.001; }

// The longest offset a record may hold: 10 km, in thousandths of the log's
// length unit, far beyond any implement or range finder.
constexpr std::int64_t kMaxRecordOffset = 10000 * 1000;

// A record's positions lie on the map plane (every map coordinate the program
// makes of a latitude within the plane's reach is at least 1) and its offset
// is one an implement could have. Damaged bytes that pass the check byte (a
// first-version log may leave it 0) are refused like a bad check byte.
bool IsRecordOnThePlane(const std::uint8_t* r) {
  const std::int32_t x = GetLe32(r + 32), y = GetLe32(r + 36);
  const std::int64_t offset = GetLe32(r + 44);
  return x >= 1 && y >= 1 && offset <= kMaxRecordOffset && offset >= -kMaxRecordOffset;
}

void ProgressBegin() {
  if (g_progress.begin) g_progress.begin();
}
void ProgressStep(int percent) {
  if (g_progress.step) g_progress.step(percent);
}
void ProgressEnd() {
  if (g_progress.end) g_progress.end();
}

// The export column of a named value: its own column name, else the name cut
// to 11 characters.
CString ExportColumn(const CString& name, const CNamedValue& value) {
  return value.exportColumn.IsEmpty() ? name.Left(11) : value.exportColumn;
}

HWND OwnerHandle(CWnd* owner) { return owner ? owner->GetSafeHwnd() : nullptr; }

// Reports a new percentage when it passed the last one by more than 5.
struct ProgressSteps {
  HWND* window;
  int last = -100;
  void Report(int percent) {
    if (percent - last <= 5) return;
    last = percent;
    if (window && *window) SendMessageW(*window, 0x402 /* PBM_SETPOS */, static_cast<WPARAM>(percent), 0);
    ProgressStep(percent);
  }
};

}  // namespace

void SetLogReadProgressHooks(LogReadProgressHooks hooks) { g_progress = std::move(hooks); }
void SetLogJobIdHook(LogJobIdHook hook) { g_jobId = std::move(hook); }
const LogJobIdHook& GetLogJobIdHook() { return g_jobId; }
const LogReadProgressHooks& GetLogReadProgressHooks() { return g_progress; }

CLayerLogFile::CLayerLogFile(CWnd* owner) : m_owner(owner) {}

CLayerLogFile::~CLayerLogFile() { Close(); }

void CLayerLogFile::SetPath(const CString& path) {
  Close();
  m_path = path;
  m_channelPath = (path.GetLength() >= 4 ? path.Left(path.GetLength() - 4) : CString()) + u".vsn";
}

void CLayerLogFile::Close() {
  bool told = false;
  if (m_file != INVALID_HANDLE_VALUE) {
    // What was appended reaches the medium before the log is let go: every
    // write of an appended log (its making, each record) went to the
    // background syncer, so the close waits for the syncs still under way
    // and syncs nothing on its own thread. A failed sync leaves records that
    // may not be on the medium: the user is told, since no later append will.
    if (m_appendMode) {
      const bool synced = FinishFileSync(m_file);
      const DWORD error = synced ? 0 : GetLastError();
      if (!synced) {
        CString text;
        text.Format(TranslateText(u"The log file could not be saved whole (error %ld); its last records may be lost: %s"),
                    static_cast<long>(error), m_path.GetString());
        MessageBoxW(OwnerHandle(m_owner), text, TranslateText(u"#10001904:File Error"), MB_OK | MB_ICONSTOP);
        told = true;
      }
    }
    CloseHandle(m_file);
  }
  m_file = INVALID_HANDLE_VALUE;
  m_appendMode = false;
  // The channel table too, with the record count its appends left to the
  // syncer; rows that may not be on the medium are told of as the log's are.
  if (m_channel && !m_channel->Flush() && !told) {
    CString text;
    text.Format(TranslateText(u"The log's value table could not be saved whole (%s); its last rows may be lost: %s"),
                m_channel->GetErrorText().GetString(), m_channelPath.GetString());
    MessageBoxW(OwnerHandle(m_owner), text, TranslateText(u"#10001904:File Error"), MB_OK | MB_ICONSTOP);
  }
  m_channelFailing = false;
  m_channel.reset();
}

std::uint8_t CLayerLogFile::Checksum(const std::uint8_t* record) {
  const std::string_view bytes(reinterpret_cast<const char*>(record), kLogRecordSize - 1);
  return static_cast<std::uint8_t>(kLogCheckSeed ^ XorChecksum(bytes));
}

// ---- header

namespace {
void MakeHeader(std::uint8_t* header) {
  std::memset(header, 0, kLogHeaderSize);
  header[0] = 'V', header[1] = 'G', header[2] = 'P';
  std::uint32_t jobId = kNoJob;
  if (!g_jobId || !g_jobId(jobId) || jobId == kNoJob) jobId = NewRecordId();
  PutLe32(header + 4, kLogFormatVersion);
  PutLe32(header + 8, jobId);
  PutLe32(header + 12, static_cast<std::uint32_t>(platform::UtcNow()));
}
}  // namespace

bool CLayerLogFile::WriteHeader() {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  std::uint8_t header[kLogHeaderSize];
  MakeHeader(header);
  return WriteAll(m_file, header, kLogHeaderSize);
}

bool CLayerLogFile::ReadHeader() {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  std::uint8_t header[kLogHeaderSize];
  DWORD got = 0;
  if (!ReadFile(m_file, header, kLogHeaderSize, &got, nullptr) || got != kLogHeaderSize) return false;
  if (header[0] != 'V' || header[1] != 'G' || header[2] != 'P') return false;
  m_version = GetLe32(header + 4);
  return true;
}

bool CLayerLogFile::CreateLog(bool quiet) {
  Close();
  // The new log appears whole, header and all, or not at all, to a program
  // killed at any moment. Its syncs are the background syncer's, as the
  // records' are, so that the user-interface thread never waits for the
  // medium: a power cut before they are done leaves no log or an empty one,
  // which opens as a log without records. The handle it is made with stays
  // open for the records, since opening it again by its path would wait for
  // those syncs.
  std::uint8_t header[kLogHeaderSize];
  MakeHeader(header);
  m_file = platform::CreateFileAtomicallySyncingSoon(m_path, header, kLogHeaderSize);
  if (m_file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (!quiet) {
      CString text;
      text.Format(u"%s\n%s\n%s: %ld", TranslateText(u"#10001902:Unable to create new log file."), m_path.GetString(),
                  TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
      MessageBoxW(OwnerHandle(m_owner), text, TranslateText(u"#10001904:File Error"), MB_OK | MB_ICONSTOP);
    }
    SetLastError(error);
    return false;
  }
  m_appendMode = true;
  // A new log's channel table is made by its first row. The old table goes
  // now, and the background syncer readies the new one's file beside the
  // log, so that the first fix only writes its header and renames it into
  // place: no lookup of its name, no making of a file on the user-interface
  // thread, neither now nor then. A first fix that comes before the syncer
  // began readying it makes it itself, waiting for no sync.
  auto channel = std::make_unique<CDbfFile>();
  channel->SetPath(m_channelPath);
  channel->SetBackgroundSync(true);
  if (channel->PrepareToCreate()) m_channel = std::move(channel);
  return true;
}

bool CLayerLogFile::Create() { return CreateLog(false); }

bool CLayerLogFile::Open() {
  Close();
  m_file = CreateFileW(m_path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  if (GetFileSize(m_file, nullptr) == 0) {
    // A new log whose header a power cut kept from the medium: no records.
    m_version = kLogFormatVersion;
    return true;
  }
  if (!ReadHeader() || m_version < 1 || m_version > 4) {
    Close();
    MessageBoxW(OwnerHandle(m_owner), TranslateText(u"#10048763:File is not a standard VGP file."), m_path,
                MB_OK | MB_ICONSTOP);
    return false;
  }
  return true;
}

// ---- records

void CLayerLogFile::EncodeRecord(std::uint8_t* r, int typeCode, const CMapVertex& v, const CMapObject& object,
                                 bool withEffectivePosition) {
  std::memset(r, 0, kLogRecordSize);
  PutLe32(r + 0, v.pointNumber);
  PutLe32(r + 4, v.partNumber);
  PutLe32(r + 8, object.recordId);
  PutLe32(r + 12, object.regionId);
  PutLe32(r + 16, static_cast<std::int32_t>(typeCode));
  PutLe32(r + 20, v.fixTime);  // unsigned: good to 2106
  PutLe32(r + 32, v.position.X);
  PutLe32(r + 36, v.position.Y);
  const std::int32_t altitude = ScaledOrNone(VertexAltitude(v.altitude));
  PutLe32(r + 40, altitude);
  double offsetMetres = v.offsetDistance;
  if (!IsMetric()) offsetMetres *= 0.3048000000012192;
  std::int32_t offset = Scaled(offsetMetres);
  if (v.offsetSide == kOffsetLeft) {
    offset = -offset;
  } else if (v.offsetSide != kOffsetRight) {
    offset = 0;
  }
  PutLe32(r + 44, offset);
  if (withEffectivePosition) {
    MapPoint effective = v.GetPosition();
    PutLe32(r + 48, effective.X);
    PutLe32(r + 52, effective.Y);
  }
  PutLe32(r + 56, altitude);
  PutLe32(r + 64, Scaled(v.speed));
  PutLe32(r + 68, ScaledHeading(v.heading));
  PutLe32(r + 72, v.quality);
  PutLe32(r + 76, ScaledOrNone(v.hdop));
  PutLe32(r + 80, HasVertexSatellites(v.satellites) ? v.satellites : kRecordNoValue);
  PutLe32(r + 84, v.markers);
  PutLe32(r + 88, v.switchState);
  r[95] = Checksum(r);
}

bool CLayerLogFile::WriteAll(HANDLE file, const void* data, DWORD size) {
  DWORD written = 0;
  return file != INVALID_HANDLE_VALUE && WriteFile(file, data, size, &written, nullptr) && written == size;
}

bool CLayerLogFile::WriteRecord(int typeCode, const CMapVertex& vertex, const CMapObject& object,
                                bool withEffectivePosition) {
  if (m_file == INVALID_HANDLE_VALUE) return false;
  std::uint8_t record[kLogRecordSize];
  EncodeRecord(record, typeCode, vertex, object, withEffectivePosition);
  return WriteAll(m_file, record, kLogRecordSize);
}

bool CLayerLogFile::OpenForAppend() {
  if (m_file != INVALID_HANDLE_VALUE && m_appendMode) return true;
  Close();
  if (!FileExists(m_path)) return CreateLog(true);
  m_file = CreateFileW(m_path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  if (m_file == INVALID_HANDLE_VALUE) return false;
  // A power cut while a record was being written leaves part of it at the
  // end: cut it off, or every later record would sit out of step with the
  // 96-byte grid and read as damaged. A header cut short is written again.
  DWORD size = GetFileSize(m_file, nullptr);
  bool ok = size != INVALID_FILE_SIZE;
  if (ok && size < static_cast<DWORD>(kLogHeaderSize)) {
    ok = SetFilePointer(m_file, 0, nullptr, FILE_BEGIN) == 0 && SetEndOfFile(m_file) && WriteHeader() &&
         FlushFileBuffers(m_file);
  } else if (ok) {
    DWORD whole = kLogHeaderSize + (size - kLogHeaderSize) / kLogRecordSize * kLogRecordSize;
    if (whole != size) {
      ok = SetFilePointer(m_file, static_cast<LONG>(whole), nullptr, FILE_BEGIN) == whole && SetEndOfFile(m_file) &&
           FlushFileBuffers(m_file);
    }
  }
  if (!ok || SetFilePointer(m_file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    DWORD error = GetLastError();
    Close();
    SetLastError(error);
    return false;
  }
  m_appendMode = true;
  return true;
}

bool CLayerLogFile::AppendFailed(DWORD error) {
  // The handle is let go, so that the next fix opens the file again.
  if (m_file != INVALID_HANDLE_VALUE) CloseHandle(m_file);
  m_file = INVALID_HANDLE_VALUE;
  m_appendMode = false;
  if (!m_appendFailing) {
    m_appendFailing = true;
    CString text;
    text.Format(TranslateText(u"The log file cannot be written (error %ld); logging goes on and retries: %s"),
                static_cast<long>(error), m_path.GetString());
    ShowMapMessage(text);
  }
  return false;
}

bool CLayerLogFile::AppendRecord(int typeCode, const CMapVertex& vertex, const CMapObject& object) {
  if (!OpenForAppend()) return AppendFailed(GetLastError());
  // The record's offset field holds only a distance to the left or right; a
  // point placed along a bearing (a laser range finder's) keeps its place in
  // the effective position, as a whole rewrite writes it.
  const bool placedAlongBearing = vertex.offsetSide == kOffsetBearing && vertex.offsetDistance != 0.0;
  // The record is in the file (safe from a killed program) when the write
  // returns; the background syncer brings it to the medium moments later,
  // without the user-interface thread waiting for the card.
  if (!WriteRecord(typeCode, vertex, object, placedAlongBearing) || !SyncFileSoon(m_file))
    return AppendFailed(GetLastError());
  if (m_appendFailing) {
    m_appendFailing = false;
    ShowMapMessage(TranslateText(u"The log file is written again."));
  }
  return true;
}

std::int32_t CLayerLogFile::AppendChannelRow(CLogPosition& position) {
  if (!position.HasValues()) return -1;
  OpenForAppend();
  if (!m_channel) {
    m_channel = std::make_unique<CDbfFile>(m_channelPath);
    // A table already there that does not open holds the values of the
    // positions logged before: it is kept, and these positions go without
    // theirs. Only a table emptied by a cut before its header was synced is
    // made again.
    if (m_channel->GetFieldCount() == 0 && FileSizeOnDisk(m_channelPath.GetString()) != 0) {
      ChannelFailed(*m_channel);
      m_channel.reset();
      return -1;
    }
  }
  CDbfFile& table = *m_channel;
  table.SetBackgroundSync(true);
  if (table.GetFieldCount() == 0) {
    // A new table: one field per value, in the order of the tables and keys.
    int added = 0;
    for (CNamedValueTable* values : position.m_valueTables) {
      if (!values) continue;
      for (const CString& name : values->GetKeyList()) {
        CNamedValue* value = values->Find(name);
        if (!value || (value->kind != 1 && value->kind != 2)) continue;
        bool text = value->kind == 1;
        if (table.AddField(text ? DBF_CHARACTER : DBF_NUMERIC, text ? 40 : 15, ExportColumn(name, *value)))
          value->fieldNumber = ++added;
      }
    }
    if (added == 0) {
      m_channel.reset();
      return -1;
    }
    if (!table.Create()) {
      ChannelFailed(table);
      m_channel.reset();
      return -1;
    }
  }
  if (!table.IsReady() || !table.BlankRecord()) return -1;
  const int fields = table.GetFieldCount();
  for (CNamedValueTable* values : position.m_valueTables) {
    if (!values) continue;
    for (const CString& name : values->GetKeyList()) {
      CNamedValue* value = values->Find(name);
      if (!value) continue;
      if (value->fieldNumber == 0) {
        CString column = ExportColumn(name, *value), fieldName;
        value->fieldNumber = -1;
        for (int f = 1; f <= fields; ++f) {
          if (table.GetFieldName(f, fieldName) && fieldName == column) {
            value->fieldNumber = f;
            break;
          }
        }
      }
      if (value->fieldNumber <= 0 || value->fieldNumber > fields) continue;
      if (value->kind == 1) {
        table.PutText(value->fieldNumber, value->currentText);
      } else {
        table.PutNumber(value->fieldNumber, ParseDecimal(value->currentText));
      }
    }
  }
  LONG row = table.AppendRecord();
  if (row > 0) {
    position.m_pointNumber = row;
    m_channelFailing = false;
    return row;
  }
  ChannelFailed(table);
  return -1;
}

// Told once on the message line, as a log record that cannot be written is:
// the log goes on, the positions without their values, until a row is
// written again (the table is made again by the next row when it could not
// be made).
void CLayerLogFile::ChannelFailed(const CDbfFile& table) {
  if (m_channelFailing) return;
  m_channelFailing = true;
  CString text;
  text.Format(TranslateText(u"The log's value table cannot be written (%s); positions are logged without their "
                            u"values: %s"),
              table.GetErrorText().GetString(), m_channelPath.GetString());
  ShowMapMessage(text);
}

// ---- reading

bool CLayerLogFile::ReadRecords(CLayer& layer) {
  m_report = LogReadReport{};
  if (m_file == INVALID_HANDLE_VALUE) return false;
  CWaitCursor wait;
  HWND progressWindow = nullptr;
  CMessageBus::Send(BusLayer, 2, reinterpret_cast<std::intptr_t>(&progressWindow));
  ProgressBegin();
  if (progressWindow) SendMessageW(progressWindow, 0x401 /* PBM_SETRANGE */, 0, MAKELPARAM(0, 100));

  const double fileSize = static_cast<double>(GetFileSize(m_file, nullptr));
  double bytesRead = kLogHeaderSize;
  ProgressSteps progress{&progressWindow};

  struct Entry {
    CMapObject* object;
    bool hasOffsets;
  };
  std::unordered_map<std::uint32_t, Entry> made;
  CMapObject* current = nullptr;
  // The ring of a field object being read, and its number in the file.
  std::vector<MapPoint> ring;
  std::int32_t ringNumber = 0;
  auto addRing = [&]() {
    if (current && !ring.empty()) current->AddPoints(ring.data(), static_cast<int>(ring.size()));
    ring.clear();
  };
  bool currentOffsets = false;
  std::uint32_t currentKey = 0;
  bool currentKeyed = false;
  std::int32_t lastPart = 0, lastRecord = 0;
  const bool metric = IsMetric();
  bool channelTried = false;
  int legendField = 0;
  const CString& legendName = layer.GetLegendColumnName();

  auto finish = [&]() {
    if (!current) return;
    addRing();
    current->SetHasOffsets(currentOffsets);
    current->Close(nullptr);
    current->Compact();
    if (currentKeyed) made[currentKey].hasOffsets = currentOffsets;
    current = nullptr;
  };

  // A chunk of records at a time; a short log takes a buffer its own size.
  const double records = std::max(fileSize - kLogHeaderSize, 0.0) / kLogRecordSize + 1.0;
  ReadBuffer chunk(static_cast<size_t>(std::min(records, static_cast<double>(kRecordsPerChunk))) * kLogRecordSize);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(m_file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) || got == 0) break;
    const DWORD whole = got / kLogRecordSize * kLogRecordSize;
    if (whole < got) m_report.tornBytes = got - whole;  // only the end of the file reads short
    for (DWORD at = 0; at < whole; at += kLogRecordSize) {
      const std::uint8_t* r = chunk.data() + at;
      bytesRead += kLogRecordSize;
      progress.Report(static_cast<int>(bytesRead * 100.0 / (fileSize + 1.0)));
      if ((!(m_version == 1 && r[95] == 0) && r[95] != Checksum(r)) || !IsRecordOnThePlane(r)) {
        ++m_report.badRecords;
        continue;
      }
      ++m_report.records;
      const std::int32_t part = GetLe32(r + 4), recordId = GetLe32(r + 8);
      std::int32_t type = GetLe32(r + 16);
      if (type == 0) type = kObjectPoint;
      if (current && (part != lastPart || recordId != lastRecord || type == kObjectPoint)) finish();
      if (!current) {
        currentKeyed = false;
        currentOffsets = false;
        if (type != kObjectPoint) {
          currentKey = ObjectKey(part, recordId);
          auto found = made.find(currentKey);
          if (found != made.end()) {
            current = found->second.object;
            currentOffsets = found->second.hasOffsets;
            if (auto* area = dynamic_cast<CAreaObject*>(current)) area->Reopen();
            currentKeyed = true;
          }
        }
        if (!current) {
          current = layer.CreateObject(type, recordId, true);
          if (!current) continue;
          if (type != kObjectPoint) {
            made[currentKey] = Entry{current, false};
            currentKeyed = true;
          }
        }
        current->regionId = GetLe32(r + 12);
        if (auto* field = dynamic_cast<CFieldObject*>(current); field && GetLe32(r + kRingAt) > 0)
          field->fieldRecordId = GetLe32(r + kFieldRecordAt);
        ringNumber = GetLe32(r + kRingAt);
        lastPart = part;
        lastRecord = recordId;
      }
      const std::int32_t markers = GetLe32(r + 84);
      if (markers != 0 && layer.GetMarkerName(0).IsEmpty())
        layer.SetMarkerName(0, TranslateText(u"#10049058:Marker_1"));

      if (type == kObjectField) {
        // A field object holds rings of points, not vertices.
        if (GetLe32(r + kRingAt) != ringNumber) {
          addRing();
          ringNumber = GetLe32(r + kRingAt);
        }
        ring.push_back(MapPoint{GetLe32(r + 32), GetLe32(r + 36)});
        continue;
      }
      CMapVertex v;
      v.Reset();
      v.pointNumber = GetLe32(r + 0);
      v.partNumber = part;
      v.recordId = recordId;
      v.fixTime = static_cast<std::uint32_t>(GetLe32(r + 20));
      v.position = MapPoint{GetLe32(r + 32), GetLe32(r + 36)};
      v.quality = VertexQuality(GetLe32(r + 72));
      v.altitude = ValueOrNone(GetLe32(r + 40));
      v.speed = GetLe32(r + 64) * 0.001;
      v.heading = static_cast<float>(GetLe32(r + 68) * 0.001);
      v.hdop = ValueOrNone(GetLe32(r + 76));
      const std::int32_t satellites = GetLe32(r + 80);
      v.satellites = satellites >= 0 ? satellites : kVertexNoSatellites;
      v.markers = markers;
      v.switchState = GetLe32(r + 88);
      const std::int32_t offsetField = GetLe32(r + 44);
      double d = offsetField * 0.001;
      if (!metric && offsetField != 0) {
        d *= 3.280839895;
        RoundToDecimals(d, 2);
      }
      std::int32_t side = kOffsetNone;
      if (d < 0) {
        side = kOffsetLeft;
        d = -d;
      } else if (d > 0) {
        side = kOffsetRight;
      }
      const MapPoint effective{GetLe32(r + 48), GetLe32(r + 52)};
      CMapVertex* stored;
      if (effective.X >= 1 && effective.Y >= 1) {
        stored = current->AddVertex(v);
        if (stored) {
          stored->offsetPosition = effective;
          stored->offsetDistance = d;
          stored->offsetSide = VertexOffsetSide(side);
        }
      } else {
        v.offsetDistance = d;
        v.offsetSide = VertexOffsetSide(side);
        stored = current->AddVertex(v);
      }
      if (!stored) continue;
      if (!(stored->GetPosition() == stored->position)) currentOffsets = true;

      if ((stored->pointNumber > 0 || type == kObjectAsApplied) && !legendName.IsEmpty()) {
        if (!channelTried) {
          channelTried = true;
          if (!m_channel) m_channel = std::make_unique<CDbfFile>(m_channelPath);
          CString name;
          for (int f = 1; f <= m_channel->GetFieldCount(); ++f) {
            if (m_channel->GetFieldName(f, name) && name.CompareNoCase(legendName) == 0) {
              legendField = f;
              break;
            }
          }
        }
        double value = 0.0;
        if (legendField > 0 && stored->pointNumber > 0 && m_channel->GoToRecord(static_cast<DWORD>(stored->pointNumber)) &&
            m_channel->GetNumber(legendField, value))
          stored->legendValue = value;
      }
    }
  }
  finish();
  Close();
  CMessageBus::Send(BusLayer, 3, 0);
  ProgressEnd();
  if (m_report.badRecords > 0 || m_report.tornBytes > 0) {
    CString text;
    text.Format(TranslateText(u"%s: %ld damaged log records were skipped."), m_path.GetString(),
                static_cast<long>(m_report.badRecords + (m_report.tornBytes > 0 ? 1 : 0)));
    ShowMapMessage(text);
  }
  return true;
}

// ---- full rewrite

bool CLayerLogFile::SaveAll(CLayer& layer) {
  Close();
  const CString temp = m_path + u".tmp";
  HANDLE file = CreateFileW(temp, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    CString text;
    text.Format(u"%s\n%s\n%s: %ld", TranslateText(u"#10001905:Unable to create save file"), temp.GetString(),
                TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
    MessageBoxW(OwnerHandle(m_owner), text, temp, MB_OK | MB_ICONSTOP);
    return false;
  }
  CWaitCursor wait;
  PumpPendingMessages();
  HWND progressWindow = nullptr;
  CMessageBus::Send(BusLayer, 2, reinterpret_cast<std::intptr_t>(&progressWindow));
  ProgressBegin();
  ProgressSteps progress{&progressWindow};

  const std::int32_t token = layer.BeginIteration();
  m_file = file;
  bool ok = WriteHeader();
  m_file = INVALID_HANDLE_VALUE;

  // Records gather into chunks of at most kRecordsPerChunk; the buffer grows
  // towards that size only as a large layer needs it, so a small log does
  // not take a chunk's worth of memory.
  std::vector<std::uint8_t> buffer;
  buffer.reserve(static_cast<size_t>(std::clamp(layer.GetObjectCount(), 1, static_cast<int>(kRecordsPerChunk))) * kLogRecordSize);
  auto flushBuffer = [&]() {
    if (ok && !buffer.empty()) ok = WriteAll(file, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.clear();
  };
  const int n = layer.GetObjectCount();
  int i = 0;
  // Objects that share a part number and record id (the parts of one
  // shapefile record, field objects) would read back as one object: each
  // later one takes a part number of its own.
  std::unordered_map<std::uint32_t, const CMapObject*> keys;
  // New part numbers start above the layer's largest; a log that already
  // holds the largest number a record can carry starts again at 1.
  std::int32_t largestPart = 0;
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject* object = layer.GetCurrent();
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
      if (const CMapVertex* v = object->CurrentVertex()) largestPart = std::max(largestPart, v->partNumber);
  }
  const auto followingPart = [](std::int32_t part) {
    return part == std::numeric_limits<std::int32_t>::max() ? 1 : part + 1;
  };
  std::int32_t nextPart = followingPart(largestPart);
  for (layer.First(token); layer.HasCurrent(token) && ok; layer.Next(token), ++i) {
    progress.Report(static_cast<int>(static_cast<std::int64_t>(i) * 100 / (n + 1)));
    CMapObject* object = layer.GetCurrent();
    if (!object || !object->IsValid()) continue;
    auto* field = dynamic_cast<CFieldObject*>(object);
    std::int32_t part = 0;
    bool ownPart = false;
    object->FirstVertex(false);
    if (const CMapVertex* first = object->HasVertex() ? object->CurrentVertex() : nullptr;
        first && object->GetType() != kObjectPoint) {
      part = first->partNumber;
      auto [at, fresh] = keys.emplace(ObjectKey(part, object->recordId), object);
      if (!fresh && at->second != object) {
        // A key holds 16 bits of the part number, so one of 65536 tries is
        // free unless every key of this record id is taken; then the object
        // keeps its number and reads back joined to the other.
        for (int tries = 0; tries < 0x10000 && keys.count(ObjectKey(nextPart, object->recordId)); ++tries)
          nextPart = followingPart(nextPart);
        if (keys.emplace(ObjectKey(nextPart, object->recordId), object).second) {
          part = nextPart;
          nextPart = followingPart(nextPart);
          ownPart = true;
        }
      }
    }
    size_t ring = 0;
    std::int32_t left = field && !field->RingSizes().empty() ? field->RingSizes()[0] : 0;
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) {
      const CMapVertex* v = object->CurrentVertex();
      if (!v) break;
      buffer.resize(buffer.size() + kLogRecordSize);
      std::uint8_t* record = buffer.data() + buffer.size() - kLogRecordSize;
      if (ownPart || field) {
        CMapVertex copy = *v;
        copy.partNumber = part;
        EncodeRecord(record, object->GetType(), copy, *object, true);
      } else {
        EncodeRecord(record, object->GetType(), *v, *object, true);
      }
      if (field) {
        while (left == 0 && ring + 1 < field->RingSizes().size()) left = field->RingSizes()[++ring];
        --left;
        PutLe32(record + kRingAt, static_cast<std::int32_t>(ring + 1));
        PutLe32(record + kFieldRecordAt, field->fieldRecordId);
        record[95] = Checksum(record);
      }
      if (buffer.size() >= static_cast<size_t>(kRecordsPerChunk) * kLogRecordSize) flushBuffer();
    }
  }
  flushBuffer();
  // The new log reaches the medium before it takes the old one's place.
  if (ok) ok = FlushFileBuffers(file);
  DWORD error = ok ? 0 : GetLastError();
  CloseHandle(file);
  layer.EndIteration(token);

  bool placed = false;
  if (!ok) {
    // A short write (a full card) must not replace a good log.
    DeleteFileW(temp);
    CString text;
    text.Format(u"%s\n%s\n%s: %ld", TranslateText(u"#10001905:Unable to create save file"), temp.GetString(),
                TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
    MessageBoxW(OwnerHandle(m_owner), text, temp, MB_OK | MB_ICONSTOP);
  } else if (MoveFileExW(temp, m_path, MOVEFILE_REPLACE_EXISTING)) {
    // One rename: a power cut leaves the old log or the new one in place.
    placed = true;
    DeleteFileW(m_path + u".tmp2");
  } else {
    error = GetLastError();
    CString text;
    text.Format(u"%s\n%s: %ld\n%s: %s", TranslateText(u"#10001906:Unable to rename temporary file."),
                TranslateText(u"#10001903:Error Code"), static_cast<long>(error),
                TranslateText(u"#10001907:Copy of layer remains in"), temp.GetString());
    MessageBoxW(OwnerHandle(m_owner), text, m_path, MB_OK | MB_ICONSTOP);
  }
  CMessageBus::Send(BusLayer, 3, 0);
  ProgressEnd();
  return placed;
}
