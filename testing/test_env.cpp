#include "testing/test_env.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/fault_injection.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/ui/testhooks.h"
#include "platform/window.h"

namespace testing_env {

std::string MakeTempFolder(const char* tag) {
  std::string base = std::filesystem::temp_directory_path().string() + "/plotmark-" + tag + "-XXXXXX";
  if (!mkdtemp(base.data())) std::abort();
  return base;
}

void WriteDeviceFile(const CString& devicePath, const std::string& bytes) {
  std::string host = platform::DeviceToHostPath(devicePath.view());
  std::filesystem::create_directories(std::filesystem::path(host).parent_path());
  std::ofstream f(host, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadDeviceFile(const CString& devicePath) {
  std::string out;
  platform::ReadWholeFile(devicePath, out);
  return out;
}

void MakeDeviceFolder(const CString& devicePath) {
  std::filesystem::create_directories(platform::DeviceToHostPath(devicePath.view()));
}

int RunCommand(const std::string& command, std::string* output) {
  std::string cmd = command + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::array<char, 4096> buf;
  std::string out;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = pclose(p);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_env

void DeviceTest::SetUp() {
  root_ = testing_env::MakeTempFolder("root");
  platform::SetDeviceRoot(root_);
  platform::RegClearAll();
  platform::ResetMessageQueue();
  platform::SetVirtualClock(true);
  platform::test::ResetUi();
}

void DeviceTest::TearDown() {
  platform::faults::Disarm();
  platform::test::ResetUi();
  platform::ResetMessageQueue();
  platform::SetVirtualClock(false);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}
