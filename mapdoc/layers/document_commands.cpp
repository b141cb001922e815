// The map document's user commands and dialogs: new and open layer, the new
// log file with its attribute template, the layer file prompt, Layer Setup,
// the rate-layer and background-layer dialogs, the field-boundary commands of
// the feature menus, the sample grid, showing the field boundaries and the
// hourly log.
#include <cstdio>

#include "foundation/bus/message_bus.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/settings/modules.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/dialogs/layer_setup_dlg.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logging/log_controller.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/clock.h"
#include "platform/window.h"

namespace {

// The members of the table are optional function objects, which is why the callers here test a
// member before they call it.
const DocumentServices& Services() { return GetDocumentServices(); }

// Without the isJobOpen service there is no job, and the commands fall back to asking the user.
bool HasJob() { return Services().isJobOpen && Services().isJobOpen(); }

// The folders the file browsers offer; failures show later, when used.
void MakeDocumentFolders() {
  // CreateDirectoryW makes just the last folder of a path, so on a device without the card the
  // call fails and the result is ignored. An empty My Documents path is skipped.
  for (const CString& folder : {GetMyDocumentsFolder(), CString(u"\\Storage Card\\My Documents"),
                                CString(u"\\Storage Card2\\My Documents")})
    if (!folder.IsEmpty() && !FileExists(folder.GetString())) CreateDirectoryW(folder.GetString(), nullptr);
}

// The part of a path after its last backslash begins here.
int FileNameStart(const CString& path) { return path.ReverseFind(u'\\') + 1; }

CString FolderOf(const CString& path) {
  // A file in the root has its backslash at 0, and a bare name gives -1. Both yield the root
  // instead of an empty folder; "\Logs\a.vgp" has it at 5 and yields "\Logs".
  const int slash = path.ReverseFind(u'\\');
  return slash > 0 ? path.Left(slash) : CString(u"\\");
}

// Builds the browser's filter as pairs of label and pattern, with a bar after each part. Patterns
// inside one pair are parted by semicolons. A request code without a case here gives an empty
// filter.
CString LayerFileFilter(int requestCode) {
  CString filter;
  switch (requestCode) {
    case kLayerLog:
    case kLayerRequestAsApplied:
      filter.Format(u"%s (*.gpl,*.vgp)|*.gpl;*.vgp|%s (*.pmb)|*.pmb|", TranslateText(u"#10003002:GPS Log"),
                    TranslateText(u"#10003005:Mobile Batch"));
      break;
    case kLayerReadOnly:
      filter.Format(u"%s (*.shp)|*.shp|%s (*.bmp;*.jpg)|*.bmp;*.jpg|",
                    TranslateText(u"#10003006:Shape Files"),
                    TranslateText(u"#10003014:Image Files"));
      break;
    case kLayerRate: filter.Format(u"%s (*.shp)|*.shp|", TranslateText(u"#10003006:Shape Files")); break;
    // Each part ends with a bar, so two filters can be joined by plain concatenation.
    case kLayerRequestAnyFile:
      // Background Layers' Open: the logs and batch files, then what opens
      // as a background layer.
      filter = LayerFileFilter(kLayerLog) + LayerFileFilter(kLayerReadOnly);
      break;
    default: break;
  }
  return filter;
}

// A checked cast: the kind is tested before the static_cast, and null or another kind gives
// nullptr, so callers can pass any map object.
CFieldObject* AsField(CMapObject* object) {
  return object && object->GetType() == kObjectField ? static_cast<CFieldObject*>(object) : nullptr;
}

}  // namespace

// ---- paths ---------------------------------------------------------------------------------------

CString CMapDocument::MakeNewLogPath(const CString& chosen) {
  CString path = chosen;
  // One of two leading backslashes is dropped, because a path that starts with two names a network
  // share. "\\Logs\a.vgp" becomes "\Logs\a.vgp".
  if (path.GetLength() >= 2 && path[0] == u'\\' && path[1] == u'\\') path = path.Mid(1);
  // Only the file name's own extension is cut: a dot in a folder name would
  // otherwise put the log beside the folder under a name the user never chose.
  return PathWithoutExtension(path) + u".vgp";
}

