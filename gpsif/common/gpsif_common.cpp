#include "gpsif/common/gpsif_common.h"

#include <dlfcn.h>
#include <sched.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "platform/files.h"
#include "platform/window.h"

namespace gpsif {

void ShowLibraryMessage(const char16_t* caption, const CString& text) {
  static std::mutex boxes;
  std::lock_guard<std::mutex> l(boxes);
  ::MessageBoxW(nullptr, text.GetString(), caption, MB_OK | MB_TOPMOST);
}

bool RaiseThreadPriority(pthread_t thread) {
  // The lowest real-time priority: above every ordinary thread, below the
  // system's own real-time work.
  sched_param p{};
  p.sched_priority = sched_get_priority_min(SCHED_RR);
  int rc = pthread_setschedparam(thread, SCHED_RR, &p);
  // Real-time priorities need a privilege that ordinary users lack.
  return rc == 0 || rc == EPERM;
}

CString ProgramFolderFile(const char16_t* fileName) {
  CString path = platform::GetProgramPath();
  int slash = path.ReverseFind(u'\\');
  CString folder = slash >= 0 ? path.Left(slash) : CString();
  return folder + u"\\" + fileName;
}

std::string LibraryFolderOf(const void* address) {
  Dl_info info{};
  if (!::dladdr(address, &info) || !info.dli_fname) return std::string();
  std::error_code ec;
  auto path = std::filesystem::absolute(info.dli_fname, ec);
  if (ec) return std::string();
  return path.parent_path().string();
}

}  // namespace gpsif
