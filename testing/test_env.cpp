#include "testing/test_env.h"

#include <fcntl.h>
#include <locale.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
#include "platform/serial.h"
#include "platform/ui/testhooks.h"
#include "platform/window.h"

namespace testing_env {

UserLocale::UserLocale(const std::string& name) {
  const char* old = std::getenv("LC_ALL");
  had_ = old != nullptr;
  if (old) old_ = old;
  locale_t installed = newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (installed) freelocale(installed);
  else ADD_FAILURE() << "the locale " << name << " is not installed here (scripts/setup.sh generates it)";
  setenv("LC_ALL", name.c_str(), 1);
}

UserLocale::~UserLocale() {
  if (had_) setenv("LC_ALL", old_.c_str(), 1);
  else unsetenv("LC_ALL");
}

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

namespace {

// Sets or clears the folder's immutable attribute; false when the file
// system or the process's rights do not allow it.
bool SetImmutable(const std::string& host, bool on) {
  const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

}  // namespace

UnwritableFolder::UnwritableFolder(const CString& devicePath) : host_(platform::DeviceToHostPath(devicePath.view())) {
  std::filesystem::create_directories(host_);
  ::chmod(host_.c_str(), 0555);
  immutable_ = SetImmutable(host_, true);
  const std::string probe = host_ + "/probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ok_ = fd < 0;
  if (fd >= 0) {
    ::close(fd);
    ::unlink(probe.c_str());
  }
}

UnwritableFolder::~UnwritableFolder() {
  if (immutable_) SetImmutable(host_, false);
  ::chmod(host_.c_str(), 0755);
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
  // The serial stand-ins go with the test that set them up: a fake left
  // attached would answer for its name in the next test of the program, with
  // whatever input was still queued in it, and a name left mapped would open
  // a terminal that test never made. (Not at the start: a fixture's members
  // may map their names before SetUp runs.)
  platform::DetachFakeSerialDevices();
  platform::ClearCommDeviceMap();
  platform::test::ResetUi();
  platform::ResetMessageQueue();
  platform::SetVirtualClock(false);
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}
