/*
 * Drives two rate controllers over a serial port. CAmatronPlusDriver uses framed, escaped
 * messages: LoadSettings prepares the request frames, Update sends the target rate and asks for
 * the applied rate, and that answer, passing from OnReceive through ParseInput to HandleReply,
 * triggers the request for the width. LoadSettings must come before Open and Update, since the
 * baud rate and the frames depend on it. CAmatronIIDriver only sends: Update writes one frame of
 * packed decimal digits and reports the target as the applied rate.
 */
#include "devices/drivers/amazone_driver.h"

#include <cmath>
#include <cstring>

#include "devices/drivers/byte_sum.h"
#include "foundation/text/decimal.h"

namespace {

constexpr BYTE kStart = 0x02;
constexpr BYTE kEnd = 0x04;
constexpr BYTE kEscape = 0x10;

// Commands are read low byte first, so 0x0120 arrives as 0x20, 0x01.
constexpr std::uint16_t kAppliedReply = 0x0120;
constexpr std::uint16_t kWidthReply = 0x0140;
// The reply's value: a float in bytes 7 to 10 from the start byte; a reply
// too short to hold it is not read.
constexpr int kValueOffset = 7;
// 7 + 4 = 11 bytes, counted after unescaping and with the start byte included.
constexpr int kMinReply = kValueOffset + 4;

// Frame and ParseInput share this test; both directions must escape the same set of bytes.
bool NeedsEscape(BYTE b) { return b == kStart || b == kEnd || b == kEscape; }

// Writes the low byte first whatever the machine's own order: 2.0 is 0x40000000 and goes out as 00
// 00 00 40.
void AppendFloat(std::string& out, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

float ReadFloat(const BYTE* p) {
  // The top byte is widened to unsigned before the shift, because a value from 0x80 up would not
  // fit a signed 32-bit int.
  const std::uint32_t bits = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// ---- Amatron+ ----

std::string CAmatronPlusDriver::Frame(const std::string& body) {
  // The negated sum joins the body before escaping, since it may itself equal a control byte. The
  // outer start and end bytes stay unescaped, which is how a reader tells them from data: a 0x02
  // inside the body goes out as 0x10 0x02.
  const BYTE sum = ByteSum(body);
  const std::string inner = body + static_cast<char>(static_cast<BYTE>(-sum));
  std::string frame(1, static_cast<char>(kStart));
  for (char c : inner) {
    if (NeedsEscape(static_cast<BYTE>(c))) frame.push_back(static_cast<char>(kEscape));
    frame.push_back(c);
  }
  frame.push_back(static_cast<char>(kEnd));
  return frame;
}

std::string CAmatronPlusDriver::Body(std::initializer_list<int> command) const {
  std::string body;
  for (int b : command) body.push_back(static_cast<char>(b));
  // Low byte first: address 0x0100 becomes 0x00, 0x01.
  body.push_back(static_cast<char>(m_address & 0xFF));
  body.push_back(static_cast<char>(m_address >> 8));
  body.push_back(static_cast<char>(m_mode));
  return body;
}

bool CAmatronPlusDriver::LoadSettings(int setupNumber) {
  ScanSettingInt(ReadSetting(setupNumber, u"Version", u"0"), m_version);
  ScanSettingInt(ReadSetting(setupNumber, u"Type", u"0"), m_type);
  if (m_version == 1) {
    m_address = m_type == 1 ? 6 : m_type == 2 ? 4 : m_type == 3 ? 3 : 5;
    m_mode = 0x00;
  } else {
    m_address = 0x0100;
    m_mode = 0xFF;
  }
  // Both requests depend on the address and mode alone, so they are built once here; the rate
  // frame changes with the target and is built in Update.
  m_appliedRequest = Frame(Body({0x20, 0x02, 0x03}));
  m_widthRequest = Frame(Body({0x40, 0x02, 0x03}));
  return true;
}

bool CAmatronPlusDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, m_version == 1 ? 57600 : 19200, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

int CAmatronPlusDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  float target = static_cast<float>(ParseDecimal(m_values.GetValue(MakeValueName(kTargetValue)).GetString()));
  // A target of 0, or text that parses to 0, is sent as 2. The stored target value is not changed.
  if (target == 0.0f) target = 2.0f;
  std::string body = Body({0x00, 0x01, 0x07});
  AppendFloat(body, target);
  m_rateFrame = Frame(body);
  // Drops input still waiting in the port, so that what is read next follows the new request.
  FlushInput();
  Write(reinterpret_cast<const BYTE*>(m_rateFrame.data()), static_cast<int>(m_rateFrame.size()));
  Write(reinterpret_cast<const BYTE*>(m_appliedRequest.data()), static_cast<int>(m_appliedRequest.size()));
  m_waiting = true;
  return 1;
}

void CAmatronPlusDriver::OnReceive() {
  // Received bytes end the waiting state even before a whole frame has been parsed.
  m_waiting = false;
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CAmatronPlusDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const BYTE* data = m_buffer.Data();
    const int fill = m_buffer.Fill();
    // The frame's start: a 0x02 that no escape byte precedes.
    int start = -1;
    for (int i = 0; i < fill && start < 0; ++i) {
      if (data[i] == kEscape) ++i;  // the escaped byte is data
      else if (data[i] == kStart) start = i;
    }
    if (start < 0) {
      m_buffer.Clear();
      return;
    }
    // The end, unescaping on the way: 0x10 drops before 0x02, 0x04 and 0x10.
    BYTE frame[kBufferSize + 16] = {};
    int length = 0;
    frame[length++] = kStart;
    int end = -1;
    for (int i = start + 1; i < fill; ++i) {
      // The bytes 0x10 0x04 become a data byte 0x04 here, so they do not end the frame. A 0x10
      // before some other byte is kept as data.
      if (data[i] == kEscape && i + 1 < fill && NeedsEscape(data[i + 1])) {
        frame[length++] = data[++i];
      } else if (data[i] == kEscape && i + 1 == fill) {
        break;  // the escaped byte is still to come
      } else if (data[i] == kEnd) {
        frame[length++] = kEnd;
        end = i;
        break;
      } else {
        frame[length++] = data[i];
      }
    }
    if (end < 0) {
      // A frame that fills the buffer would never end: it goes, up to the
      // next start.
      if (m_buffer.IsFull()) {
        m_buffer.Consume(start);
        m_buffer.DropToNextStart(kStart);
        continue;
      }
      // Drops what precedes the start byte and keeps the partial frame, which is scanned again
      // from its start when more bytes arrive.
      m_buffer.Consume(start);
      return;
    }
    HandleReply(frame, length);
    // The frame was a copy, and the loop fetches the data pointer and fill anew after this, so
    // several replies in one read are handled in turn.
    m_buffer.Consume(end + 1);
  }
}

void CAmatronPlusDriver::HandleReply(const BYTE* frame, int length) {
  if (length < kMinReply) return;
  const std::uint16_t command = static_cast<std::uint16_t>(frame[1] | (frame[2] << 8));
  const double value = ReadFloat(frame + kValueOffset);
  if (command == kAppliedReply) {
    m_applied = value;
    SetNumber(MakeValueName(kAppliedValue), value);
    // The width is asked for only after the applied rate has arrived, so the two requests do not
    // go out together.
    Write(reinterpret_cast<const BYTE*>(m_widthRequest.data()), static_cast<int>(m_widthRequest.size()));
  } else if (command == kWidthReply) {
    if (GetNumber(MakeValueName(kAppliedValue)) >= 1.0) {  // a whole unit applied (no number is none)
      m_width = value;
      SetNumber(MakeValueName(kSwathWidthValue), value);
    } else {
      m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
    }
  }
}

void CAmatronPlusDriver::OnTick() {
  // Bridges a negative value with the last good one. If 5 was held and the current value turns to
  // -1, this tick restores 5 and sets the held value to -1; the next tick holds 5 again. A second
  // negative value before that tick is not bridged.
  for (auto [current, held] : {std::pair{&m_applied, &m_heldApplied}, std::pair{&m_width, &m_heldWidth}}) {
    if (*current >= 0.0) {
      *held = *current;
    } else if (*held > 0.0) {
      *current = *held;
      *held = -1.0;
    }
  }
  SetNumber(MakeValueName(kAppliedValue), m_applied);
  SetNumber(MakeValueName(kSwathWidthValue), m_width);
  CDeviceDriver::OnTick();
}

// ---- Amatron II ----

void CAmatronIIDriver::BuildFrame(double target, BYTE frame[kFrameSize]) {
  frame[0] = 0x00;
  frame[1] = 0xFF;
  frame[2] = 0x30;
  frame[3] = 0x53;
  // Digits of 10^-4 to 10^7, each the truncated quotient modulo 10; the
  // divisor grows by multiplying, so its rounding carries into the digits.
  int digits[12];
  double divisor = 0.0001;
  for (int& digit : digits) {
    digit = static_cast<int>(std::fmod(std::trunc(target / divisor), 10.0));
    divisor *= 10.0;
  }
  // Two decimal digits per byte, the higher one in the upper half, with the most significant pair
  // in byte 4 and the least in byte 9. A target of 150 gives 00 00 01 50 00 00 in bytes 4 to 9.
  for (int pair = 0; pair < 6; ++pair)
    frame[9 - pair] = static_cast<BYTE>(digits[2 * pair + 1] * 16 + digits[2 * pair]);
}

bool CAmatronIIDriver::Open(CWnd*) {
  return CSerialPort::Open(m_setup.controllerPort, 4800, u'N', 8, 1, 1024, 128, FlowNone);
}

int CAmatronIIDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  const CString target = m_values.GetValue(MakeValueName(kTargetValue));
  BuildFrame(ParseDecimal(target.GetString()), m_frame);
  // Nothing is read back from this controller, so the target text stands as the applied rate and
  // the width comes from the setup.
  m_values.SetValue(MakeValueName(kAppliedValue), target);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  FlushInput();
  Write(m_frame, kFrameSize);
  return 1;
}
