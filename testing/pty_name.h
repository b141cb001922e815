// A name of its own for a test's pseudo-terminal, that goes away before the
// terminal does.
//
// The kernel gives a closed pseudo-terminal's number to the next one opened,
// by any process. A port that watches its device opens it again by name each
// second after a hang-up, so a port left with "/dev/pts/N" after its test
// closed that terminal opens whichever terminal gets N next: another test's,
// whose bytes it then takes. Given this name instead, the port finds nothing
// once the name is removed, which the test does before it closes the
// terminal (a receiver's name goes with the receiver).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace testing_env {

class PtyName {
 public:
  PtyName() = default;
  // A link to `ptsName` in a folder of its own.
  explicit PtyName(const std::string& ptsName) : path_(ptsName) {
    char folder[] = "/tmp/plotmark-pty-XXXXXX";
    if (!mkdtemp(folder)) return;
    folder_ = folder;
    const std::string link = folder_ + "/tty";
    if (symlink(ptsName.c_str(), link.c_str()) == 0) path_ = link_ = link;
  }
  ~PtyName() { Remove(); }
  PtyName(const PtyName&) = delete;
  PtyName& operator=(const PtyName&) = delete;
  PtyName(PtyName&& other) noexcept { *this = std::move(other); }
  PtyName& operator=(PtyName&& other) noexcept {
    if (this != &other) {
      Remove();
      path_ = std::move(other.path_);
      link_ = std::move(other.link_);
      folder_ = std::move(other.folder_);
      other.path_.clear();
      other.link_.clear();
      other.folder_.clear();
    }
    return *this;
  }

  // The name to open: the link, or the terminal's own name when no link
  // could be made.
  const std::string& path() const { return path_; }

  // Takes the name away (before the terminal is closed).
  void Remove() {
    if (!link_.empty()) unlink(link_.c_str());
    if (!folder_.empty()) rmdir(folder_.c_str());
    path_.clear();
    link_.clear();
    folder_.clear();
  }

 private:
  std::string path_;
  std::string link_;
  std::string folder_;
};

}  // namespace testing_env
