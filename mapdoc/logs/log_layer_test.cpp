/*
 * Drives CLogLayer the way the logging controller would and checks what it leaves behind: objects,
 * file bytes on the test device, attribute rows, bus messages and coverage strips. Positions come
 * from one reused CLogPosition that the fixture's helper refills. Logs are usually made through a
 * helper that creates the files, while the attribute and photo tests build the layer by hand over
 * a table written beforehand. The later tests run long logging sessions and compare the totals and
 * the coverage grid that the layer keeps against the same results worked out independently, so
 * order within a session matters there.
 */
#include "mapdoc/logs/log_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/bus/message_bus.h"
#include "foundation/formats/dbf_file.h"
#include "foundation/formats/ini_file.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/logs/logs_test_env.h"
#include "mapdoc/objects/map_features.h"
#include "platform/files.h"
#include "testing/test_env.h"

namespace {

// The coordinates start far from zero, yet still leave about 647 million below the 32-bit limit of
// 2147483647, so the offsets of a few thousand added by the tests cannot overflow.
constexpr std::int32_t kBase = 1500000000;

// Records the bus traffic the layer sends.
class BusLog : public CMessageBusListener {
 public:
  // Commands and position updates share one list, so tests can check which came first or last. The
  // status text is copied into the listener's own string while the message is being handled, so
  // nothing depends on the sender's buffer afterwards.
  bool OnBusMessage(std::int32_t message, std::int32_t code, std::intptr_t data) override {
    if (message == BusCommand || message == BusPositionUpdated) sent.emplace_back(message, code);
    if (message == BusLogStatusText) status = reinterpret_cast<const char16_t*>(data);
    return false;
  }
  std::vector<std::pair<int, int>> sent;
  std::u16string status;
};

class LogLayerTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    testing_env::MakeDeviceFolder(u"\\Logs");
  }

  // An attribute table with a defaults row and then one row per sample id.
  static void MakeAttributes(const CString& path, const std::vector<const char16_t*>& sampleIds,
                             const char16_t* sampleColumn = u"__SAMPLEID") {
    // Fields are numbered from 1 in the order they are added: 1 is Crop, 2 the sample id. The
    // defaults become record 1, so the first sample id lands in record 2.
    CDbfFile table(path);
    table.AddField(DBF_CHARACTER, 20, u"Crop");
    table.AddField(DBF_CHARACTER, 10, sampleColumn);
    ASSERT_TRUE(table.Create());
    table.BlankRecord();
    table.PutText(1, u"Wheat");
    table.AppendRecord();
    for (const char16_t* id : sampleIds) {
      table.BlankRecord();
      table.PutText(2, id);
      table.AppendRecord();
    }
  }

  // The path has to be set before CreateLogFiles, which makes the file at that path.
  // CreateLogFiles also deletes the attribute table, so a test that prepares a table builds its
  // layer directly instead of calling this.
  static std::unique_ptr<CLogLayer> NewLog(const CString& path) {
    auto log = std::make_unique<CLogLayer>(nullptr);
    log->SetFilePath(path);
    log->CreateLogFiles();
    return log;
  }

  // Refills and returns the caller's own position. It does not itself write the quality, offset
  // side or offset distance, so a test sets those separately. The fraction in the fix time shows
  // that vertices keep whole seconds: 1700000000.7 is stored as 1700000000.
  static CLogPosition& At(CLogPosition& position, MapPoint p, double heading = 90.0) {
    position.SetFix(nullptr);
    position.m_latitude = 45.0;
    position.m_longitude = 7.0;
    position.m_mapPos = p;
    position.m_headingUsed = heading;
    position.m_fixTime = 1700000000.7;
    return position;
  }
  // Gives the objects in list order as plain pointers that the layer still manages; they must not
  // be used once their object has been removed or the layer is gone.
  static std::vector<CMapObject*> Objects(const CLayer& layer) {
    std::vector<CMapObject*> out;
    for (auto* n = layer.GetObjects().GetHead(); n; n = n->next) out.push_back(n->value);
    return out;
  }
};

