// The benchmarks' device root: a temporary folder below PLOTMARK_BENCH_DIR,
// else /var/tmp (the machine's own disk, so that the flushes are real ones; a
// tmpfs there measures the program's own work), removed at exit.
#pragma once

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

}  // namespace bench
