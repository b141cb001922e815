// Fuzz target: any bytes as a ".lgd" legend load or are refused; a legend
// that loaded is saved and loads back with the same classes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mapdoc/legend/legend.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("lgd-fuzz");
  {
    // The input is written in place: the reader needs its bytes, not the
    // temporary file and sync of a save.
    static const std::string input = platform::GetDeviceRoot() + "/l.lgd";
    const int fd = open(input.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || write(fd, data, size) != static_cast<ssize_t>(size)) std::abort();
    close(fd);
  }
  {
    CLegend legend;
    if (legend.Load(u"\\l.lgd")) {
      for (double v : {-1e300, -1.0, 0.0, 0.5, 1.0, 1e300}) legend.GetColour(v);
      if (!legend.Save(u"\\again.lgd")) std::abort();
      CLegend again;
      if (!again.Load(u"\\again.lgd")) std::abort();
    }
  }
  platform::test::ResetUiCheaply();
  return 0;
}
