#include "exchange/mif/mif_exporter.h"

#include <algorithm>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/code_page.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/records/quantity.h"
#include "foundation/records/units.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "platform/ui/controls.h"
#include "platform/window.h"

namespace {

void AppendLine(std::u16string& out, const CString& text) {
  out += text.view();
  out += u"\r\n";
}

// The character set line of the header, as written before the objects.
constexpr char16_t kLatin1Charset[] = u"CHARSET \"WindowsLatin1\"";

// True when every character has a Windows Latin-1 (code page 1252) form.
bool FitsLatin1(std::u16string_view text) {
  return platform::AnsiCodePageToWide(platform::WideToAnsiCodePage(text)).view() == text;
}

bool IsPointType(int type) { return type == kObjectPoint || type == kObjectAsApplied; }

// dBase's null of a field as GDAL and pyshp write it: a number of "*", a
// date of "00000000", a logical "?".
bool IsDbfNull(int type, const std::string& raw) {
  const size_t first = raw.find_first_not_of(' ');
  const size_t last = raw.find_last_not_of(' ');
  if (first == std::string::npos) return true;
  const std::string_view value(raw.data() + first, last + 1 - first);
  switch (type) {
    case DBF_NUMERIC: return value.find_first_not_of('*') == std::string_view::npos;
    case DBF_DATE: return value.find_first_not_of('0') == std::string_view::npos;
    case DBF_LOGICAL: return value == "?";
    default: return false;
  }
}

}  // namespace

void CMifExporter::SetFileNames(const CString& path) {
  std::u16string base(path.view());
  const size_t slash = base.find_last_of(u"\\/");
  const size_t dot = base.find_last_of(u'.');
  if (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash)) base.erase(dot);
  m_mifPath = CString(base.c_str()) + u".mif";
  m_midPath = CString(base.c_str()) + u".mid";
}

void CMifExporter::MifLine(const CString& text) { AppendLine(m_mif, text); }
void CMifExporter::MidLine(const CString& text) { AppendLine(m_mid, text); }

bool CMifExporter::WriteFiles(const CString& path, CLayer& layer, unsigned options) {
  SetFileNames(path);
  m_mif.clear();
  m_mid.clear();
  CMessageBus::Send(BusLayer, 2, &m_progress);
  PumpPendingMessages();
  if (m_progress) SendMessageW(m_progress, PBM_SETRANGE32, 0, layer.GetObjectCount());
  bool ok;
  {
    CWaitCursor wait;
    // The table's texts are read in its own code page (its ".cpg", or its
    // header's language driver), whichever character set the pair gets.
    CTextDecoder decoder(DbfTextEncoding(layer.GetAttributeFileName()));
    m_decoder = &decoder;
    WriteHeader(layer);
    // Nothing is written when the objects cannot be walked: a pair with the
    // header only would pass for an empty layer.
    ok = WriteObjects(layer, options);
    m_decoder = nullptr;
    if (ok) {
      // Windows Latin-1 when every text has a form there; otherwise the pair
      // is UTF-8 and says so, rather than losing the characters.
      std::string mif, mid;
      if (FitsLatin1(m_mif) && FitsLatin1(m_mid)) {
        mif = platform::WideToAnsiCodePage(m_mif);
        mid = platform::WideToAnsiCodePage(m_mid);
      } else {
        const size_t at = m_mif.find(kLatin1Charset);
        if (at != std::u16string::npos)
          m_mif.replace(at, std::char_traits<char16_t>::length(kLatin1Charset), u"CHARSET \"UTF-8\"");
        mif = platform::ToUtf8(m_mif);
        mid = platform::ToUtf8(m_mid);
      }
      if (m_group) {
        ok = platform::WriteFileAtomically(m_mifPath + u".part", mif.data(), mif.size()) &&
             platform::WriteFileAtomically(m_midPath + u".part", mid.data(), mid.size());
        // The rows go in place before the objects: a reader of the pair
        // between the two renames finds the old objects with rows enough.
        if (ok) {
          m_group->Add(m_midPath + u".part", m_midPath);
          m_group->Add(m_mifPath + u".part", m_mifPath);
        }
      } else {
        ok = platform::WriteFileAtomically(m_mifPath, mif.data(), mif.size()) &&
             platform::WriteFileAtomically(m_midPath, mid.data(), mid.size());
      }
    }
  }
  CMessageBus::Send(BusLayer, 3, 0);
  PumpPendingMessages();
  return ok;
}

