// CLayer: one map layer: a file on disk (binary log ".vgp", text log ".gpl",
// shapefile ".shp", or a BMP, JPEG or TIFF picture) held in memory as an
// ordered list of map objects, with a selection, a legend, colours by object
// type, label columns and the settings side file (base name + ".gpe").
//
// The layer owns its objects. The readers and writers of the file kinds are
// reached through LayerFileServices (installed by their subsystems); the
// colours and labels come from the attribute table (base name + ".dbf",
// ".vdt" or ".gpd") and the legend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/containers/linked_list.h"
#include "foundation/ui/row_colors.h"
#include "mapdoc/legend/legend.h"
#include "mapdoc/objects/map_object.h"
#include "mapdoc/objects/object_services.h"
#include "platform/cstring.h"
#include "platform/gdi/gdi.h"

class CIniFile;
class CDbfFile;
class CWnd;
class CMenu;
class CPerspectiveView;
class CLayerLogFile;

// Stored layer type codes.
enum LayerType : int {
  kLayerLog = 0,         // binary log being logged into or opened
  kLayerReadOnly = 1,    // background shapefile or picture
  kLayerRate = 2,        // prescription polygons with target rates
  kLayerRequestAsApplied = 3,  // request code only: a log layer for an as-applied log
  kLayerBoundary = 4,    // the project's field boundaries
  kLayerWaypoint = 5,    // waypoints and sample points
  kLayerRequestAnyFile = 6,  // request code only: a log, a batch file, or a background shapefile or image
};

// File kinds, detected from the path (and the first bytes of a ".gpl").
enum LayerFileKind : int {
  kFileUnknown = 0,
  kFileShapefile = 1,
  kFileTextLog = 2,
  kFileBinaryLog = 3,
  kFileBitmap = 4,
  kFileJpeg = 5,
  kFileTiff = 6,
};

// Label entries that the object computes itself.
constexpr std::int32_t kLabelArea = 0x1000000;
constexpr std::int32_t kLabelLength = 0x2000000;
constexpr std::int32_t kLabelSampleId = 0x4000000;
constexpr int kMaxLabelColumns = 10;
constexpr int kMaxMarkerNames = 16;

// The iteration token that a walk holds.
constexpr std::int32_t kIterationToken = 101;

// The empty extent: {0x7FFFFFFF, 0x7FFFFFFF, 0, 0}.
constexpr RECT kEmptyExtent{0x7FFFFFFF, 0x7FFFFFFF, 0, 0};
// Grows an extent by a rectangle: smallest left and top, largest right and
// bottom (the empty extent takes the rectangle).
void GrowExtent(RECT& extent, const RECT& by);

// Bitmap resources of the context menu's header items.
constexpr UINT IDB_MENU_BOUNDARY = 1122;
constexpr UINT IDB_MENU_PATH = 1126;
constexpr UINT IDB_MENU_POINTS = 1128;

// A counted list of object pointers; owns its nodes, not the objects.
class CObjectList : public CLinkedList<CMapObject*> {
 public:
  virtual ~CObjectList() = default;
  // Before the first listed object whose IsBefore (the new one) is false;
  // at the tail when there is none.
  void InsertOrdered(CMapObject* object);
  // The same order as inserting the objects one after another in the given
  // order; a batch of objects ordered by size (GetDrawOrderKey) in one walk
  // of the list (the vector may be reordered).
  void InsertOrdered(std::vector<CMapObject*>& objects);
  bool Contains(const CMapObject* object) const { return FindNode(const_cast<CMapObject*>(object)) != nullptr; }
  Node* GetHead() const { return head(); }
  Node* GetTail() const { return tail(); }
  int GetCount() const { return count(); }
};

class CLayer;

// The readers, writers and exporters of the layer's file kinds, installed by
// their subsystems (shapefiles, text logs, binary logs, exports). A missing
// reader fails the open of its kind.
struct LayerFileServices {
  // Shapefile: open (checks the file, may run the import dialog unless
  // quiet, fills System/Datum/Zone and the shape kind, and the rate columns
  // of a rate layer) and load its objects.
  std::function<bool(CLayer&, CWnd* parent, bool quiet)> openShapefile;
  std::function<bool(CLayer&, CWnd* parent)> loadShapefile;
  // Text log: check the header, read the objects, write the layer as ".gpl".
  std::function<bool(CLayer&, CWnd* parent)> checkTextLogHeader;
  std::function<bool(CLayer&, CWnd* parent)> readTextLog;
  std::function<bool(CLayer&, CWnd* parent)> saveAsGpl;
  // Binary log: open (header check), read the records, rewrite the whole log,
  // close its handle.
  std::function<bool(CLayer&, CWnd* parent)> openBinaryLog;
  std::function<bool(CLayer&, CWnd* parent)> readBinaryLog;
  std::function<void(CLayer&)> saveBinaryLog;
  std::function<void(CLayer&)> closeLogFile;
  // When set, runs in place of the layer's own export (CLayer::Export); it
  // may stay empty: the layer's own export runs the export dialogs.
  std::function<bool(CLayer&, CWnd* parent, bool alwaysAsk)> exportLayer;
};
void SetLayerFileServices(LayerFileServices services);
const LayerFileServices& GetLayerFileServices();

