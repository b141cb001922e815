#include "mapdoc/shapefile/shape_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/formats/dbf_file.h"
#include "foundation/formats/file_error.h"
#include "foundation/formats/ini_file.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/legend/legend.h"
#include "mapdoc/layers/boundary_layer.h"
#include "mapdoc/layers/layer_kinds.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "platform/fault_injection.h"
#include "platform/ui/testhooks.h"
#include "platform/files.h"
#include "positioning/coords/coord_system.h"
#include "positioning/coords/map_projection.h"
#include "testing/prescription_zones.h"

namespace {

MapPoint LL(double lat, double lon) {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(lat, lon, p);
  return p;
}

// A ring of (lat, lon) corners, closed.
std::vector<MapPoint> Ring(std::initializer_list<std::pair<double, double>> corners) {
  std::vector<MapPoint> ring;
  for (auto [lat, lon] : corners) ring.push_back(LL(lat, lon));
  ring.push_back(ring.front());
  return ring;
}

std::string Host(const CString& device) { return platform::DeviceToHostPath(device.view()); }

// Little-endian shapefile bytes built by hand for the reader's edge cases.
struct ShpBuilder {
  std::string shp;
  int type;
  int records = 0;
  explicit ShpBuilder(int shapeType) : type(shapeType) { shp.resize(100); }
  void Int(std::int32_t v) { shp.append(reinterpret_cast<const char*>(&v), 4); }
  void Big(std::uint32_t v) { Int(static_cast<std::int32_t>(__builtin_bswap32(v))); }
  void Double(double v) { shp.append(reinterpret_cast<const char*>(&v), 8); }
  // A polygon or line record of parts of (x, y) pairs as given.
  void Parts(int shapeType, const std::vector<std::vector<std::pair<double, double>>>& parts) {
    int points = 0;
    for (auto& part : parts) points += static_cast<int>(part.size());
    Big(++records);
    Big(static_cast<std::uint32_t>((44 + 4 * parts.size() + 16 * points) / 2));
    Int(shapeType);
    for (int i = 0; i < 4; ++i) Double(0.0);
    Int(static_cast<std::int32_t>(parts.size()));
    Int(points);
    int start = 0;
    for (auto& part : parts) Int(start), start += static_cast<int>(part.size());
    for (auto& part : parts)
      for (auto [x, y] : part) Double(x), Double(y);
  }
  void Null() {
    Big(++records);
    Big(2);
    Int(0);
  }
  std::string Bytes(double minX = -94, double minY = 44, double maxX = -92, double maxY = 46) {
    std::string out = shp;
    ShapeFileHeader h;
    h.SetShapeType(type);
    h.SetFileLength(static_cast<std::uint32_t>(out.size() / 2));
    h.SetBoundingBox(minX, minY, maxX, maxY);
    std::memcpy(out.data(), &h, 100);
    return out;
  }
};

class ShapeFileTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    hooks_.Keep({PM_HOOK(ShapefileDialogs), PM_HOOK(FieldListSource), PM_HOOK(LayerFileServices),
                 ObjectKindSlot(kObjectField)});
    InstallShapefileServices();
  }
  void TearDown() override {
    hooks_.Restore();
    MapDocTest::TearDown();
  }
  HookScope hooks_;
  // Opens and loads a shapefile into a new background layer.
  std::unique_ptr<CLayer> Read(const CString& path, bool quiet = true, bool waypoint = false) {
    auto layer = std::make_unique<CReadOnlyLayer>(nullptr);
    layer->SetFilePath(path);
    if (waypoint) layer->SetWaypointLayer(true);
    opened = layer->Open(nullptr, quiet);
    if (opened) loaded = layer->Load(nullptr, false);
    return layer;
  }
  static std::vector<CMapObject*> Objects(CLayer& layer, int mask = -1) {
    std::vector<CMapObject*> out;
    for (auto* n = layer.GetObjects().GetHead(); n; n = n->next)
      if (n->value->GetType() & mask) out.push_back(n->value);
    return out;
  }
  static std::vector<MapPoint> PointsOf(CMapObject* object) {
    std::vector<MapPoint> out;
    for (object->FirstVertex(false); object->HasVertex(); object->NextVertex())
      out.push_back(object->CurrentVertex()->GetPosition());
    return out;
  }
  bool opened = false, loaded = false;
};

// What ogrinfo says of "set.shp" in a folder, followed by the folder's
// listing. ogrinfo reads only the files, so the same names holding the same
// bytes get the same answer: a test that looks at a set after each of many
// steps starts ogrinfo once for each distinct state of the folder.
class SetAsGdalSeesIt {
 public:
  std::string operator()(const std::string& folder) {
    std::string state = folder + '\n';
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::error_code error;
      const bool regular = std::filesystem::is_regular_file(file, error);
      std::string bytes;
      if (regular) {
        std::ifstream in(file, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      state += file.filename().string() + (regular ? "\n" : "/\n") + std::to_string(bytes.size()) + '\n' + bytes;
    }
    auto seen = answers_.find(state);
    if (seen != answers_.end()) return seen->second;
    std::string out;
    testing_env::RunCommand("ogrinfo -ro -al -so '" + folder + "/set.shp' 2>&1; ls '" + folder + "'", &out);
    answers_.emplace(state, out);
    return out;
  }

 private:
  std::map<std::string, std::string> answers_;  // state of the folder -> what ogrinfo and ls said
};

// The outside tools' view of the sets written into one folder: one ogrinfo
// run over the folder, then shpdump -validate on each set; by layer name.
std::map<std::string, std::string> OutsideViews(const std::string& folder, const std::vector<std::string>& layers) {
  std::string script = "ogrinfo -ro -al -so '" + folder + "' 2>&1;";
  for (const std::string& l : layers)
    script += "echo '@@@ " + l + "'; shpdump -validate '" + folder + "/" + l +
              ".shp' 2>&1 | grep -v '^Shape:' | grep -v '^ *[+(]'; echo shpdump-rc $?;";
  std::string out;
  testing_env::RunCommand("bash -c \"" + std::regex_replace(script, std::regex("\""), "\\\"") + "\"", &out);
  std::map<std::string, std::string> views;
  for (const std::string& l : layers) {
    size_t info = out.find("Layer name: " + l + "\n");
    size_t infoEnd = info == std::string::npos ? info : out.find("Layer name: ", info + 1);
    size_t dump = out.find("@@@ " + l + "\n");
    size_t dumpEnd = dump == std::string::npos ? dump : out.find("@@@ ", dump + 1);
    if (info != std::string::npos) views[l] += out.substr(info, std::min(infoEnd, out.find("@@@ ")) - info);
    if (dump != std::string::npos) views[l] += out.substr(dump, dumpEnd == std::string::npos ? dumpEnd : dumpEnd - dump);
  }
  return views;
}

}  // namespace

TEST_F(ShapeFileTest, WrittenSetsPassOutsideToolsAndReadBackUnchanged) {
  CReadOnlyLayer layer(nullptr);
  // Points, a line and a field with a hole around 45 N, 93 W.
  for (int i = 0; i < 3; ++i) layer.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  CMapObject* line = layer.CreateObject(kObjectPath, 4, true);
  for (MapPoint p : {LL(45.0, -93.1), LL(45.05, -93.05), LL(45.1, -93.0)}) line->AddPoint(4, p);
  auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 5, true));
  auto outer = Ring({{45.2, -93.2}, {45.3, -93.2}, {45.3, -93.1}, {45.2, -93.1}});
  auto hole = Ring({{45.24, -93.16}, {45.26, -93.16}, {45.26, -93.14}, {45.24, -93.14}});
  field->AddPoints(outer.data(), static_cast<int>(outer.size()));
  field->AddPoints(hole.data(), static_cast<int>(hole.size()));
  field->fieldRecordId = 0x1234;

  testing_env::MakeDeviceFolder(u"\\out");
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePoints(u"\\out\\pts.shp", layer, kPointKindsMask, 0));
  ASSERT_TRUE(file.WriteLines(u"\\out\\arc.shp", layer, kObjectPath));
  ASSERT_TRUE(file.WritePolygons(u"\\out\\poly.shp", layer, kObjectField));
  SetFieldListSource([](std::vector<std::int32_t>& ids) { return ids = {7, 0x1234}, true; });
  ASSERT_TRUE(file.WriteFieldBoundaries(u"\\out\\boundary.shp", &layer));

  auto views = OutsideViews(Host(u"\\out"), {"pts", "arc", "poly", "boundary"});
  struct Expect {
    const char* layer;
    const char* geometry;
    int count;
    std::vector<std::string> fields;
    const char* extent;
  };
  const Expect expects[] = {
      {"pts", "Point", 3, {}, "(-93.000000, 45.000000) - (-93.000000, 45.020000)"},
      {"arc", "Line String", 1, {"ObjectID: Real (15.3)", "Length: Real (15.3)"},
       "(-93.100000, 45.000000) - (-93.000000, 45.100000)"},
      {"poly", "Polygon", 1, {"ObjectID: Real (15.3)", "Area: Real (15.3)"},
       "(-93.200000, 45.200000) - (-93.100000, 45.300000)"},
      {"boundary", "Polygon", 1, {"__ID42: Real (15.3)"},
       "(-93.200000, 45.200000) - (-93.100000, 45.300000)"},
  };
  for (const Expect& e : expects) {
    const std::string& view = views[e.layer];
    SCOPED_TRACE(view);
    EXPECT_NE(view.find(std::string("Geometry: ") + e.geometry), std::string::npos);
    EXPECT_NE(view.find("Feature Count: " + std::to_string(e.count)), std::string::npos);
    EXPECT_NE(view.find(std::string("Extent: ") + e.extent), std::string::npos);
    EXPECT_NE(view.find("ID[\"EPSG\",4326]"), std::string::npos) << "the .prj places the data";
    EXPECT_EQ(view.find("wrong direction"), std::string::npos);
    EXPECT_NE(view.find("0 object has invalid ring orderings"), std::string::npos);
    for (const std::string& f : e.fields) EXPECT_NE(view.find(f), std::string::npos) << f;
    EXPECT_EQ(view.find("ERROR"), std::string::npos);
    EXPECT_NE(view.find("shpdump-rc 0"), std::string::npos);
    EXPECT_EQ(testing_env::ReadDeviceFile(CString(u"\\out\\") + CString(e.layer) + u".cpg"), "1252");
  }
  // The field is one record of two parts, carrying its field id.
  CDbfFile ids(u"\\out\\boundary.dbf");
  ASSERT_EQ(ids.GetRecordCount(), 1u);
  LONG id = 0;
  ids.GoToRecord(1);
  ids.GetLong(1, id);
  EXPECT_EQ(id, 0x1234);

  // Our own reader gives the same geometry back.
  auto points = Read(u"\\out\\pts.shp");
  ASSERT_TRUE(opened && loaded);
  auto back = Objects(*points);
  ASSERT_EQ(back.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    MapPoint want = LL(45.0 + 0.01 * i, -93.0), got = PointsOf(back[i])[0];
    EXPECT_LE(std::abs(got.X - want.X) + std::abs(got.Y - want.Y), 2);
    EXPECT_EQ(back[i]->recordId, i + 1);
  }
  auto lines = Read(u"\\out\\arc.shp");
  ASSERT_EQ(Objects(*lines).size(), 1u);
  EXPECT_EQ(PointsOf(Objects(*lines)[0]).size(), 3u);
  auto polys = Read(u"\\out\\boundary.shp");
  auto fields = Objects(*polys, kObjectField);
  ASSERT_EQ(fields.size(), 1u);
  auto* readField = static_cast<CFieldObject*>(fields[0]);
  ASSERT_EQ(readField->RingCount(), 2);
  ASSERT_EQ(readField->PointCount(), field->PointCount());
  // The outer ring runs clockwise as given; the hole, given clockwise too,
  // was written counter-clockwise as the format wants.
  const int outerSize = static_cast<int>(outer.size());
  for (int i = 0; i < field->PointCount(); ++i) {
    int from = i < outerSize ? i : outerSize + (field->PointCount() - 1 - i);
    EXPECT_LE(std::abs(readField->Points()[i].X - field->Points()[from].X), 1) << i;
    EXPECT_LE(std::abs(readField->Points()[i].Y - field->Points()[from].Y), 1) << i;
  }
  EXPECT_TRUE(readField->Contains(LL(45.21, -93.19), false, false));
  EXPECT_FALSE(readField->Contains(LL(45.25, -93.15), false, false));
}

