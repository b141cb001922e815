/*
 * Sends the target through OutputPort and takes replies by two routes that meet in ParseInput:
 * OnReceive for the driver's own port, OnBusMessage for lines forwarded from the GPS port. Open
 * picks the route and must run before either is used. Applied rates go straight into the value
 * table, where OnTick bridges one missing reading and GetStatus combines the held rate with the
 * awaiting flag.
 */
#include "devices/drivers/squibb_taylor_driver.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "devices/drivers/driver_text.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "positioning/gps/gps_receiver.h"

CSquibbTaylorDriver::~CSquibbTaylorDriver() = default;

bool CSquibbTaylorDriver::Open(CWnd*) {
  m_sharesGpsPort = m_setup.controllerPort == GetAppSettings()->m_gpsPort.m_Port;
  if (!m_sharesGpsPort) {
    CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, kBufferSize, 128, FlowNone);
    if (IsOpen()) {
      SetReadThreshold(1);
      FlushInput();
    }
  }
  // When sharing, this fails if no GPS receiver exists yet.
  return OutputPort() != nullptr;
}

CSerialPort* CSquibbTaylorDriver::OutputPort() {
  // The receiver is looked up at each use: it may be replaced while the
  // driver runs.
  if (m_sharesGpsPort) return GetGpsReceiver();
  return IsOpen() ? this : nullptr;
}

CString CSquibbTaylorDriver::RateSentence(double target) {
  char body[64];
  std::snprintf(body, sizeof body, "RCVRD,%.4lf", target);
  return CString(NmeaSentence(body).c_str());
}

int CSquibbTaylorDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  CSerialPort* port = OutputPort();
  if (!stopped && port) {
    m_lastSentence = RateSentence(GetNumber(MakeValueName(kTargetValue)));
    const std::string bytes = WideToAnsi(m_lastSentence.view());
    port->Write(bytes.data(), static_cast<DWORD>(bytes.size()));
  }
  m_awaitingReply = true;
  return 0;
}

void CSquibbTaylorDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CSquibbTaylorDriver::ParseInput() {
  std::string sentence;
  while (TakeLine(m_buffer, "$", false, sentence)) {
    // Any complete sentence ends the wait, even "$RCVRB,9", which sets no rate.
    m_awaitingReply = false;
    const size_t comma = sentence.find(',');
    if (sentence.compare(0, 6, "$RCVRA") != 0 || comma == std::string::npos) continue;
    double applied = 0.0;
    ScanDeviceDouble(sentence.c_str() + comma + 1, applied);
    SetNumber(MakeValueName(kAppliedValue), applied);
  }
}

bool CSquibbTaylorDriver::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  // Forwarded lines are the console's only when it shares the GPS port.
  if (message != BusReceiver || code != 3 || !data || !SharesGpsPort()) return false;
  const char16_t* text = reinterpret_cast<const char16_t*>(data);
  static constexpr char16_t kPrefix[] = u"$RCVRA";
  // A shorter text stops at its terminating zero, which matches no prefix character. Lower case
  // passes here, but ParseInput compares exactly, so "$rcvra" ends the wait without changing the
  // rate.
  for (int i = 0; i < 6; ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != kPrefix[i]) return false;
  }
  int length = 0;
  while (text[length] && text[length] != u'\r' && length < kMaxForwardedLine) ++length;
  if (text[length] == u'\r') ++length;
  else if (text[length]) return false;  // too long: not taken
  // Leaves room for the CR added below: 1022 characters become 1023 bytes, within the line array
  // and the receive buffer.
  if (length >= kMaxForwardedLine) return false;
  BYTE line[kMaxForwardedLine + 1];
  for (int i = 0; i < length; ++i) line[i] = static_cast<BYTE>(text[i] & 0xFF);
  // The receiver hands the line on without its line end: it is whole.
  if (line[length - 1] != '\r') line[length++] = '\r';
  m_buffer.Clear();
  m_buffer.Append(line, length);
  ParseInput();
  return false;
}

void CSquibbTaylorDriver::OnTick() {
  const double applied = GetNumber(MakeValueName(kAppliedValue));
  // The cast truncates towards zero, so -1 counts as missing while -0.5 still counts as a reading.
  if (static_cast<long>(applied) < 0) {
    if (m_heldApplied > 0.0) {
      SetNumber(MakeValueName(kAppliedValue), m_heldApplied);
      // Allows one repeat: 24.8 is written back once, and if the table holds -1 again at the next
      // tick, it stays.
      m_heldApplied = -1.0;
    }
  } else {
    m_heldApplied = applied;
  }
  CDeviceDriver::OnTick();
}

int CSquibbTaylorDriver::GetStatus() {
  // A held reading masks the wait, so one late reply does not change the status.
  if (m_awaitingReply && m_heldApplied < 0.0) return kDeviceWaiting;
  return CDeviceDriver::GetStatus();
}
