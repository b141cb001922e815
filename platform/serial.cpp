/*
 * Gives the program a Windows-style serial API (open, read, write, state, timeouts, event waits)
 * on top of Linux terminals or a scripted fake. OpenCommDevice turns a device name into a
 * CommHandle holding a CommDevice, either a TtyDevice or a FakeDevice; the other calls check the
 * handle and forward to that object. Names are resolved through a mutex-guarded registry of fakes
 * and host paths, with an environment variable as the fallback. The last part scans the host for
 * serial ports and gives them COM numbers, entering new ones in the same registry so that they can
 * be opened by name.
 */
#include "platform/serial.h"
#include "platform/fault_injection.h"

#include <asm/termbits.h>
#include <dirent.h>
#include <limits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cerrno>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <utility>

#include "platform/cstring.h"

// <asm/termbits.h> gives termios2 with arbitrary speeds (BOTHER) and CMSPAR for
// mark and space parity; the glibc termios header cannot be mixed with it.

namespace {

// Errors that mean the device has gone (ENXIO, ENODEV, EIO) fold into ERROR_DEVICE_NOT_CONNECTED,
// the same code the hang-up checks use.
DWORD ErrnoToError(int e) {
  switch (e) {
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBUSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOTTY: return ERROR_NOT_SUPPORTED;
    case ENXIO:
    case ENODEV:
    case EIO: return ERROR_DEVICE_NOT_CONNECTED;
    default: return ERROR_GEN_FAILURE;
  }
}

// Returns false so that a caller can set the error and leave in one expression; the false turns
// into FALSE in the BOOL functions.
bool Fail(DWORD error) {
  SetLastError(error);
  return false;
}

// Must directly follow the failed call, while errno is still its own.
bool FailErrno() { return Fail(ErrnoToError(errno)); }

// Brings a name to the form used as a registry key: "com3: " becomes "COM3". Whatever stores or
// looks up a name has to pass through here, or the two will not meet.
std::u16string NormalName(std::u16string_view name) {
  std::u16string n;
  for (char16_t c : name) n += platform::ToUpperChar(c);
  while (!n.empty() && (n.back() == u':' || n.back() == u' ')) n.pop_back();
  return n;
}

// One open device.
class CommDevice {
 public:
  virtual ~CommDevice() = default;
  virtual bool ClearErrors(DWORD* errors, COMSTAT* stat) = 0;
  virtual bool SetTimeouts(const COMMTIMEOUTS& t) = 0;
  virtual bool Setup(DWORD in, DWORD out) = 0;
  virtual bool GetState(DCB& dcb) = 0;
  virtual bool SetState(const DCB& dcb) = 0;
  virtual bool GetModemStatus(DWORD& status) = 0;
  virtual bool Escape(DWORD function) = 0;
  virtual bool Read(void* buffer, DWORD n, DWORD& read) = 0;
  virtual bool Write(const void* buffer, DWORD n, DWORD& written) = 0;
  virtual bool Purge(DWORD flags) = 0;
  // Waits until input may have come or Wake is called: at most `micros`
  // microseconds (negative: without a bound). A device that cannot wait for
  // its input sleeps a small step of real time instead.
  virtual void WaitForInput(std::int64_t micros) {
    // No sleep is longer than 2000 microseconds: 500 stays 500, while 50000 and -1 both become
    // 2000. The caller has to loop for longer waits.
    std::this_thread::sleep_for(std::chrono::microseconds(micros < 0 || micros > 2000 ? 2000 : micros));
  }
  // Input waits (1), or it waits until input may have come, Wake is called
  // or `micros` have passed (0); -1 when the device hung up or failed (its
  // error set).
  virtual int AwaitInput(std::int64_t micros) {
    // Looks first and sleeps only when nothing is queued. It returns 0 after the sleep even if
    // input came during it; the next call finds that input.
    COMSTAT stat{};
    if (!ClearErrors(nullptr, &stat)) return -1;
    if (stat.cbInQue > 0) return 1;
    WaitForInput(micros);
    return 0;
  }
  // Ends a WaitForInput on another thread (a mask change).
  virtual void Wake() {}
  // A terminal of the host (a real port or a pseudo-terminal), not the fake.
  virtual bool IsTerminal() const { return false; }
  // The timeouts in force, as GetCommTimeouts reports them. TtyDevice reads them afresh at each
  // Read and Write.
  COMMTIMEOUTS timeouts{};
  // Atomic because SetCommMask may run on one thread while another sits in WaitCommEventFor.
  std::atomic<DWORD> eventMask{0};
  // Counts mask changes, so that a waiting WaitCommEvent notices one.
  std::atomic<unsigned> maskChanges{0};
};

// ---- termios ----

struct BaudEntry {
  DWORD baud;
  unsigned flag;
};
// Rates that have their own termios code. SetState looks a rate up here to get the code, GetState
// goes the other way, and a rate not listed is set through BOTHER.
constexpr BaudEntry kBauds[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600},
};

class TtyDevice : public CommDevice {
 public:
  // Takes ownership of the descriptor. If eventfd fails, wake_ stays negative and the device falls
  // back to the base class's short sleeps.
  explicit TtyDevice(int fd) : fd_(fd), wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~TtyDevice() override {
    ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
  }

