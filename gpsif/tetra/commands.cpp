// Box commands, the GPS init file, the boom and switch-box inputs and the
// replay of a recorded sentence file.
#include <unistd.h>

#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "gpsif/common/gpsif_common.h"
#include "gpsif/tetra/tetra_state.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/window.h"

namespace tetra {

namespace {

// Sends commands to the box and feeds the decoder from sources other than the live port. Boom and
// switch-box values are written into the decoder's record, with a counter raised and the callback
// event pulsed, so they reach Dispatch as decoded lines do. A replay pauses port data and passes
// the lines of a file to DataHandler on a timer. KillReplay undoes this and has to run before the
// port handle is freed.
constexpr std::size_t kMaxBoxWrite = 1024;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void Send(const std::string& text) {
  SharedBlock* b = Block();
  if (b) P().linkhaul.Write(b->portHandle, reinterpret_cast<const unsigned char*>(text.data()),
                            static_cast<int>(text.size()));
}

std::string Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char buffer[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

// Sets boomStatus or switchBoxInputs through the decoder's lock.
void SetRecordBits(bool boom, std::uint32_t value, bool toggle) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || b->decoderHandle < 0) return;
  PARSIMON_DATA d{};
  // From here each path has to reach SetAndUnlockNmeaData, or the record stays locked.
  p.parsimon.GetAndLockNmeaData(b->decoderHandle, &d);
  const std::uint32_t current = boom ? d.boomStatus : d.switchBoxInputs;
  // Toggling flips the given bits: current 0x5 with value 0x3 gives 0x6. Setting replaces the
  // whole field.
  std::uint32_t next = toggle ? (current ^ value) : value;
  // An unchanged value raises no counter and no pulse, so the repeated polling in PollBoomLines
  // stays silent until the input changes.
  if (!toggle && current == next) {
    p.parsimon.SetAndUnlockNmeaData(b->decoderHandle, nullptr);
    return;
  }
  if (boom) {
    d.boomStatus = next;
    d.boomStatusUpdates = d.boomStatusUpdates + 1;
  } else {
    d.switchBoxInputs = next;
    d.switchBoxUpdates = d.switchBoxUpdates + 1;
  }
  p.parsimon.SetAndUnlockNmeaData(b->decoderHandle, &d);
  // Pulsed only after the record is stored, so the woken thread reads the new counter.
  PulseCallbacks();
}

// ---- replay ----

void ReplayTick(HWND, UINT, UINT_PTR, DWORD) {
  ProcessState& p = P();
  HANDLE file = p.replayFile;
  if (file == INVALID_HANDLE_VALUE) return;
  bool ggaThisTick = false;
  for (;;) {
    DWORD start = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    char line[256];
    int length = 0;
    bool ended = false, newline = false;
    while (length < 255) {
      char c;
      DWORD got = 0;
      if (!ReadFile(file, &c, 1, &got, nullptr) || got == 0) {
        ended = true;
        break;
      }
      if (c == '\n') {
        newline = true;
        break;
      }
      line[length++] = c;
    }
    // Returning here also ends the tick for an empty file, which would otherwise be read over and
    // over.
    if (ended && length == 0) {
      SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      return;
    }
    if (!newline && !ended) return;  // 255 bytes without a line feed
    line[length] = 0;
    if (std::strstr(line, "$GPGGA")) {
      if (ggaThisTick) {
        SetFilePointer(file, static_cast<LONG>(start), nullptr, FILE_BEGIN);
        return;
      }
      ggaThisTick = true;
    }
    DataHandler(Block() ? Block()->portHandle : -1, reinterpret_cast<unsigned char*>(line),
                static_cast<unsigned>(length));
    if (ended) {
      SetFilePointer(file, 0, nullptr, FILE_BEGIN);
      return;
    }
  }
}

}  // namespace

void WaitUntilWritten() {
  if (Block()) P().linkhaul.WaitForWrite(Block()->portHandle);
}

