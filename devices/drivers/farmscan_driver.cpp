#include "devices/drivers/farmscan_driver.h"

#include <cstdint>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"

namespace {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEscape = 0x10;

// The one's complement of the 8-bit sum of the group.
char GroupChecksum(const std::string& group) {
  return static_cast<char>(~ByteSum(group) & 0xFF);
}

std::string Frame(const std::string& header, const std::string& body) {
  return std::string(1, kStx) + header + GroupChecksum(header) + body + GroupChecksum(body) + kEtx;
}

}  // namespace

std::string CFarmScanDriver::RateFrame(unsigned rate) {
  return Frame(std::string("Up\x00\x04", 4),
               std::string("a\x01", 2) + static_cast<char>((rate >> 8) & 0xFF) + static_cast<char>(rate & 0xFF));
}

std::string CFarmScanDriver::QueryFrame() { return Frame(std::string("Up\x00\x02", 4), std::string("A\x01", 2)); }

std::string CFarmScanDriver::Stuff(const std::string& frame) {
  std::string out(1, frame.front());
  for (size_t i = 1; i + 1 < frame.size(); ++i) {
    if (frame[i] == kStx || frame[i] == kEtx || frame[i] == kEscape) out.push_back(kEscape);
    out.push_back(frame[i]);
  }
  out.push_back(frame.back());
  return out;
}

bool CFarmScanDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

void CFarmScanDriver::SendFrame(const std::string& frame) {
  m_sendFrame = Stuff(frame);
  WriteBytes(*this, m_sendFrame);
}

int CFarmScanDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (!stopped) {
    // Whole units, rounded; nothing negative, and no rate beyond the
    // 16-bit field wraps round to a small one.
    const auto rate = static_cast<int>(UnsignedField(GetNumber(MakeValueName(kTargetValue)) + 0.5, 0xFFFF));
    CString text;
    text.Format(u"%d", rate);
    m_values.SetValue(MakeValueName(kTargetValue), text);
    SendFrame(RateFrame(static_cast<unsigned>(rate)));
    m_state = kRateSent;
  } else {
    SendFrame(QueryFrame());
    m_state = kQuerySent;
  }
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 0;
}

void CFarmScanDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  if (m_state == kRateSent) {
    // The controller took the rate: ask for what it applies.
    m_buffer.Clear();
    SendFrame(QueryFrame());
    m_state = kQuerySent;
  } else if (m_state == kQuerySent) {
    ParseInput();
  } else {
    m_buffer.Clear();
  }
}

void CFarmScanDriver::ParseInput() {
  int start = -1;  // the unescaped STX of the frame being read
  int consumed = 0;
  std::string frame;
  for (int i = 0; i < m_buffer.Fill(); ++i) {
    const char c = static_cast<char>(m_buffer[i]);
    if (c == kEscape) {
      if (i + 1 >= m_buffer.Fill()) break;  // its byte is still to come
      if (start >= 0) frame.push_back(static_cast<char>(m_buffer[i + 1]));
      ++i;
    } else if (c == kStx) {
      start = i;  // a new frame starts; a broken one before it is left
      frame.assign(1, kStx);
    } else if (c == kEtx && start >= 0) {
      frame.push_back(kEtx);
      ParseFrame(frame);
      start = -1;
      consumed = i + 1;
    } else if (start >= 0) {
      frame.push_back(c);
    }
  }
  m_buffer.Consume(consumed);
  // Full without a whole frame it would never take another byte: keep only
  // the frame that started last (nothing when it fills the buffer alone).
  if (m_buffer.IsFull()) {
    const int pending = start - consumed;
    m_buffer.Consume(pending > 0 ? pending : m_buffer.Fill());
  }
}

void CFarmScanDriver::ParseFrame(const std::string& frame) {
  static const std::string kReplyHead("\x02Up\x00\x06", 5);
  if (frame.size() < 14 || frame.compare(0, 5, kReplyHead) != 0 || frame[6] != 'Q' || frame[7] != 0x01) return;
  const auto applied = static_cast<std::int16_t>((static_cast<unsigned char>(frame[10]) << 8) |
                                                  static_cast<unsigned char>(frame[11]));
  CString text;
  text.Format(u"%d", static_cast<int>(applied));
  m_values.SetValue(MakeValueName(kAppliedValue), text);
  m_state = kAnswered;
}
