/*
 * Exercises the last-pass file on real files below the test's device root. The tests feed in
 * made-up fixes or write raw records beforehand, then compare the record count, the index answers
 * and the file's size on disk, both while it is mapped and after closing. Failures are observed
 * through the recorded message boxes and the closed state. Sizes follow from 72 bytes a record and
 * 4000 spare records a mapping.
 */
#include "guidance/patterns/last_pass_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

namespace {

class LastPassFileTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    path_ = platform::DeviceToHostPath(device_);
  }
  std::uintmax_t FileSize() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
  }
  // Drives east along north 5 m in steps of `step` metres, `count` fixes.
  static void Drive(navLastPassFile& file, double from, double step, int count) {
    for (int i = 0; i < count; ++i) {
      const double east = from + step * i;
      file.record(east * 1e-7, 5.0 * 1e-7, east, 5.0);
    }
  }
  // Pieces of 2 m run east from the origin, so the first twenty start in cell 2500. The optional
  // tail is a zero record and one more record behind it, which the reader must not count.
  static void WriteRecords(const std::string& path, int count, bool zeroThenData) {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) {
      LastPassRecord r{};
      r.east1 = 2.0 * i;
      r.east2 = 2.0 * (i + 1);
      r.cellColumn = LastPassCell(r.east1);
      r.cellRow = LastPassCell(0.0);
      r.latitude1 = 1e-3;
      out.write(reinterpret_cast<const char*>(&r), sizeof r);
    }
    if (zeroThenData) {
      const LastPassRecord zero{};
      LastPassRecord more{};
      more.east1 = 99.0;
      out.write(reinterpret_cast<const char*>(&zero), sizeof zero);
      out.write(reinterpret_cast<const char*>(&more), sizeof more);
    }
  }
  const std::u16string device_ = u"\\job.lp";
  std::string path_;
};

// A cell includes its lower edge and excludes its upper one: 0 and 39.99 share cell 2500, while 40
// opens 2501.
TEST(LastPassCellTest, FortyMetreCellsAroundAHundredKilometres) {
  EXPECT_EQ(LastPassCell(-40.0), 2499);
  EXPECT_EQ(LastPassCell(0.0), 2500);
  EXPECT_EQ(LastPassCell(39.99), 2500);
  EXPECT_EQ(LastPassCell(40.0), 2501);
}

TEST_F(LastPassFileTest, NewFileIsMappedEmptyAndCutOnClose) {
  navLastPassFile file;
  ASSERT_TRUE(file.open(device_, false));
  EXPECT_EQ(file.recordCapacity(), 4000);
  // 4000 spare records of 72 bytes.
  EXPECT_EQ(FileSize(), 288000u);
  file.close();
  EXPECT_EQ(FileSize(), 0u);
}

// The lock belongs to the open file and not to the process, so a second object in the same process
// is refused too. As the lock is tried before the file is emptied, the size stays.
TEST_F(LastPassFileTest, ASecondOpenOfAFileInUseLeavesItWhole) {
  navLastPassFile first;
  ASSERT_TRUE(first.open(device_, false));
  navLastPassFile second;
  EXPECT_FALSE(second.open(device_, false));
  EXPECT_EQ(FileSize(), 288000u);
  first.close();
}

