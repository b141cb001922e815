// The Amazone job computers that take a target rate from the program.
//
// CAmatronPlusDriver: framed binary messages (0x02 ... checksum 0x04, with
// 0x02, 0x04 and 0x10 inside a frame escaped by 0x10); the driver sends the
// target as a float and asks for the applied rate and the working width.
// CAmatronIIDriver: a send-only 10-byte frame carrying the target in packed
// decimal; the applied rate is taken to be the target.
#pragma once

#include <cstdint>
#include <string>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CAmatronPlusDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;

  int Update(bool stopped) override;
  bool LoadSettings(int setupNumber) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override { return m_waiting ? kDeviceWaiting : kDeviceOk; }
  bool CanLogWithoutControl() const override { return true; }
  void OnTick() override;

  // A frame as it goes on the line: start, the body escaped, its checksum
  // (escaped too) and the end.
  static std::string Frame(const std::string& body);
  // Handles the complete frames of the receive buffer.
  void ParseInput();

  // ---- state (tests) ----
  std::uint16_t GetAddress() const { return m_address; }
  BYTE GetModeByte() const { return m_mode; }
  const std::string& GetRateFrame() const { return m_rateFrame; }
  double GetAppliedRate() const { return m_applied; }
  double GetWorkingWidth() const { return m_width; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnReceive() override;
  // The command bytes followed by the address and the mode byte.
  std::string Body(std::initializer_list<int> command) const;
  void HandleReply(const BYTE* frame, int length);

  int m_version = 0;
  int m_type = 0;
  std::uint16_t m_address = 0x0100;
  BYTE m_mode = 0xFF;
  std::string m_rateFrame, m_appliedRequest, m_widthRequest;
  CReceiveBuffer m_buffer{kBufferSize};
  double m_applied = -1.0;
  double m_width = -1.0;
  double m_heldApplied = -1.0;
  double m_heldWidth = -1.0;
  bool m_waiting = false;
};

class CAmatronIIDriver : public CDeviceDriver {
 public:
  static constexpr int kFrameSize = 10;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;

  // The frame of a target.
  static void BuildFrame(double target, BYTE frame[kFrameSize]);
  const BYTE* GetFrame() const { return m_frame; }

 private:
  BYTE m_frame[kFrameSize] = {};
};