  // One call that looks and waits, so that a watcher wakes once a burst.
  int AwaitInput(std::int64_t micros) override {
    if (wake_ < 0) return CommDevice::AwaitInput(micros);
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
    // Splits the bound into seconds and nanoseconds: 2500000 microseconds become 2 s and 500000000
    // ns. A negative value is not used, as ppoll then gets a null timeout.
    const timespec bound{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000 * 1000)};
    const int n = ::ppoll(p, 2, micros < 0 ? nullptr : &bound, nullptr);
    // A signal is reported as "nothing yet", so the caller looks at its own conditions and waits
    // again.
    if (n < 0) return errno == EINTR ? 0 : (FailErrno(), -1);
    // A device that hung up stays so, as ClearErrors says.
    if (p[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return Fail(ERROR_DEVICE_NOT_CONNECTED), -1;
    if (p[1].revents & POLLIN) {
      std::uint64_t count;
      // Reading sets the counter back to zero, and the next read fails because the descriptor does
      // not block, which ends the loop. Left undrained, the counter would make each later ppoll
      // return at once.
      while (::read(wake_, &count, sizeof count) > 0) {
      }
    }
    return (p[0].revents & POLLIN) ? 1 : 0;
  }

  void Wake() override {
    const std::uint64_t one = 1;
    // The count adds up, so several wakes before a wait end just one wait, and a wake sent before
    // the wait begins is not lost. A failed write is ignored.
    if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
  }

  bool IsTerminal() const override { return true; }

  // Has to succeed before the device is used. A path that is not a terminal fails the first ioctl
  // with ENOTTY, so opening an ordinary file is refused here.
  bool Init() {
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return FailErrno();
    // Raw bytes, receiver on, modem lines not controlling the session.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    // With both at zero a read on an empty queue comes back at once, which leaves the timing
    // entirely to the polls in Read.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (ioctl(fd_, TCSETS2, &t) != 0) return FailErrno();
    return true;
  }

  bool ClearErrors(DWORD* errors, COMSTAT* stat) override {
    // A device that hung up (an unplugged USB receiver, a pseudo-terminal
    // whose far side closed) stays hung up: only opening it again helps.
    pollfd p{fd_, 0, 0};
    // poll reports a hang-up or an error even with no events asked for, and the zero timeout makes
    // this a look without a wait.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      if (stat) *stat = COMSTAT{};
      return Fail(ERROR_DEVICE_NOT_CONNECTED);
    }
    int in = 0, out = 0;
    if (ioctl(fd_, FIONREAD, &in) != 0) return FailErrno();
    // A device that cannot tell its output queue is taken to have nothing queued.
    if (ioctl(fd_, TIOCOUTQ, &out) != 0) out = 0;
    if (errors) *errors = 0;
    if (stat) *stat = COMSTAT{0, static_cast<DWORD>(in), static_cast<DWORD>(out)};
    return true;
  }

  bool SetTimeouts(const COMMTIMEOUTS& t) override {
    timeouts = t;
    return true;
  }

  // Accepted without effect: the kernel's terminal driver has its own buffers.
  bool Setup(DWORD, DWORD) override { return true; }

  bool GetState(DCB& dcb) override {
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return FailErrno();
    dcb = DCB{};
    dcb.DCBlength = sizeof(DCB);
    dcb.fBinary = 1;
    unsigned speed = t.c_cflag & CBAUD;
    // The numeric speed is the starting value. It stands for a custom rate, whose BOTHER code
    // matches no table entry; for a standard rate the loop below replaces it.
    dcb.BaudRate = t.c_ospeed;
    for (auto& b : kBauds)
      if (b.flag == speed) dcb.BaudRate = b.baud;
    switch (t.c_cflag & CSIZE) {
      case CS5: dcb.ByteSize = 5; break;
      case CS6: dcb.ByteSize = 6; break;
      case CS7: dcb.ByteSize = 7; break;
      default: dcb.ByteSize = 8; break;
    }
    // CMSPAR turns odd and even into mark and space: with PARODD it means mark, without it space.
    // SetState applies the same pairs in reverse.
    if (!(t.c_cflag & PARENB)) dcb.Parity = NOPARITY;
    else if (t.c_cflag & CMSPAR) dcb.Parity = (t.c_cflag & PARODD) ? MARKPARITY : SPACEPARITY;
    else dcb.Parity = (t.c_cflag & PARODD) ? ODDPARITY : EVENPARITY;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = (t.c_cflag & CSTOPB) ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fOutxCtsFlow = (t.c_cflag & CRTSCTS) ? 1 : 0;
    // RTS and DTR are derived from the settings, not read from the lines. A state that is read and
    // written back therefore raises DTR, and raises RTS too unless hardware flow control is on.
    dcb.fRtsControl = (t.c_cflag & CRTSCTS) ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fOutX = (t.c_iflag & IXON) ? 1 : 0;
    dcb.fInX = (t.c_iflag & IXOFF) ? 1 : 0;
    dcb.XonChar = static_cast<char>(t.c_cc[VSTART]);
    dcb.XoffChar = static_cast<char>(t.c_cc[VSTOP]);
    return true;
  }

