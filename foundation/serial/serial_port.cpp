#include "foundation/serial/serial_port.h"

#include "platform/clock.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
constexpr UINT UM_SERIAL_ARRIVAL = WM_USER + 103;
}  // namespace

// What the watcher thread and the user-interface thread share.
struct CSerialPort::ArrivalWatch {
  using Clock = std::chrono::steady_clock;
  HANDLE comm = INVALID_HANDLE_VALUE;
  HWND target = nullptr;
  const CSerialPort* port = nullptr;
  std::uint32_t generation = 0;
  std::uint32_t quietMicros = 1000;
  std::mutex mutex;
  std::condition_variable cv;
  bool stop = false;
  bool posted = false;       // a hand-over waits for the user-interface thread
  std::vector<BYTE> bytes;   // read and not taken yet, oldest first
  Clock::time_point firstAt;  // when the first of the bytes not handed over came
  std::atomic<bool> running{true};
  std::thread thread;

  // With the lock held: the bytes go on (once; the user-interface thread
  // takes all that are there by then).
  bool Post() {
    if (posted || bytes.empty()) return true;
    posted = true;
    return PostMessageW(target, UM_SERIAL_ARRIVAL, generation, 0) != FALSE;
  }

  void Run() {
    // The watcher sleeps until bytes come or the time set for those that
    // wait has passed.
    bool timed = false;
    Clock::time_point due;
    BYTE chunk[kArrivalBufferSize];
    for (;;) {
      std::int64_t wait = -1;
      if (timed)
        wait = std::max<std::int64_t>(
            0, std::chrono::duration_cast<std::chrono::microseconds>(due - Clock::now()).count());
      DWORD events = 0;
      // Fails once the device hung up or went away: the polls read again
      // and notice it.
      if (!platform::WaitCommEventFor(comm, &events, wait)) break;
      std::unique_lock<std::mutex> l(mutex);
      if (stop) break;
      if (!(events & EV_RXCHAR)) {
        if (timed && Clock::now() >= due) {
          timed = false;
          if (!Post()) break;
        }
        continue;
      }
      if (bytes.size() >= kArrivalBufferSize) {
        // Full: what waits goes on, and the rest stays with the device
        // until it has been taken.
        if (!Post()) break;
        cv.wait(l, [&] { return stop || bytes.size() < kArrivalBufferSize; });
        if (stop) break;
        continue;
      }
      const DWORD room = kArrivalBufferSize - static_cast<DWORD>(bytes.size());
      l.unlock();
      DWORD got = 0;
      if (!ReadComm(comm, chunk, room, &got)) break;
      if (got == 0) continue;  // a device hanging up; its next wait fails
      l.lock();
      const Clock::time_point now = Clock::now();
      if (bytes.empty() || posted) firstAt = now;
      // Kept also when it stops now: a close may still take them.
      bytes.insert(bytes.end(), chunk, chunk + got);
      if (stop) break;
      const Clock::time_point latest = firstAt + std::chrono::milliseconds(kLongestWaitMs);
      const HandOver when =
          now >= latest ? HandOver::Now : port->HandOverAfter(bytes.data(), static_cast<DWORD>(bytes.size()));
      if (when == HandOver::Now) {
        timed = false;
        if (!Post()) break;
        continue;
      }
      due = when == HandOver::Hold ? latest : std::min(latest, now + std::chrono::microseconds(quietMicros));
      timed = true;
    }
    Stopped();
  }

  // The watcher ends: what it read and left goes on, and from now on the
  // polls read the device.
  void Stopped() {
    running = false;
    std::lock_guard<std::mutex> l(mutex);
    if (!stop) Post();
  }
};

// The hidden window that receives the watcher's bursts on the
// user-interface thread.
class CSerialPort::ArrivalWnd : public CWnd {
 public:
  explicit ArrivalWnd(CSerialPort* port) : m_port(port) {}
  ~ArrivalWnd() override {
    if (m_hWnd) DestroyWindow();
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == UM_SERIAL_ARRIVAL) {
      m_port->OnArrival(static_cast<std::uint32_t>(wParam));
      return 0;
    }
    return CWnd::WindowProc(msg, wParam, lParam);
  }

 private:
  CSerialPort* m_port;
};

