/*
 * Exercises the settings store against the test environment's registry, hive file and device
 * folders. A typical test changes the record from GetAppSettings or plants raw values through the
 * platform calls, runs a load or save, and then checks the other side. StoredNumber and StoredType
 * read the registry without the store's own readers, and HoldsSecret searches the bytes of the
 * written files. Where a value has to come from storage and not from memory, the record is dropped
 * with DeleteAppSettings before the load, or Restart is used. Failures that the store reports are
 * collected in reports_ as pairs of message and path.
 */
#include "foundation/settings/settings_store.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <string>

#include "foundation/records/units.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/settings_store_test_env.h"
#include "platform/secrets.h"

namespace {

// Full key paths, as the store's single-value readers and writers expect them; StoredNumber takes
// the bare sub key instead and builds the path itself.
const CString kGps = ProgramSubKeyPath(kGpsSubKey);
const CString kSync = ProgramSubKeyPath(kSyncSubKey);

// Reads through the platform call, so an error in the store's own reader cannot hide one in its
// writer. A missing value comes back as the 0xDEADBEEF start value, which is how a test proves
// that something was not stored; 0 would look like a stored false.
DWORD StoredNumber(const char16_t* subKey, const char16_t* name) {
  DWORD value = 0xDEADBEEF;
  platform::RegReadDword(SettingsRootKey(), ProgramSubKeyPath(subKey), name, value);
  return value;
}

// Gives REG_NONE both when the key cannot be opened and when the value is missing. For the
// passwords the type tells the sealed form, REG_BINARY, from a clear REG_SZ text.
DWORD StoredType(const CString& key, const char16_t* name) {
  HKEY h;
  DWORD type = REG_NONE;
  if (RegOpenKeyExW(SettingsRootKey(), key, 0, KEY_READ, &h) != ERROR_SUCCESS) return REG_NONE;
  RegQueryValueExW(h, name, nullptr, &type, nullptr, nullptr);
  RegCloseKey(h);
  return type;
}

// True when the file holds the secret in any form in which a clear text could
// end up there: 8-bit, UTF-16, or as the hex list of either.
bool HoldsSecret(const std::string& file, const std::string& secret) {
  // For a secret starting with "Kn" the forms start with the bytes themselves, then 4b 00 6e 00,
  // then the texts "4b,6e" and "4b,00,6e,00". The hex digits are lower case, as in the hive, and
  // the search is case-sensitive. The zero high byte is right for ASCII only, so test secrets must
  // stay within ASCII.
  std::string wide, hex8, hex16;
  char buf[8];
  for (size_t i = 0; i < secret.size(); ++i) {
    wide += secret[i];
    wide += '\0';
    // The cast keeps a negative char from being widened with its sign, which would print eight
    // digits instead of two. The longest piece, such as ",4b,00", needs seven bytes with its
    // terminator and fits buf.
    std::snprintf(buf, sizeof buf, "%s%02x", i ? "," : "", static_cast<unsigned char>(secret[i]));
    hex8 += buf;
    std::snprintf(buf, sizeof buf, "%s%02x,00", i ? "," : "", static_cast<unsigned char>(secret[i]));
    hex16 += buf;
  }
  for (const std::string& form : {secret, wide, hex8, hex16})
    if (file.find(form) != std::string::npos) return true;
  return false;
}

// The encoding cuts toward zero and does not round: 2.0005 becomes 2000.5 and is stored as 2000,
// and -0.0015 becomes -1.5 and is stored as -1, not -2. 1e12 is far beyond 32 bits and is held at
// INT32_MAX, read back as 2147483.647. NaN has no number to keep and is stored as 0.
TEST_F(StoreTest, DoublesKeepThreeDecimalsAndOutOfRangeValuesAreClamped) {
  struct Case {
    double value;
    LONG stored;
    double readBack;
  } cases[] = {
      {12.3456, 12345, 12.345}, {2.0005, 2000, 2.0},          {-0.0015, -1, -0.001},
      {50.0, 50000, 50.0},      {1e12, INT32_MAX, 2147483.647}, {-1e12, INT32_MIN, -2147483.648},
      {NAN, 0, 0.0},            {INFINITY, INT32_MAX, 2147483.647},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeSettingDouble(c.value), c.stored) << c.value;
    RegWriteDouble(kGps, u"SimSpeed", c.value, false);
    // No case reads back as -1, so a reader that left its out value untouched would be noticed.
    double back = -1;
    ASSERT_TRUE(RegReadDouble(kGps, u"SimSpeed", back));
    EXPECT_DOUBLE_EQ(back, c.readBack) << c.value;
  }
  // The same loss through a whole save and load: 12.3456 in memory is stored as 12345 and returns
  // as 12.345. The record is dropped before the load so that the result cannot be a leftover.
  GetAppSettings()->m_display.m_GridSize = 12.3456;
  SaveAppSettings();
  EXPECT_EQ(StoredNumber(kDisplaySubKey, u"GridSize"), 12345u);
  DeleteAppSettings();
  CSettingsStore::Load();
  EXPECT_DOUBLE_EQ(GetAppSettings()->m_display.m_GridSize, 12.345);
}

