/*
 * Runs CProject against a device folder tree and a registry that the tests fill themselves, and
 * judges it by paths, registry values, map layers and message boxes. Where a test needs a complete
 * project it first has the default one created on disk; the CProject constructor then opens what
 * the registry names, and further Open calls switch or break it. The current project, the map
 * document, the settings and the job dialogs live outside the CProject object, so a test sets
 * those it depends on before it opens or installs a project.
 */
#include "jobs/current/project.h"

#include <gtest/gtest.h>

#include "jobs/current/jobs_test_env.h"

namespace {

using ProjectTest = JobsTest;

TEST_F(ProjectTest, DefaultProjectIsCreatedWithItsTreeAndReadByOutsideTools) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  for (const char16_t* path :
       {u"\\KSPMData\\10000000.prj\\FieldBounds\\boundary.shp", u"\\KSPMData\\10000000.prj\\Jobs\\Completed",
        u"\\KSPMData\\10000000.prj\\Scouting\\Completed", u"\\KSPMData\\10000000.prj\\project.xml",
        u"\\KSPMData\\10000000.prj\\resource.vls"})
    EXPECT_TRUE(Exists(path)) << CString(path);
  // The device path becomes a host path here, since the tools below run outside the program.
  std::string prj = Host("KSPMData/10000000.prj");
  std::string out;
  // The commands are chained with &&, so an exit code of 0 means that both XML files parse, the
  // name query runs and the shapefile validates. The collected output is then searched for the
  // name and the shape type.
  EXPECT_EQ(testing_env::RunCommand("xmllint --noout '" + prj + "/project.xml' '" + prj + "/resource.vls' && " +
                                        "xmllint --xpath 'string(/project/name)' '" + prj + "/project.xml' && " +
                                        "shpdump -validate '" + prj + "/FieldBounds/boundary.shp'",
                                    &out),
            0)
      << out;
  EXPECT_NE(out.find("Mobile"), std::string::npos) << out;
  EXPECT_NE(out.find("Polygon"), std::string::npos) << out;

  // A second default project under the same root is refused and writes nothing.
  testing_env::WriteDeviceFile(u"\\KSPMData\\10000000.prj\\project.xml", "kept");
  // The root is spelled out here while the first call passed an empty one; both lead to the same
  // folder, so this call meets the existing project.
  EXPECT_FALSE(CProject::CreateDefaultProject(u"\\KSPMData"));
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\KSPMData\\10000000.prj\\project.xml"), "kept");
  EXPECT_FALSE(GetCurrentProject());  // it never opens the new project
}

TEST_F(ProjectTest, OpensTheRegistrysProjectAtStartUpAndRemembersTheLastOne) {
  CProject& project = OpenDefaultProject();
  EXPECT_EQ(project.GetDisplayName(), CString(u"Mobile"));
  EXPECT_EQ(project.GetProjectFolder(), CString(u"\\KSPMData\\10000000.prj"));
  EXPECT_EQ(project.GetResourceListFile(), CString(u"\\KSPMData\\10000000.prj\\resource.vls"));
  // Jobs take their lists from GetCurrentResourceLists, so it has to give the very object this
  // project owns.
  EXPECT_EQ(GetCurrentResourceLists(), project.GetResourceLists());
  ASSERT_NE(Document().GetFieldBoundaryLayer(), nullptr);
  EXPECT_EQ(Document().GetFieldBoundaryLayer()->GetFilePath(), u"\\KSPMData\\10000000.prj\\FieldBounds\\boundary.shp");

  // A second project opened by name becomes the registry's.
  testing_env::MakeDeviceFolder(u"\\Farm\\North.prj");
  // North.prj already lies under this root and does not stand in the way: what counts is whether
  // the folders of 10000000.prj exist.
  ASSERT_TRUE(CProject::CreateDefaultProject(u"\\Farm"));
  EXPECT_TRUE(project.Open(u"\\Farm", u"10000000"));
  EXPECT_EQ(RegistryValue(kRootDirValue), CString(u"\\Farm"));
  // A root with an empty name: both come from the registry, the root is ignored.
  EXPECT_TRUE(project.Open(u"\\Elsewhere", CString()));
  // The test makes no project under \Elsewhere; the root comes from the registry, which has named
  // \Farm since the Open before.
  EXPECT_EQ(project.GetRootFolder(), CString(u"\\Farm"));
}

