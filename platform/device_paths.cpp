// Device paths beneath the device root: the mapping of a device path to host
// names (without regard to case, links followed only inside the root), the
// opening of host paths that can never leave the root, and the names of
// crowded folders kept for those lookups.
#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/fault_injection.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform::detail {

std::vector<std::u16string> SplitDevicePath(std::u16string_view path, bool& escapes) {
  std::vector<std::u16string> parts;
  escapes = path.find(u'\0') != std::u16string_view::npos;
  std::u16string cur;
  auto flush = [&]() {
    if (cur.empty() || cur == u".") {
    } else if (cur == u"..") {
      escapes = true;
    } else {
      parts.push_back(cur);
    }
    cur.clear();
  };
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') flush();
    else cur += c;
  }
  flush();
  return parts;
}

namespace {

std::string g_deviceRoot;
CString g_programPath(u"\\Program Files\\Plotmark\\Plotmark.exe");

// ---- host paths beneath the device root --------------------------------------
//
// Every host call goes through descriptors opened beneath the root folder's own
// descriptor with RESOLVE_BENEATH: no name and no symbolic link, planted before
// or during a call, can lead outside the device root. Links that stay inside
// the root work as before. Where the kernel has no openat2, the same
// descriptors are opened by walking the path one name at a time without
// following any link (platform::detail::OpenBeneathByWalk).

// Kernels before 5.6 (and valgrind, which counts the benchmarks'
// instructions) answer openat2 with ENOSYS; from then on, for the whole
// process, paths are opened by walking them one name at a time.
std::atomic<bool> g_withoutOpenat2{false};

// openat, again when a signal cut it short.
int OpenAt(int folder, const char* name, int flags, mode_t mode) {
  for (;;) {
    int fd = ::openat(folder, name, flags, mode);
    if (fd >= 0 || errno != EINTR) return fd;
  }
}

// True when `name` in the folder is a symbolic link.
bool IsLinkAt(int folder, const char* name) {
  struct stat st;
  return ::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// The mode open(2) takes only when it creates a file.
mode_t CreationMode(int flags, mode_t mode) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? mode : 0;
}

}  // namespace

DWORD ErrorOfErrno(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EXDEV:   // a link that leads outside the device root
    case ELOOP:   // a link where none may be
    case ENXIO: return ERROR_ACCESS_DENIED;  // a FIFO without a peer, a device
    case EROFS: return ERROR_WRITE_PROTECT;  // a medium gone read-only
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENAMETOOLONG:
    case EINVAL: return ERROR_INVALID_NAME;
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_WRITE_FAULT;
  }
}