  // Starts from the current settings and replaces just the fields a DCB covers, so the raw mode
  // chosen in Init stays in force.
  bool SetState(const DCB& dcb) override {
    termios2 t{};
    if (ioctl(fd_, TCGETS2, &t) != 0) return FailErrno();
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    // The input rate has its own code in the same word, IBSHIFT bits higher. Both codes are
    // cleared here and set to the same value below.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD << IBSHIFT);
    // 9600 finds B9600 in the table. 250000 has no entry, so BOTHER stays and the driver takes the
    // number from c_ispeed and c_ospeed.
    unsigned flag = BOTHER;
    for (auto& b : kBauds)
      if (b.baud == dcb.BaudRate) flag = b.flag;
    t.c_cflag |= flag | (flag << IBSHIFT);
    t.c_ispeed = t.c_ospeed = dcb.BaudRate;
    switch (dcb.ByteSize) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      // Sizes other than 5, 6 and 7 end up as 8 bits.
      default: t.c_cflag |= CS8; break;
    }
    switch (dcb.Parity) {
      case NOPARITY: break;
      case ODDPARITY: t.c_cflag |= PARENB | PARODD; break;
      case EVENPARITY: t.c_cflag |= PARENB; break;
      case MARKPARITY: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
      // Space parity, and also a value that none of the cases above names.
      default: t.c_cflag |= PARENB | CMSPAR; break;
    }
    // termios knows one or two stop bits, so one and a half becomes two.
    if (dcb.StopBits != ONESTOPBIT) t.c_cflag |= CSTOPB;
    // CRTSCTS switches both directions together, so asking for either half of the handshake turns
    // on both.
    if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF);
    if (dcb.fOutX) t.c_iflag |= IXON;
    if (dcb.fInX) t.c_iflag |= IXOFF;
    // A zero character means "not given" and leaves the present one.
    if (dcb.XonChar) t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
    if (dcb.XoffChar) t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
    if (ioctl(fd_, TCSETS2, &t) != 0) return FailErrno();
    // Lines driven by the settings; pseudo-terminals have none, which is no failure.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE) SetLine(TIOCM_RTS, true);
    else if (dcb.fRtsControl == RTS_CONTROL_DISABLE) SetLine(TIOCM_RTS, false);
    // Under a handshake setting neither branch runs, and the line is left as it is.
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE) SetLine(TIOCM_DTR, true);
    else if (dcb.fDtrControl == DTR_CONTROL_DISABLE) SetLine(TIOCM_DTR, false);
    return true;
  }

  bool GetModemStatus(DWORD& status) override {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) != 0) return FailErrno();
    status = 0;
    if (bits & TIOCM_CTS) status |= MS_CTS_ON;
    if (bits & TIOCM_DSR) status |= MS_DSR_ON;
    if (bits & TIOCM_RI) status |= MS_RING_ON;
    // The carrier detect line goes by the name RLSD in this API.
    if (bits & TIOCM_CD) status |= MS_RLSD_ON;
    return true;
  }

  bool Escape(DWORD function) override {
    switch (function) {
      case SETRTS: return SetLine(TIOCM_RTS, true);
      case CLRRTS: return SetLine(TIOCM_RTS, false);
      case SETDTR: return SetLine(TIOCM_DTR, true);
      case CLRDTR: return SetLine(TIOCM_DTR, false);
      // TCOOFF and TCOON stop and restart this side's own output, as if an XOFF or XON had been
      // received; neither character is sent to the far side.
      case SETXOFF: return ioctl(fd_, TCXONC, TCOOFF) == 0 || FailErrno();
      case SETXON: return ioctl(fd_, TCXONC, TCOON) == 0 || FailErrno();
      default: return Fail(ERROR_INVALID_PARAMETER);
    }
  }

  // Reads up to n bytes under the timeouts. Running out of time is a success with fewer bytes,
  // possibly none, so callers must look at `read` and not just at the result.
  bool Read(void* buffer, DWORD n, DWORD& read) override {
    read = 0;
    if (n == 0) return true;
    const COMMTIMEOUTS& t = timeouts;
    // Interval "infinite" with no totals: return at once with what is queued.
    bool immediate = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
                     t.ReadTotalTimeoutConstant == 0;
    // Interval and multiplier "infinite", a constant: return at once with what
    // is queued, or wait up to the constant for a first byte.
    bool firstByte = t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
                     t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD;
    // The waiting is all done here, once. After that the loop acts as in the immediate case: with
    // a constant of 200 it returns when the first bytes come, or empty after 200 ms.
    if (firstByte) {
      immediate = true;
      pollfd p{fd_, POLLIN, 0};
      int w = ::poll(&p, 1, static_cast<int>(t.ReadTotalTimeoutConstant));
      if (w < 0 && errno != EINTR) return FailErrno();
    }
    // The budget in milliseconds for the whole call: a multiplier of 10, a length of 20 and a
    // constant of 100 give 300. The cast comes first so that the product is worked out as a long.
    long total = static_cast<long>(t.ReadTotalTimeoutMultiplier) * n + t.ReadTotalTimeoutConstant;
    // With both totals zero and no immediate return, the read has no time limit and goes on until
    // n bytes have come or the device hangs up or fails.
    bool forever = !immediate && t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
    auto* out = static_cast<char*>(buffer);
    for (;;) {
      ssize_t r = ::read(fd_, out + read, n - read);
      if (r > 0) {
        read += static_cast<DWORD>(r);
        // Otherwise the loop goes on to fill the buffer, as one read may deliver just part of a
        // message.
        if (read == n || immediate) return true;
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno != EAGAIN) {
        // A hung-up pseudo-terminal reads as an error: no data.
        return errno == EIO ? true : FailErrno();
      }
      // Reached when nothing is queued, whether read returned 0 or failed with EAGAIN.
      if (immediate || (!forever && total <= 0)) return true;
      pollfd p{fd_, POLLIN, 0};
      // Waits in steps of at most 1000 ms: a budget of 2500 on a silent line is used up as 1000,
      // 1000 and 500.
      int wait = forever ? 1000 : static_cast<int>(std::min<long>(total, 1000));
      int w = ::poll(&p, 1, wait);
      if (!forever) total -= wait;
      if (w < 0 && errno != EINTR) return FailErrno();
      if (w == 0 && !forever && total <= 0) return true;
      // A hang-up ends the read as a success with the bytes so far; the lost device is reported by
      // the next ClearErrors.
      if (p.revents & (POLLHUP | POLLERR)) return true;
    }
  }

  // Loops until the driver has taken all n bytes. On failure `written` still holds how many it
  // took, so a caller can tell a partial write.
  bool Write(const void* buffer, DWORD n, DWORD& written) override {
    written = 0;
    const auto* in = static_cast<const char*>(buffer);
    long total = static_cast<long>(timeouts.WriteTotalTimeoutMultiplier) * n + timeouts.WriteTotalTimeoutConstant;
    // A budget of zero means no time limit, not an immediate timeout.
    bool forever = total == 0;
    while (written < n) {
      ssize_t w = ::write(fd_, in + written, n - written);
      if (w > 0) {
        written += static_cast<DWORD>(w);
        continue;
      }
      if (w < 0 && errno == EINTR) continue;
      if (w < 0 && errno != EAGAIN) return FailErrno();
      // Unlike a read, a write that runs out of time is a failure. A multiplier of 1, 100 bytes
      // and a constant of 500 allow 600 ms.
      if (!forever && total <= 0) return Fail(ERROR_GEN_FAILURE);  // timed out
      pollfd p{fd_, POLLOUT, 0};
      int wait = forever ? 1000 : static_cast<int>(std::min<long>(total, 100));
      int r = ::poll(&p, 1, wait);
      if (!forever) total -= wait;
      if (r < 0 && errno != EINTR) return FailErrno();
    }
    return true;
  }

  bool Purge(DWORD flags) override {
    int queue = -1;
    // Abort and clear are treated alike. Flags that name neither direction leave the queues as
    // they are and succeed.
    bool rx = flags & (PURGE_RXCLEAR | PURGE_RXABORT), tx = flags & (PURGE_TXCLEAR | PURGE_TXABORT);
    if (rx && tx) queue = TCIOFLUSH;
    else if (rx) queue = TCIFLUSH;
    else if (tx) queue = TCOFLUSH;
    if (queue < 0) return true;
    return ioctl(fd_, TCFLSH, queue) == 0 || FailErrno();
  }

 private:
  // TIOCMBIS and TIOCMBIC change just the lines named in the mask, so setting RTS does not disturb
  // DTR.
  bool SetLine(int line, bool on) {
    return ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0 || FailErrno();
  }
  // Owned, and closed by the destructor.
  int fd_;
  int wake_;  // an event counter that ends a wait for input
};

