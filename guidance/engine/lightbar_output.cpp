/*
 * Keeps a lightbar's display as bit fields in five 32-bit words and turns it into text sentences.
 * The setters only change words in memory; SendDisplay compares them with the last frame and hands
 * a changed one to Send, which passes it to the sender callback. Guidance points go out through
 * the same callback, but only between SetGuidanceMode1 and SetGuidanceMode0. The report functions
 * just return strings with a checksum. Separately, two serial port classes carry lightbar data:
 * one sits behind a file-level pointer and takes LED masks, the other locks a mutex around its
 * work.
 */
#include "guidance/engine/lightbar_output.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/settings/app_settings.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "platform/cstring.h"
#include "platform/window.h"
#include "positioning/gps/gps_neighbours.h"

// Starts without a sender, so Send drops lines until SetSender is called.
CLightbarOutput g_lightbarOutput;

namespace {

constexpr double kDegreesPerRadian = 180.0 / 3.141592653589793;

// Indexed by character code minus 32. No entry uses more than bits 0 to 13, which leaves bits 14
// and 15 of each half word out of the text's reach.
constexpr std::uint16_t kSegments[64] = {
    0x0000, 0x1200, 0x0022, 0x3FC0, 0x00ED, 0x3600, 0x0959, 0x0200, 0x0039, 0x000F, 0x3FC0, 0x12C0, 0x2040,
    0x00C0, 0x0000, 0x2400, 0x243F, 0x0006, 0x00DB, 0x00CF, 0x00E6, 0x00ED, 0x00FD, 0x0007, 0x00FF, 0x00EF,
    0x1200, 0x1200, 0x0C00, 0x00C0, 0x2100, 0x1083, 0x02BB, 0x00F7, 0x128F, 0x0039, 0x120F, 0x0079, 0x0071,
    0x00BD, 0x00F6, 0x1209, 0x001E, 0x1E00, 0x0038, 0x0536, 0x0936, 0x003F, 0x00F3, 0x083F, 0x08F3, 0x00ED,
    0x1201, 0x003E, 0x2430, 0x0836, 0x2D00, 0x1500, 0x2409, 0x0039, 0x0900, 0x000F, 0x0120, 0x0008,
};

// Where each display position keeps its segments: word and first bit.
constexpr struct {
  // Index into m_state. Word 2 is skipped because it holds the centre lights, the dimming and the
  // left bars.
  int word;
  int shift;
} kPositions[6] = {{0, 0}, {0, 16}, {1, 0}, {3, 0}, {3, 16}, {4, 0}};

// The bit just above a position's 14 segment bits. Shifted by another 16 it is bit 30, the mark of
// a position kept in the high half of a word.
constexpr std::uint32_t kMarkBit = 1u << 14;

// Gives degrees and minutes as one number, degrees times 100 plus minutes: 45.5 degrees becomes
// 4530. Truncation goes toward zero, so for -93.25 both parts are negative (-9300 and -15) and the
// absolute value is 9315. The sign survives only as the letter, and the format must take a double
// and then a character.
std::string DegreesMinutes(double radians, const char* format, char positive, char negative) {
  const double d = radians * kDegreesPerRadian;
  const double whole = std::trunc(d);
  const double value = std::fabs(whole * 100.0 + (d - whole) * 60.0);
  char buf[40];
  std::snprintf(buf, sizeof buf, format, value, radians < 0.0 ? negative : positive);
  return buf;
}

// Maps the size of a heading error to 0 to 5 lights. Each limit belongs to the higher level:
// exactly 1 degree gives 1, and 15 or more gives 5.
int HeadingLevel(double degrees) {
  // Whole degrees that went through radians come back a hair short (15 as
  // 14.999999999999998): the steps compare at a micro-degree.
  const double a = std::round(std::fabs(degrees) * 1e6) / 1e6;
  if (a < 1.0) return 0;
  if (a < 3.0) return 1;
  if (a < 6.0) return 2;
  if (a < 10.0) return 3;
  if (a < 15.0) return 4;
  return 5;
}

}  // namespace

// 'A' (65) reads entry 33. Lower-case letters start at 97, past the table, and so come out blank.
std::uint32_t LightbarSegments(unsigned char code) {
  return code >= 32 && code <= 95 ? kSegments[code - 32] : 0;
}

