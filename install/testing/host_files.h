// Desktop files for the installation tools' tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "install/common/install_common.h"

namespace install_test {

// Parent folders are made first because ofstream creates none; binary mode keeps "\r\n" exactly as
// given.
inline void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string Read(const std::filesystem::path& path) {
  std::string s;
  // The result is dropped, so a failed read is not reported here.
  install::ReadHostFile(path.string(), s);
  return s;
}

}  // namespace install_test
