// Fuzz target: any bytes as a ".vgp" log open or are refused; the records read
// into a layer, and a log that read is written whole and reads back.
#include <cstdint>
#include <cstdlib>

#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/layer_log_file.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("vgp-fuzz");
  fuzz_env::PutInput("l.vgp", data, size);
  {
    CLayer layer(nullptr, kLayerLog);
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\l.vgp");
    if (file.Open() && file.ReadRecords(layer)) {
      file.SetPath(u"\\again.vgp");
      if (!file.SaveAll(layer)) std::abort();
      CLayer again(nullptr, kLayerLog);
      CLayerLogFile reread(nullptr);
      reread.SetPath(u"\\again.vgp");
      if (!reread.Open() || !reread.ReadRecords(again)) std::abort();
      if (reread.GetReadReport().badRecords != 0) std::abort();
    }
  }
  fuzz_env::EndInput();
  return 0;
}
