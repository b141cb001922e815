/*
 * Tests the layer's export and its Legend Setup command on a small log layer with a real attribute
 * table. The export dialogs, the MapInfo writer and the text log writer are fakes that append to
 * one call list, so a test checks both which ran and in what order. The shapefiles are really
 * written under the test's device folder and checked by their presence or by reading them back.
 * The legend tests drive the real dialogs through scripts.
 */
#include <gtest/gtest.h>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/dialogs/legend_dialogs.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "positioning/coords/map_projection.h"
#include "testing/touch_driving.h"

namespace {

// Goes through the current projection, so test positions are given in degrees while the objects
// get map units.
MapPoint LL(double lat, double lon) {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(lat, lon, p);
  return p;
}

// A log layer with two points and a path; the exchange subsystem's dialogs
// and writers are fakes that record their calls.
class LayerExportTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\run");
    // The fakes capture this fixture, so the services are registered here before being replaced,
    // and TearDown restores them ahead of the base class's own clean-up.
    hooks_.Keep({PM_HOOK(LayerFileServices), PM_HOOK(LayerExportServices)});
    LayerFileServices io;
    io.saveAsGpl = [this](CLayer&, CWnd*) { return calls.push_back("gpl"), true; };
    SetLayerFileServices(io);
    LayerExportServices exports;
    exports.runExportFileDialog = [this](CWnd*, CLayer&, LayerExportChoices& c) {
      calls.push_back("file-dialog");
      // Copied before edit runs: seen holds what Export offered, not what the user left.
      seen = c;
      if (edit) edit(c);
      return answer;
    };
    exports.runExportFormatDialog = [this](CWnd*, CLayer&, LayerExportChoices& c) {
      calls.push_back("format-dialog");
      seen = c;
      return answer;
    };
    exports.writeMif = [this](const CString& base, CLayer&) { return calls.push_back("mif " + platform::ToUtf8(base.view())), true; };
    SetLayerExportServices(exports);
    layer.SetFilePath(u"\\run\\log.vgp");
    // Without a settings file the option reads give defaults.
    layer.SetKeepsSettings(false);
  }
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  // Builds the table first, then objects whose record ids point at its rows, counted from 1. Row 1
  // is a blank crop with yield 0 and belongs to no object; the points take rows 2 and 3 (wheat 10,
  // oats 20) and the path row 4 (rye 30).
  void AddObjects() {
    CDbfFile table;
    table.SetPath(layer.GetAttributeFileName());
    table.AddField(DBF_CHARACTER, 12, u"Crop");
    table.AddField(DBF_NUMERIC, 10, u"Yield");
    ASSERT_TRUE(table.Create());
    const char16_t* crops[] = {u"", u"wheat", u"oats", u"rye"};
    for (int i = 0; i < 4; ++i) {
      table.BlankRecord();
      table.PutText(1, crops[i]);
      table.PutNumber(2, 10.0 * i);
      table.AppendRecord();
    }
    table.Close();
    for (int i = 0; i < 2; ++i) layer.CreateObject(kObjectPoint, i + 2, true)->AddPoint(i + 2, LL(45.0 + 0.01 * i, -93.0));
    CMapObject* path = layer.CreateObject(kObjectPath, 4, true);
    for (MapPoint p : {LL(45.0, -93.1), LL(45.05, -93.05)}) path->AddPoint(4, p);
  }

  CLayer layer{nullptr, kLayerLog};
  std::vector<std::string> calls;
  LayerExportChoices seen;
  // What both fake dialogs return: true for OK, false for Cancel.
  bool answer = true;
  std::function<void(LayerExportChoices&)> edit;
};

TEST_F(LayerExportTest, ExportTypeDecidesWithoutAsking) {
  AddObjects();
  Settings().m_userPrefs.m_AskExport = 0;
  // No shapefile bit, so the masks are cleared and the format dialog is not run.
  Settings().m_userPrefs.m_ExportType = kExportTypeMif | kExportTypeTextLog;
  EXPECT_TRUE(layer.Export(nullptr, false));
  EXPECT_EQ(calls, (std::vector<std::string>{"mif \\run\\log", "gpl"}));
  EXPECT_FALSE(FileExists(u"\\run\\log_pts.shp"));

  // Shapefiles only: the format dialog once, then the sets; cancelled: none.
  calls.clear();
  Settings().m_userPrefs.m_ExportType = kExportTypeShapefiles;
  // Cancelling the format dialog ends the export before any writer runs.
  answer = false;
  EXPECT_FALSE(layer.Export(nullptr, false));
  EXPECT_EQ(calls, (std::vector<std::string>{"format-dialog"}));
  EXPECT_EQ(seen.points, kExportPointsMask);
  EXPECT_EQ(seen.lines, kExportLinesMask);
  EXPECT_EQ(seen.polygons, 0);
  EXPECT_FALSE(FileExists(u"\\run\\log_pts.shp"));
  calls.clear();
  answer = true;
  EXPECT_TRUE(layer.Export(nullptr, false));
  EXPECT_EQ(calls, (std::vector<std::string>{"format-dialog"}));

  // The exported sets open in ogrinfo with their attributes.
  std::string out;
  // An outside reader checks the files, so the test needs the ogrinfo tool on the machine. The
  // points are listed in full for their attributes, the lines in summary for their geometry type.
  ASSERT_EQ(testing_env::RunCommand("ogrinfo -ro -al '" + root_ + "/run/log_pts.shp' && ogrinfo -ro -al -so '" + root_ +
                                        "/run/log_arc.shp'",
                                    &out),
            0)
      << out;
  EXPECT_NE(out.find("Feature Count: 2"), std::string::npos) << out;
  EXPECT_NE(out.find("Crop (String) = wheat"), std::string::npos) << out;
  EXPECT_NE(out.find("Crop (String) = oats"), std::string::npos) << out;
  EXPECT_NE(out.find("Geometry: Line String"), std::string::npos) << out;
}

TEST_F(LayerExportTest, AskingRunsTheExportFileDialogOnTheMasks) {
  AddObjects();
  Settings().m_userPrefs.m_AskExport = 0;
  // Plays a user who unticks lines and MapInfo; the text log and the points stay chosen and must
  // still be written.
  edit = [](LayerExportChoices& c) {
    c.lines = 0;
    c.mif = false;
  };
  // The setting says not to ask, so it is the argument that brings up the dialog.
  EXPECT_TRUE(layer.Export(nullptr, true));  // always ask
  EXPECT_EQ(calls, (std::vector<std::string>{"file-dialog", "gpl"}));
  EXPECT_TRUE(seen.mif && seen.textLog);
  EXPECT_EQ(seen.genericText, kExportPointsMask);
  EXPECT_EQ(seen.folder, CString(u"\\run"));
  EXPECT_TRUE(FileExists(u"\\run\\log_pts.shp"));
  EXPECT_FALSE(FileExists(u"\\run\\log_arc.shp"));
  calls.clear();
  // Any value other than 0 asks, here without alwaysAsk.
  Settings().m_userPrefs.m_AskExport = 2;
  answer = false;
  EXPECT_FALSE(layer.Export(nullptr, false));
  EXPECT_EQ(calls, (std::vector<std::string>{"file-dialog"}));
}

TEST_F(LayerExportTest, MarkedVerticesGoToTheMarkersFile) {
  AddObjects();
  // The wider mask needs both a marker name and an object with marked vertices, so the test sets
  // the two.
  layer.SetMarkerName(0, u"Rock");
  for (CMapObject* object : layer.GetObjects())
    if (object->GetType() == kObjectPath) object->hasMarkers = true;
  Settings().m_userPrefs.m_AskExport = 0;
  Settings().m_userPrefs.m_ExportType = kExportTypeShapefiles;
  EXPECT_TRUE(layer.Export(nullptr, false));
  EXPECT_EQ(seen.points, kExportPointsMarkersMask);
  // The two real points go into this file as well, which is why no separate points file appears.
  EXPECT_TRUE(FileExists(u"\\run\\log_mrks.shp"));
  EXPECT_FALSE(FileExists(u"\\run\\log_pts.shp"));
}

// All three types are allowed, yet zero object counts leave nothing to write. As no dialog was
// shown, Export gives no message and returns true.
TEST_F(LayerExportTest, AnEmptyLayerWritesNothing) {
  Settings().m_userPrefs.m_AskExport = 0;
  Settings().m_userPrefs.m_ExportType = kExportTypeShapefiles | kExportTypeMif | kExportTypeTextLog;
  EXPECT_TRUE(layer.Export(nullptr, false));
  EXPECT_TRUE(calls.empty());
}

// Legend Setup from the layer: a new column rereads every legend value; the
// same column with new classes recolours from the values held.
TEST_F(LayerExportTest, LegendSetupRereadsOnlyWhenTheColumnChanges) {
  AddObjects();
  layer.SetLoaded(true);
  // Scripted ahead of the call, because EditLegendSetup does not return until the modal dialog has
  // closed.
  platform::test::ScriptDialog(IDD_LEGEND_SETUP, [](platform::test::DialogDriver& d) {
    EXPECT_TRUE(touch_day::ChooseEntry(d.Control(IDC_LEGEND_COLUMN), u"Yield")) << touch_day::Listing();
    d.Press(kCeOkCommand);
  });
  EXPECT_TRUE(layer.EditLegendSetup(nullptr));
  // Yield is the table's second field and columns count from 1.
  EXPECT_EQ(layer.GetLegendColumn(), 2);
  std::vector<double> values;
  for (CMapObject* object : layer.GetObjects()) values.push_back(object->legendValues[0]);
  EXPECT_EQ(values, (std::vector<double>{10.0, 20.0, 30.0}));

  // Values changed behind the layer's back are not reread when only the
  // classes change (the colours dialog stores its classes on OK).
  for (CMapObject* object : layer.GetObjects()) object->legendValues[0] = 12.0;
  platform::test::ScriptDialog(IDD_LEGEND_SETUP, [](platform::test::DialogDriver& d) {
    // The inner dialog's script is set before the button that opens it is pressed.
    platform::test::ScriptDialog(IDD_LEGEND_COLORS, [](platform::test::DialogDriver& c) { c.Press(kCeOkCommand); });
    d.Press(IDC_LEGEND_SETUP_COLORS);
    d.Press(kCeOkCommand);
  });
  EXPECT_TRUE(layer.EditLegendSetup(nullptr));
  EXPECT_EQ(layer.GetLegend().GetKind(), kLegendFixed);
  for (CMapObject* object : layer.GetObjects()) {
    EXPECT_EQ(object->legendValues[0], 12.0);
    // The colour must follow from the held 12, which shows that the new classes were applied
    // without the table.
    EXPECT_EQ(object->GetColor(), layer.GetLegend().GetColour(12.0));
  }
}

}  // namespace
