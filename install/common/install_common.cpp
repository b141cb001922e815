/*
 * Turns the bytes of line files into lines and fields, converts numbers and 8-bit texts, and wraps
 * the host's processes, files, messages and display. A caller keeps one position and hands it to
 * ReadLine255 until that returns false, then passes each line to SplitFields. ShowMessage reads
 * the process-wide unattended flag, so SetUnattended has to come before the first message that
 * nobody will answer. A ToolDisplay edits the argument list it is given, so the remaining
 * arguments should be read after its construction.
 */
#include "install/common/install_common.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/files.h"
#include "platform/ui/display.h"
#include "platform/window.h"

extern char** environ;

namespace install {

// A blank line returns true with an empty text, so callers must test the return value, not the
// text, to find the end. A longer line is not cut off: its rest comes back as the next line.
bool ReadLine255(const std::string& data, size_t& pos, std::string& line) {
  line.clear();
  if (pos >= data.size()) return false;
  while (pos < data.size() && line.size() < 255) {
    char c = data[pos++];
    line.push_back(c);
    if (c == '\n') break;
  }
  while (!line.empty() && static_cast<unsigned char>(line.back()) < 0x20) line.pop_back();
  return true;
}

// An empty line still gives one empty field when max is not 0, so a caller may read the first
// field unchecked. A separator at the end of the line adds an empty last field.
std::vector<std::string> SplitFields(const std::string& line, char separator, size_t max) {
  std::vector<std::string> fields;
  if (max == 0) return fields;
  size_t i = 0;
  if (separator == ' ')
    while (i < line.size() && line[i] == ' ') ++i;
  fields.emplace_back();
  bool quoted = false;
  for (; i < line.size(); ++i) {
    char c = line[i];
    // The last allowed field takes the rest unsplit, quotes included: "a b c d e" with max 3 ends
    // in "c d e".
    if (fields.size() == max) {
      fields.back().append(line, i, std::string::npos);
      break;
    }
    if (c == '"') quoted = !quoted;
    if (c == separator && !quoted) {
      if (separator == ' ')
        while (i + 1 < line.size() && line[i + 1] == ' ') ++i;
      fields.emplace_back();
      continue;
    }
    fields.back().push_back(c);
  }
  // Quotes inside a field stay, and the size test keeps a field that is a single quote character
  // as it is.
  for (auto& f : fields)
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
  return fields;
}

// Digits gather as one whole number that is scaled down at the end: "2.75" becomes 275 with two
// places, then 2.75. A second point changes nothing, so "1.2.3" gives 1.23.
double ParseDecimalText(const std::string& text) {
  double sum = 0;
  int places = 0;
  bool point = false, negative = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      sum = sum * 10 + (c - '0');
      if (point) ++places;
    } else if (c == '.') {
      point = true;
    } else if (c == '-') {
      negative = true;
    }
  }
  for (int i = 0; i < places; ++i) sum /= 10;
  return negative ? -sum : sum;
}

CString NarrowToWide(const std::string& bytes) {
  std::u16string w;
  // The unsigned type matters: byte 0xE4 becomes 0x00E4, where a signed char would be
  // sign-extended to 0xFFE4.
  for (unsigned char c : bytes) w.push_back(static_cast<char16_t>(c));
  return CString(w);
}

std::string WideToNarrow(const CString& text) {
  std::string s;
  for (char16_t c : text.view()) s.push_back(static_cast<char>(c & 0xFF));
  return s;
}

const std::vector<const char16_t*>& StorageCardNames() {
  static const std::vector<const char16_t*> names = {
      u"\\Storage Card", u"\\Storage Card1", u"\\Storage Card 1", u"\\Storage Card2", u"\\Storage Card 2",
      u"\\Storage Card3", u"\\Storage Card 3", u"\\Storage Card4", u"\\Storage Card 4", u"\\CF Card",
      u"\\SD Card", u"\\Speicherkarte", u"\\Speicherkarte1", u"\\Speicherkarte2", u"\\C_Drive",
      u"\\Slot 1", u"\\Slot 2", u"\\Slot 3", u"\\Slot 4", u"\\Slot1", u"\\Slot2", u"\\Slot3", u"\\Slot4"};
  return names;
}

int RunProcess(const std::vector<std::string>& argv) {
  if (argv.empty()) return -1;
  std::vector<char*> args;
  // The pointers borrow the strings of argv, which outlive the call; the list must end in a null
  // pointer.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The first argument must be a path to the program, since posix_spawn does not search PATH.
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  // A signal can interrupt the wait without the child having ended, so EINTR waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      kill(pid, SIGKILL);
      return -1;
    }
  }
  // A child ended by a signal has no exit status and also gives -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool ReadHostFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

std::string OwnProgramFolder() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string(".") : self.parent_path().string();
}

namespace {
bool g_unattended = false;
}

void SetUnattended(bool unattended) { g_unattended = unattended; }
bool IsUnattended() { return g_unattended; }

int ShowMessage(const char16_t* text, const char16_t* caption, UINT type) {
  std::printf("%s: %s\n", platform::ToUtf8(caption ? caption : u"").c_str(), platform::ToUtf8(text ? text : u"").c_str());
  std::fflush(stdout);
  // The low four bits of the type select the button set, apart from icon and topmost flags.
  if (g_unattended) {
    const UINT buttons = type & 0xF;
    return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? IDYES : buttons == MB_RETRYCANCEL ? IDRETRY : IDOK;
  }
  return MessageBoxW(nullptr, text, caption, type);
}

ToolDisplay::ToolDisplay(std::vector<std::string>& args, const char* title, int width, int height) {
  bool headless = false;
  // The index moves on only past arguments that stay, because erasing shifts the next one into its
  // place.
  for (size_t i = 0; i < args.size();) {
    if (args[i] == "--headless") {
      headless = true;
      args.erase(args.begin() + static_cast<long>(i));
    } else if (args[i] == "--screen") {
      const std::string size = i + 1 < args.size() ? args[i + 1] : std::string();
      int w = 0, h = 0;
      char x = 0, extra = 0;
      // The count must be exactly 3: "480x640" gives 3, "480" gives 1, and "480x640z" gives 4
      // through the extra character.
      if (std::sscanf(size.c_str(), "%d%c%d%c", &w, &x, &h, &extra) == 3 && (x == 'x' || x == 'X') &&
          ((w == 240 && h == 320) || (w == 320 && h == 240) || (w == 480 && h == 640) || (w == 640 && h == 480) ||
           (w == 800 && h == 480))) {
        width = w;
        height = h;
      } else {
        std::fprintf(stderr, "--screen wants one of 240x320, 320x240, 480x640, 640x480, 800x480, not \"%s\"\n",
                     size.c_str());
        ok = false;
      }
      // The size goes together with its switch; the limit covers a "--screen" that comes last
      // without one.
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(std::min(i + 2, args.size())));
    } else {
      ++i;
    }
  }
  platform::SetScreenSize(width, height);
  if (!ok || headless || !platform::display::Available()) return;
  if (!platform::display::Open(title))
    std::fprintf(stderr, "%s: the display did not open; running without a window\n", title);
}

ToolDisplay::~ToolDisplay() { platform::display::Close(); }

}  // namespace install
