#include "mapdoc/logs/layer_log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/named_value.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/logs/log_layer.h"
#include "mapdoc/logs/log_position.h"
#include "mapdoc/logs/logs_test_env.h"
#include "mapdoc/mapdoc_test_env.h"
#include "mapdoc/objects/field_object.h"
#include "mapdoc/objects/map_features.h"
#include "platform/fault_injection.h"
#include "platform/files.h"
#include "testing/test_env.h"

using logs_test::Get32;
using logs_test::Header;
using logs_test::Record;

namespace {

constexpr std::int32_t kBase = 1500000000;
const MapPoint kA{kBase, kBase}, kB{kBase + 5000, kBase}, kC{kBase + 5000, kBase + 5000};

class LayerLogFileTest : public LogsTest {
 protected:
  // Reads a log file written by hand into a fresh layer.
  bool Read(const std::string& bytes, CLayer& layer, CLayerLogFile& file) {
    testing_env::WriteDeviceFile(u"\\Logs\\read.vgp", bytes);
    file.SetPath(u"\\Logs\\read.vgp");
    return file.Open() && file.ReadRecords(layer);
  }
  // One numeric value, as a rate controller gives it.
  static void PutRate(CNamedValueTable& rates) {
    CNamedValue& rate = rates.FindOrInsert(u"TargetRate");
    rate.kind = 2;
    rate.currentText = u"120";
  }
  // Appends a row of the values to the log's value table: its number, or -1.
  static std::int32_t AppendRow(CLayerLogFile& file, CNamedValueTable& values) {
    CLogPosition position;
    position.SetFix(nullptr);
    position.m_valueTables.AddTail(&values);
    return file.AppendChannelRow(position);
  }
  // The names in the log folder, sorted.
  std::vector<std::string> LogFolder() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root_ + "/Logs"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::vector<CMapObject*> Objects(const CLayer& layer) {
    std::vector<CMapObject*> out;
    for (auto* n = layer.GetObjects().GetHead(); n; n = n->next) out.push_back(n->value);
    return out;
  }
};

TEST_F(LayerLogFileTest, RecordFieldsSitWhereTheFormatPutsThem) {
  Settings().m_userPrefs.m_IsMetric = false;
  CLineObject line(7);
  line.regionId = 9;
  CMapVertex v;
  v.pointNumber = 3;
  v.partNumber = 4;
  v.fixTime = 1700000000;
  v.position = kA;
  v.offsetPosition = kB;
  v.altitude = 123.4567;
  v.offsetDistance = 2.5;
  v.offsetSide = kOffsetLeft;
  v.speed = 12.3456;
  v.heading = 271.0;
  v.quality = 2;
  v.hdop = 0.9;
  v.satellites = 11;
  v.markers = 5;
  v.switchState = 6;
  std::uint8_t appended[96], saved[96];
  CLayerLogFile::EncodeRecord(appended, kObjectPath, v, line, false);
  CLayerLogFile::EncodeRecord(saved, kObjectPath, v, line, true);
  std::string a(reinterpret_cast<char*>(appended), 96), s(reinterpret_cast<char*>(saved), 96);
  const std::vector<std::pair<int, std::int32_t>> fields = {
      {0, 3}, {4, 4}, {8, 7}, {12, 9}, {16, kObjectPath}, {20, 1700000000}, {24, 0}, {28, 0},
      {32, kA.X}, {36, kA.Y}, {40, 123456}, {44, -762}, {56, 123456}, {60, 0},
      {64, 12345}, {68, 271000}, {72, 2}, {76, 900}, {80, 11}, {84, 5}, {88, 6}};
  for (auto [at, value] : fields) {
    EXPECT_EQ(Get32(a, at), value) << "offset " << at;
    EXPECT_EQ(Get32(s, at), value) << "offset " << at;
  }
  EXPECT_EQ(Get32(a, 48), 0);
  EXPECT_EQ(Get32(a, 52), 0);
  EXPECT_EQ(Get32(s, 48), kB.X);
  EXPECT_EQ(Get32(s, 52), kB.Y);
  unsigned char sum = 0x55;
  for (int i = 0; i < 95; ++i) sum ^= appended[i];
  EXPECT_EQ(appended[95], sum);
  EXPECT_EQ(CLayerLogFile::Checksum(appended), sum);
  EXPECT_EQ(appended[92] | appended[93] | appended[94], 0);

  // A fix without altitude (-900,000,000 m) does not overflow the field.
  v.altitude = -900000000.0;
  CLayerLogFile::EncodeRecord(appended, kObjectPath, v, line, false);
  EXPECT_EQ(Get32(std::string(reinterpret_cast<char*>(appended), 96), 40), INT32_MIN);
}

// An epoch without altitude, satellites or HDOP is logged with none of them:
// the file holds its no-value word (the one logs have always held for no
// altitude), and reading gives no value back, never -2,147,483.648 m. A
// value near it is still a value, and an older log's no-altitude record
// reads as none as well.
TEST_F(LayerLogFileTest, MissingValuesAreWrittenAsNoneAndReadBackAsNone) {
  CLineObject line(2);
  CMapVertex none = mapdoc_test::Vertex(kA);
  none.altitude = kVertexNoValue;
  none.hdop = kVertexNoValue;
  none.satellites = kVertexNoSatellites;
  std::uint8_t bytes[96];
  CLayerLogFile::EncodeRecord(bytes, kObjectPath, none, line, true);
  const std::string encoded(reinterpret_cast<char*>(bytes), 96);
  for (int at : {40, 56, 76, 80}) EXPECT_EQ(Get32(encoded, at), INT32_MIN) << "offset " << at;
  CMapVertex low = mapdoc_test::Vertex(kB);
  low.altitude = -2147482.5;  // a value, however low
  low.hdop = 0.0;
  low.satellites = 0;
  CLayerLogFile::EncodeRecord(bytes, kObjectPath, low, line, true);
  const std::string near(reinterpret_cast<char*>(bytes), 96);
  EXPECT_EQ(Get32(near, 40), -2147482500);
  EXPECT_EQ(Get32(near, 76), 0);
  EXPECT_EQ(Get32(near, 80), 0);

  // An older log's epoch without altitude: the no-value word there, and the
  // satellites and HDOP it had as 0.
  std::string old = Record(3, none.partNumber, 2, kObjectPath, kC);  // the same path
  logs_test::Put32(old, 40, INT32_MIN);
  logs_test::Put32(old, 56, INT32_MIN);
  unsigned char sum = 0x55;
  for (int i = 0; i < 95; ++i) sum ^= static_cast<unsigned char>(old[i]);
  old[95] = static_cast<char>(sum);

  CLayer layer(nullptr, kLayerLog);
  CLayerLogFile file(nullptr);
  ASSERT_TRUE(Read(Header() + encoded + near + old, layer, file));
  std::vector<CMapVertex> read;
  for (CMapObject* path : Objects(layer))
    for (path->FirstVertex(false); path->HasVertex(); path->NextVertex()) read.push_back(*path->CurrentVertex());
  ASSERT_EQ(read.size(), 3u);
  EXPECT_FALSE(HasVertexValue(read[0].altitude));
  EXPECT_FALSE(HasVertexValue(read[0].hdop));
  EXPECT_FALSE(HasVertexSatellites(read[0].satellites));
  EXPECT_DOUBLE_EQ(read[1].altitude, -2147482.5);
  EXPECT_EQ(read[1].hdop, 0.0);
  EXPECT_EQ(read[1].satellites, 0);
  EXPECT_FALSE(HasVertexValue(read[2].altitude));
  EXPECT_EQ(read[2].satellites, 0);

  // Saved again, what was none stays none.
  file.SaveAll(layer);
  const std::string saved = testing_env::ReadDeviceFile(u"\\Logs\\read.vgp");
  ASSERT_EQ(saved.size(), 16u + 3 * 96u);
  EXPECT_EQ(Get32(saved, 16 + 40), INT32_MIN);
  EXPECT_EQ(Get32(saved, 16 + 80), INT32_MIN);
  EXPECT_EQ(Get32(saved, 16 + 96 + 40), -2147482500);
  EXPECT_EQ(Get32(saved, 16 + 192 + 40), INT32_MIN);
}

TEST_F(LayerLogFileTest, HeaderVersionsOneToFourAreRead) {
  struct Case {
    std::int32_t version;
    int check;  // check byte of the second record
    bool opens;
    size_t objects;
  };
  // Version 1 takes a zero check byte unchecked; later versions skip it.
  for (const Case c : {Case{1, 0, true, 2}, Case{2, -1, true, 2}, Case{3, -1, true, 2}, Case{4, 0, true, 1},
                       Case{5, -1, false, 0}}) {
    platform::test::ResetUi();
    CLayer layer(nullptr, kLayerLog);
    CLayerLogFile file(nullptr);
    const bool read = Read(Header(c.version) + Record(1, 1, 2, kObjectPoint, kA) +
                               Record(2, 1, 2, kObjectPoint, kB, c.check),
                           layer, file);
    EXPECT_EQ(read, c.opens) << c.version;
    EXPECT_EQ(static_cast<size_t>(layer.GetObjectCount()), c.objects) << c.version;
    EXPECT_EQ(Boxes().size(), c.opens ? 0u : 1u);
    if (!c.opens) { EXPECT_EQ(Boxes()[0].text, CString(u"File is not a standard VGP file.")); }
  }
  CLayerLogFile file(nullptr);
  testing_env::WriteDeviceFile(u"\\Logs\\short.vgp", "VGP");
  file.SetPath(u"\\Logs\\short.vgp");
  EXPECT_FALSE(file.Open());
  file.SetPath(u"\\Logs\\missing.vgp");
  platform::test::ResetUi();
  EXPECT_FALSE(file.Open());
  EXPECT_TRUE(Boxes().empty());
}

// A new log's syncs are the background syncer's: a power cut before them
// may leave the log empty. It opens as a log without records, quietly, and
// logging goes on in it with its header first.
TEST_F(LayerLogFileTest, ALogEmptiedByACutBeforeItsFirstSyncOpensWithoutRecords) {
  CLayer layer(nullptr, kLayerLog);
  CLayerLogFile file(nullptr);
  ASSERT_TRUE(Read("", layer, file));
  EXPECT_EQ(layer.GetObjectCount(), 0);
  EXPECT_TRUE(Boxes().empty());
  file.Close();
  CLineObject line(2);
  ASSERT_TRUE(file.AppendRecord(kObjectPath, mapdoc_test::Vertex(kA), line));
  file.Close();
  const std::string bytes = testing_env::ReadDeviceFile(file.GetPath());
  ASSERT_EQ(bytes.size(), 16u + 96u);
  EXPECT_EQ(bytes.substr(0, 3), "VGP");
}

TEST_F(LayerLogFileTest, RecordsGroupIntoObjectsAndDamageIsSkippedAndReported) {
  CLayer layer(nullptr, kLayerLog);
  CLayerLogFile file(nullptr);
  std::string bytes = Header() + Record(1, 1, 2, kObjectPath, kA) + Record(2, 1, 2, kObjectPath, kB) +
                      Record(3, 2, 3, kObjectPoint, kA) + Record(4, 2, 3, kObjectPoint, kB) +
                      Record(5, 3, 4, 0, kC) +
                      Record(6, 1, 2, kObjectPath, kC, 0x00) +  // bad check byte
                      Record(7, 1, 2, kObjectPath, kC) +        // continues the first path
                      Record(8, 5, 6, kObjectBoundary, kA) + Record(9, 5, 6, kObjectBoundary, kB) +
                      Record(10, 5, 6, kObjectBoundary, kC) + Record(11, 3, 4, kObjectPath, kA);
  bytes += Record(12, 5, 6, kObjectBoundary, kA).substr(0, 40);  // torn tail
  ASSERT_TRUE(Read(bytes, layer, file));
  std::vector<CMapObject*> objects = Objects(layer);
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(objects[0]->GetType(), kObjectPath);
  EXPECT_EQ(objects[0]->GetVertexCount(), 3);
  EXPECT_EQ(objects[1]->GetType(), kObjectPoint);
  EXPECT_EQ(objects[2]->GetType(), kObjectPoint);
  EXPECT_EQ(objects[3]->GetType(), kObjectPoint);  // type 0
  EXPECT_EQ(objects[4]->GetType(), kObjectBoundary);
  EXPECT_EQ(objects[4]->GetVertexCount(), 4);  // closed ring
  EXPECT_EQ(objects[5]->GetType(), kObjectPath);
  EXPECT_EQ(file.GetReadReport().badRecords, 1);
  EXPECT_EQ(file.GetReadReport().tornBytes, 40);
  ASSERT_EQ(logs_test::MapMessages().size(), 1u);
  EXPECT_NE(logs_test::MapMessages()[0].find(u"2 damaged"), std::u16string::npos);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(LayerLogFileTest, OffsetsReadBackInTheUsersUnit) {
  Settings().m_userPrefs.m_IsMetric = false;
  CLayer layer(nullptr, kLayerLog);
  CLayerLogFile file(nullptr);
  std::string left = Record(1, 1, 2, kObjectPoint, kA);
  logs_test::Put32(left, 44, -762);
  unsigned char sum = 0x55;
  for (int i = 0; i < 95; ++i) sum ^= static_cast<unsigned char>(left[i]);
  left[95] = static_cast<char>(sum);
  ASSERT_TRUE(Read(Header() + left, layer, file));
  CMapObject* point = layer.GetObjects().GetHead()->value;
  point->FirstVertex(false);
  EXPECT_DOUBLE_EQ(point->CurrentVertex()->offsetDistance, 2.5);
  EXPECT_EQ(point->CurrentVertex()->offsetSide, kOffsetLeft);
}

// A record whose position lies off the map plane or whose offset is longer
// than any implement's is refused as damaged, also in a first-version log that
// leaves its check bytes 0; its neighbours on the path are read.
TEST_F(LayerLogFileTest, RecordsOffThePlaneOrWithEndlessOffsetsAreDamage) {
  const struct {
    std::int32_t x, y, offset;
    bool taken;
  } cases[] = {
      {kC.X, kC.Y, 10000000, true},   {kC.X, kC.Y, -10000000, true}, {1, 1, 0, true},
      {kC.X, kC.Y, 10000001, false},  {kC.X, kC.Y, INT32_MAX, false}, {kC.X, kC.Y, INT32_MIN, false},
      {0, kC.Y, 0, false},            {kC.X, -5, 0, false},           {INT32_MIN, INT32_MIN, 762, false},
  };
  for (const auto& c : cases) {
    for (int version : {1, 4}) {
      CLayer layer(nullptr, kLayerLog);
      CLayerLogFile file(nullptr);
      std::string middle = Record(2, 1, 2, kObjectPath, MapPoint{c.x, c.y}, version == 1 ? 0 : -1);
      logs_test::Put32(middle, 44, c.offset);
      if (version != 1) middle[95] = static_cast<char>(CLayerLogFile::Checksum(
                            reinterpret_cast<const std::uint8_t*>(middle.data())));
      ASSERT_TRUE(Read(Header(version) + Record(1, 1, 2, kObjectPath, kA) + middle +
                           Record(3, 1, 2, kObjectPath, kB),
                       layer, file));
      ASSERT_EQ(layer.GetObjectCount(), 1);
      CMapObject* path = layer.GetObjects().GetHead()->value;
      EXPECT_EQ(path->GetVertexCount(), c.taken ? 3 : 2) << c.x << " " << c.y << " " << c.offset;
      EXPECT_EQ(file.GetReadReport().badRecords, c.taken ? 0 : 1);
    }
  }
}

TEST_F(LayerLogFileTest, SaveAllRewritesTheLogAndReadsBackTheSame) {
  CLayer layer(nullptr, kLayerLog);
  auto* path = static_cast<CShapeObject*>(layer.CreateObject(kObjectPath, 2, true));
  for (MapPoint p : {kA, kB, kC}) path->AddVertex(mapdoc_test::Vertex(p, 3.0, kOffsetRight));
  path->Close();
  auto* ring = static_cast<CShapeObject*>(layer.CreateObject(kObjectBoundary, 3, true));
  for (MapPoint p : {kA, kB, kC}) ring->AddVertex(mapdoc_test::Vertex(p));
  ring->Close();
  layer.CreateObject(kObjectPoint, 4, true);  // no vertex: not valid, not written
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\saved.vgp");
  testing_env::WriteDeviceFile(u"\\Logs\\saved.vgp", "old");
  ASSERT_TRUE(file.SaveAll(layer));
  std::string bytes = testing_env::ReadDeviceFile(u"\\Logs\\saved.vgp");
  ASSERT_EQ(bytes.size(), 16u + 96u * 7u);
  EXPECT_EQ(bytes.substr(0, 4), std::string("VGP\0", 4));
  EXPECT_EQ(Get32(bytes, 4), 4);
  EXPECT_FALSE(FileExists(u"\\Logs\\saved.vgp.tmp"));

  CLayer back(nullptr, kLayerLog);
  CLayerLogFile reader(nullptr);
  reader.SetPath(u"\\Logs\\saved.vgp");
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.ReadRecords(back));
  std::vector<CMapObject*> objects = Objects(back);
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]->GetVertexCount(), 3);
  EXPECT_EQ(objects[1]->GetVertexCount(), 4);
  path->FirstVertex(false);
  objects[0]->FirstVertex(false);
  for (; path->HasVertex(); path->NextVertex(), objects[0]->NextVertex()) {
    EXPECT_EQ(objects[0]->CurrentVertex()->position, path->CurrentVertex()->position);
    EXPECT_EQ(objects[0]->CurrentVertex()->GetPosition(), path->CurrentVertex()->GetPosition());
    EXPECT_DOUBLE_EQ(objects[0]->CurrentVertex()->offsetDistance, 3.0);
  }
}