CLightbarOutput::CLightbarOutput() { Reset(); }

// The prefix goes out in a sender call of its own, so one line can reach the sender as two calls.
// A negative length means the line is zero-terminated and gets measured here.
void CLightbarOutput::Send(const char* line, int length, bool /*flag*/) {
  if (!m_sender) return;
  if (!m_prefix.empty()) m_sender(m_prefix.data(), static_cast<int>(m_prefix.size()));
  m_sender(line, length < 0 ? static_cast<int>(std::strlen(line)) : length);
}

void CLightbarOutput::SetPrefix(const char* prefix) { m_prefix = prefix ? prefix : ""; }

// Blanks text, bars, marks and centre lights, and the dimming bits with them. m_brightness, the
// guidance mode and m_lastSent stay, so nothing goes out until the next SendDisplay.
void CLightbarOutput::Reset() {
  // The first 18 bytes: words 0 to 3 and the low half of word 4.
  m_state[0] = m_state[1] = m_state[2] = m_state[3] = 0;
  m_state[4] &= 0xFFFF0000u;
  std::memcpy(m_text, "      ", 7);
}

// Replaces the 14 segment bits of one position and keeps its mark bit. The position must be 0 to 5
// and the pattern must fit 14 bits, as neither is checked here.
void CLightbarOutput::SetSegments(int position, std::uint32_t pattern) {
  const auto& p = kPositions[position];
  m_state[p.word] = (m_state[p.word] & ~(0x3FFFu << p.shift)) | (pattern << p.shift);
}

// The stored text and the segments follow different rules. m_text changes only if the whole string
// fits, while the segments are set character by character up to position 5. "ABC" at 4 therefore
// lights A and B but leaves GetText as it was.
void CLightbarOutput::SetText(int position, const char* text) {
  if (!text || position < 0) return;
  const std::size_t length = std::strlen(text);
  if (position + length <= 6) std::memcpy(m_text + position, text, length);
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t at = position + i;
    if (at > 5) break;
    SetSegments(static_cast<int>(at), LightbarSegments(static_cast<unsigned char>(text[i])));
  }
}

// Each UTF-16 unit keeps its low byte only, so characters up to U+00FF keep their code.
void CLightbarOutput::SetTextW(int position, const char16_t* text) {
  if (!text) return;
  std::string narrow;
  for (const char16_t* p = text; *p; ++p) narrow.push_back(static_cast<char>(*p & 0xFF));
  SetText(position, narrow.c_str());
}

// Fills bits 16 to 23 of word 2 from the lowest up: 2 gives 0x03.
void CLightbarOutput::SetLeftBar(int n) {
  n = n < 0 ? 0 : (n > 8 ? 8 : n);
  const std::uint32_t bits = (1u << n) - 1u;
  m_state[2] = (m_state[2] & ~0x00FF0000u) | bits << 16;
}

// Mirror image of the left bar, filled from the highest bit down: for 2, 0xFF00 >> 2 is 0x3FC0,
// whose low byte is 0xC0.
void CLightbarOutput::SetRightBar(int n) {
  n = n < 0 ? 0 : (n > 8 ? 8 : n);
  const std::uint32_t bits = (0xFF00u >> n) & 0xFFu;
  m_state[1] = (m_state[1] & ~0x00FF0000u) | bits << 16;
}

void CLightbarOutput::SetLeftHeading(int n) {
  n = n < 0 ? 0 : (n > 5 ? 5 : n);
  const std::uint32_t bits = (1u << n) - 1u;
  m_state[2] = (m_state[2] & ~0x1F000000u) | bits << 24;
}

// Fills from the top of its five bits: for 2, 0x1F << 3 is 0xF8, and the mask leaves 0x18.
void CLightbarOutput::SetRightHeading(int n) {
  n = n < 0 ? 0 : (n > 5 ? 5 : n);
  const std::uint32_t bits = (0x1F << (5 - n)) & 0x1Fu;
  m_state[1] = (m_state[1] & ~0x1F000000u) | bits << 24;
}

void CLightbarOutput::SetCentreLights(std::uint32_t bits) { m_state[2] = (m_state[2] & ~0x7u) | (bits & 0x7u); }

