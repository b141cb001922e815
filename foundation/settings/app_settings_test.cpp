/*
 * Checks which defaults a newly built CAppSettings takes and how its accessors and setters behave.
 * The defaults depend on state outside the record: the install language in the registry, the
 * program name and the OEM text. A test therefore arranges that state first and builds the record
 * afterwards, because changing it later leaves an existing record as it was. Table rows name a
 * field by subkey and value name and reach it through the settings table, so they check the
 * table's mapping along with the value. Tests of the global accessors and of unit-dependent
 * distances work on the one record behind GetAppSettings.
 */
#include "foundation/settings/app_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "foundation/settings/settings_table.h"
#include "foundation/settings/settings_test_env.h"

namespace {

using Value = std::variant<bool, int, double, char16_t, std::u16string, COLORREF, SHORT>;

// One expected value, keyed as in the settings table. The alternative held by value must match the
// descriptor's type exactly, or std::get throws std::bad_variant_access: 50.0 is needed for a
// double field, since 50 would hold an int, and a short field needs SHORT(-1). Texts are written
// as std::u16string because a bare literal is a pointer, which some versions of std::variant turn
// into bool.
struct Expected {
  const char16_t* subKey;
  const char16_t* name;
  Value value;
};

// Checks one field, found through the settings table by its subkey and value name.
void ExpectSetting(const CAppSettings& settings, const Expected& e) {
  // The descriptor supplies both the type to compare as and, through Ref, the field inside the
  // given record. The record itself is never searched by name.
  const SettingDescriptor* d = FindSettingDescriptor(e.subKey, e.name);
  // A fatal assertion leaves only this helper, not the calling test, so a misspelt key is reported
  // and the caller's loop goes on with its next row. It must come before the switch, which
  // dereferences d.
  ASSERT_NE(d, nullptr) << platform::ToUtf8(e.subKey) << " " << platform::ToUtf8(e.name);
  SCOPED_TRACE(platform::ToUtf8(e.subKey) + " " + platform::ToUtf8(e.name));
  // Ref's template argument has to agree with the descriptor's type, so each case pairs one
  // SettingType with one C++ type and the same variant alternative. A new SettingType needs a case
  // here and, if it is a plain value, an alternative in Value.
  switch (d->type) {
    case SettingType::kBool: EXPECT_EQ(d->Ref<bool>(settings), std::get<bool>(e.value)); break;
    case SettingType::kInt: EXPECT_EQ(d->Ref<int>(settings), std::get<int>(e.value)); break;
    case SettingType::kDouble: EXPECT_EQ(d->Ref<double>(settings), std::get<double>(e.value)); break;
    case SettingType::kChar: EXPECT_EQ(d->Ref<char16_t>(settings), std::get<char16_t>(e.value)); break;
    case SettingType::kText: EXPECT_EQ(d->Ref<CString>(settings).str(), std::get<std::u16string>(e.value)); break;
    case SettingType::kColour: EXPECT_EQ(d->Ref<COLORREF>(settings), std::get<COLORREF>(e.value)); break;
    case SettingType::kShort: EXPECT_EQ(d->Ref<SHORT>(settings), std::get<SHORT>(e.value)); break;
    // Boom offsets have no alternative in Value, so a row that names them fails here. The defaults
    // test compares them as a whole object instead.
    case SettingType::kBoomOffsets: FAIL() << "not a plain value"; break;
  }
}

// A sample of the built-in defaults of every sub-record, on an English
// (imperial) device of no particular edition.
const Expected kImperialDefaults[] = {
    {u"Display", u"ShowGrid", true},
    {u"Display", u"GridSize", 50.0},
    {u"Display", u"GridColor", RGB(192, 192, 192)},
    {u"Display", u"MarkerShape", 2},
    {u"Display", u"MarkerColor", RGB(0, 0, 255)},
    {u"Display", u"LatLongStyle", 3},
    {u"Display", u"GCTPDatum", 8},
    {u"Display", u"GCTPZone", 101},
    {u"Display", u"BkLineColor", RGB(255, 0, 0)},
    {u"Display", u"3DMaxDist", 914.4000000036575},
    {u"Display", u"3DElevation", 91.44000000036576},
    {u"Display", u"3DOffset", 45.72000000018288},
    {u"Display", u"3DCursorSize", 9.144000000036575},
    {u"Display", u"ShowBoundaryLayer", true},
    {u"GPS", u"Source", 0},
    {u"GPS", u"Port", 1},
    {u"GPS", u"Baud", 4800},
    {u"GPS", u"Parity", u'N'},
    {u"GPS", u"WinSockIP", std::u16string(u"127.0.1.1")},
    {u"GPS", u"WinSockPort", 9000},
    {u"GPS", u"SimSpeed", 20.0},
    {u"GPS", u"OutParity", u'N'},
    {u"GPS", u"CheckNmeaChecksum", true},
    {u"Log", u"MinGPSQuality", 1},
    {u"Log", u"MaxHDOP", 50.0},
    {u"Log", u"RecordingTime", 1.0},
    {u"Log", u"RecordingDist", 10.0},
    {u"Log", u"AutoCloseDist", 0.0},
    {u"Log", u"UseAutoName", true},
    {u"Log", u"PathAuto", true},
    {u"Log", u"PointsAuto", false},
    {u"Log", u"ScrollStyle", 6},
    {u"Log", u"LaserRangeFinderPort", 2},
    {u"Log", u"LaserRangeFinderBaud", 9600},
    {u"Log", u"LastLogType", 1},
    {u"Log", u"AVLPort", 8765},
    {u"Log", u"AVLHost", std::u16string()},
    {u"Display\\Boundary", u"DisplayType", 2},
    {u"Display\\Boundary", u"DisplayTolerance", true},
    {u"Display\\Boundary", u"ToleranceMult", 1.25},
    {u"Display\\Path", u"DisplayType", 2},
    {u"Display\\Path", u"Color", RGB(0, 0, 0)},
    {u"Log", u"CurrentSwathWidth", 0.0},
    {u"Log", u"SensorSetup", -1},
    {u"Log", u"VRASetup", -1},
    {u"Log", u"VRAControl", true},
    {u"Log", u"AutoLegendNumColors", 10},
    {u"Log", u"DisplayType", 1},
    {u"Display\\Point", u"Width", 10.0},
    {u"UserPref", u"IsMetric", false},
    {u"UserPref", u"AreaUnits", kNoRecordId},
    {u"UserPref", u"CutoffLengthUnits", kNoRecordId},
    {u"UserPref", u"CustUnit", kNoRecordId},
    {u"UserPref", u"AskExport", 2},
    {u"UserPref", u"ExportType", 0},
    {u"UserPref", u"HasConfig", true},
    {u"UserPref", u"ConfirmBoundaryClose", false},
    {u"UserPref", u"CustConversion", 1.0},
    {u"UserPref", u"UseLastJob", false},
    {u"UserPref", u"ConfirmJobQtys", true},
    {u"UserPref", u"KeyboardType", 1},
    {u"UserPref", u"Modules", -1},
    {u"UserPref", u"HighResDisplay", true},
    {u"UserPref", u"Language", std::u16string()},
    {u"SampleGrid", u"StartID", std::u16string(u"1")},
    {u"SampleGrid", u"GridSizeX", 0.0},
    {u"Holmtrack", u"LastPattern", 1},
    {u"Holmtrack", u"IndicatorSizePixels", 50},
    {u"Holmtrack", u"HeadlandsDistance", 50.0},
    {u"Holmtrack", u"ExternalLBBrightnessDay", 6},
    {u"Holmtrack", u"ExternalLBBrightnessNight", 10},
    {u"Holmtrack", u"OnScreenLBLightOffset0", 0},
    {u"Holmtrack", u"OnScreenLBLightOffset6", 0},
    {u"Holmtrack", u"BeamrowCommBaud", 19200},
    {u"Holmtrack", u"SwathPatterns", 36929},
    {u"Holmtrack", u"ShowHolmtrack", true},
    {u"Sync", u"UseSync", false},
    {u"Sync", u"SSOPassword", std::u16string()},
    {u"Verdalux", u"ProductType", 0},
    {u"Verdalux", u"Npercent", 28.0},
    {u"AdvVRA", u"VraNumChannels", 1},
    {u"AdvVRA", u"VraDbfCol0", SHORT(-1)},
    {u"AdvVRA", u"VraDbfCol1", SHORT(-1)},
    {u"AdvVRA", u"VraDefRate1", 0.0},
    {u"AdvVRA", u"BoomType", 0},
};

class AppSettingsTest : public SettingsTest {
 protected:
  // The key path decides which of the two language sources is filled, kProgramKey or kMakerKey.
  // The value name is the same under both.
  static void WriteInstallLanguage(const char16_t* keyPath, const char16_t* language) {
    WriteText(keyPath, kLanguageValue, language);
  }
};

// The test writes no language and sets no program name, so it relies on the fixture starting
// without either. A missing language counts as English, which is why the imperial table applies.
TEST_F(AppSettingsTest, WithoutRegistryValuesEveryFieldHoldsItsDefault) {
  CAppSettings settings;
  for (const Expected& e : kImperialDefaults) ExpectSetting(settings, e);
  EXPECT_EQ(settings.m_advancedVra.m_BoomOffsets, CBoomOffsets());
}

// Covers the life of the shared record: built by the first call, handed out again by later calls,
// and built anew after DeleteAppSettings.
TEST_F(AppSettingsTest, GetAppSettingsBuildsOneRecordOnFirstUse) {
  CAppSettings* first = GetAppSettings();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetAppSettings(), first);
  ExpectSetting(*first, {u"Display", u"3DMaxDist", 914.4000000036575});
  // 7.0 differs from both built-in recording times, 1.0 imperial and 2.0 metric. Reading it back
  // through a second call therefore proves that the pointer leads to the shared record and not to
  // a copy.
  first->m_logging.m_RecordingTime = 7.0;
  EXPECT_EQ(GetAppSettings()->m_logging.m_RecordingTime, 7.0);

