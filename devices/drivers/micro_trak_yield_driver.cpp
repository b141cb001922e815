/*
 * Turns the monitor's serial bytes into yield readings and a growing data file. OnReceive collects
 * bytes in m_buffer, copies type-1 and type-2 frames to the file unchanged and hands each complete
 * data frame to ProcessDataFrame, which works from the increments since the previous one. That
 * method publishes the readings, then rewrites the frame in place as the file record, so its
 * counters must be read first. Update publishes the last readings once more and resets them. The
 * file functions keep one rule: the three size words in the header equal the file's length after
 * each append.
 */
#include "devices/drivers/micro_trak_yield_driver.h"

#include <cmath>
#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "devices/drivers/driver_text.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/translate.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace microtrak {

namespace {

// Low byte first, as the header words need; the record fields use the high-byte-first Put32
// further down.
void Put32Le(BYTE* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
std::uint32_t Get32Le(const BYTE* p) {
  return p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

}  // namespace

// Both file walkers advance by this length, so they must stop on 0 or they would loop forever.
size_t FrameLength(int type) {
  return type == 0 ? kDataFrameLength : type == 1 ? kType1Length : type == 2 ? kType2Length : 0;
}

// Steps from frame to frame and stops at the first wrong marker, unknown type or cut frame. A file
// of 256 + 57 + 30 bytes, the last 30 a cut data frame, gives 313.
size_t WholeFramesEnd(const std::string& bytes) {
  size_t at = kHeaderSize;
  while (at + 3 <= bytes.size() && BYTE(bytes[at]) == 0x55 && BYTE(bytes[at + 1]) == 0xAA) {
    const size_t length = FrameLength(BYTE(bytes[at + 2]));
    if (length == 0 || bytes.size() - at < length) break;
    at += length;
  }
  // A file shorter than the header would otherwise report an end beyond its own length.
  return std::min(at, bytes.size());
}

void BuildHeader(BYTE (&h)[kHeaderSize]) {
  std::memset(h, 0, sizeof h);
  h[0] = 0x67;
  h[1] = 0x01;
  const BYTE version[4] = {0x8E, 0x07, 0x02, 0x00};
  std::memcpy(h + 4, version, 4);
  Put32Le(h + 8, 226);
  Put32Le(h + 12, 256);
  Put32Le(h + 16, 256);
  Put32Le(h + 20, 6);
  Put32Le(h + 24, 15728640);
  for (int i = 0; i < 9; ++i) Put32Le(h + 28 + 4 * i, 256);
  // A new file is only its header, so the size words start at 256; ReadDataFile compares them with
  // the real length.
  for (int i = 0; i < 3; ++i) Put32Le(h + 64 + 4 * i, kHeaderSize);
  h[140] = 0x01;
  h[141] = 0x21;
  // The 14 bytes are 13 characters and the closing zero, and ReadDataFile compares all 14.
  std::memcpy(h + 142, "Grain-Trac SM", 14);
  std::memcpy(h + 158, "Micro-Trac Systems, Inc", 24);
}

// Header and frames are filled while the checks run, so after a false return the contents of
// `file` may be partial and must not be used.
bool ReadDataFile(const CString& path, DataFile& file, std::string* error) {
  auto fail = [&](const char* why) {
    if (error) *error = why;
    return false;
  };
  std::string bytes;
  if (!platform::ReadWholeFile(path, bytes)) return fail("cannot open");
  if (bytes.size() < kHeaderSize) return fail("no header");
  std::memcpy(file.header, bytes.data(), kHeaderSize);
  if (file.header[0] != 0x67 || file.header[1] != 0x01 ||
      std::memcmp(file.header + 142, "Grain-Trac SM", 14) != 0)
    return fail("not a Micro-Trak data file");
  for (int i = 0; i < 3; ++i)
    if (Get32Le(file.header + 64 + 4 * i) != bytes.size()) return fail("size word disagrees with the file");
  file.frames.clear();
  for (size_t at = kHeaderSize; at < bytes.size();) {
    // The length test comes first so that the marker and type bytes are not read past the end.
    if (bytes.size() - at < 3 || BYTE(bytes[at]) != 0x55 || BYTE(bytes[at + 1]) != 0xAA) return fail("no frame");
    const int type = BYTE(bytes[at + 2]);
    const size_t length = FrameLength(type);
    if (length == 0) return fail("unknown frame type");
    if (bytes.size() - at < length) return fail("frame cut short");
    file.frames.push_back(bytes.substr(at, length));
    at += length;
  }
  return true;
}

}  // namespace microtrak

namespace {

using namespace microtrak;

float FloatLe(const BYTE* p) {
  // Building the bits by shifts keeps the result independent of the host's byte order, and memcpy
  // avoids an unaligned or aliased read.
  const std::uint32_t bits = p[0] | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

void Put32(BYTE* p, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<BYTE>(v >> 24);
  p[1] = static_cast<BYTE>(v >> 16);
  p[2] = static_cast<BYTE>(v >> 8);
  p[3] = static_cast<BYTE>(v);
}

void Put16(BYTE* p, std::int64_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<BYTE>(v >> 8);
  p[1] = static_cast<BYTE>(v);
}

// The file's integers: add 0.5 and truncate toward zero, within 32 bits.
std::int64_t Integer(double value) {
  const double v = value + 0.5;
  // The negated comparison also catches a value that is not a number, which becomes 0. The upper
  // limit is the unsigned one because Put32 stores just the 32-bit pattern.
  if (!(v > -2147483648.0)) return v != v ? 0 : INT32_MIN;
  if (v >= 4294967295.0) return 4294967295LL;
  return static_cast<std::int64_t>(v);
}

// A value truncated toward zero into the range of the field, so that no
// value (no altitude given, noise, not a number) leaves it undefined.
std::int64_t Truncated(double value, double least, double most) {
  // Infinity gives 0 as well, not the nearest limit; only finite values are clamped.
  if (!std::isfinite(value)) return 0;
  return static_cast<std::int64_t>(std::trunc(std::clamp(value, least, most)));
}

// Whole degrees × 1,000,000 + minutes × 10,000.
std::int64_t DegreesMinutes(double degrees) {
  // 45.5 gives 45,000,000 + 30 × 10,000 = 45,300,000. Both parts keep the sign, so western and
  // southern positions come out negative.
  const double whole = std::trunc(degrees);
  return Integer(whole * 1000000.0 + (degrees - whole) * 60.0 * 10000.0);
}

}  // namespace

CMicroTrakYieldDriver::CMicroTrakYieldDriver() {
  RegisterNumber(CString(TranslateText(u"#10054524:Yield")), -1.0, CString(u"YIELD"));
  RegisterNumber(CString(TranslateText(u"#10054525:Moisture")), -1.0, CString(u"MOISTURE"));
  SetLogValueName(CString(TranslateText(u"#10054524:Yield")));
}

CMicroTrakYieldDriver::~CMicroTrakYieldDriver() {
  if (m_dataFile) std::fclose(m_dataFile);
  if (m_rawLog) std::fclose(m_rawLog);
}

bool CMicroTrakYieldDriver::LoadSettings(int setupNumber) {
  m_setupNumber = setupNumber;
  int weight = 56000, shrink = 14000, raw = 0;
  ScanSettingInt(ReadSetting(setupNumber, u"CropWeight", u"56000"), weight);
  ScanSettingInt(ReadSetting(setupNumber, u"ShrinkPercent", u"14000"), shrink);
  ScanSettingInt(ReadSetting(setupNumber, u"RawOutput", u"0"), raw);
  // The settings are integers in thousandths: 56000 becomes 56.0, and 14000, meaning 14.000
  // percent, becomes the fraction 0.14.
  m_cropWeight = weight * 0.001;
  m_shrink = shrink * 0.00001;
  m_rawOutput = raw == 1;
  return true;
}

bool CMicroTrakYieldDriver::Open(CWnd*) {
  CSerialPort::Open(m_setup.controllerPort, 9600, u'N', 8, 1, 1024, 128, FlowNone);
  // Frames are 57, 23 or 21 bytes long, so no single count marks a whole frame; OnReceive puts the
  // pieces together.
  if (IsOpen()) SetReadThreshold(1);
  return IsOpen();
}

// Files already open are kept on a repeated call. The result speaks for the data file only, so a
// raw log that cannot be opened does not make it false.
bool CMicroTrakYieldDriver::OpenRawLog(const CString& layerBaseName) {
  if (!m_dataFile) {
    m_dataFile = OpenUpdateFile(layerBaseName + u".dat");
    if (m_dataFile) {
      std::fseek(m_dataFile, 0, SEEK_END);
      if (std::ftell(m_dataFile) == 0) {
        BYTE header[kHeaderSize];
        BuildHeader(header);
        std::fwrite(header, 1, sizeof header, m_dataFile);
        std::fflush(m_dataFile);
      } else {
        RepairDataFile();
      }
    }
  }
  if (m_rawOutput && !m_rawLog) m_rawLog = OpenAppendFile(layerBaseName + u".dbg");
  return m_dataFile != nullptr;
}

void CMicroTrakYieldDriver::AppendRecord(const BYTE* frame, int length) {
  if (!m_dataFile) return;
  // C requires a positioning call between reading and writing on the same stream, and
  // RepairDataFile can return straight after its read.
  std::fseek(m_dataFile, 0, SEEK_END);
  std::fwrite(frame, 1, static_cast<size_t>(length), m_dataFile);
  WriteSizeWords(std::ftell(m_dataFile));
}

void CMicroTrakYieldDriver::WriteSizeWords(long size) {
  BYTE words[12];
  // The index modulo 4 repeats the same little-endian word three times: 313 is written as 39 01 00
  // 00 in each.
  for (int i = 0; i < 12; ++i) words[i] = static_cast<BYTE>(static_cast<std::uint32_t>(size) >> (8 * (i % 4)));
  std::fseek(m_dataFile, 64, SEEK_SET);
  std::fwrite(words, 1, sizeof words, m_dataFile);
  std::fseek(m_dataFile, 0, SEEK_END);
  std::fflush(m_dataFile);
}

// A record is appended before the header's size words follow it, so a power
// cut can leave a file that ends in a cut frame or whose size words lag its
// records. The whole frames stay, the rest goes and the size words follow.
void CMicroTrakYieldDriver::RepairDataFile() {
  std::string bytes;
  std::fseek(m_dataFile, 0, SEEK_END);
  // ftell returns -1 on failure, which max turns into an empty string.
  bytes.resize(static_cast<size_t>(std::max(0L, std::ftell(m_dataFile))));
  std::rewind(m_dataFile);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), m_dataFile));
  if (bytes.size() < static_cast<size_t>(kHeaderSize) || BYTE(bytes[0]) != 0x67 || BYTE(bytes[1]) != 0x01) return;
  const size_t end = microtrak::WholeFramesEnd(bytes);
  // The cut comes before the size words, so they are not changed if it fails. The stream position
  // may then lie past the new end, but WriteSizeWords seeks before it writes.
  if (end < bytes.size() && ftruncate(fileno(m_dataFile), static_cast<off_t>(end)) != 0) return;
  WriteSizeWords(static_cast<long>(end));
}