// ---- the fake ----

class FakeDevice : public CommDevice {
 public:
  // Shares the fake with the test that attached it, so the test can still look at it after the
  // handle is closed.
  explicit FakeDevice(std::shared_ptr<platform::FakeSerialDevice> d) : d_(std::move(d)) {}
  ~FakeDevice() override;
  bool ClearErrors(DWORD* errors, COMSTAT* stat) override;
  bool SetTimeouts(const COMMTIMEOUTS& t) override;
  bool Setup(DWORD in, DWORD out) override;
  bool GetState(DCB& dcb) override;
  bool SetState(const DCB& dcb) override;
  bool GetModemStatus(DWORD& status) override;
  bool Escape(DWORD function) override;
  bool Read(void* buffer, DWORD n, DWORD& read) override;
  bool Write(const void* buffer, DWORD n, DWORD& written) override;
  bool Purge(DWORD flags) override;

 private:
  std::shared_ptr<platform::FakeSerialDevice> d_;
};

// The mutex guards both maps, whose keys are in NormalName's form. A fake takes precedence over a
// path of the same name when a device is opened.
struct Registry {
  std::mutex mutex;
  std::map<std::u16string, std::string> paths;
  std::map<std::u16string, std::shared_ptr<platform::FakeSerialDevice>> fakes;
};

Registry& Reg() {
  // Allocated once and not deleted, so it can still be used while other static objects are
  // destroyed at exit.
  static Registry* r = new Registry;
  return *r;
}

struct CommHandle {
  std::uint32_t magic = 0x434f4d4d;  // "COMM"
  std::unique_ptr<CommDevice> device;
};

// Gives null for a null handle, INVALID_HANDLE_VALUE or a wrong mark. The mark is read through the
// pointer, so the handle must refer to memory that still exists.
CommDevice* AsComm(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) return nullptr;
  auto* c = static_cast<CommHandle*>(h);
  return c->magic == 0x434f4d4d ? c->device.get() : nullptr;
}

// Reads entries such as COM1=/dev/ttyUSB0;COM2=/dev/ttyS0, parted by semicolons or commas. The
// first entry that matches wins, and one without an equals sign is skipped. `name` must already be
// in NormalName's form.
std::string PathFromEnvironment(const std::u16string& name) {
  const char* env = std::getenv("PLOTMARK_COMM");
  if (!env) return {};
  std::string_view all(env);
  while (!all.empty()) {
    size_t end = all.find_first_of(";,");
    std::string_view item = all.substr(0, end);
    // The last item has no separator. Adding 1 to npos would wrap to 0 and start the list over
    // again, so the rest is set to empty instead.
    all = end == std::string_view::npos ? std::string_view() : all.substr(end + 1);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    CString key = platform::FromUtf8(item.substr(0, eq));
    if (NormalName(key.view()) == name) return std::string(item.substr(eq + 1));
  }
  return {};
}

}  // namespace

// ---- the fake device's test side ----

namespace platform {

void FakeSerialDevice::QueueInput(std::string_view bytes) {
  std::lock_guard<std::mutex> l(mutex_);
  input_.insert(input_.end(), bytes.begin(), bytes.end());
}
// Queues chunks that reach the input one at a time: Stat releases the next one when the input has
// run empty.
void FakeSerialDevice::ScriptInput(std::vector<std::string> chunks) {
  std::lock_guard<std::mutex> l(mutex_);
  for (auto& c : chunks) script_.push_back(std::move(c));
}
std::string FakeSerialDevice::TakeOutput() {
  std::lock_guard<std::mutex> l(mutex_);
  // Hands over what was written and leaves the buffer empty, so each call returns just the output
  // since the one before.
  return std::exchange(output_, std::string());
}
// The setters and getters from here on take the lock because the code under test may be using the
// device on another thread.
void FakeSerialDevice::SetCts(bool on) { std::lock_guard<std::mutex> l(mutex_); cts_ = on; }
void FakeSerialDevice::SetDsr(bool on) { std::lock_guard<std::mutex> l(mutex_); dsr_ = on; }
void FakeSerialDevice::SetRlsd(bool on) { std::lock_guard<std::mutex> l(mutex_); rlsd_ = on; }
bool FakeSerialDevice::Rts() const { std::lock_guard<std::mutex> l(mutex_); return rts_; }
bool FakeSerialDevice::Dtr() const { std::lock_guard<std::mutex> l(mutex_); return dtr_; }
void FakeSerialDevice::SetOutputQueued(DWORD count) { std::lock_guard<std::mutex> l(mutex_); outQueued_ = count; }
void FakeSerialDevice::FailOpen(bool fail) { std::lock_guard<std::mutex> l(mutex_); failOpen_ = fail; }
void FakeSerialDevice::FailSetTimeouts(bool fail) { std::lock_guard<std::mutex> l(mutex_); failSetTimeouts_ = fail; }
void FakeSerialDevice::FailGetState(bool fail) { std::lock_guard<std::mutex> l(mutex_); failGetState_ = fail; }
bool FakeSerialDevice::IsOpen() const { std::lock_guard<std::mutex> l(mutex_); return open_; }
int FakeSerialDevice::OpenCount() const { std::lock_guard<std::mutex> l(mutex_); return openCount_; }
DCB FakeSerialDevice::State() const { std::lock_guard<std::mutex> l(mutex_); return dcb_; }
COMMTIMEOUTS FakeSerialDevice::Timeouts() const { std::lock_guard<std::mutex> l(mutex_); return timeouts_; }
DWORD FakeSerialDevice::InQueueSize() const { std::lock_guard<std::mutex> l(mutex_); return inQueueSize_; }
DWORD FakeSerialDevice::OutQueueSize() const { std::lock_guard<std::mutex> l(mutex_); return outQueueSize_; }

}  // namespace platform