TEST_F(StoreTest, MissingKeysAreCreatedEmptyAndLeaveTheDefaults) {
  // Built before the first load, while the registry holds no values, because the defaults
  // themselves read the registry.
  const CAppSettings defaults;
  CSettingsStore::Load();
  HKEY h;
  ASSERT_EQ(RegOpenKeyExW(SettingsRootKey(), ProgramSubKeyPath(kDisplaySubKey), 0, KEY_READ, &h), ERROR_SUCCESS);
  RegCloseKey(h);
  // The display key was just opened, yet the snapshot is empty, so empty keys do not show in it;
  // the check proves that the load created keys but wrote no values.
  EXPECT_TRUE(platform::RegSnapshot().empty());
  CSettingsStore::Load();  // finds the empty keys
  for (const SettingDescriptor& d : GetSettingDescriptors())
    EXPECT_TRUE(SameField(d, defaults, *GetAppSettings())) << SettingName(d);
}

// Values are planted through the platform calls, so only the reading side is tested. Each longer
// text replaces the one before it under the same name.
TEST_F(StoreTest, ReadersTakeLongTextsWholeAndTreatValuesOfAnotherTypeAsMissing) {
  CString out;
  for (int length : {126, 127, 1000}) {
    platform::RegWriteString(SettingsRootKey(), kGps, u"WinSockIP", CString(u'a', length));
    EXPECT_TRUE(RegReadString(kGps, u"WinSockIP", out));
    EXPECT_EQ(out.GetLength(), length);
  }
  // A long data folder survives the next start.
  CString folder = u"\\Storage Card";
  while (folder.GetLength() < 200) folder += u"\\Farm records 2024";
  // The loop stops at 211 characters: 13 for the card folder and eleven times 18 for the part
  // added to it.
  GetAppSettings()->m_userPrefs.m_FileDir = folder;
  ASSERT_TRUE(CSettingsStore::Save(false));
  DeleteAppSettings();
  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_userPrefs.m_FileDir, folder);

  // A text where a number belongs (and the other way round) is not read as one.
  platform::RegWriteString(SettingsRootKey(), kGps, u"Baud", u"1");
  // Starts at 7 so that the check below sees the reader set the out value to 0 when it returns
  // false.
  DWORD number = 7;
  EXPECT_FALSE(RegReadNumber(kGps, u"Baud", number));
  EXPECT_EQ(number, 0u);
  platform::RegWriteDword(SettingsRootKey(), kGps, u"WinSockIP", 0x41);
  EXPECT_FALSE(RegReadString(kGps, u"WinSockIP", out));
  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 4800);
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_WinSockIP, u"127.0.1.1");
}

