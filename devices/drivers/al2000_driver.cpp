/*
 * Turns the monitor's stream of coded numbers into values to log, matched to an earlier position.
 * Received bytes go through OnReceive to ParseInput, which stores the numbers by code in
 * m_readings; Update works from these latest readings, not from the bytes. It also follows the
 * header through m_loweredAt and m_raisedAt, which decide whether the current fix enters m_queue.
 * LoadSettings supplies the delays and the raw log switch, so it has to run before OpenRawLog and
 * the first Update for the setup's values to count.
 */
#include "devices/drivers/al2000_driver.h"

#include <cmath>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/translate.h"

namespace {

constexpr const char16_t* kYieldValue = u"#10054524:Yield";
constexpr const char16_t* kMoistureValue = u"#10054525:Moisture";

// Readings used of the monitor's codes.
constexpr int kHeaderCode = 3;
constexpr int kHeaderWidthCode = 5;
constexpr int kYieldCode = 7;
constexpr int kMoistureCode = 8;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsTokenChar(char c) { return IsDigit(c) || c == '+' || c == '.'; }
std::int64_t WholeSeconds(double time) { return static_cast<std::int64_t>(time); }

}  // namespace

CAl2000Driver::CAl2000Driver() {
  // Update sets both values by the same translated names, so the two places must build them from
  // the same constants.
  RegisterNumber(CString(TranslateText(kYieldValue)), -1.0, CString(u"YIELD"));
  RegisterNumber(CString(TranslateText(kMoistureValue)), -1.0, CString(u"MOISTURE"));
  SetLogValueName(CString(TranslateText(kYieldValue)));
}

CAl2000Driver::~CAl2000Driver() {
  if (m_rawLog) std::fclose(m_rawLog);
  m_queue.clear();
}

bool CAl2000Driver::LoadSettings(int setupNumber) {
  int raw = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"RawOutput", u"0"), raw);
  m_rawOutput = raw == 1;
  ScanSettingInt(ReadSetting(setupNumber, u"CombineFlowDelay", u"12"), m_flowDelay);
  ScanSettingInt(ReadSetting(setupNumber, u"CombineStartDelay", u"5"), m_startDelay);
  ScanSettingInt(ReadSetting(setupNumber, u"CombineStopDelay", u"5"), m_stopDelay);
  m_setupNumber = setupNumber;
  return true;
}

bool CAl2000Driver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

bool CAl2000Driver::OpenRawLog(const CString& layerBaseName) {
  if (!m_rawOutput || m_rawLog) return true;
  m_rawLog = OpenAppendFile(layerBaseName + u".dbg");  // a log that cannot be made is skipped
  return true;
}

int CAl2000Driver::GetStatus() { return m_waiting || !m_statusText.IsEmpty() ? kDeviceWaiting : kDeviceOk; }

void CAl2000Driver::OnReceive() {
  // Marks where the new bytes begin, so that the rest of an unfinished token is not logged twice.
  // The copy must precede ParseInput, which consumes the buffer.
  const int before = m_buffer.Fill();
  const int n = m_buffer.ReadFrom(*this, kBufferSize - 1);
  AppendToFile(m_rawLog, m_buffer.Data() + before, n);
  ParseInput();
}

void CAl2000Driver::ParseInput() {
  const char* text = m_buffer.Text();
  const int fill = m_buffer.Fill();
  int i = 0;
  while (i < fill) {
    if (!IsDigit(text[i])) {
      ++i;
      continue;
    }
    int end = i;
    while (end < fill && IsTokenChar(text[end])) ++end;
    if (end == fill) break;  // the token may go on in the next read
    char token[kBufferSize + 1];
    std::memcpy(token, text + i, static_cast<size_t>(end - i));
    token[end - i] = 0;
    // The first two characters are the code, the rest the number.
    const int length = end - i;
    // "07123.5" gives 0 * 10 + 7 = 7 and the number 123.5; "12777" gives 12, which is above kCodes
    // and is ignored below.
    const int code = (token[0] - '0') * (length > 1 && IsDigit(token[1]) ? 10 : 1) +
                     (length > 1 && IsDigit(token[1]) ? token[1] - '0' : 0);
    // A token whose number is not one is no new reading.
    const double number = ParseAsciiNumber(token + (length > 1 ? 2 : 1));
    if (code >= 1 && code <= kCodes && std::isfinite(number)) m_readings[code - 1] = number;
    m_waiting = false;
    i = end;
  }
  // A token that fills the whole buffer would never end: it is dropped.
  if (i == 0 && fill >= kBufferSize - 1) i = fill;
  // An unfinished token stays: "0530" is kept, and a following "0" with a carriage return makes it
  // code 5, value 300.
  m_buffer.Consume(i);
}

int CAl2000Driver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_waiting = true;
  CGpsFix fix = m_fix;
  if (m_rawLog) {
    std::fprintf(m_rawLog, "$GPS %ld, %.7lf, %.7lf, %.2lf \r\n", static_cast<long>(fix.m_fixTime),
                 fix.m_latitude, fix.m_longitude, fix.m_altitude);
    std::fflush(m_rawLog);
  }
  // Inches to feet: 96 becomes 8. Without a positive reading the last width stands.
  if (m_readings[kHeaderWidthCode - 1] > 0.0) m_headerWidth = m_readings[kHeaderWidthCode - 1] / 12.0;

  const bool working = m_readings[kHeaderCode - 1] != 0.0;
  const std::int64_t t = WholeSeconds(fix.m_fixTime);
  if (!m_headerWasDown && working) {
    m_loweredAt = t;
    m_raisedAt = -1;
  } else if (m_headerWasDown && !working && m_loweredAt < 0) {
    m_raisedAt = t;
    m_loweredAt = -1;
  }

  bool log = working;
  if (m_loweredAt > 0) {
    // Lowered at 100 with a start delay of 5, the fixes of 100 to 104 are left out and 105 is the
    // first one queued.
    if (t - m_loweredAt < m_startDelay) {
      log = false;
    } else {
      m_loweredAt = -1;
      log = true;
    }
  }
  if (m_raisedAt > 0) {
    // Crop cut earlier still flows after the raise. Raised at 200 with delays 12 and 5, logging
    // goes on for 7 seconds, through 206, where the fix of 194 is used; the last 5 seconds before
    // the raise are left out.
    if (t - m_raisedAt < m_flowDelay - m_stopDelay) {
      log = true;
    } else {
      m_raisedAt = -1;
      log = false;
      m_queue.clear();
    }
  }

  bool matured = false;
  if (log) {
    m_queue.push_back(fix);
    CGpsFix candidate = m_queue.front();
    // Takes the newest fix that is at least the flow delay old and drops older ones. With a delay
    // of 12, the fix of 105 comes out at 117; until then the front stays queued and m_fix keeps
    // the current position.
    while (!m_queue.empty() && t - WholeSeconds(m_queue.front().m_fixTime) >= m_flowDelay) {
      candidate = m_queue.front();
      m_queue.pop_front();
    }
    if (t - WholeSeconds(candidate.m_fixTime) >= m_flowDelay) {
      matured = true;
      m_fix = candidate;  // the point is logged where the crop was cut
    }
  }

  SetNumber(CString(TranslateText(kYieldValue)), m_readings[kYieldCode - 1]);
  SetNumber(CString(TranslateText(kMoistureValue)), m_readings[kMoistureCode - 1]);
  SetNumber(MakeValueName(kSwathWidthValue), matured ? m_headerWidth : 0.0);
  // Must come after the edge tests above, which compare with the previous update.
  m_headerWasDown = working;
  return 1;
}