// Object type masks of the exports.
constexpr int kExportPointsMask = 0x14;         // points and grid points
constexpr int kExportPointsMarkersMask = 0x17;  // also boundaries and paths with marked vertices
constexpr int kExportLinesMask = 0x02;
constexpr int kExportPolygonsMask = 0x09;       // boundaries and field polygons
// Bits of the "ExportType" setting.
constexpr int kExportTypeShapefiles = 1;
constexpr int kExportTypeMif = 2;
constexpr int kExportTypeTextLog = 4;
constexpr int kExportTypeGenericText = 8;

// What a layer's export writes: the object masks of the three shapefile
// sets (0: none), the MapInfo and text-log choices, the generic text export
// and the folder of the shapefiles.
struct LayerExportChoices {
  int points = 0;
  int lines = 0;
  int polygons = 0;
  bool mif = false;
  bool textLog = false;
  int genericText = 0;
  CString folder;
};

// The export dialogs and the MapInfo writer of the exchange subsystem. While
// they are missing, a layer exports by the "ExportType" setting without
// asking, and writes no MapInfo files.
struct LayerExportServices {
  // The Export File dialog (boxes ticked by "ExportType"); true on OK, with
  // the choices as the user left them.
  std::function<bool(CWnd* parent, CLayer& layer, LayerExportChoices& choices)> runExportFileDialog;
  // The export format dialog on the shapefile masks; true on OK.
  std::function<bool(CWnd* parent, CLayer& layer, LayerExportChoices& choices)> runExportFormatDialog;
  // Writes the MapInfo files of a base name.
  std::function<bool(const CString& baseName, CLayer& layer)> writeMif;
};
void SetLayerExportServices(LayerExportServices services);
const LayerExportServices& GetLayerExportServices();

// The file kind of a path by its extension; ".gpl" files that begin with
// "VGP" are binary logs.
int DetectLayerFileKind(const CString& path);

// The attribute table of a text log: base name + ".vdt", or base name + ".gpd"
// (the older name) when only that one exists.
CString TextLogAttributeFileName(const CString& gplPath);

class CLayer : public CObjectLayer {
 public:
  CLayer(CWnd* owner, int typeCode);
  CLayer(const CLayer&) = delete;
  CLayer& operator=(const CLayer&) = delete;

  // ---- virtual operations ----
  virtual void ClearObjects();
  virtual void ApplyStyles();
  virtual ~CLayer();
  virtual bool Open(CWnd* parent, bool quiet);
  virtual bool Load(CWnd* parent, bool keepObjects);
  virtual bool SaveAsGpl(CWnd* parent);
  virtual void Save();
  // Runs the export dialogs (unless the settings say what to write) and
  // writes what was chosen; false when nothing was exported (cancelled, or
  // nothing chosen).
  virtual bool Export(CWnd* parent, bool alwaysAsk);
  // Writes the chosen shapefile sets into the folder; always true (a writer
  // that fails reports itself).
  virtual bool ExportShapefiles(CWnd* parent, int points, int lines, int polygons, const CString& folder,
                                int markerFlag);
  // Writes the MapInfo files of the base name; always true.
  virtual bool ExportMif(CWnd* parent);
  virtual bool SaveLegend();
  virtual bool Close();
  virtual void Draw(CMapDC& dc, HDC hdc);
  virtual void Draw3D(CPerspectiveView& view);
  virtual RECT& GetExtent(RECT& out);
  virtual bool BuildContextMenu(HMENU menu);
  virtual void OnObjectCommand(UINT command);
  virtual bool EditSelectedAttributes();
  virtual int GetSelectionCount() const { return m_selection.GetCount(); }
  virtual void Restart() {}
  virtual bool IsModified();
  virtual CMapObject* CreateObject(int typeCode, std::int32_t recordId, bool addNow);
  virtual bool StyleObject(CMapObject* object, bool append);
  // Every object styled and placed as StyleObject(object, false) would one
  // after another in the given order (the vector is reordered).
  void StyleObjectsOrdered(std::vector<CMapObject*>& objects);
  virtual void RemoveObject(CMapObject* object);

