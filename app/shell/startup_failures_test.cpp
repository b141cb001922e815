// The program's start-up on a device that fails it: what it cannot read is
// said in words, and it goes on with what it has.
#include <gtest/gtest.h>

#include <string>

#include "foundation/formats/ini_file.h"
#include "mapdoc/mapdoc_test_env.h"
#include "testing/program_process.h"
#include "testing/sweep_checks.h"

namespace {

class StartupFailureTest : public MapDocTest {};

// The data folder's settings file runs at each start. A folder whose
// listing fails is not one without the file: the start says that the file
// could not be read and goes on with the stored settings (those the first
// start, on a fresh device, took from the file). The start-up shows the
// units the file set, on the first start too.
TEST_F(StartupFailureTest, ASettingsFileThatCannotBeListedIsReportedNotPassedOver) {
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", "PMB\r\nCMD_SETTING UserPref IsMetric 1 NUMBER\r\n");
  const struct {
    const char* fault;
    bool reported;
    const char* units;
  } cases[] = {{"", false, "metric"}, {"list:1+", true, "metric"}};
  const std::string output = testing_env::MakeTempFolder("startup") + "/out.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    std::vector<std::string> environment;
    if (*c.fault) environment.push_back(std::string("PLOTMARK_FAULT=") + c.fault);
    testing_env::Program program({"--headless", "--unattended", "--root", root_, "C\\Data", "--quit-after", "1"},
                                 output, "", environment);
    EXPECT_NE(program.Wait(60000), -1) << "did not end";
    const std::string out = sweep_checks::ReadHost(output);
    EXPECT_EQ(out.find("The settings file \\Data\\Registry.pmb could not be read") != std::string::npos, c.reported)
        << out;
    EXPECT_NE(out.find(std::string("units:           ") + c.units), std::string::npos) << out;
  }
}

// A device setups file written by hand whose last line, the index entry of
// a setup, has no line end: the start takes it as it stands, says nothing
// of it, and leaves the file as it is.
TEST_F(StartupFailureTest, ADeviceSetupsFileWhoseLastLineHasNoLineEndIsTakenAsItStands) {
  testing_env::MakeDeviceFolder(u"\\Data");
  const std::string file = "\r\n[Setup1]\r\nControllerType=3\r\n\r\n[Setup12]\r\nControllerType=5\r\n"
                           "\r\n[SetupDesc]\r\nDesc0=Other:1\r\nDesc1=Sprayer:12";
  testing_env::WriteDeviceFile(u"\\Data\\VRTSetup.ini", file);
  const std::string output = testing_env::MakeTempFolder("setups") + "/out.txt";
  testing_env::Program program({"--headless", "--unattended", "--root", root_, "C\\Data", "--quit-after", "1"},
                               output, "", {});
  EXPECT_EQ(program.Wait(60000), 0);
  const std::string out = sweep_checks::ReadHost(output);
  EXPECT_EQ(out.find("VRTSetup.ini"), std::string::npos) << out;
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Data\\VRTSetup.ini"), file);
}

}  // namespace
