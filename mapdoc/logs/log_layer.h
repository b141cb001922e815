// CLogLayer: the layer that logging writes into. It holds the boundaries,
// paths, points and as-applied swaths made from accepted positions, appends
// every logged position to its binary log, keeps each object's attribute row
// (".vdt") with its sample id, remembers suspended logs so they can be
// resumed, and keeps a coverage grid of the ground covered for the 3-D view.
//
// The logging controller drives it through StartObject, AddLogPoint,
// EndObject, SuspendObject and ResumeSuspended.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/records/quantity.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/logs/coverage_grid.h"
#include "mapdoc/objects/boom_sections.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_position.h"

// Logging modes.
constexpr int kLogModeAutomatic = 1;
constexpr int kLogModeManual = 2;

// Data items the layer publishes.
constexpr int kDataItemCoveredArea = 200;
constexpr int kDataItemPathLength = 201;
constexpr int kDataItemBoundaryCount = 202;
constexpr int kDataItemPathCount = 203;
constexpr int kDataItemPointCount = 204;
constexpr int kDataItemNextSampleId = 205;

class CLogLayer;

// A suspended log: the object and how it was being logged.
struct CSuspendedLog {
  CMapObject* object = nullptr;
  std::int32_t logType = 0;  // as the logging controller numbers it
  std::int32_t mode = kLogModeAutomatic;
  bool startedBySwitch = false;
  std::int32_t partNumber = 0;
};
// Most recently suspended first.
using CSuspendedLogList = std::vector<CSuspendedLog>;

// The resume-log chooser over the suspended logs: the index picked, or -1.
// It may close entries through CLogLayer::CloseSuspended.
using SuspendedLogChooser = std::function<int(CLogLayer& layer, const CSuspendedLogList& logs)>;

// What the log layer reaches of subsystems built later (the data-item
// catalog, the attribute entry dialog); tests install fakes. A missing hook
// does nothing.
struct LogLayerServices {
  std::function<void(int item, const CString& text)> setDataItemText;
  std::function<void(int item, std::int32_t value)> setDataItemInteger;
  // The attribute entry of one object.
  std::function<void(CLogLayer& layer, CMapObject& object)> editAttributes;
};
void SetLogLayerServices(LogLayerServices services);
const LogLayerServices& GetLogLayerServices();

// Installs the log layer and its binary log into the map document's hooks
// (the log-layer hooks of LoggingServices and the binary-log hooks of
// LayerFileServices), keeping the hooks others installed.
void InstallLogLayerServices();

class CLogLayer : public CLayer {
 public:
  CLogLayer(CWnd* owner, int typeCode = kLayerLog);
  ~CLogLayer() override;

  // ---- layer overrides ----
  void ClearObjects() override;
  bool Load(CWnd* parent, bool keepObjects) override;
  bool SaveLegend() override;
  bool Close() override;
  void Restart() override;
  void RemoveObject(CMapObject* object) override;
  // The perspective view shows the covered ground of the log, not its objects.
  void Draw3D(CPerspectiveView& view) override;

  // ---- logging ----
  void DrawCurrentObject(CMapDC& dc, HDC hdc) override;
  virtual RECT& GetLogExtent(RECT& out);
  virtual void StartObject(int typeCode, int mode, bool bySwitch);
  virtual void EndObject();
  virtual CMapVertex* AddLogPoint(CLogPosition& position);

  // The log file made anew (a failure is reported in a box) and the
  // attribute table deleted; false, with every file left as it was, when the
  // log file could not be made.
  bool CreateLogFiles() override;
  void Flush();
  void SuspendObject(int logType, int mode);
  // Ends the object being logged and resumes the suspended log that the
  // chooser picks (none: nothing resumes); true when one was resumed.
  bool ResumeSuspended(const SuspendedLogChooser& choose, int& logType, int& mode);
  void CloseSuspended(CMapObject* object);
  bool HasNoSuspendedLogs() const { return m_suspended.empty(); }
  const CSuspendedLogList& GetSuspendedLogs() const { return m_suspended; }
  void SetMarkerWord(std::int32_t word);
  std::int32_t GetMarkerWord() const { return m_markerWord; }
  // The area of the paths and as-applied swaths, in the default area unit.
  void GetCoveredArea(CQuantity& out);
  // CountObjects of a type mask, from the kept totals where they serve.
  int CountLogged(int typeMask);
  std::int32_t GetNextRecordId() const { return m_nextRecordId; }
  std::int32_t GetNextPointNumber() const { return m_nextPointNumber; }
  std::int32_t GetNextPartNumber() const { return m_nextPartNumber; }
  void UpdateStatusText();