// A heading in thousandths of a degree, as a log from elsewhere may hold one,
// is written back as read, also where the vertex's float of it lies below it.
TEST_F(LayerLogFileTest, HeadingsReadFromALogAreSavedToTheThousandth) {
  const std::int32_t headings[] = {1234, 45001, 359999, 271000, 0};
  std::string bytes = Header();
  for (int i = 0; i < 5; ++i) {
    std::string r = logs_test::Record(i + 1, 1, 0, kObjectPath, MapPoint{kBase + i * 1000, kBase});
    logs_test::Put32(r, 68, headings[i]);
    logs_test::Seal(r);
    bytes += r;
  }
  CLayer layer(nullptr, kLayerLog);
  CLayerLogFile file(nullptr);
  ASSERT_TRUE(Read(bytes, layer, file));
  CLayerLogFile saved(nullptr);
  saved.SetPath(u"\\Logs\\saved.vgp");
  ASSERT_TRUE(saved.SaveAll(layer));
  const std::string out = testing_env::ReadDeviceFile(u"\\Logs\\saved.vgp");
  ASSERT_EQ(out.size(), 16u + 96u * 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Get32(out, 16 + 96 * static_cast<size_t>(i) + 68), headings[i]) << i;
}

TEST_F(LayerLogFileTest, SaveAllThatCannotPlaceTheNewLogAnswersFalseAndKeepsBoth) {
  CLayer layer(nullptr, kLayerLog);
  auto* path = layer.CreateObject(kObjectPath, 2, true);
  path->AddPoint(2, kA);
  path->AddPoint(2, kB);
  // The log's name is taken by a folder with a file in it: the rename fails.
  testing_env::WriteDeviceFile(u"\\Logs\\busy.vgp\\inside.txt", "x");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\busy.vgp");
  EXPECT_FALSE(file.SaveAll(layer));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\busy.vgp.tmp").size(), 16u + 2u * 96u);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.view().find(u"Unable to rename temporary file."), std::u16string::npos);

  // No temporary file can be made: the message names it, false again.
  platform::test::ResetUi();
  file.SetPath(u"\\NoSuchFolder\\x.vgp");
  EXPECT_FALSE(file.SaveAll(layer));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_NE(Boxes()[0].text.view().find(u"Unable to create save file"), std::u16string::npos);
}