// Puts a twelve-digit local time stamp, year to minute, into the pattern: at %D if there is one,
// else before the file name's first dot, else at the end with .vgp added. With 14:00 on 6 March
// 2012, "\Logs\log.vgp" gives "\Logs\log201203061400.vgp".
CString CMapDocument::MakeHourlyLogName(const CString& pattern, const SYSTEMTIME& now) {
  CString stamp;
  stamp.Format(u"%04d%02d%02d%02d%02d", now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute);
  CString name = pattern;
  const int macro = name.Find(u"%D");
  // The first %D is replaced and the rest stays as it is, so such a pattern has to bring its own
  // extension.
  if (macro >= 0) return name.Left(macro) + stamp + name.Mid(macro + 2);
  // The stamp goes before the file name's first dot: a dot in a folder name
  // would put it into the folder, and the log where no folder exists.
  const int dot = name.Find(u'.', FileNameStart(name));
  if (dot >= 0) return name.Left(dot) + stamp + name.Mid(dot);
  return name + stamp + u".vgp";
}

// Accepts a relative name that cannot lead out of the folder it is joined to; subfolders such as
// "2012\yield.shp" are allowed. OpenFieldLayers relies on this before it builds a path.
bool CMapDocument::IsBackgroundFileName(const CString& name) {
  if (name.IsEmpty() || name[0] == u'\\' || name[0] == u'/' || name.Find(u':') >= 0) return false;
  int start = 0;
  // The loop runs one step past the last character so that the final part is checked too. A
  // doubled or trailing separator leaves an empty part, which is refused.
  for (int i = 0; i <= name.GetLength(); ++i) {
    if (i < name.GetLength() && name[i] != u'\\' && name[i] != u'/') continue;
    const CString part = name.Mid(start, i - start);
    if (part.IsEmpty() || part == u"." || part == u"..") return false;
    start = i + 1;
  }
  return true;
}

// ---- new and open layer -----------------------------------------------------------------------

bool CMapDocument::NewOrOpenLayer(bool newLayer) {
  // The mode is asked for first: if the change is refused, neither the selection nor the layers
  // are touched.
  if (!SetLogMode(kLogModeMap)) return false;
  for (CLayer* layer : m_layers) layer->ClearSelection();
  if (newLayer)
    CreateLogLayerFile(m_view, false);
  else
    OpenFileDialog(m_view);
  // The results of the two dialogs are not looked at. After a cancel this call still has to run,
  // as it puts the mode back when there is no active log.
  return FinishLayerCommand();
}

// The common end of the layer commands. The mode set at their start is kept if a log is active and
// falls back to none otherwise. It returns true in both cases, so a cancelled dialog does not
// count as a failed command.
bool CMapDocument::FinishLayerCommand() {
  if (m_activeLog)
    m_activeLog->Load(m_view, false);
  else
    m_logMode = kLogModeNone;
  LoadAllLayers();
  CMessageBus::Send(BusCommand, BusCmdZoom, 3);
  return true;
}

bool CMapDocument::PromptLayerFile(CWnd* parent, int requestCode, CString& path) {
  MakeDocumentFolders();
  if (!parent) parent = m_view;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  CString chosen;
  // On cancel the caller's path and the remembered folder both stay as they were.
  if (!PromptOpenFile(chosen, LayerFileFilter(requestCode), prefs.m_FileDir, CString(), parent)) return false;
  path = chosen;
  prefs.SetFileDir(FolderOf(chosen));
  return true;
}