// Bits 1, 2 and 4 switch the marks of display positions 0, 1 and 2. SetMarksRight does the same
// for positions 3, 4 and 5.
void CLightbarOutput::SetMarksLeft(std::uint32_t bits) {
  m_state[0] = (m_state[0] & ~(kMarkBit | kMarkBit << 16)) | ((bits & 1) ? kMarkBit : 0) | ((bits & 2) ? kMarkBit << 16 : 0);
  m_state[1] = (m_state[1] & ~kMarkBit) | ((bits & 4) ? kMarkBit : 0);
}

void CLightbarOutput::SetMarksRight(std::uint32_t bits) {
  m_state[3] = (m_state[3] & ~(kMarkBit | kMarkBit << 16)) | ((bits & 1) ? kMarkBit : 0) | ((bits & 2) ? kMarkBit << 16 : 0);
  m_state[4] = (m_state[4] & ~kMarkBit) | ((bits & 4) ? kMarkBit : 0);
}

// Modes 1 to 5 pick a mark pattern for each side, and any other value clears all six marks. Mode 5
// is the one that differs between sides: left 3 marks positions 0 and 1, right 2 marks position 4
// alone.
void CLightbarOutput::SetIndicatorMode(std::int32_t mode) {
  static constexpr std::uint32_t kLeft[] = {0, 4, 6, 7, 2, 3};
  static constexpr std::uint32_t kRight[] = {0, 4, 6, 7, 2, 2};
  const bool known = mode >= 1 && mode <= 5;
  SetMarksLeft(known ? kLeft[mode] : 0);
  SetMarksRight(known ? kRight[mode] : 0);
}

// The display word carries dimming, the inverse of brightness, in bits 3 to 10 of word 2. 100
// percent gives 0, 0 percent gives 255, and 50 percent gives 127.5, cut to 127.
void CLightbarOutput::SetBrightness(std::int32_t percent) {
  m_brightness = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  const auto dimming = static_cast<std::uint32_t>((100 - m_brightness) * 0.01 * 255.0);
  m_state[2] = (m_state[2] & ~(0xFFu << 3)) | (dimming & 0xFFu) << 3;
}

// A state with any bit set differs from the zeroed copy, so the next SendDisplay sends it even if
// it has not changed.
void CLightbarOutput::ForceResend() { std::memset(m_lastSent, 0, sizeof m_lastSent); }

// The value 999.0 leaves both heading bars as they are. It is tested before the conversion from
// radians.
void CLightbarOutput::SetHeadingBars(double headingError) {
  if (headingError == 999.0) return;
  const double t = headingError * kDegreesPerRadian;
  const int level = HeadingLevel(t);
  if (t > 0.0) {
    SetLeftHeading(0);
    SetRightHeading(level);
  } else {
    SetLeftHeading(level);
    SetRightHeading(0);
  }
}

// The scale is divided into nine steps and the bar stops at eight. With a scale of 0.01, an error
// of 0.005 is 4.5 steps and lights 4. A negative error lights the left bar.
void CLightbarOutput::SetLedsFromError(double crossTrackNm, double headingError) {
  const bool negative = crossTrackNm < 0.0;
  int n = 0;
  // A zero scale cannot be divided by, so any error at all lights the full bar.
  if (m_ledScale == 0.0) {
    n = crossTrackNm != 0.0 ? 8 : 0;
  } else {
    const double steps = std::fabs(crossTrackNm) / m_ledScale * 9.0;
    // The limit is applied before the cast, because converting a double too large for int is
    // undefined.
    n = steps >= 8.0 ? 8 : static_cast<int>(steps);
  }
  if (negative) {
    SetRightBar(0);
    SetLeftBar(n);
  } else {
    SetLeftBar(0);
    SetRightBar(n);
  }
  SetHeadingBars(headingError);
}

// The thresholds are in metres and must ascend, since the search runs from the largest down and
// stops at the first one reached. With 0.1, 0.2, 0.4, 0.6 and so on, 0.5 m reaches the third and
// gives level 3.
void CLightbarOutput::SetLedsFromThresholds(double crossTrackNm, const double (&thresholds)[8], double headingError,
                                            bool swap) {
  const bool negative = crossTrackNm < 0.0;
  const double x = std::fabs(crossTrackNm) * 1852.0;
  int level = 0;
  for (int i = 7; i >= 0; --i) {
    if (x >= thresholds[i]) {
      level = i + 1;
      break;
    }
  }
  // swap exchanges the sides: a positive error then lights the left bar.
  if (negative != swap) {
    SetRightBar(0);
    SetLeftBar(level);
  } else {
    SetLeftBar(0);
    SetRightBar(level);
  }
  // Centre lights are switched on here but not off; at other levels they keep what the caller set.
  if (level == 0) SetCentreLights(7);
  SetHeadingBars(headingError);
}

