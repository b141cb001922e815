/*
 * Sends the target rate to a controller over TCP and publishes the rate it answers with; both
 * travel as whole tenths. Update() connects if needed, sends one sentence unless stopped, then
 * reads, while OnTick() only reads. Both read through Receive(), which fills m_buffer, and
 * TakeLines(), which cuts it into lines and stores the value. m_connection and m_connecting
 * together tell no connection, a connect under way and a usable connection apart. A failure drops
 * the connection, and only Open() or Update() starts another.
 */
#include "devices/drivers/djfau_driver.h"

#include <cmath>
#include <cstring>
#include <string>

#include "devices/drivers/driver_text.h"
#include "foundation/text/text_utils.h"

CDjfAuDriver::~CDjfAuDriver() { Disconnect(); }

bool CDjfAuDriver::LoadSettings(int setupNumber) {
  m_address = ReadSetting(setupNumber, u"IP", u"");
  m_port = ParseIntegerPart(ReadSetting(setupNumber, u"Port", u"0").GetString());
  return true;
}

bool CDjfAuDriver::Endpoint(std::uint32_t& address, std::uint16_t& port) const {
  // Checked before the cast to 16 bits, where 70000 would wrap to 4464 and reach another port.
  if (m_port <= 0 || m_port > 65535) return false;
  if (!platform::ParseDottedAddress(WideToAnsi(m_address.view()), address)) return false;
  port = platform::HostToNetworkShort(static_cast<std::uint16_t>(m_port));
  return true;
}

bool CDjfAuDriver::Open(CWnd*) {
  if (m_port == 0) m_port = kDefaultPort;
  Disconnect();
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (!Endpoint(address, port)) return false;
  // Held in a local until the connect succeeds, so a failed open leaves m_connection null and the
  // next Update() starts afresh.
  auto connection = std::make_unique<platform::TcpConnection>();
  DWORD error = 0;
  if (!connection->Create(error) || !connection->Connect(address, port, error, kOpenTimeoutMs)) return false;
  connection->SetSendTimeout(kSendTimeoutMs);
  m_connection = std::move(connection);
  m_connecting = false;
  return true;
}

void CDjfAuDriver::Disconnect() {
  m_connection.reset();
  m_connecting = false;
}

bool CDjfAuDriver::EnsureConnected() {
  DWORD error = 0;
  bool made = false;
  if (!m_connection) {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (!Endpoint(address, port)) return false;
    m_connection = std::make_unique<platform::TcpConnection>();
    if (!m_connection->Create(error)) {
      Disconnect();
      return false;
    }
    const int started = m_connection->StartConnect(address, port, error);
    if (started < 0) {
      Disconnect();
      return false;
    }
    // Zero means the connect is still under way; a positive result means it was made at once, and
    // the block below is skipped.
    m_connecting = started == 0;
    made = !m_connecting;
    // What came on the old connection has no meaning on the new one.
    m_buffer.Clear();
  }
  if (m_connecting) {
    const int done = m_connection->FinishConnect(0, error);
    if (done < 0) {
      Disconnect();
      return false;
    }
    // Still under way is no failure: the object is kept and looked at again at the next update.
    if (done == 0) return false;
    m_connecting = false;
    made = true;
  }
  // Once per connection, not at every update.
  if (made) m_connection->SetSendTimeout(kSendTimeoutMs);
  return true;
}

int CDjfAuDriver::GetStatus() {
  const int status = CDeviceDriver::GetStatus();
  // The base class's status wins. After that, kReceiveError also shows as waiting, not only kSent.
  return status != kDeviceOk ? status : m_state != kIdle ? kDeviceWaiting : kDeviceOk;
}

int CDjfAuDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_state = kIdle;
  const bool connected = EnsureConnected();
  if (!stopped) {
    const double tenths = std::trunc(GetNumber(MakeValueName(kTargetValue)) * 10.0);
    // Clamped while still a double, because converting a value outside int's range is undefined. A
    // target of 12.5 gives 125, and 12.39 is cut to 123.
    const int rate = tenths > 2147483647.0 ? 2147483647 : tenths < -2147483647.0 ? -2147483647 : static_cast<int>(tenths);
    CString sentence;
    sentence.Format(u"$V,%d,", rate);
    // The checksum runs from the "V" through the last comma, leaving out the "$": "V,125," gives
    // 60.
    sentence.AppendFormat(u"*%02X\r\n", XorChecksum(sentence.view().substr(1)));
    m_lastSentence = sentence;
    const std::string bytes = WideToAnsi(sentence.view());
    DWORD error = 0;
    // While a connect is under way, `connected` is false and the connection is kept; only one
    // whose send failed is dropped below.
    if (connected && m_connection->SendAll(bytes.data(), static_cast<int>(bytes.size()), error)) {
      m_state = kSent;
    } else {
      // Not sent: the controller is waited for and connected again at the
      // next update.
      if (connected) Disconnect();
      m_state = kReceiveError;
      return 0;
    }
  }
  if (connected) Receive();
  return 0;
}

void CDjfAuDriver::OnTick() {
  if (m_connection && !m_connecting) Receive();
}

void CDjfAuDriver::Receive() {
  // One answer is taken per call, so lines left from an earlier read come first. With "$A,123" and
  // "$A,200" received together, this call publishes 12.3 and the next one 20.0 without reading the
  // socket.
  if (TakeLines()) return;
  while (m_connection && m_buffer.Room() > 0) {
    DWORD error = 0;
    BYTE bytes[kBufferSize];
    const int n = m_connection->Receive(bytes, m_buffer.Room(), error, 0);
    if (n < 0 && error == WSAETIMEDOUT) return;  // nothing more has arrived
    if (n <= 0) {
      // Closed by the controller or failed: connected again at the next update.
      TakeLines();
      // Set after TakeLines(), which returns the state to kIdle for each complete line and would
      // hide the error.
      m_state = kReceiveError;
      Disconnect();
      return;
    }
    m_buffer.Append(bytes, n);
    if (TakeLines()) return;
  }
}

bool CDjfAuDriver::TakeLines() {
  while (m_buffer.Fill() > 0) {
    const int dollar = m_buffer.Find('$');
    if (dollar < 0) {
      m_buffer.Clear();
      return false;
    }
    const int lf = m_buffer.Find('\n', dollar);
    if (lf < 0) {
      // Full without a line end it would never take another byte.
      if (m_buffer.IsFull()) {
        // Noise before the "$" goes first, so the unfinished line stands at the front when it is
        // dropped.
        m_buffer.Consume(dollar);
        m_buffer.DropToNextStart('$');
        continue;
      }
      return false;
    }
    // Any complete line ends the wait, even one without a comma such as "$OK", though the loop
    // then looks on for an answer.
    m_state = kIdle;
    // The search stops at this line's LF, so a comma in the following line is not mistaken for
    // this one's.
    const BYTE* comma = static_cast<const BYTE*>(std::memchr(m_buffer.Data() + dollar, ',', static_cast<size_t>(lf - dollar)));
    bool taken = false;
    if (comma) {
      const std::string text = BufferText(m_buffer, static_cast<int>(comma + 1 - m_buffer.Data()), lf);
      double tenths = 0.0;
      ScanDeviceDouble(text.c_str(), tenths);
      SetNumber(MakeValueName(kAppliedValue), tenths * 0.1);
      taken = true;
    }
    // The line with its LF; what follows belongs to the next line and is kept.
    m_buffer.Consume(lf + 1);
    if (taken) return true;
  }
  return false;
}
