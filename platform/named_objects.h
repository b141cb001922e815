// Named objects shared between processes: memory, mutexes and events.
//
// Each lives in a POSIX shared memory object whose name carries the user id
// and an optional prefix ("/pm<uid>-<prefix><name>"), so that no other local
// user can open, read or plant one: objects are created owner-only (mode
// 0600) and an existing object that belongs to someone else, or that others
// may open, is refused. The prefix comes from SetSharedObjectPrefix or the
// environment variable PLOTMARK_SHM_PREFIX (tests give each run its own).
//
// An object lives while any process holds it open: the last close removes its
// name. Mutexes are recursive and owned by the locking thread (as the device's
// named mutexes are); a mutex whose owner died is taken over. Events are
// manual-reset or auto-reset; Pulse releases the threads waiting at that
// moment and leaves the event clear.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

void SetSharedObjectPrefix(const std::string& prefix);
// The system name of a shared object of that name.
std::string SharedObjectName(std::string_view name);
// Removes the system name of a shared object (for tests that start over).
void RemoveSharedObject(std::string_view name);

// A named block of memory, zeroed when first created.
class CNamedMemory {
 public:
  CNamedMemory() = default;
  ~CNamedMemory() { Close(); }
  CNamedMemory(const CNamedMemory&) = delete;
  CNamedMemory& operator=(const CNamedMemory&) = delete;

  // Creates or opens the block. An existing block must have the same size.
  // *created tells whether this call created it. False on failure.
  bool Open(std::string_view name, std::size_t size, bool* created = nullptr);
  // As Open; init prepares the data of a block this call creates before any
  // other process can use it.
  bool OpenWith(std::string_view name, std::size_t size, bool* created, void (*init)(void*));
  void Close();
  bool IsOpen() const { return data_ != nullptr; }
  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }

 struct Header;

 private:
  Header* header_ = nullptr;
  void* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
  std::string name_;
};

// A named recursive mutex.
class CNamedMutex {
 public:
  CNamedMutex() = default;
  ~CNamedMutex() { Close(); }
  CNamedMutex(const CNamedMutex&) = delete;
  CNamedMutex& operator=(const CNamedMutex&) = delete;

  bool Open(std::string_view name);
  void Close();
  bool IsOpen() const { return memory_.IsOpen(); }
  // Waits up to timeoutMs (kInfinite: without limit); false on a time-out or
  // a failure.
  bool Lock(std::uint32_t timeoutMs = kInfinite);
  void Unlock();

  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

 private:
  CNamedMemory memory_;
};

// A named event.
class CNamedEvent {
 public:
  CNamedEvent() = default;
  ~CNamedEvent() { Close(); }
  CNamedEvent(const CNamedEvent&) = delete;
  CNamedEvent& operator=(const CNamedEvent&) = delete;

  // manualReset and initiallySet count only when this call creates the event.
  bool Open(std::string_view name, bool manualReset, bool initiallySet = false);
  void Close();
  bool IsOpen() const { return memory_.IsOpen(); }
  void Set();
  void Reset();
  void Pulse();
  enum class WaitResult { Signalled, TimedOut, Failed };
  WaitResult Wait(std::uint32_t timeoutMs);
  // Pulses counted since the event was created.
  std::uint64_t PulseCount();
  // Waits for a pulse after the one *seen counts (at once when one came
  // meanwhile, so a pulse sent while the caller was busy is not lost) and
  // stores the new count in *seen.
  WaitResult WaitPulse(std::uint64_t* seen, std::uint32_t timeoutMs);

 private:
  CNamedMemory memory_;
};

}  // namespace platform
