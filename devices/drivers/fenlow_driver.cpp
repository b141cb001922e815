/*
 * Sends the rates of all channels in one checksummed frame per Update and reads the variable
 * channel's applied rate from the reply. LoadSettings fixes the channel count and picks the
 * variable channel, which both directions rely on. Update marks a reply as pending; OnReceive
 * clears that mark on incoming bytes, before ParseInput has validated them.
 */
#include "devices/drivers/fenlow_driver.h"

#include <algorithm>

#include "devices/drivers/field_value.h"
#include "foundation/text/text_utils.h"

namespace {

constexpr BYTE kRateStart = 0x03;
constexpr BYTE kReplyStart = 0x04;
constexpr int kReplyBlock = 5;

// (-XOR) & 0xFF of the bytes.
BYTE FrameChecksum(const BYTE* bytes, int count) {
  const int x = XorChecksum(std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count)));
  return static_cast<BYTE>(-x & 0xFF);
}

}  // namespace

bool CFenlowDriver::LoadSettings(int setupNumber) {
  int count = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"NumChannels", u"0"), count);
  m_channelCount = std::clamp(count, 0, kMaxChannels);
  m_variableChannel = -1;
  for (int k = 1; k <= m_channelCount; ++k) {
    CString key;
    key.Format(u"CH%d", k);
    double rate = 0.0;
    ScanSettingDouble(ReadSetting(setupNumber, key.GetString(), u"0.0"), rate);
    // A rate of exactly -1 marks the variable channel; with several, the last one wins. Negative
    // rates are stored as 0.
    if (rate == -1.0) m_variableChannel = k;
    m_fixedRates[k - 1] = rate < 0.0 ? 0.0 : rate;
  }
  // Channel 1 is the fallback, so the reply offset below is computed from a 1-based channel.
  if (m_variableChannel < 1) m_variableChannel = 1;
  return true;
}

bool CFenlowDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  return IsOpen();
}

int CFenlowDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  BYTE frame[2 + 2 * kMaxChannels + 1];
  int length = 0;
  frame[length++] = kRateStart;
  if (stopped) {
    // A stopped frame has a channel count of 0 and no rates: 03 00, then checksum FD.
    frame[length++] = 0;
  } else {
    const double target = GetNumber(MakeValueName(kTargetValue));
    frame[length++] = static_cast<BYTE>(m_channelCount);
    for (int k = 1; k <= m_channelCount; ++k) {
      // The rate in tenths, in a 16-bit field.
      const unsigned value = UnsignedField((k == m_variableChannel ? target : m_fixedRates[k - 1]) * 10.0, 0xFFFF);
      // High byte first: 12.5 becomes 125 and is sent as 00 7D.
      frame[length++] = static_cast<BYTE>(value >> 8);
      frame[length++] = static_cast<BYTE>(value & 0xFF);
    }
  }
  frame[length] = FrameChecksum(frame, length);
  ++length;
  m_frame.assign(reinterpret_cast<const char*>(frame), static_cast<size_t>(length));
  // Input left from before is discarded ahead of the write, so it is not taken for the answer to
  // this frame.
  FlushInput();
  m_replyState = 1;
  Write(frame, length);
  return 0;
}

void CFenlowDriver::OnReceive() {
  m_replyState = 0;
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CFenlowDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const int start = m_buffer.Find(kReplyStart);
    if (start < 0) {
      m_buffer.Clear();
      return;
    }
    // Bytes before the start byte are noise; dropping them leaves room for
    // the longest frame.
    m_buffer.Consume(start);
    if (m_buffer.Fill() < 2) return;
    const int count = m_buffer[1];
    // The count also bounds the length: 16 channels need 2 + 80 + 1 = 83 bytes, which fit the
    // 128-byte buffer.
    if (count == 0 || count > kMaxChannels) {
      m_buffer.Consume(1);
      continue;
    }
    const int length = 2 + kReplyBlock * count + 1;
    if (m_buffer.Fill() < length) return;
    if (FrameChecksum(m_buffer.Data(), length - 1) != m_buffer[length - 1]) {
      // Not a frame after all: look for the next start byte.
      m_buffer.Consume(1);
      continue;
    }
    // Only a reply that holds the variable channel says how it runs.
    if (m_variableChannel <= count) {
      // Blocks start at offset 2, so this is the fourth byte of the channel's block. For channel 2
      // the block is bytes 7 to 11 and the rate, in tenths, is at 10 and 11.
      const int at = kReplyBlock * m_variableChannel;
      SetNumber(MakeValueName(kAppliedValue), ((m_buffer[at] << 8) | m_buffer[at + 1]) * 0.1);
      SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
    }
    m_buffer.Consume(length);
  }
}