// A load translates the old codes 15, 16 and 17 to the ids of square metre, foot and mile, and
// must leave a value that already is a unit id alone. Otherwise each load after a save would
// translate again and change the user's unit.
TEST_F(StoreTest, UnitCodesOfAnOlderInstallationBecomeUnitIds) {
  const CString prefs = ProgramSubKeyPath(kUserPrefSubKey);
  platform::RegWriteDword(SettingsRootKey(), prefs, u"AreaUnits", 15);
  platform::RegWriteDword(SettingsRootKey(), prefs, u"LengthUnits", 16);
  platform::RegWriteDword(SettingsRootKey(), prefs, u"CutoffLengthUnits", 17);
  CSettingsStore::Load();
  const CUserPrefs& p = GetAppSettings()->m_userPrefs;
  EXPECT_EQ(p.m_AreaUnits, static_cast<int>(unit_ids::kSquareMeter));
  EXPECT_EQ(p.m_LengthUnits, static_cast<int>(unit_ids::kFoot));
  EXPECT_EQ(p.m_CutoffLengthUnits, static_cast<int>(unit_ids::kMile));
  // The translated id must also be one that the unit lookup can name.
  EXPECT_FALSE(GetAreaUnitName().IsEmpty());
  // Unit ids stored by this program stay as they are.
  platform::RegWriteDword(SettingsRootKey(), prefs, u"AreaUnits", unit_ids::kSquareFoot);
  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_userPrefs.m_AreaUnits, static_cast<int>(unit_ids::kSquareFoot));
}

TEST_F(StoreTest, BoomOffsetsTextsGivePairs) {
  // Builds "1,2,...,count", so that pair number k holds 2k-1 and 2k and a wrong pairing shows in
  // the values.
  auto numbers = [](int count) {
    CString text;
    for (int i = 1; i <= count; ++i) text.AppendFormat(i == 1 ? u"%d" : u",%d", i);
    return text;
  };
  // An odd number at the end has no partner and is dropped: "1,2,3" gives the one pair 1,2. Forty
  // numbers would make twenty pairs, but fifteen are kept, the last being 29,30.
  struct Case {
    CString text;
    int count;
    int lastFirst, lastSecond;
  } cases[] = {
      {u"1,2,3", 1, 1, 2},
      {u"", 0, 0, 0},
      {numbers(40), 15, 29, 30},
      {u"5,x,-7,8", 2, -7, 8},  // a field that does not read gives 0
  };
  // The record is not dropped between the cases, so the empty text also proves that a load clears
  // the pair left by the case before it.
  for (const Case& c : cases) {
    platform::RegWriteString(SettingsRootKey(), ProgramSubKeyPath(kAdvancedVraSubKey), u"BoomOffsets", c.text);
    CSettingsStore::Load();
    const CBoomOffsets& boom = GetAppSettings()->m_advancedVra.m_BoomOffsets;
    EXPECT_EQ(boom.m_count, c.count) << c.text;
    // With no pairs the index below would be -1.
    if (c.count) {
      EXPECT_EQ(boom.m_pairs[c.count - 1][0], c.lastFirst) << c.text;
      EXPECT_EQ(boom.m_pairs[c.count - 1][1], c.lastSecond) << c.text;
    }
  }
  // Relies on "5,x,-7,8" being the last case: its first pair is 5 and 0.
  EXPECT_EQ(GetAppSettings()->m_advancedVra.m_BoomOffsets.m_pairs[0][1], 0);  // "x"
}

