/*
 * Runs the status dialog against a fake project host and zip packages written to the test device.
 * The fixture sets up a device account whose folder Receive fills, and Run opens the dialog
 * modally, lets a script press its controls and then closes it. The tests look at what an update
 * leaves behind: the files below \Data, the calls logged by the host and the codes sent on the
 * bus. The last one checks the layout instead.
 */
#include "sync/sync_status_dlg.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/bus/message_bus.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/settings_store.h"
#include "foundation/ui/ui_test_env.h"
#include "sync/service_sync.h"
#include "sync/sync_test_env.h"
#include "sync/zip_archive.h"
#include "testing/layout_check.h"

using platform::test::DialogDriver;
using testing_env::ReadDeviceFile;
using testing_env::WriteDeviceFile;

namespace {

// Records closing and opening in log, in call order, so a test can compare the whole sequence as
// one text. The open member doubles as the state: CloseProject clears it and OpenProject sets it
// again.
class FakeProjects : public CSyncProjectHost {
 public:
  CString OpenProjectName() override { return open; }
  CString ProjectDisplayName() override { return u"North Farm"; }
  bool IsJobOpen() override { return jobOpen; }
  void CloseProject() override {
    // Logged before open is emptied, or the name would be missing from the entry.
    log += u"close " + open + u";";
    open.Empty();
  }
  bool OpenProject(const CString& root, const CString& name) override {
    log += u"open " + root + u" " + name + u";";
    open = name;
    return true;
  }
  CString open;
  bool jobOpen = false;
  CString log;
};

class SyncStatusTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // OnUpdate reads this value as its root, so packages unpack below \Data.
    RegWriteString(CString(kRecordKeepingKey), u"RootDir", u"\\Data", false);
    MakeFolder(u"\\Data");
    // The serial number and password are in the settings before the account is loaded; the tests
    // then find the folder under that number, as \Data\VLM1\To_Device.
    GetAppSettings()->m_sync.SetDeviceSN(u"VLM1");
    GetAppSettings()->m_sync.SetDevicePassword(u"x");
    GetServiceSync().LoadDeviceAccount();
    GetServiceSync().EnsureRootFolder();
    GetServiceSync().EnsureLocalDeviceFolder();
    // Keeps the present host so that TearDown can put it back; projects_ dies with the fixture,
    // and the global pointer must not outlive it.
    hooks_.Keep(PM_HOOK(SyncProjectHost));
    SetSyncProjectHost(&projects_);
  }
  void TearDown() override {
    hooks_.Restore();
    UiTest::TearDown();
  }
  HookScope hooks_;
  // A received package holding one file (name relative to the root).
  void Receive(const char16_t* package, const char16_t* entry, const std::string& bytes) {
    WriteDeviceFile(CString(u"\\src.bin"), bytes);
    GetServiceSync().LocalToDeviceFolder();  // made when asked for
    CZipArchive zip;
    ASSERT_TRUE(zip.Open(CString(u"\\Data\\VLM1\\To_Device\\") + package, CREATE_ALWAYS));
    ASSERT_TRUE(zip.AddFile(u"\\src.bin", entry, -1, 8));
    ASSERT_TRUE(zip.Close());
  }
  bool Exists(const char16_t* device) { return std::filesystem::exists(platform::DeviceToHostPath(device)); }
  // Opens the dialog, lets the script act, closes it.
  void Run(std::function<void(DialogDriver&, CSyncStatusDlg&)> script) {
    CSyncStatusDlg dlg(nullptr);
    // Registered before DoModal, which does not return until the dialog is closed; the captured
    // references therefore stay valid while the script runs.
    platform::test::ScriptDialog(CSyncStatusDlg::kTemplateId, [&](DialogDriver& d) {
      script(d, dlg);
      d.Press(IDOK);
    });
    dlg.DoModal();
  }
  FakeProjects projects_;
};

TEST_F(SyncStatusTest, NothingReceivedDisablesTheButton) {
  BusSyncRecorder bus;
  Run([&](DialogDriver& d, CSyncStatusDlg&) {
    EXPECT_FALSE(IsWindowEnabled(d.Control(CSyncStatusDlg::kUpdate)));
    EXPECT_EQ(d.Text(CSyncStatusDlg::kQueuedLabel), u"Queued files");
  });
  EXPECT_EQ(bus.codes, std::vector<int>{kBusSyncNoneWaiting});
}

