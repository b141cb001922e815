// A logging process is killed (SIGKILL) at random moments, again and again,
// and the log is reopened after each kill: every record whose append had
// returned is there, at most one more (the one in flight), the file opens,
// and the next run appends after the last whole record.
#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "mapdoc/logs/layer_log_file.h"
#include "mapdoc/logs/logs_test_env.h"
#include "foundation/text/file_utils.h"
#include "mapdoc/objects/map_features.h"
#include "testing/killed_writer.h"
#include "testing/test_env.h"

namespace {

constexpr std::int32_t kBase = 1500000000;

// Counts the whole, well-checked records of the log and checks that they run
// 1, 2, 3 ... by point number.
std::int64_t CountRecords(CLayerLogFile& file, bool& inOrder) {
  CLayer layer(nullptr, kLayerLog);
  inOrder = true;
  if (!FileExists(file.GetPath())) return 0;  // killed before its first record
  if (!file.Open() || !file.ReadRecords(layer)) return -1;
  inOrder = file.GetReadReport().badRecords == 0;
  std::int32_t expected = 1;
  for (auto* n = layer.GetObjects().GetHead(); n; n = n->next)
    for (n->value->FirstVertex(false); n->value->HasVertex(); n->value->NextVertex())
      inOrder = inOrder && n->value->CurrentVertex()->pointNumber == expected++;
  return file.GetReadReport().records;
}

class LogDurabilityTest : public LogsTest {};

TEST_F(LogDurabilityTest, KilledLoggersLoseAtMostTheRecordInFlight) {
  const CString path = u"\\Logs\\killed.vgp";
  testing_env::MakeDeviceFolder(u"\\Logs");
  std::mt19937 random(20261214);
  std::int64_t acknowledged = 0;
  for (int run = 0; run < 12; ++run) {
    const std::int64_t start = acknowledged;
    // The logger: point after point, each one acknowledged once the append
    // (written and flushed) has returned.
    ASSERT_TRUE(testing_env::RunWriterAndKill(run, random, acknowledged, [&](const auto& acknowledge) {
      CLayerLogFile file(nullptr);
      file.SetPath(path);
      CPointObject point(2);
      for (std::int64_t i = start + 1;; ++i) {
        CMapVertex v = mapdoc_test::Vertex(MapPoint{kBase + static_cast<std::int32_t>(i), kBase});
        v.pointNumber = static_cast<std::int32_t>(i);
        v.partNumber = static_cast<std::int32_t>(i);
        if (!file.AppendRecord(kObjectPoint, v, point) || !acknowledge(i)) return;
      }
    }));

    CLayerLogFile file(nullptr);
    file.SetPath(path);
    bool inOrder = false;
    const std::int64_t records = CountRecords(file, inOrder);
    ASSERT_GE(records, acknowledged) << "run " << run;
    ASSERT_LE(records, acknowledged + 1) << "run " << run;
    ASSERT_TRUE(inOrder) << "run " << run;
    // A record that reached the file without its acknowledgement counts as
    // logged for the next run.
    acknowledged = records;
  }
  EXPECT_GE(acknowledged, 6);
}

}  // namespace
