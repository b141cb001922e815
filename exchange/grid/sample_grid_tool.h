// CSampleGridTool: the interactive side of a soil sampling grid. The map
// document makes one over the field boundaries the user chose; it lends a
// side panel of the map page for its buttons, lets the user place the grid by
// tapping a corner and dragging a direction, move, re-place or re-size it,
// fills a temporary waypoint layer with the sample points (and hidden cell
// outlines), lets the user delete and renumber points, and writes the
// outputs: "%s_GridPt.shp", "%s_GridLn.shp", "%s_GridPy.shp" and
// "%s_Grid.mif", which are opened as layers and registered with the job.
//
// The tool talks to the map over the bus: message 11 codes 2 and 3 lend and
// return the side panel, message 10 codes 7 and 8 report the corner drag and
// the move steps of the grid's map tools, message 9 code 1 zooms the map.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "exchange/grid/sample_grid.h"
#include "foundation/bus/message_bus.h"
#include "mapview/page/side_panel.h"
#include "platform/cstring.h"
#include "platform/gdi/gdi.h"

class CDbfFile;
class CImageButton;
class CLayer;
class CMapDC;
class CMapDocument;
class CMapObject;
class CSeparatorBar;
class CWnd;

// Bus codes of the grid.
constexpr int kSidePanelLend = 2;        // BusLogController (11): data CWnd** slot
constexpr int kSidePanelReturn = 3;      // BusLogController (11): data the panel
constexpr int kGridCornerPlaced = 7;     // BusMapTool: data two MapPoints
constexpr int kGridMoveStep = 8;         // BusMapTool: data two int32 (dx, dy)
constexpr int kGridToolCorner = 4;       // map tool modes
constexpr int kGridToolMove = 5;
constexpr int kWaypointEditTool = 7;
constexpr int kPointerTool = 1;

// Button command ids.
constexpr UINT kGridCmdSetup = 1066;
constexpr UINT kGridCmdRotate = 1065;
constexpr UINT kGridCmdMove = 1064;
constexpr UINT kGridCmdRenumber = 32846;
constexpr UINT kGridCmdDelete = 32841;
constexpr UINT kGridCmdBigOk = 9901;

// What the grid reaches of the jobs subsystem and the project (installed by
// them; missing hooks mean no job and no project lists).
struct SampleGridJobHooks {
  // The open job's output base: its folder and name without extension;
  // empty when no job is open.
  std::function<CString()> jobBaseName;
  // Adds a layer file to the job's layer list (kind 3), and makes the file
  // the job's sample layer (kind 2, replacing an earlier one).
  std::function<void(const CString& file)> addLayerFile;
  std::function<void(const CString& file)> setSampleLayerFile;
  // The field name of a field record, and the project's scouting folder.
  std::function<CString(std::int32_t fieldRecordId)> fieldName;
  std::function<CString()> scoutingFolder;
};
void SetSampleGridJobHooks(SampleGridJobHooks hooks);
const SampleGridJobHooks& GetSampleGridJobHooks();

class CSampleGridTool : public CMessageBusListener, public CToolCommandClient {
 public:
  enum State { kPlacing = 0, kLatticeBuilt = 1, kSamplesMade = 2 };

  CSampleGridTool(CWnd* parent, const std::vector<CMapObject*>& boundaries, CLayer* layer, const CString& baseName);
  ~CSampleGridTool() override;

  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override;
  bool OnToolCommand(UINT id) override;

  // Runs the settings sheet unless told to skip, takes the settings, checks
  // the size and places or rebuilds the grid; false when the user cancels.
  bool CreateGrid(bool skipSheet);
  void BuildLattice();
  void PlaceGridArea(bool quiet);
  void EnterEditState();
  void DrawGrid(CMapDC& dc, HDC hdc);
  void MoveGrid(std::int32_t dx, std::int32_t dy);
  void RenumberPoints();
  void DeletePoints();
  void ReleaseSidePanel();
  // Cancel: closes the temporary layer, opens again the layers the fill
  // closed, and ends the tool (deletes it).
  void Close();
  // OK in state 1: the temporary layer and its table, appending or not.
  void BuildGridLayer();
  void FillGridLayer(int exportMode, CDbfFile& table, const CString& firstId);
  // OK in state 2: writes the outputs and ends the tool (deletes it).
  void SaveOutputs();

  int GetState() const { return m_state; }
  CSampleGrid& Grid() { return m_grid; }
  CLayer* GetLayer() const { return m_layer; }
  const CString& GetPointsName() const { return m_pointsName; }
  const CString& GetLinesName() const { return m_linesName; }
  const CString& GetPolygonsName() const { return m_polygonsName; }
  const CString& GetMapInfoName() const { return m_mapInfoName; }
  CWnd* GetSidePanel() const { return m_panel; }
  const RECT& GetFilledExtent() const { return m_union; }

 private:
  void CreateButtons();
  void ShowEditButtons();
  bool SizeCheck();
  void BuildNames();
  void DrawLattice(HDC hdc, CMapDC& dc);
  void SetTool(int mode);
  // Closes the document's layer as the fill does, noting how it was.
  void CloseForGrid(CMapDocument& document, CLayer* layer);
  // Opens the noted layers again where they were.
  void ReopenClosedLayers(CMapDocument& document);
  // Ends the tool; `restoreLayers` on a Cancel.
  void End(bool restoreLayers);

  CWnd* m_parent;
  std::vector<CMapObject*> m_boundaries;
  CLayer* m_layer;
  bool m_layerHanded = false;
  CString m_baseName;
  CString m_pointsName, m_linesName, m_polygonsName, m_mapInfoName;
  int m_state = kPlacing;
  CSampleGrid m_grid;
  CWnd* m_panel = nullptr;
  HFONT m_font = nullptr;
  std::vector<std::unique_ptr<CImageButton>> m_buttons;  // set-up, rotate, move, Renum, Delete, OK, Cancel
  std::unique_ptr<CSeparatorBar> m_separator;
  RECT m_union{0, 0, 0, 0};
  // A layer the fill closed (an output's or the document's waypoint layer):
  // its file, kind, place from the top of the drawing order (-1: in no
  // list), waypoint flag and label columns.
  struct ClosedLayer {
    CString path;
    int kind = 0;
    int depth = -1;
    bool waypoint = false;
    std::vector<std::int32_t> labels;
  };
  std::vector<ClosedLayer> m_closedLayers;
};

// The files of the grid's temporary layer (its table and side files in the
// data folder), which live only as long as one grid.
std::vector<CString> SampleGridTemporaryFiles();
// Deletes what a cut left of them (at start-up, before any grid is made).
void RemoveSampleGridTemporaryFiles();

// The document's one grid tool (null when there is none).
CSampleGridTool* GetSampleGridTool();
// Bus 19 code 4: a grid over the boundaries (a previous tool is ended first).
void StartSampleGrid(CMapDocument& document, const std::vector<CMapObject*>& boundaries, CWnd* parent);
// Deletes the document's grid tool and redraws the map.
void EndSampleGridTool();
// The output base of a grid over the boundaries.
CString ChooseSampleGridBaseName(CMapDocument& document, const std::vector<CMapObject*>& boundaries);

// Adds the pictures of the tool's buttons to the program's bitmap resources (once).
void RegisterSampleGridArt();

// Installs the grid into the map document: bus 19 code 4 starts a grid, the
// document's drawing draws it; the tool runs the settings sheet and the First
// Sample ID dialog.
void InstallSampleGrid();