  // A record built after deletion takes the defaults of the moment.
  DeleteAppSettings();
  // The language must be in place before the next GetAppSettings, since that call builds the
  // record and picks its defaults. The result 2.0 is the metric default, so neither the 7.0 stored
  // above nor the imperial 1.0 has survived. The pointer in first is dangling from here on.
  WriteInstallLanguage(kProgramKey, u"Deutsch");
  EXPECT_EQ(GetAppSettings()->m_logging.m_RecordingTime, 2.0);
}

// The two groups of defaults read the language differently. The IsMetric preference takes the
// program key's language and falls back to the maker key when that is missing or empty. The
// display and log distances follow the program key alone. With only "Francais" in the maker key,
// IsMetric is true while 3DMaxDist stays at the imperial 914.4. English is recognised in any
// letter case, but only as the whole text.
TEST_F(AppSettingsTest, InstallLanguageChoosesMetricOrImperialDefaults) {
  struct Case {
    const char* what;
    // nullopt leaves the value unwritten, while u"" writes an empty one. The two are separate rows
    // because both must lead on to the maker key.
    std::optional<const char16_t*> programLanguage;
    std::optional<const char16_t*> makerLanguage;
    bool isMetric;
    // Kept apart from isMetric because the two differ in the rows where only the maker key names a
    // language other than English.
    bool metricDisplayAndLog;
  };
  const Case cases[] = {
      {"no language anywhere", std::nullopt, std::nullopt, false, false},
      {"another language in the program key", u"Deutsch", std::nullopt, true, true},
      {"English", u"English", std::nullopt, false, false},
      {"ENGLISH", u"ENGLISH", std::nullopt, false, false},
      {"eNgLiSh", u"eNgLiSh", std::nullopt, false, false},
      {"English with a suffix is another language", u"English (UK)", std::nullopt, true, true},
      {"empty in the program key, another in the maker key", u"", u"Deutsch", true, false},
      {"only the maker key holds another language", std::nullopt, u"Francais", true, false},
      {"only the maker key holds English", std::nullopt, u"english", false, false},
      {"the program key's English wins over the maker key", u"English", u"Deutsch", false, false},
      {"the program key's language wins over the maker key's English", u"Deutsch", u"English", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A row with nullopt writes nothing, so without this a language from an earlier row would
    // still be in the registry and decide the result.
    platform::RegClearAll();
    if (c.programLanguage) WriteInstallLanguage(kProgramKey, *c.programLanguage);
    if (c.makerLanguage) WriteInstallLanguage(kMakerKey, *c.makerLanguage);
    // Built after the writes, because the constructor is what reads the language and chooses the
    // defaults.
    CAppSettings settings;
    EXPECT_EQ(settings.m_userPrefs.m_IsMetric, c.isMetric);
    const CDisplaySettings& display = settings.m_display;
    const CLogSettings& log = settings.m_logging;
    if (c.metricDisplayAndLog) {
      EXPECT_EQ(display.m_3DMaxDist, 1000.0);
      EXPECT_EQ(display.m_3DElevation, 100.0);
      EXPECT_EQ(display.m_3DOffset, 50.0);
      EXPECT_EQ(display.m_3DCursorSize, 10.0);
      EXPECT_EQ(log.m_RecordingTime, 2.0);
      EXPECT_EQ(log.m_RecordingDist, 2.0);
      EXPECT_EQ(log.m_AutoCloseDist, 3.0);
    } else {
      EXPECT_EQ(display.m_3DMaxDist, 914.4000000036575);
      EXPECT_EQ(display.m_3DElevation, 91.44000000036576);
      EXPECT_EQ(display.m_3DOffset, 45.72000000018288);
      EXPECT_EQ(display.m_3DCursorSize, 9.144000000036575);
      EXPECT_EQ(log.m_RecordingTime, 1.0);
      EXPECT_EQ(log.m_RecordingDist, 10.0);
      EXPECT_EQ(log.m_AutoCloseDist, 0.0);
    }
  }
}

// Shows where the odd-looking imperial constants come from: 3000 feet divided by 3.280839895 feet
// per metre gives about 914.4 metres, and 300, 150 and 30 feet give about 91.44, 45.72 and 9.144.
// EXPECT_DOUBLE_EQ allows a few units in the last place, since the multiplication here may round
// differently from the stored constants.
TEST_F(AppSettingsTest, ImperialPerspectiveDefaultsAreWholeFeetInMetres) {
  CAppSettings settings;
  const double metresPerFoot = 1.0 / 3.280839895;
  EXPECT_DOUBLE_EQ(settings.m_display.m_3DMaxDist, 3000 * metresPerFoot);
  EXPECT_DOUBLE_EQ(settings.m_display.m_3DElevation, 300 * metresPerFoot);
  EXPECT_DOUBLE_EQ(settings.m_display.m_3DOffset, 150 * metresPerFoot);
  EXPECT_DOUBLE_EQ(settings.m_display.m_3DCursorSize, 30 * metresPerFoot);
}

// Defaults can also come from the program name and from the device's OEM text. Where both ask for
// a serial port setup the device wins: the row combining the two expects 57600 baud, not the 9600
// that the same program name gives on its own.
TEST_F(AppSettingsTest, EditionAndDeviceDefaults) {
  struct Case {
    const char* what;
    const char16_t* programName;
    const char16_t* oemText;
    // Only the fields that tell the row apart are listed, so a field left out is not checked for
    // that row.
    std::vector<Expected> expected;
  };
  // Shared by two editions that take the same defaults. The metric values hold although the
  // install language is English, so the edition overrides the language, for the distances in
  // Display and Log as well as for IsMetric. Port and baud stay at the general 1 and 4800.
  const std::vector<Expected> morrowOrOstrel = {
      {u"UserPref", u"IsMetric", true},
      {u"UserPref", u"AskExport", 0},
      {u"UserPref", u"ExportType", 4},
      {u"UserPref", u"ConfirmBoundaryClose", true},
      {u"Display\\Boundary", u"ToleranceMult", 1.5},
      {u"Display", u"3DMaxDist", 1000.0},
      {u"Log", u"RecordingTime", 2.0},
      {u"Log", u"AutoCloseDist", 3.0},
      {u"GPS", u"Port", 1},
      {u"GPS", u"Baud", 4800},
  };
  const Case cases[] = {
      {"built-in name", u"Mobile", u"",
       {{u"UserPref", u"IsMetric", false},
        {u"UserPref", u"AskExport", 2},
        {u"Display\\Boundary", u"ToleranceMult", 1.25},
        {u"GPS", u"Port", 1},
        {u"GPS", u"Baud", 4800}}},
      {"Morrow", u"morrowgps", u"", morrowOrOstrel},
      {"Ostrel", u"OSTREL", u"", morrowOrOstrel},
      {"Corva", u"Corva-Office Mobile", u"",
       {{u"GPS", u"Port", 2},
        {u"GPS", u"Baud", 9600},
        {u"UserPref", u"IsMetric", false},
        {u"Display\\Boundary", u"ToleranceMult", 1.25}}},
      {"Terravue device", u"Mobile", u"Terravue T41",
       {{u"GPS", u"Port", 2}, {u"GPS", u"Baud", 57600}, {u"UserPref", u"AskExport", 2}}},
      {"Corva on a Terravue device", u"Corva-Office Mobile", u"Terravue T41",
       {{u"GPS", u"Port", 2}, {u"GPS", u"Baud", 57600}}},
      {"Tarnwell has no defaults of its own", u"Tarnwell", u"",
       {{u"GPS", u"Port", 1}, {u"UserPref", u"ExportType", 0}, {u"Display\\Boundary", u"ToleranceMult", 1.25}}},
  };
  // English would give imperial defaults by itself, so a metric value in a row can only come from
  // the edition.
  WriteInstallLanguage(kProgramKey, u"English");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Name and OEM text are both set in each row, even to the built-in name or an empty text, so
    // that nothing carries over from the row before. Both must precede the construction below.
    SetProgramName(CString(c.programName));
    SetOemInfoText(CString(c.oemText));
    CAppSettings settings;
    for (const Expected& e : c.expected) ExpectSetting(settings, e);
  }
}

