// Serial devices behind the device's communication calls.
//
// Device names ("COM1:", "GPS3:", "BSP1:") are mapped to host tty paths by
// configuration: MapCommDevice, or the environment variable PLOTMARK_COMM
// ("COM1:=/dev/ttyUSB0;GPS1:=/dev/ttyACM0"). Real ports and pseudo-terminals
// are driven through termios. Tests attach an in-process fake under a device
// name; it has settable modem lines (pseudo-terminals have no CTS, DSR or RTS)
// and scripted input.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "platform/types.h"

struct COMMTIMEOUTS {
  DWORD ReadIntervalTimeout;
  DWORD ReadTotalTimeoutMultiplier;
  DWORD ReadTotalTimeoutConstant;
  DWORD WriteTotalTimeoutMultiplier;
  DWORD WriteTotalTimeoutConstant;
};

struct COMSTAT {
  DWORD fFlags;
  DWORD cbInQue;
  DWORD cbOutQue;
};

// The device control block.
struct DCB {
  DWORD DCBlength;
  DWORD BaudRate;
  DWORD fBinary : 1;
  DWORD fParity : 1;
  DWORD fOutxCtsFlow : 1;
  DWORD fOutxDsrFlow : 1;
  DWORD fDtrControl : 2;
  DWORD fDsrSensitivity : 1;
  DWORD fTXContinueOnXoff : 1;
  DWORD fOutX : 1;
  DWORD fInX : 1;
  DWORD fErrorChar : 1;
  DWORD fNull : 1;
  DWORD fRtsControl : 2;
  DWORD fAbortOnError : 1;
  DWORD fDummy2 : 17;
  WORD wReserved;
  WORD XonLim;
  WORD XoffLim;
  BYTE ByteSize;
  BYTE Parity;
  BYTE StopBits;
  char XonChar;
  char XoffChar;
  char ErrorChar;
  char EofChar;
  char EvtChar;
  WORD wReserved1;
};

constexpr BYTE NOPARITY = 0;
constexpr BYTE ODDPARITY = 1;
constexpr BYTE EVENPARITY = 2;
constexpr BYTE MARKPARITY = 3;
constexpr BYTE SPACEPARITY = 4;
constexpr BYTE ONESTOPBIT = 0;
constexpr BYTE ONE5STOPBITS = 1;
constexpr BYTE TWOSTOPBITS = 2;
constexpr DWORD DTR_CONTROL_DISABLE = 0;
constexpr DWORD DTR_CONTROL_ENABLE = 1;
constexpr DWORD DTR_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_DISABLE = 0;
constexpr DWORD RTS_CONTROL_ENABLE = 1;
constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;
constexpr DWORD RTS_CONTROL_TOGGLE = 3;
constexpr DWORD SETXOFF = 1;
constexpr DWORD SETXON = 2;
constexpr DWORD SETRTS = 3;
constexpr DWORD CLRRTS = 4;
constexpr DWORD SETDTR = 5;
constexpr DWORD CLRDTR = 6;
constexpr DWORD MS_CTS_ON = 0x10;
constexpr DWORD MS_DSR_ON = 0x20;
constexpr DWORD MS_RING_ON = 0x40;
constexpr DWORD MS_RLSD_ON = 0x80;
constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;

// The communication calls. A handle from OpenCommDevice is closed with
// CloseCommDevice; every call reports failures through SetLastError.
HANDLE OpenCommDevice(LPCWSTR deviceName);
BOOL CloseCommDevice(HANDLE comm);
BOOL ReadComm(HANDLE comm, void* buffer, DWORD toRead, DWORD* read);
BOOL WriteComm(HANDLE comm, const void* buffer, DWORD toWrite, DWORD* written);
BOOL ClearCommError(HANDLE comm, DWORD* errors, COMSTAT* stat);
BOOL GetCommTimeouts(HANDLE comm, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE comm, const COMMTIMEOUTS* timeouts);
BOOL SetupComm(HANDLE comm, DWORD inQueue, DWORD outQueue);
BOOL GetCommState(HANDLE comm, DCB* dcb);
BOOL SetCommState(HANDLE comm, const DCB* dcb);
BOOL GetCommModemStatus(HANDLE comm, DWORD* status);
BOOL EscapeCommFunction(HANDLE comm, DWORD function);

