/*
 * Drives the sampling grid from outside, by bus messages and button commands, and checks the
 * layer, the message boxes, the written files and the job registrations. Fill takes a grid through
 * its first two states: the boundaries go out on the bus, a tap places the corner, and OK fills
 * the temporary layer. From there a test presses OK again to write the outputs, or Cancel to drop
 * them. Both delete the tool, so whatever a test needs from the tool or its layer has to be read
 * before that command. The fixture owns the document and puts the replaced hooks back after each
 * test.
 */
#include "exchange/grid/sample_grid_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <string>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/accessors.h"
#include "foundation/text/file_utils.h"
#include "foundation/ui/keyboard_typing.h"
#include "foundation/ui/toolkit_layout.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "exchange/exchange_test_env.h"
#include "exchange/grid/sample_grid_sheet.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"

namespace {

using exchange_test::LL;
using exchange_test::Host;

// Keeps what the tool sends out over the bus, so tests can check the tool choice and the zoom
// without a map page. It returns false for every message, as it handles none itself.
class Recorder : public CMessageBusListener {
 public:
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusCommand && code == BusCmdSelectTool) tools.push_back(static_cast<int>(data));
    // The rectangle is copied, since the pointer in data belongs to the sender and need not
    // outlive the call.
    if (message == BusSampleGrid && code == 1 && data) zoomed = *reinterpret_cast<const RECT*>(data);
    return false;
  }
  std::vector<int> tools;
  RECT zoomed{0, 0, 0, 0};
};

// Gives each test a fresh document, an open job with the base \Jobs\North, and a grid of 100 foot
// cells.
class SampleGridToolTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    // Must come before the install calls and SetSampleGridJobHooks below, as it is the earlier
    // contents of these slots that TearDown has to put back.
    hooks_.Keep({PM_HOOK(SampleGridJobHooks), PM_HOOK(DocumentServices),
                 PM_HOOK(ShapefileDialogs), PM_HOOK(LayerFileServices), ObjectKindSlot(kObjectField)});
    InstallShapefileServices();
    InstallSampleGrid();
    SampleGridJobHooks job;
    // jobOpen is read at each call and not when the hook is installed, so a test can close the job
    // at any point before it starts a grid.
    job.jobBaseName = [this] { return jobOpen ? CString(u"\\Jobs\\North") : CString(); };
    // The prefix records which hook was called: "3 " for the layer list, "2 " for the sample
    // layer. One vector thus shows the files, their roles and the order of the calls.
    job.addLayerFile = [this](const CString& f) { jobFiles.push_back(u"3 " + f); };
    job.setSampleLayerFile = [this](const CString& f) { jobFiles.push_back(u"2 " + f); };
    SetSampleGridJobHooks(job);
    testing_env::MakeDeviceFolder(u"\\Jobs");
    doc = new CMapDocument(nullptr);
    // Kept just before the new document goes in, so that Restore brings back the one before it.
    documentHook_.Keep(PM_HOOK(MapDocument));
    SetMapDocument(doc);
    Settings().m_sampleGrid.m_GridSizeX = 100;  // feet
    // No test here scripts the settings sheet; the grids take their values straight from these
    // settings.
    Settings().m_sampleGrid.m_AutoSettings = true;
  }
  void TearDown() override {
    // The order matters: the tool works on the document, so it ends while the document is still
    // current. The slot is then restored before the delete, so it never points at a deleted
    // document.
    if (GetSampleGridTool()) EndSampleGridTool();
    documentHook_.Restore();
    delete doc;
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  // A field of about 700 x 450 feet; a second one further east.
  std::unique_ptr<CAreaObject> Field(double east = 0.0) {
    // The ring repeats its first corner at the end. At 45 degrees north, 0.0027 degrees of
    // longitude is about 213 m or 700 feet, and 0.00123 degrees of latitude about 137 m or 450
    // feet. With an offset of 0.004 the second field starts 0.0013 degrees, some 340 feet, past
    // the first one's east edge, so the two never overlap.
    auto field = mapdoc_test::Make<CAreaObject>({LL(45.0, -93.0 + east), LL(45.0, -92.9973 + east),
                                           LL(44.99877, -92.9973 + east), LL(44.99877, -93.0 + east),
                                           LL(45.0, -93.0 + east)});
    field->Close();
    return field;
  }
  // Starts a grid over the boundaries (bus 19 code 4), places its corner with
  // a tap and fills the layer (OK).
  CSampleGridTool* Fill(std::vector<CMapObject*> boundaries) {
    // The tool is made inside this call, so it can be fetched right after it. It is null when the
    // start was refused, which is why callers assert on the result before they use it.
    CMessageBus::Send(BusFieldBoundary, kFieldBoundaryGridArea, &boundaries);
    CSampleGridTool* tool = GetSampleGridTool();
    if (!tool) return nullptr;
    // Two equal points stand for a tap without a drag, so the corner is set and no direction is
    // given.
    const MapPoint corner[2] = {LL(44.9995, -92.9995), LL(44.9995, -92.9995)};
    CMessageBus::Send(BusMapTool, kGridCornerPlaced, corner);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(tool->GetState(), CSampleGridTool::kLatticeBuilt);
    tool->OnToolCommand(IDOK);
    EXPECT_EQ(tool->GetState(), CSampleGridTool::kSamplesMade);
    return tool;
  }
  // Sample ids of the layer's points with their positions, in object order.
  static std::vector<std::pair<CString, MapPoint>> Samples(CLayer& layer) {
    std::vector<std::pair<CString, MapPoint>> out;
    // Opened anew at each call, so the ids come from the table as it stands after a fill, delete
    // or renumbering and not from an earlier reading.
    CDbfFile table(layer.GetAttributeFileName());
    for (auto* n = layer.GetObjects().GetHead(); n; n = n->next) {
      CMapObject* o = n->value;
      // The layer can also hold cell outlines, which are no sample points.
      if (o->GetType() != kObjectWaypoint) continue;
      CString id;
      // The id is not in the object: recordId leads to its row, and column 1 of that row holds the
      // __SAMPLEID text.
      table.GoToRecord(static_cast<DWORD>(o->recordId));
      table.GetString(1, id);
      o->FirstVertex(false);
      out.emplace_back(id, o->CurrentVertex()->GetPosition());
    }
    return out;
  }

  CMapDocument* doc = nullptr;
  HookScope hooks_;
  HookScope documentHook_;
  bool jobOpen = true;
  std::vector<CString> jobFiles;
  Recorder bus;
};