TEST_F(LayerLogFileTest, AppendsCreateTheLogCutATornTailAndRetryAfterAFailure) {
  CLineObject line(2);
  CMapVertex v = mapdoc_test::Vertex(kA);
  CLayerLogFile file(nullptr);
  // The first append creates the log and drops an old channel table.
  testing_env::WriteDeviceFile(u"\\Logs\\run.vsn", "old table");
  file.SetPath(u"\\Logs\\run.vgp");
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  EXPECT_FALSE(FileExists(u"\\Logs\\run.vsn"));
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  file.Close();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\run.vgp").size(), 16u + 2u * 96u);

  // A record cut short by a power cut is dropped before the next append.
  std::string bytes = testing_env::ReadDeviceFile(u"\\Logs\\run.vgp") + std::string(50, 'x');
  testing_env::WriteDeviceFile(u"\\Logs\\run.vgp", bytes);
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  file.Close();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\run.vgp").size(), 16u + 3u * 96u);

  // A log that cannot be opened: nothing written, the user told once, and
  // the next fix tries again.
  file.SetPath(u"\\Gone\\run.vgp");
  EXPECT_FALSE(file.AppendRecord(kObjectPath, v, line));
  EXPECT_FALSE(file.AppendRecord(kObjectPath, v, line));
  EXPECT_EQ(logs_test::MapMessages().size(), 1u);
  EXPECT_TRUE(Boxes().empty());
  testing_env::MakeDeviceFolder(u"\\Gone");
  EXPECT_TRUE(file.AppendRecord(kObjectPath, v, line));
  file.Close();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Gone\\run.vgp").size(), 16u + 96u);
  EXPECT_EQ(logs_test::MapMessages().size(), 2u);
}

