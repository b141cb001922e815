/*
 * Keeps the map's layers, their roles and the logging controller consistent while layers are
 * opened, replaced, closed, drawn and hit. OpenLayer builds a layer, reads or creates its files
 * and passes it to a role setter or the list; a setter first sends the layer it replaces through
 * CloseLayer, which clears the role pointers before the layer is deleted. The controller works on
 * the log and prescription layers, so it has to be deleted before they are. Requests from the map
 * arrive in OnBusMessage, which casts the data pointer according to message and code and calls the
 * matching handler. Service functions may be unset and are tested before each call.
 */
#include "mapdoc/layers/map_document.h"

#include <algorithm>

#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/translate.h"
#include "mapdoc/draw/map_dc.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/objects/boom_sections.h"
#include "mapdoc/templates/attribute_template.h"
#include "platform/ui/menu.h"
#include "platform/window.h"

namespace {

void SendActiveLogChanged(CLayer* log) {
  // The name goes out as a pointer to its text, valid during the send.
  if (log) {
    CString name = log->GetFileName();
    CMessageBus::Send(BusLayer, 1, name.GetString());
  } else {
    // Without a log the listeners get an empty text rather than a null pointer.
    CMessageBus::Send(BusLayer, 1, u"");
  }
}

// The document that binds the waypoint layers that load: the latest made.
CMapDocument* g_latestDocument = nullptr;

}  // namespace

// The hourly rollover (started by the batch command) runs through OnTimer.
CMapDocument::CMapDocument(CWnd* view) : m_view(view) { g_latestDocument = this; }

// Works on the latest document, whichever one owns the layer, and binds in map mode alone: with
// kLogModeNone or kLogModeVra nothing happens, even if a controller exists.
void CMapDocument::NoteWaypointLayerLoaded(CLayer& layer) {
  if (!g_latestDocument) return;
  const LoggingServices& logging = GetLoggingServices();
  if (g_latestDocument->m_controller && g_latestDocument->m_logMode == kLogModeMap && logging.bindLayer)
    logging.bindLayer(g_latestDocument->m_controller, &layer);
}

// Close deletes the log and the listed layers but leaves a boundary or waypoint layer held only by
// its role, so those two are deleted here. If one of them was in the list as well, CloseLayer has
// already cleared its pointer and the delete does nothing.
CMapDocument::~CMapDocument() {
  Close();
  delete m_boundary;
  m_boundary = nullptr;
  delete m_waypoints;
  m_waypoints = nullptr;
  if (m_hourlyTimer) KillClientTimer(this, m_hourlyTimer), m_hourlyTimer = 0;
  m_layers.RemoveAll();
  // A newer document may have taken the place meanwhile; its registration must survive this
  // destructor.
  if (g_latestDocument == this) g_latestDocument = nullptr;
}

// m_hourlyTimer is 0 while no hourly log runs, so the second test keeps a call with id 0 from
// rolling anything over.
void CMapDocument::OnTimer(std::uint32_t timerId) {
  if (timerId == m_hourlyTimer && m_hourlyTimer) RollOverHourlyLog();
}

HWND CMapDocument::ViewWindow() const { return m_view ? m_view->GetSafeHwnd() : nullptr; }

// ---- the layer list

CMapDocument::LayerNode* CMapDocument::FindNode(const CLayer* layer) const {
  // The list stores non-const pointers, hence the cast; the pointer serves as a search key and the
  // layer is not changed.
  return layer ? m_layers.FindNode(const_cast<CLayer*>(layer)) : nullptr;
}

// A walk is a reset, then reading and advancing while HasLayerAtCursor is true. With A, B, C from
// the head, this one gives C, B, A. Past the end the cursor is null, and further advances do
// nothing.
void CMapDocument::ResetLayerCursor() { m_cursor = m_layers.tail(); }
void CMapDocument::AdvanceLayerCursor() {
  if (m_cursor) m_cursor = m_cursor->prev;
}
void CMapDocument::ResetLayerCursorToTop() { m_cursor = m_layers.head(); }
void CMapDocument::AdvanceLayerCursorDown() {
  if (m_cursor) m_cursor = m_cursor->next;
}

