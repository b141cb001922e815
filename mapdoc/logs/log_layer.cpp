/*
 * Turns a stream of positions into logged map objects, with their attribute rows, log file records
 * and painted ground. A log is started, each position becomes a numbered vertex that is stored,
 * appended to the file and filed in the coverage grid, and ending the log closes the object and
 * goes back to idle. The methods share one current log (object, type, mode, part number, resume
 * point); a type of 0 means that nothing is logged, while a null object under a non-zero type is
 * normal for manual points. Area, counts and coverage are derived from the objects and kept up
 * with each vertex, falling back to a full rebuild when something else changed.
 */
#include "mapdoc/logs/log_layer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/app_settings.h"
#include "foundation/text/decimal.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/draw/map_geometry.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"

namespace {

// The record id, part or point number after `value`. A log whose numbers
// already reach the largest a record carries keeps that number rather than
// wrapping to negative ones.
std::int32_t NumberAfter(std::int32_t value) {
  return value < std::numeric_limits<std::int32_t>::max() ? value + 1 : value;
}

// Hooks supplied from outside. Each one is tested before it is called, so logging also runs when
// none has been set.
LogLayerServices g_services;

// The Q14 unit normal of a heading in degrees: (cos, sin) scaled by 16384.
MapPoint HeadingNormal(double heading) {
  // Heading 0 gives (16384, 0) and heading 90 gives (0, 16384). Together with a vertex position
  // this normal tells SwathQuad how the strip lies at that end.
  const double radians = heading * 3.14159265358979323846 / 180.0;
  return MapPoint{DoubleToQ14(std::cos(radians)), DoubleToQ14(std::sin(radians))};
}

// The last vertex of an object, or null.
CMapVertex* LastVertex(CMapObject* object) {
  if (!object) return nullptr;
  // A shape is asked for its last vertex directly. Other objects are moved to it with their own
  // vertex cursor, so a loop over the vertices of the same object must not call this.
  if (auto* shape = dynamic_cast<CShapeObject*>(object)) return shape->GetLastVertex();
  object->FirstVertex(true);
  return object->HasVertex() ? object->CurrentVertex() : nullptr;
}

bool IsAlnum(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

std::u16string Lowered(const CString& text) {
  std::u16string out(text.GetString(), static_cast<size_t>(text.GetLength()));
  // Only A to Z are folded, by the fixed ASCII distance of 32. Other letters stay as they are, so
  // ids that differ in the case of an accented letter count as different.
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

}  // namespace

// One character more at the left of the first letter or digit: "1" before a
// digit, "A" or "a" before a letter ("1" when there is none).
static CString WidenId(const CString& id) {
  std::u16string s(id.GetString(), static_cast<size_t>(id.GetLength()));
  size_t at = 0;
  while (at < s.size() && !IsAlnum(s[at])) ++at;
  // The tests run from the highest code down, as digits come before capitals and capitals before
  // small letters. "-99" becomes "-199", "b07" becomes "ab07", and "--" has no letter or digit and
  // becomes "1--".
  char16_t lead = u'1';
  if (at < s.size()) lead = s[at] >= u'a' ? u'a' : s[at] >= u'A' ? u'A' : u'1';
  if (at == s.size()) at = 0;
  s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), lead);
  return CString(s.c_str());
}

void SetLogLayerServices(LogLayerServices services) { g_services = std::move(services); }
const LogLayerServices& GetLogLayerServices() { return g_services; }

void InstallLogLayerServices() {
  InstallScope scope("InstallLogLayerServices");
  // Both service sets are fetched, changed in part and put back, so hooks that are not assigned
  // here stay as they were.
  LayerFileServices io = GetLayerFileServices();
  io.openBinaryLog = [](CLayer& layer, CWnd*) {
    CLayerLogFile& file = layer.GetLogFile();
    file.SetPath(layer.GetFilePath());
    return file.Open();
  };
  io.readBinaryLog = [](CLayer& layer, CWnd*) {
    CLayerLogFile& file = layer.GetLogFile();
    // Reading does not depend on an earlier open call: a closed file gets its path and is opened
    // first.
    if (!file.IsOpen()) {
      file.SetPath(layer.GetFilePath());
      if (!file.Open()) return false;
    }
    return file.ReadRecords(layer);
  };
  io.saveBinaryLog = [](CLayer& layer) {
    // A layer without a path has no file to write, so the save does nothing and reports nothing.
    if (layer.GetFilePath().IsEmpty()) return;
    CLayerLogFile& file = layer.GetLogFile();
    file.SetPath(layer.GetFilePath());
    file.SaveAll(layer);
  };
  io.closeLogFile = [](CLayer& layer) { layer.GetLogFile().Close(); };
  SetLayerFileServices(std::move(io));

  LoggingServices logging = GetLoggingServices();
  logging.createLogLayer = [](CWnd* owner) -> CLayer* { return new CLogLayer(owner, kLayerLog); };
  SetLoggingServices(std::move(logging));
}

// ---- construction and persistence

CLogLayer::CLogLayer(CWnd* owner, int typeCode) : CLayer(owner, typeCode) {
  const CAdvancedVraSettings& vra = GetAppSettings()->m_advancedVra;
  std::int32_t edges[2 * kMaxBoomSections];
  // The stored count is clamped before the copy, since each section takes two slots of the fixed
  // array. Sections past the limit are dropped.
  const int n = std::clamp(vra.m_BoomOffsets.m_count, 0, kMaxBoomSections);
  for (int i = 0; i < n; ++i) edges[2 * i] = vra.m_BoomOffsets.m_pairs[i][0], edges[2 * i + 1] = vra.m_BoomOffsets.m_pairs[i][1];
  SetBoomOffsets(vra.m_BoomType, n, edges);
}

CLogLayer::~CLogLayer() {
  m_current = nullptr;
  m_suspended.clear();
  // Objects are cleared here and not left to the base class, because once this body has ended a
  // virtual call no longer reaches the override below.
  ClearObjects();
}

void CLogLayer::ClearObjects() {
  // The pointers into the object list are dropped before the base class empties it, so nothing
  // that runs during the clearing can follow them to an object that is gone.
  m_current = nullptr;
  m_currentType = 0;
  // Suspended objects are deleted with the others: their entries must go too.
  m_suspended.clear();
  m_hasResume = false;
  CLayer::ClearObjects();
}