// The walk never follows a symbolic link, not even one that stays below the
// root: that is stricter than openat2 with RESOLVE_BENEATH, which follows it.
// The path mapping (Resolve below) follows the links inside the root itself
// before it opens anything, so they work either way; a link that appears
// between the mapping and the opening fails with ELOOP here.
int OpenBeneathByWalk(int root, std::string_view rel, int flags, unsigned mode) {
  if (root < 0) {
    errno = ENOENT;
    return -1;
  }
  flags |= O_CLOEXEC;
  if (rel.empty()) return OpenAt(root, ".", flags | O_NOFOLLOW, CreationMode(flags, mode));
  // Every name is checked before anything is opened: the mapping makes none
  // of these, so they can only come from a fault.
  if (rel.front() == '/') {
    errno = EXDEV;
    return -1;
  }
  std::vector<std::string> names;
  for (size_t start = 0;;) {
    const size_t end = std::min(rel.find('/', start), rel.size());
    std::string_view name = rel.substr(start, end - start);
    if (name == "..") {
      errno = EXDEV;
      return -1;
    }
    if (name.empty() || name == ".") {
      errno = EINVAL;
      return -1;
    }
    names.emplace_back(name);
    if (end == rel.size()) break;
    start = end + 1;
  }
  CFd held;
  int folder = root;
  for (size_t i = 0; i + 1 < names.size(); ++i) {
    CFd next(OpenAt(folder, names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (!next) {
      // A link where a folder should be is refused as a link, not as a file.
      if (errno == ENOTDIR && IsLinkAt(folder, names[i].c_str())) errno = ELOOP;
      return -1;
    }
    held = std::move(next);
    folder = held.Get();
  }
  const char* last = names.back().c_str();
  const bool linkItself = (flags & O_PATH) && (flags & O_NOFOLLOW);
  int fd = OpenAt(folder, last, flags | O_NOFOLLOW, CreationMode(flags, mode));
  if (fd < 0) {
    if (errno == ENOTDIR && !(flags & O_NOFOLLOW) && IsLinkAt(folder, last)) errno = ELOOP;
    return -1;
  }
  // O_PATH | O_NOFOLLOW opens a link in the last place as the link itself;
  // unless the caller asked for that, it is refused like any other link.
  struct stat st;
  if ((flags & O_PATH) && !linkItself && ::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
    ::close(fd);
    errno = ELOOP;
    return -1;
  }
  return fd;
}

int OpenBeneath(int root, const std::string& rel, int flags, mode_t mode) {
  if (root < 0) {
    errno = ENOENT;
    return -1;
  }
  if (!g_withoutOpenat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.mode = CreationMode(flags, mode);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    const char* name = rel.empty() ? "." : rel.c_str();
    for (int attempt = 0;; ++attempt) {
      long fd = ::syscall(SYS_openat2, root, name, &how, sizeof how);
      if (fd >= 0) return static_cast<int>(fd);
      // EAGAIN: a rename elsewhere raced the lookup; it is safe to look again.
      if ((errno == EINTR || errno == EAGAIN) && attempt < 64) continue;
      if (errno != ENOSYS) return -1;
      g_withoutOpenat2.store(true, std::memory_order_relaxed);
      break;
    }
  }
  return OpenBeneathByWalk(root, rel, flags, mode);
}

std::u16string FoldedName(std::string_view utf8) {
  CString text = platform::FromUtf8(utf8);
  std::u16string folded(text.view());
  for (char16_t& c : folded) c = platform::ToLowerChar(c);
  return folded;
}

// Whole reads of a folder made by this thread (FolderReadsOfThisThread), and
// those of them of a crowded folder.
static thread_local long t_folderReads = 0;
static thread_local long t_crowdedReads = 0;

namespace {

// Hashes of names: eight bytes at a time, then mixed so that every bit of
// the result depends on every bit of the name.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t Step(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * 0x9e3779b97f4a7c15ull;
  return h ^ (h >> 29);
}

std::uint32_t Mixed(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 33;
  return static_cast<std::uint32_t>(h);
}

// The hash of a name's bytes and, when they are all ASCII, of its folded
// form (its letters lowered: the UTF-8 of FoldedName) in `folded`; false
// for a name outside ASCII, whose folded hash is left to FoldedHash.
bool HashBytes(std::string_view name, std::uint32_t& exact, std::uint32_t& folded) {
  std::uint64_t e = name.size(), f = name.size(), any = 0;
  for (size_t at = 0; at < name.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, std::min<size_t>(8, name.size() - at));
    any |= word;
    e = Step(e, word);
    // Each byte from 'A' to 'Z' gets 0x20 (a byte below 0x80 carries into
    // no other).
    const std::uint64_t upper = (word + kOnes * (0x80 - 'A')) & ~(word + kOnes * (0x80 - 'Z' - 1)) & kHighBits;
    f = Step(f, word | upper >> 2);
  }
  exact = Mixed(e);
  folded = Mixed(f);
  return (any & kHighBits) == 0;
}

// The hash of a folded name (FoldedName), as HashBytes gives it.
std::uint32_t FoldedHash(std::u16string_view folded) {
  std::uint32_t hash = 0, ignored = 0;
  HashBytes(platform::ToUtf8(folded), ignored, hash);
  return hash;
}

std::uint32_t FoldOf(std::uint64_t entry) { return static_cast<std::uint32_t>(entry >> 32); }

// A name as one 64-bit entry: the hash of its folded form (FoldedName) above
// the hash of the name itself. Names equal without regard to case have the
// same upper half; the lower half tells them apart.
std::uint64_t NameEntry(std::string_view name) {
  std::uint32_t exact = 0, folded = 0;
  if (!HashBytes(name, exact, folded)) folded = FoldedHash(FoldedName(name));
  return static_cast<std::uint64_t>(folded) << 32 | exact;
}

// Sorts the entries of a folder's names into an array of their exact size:
// one pass that places each by its upper bits, then an insertion sort, which
// moves each entry only within its small group.
void SortEntries(std::vector<std::uint64_t>& entries) {
  const size_t n = entries.size();
  if (n < 64) {
    std::sort(entries.begin(), entries.end());
    entries.shrink_to_fit();
    return;
  }
  const int bits = std::min(20, static_cast<int>(std::bit_width(n / 4)));
  std::vector<std::uint32_t> starts((size_t{1} << bits) + 1, 0);
  for (std::uint64_t e : entries) ++starts[(e >> (64 - bits)) + 1];
  for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<std::uint64_t> placed(n);
  for (std::uint64_t e : entries) placed[starts[e >> (64 - bits)]++] = e;
  for (size_t i = 1; i < n; ++i) {
    const std::uint64_t e = placed[i];
    size_t j = i;
    for (; j > 0 && placed[j - 1] > e; --j) placed[j] = placed[j - 1];
    placed[j] = e;
  }
  entries.swap(placed);
}

// The names of a crowded folder, kept for the lookups without regard to
// case in 8 bytes a name: the entries of the names read with the folder,
// sorted; beside them the names made since, whole (a few), and the entries
// of those removed since, until enough of either are there to sort them in.
// What the entries cannot tell (which spelling a name read with the folder
// has) the folder itself tells: that lookup reads it, which happens only
// when a name equal to the wanted one without regard to case is there (or,
// once in billions, a name whose folded hash is the same).
class CNameSet {
 public:
  enum class Answer { kFound, kAbsent, kUnknown };
  static constexpr size_t kMostLoose = 4096;

  // Takes the sorted entries of the names read with the folder.
  void Take(std::vector<std::uint64_t>&& sorted) {
    base_ = std::move(sorted);
    gone_.clear();
    made_.clear();
    madeCount_ = 0;
  }

  // A name made, or removed; a name made twice, or removed when not there,
  // changes nothing.
  void Add(std::string_view name) {
    const std::uint64_t e = NameEntry(name);
    if (std::binary_search(base_.begin(), base_.end(), e)) {
      std::erase(gone_, e);
      return;
    }
    std::vector<std::string>& same = made_[FoldOf(e)];
    if (std::find(same.begin(), same.end(), name) != same.end()) return;
    same.emplace_back(name);
    ++madeCount_;
    if (madeCount_ + gone_.size() > kMostLoose) SortIn();
  }
  void Remove(std::string_view name) {
    const std::uint64_t e = NameEntry(name);
    auto it = made_.find(FoldOf(e));
    if (it != made_.end()) {
      const auto before = it->second.size();
      std::erase(it->second, name);
      if (it->second.size() != before) {
        --madeCount_;
        if (it->second.empty()) made_.erase(it);
        return;
      }
    }
    if (!std::binary_search(base_.begin(), base_.end(), e) || IsGone(e)) return;
    gone_.push_back(e);
    if (madeCount_ + gone_.size() > kMostLoose) SortIn();
  }

  // The name equal to the folded one without regard to case: kAbsent when
  // there is none, kFound (with the name) when one made since the folder
  // was read is the only one, kUnknown when only the folder can tell.
  Answer Find(const std::u16string& folded, std::string& found) const {
    const std::uint32_t fold = FoldedHash(folded);
    for (auto e = std::lower_bound(base_.begin(), base_.end(), static_cast<std::uint64_t>(fold) << 32);
         e != base_.end() && FoldOf(*e) == fold; ++e)
      if (!IsGone(*e)) return Answer::kUnknown;
    auto it = made_.find(fold);
    if (it == made_.end()) return Answer::kAbsent;
    int matches = 0;
    for (const std::string& name : it->second) {
      if (FoldedName(name) != folded) continue;
      found = name;
      ++matches;
    }
    return matches == 0 ? Answer::kAbsent : matches == 1 ? Answer::kFound : Answer::kUnknown;
  }

 private:
  bool IsGone(std::uint64_t e) const { return std::find(gone_.begin(), gone_.end(), e) != gone_.end(); }

  void SortIn() {
    std::vector<std::uint64_t> all;
    all.reserve(base_.size() - gone_.size() + madeCount_);
    std::vector<std::uint64_t> gone = gone_;
    std::sort(gone.begin(), gone.end());
    std::set_difference(base_.begin(), base_.end(), gone.begin(), gone.end(), std::back_inserter(all));
    for (const auto& [fold, names] : made_)
      for (const std::string& name : names) all.push_back(NameEntry(name));
    SortEntries(all);
    Take(std::move(all));
  }

  std::vector<std::uint64_t> base_;
  std::vector<std::uint64_t> gone_;
  std::unordered_map<std::uint32_t, std::vector<std::string>> made_;  // by folded hash
  size_t madeCount_ = 0;
};

// The names of crowded folders, kept for the lookups without regard to case.
//
// A name that is not there as written is looked for without regard to case,
// which reads the whole folder: in a folder of thousands of files every new
// name would cost a pass over all of them. A folder's names are kept when a
// whole read of it (the start-up sweep of temporaries, a listing, a lookup)
// finds at least kCrowded of them: that read is watched through inotify
// before it begins, and the names it reads are kept (CNameSet), so a crowded
// folder is read once, by the reader that reads it anyway, on no other
// thread and never again for a lookup. The kernel queues every name made,
// removed or renamed in a watched folder, by this process or any other,
// before the call that made the change returns; the changes queued while
// the folder was read are applied to what was read (adding a name twice or
// removing one not there changes nothing), and the queue is read before
// every lookup, so a name another process has made is found by the next
// lookup as by a read of the folder. Without inotify (no instance left, no
// watch), or once its queue overflowed, the folders are read as before. A
// folder of one block (kSmallFolder bytes) costs a lookup little to read
// and is never watched.
class CCrowdedFolders {
 public:
  static constexpr size_t kCrowded = 256;
  static constexpr off_t kSmallFolder = 4096;
  static constexpr size_t kMostFolders = 8;
  // Changes kept aside while a folder is read; beyond them it is not kept.
  static constexpr size_t kMostChanges = 65536;

  using Answer = CNameSet::Answer;

  Answer Find(int folder, const std::u16string& folded, std::string& found) {
    struct stat st;
    // No names kept (or being read), or a forked child (below).
    if (!anyKept_.load(std::memory_order_acquire) || owner_.load(std::memory_order_acquire) != ::getpid() ||
        ::fstat(folder, &st) != 0)
      return Answer::kUnknown;
    std::lock_guard<std::mutex> lock(mutex_);
    ReadEvents();
    Kept* kept = FindKept(st);
    if (!kept || !kept->ready) return Answer::kUnknown;
    kept->used = ++uses_;
    return kept->names.Find(folded, found);
  }

  // Before a whole read of a folder that may be crowded: its watch, which
  // EndRead takes; -1 when its names are kept (or being read) already or
  // cannot be.
  int StartRead(int folder, const struct stat& st) {
    const pid_t self = ::getpid();
    const pid_t owner = owner_.load(std::memory_order_acquire);
    if (owner != 0 && owner != self) return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    ReadEvents();  // a folder kept before under this inode may be gone
    if (FindKept(st)) return -1;
    if (inotify_ < 0) {
      if (failed_) return -1;
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_ < 0) {
        failed_ = true;
        return -1;
      }
      owner_.store(self, std::memory_order_release);
    }
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    const int wd = ::inotify_add_watch(inotify_, path.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) return -1;
    // A folder of the same inode kept before (its watch not yet gone) is
    // read anew.
    kept_.erase(wd);
    Kept& kept = kept_[wd];
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
    anyKept_.store(true, std::memory_order_release);
    return wd;
  }

  // After the read: keeps what it read (the entries of its names) when
  // `keep`, else lets the watch go.
  void EndRead(int wd, dev_t device, ino_t inode, std::vector<std::uint64_t>&& entries, bool keep) {
    if (keep) SortEntries(entries);
    std::lock_guard<std::mutex> lock(mutex_);
    ReadEvents();
    auto it = kept_.find(wd);
    // Dropped meanwhile (and perhaps its watch number given to another folder).
    if (it == kept_.end() || it->second.ready || it->second.device != device || it->second.inode != inode) return;
    if (!keep || it->second.tooManyChanges) {
      Drop(wd);
      return;
    }
    size_t ready = 0;
    Kept* oldest = nullptr;
    int oldestWd = -1;
    for (auto& [w, k] : kept_) {
      if (!k.ready) continue;
      ++ready;
      if (!oldest || k.used < oldest->used) oldest = &k, oldestWd = w;
    }
    if (ready >= kMostFolders) Drop(oldestWd);
    Kept& kept = kept_.at(wd);
    kept.names.Take(std::move(entries));
    for (const auto& [added, name] : kept.changes) {
      if (added) kept.names.Add(name);
      else kept.names.Remove(name);
    }
    kept.changes = {};
    kept.ready = true;
    kept.used = ++uses_;
  }

 private:
  struct Kept {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t used = 0;
    CNameSet names;
    // While the folder is read: the changes since its watch was set, in
    // order (true: a name made or moved in).
    bool ready = false;
    bool tooManyChanges = false;
    std::vector<std::pair<bool, std::string>> changes;
  };

  Kept* FindKept(const struct stat& st) {
    for (auto& [wd, kept] : kept_)
      if (kept.device == st.st_dev && kept.inode == st.st_ino) return &kept;
    return nullptr;
  }

  static void Change(Kept& kept, bool added, std::string_view name) {
    if (kept.ready) {
      if (added) kept.names.Add(name);
      else kept.names.Remove(name);
    } else if (kept.changes.size() < kMostChanges) {
      kept.changes.emplace_back(added, std::string(name));
    } else {
      kept.tooManyChanges = true;
    }
  }

  void Drop(int wd) {
    if (kept_.erase(wd) != 0) ::inotify_rm_watch(inotify_, wd);
    anyKept_.store(!kept_.empty(), std::memory_order_release);
  }
  void DropAll() {
    while (!kept_.empty()) Drop(kept_.begin()->first);
  }

  void ReadEvents() {
    if (inotify_ < 0 || kept_.empty()) return;
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
      if (n <= 0) {
        // EAGAIN: the queue is empty. Anything else leaves the kept names
        // unsure: they go.
        if (n < 0 && errno != EAGAIN && errno != EINTR) DropAll();
        if (n < 0 && errno == EINTR) continue;
        return;
      }
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
        if (event->mask & IN_Q_OVERFLOW) {
          DropAll();
          continue;
        }
        auto it = kept_.find(event->wd);
        if (it == kept_.end()) continue;
        if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
          Drop(event->wd);
        } else if (event->len > 0) {
          const std::string_view name(event->name);
          if (event->mask & (IN_CREATE | IN_MOVED_TO)) Change(it->second, true, name);
          if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Change(it->second, false, name);
        }
      }
    }
  }

  std::mutex mutex_;
  // The process whose inotify instance it is (0: none yet). A forked child
  // shares the parent's queue of events (reading it would take them from the
  // parent) and may find the lock held by a thread of the parent that is not
  // there: it reads its folders itself.
  std::atomic<pid_t> owner_{0};
  int inotify_ = -1;
  bool failed_ = false;
  std::uint64_t uses_ = 0;
  std::map<int, Kept> kept_;  // by watch
  std::atomic<bool> anyKept_{false};  // kept_ is not empty: lookups ask it
};