CSerialPort::CSerialPort() = default;

CSerialPort::~CSerialPort() { Close(); }

bool CSerialPort::DeviceName(int port, char16_t (&name)[16]) {
  const char* prefix;
  int n;
  if (port < 0) return false;
  if (port < 1000) {
    prefix = "COM";
    n = port;
  } else if (port < 2000) {
    prefix = "GPS";
    n = port - 1000;
  } else if (port < 3000) {
    prefix = "BSP";
    n = port - 2000;
  } else {
    return false;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%s%d:", prefix, n);
  int i = 0;
  for (; text[i] && i < 15; ++i) name[i] = static_cast<char16_t>(text[i]);
  name[i] = 0;
  return true;
}

bool CSerialPort::Open(int port, DWORD baud, char16_t parity, DWORD dataBits, DWORD stopBits, DWORD inQueue,
                       DWORD outQueue, DWORD flowMode) {
  if (IsOpen()) return false;
  // The timer runs from the first open on, also while the open fails, so that
  // an owner's OnTimer override (the GPS watchdog) can retry.
  if (m_timerId == 0) m_timerId = SetClientTimer(this, m_pollInterval);
  m_port = port;
  m_baud = baud;
  m_parity = parity;
  m_dataBits = dataBits;
  m_stopBits = stopBits;
  m_inQueue = inQueue;
  m_outQueue = outQueue;
  m_flowMode = flowMode;

  char16_t name[16];
  if (!DeviceName(port, name)) return false;
  m_hComm = OpenCommDevice(name);
  if (!IsOpen()) return false;

  ClearCommError(m_hComm, nullptr, nullptr);

  auto saved = std::make_unique<COMMTIMEOUTS>();
  if (GetCommTimeouts(m_hComm, saved.get())) m_savedTimeouts = std::move(saved);
  // Reads return at once with what is queued; a write gives up after 100 ms.
  COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 100};
  if (!SetCommTimeouts(m_hComm, &t)) {
    CloseDevice();
    return false;
  }

  m_inQueue = std::min<DWORD>(m_inQueue, kMaxQueue);
  m_outQueue = std::min<DWORD>(m_outQueue, kMaxQueue);
  SetupComm(m_hComm, m_inQueue, m_outQueue);

  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(m_hComm, &dcb)) {
    CloseDevice();
    return false;
  }
  switch (m_flowMode) {
    case FlowNone:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutX = 0;
      dcb.fInX = 0;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
    case FlowProgramRtsCts:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutX = 0;
      dcb.fInX = 0;
      dcb.fRtsControl = RTS_CONTROL_DISABLE;
      m_outBuffer = std::make_unique<BYTE[]>(std::max<DWORD>(m_outQueue, 1));
      m_bufferedCount = 0;
      break;
    case FlowXonXoff:
      dcb.fOutxCtsFlow = 0;
      dcb.fOutX = 1;
      dcb.fInX = 1;
      dcb.fRtsControl = RTS_CONTROL_ENABLE;
      break;
    default: break;
  }
  dcb.BaudRate = baud;
  dcb.ByteSize = static_cast<BYTE>(dataBits);
  dcb.StopBits = stopBits == 1 ? ONESTOPBIT : TWOSTOPBITS;
  switch (parity) {
    case u'N':
    case u'n': dcb.Parity = NOPARITY; break;
    case u'E':
    case u'e': dcb.Parity = EVENPARITY; break;
    case u'M':
    case u'm': dcb.Parity = MARKPARITY; break;
    case u'O':
    case u'o': dcb.Parity = ODDPARITY; break;
    default: dcb.Parity = SPACEPARITY; break;
  }
  dcb.fParity = dcb.Parity != NOPARITY;
  SetCommState(m_hComm, &dcb);
  if (m_readOnArrival) StartArrivalWatch();
  return IsOpen();
}

