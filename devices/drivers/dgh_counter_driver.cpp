/*
 * Polls a counter module over a serial port and turns its replies into a running total and a
 * smoothed rate per area. Pulse mode works from a cumulative count, current mode from a milliamp
 * signal integrated over fix time. Update sends the request; OnReceive buffers the reply, and
 * ParseInput divides the quantity it stands for by the ground covered since the last accepted
 * reply. LoadSettings must run before Open, because the mode decides whether Open may reset the
 * count or restores the total from the log.
 */
#include "devices/drivers/dgh_counter_driver.h"

#include <cstdlib>

#include "foundation/formats/dbf_file.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/map_object.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

constexpr const char16_t* kTotalValue = u"Total";
constexpr const char16_t* kRateValue = u"Rate";
constexpr const char16_t* kTotalColumn = u"DGH_TOTAL";

constexpr double kAcresPerSquareFoot = 2.295684113865932e-05;
constexpr double kHectaresPerSquareMetre = 0.0001;

void Warn(const char16_t* text) {
  MessageBoxW(nullptr, TranslateText(text), TranslateText(u"#10007937:DGH Counter"), MB_OK | MB_ICONEXCLAMATION);
}

// The reply's number: blanks skipped, a sign, then digits; none give 0.
int ReplyValue(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

}  // namespace

CDghCounterDriver::CDghCounterDriver(CLayer* logLayer) : m_logLayer(logLayer) {
  RegisterNumber(CString(TranslateText(kTotalValue)), -1.0, CString(kTotalColumn));
  RegisterNumber(CString(TranslateText(kRateValue)), -1.0, CString(u"DGH_RATE"));
  SetLogValueName(CString(TranslateText(kRateValue)));
}

bool CDghCounterDriver::LoadSettings(int setupNumber) {
  ScanSettingInt(ReadSetting(setupNumber, u"DeviceType", u"0"), m_mode);
  ScanSettingDouble(ReadSetting(setupNumber, u"Pulse_Gal", u"0"), m_pulsesPerUnit);
  ScanSettingInt(ReadSetting(setupNumber, u"SmoothPts", u"3"), m_smoothing);
  ScanSettingDouble(ReadSetting(setupNumber, u"HighCurrentGPM", u"0"), m_fullScaleFlow);
  // Keeps the averaging window within m_rates and its divisor above zero.
  if (m_smoothing < 1 || m_smoothing > kMaxSmoothing) m_smoothing = 3;
  // Each mode needs only its own calibration.
  bool ok = true;
  if (!(m_setup.swathWidth > 0.0)) {
    Warn(u"#10007938:Invalid swath width.");
    ok = false;
  }
  if (IsCurrentMode() && !(m_fullScaleFlow > 0.0)) {
    Warn(u"#10048925:Invalid high current GPM.");
    ok = false;
  }
  if (!IsCurrentMode() && !(m_pulsesPerUnit > 0.0)) {
    Warn(u"#10007936:Invalid pulses per unit.");
    ok = false;
  }
  return ok;
}

bool CDghCounterDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  if (IsOpen() && m_logLayer) {
    if (!IsCurrentMode()) {
      // A new log starts the module's count from zero.
      const auto* head = m_logLayer->GetObjects().GetHead();
      if (m_logLayer->GetObjectCount() == 1 && head && head->value && head->value->GetVertexCount() == 0)
        WriteString(CString(u"$1CE\r"));
    } else {
      RestoreTotal();
    }
  }
  return IsOpen();
}

// Walks the log table backwards to the latest undeleted record with a positive total, so that
// current mode, which sums the total itself, carries on from there. Totals of -1 (no reading) are
// passed over, but the last one read stays in m_total, hence the final clamp to 0.
void CDghCounterDriver::RestoreTotal() {
  CDbfFile table(m_logLayer->GetVsnFileName());
  if (!table.IsReady()) return;
  int field = 0;
  for (int f = 1; f <= table.GetFieldCount(); ++f) {
    CString name;
    if (table.GetFieldName(f, name) && name.CompareNoCase(kTotalColumn) == 0) field = f;
  }
  if (field == 0) return;
  for (DWORD record = table.GetRecordCount(); record >= 1 && !(m_total > 0.0); --record) {
    double total = 0.0;
    if (table.GoToRecord(record) && !table.IsRecordDeleted() && table.GetNumber(field, total)) m_total = total;
  }
  if (m_total < 0.0) m_total = 0.0;
}

int CDghCounterDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  if (!stopped) return 1;
  if (IsCurrentMode()) {
    WriteString(CString(u"$1RD\r"));
  } else {
    // Repeating an unanswered request leaves both ticks alone, so m_previousRequestTick still
    // belongs to the request that produced m_lastCount.
    if (!m_waiting) {
      m_previousRequestTick = m_lastRequestTick;
      m_lastRequestTick = GetTickCount();
    }
    WriteString(CString(u"$1RE\r"));
  }
  m_waiting = true;
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 1;
}

void CDghCounterDriver::OnReceive() {
  m_buffer.ReadFrom(*this, kBufferSize - 1);
  ParseInput();
}

void CDghCounterDriver::ParseInput() {
  const int star = m_buffer.Find('*');
  const int cr = star < 0 ? -1 : m_buffer.Find('\r', star);
  if (cr < 0) {
    // A reply that never ends would fill the buffer for good: it goes, up
    // to the next "*".
    if (m_buffer.Fill() >= kBufferSize - 1) {
      m_buffer.Consume(std::max(star, 0));
      m_buffer.DropToNextStart('*');
    }
    return;
  }
  m_buffer.Data()[cr] = 0;
  const int value = ReplyValue(m_buffer.Text() + star + 1);
  m_buffer.Clear();
  // A zero or unreadable reply leaves the position, fix time and m_waiting untouched, so the next
  // accepted reply covers the whole distance.
  if (value <= 0) return;

  const double q = IsCurrentMode() ? CurrentQuantity(value) : PulseQuantity(value);
  if (q >= 0.0) {
    const bool metric = IsMetric();
    const double d = GetMapProjection()->Distance(m_fix.m_mapPos, m_lastPosition, !metric);
    const double area = m_setup.swathWidth * d * (metric ? kHectaresPerSquareMetre : kAcresPerSquareFoot);
    // Without movement there is no area to divide by, and the last rate stays. Metric example: a
    // 20 m swath over 5 m is 0.01 ha, so 0.5 units give a rate of 50.
    if (area > 0.0) {
      for (int i = kMaxSmoothing - 1; i > 0; --i) m_rates[i] = m_rates[i - 1];
      m_rates[0] = q / area;
      if (m_rateCount < m_smoothing) ++m_rateCount;
      double sum = 0.0;
      for (int i = 0; i < m_rateCount; ++i) sum += m_rates[i];
      SetNumber(CString(TranslateText(kRateValue)), sum / m_rateCount);
    }
  }
  m_lastPosition = m_fix.m_mapPos;
  m_lastFixTime = m_fix.m_fixTime;
  m_waiting = false;
}

// Scales the flow between two requests to the time between fixes: at 100 pulses per unit, counts
// 500 and 550 requested 1000 ms apart, with fixes 1 s apart, give 0.5. The first count only sets
// the baseline and returns -1; a count that fell gives a negative quantity, which ParseInput
// ignores.
double CDghCounterDriver::PulseQuantity(int count) {
  double q = -1.0;
  if (m_pulsesPerUnit > 0.0) {
    if (m_lastCount > 0) {
      const double t = static_cast<DWORD>(m_lastRequestTick - m_previousRequestTick) * 0.001;
      double f = m_fix.m_fixTime - m_lastFixTime;
      if (!(f > 0.0)) f = 1.0;
      // Two requests in the same millisecond give no interval to divide by.
      if (t > 0.0) q = ((count - m_lastCount) / m_pulsesPerUnit / t) * f;
    }
    SetNumber(CString(TranslateText(kTotalValue)), count / m_pulsesPerUnit);
  }
  m_lastCount = count;
  return q;
}

// Maps 4 to 20 mA linearly onto zero to full-scale flow per minute (0.0625 is 1/16 of the span):
// 12 mA at full scale 30 is 15 per minute, or 0.5 over 2 s. Returns -1 and adds nothing without a
// new fix or outside that range.
double CDghCounterDriver::CurrentQuantity(int milliamps) {
  if (!(m_lastFixTime > 0.0) || m_lastFixTime == m_fix.m_fixTime || milliamps < 4 || milliamps > 20) return -1.0;
  double f = m_fix.m_fixTime - m_lastFixTime;
  if (!(f > 0.0)) f = 1.0;
  const double q = (milliamps - 4) * m_fullScaleFlow * 0.0625 * f * (1.0 / 60.0);
  m_total += q;
  SetNumber(CString(TranslateText(kTotalValue)), m_total);
  return q;
}
