// Linkhaul, the serial-port library: up to five serial ports across all
// processes, each with a read thread that cuts the incoming bytes into
// deliveries for a data-arrival callback and a write thread that drains a
// write buffer into the port. Port state lives in a named shared memory; each
// port's buffers, event and write lock are named objects.
//
// A handle is 0 to 4; a handle outside that range is refused (calls return
// their failure value and touch nothing). The system handle of an open port
// belongs to the process that opened it: that process runs the port's read
// and write threads, while callbacks and writes may come from any process.
#pragma once

#include <cstdint>

#include "platform/serial.h"
#include "platform/types.h"

struct LNKH_STATISTICS {
  std::uint32_t commEvents;
  std::uint32_t bytesBuffered;
  std::uint32_t triggersBuffered;
};

using LNKH_CALLBACK = void (*)(int handle, unsigned char* bytes, unsigned int length);

inline constexpr int kLinkhaulMaxPorts = 5;
inline constexpr double kLinkhaulVersion = 0.3;
// Delivery modes.
inline constexpr int kLnkhTriggerMode = 1;
inline constexpr int kLnkhBlockMode = 2;
inline constexpr int kLnkhRawMode = 4;

#pragma GCC visibility push(default)
extern "C" {
int lnkhCreateHandle();
void lnkhFreeHandle(int handle);
DWORD lnkhOpenPort(int handle, const char16_t* name);
DWORD lnkhReOpenPort(int handle);
void lnkhUseExistingOpenedCommPort(int handle, HANDLE port, std::uint32_t readSize, std::uint32_t writeSize);
DWORD lnkhUseStandardSettings(int handle, std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                              std::uint8_t stopBits, std::uint32_t readSize, std::uint32_t writeSize);
DWORD lnkhUseSpecifiedSettings(int handle, COMMTIMEOUTS* timeouts, DCB* dcb, std::uint32_t readSize,
                               std::uint32_t writeSize);
void lnkhClosePort(int handle);
bool lnkhEnableReading(int handle, int mode, std::uint8_t trigger, std::uint32_t blockSize);
void lnkhDisableReading(int handle);
bool lnkhIsReadingEnabled(int handle);
void lnkhSetSecondaryTriggerChar(int handle, std::uint8_t trigger);
bool lnkhSetDataArrivalCallback(int handle, LNKH_CALLBACK callback);
void lnkhClearDataArrivalCallback(int handle);
void lnkhPauseDataArrivalCallback(int handle, bool pause);
void lnkhSetHighPriorityCallback(int handle, bool direct);
void lnkhPauseSerialProcessing(int handle, bool pause);
bool lnkhEnableWriting(int handle);
void lnkhDisableWriting(int handle);
bool lnkhIsWritingEnabled(int handle);
bool lnkhWrite(int handle, const unsigned char* bytes, int length);
void lnkhWaitForWrite(int handle);
HANDLE lnkhGetWindowsHandle(int handle);
int lnkhGetExistingHandle(const char16_t* name);
void lnkhGetStatistics(int handle, LNKH_STATISTICS* statistics);
void lnkhEnableOverRunMsg(int handle, bool enable);
void lnkhOpenLogFile();
void lnkhCloseLogFile();
double lnkhGetVersion();
}
#pragma GCC visibility pop

#include "gpsif/common/gpsif_common.h"

// The exports bound by name from a loaded library.
struct LinkhaulApi {
#define LNKH_API_FIELD(name) decltype(&lnkh##name) name = nullptr;
#define LNKH_API_FUNCTIONS(X)                                                                                       \
  X(CreateHandle) X(FreeHandle) X(OpenPort) X(ReOpenPort) X(UseExistingOpenedCommPort) X(UseStandardSettings)        \
  X(UseSpecifiedSettings) X(ClosePort) X(EnableReading) X(DisableReading) X(IsReadingEnabled)                      \
  X(SetSecondaryTriggerChar) X(SetDataArrivalCallback) X(ClearDataArrivalCallback) X(PauseDataArrivalCallback)     \
  X(SetHighPriorityCallback) X(PauseSerialProcessing) X(EnableWriting) X(DisableWriting) X(IsWritingEnabled)       \
  X(Write) X(WaitForWrite) X(GetWindowsHandle) X(GetExistingHandle) X(GetStatistics) X(EnableOverRunMsg)          \
  X(OpenLogFile) X(CloseLogFile) X(GetVersion)
  LNKH_API_FUNCTIONS(LNKH_API_FIELD)

  bool Bind(HMODULE m) {
    bool ok = true;
#define LNKH_API_BIND(name) ok = gpsif::BindProc(m, u"lnkh" #name, name) && ok;
    LNKH_API_FUNCTIONS(LNKH_API_BIND)
#undef LNKH_API_BIND
    return ok;
  }
#undef LNKH_API_FIELD
};
