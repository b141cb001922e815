// The installation tools end to end, as separate programs over a device root:
// the card-image installer writes the card, the card installer puts the
// program in place, and the program starts with the installed settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <string>

#include "install/common/install_common.h"
#include "install/testing/host_files.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;
using install_test::Read;
using install_test::Write;

// Runs three programs one after another over the same device folder. Each stage needs the files
// the one before it left, so a failed start ends the test with ASSERT instead of letting the later
// checks run on.
TEST(InstallEndToEnd, CardImageThenCardInstallThenTheProgramStarts) {
  const fs::path work = testing_env::MakeTempFolder("install");
  const fs::path desk = work / "desk", device = work / "device";
  fs::create_directories(device / "Storage Card");
  // With "Program Files" present the program is installed below it. The next test leaves this
  // folder out, and its target is then "Velmora" directly under the device root.
  fs::create_directories(device / "Program Files");
  // The card image: the program tree with settings files, libraries and a
  // hash; a language pack.
  const fs::path tree = work / "tree";
  // Each file stands for one kind that the card installer treats in its own way: the program, its
  // hash, a settings template, and libraries at the top and in a subfolder. The short texts let
  // the checks tell which file arrived where.
  Write(tree / "Velmora" / "Plotmark.exe", "program");
  Write(tree / "Velmora" / "Plotmark.md5", "0123456789abcdef0123456789abcdef");
  Write(tree / "Velmora" / "Template.ini", "[T]\r\n");
  Write(tree / "Velmora" / "gpsinit.ini", "init\r\n");
  Write(tree / "Velmora" / "PmGps.dll", "lib");
  Write(tree / "Velmora" / "Maps" / "Sub.dll", "sublib");
  Write(work / "lang" / "PMLang.dat", "German");
  // The two registry commands, one for a number and one for a string with a blank, must reach the
  // card as settings. The CE_PUT line must leave nothing in that settings file.
  Write(desk / "install.cio",
        "; settings\r\nCE_REGADD_NUM \"Software\\Velmora Software, Inc.\\Velmora Plotmark\\UserPref\" IsMetric 0\r\n"
        "CE_REGADD \"Software\\Velmora Software, Inc.\\Velmora Plotmark\\UserPref\" Owner \"A B\"\r\n"
        "CE_PUT a b\r\n");
  fs::create_directories(desk / "PmRes");
  std::string out;
  // The archives are written by Info-ZIP's zip.
  ASSERT_EQ(testing_env::RunCommand("cd '" + tree.string() + "' && zip -qr '" +
                                        (desk / "VPM_PocketPC_2577.zip").string() + "' . && cd '" +
                                        (work / "lang").string() + "' && zip -q '" +
                                        (desk / "PmRes" / "German.zip").string() + "' PMLang.dat",
                                    &out),
            0)
      << out;

  // The tool's temporary folder goes into a folder of this test's own, so
  // that other installs running at the same time are not counted.
  const fs::path tmp = work / "tmp";
  fs::create_directories(tmp);
  // Counts the entries whose name begins with "VLtmp": rfind with position 0 matches only at the
  // start, and the comparison adds 1 or 0.
  auto temporaries = [&tmp] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(tmp)) n += e.path().filename().string().rfind("VLtmp", 0) == 0;
    return n;
  };
  const char* oldTmp = std::getenv("TMPDIR");
  // The text is copied because the setenv below may change the memory getenv pointed to. Later
  // oldTmp only tells whether the variable was set at all.
  const std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  // The arguments after the switches are the script, the package name and the language. "Plotmark
  // Field" has a blank and still arrives as one argument.
  const int feeder = install::RunProcess({SLOTFEEDER, "--unattended", "--root", device.string(), "--program-folder",
                                          desk.string(), (desk / "install.cio").string(), "Plotmark Field", "German"});
  // Restored before the result is checked, because a failing ASSERT leaves the test at once and
  // would keep TMPDIR pointing into this test's folder.
  if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1);
  else unsetenv("TMPDIR");
  ASSERT_EQ(feeder, 0);
  // The folder was made just now, so no temporary folder can have been in it before the run.
  const int before = 0;
  const fs::path card = device / "Storage Card";
  EXPECT_EQ(Read(card / "instopt.ini"), "PACKAGE=Plotmark Field\r\nLANGUAGE=German\r\n");
  // The language archive is unpacked into the program folder on the card, next to the files of the
  // program tree.
  EXPECT_EQ(Read(card / "Velmora" / "PMLang.dat"), "German");
  // Each registry command becomes one CMD_SETTING line that carries its type, NUMBER or STRING.
  // The comment and CE_PUT leave no line.
  EXPECT_EQ(Read(card / "Velmora" / "Registry.pmb"),
            "PMB1\r\nCMD_SETTING \"Software\\Velmora Software, Inc.\\Velmora Plotmark\\UserPref\" \"IsMetric\" \"0\" NUMBER\r\n"
            "CMD_SETTING \"Software\\Velmora Software, Inc.\\Velmora Plotmark\\UserPref\" \"Owner\" \"A B\" STRING\r\n");
  // The run's private temporary folder is gone again.
  EXPECT_EQ(temporaries(), before);

  // A second settings file on the card already: it stays.
  Write(card / "PMReg" / "Template.ini", "[Kept]\r\n");
  ASSERT_EQ(install::RunProcess({CARDSTART, "--unattended", "--root", device.string(), "install"}), 0);
  const fs::path program = device / "Program Files" / "Velmora";
  EXPECT_EQ(Read(program / "Plotmark.exe"), "program");
  EXPECT_EQ(Read(program / "gpsinit.ini"), "init\r\n");
  // The library at the top of the tree goes to the device's "Windows" folder, while the one in
  // "Maps" stays in its subfolder under the program.
  EXPECT_EQ(Read(device / "Windows" / "PmGps.dll"), "lib");
  EXPECT_EQ(Read(program / "Maps" / "Sub.dll"), "sublib");
  EXPECT_EQ(Read(card / "PMReg" / "Template.ini"), "[Kept]\r\n");
  EXPECT_TRUE(fs::exists(card / "PMReg" / "Registry.pmb"));
  // The shortcut bears the package name given to the card-image installer, which shows that the
  // name came through to the second tool.
  EXPECT_TRUE(fs::exists(device / "Windows" / "Start Menu" / "Programs" / "Plotmark Field.lnk"));
  // The hash from "Plotmark.md5" and the settings from "Registry.pmb" must both be in the device's
  // registry file. The number 0 is stored there as a dword with eight hexadecimal digits.
  std::string hive = Read(device / "Windows" / "Registry.reg");
  EXPECT_NE(hive.find("\"MD5\"=\"0123456789abcdef0123456789abcdef\""), std::string::npos);
  EXPECT_NE(hive.find("\"IsMetric\"=dword:00000000"), std::string::npos);

  // The same card again: nothing to do.
  fs::remove(program / "Plotmark.exe");
  ASSERT_EQ(install::RunProcess({CARDSTART, "--unattended", "--root", device.string(), "install"}), 0);
  EXPECT_FALSE(fs::exists(program / "Plotmark.exe"));

  // The program starts on the installed device with the installed settings.
  ASSERT_EQ(testing_env::RunCommand(std::string(PLOTMARK_PROGRAM) + " --root '" + device.string() +
                                        "' --headless --quit-after 1",
                                    &out),
            0)
      << out;
  // Read again because the program may have written the registry file during its run; the
  // installed values must have outlasted it.
  hive = Read(device / "Windows" / "Registry.reg");
  EXPECT_NE(hive.find("\"IsMetric\"=dword:00000000"), std::string::npos) << hive;
  EXPECT_NE(hive.find("\"Owner\"=\"A B\""), std::string::npos);
  fs::remove_all(work);
}

