#include "mapdoc/logs/gpl_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/formats/dbf_file.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"
#include "positioning/coords/map_projection.h"
#include "positioning/gps/gps_neighbours.h"

namespace {

using testing_env::ReadDeviceFile;
using testing_env::WriteDeviceFile;

MapPoint At(double latitude, double longitude) {
  MapPoint p{0, 0};
  GetMapProjection()->LatLongToMap(latitude, longitude, p);
  return p;
}

class GplFileTest : public MapDocTest {
 protected:
  void SetUp() override {
    MapDocTest::SetUp();
    InstallTextLogServices();
    testing_env::MakeDeviceFolder(u"\\Logs");
  }

  // Reads a text log made of the lines into a fresh layer.
  std::unique_ptr<CLayer> ReadLines(const std::string& text, const CString& path = u"\\Logs\\t.gpl") {
    WriteDeviceFile(path, text);
    auto layer = std::make_unique<CLayer>(nullptr, kLayerLog);
    layer->SetFilePath(path);
    CGplFile file(nullptr);
    EXPECT_TRUE(file.Read(*layer));
    version = file.GetVersion();
    return layer;
  }

  static CMapVertex* FirstVertex(CLayer& layer, int index = 0) {
    auto* node = layer.GetObjects().GetHead();
    for (int i = 0; i < index && node; ++i) node = node->next;
    if (!node) return nullptr;
    node->value->FirstVertex(false);
    return node->value->CurrentVertex();
  }

  std::int32_t version = 0;
};

TEST_F(GplFileTest, VersionComesFromTheTagLine) {
  const struct {
    const char* tag;
    std::int32_t version;
  } cases[] = {{"GPL11", 11}, {"GPL9", 9}, {"GPL", 7}, {"GPL3", 7}, {"GPLx", 72}, {"GPL08", 8}};
  for (const auto& c : cases) {
    std::int32_t version = 0;
    EXPECT_TRUE(CGplFile::VersionOfTag(c.tag, version)) << c.tag;
    EXPECT_EQ(version, c.version) << c.tag;
  }
  std::int32_t version = 5;
  EXPECT_FALSE(CGplFile::VersionOfTag("VGP", version));
  EXPECT_EQ(version, 5);
}

// Fields longer than their place are cut: a sample id at 40 characters, the
// offset side at 10.
TEST_F(GplFileTest, OverlongFieldsAreCut) {
  const std::string id(60, 'S');
  auto layer = ReadLines("GPL11\r\nSTART POINTS\r\n100,45,-93,0," + id + ",4,2.5,D45.0000000000000000000,-1,5.5,90,0,0,0,0\r\n" +
                         "STOP POINTS\r\n");
  ASSERT_EQ(layer->GetObjectCount(), 1);
  CMapVertex* p = FirstVertex(*layer);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->offsetSide, kOffsetBearing);
  EXPECT_DOUBLE_EQ(p->offsetBearing, 45.0);
  CDbfFile table(u"\\Logs\\t.vdt");
  ASSERT_TRUE(table.GoToRecord(static_cast<DWORD>(p->recordId)));
  CString stored;
  table.GetString(1, stored);
  stored.TrimRight();
  EXPECT_EQ(stored, CString(std::u16string(40, u'S')));
}

