// The receive side of the crop sensor system: bytes from the port become
// "$PVDX" sentences or plain lines, which fill the readings and the status.
#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <limits>

#include "devices/drivers/crop_sensor_driver.h"
#include "foundation/bus/message_bus.h"
#include "foundation/text/delimited_fields.h"
#include "foundation/text/line_tokenizer.h"
#include "foundation/text/translate.h"
#include "positioning/gps/gps_neighbours.h"

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Lower-case letters in the field are accepted, but the keyword must be given in upper case. The
// whole field has to match, so "r1" is R1 while "R10" is not.
bool IsKeyword(const char* field, const char* keyword) {
  for (; *field && *keyword; ++field, ++keyword) {
    char a = *field;
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != *keyword) return false;
  }
  return *field == 0 && *keyword == 0;
}

// The integer of a field without its prefix of `skip` characters.
int IntAfter(const char* field, size_t skip) {
  // A field shorter than the prefix is read as an empty one, so the pointer cannot pass its
  // terminator. "LR3" with a skip of 2 gives 3, and "V4" with a skip of 1 gives 4.
  return std::strlen(field) >= skip ? ParseIntPrefix(field + skip) : ParseIntPrefix("");
}

}  // namespace

// Takes in what the port has and handles complete sentences until the buffer is empty or holds an
// unfinished one. Without a "$" in the buffer the bytes are treated as plain lines.
void CVerdaluxDriver::OnReceive() {
  const int before = m_buffer.Fill();
  const int got = m_buffer.ReadFrom(*this);
  if (m_statusMode && got > 0) {
    // Copies just the bytes of this read, from the old fill level on, so text still waiting in the
    // buffer is not sent twice. The pointer sent is to this local copy, so a listener that wants
    // to keep the text must copy it.
    std::string text(m_buffer.Text() + before, static_cast<size_t>(got));
    CMessageBus::Send(BusCropSensor, BusCropSensorText, text.c_str());
  }

  while (m_buffer.Fill() > 0) {
    char* buffer = m_buffer.Text();
    const int fill = m_buffer.Fill();
    char* dollar = static_cast<char*>(std::memchr(buffer, '$', static_cast<size_t>(fill)));
    if (!dollar) {
      ParsePlainLines();
      break;
    }
    int start = static_cast<int>(dollar - buffer);
    int end = -1;
    for (int i = start + 1; i < fill; ++i) {
      if (buffer[i] == '$') start = i;  // a broken sentence: the new one starts here
      else if (IsLineEnd(buffer[i])) {
        end = i;
        break;
      }
    }
    if (end < 0) {
      // Drops what precedes the unfinished sentence and keeps the rest, so the next read continues
      // it where it stopped.
      m_buffer.Consume(start);
      break;
    }
    // Ends the sentence in place, because ParseSentence takes a terminated string.
    buffer[end] = 0;
    for (int i = end - 1; i > start && IsLineEnd(buffer[i]); --i) buffer[i] = 0;
    ParseSentence(buffer + start);
    // The sentence goes with its line end and one more line-end byte.
    int next = end + 1;
    // Takes the LF of a CR LF pair. If it has not arrived yet, it leads the next read and is
    // dropped there ahead of the next "$", or goes through ParsePlainLines.
    if (next < fill && IsLineEnd(buffer[next])) ++next;
    // ParseSentence may have re-opened nothing; the buffer is ours still.
    m_buffer.Consume(next);
  }
  if (m_buffer.IsFull()) m_buffer.Clear();  // a sentence that never ended
}

