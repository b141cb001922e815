/*
 * Meter bytes arrive through OnReceive, are collected in m_buffer, and ParseInput cuts out one
 * reading and hands it to PublishLine or PublishFrame, which store it as named values.
 * LoadSettings must run before Open, because the model it reads selects the registered values, the
 * baud rate and the parser's framing. Nothing is sent to the meter; Update only refreshes the
 * swath width.
 */
#include "devices/drivers/em38_driver.h"

#include "foundation/text/translate.h"

namespace {

constexpr const char16_t* kFlagsValue = u"#10054523:Flags";

struct ValueDef {
  const char16_t* name;
  const char16_t* column;
};
constexpr ValueDef kEm38Values[] = {{u"Dipole 1", u"DIPOLE1"}, {u"Dipole 2", u"DIPOLE2"}};
constexpr ValueDef kMk2Values[] = {
    {u"Conductivity 0.5m", u"CONDUCT_05"}, {u"In-Phase 0.5m", u"INPHASE_05"}, {u"Conductivity 1.0m", u"CONDUCT_1"},
    {u"In-Phase 1.0m", u"INPHASE_1"},      {u"Temperature 0.5m", u"TEMP_05"}, {u"Temperature 1.0m", u"TEMP_1"}};

CString Name(const char16_t* name) { return CString(TranslateText(name)); }

// "T", flags, sign and four digits before the line end; the second reading
// adds a sign and four digits.
constexpr int kMinLine = 8;
constexpr int kMinLineOfTwo = 13;

bool IsLineEnd(BYTE b) { return b == '\r' || b == '\n'; }
bool IsMk2Start(BYTE b) { return b == 'T' || b == 't' || b == '2'; }

bool IsFourDigits(const BYTE* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < '0' || p[i] > '9') return false;
  return true;
}
int FourDigits(const BYTE* p) { return (p[0] - '0') * 1000 + (p[1] - '0') * 100 + (p[2] - '0') * 10 + (p[3] - '0'); }
// Linear scaling with 0x8000 as zero: 0x8100 is 33024, which gives 161.25 - 160 = 1.25, times 8 =
// 10. The in-phase words use it too.
double Conductivity(int word) { return (word * 0.0048828125 - 160.0) * 8.0; }
// Maps the full word range onto -50 to 450: 0 gives -50 and 65535 gives 450.
double Temperature(int word) { return word * 0.007629510948348211 - 50.0; }

}  // namespace

bool CEm38Driver::LoadSettings(int setupNumber) {
  m_mk2 = ReadSetting(setupNumber, u"Model", u"EM38").CompareNoCase(u"EM38_MK2") == 0;
  // The table is emptied first so that values of the other model do not remain after a change of
  // setup.
  m_values.RemoveAll();
  if (m_mk2) {
    for (const ValueDef& v : kMk2Values) RegisterNumber(Name(v.name), -1.0, CString(v.column));
  } else {
    for (const ValueDef& v : kEm38Values) RegisterNumber(Name(v.name), -1.0, CString(v.column));
  }
  RegisterNumber(MakeValueName(kSwathWidthValue), -1.0, CString(u"SWATH_WIDTH"));
  RegisterNumber(Name(kFlagsValue), 0.0, CString(u"FLAGS"));
  SetLogValueName(Name(m_mk2 ? u"Conductivity 1.0m" : u"Dipole 1"));
  return true;
}

bool CEm38Driver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, m_mk2 ? 19200 : 9600, u'N', 8, 1, 1024, 128, FlowNone);
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

int CEm38Driver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  SetNumber(MakeValueName(kSwathWidthValue), m_setup.swathWidth);
  return 1;
}

void CEm38Driver::OnReceive() {
  m_buffer.ReadFrom(*this);
  ParseInput();
}

