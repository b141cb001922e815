// The background syncer: one thread that syncs the files handed to it, so
// that a writer need not wait for the medium, and readies the files that a
// writer will have to make quickly (CReadiedFile).
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/fault_injection.h"
#include "platform/thread.h"

#include <pthread.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform::detail {

// A file readied by the syncer (CReadiedFile). The state says who may touch
// `file`: the syncer while it is kOpening, the owner once it is kOpen. The
// owner drops the readying by setting kDropped; whatever the syncer opened
// for a readying dropped meanwhile, the syncer removes.
struct Readying {
  enum State : int { kWaiting, kOpening, kOpen, kFailed, kDropped };
  std::atomic<int> state{kWaiting};
  pid_t owner = ::getpid();  // the process whose syncer readies it
  CString path;
  std::unique_ptr<CAtomicFile> file;

  // On the syncer's thread.
  void Open() {
    int expected = kWaiting;
    if (!state.compare_exchange_strong(expected, kOpening, std::memory_order_acq_rel)) return;  // dropped
    // The lookup waits for a start-up pass over the folder as any does; a
    // writer that made a file in that folder before asking waited already.
    auto opened = std::make_unique<CAtomicFile>();
    const bool open = opened->Open(path);
    if (open) file = std::move(opened);
    expected = kOpening;
    if (!state.compare_exchange_strong(expected, open ? kOpen : kFailed, std::memory_order_acq_rel))
      file.reset();  // dropped meanwhile: its temporary goes
    state.notify_all();
  }
};

namespace {

namespace faults = platform::faults;

// The background syncer: one thread that syncs the files handed to it, each
// through a descriptor of its own (so the owner may close its handle at any
// time). A file handed over again before its sync began is synced once. The
// bytes to write after a file's sync (a header that names records) are
// written once the sync succeeded, then synced themselves.
struct FileSyncer {
  using FileKey = std::pair<dev_t, ino_t>;
  struct Job {
    int fd = -1;
    std::map<std::uint64_t, std::vector<char>> after;  // offset → bytes
    int folder = -1;  // a new file's folder, synced after it so that its name lasts
    std::uint64_t order = 0;  // when it was handed over: syncs go in that order
    CString unsureAs = CString();  // a file no handle reports for: a failure is noted as an unsure save
  };
  std::mutex mutex;
  std::condition_variable wake, done;
  std::map<FileKey, Job> pending;
  std::vector<FileKey> busy;            // files of the batch under way
  std::map<FileKey, int> failed;        // file → errno of a failed sync
  std::uint64_t requested = 0, synced = 0;
  std::uint64_t handedOver = 0;  // the last job's order
  // Files to ready, and how many were handed over and done.
  std::vector<std::shared_ptr<Readying>> readying;
  std::uint64_t readyingAsked = 0, readyingDone = 0;
  bool running = false;
  pid_t owner = 0;  // the process whose thread it is (a forked child starts its own)

