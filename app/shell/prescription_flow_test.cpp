// A prescription chosen in the Variable Rate Layers dialog opens through the
// file browser and the Target Rate Map dialog, and its application log is
// named after the rate column picked there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "exchange/dialogs/target_rate_map_dlg.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/ui_colours.h"
#include "foundation/ui/ce_dialog.h"
#include "foundation/ui/file_browser_dialog.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/layer_neighbours.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/prescription_zones.h"
#include "testing/test_env.h"
#include "testing/touch_driving.h"
#include "vra/dialogs/vra_layers_dlg.h"

namespace {

using platform::test::DialogDriver;
using platform::test::ScriptDialog;

class PrescriptionFlowTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(ShapefileDialogs), PM_HOOK(LayerFileServices), PM_HOOK(LoggingServices)});
  }
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
};

TEST_F(PrescriptionFlowTest, TheRxMapOpensWithItsRateColumnAndNamesTheApplicationLog) {
  InstallShapefileServices();
  InstallLogLayerServices();
  InstallTargetRateMapDialogs();
  std::string out;
  ASSERT_TRUE(testing_env::WriteShapefileFromGeoJson(
      u"\\My Documents\\Rx", "north",
      R"({"type":"FeatureCollection","features":[)"
      R"({"type":"Feature","properties":{"name":"a","ZONE":1,"Rate_Seed":32000},)"
      R"("geometry":{"type":"Polygon","coordinates":[[[-93.3,44.5],[-93.2,44.5],[-93.2,44.6],[-93.3,44.5]]]}}]})",
      false, &out))
      << out;
  Settings().m_userPrefs.SetFileDir(u"\\My Documents\\Rx");

  InitUiColours();  // the buttons' face, as the program's start-up sets it
  CMapDocument doc(nullptr);
  CVraLayersDlg dialog(nullptr, &doc, 0);
  ScriptDialog(IDD_FILE_OPEN, [](DialogDriver& d) {
    std::string why;
    ASSERT_TRUE(touch_day::TapTreePath({u"My Documents", u"Rx", u"north.shp"}, &why)) << why;
    d.Press(static_cast<int>(kCeOkCommand));
  });
  ScriptDialog(IDD_TARGET_RATE_MAP, [](DialogDriver& d) {
    d.Press(IDOK);  // "Rate_Seed" is preselected
  });
  ScriptDialog(IDD_VRA_LAYERS, [&](DialogDriver& d) {
    dialog.RunRxCommand(kRxOpen);
    // Each list shows its layer with its own icon: the Rx map's, then the log's.
    for (int id : {101, 201}) {
      LVITEMW item{};
      item.mask = LVIF_IMAGE;
      ASSERT_TRUE(::SendMessage(d.Control(id), LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)));
      EXPECT_EQ(item.iImage, id == 101 ? 0 : 1);
    }
    if (const char* dir = std::getenv("PLOTMARK_GALLERY_DIR")) {
      EXPECT_TRUE(platform::test::SaveScreenPng(std::string(dir) + "/vra_layers_with_rx_map.png"));
    }
    d.Press(IDOK);
  });
  dialog.DoModal();

  CLayer* rx = doc.GetPrescriptionLayer();
  ASSERT_NE(rx, nullptr);
  EXPECT_EQ(rx->GetFilePath(), CString(u"\\My Documents\\Rx\\north.shp"));
  EXPECT_EQ(rx->m_rateColumns[0], 3);  // name, ZONE, Rate_Seed
  ASSERT_TRUE(rx->Load(nullptr, false));
  EXPECT_EQ(rx->GetObjectCount(), 1);
  ASSERT_NE(doc.GetActiveLogLayer(), nullptr);
  EXPECT_EQ(doc.GetActiveLogLayer()->GetFilePath(), CString(u"\\My Documents\\Rx\\north_Rate_Seed_app.vgp"));
}

}  // namespace
