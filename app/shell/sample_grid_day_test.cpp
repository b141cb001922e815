// A soil sampling day by taps, through the program's own start-up at the
// small and the large screen: a boundary logged the day before is opened
// from the command line, Grid Area is chosen from its menu, and the grid is
// placed, set up again, turned and moved with the buttons of the side panel
// and drags on the map; OK fills it, a tapped sample point is deleted, the
// points are renumbered, and OK writes the points, the cell lines and the
// MapInfo pair. A second grid is cancelled before it is placed, after it is
// placed and after it is filled (over the append question), leaving the
// files and the map's layers as they were; a third is
// appended and a fourth overwrites. GDAL's ogrinfo reads what was written.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/grid/sample_grid_sheet.h"
#include "exchange/grid/sample_grid_tool.h"
#include "guidance/manager/guidance_dialogs.h"
#include "foundation/timers/timer_service.h"
#include "foundation/ui/image_button.h"
#include "foundation/ui/toolkit_layout.h"
#include "mapdoc/draw/map_dc.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_object.h"
#include "mapview/map_canvas.h"
#include "mapview/page/map_page.h"
#include "platform/ui/dialog.h"
#include "testing/map_ground.h"
#include "testing/sweep_checks.h"
#include "testing/swept_day.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"

namespace {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

// The side panel's buttons (the panel has the page's window id).
constexpr UINT kPanelId = 0xFFFF;
// The OK button, as every OK image button, carries the program's OK command.
constexpr UINT kOkButton = kCeOkCommand;
constexpr UINT kSetupButton = 1066, kRotateButton = 1065, kMoveButton = 1064, kRenumButton = 32846,
               kDeleteButton = 32841;

// The boundary, in metres east and north of the field's corner: 200 x 120 m.
const std::vector<std::pair<double, double>> kBoundary = {{0, 0}, {200, 0}, {200, 120}, {0, 120}, {0, 0}};

// The settings (metric) and yesterday's log with the boundary.
void StoreDevice() {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb",
                               "PMB1\n"
                               "CMD_SETTING \"UserPref\" \"IsMetric\" 1 NUMBER\n"
                               "CMD_SETTING \"UserPref\" \"AskExport\" 0 NUMBER\n");
  testing_env::MakeDeviceFolder(u"\\My Documents");
  CLogLayer log(nullptr, kLayerLog);
  log.SetFilePath(u"\\My Documents\\field.vgp");
  CMapObject* boundary = log.CreateObject(kObjectBoundary, -1, true);
  for (auto [east, north] : kBoundary) boundary->AddPoint(0, map_ground::At(east, north));
  boundary->Close();
  log.GetLogFile().SetPath(u"\\My Documents\\field.vgp");
  ASSERT_TRUE(log.GetLogFile().SaveAll(log));
}

// Where the map shows a map point, on the screen.
POINT OnScreen(MapPoint p) {
  POINT s{0, 0};
  if (CMapDC* dc = GetMapDC()) dc->LPtoDP(p, s);
  if (CMapCanvas* canvas = GetMapCanvas()) ClientToScreen(canvas->GetSafeHwnd(), &s);
  return s;
}
POINT Ground(double east, double north) { return OnScreen(map_ground::At(east, north)); }

// Lets the screen finish what it shows before a user's next tap (a sheet
// makes its Ok and Cancel once it shows).
void Settle() { PumpPendingMessages(); }

void TapScreen(POINT p) {
  platform::test::AdvanceClock(1000);
  platform::test::Tap(p.x, p.y);
}
void DragScreen(POINT from, POINT to) {
  platform::test::AdvanceClock(1000);
  platform::test::Drag(from.x, from.y, to.x, to.y);
}

// A button of the side panel: a child of the column as wide as the page's
// panels at the left of the map page.
std::optional<platform::test::ShownItem> PanelButton(UINT id) {
  std::vector<platform::test::ShownItem> path;
  for (const platform::test::ShownItem& item : platform::test::ShownWindows()) {
    path.resize(static_cast<size_t>(item.depth));
    if (item.depth >= 2 && item.id == id && item.rect.right > item.rect.left) {
      const platform::test::ShownItem& panel = path.back();
      const platform::test::ShownItem& page = path[path.size() - 2];
      if (panel.id == kPanelId && page.id == kPanelId && panel.rect.left == page.rect.left &&
          panel.rect.right - panel.rect.left == CMapPage::GetSizes().W)
        return item;
    }
    path.push_back(item);
  }
  return std::nullopt;
}
bool TapPanel(UINT id) {
  const std::optional<platform::test::ShownItem> button = PanelButton(id);
  if (button) TapAt(*button);
  else ADD_FAILURE() << "no button " << id << " on the side panel\n" << Listing();
  return button.has_value();
}