CCrowdedFolders& CrowdedFolders() {
  static CCrowdedFolders* folders = new CCrowdedFolders;  // lives as long as the process
  return *folders;
}

}  // namespace

void CountFolderRead() { ++t_folderReads; }

CFolderRead::CFolderRead(const CFolderNames& names) : names_(names) {
  struct stat st;
  if (!names.IsOpen() || ::fstat(names.Fd(), &st) != 0 || st.st_size <= CCrowdedFolders::kSmallFolder) return;
  ++t_crowdedReads;
  watch_ = CrowdedFolders().StartRead(names.Fd(), st);
  device_ = st.st_dev;
  inode_ = st.st_ino;
  // Room for as many names as the folder's size can hold (a name takes at
  // least 12 bytes of it on ext4): only the part used is ever touched.
  if (watch_ >= 0) entries_.reserve(std::min<size_t>(static_cast<size_t>(st.st_size) / 12, size_t{1} << 21));
}

CFolderRead::~CFolderRead() {
  if (watch_ >= 0) CrowdedFolders().EndRead(watch_, device_, inode_, {}, false);
}

void CFolderRead::Note(std::string_view name) {
  if (watch_ >= 0) entries_.push_back(NameEntry(name));
}

void CFolderRead::Finish() {
  if (watch_ < 0) return;
  const bool keep = !names_.Failed() && entries_.size() >= CCrowdedFolders::kCrowded;
  CrowdedFolders().EndRead(std::exchange(watch_, -1), device_, inode_, std::move(entries_), keep);
}