TEST_F(SampleGridToolTest, DefaultGridWritesThePointsAndRegistersThem) {
  auto field = Field();
  CSampleGridTool* tool = Fill({field.get()});
  ASSERT_NE(tool, nullptr);
  EXPECT_EQ(tool->GetPointsName(), CString(u"\\Jobs\\North_GridPt.shp"));
  EXPECT_EQ(bus.tools.back(), kWaypointEditTool);
  // The recorder starts with an all-zero rectangle, so a right edge other than 0 shows that a zoom
  // was sent.
  EXPECT_NE(bus.zoomed.right, 0);
  // The serpentine: ids run along one row and back along the next; every
  // point lies in the field.
  CLayer* layer = doc->GetWaypointLayer();
  ASSERT_EQ(layer, tool->GetLayer());
  auto samples = Samples(*layer);
  ASSERT_GE(samples.size(), 12u);
  EXPECT_EQ(samples.front().first, CString(u"1"));
  std::map<std::int32_t, std::vector<std::pair<int, std::int32_t>>> rows;  // y -> (id, x)
  for (auto& [id, p] : samples) {
    EXPECT_TRUE(field->Contains(p, false, false));
    // Grouping by Y works only because points of one row share exactly the same Y value. The ids
    // become numbers here, so that 10 sorts after 9.
    rows[p.Y].emplace_back(std::stoi(platform::ToUtf8(id.view())), p.X);
  }
  ASSERT_GE(rows.size(), 2u);
  std::vector<std::vector<std::pair<int, std::int32_t>>> ordered;
  for (auto& [y, points] : rows) {
    std::sort(points.begin(), points.end());
    ordered.push_back(points);
  }
  std::sort(ordered.begin(), ordered.end());  // by each row's first id
  // The lattice starts before the field, so its first row may keep nothing:
  // the direction alternates from whichever row comes first.
  int expectedId = 1;
  // With two or more points the first row gives its own direction, from its two lowest ids. A
  // single point shows none and is counted as running east.
  bool east = ordered[0].size() < 2 || ordered[0][1].second > ordered[0][0].second;
  for (const auto& points : ordered) {
    // Each row must start where the last one stopped: if the first holds ids 1 to 7, expectedId
    // becomes 8 and the next row has to begin there, running the other way.
    EXPECT_EQ(points.front().first, expectedId);
    for (size_t i = 1; i < points.size(); ++i) EXPECT_EQ(points[i].second > points[i - 1].second, east) << i;
    expectedId += static_cast<int>(points.size());
    east = !east;
  }

  tool->OnToolCommand(IDOK);  // writes the outputs and ends the tool
  EXPECT_EQ(GetSampleGridTool(), nullptr);
  for (const char16_t* ext : {u".shp", u".shx", u".dbf", u".gpe"})
    EXPECT_TRUE(FileExists((CString(u"\\Jobs\\North_GridPt") + ext).GetString())) << CString(ext);
  // The default export mode asks for points only, so no line file may appear, and the temporary
  // layer's files must be gone as well.
  EXPECT_FALSE(FileExists(u"\\Jobs\\North_GridLn.shp"));
  EXPECT_FALSE(FileExists(u"\\__tmplyr.vdt"));
  EXPECT_FALSE(FileExists(u"\\__tmplyr.gpe"));
  CLayer* opened = doc->FindLayerByPath(u"\\Jobs\\North_GridPt.shp");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->IsWaypointLayer());
  EXPECT_EQ(opened->GetLabelColumns()[0], 1);
  EXPECT_EQ(opened->CountObjects(kObjectWaypoint), static_cast<int>(samples.size()));
  // The points file is registered once, as the job's sample layer, and is not added to the layer
  // list too.
  EXPECT_EQ(jobFiles, std::vector<CString>{u"2 \\Jobs\\North_GridPt.shp"});

  std::string out;
  // Outside readers judge the file, so an error shared by the program's own writer and reader
  // would still show. The echo prints the exit status of shpdump, which is looked for below as
  // "shpdump-rc 0".
  testing_env::RunCommand("ogrinfo -ro -al -so '" + Host(u"\\Jobs\\North_GridPt.shp") + "' 2>&1; shpdump -validate '" +
                              Host(u"\\Jobs\\North_GridPt.shp") + "' >/dev/null 2>&1; echo shpdump-rc $?",
                          &out);
  EXPECT_NE(out.find("Feature Count: " + std::to_string(samples.size())), std::string::npos) << out;
  EXPECT_NE(out.find("__SAMPLEID: String (40.0)"), std::string::npos) << out;
  EXPECT_NE(out.find("shpdump-rc 0"), std::string::npos) << out;
}