TEST_F(GplFileTest, OlderRecordFormsRead) {
  // Version 7: nine fields; quality and speed come back 0.
  auto layer = ReadLines("GPL7\r\nheader\r\nSTART PATH\r\n45.5,-93.25,250,S1,120,1.5,L,3,12\r\nSTOP PATH\r\n");
  EXPECT_EQ(version, 7);
  ASSERT_EQ(layer->GetObjectCount(), 1);
  CMapVertex* v = FirstVertex(*layer);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->offsetSide, kOffsetLeft);
  EXPECT_DOUBLE_EQ(v->offsetDistance, 1.5);
  EXPECT_EQ(v->recordId, 2);  // the table has no row 3: a new row copied from row 1
  EXPECT_EQ(v->quality, 0);
  EXPECT_EQ(v->speed, 0.0);
  EXPECT_EQ(v->position, At(45.5, -93.25));
  // The channel row holds applied rate 120 and swath 12 (read by dbfdump too).
  ASSERT_GT(v->pointNumber, 0);
  CDbfFile channels(u"\\Logs\\t.vsn");
  ASSERT_TRUE(channels.GoToRecord(static_cast<DWORD>(v->pointNumber)));
  double applied = 0, swath = 0;
  channels.GetNumber(2, applied);
  channels.GetNumber(3, swath);
  EXPECT_EQ(applied, 120.0);
  EXPECT_EQ(swath, 12.0);
  channels.Close();
  std::string dump;
  const std::string copy = testing_env::MakeTempFolder("gpl-vsn") + "/t.dbf";
  ASSERT_EQ(testing_env::RunCommand(
                "cp '" + platform::DeviceToHostPath(u"\\Logs\\t.vsn") + "' '" + copy + "' && dbfdump '" + copy + "'", &dump),
            0)
      << dump;
  EXPECT_NE(dump.find("RX_RATE"), std::string::npos) << dump;
  EXPECT_NE(dump.find("120.000"), std::string::npos) << dump;
  EXPECT_NE(dump.find("12.000"), std::string::npos) << dump;

  // Sample id "0": empty in version 9, kept in version 11.
  struct Case {
    const char* tag;
    const char* line;
    const char16_t* sampleId;
  } cases[] = {
      {"GPL9", "45,-93,0,0,4,0,x,-1,5.5,90,0,0,0", u""},
      {"GPL11", "100,45,-93,0,0,4,0,x,-1,5.5,90,0,0,0,0", u"0"},
  };
  for (const Case& c : cases) {
    auto read = ReadLines(std::string(c.tag) + "\r\nSTART POINTS\r\n" + c.line + "\r\nSTOP POINTS\r\n");
    ASSERT_EQ(read->GetObjectCount(), 1) << c.tag;
    CMapVertex* p = FirstVertex(*read);
    EXPECT_EQ(p->quality, 4);
    EXPECT_DOUBLE_EQ(p->speed, 5.5);
    // A record id below 1 made a new attribute row copied from row 1.
    EXPECT_GT(p->recordId, 1);
    CDbfFile table(u"\\Logs\\t.vdt");
    ASSERT_TRUE(table.GoToRecord(static_cast<DWORD>(p->recordId)));
    CString id;
    table.GetString(1, id);
    id.TrimRight();
    EXPECT_EQ(id, CString(c.sampleId)) << c.tag;
  }
}

TEST_F(GplFileTest, MarkerNamesAndRoundTrip) {
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\a.vgp");
  CMapObject* path = layer.CreateObject(kObjectPath, 1, true);
  CMapVertex v;
  v.fixTime = 1000;
  v.position = At(45.25, -93.5);
  v.quality = 2;
  v.heading = 359.9;
  v.offsetSide = kOffsetBearing;
  v.offsetBearing = 45.0;
  v.offsetDistance = 2.5;
  v.recordId = -1;
  path->AddVertex(v);
  v.fixTime = 1001;
  v.position = At(45.2501, -93.5);
  v.markers = 2;
  path->AddVertex(v);
  CMapObject* point = layer.CreateObject(kObjectPoint, -1, true);
  CMapVertex p;
  p.fixTime = 1002;
  p.position = At(45.3, -93.4);
  p.markers = 4;  // a point logged with a marker is a point of its own
  point->AddVertex(p);
  layer.SetMarkerName(12, u"Rock");

  CGplFile writer(nullptr);
  ASSERT_TRUE(writer.Save(u"\\Logs\\a.gpl", layer));
  const std::string text = ReadDeviceFile(u"\\Logs\\a.gpl");
  EXPECT_EQ(text.rfind("GPL11\r\nTime, Latitude, Longitude, Altitude, SampleID, GPSQuality, HOffset, HOffsetDir, "
                       "RecordID, GPSSpeed, GPSHeading, Rate(RX), Rate(Actual), Swath(Actual), Markers\r\n"
                       "\r\nSTART MARKER_NAMES\r\nMARKER12,Rock\r\nSTOP MARKER_NAMES\r\n\r\nSTART PATH\r\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find(",2.500000,D45.0,-1,0.000000,359,0.000000,0.000000,0.000000,0\r\n"), std::string::npos)
      << text;
  // The marked vertex comes again in the points section, after the point.
  const size_t points = text.find("\r\n\r\nSTART POINTS\r\n");
  ASSERT_NE(points, std::string::npos);
  EXPECT_NE(text.find("1002,", points), std::string::npos);
  EXPECT_NE(text.find("1001,", points), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 13), "STOP POINTS\r\n");

  auto back = ReadLines(text + "\r\nSTART MARKER_NAMES\r\nMARKER16,Lost\r\nSTOP MARKER_NAMES\r\n");
  EXPECT_EQ(back->GetMarkerName(12), u"Rock");
  // The copy of the marked vertex is dropped; the marked point stays.
  ASSERT_EQ(back->GetObjectCount(), 2);
  CMapObject* readPath = back->GetObjects().GetHead()->value;
  EXPECT_EQ(readPath->GetType(), kObjectPath);
  EXPECT_EQ(readPath->GetVertexCount(), 2);
  EXPECT_TRUE(readPath->hasMarkers);
  CMapVertex* first = FirstVertex(*back);
  EXPECT_EQ(first->fixTime, 1000u);
  EXPECT_EQ(first->offsetSide, kOffsetBearing);
  EXPECT_DOUBLE_EQ(first->offsetBearing, 45.0);
  EXPECT_DOUBLE_EQ(first->heading, 359.0);
  EXPECT_EQ(first->quality, 2);
  EXPECT_LE(std::abs(first->position.X - v.position.X) + std::abs(first->position.Y - At(45.25, -93.5).Y), 2);
  EXPECT_EQ(first->pointNumber, 0);  // no channel values, no channel row
  CMapVertex* readPoint = FirstVertex(*back, 1);
  EXPECT_EQ(readPoint->fixTime, 1002u);
  EXPECT_EQ(readPoint->markers, 4);

  // Saving it again gives the same file.
  CGplFile again(nullptr);
  back->SetFilePath(u"\\Logs\\t.gpl");
  ASSERT_TRUE(again.Save(u"\\Logs\\b.gpl", *back));
  const std::string second = ReadDeviceFile(u"\\Logs\\b.gpl");
  EXPECT_EQ(second.find("MARKER16"), std::string::npos);
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), std::count(text.begin(), text.end(), '\n'));
}

