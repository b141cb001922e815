// CCropCircleDriver: an active crop-canopy sensor (device type 43) that
// streams comma-separated lines with three reflectance readings. The
// readings are averaged between two fixes, published as "NDVI", "IR" and
// "VIS", logged as a track, and one of them, chosen by the setup's data item,
// is the sensor value the real-time job turns into a target rate.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CCropCircleDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;
  // Data items: which reading is the sensor value.
  static constexpr int kItemNdvi = 303;
  static constexpr int kItemIr = 390;
  static constexpr int kItemVis = 391;

  CCropCircleDriver();

  double GetSensorValue() override;
  // Publishes the averages since the last update (0 without lines) and
  // starts the sums again.
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }

  int GetSetupNumber() const { return m_setupNumber; }
  int GetDataItem() const { return m_dataItem; }
  int GetCount() const { return m_count; }
  int GetBufferFill() const { return m_buffer.Fill(); }
  // The averages as published (rounded to 3, 4 and 3 decimals).
  double Average(int reading) const;

 protected:
  void OnReceive() override;

 private:
  // One complete line (terminator excluded).
  void ParseLine(const char* line, int length);

  int m_setupNumber = -1;
  double m_sums[3] = {0.0, 0.0, 0.0};
  int m_count = 0;
  int m_dataItem = kItemNdvi;
  CReceiveBuffer m_buffer{kBufferSize - 1};
};
