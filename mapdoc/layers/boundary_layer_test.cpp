/*
 * Tests the boundary layer's stacking order and hit tests, the round trip of field ids through the
 * shapefile, and the upload package of a changed field. The fixture installs fake project services
 * before each test; the fake upload queue records file names and XML text while the files exist,
 * and the packaging test reads those records afterwards.
 */
#include "mapdoc/layers/boundary_layer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/xml_document.h"
#include "foundation/hooks/hook_slot.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/shapefile/shape_file.h"
#include "platform/files.h"
#include "positioning/gps/gps_fix.h"
#include "testing/map_ground.h"

namespace {

using map_ground::At;

// A square field of `side` metres at (east, north) from the corner, with an
// optional square hole of `hole` metres in its middle.
CFieldObject* AddField(CLayer& layer, std::int32_t fieldId, double east, double north, double side,
                       double hole = 0.0) {
  // Record number -1 stands for no table row, so the id has to be set by hand below.
  auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, -1, false));
  // The fifth point repeats the first to close the ring, which runs clockwise with north up; the
  // hole below runs the other way.
  std::vector<MapPoint> ring{At(east, north), At(east, north + side), At(east + side, north + side),
                             At(east + side, north), At(east, north)};
  field->AddPoints(ring.data(), 5);
  if (hole > 0.0) {
    // Centres the hole: side 100 and hole 10 at the corner (0, 0) give 45, so it spans 45 to 55
    // both ways.
    double a = east + (side - hole) / 2, b = north + (side - hole) / 2;
    std::vector<MapPoint> h{At(a, b), At(a + hole, b), At(a + hole, b + hole), At(a, b + hole), At(a, b)};
    field->AddPoints(h.data(), 5);
  }
  field->fieldRecordId = fieldId;
  layer.StyleObject(field, false);
  return field;
}

// Keeps the global hooks, replaces them with fakes and restores them afterwards, so no test leaves
// its services to the next.
class BoundaryLayerTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    // Has to precede the installations below, or Restore would bring back the fakes.
    hooks_.Keep({ObjectKindSlot(kObjectField), PM_HOOK(BoundaryProjectServices), PM_HOOK(FieldListSource), PM_HOOK(LayerFileServices)});
    InstallShapefileServices();
    g_gpsFix.Reset();
    BoundaryProjectServices project;
    project.fieldBoundsFolder = [] { return CString(u"\\Project\\FieldBounds"); };
    project.projectId = [] { return CString(u"0x0012"); };
    // Id 99 plays a field missing from the project's list; other ids are accepted.
    project.markBoundaryChanged = [this](std::int32_t id) {
      changed.push_back(id);
      return id != 99;
    };
    // Only kind 0 yields a farm id. WriteFieldInfo therefore goes from field to farm 0x21, and
    // takes client 0x31 from the farm's answer.
    project.appendRecord = [](int kind, std::int32_t id, CXmlNode& parent, std::int32_t& farm, std::int32_t& client) {
      static const char16_t* kNames[] = {u"field", u"farm", u"client"};
      CXmlNode* node = parent.AddChild(kNames[kind]);
      CString text;
      text.Format(u"0x%04X", static_cast<unsigned>(id));
      node->AddValue(u"id", text.GetString(), true);
      farm = kind == 0 ? 0x21 : kNoFieldRecord;
      client = 0x31;
      return true;
    };
    // Each file name is followed by a space, so that a search for ".shp " matches a whole
    // extension.
    project.queueUpload = [this](const CString& folder, const CString& name, const CString& queued) {
      // The package is made while the files are there.
      std::string files;
      WIN32_FIND_DATAW found;
      HANDLE find = FindFirstFileW((folder + u"\\" + name + u".*").GetString(), &found);
      while (find != INVALID_HANDLE_VALUE) {
        files += platform::ToUtf8(std::u16string_view(found.cFileName)) + " ";
        if (!FindNextFileW(find, &found)) break;
      }
      if (find != INVALID_HANDLE_VALUE) FindClose(find);
      packages.push_back(files);
      // Read here because WriteFieldInfo deletes the file as soon as the callback has returned.
      xml = testing_env::ReadDeviceFile(folder + u"\\" + name + u".xml");
      EXPECT_EQ(queued, u"\\Project\\FieldBounds\\Queued\\");
      return true;
    };
    SetBoundaryProjectServices(project);
    // The comma expression fills the list and then returns true. Id 0x77, used below, is
    // deliberately absent.
    SetFieldListSource([](std::vector<std::int32_t>& ids) { return ids = {0x10, 0x11, 0x12}, true; });
    testing_env::MakeDeviceFolder(u"\\Project\\FieldBounds");
  }
  void TearDown() override {
    hooks_.Restore();
    g_gpsFix.Reset();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  // Ids passed to markBoundaryChanged, including a refused one.
  std::vector<std::int32_t> changed;
  std::vector<std::string> packages;
  // Text of the latest package only; each call overwrites it.
  std::string xml;
};

