/*
 * Builds the outgoing rate and request sentences and takes applied rates out of the replies.
 * LoadSettings decides for each channel whether it follows the target or keeps a fixed rate.
 * Update writes the rates, unless stopped, and then the requests in one block; OnReceive collects
 * bytes until ParseSentence finds a whole sentence, which ends the waiting. Channels count from 0
 * in the arrays and from 1 in the sentences.
 */
#include "devices/drivers/xlink_driver.h"

#include <algorithm>
#include <cstring>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/field_value.h"
#include "foundation/settings/modules.h"
#include "foundation/text/decimal.h"
#include "mapdoc/layers/layer.h"

namespace {

constexpr char kRequestHead[] = "$PKZLRQ";
constexpr char kReplyHead[] = "$PKZLRS";
constexpr int kHeadLength = 7;
// "$PKZLRS", 06, channel, applied high, applied low.
constexpr int kReplyLength = kHeadLength + 4;

// The sum byte over everything from the "P", then CR LF.
std::string Finish(std::string sentence) {
  // The "$" stays out of the sum. For the request of channel 1 the bytes from 50 to 01 add up to
  // 1EB hex, and EB is sent.
  sentence.push_back(static_cast<char>(ByteSum(std::string_view(sentence).substr(1))));
  sentence += "\r\n";
  return sentence;
}

}  // namespace

std::string CXLinkDriver::RequestSentence(int channel) {
  std::string s(kRequestHead);
  s.push_back('\x06');
  s.push_back(static_cast<char>(channel));
  return Finish(s);
}

std::string CXLinkDriver::RateSentence(int channel, double rate) {
  // Tenths in 16 bits: no target (negative) is 0, never a wrapped value.
  const auto r = static_cast<int>(UnsignedField(rate * 10.0, 0xFFFF));
  std::string s(kRequestHead);
  s.push_back('\x08');
  s.push_back(static_cast<char>(channel));
  s.push_back(static_cast<char>((r >> 8) & 0xFF));
  s.push_back(static_cast<char>(r & 0xFF));
  s.push_back('\x01');
  return Finish(s);
}

bool CXLinkDriver::LoadSettings(int setupNumber) {
  // All four are reset, so a channel beyond m_channels cannot count as following in the none_of
  // test below.
  for (int c = 0; c < kMaxChannels; ++c) {
    m_follows[c] = false;
    m_fixed[c] = 0.0;
  }
  if (IsMultiProductVraModuleOn() && m_prescription) {
    m_channels = std::clamp(m_prescription->m_productCount, 0, kMaxChannels);
    for (int c = 0; c < m_channels; ++c) {
      if (c < 2 && m_prescription->m_rateColumns[c] >= 1) {
        m_follows[c] = true;
        m_fixed[c] = 0.0;
      } else {
        // The layer's rates are read for the first two channels only; the -1 of the others is sent
        // as 0 by RateSentence.
        m_fixed[c] = c < 2 ? m_prescription->m_defaultRates[c] : -1.0;
      }
    }
  } else {
    int channels = 0;
    ScanSettingInt(ReadSetting(setupNumber, u"NumChannels", u"0"), channels);
    m_channels = std::clamp(channels, 0, kMaxChannels);
    for (int c = 0; c < m_channels; ++c) {
      CString key;
      key.Format(u"CH%d", c + 1);
      double rate = 0.0;
      ScanSettingDouble(ReadSetting(setupNumber, key.GetString(), u"0.0"), rate);
      if (rate == -1.0) {
        m_follows[c] = true;
        m_fixed[c] = 0.0;
      } else {
        m_fixed[c] = rate < 0.0 ? 0.0 : rate;
      }
    }
  }
  // At least one channel has to follow the target. With NumChannels 9, CH1 4 and CH3 -5 the count
  // is held to 4 and none follows, so channel 1 is left alone and follows.
  if (std::none_of(m_follows, m_follows + kMaxChannels, [](bool f) { return f; })) {
    m_channels = 1;
    m_follows[0] = true;
  }
  return true;
}

bool CXLinkDriver::Open(CWnd*) {
  return CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
}

int CXLinkDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  for (double& applied : m_applied) applied = -1.0;
  std::string out;
  if (!stopped) {
    for (int c = 0; c < m_channels; ++c) {
      // A following channel takes its rate from the table at this moment, so the target must be
      // set before Update.
      if (m_follows[c]) m_fixed[c] = ParseDecimal(m_values.GetValue(MakeValueName(kTargetValue, c)).GetString());
      out += RateSentence(c + 1, m_fixed[c]);
    }
  }
  for (int c = 0; c < m_channels; ++c) out += RequestSentence(c + 1);
  Write(reinterpret_cast<const BYTE*>(out.data()), static_cast<int>(out.size()));
  m_waiting = true;
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 1;
}

void CXLinkDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  if (!ParseSentence() && m_buffer.IsFull()) {
    // Filled without a line end: the unfinished sentence goes, up to the
    // next "$".
    m_buffer.Consume(std::max(m_buffer.Find('$'), 0));
    m_buffer.DropToNextStart('$');
  }
}

bool CXLinkDriver::ParseSentence() {
  const int dollar = m_buffer.Find('$');
  if (dollar < 0) {
    m_buffer.Clear();
    return false;
  }
  // A reply's rate bytes may hold a CR: its line end comes after them.
  const bool reply = m_buffer.Fill() - dollar >= kHeadLength &&
                     std::memcmp(m_buffer.Data() + dollar, kReplyHead, kHeadLength) == 0;
  // Starting behind the rate bytes also means that s[7] to s[10] have arrived once a reply's CR is
  // found.
  const int cr = m_buffer.Find('\r', reply ? dollar + kReplyLength : dollar);
  if (cr < 0) return false;
  m_waiting = false;
  const BYTE* s = m_buffer.Data() + dollar;
  if (reply && s[7] == 0x06) {
    const int channel = s[8];
    if (channel >= 1 && channel <= kMaxChannels) {
      // The two bytes are a signed count of tenths: 00 C8 is 200, so 20.0, and FF 38 is -200, so
      // -20.0.
      const double applied = static_cast<std::int16_t>((s[9] << 8) | s[10]) * 0.1;
      m_applied[channel - 1] = applied;
      SetNumber(MakeValueName(kAppliedValue, channel - 1), applied);
    }
  }
  // The LF stays in the buffer; the next call skips it while looking for "$".
  m_buffer.Consume(cr + 1);
  return true;
}
