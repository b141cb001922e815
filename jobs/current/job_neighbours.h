// What the current project and the current job reach of the map document
// (called directly), and of the variable-rate and sync subsystems and the
// job dialogs, through narrow hooks installed by their subsystems when they
// are built (tests install fakes). While a hook is missing the job does
// without it, as described at each one.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/records/quantity.h"
#include "platform/cstring.h"
#include "platform/types.h"

class CJob;
class CJobRegion;
class CWnd;

// The program's main window: the owner of the jobs' dialogs.
CWnd* JobsMainWindow();

// Result of opening a job's soil-sample layer.
enum class SampleLayerResult { kNotOpened, kOpened, kNotPointShapefile };

// What the current project and job do on the program's map document
// (GetMapDocument). Without a document each does nothing and answers "no".
namespace job_map {
// The field-boundary layer: whether the document has one, the field under
// the last GPS fix (0x80000000 for none), marking one field's objects
// (0x80000000: every object).
bool HasBoundaryLayer();
DWORD FieldAtGpsPosition();
void HighlightField(DWORD fieldId);
// Opens the path as the document's field-boundary layer and loads its field
// records; false when the layer does not open or load.
bool OpenBoundaryLayer(const CString& path);

// The active log layer: its covered area (false when there is no active log
// layer), its folder, and the region number it stamps on what it logs.
bool ActiveLogCoveredArea(CQuantity& covered);
CString ActiveLogFolder();
void SetActiveLogRegion(std::int32_t region);

// Log mode (0 none, 1 map, 2 variable-rate); false when the user refused to
// close the open layers. The rate source of a variable-rate log.
bool SetLogMode(int mode);
void SetRateSource(int source);
// A new log layer at the path (layer type 0 map log, 3 variable-rate log),
// and an existing one opened; false when none came.
bool NewLogLayer(const CString& path, int layerType);
bool OpenLogLayer(const CString& path, int layerType, bool quiet);
// The soil-sample layer: read-only, point shapefile, made a waypoint layer
// labelled by column 1 and bound to the logging controller.
SampleLayerResult OpenSampleLayer(const CString& path);
// The prescription map opened as a rate layer (false when none opened); the
// rate-layers dialogs; the prescription layer's path (empty: none).
bool OpenRateLayer(const CString& path);
void RunRateLayersDialog();
void SetupRateLayersForJob();
CString PrescriptionLayerPath();
// A further read-only layer of the job; false when it did not open.
bool OpenReadOnlyLayer(const CString& path);
void CloseActiveLog();
void CloseAllLayers();
// The settings' path width follows the job's operation width.
void InvalidateMainWindow();
// The display template of the data-item catalog (0-5) and the logging bar.
void SelectDisplayTemplate(int index);
void UpdateLogBar();
}  // namespace job_map

// Gives the map document's commands the current job and project.
void InstallDocumentJobServices();

// The variable-rate real-time job and the device sync's upload queue.
struct JobRateServices {
  // CreateRealTimeJob followed by CRealTimeJob::CreateNew (newJob) or
  // CRealTimeJob::OpenFile; false when either failed. Without the hook the
  // real-time job cannot be made.
  std::function<bool(bool newJob)> startRealTimeJob;
  std::function<void()> closeRealTimeJob;
  // Packs source\name.* into the upload queue folder; false on failure.
  std::function<bool(const CString& source, const CString& name, const CString& queued, DWORD jobId)> queueUpload;
};
void SetJobRateServices(JobRateServices services);
const JobRateServices& GetJobRateServices();

// The job dialogs, each run modally over the main window; the int results
// are dialog results (IDOK, IDCANCEL). A missing dialog answers IDCANCEL
// (or false), so a start that needs it does not go on.
struct CurrentJobDialogs {
  // Project dialog over the parent (none: the main window): the root and
  // name texts in and out; true on OK.
  std::function<bool(CWnd* parent, CString& rootFolder, CString& projectName)> project;
  // Select Field dialog: the field id in and out (set only on OK).
  std::function<int(DWORD& fieldId)> selectField;
  // New Job dialog (field-record or mapping mode) on the job.
  std::function<int(CJob& job, bool mappingMode)> newJob;
  // Job Setup dialog on the job's region (previous region or null).
  std::function<int(CJob& job, CJobRegion& region, CJobRegion* previous)> jobSetup;
  // Application Width dialog: the width in and out.
  std::function<int(double& width)> appWidth;
  // Change Operation dialog: start area, total area in and out, field area.
  std::function<int(const CQuantity& startArea, CQuantity& totalArea, const CQuantity& fieldArea)> changeOperation;
  // Units Charged dialog over the current region's entries.
  std::function<int(CJob& job, CJobRegion& region)> unitsCharged;
};
void SetCurrentJobDialogs(CurrentJobDialogs dialogs);
const CurrentJobDialogs& GetCurrentJobDialogs();
