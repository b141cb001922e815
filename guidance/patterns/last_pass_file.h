// The last-pass file: the path the vehicle drove while the implement worked,
// as a chain of straight pieces at least 2 m long, in a memory-mapped file
// beside the guidance job. Each piece is one 72-byte record (little-endian,
// no header); the first all-zero record ends the data. An in-memory index
// finds the records of any 40 m cell of the local frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guidance/patterns/nav_index_tree.h"

struct LastPassRecord {
  double latitude1;  // radians
  double longitude1;
  double latitude2;
  double longitude2;
  double east1;  // metres of the engine's local frame
  double north1;
  double east2;
  double north2;
  std::int32_t cellColumn;  // 40 m cell of the first point
  std::int32_t cellRow;
};
static_assert(sizeof(LastPassRecord) == 72, "the file's record is 72 bytes");

// The 40 m cell number of a local east or north coordinate.
std::int32_t LastPassCell(double metres);
// Orders two records (by address) by cell column, then row.
int CompareLastPassCells(navIndexKey a, navIndexKey b);

class navLastPassFile {
 public:
  static constexpr int kRecordSize = 72;
  static constexpr int kGrowRecords = 4000;
  static constexpr double kMinPieceLength = 2.0;
  using ProgressHook = void (*)(int percent);

  navLastPassFile() = default;
  ~navLastPassFile();
  navLastPassFile(const navLastPassFile&) = delete;
  navLastPassFile& operator=(const navLastPassFile&) = delete;

  // Opens (append: an existing file) or creates the file (a device path,
  // opened beneath the device root), maps it, counts and indexes its records.
  // On failure shows the error, leaves the file closed and returns false.
  bool open(const std::u16string& devicePath, bool append, ProgressHook progress = nullptr);
  // Unmaps and cuts the file to its records.
  void close();
  bool isOpen() const { return open_; }
  bool recording() const { return recording_; }
  // True while a piece is started and waits for its second point.
  bool piecePending() const { return phase_ == 1; }

  // Extends the record chain with the current position (radians and local
  // metres). Switching off ends a pending piece at the given position first.
  void record(double latitude, double longitude, double east, double north);
  void setRecording(bool on, double latitude, double longitude, double east, double north);

  int recordCount() const { return recordCount_; }
  int recordCapacity() const { return recordCapacity_; }
  const LastPassRecord* records() const { return records_; }
  // The records whose first point lies in one cell, in file order.
  int recordsInCell(std::int32_t column, std::int32_t row, std::vector<const LastPassRecord*>* found);
  // False (and the file closed with the error shown) when another program
  // cut the file short or made it larger under the mapping.
  bool mappingIntact();

 private:
  bool mapFile(bool append, ProgressHook progress);
  void fail(const char16_t* text);
  void unmap();

  LastPassRecord* records_ = nullptr;
  LastPassRecord pending_{};
  std::u16string path_;
  int fd_ = -1;
  std::size_t mappedBytes_ = 0;
  int recordCount_ = 0;
  int recordCapacity_ = 0;
  navIndexTree cellIndex_;
  bool remapping_ = false;
  bool recording_ = false;
  int phase_ = 0;
  ProgressHook progress_ = nullptr;
  bool open_ = false;
};