namespace {

// Finds an entry of an open folder whose name equals the wanted name ignoring
// case (the first the kernel lists, when several do).
bool FindNoCase(int folder, const std::string& wantedUtf8, std::string& found) {
  const std::u16string wanted = FoldedName(wantedUtf8);
  switch (CrowdedFolders().Find(folder, wanted, found)) {
    case CCrowdedFolders::Answer::kFound: return true;
    case CCrowdedFolders::Answer::kAbsent: return false;
    case CCrowdedFolders::Answer::kUnknown: break;
  }
  CFolderNames names(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!names.IsOpen()) return false;
  CFolderRead keeping(names);
  // Lowering turns no other character into an ASCII one: a name of ASCII
  // letters matches only a name of as many ASCII bytes, byte for byte.
  const bool ascii = std::all_of(wantedUtf8.begin(), wantedUtf8.end(), [](char c) { return (c & 0x80) == 0; });
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  auto same = [&](const char* name) {
    if (!ascii) return FoldedName(name) == wanted;
    size_t i = 0;
    for (; i < wantedUtf8.size(); ++i)
      if (name[i] == '\0' || lower(name[i]) != lower(wantedUtf8[i])) return false;
    return name[i] == '\0';
  };
  bool matched = false;
  while (const char* name = names.Next()) {
    keeping.Note(name);
    if (!matched && same(name)) {
      found = name;
      matched = true;
    }
  }
  keeping.Finish();
  return matched;
}
std::vector<std::string> SplitHost(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string JoinAll(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out = JoinHost(out, p);
  return out;
}

// The part of an absolute host path below `root`; false when it is not below it.
bool BelowRoot(std::string_view path, std::string_view root, std::string_view& rest) {
  if (root.empty() || path.compare(0, root.size(), root) != 0) return false;
  rest = path.substr(root.size());
  return rest.empty() || rest.front() == '/';
}

}  // namespace

bool ExpandLinks(int root, const std::string& rel, std::string& out) {
  const std::string& rootPath = platform::GetDeviceRoot();
  char* real = ::realpath(rootPath.c_str(), nullptr);
  const std::string rootReal = real ? real : rootPath;
  std::free(real);
  std::vector<std::string> todo = SplitHost(rel);
  std::reverse(todo.begin(), todo.end());  // taken from the back
  std::vector<std::string> done;
  int links = 0;
  while (!todo.empty()) {
    std::string name = std::move(todo.back());
    todo.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      if (done.empty()) {
        errno = EXDEV;
        return false;
      }
      done.pop_back();  // every name in `done` is a real folder, so ".." is its parent
      continue;
    }
    CFd folder(OpenBeneath(root, JoinAll(done), O_PATH | O_DIRECTORY));
    struct stat st;
    if (folder && ::fstatat(folder.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
      if (++links > 40) {
        errno = ELOOP;
        return false;
      }
      std::string target(4096, '\0');
      ssize_t n = ::readlinkat(folder.Get(), name.c_str(), target.data(), target.size());
      if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
        errno = ELOOP;
        return false;
      }
      target.resize(static_cast<size_t>(n));
      std::string_view rest = target;
      if (target.front() == '/') {
        if (!BelowRoot(target, rootReal, rest) && !BelowRoot(target, rootPath, rest)) {
          errno = EXDEV;
          return false;
        }
        done.clear();
      }
      std::vector<std::string> more = SplitHost(rest);
      todo.insert(todo.end(), more.rbegin(), more.rend());
      continue;
    }
    done.push_back(std::move(name));  // a folder, a file, or a name that is not there yet
  }
  out = JoinAll(done);
  return true;
}

