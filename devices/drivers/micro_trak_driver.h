// CMicroTrakDriver: Micro-Trak rate consoles and the Hardi Mustang console,
// one channel, or two when the multi-product module runs two products. A new
// set rate ("S" / "T") goes out only when it differs from what the console
// reports; the console is polled ("R" / "Q") for a status line per channel
// ("D" / "L"), which carries the set and applied rates, the swath width and
// the implement state.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CMicroTrakDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  // Link states.
  enum {
    kIdle = 0,
    kSecondSetDue = 1,
    kPollChannel1Due = 2,
    kPollChannel2Due = 3,
    kAwaitingChannel1 = 4,
    kAwaitingChannel2 = 5
  };

  int GetImplementState() override { return m_implementState; }
  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_sinceLine >= 2000 ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }

  int GetLinkState() const { return m_linkState; }
  bool IsTwoChannel() const { return m_twoChannel; }
  int GetConsoleSetValue(int channel) const { return static_cast<int>(m_consoleSet[channel]); }

 protected:
  void OnPoll() override;
  void OnReceive() override;
  // The set command of a channel ("S" or "T"), empty when the console already
  // holds the value.
  CString SetCommand(char16_t letter, int channel) const;
  void ParseLine(int channel, char* line);

  int m_linkState = kIdle;
  CString m_setCommands[2];
  CReceiveBuffer m_buffer{kBufferSize};
  std::int32_t m_sinceLine = 0;
  std::int32_t m_sinceSet = 0;
  int m_channelCount = 1;
  long m_consoleSet[2] = {-1, -1};
  int m_implementState = 0;
  bool m_twoChannel = false;
  // What the settings asked for; a running update restores it after a stop.
  bool m_twoChannelSetting = false;
};
