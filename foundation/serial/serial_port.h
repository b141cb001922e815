// CSerialPort: an open serial port, polled on every tick of the timer service.
//
// The base of every device the program talks to over a serial line. It opens a
// port by number, configures speed, framing, queue sizes and flow control, and
// is polled: each poll reads the line status and the modem lines and calls the
// virtual notifications that subclasses override. A port that reads on
// arrival (the GPS receiver) has its input read by a watcher thread as it
// comes and handed to the user-interface thread, which parses it as ever, as
// soon as it is complete instead of at the next tick.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/window.h"

#include "foundation/timers/timer_service.h"
#include "platform/serial.h"
#include "platform/types.h"

class CSerialPort : public CTimerClient {
 public:
  static constexpr std::uint32_t kPollIntervalMs = 50;
  static constexpr DWORD kMaxQueue = 1024;

  enum FlowMode : std::uint32_t { FlowNone = 0, FlowProgramRtsCts = 1, FlowXonXoff = 2 };

  CSerialPort();
  ~CSerialPort() override;

  // Port numbers: below 1000 "COMn:", 1000-1999 "GPSn:", 2000-2999 "BSPn:".
  bool Open(int port, DWORD baud, char16_t parity, DWORD dataBits, DWORD stopBits, DWORD inQueue, DWORD outQueue,
            DWORD flowMode);
  bool Close();
  bool Reopen();
  bool IsOpen() const { return m_hComm != INVALID_HANDLE_VALUE; }
  // The port is open but its device has hung up or gone (an unplugged
  // receiver): nothing more will come until it is opened again.
  bool IsDeviceLost() const;
  // What CheckDevice found.
  enum DeviceCheck { DevicePresent, DeviceReopened, DeviceMissing };
  // Keeps the port on its device: a port whose device hung up or went away
  // (an adapter pulled) is closed and opened again with the same settings,
  // so that a device plugged back in is reached again; while it is missing
  // the port stays closed (its poll timer keeps running).
  DeviceCheck CheckDevice();
  // Watching a port: a device that goes away is noticed at the next poll,
  // what was read of it goes on, the port closes and OnDeviceLost runs;
  // every kReopenMs (counted in the polls' ticks) the port tries to open
  // again, and OnDeviceReturned runs once it has.
  static constexpr std::uint32_t kReopenMs = 1000;
  void SetWatchDevice(bool watch) { m_watchDevice = watch; }
  // The device of a watched port went away and has not come back yet.
  bool IsDeviceGone() const { return m_deviceGone; }

  DWORD Write(const void* bytes, DWORD count);
  DWORD WriteDirect(const void* bytes, DWORD count);
  DWORD Read(void* buffer, DWORD maximum);
  bool FlushInput();
  bool SetThresholds(DWORD readThreshold, DWORD writeThreshold);
  bool SetReadThreshold(DWORD readThreshold);
  bool SetRts(bool on);
  bool IsCtsOn() const;

  void OnTimer(std::uint32_t timerId) override;

  // Reading on arrival: while the port is open on a terminal of the host, a
  // watcher thread waits for input and reads it as it comes into a buffer of
  // its own; when the bytes so far are to go on (HandOverAfter), OnReceive
  // runs on the user-interface thread and its Reads take them, in order. The
  // polls then leave the input to the watcher (modem lines, output and the
  // rest stay on the timer tick). Bytes never wait longer than
  // kLongestWaitMs after the first of them came, nor beyond
  // kArrivalBufferSize of them. The fake device of the tests stays polled.
  // Set before Open.
  static constexpr std::uint32_t kLongestWaitMs = 100;
  static constexpr DWORD kArrivalBufferSize = 4096;
  // The longest silence that ends a burst.
  static constexpr std::uint32_t kLongestBurstMs = 50;
  void SetReadOnArrival(bool on) { m_readOnArrival = on; }
  // The watcher runs (it stops when the device fails; the polls read then).
  bool IsReadingOnArrival() const;
  // The silence that ends a burst: four characters at the port's speed, at
  // least 1 ms (1 ms at 115,200 and 38,400 baud, 4.2 ms at 9,600).
  static std::uint32_t BurstQuietMicros(DWORD baud);
  // When bytes read on arrival go on to OnReceive: at once, once the line
  // has been quiet for BurstQuietMicros, or only when more that come say so
  // (or they have waited kLongestWaitMs).
  enum class HandOver { Now, AfterQuiet, Hold };

