// CVaaderstadDriver: the Vaaderstad seed-drill and planter control unit.
// After every update it sets the target with "$SET", shortly afterwards asks
// for the current rate with "$REQ" and publishes the "$REG" answer.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CVaaderstadDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 1024;
  // Exchange states.
  enum { kIdle = 0, kRequestDue = 1, kAwaitingRate = 2 };

  CVaaderstadDriver();
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  bool CanLogWithoutControl() const override { return true; }

  int GetExchangeState() const { return m_state; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnPoll() override;
  void OnReceive() override;

  int m_state = kIdle;
  // One byte of the 1024 holds the terminating zero.
  CReceiveBuffer m_buffer{kBufferSize - 1};
  int m_setupNumber = -1;
  std::int32_t m_sinceUpdate = 0;
};