TEST_F(SyncStatusTest, ResourcesOfTheOpenProjectAreAppliedAndTheProjectReopened) {
  projects_.open = u"North";
  Receive(u"North_resources.zip", u"North\\resources.xml", "<resources/>");
  // Without the _resources.zip ending it is unpacked with no look at the open project, so it
  // leaves no trace in the log.
  Receive(u"South_orders.zip", u"South\\orders\\wo1.xml", "<workorder/>");
  BusSyncRecorder bus;
  Run([&](DialogDriver& d, CSyncStatusDlg& dlg) {
    EXPECT_TRUE(IsWindowEnabled(d.Control(CSyncStatusDlg::kUpdate)));
    EXPECT_EQ(dlg.ReceivedPaths().size(), 2u);
    d.Press(CSyncStatusDlg::kUpdate);
    EXPECT_TRUE(dlg.ReceivedPaths().empty());
    EXPECT_FALSE(IsWindowEnabled(d.Control(CSyncStatusDlg::kUpdate)));
  });
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\North\\resources.xml")), "<resources/>");
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\South\\orders\\wo1.xml")), "<workorder/>");
  EXPECT_FALSE(Exists(u"\\Data\\VLM1\\To_Device\\North_resources.zip"));
  EXPECT_EQ(projects_.log, u"close North;open \\Data North;");
  // The first code comes from opening with two packages, the second from the refresh after both
  // were unpacked and deleted.
  EXPECT_EQ(bus.codes, (std::vector<int>{kBusSyncPackagesWaiting, kBusSyncNoneWaiting}));
}

TEST_F(SyncStatusTest, OpenJobKeepsItsProjectPackage) {
  projects_.open = u"North";
  projects_.jobOpen = true;
  Receive(u"North_resources.zip", u"North\\resources.xml", "<resources/>");
  // South is not the open project, so the open job does not hold it back.
  Receive(u"South_resources.zip", u"South\\resources.xml", "<south/>");
  Run([&](DialogDriver& d, CSyncStatusDlg& dlg) {
    d.Press(CSyncStatusDlg::kUpdate);
    EXPECT_EQ(dlg.ReceivedPaths().size(), 1u);
  });
  ASSERT_EQ(platform::test::MessageBoxes().size(), 1u);
  EXPECT_EQ(platform::test::MessageBoxes()[0].text,
            u"You must close the current job before updating the project < North Farm >.");
  EXPECT_EQ(platform::test::MessageBoxes()[0].caption, u"Sync");
  EXPECT_TRUE(Exists(u"\\Data\\VLM1\\To_Device\\North_resources.zip"));
  EXPECT_EQ(ReadDeviceFile(CString(u"\\Data\\South\\resources.xml")), "<south/>");
  // North is skipped before CloseProject is reached, and South does not need it.
  EXPECT_EQ(projects_.log, u"");
}

TEST_F(SyncStatusTest, DamagedPackageStaysAndTheProjectComesBack) {
  projects_.open = u"North";
  // Opening or unpacking this fails, so the file is not deleted, yet the project closed beforehand
  // is opened again.
  WriteDeviceFile(CString(u"\\Data\\VLM1\\To_Device\\North_resources.zip"), "not a zip");
  Run([&](DialogDriver& d, CSyncStatusDlg&) { d.Press(CSyncStatusDlg::kUpdate); });
  EXPECT_TRUE(Exists(u"\\Data\\VLM1\\To_Device\\North_resources.zip"));
  EXPECT_EQ(projects_.log, u"close North;open \\Data North;");
  EXPECT_EQ(projects_.open, u"North");
}

// The dialog fits each screen size the program takes: nothing lies outside
// it or the screen, no two controls overlap, nothing that takes a tap is
// covered and no label is cut.
TEST_F(SyncStatusTest, TheDialogFitsEveryScreen) {
  const std::vector<testing_env::LayoutCase> cases = {
      {"sync_status", CSyncStatusDlg::kTemplateId, [] { CSyncStatusDlg(nullptr).DoModal(); }},
  };
  const std::vector<std::string> faults = testing_env::CheckAtEveryScreen(cases);
  EXPECT_TRUE(faults.empty()) << faults.size() << " faults:\n" << testing_env::JoinFaults(faults);
}

}  // namespace
