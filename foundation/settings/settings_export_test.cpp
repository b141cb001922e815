/*
 * Tests the export file from both sides: the text a save writes, and what applying such lines does
 * to the registry and the settings record. The round-trip tests save, wipe the registry, delete
 * the record, apply the file and compare the new record. The others feed lines straight to
 * CSettingsLineReader or apply small files written for the purpose.
 */
#include "foundation/settings/settings_export.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store_test_env.h"

namespace {

std::string ReadSourceFile(const char* name) {
  // The test data is found beside this source file and read as binary, so CR LF stays intact for
  // the byte comparison. A missing file gives an empty text, which the caller asserts against.
  std::ifstream in(std::filesystem::path(__FILE__).parent_path() / "testdata" / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExportTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    MakeFolder(u"\\Data");
    // With a data folder set, SaveAppSettings writes the export file along with the registry, so
    // the tests need no separate export call.
    SetDataFolder(u"\\Data");
  }
  static std::string Exported() { return testing_env::ReadDeviceFile(u"\\Data\\Registry.pmb"); }
  // Runs the lines through one reader and then ends the file, so a pending block is already loaded
  // when the caller looks at the record.
  static void Apply(std::initializer_list<const char*> lines) {
    CSettingsLineReader reader;
    for (const char* line : lines) reader.HandleLine(line);
    reader.Finish();
  }
};

TEST_F(ExportTest, TheDefaultsExportByteForByte) {
  const std::string golden = ReadSourceFile("Registry.pmb");
  ASSERT_FALSE(golden.empty());
  SaveAppSettings();
  EXPECT_EQ(Exported(), golden);
  EXPECT_TRUE(reports_.empty());
  // An export is written the same way, with or without a data folder.
  SetDataFolder(u".");
  // Passes true to Save, which asks for the file outright instead of relying on a data folder.
  ExportAppSettings();
  EXPECT_EQ(testing_env::ReadDeviceFile(u"\\Registry.pmb"), golden);
}

TEST_F(ExportTest, AnExportRunOnAnotherDeviceGivesTheSameRecord) {
  SetAttributeMappingModuleOn(true);
  SetMappingModuleOn(true);
  ChangeEveryStoredField(*GetAppSettings());
  // SaveSetting seals and stores a password and returns before it reaches the export lines, so
  // this text must not turn up on the other device.
  GetAppSettings()->m_sync.SetPassword(u"not exported");
  // A copy, because the record itself is deleted further down.
  CAppSettings expected = *GetAppSettings();
  expected.m_logging.m_FieldTemplate = false;
  SaveAppSettings();
  const std::string exported = Exported();

  // Another device: nothing in its registry, a fresh record.
  ClearDeviceRoot();
  platform::RegClearAll();
  // With the registry cleared and the record deleted, the exported values can only come back
  // through the file.
  DeleteAppSettings();
  testing_env::WriteDeviceFile(u"\\Card\\Registry.pmb", exported);
  ASSERT_TRUE(ApplySettingsFile(u"\\Card\\Registry.pmb"));

  const CAppSettings defaults;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    // A setting without an export line is not carried by the file, so it must show its default,
    // not the changed value.
    const CAppSettings& want = d.HasExportLine() ? expected : defaults;
    EXPECT_TRUE(SameField(d, want, *GetAppSettings())) << SettingName(d);
  }
  EXPECT_EQ(GetAppSettings()->m_sync.m_Password, u"");
}

