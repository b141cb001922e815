// Fuzz target: a shapefile set (".shp", ".shx" and ".dbf" in one input,
// split at marker lines) opens and loads into a layer or is refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapdoc/layers/layer_kinds.h"
#include "testing/fuzz_env.h"

namespace {
// The files are written in place: the reader needs their bytes, not the
// temporary file and sync of a save.
void PutFile(const char* name, std::string_view bytes) {
  static const std::string root = platform::GetDeviceRoot() + "/";
  const int fd = open((root + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(fd);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("shp-fuzz");
  std::string_view parts[3];
  fuzz_env::SplitParts(data, size, parts);
  PutFile("s.shp", parts[0]);
  PutFile("s.shx", parts[1]);
  PutFile("s.dbf", parts[2]);
  {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\s.shp");
    if (layer.Open(nullptr, true)) layer.Load(nullptr, false);
  }
  platform::test::ResetUiCheaply();
  return 0;
}
