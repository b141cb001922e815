// The benchmarks' device root: a temporary folder below PLOTMARK_BENCH_DIR,
// else /var/tmp (the machine's own disk, so that the flushes are real ones; a
// tmpfs there measures the program's own work), removed at exit.
#pragma once

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace bench {

inline void UseTemporaryRoot() {
  static std::string root;
  if (root.empty()) {
    const char* base = std::getenv("PLOTMARK_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : "/var/tmp") + "/plotmark-bench-XXXXXX";
    const char* made = mkdtemp(pattern.data());
    root = made ? made : "/var/tmp";
    platform::SetDeviceRoot(root);
    platform::CreateDeviceFolders(u"\\Logs");
    if (made) std::atexit([] { std::filesystem::remove_all(root); });
  }
}

// The kind of file system a host folder lies on ("ext4", "tmpfs", ...), for
// a benchmark to say beside its figures where its files went: on a tmpfs a
// sync costs nothing.
inline std::string FileSystemOf(const std::string& hostPath) {
  struct statfs fs {};
  if (::statfs(hostPath.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC: return "ext2/3/4";
    case TMPFS_MAGIC: return "tmpfs";
    case BTRFS_SUPER_MAGIC: return "btrfs";
    case XFS_SUPER_MAGIC: return "xfs";
    case MSDOS_SUPER_MAGIC: return "vfat";
    case OVERLAYFS_SUPER_MAGIC: return "overlayfs";
    default: return "type 0x" + [&] {
      char hex[32];
      std::snprintf(hex, sizeof hex, "%lx", static_cast<unsigned long>(fs.f_type));
      return std::string(hex);
    }();
  }
}

// One fsync of a file or folder a peer library wrote (by its host path), as
// the program syncs what it writes; false when it fails.
inline bool SyncHostPath(const std::string& hostPath) {
  const int fd = ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

}  // namespace bench