// The last records' sync fails where no later append hears of it, in the
// background syncer: the close tells the user, once; a close whose syncs
// went well says nothing.
TEST_F(LayerLogFileTest, ACloseTellsOfAFailedSyncOfTheLastRecords) {
  namespace faults = platform::faults;
  CLineObject line(2);
  const CMapVertex v = mapdoc_test::Vertex(kA);
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\close.vgp");
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  WaitForFileSyncs();
  faults::Arm(faults::Kind::kSync, 1);
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  WaitForFileSyncs();
  const size_t before = Boxes().size();
  file.Close();
  const long injected = faults::Injected();
  faults::Disarm();
  EXPECT_EQ(injected, 1);
  ASSERT_EQ(Boxes().size(), before + 1);
  EXPECT_NE(Boxes().back().text.Find(u"could not be saved whole"), -1) << platform::ToUtf8(Boxes().back().text.view());
  EXPECT_NE(Boxes().back().text.Find(u"close.vgp"), -1);
  // The records are there; the next close, whose syncs go well, is quiet.
  ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  file.Close();
  EXPECT_EQ(Boxes().size(), before + 1);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\close.vgp").size(), 16u + 3u * 96u);
}

// Every write of a log and of its value table goes to the background syncer,
// so a close syncs nothing on its own thread: once the syncer is done, a
// close with every sync failing makes no sync call and says nothing, and
// the records and rows are all there.
TEST_F(LayerLogFileTest, ACloseAfterTheSyncerIsDoneSyncsNothingMore) {
  namespace faults = platform::faults;
  CLineObject line(2);
  const CMapVertex v = mapdoc_test::Vertex(kA);
  CNamedValueTable rates;
  PutRate(rates);
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\quiet.vgp");
  ASSERT_TRUE(file.Create());
  for (int fix = 1; fix <= 3; ++fix) {
    CLogPosition position;
    position.SetFix(nullptr);
    position.m_valueTables.AddTail(&rates);
    ASSERT_EQ(file.AppendChannelRow(position), fix);
    ASSERT_TRUE(file.AppendRecord(kObjectPath, v, line));
  }
  WaitForFileSyncs();
  const size_t boxes = Boxes().size();
  faults::Arm(faults::Kind::kSync, 1, true);
  file.Close();
  const long syncs = faults::Calls(faults::Kind::kSync);
  faults::Disarm();
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(Boxes().size(), boxes);
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\quiet.vgp").size(), 16u + 3u * 96u);
  CDbfFile table(u"\\Logs\\quiet.vsn");
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.GetRecordCount(), 3u);
}

