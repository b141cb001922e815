// What the layers and the map document reach of later subsystems, through
// narrow hooks that those subsystems install when they are built (tests
// install fakes): the map view, the log layer and the logging controllers,
// the project's field boundaries and the document's dialogs. While a hook
// is missing the document does without it, as described at each one.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/cstring.h"
#include "platform/gdi/gdi.h"
#include "platform/window.h"

class CAttributeDefList;
class CLayer;
class CMapDC;
class CMapDocument;
class CMapObject;
class CLogController;

// The map view.
struct MapViewServices {
  // The map canvas window: owner of the legend messages, repainted when a
  // layer's selection changes. Null while there is none.
  std::function<HWND()> canvasWindow;
  // The canvas's drawing context, for mapping a tap to the screen and for
  // drawing one object at once (CLayer::DrawObjectNow).
  std::function<CMapDC*()> mapDC;
  // The canvas's camera button follows the active log layer.
  std::function<void()> updateCameraButton;
  // The data-item catalog's display template.
  std::function<void(int index)> selectDisplayTemplate;
};
void SetMapViewServices(MapViewServices services);
const MapViewServices& GetMapViewServices();
HWND GetMapCanvasWindow();

// The log layer and the logging controllers. Without them no log layer is
// made (OpenLayer answers null for the log request codes).
struct LoggingServices {
  // A new log layer (stored type 0) owned by the caller.
  std::function<CLayer*(CWnd* owner)> createLogLayer;
  // The map logging controller of a log layer, and the variable-rate one
  // (view, log, prescription layer or null, rate-source flag).
  std::function<CLogController*(CLayer& log)> createMapController;
  std::function<CLogController*(CWnd* view, CLayer& log, CLayer* prescription, int rateSource)> createVraController;
  std::function<void(CLogController* controller)> deleteController;
  // Map controller: the waypoint layer it logs waypoints into (null unbinds)
  // and the one it is bound to.
  std::function<void(CLogController* controller, CLayer* layer)> bindLayer;
  std::function<CLayer*(CLogController* controller)> boundLayer;
  // Variable-rate controller: its prescription layer (a map controller has
  // none and is left as it is).
  std::function<void(CLogController* controller, CLayer* prescription)> setPrescriptionLayer;
};
void SetLoggingServices(LoggingServices services);
const LoggingServices& GetLoggingServices();

// The project, the job and the document's dialogs.
struct DocumentServices {
  // A job is open. None while no job subsystem exists.
  std::function<bool()> isJobOpen;
  // Converts a text log into a binary log; the new path, empty on failure.
  std::function<CString(const CString& gplPath)> convertTextLog;
  // The "Export Log File?" dialog: true when it ended with OK; exportIt gets
  // the answer, future the choice for AskExport (0 always, 1 never, 2 ask).
  std::function<bool(CWnd* parent, bool& exportIt, int& future)> runExportLogDialog;
  // The sample grid's cells, drawn between the log and the waypoint layer.
  std::function<void(CMapDC& dc, HDC hdc)> drawSampleGrid;
  // The label dialog of a layer (attribute table, calculated items offered,
  // label columns and background); true when it ended with OK, leaving the
  // chosen columns (ended by -1) and the background flag.
  std::function<bool(CWnd* parent, const CString& table, std::int32_t offered, std::int32_t* columns,
                     bool& opaque)> runLabelDialog;
  // The field-boundary commands of the feature menus (BusFieldBoundary 4, 7,
  // 8, 9, 10 with the object selection); answered true.
  std::function<void(int code, std::intptr_t objects)> fieldBoundaryCommand;

  // The current job, while the jobs subsystem has one: the path of its new
  // log (the project's Scouting folder, the job's name and ".vgp"), the
  // attribute template named after its operation type (empty: none), what
  // the job does once its log exists (saves its last operation ids and
  // itself, stamps its region on the log) and its field (kNoFieldRecord:
  // none). Without them there is no job.
  std::function<CString()> jobLogPath;
  std::function<CString()> jobTemplateName;
  std::function<void(CLayer& log)> jobLogCreated;
  std::function<std::int32_t()> jobFieldId;
  // The project: the field for a command (under the GPS position, else the
  // Select Field dialog; kNoFieldRecord when none), opening its boundary
  // layer, its Backgrounds folder (empty: none).
  std::function<std::int32_t()> chooseField;
  std::function<bool()> openProjectBoundaryLayer;
  std::function<CString()> backgroundsFolder;
  // The description of a field of the project's list (empty: not found).
  std::function<CString(std::int32_t fieldId)> fieldDescription;

  // Dialogs of later subsystems; each true when it ended with OK. Without
  // one the command goes on as after Cancel.
  std::function<bool(CWnd* parent, CAttributeDefList& defs)> runTemplateListDialog;
  std::function<bool(CWnd* parent, CMapDocument& document, int mode)> runRateLayersDialog;
  std::function<bool(CWnd* parent, CMapDocument& document)> runBackgroundLayersDialog;
  std::function<bool(CWnd* parent, std::int32_t fieldId, std::vector<CString>& names)> runFieldLayersDialog;

  // The sample grid tool: started over the objects (false when its grid was
  // not made), ended, and whether one is active.
  std::function<bool(CMapDocument& document, const std::vector<CMapObject*>& objects)> startSampleGrid;
  std::function<void()> endSampleGrid;
  std::function<bool()> isSampleGridActive;
};
void SetDocumentServices(DocumentServices services);
const DocumentServices& GetDocumentServices();