void CVerdaluxDriver::ParsePlainLines() {
  if (!m_rawLines) {
    // Plain text means nothing unless raw lines are on, and keeping it would fill the buffer.
    m_buffer.Clear();
    return;
  }
  const char* buffer = m_buffer.Text();
  const int fill = m_buffer.Fill();
  int begin = 0;
  for (;;) {
    int end = begin;
    while (end < fill && !IsLineEnd(buffer[end])) ++end;
    if (end >= fill) break;  // the rest waits for its line end
    const char terminator = buffer[end];
    // Any line shows the sensor is talking: restart the no-line timer and,
    // for a VX300 in single-sensor mode, the no-sentence timers as well
    // (otherwise its readings would be cleared every 3 s).
    m_noLine = 0;
    // Both sentence counters restart for a line of any content, even one that is rejected below.
    m_noSentence = 0;
    m_longNoSentence = 0;
    // The line is split in a copy of its own, so the receive buffer stays as it was.
    std::string line(buffer + begin, static_cast<size_t>(end - begin));
    char* fields[10] = {};
    const unsigned count = SplitDelimitedFields(line.data(), ',', fields, 10);
    // A line whose readings are not numbers is no reading.
    const double first = count >= 5 ? ParseAsciiNumber(fields[3]) : kNoReading;
    const double second = count >= 5 ? ParseAsciiNumber(fields[4]) : kNoReading;
    // The first field must be above 0 and there must be five fields. "1,2,3,0.55,1.8" gives 0.55
    // and 1.8, while "0,1,2,0.9,0.9" leaves the old readings in place.
    if (count >= 5 && ParseAsciiNumber(fields[0]) > 0.0 && std::isfinite(first) && std::isfinite(second)) {
      m_readings.mode = 9;
      m_readings.indexCode = m_rawIndexCode;
      // Both slots of a pair get the same number, as a plain line has one reading for each index.
      m_readings.values[0] = m_readings.values[1] = first;
      m_readings.values[2] = m_readings.values[3] = second;
      SendReadings(false);
    }
    begin = end + 1;
    // Two different line-end bytes count as one end, and two equal ones as two lines. An LF that
    // comes with a later read makes an empty line, which restarts the timers but brings no
    // reading.
    if (begin < fill && IsLineEnd(buffer[begin]) && buffer[begin] != terminator) ++begin;
    m_commState = kCropSensorFlowing;
  }
  // Consumes the finished lines in one go; a partial line stays at the front of the buffer.
  m_buffer.Consume(begin);
}

