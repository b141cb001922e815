// CKvernelandDriver: the Kverneland rate controller, sent one "$RATE" sentence
// per update, which it answers with its applied rate and, optionally, its
// working width.
#pragma once

#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CKvernelandDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 128;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_replyState != 0 ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  const std::string& GetLastSentence() const { return m_lastSentence; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // Takes the complete replies of the receive buffer.
  void ParseInput();

  int m_replyState = 0;  // 1 waiting for the reply to a rate sentence
  std::string m_lastSentence;
  CReceiveBuffer m_buffer{kBufferSize};
};