// The parameter is not used; a change is found by comparing the words with the last frame.
void CLightbarOutput::SendDisplay(bool /*changed*/) {
  if (std::memcmp(m_state, m_lastSent, sizeof m_state) == 0) return;
  std::memcpy(m_lastSent, m_state, sizeof m_state);
  // Reset clears the dimming bits along with word 2, so they are put back from m_brightness before
  // the bytes are taken.
  SetBrightness(m_brightness);
  std::uint8_t bytes[20];
  for (int w = 0; w < 5; ++w)
    for (int b = 0; b < 4; ++b) bytes[4 * w + b] = static_cast<std::uint8_t>(m_state[w] >> (8 * b));
  std::string line = "$PQZTS,LBX,DSP";
  // Low byte first in each word. The high half of word 4 is not part of the frame, hence 18 bytes
  // and not 20.
  for (int i = 0; i < 18; ++i) line += "," + std::to_string(bytes[i]);
  line += "\r\n";
  Send(line.c_str(), static_cast<int>(line.size()));
}

void CLightbarOutput::SendGuidancePoint(int n, double latitude, double longitude) {
  if (!m_guidancePointMode) return;
  const std::string lat = DegreesMinutes(latitude, "%011.6f,%c", 'N', 'S');
  const std::string lon = DegreesMinutes(longitude, "%012.6f,%c", 'E', 'W');
  char line[96];
  std::snprintf(line, sizeof line, "$PQZTS,LBX,SGP,%d,%s,%s\r\n", n, lat.c_str(), lon.c_str());
  Send(line);
}

void CLightbarOutput::SendGuidancePoint0(double latitude, double longitude) { SendGuidancePoint(0, latitude, longitude); }
void CLightbarOutput::SendGuidancePoint1(double latitude, double longitude) { SendGuidancePoint(1, latitude, longitude); }
void CLightbarOutput::SendGuidancePoint2(double latitude, double longitude) { SendGuidancePoint(2, latitude, longitude); }

void CLightbarOutput::SetGuidanceMode1() {
  Send("$PQZTS,LBX,SGM,1\r\n");
  m_guidancePointMode = true;
}

// Sends nothing unless the mode is on, whereas SetGuidanceMode1 sends its line on each call.
void CLightbarOutput::SetGuidanceMode0() {
  if (!m_guidancePointMode) return;
  Send("$PQZTS,LBX,SGM,0\r\n");
  m_guidancePointMode = false;
}

void CLightbarOutput::ResetGuidanceLine() {
  if (m_guidancePointMode) Send("$PQZTS,LBX,RGL\r\n");
}

// The checksum skips the first character, the "$", and is printed without a leading zero, so 3
// becomes "*3".
std::string FinishReportSentence(const std::string& body) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%X\r\n", XorChecksum(std::string_view(body).substr(body.empty() ? 0 : 1)));
  return body + tail;
}

// The sign comes from the unrounded value and is printed apart from the magnitude: -0.004 gives
// "-0.00" and zero gives "+0.00".
std::string FormatCrossTrackReport(double crossTrackMetres, double headingErrorRadians) {
  const double degrees = headingErrorRadians * kDegreesPerRadian;
  char xte[40], he[40], body[96];
  std::snprintf(xte, sizeof xte, "%c%.2f", crossTrackMetres < 0.0 ? '-' : '+', std::fabs(crossTrackMetres));
  std::snprintf(he, sizeof he, "%c%.1f", degrees < 0.0 ? '-' : '+', std::fabs(degrees));
  std::snprintf(body, sizeof body, "$PQZTR,LBX,GER,%s,%s", xte, he);
  return FinishReportSentence(body);
}

std::string FormatVelocityReport(double speedKnots, double headingDegrees) {
  char body[128];
  std::snprintf(body, sizeof body, "$PQZTR,LBX,VCT,%f,%f", speedKnots, headingDegrees);
  return FinishReportSentence(body);
}

