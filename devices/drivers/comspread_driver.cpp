/*
 * Talks to the spreader controller in text sentences. Open asks once for the width, and Update
 * sends the target unless stopped. OnReceive collects bytes and handles at most one sentence per
 * notification, so a second one stays buffered until the next. A complete sentence clears
 * m_waiting, which Update sets.
 */
#include "devices/drivers/comspread_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"

namespace {

constexpr int kMaxFields = 5;

}  // namespace

CString CComspreadDriver::Sentence(const CString& body) {
  CString sentence = body;
  // The check covers what follows the "$", so the body must begin with it: "$RX,C1" gives 54.
  sentence.AppendFormat(u"*%02X\r\n", XorChecksum(body.view().substr(1)));
  return sentence;
}

bool CComspreadDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, 1024, 128, FlowNone);
  if (!IsOpen()) return false;
  SetReadThreshold(1);
  FlushInput();
  WriteString(Sentence(CString(u"$RX,C1")));
  return true;
}

int CComspreadDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (!stopped) {
    const double target = ParseDecimal(m_values.GetValue(MakeValueName(kTargetValue)).GetString());
    CString body;
    body.Format(u"$RX,RC,%d", static_cast<int>(std::clamp(target, -1e9, 1e9)));
    WriteString(Sentence(body));
  }
  // Set even when stopped and no target was sent, so the status shows whether a sentence has come
  // since the last update.
  m_waiting = true;
  return 1;
}

void CComspreadDriver::OnReceive() {
  m_buffer.ReadFrom(*this, kBufferSize - 1);
  if (!ParseSentence() && m_buffer.Fill() >= kBufferSize - 1) {
    // Filled without a whole sentence: the unfinished one goes, up to the
    // next "$", so the driver keeps hearing the device.
    const int dollar = m_buffer.Find('$');
    m_buffer.Consume(dollar < 0 ? m_buffer.Fill() : dollar);
    m_buffer.DropToNextStart('$');
  }
}

bool CComspreadDriver::ParseSentence() {
  const int dollar = m_buffer.Find('$');
  const int star = dollar < 0 ? -1 : m_buffer.Find('*', dollar);
  // Each search starts where the one before it ended, so stray characters in front of the "$"
  // cannot match. A carriage return counts only with a line feed behind it; if it is the last byte
  // so far, the sentence waits for more input.
  int cr = star < 0 ? -1 : m_buffer.Find('\r', star);
  while (cr >= 0 && cr + 1 < m_buffer.Fill() && m_buffer[cr + 1] != '\n') cr = m_buffer.Find('\r', cr + 1);
  if (cr < 0 || cr + 1 >= m_buffer.Fill()) return false;
  m_waiting = false;

  char sentence[kBufferSize + 1];
  // The copy stops before the "*", so "$RX,AR,12.5*01" splits into "$RX", "AR" and "12.5".
  const int length = star - dollar;
  std::memcpy(sentence, m_buffer.Text() + dollar, static_cast<size_t>(length));
  sentence[length] = 0;
  char* fields[kMaxFields];
  const int count = SplitSentenceFields(sentence, fields, kMaxFields);
  // A number no reading can hold is published as no reading.
  double number = 0.0;
  if (count >= 3 && (ScanDeviceDouble(fields[2], number) || std::isnan(number))) {
    if (std::strncmp(fields[1], "AR", 2) == 0)
      SetNumber(MakeValueName(kAppliedValue), number);
    else if (std::strncmp(fields[1], "C1", 2) == 0)
      SetNumber(MakeValueName(kSwathWidthValue), number);
  }
  // The sentence goes with its line end; everything after it stays.
  m_buffer.Consume(cr + 2);
  return true;
}