std::uint32_t CSerialPort::BurstQuietMicros(DWORD baud) {
  // A character is ten bits on the line (start, eight, stop). A burst only
  // saves the user-interface thread some wake-ups: what a receiver sends is
  // the same to it however its bytes are cut into reads, so the silence is
  // short, to hand a burst over soon after its last byte. Not under a
  // millisecond, the frame of a USB adapter.
  const std::uint64_t four = baud > 0 ? 40ull * 1000000ull / baud : 1000;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(four, 1000, kLongestBurstMs * 1000ull));
}

bool CSerialPort::IsReadingOnArrival() const { return m_arrival && m_arrival->running; }

void CSerialPort::StartArrivalWatch() {
  // Under the tests' virtual clock time moves only when a test moves it:
  // ports stay polled there, so that its ticks read what a device sent.
  if (m_arrival || !IsOpen() || !platform::IsCommTerminal(m_hComm) || platform::IsVirtualClock()) return;
  if (!m_arrivalWnd) m_arrivalWnd = std::make_unique<ArrivalWnd>(this);
  if (!m_arrivalWnd->GetSafeHwnd() &&
      !m_arrivalWnd->CreateEx(0, AfxRegisterWndClass(0), u"CSerialPort", 0, 0, 0, 0, 0, nullptr, UINT_PTR(-1)))
    return;
  auto watch = std::make_shared<ArrivalWatch>();
  watch->comm = m_hComm;
  watch->target = m_arrivalWnd->GetSafeHwnd();
  watch->port = this;
  watch->generation = ++m_arrivalGeneration;
  watch->quietMicros = BurstQuietMicros(m_baud);
  // The mask is set here, before the thread runs, so that a stop that comes
  // at once still ends its first wait.
  if (!SetCommMask(m_hComm, EV_RXCHAR)) return;
  if (!platform::StartThread(watch->thread, [w = watch.get()] { w->Run(); })) return;  // no thread: the polls read
  m_arrival = std::move(watch);
}

void CSerialPort::StopArrivalWatch() {
  if (!m_arrival) return;
  std::shared_ptr<ArrivalWatch> watch = std::move(m_arrival);
  {
    std::lock_guard<std::mutex> l(watch->mutex);
    watch->stop = true;
  }
  watch->cv.notify_all();
  SetCommMask(watch->comm, 0);  // ends a wait for input
  watch->thread.join();
}

void CSerialPort::OnArrival(std::uint32_t generation) {
  // Bytes of a watcher that has stopped since (the port closed or opened
  // again) are not this connection's.
  std::shared_ptr<ArrivalWatch> watch = m_arrival;
  if (!watch || watch->generation != generation) return;
  {
    std::lock_guard<std::mutex> l(watch->mutex);
    if (m_arrivedAt == m_arrived.size()) {
      m_arrived.clear();
      m_arrivedAt = 0;
    }
    m_arrived.insert(m_arrived.end(), watch->bytes.begin(), watch->bytes.end());
    watch->bytes.clear();
    watch->posted = false;
  }
  watch->cv.notify_all();
  // OnReceive reads them, as much as it takes at a time.
  while (IsOpen() && m_arrival == watch && ArrivedCount() > 0) {
    const DWORD before = ArrivedCount();
    OnReceive();
    if (ArrivedCount() == before) break;
  }
  // While input comes, the port's ticks (its poll, and the subclass's) run
  // here, as many as have passed, with the thread awake for the bytes
  // anyway, and the timer's own wake-up is held back: a receiver sending
  // ten epochs a second wakes the thread once an epoch, not also for the
  // tick. Once input stops the ticks come again within kTickHoldMs.
  if (IsOpen() && m_arrival == watch && m_timerId != 0) HoldClientTimer(m_timerId, kTickHoldMs);
}

void CSerialPort::DeliverWaitingInput() {
  std::shared_ptr<ArrivalWatch> watch = m_arrival;
  if (!watch) return;
  // The watcher stops first, so that no byte is in its hands; what it read
  // goes on, then what the device still holds (the polls' way of reading).
  StopArrivalWatch();
  if (m_arrivedAt == m_arrived.size()) {
    m_arrived.clear();
    m_arrivedAt = 0;
  }
  m_arrived.insert(m_arrived.end(), watch->bytes.begin(), watch->bytes.end());
  watch->bytes.clear();
  for (;;) {
    const DWORD before = ArrivedCount();
    OnReceive();
    if (!IsOpen() || ArrivedCount() == 0 || ArrivedCount() == before) break;
  }
}

