/*
 * Exchanges checked binary frames with the console and converts rates to and from its units. Open
 * greets the console and asks for the product types; HandleFrame stores the answers in m_reported,
 * and Update sends rates only while these match m_configured. OnPoll repeats Update when none has
 * run for kResendMs of poll time. Received bytes pass from OnReceive through ParseInput, which
 * finds and checks the frames, to HandleFrame, which publishes applied rates and sets the error
 * text. m_waiting holds the latest open question and feeds GetStatus.
 */
#include "devices/drivers/land_manager_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/drivers/byte_sum.h"
#include "devices/drivers/driver_text.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/modules.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/layers/layer.h"

namespace {

constexpr BYTE kDollar = '$';
constexpr BYTE kCheckBase = 0x55;
// The same identifier also marks the console's status replies in HandleFrame.
constexpr int kStartId = 0xF0;
constexpr int kRequestId = 0x06;

constexpr double kAcrePerSquareFoot = 2.295684113865932e-05;
constexpr double kSquareFeetPerAcre = 43560.0;
constexpr double kPoundsPerKilogram = 2.204622622;
constexpr double kGallonsPerLitre = 0.26417205;
constexpr double kAcresPerHectare = 2.4710538;
constexpr double kHectaresPerAcre = 0.40468564464278356;
constexpr double kKilogramsPerPound = 0.4535923699688862;
constexpr double kLitresPerGallon = 3.7854118177907163;

// Types 1 and 3 are mass products, every other a volume product.
bool IsMass(int type) { return type == 1 || type == 3; }

BYTE CheckByte(const BYTE* frame, int length) {
  return static_cast<BYTE>(kCheckBase - ByteSum(frame, length));
}

}  // namespace

std::string CLandManagerDriver::Frame(int identifier, const std::string& payload) {
  std::string frame;
  frame.push_back('$');
  frame.push_back(static_cast<char>(identifier));
  // The length counts the payload alone, while the check byte covers everything before it, "$"
  // included. The status request F0 02 becomes 24 06 02 F0 02 37 (hex).
  frame.push_back(static_cast<char>(payload.size()));
  frame += payload;
  frame.push_back(static_cast<char>(CheckByte(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size()))));
  return frame;
}

bool CLandManagerDriver::LoadSettings(int setupNumber) {
  ScanSettingInt(ReadSetting(setupNumber, u"ChannelType1", u"1"), m_configured[0]);
  ScanSettingInt(ReadSetting(setupNumber, u"ChannelType2", u"1"), m_configured[1]);
  // Without the multi-product module or a prescription there is a single channel.
  m_channels = IsMultiProductVraModuleOn() && m_prescription ? m_prescription->m_productCount : 1;
  return true;
}

bool CLandManagerDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (!IsOpen()) return false;
  SetReadThreshold(1);
  Greet();
  return true;
}

void CLandManagerDriver::Greet() {
  Send(Frame(kStartId, std::string(1, '\x01')));
  SendStatusRequest();
  // Forgetting earlier answers first makes AskMissingTypes put the question to each channel again.
  m_typeReported[0] = m_typeReported[1] = false;
  AskMissingTypes();
}

void CLandManagerDriver::AskMissingTypes() {
  // The type arrays hold two channels, so a larger product count must not index past them.
  for (int c = 0; c < std::min(m_channels, 2); ++c) {
    if (m_typeReported[c]) continue;
    Send(Frame(kRequestId, {static_cast<char>(c == 0 ? 0xF1 : 0xF2), '\x03'}));
    // One field serves both channels, so a type answer from either ends this wait.
    m_waiting = kWaitType;
  }
}

void CLandManagerDriver::Send(const std::string& frame) {
  Write(reinterpret_cast<const BYTE*>(frame.data()), static_cast<int>(frame.size()));
}

void CLandManagerDriver::SendStatusRequest() { Send(Frame(kRequestId, {'\xF0', '\x02'})); }

void CLandManagerDriver::SendRateRequest(int channel) {
  Send(Frame(kRequestId, {static_cast<char>(channel == 0 ? 0xF1 : 0xF2), '\x02'}));
  m_waiting = kWaitApplied;
}

std::string CLandManagerDriver::RateText(double target, int channel) const {
  double rate = target;
  // A metric target is per hectare and is first turned into pounds or gallons per acre. For a mass
  // product, 100 becomes about 89.218 per acre and then 0.00204816 per square foot.
  if (IsMetric()) rate = rate * (IsMass(m_configured[channel]) ? kPoundsPerKilogram : kGallonsPerLitre) * kHectaresPerAcre;
  rate *= kAcrePerSquareFoot;
  CString text;
  text.Format(u"%lg", rate);
  return WideToAnsi(text.view());
}

void CLandManagerDriver::SendRate(int channel) {
  const double target = ParseDecimal(m_values.GetValue(MakeValueName(kTargetValue, channel)).GetString());
  std::string payload(1, '\x01');
  payload += RateText(target, channel);
  // The terminating NUL is part of the payload and so counts in the frame length.
  payload.push_back('\0');
  Send(Frame(channel == 0 ? 0xF1 : 0xF2, payload));
}

bool CLandManagerDriver::TypesMatch() const {
  // m_reported starts at 4, so with the default type 1 no rate goes out until the console has
  // answered.
  if (m_reported[0] != m_configured[0]) return false;
  return m_channels < 2 || m_reported[1] == m_configured[1];
}

int CLandManagerDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  // Each update restarts the resend time, including one that OnPoll itself started.
  m_resendCounter = 0;
  if (stopped) {
    // When stopped no rate goes out, but channel 0 is still asked for its applied rate.
    SendRateRequest(0);
    SendStatusRequest();
  } else if (m_channels < 2) {
    if (m_reported[0] == m_configured[0]) {
      SendRate(0);
      SendStatusRequest();
      SendRateRequest(0);
      SendStatusRequest();
    }
  } else {
    for (int repeat = 0; repeat < m_channels; ++repeat) {
      if (!TypesMatch()) continue;
      SendRate(0);
      SendStatusRequest();
      SendRate(1);
      SendStatusRequest();
      SendRateRequest(0);
      SendStatusRequest();
      SendRateRequest(1);
      SendStatusRequest();
    }
  }
  // A console that missed the type question (switched on after the port
  // opened, or its answer lost) is asked again, or it would never be
  // controlled.
  AskMissingTypes();
  return 1;
}

int CLandManagerDriver::GetStatus() {
  if (TypesMatch()) return m_waiting != kWaitNone || !m_statusText.IsEmpty() ? kDeviceWaiting : kDeviceOk;
  // A mismatch counts as an error only when no type answer is pending; until then the console may
  // still report the right type.
  if (m_waiting == kWaitType) {
    m_statusText = TranslateText(u"#10054350:Waiting for channel type.");
    return kDeviceWaiting;
  }
  m_statusText = TranslateText(u"#10054351:Channel not configured or wrong type.");
  return kDeviceError;
}

void CLandManagerDriver::OnPoll() {
  CDeviceDriver::OnPoll();
  if (!IsOpen()) return;
  m_resendCounter += static_cast<int>(m_pollInterval);
  if (m_resendCounter >= kResendMs) Update(false);
}

void CLandManagerDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  ParseInput();
}

void CLandManagerDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const int dollar = m_buffer.Find(kDollar);
    if (dollar < 0) {
      m_buffer.Clear();
      return;
    }
    m_buffer.Consume(dollar);
    // The length byte is the third, so the frame size is unknown before three bytes are there.
    if (m_buffer.Fill() < 3) return;
    const int payload = m_buffer[2];
    // A length no frame has, or a frame that cannot fit the buffer: the "$"
    // was a stray byte; look for the next one.
    if (payload > kMaxPayload) {
      // Only this "$" is given up, so a real frame that begins later in the buffer is still found.
      m_buffer.DropToNextStart(kDollar);
      continue;
    }
    // The four extra bytes are "$", identifier, length and check byte.
    const int size = payload + 4;
    if (m_buffer.Fill() < size) {
      if (m_buffer.IsFull()) m_buffer.DropToNextStart(kDollar);
      else return;
      continue;
    }
    const BYTE* frame = m_buffer.Data();
    // The frame pointer refers to the buffer's own data, so HandleFrame must finish before
    // Consume. A frame with a wrong check byte is consumed without being handled.
    if (CheckByte(frame, size - 1) == frame[size - 1]) HandleFrame(frame);
    m_buffer.Consume(size);
  }
}

void CLandManagerDriver::HandleFrame(const BYTE* frame) {
  const int id = frame[1];
  const int length = frame[2];
  const BYTE* payload = frame + 3;
  if (length < 1) return;
  if (id == 0xF0 && payload[0] == 0x02 && length >= 3) {
    const unsigned errors = payload[1], unsatisfied = payload[2];
    // The error count takes precedence; unsatisfied counts below 6 set no text.
    if (errors != 0)
      m_statusText.Format(u"%s = %u", TranslateText(u"#10000301:RS232 error - Error count"), errors);
    else if (unsatisfied >= 6)
      m_statusText.Format(u"%s = %u", TranslateText(u"#10000302:Controller error - Unsatisfied count"), unsatisfied);
  } else if ((id == 0xF1 || id == 0xF2) && payload[0] == 0x02) {
    const int c = id == 0xF1 ? 0 : 1;
    char text[kMaxPayload + 1];
    // ParseInput lets through at most kMaxPayload bytes and the check above at least one, so the
    // copy is 0 to 81 characters and the terminator fits.
    std::memcpy(text, payload + 1, static_cast<size_t>(length - 1));
    text[length - 1] = 0;
    // A reply without a number publishes nothing; one whose number no rate
    // can be ("nan", 600 digits) publishes no reading.
    double rate = 0.0;
    if (ScanDeviceDouble(text, rate) || std::isnan(rate)) {
      // Reverses RateText: 0.00204816 per square foot is about 89.218 pounds per acre, or 100
      // kilograms per hectare.
      rate *= kSquareFeetPerAcre;
      if (IsMetric()) rate = rate * (IsMass(m_configured[c]) ? kKilogramsPerPound : kLitresPerGallon) * kAcresPerHectare;
      SetNumber(MakeValueName(kAppliedValue, c), rate);
      SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
    }
    // Outside the number check, so a reply without a usable rate still ends the wait.
    if (m_waiting == kWaitApplied) m_waiting = kWaitNone;
  } else if ((id == 0xF1 || id == 0xF2) && payload[0] == 0x03 && length >= 2) {
    m_reported[id == 0xF1 ? 0 : 1] = payload[1];
    // Marks the question as answered even when the type is wrong, so AskMissingTypes stops asking
    // and GetStatus can report the mismatch.
    m_typeReported[id == 0xF1 ? 0 : 1] = true;
    if (m_waiting == kWaitType) m_waiting = kWaitNone;
  }
}
