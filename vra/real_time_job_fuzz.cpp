// Fuzz target: any bytes as a real-time job (".rtj") load or are refused; a
// job that loaded gives target rates for any reading, is saved and loads back.
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "testing/fuzz_env.h"
#include "vra/rate_formula.h"
#include "vra/real_time_job.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("rtj-fuzz");
  static const bool made = CreateDirectoryW(u"\\Jobs", nullptr);
  (void)made;
  fuzz_env::PutInput("Jobs/f.rtj", data, size);
  {
    CCropAlgorithmLibrary library;
    SetCropAlgorithmLibrary(&library);
    CRealTimeJob job;
    if (job.Load(u"\\Jobs\\f.rtj")) {
      for (double reading : {-1.0, 0.0, 0.25, 0.5, 0.9, 1.0, 100.0, std::numeric_limits<double>::quiet_NaN()})
        job.GetTargetRate(reading);
      job.SetFilePath(u"\\Jobs\\again.rtj");
      if (!job.Save()) std::abort();
      CRealTimeJob again;
      if (!again.Load(u"\\Jobs\\again.rtj")) std::abort();
    }
    SetCropAlgorithmLibrary(nullptr);
  }
  CloseRealTimeJob();
  DeleteAppSettings();
  fuzz_env::EndInput();
  return 0;
}
