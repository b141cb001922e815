/*
 * Paces rates to the controller and reads back its comma-separated records. Update sends a rate
 * once m_rateTimer allows it and sets m_replyState to 1, OnPoll sends the poll byte after its
 * delay and moves on to 2, and ParseInput returns the state to 0. The rate taken from a record
 * also steers Update, which skips a target the controller already reports.
 */
#include "devices/drivers/john_blue_driver.h"

#include <cstring>

#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"
#include "foundation/settings/app_settings.h"

namespace {

constexpr int kRecordFields = 11;  // "D" and ten more
constexpr double kInchesPerFoot = 12.0;

// The rate in tenths as the controller takes it.
long RateTenths(double target) { return static_cast<long>(UnsignedField(target * 10.0, 2147483647u)); }

}  // namespace

bool CJohnBlueDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  m_replyState = 0;
  return IsOpen();
}

int CJohnBlueDriver::GetStatus() {
  // The timer restarts when a "D" arrives, not when a rate is sent, so it measures the silence
  // since the last sign of a record.
  return m_replyState != 0 && m_noReplyTimer > kNoReplyLimit ? kDeviceWaiting : kDeviceOk;
}

void CJohnBlueDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (!IsOpen()) return;
  const auto period = static_cast<std::int32_t>(m_pollInterval);
  m_rateTimer += period;
  m_noReplyTimer += period;
  if (m_replyState == 1) {
    m_pollTimer += period;
    if (m_pollTimer >= kPollDelay) {
      const BYTE poll = 'R';
      Write(&poll, 1);
      m_replyState = 2;
    }
  }
}

int CJohnBlueDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  if (m_rateTimer >= kRateInterval) {
    m_rateTimer = 0;
    if (!stopped) {
      const long rate = RateTenths(GetNumber(MakeValueName(kTargetValue)));
      // m_lastReported starts at -1, which no rate in tenths equals, so a target is sent as long
      // as no record has come.
      m_rateSentence.Empty();
      // The controller already runs this rate.
      if (rate != m_lastReported) m_rateSentence.Format(u"S,%ld,\r\n", rate);
      if (!m_rateSentence.IsEmpty()) WriteString(m_rateSentence);
    }
    // Set when stopped too, so the poll still goes out and the applied rate stays current.
    m_replyState = 1;
    m_pollTimer = 0;
  }
  SetNumber(MakeValueName(kSwathWidthValue), m_reportedWidth);
  SetNumber(MakeValueName(kAppliedValue), m_applied);
  return 0;
}

void CJohnBlueDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CJohnBlueDriver::ParseInput() {
  const int start = m_buffer.Find('D');
  if (start < 0) {
    m_buffer.Clear();
    return;
  }
  m_replyState = 0;
  m_noReplyTimer = 0;

  // The split works on a copy, so an incomplete record stays in the buffer for later reads to
  // finish.
  std::string text = BufferText(m_buffer, start, m_buffer.Fill());
  char* fields[kRecordFields];
  const int count = SplitSentenceFields(text.data(), fields, kRecordFields);
  // The last field is whole only once the record's line end has come.
  if (count < kRecordFields || !std::strpbrk(fields[kRecordFields - 1], "\r\n")) {
    // Full without a whole record it would never take another byte.
    if (m_buffer.IsFull()) {
      m_buffer.Consume(start);
      m_buffer.DropToNextStart('D');
    }
    return;
  }
  long running = 0, state = 0, applied = 0, width = 0;
  ScanDeviceLong(fields[1], running);
  ScanDeviceLong(fields[2], state);
  ScanDeviceLong(fields[7], applied);
  ScanDeviceLong(fields[10], width);
  // Bit 1 or bit 2 of the state voids the record: state 1 passes, state 4 gives rate and width 0.
  if (running != 0 && (state & 6) == 0) {
    m_lastReported = applied;
  } else {
    m_lastReported = 0;
    width = 0;
  }
  m_applied = static_cast<double>(m_lastReported) * 0.1;
  SetNumber(MakeValueName(kAppliedValue), m_applied);
  // Metric widths come in millimetres (6096 gives 6.096), others in inches (240 gives 20 feet).
  m_reportedWidth = IsMetric() ? static_cast<double>(width) * 0.001 : static_cast<double>(width) / kInchesPerFoot;
  SetNumber(MakeValueName(kSwathWidthValue), m_reportedWidth);
  m_buffer.Clear();
}
