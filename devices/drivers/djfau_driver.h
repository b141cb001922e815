// CDjfAuDriver: the DJF/AU rate controller, reached over TCP instead of a
// serial port (the driver's port side stays closed). Each update sends the
// target as a checksummed "$V" sentence; the controller answers with a line
// carrying its applied rate.
//
// Nothing here blocks the user-interface thread for long: the connect at open
// waits a bounded time, answers are read as they have arrived (at the tick
// before each fix and after each sentence), and a connection that the
// controller closed or that failed is made again, without waiting, from the
// next update on.
#pragma once

#include <cstdint>
#include <memory>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"
#include "foundation/bus/message_bus.h"
#include "platform/socket.h"

class CDjfAuDriver : public CDeviceDriver, public CMessageBusListener {
 public:
  static constexpr int kBufferSize = 1024;
  static constexpr int kDefaultPort = 23;
  static constexpr int kOpenTimeoutMs = 3000;
  static constexpr int kSendTimeoutMs = 500;

  // Exchange states.
  static constexpr int kIdle = 0;
  static constexpr int kSent = 1;
  static constexpr int kReceiveError = 3;

  CDjfAuDriver() = default;
  ~CDjfAuDriver() override;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  // Takes the answer that has arrived since the last sentence.
  void OnTick() override;

  // ---- state (tests) ----
  int GetExchangeState() const { return m_state; }
  int GetPort() const { return m_port; }
  const CString& GetAddress() const { return m_address; }
  const CString& GetLastSentence() const { return m_lastSentence; }
  bool IsConnected() const { return m_connection && !m_connecting; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  // The controller's address; false when it is not a dotted IPv4 address or
  // the port is out of range.
  bool Endpoint(std::uint32_t& address, std::uint16_t& port) const;
  // Starts a connection, or looks whether the one under way is made; true
  // when connected.
  bool EnsureConnected();
  void Disconnect();
  // Reads what has arrived and takes lines until one answer is taken.
  void Receive();
  // Takes lines from the buffer; true when an answer with a rate was taken.
  bool TakeLines();

  int m_state = kIdle;
  std::unique_ptr<platform::TcpConnection> m_connection;
  bool m_connecting = false;
  int m_port = 0;
  CString m_address;
  CString m_lastSentence;
  CReceiveBuffer m_buffer{kBufferSize};
};
