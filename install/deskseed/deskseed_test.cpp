// The desktop installer: its switches, the component files and the
// application manager started with them, over a desktop registry file and a
// device root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "install/common/install_common.h"
#include "install/deskseed/deskseed.h"
#include "install/testing/host_files.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using install_test::Read;
using install_test::Write;

// Covers the pure functions without a device. The quotes around a value are dropped, "-L" works
// like "/l", and "stop" ends the parsing, so "/tNever" leaves the default target folder in place.
TEST(Deskseed, SwitchesAndCabGroups) {
  auto s = install::ParseDeskseedSwitches({"/c\"Acme Farm\"", "-LGerman", "/Pplain", "stop", "/tNever"});
  EXPECT_EQ(s.company, "Acme Farm");
  EXPECT_EQ(s.language, "German");
  EXPECT_EQ(s.package, "plain");
  EXPECT_EQ(s.targetFolder, "Velmora");
  // A switch with an unknown letter does not end the parsing: "/h" after "/x1" is still seen.
  EXPECT_TRUE(install::ParseDeskseedSwitches({"/x1", "/h"}).help);

  // The three Plotmark spellings fall into one group although "Lang.cab" stands between them. Each
  // file name keeps its own letter case in the joined list.
  auto g = install::GroupCabFiles({"Plotmark.ARM.CAB", "plotmark.MIPS.cab", "Lang.cab", "PLOTMARK.x86.CAB"});
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].cabList, "Plotmark.ARM.CAB,plotmark.MIPS.cab,PLOTMARK.x86.CAB");
  // Sixteen different base names would make sixteen groups; the last one is dropped at the limit
  // of 15.
  std::vector<std::string> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back("P" + std::to_string(i) + ".cab");
  EXPECT_EQ(install::GroupCabFiles(sixteen).size(), 15u);
  EXPECT_EQ(install::ComponentFile("Velmora Plotmark", g[1]),
            "[CEAppManager]\r\nVersion=1.0\r\nComponent=Velmora Plotmark\r\n\r\n[Velmora Plotmark]\r\n"
            "IconFile=install.ico\r\nUninstall=Velmora Plotmark\r\nDescription=Lang\r\nCabFiles=Lang.cab\r\n");
}

// Runs the built program against a desktop registry file and a device folder, then checks what was
// started, what was written on both sides and what was reported. A second run covers the missing
// application manager.
TEST(Deskseed, InstallsThroughTheApplicationManagerFoundInTheDesktopRegistry) {
  const fs::path work = testing_env::MakeTempFolder("deskseed");
  const fs::path program = work / "program", device = work / "device", ae = work / "ActiveSync";
  fs::create_directories(program);
  fs::create_directories(device / "Program Files");
  fs::create_directories(ae);
  // The recorder takes the manager's place and writes its own path and arguments, one to a line,
  // into the file named by ARG_RECORDER_OUT.
  fs::copy_file(ARG_RECORDER, ae / "CeAppMgr.exe");
  // The packages lie in a folder named after the company beside the manager, which is why the run
  // below is given /c"Acme".
  Write(ae / "Acme" / "Plotmark.ARM.CAB", "cab");
  Write(ae / "Acme" / "Plotmark.x86.CAB", "cab");
  Write(ae / "Acme" / "Lang.cab", "cab");
  // The script names desktop files with "\\" as the setup wrote it.
  Write(ae / "Acme" / "lang" / "de.txt", "Guten Tag");
  // One line writes text, one uploads a file that exists and one names a file that does not, so
  // that success and the report of a line without effect show in the same run.
  Write(ae / "Acme" / "install.cio",
        "CE_WRITELINE \"%InstallDir%\\hello.txt\" hi\n"
        "CE_PUT \"%TempDir%\\lang\\de.txt\" \"%InstallDir%\\de.txt\"\n"
        "CE_PUT \"%TempDir%\\lang\\missing.txt\" \"%InstallDir%\\missing.txt\"\n");
  // The App Paths entry leads to the manager. The "Acme Lang" entry stands for an earlier
  // registration, which the run has to remove.
  Write(work / "desktop.reg",
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\CeAppMgr.exe]\r\n@=\"" +
            (ae / "CeAppMgr.exe").string() +
            "\"\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows CE Services\\AppMgr\\Apps\\Acme Lang]\r\n"
            "\"x\"=\"1\"\r\n\r\n; end of registry\r\n");
  const std::string record = (work / "args.txt").string();
  // Set before the command because the recorder inherits it through the installer, and taken away
  // afterwards so that it does not reach later tests.
  setenv("ARG_RECORDER_OUT", record.c_str(), 1);
  std::string out;
  ASSERT_EQ(testing_env::RunCommand(std::string(DESKSEED) + " --unattended --program-folder '" + program.string() +
                                        "' --root '" + device.string() + "' --desktop-registry '" +
                                        (work / "desktop.reg").string() + "' /c\"Acme\" /lGerman",
                                    &out),
            0)
      << out;
  unsetenv("ARG_RECORDER_OUT");
  // Both component files go to a single start of the manager, with "Lang.ini" first although its
  // CAB was written last.
  EXPECT_EQ(Read(record), (ae / "CeAppMgr.exe").string() + "\n" + (ae / "Acme" / "Lang.ini").string() + "\n" +
                              (ae / "Acme" / "Plotmark.ini").string() + "\n");
  EXPECT_NE(Read(ae / "Acme" / "Plotmark.ini").find("CabFiles=Plotmark.ARM.CAB,Plotmark.x86.CAB\r\n"), std::string::npos);
  // The batch file holds the same command as the start above, with each path in quotes and a CR LF
  // at the end.
  EXPECT_EQ(Read(ae / "Acme" / "install.bat"), "\"" + (ae / "CeAppMgr.exe").string() + "\" \"" +
                                                   (ae / "Acme" / "Lang.ini").string() + "\" \"" +
                                                   (ae / "Acme" / "Plotmark.ini").string() + "\"\r\n");
  EXPECT_EQ(Read(work / "desktop.reg").find("Acme Lang"), std::string::npos);
  // CE_WRITELINE ends its text with CR LF, while CE_PUT leaves the file's bytes as they were.
  EXPECT_EQ(Read(device / "Program Files" / "Velmora" / "hello.txt"), "hi\r\n");
  EXPECT_EQ(Read(device / "Program Files" / "Velmora" / "de.txt"), "Guten Tag");
  // A line that did nothing is said, naming what it was to do.
  EXPECT_NE(out.find("this line did nothing: CE_PUT \"" + (ae / "Acme").string() + "\\lang\\missing.txt\""),
            std::string::npos)
      << out;
  EXPECT_NE(Read(device / "Windows" / "Registry.reg").find("\"Language\"=\"German\""), std::string::npos);
  // Without a manager nothing is written.
  fs::remove(ae / "CeAppMgr.exe");
  // The registry file still names the removed manager, so an entry alone is not enough: the file
  // has to exist. RunDeskseed's -1 arrives here as exit code 1.
  EXPECT_EQ(testing_env::RunCommand(std::string(DESKSEED) + " --unattended --root '" + device.string() +
                                        "' --desktop-registry '" + (work / "desktop.reg").string() + "'",
                                    &out),
            1);
  EXPECT_NE(out.find("Fatal Error: Could not find CeAppMgr.exe"), std::string::npos);
  fs::remove_all(work);
}