  static int SyncJob(Job& job) {
    if (faults::ShouldFail(faults::Kind::kSync) || ::fdatasync(job.fd) != 0) return errno;
    if (job.folder >= 0 && ::fsync(job.folder) != 0) return errno;
    if (job.after.empty()) return 0;
    for (auto& [offset, bytes] : job.after) {
      const ssize_t put = ::pwrite(job.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
      if (put != static_cast<ssize_t>(bytes.size())) return put < 0 ? errno : EIO;
    }
    return ::fdatasync(job.fd) != 0 ? errno : 0;
  }

  // Readies the files handed over so far; with the lock held, let go meanwhile.
  void OpenReadied(std::unique_lock<std::mutex>& lock) {
    while (!readying.empty()) {
      std::vector<std::shared_ptr<Readying>> list;
      list.swap(readying);
      lock.unlock();
      for (auto& r : list) r->Open();
      lock.lock();
      readyingDone += list.size();
      done.notify_all();
    }
  }

  // The syncer's nice: below the threads that hand it work.
  static constexpr int kNice = 10;

  void Run() {
    // On a device of few cores the syncer's work (the system time of its
    // syncs, the files it readies) never takes a core from the
    // user-interface thread; where that thread waits for the syncer, the
    // core is the syncer's all the same.
    ::pthread_setname_np(::pthread_self(), "file syncer");
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !pending.empty() || !readying.empty(); });
      // A file to ready goes before every sync: a writer may want it at any
      // moment, while the syncs are only due soon.
      OpenReadied(lock);
      if (pending.empty()) continue;
      // In the order the files were handed over: a file that another one's
      // records rely on (a log's mark beside its first record) reaches the
      // medium first.
      std::vector<std::pair<FileKey, Job>> batch(std::make_move_iterator(pending.begin()),
                                                 std::make_move_iterator(pending.end()));
      pending.clear();
      std::sort(batch.begin(), batch.end(), [](const auto& a, const auto& b) { return a.second.order < b.second.order; });
      busy.clear();
      for (auto& entry : batch) busy.push_back(entry.first);
      const std::uint64_t upTo = requested;
      lock.unlock();
      std::vector<std::pair<FileKey, int>> errors;
      for (auto& [file, job] : batch) {
        if (const int error = SyncJob(job)) {
          if (job.unsureAs.IsEmpty()) errors.emplace_back(file, error);
          else NoteUnsureSave(job.unsureAs, error);
        }
        ::close(job.fd);
        if (job.folder >= 0) ::close(job.folder);
        // One handed over meanwhile waits for no more than this sync.
        lock.lock();
        OpenReadied(lock);
        lock.unlock();
      }
      lock.lock();
      busy.clear();
      for (auto& [file, error] : errors) failed[file] = error;
      synced = upTo;
      done.notify_all();
    }
  }
};

// Set once a syncer thread was started in this process or one it forked from.
std::atomic<bool> g_syncerStarted{false};

FileSyncer& Syncer() {
  // Never destroyed: the thread may still run while the process exits.
  static FileSyncer* syncer = [] {
    // A fork never happens while the syncer's lock is held, so that a child
    // finds it free.
    pthread_atfork([] { Syncer().mutex.lock(); }, [] { Syncer().mutex.unlock(); }, [] { Syncer().mutex.unlock(); });
    return new FileSyncer;
  }();
  return *syncer;
}

// Waits, with the syncer's lock held, until it is done with the file: no
// sync of it waiting or under way.
void WaitForKey(FileSyncer& s, std::unique_lock<std::mutex>& lock, const FileSyncer::FileKey& key) {
  s.done.wait(lock, [&s, &key] {
    return s.pending.count(key) == 0 && std::find(s.busy.begin(), s.busy.end(), key) == s.busy.end();
  });
}

}  // namespace

void WaitForSyncsOf(const struct stat& st) {
  // A process that never handed a file over has nothing to wait for (and
  // makes no syncer for it).
  if (!g_syncerStarted.load(std::memory_order_acquire)) return;
  FileSyncer& s = Syncer();
  std::unique_lock lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return;
  WaitForKey(s, lock, {st.st_dev, st.st_ino});
}

namespace {

bool FileKeyOf(HANDLE file, FileSyncer::FileKey& key) {
  FileHandle* f = AsFile(file);
  if (!f) { SetLastError(ERROR_INVALID_HANDLE); return false; }
  struct stat st{};
  if (::fstat(f->fd, &st) != 0) { SetErrno(); return false; }
  key = {st.st_dev, st.st_ino};
  return true;
}

// Starts the syncer thread of this process when it has none; with the lock held.
// False when no syncer thread runs (the system refused to start one): the
// caller then syncs the file itself.
bool StartSyncerOnce(FileSyncer& s) {
  if (!s.running || s.owner != ::getpid()) {
    // A forked child has none of its parent's threads: it starts its own.
    s.pending.clear();
    s.busy.clear();
    s.requested = s.synced = 0;
    s.readying.clear();
    s.readyingAsked = s.readyingDone = 0;
    s.owner = ::getpid();
    std::thread thread;
    if (!platform::StartThread(thread, [&s] { s.Run(); })) {
      s.running = false;
      return false;
    }
    thread.detach();
    s.running = true;
    g_syncerStarted.store(true, std::memory_order_release);
  }
  return true;
}

}  // namespace

