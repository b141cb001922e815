// The driver's shared block and per-process state, shared by its source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "gpsif/linkhaul/linkhaul.h"
#include "gpsif/tetra/tetra.h"
#include "platform/named_objects.h"

namespace tetra {

inline constexpr const char16_t* kCaption = u"Tetra.dll";
inline constexpr int kHistoryLines = 50;
inline constexpr int kClients = 5;
inline constexpr int kEntries = 5;

// Every field sits at its natural alignment (the offsets are checked below),
// so packing to four bytes keeps the layout and lets the atomics on `open`
// be aligned.
#pragma pack(push, 4)
struct SharedBlock {
  std::int32_t open;
  std::uint32_t interfaceType;
  std::int32_t decoderHandle;
  std::int32_t portHandle;
  std::uint8_t paused;
  std::uint8_t reserved1[3];
  std::uint32_t boomSenseMode;
  std::uint32_t switchBoxSenseMode;
  std::uint8_t errorLogging;
  std::uint8_t reserved2[3];
  std::int32_t errorLogFile;  // the opening process's id while a log is open
  std::int32_t writeIndex;
  char history[kHistoryLines][256];
  std::int32_t lengths[kHistoryLines];
  std::uint32_t ticks[kHistoryLines];
  std::int32_t readIndex[kClients];
  std::uint8_t clientInUse[kClients];
  std::uint8_t reserved3[3];
  std::int32_t replayFile;  // the replaying process's id while a replay runs
  std::uint32_t replayTimer;
  std::uint32_t replayInterval;
};
#pragma pack(pop)
static_assert(sizeof(SharedBlock) == 13280);
static_assert(offsetof(SharedBlock, history) == 40);
static_assert(offsetof(SharedBlock, readIndex) == 13240);
static_assert(offsetof(SharedBlock, replayInterval) == 13276);
static_assert(alignof(SharedBlock) == 4);

struct CallbackEntry {
  std::atomic<TETRA_CALLBACK> change{nullptr};
  std::atomic<TETRA_CALLBACK> periodic{nullptr};
  std::atomic<std::uint32_t> lastTime{0};
  std::atomic<std::uint32_t> interval{0};
  std::uint32_t lastCount = 0;
  // GPS positions.
  std::atomic<std::uint32_t> filter{0};
  std::atomic<bool> rmcCountsAsVtg{false};
  std::atomic<std::uint32_t> minSpacing{0};
  std::uint32_t lastGga = 0, lastVtg = 0, lastRmc = 0, lastGll = 0;
};

struct NotificationEntry {
  std::atomic<bool> inUse{false};
  HWND wnd = nullptr;
  UINT changeMsg = 0;
  UINT periodicMsg = 0;
  std::atomic<std::uint32_t> lastTime{0};
  std::uint32_t interval = 0;
  std::uint32_t lastCount = 0;
  std::uint32_t minSpacing = 0;
  bool rmcCountsAsVtg = false;
  std::uint32_t filter = 0;
  std::uint32_t lastGga = 0, lastVtg = 0, lastRmc = 0, lastGll = 0;
};

enum CallbackKind { kGps, kGpsPos, kLightbar, kSpray, kBoom, kSwitch, kCallbackKinds };
enum NotificationKind { kNoteGps, kNoteGpsPos, kNoteSpray, kNotificationKinds };

struct ProcessState {
  std::mutex attachMutex;
  int attachCount = 0;
  HMODULE parsimonModule = nullptr;
  HMODULE linkhaulModule = nullptr;
  ParsimonApi parsimon;
  LinkhaulApi linkhaul;
  platform::CNamedMemory memory;
  SharedBlock* block = nullptr;
  platform::CNamedMutex historyMutex;
  platform::CNamedEvent callbackEvent;
  int clientSlot = -1;
  std::atomic<bool> openedHere{false};
  std::atomic<bool> stopThreads{false};
  std::thread dispatchThread;
  std::thread periodicThread;
  // Guards registration and the dispatch walks of the tables.
  std::recursive_mutex tablesMutex;
  CallbackEntry allMessages;
  CallbackEntry callbacks[kCallbackKinds][kEntries];
  NotificationEntry notifications[kNotificationKinds][kEntries];
  // Files of the opening process.
  HANDLE errorLog = INVALID_HANDLE_VALUE;
  HANDLE replayFile = INVALID_HANDLE_VALUE;
  std::mutex boxMutex;
  std::uint32_t lastBoomPoll = 0;
  bool boomPolled = false;
  // Auto-setup probe flags.
  std::atomic<bool> ggaSeen{false};
  std::atomic<bool> boxSeen{false};
};

ProcessState& P();
// The shared block, or null when the library did not load.
inline SharedBlock* Block() { return P().block; }
void Message(const CString& text);

// Data path.
void DataHandler(int handle, unsigned char* bytes, unsigned int length);
void PollBoomLines();
void PulseCallbacks();
// The dispatch and periodic threads of every process.
void DispatchThread();
void PeriodicThread();
void RestartIntervals();
void ClearRegistrationsWithChange();
// Box commands.
void WaitUntilWritten();
void SetUpKxb3(unsigned gpsBaud);
void SendGpsInitFile();
void KillReplay();

}  // namespace tetra
