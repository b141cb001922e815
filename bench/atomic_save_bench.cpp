// Atomic saves in crowded folders: what a save costs beside the sync itself
// (opening its temporary and clearing what its own cut saves left) in a
// folder of 0, 10,000 and 50,000 files; a save must not read the folder, so
// the three should cost the same. BM_AtomicSaveWhole adds the syncs.
// BM_NewFileInCrowdedFolder: a file made under a new name in such a folder.
// Run: scripts/bench.sh --benchmark_filter=AtomicSave
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bench/bench_root.h"
#include "platform/files.h"

namespace {

// A folder of `files` empty files and the one saved.
CString CrowdedFolder(int files) {
  bench::UseTemporaryRoot();
  const CString folder = FormatString(u"\\Crowd%d", files);
  if (GetFileAttributesW(folder.GetString()) == INVALID_FILE_ATTRIBUTES) {
    platform::CreateDeviceFolders(folder.view());
    const std::string host = platform::DeviceToHostPath(folder.view());
    for (int i = 0; i < files; ++i) {
      const int fd = ::open((host + "/f" + std::to_string(i) + ".dbf").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
    }
    // The file saved is there already, as a file saved again is.
    platform::WriteFileAtomically(folder + u"\\saved.xml", "<a/>", 4);
  }
  return folder;
}
CString Crowded(int files) { return CrowdedFolder(files) + u"\\saved.xml"; }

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

// A new file in a crowded folder: each made under a name not there before
// (which its case-insensitive lookup must find absent), written and closed,
// through the file calls and through an atomic save, in a folder of 0,
// 10,000 and 50,000 files. Goal: at 50,000 files within 1.5x of the empty
// folder's time.
void BM_NewFileInCrowdedFolder(benchmark::State& state) {
  const CString folder = CrowdedFolder(static_cast<int>(state.range(0)));
  const bool atomic = state.range(1) != 0;
  static int made = 0;
  for (auto _ : state) {
    const CString path = FormatString(u"%s\\New%d.dat", folder.GetString(), made++);
    if (atomic) {
      if (!platform::WriteFileAtomically(path, "<a/>", 4)) state.SkipWithError("save failed");
    } else {
      HANDLE h = CreateFileW(path.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
      DWORD written = 0;
      if (h == INVALID_HANDLE_VALUE || !WriteFile(h, "<a/>", 4, &written, nullptr)) state.SkipWithError("write failed");
      CloseHandle(h);
    }
  }
  state.counters["files"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_NewFileInCrowdedFolder)
    ->ArgNames({"files", "atomic"})
    ->ArgsProduct({{0, 10000, 50000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
