/*
 * Sends the target as a checksummed text sentence on each update and publishes the rate and width
 * from the replies. Update sets m_replyState, any received bytes clear it, and ParseInput works
 * through the buffer until no whole sentence is left.
 */
#include "devices/drivers/kverneland_driver.h"

#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/text_utils.h"

namespace {

// The applied rate starts this many characters after the "$" (after the
// five address characters and their comma).
constexpr int kAddressLength = 6;

}  // namespace

bool CKvernelandDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, 1024, 128, FlowNone);
  return IsOpen();
}

int CKvernelandDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  CString sentence;
  sentence.Format(u"$RATE,%.1lf*", GetNumber(MakeValueName(kTargetValue)));
  // The checksum covers what lies between "$" and "*": for "$RATE,15.3*" that is the nine
  // characters "RATE,15.3".
  sentence.AppendFormat(u"%.2X\r\n", XorChecksum(sentence.view().substr(1, sentence.GetLength() - 2)));
  m_lastSentence = WideToAnsi(sentence.view());
  // Drops replies still queued from before, so they do not pass for the answer to this sentence.
  FlushInput();
  m_replyState = 1;
  WriteBytes(*this, m_lastSentence);
  return 0;
}

void CKvernelandDriver::OnReceive() {
  m_replyState = 0;
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CKvernelandDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const int dollar = m_buffer.Find('$');
    if (dollar < 0) {
      if (m_buffer.IsFull()) m_buffer.Clear();
      return;
    }
    if (dollar > 0) {
      m_buffer.Consume(dollar);
      continue;
    }
    const int star = m_buffer.Find('*');
    // Both checksum digits must be there before a sentence is taken, since Consume below removes
    // them with it.
    if (star < 0 || star + 2 >= m_buffer.Fill() || star <= kAddressLength) {
      // Full without a whole sentence it would never take another byte.
      if (m_buffer.IsFull()) {
        m_buffer.DropToNextStart('$');
        continue;
      }
      return;
    }
    // "$" + address + "," + applied rate [+ "," + width] + "*" + checksum.
    std::string text = BufferText(m_buffer, 0, star);
    // The "$" is at 0, the address at 1 to 5 and its comma at 6, so the rate starts at 7 and a
    // comma found from there can only precede the width.
    char* comma = std::strchr(text.data() + kAddressLength + 1, ',');
    if (comma) *comma = 0;
    SetNumber(MakeValueName(kAppliedValue), ParseAsciiNumber(text.c_str() + kAddressLength + 1));
    SetNumber(MakeValueName(kSwathWidthValue), comma ? ParseAsciiNumber(comma + 1) : m_setup.swathWidth);
    m_buffer.Consume(star + 3);
  }
}