int State() { return GetSampleGridTool() ? GetSampleGridTool()->GetState() : -1; }

// The next message box, answered by a tap on its button; its text is kept.
void AnswerBox(const CString& button, std::string* text = nullptr) {
  OnDialog(kMessageBoxTemplateId, [button, text](DialogDriver& d) {
    if (text) {
      for (const platform::test::ShownItem& item : platform::test::ShownWindows())
        if (item.topLevel == 0 && item.kind == "STATIC" && !item.text.empty()) *text += item.text;
    }
    (void)d;
    EXPECT_TRUE(TapText(button)) << Listing();
  });
}

// Grid Area from the menu of the boundary (a tap on its south edge); the
// settings sheet takes what `sheet` does, then Ok; the placement message is
// read and its OK tapped.
void GridArea(const std::function<void(DialogDriver&)>& sheet = {}) {
  bool sheetShown = false;
  std::string placement;
  OnDialog(IDD_SAMPLE_GRID_CREATE, [&](DialogDriver& d) {
    sheetShown = true;
    Settle();
    if (sheet) sheet(d);
    EXPECT_TRUE(TapText(u"Ok")) << Listing();
  });
  AnswerBox(u"OK", &placement);
  EXPECT_TRUE(ChooseFromMenu([] { return TapScreen(Ground(100, 0)), true; }, u"Grid Area")) << Listing();
  EXPECT_TRUE(sheetShown);
  EXPECT_NE(placement.find("Click or tap on the field"), std::string::npos) << placement;
  EXPECT_EQ(State(), CSampleGridTool::kPlacing);
}

// The corner near the south-west corner, dragged eastwards (or north-east).
void PlaceCorner(double towardsNorth = 0) {
  DragScreen(Ground(2, 2), Ground(150, 2 + towardsNorth));
  EXPECT_EQ(State(), CSampleGridTool::kLatticeBuilt);
}

// The sample points of the grid's layer, in the layer's order, on the screen.
std::vector<POINT> SamplePointsOnScreen() {
  std::vector<POINT> points;
  CMapDocument* document = GetMapDocument();
  CLayer* layer = document ? document->GetWaypointLayer() : nullptr;
  if (!layer) return points;
  for (auto* n = layer->GetObjects().GetHead(); n; n = n->next)
    if (n->value->GetType() == kObjectWaypoint && n->value->visible) {
      n->value->FirstVertex(false);
      points.push_back(OnScreen(n->value->CurrentVertex()->GetPosition()));
    }
  return points;
}

// The files a grid writes, and their bytes.
const std::vector<std::string> kOutputs = {"field_GridPt.shp", "field_GridPt.dbf", "field_GridPt.shx",
                                           "field_GridLn.shp", "field_GridLn.dbf", "field_Grid.mif",
                                           "field_Grid.mid"};
std::map<std::string, std::string> Outputs(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const std::string& name : kOutputs) {
    std::ifstream in(root + "/My Documents/" + name, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    files[name] = in ? bytes.str() : std::string("(none)");
  }
  return files;
}
bool TemporaryFilesLeft(const std::string& root) {
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string().rfind("__tmplyr", 0) == 0) return true;
  return false;
}

std::string OgrInfo(const std::string& path) {
  std::string out;
  testing_env::RunCommand("ogrinfo -ro -al '" + path + "' 2>&1", &out);
  return out;
}
int FeatureCount(const std::string& info) {
  const size_t at = info.find("Feature Count: ");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 15));
}
std::vector<std::string> SampleIds(const std::string& info) {
  std::vector<std::string> ids;
  const std::string key = "__SAMPLEID (String) = ";
  for (size_t at = info.find(key); at != std::string::npos; at = info.find(key, at + 1))
    ids.push_back(info.substr(at + key.size(), info.find('\n', at) - at - key.size()));
  return ids;
}