DWORD CSerialPort::ArrivedCount() const { return static_cast<DWORD>(m_arrived.size() - m_arrivedAt); }

DWORD CSerialPort::TakeArrived(BYTE* out, DWORD maximum) {
  DWORD n = std::min(maximum, ArrivedCount());
  if (n > 0) std::memcpy(out, m_arrived.data() + m_arrivedAt, n);
  m_arrivedAt += n;
  // A watcher that has stopped left what it read last.
  if (n < maximum && m_arrival && !m_arrival->running) {
    std::lock_guard<std::mutex> l(m_arrival->mutex);
    std::vector<BYTE>& left = m_arrival->bytes;
    const DWORD more = std::min<DWORD>(maximum - n, static_cast<DWORD>(left.size()));
    if (more > 0) std::memcpy(out + n, left.data(), more);
    left.erase(left.begin(), left.begin() + more);
    n += more;
  }
  return n;
}

bool CSerialPort::Close() {
  m_deviceGone = false;
  if (m_timerId != 0) {
    KillClientTimer(this, m_timerId);
    m_timerId = 0;
  }
  return CloseDevice();
}

bool CSerialPort::CloseDevice() {
  StopArrivalWatch();
  m_arrived.clear();
  m_arrivedAt = 0;
  if (m_savedTimeouts) {
    if (IsOpen()) SetCommTimeouts(m_hComm, m_savedTimeouts.get());
    m_savedTimeouts.reset();
  }
  m_outBuffer.reset();
  m_bufferedCount = 0;
  bool closed = false;
  if (IsOpen()) closed = CloseCommDevice(m_hComm) != FALSE;
  m_hComm = INVALID_HANDLE_VALUE;
  return closed;
}

bool CSerialPort::IsDeviceLost() const {
  if (!IsOpen()) return false;
  COMSTAT stat{};
  DWORD errors = 0;
  return !ClearCommError(m_hComm, &errors, &stat) && GetLastError() == ERROR_DEVICE_NOT_CONNECTED;
}

CSerialPort::DeviceCheck CSerialPort::CheckDevice() {
  if (IsOpen() && !IsDeviceLost()) return DevicePresent;
  CloseDevice();
  if (Reopen() && !IsDeviceLost()) return DeviceReopened;
  CloseDevice();
  return DeviceMissing;
}

bool CSerialPort::Reopen() {
  if (IsOpen()) Close();
  return Open(m_port, m_baud, m_parity, m_dataBits, m_stopBits, m_inQueue, m_outQueue, m_flowMode);
}

DWORD CSerialPort::Write(const void* bytes, DWORD count) {
  if (!IsOpen()) return 0;
  if (m_flowMode == FlowProgramRtsCts && m_outBuffer) {
    DWORD room = m_outQueue > m_bufferedCount ? m_outQueue - m_bufferedCount : 0;
    DWORD n = std::min(room, count);
    std::memcpy(m_outBuffer.get() + m_bufferedCount, bytes, n);
    m_bufferedCount += n;
    SetRts(true);
    return n;
  }
  return WriteDirect(bytes, count);
}

DWORD CSerialPort::WriteDirect(const void* bytes, DWORD count) {
  if (!IsOpen()) return 0;
  const BYTE* p = static_cast<const BYTE*>(bytes);
  DWORD total = 0;
  for (int attempt = 0; attempt < 2 && total < count; ++attempt) {
    DWORD written = 0;
    BOOL ok = WriteComm(m_hComm, p + total, count - total, &written);
    total += written;
    if (!ok && GetLastError() != ERROR_IO_PENDING) break;
  }
  return total;
}

