// The installation tools as a user meets them: each real tool on an X server
// of its own, its dialog found through its window list and answered by taps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "install/common/install_common.h"
#include "install/testing/host_files.h"
#include "testing/process_on_screen.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using install_test::Read;
using install_test::Write;
using testing_env::ProcessOnScreen;
using testing_env::ShownWindow;

namespace {

// A device with a program card, an iPAQ store and, in its registry, the name
// the device gives itself.
fs::path MakeDevice(const fs::path& root, const std::string& deviceName) {
  Write(root / "SD Card" / "Velmora" / "Plotmark.exe", "program");
  Write(root / "SD Card" / "OSPatches" / "Cardstart.exe", "patch");
  fs::create_directories(root / "iPAQ File Store");
  fs::create_directories(root / "Program Files");
  Write(root / "Windows" / "Registry.reg", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Ident]\r\n"
                                           "\"OrigName\"=\"" + deviceName + "\"\r\n\r\n; end of registry\r\n");
  return root / "iPAQ File Store" / "2577" / "Cardstart.exe";
}

// True once the tool has ended; its exit status goes to `status`.
bool Ended(ProcessOnScreen& screen, int& status) {
  if (screen.program().Running()) {
    const int s = screen.program().Wait(0);
    if (!screen.program().Running()) status = s;
  }
  return !screen.program().Running();
}

std::string Shot(const ProcessOnScreen& screen, const std::string& out, const std::string& name) {
  const std::string png = out + "/" + name + ".png";
  EXPECT_TRUE(screen.SaveScreen(png)) << png;
  EXPECT_GT(fs::exists(png) ? fs::file_size(png) : 0, 1000u) << png;
  return png;
}

}  // namespace

// The model dialog shows on the display; the model tapped, not the one the
// device suggests, decides whether the start-program patch goes in.
TEST(ToolsOnScreen, CardstartInstallsTheModelTapped) {
  const std::string out = testing_env::MakeTempFolder("cardstart-screen");
  const fs::path root = fs::path(out) / "device";
  // An iPAQ 5450 suggests its own family, which takes no patch.
  const fs::path patch = MakeDevice(root, "iPAQ H5450");
  ProcessOnScreen screen(CARDSTART, {"--root", root.string()}, out, out + "/cardstart.txt");
  ASSERT_TRUE(screen.Start()) << screen.Said();
  std::optional<ShownWindow> family = screen.WaitFind("iPAQ 3800, 3900, 5400, or 5500 series");
  ASSERT_TRUE(family) << screen.Said();
  ASSERT_TRUE(screen.WaitFind("Install")) << screen.Said();
  Shot(screen, out, "cardstart-model");
  // The dialog and all it holds lie within the device's 240 x 320 screen.
  for (const ShownWindow& w : screen.Windows())
    EXPECT_TRUE(w.left >= 0 && w.top >= 0 && w.right <= 240 && w.bottom <= 320)
        << w.className << " " << w.text << " at " << w.left << "," << w.top << "," << w.right << "," << w.bottom;
  const int before = screen.Presses();
  ASSERT_TRUE(screen.ClickUntil("iPAQ 2200 and 4100 series", [&] { return screen.Presses() > before; }))
      << screen.Said();
  ASSERT_TRUE(screen.ClickUntil("Install", [&] { return screen.Find("Installation Complete", true).has_value(); }))
      << screen.Said();
  Shot(screen, out, "cardstart-complete");
  EXPECT_EQ(Read(patch), "patch");
  EXPECT_EQ(Read(root / "Program Files" / "Velmora" / "Plotmark.exe"), "program");
  int status = -1;
  ASSERT_TRUE(screen.ClickInTopUntil("OK", [&] { return Ended(screen, status); })) << screen.Said();
  EXPECT_EQ(status, 0) << screen.Said();
  fs::remove_all(out);
}

