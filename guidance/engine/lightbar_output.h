// The lightbar output of the guidance engine: the display frames, guidance
// points and modes of the interface-box lightbar, the report sentences, and
// the Beamrow LED lightbar on a port of its own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/serial/serial_port.h"

// Puts one line on the wire (bytes, count).
using LightbarSender = void (*)(const char* bytes, int count);

class CLightbarOutput {
 public:
  CLightbarOutput();

  void SetSender(LightbarSender sender) { m_sender = sender; }
  bool HasSender() const { return m_sender != nullptr; }

  // Sends a line (length -1: its string length), the prefix first.
  void Send(const char* line, int length = -1, bool flag = false);
  void SetPrefix(const char* prefix);

  void Reset();
  void SetText(int position, const char* text);
  void SetTextW(int position, const char16_t* text);
  const char* GetText() const { return m_text; }
  void SetLeftBar(int n);
  void SetRightBar(int n);
  void SetLeftHeading(int n);
  void SetRightHeading(int n);
  void SetCentreLights(std::uint32_t bits);
  void SetMarksLeft(std::uint32_t bits);
  void SetMarksRight(std::uint32_t bits);
  void SetIndicatorMode(std::int32_t mode);
  void SetBrightness(std::int32_t percent);
  int GetBrightness() const { return m_brightness; }
  void ForceResend();
  void SetLedsFromError(double crossTrackNm, double headingError);
  void SetLedsFromThresholds(double crossTrackNm, const double (&thresholds)[8], double headingError, bool swap);
  void SendDisplay(bool changed);
  void SendGuidancePoint0(double latitude, double longitude);
  void SendGuidancePoint1(double latitude, double longitude);
  void SendGuidancePoint2(double latitude, double longitude);
  void SetGuidanceMode1();
  void SetGuidanceMode0();
  void ResetGuidanceLine();
  bool InGuidancePointMode() const { return m_guidancePointMode; }

  void SetLedScale(double nauticalMiles) { m_ledScale = nauticalMiles; }
  // The display state words (tests and the on-screen lightbar).
  std::uint32_t Word(int i) const { return m_state[i]; }

 private:
  void SetSegments(int position, std::uint32_t pattern);
  void SetHeadingBars(double headingError);
  void SendGuidancePoint(int n, double latitude, double longitude);

  LightbarSender m_sender = nullptr;
  bool m_guidancePointMode = false;
  char m_text[7] = "      ";
  std::string m_prefix;
  double m_ledScale = 0.0;
  int m_brightness = 0;
  std::uint32_t m_state[5] = {};
  std::uint32_t m_lastSent[5] = {};
};

extern CLightbarOutput g_lightbarOutput;

// The 14-segment pattern of a character (codes 32 to 95; others none).
std::uint32_t LightbarSegments(unsigned char code);

// Report sentences, with their checksums and CR LF.
std::string FormatCrossTrackReport(double crossTrackMetres, double headingErrorRadians);
std::string FormatVelocityReport(double speedKnots, double headingDegrees);
// Appends "*", the checksum of what follows "$" and CR LF.
std::string FinishReportSentence(const std::string& body);

// The Beamrow LED lightbar on a serial port of its own.
class CLightbarPort : public CSerialPort {
 public:
  bool Open();
};

// An interface-box lightbar on a serial port of its own (38400 baud, 8N1):
// it takes the sentences the engine sends to the lightbar. The port is
// watched: a lightbar that is unplugged, or not there when the port opens, is
// reported on the map, and the port opens again once it is back. The engine
// sends from its watchdog thread too, so sending and the port's own work
// take turns.
class CLightbarCommPort : public CSerialPort {
 public:
  static constexpr DWORD kBaud = 38400;
  // Opens the port number; false (reported) when it is not there yet.
  bool OpenPort(int port);
  void ClosePort();
  void Send(const char* bytes, int count);
  void OnTimer(std::uint32_t timerId) override;

 protected:
  void OnDeviceLost() override;
  void OnDeviceReturned() override;

 private:
  std::recursive_mutex m_mutex;
};

bool OpenLightbarPort();
void CloseLightbarPort();
CLightbarPort* GetLightbarPort();
// The sentence for 14 lights (each zero or not).
std::string FormatLightbarLeds(const std::uint8_t (&lights)[14]);
void SendLightbarLeds(const std::uint8_t (&lights)[14]);
