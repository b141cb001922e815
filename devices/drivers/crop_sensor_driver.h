// CVerdaluxDriver: the Verdalux optical crop sensor system (device type 32):
// either a VX300 system, up to twelve sensors on a left and a right boom
// behind one port speaking "$PVDX" sentences, or a single sensor printing
// plain comma-separated lines.
//
// The driver configures the system, reads its output into the current
// readings (the average vegetation index of all sensors, a second index and
// per-sensor values) and status, publishes them as named values and, in
// status mode, on the message bus (BusCropSensor) for the status sheet and
// the calibration page, and hands the vegetation index to the real-time job.
//
// Time is counted in poll periods (50 ms per poll): after each open a grace
// period of 15000 counted ms; then 3000 without readings clears them, 5000
// clears the status and 15000 reopens the port.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/containers/sensor_reading.h"
#include "platform/cstring.h"

// The values of a sensor reading.
constexpr int kReadingNdvi = 0;
constexpr int kReadingSecondIndex = 1;
constexpr int kReadingRed = 2;
constexpr int kReadingNir = 3;

// BusCropSensor codes; the data is the record's address (none: cleared) or
// the text just read (const char*).
constexpr std::int32_t BusCropSensorReadings = 1;
constexpr std::int32_t BusCropSensorStatus = 2;
constexpr std::int32_t BusCropSensorText = 3;

// Communication states.
constexpr int kCropSensorFlowing = 0;
constexpr int kCropSensorWaitingInfo = 2;
constexpr int kCropSensorWaitingData = 3;
constexpr int kCropSensorResetting = 4;

// The current readings. Cleared: mode and index code -1, values 0, no trees.
struct CVerdaluxReadings {
  int mode = -1;
  int indexCode = -1;
  double values[4] = {0.0, 0.0, 0.0, 0.0};  // average NDVI, -, average second index, -
  CSensorReadingTree right;
  CSensorReadingTree left;

  void Clear() { *this = CVerdaluxReadings(); }
};

// The current status of the system.
struct CVerdaluxStatus {
  int mode = -1;
  int indexCode = -1;
  int respondingSensors = 0;
  CString identification;
  CString hardwareRevision;
  CString softwareVersion;

  void Clear() { *this = CVerdaluxStatus(); }
};

// (near-infrared - red) / (near-infrared + red); 0 when the sum is not above 0.
double ComputeNdvi(double red, double nir);

// The vegetation index the open real-time job needs (-1: no job); installed
// by the real-time job's module.
using CropSensorJobIndexSource = int (*)();
void SetCropSensorJobIndexSource(CropSensorJobIndexSource source);
CropSensorJobIndexSource GetCropSensorJobIndexSource();

class CVerdaluxDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;
  static constexpr int kGracePeriod = 15000;
  static constexpr int kNoDataTimeout = 3000;
  static constexpr int kNoStatusTimeout = 5000;
  static constexpr int kRequestPeriod = 5000;

  CVerdaluxDriver() = default;

  double GetSensorValue() override;
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool CanLogWithoutControl() const override { return true; }

  // Status mode on; true when the port is open.
  bool EnterStatusMode();
  bool OpenForCalibration(CWnd* parent);
  bool Configure(CWnd* parent, int port, int deviceType, int dataFormat, int vegIndex, int updateInterval,
                 int leftQty, int rightQty, double a, double l);
  // Request sentences: 1 identification and sensor list, 2 sensor list,
  // 3 error counts, 4 "R0".
  void SendRequest(int code);
  void SendConfiguration();
  // One sentence from "$", terminator removed.
  void ParseSentence(const char* sentence);
  void PublishReadings();

  // ---- what the status sheet and the calibration page read ----
  const CVerdaluxReadings& GetReadings() const { return m_readings; }
  const CVerdaluxStatus& GetSensorStatus() const { return m_status; }
  const CSensorReadingTree& GetLeftSensors() const { return m_leftSensors; }
  const CSensorReadingTree& GetRightSensors() const { return m_rightSensors; }
  int GetCommState() const { return m_commState; }
  bool IsStatusMode() const { return m_statusMode; }
  int GetDeviceType() const { return m_deviceType; }
  int GetDataFormat() const { return m_dataFormat; }
  int GetVegIndex() const { return m_vegIndex; }
  int GetLeftQty() const { return m_leftQty; }
  int GetRightQty() const { return m_rightQty; }
  int GetMode() const { return m_mode; }
  bool IsSimulation() const { return m_simulation != 0; }
  bool IsRawLines() const { return m_rawLines; }
  int GetBufferFill() const { return m_buffer.Fill(); }
  // The counters of poll time (tests).
  int GetNoSentenceTimer() const { return m_noSentence; }
  int GetNoLineTimer() const { return m_noLine; }

 protected:
  void OnPoll() override;
  void OnReceive() override;

 private:
  void DeriveMode();
  void RegisterValues();
  void RegisterSensorValues();
  void ClearReadings();
  void SendReadings(bool cleared);
  void SendStatus(bool cleared);
  // Handles the plain lines held in the buffer.
  void ParsePlainLines();
  void ParseErrorCounts(const char* const* fields, int count);

  // settings
  int m_deviceType = 1;
  int m_vegIndex = 1;
  int m_updateInterval = 495;
  int m_leftQty = 3;
  int m_rightQty = 3;
  int m_dataFormat = 1;
  double m_a = 0.1;
  double m_l = 0.5;
  // derived
  int m_mode = 0;
  int m_simulation = 0;
  bool m_rawLines = false;
  int m_rawIndexCode = 1;
  int m_commState = kCropSensorWaitingData;
  bool m_statusMode = false;
  // counted time
  std::int32_t m_sinceOpen = 0;
  std::int32_t m_request = 0;
  std::int32_t m_noSentence = 0;
  std::int32_t m_longNoSentence = 0;
  std::int32_t m_noLine = 0;
  std::int32_t m_sinceConstruction = 0;
  // input
  CReceiveBuffer m_buffer{kBufferSize};
  CVerdaluxReadings m_readings;
  CVerdaluxStatus m_status;
  CSensorReadingTree m_leftSensors;
  CSensorReadingTree m_rightSensors;
};