// For these fields a save stores what the accessor answers, not the raw member. A look-ahead
// distance of 0.0 is answered with the built-in 50.0 and so stored as 50000, and the lightbar's
// OnMap setting is stored as 0 while the lightbar is off.
TEST_F(StoreTest, AccessorBackedSettingsAreStoredAsTheAccessorsAnswer) {
  CAppSettings& s = *GetAppSettings();
  s.m_logging.m_AttrBeforeLog = true;      // Mapping with Attributes is off
  s.m_guidance.m_LookAheadDist = 0.0;      // imperial built-in 50.0
  s.m_logging.m_FieldTemplate = true;      // always stored false
  s.m_guidance.m_OnScreenLightbar = false;  // OnMap only with the lightbar
  SaveAppSettings();
  EXPECT_EQ(StoredNumber(kLogSubKey, u"AttrBeforeLog"), 0u);
  EXPECT_EQ(StoredNumber(kGuidanceSubKey, u"LookAheadDist"), 50000u);
  EXPECT_EQ(StoredNumber(kLogSubKey, u"FieldTemplate"), 0u);
  EXPECT_EQ(StoredNumber(kGuidanceSubKey, u"OnScreenLightbarOnMap"), 0u);
  EXPECT_EQ(StoredNumber(kUserPrefSubKey, u"HasConfig"), 0xDEADBEEFu);  // never stored
  // This is -1 widened to 32 bits with its sign.
  EXPECT_EQ(StoredNumber(kAdvancedVraSubKey, u"VraDbfCol0"), 0xFFFFFFFFu);
  // The member was left true by the first save, which stored 0 only because the module was off.
  // Turning the module on is enough for the next save to store 1.
  SetAttributeMappingModuleOn(true);
  SaveAppSettings();
  EXPECT_EQ(StoredNumber(kLogSubKey, u"AttrBeforeLog"), 1u);
}

TEST_F(StoreTest, EveryValueComesBackAfterARestart) {
  OpenSettingsRegistry();
  // With the modules off, the accessors would answer something other than the changed members and
  // the comparison after the restart would fail.
  SetAttributeMappingModuleOn(true);  // so that the accessor-backed fields store themselves
  SetMappingModuleOn(true);
  ChangeEveryStoredField(*GetAppSettings());
  GetAppSettings()->m_sync.SetPassword(u"org-maintenance-pw");
  GetAppSettings()->m_sync.SetSsoPassword(u"sso \"pass\" word");
  // A copy, taken after the last change, since the restart replaces the live record.
  CAppSettings expected = *GetAppSettings();
  expected.m_logging.m_FieldTemplate = false;
  ASSERT_TRUE(CSettingsStore::Save(false));

  Restart();
  EXPECT_TRUE(reports_.empty());
  const CAppSettings defaults;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    // A field that is not written must come back as its default; expecting the changed value there
    // would demand something the store does not keep.
    const CAppSettings& want = d.IsWritten() ? expected : defaults;
    EXPECT_TRUE(SameField(d, want, *GetAppSettings())) << SettingName(d);
  }
  EXPECT_EQ(StoredType(kSync, u"Password"), REG_BINARY);
}

