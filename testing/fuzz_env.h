// Shared by the fuzz targets: a scratch device root (in /dev/shm when it can
// be written) removed at exit, the input written as a device file, and the
// user-interface records cleared between inputs so that a long run keeps its
// memory flat.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/cstring.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "platform/window.h"

namespace fuzz_env {

// Makes the device root once; its folders are made on the way.
inline void UseScratchRoot(const char* tag) {
  static const bool made = [tag] {
    std::string folder = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/plotmark-" + tag + "-XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    platform::SetDeviceRoot(folder);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(platform::GetDeviceRoot(), ec);
    });
    return true;
  }();
  (void)made;
}

// Writes bytes as a device file (its folder must exist).
inline void WriteInput(const CString& devicePath, const void* data, size_t size) {
  if (!platform::WriteFileAtomically(devicePath, data, size)) std::abort();
}
inline void WriteInput(const CString& devicePath, std::string_view bytes) {
  WriteInput(devicePath, bytes.data(), bytes.size());
}

// Writes bytes in place as a file below the device root (`name` is a host
// path relative to the root, "Jobs/f.rtj"; its folder must exist): a reader
// needs only the bytes, not the temporary file and sync of a save, which
// would cost more than the read itself.
inline void PutInput(const char* name, std::string_view bytes) {
  const std::string host = platform::GetDeviceRoot() + "/" + name;
  const int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
}
inline void PutInput(const char* name, const void* data, size_t size) {
  PutInput(name, std::string_view(static_cast<const char*>(data), size));
}

// Splits the input at a marker line into up to `count` parts (the later parts
// empty when the marker is missing), so that one input can carry a set of
// files that belong together.
template <size_t N>
inline void SplitParts(const std::uint8_t* data, size_t size, std::string_view (&parts)[N]) {
  static constexpr std::string_view kMarker = "\n--next-file--\n";
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (size_t i = 0; i < N; ++i) {
    const size_t at = i + 1 < N ? rest.find(kMarker) : std::string_view::npos;
    if (at == std::string_view::npos) {
      parts[i] = rest;
      rest = {};
    } else {
      parts[i] = rest.substr(0, at);
      rest = rest.substr(at + kMarker.size());
    }
  }
}

// Clears the message boxes and windows an input left behind.
inline void EndInput() { platform::test::ResetUiCheaply(); }

// Empties the device root (for inputs that make files and folders of their own).
inline void ClearRoot() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(platform::GetDeviceRoot(), ec))
    std::filesystem::remove_all(entry.path(), ec);
}

}  // namespace fuzz_env
