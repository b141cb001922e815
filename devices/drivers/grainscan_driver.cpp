/*
 * Turns lines such as "$13,11" into protein and moisture readings and publishes them as latest,
 * smoothed and whole-load figures. Received bytes go from OnReceive through ParseInput to
 * AddReading, which updates the rings and the load sums and then calls Publish. Update publishes
 * again from the same state once the base class has run. The load sums last as long as the object,
 * and its destructor shows their averages.
 */
#include "devices/drivers/grainscan_driver.h"

#include <cstring>

#include "devices/drivers/driver_text.h"
#include "foundation/text/translate.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

const char16_t* const kLoad = u"Load";
const char16_t* const kProtein = u"Protein";
const char16_t* const kCurrentProtein = u"Current Protein";
const char16_t* const kLoadMoisture = u"Load Moisture";
const char16_t* const kSmoothMoisture = u"Smooth Moisture";
const char16_t* const kCurrentMoisture = u"Current Moisture";

bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }

}  // namespace

CGrainScanDriver::CGrainScanDriver() {
  // The analyser's own values replace the rate channel's.
  m_values.RemoveAll();
  RegisterNumber(kLoad, 0.0, u"LD_PROTEIN");
  RegisterNumber(kProtein, 0.0, u"SM_PROTEIN");
  RegisterNumber(kCurrentProtein, 0.0, u"PT_PROTEIN");
  RegisterNumber(kLoadMoisture, 0.0, u"LD_MOIST");
  RegisterNumber(kSmoothMoisture, 0.0, u"SM_MOIST");
  RegisterNumber(kCurrentMoisture, 0.0, u"PT_MOIST");
  RegisterNumber(MakeValueName(kSwathWidthValue), 0.0, u"SWATH_WIDTH");
  SetLogValueName(kProtein);
}

// A load without readings shows no box, which also keeps the divisions away from a zero count.
CGrainScanDriver::~CGrainScanDriver() {
  if (m_loadCount > 0) {
    CString text;
    text.Format(TranslateText(u"#10048940:Protein:  %.1lf%%\nMositure:  %.1lf%%"), m_loadProtein / m_loadCount,
                m_loadMoisture / m_loadCount);
    ::MessageBoxW(nullptr, text.GetString(), TranslateText(u"#10048941:Load Averages"), MB_OK | MB_ICONINFORMATION);
  }
  CloseRawLog();
}

bool CGrainScanDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  int raw = 0, baud = 38400, smoothing = 3;
  ScanSettingInt(ReadSetting(setupNumber, u"RawOutput", u"0"), raw);
  ScanSettingInt(ReadSetting(setupNumber, u"BaudRate", u"38400"), baud);
  ScanSettingInt(ReadSetting(setupNumber, u"SmoothPts", u"3"), smoothing);
  m_rawOutput = raw == 1;
  m_baudRate = static_cast<DWORD>(baud);
  // AddReading writes up to index m_smoothing - 1, so the limit keeps it inside the rings; a
  // setting of 0 or 11 gives 3.
  m_smoothing = smoothing >= 1 && smoothing <= kMaxSmoothing ? smoothing : 3;
  return true;
}

bool CGrainScanDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, m_baudRate, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

// Returns true even when the log cannot be opened: m_rawLog is then null and OnReceive skips the
// logging.
bool CGrainScanDriver::OpenRawLog(const CString& layerBaseName) {
  if (!m_rawOutput) return true;
  CloseRawLog();
  m_rawLog = OpenAppendFile(layerBaseName + u".dbg");
  return true;
}

void CGrainScanDriver::CloseRawLog() {
  if (m_rawLog) std::fclose(m_rawLog);
  m_rawLog = nullptr;
}

int CGrainScanDriver::GetStatus() {
  // The unsigned subtraction stays right when the tick count wraps. A gap of exactly 10000 ms
  // still counts as OK.
  return !m_hasReading || GetTickCount() - m_lastReading > kQuietLimitMs ? kDeviceWaiting : kDeviceOk;
}

int CGrainScanDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  // Comes after the base update so that the analyser's figures are the ones left in the table.
  Publish();
  return 0;
}

