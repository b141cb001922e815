/*
 * Runs the interactive creation of a sampling grid, from the settings through placing and moving
 * the lattice to editing samples and writing the output files. StartSampleGrid creates the one
 * tool kept in g_tool; button commands and bus messages then take it through the states kPlacing,
 * kLatticeBuilt and kSamplesMade. BuildGridLayer turns the lattice into objects of a temporary
 * layer whose table holds the sample ids, and SaveOutputs writes that layer out. Both saving and
 * cancelling finish in End, which deletes the tool, so a method must not touch members after
 * calling it.
 */
#include "exchange/grid/sample_grid_tool.h"

#include <algorithm>
#include <cstring>

#include "exchange/grid/sample_grid_sheet.h"
#include "exchange/mif/mif_exporter.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/settings/app_settings.h"
#include "foundation/settings/folders.h"
#include "foundation/text/file_utils.h"
#include "foundation/text/text_utils.h"
#include "foundation/text/translate.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/owner_draw_menu.h"
#include "mapdoc/draw/map_dc.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/shapefile/shape_file.h"
#include "mapview/map_canvas.h"
#include "platform/files.h"
#include "platform/window.h"

namespace {

SampleGridJobHooks g_jobHooks;
// Owns the running tool; null means that no grid is being made. DeleteSampleGridTool clears it
// before deleting, and the destructor clears it if it still points to the object.
CSampleGridTool* g_tool = nullptr;

constexpr const char16_t* kTemporaryLayer = u".\\__tmplyr.vgp";
constexpr const char16_t* kSampleIdField = u"__SAMPLEID";
// A COLORREF is ordered 0x00BBGGRR, so this is blue.
constexpr COLORREF kLatticeColour = 0xFF0000;

int Ask(CWnd* parent, const char16_t* text, const char16_t* caption, UINT type) {
  return MessageBoxW(parent ? parent->GetSafeHwnd() : nullptr, TranslateText(text), TranslateText(caption), type);
}

void SelectTool(int mode) { CMessageBus::Send(BusCommand, BusCmdSelectTool, mode); }

// Button slots.
enum { kSetup, kRotate, kMove, kRenumber, kDelete, kOk, kCancel, kButtonCount };

}  // namespace

void SetSampleGridJobHooks(SampleGridJobHooks hooks) { g_jobHooks = std::move(hooks); }
const SampleGridJobHooks& GetSampleGridJobHooks() { return g_jobHooks; }

CSampleGridTool* GetSampleGridTool() { return g_tool; }

// Lets a throwaway layer derive the table name from the temporary path, then cuts off the four
// characters of the extension to name the two side files. std::max keeps the length from going
// negative for a name shorter than that.
std::vector<CString> SampleGridTemporaryFiles() {
  CWaypointLayer layer(nullptr);
  layer.SetFilePath(ResolveDataPath(kTemporaryLayer));
  const CString table = layer.GetAttributeFileName();
  const CString base = table.Left(std::max(0, table.GetLength() - 4));
  return {table, base + u".gpe", base + u".lgd"};
}

void RemoveSampleGridTemporaryFiles() {
  for (const CString& file : SampleGridTemporaryFiles())
    if (FileExists(file.GetString())) DeleteFileW(file.GetString());
}

// ---- construction ---------------------------------------------------------------------------

CSampleGridTool::CSampleGridTool(CWnd* parent, const std::vector<CMapObject*>& boundaries, CLayer* layer,
                                 const CString& baseName)
    : m_parent(parent), m_boundaries(boundaries), m_layer(layer), m_baseName(baseName) {
  RegisterSampleGridArt();
  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = GetUiCharset();
  std::memcpy(lf.lfFaceName, u"Arial", sizeof(u"Arial"));
  m_font = CreateFontIndirectW(&lf);
  m_grid.TakeSettings(GetAppSettings()->m_sampleGrid, IsMetric());
  // Takes over the settings but zeroes the cell sizes; CreateGrid sets them once the settings are
  // confirmed.
  m_grid.SetCellSizes(0.0, 0.0);
  CreateButtons();
}

// The buttons go before the font they draw with. The layer is deleted here only while the tool
// still owns it, that is, before FillGridLayer gave it to the document.
CSampleGridTool::~CSampleGridTool() {
  ReleaseSidePanel();
  m_separator.reset();
  m_buttons.clear();
  if (m_font) DeleteObject(m_font);
  if (!m_layerHanded) delete m_layer;
  if (g_tool == this) g_tool = nullptr;
}