// A failed background sync of the value table beside the log: learned at
// the next row, that row is not stored and the message line says so once;
// learned at the close, a box says so. The rows whose sync failed are not
// counted, and the table goes on.
TEST_F(LayerLogFileTest, AFailedSyncOfTheValueTableIsToldAndItsRowsNotCounted) {
  namespace faults = platform::faults;
  CNamedValueTable rates;
  PutRate(rates);
  testing_env::MakeDeviceFolder(u"\\Logs");
  auto row = [&](CLayerLogFile& file) { return AppendRow(file, rates); };
  for (const bool atTheClose : {false, true}) {
    SCOPED_TRACE(atTheClose ? "learned at the close" : "learned at the next row");
    const size_t messages = logs_test::MapMessages().size(), boxes = Boxes().size();
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\values.vgp");
    ASSERT_EQ(row(file), 1);
    WaitForFileSyncs();
    faults::Arm(faults::Kind::kSync, 1);
    ASSERT_EQ(row(file), 2);
    WaitForFileSyncs();
    faults::Disarm();
    if (atTheClose) {
      file.Close();
      ASSERT_EQ(Boxes().size(), boxes + 1);
      EXPECT_NE(Boxes().back().text.Find(u"values.vsn"), -1) << platform::ToUtf8(Boxes().back().text.view());
    } else {
      EXPECT_EQ(row(file), -1);
      EXPECT_EQ(row(file), 2);  // over the row whose sync failed
      ASSERT_EQ(logs_test::MapMessages().size(), messages + 1);
      EXPECT_NE(logs_test::MapMessages().back().find(u"values.vsn"), std::u16string::npos);
      file.Close();
      EXPECT_EQ(Boxes().size(), boxes);
    }
    CDbfFile table(u"\\Logs\\values.vsn");
    ASSERT_TRUE(table.Open());
    EXPECT_EQ(table.GetRecordCount(), atTheClose ? 1u : 2u);
    table.Close();
    DeleteFileW(u"\\Logs\\values.vgp");
    DeleteFileW(u"\\Logs\\values.vsn");
  }
}