// The device side of the fake.
namespace platform {
// The operations behind FakeDevice. Each takes the fake's mutex itself, so none of them may call
// another: a std::mutex cannot be locked twice by the same thread.
struct FakeSerialDeviceOps {
  // Starts each opening from the same state and timeouts, but leaves input, script, output and
  // line levels alone, so a test can prepare them before the code under test opens the device.
  static bool Open(FakeSerialDevice& d) {
    std::lock_guard<std::mutex> l(d.mutex_);
    if (d.failOpen_) return false;
    d.open_ = true;
    ++d.openCount_;
    d.dcb_ = DCB{};
    d.dcb_.DCBlength = sizeof(DCB);
    d.dcb_.BaudRate = 9600;
    d.dcb_.ByteSize = 8;
    d.dcb_.fBinary = 1;
    d.dcb_.fDtrControl = DTR_CONTROL_ENABLE;
    d.dcb_.fRtsControl = RTS_CONTROL_ENABLE;
    d.timeouts_ = COMMTIMEOUTS{10, 0, 0, 0, 0};
    return true;
  }
  static void Close(FakeSerialDevice& d) {
    std::lock_guard<std::mutex> l(d.mutex_);
    d.open_ = false;
    d.rts_ = false;
  }
  static void Stat(FakeSerialDevice& d, COMSTAT& s) {
    std::lock_guard<std::mutex> l(d.mutex_);
    // Moves one chunk along, and only when the earlier input has been read. With the script "AB",
    // "CD" it reports 2 bytes until "AB" is taken, and the next call brings "CD". Read does not
    // draw on the script, so the status has to be asked for first.
    if (d.input_.empty() && !d.script_.empty()) {
      std::string c = std::move(d.script_.front());
      d.script_.pop_front();
      d.input_.insert(d.input_.end(), c.begin(), c.end());
    }
    s = COMSTAT{0, static_cast<DWORD>(d.input_.size()), d.outQueued_};
  }
  static bool SetTimeouts(FakeSerialDevice& d, const COMMTIMEOUTS& t) {
    std::lock_guard<std::mutex> l(d.mutex_);
    if (d.failSetTimeouts_) return false;
    d.timeouts_ = t;
    return true;
  }
  static void Setup(FakeSerialDevice& d, DWORD in, DWORD out) {
    std::lock_guard<std::mutex> l(d.mutex_);
    d.inQueueSize_ = in;
    d.outQueueSize_ = out;
  }
  static bool GetState(FakeSerialDevice& d, DCB& dcb) {
    std::lock_guard<std::mutex> l(d.mutex_);
    if (d.failGetState_) return false;
    dcb = d.dcb_;
    return true;
  }
  static void SetState(FakeSerialDevice& d, const DCB& dcb) {
    std::lock_guard<std::mutex> l(d.mutex_);
    d.dcb_ = dcb;
    // A handshake setting matches neither branch and leaves the line at its last level.
    if (dcb.fRtsControl == RTS_CONTROL_ENABLE) d.rts_ = true;
    else if (dcb.fRtsControl == RTS_CONTROL_DISABLE) d.rts_ = false;
    if (dcb.fDtrControl == DTR_CONTROL_ENABLE) d.dtr_ = true;
    else if (dcb.fDtrControl == DTR_CONTROL_DISABLE) d.dtr_ = false;
  }
  static DWORD Modem(FakeSerialDevice& d) {
    std::lock_guard<std::mutex> l(d.mutex_);
    return (d.cts_ ? MS_CTS_ON : 0) | (d.dsr_ ? MS_DSR_ON : 0) | (d.rlsd_ ? MS_RLSD_ON : 0);
  }
  static bool Escape(FakeSerialDevice& d, DWORD f) {
    std::lock_guard<std::mutex> l(d.mutex_);
    switch (f) {
      case SETRTS: d.rts_ = true; return true;
      case CLRRTS: d.rts_ = false; return true;
      case SETDTR: d.dtr_ = true; return true;
      case CLRDTR: d.dtr_ = false; return true;
      // Accepted but without effect, as the fake has no flow control.
      case SETXON:
      case SETXOFF: return true;
      default: return false;
    }
  }
  // Returns at once with what is queued, possibly nothing; the timeouts are kept for inspection
  // and not acted on.
  static DWORD Read(FakeSerialDevice& d, char* out, DWORD n) {
    std::lock_guard<std::mutex> l(d.mutex_);
    DWORD k = std::min<DWORD>(n, static_cast<DWORD>(d.input_.size()));
    std::copy_n(d.input_.begin(), k, out);
    d.input_.erase(d.input_.begin(), d.input_.begin() + k);
    return k;
  }
  static void Purge(FakeSerialDevice& d, DWORD flags) {
    std::lock_guard<std::mutex> l(d.mutex_);
    // Drops the input that has arrived; chunks still in the script stay there.
    if (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) {
      d.input_.clear();
    }
    if (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) d.outQueued_ = 0;
  }
  static void Write(FakeSerialDevice& d, const char* in, DWORD n) {
    std::lock_guard<std::mutex> l(d.mutex_);
    d.output_.append(in, n);
  }
};
}  // namespace platform