TEST_F(LogLayerTest, APathIsAppendedPositionByPositionAndLoadsBack) {
  Settings().m_pathDisplay.m_Width = 6.0;
  BusLog bus;
  auto log = NewLog(u"\\Logs\\run.vgp");
  // Two sections as (left, right) pairs that meet at 0, which lets the checks after reloading show
  // how a shared edge is treated.
  const std::int32_t edges[] = {-300, 0, 0, 300};
  log->SetBoomOffsets(7, 2, edges);
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  ASSERT_NE(log->GetCurrentObject(), nullptr);
  CLogPosition position;
  for (int i = 0; i < 3; ++i) {
    CMapVertex* v = log->AddLogPoint(At(position, MapPoint{kBase + 1000 * i, kBase}));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pointNumber, i + 1);
    EXPECT_EQ(v->fixTime, 1700000000u);
  }
  // Every position is on the medium before the log ends.
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\run.vgp").size(), 16u + 3u * 96u);
  // Nothing has asked for the grid before this line, so the strips are filed here from the stored
  // object, not fix by fix.
  EXPECT_EQ(log->GetCoverageGrid().GetItemCount(), 2u);  // a strip between each two positions
  EXPECT_GT(log->GetCoverageGrid().GetLargestHalfSize(), 0);
  EXPECT_NE(bus.status.find(u"Area: "), std::u16string::npos);
  log->EndObject();
  EXPECT_EQ(log->GetCurrentObject(), nullptr);
  EXPECT_EQ(bus.sent.back(), (std::pair<int, int>{BusPositionUpdated, 0}));
  log->Close();
  CIniFile options(u"\\Logs\\run.gpe", false);
  EXPECT_EQ(options.GetString(u"Options", u"BoomOffsets", u""), CString(u"-300,0,0,300"));

  CLogLayer back(nullptr);
  back.SetFilePath(u"\\Logs\\run.vgp");
  ASSERT_TRUE(back.Open(nullptr, true));
  ASSERT_TRUE(back.Load(nullptr, false));
  ASSERT_EQ(back.GetObjectCount(), 1);
  EXPECT_EQ(back.GetObjects().GetHead()->value->GetVertexCount(), 3);
  // Numbering goes on from what was loaded: points 1 to 3 give 4 as the next, and the single part
  // 1 gives 2.
  EXPECT_EQ(back.GetNextPointNumber(), 4);
  EXPECT_EQ(back.GetNextPartNumber(), 2);
  EXPECT_TRUE(back.IsFirstFixKnown());
  // The saved pairs -300,0 and 0,300 share an edge, which is held once: four numbers become three
  // edges.
  EXPECT_EQ(back.GetBoomEdges(), (std::vector<std::int32_t>{-300, 0, 300}));
  // Masks have one bit per section: 0b01 and 0b10 each name a single section, 0b11 both.
  EXPECT_EQ(back.GetSectionMasks(), (std::vector<std::uint32_t>{0, 0b01, 0b10, 0b11}));
}

// A fix's quality and the offset side of the settings are held as they
// are, a quality beyond 16 bits at its nearest end and a side that is none
// of the four as none (a side of 257 is not the left one).
TEST_F(LogLayerTest, AQualityOrOffsetSideOutOfRangeIsKeptAtItsEndOrAsNone) {
  struct Case {
    std::int32_t quality, side;
    std::int32_t heldQuality, heldSide;
  };
  // The out-of-range values are ones that plain narrowing would turn into believable ones: 70000
  // cut to 16 bits is 4464 and -70000 is -4464, while 257 and 258 cut to 8 bits are 1 and 2.
  const Case cases[] = {{4, kOffsetLeft, 4, kOffsetLeft},
                        {9, kOffsetBearing, 9, kOffsetBearing},
                        {70000, 257, 32767, kOffsetNone},
                        {-70000, 258, -32768, kOffsetNone},
                        {2, -1, 2, kOffsetNone}};
  auto log = NewLog(u"\\Logs\\ranges.vgp");
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  CLogPosition position;
  int i = 0;
  for (const Case& c : cases) {
    // The position is shared by all cases, so quality and side are both set again each time, after
    // the refill. Each fix also moves on by 1000, so no two fall on the same spot.
    At(position, MapPoint{kBase + 1000 * i++, kBase});
    position.m_quality = c.quality;
    position.m_offsetSide = c.side;
    position.m_offsetDistance = 2.0;
    const CMapVertex* v = log->AddLogPoint(position);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->quality, c.heldQuality) << c.quality;
    EXPECT_EQ(static_cast<int>(v->offsetSide), c.heldSide) << c.side;
  }
}