  // ---- what only a log layer does (other layers do nothing) ----
  // Makes its log files anew; false (reported) when the log file could not
  // be made.
  virtual bool CreateLogFiles() { return true; }
  // Draws the object being logged.
  virtual void DrawCurrentObject(CMapDC& /*dc*/, HDC /*hdc*/) {}
  // The sample id the next point takes.
  virtual void SetNextSampleId(const CString& /*text*/) {}
  // Gives the objects without a row of the attribute table one each.
  virtual void AssignMissingRecords() {}
  // Looks the sample id column up again when next needed.
  virtual void ResetSampleIdColumn() {}

  // ---- names ----
  void SetFilePath(const CString& path);
  const CString& GetFilePath() const { return m_path; }
  const CString& GetBaseName();
  CString GetFolder() const;
  const CString& GetFileName();
  const CString& GetExtension();
  const CString& GetAttributeFileName();
  const CString& GetVsnFileName() override;
  CString MakeExportName() const;
  const CString& GetPointsExportName(const CString& folder);
  const CString& GetMarkersExportName(const CString& folder);
  const CString& GetLinesExportName(const CString& folder);
  const CString& GetPolygonsExportName(const CString& folder);
  CString GetLegendFileName() const;

  // ---- iteration ----
  std::int32_t BeginIteration();
  void EndIteration(std::int32_t token);
  void First(std::int32_t token);
  void Last(std::int32_t token);
  void Next(std::int32_t token);
  void Prev(std::int32_t token);
  bool HasCurrent(std::int32_t token) const;
  CMapObject* GetCurrent() const { return m_cursor ? m_cursor->value : nullptr; }
  int GetObjectCount() const { return m_objects.GetCount(); }
  const CObjectList& GetObjects() const { return m_objects; }
  int CountObjects(int typeMask) const;

  // ---- measures of the objects ----
  // An object of the layer changed what its length, area or validity come
  // from (CMapObject::MeasuresChanged). The changes of the object set apart
  // are not counted: a total kept over the objects, which works that one
  // (the object being logged) out afresh, knows from the count whether any
  // other object changed.
  void NoteMeasures(const CMapObject* object) override {
    if (object != m_measuredApart) ++m_otherMeasureChanges;
  }
  void SetMeasuredApart(const CMapObject* object) { m_measuredApart = object; }
  std::uint64_t GetOtherMeasureChanges() const { return m_otherMeasureChanges; }

  // ---- hit testing and selection ----
  CMapObject* FindObjectAt(MapPoint point);
  void Select(CMapObject* object);
  void ClearSelection();
  int SelectInRect(const RECT& rect, CObjectList& result);
  const CObjectList& GetSelection() const { return m_selection; }

  // ---- state ----
  int GetTypeCode() const override { return m_type; }
  int GetFileKind() const { return m_fileKind; }
  bool IsShapefile() const override { return m_fileKind == kFileShapefile; }
  void SetModified(bool modified);
  void SetLoaded(bool loaded) { m_loaded = loaded; }
  bool IsLoaded() const { return m_loaded; }
  bool KeepsSettings() const { return m_keepsSettings; }
  // A layer without settings has no ".gpe": option reads give defaults.
  void SetKeepsSettings(bool keeps);
  bool ObjectsRemoved() const { return m_objectsRemoved; }
  void SetObjectsRemoved(bool removed) { m_objectsRemoved = removed; }
  // Records in the layer's file that no export decision has seen yet, kept
  // in its settings file ("ExportPending"): a program that ended without
  // closing the log (killed, a power cut) offers the export when the log
  // next closes. Marked once, before the first record a run appends (a new
  // log when it is made); cleared once the export is made or declined.
  bool IsExportPending() const;
  void MarkExportPending();
  void ClearExportPending();
  CWnd* GetOwnerWindow() const { return m_owner; }

