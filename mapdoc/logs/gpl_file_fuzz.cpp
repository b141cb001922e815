// Fuzz target: any bytes as a ".gpl" text log are read into a layer or
// refused; a layer that read is written as a text log and reads again.
#include <cstdint>
#include <cstdlib>

#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/gpl_file.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("gpl-fuzz");
  fuzz_env::PutInput("t.gpl", data, size);
  {
    CLayer layer(nullptr, kLayerLog);
    layer.SetKeepsSettings(false);
    layer.SetFilePath(u"\\t.vgp");
    CGplFile reader(nullptr);
    if (reader.CheckHeader(u"\\t.gpl") && reader.Read(layer, u"\\t.gpl")) {
      CGplFile writer(nullptr);
      if (!writer.Save(u"\\again.gpl", layer)) std::abort();
      CLayer again(nullptr, kLayerLog);
      again.SetKeepsSettings(false);
      again.SetFilePath(u"\\again.vgp");
      CGplFile rereader(nullptr);
      if (!rereader.CheckHeader(u"\\again.gpl") || !rereader.Read(again, u"\\again.gpl")) std::abort();
    }
  }
  fuzz_env::EndInput();
  return 0;
}