// Makes a new log from a path, an attribute list and NewLogLayer, in that order. With a job, the
// path and the template name come from the job's services; otherwise the user is asked. False
// means that no new log was started.
bool CMapDocument::CreateLogLayerFile(CWnd* parent, bool withoutSampleIds) {
  MakeDocumentFolders();
  if (!parent) parent = m_view;
  CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
  const bool job = HasJob();
  CString path;
  if (job && Services().jobLogPath) {
    path = Services().jobLogPath();
  } else {
    CString filter;
    filter.Format(u"%s (*.vgp)|*.vgp|", TranslateText(u"#10003002:GPS Log"));
    if (!PromptSaveFile(path, filter, prefs.m_FileDir, CString(), parent)) return false;
  }
  if (path.IsEmpty()) return false;
  // The path gets its final form before the existence test, so the overwrite question is about the
  // file that will really be written: "north.txt" becomes "north.vgp" first.
  path = MakeNewLogPath(path);
  if (FileExists(path.GetString()) && !AskToOverwrite(parent, path)) return false;

  CAttributeDefList defs;
  if (IsAttributeMappingModuleOn()) {
    const CString name = job && Services().jobTemplateName ? Services().jobTemplateName() : CString();
    CAttributeTemplate* found = nullptr;
    if (!name.IsEmpty() && GetAttributeTemplates()) found = FindOrAddTemplateOfferingToEdit(*GetAttributeTemplates(), name);
    if (found) {
      // The template's definitions go into the local list, and NewLogLayer receives that list, not
      // the template.
      for (const CAttributeDef& def : found->defs) defs.AddTail(def);
    } else if (Services().runTemplateListDialog) {
      // Reached without a job template, or when its name finds none. The dialog's outcome is not
      // tested: the log is made with whatever the list holds then, even if it is empty.
      Services().runTemplateListDialog(parent, defs);
    }
  }
  // A failure returns here, before the job is told, the folder is remembered or the companion
  // files are deleted.
  if (!NewLogLayer(parent, path, &defs)) return false;

  const LoggingServices& logging = GetLoggingServices();
  // The default value of the sample id attribute becomes the first number to hand out, "A-007" for
  // example. This is left out when the caller asks for it or when the controller is already bound
  // to a layer. With several such attributes the last one counts.
  if (!withoutSampleIds && m_activeLog && m_controller && !(logging.boundLayer && logging.boundLayer(m_controller)))
    for (const CAttributeDef& def : defs)
      if (def.kind == kAttribSampleId) m_activeLog->SetNextSampleId(def.defaultValue);

  if (job) {
    if (Services().jobLogCreated && m_activeLog) Services().jobLogCreated(*m_activeLog);
  } else {
    // The folder is remembered for a path the user chose; a job's own path leaves the setting
    // alone.
    prefs.SetFileDir(FolderOf(path));
  }
  const CString base = PathWithoutExtension(path);
  // Files with these extensions beside the log belong to an earlier log of the same name. They go
  // after the new log exists, so a failed creation keeps them. A missing one just makes the delete
  // fail, which is ignored.
  for (const char16_t* ext : {u".htj", u".htb", u".hts"}) DeleteFileW((base + ext).GetString());
  return true;
}

bool CMapDocument::EditLayerSetup(CWnd* parent) {
  if (!m_activeLog) return true;
  if (!parent) parent = m_view;
  const CString table = m_activeLog->GetAttributeFileName();
  // This must be read before the dialog, which may create the table. It is how the code below
  // tells a new table from an edited one.
  const bool existed = FileExists(table.GetString());
  // Cancel, or a rebuild that failed, leaves the table as it was.
  if (!EditLayerAttributes(parent, table)) return true;
  // Objects logged before the table existed have no record in it yet, so they get theirs now.
  if (!existed && FileExists(table.GetString())) m_activeLog->AssignMissingRecords();
  // The edit can change the table's columns, so the layer's sample id column is reset afterwards.
  m_activeLog->ResetSampleIdColumn();
  return true;
}

// ---- rate layers and background layers --------------------------------------------------------

bool CMapDocument::SetupSensorLayers(bool firstMode) {
  // The source is set before the dialog runs. Source 1 goes with dialog modes 1 and 2, source 2
  // with modes 3 and 4.
  m_rateSource = 1;
  return RunRateLayersDialog(firstMode ? 1 : 2);
}

bool CMapDocument::SetupRateLayers() {
  m_rateSource = 2;
  return RunRateLayersDialog(3);
}