// A GPS connection given for the run only: each save stores the connection it
// replaced and each load keeps the run's, until the user sets another one, in
// the settings or through the store; that one is then kept and stored.
TEST_F(StoreTest, ARunOnlyGpsConnectionIsNeverStoredUnlessTheUserReplacesIt) {
  enum class Change { kNone, kInTheSettings, kInTheStore };
  // Both connections use port 9000, so only the host and the TCP port tell them apart.
  const GpsConnection stored{9000, u"192.0.2.7", 4001}, given{9000, u"127.0.0.1", 5001};
  // The user's new TCP port, beside the host the settings or the store hold.
  const GpsConnection chosenInSettings{9000, u"127.0.0.1", 6001}, chosenInStore{9000, u"192.0.2.7", 6001};
  struct Case {
    const char* name;
    Change change;
    GpsConnection storedAfter, runAfter;
  } cases[] = {
      {"untouched", Change::kNone, stored, given},
      {"set in the settings", Change::kInTheSettings, chosenInSettings, chosenInSettings},
      {"set through the store", Change::kInTheStore, chosenInStore, chosenInStore},
  };
  const auto connection = [](const CCommSettings& gps) {
    return GpsConnection{gps.m_Port, gps.m_WinSockIP, gps.m_WinSockPort};
  };
  MakeFolder(u"\\Data");
  SetDataFolder(u"\\Data");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rounds share one registry. Each starts again and then saves the stored connection over
    // whatever the round before left there.
    Restart();
    CCommSettings& gps = GetAppSettings()->m_gpsPort;
    gps.m_Port = stored.port;
    gps.SetWinSockIP(stored.host);
    gps.m_WinSockPort = stored.tcpPort;
    ASSERT_TRUE(CSettingsStore::Save(false));
    BeginRunOnlyGpsConnection(given);
    EXPECT_TRUE(connection(GetAppSettings()->m_gpsPort) == given);
    if (c.change == Change::kInTheSettings) GetAppSettings()->m_gpsPort.m_WinSockPort = 6001;
    // Goes to the registry alone; the settings still hold the run's connection until the load
    // below picks up the new port.
    if (c.change == Change::kInTheStore) RegWriteNumber(kGps, u"WinSockPort", 6001, false);
    // A load in the middle of the run (a settings line of a batch file).
    if (c.change != Change::kInTheSettings) CSettingsStore::Load();
    ASSERT_TRUE(CSettingsStore::Save(true));
    // The save must not leave the stored connection behind in the live settings; in the untouched
    // case the run still uses TCP port 5001 while the registry holds 4001.
    EXPECT_TRUE(connection(GetAppSettings()->m_gpsPort) == c.runAfter) << GetAppSettings()->m_gpsPort.m_WinSockPort;
    EXPECT_EQ(StoredNumber(kGpsSubKey, u"WinSockPort"), static_cast<DWORD>(c.storedAfter.tcpPort));
    // The export file holds the same connection as the registry.
    const std::string exported = testing_env::ReadDeviceFile(u"\\Data\\Registry.pmb");
    EXPECT_NE(exported.find("\"GPS\" \"WinSockPort\" " + std::to_string(c.storedAfter.tcpPort) + " NUMBER"),
              std::string::npos)
        << exported;
    // The next start (after a kill as well) takes the stored connection.
    EndRunOnlyGpsConnection();
    // The run's connection has to be ended before this, because a load that finds the stored
    // connection keeps the run's for as long as that one is in force.
    Restart();
    EXPECT_TRUE(connection(GetAppSettings()->m_gpsPort) == c.storedAfter);
  }
}

TEST_F(StoreTest, PasswordsAreNeverInTheHiveOrTheExportFile) {
  OpenSettingsRegistry();
  MakeFolder(u"\\Data");
  SetDataFolder(u"\\Data");
  // Both passwords get the same text, so one search of each file covers both.
  const std::string secret = "Kn0wn-Passw0rd!";
  GetAppSettings()->m_sync.SetPassword(CString(secret.c_str()));
  GetAppSettings()->m_sync.SetSsoPassword(CString(secret.c_str()));
  // The argument is false, but the set data folder alone makes the save write the export file.
  ASSERT_TRUE(CSettingsStore::Save(false));
  const std::string hive = testing_env::ReadDeviceFile(platform::kDefaultHivePath);
  const std::string exported = testing_env::ReadDeviceFile(u"\\Data\\Registry.pmb");
  // These two make sure that the files were written and hold the sync settings; the searches below
  // would also pass on empty files.
  ASSERT_NE(hive.find("\"SSOPassword\"=hex:"), std::string::npos);
  ASSERT_NE(exported.find("\"Sync\" \"DeviceSN\""), std::string::npos);
  EXPECT_FALSE(HoldsSecret(hive, secret));
  EXPECT_FALSE(HoldsSecret(exported, secret));
  // Even the names must be absent; this one search also covers "SSOPassword".
  EXPECT_EQ(exported.find("Password"), std::string::npos);
  // The check itself finds a clear text where there is one.
  EXPECT_TRUE(HoldsSecret("\"x\"=hex:4b,00,6e,00,30,00,77,00,6e,00,2d,00,50,00,61,00,73,00,73,00,77,00,30,00,72,00,64,00,21,00", secret));
}