// Fields count from 1, so in "$PVDX,P1,V1,0.61,0.5,4.1,0.2" field 2 is the keyword, field 3 the
// index code and fields 4 to 7 the values. The loop looks for the first keyword it knows, and that
// branch reads the fields after it.
void CVerdaluxDriver::ParseSentence(const char* sentence) {
  CLineTokenizer tokens(',');
  const int n = tokens.Split(sentence);
  // Two fields are a bare keyword such as "$PVDX,R0"; it restarts no timer and sends nothing on
  // the bus.
  if (n == 2) return;
  auto field = [&](int i) { return tokens.GetField(i); };
  // Set by the branches whose content proves that the system is delivering. Replies to R1 and R2
  // leave it false, so a system that sends nothing else still times out.
  bool data = false;
  for (int k = 1; k <= n - 1; ++k) {
    const char* f = field(k);
    if (IsKeyword(f, "R0")) continue;
    if (IsKeyword(f, "R1")) {
      const char* const counts[4] = {field(3), field(4), field(5), field(6)};
      ParseErrorCounts(counts, 4);
      break;
    }
    if (IsKeyword(f, "R2")) {
      // A list replaces the previous one completely, so sensors that no longer answer disappear.
      m_leftSensors.RemoveAll();
      m_rightSensors.RemoveAll();
      LONG id = INT_MIN;
      LONG value = INT_MIN;
      int pairs = 0;
      int i = k + 2;
      bool right = false;
      // Pairs of id and error value belong to the left boom until "BR", then to the right.
      // "$PVDX,R2,x,1,0,2,0,3,-4,BR,7,0,8,0" gives 1, 2 and 3 on the left, 7 and 8 on the right,
      // and five pairs.
      while (i <= n) {
        if (!right && std::strcmp(field(i), "BR") == 0) {
          right = true;
          ++i;
          continue;
        }
        tokens.ScanFieldLong(i, id);
        tokens.ScanFieldLong(i + 1, value);
        CSensorReading reading;
        reading.sensorId = static_cast<int>(id);
        reading.errorValue = static_cast<double>(value);
        (right ? m_rightSensors : m_leftSensors).Add(reading);
        ++pairs;
        i += 2;
      }
      // Sensor values are registered when a list ends the wait; later lists update the trees but
      // register nothing.
      if (m_commState == kCropSensorWaitingInfo) {
        RegisterSensorValues();
        m_commState = kCropSensorFlowing;
      }
      m_status.respondingSensors = pairs;
      m_readings.left = m_leftSensors;
      m_readings.right = m_rightSensors;
      break;
    }
    if (IsKeyword(f, "R5") || IsKeyword(f, "R6") || IsKeyword(f, "R7")) {
      CString text;
      tokens.GetFieldString(k + 1, text);
      CString& target = f[1] == '5' ? m_status.identification
                        : f[1] == '6' ? m_status.hardwareRevision
                                      : m_status.softwareVersion;
      target = text;
      data = true;
      continue;
    }
    const bool averaged = IsKeyword(f, "P1") || IsKeyword(f, "P2") || IsKeyword(f, "P3") || IsKeyword(f, "P4");
    if (averaged) {
      // An averaged sentence with any other number of fields is ignored, so the previous readings
      // remain.
      if (n != 7) continue;
      m_readings.mode = m_status.mode = f[1] - '0';
      m_readings.indexCode = m_status.indexCode = IntAfter(field(3), 1);
      for (int v = 0; v < 4; ++v) tokens.ScanFieldDouble(4 + v, m_readings.values[v]);
      // While the sensor list is still awaited, data alone must not end the wait, or the
      // per-sensor values would not be registered.
      if (m_commState != kCropSensorWaitingInfo) m_commState = kCropSensorFlowing;
      data = true;
      break;
    }
    const bool discrete = IsKeyword(f, "P5");
    if (discrete || IsKeyword(f, "P6")) {
      const int code = IntAfter(field(3), 1);
      m_readings.mode = m_status.mode = discrete ? 5 : 6;
      m_readings.indexCode = m_status.indexCode = code;
      for (CSensorReadingTree* list : {&m_leftSensors, &m_rightSensors}) {
        CSensorReadingTree::Iterator it;
        for (it.First(*list); it.Current(); it.Next()) {
          CSensorReading& r = it.value();
          // Zeroed before the copy below, so a sensor missing from this sentence shows 0 and not
          // its last reading. The loop further down fills the copies in m_readings, not these
          // lists.
          if (discrete) r.values[kReadingNdvi] = r.values[kReadingSecondIndex] = 0.0;
          else r.values[kReadingRed] = r.values[kReadingNir] = 0.0;
        }
      }
      m_readings.left = m_leftSensors;
      m_readings.right = m_rightSensors;
      double sum = 0.0;
      int counted = 0;
      LONG id = 0;
      double a = 0.0, b = 0.0;
      // P5 carries pairs of id and value, P6 triples of id, red and near-infrared. The loop
      // condition leaves out an incomplete group at the end.
      const int step = discrete ? 2 : 3;
      for (int i = k + 2; i + step - 1 <= n; i += step) {
        tokens.ScanFieldLong(i, id);
        tokens.ScanFieldDouble(i + 1, a);
        if (!discrete) tokens.ScanFieldDouble(i + 2, b);
        // The right boom is searched first, so an id present on both booms updates the right one.
        CSensorReading* r = m_readings.right.Find(static_cast<int>(id));
        if (!r) r = m_readings.left.Find(static_cast<int>(id));
        if (discrete) {
          if (r) {
            r->values[kReadingNdvi] = code == 1 ? a : 0.0;
            r->values[kReadingSecondIndex] = code == 1 ? 0.0 : a;
          }
          // Values at or beyond the limits are stored for their sensor but not averaged: 0.6,
          // -0.999, 50.0 and 0.8 average to 0.7. The lower limit also keeps avg + 1 above 0 in the
          // divisions below. An id that is not in the lists still counts here, unlike in P6.
          if (a > -0.999 && a < 50.0) {
            sum += a;
            ++counted;
          }
        } else if (r) {
          r->values[kReadingRed] = a;
          r->values[kReadingNir] = b;
          r->values[kReadingNdvi] = ComputeNdvi(a, b);
          r->values[kReadingSecondIndex] = 0.0;
          sum += r->values[kReadingNdvi];
          // A sensor at 0 is not counted, so it does not pull the average down: 0.1/0.3 and 0/0
          // average to 0.5.
          if (r->values[kReadingNdvi] > 0.0) ++counted;
        }
      }
      // With nothing to average, the previous averages stay.
      if (counted > 0) {
        const double avg = sum / counted;
        if (!discrete || code == 1) {
          m_readings.values[0] = avg;
        } else {
          m_readings.values[2] = avg;
          // Derives NDVI from the averaged ratio, so slot 0 is filled for these indexes too. Code
          // 4 with an average of 3 gives 2 / 4 = 0.5; code 5 with 0.5 gives 0.5 / 1.5 = 1/3.
          if (code == 4) m_readings.values[0] = (avg - 1.0) / (avg + 1.0);
          else if (code == 5) m_readings.values[0] = (1.0 - avg) / (avg + 1.0);
        }
      }
      if (m_commState != kCropSensorWaitingInfo) m_commState = kCropSensorFlowing;
      data = true;
      break;
    }
  }
  if (data) {
    // Data restarts the silence counters that OnPoll uses to clear the readings and reopen the
    // port.
    m_noSentence = 0;
    m_longNoSentence = 0;
    SendReadings(false);
  }
  SendStatus(false);
}

