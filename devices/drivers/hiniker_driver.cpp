/*
 * Sends rate, stop and poll frames over the serial port and publishes what the controller answers.
 * Update sends a command and sets m_state, OnPoll sends the delayed poll outside snapshot mode,
 * and OnReceive ends the exchange and takes the values from the reply. GetStatus reads the same
 * m_state, so the device shows as waiting from the moment a reply is due until bytes arrive.
 */
#include "devices/drivers/hiniker_driver.h"

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/driver_text.h"
#include "devices/drivers/field_value.h"

namespace {

constexpr int kMaxRead = 64;
constexpr int kReplyLength = 11;
constexpr int kSnapshotLength = 23;

std::string WithChecksum(std::string frame) {
  // The cast keeps the low byte. For the poll frame 24 06 02 F1 02 the sum ends in 1F, and 55 - 1F
  // gives its last byte, 36 (all hex).
  frame.push_back(static_cast<char>(static_cast<BYTE>(0x55 - ByteSum(frame))));
  return frame;
}

bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }

}  // namespace

std::string CHinikerDriver::RateCommand(double target, bool snapshot) {
  // Tenths as three integer digits and one decimal: nothing negative, and a
  // rate beyond 999.9 is sent as 999.9 rather than without its thousands.
  const auto tenths = static_cast<int>(UnsignedField(target * 10.0, 9999));
  // The third byte, 7, counts what follows up to the checksum: mode, four digits, the point and
  // the NUL. A target of 12.3 becomes 123 tenths and goes out as 012.3.
  std::string frame("\x24\xF1\x07", 3);
  frame.push_back(snapshot ? 3 : 1);
  frame.push_back(static_cast<char>('0' + tenths / 1000));
  frame.push_back(static_cast<char>('0' + tenths / 100 % 10));
  frame.push_back(static_cast<char>('0' + tenths / 10 % 10));
  frame.push_back('.');
  frame.push_back(static_cast<char>('0' + tenths % 10));
  frame.push_back('\0');
  return WithChecksum(frame);
}

std::string CHinikerDriver::StopCommand() { return WithChecksum(std::string("\x24\x06\x02\xF0\xFF", 5)); }

std::string CHinikerDriver::PollFrame() { return std::string("\x24\x06\x02\xF1\x02\x36", 6); }

bool CHinikerDriver::LoadSettings(int setupNumber) {
  int snapshot = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"UseSnapShot", u"0"), snapshot);
  m_snapshot = snapshot == 1;
  return true;
}

bool CHinikerDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) {
    SetReadThreshold(1);
    FlushInput();
  }
  return IsOpen();
}

int CHinikerDriver::GetStatus() {
  const int status = CDeviceDriver::GetStatus();
  return m_state == kWaitingReply ? kDeviceWaiting : status;
}

void CHinikerDriver::Send(const std::string& frame) {
  WriteBytes(*this, frame);
}

int CHinikerDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  Send(stopped ? StopCommand() : RateCommand(GetNumber(MakeValueName(kTargetValue)), m_snapshot));
  if (m_snapshot) {
    m_state = kWaitingReply;
  } else {
    m_state = kWaitingPoll;
    // Restarting the timer makes the poll delay count from the latest command.
    m_pollTimer = 0;
  }
  return 0;
}

void CHinikerDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (m_snapshot || m_state != kWaitingPoll) return;
  m_pollTimer += static_cast<std::int32_t>(m_pollInterval);
  if (m_pollTimer >= kPollDelay) {
    m_pollTimer = 0;
    Send(PollFrame());
    m_state = kWaitingReply;
  }
}

void CHinikerDriver::OnReceive() {
  BYTE reply[kMaxRead];
  const int n = static_cast<int>(Read(reply, kMaxRead));
  // Set before the checks, so a short or garbled reply also ends the waiting and leaves the
  // published values as they were.
  m_state = kAnswered;
  if (n < (m_snapshot ? kSnapshotLength : kReplyLength)) return;
  // The digits of the applied rate (and the width); a reply whose digits are
  // not digits is noise, not a rate.
  const int rateDigits[4] = {4, 5, 6, 8};
  for (int at : rateDigits)
    if (!IsDigit(reply[at])) return;
  const double applied =
      (reply[4] - '0') * 100 + (reply[5] - '0') * 10 + (reply[6] - '0') + (reply[8] - '0') * 0.1;
  double width = m_setup.swathWidth;
  if (m_snapshot) {
    int inches = 0;
    // Four digits of whole inches: 0240 gives 240, which is 20 feet. One bad digit returns before
    // either value is published.
    for (int at = 17; at <= 20; ++at) {
      if (!IsDigit(reply[at])) return;
      inches = inches * 10 + (reply[at] - '0');
    }
    width = inches / 12.0;
  }
  SetNumber(MakeValueName(kAppliedValue), applied);
  SetNumber(MakeValueName(kSwathWidthValue), width);
}