TEST_F(LastPassFileTest, PiecesAreAtLeastTwoMetresAndShareTheirJoint) {
  navLastPassFile file;
  ASSERT_TRUE(file.open(device_, false));
  Drive(file, 0.0, 0.5, 3);  // not recording: nothing
  EXPECT_EQ(file.recordCount(), 0);
  // Switching on stores no position; the first piece starts at the next record() call.
  file.setRecording(true, 0, 0, 0, 0);
  file.record(0, 0, 0.0, 5.0);
  file.record(0, 0, 1.9, 5.0);
  EXPECT_EQ(file.recordCount(), 0);
  file.record(1e-7, 0, 2.0, 5.0);
  ASSERT_EQ(file.recordCount(), 1);
  EXPECT_EQ(file.records()[0].east1, 0.0);
  EXPECT_EQ(file.records()[0].east2, 2.0);
  // This piece starts at 2.0, the joint with the previous one, and not at a fix of its own.
  file.record(0, 0, 4.5, 5.0);
  ASSERT_EQ(file.recordCount(), 2);
  EXPECT_EQ(file.records()[1].east1, 2.0);
  // Switching off ends the pending piece where the vehicle is when it is long enough.
  file.record(0, 0, 5.0, 5.0);
  file.setRecording(false, 0, 0, 7.0, 5.0);
  ASSERT_EQ(file.recordCount(), 3);
  EXPECT_EQ(file.records()[2].east1, 4.5);
  EXPECT_EQ(file.records()[2].east2, 7.0);
  EXPECT_FALSE(file.piecePending());
  // With recording off and no piece pending, these fixes are ignored even though they lie 3 m
  // apart.
  Drive(file, 8.0, 3.0, 4);
  EXPECT_EQ(file.recordCount(), 3);
  file.close();
  EXPECT_EQ(FileSize(), 3u * 72u);
}