TEST_F(ShapeFileTest, AnEmptyLayerWritesHeadersOnly) {
  CReadOnlyLayer layer(nullptr);
  CShapeFile file(nullptr);
  testing_env::MakeDeviceFolder(u"\\out");
  ASSERT_TRUE(file.WritePolygons(u"\\out\\none.shp", layer, kObjectField));
  for (const char16_t* name : {u"\\out\\none.shp", u"\\out\\none.shx"}) {
    std::string bytes = testing_env::ReadDeviceFile(name);
    ASSERT_EQ(bytes.size(), 100u);
    ShapeFileHeader h;
    std::memcpy(&h, bytes.data(), 100);
    EXPECT_EQ(h.GetFileCode(), 9994u);
    EXPECT_EQ(h.GetFileLength(), 50u);
    EXPECT_EQ(h.GetShapeType(), 5);
    const double minX = h.box[0], maxY = h.box[3];  // copies: the header is packed
    EXPECT_EQ(minX, 2147483647.0);
    EXPECT_EQ(maxY, -2147483647.0);
  }
  EXPECT_EQ(CDbfFile(u"\\out\\none.dbf").GetRecordCount(), 0u);
}

TEST_F(ShapeFileTest, GdalWrittenFilesReadWholeOrFailClearly) {
  // GeoJSON fixtures made into shapefiles by ogr2ogr: a multipolygon with a
  // hole, a three-part line and 3-D points.
  testing_env::MakeDeviceFolder(u"\\gdal");
  std::string folder = Host(u"\\gdal");
  testing_env::WriteDeviceFile(
      u"\\gdal\\poly.geojson",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"a"},"geometry":
      {"type":"MultiPolygon","coordinates":[
        [[[-93.0,45.0],[-92.9,45.0],[-92.9,45.1],[-93.0,45.1],[-93.0,45.0]],
         [[-92.97,45.03],[-92.97,45.07],[-92.93,45.07],[-92.93,45.03],[-92.97,45.03]]],
        [[[-92.8,45.0],[-92.7,45.0],[-92.7,45.1],[-92.8,45.0]]]]}},
      {"type":"Feature","properties":{"name":"b"},"geometry":
      {"type":"Polygon","coordinates":[[[-92.6,45.0],[-92.5,45.0],[-92.5,45.1],[-92.6,45.0]]]}}]})");
  testing_env::WriteDeviceFile(
      u"\\gdal\\lines.geojson",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},"geometry":
      {"type":"MultiLineString","coordinates":[[[-93,45],[-93,45.1]],[[-92.9,45],[-92.9,45.1]],[[-92.8,45],[-92.8,45.1]]]}}]})");
  testing_env::WriteDeviceFile(
      u"\\gdal\\pointz.geojson",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":{"id":1},"geometry":
      {"type":"Point","coordinates":[-93.0,45.0,250.0]}},{"type":"Feature","properties":{"id":2},"geometry":
      {"type":"Point","coordinates":[-93.1,45.1,260.0]}}]})");
  testing_env::WriteDeviceFile(
      u"\\gdal\\fixtures.vrt",
      "<OGRVRTDataSource><OGRVRTLayer name=\"poly\"><SrcDataSource relativeToVRT=\"1\">poly.geojson</SrcDataSource>"
      "<SrcLayer>poly</SrcLayer></OGRVRTLayer><OGRVRTLayer name=\"lines\"><SrcDataSource relativeToVRT=\"1\">"
      "lines.geojson</SrcDataSource><SrcLayer>lines</SrcLayer></OGRVRTLayer><OGRVRTLayer name=\"pointz\">"
      "<SrcDataSource relativeToVRT=\"1\">pointz.geojson</SrcDataSource><SrcLayer>pointz</SrcLayer></OGRVRTLayer>"
      "</OGRVRTDataSource>");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + folder + "' && ogr2ogr -f 'ESRI Shapefile' . fixtures.vrt && "
                                    "for f in junk noshx fewrows cut; do for e in shp shx dbf; do cp poly.$e $f.$e; "
                                    "done; done && printf 'JUNKJUNKJUNKJUNK' >> junk.shp && rm noshx.shx && "
                                    "cp lines.dbf fewrows.dbf && head -c 200 poly.shp > cut.shp",
                                    &out),
            0)
      << out;

  auto poly = Read(u"\\gdal\\poly.shp");
  ASSERT_TRUE(opened && loaded);
  auto fields = Objects(*poly, kObjectField);
  // The first record gives two objects (the one with a hole first, being
  // larger), the second one.
  ASSERT_EQ(fields.size(), 3u);
  std::map<int, int> byRecord;
  for (CMapObject* f : fields) ++byRecord[f->recordId];
  EXPECT_EQ(byRecord[1], 2);
  EXPECT_EQ(byRecord[2], 1);
  auto* holed = static_cast<CFieldObject*>(fields[0]);
  EXPECT_EQ(holed->RingCount(), 2);
  EXPECT_FALSE(holed->Contains(LL(45.05, -92.95), false, false));
  EXPECT_TRUE(holed->Contains(LL(45.05, -92.95), false, true));
  CIniFile gpe(u"\\gdal\\poly.gpe");
  EXPECT_EQ(gpe.GetString(u"CoordSys", u"System", CString()), u"1.00000000");

  auto lines = Read(u"\\gdal\\lines.shp");
  auto parts = Objects(*lines, kObjectPath);
  ASSERT_EQ(parts.size(), 3u);
  for (CMapObject* p : parts) EXPECT_EQ(p->recordId, 1);

  auto pointz = Read(u"\\gdal\\pointz.shp");
  auto points = Objects(*pointz, kObjectPoint);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(PointsOf(points[1])[0], LL(45.1, -93.1));

  // Damaged sets: the same objects, or those before the damage with an error.
  for (const char16_t* same : {u"\\gdal\\junk.shp", u"\\gdal\\noshx.shp", u"\\gdal\\fewrows.shp"}) {
    SCOPED_TRACE(CString(same));
    auto layer = Read(same);
    EXPECT_TRUE(opened && loaded);
    EXPECT_EQ(Objects(*layer, kObjectField).size(), 3u);
  }
  platform::test::ResetUi();
  auto cut = Read(u"\\gdal\\cut.shp");
  EXPECT_TRUE(opened && loaded);
  EXPECT_LT(Objects(*cut).size(), 3u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_GE(Boxes()[0].text.Find(u"damaged"), 0);
}

TEST_F(ShapeFileTest, RingsAreCleanedAndHolesFollowContainment) {
  using Part = std::vector<std::pair<double, double>>;
  Part r1{{-93.0, 45.0}, {-93.0, 45.3}, {-92.7, 45.3}, {-92.7, 45.0}};          // not closed
  Part r2{{-92.95, 45.05}, {-92.95, 45.25}, {-92.75, 45.25}, {-92.75, 45.25}, {-92.75, 45.05}, {-92.95, 45.05}};
  Part r3{{-92.9, 45.1}, {-92.9, 45.2}, {-92.8, 45.2}, {-92.8, 45.1}, {-92.9, 45.1}};
  Part apart{{-92.0, 45.0}, {-92.0, 45.1}, {-91.9, 45.1}, {-92.0, 45.0}};
  ShpBuilder b(5);
  b.Parts(5, {r1, r2, r3});     // R3 and R2 are both holes of R1
  b.Parts(5, {r1, r3, r2});     // R3 takes R2 as its container and is dropped
  b.Null();                     // passed over
  b.Parts(5, {r3, apart});      // two objects of one record
  testing_env::WriteDeviceFile(u"\\in\\rings.shp", b.Bytes());
  auto layer = Read(u"\\in\\rings.shp");
  ASSERT_TRUE(opened && loaded);
  auto fields = Objects(*layer, kObjectField);
  std::map<int, std::vector<CFieldObject*>> byRecord;
  for (CMapObject* f : fields) byRecord[f->recordId].push_back(static_cast<CFieldObject*>(f));
  ASSERT_EQ(byRecord[1].size(), 1u);
  EXPECT_EQ(byRecord[1][0]->RingSizes(), (std::vector<std::int16_t>{5, 5, 5}));  // closed; the repeat dropped
  ASSERT_EQ(byRecord[2].size(), 1u);
  EXPECT_EQ(byRecord[2][0]->RingSizes(), (std::vector<std::int16_t>{5, 5}));
  EXPECT_EQ(byRecord[2][0]->Points()[5], LL(45.05, -92.95)) << "R3 was dropped, R2 is the hole";
  EXPECT_EQ(byRecord[4].size(), 2u);
}