bool CLogLayer::Load(CWnd* parent, bool keepObjects) {
  const bool ok = CLayer::Load(parent, keepObjects);
  if (!ok) return ok;
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    // Numbering goes on after the largest number found, not after the last one: record ids 4, 9
    // and 7 make the next id 10. A counter that is already higher is kept. Part and point numbers
    // below follow the same rule.
    m_nextRecordId = std::max(m_nextRecordId, NumberAfter(object->recordId));
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) {
      const CMapVertex* v = object->CurrentVertex();
      if (!v) break;
      m_nextPartNumber = std::max(m_nextPartNumber, NumberAfter(v->partNumber));
      m_nextPointNumber = std::max(m_nextPointNumber, NumberAfter(v->pointNumber));
    }
  }
  // The first vertex sets the map scale. This must come before the boom offsets are read, because
  // SetBoomOffsets scales its edges only when a first fix is known.
  if (CObjectList::Node* first = m_objects.GetHead()) {
    CMapObject* object = first->value;
    object->FirstVertex(false);
    if (object->HasVertex() && object->CurrentVertex()) TakeFirstFix(object->CurrentVertex()->position);
  }
  std::int32_t boomType = m_boomType;
  GetOptionInt(u"BoomType", boomType);
  CString offsets;
  GetOptionText(u"BoomOffsets", offsets);
  if (!offsets.IsEmpty()) {
    std::int32_t edges[2 * kMaxBoomSections] = {};
    int count = 0;
    std::string text = platform::ToUtf8(offsets.view());
    size_t at = 0;
    // Reads the comma-separated list that Close writes. Each strtol stops at the next comma, and a
    // left edge without its right one is dropped by the halving below: "-600,0,0,600" gives four
    // numbers and two sections, while "-600,0,5" gives one section.
    while (count < 2 * kMaxBoomSections && at <= text.size()) {
      edges[count++] = static_cast<std::int32_t>(std::strtol(text.c_str() + at, nullptr, 10));
      size_t comma = text.find(',', at);
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    // With a first fix known this also marks the coverage stale, which is why only the branch
    // without stored offsets does so itself.
    SetBoomOffsets(boomType, count / 2, edges);
  } else if (m_firstFixKnown) {
    // The covered ground of what was read, for the perspective view.
    InvalidateCoverage();
  }
  // A negative column means not looked for yet and 0 means that the table has none, so a table
  // without the column is not searched again and again.
  if (m_sampleIdColumn < 0) {
    CDbfFile table(GetAttributeFileName());
    m_sampleIdColumn = FindSampleIdColumn(table);
  }
  return ok;
}

bool CLogLayer::CreateLogFiles() {
  // A layer that keeps no settings has no files to make, which counts as success.
  if (!KeepsSettings()) return true;
  CLayerLogFile& file = GetLogFile();
  file.SetPath(m_path);
  // A log that could not be made is no log: the layer is not used (its first
  // record would make the file the user was told could not be made), and
  // an old log of the name keeps its attribute table.
  if (!file.Create()) return false;
  DeleteFileW(GetAttributeFileName());
  // A new log is made with its export mark, as its records will need it from
  // the first on: the first fix writes nothing more than the record.
  MarkExportPending();
  return true;
}

void CLogLayer::Flush() { Save(); }

bool CLogLayer::SaveLegend() {
  EndObject();
  // Records reach the file as they are logged, so a changed layer does not need a full save here
  // for new points. Removed objects do, because appending cannot take their records out.
  if (KeepsSettings() && IsModified() && ObjectsRemoved()) Flush();
  return CLayer::SaveLegend();
}

bool CLogLayer::Close() {
  // The running log is ended first, while the log file and the layer are still open for what the
  // ending writes or shows.
  EndObject();
  CString type, offsets;
  type.Format(u"%ld", static_cast<long>(m_boomType));
  // Writes the section edges as one flat list, the form Load takes apart: sections (-600, 0) and
  // (0, 600) become "-600,0,0,600". With no sections the text is empty, and Load then keeps the
  // offsets it has.
  for (int i = 0; i < m_sectionCount; ++i) {
    if (i) offsets += u",";
    offsets.AppendFormat(u"%ld,%ld", static_cast<long>(m_sections[i][0]), static_cast<long>(m_sections[i][1]));
  }
  SaveOptions(u"BoomType", type, true);
  SaveOptions(u"BoomOffsets", offsets, false);
  GetLogFile().Close();
  return CLayer::Close();
}

void CLogLayer::Restart() {
  // Type, mode and switch flag are copied first because ending the log sets the type to 0. The new
  // log then starts with the same choices on an empty layer, or not at all when nothing was being
  // logged.
  const int type = m_currentType, mode = m_mode;
  const bool bySwitch = m_startedBySwitch;
  EndObject();
  ClearObjects();
  CMessageBus::Send(BusMapRedraw, 0, 0);
  if (type != 0) StartObject(type, mode, bySwitch);
}

void CLogLayer::RemoveObject(CMapObject* object) {
  if (!object) return;
  if (object == m_current) {
    // The logging controller ends the log.
    CMessageBus::Send(BusCommand, BusCmdStartStop, 0);
    // Asked again after the send: if the command has ended the log, the object is no longer
    // current. If it is still current it is let go here, so that no pointer to it stays behind
    // once the base class removes it.
    if (object == m_current) {
      m_current = nullptr;
      m_currentType = 0;
      m_hasResume = false;
    }
  }
  m_suspended.erase(std::remove_if(m_suspended.begin(), m_suspended.end(),
                                   [object](const CSuspendedLog& log) { return log.object == object; }),
                    m_suspended.end());
  CLayer::RemoveObject(object);
}

// ---- logging

void CLogLayer::DrawCurrentObject(CMapDC& dc, HDC hdc) {
  if (!m_current) return;
  m_current->Draw(dc, hdc);
  m_current->DrawLabel(dc, hdc);
}

RECT& CLogLayer::GetLogExtent(RECT& out) {
  // An all-zero rectangle stands for no logged extent, as StartObject leaves it. Point logs grow
  // it fix by fix, since each of their points is an object of its own; a line or area gives its
  // own bounds instead. When nothing is logged, the kept extent comes first and the bounds of the
  // first object second.
  const bool extentEmpty =
      m_loggedExtent.left == 0 && m_loggedExtent.top == 0 && m_loggedExtent.right == 0 && m_loggedExtent.bottom == 0;
  out = kEmptyExtent;
  if (!m_current) {
    if (!extentEmpty) {
      out = m_loggedExtent;
    } else if (CObjectList::Node* first = m_objects.GetHead()) {
      first->value->GetBounds(out, true);
    }
  } else if (m_current->IsValid()) {
    if (m_currentType == kObjectPoint) {
      if (!extentEmpty) out = m_loggedExtent;
    } else {
      m_current->GetBounds(out, true);
    }
  }
  return out;
}

bool CLogLayer::RunsAttributeEntry(CMapObject& object) {
  if (g_services.editAttributes) g_services.editAttributes(*this, object);
  return true;
}