bool Resolve(std::u16string_view devicePath, ResolvedPath& out) {
  bool refused = false;
  auto parts = SplitDevicePath(devicePath, refused);
  if (refused) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  WaitForFolderPass(parts);
  out.root = CFd(::open(platform::GetDeviceRoot().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  out.rel.clear();
  out.parent.clear();
  out.leaf.clear();
  out.shown.clear();
  out.parentFolder.Reset();
  bool exists = static_cast<bool>(out.root);
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string name = platform::ToUtf8(parts[i]);
    bool link = false;
    if (exists) {
      // The root is open already: only the folders below it are opened.
      CFd opened(out.rel.empty() ? -1 : OpenBeneath(out.root.Get(), out.rel, O_PATH | O_DIRECTORY));
      const int folder = out.rel.empty() ? out.root.Get() : opened.Get();
      struct stat st;
      std::string found;
      if (folder < 0) {
        exists = false;
      } else if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        link = S_ISLNK(st.st_mode);
      } else if (FindNoCase(folder, name, found)) {
        name = found;
        link = ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      } else {
        exists = false;
      }
      if (i + 1 == parts.size()) out.parentFolder = std::move(opened);
    }
    out.parent = out.rel;
    out.leaf = name;
    out.shown = JoinHost(out.shown, name);
    std::string next = JoinHost(out.rel, name);
    if (link) {
      std::string followed;
      if (ExpandLinks(out.root.Get(), next, followed)) {
        next = followed;
      } else if (i + 1 < parts.size()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
      }
    }
    out.rel = next;
  }
  return true;
}