// The line features of what ogrinfo read that do not end where they start:
// a cell outline is a closed ring, a path through the points is not.
std::vector<std::string> OpenLines(const std::string& info) {
  std::vector<std::string> open;
  const std::string key = "LINESTRING (";
  for (size_t at = info.find(key); at != std::string::npos; at = info.find(key, at + 1)) {
    const std::string points = info.substr(at + key.size(), info.find(')', at) - at - key.size());
    const std::string first = points.substr(0, points.find(',')), last = points.substr(points.rfind(',') + 1);
    if (first != last) open.push_back(points.substr(0, 120));
  }
  return open;
}

// The map's layers from the top of the drawing order: each one's file, its
// waypoint flag, label column and objects, then the document's waypoint
// layer.
std::string Layers(CMapDocument& document) {
  std::string out;
  for (document.ResetLayerCursorToTop(); document.HasLayerAtCursor(); document.AdvanceLayerCursorDown()) {
    const CLayer* layer = document.GetLayerAtCursor();
    out += platform::ToUtf8(layer->GetFilePath().GetString()) + (layer->IsWaypointLayer() ? " waypoints" : "") + " labels " +
           std::to_string(layer->GetLabelColumns()[0]) + " objects " + std::to_string(layer->GetObjectCount()) + "\n";
  }
  document.ResetLayerCursorToTop();
  const CLayer* waypoints = document.GetWaypointLayer();
  return out + "waypoint layer: " + (waypoints ? platform::ToUtf8(waypoints->GetFilePath().GetString()) : "none") + "\n";
}

struct DayRecord {
  int pointsMade = 0;      // sample points of the first grid
  std::string idsAfterRenum;
  std::map<std::string, std::string> written, afterCancels;
  std::string layersWritten, layersAfterCancels;  // the map's layers
  bool temporaryAfterCancels = true;
  int secondPoints = 0;    // sample points of the appended grid (new ones only)
  std::string appended;    // what ogrinfo read of the points after the append
  std::string appendedLines, appendedMif;  // and of the cell lines and the MapInfo pair
  int overwritten = 0;     // sample points of the last grid, which overwrote the files
};

// The settings sheet: 40 m cells; points, lines and a MapInfo pair.
void FortyMetreCellsWithLinesAndMapInfo(DialogDriver& d) {
  EXPECT_TRUE(TypeInto(201, u"40"));
  EXPECT_TRUE(platform::test::TapTab(u"Export")) << Listing();
  for (auto [box, on] : {std::pair{201, true}, {202, true}, {1307, true}, {1304, true}, {1308, false}})
    EXPECT_TRUE(TapCheck(d, box, on)) << box;
}

