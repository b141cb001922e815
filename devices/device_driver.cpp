#include "devices/device_driver.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "devices/named_value_record.h"
#include "foundation/formats/ini_file.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/decimal.h"
#include "foundation/text/translate.h"
#include "mapview/items/data_item_catalog.h"

namespace {
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

double ParseAsciiNumber(const char* text) {
  if (!text) return 0.0;
  const char* p = text;
  while (IsBlankOrLineEnd(*p)) ++p;
  if (!*p) return 0.0;  // an empty field
  // The number: the first run of digits, with at most one "." in it or
  // before it. A label before it and a unit after it are passed over.
  const char* start = p;
  while (*start && !IsAsciiDigit(*start) && !(*start == '.' && IsAsciiDigit(start[1]))) ++start;
  if (!*start) return kNoReading;  // no digit: "ERR", "-"
  const char* end = start;
  while (IsAsciiDigit(*end)) ++end;
  if (*end == '.')
    for (++end; IsAsciiDigit(*end);) ++end;
  // A digit after it makes the text two numbers ("1e999", "0x10", "1.2.3",
  // "12-5"), never the digits picked out of both.
  for (const char* q = end; *q; ++q)
    if (IsAsciiDigit(*q)) return kNoReading;
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(start, end, value, std::chars_format::fixed);
  if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) return kNoReading;  // beyond a double
  // A sign before or after the number ("-12.5", "12.5-", as scales send).
  return std::strchr(text, '-') ? -value : value;
}

int SplitSentenceFields(char* sentence, char* fields[], int maxFields) {
  int count = 0;
  fields[count++] = sentence;
  for (char* p = sentence; *p && count < maxFields; ++p)
    if (*p == ',') {
      *p = 0;
      fields[count++] = p + 1;
    }
  return count;
}

CDeviceDriver::CDeviceDriver() : m_settingsFile(GetVrtSetupIni()) {
  SetWatchDevice(true);
  SetLogValueName(CString(TranslateText(kAppliedValue)));
}

CDeviceDriver::~CDeviceDriver() { Close(); }

int CDeviceDriver::Update(bool stopped) {
  m_tickCounter = 0;
  if (stopped) {
    m_values.SetValue(MakeValueName(kTargetValue), CString(u"-1"));
    if (CDataItemCatalog* catalog = GetDataItemCatalog()) catalog->SetNumber(402, -1.0);
  }
  return 0;
}

bool CDeviceDriver::LoadSettings(int) { return true; }

CString CDeviceDriver::GetChannelLabel(int i) const {
  if (i == 0) return CString(TranslateText(u"#10000602:Target"));
  if (i == 1) return CString(TranslateText(u"#10000603:Applied"));
  return CString();
}

double CDeviceDriver::GetChannelValue(int i) const {
  int n = 0;
  for (const CString& name : m_values.GetKeyList()) {
    if (n++ == i) return ParseDecimal(m_values.GetValue(name).GetString());
  }
  return -1.0;
}

int CDeviceDriver::Write(const BYTE* data, int length) {
  if (length <= 0 || !IsOpen()) return 0;
  const DWORD written = CSerialPort::Write(data, static_cast<DWORD>(length));
  if (written == static_cast<DWORD>(length)) {
    m_writeFailed = false;
    return static_cast<int>(written);
  }
  const DWORD error = GetLastError();
  ++m_writeFailures;
  if (!m_writeFailed) {
    // Told once, when the failure begins: a console that keeps refusing
    // holds the log without a message at every fix.
    m_writeFailed = true;
    char16_t name[16] = u"";
    CSerialPort::DeviceName(m_port, name);
    m_statusText.Format(TranslateText(u"What was sent to the device on %s did not go out (error %d); no position "
                                      u"is logged until the device takes a command again."),
                        name, static_cast<int>(error));
  }
  return static_cast<int>(written);
}

int CDeviceDriver::WriteString(const CString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.GetLength()));
  for (int i = 0; i < text.GetLength(); ++i) bytes.push_back(static_cast<char>(text[i] & 0xFF));
  Write(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<int>(bytes.size()));
  return 0;
}

int CDeviceDriver::GetDeviceStatus() {
  if (m_writeFailed && !IsDeviceGone()) return kDeviceHold;
  if (!IsDeviceGone()) return GetStatus();
  char16_t name[16] = u"";
  CSerialPort::DeviceName(m_port, name);
  m_statusText.Format(TranslateText(u"The device on %s is not connected; waiting for it to return."), name);
  return kDeviceHold;
}

void CDeviceDriver::OnDeviceReturned() {
  m_statusText.Empty();
  // A device that was unplugged has lost what the start-up told it (a
  // console its set-up sentences, a sensor its configuration): the driver
  // opens it as at the start. Should it be gone again, the port keeps
  // trying.
  CloseDevice();
  if (!Open(nullptr) || !IsOpen()) {
    CloseDevice();
    SetDeviceGone();
  }
}

void CDeviceDriver::OnPoll() {
  if (m_tickCounter < 0) return;
  m_tickCounter += static_cast<std::int32_t>(m_pollInterval);
  if (m_tickCounter > 1000) OnTick();
}

CString CDeviceDriver::ReadSetting(int setupNumber, const char16_t* key, const char16_t* def) const {
  if (!m_settingsFile) return CString(def);
  return m_settingsFile->GetString(SetupSectionName(setupNumber).GetString(), key, CString(def));
}
