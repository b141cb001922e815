// CSquibbTaylorDriver: the Squibb-Taylor rate console, NMEA-style: the target
// goes out in "$RCVRD", the applied rate comes back in "$RCVRA". The console
// has a port of its own or shares the GPS receiver's port; then the driver
// writes through the receiver's port and hears the console's sentences as
// the lines the receiver forwards on the bus.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/bus/message_bus.h"

class CSquibbTaylorDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  static constexpr int kBufferSize = 1024;
  // Forwarded lines this long or longer are not taken.
  static constexpr int kMaxForwardedLine = 1023;

  CSquibbTaylorDriver() = default;
  ~CSquibbTaylorDriver() override;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  void OnTick() override;

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;

  // The "$RCVRD" sentence of the target.
  static CString RateSentence(double target);

  bool SharesGpsPort() const { return m_sharesGpsPort; }
  bool IsAwaitingReply() const { return m_awaitingReply; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Consumes the complete sentences of the receive buffer.
  void ParseInput();

  bool m_awaitingReply = false;
  CString m_lastSentence;
  CReceiveBuffer m_buffer{kBufferSize};
  // The console is wired through the GPS receiver's port: sentences go out
  // through the receiver of the moment, replies come forwarded on the bus.
  bool m_sharesGpsPort = false;
  // The port the sentences go out on: the own port, the GPS receiver's
  // port, or none.
  CSerialPort* OutputPort();
  double m_heldApplied = -1.0;
};