TEST_F(ShapeFileTest, OpenSettlesTheCoordinateSystem) {
  ShpBuilder degrees(1), metres(1);
  degrees.Big(1), degrees.Big(10), degrees.Int(1), degrees.Double(-93.0), degrees.Double(89.9);
  metres.Big(1), metres.Big(10), metres.Int(1), metres.Double(500000.0), metres.Double(4984000.0);
  testing_env::WriteDeviceFile(u"\\in\\deg.shp", degrees.Bytes(-93, 89.9, -93, 89.9));
  testing_env::WriteDeviceFile(u"\\in\\utm.shp", metres.Bytes(500000, 4984000, 500000, 4984000));

  // Degrees open without a question; 89.9 N is drawn at 85 N.
  int asked = 0;
  ShapefileDialogs dialogs;
  dialogs.import = [&](CWnd*, const CString&, const CString& kind, std::int32_t& system, std::int32_t&,
                       std::int32_t& zone) {
    ++asked;
    EXPECT_EQ(kind, u"Point data");
    EXPECT_EQ(system, 4);
    zone = 15;
    return asked == 1;  // the second time the user cancels
  };
  SetShapefileDialogs(dialogs);
  auto deg = Read(u"\\in\\deg.shp", false);
  ASSERT_TRUE(opened && loaded);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(PointsOf(Objects(*deg)[0])[0], LL(85.0, -93.0));

  // Metres while the display shows degrees: UTM, confirmed in the dialog.
  auto utm = Read(u"\\in\\utm.shp", false);
  ASSERT_TRUE(opened && loaded);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(utm->m_system, 4);
  EXPECT_EQ(utm->m_zone, 15);
  double lat = 0, lon = 0;
  GetMapProjection()->MapToLatLong(PointsOf(Objects(*utm)[0])[0], lat, lon);
  EXPECT_NEAR(lat, 45.0, 0.01);
  EXPECT_NEAR(lon, -93.0, 0.01);
  CIniFile gpe(u"\\in\\utm.gpe");
  EXPECT_EQ(gpe.GetString(u"CoordSys", u"Zone", CString()), u"15.00000000");

  // The ".gpe" now answers; a cancelled dialog leaves it as it was.
  testing_env::WriteDeviceFile(u"\\in\\utm.gpe", "[CoordSys]\r\nSystem=1\r\n");
  auto cancelled = Read(u"\\in\\utm.shp", false);
  EXPECT_FALSE(opened);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\in\\utm.gpe"), "[CoordSys]\r\nSystem=1\r\n");
}

TEST_F(ShapeFileTest, UnreadableFilesFailWithAMessage) {
  struct Case {
    const char* bytes;  // null: no file
    bool opens;
    const char16_t* message;
  };
  const Case cases[] = {
      {nullptr, false, u"File or path does not exist"},
      {"short", false, u"Invalid shape file header."},
  };
  for (const Case& c : cases) {
    platform::test::ResetUi();
    DeleteFileW(u"\\in\\bad.shp");
    if (c.bytes) testing_env::WriteDeviceFile(u"\\in\\bad.shp", c.bytes);
    auto layer = Read(u"\\in\\bad.shp");
    EXPECT_EQ(opened, c.opens);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_GE(Boxes()[0].text.Find(c.message), 0);
  }
  ShpBuilder unknown(31);
  testing_env::WriteDeviceFile(u"\\in\\patch.shp", unknown.Bytes());
  platform::test::ResetUi();
  Read(u"\\in\\patch.shp");
  EXPECT_FALSE(opened);
  // A file that goes away between open and load is not an empty layer.
  ShpBuilder fine(1);
  testing_env::WriteDeviceFile(u"\\in\\gone.shp", fine.Bytes());
  CReadOnlyLayer layer(nullptr);
  layer.SetFilePath(u"\\in\\gone.shp");
  ASSERT_TRUE(layer.Open(nullptr, true));
  DeleteFileW(u"\\in\\gone.shp");
  EXPECT_FALSE(layer.Load(nullptr, false));
}

TEST_F(ShapeFileTest, ABusyLayerKeepsTheOldFiles) {
  CBoundaryLayer layer(nullptr);
  auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 1, true));
  auto ring = Ring({{45.0, -93.0}, {45.1, -93.0}, {45.1, -92.9}});
  field->AddPoints(ring.data(), static_cast<int>(ring.size()));
  field->fieldRecordId = 7;
  SetFieldListSource([](std::vector<std::int32_t>& ids) { return ids = {7}, true; });
  testing_env::MakeDeviceFolder(u"\\fb");
  ASSERT_TRUE(layer.SaveBoundaryShapefile(u"\\fb\\boundary.shp"));
  std::string before = testing_env::ReadDeviceFile(u"\\fb\\boundary.shp");
  ASSERT_GT(before.size(), 100u);

  layer.SetModified(true);
  std::int32_t walk = layer.BeginIteration();  // another walk holds the token
  EXPECT_FALSE(layer.SaveBoundaryShapefile(u"\\fb\\boundary.shp"));
  EXPECT_TRUE(layer.IsModified());
  CShapeFile file(nullptr);
  EXPECT_FALSE(file.WritePolygons(u"\\fb\\boundary.shp", layer, kObjectField));
  layer.EndIteration(walk);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\fb\\boundary.shp"), before);
  EXPECT_EQ(CDbfFile(u"\\fb\\boundary.dbf").GetRecordCount(), 1u);

  // A folder that cannot take the files: reported, false, still modified.
  platform::test::ResetUi();
  EXPECT_FALSE(layer.SaveBoundaryShapefile(u"\\nowhere\\boundary.shp"));
  EXPECT_TRUE(layer.IsModified());
  EXPECT_FALSE(Boxes().empty());
}

// The boundary file holds every field of the project: a write whose field
// list misses a field of the layer (or that has no list at all, as when no
// project lists are open) keeps the old files and says so.
TEST_F(ShapeFileTest, AFieldListThatMissesAFieldOfTheLayerKeepsTheOldBoundaryFile) {
  CBoundaryLayer layer(nullptr);
  const double corners[2] = {45.0, 46.0};
  for (int i = 0; i < 2; ++i) {
    auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, i + 1, true));
    const double lat = corners[i];
    auto ring = Ring({{lat, -93.0}, {lat + 0.1, -93.0}, {lat + 0.1, -92.9}});
    field->AddPoints(ring.data(), static_cast<int>(ring.size()));
    field->fieldRecordId = 7 + i;
  }
  testing_env::MakeDeviceFolder(u"\\fb");
  SetFieldListSource([](std::vector<std::int32_t>& ids) { return ids = {7, 8}, true; });
  ASSERT_TRUE(layer.SaveBoundaryShapefile(u"\\fb\\boundary.shp"));
  const std::string shp = testing_env::ReadDeviceFile(u"\\fb\\boundary.shp");
  const std::string dbf = testing_env::ReadDeviceFile(u"\\fb\\boundary.dbf");
  ASSERT_EQ(CDbfFile(u"\\fb\\boundary.dbf").GetRecordCount(), 2u);

  struct Case {
    const char* name;
    FieldListSource source;
    bool written;
    std::uint32_t records;
  };
  const Case cases[] = {
      {"no field list", {}, false, 2},
      {"no project lists", [](std::vector<std::int32_t>&) { return false; }, false, 2},
      {"one field missing", [](std::vector<std::int32_t>& ids) { return ids = {8, 99}, true; }, false, 2},
      {"every field listed", [](std::vector<std::int32_t>& ids) { return ids = {99, 8, 7}, true; }, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::test::ResetUi();
    SetFieldListSource(c.source);
    layer.SetModified(true);
    EXPECT_EQ(layer.SaveBoundaryShapefile(u"\\fb\\boundary.shp"), c.written);
    EXPECT_EQ(layer.IsModified(), !c.written);
    EXPECT_EQ(Boxes().empty(), c.written);
    EXPECT_EQ(CDbfFile(u"\\fb\\boundary.dbf").GetRecordCount(), c.records);
    if (!c.written) {
      EXPECT_EQ(testing_env::ReadDeviceFile(u"\\fb\\boundary.shp"), shp);
      EXPECT_EQ(testing_env::ReadDeviceFile(u"\\fb\\boundary.dbf"), dbf);
    }
  }
}

