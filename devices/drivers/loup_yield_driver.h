// CLoupYieldDriver: the Loup and RDS grain yield monitors, which print one
// line per measurement ("V...@cut width@yield@moisture@mass@latitude@...").
// The driver publishes the readings with the wet and dry yield in the user's
// units, and puts the monitor's own position into its current fix, so that
// each reading is logged where the monitor says the crop was cut.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/text/line_tokenizer.h"

class CLoupYieldDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;

  CLoupYieldDriver();

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_replyState != 0 ? kDeviceWaiting : kDeviceOk; }
  bool LogsAsTrack() const override { return true; }
  bool CanLogWithoutControl() const override { return true; }

  bool LogsDryYield() const { return m_dryYieldLogged; }
  double GetWetYield() const { return m_wetYield; }
  double GetDryYield() const { return m_dryYield; }
  double GetHeading() const { return m_heading; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  void ParseLine(const char* line);

  int m_replyState = 0;
  int m_updatesSinceLine = 0;
  // One byte of the 256 holds the terminating zero.
  CReceiveBuffer m_buffer{kBufferSize - 1};
  int m_setupNumber = -1;
  int m_baud = 9600;
  bool m_dryYieldLogged = true;
  double m_cropWeight = 56.0;
  double m_shrink = 0.14;
  double m_cutWidth = 0.0, m_wetYield = 0.0, m_moisture = 0.0, m_mass = 0.0;
  double m_latitude = 0.0, m_longitude = 0.0, m_altitude = 0.0;
  double m_gpsStatus = 0.0, m_tag = 0.0, m_time = 0.0, m_dryYield = 0.0;
  CLineTokenizer m_tokenizer{'@'};
  // The monitor's previous position and heading: this monitor's own track.
  MapPoint m_previousPoint{0, 0};
  double m_heading = -1.0;
};