TEST_F(StoreTest, AClearPasswordOfAnOlderInstallationIsSealedAtOnce) {
  OpenSettingsRegistry();
  platform::RegWriteString(SettingsRootKey(), kSync, u"SSOPassword", u"legacy-secret");
  // The platform call bypasses the store's writers, so the hive is flushed here to get the clear
  // text onto the disk.
  ASSERT_EQ(RegFlushKey(SettingsRootKey()), ERROR_SUCCESS);
  // Proves the starting state. Without it, the check that the secret is gone could pass because it
  // never was there.
  ASSERT_TRUE(HoldsSecret(testing_env::ReadDeviceFile(platform::kDefaultHivePath), "legacy-secret"));

  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_sync.m_SSOPassword, u"legacy-secret");
  EXPECT_EQ(StoredType(kSync, u"SSOPassword"), REG_BINARY);
  // No save was called, so the load itself must have rewritten the hive.
  EXPECT_FALSE(HoldsSecret(testing_env::ReadDeviceFile(platform::kDefaultHivePath), "legacy-secret"));
  Restart();
  EXPECT_EQ(GetAppSettings()->m_sync.m_SSOPassword, u"legacy-secret");
}

TEST_F(StoreTest, APasswordThatCannotBeSealedOrOpenedIsNotKept) {
  OpenSettingsRegistry();
  GetAppSettings()->m_sync.SetPassword(u"first");
  SaveAppSettings();
  // Changed sealed data reads as missing.
  std::vector<BYTE> data(512);
  HKEY h;
  ASSERT_EQ(RegOpenKeyExW(SettingsRootKey(), kSync, 0, KEY_ALL_ACCESS, &h), ERROR_SUCCESS);
  // On input the size is the room in the buffer; the query replaces it with the length of the
  // sealed data, which the next lines rely on.
  DWORD size = 512, type;
  RegQueryValueExW(h, u"Password", nullptr, &type, data.data(), &size);
  // A single changed bit must make the sealed value refuse to open, rather than yield a slightly
  // different password.
  data[size - 1] ^= 1;
  RegSetValueExW(h, u"Password", 0, REG_BINARY, data.data(), size);
  RegCloseKey(h);
  DeleteAppSettings();
  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_sync.m_Password, u"");

  // A key file open to others: the clear value of an older installation is
  // removed rather than kept, and the failure is reported.
  ::chmod(platform::DeviceToHostPath(platform::kDefaultProtectionKeyPath).c_str(), 0644);
  platform::RegWriteString(SettingsRootKey(), kSync, u"SSOPassword", u"legacy-secret");
  // The clear text is read, but it cannot be sealed with the refused key file. The user keeps the
  // password for this run, and the registry and the hive lose it.
  CSettingsStore::Load();
  EXPECT_EQ(GetAppSettings()->m_sync.m_SSOPassword, u"legacy-secret");  // in memory only
  EXPECT_EQ(StoredType(kSync, u"SSOPassword"), REG_NONE);
  EXPECT_FALSE(HoldsSecret(testing_env::ReadDeviceFile(platform::kDefaultHivePath), "legacy-secret"));
  ASSERT_FALSE(reports_.empty());
  // The report has to name the value concerned but must not quote the password.
  EXPECT_NE(reports_.back().first.Find(u"SSOPassword"), -1);
  EXPECT_EQ(reports_.back().first.Find(u"legacy-secret"), -1);
}