void CLogLayer::StartObject(int typeCode, int mode, bool bySwitch) {
  if (m_path.IsEmpty()) return;
  if (m_currentType != 0) EndObject();
  m_current = nullptr;
  // A manual point log starts without an object, because AddLogPoint makes one for each fix. The
  // other logs get theirs here, and with it one attribute row.
  if (!(typeCode == kObjectPoint && mode == kLogModeManual)) m_current = CreateObject(typeCode, m_nextRecordId, true);
  // The type must be set before the attribute row is made below, because NewAttributeRecord hands
  // out sample ids only while the type is point.
  m_currentType = typeCode;
  m_mode = mode;
  m_startedBySwitch = bySwitch;
  m_loggedExtent = RECT{0, 0, 0, 0};
  // Each start takes one part number, which all vertices of this log then carry. It lets the parts
  // of the log be told apart even when their objects share a record.
  m_partNumber = m_nextPartNumber;
  m_nextPartNumber = NumberAfter(m_nextPartNumber);
  if (m_current) {
    m_current->regionId = m_regionId;
    // This call also finds out whether the table has any fields, so m_hasAttributes may be tested
    // only after it. A result of 0 or less means there is no row to edit.
    m_current->recordId = NewAttributeRecord(nullptr);
    if (!bySwitch && GetAppSettings()->m_logging.GetAttrBeforeLog() && m_hasAttributes && m_current->recordId > 0)
      RunsAttributeEntry(*m_current);
  }
  UpdateStatusText();
  SetModified(true);
}

void CLogLayer::TakeFirstFix(MapPoint p) {
  m_firstFixKnown = true;
  m_firstFix = p;
  // The scale is taken at the first fix and then serves the whole layer, so strips laid at
  // different places keep the same width in map units. Boom edges use the metre scale, display
  // widths the one in the user's units.
  m_tenMetres = GroundDistanceToMapUnits(10.0, false, p);
  m_tenUserUnits = GroundDistanceToMapUnits(10.0, !IsMetric(), p);
  RescaleEdges();
}

void CLogLayer::FillVertex(CMapVertex& v, const CLogPosition& p) const {
  v.Reset();
  v.pointNumber = p.m_pointNumber;
  v.partNumber = p.m_partNumber;
  v.recordId = p.m_recordId;
  // The time is fitted into 32 unsigned bits: -5 gives 0 and 5000000000 gives 4294967295. A value
  // that is not a number fails the comparison and gives 0 too.
  v.fixTime = p.m_fixTime > 0.0 ? static_cast<std::uint32_t>(std::min(p.m_fixTime, 4294967295.0)) : 0;
  v.position = p.m_mapPos;
  v.altitude = VertexAltitude(p.m_altitude);
  v.quality = VertexQuality(p.m_quality);
  v.offsetDistance = p.m_offsetDistance;
  v.offsetSide = VertexOffsetSide(p.m_offsetSide);
  v.offsetBearing = static_cast<float>(p.m_offsetBearing);
  v.speed = p.m_speedUsed;
  // The heading loses its fraction, 87.9 becoming 87, so the strips drawn from stored vertices are
  // laid at whole degrees.
  v.heading = static_cast<float>(TruncToInt32(p.m_headingUsed));
  v.markers = m_markerWord;
  v.switchState = p.m_switchStates;
  v.hdop = VertexHdop(p.m_hdop);
  v.satellites = VertexSatellites(p.m_satellites);
  if (p.HasValues()) {
    // The first table that knows the legend channel gives the value. If none does, the value is
    // that of "0"; a position without values leaves what Reset has set.
    CString text(u"0");
    for (CNamedValueTable* values : p.m_valueTables) {
      const CNamedValue* value = values ? values->Find(p.m_legendChannel) : nullptr;
      if (value) {
        text = value->currentText;
        break;
      }
    }
    v.legendValue = ParseDecimal(text);
  }
}

// Returns the stored vertex, or null when nothing is being logged, the layer has no path, or the
// object refused the vertex. The position is changed as well: it receives the record, point, part
// and region numbers.
CMapVertex* CLogLayer::AddLogPoint(CLogPosition& position) {
  if (m_currentType == 0 || m_path.IsEmpty()) return nullptr;
  // The grid holds what came before the new vertex, which is then added to it.
  EnsureCoverage();
  if (!m_firstFixKnown) TakeFirstFix(position.m_mapPos);

  const bool pointLog = m_currentType == kObjectPoint;
  if (pointLog) {
    std::int32_t recordId = -1;
    // An automatic point log hands the record id on from one point to the next, so all points of
    // the run share one attribute row. In manual mode each point gets a new row.
    if (m_current && m_mode != kLogModeManual) {
      recordId = m_current->recordId;
      m_current->Close(nullptr);
    }
    m_current = CreateObject(kObjectPoint, m_nextRecordId, false);
    if (m_current) {
      m_current->regionId = m_regionId;
      m_current->recordId = recordId != -1 ? recordId : NewAttributeRecord(nullptr);
    }
  }
  if (!m_current) return nullptr;

  CMapVertex* stored = AddNumberedVertex(*m_current, position);
  if (!stored) {
    if (pointLog) {
      // A point that took no vertex never joined the layer.
      delete m_current;
      m_current = nullptr;
    }
    return nullptr;
  }
  if (pointLog) {
    StyleObject(m_current, true);
    RestyleObject(m_current);
    RECT bounds;
    m_current->GetBounds(bounds, true);
    const bool empty =
        m_loggedExtent.left == 0 && m_loggedExtent.top == 0 && m_loggedExtent.right == 0 && m_loggedExtent.bottom == 0;
    if (empty) {
      m_loggedExtent = bounds;
    } else {
      GrowExtent(m_loggedExtent, bounds);
    }
  }

  if (KeepsSettings()) {
    // The record is appended before the attribute form may open below, so the point is already
    // handed to the log file while the user is still typing.
    AppendToLog(m_currentType, *stored, *m_current, position);
    if (pointLog && m_mode == kLogModeManual && !m_startedBySwitch && m_hasAttributes && m_current->recordId > 0)
      RunsAttributeEntry(*m_current);
  }
  AddToCoverage(m_currentType, *stored);
  // One set of measures serves both calls, so the area and the length are worked out at most once
  // for each fix.
  FixMeasures measures;
  PublishDataItems(measures);
  UpdateStatusText(measures);
  return stored;
}

CMapVertex* CLogLayer::AddNumberedVertex(CMapObject& object, CLogPosition& position) {
  position.m_recordId = object.recordId;
  position.m_pointNumber = m_nextPointNumber;
  // The number is used up even if the object refuses the vertex, so point numbers rise but may
  // have gaps.
  m_nextPointNumber = NumberAfter(m_nextPointNumber);
  position.m_partNumber = m_partNumber;
  position.m_regionId = m_regionId;
  CMapVertex vertex;
  FillVertex(vertex, position);
  return object.AddVertex(vertex);
}