// A new log has its value table's file readied by the background syncer,
// so that its first fix makes no file: with every creation of a file
// failing once that is done, the first row is written all the same. The old
// table of the name (in any case) goes when the log is made, and the new one
// takes the name the log gives it; a log closed without values leaves
// neither a table nor a temporary file.
TEST_F(LayerLogFileTest, TheFirstRowMakesNoFileAndALogWithoutValuesLeavesNone) {
  namespace faults = platform::faults;
  CNamedValueTable rates;
  PutRate(rates);
  testing_env::WriteDeviceFile(u"\\Logs\\READY.VSN", "an old table");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\ready.vgp");
  ASSERT_TRUE(file.Create());
  EXPECT_FALSE(FileExists(u"\\Logs\\ready.vsn"));
  WaitForFileSyncs();
  faults::Arm(faults::Kind::kCreate, 1, true);
  EXPECT_EQ(AppendRow(file, rates), 1);
  EXPECT_EQ(faults::Injected(), 0);
  faults::Disarm();
  file.Close();
  CDbfFile table(u"\\Logs\\ready.vsn");
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.GetRecordCount(), 1u);
  table.Close();

  CLayerLogFile bare(nullptr);
  bare.SetPath(u"\\Logs\\bare.vgp");
  ASSERT_TRUE(bare.Create());
  WaitForFileSyncs();
  bare.Close();
  EXPECT_EQ(LogFolder(), (std::vector<std::string>{"bare.vgp", "ready.vgp", "ready.vsn"}));
}

// The readying of a value table's file is the background syncer's alone, and
// a first row never waits for it: with the syncer held at its start (in a
// process of its own, where no syncer ran before), a new log is made and the
// folder holds nothing but the log; its first row makes the table itself.
// Once the syncer runs, the readying that the row took over from leaves
// nothing behind.
TEST_F(LayerLogFileTest, AFirstRowBeforeItsTableIsReadiedMakesItWithoutTheSyncer) {
  namespace faults = platform::faults;
  faults::SetLateStartHold(60000);
  faults::Arm(faults::Kind::kThreadStartLate, 1);
  std::filesystem::create_directories(root_ + "/Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\early.vgp");
  ASSERT_TRUE(file.Create());
  ASSERT_EQ(faults::Injected(), 1) << "the syncer ran before the test";
  while (faults::LateStartsHeld() == 0) std::this_thread::yield();
  EXPECT_EQ(LogFolder(), (std::vector<std::string>{"early.vgp"}));
  CNamedValueTable rates;
  PutRate(rates);
  EXPECT_EQ(AppendRow(file, rates), 1);
  EXPECT_EQ(LogFolder(), (std::vector<std::string>{"early.vgp", "early.vsn"}));

  faults::ReleaseLateStarts();
  faults::Disarm();
  WaitForFileSyncs();
  EXPECT_EQ(LogFolder(), (std::vector<std::string>{"early.vgp", "early.vsn"}));
  EXPECT_EQ(AppendRow(file, rates), 2);
  file.Close();
  CDbfFile table(u"\\Logs\\early.vsn");
  ASSERT_TRUE(table.Open());
  EXPECT_EQ(table.GetRecordCount(), 2u);
}