TEST_F(BoundaryLayerTest, FieldAreasHolesAndOrder) {
  CBoundaryLayer layer(nullptr);
  CFieldObject* small = AddField(layer, 0x11, 20, 20, 10);
  // Added second yet expected at the head, so the order can't come from insertion.
  CFieldObject* big = AddField(layer, 0x10, 0, 0, 100, 10);
  // The larger field comes first, so the small one inside it is drawn over it.
  EXPECT_EQ(layer.GetObjects().GetHead()->value, big);
  CQuantity area;
  big->GetArea(area, true);
  // 100 × 100 less the hole's 10 × 10 is 9900; the tolerance of 10 is too small to hide a missing
  // hole.
  EXPECT_NEAR(area.ConvertTo(unit_ids::kSquareMeter).GetValue(), 9900.0, 10.0);
  // The last argument decides whether a point in a hole counts as inside.
  EXPECT_FALSE(big->Contains(At(50, 50), false, false));
  EXPECT_TRUE(big->Contains(At(50, 50), false, true));
  EXPECT_TRUE(big->IsValid());

  // The field under the GPS position: the first in list order with a field id.
  g_gpsFix.m_latitude = 45.0, g_gpsFix.m_longitude = -93.0;
  // Inside both fields: the small one spans 20 to 30, the big one 0 to 100 with its hole only from
  // 45. The head of the list wins.
  g_gpsFix.m_mapPos = At(25, 25);
  EXPECT_EQ(layer.FindFieldAtGpsPosition(), 0x10);
  // Without an id the big field is passed over and the search reaches the small one.
  big->fieldRecordId = kNoFieldRecord;
  EXPECT_EQ(layer.FindFieldAtGpsPosition(), 0x11);
  g_gpsFix.m_mapPos = At(50, 50);  // in the hole
  EXPECT_EQ(layer.FindFieldAtGpsPosition(), kNoFieldRecord);
  // An invalid fix ends the search before any object is looked at.
  g_gpsFix.Reset();
  EXPECT_EQ(layer.FindFieldAtGpsPosition(), kNoFieldRecord);

  layer.ShowObjectsById(0x11);
  EXPECT_TRUE(small->visible);
  EXPECT_FALSE(big->visible);
  layer.ShowObjectsById(kNoFieldRecord);
  EXPECT_TRUE(big->visible);
}

TEST_F(BoundaryLayerTest, BoundaryFileRoundTripsTheFieldIds) {
  CBoundaryLayer layer(nullptr);
  AddField(layer, 0x10, 0, 0, 100, 10);
  AddField(layer, 0x12, 200, 0, 50);
  AddField(layer, 0x12, 300, 0, 50);  // one field of two polygons
  AddField(layer, 0x77, 400, 0, 50);  // not in the project's list
  layer.SetModified(true);
  // Its boundary would be lost: nothing is written and the layer stays modified.
  EXPECT_FALSE(layer.SaveBoundaryShapefile(CString()));
  EXPECT_TRUE(layer.IsModified());
  CBoundaryLayer listed(nullptr);
  AddField(listed, 0x10, 0, 0, 100, 10);
  AddField(listed, 0x12, 200, 0, 50);
  AddField(listed, 0x12, 300, 0, 50);  // one field of two polygons
  listed.SetModified(true);
  ASSERT_TRUE(listed.SaveBoundaryShapefile(CString()));
  EXPECT_FALSE(listed.IsModified());

  CBoundaryLayer back(nullptr);
  // The path that an empty argument resolved to on saving, so this layer reads the file just
  // written.
  back.SetFilePath(u"\\Project\\FieldBounds\\boundary.shp");
  ASSERT_TRUE(back.Open(nullptr, true));
  ASSERT_TRUE(back.LoadFieldRecords(nullptr));
  std::vector<std::int32_t> ids;
  // Both polygons of 0x12 get their id from the same table row.
  for (auto* n = back.GetObjects().GetHead(); n; n = n->next) ids.push_back(static_cast<CFieldObject*>(n->value)->fieldRecordId);
  // Two records: 0x10, and 0x12 with both its polygons (two objects again).
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0x10, 0x12, 0x12}));
}

TEST_F(BoundaryLayerTest, AChangedBoundaryIsPackagedForUpload) {
  // Without this switch OnBoundaryChanged would set the modified flag but write no package.
  GetAppSettings()->m_sync.m_UseSync = true;
  CBoundaryLayer layer(nullptr);
  AddField(layer, 0x10, 0, 0, 100);
  layer.OnBoundaryChanged(0x10);
  EXPECT_TRUE(layer.IsModified());
  ASSERT_EQ(packages.size(), 1u);
  for (const char* ext : {".xml ", ".shp ", ".shx ", ".dbf ", ".gpe ", ".prj ", ".cpg "})
    EXPECT_NE(packages[0].find(ext), std::string::npos) << packages[0];
  // The id as WriteFieldInfo formats it, directly before the extension's dot.
  EXPECT_NE(packages[0].find("_00000010."), std::string::npos);
  CXmlDocument doc;
  ASSERT_TRUE(doc.LoadFromMemory(xml.data(), xml.size(), CString(u"field_info")));
  CXmlNode* root = doc.GetRoot()->FindChild(u"field_info");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetValue(u"prjid", CString()), u"0x0012");
  ASSERT_NE(root->FindChild(u"field"), nullptr);
  EXPECT_NE(root->FindChild(u"farm"), nullptr);
  EXPECT_NE(root->FindChild(u"client"), nullptr);
  // The loose files and the folder are gone again.
  EXPECT_EQ(GetFileAttributesW(u"\\Project\\FieldBounds\\Fields"), INVALID_FILE_ATTRIBUTES);

  // A field without a boundary queues nothing; an unknown field changes nothing.
  layer.OnBoundaryChanged(0x11);
  // The fake accepts 0x11, but the layer holds no polygon for it, so the shapefile step fails and
  // the queue isn't called.
  EXPECT_EQ(packages.size(), 1u);
  // The earlier changes left the flag set; it has to be clear to show that 99 doesn't set it.
  layer.SetModified(false);
  layer.OnBoundaryChanged(99);
  EXPECT_FALSE(layer.IsModified());
}

}  // namespace