TEST_F(ShapeFileTest, LogLayersCarryTheirValuesAttributesAndMarkers) {
  testing_env::MakeDeviceFolder(u"\\log");
  CDbfFile attributes;
  attributes.SetPath(u"\\log\\run.vdt");
  attributes.AddField(DBF_CHARACTER, 10, CString(u"SAMPLEid"));
  attributes.AddField(DBF_CHARACTER, 20, CString(u"\\Crop"));
  ASSERT_TRUE(attributes.Create() && attributes.Open());
  for (const char* row : {"defaults", "A7"}) {
    attributes.BlankRecord();
    attributes.PutAnsi(1, row);
    attributes.PutAnsi(2, "Wheat");
    attributes.AppendRecord();
  }
  attributes.Close();

  CLayer log(nullptr, kLayerLog);
  log.SetFilePath(u"\\log\\run.vgp");
  log.SetMarkerName(0, u"Rock");
  log.SetMarkerName(2, u"Weed");
  CMapObject* path = log.CreateObject(kObjectPath, 2, true);
  for (int i = 0; i < 50; ++i) {
    CMapVertex v = mapdoc_test::Vertex(LL(45.0 + i * 1e-4, -93.0));
    v.recordId = 2;
    v.altitude = 100.0;
    v.speed = 7.5;
    v.markers = i == 10 ? 1 : i == 20 ? 4 : i == 30 ? 5 : 0;
    path->AddVertex(v);
  }
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePoints(u"\\log\\marks.shp", log, kObjectPath, kObjectPath));
  ASSERT_TRUE(file.WritePoints(u"\\log\\all.shp", log, kObjectPath, 0));
  ASSERT_TRUE(file.WriteLines(u"\\log\\arc.shp", log, kObjectPath));

  CDbfFile marks(u"\\log\\marks.dbf");
  ASSERT_EQ(marks.GetRecordCount(), 3u);
  EXPECT_EQ(CDbfFile(u"\\log\\all.dbf").GetRecordCount(), 50u);
  std::vector<std::string> names;
  for (int i = 1; i <= marks.GetFieldCount(); ++i) {
    CString name;
    marks.GetFieldName(i, name);
    names.push_back(platform::ToUtf8(name.view()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ObjectID", "Speed", "Heading", "Elevation", "SampleID", "Crop", "Rock",
                                              "Weed"}));
  struct Row {
    double id, rock, weed;
  };
  const Row rows[] = {{1, 1, 0}, {2, 0, 1}, {3, 1, 1}};
  for (DWORD r = 1; r <= 3; ++r) {
    marks.GoToRecord(r);
    double id = 0, elevation = 0, rock = 0, weed = 0;
    std::string sample, crop;
    marks.GetNumber(1, id), marks.GetNumber(4, elevation), marks.GetNumber(7, rock), marks.GetNumber(8, weed);
    marks.GetAnsi(5, sample), marks.GetAnsi(6, crop);
    EXPECT_EQ(id, rows[r - 1].id);
    EXPECT_NEAR(elevation, 328.084, 1e-9);  // feet, as the settings are not metric
    EXPECT_EQ(rock, rows[r - 1].rock);
    EXPECT_EQ(weed, rows[r - 1].weed);
    EXPECT_EQ(sample.substr(0, 2), "A7");
    EXPECT_EQ(crop.substr(0, 5), "Wheat");
  }

  CDbfFile arc(u"\\log\\arc.dbf");
  ASSERT_EQ(arc.GetRecordCount(), 1u);
  names.clear();
  for (int i = 1; i <= arc.GetFieldCount(); ++i) {
    CString name;
    arc.GetFieldName(i, name);
    names.push_back(platform::ToUtf8(name.view()));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"ObjectID", "SAMPLEid", "Crop", "Length"}));
  arc.GoToRecord(1);
  double length = 0;
  arc.GetNumber(4, length);
  EXPECT_NEAR(length, 49 * 11.12 * 3.2808, 10.0);  // about 545 m in feet
}

TEST_F(ShapeFileTest, PrescriptionMapsMustBePolygons) {
  ShpBuilder polygons(5), points(1);
  polygons.Parts(5, {{{-93.0, 45.0}, {-93.0, 45.1}, {-92.9, 45.1}, {-93.0, 45.0}}});
  points.Big(1), points.Big(10), points.Int(1), points.Double(-93.0), points.Double(45.0);
  testing_env::WriteDeviceFile(u"\\rx\\rates.shp", polygons.Bytes());
  testing_env::WriteDeviceFile(u"\\rx\\pts.shp", points.Bytes());
  CDbfFile table;
  table.SetPath(u"\\rx\\rates.dbf");
  table.AddField(DBF_NUMERIC, 10, CString(u"Rate"), false, 1);
  ASSERT_TRUE(table.Create());
  table.Close();

  CVrtLayer rate(nullptr);
  rate.SetFilePath(u"\\rx\\rates.shp");
  ASSERT_TRUE(rate.Open(nullptr, false));  // one column in degrees: no question
  EXPECT_EQ(rate.m_productCount, 1);
  EXPECT_EQ(rate.m_rateColumns[0], 1);
  EXPECT_EQ(rate.GetLegendColumn(), 1);

  CVrtLayer wrong(nullptr);
  wrong.SetFilePath(u"\\rx\\pts.shp");
  EXPECT_FALSE(wrong.Open(nullptr, false));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_GE(Boxes()[0].text.Find(u"VRT prescription maps must be polygon shape files."), 0);
}

// A four-zone prescription written by GDAL: once the rate layer is loaded,
// each zone carries the rate of its row for the rate channel to send; a zone
// whose rate cell is blank carries none.
TEST_F(ShapeFileTest, APrescriptionsZonesCarryTheRatesOfTheirRows) {
  // Five zones of 100 m stacked northwards.
  const double rates[] = {100.0, 150.0, 200.0, 80.0, std::nan("")};
  std::vector<testing_env::RateZone> zones;
  for (int k = 0; k < 5; ++k) zones.push_back({-50.0, 100.0 * k, 50.0, 100.0 * (k + 1), rates[k]});
  std::string out;
  ASSERT_TRUE(testing_env::WritePrescriptionZones(u"\\rx", "zones", "Rate_N", zones, false, &out)) << out;

  CVrtLayer rx(nullptr);
  rx.SetFilePath(u"\\rx\\zones.shp");
  ASSERT_TRUE(rx.Open(nullptr, true));
  ASSERT_EQ(rx.m_rateColumns[0], 1);  // the lone column, no question
  ASSERT_TRUE(rx.Load(nullptr, false));
  ASSERT_EQ(rx.GetObjectCount(), 5);
  const double expected[] = {100.0, 150.0, 200.0, 80.0, -1.0};
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    MapPoint centre;
    GetMapProjection()->LatLongToMap(testing_env::ZoneLatitude(100.0 * k + 50.0), -93.0, centre);
    auto* zone = dynamic_cast<CFieldObject*>(rx.FindObjectAt(centre));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->rateValues[0], expected[k]);
    EXPECT_EQ(zone->rateValues[1], -1.0);  // one product
  }
}

// A prescription of four zones meeting at one corner (two shared edges
// running north-south, two east-west), written by GDAL: a point on a shared
// edge, and the corner where all four meet, lies in exactly one zone, so a
// look-ahead there gets a zone's rate and never the "no zone" one; a point on
// an outer edge lies in at most one; a point just inside a zone lies in it.
TEST_F(ShapeFileTest, APointOnASharedZoneEdgeLiesInExactlyOneZone) {
  std::vector<testing_env::RateZone> zones;
  const double rates[] = {100.0, 150.0, 200.0, 80.0};
  for (int k = 0; k < 4; ++k)
    zones.push_back({k % 2 ? 0.0 : -60.0, k / 2 ? 0.0 : -40.0, k % 2 ? 60.0 : 0.0, k / 2 ? 40.0 : 0.0, rates[k]});
  std::string out;
  ASSERT_TRUE(testing_env::WritePrescriptionZones(u"\\rx", "grid", "Rate_N", zones, false, &out)) << out;
  CVrtLayer rx(nullptr);
  rx.SetFilePath(u"\\rx\\grid.shp");
  ASSERT_TRUE(rx.Open(nullptr, true));
  ASSERT_TRUE(rx.Load(nullptr, false));
  ASSERT_EQ(rx.GetObjectCount(), 4);
  std::vector<CFieldObject*> fields;
  for (CMapObject* object : rx.GetObjects()) fields.push_back(dynamic_cast<CFieldObject*>(object));
  const auto containing = [&](MapPoint p) {
    int n = 0;
    for (CFieldObject* f : fields) n += f && f->Contains(p, false, false);
    return n;
  };
  // Every corner of every zone and every point along each of its edges, as
  // the map stores them.
  int shared = 0, outer = 0;
  for (CFieldObject* field : fields) {
    ASSERT_NE(field, nullptr);
    std::vector<MapPoint> ring;
    for (field->FirstVertex(false); field->HasVertex(); field->NextVertex()) ring.push_back(field->CurrentVertex()->position);
    ASSERT_GE(ring.size(), 4u);
    for (size_t i = 0; i + 1 < ring.size(); ++i) {
      const MapPoint a = ring[i], b = ring[i + 1];
      const int steps = 16;
      for (int k = 0; k <= steps; ++k) {
        // Points exactly on the edge: along an edge that runs straight
        // north-south or east-west on the map, every step; else its ends.
        if (k != 0 && k != steps && a.X != b.X && a.Y != b.Y) continue;
        const MapPoint p{a.X + static_cast<std::int32_t>((std::int64_t{b.X} - a.X) * k / steps),
                         a.Y + static_cast<std::int32_t>((std::int64_t{b.Y} - a.Y) * k / steps)};
        // On a shared edge or the shared corner when the points just beside
        // it, on both sides across the edge, lie in zones.
        const bool left = containing({p.X - 2, p.Y}) > 0, right = containing({p.X + 2, p.Y}) > 0;
        const bool up = containing({p.X, p.Y - 2}) > 0, down = containing({p.X, p.Y + 2}) > 0;
        const bool inner = (left && right) || (up && down);
        SCOPED_TRACE(testing::Message() << "(" << p.X << ", " << p.Y << ")");
        if (inner) {
          ++shared;
          EXPECT_EQ(containing(p), 1);
          EXPECT_NE(rx.FindObjectAt(p), nullptr);
        } else {
          ++outer;
          EXPECT_LE(containing(p), 1);
        }
      }
    }
  }
  EXPECT_GT(shared, 20);
  EXPECT_GT(outer, 20);
  // The zone a point just inside each corner lies in is that zone.
  for (int k = 0; k < 4; ++k) {
    MapPoint inside;
    GetMapProjection()->LatLongToMap(testing_env::ZoneLatitude((zones[k].south + zones[k].north) / 2),
                                     testing_env::ZoneLongitude((zones[k].west + zones[k].east) / 2), inside);
    auto* zone = dynamic_cast<CFieldObject*>(rx.FindObjectAt(inside));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->rateValues[0], rates[k]);
  }
}