// A copy of a text log cut inside a record line (a card pulled during a
// copy): every line written whole before the cut is read; the line the file
// ends in is read as the text-log rules read any last line (taken when it
// still has two fields), and the path is closed.
TEST_F(GplFileTest, ACutCopyKeepsEveryWholeLine) {
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\w.vgp");
  CMapObject* path = layer.CreateObject(kObjectPath, 1, true);
  for (int i = 0; i < 5; ++i) {
    CMapVertex v;
    v.fixTime = 1000 + i;
    v.position = At(45.25 + 0.001 * i, -93.5);
    v.recordId = -1;
    path->AddVertex(v);
  }
  CGplFile writer(nullptr);
  ASSERT_TRUE(writer.Save(u"\\Logs\\w.gpl", layer));
  const std::string whole = ReadDeviceFile(u"\\Logs\\w.gpl");
  const size_t third = whole.find("\r\n1002,") + 2;
  ASSERT_NE(third, std::string::npos + 2) << whole;
  const struct {
    size_t size;
    int whole;  // lines before the cut
  } cuts[] = {{third + 3, 2}, {third + 12, 2}, {whole.find("\r\n", third), 2}, {whole.find("STOP PATH") + 3, 5}};
  for (const auto& cut : cuts) {
    SCOPED_TRACE(whole.substr(0, cut.size).substr(third > 40 ? third - 40 : 0));
    auto back = ReadLines(whole.substr(0, cut.size), u"\\Logs\\cut.gpl");
    ASSERT_EQ(back->GetObjectCount(), 1);
    CMapObject* read = back->GetObjects().GetHead()->value;
    EXPECT_GE(read->GetVertexCount(), cut.whole);
    EXPECT_LE(read->GetVertexCount(), cut.whole + 1);
    int i = 0;
    for (read->FirstVertex(false); read->HasVertex() && i < cut.whole; read->NextVertex(), ++i)
      EXPECT_EQ(read->CurrentVertex()->fixTime, 1000u + static_cast<unsigned>(i));
  }
}

