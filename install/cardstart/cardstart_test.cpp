// The card installer in this process, its model dialog driven as a user
// would, over a device root with a storage card.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "install/cardstart/cardstart.h"
#include "install/common/install_common.h"
#include "platform/registry.h"
#include "platform/ui/testhooks.h"
#include "install/testing/host_files.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using install_test::Read;
using install_test::Write;

namespace {

class CardstartTest : public DeviceTest {
 protected:
  // The base SetUp has to run first, since the card is built beneath root_. The result is the
  // least that LocateCard and ReadHash accept: the program file and a hash of exactly 32
  // characters.
  void SetUp() override {
    DeviceTest::SetUp();
    card_ = fs::path(root_) / "SD Card";
    Write(card_ / "Velmora" / "Plotmark.exe", "program");
    Write(card_ / "Velmora" / "Plotmark.md5", "0123456789abcdef0123456789abcdef");
    Write(card_ / "instopt.ini", "LANGUAGE=German\r\nPACKAGE=Field Pack");  // last line without a break
    // Without this folder the program would be installed to "\Velmora" and the paths checked below
    // would not exist.
    fs::create_directories(fs::path(root_) / "Program Files");
  }
  int Run(std::vector<std::string> args) { return install::RunCardstart(args); }
  fs::path card_;
};

// Installs once through the scripted dialog, then starts twice more. The package name from
// instopt.ini has to turn up both as the link's name and as the caption of the closing message.
TEST_F(CardstartTest, TheModelDialogDecidesAndInstallWritesTheHashesOnce) {
  int shown = 0;
  platform::test::ScriptDialog(install::CModelDialog::kTemplate, [&](platform::test::DialogDriver& d) {
    ++shown;
    EXPECT_EQ(d.Text(200), CString(u"Please, select Pocket PC model"));
    // No "\iPAQ File Store": "Other Pocket PC device" is the default.
    EXPECT_EQ(SendMessageW(d.Control(203), BM_GETCHECK, 0, 0), BST_CHECKED);
    d.Press(1003);
  });
  EXPECT_EQ(Run({"install"}), 0);
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(fs::exists(fs::path(root_) / "Program Files" / "Velmora" / "Plotmark.exe"));
  EXPECT_TRUE(fs::exists(fs::path(root_) / "Windows" / "Start Menu" / "Programs" / "Field Pack.lnk"));
  const auto& boxes = platform::test::MessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back().text, CString(u"Installation Complete"));
  EXPECT_EQ(boxes.back().caption, CString(u"Field Pack"));
  CString md5;
  // Starts at 1 so that the 0 written by the install can be told from a value never read.
  DWORD version = 1;
  EXPECT_TRUE(platform::RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark",
                                      u"MD5", md5));
  EXPECT_EQ(md5, CString(u"0123456789abcdef0123456789abcdef"));
  EXPECT_TRUE(platform::RegReadDword(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark",
                                     u"Version", version));
  EXPECT_EQ(version, 0u);
  // The same card again: no dialog. "uninstall" does nothing either.
  EXPECT_EQ(Run({"install"}), 0);
  // The upper case also checks that arguments are matched without regard to case.
  EXPECT_EQ(Run({"UNINSTALL"}), 0);
  // Still 1: the second install ended at the comparison of the hashes, before the dialog. The next
  // check would catch a dialog that opened with no script left for it.
  EXPECT_EQ(shown, 1);
  EXPECT_TRUE(platform::test::UnscriptedModals().empty());
}

// The first run ends in the dialog before any folder is made, and still returns 0 because nothing
// failed.
TEST_F(CardstartTest, CancelInstallsNothingAndAHandStartWritesNoHashes) {
  platform::test::ScriptDialog(install::CModelDialog::kTemplate, [](platform::test::DialogDriver& d) { d.Press(1004); });
  EXPECT_EQ(Run({"install"}), 0);
  EXPECT_FALSE(fs::exists(fs::path(root_) / "Program Files" / "Velmora"));
  platform::test::ScriptDialog(install::CModelDialog::kTemplate, [](platform::test::DialogDriver& d) { d.Press(1003); });
  // No arguments, so RunInstall gets false: the files are copied, but the MD5 value must stay
  // absent.
  EXPECT_EQ(Run({}), 0);
  EXPECT_TRUE(fs::exists(fs::path(root_) / "Program Files" / "Velmora" / "Plotmark.exe"));
  CString md5;
  EXPECT_FALSE(platform::RegReadString(HKEY_LOCAL_MACHINE, u"Software\\Velmora Software, Inc.\\Velmora Plotmark",
                                       u"MD5", md5));
}

}  // namespace