// A UTF-8 table (its ".cpg" says so) is written again with the same bytes and
// the same ".cpg", so GDAL reads the same names after a load and a save.
TEST_F(ShapeFileTest, TextKeepsItsMeaningThroughALoadAndASave) {
  testing_env::MakeDeviceFolder(u"\\utf");
  testing_env::WriteDeviceFile(
      u"\\utf\\fields.geojson",
      "{\"type\":\"FeatureCollection\",\"features\":["
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"\xc5\x81\xc3\xb3" "d\xc5\xba pole\"},\"geometry\":"
      "{\"type\":\"Polygon\",\"coordinates\":[[[-93.0,45.0],[-92.9,45.0],[-92.9,45.1],[-93.0,45.0]]]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"Z\xc3\xbcrich Feld\"},\"geometry\":"
      "{\"type\":\"Polygon\",\"coordinates\":[[[-92.8,45.0],[-92.7,45.0],[-92.7,45.1],[-92.8,45.0]]]}},"
      "{\"type\":\"Feature\",\"properties\":{\"name\":\"\xc3\x91" "and\xc3\xba\"},\"geometry\":"
      "{\"type\":\"Polygon\",\"coordinates\":[[[-92.6,45.0],[-92.5,45.0],[-92.5,45.1],[-92.6,45.0]]]}}]}");
  const std::string folder = Host(u"\\utf");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + folder + "' && ogr2ogr -f 'ESRI Shapefile' -lco ENCODING=UTF-8 "
                                    "fields.shp fields.geojson",
                                    &out),
            0)
      << out;
  ASSERT_EQ(testing_env::ReadDeviceFile(u"\\utf\\fields.cpg"), "UTF-8");
  auto layer = Read(u"\\utf\\fields.shp");
  ASSERT_TRUE(opened && loaded);
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePolygons(u"\\utf\\saved.shp", *layer, kObjectField));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\utf\\saved.cpg"), "UTF-8");
  testing_env::RunCommand("ogrinfo -ro -al '" + folder + "/saved.shp' 2>&1", &out);
  for (const char* name : {"name (String) = \xc5\x81\xc3\xb3" "d\xc5\xba pole", "name (String) = Z\xc3\xbcrich Feld",
                           "name (String) = \xc3\x91" "and\xc3\xba"})
    EXPECT_NE(out.find(name), std::string::npos) << name << "\n" << out;
}

// Older writers leave the header's file length short of their records: the
// records after it are read while their headers are sound, junk is not.
TEST_F(ShapeFileTest, RecordsPastAShortHeaderLengthAreReadWhileSound) {
  auto points = [](int count) {
    ShpBuilder b(1);
    for (int i = 0; i < count; ++i)
      b.Big(static_cast<std::uint32_t>(i + 1)), b.Big(10), b.Int(1), b.Double(-93.0 + 0.01 * i), b.Double(45.0);
    return b;
  };
  auto withLength = [](std::string bytes, std::uint32_t words) {
    ShapeFileHeader h;
    std::memcpy(&h, bytes.data(), 100);
    h.SetFileLength(words);
    std::memcpy(bytes.data(), &h, 100);
    return bytes;
  };
  std::string three = points(3).Bytes();
  std::string badNumber = points(4).Bytes();
  badNumber[100 + 3 * 28 + 3] = 9;  // the fourth record claims number 9
  struct Case {
    const char* name;
    std::string bytes;
    size_t objects;
  } cases[] = {
      {"header covers one record", withLength(three, (100 + 28) / 2), 3},
      {"header covers none", withLength(three, 50), 3},
      {"junk after the end", three + "JUNKJUNKJUNKJUNK", 3},
      {"short header, then junk", withLength(three + std::string(20, '\xff'), (100 + 28) / 2), 3},
      {"a record out of sequence after the end", withLength(badNumber, (100 + 3 * 28) / 2), 3},
      {"a record longer than the file after the end",
       withLength(three + std::string("\0\0\0\x04\0\0\x01\0", 8) + std::string(20, '\0'), (100 + 3 * 28) / 2), 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::test::ResetUi();
    testing_env::WriteDeviceFile(u"\\in\\short.shp", c.bytes);
    auto layer = Read(u"\\in\\short.shp");
    ASSERT_TRUE(opened && loaded);
    EXPECT_EQ(Objects(*layer).size(), c.objects);
    EXPECT_TRUE(Boxes().empty()) << "no damage reported";
  }
}

// In a projected system every record's box holds the record's points, as
// the format wants (checked by reading the file back in python).
// A set much larger than the reader's window, with records across its
// pieces and one record wider than it, reads whole: every polygon with each
// of its points where the projection puts it; a last record cut short is
// reported and the ones before it stay.
TEST_F(ShapeFileTest, ASetLargerThanTheReadWindowReadsWhole) {
  ShpBuilder b(5);
  std::vector<std::vector<std::pair<double, double>>> rings;
  for (int k = 0; k < 1200; ++k) {
    const int n = k == 500 ? 30000 : 5 + (k * 37) % 300;  // record 501: 480 KB
    const double cx = -93.9 + (k % 40) * 0.045, cy = 44.1 + (k / 40) * 0.05, r = k == 500 ? 0.8 : 0.02;
    std::vector<std::pair<double, double>> ring;
    for (int v = 0; v + 1 < n; ++v) {
      const double a = -2.0 * M_PI * v / (n - 1);  // clockwise
      ring.emplace_back(cx + r * std::cos(a), cy + r * std::sin(a));
    }
    ring.push_back(ring.front());
    b.Parts(5, {ring});
    rings.push_back(std::move(ring));
  }
  std::string bytes = b.Bytes(-95, 43, -91, 47);
  testing_env::WriteDeviceFile(u"\\big.shp", bytes);
  // The same with its last record cut short (the header's length left as it was).
  testing_env::WriteDeviceFile(u"\\cut.shp", bytes.substr(0, bytes.size() - 9));
  CMapProjectionBatch projection(*GetMapProjection());
  for (const char16_t* path : {u"\\big.shp", u"\\cut.shp"}) {
    const bool cut = CString(path) == u"\\cut.shp";
    SCOPED_TRACE(cut ? "cut" : "whole");
    CShapeFile file(nullptr);
    CReadOnlyLayer layer(nullptr);
    layer.SetFilePath(path);
    ASSERT_TRUE(file.Load(layer, 1, 8, -1));
    EXPECT_EQ(file.GetLoadError().IsEmpty(), !cut);
    auto objects = Objects(layer, kObjectField);
    ASSERT_EQ(objects.size(), rings.size() - (cut ? 1 : 0));
    std::vector<bool> seen(rings.size());
    for (CMapObject* object : objects) {
      const int k = object->recordId - 1;
      ASSERT_TRUE(k >= 0 && k < static_cast<int>(rings.size()) && !seen[k]);
      seen[k] = true;
      const auto& points = static_cast<CFieldObject*>(object)->Points();
      ASSERT_EQ(points.size(), rings[k].size()) << k;
      for (size_t v = 0; v < points.size(); ++v) {
        MapPoint want;
        projection.LatLongToMap(rings[k][v].second, rings[k][v].first, want);
        ASSERT_EQ(points[v], want) << k << " " << v;
      }
    }
  }
}

TEST_F(ShapeFileTest, RecordBoxesHoldTheirPointsInProjectedSystems) {
  Settings().m_display.m_LatLongStyle = kUtm;
  Settings().m_display.m_GCTPDatum = kDatumWgs1984;
  Settings().m_display.m_GCTPZone = 15;
  CReadOnlyLayer layer(nullptr);
  // A long line along a parallel and a large field: their extremes in UTM are
  // not at the corners of their map-unit extents.
  CMapObject* line = layer.CreateObject(kObjectPath, 1, true);
  for (int i = 0; i <= 20; ++i) line->AddPoint(1, LL(46.0, -95.5 + 0.2 * i));
  auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 2, true));
  auto ring = Ring({{45.0, -95.5}, {46.0, -95.0}, {45.5, -91.5}, {44.8, -93.0}});
  field->AddPoints(ring.data(), static_cast<int>(ring.size()));
  testing_env::MakeDeviceFolder(u"\\utm");
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WriteLines(u"\\utm\\arc.shp", layer, kObjectPath));
  ASSERT_TRUE(file.WritePolygons(u"\\utm\\poly.shp", layer, kObjectField));
  const char* script =
      "import struct,sys\n"
      "for path in sys.argv[1:]:\n"
      "  d=open(path,'rb').read(); at=100; hb=struct.unpack('<4d',d[36:68])\n"
      "  while at<len(d):\n"
      "    n,words=struct.unpack('>2i',d[at:at+8]); c=d[at+8:at+8+2*words]; at+=8+2*words\n"
      "    box=struct.unpack('<4d',c[4:36]); parts,points=struct.unpack('<2i',c[36:44])\n"
      "    xy=[struct.unpack('<2d',c[44+4*parts+16*i:60+4*parts+16*i]) for i in range(points)]\n"
      "    xs=[p[0] for p in xy]; ys=[p[1] for p in xy]\n"
      "    print(path[-8:], n, 'miss %.3f' % max(box[0]-min(xs), box[1]-min(ys), max(xs)-box[2], max(ys)-box[3],\n"
      "          hb[0]-box[0], hb[1]-box[1], box[2]-hb[2], box[3]-hb[3]),\n"
      "          'tight %.3f' % max(abs(box[0]-min(xs)), abs(box[1]-min(ys)), abs(max(xs)-box[2]), abs(max(ys)-box[3])))\n";
  testing_env::WriteDeviceFile(u"\\utm\\boxes.py", script);
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("python3 '" + Host(u"\\utm\\boxes.py") + "' '" + Host(u"\\utm\\arc.shp") + "' '" +
                                        Host(u"\\utm\\poly.shp") + "'",
                                    &out),
            0)
      << out;
  EXPECT_EQ(out, "/arc.shp 1 miss 0.000 tight 0.000\npoly.shp 1 miss 0.000 tight 0.000\n");
}

