/*
 * Sends a target sentence, then asks for the current rate and reads the reply. Update starts the
 * cycle by setting kRequestDue, OnPoll sends the request after a short wait, and OnReceive returns
 * to kIdle on a complete sentence. A stopped update skips only the target, so the rate is still
 * requested.
 */
#include "devices/drivers/vaaderstad_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/drivers/driver_text.h"

CVaaderstadDriver::CVaaderstadDriver() {
  // The unit reports its current rate signed: "-12.5" is a reading, logged
  // as it came; only what is no number at all is no reading.
  m_values.SetRange(MakeValueName(kAppliedValue), -kMaxDeviceReading, kMaxDeviceReading, -1.0);
}

bool CVaaderstadDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  return true;
}

bool CVaaderstadDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, kBufferSize, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  m_state = kIdle;
  return IsOpen();
}

int CVaaderstadDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (!stopped) {
    char body[64];
    std::snprintf(body, sizeof body, "SET,%.1lf", GetNumber(MakeValueName(kTargetValue)));
    const std::string sentence = NmeaSentence(body);
    Write(reinterpret_cast<const BYTE*>(sentence.data()), static_cast<int>(sentence.size()));
  }
  m_state = kRequestDue;
  m_sinceUpdate = 0;
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 0;
}

void CVaaderstadDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (!IsOpen() || m_state != kRequestDue) return;
  // The wait is summed from poll intervals, and each Update sets it back to 0, so updates that
  // follow too closely put the request off.
  m_sinceUpdate += static_cast<std::int32_t>(m_pollInterval);
  if (m_sinceUpdate > 50) {
    // The checksum is written out by hand: 5A is the XOR of the characters in "REQ,0" and must
    // change with them.
    WriteString(CString(u"$REQ,0*5A\r\n"));
    m_state = kAwaitingRate;
  }
}

void CVaaderstadDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  const int dollar = m_buffer.Find('$');
  if (dollar < 0) {
    m_buffer.Clear();
    return;
  }
  const int comma = m_buffer.Find(',', dollar);
  const int star = comma < 0 ? -1 : m_buffer.Find('*', comma);
  // A carriage return counts only with its line feed already received; otherwise the sentence
  // waits for the next read.
  int end = star < 0 ? -1 : m_buffer.Find('\r', star);
  while (end >= 0 && (end + 1 >= m_buffer.Fill() || m_buffer[end + 1] != '\n')) end = m_buffer.Find('\r', end + 1);
  if (end < 0) {
    // Drops the noise before the "$" but keeps the unfinished sentence.
    m_buffer.Consume(dollar);
    // A sentence that fills the buffer unfinished would never end: drop it up
    // to the next "$".
    if (m_buffer.IsFull()) m_buffer.DropToNextStart('$');
    return;
  }
  m_state = kIdle;
  const char* text = m_buffer.Text();
  // The length test demands the comma right after "$REG". Other sentences are consumed without
  // publishing anything.
  if (comma - dollar == 4 && std::memcmp(text + dollar, "$REG", 4) == 0) {
    const std::string value(text + comma + 1, static_cast<size_t>(star - comma - 1));
    SetNumber(MakeValueName(kAppliedValue), ParseAsciiNumber(value.c_str()));
  }
  m_buffer.Consume(end + 2);
}