// The shared record is built under the built-in name and must keep its imperial values when the
// name changes. Only the record constructed after the change turns metric.
TEST_F(AppSettingsTest, DefaultsFollowTheProgramNameAtTheMomentOfBuilding) {
  CAppSettings* settings = GetAppSettings();
  SetProgramName(CString(u"MORROWGPS"));
  EXPECT_FALSE(settings->m_userPrefs.m_IsMetric);
  EXPECT_EQ(settings->m_boundaryDisplay.m_ToleranceMult, 1.25);
  CAppSettings fresh;
  EXPECT_TRUE(fresh.m_userPrefs.m_IsMetric);
}

// A stored distance of zero or less means "use the built-in one", which depends on the unit
// system: 15 or 50 for the look-ahead distance, 5 or 15 for the indicator size, metric first. A
// positive value is returned unchanged in either system. The 0.001 row pins the limit at zero
// itself, with no minimum size.
TEST_F(AppSettingsTest, BuiltInDistancesReplaceZeroOrLess) {
  struct Case {
    double stored;
    bool metric;
    double lookAhead;
    double indicatorSize;
  };
  const Case cases[] = {
      {-3.0, true, 15.0, 5.0},
      {-3.0, false, 50.0, 15.0},
      {0.0, true, 15.0, 5.0},
      {0.0, false, 50.0, 15.0},
      {12.5, true, 12.5, 12.5},
      {12.5, false, 12.5, 12.5},
      {0.001, false, 0.001, 0.001},
  };
  for (const Case& c : cases) {
    // The guidance object below stands alone and is given no unit. Its getters look at the shared
    // record, so the flag has to be set there.
    GetAppSettings()->m_userPrefs.m_IsMetric = c.metric;
    CGuidanceSettings guidance;
    guidance.m_LookAheadDist = c.stored;
    guidance.m_IndicatorSizeDist = c.stored;
    EXPECT_EQ(guidance.GetLookAheadDist(), c.lookAhead) << c.stored << (c.metric ? " metric" : " imperial");
    EXPECT_EQ(guidance.GetIndicatorSizeDist(), c.indicatorSize) << c.stored << (c.metric ? " metric" : " imperial");
  }
}

