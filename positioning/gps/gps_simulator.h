// The GPS simulator and the publication of positions that no receiver
// reported.
//
// Without a receiver the program can still move: the simulator drives a
// vehicle around or across a rectangle (the extent of the open layers, or a
// built-in field) at the configured speed, publishes every position exactly
// as a receiver publishes a fix, and, with an output port, writes each
// position as "$GPGGA" and "$GPVTG" sentences so that a lightbar or another
// device can follow it. PublishPositionFix is also how positions entered by
// hand are published.
#pragma once

#include <cstdint>

#include "foundation/bus/message_bus.h"
#include "foundation/records/quantity.h"
#include "foundation/serial/serial_port.h"
#include "foundation/timers/timer_service.h"
#include "positioning/coords/map_projection.h"

// An area in map coordinates, as the map document fills it for (6, 5).
struct GpsSimRect {
  std::int32_t left;
  std::int32_t top;
  std::int32_t right;
  std::int32_t bottom;
};

class CGpsSimulator : public CTimerClient, public CMessageBusListener {
 public:
  static constexpr std::int32_t kUnknown = 0x7fffffff;
  static constexpr std::uint32_t kStepMs = 100;

  // Stopped, the rectangle unknown; g_gpsFix is reset.
  CGpsSimulator();
  ~CGpsSimulator() override;

  // The NMEA output port (not owned), or null.
  void SetOutputPort(CSerialPort* port) { m_outputPort = port; }
  CSerialPort* GetOutputPort() const { return m_outputPort; }

  // Takes speed, swath, pattern and clear-log from the settings, finds the
  // area, places the vehicle and starts the 100 ms steps. Always true.
  bool Start();
  // The area: the extent of the open layers, else the built-in field; inset
  // by half a swath on every side.
  void SetBounds();
  void OnTimer(std::uint32_t timerId) override;

  // Writes "<sentence>*hh\r\n" (hh the XOR of the characters after "$", in
  // lower-case hexadecimal) to the output port.
  void WriteSentence(const char* sentence);

  bool IsRunning() const { return m_timerId != 0; }
  const GpsSimRect& GetRect() const { return m_rect; }
  const MapPoint& GetPosition() const { return m_position; }
  std::int32_t GetPassHeading() const { return m_passHeading; }
  std::int32_t GetTravelHeading() const { return m_travelHeading; }
  bool IsSwathPattern() const { return m_swathPattern; }
  bool IsTurning() const { return m_turning; }
  bool IsFieldDone() const { return m_fieldDone; }
  const CQuantity& GetSpeed() const { return m_speed; }
  const CQuantity& GetSwath() const { return m_swath; }

 private:
  void Step();
  void Advance(std::int32_t heading, double metres);
  void MoveAround();
  void MoveInPasses();
  void WriteNmea(double latitude, double longitude);
  double StepMetres() const;
  double SwathMetres() const;

  std::uint32_t m_timerId = 0;
  GpsSimRect m_rect{kUnknown, kUnknown, 0, 0};
  MapPoint m_position{0, 0};
  bool m_swathPattern = false;
  bool m_turning = false;
  bool m_fieldDone = false;
  CQuantity m_speed;
  CQuantity m_swath;
  std::int32_t m_passHeading = 90;
  std::int32_t m_travelHeading = 180;
  bool m_clearLog = false;
  CSerialPort* m_outputPort = nullptr;
};

// The output port of the simulator that exists, or null.
CSerialPort* GetSimulatorOutputPort();

// Publishes a position as a fix (4, 6) so that the receiver's post-processing
// and everything after it runs as for a received fix, then copies it into
// g_gpsFix. A simulated position carries quality 2 and a made-up altitude; a
// position entered by hand quality 9, altitude 0, and a fix time at least one
// second after the previous one.
void PublishPositionFix(double latitude, double longitude, double heading, double speed, bool simulated);

// The simulated NMEA clock (milliseconds; 43200 at start) and the state of
// PublishPositionFix back to their start (tests).
void ResetSimulatorProgramState();
