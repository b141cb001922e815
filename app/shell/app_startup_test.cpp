/*
 * Runs the start-up and shut-down steps one at a time on a device file system kept in a host
 * folder, and checks what each leaves behind: files, settings, created folders, help requests,
 * message boxes and running services. The fixture creates the program folder before each test,
 * because the language pack and the guidance table are looked for there. Each test sets up its own
 * input, calls the step and reads the result back through HostPath or the settings. Several tests
 * call a step twice, since these steps run at every start and a repeat must neither ask again nor
 * change the result.
 */
#include "app/shell/app_startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "foundation/settings/settings_test_env.h"
#include "app/shell/settings/general_pages.h"
#include "platform/ui/help.h"
#include "platform/ui/testhooks.h"
#include "sync/location_link.h"
#include "sync/service_sync.h"
#include "testing/loopback_server.h"
#include "testing/touch_driving.h"

namespace {

// TearDown also runs when an ASSERT has left a test body early, so whatever a test may leave
// switched on is switched off there and not only in the test.
class AppStartupTest : public SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    platform::test::ResetUi();
    MakeFolder(kProgramFolder);
  }
  void TearDown() override {
    // Runs after every test, including those that started no service, so StopNetworkServices has
    // to cope with nothing running and with a second call. It comes before the settings fixture is
    // taken down.
    StopNetworkServices();
    // The help test switches recording off itself, but only after an ASSERT that can end it
    // sooner.
    platform::test::RecordHelpRequests(false);
    platform::test::ResetUi();
    SettingsTest::TearDown();
  }
  // Language packs written by Python's zipfile, not by our own writer: a
  // good one and one with an entry that would leave the folder.
  void WritePacks() {
    // The script gets root_ as its argument and writes both archives there. In bad.zip a good
    // entry comes before the escaping one, so a pack that begins well must still count as failed.
    const std::string script =
        "import sys,zipfile\n"
        "z=zipfile.ZipFile(sys.argv[1]+'/good.zip','w',zipfile.ZIP_DEFLATED)\n"
        "z.writestr('Deutsch/PMLang.dat','Deutsch texts')\nz.writestr('Francais/PMLang.dat','textes')\nz.close()\n"
        "z=zipfile.ZipFile(sys.argv[1]+'/bad.zip','w',zipfile.ZIP_DEFLATED)\n"
        "z.writestr('Deutsch/PMLang.dat','new')\nz.writestr('../../escape.txt','x')\nz.close()\n";
    const std::string py = root_ + "/pack.py";
    std::ofstream(py) << script;
    // A non-zero exit status, for instance when python3 cannot be run, ends the helper here.
    ASSERT_EQ(std::system(("python3 '" + py + "' '" + root_ + "'").c_str()), 0);
  }
  // Copies instead of moving: a successful unpack deletes Languages.zip, while the archive under
  // root_ stays.
  void UsePack(const char* name) {
    std::filesystem::copy_file(root_ + "/" + name, HostPath(u"\\Program Files\\Plotmark\\Languages.zip"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_F(AppStartupTest, TheLanguagePackIsUnpackedOnceAndADamagedOneIsKept) {
  // No pack: nothing happens, no folder appears.
  EXPECT_FALSE(UnpackLanguageResources());
  // Checked before any pack is used, because the good pack below creates this folder.
  EXPECT_FALSE(HostFolderExists(u"\\Program Files\\Plotmark\\Languages"));

  WritePacks();
  UsePack("good.zip");
  EXPECT_TRUE(UnpackLanguageResources());
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\Languages\\Deutsch\\PMLang.dat"), "Deutsch texts");
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\Languages\\Francais\\PMLang.dat"), "textes");
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\Program Files\\Plotmark\\Languages.zip")));

  // An entry that would leave the folder fails the pack: it stays for the next start.
  UsePack("bad.zip");
  EXPECT_FALSE(UnpackLanguageResources());
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\Program Files\\Plotmark\\Languages.zip")));
  // Two steps up from \Program Files\Plotmark\Languages is \Program Files, where
  // "../../escape.txt" would land; the device root is checked as well.
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\escape.txt")));
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\Program Files\\escape.txt")));

  // Not a zip at all: kept as well.
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\Languages.zip", "not a zip archive");
  EXPECT_FALSE(UnpackLanguageResources());
  EXPECT_TRUE(std::filesystem::exists(HostPath(u"\\Program Files\\Plotmark\\Languages.zip")));
}

TEST_F(AppStartupTest, TheFirstStartWithALanguagePackAsksForTheLanguageOnce) {
  ChooseFirstLanguage();  // no pack: nothing is asked
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
  for (const char16_t* folder : {u"\\Program Files\\Plotmark\\Languages", u"\\Program Files\\Plotmark\\Languages\\Deutsch",
                                 u"\\Program Files\\Plotmark\\Languages\\ENGLISH"})
    MakeFolder(folder);
  ResetApplicationFolders();
  struct Case {
    const char16_t* choice;
    bool metric;
  } cases[] = {{u"Deutsch", true}, {u"ENGLISH", false}};
  // The folder is spelled ENGLISH, so the program must ignore case when it decides that English
  // keeps metric off.
  for (const Case& c : cases) {
    // Without fresh settings the second case would find Deutsch already stored and the dialog
    // would not open. Metric is set to false so that a true afterwards can only come from the
    // choice.
    DeleteAppSettings();
    GetAppSettings()->m_userPrefs.m_IsMetric = false;
    int shown = 0;
    platform::test::ScriptDialog(IDD_LANGUAGE_SETTINGS, [&](platform::test::DialogDriver& d) {
      ++shown;
      EXPECT_TRUE(touch_day::ChooseEntry(d.Control(101), CString(c.choice))) << touch_day::Listing();
      d.Press(IDOK);
    });
    ChooseFirstLanguage();
    ChooseFirstLanguage();  // the language is set now: not asked again
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(GetAppSettings()->m_userPrefs.m_Language, CString(c.choice));
    EXPECT_EQ(GetAppSettings()->m_userPrefs.m_IsMetric, c.metric) << platform::ToUtf8(c.choice);
  }
}

TEST_F(AppStartupTest, TheOlderGuidanceTableBecomesTheCsvWithLine39) {
  RefreshGuidanceTextTable();  // no older table: nothing is made
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\Program Files\\Plotmark\\zNavText.csv")));
  testing_env::WriteDeviceFile(u"\\Program Files\\Plotmark\\zNavText.txt", "1,Turn left\r\n2,Turn right\r\n");
  const std::string want = "1,Turn left\r\n2,Turn right\r\n39,Older job files can not be used.\r\n";
  for (int start = 0; start < 2; ++start) {  // every start makes the same file
    RefreshGuidanceTextTable();
    EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Program Files\\Plotmark\\zNavText.csv"), want);
  }
}

// The GPL bit is 4: a stored 1 becomes 5, 4 stays 4 and 0 becomes 4, and AskExport goes to 0,
// which is "always". The lower-case "morrowgps" row shows that the name is matched without regard
// to case; the Plotmark row must keep both stored values.
TEST_F(AppStartupTest, MorrowAndOstrelExportGplFilesWithoutAsking) {
  struct Case {
    const char16_t* program;
    int exportType, askExport;  // stored before
    int wantType, wantAsk;
  } cases[] = {
      {u"MORROWGPS", 1, 2, 5, 0},
      {u"morrowgps", 4, 1, 4, 0},
      {u"Ostrel", 0, 2, 4, 0},
      {u"Plotmark", 1, 2, 1, 2},
  };
  for (const Case& c : cases) {
    SetProgramName(CString(c.program));
    CUserPrefs& prefs = GetAppSettings()->m_userPrefs;
    prefs.m_ExportType = c.exportType;
    prefs.m_AskExport = c.askExport;
    ApplyEditionExportSettings();
    EXPECT_EQ(prefs.m_ExportType, c.wantType) << platform::ToUtf8(c.program);
    EXPECT_EQ(prefs.m_AskExport, c.wantAsk) << platform::ToUtf8(c.program);
  }
}

TEST_F(AppStartupTest, HelpOpensTheEditionsHelpFileOrSaysItIsMissing) {
  platform::test::RecordHelpRequests(true);
  ShowProgramHelp(nullptr);
  // The program name decides the folder: this edition's help is looked for on \FlashFx Disk, under
  // the same file name.
  SetProgramName(CString(u"Velmora Plotmark - Zephal"));
  ShowProgramHelp(nullptr);
  ASSERT_EQ(platform::test::HelpRequests().size(), 2u);
  EXPECT_EQ(platform::test::HelpRequests()[0], CString(u"\\Program Files\\Plotmark\\Plotmark.htc"));
  EXPECT_EQ(platform::test::HelpRequests()[1], CString(u"\\FlashFx Disk\\Plotmark\\Plotmark.htc"));

  // Without a help file nothing can open it: the user is told where it was looked for.
  platform::test::RecordHelpRequests(false);
  ShowProgramHelp(nullptr);
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_NE(platform::test::MessageBoxes()[0].text.Find(u"Plotmark.htc"), -1);
}

TEST_F(AppStartupTest, TheRecordKeepingRootIsCreatedWithItsScoutingFolder) {
  EXPECT_TRUE(CreateRecordKeepingRoot().IsEmpty());
  // Nothing in the test creates \Kestra, so the next call has to make both the root and the
  // Scouting folder below it.
  ASSERT_TRUE(platform::RegWriteString(HKEY_LOCAL_MACHINE, CString(kRecordKeepingKey), CString(u"RootDir"),
                                       CString(u"\\Kestra")));
  EXPECT_EQ(CreateRecordKeepingRoot(), CString(u"\\Kestra"));
  EXPECT_TRUE(HostFolderExists(u"\\Kestra\\Scouting"));
}

TEST_F(AppStartupTest, TheLinkAndTheSyncStartOnlyWhenSwitchedOn) {
  testing_env::LoopbackServer server;
  CAppSettings* settings = GetAppSettings();
  // The server listens on a port of its own on this machine, so the configured host has to carry
  // that port.
  settings->m_logging.m_AVLHost = CString(u"127.0.0.1:") + CString(std::to_string(server.port()).c_str());
  settings->m_logging.m_AVLID = CString(u"Tractor 7");

  // Host and ID are filled in but both switches are still off: naming a host must not be enough to
  // start the link.
  StartNetworkServices(CString());
  EXPECT_FALSE(GetLocationLink().IsRunning());
  // A timer id of 0 means that the sync has no timer running.
  EXPECT_EQ(GetServiceSync().TimerId(), 0u);

  settings->m_logging.m_UseAVL = true;
  settings->m_sync.m_UseSync = true;
  StartNetworkServices(CString());
  EXPECT_TRUE(GetLocationLink().IsRunning());
  EXPECT_TRUE(server.Accept());  // the link connects to the configured host
  EXPECT_NE(GetServiceSync().TimerId(), 0u);

  StopNetworkServices();
  EXPECT_FALSE(GetLocationLink().IsRunning());
  EXPECT_EQ(GetServiceSync().TimerId(), 0u);
}

}  // namespace
