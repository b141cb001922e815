/*
 * Checks the table that describes the settings record: its order and counts, storage kinds,
 * lookup, save and load overrides, and whether sub-record copies carry each described field. The
 * tests either walk GetSettingDescriptors() or look up single rows with FindSettingDescriptor,
 * then reach the fields of a CAppSettings through the row. ChangeEveryField and SameField work as
 * a pair: the first moves fields away from their defaults, the second tells whether a copy took
 * the change along. Expected orders and counts are written out here as literals, so a change to
 * the table needs a matching change in these tests.
 */
#include "foundation/settings/settings_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/settings/settings_test_env.h"

namespace {

// Adds nothing to SettingsTest but the suite name; each test starts with the module switches reset
// and the settings record deleted.
class SettingsTableTest : public SettingsTest {};

// Subkey and value name joined by one blank, such as "Log MaxHDOP". The order tests compare
// against this exact form, so it is more than a label for failure messages.
std::string Name(const SettingDescriptor& d) {
  return platform::ToUtf8(d.subKey) + " " + platform::ToUtf8(d.valueName);
}

// Gives every field of one sub-record (or all, with no filter) a value that
// differs from its default.
void ChangeEveryField(CAppSettings& s, std::optional<SettingsRecord> only = std::nullopt) {
  // Mixed into the numeric changes so that rows get different values and a mix-up between two
  // fields can show.
  int n = 0;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    if (only && d.record != *only) continue;
    // Counted before use, so n is at least 1 and the first double grows by 1.5.
    ++n;
    switch (d.type) {
      case SettingType::kBool: d.Ref<bool>(s) = !d.Ref<bool>(s); break;
      case SettingType::kInt: d.Ref<int>(s) += 1000 + n; break;
      case SettingType::kDouble: d.Ref<double>(s) += 0.5 + n; break;
      // Assigned, not derived from the old value, so it is a change only while no character
      // setting defaults to E. SubRecordCopiesCarryEveryField reports a row where that fails.
      case SettingType::kChar: d.Ref<char16_t>(s) = u'E'; break;
      case SettingType::kText: d.Ref<CString>(s) += CString(u"changed"); break;
      // An exclusive or with a non-zero number changes the colour whatever its default is.
      case SettingType::kColour: d.Ref<COLORREF>(s) ^= 0x0102030u + static_cast<COLORREF>(n); break;
      // Also a plain assignment: the row must not have its own running number as its default.
      case SettingType::kShort: d.Ref<SHORT>(s) = static_cast<SHORT>(n); break;
      case SettingType::kBoomOffsets: {
        CBoomOffsets& boom = d.Ref<CBoomOffsets>(s);
        boom.m_count = 2;
        // Index 14 below lies well beyond the count of 2, so the change is not confined to the
        // first two pairs.
        boom.m_pairs[1][0] = -40;
        boom.m_pairs[14][1] = 40;
        break;
      }
    }
  }
}

// Reduces the table to its runs of equal subkeys and compares these with the export groups, while
// checking that the run-time rows form one block at the end.
TEST_F(SettingsTableTest, StoredSettingsComeInTheOrderOfSaving) {
  // The groups of the export file, each a run of one subkey.
  const std::vector<std::u16string> groups = {
      u"Display", u"Log",        u"GPS",       u"Log",  u"GPS",      u"Display\\Boundary", u"Display\\Path",
      u"Display\\Point", u"UserPref", u"SampleGrid", u"Holmtrack", u"Sync", u"Verdalux", u"AdvVRA",
  };
  std::vector<std::u16string> runs;
  int exportLines = 0;
  bool runTimeReached = false;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    if (d.storage == SettingStorage::kNotStored) {
      // Once set, the flag stays set, so a stored row after the first run-time row fails below.
      runTimeReached = true;
      continue;
    }
    EXPECT_FALSE(runTimeReached) << Name(d) << " comes after the run-time fields";
    // Only the last run is compared, so a subkey may come back later: Log, GPS, Log, GPS makes
    // four runs, not two.
    if (runs.empty() || runs.back() != d.subKey) runs.emplace_back(d.subKey);
    if (d.HasExportLine()) ++exportLines;
  }
  EXPECT_EQ(runs, groups);
  // Counts kStored rows only. Read-only and protected rows take part in the runs above but have no
  // export line. A new stored setting raises this number.
  EXPECT_EQ(exportLines, 189);

  auto descriptors = GetSettingDescriptors();
  ASSERT_GE(descriptors.size(), 2u);
  EXPECT_EQ(Name(descriptors[0]), "Display ShowGrid");
  EXPECT_EQ(Name(descriptors[1]), "Display GridSize");
  // The last stored row is fifth from the end because four run-time rows follow it, the four that
  // StorageKinds lists as kNotStored.
  EXPECT_EQ(Name(descriptors[descriptors.size() - 5]), "AdvVRA BoomOffsets");
}