  // ---- attributes and sample ids ----
  std::int32_t NewAttributeRecord(CDbfFile* table);
  void AssignMissingRecords() override;
  std::int16_t FindSampleIdColumn(CDbfFile& table);
  CString NextSampleId(CDbfFile& table);
  void SetNextSampleId(const CString& text) override;
  const CString& GetNextSampleId() const { return m_nextSampleId; }
  void ResetSampleIdColumn() override { m_sampleIdColumn = -1; }
  bool HasImageAttribute();
  void AddPhotoPoint(CLogPosition& position, const CString& imageFile);

  // ---- coverage and boom ----
  void SetBoomOffsets(int boomType, int sectionCount, const std::int32_t* edges);
  // The boom geometry last set: its type, section count and (left, right) pairs.
  int GetBoomType() const { return m_boomType; }
  int GetSectionCount() const { return m_sectionCount; }
  const std::int32_t (&GetSections() const)[kMaxBoomSections][2] { return m_sections; }
  // Files the strip from the previous vertex to this one, when the grid is
  // kept; else only the previous vertex moves on.
  void AddToCoverage(int typeCode, const CMapVertex& vertex);
  // Files every object's strips anew, at once; the grid is kept from then on.
  void RebuildCoverage();
  // The covered ground; a grid left out of date by a load or a new boom, or
  // never asked for before, is filed anew first, and kept up to date with
  // every logged position from then on.
  const CCoverageGrid& GetCoverageGrid();
  // The grid is kept (it was asked for: the perspective view draws it).
  bool KeepsCoverage() const { return m_coverageKept; }
  const std::vector<std::uint32_t>& GetSectionMasks() const { return m_sectionMasks; }
  const std::vector<std::int32_t>& GetBoomEdges() const { return m_boomEdges; }
  const std::vector<std::int32_t>& GetScaledEdges() const { return m_scaledEdges; }
  // The boom sections' edge pairs (cm) into edges; their count.
  int GetSections(std::int32_t edges[2 * kMaxBoomSections]) const {
    for (int i = 0; i < m_sectionCount; ++i) edges[2 * i] = m_sections[i][0], edges[2 * i + 1] = m_sections[i][1];
    return m_sectionCount;
  }

  // ---- state ----
  CMapObject* GetCurrentObject() const { return m_current; }
  int GetCurrentType() const { return m_currentType; }
  int GetMode() const { return m_mode; }
  bool IsStartedBySwitch() const { return m_startedBySwitch; }
  std::int32_t GetRegionId() const { return m_regionId; }
  void SetRegionId(std::int32_t id) { m_regionId = id; }
  bool IsFirstFixKnown() const { return m_firstFixKnown; }

 private:
  // No object and no type current any more.
  void LeaveLogging();
  // The log file, pointed at the layer's path.
  CLayerLogFile& AppendFile();
  void TakeFirstFix(MapPoint p);
  void RescaleEdges();
  void FillVertex(CMapVertex& vertex, const CLogPosition& position) const;
  // The position numbered as the layer's next point of the object (its
  // record, part and region) and added as the object's vertex: the stored
  // vertex, or null when the object took none.
  CMapVertex* AddNumberedVertex(CMapObject& object, CLogPosition& position);
  // The stored vertex and the position's channel row appended to the log's
  // files.
  void AppendToLog(int typeCode, CMapVertex& stored, const CMapObject& object, CLogPosition& position);
  // What a logged fix's data items and status text both show, measured
  // once for the two.
  struct FixMeasures {
    bool hasArea = false, hasAreaText = false, hasLengthText = false;
    CQuantity area;
    CString areaText;  // the area in the default area unit
    CString lengthText;
    const CString& AreaText(CLogLayer& layer);
    const CString& LengthText(CMapObject& object);
  };
  void PublishDataItems(FixMeasures& measures);
  void UpdateStatusText(FixMeasures& measures);
  bool RunsAttributeEntry(CMapObject& object);
  void AddRing(const MapPoint ring[5], COLORREF colour);
  // The grid is filed anew when it is next needed (the perspective view, or
  // the next logged position once the view has drawn it), not at once:
  // opening or recording a log for the plan map neither waits for it nor
  // holds its memory.
  void InvalidateCoverage();
  void EnsureCoverage();
  // Brings the kept totals up to date with the objects; false when they
  // cannot serve (the objects are then walked as before).
  bool RefreshTotals();
  void RebuildTotals();
  // Measures the kept object at the index again if its stamp changed, and
  // adds the sums from it on again.
  void Remeasure(size_t at);