// Searches the list from the top and returns the first match. A log, boundary or waypoint layer
// held only by its role is not found.
CLayer* CMapDocument::FindLayerByPath(const CString& path) const {
  for (CLayer* layer : m_layers)
    if (layer->GetFilePath() == path) return layer;
  return nullptr;
}

// The list takes the layer over: CloseAllLayers deletes what it finds there. Duplicates are not
// checked, so the caller must not add a layer twice.
void CMapDocument::AddLayer(CLayer* layer, bool atTail) {
  if (!layer) return;
  if (atTail)
    m_layers.AddTail(layer);
  else
    m_layers.AddHead(layer);
}

// Takes the layer off the list without deleting it or touching the role pointers; CloseLayer does
// that part. A layer held only by a role has no node, so the call returns early.
void CMapDocument::RemoveLayer(CLayer* layer) {
  LayerNode* node = FindNode(layer);
  if (!node) return;
  // The node goes away with the removal, so a cursor resting on it would dangle. A walk in
  // progress ends here.
  if (m_cursor == node) m_cursor = nullptr;
  m_layers.Remove(layer);
  const LoggingServices& logging = GetLoggingServices();
  if (m_controller && m_logMode != kLogModeVra && layer->IsWaypointLayer() && logging.bindLayer) {
    // A controller bound to another waypoint layer keeps it. If the services cannot tell which
    // layer is bound, the binding is cleared to be sure that it does not point to this one.
    if (!logging.boundLayer || logging.boundLayer(m_controller) == layer) logging.bindLayer(m_controller, nullptr);
  }
}

void CMapDocument::MoveLayerToTop(CLayer* layer) {
  if (!layer) return;
  m_layers.Remove(layer);
  m_layers.AddHead(layer);
}

void CMapDocument::MoveLayerUp(CLayer* layer) {
  LayerNode* node = FindNode(layer);
  if (!node || !node->prev) return;
  // The neighbour is taken before the removal, because the node's own links are gone afterwards.
  // Moving C in A, B, C gives A, C, B.
  LayerNode* before = node->prev;
  if (m_cursor == node) m_cursor = nullptr;
  m_layers.Remove(layer);
  m_layers.InsertBeforeNode(layer, before);
}

void CMapDocument::MoveLayerDown(CLayer* layer) {
  LayerNode* node = FindNode(layer);
  if (!node || !node->next) return;
  // The target is the node after the next one, since the layer has to land behind its neighbour.
  // Moving B in A, B, C makes this null, so the order A, C, B relies on InsertBeforeNode appending
  // when it is given null.
  LayerNode* after = node->next->next;
  if (m_cursor == node) m_cursor = nullptr;
  m_layers.Remove(layer);
  m_layers.InsertBeforeNode(layer, after);
}

void CMapDocument::MoveLayerToBottom(CLayer* layer) {
  if (!layer) return;
  m_layers.Remove(layer);
  m_layers.AddTail(layer);
}

void CMapDocument::LoadAllLayers() {
  for (CLayer* layer : m_layers) layer->Load(m_view, false);
}

bool CMapDocument::ReloadAllAttributes() {
  for (CLayer* layer : m_layers) layer->ReloadAttributes();
  return CMessageBus::Send(BusMapRedraw, 0, 0);
}

// Moves the listed layers by first minus second: from (10, 5) and (4, 7) each is offset by (6,
// -2). A log, boundary or waypoint layer outside the list stays where it is.
bool CMapDocument::ShiftLayers(MapPoint first, MapPoint second) {
  for (CLayer* layer : m_layers) layer->OffsetObjects(first.X - second.X, first.Y - second.Y);
  return CMessageBus::Send(BusMapRedraw, 0, 0);
}

// ---- logging controller

void CMapDocument::DeleteController() {
  if (!m_controller) return;
  // The member is cleared before the controller is destroyed, so code that runs during the
  // deletion finds no controller. A second call does nothing, which lets the closing paths call
  // this freely.
  CLogController* controller = m_controller;
  m_controller = nullptr;
  if (GetLoggingServices().deleteController) GetLoggingServices().deleteController(controller);
}