// A log's records are marked for export in its settings file before the
// first one is written, on disk at once (a program killed right after it
// finds the mark) and whole: a new log when it is made, so that its first fix
// writes nothing more; a log taken up again at its first record of the run.
TEST_F(LogLayerTest, ALogIsMarkedForExportOnDiskBeforeItsFirstRecord) {
  // Reads the file from the device at each call, so the checks see what is really on disk and not
  // what the layer holds in memory.
  const auto gpe = [] { return testing_env::ReadDeviceFile(u"\\Logs\\marked.gpe"); };
  auto log = NewLog(u"\\Logs\\marked.vgp");
  const std::string marked = gpe();
  EXPECT_NE(marked.find("ExportPending=1"), std::string::npos) << marked;
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  CLogPosition position;
  for (int i = 0; i < 2; ++i) ASSERT_NE(log->AddLogPoint(At(position, MapPoint{kBase + 1000 * i, kBase})), nullptr);
  // The whole content is compared, not just the mark, so any rewrite that changed a byte during
  // the two fixes would show.
  EXPECT_EQ(gpe(), marked);
  log->EndObject();
  CIniFile read(u"\\Logs\\marked.gpe", false);
  read.Load();
  EXPECT_FALSE(read.EndsInsideALine());
  EXPECT_EQ(read.GetString(u"Options", u"ExportPending", u""), CString(u"1"));
  // A decision clears it; the next run's first record marks it again.
  log->ClearExportPending();
  EXPECT_EQ(gpe().find("ExportPending=1"), std::string::npos);
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  ASSERT_NE(log->AddLogPoint(At(position, MapPoint{kBase, kBase + 1000})), nullptr);
  EXPECT_NE(gpe().find("ExportPending=1"), std::string::npos);
  log->EndObject();
  WaitForFileSyncs();
}

TEST_F(LogLayerTest, ManualPointsTakeARowEachAndAutomaticPointsShareOne) {
  MakeAttributes(u"\\Logs\\points.vdt", {});
  // The layer is built by hand because creating the log files would delete the table just made.
  CLogLayer log(nullptr);
  log.SetFilePath(u"\\Logs\\points.vgp");
  CLogPosition position;

  log.StartObject(kObjectPoint, kLogModeManual, false);
  // A manual point start makes no object and takes no row; each fix then brings its own of both.
  EXPECT_EQ(log.GetCurrentObject(), nullptr);
  log.AddLogPoint(At(position, MapPoint{kBase, kBase}));
  log.AddLogPoint(At(position, MapPoint{kBase + 500, kBase}));
  std::vector<CMapObject*> objects = Objects(log);
  ASSERT_EQ(objects.size(), 2u);
  // Record 1 holds the defaults, so the first logged point gets record 2.
  EXPECT_EQ(objects[0]->recordId, 2);
  EXPECT_EQ(objects[1]->recordId, 3);
  log.EndObject();

  log.StartObject(kObjectPoint, kLogModeAutomatic, false);
  CMapObject* started = log.GetCurrentObject();
  ASSERT_NE(started, nullptr);
  // In automatic mode the row is taken when logging starts, before any fix. The three points that
  // follow all refer to this record 4.
  EXPECT_EQ(started->recordId, 4);
  for (int i = 0; i < 3; ++i) log.AddLogPoint(At(position, MapPoint{kBase + 100 * i, kBase + 900}));
  log.EndObject();
  objects = Objects(log);
  // Two manual points, the object made at the automatic start and its three points make six.
  ASSERT_EQ(objects.size(), 6u);
  EXPECT_EQ(objects[2], started);
  // The started object only carries the shared row: its fixes become objects of their own, so it
  // stays without a vertex.
  EXPECT_EQ(started->GetVertexCount(), 0);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(objects[i]->recordId, 4);
  CDbfFile table(u"\\Logs\\points.vdt");
  EXPECT_EQ(table.GetRecordCount(), 4u);
  // The sample ids went 1, 2, 3 into the rows.
  CString id;
  ASSERT_TRUE(table.GoToRecord(4));
  table.GetString(2, id);
  EXPECT_EQ(id.Trim(), CString(u"3"));
  table.GetString(1, id);
  EXPECT_EQ(id.Trim(), CString(u"Wheat"));  // copied from the defaults row

  // dbfdump reads the attribute table as a ".dbf" copy.
  const std::string copy = root_ + "/points_copy.dbf";
  std::string out;
  // The tool works on host files, so the device path is translated first. dbfdump must be
  // installed, and its output is shown when the command fails.
  ASSERT_EQ(testing_env::RunCommand("cp '" + platform::DeviceToHostPath(u"\\Logs\\points.vdt") + "' '" + copy +
                                        "' && dbfdump '" + copy + "'",
                                    &out),
            0)
      << out;
  EXPECT_EQ(out,
            "Crop                 __SAMPLEID \nWheat                (NULL)     \nWheat                1          \n"
            "Wheat                2          \nWheat                3          \n");

  // A full save leaves out the point without a vertex.
  log.Save();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\points.vgp").size(), 16u + 5u * 96u);
}

