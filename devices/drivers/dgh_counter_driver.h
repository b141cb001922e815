// CDghCounterDriver: a DGH data-acquisition module as an as-applied flow
// monitor. In pulse mode it counts flow-meter pulses, in current mode it
// reads a 4-20 mA flow transmitter; from the readings and the distance
// driven the driver works out the quantity applied, a smoothed rate per area
// ("Rate") and a running total ("Total"), logged with the track.
#pragma once

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "positioning/coords/map_projection.h"

class CLayer;

class CDghCounterDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  static constexpr int kMaxSmoothing = 10;

  explicit CDghCounterDriver(CLayer* logLayer);

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_waiting ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // Handles a complete reply of the receive buffer.
  void ParseInput();

  bool IsCurrentMode() const { return m_mode != 0; }
  double GetTotal() const { return m_total; }
  int GetSmoothingPoints() const { return m_smoothing; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // The quantity since the previous reading, or -1.
  double PulseQuantity(int count);
  double CurrentQuantity(int milliamps);
  // The running total of the last logged point that carries one.
  void RestoreTotal();

  CLayer* m_logLayer;
  int m_mode = 0;
  double m_pulsesPerUnit = 0.0;
  double m_fullScaleFlow = 0.0;
  int m_smoothing = 3;
  double m_total = 0.0;
  MapPoint m_lastPosition{0, 0};
  int m_lastCount = -1;
  DWORD m_lastRequestTick = 0;
  DWORD m_previousRequestTick = 0;
  double m_lastFixTime = -1.0;
  double m_rates[kMaxSmoothing] = {};
  int m_rateCount = 0;
  bool m_waiting = false;
  CReceiveBuffer m_buffer{kBufferSize};
};
