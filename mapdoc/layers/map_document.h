// CMapDocument: the layer manager. Holds every open layer in its role (the
// active log layer with its logging controller, the list of background and
// rate layers, the prescription layer, the project's field-boundary layer and
// the waypoint layer), opens and closes layer files, keeps the drawing and
// hit-test orders and answers the map's requests on the message bus.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/containers/linked_list.h"
#include "foundation/timers/timer_service.h"
#include "mapdoc/layers/layer.h"
#include "platform/clock.h"

class CAttributeDefList;
class CLineTokenizer;
class CLogController;
class CMapObject;
class CPerspectiveView;

// Where a batch command comes from: a batch file, a "PPMB" sentence of the GPS
// serial port, or one of a GPS stream over TCP.
enum class BatchSource { kFile, kSerialPort, kTcpStream };

// Logging modes.
constexpr int kLogModeNone = 0;  // nothing opened since the last reset: map logging
constexpr int kLogModeMap = 1;
constexpr int kLogModeVra = 2;

// Display colour changes (BusDisplaySettings): which layers, object type, colour.
struct DisplayColorChange {
  int target;  // 0 log, 1 list layers, 2 prescription, 4 field boundary, 5 waypoint
  int type;
  COLORREF colour;
};

// The document's layers, head = top of the drawing order.
using CLayerList = CLinkedList<CLayer*>;

class CMapDocument : public CMessageBusListener, public CTimerClient {
 public:
  explicit CMapDocument(CWnd* view);
  ~CMapDocument() override;
  // A waypoint layer loaded: the map logging controller of the latest
  // document made logs its waypoints into it.
  static void NoteWaypointLayerLoaded(CLayer& layer);
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  void OnTimer(std::uint32_t timerId) override;

  CLayer* GetActiveLogLayer() const { return m_activeLog; }
  CLogController* GetLogController() const { return m_controller; }
  CLayer* GetPrescriptionLayer() const { return m_prescription; }
  CLayer* GetFieldBoundaryLayer() const { return m_boundary; }
  CLayer* GetWaypointLayer() const { return m_waypoints; }
  bool IsBoundaryLayerOfType(int typeCode) const { return m_boundary && m_boundary->GetTypeCode() == typeCode; }
  int GetLogMode() const { return m_logMode; }
  int GetRateSource() const { return m_rateSource; }
  void SetRateSource(int source) { m_rateSource = source; }
  CWnd* GetView() const { return m_view; }

  // Walks of the layer list: from the bottom up, and from the top down.
  void ResetLayerCursor();
  void AdvanceLayerCursor();
  void ResetLayerCursorToTop();
  void AdvanceLayerCursorDown();
  bool HasLayerAtCursor() const { return m_cursor != nullptr; }
  CLayer* GetLayerAtCursor() const { return m_cursor ? m_cursor->value : nullptr; }
  int GetLayerCount() const { return m_layers.count(); }
  CLayer* FindLayerByPath(const CString& path) const;

  // Opening, closing and roles.
  CLayer* OpenLayer(const CString& path, int requestCode, CWnd* parent, bool quiet, bool mustExist, bool atTail);
  void CloseLayer(CLayer* layer, CWnd* parent, bool deleteIt);
  void CloseActiveLog(CWnd* parent = nullptr);
  void CloseAllLayers(bool keepPrescription);
  void Close();
  void SetActiveLogLayer(CLayer* layer);
  void SetPrescriptionLayer(CLayer* layer);
  void SetFieldBoundaryLayer(CLayer* layer);
  void SetWaypointLayer(CLayer* layer);
  void AddLayer(CLayer* layer, bool atTail);
  void RemoveLayer(CLayer* layer);
  void MoveLayerToTop(CLayer* layer);
  void MoveLayerUp(CLayer* layer);
  void MoveLayerDown(CLayer* layer);
  void MoveLayerToBottom(CLayer* layer);
  void LoadAllLayers();
  bool ReloadAllAttributes();
  bool ShiftLayers(MapPoint first, MapPoint second);

  bool SetLogMode(int mode);
  // A new active log layer at the path; with definitions, its attribute
  // table is rebuilt to match them (records not kept).
  bool NewLogLayer(CWnd* parent, const CString& path, CAttributeDefList* defs = nullptr);

