// What the failure sweeps check after a run of the program: the files below
// the device root, read back by outside tools (ogrinfo, xmllint, dbfdump),
// the lines by which the program tells of a failure, and the failure
// switch's report of the calls it counted.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_env.h"

namespace sweep_checks {

namespace fs = std::filesystem;

// A text's lines, without their line feeds.
inline std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> all;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) all.push_back(line);
  return all;
}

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
// GDAL reads a file with its companions (a shapefile's index and table, a
// MapInfo file's data): the same names holding the same bytes read the same,
// so a file is given to ogrinfo (whose start costs a good part of a second)
// once for each distinct content its set has had in this process.
inline std::string OgrSetContent(const fs::path& file) {
  std::string set = file.filename().string() + '\n';
  std::string stem = file.stem().string();
  std::transform(stem.begin(), stem.end(), stem.begin(), [](unsigned char c) { return std::tolower(c); });
  std::vector<fs::path> companions;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(file.parent_path(), error)) {
    std::string name = entry.path().stem().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == stem && entry.is_regular_file(error)) companions.push_back(entry.path());
  }
  std::sort(companions.begin(), companions.end());
  for (const fs::path& companion : companions) {
    const std::string bytes = ReadHost(companion);
    set += companion.filename().string() + '\n' + std::to_string(bytes.size()) + '\n' + bytes;
  }
  return set;
}
struct OgrAnswers {
  std::mutex lock;
  std::map<std::string, bool> reads;  // what ogrinfo said of each set's content
};
inline OgrAnswers& OgrAnswered() {
  static OgrAnswers answers;
  return answers;
}
inline bool OgrReads(const fs::path& file) {
  std::string set = OgrSetContent(file);
  OgrAnswers& answers = OgrAnswered();
  {
    const std::lock_guard<std::mutex> hold(answers.lock);
    if (const auto seen = answers.reads.find(set); seen != answers.reads.end()) return seen->second;
  }
  std::string out;
  const bool reads = testing_env::RunCommand("ogrinfo -ro -al -q '" + file.string() + "' 2>&1", &out) == 0 &&
                     out.find("ERROR") == std::string::npos;
  const std::lock_guard<std::mutex> hold(answers.lock);
  answers.reads.emplace(std::move(set), reads);
  return reads;
}
// Whether GDAL reads every one of the files (each a shapefile or a MapInfo
// file, whose one layer is named as the file) in one ogrinfo run over a
// virtual data source that holds each file's layer. True only when all read;
// OgrReads then says which one did not.
inline bool OgrReadsAll(const std::vector<fs::path>& files) {
  std::vector<std::string> sets;
  std::string vrt = "<OGRVRTDataSource>\n";
  OgrAnswers& answers = OgrAnswered();
  for (const fs::path& file : files) {
    std::string set = OgrSetContent(file);
    {
      const std::lock_guard<std::mutex> hold(answers.lock);
      if (const auto seen = answers.reads.find(set); seen != answers.reads.end()) {
        if (!seen->second) return false;
        continue;
      }
    }
    const auto escaped = [](const std::string& text) {
      std::string xml;
      for (char c : text) xml += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
      return xml;
    };
    vrt += "<OGRVRTLayer name=\"f" + std::to_string(sets.size()) + "\"><SrcDataSource>" + escaped(file.string()) +
           "</SrcDataSource><SrcLayer>" + escaped(file.stem().string()) + "</SrcLayer></OGRVRTLayer>\n";
    sets.push_back(std::move(set));
  }
  if (sets.empty()) return true;
  const std::string path = testing_env::MakeTempFolder("ogrreads") + "/files.vrt";
  std::ofstream(path) << vrt << "</OGRVRTDataSource>\n";
  std::string out;
  const bool reads = testing_env::RunCommand("ogrinfo -ro -al -q '" + path + "' 2>&1", &out) == 0 &&
                     out.find("ERROR") == std::string::npos;
  fs::remove_all(fs::path(path).parent_path());
  if (reads) {
    const std::lock_guard<std::mutex> hold(answers.lock);
    for (std::string& set : sets) answers.reads.emplace(std::move(set), true);
  }
  return reads;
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

// A sanitizer's report (the sanitizer build): a fault whatever else the run
// said.
inline bool HasSanitizerReport(const std::string& output) {
  for (const char* sign : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error: "})
    if (output.find(sign) != std::string::npos) return true;
  return false;
}

// The failure switch's report: "plotmark: faults: injected I; open 12, ...".
struct FaultReport {
  bool found = false;
  long injected = 0;
  std::map<std::string, long> calls;
  // The file (or port) the failed call was on, as the program's last line
  // "plotmark: faults: the failed call was on NAME" names it; "" none.
  std::string subject;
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
  const std::string on = "plotmark: faults: the failed call was on ";
  if (const size_t subject = output.rfind(on); subject != std::string::npos) {
    r.subject = output.substr(subject + on.size(), output.find('\n', subject) - subject - on.size());
    if (!r.subject.empty() && r.subject.back() == '\r') r.subject.pop_back();
  }
  return r;
}

// The names by which a message names the file a failed call was on: the
// file's own name without what a save or a commit adds to it (".tmp-...",
// ".part", ".commit"), and that name without its extension (a set of files,
// a job's files, are named by their base name).
inline std::vector<std::string> SubjectNames(const std::string& subject) {
  std::string name = subject;
  for (const char* added : {".tmp-", ".part", ".commit"})
    if (const size_t at = name.find(added); at != std::string::npos && at > 0) name.erase(at);
  std::vector<std::string> names{name};
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) names.push_back(name.substr(0, dot));
  return names;
}

// Whether one of the lines the program told a failure by names the file the
// failed call was on (case aside, as the device finds names).
inline bool NamesSubject(const std::vector<std::string>& lines, const std::string& subject) {
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  for (const std::string& name : SubjectNames(subject))
    for (const std::string& line : lines)
      if (!name.empty() && lower(line).find(lower(name)) != std::string::npos) return true;
  return false;
}

// Which calls of a kind a sweep fails, one run each, as PLOTMARK_FAULT_SWEEP
// (the sweep text) says:
//   "all"     call by call through the clean day's count, then on until a run
//             injects nothing (a day that keeps calling stops 20 calls past);
//   "all:I/N" the same for the calls n with n % N == I, one share of N that
//             run side by side;
//   "N1,N2"   the calls named, each alone, to run a flagged one again;
//   otherwise the short form's calls, in the order given.
// runWithFailure(n) runs the day with call n failing and says whether the
// switch injected the failure.
struct SweepRuns {
  int runs = 0;
  long injected = 0;
};
inline SweepRuns SweepCalls(const char* sweep, long calls, const std::vector<long>& shortForm,
                            const std::function<bool(long)>& runWithFailure) {
  SweepRuns done;
  const auto run = [&](long n) {
    ++done.runs;
    const bool injected = runWithFailure(n);
    if (injected) ++done.injected;
    return injected;
  };
  if (sweep && std::string(sweep).rfind("all", 0) == 0) {
    long share = 0, shares = 1;
    if (std::sscanf(sweep, "all:%ld/%ld", &share, &shares) != 2 || shares < 1 || share < 0 || share >= shares)
      share = 0, shares = 1;
    for (long n = 1; n <= calls + 20; ++n) {
      if (n % shares != share) continue;
      if (!run(n) && n > calls) break;
    }
    return done;
  }
  std::set<long> named;
  if (sweep && *sweep) {
    std::istringstream in(sweep);
    for (std::string n; std::getline(in, n, ',');)
      if (const long call = std::atol(n.c_str()); call >= 1) named.insert(call);
  }
  if (named.empty())
    for (long n : shortForm) run(n);
  else
    for (long n : named) run(n);
  return done;
}

}  // namespace sweep_checks