TEST_F(StoreTest, AnExportThatCannotBeWrittenStillSavesTheRegistry) {
  OpenSettingsRegistry();
  SetDataFolder(u"\\No Card\\PMReg");
  GetAppSettings()->m_gpsPort.m_Baud = 38400;
  // False stands for the export alone here; the next check finds the new baud rate in the
  // registry.
  EXPECT_FALSE(CSettingsStore::Save(false));
  EXPECT_EQ(StoredNumber(kGpsSubKey, u"Baud"), 38400u);
  ASSERT_EQ(reports_.size(), 1u);
  // 3 is the Windows code for a path that was not found: the folder on the card does not exist.
  EXPECT_EQ(reports_[0].first, u"Unable to create PMB file\nError Code: 3");
  EXPECT_EQ(reports_[0].second, u"\\No Card\\PMReg\\Registry.pmb");
  Restart();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 38400);

  // Without a data folder a save writes no export file.
  SetDataFolder(u".");
  // Cleared so that the failure reported above does not count against the save without a data
  // folder.
  reports_.clear();
  EXPECT_TRUE(CSettingsStore::Save(false));
  EXPECT_FALSE(std::filesystem::exists(HostPath(u"\\Registry.pmb")));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(StoreTest, ADamagedHiveIsReportedAndTheDefaultsAreUsed) {
  // The text breaks off inside the Baud value, after four of the eight digits of a dword. The load
  // must not take the half-read 0 for a baud rate.
  testing_env::WriteDeviceFile(platform::kDefaultHivePath,
                               "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Velmora "
                               "Software, Inc.\\Velmora Plotmark\\GPS]\r\n\"Baud\"=dword:0000");
  Restart();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 4800);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].second, platform::kDefaultHivePath);
  // The next save makes a sound hive again.
  GetAppSettings()->m_gpsPort.m_Baud = 9600;
  SaveAppSettings();
  Restart();
  EXPECT_EQ(GetAppSettings()->m_gpsPort.m_Baud, 9600);
  // Still the one report from the first start: the second start read the newly written hive
  // without complaint.
  EXPECT_EQ(reports_.size(), 1u);
}

TEST_F(StoreTest, ARefusedKeyFileIsReportedOnceAndSavesSayTheyFailed) {
  OpenSettingsRegistry();
  GetAppSettings()->m_sync.SetPassword(u"first");
  GetAppSettings()->m_sync.SetSsoPassword(u"second");
  // Must succeed while the key file is still accepted, so that the restart finds two sealed
  // passwords it cannot open.
  ASSERT_TRUE(CSettingsStore::Save(false));
  ::chmod(platform::DeviceToHostPath(platform::kDefaultProtectionKeyPath).c_str(), 0644);
  reports_.clear();
  Restart();
  EXPECT_EQ(GetAppSettings()->m_sync.m_Password, u"");
  EXPECT_EQ(GetAppSettings()->m_sync.m_SSOPassword, u"");
  ASSERT_EQ(reports_.size(), 1u) << "one report for both passwords";
  // The report points to the key file, the common cause, and not to either password.
  EXPECT_EQ(reports_[0].second, platform::GetProtectionKeyPath());
  GetAppSettings()->m_sync.SetPassword(u"third");
  EXPECT_FALSE(CSettingsStore::Save(false)) << "a password that could not be sealed is not saved";
}

TEST_F(StoreTest, AHiveThatCannotBeWrittenMakesSavesFail) {
  MakeFolder(u"\\Windows\\Registry.reg");  // a folder where the hive should be
  Restart();
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_[0].second, platform::kDefaultHivePath);
  // The start has already reported the unreadable hive, so the save's own report is recognised by
  // the count going up.
  const size_t atStart = reports_.size();
  GetAppSettings()->m_gpsPort.m_Baud = 38400;
  EXPECT_FALSE(CSettingsStore::Save(false));
  ASSERT_GT(reports_.size(), atStart);
  EXPECT_NE(reports_.back().first.Find(u"Unable to save the registry"), -1) << reports_.back().first;
  EXPECT_EQ(reports_.back().second, platform::kDefaultHivePath);
  // Neither the start nor the failed save may remove or replace the folder standing in the hive's
  // place.
  EXPECT_TRUE(std::filesystem::is_directory(HostPath(platform::kDefaultHivePath)));
}

}  // namespace