TEST_F(LogLayerTest, NextSampleIdCountsOnLikeAnOdometerAndWidensWhenFull) {
  struct Case {
    std::vector<const char16_t*> ids;
    const char16_t* next;
  };
  // Counting stays within the width while an id is free: A9 carries to B0, and with b0 taken,
  // whatever its case, the next is B1. Blank ids are ignored. Z with Y wraps round to A because A
  // is free, whereas all ten digits in use widen to 10 and all 26 letters to AA.
  std::vector<Case> cases = {
      {{}, u"1"},
      {{u"A9"}, u"B0"},
      {{u"b0", u"A9"}, u"B1"},
      {{u"", u"7"}, u"8"},
      {{u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"}, u"10"},
      {{u"Z", u"Y"}, u"A"},
  };
  std::vector<std::u16string> letters;
  for (char16_t c = u'A'; c <= u'Z'; ++c) letters.push_back(std::u16string(1, c));
  // Holds pointers into the strings of `letters`, so that vector must be complete before they are
  // taken, since growth could move the characters, and must outlive the loop over the cases.
  std::vector<const char16_t*> alphabet;
  for (const auto& l : letters) alphabet.push_back(l.c_str());
  cases.push_back({alphabet, u"AA"});
  int n = 0;
  for (const Case& c : cases) {
    // Each case has its own table, so ids of one cannot affect the next. The layer's path below
    // has the same name with the extension vgp, which is how it finds the table.
    const CString path = FormatString(u"\\Logs\\s%d.vdt", n++);
    MakeAttributes(path, c.ids);
    CLogLayer log(nullptr);
    log.SetFilePath(path.Left(path.GetLength() - 3) + u"vgp");
    // Starting manual points adds no row, so the table still holds just the ids of the case when
    // the next one is asked for.
    log.StartObject(kObjectPoint, kLogModeManual, false);
    CDbfFile table(path);
    EXPECT_EQ(log.NextSampleId(table), CString(c.next)) << n;
  }
  // The sample-id column: "SAMPLEID" in any case, the first of two in field order.
  for (const char16_t* name : {u"SampleId", u"__SAMPLEID"}) {
    MakeAttributes(u"\\Logs\\col.vdt", {}, name);
    CDbfFile table(u"\\Logs\\col.vdt");
    // A new layer for each name starts with no column remembered, so the second search cannot
    // answer from the first. No path is needed, as the table is passed in.
    CLogLayer log(nullptr);
    EXPECT_EQ(log.FindSampleIdColumn(table), 2) << CString(name);
  }
}

TEST_F(LogLayerTest, RemovingTheLoggedObjectEndsTheLogAndSuspendedLogsResume) {
  BusLog bus;
  auto log = NewLog(u"\\Logs\\sus.vgp");
  CLogPosition position;
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  CMapObject* first = log->GetCurrentObject();
  log->AddLogPoint(At(position, MapPoint{kBase, kBase}));
  log->AddLogPoint(At(position, MapPoint{kBase + 800, kBase}, 180.0));
  // The log type 2 is only kept with the suspended log and handed back on resuming, which is
  // checked further down.
  log->SuspendObject(2, kLogModeAutomatic);
  EXPECT_FALSE(log->HasNoSuspendedLogs());
  EXPECT_EQ(log->GetCurrentObject(), nullptr);

  log->StartObject(kObjectBoundary, kLogModeAutomatic, false);
  CMapObject* second = log->GetCurrentObject();
  std::vector<size_t> offered;
  // Notes how many logs were offered and picks index 0, the most recently suspended. The boundary
  // being logged is ended by the resume and not suspended, so just one log is on offer.
  const auto choose = [&](CLogLayer&, const CSuspendedLogList& logs) {
    offered.push_back(logs.size());
    return 0;
  };
  int type = 0, mode = 0;
  ASSERT_TRUE(log->ResumeSuspended(choose, type, mode));
  EXPECT_EQ(offered, std::vector<size_t>{1});
  EXPECT_EQ(log->GetCurrentObject(), first);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(mode, kLogModeAutomatic);
  EXPECT_TRUE(log->HasNoSuspendedLogs());
  // The next position continues the strip from the last one.
  const size_t items = log->GetCoverageGrid().GetItemCount();
  log->AddLogPoint(At(position, MapPoint{kBase + 1600, kBase}));
  EXPECT_EQ(first->GetVertexCount(), 3);
  EXPECT_EQ(log->GetCoverageGrid().GetItemCount(), items + 1);

  bus.sent.clear();
  log->SuspendObject(2, kLogModeAutomatic);
  log->RemoveObject(first);  // a suspended object leaves the list of suspended logs
  EXPECT_TRUE(log->HasNoSuspendedLogs());
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  CMapObject* third = log->GetCurrentObject();
  // Cleared after the start, so that the first message seen is the one caused by removing the
  // logged object.
  bus.sent.clear();
  log->RemoveObject(third);
  EXPECT_EQ(bus.sent.front(), (std::pair<int, int>{BusCommand, BusCmdStartStop}));
  EXPECT_EQ(log->GetCurrentObject(), nullptr);
  EXPECT_TRUE(log->ObjectsRemoved());
  // The first and third paths were removed, so the boundary is left alone in the list, although it
  // never got a vertex.
  EXPECT_EQ(Objects(*log), std::vector<CMapObject*>{second});
}

TEST_F(LogLayerTest, AsAppliedCoverageFollowsTheSectionsThatWereOn) {
  auto log = NewLog(u"\\Logs\\vra.vgp");
  // The sections leave a gap from -100 to 100, so no edge is shared and all four stay separate.
  const std::int32_t gap[] = {-300, -100, 100, 300};
  log->SetBoomOffsets(1, 2, gap);
  CLogPosition position;
  log->StartObject(kObjectPath, kLogModeAutomatic, false);
  log->AddLogPoint(At(position, MapPoint{kBase, kBase}));  // the first fix scales the edges
  ASSERT_EQ(log->GetScaledEdges().size(), 4u);
  EXPECT_LT(log->GetScaledEdges()[0], log->GetScaledEdges()[1]);
  log->EndObject();
  // Filing the grid now also marks it as kept. Without that, AddToCoverage would only move the
  // previous vertex on and every count below would be 0.
  log->RebuildCoverage();
  const size_t before = log->GetCoverageGrid().GetItemCount();
  struct Case {
    std::int32_t switches;
    size_t strips;
  };
  // Each set bit among the lowest two gives one strip: -1 has all bits set and gives 2, while
  // 0x7FFFFFF0 has its low four bits clear and gives 0 despite the many higher bits.
  for (const Case c : {Case{-1, 2}, Case{0, 0}, Case{1, 1}, Case{2, 1}, Case{0x7FFFFFF0, 0}}) {
    CMapVertex a = mapdoc_test::Vertex(MapPoint{kBase, kBase + 5000});
    CMapVertex b = mapdoc_test::Vertex(MapPoint{kBase, kBase + 6000});
    b.switchState = c.switches;
    // Read before `a` is passed in, so the count also proves that `a` files nothing of its own.
    // The switches of `b`, the end of the strip, decide.
    const size_t start = log->GetCoverageGrid().GetItemCount();
    log->AddToCoverage(kObjectAsApplied, a);
    log->AddToCoverage(kObjectAsApplied, b);
    EXPECT_EQ(log->GetCoverageGrid().GetItemCount() - start, c.strips) << c.switches;
  }
  EXPECT_GE(log->GetCoverageGrid().GetItemCount(), before);
}

TEST_F(LogLayerTest, APhotoPointWritesTheImageIntoItsRow) {
  CDbfFile table(u"\\Logs\\photo.vdt");
  table.AddField(DBF_CHARACTER, 60, u"__IMAGE");
  ASSERT_TRUE(table.Create());
  table.BlankRecord();
  table.AppendRecord();
  // Closed before the layer opens the same table to add its row.
  table.Close();
  CLogLayer log(nullptr);
  log.SetFilePath(u"\\Logs\\photo.vgp");
  EXPECT_TRUE(log.HasImageAttribute());
  CLogPosition position;
  // No start is needed: this one call makes the point, its row and its log record. The log file
  // was not created beforehand either, yet it ends up with the 16 leading bytes and one record of
  // 96.
  log.AddPhotoPoint(At(position, MapPoint{kBase, kBase}), u"\\Photos\\p1.jpg");
  ASSERT_EQ(log.GetObjectCount(), 1);
  CDbfFile back(u"\\Logs\\photo.vdt");
  ASSERT_TRUE(back.GoToRecord(2));
  CString name;
  back.GetString(1, name);
  EXPECT_EQ(name.Trim(), CString(u"\\Photos\\p1.jpg"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Logs\\photo.vgp").size(), 16u + 96u);
}

// The covered area and the object counts the layer keeps as it logs equal a
// walk of every object, to the last bit, after each edit a log goes through.
TEST_F(LogLayerTest, KeptAreaAndCountsEqualAWalkOfTheObjectsAfterEveryEdit) {
  Settings().m_pathDisplay.m_Width = 7.3;
  GetAppSettings()->m_rateLogging.m_CurrentSwathWidth = 9.1;
  // Declared ahead of the lambdas, which capture it by reference; when a step replaces the layer,
  // the walk and the hooks follow to the new one.
  std::unique_ptr<CLogLayer> log;
  // Adds in list order and converts each area before adding, as the layer's running sum does.
  // Floating-point sums depend on order: (0.1 + 0.2) + 0.3 and 0.1 + (0.2 + 0.3) differ in the
  // last bit, which the exact comparison would catch.
  auto walkArea = [&]() {
    double total = 0.0;
    for (CMapObject* object : Objects(*log)) {
      if (object->GetType() != kObjectPath && object->GetType() != kObjectAsApplied) continue;
      CQuantity area;
      object->GetArea(area, true);
      total += area.ConvertTo(GetDefaultAreaUnit()).GetValue();
    }
    return total;
  };
  // What the layer publishes at every fix equals the walk at that moment.
  int published = 0;
  LogLayerServices services;
  services.setDataItemText = [&](int item, const CString& text) {
    if (item != kDataItemCoveredArea) return;
    ++published;
    EXPECT_EQ(text, CQuantity(walkArea(), GetDefaultAreaUnit()).Format(GetDefaultAreaUnit(), 2));
  };
  services.setDataItemInteger = [&](int item, std::int32_t value) {
    ++published;
    if (item == kDataItemPathCount) { EXPECT_EQ(value, log->CountObjects(kObjectPath)); }
    if (item == kDataItemBoundaryCount) { EXPECT_EQ(value, log->CountObjects(kObjectBoundary)); }
  };
  SetLogLayerServices(services);
  log = NewLog(u"\\Logs\\totals.vgp");
  CLogPosition position;
  int fix = 0;
  // Fixes on a wavy line, so that the objects' lengths are not round numbers.
  auto addFixes = [&](int n) {
    // `fix` runs on across the steps, so the line never starts over. Fix 8, for example, lies at x
    // + 7816 and y + 313 + 82 = y + 395.
    for (int i = 0; i < n; ++i, ++fix)
      log->AddLogPoint(At(position, MapPoint{kBase + 977 * fix, kBase + 313 * (fix % 7) + 41 * (fix % 3)}));
  };
  CMapObject* resumed = nullptr;
  CMapObject* middle = nullptr;
  struct Step {
    const char* name;
    std::function<void()> edit;
  };
  // The steps form one session and must stay in this order: each edits the log the previous one
  // left, and `resumed` and `middle` are set in early steps for later ones.
  const std::vector<Step> steps = {
      {"first path", [&] { log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(5); }},
      {"its end", [&] { log->EndObject(); }},
      {"a path suspended", [&] {
         log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(4);
         resumed = log->GetCurrentObject();
         log->SuspendObject(2, kLogModeAutomatic);
       }},
      {"a boundary", [&] { log->StartObject(kObjectBoundary, kLogModeAutomatic, false), addFixes(4), log->EndObject(); }},
      {"a path with an offset", [&] {
         log->StartObject(kObjectPath, kLogModeAutomatic, false);
         position.m_offsetDistance = 3.5;
         position.m_offsetSide = kOffsetLeft;
         addFixes(2);
         middle = log->GetCurrentObject();
         position.m_offsetDistance = 0.0;
         position.m_offsetSide = kOffsetNone;
         addFixes(3);
         log->EndObject();
       }},
      {"as-applied swath", [&] { log->StartObject(kObjectAsApplied, kLogModeAutomatic, false), addFixes(6), log->EndObject(); }},
      {"a path of one fix", [&] { log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(1), log->EndObject(); }},
      // The resumed path lies amid the others: the sums after it change.
      {"resume amid the list", [&] {
         int type = 0, mode = 0;
         // Picks the last entry, the log suspended longest ago; with the single one here that is
         // index 0.
         ASSERT_TRUE(log->ResumeSuspended(
             [](CLogLayer&, const CSuspendedLogList& logs) { return static_cast<int>(logs.size()) - 1; }, type, mode));
         ASSERT_EQ(log->GetCurrentObject(), resumed);
         addFixes(30);
       }},
      {"path width", [&] { Settings().m_pathDisplay.m_Width = 11.7, addFixes(1); }},
      {"swath width", [&] { GetAppSettings()->m_rateLogging.m_CurrentSwathWidth = 4.45, addFixes(1); }},
      {"metric units", [&] { GetAppSettings()->m_userPrefs.m_IsMetric = !GetAppSettings()->m_userPrefs.m_IsMetric; }},
      {"section areas", [&] { SetLogDisplayType(2), addFixes(1); }},
      {"path areas again", [&] { SetLogDisplayType(0), addFixes(1); }},
      {"an ended object grows", [&] {
         // The vertex goes straight into the object, past the layer, so the kept total can only be
         // right if the layer notices that the object itself changed.
         CMapVertex v = mapdoc_test::Vertex(MapPoint{kBase - 5000, kBase - 7000});
         middle->AddVertex(v);
       }},
      {"an ended object moves", [&] { middle->MoveBy(1234, -567); }},
      {"an ended object's offsets", [&] { middle->SetHasOffsets(true), addFixes(1); }},
      {"the object amid the list removed", [&] { log->RemoveObject(middle), addFixes(2); }},
      {"the logged object removed", [&] { log->RemoveObject(log->GetCurrentObject()); }},
      {"logging again", [&] { log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(3); }},
      {"suspended and closed", [&] {
         // Closes a suspended path while another is being logged, so an object other than the
         // current one changes state between two fixes.
         log->SuspendObject(2, kLogModeAutomatic);
         log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(2);
         log->CloseSuspended(log->GetSuspendedLogs().front().object);
         addFixes(1);
       }},
      {"reopened from its file", [&] {
         // The log is ended and closed before the layer is replaced, and the totals of the new
         // layer have to come from the objects it loads.
         log->EndObject();
         log->Close();
         log = std::make_unique<CLogLayer>(nullptr);
         log->SetFilePath(u"\\Logs\\totals.vgp");
         ASSERT_TRUE(log->Open(nullptr, true));
         ASSERT_TRUE(log->Load(nullptr, false));
         log->StartObject(kObjectPath, kLogModeAutomatic, false), addFixes(3);
       }},
      {"cleared", [&] { log->ClearObjects(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    CQuantity kept;
    log->GetCoveredArea(kept);
    EXPECT_EQ(kept.GetValue(), walkArea());  // exactly, not nearly
    EXPECT_EQ(kept.GetUnitId(), GetDefaultAreaUnit());
    // Adding 0 makes every entry an int, the type the combined mask has, so the braced list has a
    // single element type.
    for (int type : {0 + kObjectPath, 0 + kObjectBoundary, 0 + kObjectAsApplied, kObjectPath | kObjectBoundary,
                     0 + kObjectPoint})
      EXPECT_EQ(log->CountLogged(type), log->CountObjects(type)) << type;
  }
  // Guards against the checks inside the hooks passing merely because the hooks were never called.
  EXPECT_GT(published, 40);
  // The display type is set outside the layer and would otherwise carry over into later tests.
  SetLogDisplayType(0);
}

// The covered ground is built only once it is asked for (the perspective
// view), and kept fix by fix from then on: asked for before the first fix,
// in the middle of a pass, or only after the day, it holds the same strips.
TEST_F(LogLayerTest, CoverageAskedForLateHoldsWhatAGridKeptFromTheStartHolds) {
  // Each object type gets its own width and colour, so a strip filed with another type's look
  // would not match.
  Settings().m_pathDisplay.m_Width = 12.0;
  Settings().m_boundaryDisplay.m_Width = 3.0;
  Settings().m_pointDisplay.m_Width = 2.0;
  Settings().m_pathDisplay.m_Color = RGB(0, 0, 200);
  Settings().m_boundaryDisplay.m_Color = RGB(0, 200, 0);
  Settings().m_pointDisplay.m_Color = RGB(200, 0, 0);
  // A day of logging: each step, then the grid asked for after step `askAt`
  // (-1: never during the day).
  auto day = [&](CLogLayer& log, int askAt) {
    CLogPosition position;
    int fix = 0, step = 0;
    auto fixes = [&](int n) {
      for (int i = 0; i < n; ++i, ++fix)
        log.AddLogPoint(At(position, MapPoint{kBase + 700 * fix, kBase + 250 * (fix % 5)}, 30.0 * (fix % 12)));
    };
    auto ask = [&] {
      // The step counts up at every call, whether or not the grid is asked for. The day holds nine
      // such places, numbered 0 to 8.
      if (step++ == askAt) log.GetCoverageGrid();
    };
    ask();
    log.StartObject(kObjectPath, kLogModeAutomatic, false), fixes(3), ask(), fixes(3), log.EndObject(), ask();
    log.StartObject(kObjectBoundary, kLogModeAutomatic, false), fixes(4), log.EndObject(), ask();
    log.StartObject(kObjectPath, kLogModeAutomatic, false), fixes(3), ask();
    log.SuspendObject(2, kLogModeAutomatic), ask();
    log.StartObject(kObjectPoint, kLogModeAutomatic, false), fixes(2), log.EndObject(), ask();
    int type = 0, mode = 0;
    EXPECT_TRUE(log.ResumeSuspended([](CLogLayer&, const CSuspendedLogList&) { return 0; }, type, mode));
    ask(), fixes(2), ask(), fixes(2);
    log.EndObject();
  };
  // Every strip as its colour and corners. (A grid built from the objects
  // walks a closed boundary as the boundary gives its vertices, clockwise,
  // so its strips may start at the other end: the same corners.)
  auto strips = [](const CCoverageGrid& grid) {
    std::vector<std::vector<std::int64_t>> out;
    grid.ForEachItem([&](const CCoverageItem& item) {
      MapPoint scratch[5];
      int count = 0;
      const MapPoint* ring = grid.Ring(item, scratch, count);
      std::vector<std::pair<std::int32_t, std::int32_t>> corners;
      // A closed ring repeats its first point at the end, so the last one is dropped: 5 points
      // give 4 corners. Kept, it would double a different corner whenever two equal strips start
      // at different ends.
      for (int i = 0; i + 1 < count; ++i) corners.emplace_back(ring[i].X, ring[i].Y);
      std::sort(corners.begin(), corners.end());
      std::vector<std::int64_t> strip{item.colour};
      for (auto [x, y] : corners) strip.insert(strip.end(), {x, y});
      out.push_back(strip);
    });
    // Grids built at different moments may file the same strips in another order, so the lists are
    // sorted before comparing.
    std::sort(out.begin(), out.end());
    return out;
  };
  auto kept = NewLog(u"\\Logs\\kept.vgp");
  day(*kept, 0);
  const auto expected = strips(kept->GetCoverageGrid());
  // A path of n fixes gives n - 1 strips, so 6 give 5 and 3 give 2. The boundary's 4 fixes give 3
  // and the closing side a fourth. Each point gives a square, and each of the 4 resumed fixes a
  // strip, the first joining on to the last fix before the suspension.
  ASSERT_EQ(expected.size(), 17u);  // 5 + 2 + 4 path and boundary strips, 2 squares, 4 resumed
  for (int askAt : {-1, 1, 2, 3, 4, 5, 6, 7, 8}) {
    // The same path serves every round, because creating the log files makes the log anew.
    auto log = NewLog(u"\\Logs\\late.vgp");
    day(*log, askAt);
    // Has to come before the next line, since asking for the grid there turns keeping on for good.
    EXPECT_EQ(log->KeepsCoverage(), askAt >= 0) << askAt;
    EXPECT_EQ(strips(log->GetCoverageGrid()), expected) << askAt;
    EXPECT_EQ(log->GetCoverageGrid().GetLargestHalfSize(), kept->GetCoverageGrid().GetLargestHalfSize()) << askAt;
  }
}

}  // namespace
