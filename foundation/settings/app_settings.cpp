/*
 * Supplies the setting defaults that depend on edition, device or installed language, and the
 * getters that combine a stored field with a module switch or the unit system. The sub-record
 * constructors run when GetAppSettings first builds the single record, overriding the defaults
 * given in the class. The free functions at the end read that record and build it if needed.
 */
#include "foundation/settings/app_settings.h"

#include "foundation/settings/editions.h"
#include "foundation/settings/modules.h"
#include "foundation/settings/registry_keys.h"

namespace {

CAppSettings* g_appSettings = nullptr;

// "Language" is read as the settings store reads texts: through 255 bytes.
constexpr DWORD kLanguageTextBytes = 255;

CString ReadInstallLanguage(const char16_t* keyPath) {
  CString language;
  ReadRegistryText(SettingsRootKey(), CString(keyPath), kLanguageValue, kLanguageTextBytes,
                   RegistryKeyOpen::kOpenOnly, language);
  return language;
}

// Whether a sub-record takes its metric defaults: on the Morrow and Ostrel
// editions, or when the language the installers wrote is not English (an
// empty text counts as English). Only the user preferences fall back to the
// maker key's "Language" when the program key's is empty.
bool UsesMetricDefaults(bool fallBackToMakerKey) {
  if (IsMorrowOrOstrelEdition()) return true;
  CString language = ReadInstallLanguage(kProgramKey);
  // With the program key empty and "German" under the maker key, the user preferences become
  // metric while display and logging keep their other defaults.
  if (language.IsEmpty() && fallBackToMakerKey) language = ReadInstallLanguage(kMakerKey);
  return !language.IsEmpty() && !platform::EqualsNoCase(language.view(), u"English");
}

}  // namespace

CDisplaySettings::CDisplaySettings() {
  if (UsesMetricDefaults(false)) {
    m_3DMaxDist = 1000.0;
    m_3DElevation = 100.0;
    m_3DOffset = 50.0;
    m_3DCursorSize = 10.0;
  }
}

CCommSettings::CCommSettings() {
  if (IsCorvaEdition()) {
    m_Port = 2;
    m_Baud = 9600;
  }
  // Tested last, so its speed of 57600 wins if both conditions hold.
  if (IsTerravueDevice()) {
    m_Port = 2;
    m_Baud = 57600;
  }
}

CLogSettings::CLogSettings() {
  if (UsesMetricDefaults(false)) {
    m_RecordingTime = 2.0;
    m_RecordingDist = 2.0;
    m_AutoCloseDist = 3.0;
  }
}

// These getters mask the stored fields without changing them, so a choice takes effect again once
// the module is back on.
bool CLogSettings::GetAttributeFlag() const { return IsAttributeMappingModuleOn() && m_StackLogs; }
bool CLogSettings::GetDefaultAttrToPrevLog() const { return IsAttributeMappingModuleOn() && m_DefaultAttrToPrevLog; }
bool CLogSettings::GetAttrBeforeLog() const { return IsAttributeMappingModuleOn() && m_AttrBeforeLog; }
bool CLogSettings::LaserRestartsAtStartup() const {
  return IsAttributeMappingModuleOn() && m_LaserRangeFinderAutostart;
}

CBoundaryDisplaySettings::CBoundaryDisplaySettings() {
  if (IsMorrowOrOstrelEdition()) m_ToleranceMult = 1.5;
}

CUserPrefs::CUserPrefs() {
  m_IsMetric = UsesMetricDefaults(true);
  if (IsMorrowOrOstrelEdition()) {
    m_AskExport = 0;
    m_ExportType = 4;
    m_ConfirmBoundaryClose = true;
  }
}

bool CUserPrefs::BeepOnWarning() const { return IsMappingModuleOn() && m_WarnBeep; }
bool CUserPrefs::FlashOnWarning() const { return IsMappingModuleOn() && m_WarnFlash; }

void CUserPrefs::SetKeyboardType(int type) { m_KeyboardType = type == 0 ? 1 : type; }

double CGuidanceSettings::GetLookAheadDist() const {
  // Zero or less means not set. The default is worked out on each call, so it follows a change of
  // units, and IsMetric asks the one record even when this object is an edited copy.
  if (m_LookAheadDist > 0.0) return m_LookAheadDist;
  return IsMetric() ? 15.0 : 50.0;
}

double CGuidanceSettings::GetIndicatorSizeDist() const {
  if (m_IndicatorSizeDist > 0.0) return m_IndicatorSizeDist;
  return IsMetric() ? 5.0 : 15.0;
}

CAppSettings* GetAppSettings() {
  // The pointer stays null until the constructors finish, so they must not call IsMetric or
  // anything else that comes back here: that would start building another record without end. They
  // read the registry instead.
  if (g_appSettings == nullptr) g_appSettings = new CAppSettings();
  return g_appSettings;
}

void DeleteAppSettings() {
  delete g_appSettings;
  // Clearing the pointer lets a later GetAppSettings build afresh; pointers handed out earlier are
  // dead.
  g_appSettings = nullptr;
}

bool IsMetric() { return GetAppSettings()->m_userPrefs.m_IsMetric; }
bool IsLowResDisplay() { return !GetAppSettings()->m_userPrefs.m_HighResDisplay; }
bool LaserRestartsAtStartup() { return GetAppSettings()->m_logging.LaserRestartsAtStartup(); }