TEST_F(ExportTest, TextsAreQuotedSoThatTheyReadBackWhole) {
  CAppSettings& s = *GetAppSettings();
  s.m_userPrefs.SetCustName(u"6\" pipe \"x\"");
  // A text that is a single quote is exported as four: the opening one, the doubled one and the
  // closing one.
  s.m_gpsPort.SetWinSockIP(u"\"");
  // The text holds a line end and a complete settings line. CR and LF each become a blank, which
  // gives the two blanks after the a in the expected line, and Baud must still be 4800 after the
  // import.
  s.m_userPrefs.SetFileDir(u"a\r\nCMD_SETTING \"GPS\" \"Baud\" 1 NUMBER");
  s.m_advancedVra.m_VraDbfCol[0] = -1;
  SaveAppSettings();
  const std::string text = Exported();
  EXPECT_NE(text.find("CMD_SETTING \"UserPref\" \"CustName\" \"6\"\" pipe \"\"x\"\"\" STRING\r\n"), std::string::npos);
  EXPECT_NE(text.find("CMD_SETTING \"GPS\" \"WinSockIP\" \"\"\"\" STRING\r\n"), std::string::npos);
  // A line break inside a text cannot start a line of its own.
  EXPECT_NE(text.find("\"FileDir\" \"a  CMD_SETTING \"\"GPS\"\" \"\"Baud\"\" 1 NUMBER\" STRING\r\n"), std::string::npos);
  EXPECT_NE(text.find("CMD_SETTING \"AdvVRA\" \"VraDbfCol0\" -1 NUMBER\r\n"), std::string::npos);

  platform::RegClearAll();
  DeleteAppSettings();
  ASSERT_TRUE(ApplySettingsFile(u"\\Data\\Registry.pmb"));
  EXPECT_EQ(GetAppSettings()->m_userPrefs.m_CustName, u"6\" pipe \"x\"");
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_WinSockIP, u"\"");
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 4800);
  EXPECT_EQ(GetAppSettings()->m_advancedVra.m_VraDbfCol[0], -1);
}

TEST_F(ExportTest, SettingsLinesAreAppliedAsTheirKindSays) {
  const CString program(kProgramKey);
  // For REG_DWORD rows text is null and number is compared; for REG_SZ rows number is a filler and
  // is not looked at.
  struct Case {
    const char* line;
    CString key;
    const char16_t* name;
    DWORD type;
    DWORD number;
    const char16_t* text;
  } cases[] = {
      {"CMD_SETTING \"GPS\" \"Baud\" 9600.7 NUMBER", ProgramSubKeyPath(kGpsSubKey), u"Baud", REG_DWORD, 9600, nullptr},
      {"CMD_SETTING \"GPS\" \"OutBaud\" -12.9 NUMBER", ProgramSubKeyPath(kGpsSubKey), u"OutBaud", REG_DWORD,
       static_cast<DWORD>(-12), nullptr},
      {"CMD_SETTING \"GPS\" \"Port\" abc NUMBER", ProgramSubKeyPath(kGpsSubKey), u"Port", REG_DWORD, 0, nullptr},
      {"CMD_SETTING   \"Display\\Boundary\"  \"Color\" 255 NUMBER", ProgramSubKeyPath(kBoundaryDisplaySubKey),
       u"Color", REG_DWORD, 255, nullptr},
      {"CMD_SETTING \"Software\\Velmora Software, Inc.\\Velmora Plotmark\" \"Language\" \"Deutsch\" STRING", program,
       u"Language", REG_SZ, 0, u"Deutsch"},
      {"CMD_SETTING \"Software\\Velmora Software, Inc.\" \"Language\" \"English\" STRING", CString(kMakerKey),
       u"Language", REG_SZ, 0, u"English"},
      {"CMD_SETTING \"New\\Sub\" \"x y\" \"with blanks\" STRING", ProgramSubKeyPath(u"New\\Sub"), u"x y", REG_SZ, 0,
       u"with blanks"},
      // The program key in another case is a relative path like any other.
      {"CMD_SETTING \"software\\velmora software, inc.\" \"V\" 1 NUMBER",
       ProgramSubKeyPath(u"software\\velmora software, inc."), u"V", REG_DWORD, 1, nullptr},
  };
  for (const Case& c : cases) {
    platform::RegClearAll();
    Apply({c.line});
    auto values = platform::RegSnapshot();
    // Apply also loads the record, which creates missing keys as empty ones. Those must not appear
    // here: the snapshot has to hold the one value the line wrote.
    ASSERT_EQ(values.size(), 1u) << c.line;
    EXPECT_EQ(values[0].keyPath, u"HKEY_LOCAL_MACHINE\\" + c.key) << c.line;
    EXPECT_EQ(values[0].name, c.name) << c.line;
    ASSERT_EQ(values[0].type, c.type) << c.line;
    if (c.type == REG_DWORD) {
      DWORD v;
      std::memcpy(&v, values[0].data.data(), 4);
      EXPECT_EQ(v, c.number) << c.line;
    } else {
      // The store writes the terminating zero together with the text, so the raw bytes can be read
      // as a zero-ended string.
      EXPECT_EQ(CString(reinterpret_cast<const char16_t*>(values[0].data.data())), c.text) << c.line;
    }
  }
}