// A projected file without the program's ".gpe" is placed by the ".prj" that
// other GIS programs write; without either, opening it quietly refuses it.
TEST_F(ShapeFileTest, ProjectedFilesArePlacedByTheirPrj) {
  testing_env::MakeDeviceFolder(u"\\prj");
  const std::string folder = Host(u"\\prj");
  struct Case {
    const char* name;
    const char* srs;  // what ogr2ogr projects to (and names in the ".prj")
    double lat, lon;
    int system, datum, zone;
    double tolerance;  // metres
  };
  const Case cases[] = {
      {"utm15n", "EPSG:26915", 45.0, -93.0, kUtm, kDatumWgs1984, 15, 1.0},
      {"utm15s", "EPSG:32715", -30.0, -93.0, kUtm, kDatumWgs1984, -15, 1.0},
      {"nad27", "EPSG:26715", 45.0, -93.0, kUtm, kDatumNad1927, 15, 5.0},
      {"spm", "EPSG:26993", 44.0, -94.0, kStatePlaneMetres, kDatumWgs1984, 2203, 1.0},
      {"spft", "EPSG:26851", 44.0, -94.0, kStatePlaneFeet, kDatumWgs1984, 2203, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char json[256];
    std::snprintf(json, sizeof json,
                  "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"id\":1},"
                  "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%.6f,%.6f]}}]}",
                  c.lon, c.lat);
    testing_env::WriteDeviceFile(CString(u"\\prj\\") + CString(c.name) + u".geojson", json);
    std::string out;
    ASSERT_EQ(testing_env::RunCommand("cd '" + folder + "' && ogr2ogr -f 'ESRI Shapefile' -s_srs EPSG:4326 -t_srs " +
                                          c.srs + " " + c.name + ".shp " + c.name + ".geojson",
                                      &out),
              0)
        << out;
    auto layer = Read(CString(u"\\prj\\") + CString(c.name) + u".shp");
    ASSERT_TRUE(opened && loaded);
    EXPECT_EQ(layer->m_system, c.system);
    EXPECT_EQ(layer->m_datum, c.datum);
    EXPECT_EQ(layer->m_zone, c.zone);
    auto objects = Objects(*layer);
    ASSERT_EQ(objects.size(), 1u);
    double lat = 0, lon = 0;
    GetMapProjection()->MapToLatLong(PointsOf(objects[0])[0], lat, lon);
    EXPECT_NEAR(lat, c.lat, c.tolerance / 111000.0);
    EXPECT_NEAR(lon, c.lon, c.tolerance / 80000.0);
  }
  // The same file with the OGC form of the text (as other programs write it).
  std::string wkt;
  ASSERT_EQ(testing_env::RunCommand("gdalsrsinfo -o wkt1 EPSG:26993", &wkt), 0);
  testing_env::WriteDeviceFile(u"\\prj\\spm.prj", wkt);
  DeleteFileW(u"\\prj\\spm.gpe");
  auto ogc = Read(u"\\prj\\spm.shp");
  ASSERT_TRUE(opened && loaded);
  EXPECT_EQ(ogc->m_system, kStatePlaneMetres);
  EXPECT_EQ(ogc->m_zone, 2203);

  // Neither ".prj" nor ".gpe": refused with a message, nothing written.
  DeleteFileW(u"\\prj\\utm15n.prj");
  DeleteFileW(u"\\prj\\utm15n.gpe");
  platform::test::ResetUi();
  auto unknown = Read(u"\\prj\\utm15n.shp");
  EXPECT_FALSE(opened);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_GE(Boxes()[0].text.Find(u"not known"), 0);
  EXPECT_FALSE(FileExists(u"\\prj\\utm15n.gpe"));
}

// A ".prj" or ".gpe" cut short names no system: "UTM_Zone_1" of "UTM_Zone_15N" or a
// shortened unit would place the field in another zone or scale, so the
// file is refused with the message of a file nothing places.
TEST_F(ShapeFileTest, ACutPrjOrSystemRecordPlacesNothing) {
  testing_env::MakeDeviceFolder(u"\\prjcut");
  testing_env::WriteDeviceFile(u"\\prjcut\\field.geojson",
                               "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":"
                               "{\"id\":1},\"geometry\":{\"type\":\"Point\",\"coordinates\":[-93.0,45.0]}}]}");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + Host(u"\\prjcut") +
                                        "' && ogr2ogr -f 'ESRI Shapefile' -s_srs EPSG:4326 -t_srs EPSG:26915 field.shp "
                                        "field.geojson",
                                    &out),
            0)
      << out;
  const std::string whole = testing_env::ReadDeviceFile(u"\\prjcut\\field.prj");
  const size_t zone = whole.find("Zone_15N");
  const size_t unit = whole.rfind("UNIT[");
  ASSERT_NE(zone, std::string::npos) << whole;
  ASSERT_NE(unit, std::string::npos) << whole;
  const struct {
    const char* where;
    size_t size;
  } cuts[] = {{"inside the zone", zone + 6}, {"inside the unit", unit + 10}, {"before the last bracket", whole.rfind(']')}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    DeleteFileW(u"\\prjcut\\field.gpe");
    testing_env::WriteDeviceFile(u"\\prjcut\\field.prj", whole.substr(0, cut.size));
    platform::test::ResetUi();
    auto layer = Read(u"\\prjcut\\field.shp");
    EXPECT_FALSE(opened);
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_GE(Boxes()[0].text.Find(u"not known"), 0);
    EXPECT_FALSE(FileExists(u"\\prjcut\\field.gpe"));
  }
  // The whole text places it in zone 15.
  DeleteFileW(u"\\prjcut\\field.gpe");
  testing_env::WriteDeviceFile(u"\\prjcut\\field.prj", whole);
  {
    auto layer = Read(u"\\prjcut\\field.shp");
    ASSERT_TRUE(opened && loaded);
    EXPECT_EQ(layer->m_system, kUtm);
    EXPECT_EQ(layer->m_zone, 15);
  }
  // The program's own record of the system, cut inside its last line, names
  // none either: without the ".prj" the file is refused, not put in zone 1.
  const std::string gpe = testing_env::ReadDeviceFile(u"\\prjcut\\field.gpe");
  const size_t zoneLine = gpe.find("Zone=15");
  ASSERT_NE(zoneLine, std::string::npos) << gpe;
  ASSERT_EQ(gpe.find('[', zoneLine), std::string::npos) << "the zone is the record's last line: " << gpe;
  DeleteFileW(u"\\prjcut\\field.prj");
  testing_env::WriteDeviceFile(u"\\prjcut\\field.gpe", gpe.substr(0, zoneLine + 6));
  platform::test::ResetUi();
  Read(u"\\prjcut\\field.shp");
  EXPECT_FALSE(opened);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_GE(Boxes()[0].text.Find(u"not known"), 0);
  // Whole, it places the file on its own.
  testing_env::WriteDeviceFile(u"\\prjcut\\field.gpe", gpe);
  auto layer = Read(u"\\prjcut\\field.shp");
  ASSERT_TRUE(opened && loaded);
  EXPECT_EQ(layer->m_zone, 15);
}

// State Plane files in feet, as ogr2ogr writes them from the coordinates
// cs2cs gives: US survey feet (Connecticut, California zone III, Minnesota
// South) and international feet (Arizona East) are each read in their own
// foot, where cs2cs put them; the unit is kept with the program's record of
// the file, so a second opening reads them alike.
TEST_F(ShapeFileTest, StatePlaneFeetAreReadInTheirOwnFoot) {
  testing_env::MakeDeviceFolder(u"\\feet");
  const std::string folder = Host(u"\\feet");
  struct Case {
    const char* name;
    const char* srs;
    double lat, lon;
    int zone;
    bool usFeet;
  };
  const Case cases[] = {
      {"ct", "EPSG:2234", 41.6, -72.7, 600, true},
      {"ca3", "EPSG:2227", 37.5, -121.5, 403, true},
      {"mns", "EPSG:26851", 44.0, -94.0, 2203, true},
      {"aze", "EPSG:2222", 32.5, -110.5, 201, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xy;
    char input[64];
    std::snprintf(input, sizeof input, "%.6f %.6f", c.lat, c.lon);
    ASSERT_EQ(testing_env::RunCommand("echo '" + std::string(input) + "' | cs2cs -f %.4f EPSG:4269 " + c.srs, &xy), 0)
        << xy;
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(xy.c_str(), "%lf %lf", &x, &y), 2) << xy;
    char json[256];
    std::snprintf(json, sizeof json,
                  "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\",\"properties\":{\"id\":1},"
                  "\"geometry\":{\"type\":\"Point\",\"coordinates\":[%.4f,%.4f]}}]}",
                  x, y);
    testing_env::WriteDeviceFile(CString(u"\\feet\\") + CString(c.name) + u".geojson", json);
    std::string out;
    ASSERT_EQ(testing_env::RunCommand("cd '" + folder + "' && ogr2ogr -f 'ESRI Shapefile' -a_srs " + c.srs + " " +
                                          c.name + ".shp " + c.name + ".geojson",
                                      &out),
              0)
        << out;
    const std::string prj = testing_env::ReadDeviceFile(CString(u"\\feet\\") + CString(c.name) + u".prj");
    EXPECT_NE(prj.find(c.usFeet ? "US survey foot" : "\"foot\""), std::string::npos) << prj;
    for (int opening = 0; opening < 2; ++opening) {  // by the ".prj", then by the program's record
      SCOPED_TRACE(opening);
      auto layer = Read(CString(u"\\feet\\") + CString(c.name) + u".shp");
      ASSERT_TRUE(opened && loaded);
      EXPECT_EQ(layer->m_system, kStatePlaneFeet);
      EXPECT_EQ(layer->m_zone, c.zone);
      auto objects = Objects(*layer);
      ASSERT_EQ(objects.size(), 1u);
      double lat = 0, lon = 0;
      GetMapProjection()->MapToLatLong(PointsOf(objects[0])[0], lat, lon);
      // Within 5 cm, the map plane's own rounding (2 cm) with room to spare;
      // a foot of the other kind is 2 ppm off: 0.8 to 4 m here.
      EXPECT_NEAR(lat, c.lat, 0.05 / 111000.0);
      EXPECT_NEAR(lon, c.lon, 0.05 / 83000.0);
    }
  }
}

