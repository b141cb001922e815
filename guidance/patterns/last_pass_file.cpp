/*
 * Keeps the driven path as records in a shared file mapping, next to an index whose keys are the
 * addresses of those records. Opening locks the file, lengthens it by spare zeroed records, maps
 * it, counts the used records and indexes them. Positions then pass through one pending piece,
 * which is stored once it is long enough; when the mapping is full, it is closed and mapped again
 * larger, and the index keys are shifted to the new address. Closing cuts the spare records off
 * again, while the failure path leaves the file's length alone.
 */
#include "guidance/patterns/last_pass_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/files.h"
#include "platform/window.h"

namespace {

constexpr char16_t kCaption[] = u"zephalNav::initLastPass";

// The record has no padding (8 * 8 + 2 * 4 = 72 bytes), so comparing bytes compares just the
// fields. A stored piece cannot look like the end mark, because its two ends are at least 2 m
// apart and so not all its coordinates are zero.
bool AllZero(const LastPassRecord& r) {
  static const LastPassRecord zero{};
  return std::memcmp(&r, &zero, sizeof r) == 0;
}

const LastPassRecord& RecordAt(navIndexKey key) { return *reinterpret_cast<const LastPassRecord*>(key); }

}  // namespace

// The cast cuts towards zero, which rounds down from -100 km upwards: 39.99 gives 2500.99 and cell
// 2500, -40 gives cell 2499.
std::int32_t LastPassCell(double metres) { return static_cast<std::int32_t>((metres + 100000.0) * 0.025); }

int CompareLastPassCells(navIndexKey a, navIndexKey b) {
  const LastPassRecord& ra = RecordAt(a);
  const LastPassRecord& rb = RecordAt(b);
  if (ra.cellColumn != rb.cellColumn) return ra.cellColumn < rb.cellColumn ? -1 : 1;
  if (ra.cellRow != rb.cellRow) return ra.cellRow < rb.cellRow ? -1 : 1;
  return 0;
}

navLastPassFile::~navLastPassFile() { close(); }

void navLastPassFile::fail(const char16_t* text) {
  MessageBoxW(nullptr, text, kCaption, MB_OK);
  unmap();
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  recordCount_ = recordCapacity_ = 0;
  open_ = false;
  recording_ = false;
  phase_ = 0;
  cellIndex_.clear();
}

void navLastPassFile::unmap() {
  if (records_ != nullptr) ::munmap(records_, mappedBytes_);
  records_ = nullptr;
  mappedBytes_ = 0;
}

bool navLastPassFile::open(const std::u16string& devicePath, bool append, ProgressHook progress) {
  close();
  path_ = devicePath;
  return mapFile(append, progress);
}

// Serves both a fresh open and the growth in record(); remapping_ tells them apart.
bool navLastPassFile::mapFile(bool append, ProgressHook progress) {
  progress_ = progress;
  // Opened beneath the device root, so that no link can lead it elsewhere.
  fd_ = platform::OpenDeviceFile(path_, append ? O_RDWR : O_RDWR | O_CREAT, 0644);
  // A new file is emptied only once it is ours: another run's file stays whole.
  if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 || (!append && ::ftruncate(fd_, 0) != 0)) {
    fail(u"CreateFile failed");
    return false;
  }
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    fail(u"CreateFile failed");
    return false;
  }
  const auto fileSize = static_cast<std::uint64_t>(st.st_size);
  // The whole records count; the piece of a record that a cut left at the
  // end is zeroed with the rest of the mapping, so the next record lands on
  // a record boundary and closing leaves whole records again.
  const std::uint64_t fileRecords = fileSize / kRecordSize;
  // Keeps the mapping's byte count within 32 bits: at most 29,826,161 records, spare ones
  // included.
  if (fileRecords + kGrowRecords > static_cast<std::uint64_t>(INT32_MAX / kRecordSize)) {
    fail(u"The last-pass file is too large");
    return false;
  }
  const std::size_t bytes = static_cast<std::size_t>((fileRecords + kGrowRecords) * kRecordSize);
  // The file must be lengthened before it is mapped, since touching a page wholly beyond its end
  // raises a bus error.
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
    fail(u"CreateFileMapping failed");
    return false;
  }
  void* view = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (view == MAP_FAILED) {
    fail(u"MapViewOfFile failed");
    return false;
  }
  records_ = static_cast<LastPassRecord*>(view);
  mappedBytes_ = bytes;
  recordCapacity_ = static_cast<int>(bytes / kRecordSize);
  recordCount_ = 0;
  while (recordCount_ < static_cast<int>(fileRecords) && !AllZero(records_[recordCount_])) ++recordCount_;
  // Zeroing the tail means that a run which ends without close() still leaves an end mark behind
  // its last record.
  std::memset(records_ + recordCount_, 0, static_cast<std::size_t>(recordCapacity_ - recordCount_) * kRecordSize);
  // While growing, the recording state, the pending piece and the index must survive, so they are
  // set up only on a fresh open.
  if (!remapping_) {
    recording_ = false;
    phase_ = 0;
    if (!cellIndex_.init(CompareLastPassCells)) {
      fail(u"MapViewOfFile failed");
      return false;
    }
    for (int i = 0; i < recordCount_; ++i) {
      // The product needs 64 bits: i * 100 leaves the 32-bit range above 21,474,836 records.
      if (progress != nullptr) progress(static_cast<int>(static_cast<std::int64_t>(i) * 100 / recordCount_));
      if (!cellIndex_.insert(reinterpret_cast<navIndexKey>(records_ + i))) break;
    }
  }
  open_ = true;
  return true;
}