TEST_F(SampleGridToolTest, OutlinesAsShapefilesAndMapInfo) {
  Settings().m_sampleGrid.m_ExportMode = kGridShapefile | kGridMapInfo | kGridPolygons | kGridLines | kGridPoints;
  auto first = Field(), second = Field(0.004);
  CSampleGridTool* tool = Fill({first.get(), second.get()});
  ASSERT_NE(tool, nullptr);
  CLayer* layer = tool->GetLayer();
  // Counted now, because the OK further down deletes the tool and the temporary layer is closed
  // with it.
  const int points = layer->CountObjects(kObjectWaypoint);
  int outlines = 0;
  for (auto* n = layer->GetObjects().GetHead(); n; n = n->next)
    if (n->value->GetType() == kObjectBoundary) {
      ++outlines;
      EXPECT_FALSE(n->value->visible);
    }
  ASSERT_GT(outlines, points);  // cells at the edge keep outlines without points
  // The second field continues the first's numbering.
  auto samples = Samples(*layer);
  std::vector<int> ids;
  for (auto& s : samples) ids.push_back(std::stoi(platform::ToUtf8(s.first.view())));
  std::sort(ids.begin(), ids.end());
  // Sorted ids that match 1, 2, 3 and so on without a break rule out both a gap and a duplicate
  // between the two fields.
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], static_cast<int>(i) + 1);

  tool->OnToolCommand(IDOK);
  std::string out;
  std::string script;
  for (const char16_t* name : {u"\\Jobs\\North_GridPy.shp", u"\\Jobs\\North_GridLn.shp", u"\\Jobs\\North_Grid.mif"})
    script += "ogrinfo -ro -al -so '" + Host(name) + "' 2>&1;";
  for (const char16_t* name : {u"\\Jobs\\North_GridPy.shp", u"\\Jobs\\North_GridLn.shp"})
    script += "shpdump -validate '" + Host(name) + "' >/dev/null 2>&1; echo shpdump-rc $?;";
  testing_env::RunCommand("bash -c \"" + std::regex_replace(script, std::regex("\""), "\\\"") + "\"", &out);
  const std::string count = "Feature Count: " + std::to_string(outlines);
  size_t at = out.find(count);
  ASSERT_NE(at, std::string::npos) << out;
  // The search goes on behind the first match, so the count has to appear twice, for the polygon
  // file and for the line file. With 70 outlines that is 70 twice, and 140 for the MapInfo pair
  // checked next.
  EXPECT_NE(out.find(count, at + 1), std::string::npos) << out;
  // Every outline twice in the MapInfo pair: a region and a polyline.
  EXPECT_NE(out.find("Feature Count: " + std::to_string(2 * outlines)), std::string::npos) << out;
  EXPECT_NE(out.find("__SAMPLEID: String (40.0)"), std::string::npos) << out;
  EXPECT_EQ(out.find("shpdump-rc 1"), std::string::npos) << out;
  EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
  // Checks the number of registrations alone, not which files they name or which hook took them.
  EXPECT_EQ(jobFiles.size(), 3u);
}

