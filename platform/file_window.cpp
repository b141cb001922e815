// Reading a regular file beneath the device root: whole, or through a window
// of its bytes that moves on as the reader uses them.
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/file_window.h"
#include "platform/fault_injection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace platform {

bool ReadWholeFile(const CString& devicePath, std::string& out, size_t maxBytes) {
  out.clear();
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath.view(), r)) return false;
  int fd = faults::ShouldFail(faults::Kind::kOpen, r.leaf) ? -1 : detail::OpenRegular(r, O_RDONLY, 0);
  if (fd < 0) { detail::SetErrno(); return false; }
  // Read straight into a string of the file's size; a file that grows while
  // it is read is read on to its end (or to one byte past the limit). A file
  // over the limit is refused before any of it is read.
  struct stat st;
  size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) size = static_cast<size_t>(st.st_size);
  auto tooLarge = [&] {
    ::close(fd);
    out.clear();
    out.shrink_to_fit();
    SetLastError(ERROR_FILE_TOO_LARGE);
    return false;
  };
  if (size > maxBytes) return tooLarge();
  try {
    out.resize(size + 1);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  size_t have = 0;
  for (;;) {
    if (have > maxBytes) return tooLarge();
    if (have == out.size()) {
      size_t more = std::max<size_t>(out.size(), 65536);
      if (maxBytes != SIZE_MAX) more = std::min(more, maxBytes + 1 - have);
      out.resize(out.size() + more);
    }
    ssize_t n = ::read(fd, out.data() + have, out.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      detail::SetErrno();
      ::close(fd);
      out.clear();
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(fd);
  out.resize(have);
  return true;
}

namespace {
// What a window reads at a time, and holds at least.
constexpr size_t kWindowPiece = 256 * 1024;
}  // namespace

CFileWindow::~CFileWindow() {
  if (fd_ >= 0) ::close(fd_);
}

bool CFileWindow::Open(const CString& devicePath) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  begin_ = end_ = 0;
  offset_ = 0;
  ended_ = failed_ = false;
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath.view(), r)) return false;
  fd_ = faults::ShouldFail(faults::Kind::kOpen, r.leaf) ? -1 : detail::OpenRegular(r, O_RDONLY, 0);
  if (fd_ < 0) {
    detail::SetErrno();
    return false;
  }
  return true;
}

bool CFileWindow::Ensure(size_t n) {
  if (end_ - begin_ >= n) return true;
  if (fd_ < 0 || ended_ || failed_) return false;
  if (n > capacity_) {
    // More than the window holds: only for bytes the file has, so that a
    // length read from a damaged file takes no memory.
    struct stat st;
    if (::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) < offset_ + n) return false;
    const size_t capacity = std::max(n, kWindowPiece);
    std::unique_ptr<char[]> bigger;
    try {
      bigger.reset(new char[capacity]);
    } catch (const std::bad_alloc&) {
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      failed_ = true;
      return false;
    }
    if (end_ > begin_) std::memcpy(bigger.get(), buffer_.get() + begin_, end_ - begin_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  } else if (begin_ > 0) {
    if (end_ > begin_) std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
  }
  end_ -= begin_;
  begin_ = 0;
  while (end_ < n) {
    ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      detail::SetErrno();
      failed_ = true;
      return false;
    }
    if (got == 0) {
      ended_ = true;
      return false;
    }
    end_ += static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