namespace {

using Ops = platform::FakeSerialDeviceOps;

bool FakeDevice::Purge(DWORD flags) {
  Ops::Purge(*d_, flags);
  return true;
}
// Closing the handle destroys this object, which is what makes IsOpen false again.
FakeDevice::~FakeDevice() { Ops::Close(*d_); }
// More than a query: Stat may release the next scripted chunk. The base class's AwaitInput calls
// this too, so an event wait also moves the script along.
bool FakeDevice::ClearErrors(DWORD* errors, COMSTAT* stat) {
  COMSTAT s;
  Ops::Stat(*d_, s);
  if (errors) *errors = 0;
  if (stat) *stat = s;
  return true;
}
bool FakeDevice::SetTimeouts(const COMMTIMEOUTS& t) {
  if (!Ops::SetTimeouts(*d_, t)) return Fail(ERROR_GEN_FAILURE);
  // Copied only after the fake has accepted them, so a refused change leaves GetCommTimeouts
  // reporting the old values.
  timeouts = t;
  return true;
}
bool FakeDevice::Setup(DWORD in, DWORD out) {
  Ops::Setup(*d_, in, out);
  return true;
}
bool FakeDevice::GetState(DCB& dcb) { return Ops::GetState(*d_, dcb) || Fail(ERROR_GEN_FAILURE); }
bool FakeDevice::SetState(const DCB& dcb) {
  Ops::SetState(*d_, dcb);
  return true;
}
bool FakeDevice::GetModemStatus(DWORD& status) {
  status = Ops::Modem(*d_);
  return true;
}
bool FakeDevice::Escape(DWORD function) { return Ops::Escape(*d_, function) || Fail(ERROR_INVALID_PARAMETER); }
bool FakeDevice::Read(void* buffer, DWORD n, DWORD& read) {
  read = Ops::Read(*d_, static_cast<char*>(buffer), n);
  return true;
}
bool FakeDevice::Write(const void* buffer, DWORD n, DWORD& written) {
  Ops::Write(*d_, static_cast<const char*>(buffer), n);
  // The fake takes the whole buffer at once, so a partial write cannot occur here.
  written = n;
  return true;
}

}  // namespace

namespace platform {

// Replaces an earlier mapping of the same name. Handles already open are not affected, since the
// path is used only while opening.
void MapCommDevice(std::u16string_view deviceName, const std::string& hostPath) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> l(r.mutex);
  r.paths[NormalName(deviceName)] = hostPath;
}

void ClearCommDeviceMap() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> l(r.mutex);
  r.paths.clear();
}

// A mapping in the registry wins over the environment; an empty result means that neither knows
// the name.
std::string CommDeviceHostPath(std::u16string_view deviceName) {
  std::u16string name = NormalName(deviceName);
  Registry& r = Reg();
  {
    std::lock_guard<std::mutex> l(r.mutex);
    auto it = r.paths.find(name);
    if (it != r.paths.end()) return it->second;
  }
  return PathFromEnvironment(name);
}

// A second fake of the same name takes the place of the first, while a handle open on the first
// keeps using it.
std::shared_ptr<FakeSerialDevice> AttachFakeSerialDevice(std::u16string_view deviceName) {
  auto d = std::make_shared<FakeSerialDevice>();
  Registry& r = Reg();
  std::lock_guard<std::mutex> l(r.mutex);
  r.fakes[NormalName(deviceName)] = d;
  return d;
}

void DetachFakeSerialDevices() {
  Registry& r = Reg();
  std::lock_guard<std::mutex> l(r.mutex);
  // Drops the registry's references only; open handles and tests hold their own.
  r.fakes.clear();
}

}  // namespace platform