void CLogLayer::AppendToLog(int typeCode, CMapVertex& stored, const CMapObject& object, CLogPosition& position) {
  CLayerLogFile& file = AppendFile();
  // The channel row goes first because this call receives the position by reference and may change
  // its point number. The number is then copied to the stored vertex, so that vertex, record and
  // channel row agree.
  file.AppendChannelRow(position);
  stored.pointNumber = position.m_pointNumber;
  file.AppendRecord(typeCode, stored, object);
}

CLayerLogFile& CLogLayer::AppendFile() {
  MarkExportPending();
  CLayerLogFile& file = GetLogFile();
  // The path is set only when it differs, which leaves a file that is already in use for this log
  // untouched from fix to fix.
  if (file.GetPath() != m_path) file.SetPath(m_path);
  return file;
}

const CString& CLogLayer::FixMeasures::AreaText(CLogLayer& layer) {
  // The value and its text have separate flags because the status text needs the number first, and
  // asks for the formatted text only when the area is not zero.
  if (!hasArea) layer.GetCoveredArea(area), hasArea = true;
  if (!hasAreaText) areaText = area.Format(GetDefaultAreaUnit(), 2), hasAreaText = true;
  return areaText;
}

const CString& CLogLayer::FixMeasures::LengthText(CMapObject& object) {
  if (!hasLengthText) object.GetLengthText(lengthText, false), hasLengthText = true;
  return lengthText;
}

void CLogLayer::PublishDataItems(FixMeasures& measures) {
  auto setInteger = [](int item, std::int32_t value) {
    if (g_services.setDataItemInteger) g_services.setDataItemInteger(item, value);
  };
  auto setText = [](int item, const CString& text) {
    if (g_services.setDataItemText) g_services.setDataItemText(item, text);
  };
  switch (m_currentType) {
    // Points are counted by walking the list, since they are not among the types with kept totals.
    // The types below can use CountLogged.
    case kObjectPoint: setInteger(kDataItemPointCount, CountObjects(kObjectPoint)); break;
    case kObjectBoundary: setInteger(kDataItemBoundaryCount, CountLogged(kObjectBoundary)); break;
    case kObjectPath: {
      setText(kDataItemPathLength, m_current ? measures.LengthText(*m_current) : CString());
      setInteger(kDataItemPathCount, CountLogged(kObjectPath));
      setText(kDataItemCoveredArea, measures.AreaText(*this));
      break;
    }
    case kObjectAsApplied: setText(kDataItemCoveredArea, measures.AreaText(*this)); break;
    default: break;
  }
}

void CLogLayer::EndObject() {
  if (m_currentType == 0 || m_path.IsEmpty()) return;
  // A stale grid is rebuilt before the object is closed. Done later, the rebuild would already
  // hold the closing vertex, which would then be added a second time.
  EnsureCoverage();
  if (CMapObject* object = m_current) {
    // Closing may add a vertex, as when an outline returns to its start. The counts before and
    // after show whether it did, and the closing edge is then painted like any other while type
    // and resume point are still set.
    const int before = object->GetVertexCount();
    object->Close(nullptr);
    if (object->GetVertexCount() > before) {
      if (CMapVertex* closing = LastVertex(object)) AddToCoverage(m_currentType, *closing);
    }
    // The pass is complete: its storage shrinks to what it holds.
    object->Compact();
    const bool manualPoint = m_currentType == kObjectPoint && m_mode == kLogModeManual;
    if (object->IsValid()) {
      // The attribute form appears here only for a valid object that was not started by a switch,
      // when the settings ask for it after logging. A manual point is left out because AddLogPoint
      // has already asked for it.
      if (!m_startedBySwitch && !GetAppSettings()->m_logging.GetAttrBeforeLog() && !manualPoint && m_hasAttributes &&
          object->recordId > 0)
        RunsAttributeEntry(*object);
      RestyleObject(object);
    } else {
      // An object too incomplete to be valid gives up its attribute row. A negative id is also
      // what AssignMissingRecords looks for.
      object->recordId = -1;
    }
    CMessageBus::Send(BusPositionUpdated, 0, object);
  }
  LeaveLogging();
}

void CLogLayer::LeaveLogging() {
  m_current = nullptr;
  m_currentType = 0;
  m_hasResume = false;
  m_resumePoint = m_resumeNormal = MapPoint{0, 0};
  // Comes after the current object is cleared, so the text can show the covered area but no longer
  // the length of the log just left.
  UpdateStatusText();
  SetModified(true);
}

void CLogLayer::SuspendObject(int logType, int mode) {
  if (m_currentType == 0 || m_path.IsEmpty()) return;
  if (m_current) {
    // The newest suspended log goes to the front. The object is not closed and stays in the layer;
    // the entry only points to it and remembers how it was being logged. Without a current object
    // there is nothing to keep.
    m_suspended.insert(m_suspended.begin(), CSuspendedLog{m_current, logType, mode, m_startedBySwitch, m_partNumber});
    CMessageBus::Send(BusPositionUpdated, 0, m_current);
  }
  LeaveLogging();
}

bool CLogLayer::ResumeSuspended(const SuspendedLogChooser& choose, int& logType, int& mode) {
  if (m_currentType != 0) EndObject();
  if (!m_suspended.empty() && choose) {
    // The chooser returns an index into the list. A value outside it, such as -1, resumes nothing
    // and leaves logType and mode as the caller set them.
    const int picked = choose(*this, m_suspended);
    if (picked >= 0 && picked < static_cast<int>(m_suspended.size())) {
      // Copied before the erase, which would otherwise leave the entry referring to a different
      // log or to none.
      CSuspendedLog entry = m_suspended[static_cast<size_t>(picked)];
      m_suspended.erase(m_suspended.begin() + picked);
      m_current = entry.object;
      m_currentType = entry.object->GetType();
      m_mode = entry.mode;
      m_startedBySwitch = entry.startedBySwitch;
      m_partNumber = entry.partNumber;
      logType = entry.logType;
      mode = entry.mode;
      // The strip is picked up at the last vertex, so the next fix is joined to the object's old
      // end.
      if (CMapVertex* last = LastVertex(m_current)) {
        m_resumePoint = last->position;
        m_resumeNormal = HeadingNormal(last->heading);
        m_hasResume = true;
      }
    }
  }
  UpdateStatusText();
  return m_current != nullptr;
}