TEST_F(ExportTest, LinesThatLeaveTheProgramKeyOrLackFieldsWriteNothing) {
  // Keys with an empty, "." or ".." segment are refused by ResolveRelativeKey; GPS\\x, for
  // example, splits into GPS, an empty segment and x. The kind DWORD is neither STRING nor NUMBER,
  // and the line that stops after its value has four fields instead of five.
  const char* lines[] = {
      "CMD_SETTING \"..\" \"x\" 1 NUMBER",
      "CMD_SETTING \"..\\..\\Microsoft\" \"x\" 1 NUMBER",
      "CMD_SETTING \"GPS\\..\\..\\..\" \"x\" 1 NUMBER",
      "CMD_SETTING \".\" \"x\" \"y\" STRING",
      "CMD_SETTING \"GPS\\.\\x\" \"x\" 1 NUMBER",
      "CMD_SETTING \"\\GPS\" \"x\" 1 NUMBER",
      "CMD_SETTING \"GPS\\\" \"x\" 1 NUMBER",
      "CMD_SETTING \"GPS\\\\x\" \"x\" 1 NUMBER",
      "CMD_SETTING \"\" \"x\" 1 NUMBER",
      "CMD_SETTING \"GPS\" \"x\" 1 DWORD",
      "CMD_SETTING \"GPS\" \"x\" 1",
      "; CMD_SETTING \"GPS\" \"x\" 1 NUMBER",
      "CMD_SETTING \"GPS\" \"x\ny\" 1 NUMBER",
  };
  for (const char* line : lines) {
    platform::RegClearAll();
    Apply({line});
    for (const auto& v : platform::RegSnapshot()) ADD_FAILURE() << line << " wrote " << v.keyPath << " " << v.name;
  }
  // A full path of another key is a path below the program key, never that key.
  platform::RegClearAll();
  // Only the exact program key and maker key are taken as full paths. This one merely begins like
  // the maker key, so the whole text is placed below the program key.
  Apply({"CMD_SETTING \"Software\\Velmora Software, Inc.\\Other\" \"x\" 1 NUMBER"});
  HKEY h;
  EXPECT_NE(RegOpenKeyExW(SettingsRootKey(), u"Software\\Velmora Software, Inc.\\Other", 0, KEY_READ, &h), ERROR_SUCCESS);
  ASSERT_EQ(platform::RegSnapshot().size(), 1u);
  EXPECT_EQ(platform::RegSnapshot()[0].keyPath,
            u"HKEY_LOCAL_MACHINE\\" + ProgramSubKeyPath(u"Software\\Velmora Software, Inc.\\Other"));
}

