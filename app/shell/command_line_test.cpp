/*
 * Checks the command line at two levels: the parser alone, with small argument lists, and the
 * whole program started with a batch file and a parameter. The parser tests go through Parse,
 * which clears the global file names first, so no case sees the files of the one before. The last
 * test runs the program from start to end, because a misread parameter would show only in where
 * the settings are saved.
 */
#include "app/shell/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/formats/file_error.h"
#include "mapdoc/mapdoc_test_env.h"
#include "testing/test_env.h"
#include "testing/touch_day.h"

namespace {

// Holds the options and the outcome of one parse. The files named are not in it: they stay in the
// g_cmdLine globals and are valid until the next Parse.
struct Parsed {
  CPlotmarkCommandLineInfo info;
  HostOptions host;
  bool ok = false;
  std::string error;
};

Parsed Parse(std::vector<std::string> arguments) {
  ResetCommandLineFiles();
  Parsed p;
  p.ok = ParseProgramArguments(arguments, p.host, p.info, p.error);
  return p;
}

// Each row gives the arguments and the four globals expected from them. In the first, the log
// layer comes before the batch file and is opened, while "a" and "b" after it are joined to "a b".
// "ab" begins with no option letter and has no known ending, so it is the batch file and "x" its
// parameter. In the long row "-m" arrives as "m", since the dash is taken off before ParseParam
// sees it.
TEST(CommandLineTest, DeviceArgumentsBecomeOptionsFilesAndBatchParameters) {
  struct Case {
    std::vector<std::string> arguments;
    const char16_t* logLayer;
    const char16_t* shapefile;
    const char16_t* batch;
    const char16_t* parameters;
  } cases[] = {
      {{"\\Temp\\job.vgp", "\\Temp\\run.pmb", "a", "b"}, u"\\Temp\\job.vgp", u"", u"\\Temp\\run.pmb", u"a b"},
      {{"L\\a.pmb", "\\b.pmb"}, u"", u"", u"\\a.pmb", u"\\b.pmb"},
      {{"C:\\x.pmb"}, u"", u"", u"C:\\x.pmb", u""},
      {{"\\one.vgp", "\\two.VGP", "\\f.shp"}, u"\\two.VGP", u"\\f.shp", u"", u""},
      {{"ab", "x"}, u"", u"", u"ab", u"x"},
      // "mlayer.vgp" is the M option and opens nothing.
      {{"mlayer.vgp"}, u"", u"", u"", u""},
      // After the batch file every argument is its own, whatever it begins with.
      {{"\\run.pmb", "cd", "W1", "-m", "Lx", "h.vgp", "f.shp"}, u"", u"", u"\\run.pmb", u"cd W1 m Lx h.vgp f.shp"},
      {{"L\\a.pmb", "c", "\\b.pmb"}, u"", u"", u"\\a.pmb", u"c \\b.pmb"},
  };
  for (const Case& c : cases) {
    // Names the failing row by its first argument, so a row needs at least one.
    SCOPED_TRACE(c.arguments.front());
    Parsed p = Parse(c.arguments);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(g_cmdLineLogLayer, CString(c.logLayer));
    EXPECT_EQ(g_cmdLineShapefile, CString(c.shapefile));
    EXPECT_EQ(g_cmdLineBatchFile, CString(c.batch));
    EXPECT_EQ(g_cmdLineBatchParams, CString(c.parameters));
  }
}

TEST(CommandLineTest, OptionsSetTheirFieldsOnly) {
  // Mixes the plain, slash and bare forms; each must set its own field and leave the others at
  // their defaults.
  Parsed p = Parse({"W640", "H", "/M", "C"});
  EXPECT_EQ(p.info.m_width, 640);
  EXPECT_EQ(p.info.m_height, -1);  // H alone is ignored
  EXPECT_TRUE(p.info.m_secondInstance);
  EXPECT_TRUE(p.info.m_dataFolderSet);
  EXPECT_TRUE(p.info.m_dataFolder.IsEmpty());  // the program folder
  p = Parse({"-m", "Wabc", "c\\Data"});
  EXPECT_TRUE(p.info.m_secondInstance);
  // "Wabc" holds no digits, so the width keeps its default of -1.
  EXPECT_EQ(p.info.m_width, -1);
  EXPECT_EQ(p.info.m_dataFolder, CString(u"\\Data"));
  // A batch file's parameters set no option.
  p = Parse({"\\run.pmb", "cd", "W9", "H9", "M"});
  EXPECT_FALSE(p.info.m_dataFolderSet);
  EXPECT_EQ(p.info.m_width, -1);
  EXPECT_EQ(p.info.m_height, -1);
  EXPECT_FALSE(p.info.m_secondInstance);
}

TEST(CommandLineTest, HostOptionsAreCheckedAndKeptApart) {
  // --headless stands between options with values to show that it does not swallow the next
  // argument.
  Parsed p = Parse({"--root", "/tmp/r", "--headless", "--screen", "800x480", "--gps-device", "COM2:=/dev/ttyS1",
                    "--gps-source", "simulator", "\\run.pmb"});
  ASSERT_TRUE(p.ok) << p.error;
  EXPECT_EQ(p.host.root, "/tmp/r");
  EXPECT_TRUE(p.host.headless);
  EXPECT_EQ(p.host.screenWidth, 800);
  EXPECT_EQ(p.host.screenHeight, 480);
  ASSERT_EQ(p.host.commDevices.size(), 1u);
  EXPECT_EQ(p.host.commDevices[0].second, "/dev/ttyS1");
  EXPECT_EQ(p.host.gpsSource, 1);
  // The device argument after the host options still reaches ParseParam.
  EXPECT_EQ(g_cmdLineBatchFile, CString(u"\\run.pmb"));
  // Each row fails at a different check: a size not on the list, no value, no "=", no colon, an
  // unknown name, an unknown source and a negative number.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--screen", "500x500"}, {"--root"}, {"--gps-device", "COM1:"}, {"--gps-tcp", "host"},
           {"--frobnicate", "1"}, {"--gps-source", "moon"}, {"--quit-after", "-3"}}) {
    p = Parse(bad);
    EXPECT_FALSE(p.ok) << bad.front();
    EXPECT_FALSE(p.error.empty());
  }
}