void CSampleGridTool::CreateButtons() {
  CMessageBus::Send(BusLogController, kSidePanelLend, &m_panel);
  // The lender answers by writing m_panel. Without a usable panel the tool runs without buttons,
  // and the null pointer keeps ReleaseSidePanel from returning something never lent.
  if (!m_panel || !m_panel->GetSafeHwnd()) {
    m_panel = nullptr;
    return;
  }
  ::SendMessageW(m_panel->GetSafeHwnd(), WMU_SET_PANEL_CLIENT, 0,
                 reinterpret_cast<LPARAM>(static_cast<CToolCommandClient*>(this)));
  RECT client;
  m_panel->GetClientRect(&client);
  const bool large = IsLargeScreen();
  // Button side, gap and extra space. On a large screen that is 46, 3 and 3: the separator sits at
  // 3 * 49 + 3 = 150 and OK at 147 + 6 + 2 + 3 = 158. On a small one, 27, 2 and 0 give 87 and 91.
  const int s = large ? 46 : 27, g = large ? 3 : 2, e = large ? 3 : 0;
  const int width = client.right - client.left;
  struct Spec {
    UINT id;
    const char16_t* caption;
    UINT image;
    const char16_t* name;
    int top;
  };
  const bool big = large;
  const int okTop = 3 * (s + g) + 2 * e + 2 + g;
  // The order must match the slot enum, because ShowEditButtons indexes m_buttons with it. Renum
  // and Delete share the positions of Rotate and Move, so just one pair may be visible at a time.
  const Spec specs[kButtonCount] = {
      {kGridCmdSetup, u"", big ? 1088u : 1087u, big ? u"IDB_GRIDSETUP_BIG" : u"IDB_GRIDSETUP", 0},
      {kGridCmdRotate, u"", big ? 1084u : 1083u, big ? u"IDB_GRIDROT_BIG" : u"IDB_GRIDROT", s + g},
      {kGridCmdMove, u"", big ? 1080u : 1079u, big ? u"IDB_GRIDMOVE_BIG" : u"IDB_GRIDMOVE", 2 * (s + g)},
      {kGridCmdRenumber, u"#10054519:Renum", 0, nullptr, s + g},
      {kGridCmdDelete, u"#10054518:Delete", 0, nullptr, 2 * (s + g)},
      {IDOK, u"", big ? 27005u : 27004u, big ? u"IDB_OK2_BIG" : u"IDB_OK2", okTop},
      {IDCANCEL, u"", big ? 27007u : 27006u, big ? u"IDB_CANCEL_BIG" : u"IDB_CANCEL", okTop + s + g},
  };
  for (const Spec& spec : specs) {
    auto button = std::make_unique<CImageButton>();
    const RECT r{0, spec.top, width, spec.top + s};
    button->Create(TranslateText(spec.caption), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, r, m_panel, spec.id);
    if (spec.name) button->SetImage(spec.image, spec.name, 0);
    else button->SetFont(CFont::FromHandle(m_font));
    if (spec.id == kGridCmdRenumber || spec.id == kGridCmdDelete) button->ShowWindow(SW_HIDE);
    m_buttons.push_back(std::move(button));
  }
  m_separator = std::make_unique<CSeparatorBar>();
  const int separatorTop = 3 * (s + g) + e;
  m_separator->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, RECT{0, separatorTop, width, separatorTop + 2}, m_panel,
                      static_cast<UINT>(-1));
}

void CSampleGridTool::ShowEditButtons() {
  // Without a panel no buttons were made, and indexing the empty vector would be out of range.
  if (m_buttons.size() != kButtonCount) return;
  for (int i : {kSetup, kRotate, kMove}) m_buttons[i]->ShowWindow(SW_HIDE);
  for (int i : {kRenumber, kDelete}) m_buttons[i]->ShowWindow(SW_SHOW);
}

void CSampleGridTool::SetTool(int mode) { SelectTool(mode); }

// ---- commands and bus ----------------------------------------------------------------------

bool CSampleGridTool::OnToolCommand(UINT id) {
  // OK depends on the state: while placing it repeats the request for a corner, with a lattice it
  // creates the samples, and after that it saves them. OK in the last state and Cancel both delete
  // this object, so only a constant is returned after them.
  switch (id) {
    case kGridCmdSetup: CreateGrid(false); return true;
    case kGridCmdRotate:
      SelectTool(kPointerTool);
      PlaceGridArea(false);
      return true;
    case kGridCmdMove:
      SelectTool(kPointerTool);
      SelectTool(kGridToolMove);
      return true;
    case IDOK:
    case kGridCmdBigOk:
      if (m_state == kPlacing) {
        if (!m_grid.IsPlaced()) PlaceGridArea(false);
      } else if (m_state == kLatticeBuilt) {
        BuildGridLayer();
        EnterEditState();
      } else {
        SaveOutputs();  // ends the tool
      }
      return true;
    case IDCANCEL: Close(); return true;
    case kGridCmdDelete: DeletePoints(); return true;
    case kGridCmdRenumber: RenumberPoints(); return true;
    default: return false;
  }
}

bool CSampleGridTool::OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) {
  // End deletes the tool, so this returns at once. The closed layers are not reopened, as the
  // application is shutting down.
  if (message == BusApp && code == BusAppClosing) {
    End(false);
    return false;
  }
  if (message == BusMapTool && code == kGridCornerPlaced && data) {
    // The data points to two map points: the corner and the end of the drag that gives the
    // direction.
    const auto* points = reinterpret_cast<const MapPoint*>(data);
    m_grid.Place(points[0], points[1]);
    BuildLattice();
    CMessageBus::Send(BusMapRedraw, 0, 0);
    return true;
  }
  if (message == BusMapTool && code == kGridMoveStep && data) {
    // The data points to two offsets, x then y, relative to the lattice's present place.
    const auto* offset = reinterpret_cast<const std::int32_t*>(data);
    MoveGrid(offset[0], offset[1]);
    CMessageBus::Send(BusMapRedraw, 0, 0);
    return false;
  }
  return false;
}

