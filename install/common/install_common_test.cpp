// The line files, the install script interpreter and the device link over a
// device root.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "install/common/device_link.h"
#include "install/common/install_common.h"
#include "install/common/install_script.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/window.h"
#include "install/testing/host_files.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using install_test::Read;
using install_test::Write;

namespace {

// Gives each test a device root from the base class and a temporary folder for the desktop side.
// Messages are answered unattended, because a box that waits for a click would hang the time-out
// test. The base is set up first and torn down last, so the device stays in place around this
// class's own steps.
class DeviceLinkTest : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    install::SetUnattended(true);
    desk_ = testing_env::MakeTempFolder("desk");
  }
  void TearDown() override {
    install::SetUnattended(false);
    fs::remove_all(desk_);
    DeviceTest::TearDown();
  }
  // Stands for the desktop: source files and scripts are written here, then sent to the device
  // root.
  std::string desk_;
};

// Checks the readers without a device, so it needs no fixture.
TEST(InstallLines, LinesAndFieldsAsTheScriptsWriteThem) {
  // The 300 letters come back as 255 and 45, the second piece losing its line feed. The last line
  // has no line feed, ends with the data and loses its carriage return.
  std::string data = std::string(300, 'a') + "\nlast\r";
  size_t pos = 0;
  std::string line;
  ASSERT_TRUE(install::ReadLine255(data, pos, line));
  EXPECT_EQ(line.size(), 255u);
  ASSERT_TRUE(install::ReadLine255(data, pos, line));
  EXPECT_EQ(line.size(), 45u);
  ASSERT_TRUE(install::ReadLine255(data, pos, line));
  EXPECT_EQ(line, "last");
  EXPECT_FALSE(install::ReadLine255(data, pos, line));

  // Leading and repeated spaces make no empty fields. The third field begins with x, so its quotes
  // stay, yet they still keep the space inside it from splitting.
  auto f = install::SplitFields(R"(  CE_PUT   "a b\c.txt"  x"y z" rest)", ' ', 10);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[0], "CE_PUT");
  EXPECT_EQ(f[1], R"(a b\c.txt)");
  EXPECT_EQ(f[2], R"(x"y z")");
  auto three = install::SplitFields("a b c d e", ' ', 3);
  ASSERT_EQ(three.size(), 3u);
  EXPECT_EQ(three[2], "c d e");
  EXPECT_DOUBLE_EQ(install::ParseDecimalText("2.75"), 2.75);
  // The minus sign counts wherever it stands and the digits run together, so "1-2" is -12.
  EXPECT_DOUBLE_EQ(install::ParseDecimalText("1-2"), -12);
  EXPECT_DOUBLE_EQ(install::ParseDecimalText(""), 0);
}