void CVerdaluxDriver::ParseErrorCounts(const char* const* fields, int) {
  // The fields arrive in the order LR, RR, LE, RE: responding sensors left and right, then errors
  // left and right.
  const int leftResponding = IntAfter(fields[0], 2);
  const int rightResponding = IntAfter(fields[1], 2);
  const int leftErrors = IntAfter(fields[2], 2);
  const int rightErrors = IntAfter(fields[3], 2);
  // Sums in 64 bits: the counts are whatever numbers the sentence carries.
  const bool rightDead = std::int64_t{rightResponding} + rightErrors == 0 && m_rightQty > 0;
  // A boom is dead when it reports neither responding sensors nor errors although the setup
  // expects some. A quantity of 0 switches off this test and the "All" test for that boom.
  const bool leftDead = std::int64_t{leftResponding} + leftErrors == 0 && m_leftQty > 0;
  const bool rightAll = rightErrors == m_rightQty && m_rightQty > 0;
  const bool leftAll = leftErrors == m_leftQty && m_leftQty > 0;
  CString message;
  // One message at most, the gravest first: a dead boom hides sensor errors on the other side, so
  // LR0, RR2, LE0, RE1 reports just the left boom. The cases for both sides must precede those for
  // one.
  if (rightDead && leftDead) message = TranslateText(u"#10054352:Boom Error: Both booms");
  else if (rightDead) message = TranslateText(u"#10054353:Boom Error: Right boom");
  else if (leftDead) message = TranslateText(u"#10054354:Boom Error: Left boom");
  else if (rightAll && leftAll) message = TranslateText(u"#10054355:Sensor Errors: LF:All RF:All");
  else if (rightAll) message.Format(TranslateText(u"#10054356:Sensor Errors: LF:%d RF:All"), leftErrors);
  else if (leftAll) message.Format(TranslateText(u"#10054357:Sensor Errors: LF:All RF:%d"), rightErrors);
  else if (leftErrors > 0 || rightErrors > 0)
    message.Format(TranslateText(u"#10054358:Sensor Errors: LF:%d RT:%d"), leftErrors, rightErrors);
  if (!message.IsEmpty()) ShowMapMessage(message.GetString());
  // The 64-bit sum is limited to the int range before the cast: two counts of 2147483647 give
  // 2147483647.
  m_status.respondingSensors = static_cast<int>(std::clamp<std::int64_t>(
      std::int64_t{leftResponding} + rightResponding, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}