void CMifExporter::WriteHeader(CLayer& layer) {
  MifLine(u"VERSION 300");
  MifLine(kLatin1Charset);
  MifLine(u"DELIMITER \",\"");
  MifLine(u"COORDSYS Earth Projection 1,104");
  MifLine(u"");
  WriteColumns(layer);
  MifLine(u"");
  MifLine(u"DATA");
}

void CMifExporter::WriteColumns(CLayer& layer) {
  const int points = layer.CountObjects(kObjectPoint);
  const int all = layer.GetObjectCount();
  m_elevationColumn = points > 0;
  m_sizeColumn = all - points > 0;
  if (layer.GetTypeCode() == kLayerRequestAsApplied) {
    m_variableRate = true;
    m_columns = 6;
    CString line;
    line.Format(u"COLUMNS %d", m_columns);
    MifLine(line);
    for (const char16_t* column :
         {u"OBJECTID integer", u"RX_RATE float", u"RATE float", u"SWATH_WIDTH float", u"SPEED float", u"HEADING float"})
      MifLine(column);
    return;
  }
  CDbfFile table(layer.GetAttributeFileName());
  m_fields = table.GetFieldCount();
  m_columns = (m_fields == 0 ? 1 : m_fields) + (m_sizeColumn ? 1 : 0) + (m_elevationColumn ? 1 : 0);
  CString line;
  line.Format(u"COLUMNS %d", m_columns);
  MifLine(line);
  if (m_fields == 0) MifLine(u"OBJECTID integer");
  for (int field = 1; field <= m_fields; ++field) {
    CString name;
    int type = 0, length = 0;
    table.GetFieldName(field, name);
    table.GetFieldType(field, type);
    table.GetFieldLength(field, length);
    // The pick-list mark of attribute names is not part of the column's name.
    if (!name.IsEmpty() && (name[0] == u'/' || name[0] == u'\\')) name = name.Mid(1);
    switch (type) {
      // MapInfo's texts hold at most 254 characters (the rows are cut to it).
      case DBF_CHARACTER: line.Format(u"%s char(%d)", name.GetString(), std::min(length, 254)); break;
      case DBF_NUMERIC: line.Format(u"%s float", name.GetString()); break;
      case DBF_DATE: line.Format(u"%s date", name.GetString()); break;
      case DBF_LOGICAL: line.Format(u"%s logical", name.GetString()); break;
      default: line.Format(u"%s char(%d)", name.GetString(), std::min(length, 254)); break;
    }
    MifLine(line);
  }
  if (m_sizeColumn) MifLine(u"_SIZE float");
  if (m_elevationColumn) MifLine(u"_ELEVATION float");
  table.Close();
}

bool CMifExporter::WriteObjects(CLayer& layer, unsigned options) {
  CDbfFile table;
  if (!m_variableRate && m_fields > 0) {
    table.SetPath(layer.GetAttributeFileName());
    table.Open();
  }
  const std::int32_t token = layer.BeginIteration();
  if (!token) return false;
  long number = 0;
  int walked = 0;
  for (layer.First(token); layer.HasCurrent(token); layer.Next(token)) {
    CMapObject& object = *layer.GetCurrent();
    ++number;
    const int vertices = object.GetVertexCount();
    // Lines only: every object that has a line to give becomes a polyline.
    // Points stay points and markers stay out, and a single vertex is a
    // point: no reader takes a polyline of one vertex.
    int type = object.GetType();
    if (options == kMifAllAsPolylines && !IsPointType(type) && type != kObjectWaypoint) type = kObjectPath;
    if (type == kObjectPath && vertices == 1) type = kObjectPoint;
    if (type == kObjectBoundary || type == kObjectField) {
      if (vertices > 0) {
        WriteRegion(object);
        WriteDataRow(object, number, table, nullptr);
        if (options == kMifRegionsAndLines) {
          WritePolyline(object);
          WriteDataRow(object, number, table, nullptr);
        }
      }
    } else if (type == kObjectPath) {
      if (vertices > 0) {
        WritePolyline(object);
        WriteDataRow(object, number, table, nullptr);
      }
    } else if (IsPointType(type)) {
      long k = 0;
      for (object.FirstVertex(false); object.HasVertex(); object.NextVertex(), ++k) {
        const CMapVertex* vertex = object.CurrentVertex();
        WritePoint(vertex->GetPosition());
        WriteDataRow(object, number + k, table, vertex);
      }
      if (k > 0) number += k - 1;
    }
    ++walked;
    if (m_progress) SendMessageW(m_progress, PBM_SETPOS, static_cast<WPARAM>(walked), 0);
  }
  layer.EndIteration(token);
  table.Close();
  return true;
}

