// CFileWindow: a regular file read from its start to its end through a
// window of its bytes that moves on as the reader uses them. A reader of a
// large file (a shapefile's shapes) keeps a piece of it, not the whole, and
// reads it in large pieces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/cstring.h"

namespace platform {

class CFileWindow {
 public:
  CFileWindow() = default;
  ~CFileWindow();
  CFileWindow(const CFileWindow&) = delete;
  CFileWindow& operator=(const CFileWindow&) = delete;

  // Opens the file as ReadWholeFile does (a regular file beneath the device
  // root, its pending syncs waited for); false with the last error set.
  bool Open(const CString& devicePath);
  // True when `n` bytes from the current place are in the window, reading on
  // when they are not; false when the file ends before them or a read fails
  // (Failed, with the last error set). The window's bytes stay where they
  // are until the next Ensure.
  bool Ensure(size_t n);
  const char* Data() const { return buffer_.get() + begin_; }
  size_t Available() const { return end_ - begin_; }
  // Moves the current place on by `n` bytes of the window (n <= Available()).
  void Consume(size_t n) {
    begin_ += n;
    offset_ += n;
  }
  // The current place as an offset from the start of the file.
  std::uint64_t Offset() const { return offset_; }
  bool Failed() const { return failed_; }

 private:
  int fd_ = -1;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0, begin_ = 0, end_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false, failed_ = false;
};

}  // namespace platform