void CLogLayer::CloseSuspended(CMapObject* object) {
  auto it = std::find_if(m_suspended.begin(), m_suspended.end(),
                         [object](const CSuspendedLog& log) { return log.object == object; });
  if (it == m_suspended.end()) return;
  const CSuspendedLog entry = *it;
  m_suspended.erase(it);
  // EndObject works on the current log only, so the suspended one takes its place for the call.
  // The running log is saved here and put back afterwards, because EndObject finishes by clearing
  // the type, the object and the resume point.
  CMapObject* const current = m_current;
  const int type = m_currentType, mode = m_mode, partNumber = m_partNumber;
  const bool bySwitch = m_startedBySwitch, hasResume = m_hasResume;
  const MapPoint resume = m_resumePoint, normal = m_resumeNormal;
  m_current = object;
  m_currentType = object->GetType();
  m_mode = entry.mode;
  m_startedBySwitch = entry.startedBySwitch;
  m_partNumber = entry.partNumber;
  m_hasResume = false;
  if (CMapVertex* last = LastVertex(object)) {
    m_resumePoint = last->position;
    m_resumeNormal = HeadingNormal(last->heading);
    m_hasResume = true;
  }
  EndObject();
  m_current = current;
  m_currentType = type;
  m_mode = mode;
  m_partNumber = partNumber;
  m_startedBySwitch = bySwitch;
  m_hasResume = hasResume;
  m_resumePoint = resume;
  m_resumeNormal = normal;
}

void CLogLayer::SetMarkerWord(std::int32_t word) {
  m_markerWord = word;
  // The first marker gets a default name when markers are in use and it has none; a name already
  // given is kept.
  if (word != 0 && GetMarkerName(0).IsEmpty()) SetMarkerName(0, TranslateText(u"#10049058:Marker_1"));
}

namespace {

bool CoversGround(int type) { return type == kObjectPath || type == kObjectAsApplied; }

// The types whose objects count in the kept totals: every one of them is a
// shape, whose measures change only with a new measure stamp.
constexpr int kTotalledTypes = kObjectPath | kObjectBoundary | kObjectAsApplied;

// Where the count of valid objects of a type is kept: the totalled types,
// and one slot for all others.
int TotalledSlot(int type) {
  switch (type) {
    case kObjectPath: return 0;
    case kObjectBoundary: return 1;
    case kObjectAsApplied: return 2;
    default: return 3;
  }
}

}  // namespace

CLogLayer::MeasureBasis CLogLayer::CurrentBasis(CShapeObject* pathSample, CShapeObject* appliedSample) const {
  // Holds what the measures depend on besides the objects themselves: units, display type and the
  // widths of one path and one swath. A kept area may be used again only while all of these are
  // equal.
  MeasureBasis basis;
  basis.metric = IsMetric();
  basis.areaUnit = GetDefaultAreaUnit();
  basis.displayType = g_logDisplayType;
  basis.pathWidth = pathSample ? pathSample->GetWidth() : 0.0;
  basis.appliedWidth = appliedSample ? appliedSample->GetWidth() : 0.0;
  return basis;
}

void CLogLayer::RebuildTotals() {
  ObjectTotals& t = m_totals;
  std::vector<MeasuredObject> before;
  // The old entries are set aside so that objects with an unchanged stamp can be copied instead of
  // measured again. If the totals turn out unusable, the list stays empty and callers walk the
  // objects.
  before.swap(t.objects);
  t.objects.reserve(static_cast<size_t>(m_objects.GetCount()));
  t.usable = true;
  t.pathSample = t.appliedSample = nullptr;
  std::fill(std::begin(t.validOthers), std::end(t.validOthers), 0);
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    const int type = object->GetType();
    auto* shape = (type & kTotalledTypes) != 0 ? dynamic_cast<CShapeObject*>(object) : nullptr;
    if (type == kObjectPath && !t.pathSample) t.pathSample = shape;
    if (type == kObjectAsApplied && !t.appliedSample) t.appliedSample = shape;
    // An object of another layer tells that layer of its changes, and an
    // object other than a shape may change without a new stamp.
    if (object->layer != this || ((type & kTotalledTypes) != 0 && !shape)) t.usable = false;
  }
  const MeasureBasis basis = CurrentBasis(t.pathSample, t.appliedSample);
  // Section areas come from every vertex's switch state and the boom.
  if (basis.displayType == 2 && t.appliedSample) t.usable = false;
  const bool sameBasis = t.built && basis == t.basis;
  SetMeasuredApart(m_current);
  size_t old = 0;
  double total = 0.0;
  // An index equal to the number of entries means that the current object is not in the list, or
  // that there is none.
  t.currentAt = static_cast<size_t>(m_objects.GetCount());
  if (t.usable) {
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
      CMapObject* object = node->value;
      MeasuredObject m;
      // The list mostly keeps its order: an object is looked for where the
      // last one was found, or just after it (one removed before it).
      const MeasuredObject* kept = nullptr;
      // Two places are tried for each object. With A, B, C, D kept and B removed, C is found at
      // the second try and D at the first. If B and C are both gone, D is not found and is
      // measured afresh, which costs time but not correctness.
      for (size_t k = old; k < before.size() && k < old + 2 && sameBasis; ++k) {
        if (before[k].object == object && before[k].stamp == object->measureStamp) {
          kept = &before[k];
          old = k + 1;
          break;
        }
      }
      if (kept) {
        m = *kept;
      } else {
        m.object = object;
        m.type = object->GetType();
        m.covers = CoversGround(m.type);
        m.valid = object->IsValid();
        if (m.covers) m.area = ObjectArea(object);
        // Measuring may fill the object's lengths, which takes a new stamp.
        m.stamp = object->measureStamp;
      }
      if (m.covers) total += m.area;
      // Each entry holds the total up to and including itself: areas 5, none and 3 give the sums
      // 5, 5 and 8. The last sum is the whole area, and a change in the middle needs no work
      // before it.
      m.sum = total;
      if (object == m_current)
        t.currentAt = t.objects.size();
      else if (m.valid)
        t.validOthers[TotalledSlot(m.type)]++;
      t.objects.push_back(m);
    }
  }
  t.basis = basis;
  t.current = m_current;
  t.listRevision = m_objects.revision();
  // Read after the measuring above, so that changes noted while measuring are not taken for new
  // ones at the next refresh.
  t.otherChanges = GetOtherMeasureChanges();
  t.built = true;
}

void CLogLayer::Remeasure(size_t at) {
  ObjectTotals& t = m_totals;
  MeasuredObject& m = t.objects[at];
  CMapObject* object = const_cast<CMapObject*>(m.object);
  if (m.stamp == object->measureStamp) return;
  m.valid = object->IsValid();
  if (m.covers) m.area = ObjectArea(object);
  m.stamp = object->measureStamp;
  // Starts from the sum just before the changed entry. With sums 5, 8, 12 and the second area
  // going from 3 to 4, the sums become 5, 9, 13. When the current object is the last one, the loop
  // runs once.
  double total = at > 0 ? t.objects[at - 1].sum : 0.0;
  for (size_t i = at; i < t.objects.size(); ++i) {
    if (t.objects[i].covers) total += t.objects[i].area;
    t.objects[i].sum = total;
  }
}

