/*
 * Exercises the shared memory, mutex and event classes from a single process. Two objects opened
 * under one name stand in for two processes, and short-lived threads supply the second owner or
 * waiter. The fixture gives the names a prefix with the process id before each test and drops it
 * afterwards.
 */
#include "platform/named_objects.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

class NamedObjectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetSharedObjectPrefix("named" + std::to_string(::getpid()) + "-");
  }
  void TearDown() override { platform::SetSharedObjectPrefix(""); }
};

TEST_F(NamedObjectsTest, MemoryIsSharedOwnerOnlyAndGoesWithTheLastHolder) {
  std::string name = platform::SharedObjectName("block");
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(name.rfind("/pm" + std::to_string(::geteuid()) + "-named", 0), 0u) << name;
  {
    platform::CNamedMemory a, b;
    bool created = false;
    ASSERT_TRUE(a.Open("block", 100, &created));
    EXPECT_TRUE(created);
    ASSERT_TRUE(b.Open("block", 100, &created));
    EXPECT_FALSE(created);
    // Byte 99 is the last of the 100, so the whole length must be mapped in both objects.
    static_cast<char*>(a.Data())[99] = 'x';
    EXPECT_EQ(static_cast<char*>(b.Data())[99], 'x');
    EXPECT_EQ(static_cast<char*>(b.Data())[0], 0);
    struct stat st {};
    ASSERT_EQ(::stat(("/dev/shm" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    platform::CNamedMemory wrongSize;
    EXPECT_FALSE(wrongSize.Open("block", 101));
  }
  struct stat st {};
  EXPECT_NE(::stat(("/dev/shm" + name).c_str(), &st), 0);
}

TEST_F(NamedObjectsTest, ObjectsOthersMayOpenAreRefused) {
  {
    platform::CNamedMemory a;
    ASSERT_TRUE(a.Open("open", 16));
    ::chmod(("/dev/shm" + platform::SharedObjectName("open")).c_str(), 0666);
    platform::CNamedMemory b;
    EXPECT_FALSE(b.Open("open", 16));
  }
  platform::RemoveSharedObject("open");
}

TEST_F(NamedObjectsTest, MutexIsRecursiveAndExcludesOtherThreads) {
  platform::CNamedMutex m, other;
  ASSERT_TRUE(m.Open("mutex"));
  ASSERT_TRUE(other.Open("mutex"));
  ASSERT_TRUE(m.Lock());
  ASSERT_TRUE(m.Lock(0));
  bool got = true;
  // Ownership goes by thread, so the refusal has to be tried from another one; here the lock would
  // simply nest.
  std::thread([&] { got = other.Lock(20); }).join();
  EXPECT_FALSE(got);
  m.Unlock();
  // Two locks need two unlocks before another thread can get in.
  m.Unlock();
  std::thread([&] {
    got = other.Lock(20);
    if (got) other.Unlock();
  }).join();
  EXPECT_TRUE(got);
}

TEST_F(NamedObjectsTest, PulsesReachWaitersAndAreCounted) {
  platform::CNamedEvent e, other;
  ASSERT_TRUE(e.Open("event", true));
  ASSERT_TRUE(other.Open("event", true));
  using R = platform::CNamedEvent::WaitResult;
  EXPECT_EQ(e.Wait(10), R::TimedOut);
  std::atomic<bool> woke{false};
  // Read before the thread starts, so a pulse sent before the waiter gets to its wait still counts
  // as new.
  std::uint64_t before = other.PulseCount();
  std::thread waiter([&] { woke = other.WaitPulse(&before, 5000) == R::Signalled; });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  e.Pulse();
  waiter.join();
  EXPECT_TRUE(woke);
  // A pulse is not kept for a later plain wait, but a pulse count catches it.
  std::uint64_t seen = other.PulseCount();
  e.Pulse();
  EXPECT_EQ(other.Wait(10), R::TimedOut);
  EXPECT_EQ(other.WaitPulse(&seen, 10), R::Signalled);
  // The call above moved seen up to the current count, so the same pulse is not reported twice.
  EXPECT_EQ(other.WaitPulse(&seen, 10), R::TimedOut);
  e.Set();
  EXPECT_EQ(other.Wait(10), R::Signalled);
  EXPECT_EQ(other.Wait(10), R::Signalled);
  e.Reset();
  EXPECT_EQ(other.Wait(10), R::TimedOut);
}

}  // namespace