// Covers failures on both sides of the card. The card installer must end with 1, give the number
// of failed files and leave the hash unrecorded; the card-image installer must refuse a bad
// language name and report files it could not write.
TEST(InstallEndToEnd, AFailedCopyIsReportedAndTheHashesAreNotRecorded) {
  const fs::path work = testing_env::MakeTempFolder("install");
  const fs::path device = work / "device";
  Write(device / "Storage Card" / "Velmora" / "Plotmark.exe", "program");
  Write(device / "Storage Card" / "Velmora" / "Plotmark.md5", "0123456789abcdef0123456789abcdef");
  Write(device / "Storage Card" / "Velmora" / "Help.htm", "help");
  // The target of one file is a folder: that copy fails.
  fs::create_directories(device / "Velmora" / "Help.htm");
  std::string out;
  EXPECT_EQ(testing_env::RunCommand(std::string(CARDSTART) + " --unattended --root '" + device.string() + "' install", &out), 1);
  EXPECT_NE(out.find("Installation incomplete: 1 files could not be copied."), std::string::npos) << out;
  EXPECT_EQ(Read(device / "Windows" / "Registry.reg").find("MD5"), std::string::npos);

  // The card-image installer: a card whose program folder is a file takes no
  // files; that is said, not "Files copied".
  const fs::path desk = work / "desk", other = work / "other";
  // A plain file named "Velmora" blocks the folder the archive's entries need. The card here is
  // called "SD Card", so this name must be found as well as "Storage Card".
  Write(other / "SD Card" / "Velmora", "not a folder");
  fs::create_directories(desk);
  Write(work / "tree" / "Velmora" / "Plotmark.exe", "program");
  ASSERT_EQ(testing_env::RunCommand("cd '" + (work / "tree").string() + "' && zip -qr '" +
                                        (desk / "VPM_PocketPC_2577.zip").string() + "' Velmora",
                                    &out),
            0)
      << out;
  // The language becomes part of a file name, as in "PmRes/German.zip", so "../../etc" would lead
  // out of that folder. The check looks for the message as well as the exit code, since the
  // blocked card would also give 1.
  EXPECT_EQ(testing_env::RunCommand(std::string(SLOTFEEDER) + " --unattended --root '" + other.string() +
                                        "' --program-folder '" + desk.string() + "' x Pack '../../etc'",
                                    &out),
            1);
  EXPECT_NE(out.find("The language name is not valid."), std::string::npos) << out;
  // Without a script, package or language the run gets past the name check and reaches the
  // copying, which fails on the blocked folder.
  EXPECT_EQ(testing_env::RunCommand(std::string(SLOTFEEDER) + " --unattended --root '" + other.string() +
                                        "' --program-folder '" + desk.string() + "'",
                                    &out),
            1);
  EXPECT_NE(out.find("files could not be written to the storage card"), std::string::npos) << out;
  // The failure message alone is not enough: the message of success must not appear beside it.
  EXPECT_EQ(out.find("Files copied"), std::string::npos);
  fs::remove_all(work);
}

