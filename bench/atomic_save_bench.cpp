// Atomic saves in crowded folders: what a save costs beside the sync itself
// (opening its temporary and clearing what its own cut saves left) in a
// folder of 0, 10,000 and 50,000 files; a save must not read the folder, so
// the three should cost the same. BM_AtomicSaveWhole adds the syncs. (A file
// saved for the first time is looked up without regard to case, which reads
// its folder once; that is the file calls' lookup, not the save.)
// Run: scripts/bench.sh --benchmark_filter=AtomicSave
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/bench_root.h"
#include "platform/files.h"

namespace {

// A folder of `files` empty files beside the one saved.
CString Crowded(int files) {
  bench::UseTemporaryRoot();
  const CString folder = FormatString(u"\\Crowd%d", files);
  if (GetFileAttributesW(folder.GetString()) == INVALID_FILE_ATTRIBUTES) {
    platform::CreateDeviceFolders(folder.view());
    const std::string host = platform::DeviceToHostPath(folder.view());
    for (int i = 0; i < files; ++i) {
      const int fd = ::open((host + "/f" + std::to_string(i) + ".dbf").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    // The file saved is there already, as a file saved again is: a new name
    // costs its case-insensitive lookup a pass over the folder, which is not
    // the save's own work.
    platform::WriteFileAtomically(folder + u"\\saved.xml", "<a/>", 4);
  }
  return folder + u"\\saved.xml";
}

void BM_AtomicSaveOpen(benchmark::State& state) {
  const CString path = Crowded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    platform::CAtomicFile file;
    if (!file.Open(path)) state.SkipWithError("open failed");
    file.Abandon();
  }
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AtomicSaveOpen)->Arg(0)->Arg(10000)->Arg(50000)->Unit(benchmark::kMicrosecond);

void BM_AtomicSaveWhole(benchmark::State& state) {
  const CString path = Crowded(static_cast<int>(state.range(0)));
  for (auto _ : state)
    if (!platform::WriteFileAtomically(path, "<a/>", 4)) state.SkipWithError("save failed");
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_AtomicSaveWhole)->Arg(0)->Arg(50000)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