// Publishes at most one reading per call. A rejected reading is still consumed, so the previously
// published values stay in place.
void CEm38Driver::ParseInput() {
  const BYTE* data = m_buffer.Data();
  const int fill = m_buffer.Fill();
  int start = -1;
  for (int i = 0; i < fill && start < 0; ++i)
    if (m_mk2 ? IsMk2Start(data[i]) : data[i] == 'T') start = i;
  if (start < 0) {
    m_buffer.Clear();
    return;
  }
  // The end: a line end, or the two 0xFF bytes that close a frame (the
  // frame's data words may hold 0xFF bytes too, so not before its end).
  auto isEnd = [&](int i) { return m_mk2 ? data[i] == 0xFF && data[i - 1] == 0xFF : IsLineEnd(data[i]); };
  // Earliest index that may count as an end. For a frame starting at 0 this is 15, its last byte,
  // which also keeps the look back at data[i - 1] inside the frame.
  const int first = m_mk2 ? start + kFrameSize - 1 : start + 1;
  int end = -1;
  for (int i = first; i < fill && end < 0; ++i)
    if (isEnd(i)) end = i;
  if (end < 0) {
    // Only the noise before the start byte goes; the partial reading stays and is completed by
    // later reads.
    m_buffer.Consume(start);
    // A reading that fills the buffer without an end would leave the driver
    // deaf: it goes, up to the next start byte.
    if (m_buffer.IsFull()) {
      if (m_mk2) m_buffer.DropToNextStart({'T', 't', '2'});
      else m_buffer.DropToNextStart('T');
    }
    return;
  }
  if (m_mk2) {
    // If the closing pair turns up later than the sixteenth byte, the bytes are not an aligned
    // frame and are dropped unpublished.
    if (end - start + 1 == kFrameSize) PublishFrame(data + start);
  } else if (end - start + 1 >= kMinLine) {
    PublishLine(data + start, end - start + 1);
  }
  // Older complete readings are skipped: everything through the last end goes.
  int last = end;
  for (int i = end + 1; i < fill; ++i)
    if (i >= first && isEnd(i)) last = i;
  // Bytes after the last end stay, as they may begin the next reading.
  m_buffer.Consume(last + 1);
}

// Expects at least kMinLine bytes, which ParseInput checks, so the digits at 3 to 6 can be read
// without a further length test.
void CEm38Driver::PublishLine(const BYTE* line, int length) {
  // A reading garbled on the line is not published.
  if (!IsFourDigits(line + 3)) return;
  const int flags = line[1];
  // Bit 2 and bit 0 of the flags choose the scale, and bit 4 divides it by 8. Flags 0x30 give
  // -0.00288 / 8 = -0.00036, so +0123 is published as -0.04428.
  double factor = (flags & 4) ? ((flags & 1) ? -1.0 : -0.1) : ((flags & 1) ? -0.0288 : -0.00288);
  if (flags & 16) factor /= 8.0;
  double reading1 = FourDigits(line + 3);
  if (line[2] == '-') reading1 = -reading1;
  double reading2 = 0.0;
  // The length is tested first, so bytes 7 to 11 are read only when present. A missing or garbled
  // second reading is published as 0 and does not reject the first.
  if (length >= kMinLineOfTwo && (line[7] == '+' || line[7] == '-') && IsFourDigits(line + 8)) {
    reading2 = FourDigits(line + 8);
    if (line[7] == '-') reading2 = -reading2;
  }
  SetNumber(Name(u"Dipole 1"), reading1 * factor);
  SetNumber(Name(u"Dipole 2"), reading2 * factor);
  CString text;
  text.Format(u"%d", flags);
  m_values.SetValue(Name(kFlagsValue), text);
}

void CEm38Driver::PublishFrame(const BYTE* frame) {
  int w[6];
  // Words are high byte first from offset 2, so w[0] is bytes 2 and 3 and w[5] is bytes 12 and 13.
  for (int i = 0; i < 6; ++i) w[i] = (frame[2 + 2 * i] << 8) | frame[3 + 2 * i];
  // A lower-case start byte marks the 0.5 m values as invalid; they are published as 0 instead of
  // keeping older readings.
  const bool shallowValid = frame[0] != 't';
  SetNumber(Name(u"Conductivity 0.5m"), shallowValid ? Conductivity(w[0]) : 0.0);
  SetNumber(Name(u"In-Phase 0.5m"), shallowValid ? Conductivity(w[1]) : 0.0);
  SetNumber(Name(u"Conductivity 1.0m"), Conductivity(w[2]));
  SetNumber(Name(u"In-Phase 1.0m"), Conductivity(w[3]));
  SetNumber(Name(u"Temperature 0.5m"), shallowValid ? Temperature(w[4]) : 0.0);
  SetNumber(Name(u"Temperature 1.0m"), Temperature(w[5]));
  CString text;
  text.Format(u"%d", frame[1]);
  m_values.SetValue(Name(kFlagsValue), text);
}