  // The covered area and the valid objects of each type, kept over the
  // objects so that a logged fix need not measure every object of the log.
  // The area is the sum of the objects' areas in list order, as a walk of
  // the list adds them: each object's area is kept, with the running sum
  // after it, and only the sums from a changed object on are added again.
  // An object is measured again when its measure stamp changed, every
  // object when what all areas are measured in (units, widths) changed.
  struct MeasuredObject {
    const CMapObject* object = nullptr;
    std::uint64_t stamp = 0;
    int type = 0;
    bool valid = false;
    bool covers = false;  // a path or as-applied swath: adds to the area
    double area = 0.0;
    double sum = 0.0;  // the area of the objects up to this one
  };
  struct MeasureBasis {
    bool metric = false;
    DWORD areaUnit = 0;
    std::int32_t displayType = 0;
    double pathWidth = 0.0, appliedWidth = 0.0;
    bool operator==(const MeasureBasis&) const = default;
  };
  struct ObjectTotals {
    bool built = false;
    bool usable = false;
    std::uint64_t listRevision = 0;
    std::uint64_t otherChanges = 0;
    const CMapObject* current = nullptr;
    std::size_t currentAt = 0;  // objects.size(): the current object is not listed
    CShapeObject* pathSample = nullptr;  // the first path: its width is every path's
    CShapeObject* appliedSample = nullptr;
    MeasureBasis basis;
    std::vector<MeasuredObject> objects;
    int validOthers[4] = {};  // valid objects but the current one: path, boundary, as-applied, other
  };
  MeasureBasis CurrentBasis(CShapeObject* pathSample, CShapeObject* appliedSample) const;
  ObjectTotals m_totals;

  CMapObject* m_current = nullptr;
  std::int32_t m_currentType = 0;
  std::int32_t m_mode = kLogModeAutomatic;
  bool m_startedBySwitch = false;
  bool m_hasAttributes = false;
  RECT m_loggedExtent{0, 0, 0, 0};
  std::int16_t m_sampleIdColumn = -1;
  CString m_nextSampleId;
  CSuspendedLogList m_suspended;
  std::int32_t m_markerWord = 0;
  std::int32_t m_regionId = 0;
  std::int32_t m_partNumber = 0;
  std::int32_t m_nextRecordId = 1;
  std::int32_t m_nextPointNumber = 1;
  std::int32_t m_nextPartNumber = 1;
  bool m_firstFixKnown = false;
  MapPoint m_firstFix{0, 0};
  std::int32_t m_tenMetres = 0;
  std::int32_t m_tenUserUnits = 0;
  std::int32_t m_boomType = 0;
  std::int32_t m_sectionCount = 0;
  std::int32_t m_sections[kMaxBoomSections][2] = {};
  std::vector<std::int32_t> m_boomEdges;
  std::vector<std::int32_t> m_scaledEdges;
  std::vector<std::uint32_t> m_sectionMasks;
  bool m_hasResume = false;
  MapPoint m_resumePoint{0, 0};
  MapPoint m_resumeNormal{0, 0};
  CCoverageGrid m_coverage;
  // The grid is not built until it is first asked for; once it is, it is
  // kept, and each logged position is filed into it as it comes. A grid
  // that is not kept is always stale.
  bool m_coverageKept = false;
  bool m_coverageStale = true;
};
