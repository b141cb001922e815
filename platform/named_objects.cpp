/*
 * Gives the processes of one user shared memory, mutexes and events that they find by name, built
 * on POSIX shared memory. OpenShared creates or joins an object: the creator sizes it, fills it in
 * and then marks it ready, while those who join wait for both steps before they count themselves
 * in. CNamedMemory holds the mapping, and the mutex and event classes keep their pthread objects
 * in its data area. The last user to close removes the name. The mutexes are robust, so a process
 * that dies holding one does not block the others.
 */
#include "platform/named_objects.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <thread>

namespace platform {

namespace {

std::mutex g_prefixMutex;
// Kept apart from the text, so that a prefix set to empty still wins over the environment
// variable.
bool g_prefixSet = false;
std::string g_prefix;

constexpr std::uint32_t kReady = 0x52454459;  // "REDY"

// Names may hold only what a shared-memory name may hold.
std::string CleanName(std::string_view name) {
  // A shared-memory name takes a slash just at its front, so "a/b" becomes "a_b".
  std::string out;
  for (char c : name) out += (c == '/' || c == '\0') ? '_' : c;
  return out;
}

// The waits take an absolute time, and the clock must be the one the wait itself measures by.
timespec Deadline(clockid_t clock, std::uint32_t ms) {
  timespec ts{};
  clock_gettime(clock, &ts);
  ts.tv_sec += ms / 1000;
  ts.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  // Both parts are below one second, so one carry is enough: 0.7 s plus 1500 ms gives 1.2 s in the
  // nanoseconds, which becomes one more second and 0.2 s.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace

// Lies at the start of each object and must stay 64 bytes long (4 + 4 + 8 + 48), because the data
// is addressed at offset 64. The size field counts the data without this header.
struct CNamedMemory::Header {
  std::atomic<std::uint32_t> ready;
  std::atomic<std::int32_t> refs;
  std::uint64_t size;
  char pad[48];
};
static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && sizeof(std::atomic<std::int32_t>) == 4);

// Affects names built from now on. An object already open keeps the full name it was opened with,
// so its Close still removes the right one.
void SetSharedObjectPrefix(const std::string& prefix) {
  std::lock_guard<std::mutex> l(g_prefixMutex);
  g_prefixSet = true;
  g_prefix = CleanName(prefix);
}

std::string SharedObjectName(std::string_view name) {
  std::string prefix;
  {
    std::lock_guard<std::mutex> l(g_prefixMutex);
    if (g_prefixSet) {
      prefix = g_prefix;
    } else if (const char* env = std::getenv("PLOTMARK_SHM_PREFIX")) {
      prefix = CleanName(env);
    }
  }
  // For user 1000, prefix "t-" and name "a/b" this gives "/pm1000-t-a_b". The user number keeps
  // the objects of different users apart.
  return "/pm" + std::to_string(static_cast<unsigned long>(::geteuid())) + "-" + prefix + CleanName(name);
}

// Takes away the name alone: processes that have the object mapped go on sharing it, while the
// next open creates a new one.
void RemoveSharedObject(std::string_view name) { ::shm_unlink(SharedObjectName(name).c_str()); }

namespace {
using InitFn = void (*)(void*);
}

// Writes its outputs just on success. Both sides must ask for the same size, and init runs in the
// creating process alone.
static bool OpenShared(std::string_view name, std::size_t size, bool* created, InitFn init, void** headerOut,
                       std::size_t* mappedOut, std::string* sysName) {
  const std::string sys = SharedObjectName(name);
  const std::size_t total = 64 + size;
  // Another round is needed when the name vanishes between the two opens below; after 20 such
  // rounds the call gives up.
  for (int attempt = 0; attempt < 20; ++attempt) {
    // O_EXCL lets exactly one process become the creator, so the contents are set up once.
    int fd = ::shm_open(sys.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool isNew = fd >= 0;
    if (!isNew) {
      if (errno != EEXIST) return false;
      fd = ::shm_open(sys.c_str(), O_RDWR | O_CLOEXEC, 0);
      if (fd < 0) {
        if (errno == ENOENT) continue;  // removed meanwhile: create it
        return false;
      }
      struct stat st {};
      // Only our own, owner-only objects: another user's object could be read
      // or changed by that user.
      if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EACCES;
        return false;
      }
      // The creator may not have sized it yet.
      for (int i = 0; i < 200 && static_cast<std::size_t>(st.st_size) < total; ++i) {
        // Waits at most 200 times 5 ms, about a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (::fstat(fd, &st) != 0) break;
      }
      // Mapping more than the object holds would crash on the first access past its end, so an
      // unsized object or one of another size is refused.
      if (static_cast<std::size_t>(st.st_size) != total) {
        ::close(fd);
        errno = EINVAL;
        return false;
      }
    } else if (::ftruncate(fd, static_cast<off_t>(total)) != 0) {
      ::close(fd);
      ::shm_unlink(sys.c_str());
      return false;
    }
    void* map = ::mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED) {
      // Removed just by its creator; a name left behind would make others wait for an object that
      // never becomes ready.
      if (isNew) ::shm_unlink(sys.c_str());
      return false;
    }
    auto* h = static_cast<CNamedMemory::Header*>(map);
    if (isNew) {
      new (&h->ready) std::atomic<std::uint32_t>(0);
      new (&h->refs) std::atomic<std::int32_t>(1);
      h->size = size;
      if (init) init(static_cast<char*>(map) + 64);
      // Must come last. The release store pairs with the acquire load below, so whoever sees
      // kReady also sees the count, the size and what init wrote.
      h->ready.store(kReady, std::memory_order_release);
    } else {
      bool ready = false;
      // Waits up to 400 times 5 ms, about two seconds, so a creator that died halfway leads to
      // EINVAL and not to an endless wait.
      for (int i = 0; i < 400 && !(ready = h->ready.load(std::memory_order_acquire) == kReady); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (!ready || h->size != size) {
        ::munmap(map, total);
        errno = EINVAL;
        return false;
      }
      // Counted after the ready check, because the creator sets the count to 1 and would overwrite
      // an earlier increment.
      h->refs.fetch_add(1);
    }
    if (created) *created = isNew;
    *headerOut = map;
    *mappedOut = total;
    *sysName = sys;
    return true;
  }
  return false;
}

bool CNamedMemory::Open(std::string_view name, std::size_t size, bool* created) {
  return OpenWith(name, size, created, nullptr);
}

bool CNamedMemory::OpenWith(std::string_view name, std::size_t size, bool* created, void (*init)(void*)) {
  // Drops an object opened before; if the new open fails, this one stays closed.
  Close();
  void* map = nullptr;
  if (!OpenShared(name, size, created, init, &map, &mapped_, &name_)) return false;
  header_ = static_cast<Header*>(map);
  data_ = static_cast<char*>(map) + 64;
  size_ = size;
  return true;
}

// fetch_sub returns the count before the drop, so 1 means no other user is left. The count lies in
// the mapping and must be changed before the unmapping. A second call does nothing.
void CNamedMemory::Close() {
  if (!header_) return;
  // The last one out removes the name.
  if (header_->refs.fetch_sub(1) == 1) ::shm_unlink(name_.c_str());
  ::munmap(header_, mapped_);
  header_ = nullptr;
  data_ = nullptr;
  size_ = 0;
  mapped_ = 0;
  std::string().swap(name_);
}

// ---- mutex ----

namespace {

// By default a pthread mutex serves one process; the shared attribute lifts that. With the robust
// one the next locker gets EOWNERDEAD when the owner died, where it would otherwise wait forever.
void InitRobustMutex(pthread_mutex_t* m, bool recursive) {
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  pthread_mutexattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&a, PTHREAD_MUTEX_ROBUST);
  if (recursive) pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m, &a);
  pthread_mutexattr_destroy(&a);
}

// Locks, taking over a mutex whose owner died.
int LockRobust(pthread_mutex_t* m, const timespec* deadline) {
  int rc = deadline ? pthread_mutex_timedlock(m, deadline) : pthread_mutex_lock(m);
  // Without the consistent call the mutex would become unusable for everyone at the next unlock.
  // The caller is not told of the takeover.
  if (rc == EOWNERDEAD) {
    pthread_mutex_consistent(m);
    rc = 0;
  }
  return rc;
}

// Lies in shared memory, and its state is read and changed with the mutex held. The pulse count
// lets a waiter notice a pulse, which leaves signalled at 0.
struct SharedEvent {
  pthread_mutex_t mutex;
  pthread_cond_t cond;
  std::int32_t manualReset;
  std::int32_t signalled;
  std::uint64_t pulses;
};

}  // namespace

