// The sentence decoder library: lines decoded per second through its
// exports, and records read back with the position post-processing.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "gpsif/parsimon/parsimon.h"
#include "platform/library.h"
#include "platform/named_objects.h"

namespace {

// Measures the decoder through its bound exports, once for decoding and once for reading a record
// back. Each benchmark owns a Decoder, which loads the library, binds its functions and creates
// the handle that later calls pass. The shared-object prefix carries the process id and is set
// before the library loads. The destructor frees the handle while the library is still loaded,
// since that call runs the library's own code.
struct Decoder {
  Decoder() {
    platform::SetSharedObjectPrefix("bench" + std::to_string(::getpid()) + "-");
    module = platform::LoadLibraryHostPath(std::string(GPSIF_LIBRARY_FOLDER) + "/libParsimon.so");
    if (!module || !api.Bind(module)) std::abort();
    handle = api.CreateHandle();
  }
  ~Decoder() {
    api.FreeHandle(handle);
    FreeLibrary(module);
  }
  HMODULE module = nullptr;
  ParsimonApi api;
  int handle = -1;
};

void BM_ParsimonDecode(benchmark::State& state) {
  Decoder d;
  std::string lines[] = {
      "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n",
      "$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n",
      "$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n",
      "$GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45*75\r\n",
  };
  std::size_t i = 0;
  for (auto _ : state) {
    std::string& line = lines[i++ & 3];
    benchmark::DoNotOptimize(d.api.Decode(d.handle, line.data()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsimonDecode);

void BM_ParsimonReadPostProcessed(benchmark::State& state) {
  Decoder d;
  std::string gga = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47";
  // Decoded once, outside the loop, so that only the read-back is timed.
  d.api.Decode(d.handle, gga.data());
  d.api.SetCourseOverGroundLock(d.handle, 0.5);
  d.api.SetAntennaHorizontalOffsets(d.handle, 1.0, 2.0);
  d.api.SetPosPrediction(d.handle, 0.5, 0.5);
  PARSIMON_DATA out{};
  for (auto _ : state) {
    d.api.GetNmeaData(d.handle, &out);
    benchmark::DoNotOptimize(out.correctedLatitude);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParsimonReadPostProcessed);

}  // namespace

BENCHMARK_MAIN();