// ---- creation and placement -----------------------------------------------------------------

void CSampleGridTool::BuildNames() {
  // A base name of \Jobs\North gives \Jobs\North_GridPt.shp for the points and
  // \Jobs\North_Grid.mif for MapInfo.
  m_pointsName = m_baseName + u"_GridPt.shp";
  m_linesName = m_baseName + u"_GridLn.shp";
  m_polygonsName = m_baseName + u"_GridPy.shp";
  m_mapInfoName = m_baseName + u"_Grid.mif";
}

bool CSampleGridTool::SizeCheck() {
  // Sizes that are not above zero come only from the registry or a settings
  // file; no lattice can be laid with them.
  if (!m_grid.HasUsableSize()) {
    Ask(m_parent, u"#10054382:Please enter a valid size.", u"#10004202:Create Sample Grid", MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  // Asks only above the limit; an estimate equal to kGridCellsWithoutAsking goes through without a
  // question.
  const long cells = m_grid.EstimateCells(m_boundaries);
  if (cells <= kGridCellsWithoutAsking) return true;
  CString text;
  text.Format(TranslateText(u"#10004201:The settings you have specified will generate around %ld grid cells.\n"
                            u"Do you wish to continue?"),
              cells);
  // The text already holds the cell count and is translated, so it goes to the message box
  // directly instead of through Ask, which would translate it again.
  return MessageBoxW(m_parent ? m_parent->GetSafeHwnd() : nullptr, text.GetString(),
                     TranslateText(u"#10004202:Create Sample Grid"), MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Applies the settings, after showing the sheet unless skipSheet is set. Returns false when the
// sheet is cancelled or the size check fails; StartSampleGrid then closes the new tool, while the
// Setup button leaves the present grid as it is.
bool CSampleGridTool::CreateGrid(bool skipSheet) {
  if (!skipSheet) {
    CSampleGridSheet sheet(m_parent, m_baseName);
    if (sheet.Run() != 1) return false;
  }
  BuildNames();
  // The sizes go into a scratch grid first: a declined size check changes
  // nothing of the grid that is shown.
  CSampleGrid sizes;
  sizes.TakeSettings(GetAppSettings()->m_sampleGrid, IsMetric());
  const double oldWidth = m_grid.GetCellWidth(), oldHeight = m_grid.GetCellHeight();
  // SizeCheck measures m_grid itself, so the new sizes are tried there and the old ones put back
  // if it fails.
  m_grid.SetCellSizes(sizes.GetCellWidth(), sizes.GetCellHeight());
  if (!SizeCheck()) {
    m_grid.SetCellSizes(oldWidth, oldHeight);
    return false;
  }
  m_grid.TakeSettings(GetAppSettings()->m_sampleGrid, IsMetric());
  // A grid without a place still needs its corner from the user. One that has a place is laid
  // again there with the new settings.
  if (!m_grid.IsPlaced()) {
    PlaceGridArea(skipSheet);
  } else {
    BuildLattice();
    CMessageBus::Send(BusMapRedraw, 0, 0);
  }
  return true;
}

void CSampleGridTool::BuildLattice() {
  m_grid.BuildLattice(m_boundaries);
  m_state = kLatticeBuilt;
}

// Forgets the present place, redraws the map without the lattice and switches to the corner tool.
// The lattice is built later, when the map reports the corner through OnBusMessage. The quiet form
// leaves out the instructions.
void CSampleGridTool::PlaceGridArea(bool quiet) {
  m_grid.Unplace();
  CMessageBus::Send(BusMapRedraw, 0, 0);
  if (!quiet)
    Ask(m_parent,
        u"#10004203:Click or tap on the field where you want the corner of the first gridded area to be located, "
        u"and then drag in the direction that you want the grids to be aligned.",
        u"#10004204:Grid Area", MB_OK | MB_ICONINFORMATION);
  SelectTool(kGridToolCorner);
}

void CSampleGridTool::EnterEditState() {
  m_state = kSamplesMade;
  ShowEditButtons();
  SelectTool(kPointerTool);
  SelectTool(kWaypointEditTool);
}

// ---- drawing --------------------------------------------------------------------------------

void CSampleGridTool::DrawLattice(HDC hdc, CMapDC& dc) {
  // The grid hands over its edges one by one as pairs of map points, and the map's drawing context
  // places them on the screen.
  m_grid.ForEachEdge([&](MapPoint a, MapPoint b) {
    dc.MoveTo(hdc, a.X, a.Y);
    dc.LineTo(hdc, b.X, b.Y);
  });
}

// R2_NOTXORPEN makes drawing reversible: the same lines drawn a second time bring back the pixels
// below. MoveGrid depends on this to erase. The old pen is selected again before the new one is
// deleted, since a selected pen must not be.
void CSampleGridTool::DrawGrid(CMapDC& dc, HDC hdc) {
  HPEN pen = CreatePen(PS_SOLID, 1, kLatticeColour);
  HGDIOBJ oldPen = SelectObject(hdc, pen);
  const int oldRop = SetROP2(hdc, R2_NOTXORPEN);
  DrawLattice(hdc, dc);
  SetROP2(hdc, oldRop);
  SelectObject(hdc, oldPen);
  DeleteObject(pen);
}

void CSampleGridTool::MoveGrid(std::int32_t dx, std::int32_t dy) {
  CMapCanvas* canvas = GetMapCanvas();
  CMapDC* dc = GetMapDC();
  HWND window = canvas ? canvas->GetSafeHwnd() : nullptr;
  HDC hdc = window && dc ? ::GetDC(window) : nullptr;
  if (hdc) DrawGrid(*dc, hdc);  // erases the lattice where it was
  // The move has to sit between the two drawings, as the first must hit the old lines exactly.
  // Without a map window or drawing context the grid still moves, just without the direct drawing.
  m_grid.MoveBy(dx, dy);
  if (hdc) {
    DrawGrid(*dc, hdc);
    ::ReleaseDC(window, hdc);
  }
}

// ---- the temporary layer --------------------------------------------------------------------

void CSampleGridTool::BuildGridLayer() {
  // Turns the lattice into the temporary layer. It settles the export mode, asks about existing
  // outputs, closes layers that stand in the way, creates a fresh id table, reads earlier outputs
  // back when appending, and leaves the new cells to FillGridLayer.
  CSampleGridSettings& settings = GetAppSettings()->m_sampleGrid;
  int mode = settings.m_ExportMode;
  // A mode without a format would write nothing, so it becomes a shapefile of points. It is saved
  // because SaveOutputs reads the mode from the settings again.
  if (!(mode & (kGridShapefile | kGridMapInfo))) {
    mode = (mode + kGridShapefile) | kGridPoints;
    settings.m_ExportMode = mode;
    SaveAppSettings();
  }
  // One question covers all outputs: the first existing file triggers it and the loop stops. The
  // four names are tested whatever the mode selects.
  bool append = false;
  for (const CString* name : {&m_pointsName, &m_linesName, &m_polygonsName, &m_mapInfoName})
    if (FileExists(name->GetString())) {
      append = Ask(m_parent,
                   u"#10001007:The file you selected already exists. Append?\nYes for append, No for overwrite.",
                   u"#10001005:Create Sample Grid", MB_YESNO | MB_ICONQUESTION) == IDYES;
      break;
    }

  CMapDocument* document = GetMapDocument();
  if (document) {
    // Layers showing the output files are closed before those files are rewritten, and so is
    // another waypoint layer, whose place the samples take. CloseForGrid notes what Cancel needs
    // to bring them back.
    for (const CString* name : {&m_pointsName, &m_linesName, &m_polygonsName})
      if (CLayer* open = document->FindLayerByPath(*name)) CloseForGrid(*document, open);
    if (CLayer* waypoints = document->GetWaypointLayer(); waypoints && waypoints != m_layer)
      CloseForGrid(*document, waypoints);
  }

  const CString temporary = ResolveDataPath(kTemporaryLayer);
  m_layer->SetFilePath(temporary);
  const CString tablePath = m_layer->GetAttributeFileName();
  // Removes a table left by an earlier grid so that the new one starts empty.
  DeleteFileW(tablePath.GetString());
  CDbfFile table;
  table.SetPath(tablePath);
  table.AddField(DBF_CHARACTER, 40, kSampleIdField);
  if (table.Create()) {
    // Puts a record with the id 0 in front of the samples.
    table.PutText(1, u"0");
    table.AppendRecord();
  }

  CString firstId = settings.m_StartID;
  if (append) {
    // The earlier outputs are read for their objects alone: the path a shown
    // waypoint layer draws through its points would go out again as one
    // more grid line.
    struct NoWaypointPath {
      // The reference is bound first and the old value copied from it, so the order of these two
      // members matters. The destructor puts the value back when the append block is left.
      bool& show;
      const bool was = show;
      ~NoWaypointPath() { show = was; }
    } noPath{GetAppSettings()->m_logging.m_ShowWaypointPath};
    noPath.show = false;
    CString highest;
    const struct {
      int bit;
      int type;
      const CString* file;
    } outputs[] = {{kGridPoints, kObjectWaypoint, &m_pointsName},
                   {kGridLines, kObjectPath, &m_linesName},
                   {kGridPolygons, kObjectField, &m_polygonsName}};
    // The one layer is pointed at each selected earlier output in turn, and their objects pile up
    // in it.
    for (const auto& output : outputs) {
      if (!(mode & output.bit) || !FileExists(output.file->GetString())) continue;
      // The old objects stay in the layer: they are written out again.
      CObjectList before;
      for (auto* n = m_layer->GetObjects().GetHead(); n; n = n->next) before.AddTail(n->value);
      m_layer->SetLoaded(false);
      m_layer->SetFilePath(*output.file);
      if (!m_layer->Open(m_parent, true) || !m_layer->Load(m_parent, true)) continue;
      // A loaded object's recordId names a row in its own old table. The id is read from there and
      // copied into a new row of the temporary table, and the object is pointed to that row.
      CDbfFile existing(m_layer->GetAttributeFileName());
      for (auto* n = m_layer->GetObjects().GetHead(); n; n = n->next) {
        CMapObject* object = n->value;
        if (before.Contains(object) || object->GetType() != output.type) continue;
        CString id;
        if (object->recordId < 1 || !existing.GoToRecord(static_cast<DWORD>(object->recordId)) ||
            !existing.GetString(1, id))
          continue;
        table.PutText(1, id.GetString());
        const LONG record = table.AppendRecord();
        if (record < 1) continue;
        object->recordId = record;
        // The vertices of points carry the record number too and have to follow the object.
        if (object->GetType() == kObjectWaypoint || object->GetType() == kObjectPoint)
          for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
            object->CurrentVertex()->recordId = record;
        // Natural order compares digits as numbers, so A10 ranks above A9 and numbering continues
        // from the right id.
        if (highest.IsEmpty() || NaturalCompareNoCase(id.GetString(), highest.GetString()) > 0) highest = id;
      }
      existing.Close();
    }
    m_layer->SetFilePath(temporary);
    // Existing files without a readable id start over at the first id.
    if (!highest.IsEmpty()) {
      firstId = highest;
      IncrementAlphanumeric(firstId);
    }
  }
  FillGridLayer(mode, table, firstId);
}

void CSampleGridTool::FillGridLayer(int exportMode, CDbfFile& table, const CString& firstId) {
  CWaitCursor wait;
  CWnd* main = AfxGetMainWnd();
  // Input to the main window is blocked during the fill. It is enabled again at the end only if it
  // was enabled before.
  const bool wasEnabled = main && main->GetSafeHwnd() && main->IsWindowEnabled();
  if (wasEnabled) main->EnableWindow(FALSE);

  m_union = RECT{0, 0, 0, 0};
  // Without this flag the empty starting rectangle would pull the union towards the coordinate
  // origin.
  bool haveUnion = false;
  for (CMapObject* boundary : m_boundaries) {
    RECT bounds;
    boundary->GetBounds(bounds, false);
    if (!haveUnion) m_union = bounds, haveUnion = true;
    else GrowExtent(m_union, bounds);
  }
  const bool points = (exportMode & kGridPoints) != 0;
  CString id = firstId;
  for (CMapObject* boundary : m_boundaries) {
    m_grid.WalkCells(*boundary, exportMode, [&](GridCell& cell) {
      // The point and the outline of a cell get separate table rows with the same id, which ties a
      // sample to its cell.
      if (cell.pointKept) {
        table.PutText(1, id.GetString());
        const LONG record = table.AppendRecord();
        if (CMapObject* point = m_layer->CreateObject(kObjectWaypoint, record, true)) {
          point->AddPoint(record, cell.sample);
          point->Close();
          RECT r;
          GrowExtent(m_union, point->GetBounds(r, false));
        }
      }
      if (cell.outlineKept) {
        table.PutText(1, id.GetString());
        const LONG record = table.AppendRecord();
        if (CMapObject* outline = m_layer->CreateObject(kObjectBoundary, record, true)) {
          for (CPointNode* n = cell.outline.GetHead(); n; n = n->next) outline->AddPoint(record, n->value);
          // The outline stays hidden on the map, but SaveOutputs still writes it from this layer.
          outline->visible = false;
          outline->Close();
          RECT r;
          GrowExtent(m_union, outline->GetBounds(r, false));
        }
      }
      // The id advances once per cell, not per object. When points are exported, a cell whose
      // point was dropped uses up no number; otherwise the kept outlines count.
      if (points ? cell.pointKept : cell.outlineKept) IncrementAlphanumeric(id);
    });
  }
  table.Close();

  if (CMapDocument* document = GetMapDocument()) {
    // The document owns the layer from here on, and the flag keeps the destructor from deleting
    // it. Without a document the tool remains the owner.
    document->SetWaypointLayer(m_layer);
    m_layerHanded = true;
  }
  // Column 1 is the sample id field, so the ids appear as labels.
  const std::int32_t columns[] = {1};
  m_layer->SetLabelColumns(columns, 1);

  if (wasEnabled) main->EnableWindow(TRUE);
  wait.Restore();
  CMessageBus::Send(BusSampleGrid, 1, &m_union);
}

// ---- editing the samples --------------------------------------------------------------------

void CSampleGridTool::RenumberPoints() {
  CFirstSampleIdDlg dialog(m_parent);
  if (dialog.DoModal() != IDOK) return;
  CDbfFile table(m_layer->GetAttributeFileName());
  // The dialog has just stored the new first id, so it is read after DoModal.
  CString id = GetAppSettings()->m_sampleGrid.m_StartID;
  const std::int32_t token = m_layer->BeginIteration();
  // Numbers the waypoints in layer order; cell outlines keep their ids. Objects that are invalid
  // or have no readable row are passed over without using up a number.
  for (m_layer->First(token); m_layer->HasCurrent(token); m_layer->Next(token)) {
    CMapObject* object = m_layer->GetCurrent();
    if (object->GetType() != kObjectWaypoint || !object->IsValid()) continue;
    if (object->recordId < 1 || !table.GoToRecord(static_cast<DWORD>(object->recordId))) continue;
    table.PutText(1, id.GetString());
    table.UpdateRecord(static_cast<DWORD>(object->recordId));
    IncrementAlphanumeric(id);
  }
  table.Close();
  m_layer->EndIteration(token);
  // The ids were changed in the file behind the layer's back, so it has to read them again.
  m_layer->ReloadAttributes();
}

void CSampleGridTool::DeletePoints() {
  if (m_layer->GetSelectionCount() == 0) {
    Ask(m_parent, u"#10054520:Please select one or more points to delete.", u"#10054521:Delete Points",
        MB_OK | MB_ICONINFORMATION);
    return;
  }
  CDbfFile table(m_layer->GetAttributeFileName());
  CString id;
  // With renumbering, deleting the second of 1, 2, 3, 4 leaves 1, 2, 3: the id stays at 2 while
  // the selected point is passed, and the next point takes it. Without it the rest keep 1, 3, 4,
  // as no row is written.
  const bool renumber = GetAppSettings()->m_logging.m_AutoRenumber;
  std::vector<CMapObject*> doomed;
  const std::int32_t token = m_layer->BeginIteration();
  for (m_layer->First(token); m_layer->HasCurrent(token); m_layer->Next(token)) {
    CMapObject* object = m_layer->GetCurrent();
    if (object->GetType() != kObjectWaypoint || !object->IsValid()) continue;
    if (object->recordId < 1 || !table.GoToRecord(static_cast<DWORD>(object->recordId))) continue;
    // The first usable point sets the start even if it is itself selected, so deleting 1 out of 1,
    // 2, 3 leaves 1, 2.
    if (id.IsEmpty()) table.GetString(1, id);
    if (m_layer->GetSelection().Contains(object)) {
      doomed.push_back(object);
      if (!renumber) IncrementAlphanumeric(id);
    } else {
      if (renumber) {
        table.PutText(1, id.GetString());
        table.UpdateRecord(static_cast<DWORD>(object->recordId));
      }
      IncrementAlphanumeric(id);
    }
  }
  m_layer->EndIteration(token);
  // Removal waits until the iteration has ended, so the walk does not run over objects that are
  // being taken out.
  for (CMapObject* object : doomed) m_layer->RemoveObject(object);
  table.Close();
  m_layer->ReloadAttributes();
}

// ---- the end --------------------------------------------------------------------------------

void CSampleGridTool::ReleaseSidePanel() {
  // Runs from End and again from the destructor. Clearing m_panel ensures the panel is given back
  // once, and its child windows are destroyed before that.
  if (m_panel) {
    m_separator.reset();
    m_buttons.clear();
    CMessageBus::Send(BusLogController, kSidePanelReturn, reinterpret_cast<std::intptr_t>(m_panel));
    m_panel = nullptr;
  }
  m_grid.FreeLattice();
  SelectTool(kPointerTool);
}

void CSampleGridTool::CloseForGrid(CMapDocument& document, CLayer* layer) {
  ClosedLayer closed;
  // Everything needed to reopen the layer is copied first, because CloseLayer at the end may leave
  // the pointer unusable.
  closed.path = layer->GetFilePath();
  closed.kind = layer->GetTypeCode();
  closed.waypoint = layer->IsWaypointLayer();
  const std::int32_t* labels = layer->GetLabelColumns();
  // A negative entry ends the list of label columns.
  for (int i = 0; i < kMaxLabelColumns && labels[i] >= 0; ++i) closed.labels.push_back(labels[i]);
  // Counts from the top, so the topmost layer has depth 0.
  int depth = 0;
  for (document.ResetLayerCursorToTop(); document.HasLayerAtCursor(); document.AdvanceLayerCursorDown(), ++depth)
    if (document.GetLayerAtCursor() == layer) closed.depth = depth;
  document.ResetLayerCursorToTop();
  m_closedLayers.push_back(closed);
  document.CloseLayer(layer, nullptr, true);
}

void CSampleGridTool::ReopenClosedLayers(CMapDocument& document) {
  // The last closed first: each goes back to the place it had among the
  // layers open when it was closed.
  for (auto it = m_closedLayers.rbegin(); it != m_closedLayers.rend(); ++it) {
    const ClosedLayer& closed = *it;
    CLayer* layer = document.OpenLayer(closed.path, closed.kind, m_parent, true, true, false);
    // A file that no longer opens is passed over and the others are still restored.
    if (!layer) continue;
    layer->SetWaypointLayer(closed.waypoint);
    layer->Load(m_parent, false);
    if (!closed.labels.empty()) layer->SetLabelColumns(closed.labels.data(), static_cast<int>(closed.labels.size()));
    if (closed.depth >= 0 && document.FindLayerByPath(closed.path) == layer) {
      // Moving to the top and then down depth times rebuilds the place: a depth of 2 ends as the
      // third layer from the top.
      document.MoveLayerToTop(layer);
      for (int i = 0; i < closed.depth; ++i) document.MoveLayerDown(layer);
    }
  }
  m_closedLayers.clear();
}

void CSampleGridTool::Close() { End(true); }

// Ends the grid: gives back the panel, disposes of the layer, deletes the temporary files, reopens
// the closed layers if asked, and finally deletes the tool itself.
void CSampleGridTool::End(bool restoreLayers) {
  ReleaseSidePanel();
  // The temporary table and its side files live only as long as the grid.
  std::vector<CString> temporaryFiles;
  // Collected while the layer still exists, because the test needs its path. Before BuildGridLayer
  // the layer does not have the temporary path, so there is nothing to delete.
  if (m_layer && m_layer->GetFilePath() == ResolveDataPath(kTemporaryLayer)) temporaryFiles = SampleGridTemporaryFiles();
  CMapDocument* document = GetMapDocument();
  // A layer that was handed over must be closed through the document; one still owned by the tool
  // is deleted directly.
  if (m_layerHanded && document) {
    document->CloseLayer(m_layer, nullptr, true);
  } else {
    delete m_layer;
  }
  m_layer = nullptr;
  m_layerHanded = true;
  // Deleted after the layer is closed, so that it no longer uses them.
  for (const CString& file : temporaryFiles)
    if (FileExists(file.GetString())) DeleteFileW(file.GetString());
  // Cancelled: the map's layers as they were before the fill (their files
  // were never touched).
  if (restoreLayers && document) ReopenClosedLayers(*document);
  // Deletes this object, so it has to stay the last statement.
  EndSampleGridTool();
}

void CSampleGridTool::SaveOutputs() {
  const int mode = GetAppSettings()->m_sampleGrid.m_ExportMode;
  CMapDocument* document = GetMapDocument();
  const SampleGridJobHooks& job = g_jobHooks;
  const bool jobOpen = job.jobBaseName && !job.jobBaseName().IsEmpty();
  const bool shapefiles = mode & kGridShapefile;
  // The object types stand for shapefiles only together with the shapefile bit. With MapInfo alone
  // these three are false, and the types merely steer the MIF options below.
  const bool polygons = shapefiles && (mode & kGridPolygons), lines = shapefiles && (mode & kGridLines),
             points = shapefiles && (mode & kGridPoints);

  // The grid's files change together: every output is written whole beside
  // its file first, and one commit puts them all in place, so a cut leaves
  // the earlier grid or the new one. Without its note each output is a
  // commit of its own.
  CMifExporter exporter;
  exporter.SetFileNames(m_mapInfoName);
  std::vector<CString> sets, files;
  for (auto [chosen, name] : {std::pair{polygons, &m_polygonsName}, {lines, &m_linesName}, {points, &m_pointsName}})
    if (chosen) sets.push_back(*name);
  if (mode & kGridMapInfo) files = {exporter.GetMifPath(), exporter.GetMidPath()};
  CShapefileGroupCommit group(m_baseName + u"_Grid");
  CShapefileGroupCommit* commit = group.Begin(sets, files) ? &group : nullptr;

  CShapeFile writer(m_parent);
  writer.SetGroupCommit(commit);
  // New cells are boundary objects, while those read back from earlier files are fields or paths.
  // Asking for both kinds puts the appended objects and the new ones into the same file.
  if (polygons) writer.WritePolygons(m_polygonsName, *m_layer, kObjectBoundary | kObjectField);
  if (lines) writer.WriteLines(m_linesName, *m_layer, kObjectBoundary | kObjectPath);
  if (points) writer.WritePoints(m_pointsName, *m_layer, kObjectWaypoint, 0);
  bool mapInfo = true;
  if (mode & kGridMapInfo) {
    // Lines with polygons give regions and lines, lines alone turn everything into polylines, and
    // other choices use the exporter's default.
    const unsigned options = (mode & kGridPolygons) && (mode & kGridLines) ? kMifRegionsAndLines
                             : (mode & kGridLines)                        ? kMifAllAsPolylines
                                                                          : 0;
    exporter.SetGroupCommit(commit);
    mapInfo = exporter.WriteFiles(m_mapInfoName, *m_layer, options);
  }
  const auto cannotSave = [](const CString& file) {
    CString text;
    text.Format(u"%s\n%s", TranslateText(u"#10001905:Unable to create save file"), file.GetString());
    ReportFileError(text, TranslateText(u"#10002903:File Error"));
  };
  if (commit) {
    // Commit reports the file that failed, and the message names it. The tool carries on and still
    // opens the outputs.
    CString failed;
    if (!group.Commit(&failed)) cannotSave(failed);
  }
  if (!mapInfo) cannotSave(exporter.GetMifPath());

  // The outputs open as layers of the map and go into the job's list.
  auto open = [&](const CString& name) -> CLayer* {
    return document ? document->OpenLayer(name, kLayerReadOnly, m_parent, true, true, false) : nullptr;
  };
  if (polygons) {
    if (CLayer* layer = open(m_polygonsName)) layer->Load(m_parent, false);
    if (jobOpen && job.addLayerFile) job.addLayerFile(m_polygonsName);
  }
  if (lines) {
    if (CLayer* layer = open(m_linesName)) layer->Load(m_parent, false);
    if (jobOpen && job.addLayerFile) job.addLayerFile(m_linesName);
  }
  if (points) {
    if (CLayer* layer = open(m_pointsName)) {
      // The written points replace the temporary layer as the waypoint layer, again labelled with
      // column 1.
      layer->SetWaypointLayer(true);
      layer->Load(m_parent, false);
      const std::int32_t columns[] = {1};
      layer->SetLabelColumns(columns, 1);
      // While logging in map mode, the logging service is also given the new layer.
      if (document && document->GetLogController() && document->GetLogMode() == kLogModeMap &&
          GetLoggingServices().bindLayer)
        GetLoggingServices().bindLayer(document->GetLogController(), layer);
    }
    if (jobOpen && job.setSampleLayerFile) job.setSampleLayerFile(m_pointsName);
  }
  // Ends the tool (the temporary files go with it): nothing of it is
  // touched afterwards.
  End(false);
  // This object is already deleted, so only the static bus call follows, using constants.
  CMessageBus::Send(BusCommand, BusCmdLogType, 3);
}

// ---- the document's grid --------------------------------------------------------------------

namespace {

void DeleteSampleGridTool() {
  CSampleGridTool* tool = g_tool;
  // Cleared before the delete, because the destructor sends bus messages and code reached by them
  // must not find a tool that is half destroyed.
  g_tool = nullptr;
  delete tool;
}

}  // namespace

// The redraw removes what was left of the lattice on the map. The document's endSampleGrid service
// calls DeleteSampleGridTool directly and does without it.
void EndSampleGridTool() {
  DeleteSampleGridTool();
  CMessageBus::Send(BusMapRedraw, 0, 0);
}

// Takes the first name it finds: the open job, the first boundary that is a named field, the
// active log layer, the top layer, and finally SampleGrid in the user's file folder.
CString ChooseSampleGridBaseName(CMapDocument& document, const std::vector<CMapObject*>& boundaries) {
  const SampleGridJobHooks& job = g_jobHooks;
  if (job.jobBaseName) {
    const CString name = job.jobBaseName();
    if (!name.IsEmpty()) return name;
  }
  if (job.fieldName && job.scoutingFolder)
    for (CMapObject* object : boundaries) {
      if (object->GetType() != kObjectField) continue;
      const std::int32_t record = FieldRecordIdOf(*object);
      if (record <= 0) continue;
      CString name = job.fieldName(record);
      if (name.IsEmpty()) continue;
      // A field name is free text and may hold characters that a file name cannot.
      MakeSafeFileName(name);
      return JoinPath(job.scoutingFolder().GetString(), name.GetString());
    }
  if (CLayer* log = document.GetActiveLogLayer(); log && !log->GetFilePath().IsEmpty()) return log->GetBaseName();
  document.ResetLayerCursorToTop();
  if (document.HasLayerAtCursor() && !document.GetLayerAtCursor()->GetFilePath().IsEmpty())
    return document.GetLayerAtCursor()->GetBaseName();
  return GetAppSettings()->m_userPrefs.m_FileDir + u"\\SampleGrid";
}

void StartSampleGrid(CMapDocument& document, const std::vector<CMapObject*>& boundaries, CWnd* parent) {
  auto* layer = new CWaypointLayer(document.GetView());
  // Ends a running grid first, since g_tool can hold only one.
  if (g_tool) EndSampleGridTool();
  if (!boundaries.empty()) {
    RECT bounds;
    boundaries.front()->GetBounds(bounds, false);
    for (size_t i = 1; i < boundaries.size(); ++i) {
      RECT r;
      GrowExtent(bounds, boundaries[i]->GetBounds(r, false));
    }
    CMessageBus::Send(BusSampleGrid, 1, &bounds);
  }
  const CString base = ChooseSampleGridBaseName(document, boundaries);
  auto* tool = new CSampleGridTool(parent, boundaries, layer, base);
  // Set before CreateGrid, whose dialogs run message loops in which other code may look for the
  // tool.
  g_tool = tool;
  // The tool can be ended while those dialogs are open. Since g_tool is compared before Close is
  // called, a deleted tool is not touched.
  if (!tool->CreateGrid(GetAppSettings()->m_sampleGrid.m_AutoSettings) && g_tool == tool) tool->Close();
}

void InstallSampleGrid() {
  InstallScope scope("InstallSampleGrid");
  DocumentServices services = GetDocumentServices();
  // The earlier handler is kept and still gets the codes other than kFieldBoundaryGridArea.
  auto previous = services.fieldBoundaryCommand;
  services.fieldBoundaryCommand = [previous](int code, std::intptr_t data) {
    if (code == kFieldBoundaryGridArea) {
      CMapDocument* document = GetMapDocument();
      const auto* selection = reinterpret_cast<const CMapObjectSelection*>(data);
      if (document && selection) document->StartSampleGrid(*selection);
      return;
    }
    if (previous) previous(code, data);
  };
  // Reports whether a grid is running afterwards: cancelling the settings has already closed the
  // tool and gives false.
  services.startSampleGrid = [](CMapDocument& document, const std::vector<CMapObject*>& objects) {
    StartSampleGrid(document, objects, AfxGetMainWnd());
    return g_tool != nullptr;
  };
  services.endSampleGrid = DeleteSampleGridTool;
  services.isSampleGridActive = [] { return g_tool != nullptr; };
  services.drawSampleGrid = [](CMapDC& dc, HDC hdc) {
    // Once the samples exist the map shows the layer's points, and the lattice is no longer drawn.
    if (g_tool && g_tool->GetState() != CSampleGridTool::kSamplesMade) g_tool->DrawGrid(dc, hdc);
  };
  SetDocumentServices(std::move(services));
}