// Tries an injected fault first, then a fake, then a host path. On failure it returns
// INVALID_HANDLE_VALUE, not null, with the last error set. The caller owns the handle until
// CloseCommDevice.
HANDLE OpenCommDevice(LPCWSTR deviceName) {
  if (!deviceName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  if (platform::faults::ShouldFail(platform::faults::Kind::kSerialOpen)) {
    // The error comes from errno, as it does for a real open that fails.
    SetLastError(ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  std::u16string name = NormalName(deviceName);
  std::shared_ptr<platform::FakeSerialDevice> fake;
  {
    Registry& r = Reg();
    // Held just for the lookup. CommDeviceHostPath locks the same mutex further down, so keeping
    // it would deadlock.
    std::lock_guard<std::mutex> l(r.mutex);
    auto it = r.fakes.find(name);
    if (it != r.fakes.end()) fake = it->second;
  }
  auto handle = std::make_unique<CommHandle>();
  if (fake) {
    if (!Ops::Open(*fake)) {
      SetLastError(ERROR_DEVICE_NOT_CONNECTED);
      return INVALID_HANDLE_VALUE;
    }
    handle->device = std::make_unique<FakeDevice>(fake);
    handle->device->timeouts = fake->Timeouts();
    return handle.release();
  }
  std::string path = platform::CommDeviceHostPath(name);
  if (path.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  // O_NONBLOCK keeps the open from waiting for a carrier and makes read and write return EAGAIN,
  // which their loops rely on. O_NOCTTY stops the port from becoming the process's controlling
  // terminal.
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    SetLastError(ErrnoToError(errno));
    return INVALID_HANDLE_VALUE;
  }
  auto tty = std::make_unique<TtyDevice>(fd);
  // The TtyDevice already owns the descriptor and closes it on this return; Init has set the last
  // error.
  if (!tty->Init()) return INVALID_HANDLE_VALUE;
  handle->device = std::move(tty);
  return handle.release();
}

// Deleting the handle destroys the device and closes its descriptor or fake. No other thread may
// still be inside a call on this handle.
BOOL CloseCommDevice(HANDLE comm) {
  if (!AsComm(comm)) return Fail(ERROR_INVALID_HANDLE);
  auto* h = static_cast<CommHandle*>(comm);
  h->magic = 0;
  delete h;
  return TRUE;
}

// Declares `dev` in the calling function and may return from it, so it must stand as a statement
// of its own, not as the body of an if.
#define COMM_OR_FAIL(h)                                \
  CommDevice* dev = AsComm(h);                         \
  if (!dev) return Fail(ERROR_INVALID_HANDLE)

BOOL ReadComm(HANDLE comm, void* buffer, DWORD toRead, DWORD* read) {
  if (read) *read = 0;
  COMM_OR_FAIL(comm);
  DWORD n = 0;
  bool ok = dev->Read(buffer, toRead, n);
  // Passed on after a failure as well, so the caller learns how many bytes were moved before it.
  if (read) *read = n;
  return ok;
}

BOOL WriteComm(HANDLE comm, const void* buffer, DWORD toWrite, DWORD* written) {
  if (written) *written = 0;
  COMM_OR_FAIL(comm);
  // Comes after the handle check, so a bad handle is reported as such, and before the device is
  // touched, so an injected failure sends nothing.
  if (platform::faults::ShouldFail(platform::faults::Kind::kSerialWrite)) return FailErrno();
  DWORD n = 0;
  bool ok = dev->Write(buffer, toWrite, n);
  if (written) *written = n;
  return ok;
}

// Either pointer may be null, as both kinds of device check them before writing.
BOOL ClearCommError(HANDLE comm, DWORD* errors, COMSTAT* stat) {
  COMM_OR_FAIL(comm);
  return dev->ClearErrors(errors, stat);
}

BOOL GetCommTimeouts(HANDLE comm, COMMTIMEOUTS* timeouts) {
  COMM_OR_FAIL(comm);
  if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
  *timeouts = dev->timeouts;
  return TRUE;
}

BOOL SetCommTimeouts(HANDLE comm, const COMMTIMEOUTS* timeouts) {
  COMM_OR_FAIL(comm);
  if (!timeouts) return Fail(ERROR_INVALID_PARAMETER);
  return dev->SetTimeouts(*timeouts);
}

BOOL SetupComm(HANDLE comm, DWORD inQueue, DWORD outQueue) {
  COMM_OR_FAIL(comm);
  return dev->Setup(inQueue, outQueue);
}

BOOL GetCommState(HANDLE comm, DCB* dcb) {
  COMM_OR_FAIL(comm);
  if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
  return dev->GetState(*dcb);
}

BOOL SetCommState(HANDLE comm, const DCB* dcb) {
  COMM_OR_FAIL(comm);
  if (!dcb) return Fail(ERROR_INVALID_PARAMETER);
  return dev->SetState(*dcb);
}

BOOL GetCommModemStatus(HANDLE comm, DWORD* status) {
  COMM_OR_FAIL(comm);
  if (!status) return Fail(ERROR_INVALID_PARAMETER);
  return dev->GetModemStatus(*status);
}

BOOL EscapeCommFunction(HANDLE comm, DWORD function) {
  COMM_OR_FAIL(comm);
  return dev->Escape(function);
}

// The mask is stored before the count is raised, and the wake comes last, so a woken waiter finds
// both already changed. Setting the same mask again also ends a wait.
BOOL SetCommMask(HANDLE comm, DWORD mask) {
  COMM_OR_FAIL(comm);
  dev->eventMask = mask;
  ++dev->maskChanges;
  dev->Wake();
  return TRUE;
}

BOOL GetCommMask(HANDLE comm, DWORD* mask) {
  COMM_OR_FAIL(comm);
  if (!mask) return Fail(ERROR_INVALID_PARAMETER);
  *mask = dev->eventMask;
  return TRUE;
}

// The third argument is ignored: the call blocks, and -1 means without a time limit.
BOOL WaitCommEvent(HANDLE comm, DWORD* events, void*) { return platform::WaitCommEventFor(comm, events, -1); }

// TRUE with EV_RXCHAR means input has come; TRUE with zero events means that the mask changed or
// the time ran out. FALSE means a bad handle, an empty mask or a device that is gone.
BOOL platform::WaitCommEventFor(HANDLE comm, DWORD* events, std::int64_t micros) {
  if (events) *events = 0;
  COMM_OR_FAIL(comm);
  // Taken before the loop reads the mask, so a change that falls between the two is noticed on the
  // next pass.
  const unsigned changes = dev->maskChanges;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(std::max<std::int64_t>(micros, 0));
  // Sleeps until input comes (a terminal is waited on; the fake is looked at
  // in small steps of real time); a mask change ends the wait with no event,
  // as does the end of a bounded wait.
  for (;;) {
    // Checked ahead of the mask, so a mask set to 0 during the wait ends it with TRUE and no
    // event, not with ERROR_INVALID_PARAMETER.
    if (dev->maskChanges != changes) return TRUE;
    DWORD mask = dev->eventMask;
    if (mask == 0) return Fail(ERROR_INVALID_PARAMETER);
    // Worked out anew on each pass, so early wake-ups do not stretch the limit. It is held at 0 or
    // above because AwaitInput takes a negative value as "no limit".
    std::int64_t wait = -1;
    if (micros >= 0)
      wait = std::max<std::int64_t>(
          0, std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count());
    const int ready = dev->AwaitInput(wait);
    if (ready < 0) return FALSE;
    if (ready > 0 && (mask & EV_RXCHAR)) {
      if (events) *events = EV_RXCHAR;
      return TRUE;
    }
    // Tested after the look at the device, so a limit of 0 still finds input that is already
    // waiting.
    if (micros >= 0 && std::chrono::steady_clock::now() >= deadline) return TRUE;
  }
}

// A bad handle simply gives false; the last error is not touched.
bool platform::IsCommTerminal(HANDLE comm) {
  const CommDevice* dev = AsComm(comm);
  return dev && dev->IsTerminal();
}

BOOL PurgeComm(HANDLE comm, DWORD flags) {
  COMM_OR_FAIL(comm);
  return dev->Purge(flags);
}

// ---- the host's serial devices ----

namespace {

// Changed through SetHostSerialFolders, which lets a scan run on another folder tree. No lock
// guards it, so set it before other threads scan.
std::string& HostDevFolder() {
  static std::string folder = "/dev";
  return folder;
}
std::string& HostSysFolder() {
  static std::string folder = "/sys/class/tty";
  return folder;
}

// A folder that is missing or cannot be opened gives an empty list, not an error. The names come
// in the order readdir yields them, unsorted.
std::vector<std::string> HostListFolder(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
    closedir(dir);
  }
  return names;
}

bool HostNameStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A ttyS port is real when the kernel knows its UART type.
bool IsKnownHostUart(const std::string& sysFolder, const std::string& name) {
  std::ifstream type(sysFolder + "/" + name + "/type");
  int code = 0;
  // A missing file, text that is not a number and type 0 all count as no port; the kernel lists
  // ttyS entries with type 0 where it found no UART.
  return type && (type >> code) && code != 0;
}

// Names compared with their runs of digits as numbers: ttyS2 before ttyS10.
bool HostNameLess(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // The runs are compared as text, not converted, so a long one cannot overflow. With leading
      // zeros gone, the longer run is the larger number: "2" comes before "10" by length alone.
      std::string x = a.substr(i, ie - i), y = b.substr(j, je - j);
      // A run of zeros has no other digit to find; the minimum turns npos into the full length, so
      // "0" and "00" both become empty and count as equal.
      x.erase(0, std::min(x.find_first_not_of('0'), x.size()));
      y.erase(0, std::min(y.find_first_not_of('0'), y.size()));
      if (x.size() != y.size()) return x.size() < y.size();
      if (x != y) return x < y;
      // Equal numbers may differ in length, as "07" and "7" do, so each side moves on by its own
      // run.
      i = ie;
      j = je;
      continue;
    }
    // Letters compare without regard to case. The cast matters because tolower is undefined for
    // negative char values.
    const char ca = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    const char cb = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
    if (ca != cb) return ca < cb;
    ++i;
    ++j;
  }
  // One name has run out, so the one with less left comes first. Names that match throughout give
  // false both ways, as std::sort requires.
  return a.size() - i < b.size() - j;
}

// A path that cannot be resolved, such as one for an unplugged device, is returned unchanged and
// can still be compared as text.
std::string HostRealPath(const std::string& path) {
  char resolved[PATH_MAX] = {};
  return realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

}  // namespace

namespace platform {

// An empty argument puts the standard folder back.
void SetHostSerialFolders(const std::string& devFolder, const std::string& sysFolder) {
  HostDevFolder() = devFolder.empty() ? "/dev" : devFolder;
  HostSysFolder() = sysFolder.empty() ? "/sys/class/tty" : sysFolder;
}

std::vector<HostSerialPort> ScanHostSerialPorts() { return ScanHostSerialPorts(HostDevFolder(), HostSysFolder()); }

std::vector<HostSerialPort> ScanHostSerialPorts(const std::string& devFolder, const std::string& sysFolder) {
  std::vector<HostSerialPort> ports;
  for (const std::string& name : HostListFolder(devFolder)) {
    const bool usb = HostNameStartsWith(name, "ttyUSB") || HostNameStartsWith(name, "ttyACM");
    // USB adapters are listed whenever their node exists, but ttyS nodes may exist without
    // hardware and need the UART check.
    if (!usb && !(HostNameStartsWith(name, "ttyS") && IsKnownHostUart(sysFolder, name))) continue;
    ports.push_back({devFolder + "/" + name, {}});
  }
  // The stable names point at the devices.
  const std::string byId = devFolder + "/serial/by-id";
  for (const std::string& link : HostListFolder(byId)) {
    char target[PATH_MAX] = {};
    // readlink does not end the text with a zero, so the length it returns is what bounds the
    // name. An entry that is not a link gives -1 and is skipped.
    const ssize_t n = readlink((byId + "/" + link).c_str(), target, sizeof(target) - 1);
    if (n <= 0) continue;
    // Keeps what follows the last slash: ../../ttyUSB0 gives ttyUSB0. Without a slash, npos + 1
    // wraps to 0 and the whole target is used.
    const std::string device = std::string(target, static_cast<size_t>(n)).substr(std::string(target).rfind('/') + 1);
    // Matched by the bare device name. If several links point at one device, the last one listed
    // gives the stable name.
    for (HostSerialPort& port : ports)
      if (port.path.substr(port.path.rfind('/') + 1) == device) port.stableName = link;
  }
  std::sort(ports.begin(), ports.end(),
            [](const HostSerialPort& a, const HostSerialPort& b) { return HostNameLess(a.path, b.path); });
  return ports;
}

// Pairs host ports with COM numbers from `lower` up to but not including `upper`. Ports that
// already have a mapping come first in the result, newly numbered ones after them, so the whole is
// not sorted by number. `taken` may be null; otherwise it can rule out numbers used elsewhere.
std::vector<NumberedHostPort> NumberHostSerialPorts(int lower, int upper, bool (*taken)(int, void*), void* context) {
  const std::vector<HostSerialPort> host = ScanHostSerialPorts();
  std::vector<NumberedHostPort> numbered;
  // Marks the ports that a mapping already leads to, so that the second pass does not number them
  // again.
  std::vector<bool> reached(host.size(), false);
  auto deviceName = [](int n) {
    std::u16string name = u"COM";
    for (char c : std::to_string(n)) name += static_cast<char16_t>(c);
    return name + u":";
  };
  // Ports the configuration maps to a host device keep their numbers.
  for (int n = std::max(lower, 0); n < upper; ++n) {
    const std::string mapped = CommDeviceHostPath(deviceName(n));
    if (mapped.empty()) continue;
    const std::string real = HostRealPath(mapped);
    for (size_t k = 0; k < host.size(); ++k) {
      // Comparing resolved paths lets a mapping through a by-id link match its ttyUSB node. A port
      // mapped under two numbers is listed under both.
      if (HostRealPath(host[k].path) != real && host[k].path != mapped) continue;
      reached[k] = true;
      numbered.push_back({n, host[k]});
    }
  }
  // The others get the free numbers from 1 up, mapped so that they open.
  int next = std::max(lower, 1);
  for (size_t k = 0; k < host.size(); ++k) {
    if (reached[k]) continue;
    while (next < upper && ((taken && taken(next, context)) || !CommDeviceHostPath(deviceName(next)).empty())) ++next;
    // The numbers have run out; the remaining ports are left out of the result.
    if (next >= upper) break;
    // If COM1 is mapped to ttyS0 and ttyUSB0 is new, the search passes over 1 and maps ttyUSB0 to
    // COM2. The entry stays in the registry, so a later call finds the port in the first pass and
    // it keeps its number.
    MapCommDevice(deviceName(next), host[k].path);
    numbered.push_back({next, host[k]});
    ++next;
  }
  return numbered;
}

}  // namespace platform
