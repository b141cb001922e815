/*
 * Converts a map layer to and from a line-based text log. Read takes the version from the tag
 * line, then walks the sections line by line: ParseRecord fills one reused GplRecord, which
 * becomes a vertex, while its sample id goes to the attribute table and its channel values to the
 * channel table. Vertices refer to both tables by row numbers that start at 1. Save goes the other
 * way, from WriteObject through WriteVertex and FormatRecord to WriteLine, into a file that takes
 * its place only on Commit. Sections must come before the points section, because Read recognises
 * copies of marked vertices by what it has already seen.
 */
#include "mapdoc/logs/gpl_file.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/decimal.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/line_tokenizer.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/draw/map_vertex.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/objects/map_object.h"
#include "platform/files.h"
#include "platform/ui/controls.h"
#include "platform/window.h"
#include "positioning/gps/gps_neighbours.h"

namespace {

constexpr const char16_t* kSampleIdField = u"__SAMPLEID";
constexpr int kSampleIdLength = 40;
constexpr const char16_t* kDefaultChannelNames[3] = {u"Rate(RX)", u"Rate(Actual)", u"Swath(Actual)"};
// The order is that of GplRecord::channels: entry i is column i + 1 of a table made by Read, and
// Save looks for the same names to find the columns again.
constexpr const char* kChannelFields[3] = {"RX_RATE", "RATE", "SWATH_WIDTH"};

HWND OwnerHandle(CWnd* owner) { return owner ? owner->GetSafeHwnd() : nullptr; }

// A line shorter than the prefix does not match: compare then sees only the shorter text, so an
// empty line is never a section start.
bool StartsWith(const std::string& line, const char* prefix) { return line.compare(0, std::strlen(prefix), prefix) == 0; }

// The words must stay in step with the prefixes Read tests, or a saved section would be skipped
// when read. Null means that the type has no section of its own.
const char16_t* StartLine(int type) {
  switch (type) {
    case kObjectBoundary: return u"START BOUND";
    case kObjectPath: return u"START PATH";
    case kObjectAsApplied: return u"START VRT";
    case kObjectPoint: return u"START POINTS";
    default: return nullptr;
  }
}

const char16_t* StopLine(int type) {
  switch (type) {
    case kObjectBoundary: return u"STOP BOUND";
    case kObjectPath: return u"STOP PATH";
    case kObjectAsApplied: return u"STOP VRT";
    case kObjectPoint: return u"STOP POINTS";
    default: return nullptr;
  }
}

// Character fields of a DBF table are padded with blanks to their full width, so a stored id has
// to lose its tail before it is written. Text of blanks alone becomes empty.
CString TrimRight(CString text) {
  int n = text.GetLength();
  while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\t')) --n;
  return text.Left(n);
}

// A text field of a record line: a comma or a line break inside it would
// split the line differently when it is read back.
CString FieldText(const CString& text) {
  CString out = text;
  for (int i = 0; i < out.GetLength(); ++i)
    if (out[i] == u',' || out[i] == u'\r' || out[i] == u'\n') out.SetAt(i, u' ');
  return out;
}

// Marked vertices seen in sections: a point line with the same time and place
// is their copy in the points section.
using MarkedKey = std::pair<std::int64_t, std::int64_t>;
// Each value keeps its own 32 bits of the pair, time and markers in the first number, X and Y in
// the second, so two keys are equal only when all four values are. The unsigned casts keep a
// negative low half from spreading its sign over the high half.
MarkedKey KeyOf(std::int32_t time, MapPoint p, std::int32_t markers) {
  return {(static_cast<std::int64_t>(time) << 32) ^ static_cast<std::uint32_t>(markers),
          (static_cast<std::int64_t>(p.X) << 32) ^ static_cast<std::uint32_t>(p.Y)};
}

// The progress bar a listener of BusLayer code 2 hands out.
HWND BeginProgress() {
  // Stays null when nobody answers the message, and ReportProgress then does nothing. The range 0
  // to 100 lets callers pass plain percentages.
  HWND bar = nullptr;
  CMessageBus::Send(BusLayer, 2, &bar);
  if (bar) SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  return bar;
}

}  // namespace

CGplFile::CGplFile(CWnd* owner) : m_owner(owner) {}
CGplFile::~CGplFile() = default;