int OpenParent(const ResolvedPath& r) {
  if (r.parentFolder) return r.parentFolder.Release();
  return OpenBeneath(r.root.Get(), r.parent, O_PATH | O_DIRECTORY);
}

int OpenRegular(const ResolvedPath& r, int flags, mode_t mode) {
  int fd = OpenBeneath(r.root.Get(), r.rel, (flags & ~O_TRUNC) | O_NONBLOCK, mode);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  WaitForSyncsOf(st);
  if ((flags & O_TRUNC) && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

}  // namespace platform::detail

namespace platform {

void SetDeviceRoot(const std::string& hostFolder) {
  detail::g_deviceRoot = hostFolder;
  while (detail::g_deviceRoot.size() > 1 && detail::g_deviceRoot.back() == '/') detail::g_deviceRoot.pop_back();
}

const std::string& GetDeviceRoot() {
  if (detail::g_deviceRoot.empty()) {
    const char* env = std::getenv("PLOTMARK_ROOT");
    if (env && *env) {
      SetDeviceRoot(env);
    } else {
      const char* home = std::getenv("HOME");
      SetDeviceRoot(std::string(home && *home ? home : ".") + "/.plotmark/device");
    }
  }
  return detail::g_deviceRoot;
}

void SetProgramPath(const CString& devicePath) { detail::g_programPath = devicePath; }
const CString& GetProgramPath() { return detail::g_programPath; }

std::string DeviceToHostPath(std::u16string_view devicePath) {
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath, r)) return std::string();
  // A link on the way that leads outside the root (or round in a loop) is refused.
  detail::CFd probe(detail::OpenBeneath(r.root.Get(), r.rel, O_PATH));
  if (!probe && (errno == EXDEV || errno == ELOOP)) return std::string();
  return r.shown.empty() ? GetDeviceRoot() : GetDeviceRoot() + "/" + r.shown;
}