  // The user's commands and dialogs (document_commands.cpp).
  // Map logging with a new log (newLayer) or an opened file; then zoom to all.
  bool NewOrOpenLayer(bool newLayer);
  // Asks for a new ".vgp" log (or takes the current job's) and makes it the
  // active log with the attribute template of the job's operation.
  bool CreateLogLayerFile(CWnd* parent, bool withoutSampleIds);
  // The layer file browser for a request code; the folder chosen becomes
  // the "FileDir" setting.
  bool PromptLayerFile(CWnd* parent, int requestCode, CString& path);
  bool EditLayerSetup(CWnd* parent);
  bool SetupSensorLayers(bool firstMode);
  bool SetupRateLayers();
  bool SetupRateLayersForJob();
  bool RunRateLayersDialog(int mode);
  bool ShowBackgroundLayersDialog();
  void ShowFieldBoundaries(bool show);
  bool StartSampleGrid(const std::vector<CMapObject*>& objects);
  bool EndSampleGridTool();
  CMapObject* HitTestWaypointLayer(MapPoint point);
  // The field-boundary commands of the feature menus.
  void AddToFieldBoundary(const std::vector<CMapObject*>& objects);
  void RemoveFromFieldBoundary(const std::vector<CMapObject*>& objects);
  void OpenFieldLayers(const std::vector<CMapObject*>& objects);
  // One tick of the hourly log's timer.
  void RollOverHourlyLog();

  // The path of a new log chosen in the browser: a leading double backslash
  // loses one, and the file name's extension (or the end of a name without
  // one) becomes ".vgp".
  static CString MakeNewLogPath(const CString& chosen);
  // The hourly log's name for a time: the first "%D" of the pattern, else the
  // place before the file name's first ".", else the end (with ".vgp") gets
  // "YYYYMMDDhhmm".
  static CString MakeHourlyLogName(const CString& pattern, const SYSTEMTIME& now);
  // A name from "Backgrounds.xml" (which comes from outside): a file below
  // the Backgrounds folder, never absolute, with no "." or ".." part.
  static bool IsBackgroundFileName(const CString& name);

  // Batch files (".pmb") and single batch commands (mapdoc/batch).
  // Asks for a file and opens it: a batch file is previewed and run, a log
  // opens as the active log; with kLayerRequestAnyFile a shapefile or an
  // image is offered too, and opens as a background layer.
  bool OpenFileDialog(CWnd* parent, int requestCode = kLayerLog);
  bool PreviewBatchFile(const CString& path, bool silent);
  // False when the file cannot be opened, is no batch file (its first line
  // does not begin with "PMB", checked in silent runs too) or any command
  // failed.
  bool RunBatchFile(const CString& path, const CString& parameters, CWnd* owner, bool silent);
  // One command line, split at the delimiter (blank in files, comma in
  // sentences). The source limits what runs: see batch_commands.h.
  bool ExecuteBatchCommand(const char* line, char delimiter, const CString& parameters, CWnd* owner,
                           bool& settingsChanged, BatchSource source = BatchSource::kFile);
  // Replaces the path's macros; keepDate leaves "%D" for the hourly rollover.
  void ExpandPathMacros(CString& path, const CString& parameters, bool keepDate = false);
  // Converts a text log into a binary log beside it: the binary log's path,
  // empty when the text log could not be read or the binary log written.
  CString ConvertTextLog(const CString& gplPath);

  // Drawing.
  void DrawForeground(CMapDC& dc, HDC hdc);
  void DrawLayers(CPerspectiveView& view);
  bool DrawActiveObject(CMapDC& dc, HDC hdc);

  // Extent of every layer but the waypoint layer.
  RECT GetAllLayersExtent();

 private:
  using LayerNode = CLayerList::Node;
  LayerNode* FindNode(const CLayer* layer) const;
  void DeleteController();
  void MakeController();
  bool SelectInRect(const RECT& rect, bool add);
  void Tap(MapPoint point);
  bool ContextMenu(MapPoint point);
  bool EditAttributes();
  void ApplyColour(int code, const DisplayColorChange& change);
  HWND ViewWindow() const;
  bool RunLogCommand(bool newLog, const CLineTokenizer& fields, const CString& parameters, CWnd* owner);
  bool RunBackgroundCommand(const CLineTokenizer& fields, const CString& parameters, CWnd* owner);
  // After a layer command: the active log loaded (none: no log mode), every
  // layer loaded, zoomed to all.
  bool FinishLayerCommand();

  CLayerList m_layers;
  LayerNode* m_cursor = nullptr;
  CWnd* m_view;
  CLogController* m_controller = nullptr;
  int m_logMode = kLogModeNone;
  int m_rateSource = 0;
  CLayer* m_activeLog = nullptr;
  CLayer* m_prescription = nullptr;
  CLayer* m_boundary = nullptr;
  CLayer* m_waypoints = nullptr;

 public:
  // The hourly log, started by the batch command and rolled over by its timer.
  std::uint32_t m_hourlyTimer = 0;
  CString m_hourlyPattern;
  std::int32_t m_lastRolloverHour = -1;
  std::int32_t m_hourlyInterval = 1;
};
