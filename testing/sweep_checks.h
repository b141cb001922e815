// What the failure sweeps check after a run of the program: the files below
// the device root, read back by outside tools (ogrinfo, xmllint, dbfdump),
// the lines by which the program tells of a failure, and the failure
// switch's report of the calls it counted.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace sweep_checks {

namespace fs = std::filesystem;

inline std::string ReadHost(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file below a folder, by its path relative to the folder.
inline std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadHost(entry.path());
  return files;
}

// Outside readers: GDAL for GIS files, libxml2 for XML, dbfdump for dBase.
inline bool OgrReads(const fs::path& file) {
  std::string out;
  return testing_env::RunCommand("ogrinfo -ro -al -q '" + file.string() + "' 2>&1", &out) == 0 &&
         out.find("ERROR") == std::string::npos;
}
inline bool XmlReads(const fs::path& file) {
  return testing_env::RunCommand("xmllint --noout '" + file.string() + "' >/dev/null 2>&1") == 0;
}
inline bool DbfReads(const fs::path& file) {
  std::string out;
  return testing_env::RunCommand("dbfdump '" + file.string() + "' 2>&1 >/dev/null", &out) == 0 && out.empty();
}

// A save's temporary file ("name.tmp-XXXX").
inline bool IsTemporaryName(const std::string& name) { return name.find(".tmp-") != std::string::npos; }
// What no finished write leaves behind: a save's temporary file, a part of a
// copy, a commit's record, a restructured table's copy.
inline bool IsLeftoverName(const std::string& name) {
  return IsTemporaryName(name) || name.find(".part") != std::string::npos ||
         name.find(".commit") != std::string::npos || name.ends_with(".tmp");
}

// The lines by which the program tells of a failure: its message boxes and
// its error lines (not its start-up banner nor the failure switch's report).
inline std::vector<std::string> ReportedFailures(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("plotmark: ", 0) == 0 && line.rfind("plotmark: faults:", 0) != 0) lines.push_back(line);
  return lines;
}

// The failure switch's report: "plotmark: faults: injected I; open 12, ...".
struct FaultReport {
  bool found = false;
  long injected = 0;
  std::map<std::string, long> calls;
};
inline FaultReport ParseReport(const std::string& output) {
  FaultReport r;
  const size_t at = output.rfind("plotmark: faults: injected ");
  if (at == std::string::npos) return r;
  std::string line = output.substr(at, output.find('\n', at) - at);
  std::smatch m;
  if (!std::regex_search(line, m, std::regex("injected (\\d+);"))) return r;
  r.found = true;
  r.injected = std::stol(m[1]);
  const std::regex entry("([a-z-]+) (\\d+)(,|$)");
  const std::string rest = m.suffix();
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), entry); it != std::sregex_iterator(); ++it)
    r.calls[(*it)[1]] = std::stol((*it)[2]);
  return r;
}

}  // namespace sweep_checks
