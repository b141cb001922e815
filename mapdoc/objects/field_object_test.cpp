/*
 * Checks polygons with holes and the two layers of code around them: ring copying, label
 * placement, the order in which a waypoint layer joins its points, and the text of a stored field
 * area. The geometry tests build objects in memory from metre offsets. The waypoint test goes
 * through the device's file system, writing a table and a shapefile and loading the result as a
 * layer. Global hooks and settings are changed along the way, so the fixture saves the hooks first
 * and puts them back afterwards.
 */
#include "mapdoc/objects/field_object.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/records/units.h"
#include "foundation/settings/modules.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/shapefile/shape_file.h"
#include "testing/map_ground.h"

using map_ground::At;

namespace {

// Keeps the shapefile services hook and the factory slot for fields, the two global slots a test
// here may overwrite. They are saved after the base set-up and restored before the base tear-down,
// so the base class sees its own state again.
class FieldObjectTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(LayerFileServices), ObjectKindSlot(kObjectField)});
  }
  void TearDown() override {
    // The waypoint test turns this module on, and it is turned off here even if an assertion ended
    // that test early.
    SetAttributeMappingModuleOn(false);
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
};

}  // namespace

// Both source rings have four points and are left open, so the copy must add one point to each,
// giving sizes of 5 and 5.
TEST_F(FieldObjectTest, CopyClosesEveryRing) {
  CFieldObject source(1), copy(2);
  std::vector<MapPoint> outer{At(0, 0), At(0, 100), At(100, 100), At(100, 0)};  // not closed
  std::vector<MapPoint> hole{At(40, 40), At(60, 40), At(60, 60), At(40, 60)};
  source.AddPoints(outer.data(), 4);
  source.AddPoints(hole.data(), 4);
  ASSERT_TRUE(copy.CopyFrom(source));
  EXPECT_EQ(copy.RingSizes(), (std::vector<std::int16_t>{5, 5}));
  // Index 4 is the point added to close the outer ring; index 5 is therefore where the hole
  // begins.
  EXPECT_EQ(copy.Points()[4], outer[0]);
  EXPECT_EQ(copy.Points()[5], hole[0]);
  CQuantity area;
  copy.GetArea(area, true);
  // The outer square is 100 by 100 m and the hole 20 by 20 m: 10000 - 400 = 9600 square metres.
  EXPECT_NEAR(area.ConvertTo(unit_ids::kSquareMeter).GetValue(), 9600.0, 10.0);
}

TEST_F(FieldObjectTest, TheLabelOfAUShapeSitsInItsBottom) {
  // A U open to the north: the centre of its box lies in the gap.
  CFieldObject u(1);
  std::vector<MapPoint> ring{At(0, 0),   At(0, 100), At(30, 100), At(30, 30), At(70, 30),
                             At(70, 100), At(100, 100), At(100, 0), At(0, 0)};
  u.AddPoints(ring.data(), static_cast<int>(ring.size()));
  MapPoint anchor = u.GetAnchor();
  EXPECT_TRUE(u.Contains(anchor, false, false));
  // The box centre is (50, 50), inside the gap that runs from 30 to 70 m east. The bottom bar is
  // 30 m high, so its middle is (50, 15).
  EXPECT_NEAR(map_ground::Metres(anchor, At(50, 15)), 0.0, 1.0);
}

TEST_F(FieldObjectTest, WaypointsAreJoinedInSampleIdOrder) {
  InstallShapefileServices();
  SetAttributeMappingModuleOn(true);
  // Three points written by the program with their sample ids, which the
  // writer copies from the layer's table.
  CReadOnlyLayer source(nullptr);
  source.SetFilePath(u"\\wp\\source.shp");
  // Sorting these as plain text would put 10 before 2, and B1 is no number at all, so the three
  // ids tell a numeric order from a textual one.
  const char* ids[] = {"10", "2", "B1"};
  for (int i = 0; i < 3; ++i) source.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, At(10.0 * i, 0));
  testing_env::MakeDeviceFolder(u"\\wp");
  CDbfFile table;
  table.SetPath(u"\\wp\\source.dbf");
  table.AddField(DBF_CHARACTER, 10, CString(u"SAMPLEID"));
  ASSERT_TRUE(table.Create() && table.Open());
  // Rows are appended in the order the points were created, which pairs each id with its point.
  for (const char* id : ids) {
    table.BlankRecord();
    table.PutAnsi(1, id);
    table.AppendRecord();
  }
  table.Close();
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePoints(u"\\wp\\points.shp", source, kObjectPoint, 0));

  CWaypointLayer layer(nullptr);
  layer.SetFilePath(u"\\wp\\points.shp");
  ASSERT_TRUE(layer.Open(nullptr, true));
  ASSERT_TRUE(layer.Load(nullptr, false));
  ASSERT_EQ(layer.CountObjects(kObjectWaypoint), 3);
  CMapObject* path = nullptr;
  for (auto* n = layer.GetObjects().GetHead(); n; n = n->next)
    if (n->value->GetType() == kObjectPath) path = n->value;
  ASSERT_NE(path, nullptr);
  // The joining path is numbered after the three points.
  EXPECT_EQ(path->recordId, 4);
  std::vector<MapPoint> order;
  for (path->FirstVertex(false); path->HasVertex(); path->NextVertex()) order.push_back(path->CurrentVertex()->position);
  ASSERT_EQ(order.size(), 3u);
  // 2, 10, B1: the second point, the first, the third.
  for (int i = 0; i < 3; ++i) EXPECT_LT(map_ground::Metres(order[i], At(10.0 * (i == 0 ? 1 : i == 1 ? 0 : 2), 0)), 0.05);
}

TEST_F(FieldObjectTest, TheFieldRecordsAreaIsShownInTheUsersUnit) {
  struct Case {
    bool metric;
    CQuantity stored;
    const char16_t* value;
  };
  // For example, 10 acres are 4.0469 hectares, shown as 4.05, and 20234.3 square metres divided by
  // 4046.86 give 5.00 acres.
  for (const Case& k : {Case{true, CQuantity(10.0, unit_ids::kAcre), u"4.05 "},
                        Case{true, CQuantity(3.5, unit_ids::kHectare), u"3.50 "},
                        Case{false, CQuantity(4.0469, unit_ids::kHectare), u"10.00 "},
                        Case{false, CQuantity(20234.3, unit_ids::kSquareMeter), u"5.00 "}}) {
    // The preference has to be set before the text is made, because the unit is picked during the
    // call.
    Settings().m_userPrefs.m_IsMetric = k.metric;
    const CString text = FieldAreaText(k.stored);
    EXPECT_EQ(text, CString(k.value) + GetAreaUnitName()) << k.metric;
  }
}
