// CMifExporter: writes the objects of one map layer as a MapInfo Interchange
// pair: the ".mif" with the header, the column list and the graphic objects,
// and the ".mid" with one attribute row per graphic object, in the same
// order. Boundaries and fields become regions, paths polylines, points one
// point per vertex; markers are left out (their object numbers are spent).
//
// Both files are composed in memory and written through temporary files, so
// a failed export leaves an earlier pair as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/cstring.h"
#include "positioning/coords/map_projection.h"
#include "platform/types.h"
#include "platform/window.h"

class CLayer;
class CShapefileGroupCommit;
class CMapObject;
class CDbfFile;
class CTextDecoder;
struct CMapVertex;

// Options of a write.
constexpr unsigned kMifAllAsPolylines = 1;   // every object with a line as a PLINE
constexpr unsigned kMifRegionsAndLines = 2;  // regions again as PLINEs

class CMifExporter {
 public:
  CMifExporter() = default;
  virtual ~CMifExporter() = default;
  CMifExporter(const CMifExporter&) = delete;
  CMifExporter& operator=(const CMifExporter&) = delete;

  // Writes the pair for the layer beside path (its extension, when its last
  // component has one, replaced by ".mif" and ".mid"). False when either
  // file cannot be written or another walk holds the layer's objects.
  bool WriteFiles(const CString& path, CLayer& layer, unsigned options);
  void SetFileNames(const CString& path);
  // The pair goes into the group's commit (written whole as parts that the
  // group puts in place with its other files); null: each file is put in
  // place as it is written.
  void SetGroupCommit(CShapefileGroupCommit* group) { m_group = group; }
  const CString& GetMifPath() const { return m_mifPath; }
  const CString& GetMidPath() const { return m_midPath; }
  int GetColumnCount() const { return m_columns; }

 private:
  void WriteHeader(CLayer& layer);
  void WriteColumns(CLayer& layer);
  bool WriteObjects(CLayer& layer, unsigned options);
  void WriteRegion(CMapObject& object);
  void WritePolyline(CMapObject& object);
  void WritePoint(MapPoint point);
  void WriteDataRow(CMapObject& object, long number, CDbfFile& table, const CMapVertex* vertex);
  void MifLine(const CString& text);
  void MidLine(const CString& text);
  CString Coordinates(std::int32_t x, std::int32_t y);

  CString m_mifPath, m_midPath;
  CShapefileGroupCommit* m_group = nullptr;
  HWND m_progress = nullptr;
  int m_columns = 0;
  int m_fields = 0;
  bool m_sizeColumn = false;
  bool m_variableRate = false;
  bool m_elevationColumn = false;
  CTextDecoder* m_decoder = nullptr;  // the attribute table's code page, while a write runs
  std::u16string m_mif, m_mid;
};

// The layer's MapInfo export: the pair under the layer's base name, options 0.
bool ExportLayerMif(CLayer& layer);