TEST(ToolsOnScreen, CardstartCancelTappedInstallsNothing) {
  const std::string out = testing_env::MakeTempFolder("cardstart-cancel");
  const fs::path root = fs::path(out) / "device";
  MakeDevice(root, "iPAQ H2210");
  ProcessOnScreen screen(CARDSTART, {"--root", root.string(), "install"}, out, out + "/cardstart.txt");
  ASSERT_TRUE(screen.Start()) << screen.Said();
  int status = -1;
  ASSERT_TRUE(screen.ClickUntil("Cancel", [&] { return Ended(screen, status); })) << screen.Said();
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fs::exists(root / "Program Files" / "Velmora")) << screen.Said();
  fs::remove_all(out);
}

// Unattended, the default model decides: the patch goes in on an iPAQ of the
// 2200 and 4100 family, and only there.
TEST(ToolsOnScreen, CardstartUnattendedTakesTheDevicesOwnFamily) {
  struct Case {
    const char* device;
    bool patched;
  } cases[] = {{"iPAQ H2210", true}, {"iPAQ h4150", true}, {"iPAQ H5450", false}, {"iPAQ H3870", false}};
  for (const Case& c : cases) {
    const std::string out = testing_env::MakeTempFolder("cardstart-unattended");
    const fs::path root = fs::path(out) / "device";
    const fs::path patch = MakeDevice(root, c.device);
    std::string said;
    EXPECT_EQ(testing_env::RunCommand(std::string(CARDSTART) + " --headless --unattended --root '" + root.string() + "'",
                                      &said),
              0)
        << said;
    EXPECT_EQ(fs::exists(patch), c.patched) << c.device;
    EXPECT_NE(said.find("Installation Complete"), std::string::npos) << said;
    fs::remove_all(out);
  }
}

// With two languages the chooser shows its list on the display; the
// language tapped goes to the setup program, and Cancel starts nothing.
TEST(ToolsOnScreen, LangstartStartsTheSetupWithTheLanguageTapped) {
  for (const bool cancel : {false, true}) {
    const std::string out = testing_env::MakeTempFolder("langstart-screen");
    const fs::path folder = fs::path(out) / "setup";
    fs::create_directories(folder);
    fs::copy_file(ARG_RECORDER, folder / "Setup.exe");
    Write(folder / "lang.dat", "English,0x0409,English\r\nGerman,0x0407,Deutsch\r\nFrench,0x040C,Francais\r\n");
    const std::string record = out + "/args.txt";
    ProcessOnScreen screen(LANGSTART, {"--folder", folder.string(), "--user-language", "0x0409"}, out,
                           out + "/langstart.txt", {"ARG_RECORDER_OUT=" + record});
    ASSERT_TRUE(screen.Start()) << screen.Said();
    std::optional<ShownWindow> list;
    ASSERT_TRUE(testing_env::WaitFor([&] {
      for (const ShownWindow& w : screen.Windows())
        if (w.className == "COMBOBOX") return (list = w).has_value();
      return false;
    }, 20000)) << screen.Said();
    int status = -1;
    const auto ended = [&] { return Ended(screen, status); };
    if (cancel) {
      ASSERT_TRUE(screen.ClickUntil("Cancel", ended)) << screen.Said();
      EXPECT_FALSE(fs::exists(record)) << Read(record);
      fs::remove_all(out);
      continue;
    }
    // The list opened by a tap, then the language tapped in it.
    ASSERT_TRUE(screen.ClickUntil([&] { return list; }, [&] { return screen.WaitFindPart("ListItem", "Deutsch", 0).has_value(); }))
        << screen.Said();
    Shot(screen, out, "langstart-list");
    ASSERT_TRUE(screen.ClickUntil([&] { return screen.WaitFindPart("ListItem", "Deutsch", 0); }, [&] {
      return !screen.WaitFindPart("ListItem", "Deutsch", 0).has_value();
    })) << screen.Said();
    ASSERT_TRUE(screen.ClickUntil("OK", ended)) << screen.Said();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Read(record), (folder / "Setup.exe").string() + "\n/l0x0407\n/aGerman\n") << screen.Said();
    fs::remove_all(out);
  }
}
