/*
 * Reads sentences from a laser range finder on a serial port and turns each valid reading into a
 * logged point offset from the last logged fix. OnReceive gathers bytes in a fixed buffer and cuts
 * out the sentences, HandleSentence checks distance and azimuth, and the log target's callbacks
 * supply the fix and take the point. Start and Stop manage the single instance, which exists only
 * while its port could be opened.
 */
#include "positioning/gps/laser_range_finder.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "platform/window.h"

namespace {

CLaserRangeFinder* g_laser = nullptr;

// A local static is constructed on first use, so the target can be set during the start-up of
// other static objects.
LaserLogTarget& Target() {
  static LaserLogTarget target;
  return target;
}

constexpr double kFeetPerMetre = 3.280839895;
// Readings at or beyond this distance are the device's "no echo".
constexpr double kNoEchoDistance = 999.0;

// The field as a finite number; false when it is empty or holds anything
// else (a reading torn or garbled on the line).
bool FieldNumber(const CLineTokenizer& tokens, int field, double& value) {
  std::string_view text = tokens.GetField(field);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  // from_chars does not accept a leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // Comparing stop with end rejects trailing characters such as "12.5x", and isfinite rejects
  // "inf" and "nan", which from_chars parses.
  return !text.empty() && error == std::errc() && stop == end && std::isfinite(value);
}

}  // namespace

void SetLaserLogTarget(LaserLogTarget target) { Target() = std::move(target); }
const LaserLogTarget& GetLaserLogTarget() { return Target(); }

CLaserRangeFinder::CLaserRangeFinder() : m_tokenizer(',') {}

CLaserRangeFinder::~CLaserRangeFinder() = default;

bool CLaserRangeFinder::Open() {
  const CLogSettings& log = GetAppSettings()->m_logging;
  if (!CSerialPort::Open(log.m_LaserRangeFinderPort, static_cast<DWORD>(log.m_LaserRangeFinderBaud), u'N', 8, 1,
                         1024, 128, FlowNone)) {
    ::MessageBoxW(nullptr, TranslateText(u"#10048833:Unable to open Comm for Laser Range Finder"),
                  TranslateText(u"#10048834:Laser Range Finder"), MB_OK | MB_ICONSTOP);
    return false;
  }
  // Any waiting byte is read at once.
  SetThresholds(1, 1);
  return true;
}

void CLaserRangeFinder::Close() { CSerialPort::Close(); }

// Sentences may arrive in pieces or several at once. With "xx$A\r\n$B" in the buffer, "$A" is
// handled, the noise before it is dropped, and "$B" stays at the front until its line end arrives.
void CLaserRangeFinder::OnReceive() {
  m_count += Read(m_buffer + m_count, kBufferSize - m_count);
  while (m_count > 0) {
    const BYTE* begin = m_buffer;
    const BYTE* end = m_buffer + m_count;
    const BYTE* dollar = static_cast<const BYTE*>(std::memchr(begin, '$', m_count));
    if (!dollar) {
      // Without a "$" nothing here can belong to a sentence, so the whole buffer is discarded.
      m_count = 0;
      return;
    }
    const BYTE* cr = static_cast<const BYTE*>(std::memchr(dollar, '\r', static_cast<size_t>(end - dollar)));
    const BYTE* lf = cr ? static_cast<const BYTE*>(std::memchr(cr, '\n', static_cast<size_t>(end - cr))) : nullptr;
    if (!lf) {
      // A full buffer without a line end can never complete: keep only the
      // last sentence start so that room comes free.
      if (m_count == kBufferSize) {
        const BYTE* last = dollar;
        for (const BYTE* p = dollar + 1; p < end; ++p)
          if (*p == '$') last = p;
        if (last == m_buffer) last = end;  // one sentence fills it all: drop it
        m_count = static_cast<DWORD>(end - last);
        std::memmove(m_buffer, last, m_count);
      }
      return;
    }
    HandleSentence(reinterpret_cast<const char*>(dollar), static_cast<size_t>(cr - dollar));
    const DWORD used = static_cast<DWORD>(lf + 1 - begin);
    m_count -= used;
    // The two ranges can overlap, which memmove allows and memcpy does not.
    std::memmove(m_buffer, lf + 1, m_count);
  }
}

void CLaserRangeFinder::HandleSentence(const char* sentence, size_t length) {
  if (m_tokenizer.Split(std::string_view(sentence, length)) < 5) return;
  double distance = 0.0, azimuth = 0.0;
  const bool reading = FieldNumber(m_tokenizer, 3, distance) && FieldNumber(m_tokenizer, 5, azimuth) &&
                       distance >= 0.0 && azimuth >= 0.0 && azimuth <= 360.0;
  LaserLogTarget& target = Target();
  CGpsFix fix;
  // This comes before the check of the reading, so a bad reading beeps only while a log is open.
  if (!target.lastLoggedFix || !target.lastLoggedFix(fix)) return;  // no log open: read and dropped
  // A distance of 998.9 is accepted, while 999.0 only beeps.
  if (fix.m_latitude == kGpsNoValue || fix.m_longitude == kGpsNoValue || !reading || !(distance < kNoEchoDistance)) {
    MessageBeep(0);
    return;
  }
  // The device's metres become the user's unit: 100 m is passed on as about 328.08 feet when
  // metric is off.
  const double userDistance = IsMetric() ? distance : distance * kFeetPerMetre;
  if (target.addOffsetPoint) target.addOffsetPoint(fix, userDistance, azimuth);
  CMessageBus::Send(BusPositionUpdated, 0, 0);
}

void StartLaserRangeFinder() {
  if (g_laser) return;
  g_laser = new CLaserRangeFinder();
  // On failure the instance is deleted again, so a later start can retry and GetLaserRangeFinder
  // returns null meanwhile.
  if (!g_laser->Open()) {
    delete g_laser;
    g_laser = nullptr;
  }
}

void StopLaserRangeFinder() {
  if (!g_laser) return;
  g_laser->Close();
  delete g_laser;
  g_laser = nullptr;
}

CLaserRangeFinder* GetLaserRangeFinder() { return g_laser; }
