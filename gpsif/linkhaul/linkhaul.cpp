// The serial-port library: the shared port table, the read, callback and
// write threads and the exports.
#include "gpsif/linkhaul/linkhaul.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "platform/named_objects.h"
#include "platform/thread.h"

namespace {

constexpr const char16_t* kCaption = u"linkhaul.dll";

#pragma pack(push, 1)
struct PortRecord {
  std::uint8_t inUse;
  std::uint8_t reserved1[3];
  std::int32_t portHandle;  // the opening process's id while open; -1 when none
  char16_t portName[20];
  DCB dcb;
  COMMTIMEOUTS timeouts;
  std::uint32_t lastError;
  std::uint8_t overRunMessage;
  std::uint8_t processingPaused;
  std::uint8_t reserved2[2];
  std::uint32_t commEvents;
  std::uint32_t bytesBuffered;
  std::uint32_t triggersBuffered;
  std::int32_t readThread;
  std::uint8_t stopReading;
  std::uint8_t readingEnabled;
  std::uint8_t reserved3[2];
  std::uint32_t readBufferSize;
  std::uint32_t readFill;
  std::uint32_t deliveryLength;
  std::int32_t deliveryMode;
  std::uint32_t blockSize;
  std::uint8_t secondaryEnabled;
  std::uint8_t trigger;
  std::uint8_t secondaryTrigger;
  std::uint8_t reserved4;
  std::int32_t writeThread;
  std::uint8_t stopWriting;
  std::uint8_t writingEnabled;
  std::uint8_t reserved5[2];
  std::uint32_t writeBufferSize;
  std::uint32_t writeFill;
  std::uint8_t purgeRequest;
  // Hand-over of one delivery to the callback threads: set by the read thread
  // when the callback buffer holds a delivery nobody has taken yet.
  std::uint8_t deliveryPending;
  // Callback threads running, in all processes.
  std::uint8_t callbackThreads;
  std::uint8_t reserved6;
};
struct PortTable {
  std::int32_t claimed;
  PortRecord ports[kLinkhaulMaxPorts];
};
#pragma pack(pop)
static_assert(sizeof(DCB) == 28 && sizeof(COMMTIMEOUTS) == 20);
static_assert(sizeof(PortRecord) == 168);
static_assert(sizeof(PortTable) == 844);

template <class T>
T LoadShared(const T& field) {
  return __atomic_load_n(&field, __ATOMIC_SEQ_CST);
}
template <class T>
void StoreShared(T& field, T value) {
  __atomic_store_n(&field, value, __ATOMIC_SEQ_CST);
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Polls until done() or the time is up; true when done.
template <class F>
bool WaitFor(int totalMs, int stepMs, F done) {
  for (int waited = 0;; waited += stepMs) {
    if (done()) return true;
    if (waited >= totalMs) return false;
    SleepMs(stepMs);
  }
}

// One of a port's threads in this process. Each start is a new generation,
// set by the starter before the thread runs; a stop withdraws it. A thread
// runs only while its generation is the current one, so a thread that starts
// after its stop was asked ends at once. A thread that has not begun to run
// when it is stopped is cancelled outright: it will touch nothing when it
// does run, so nobody waits for it, and it is joined once it has ended.
struct PortThread {
  enum : int { kWaiting, kRunning, kCancelled };
  struct Run {
    std::atomic<int> state{kWaiting};
    std::atomic<bool> finished{false};
  };
  std::thread thread;
  std::shared_ptr<Run> run;
  std::atomic<std::uint32_t> generation{0};
  // Cancelled before they ran; joined once they have ended.
  std::vector<std::pair<std::thread, std::shared_ptr<Run>>> cancelled;

  template <class F>
  bool Start(F body) {
    JoinCancelled();
    const std::uint32_t g = generation.fetch_add(1) + 1;
    auto r = std::make_shared<Run>();
    if (!platform::StartThread(thread, [r, g, body] {
          int waiting = kWaiting;
          if (r->state.compare_exchange_strong(waiting, kRunning)) body(g);
          r->finished = true;
        }))
      return false;
    run = std::move(r);
    return true;
  }
  void Withdraw() { generation.fetch_add(1); }
  // The thread of the last start has ended.
  bool Ended() const { return run && run->finished.load(); }
  bool Current(std::uint32_t g) const { return generation.load() == g; }
  // Ends this process's use of the thread, waiting at most ms for one that
  // runs; false while it still runs (it stays for a later call).
  bool Reap(int ms) {
    JoinCancelled();
    if (!thread.joinable()) return true;
    int waiting = kWaiting;
    if (run->state.compare_exchange_strong(waiting, kCancelled)) {
      cancelled.emplace_back(std::move(thread), std::move(run));
      return true;
    }
    // Called from the thread's own body (a callback that clears itself) it
    // cannot be joined; it ends on its own, and the next start joins it.
    if (thread.get_id() == std::this_thread::get_id()) return true;
    if (!WaitFor(ms, 5, [&] { return run->finished.load(); })) return false;
    thread.join();
    run.reset();
    return true;
  }
  void JoinCancelled(bool wait = false) {
    for (auto it = cancelled.begin(); it != cancelled.end();) {
      if (wait) WaitFor(1000000, 5, [&] { return it->second->finished.load(); });
      if (!it->second->finished.load()) {
        ++it;
        continue;
      }
      it->first.join();
      it = cancelled.erase(it);
    }
    // Nothing of it stays on the heap once the library is unloaded.
    if (cancelled.empty()) decltype(cancelled)().swap(cancelled);
  }
};

// How long a port's new thread is given to begin and say that it runs. At
// the highest priority it begins at once, but a busy host (one where that
// priority is not granted, or where other such threads run) can keep a new
// thread waiting for its turn well past 50 ms; an open that gave up on it
// that soon would fail for nothing. One that begins later still ends as it
// begins.
constexpr int kThreadStartWaitMs = 5000;

// Waits, polling every stepMs, until the thread just started says that it
// runs (`running`) or ends without saying so; true when it runs.
template <class F>
bool AwaitThreadStart(const PortThread& thread, int stepMs, F running) {
  WaitFor(kThreadStartWaitMs, stepMs, [&] { return running() || thread.Ended(); });
  return running();
}

struct PortLocal {
  HANDLE port = INVALID_HANDLE_VALUE;
  // Ports closed while one of their threads had not ended yet: closed once
  // no thread of the port runs.
  std::vector<HANDLE> portsToClose;
  std::atomic<LNKH_CALLBACK> callback{nullptr};
  std::atomic<bool> callbackPaused{false};
  std::atomic<bool> callbackRunning{false};
  std::atomic<bool> direct{false};
  PortThread readThread;
  PortThread writeThread;
  PortThread callbackThread;
  // This process's views of the write buffer and lock (for lnkhWrite).
  std::mutex writeObjectsMutex;
  platform::CNamedMemory writeBuffer;
  platform::CNamedMutex writeLock;
};

struct ProcessState {
  std::mutex attachMutex;
  int attachCount = 0;
  platform::CNamedMemory memory;
  platform::CNamedMutex tableLock;
  PortTable* table = nullptr;
  PortLocal ports[kLinkhaulMaxPorts];
  // The activity log.
  CRITICAL_SECTION logLock;
  bool logOpen = false;
  HANDLE logFile = INVALID_HANDLE_VALUE;
  ProcessState() { InitializeCriticalSection(&logLock); }
};

ProcessState& P() {
  // In static storage and never destroyed: nothing of it stays on the heap
  // once the library is unloaded, and no destructor runs under live threads.
  alignas(ProcessState) static unsigned char storage[sizeof(ProcessState)];
  static ProcessState* p = new (storage) ProcessState;
  return *p;
}

PortRecord* Rec(int h) {
  PortTable* t = P().table;
  if (!t || !gpsif::ValidIndex(h, kLinkhaulMaxPorts)) return nullptr;
  return &t->ports[h];
}

void Message(const char16_t* text, const char16_t* caption = kCaption) {
  gpsif::ShowLibraryMessage(caption, CString(text));
}

std::string ObjectName(const char* base, int h) { return base + std::to_string(h); }

// Joins the port's threads that have ended and closes a port left to close
// once none runs; true when no thread of the port remains.
bool ReapThreads(PortLocal& local, int ms = 0) {
  const bool read = local.readThread.Reap(ms);
  const bool write = local.writeThread.Reap(ms);
  const bool callback = local.callbackThread.Reap(ms);
  const bool none = read && write && callback;
  if (none) {
    for (HANDLE port : local.portsToClose) CloseCommDevice(port);
    std::vector<HANDLE>().swap(local.portsToClose);
  }
  return none;
}

DWORD StoreError(PortRecord& r, DWORD error) {
  r.lastError = error;
  return error;
}

// ---- activity log ----

void LogDelivery(const unsigned char* bytes, DWORD n) {
  ProcessState& p = P();
  EnterCriticalSection(&p.logLock);
  if (p.logOpen) {
    char line[1024];
    int len = std::snprintf(line, sizeof line, "%ld ", static_cast<long>(::GetTickCount()));
    DWORD keep = std::min<DWORD>(n, 999);
    for (DWORD i = 0; i < keep && len < static_cast<int>(sizeof line) - 3; ++i) {
      char c = static_cast<char>(bytes[i]);
      line[len++] = (c == '\r' || c == '\n') ? '~' : c;
    }
    line[len++] = '\r';
    line[len++] = '\n';
    SetFilePointer(p.logFile, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(p.logFile, line, static_cast<DWORD>(len), &written, nullptr);
  }
  LeaveCriticalSection(&p.logLock);
}

// ---- read thread ----

struct ReadObjects {
  platform::CNamedMemory readBuffer;
  platform::CNamedMemory callbackBuffer;
  platform::CNamedEvent callbackEvent;
  bool Open(int h, std::uint32_t size, bool report) {
    if (!readBuffer.Open(ObjectName("lnkhReadBuf", h), size)) {
      if (report) Message(u"Error: Could not create read buffer.");
      return false;
    }
    if (!callbackBuffer.Open(ObjectName("lnkhCallbackBuf", h), size)) {
      if (report) Message(u"Error: Could not create callback buffer.");
      return false;
    }
    if (!callbackEvent.Open(ObjectName("lnkhCallbackEvent", h), true, false)) {
      if (report) Message(u"Error: Could not create callback event.");
      return false;
    }
    return true;
  }
};

class Reader {
 public:
  Reader(int h, PortRecord& r, ReadObjects& o) : h_(h), r_(r), o_(o) {
    buf_ = static_cast<unsigned char*>(o.readBuffer.Data());
    size_ = static_cast<std::uint32_t>(o.readBuffer.Size());
  }

  // Cuts the n bytes that arrived at the fill position into deliveries.
  void Process(std::uint32_t n) {
    LogDelivery(buf_ + (r_.deliveryMode == kLnkhRawMode ? 0 : r_.readFill), n);
    if (LoadShared(r_.processingPaused)) {
      r_.readFill = 0;
      return;
    }
    if (r_.deliveryMode == kLnkhRawMode) {
      Deliver(buf_, n);
      r_.readFill = 0;
      return;
    }
    r_.readFill += n;
    if (r_.deliveryMode == kLnkhBlockMode) {
      if (r_.readFill >= r_.blockSize) {
        Deliver(buf_, r_.readFill);
        r_.readFill = 0;
      }
      return;
    }
    for (;;) {
      if (DeliverThrough(r_.trigger)) continue;
      if (r_.secondaryEnabled && DeliverThrough(r_.secondaryTrigger)) continue;
      break;
    }
    if (r_.readFill >= size_) {
      r_.readFill = 0;
      if (LoadShared(r_.overRunMessage)) Message(u"Error: buffer overrun.");
    }
  }

 private:
  bool DeliverThrough(unsigned char c) {
    auto* at = static_cast<unsigned char*>(std::memchr(buf_, c, r_.readFill));
    if (!at) return false;
    std::uint32_t len = static_cast<std::uint32_t>(at - buf_) + 1;
    Deliver(buf_, len);
    std::memmove(buf_, buf_ + len, r_.readFill - len);
    r_.readFill -= len;
    return true;
  }

  void Deliver(const unsigned char* bytes, std::uint32_t n) {
    PortLocal& local = P().ports[h_];
    auto* cb = static_cast<unsigned char*>(o_.callbackBuffer.Data());
    n = std::min<std::uint32_t>(n, static_cast<std::uint32_t>(o_.callbackBuffer.Size()));
    if (local.direct.load()) {
      LNKH_CALLBACK f = local.callback.load();
      if (!f || local.callbackPaused.load()) {
        SleepMs(5);
        return;
      }
      std::memcpy(cb, bytes, n);
      r_.deliveryLength = n;
      f(h_, cb, n);
      return;
    }
    // Nobody to take it: the delivery is dropped, as a pulse nobody waits for.
    if (LoadShared(r_.callbackThreads) == 0) return;
    // The callback buffer holds one delivery: wait until the callback thread
    // has taken the last one before rewriting it.
    WaitFor(1000, 1, [&] { return !LoadShared(r_.deliveryPending) || LoadShared(r_.callbackThreads) == 0; });
    std::memcpy(cb, bytes, n);
    r_.deliveryLength = n;
    StoreShared<std::uint8_t>(r_.deliveryPending, 1);
    o_.callbackEvent.Set();
  }

  int h_;
  PortRecord& r_;
  ReadObjects& o_;
  unsigned char* buf_;
  std::uint32_t size_;
};

void ReadThread(int h, std::uint32_t generation) {
  PortRecord& r = *Rec(h);
  PortLocal& local = P().ports[h];
  // The stop request was cleared by the starter: one made since stands.
  auto wanted = [&] {
    return local.readThread.Current(generation) && !LoadShared(r.stopReading) && LoadShared(r.portHandle) != -1;
  };
  if (!wanted()) return;
  HANDLE port = local.port;
  ReadObjects objects;
  if (!objects.Open(h, r.readBufferSize, true)) return;
  r.readFill = 0;
  StoreShared<std::uint8_t>(r.readingEnabled, 1);
  SetCommMask(port, EV_RXCHAR);
  Reader reader(h, r, objects);
  auto* buf = static_cast<unsigned char*>(objects.readBuffer.Data());
  // The buffer keeps the size it was made with, whatever the settings say later.
  const std::uint32_t size = static_cast<std::uint32_t>(objects.readBuffer.Size());
  while (wanted()) {
    DWORD got = 0;
    BOOL ok;
    if (r.deliveryMode == kLnkhRawMode) {
      ok = ReadComm(port, buf, size, &got);
    } else {
      DWORD events = 0;
      if (!WaitCommEvent(port, &events, nullptr)) {
        StoreError(r, GetLastError());
        break;
      }
      ++r.commEvents;
      if (!wanted()) break;
      if (r.readFill >= size) r.readFill = 0;
      ok = ReadComm(port, buf + r.readFill, size - r.readFill, &got);
    }
    if (!ok) {
      StoreError(r, GetLastError());
      break;
    }
    if (got == 0) {
      SleepMs(5);
      continue;
    }
    reader.Process(got);
  }
  StoreShared<std::uint8_t>(r.readingEnabled, 0);
}

// ---- callback thread ----

void CallbackThread(int h, std::uint32_t generation) {
  PortRecord& r = *Rec(h);
  PortLocal& local = P().ports[h];
  if (!local.callbackThread.Current(generation)) return;
  ReadObjects objects;
  bool ok = objects.Open(h, r.readBufferSize, false);
  std::vector<unsigned char> delivery(ok ? objects.callbackBuffer.Size() : 0);
  __atomic_add_fetch(&r.callbackThreads, 1, __ATOMIC_SEQ_CST);
  local.callbackRunning = true;
  while (ok && LoadShared(r.readingEnabled) && local.callback.load() && local.callbackThread.Current(generation)) {
    auto w = objects.callbackEvent.Wait(200);
    if (w == platform::CNamedEvent::WaitResult::Failed) break;
    objects.callbackEvent.Reset();
    if (!LoadShared(r.deliveryPending)) continue;
    std::uint32_t n = std::min<std::uint32_t>(r.deliveryLength, static_cast<std::uint32_t>(delivery.size()));
    std::memcpy(delivery.data(), objects.callbackBuffer.Data(), n);
    StoreShared<std::uint8_t>(r.deliveryPending, 0);
    if (local.callbackPaused.load()) {
      SleepMs(5);
      continue;
    }
    if (LNKH_CALLBACK f = local.callback.load()) f(h, delivery.data(), n);
  }
  __atomic_sub_fetch(&r.callbackThreads, 1, __ATOMIC_SEQ_CST);
  local.callbackRunning = false;
}

// ---- write thread ----

bool OpenWriteObjects(int h, PortRecord& r, platform::CNamedMemory& buffer, platform::CNamedMutex& lock,
                      bool report) {
  if (!buffer.IsOpen() && !buffer.Open(ObjectName("lnkhWriteBuf", h), std::max<std::uint32_t>(r.writeBufferSize, 1))) {
    if (report) Message(u"Error: Could not create write buffer.");
    return false;
  }
  if (!lock.IsOpen() && !lock.Open(ObjectName("lnkhWriteBufMutex", h))) {
    if (report) Message(u"Error: Could not create write mutex.");
    return false;
  }
  return true;
}

void WriteThread(int h, std::uint32_t generation) {
  PortRecord& r = *Rec(h);
  PortLocal& local = P().ports[h];
  // The stop request was cleared by the starter: one made since stands.
  auto wanted = [&] {
    return local.writeThread.Current(generation) && !LoadShared(r.stopWriting) && LoadShared(r.portHandle) != -1;
  };
  if (!wanted()) return;
  HANDLE port = local.port;
  StoreShared<std::uint32_t>(r.writeFill, 0);
  platform::CNamedMemory buffer;
  platform::CNamedMutex lock;
  if (!OpenWriteObjects(h, r, buffer, lock, true)) return;
  StoreShared<std::uint8_t>(r.writingEnabled, 1);
  while (wanted()) {
    if (!lock.Lock()) break;
    bool pause = true;
    if (r.purgeRequest) {
      PurgeComm(port, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
      ClearCommError(port, nullptr, nullptr);
      StoreShared<std::uint32_t>(r.writeFill, 0);
      r.purgeRequest = 0;
      pause = false;
    } else if (LoadShared(r.writeFill) > buffer.Size()) {
      r.purgeRequest = 1;  // a fill the buffer cannot hold: start over
      pause = false;
    } else if (std::uint32_t fill = LoadShared(r.writeFill)) {
      DWORD written = 0;
      if (WriteComm(port, buffer.Data(), fill, &written) && written == fill) {
        StoreShared<std::uint32_t>(r.writeFill, 0);
      } else {
        r.purgeRequest = 1;
        pause = false;
      }
    }
    lock.Unlock();
    if (pause) SleepMs(5);
  }
  lock.Lock();
  buffer.Close();
  lock.Unlock();
  lock.Close();
  StoreShared<std::uint8_t>(r.writingEnabled, 0);
}

// "COM" and the port number, from a port name.
std::u16string PortKey(const char16_t* name) {
  std::u16string s(name ? name : u"");
  auto at = s.find(u"COM");
  if (at == std::u16string::npos) return std::u16string();
  std::u16string key = s.substr(at, 4);
  if (s.size() > at + 4 && s[at + 4] >= u'0' && s[at + 4] <= u'9') key += s[at + 4];
  return key;
}

void StopReadThread(int h, PortRecord& r) {
  StoreShared<std::uint8_t>(r.stopReading, 1);
  P().ports[h].readThread.Withdraw();
  HANDLE port = P().ports[h].port;
  if (port != INVALID_HANDLE_VALUE) SetCommMask(port, EV_RXCHAR);  // wakes a waiting read
}

bool Attach() {
  ProcessState& p = P();
  std::lock_guard<std::mutex> l(p.attachMutex);
  if (p.attachCount++ > 0) return true;
  if (p.memory.Open("lnkhSharedMem", sizeof(PortTable)) && p.tableLock.Open("lnkhGlobalDataMutex")) {
    p.table = static_cast<PortTable*>(p.memory.Data());
    return true;
  }
  p.memory.Close();
  p.attachCount = 0;
  return false;
}

void Detach() {
  ProcessState& p = P();
  {
    std::lock_guard<std::mutex> l(p.attachMutex);
    if (p.attachCount == 0 || --p.attachCount > 0) return;
  }
  // Threads of this process must not outlive the library.
  for (int h = 0; h < kLinkhaulMaxPorts; ++h) {
    PortLocal& local = p.ports[h];
    if (local.port != INVALID_HANDLE_VALUE || local.readThread.thread.joinable() ||
        local.writeThread.thread.joinable() || local.callbackThread.thread.joinable())
      lnkhClosePort(h);
    local.callback = nullptr;
    local.readThread.Withdraw();
    local.writeThread.Withdraw();
    local.callbackThread.Withdraw();
    // Their code goes with the library: every thread ends before it goes
    // (one held at its start ends as it starts, so these waits end too).
    platform::faults::ReleaseLateStarts();
    while (!ReapThreads(local, 1000)) {
    }
    for (PortThread* t : {&local.readThread, &local.writeThread, &local.callbackThread}) {
      t->JoinCancelled(true);
      if (t->thread.joinable()) t->thread.join();
      t->run.reset();
    }
    std::lock_guard<std::mutex> l(local.writeObjectsMutex);
    local.writeBuffer.Close();
    local.writeLock.Close();
  }
  lnkhCloseLogFile();
  p.table = nullptr;
  p.tableLock.Close();
  p.memory.Close();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) return Attach() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}

int lnkhCreateHandle() {
  ProcessState& p = P();
  if (!p.table || !p.tableLock.Lock()) return -1;
  PortTable& t = *p.table;
  int count = std::clamp(t.claimed, 0, kLinkhaulMaxPorts);
  int h = -1;
  for (int i = 0; i < count && h < 0; ++i)
    if (!t.ports[i].inUse) h = i;
  if (h < 0 && count < kLinkhaulMaxPorts) {
    h = count;
    t.claimed = count + 1;
  }
  if (h < 0) {
    p.tableLock.Unlock();
    Message(u"Error: Maximum CommPorts Exceeded.", u"Linkhaul.dll");
    return -1;
  }
  PortRecord& r = t.ports[h];
  r.portHandle = -1;
  r.inUse = 1;
  p.ports[h].direct = false;
  p.tableLock.Unlock();
  return h;
}

void lnkhFreeHandle(int h) {
  PortRecord* r = Rec(h);
  if (!r) return;
  lnkhClosePort(h);
  if (P().tableLock.Lock()) {
    r->inUse = 0;
    P().tableLock.Unlock();
  }
}

DWORD lnkhOpenPort(int h, const char16_t* name) {
  PortRecord* r = Rec(h);
  if (!r) return ERROR_INVALID_HANDLE;
  if (!name) return StoreError(*r, ERROR_INVALID_PARAMETER);
  std::memset(r->portName, 0, sizeof r->portName);
  for (int i = 0; i < 19 && name[i]; ++i) r->portName[i] = name[i];
  PortLocal& local = P().ports[h];
  if (local.port != INVALID_HANDLE_VALUE) CloseCommDevice(local.port);
  local.port = OpenCommDevice(r->portName);
  if (local.port == INVALID_HANDLE_VALUE) {
    r->portHandle = -1;
    return StoreError(*r, GetLastError());
  }
  r->portHandle = static_cast<std::int32_t>(::getpid());
  return 0;
}

DWORD lnkhReOpenPort(int h) {
  PortRecord* r = Rec(h);
  if (!r) return ERROR_INVALID_HANDLE;
  char16_t name[20];
  std::memcpy(name, r->portName, sizeof name);
  name[19] = 0;
  if (DWORD e = lnkhOpenPort(h, name)) return e;
  COMMTIMEOUTS t = r->timeouts;
  DCB d = r->dcb;
  return lnkhUseSpecifiedSettings(h, &t, &d, r->readBufferSize, r->writeBufferSize);
}

void lnkhUseExistingOpenedCommPort(int h, HANDLE port, std::uint32_t readSize, std::uint32_t writeSize) {
  PortRecord* r = Rec(h);
  if (!r) return;
  std::memset(r->portName, 0, sizeof r->portName);
  P().ports[h].port = port;
  r->portHandle = port == INVALID_HANDLE_VALUE ? -1 : static_cast<std::int32_t>(::getpid());
  r->readBufferSize = readSize;
  r->writeBufferSize = writeSize;
}

DWORD lnkhUseStandardSettings(int h, std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                              std::uint8_t stopBits, std::uint32_t readSize, std::uint32_t writeSize) {
  PortRecord* r = Rec(h);
  if (!r) return ERROR_INVALID_HANDLE;
  r->readBufferSize = readSize;
  r->writeBufferSize = writeSize;
  HANDLE port = P().ports[h].port;
  COMMTIMEOUTS t{MAXDWORD, MAXDWORD, 5, 10, 1000};
  if (!SetCommTimeouts(port, &t)) return StoreError(*r, GetLastError());
  r->timeouts = t;
  DCB d{};
  d.DCBlength = 28;
  if (!GetCommState(port, &d)) return StoreError(*r, GetLastError());
  d.BaudRate = baud;
  d.ByteSize = byteSize;
  d.Parity = parity;
  d.StopBits = stopBits;
  d.fParity = parity != 0;
  d.fBinary = 1;
  d.fAbortOnError = 0;
  d.fNull = 0;
  d.fOutxCtsFlow = 0;
  d.fOutxDsrFlow = 0;
  d.fDsrSensitivity = 0;
  d.fDtrControl = DTR_CONTROL_ENABLE;
  d.fRtsControl = RTS_CONTROL_ENABLE;
  d.fOutX = 0;
  d.fInX = 0;
  d.EvtChar = static_cast<char>(r->trigger);
  if (!SetCommState(port, &d)) return StoreError(*r, GetLastError());
  r->dcb = d;
  return 0;
}

DWORD lnkhUseSpecifiedSettings(int h, COMMTIMEOUTS* timeouts, DCB* dcb, std::uint32_t readSize,
                               std::uint32_t writeSize) {
  PortRecord* r = Rec(h);
  if (!r) return ERROR_INVALID_HANDLE;
  if (!timeouts || !dcb) return StoreError(*r, ERROR_INVALID_PARAMETER);
  r->readBufferSize = readSize;
  r->writeBufferSize = writeSize;
  HANDLE port = P().ports[h].port;
  r->timeouts = *timeouts;
  if (!SetCommTimeouts(port, timeouts)) return StoreError(*r, GetLastError());
  DCB d = *dcb;
  d.DCBlength = 28;
  d.EvtChar = static_cast<char>(r->trigger);
  r->dcb = d;
  if (!SetCommState(port, &d)) return StoreError(*r, GetLastError());
  return 0;
}

void lnkhClosePort(int h) {
  PortRecord* r = Rec(h);
  if (!r) return;
  PortLocal& local = P().ports[h];
  local.callback = nullptr;
  // The threads of this process use the port: it closes once they have
  // ended. A thread that has not started yet ends as it starts.
  StopReadThread(h, *r);
  StoreShared<std::uint8_t>(r->stopWriting, 1);
  local.writeThread.Withdraw();
  local.callbackThread.Withdraw();
  r->portHandle = -1;
  local.readThread.Reap(2000);
  local.writeThread.Reap(1000);
  if (local.port != INVALID_HANDLE_VALUE) local.portsToClose.push_back(local.port);
  local.port = INVALID_HANDLE_VALUE;
  ReapThreads(local);
  lnkhDisableReading(h);
  lnkhDisableWriting(h);
}

bool lnkhEnableReading(int h, int mode, std::uint8_t trigger, std::uint32_t blockSize) {
  PortRecord* r = Rec(h);
  if (!r) return false;
  PortLocal& local = P().ports[h];
  if (LoadShared(r->readingEnabled)) {
    Message(u"Error: Read thread already running.");
    return false;
  }
  if (local.port == INVALID_HANDLE_VALUE || r->readBufferSize == 0) return false;
  r->secondaryEnabled = 0;
  if (mode == 3) mode = kLnkhTriggerMode;
  if (mode != kLnkhTriggerMode && mode != kLnkhBlockMode && mode != kLnkhRawMode) return false;
  r->deliveryMode = mode;
  if (mode == kLnkhTriggerMode) r->trigger = trigger;
  if (mode == kLnkhBlockMode) r->blockSize = blockSize;
  local.callback = nullptr;
  if (!local.readThread.Reap(2000)) {
    Message(u"Error: Read thread already running.");
    return false;
  }
  StoreShared<std::uint8_t>(r->stopReading, 0);
  if (!local.readThread.Start([h](std::uint32_t g) { ReadThread(h, g); })) return false;
  if (!gpsif::RaiseThreadPriority(local.readThread.thread.native_handle()))
    Message(u"Error: Could not set priority of read thread.");
  if (AwaitThreadStart(local.readThread, 10, [&] { return LoadShared(r->readingEnabled) != 0; })) return true;
  // Not running yet: withdrawn, so that it ends as it starts.
  local.readThread.Withdraw();
  return false;
}

void lnkhDisableReading(int h) {
  PortRecord* r = Rec(h);
  if (!r) return;
  lnkhClearDataArrivalCallback(h);
  StopReadThread(h, *r);
  if (!WaitFor(2000, 5, [&] { return !LoadShared(r->readingEnabled); }) || !P().ports[h].readThread.Reap(2000)) {
    Message(u"Error: Could not stop read thread.");
    return;
  }
  ReapThreads(P().ports[h]);
}

bool lnkhIsReadingEnabled(int h) {
  PortRecord* r = Rec(h);
  return r && LoadShared(r->readingEnabled);
}

void lnkhSetSecondaryTriggerChar(int h, std::uint8_t trigger) {
  PortRecord* r = Rec(h);
  if (!r) return;
  r->deliveryMode = kLnkhTriggerMode;
  r->secondaryTrigger = trigger;
  r->secondaryEnabled = 1;
}

bool lnkhSetDataArrivalCallback(int h, LNKH_CALLBACK callback) {
  PortRecord* r = Rec(h);
  if (!r) return false;
  PortLocal& local = P().ports[h];
  if (local.callbackRunning.load()) {
    Message(u"Error: Callback thread already running.");
    return false;
  }
  if (!LoadShared(r->readingEnabled)) {
    Message(u"Error: Call 'lnkhEnableReading()' before lnkhSetDataArrivalCallback()");
    return false;
  }
  if (!local.callbackThread.Reap(3000)) {
    Message(u"Error: Callback thread already running.");
    return false;
  }
  local.callback = callback;
  local.callbackPaused = false;
  if (!local.callbackThread.Start([h](std::uint32_t g) { CallbackThread(h, g); })) {
    local.callback = nullptr;
    return false;
  }
  if (!gpsif::RaiseThreadPriority(local.callbackThread.thread.native_handle()))
    Message(u"Error: Could not set priority of callback thread.");
  if (AwaitThreadStart(local.callbackThread, 1, [&] { return local.callbackRunning.load(); })) return true;
  local.callback = nullptr;
  local.callbackThread.Withdraw();
  return false;
}

void lnkhClearDataArrivalCallback(int h) {
  if (!Rec(h)) return;
  PortLocal& local = P().ports[h];
  local.callback = nullptr;
  if (local.callbackRunning.load()) {
    // Wakes the callback thread so that it sees the callback gone.
    platform::CNamedEvent event;
    if (event.Open(ObjectName("lnkhCallbackEvent", h), true, false)) event.Set();
  }
  local.callbackThread.Withdraw();
  // From the callback itself: the thread ends when the callback returns.
  if (local.callbackThread.thread.get_id() == std::this_thread::get_id()) return;
  if (!WaitFor(3000, 5, [&] { return !local.callbackRunning.load(); }) || !local.callbackThread.Reap(3000)) {
    Message(u"Error: Could not stop callback thread.");
    return;
  }
}

void lnkhPauseDataArrivalCallback(int h, bool pause) {
  if (Rec(h)) P().ports[h].callbackPaused = pause;
}

void lnkhSetHighPriorityCallback(int h, bool direct) {
  if (Rec(h)) P().ports[h].direct = direct;
}

void lnkhPauseSerialProcessing(int h, bool pause) {
  if (PortRecord* r = Rec(h)) StoreShared<std::uint8_t>(r->processingPaused, pause ? 1 : 0);
}

bool lnkhEnableWriting(int h) {
  PortRecord* r = Rec(h);
  if (!r) return false;
  PortLocal& local = P().ports[h];
  if (LoadShared(r->writingEnabled)) {
    Message(u"Error: Write thread already running.");
    return false;
  }
  if (local.port == INVALID_HANDLE_VALUE) return false;
  if (!local.writeThread.Reap(1000)) {
    Message(u"Error: Write thread already running.");
    return false;
  }
  StoreShared<std::uint8_t>(r->stopWriting, 0);
  if (!local.writeThread.Start([h](std::uint32_t g) { WriteThread(h, g); })) return false;
  if (AwaitThreadStart(local.writeThread, 10, [&] { return LoadShared(r->writingEnabled) != 0; })) return true;
  // Not running yet: withdrawn, so that it ends as it starts.
  local.writeThread.Withdraw();
  return false;
}

void lnkhDisableWriting(int h) {
  PortRecord* r = Rec(h);
  if (!r) return;
  StoreShared<std::uint8_t>(r->stopWriting, 1);
  P().ports[h].writeThread.Withdraw();
  if (!WaitFor(1000, 5, [&] { return !LoadShared(r->writingEnabled); }) || !P().ports[h].writeThread.Reap(1000)) {
    Message(u"Error: Could not stop write thread.");
    return;
  }
  ReapThreads(P().ports[h]);
}

bool lnkhIsWritingEnabled(int h) {
  PortRecord* r = Rec(h);
  return r && LoadShared(r->writingEnabled);
}

bool lnkhWrite(int h, const unsigned char* bytes, int length) {
  PortRecord* r = Rec(h);
  if (!r || !bytes) return false;
  if (!LoadShared(r->writingEnabled)) {
    Message(u"Error: Write operations have not been enabled.");
    return false;
  }
  std::size_t n = length == -1 ? std::strlen(reinterpret_cast<const char*>(bytes)) : static_cast<std::size_t>(length);
  if (length < -1) return false;
  PortLocal& local = P().ports[h];
  std::lock_guard<std::mutex> l(local.writeObjectsMutex);
  if (!OpenWriteObjects(h, *r, local.writeBuffer, local.writeLock, false)) return false;
  if (!local.writeLock.Lock()) return false;
  std::uint32_t fill = LoadShared(r->writeFill);
  std::size_t capacity = std::min<std::size_t>(r->writeBufferSize, local.writeBuffer.Size());
  if (fill + n <= capacity) {
    std::memcpy(static_cast<unsigned char*>(local.writeBuffer.Data()) + fill, bytes, n);
    StoreShared<std::uint32_t>(r->writeFill, fill + static_cast<std::uint32_t>(n));
    local.writeLock.Unlock();
    return true;
  }
  local.writeLock.Unlock();
  Message(u"Error: Write Buffer overflow.");
  r->purgeRequest = 1;
  return false;
}

void lnkhWaitForWrite(int h) {
  PortRecord* r = Rec(h);
  if (!r) return;
  // Only while a write thread can drain the buffer.
  while (LoadShared(r->writeFill) != 0 && LoadShared(r->writingEnabled)) SleepMs(50);
}

HANDLE lnkhGetWindowsHandle(int h) { return Rec(h) ? P().ports[h].port : INVALID_HANDLE_VALUE; }

int lnkhGetExistingHandle(const char16_t* name) {
  ProcessState& p = P();
  std::u16string key = PortKey(name);
  if (!p.table || key.empty() || !p.tableLock.Lock()) return -1;
  int found = -1;
  int count = std::clamp(p.table->claimed, 0, kLinkhaulMaxPorts);
  for (int i = 0; i < count && found < 0; ++i) {
    PortRecord& r = p.table->ports[i];
    char16_t stored[21] = {};
    std::memcpy(stored, r.portName, sizeof r.portName);
    if (r.inUse && PortKey(stored) == key) found = i;
  }
  p.tableLock.Unlock();
  return found;
}

void lnkhGetStatistics(int h, LNKH_STATISTICS* s) {
  PortRecord* r = Rec(h);
  if (!r || !s) return;
  r->bytesBuffered = r->readFill;
  r->triggersBuffered = 0;
  if (r->deliveryMode == kLnkhTriggerMode && r->readBufferSize) {
    platform::CNamedMemory buffer;
    if (buffer.Open(ObjectName("lnkhReadBuf", h), r->readBufferSize)) {
      auto* b = static_cast<const unsigned char*>(buffer.Data());
      std::uint32_t fill = std::min<std::uint32_t>(r->readFill, r->readBufferSize);
      r->triggersBuffered = static_cast<std::uint32_t>(std::count(b, b + fill, r->trigger));
    }
  }
  *s = LNKH_STATISTICS{r->commEvents, r->bytesBuffered, r->triggersBuffered};
}

void lnkhEnableOverRunMsg(int h, bool enable) {
  if (PortRecord* r = Rec(h)) r->overRunMessage = enable ? 1 : 0;
}

void lnkhOpenLogFile() {
  ProcessState& p = P();
  EnterCriticalSection(&p.logLock);
  if (p.logOpen) {
    CloseHandle(p.logFile);
    p.logOpen = false;
  }
  CString path = gpsif::ProgramFolderFile(u"Linkhaul.txt");
  p.logFile = CreateFileW(path.GetString(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          0, nullptr);
  if (p.logFile == INVALID_HANDLE_VALUE) {
    LeaveCriticalSection(&p.logLock);
    gpsif::ShowLibraryMessage(u"Activity Log", CString(u"ActivityLog error"));
    return;
  }
  p.logOpen = true;
  const char opened[] = "\r\n\r\nLog File Opened: \r\n";
  DWORD written = 0;
  WriteFile(p.logFile, opened, sizeof opened - 1, &written, nullptr);
  LeaveCriticalSection(&p.logLock);
}

void lnkhCloseLogFile() {
  ProcessState& p = P();
  EnterCriticalSection(&p.logLock);
  if (p.logOpen) CloseHandle(p.logFile);
  p.logOpen = false;
  p.logFile = INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&p.logLock);
}

double lnkhGetVersion() { return kLinkhaulVersion; }

}  // extern "C"