// The serial line to the box has its own speed; gpsBaud is sent for box port B, once in this
// sequence and again through TetraSetKxb3PortBaud.
void SetUpKxb3(unsigned gpsBaud) {
  auto step = [](const std::string& s) {
    Send(s);
    WaitUntilWritten();
    SleepMs(50);
  };
  step(Printf("$PQZTS,KX3,CRX,%c,%c-%c-\r\n", 'A', 'C', 'B'));
  step(Printf("$PQZTS,KX3,CRX,%c,%c-%c-\r\n", 'B', 'A', 'C'));
  step(Printf("$PQZTS,KX3,CRX,%c,%c-\r\n", 'C', 'A'));
  step(Printf("$PQZTS,KX3,CRX,%c,%c-\r\n", 'D', 'A'));
  step(Printf("$PQZTS,KX3,SPD,%c,%u\r\n", 'B', gpsBaud));
  TetraSetKxb3PortBaud('B', gpsBaud);
}

void SendGpsInitFile() {
  auto toB = [](const std::string& s) {
    TetraWriteToKxb3Port('B', reinterpret_cast<const unsigned char*>(s.data()), static_cast<int>(s.size()));
    WaitUntilWritten();
    SleepMs(50);
  };
  // These two commands go out even when the init file is missing.
  toB("\r\n\r\n$PQZTS,NME,ALL,A,OFF\r\n\r\n");
  toB("$PQZTS,NME,ALL,B,OFF\r\n\r\n");
  CString path = gpsif::ProgramFolderFile(u"GPSInit.ini");
  HANDLE file = CreateFileW(path.GetString(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::string line;
  bool more = true;
  while (more) {
    char c;
    DWORD got = 0;
    // The pass in which the read fails still reaches the send below, so a last line without a line
    // ending is not lost.
    more = ReadFile(file, &c, 1, &got, nullptr) && got == 1;
    if (more && c != '\n' && c != '\r') {
      // With CR LF and the 21-byte prefix, 999 characters make 1022, within the 1024 that
      // TetraWriteToKxb3Port accepts.
      if (line.size() < 999) line += c;
      continue;
    }
    if (!line.empty() && line[0] == '$') toB(line + "\r\n");
    line.clear();
  }
  CloseHandle(file);
}

void PollBoomLines() {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || !p.openedHere || !(b->interfaceType & TETRA_INTERFACE_BOOM_LINES) || b->boomSenseMode == 0) return;
  {
    // Both the data path and the periodic thread come here, so the 500 ms limit is tested and
    // renewed under one lock. boomPolled lets the first poll through.
    std::lock_guard<std::mutex> l(p.boxMutex);
    std::uint32_t now = ::GetTickCount();
    if (p.boomPolled && now - p.lastBoomPoll < 500) return;
    p.boomPolled = true;
    p.lastBoomPoll = now;
  }
  HANDLE port = p.linkhaul.GetWindowsHandle(b->portHandle);
  DWORD status = 0;
  if (!GetCommModemStatus(port, &status)) return;
  EscapeCommFunction(port, CLRRTS);
  // The conversion to bool matters: the two masks are different bits, so the masked values would
  // compare unequal even with both lines on.
  bool cts = status & MS_CTS_ON, rlsd = status & MS_RLSD_ON;
  // Bit 0x2 gives the result when the lines differ, bit 0x4 when they agree. With mode 0x2, CTS on
  // and RLSD off reads as on, and both on reads as off.
  bool on = (cts != rlsd) ? (b->boomSenseMode & 0x2) != 0 : (b->boomSenseMode & 0x4) != 0;
  TetraSetBoomStatus(on ? 1 : 0);
}

void KillReplay() {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || p.replayFile == INVALID_HANDLE_VALUE) return;
  // The timer goes first, so no new tick is due once the file is closed.
  KillTimer(nullptr, b->replayTimer);
  b->replayTimer = 0;
  b->replayFile = 0;
  CloseHandle(p.replayFile);
  p.replayFile = INVALID_HANDLE_VALUE;
  p.linkhaul.PauseDataArrivalCallback(b->portHandle, false);
}

}  // namespace tetra

