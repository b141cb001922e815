// The temporary files of atomic saves: their names, and the sweep of those
// that saves cut short left behind.
#include "platform/files.h"
#include "platform/files_internal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <vector>

namespace platform::detail {

namespace {

// "<name>.tmp-RRRRRRCC": six random characters and two that check the rest, so
// that only names this program made count as its temporaries (a user's own
// "x.tmp-abcdef" is an ordinary file). The name is cut so that the whole fits
// the host's name limit. A writer holds an exclusive lock on its temporary file
// while it lives; one that nobody holds is left over from a save that was cut
// short and may go.

constexpr std::string_view kTempMark = ".tmp-";
constexpr size_t kTempRandom = 6;
constexpr size_t kTempCheck = 2;
constexpr size_t kTempSuffix = kTempMark.size() + kTempRandom + kTempCheck;
constexpr size_t kHostNameMax = 255;

char TempChar(std::uint32_t v) { return "0123456789abcdefghijklmnopqrstuvwxyz"[v % 36]; }

std::string TempCheck(std::string_view body) {
  std::uint32_t h = 2166136261u;
  for (char c : body) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return std::string{TempChar(h), TempChar(h / 36)};
}

// The part of a file's name that its temporaries start with.
std::string TempStem(const std::string& leaf) {
  size_t n = std::min(leaf.size(), kHostNameMax - kTempSuffix);
  while (n > 0 && n < leaf.size() && (static_cast<unsigned char>(leaf[n]) & 0xC0) == 0x80) --n;  // whole characters
  return leaf.substr(0, n);
}

}  // namespace

std::string MakeTempName(const std::string& leaf) {
  thread_local std::mt19937 random{std::random_device{}()};
  std::string body = TempStem(leaf);
  body += kTempMark;
  for (size_t i = 0; i < kTempRandom; ++i) body += TempChar(random());
  return body + TempCheck(body);
}

bool IsTempName(std::string_view name) {
  if (name.size() <= kTempSuffix || name.substr(name.size() - kTempSuffix, kTempMark.size()) != kTempMark) return false;
  for (char c : name.substr(name.size() - kTempRandom - kTempCheck))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'))) return false;
  return name.substr(name.size() - kTempCheck) == TempCheck(name.substr(0, name.size() - kTempCheck));
}

std::string SlotTempName(const std::string& leaf, int slot) {
  std::string body = TempStem(leaf);
  body += kTempMark;
  body += "slot0";
  body += TempChar(static_cast<std::uint32_t>(slot));
  return body + TempCheck(body);
}

void RemoveStaleTemp(int folder, const std::string& name) {
  CFd temp(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!temp || ::fstat(temp.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (::flock(temp.Get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, name.c_str(), 0);
}

void RemoveStaleTempsOf(int folder, const std::string& leaf) {
  for (int slot = 0; slot < kTempSlots; ++slot) RemoveStaleTemp(folder, SlotTempName(leaf, slot));
}

void RemoveStaleTemps(int folder, int depth) {
  std::vector<std::string> names, subfolders;
  {
    CFolderNames entries(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!entries.IsOpen()) return;
    // The sweep reads every folder the program writes at start-up: a crowded
    // one has its names kept from now on (by this read, no other), so that
    // its first new file costs no read of it.
    CFolderRead keeping(entries);
    unsigned char type = DT_UNKNOWN;
    while (const char* entry = entries.Next(type)) {
      keeping.Note(entry);
      std::string_view name(entry);
      if (IsTempName(name)) {
        names.emplace_back(name);
        continue;
      }
      // The kind the folder gives, where it gives one (a link is no folder).
      struct stat st;
      if (depth > 0 && (type == DT_DIR || (type == DT_UNKNOWN && ::fstatat(entries.Fd(), entry, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                            S_ISDIR(st.st_mode))))
        subfolders.emplace_back(name);
    }
    keeping.Finish();
  }
  for (const std::string& name : names) RemoveStaleTemp(folder, name);
  for (const std::string& name : subfolders) {
    CFd sub(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (sub) RemoveStaleTemps(sub.Get(), depth - 1);
  }
}

}  // namespace platform::detail

namespace platform {

bool IsTemporaryFileName(std::string_view hostName) { return detail::IsTempName(hostName); }
std::string MakeTemporaryFileName(const std::string& hostName) { return detail::MakeTempName(hostName); }

void RemoveStaleTemporaryFiles(const CString& folder, int depth) {
  detail::ResolvedPath r;
  if (!detail::Resolve(folder.view(), r)) return;
  detail::CFd fd(detail::OpenBeneath(r.root.Get(), r.rel, O_PATH | O_DIRECTORY));
  if (fd) detail::RemoveStaleTemps(fd.Get(), std::max(depth, 0));
}

}  // namespace platform