// A record line without a whole position is no vertex: it is skipped,
// counted and said, and the lines around it are read.
TEST_F(GplFileTest, ALineWithoutAWholePositionIsSkippedAndCountedAsDamaged) {
  static std::string said;
  const MapMessageHook previous = GetMapMessageHook();
  SetMapMessageHook([](const char16_t* text) { said += platform::ToUtf8(std::u16string_view(text)) + "\n"; });
  struct Case {
    const char* tag;
    const char* cut;  // the damaged line between two whole ones
  } cases[] = {
      {"GPL11", "1700000000,45.0"},        // cut after its second field
      {"GPL11", "1700000000,45.0,"},       // an empty longitude
      {"GPL11", "1700000000,45.0,W"},      // a longitude that does not read
      {"GPL11", "1700000000"},             // the time alone
      {"GPL9", "45.0"},                    // the latitude alone
      {"GPL7", "45.0,,250,S1"},            // no longitude
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + c.cut);
    said.clear();
    const bool full = std::string(c.tag) == "GPL11";
    const std::string before = full ? "1699999999,45.1,-93.5,0,0,4,0,x,-1,1,0,0,0,0,0" : "45.1,-93.5,0,0,4,0,x,-1,1,0,0,0,0";
    const std::string after = full ? "1700000001,45.2,-93.5,0,0,4,0,x,-1,1,0,0,0,0,0" : "45.2,-93.5,0,0,4,0,x,-1,1,0,0,0,0";
    CGplFile file(nullptr);
    WriteDeviceFile(u"\\Logs\\cut.gpl", std::string(c.tag) + "\r\nheader\r\nSTART PATH\r\n" + before + "\r\n" + c.cut +
                                             "\r\n" + after + "\r\nSTOP PATH\r\n");
    CLayer layer(nullptr, kLayerLog);
    layer.SetFilePath(u"\\Logs\\cut.gpl");
    ASSERT_TRUE(file.Read(layer));
    EXPECT_EQ(file.GetDamagedLines(), 1);
    ASSERT_EQ(layer.GetObjectCount(), 1);
    CMapObject* path = layer.GetObjects().GetHead()->value;
    ASSERT_EQ(path->GetVertexCount(), 2);
    for (path->FirstVertex(false); path->HasVertex(); path->NextVertex()) {
      double latitude = 0, longitude = 0;
      GetMapProjection()->MapToLatLong(path->CurrentVertex()->position, latitude, longitude);
      EXPECT_NEAR(longitude, -93.5, 1e-6);
    }
    EXPECT_EQ(said, "\\Logs\\cut.gpl: 1 damaged log records were skipped.\n");
  }
  SetMapMessageHook(previous);
}

TEST_F(GplFileTest, EmptyLayerSavesTagAndHeaderOnly) {
  CLayer layer(nullptr, kLayerLog);
  ASSERT_TRUE(CGplFile(nullptr).Save(u"\\Logs\\e.gpl", layer));
  const std::string text = ReadDeviceFile(u"\\Logs\\e.gpl");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
  EXPECT_EQ(text.rfind("GPL11\r\nTime,", 0), 0u);
}

TEST_F(GplFileTest, FailuresLoseNothing) {
  // A text log that cannot be opened leaves the channel table beside it.
  WriteDeviceFile(u"\\Logs\\gone.vsn", "keep");
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\gone.gpl");
  EXPECT_FALSE(CGplFile(nullptr).Read(layer));
  EXPECT_EQ(ReadDeviceFile(u"\\Logs\\gone.vsn"), "keep");
  EXPECT_FALSE(FileExists(u"\\Logs\\gone.vdt"));

  // A save that cannot be written answers false and says so.
  EXPECT_FALSE(CGplFile(nullptr).Save(u"\\NoSuchFolder\\x.gpl", layer));
  ASSERT_FALSE(Boxes().empty());
  EXPECT_NE(Boxes().back().text.Find(u"Unable to create save file"), -1);

  // The wrong tag is refused with its message.
  WriteDeviceFile(u"\\Logs\\bad.gpl", "VGP?\r\n");
  EXPECT_FALSE(CGplFile(nullptr).CheckHeader(u"\\Logs\\bad.gpl"));
  EXPECT_EQ(Boxes().back().text, u"File is not a standard GPL file.");
}

TEST_F(GplFileTest, AttributeTableIsVdtOrTheOlderGpd) {
  CLayer layer(nullptr, kLayerLog);
  layer.SetFilePath(u"\\Logs\\f.gpl");
  EXPECT_EQ(layer.GetAttributeFileName(), u"\\Logs\\f.vdt");
  WriteDeviceFile(u"\\Logs\\f.gpd", "");
  EXPECT_EQ(layer.GetAttributeFileName(), u"\\Logs\\f.gpd");
  WriteDeviceFile(u"\\Logs\\f.vdt", "");
  EXPECT_EQ(layer.GetAttributeFileName(), u"\\Logs\\f.vdt");
}

}  // namespace