// Pins the order of neighbouring rows, which the run check cannot see. A row put inside a stretch
// fails here; one put between stretches does not.
TEST_F(SettingsTableTest, RunsWithinGroupsFollowTheSavingOrder) {
  // A few stretches whose order the export file fixes.
  const std::vector<std::vector<std::string>> stretches = {
      {"Log BoundaryAuto", "Log SensorSetup", "Log VRASetup", "Log DefaultRTSensor", "Log VRAControl",
       "Log SwathSwitchEnabled", "Log BeepOnZoneChange", "Log DefaultLegend", "Log AutoLegendNumColors",
       "Log DisplayType", "Log AsAppliedOff", "Log ScrollStyle"},
      {"GPS WinSockPort", "Log MinGPSQuality", "Log RecordOnlyWithMaxHDOP", "Log MaxHDOP", "GPS OutputNMEA"},
      {"UserPref ExportType", "UserPref Modules", "UserPref WarnFlash"},
      {"Holmtrack OnScreenLightbar", "Holmtrack OnScreenLBLightOffset0", "Holmtrack OnScreenLBLightOffset1",
       "Holmtrack OnScreenLBLightOffset2", "Holmtrack OnScreenLBLightOffset3", "Holmtrack OnScreenLBLightOffset4",
       "Holmtrack OnScreenLBLightOffset5", "Holmtrack OnScreenLBLightOffset6", "Holmtrack OnScreenLightbarSwitched",
       "Holmtrack OnScreenLightbarOnMap", "Holmtrack SwathPatterns", "Holmtrack UseBeamrow"},
      {"AdvVRA VraNumChannels", "AdvVRA VraDbfCol0", "AdvVRA VraDefRate0", "AdvVRA VraDbfCol1",
       "AdvVRA VraDefRate1", "AdvVRA BoomType", "AdvVRA BoomOffsets"},
  };
  std::vector<std::string> names;
  for (const SettingDescriptor& d : GetSettingDescriptors()) names.push_back(Name(d));
  for (const auto& stretch : stretches) {
    // The stretch is located by its first name, then as many rows as it is long are compared. For
    // the GPS stretch that is the row of WinSockPort and the four after it.
    auto start = std::find(names.begin(), names.end(), stretch.front());
    ASSERT_NE(start, names.end()) << stretch.front();
    std::vector<std::string> found(start, std::min(start + static_cast<long>(stretch.size()), names.end()));
    EXPECT_EQ(found, stretch);
  }
}

// Guards against copied rows that still point at another row's field or repeat its name.
TEST_F(SettingsTableTest, EveryRowReachesItsOwnFieldInsideTheRecord) {
  CAppSettings settings;
  const char* begin = reinterpret_cast<const char*>(&settings);
  // One past the last byte of the record, so a field must start strictly below it.
  const char* end = begin + sizeof settings;
  std::set<const void*> seen;
  std::set<std::u16string> names;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    const char* field = static_cast<const char*>(d.field(settings));
    EXPECT_TRUE(field >= begin && field < end) << Name(d);
    // insert reports false when the address is already in the set, which means that two rows lead
    // to the same field.
    EXPECT_TRUE(seen.insert(field).second) << Name(d) << " shares its field";
    std::u16string key = std::u16string(d.subKey) + u"\\" + d.valueName;
    // Lookup ignores case, so names that differ only in case would be one name to it and must
    // count as duplicates here.
    for (char16_t& ch : key) ch = platform::ToLowerChar(ch);
    EXPECT_TRUE(names.insert(key).second) << Name(d) << " is described twice";
  }
}

