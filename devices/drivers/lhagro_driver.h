// CLhAgroDriver: the LH-Agro rate controller (also the Greenstar Europe
// setup). The rate goes out as a 32-bit value in an 8-byte frame; each answer
// then brings the next question: the applied rate, then the working width.
#pragma once

#include <string>

#include "devices/device_driver.h"

class CLhAgroDriver : public CDeviceDriver {
 public:
  // Exchange states.
  static constexpr int kIdle = 0;
  static constexpr int kRateSent = 1;
  static constexpr int kRateAsked = 2;
  static constexpr int kWidthAsked = 3;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_state != kIdle ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  // Rate units per controller unit: millionths for the slurry spreader
  // (implement 3), else thousandths.
  double Scale() const { return m_implement == 3 ? 1000000.0 : 1000.0; }
  static std::string RateFrame(unsigned value);

  int GetExchangeState() const { return m_state; }
  int GetImplement() const { return m_implement; }

 protected:
  void OnReceive() override;
  void Send(const std::string& frame);

  int m_state = kIdle;
  int m_implement = 0;
};