bool CLogLayer::RefreshTotals() {
  ObjectTotals& t = m_totals;
  // The list as it was, or with one object more at its tail (a new pass):
  // every object kept is still there.
  const size_t kept = t.objects.size();
  CObjectList::Node* tail = m_objects.GetTail();
  // One revision step alone could also be a removal. The count must have grown by one as well, and
  // the former last object must stand directly before the new tail.
  const bool appended = t.built && t.usable && t.listRevision + 1 == m_objects.revision() &&
                        static_cast<size_t>(m_objects.GetCount()) == kept + 1 &&
                        (kept == 0 || (tail->prev && tail->prev->value == t.objects.back().object));
  // Totals found unusable are not rebuilt at each call: they wait until the list, the changes
  // elsewhere, the basis or the current object differ. Until then the callers count by walking the
  // list.
  bool rebuild = !t.built || t.otherChanges != GetOtherMeasureChanges() ||
                 (t.listRevision != m_objects.revision() && !appended) || (!t.usable && t.current != m_current);
  // (The samples are still listed here: their widths may be asked.)
  if (!rebuild && !(CurrentBasis(t.pathSample, t.appliedSample) == t.basis)) rebuild = true;
  if (rebuild) {
    RebuildTotals();
    return t.usable;
  }
  if (!t.usable) return false;
  // Only the object being logged may have changed.
  if (t.currentAt < kept) Remeasure(t.currentAt);
  if (appended) {
    CMapObject* object = tail->value;
    const int type = object->GetType();
    auto* shape = (type & kTotalledTypes) != 0 ? dynamic_cast<CShapeObject*>(object) : nullptr;
    if (object->layer != this || ((type & kTotalledTypes) != 0 && !shape) ||
        (type == kObjectAsApplied && t.basis.displayType == 2)) {
      // The new object cannot be kept in the totals, so the full rebuild is run to mark them
      // unusable.
      RebuildTotals();
      return t.usable;
    }
    // The first path or swath gives the width of its kind.
    if (type == kObjectPath && !t.pathSample) t.pathSample = shape, t.basis.pathWidth = shape->GetWidth();
    if (type == kObjectAsApplied && !t.appliedSample) t.appliedSample = shape, t.basis.appliedWidth = shape->GetWidth();
    MeasuredObject m;
    m.object = object;
    m.type = type;
    m.covers = CoversGround(type);
    m.valid = object->IsValid();
    if (m.covers) m.area = ObjectArea(object);
    m.stamp = object->measureStamp;
    m.sum = kept > 0 ? t.objects.back().sum : 0.0;
    if (m.covers) m.sum += m.area;
    t.objects.push_back(m);
    if (t.currentAt == kept) t.currentAt = t.objects.size();  // still not listed
    // t.current is still the object logged before, so a new pass is first counted among the others
    // and taken out again below, once it is found to be the current one.
    if (object != t.current && m.valid) t.validOthers[TotalledSlot(type)]++;
    t.listRevision = m_objects.revision();
  }
  // Example: one finished path and one being logged give a count of 1 for the others. When a new,
  // still invalid pass starts, the old one joins them and makes 2, and nothing is taken off for
  // the new pass until it is valid.
  if (t.current != m_current) {
    // The object logged before is one of the others now, the new one is
    // set apart.
    if (t.currentAt < t.objects.size() && t.objects[t.currentAt].valid)
      t.validOthers[TotalledSlot(t.objects[t.currentAt].type)]++;
    t.currentAt = t.objects.size();
    for (size_t i = t.objects.size(); m_current && i-- > 0;)
      if (t.objects[i].object == m_current) {
        t.currentAt = i;
        break;
      }
    if (t.currentAt < t.objects.size() && t.objects[t.currentAt].valid)
      t.validOthers[TotalledSlot(t.objects[t.currentAt].type)]--;
    t.current = m_current;
    SetMeasuredApart(m_current);
    if (t.currentAt < t.objects.size()) Remeasure(t.currentAt);
  }
  return true;
}

void CLogLayer::GetCoveredArea(CQuantity& out) {
  double total = 0.0;
  if (RefreshTotals()) {
    // The last running sum is already the total. The walk below measures each covering object
    // again and gives the area when no totals can be kept.
    if (!m_totals.objects.empty()) total = m_totals.objects.back().sum;
  } else {
    for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
      if (CoversGround(node->value->GetType())) total += ObjectArea(node->value);
  }
  out = CQuantity(total, GetDefaultAreaUnit());
}

int CLogLayer::CountLogged(int typeMask) {
  // One type in the mask without its own slot is enough to send the whole question to the plain
  // count.
  if ((typeMask & ~kTotalledTypes) != 0 || !RefreshTotals()) return CountObjects(typeMask);
  const ObjectTotals& t = m_totals;
  int count = 0;
  for (int type : {kObjectPath, kObjectBoundary, kObjectAsApplied})
    if ((type & typeMask) != 0) count += t.validOthers[TotalledSlot(type)];
  // The current object is counted at the moment of asking, because it may become valid with any
  // new vertex.
  if (t.currentAt < t.objects.size()) {
    const MeasuredObject& current = t.objects[t.currentAt];
    if ((current.type & typeMask) != 0 && current.valid) ++count;
  }
  return count;
}

void CLogLayer::UpdateStatusText() {
  FixMeasures measures;
  UpdateStatusText(measures);
}

void CLogLayer::UpdateStatusText(FixMeasures& measures) {
  if (!measures.hasArea) GetCoveredArea(measures.area), measures.hasArea = true;
  CString text;
  // The area comes first. The length of the current boundary or path is shown only while the area
  // is zero, and with neither an empty text is sent, which clears the old one.
  if (measures.area.GetValue() != 0.0) {
    text = CString(TranslateText(u"#10048927:Area: ")) + measures.AreaText(*this);
  } else if (m_current && (m_currentType == kObjectBoundary || m_currentType == kObjectPath)) {
    text = CString(TranslateText(u"#10048926:Length: ")) + measures.LengthText(*m_current);
  }
  // The data is the text, valid during the send.
  CMessageBus::Send(BusLogStatusText, 2, reinterpret_cast<std::intptr_t>(text.GetString()));
}

// ---- attributes and sample ids

std::int16_t CLogLayer::FindSampleIdColumn(CDbfFile& table) {
  CString name;
  for (int f = 1; f <= table.GetFieldCount(); ++f) {
    if (!table.GetFieldName(f, name)) continue;
    // Fields are numbered from 1, which leaves 0 free to mean that there is no such column. The
    // first match wins.
    if (name == CString(u"__SAMPLEID") || name.CompareNoCase(u"sampleid") == 0) return static_cast<std::int16_t>(f);
  }
  return 0;
}