TEST_F(ExportTest, ABlockOfSettingsIsLoadedBeforeTheNextCommand) {
  CSettingsLineReader reader;
  EXPECT_TRUE(reader.HandleLine("CMD_SETTING \"GPS\" \"Baud\" 19200 NUMBER"));
  EXPECT_TRUE(reader.HandleLine("; a comment does not end the block"));
  EXPECT_TRUE(reader.HandleLine(""));
  // The new value is in the registry by now, but the record keeps 4800 until the block ends.
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 4800);
  EXPECT_TRUE(reader.HasPendingSettings());
  // Another command loads the pending block before HandleLine answers false, so the caller would
  // run it with 19200 in the record.
  EXPECT_FALSE(reader.HandleLine("CMD_LOGSTART"));
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 19200);
  // The same reader can start a second block after a load; this one is ended by Finish instead of
  // a command.
  EXPECT_TRUE(reader.HandleLine("CMD_SETTING \"GPS\" \"Baud\" 38400 NUMBER"));
  reader.Finish();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 38400);
  EXPECT_FALSE(reader.HasPendingSettings());

  // Only batch files are run.
  testing_env::WriteDeviceFile(u"\\x.pmb", "CMD_SETTING \"GPS\" \"Baud\" 1 NUMBER\r\n");
  // The settings line in this file is well formed, but the first line does not start with PMB, so
  // the file is turned down before anything is applied. The Baud check below confirms it.
  EXPECT_FALSE(ApplySettingsFile(u"\\x.pmb"));
  EXPECT_FALSE(ApplySettingsFile(u"\\missing.pmb"));
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 38400);
}

// A copy of an export cut short (a card pulled while it was copied): the
// lines written whole before the cut are applied; the line the cut runs
// through (its value or its kind cut) sets nothing, not a shortened value.
TEST_F(ExportTest, ACutCopyAppliesTheWholeLinesOnly) {
  GetAppSettings()->m_gpsPort.m_Baud = 19200;
  GetAppSettings()->m_userPrefs.SetCustName(u"Bulk bags");
  SaveAppSettings();
  const std::string whole = Exported();
  const size_t baud = whole.find("\"Baud\" 19200 NUMBER\r\n");
  const size_t name = whole.find("\"CustName\" \"Bulk bags\" STRING\r\n");
  ASSERT_NE(baud, std::string::npos) << whole;
  ASSERT_NE(name, std::string::npos) << whole;
  // Sizes count from the opening quote of the value name. Baud + 10 keeps "Baud" 192, which lacks
  // the kind field, and baud + 16 keeps the kind as NUM, which matches no known kind. In the same
  // way name + 15 stops after "Bul and name + 26 after STR. Name + 29 keeps the whole line and
  // loses just its CR LF, so that line still counts.
  const struct {
    const char* where;
    size_t size;
    bool baudSet, nameSet;
  } cuts[] = {
      {"inside a number", baud + 10, false, false},
      {"inside a number's kind", baud + 16, false, false},
      {"inside a text", name + 15, baud < name, false},
      {"inside a text's kind", name + 26, baud < name, false},
      {"before a line's end", name + 29, baud < name, true},
  };
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.where);
    ClearDeviceRoot();
    platform::RegClearAll();
    DeleteAppSettings();
    testing_env::WriteDeviceFile(u"\\Card\\Registry.pmb", whole.substr(0, cut.size));
    ASSERT_TRUE(ApplySettingsFile(u"\\Card\\Registry.pmb"));
    // A Baud of 192 here would mean that the shortened number had been applied; a line that was
    // cut must leave the default 4800.
    EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, cut.baudSet ? 19200 : 4800);
    EXPECT_EQ(GetAppSettings()->m_userPrefs.m_CustName, cut.nameSet ? CString(u"Bulk bags") : CString());
  }
}

TEST_F(ExportTest, SettingsLinesReachTheHiveFile) {
  OpenSettingsRegistry();
  testing_env::WriteDeviceFile(u"\\Data\\Registry.pmb", "PMB1\r\nCMD_SETTING \"GPS\" \"Baud\" 19200 NUMBER\r\n");
  ASSERT_TRUE(ApplySettingsFile(u"\\Data\\Registry.pmb"));
  // The value has to survive Restart, which needs the flush made when Finish releases the reader's
  // batch.
  Restart();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 19200);
}

}  // namespace
