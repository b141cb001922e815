// The driver's loading, opening and closing, the data path from the port to
// the decoder and the history, the error log and the decoder settings.
#include "gpsif/tetra/tetra_state.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "gpsif/common/gpsif_common.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/thread.h"

namespace tetra {

// Brings the driver up in each process and carries lines from the port to their consumers. Loading
// runs Attach, which binds the two sibling libraries, maps the shared block, claims a client slot
// and starts the threads; TetraOpen then lets one process claim the port. DataHandler puts a line
// into the shared history and decodes it, then pulses the callbacks or logs the rejected line. The
// handles, history and open flag live in the shared block, while openedHere, the threads and the
// log handle belong to the process. Teardown closes the port and joins the threads before it
// releases the memory and libraries.
ProcessState& P() {
  // In static storage and never destroyed: nothing of it stays on the heap
  // once the library is unloaded, and no destructor runs under live threads.
  alignas(ProcessState) static unsigned char storage[sizeof(ProcessState)];
  static ProcessState* p = new (storage) ProcessState;
  return *p;
}

void Message(const CString& text) { gpsif::ShowLibraryMessage(kCaption, text); }

void PulseCallbacks() { P().callbackEvent.Pulse(); }

namespace {

bool LoadSibling(const std::string& folder, const char* file, HMODULE& module) {
  module = platform::LoadLibraryHostPath(folder + "/" + file);
  return module != nullptr;
}

void UnloadSiblings() {
  ProcessState& p = P();
  if (p.linkhaulModule) FreeLibrary(p.linkhaulModule);
  if (p.parsimonModule) FreeLibrary(p.parsimonModule);
  p.linkhaulModule = p.parsimonModule = nullptr;
  // The call tables are reset as well, because their entries would point into unloaded code.
  p.parsimon = ParsimonApi{};
  p.linkhaul = LinkhaulApi{};
}

bool Attach() {
  ProcessState& p = P();
  std::lock_guard<std::mutex> l(p.attachMutex);
  // Only the first attach does the work; later ones just count, and Detach acts when the count is
  // back at 0.
  if (p.attachCount++ > 0) return true;
  // Undoes whatever stage was reached. The slot is given back only if one was claimed, and the
  // count returns to 0 so that a later attach starts afresh.
  auto fail = [&] {
    if (p.clientSlot >= 0 && p.block && p.historyMutex.Lock(1000)) {
      p.block->clientInUse[p.clientSlot] = 0;
      p.historyMutex.Unlock();
    }
    p.clientSlot = -1;
    p.block = nullptr;
    p.callbackEvent.Close();
    p.historyMutex.Close();
    p.memory.Close();
    UnloadSiblings();
    p.attachCount = 0;
    return false;
  };
  // The decoder and the serial-port library lie beside this library.
  std::string folder = gpsif::LibraryFolderOf(reinterpret_cast<const void*>(&TetraGetVersion));
  if (folder.empty() || !LoadSibling(folder, "libParsimon.so", p.parsimonModule) ||
      !LoadSibling(folder, "libLinkhaul.so", p.linkhaulModule) || !p.parsimon.Bind(p.parsimonModule) ||
      !p.linkhaul.Bind(p.linkhaulModule))
    return fail();
  if (!p.memory.Open("gpsSharedMem", sizeof(SharedBlock))) return fail();
  p.block = static_cast<SharedBlock*>(p.memory.Data());
  if (!p.historyMutex.Open("TetraMsgHistoryMutex") || !p.historyMutex.Lock(1000)) return fail();
  for (int i = 0; i < kClients && p.clientSlot < 0; ++i) {
    if (!p.block->clientInUse[i]) {
      p.block->clientInUse[i] = 1;
      // A new client starts where the next line will be written, so it sees none of the older
      // history. The clamp keeps an index read from shared memory inside the ring.
      p.block->readIndex[i] = std::clamp(p.block->writeIndex, 0, kHistoryLines - 1);
      p.clientSlot = i;
    }
  }
  p.historyMutex.Unlock();
  if (p.clientSlot < 0) return fail();
  if (!p.callbackEvent.Open("TetraCallbackEvent", true, false)) return fail();
  p.stopThreads = false;
  if (!platform::StartThread(p.periodicThread, PeriodicThread)) return fail();
  if (!platform::StartThread(p.dispatchThread, DispatchThread)) {
    p.stopThreads = true;
    // fail closes what the periodic thread uses, so that thread has to end first.
    p.periodicThread.join();
    return fail();
  }
  gpsif::RaiseThreadPriority(p.dispatchThread.native_handle());
  return true;
}

void Detach() {
  ProcessState& p = P();
  {
    std::lock_guard<std::mutex> l(p.attachMutex);
    if (p.attachCount == 0 || --p.attachCount > 0) return;
  }
  KillReplay();
  if (p.openedHere) TetraClose();
  p.stopThreads = true;
  // Wakes the dispatch thread so it sees stopThreads without waiting out its 200 ms. Both joins
  // come before the releases below, because the threads use the event, the block and the
  // libraries.
  p.callbackEvent.Pulse();
  if (p.dispatchThread.joinable()) p.dispatchThread.join();
  if (p.periodicThread.joinable()) p.periodicThread.join();
  p.callbackEvent.Close();
  if (p.block && p.historyMutex.Lock(1000)) {
    p.block->clientInUse[p.clientSlot] = 0;
    p.historyMutex.Unlock();
  }
  p.clientSlot = -1;
  p.historyMutex.Close();
  p.block = nullptr;
  p.memory.Close();
  UnloadSiblings();
}

// Frees what an opening created and reports its failure.
int FailOpen(const CString& text, int port, int decoder) {
  ProcessState& p = P();
  if (port >= 0) p.linkhaul.FreeHandle(port);
  if (decoder >= 0) p.parsimon.FreeHandle(decoder);
  // The open flag is cleared after the handles, so this cleanup cannot overwrite those of the next
  // opener.
  p.block->portHandle = -1;
  p.block->decoderHandle = -1;
  __atomic_store_n(&p.block->open, 0, __ATOMIC_SEQ_CST);
  if (!text.IsEmpty()) Message(text);
  return 2;
}

}  // namespace

void DataHandler(int, unsigned char* bytes, unsigned int length) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  PollBoomLines();
  // Up to 255 bytes fit into the buffer with the terminating zero; longer input is dropped.
  if (!b || !bytes || length >= 256) return;
  char line[256];
  std::memcpy(line, bytes, length);
  line[length] = 0;
  // If the lock times out, the line is missing from the history but still decoded.
  if (p.historyMutex.Lock(1000)) {
    int w = std::clamp(b->writeIndex, 0, kHistoryLines - 1);
    std::memcpy(b->history[w], line, length + 1);
    b->lengths[w] = static_cast<std::int32_t>(length + 1);
    b->ticks[w] = ::GetTickCount();
    w = (w + 1) % kHistoryLines;
    b->writeIndex = w;
    // Equal read and write indexes mean an empty history, so a reader the writer has caught up
    // with is moved on and loses its oldest line. When the write index goes from 4 to 5, a reader
    // at 5 moves to 6.
    for (int c = 0; c < kClients; ++c)
      if (b->clientInUse[c] && b->readIndex[c] == w) b->readIndex[c] = (w + 1) % kHistoryLines;
    p.historyMutex.Unlock();
  }
  if (p.parsimon.Decode(b->decoderHandle, line)) {
    PulseCallbacks();
  } else if (b->errorLogging && p.errorLog != INVALID_HANDLE_VALUE) {
    std::lock_guard<std::mutex> l(p.boxMutex);
    DWORD written = 0;
    SetFilePointer(p.errorLog, 0, nullptr, FILE_END);
    WriteFile(p.errorLog, line, length, &written, nullptr);
    WriteFile(p.errorLog, "\r\n", 2, &written, nullptr);
  }
}

}  // namespace tetra

