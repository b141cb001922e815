#include "platform/fault_injection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/serial.h"
#include "platform/thread.h"
#include "testing/test_env.h"

namespace {

namespace faults = platform::faults;
using FaultInjectionTest = DeviceTest;

// A save the medium did not confirm goes on (the file is whole under its
// name) and is noted once by its device path: the sync of the folder after
// the rename, and the background sync of a side file saved without a handle
// that could report it.
TEST_F(FaultInjectionTest, SavesTheMediumDidNotConfirmAreNotedOnceByTheirPath) {
  testing_env::MakeDeviceFolder(u"\\Data");
  const struct {
    const char16_t* path;
    long failingSync;  // of the save's syncs
    bool (*save)(const CString& path);
  } cases[] = {
      // The file's sync, then its folder's.
      {u"\\Data\\Settings.ini", 2, [](const CString& path) { return platform::WriteFileAtomically(path, "new", 3); }},
      // The background syncer's only.
      {u"\\Data\\drive.gpe", 1,
       [](const CString& path) {
         const bool saved = platform::WriteFileAtomicallySyncingSoon(path, "new", 3);
         WaitForFileSyncs();
         return saved;
       }},
  };
  WaitForFileSyncs();
  platform::TakeUnsureSaves();
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::ToUtf8(c.path));
    faults::Arm(faults::Kind::kSync, c.failingSync);
    EXPECT_TRUE(c.save(c.path));
    EXPECT_EQ(faults::Injected(), 1);
    faults::Disarm();
    EXPECT_EQ(testing_env::ReadDeviceFile(c.path), "new");
    const std::vector<platform::UnsureSave> unsure = platform::TakeUnsureSaves();
    ASSERT_EQ(unsure.size(), 1u);
    EXPECT_EQ(unsure[0].path, CString(c.path));
    EXPECT_EQ(unsure[0].error, static_cast<DWORD>(ERROR_WRITE_FAULT));
    // Once: the same file failing again is not told again.
    faults::Arm(faults::Kind::kSync, c.failingSync);
    EXPECT_TRUE(c.save(c.path));
    faults::Disarm();
    EXPECT_TRUE(platform::TakeUnsureSaves().empty());
  }
}

// Each kind fails its real call with the error a real failure gives, and a
// save that fails keeps the stored file whole.
TEST_F(FaultInjectionTest, EachKindFailsItsCallAsTheSystemWould) {
  testing_env::WriteDeviceFile(u"\\Data\\kept.txt", "stored");
  testing_env::MakeDeviceFolder(u"\\Data\\Empty");
  const struct {
    faults::Kind kind;
    std::function<bool()> call;
    DWORD error;
  } cases[] = {
      {faults::Kind::kOpen,
       [] {
         std::string bytes;
         return platform::ReadWholeFile(u"\\Data\\kept.txt", bytes);
       },
       ERROR_WRITE_FAULT},
      {faults::Kind::kCreate, [] { return platform::WriteFileAtomically(u"\\Data\\kept.txt", "new", 3); },
       ERROR_DISK_FULL},
      {faults::Kind::kWrite, [] { return platform::WriteFileAtomically(u"\\Data\\kept.txt", "new", 3); },
       ERROR_DISK_FULL},
      {faults::Kind::kSync, [] { return platform::WriteFileAtomically(u"\\Data\\kept.txt", "new", 3); },
       ERROR_WRITE_FAULT},
      {faults::Kind::kRename, [] { return platform::WriteFileAtomically(u"\\Data\\kept.txt", "new", 3); },
       ERROR_WRITE_FAULT},
      {faults::Kind::kRemove, [] { return DeleteFileW(u"\\Data\\kept.txt") != FALSE; }, ERROR_ACCESS_DENIED},
      {faults::Kind::kFolderList,
       [] {
         WIN32_FIND_DATAW found;
         HANDLE h = FindFirstFileW(u"\\Data\\*.*", &found);
         if (h == INVALID_HANDLE_VALUE) return false;
         FindClose(h);
         return true;
       },
       ERROR_WRITE_FAULT},
      {faults::Kind::kCreate, [] { return CreateDirectoryW(u"\\Data\\New", nullptr) != FALSE; }, ERROR_DISK_FULL},
      {faults::Kind::kSerialOpen, [] { return OpenCommDevice(u"COM9:") != INVALID_HANDLE_VALUE; },
       ERROR_SHARING_VIOLATION},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(faults::KindName(c.kind));
    faults::Arm(c.kind, 1);
    SetLastError(0);
    EXPECT_FALSE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(faults::Injected(), 1);
    EXPECT_EQ(faults::Calls(c.kind), 1);
    faults::Disarm();
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\kept.txt"), "stored");
  }
  // No temporary file of the failed saves stays.
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(u"\\Data\\*.*", &found);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  int files = 0;
  do {
    ++files;
  } while (FindNextFileW(h, &found));
  FindClose(h);
  EXPECT_EQ(files, 2);  // kept.txt and Empty
}

