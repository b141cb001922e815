// CDeviceDriver: the base of every field device the program talks to (rate
// and spreader controllers, yield monitors, crop and soil sensors, counters).
//
// A driver is at once a rate channel (its named values, fix, setup and target
// computation) and a serial port (polled by the timer service; the driver
// reads the device in its receive notification and writes its commands with
// Write). The variable-rate logging controller creates it through its driver
// factory, copies the setup in, loads its settings, opens it, feeds it every
// fix and deletes it when the log stops.
//
// Time: the port is polled every 50 ms at most once per 100 ms tick, and the
// tick counter adds the poll interval at each poll; once it passes 1000
// without an Update (no fixes), OnTick runs on every poll.
#pragma once

#include <cstdint>

#include "devices/rate_channel.h"
#include "foundation/serial/serial_port.h"
#include "platform/cstring.h"
#include "platform/window.h"

// Device status.
constexpr int kDeviceOk = 0;
constexpr int kDeviceWaiting = 1;  // text on the map's message line
constexpr int kDeviceError = 2;    // the log stops; text in a message box
constexpr int kDeviceHold = 3;     // text on the message line; the fix is not logged

// The number in 8-bit device text, independent of the locale. The text holds
// one number, digits with at most one "." ("12.50", ".5", "0125"); what stands
// before or after it and is no digit is passed over: blanks, line ends, a
// label, a unit ("12.5 kg"). A "-" anywhere, before or after the number
// ("-12.5", "12.5-"), makes it negative. An empty or blank text gives 0. A
// text without a digit ("ERR", "-"), with a second number ("1e999", "0x10",
// "1.2.3", "12-5", "1 2") or with a number beyond a double is no reading
// (kNoReading), never the digits picked out of it.
double ParseAsciiNumber(const char* text);

// Splits a device sentence in place at its commas, into at most `maxFields`
// fields (the last runs on to the end); returns the count.
int SplitSentenceFields(char* sentence, char* fields[], int maxFields);

class CIniFile;

class CDeviceDriver : public CRateChannel, public CSerialPort {
 public:
  CDeviceDriver();
  ~CDeviceDriver() override;

  // ---- the driver's operations ----
  int GetImplementState() override { return -1; }
  double GetSensorValue() override { return 0.0; }
  // Restarts the tick counter; stopped: Target -1 ("%d") and item 402 -1.
  int Update(bool stopped) override;
  virtual bool LoadSettings(int setupNumber);
  virtual bool Open(CWnd* parent) = 0;
  virtual int GetStatus() { return kDeviceOk; }
  // The status the logging controller acts on: while the device of the port
  // is gone (an adapter pulled) the driver holds, with a message, so that no
  // reading or rate is logged from a device that is not there; while the
  // last command written to it failed (a rate the device never got) it holds
  // too, the message said once when the failure begins; otherwise the
  // driver's own status.
  int GetDeviceStatus();
  virtual CString GetStatusText() const { return m_statusText; }
  virtual void ClearStatusText() { m_statusText.Empty(); }
  virtual CString GetChannelLabel(int i) const;
  virtual double GetChannelValue(int i) const;
  virtual bool CanLogWithoutControl() const { return false; }
  // Monitors and sensors that log a track of readings.
  bool LogsAsTrack() const override { return false; }
  virtual bool OpenRawLog(const CString& /*layerBaseName*/) { return true; }
  virtual void OnTick() {}

  // The logging controller's view of the boom sections.
  std::int32_t GetSectionStates() override { return GetImplementState(); }

  // ---- writing to the device ----
  // A write that does not go out whole on an open port is a failure: it is
  // counted, and the driver holds until a later write goes out.
  int Write(const BYTE* data, int length);
  // The low byte of each character.
  int WriteString(const CString& text);

  std::int32_t GetTickCounter() const { return m_tickCounter; }
  // The last write to the open port failed.
  bool LastWriteFailed() const { return m_writeFailed; }
  // Writes that failed since the driver was made.
  int GetWriteFailures() const { return m_writeFailures; }

 protected:
  // The port was opened again on a device that came back (the driver's port
  // is watched): the driver's Open runs again, so the device gets the whole
  // start-up (set-up sentences, configuration, the link's first state).
  void OnDeviceReturned() override;

  // The tick counter, after every poll of the open port.
  void OnPoll() override;
  // The setting of the driver's own section, with the default.
  CString ReadSetting(int setupNumber, const char16_t* key, const char16_t* def) const;

  std::int32_t m_tickCounter = -1;
  CString m_statusText;
  CIniFile* m_settingsFile = nullptr;
  bool m_writeFailed = false;
  int m_writeFailures = 0;
};