using namespace tetra;

extern "C" {

__attribute__((visibility("default"))) BOOL DllMain(HMODULE, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) return Attach() ? TRUE : FALSE;
  if (reason == DLL_PROCESS_DETACH) Detach();
  return TRUE;
}

double TetraGetVersion() { return kTetraVersion; }

void TetraSetInterfaceType(int bits) {
  SharedBlock* b = Block();
  if (!b) return;
  if (__atomic_load_n(&b->open, __ATOMIC_SEQ_CST)) {
    Message(CString(u"Cannot call TetraSetInterfaceType() after TetraOpen()"));
    return;
  }
  b->interfaceType = static_cast<std::uint32_t>(bits);
}

int TetraGetInterfaceType() { return Block() ? static_cast<int>(Block()->interfaceType) : 0; }

// Returns 0 when opened, 1 when this or another process already has the port open, and 2 on
// failure.
int TetraOpen(const char16_t* port, unsigned baud) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b) return 2;
  if (p.linkhaul.GetVersion() < kLinkhaulVersion) {
    Message(CString(u"LINKHAUL.DLL invalid version."));
    return 2;
  }
  if (p.parsimon.GetVersion() < kParsimonVersion) {
    Message(CString(u"PARSIMON.DLL invalid version."));
    return 2;
  }
  std::int32_t expected = 0;
  // One atomic step claims the port, so of two processes opening together only one goes on. Each
  // failure after this has to clear the flag again.
  if (!__atomic_compare_exchange_n(&b->open, &expected, 1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return 1;
  if (b->interfaceType == 0) {
    __atomic_store_n(&b->open, 0, __ATOMIC_SEQ_CST);
    Message(CString(u"Must call TetraSetInterface() before calling TetraOpen()"));
    return 2;
  }
  if (!port) return FailOpen(CString(u"Error opening serial port"), -1, -1);
  b->paused = 0;
  const bool kxb3 = b->interfaceType & TETRA_INTERFACE_KXB3;
  int h = p.linkhaul.CreateHandle();
  if (h < 0) return FailOpen(CString(u"Error creating port handle"), -1, -1);
  if (DWORD e = p.linkhaul.OpenPort(h, port)) {
    CString text;
    text.Format(u"Error %ld opening serial port", static_cast<long>(e));
    return FailOpen(text, h, -1);
  }
  // With the box the serial line runs at 38400 whatever baud says; baud then goes to the box's
  // port B in SetUpKxb3.
  if (DWORD e = p.linkhaul.UseStandardSettings(h, kxb3 ? 38400 : baud, 8, NOPARITY, ONESTOPBIT, 1024, 1024)) {
    CString text;
    text.Format(u"Error %ld setting up serial port", static_cast<long>(e));
    return FailOpen(text, h, -1);
  }
  int d = p.parsimon.CreateHandle();
  if (d < 0) return FailOpen(CString(u"Error setting up Parsimon"), h, -1);
  // Stored before reading is enabled, because DataHandler takes the decoder handle from the block.
  b->portHandle = h;
  b->decoderHandle = d;
  if (!p.linkhaul.IsReadingEnabled(h) && !p.linkhaul.EnableReading(h, kLnkhTriggerMode, '\n', 0))
    return FailOpen(CString(u"Could not enable commport reading"), h, d);
  p.linkhaul.SetDataArrivalCallback(h, &DataHandler);
  if (!p.linkhaul.IsWritingEnabled(h) && !p.linkhaul.EnableWriting(h))
    return FailOpen(CString(u"Could not enable commport writing"), h, d);
  p.openedHere = true;
  if (kxb3) SetUpKxb3(baud);
  if (b->interfaceType & TETRA_INTERFACE_GPS_INIT) SendGpsInitFile();
  // Modes set before opening were only stored; these calls hand them to the new decoder.
  TetraSetBoomSenseMode(b->boomSenseMode);
  TetraSetWaypointSenseMode(b->switchBoxSenseMode);
  return 0;
}

void TetraClose() {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b) return;
  // Done even in a process that did not open the port: its registrations end, while the port is
  // left to its opener.
  ClearRegistrationsWithChange();
  if (!p.openedHere || !__atomic_load_n(&b->open, __ATOMIC_SEQ_CST)) return;
  KillReplay();
  // Clearing the flag keeps new dispatches from reading the record. The pause gives one already
  // past that check time to finish before the decoder handle is freed.
  __atomic_store_n(&b->open, 0, __ATOMIC_SEQ_CST);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  p.linkhaul.ClearDataArrivalCallback(b->portHandle);
  p.linkhaul.FreeHandle(b->portHandle);
  p.parsimon.FreeHandle(b->decoderHandle);
  b->portHandle = -1;
  b->decoderHandle = -1;
  {
    std::lock_guard<std::mutex> l(p.boxMutex);
    if (p.errorLog != INVALID_HANDLE_VALUE) CloseHandle(p.errorLog);
    p.errorLog = INVALID_HANDLE_VALUE;
    b->errorLogFile = 0;
    b->errorLogging = 0;
  }
  p.openedHere = false;
}

