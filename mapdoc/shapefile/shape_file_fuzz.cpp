// Fuzz target: a shapefile set (".shp", ".shx" and ".dbf" in one input,
// split at marker lines) opens and loads into a layer or is refused.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/shapefile/shape_file.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("shp-fuzz");
  // A layer opens and loads shapefiles through the services the program
  // installs at start-up; without them every input would be refused unread.
  static const bool installed = (InstallShapefileServices(), true);
  (void)installed;
  std::string_view parts[3];
  fuzz_env::SplitParts(data, size, parts);
  fuzz_env::PutInput("s.shp", parts[0]);
  fuzz_env::PutInput("s.shx", parts[1]);
  fuzz_env::PutInput("s.dbf", parts[2]);
  {
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(u"\\s.shp");
    if (layer.Open(nullptr, true)) layer.Load(nullptr, false);
  }
  fuzz_env::EndInput();
  return 0;
}
