/*
 * Splits the serial stream into lines ended by CR and publishes two numbers from each usable one.
 * OnReceive gathers bytes in m_buffer and hands whole lines to ParseLine, which picks the fields
 * and sets the values. Update marks the driver as waiting through m_replyState, and the next whole
 * line ends that, usable or not.
 */
#include "devices/drivers/veris_ec_driver.h"

#include <cstdio>
#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/translate.h"

namespace {

const char16_t* const kDeep = u"#10007943:Deep";
const char16_t* const kShallow = u"#10007944:Shallow";
const char16_t* const kMoisture = u"#10054525:Moisture";
const char16_t* const kProtein = u"#10054533:Protein";

}  // namespace

bool CVerisEcDriver::LoadSettings(int) {
  RegisterNumber(CString(TranslateText(kDeep)), -1.0, CString(u"DEEP"));
  RegisterNumber(CString(TranslateText(kShallow)), -1.0, CString(u"SHALLOW"));
  SetLogValueName(CString(TranslateText(kDeep)));
  return true;
}

bool CZeltexDriver::LoadSettings(int) {
  RegisterNumber(CString(TranslateText(kMoisture)), -1.0, CString(TranslateText(u"#10054534:MOISTURE")));
  RegisterNumber(CString(TranslateText(kProtein)), -1.0, CString(TranslateText(u"#10054535:PROTEIN")));
  SetLogValueName(CString(TranslateText(kProtein)));
  return true;
}

bool CVerisEcDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, kBufferSize, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

void CVerisEcDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  while (m_buffer.Fill() > 0) {
    const int cr = m_buffer.Find('\r');
    if (cr < 0) {
      // A buffer full of one unfinished line would never take another byte:
      // the line has no start to resynchronise on, so it goes.
      if (m_buffer.IsFull()) m_buffer.Clear();
      break;
    }
    char line[kBufferSize + 1];
    std::memcpy(line, m_buffer.Data(), static_cast<size_t>(cr));
    line[cr] = 0;
    ParseLine(line);
    // A single byte left behind the CR goes with the line, which removes the LF of the last line.
    // When more follows, the LF stays and becomes the first character of the next line.
    m_buffer.Consume(cr + 1 == m_buffer.Fill() - 1 ? m_buffer.Fill() : cr + 1);
  }
}

void CVerisEcDriver::ParseLine(char* line) {
  m_replyState = 0;
  char* fields[10];
  int count = 0;
  fields[count++] = line;
  // Tabs are overwritten with zeros in place, so each field is a string of its own inside the
  // line.
  for (char* p = line; *p && count < 10; ++p)
    if (*p == '\t') {
      *p = 0;
      fields[count++] = p + 1;
    }
  int a, b;
  if (count == 2) {
    a = 0;
    b = 1;
  } else if (count >= 4) {
    a = 2;
    b = 3;
  } else {
    return;
  }
  double first = 0.0, second = 0.0;
  // Both fields must scan before either is stored, so a half-readable line leaves the previous
  // pair whole.
  if (!ScanDeviceDouble(fields[a], first) || !ScanDeviceDouble(fields[b], second)) return;
  m_first = first;
  m_second = second;
  // SetNumber ignores names that are not in the table, so all four can be set here and each driver
  // keeps the two its LoadSettings registered.
  SetNumber(CString(TranslateText(kDeep)), m_second);
  SetNumber(CString(TranslateText(kMoisture)), m_second);
  SetNumber(CString(TranslateText(kShallow)), m_first);
  SetNumber(CString(TranslateText(kProtein)), m_first);
  m_values.SetValue(MakeValueName(kSwathWidthValue), CString(u"0"));
}

int CVerisEcDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  m_replyState = 1;
  return 0;
}