  // The device name of a port number ("" for 3000 and above, or negative).
  static bool DeviceName(int port, char16_t (&name)[16]);

  // Remembered parameters (tests and subclasses).
  int GetPortNumber() const { return m_port; }
  DWORD GetBaud() const { return m_baud; }
  char16_t GetParity() const { return m_parity; }
  DWORD GetInQueue() const { return m_inQueue; }
  DWORD GetOutQueue() const { return m_outQueue; }
  DWORD GetReadThreshold() const { return m_readThreshold; }
  DWORD GetWriteThreshold() const { return m_writeThreshold; }
  std::uint32_t GetTimerId() const { return m_timerId; }
  DWORD GetBufferedCount() const { return m_bufferedCount; }

 protected:
  virtual void OnPoll() {}
  virtual void OnCtsChanged(bool /*cts*/) {}
  virtual void OnDsrChanged(bool /*dsr*/) {}
  virtual void OnReceive() {}
  virtual void OnTransmitQueued() {}
  virtual void OnDeviceLost() {}
  virtual void OnDeviceReturned() {}
  // Runs on the watcher thread, so it reads only what is safe to read there:
  // given every byte read on arrival and not yet handed over, oldest first,
  // says when they go on. By default after the quiet time, so that a burst
  // goes on as one. A subclass that overrides it stops the watcher (Close)
  // in its own destructor.
  virtual HandOver HandOverAfter(const BYTE* /*bytes*/, DWORD /*count*/) const { return HandOver::AfterQuiet; }

  void Poll();
  // A watched port whose device is gone tries to open again every kReopenMs
  // of ticks; true once it is open again.
  bool ReopenGoneDevice();
  // A watched port whose open failed: it is tried again as a lost one is.
  void SetDeviceGone() {
    m_deviceGone = true;
    m_goneCounter = 0;
  }
  // Closes the device and frees what the open made; the timer stays.
  bool CloseDevice();
  // Stops the watcher and hands the bytes it read and had not handed over
  // yet, and those the device still holds, to OnReceive now, so that a
  // close does not lose the end of what the device sent; the polls read from
  // then on. Nothing without a watcher.
  void DeliverWaitingInput();

  std::uint32_t m_timerId = 0;
  std::uint32_t m_pollInterval = kPollIntervalMs;
  HANDLE m_hComm = INVALID_HANDLE_VALUE;
  bool m_polling = false;
  std::unique_ptr<COMMTIMEOUTS> m_savedTimeouts;
  DWORD m_readThreshold = 1;
  DWORD m_writeThreshold = 0;
  int m_port = 0;
  DWORD m_baud = 0;
  char16_t m_parity = 0;
  DWORD m_dataBits = 0;
  DWORD m_stopBits = 0;
  DWORD m_inQueue = 0;
  DWORD m_outQueue = 0;
  DWORD m_flowMode = 0;
  std::unique_ptr<BYTE[]> m_outBuffer;
  DWORD m_bufferedCount = 0;
  DWORD m_modemStatus = 0;
  bool m_cts = false;
  bool m_dsr = false;
  bool m_watchDevice = false;
  bool m_deviceGone = false;
  std::uint32_t m_goneCounter = 0;

 private:
  struct ArrivalWatch;
  class ArrivalWnd;
  void StartArrivalWatch();
  void StopArrivalWatch();
  // On the user-interface thread: bytes of the watcher `generation` are to
  // go on.
  void OnArrival(std::uint32_t generation);
  // Moves up to `maximum` of the bytes the watcher handed over (and, once it
  // has stopped, of those it left) into `out`; the count moved.
  DWORD TakeArrived(BYTE* out, DWORD maximum);
  DWORD ArrivedCount() const;

  // How long the tick is held back after input came (see OnArrival): three
  // ticks, so that input ten times a second, however it falls between the
  // ticks, keeps it held.
  static constexpr std::uint32_t kTickHoldMs = 3 * CTimerWnd::kPeriodMs;
  bool m_readOnArrival = false;
  std::shared_ptr<ArrivalWatch> m_arrival;
  std::unique_ptr<ArrivalWnd> m_arrivalWnd;
  std::uint32_t m_arrivalGeneration = 0;
  // Bytes handed over and not read yet, from m_arrivedAt on.
  std::vector<BYTE> m_arrived;
  size_t m_arrivedAt = 0;
};
