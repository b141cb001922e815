// The language chooser: the list file, the preselection, and the setup
// program started with the chosen language as separate arguments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "install/common/install_common.h"
#include "install/langstart/langstart.h"
#include "platform/ui/controls.h"
#include "platform/ui/testhooks.h"
#include "testing/test_env.h"

namespace fs = std::filesystem;

// Of the seven lines before the blank one, "One,comma" has only two fields and is passed over,
// which leaves the entries counted below. The line after the blank one is complete but never read.
TEST(LanguageList, EntriesUpToTheFirstBlankLine) {
  auto e = install::ReadLanguageList(
      "German,0x0407,Deutsch\r\nOne,comma\r\nEnglish,409,English (US),extra\r\n"
      "Bad value,0x040C,Francais\r\nQuoted\",0x0410,Italiano\r\nOk,\"0x0413\",Nederlands\r\n\r\nAfter,0x0,Never");
  // Blanks and quotes stay in the fields as written.
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].displayName, "Deutsch");
  EXPECT_EQ(e[1].displayName, "English (US)");
  EXPECT_EQ(e[2].value, "Bad value");
  EXPECT_EQ(e[3].value, "Quoted\"");
  EXPECT_EQ(e[4].langId, "\"0x0413\"");
  // The "0x" and leading zeros are optional.
  EXPECT_EQ(install::ParseHexLangId("409"), install::ParseHexLangId("0x0409"));
  EXPECT_EQ(install::ParseHexLangId("0x0C07"), 0x0C07u);
  // A last line without a break still counts.
  EXPECT_EQ(install::ReadLanguageList("French,0x040C,Francais").size(), 1u);
}

// The parameter pairs a user's language identifier with the display name that must be preselected.
class LangstartPreselect : public DeviceTest, public ::testing::WithParamInterface<std::pair<unsigned, const char*>> {};

TEST_P(LangstartPreselect, ByLanguageThenPrimaryLanguageThenEnglish) {
  // "Deutsch" sorts before "English"; the exact match also when it sorts first.
  const auto entries = install::ReadLanguageList("English,0x0409,English\r\nGerman,0x0407,Deutsch\r\n");
  const auto [user, expected] = GetParam();
  CString chosen;
  // The script is set up before DoModal, which does not return until the dialog is closed. It
  // notes the selected text first and then presses OK.
  platform::test::ScriptDialog(install::CLanguageDialog::kTemplate, [&](platform::test::DialogDriver& d) {
    auto* list = static_cast<CComboBox*>(CWnd::FromHandle(d.Control(install::CLanguageDialog::kList)));
    list->GetLBText(list->GetCurSel(), chosen);
    d.Press(IDOK);
  });
  install::CLanguageDialog dialog(entries, user);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(platform::ToUtf8(chosen.view()), expected);
  ASSERT_NE(dialog.m_result, nullptr);
  EXPECT_EQ(dialog.m_result->displayName, expected);
}

// The pairs cover an exact match, an Austrian user matched by primary language, a French user
// without an entry, and an exact match on the second item. The French case must give "English";
// the first item, "Deutsch", would mean that the fallback was missed.
INSTANTIATE_TEST_SUITE_P(Users, LangstartPreselect,
                         ::testing::Values(std::pair{0x0407u, "Deutsch"}, std::pair{0x0C07u, "Deutsch"},
                                           std::pair{0x040Cu, "English"}, std::pair{0x0409u, "English"}));

// Runs the built chooser with a recorder as "Setup.exe", which writes each argument on a line of
// its own, so a split argument would show as an extra line.
TEST(Langstart, StartsTheSetupProgramWithTheLanguageAsSeparateArguments) {
  const fs::path folder = testing_env::MakeTempFolder("langstart");
  fs::copy_file(ARG_RECORDER, folder / "Setup.exe");
  const std::string record = (folder / "args.txt").string();
  setenv("ARG_RECORDER_OUT", record.c_str(), 1);
  std::string out;
  auto run = [&](const std::string& list) {
    // The stream is a temporary that closes at the end of the statement, so the list is complete
    // before the program starts. The old record is removed so that it cannot pass for the new
    // run's.
    std::ofstream(folder / "lang.dat", std::ios::binary) << list;
    fs::remove(record);
    EXPECT_EQ(install::RunProcess({LANGSTART, "--unattended", "--folder", folder.string(), "--user-language", "0x0407"}), 0);
    install::ReadHostFile(record, out);
  };
  run("German,0x0407,Deutsch\r\n");
  EXPECT_EQ(out, (folder / "Setup.exe").string() + "\n/l0x0407\n/aGerman\n");
  // With two entries the unattended dialog decides: the user language 0x0407 picks German although
  // English comes first in the file.
  run("English,0x0409,English\r\nGerman,0x0407,Deutsch\r\n");
  EXPECT_EQ(out, (folder / "Setup.exe").string() + "\n/l0x0407\n/aGerman\n");
  // A value with blanks is one argument: it carries nothing more onto the command line.
  run("Brazilian Portuguese /s,0x0416 x,Portugues\r\n");
  EXPECT_EQ(out, (folder / "Setup.exe").string() + "\n/l0x0416 x\n/aBrazilian Portuguese /s\n");
  unsetenv("ARG_RECORDER_OUT");
  fs::remove_all(folder);
}
