// Files saved whole or not at all: written to a temporary beside the file,
// synced and renamed over it; a batch of such files synced together.
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/fault_injection.h"
#include "platform/thread.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace platform {

CAtomicFile::~CAtomicFile() { Abandon(); }

bool CAtomicFile::Open(const CString& devicePath) {
  Abandon();
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath.view(), r)) return false;
  if (r.leaf.empty()) { SetLastError(ERROR_INVALID_NAME); return false; }
  dir_ = detail::OpenParent(r);
  if (dir_ < 0) {
    detail::SetErrno();
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  leaf_ = r.leaf;
  path_ = devicePath;
  // What earlier saves of this file left behind when they were cut short.
  detail::RemoveStaleTempsOf(dir_, leaf_);
  // A file that is replaced keeps its mode; a new one is 0644.
  mode_t mode = 0644;
  struct stat st;
  if (::fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  for (int attempt = 0; attempt < detail::kTempSlots + 100; ++attempt) {
    std::string name = attempt < detail::kTempSlots ? detail::SlotTempName(leaf_, attempt) : detail::MakeTempName(leaf_);
    int fd = faults::ShouldFail(faults::Kind::kCreate, leaf_) ? -1
                                       : ::openat(dir_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      detail::SetErrno();
      break;
    }
    // Held for as long as it is written: a cleaner leaves it alone. A cleaner
    // that took it first has removed it (or is about to): take another name.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
      ::close(fd);
      continue;
    }
    ::fchmod(fd, mode);
    fd_ = fd;
    temp_ = name;
    failed_ = false;
    return true;
  }
  ::close(dir_);
  dir_ = -1;
  return false;
}

bool CAtomicFile::Write(const void* data, size_t size) {
  if (fd_ < 0 || failed_) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = faults::ShouldFail(faults::Kind::kWrite, leaf_) ? -1 : ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      detail::SetErrno();
      error_ = GetLastError();
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CAtomicFile::Commit() {
  if (fd_ < 0) { SetLastError(ERROR_INVALID_HANDLE); return false; }
  if (failed_) {
    Abandon();
    SetLastError(error_);
    return false;
  }
  // Renamed while still held, so that no cleaner takes it for a left-over.
  if (faults::ShouldFail(faults::Kind::kSync, leaf_) || ::fsync(fd_) != 0 || faults::ShouldFail(faults::Kind::kRename, leaf_) ||
      ::renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    detail::SetErrno();
    DWORD e = GetLastError();
    Abandon();
    SetLastError(e);
    return false;
  }
  temp_.clear();
  ::close(fd_);
  fd_ = -1;
  // The file is in place; until its folder is synced its new name may not
  // outlast a power cut. A folder that cannot be synced fails no save (the
  // file is whole under its name), but the user is told once.
  const int sync = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sync < 0 || faults::ShouldFail(faults::Kind::kSync, leaf_) || ::fsync(sync) != 0)
    detail::NoteUnsureSave(path_, errno);
  if (sync >= 0) ::close(sync);
  ::close(dir_);
  dir_ = -1;
  return true;
}

int CAtomicFile::CommitSyncingSoon(bool noteUnsure) {
  const CString unsureAs = noteUnsure ? path_ : CString();
  if (fd_ < 0) { SetLastError(ERROR_INVALID_HANDLE); return -1; }
  if (failed_) {
    Abandon();
    SetLastError(error_);
    return -1;
  }
  const int folder = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || faults::ShouldFail(faults::Kind::kRename, leaf_) ||
      ::renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    detail::SetErrno();
    const DWORD e = GetLastError();
    if (folder >= 0) ::close(folder);
    Abandon();
    SetLastError(e);
    return -1;
  }
  temp_.clear();
  ::flock(fd_, LOCK_UN);  // the name is the file's own now
  detail::HandNewFileToSyncer(fd_, folder, unsureAs);
  const int fd = fd_;
  fd_ = -1;
  ::close(dir_);
  dir_ = -1;
  return fd;
}

void CAtomicFile::Abandon() {
  if (fd_ >= 0) {
    if (!temp_.empty()) ::unlinkat(dir_, temp_.c_str(), 0);
    ::close(fd_);
    fd_ = -1;
  }
  temp_.clear();
  if (dir_ >= 0) {
    ::close(dir_);
    dir_ = -1;
  }
}

// ---- CAtomicFileBatch

namespace {

// How many files are synced at once. One after another, each sync waits for
// a flush of the medium of its own; syncs under way together share flushes,
// so that a thousand small files take a few flushes' time, not a thousand.
constexpr size_t kSyncsAtOnce = 8;

// Syncs the files, several at once on helper threads (the calling thread
// takes its share; without helpers it syncs them all itself). errors[i] is 0
// or the errno of files[i]'s failed sync.
void SyncTogether(const std::vector<int>& files, std::vector<int>& errors) {
  errors.assign(files.size(), 0);
  std::atomic<size_t> next{0};
  auto work = [&files, &errors, &next] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();) errors[i] = ::fsync(files[i]) == 0 ? 0 : errno;
  };
  std::vector<std::thread> helpers;
  const size_t wanted = std::min(kSyncsAtOnce, files.size()) - (files.empty() ? 0 : 1);
  for (size_t i = 0; i < wanted; ++i) {
    std::thread helper;
    if (!platform::StartThread(helper, work)) break;
    helpers.push_back(std::move(helper));
  }
  work();
  // The caller takes files from the same counter, so a helper that starts
  // late finds none left and returns at once; what a join waits for is only
  // a sync a helper has begun, which the answer must wait for anyway.
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace

CAtomicFileBatch::~CAtomicFileBatch() { Drop(); }

