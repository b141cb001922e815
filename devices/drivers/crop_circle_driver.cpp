#include "devices/drivers/crop_circle_driver.h"

#include <cmath>
#include <string>

#include "devices/drivers/driver_text.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"

namespace {

constexpr const char16_t* kNdvi = u"#10054526:NDVI";
constexpr const char16_t* kIr = u"#10054536:IR";
constexpr const char16_t* kVis = u"#10054537:VIS";
constexpr int kDecimals[3] = {3, 4, 3};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CCropCircleDriver::CCropCircleDriver() {
  m_values.RemoveAll();
  RegisterNumber(CString(TranslateText(kNdvi)), -1.0, CString(u"NDVI"));
  RegisterNumber(CString(TranslateText(kIr)), -1.0, CString(TranslateText(kIr)));
  RegisterNumber(CString(TranslateText(kVis)), -1.0, CString(TranslateText(kVis)));
  SetLogValueName(CString(TranslateText(kNdvi)));
}

bool CCropCircleDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  ScanSettingInt(ReadSetting(setupNumber, u"DataItem", u"303"), m_dataItem);
  AddFormulaValues();
  return true;
}

bool CCropCircleDriver::Open(CWnd*) {
  m_buffer.Clear();
  CSerialPort::Open(m_setup.controllerPort, 38400, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

double CCropCircleDriver::Average(int reading) const {
  if (m_count <= 0) return 0.0;
  double v = m_sums[reading] / m_count;
  return RoundToDecimals(v, kDecimals[reading]);
}

int CCropCircleDriver::Update(bool) {
  SetNumber(CString(TranslateText(kNdvi)), Average(0));
  SetNumber(CString(TranslateText(kIr)), Average(1));
  SetNumber(CString(TranslateText(kVis)), Average(2));
  m_sums[0] = m_sums[1] = m_sums[2] = 0.0;
  m_count = 0;
  return 1;
}

double CCropCircleDriver::GetSensorValue() {
  switch (m_dataItem) {
    case kItemNdvi: return Average(0);
    case kItemIr: return Average(1);
    case kItemVis: return Average(2);
    default: return 0.0;
  }
}

void CCropCircleDriver::OnReceive() {
  m_buffer.ReadFrom(*this);
  // Only complete lines are taken; the unfinished rest stays as it came, so
  // a line split across two reads is read whole once its end arrives.
  const char* text = m_buffer.Text();
  int begin = 0;
  for (int i = 0; i < m_buffer.Fill(); ++i) {
    if (!IsLineEnd(text[i])) continue;
    ParseLine(text + begin, i - begin);
    begin = i + 1;
  }
  if (begin == 0 && m_buffer.IsFull()) begin = m_buffer.Fill();  // a line longer than the buffer
  m_buffer.Consume(begin);
}

void CCropCircleDriver::ParseLine(const char* line, int length) {
  // The readings are the fourth to sixth of the comma-separated fields.
  std::string text(line, static_cast<size_t>(length));
  char* fields[7];
  if (SplitSentenceFields(text.data(), fields, 7) < 6) return;
  double v[3] = {0.0, 0.0, 0.0};
  for (int r = 0; r < 3; ++r) {
    ScanDeviceDouble(fields[3 + r], v[r]);
    // A reading no number can hold is no reading: the line is not averaged in.
    if (std::isnan(v[r])) return;
  }
  for (int r = 0; r < 3; ++r) m_sums[r] += v[r];
  ++m_count;
}