// Comm events: the mask names the events WaitCommEvent waits for (only
// EV_RXCHAR, a received character, is raised). WaitCommEvent blocks until one
// of them happens; SetCommMask from another thread, and closing the handle's
// mask with 0, make a waiting call return with *events 0.
constexpr DWORD EV_RXCHAR = 0x0001;
constexpr DWORD EV_RXFLAG = 0x0002;
constexpr DWORD PURGE_TXABORT = 0x0001;
constexpr DWORD PURGE_RXABORT = 0x0002;
constexpr DWORD PURGE_TXCLEAR = 0x0004;
constexpr DWORD PURGE_RXCLEAR = 0x0008;
BOOL SetCommMask(HANDLE comm, DWORD mask);
BOOL GetCommMask(HANDLE comm, DWORD* mask);
BOOL WaitCommEvent(HANDLE comm, DWORD* events, void* overlapped);
// Throws away what waits to be read (PURGE_RXCLEAR) or written (PURGE_TXCLEAR).
BOOL PurgeComm(HANDLE comm, DWORD flags);

namespace platform {

// True for a handle on a terminal of the host (a real port or a
// pseudo-terminal), whose WaitCommEvent sleeps until input comes; false for
// the fake and for a handle that is not open.
bool IsCommTerminal(HANDLE comm);

// WaitCommEvent that gives up after `micros` microseconds (negative: never),
// returning TRUE with *events 0 then.
BOOL WaitCommEventFor(HANDLE comm, DWORD* events, std::int64_t micros);

// Device names ignore case; the trailing colon is optional.
void MapCommDevice(std::u16string_view deviceName, const std::string& hostPath);
void ClearCommDeviceMap();
// The host path of a device name ("" when it is not mapped).
std::string CommDeviceHostPath(std::u16string_view deviceName);

// A serial port of the host: its device path ("/dev/ttyUSB0") and the stable
// name udev gives it under /dev/serial/by-id, when there is one.
struct HostSerialPort {
  std::string path;
  std::string stableName;
};
// The serial ports the host really has: ttyUSB and ttyACM devices, and the
// ttyS ports whose UART the kernel knows (its type is not 0), in natural
// order of their names.
std::vector<HostSerialPort> ScanHostSerialPorts(const std::string& devFolder, const std::string& sysFolder);
// The same in the folders SetHostSerialFolders names (/dev and /sys/class/tty
// unless a test names others; empty texts restore them).
std::vector<HostSerialPort> ScanHostSerialPorts();
void SetHostSerialFolders(const std::string& devFolder, const std::string& sysFolder);
// Gives every serial port of the host a number n, lower <= n < upper, so that
// "COMn:" opens it: a number the configuration maps to the port already, else
// the lowest free one (neither `taken` nor mapped to anything), which is then
// mapped to it. Ports left without a free number are left out.
struct NumberedHostPort {
  int number;
  HostSerialPort port;
};
std::vector<NumberedHostPort> NumberHostSerialPorts(int lower, int upper, bool (*taken)(int number, void* context),
                                                    void* context);

// The in-process fake device for tests. The test side and the port side may
// run on different threads.
class FakeSerialDevice {
 public:
  // Bytes readable at once.
  void QueueInput(std::string_view bytes);
  // Chunks that become readable one at a time: when the port asks for its
  // line status (once per poll) and has taken all earlier input, the next
  // chunk arrives.
  void ScriptInput(std::vector<std::string> chunks);
  // Everything the port wrote since the last call.
  std::string TakeOutput();
  void SetCts(bool on);
  void SetDsr(bool on);
  // The receive-line-signal-detect (carrier) line.
  void SetRlsd(bool on);
  bool Rts() const;
  bool Dtr() const;
  // Count of bytes the device reports as still waiting to go out.
  void SetOutputQueued(DWORD count);

  // Failures to simulate.
  void FailOpen(bool fail);
  void FailSetTimeouts(bool fail);
  void FailGetState(bool fail);

  // What the port set.
  bool IsOpen() const;
  int OpenCount() const;
  DCB State() const;
  COMMTIMEOUTS Timeouts() const;
  DWORD InQueueSize() const;
  DWORD OutQueueSize() const;

  friend struct FakeSerialDeviceOps;

 private:
  mutable std::mutex mutex_;
  std::deque<char> input_;
  std::deque<std::string> script_;
  std::string output_;
  bool cts_ = false;
  bool dsr_ = false;
  bool rlsd_ = false;
  bool rts_ = false;
  bool dtr_ = false;
  DWORD outQueued_ = 0;
  bool failOpen_ = false;
  bool failSetTimeouts_ = false;
  bool failGetState_ = false;
  bool open_ = false;
  int openCount_ = 0;
  DCB dcb_{};
  COMMTIMEOUTS timeouts_{};
  DWORD inQueueSize_ = 0;
  DWORD outQueueSize_ = 0;
};

// Attaches a fake under the device name (replacing any earlier one) and
// returns it; the name then opens the fake instead of a host path.
std::shared_ptr<FakeSerialDevice> AttachFakeSerialDevice(std::u16string_view deviceName);
void DetachFakeSerialDevices();

}  // namespace platform