using namespace tetra;

extern "C" {

bool TetraWriteToKxb3Port(char port, const unsigned char* bytes, int length) {
  SharedBlock* b = Block();
  if (!b || !bytes || length < -1) return false;
  std::size_t n = length == -1 ? std::strlen(reinterpret_cast<const char*>(bytes)) : static_cast<std::size_t>(length);
  std::string out;
  if (b->interfaceType & TETRA_INTERFACE_KXB3) out = Printf("$PQZTS,KX3,CRX,%c,%c-\r\n", 'A', port);
  // The limit covers prefix and payload together, since both go out in one write.
  if (out.size() + n > kMaxBoxWrite) {
    Message(CString(u"Error: TetraWriteToPort Output exceeds 1024 bytes."));
    return false;
  }
  out.append(reinterpret_cast<const char*>(bytes), n);
  return P().linkhaul.Write(b->portHandle, reinterpret_cast<const unsigned char*>(out.data()),
                            static_cast<int>(out.size()));
}

void TetraSetKxb3PortBaud(char port, unsigned baud) {
  Send(Printf("\r\n\r\n$PQZTS,KX3,SPD,%c,%u\r\n\r\n", port, baud));
  WaitUntilWritten();
  SleepMs(100);
}

// Bit 0x8 lets the decoder use the spray controller's boom status. While closed the mode is only
// stored; TetraOpen calls this again to apply it.
void TetraSetBoomSenseMode(unsigned bits) {
  SharedBlock* b = Block();
  if (!b) return;
  b->boomSenseMode = bits;
  if (b->open && b->decoderHandle >= 0)
    P().parsimon.IgnoreSprayControllerBoomStatus(b->decoderHandle, (bits & 0x8) == 0);
}

unsigned TetraGetBoomSenseMode() { return Block() ? Block()->boomSenseMode : 0; }

void TetraSetWaypointSenseMode(unsigned mode) {
  SharedBlock* b = Block();
  if (!b) return;
  b->switchBoxSenseMode = mode;
  if (b->open && b->decoderHandle >= 0) P().parsimon.IgnoreWaypointSwitchbox(b->decoderHandle, mode == 0);
}

unsigned TetraGetWaypointSenseMode() { return Block() ? Block()->switchBoxSenseMode : 0; }

void TetraSetBoomStatus(unsigned bits) {
  SetRecordBits(true, bits, false);
}

void TetraToggleBoomStatus(unsigned bits) {
  SetRecordBits(true, bits, true);
}

void TetraSetWaypointSwitchStatus(unsigned bits) {
  SetRecordBits(false, bits, false);
}

bool TetraSetSimulation(const char16_t* file, unsigned long intervalMs) {
  ProcessState& p = P();
  SharedBlock* b = p.block;
  if (!b || !b->open || !p.openedHere) {
    Message(CString(u"Must call etraOpen() before TetraSetSimulation()"));
    return false;
  }
  if (!file) return false;
  // An earlier replay ends here even if the new file then fails to open.
  KillReplay();
  HANDLE f = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  p.linkhaul.PauseDataArrivalCallback(b->portHandle, true);
  p.replayFile = f;
  // The block is shared between processes, where a file handle would mean nothing, so the process
  // id is stored.
  b->replayFile = static_cast<std::int32_t>(::getpid());
  b->replayInterval = static_cast<std::uint32_t>(intervalMs);
  b->replayTimer = static_cast<std::uint32_t>(SetTimer(nullptr, 0, static_cast<UINT>(intervalMs), &ReplayTick));
  return true;
}

void TetraEndSimulation() { KillReplay(); }

}  // extern "C"