TEST_F(ProjectTest, AProjectThatDoesNotOpenLeavesItClosedAndTheRegistryAsItWas) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  SetRegistryProject(u"\\KSPMData", u"10000000");
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  // The lambdas below hold this text by reference, so it has to outlive the loop that runs them.
  const CString prj = u"\\KSPMData\\Broken.prj";
  // The cases build on one another in one folder, so their order matters. The second writes a good
  // project.xml but no resource.vls; the third adds that file and empties the name; the last two
  // replace project.xml alone.
  std::vector<Case> cases = {
      {"no folder", [] {}},
      {"no resource.vls", [&] { testing_env::WriteDeviceFile(prj + u"\\project.xml", "<project><name>B</name></project>"); }},
      {"empty name",
       [&] {
         testing_env::WriteDeviceFile(prj + u"\\resource.vls", "<vls/>");
         testing_env::WriteDeviceFile(prj + u"\\project.xml", "<project><name></name></project>");
       }},
      {"no project element", [&] { testing_env::WriteDeviceFile(prj + u"\\project.xml", "<other/>"); }},
      {"damaged project.xml", [&] { testing_env::WriteDeviceFile(prj + u"\\project.xml", "<project><name>B"); }},
  };
  for (const Case& c : cases) {
    c.damage();
    // A fresh object for each case starts out open, which shows two things: the failed Open closes
    // a project that was loaded, and the case before left the registry's project usable.
    CProject project;  // opens the registry's project
    ASSERT_TRUE(project.IsLoaded()) << c.what;
    EXPECT_FALSE(project.Open(u"\\KSPMData", u"Broken")) << c.what;
    EXPECT_FALSE(project.IsLoaded()) << c.what;
    EXPECT_TRUE(project.GetProjectFolder().IsEmpty()) << c.what;
    EXPECT_FALSE(project.GetResourceLists()) << c.what;
    EXPECT_EQ(RegistryValue(kCurProjectValue), CString(u"10000000")) << c.what;
  }
  // No registry key at all: the constructor opens nothing, quietly.
  SetRegistryProject(CString(), CString());
  CProject none;
  EXPECT_FALSE(none.IsLoaded());
  EXPECT_TRUE(platform::test::MessageBoxes().empty());
}

// A project chosen in the Project dialog that does not open (a file that
// cannot be read) is said in words; a cancelled dialog or a project that
// opens says nothing.
TEST_F(ProjectTest, AChosenProjectThatDoesNotOpenIsSaidInWords) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  testing_env::WriteDeviceFile(u"\\KSPMData\\Broken.prj\\resource.vls", "<vls/>");
  testing_env::WriteDeviceFile(u"\\KSPMData\\Broken.prj\\project.xml", "<project><name>B");
  struct Case {
    const char* what;
    bool confirmed;
    const char16_t* name;
    bool opens;
  };
  for (const Case& c : {Case{"cancelled", false, u"10000000", false}, Case{"a damaged project", true, u"Broken", false},
                        Case{"a whole project", true, u"10000000", true}}) {
    SCOPED_TRACE(c.what);
    // With no project named in the registry the installed one starts closed, so EnsureProjectOpen
    // has to go through the dialog.
    SetRegistryProject(CString(), CString());
    CurrentJobDialogs dialogs;
    dialogs.project = [&](CWnd*, CString& root, CString& name) {
      root = u"\\KSPMData";
      name = c.name;
      return c.confirmed;
    };
    SetCurrentJobDialogs(dialogs);
    InstallCurrentProject();
    ASSERT_FALSE(GetCurrentProject()->IsLoaded());
    // Taken after the install, so that the comparison below covers just the boxes that
    // EnsureProjectOpen raises.
    const size_t boxes = platform::test::MessageBoxes().size();
    EXPECT_EQ(EnsureProjectOpen(), c.opens);
    if (!c.confirmed || c.opens) {
      EXPECT_EQ(platform::test::MessageBoxes().size(), boxes);
    } else {
      ASSERT_EQ(platform::test::MessageBoxes().size(), boxes + 1);
      const auto& box = platform::test::MessageBoxes().back();
      EXPECT_EQ(box.caption, CString(u"Project"));
      EXPECT_NE(box.text.Find(u"Broken"), -1) << Utf8(box.text);
    }
  }
}

