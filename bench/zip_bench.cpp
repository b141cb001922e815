// Unpacking a package of 9,999 entries (under the 10,000 an archive may
// hold), every entry a small file: all of them in one folder, which grows to
// 9,999 files as they are made, and the same spread over 100 folders of 100.
// Each run unpacks into a folder of its own. Goal: under 10 s for the
// package in one folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_root.h"
#include "platform/files.h"
#include "sync/zip_archive.h"

namespace {

constexpr int kEntries = 9999;

// The package of the shape ("\Packages\flat.zip" or "\Packages\folders.zip"),
// made once with the zip tool.
CString Package(bool folders) {
  bench::UseTemporaryRoot();
  const CString path = folders ? CString(u"\\Packages\\folders.zip") : CString(u"\\Packages\\flat.zip");
  if (GetFileAttributesW(path.GetString()) != INVALID_FILE_ATTRIBUTES) return path;
  platform::CreateDeviceFolders(u"\\Packages");
  const std::string source = platform::DeviceToHostPath(u"\\Packages") + (folders ? "/folders" : "/flat");
  for (int i = 0; i < kEntries; ++i) {
    const std::string folder = folders ? source + "/d" + std::to_string(i / 100) : source;
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/Entry" + std::to_string(i) + ".txt") << "entry " << i << "\n";
  }
  const std::string command = "cd '" + source + "' && zip -q -r -D '" + platform::DeviceToHostPath(path.view()) + "' .";
  if (std::system(command.c_str()) != 0) return CString();
  std::filesystem::remove_all(source);
  return path;
}

void BM_UnpackPackage(benchmark::State& state) {
  const bool folders = state.range(0) != 0;
  const CString package = Package(folders);
  if (package.IsEmpty()) {
    state.SkipWithError("the zip tool failed");
    return;
  }
  static int run = 0;
  for (auto _ : state) {
    const CString target = FormatString(u"\\Unpacked\\run%d", run++);
    platform::CreateDeviceFolders(target.view());
    CZipArchive archive;
    int failed = 0;
    if (!archive.Open(package.GetString(), OPEN_EXISTING) || !archive.ExtractAll(target.GetString(), false, &failed) ||
        failed != 0)
      state.SkipWithError("unpack failed");
    archive.Close();
  }
  state.counters["entries"] = kEntries;
}
BENCHMARK(BM_UnpackPackage)->ArgName("folders")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