CString CLogLayer::NextSampleId(CDbfFile& table) {
  if (m_currentType != kObjectPoint) return CString();
  if (m_sampleIdColumn < 0) m_sampleIdColumn = FindSampleIdColumn(table);
  const int column = m_sampleIdColumn;
  // An empty result means that no id applies: no points are being logged, or the table has no
  // sample-id column.
  if (column <= 0 || column > table.GetFieldCount()) return CString();
  const DWORD rows = table.GetRecordCount();
  CString last;
  // Looks backwards for the latest row that has an id, and stops at row 2 because row 1 holds the
  // defaults. The unsigned counter therefore never runs below zero.
  for (DWORD row = rows; row >= 2 && last.IsEmpty(); --row) {
    CString id;
    if (table.GoToRecord(row) && table.GetString(column, id)) last = id.Trim();
  }
  if (last.IsEmpty()) return CString(u"1");
  // The ids of every row, without regard to case. (The last row counts too:
  // an odometer that came round could otherwise give its id again.)
  std::unordered_set<std::u16string> taken;
  for (DWORD row = 1; row <= rows; ++row) {
    CString id;
    if (table.GoToRecord(row) && table.GetString(column, id)) taken.insert(Lowered(id.Trim()));
  }
  CString candidate = last;
  IncrementOdometer(candidate);
  // Every id of a width may be taken: once the odometer comes round to where
  // it started, the id grows by one character instead of looping for ever.
  CString start = candidate;
  // If the odometer returns to its start "3" with each id on the way taken, the search goes on
  // from "13". The new start then marks one full round at the greater width.
  while (taken.count(Lowered(candidate)) != 0) {
    IncrementOdometer(candidate);
    if (candidate == start) {
      candidate = WidenId(candidate);
      start = candidate;
    }
  }
  return candidate;
}

void CLogLayer::SetNextSampleId(const CString& text) {
  CString id = text;
  // An empty text asks for the next free id from the table. If there is none to be had, for
  // instance because no points are being logged, numbering begins at "1".
  if (id.IsEmpty()) {
    CDbfFile table(GetAttributeFileName());
    id = NextSampleId(table);
  }
  if (id.IsEmpty()) id = CString(u"1");
  m_nextSampleId = id;
  if (g_services.setDataItemText) g_services.setDataItemText(kDataItemNextSampleId, id);
  CSampleGridSettings& grid = GetAppSettings()->m_sampleGrid;
  if (grid.m_ContinuousIDs) grid.SetStartID(id);
}

std::int32_t CLogLayer::NewAttributeRecord(CDbfFile* given) {
  std::unique_ptr<CDbfFile> own;
  if (!given) own = std::make_unique<CDbfFile>(GetAttributeFileName());
  CDbfFile& table = given ? *given : *own;
  m_hasAttributes = table.GetFieldCount() > 0;
  if (!m_hasAttributes) return -1;
  if (m_sampleIdColumn < 0) m_sampleIdColumn = FindSampleIdColumn(table);
  // The id is found before the row to copy is loaded, because the search moves the table through
  // its rows and would replace the loaded one.
  const CString sampleId = m_nextSampleId.IsEmpty() ? NextSampleId(table) : m_nextSampleId;
  const DWORD rows = table.GetRecordCount();
  // The row to copy: the previous row when the option says so, else the
  // defaults row. A sample-id column keeps that choice and then takes the id.
  const bool previous = GetAppSettings()->m_logging.GetDefaultAttrToPrevLog();
  if (!table.GoToRecord(previous && rows >= 1 ? rows : 1)) return -1;
  const bool withSampleId = m_sampleIdColumn > 0 && m_sampleIdColumn <= table.GetFieldCount() && !sampleId.IsEmpty();
  if (withSampleId) table.PutText(m_sampleIdColumn, sampleId);
  table.SetBackgroundSync(true);
  // Appends the loaded row with the new id in it, so the copied attributes become a row of their
  // own and the source row is not changed.
  const LONG row = table.AppendRecord();
  if (row <= 0) return -1;
  // Keeps the expected next id in step with the table: after row 12 was appended, the next object
  // is created with 13.
  m_nextRecordId = row + 1;
  if (withSampleId && m_currentType == kObjectPoint) {
    // The id is used: the next point takes the one after it.
    m_nextSampleId.Empty();
    // Asked after the append so that the row just written counts as taken.
    const CString next = NextSampleId(table);
    if (!next.IsEmpty()) SetNextSampleId(next);
  }
  return row;
}

void CLogLayer::AssignMissingRecords() {
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next)
    if (node->value->recordId < 0) node->value->recordId = NewAttributeRecord(nullptr);
}

bool CLogLayer::HasImageAttribute() {
  CDbfFile table(GetAttributeFileName());
  CString name;
  for (int f = 1; f <= table.GetFieldCount(); ++f)
    if (table.GetFieldName(f, name) && name.CompareNoCase(u"__IMAGE") == 0) return true;
  return false;
}

void CLogLayer::AddPhotoPoint(CLogPosition& position, const CString& imageFile) {
  const CLogSettings& log = GetAppSettings()->m_logging;
  position.m_offsetDistance = log.m_OffsetDist;
  position.m_offsetSide = log.m_OffsetDir;
  position.m_offsetBearing = 0.0;
  if (!position.IsValid()) return;
  // The photo point is made beside the current log, whose object, type and strip are left alone,
  // so a photo can be taken in the middle of a path. It does carry the part number of that log.
  CMapObject* point = CreateObject(kObjectPoint, m_nextRecordId, true);
  if (!point) return;
  point->regionId = m_regionId;
  point->recordId = NewAttributeRecord(nullptr);
  CMapVertex* stored = AddNumberedVertex(*point, position);
  if (!stored) return;
  RestyleObject(point);
  if (KeepsSettings()) AppendToLog(kObjectPoint, *stored, *point, position);
  CDbfFile table(GetAttributeFileName());
  CString name;
  for (int f = 1; f <= table.GetFieldCount() && point->recordId > 0; ++f) {
    if (!table.GetFieldName(f, name) || name.CompareNoCase(u"__IMAGE") != 0) continue;
    // The row is loaded, one field is changed and the row is written back to its own place, so the
    // other attributes of the point stay as they are.
    if (table.GoToRecord(static_cast<DWORD>(point->recordId)) && table.PutText(f, imageFile))
      table.UpdateRecord(static_cast<DWORD>(point->recordId));
    table.Flush();
    break;
  }
  SetModified(true);
}

// ---- coverage and boom