bool CNamedMutex::Open(std::string_view name) {
  // The mutex is recursive: the thread that holds it may lock again and must unlock as many times.
  return memory_.OpenWith(name, sizeof(pthread_mutex_t), nullptr,
                          [](void* p) { InitRobustMutex(static_cast<pthread_mutex_t*>(p), true); });
}

void CNamedMutex::Close() { memory_.Close(); }

bool CNamedMutex::Lock(std::uint32_t timeoutMs) {
  if (!memory_.IsOpen()) return false;
  auto* m = static_cast<pthread_mutex_t*>(memory_.Data());
  if (timeoutMs == kInfinite) return LockRobust(m, nullptr) == 0;
  // pthread_mutex_timedlock measures by the real-time clock. A timeout of 0 still takes a free
  // mutex.
  timespec deadline = Deadline(CLOCK_REALTIME, timeoutMs);
  return LockRobust(m, &deadline) == 0;
}

void CNamedMutex::Unlock() {
  if (memory_.IsOpen()) pthread_mutex_unlock(static_cast<pthread_mutex_t*>(memory_.Data()));
}

// ---- event ----

namespace {
// The init callback is a plain function pointer and cannot capture, so Open passes its arguments
// through these. Being per thread, they do not mix when two threads open events at once.
thread_local bool t_eventManual = false;
thread_local bool t_eventSet = false;
}  // namespace