bool CMapDocument::SetupRateLayersForJob() {
  m_rateSource = 2;
  return RunRateLayersDialog(4);
}

bool CMapDocument::RunRateLayersDialog(int mode) {
  if (!SetLogMode(kLogModeVra)) {
    // If the log mode cannot be changed, the source set by the caller is taken back, so that no
    // source stays set for a dialog that was not run.
    m_rateSource = 0;
    return false;
  }
  if (Services().runRateLayersDialog) Services().runRateLayersDialog(m_view, *this, mode);
  return FinishLayerCommand();
}

bool CMapDocument::ShowBackgroundLayersDialog() {
  // Only an accepted dialog reloads the layers, zooms and shows the page. The command returns true
  // after a cancel as well.
  if (Services().runBackgroundLayersDialog && Services().runBackgroundLayersDialog(m_view, *this)) {
    LoadAllLayers();
    CMessageBus::Send(BusCommand, BusCmdZoom, 3);
    CMessageBus::Send(BusShowPage, 1, 0);
  }
  return true;
}

void CMapDocument::ShowFieldBoundaries(bool show) {
  if (show) {
    if (Services().openProjectBoundaryLayer) Services().openProjectBoundaryLayer();
    // The pointer is tested after the service call, because that call may have left the document
    // without a boundary layer. With a job open, the job's field is the one to show.
    if (m_boundary && HasJob() && Services().jobFieldId) m_boundary->ShowObjectsById(Services().jobFieldId());
    return;
  }
  if (!m_boundary) return;
  if (m_boundary->IsModified()) {
    // Unsaved changes are written before the close, since the layer object is deleted right after
    // it. Clearing the pointer lets a later show open the layer anew.
    if (auto* boundary = dynamic_cast<CBoundaryLayer*>(m_boundary)) boundary->SaveBoundaryShapefile(CString());
  }
  m_boundary->Close();
  delete m_boundary;
  m_boundary = nullptr;
}

// ---- the field-boundary commands ---------------------------------------------------------------

void CMapDocument::AddToFieldBoundary(const std::vector<CMapObject*>& objects) {
  std::int32_t field = kNoFieldRecord;
  if (HasJob() && Services().jobFieldId) field = Services().jobFieldId();
  // The job's field comes first; the user is asked only if that gave none.
  if (field == kNoFieldRecord && Services().chooseField) field = Services().chooseField();
  if (!m_boundary) {
    GetAppSettings()->m_display.m_ShowBoundaryLayer = true;
    SaveAppSettings();
    if (Services().openProjectBoundaryLayer) Services().openProjectBoundaryLayer();
  }
  // Tested after the attempt to open the layer. Without a boundary layer or a field nothing is
  // added.
  auto* boundary = dynamic_cast<CBoundaryLayer*>(m_boundary);
  if (!boundary || field == kNoFieldRecord) return;
  for (CMapObject* object : objects) {
    // Each source gets a new object in the boundary layer, so the source itself stays in its own
    // layer. If none can be created, the source is skipped and the others go on.
    auto* added = AsField(boundary->CreateObject(kObjectField, -1, true));
    if (!added) continue;
    added->fieldRecordId = field;
    if (CFieldObject* source = AsField(object))
      added->CopyFrom(*source);
    else if (object && object->GetType() == kObjectBoundary)
      added->SetFromObject(object);
  }
  // All the objects added belong to one field, so one notice after the loop is enough.
  boundary->OnBoundaryChanged(field);
}

void CMapDocument::RemoveFromFieldBoundary(const std::vector<CMapObject*>& objects) {
  auto* boundary = dynamic_cast<CBoundaryLayer*>(m_boundary);
  if (!boundary) return;
  for (CMapObject* object : objects) {
    // Only the boundary layer's own objects: another layer's stay with it.
    if (!object || object->layer != boundary) continue;
    CFieldObject* field = AsField(object);
    // The id is read before RemoveObject, which deletes the object. The notice is sent per object
    // because the objects may belong to different fields.
    const std::int32_t id = field ? field->fieldRecordId : kNoFieldRecord;
    boundary->RemoveObject(object);
    boundary->OnBoundaryChanged(id);
  }
}