// Each accessor combines a stored flag with the switch of its module: it answers true only when
// both are on. The stored flag is not altered by the switch, so it shows again once the module is
// on.
TEST_F(AppSettingsTest, SwitchGatedAccessorsAnswerFalseWhileTheirModuleIsOff) {
  struct Case {
    const char* name;
    // Returns the field's address so that the loop can write the raw flag, past the accessor under
    // test. The lambdas capture nothing, which is what lets them convert to plain function
    // pointers.
    bool* (*field)(CAppSettings&);
    bool (*accessor)(const CAppSettings&);
    void (*setSwitch)(bool);
    // Held opposite to the row's own switch. An accessor wired to the wrong module would then give
    // the wrong answer instead of passing by chance.
    void (*setOtherSwitch)(bool);
  };
  const Case cases[] = {
      {"StackLogs", [](CAppSettings& s) { return &s.m_logging.m_StackLogs; },
       [](const CAppSettings& s) { return s.m_logging.GetAttributeFlag(); }, SetAttributeMappingModuleOn,
       SetMappingModuleOn},
      {"DefaultAttrToPrevLog", [](CAppSettings& s) { return &s.m_logging.m_DefaultAttrToPrevLog; },
       [](const CAppSettings& s) { return s.m_logging.GetDefaultAttrToPrevLog(); }, SetAttributeMappingModuleOn,
       SetMappingModuleOn},
      {"AttrBeforeLog", [](CAppSettings& s) { return &s.m_logging.m_AttrBeforeLog; },
       [](const CAppSettings& s) { return s.m_logging.GetAttrBeforeLog(); }, SetAttributeMappingModuleOn,
       SetMappingModuleOn},
      {"LaserRangeFinderAutostart", [](CAppSettings& s) { return &s.m_logging.m_LaserRangeFinderAutostart; },
       [](const CAppSettings& s) { return s.m_logging.LaserRestartsAtStartup(); }, SetAttributeMappingModuleOn,
       SetMappingModuleOn},
      {"WarnBeep", [](CAppSettings& s) { return &s.m_userPrefs.m_WarnBeep; },
       [](const CAppSettings& s) { return s.m_userPrefs.BeepOnWarning(); }, SetMappingModuleOn,
       SetAttributeMappingModuleOn},
      {"WarnFlash", [](CAppSettings& s) { return &s.m_userPrefs.m_WarnFlash; },
       [](const CAppSettings& s) { return s.m_userPrefs.FlashOnWarning(); }, SetMappingModuleOn,
       SetAttributeMappingModuleOn},
  };
  CAppSettings settings;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both values are needed: true shows that the switch suppresses the flag, and false shows that
    // switching the module on does not force the answer to true.
    for (bool value : {false, true}) {
      *c.field(settings) = value;
      c.setSwitch(false);
      c.setOtherSwitch(true);
      EXPECT_FALSE(c.accessor(settings)) << "switch off, setting " << value;
      // The switch changes after the flag was written and the record built, so the accessor has to
      // consult it at each call.
      c.setSwitch(true);
      c.setOtherSwitch(false);
      EXPECT_EQ(c.accessor(settings), value) << "switch on";
    }
  }
}

