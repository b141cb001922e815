// CJohnBlueDriver: the John Blue rate controller. A rate goes out at most every
// 1800 ms of poll time (not again while the controller already reports it);
// 400 ms later the one-byte poll "R" asks for the controller's record, which
// carries its state, applied rate and working width.
#pragma once

#include <cstdint>

#include "devices/device_driver.h"
#include "devices/receive_buffer.h"

class CJohnBlueDriver : public CDeviceDriver {
 public:
  static constexpr int kBufferSize = 256;
  static constexpr std::int32_t kRateInterval = 1800;
  static constexpr std::int32_t kPollDelay = 400;
  static constexpr std::int32_t kNoReplyLimit = 5000;

  int Update(bool stopped) override;
  bool Open(CWnd* parent) override;
  int GetStatus() override;
  bool CanLogWithoutControl() const override { return true; }

  // ---- state (tests) ----
  int GetReplyState() const { return m_replyState; }
  long GetLastReportedRate() const { return m_lastReported; }
  double GetAppliedRate() const { return m_applied; }
  double GetReportedWidth() const { return m_reportedWidth; }
  int GetBufferFill() const { return m_buffer.Fill(); }

 protected:
  void OnPoll() override;
  void OnReceive() override;
  // Takes a complete record from the receive buffer.
  void ParseInput();

  int m_replyState = 0;  // 1 rate sent (poll pending), 2 poll sent
  CString m_rateSentence;
  CReceiveBuffer m_buffer{kBufferSize};
  std::int32_t m_pollTimer = 0;
  std::int32_t m_rateTimer = 0;
  std::int32_t m_noReplyTimer = 0;
  long m_lastReported = -1;  // tenths
  double m_applied = -1.0;
  double m_reportedWidth = -1.0;
};