// A power cut at any step of replacing a set leaves the old set or the new
// one, whole, once the set is next opened or the program starts; the ".gpe"
// that tells the program the set's coordinate system goes with its set (the
// new set is written after the display system changed to UTM).
TEST_F(ShapeFileTest, ACutAtAnyStepOfASaveLeavesTheOldSetOrTheNewOne) {
  testing_env::MakeDeviceFolder(u"\\cut");
  const std::string folder = Host(u"\\cut");
  SetAsGdalSeesIt gdal;
  CReadOnlyLayer two(nullptr), three(nullptr);
  for (int i = 0; i < 3; ++i) {
    if (i < 2) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
    three.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  }
  bool sawOld = false, sawNew = false;
  for (int cut = 0;; ++cut) {
    SCOPED_TRACE(cut);
    CShapeFile file(nullptr);
    Settings().m_display.m_LatLongStyle = kLatLongDegrees;
    ASSERT_TRUE(file.WritePoints(u"\\cut\\set.shp", two, kObjectPoint, 0));
    Settings().m_display.m_LatLongStyle = kUtm;
    Settings().m_display.m_GCTPDatum = kDatumWgs1984;
    Settings().m_display.m_GCTPZone = 15;
    SetShapefileCommitCut(cut);
    bool cutShort = false;
    try {
      file.WritePoints(u"\\cut\\set.shp", three, kObjectPoint, 0);
    } catch (...) {
      cutShort = true;
    }
    SetShapefileCommitCut(-1);
    if (!cutShort) break;  // every step has been cut
    // A start that cannot read the note leaves the set as the cut left it.
    platform::faults::Arm(platform::faults::Kind::kOpen, 1, true);
    RecoverShapefileSets(u"\\cut");
    platform::faults::Disarm();
    // Half-way, GDAL meets a broken set; the next start-up mends it.
    RecoverShapefileSets(u"\\cut");
    const std::string out = gdal(folder);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    const bool isNew = out.find("Feature Count: 3") != std::string::npos;
    EXPECT_TRUE(isNew || out.find("Feature Count: 2") != std::string::npos) << out;
    EXPECT_EQ(CDbfFile(u"\\cut\\set.dbf").GetRecordCount(), isNew ? 3u : 2u);
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\cut\\set.shx").size(), isNew ? 124u : 116u);
    {
      CIniFile gpe(u"\\cut\\set.gpe");
      EXPECT_EQ(gpe.GetString(u"CoordSys", u"System", CString()), isNew ? u"4.00000000" : u"1.00000000") << out;
    }
    EXPECT_EQ(out.find("UTM") != std::string::npos, isNew) << out;
    EXPECT_EQ(out.find(".part"), std::string::npos) << out;
    EXPECT_EQ(out.find(".commit"), std::string::npos) << out;
    (isNew ? sawNew : sawOld) = true;
  }
  EXPECT_TRUE(sawOld && sawNew) << "cuts before and after the commit note";
  Settings().m_display.m_LatLongStyle = kLatLongDegrees;
  // Opening a set mends it too; a table left half-written alone goes.
  testing_env::WriteDeviceFile(u"\\cut\\set.dbf.part", "half");
  auto layer = Read(u"\\cut\\set.shp");
  ASSERT_TRUE(opened && loaded);
  EXPECT_EQ(Objects(*layer).size(), 3u);
  EXPECT_FALSE(FileExists(u"\\cut\\set.dbf.part"));
}

// A call that fails at any step of replacing a set (the medium full, a rename
// refused, a folder that cannot be listed) is reported, and leaves the old set or the new one, whole, once
// the set is next opened or the program starts.
TEST_F(ShapeFileTest, AFailedCallAtAnyStepOfASaveLeavesTheOldSetOrTheNewOne) {
  namespace faults = platform::faults;
  testing_env::MakeDeviceFolder(u"\\fail");
  const std::string folder = Host(u"\\fail");
  SetAsGdalSeesIt gdal;
  CReadOnlyLayer two(nullptr), three(nullptr);
  for (int i = 0; i < 3; ++i) {
    if (i < 2) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
    three.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  }
  std::map<faults::Kind, int> coded;  // failures reported with a code, by kind
  for (faults::Kind kind :
       {faults::Kind::kCreate, faults::Kind::kSync, faults::Kind::kRename, faults::Kind::kFolderList}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE(std::string(faults::KindName(kind)) + ":" + std::to_string(n));
      CShapeFile file(nullptr);
      ASSERT_TRUE(file.WritePoints(u"\\fail\\set.shp", two, kObjectPoint, 0));
      platform::test::ResetUi();
      faults::Arm(kind, n);
      const bool written = file.WritePoints(u"\\fail\\set.shp", three, kObjectPoint, 0);
      const bool injected = faults::Injected() > 0;
      faults::Disarm();
      if (!injected) break;
      if (!written) {
        // Reported with the failed call's own code (the medium full, an I/O
        // error), naming the set.
        ASSERT_FALSE(platform::test::MessageBoxes().empty()) << "a failed save is reported";
        const platform::test::MessageBoxRecord& box = platform::test::MessageBoxes().back();
        const std::string said = platform::ToUtf8(box.text.view()) + " | " + platform::ToUtf8(box.caption.view());
        const std::string code = kind == faults::Kind::kCreate ? "112" : "29";
        if (said.find("Error Code") != std::string::npos) {
          ++coded[kind];
          EXPECT_NE(said.find("Error Code: " + code), std::string::npos) << said;
        }
        EXPECT_NE(said.find("set."), std::string::npos) << said;
      }
      RecoverShapefileSets(u"\\fail");
      const std::string out = gdal(folder);
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      const bool isNew = out.find("Feature Count: 3") != std::string::npos;
      EXPECT_TRUE(isNew || out.find("Feature Count: 2") != std::string::npos) << out;
      if (written) {
        EXPECT_TRUE(isNew) << "a save reported done left the old set\n" << out;
      }
      EXPECT_EQ(CDbfFile(u"\\fail\\set.dbf").GetRecordCount(), isNew ? 3u : 2u) << out;
      EXPECT_EQ(testing_env::ReadDeviceFile(u"\\fail\\set.shx").size(), isNew ? 124u : 116u) << out;
      EXPECT_EQ(out.find(".part"), std::string::npos) << out;
      EXPECT_EQ(out.find(".commit"), std::string::npos) << out;
    }
  }
  for (faults::Kind kind : {faults::Kind::kCreate, faults::Kind::kSync, faults::Kind::kRename})
    EXPECT_GT(coded[kind], 0) << faults::KindName(kind);
}

// A commit note cut short (a copy of the folder taken half-way through a
// save) names only the first renames: finishing it would join a new index
// and table to the old shapes. Cut inside a line or at a line's end, it is
// no note: the parts go and the old set stays whole; the whole note, cut
// only before its last line end, finishes the new set.
TEST_F(ShapeFileTest, ACutCommitNoteLeavesTheOldSetWhole) {
  testing_env::MakeDeviceFolder(u"\\note");
  const std::string folder = Host(u"\\note");
  SetAsGdalSeesIt gdal;
  CReadOnlyLayer two(nullptr), three(nullptr);
  for (int i = 0; i < 3; ++i) {
    if (i < 2) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
    three.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  }
  // Saves the two points, then the three cut at `step`: true when the note
  // then stands with the parts and nothing renamed yet.
  auto saveCutAt = [&](int step) {
    CShapeFile file(nullptr);
    EXPECT_TRUE(file.WritePoints(u"\\note\\set.shp", two, kObjectPoint, 0));
    SetShapefileCommitCut(step);
    bool cutShort = false;
    try {
      file.WritePoints(u"\\note\\set.shp", three, kObjectPoint, 0);
    } catch (...) {
      cutShort = true;
    }
    SetShapefileCommitCut(-1);
    return cutShort && FileExists(u"\\note\\set.shp.commit") && FileExists(u"\\note\\set.shp.part");
  };
  int step = 0;
  while (!saveCutAt(step)) {
    RecoverShapefileSets(u"\\note");
    ASSERT_LT(++step, 20);
  }
  const std::string note = testing_env::ReadDeviceFile(u"\\note\\set.shp.commit");
  const size_t shapesLine = note.find("set.shp.part");
  ASSERT_NE(shapesLine, std::string::npos) << note;
  const struct {
    size_t size;
    bool isNew;
  } cuts[] = {{5, false}, {shapesLine, false}, {shapesLine + 16, false}, {note.size() - 3, false},
              {note.size() - 1, true}, {note.size(), true}};
  for (const auto& c : cuts) {
    SCOPED_TRACE(note.substr(0, c.size));
    RecoverShapefileSets(u"\\note");
    ASSERT_TRUE(saveCutAt(step));
    testing_env::WriteDeviceFile(u"\\note\\set.shp.commit", note.substr(0, c.size));
    RecoverShapefileSets(u"\\note");
    const std::string out = gdal(folder);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find(c.isNew ? "Feature Count: 3" : "Feature Count: 2"), std::string::npos) << out;
    EXPECT_EQ(CDbfFile(u"\\note\\set.dbf").GetRecordCount(), c.isNew ? 3u : 2u);
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\note\\set.shx").size(), c.isNew ? 124u : 116u);
    EXPECT_EQ(out.find(".part"), std::string::npos) << out;
    EXPECT_EQ(out.find(".commit"), std::string::npos) << out;
  }
}