int OpenDeviceFile(std::u16string_view devicePath, int flags, unsigned mode) {
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath, r)) return -1;
  // O_NOFOLLOW: a link in the last place is not followed, wherever it leads.
  const std::string& path = (flags & O_NOFOLLOW) && !r.leaf.empty() ? detail::JoinHost(r.parent, r.leaf) : r.rel;
  int fd = detail::OpenBeneath(r.root.Get(), path, flags, mode);
  if (fd < 0) {
    detail::SetErrno();
    return fd;
  }
  struct stat st;
  if (!(flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) detail::WaitForSyncsOf(st);
  return fd;
}

int OpenDeviceFolderOf(std::u16string_view devicePath, std::string& name) {
  detail::ResolvedPath r;
  if (!detail::Resolve(devicePath, r)) return -1;
  if (r.leaf.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return -1;
  }
  int fd = detail::OpenParent(r);
  if (fd < 0) {
    detail::SetErrno();
    if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    return -1;
  }
  name = r.leaf;
  return fd;
}

bool SyncFolderOf(const CString& devicePath) {
  std::string name;
  detail::CFd folder(OpenDeviceFolderOf(devicePath.view(), name));
  if (!folder) return false;
  detail::CFd sync(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!sync || ::fsync(sync.Get()) != 0) {
    detail::SetErrno();
    return false;
  }
  return true;
}

