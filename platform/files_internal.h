// Inside the file layer: what its parts share (descriptors, the mapping of
// device paths beneath the device root, the temporary names of saves, the
// background syncer). Not for use outside platform/ (tests call it directly).
#pragma once

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cstring.h"
#include "platform/types.h"

namespace platform::detail {

// Opens `rel` below the folder open as `root`, one name at a time, following
// no symbolic link at all: every folder on the way is opened with O_PATH |
// O_DIRECTORY | O_NOFOLLOW from the one before it, the last name with `flags`
// | O_NOFOLLOW | O_CLOEXEC (and `mode` when it creates the file). `rel` is
// what the path mapping makes: host names joined by single "/" ("" is the
// root itself). Refused (-1 with errno): ".." or an absolute path (EXDEV), an
// empty name or "." (EINVAL), a symbolic link anywhere on the way or in the
// last place (ELOOP), even one that stays below the root; O_PATH | O_NOFOLLOW
// in `flags` opens a link in the last place itself, as open(2) does. The
// files open this way where the kernel has no openat2.
int OpenBeneathByWalk(int root, std::string_view rel, int flags, unsigned mode = 0);

// The device's error code for a host errno, as the file calls set it.
DWORD ErrorOfErrno(int error);

// Sets the last error from errno.
inline void SetErrno() { ::SetLastError(ErrorOfErrno(errno)); }

// ---- handles ----------------------------------------------------------------

enum class HandleKind : uint32_t { kFile = 0x46494c45, kFind = 0x46494e44 };

struct FileHandle {
  HandleKind kind = HandleKind::kFile;
  int fd = -1;
  std::string name;  // the file's own name, for the failure switch's report
};

inline FileHandle* AsFile(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* f = static_cast<FileHandle*>(h);
  return f->kind == HandleKind::kFile ? f : nullptr;
}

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

// ---- host paths beneath the device root (device_paths.cpp) -------------------

// Opens `rel` (host names below the root joined by "/"; "" is the root itself)
// without letting any step of the resolution leave the root.
int OpenBeneath(int root, const std::string& rel, int flags, mode_t mode = 0);

inline std::string JoinHost(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Counts a whole read of a folder on the calling thread
// (platform::FolderReadsOfThisThread).
void CountFolderRead();

// The names in an open folder, in the order the kernel gives them, read
// straight into a buffer of its own: a path lookup reads folders often, and
// the stream of the C library would take a 32 KB buffer from the heap each
// time. Owns the descriptor; "." and ".." are skipped.
class CFolderNames {
 public:
  explicit CFolderNames(int fd) : fd_(fd) {
    if (fd >= 0) CountFolderRead();
  }
  CFolderNames(const CFolderNames&) = delete;
  CFolderNames& operator=(const CFolderNames&) = delete;

  bool IsOpen() const { return static_cast<bool>(fd_); }
  int Fd() const { return fd_.Get(); }
  // True when reading the folder failed (Next gave null before its end).
  bool Failed() const { return failed_; }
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
        if (n <= 0) {
          failed_ = failed_ || n < 0;
          return nullptr;
        }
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
  bool failed_ = false;
};

// A whole read of a folder (the start-up sweep, a listing, a lookup without
// regard to case), made before its first name is read: each name read is
// noted, and a read that went to its end and found the folder crowded keeps
// its names for the lookups without regard to case from then on (compactly,
// kept current by the kernel's notices of every change, which are watched
// from before the read began). So a crowded folder is read by whoever reads
// it anyway, once, and not again for a new name in it. A folder whose names
// are kept already, or that is one block small, is read as it is.
class CFolderRead {
 public:
  explicit CFolderRead(const CFolderNames& names);
  ~CFolderRead();
  CFolderRead(const CFolderRead&) = delete;
  CFolderRead& operator=(const CFolderRead&) = delete;

  void Note(std::string_view name);
  // The read is at its end.
  void Finish();

 private:
  const CFolderNames& names_;
  int watch_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<std::uint64_t> entries_;
};

// A name in the form whose equality is EqualsNoCase's: each character lowered.
std::u16string FoldedName(std::string_view utf8);

// Follows the symbolic links in a path below the root: a link with an
// absolute target inside the root is followed too (the kernel's resolution
// beneath the root refuses those). False, with errno EXDEV or ELOOP, when a
// link leads outside the root or round in a loop.
bool ExpandLinks(int root, const std::string& rel, std::string& out);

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
bool Resolve(std::u16string_view devicePath, ResolvedPath& out);

// Splits a device path into its names. `escapes` is set for a path that must
// be refused: one that climbs with "..", or holds a NUL (the host calls would
// stop there).
std::vector<std::u16string> SplitDevicePath(std::u16string_view path, bool& escapes);

// Waits while a folder pass apart runs over the folder these device names
// lead into (platform::RunFolderPassApart); returns at once on the pass's own
// thread and when none runs. Resolve calls it for every path.
void WaitForFolderPass(const std::vector<std::u16string>& parts);

// Opens the folder that holds a resolved path, for the *at calls.
int OpenParent(const ResolvedPath& r);

// Opens a resolved path for reading or writing without blocking on a FIFO or
// a device; anything but a regular file is refused (ERROR_ACCESS_DENIED). A
// file with background syncs pending is opened once they are done (and only
// then emptied, when asked), so that it is seen with what they write.
int OpenRegular(const ResolvedPath& r, int flags, mode_t mode);

// ---- temporary files of atomic saves (temp_files.cpp) ------------------------

// A save takes one of a few temporary names of its file's own (its slots),
// so that what an earlier save of the file left behind is found by trying
// those names, without reading the folder: a folder of many files costs a
// save nothing more. Only when every slot is held (saves of the same file
// at once) does a save take a random name, which the start-up sweep finds.
constexpr int kTempSlots = 4;

// The temporary name of a save of `leaf` in its slot.
std::string SlotTempName(const std::string& leaf, int slot);
// A random temporary name of a save of `leaf`.
std::string MakeTempName(const std::string& leaf);
// True for a name this program made for a temporary.
bool IsTempName(std::string_view name);
// Removes the temporaries of the file `leaf` that no writer holds.
void RemoveStaleTempsOf(int folder, const std::string& leaf);
// Removes the temporary `name` of a folder when no writer holds it.
void RemoveStaleTemp(int folder, const std::string& name);
// Removes every temporary in a folder that no writer holds and, `depth`
// levels down, in its subfolders (symbolic links are not followed).
void RemoveStaleTemps(int folder, int depth);

// ---- the background syncer (file_syncer.cpp) ---------------------------------

// Waits until the background syncer is done with the file.
void WaitForSyncsOf(const struct stat& st);
// Hands a new file to the background syncer: the file, then its folder
// (whose descriptor the syncer takes over). `unsureAs`, when not empty, is
// the device path under which a failed sync is noted as an unsure save
// (nobody holds a handle that would report it).
void HandNewFileToSyncer(int fd, int folder, const CString& unsureAs = CString());
// Notes a save that went on without the medium's confirmation.
void NoteUnsureSave(const CString& devicePath, int error);

}  // namespace platform::detail