TEST_F(ProjectTest, BoundaryLayerHiddenStillGetsAMissingBoundaryFile) {
  ASSERT_TRUE(CProject::CreateDefaultProject(CString()));
  ASSERT_TRUE(DeleteFileW(u"\\KSPMData\\10000000.prj\\FieldBounds\\boundary.shp"));
  GetAppSettings()->m_display.m_ShowBoundaryLayer = false;
  CProject project;
  EXPECT_TRUE(project.Open(u"\\KSPMData", u"10000000"));
  EXPECT_EQ(Document().GetFieldBoundaryLayer(), nullptr);
  EXPECT_TRUE(Exists(u"\\KSPMData\\10000000.prj\\FieldBounds\\boundary.shp"));
  // A boundary layer that does not load keeps the project closed.
  GetAppSettings()->m_display.m_ShowBoundaryLayer = true;
  // This overwrites the file that the Open above put back: the file is there, but its content is
  // no shapefile.
  testing_env::WriteDeviceFile(u"\\KSPMData\\10000000.prj\\FieldBounds\\boundary.shp", "not a shapefile");
  EXPECT_FALSE(project.Open(u"\\KSPMData", u"10000000"));
  EXPECT_EQ(Document().GetFieldBoundaryLayer(), nullptr);
}

TEST_F(ProjectTest, FolderGettersCreateOnlyTheirOwnFolders) {
  // The project starts without the folders checked below, so one that exists later was made by a
  // getter.
  testing_env::MakeDeviceFolder(u"\\R\\P.prj");
  testing_env::WriteDeviceFile(u"\\R\\P.prj\\resource.vls", "<vls/>");
  testing_env::WriteDeviceFile(u"\\R\\P.prj\\project.xml", "<project><name>P</name></project>");
  CProject project;
  ASSERT_TRUE(project.Open(u"\\R", u"P"));
  EXPECT_EQ(project.GetJobsCompletedFolder(), CString(u"\\R\\P.prj\\Jobs\\Completed"));
  EXPECT_EQ(project.GetWorkordersFolder(), CString(u"\\R\\P.prj\\Workorders"));
  EXPECT_EQ(project.GetHistoryFolder(), CString(u"\\R\\P.prj\\History"));
  EXPECT_FALSE(Exists(u"\\R\\P.prj\\Jobs"));
  EXPECT_FALSE(Exists(u"\\R\\P.prj\\Workorders"));
  EXPECT_FALSE(Exists(u"\\R\\P.prj\\History"));
  EXPECT_EQ(project.GetScoutingCompletedFolder(), CString(u"\\R\\P.prj\\Scouting\\Completed"));
  EXPECT_TRUE(Exists(u"\\R\\P.prj\\Scouting\\Completed"));
  project.GetJobsFolder();
  EXPECT_TRUE(Exists(u"\\R\\P.prj\\Jobs"));
  // The answer is false as there is no backgrounds file, yet asking leaves the Backgrounds folder
  // behind.
  EXPECT_FALSE(project.HasBackgroundsXml());
  EXPECT_TRUE(Exists(u"\\R\\P.prj\\Backgrounds"));
}

TEST_F(ProjectTest, ChooseFieldTakesTheFieldUnderTheGpsElseAsks) {
  OpenDefaultProject();
  int asked = 0;
  CurrentJobDialogs dialogs;
  DWORD answer = kRecordIdNone;
  dialogs.selectField = [&](DWORD& id) {
    ++asked;
    if (answer == kRecordIdNone) return IDCANCEL;
    id = answer;
    return IDOK;
  };
  SetCurrentJobDialogs(dialogs);
  StandInAField(0x1234567);
  EXPECT_EQ(GetCurrentProject()->ChooseField(true), 0x1234567u);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(GetCurrentProject()->ChooseField(false), kRecordIdNone);  // not asked for the GPS
  EXPECT_EQ(asked, 1);
  // Without a fix there is no field under the GPS, so asking for it now ends in the dialog, which
  // this time gives a field.
  g_gpsFix.Reset();
  answer = 0x7654321;
  EXPECT_EQ(GetCurrentProject()->ChooseField(true), 0x7654321u);
  EXPECT_EQ(asked, 2);
}

}  // namespace