TEST_F(SampleGridToolTest, AppendingContinuesAfterTheHighestId) {
  const struct {
    std::vector<const char16_t*> existing;
    const char16_t* firstNew;
  } cases[] = {
      {{u"9", u"10"}, u"11"},  // natural order: 10 is above 9
      {{u"", u""}, u"A1"},     // no readable id: the first id
  };
  for (const auto& c : cases) {
    // Only the second case may use this start id. In the first one the ids already on file must
    // win over it.
    Settings().m_sampleGrid.m_StartID = u"A1";
    {
      // The block ends the old layer, its table and the writer before the grid starts, leaving
      // just the shapefile on disk under the name the grid will choose for its points.
      CWaypointLayer old(nullptr);
      old.SetFilePath(u"\\Jobs\\old.vgp");
      CDbfFile table;
      table.SetPath(old.GetAttributeFileName());
      table.AddField(DBF_CHARACTER, 40, u"__SAMPLEID");
      ASSERT_TRUE(table.Create());
      int record = 0;
      for (const char16_t* id : c.existing) {
        table.PutText(1, id);
        // The record number ties the point to its id row and also spaces the points 0.001 degrees
        // apart. At latitude 45.1 they lie well north of the field, so they cannot be mistaken for
        // new samples.
        record = table.AppendRecord();
        CMapObject* p = old.CreateObject(kObjectWaypoint, record, true);
        p->AddPoint(record, LL(45.1, -93.0 + 0.001 * record));
      }
      table.Close();
      CShapeFile writer(nullptr);
      ASSERT_TRUE(writer.WritePoints(u"\\Jobs\\North_GridPt.shp", old, kObjectWaypoint, 0));
    }
    // Set before Fill, since the Append question comes up while Fill is running.
    platform::test::AnswerMessageBox(IDYES);
    auto field = Field();
    CSampleGridTool* tool = Fill({field.get()});
    ASSERT_NE(tool, nullptr);
    ASSERT_FALSE(Boxes().empty());
    EXPECT_NE(Boxes().back().text.Find(u"Append?"), -1);
    auto samples = Samples(*tool->GetLayer());
    ASSERT_GT(samples.size(), 2u);
    EXPECT_EQ(samples[0].first, CString(c.existing[0]));  // the old points come first
    // Both cases have two old points, so index 2 is the first new one. Compared as plain text, "9"
    // would rank above "10" and the numbering would go on with a second 10.
    EXPECT_EQ(samples[2].first, CString(c.firstNew)) << CString(c.firstNew);
    // Ends the tool so that the next pass can write the same points file again with no grid at
    // work.
    tool->OnToolCommand(IDCANCEL);
    EXPECT_EQ(GetSampleGridTool(), nullptr);
  }
}