// Covers the three ways a connection attempt ends: connected, timed out and cancelled.
TEST_F(DeviceLinkTest, ConnectsOnceTheDeviceAnswersAndTimesOutOrCancels) {
  // The device appears after a while and answers after its delay.
  const std::string later = root_ + "/later";
  // The folder appears after 60 ms, well inside the 2000 ms time-out, so the link has to keep
  // looking after a first miss.
  std::thread plug([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    fs::create_directories(later);
  });
  install::CDeviceLink link(later, 30, 2000);
  // An EXPECT, not an ASSERT: a failure must still reach the join below, since destroying a
  // running std::thread ends the program.
  EXPECT_TRUE(link.ConnectDevice());
  plug.join();
  EXPECT_EQ(link.LastResult(), install::CDeviceLink::kConnected);
  // None within the time-out: the failure message.
  install::CDeviceLink none(root_ + "/missing", 0, 150);
  // ShowMessage prints the caption, a colon and the text, so the captured output shows which
  // message appeared.
  testing::internal::CaptureStdout();
  EXPECT_FALSE(none.ConnectDevice());
  EXPECT_NE(testing::internal::GetCapturedStdout().find("RAPI Failure: RAPI Communication Failure"), std::string::npos);
  EXPECT_EQ(none.LastResult(), install::CDeviceLink::kTimedOut);
  // Cancel in the status window (its own thread's window) ends the wait
  // at once without a message.
  install::CDeviceLink cancelled(root_ + "/missing", 0, 5000);
  // The window exists only once the wait has begun, so this thread polls for its handle before
  // posting Cancel.
  std::thread press([&] {
    while (!cancelled.StatusWindow()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    PostMessageW(cancelled.StatusWindow(), WM_COMMAND, install::CRapiStatusDialog::kCancel, 0);
  });
  testing::internal::CaptureStdout();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(cancelled.ConnectDevice());
  press.join();
  // Three seconds is less than the 5000 ms time-out, so passing shows that Cancel ended the wait
  // and not the clock.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(cancelled.LastResult(), install::CDeviceLink::kCancelled);
}

// Follows the status texts and the window's visibility through single and numbered uploads.
TEST_F(DeviceLinkTest, UploadsInBlocksWithTheirPercentages) {
  install::CDeviceLink link(root_, 0, 1000);
  ASSERT_TRUE(link.ConnectDevice());
  Write(fs::path(desk_) / "big.bin", std::string(150000, 'x'));
  Write(fs::path(desk_) / "empty.bin", "");
  install::CRapiStatusDialog status;
  status.Create(nullptr, false, nullptr);
  ASSERT_TRUE(link.UploadFile(desk_ + "/big.bin", u"\\big.bin", 1, 0, &status));
  std::vector<std::string> texts;
  for (const CString& t : status.History()) texts.push_back(platform::ToUtf8(t.view()));
  // The figures fit blocks of 65536 bytes: 65536 of 150000 is 43%, 131072 is 87%, rounded down.
  // With a file total of 1 the texts carry no "(1 of 1)".
  EXPECT_EQ(texts, (std::vector<std::string>{"Uploading file...0% complete", "Uploading file...43% complete",
                                             "Uploading file...87% complete", "Uploading file...100% complete"}));
  EXPECT_EQ(fs::file_size(root_ + "/big.bin"), 150000u);
  // An empty file arrives empty; numbered 1 of 2 the window shows, 2 of 2 hides it.
  status.ShowWindow(SW_HIDE);
  ASSERT_TRUE(link.UploadFile(desk_ + "/empty.bin", u"\\empty.bin", 2, 1, &status));
  EXPECT_TRUE(status.IsWindowVisible());
  EXPECT_EQ(platform::ToUtf8(status.History().back().view()), "Uploading file...0% complete (1 of 2)");
  ASSERT_TRUE(link.UploadFile(desk_ + "/empty.bin", u"\\empty2.bin", 2, 2, &status));
  EXPECT_FALSE(status.IsWindowVisible());
  EXPECT_EQ(fs::file_size(root_ + "/empty.bin"), 0u);
  EXPECT_FALSE(link.UploadFile(desk_ + "/missing.bin", u"\\m.bin"));
  status.DestroyWindow();
}

// Runs one script that mixes working commands with comments, wrong case, missing fields and a path
// leading out of the device, then checks files and registry.
TEST_F(DeviceLinkTest, TheScriptRunsEveryCommandInsideTheDevice) {
  // With this folder present, "%InstallDir%" becomes \Program Files\Velmora, the first choice of
  // ResolveInstallFolder.
  fs::create_directories(root_ + "/Program Files");
  Write(root_ + "/Old/a.txt", "a");
  Write(root_ + "/Old/sub/b.txt", "b");
  Write(root_ + "/gone.txt", "g");
  Write(fs::path(desk_) / "German.dat", "Deutsch");
  // A link inside a folder being deleted is removed, not followed.
  Write(fs::path(desk_) / "keep" / "k.txt", "k");
  fs::create_directory_symlink(fs::path(desk_) / "keep", root_ + "/Old/outside");
  std::string line300(300, 'x');
  // "CE_REGADD too few" has three fields where four are needed, so it matches no command and is
  // passed over. The lower-case "%installdir%" is not replaced and becomes the value's name.
  Write(fs::path(desk_) / "install.cio",
        "; a comment\n"
        "ce_mkdir \"%InstallDir%\\Lang\"\n"
        "CE_PUT %TempDir%/German.dat \"%InstallDir%\\Lang\\German.dat\"\n"
        "CE_REGADD \"Software\\Velmora Software, Inc.\\Velmora Plotmark\" Language German\n"
        "CE_REGADDNUM Software\\Test N1 12abc\n"
        "CE_REGADDNUM Software\\Test N2 abc\n"
        "CE_REGADDNUM Software\\Test N3 -5\n"
        "CE_REGADD Software\\Test %installdir% x\n"
        "CE_WRITELINEX \\new.txt first\n"
        "CE_WRITELINEX \\new.txt second\n"
        "CE_WRITELINE \\log.txt one\n"
        "CE_WRITELINE \\log.txt \"two words\"\n"
        "CE_DELETE \\gone.txt\n"
        "CE_DELETEDIR \\Old\n"
        "CE_REGADD too few\n"
        "CE_WRITELINE \\Windows\\..\\..\\escape.txt x\n"
        "CE_WRITELINE \\last.txt " + line300 + "\n"
        "CE_WRITELINE \\tail.txt end");
  install::CDeviceLink link(root_, 0, 1000);
  ASSERT_TRUE(link.ConnectDevice());
  install::ScriptSettings settings;
  // This folder replaces "%TempDir%", so CE_PUT finds German.dat in it.
  settings.workFolder = desk_;
  install::RunInstallScript(link, desk_ + "/install.cio", settings);
  EXPECT_EQ(Read(root_ + "/Program Files/Velmora/Lang/German.dat"), "Deutsch");
  CString text;
  DWORD n = 0;
  EXPECT_TRUE(platform::RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark",
                                      u"Language", text));
  EXPECT_EQ(text, CString(u"German"));
  // Reading stops at the first character that is no digit: "12abc" gives 12 and "abc" gives 0. The
  // -5 is stored as a DWORD, hence 0xFFFFFFFB.
  for (auto [name, want] : {std::pair{u"N1", 12u}, {u"N2", 0u}, {u"N3", 0xFFFFFFFBu}}) {
    EXPECT_TRUE(platform::RegReadDword(HKEY_LOCAL_MACHINE, u"Software\\Test", name, n));
    EXPECT_EQ(n, want);
  }
  EXPECT_TRUE(platform::RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Test", u"%installdir%", text));
  // The second CE_WRITELINEX finds the file already there and leaves it alone, while CE_WRITELINE
  // below appends.
  EXPECT_EQ(Read(root_ + "/new.txt"), "first\r\n");
  EXPECT_EQ(Read(root_ + "/log.txt"), "one\r\ntwo words\r\n");
  EXPECT_FALSE(fs::exists(root_ + "/gone.txt"));
  EXPECT_FALSE(fs::exists(root_ + "/Old"));
  EXPECT_EQ(Read(fs::path(desk_) / "keep" / "k.txt"), "k");
  EXPECT_FALSE(fs::exists(fs::path(root_).parent_path() / "escape.txt"));
  // 255 bytes of the long line made the command; the rest was a line of its own.
  EXPECT_EQ(Read(root_ + "/last.txt").size(), 255u - std::string("CE_WRITELINE \\last.txt ").size() + 2);
  // The script's last line has no line feed and must still run.
  EXPECT_EQ(Read(root_ + "/tail.txt"), "end\r\n");
  // The hive under the device root holds the values.
  EXPECT_NE(Read(root_ + "/Windows/Registry.reg").find("\"N1\"=dword:0000000c"), std::string::npos);
}

// Removes and adds the sources one at a time. TopDir gets the target folder appended; InstDir wins
// over it once set and is used as it stands.
TEST_F(DeviceLinkTest, TheInstallFolderComesFromTheDeviceInTurn) {
  install::CDeviceLink link(root_, 0, 1000);
  ASSERT_TRUE(link.ConnectDevice());
  install::ScriptSettings s;
  EXPECT_EQ(install::ResolveInstallFolder(link, s), CString(u"\\Program Files\\Velmora"));
  fs::remove_all(root_ + "/Program Files");
  platform::RegWriteString(HKEY_LOCAL_MACHINE, u"PMail\\Attachments", u"TopDir", u"\\Top");
  EXPECT_EQ(install::ResolveInstallFolder(link, s), CString(u"\\Top\\Velmora"));
  platform::RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.", u"InstDir", u"\\Inst");
  EXPECT_EQ(install::ResolveInstallFolder(link, s), CString(u"\\Inst"));
  EXPECT_TRUE(fs::is_directory(root_ + "/Inst"));
}

// Deletes a link given as the folder itself, then a folder with a link inside; in both cases the
// files behind the link must survive.
TEST_F(DeviceLinkTest, AFolderThatIsALinkIsRemovedAndWhatItLeadsToStays) {
  Write(root_ + "/Keep/k.txt", "k");
  Write(root_ + "/Keep/sub/s.txt", "s");
  fs::create_directory_symlink(root_ + "/Keep", root_ + "/Old");
  Write(root_ + "/Tree/a.txt", "a");
  fs::create_directory_symlink(root_ + "/Keep/sub", root_ + "/Tree/inner");
  install::CDeviceLink link(root_, 0, 1000);
  ASSERT_TRUE(link.ConnectDevice());
  EXPECT_TRUE(link.DeleteDeviceFolder(u"\\Old"));
  // symlink_status looks at the link itself; a plain exists would follow it and report on the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root_ + "/Old")));
  EXPECT_TRUE(link.DeleteDeviceFolder(u"\\Tree"));
  EXPECT_FALSE(fs::exists(root_ + "/Tree"));
  EXPECT_EQ(Read(root_ + "/Keep/k.txt"), "k");
  EXPECT_EQ(Read(root_ + "/Keep/sub/s.txt"), "s");
}

}  // namespace