// Checks the storage of chosen rows and that the three storage predicates follow from it.
// HasConfig, for example, is read but neither written nor exported.
TEST_F(SettingsTableTest, StorageKinds) {
  struct Case {
    const char16_t* subKey;
    const char16_t* name;
    SettingStorage storage;
    // Expected IsTextValue(), which depends on the type alone. That is why the passwords have true
    // here although protected rows get no export line.
    bool textLine;
  };
  const Case cases[] = {
      {u"GPS", u"Source", SettingStorage::kNotStored, false},
      {u"GPS", u"CheckNmeaChecksum", SettingStorage::kNotStored, false},
      {u"Log", u"CurrentSwathWidth", SettingStorage::kNotStored, false},
      {u"UserPref", u"ConfirmBoundaryClose", SettingStorage::kNotStored, false},
      {u"UserPref", u"HasConfig", SettingStorage::kReadOnly, false},
      {u"Sync", u"Password", SettingStorage::kProtected, true},
      {u"Sync", u"SSOPassword", SettingStorage::kProtected, true},
      {u"Sync", u"SSOUsername", SettingStorage::kStored, true},
      {u"GPS", u"Parity", SettingStorage::kStored, false},
      {u"AdvVRA", u"BoomOffsets", SettingStorage::kStored, true},
      {u"Log", u"FieldTemplate", SettingStorage::kStored, false},
  };
  for (const Case& c : cases) {
    const SettingDescriptor* d = FindSettingDescriptor(c.subKey, c.name);
    // Ends the test before the null pointer would be used in the checks below.
    ASSERT_NE(d, nullptr) << platform::ToUtf8(c.name);
    EXPECT_EQ(d->storage, c.storage) << Name(*d);
    EXPECT_EQ(d->IsTextValue(), c.textLine) << Name(*d);
    EXPECT_EQ(d->IsRead(), c.storage != SettingStorage::kNotStored) << Name(*d);
    EXPECT_EQ(d->IsWritten(), c.storage == SettingStorage::kStored || c.storage == SettingStorage::kProtected)
        << Name(*d);
    EXPECT_EQ(d->HasExportLine(), c.storage == SettingStorage::kStored) << Name(*d);
  }
}

// Width exists under three subkeys and DisplayType under two, so a lookup by value name alone
// would return the wrong row for some of these cases.
TEST_F(SettingsTableTest, LookupIgnoresCaseAndTellsSubRecordsApart) {
  struct Case {
    const char16_t* subKey;
    const char16_t* name;
    // The sub-record does not follow from the subkey: rows under Log belong to kRateLogging,
    // kGpsPort or kLogging.
    SettingsRecord record;
  };
  const Case cases[] = {
      {u"display\\boundary", u"WIDTH", SettingsRecord::kBoundaryDisplay},
      {u"Display\\Path", u"Width", SettingsRecord::kPathDisplay},
      {u"Display\\Point", u"Width", SettingsRecord::kPointDisplay},
      {u"Log", u"DisplayType", SettingsRecord::kRateLogging},
      {u"Display\\Boundary", u"DisplayType", SettingsRecord::kBoundaryDisplay},
      {u"Log", u"MinGPSQuality", SettingsRecord::kGpsPort},
      {u"Log", u"RecordingTime", SettingsRecord::kLogging},
      {u"holmtrack", u"onscreenlblightoffset3", SettingsRecord::kGuidance},
      {u"Verdalux", u"Npercent", SettingsRecord::kCropSensor},
  };
  for (const Case& c : cases) {
    const SettingDescriptor* d = FindSettingDescriptor(c.subKey, c.name);
    ASSERT_NE(d, nullptr) << platform::ToUtf8(c.subKey) << " " << platform::ToUtf8(c.name);
    EXPECT_EQ(d->record, c.record) << Name(*d);
  }
  // MinGPSQuality lives in the kGpsPort record but is kept under Log, so the GPS subkey must not
  // find it.
  EXPECT_EQ(FindSettingDescriptor(u"GPS", u"MinGPSQuality"), nullptr);
  EXPECT_EQ(FindSettingDescriptor(u"Display", u"Width"), nullptr);
  // The offsets run from 0 to 6, which makes 7 the first index without a row.
  EXPECT_EQ(FindSettingDescriptor(u"Holmtrack", u"OnScreenLBLightOffset7"), nullptr);

  CAppSettings settings;
  // Written through the row and read back through the member, which shows that the digit in the
  // name and the array index agree.
  FindSettingDescriptor(u"Holmtrack", u"OnScreenLBLightOffset3")->Ref<int>(settings) = 33;
  EXPECT_EQ(settings.m_guidance.m_OnScreenLBLightOffset[3], 33);
  FindSettingDescriptor(u"AdvVRA", u"VraDefRate1")->Ref<double>(settings) = 2.5;
  EXPECT_EQ(settings.m_advancedVra.m_VraDefRate[1], 2.5);
  EXPECT_EQ(settings.m_advancedVra.m_VraDefRate[0], 0.0);
}