// The two flags count just when this call creates the event; one that already exists keeps the
// kind and state it has.
bool CNamedEvent::Open(std::string_view name, bool manualReset, bool initiallySet) {
  t_eventManual = manualReset;
  t_eventSet = initiallySet;
  return memory_.OpenWith(name, sizeof(SharedEvent), nullptr, [](void* p) {
    auto* e = static_cast<SharedEvent*>(p);
    InitRobustMutex(&e->mutex, false);
    pthread_condattr_t a;
    pthread_condattr_init(&a);
    pthread_condattr_setpshared(&a, PTHREAD_PROCESS_SHARED);
    // Must match the clock of the deadlines in Wait and WaitPulse.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    pthread_cond_init(&e->cond, &a);
    pthread_condattr_destroy(&a);
    e->manualReset = t_eventManual ? 1 : 0;
    e->signalled = t_eventSet ? 1 : 0;
    e->pulses = 0;
  });
}

void CNamedEvent::Close() { memory_.Close(); }

void CNamedEvent::Set() {
  if (!memory_.IsOpen()) return;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return;
  e->signalled = 1;
  // Wakes each waiter also for an auto-reset event: the first to get the mutex clears the signal,
  // and the others find it gone and wait on.
  pthread_cond_broadcast(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

void CNamedEvent::Reset() {
  if (!memory_.IsOpen()) return;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return;
  e->signalled = 0;
  pthread_mutex_unlock(&e->mutex);
}

void CNamedEvent::Pulse() {
  if (!memory_.IsOpen()) return;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return;
  // A waiter that noted 4 finds 5 and leaves, whatever the kind of event. Whoever starts waiting
  // later notes 5 and stays.
  ++e->pulses;
  e->signalled = 0;
  pthread_cond_broadcast(&e->cond);
  pthread_mutex_unlock(&e->mutex);
}

CNamedEvent::WaitResult CNamedEvent::Wait(std::uint32_t timeoutMs) {
  if (!memory_.IsOpen()) return WaitResult::Failed;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return WaitResult::Failed;
  // Noted under the mutex, which the wait gives up in one step with going to sleep, so no pulse in
  // between is missed.
  const std::uint64_t pulses = e->pulses;
  const bool forever = timeoutMs == 0xFFFFFFFFu;
  const timespec deadline = Deadline(CLOCK_MONOTONIC, forever ? 0 : timeoutMs);
  WaitResult result = WaitResult::TimedOut;
  for (;;) {
    if (e->signalled) {
      // An auto-reset event lets one waiter through for each signal.
      if (!e->manualReset) e->signalled = 0;
      result = WaitResult::Signalled;
      break;
    }
    if (e->pulses != pulses) {
      result = WaitResult::Signalled;
      break;
    }
    int rc = forever ? pthread_cond_wait(&e->cond, &e->mutex) : pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
    if (rc == EOWNERDEAD) {
      // The wait returned with the mutex of a dead owner. It is held now, so it is marked usable
      // and the state is checked again.
      pthread_mutex_consistent(&e->mutex);
    } else if (rc == ETIMEDOUT) {
      // A signal may arrive between the timeout and getting the mutex back, so the state decides
      // and not the return code.
      result = (e->signalled || e->pulses != pulses) ? WaitResult::Signalled : WaitResult::TimedOut;
      if (result == WaitResult::Signalled && e->signalled && !e->manualReset) e->signalled = 0;
      break;
    } else if (rc != 0) {
      result = WaitResult::Failed;
      break;
    }
  }
  pthread_mutex_unlock(&e->mutex);
  return result;
}

std::uint64_t CNamedEvent::PulseCount() {
  if (!memory_.IsOpen()) return 0;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return 0;
  std::uint64_t n = e->pulses;
  pthread_mutex_unlock(&e->mutex);
  return n;
}

// Compares with the caller's count, not one taken on entry, so pulses between two calls are not
// lost: with 3 seen and 5 counted it returns at once and stores 5. Set does not end this wait, and
// there is no value for waiting forever.
CNamedEvent::WaitResult CNamedEvent::WaitPulse(std::uint64_t* seen, std::uint32_t timeoutMs) {
  if (!memory_.IsOpen() || !seen) return WaitResult::Failed;
  auto* e = static_cast<SharedEvent*>(memory_.Data());
  if (LockRobust(&e->mutex, nullptr) != 0) return WaitResult::Failed;
  const timespec deadline = Deadline(CLOCK_MONOTONIC, timeoutMs);
  WaitResult result = WaitResult::Signalled;
  while (e->pulses == *seen) {
    int rc = pthread_cond_timedwait(&e->cond, &e->mutex, &deadline);
    if (rc == EOWNERDEAD) {
      pthread_mutex_consistent(&e->mutex);
    } else if (rc == ETIMEDOUT) {
      if (e->pulses == *seen) result = WaitResult::TimedOut;
      break;
    } else if (rc != 0) {
      result = WaitResult::Failed;
      break;
    }
  }
  *seen = e->pulses;
  pthread_mutex_unlock(&e->mutex);
  return result;
}

}  // namespace platform