// The day on the map page.
void TheDay(const std::string& root, DayRecord& record) {
  CMapDocument* document = GetMapDocument();
  ASSERT_TRUE(document && FindShownId("BUTTON", kCmdZoomIn)) << "the map page did not show\n" << Listing();

  // Grid Area with 40 m cells, points, lines and a MapInfo pair; placed by a drag.
  GridArea(FortyMetreCellsWithLinesAndMapInfo);
  for (UINT id : {kSetupButton, kRotateButton, kMoveButton, kOkButton, static_cast<UINT>(IDCANCEL)}) {
    const std::optional<platform::test::ShownItem> button = PanelButton(id);
    ASSERT_TRUE(button) << "no button " << id << " on the side panel\n" << Listing();
    const POINT centre{(button->rect.left + button->rect.right) / 2, (button->rect.top + button->rect.bottom) / 2};
    auto* image = dynamic_cast<CImageButton*>(CWnd::FromHandle(WindowFromPoint(centre)));
    ASSERT_NE(image, nullptr);
    EXPECT_NE(image->GetImage().GetHandle(), nullptr) << "button " << id << " shows no picture";
  }
  // OK before a placement repeats the message.
  std::string again;
  AnswerBox(u"OK", &again);
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_NE(again.find("Click or tap on the field"), std::string::npos) << again;
  PlaceCorner();
  // Set-up: 50 m cells at the same corner, no new placement.
  const size_t boxes = platform::test::MessageBoxes().size();
  bool setUp = false;
  OnDialog(IDD_SAMPLE_GRID_CREATE, [&setUp](DialogDriver&) {
    setUp = true;
    Settle();
    EXPECT_TRUE(TypeInto(201, u"50"));
    EXPECT_TRUE(TapText(u"Ok")) << Listing();
  });
  ASSERT_TRUE(TapPanel(kSetupButton));
  EXPECT_TRUE(setUp);
  EXPECT_EQ(BoxesSince(boxes), "");
  EXPECT_EQ(State(), CSampleGridTool::kLatticeBuilt);
  // Rotate: placed again, turned a little to the north.
  AnswerBox(u"OK");
  ASSERT_TRUE(TapPanel(kRotateButton));
  PlaceCorner(10);
  // Move: a drag on the map shifts the lattice.
  ASSERT_TRUE(TapPanel(kMoveButton));
  DragScreen(Ground(100, 60), Ground(104, 58));
  EXPECT_EQ(State(), CSampleGridTool::kLatticeBuilt);

  // OK fills the grid: Delete and Renum take the places of rotate and move.
  ASSERT_TRUE(TapPanel(kOkButton));
  ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
  EXPECT_TRUE(PanelButton(kDeleteButton) && PanelButton(kRenumButton)) << Listing();
  EXPECT_FALSE(PanelButton(kMoveButton)) << Listing();
  std::vector<POINT> points = SamplePointsOnScreen();
  ASSERT_GE(points.size(), 4u);
  // Delete with nothing chosen says so; a tapped point is deleted.
  std::string nothing;
  AnswerBox(u"OK", &nothing);
  ASSERT_TRUE(TapPanel(kDeleteButton));
  EXPECT_NE(nothing.find("Please select one or more points to delete."), std::string::npos) << nothing;
  TapScreen(points[1]);
  ASSERT_TRUE(TapPanel(kDeleteButton));
  EXPECT_EQ(SamplePointsOnScreen().size(), points.size() - 1);
  record.pointsMade = static_cast<int>(points.size()) - 1;
  // Renum from A01.
  bool renumbered = false;
  OnDialog(IDD_FIRST_SAMPLE_ID, [&renumbered](DialogDriver&) {
    renumbered = true;
    EXPECT_TRUE(TypeInto(101, u"A01"));
    EXPECT_TRUE(TapText(u"Ok")) << Listing();
  });
  ASSERT_TRUE(TapPanel(kRenumButton));
  EXPECT_TRUE(renumbered);
  // OK writes the outputs and opens them as layers; the tool ends.
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  EXPECT_FALSE(PanelButton(kOkButton)) << "the side panel stayed\n" << Listing();
  EXPECT_NE(document->FindLayerByPath(u"\\My Documents\\field_GridPt.shp"), nullptr);
  EXPECT_NE(document->FindLayerByPath(u"\\My Documents\\field_GridLn.shp"), nullptr);
  record.written = Outputs(root);
  record.layersWritten = Layers(*document);

  // Cancel before the placement, after it, and after the fill (asked to
  // append: Yes): every file stays as it was.
  GridArea();
  ASSERT_TRUE(TapPanel(IDCANCEL));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  GridArea();
  PlaceCorner();
  ASSERT_TRUE(TapPanel(IDCANCEL));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  GridArea();
  PlaceCorner();
  std::string append;
  AnswerBox(u"Yes", &append);
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_NE(append.find("The file you selected already exists. Append?"), std::string::npos) << append;
  ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
  ASSERT_TRUE(TapPanel(IDCANCEL));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  record.afterCancels = Outputs(root);
  record.layersAfterCancels = Layers(*document);
  record.temporaryAfterCancels = TemporaryFilesLeft(root);

  // A third grid, appended: the ids go on after the highest.
  GridArea();
  PlaceCorner();
  AnswerBox(u"Yes");
  ASSERT_TRUE(TapPanel(kOkButton));
  ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
  record.secondPoints = static_cast<int>(SamplePointsOnScreen().size()) - record.pointsMade;
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  record.appended = OgrInfo(root + "/My Documents/field_GridPt.shp");
  record.appendedLines = OgrInfo(root + "/My Documents/field_GridLn.shp");
  record.appendedMif = OgrInfo(root + "/My Documents/field_Grid.mif");

  // A last grid over the files (No: overwrite): its ids start again at the first id.
  GridArea();
  PlaceCorner();
  AnswerBox(u"No");
  ASSERT_TRUE(TapPanel(kOkButton));
  ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
  record.overwritten = static_cast<int>(SamplePointsOnScreen().size());
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
}