// A value table that cannot be made (its header not written) is told on the
// message line, naming it, as a row that cannot be written is; the next row
// makes it. A log logged on later whose table cannot be opened keeps the
// table it has: its rows are told of as not written, none is made over it.
TEST_F(LayerLogFileTest, AValueTableThatCannotBeMadeOrOpenedIsToldAndKeptAsItIs) {
  namespace faults = platform::faults;
  CNamedValueTable rates;
  PutRate(rates);
  testing_env::MakeDeviceFolder(u"\\Logs");
  auto row = [&](CLayerLogFile& file) { return AppendRow(file, rates); };
  {
    const size_t messages = logs_test::MapMessages().size();
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\made.vgp");
    ASSERT_TRUE(file.Create());
    faults::Arm(faults::Kind::kWrite, 1);
    EXPECT_EQ(row(file), -1);
    EXPECT_EQ(faults::Injected(), 1);
    faults::Disarm();
    ASSERT_EQ(logs_test::MapMessages().size(), messages + 1);
    EXPECT_NE(logs_test::MapMessages().back().find(u"made.vsn"), std::u16string::npos);
    EXPECT_EQ(row(file), 1);
    EXPECT_EQ(row(file), 2);
    file.Close();
    CDbfFile table(u"\\Logs\\made.vsn");
    ASSERT_TRUE(table.Open());
    EXPECT_EQ(table.GetRecordCount(), 2u);
  }
  {
    const std::string before = testing_env::ReadDeviceFile(u"\\Logs\\made.vsn");
    const size_t messages = logs_test::MapMessages().size();
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\made.vgp");
    ASSERT_TRUE(file.OpenForAppend());
    faults::Arm(faults::Kind::kOpen, 1, true);
    EXPECT_EQ(row(file), -1);
    EXPECT_GE(faults::Injected(), 1);
    faults::Disarm();
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\made.vsn"), before);
    ASSERT_EQ(logs_test::MapMessages().size(), messages + 1);
    EXPECT_NE(logs_test::MapMessages().back().find(u"made.vsn"), std::u16string::npos);
    EXPECT_EQ(row(file), 3);
    file.Close();
  }
  {
    // Emptied by a cut before its header reached the medium: made again.
    testing_env::WriteDeviceFile(u"\\Logs\\made.vsn", "");
    CLayerLogFile file(nullptr);
    file.SetPath(u"\\Logs\\made.vgp");
    ASSERT_TRUE(file.OpenForAppend());
    EXPECT_EQ(row(file), 1);
    file.Close();
  }
}

TEST_F(LayerLogFileTest, ChannelRowsOpenInOgrinfoAndDbfdump) {
  CNamedValueTable rates, sensor;
  auto put = [](CNamedValueTable& table, const char16_t* name, int kind, const char16_t* text,
                const char16_t* column = u"") {
    CNamedValue& value = table.FindOrInsert(name);
    value.kind = kind;
    value.currentText = text;
    value.exportColumn = column;
  };
  put(rates, u"TargetRate", 2, u"120.5");
  put(rates, u"AppliedRateOfProduct", 2, u"118.25");
  put(sensor, u"Status", 1, u"OK", u"STATE");
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\rates.vgp");
  for (int i = 0; i < 3; ++i) {
    CLogPosition position;
    position.SetFix(nullptr);
    position.m_valueTables.AddTail(&rates);
    position.m_valueTables.AddTail(&sensor);
    EXPECT_EQ(file.AppendChannelRow(position), i + 1);
    EXPECT_EQ(position.m_pointNumber, i + 1);
    put(rates, u"TargetRate", 2, u"130");
  }
  CLogPosition none;
  EXPECT_EQ(file.AppendChannelRow(none), -1);
  file.Close();
  EXPECT_TRUE(FileExists(u"\\Logs\\rates.vgp"));

  const std::string host = platform::DeviceToHostPath(u"\\Logs\\rates.vsn");
  const std::string copy = root_ + "/rates_copy.dbf";
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cp '" + host + "' '" + copy + "' && ogrinfo -ro -al -q '" + copy +
                                        "' && echo ---- && dbfdump '" + copy + "'",
                                    &out),
            0)
      << out;
  // ogrinfo: the three rows with their values; dbfdump: the same table.
  EXPECT_NE(out.find("OGRFeature(rates_copy):2"), std::string::npos) << out;
  EXPECT_NE(out.find("TargetRate (Real) = 120.500\n  AppliedRate (Real) = 118.250\n  STATE (String) = OK"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("TargetRate (Real) = 130.000"), std::string::npos) << out;
  EXPECT_NE(out.find("TargetRate     AppliedRate STATE"), std::string::npos) << out;
  EXPECT_NE(out.find("130.000         118.250 OK"), std::string::npos) << out;
}

}  // namespace