bool TetraIsOpened(bool* openedHere) {
  if (openedHere) *openedHere = P().openedHere;
  return Block() && __atomic_load_n(&Block()->open, __ATOMIC_SEQ_CST) != 0;
}

int TetraGetlnkhHandle() { return Block() ? Block()->portHandle : -1; }
int TetraGetParsimonHandle() { return Block() ? Block()->decoderHandle : -1; }

void TetraGetParsimonData(PARSIMON_DATA* out) {
  if (Block() && out) P().parsimon.GetNmeaData(Block()->decoderHandle, out);
}

bool TetraWrite(const unsigned char* bytes, int length) {
  return Block() && P().linkhaul.Write(Block()->portHandle, bytes, length);
}

// Hands this process its oldest unread line and returns the line's tick, or 0 when nothing is
// waiting or the lock times out.
std::uint32_t TetraGetNextMessageFromHistory(char* line, int* length) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || !line || !length || p.clientSlot < 0 || !p.historyMutex.Lock(1000)) return 0;
  std::uint32_t tick = 0;
  int& r = b->readIndex[p.clientSlot];
  r = std::clamp(r, 0, kHistoryLines - 1);
  if (r != b->writeIndex) {
    // Copies 256 bytes whatever the line's length, so the caller's buffer has to hold that many.
    // The reported length includes the terminating zero.
    std::memcpy(line, b->history[r], 256);
    line[255] = 0;
    *length = std::clamp(b->lengths[r], 0, 256);
    // A line stored at tick 0 still reads as news.
    tick = b->ticks[r] ? b->ticks[r] : 1;
    r = (r + 1) % kHistoryLines;
  }
  p.historyMutex.Unlock();
  return tick;
}