void navLastPassFile::close() {
  unmap();
  if (fd_ >= 0) {
    // Cut the file to its records.
    if (::ftruncate(fd_, static_cast<off_t>(recordCount_) * kRecordSize) == 0) ::fsync(fd_);
    ::close(fd_);
    fd_ = -1;
  }
  if (!remapping_) cellIndex_.clear();
  open_ = false;
}

bool navLastPassFile::mappingIntact() {
  if (!open_) return false;
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) == mappedBytes_) return true;
  // Cut short or grown under the mapping: touching the view could fault.
  fail(u"The last-pass file was changed by another program");
  return false;
}

void navLastPassFile::record(double latitude, double longitude, double east, double north) {
  if (!open_ || (!recording_ && phase_ == 0)) return;
  if (phase_ == 0) {
    pending_.latitude1 = latitude;
    pending_.longitude1 = longitude;
    pending_.east1 = east;
    pending_.north1 = north;
    pending_.cellColumn = LastPassCell(east);
    pending_.cellRow = LastPassCell(north);
    phase_ = 1;
    return;
  }
  pending_.latitude2 = latitude;
  pending_.longitude2 = longitude;
  pending_.east2 = east;
  pending_.north2 = north;
  // Until the straight distance from the start reaches 2 m, each new fix just overwrites the
  // second point.
  if (std::hypot(east - pending_.east1, north - pending_.north1) < kMinPieceLength) return;
  if (!mappingIntact()) return;
  // A slot is free here, because the mapping is enlarged as soon as its last record is filled.
  records_[recordCount_] = pending_;
  cellIndex_.insert(reinterpret_cast<navIndexKey>(records_ + recordCount_));
  phase_ = 0;
  // phase_ is already 0, so this call takes the first-point branch and goes no deeper.
  record(latitude, longitude, east, north);  // the joint starts the next piece
  ++recordCount_;
  if (recordCount_ < recordCapacity_) return;
  // Enlarge the mapping by another step of records; the index keeps record
  // addresses, so move them with the view.
  const auto oldBase = reinterpret_cast<std::intptr_t>(records_);
  // The flag must span both calls: close() then keeps the index, and mapFile() does not rebuild
  // it. Closing cuts the file to 4000 records and mapping adds 4000, giving a capacity of 8000.
  remapping_ = true;
  close();
  const bool ok = mapFile(true, progress_);
  remapping_ = false;
  if (!ok) {
    cellIndex_.clear();
    return;
  }
  // Shifting all keys equally keeps their order, as the order depends on the cells in the records
  // and not on the addresses.
  cellIndex_.rebase(reinterpret_cast<std::intptr_t>(records_) - oldBase);
}

void navLastPassFile::setRecording(bool on, double latitude, double longitude, double east, double north) {
  if (!open_) return;
  if (!on && phase_ == 1) {
    record(latitude, longitude, east, north);
    // Drops the start of the next piece that record() has just set, or a piece still shorter than
    // 2 m.
    phase_ = 0;
  }
  recording_ = on;
}

int navLastPassFile::recordsInCell(std::int32_t column, std::int32_t row, std::vector<const LastPassRecord*>* found) {
  found->clear();
  if (!open_) return 0;
  // The comparison reads only the two cell fields, so a record on the stack can serve as both ends
  // of the range. The pointers handed out lead into the mapping and hold only until it is moved or
  // closed.
  LastPassRecord probe{};
  probe.cellColumn = column;
  probe.cellRow = row;
  const auto key = reinterpret_cast<navIndexKey>(&probe);
  const int n = cellIndex_.findRange(key, key);
  for (int i = 0; i < n; ++i) found->push_back(reinterpret_cast<const LastPassRecord*>(cellIndex_.results()[i]));
  return n;
}
