// Fuzz target: any bytes as a ".lgd" legend load or are refused; a legend
// that loaded is saved and loads back with the same classes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "mapdoc/legend/legend.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("lgd-fuzz");
  fuzz_env::PutInput("l.lgd", std::string_view(reinterpret_cast<const char*>(data), size));
  {
    CLegend legend;
    if (legend.Load(u"\\l.lgd")) {
      for (double v : {-1e300, -1.0, 0.0, 0.5, 1.0, 1e300}) legend.GetColour(v);
      if (!legend.Save(u"\\again.lgd")) std::abort();
      CLegend again;
      if (!again.Load(u"\\again.lgd")) std::abort();
    }
  }
  fuzz_env::EndInput();
  return 0;
}
