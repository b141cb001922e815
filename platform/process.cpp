/*
 * Maps a device path to a host file, spawns it with UTF-8 arguments, and leaves a detached thread
 * to reap the child.
 */
#include "platform/process.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/files.h"

extern char** environ;

namespace platform {

bool StartDeviceProgram(const CString& devicePath, const std::vector<CString>& arguments) {
  const std::string host = DeviceToHostPath(devicePath.view());
  struct stat st {};
  if (host.empty() || ::stat(host.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(host.c_str(), X_OK) != 0)
    return false;
  std::vector<std::string> words{host};
  for (const CString& a : arguments) words.push_back(ToUtf8(a.view()));
  std::vector<char*> argv;
  // Pointers are taken only once words is complete: a later push_back could move the strings and
  // leave argv pointing at freed memory.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, host.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The program outlives the call; its exit status is collected aside.
  std::thread([pid] {
    int status = 0;
    ::waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace platform