class SampleGridDayTest : public MapDocTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(SampleGridDayTest, AGridIsPlacedFilledEditedWrittenCancelledAndAppendedByTaps) {
  StoreDevice();
  DayRecord record;
  const int status = RunProgram(root_, GetParam(), [&] { TheDay(root_, record); },
                                {"C\\Data", "\\My Documents\\field.vgp"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());

  // The cancelled grids changed nothing and left no temporary file; the map
  // shows the layers it showed before them.
  EXPECT_EQ(record.afterCancels, record.written);
  EXPECT_NE(record.layersWritten.find("field_GridPt.shp waypoints labels 1"), std::string::npos)
      << record.layersWritten;
  EXPECT_EQ(record.layersAfterCancels, record.layersWritten);
  EXPECT_FALSE(record.temporaryAfterCancels);
  EXPECT_FALSE(TemporaryFilesLeft(root_));

  // GDAL reads the points: the first grid's, renumbered from A01 without
  // the deleted one, then the appended grid's from the next id on.
  const std::string folder = root_ + "/My Documents/";
  const std::string& appended = record.appended;
  EXPECT_EQ(appended.find("ERROR"), std::string::npos) << appended;
  ASSERT_GT(record.pointsMade, 2);
  ASSERT_GT(record.secondPoints, 0);
  EXPECT_EQ(FeatureCount(appended), record.pointsMade + record.secondPoints) << appended;
  const auto expectIds = [](const std::string& info, int count) {
    const std::vector<std::string> ids = SampleIds(info);
    ASSERT_EQ(ids.size(), static_cast<size_t>(count)) << info;
    char expected[16];
    for (int i = 0; i < count; ++i) {
      std::snprintf(expected, sizeof expected, "A%02d", i + 1);
      EXPECT_EQ(ids[static_cast<size_t>(i)], expected) << i;
    }
  };
  expectIds(appended, record.pointsMade + record.secondPoints);
  // The appended lines and MapInfo pair hold the cell outlines of both grids
  // and nothing else: no path through the earlier points.
  for (const std::string* info : {&record.appendedLines, &record.appendedMif}) {
    EXPECT_EQ(info->find("ERROR"), std::string::npos) << *info;
    EXPECT_GT(FeatureCount(*info), 0) << *info;
    EXPECT_EQ(OpenLines(*info), std::vector<std::string>{}) << *info;
  }
  EXPECT_EQ(FeatureCount(record.appendedMif), FeatureCount(record.appendedLines));
  // Overwritten: the last grid's points alone, from the first id again.
  const std::string points = OgrInfo(folder + "field_GridPt.shp");
  EXPECT_EQ(points.find("ERROR"), std::string::npos) << points;
  ASSERT_GT(record.overwritten, 0);
  EXPECT_EQ(FeatureCount(points), record.overwritten) << points;
  expectIds(points, record.overwritten);
  // The cell lines, as polylines, and the MapInfo pair with the lines alone
  // (the sample points are left out of it).
  const std::string lines = OgrInfo(folder + "field_GridLn.shp");
  EXPECT_EQ(lines.find("ERROR"), std::string::npos) << lines;
  EXPECT_GT(FeatureCount(lines), 0) << lines;
  EXPECT_NE(lines.find("LINESTRING"), std::string::npos) << lines;
  const std::string mif = OgrInfo(folder + "field_Grid.mif");
  EXPECT_EQ(mif.find("ERROR"), std::string::npos) << mif;
  EXPECT_EQ(mif.find("Warning"), std::string::npos) << mif;
  EXPECT_GT(FeatureCount(mif), 0) << mif;
  EXPECT_EQ(mif.find("POINT"), std::string::npos) << mif;
  EXPECT_NE(mif.find("LINESTRING"), std::string::npos) << mif;
}

INSTANTIATE_TEST_SUITE_P(Screens, SampleGridDayTest, ::testing::Values("240x320", "800x480"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

// ---- a grid's save cut at each rename and unlink ----
//
// "GridSaveCut" stores a first grid (points, cell lines and a MapInfo pair),
// then appends a second one and is killed (kill -9) at one rename or unlink
// of the fill and the save in turn. After the next start the grid's files are
// wholly the first grid's or wholly the appended one's, and nothing of the
// save (its parts, its note, the temporary layer) stays in any folder.

void FirstGrid(swept_day::Walk&) {
  ASSERT_TRUE(GetMapDocument() && FindShownId("BUTTON", kCmdZoomIn)) << "the map page did not show\n" << Listing();
  GridArea(FortyMetreCellsWithLinesAndMapInfo);
  PlaceCorner();
  ASSERT_TRUE(TapPanel(kOkButton));
  ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
  ASSERT_TRUE(TapPanel(kOkButton));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
}

void AppendedGrid(swept_day::Walk& walk) {
  if (!GetMapDocument() || !FindShownId("BUTTON", kCmdZoomIn)) return;
  GridArea();
  PlaceCorner(10);
  AnswerBox(u"Yes");
  walk.ArmHere();
  if (!TapPanel(kOkButton) || State() != CSampleGridTool::kSamplesMade) return;
  TapPanel(kOkButton);
}

// The grid's files, each its stored self or each a new one; no file of the
// temporary layer anywhere.
std::vector<std::string> GridWholeOrAsBefore(const swept_day::Sweep& sweep, bool) {
  std::vector<std::string> missing;
  std::string earlier, made;
  for (const char* name : {"field_GridPt.shp", "field_GridPt.shx", "field_GridPt.dbf", "field_GridLn.shp",
                           "field_GridLn.shx", "field_GridLn.dbf", "field_Grid.mif", "field_Grid.mid"}) {
    const std::string path = std::string("My Documents/") + name;
    std::ifstream in(sweep.root() + "/" + path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (!in) missing.push_back(path + " is gone");
    else (bytes.str() == sweep.StoredBytes(path) ? earlier : made) += std::string(" ") + name;
  }
  if (!earlier.empty() && !made.empty())
    missing.push_back("the grid is part the earlier one (" + earlier + " ) and part the new one (" + made + " )");
  for (const auto& entry : fs::recursive_directory_iterator(sweep.root()))
    if (entry.path().filename().string().rfind("__tmplyr", 0) == 0)
      missing.push_back(entry.path().string() + " of the grid's temporary layer stays");
  return missing;
}

// A run killed on the map page leaves the settings it saved on its way (the
// warning beep and flash written off); the next start keeps them. The
// settings file may differ from the stored one in those two values alone.
bool WarningSettingsOnly(const std::string& path, const std::string& before, const std::string& now) {
  if (path != "Data/Registry.pmb") return false;
  const std::vector<std::string> was = sweep_checks::TextLines(before), is = sweep_checks::TextLines(now);
  if (was.size() != is.size()) return false;
  for (size_t i = 0; i < was.size(); ++i)
    if (was[i] != is[i] && was[i].find("\"WarnBeep\"") == std::string::npos &&
        was[i].find("\"WarnFlash\"") == std::string::npos)
      return false;
  return true;
}

// CI cuts one rename half-way through the fill and the save, and the last
// unlink; the script cuts every one.
std::vector<long> SaveCuts(swept_day::Kind kind, long calls) {
  if (kind == swept_day::Kind::kRename) return {std::max(1L, calls / 2)};
  return {std::max(1L, calls - 1)};
}

const bool kCutRegistered = swept_day::Register({
    .name = "GridSaveCut",
    .kinds = {swept_day::Kind::kRename, swept_day::Kind::kRemove},
    .screen = "480x640",
    .arguments = {"C\\Data", "\\My Documents\\field.vgp"},
    .peers = nullptr,
    .prepare = [](swept_day::Sweep&) { StoreDevice(); },
    .store = FirstGrid,
    .walk = AppendedGrid,
    .next = nullptr,
    .missing = GridWholeOrAsBefore,
    .readers = {},
    .expectedChange = WarningSettingsOnly,
    .bears = {},
    .cut = true,
    .shortForm = SaveCuts,
});

}  // namespace

namespace {

// ---- the guidance buttons beside the navigation indicator ----

// The navigation indicator (a window of its own over the map page) in the
// window list.
std::optional<platform::test::ShownItem> ShownIndicator() {
  for (const platform::test::ShownItem& item : platform::test::ShownWindows())
    if (item.text == "NavIndicator" && item.rect.right > item.rect.left) return item;
  return std::nullopt;
}
bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
std::string Text(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

class GuidanceBesideGridTest : public MapDocTest {};

// At 240x320 with straight A-B guidance started from the strip, a grid is
// saved and the Navigation Tool takes a sample point as its target: the
// navigation indicator at the map's lower left leaves the guidance buttons
// (Set A, Last Pass) whole beside it, on the map; closed, they go back to
// the corner.
TEST_F(GuidanceBesideGridTest, TheNavigationIndicatorLeavesTheGuidanceButtonsWhole) {
  StoreDevice();
  std::map<std::string, RECT> before, beside, after;
  std::string listing;
  const auto buttons = [] {
    std::map<std::string, RECT> rects;
    for (UINT id : {kGuidanceButton1Id, kGuidanceButton2Id})
      if (const std::optional<platform::test::ShownItem> b = FindShownId("BUTTON", id))
        rects[b->text] = b->rect;
    return rects;
  };
  const int status = RunProgram(
      root_, "240x320",
      [&] {
        OnDialog(IDD_START_GUIDANCE, [](DialogDriver&) {
          EXPECT_TRUE(ChooseInCombo(IDC_SWATH_PATTERN, u"Straight AB")) << Listing();
          EXPECT_TRUE(TypeInto(IDC_SWATH_WIDTH, u"20"));
          EXPECT_TRUE(TapText(u"Ok")) << Listing();
        });
        ASSERT_TRUE(TapControl(u"Start Guidance")) << Listing();
        for (int tick = 0; tick < 30 && buttons().size() < 2; ++tick) {
          platform::test::AdvanceClock(100);
          Settle();
        }
        ASSERT_EQ(buttons().size(), 2u) << Listing();
        // The grid placed clear of the buttons, filled and saved.
        GridArea(FortyMetreCellsWithLinesAndMapInfo);
        DragScreen(Ground(120, 100), Ground(190, 100));
        ASSERT_EQ(State(), CSampleGridTool::kLatticeBuilt);
        ASSERT_TRUE(TapPanel(kOkButton));
        ASSERT_EQ(State(), CSampleGridTool::kSamplesMade);
        ASSERT_TRUE(TapPanel(kOkButton));
        ASSERT_EQ(GetSampleGridTool(), nullptr);
        before = buttons();
        // The Navigation Tool, and a sample point tapped as its target.
        ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 9)) << Listing();
        TapScreen(Ground(160, 100));
        const std::optional<platform::test::ShownItem> indicator = ShownIndicator();
        ASSERT_TRUE(indicator) << Listing();
        beside = buttons();
        beside["indicator"] = indicator->rect;
        listing = Listing();
        // Back to the pointer tool: the indicator goes.
        ASSERT_TRUE(ChooseCommandFromMenu([] { return TapShownId("BUTTON", kCmdToolButton); }, 2)) << Listing();
        EXPECT_FALSE(ShownIndicator()) << Listing();
        after = buttons();
      },
      {"C\\Data", "\\My Documents\\field.vgp"});
  EXPECT_EQ(status, 0);
  ASSERT_EQ(before.size(), 2u) << listing;
  ASSERT_EQ(beside.size(), 3u) << listing;
  const RECT indicator = beside["indicator"];
  const RECT map{0, 26, 240, 289};  // the map page between the menu bar and the log bar
  for (const char* name : {"Set A", "Last Pass"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(beside.count(name)) << listing;
    const RECT button = beside[name];
    EXPECT_FALSE(Overlap(button, indicator)) << "the button " << Text(button) << " under the indicator "
                                             << Text(indicator) << "\n" << listing;
    EXPECT_TRUE(button.left >= map.left && button.right <= map.right && button.top >= map.top &&
                button.bottom <= map.bottom)
        << Text(button);
    EXPECT_EQ(button.top, before[name].top);  // at the height it had
    EXPECT_EQ(Text(after[name]), Text(before[name]));  // and back in the corner after
  }
}

}  // namespace