TEST_F(LastPassFileTest, AppendCountsUpToTheFirstZeroRecordAndIndexesByCell) {
  WriteRecords(path_, 10, true);
  navLastPassFile file;
  ASSERT_TRUE(file.open(device_, true));
  EXPECT_EQ(file.recordCount(), 10);
  // Capacity counts the 12 whole records on disk, though only 10 are in use.
  EXPECT_EQ(file.recordCapacity(), 12 + 4000);  // the whole file, plus a step
  std::vector<const LastPassRecord*> found;
  EXPECT_EQ(file.recordsInCell(2500, 2500, &found), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(found[i], file.records() + i);
  file.setRecording(true, 0, 0, 0, 0);
  file.record(0, 0, 100.0, 0.0);
  file.record(0, 0, 103.0, 0.0);
  ASSERT_EQ(file.recordCount(), 11);
  EXPECT_EQ(file.records()[10].east1, 100.0);
  // 100 m east gives 100100 * 0.025 = 2502.5, so cell 2502.
  EXPECT_EQ(file.recordsInCell(2502, 2500, &found), 1);
  file.close();
  // The record behind the zero one was wiped on opening, so 10 old records and 1 new one remain.
  EXPECT_EQ(FileSize(), 11u * 72u);
}

TEST_F(LastPassFileTest, TheFourThousandthRecordMovesTheViewAndTheIndexFollows) {
  navLastPassFile file;
  ASSERT_TRUE(file.open(device_, false));
  file.setRecording(true, 0, 0, 0, 0);
  // The first fix only starts a piece, so 4002 fixes make 4001 pieces; the 4000th fills the
  // mapping and forces the move.
  Drive(file, 0.0, 2.0, 4002);
  ASSERT_EQ(file.recordCount(), 4001);
  EXPECT_EQ(file.recordCapacity(), 8000);
  EXPECT_TRUE(file.isOpen());
  std::vector<const LastPassRecord*> found;
  // Starts at 0, 2, ... 38 m make twenty records in one cell. Comparing addresses shows that the
  // keys followed the view.
  ASSERT_EQ(file.recordsInCell(2500, 2500, &found), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(found[i], file.records() + i);
  // This cell holds the starts from 7960 to 7998 m, records 3980 to 3999, the last ones stored
  // before the move.
  ASSERT_EQ(file.recordsInCell(LastPassCell(7998.0), 2500, &found), 20);
  EXPECT_EQ(found.back(), file.records() + 3999);
  ASSERT_EQ(file.recordsInCell(LastPassCell(8000.0), 2500, &found), 1);
  // The first record stored after the move, which shows that inserting still works on the shifted
  // index.
  EXPECT_EQ(found[0], file.records() + 4000);
}

// A file cut inside a record (a power cut while the mapping was written
// back) is resumed from its whole records: the piece of the cut record is
// dropped, the next record lands on a record boundary, and closing leaves
// whole records again.
TEST_F(LastPassFileTest, AFileCutInsideARecordResumesFromItsWholeRecords) {
  struct Cut {
    std::uintmax_t size;
    int whole;
  };
  // The cuts leave 211, 145, 71 and 108 bytes: whole records are counted by division, so 211 / 72
  // gives 2 and 71 / 72 gives 0.
  for (const Cut cut : {Cut{3 * 72 - 5, 2}, Cut{2 * 72 + 1, 2}, Cut{71, 0}, Cut{72 + 36, 1}}) {
    SCOPED_TRACE(cut.size);
    // The number of boxes is noted first, because a resumed file must open without a new message.
    const std::size_t boxes = platform::test::MessageBoxes().size();
    WriteRecords(path_, 3, false);
    ASSERT_EQ(::truncate(path_.c_str(), static_cast<off_t>(cut.size)), 0);
    navLastPassFile file;
    ASSERT_TRUE(file.open(device_, true));
    EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    EXPECT_EQ(file.recordCount(), cut.whole);
    for (int i = 0; i < cut.whole; ++i) EXPECT_EQ(file.records()[i].east1, 2.0 * i);
    std::vector<const LastPassRecord*> found;
    EXPECT_EQ(file.recordsInCell(2500, 2500, &found), cut.whole);
    file.setRecording(true, 0, 0, 0, 0);
    file.record(0, 0, 100.0, 0.0);
    file.record(0, 0, 103.0, 0.0);
    ASSERT_EQ(file.recordCount(), cut.whole + 1);
    EXPECT_EQ(file.records()[cut.whole].east1, 100.0);
    EXPECT_EQ(file.records()[cut.whole].east2, 103.0);
    file.close();
    EXPECT_EQ(FileSize(), static_cast<std::uintmax_t>(cut.whole + 1) * 72u);
    // Read back from the file: the whole records, then the new one.
    ASSERT_TRUE(file.open(device_, true));
    EXPECT_EQ(file.recordCount(), cut.whole + 1);
    EXPECT_EQ(file.records()[cut.whole].east1, 100.0);
    file.close();
  }
}

TEST_F(LastPassFileTest, AMissingFileOrOneChangedUnderTheMappingIsRefused) {
  navLastPassFile file;
  const std::u16string missing = device_ + u".none";
  // Appending opens without creating, so a missing file is an error here.
  EXPECT_FALSE(file.open(missing, true));
  EXPECT_EQ(platform::test::MessageBoxes().back().caption, u"zephalNav::initLastPass");
  EXPECT_EQ(platform::test::MessageBoxes().back().text, u"CreateFile failed");

  WriteRecords(path_, 3, false);
  ASSERT_TRUE(file.open(device_, true));
  ASSERT_EQ(::truncate(path_.c_str(), 100), 0);  // another program cuts it
  file.setRecording(true, 0, 0, 0, 0);
  // The second fix completes a 3 m piece and triggers the size check, which finds 100 bytes
  // instead of 4003 * 72. The third meets a closed file.
  Drive(file, 0.0, 3.0, 3);  // must not touch the shrunken view
  EXPECT_FALSE(file.isOpen());
  // The failure path does not resize the file, so the other program's 100 bytes stay.
  EXPECT_EQ(FileSize(), 100u);
}

TEST_F(LastPassFileTest, ALinkLeadingOutOfTheDeviceRootIsRefused) {
  const std::string outside = testing_env::MakeTempFolder("lastpass-outside") + "/other.lp";
  WriteRecords(outside, 2, false);
  ASSERT_EQ(::symlink(outside.c_str(), path_.c_str()), 0);
  navLastPassFile file;
  // Creating is the mode that would empty the target, so the size check below matters most for
  // this call.
  EXPECT_FALSE(file.open(device_, false));
  EXPECT_FALSE(file.open(device_, true));
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 2 * 72);  // not emptied
}

}  // namespace