// Field objects keep their rings and field id, and objects that share a part
// number and record id (the parts of one shapefile record) stay apart, through
// a save and a reload; fix times after 2038 keep their second.
TEST_F(LayerLogFileTest, FieldsPartsAndLateTimesSurviveASaveAndReload) {
  const ScopedFieldObjects fieldObjects;
  CLayer layer(nullptr, kLayerReadOnly);
  const std::vector<MapPoint> outer = {kA, {kBase + 9000, kBase}, {kBase + 9000, kBase + 9000}, kA};
  const std::vector<MapPoint> hole = {{kBase + 3000, kBase + 1000}, {kBase + 3000, kBase + 2000},
                                      {kBase + 4000, kBase + 2000}, {kBase + 3000, kBase + 1000}};
  const std::vector<MapPoint> apart = {{kBase + 20000, kBase}, {kBase + 25000, kBase}, {kBase + 25000, kBase + 5000},
                                       {kBase + 20000, kBase}};
  auto* field = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 1, true));
  ASSERT_NE(field, nullptr);
  field->AddPoints(outer.data(), 4);
  field->AddPoints(hole.data(), 4);
  field->fieldRecordId = 77;
  auto* second = static_cast<CFieldObject*>(layer.CreateObject(kObjectField, 1, true));
  second->AddPoints(apart.data(), 4);
  for (MapPoint start : {kA, kC}) {  // two parts of one line record
    CMapObject* line = layer.CreateObject(kObjectPath, 2, true);
    CMapVertex v = mapdoc_test::Vertex(start);
    v.fixTime = 4102444800u;  // 2100-01-01
    line->AddVertex(v);
    v.position.X += 100;
    v.fixTime = 2147483648u;  // 2038-01-19 03:14:08
    line->AddVertex(v);
    line->Close();
  }
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\fields.vgp");
  ASSERT_TRUE(file.SaveAll(layer));

  CLayer back(nullptr, kLayerReadOnly);
  CLayerLogFile reader(nullptr);
  reader.SetPath(u"\\Logs\\fields.vgp");
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(reader.ReadRecords(back));
  std::vector<CMapObject*> objects = Objects(back);
  ASSERT_EQ(objects.size(), 4u);
  auto* f1 = dynamic_cast<CFieldObject*>(objects[0]);
  auto* f2 = dynamic_cast<CFieldObject*>(objects[1]);
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->RingSizes(), (std::vector<std::int16_t>{4, 4}));
  std::vector<MapPoint> both = outer;
  both.insert(both.end(), hole.begin(), hole.end());
  EXPECT_EQ(f1->Points(), both);
  EXPECT_EQ(f1->fieldRecordId, 77);
  EXPECT_EQ(f1->recordId, 1);
  EXPECT_EQ(f2->Points(), apart);
  EXPECT_EQ(f2->fieldRecordId, kNoFieldRecord);
  for (int i : {2, 3}) {
    ASSERT_EQ(objects[i]->GetType(), kObjectPath);
    EXPECT_EQ(objects[i]->recordId, 2);
    ASSERT_EQ(objects[i]->GetVertexCount(), 2);
    objects[i]->FirstVertex(false);
    EXPECT_EQ(objects[i]->CurrentVertex()->position, i == 2 ? kA : kC);
    EXPECT_EQ(objects[i]->CurrentVertex()->fixTime, 4102444800u);
    objects[i]->NextVertex();
    EXPECT_EQ(objects[i]->CurrentVertex()->fixTime, 2147483648u);
  }
}

// A log whose numbers already reach the largest a record carries: two parts
// of one record that share the largest part number still stay apart through a
// rewrite, and a log layer opened on it numbers what it logs next without
// wrapping.
TEST_F(LayerLogFileTest, TheLargestPartAndPointNumbersSaveAndLogOn) {
  constexpr std::int32_t kLargest = std::numeric_limits<std::int32_t>::max();
  CLayer layer(nullptr, kLayerReadOnly);
  for (MapPoint start : {kA, kC}) {
    CMapObject* line = layer.CreateObject(kObjectPath, kLargest, true);
    CMapVertex v = mapdoc_test::Vertex(start);
    v.partNumber = kLargest;
    v.pointNumber = kLargest;
    line->AddVertex(v);
    v.position.X += 100;
    line->AddVertex(v);
    line->Close();
  }
  testing_env::MakeDeviceFolder(u"\\Logs");
  CLayerLogFile file(nullptr);
  file.SetPath(u"\\Logs\\largest.vgp");
  ASSERT_TRUE(file.SaveAll(layer));

  CLogLayer log(nullptr);
  log.SetFilePath(u"\\Logs\\largest.vgp");
  ASSERT_TRUE(log.Open(nullptr, true));
  ASSERT_TRUE(log.Load(nullptr, false));
  std::vector<CMapObject*> objects = Objects(log);
  ASSERT_EQ(objects.size(), 2u);
  objects[0]->FirstVertex(false);
  objects[1]->FirstVertex(false);
  EXPECT_EQ(objects[0]->CurrentVertex()->position, kA);
  EXPECT_EQ(objects[1]->CurrentVertex()->position, kC);
  EXPECT_NE(objects[0]->CurrentVertex()->partNumber, objects[1]->CurrentVertex()->partNumber);
  EXPECT_EQ(log.GetNextRecordId(), kLargest);
  EXPECT_EQ(log.GetNextPointNumber(), kLargest);
  EXPECT_EQ(log.GetNextPartNumber(), kLargest);
  log.StartObject(kObjectPath, kLogModeAutomatic, false);
  CLogPosition position;
  position.m_mapPos = kB;
  CMapVertex* added = log.AddLogPoint(position);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->pointNumber, kLargest);
  EXPECT_EQ(log.GetNextPartNumber(), kLargest);
  log.EndObject();
  log.Close();
}
