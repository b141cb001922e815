/*
 * Checks the folder lookups on a device file system and registry that the tests fill themselves.
 * Most table tests clear or reset the shared state at the start of each row, because the code
 * under test keeps the folders it has found. Separate tests pin down what is kept and what is
 * looked up again. The last test makes file writes fail on purpose and collects the error reports
 * through a hook.
 */
#include "foundation/settings/folders.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/formats/file_error.h"
#include "foundation/hooks/hook_slot.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/settings_test_env.h"
#include "platform/fault_injection.h"
#include "platform/files.h"

namespace {

class FoldersTest : public SettingsTest {};

// The rows cover an ordinary path, a deeper one and a bare file name, which has no backslash and
// therefore gives the root.
TEST_F(FoldersTest, ProgramFolderIsThePathUpToItsLastBackslash) {
  struct Case {
    const char16_t* programPath;
    const char16_t* folder;
  };
  const Case cases[] = {
      {u"\\Program Files\\Plotmark\\Plotmark.exe", u"\\Program Files\\Plotmark"},
      {u"\\Storage Card\\Plotmark\\Bin\\Plotmark.exe", u"\\Storage Card\\Plotmark\\Bin"},
      {u"Plotmark.exe", u"\\"},
  };
  for (const Case& c : cases) {
    // Without the reset the folder kept from the first row would be returned for every later row.
    ResetApplicationFolders();
    platform::SetProgramPath(CString(c.programPath));
    EXPECT_EQ(GetProgramFolder(), c.folder) << platform::ToUtf8(c.programPath);
  }
}

// Moves the program path after the first call; the old folder must still come back, as other
// folders are built on it.
TEST_F(FoldersTest, ProgramFolderIsKeptFromTheFirstCall) {
  EXPECT_EQ(GetProgramFolder(), kProgramFolder);
  platform::SetProgramPath(CString(u"\\Other\\Plotmark.exe"));
  EXPECT_EQ(GetProgramFolder(), kProgramFolder);
}

TEST_F(FoldersTest, DataFolderIsDotUntilSet) {
  EXPECT_EQ(GetDataFolder(), u".");
  EXPECT_FALSE(HasDataFolder());

  SetDataFolder(CString(u"\\Storage Card\\PMReg"));
  EXPECT_EQ(GetDataFolder(), u"\\Storage Card\\PMReg");
  EXPECT_TRUE(HasDataFolder());

  // A trailing backslash is stripped on setting, so both spellings read back the same.
  SetDataFolder(CString(u"\\Storage Card\\PMReg\\"));
  EXPECT_EQ(GetDataFolder(), u"\\Storage Card\\PMReg");

  // Setting "." by hand counts as having no data folder, just like the initial state.
  SetDataFolder(CString(u"."));
  EXPECT_FALSE(HasDataFolder());
}

// The rows pair the command line option with the two things that overrule it. In the rows with
// both, the path "\Storage Card\PM" must lose to the program folder.
TEST_F(FoldersTest, StartUpDecidesTheDataFolder) {
  const CString pmb = CString(kProgramFolder) + u"\\Registry.pmb";
  struct Case {
    const char* what;
    bool option;
    const char16_t* path;
    bool pmbInProgramFolder;
    const char16_t* programName;
    CString folder;
  } cases[] = {
      {"C alone", true, u"", false, u"Mobile", kProgramFolder},
      {"C with a path", true, u"\\Storage Card\\PM", false, u"Mobile", u"\\Storage Card\\PM"},
      {"C with a path, Registry.pmb in the program folder", true, u"\\Storage Card\\PM", true, u"Mobile",
       kProgramFolder},
      {"C with a path on the console edition", true, u"\\Storage Card\\PM", false, u"Velmora Plotmark - Zephal",
       kProgramFolder},
      {"Registry.pmb in the program folder", false, u"", true, u"Mobile", kProgramFolder},
      {"console edition", false, u"", false, u"Velmora Plotmark - Zephal", kProgramFolder},
      {"none of them", false, u"", false, u"Mobile", u"."},
  };
  for (const Case& c : cases) {
    // The decision leaves the data folder alone when nothing applies, so the "none of them" row
    // would otherwise see the folder of the row before it.
    SetDataFolder(u".");
    // Removes the file that an earlier row may have written; its mere presence would decide this
    // row.
    DeleteFileW(pmb);
    // An empty file is enough, since only its existence is tested and not its content.
    if (c.pmbInProgramFolder) testing_env::WriteDeviceFile(pmb, "");
    SetProgramName(c.programName);
    DecideDataFolder(c.option, c.path);
    EXPECT_EQ(GetDataFolder(), c.folder) << c.what;
  }
  // The rows change the process-wide program name, so the built-in one is put back.
  ResetProgramName();
}

// Each row creates folders and files in the device root and lists the expected answers in order.
// The folders are given out of order on purpose, to show that the fixed list decides and not the
// order of creation.
TEST_F(FoldersTest, StorageFoldersCountTheCardsThenTheBuiltInStores) {
  struct Case {
    const char* what;
    std::vector<const char16_t*> folders;
    std::vector<const char16_t*> files;
    std::vector<std::u16string> expected;  // answers for n = 1, 2, ...; then empty
  };
  // In the row about case the answer is the spelling of the list, "\Storage Card 2", and not that
  // of the folder found, "\storage card 2".
  const Case cases[] = {
      {"card and built-in store", {u"\\SD Card", u"\\Flash Disk"}, {}, {u"\\SD Card", u"\\Flash Disk"}},
      {"nothing present", {}, {}, {}},
      {"cards in their order, not the folder's",
       {u"\\Slot 1", u"\\SD-Karte", u"\\Storage Card"},
       {},
       {u"\\Storage Card", u"\\Slot 1", u"\\SD-Karte"}},
      {"every built-in store after every card",
       {u"\\Flash Disk", u"\\iPAQ File Store", u"\\Built-in Storage", u"\\Speicherkarte2"},
       {},
       {u"\\Speicherkarte2", u"\\iPAQ File Store", u"\\Built-in Storage", u"\\Flash Disk"}},
      {"a file of a card's name counts", {}, {u"\\CF Card"}, {u"\\CF Card"}},
      {"names found without regard to case", {u"\\storage card 2"}, {}, {u"\\Storage Card 2"}},
      {"names that are not on the list", {u"\\Storage Card 5", u"\\SDCard"}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Entries of an earlier row would be counted too and shift the numbers.
    ClearDeviceRoot();
    for (const char16_t* folder : c.folders) MakeFolder(folder);
    for (const char16_t* file : c.files) MakeFile(file);
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(GetStorageFolder(static_cast<int>(i + 1)), c.expected[i].c_str()) << "n = " << i + 1;
    }
    // One past the last expected answer must be empty; for the row with nothing present this is n
    // = 1.
    EXPECT_EQ(GetStorageFolder(static_cast<int>(c.expected.size() + 1)), u"");
    EXPECT_EQ(GetStorageFolder(0), u"");
    EXPECT_EQ(GetStorageFolder(-1), u"");
  }
}

// Asserts first that the folder is missing, so that the later check proves the call created it.
TEST_F(FoldersTest, DocumentsFolderIsCreatedWhenMissing) {
  ASSERT_FALSE(HostFolderExists(u"\\My Documents"));
  EXPECT_EQ(GetMyDocumentsFolder(), u"\\My Documents");
  EXPECT_TRUE(HostFolderExists(u"\\My Documents"));
  // The second call must give the same answer now that the folder is there and kept.
  EXPECT_EQ(GetMyDocumentsFolder(), u"\\My Documents");
}

// Goes from nothing, to a file of that name, to a real folder within one test. This works without
// a reset because an empty answer is not kept.
TEST_F(FoldersTest, LanguagesFolderExistsOnlyAsAFolder) {
  EXPECT_EQ(GetLanguagesFolder(), u"");
  MakeFile(u"\\Program Files\\Plotmark\\Languages");
  EXPECT_EQ(GetLanguagesFolder(), u"");
  std::filesystem::remove(HostPath(u"\\Program Files\\Plotmark\\Languages"));
  MakeFolder(u"\\Program Files\\Plotmark\\Languages");
  EXPECT_EQ(GetLanguagesFolder(), u"\\Program Files\\Plotmark\\Languages");
}

// Three outcomes are told apart: the language's own folder, the program folder when there is no
// languages folder or no usable value, and an empty text when a language is named but cannot be
// used.
TEST_F(FoldersTest, LanguageFolderCases) {
  const CString userPref = ProgramSubKeyPath(kUserPrefSubKey);
  // 127 characters and the terminator take 256 bytes, one more than the buffer holds; 126
  // characters would take 254 and fit.
  const std::u16string tooLong(127, u'D');  // does not fit the 255-byte read
  struct Case {
    const char* what;
    bool languagesFolder;
    std::optional<std::u16string> language;  // UserPref "Language"
    std::vector<const char16_t*> languageFolders;
    const char16_t* expected;
  };
  // For the nested path both folders exist, so the empty answer comes from the check of the name
  // and not from a missing folder.
  const Case cases[] = {
      {"no languages folder", false, u"Deutsch", {}, kProgramFolder},
      {"no language value", true, std::nullopt, {}, kProgramFolder},
      {"empty language value", true, u"", {u"Deutsch"}, kProgramFolder},
      {"language folder present", true, u"Deutsch", {u"Deutsch"}, u"\\Program Files\\Plotmark\\Languages\\Deutsch"},
      {"language folder missing", true, u"Deutsch", {u"Francais"}, u""},
      {"language text too long reads as none", true, tooLong, {}, kProgramFolder},
      {"a nested path instead of a name", true, u"Deutsch\\Bayern", {u"Deutsch", u"Deutsch\\Bayern"}, u""},
      {"a path instead of a name", true, u"..\\..\\..\\Windows", {}, u""},
      {"a wildcard instead of a name", true, u"D*", {u"Deutsch"}, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearDeviceRoot();
    platform::RegClearAll();
    // Clears the kept folders as well; emptying the disk and the registry alone would leave the
    // previous row's answer in place.
    ResetApplicationFolders();
    // Gives the row "..\..\..\Windows" a real target: three steps up from the languages folder is
    // the root. The refusal therefore cannot be put down to a missing folder.
    MakeFolder(u"\\Windows");
    if (c.languagesFolder) MakeFolder(u"\\Program Files\\Plotmark\\Languages");
    for (const char16_t* name : c.languageFolders) {
      MakeFolder(u"\\Program Files\\Plotmark\\Languages\\" + std::u16string(name));
    }
    if (c.language) WriteText(userPref, kLanguageValue, c.language->c_str());
    EXPECT_EQ(GetLanguageFolder(), c.expected);
  }
}

// Both language folders exist, so only the keeping explains why the second answer does not follow
// the changed value.
TEST_F(FoldersTest, LanguageFolderIsKeptOnceFound) {
  MakeFolder(u"\\Program Files\\Plotmark\\Languages\\Deutsch");
  MakeFolder(u"\\Program Files\\Plotmark\\Languages\\Francais");
  const CString userPref = ProgramSubKeyPath(kUserPrefSubKey);
  WriteText(userPref, kLanguageValue, u"Deutsch");
  EXPECT_EQ(GetLanguageFolder(), u"\\Program Files\\Plotmark\\Languages\\Deutsch");
  WriteText(userPref, kLanguageValue, u"Francais");
  EXPECT_EQ(GetLanguageFolder(), u"\\Program Files\\Plotmark\\Languages\\Deutsch");
}

// The counterpart of the test above: with no language value the program folder is returned, and a
// value written later must still be picked up.
TEST_F(FoldersTest, LanguageFolderFallbackIsNotKept) {
  MakeFolder(u"\\Program Files\\Plotmark\\Languages\\Deutsch");
  EXPECT_EQ(GetLanguageFolder(), kProgramFolder);
  WriteText(ProgramSubKeyPath(kUserPrefSubKey), kLanguageValue, u"Deutsch");
  EXPECT_EQ(GetLanguageFolder(), u"\\Program Files\\Plotmark\\Languages\\Deutsch");
}

// A program file written at start-up when missing (the help file, the
// guidance texts): a failed write is said naming the file, and tried again
// at the next start; one already there is left as it is.
TEST_F(FoldersTest, AProgramFileThatCannotBeWrittenIsSaidByName) {
  std::vector<std::string> said;
  // Restores the previous error reporter at the end of the scope, so the lambda below does not
  // outlive the vector it refers to.
  HookScope hooks{PM_EXCHANGED_HOOK(FileErrorReporter, SetFileErrorReporter)};
  SetFileErrorReporter([&](const CString& text, const CString&) { said.push_back(platform::ToUtf8(text.view())); });
  const CString path = u"\\Program Files\\Plotmark\\help.txt";
  // Fails the write at two different stages; both must give one report and leave no file behind.
  for (platform::faults::Kind kind : {platform::faults::Kind::kCreate, platform::faults::Kind::kSync}) {
    said.clear();
    platform::faults::Arm(kind, 1);
    EXPECT_FALSE(InstallMissingFile(path, "help"));
    // Ends the fault before the checks, so that it cannot disturb the file calls that follow.
    platform::faults::Disarm();
    ASSERT_EQ(said.size(), 1u) << platform::faults::KindName(kind);
    EXPECT_NE(said[0].find("\\Program Files\\Plotmark\\help.txt"), std::string::npos) << said[0];
    // No partial file may remain, because the next attempt would take it for an installed one and
    // leave it.
    EXPECT_EQ(GetFileAttributesW(path.GetString()), INVALID_FILE_ATTRIBUTES);
  }
  said.clear();
  EXPECT_TRUE(InstallMissingFile(path, "help"));
  // Succeeds without writing: the content read back below is still "help" and not "other".
  EXPECT_TRUE(InstallMissingFile(path, "other"));
  std::string kept;
  ASSERT_TRUE(platform::ReadWholeFile(path, kept));
  EXPECT_EQ(kept, "help");
  EXPECT_TRUE(said.empty());
}

}  // namespace
