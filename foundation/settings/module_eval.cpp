/*
 * Turns the saved Modules mask into the six module switches and picks the guidance module's name
 * from the program name. A negative mask is first derived from other settings and stored, so the
 * derivation is not repeated on the next run.
 */
#include "foundation/settings/module_eval.h"

#include "foundation/settings/app_settings.h"
#include "foundation/settings/editions.h"
#include "foundation/settings/modules.h"
#include "foundation/text/translate.h"

namespace {

constexpr const char16_t* kBuiltInGuidanceName = u"Holmtrack";

CString& GuidanceName() {
  static CString name(kBuiltInGuidanceName);
  return name;
}

}  // namespace

void ApplyModuleSettings() {
  CAppSettings& settings = *GetAppSettings();
  int m = settings.m_userPrefs.m_Modules;
  if (m < 0) {
    m = 0;
    // Bits are combined, not added: a rate controller and a remote sensor
    // together give VRA and Real-Time VRA (20), not 4 + 20.
    if (settings.m_rateLogging.m_VRASetup >= 0) m |= kModuleVra;
    if (settings.m_userPrefs.m_UseRemoteSensor) m |= kModuleVra | kModuleRealTimeVra;
    // Neither: Field Records with Mapping and Mapping with Attributes.
    if (m == 0) m = kModuleFieldRecords | kModuleAttributeMapping | kModuleMapping;
    settings.m_userPrefs.m_Modules = m;
    SaveAppSettings();
  }
  // Also runs for a mask just derived, which is then saved a second time. A mask of 2 becomes 34.
  if (m & kModuleAttributeMapping) {
    m |= kModuleMapping;
    settings.m_userPrefs.m_Modules = m;
    SaveAppSettings();
  }
  // The switches are set last, from the completed mask, so Mapping is on whenever Mapping with
  // Attributes is.
  SetFieldRecordsModuleOn((m & kModuleFieldRecords) != 0);
  SetMappingModuleOn((m & kModuleMapping) != 0);
  SetAttributeMappingModuleOn((m & kModuleAttributeMapping) != 0);
  SetVraModuleOn((m & kModuleVra) != 0);
  SetMultiProductVraModuleOn((m & kModuleMultiProductVra) != 0);
  SetRealTimeVraModuleOn((m & kModuleRealTimeVra) != 0);
}

CString GetGuidanceProductName() {
  // Any other program name leaves the stored name alone, including one translated earlier.
  const CString program = GetProgramName();
  if (platform::EqualsNoCase(program.view(), u"MORROWGPS")) {
    GuidanceName() = TranslateText(u"#10049074:MorrowGuide");
  } else if (platform::EqualsNoCase(program.view(), u"Ostrel")) {
    GuidanceName() = TranslateText(u"#10049075:Pelvane");
  }
  return GuidanceName();
}

void ResetGuidanceProductName() { GuidanceName() = kBuiltInGuidanceName; }
