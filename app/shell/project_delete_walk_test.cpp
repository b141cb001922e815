// The open project deleted in the Project dialog and another one opened, by
// taps through the program's own start-up: the deleted project's field
// boundaries leave the map with it, so nothing of it is saved into its
// deleted folder when the next project's boundaries take their place.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "jobs/current/project.h"
#include "jobs/page/job_dialogs.h"
#include "jobs/screens/job_dialogs.h"
#include "jobs/screens/job_start_page.h"
#include "mapdoc/layers/layer.h"
#include "mapdoc/layers/map_document.h"
#include "mapdoc/mapdoc_test_env.h"
#include "platform/fault_injection.h"
#include "testing/touch_day.h"

namespace {

namespace fs = std::filesystem;
using platform::test::DialogDriver;
using namespace touch_day;

class ProjectDeleteWalkTest : public MapDocTest, public testing::WithParamInterface<std::string> {};

TEST_P(ProjectDeleteWalkTest, DeletingTheOpenProjectTakesItsBoundariesFromTheMap) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", "PMB1\nCMD_SETTING \"Display\" \"ShowBoundaryLayer\" 1 NUMBER\n");
  // The default project, created in the Project dialog of Open Job.
  int status = RunProgram(root_, GetParam(), [] {
    OnDialog(IDD_OPEN_JOB, [](DialogDriver&) {
      OnDialog(IDD_PROJECT, [](DialogDriver&) {
        TapText(u"Create Project");
        TapText(u"Mobile", "ListItem");
        TapText(u"Ok");
      });
      TapText(u"Change Project");
      TapText(u"Cancel");
    });
    TapChild(kJobStartPageId, IDC_JS_UNFINISHED);
  }, {"C\\Data"});
  ASSERT_EQ(status, 0);
  ASSERT_EQ(BoxesSince(0), "");
  // A second project, "Field Trials", as a copy of it.
  const fs::path projects = fs::path(root_) / "KSPMData";
  std::error_code ec;
  fs::copy(projects / "10000000.prj", projects / "abc.prj", fs::copy_options::recursive, ec);
  ASSERT_FALSE(ec) << ec.message();
  std::ofstream(projects / "abc.prj" / "project.xml") << "<project><name>Field Trials</name></project>";

  // The open project deleted, the other one opened.
  std::string boundaryAfter;
  status = RunProgram(root_, GetParam(), [&] {
    OnDialog(IDD_OPEN_JOB, [&](DialogDriver&) {
      ASSERT_TRUE(GetCurrentProject()->IsLoaded());
      ASSERT_NE(GetMapDocument()->GetFieldBoundaryLayer(), nullptr);
      OnDialog(IDD_PROJECT, [](DialogDriver&) {
        TapText(u"Mobile", "ListItem");
        platform::test::AnswerMessageBox(IDYES);
        TapText(u"Delete Project");
        TapText(u"Field Trials", "ListItem");
        TapText(u"Ok");
      });
      TapText(u"Change Project");
      CLayer* boundary = GetMapDocument()->GetFieldBoundaryLayer();
      if (boundary) boundaryAfter = platform::ToUtf8(boundary->GetFilePath().view());
      TapText(u"Cancel");
    });
    TapChild(kJobStartPageId, IDC_JS_UNFINISHED);
  }, {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_TRUE(platform::test::UnscriptedModals().empty()) << testing::PrintToString(platform::test::UnscriptedModals());
  // Only the question of the deletion was asked.
  EXPECT_EQ(BoxesSince(0), "Are you sure you wish to delete the selected project?\n");
  EXPECT_FALSE(fs::exists(projects / "10000000.prj"));
  EXPECT_EQ(boundaryAfter, "\\KSPMData\\abc.prj\\FieldBounds\\boundary.shp");
}

// A project whose folders cannot be made (a full or locked card) is said to
// have failed, naming the folder; once they can be, a second tap makes it.
TEST_P(ProjectDeleteWalkTest, AProjectThatCannotBeCreatedIsSaidAndCreatedOnTheNextTap) {
  namespace faults = platform::faults;
  testing_env::MakeDeviceFolder(u"\\Data");
  std::string boxes;
  const int status = RunProgram(root_, GetParam(), [&] {
    OnDialog(IDD_OPEN_JOB, [&](DialogDriver&) {
      OnDialog(IDD_PROJECT, [&](DialogDriver&) {
        faults::Arm(faults::Kind::kCreate, 1, true);
        TapText(u"Create Project");
        faults::Disarm();
        boxes = BoxesSince(0);
        TapText(u"Create Project");
        TapText(u"Mobile", "ListItem");
        TapText(u"Ok");
      });
      TapText(u"Change Project");
      TapText(u"Cancel");
    });
    TapChild(kJobStartPageId, IDC_JS_UNFINISHED);
  }, {"C\\Data"});
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(WalkRan());
  EXPECT_NE(boxes.find("The project could not be created."), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("\\KSPMData"), std::string::npos) << boxes;
  EXPECT_EQ(BoxesSince(0), boxes);
  EXPECT_TRUE(fs::exists(fs::path(root_) / "KSPMData" / "10000000.prj" / "project.xml"));
  EXPECT_TRUE(fs::exists(fs::path(root_) / "KSPMData" / "10000000.prj" / "Jobs" / "Completed"));
}

INSTANTIATE_TEST_SUITE_P(Screens, ProjectDeleteWalkTest, testing::ValuesIn(ScreenSizes()),
                         [](const testing::TestParamInfo<std::string>& info) { return "At" + info.param; });

}  // namespace