DWORD CSerialPort::Read(void* buffer, DWORD maximum) {
  if (!IsOpen()) return 0;
  BYTE* out = static_cast<BYTE*>(buffer);
  // What the watcher read comes first; while it runs, the device is its.
  const DWORD arrived = TakeArrived(out, maximum);
  if (arrived == maximum || IsReadingOnArrival()) return arrived;
  if (m_readThreshold > 0) {
    COMSTAT stat{};
    DWORD errors = 0;
    DWORD read = 0;
    if (ClearCommError(m_hComm, &errors, &stat) && stat.cbInQue > 0)
      ReadComm(m_hComm, out + arrived, std::min(stat.cbInQue, maximum - arrived), &read);
    return arrived + read;
  }
  DWORD total = arrived;
  while (total < maximum) {
    DWORD read = 0;
    if (!ReadComm(m_hComm, out + total, maximum - total, &read) || read == 0) break;
    total += read;
  }
  return total;
}

bool CSerialPort::FlushInput() {
  BYTE chunk[512];
  while (TakeArrived(chunk, sizeof chunk) > 0) {
  }
  while (IsOpen()) {
    DWORD read = 0;
    if (!ReadComm(m_hComm, chunk, sizeof chunk, &read) || read == 0) break;
  }
  return true;
}

bool CSerialPort::SetThresholds(DWORD readThreshold, DWORD writeThreshold) {
  if (!IsOpen()) return false;
  m_readThreshold = readThreshold;
  m_writeThreshold = writeThreshold;
  return true;
}

bool CSerialPort::SetReadThreshold(DWORD readThreshold) { return SetThresholds(readThreshold, m_writeThreshold); }

bool CSerialPort::SetRts(bool on) { return EscapeCommFunction(m_hComm, on ? SETRTS : CLRRTS) != FALSE; }

bool CSerialPort::IsCtsOn() const { return IsOpen() && m_cts; }

void CSerialPort::OnTimer(std::uint32_t timerId) {
  if (timerId != m_timerId) return;
  if (m_deviceGone && !ReopenGoneDevice()) return;
  if (!IsOpen()) return;
  Poll();
  if (m_deviceGone) return;
  OnPoll();
}

bool CSerialPort::ReopenGoneDevice() {
  // The port is served once a tick at most, however short its interval.
  m_goneCounter += std::max<std::uint32_t>(m_pollInterval, CTimerWnd::kPeriodMs);
  if (m_goneCounter < kReopenMs) return false;
  m_goneCounter = 0;
  if (CheckDevice() == DeviceMissing) return false;
  m_deviceGone = false;
  OnDeviceReturned();
  return IsOpen();
}

void CSerialPort::Poll() {
  if (m_polling) return;
  m_polling = true;
  COMSTAT stat{};
  DWORD errors = 0;
  if (!ClearCommError(m_hComm, &errors, &stat) && m_watchDevice && GetLastError() == ERROR_DEVICE_NOT_CONNECTED) {
    // The device hung up or went away: the port closes until it is back.
    // What the watcher read before the hang-up goes on first (the end of
    // what the device sent is not lost with it).
    DeliverWaitingInput();
    m_polling = false;
    if (!IsOpen()) return;  // its reader closed the port itself
    CloseDevice();
    SetDeviceGone();
    OnDeviceLost();
    return;
  }
  DWORD status = 0;
  if (!GetCommModemStatus(m_hComm, &status)) status = 0;
  DWORD changed = m_modemStatus ^ status;
  m_modemStatus = status;
  if (changed & MS_CTS_ON) {
    m_cts = (status & MS_CTS_ON) != 0;
    OnCtsChanged(m_cts);
  }
  if (m_cts && m_flowMode == FlowProgramRtsCts && m_bufferedCount > 0) {
    SetRts(false);
    WriteDirect(m_outBuffer.get(), m_bufferedCount);
    m_bufferedCount = 0;
  }
  if (changed & MS_DSR_ON) {
    m_dsr = (status & MS_DSR_ON) != 0;
    OnDsrChanged(m_dsr);
  }
  // A subclass may close the port from a notification: stop touching it then.
  // Input that the watcher reads on arrival is left to it.
  if (IsOpen() && !IsReadingOnArrival() && stat.cbInQue + ArrivedCount() >= m_readThreshold) OnReceive();
  if (IsOpen() && stat.cbOutQue > 0 && stat.cbOutQue >= m_writeThreshold) OnTransmitQueued();
  m_polling = false;
}