void HandNewFileToSyncer(int fd, int folder, const CString& unsureAs) {
  struct stat st{};
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0 || ::fstat(fd, &st) != 0) {
    // No sync to leave behind: done here.
    if (own >= 0) ::close(own);
    FileSyncer::Job job{fd, {}, folder};
    const int error = FileSyncer::SyncJob(job);
    ::close(folder);
    if (error && !unsureAs.IsEmpty()) NoteUnsureSave(unsureAs, error);
    return;
  }
  FileSyncer& s = Syncer();
  std::unique_lock lock(s.mutex);
  if (!StartSyncerOnce(s)) {
    FileSyncer::Job job{own, {}, folder};
    const int error = FileSyncer::SyncJob(job);
    if (error && unsureAs.IsEmpty()) s.failed[{st.st_dev, st.st_ino}] = error;
    ::close(own);
    ::close(folder);
    lock.unlock();
    if (error && !unsureAs.IsEmpty()) NoteUnsureSave(unsureAs, error);
    return;
  }
  const FileSyncer::FileKey key{st.st_dev, st.st_ino};
  auto it = s.pending.find(key);
  if (it == s.pending.end()) {
    s.pending.emplace(key, FileSyncer::Job{own, {}, folder, ++s.handedOver, unsureAs});
    s.wake.notify_one();
  } else {
    ::close(own);
    if (it->second.folder >= 0) ::close(it->second.folder);
    it->second.folder = folder;
    if (!unsureAs.IsEmpty()) it->second.unsureAs = unsureAs;
  }
  ++s.requested;
}

namespace {

struct UnsureSaves {
  std::mutex mutex;
  std::vector<UnsureSave> waiting;
  std::vector<std::u16string> told;  // folded device paths noted in this run
};

UnsureSaves& Unsure() {
  static UnsureSaves* saves = new UnsureSaves;  // never destroyed: the syncer may note one at the exit
  return *saves;
}

}  // namespace

void NoteUnsureSave(const CString& devicePath, int error) {
  UnsureSaves& u = Unsure();
  std::u16string folded(devicePath.view());
  for (char16_t& c : folded) {
    if (c == u'/') c = u'\\';
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  std::lock_guard lock(u.mutex);
  if (std::find(u.told.begin(), u.told.end(), folded) != u.told.end()) return;
  u.told.push_back(folded);
  u.waiting.push_back(UnsureSave{devicePath, ErrorOfErrno(error)});
}

namespace {

BOOL HandToSyncer(HANDLE file, std::uint64_t afterOffset, const void* after, DWORD afterSize) {
  FileSyncer::FileKey key;
  if (!FileKeyOf(file, key)) return FALSE;
  FileSyncer& s = Syncer();
  std::lock_guard lock(s.mutex);
  if (auto it = s.failed.find(key); it != s.failed.end()) {
    errno = it->second;
    s.failed.erase(it);
    SetErrno();
    return FALSE;
  }
  if (!StartSyncerOnce(s)) {
    // No syncer: synced here, now.
    FileSyncer::Job job{AsFile(file)->fd, {}};
    if (after) {
      const char* bytes = static_cast<const char*>(after);
      job.after[afterOffset].assign(bytes, bytes + afterSize);
    }
    if (const int error = FileSyncer::SyncJob(job)) {
      errno = error;
      SetErrno();
      return FALSE;
    }
    return TRUE;
  }
  auto it = s.pending.find(key);
  if (it == s.pending.end()) {
    const int fd = ::fcntl(AsFile(file)->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) { SetErrno(); return FALSE; }
    it = s.pending.emplace(key, FileSyncer::Job{fd, {}, -1, ++s.handedOver}).first;
    s.wake.notify_one();
  }
  ++s.requested;
  if (after) {
    const char* bytes = static_cast<const char*>(after);
    it->second.after[afterOffset].assign(bytes, bytes + afterSize);
  }
  return TRUE;
}

}  // namespace

}  // namespace platform::detail