void CGplFile::ReportProgress(int percent) {
  if (m_progressBar) SendMessageW(static_cast<HWND>(m_progressBar), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
}

bool CGplFile::VersionOfTag(const char* line, std::int32_t& version) {
  // Without the prefix the caller's version is left as it was. Read sets it to 0 beforehand, so
  // such a file is parsed in the oldest record form.
  if (std::strncmp(line, "GPL", 3) != 0) return false;
  const char* rest = line + 3;
  // Two digits are taken together, so "GPL11" gives 11 and "GPL08" gives 8. Otherwise one
  // character counts by its distance from '0': "GPL9" gives 9, "GPLx" gives 120 - 48 = 72, and a
  // bare "GPL" gives -48 from its terminator. The second character is looked at only after a
  // digit, so the test never passes the end of the text.
  if (rest[0] >= '0' && rest[0] <= '9' && rest[1] >= '0' && rest[1] <= '9')
    version = (rest[0] - '0') * 10 + (rest[1] - '0');
  else
    version = static_cast<unsigned char>(rest[0]) - '0';
  // Whatever lies below 8 shares one record form and is reported as 7, including the negative
  // result of a bare "GPL".
  if (version < 8) version = 7;
  return true;
}

bool CGplFile::CheckHeader(const CString& path) {
  CRawFile file;
  if (!file.Open(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING)) return false;
  std::string line;
  // An empty file gives an empty line, which fails the test below and brings up the message like
  // any wrong tag.
  ReadLineA(file.GetHandle(), line);
  if (StartsWith(line, "GPL")) return true;
  MessageBoxW(OwnerHandle(m_owner), TranslateText(u"#10001901:File is not a standard GPL file."), path.GetString(),
              MB_OK | MB_ICONERROR);
  return false;
}

// ---- reading

bool CGplFile::ParseRecord(const char* line, GplRecord& r) {
  CLineTokenizer fields(',');
  const int count = fields.Split(line);
  if (count < 2) return false;
  char16_t text[kSampleIdLength + 1] = {};
  char16_t side[11] = {};
  LONG value = 0;
  // The scan starts from the present value and stores only on success, so a missing or unreadable
  // number keeps what the record held. Read relies on this for the values that carry on from line
  // to line.
  auto scanLong = [&](int field, std::int32_t& out) {
    value = out;
    if (fields.ScanFieldLong(field, value) == 1) out = static_cast<std::int32_t>(value);
  };
  int next = 1;
  const bool full = m_version >= 11;
  const bool middle = m_version >= 8 && m_version <= 10;
  // A line without a whole position (one cut after its latitude, or whose
  // latitude or longitude does not read) is no vertex: taken, it would lie
  // at longitude 0 or the equator.
  {
    const int latitudeField = full ? 2 : 1;
    // The position is first scanned into locals, so a refused line returns before the record is
    // touched and the carried values stay as the last good line left them.
    double latitude = 0.0, longitude = 0.0;
    if (count < latitudeField + 1 || fields.ScanFieldDouble(latitudeField, latitude) != 1 ||
        fields.ScanFieldDouble(latitudeField + 1, longitude) != 1)
      return false;
  }
  if (full) scanLong(next++, r.time);
  fields.ScanFieldDouble(next++, r.latitude);
  fields.ScanFieldDouble(next++, r.longitude);
  // An empty altitude is none (a sentinel of an older file is none as well,
  // when the vertex is made).
  if (next <= count && !*fields.GetField(next)) r.altitude = kVertexNoValue;
  fields.ScanFieldDouble(next++, r.altitude);
  // The buffers keep their last character 0: a longer field is cut.
  fields.CopyFieldText(next++, text, kSampleIdLength);
  r.sampleId = text;
  if (full || middle)
    scanLong(next++, r.quality);
  else
    fields.ScanFieldDouble(next++, r.channels[1]);
  fields.ScanFieldDouble(next++, r.offsetDistance);
  // Ten characters leave room for a bearing behind the letter: "D45.0" is kept whole, while a
  // longer run of decimals is cut. The older forms know only a single letter of meaning here.
  fields.CopyFieldText(next++, side, full ? 10 : 2);
  scanLong(next++, r.recordId);
  if (full || middle) {
    fields.ScanFieldDouble(next++, r.speed);
    fields.ScanFieldDouble(next++, r.heading);
    fields.ScanFieldDouble(next++, r.channels[0]);
    fields.ScanFieldDouble(next++, r.channels[1]);
    fields.ScanFieldDouble(next++, r.channels[2]);
    if (full) scanLong(next++, r.markers);
  } else {
    fields.ScanFieldDouble(next++, r.channels[2]);
    // The oldest form has no fields for these, so they are cleared here and nothing carries over.
    r.time = 0, r.quality = 0, r.speed = 0.0, r.heading = 0.0, r.channels[0] = 0.0;
  }
  r.offsetBearing = 0.0;
  switch (side[0]) {
    case u'L':
    case u'l': r.offsetSide = kOffsetLeft; break;
    case u'R':
    case u'r': r.offsetSide = kOffsetRight; break;
    case u'D':
    case u'd':
      // A bearing exists only in the full form, where "D45.0" gives side kOffsetBearing and
      // bearing 45. In an older file the letter falls through to no offset.
      if (full) {
        r.offsetSide = kOffsetBearing;
        r.offsetBearing = ParseDecimal(side + 1);
        break;
      }
      [[fallthrough]];
    default: r.offsetSide = kOffsetNone; break;
  }
  if (middle) r.time = 0;
  // Row numbers start at 1, so 0 and all negative ids become the one value -1 for "no row".
  if (r.recordId < 1) r.recordId = -1;
  // Versions 8 and 9 use "0" for a missing sample id. From version 10 on the text "0" is kept as
  // an id.
  if ((m_version == 8 || m_version == 9) && r.sampleId == u"0") r.sampleId.Empty();
  return true;
}

bool CGplFile::Read(CLayer& layer, const CString& sourcePath) {
  const CString source = sourcePath.IsEmpty() ? layer.GetFilePath() : sourcePath;
  // The text log first: a file that cannot be read leaves the tables beside
  // it as they are.
  CRawFile file;
  // Opened without sharing, so no other handle can write to the log while it is being read.
  if (!file.Open(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING)) return false;

  CWaitCursor wait;
  HWND view = OwnerHandle(m_owner);
  // The view is disabled before messages are pumped, since a disabled window gets no mouse or
  // keyboard input that could act on a half-read layer. The earlier state is remembered so that a
  // view that was already disabled stays so afterwards.
  const bool wasEnabled = view && IsWindowEnabled(view);
  if (wasEnabled) EnableWindow(view, FALSE);
  PumpPendingMessages();
  m_progressBar = BeginProgress();

  const CString vsnName = layer.GetVsnFileName();
  // Channel rows are numbered afresh by each read, so rows of an earlier read must be gone before
  // the table is opened. The table is created again only when a record has a channel value to
  // store.
  DeleteFileW(vsnName.GetString());
  CDbfFile channels(vsnName);
  CDbfFile attributes(layer.GetAttributeFileName());

  // Stays -1 when the column can be neither found nor added. The records are then read without
  // touching the attribute table, and vertices keep the record ids of their lines.
  int sampleColumn = -1;
  if (attributes.GetFieldCount() == 0) {
    // A new table starts with one blank row. Row 1 is the pattern from which later rows are
    // copied, so the first record without a row of its own gets row 2.
    if (attributes.AddField(DBF_CHARACTER, kSampleIdLength, kSampleIdField) && attributes.Create() &&
        attributes.BlankRecord() && attributes.AppendRecord() > 0)
      sampleColumn = 1;
  } else {
    for (int i = 1; i <= attributes.GetFieldCount() && sampleColumn < 0; ++i) {
      CString name;
      if (attributes.GetFieldName(i, name) && name == kSampleIdField) sampleColumn = i;
    }
    // Restructure has to succeed before the column number is used. The new field is the last one,
    // hence its number is the field count.
    if (sampleColumn < 0 && attributes.AddField(DBF_CHARACTER, kSampleIdLength, kSampleIdField) &&
        attributes.Restructure())
      sampleColumn = attributes.GetFieldCount();
  }

  const std::uint64_t fileSize = GetFileSize(file.GetHandle(), nullptr);
  std::string line;
  bool more = ReadLineA(file.GetHandle(), line);
  m_version = 0;
  m_damagedLines = 0;
  VersionOfTag(line.c_str(), m_version);

  CMapObject* current = nullptr;
  // Tells who owns current. While it is false the object belongs to this function and dropCurrent
  // deletes it; once true, the layer holds it and only the pointer is let go.
  bool currentInLayer = false;
  bool pointsMode = false, markerMode = false;
  int objectCount = 0;
  std::uint64_t bytesRead = line.size() + 1;
  // Starts far below 0 so that the first line is reported at once. After that a report needs a
  // gain of more than 5 points, for example 0, 6, 12, which keeps messages few in long logs.
  long lastPercent = -100;
  std::set<MarkedKey> markedVertices;
  // Declared outside the loop because some of its values carry on from one record line to the
  // next.
  GplRecord record;
  auto dropCurrent = [&](bool close) {
    if (!current) return;
    if (close) current->Close();
    if (!currentInLayer) delete current;
    current = nullptr;
    currentInLayer = false;
  };

  while (more) {
    line.clear();
    // The result only says whether to go round again; the text just read is still handled. A last
    // line without a line break is therefore not lost.
    more = ReadLineA(file.GetHandle(), line);
    bytesRead += line.size() + 1;
    // The 1 added to the size keeps the divisor above zero for an empty file, and the product is
    // formed in 64 bits so that large logs do not overflow it.
    const long percent = static_cast<long>(static_cast<std::uint32_t>(bytesRead * 100 / (fileSize + 1)));
    if (percent > lastPercent + 5) {
      lastPercent = percent;
      ReportProgress(static_cast<int>(percent));
    }
    // Outside a section only START lines count. The column header, blank lines and unknown text
    // are passed over here and never reach the record parser, so they are not counted as damaged.
    if (!current && !pointsMode && !markerMode) {
      int type = 0;
      if (StartsWith(line, "START BOUND")) type = kObjectBoundary;
      else if (StartsWith(line, "START PATH")) type = kObjectPath;
      else if (StartsWith(line, "START VRT")) type = kObjectAsApplied;
      if (type) {
        current = layer.CreateObject(type, -1, true);
        currentInLayer = current != nullptr;
        // Counted per section here and per line in the points section, so the part numbers given
        // to vertices differ from object to object.
        ++objectCount;
      } else if (StartsWith(line, "START POINTS")) {
        pointsMode = true;
      } else if (StartsWith(line, "START MARKER_NAMES")) {
        markerMode = true;
      }
      continue;
    }
    // Any STOP line ends whatever section is open, without comparing its name to the START line.
    if (StartsWith(line, "STOP")) {
      dropCurrent(true);
      pointsMode = markerMode = false;
      continue;
    }
    // Tested before markerMode, so a name line is taken inside any open section. For
    // "MARKER12,Rock" the text between the sixth character and the first comma is "12", and "Rock"
    // is set as name 12; later commas belong to the name. A missing number or an index outside the
    // range is ignored.
    if (StartsWith(line, "MARKER")) {
      const char* comma = std::strchr(line.c_str(), ',');
      if (comma) {
        std::string digits(line.c_str() + 6, comma);
        char* end = nullptr;
        long index = std::strtol(digits.c_str(), &end, 10);
        if (end != digits.c_str() && index >= 0 && index < kMaxMarkerNames)
          layer.SetMarkerName(static_cast<int>(index), CString(AnsiToWide(comma + 1)));
      }
      continue;
    }
    if (markerMode) continue;

    // A record line. Quality, speed, heading, target rate and markers carry on
    // from the line before unless this line sets them.
    record.recordId = -1;
    record.time = 0;
    record.latitude = record.longitude = record.altitude = 0.0;
    record.sampleId.Empty();
    record.offsetDistance = 0.0;
    record.offsetSide = kOffsetNone;
    record.offsetBearing = 0.0;
    record.channels[1] = record.channels[2] = 0.0;
    if (!ParseRecord(line.c_str(), record)) {
      // A blank line inside a section is skipped in silence; only a line with some text counts as
      // damaged.
      if (line.find_first_not_of(" \t") != std::string::npos) ++m_damagedLines;
      continue;
    }
    MapPoint position{0, 0};
    // Latitudes beyond 85 degrees north or south are placed at that limit before projection, so 89
    // lands where 85 does.
    const double latitude = std::fmax(-85.0, std::fmin(85.0, record.latitude));
    GetMapProjection()->LatLongToMap(latitude, record.longitude, position);
    // Every line of the points section is an object of its own. It is created outside the layer
    // and joins it only once it proves not to be a copy, so the object before it must be dropped
    // first.
    if (pointsMode) {
      dropCurrent(true);
      current = layer.CreateObject(kObjectPoint, record.recordId, false);
      currentInLayer = false;
      ++objectCount;
    }
    if (!current) continue;
    if (sampleColumn > 0) {
      // An id is used only if its row exists. In a table with one row, id 3 is unknown: a new row
      // 2 is appended and both the vertex and its object take that number.
      const bool known = record.recordId > 0 && static_cast<DWORD>(record.recordId) <= attributes.GetRecordCount();
      if (!known) {
        // Going to row 1 first loads its values, so the other columns of the new row start as
        // copies of it. Only a table that cannot give row 1 leads to a blank row.
        if (!(attributes.GetRecordCount() > 0 && attributes.GoToRecord(1))) attributes.BlankRecord();
        attributes.PutText(sampleColumn, record.sampleId.GetString());
        const LONG added = attributes.AppendRecord();
        if (added > 0) {
          record.recordId = added;
          current->recordId = added;
        }
      } else if (attributes.GoToRecord(static_cast<DWORD>(record.recordId))) {
        attributes.PutText(sampleColumn, record.sampleId.GetString());
        attributes.UpdateRecord(static_cast<DWORD>(record.recordId));
      }
    }

    CMapVertex vertex;
    // 0 means "no channel row"; the number is filled in below once a row has been appended.
    vertex.pointNumber = 0;
    vertex.partNumber = objectCount;
    vertex.recordId = record.recordId;
    // The cast keeps the bits, and WriteVertex casts back, so times above the signed range travel
    // as negative numbers in the log.
    vertex.fixTime = static_cast<std::uint32_t>(record.time);
    vertex.position = position;
    vertex.altitude = VertexAltitude(record.altitude);
    vertex.quality = VertexQuality(record.quality);
    vertex.offsetDistance = record.offsetDistance;
    vertex.offsetSide = VertexOffsetSide(record.offsetSide);
    vertex.offsetBearing = static_cast<float>(record.offsetBearing);
    vertex.speed = record.speed;
    vertex.heading = static_cast<float>(record.heading);
    vertex.markers = record.markers;
    CMapVertex* stored = current->AddVertex(vertex);
    if (pointsMode) {
      // A marked point that repeats a marked vertex of a section is that
      // vertex's copy; any other point (a marked point too) is kept.
      if (record.markers == 0 || !markedVertices.count(KeyOf(record.time, position, record.markers))) {
        layer.StyleObject(current, true);
        currentInLayer = true;
      }
    } else if (record.markers != 0) {
      current->hasMarkers = true;
      // A copy is written from the same vertex with the same formatting, so its text projects to
      // exactly the same position and an exact key is enough to find it.
      markedVertices.insert(KeyOf(record.time, position, record.markers));
    }
    // Rows are made only for records with at least one value above 0, and the table itself only
    // with the first such record. A log without channel values leaves no channel table behind.
    if (stored && (record.channels[0] > 0 || record.channels[1] > 0 || record.channels[2] > 0)) {
      if (channels.GetFieldCount() == 0) {
        for (const char* name : kChannelFields) channels.AddField(DBF_NUMERIC, 15, CString(AnsiToWide(name)));
        channels.Create();
      }
      channels.BlankRecord();
      for (int i = 0; i < 3; ++i) channels.PutNumber(i + 1, record.channels[i]);
      const LONG row = channels.AppendRecord();
      if (row > 0) stored->pointNumber = row;
    }
  }
  // Closes the object of a section that the file ends in without a STOP line, so the vertices read
  // so far are kept. It also deletes a last point that stayed outside the layer.
  dropCurrent(true);
  file.Close();
  if (wasEnabled) EnableWindow(view, TRUE);
  CMessageBus::Send(BusLayer, 3, 0);
  channels.Close();
  attributes.Close();
  m_progressBar = nullptr;
  if (m_damagedLines > 0) {
    CString text;
    text.Format(TranslateText(u"%s: %ld damaged log records were skipped."), source.GetString(),
                static_cast<long>(m_damagedLines));
    ShowMapMessage(text);
  }
  return true;
}

// ---- writing

CString CGplFile::FormatRecord(const GplRecord& r) {
  CString side;
  switch (r.offsetSide) {
    case kOffsetLeft: side = u"L"; break;
    case kOffsetRight: side = u"R"; break;
    // One decimal is kept, so a bearing of 45.04 is written as "D45.0". The "x" below stands for
    // no offset, and the reader takes any letter it does not know the same way.
    case kOffsetBearing: side.Format(u"D%.1lf", r.offsetBearing); break;
    default: side = u"x"; break;
  }
  // The heading is written as a whole number with its fraction cut off, not rounded: 359.9 becomes
  // 359. Values that are not finite or do not fit a 32-bit number become 0, as converting them
  // would be undefined.
  const double heading = std::isfinite(r.heading) ? std::trunc(r.heading) : 0.0;
  const long headingValue = std::fabs(heading) < 2147483647.0 ? static_cast<long>(heading) : 0;
  // No altitude is an empty field (which readers that know no such thing
  // take as 0, as for any field that does not scan).
  CString altitude;
  if (HasVertexValue(r.altitude)) altitude.Format(u"%lf", r.altitude);
  CString text;
  text.Format(u"%ld,%.8lf,%.8lf,%s,%s,%ld,%lf,%s,%ld,%lf,%ld,%lf,%lf,%lf,%ld", static_cast<long>(r.time), r.latitude,
              r.longitude, altitude.GetString(), FieldText(r.sampleId).GetString(), static_cast<long>(r.quality),
              r.offsetDistance, side.GetString(), static_cast<long>(r.recordId), r.speed, headingValue, r.channels[0],
              r.channels[1], r.channels[2], static_cast<long>(r.markers));
  return text;
}

bool CGplFile::WriteLine(platform::CAtomicFile& file, const CString& text) {
  std::string bytes = WideToAnsi(text.view());
  bytes += "\r\n";
  return file.Write(bytes.data(), bytes.size());
}

// Empty names are replaced by the defaults, which is how CreateNew gets its header. The line is
// for people and other programs: Read skips it and finds channels by their place in the record.
bool CGplFile::WriteHeader(platform::CAtomicFile& file, const CString names[3]) {
  CString header;
  const CString* shown[3];
  CString defaults[3];
  for (int i = 0; i < 3; ++i) {
    defaults[i] = names[i].IsEmpty() ? CString(kDefaultChannelNames[i]) : names[i];
    shown[i] = &defaults[i];
  }
  header.Format(
      u"Time, Latitude, Longitude, Altitude, SampleID, GPSQuality, HOffset, HOffsetDir, RecordID, GPSSpeed, "
      u"GPSHeading, %s, %s, %s, Markers",
      shown[0]->GetString(), shown[1]->GetString(), shown[2]->GetString());
  CString tag;
  tag.Format(u"GPL%d", kGplCurrentVersion);
  return WriteLine(file, tag) && WriteLine(file, header);
}

bool CGplFile::WriteMarkerNames(platform::CAtomicFile& file, CLayer& layer) {
  if (!layer.HasMarkerNames()) return true;
  bool ok = WriteLine(file, CString()) && WriteLine(file, u"START MARKER_NAMES");
  for (int i = 0; i < kMaxMarkerNames; ++i) {
    const CString& name = layer.GetMarkerName(i);
    // Unused names are left out, which is harmless because each line carries its own index.
    if (name.IsEmpty()) continue;
    CString text;
    text.Format(u"MARKER%d,%s", i, name.GetString());
    // The write stands before "&& ok" so that it is still tried after a failure, while ok, once
    // false, stays false. The other writers use the same form.
    ok = WriteLine(file, text) && ok;
  }
  return WriteLine(file, u"STOP MARKER_NAMES") && ok;
}

bool CGplFile::WriteSectionStart(platform::CAtomicFile& file, int type) {
  const char16_t* start = StartLine(type);
  return !start || (WriteLine(file, CString()) && WriteLine(file, start));
}

bool CGplFile::WriteSectionEnd(platform::CAtomicFile& file, int type) {
  const char16_t* stop = StopLine(type);
  return !stop || WriteLine(file, stop);
}

bool CGplFile::WriteVertex(platform::CAtomicFile& file, const CMapVertex& vertex, const GplChannelBinding* channels,
                           const GplAttributeBinding* attributes) {
  GplRecord r;
  r.time = static_cast<std::int32_t>(vertex.fixTime);
  GetMapProjection()->MapToLatLong(vertex.position, r.latitude, r.longitude);
  r.altitude = vertex.altitude;
  // This stays when no attribute row can be read. A row whose id is blank gives an empty field
  // instead.
  r.sampleId = u"0";
  if (attributes && attributes->table && attributes->sampleIdColumn > 0 && vertex.recordId > 0 &&
      attributes->table->GoToRecord(static_cast<DWORD>(vertex.recordId))) {
    CString text;
    if (attributes->table->GetString(attributes->sampleIdColumn, text)) r.sampleId = TrimRight(text);
  }
  r.quality = vertex.quality;
  r.offsetDistance = vertex.offsetDistance;
  r.offsetSide = vertex.offsetSide;
  r.offsetBearing = vertex.offsetBearing;
  r.recordId = vertex.recordId;
  r.speed = vertex.speed;
  r.heading = vertex.heading;
  // pointNumber is the row in the channel table, and 0 means that there is none. The three
  // channels then keep their initial 0, as does a single column that cannot be read.
  if (channels && channels->table && vertex.pointNumber > 0 &&
      channels->table->GoToRecord(static_cast<DWORD>(vertex.pointNumber))) {
    for (int i = 0; i < 3; ++i) {
      double value = 0.0;
      if (channels->table->GetNumber(channels->columns[i], value)) r.channels[i] = value;
    }
  }
  r.markers = vertex.markers;
  return WriteLine(file, FormatRecord(r));
}

// The result says whether the object was of a wanted type and had vertices; write failures go into
// ok, which is only ever lowered. Points get no section lines here because Save puts one section
// round all of them. The loop moves the object's own vertex cursor, so a caller must not be
// walking the same object.
bool CGplFile::WriteObject(platform::CAtomicFile& file, CMapObject& object, int typeMask,
                           const GplChannelBinding* channels, const GplAttributeBinding* attributes, bool& ok) {
  const int type = object.GetType();
  if (object.GetVertexCount() <= 0 || !(type & typeMask)) return false;
  if (type != kObjectPoint) ok = WriteSectionStart(file, type) && ok;
  for (object.FirstVertex(false); object.HasVertex(); object.NextVertex())
    ok = WriteVertex(file, *object.CurrentVertex(), channels, attributes) && ok;
  if (type != kObjectPoint) ok = WriteSectionEnd(file, type) && ok;
  return true;
}

bool CGplFile::Save(const CString& path, CLayer& layer) {
  // The token belongs to this walk over the layer and has to be given back by EndIteration on
  // every way out, the early return included.
  const std::int32_t token = layer.BeginIteration();
  CDbfFile channelTable(layer.GetVsnFileName());
  CDbfFile attributeTable(layer.GetAttributeFileName());
  GplChannelBinding channels;
  GplAttributeBinding attributes;
  CString names[3];
  if (channelTable.IsReady(true)) {
    channels.table = &channelTable;
    const CString target = TranslateText(u"#10054528:Target");
    const CString applied = CString(TranslateText(u"#10054529:Applied")).Left(11);
    const CString swath = TranslateText(u"#10054522:Swath Width");
    // The columns are found by their fixed or their translated names, so tables with either naming
    // work. A channel without a match keeps its default column 1, 2 or 3, and the last match wins.
    for (int i = 1; i <= channelTable.GetFieldCount(); ++i) {
      CString name;
      if (!channelTable.GetFieldName(i, name)) continue;
      if (name == u"RX_RATE" || name == target) channels.columns[0] = i;
      if (name == u"RATE" || name == applied) channels.columns[1] = i;
      if (name == u"SWATH_WIDTH" || name == swath) channels.columns[2] = i;
    }
    // The table's own field names go into the header line. A column that does not exist leaves its
    // name empty, and WriteHeader puts in the default.
    for (int i = 0; i < 3; ++i) channelTable.GetFieldName(channels.columns[i], names[i]);
  }
  if (attributeTable.IsReady(true)) {
    attributes.table = &attributeTable;
    for (int i = 1; i <= attributeTable.GetFieldCount(); ++i) {
      CString name;
      if (attributeTable.GetFieldName(i, name) && name == kSampleIdField) attributes.sampleIdColumn = i;
    }
  }

  platform::CAtomicFile file;
  if (!file.Open(path)) {
    // Taken before anything else, because the calls that build the message may change the thread's
    // last error.
    const DWORD error = GetLastError();
    CString text;
    text.Format(u"%s\n%s: %ld", TranslateText(u"#10001905:Unable to create save file"),
                TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
    MessageBoxW(OwnerHandle(m_owner), text.GetString(), path.GetString(), MB_OK | MB_ICONSTOP);
    layer.EndIteration(token);
    return false;
  }
  CWaitCursor wait;
  PumpPendingMessages();
  m_progressBar = BeginProgress();

  long total = 0;
  // Counts the vertices of all objects, points too, so that the share written can be shown as a
  // percentage; the test for total > 0 below guards the division.
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) total += layer.GetCurrent()->GetVertexCount();
  bool ok = WriteHeader(file, names) && WriteMarkerNames(file, layer);
  long written = 0;
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject* object = layer.GetCurrent();
    if (WriteObject(file, *object, kObjectBoundary | kObjectPath | kObjectAsApplied, &channels, &attributes, ok)) {
      written += object->GetVertexCount();
      if (total > 0) ReportProgress(static_cast<int>(written * 100 / total));
    }
  }
  bool pointsStarted = false;
  // Writes the section start just before the first point line, and only once. A layer with neither
  // points nor marked vertices therefore gets no points section at all.
  auto startPoints = [&] {
    if (!pointsStarted) ok = WriteSectionStart(file, kObjectPoint) && ok;
    pointsStarted = true;
  };
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject* object = layer.GetCurrent();
    if (object->GetType() == kObjectPoint) {
      if (object->GetVertexCount() > 0) {
        startPoints();
        WriteObject(file, *object, kObjectPoint, &channels, &attributes, ok);
      }
    } else if (object->hasMarkers) {
      for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) {
        const CMapVertex* vertex = object->CurrentVertex();
        if (vertex->markers == 0) continue;
        // The copy goes into a temporary point object, which has its own vertex cursor. Writing it
        // thus leaves the walk over the marked object's vertices undisturbed.
        CPointObject point(-1);
        point.AddVertex(*vertex);
        startPoints();
        WriteObject(file, point, kObjectPoint, nullptr, nullptr, ok);
      }
    }
  }
  if (pointsStarted) ok = WriteSectionEnd(file, kObjectPoint) && ok;

  // Commit is reached only when every line was written, so an incomplete log is not put in place
  // of an earlier one.
  bool saved = ok && file.Commit();
  if (!saved) {
    const DWORD error = GetLastError();
    file.Abandon();
    CString text;
    text.Format(u"%s\n%s: %ld", TranslateText(u"#10001906:Unable to rename temporary file."),
                TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
    MessageBoxW(OwnerHandle(m_owner), text.GetString(), path.GetString(), MB_OK | MB_ICONSTOP);
  }
  layer.EndIteration(token);
  CMessageBus::Send(BusLayer, 3, 0);
  m_progressBar = nullptr;
  return saved;
}