void CLogLayer::Draw3D(CPerspectiveView& view) {
  // From the first request on, the grid is kept and each new vertex is filed in it. A layer whose
  // coverage is never asked for does not pay for one.
  m_coverageKept = true;
  EnsureCoverage();
  m_coverage.Draw3D(view, GetAppSettings()->m_display.m_3DFilled);
}

void CLogLayer::InvalidateCoverage() {
  m_coverage.RemoveAll();
  // Only marks the grid; the next use rebuilds it, so several changes in a row cost one rebuild.
  m_coverageStale = true;
}

void CLogLayer::EnsureCoverage() {
  if (m_coverageKept && m_coverageStale) RebuildCoverage();
}

const CCoverageGrid& CLogLayer::GetCoverageGrid() {
  m_coverageKept = true;
  EnsureCoverage();
  return m_coverage;
}

void CLogLayer::SetBoomOffsets(int boomType, int sectionCount, const std::int32_t* edges) {
  m_boomType = boomType;
  // Without edges there are no sections, whatever count was passed.
  m_sectionCount = edges ? std::clamp(sectionCount, 0, kMaxBoomSections) : 0;
  for (int i = 0; i < m_sectionCount; ++i) m_sections[i][0] = edges[2 * i], m_sections[i][1] = edges[2 * i + 1];
  BuildSectionTables(m_sectionCount, edges);
  // The section tables are built in a shared place and copied at once, so a later call for another
  // boom does not change this layer.
  m_boomEdges = g_sectionTables.edgePositions;
  m_sectionMasks = g_sectionTables.runs;
  // Without a first fix there is no scale yet. TakeFirstFix then does the scaling with the edges
  // kept here.
  if (m_firstFixKnown) {
    RescaleEdges();
    InvalidateCoverage();
  }
}

void CLogLayer::RescaleEdges() {
  m_scaledEdges.resize(m_boomEdges.size());
  for (size_t k = 0; k < m_boomEdges.size(); ++k)
    m_scaledEdges[k] = static_cast<std::int32_t>(static_cast<std::int64_t>(m_boomEdges[k]) * m_tenMetres / 1000);
}

void CLogLayer::AddRing(const MapPoint ring[5], COLORREF colour) { m_coverage.Add(ring, 5, colour); }

void CLogLayer::AddToCoverage(int typeCode, const CMapVertex& vertex) {
  EnsureCoverage();
  const MapPoint p = vertex.position;
  const MapPoint n = HeadingNormal(vertex.heading);
  if (!m_coverageKept) {
    // No grid to file into (it is built from the objects when asked for);
    // the strip a kept grid would join to the next vertex starts here.
    m_resumePoint = p;
    m_resumeNormal = n;
    m_hasResume = true;
    return;
  }
  const CAppSettings& settings = *GetAppSettings();
  // The factor 0.05 turns ten units into one and halves the width: a width of 12 with ten units at
  // 400 gives 240 to each side, 480 in all.
  auto halfWidth = [this](double width) { return RoundToInt(width * m_tenUserUnits * 0.05); };
  MapPoint ring[5];
  switch (typeCode) {
    case kObjectBoundary:
    case kObjectField:
    case kObjectPath: {
      const bool path = typeCode == kObjectPath;
      const std::int32_t w = halfWidth(path ? settings.m_pathDisplay.m_Width : settings.m_boundaryDisplay.m_Width);
      // The first vertex of a strip paints nothing; it only becomes the start for the next one.
      if (m_hasResume) {
        SwathQuad(m_resumePoint, m_resumeNormal, p, n, -w, w, ring);
        AddRing(ring, path ? settings.m_pathDisplay.m_Color : settings.m_boundaryDisplay.m_Color);
      }
      break;
    }
    case kObjectPoint: {
      const std::int32_t w = halfWidth(settings.m_pointDisplay.m_Width);
      // A point is a square along the map axes, whatever the heading. The first corner is repeated
      // to close the ring.
      ring[0] = MapPoint{p.X - w, p.Y - w};
      ring[1] = MapPoint{p.X + w, p.Y - w};
      ring[2] = MapPoint{p.X + w, p.Y + w};
      ring[3] = MapPoint{p.X - w, p.Y + w};
      ring[4] = ring[0];
      AddRing(ring, settings.m_pointDisplay.m_Color);
      break;
    }
    case kObjectAsApplied: {
      if (!m_hasResume || m_sectionMasks.empty()) break;
      const COLORREF colour = GetLegendColour(vertex.legendValue);
      // Keeps one switch bit for each section, so with three sections the mask is 7 and higher
      // bits are ignored. The result is the index into the table of runs.
      const std::uint32_t mask =
          static_cast<std::uint32_t>(vertex.switchState) & ((1u << m_sectionCount) - 1u);
      const std::uint32_t runs = m_sectionMasks[mask];
      std::uint32_t left = runs;
      while (left) {
        // Neighbouring sections that are on become one ring. With runs 11011 in binary, s is 0 and
        // t is 2, so the first ring spans edges 0 to 2 and bits 0 and 1 are cleared; the second
        // goes from edge 3 to edge 5. A run without an end edge stops the loop.
        const int s = LowestSetBit(left);
        const int t = LowestSetBit(~runs & (~0u << s));
        if (t < 0 || static_cast<size_t>(t) >= m_scaledEdges.size()) break;
        SwathQuad(m_resumePoint, m_resumeNormal, p, n, m_scaledEdges[static_cast<size_t>(s)],
                  m_scaledEdges[static_cast<size_t>(t)], ring);
        AddRing(ring, colour);
        left &= ~((~0u << s) ^ (~0u << t));
      }
      break;
    }
    default: break;
  }
  // Each vertex becomes the start of the next strip, also when it painted nothing, so ground
  // passed with all sections off is not bridged later.
  m_resumePoint = p;
  m_resumeNormal = n;
  m_hasResume = true;
}

void CLogLayer::RebuildCoverage() {
  // Filing the old vertices overwrites the resume point of the running log, so it is saved here
  // and put back at the end. The next live fix then joins its own last vertex.
  const bool hadResume = m_hasResume;
  const MapPoint resume = m_resumePoint, normal = m_resumeNormal;
  m_coverageKept = true;
  // Both flags must be set before the loop. AddToCoverage calls EnsureCoverage, which would start
  // this rebuild again while the grid is stale, and it paints nothing while no grid is kept.
  m_coverageStale = false;
  m_coverage.RemoveAll();
  for (CObjectList::Node* node = m_objects.GetHead(); node; node = node->next) {
    CMapObject* object = node->value;
    // Each object starts its own strip: none joins the previous object's end.
    m_hasResume = false;
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex()) {
      const CMapVertex* v = object->CurrentVertex();
      if (!v) break;
      AddToCoverage(object->GetType(), *v);
    }
  }
  m_hasResume = hadResume;
  m_resumePoint = resume;
  m_resumeNormal = normal;
}