BOOL SyncFileSoon(HANDLE file) { return platform::detail::HandToSyncer(file, 0, nullptr, 0); }

std::vector<platform::UnsureSave> platform::TakeUnsureSaves() {
  detail::UnsureSaves& u = detail::Unsure();
  std::lock_guard lock(u.mutex);
  return std::exchange(u.waiting, {});
}

BOOL SyncFileSoonThenWrite(HANDLE file, std::uint64_t offset, const void* data, DWORD size) {
  if (!data) { SetLastError(ERROR_INVALID_PARAMETER); return FALSE; }
  return platform::detail::HandToSyncer(file, offset, data, size);
}

bool IsFileSyncPending(HANDLE file) {
  platform::detail::FileSyncer::FileKey key;
  if (!platform::detail::FileKeyOf(file, key)) return false;
  platform::detail::FileSyncer& s = platform::detail::Syncer();
  std::lock_guard lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return false;
  return s.pending.count(key) != 0 || std::find(s.busy.begin(), s.busy.end(), key) != s.busy.end();
}

BOOL FinishFileSync(HANDLE file) {
  platform::detail::FileSyncer::FileKey key;
  if (!platform::detail::FileKeyOf(file, key)) return FALSE;
  platform::detail::FileSyncer& s = platform::detail::Syncer();
  std::unique_lock lock(s.mutex);
  // A sync made in place (no syncer ran) may have failed too.
  if (s.running && s.owner == ::getpid()) platform::detail::WaitForKey(s, lock, key);
  if (auto it = s.failed.find(key); it != s.failed.end()) {
    errno = it->second;
    s.failed.erase(it);
    platform::detail::SetErrno();
    return FALSE;
  }
  return TRUE;
}

void WaitForFileSyncs() {
  platform::detail::FileSyncer& s = platform::detail::Syncer();
  std::unique_lock lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return;
  const std::uint64_t target = s.requested, readied = s.readyingAsked;
  s.done.wait(lock, [&s, target, readied] { return s.synced >= target && s.readyingDone >= readied; });
}

namespace platform {

CReadiedFile::~CReadiedFile() { Drop(); }

bool CReadiedFile::Ready(const CString& devicePath) {
  Drop();
  auto readying = std::make_shared<detail::Readying>();
  readying->path = devicePath;
  detail::FileSyncer& s = detail::Syncer();
  std::lock_guard lock(s.mutex);
  if (!detail::StartSyncerOnce(s)) return false;
  s.readying.push_back(readying);
  ++s.readyingAsked;
  s.wake.notify_one();
  readying_ = std::move(readying);
  return true;
}

std::unique_ptr<CAtomicFile> CReadiedFile::Take() {
  if (!readying_) return nullptr;
  const std::shared_ptr<detail::Readying> readying = std::move(readying_);
  // An opening under way is a few calls of the file system (no sync), which
  // the caller would make itself otherwise: it is waited for. One not begun
  // waits behind a sync and is dropped.
  // (A forked child has no syncer of its own to wait for.)
  if (readying->owner == ::getpid()) readying->state.wait(detail::Readying::kOpening, std::memory_order_acquire);
  // Once open, the file is the owner's alone: the syncer touches it no more.
  if (readying->state.exchange(detail::Readying::kDropped, std::memory_order_acq_rel) != detail::Readying::kOpen)
    return nullptr;
  return std::move(readying->file);
}

void CReadiedFile::Drop() {
  if (!readying_) return;
  const std::shared_ptr<detail::Readying> readying = std::move(readying_);
  // A file opened for it goes with it (its temporary removed); one being
  // opened, the syncer removes.
  if (readying->state.exchange(detail::Readying::kDropped, std::memory_order_acq_rel) == detail::Readying::kOpen)
    readying->file.reset();
}

}  // namespace platform
