#include "platform/ui/help.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/ui/display.h"

extern char** environ;

namespace platform {

namespace {

bool g_record = false;
std::vector<CString> g_requests;

}  // namespace

bool ShowHelpFile(const CString& devicePath) {
  if (g_record) {
    g_requests.push_back(devicePath);
    return true;
  }
  const std::string host = DeviceToHostPath(devicePath.GetString());
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (!display::IsOpen()) return false;
  // The file name is one argument of the viewer: no shell sees it.
  std::string viewer = "xdg-open";
  char* argv[] = {viewer.data(), const_cast<char*>(host.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawnp(&pid, viewer.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The viewer outlives the call; its exit status is collected aside.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

namespace test {
void RecordHelpRequests(bool record) {
  g_record = record;
  g_requests.clear();
}
const std::vector<CString>& HelpRequests() { return g_requests; }
}  // namespace test

}  // namespace platform