namespace {
// Null until OpenLightbarPort succeeds, and again after CloseLightbarPort.
std::unique_ptr<CLightbarPort> g_lightbarPort;
}

// Hides the base class Open and takes port and baud rate from the settings. Failing to set the
// thresholds counts as failing to open, and the message box blocks until it is closed.
bool CLightbarPort::Open() {
  const CGuidanceSettings& settings = GetAppSettings()->m_guidance;
  if (!CSerialPort::Open(settings.m_BeamrowCommPort, static_cast<DWORD>(settings.m_BeamrowCommBaud), u'N', 8, 1, 1024,
                         128, FlowNone) ||
      !SetThresholds(1, 1)) {
    MessageBoxW(nullptr, TranslateText(u"#10049019:Unable to open Comm for Beamrow"),
                TranslateText(u"#10049020:Beamrow"), MB_OK | MB_ICONSTOP);
    return false;
  }
  return true;
}

bool OpenLightbarPort() {
  if (!g_lightbarPort) g_lightbarPort = std::make_unique<CLightbarPort>();
  // A port that is already open is kept, so changed settings take effect only after
  // CloseLightbarPort.
  if (g_lightbarPort->IsOpen()) return true;
  if (!g_lightbarPort->Open()) {
    g_lightbarPort.reset();
    return false;
  }
  return true;
}

void CloseLightbarPort() {
  if (!g_lightbarPort) return;
  g_lightbarPort->Close();
  g_lightbarPort.reset();
}

// The pointer stays owned here and is invalid once CloseLightbarPort has run.
CLightbarPort* GetLightbarPort() { return g_lightbarPort.get(); }

bool CLightbarCommPort::OpenPort(int port) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SetWatchDevice(true);
  if (IsOpen() && port == GetPortNumber()) return true;
  Close();
  if (CSerialPort::Open(port, kBaud, u'N', 8, 1, 1024, 128, FlowNone) && SetThresholds(1, 1)) return true;
  // A failed open is handled like an unplugged lightbar: the device is marked gone and
  // OnDeviceLost is called directly to put the message on the map.
  CloseDevice();
  SetDeviceGone();
  OnDeviceLost();
  return false;
}

void CLightbarCommPort::ClosePort() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  Close();
}

void CLightbarCommPort::Send(const char* bytes, int count) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Testing the count first keeps a negative one from turning into a huge unsigned length.
  if (count > 0) Write(bytes, static_cast<DWORD>(count));
}

void CLightbarCommPort::OnTimer(std::uint32_t timerId) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  CSerialPort::OnTimer(timerId);
}

void CLightbarCommPort::OnDeviceLost() {
  char16_t name[16] = u"";
  DeviceName(GetPortNumber(), name);
  CString text;
  // The translated text serves as the format here, so each translation has to keep the single %s.
  text.Format(TranslateText(u"The lightbar on %s is not connected."), name);
  ShowMapMessage(text.GetString());
}

void CLightbarCommPort::OnDeviceReturned() { ShowMapMessage(TranslateText(u"The lightbar is connected again.")); }

// Lights 0 to 6 map to bits 6 down to 0, and lights 7 to 13 to the bits of their own number.
// Lights 0 and 7 are thus neighbours, 0x40 and 0x80. Bits 14 and 15 are set in every mask, so no
// lights gives C000.
std::string FormatLightbarLeds(const std::uint8_t (&lights)[14]) {
  unsigned mask = 0;
  for (int i = 0; i <= 6; ++i)
    if (lights[i]) mask |= 1u << (6 - i);
  for (int i = 7; i <= 13; ++i)
    if (lights[i]) mask |= 1u << i;
  mask |= 0xC000;
  char line[32];
  std::snprintf(line, sizeof line, "$PQZTS,LBL,%4.4X\r\n", mask);
  return line;
}

// Does nothing while no port is open. It writes straight to the port, bypassing the sender and
// prefix of CLightbarOutput.
void SendLightbarLeds(const std::uint8_t (&lights)[14]) {
  if (!g_lightbarPort) return;
  const std::string line = FormatLightbarLeds(lights);
  g_lightbarPort->Write(line.data(), static_cast<DWORD>(line.size()));
}