bool CreateDeviceFolders(std::u16string_view folder) {
  std::error_code ec;
  std::filesystem::create_directories(GetDeviceRoot(), ec);  // the root is the user's own choice
  bool refused = false;
  auto parts = detail::SplitDevicePath(folder, refused);
  if (refused) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::u16string path;
  for (const auto& p : parts) {
    path += u'\\';
    path += p;
    if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  DWORD a = GetFileAttributesW(path.empty() ? u"\\" : path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool VisitFolderNames(const CString& folder, const std::function<void(std::string_view, bool)>& visit,
                      FolderVisit how) {
  detail::ResolvedPath r;
  if (!detail::Resolve(folder.view(), r)) return false;
  const bool fail = faults::ShouldFail(faults::Kind::kFolderList);
  detail::CFolderNames names(fail ? -1 : detail::OpenBeneath(r.root.Get(), r.rel, O_RDONLY | O_DIRECTORY));
  if (!names.IsOpen()) {
    if (fail) errno = faults::ErrnoOf(faults::Kind::kFolderList);
    detail::SetErrno();
    return false;
  }
  detail::CFolderRead keeping(names);
  std::vector<std::string> temporaries;
  unsigned char type = DT_UNKNOWN;
  while (const char* found = names.Next(type)) {
    keeping.Note(found);
    if (detail::IsTempName(found)) {
      if (how == FolderVisit::kSweepTemporaries) temporaries.emplace_back(found);
      continue;
    }
    bool isFolder = type == DT_DIR;
    struct stat st;
    if (type == DT_UNKNOWN)
      isFolder = ::fstatat(names.Fd(), found, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    visit(found, isFolder);
  }
  keeping.Finish();
  for (const std::string& name : temporaries) detail::RemoveStaleTemp(names.Fd(), name);
  return true;
}

bool ListFolderNames(const CString& folder, std::vector<FolderName>& entries) {
  entries.clear();
  return VisitFolderNames(folder, [&](std::string_view name, bool isFolder) { entries.push_back({std::string(name), isFolder}); });
}

long FolderReadsOfThisThread() { return detail::t_folderReads; }
long CrowdedFolderReadsOfThisThread() { return detail::t_crowdedReads; }

CString HostToDevicePath(const std::string& hostPath) {
  const std::string& root = GetDeviceRoot();
  if (hostPath.compare(0, root.size(), root) != 0) return CString();
  std::string rest = hostPath.substr(root.size());
  if (!rest.empty() && rest[0] != '/') return CString();
  if (rest.empty()) return CString(u'\\');
  CString dev = FromUtf8(rest);
  dev.Replace(u'/', u'\\');
  return dev;
}

bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*.*" || pattern == u"*") return true;
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == u'?' || ToLowerChar(pattern[p]) == ToLowerChar(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (starP != std::u16string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // "name.*" also matches "name" without an extension, as on the device.
  if (p + 2 == pattern.size() && pattern[p] == u'.' && pattern[p + 1] == u'*') return true;
  return p == pattern.size();
}

}  // namespace platform