TEST_F(FaultInjectionTest, TheNthCallFailsOnceOrFromThenOn) {
  auto save = [] { return platform::WriteFileAtomically(u"\\a.txt", "x", 1); };
  faults::Arm(faults::Kind::kRename, 2);
  EXPECT_TRUE(save());
  EXPECT_FALSE(save());
  EXPECT_TRUE(save());
  EXPECT_EQ(faults::Calls(faults::Kind::kRename), 3);
  EXPECT_EQ(faults::Calls(faults::Kind::kCreate), 3);  // counted, never failed
  EXPECT_EQ(faults::Injected(), 1);

  std::string error;
  ASSERT_TRUE(faults::ArmFromText("rename:2+", error)) << error;
  EXPECT_TRUE(save());
  EXPECT_FALSE(save());
  EXPECT_FALSE(save());
  EXPECT_EQ(faults::Injected(), 2);
  EXPECT_NE(faults::Report().find("injected 2; open 0, create 3,"), std::string::npos) << faults::Report();

  for (const char* bad : {"rename", "rename:0", "rename:x", "flood:1", "write:-1"})
    EXPECT_FALSE(faults::ArmFromText(bad, error)) << bad;
  faults::Disarm();
  EXPECT_TRUE(save());
}

// "KIND:N!" kills the process at the Nth call, before it is made: the save
// before it stands, the cut one never replaced the file, and the last line
// says where the cut came.
TEST_F(FaultInjectionTest, ACutKillsTheProcessAtTheNthCall) {
  const std::string output = testing_env::MakeTempFolder("cut") + "/out.txt";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, 2);
    std::string error;
    if (!faults::ArmFromText("rename:2!", error)) _exit(2);
    platform::WriteFileAtomically(u"\\a.txt", "first", 5);
    platform::WriteFileAtomically(u"\\a.txt", "second", 6);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "ended with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\a.txt"), "first");
  std::ifstream in(output);
  std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(said, "plotmark: faults: cut at rename 2\n");
  std::string error;
  EXPECT_FALSE(faults::ArmFromText("rename:!", error));
}

// A refused thread start leaves no thread; a late one runs once released.
TEST_F(FaultInjectionTest, ThreadStartsAreRefusedOrMadeLate) {
  std::thread t;
  faults::Arm(faults::Kind::kThreadStart, 1);
  EXPECT_FALSE(platform::StartThread(t, [] {}));
  EXPECT_EQ(errno, EAGAIN);
  EXPECT_FALSE(t.joinable());
  faults::Arm(faults::Kind::kThreadStart, 1);
  EXPECT_EQ(AfxBeginThread([](LPVOID) -> UINT { return 0; }, nullptr), nullptr);

  std::atomic<bool> ran{false};
  faults::SetLateStartHold(60000);
  faults::Arm(faults::Kind::kThreadStartLate, 1);
  ASSERT_TRUE(platform::StartThread(t, [&] { ran = true; }));
  for (int waited = 0; faults::LateStartsHeld() == 0 && waited < 10000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(faults::LateStartsHeld(), 1);
  EXPECT_FALSE(ran);
  faults::ReleaseLateStarts();
  t.join();
  EXPECT_TRUE(ran);
}

}  // namespace
