// A program of this tree run on an X server of its own and driven as a user
// drives it: its window list (PLOTMARK_WINDOW_LIST) read back, taps and keys
// sent with xdotool at the places the list gives.
#pragma once

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_process.h"
#include "testing/test_env.h"
#include "testing/xvfb_server.h"

namespace testing_env {

inline std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Polls `done` every 20 ms for up to `ms`.
inline bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  for (int waited = 0; waited < ms; waited += 20) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// One shown window as the program reports it (PLOTMARK_WINDOW_LIST).
struct ShownWindow {
  int depth = 0;
  bool active = false;
  std::string className;
  unsigned id = 0;
  unsigned parentId = 0;  // of the window it is in
  int left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
  int order = 0;     // place in the list: top-level windows come from the top of the z-order down
  int topLevel = 0;  // the order of the top-level window it is in
};

inline std::vector<ShownWindow> ReadShownWindows(const std::string& path) {
  std::vector<ShownWindow> windows;
  std::istringstream in(ReadHostFile(path));
  std::string line;
  int topLevel = -1;
  while (std::getline(in, line)) {
    ShownWindow w;
    size_t at = line.find_first_not_of(' ');
    if (at == std::string::npos) continue;
    w.depth = static_cast<int>(at / 2);
    if (line[at] == '*') w.active = true, ++at;
    const size_t classEnd = line.find(' ', at);
    const size_t idEnd = line.find(' ', classEnd + 1);
    const size_t rectEnd = line.find(' ', idEnd + 1);
    if (classEnd == std::string::npos || idEnd == std::string::npos || rectEnd == std::string::npos) continue;
    w.className = line.substr(at, classEnd - at);
    if (std::sscanf(line.c_str() + classEnd + 1, "%u %d,%d,%d,%d", &w.id, &w.left, &w.top, &w.right, &w.bottom) != 5)
      continue;
    w.text = line.substr(rectEnd + 1);
    if (w.depth == 0) ++topLevel;
    for (auto p = windows.rbegin(); p != windows.rend(); ++p)
      if (p->depth == w.depth - 1) {
        w.parentId = p->id;
        break;
      }
    w.order = static_cast<int>(windows.size());
    w.topLevel = topLevel;
    windows.push_back(w);
  }
  return windows;
}

inline std::vector<std::string> WithArguments(std::vector<std::string> first, const std::vector<std::string>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// A program of this tree (the program, an installation tool) on an X server
// of its own, driven by xdotool at the places its window list gives; its
// window list is kept in `out`, its output in the file `output`.
class ProcessOnScreen {
 public:
  // `screen`: the X server's screen as Xvfb takes it, large enough for the
  // program's own screen size.
  ProcessOnScreen(const std::string& executable, const std::vector<std::string>& arguments, const std::string& out,
                  const std::string& output, const std::vector<std::string>& environment = {},
                  const std::string& screen = "640x700x24")
      : x11_(screen),
        list_(out + "/windows.txt"),
        program_(executable, arguments, output, x11_.display,
                 WithArguments({"PLOTMARK_WINDOW_LIST=" + list_}, environment)),
        output_(output) {}
  ~ProcessOnScreen() {
    if (program_.Running()) {
      program_.Signal(SIGTERM);
      program_.Wait(20000);
    }
  }
  bool Start() {
    if (!x11_.up) return false;
    window_ = x11_.WaitForWindow(120000);  // the sanitizer build starts slowly on a busy machine
    return !window_.empty();
  }
  std::vector<ShownWindow> Windows() const { return ReadShownWindows(list_); }
  // The first shown window with the text whose class is not that of a
  // static text, in the top-most top-level window that has one.
  std::optional<ShownWindow> Find(const std::string& text, bool anyClass = false) const {
    for (const ShownWindow& w : Windows())
      if (w.text == text && (anyClass || (w.className != "STATIC" && !IsPart(w))) && w.right > w.left) return w;
    return std::nullopt;
  }
  // A part the list gives inside a window: a command bar's "MenuTitle" or
  // "BarButton", an open menu's "MenuItem", a tree's "TreeItem".
  static bool IsPart(const ShownWindow& w) {
    return w.className == "MenuTitle" || w.className == "BarButton" || w.className == "MenuItem" || w.className == "TreeItem";
  }
  std::optional<ShownWindow> WaitFindPart(const std::string& kind, const std::string& text, int ms = 20000) const {
    std::optional<ShownWindow> found;
    WaitFor([&] {
      for (const ShownWindow& w : Windows())
        if (w.className == kind && w.text == text) return (found = w).has_value();
      return false;
    }, ms);
    return found;
  }
  // The entries of the open menu, from the top.
  std::vector<std::string> MenuItems() const {
    std::vector<std::string> items;
    for (const ShownWindow& w : Windows())
      if (w.className == "MenuItem") items.push_back(w.text);
    return items;
  }
  std::optional<ShownWindow> WaitFind(const std::string& text, int ms = 20000, bool anyClass = false) const {
    std::optional<ShownWindow> found;
    WaitFor([&] { return (found = Find(text, anyClass)).has_value(); }, ms);
    return found;
  }
  // The top-level windows, from the top down.
  std::vector<ShownWindow> TopLevel() const {
    std::vector<ShownWindow> tops;
    for (const ShownWindow& w : Windows())
      if (w.depth == 0) tops.push_back(w);
    return tops;
  }
  std::optional<ShownWindow> FindId(unsigned parentId, unsigned id) const {
    for (const ShownWindow& w : Windows())
      if (w.parentId == parentId && w.id == id && w.depth > 0 && w.right > w.left) return w;
    return std::nullopt;
  }
  // The children of the top-most top-level window.
  std::vector<ShownWindow> InTop() const {
    std::vector<ShownWindow> in;
    for (const ShownWindow& w : Windows())
      if (w.topLevel == 0 && w.depth > 0) in.push_back(w);
    return in;
  }
  // Taps the window's centre. The program's window is looked up again each
  // time, by the same xdotool that taps (it names the window it found); with
  // none shown, the one found before is tapped. What xdotool answered is kept
  // for the report.
  void Click(const ShownWindow& w) const {
    const std::string at = std::to_string((w.left + w.right) / 2) + " " + std::to_string((w.top + w.bottom) / 2);
    std::string said;
    int status = x11_.Xdotool("search --onlyvisible --name . getwindowgeometry %1 mousemove --window %1 " + at + " click 1",
                              &said);
    const size_t named = said.rfind("Window ", 0) == 0 ? 0 : said.find("\nWindow ");
    if (named != std::string::npos) {
      const size_t id = said.find(' ', named + 1) + 1;
      window_ = said.substr(id, said.find('\n', id) - id);
    } else {
      status = x11_.Xdotool("mousemove --window " + window_ + " " + at + " click 1");
    }
    taps_ += "tap at " + std::to_string((w.left + w.right) / 2) + "," + std::to_string((w.top + w.bottom) / 2) +
             " in window " + window_ + ": xdotool " + std::to_string(status) + "\n";
  }
  // The presses the program has read from the display, given to a window or
  // refused; -1 before it reports any.
  int Presses() const {
    std::istringstream in(ReadHostFile(list_));
    std::string hash, word;
    int taken = -1, refused = 0;
    if (!(in >> hash >> word >> taken >> refused) || hash != "#" || word != "presses") return -1;
    return taken + refused;
  }
  void Key(const std::string& key) const { x11_.Xdotool("key " + key); }
  void Type(const std::string& text) const { x11_.Xdotool("type " + text); }
  // Clicks the window with the text until `done`; a click lost while a slow
  // build is still drawing is made again.
  bool ClickUntil(const std::string& text, const std::function<bool()>& done) const {
    return ClickUntil([&] { return WaitFind(text); }, done);
  }
  // A tap that the program never read (the display lost it) is made again
  // once the program has had a few seconds to read it; one it read has the
  // full time to show its effect.
  bool ClickUntil(const std::function<std::optional<ShownWindow>()>& where, const std::function<bool()>& done) const {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (done()) return true;
      const std::optional<ShownWindow> w = where();
      if (!w) return false;
      const int before = Presses();
      Click(*w);
      const bool read = WaitFor([&] { return done() || Presses() > before; }, 5000);
      if (!read) taps_ += "  not read by the program\n";
      if (WaitFor(done, read ? 20000 : 0)) return true;
    }
    return done();
  }
  // Clicks the button with the text in the top-most window until `done`.
  bool ClickInTopUntil(const std::string& text, const std::function<bool()>& done) const {
    for (int attempt = 0; attempt < 5 && !done(); ++attempt) {
      for (const ShownWindow& w : InTop())
        if (w.text == text && w.className == "BUTTON") {
          Click(w);
          break;
        }
      WaitFor(done, 8000);
    }
    return done();
  }
  std::string Said() const {
    return ReadHostFile(output_) + "\n" + taps_ + "shown windows:\n" + ReadHostFile(list_);
  }
  Process& program() { return program_; }
  const XvfbServer& x11() const { return x11_; }
  // Saves the whole screen as a PNG a person can look at (ImageMagick's import).
  bool SaveScreen(const std::string& png) const {
    return RunCommand("DISPLAY=" + x11_.display + " timeout 60 import -window root '" + png + "' 2>&1") == 0;
  }

 private:
  XvfbServer x11_;
  std::string list_;
  Process program_;
  std::string output_;
  mutable std::string window_;
  mutable std::string taps_;
};

}  // namespace testing_env
