// Fuzz target: any bytes open as a zip archive or are refused; an archive that
// opened extracts into a scratch folder of the device root, and nothing is
// written outside it. Archives that declare more than 4 MB of contents are
// only listed, so that a long run cannot fill the scratch medium.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "sync/zip_archive.h"
#include "testing/fuzz_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_env::UseScratchRoot("zip-fuzz");
  static const std::string root = platform::GetDeviceRoot();
  static const std::filesystem::path out = root + "/out";
  fuzz_env::PutInput("a.zip", std::string_view(reinterpret_cast<const char*>(data), size));
  bool extracted = false;
  {
    CZipArchive zip;
    if (zip.Open(u"\\a.zip", OPEN_EXISTING)) {
      std::uint64_t declared = 0;
      for (const CZipEntry& entry : zip.Entries()) declared += entry.uncompressedSize;
      if (declared <= 4u << 20) {
        // The target folder is made afresh for every archive that extracts.
        std::filesystem::create_directory(out);
        zip.ExtractAll(u"\\out", true);
        extracted = true;
      }
      zip.Close();
    }
  }
  if (extracted) {
    // Only the archive and the target folder may be there.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(root, ec)) {
      const std::string name = entry.path().filename().string();
      if (name != "a.zip" && name != "out") std::abort();
    }
    std::filesystem::remove_all(out, ec);
  }
  fuzz_env::EndInput();
  return 0;
}