// Some settings are saved as an accessor reports them, not as the field stands. The fields are set
// first, then the saved values are compared with the modules off and again with them on.
TEST_F(SettingsTableTest, SavedValuesOfAccessorBackedSettings) {
  CAppSettings settings;
  CLogSettings& log = settings.m_logging;
  // With the fields true, a false from saveBool can only come from the accessor.
  log.m_StackLogs = log.m_DefaultAttrToPrevLog = log.m_AttrBeforeLog = log.m_LaserRangeFinderAutostart = true;
  log.m_FieldTemplate = true;
  settings.m_userPrefs.m_WarnBeep = settings.m_userPrefs.m_WarnFlash = true;
  // Zero here and a negative distance below: the saves must give 50.0 and 15.0 in their place.
  settings.m_guidance.m_LookAheadDist = 0.0;
  settings.m_guidance.m_IndicatorSizeDist = -1.0;
  // Must be off for the first round, in which OnScreenLightbarOnMap is saved as false although its
  // own field is true.
  settings.m_guidance.m_OnScreenLightbar = false;
  settings.m_guidance.m_OnScreenLightbarOnMap = true;
  // Set on the record that GetAppSettings() returns, not on the local one. The two expected
  // distances are stated for this flag being false.
  GetAppSettings()->m_userPrefs.m_IsMetric = false;
  SetAttributeMappingModuleOn(false);
  SetMappingModuleOn(false);

  struct Case {
    const char16_t* subKey;
    const char16_t* name;
    bool saved;
  };
  const Case offCases[] = {
      {u"Log", u"StackLogs", false},           {u"Log", u"DefaultAttrToPrevLog", false},
      {u"Log", u"AttrBeforeLog", false},       {u"Log", u"LaserRangeFinderAutostart", false},
      {u"Log", u"FieldTemplate", false},       {u"UserPref", u"WarnBeep", false},
      {u"UserPref", u"WarnFlash", false},      {u"Holmtrack", u"OnScreenLightbarOnMap", false},
  };
  for (const Case& c : offCases) {
    const SettingDescriptor* d = FindSettingDescriptor(c.subKey, c.name);
    ASSERT_NE(d->saveBool, nullptr) << Name(*d);
    EXPECT_EQ(d->saveBool(settings), c.saved) << Name(*d);
  }
  EXPECT_EQ(FindSettingDescriptor(u"Holmtrack", u"LookAheadDist")->saveDouble(settings), 50.0);
  EXPECT_EQ(FindSettingDescriptor(u"Holmtrack", u"IndicatorSizeDist")->saveDouble(settings), 15.0);

  SetAttributeMappingModuleOn(true);
  SetMappingModuleOn(true);
  settings.m_guidance.m_OnScreenLightbar = true;
  for (const Case& c : offCases) {
    // The other seven now follow their fields, while FieldTemplate is still saved as false. The
    // view compares the characters, not the pointers.
    bool expected = std::u16string_view(c.name) != u"FieldTemplate";
    EXPECT_EQ(FindSettingDescriptor(c.subKey, c.name)->saveBool(settings), expected) << platform::ToUtf8(c.name);
  }

  // Every other setting is saved from its field.
  int overridden = 0;
  for (const SettingDescriptor& d : GetSettingDescriptors()) {
    if (d.saveBool || d.saveDouble) ++overridden;
    // An override of the wrong kind for its row would yield a value that does not fit the
    // setting's type.
    if (d.saveBool) {
      EXPECT_EQ(d.type, SettingType::kBool) << Name(d);
    }
    if (d.saveDouble) {
      EXPECT_EQ(d.type, SettingType::kDouble) << Name(d);
    }
  }
  // Eight rows of offCases plus two distances. Another override fails here until it is added to
  // this test.
  EXPECT_EQ(overridden, 10);
}