// The free functions must follow every change to the shared record, so each is checked in both
// states.
TEST_F(AppSettingsTest, GlobalAccessorsReadTheOneRecord) {
  CAppSettings* settings = GetAppSettings();
  settings->m_userPrefs.m_IsMetric = true;
  settings->m_userPrefs.m_HighResDisplay = true;
  EXPECT_TRUE(IsMetric());
  // IsLowResDisplay is the negation of the stored m_HighResDisplay, so true in the field gives
  // false here.
  EXPECT_FALSE(IsLowResDisplay());
  settings->m_userPrefs.m_IsMetric = false;
  settings->m_userPrefs.m_HighResDisplay = false;
  EXPECT_FALSE(IsMetric());
  EXPECT_TRUE(IsLowResDisplay());

  settings->m_logging.m_LaserRangeFinderAutostart = true;
  // The free function obeys the module switch just as the member does: the flag is already true,
  // yet the answer stays false until the module is on.
  SetAttributeMappingModuleOn(false);
  EXPECT_FALSE(LaserRestartsAtStartup());
  SetAttributeMappingModuleOn(true);
  EXPECT_TRUE(LaserRestartsAtStartup());
}

TEST_F(AppSettingsTest, KeyboardTypeZeroIsKeptAsOne) {
  const std::pair<int, int> cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 3}};
  CUserPrefs prefs;
  for (auto [given, kept] : cases) {
    // The default keyboard type is 1, which is also the expected result for 0 and 1. Starting from
    // 99 makes those rows fail if the setter stores nothing.
    prefs.m_KeyboardType = 99;
    prefs.SetKeyboardType(given);
    EXPECT_EQ(prefs.m_KeyboardType, kept) << given;
  }
}