void CGrainScanDriver::OnReceive() {
  // The fill before the read marks where the new bytes begin, so a part line held from an earlier
  // read is not logged twice.
  const int held = m_buffer.Fill();
  const int n = m_buffer.ReadFrom(*this);
  if (n > 0 && m_rawLog) {
    // One record per read: "[", the bytes as received, "]".
    const std::string record = "[" + BufferText(m_buffer, held, held + n) + "]";
    AppendToFile(m_rawLog, reinterpret_cast<const BYTE*>(record.data()), static_cast<int>(record.size()));
  }
  // Parsing consumes bytes, so it must follow the logging.
  ParseInput();
}

void CGrainScanDriver::ParseInput() {
  while (m_buffer.Fill() > 0) {
    const int lf = m_buffer.Find('\n');
    // The search for "$" ends at the first line end: of "noise\n$13,11\r\n" only "noise\n" is
    // dropped, and the next pass takes the reading.
    const int end = lf < 0 ? m_buffer.Fill() : lf;
    int dollar = -1, cr = -1;
    for (int i = 0; i < end; ++i) {
      if (dollar < 0 && m_buffer[i] == '$') dollar = i;
      if (dollar >= 0 && cr < 0 && m_buffer[i] == '\r') cr = i;
    }
    if (dollar < 0) {
      // Noise without a line start: up to its line end (all, without one).
      m_buffer.Consume(lf < 0 ? m_buffer.Fill() : lf + 1);
      continue;
    }
    if (lf < 0) {
      // Full without a line end it would never take another byte.
      if (m_buffer.IsFull()) {
        m_buffer.Consume(dollar);
        m_buffer.DropToNextStart('$');
        continue;
      }
      // The unfinished line stays in the buffer until a later read completes it.
      return;
    }
    if (cr >= 0) {
      // Field 0 starts at the first digit after the "$" or after the first
      // comma, whichever comes first; field 1 after the next comma.
      std::string text = BufferText(m_buffer, dollar + 1, cr);
      // "AB,12.0,10.0" skips to the first comma and gives 12.0 and 10.0; "13,11" starts at its
      // first digit. "NOPE,9" leaves "9" with no further comma, so it is not counted.
      char* field0 = text.data();
      while (*field0 && !IsDigit(static_cast<BYTE>(*field0)) && *field0 != ',') ++field0;
      if (*field0 == ',') ++field0;
      char* comma = std::strchr(field0, ',');
      double protein = 0.0, moisture = 0.0;
      if (comma && ScanDeviceDouble(field0, protein) && ScanDeviceDouble(comma + 1, moisture))
        AddReading(protein, moisture);
    }
    m_buffer.Consume(lf + 1);
  }
}

void CGrainScanDriver::AddReading(double protein, double moisture) {
  m_loadMoisture += moisture;
  m_loadProtein += protein;
  ++m_loadCount;
  // Shifts from the oldest entry down, so each value is copied before it is overwritten; index 0
  // is the newest.
  for (int i = m_smoothing - 1; i > 0; --i) {
    m_moisture[i] = m_moisture[i - 1];
    m_protein[i] = m_protein[i - 1];
  }
  m_moisture[0] = moisture;
  m_protein[0] = protein;
  if (m_filled < m_smoothing) ++m_filled;
  Publish();
  m_lastReading = GetTickCount();
  m_hasReading = true;
}

void CGrainScanDriver::Publish() {
  // A filled ring entry implies a load count of at least 1, so the divisions below are defined.
  // With three points, proteins 12, 13, 14 and 15 give a smoothed 14 and a load average of 13.5.
  if (m_filled <= 0) return;
  double protein = 0.0, moisture = 0.0;
  for (int i = 0; i < m_filled; ++i) {
    protein += m_protein[i];
    moisture += m_moisture[i];
  }
  SetNumber(kLoad, m_loadProtein / m_loadCount);
  SetNumber(kProtein, protein / m_filled);
  SetNumber(kCurrentProtein, m_protein[0]);
  SetNumber(kLoadMoisture, m_loadMoisture / m_loadCount);
  SetNumber(kSmoothMoisture, moisture / m_filled);
  SetNumber(kCurrentMoisture, m_moisture[0]);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
}
