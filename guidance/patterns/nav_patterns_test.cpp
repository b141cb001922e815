#include "guidance/patterns/nav_patterns.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "guidance/engine/zephal_nav_test_env.h"
#include "platform/files.h"

namespace {

using NavLastPassTest = NavEngineTest;

TEST_F(NavLastPassTest, TheEngineRecordsWhileLoggingAndCutsTheFileAtClose) {
  ASSERT_EQ(Open(ModeLastPass), 0);
  const CString device(u"\\Temp\\field.lp");
  testing_env::MakeDeviceFolder(CString(u"\\Temp"));
  ASSERT_TRUE(zephalNav::initLastPass(device.view().data(), false, nullptr));
  EXPECT_NE(State().stateFlags & LastPassActive, 0u);
  EXPECT_TRUE(NavPatterns().lastPassFileOpen());
  Fix(0, 0, 0);
  zephalNav::setLastPassRecording(true);
  DriveNorth(0, 0, 9, 1.5);  // pieces from 0 to 3, 3 to 6, 6 to 9
  Fix(0, 10, 0);
  zephalNav::setLastPassRecording(false);  // 9 to 10 is too short to keep
  EXPECT_EQ(NavPatterns().lastPass.recordCount(), 3);
  DriveNorth(0, 10, 20, 1.0);
  EXPECT_EQ(NavPatterns().lastPass.recordCount(), 3);
  const LastPassRecord& r = NavPatterns().lastPass.records()[1];
  EXPECT_NEAR(r.north1, 3.0, 1e-6);
  EXPECT_NEAR(r.north2, 6.0, 1e-6);
  EXPECT_NEAR(r.latitude1, frame_.toLatitude(3.0), 1e-12);
  zephalNav::close(nullptr);
  EXPECT_FALSE(NavPatterns().lastPassFileOpen());
  struct stat st {};
  ASSERT_EQ(::stat(platform::DeviceToHostPath(u"\\Temp\\field.lp").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 3 * 72);
}

TEST_F(NavLastPassTest, AStraightRecordedJobKeepsItsOwnGuidance) {
  ASSERT_EQ(Open(ModeStraightRecorded), 0);
  testing_env::MakeDeviceFolder(CString(u"\\Temp"));
  ASSERT_TRUE(zephalNav::initLastPass(u"\\Temp\\line.lp", false, nullptr));
  EXPECT_EQ(State().stateFlags & LastPassActive, 0u);
  EXPECT_FALSE(zephalNav::initLastPass(u"\\Temp\\missing.lp", true, nullptr));
  EXPECT_FALSE(NavPatterns().lastPassFileOpen());
}

}  // namespace