// The program started with a batch file and a parameter "cd": the data
// folder stays the one given before them, and the end saves the settings
// there; "cd" was the data folder "d", whose settings file could not be made.
class CommandLineStartTest : public MapDocTest {};

TEST_F(CommandLineStartTest, ABatchParameterIsNoOptionAtTheProgramsStartOrEnd) {
  testing_env::MakeDeviceFolder(u"\\Data");
  testing_env::WriteDeviceFile(u"\\Data\\go.pmb", "PMB1\n");
  std::string reported;
  // SetFileErrorReporter hands back the reporter it replaces, so setting none and putting the old
  // one back reads the current one without changing it.
  const FileErrorReporter outside = SetFileErrorReporter(nullptr);
  SetFileErrorReporter(outside);
  std::string parameters;
  // "C\Data" has to come before the batch file, or it would be a parameter like "cd".
  const int status = touch_day::RunProgram(root_, "480x640", [&] {
    parameters = platform::ToUtf8(g_cmdLineBatchParams.view());
    // Collects the file errors reported from here to the end of the run, the saving of the
    // settings included.
    SetFileErrorReporter([&reported](const CString& text, const CString& caption) {
      reported += platform::ToUtf8(caption.view()) + ": " + platform::ToUtf8(text.view()) + "\n";
    });
  }, {"C\\Data", "\\Data\\go.pmb", "cd"});
  // The reporter set during the run refers to the local string, so it must be replaced before this
  // function returns.
  SetFileErrorReporter(outside);
  EXPECT_EQ(status, 0);
  // Without this check, a walk that did not run would leave the error text empty and look like a
  // success.
  EXPECT_TRUE(touch_day::WalkRan());
  EXPECT_EQ(parameters, "cd");
  EXPECT_EQ(reported, "");
  EXPECT_EQ(touch_day::BoxesSince(0), "");
  // The settings file in \Data shows that the folder given first was kept to the end; a folder "d"
  // would mean that "cd" was read as an option.
  EXPECT_TRUE(std::filesystem::exists(root_ + "/Data/Registry.pmb"));
  EXPECT_FALSE(std::filesystem::exists(root_ + "/d"));
}

}  // namespace