TEST_F(SampleGridToolTest, DeleteAndRenumberPoints) {
  for (bool autoRenumber : {true, false}) {
    Settings().m_logging.m_AutoRenumber = autoRenumber;
    auto field = Field();
    CSampleGridTool* tool = Fill({field.get()});
    ASSERT_NE(tool, nullptr);
    CLayer* layer = tool->GetLayer();
    // Nothing selected: the message, nothing changes.
    const int before = layer->CountObjects(kObjectWaypoint);
    tool->OnToolCommand(kGridCmdDelete);
    EXPECT_EQ(Boxes().back().text, CString(u"Please select one or more points to delete."));
    EXPECT_EQ(layer->CountObjects(kObjectWaypoint), before);
    auto samples = Samples(*layer);
    for (auto* n = layer->GetObjects().GetHead(); n; n = n->next) {
      CMapObject* o = n->value;
      if (o->GetType() != kObjectWaypoint) continue;
      CDbfFile table(layer->GetAttributeFileName());
      CString id;
      table.GoToRecord(static_cast<DWORD>(o->recordId));
      table.GetString(1, id);
      // The ids are picked with a gap between them, so that the two renumbering modes give
      // different results below.
      if (id == u"2" || id == u"4") layer->Select(o);
    }
    tool->OnToolCommand(kGridCmdDelete);
    samples = Samples(*layer);
    ASSERT_EQ(samples.size(), static_cast<size_t>(before - 2));
    // Deleting 2 and 4 leaves 1, 3 and 5 in front. Automatic renumbering closes the gaps to 1, 2,
    // 3; without it the remaining points keep their ids.
    const std::vector<const char16_t*> expected =
        autoRenumber ? std::vector<const char16_t*>{u"1", u"2", u"3"} : std::vector<const char16_t*>{u"1", u"3", u"5"};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(samples[i].first, CString(expected[i]));

    // Renum from A01.
    bool asked = false;
    // The script has to be in place before the Renum command, which runs the dialog inside its
    // call. The flag proves that the dialog did open.
    platform::test::ScriptDialog(IDD_FIRST_SAMPLE_ID, [&asked](platform::test::DialogDriver& d) {
      asked = true;
      keyboard_typing::TapAndType(d.Control(101), u"A01");
      platform::test::AdvanceClock(keyboard_typing::kKeyPaceMs);
      d.Tap(static_cast<int>(kCeOkCommand));
    });
    tool->OnToolCommand(kGridCmdRenumber);
    EXPECT_TRUE(asked);
    samples = Samples(*layer);
    EXPECT_EQ(samples[0].first, CString(u"A01"));
    EXPECT_EQ(samples[1].first, CString(u"A02"));
    // The number keeps its two digits while it counts, so the tenth point is A10 and not A010.
    EXPECT_EQ(samples[9].first, CString(u"A10"));
    tool->OnToolCommand(IDCANCEL);  // writes nothing; the temporary table goes
    EXPECT_FALSE(FileExists(u"\\Jobs\\North_GridPt.shp"));
    EXPECT_FALSE(FileExists(u"\\__tmplyr.vdt"));
    // The next pass expects ids that count from 1 again.
    Settings().m_sampleGrid.m_StartID = u"1";
  }
}

TEST_F(SampleGridToolTest, SizeQuestionAndRefusedSizes) {
  auto field = Field();
  CQuantity area;
  field->GetArea(area, false);
  const double squareFeet = area.ConvertTo(unit_ids::kSquareFoot).GetValue();
  Settings().m_sampleGrid.m_AutoSettings = true;
  const struct {
    double cells;
    // The two cases sit on either side of the limit, each half a cell off a whole number, so small
    // rounding errors in the size cannot tip a case over.
    bool asks;
  } cases[] = {{1000.5, false}, {1001.5, true}};
  for (const auto& c : cases) {
    // Turns a wanted cell count into a cell side. For a field of 315,000 square feet, 1001.5 cells
    // give about 314.5 square feet each, a side of about 17.7 feet.
    Settings().m_sampleGrid.m_GridSizeX = std::sqrt(squareFeet / c.cells);
    const size_t boxes = Boxes().size();
    platform::test::AnswerMessageBox(IDNO);
    std::vector<CMapObject*> boundaries{field.get()};
    CMessageBus::Send(BusFieldBoundary, kFieldBoundaryGridArea, &boundaries);
    // Boxes keeps earlier messages too, so the count taken before the start marks the first new
    // one. The size test comes first, as that index does not exist when no box was shown.
    const bool asked = Boxes().size() > boxes && Boxes()[boxes].text.Find(u"grid cells") >= 0;
    EXPECT_EQ(asked, c.asks) << c.cells;
    if (c.asks) {
      // The text gives the count without its fraction: 1001.5 is shown as 1001.
      EXPECT_NE(Boxes()[boxes].text.Find(u"around 1001 grid cells"), -1);
      EXPECT_EQ(GetSampleGridTool(), nullptr) << "declining closes the tool";
    } else {
      ASSERT_NE(GetSampleGridTool(), nullptr) << (Boxes().empty() ? CString() : Boxes().back().text);
      EndSampleGridTool();
    }
  }
  // A size of 0 is refused before anything is built.
  Settings().m_sampleGrid.m_GridSizeX = 0;
  std::vector<CMapObject*> boundaries{field.get()};
  CMessageBus::Send(BusFieldBoundary, kFieldBoundaryGridArea, &boundaries);
  EXPECT_EQ(Boxes().back().text, CString(u"Please enter a valid size."));
  EXPECT_EQ(GetSampleGridTool(), nullptr);
}

}  // namespace