bool CGplFile::CreateNew(const CString& path) {
  platform::CAtomicFile file;
  // Left empty so that WriteHeader uses the default channel names.
  const CString names[3];
  // Failure at any of the three steps ends in the same message. The error code is read first,
  // before Abandon can change it.
  if (file.Open(path) && WriteHeader(file, names) && file.Commit()) return true;
  const DWORD error = GetLastError();
  file.Abandon();
  CString text;
  text.Format(u"%s\n%s\n%s: %ld", TranslateText(u"#10001902:Unable to create new log file."), path.GetString(),
              TranslateText(u"#10001903:Error Code"), static_cast<long>(error));
  MessageBoxW(OwnerHandle(m_owner), text.GetString(), TranslateText(u"#10001904:File Error"), MB_OK | MB_ICONSTOP);
  return false;
}

bool CGplFile::AppendMarkerNames(const CString& path, CLayer& layer) {
  CRawFile file;
  // Works on the log itself and not through a temporary file. A missing file is created, has size
  // 0 and so gets its tag and header lines first, even if the layer has no marker names.
  if (!file.Open(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS)) return false;
  const DWORD size = GetFileSize(file.GetHandle(), nullptr);
  SetFilePointer(file.GetHandle(), 0, nullptr, FILE_END);
  bool ok = true;
  auto line = [&](const CString& text) { ok = WriteTextLine(file.GetHandle(), text.GetString()) && ok; };
  if (size == 0) {
    CString tag;
    tag.Format(u"GPL%d", kGplCurrentVersion);
    line(tag);
    line(u"Time, Latitude, Longitude, Altitude, SampleID, GPSQuality, HOffset, HOffsetDir, RecordID, GPSSpeed, "
         u"GPSHeading, Rate(RX), Rate(Actual), Swath(Actual), Markers");
  }
  // The block goes to the end of the log, after any earlier one. Read sets names in file order, so
  // for the same index the appended name wins.
  if (layer.HasMarkerNames()) {
    line(CString());
    line(u"START MARKER_NAMES");
    for (int i = 0; i < kMaxMarkerNames; ++i) {
      if (layer.GetMarkerName(i).IsEmpty()) continue;
      CString text;
      text.Format(u"MARKER%d,%s", i, layer.GetMarkerName(i).GetString());
      line(text);
    }
    line(u"STOP MARKER_NAMES");
  }
  FlushFileBuffers(file.GetHandle());
  return ok;
}

void InstallTextLogServices() {
  InstallScope scope("InstallTextLogServices");
  // Starts from the services already set and replaces just three entries, so the rest are handed
  // back unchanged. Each call makes its own CGplFile, so no version or count passes from one
  // operation to the next.
  LayerFileServices io = GetLayerFileServices();
  io.checkTextLogHeader = [](CLayer& layer, CWnd* parent) {
    return CGplFile(parent).CheckHeader(layer.GetFilePath());
  };
  io.readTextLog = [](CLayer& layer, CWnd* parent) { return CGplFile(parent).Read(layer); };
  io.saveAsGpl = [](CLayer& layer, CWnd* parent) {
    return CGplFile(parent).Save(layer.GetBaseName() + u".gpl", layer);
  };
  SetLayerFileServices(std::move(io));
}
