// A log of the benchmarks' field (bench/field_fixes.h) as a file: the header
// and one path record per fix, written a block at a time, as the logging
// controller leaves a day's log on the medium.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/field_fixes.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"

namespace bench {

// The map point of the field's first fix (45 N, 93 W).
inline MapPoint FieldStart() {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(45.0, -93.0, p);
  return p;
}

// Writes `fixes` fixes in passes of `pass` to the device file `path`, unless
// it is already there; false when it cannot be written.
inline bool WriteFieldLog(const CString& path, std::int64_t fixes, std::int64_t pass = 3600) {
  const std::string host = platform::DeviceToHostPath(path.view());
  if (std::filesystem::exists(host)) return true;
  std::FILE* out = std::fopen(host.c_str(), "wb");
  if (!out) return false;
  bool ok = std::fwrite("VGP\0\4\0\0\0\0\0\0\0\0\0\0\0", 1, kLogHeaderSize, out) == kLogHeaderSize;
  CLineObject line(2);
  constexpr std::int64_t kBlock = 3600, kRecord = kLogRecordSize;
  std::vector<std::uint8_t> block(kBlock * kRecord);
  const MapPoint start = FieldStart();
  for (std::int64_t i = 0; ok && i < fixes; i += kBlock) {
    const std::int64_t n = std::min(kBlock, fixes - i);
    for (std::int64_t k = 0; k < n; ++k)
      CLayerLogFile::EncodeRecord(block.data() + k * kRecord, kObjectPath, FieldFix(i + k, start, pass), line, false);
    ok = std::fwrite(block.data(), 1, static_cast<size_t>(n * kRecord), out) == static_cast<size_t>(n * kRecord);
  }
  return std::fclose(out) == 0 && ok;
}

}  // namespace bench
