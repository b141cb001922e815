/*
 * Listens to a console that prints lines of numbers, each tagged by a letter. OnReceive gathers
 * bytes, copies them to the raw log, splits complete lines into tokens and keeps the numbers in
 * members, which Publish copies into the value table. Update publishes them again, so the last
 * readings outlast a reset of the table. LoadSettings must run before OpenRawLog, which opens a
 * file only when the raw output setting is 1.
 */
#include "devices/drivers/teejet_844e_driver.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "devices/drivers/driver_text.h"
#include "foundation/text/translate.h"
#include "platform/clock.h"

CTeeJet844eDriver::CTeeJet844eDriver() {
  // Removes the values the base class registered, such as the target, so that the table holds only
  // this console's readings.
  m_values.RemoveAll();
  const struct {
    const char16_t* name;
    const char16_t* column;
  } values[] = {{u"Speed", u"SPEED"},
                {u"Pressure", u"PRESSURE"},
                {u"Flow Rate", u"FLOW_RATE"},
                {u"Nozzle Bits", u"NOZZLE_BITS"},
                {u"Accum Area", u"ACCUM_AREA"},
                {u"Accum Volume", u"ACCUM_VOL"},
                {TranslateText(kSwathWidthValue), u"SWATH_WIDTH"}};
  for (const auto& v : values) RegisterNumber(CString(v.name), 0.0, CString(v.column));
  SetLogValueName(CString(u"Flow Rate"));
}

CTeeJet844eDriver::~CTeeJet844eDriver() {
  if (m_rawLog) std::fclose(m_rawLog);
}

bool CTeeJet844eDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  int raw = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"RawOutput", u"0"), raw);
  m_rawOutput = raw == 1;
  return true;
}

bool CTeeJet844eDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

// Returns true even when the file cannot be opened, so a missing raw log does not count as a
// failure. A log that is already open is kept.
bool CTeeJet844eDriver::OpenRawLog(const CString& layerBaseName) {
  if (m_rawOutput && !m_rawLog) m_rawLog = OpenAppendFile(layerBaseName + u".dbg");
  return true;
}

int CTeeJet844eDriver::GetStatus() {
  // The unsigned difference stays right when the tick count wraps around.
  return GetTickCount() - m_lastLine > 3000 ? kDeviceWaiting : kDeviceOk;
}

void CTeeJet844eDriver::OnReceive() {
  // Marks where the new bytes begin, so the rest of an unfinished line is not logged twice.
  const int before = m_buffer.Fill();
  const int n = m_buffer.ReadFrom(*this);
  AppendToFile(m_rawLog, m_buffer.Data() + before, n);
  std::string line;
  while (TakeLine(m_buffer, "s", true, line)) {
    char* tokens[7];
    int count = 0;
    for (char* p = std::strtok(line.data(), " "); p && count < 7; p = std::strtok(nullptr, " ")) tokens[count++] = p;
    // A short line is dropped before any member changes; an eighth token is never reached.
    if (count < 7) continue;
    for (char* token : tokens) {
      double value = 0.0;
      if (!ScanDeviceDouble(token + 1, value)) continue;
      // The letter picks the member, so the tokens may come in any order.
      switch (token[0]) {
        case 's': case 'S': m_speed = value; break;
        case 'p': case 'P': m_pressure = value; break;
        case 'f': case 'F': m_flowRate = value; break;
        case 'n': case 'N':
          // Bits beyond a 32-bit word (or no number) are not the console's.
          if (std::fabs(value) < 2147483648.0) m_nozzleBits = static_cast<long>(value);
          break;
        case 'b': case 'B': m_swathWidth = value; break;
        case 'a': case 'A': m_volume = value; break;
        case 'v': case 'V': m_area = value; break;
        default: break;
      }
    }
    m_lastLine = GetTickCount();
    Publish();
  }
}

void CTeeJet844eDriver::Publish() {
  SetNumber(CString(u"Speed"), m_speed);
  SetNumber(CString(u"Pressure"), m_pressure);
  SetNumber(CString(u"Flow Rate"), m_flowRate);
  SetNumber(CString(u"Accum Area"), m_area);
  SetNumber(CString(u"Accum Volume"), m_volume);
  SetNumber(MakeValueName(kSwathWidthValue), m_swathWidth);
  // Stored as whole-number text, so 255 appears as "255" without decimals.
  CString bits;
  bits.Format(u"%ld", m_nozzleBits);
  m_values.SetValue(CString(u"Nozzle Bits"), bits);
}

int CTeeJet844eDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  Publish();
  return 0;
}