namespace {

// A commit note that did not come from this set's own save (from a card, a
// copied folder, a package) finishes nothing but the set's own parts: every
// line naming another file, a part not its target's own, a path, or the
// deletion of anything but the ".prj" is left alone, at start-up and when
// the set is opened; and a note that does not name every file of the set
// finishes nothing (its parts are rolled back).
TEST_F(ShapeFileTest, ACommitNoteActsOnlyOnItsOwnSet) {
  testing_env::MakeDeviceFolder(u"\\card");
  CReadOnlyLayer two(nullptr);
  for (int i = 0; i < 2; ++i) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePoints(u"\\card\\drive.shp", two, kObjectPoint, 0));
  const std::string shp = testing_env::ReadDeviceFile(u"\\card\\drive.shp");
  const std::string prj = testing_env::ReadDeviceFile(u"\\card\\drive.prj");
  testing_env::WriteDeviceFile(u"\\card\\drive.vgp", "the user's log");
  testing_env::WriteDeviceFile(u"\\card\\drive_arc.dbf", "the user's table");
  testing_env::WriteDeviceFile(u"\\card\\batch.pmb", "a batch file");
  testing_env::WriteDeviceFile(u"\\card\\other.shp", "another set");
  testing_env::WriteDeviceFile(u"\\card\\drive.shx.part", "shx of its own");
  const char* note =
      "-\tdrive.vgp\n"                   // another file of the folder deleted
      "batch.pmb\tdrive_arc.dbf\n"       // a file moved over another
      "batch.pmb\tdrive.dbf\n"           // a foreign file moved over one of the set
      "drive.shx.part\tdrive.shp\n"      // a part over another of the set's files
      "-\tdrive.shp\n"                   // the set's shapes deleted
      "-\tother.shp\n"                   // another set's file deleted
      "..\\drive.prj.part\tdrive.prj\n"  // a path
      "drive.prj.part\tdrive.prj\n";     // its own part, but the note names not all the set: rolled back
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass ? "opened" : "start-up");
    testing_env::WriteDeviceFile(u"\\card\\drive.shp.commit", note);
    testing_env::WriteDeviceFile(u"\\card\\drive.prj.part", "PROJCS[\"new\"]");
    if (pass) {
      auto layer = Read(u"\\card\\drive.shp");
      EXPECT_TRUE(opened && loaded);
    } else {
      RecoverShapefileSets(u"\\card");
    }
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\drive.vgp"), "the user's log");
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\drive_arc.dbf"), "the user's table");
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\batch.pmb"), "a batch file");
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\other.shp"), "another set");
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\drive.shp"), shp);
    EXPECT_EQ(CDbfFile(u"\\card\\drive.dbf").GetRecordCount(), 2u);
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\card\\drive.prj"), prj);
    EXPECT_FALSE(FileExists(u"\\card\\drive.prj.part"));
    EXPECT_FALSE(FileExists(u"\\card\\drive.shp.commit"));
    EXPECT_FALSE(FileExists(u"\\card\\drive.shx.part"));  // rolled back with the set's other parts
    testing_env::WriteDeviceFile(u"\\card\\drive.shx.part", "shx of its own");
  }
  // A note too large to be one of ours acts on nothing and goes.
  std::string huge = "-\tdrive.prj\n";
  huge.resize(1 << 20, '\n');
  testing_env::WriteDeviceFile(u"\\card\\drive.shp.commit", huge);
  RecoverShapefileSets(u"\\card");
  EXPECT_TRUE(FileExists(u"\\card\\drive.prj"));
  EXPECT_FALSE(FileExists(u"\\card\\drive.shp.commit"));
}

// Sets written into a group change together. A cut after the group's commit
// note puts every set's parts in place, also when one of the sets is opened
// (or written) before the start-up pass comes to the note; a cut before it
// leaves every set as it was. A note's lines act only on the group's own
// files and parts.
TEST_F(ShapeFileTest, AGroupsSetsChangeTogetherWhereverItsCutIsFound) {
  testing_env::MakeDeviceFolder(u"\\grp");
  CReadOnlyLayer two(nullptr), three(nullptr);
  for (int i = 0; i < 3; ++i) {
    if (i < 2) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
    three.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  }
  const std::vector<CString> sets = {u"\\grp\\g_A.shp", u"\\grp\\g_B.shp"};
  const auto features = [&](const CString& set) {
    std::string out;
    testing_env::RunCommand("ogrinfo -ro -al -so '" + Host(set) + "' 2>&1", &out);
    if (out.find("ERROR") != std::string::npos) return -1;
    const size_t at = out.find("Feature Count: ");
    return at == std::string::npos ? -1 : std::stoi(out.substr(at + 15));
  };
  const auto leftovers = [&] {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(Host(u"\\grp"))) {
      const std::string name = entry.path().filename().string();
      if (name.find(".part") != std::string::npos || name.find(".commit") != std::string::npos) names += name + " ";
    }
    return names;
  };
  const auto writeOld = [&] {
    for (const CString& set : sets) ASSERT_TRUE(CShapeFile(nullptr).WritePoints(set, two, kObjectPoint, 0));
  };
  const auto writeNewParts = [&](CShapefileGroupCommit& group) {
    ASSERT_TRUE(group.Begin(sets, {}));
    CShapeFile writer(nullptr);
    writer.SetGroupCommit(&group);
    for (const CString& set : sets) ASSERT_TRUE(writer.WritePoints(set, three, kObjectPoint, 0));
    for (const CString& set : sets) EXPECT_EQ(features(set), 2) << "a set changed before the commit";
  };

  // Cut after the note: every rename after the note's own fails, as if the
  // power went there. Opening one set then puts both in place.
  writeOld();
  {
    CShapefileGroupCommit group(u"\\grp\\g_");
    writeNewParts(group);
    platform::faults::Arm(platform::faults::Kind::kRename, 2, true);
    CString failed;
    EXPECT_FALSE(group.Commit(&failed));
    platform::faults::Disarm();
    EXPECT_EQ(failed, CString(u"\\grp\\g_A.shx"));
  }
  EXPECT_TRUE(FileExists(u"\\grp\\g_.sets.commit"));
  auto layer = Read(u"\\grp\\g_B.shp");
  EXPECT_TRUE(opened && loaded);
  EXPECT_EQ(layer->GetObjectCount(), 3);
  for (const CString& set : sets) EXPECT_EQ(features(set), 3);
  EXPECT_EQ(leftovers(), "");

  // Cut before the note: the parts are there as the cut left them, and the
  // start-up pass rolls the group back and names its sets.
  writeOld();
  {
    CShapefileGroupCommit group(u"\\grp\\g_");
    writeNewParts(group);
    std::filesystem::copy(Host(u"\\grp"), Host(u"\\kept"), std::filesystem::copy_options::recursive);
  }
  std::filesystem::copy(Host(u"\\kept"), Host(u"\\grp"),
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  ASSERT_NE(leftovers(), "");
  ShapefileRecovery recovered;
  RecoverShapefileSets(u"\\grp", 0, &recovered);
  for (const CString& set : sets) EXPECT_EQ(features(set), 2);
  EXPECT_EQ(leftovers(), "");
  EXPECT_EQ(recovered.notMade, sets);

  // A note's lines that name other files, paths or parts not their target's
  // own touch nothing.
  testing_env::WriteDeviceFile(u"\\grp\\batch.pmb", "a batch file");
  testing_env::WriteDeviceFile(u"\\grp\\g_A.dbf.part", "a part");
  testing_env::WriteDeviceFile(u"\\grp\\g_.sets.commit",
                               "commit\n-\tbatch.pmb\n-\tg_A.shp\ng_A.dbf.part\tg_A.shp\n..\\g_A.shp.part\tg_A.shp\n"
                               "g_A.dbf.part\tbatch.pmb\n");
  RecoverShapefileSets(u"\\grp", 0);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\grp\\batch.pmb"), "a batch file");
  EXPECT_EQ(features(sets[0]), 2);
  EXPECT_EQ(leftovers(), "");
}

}  // namespace

namespace {

long MaxResidentKb() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A file of the size, all of it a hole: reading it whole would take that much memory.
void PutSparse(const CString& path, off_t size) {
  testing_env::WriteDeviceFile(path, "");
  ASSERT_EQ(::truncate(Host(path).c_str(), size), 0);
}

// Side files far larger than any the program writes are refused by their
// size before a byte of them is read: a 1 GiB ".prj", ".gpe" or ".cpg" and a
// 480 MB ".lgd" cost no memory, the set opens as well as it can without
// them, and none of them is written over.
TEST_F(ShapeFileTest, HugeSideFilesAreRefusedBeforeTheyAreRead) {
  testing_env::MakeDeviceFolder(u"\\huge");
  CReadOnlyLayer two(nullptr);
  for (int i = 0; i < 2; ++i) two.CreateObject(kObjectPoint, i + 1, true)->AddPoint(i + 1, LL(45.0 + 0.01 * i, -93.0));
  CShapeFile file(nullptr);
  ASSERT_TRUE(file.WritePoints(u"\\huge\\set.shp", two, kObjectPoint, 0));
  const off_t gib = off_t{1} << 30;
  const long before = MaxResidentKb();

  // Without its ".gpe", the set's huge ".prj" places nothing; degrees open as they are.
  ASSERT_TRUE(DeleteFileW(u"\\huge\\set.gpe"));
  PutSparse(u"\\huge\\set.prj", gib);
  PutSparse(u"\\huge\\set.cpg", gib);
  {
    auto layer = Read(u"\\huge\\set.shp");
    EXPECT_TRUE(opened && loaded);
    EXPECT_EQ(Objects(*layer).size(), 2u);
    EXPECT_EQ(DbfCodePage(u"\\huge\\set.dbf"), "");
  }
  // A huge ".gpe" is reported (as every INI file that is too large) and left
  // as it is; the set opens.
  platform::test::ResetUi();
  PutSparse(u"\\huge\\set.gpe", gib);
  {
    // One report says it, however often the layer and its reader read or
    // write the settings.
    std::vector<std::string> reports;
    const FileErrorReporter previous =
        SetFileErrorReporter([&](const CString& text, const CString&) { reports.push_back(platform::ToUtf8(text.view())); });
    {
      auto layer = Read(u"\\huge\\set.shp");
      EXPECT_TRUE(opened && loaded);
    }
    SetFileErrorReporter(previous);
    std::string texts;
    for (const std::string& r : reports) texts += r + "\n";
    ASSERT_EQ(reports.size(), 1u) << texts;
    EXPECT_NE(reports[0].find("too large"), std::string::npos) << texts;
  }
  // A legend of 480 MB: refused with its message, the classes as they were.
  PutSparse(u"\\huge\\set.lgd", 480ll << 20);
  platform::test::ResetUi();
  CLegend legend;
  legend.AddBreak({1.0, RGB(255, 0, 0), 0.0});
  EXPECT_FALSE(legend.Load(u"\\huge\\set.lgd"));
  EXPECT_EQ(legend.GetBreaks().GetCount(), 1);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_GE(Boxes().back().text.Find(u"at most 10000"), 0) << Boxes().back().text;

  EXPECT_LT(MaxResidentKb() - before, 64 * 1024) << "kilobytes taken while the huge files were met";
  for (const char* ext : {"prj", "gpe", "cpg"})
    EXPECT_EQ(std::filesystem::file_size(Host(u"\\huge\\set.") + ext), static_cast<std::uintmax_t>(gib)) << ext;
}

}  // namespace