  // ---- styling and labels ----
  void LoadLegendValues();
  void CollectLegendStatistics();
  void ApplyLegendColours();
  COLORREF GetLegendColour(double value) const override { return m_legend.GetColour(value); }
  void RestyleObject(CMapObject* object);
  void SetTypeColour(int type, COLORREF colour);
  void SetTypeOffsetColour(int type, COLORREF colour);
  COLORREF GetTypeColour(int type) const { return m_colours.GetTextColor(type); }
  COLORREF GetTypeOffsetColour(int type) const { return m_colours.GetBackColor(type); }
  void BuildLabel(CMapObject* object, CDbfFile& table);
  void ReloadAttributes();
  void SetLabelColumns(const std::int32_t* columns, int count);
  // The label dialog; on OK the columns and background are stored in the
  // ".gpe" file and the labels reloaded.
  void EditLabels(CWnd* parent);
  const std::int32_t* GetLabelColumns() const { return m_labelColumns; }
  bool HasLabels() const { return m_labelColumns[0] >= 0; }
  bool GetLabelBackground() const { return m_labelBackground; }
  void ToggleLegendWindow(CWnd* parent);
  // The Legend Setup dialog: the legend column, the classes and the legend
  // window; "LegendCol" is stored. Always true.
  bool EditLegendSetup(CWnd* parent);
  bool IsLegendWindowOpen() const { return m_legend.IsLegendWindowOpen(); }
  CLegend& GetLegend() { return m_legend; }
  std::int16_t GetLegendColumn() const { return m_legendColumn; }
  void SetLegendColumn(std::int16_t column) { m_legendColumn = column; }
  const CString& GetLegendColumnName() const { return m_legendColumnName; }
  // Names the legend's column and keeps it as "LegendColStr" in the ".gpe" file.
  void SetLegendColumnName(const CString& name);

  // ---- options of the ".gpe" file ----
  void GetOptionInt(const char16_t* key, std::int32_t& out) const;
  void GetOptionText(const char16_t* key, CString& out) const;
  void SaveOptions(const char16_t* key, const CString& text, bool noSave);
  void SaveOptionInt(const char16_t* key, std::int32_t value, bool noSave);
  void SetWaypointLayer(bool flag);
  bool IsWaypointLayer() const { return m_waypoint; }
  CIniFile* GetSettingsFile() const { return m_settings.get(); }

  // ---- markers ----
  void SetMarkerName(int index, const CString& name);
  const CString& GetMarkerName(int index) const;
  bool HasMarkerNames() const;
  bool HasMarkerObjects() const;

  // ---- geometry ----
  void OffsetObjects(std::int32_t dx, std::int32_t dy);
  void ShowObjectsById(std::int32_t recordId);
  // Draws one object and its label at once on the map canvas, through the
  // canvas's drawing context; nothing while there is no canvas.
  void DrawObjectNow(CMapObject* object);

  // ---- the binary log ----
  // The layer's binary log file, made on first use.
  CLayerLogFile& GetLogFile();

  // ---- picture layers ----
  HBITMAP GetPicture() const { return m_picture; }
  const RECT& GetPicturePlacement() const { return m_placement; }
  SIZE GetPictureSize() const { return SIZE{m_pictureWidth, m_pictureHeight}; }

  // ---- shapefile and rate columns (filled by the shapefile reader) ----
  std::int32_t m_system = 1;
  std::int32_t m_datum = 8;
  std::int32_t m_zone = -1;
  std::int32_t m_shapeKind = 0;
  std::int32_t m_productCount = 0;
  std::int16_t m_rateColumns[2] = {-1, -1};
  double m_defaultRates[2] = {0.0, 0.0};

 protected:
  // The objects' colours by their type, without the legend.
  void ColourByType(CMapObject* object);
  bool LoadPicture();
  void FreePicture();
  // The area of an object in the default area unit.
  static double ObjectArea(CMapObject* object);
  // The rates of a rate layer's zone from its row (the table at the row).
  void ReadZoneRates(CDbfFile& table, CMapObject* object) const;

  int m_type;
  CObjectList m_objects;
  CObjectList::Node* m_cursor = nullptr;
  const CMapObject* m_measuredApart = nullptr;
  std::uint64_t m_otherMeasureChanges = 0;
  std::int32_t m_token = 0;
  CString m_path;
  CString m_baseName, m_attributeName, m_vsnName, m_fileName, m_extension;
  CString m_pointsName, m_markersName, m_linesName, m_polygonsName;
  bool m_modified = false;
  bool m_objectsRemoved = false;
  bool m_exportPendingMarked = false;  // by this run, in the settings file
  bool m_loaded = false;
  bool m_keepsSettings = true;
  int m_fileKind = kFileUnknown;
  bool m_waypoint = false;
  HBITMAP m_picture = nullptr;
  int m_pictureWidth = 0;
  int m_pictureHeight = 0;
  RECT m_placement = kEmptyExtent;
  CWnd* m_owner;
  CString m_markerNames[kMaxMarkerNames];
  CLegend m_legend;
  CRowColors m_colours;
  std::int16_t m_legendColumn = -1;
  CString m_legendColumnName;
  CObjectList m_selection;
  std::unique_ptr<CIniFile> m_settings;
  std::unique_ptr<CLayerLogFile> m_logFile;
  std::int32_t m_labelColumns[kMaxLabelColumns];
  bool m_labelBackground = true;
};
