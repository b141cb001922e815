/*
 * Gives a test its own device surroundings and the parties it talks to: a second process, a serial
 * line and a data callback. SetUp points the program and library folders at the libraries under
 * test and picks a prefix for shared objects; TearDown unloads the libraries and resets the
 * folders. Receive and the deliveries poll through WaitUntil, since their data arrives while the
 * test waits.
 */
#include "gpsif/testing/gpsif_test_support.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <termios.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <cstdio>

#include "platform/files.h"
#include "platform/named_objects.h"
#include "platform/serial.h"
#include "platform/ui/testhooks.h"

extern char** environ;

namespace {
// Together with the process id it makes a prefix that no other test uses at the same time, in this
// process or in one running beside it.
std::atomic<int> g_testCount{0};
}

void GpsifTest::SetUp() {
  DeviceTest::SetUp();
  platform::SetProgramPath(u"\\Program Files\\Plotmark\\Plotmark.exe");
  platform::SetProgramLibraryFolder(GPSIF_LIBRARY_FOLDER);
  testing_env::MakeDeviceFolder(u"\\Program Files\\Plotmark");
  // Shared objects of this test alone (the peer inherits the prefix).
  std::string prefix = "t" + std::to_string(::getpid()) + "-" + std::to_string(++g_testCount) + "-";
  platform::SetSharedObjectPrefix(prefix);
  ::setenv("PLOTMARK_SHM_PREFIX", prefix.c_str(), 1);
  // The port search looks at a host without serial devices unless a test gives it some.
  const std::string noDevices = testing_env::MakeTempFolder("host-dev");
  platform::SetHostSerialFolders(noDevices, noDevices);
}

void GpsifTest::TearDown() {
  for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) FreeLibrary(*it);
  loaded_.clear();
  platform::SetProgramLibraryFolder("");
  platform::SetHostSerialFolders("", "");
  DeviceTest::TearDown();
}

HMODULE GpsifTest::Load(const char16_t* name) {
  CString path = CString(u"\\Program Files\\Plotmark\\") + name + u".dll";
  HMODULE m = LoadLibraryW(path.GetString());
  // Not an ASSERT, as the function returns a value: the caller still gets null and has to check
  // it.
  EXPECT_NE(m, nullptr) << "cannot load " << path << " error " << GetLastError();
  if (m) loaded_.push_back(m);
  return m;
}

int GpsifTest::RunPeer(const std::vector<std::string>& args, std::string* output) {
  // The output goes to a file rather than a pipe, so the peer cannot block on a full pipe while
  // waitpid waits.
  std::string out = testing_env::MakeTempFolder("peer") + "/out.txt";
  std::vector<std::string> all{GPSIF_PEER, GPSIF_LIBRARY_FOLDER};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of all, which must not change until the peer has started.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) {
    output->clear();
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) output->append(buf, n);
      std::fclose(f);
    }
  }
  // -1 means the peer did not exit by itself, for instance ended by a signal; a failed start gives
  // -1 as well.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> GpsifTest::MessageTexts() {
  std::vector<std::string> texts;
  for (const auto& box : platform::test::MessageBoxes()) texts.push_back(platform::ToUtf8(box.text.view()));
  return texts;
}

PseudoTerminal::PseudoTerminal(const char16_t* deviceName) {
  char name[128] = {};
  // Keeping the slave open here stops the line from hanging up when the program closes its own
  // end.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "openpty failed";
    return;
  }
  termios t{};
  tcgetattr(master_, &t);
  // Without raw mode the terminal would echo input and convert line ends, so bytes would not
  // arrive as sent.
  cfmakeraw(&t);
  tcsetattr(master_, TCSANOW, &t);
  // Receive reads until nothing is left; a blocking master would hold it there.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  // Opened through a name of its own, which goes before the line hangs up.
  name_ = testing_env::PtyName(name);
  path_ = name_.path();
  if (deviceName) platform::MapCommDevice(deviceName, path_);
}

PseudoTerminal::~PseudoTerminal() {
  platform::ClearCommDeviceMap();
  name_.Remove();
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

void PseudoTerminal::Send(const std::string& bytes) {
  std::size_t done = 0;
  // A full buffer takes part of the bytes or none, so the rest is tried again after 1 ms.
  while (done < bytes.size()) {
    ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) done += static_cast<std::size_t>(n);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string PseudoTerminal::Receive(std::size_t minBytes, int timeoutMs) {
  std::string out;
  WaitUntil(
      [&] {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out.size() >= minBytes;
      },
      timeoutMs);
  return out;
}

namespace {
// The callback gets no pointer to a collector, so deliveries land in globals and stay there from
// test to test until Clear.
std::mutex g_deliveriesMutex;
std::vector<std::string> g_deliveries;
}  // namespace

void Deliveries::Clear() {
  std::lock_guard<std::mutex> l(g_deliveriesMutex);
  g_deliveries.clear();
}

void Deliveries::Callback(int, unsigned char* bytes, unsigned int length) {
  std::lock_guard<std::mutex> l(g_deliveriesMutex);
  g_deliveries.emplace_back(reinterpret_cast<const char*>(bytes), length);
}

std::vector<std::string> Deliveries::WaitFor(std::size_t count, int timeoutMs) {
  // The lock is held per check and not through the wait, or the callback could not add anything.
  WaitUntil(
      [&] {
        std::lock_guard<std::mutex> l(g_deliveriesMutex);
        return g_deliveries.size() >= count;
      },
      timeoutMs);
  std::lock_guard<std::mutex> l(g_deliveriesMutex);
  return g_deliveries;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Checked before the clock, so even a timeout of 0 tests once.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The libraries carry their own copy of the platform, which the test's copy
// stands in for: the same globals are in both on purpose.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }
