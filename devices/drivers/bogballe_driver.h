// CBogballeDriver: the Bogballe fertiliser spreader computer. Version 0 is a
// 3-byte binary command sent one byte per poll; versions 1 and 2 send ASCII
// command groups in braces, each with an XOR check character, and read back
// the applied rate ("WA") and whether the spreader works ("WP").
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CBogballeDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 128;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;

  // Handles the complete groups of the receive buffer.
  void ParseInput();

  int GetVersion() const { return m_version; }
  const std::string& GetCommand() const { return m_command; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnPoll() override;
  void OnReceive() override;
  void HandleGroup(const char* group, int length);

  int m_version = 1;
  std::string m_command;
  int m_sendIndex = -1;  // version 0: the next byte to send
  CReceiveBuffer m_buffer{kBufferSize};
};