bool TetraLogNmeaErrors(const char16_t* path) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || !p.openedHere || !path) return false;
  std::lock_guard<std::mutex> l(p.boxMutex);
  // A log that is already open is kept, and the new path is ignored.
  if (p.errorLog != INVALID_HANDLE_VALUE) return true;
  p.errorLog = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (p.errorLog == INVALID_HANDLE_VALUE) return false;
  b->errorLogFile = static_cast<std::int32_t>(::getpid());
  b->errorLogging = 1;
  return true;
}

void TetraPauseSerialInput(bool pause) {
  SharedBlock* b = Block();
  if (!b) return;
  P().linkhaul.PauseSerialProcessing(b->portHandle, pause);
  // While set, the periodic thread skips its passes, so a deliberate pause is not reported as
  // silence.
  b->paused = pause ? 1 : 0;
  if (!pause) RestartIntervals();
}

// This setting and those below go straight to the current decoder handle and are not kept here, so
// they have to be made again after reopening.
void TetraSetCourseOverGroundLock(double knots) {
  if (Block()) P().parsimon.SetCourseOverGroundLock(Block()->decoderHandle, knots);
}
void TetraSetAntennaHorizontalOffsets(double lateral, double foreAft) {
  if (Block()) P().parsimon.SetAntennaHorizontalOffsets(Block()->decoderHandle, lateral, foreAft);
}
void TetraSetAntennaTiltCorrection(double height, double zero) {
  if (Block()) P().parsimon.SetAntennaTiltCorrection(Block()->decoderHandle, height, zero);
}
void TetraSetPosPrediction(double seconds1, double seconds2) {
  if (Block()) P().parsimon.SetPosPrediction(Block()->decoderHandle, seconds1, seconds2);
}

}  // extern "C"