void CMicroTrakYieldDriver::OnReceive() {
  // The fill before the read marks where the new bytes begin, so bytes kept from an earlier call
  // are not logged twice.
  const int before = m_buffer.Fill();
  const int n = m_buffer.ReadFrom(*this);
  AppendToFile(m_rawLog, m_buffer.Data() + before, n);
  while (m_buffer.Fill() > 0) {
    // The type-1 and type-2 frames before the data frame go to the file as
    // they come, each once; the first data frame ends the scan.
    int data = -1;
    int pending = -1;  // the first frame the read has cut: it waits for the rest
    const BYTE* b = m_buffer.Data();
    for (int at = 0; at < m_buffer.Fill() && data < 0; ++at) {
      const int left = m_buffer.Fill() - at;
      // A lone 0x55 as the last byte is kept as a possible frame start, since its 0xAA may come
      // with the next read.
      if (b[at] != 0x55 || (left >= 2 && b[at + 1] != 0xAA)) continue;
      if (left < 3) {
        if (pending < 0) pending = at;
        break;
      }
      const int type = b[at + 2];
      const int length = type == 0 ? kDataFrameLength : type == 1 ? kType1Length : type == 2 ? kType2Length : 0;
      // The type alone ends the scan, even if the frame is still incomplete; its length is checked
      // after the bytes in front of it, a pending frame included, have been dropped.
      if (type == 0) {
        data = at;
      } else if (length > 0 && left < length) {
        if (pending < 0) pending = at;
      } else if (length > 0 && pending < 0) {
        // A whole frame behind a pending one is left in the buffer, because consuming up to its
        // end would discard the pending start.
        AppendRecord(b + at, length);
        m_buffer.Consume(at + length);
        // The loop's increment brings this back to 0, the new front. The pointer b is not fetched
        // again, so Consume must leave the remaining bytes at the same address.
        at = -1;
      }
    }
    if (data < 0) {
      // Bytes of no frame go.
      m_buffer.Consume(pending < 0 ? m_buffer.Fill() : pending);
      break;
    }
    m_buffer.Consume(data);
    // The incomplete frame now stands at the front of the buffer and is found again at index 0 on
    // the next read.
    if (m_buffer.Fill() < kDataFrameLength) break;
    ProcessDataFrame(m_buffer.Data());
    m_buffer.Consume(kDataFrameLength);
  }
}