bool CAtomicFileBatch::Holds(const CAtomicFile& file) const {
  if (file.dir_ < 0 || waiting_.empty()) return false;
  struct stat st;
  if (::fstat(file.dir_, &st) != 0) return false;
  const std::u16string folded = detail::FoldedName(file.leaf_);
  for (const Waiting& w : waiting_) {
    const Folder& f = folders_[static_cast<size_t>(w.folder)];
    if (f.device == st.st_dev && f.inode == st.st_ino && w.folded == folded) return true;
  }
  return false;
}

bool CAtomicFileBatch::Add(CAtomicFile& file) {
  if (file.fd_ < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  if (file.failed_) {
    const DWORD error = file.error_;
    file.Abandon();
    SetLastError(error);
    return false;
  }
  struct stat st;
  if (::fstat(file.dir_, &st) != 0) {
    detail::SetErrno();
    const DWORD error = GetLastError();
    file.Abandon();
    SetLastError(error);
    return false;
  }
  if (waiting_.size() >= kMostWaiting) PutWaitingInPlace();
  // One descriptor per folder serves all its files.
  int folder = -1;
  for (size_t i = 0; i < folders_.size(); ++i)
    if (folders_[i].device == st.st_dev && folders_[i].inode == st.st_ino) folder = static_cast<int>(i);
  if (folder < 0) {
    folders_.push_back({file.dir_, static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)});
    folder = static_cast<int>(folders_.size() - 1);
  } else {
    ::close(file.dir_);
  }
  file.dir_ = -1;
  waiting_.push_back({file.fd_, folder, std::move(file.temp_), std::move(file.leaf_), {}});
  waiting_.back().folded = detail::FoldedName(waiting_.back().leaf);
  file.fd_ = -1;
  file.temp_.clear();
  file.leaf_.clear();
  return true;
}

bool CAtomicFileBatch::PutWaitingInPlace() {
  if (waiting_.empty()) return true;
  const int failedBefore = failed_;
  // The faults are asked in the order the files were added, on this thread,
  // as one after another would ask them.
  std::vector<size_t> toSync;
  std::vector<int> fds;
  std::vector<bool> ok(waiting_.size(), false);
  for (size_t i = 0; i < waiting_.size(); ++i) {
    if (faults::ShouldFail(faults::Kind::kSync, waiting_[i].leaf)) continue;
    toSync.push_back(i);
    fds.push_back(waiting_[i].fd);
  }
  std::vector<int> errors;
  SyncTogether(fds, errors);
  for (size_t k = 0; k < toSync.size(); ++k) ok[toSync[k]] = errors[k] == 0;
  // Each synced file goes into place while its temporary is still held, so
  // that no cleaner takes it for a left-over; a file not synced is dropped.
  std::vector<bool> renamedInto(folders_.size(), false);
  for (size_t i = 0; i < waiting_.size(); ++i) {
    Waiting& w = waiting_[i];
    const int dir = folders_[static_cast<size_t>(w.folder)].fd;
    if (ok[i] && (faults::ShouldFail(faults::Kind::kRename, w.leaf) ||
                  ::renameat(dir, w.temp.c_str(), dir, w.leaf.c_str()) != 0))
      ok[i] = false;
    if (!ok[i]) {
      ::unlinkat(dir, w.temp.c_str(), 0);
      ++failed_;
    } else {
      renamedInto[static_cast<size_t>(w.folder)] = true;
    }
    ::close(w.fd);
    w.fd = -1;
  }
  // Each folder once: until its sync the new names may not last, so a
  // folder that cannot be synced fails the files renamed into it.
  for (size_t f = 0; f < folders_.size(); ++f) {
    if (!renamedInto[f]) continue;
    detail::CFd sync(::openat(folders_[f].fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (sync && ::fsync(sync.Get()) == 0) continue;
    for (size_t i = 0; i < waiting_.size(); ++i)
      if (ok[i] && waiting_[i].folder == static_cast<int>(f)) {
        ok[i] = false;
        ++failed_;
      }
  }
  Drop();
  return failed_ == failedBefore;
}

bool CAtomicFileBatch::Commit() {
  PutWaitingInPlace();
  return failed_ == 0;
}

void CAtomicFileBatch::Drop() {
  for (Waiting& w : waiting_) {
    if (w.fd < 0) continue;
    ::unlinkat(folders_[static_cast<size_t>(w.folder)].fd, w.temp.c_str(), 0);
    ::close(w.fd);
  }
  waiting_.clear();
  for (Folder& f : folders_) ::close(f.fd);
  folders_.clear();
}

bool WriteFileAtomically(const CString& devicePath, const void* data, size_t size) {
  CAtomicFile f;
  return f.Open(devicePath) && f.Write(data, size) && f.Commit();
}

bool WriteFileAtomicallySyncingSoon(const CString& devicePath, const void* data, size_t size) {
  CAtomicFile f;
  if (!f.Open(devicePath) || !f.Write(data, size)) return false;
  // No handle is left to report a failed sync: it is noted.
  const int fd = f.CommitSyncingSoon(true);
  if (fd < 0) return false;
  ::close(fd);
  SetLastError(0);
  return true;
}

HANDLE CreateFileAtomicallySyncingSoon(const CString& devicePath, const void* data, size_t size) {
  CAtomicFile f;
  if (!f.Open(devicePath)) return INVALID_HANDLE_VALUE;
  return CreateFileAtomicallySyncingSoon(f, data, size);
}

HANDLE CreateFileAtomicallySyncingSoon(CAtomicFile& f, const void* data, size_t size) {
  // A failed write is the commit's to report (it abandons the file).
  f.Write(data, size);
  const int fd = f.CommitSyncingSoon();
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto* h = new detail::FileHandle;
  h->fd = fd;
  SetLastError(0);
  return h;
}

}  // namespace platform