// Needs m_activeLog set, as it is dereferenced, and the previous controller deleted, as the
// pointer is overwritten. Any mode other than kLogModeVra, kLogModeNone included, gets a map
// controller.
void CMapDocument::MakeController() {
  const LoggingServices& logging = GetLoggingServices();
  if (m_logMode == kLogModeVra) {
    if (logging.createVraController)
      m_controller = logging.createVraController(m_view, *m_activeLog, m_prescription, m_rateSource);
    return;
  }
  if (!logging.createMapController) return;
  m_controller = logging.createMapController(*m_activeLog);
  if (!m_controller || !logging.bindLayer) return;
  // The waypoint layer nearest the top of the list is bound; the search does not look at
  // m_waypoints.
  for (CLayer* layer : m_layers) {
    if (layer->IsWaypointLayer()) {
      logging.bindLayer(m_controller, layer);
      break;
    }
  }
}

// ---- opening and closing

CLayer* CMapDocument::OpenLayer(const CString& pathIn, int requestCode, CWnd* parent, bool quiet, bool mustExist,
                                bool atTail) {
  if (!parent) parent = m_view;
  CString path = pathIn;
  bool exists = FileExists(path.GetString());
  const DocumentServices& services = GetDocumentServices();
  const LoggingServices& logging = GetLoggingServices();
  bool logRequest = requestCode == kLayerLog || requestCode == kLayerRequestAsApplied;
  if (logRequest && path.GetLength() >= 4 && path.Right(4).CompareNoCase(u".gpl") == 0) {
    // An existing text log has to be converted first, with questions and notices in editions other
    // than the two tested here. Declining, or a conversion that yields an empty path, ends the
    // call with null.
    if (exists) {
      HWND owner = parent ? parent->GetSafeHwnd() : nullptr;
      if (!IsMorrowOrOstrelEdition()) {
        int answer = MessageBoxW(
            owner, TranslateText(u"#10048764:This file must be converted to the VGP file format in order to be loaded. Continue?"),
            TranslateText(u"#10003007:Open Layer"), MB_YESNO | MB_ICONQUESTION | MB_TOPMOST);
        if (answer != IDYES) return nullptr;
      }
      CString converted = services.convertTextLog ? services.convertTextLog(path) : ConvertTextLog(path);
      if (converted.IsEmpty()) return nullptr;
      if (!IsMorrowOrOstrelEdition())
        MessageBoxW(owner, TranslateText(u"#10048765:Conversion complete."), TranslateText(u"#10003007:Open Layer"),
                    MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
      path = converted;
    } else {
      // Nothing to convert, so the new log just gets the binary extension: "field.gpl" has 9
      // characters, the first 6 are kept, and the result is "field.vgp".
      path = path.Left(path.GetLength() - 3) + u"vgp";
    }
    // The path has changed, so the earlier answer no longer counts: a missing "field.gpl" may have
    // a "field.vgp" beside it, which is then opened instead of created.
    exists = FileExists(path.GetString());
  }
  if (mustExist && !exists) return nullptr;

  CLayer* layer = nullptr;
  switch (requestCode) {
    case kLayerLog:
    case kLayerRequestAsApplied:
      if (logging.createLogLayer) layer = logging.createLogLayer(m_view);
      break;
    case kLayerReadOnly: layer = new CReadOnlyLayer(m_view); break;
    case kLayerRate: layer = new CVrtLayer(m_view); break;
    case kLayerBoundary: layer = new CBoundaryLayer(m_view); break;
    case kLayerWaypoint: layer = new CWaypointLayer(m_view); break;
    default: break;
  }
  if (!layer) return nullptr;
  // With no job open and as-applied logging switched off, the layer is told not to keep settings;
  // CloseLayer tests that before it considers an export.
  if (requestCode == kLayerRequestAsApplied && !(services.isJobOpen && services.isJobOpen()) &&
      GetAppSettings()->m_rateLogging.m_AsAppliedOff)
    layer->SetKeepsSettings(false);
  // Open and CreateLogFiles take no path argument, so the path must be set before either runs.
  layer->SetFilePath(path);
  // A missing file is no failure here unless mustExist was set: a log gets new files below, and
  // other kinds take their place without being opened. Until a role or the list has the layer, a
  // failure must delete it.
  if (exists && !layer->Open(parent, quiet)) {
    delete layer;
    return nullptr;
  }
  switch (requestCode) {
    case kLayerLog:
    case kLayerRequestAsApplied:
      if (!exists && !layer->CreateLogFiles()) {
        delete layer;
        return nullptr;
      }
      SetActiveLogLayer(layer);
      break;
    case kLayerReadOnly: AddLayer(layer, atTail); break;
    case kLayerRate:
      // A rate layer is both listed and the prescription, and goes to the top whatever atTail
      // says. Putting it in place also closes the active log if another prescription was loaded.
      AddLayer(layer, false);
      SetPrescriptionLayer(layer);
      break;
    case kLayerBoundary: SetFieldBoundaryLayer(layer); break;
    case kLayerWaypoint: SetWaypointLayer(layer); break;
  }
  return layer;
}

// The order matters: legend saved, export settled while the log is still open, controller deleted,
// layer closed, role pointers cleared, and only then the delete. With deleteIt false the layer
// stays in the list and the caller must remove and delete it.
void CMapDocument::CloseLayer(CLayer* layer, CWnd* parent, bool deleteIt) {
  if (!layer) return;
  if (!parent) parent = m_view;
  layer->SaveLegend();
  if (layer == m_activeLog) {
    // Records an earlier run appended and never offered for export (it
    // ended without closing the log) count as a change; a mark without
    // records (a new log a killed program left empty) is nothing to export.
    const bool pending = layer->IsExportPending() && layer->GetObjectCount() > 0;
    if ((layer->IsModified() || pending) && layer->KeepsSettings()) {
      layer->SetModified(false);
      CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
      bool exportIt = false;
      // 0 exports without asking, 1 never exports, and other values ask. The dialog can change the
      // setting for later closes through its last argument.
      switch (prefs.m_AskExport) {
        case 0: exportIt = true; break;
        case 1: exportIt = false; break;
        default: {
          const DocumentServices& services = GetDocumentServices();
          int future = prefs.m_AskExport;
          bool answer = true;
          if (services.runExportLogDialog) {
            // A cancelled question leaves its answer (export) and the setting.
            if (services.runExportLogDialog(parent, answer, future)) prefs.m_AskExport = future;
            exportIt = answer;
          } else {
            // Without a dialog nobody can be asked; this counts as declined, so the mark is
            // cleared below.
            exportIt = false;
          }
          break;
        }
      }
      // The mark on disk goes only once the export is decided: made, or
      // declined (No, or never by the setting). A program that ends while
      // the question or the export's own dialogs are open (killed, a power
      // cut) asks again at the log's next close; so does an export the
      // user cancelled.
      if (!exportIt || layer->Export(nullptr, false)) layer->ClearExportPending();
    } else if (layer->IsExportPending()) {
      // Reached by an unmodified log with a mark but no records, or by one that does not keep its
      // settings: the mark goes without a question.
      layer->ClearExportPending();
    }
    DeleteController();
    m_activeLog = nullptr;
    SendActiveLogChanged(nullptr);
  }
  layer->Close();
  // A layer can be listed and hold a role at once, so each role is compared separately; otherwise
  // a role pointer could outlive the layer.
  if (layer == m_prescription) m_prescription = nullptr;
  if (layer == m_boundary) m_boundary = nullptr;
  if (layer == m_waypoints) m_waypoints = nullptr;
  if (deleteIt) {
    RemoveLayer(layer);
    delete layer;
  }
}

void CMapDocument::CloseActiveLog(CWnd* parent) {
  DeleteController();
  if (m_activeLog) CloseLayer(m_activeLog, parent, true);
  m_activeLog = nullptr;
}

void CMapDocument::CloseAllLayers(bool keepPrescription) {
  for (LayerNode* node = m_layers.head(); node;) {
    // Read before the layer is removed, because the removal destroys the current node.
    LayerNode* next = node->next;
    CLayer* layer = node->value;
    // A kept prescription stays in the list as well as in its role.
    if (!(keepPrescription && layer == m_prescription)) {
      CloseLayer(layer, nullptr, false);
      RemoveLayer(layer);
      delete layer;
    }
    node = next;
  }
}

void CMapDocument::Close() {
  DeleteController();
  // The cast gives null for no layer or one of another class, so just a changed CBoundaryLayer is
  // saved. The boundary layer itself stays loaded unless it is also in the list.
  if (auto* boundary = dynamic_cast<CBoundaryLayer*>(m_boundary); boundary && boundary->IsModified())
    boundary->SaveBoundaryShapefile(CString());
  CloseActiveLog();
  CloseAllLayers(false);
  m_activeLog = nullptr;
  m_prescription = nullptr;
  // Back to kLogModeNone, so the next SetLogMode does not ask about closing layers.
  m_logMode = kLogModeNone;
  m_rateSource = 0;
}

// ---- roles

void CMapDocument::SetActiveLogLayer(CLayer* layer) {
  // Setting the same log again keeps its controller but still renews the display type and sends
  // the message. Replacing log A by B sends two messages: the empty name from CloseLayer, then B's
  // name.
  if (layer != m_activeLog) {
    if (m_activeLog) CloseLayer(m_activeLog, nullptr, true);
    DeleteController();
    // Must precede MakeController, which builds the controller from m_activeLog.
    m_activeLog = layer;
    if (m_activeLog) MakeController();
  }
  if (m_activeLog) {
    int displayType = GetAppSettings()->m_rateLogging.m_DisplayType;
    SetLogDisplayType(displayType);
    // The default legend fills in only for display type 0 and an empty legend, so one that the log
    // already has is not overwritten.
    if (displayType == 0 && m_activeLog->GetLegend().IsEmpty())
      m_activeLog->GetLegend().Load(u".\\VRALogDefLegend.lgd");
  }
  SendActiveLogChanged(m_activeLog);
}

void CMapDocument::SetPrescriptionLayer(CLayer* layer) {
  if (m_prescription && m_prescription != layer) {
    // The variable-rate controller holds the old prescription layer: it goes
    // before the layer does.
    DeleteController();
    CloseLayer(m_prescription, nullptr, true);
    // Replacing a prescription ends the log recorded with it; the caller has to open a new log to
    // go on.
    CloseActiveLog();
  }
  m_prescription = layer;
  const LoggingServices& logging = GetLoggingServices();
  // A controller is still alive here only if no other prescription was replaced: there was none
  // before, or it is the same layer.
  if (m_controller && logging.setPrescriptionLayer) logging.setPrescriptionLayer(m_controller, layer);
}

// Replacing deletes the old layer, so pointers to it kept elsewhere become invalid. Passing null
// closes the current one; passing the same layer changes nothing.
void CMapDocument::SetFieldBoundaryLayer(CLayer* layer) {
  if (m_boundary && m_boundary != layer) CloseLayer(m_boundary, nullptr, true);
  m_boundary = layer;
}

void CMapDocument::SetWaypointLayer(CLayer* layer) {
  if (m_waypoints && m_waypoints != layer) CloseLayer(m_waypoints, nullptr, true);
  m_waypoints = layer;
}

bool CMapDocument::SetLogMode(int mode) {
  // Leaving kLogModeNone never asks, even with background layers loaded, and these stay open.
  // Boundary and waypoint layers outside the list do not count. On No, mode and layers are
  // unchanged and the caller gets false.
  if (m_logMode != kLogModeNone && mode != m_logMode && (m_activeLog || !m_layers.IsEmpty())) {
    int answer = MessageBoxW(ViewWindow(),
                             TranslateText(u"#10003001:This will close the layers you currently have loaded. Continue?"),
                             GetProgramName().GetString(), MB_YESNO | MB_ICONQUESTION);
    if (answer != IDYES) return false;
    // The variable-rate controller holds the prescription layer that closing
    // the layers deletes: the controller goes first.
    DeleteController();
    CloseAllLayers(false);
    CloseActiveLog();
  }
  m_logMode = mode;
  return true;
}

bool CMapDocument::NewLogLayer(CWnd* /*parent*/, const CString& path, CAttributeDefList* defs) {
  const LoggingServices& logging = GetLoggingServices();
  if (!logging.createLogLayer) return false;
  CLayer* layer = logging.createLogLayer(m_view);
  if (!layer) return false;
  layer->SetFilePath(path);
  // A log whose file could not be made (reported) is not started.
  if (!layer->CreateLogFiles()) {
    delete layer;
    return false;
  }
  // The former log is closed and deleted in here, after the new files exist, so a failed creation
  // leaves it active.
  SetActiveLogLayer(layer);
  if (defs) defs->ApplyToDbf(layer->GetAttributeFileName(), false);
  if (GetMapViewServices().updateCameraButton) GetMapViewServices().updateCameraButton();
  return true;
}

// ---- drawing

void CMapDocument::DrawForeground(CMapDC& dc, HDC hdc) {
  // Later drawing covers earlier: the boundary lies lowest, the list follows from tail to head so
  // that its head ends on top, and the waypoints come last.
  if (m_boundary) m_boundary->Draw(dc, hdc);
  for (LayerNode* node = m_layers.tail(); node; node = node->prev) node->value->Draw(dc, hdc);
  if (m_activeLog) m_activeLog->Draw(dc, hdc);
  if (GetDocumentServices().drawSampleGrid) GetDocumentServices().drawSampleGrid(dc, hdc);
  if (m_waypoints) m_waypoints->Draw(dc, hdc);
}

void CMapDocument::DrawLayers(CPerspectiveView& view) {
  if (m_boundary) m_boundary->Draw3D(view);
  for (LayerNode* node = m_layers.tail(); node; node = node->prev) node->value->Draw3D(view);
  // Unlike in DrawForeground, the log comes after the waypoints here.
  if (m_waypoints) m_waypoints->Draw3D(view);
  if (m_activeLog) m_activeLog->Draw3D(view);
}

bool CMapDocument::DrawActiveObject(CMapDC& dc, HDC hdc) {
  if (m_activeLog) m_activeLog->DrawCurrentObject(dc, hdc);
  return true;
}

RECT CMapDocument::GetAllLayersExtent() {
  RECT extent = kEmptyExtent;
  RECT part;
  // GetExtent writes its result into the rectangle passed, so the log must come first; the others
  // go through part and are merged. With nothing loaded the result is kEmptyExtent.
  if (m_activeLog) m_activeLog->GetExtent(extent);
  for (CLayer* layer : m_layers) GrowExtent(extent, layer->GetExtent(part));
  if (m_boundary) GrowExtent(extent, m_boundary->GetExtent(part));
  return extent;
}

// ---- hit testing and selection

bool CMapDocument::SelectInRect(const RECT& rect, bool add) {
  // Of the list only the top layer takes part. The first layer in the order with a hit wins, so
  // one rectangle never selects objects in two layers.
  CLayer* head = m_layers.head() ? m_layers.head()->value : nullptr;
  CLayer* order[4] = {m_activeLog, head, m_waypoints, m_boundary};
  CObjectList found;
  CLayer* hit = nullptr;
  for (CLayer* layer : order) {
    if (layer && layer->SelectInRect(rect, found) > 0) {
      hit = layer;
      break;
    }
  }
  if (!hit) {
    // A miss clears the selection, unless the user was adding to it.
    if (!add)
      for (CLayer* layer : order)
        if (layer) layer->ClearSelection();
    return false;
  }
  // Clearing has to come before the Select calls, or it would undo them. When adding, the hit
  // layer keeps its selection and the others still lose theirs.
  for (CLayer* layer : order)
    if (layer && (!add || layer != hit)) layer->ClearSelection();
  for (CMapObject* object : found) hit->Select(object);
  return true;
}

void CMapDocument::Tap(MapPoint point) {
  CLayer* head = m_layers.head() ? m_layers.head()->value : nullptr;
  CLayer* order[4] = {m_activeLog, head, m_waypoints, m_boundary};
  for (CLayer* layer : order) {
    if (!layer) continue;
    CMapObject* object = layer->FindObjectAt(point);
    if (!object) continue;
    // Tapping an object that is already highlighted leaves a multiple selection intact, and a tap
    // that finds no object changes nothing either.
    if (!object->IsHighlighted()) {
      for (CLayer* other : order)
        if (other) other->ClearSelection();
      layer->Select(object);
    }
    return;
  }
}

bool CMapDocument::ContextMenu(MapPoint point) {
  CLayer* head = m_layers.head() ? m_layers.head()->value : nullptr;
  // Waypoints and boundary come before the top list layer here, unlike in Tap. The first layer
  // that builds a menu gets the command.
  CLayer* order[4] = {m_activeLog, m_waypoints, m_boundary, head};
  CMenu menu;
  menu.CreatePopupMenu();
  CLayer* filled = nullptr;
  for (CLayer* layer : order) {
    if (layer && layer->BuildContextMenu(menu)) {
      filled = layer;
      break;
    }
  }
  if (filled && menu.GetMenuItemCount() > 0) {
    POINT screen{0, 0};
    const MapViewServices& view = GetMapViewServices();
    // The point goes from map to device to screen coordinates, which TrackPopupMenu expects.
    if (CMapDC* dc = view.mapDC ? view.mapDC() : nullptr) dc->LPtoDP(point, screen);
    if (HWND canvas = GetMapCanvasWindow()) ClientToScreen(canvas, &screen);
    UINT command = static_cast<UINT>(
        TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RETURNCMD, screen.x, screen.y, 0, ViewWindow(), nullptr));
    // TPM_RETURNCMD makes the call return the chosen id instead of posting it; 0 means that the
    // menu was dismissed. The method still returns true then, as a layer had built a menu.
    if (command != 0) filled->OnObjectCommand(command);
  }
  menu.DestroyMenu();
  return filled != nullptr;
}