CString CMifExporter::Coordinates(std::int32_t x, std::int32_t y) {
  double latitude = 0.0, longitude = 0.0;
  GetMapProjection()->MapToLatLong(MapPoint{x, y}, latitude, longitude);
  CString text;
  text.Format(u"%.8lf %.8lf", longitude, latitude);
  return text;
}

void CMifExporter::WriteRegion(CMapObject& object) {
  MifLine(u"");
  CString line;
  // A field with holes or several parts: one polygon per ring.
  if (auto* field = dynamic_cast<CFieldObject*>(&object); field && field->RingSizes().size() > 1) {
    line.Format(u"REGION %d", static_cast<int>(field->RingSizes().size()));
    MifLine(line);
    size_t at = 0;
    for (std::int16_t size : field->RingSizes()) {
      line.Format(u"%d", static_cast<int>(size));
      MifLine(line);
      for (int i = 0; i < size && at < field->Points().size(); ++i, ++at)
        MifLine(Coordinates(field->Points()[at].X, field->Points()[at].Y));
    }
    return;
  }
  MifLine(u"REGION 1");
  line.Format(u"%d", object.GetVertexCount());
  MifLine(line);
  for (object.FirstVertex(false); object.HasVertex(); object.NextVertex()) {
    const MapPoint p = object.CurrentVertex()->GetPosition();
    MifLine(Coordinates(p.X, p.Y));
  }
}

void CMifExporter::WritePolyline(CMapObject& object) {
  MifLine(u"");
  CString line;
  line.Format(u"PLINE %d", object.GetVertexCount());
  MifLine(line);
  for (object.FirstVertex(false); object.HasVertex(); object.NextVertex()) {
    const MapPoint p = object.CurrentVertex()->GetPosition();
    MifLine(Coordinates(p.X, p.Y));
  }
}

void CMifExporter::WritePoint(MapPoint point) {
  MifLine(u"");
  MifLine(CString(u"POINT ") + Coordinates(point.X, point.Y));
}

void CMifExporter::WriteDataRow(CMapObject& object, long number, CDbfFile& table, const CMapVertex* vertex) {
  CString row, value;
  if (m_variableRate) {
    const CMapVertex empty{};
    const CMapVertex& v = vertex ? *vertex : empty;
    row.Format(u"%ld,%lf,%lf,%lf,%lf,%lf", number, 0.0, 0.0, 0.0, v.speed, v.heading);
    MidLine(row);
    return;
  }
  if (m_fields == 0) {
    row.Format(u"%ld", number);
  } else {
    const bool readable = table.GoToRecord(static_cast<DWORD>(object.recordId));
    for (int field = 1; field <= m_fields; ++field) {
      if (field > 1) row += u",";
      int type = 0;
      table.GetFieldType(field, type);
      std::string raw;
      const bool present = readable && table.GetAnsi(field, raw);
      if (type == DBF_CHARACTER) {
        CString text;
        if (present) text = m_decoder->Decode(raw);
        if (text.GetLength() > 254) text = text.Left(254);
        // Inner quote characters are doubled: MapInfo readers (GDAL among
        // them) take a lone one for the end of the text.
        text.Replace(u"\"", u"\"\"");
        row += u"\"";
        row += text;
        row += u"\"";
      } else if (raw.find_first_not_of(' ') == std::string::npos || IsDbfNull(type, raw)) {
        // A missing record, a blank value or dBase's null stays empty (null), not 0.
      } else if (type == DBF_NUMERIC) {
        double number = 0.0;
        table.GetNumber(field, number);
        value.Format(u"%lf", number);
        row += value;
      } else if (type == DBF_DATE) {
        // YYYYMMDD, as the table holds it.
        row += platform::AnsiCodePageToWide(raw.substr(raw.find_first_not_of(' '))).Trim();
      } else if (type == DBF_LOGICAL) {
        const char c = raw[raw.find_first_not_of(' ')];
        row += c == 'T' || c == 't' || c == 'Y' || c == 'y' ? u"T" : u"F";
      }
    }
  }
  if (m_sizeColumn) {
    CQuantity area;
    object.GetArea(area, false);
    value.Format(u",%lf", area.ConvertTo(GetDefaultAreaUnit()).GetValue());
    row += value;
  }
  if (m_elevationColumn) {
    // A point logged without an altitude has an empty field: none, not a number.
    const double elevation = object.GetType() == kObjectPoint && vertex ? vertex->altitude : 0.0;
    if (HasVertexValue(elevation)) value.Format(u",%lf", elevation);
    else value = u",";
    row += value;
  }
  MidLine(row);
}

bool ExportLayerMif(CLayer& layer) {
  CMifExporter exporter;
  return exporter.WriteFiles(layer.GetBaseName(), layer, 0);
}