// Plain assignment would leave 0 in the field after the second load; the setter turns it into 1.
// As the field holds 3 by then, the 1 must come from that call.
TEST_F(SettingsTableTest, KeyboardTypeIsLoadedThroughItsSetter) {
  CAppSettings settings;
  const SettingDescriptor* d = FindSettingDescriptor(u"UserPref", u"KeyboardType");
  ASSERT_NE(d->loadInt, nullptr);
  d->loadInt(settings, 3);
  EXPECT_EQ(settings.m_userPrefs.m_KeyboardType, 3);
  d->loadInt(settings, 0);
  EXPECT_EQ(settings.m_userPrefs.m_KeyboardType, 1);
}

// Changes each described field, copies one sub-record at a time into a default record, and expects
// the change in exactly the rows of that sub-record.
TEST_F(SettingsTableTest, SubRecordCopiesCarryEveryField) {
  // Nothing ties this list to the enum: a new sub-record must be added here as well as to the
  // switch below, or it goes unchecked.
  const SettingsRecord records[] = {
      SettingsRecord::kDisplay,    SettingsRecord::kGpsPort,     SettingsRecord::kLogging,
      SettingsRecord::kBoundaryDisplay, SettingsRecord::kPathDisplay, SettingsRecord::kRateLogging,
      SettingsRecord::kPointDisplay, SettingsRecord::kUserPrefs, SettingsRecord::kSampleGrid,
      SettingsRecord::kGuidance,   SettingsRecord::kAdvancedVra, SettingsRecord::kSync,
      SettingsRecord::kCropSensor,
  };
  CAppSettings edited;
  ChangeEveryField(edited);
  const CAppSettings defaults;
  for (SettingsRecord record : records) {
    // An option page's way: edit a copy of one sub-record and assign it back.
    CAppSettings target;
    switch (record) {
      case SettingsRecord::kDisplay: target.m_display = edited.m_display; break;
      case SettingsRecord::kGpsPort: target.m_gpsPort = edited.m_gpsPort; break;
      case SettingsRecord::kLogging: target.m_logging = edited.m_logging; break;
      case SettingsRecord::kBoundaryDisplay: target.m_boundaryDisplay = edited.m_boundaryDisplay; break;
      case SettingsRecord::kPathDisplay: target.m_pathDisplay = edited.m_pathDisplay; break;
      case SettingsRecord::kRateLogging: target.m_rateLogging = edited.m_rateLogging; break;
      case SettingsRecord::kPointDisplay: target.m_pointDisplay = edited.m_pointDisplay; break;
      case SettingsRecord::kUserPrefs: target.m_userPrefs = edited.m_userPrefs; break;
      case SettingsRecord::kSampleGrid: target.m_sampleGrid = edited.m_sampleGrid; break;
      case SettingsRecord::kGuidance: target.m_guidance = edited.m_guidance; break;
      case SettingsRecord::kAdvancedVra: target.m_advancedVra = edited.m_advancedVra; break;
      case SettingsRecord::kSync: target.m_sync = edited.m_sync; break;
      case SettingsRecord::kCropSensor: target.m_cropSensor = edited.m_cropSensor; break;
    }
    for (const SettingDescriptor& d : GetSettingDescriptors()) {
      // Expecting defaults in the remaining rows also catches a row that names the wrong
      // sub-record.
      const CAppSettings& expected = d.record == record ? edited : defaults;
      EXPECT_TRUE(SameField(d, target, expected)) << Name(d);
      // Without this check a field that ChangeEveryField left at its default would pass the
      // comparison above even if the copy lost it.
      EXPECT_FALSE(SameField(d, edited, defaults)) << Name(d) << " was not changed";
    }
  }

  CAppSettings whole;
  // Assigned after construction, so the assignment operator is tested and not the copy
  // constructor.
  whole = edited;
  for (const SettingDescriptor& d : GetSettingDescriptors()) EXPECT_TRUE(SameField(d, whole, edited)) << Name(d);
}

}  // namespace