// The first layer that accepts the edit ends the search. The waypoint layer is not asked, and the
// result is true even if none accepted.
bool CMapDocument::EditAttributes() {
  CLayer* head = m_layers.head() ? m_layers.head()->value : nullptr;
  CLayer* order[3] = {m_activeLog, m_boundary, head};
  for (CLayer* layer : order)
    if (layer && layer->EditSelectedAttributes()) return true;
  return true;
}

// ---- colours

void CMapDocument::ApplyColour(int code, const DisplayColorChange& change) {
  switch (change.target) {
    case 0:
      if (m_activeLog) {
        // The code matters for the log alone: 0 sets the type colour, anything else the offset
        // colour. The other targets ignore it.
        if (code == 0)
          m_activeLog->SetTypeColour(change.type, change.colour);
        else
          m_activeLog->SetTypeOffsetColour(change.type, change.colour);
      }
      break;
    case 1:
      for (CLayer* layer : m_layers) {
        layer->SetTypeColour(change.type, change.colour);
        layer->SetTypeOffsetColour(change.type, change.colour);
      }
      // A field colour set for the list also reaches the boundary layer, and a point colour the
      // waypoint layer, since both may be outside the list.
      if (change.type == kObjectField && m_boundary) {
        m_boundary->SetTypeColour(change.type, change.colour);
        m_boundary->SetTypeOffsetColour(change.type, change.colour);
      }
      if (change.type == kObjectPoint && m_waypoints) {
        m_waypoints->SetTypeColour(kObjectPoint, change.colour);
        m_waypoints->SetTypeOffsetColour(change.type, change.colour);
      }
      break;
    case 2:
      if (m_prescription) m_prescription->SetTypeColour(change.type, change.colour);
      break;
    case 4:
      if (m_boundary) {
        m_boundary->SetTypeColour(change.type, change.colour);
        m_boundary->SetTypeOffsetColour(change.type, change.colour);
      }
      break;
    case 5:
      if (m_waypoints) {
        m_waypoints->SetTypeColour(change.type, change.colour);
        m_waypoints->SetTypeOffsetColour(change.type, change.colour);
      }
      break;
    default: break;
  }
}