// Each setter is checked against all text fields in the settings table, so one that writes to a
// neighbouring field is caught twice: its own field lacks the new text and the other one has
// changed.
TEST_F(AppSettingsTest, TextSettersReplaceTheirOwnField) {
  struct Case {
    const char16_t* subKey;
    const char16_t* name;
    void (*set)(CAppSettings&, CString);
  };
  const Case cases[] = {
      {u"GPS", u"WinSockIP", [](CAppSettings& s, CString t) { s.m_gpsPort.SetWinSockIP(t); }},
      {u"Log", u"AVLHost", [](CAppSettings& s, CString t) { s.m_logging.SetAvlHost(t); }},
      {u"Log", u"AVLID", [](CAppSettings& s, CString t) { s.m_logging.SetAvlId(t); }},
      {u"UserPref", u"FileDir", [](CAppSettings& s, CString t) { s.m_userPrefs.SetFileDir(t); }},
      {u"UserPref", u"LastTemplateName", [](CAppSettings& s, CString t) { s.m_userPrefs.SetLastTemplateName(t); }},
      {u"UserPref", u"CustName", [](CAppSettings& s, CString t) { s.m_userPrefs.SetCustName(t); }},
      {u"UserPref", u"OpenOpColWidths", [](CAppSettings& s, CString t) { s.m_userPrefs.SetOpenOpColWidths(t); }},
      {u"UserPref", u"Language", [](CAppSettings& s, CString t) { s.m_userPrefs.SetLanguage(t); }},
      {u"SampleGrid", u"StartID", [](CAppSettings& s, CString t) { s.m_sampleGrid.SetStartID(t); }},
      {u"Sync", u"Organization", [](CAppSettings& s, CString t) { s.m_sync.SetOrganization(t); }},
      {u"Sync", u"Password", [](CAppSettings& s, CString t) { s.m_sync.SetPassword(t); }},
      {u"Sync", u"SSOUsername", [](CAppSettings& s, CString t) { s.m_sync.SetSsoUserName(t); }},
      {u"Sync", u"SSOPassword", [](CAppSettings& s, CString t) { s.m_sync.SetSsoPassword(t); }},
      {u"Sync", u"DeviceSN", [](CAppSettings& s, CString t) { s.m_sync.SetDeviceSN(t); }},
  };
  for (const Case& c : cases) {
    CAppSettings settings;
    // The copy must be taken before the setter runs. It supplies the expected content of the
    // fields that should stay untouched.
    const CAppSettings before = settings;
    c.set(settings, CString(u"new text"));
    for (const SettingDescriptor& d : GetSettingDescriptors()) {
      // Ref<CString> fits only text descriptors, so the other types are passed over before any Ref
      // call.
      if (d.type != SettingType::kText) continue;
      // Subkey and value name are compared together, because a value name identifies a field only
      // within its subkey: "DisplayType" occurs under Log, Display\Boundary and Display\Path.
      bool target = platform::EqualsNoCase(d.subKey, c.subKey) && platform::EqualsNoCase(d.valueName, c.name);
      EXPECT_EQ(d.Ref<CString>(settings), target ? CString(u"new text") : d.Ref<CString>(before))
          << "set " << platform::ToUtf8(c.name) << ", read " << platform::ToUtf8(d.valueName);
    }
  }
}

}  // namespace