void CMicroTrakYieldDriver::ProcessDataFrame(BYTE* frame) {
  m_replyState = 0;
  const double mass = FloatLe(frame + 37);
  const double water = FloatLe(frame + 41);
  double area = FloatLe(frame + 45);
  const int units = frame[51];
  // The width is in millimetres, high byte first, unlike the little-endian floats: 02 FA is 762,
  // or 0.762 m.
  const double unitWidth = ((frame[52] << 8) | frame[53]) * 0.001;

  // Without an area counter the area grows by distance times working width: 10 m with 8 units of
  // 0.762 m adds 60.96 m². The first such frame only sets the point, as (0, 0) means none yet.
  if (area <= 0.0) {
    const MapPoint here = m_fix.m_mapPos;
    if (m_previousPoint.X != 0 && m_previousPoint.Y != 0) {
      const double distance = GetMapProjection()->Distance(m_previousPoint, here, false);
      area = static_cast<float>(m_previousArea + distance * units * unitWidth);
    }
    m_previousPoint = here;
  }
  // The previous values start at 0, so the first frame counts in full. A counter that falls back
  // gives readings of 0, and the next frame counts from the lower value.
  const double dMass = mass - m_previousMass;
  const double dWater = water - m_previousWater;
  const double dArea = area - m_previousArea;
  m_previousMass = mass;
  m_previousWater = water;
  m_previousArea = area;

  const bool metric = IsMetric();
  const double swathUnit = metric ? unitWidth : unitWidth * 3.280839895;
  if (dArea > 0.0 && dMass > 0.0) {
    // Metric example: 500 of mass on 1000 m² is 500 / (1000 × 0.0001 × 100) = 50.
    m_wetYield = metric ? dMass / (dArea * 0.0001 * 100.0)
                        : (2.204622622 / m_cropWeight) * dMass / (dArea * 0.00024710538 * 100.0);
    m_moistureFraction = dWater / dMass;
  } else {
    m_wetYield = 0.0;
    m_moistureFraction = 0.0;
  }
  m_dryYield = DryYield(m_wetYield, m_moistureFraction, m_shrink);

  const CString yieldName(TranslateText(u"#10054524:Yield"));
  const CString moistureName(TranslateText(u"#10054525:Moisture"));
  const CString swathName = MakeValueName(kSwathWidthValue);
  SetNumber(yieldName, m_wetYield);
  SetNumber(moistureName, m_moistureFraction * 100.0);
  SetNumber(swathName, units * swathUnit);
  m_yield = GetNumber(yieldName);
  m_moisture = GetNumber(moistureName);
  m_swathWidth = GetNumber(swathName);

  // The record: the frame with the position where the crop was cut.
  const CGpsFix& fix = m_fix;
  Put32(frame + 6, DegreesMinutes(fix.m_latitude));
  Put32(frame + 10, DegreesMinutes(fix.m_longitude));
  Put32(frame + 14, Truncated(fix.m_altitude, -2147483648.0, 2147483647.0));
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Day in the low 5 bits, month in the next 4, years since 1990 above: 15 March 2024 is 34 × 512
  // + 3 × 32 + 15 = 17519.
  Put16(frame + 18, ((now.wYear - 1990) << 9) | (now.wMonth << 5) | now.wDay);
  Put32(frame + 20, Truncated(fix.m_fixTime, 0.0, 4294967295.0));
  Put32(frame + 24, Integer(fix.m_speedUsed * 10.0));
  Put16(frame + 28, Integer(fix.m_headingUsed * 10.0));
  std::memset(frame + 30, 0, 6);
  frame[36] = fix.m_quality == 2 ? 0x81 : fix.m_quality == 1 ? 0x80 : 0x00;
  // These integers overwrite the floats at the same offsets, so the frame cannot be evaluated a
  // second time.
  Put32(frame + 37, Integer(mass));
  Put32(frame + 41, Integer(water));
  Put32(frame + 45, Integer(area));
  AppendRecord(frame, kDataFrameLength);
}

int CMicroTrakYieldDriver::Update(bool stopped) {
  CDeviceDriver::Update(stopped);
  SetNumber(CString(TranslateText(u"#10054524:Yield")), m_yield);
  SetNumber(CString(TranslateText(u"#10054525:Moisture")), m_moisture);
  SetNumber(MakeValueName(kSwathWidthValue), m_swathWidth);
  // The readings last for one update; unless a new data frame arrives, the next one publishes -1.
  m_yield = m_moisture = m_swathWidth = -1.0;
  m_replyState = 1;
  return 0;
}

int CMicroTrakYieldDriver::GetStatus() {
  return m_replyState != 0 || !m_statusText.IsEmpty() ? kDeviceWaiting : kDeviceOk;
}