void CMapDocument::OpenFieldLayers(const std::vector<CMapObject*>& objects) {
  if (!Services().runFieldLayersDialog) return;
  for (CMapObject* object : objects) {
    CFieldObject* field = AsField(object);
    if (!field) continue;
    std::vector<CString> names;
    // A cancelled dialog skips this field and goes on with the next selected one.
    if (!Services().runFieldLayersDialog(m_view, field->fieldRecordId, names)) continue;
    const CString folder = Services().backgroundsFolder ? Services().backgroundsFolder() : CString();
    if (folder.IsEmpty()) continue;
    for (const CString& name : names) {
      // A refused name is passed over, and the other names of the field still open.
      if (!IsBackgroundFileName(name)) continue;
      if (CLayer* layer = OpenLayer(folder + u"\\" + name, kLayerReadOnly, nullptr, true, false, false))
        layer->Load(m_view, false);
    }
  }
}

// ---- the sample grid ---------------------------------------------------------------------------

bool CMapDocument::StartSampleGrid(const std::vector<CMapObject*>& objects) {
  if (Services().startSampleGrid) Services().startSampleGrid(*this, objects);
  return true;
}

bool CMapDocument::EndSampleGridTool() {
  if (Services().endSampleGrid) Services().endSampleGrid();
  return CMessageBus::Send(BusMapRedraw, 0, 0);
}

CMapObject* CMapDocument::HitTestWaypointLayer(MapPoint point) {
  // Waypoints can be hit only while the sample grid is active; otherwise the result is null, as it
  // is when nothing was hit.
  if (!m_waypoints || !Services().isSampleGridActive || !Services().isSampleGridActive()) return nullptr;
  return m_waypoints->FindObjectAt(point);
}

// ---- the hourly log ----------------------------------------------------------------------------

void CMapDocument::RollOverHourlyLog() {
  // Called on the timer, far more often than a log is changed. It closes the active log and starts
  // a new one once enough clock hours have passed. Without an active log it does nothing, not even
  // note the hour.
  if (!m_activeLog) return;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::int32_t hour = now.wHour;
  // A negative value means that no hour has been noted yet. The first call just notes it.
  if (m_lastRolloverHour < 0) {
    m_lastRolloverHour = hour;
    return;
  }
  std::int32_t elapsed = hour - m_lastRolloverHour;
  // Hours of the day are compared, so midnight needs the wrap: from 23 to 0 is -23, plus 24 makes
  // 1. Minutes do not count, so a log started at 23:10 with an interval of 1 changes at 00:00.
  if (elapsed < 0) elapsed += 24;
  if (elapsed < m_hourlyInterval) return;
  // Later ticks in the same hour now find 0 hours elapsed and stop above.
  m_lastRolloverHour = hour;
  const CString name = MakeHourlyLogName(m_hourlyPattern, now);

  std::int32_t logType = 0, mode = 1;
  bool logging = false;
  if (m_controller) {
    // Type, mode and state are read now because the controller is deleted below; the new log has
    // to go on with them.
    logType = m_controller->GetLogType();
    mode = m_controller->GetLoggingMode();
    logging = m_controller->GetState() == 1;
  }
  // The controller goes before the layer, so it is not left holding a log that has been deleted.
  DeleteController();
  // What was deleted during the hour is written out before the log closes,
  // or it would come back when the log is opened again.
  m_activeLog->SaveLegend();
  m_activeLog->Close();
  delete m_activeLog;
  m_activeLog = nullptr;

  NewLogLayer(nullptr, name);
  CMessageBus::Send(BusCommand, BusCmdLogType, logType);
  CMessageBus::Send(BusCommand, BusCmdLogMode, mode);
  // Sent last, so that logging resumes with the old type and mode already set, and sent only if
  // the old log was recording.
  if (logging) CMessageBus::Send(BusCommand, BusCmdStartStop, 0);
  CMessageBus::Send(BusMapRedraw, 0, 0);
}
