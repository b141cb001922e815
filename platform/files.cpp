#include "platform/files.h"
#include "platform/files_internal.h"
#include "platform/file_window.h"
#include "platform/fault_injection.h"
#include "platform/thread.h"

#include <pthread.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>
#include <unordered_map>
#include <vector>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>

namespace {

thread_local DWORD t_lastError = 0;

namespace faults = platform::faults;

enum class HandleKind : uint32_t { kFile = 0x46494c45, kFind = 0x46494e44 };

struct FileHandle {
  HandleKind kind = HandleKind::kFile;
  int fd = -1;
  std::string name;  // the file's own name, for the failure switch's report
};

struct FindEntry {
  CString name;
  WIN32_FIND_DATAW data;
};

struct FindHandle {
  HandleKind kind = HandleKind::kFind;
  std::vector<FindEntry> entries;
  size_t next = 0;
};

std::string g_deviceRoot;
CString g_programPath(u"\\Program Files\\Plotmark\\Plotmark.exe");

DWORD ErrnoToError(int e) {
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

void SetErrno() { t_lastError = ErrnoToError(errno); }

FileHandle* AsFile(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FileHandle*>(h);
  return f->kind == HandleKind::kFile ? f : nullptr;
}

// Splits a device path into its names. `escapes` is set for a path that must
// be refused: one that climbs with "..", or holds a NUL (the host calls would
// stop there).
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

// ---- host paths beneath the device root --------------------------------------
//
// Every host call goes through descriptors opened beneath the root folder's own
// descriptor with RESOLVE_BENEATH: no name and no symbolic link, planted before
// or during a call, can lead outside the device root. Links that stay inside
// the root work as before. Where the kernel has no openat2, the same
// descriptors are opened by walking the path one name at a time without
// following any link (platform::detail::OpenBeneathByWalk).

// A descriptor closed with its owner.
class CFd {
 public:
  CFd() = default;
  explicit CFd(int fd) : fd_(fd) {}
  ~CFd() { Reset(); }
  CFd(CFd&& other) noexcept : fd_(other.Release()) {}
  CFd& operator=(CFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = other.Release();
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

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

namespace platform::detail {

// The walk never follows a symbolic link, not even one that stays below the
// root: that is stricter than openat2 with RESOLVE_BENEATH, which follows it.
// The path mapping (Resolve below) follows the links inside the root itself
// before it opens anything, so they work either way; a link that appears
// between the mapping and the opening fails with ELOOP here.
DWORD ErrorOfErrno(int error) { return ErrnoToError(error); }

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

}  // namespace platform::detail

namespace {

// Opens `rel` (host names below the root joined by "/"; "" is the root itself)
// without letting any step of the resolution leave the root.
int OpenBeneath(int root, const std::string& rel, int flags, mode_t mode = 0) {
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
  return platform::detail::OpenBeneathByWalk(root, rel, flags, mode);
}

std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// The names in an open folder, in the order the kernel gives them, read
// straight into a buffer of its own: a path lookup reads folders often, and
// the stream of the C library would take a 32 KB buffer from the heap each
// time. Owns the descriptor; "." and ".." are skipped.
class CFolderNames {
 public:
  explicit CFolderNames(int fd) : fd_(fd) {}
  CFolderNames(const CFolderNames&) = delete;
  CFolderNames& operator=(const CFolderNames&) = delete;

  bool IsOpen() const { return static_cast<bool>(fd_); }
  int Fd() const { return fd_.Get(); }
  // The next name, or null at the end (or on an error reading the folder).
  const char* Next() {
    unsigned char type;
    return Next(type);
  }
  // The same with the kind the kernel gives (DT_DIR, DT_REG, DT_UNKNOWN ...).
  const char* Next(unsigned char& type) {
    for (;;) {
      if (at_ >= used_) {
        const long n = ::syscall(SYS_getdents64, fd_.Get(), buffer_, sizeof buffer_);
        if (n <= 0) return nullptr;
        used_ = static_cast<size_t>(n);
        at_ = 0;
      }
      // The kernel's record: inode (8 bytes), offset (8), record length (2),
      // type (1), then the zero-terminated name.
      const char* record = buffer_ + at_;
      unsigned short length;
      std::memcpy(&length, record + 16, sizeof length);
      at_ += length;
      const char* name = record + 19;
      type = static_cast<unsigned char>(record[18]);
      if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) return name;
    }
  }

 private:
  CFd fd_;
  alignas(8) char buffer_[4096];
  size_t used_ = 0;
  size_t at_ = 0;
};

// A name in the form whose equality is EqualsNoCase's: each character lowered.
std::u16string FoldedName(std::string_view utf8) {
  CString text = platform::FromUtf8(utf8);
  std::u16string folded(text.view());
  for (char16_t& c : folded) c = platform::ToLowerChar(c);
  return folded;
}

// The names of crowded folders, kept for the lookups without regard to case.
//
// A name that is not there as written is looked for without regard to case,
// which reads the whole folder: in a folder of thousands of files every new
// name would cost a pass over all of them. The names of a folder of at least
// kCrowded names are kept by their folded form, and an inotify watch keeps
// them current: the kernel queues every name made, removed or renamed in the
// folder, by this process or any other, before the call that made the change
// returns, and the queue is read before every lookup. So a name another
// process has made is found by the next lookup as by a read of the folder.
// Without inotify (no instance left, no watch), or once its queue overflowed,
// the folders are read as before.
class CCrowdedFolders {
 public:
  static constexpr size_t kCrowded = 256;
  static constexpr size_t kMostFolders = 8;

  enum class Answer { kFound, kAbsent, kUnknown };

  // The host name of the folder's entry equal to the folded name; kUnknown
  // when the folder's names are not kept or more than one entry matches.
  Answer Find(int folder, const std::u16string& folded, std::string& found) {
    struct stat st;
    // No names kept yet, or a forked child (below).
    if (owner_.load(std::memory_order_acquire) != ::getpid() || ::fstat(folder, &st) != 0) return Answer::kUnknown;
    std::lock_guard<std::mutex> lock(mutex_);
    ReadEvents();
    Kept* kept = FindKept(st);
    if (!kept) return Answer::kUnknown;
    kept->used = ++uses_;
    auto it = kept->names.find(folded);
    if (it == kept->names.end()) return Answer::kAbsent;
    if (it->second.size() != 1) return Answer::kUnknown;
    found = it->second.front();
    return Answer::kFound;
  }

  // Starts keeping the names of a folder just read and found crowded: the
  // watch comes first, then the folder is read again, so that no change
  // falls between the two.
  void Keep(int folder) {
    struct stat st;
    const pid_t owner = owner_.load(std::memory_order_acquire);
    if ((owner != 0 && owner != ::getpid()) || ::fstat(folder, &st) != 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (FindKept(st)) return;
    if (inotify_ < 0) {
      if (failed_) return;
      inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      if (inotify_ < 0) {
        failed_ = true;
        return;
      }
      owner_.store(::getpid(), std::memory_order_release);
    }
    if (kept_.size() >= kMostFolders) {
      auto oldest = std::min_element(kept_.begin(), kept_.end(),
                                     [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
      Drop(oldest->first);
    }
    const std::string self = "/proc/self/fd/" + std::to_string(folder);
    const int wd = ::inotify_add_watch(inotify_, self.c_str(),
                                       IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                           IN_MOVE_SELF | IN_ONLYDIR);
    if (wd < 0) return;
    // A folder of the same inode kept before (its watch not yet gone) is
    // read anew.
    kept_.erase(wd);
    Kept& kept = kept_[wd];
    kept.device = st.st_dev;
    kept.inode = st.st_ino;
    kept.used = ++uses_;
    CFolderNames names(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!names.IsOpen()) {
      Drop(wd);
      return;
    }
    while (const char* name = names.Next()) Add(kept, name);
    // Changes made while the folder was read are among the events; adding a
    // name twice or removing one not there changes nothing, so the events
    // bring the names to where the folder is.
    ReadEvents();
  }

 private:
  struct Kept {
    dev_t device = 0;
    ino_t inode = 0;
    std::uint64_t used = 0;
    std::unordered_map<std::u16string, std::vector<std::string>> names;
  };

  Kept* FindKept(const struct stat& st) {
    for (auto& [wd, kept] : kept_)
      if (kept.device == st.st_dev && kept.inode == st.st_ino) return &kept;
    return nullptr;
  }

  static void Add(Kept& kept, std::string_view name) {
    std::vector<std::string>& same = kept.names[FoldedName(name)];
    if (std::find(same.begin(), same.end(), name) == same.end()) same.emplace_back(name);
  }
  static void Remove(Kept& kept, std::string_view name) {
    auto it = kept.names.find(FoldedName(name));
    if (it == kept.names.end()) return;
    std::erase(it->second, name);
    if (it->second.empty()) kept.names.erase(it);
  }

  void Drop(int wd) {
    if (kept_.erase(wd) != 0) ::inotify_rm_watch(inotify_, wd);
  }
  void DropAll() {
    for (const auto& entry : kept_) ::inotify_rm_watch(inotify_, entry.first);
    kept_.clear();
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
          if (event->mask & (IN_CREATE | IN_MOVED_TO)) Add(it->second, name);
          if (event->mask & (IN_DELETE | IN_MOVED_FROM)) Remove(it->second, name);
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
};

CCrowdedFolders& CrowdedFolders() {
  static CCrowdedFolders* folders = new CCrowdedFolders;  // lives as long as the process
  return *folders;
}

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
  size_t count = 0;
  bool matched = false;
  while (const char* name = names.Next()) {
    ++count;
    if (!matched && same(name)) {
      found = name;
      matched = true;
    }
  }
  if (count >= CCrowdedFolders::kCrowded) CrowdedFolders().Keep(folder);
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

// Follows the symbolic links in a path below the root: a link with an
// absolute target inside the root is followed too (the kernel's resolution
// beneath the root refuses those). False, with errno EXDEV or ELOOP, when a
// link leads outside the root or round in a loop.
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

// A device path resolved to host names below the root.
struct ResolvedPath {
  CFd root;            // the root folder (invalid when it does not exist)
  std::string rel;     // the whole path below the root, its links followed; "" for the root
  std::string parent;  // the folder that holds it, its links followed
  std::string leaf;    // its own name (a link is not followed); "" for the root
  std::string shown;   // the names as found, links not followed
  // The folder that holds it, as the lookup opened it (invalid when that is
  // the root or was not reached); OpenParent takes it.
  mutable CFd parentFolder;
};

// Resolves a device path, matching existing names without regard to case;
// names that do not exist yet are kept as written. False for a path that is
// refused: ERROR_INVALID_NAME (".." or a NUL), ERROR_ACCESS_DENIED (a folder
// on the way is a link that leads outside the root). A last name that is such
// a link is resolved to the link itself: opening it fails, removing it works.
bool Resolve(std::u16string_view devicePath, ResolvedPath& out) {
  bool refused = false;
  auto parts = SplitDevicePath(devicePath, refused);
  if (refused) {
    t_lastError = ERROR_INVALID_NAME;
    return false;
  }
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
        t_lastError = ERROR_ACCESS_DENIED;
        return false;
      }
    }
    out.rel = next;
  }
  return true;
}

// Opens the folder that holds a resolved path, for the *at calls.
int OpenParent(const ResolvedPath& r) {
  if (r.parentFolder) return r.parentFolder.Release();
  return OpenBeneath(r.root.Get(), r.parent, O_PATH | O_DIRECTORY);
}

// Waits until the background syncer is done with the file (below).
void WaitForSyncsOf(const struct stat& st);
// Hands a new file to the background syncer: the file, then its folder
// (whose descriptor the syncer takes over).
void HandNewFileToSyncer(int fd, int folder);

// Opens a resolved path for reading or writing without blocking on a FIFO or
// a device; anything but a regular file is refused (ERROR_ACCESS_DENIED). A
// file with background syncs pending is opened once they are done (and only
// then emptied, when asked), so that it is seen with what they write.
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

// ---- temporary files of atomic saves -----------------------------------------
//
// "<name>.tmp-RRRRRRCC": six random characters and two that check the rest, so
// that only names this program made count as its temporaries (a user's own
// "x.tmp-abcdef" is an ordinary file). The name is cut so that the whole fits
// the host's name limit. A writer holds an exclusive lock on its temporary file
// while it lives; one that nobody holds is left over from a save that was cut
// short and may go.

constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;
constexpr size_t kTempCheck = 2;
constexpr size_t kTempSuffix = kTempMark.size() + kTempRandom + kTempCheck;
constexpr size_t kHostNameMax = 255;

char TempChar(std::uint32_t v) { return "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]; }

std::string TempCheck(std::string_view body) {
  std::uint32_t h = 2166136261u;
  for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return std::string{TempChar(h), TempChar(h / 36)};
}

// The part of a file's name that its temporaries start with.
std::string TempStem(const std::string& leaf) {
  size_t n = std::min(leaf.size(), kHostNameMax - kTempSuffix);
  while (n > 0 && n < leaf.size() && (static_cast<unsigned char>(leaf[n]) & 0xC0) == 0x80) --n;  // whole characters
  return leaf.substr(0, n);
}

std::string MakeTempName(const std::string& leaf) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::string body = TempStem(leaf);
  body += kTempMark;
  for (size_t i = 0; i < kTempRandom; ++i) body += TempChar(random());
  return body + TempCheck(body);
}

bool IsTempName(std::string_view name) {
  if (name.size() <= kTempSuffix || name.substr(name.size() - kTempSuffix, kTempMark.size()) != kTempMark) return false;
  for (char c : name.substr(name.size() - kTempRandom - kTempCheck))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return name.substr(name.size() - kTempCheck) == TempCheck(name.substr(0, name.size() - kTempCheck));
}

// A save takes one of a few temporary names of its file's own (its slots),
// so that what an earlier save of the file left behind is found by trying
// those names, without reading the folder: a folder of many files costs a
// save nothing more. Only when every slot is held (saves of the same file
// at once) does a save take a random name, which the start-up sweep finds.
constexpr int kTempSlots = 4;

std::string SlotTempName(const std::string& leaf, int slot) {
  std::string body = TempStem(leaf);
  body += kTempMark;
  body += "slot0";
  body += TempChar(static_cast<std::uint32_t>(slot));
  return body + TempCheck(body);
}

// Removes one temporary of a folder when no writer holds it.
void RemoveTempIfStale(int folder, const std::string& name) {
  CFd temp(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!temp || ::fstat(temp.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::flock(temp.Get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, name.c_str(), 0);
}

// Removes the temporaries of the file `leaf` that no writer holds.
void RemoveStaleTempsOf(int folder, const std::string& leaf) {
  for (int slot = 0; slot < kTempSlots; ++slot) RemoveTempIfStale(folder, SlotTempName(leaf, slot));
}

// Removes every temporary in a folder that no writer holds and, `depth`
// levels down, in its subfolders (symbolic links are not followed).
void RemoveStaleTemps(int folder, int depth) {
  std::vector<std::string> names, subfolders;
  {
    CFolderNames entries(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries.IsOpen()) return;
    while (const char* entry = entries.Next()) {
      std::string_view name(entry);
      if (IsTempName(name)) {
        names.emplace_back(name);
        continue;
      }
      struct stat st;
      if (depth > 0 && ::fstatat(entries.Fd(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        subfolders.emplace_back(name);
    }
  }
  for (const std::string& name : names) RemoveTempIfStale(folder, name);
  for (const std::string& name : subfolders) {
    CFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub) RemoveStaleTemps(sub.Get(), depth - 1);
  }
}

}  // namespace

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

namespace platform {

void SetDeviceRoot(const std::string& hostFolder) {
  g_deviceRoot = hostFolder;
  while (g_deviceRoot.size() > 1 && g_deviceRoot.back() == '/') g_deviceRoot.pop_back();
}

const std::string& GetDeviceRoot() {
  if (g_deviceRoot.empty()) {
    const char* env = std::getenv("PLOTMARK_ROOT");
    if (env && *env) {
      SetDeviceRoot(env);
    } else {
      const char* home = std::getenv("HOME");
      SetDeviceRoot(std::string(home && *home ? home : ".") + "/.plotmark/device");
    }
  }
  return g_deviceRoot;
}

void SetProgramPath(const CString& devicePath) { g_programPath = devicePath; }
const CString& GetProgramPath() { return g_programPath; }

std::string DeviceToHostPath(std::u16string_view devicePath) {
  ResolvedPath r;
  if (!Resolve(devicePath, r)) return std::string();
  // A link on the way that leads outside the root (or round in a loop) is refused.
  CFd probe(OpenBeneath(r.root.Get(), r.rel, O_PATH));
  if (!probe && (errno == EXDEV || errno == ELOOP)) return std::string();
  return r.shown.empty() ? GetDeviceRoot() : GetDeviceRoot() + "/" + r.shown;
}

int OpenDeviceFile(std::u16string_view devicePath, int flags, unsigned mode) {
  ResolvedPath r;
  if (!Resolve(devicePath, r)) return -1;
  // O_NOFOLLOW: a link in the last place is not followed, wherever it leads.
  const std::string& path = (flags & O_NOFOLLOW) && !r.leaf.empty() ? JoinHost(r.parent, r.leaf) : r.rel;
  int fd = OpenBeneath(r.root.Get(), path, flags, mode);
  if (fd < 0) {
    SetErrno();
    return fd;
  }
  struct stat st;
  if (!(flags & O_PATH) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) WaitForSyncsOf(st);
  return fd;
}

int OpenDeviceFolderOf(std::u16string_view devicePath, std::string& name) {
  ResolvedPath r;
  if (!Resolve(devicePath, r)) return -1;
  if (r.leaf.empty()) {
    t_lastError = ERROR_INVALID_NAME;
    return -1;
  }
  int fd = OpenParent(r);
  if (fd < 0) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    return -1;
  }
  name = r.leaf;
  return fd;
}

bool SyncFolderOf(const CString& devicePath) {
  std::string name;
  CFd folder(OpenDeviceFolderOf(devicePath.view(), name));
  if (!folder) return false;
  CFd sync(::openat(folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!sync || ::fsync(sync.Get()) != 0) {
    SetErrno();
    return false;
  }
  return true;
}

bool CreateDeviceFolders(std::u16string_view folder) {
  std::error_code ec;
  std::filesystem::create_directories(GetDeviceRoot(), ec);  // the root is the user's own choice
  bool refused = false;
  auto parts = SplitDevicePath(folder, refused);
  if (refused) {
    t_lastError = ERROR_INVALID_NAME;
    return false;
  }
  std::u16string path;
  for (const auto& p : parts) {
    path += u'\\';
    path += p;
    if (!CreateDirectoryW(path.c_str(), nullptr) && t_lastError != ERROR_ALREADY_EXISTS) return false;
  }
  DWORD a = GetFileAttributesW(path.empty() ? u"\\" : path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    t_lastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  return true;
}

bool IsTemporaryFileName(std::string_view hostName) { return IsTempName(hostName); }
std::string MakeTemporaryFileName(const std::string& hostName) { return MakeTempName(hostName); }

void RemoveStaleTemporaryFiles(const CString& folder, int depth) {
  ResolvedPath r;
  if (!Resolve(folder.view(), r)) return;
  CFd fd(OpenBeneath(r.root.Get(), r.rel, O_PATH | O_DIRECTORY));
  if (fd) RemoveStaleTemps(fd.Get(), std::max(depth, 0));
}

bool ListFolderNames(const CString& folder, std::vector<FolderName>& entries) {
  entries.clear();
  ResolvedPath r;
  if (!Resolve(folder.view(), r)) return false;
  const bool fail = faults::ShouldFail(faults::Kind::kFolderList);
  CFolderNames names(fail ? -1 : OpenBeneath(r.root.Get(), r.rel, O_RDONLY | O_DIRECTORY));
  if (!names.IsOpen()) {
    if (fail) errno = faults::ErrnoOf(faults::Kind::kFolderList);
    SetErrno();
    return false;
  }
  unsigned char type = DT_UNKNOWN;
  while (const char* found = names.Next(type)) {
    if (IsTempName(found)) continue;
    bool isFolder = type == DT_DIR;
    struct stat st;
    if (type == DT_UNKNOWN)
      isFolder = ::fstatat(names.Fd(), found, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    entries.push_back({found, isFolder});
  }
  return true;
}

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

bool ReadWholeFile(const CString& devicePath, std::string& out, size_t maxBytes) {
  out.clear();
  ResolvedPath r;
  if (!Resolve(devicePath.view(), r)) return false;
  int fd = faults::ShouldFail(faults::Kind::kOpen, r.leaf) ? -1 : OpenRegular(r, O_RDONLY, 0);
  if (fd < 0) { SetErrno(); return false; }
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
    t_lastError = ERROR_FILE_TOO_LARGE;
    return false;
  };
  if (size > maxBytes) return tooLarge();
  try {
    out.resize(size + 1);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    t_lastError = ERROR_NOT_ENOUGH_MEMORY;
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
      SetErrno();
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

// ---- CFileWindow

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
  ResolvedPath r;
  if (!Resolve(devicePath.view(), r)) return false;
  fd_ = faults::ShouldFail(faults::Kind::kOpen, r.leaf) ? -1 : OpenRegular(r, O_RDONLY, 0);
  if (fd_ < 0) {
    SetErrno();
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
      t_lastError = ERROR_NOT_ENOUGH_MEMORY;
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
      SetErrno();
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

CAtomicFile::~CAtomicFile() { Abandon(); }

bool CAtomicFile::Open(const CString& devicePath) {
  Abandon();
  ResolvedPath r;
  if (!Resolve(devicePath.view(), r)) return false;
  if (r.leaf.empty()) { t_lastError = ERROR_INVALID_NAME; return false; }
  dir_ = OpenParent(r);
  if (dir_ < 0) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    return false;
  }
  leaf_ = r.leaf;
  // What earlier saves of this file left behind when they were cut short.
  RemoveStaleTempsOf(dir_, leaf_);
  // A file that is replaced keeps its mode; a new one is 0644.
  mode_t mode = 0644;
  struct stat st;
  if (::fstatat(dir_, leaf_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 0777;
  for (int attempt = 0; attempt < kTempSlots + 100; ++attempt) {
    std::string name = attempt < kTempSlots ? SlotTempName(leaf_, attempt) : MakeTempName(leaf_);
    int fd = faults::ShouldFail(faults::Kind::kCreate, leaf_) ? -1
                                       : ::openat(dir_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      SetErrno();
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
      SetErrno();
      error_ = t_lastError;
      failed_ = true;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool CAtomicFile::Commit() {
  if (fd_ < 0) { t_lastError = ERROR_INVALID_HANDLE; return false; }
  if (failed_) {
    Abandon();
    t_lastError = error_;
    return false;
  }
  // Renamed while still held, so that no cleaner takes it for a left-over.
  if (faults::ShouldFail(faults::Kind::kSync, leaf_) || ::fsync(fd_) != 0 || faults::ShouldFail(faults::Kind::kRename, leaf_) ||
      ::renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    SetErrno();
    DWORD e = t_lastError;
    Abandon();
    t_lastError = e;
    return false;
  }
  temp_.clear();
  ::close(fd_);
  fd_ = -1;
  int sync = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (sync >= 0) {
    ::fsync(sync);
    ::close(sync);
  }
  ::close(dir_);
  dir_ = -1;
  return true;
}

int CAtomicFile::CommitSyncingSoon() {
  if (fd_ < 0) { t_lastError = ERROR_INVALID_HANDLE; return -1; }
  if (failed_) {
    Abandon();
    t_lastError = error_;
    return -1;
  }
  const int folder = ::openat(dir_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || faults::ShouldFail(faults::Kind::kRename, leaf_) ||
      ::renameat(dir_, temp_.c_str(), dir_, leaf_.c_str()) != 0) {
    SetErrno();
    const DWORD e = t_lastError;
    if (folder >= 0) ::close(folder);
    Abandon();
    t_lastError = e;
    return -1;
  }
  temp_.clear();
  ::flock(fd_, LOCK_UN);  // the name is the file's own now
  HandNewFileToSyncer(fd_, folder);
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
  const std::u16string folded = FoldedName(file.leaf_);
  for (const Waiting& w : waiting_) {
    const Folder& f = folders_[static_cast<size_t>(w.folder)];
    if (f.device == st.st_dev && f.inode == st.st_ino && w.folded == folded) return true;
  }
  return false;
}

bool CAtomicFileBatch::Add(CAtomicFile& file) {
  if (file.fd_ < 0) {
    t_lastError = ERROR_INVALID_HANDLE;
    return false;
  }
  if (file.failed_) {
    const DWORD error = file.error_;
    file.Abandon();
    t_lastError = error;
    return false;
  }
  struct stat st;
  if (::fstat(file.dir_, &st) != 0) {
    SetErrno();
    const DWORD error = t_lastError;
    file.Abandon();
    t_lastError = error;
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
  waiting_.back().folded = FoldedName(waiting_.back().leaf);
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
    CFd sync(::openat(folders_[f].fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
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
  const int fd = f.CommitSyncingSoon();
  if (fd < 0) return false;
  ::close(fd);
  t_lastError = 0;
  return true;
}

HANDLE CreateFileAtomicallySyncingSoon(const CString& devicePath, const void* data, size_t size) {
  CAtomicFile f;
  if (!f.Open(devicePath) || !f.Write(data, size)) return INVALID_HANDLE_VALUE;
  const int fd = f.CommitSyncingSoon();
  if (fd < 0) return INVALID_HANDLE_VALUE;
  auto* h = new FileHandle;
  h->fd = fd;
  t_lastError = 0;
  return h;
}

}  // namespace platform

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD /*share*/, SECURITY_ATTRIBUTES* /*security*/, DWORD creation,
                   DWORD /*flags*/, HANDLE /*templateFile*/) {
  if (!path) { t_lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE; }
  ResolvedPath r;
  if (!Resolve(path, r)) return INVALID_HANDLE_VALUE;
  int flags = 0;
  bool rd = access & GENERIC_READ, w = access & GENERIC_WRITE;
  flags |= (rd && w) ? O_RDWR : (w ? O_WRONLY : O_RDONLY);
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: t_lastError = ERROR_INVALID_PARAMETER; return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  {
    CFd probe(OpenBeneath(r.root.Get(), r.rel, O_PATH));
    struct stat st;
    if (probe && ::fstat(probe.Get(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) { t_lastError = ERROR_ACCESS_DENIED; return INVALID_HANDLE_VALUE; }
      existed = true;
    }
  }
  const auto kind = existed || !(flags & O_CREAT) ? faults::Kind::kOpen : faults::Kind::kCreate;
  int fd = faults::ShouldFail(kind, r.leaf) ? -1 : OpenRegular(r, flags, 0644);
  if (fd < 0) {
    SetErrno();
    if (errno == EEXIST) t_lastError = ERROR_FILE_EXISTS;
    if (errno == ENOENT && creation != OPEN_EXISTING && creation != TRUNCATE_EXISTING) t_lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  auto* h = new FileHandle;
  h->fd = fd;
  h->name = r.leaf;
  // As on the device: CREATE_ALWAYS and OPEN_ALWAYS report an existing file.
  t_lastError = (existed && (creation == CREATE_ALWAYS || creation == OPEN_ALWAYS)) ? ERROR_ALREADY_EXISTS : 0;
  return h;
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void* /*overlapped*/) {
  if (read) *read = 0;
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  size_t total = 0;
  char* p = static_cast<char*>(buffer);
  while (total < toRead) {
    ssize_t n = ::read(f->fd, p + total, toRead - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      if (read) *read = static_cast<DWORD>(total);
      return FALSE;
    }
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  if (read) *read = static_cast<DWORD>(total);
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void* /*overlapped*/) {
  if (written) *written = 0;
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  size_t total = 0;
  const char* p = static_cast<const char*>(buffer);
  while (total < toWrite) {
    ssize_t n = faults::ShouldFail(faults::Kind::kWrite, f->name) ? -1 : ::write(f->fd, p + total, toWrite - total);
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrno();
      if (written) *written = static_cast<DWORD>(total);
      return FALSE;
    }
    total += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(total);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  if (FileHandle* f = AsFile(handle)) {
    int rc = ::close(f->fd);
    delete f;
    if (rc != 0) { SetErrno(); return FALSE; }
    return TRUE;
  }
  t_lastError = ERROR_INVALID_HANDLE;
  return FALSE;
}

BOOL FlushFileBuffers(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  if (faults::ShouldFail(faults::Kind::kSync, f->name) || ::fsync(f->fd) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

namespace {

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
  };
  std::mutex mutex;
  std::condition_variable wake, done;
  std::map<FileKey, Job> pending;
  std::vector<FileKey> busy;            // files of the batch under way
  std::map<FileKey, int> failed;        // file → errno of a failed sync
  std::uint64_t requested = 0, synced = 0;
  std::uint64_t handedOver = 0;  // the last job's order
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

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [this] { return !pending.empty(); });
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
        if (const int error = SyncJob(job)) errors.emplace_back(file, error);
        ::close(job.fd);
        if (job.folder >= 0) ::close(job.folder);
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

void WaitForSyncsOf(const struct stat& st) {
  // A process that never handed a file over has nothing to wait for (and
  // makes no syncer for it).
  if (!g_syncerStarted.load(std::memory_order_acquire)) return;
  FileSyncer& s = Syncer();
  std::unique_lock lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return;
  WaitForKey(s, lock, {st.st_dev, st.st_ino});
}

bool FileKeyOf(HANDLE file, FileSyncer::FileKey& key) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return false; }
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

void HandNewFileToSyncer(int fd, int folder) {
  struct stat st{};
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0 || ::fstat(fd, &st) != 0) {
    // No sync to leave behind: done here.
    if (own >= 0) ::close(own);
    ::fdatasync(fd);
    ::fsync(folder);
    ::close(folder);
    return;
  }
  FileSyncer& s = Syncer();
  std::lock_guard lock(s.mutex);
  if (!StartSyncerOnce(s)) {
    FileSyncer::Job job{own, {}, folder};
    if (const int error = FileSyncer::SyncJob(job)) s.failed[{st.st_dev, st.st_ino}] = error;
    ::close(own);
    ::close(folder);
    return;
  }
  const FileSyncer::FileKey key{st.st_dev, st.st_ino};
  auto it = s.pending.find(key);
  if (it == s.pending.end()) {
    s.pending.emplace(key, FileSyncer::Job{own, {}, folder, ++s.handedOver});
    s.wake.notify_one();
  } else {
    ::close(own);
    if (it->second.folder >= 0) ::close(it->second.folder);
    it->second.folder = folder;
  }
  ++s.requested;
}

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

BOOL SyncFileSoon(HANDLE file) { return HandToSyncer(file, 0, nullptr, 0); }

BOOL SyncFileSoonThenWrite(HANDLE file, std::uint64_t offset, const void* data, DWORD size) {
  if (!data) { t_lastError = ERROR_INVALID_PARAMETER; return FALSE; }
  return HandToSyncer(file, offset, data, size);
}

bool IsFileSyncPending(HANDLE file) {
  FileSyncer::FileKey key;
  if (!FileKeyOf(file, key)) return false;
  FileSyncer& s = Syncer();
  std::lock_guard lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return false;
  return s.pending.count(key) != 0 || std::find(s.busy.begin(), s.busy.end(), key) != s.busy.end();
}

BOOL FinishFileSync(HANDLE file) {
  FileSyncer::FileKey key;
  if (!FileKeyOf(file, key)) return FALSE;
  FileSyncer& s = Syncer();
  std::unique_lock lock(s.mutex);
  // A sync made in place (no syncer ran) may have failed too.
  if (s.running && s.owner == ::getpid()) WaitForKey(s, lock, key);
  if (auto it = s.failed.find(key); it != s.failed.end()) {
    errno = it->second;
    s.failed.erase(it);
    SetErrno();
    return FALSE;
  }
  return TRUE;
}

void WaitForFileSyncs() {
  FileSyncer& s = Syncer();
  std::unique_lock lock(s.mutex);
  if (!s.running || s.owner != ::getpid()) return;
  const std::uint64_t target = s.requested;
  s.done.wait(lock, [&s, target] { return s.synced >= target; });
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return INVALID_SET_FILE_POINTER; }
  int64_t d = distanceHigh ? ((static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)) : distance;
  int whence = method == FILE_CURRENT ? SEEK_CUR : (method == FILE_END ? SEEK_END : SEEK_SET);
  off_t r = ::lseek(f->fd, d, whence);
  if (r < 0) { SetErrno(); t_lastError = ERROR_INVALID_PARAMETER; return INVALID_SET_FILE_POINTER; }
  if (distanceHigh) *distanceHigh = static_cast<LONG>(r >> 32);
  t_lastError = 0;
  return static_cast<DWORD>(r);
}

BOOL SetEndOfFile(HANDLE file) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  off_t pos = ::lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ::ftruncate(f->fd, pos) != 0) { SetErrno(); return FALSE; }
  return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* sizeHigh) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return INVALID_FILE_SIZE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { SetErrno(); return INVALID_FILE_SIZE; }
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  return static_cast<DWORD>(st.st_size);
}

namespace {
FILETIME ToFileTime(const struct timespec& ts) {
  uint64_t v = (static_cast<uint64_t>(ts.tv_sec) + 11644473600ull) * 10000000ull + static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(v), static_cast<DWORD>(v >> 32)};
}

DWORD AttributesOf(const struct stat& st) {
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// Fills the find data of an entry found in a listing; false for a link that
// leads outside the root (or nowhere), which is not listed.
bool FillFindData(const ResolvedPath& folder, int folderFd, const std::string& hostName, const CString& name,
                  WIN32_FIND_DATAW* data) {
  std::memset(data, 0, sizeof *data);
  struct stat st;
  if (::fstatat(folderFd, hostName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    std::string followed;
    if (!ExpandLinks(folder.root.Get(), JoinHost(folder.rel, hostName), followed)) return false;
    CFd target(OpenBeneath(folder.root.Get(), followed, O_PATH));
    if (!target || ::fstat(target.Get(), &st) != 0) return false;
  }
  data->dwFileAttributes = AttributesOf(st);
  data->nFileSizeLow = static_cast<DWORD>(st.st_size);
  data->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
  data->ftCreationTime = ToFileTime(st.st_ctim);
  data->ftLastAccessTime = ToFileTime(st.st_atim);
  data->ftLastWriteTime = ToFileTime(st.st_mtim);
  int n = std::min(name.GetLength(), MAX_PATH - 1);
  std::memcpy(data->cFileName, name.GetString(), static_cast<size_t>(n) * sizeof(char16_t));
  data->cFileName[n] = 0;
  return true;
}
}  // namespace

BOOL GetFileTime(HANDLE file, FILETIME* created, FILETIME* accessed, FILETIME* written) {
  FileHandle* f = AsFile(file);
  if (!f) { t_lastError = ERROR_INVALID_HANDLE; return FALSE; }
  struct stat st;
  if (::fstat(f->fd, &st) != 0) { SetErrno(); return FALSE; }
  if (created) *created = ToFileTime(st.st_ctim);
  if (accessed) *accessed = ToFileTime(st.st_atim);
  if (written) *written = ToFileTime(st.st_mtim);
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR path) {
  ResolvedPath r;
  if (!Resolve(path ? path : u"", r)) return FALSE;
  CFd folder(OpenParent(r));
  if (!folder || r.leaf.empty()) { SetErrno(); if (r.leaf.empty()) t_lastError = ERROR_ACCESS_DENIED; return FALSE; }
  // A folder is no file, and neither is a link to one.
  CFd probe(OpenBeneath(r.root.Get(), r.rel, O_PATH));
  struct stat st;
  if (probe && ::fstat(probe.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    t_lastError = ERROR_ACCESS_DENIED;
    return FALSE;
  }
  if (faults::ShouldFail(faults::Kind::kRemove, r.leaf) || ::unlinkat(folder.Get(), r.leaf.c_str(), 0) != 0) {
    SetErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  ResolvedPath a, b;
  if (!Resolve(from ? from : u"", a) || !Resolve(to ? to : u"", b)) return FALSE;
  if (a.leaf.empty() || b.leaf.empty()) { t_lastError = ERROR_ACCESS_DENIED; return FALSE; }
  CFd fromFolder(OpenParent(a));
  if (!fromFolder) { SetErrno(); return FALSE; }
  CFd toFolder(OpenParent(b));
  if (!toFolder) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  struct stat st;
  if (::fstatat(fromFolder.Get(), a.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) { SetErrno(); return FALSE; }
  // A rename that only changes the case of the name maps to the same host file.
  bool sameFile = a.rel == b.rel;
  if (!sameFile && ::fstatat(toFolder.Get(), b.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      !(flags & MOVEFILE_REPLACE_EXISTING)) {
    t_lastError = ERROR_ALREADY_EXISTS;
    return FALSE;
  }
  if (sameFile) {
    // Only the case of the name changes: give the host file the new spelling.
    std::u16string_view target(to);
    size_t cut = target.find_last_of(u"\\/");
    std::string wanted = platform::ToUtf8(cut == std::u16string_view::npos ? target : target.substr(cut + 1));
    if (wanted != a.leaf && ::renameat(fromFolder.Get(), a.leaf.c_str(), toFolder.Get(), wanted.c_str()) != 0) {
      SetErrno();
      return FALSE;
    }
    return TRUE;
  }
  if (faults::ShouldFail(faults::Kind::kRename, b.leaf) ||
      ::renameat(fromFolder.Get(), a.leaf.c_str(), toFolder.Get(), b.leaf.c_str()) != 0) {
    SetErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, 0); }

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  std::string data;
  if (!platform::ReadWholeFile(CString(from), data)) return FALSE;
  if (failIfExists && GetFileAttributesW(to) != INVALID_FILE_ATTRIBUTES) { t_lastError = ERROR_FILE_EXISTS; return FALSE; }
  return platform::WriteFileAtomically(CString(to), data.data(), data.size()) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(LPCWSTR path, SECURITY_ATTRIBUTES* /*security*/) {
  ResolvedPath r;
  if (!Resolve(path ? path : u"", r)) return FALSE;
  if (r.leaf.empty()) { t_lastError = ERROR_ALREADY_EXISTS; return FALSE; }
  CFd folder(OpenParent(r));
  struct stat st;
  // Only a folder that is made can fail to be made.
  const bool fail = folder && ::fstatat(folder.Get(), r.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
                    faults::ShouldFail(faults::Kind::kCreate, r.leaf);
  if (!folder || fail || ::mkdirat(folder.Get(), r.leaf.c_str(), 0755) != 0) {
    SetErrno();
    if (errno == ENOENT) t_lastError = ERROR_PATH_NOT_FOUND;
    return FALSE;
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR path) {
  ResolvedPath r;
  if (!Resolve(path ? path : u"", r)) return FALSE;
  if (r.leaf.empty()) { t_lastError = ERROR_ACCESS_DENIED; return FALSE; }
  CFd folder(OpenParent(r));
  if (!folder || faults::ShouldFail(faults::Kind::kRemove, r.leaf) ||
      ::unlinkat(folder.Get(), r.leaf.c_str(), AT_REMOVEDIR) != 0) {
    SetErrno();
    return FALSE;
  }
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR path) {
  ResolvedPath r;
  if (!Resolve(path ? path : u"", r)) return INVALID_FILE_ATTRIBUTES;
  CFd fd(OpenBeneath(r.root.Get(), r.rel, O_PATH));
  struct stat st;
  if (!fd || ::fstat(fd.Get(), &st) != 0) { SetErrno(); return INVALID_FILE_ATTRIBUTES; }
  return AttributesOf(st);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::u16string_view p(pattern ? pattern : u"");
  size_t cut = p.find_last_of(u"\\/");
  std::u16string_view folder = cut == std::u16string_view::npos ? std::u16string_view() : p.substr(0, cut);
  std::u16string_view last = cut == std::u16string_view::npos ? p : p.substr(cut + 1);
  if (last.empty()) { t_lastError = ERROR_FILE_NOT_FOUND; return INVALID_HANDLE_VALUE; }
  if (last.find(u'\0') != std::u16string_view::npos) { t_lastError = ERROR_INVALID_NAME; return INVALID_HANDLE_VALUE; }
  ResolvedPath r;
  if (!Resolve(folder, r)) return INVALID_HANDLE_VALUE;
  const bool fail = faults::ShouldFail(faults::Kind::kFolderList);
  CFolderNames names(fail ? -1 : OpenBeneath(r.root.Get(), r.rel, O_RDONLY | O_DIRECTORY));
  if (!names.IsOpen()) {
    if (fail) errno = faults::ErrnoOf(faults::Kind::kFolderList);
    SetErrno();
    if (!fail && errno != EXDEV && errno != ELOOP) t_lastError = ERROR_PATH_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  auto h = std::make_unique<FindHandle>();
  while (const char* found = names.Next()) {
    if (IsTempName(found)) continue;  // a save in progress, or one cut short
    CString name = platform::FromUtf8(found);
    if (!platform::WildcardMatch(last, name.view())) continue;
    WIN32_FIND_DATAW entry;
    if (FillFindData(r, names.Fd(), found, name, &entry)) h->entries.push_back({name, entry});
  }
  std::sort(h->entries.begin(), h->entries.end(),
            [](const FindEntry& a, const FindEntry& b) { return a.name.str() < b.name.str(); });
  if (h->entries.empty()) {
    t_lastError = ERROR_FILE_NOT_FOUND;
    return INVALID_HANDLE_VALUE;
  }
  *data = h->entries[0].data;
  h->next = 1;
  return h.release();
}

BOOL FindNextFileW(HANDLE find, WIN32_FIND_DATAW* data) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != HandleKind::kFind) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  auto* h = static_cast<FindHandle*>(find);
  if (h->next >= h->entries.size()) { t_lastError = ERROR_NO_MORE_FILES; return FALSE; }
  *data = h->entries[h->next].data;
  ++h->next;
  return TRUE;
}
BOOL FindClose(HANDLE find) {
  if (!find || find == INVALID_HANDLE_VALUE || static_cast<FindHandle*>(find)->kind != HandleKind::kFind) {
    t_lastError = ERROR_INVALID_HANDLE;
    return FALSE;
  }
  delete static_cast<FindHandle*>(find);
  return TRUE;
}

DWORD GetModuleFileNameW(void* /*module*/, LPWSTR buffer, DWORD size) {
  const CString& p = platform::GetProgramPath();
  if (!buffer || size == 0) return 0;
  DWORD n = std::min<DWORD>(static_cast<DWORD>(p.GetLength()), size - 1);
  std::memcpy(buffer, p.GetString(), n * sizeof(char16_t));
  buffer[n] = 0;
  return n;
}
