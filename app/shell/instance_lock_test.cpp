/*
 * Checks that CInstanceLock lets one holder at a time into a folder and passes a second attempt on
 * to the holder, and that symbolic links cannot lead its files out of the test's root.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/shell/plotmark_app.h"
#include "platform/files.h"
#include "testing/test_env.h"

namespace {

namespace fs = std::filesystem;

class InstanceLockTest : public DeviceTest {
 protected:
  std::string Host(const std::string& rel) { return root_ + "/" + rel; }
};

TEST_F(InstanceLockTest, ASecondLockAsksTheFirstToComeForward) {
  CInstanceLock first, second;
  std::string error;
  ASSERT_TRUE(first.Acquire(u"\\Windows", error)) << error;
  std::atomic<int> raised{0};
  first.Listen([](void* count) { ++*static_cast<std::atomic<int>*>(count); }, &raised);
  EXPECT_TRUE(fs::exists(Host("Windows/plotmark.lock")));
  EXPECT_TRUE(fs::is_socket(Host("Windows/plotmark.sock")));
  EXPECT_FALSE(second.Acquire(u"\\Windows", error));
  // Empty text marks a lock already held; the link cases below expect a message.
  EXPECT_TRUE(error.empty()) << error;
  // Waits up to 200 x 10 ms, about 2 seconds, without pumping messages, so the callback must
  // arrive without this thread's help.
  for (int i = 0; i < 200 && raised == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(raised, 1);
  first.Release();
  EXPECT_FALSE(fs::exists(Host("Windows/plotmark.sock")));
  EXPECT_TRUE(second.Acquire(u"\\Windows", error)) << error;
}

// Neither a folder linked outside the root nor a dangling link in the lock's
// place puts anything outside the root.
TEST_F(InstanceLockTest, LinksOutOfTheRootFailTheLock) {
  const std::string outside = testing_env::MakeTempFolder("outside");
  struct Case {
    const char* what;
    const char* link;    // below the root
    std::string target;  // outside it
  } cases[] = {
      {"the folder", "Windows", outside},
      {"the lock file", "Windows/plotmark.lock", outside + "/planted.lock"},
  };
  for (const Case& c : cases) {
    // Removes a link left by the previous case without following it, so the outside folder
    // survives.
    fs::remove_all(Host("Windows"));
    // The folder case needs this path free, since symlink fails on an existing name.
    if (std::string(c.link) != "Windows") fs::create_directories(Host("Windows"));
    ASSERT_EQ(::symlink(c.target.c_str(), Host(c.link).c_str()), 0) << c.what;
    CInstanceLock lock;
    std::string error;
    EXPECT_FALSE(lock.Acquire(u"\\Windows", error)) << c.what;
    EXPECT_NE(error.find("plotmark.lock"), std::string::npos) << c.what << ": " << error;
    // Listening after a failed Acquire must create nothing outside either.
    lock.Listen([](void*) {}, nullptr);
    EXPECT_TRUE(fs::is_empty(outside)) << c.what;
  }
  fs::remove_all(outside);
}

}  // namespace
