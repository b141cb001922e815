/*
 * Holds the program name and the OEM text as process-wide values and answers the edition and
 * device questions from them. An edition test compares the whole name anew on each call, so a
 * changed name changes the answer at once. The device test looks at the OEM text first and reads
 * the registry only when that text does not settle it.
 */
#include "foundation/settings/editions.h"

#include "foundation/settings/registry_keys.h"
#include "platform/registry.h"

namespace {

constexpr const char16_t* kBuiltInProgramName = u"Mobile";

CString& ProgramName() {
  static CString name(kBuiltInProgramName);
  return name;
}

CString& OemInfoText() {
  static CString text;
  return text;
}

bool ProgramNameIs(const char16_t* name) { return platform::EqualsNoCase(ProgramName().view(), name); }

// The OEM text is asked for with room for 260 characters.
constexpr int kOemInfoChars = 260;
// Device texts are read through a buffer of 256 bytes.
constexpr DWORD kDeviceTextBytes = 256;

// A text must fit the buffer with its terminator, so 127 characters (256 bytes) can match and 128
// cannot.
bool DeviceTextBeginsWithTer(const char16_t* keyPath, const char16_t* valueName) {
  CString text;
  if (!ReadRegistryText(HKEY_LOCAL_MACHINE, CString(keyPath), valueName, kDeviceTextBytes,
                        RegistryKeyOpen::kOpenOnly, text)) {
    return false;
  }
  return text.GetLength() >= 3 && platform::EqualsNoCase(text.view().substr(0, 3), u"Ter");
}

}  // namespace

CString GetProgramName() { return ProgramName(); }
void SetProgramName(const CString& name) { ProgramName() = name; }
void ResetProgramName() { ProgramName() = kBuiltInProgramName; }

bool IsMorrowOrOstrelEdition() { return ProgramNameIs(u"MORROWGPS") || ProgramNameIs(u"Ostrel"); }
bool IsPilotlineCompanionEdition() { return ProgramNameIs(u"Pilotline Companion"); }
bool IsZephalConsoleEdition() { return ProgramNameIs(u"Velmora Plotmark - Zephal"); }
bool IsCorvaEdition() { return ProgramNameIs(u"Corva-Office Mobile"); }
bool IsTarnwellEdition() { return ProgramNameIs(u"Tarnwell"); }

// Keeps at most 259 characters, leaving one of the 260 for the terminator.
void SetOemInfoText(const CString& text) { OemInfoText() = text.Left(kOemInfoChars - 1); }
CString GetOemInfoText() { return OemInfoText(); }

bool IsTerravueDevice() {
  // Find minds the case here, unlike the prefix tests below: "VELMORA TERRAVUE" does not match.
  if (OemInfoText().Find(u"Terravue") >= 0) return true;
  if (DeviceTextBeginsWithTer(u"Ident", u"OrigName")) return true;
  if (DeviceTextBeginsWithTer(u"Software\\Microsoft\\ActiveSync", u"DeviceModel")) return true;
  return false;
}
