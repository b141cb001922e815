// Every dialog of the map view (layers, field layers and the display
// settings of background, boundaries, paths, grid, position marker and
// points), opened at each screen size the program takes: nothing lies
// outside its dialog or the screen, no two controls overlap, nothing that
// takes a tap is covered and no label is cut.
#include <gtest/gtest.h>

#include "mapdoc/batch/batch_commands.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapview/dialogs/background_layers_dlg.h"
#include "mapview/dialogs/display_dialogs.h"
#include "testing/layout_check.h"

namespace {

class MapViewLayoutTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(BatchServices), PM_HOOK(DocumentServices)});
    BatchServices batch;
    batch.promptLayerFile = [](CWnd*, int, CString&) { return false; };
    SetBatchServices(batch);
  }
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
};

TEST_F(MapViewLayoutTest, EveryDialogFitsEveryScreen) {
  CMapDocument doc(nullptr);
  auto* soil = new CLayer(nullptr, kLayerReadOnly);
  soil->SetFilePath(u"\\Maps\\soil.shp");
  soil->m_shapeKind = 1;
  doc.AddLayer(soil, false);
  std::vector<CString> names;
  const std::vector<testing_env::LayoutCase> cases = {
      {"background_layers", IDD_BACKGROUND_LAYERS, [&] { CBackgroundLayersDialog(nullptr, doc).DoModal(); }},
      {"field_layers", IDD_FIELD_LAYERS, [&] { CFieldLayersDlg(nullptr, 42, names).DoModal(); }},
      {"background_display", IDD_BACKGROUND_DISPLAY, [] { CBackgroundDisplayDialog(nullptr).DoModal(); }},
      {"boundary_display", IDD_BOUNDARY_DISPLAY, [] { CBoundaryDisplayDialog(nullptr).DoModal(); }},
      {"path_display", IDD_PATH_DISPLAY, [] { CPathDisplayDialog(nullptr).DoModal(); }},
      {"grid_display", IDD_GRID_DISPLAY, [] { CGridDisplayDialog(nullptr).DoModal(); }},
      {"position_marker", IDD_POSITION_MARKER, [] { CPositionMarkerDialog(nullptr).DoModal(); }},
      {"point_display", IDD_POINT_DISPLAY, [] { CPointDisplayDialog(nullptr).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
