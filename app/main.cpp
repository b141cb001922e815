// plotmark: the field computer program.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cstring.h"
#include "platform/files.h"

namespace {

void Usage() {
  std::printf(
      "usage: plotmark [--root FOLDER]\n"
      "  --root FOLDER   the folder that stands for the device's file system\n"
      "                  (default: $PLOTMARK_ROOT or ~/.plotmark/device)\n");
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
      platform::SetDeviceRoot(argv[++i]);
    } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      Usage();
      return 0;
    } else {
      std::fprintf(stderr, "plotmark: unknown option %s\n", argv[i]);
      Usage();
      return 2;
    }
  }
  std::printf("Plotmark: device root %s\n", platform::GetDeviceRoot().c_str());
  return 0;
}
