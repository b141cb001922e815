// A second process for the tests: loads the sentence decoder from the folder
// given first and works on a handle that the test process created.
//   gpsif_peer FOLDER decode HANDLE LINE   decodes the line, prints 1 or 0
//   gpsif_peer FOLDER read HANDLE          prints the record's figures
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gpsif/parsimon/parsimon.h"
#include "platform/library.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  HMODULE m = platform::LoadLibraryHostPath(std::string(argv[1]) + "/libParsimon.so");
  ParsimonApi api;
  if (!m || !api.Bind(m)) return 3;
  int handle = std::atoi(argv[3]);
  std::string command = argv[2];
  int rc = 0;
  if (command == "decode" && argc >= 5) {
    std::string line = argv[4];
    std::printf("%d\n", api.Decode(handle, line.data()) ? 1 : 0);
  } else if (command == "read") {
    PARSIMON_DATA d{};
    api.GetNmeaData(handle, &d);
    std::printf("%.6f %.6f %u %.6f %s\n", d.latitude, d.longitude, d.ggaCount, d.correctedLatitude,
                d.lastSentence);
  } else {
    rc = 2;
  }
  FreeLibrary(m);
  return rc;
}

// The library carries its own copy of the platform beside this program's.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