// ---- the bus

bool CMapDocument::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  switch (message) {
    case BusCommand:
      if (code == BusCmdFile) {
        if (data == 3) {
          if (m_activeLog) m_activeLog->Export(nullptr, true);
          if (m_view && m_view->GetSafeHwnd()) m_view->Invalidate(TRUE);
          return true;
        }
        if (data == 4) {
          Close();
          // Sent even if no log was open; if one was, CloseLayer has already sent the same
          // message.
          SendActiveLogChanged(nullptr);
          CMessageBus::Send(BusMapRedraw, 0, 0);
          const MapViewServices& view = GetMapViewServices();
          if (view.selectDisplayTemplate) view.selectDisplayTemplate(0);
          if (view.updateCameraButton) view.updateCameraButton();
          if (m_view && m_view->GetSafeHwnd()) m_view->Invalidate(TRUE);
          return true;
        }
        return false;
      }
      if (code == BusCmdLegendSetup) {
        if (!m_prescription) return false;
        m_prescription->ToggleLegendWindow(m_view);
        return true;
      }
      if (code == BusCmdLabelSetup) {
        if (!m_prescription) return false;
        m_prescription->EditLabels(m_view);
        return true;
      }
      // For the two queries the return value is the answer itself, not a sign that something was
      // done.
      if (code == BusQueryLayerMenu1) return m_prescription && m_prescription->IsLegendWindowOpen();
      if (code == BusQueryLayerMenu2) return m_prescription != nullptr;
      return false;
    case BusLayer:
      // The sender passes the address of its own RECT, which is filled before the call returns.
      // Code 1, which this document sends itself, falls through to false.
      if (code == 5 && data) {
        *reinterpret_cast<RECT*>(data) = GetAllLayersExtent();
        return true;
      }
      return false;
    case BusMapTool: {
      switch (code) {
        case 1:
        case 2:
          if (data) SelectInRect(*reinterpret_cast<const RECT*>(data), code == 2);
          return true;
        case 3:
          if (data) Tap(*reinterpret_cast<const MapPoint*>(data));
          return true;
        case 4: return data ? ContextMenu(*reinterpret_cast<const MapPoint*>(data)) : false;
        case 5: EditAttributes(); return true;
        default: return false;
      }
    }
    case BusSimulator:
      if (code != 2) return false;
      if (m_activeLog) m_activeLog->Restart();
      return true;
    case BusObjectSelect:
      // Concerns the waypoint layer alone: 1 replaces its selection, 2 adds to it, and selections
      // in other layers stay.
      if (code != 1 && code != 2) return false;
      if (m_waypoints && data) {
        const RECT& rect = *reinterpret_cast<const RECT*>(data);
        CObjectList found;
        if (code == 1) m_waypoints->ClearSelection();
        if (m_waypoints->SelectInRect(rect, found) > 0)
          for (CMapObject* object : found) m_waypoints->Select(object);
      }
      return true;
    case BusDisplaySettings:
      if (data) ApplyColour(code, *reinterpret_cast<const DisplayColorChange*>(data));
      return false;
    case BusFieldBoundary:
      switch (code) {
        case 1: return m_activeLog != nullptr;
        case 5:
          // The sender supplies the int that receives the log mode.
          if (data) *reinterpret_cast<int*>(data) = m_logMode;
          return true;
        case 7:
        case 8:
        case 10: {
          const auto* objects = reinterpret_cast<const std::vector<CMapObject*>*>(data);
          if (!objects) return true;
          if (code == 7)
            AddToFieldBoundary(*objects);
          else if (code == 8)
            RemoveFromFieldBoundary(*objects);
          else
            OpenFieldLayers(*objects);
          return true;
        }
        case 4:
        case 9:
          if (GetDocumentServices().fieldBoundaryCommand) GetDocumentServices().fieldBoundaryCommand(code, data);
          return true;
        default: return false;
      }
    default: return false;
  }
}
