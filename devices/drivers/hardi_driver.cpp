/*
 * Exchanges framed text with the controller: each Update sends the target rate and then a query,
 * and the reply supplies the applied rate. OnReceive collects bytes and ParseInput takes out whole
 * frames, so a reply may arrive in pieces. m_state links the two directions, set by Update and
 * cleared by the first bytes received.
 */
#include "devices/drivers/hardi_driver.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/text_utils.h"

namespace {

constexpr char kSoh = 0x01;
constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEot = 0x04;
constexpr double kRateScale = 0.0001;

}  // namespace

std::string CHardiDriver::MakeFrame(const std::string& command, const std::string& data) {
  // The checksum covers everything up to ETX, so it is computed before its own digits and EOT are
  // added. "R0D" with "69" gives "29".
  std::string frame = kSoh + command + kStx + data + kEtx;
  char digits[8];
  std::snprintf(digits, sizeof digits, "%.2X", XorChecksum(frame));
  return frame + digits + kEot;
}

bool CHardiDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 2, 1024, 128, FlowNone);
  return IsOpen();
}

int CHardiDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  CString rate;
  // A target of 150 goes out as "68,0.015000"; six decimals resolve steps of 0.01 in the target.
  rate.Format(u"68,%lf", GetNumber(MakeValueName(kTargetValue)) * kRateScale);
  m_rateFrame = MakeFrame("S0C", WideToAnsi(rate.view()));
  if (m_queryFrame.empty()) m_queryFrame = MakeFrame("R0D", "69");
  // Drops unread input from before this update, ahead of the new query.
  FlushInput();
  m_state = 1;
  WriteBytes(*this, m_rateFrame);
  WriteBytes(*this, m_queryFrame);
  return 0;
}

void CHardiDriver::OnReceive() {
  m_state = 0;
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CHardiDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const int soh = m_buffer.Find(kSoh);
    const int eot = soh < 0 ? -1 : m_buffer.Find(kEot, soh);
    if (eot < 0) {
      // No whole frame: drop what lies before its start; a buffer full
      // without one would never take another byte.
      if (soh > 0) {
        m_buffer.Consume(soh);
        continue;
      }
      if (m_buffer.IsFull()) {
        if (soh < 0) m_buffer.Clear();
        else m_buffer.DropToNextStart(kSoh);
      }
      return;
    }
    // SOH "A0D" ... with the applied rate between the second and third comma.
    std::string text = BufferText(m_buffer, soh, eot);
    // The literal is split because "A0D" would otherwise be read as part of the hex escape.
    if (text.compare(0, 4, "\x01" "A0D") == 0) {
      char* commas[3] = {};
      int found = 0;
      for (char* p = text.data(); *p && found < 3; ++p)
        if (*p == ',') commas[found++] = p;
      if (found == 3) {
        *commas[2] = 0;
        // Undoes kRateScale: "69,7,0.0125,9" gives 0.0125 * 10000 = 125.
        SetNumber(MakeValueName(kAppliedValue), ParseAsciiNumber(commas[1] + 1) * 10000.0);
        SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
      }
    }
    m_buffer.Consume(eot + 1);
  }
}