// Gives the program folder as "desk" instead of a full path. The archive must still be found when
// the tool is started from the folder above it.
TEST(InstallEndToEnd, TheCardImageIsFoundInARelativeProgramFolder) {
  const fs::path work = testing_env::MakeTempFolder("install");
  const fs::path device = work / "device";
  fs::create_directories(device / "Storage Card");
  fs::create_directories(work / "desk");
  Write(work / "tree" / "Velmora" / "Plotmark.exe", "program");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + (work / "tree").string() + "' && zip -qr '" +
                                        (work / "desk" / "VPM_PocketPC_2577.zip").string() + "' Velmora",
                                    &out),
            0)
      << out;
  // The cd and the tool run in one shell command, so the changed folder holds for the tool but not
  // for the test process. The device root stays a full path.
  EXPECT_EQ(testing_env::RunCommand("cd '" + work.string() + "' && " + SLOTFEEDER + " --unattended --root '" +
                                        device.string() + "' --program-folder desk",
                                    &out),
            0)
      << out;
  EXPECT_EQ(Read(device / "Storage Card" / "Velmora" / "Plotmark.exe"), "program");
  fs::remove_all(work);
}

// One bad entry must neither stop the unpacking nor hide the next one: all three entries are
// handled, the two bad ones are counted and the good one is written.
TEST(InstallEndToEnd, EveryRefusedEntryOfTheLanguageArchiveIsCounted) {
  const fs::path work = testing_env::MakeTempFolder("install");
  const fs::path device = work / "device", desk = work / "desk";
  fs::create_directories(device / "Storage Card");
  fs::create_directories(desk / "PmRes");
  Write(work / "tree" / "Velmora" / "Plotmark.exe", "program");
  std::string out;
  ASSERT_EQ(testing_env::RunCommand("cd '" + (work / "tree").string() + "' && zip -qr '" +
                                        (desk / "VPM_PocketPC_2577.zip").string() + "' Velmora",
                                    &out),
            0)
      << out;
  // Two of the language archive's three entries lead out of its folder.
  ASSERT_EQ(testing_env::RunCommand("cd '" + (desk / "PmRes").string() +
                                        "' && python3 -c \"import zipfile\nz = zipfile.ZipFile('German.zip', 'w')\n"
                                        "for n in ('PMLang.dat', '../a.txt', '../../b.txt'): z.writestr(n, n)\n"
                                        "z.close()\"",
                                    &out),
            0)
      << out;
  // The exit code is 1 although the program and the good language file reached the card, so a
  // partly written card does not count as a success.
  EXPECT_EQ(testing_env::RunCommand(std::string(SLOTFEEDER) + " --unattended --root '" + device.string() +
                                        "' --program-folder '" + desk.string() + "' x Pack German",
                                    &out),
            1);
  EXPECT_NE(out.find("2 of the setup files could not be written"), std::string::npos) << out;
  // The Python lines store each entry's name as its content, so the file reads as its own name.
  EXPECT_EQ(Read(device / "Storage Card" / "Velmora" / "PMLang.dat"), "PMLang.dat");
  fs::remove_all(work);
}
