// CGrainScanDriver: an on-the-go grain protein and moisture analyser, which
// prints one line per measurement. The driver only listens: it publishes the
// latest values, a moving average over the last few readings and the average
// of the whole load (everything since the driver was made), and shows the
// load averages when logging ends.
#pragma once

#include <cstdint>
#include <cstdio>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CGrainScanDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  static constexpr int kMaxSmoothing = 10;
  static constexpr DWORD kQuietLimitMs = 10000;

  CGrainScanDriver();
  ~CGrainScanDriver() override;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }
  bool OpenRawLog(const CString& layerBaseName) override;

  // ---- state (tests) ----
  int GetSmoothingPoints() const { return m_smoothing; }
  DWORD GetBaudRate() const { return m_baudRate; }
  int GetLoadCount() const { return m_loadCount; }
  bool IsRawLogOpen() const { return m_rawLog != nullptr; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Takes the complete lines of the receive buffer.
  void ParseInput();
  // Counts one measurement.
  void AddReading(double protein, double moisture);
  // Sets the seven values from the rings and the load sums.
  void Publish();
  void CloseRawLog();

  CReceiveBuffer m_buffer{kBufferSize};
  int m_setupNumber = -1;
  DWORD m_lastReading = 0;
  bool m_hasReading = false;
  std::FILE* m_rawLog = nullptr;
  bool m_rawOutput = false;
  DWORD m_baudRate = 38400;
  double m_moisture[kMaxSmoothing] = {};
  double m_protein[kMaxSmoothing] = {};
  int m_smoothing = 3;
  int m_filled = 0;
  double m_loadMoisture = 0.0;
  double m_loadProtein = 0.0;
  int m_loadCount = 0;
};
